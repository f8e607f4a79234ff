#pragma once
// On-the-fly endgame tables: small pawnless materials solved by retrograde
// analysis while the engine runs.
//
// TBGenIndex numbers the positions of one pawnless material of at most five men,
// together with every material that captures reach from it, and lists the
// positions one move ahead and one move back. TBGenerator fills one byte per
// index with the exact distance to mate and answers probes from it.
//
// A generator is built and run on one thread while no search uses its storage;
// afterwards any number of search threads probe it at once, each with its own
// TBGenIndex. The static symmetry tables are filled before main by this
// component's own initialiser and are read-only afterwards.
#include "types.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class Position;

// Non-king piece counts of a pawnless material.
struct PieceCount {
    int nwq = 0, nwr = 0, nwb = 0, nwn = 0;
    int nbq = 0, nbr = 0, nbb = 0, nbn = 0;

    int nPieces() const { return nwq + nwr + nwb + nwn + nbq + nbr + nbb + nbn + 2; }
};

// Index layout of n men, S = 6 * (n - 1):
//   bits S+1 .. S+4  kIdx: the white king stands on kingSquare[kIdx]
//   bit  S           1 when white is to move
//   bits 6*(n-1-i) .. +5  square of man i, i = 1 .. n-1
// A man other than a king standing on the black king's square is absent
// (captured), so one index space covers all materials captures reach.
class TBGenIndex {
public:
    static constexpr int MAX_MEN = 5;
    static constexpr int LIST_SIZE = 257;  // 256 entries, count in the last word

    struct Index {
        int nPieces = 0;
        int blackKingPos = 0;
        uint32_t value = 0;
        uint32_t fileMask = 0;  // the value 7 in every man field
        uint32_t rankMask = 0;  // the value 56 in every man field
    };

    // Piece codes: white king, knights, bishops, rooks, queens, then black alike.
    int pieces[MAX_MEN] = {};
    int blackKingPos = 0;
    uint32_t size = 0;
    bool hasDuplicates = false;
    Index cur;

    static int symmetryFlags[64];  // 1: mirror files, 2: mirror ranks, 4: swap file and rank
    static int kingSquare[10];
    static int kingIndex[64];

    explicit TBGenIndex(const PieceCount& pc);

    static void staticInitialize();
    // A record of nWhite + nBlack men, the black king at list position nWhite.
    static Index initIndex(int nWhite, int nBlack, uint32_t value);

    int getSquare(int man) const {
        if (man == 0)
            return kingSquare[(cur.value >> (kingShift() + 1)) & 15];
        return (cur.value >> fieldShift(man)) & 63;
    }
    void setSquare(int man, int square);
    bool whiteToMove() const { return ((cur.value >> kingShift()) & 1) != 0; }
    void flipSide() { cur.value ^= 1u << kingShift(); }

    void sortIdentical();
    uint32_t canonicalize(bool sort);
    bool isValidCanonical();

    bool fromPosition(const Position& pos);
    bool fromPositionNoCastling(const Position& pos);
    void toPosition(Position& pos) const;

    uint64_t occupied() const;
    bool sideNotToMoveInCheck() const;

    // Append canonical indexes, count in list[256] (set to 0 by the caller),
    // then sort the entries. Moves into check are included.
    void successors(uint32_t list[LIST_SIZE]);
    void predecessors(uint32_t list[LIST_SIZE]);

private:
    int kingShift() const { return 6 * (cur.nPieces - 1); }
    int fieldShift(int man) const { return 6 * (cur.nPieces - 1 - man); }
    void setField(int man, int square) {
        const int s = fieldShift(man);
        cur.value = (cur.value & ~(63u << s)) | (uint32_t(square) << s);
    }
    void transform(int flags);
    uint64_t attacks(int man, uint64_t occ) const;
    static void sortList(uint32_t list[LIST_SIZE]);
};

// Byte codes of a generated table.
struct TBGenCode {
    static constexpr uint8_t INVALID = 255;     // not a valid canonical index
    static constexpr uint8_t FRESH = 254;       // newly sized storage
    static constexpr uint8_t UNEXAMINED = 253;  // legal, not yet examined
    static constexpr uint8_t IN_CHECK = 64;     // side not to move in check
    static constexpr uint8_t DRAW = 0;
    // 128..252: undecided, 253 - code moves not yet known to lose;
    // 65..127: mate in code - 64 moves; 1..63: mated after 63 - code moves.
};

// Keeps the table in a byte vector of its own.
class VectorStorage {
public:
    explicit VectorStorage(std::vector<uint8_t>& v) : vec(v) {}
    std::vector<uint8_t>& vec;
};

// The transposition table's tail. The table holds the generator and defines this view and
// its preparation, so that the generator needs nothing of the table.
struct TTStorage;

// Sizes the storage to a table of `size` bytes and returns its first byte.
uint8_t* prepareStorage(VectorStorage& storage, std::size_t size);
uint8_t* prepareStorage(TTStorage& storage, std::size_t size);

template <typename Storage>
class TBGenerator {
public:
    // The longest mate, in moves of the winner, that the byte codes hold; the loser's
    // longest defence they hold is one move shorter.
    static constexpr int MAX_MATE_MOVES = 63;

    // The storage is sized to the material's table; it must outlive the generator.
    // mateLimit below MAX_MATE_MOVES serves tests of materials that need more.
    TBGenerator(const PieceCount& pieceCount, Storage& storage, int mateLimit = MAX_MATE_MOVES);

    // Fills the table. True when it is complete; false when the time limit
    // (read live, so a stop reaches the generation) ran out or the material
    // needs longer mates than the byte codes hold. A negative limit means none.
    // The generation as a whole keeps to 60 per cent of the limit.
    bool generate(const std::atomic<int64_t>& maxTimeMillis, bool verbose);
    bool generate(int64_t maxTimeMillis, bool verbose);

    // Score of pos for its side to move at ply from the root; false when the
    // table does not answer (incomplete table, castling rights, other material).
    bool probe(const Position& pos, int ply, int& score) const;

    uint8_t byteAt(uint32_t index) const { return bytes[index]; }
    uint32_t tableSize() const { return size; }
    bool isComplete() const { return complete; }
    // The retrograde iteration that runs, 0 during the first two passes; any thread
    // may read it while the generation runs.
    int currentIteration() const { return iteration.load(std::memory_order_relaxed); }

private:
    PieceCount pc;
    Storage& storage;
    uint32_t size;
    uint8_t* bytes;
    int mateLimit;
    bool complete = false;
    std::atomic<int> iteration{0};
};

extern template class TBGenerator<VectorStorage>;
extern template class TBGenerator<TTStorage>;
