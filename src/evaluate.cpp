/*
 * Scores a position by adding up terms from White's view and returning the sum from the side to
 * move's view. evalPos looks in the score cache first, then takes the material entry, whose phase
 * factors blend middlegame and endgame values in the later terms. The terms run in a fixed order,
 * because the mobility passes collect attack sets and king-zone hits that the threat and
 * king-safety terms read, and the pawn term sets the entry that the knight term and the final
 * scaling need. Material, pawn structure, king shelter and whole scores are cached in one block
 * per EvalHashTables, without locks, so evaluators that share one must not run at the same time.
 */
#include "evaluate.hpp"

#include "bitBoard.hpp"
#include "endGame.hpp"
#include "parameters.hpp"
#include "side.hpp"
#include "util/output.hpp"
#include "util/util.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <new>

namespace {

using namespace BB;

constexpr uint64_t fileMask(int f) { return FILE_A << f; }
// Squares count from a1 = 0 along the ranks: 28 has file 4 and rank 3, which is e4.
constexpr int file(int sq) { return sq & 7; }
constexpr int rank(int sq) { return sq >> 3; }
constexpr uint64_t bit(int sq) { return 1ULL << sq; }

int cnt(uint64_t b) { return BitBoard::bitCount(b); }

// Every file that holds a member, as whole files.
uint64_t fileFill(uint64_t b) { return Side<true>::fillForward(Side<false>::fillForward(b)); }
// The files holding a member, as 8 bits, file a lowest.
int fileBits(uint64_t b) { return int(Side<false>::fillForward(b) & RANK_1); }
// Maximal groups of adjacent files.
int islands(int files) { return BitBoard::bitCount(uint64_t(files & ~(files << 1))); }

// The king-shelter cache key: the pawns and both kings.
uint64_t kingSafetyKey(const Position& pos) {
    // The piece keys of the two kings are added by XOR, so positions that differ in other pieces
    // alone share one shelter entry.
    return pos.pawnHashKey ^ Position::pieceSquareKeys[Piece::WKING][pos.whiteKingSquare] ^
           Position::pieceSquareKeys[Piece::BKING][pos.blackKingSquare];
}

// Where a square is read in the tables that Black reads by square and White with the board
// turned half a turn.
template <bool white>
constexpr int halfTurnIndex(int sq) {
    // 63 - sq turns both file and rank: White's e4 (28) reads entry 35, where Black's d5 stands.
    return white ? 63 - sq : sq;
}

}  // namespace

uint64_t Evaluator::knightGuardMask[64];
uint64_t Evaluator::bishopGuardMask[64];
int Evaluator::castleFactorTable[256];
int Evaluator::knightMobilityTable[64][9];

namespace {
// The comma expression runs staticInitialize during this unit's static initialisation, so the
// masks and table pointers are set without an explicit call.
const bool staticInitDone = (Evaluator::staticInitialize(), true);
}

// The Black pieces read the plain tables and the White ones the mirrored copies. Rooks have the
// same table in both phases.
void Evaluator::staticInitialize() {
    psqTableMG[Piece::EMPTY] = psqTableEG[Piece::EMPTY] = psqZeroTable;
    psqTableMG[Piece::WKING] = KingTableMGMirrored.table;
    psqTableMG[Piece::WQUEEN] = QueenTableMGMirrored.table;
    psqTableMG[Piece::WROOK] = RookTableMirrored.table;
    psqTableMG[Piece::WBISHOP] = BishopTableMGMirrored.table;
    psqTableMG[Piece::WKNIGHT] = KnightTableMGMirrored.table;
    psqTableMG[Piece::WPAWN] = PawnTableMGMirrored.table;
    psqTableMG[Piece::BKING] = KingTableMG.table;
    psqTableMG[Piece::BQUEEN] = QueenTableMG.table;
    psqTableMG[Piece::BROOK] = RookTable.table;
    psqTableMG[Piece::BBISHOP] = BishopTableMG.table;
    psqTableMG[Piece::BKNIGHT] = KnightTableMG.table;
    psqTableMG[Piece::BPAWN] = PawnTableMG.table;
    psqTableEG[Piece::WKING] = KingTableEGMirrored.table;
    psqTableEG[Piece::WQUEEN] = QueenTableEGMirrored.table;
    psqTableEG[Piece::WROOK] = RookTableMirrored.table;
    psqTableEG[Piece::WBISHOP] = BishopTableEGMirrored.table;
    psqTableEG[Piece::WKNIGHT] = KnightTableEGMirrored.table;
    psqTableEG[Piece::WPAWN] = PawnTableEGMirrored.table;
    psqTableEG[Piece::BKING] = KingTableEG.table;
    psqTableEG[Piece::BQUEEN] = QueenTableEG.table;
    psqTableEG[Piece::BROOK] = RookTable.table;
    psqTableEG[Piece::BBISHOP] = BishopTableEG.table;
    psqTableEG[Piece::BKNIGHT] = KnightTableEG.table;
    psqTableEG[Piece::BPAWN] = PawnTableEG.table;

    // Squares where a minor piece shields its king; inward is toward the centre files,
    // forward toward the opponent.
    for (int k = 0; k < 64; k++) {
        int x = file(k), y = rank(k);
        int in = x >= 4 ? -1 : 1;
        int fw = y <= 3 ? 1 : -1;
        auto sq = [](int f, int r) -> uint64_t {
            return (f >= 0 && f < 8 && r >= 0 && r < 8) ? bit(r * 8 + f) : 0;
        };
        // For a king on g1 the bishop squares are f1, g2 and h3, and the knight squares add h1 and
        // g3. sq gives 0 for a square off the board, so a king on h1 simply has fewer.
        uint64_t b = sq(x + in, y) | sq(x, y + fw) | sq(x - in, y + 2 * fw);
        bishopGuardMask[k] = b;
        knightGuardMask[k] = b | sq(x - in, y) | sq(x, y + 2 * fw);
    }
}

// Fills the lookup tables that are computed from CastleFactor and KnightMobility. The evaluation
// reads just these copies, so a change to either parameter takes effect after another call.
void Evaluator::refreshDerivedTables() {
    for (int i = 0; i < 256; i++) {
        bool qRight = i & 1, kRight = i & 128;
        // The index is built by castleIndex: bits 0 and 7 are the rights, the bits between them
        // the occupied squares. m becomes the fewest blockers on a side that still has its right,
        // and stays 4, giving factor 0, without rights. Index 160, king side allowed and the f
        // square occupied, gives CastleFactor[1].
        int m = 4;
        if (qRight)
            m = std::min(m, BitBoard::bitCount(uint64_t(i & 0x0E)));
        if (kRight)
            m = std::min(m, BitBoard::bitCount(uint64_t(i & 0x60)));
        castleFactorTable[i] = m <= 3 ? CastleFactor[m] : 0;
    }
    for (int sq = 0; sq < 64; sq++) {
        // Folding by file, rank and diagonal leaves c <= r <= 3. d is the number of squares a
        // knight reaches from there on an empty board, and b the start of its slice of d + 1
        // values in KnightMobility. For b1 that is d = 3 and b = 3, so two free squares read
        // KnightMobility[5]; min(m, d) keeps larger counts inside the slice.
        int c = std::min(file(sq), 7 - file(sq));
        int r = std::min(rank(sq), 7 - rank(sq));
        if (c > r)
            std::swap(c, r);
        int d, b;
        if (c == 0 && r == 0) {
            d = 2, b = 0;
        } else if (c == 0 && r == 1) {
            d = 3, b = 3;
        } else if ((c == 0 && (r == 2 || r == 3)) || (c == 1 && r == 1)) {
            d = 4, b = 7;
        } else if (c == 1 && (r == 2 || r == 3)) {
            d = 6, b = 12;
        } else if (c >= 2) {
            d = 8, b = 19;
        } else {
            // The branches above cover all folded squares; the values below keep d and b set when
            // assert is compiled out.
            assert(false);
            d = 8, b = 19;
        }
        for (int m = 0; m < 9; m++)
            knightMobilityTable[sq][m] = KnightMobility[b + std::min(m, d)];
    }
}

// ---------------------------------------------------------------------------------------

namespace {

// Each table's start in the shared block; every start is 64-byte aligned, and the block
// is whole huge pages.
constexpr size_t PAWN_AT = 0;
constexpr size_t EVAL_AT = PAWN_AT + EvalHashTables::PAWN_ENTRIES * sizeof(PawnHashEntry);
constexpr size_t KING_SAFETY_AT = EVAL_AT + EvalHashTables::EVAL_ENTRIES * sizeof(uint64_t);
constexpr size_t MATERIAL_AT =
    KING_SAFETY_AT + EvalHashTables::KING_SAFETY_ENTRIES * sizeof(KingSafetyHashEntry);
constexpr size_t TABLES_END = MATERIAL_AT + EvalHashTables::MATERIAL_ENTRIES * sizeof(MaterialHashEntry);
constexpr size_t HUGE_PAGE = size_t(2) << 20;
// Rounds up to whole huge pages: one byte more than 2 MiB gives 4 MiB.
constexpr size_t TABLES_BYTES = (TABLES_END + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
static_assert(EVAL_AT % 64 == 0 && KING_SAFETY_AT % 64 == 0 && MATERIAL_AT % 64 == 0);

// Constructs n entries of T at byte offset at of base, each a copy of empty.
template <typename T>
T* makeTable(void* base, size_t at, int n, const T& empty) {
    // Placement new starts the entries' lifetimes inside a block that memory owns; nothing calls
    // their destructors, so T must not own resources.
    char* const start = static_cast<char*>(base) + at;
    T* const first = new (start) T(empty);
    for (int i = 1; i < n; i++)
        new (start + size_t(i) * sizeof(T)) T(empty);
    return first;
}

}  // namespace

size_t EvalHashTables::blockBytes() { return TABLES_BYTES; }

EvalHashTables::EvalHashTables() {
    memory.resize(TABLES_BYTES);
    void* base = memory.data();
    // Fresh entries carry markers that lookups take as a miss: key ~0, id -1, and a score word
    // with its upper 48 bits set. Just a position whose compared key bits are all ones could match
    // the key markers.
    PawnHashEntry pawnEmpty{};
    pawnEmpty.key = ~0ULL;
    MaterialHashEntry materialEmpty{};
    materialEmpty.id = -1;
    KingSafetyHashEntry kingSafetyEmpty{};
    kingSafetyEmpty.key = ~0ULL;
    pawnHash = makeTable(base, PAWN_AT, PAWN_ENTRIES, pawnEmpty);
    evalHash = makeTable<uint64_t>(base, EVAL_AT, EVAL_ENTRIES, 0xFFFFFFFFFFFF0000ULL);
    kingSafetyHash = makeTable(base, KING_SAFETY_AT, KING_SAFETY_ENTRIES, kingSafetyEmpty);
    materialHash = makeTable(base, MATERIAL_AT, MATERIAL_ENTRIES, materialEmpty);
}

std::unique_ptr<EvalHashTables> Evaluator::createHashTables() { return std::make_unique<EvalHashTables>(); }

// The evaluator keeps pointers into et, so et has to outlive it.
Evaluator::Evaluator(EvalHashTables& et)
    : pawnHash(et.pawnHash), materialHash(et.materialHash), kingSafetyHash(et.kingSafetyHash),
      evalHash(et.evalHash) {}

int Evaluator::evaluate(const Position& pos) { return evalPos<false>(pos); }

int Evaluator::evaluateVerbose(const Position& pos) { return evalPos<true>(pos); }

// traceOut points to the caller's writer for this one call and is cleared afterwards, so that a
// later trace cannot use a writer that is gone.
int Evaluator::evaluateVerbose(const Position& pos, const TraceWriter& out) {
    traceOut = &out;
    const int score = evalPos<true>(pos);
    traceOut = nullptr;
    return score;
}

// The values are running totals, so a term's own share is the difference from the line before.
// With print false the body is compiled away.
template <bool print>
void Evaluator::trace(const char* label, int value) const {
    if constexpr (print) {
        if (traceOut)
            (*traceOut)(label + std::to_string(value));
        else
            Output::diagnostic(label + std::to_string(value));
    }
}

// The reference points into a shared slot: a later lookup with another material that maps there
// overwrites it.
const MaterialHashEntry& Evaluator::materialEntry(const Position& pos) {
    MaterialHashEntry& mhe = materialSlot(pos.materialId);
    if (mhe.id != int32_t(pos.materialId))
        computeMaterialScore<false>(pos, mhe);
    return mhe;
}

template <bool print>
int Evaluator::evalPos(const Position& pos) {
    // The low 16 key bits choose the slot. A cache word keeps the other 48 key bits on top and
    // score + 32768 below, so +25 is stored as 32793. The XOR is below 65536 exactly when the
    // upper 48 bits agree, which is a hit. The verbose version skips the cache, so its trace is
    // complete.
    const uint64_t key = pos.hashKeyWithClock();
    uint64_t& cacheWord = evalHash[key & 0xFFFF];
    if constexpr (!print) {
        if ((cacheWord ^ key) < 65536)
            return int(cacheWord & 0xFFFF) - 32768;
    }

    // The pawn and king-shelter caches are read only after the piece-square and
    // mobility terms: start loading their buckets now.
    if constexpr (OLVAR_PREFETCH && !print) {
        // PAWN_ENTRIES - 2 as a mask clears bit 0, which gives the even start of a two-entry
        // bucket. The second prefetch asks for the bucket's last byte, in case the pair spans two
        // cache lines.
        const PawnHashEntry* pawnBucket = &pawnHash[pos.pawnHashKey & (EvalHashTables::PAWN_ENTRIES - 2)];
        __builtin_prefetch(pawnBucket);
        __builtin_prefetch(reinterpret_cast<const char*>(pawnBucket) + 2 * sizeof(PawnHashEntry) - 1);
        __builtin_prefetch(&kingSafetyHash[kingSafetyKey(pos) & (EvalHashTables::KING_SAFETY_ENTRIES - 2)]);
    }

    // The verbose version recomputes even on a hit, as the material lines are printed during the
    // computation.
    MaterialHashEntry& mhe = materialSlot(pos.materialId);
    if (print || mhe.id != int32_t(pos.materialId))
        computeMaterialScore<print>(pos, mhe);
    mhd = &mhe;
    int score = mhe.score;

    const uint64_t wp = pos.pieceBB[Piece::WPAWN], bp = pos.pieceBB[Piece::BPAWN];
    const uint64_t wk = BitBoard::kingAttacks[pos.whiteKingSquare];
    const uint64_t bk = BitBoard::kingAttacks[pos.blackKingSquare];
    // The zone is the king's neighbour squares plus the same set one rank toward the enemy; for a
    // king on g1 that adds f3, g3 and h3.
    wKingZone = wk | (wk << 8);
    bKingZone = bk | (bk >> 8);
    // The mobility passes add to these with += and |=, so they have to start from zero in each
    // evaluation.
    wKingZoneAttacks = bKingZoneAttacks = 0;
    wAttacked = bAttacked = 0;
    wQueenContact = bQueenContact = 0;
    wPieceAttacks = bPieceAttacks = 0;
    // The edge file is masked off before the shift; otherwise a pawn on h2 (15), moved by 9, would
    // attack a4 (24).
    wPawnAttacks = ((wp & ~FILE_H) << 9) | ((wp & ~FILE_A) << 7);
    bPawnAttacks = ((bp & ~FILE_A) >> 9) | ((bp & ~FILE_H) >> 7);

    // The order below is fixed by data. Mobility needs the pawn attacks and king zones set above;
    // the knight term and the stale scaling need phd from pawnBonus; the threats need the attack
    // sets of the queens, rooks, bishops and knights. kingSafety comes after the threats because
    // it widens those sets. The bishop term scales the sum reached so far.
    score += pieceSquareEval(pos);
    trace<print>("eval pst    :", score);
    score += pawnBonus(pos);
    trace<print>("eval pawn   :", score);
    score += castleBonus(pos);
    trace<print>("eval castle :", score);
    score += rookBonus(pos);
    trace<print>("eval rook   :", score);
    score += bishopEval(pos, score);
    trace<print>("eval bishop :", score);
    score += knightEval(pos);
    trace<print>("eval knight :", score);
    score += threatBonus(pos);
    trace<print>("eval threat :", score);
    score += protectBonus(pos);
    trace<print>("eval protect:", score);
    const int nonPawnMtrl =
        (pos.whiteMaterial - pos.whitePawnMaterial) + (pos.blackMaterial - pos.blackPawnMaterial);
    if (nonPawnMtrl > KingSafetyThreshold)
        score += kingSafety(pos);
    trace<print>("eval king   :", score);
    if (mhe.endGame)
        score = EndgameRules::endgameScore(pos, phd->passedPawns, score);
    trace<print>("eval endgame:", score);
    if (wp | bp) {
        // Each ten plies without a capture or pawn move go one step down the factor table: a clock
        // of 47 reads entry 4, and 90 or more entry 9.
        int hmc = std::clamp(pos.halfMoveClock / 10, 0, 9);
        score = score * HalfMoveFactor[hmc] / 128;
    }
    trace<print>("eval halfmove:", score);
    // Only the leading side's stale pawns count, by the number of files that hold one and not by
    // the number of pawns.
    if (score > 0) {
        int files = cnt(uint64_t(fileBits(wp & phd->stalePawns)));
        score = score * StalePawnFactor[files] / 128;
    } else if (score < 0) {
        int files = cnt(uint64_t(fileBits(bp & phd->stalePawns)));
        score = score * StalePawnFactor[files] / 128;
    }
    trace<print>("eval staleP :", score);

    // score + 32768 must fit in 16 bits, or it would spill into the key bits of the cache word;
    // EVAL_LIMIT therefore has to stay below 32768. The stored value is already turned to the side
    // to move.
    score = std::clamp(score, -EVAL_LIMIT, EVAL_LIMIT);
    if (!pos.whiteToMove)
        score = -score;
    if constexpr (!print)
        cacheWord = (key & ~0xFFFFULL) + uint64_t(score + 32768);
    return score;
}

template int Evaluator::evalPos<false>(const Position&);
template int Evaluator::evalPos<true>(const Position&);

// ---------------------------------------------------------------------------------------
// Material

template <bool print>
void Evaluator::computeMaterialScore(const Position& pos, MaterialHashEntry& mhe) const {
    // Everything here follows from piece counts alone, which is what makes the result reusable for
    // a materialId. A term that depended on squares would be wrong for the next position with the
    // same material.
    const int W = pos.whiteMaterial, B = pos.blackMaterial;
    const int WP = pos.whitePawnMaterial, BP = pos.blackPawnMaterial;
    const int NW = W - WP, NB = B - BP, N = NW + NB, T = W + B;
    const int nWQ = cnt(pos.pieceBB[Piece::WQUEEN]), nBQ = cnt(pos.pieceBB[Piece::BQUEEN]);
    const int nWR = cnt(pos.pieceBB[Piece::WROOK]), nBR = cnt(pos.pieceBB[Piece::BROOK]);
    const int nWB = cnt(pos.pieceBB[Piece::WBISHOP]), nBB = cnt(pos.pieceBB[Piece::BBISHOP]);
    const int nWN = cnt(pos.pieceBB[Piece::WKNIGHT]), nBN = cnt(pos.pieceBB[Piece::BKNIGHT]);
    const int nWP = cnt(pos.pieceBB[Piece::WPAWN]), nBP = cnt(pos.pieceBB[Piece::BPAWN]);

    int s = W - B;
    trace<print>("eval mtrlraw:", s);

    // Knights against queens.
    auto knightBonus = [](int nKnights, int nQueens) {
        // Knights earn nothing until they outnumber the queens by two. Against one queen, three
        // knights give KnightVsQueenBonus1 once and four give it twice; against two queens the
        // count starts with the fourth knight.
        if (nKnights <= nQueens + 1 || nQueens == 0)
            return 0;
        if (nQueens == 1)
            return KnightVsQueenBonus1 * (nKnights - 2);
        if (nQueens == 2)
            return KnightVsQueenBonus2 * (nKnights - 3);
        return KnightVsQueenBonus3 * (nKnights - nQueens - 1);
    };
    const int cW = knightBonus(nWN, nBQ), cB = knightBonus(nBN, nWQ);
    s += cW - cB;
    trace<print>("eval qncorr :", s);

    // Trades: the leader likes trading pieces, not pawns.
    {
        // d is signed, so the same formulas serve both sides. p is a penalty on the lead that
        // shrinks in proportion to the leader's pawns: none left costs the full part, half of
        // PawnTradeThreshold costs half. q is a bonus that grows as the trailing side's material
        // falls from PieceTradeThreshold to zero.
        const int d = (W + cW) - (B + cB);
        const bool whiteLeads = d > 0;
        const int leaderPawns = whiteLeads ? WP : BP;
        const int trailerMtrl = whiteLeads ? B + cB : W + cW;
        int p = d * (-PawnTradePenalty) / 100;
        if (leaderPawns > PawnTradeThreshold)
            p = 0;
        else
            p += (-p) * leaderPawns / PawnTradeThreshold;
        int q = 0;
        if (trailerMtrl <= PieceTradeThreshold) {
            int e = d * PieceTradeBonus / 100;
            q = e + (-e) * trailerMtrl / PieceTradeThreshold;
        }
        s += p + q;
    }
    trace<print>("eval trade  :", s);

    // A four by four table, White's queens and rooks choosing the row and Black's the column, both
    // capped at 3.
    s += MajorPieceRedundancy[4 * std::min(nWQ + nWR, 3) + std::min(nBQ + nBR, 3)];
    trace<print>("eval majred :", s);

    {
        const int dQ = nWQ - nBQ, dR = nWR - nBR, dM = (nWB + nWN) - (nBB + nBN);
        const int dB = nWB - nBB, dP = nWP - nBP;
        // c maps a pawn difference to a table index from 0 to 6: +1 gives 4, and +5 is cut to 3
        // and gives 6. The first matching imbalance applies, and Black's cases read the same
        // tables with the sign and pawn difference turned round.
        auto c = [](int x) { return std::clamp(x, -3, 3) + 3; };
        if (dQ == 1 && dR == -2) {
            s += QueenVs2RookBonus[std::min(nWB + nBB + nWN + nBN, 4)];
        } else if (dQ == -1 && dR == 2) {
            s -= QueenVs2RookBonus[std::min(nWB + nBB + nWN + nBN, 4)];
        } else if (dR == 1 && dM == -1) {
            s += RookVsMinorBonus[c(dP)];
            if (NW == RookValue && dB == -1 && dP == -1)
                s += RookVsBishopPawnBonus;
        } else if (dR == 1 && dM == -2) {
            s += RookVs2MinorBonus[c(dP)];
        } else if (dR == -1 && dM == 1) {
            s -= RookVsMinorBonus[c(-dP)];
            if (NB == RookValue && dB == 1 && dP == 1)
                s -= RookVsBishopPawnBonus;
        } else if (dR == -1 && dM == 2) {
            s -= RookVs2MinorBonus[c(-dP)];
        } else if (dQ == 1 && dR == -1 && dM == -1) {
            s += nWR == 0 ? QueenVsRookMinorBonus1 : QueenVsRookMinorBonus2;
        } else if (dQ == -1 && dR == 1 && dM == 1) {
            s -= nBR == 0 ? QueenVsRookMinorBonus1 : QueenVsRookMinorBonus2;
        }
    }
    trace<print>("eval imbala :", s);

    mhe.id = int32_t(pos.materialId);
    mhe.score = s;
    mhe.endGame = EndgameRules::hasSpecialRule(pos);
    const int Q = cW + cB;
    // In the terms that blend, a factor of 1024 means pure middlegame and 0 pure endgame. Above
    // 200, the knight bonuses of both sides damp the pawn and king-safety factors: a Q of 400
    // halves them.
    int pawnIPF = interpolate(N, PawnLoMtrl, PawnHiMtrl);
    if (Q > 200)
        pawnIPF = pawnIPF * 200 / Q;
    mhe.pawnIPF = int16_t(pawnIPF);
    mhe.minorIPF = int16_t(interpolate(T, MinorLoMtrl, MinorHiMtrl));
    mhe.castleIPF = int16_t(interpolate(N, CastleLoMtrl, CastleHiMtrl));
    mhe.queenIPF = int16_t(interpolate(N, QueenLoMtrl, QueenHiMtrl));
    // A side's passed pawns are judged by the pieces the enemy has left to stop them, with each
    // enemy knight counted 199 lower.
    mhe.wPassedPawnIPF = int16_t(interpolate(NB - 199 * nBN, PassedPawnLoMtrl, PassedPawnHiMtrl));
    mhe.bPassedPawnIPF = int16_t(interpolate(NW - 199 * nWN, PassedPawnLoMtrl, PassedPawnHiMtrl));
    int ksIPF = interpolate(N / 2, KingSafetyLoMtrl, KingSafetyHiMtrl);
    if (Q > 200)
        ksIPF = ksIPF * 200 / Q;
    mhe.kingSafetyIPF = int16_t(ksIPF);
    mhe.oppositeBishopIPF = int16_t(interpolate(N, OppositeBishopLoMtrl, OppositeBishopHiMtrl));
    mhe.knightOutpostIPF = int16_t(interpolate(WP + BP, KnightOutpostLoMtrl, KnightOutpostHiMtrl));
}

// ---------------------------------------------------------------------------------------
// Piece-square tables and queen mobility

int Evaluator::pieceSquareEval(const Position& pos) {
    const MaterialHashEntry& f = *mhd;
    auto MG = [&pos](int p) { return int(pos.psqSum1[p]); };
    auto EG = [&pos](int p) { return int(pos.psqSum2[p]); };
    const int wK = pos.whiteKingSquare, bK = pos.blackKingSquare;

    int a;
    // Without pawns the king tables alone replace the king part: the side with more material gains
    // by its own king's place and by the place of the king it drives. With equal material both
    // kings are read from the winner's table.
    if (pos.whitePawnMaterial + pos.blackPawnMaterial == 0) {
        const int W = pos.whiteMaterial, B = pos.blackMaterial;
        if (W > B)
            a = EndgameRules::mateDriveBonus(wK, bK);
        else if (B > W)
            a = -EndgameRules::mateDriveBonus(bK, wK);
        else
            a = EndgameRules::winnerKingTable[wK] - EndgameRules::winnerKingTable[bK];
    } else {
        int e = EG(Piece::WKING) + EG(Piece::WPAWN) - EG(Piece::BKING) - EG(Piece::BPAWN);
        int m = MG(Piece::WKING) + MG(Piece::WPAWN) - MG(Piece::BKING) - MG(Piece::BPAWN);
        // Linear blend: with e = 20, m = 100 and a factor of 512 the result is 60.
        a = e + (m - e) * f.pawnIPF / 1024;
    }
    int q;
    {
        int e = EG(Piece::WQUEEN) - EG(Piece::BQUEEN);
        int m = MG(Piece::WQUEEN) - MG(Piece::BQUEEN);
        q = e + (m - e) * f.queenIPF / 1024;
    }
    int n;
    {
        int e = EG(Piece::WBISHOP) + EG(Piece::WKNIGHT) - EG(Piece::BBISHOP) - EG(Piece::BKNIGHT);
        int m = MG(Piece::WBISHOP) + MG(Piece::WKNIGHT) - MG(Piece::BBISHOP) - MG(Piece::BKNIGHT);
        n = e + (m - e) * f.minorIPF / 1024;
    }
    int t = q + a + n;

    const uint64_t occ = pos.whiteBB | pos.blackBB;
    t += mobility<true, Piece::WQUEEN>(pos, occ) - mobility<false, Piece::WQUEEN>(pos, occ);

    // One rook table for both phases, worth more the more enemy pawns are left.
    t += MG(Piece::WROOK) * std::min(cnt(pos.pieceBB[Piece::BPAWN]), 6) / 6;
    // Three pawns on the other side give half the table value, six or more all of it.
    t -= MG(Piece::BROOK) * std::min(cnt(pos.pieceBB[Piece::WPAWN]), 6) / 6;
    return t;
}

template <bool white, int type>
inline int Evaluator::mobility(const Position& pos, uint64_t occ) {
    using S = Side<white>;
    using O = Side<!white>;
    // The score is from this colour's own view, and callers subtract the two sides. The pass also
    // records the attacks it has computed anyway, for threatBonus and kingSafety. Squares that
    // hold own men or that enemy pawns attack earn no mobility, yet they stay in the recorded
    // attack set.
    uint64_t m = pos.pieceBB[white ? type : Piece::makeBlack(type)];
    if (!m)
        return 0;
    // Kept in locals and stored once, as the stores could otherwise alias pos.
    const uint64_t squares = ~S::own(pos) & ~pawnAttacks<!white>();  // where mobility counts
    const uint64_t zone = kingZone<!white>();
    uint64_t allAtk = 0, contact = 0;
    int t = 0, zoneHits = 0;
    while (m) {
        const int sq = BitBoard::extractSquare(m);
        uint64_t atk;
        if constexpr (type == Piece::WQUEEN)
            atk = BitBoard::rookAttacks(sq, occ) | BitBoard::bishopAttacks(sq, occ);
        else if constexpr (type == Piece::WROOK)
            atk = BitBoard::rookAttacks(sq, occ);
        else if constexpr (type == Piece::WBISHOP)
            atk = BitBoard::bishopAttacks(sq, occ);
        else
            atk = BitBoard::knightAttacks[sq];
        allAtk |= atk;
        const int n = cnt(atk & squares);
        if constexpr (type == Piece::WQUEEN) {
            t += QueenMobility[n];
            // A queen's hits on the enemy king zone count double those of a rook or bishop.
            zoneHits += 2 * cnt(atk & zone);
            contact = atk & BitBoard::kingAttacks[O::kingSquare(pos)];  // the last queen's
        } else if constexpr (type == Piece::WROOK) {
            t += RookMobility[n];
            zoneHits += cnt(atk & zone);
            const uint64_t f = fileMask(file(sq));
            if (!(f & pos.pieceBB[S::PAWN]))
                t += (f & pos.pieceBB[O::PAWN]) ? RookHalfOpenBonus : RookOpenBonus;
        } else if constexpr (type == Piece::WBISHOP) {
            t += BishopMobility[n];
            zoneHits += cnt(atk & zone);
        } else {
            t += knightMobilityTable[sq][n];  // knights do not count king-zone attacks
        }
    }
    attacked<white>() |= allAtk;
    // Queens stay out of the pieceAttacks set, because kingSafety uses it to ask whether something
    // other than a queen backs up a queen's contact square.
    if constexpr (type == Piece::WQUEEN)
        queenContact<white>() = contact;
    else
        pieceAttacks<white>() |= allAtk;
    // Filed under the king under attack, so White's hits land in bKingZoneAttacks.
    kingZoneAttacks<!white>() += zoneHits;
    return t;
}

// ---------------------------------------------------------------------------------------
// Pawns

namespace {

// The squares one colour's pawns attack: toward the lower file, the higher, either, both.
struct PawnAttackSets {
    uint64_t low, high, any, twice;
};

template <bool white>
PawnAttackSets pawnAttackSets(uint64_t pawns) {
    const uint64_t low = Side<white>::pawnAttacksLow(pawns), high = Side<white>::pawnAttacksHigh(pawns);
    return {low, high, low | high, low & high};
}

// What the pawn entry keeps of one colour's pawns; the score from that colour's view.
struct PawnSide {
    int score;
    int passedBonus;  // passed and candidate passed pawns
    uint64_t passed;
    uint64_t stale;
    uint64_t outposts;  // squares these pawns attack that no enemy pawn ever can
};

template <bool white>
PawnSide pawnSide(uint64_t own, uint64_t opp, const PawnAttackSets& ownAtk, const PawnAttackSets& oppAtk) {
    using S = Side<white>;
    // The structure depends on pawns alone, so "empty" means without a pawn.
    const uint64_t noPawn = ~(own | opp);

    // A file starts an island when the next lower file is empty: pawns on a, b and d give bits
    // 1011, of which 1001 remain, so two islands.
    int score = -PawnIslandPenalty * islands(fileBits(own));
    // Charges the pawns that have an own pawn behind them on the file: with e2 and e4 it is e4
    // that pays, and three pawns pay twice.
    for (uint64_t m = own & S::fillForward(S::forward(own)); m;)
        score -= PawnDoubledPenalty[file(BitBoard::extractSquare(m))];
    const uint64_t neighbourFiles = ((fileFill(own) & ~FILE_H) << 1) | ((fileFill(own) & ~FILE_A) >> 1);
    for (uint64_t m = own & ~neighbourFiles; m;)
        score -= PawnIsolatedPenalty[file(BitBoard::extractSquare(m))];

    const uint64_t second = S::rankMask(1), third = S::rankMask(2);
    // Semi-backward means that the square ahead is free of pawns but attacked by an enemy pawn.
    const uint64_t semi = own & S::backward(noPawn & oppAtk.any);
    score -= PawnSemiBackwardPenalty1 * cnt(semi & second) + PawnSemiBackwardPenalty2 * cnt(semi & third);
    const uint64_t diagonallyBehind = Side<!white>::pawnAttacks(own);
    // Backward asks for more: an own pawn diagonally ahead, no own pawn guarding this square or
    // one behind it on the file, and no enemy pawn on the file.
    const uint64_t backward =
        semi & (second | third) & diagonallyBehind & ~S::fillForward(ownAtk.any) & ~fileFill(opp);
    score -= PawnBackwardPenalty * cnt(backward);

    for (uint64_t m = own & ownAtk.any; m;)
        score += ProtectedPawnBonus[halfTurnIndex<white>(BitBoard::extractSquare(m))];
    for (uint64_t m = opp & ownAtk.any; m;)
        score += AttackedPawnBonus[halfTurnIndex<white>(BitBoard::extractSquare(m))];

    // Passed pawns; ranks clamped so that pawns a position text put on an edge rank
    // cannot index outside the tables.
    const uint64_t passed = own & ~S::fillBackward(opp | oppAtk.any | S::backward(own));
    // passed leaves out a pawn when its own square or one ahead on the file is attacked or held by
    // an enemy pawn, and when an own pawn stands ahead. With e2 and e4 alone, e4 is passed and e2
    // is not.
    int bonus = 0;
    for (uint64_t m = passed; m;) {
        int sq = BitBoard::extractSquare(m);
        int x = file(sq), y = S::relativeRank(sq);
        bonus += PassedPawnBonusX[x] + PassedPawnBonusY[y];
        // Looking just at the next higher file counts a neighbouring pair once. The index joins
        // both ranks: relative ranks 4 and 3 give 6 * 3 + 2 = 20.
        if (x < 7) {
            uint64_t nb = passed & fileMask(x + 1);
            if (nb) {
                int y2 = S::relativeRank(BitBoard::firstSquare(nb));
                bonus += ConnectedPPBonus[6 * std::clamp(y - 1, 0, 5) + std::clamp(y2 - 1, 0, 5)];
            }
        }
    }
    // A candidate has no enemy pawn ahead on its file and no own pawn ahead. On its square and
    // those ahead, one enemy pawn attack must be met by at least one own guard, and a double
    // attack by two.
    const uint64_t bad =
        opp | S::fillBackward(S::backward(own)) | (oppAtk.any & ~ownAtk.any) | (oppAtk.twice & ~ownAtk.twice);
    for (uint64_t m = own & ~passed & ~S::fillBackward(bad); m;)
        bonus += CandidatePassedPawnBonus[S::relativeRank(BitBoard::extractSquare(m))];

    // Stale pawns: neither standing on nor able to walk to a square where they could
    // fight for progress.
    const uint64_t B1 = oppAtk.low ^ oppAtk.high, B2 = oppAtk.twice, B0 = ~oppAtk.any;
    // R collects the squares own pawns can hold: not attacked by enemy pawns, attacked once with a
    // guard, or attacked twice with two guards. Each round advances one step past no enemy pawn,
    // and squares reached earlier can guard the new ones.
    uint64_t R = own & (B0 | (B1 & ownAtk.any) | ownAtk.twice);
    for (int i = 0; i < 4; i++) {
        const PawnAttackSets r = pawnAttackSets<white>(R);
        R |= S::forward(R) & ~opp & (B0 | (B1 & r.any) | r.twice);
    }
    // X holds the squares worth reaching: those one enemy pawn attacks, and doubly attacked ones
    // that a pawn in R could attack as well. The loop walks back through squares free of pawns,
    // and the line after it takes one more step, so a pawn up to four steps away still counts as
    // active.
    uint64_t X = B1 | (B2 & S::pawnAttacks(R));
    for (int i = 0; i < 3; i++)
        X |= S::backward(X & noPawn);
    const uint64_t stale = own & ~(X | S::backward(X & noPawn));
    score -= ActivePawnPenalty * cnt(own & ~passed & ~stale);

    return {score, bonus, passed, stale, ownAtk.any & ~S::fillBackward(oppAtk.any)};
}

}  // namespace

// The scores are White minus Black, while the passed bonuses stay apart because each is blended by
// its own phase factor. used is left to pawnBonus, which manages the bucket.
void Evaluator::computePawnHashData(const Position& pos, PawnHashEntry& ph) {
    const uint64_t wp = pos.pieceBB[Piece::WPAWN], bp = pos.pieceBB[Piece::BPAWN];
    const PawnAttackSets wa = pawnAttackSets<true>(wp), ba = pawnAttackSets<false>(bp);
    const PawnSide w = pawnSide<true>(wp, bp, wa, ba), b = pawnSide<false>(bp, wp, ba, wa);
    const uint64_t passed = w.passed | b.passed;
    ph.key = pos.pawnHashKey;
    ph.score = int16_t(w.score - b.score);
    ph.wPassedBonus = int16_t(w.passedBonus);
    ph.bPassedBonus = int16_t(b.passedBonus);
    ph.passedPawns = passed;
    ph.outPostsW = w.outposts;
    ph.outPostsB = b.outposts;
    ph.stalePawns = (w.stale | b.stale) & ~passed;
}

namespace {

// The blocker bonuses, from offset on, of one colour's pieces on squares.
template <bool white>
int blockerSum(const Position& pos, uint64_t squares, int offset) {
    using S = Side<white>;
    // The order must match PassedPawnBlockerBonus: entries 0 to 4 are for the square right in
    // front, 5 to 9 for squares further ahead.
    const int kinds[5] = {S::KNIGHT, S::BISHOP, S::ROOK, S::QUEEN, S::KING};
    int s = 0;
    for (int k = 0; k < 5; k++)
        s += PassedPawnBlockerBonus[offset + k] * cnt(pos.pieceBB[kinds[k]] & squares);
    return s;
}

// One colour's passed pawns, from its view: the entry's bonus with king support, blockers
// and rooks behind, blended by the phase factor ipf, and against little enemy material the
// race with the enemy king. The fastest unstoppable pawn leaves its moves to promotion in
// minMoves and its promotion square in promSq.
template <bool white>
int passedPawnTerm(const Position& pos, uint64_t passedPawns, int bonus, int ipf, int& minMoves,
                   int& promSq) {
    using S = Side<white>;
    using O = Side<!white>;
    const uint64_t C = passedPawns & pos.pieceBB[S::PAWN];
    const int ownK = S::kingSquare(pos), oppK = O::kingSquare(pos);
    int d = bonus;
    if (C) {
        // j is how many ranks the king stands ahead of the pawn, so kr - j is the pawn's own rank.
        // A king on relative rank 5 straight in front of its pawn reads entry 4.
        auto support = [kr = S::relativeRank(ownK)](int j) {
            return KingPassedPawnSupportP[std::clamp(kr - j, 0, 7)];
        };
        const uint64_t K = bit(ownK);
        const uint64_t front = S::forward(C);
        if (K & front)
            d += KingPassedPawnSupportK[0] * support(1) / 32;
        else if (K & S::forward(front))
            d += KingPassedPawnSupportK[1] * support(2) / 32;
        if (K & (((C & ~FILE_A) >> 1) | ((C & ~FILE_H) << 1)))
            d += KingPassedPawnSupportK[2] * support(0) / 32;
        if (K & S::pawnAttacks(C))
            d += KingPassedPawnSupportK[3] * support(1) / 32;
        if (K & S::pawnAttacks(front))
            d += KingPassedPawnSupportK[4] * support(2) / 32;
        if (front & O::own(pos))
            d -= blockerSum<!white>(pos, front, 0);
        const uint64_t further = S::fillForward(S::forward(front));
        if (further & O::own(pos))
            d -= blockerSum<!white>(pos, further, 5);
        // Rooks count when they stand behind on the file, whatever stands between them and the
        // pawn.
        const uint64_t behind = S::fillBackward(C);
        d += RookBehindPassedPawn1 * cnt(pos.pieceBB[S::ROOK] & behind) -
             RookBehindPassedPawn2 * cnt(pos.pieceBB[O::ROOK] & behind);
    }
    // ipf 1024 keeps d, and 0 gives the endgame value d * PassedPawnEGFactor / 32.
    const int eg = d * PassedPawnEGFactor / 32;
    int t = eg + ipf * (d - eg) / 1024;

    const int oppNonPawn = O::nonPawnMaterial(pos);
    if (C && oppNonPawn <= 2511) {
        for (uint64_t m = C; m;) {
            int sq = BitBoard::extractSquare(m);
            int x = file(sq), y = S::relativeRank(sq);
            // v is the moves to promotion. The cap of 5 accounts for the double step of a pawn on
            // its second rank, which has six squares to go. k is the enemy king's distance to the
            // promotion square, and b rewards the distance and, by its square, the lead: v = 3 and
            // k = 5 give 20 + 4 = 24.
            int v = std::min(7 - y, 5);
            int promo = S::relativeSquare(56 + x);
            int k = BitBoard::getKingDistance(oppK, promo);
            int b = 4 * k + (v < k ? (k - v) * (k - v) : 0);
            t += b - b * ipf / 1024;
            // Against a bare king and pawns the pawn runs through if it needs fewer moves than the
            // king, with one to spare when the enemy is to move: v = 3 and k = 4 succeed just with
            // the move. An own king on the file at or ahead of the pawn costs one move to step
            // aside.
            if (oppNonPawn == 0 && (pos.whiteToMove == white ? v < k : v < k - 1)) {
                int moves = v + ((file(ownK) == x && S::relativeRank(ownK) >= y) ? 1 : 0);
                if (moves < minMoves) {
                    minMoves = moves;
                    promSq = promo;
                }
            }
        }
    }
    return t;
}

}  // namespace

int Evaluator::pawnBonus(const Position& pos) {
    const uint64_t key = pos.pawnHashKey;
    // Two entries share a bucket, and used marks the one touched last. A miss overwrites the
    // other, so the latest structure survives one collision. phd has to be set on all three paths,
    // since later terms read it.
    PawnHashEntry* bucket = &pawnHash[key & (EvalHashTables::PAWN_ENTRIES - 2)];
    PawnHashEntry* e;
    if (bucket[0].key == key) {
        e = &bucket[0];
        bucket[0].used = 1;
        bucket[1].used = 0;
    } else if (bucket[1].key == key) {
        e = &bucket[1];
        bucket[1].used = 1;
        bucket[0].used = 0;
    } else {
        int i = bucket[0].used == 1 ? 1 : 0;
        e = &bucket[i];
        bucket[i].used = 1;
        bucket[1 - i].used = 0;
        computePawnHashData(pos, *e);
    }
    phd = e;
    const MaterialHashEntry& f = *mhd;
    int t = e->score;

    const int wK = pos.whiteKingSquare, bK = pos.blackKingSquare;
    // 100 is above any real move count, so the first unstoppable pawn replaces it; -1 means that
    // there is none.
    int wMinMoves = 100, wPromSq = -1;
    int bMinMoves = 100, bPromSq = -1;
    t += passedPawnTerm<true>(pos, e->passedPawns, e->wPassedBonus, f.wPassedPawnIPF, wMinMoves, wPromSq);
    t -= passedPawnTerm<false>(pos, e->passedPawns, e->bPassedBonus, f.bPassedPawnIPF, bMinMoves, bPromSq);

    // Pawn race between unstoppable pawns.
    if (wPromSq >= 0 && bPromSq < 0) {
        t += PawnRaceBonus;
    } else if (bPromSq >= 0 && wPromSq < 0) {
        t -= PawnRaceBonus;
    } else if (wPromSq >= 0 && bPromSq >= 0) {
        // Moves become plies, with one less for the side to move: both needing three moves with
        // White to move gives 5 against 6, a lead of 1. lead is odd in either case. With a lead of
        // one ply the other side promotes right after, so the bonus then needs a line from the new
        // queen's square to the enemy king.
        int wPlies = pos.whiteToMove ? 2 * wMinMoves - 1 : 2 * wMinMoves;
        int bPlies = pos.whiteToMove ? 2 * bMinMoves : 2 * bMinMoves - 1;
        int lead = bPlies - wPlies;  // positive: White is faster
        if (lead >= 2)
            t += PawnRaceBonus;
        else if (lead == 1 && BitBoard::getDirection(wPromSq, bK) != 0)
            t += PawnRaceBonus;
        else if (lead == -1 && BitBoard::getDirection(bPromSq, wK) != 0)
            t -= PawnRaceBonus;
        else if (lead <= -2)
            t -= PawnRaceBonus;
    }
    return t;
}

// ---------------------------------------------------------------------------------------
// Castling, rooks, bishops, knights, threats, protection

namespace {

// The index into castleFactorTable of one colour: its castle rights in bits 0 and 7 and, in
// bits 1-3 and 5-6, the occupied squares b, c, d, f, g of its home rank.
template <bool white>
int castleIndex(const Position& pos) {
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    // 0x6E keeps b, c, d, f and g and leaves out the king's and rooks' squares. With both rights
    // and just the knights on b and g still at home, the index is 1 + 2 + 64 + 128 = 195.
    int idx = int((white ? occ : occ >> 56) & 0x6E);
    if (pos.castleMask & Side<white>::QUEEN_SIDE_RIGHT)
        idx |= 1;
    if (pos.castleMask & Side<white>::KING_SIDE_RIGHT)
        idx |= 128;
    return idx;
}

}  // namespace

int Evaluator::castleBonus(const Position& pos) const {
    if (pos.castleMask == 0)
        return 0;
    // The plain tables are read as Black's, so 60 to 63 are e8 to h8: k is the gain of the king
    // going from e8 to g8 and the rook from h8 to f8. The same value serves both colours and
    // sides, and the factor table lowers it for pieces in the way.
    const int egGain = KingTableEG[62] - KingTableEG[60];
    const int mgGain = KingTableMG[62] - KingTableMG[60];
    const int k = egGain + (mgGain - egGain) * mhd->castleIPF / 1024 + RookTable[61] - RookTable[63];
    if (k <= 0)
        return 0;
    return k * castleFactorTable[castleIndex<true>(pos)] / 128 -
           k * castleFactorTable[castleIndex<false>(pos)] / 128;
}

namespace {

// Two or more rooks on the seventh rank with the enemy king on the eighth.
template <bool white>
bool rooksOnSeventh(const Position& pos) {
    using S = Side<white>;
    return cnt(pos.pieceBB[S::ROOK] & S::rankMask(6)) >= 2 &&
           (bit(Side<!white>::kingSquare(pos)) & S::rankMask(7));
}

template <bool white>
int bishopPair(const Position& pos) {
    using O = Side<!white>;
    const uint64_t bishops = pos.pieceBB[Side<white>::BISHOP];
    if (!(bishops & DARK_SQUARES) || !(bishops & LIGHT_SQUARES))
        return 0;
    // The pair is worth a value chosen by the enemy's minor pieces, up to 3, less a penalty for
    // each own pawn.
    return BishopPairValue[std::min(cnt(pos.pieceBB[O::KNIGHT] | pos.pieceBB[O::BISHOP]), 3)] -
           BishopPairPawnPenalty * cnt(pos.pieceBB[Side<white>::PAWN]);
}

// Bishops, all of them on squares of one colour.
template <bool white>
bool oneColourBishops(const Position& pos) {
    const uint64_t bishops = pos.pieceBB[Side<white>::BISHOP];
    return bishops && !((bishops & DARK_SQUARES) && (bishops & LIGHT_SQUARES));
}

// For bishops of one colour: twice the own pawns on that colour and the enemy pawns
// fixed in front of them.
template <bool white>
int badBishopPawns(const Position& pos) {
    using S = Side<white>;
    if (!oneColourBishops<white>(pos))
        return 0;
    // With a dark-squared bishop, own pawns on d4 and f4 and an enemy pawn on d5 give 2 * (2 + 1)
    // = 6.
    const uint64_t colour = (pos.pieceBB[S::BISHOP] & DARK_SQUARES) ? DARK_SQUARES : LIGHT_SQUARES;
    const uint64_t own = pos.pieceBB[S::PAWN] & colour;
    return 2 * (cnt(own) + cnt(pos.pieceBB[Side<!white>::PAWN] & S::forward(own)));
}

// Bishops on a7 with enemy pawns on b6 and c7, or on h7 with pawns on g6 and f7 (as the
// bishop's side sees the board).
template <bool white>
int trappedBishops(const Position& pos) {
    constexpr int a7 = 48, b6 = 41, c7 = 50, h7 = 55, g6 = 46, f7 = 53;
    const uint64_t bishops = pos.pieceBB[Side<white>::BISHOP], pawns = pos.pieceBB[Side<!white>::PAWN];
    auto on = [](uint64_t set, int sq) { return (set & bit(Side<white>::relativeSquare(sq))) != 0; };
    return (on(bishops, a7) && on(pawns, b6) && on(pawns, c7)) +
           (on(bishops, h7) && on(pawns, g6) && on(pawns, f7));
}

template <bool white>
int knightOutposts(uint64_t knights, int ipf) {
    int o = 0;
    for (uint64_t m = knights; m;)
        o += KnightOutpostBonus[halfTurnIndex<white>(BitBoard::extractSquare(m))];
    return o * ipf / 1024;
}

}  // namespace

int Evaluator::rookBonus(const Position& pos) {
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    int t = mobility<true, Piece::WROOK>(pos, occ) - mobility<false, Piece::WROOK>(pos, occ);
    if (rooksOnSeventh<true>(pos))
        t += RookDouble7thRowBonus;
    if (rooksOnSeventh<false>(pos))
        t -= RookDouble7thRowBonus;
    return t;
}

int Evaluator::bishopEval(const Position& pos, int oldScore) {
    const uint64_t wBishops = pos.pieceBB[Piece::WBISHOP], bBishops = pos.pieceBB[Piece::BBISHOP];
    if ((wBishops | bBishops) == 0)
        return 0;
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    int t = mobility<true, Piece::WBISHOP>(pos, occ) - mobility<false, Piece::WBISHOP>(pos, occ);
    t += bishopPair<true>(pos) - bishopPair<false>(pos);

    const bool wDark = wBishops & DARK_SQUARES, bDark = bBishops & DARK_SQUARES;
    const bool opposite = oneColourBishops<true>(pos) && oneColourBishops<false>(pos) && (wDark != bDark);
    if (opposite && Side<true>::nonPawnMaterial(pos) == Side<false>::nonPawnMaterial(pos)) {
        // Opposite bishops with equal piece material pull the whole score so far toward zero, by r
        // in the endgame and by half of r at a factor of 512. Otherwise the bad-bishop count
        // applies instead.
        const int r = (oldScore + t) * OppositeBishopPenalty / 128;
        t -= r - r * mhd->oppositeBishopIPF / 1024;
    } else {
        t -= badBishopPawns<true>(pos) - badBishopPawns<false>(pos);
    }

    constexpr uint64_t trapSquares = bit(8) | bit(15) | bit(48) | bit(55);  // a2, h2, a7, h7
    if ((wBishops | bBishops) & trapSquares)
        t -= TrappedBishopPenalty * (trappedBishops<true>(pos) - trappedBishops<false>(pos));
    return t;
}

int Evaluator::knightEval(const Position& pos) {
    const uint64_t wKnights = pos.pieceBB[Piece::WKNIGHT], bKnights = pos.pieceBB[Piece::BKNIGHT];
    if ((wKnights | bKnights) == 0)
        return 0;
    // Knight attacks do not depend on occupied squares, so 0 is passed for them.
    const int t = mobility<true, Piece::WKNIGHT>(pos, 0) - mobility<false, Piece::WKNIGHT>(pos, 0);
    const int ipf = mhd->knightOutpostIPF;
    return t + knightOutposts<true>(wKnights & phd->outPostsW, ipf) -
           knightOutposts<false>(bKnights & phd->outPostsB, ipf);
}

namespace {

// The queens, rooks, bishops and knights of one colour.
template <bool white>
uint64_t pieces(const Position& pos) {
    using S = Side<white>;
    return pos.pieceBB[S::QUEEN] | pos.pieceBB[S::ROOK] | pos.pieceBB[S::BISHOP] | pos.pieceBB[S::KNIGHT];
}

// One colour's pawns and pieces that enemy pawns attack, and its pieces that enemy pieces attack.
template <bool white>
uint64_t threatened(const Position& pos, uint64_t enemyPawnAttacks, uint64_t enemyAttacks) {
    const uint64_t p = pieces<white>(pos);
    // Pawns count just when a pawn attacks them, pieces under either kind of attack. The result is
    // a set of squares, so a piece attacked twice counts once.
    return ((p | pos.pieceBB[Side<white>::PAWN]) & enemyPawnAttacks) | (p & enemyAttacks);
}

// The enemy pieces a pawn would attack after a push, one or two steps, to a square its own
// pawns guard.
template <bool white>
int pushThreats(const Position& pos, uint64_t ownPawnAttacks) {
    using S = Side<white>;
    const uint64_t empty = ~(pos.whiteBB | pos.blackBB);
    uint64_t push = S::forward(pos.pieceBB[S::PAWN]) & empty;
    // A pawn that reached the third rank by the first step may take the second; the guard test
    // comes after both.
    push |= S::forward(push & S::rankMask(2)) & empty;
    push &= ownPawnAttacks;
    return cnt(S::pawnAttacks(push) & pieces<!white>(pos));
}

}  // namespace

int Evaluator::threatBonus(const Position& pos) const {
    auto sumValues = [&pos](uint64_t squares) {
        int s = 0;
        while (squares)
            s += pieceValue[pos.squares[BitBoard::extractSquare(squares)]];
        return s;
    };
    // e is what White threatens and m what Black threatens. The attack sets hold no pawn or king
    // attacks at this point, so pawn attacks are passed separately.
    const int e = sumValues(threatened<false>(pos, wPawnAttacks, wAttacked));
    const int m = sumValues(threatened<true>(pos, bPawnAttacks, bAttacked));
    const int h = pushThreats<true>(pos, wPawnAttacks), h2 = pushThreats<false>(pos, bPawnAttacks);

    // 64-bit squares: invented material could overflow an int.
    auto weigh = [](int64_t x) { return x + x * x / ThreatBonus2; };
    // The square term makes several threats worth more than their sum: a total equal to
    // ThreatBonus2 weighs twice its value, and twice that total weighs three times.
    return LatentAttackBonus * (h - h2) + int((weigh(e) - weigh(m)) / ThreatBonus1);
}

int Evaluator::protectBonus(const Position& pos) const {
    const int wKinds[4] = {Piece::WKNIGHT, Piece::WBISHOP, Piece::WROOK, Piece::WQUEEN};
    int t = 0;
    // Adding 6 to a White piece code gives the Black one. The kinds must stay in the order of
    // ProtectBonus.
    for (int k = 0; k < 4; k++)
        t += ProtectBonus[k] *
             (cnt(pos.pieceBB[wKinds[k]] & wPawnAttacks) - cnt(pos.pieceBB[wKinds[k] + 6] & bPawnAttacks));
    return t;
}

// ---------------------------------------------------------------------------------------
// King safety

namespace {

// The file of king square k and its neighbours, as 8 bits.
int kingFiles(int k) {
    int x = file(k);
    int f = 1 << x;
    if (x > 0)
        f |= 1 << (x - 1);
    if (x < 7)
        f |= 1 << (x + 1);
    return f;
}

uint64_t filesToBB(int files) {
    uint64_t b = 0;
    for (int x = 0; x < 8; x++)
        if (files & (1 << x))
            b |= fileMask(x);
    return b;
}

// Open files, pawn cover and the shelter or storm squares in front of a king on its own
// first or second rank, from its side's view.
template <bool white>
int kingShelter(const Position& pos) {
    using S = Side<white>;
    const int k = S::kingSquare(pos);
    // A king past its second rank gets no shelter score, good or bad.
    if (S::relativeRank(k) > 1)
        return 0;
    const uint64_t own = pos.pieceBB[S::PAWN], opp = pos.pieceBB[Side<!white>::PAWN];
    constexpr int centreFiles = 0x18;  // d and e
    // j = 0..8 in the order of the shelter and storm tables, as White sees the board.
    static constexpr int kSideShelter[9] = {13, 14, 15, 21, 22,
                                            23, 29, 30, 31};                    // f2 g2 h2 f3 g3 h3 f4 g4 h4
    static constexpr int qSideShelter[9] = {10, 9, 8, 18, 17, 16, 26, 25, 24};  // c2 b2 a2 c3 b3 a3 c4 b4 a4
    const int F = kingFiles(k);
    const uint64_t FB = filesToBB(F);
    // o holds the king's files without an own pawn and p those without an enemy pawn. Both cost
    // points, with one weight for the d and e files and another for the rest.
    const int o = F & ~fileBits(own);
    const int M = KingSafetyHalfOpenBCDEFG1 * cnt(uint64_t(o & centreFiles)) +
                  KingSafetyHalfOpenAH1 * cnt(uint64_t(o & ~centreFiles));
    const int p = F & ~fileBits(opp);
    const int A = M + KingSafetyHalfOpenAH2 * cnt(uint64_t(p & ~centreFiles)) +
                  KingSafetyHalfOpenBCDEFG2 * cnt(uint64_t(p & centreFiles));
    const uint64_t second = S::rankMask(1), third = S::rankMask(2);
    // Counts pawns of both sides near the king; the sum is capped by KingSafetyWeight4 when it is
    // returned.
    int N = KingSafetyWeight1 * cnt(own & second & FB) +
            KingSafetyWeight2 * cnt(opp & (second | third) & FB) + KingSafetyWeight3 * cnt(own & third & FB);
    const int x = file(k);
    // The square tables apply to kings on files a to c or f to h; on d or e, sq is null and H
    // stays 0.
    const int* sq = x >= 5 ? kSideShelter : x <= 2 ? qSideShelter : nullptr;
    int H = 0;
    if (sq)
        for (int j = 0; j < 9; j++) {
            const uint64_t b = bit(S::relativeSquare(sq[j]));
            if (own & b)
                H += PawnShelterTable[j];
            else if (opp & b)
                H -= PawnStormTable[j];
        }
    return H + std::min(N, int(KingSafetyWeight4)) - A;
}

// Own pawns on the three files of the enemy king's wing, by how far they have come.
template <bool white>
int wingStorm(const Position& pos) {
    // Called when the kings stand on opposite wings, so a king not on files a to c is on f to h. A
    // pawn on the sixth rank counts 0, one on its second rank -4 times PawnStormBonus, and one on
    // the seventh +1.
    const uint64_t wing =
        file(Side<!white>::kingSquare(pos)) <= 2 ? 0x0707070707070707ULL : 0xE0E0E0E0E0E0E0E0ULL;
    int s = 0;
    for (uint64_t m = pos.pieceBB[Side<white>::PAWN] & wing; m;)
        s += PawnStormBonus * (Side<white>::relativeRank(BitBoard::extractSquare(m)) - 5);
    return s;
}

// A rook shut in by its own uncastled king on the back rank.
template <bool white>
int trappedRook(const Position& pos) {
    using S = Side<white>;
    const int k = S::relativeSquare(S::kingSquare(pos));  // as White sees the board
    const uint64_t rooks = pos.pieceBB[S::ROOK], pawns = pos.pieceBB[S::PAWN];
    auto on = [rooks](int a, int b) {
        return (rooks & (bit(S::relativeSquare(a)) | bit(S::relativeSquare(b)))) != 0;
    };
    const int trapped = TrappedRookPenalty1, trappedHalf = TrappedRookPenalty1 - TrappedRookPenalty2;
    if (k == F1 || k == G1) {
        // The rook counts as shut in just while an own pawn remains on the g file, or b on the
        // queen side; an edge pawn as well makes it the full penalty.
        if (on(G1, H1) && (pawns & fileMask(6)))
            return (pawns & fileMask(7)) ? trapped : trappedHalf;
    } else if (k == B1 || k == C1) {
        if (on(A1, B1) && (pawns & fileMask(1)))
            return (pawns & fileMask(0)) ? trapped : trappedHalf;
    }
    return 0;
}

}  // namespace

// The cached value may depend on nothing but the pawns and the two kings, the contents of its key.
// Terms that need other pieces belong in kingSafety, or a hit would return a score from a
// different position. The bucket works like the one in pawnBonus.
int Evaluator::kingSafetyKPPart(const Position& pos) {
    const uint64_t key = kingSafetyKey(pos);
    KingSafetyHashEntry* bucket = &kingSafetyHash[key & (EvalHashTables::KING_SAFETY_ENTRIES - 2)];
    if (bucket[0].key == key) {
        bucket[0].used = 1;
        bucket[1].used = 0;
        return bucket[0].score;
    }
    if (bucket[1].key == key) {
        bucket[1].used = 1;
        bucket[0].used = 0;
        return bucket[1].score;
    }
    const int victim = bucket[0].used == 1 ? 1 : 0;
    KingSafetyHashEntry& e = bucket[victim];
    bucket[victim].used = 1;
    bucket[1 - victim].used = 0;

    int H = kingShelter<true>(pos) - kingShelter<false>(pos);
    // Files a to c, d to e and f to h are classes 0, 1 and 2, so a difference of 2 means opposite
    // wings.
    auto fileClass = [](int k) { return file(k) <= 2 ? 0 : file(k) <= 4 ? 1 : 2; };
    if (std::abs(fileClass(pos.whiteKingSquare) - fileClass(pos.blackKingSquare)) == 2)
        H += wingStorm<true>(pos) - wingStorm<false>(pos);
    e.key = key;
    e.score = H;
    return H;
}

int Evaluator::kingSafety(const Position& pos) {
    int c = kingSafetyKPPart(pos);
    const int wK = pos.whiteKingSquare, bK = pos.blackKingSquare;
    c -= trappedRook<true>(pos) - trappedRook<false>(pos);

    c += KnightKingProtectBonus * cnt(pos.pieceBB[Piece::WKNIGHT] & knightGuardMask[wK]) +
         BishopKingProtectBonus * cnt(pos.pieceBB[Piece::WBISHOP] & bishopGuardMask[wK]) -
         KnightKingProtectBonus * cnt(pos.pieceBB[Piece::BKNIGHT] & knightGuardMask[bK]) -
         BishopKingProtectBonus * cnt(pos.pieceBB[Piece::BBISHOP] & bishopGuardMask[bK]);

    // Hits on Black's zone count for White; 13 is the last table index used, and more hits add
    // nothing.
    int w = c + KingAttackWeight[std::min(bKingZoneAttacks, 13)] -
            KingAttackWeight[std::min(wKingZoneAttacks, 13)];

    // Pawn and king attacks join the sets only now, after threatBonus has read them. The kings go
    // into the supporting sets but not into wAttacked and bAttacked.
    wAttacked |= wPawnAttacks;
    bAttacked |= bPawnAttacks;
    wPieceAttacks |= wPawnAttacks | BitBoard::kingAttacks[wK];
    bPieceAttacks |= bPawnAttacks | BitBoard::kingAttacks[bK];
    // A contact square lies next to the enemy king, is attacked by the queen, has a second
    // supporter and holds no own man. The defender must have no pawn or piece on it, his king not
    // counted. The difference of the two counts is cut to -2 to 2, so one more for White reads
    // entry 3.
    const int wContacts = cnt(wQueenContact & wPieceAttacks & ~bAttacked & ~pos.whiteBB);
    const int bContacts = cnt(bQueenContact & bPieceAttacks & ~wAttacked & ~pos.blackBB);
    w += QueenContactCheckBonus[std::clamp(wContacts - bContacts + 2, 0, 4)];

    auto heavy = [&pos](bool white, uint64_t files) {
        int base = white ? 0 : 6;
        return cnt((pos.pieceBB[Piece::WKNIGHT + base] | pos.pieceBB[Piece::WQUEEN + base] |
                    pos.pieceBB[Piece::WROOK + base]) &
                   files);
    };
    constexpr uint64_t filesAD = 0x0F0F0F0F0F0F0F0FULL, filesEH = 0xF0F0F0F0F0F0F0F0ULL;
    // When both kings stand on the same wing, the side with more knights, rooks and queens on that
    // half gains. Bishops are not counted.
    if (file(wK) <= 2 && file(bK) <= 2) {
        int n = heavy(true, filesAD) - heavy(false, filesAD);
        w += PieceKingAttackBonus[std::clamp(n + 3, 0, 6)];
    } else if (file(wK) >= 5 && file(bK) >= 5) {
        int n = heavy(true, filesEH) - heavy(false, filesEH);
        w += PieceKingAttackBonus[std::clamp(n + 3, 0, 6)];
    }
    return w * mhd->kingSafetyIPF / 1024;
}

// ---------------------------------------------------------------------------------------

int Evaluator::drawBandScore(int evalScore, int distToWin) {
    // Scores with a known distance keep to 35 to 70 in size, nearer wins higher: 3 gives 68, -3
    // gives -68, and 50 is raised to 35.
    if (distToWin != 0) {
        int v = 71 - std::abs(distToWin);
        v = std::max(v, 35);
        return distToWin > 0 ? v : -v;
    }
    // Without a distance, the evaluation is squeezed roughly by its logarithm: 0 gives 0, 100
    // gives (104 >> 4) + 24 - 12 = 18, and 2000 would give 35 and is cut to 34, just below the
    // band above. Adding 4 keeps L at 2 or more, so the shift is not negative; the 64-bit negation
    // also copes with the smallest int.
    uint32_t c = uint32_t(evalScore < 0 ? -int64_t(evalScore) : int64_t(evalScore)) + 4;
    int L = integerLog2(c);
    int v = int(c >> (L - 2)) + 4 * L - 12;
    v = std::min(v, 34);
    return evalScore < 0 ? -v : v;
}
