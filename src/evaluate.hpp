#pragma once
// The static evaluation. One Evaluator per searching thread (and per printing front end),
// each over its own EvalHashTables; nothing here is shared or locked. The static tables are
// built before main or by listeners between searches, and are read-only during a search.
// Every term is computed from White's point of view; evaluate returns the side-to-move score.
#include "pieceTables.hpp"
#include "position.hpp"
#include "types.hpp"
#include "util/zeroedMemory.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Everything that depends on the pawns alone. 48 bytes.
struct PawnHashEntry {
    uint64_t key;          // pawn hash key; all ones when empty
    int16_t used;          // recently-used flag of the two-entry bucket
    int16_t score;         // structure score, White minus Black
    int16_t wPassedBonus;  // White's passed and candidate passed pawns
    int16_t bPassedBonus;  // the same for Black, as a positive number
    uint64_t passedPawns;  // both colours
    uint64_t outPostsW;    // squares a white pawn attacks that no black pawn ever can
    uint64_t outPostsB;
    uint64_t stalePawns;  // both colours, passed pawns excluded
};
static_assert(sizeof(PawnHashEntry) == 48);

// Material score and game-phase factors (0 end game .. 1024 middle game). 28 bytes.
struct MaterialHashEntry {
    int32_t id;  // material id; -1 when empty
    int32_t score;
    int16_t pawnIPF;   // king and pawn piece-square blend
    int16_t minorIPF;  // bishop and knight piece-square blend
    int16_t castleIPF;
    int16_t queenIPF;
    int16_t wPassedPawnIPF;  // White's passed pawns, from Black's material
    int16_t bPassedPawnIPF;
    int16_t kingSafetyIPF;
    int16_t oppositeBishopIPF;
    int16_t knightOutpostIPF;
    uint8_t endGame;  // a special endgame rule may apply
};
static_assert(sizeof(MaterialHashEntry) == 28);

// Cached king shelter, open files and pawn storms. 16 bytes.
struct KingSafetyHashEntry {
    uint64_t key;  // pawn key ^ both king keys; all ones when empty
    int32_t score;
    int16_t used;
};
static_assert(sizeof(KingSafetyHashEntry) == 16);

// One set of evaluation caches per searching thread. Fixed sizes. The four tables share
// one block of whole huge pages (where the kernel offers them), since they are read at
// random and with small pages their reads missed the TLB.
struct EvalHashTables {
    static constexpr int PAWN_ENTRIES = 65536;
    static constexpr int MATERIAL_ENTRIES = 16384;
    static constexpr int KING_SAFETY_ENTRIES = 32768;
    static constexpr int EVAL_ENTRIES = 65536;

    EvalHashTables();
    EvalHashTables(const EvalHashTables&) = delete;
    EvalHashTables& operator=(const EvalHashTables&) = delete;

    PawnHashEntry* pawnHash;              // PAWN_ENTRIES
    MaterialHashEntry* materialHash;      // MATERIAL_ENTRIES
    KingSafetyHashEntry* kingSafetyHash;  // KING_SAFETY_ENTRIES, 64-byte aligned
    uint64_t* evalHash;                   // EVAL_ENTRIES: key bits 16-63, score + 32768 in bits 0-15

    // Bytes held by the four tables.
    size_t memoryUsage() const { return memory.size(); }
    // The same without making a set, whose pages would be touched for nothing.
    static size_t blockBytes();

private:
    ZeroedMemory memory;
};

class Evaluator {
public:
    explicit Evaluator(EvalHashTables& et);

    // Score for the side to move, within +-EVAL_LIMIT.
    int evaluate(const Position& pos);
    // The same score, printing the running total after every step; never uses the
    // evaluation cache.
    int evaluateVerbose(const Position& pos);
    // The same, handing each trace line (without a line end) to out instead.
    using TraceWriter = std::function<void(const std::string&)>;
    int evaluateVerbose(const Position& pos, const TraceWriter& out);
    // The material score and game-phase factors of pos, from the material cache.
    const MaterialHashEntry& materialEntry(const Position& pos);

    // The score that the tablebase search gives a drawn or cursed tablebase position.
    static int drawBandScore(int evalScore, int distToWin);

    static std::unique_ptr<EvalHashTables> createHashTables();

    // Starts loading the evaluation-cache entry of key.
    void prefetch(uint64_t key) const {
        if constexpr (OLVAR_PREFETCH)
            __builtin_prefetch(&evalHash[key & 0xFFFF]);
        else
            (void)key;
    }

    // Piece-square pointers and king guard masks; run before main.
    static void staticInitialize();
    // Rebuilds castleFactorTable and knightMobilityTable from their parameter tables.
    static void refreshDerivedTables();

    // Scores never reach this, so that no invented material looks like a mate
    // and every score fits the 16-bit cache field.
    static constexpr int EVAL_LIMIT = MATE_THRESHOLD - 1;

    static uint64_t knightGuardMask[64];
    static uint64_t bishopGuardMask[64];
    static int castleFactorTable[256];
    static int knightMobilityTable[64][9];

    // Game-phase factor: 0 below lo, 1024 above hi, linear between.
    static int interpolate(int x, int lo, int hi) {
        if (x > hi)
            return 1024;
        if (x < lo)
            return 0;
        return (x - lo) * 1024 / (hi - lo);
    }

private:
    template <bool print>
    int evalPos(const Position& pos);
    // Unsigned: the same low bits as the signed formula, without overflow.
    MaterialHashEntry& materialSlot(uint32_t id) {
        return materialHash[(id + (id >> 16) * 40507u) & (EvalHashTables::MATERIAL_ENTRIES - 1)];
    }
    // One trace line: to traceOut when set, else to standard output.
    template <bool print>
    void trace(const char* label, int value) const;

    template <bool print>
    void computeMaterialScore(const Position& pos, MaterialHashEntry& mhe) const;
    void computePawnHashData(const Position& pos, PawnHashEntry& ph);

    int pieceSquareEval(const Position& pos);
    int pawnBonus(const Position& pos);
    int castleBonus(const Position& pos) const;
    int rookBonus(const Position& pos);
    int bishopEval(const Position& pos, int oldScore);
    int knightEval(const Position& pos);
    int threatBonus(const Position& pos) const;
    int protectBonus(const Position& pos) const;
    int kingSafety(const Position& pos);
    int kingSafetyKPPart(const Position& pos);

    // Attacks, mobility and king-zone hits of one colour's pieces of one white piece code
    // (queen, rook, bishop or knight), from that colour's point of view; occ holds the
    // occupied squares (sliders only).
    template <bool white, int type>
    int mobility(const Position& pos, uint64_t occ);

    // One colour's part of the scratch, so that one body serves both colours.
    template <bool white>
    uint64_t& kingZone() {
        return white ? wKingZone : bKingZone;
    }
    template <bool white>
    int& kingZoneAttacks() {
        return white ? wKingZoneAttacks : bKingZoneAttacks;
    }
    template <bool white>
    uint64_t& attacked() {
        return white ? wAttacked : bAttacked;
    }
    template <bool white>
    uint64_t& pawnAttacks() {
        return white ? wPawnAttacks : bPawnAttacks;
    }
    template <bool white>
    uint64_t& queenContact() {
        return white ? wQueenContact : bQueenContact;
    }
    template <bool white>
    uint64_t& pieceAttacks() {
        return white ? wPieceAttacks : bPieceAttacks;
    }

    PawnHashEntry* pawnHash;
    const PawnHashEntry* phd = nullptr;
    MaterialHashEntry* materialHash;
    const MaterialHashEntry* mhd = nullptr;
    KingSafetyHashEntry* kingSafetyHash;
    uint64_t* evalHash;
    const TraceWriter* traceOut = nullptr;

    // Scratch of one evaluation, filled by the terms in order.
    uint64_t wKingZone = 0, bKingZone = 0;
    int wKingZoneAttacks = 0, bKingZoneAttacks = 0;  // attacks by Black on White's zone, and reverse
    uint64_t wAttacked = 0, bAttacked = 0;           // queens, rooks, bishops, knights (and pawns later)
    uint64_t wPawnAttacks = 0, bPawnAttacks = 0;
    uint64_t wQueenContact = 0, bQueenContact = 0;
    uint64_t wPieceAttacks = 0, bPieceAttacks = 0;  // rooks, bishops, knights (and pawns, king later)
};
