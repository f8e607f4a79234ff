#include "evaluate.hpp"

#include "bitBoard.hpp"
#include "endGame.hpp"
#include "parameters.hpp"
#include "util/util.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iostream>

namespace {

constexpr int zeroTable[64] = {};

using namespace BB;

constexpr uint64_t fileMask(int f) { return FILE_A << f; }
constexpr int file(int sq) { return sq & 7; }
constexpr int rank(int sq) { return sq >> 3; }
constexpr uint64_t bit(int sq) { return 1ULL << sq; }

int cnt(uint64_t b) { return BitBoard::bitCount(b); }

uint64_t fillUp(uint64_t b) {
    b |= b << 8;
    b |= b << 16;
    b |= b << 32;
    return b;
}
uint64_t fillDown(uint64_t b) {
    b |= b >> 8;
    b |= b >> 16;
    b |= b >> 32;
    return b;
}
// Every file that holds a member, as whole files.
uint64_t fileFill(uint64_t b) { return fillUp(fillDown(b)); }
// The files holding a member, as 8 bits, file a lowest.
int fileBits(uint64_t b) { return int(fillDown(b) & RANK_1); }
// Maximal groups of adjacent files.
int islands(int files) { return BitBoard::bitCount(uint64_t(files & ~(files << 1))); }

} // namespace

int pieceValue[Piece::nPieceTypes] = {};

// Constant-initialised, so that a position set up at any time reads valid tables; the
// values behind them are the parameter tables and their mirrors.
constinit const int* psqTableMG[Piece::nPieceTypes] = {
    zeroTable,
    KingTableMGMirrored.table, QueenTableMGMirrored.table, RookTableMirrored.table,
    BishopTableMGMirrored.table, KnightTableMGMirrored.table, PawnTableMGMirrored.table,
    KingTableMG.table, QueenTableMG.table, RookTable.table,
    BishopTableMG.table, KnightTableMG.table, PawnTableMG.table};
constinit const int* psqTableEG[Piece::nPieceTypes] = {
    zeroTable,
    KingTableEGMirrored.table, QueenTableEGMirrored.table, RookTableMirrored.table,
    BishopTableEGMirrored.table, KnightTableEGMirrored.table, PawnTableEGMirrored.table,
    KingTableEG.table, QueenTableEG.table, RookTable.table,
    BishopTableEG.table, KnightTableEG.table, PawnTableEG.table};

uint64_t Evaluator::knightGuardMask[64];
uint64_t Evaluator::bishopGuardMask[64];
int Evaluator::castleFactorTable[256];
int Evaluator::knightMobilityTable[64][9];

namespace {
const bool staticInitDone = (Evaluator::staticInitialize(), true);
}

void Evaluator::staticInitialize() {
    psqTableMG[Piece::EMPTY] = psqTableEG[Piece::EMPTY] = zeroTable;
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
        uint64_t b = sq(x + in, y) | sq(x, y + fw) | sq(x - in, y + 2 * fw);
        bishopGuardMask[k] = b;
        knightGuardMask[k] = b | sq(x - in, y) | sq(x, y + 2 * fw);
    }
}

void Evaluator::refreshDerivedTables() {
    for (int i = 0; i < 256; i++) {
        bool qRight = i & 1, kRight = i & 128;
        int m = 4;
        if (qRight)
            m = std::min(m, BitBoard::bitCount(uint64_t(i & 0x0E)));
        if (kRight)
            m = std::min(m, BitBoard::bitCount(uint64_t(i & 0x60)));
        castleFactorTable[i] = m <= 3 ? CastleFactor[m] : 0;
    }
    for (int sq = 0; sq < 64; sq++) {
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
            assert(false);
            d = 8, b = 19;
        }
        for (int m = 0; m < 9; m++)
            knightMobilityTable[sq][m] = KnightMobility[b + std::min(m, d)];
    }
}

// ---------------------------------------------------------------------------------------

EvalHashTables::EvalHashTables()
    : pawnHash(PAWN_ENTRIES), materialHash(MATERIAL_ENTRIES), kingSafetyHash(KING_SAFETY_ENTRIES),
      evalHash(EVAL_ENTRIES, 0xFFFFFFFFFFFF0000ULL) {
    for (PawnHashEntry& e : pawnHash) {
        e = PawnHashEntry{};
        e.key = ~0ULL;
    }
    for (MaterialHashEntry& e : materialHash) {
        e = MaterialHashEntry{};
        e.id = -1;
    }
    for (KingSafetyHashEntry& e : kingSafetyHash) {
        e = KingSafetyHashEntry{};
        e.key = ~0ULL;
    }
}

size_t EvalHashTables::memoryUsage() const {
    return pawnHash.size() * sizeof(PawnHashEntry) + materialHash.size() * sizeof(MaterialHashEntry) +
           kingSafetyHash.size() * sizeof(KingSafetyHashEntry) + evalHash.size() * sizeof(uint64_t);
}

std::unique_ptr<EvalHashTables> Evaluator::createHashTables() { return std::make_unique<EvalHashTables>(); }

Evaluator::Evaluator(EvalHashTables& et)
    : pawnHash(et.pawnHash), materialHash(et.materialHash), kingSafetyHash(et.kingSafetyHash),
      evalHash(et.evalHash.data()) {}

int Evaluator::evaluate(const Position& pos) { return evalPos<false>(pos); }

int Evaluator::evaluateVerbose(const Position& pos) { return evalPos<true>(pos); }

int Evaluator::evaluateVerbose(const Position& pos, const TraceWriter& out) {
    traceOut = &out;
    const int score = evalPos<true>(pos);
    traceOut = nullptr;
    return score;
}

template <bool print>
void Evaluator::trace(const char* label, int value) const {
    if constexpr (print) {
        if (traceOut)
            (*traceOut)(label + std::to_string(value));
        else
            std::cout << label << value << std::endl;
    }
}

template <bool print>
int Evaluator::evalPos(const Position& pos) {
    const uint64_t key = pos.hashKeyWithClock();
    uint64_t& cacheWord = evalHash[key & 0xFFFF];
    if constexpr (!print) {
        if ((cacheWord ^ key) < 65536)
            return int(cacheWord & 0xFFFF) - 32768;
    }

    // Unsigned: the same low bits as the signed formula, without overflow.
    const uint32_t id = pos.materialId;
    MaterialHashEntry& mhe = materialHash[(id + (id >> 16) * 40507u) & (EvalHashTables::MATERIAL_ENTRIES - 1)];
    if (print || mhe.id != int32_t(id))
        computeMaterialScore<print>(pos, mhe);
    mhd = &mhe;
    int score = mhe.score;

    const uint64_t wp = pos.pieceBB[Piece::WPAWN], bp = pos.pieceBB[Piece::BPAWN];
    const uint64_t wk = BitBoard::kingAttacks[pos.whiteKingSquare];
    const uint64_t bk = BitBoard::kingAttacks[pos.blackKingSquare];
    wKingZone = wk | (wk << 8);
    bKingZone = bk | (bk >> 8);
    wKingZoneAttacks = bKingZoneAttacks = 0;
    wAttacked = bAttacked = 0;
    wQueenContact = bQueenContact = 0;
    wPieceAttacks = bPieceAttacks = 0;
    wPawnAttacks = ((wp & ~FILE_H) << 9) | ((wp & ~FILE_A) << 7);
    bPawnAttacks = ((bp & ~FILE_A) >> 9) | ((bp & ~FILE_H) >> 7);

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
        int hmc = std::clamp(pos.halfMoveClock / 10, 0, 9);
        score = score * HalfMoveFactor[hmc] / 128;
    }
    trace<print>("eval halfmove:", score);
    if (score > 0) {
        int files = cnt(uint64_t(fileBits(wp & phd->stalePawns)));
        score = score * StalePawnFactor[files] / 128;
    } else if (score < 0) {
        int files = cnt(uint64_t(fileBits(bp & phd->stalePawns)));
        score = score * StalePawnFactor[files] / 128;
    }
    trace<print>("eval staleP :", score);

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

    s += MajorPieceRedundancy[4 * std::min(nWQ + nWR, 3) + std::min(nBQ + nBR, 3)];
    trace<print>("eval majred :", s);

    {
        const int dQ = nWQ - nBQ, dR = nWR - nBR, dM = (nWB + nWN) - (nBB + nBN);
        const int dB = nWB - nBB, dP = nWP - nBP;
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
    int pawnIPF = interpolate(N, PawnLoMtrl, PawnHiMtrl);
    if (Q > 200)
        pawnIPF = pawnIPF * 200 / Q;
    mhe.pawnIPF = int16_t(pawnIPF);
    mhe.minorIPF = int16_t(interpolate(T, MinorLoMtrl, MinorHiMtrl));
    mhe.castleIPF = int16_t(interpolate(N, CastleLoMtrl, CastleHiMtrl));
    mhe.queenIPF = int16_t(interpolate(N, QueenLoMtrl, QueenHiMtrl));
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
    uint64_t queens = pos.pieceBB[Piece::WQUEEN];
    while (queens) {
        int sq = BitBoard::extractSquare(queens);
        uint64_t atk = BitBoard::rookAttacks(sq, occ) | BitBoard::bishopAttacks(sq, occ);
        wAttacked |= atk;
        t += QueenMobility[cnt(atk & ~pos.whiteBB & ~bPawnAttacks)];
        bKingZoneAttacks += 2 * cnt(atk & bKingZone);
        wQueenContact = atk & BitBoard::kingAttacks[bK];
    }
    queens = pos.pieceBB[Piece::BQUEEN];
    while (queens) {
        int sq = BitBoard::extractSquare(queens);
        uint64_t atk = BitBoard::rookAttacks(sq, occ) | BitBoard::bishopAttacks(sq, occ);
        bAttacked |= atk;
        t -= QueenMobility[cnt(atk & ~pos.blackBB & ~wPawnAttacks)];
        wKingZoneAttacks += 2 * cnt(atk & wKingZone);
        bQueenContact = atk & BitBoard::kingAttacks[wK];
    }

    // One rook table for both phases, worth more the more enemy pawns are left.
    t += MG(Piece::WROOK) * std::min(cnt(pos.pieceBB[Piece::BPAWN]), 6) / 6;
    t -= MG(Piece::BROOK) * std::min(cnt(pos.pieceBB[Piece::WPAWN]), 6) / 6;
    return t;
}

// ---------------------------------------------------------------------------------------
// Pawns

void Evaluator::computePawnHashData(const Position& pos, PawnHashEntry& ph) {
    const uint64_t wp = pos.pieceBB[Piece::WPAWN], bp = pos.pieceBB[Piece::BPAWN];
    const uint64_t wAtkL = (wp & ~FILE_A) << 7, wAtkR = (wp & ~FILE_H) << 9;
    const uint64_t bAtkL = (bp & ~FILE_A) >> 9, bAtkR = (bp & ~FILE_H) >> 7;
    const uint64_t WA = wAtkL | wAtkR, BA = bAtkL | bAtkR;
    const uint64_t WA2 = wAtkL & wAtkR, BA2 = bAtkL & bAtkR;
    // The structure depends on pawns alone, so "empty" means without a pawn.
    const uint64_t noPawn = ~(wp | bp);

    int score = -PawnIslandPenalty * (islands(fileBits(wp)) - islands(fileBits(bp)));

    for (uint64_t m = wp & fillUp(wp << 8); m;)
        score -= PawnDoubledPenalty[file(BitBoard::extractSquare(m))];
    for (uint64_t m = bp & fillDown(bp >> 8); m;)
        score += PawnDoubledPenalty[file(BitBoard::extractSquare(m))];

    auto neighbourFiles = [](uint64_t pawns) {
        uint64_t f = fileFill(pawns);
        return ((f & ~FILE_H) << 1) | ((f & ~FILE_A) >> 1);
    };
    for (uint64_t m = wp & ~neighbourFiles(wp); m;)
        score -= PawnIsolatedPenalty[file(BitBoard::extractSquare(m))];
    for (uint64_t m = bp & ~neighbourFiles(bp); m;)
        score += PawnIsolatedPenalty[file(BitBoard::extractSquare(m))];

    const uint64_t wSemi = wp & ((noPawn & BA) >> 8);
    const uint64_t bSemi = bp & ((noPawn & WA) << 8);
    score -= PawnSemiBackwardPenalty1 * cnt(wSemi & RANK_2) + PawnSemiBackwardPenalty2 * cnt(wSemi & RANK_3);
    score += PawnSemiBackwardPenalty1 * cnt(bSemi & RANK_7) + PawnSemiBackwardPenalty2 * cnt(bSemi & RANK_6);

    {
        const uint64_t wDiag = ((wp & ~FILE_A) >> 9) | ((wp & ~FILE_H) >> 7);
        const uint64_t bDiag = ((bp & ~FILE_H) << 9) | ((bp & ~FILE_A) << 7);
        uint64_t wBack = wSemi & (RANK_2 | RANK_3) & wDiag & ~fillUp(WA) & ~fileFill(bp);
        uint64_t bBack = bSemi & (RANK_7 | RANK_6) & bDiag & ~fillDown(BA) & ~fileFill(wp);
        score -= PawnBackwardPenalty * (cnt(wBack) - cnt(bBack));
    }

    for (uint64_t m = wp & WA; m;)
        score += ProtectedPawnBonus[63 - BitBoard::extractSquare(m)];
    for (uint64_t m = bp & BA; m;)
        score -= ProtectedPawnBonus[BitBoard::extractSquare(m)];
    for (uint64_t m = bp & WA; m;)
        score += AttackedPawnBonus[63 - BitBoard::extractSquare(m)];
    for (uint64_t m = wp & BA; m;)
        score -= AttackedPawnBonus[BitBoard::extractSquare(m)];

    // Passed pawns; ranks clamped so that pawns a position text put on an edge rank
    // cannot index outside the tables.
    const uint64_t wPassed = wp & ~fillDown(bp | BA | (wp >> 8));
    const uint64_t bPassed = bp & ~fillUp(wp | WA | (bp << 8));
    int wBonus = 0, bBonus = 0;
    for (uint64_t m = wPassed; m;) {
        int sq = BitBoard::extractSquare(m);
        int x = file(sq), y = rank(sq);
        wBonus += PassedPawnBonusX[x] + PassedPawnBonusY[y];
        if (x < 7) {
            uint64_t nb = wPassed & fileMask(x + 1);
            if (nb) {
                int y2 = rank(BitBoard::firstSquare(nb));
                wBonus += ConnectedPPBonus[6 * std::clamp(y - 1, 0, 5) + std::clamp(y2 - 1, 0, 5)];
            }
        }
    }
    for (uint64_t m = bPassed; m;) {
        int sq = BitBoard::extractSquare(m);
        int x = file(sq), y = rank(sq);
        bBonus += PassedPawnBonusX[x] + PassedPawnBonusY[7 - y];
        if (x < 7) {
            uint64_t nb = bPassed & fileMask(x + 1);
            if (nb) {
                int y2 = rank(BitBoard::firstSquare(nb));
                bBonus += ConnectedPPBonus[6 * std::clamp(6 - y, 0, 5) + std::clamp(6 - y2, 0, 5)];
            }
        }
    }

    {
        const uint64_t wBad = bp | fillDown(wp >> 8) | (BA & ~WA) | (BA2 & ~WA2);
        const uint64_t bBad = wp | fillUp(bp << 8) | (WA & ~BA) | (WA2 & ~BA2);
        for (uint64_t m = wp & ~wPassed & ~fillDown(wBad); m;)
            wBonus += CandidatePassedPawnBonus[rank(BitBoard::extractSquare(m))];
        for (uint64_t m = bp & ~bPassed & ~fillUp(bBad); m;)
            bBonus += CandidatePassedPawnBonus[7 - rank(BitBoard::extractSquare(m))];
    }

    // Stale pawns: neither standing on nor able to walk to a square where they could
    // fight for progress.
    uint64_t wStale, bStale;
    {
        const uint64_t B1 = bAtkL ^ bAtkR, B2 = bAtkL & bAtkR, B0 = ~(bAtkL | bAtkR);
        uint64_t R = wp & (B0 | (B1 & WA) | WA2);
        for (int i = 0; i < 4; i++) {
            uint64_t A = (R << 8) & ~bp;
            uint64_t S1 = (R & ~FILE_H) << 9, S2 = (R & ~FILE_A) << 7;
            R |= A & (B0 | (B1 & (S1 | S2)) | (S1 & S2));
        }
        uint64_t S1 = (R & ~FILE_H) << 9, S2 = (R & ~FILE_A) << 7;
        uint64_t X = B1 | (B2 & (S1 | S2));
        for (int i = 0; i < 3; i++)
            X |= (X & noPawn) >> 8;
        wStale = wp & ~(X | ((X & noPawn) >> 8));
    }
    {
        const uint64_t W1 = wAtkL ^ wAtkR, W2 = wAtkL & wAtkR, W0 = ~(wAtkL | wAtkR);
        uint64_t R = bp & (W0 | (W1 & BA) | BA2);
        for (int i = 0; i < 4; i++) {
            uint64_t A = (R >> 8) & ~wp;
            uint64_t S1 = (R & ~FILE_A) >> 9, S2 = (R & ~FILE_H) >> 7;
            R |= A & (W0 | (W1 & (S1 | S2)) | (S1 & S2));
        }
        uint64_t S1 = (R & ~FILE_A) >> 9, S2 = (R & ~FILE_H) >> 7;
        uint64_t X = W1 | (W2 & (S1 | S2));
        for (int i = 0; i < 3; i++)
            X |= (X & noPawn) << 8;
        bStale = bp & ~(X | ((X & noPawn) << 8));
    }
    const uint64_t passed = wPassed | bPassed;
    score += ActivePawnPenalty * cnt(bp & ~passed & ~bStale);
    score -= ActivePawnPenalty * cnt(wp & ~passed & ~wStale);

    ph.key = pos.pawnHashKey;
    ph.score = int16_t(score);
    ph.wPassedBonus = int16_t(wBonus);
    ph.bPassedBonus = int16_t(bBonus);
    ph.passedPawns = passed;
    ph.outPostsW = WA & ~fillDown(BA);
    ph.outPostsB = BA & ~fillUp(WA);
    ph.stalePawns = (wStale | bStale) & ~passed;
}

int Evaluator::pawnBonus(const Position& pos) {
    const uint64_t key = pos.pawnHashKey;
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

    const uint64_t wp = pos.pieceBB[Piece::WPAWN], bp = pos.pieceBB[Piece::BPAWN];
    const int wK = pos.whiteKingSquare, bK = pos.blackKingSquare;
    const int nonPawnW = pos.whiteMaterial - pos.whitePawnMaterial;
    const int nonPawnB = pos.blackMaterial - pos.blackPawnMaterial;

    auto support = [](int kingRank, int j) { return KingPassedPawnSupportP[std::clamp(kingRank - j, 0, 7)]; };
    auto blockerSum = [&pos](uint64_t squares, int offset, bool blackPieces) {
        const int base = blackPieces ? 6 : 0;
        const int kinds[5] = {Piece::WKNIGHT, Piece::WBISHOP, Piece::WROOK, Piece::WQUEEN, Piece::WKING};
        int s = 0;
        for (int k = 0; k < 5; k++)
            s += PassedPawnBlockerBonus[offset + k] * cnt(pos.pieceBB[kinds[k] + base] & squares);
        return s;
    };

    int wMinMoves = 100, wPromSq = -1;
    int bMinMoves = 100, bPromSq = -1;

    // White's passed pawns.
    {
        const uint64_t C = e->passedPawns & wp;
        int d = e->wPassedBonus;
        if (C) {
            const uint64_t K = bit(wK);
            const int kr = rank(wK);
            if (K & (C << 8))
                d += KingPassedPawnSupportK[0] * support(kr, 1) / 32;
            else if (K & (C << 16))
                d += KingPassedPawnSupportK[1] * support(kr, 2) / 32;
            if (K & (((C & ~FILE_A) >> 1) | ((C & ~FILE_H) << 1)))
                d += KingPassedPawnSupportK[2] * support(kr, 0) / 32;
            if (K & (((C & ~FILE_A) << 7) | ((C & ~FILE_H) << 9)))
                d += KingPassedPawnSupportK[3] * support(kr, 1) / 32;
            if (K & (((C & ~FILE_A) << 15) | ((C & ~FILE_H) << 17)))
                d += KingPassedPawnSupportK[4] * support(kr, 2) / 32;
            const uint64_t front = C << 8;
            if (front & pos.blackBB)
                d -= blockerSum(front, 0, true);
            const uint64_t further = fillUp(C << 16);
            if (further & pos.blackBB)
                d -= blockerSum(further, 5, true);
            const uint64_t behind = fillDown(C);
            d += RookBehindPassedPawn1 * cnt(pos.pieceBB[Piece::WROOK] & behind) -
                 RookBehindPassedPawn2 * cnt(pos.pieceBB[Piece::BROOK] & behind);
        }
        const int eg = d * PassedPawnEGFactor / 32;
        t += eg + f.wPassedPawnIPF * (d - eg) / 1024;

        if (C && nonPawnB <= 2511) {
            for (uint64_t m = C; m;) {
                int sq = BitBoard::extractSquare(m);
                int x = file(sq), y = rank(sq);
                int v = std::min(7 - y, 5);
                int promo = 56 + x;
                int k = BitBoard::getKingDistance(bK, promo);
                int b = 4 * k + (v < k ? (k - v) * (k - v) : 0);
                t += b - b * f.wPassedPawnIPF / 1024;
                if (nonPawnB == 0 && (pos.whiteToMove ? v < k : v < k - 1)) {
                    int moves = v + ((file(wK) == x && rank(wK) >= y) ? 1 : 0);
                    if (moves < wMinMoves) {
                        wMinMoves = moves;
                        wPromSq = promo;
                    }
                }
            }
        }
    }

    // Black's passed pawns.
    {
        const uint64_t C = e->passedPawns & bp;
        int d = e->bPassedBonus;
        if (C) {
            const uint64_t K = bit(bK);
            const int kr = 7 - rank(bK);
            if (K & (C >> 8))
                d += KingPassedPawnSupportK[0] * support(kr, 1) / 32;
            else if (K & (C >> 16))
                d += KingPassedPawnSupportK[1] * support(kr, 2) / 32;
            if (K & (((C & ~FILE_A) >> 1) | ((C & ~FILE_H) << 1)))
                d += KingPassedPawnSupportK[2] * support(kr, 0) / 32;
            if (K & (((C & ~FILE_A) >> 9) | ((C & ~FILE_H) >> 7)))
                d += KingPassedPawnSupportK[3] * support(kr, 1) / 32;
            if (K & (((C & ~FILE_A) >> 17) | ((C & ~FILE_H) >> 15)))
                d += KingPassedPawnSupportK[4] * support(kr, 2) / 32;
            const uint64_t front = C >> 8;
            if (front & pos.whiteBB)
                d -= blockerSum(front, 0, false);
            const uint64_t further = fillDown(C >> 16);
            if (further & pos.whiteBB)
                d -= blockerSum(further, 5, false);
            const uint64_t behind = fillUp(C);
            d += RookBehindPassedPawn1 * cnt(pos.pieceBB[Piece::BROOK] & behind) -
                 RookBehindPassedPawn2 * cnt(pos.pieceBB[Piece::WROOK] & behind);
        }
        const int eg = d * PassedPawnEGFactor / 32;
        t -= eg + f.bPassedPawnIPF * (d - eg) / 1024;

        if (C && nonPawnW <= 2511) {
            for (uint64_t m = C; m;) {
                int sq = BitBoard::extractSquare(m);
                int x = file(sq), y = rank(sq);
                int v = std::min(y, 5);
                int promo = x;
                int k = BitBoard::getKingDistance(wK, promo);
                int b = 4 * k + (v < k ? (k - v) * (k - v) : 0);
                t -= b - b * f.bPassedPawnIPF / 1024;
                if (nonPawnW == 0 && (!pos.whiteToMove ? v < k : v < k - 1)) {
                    int moves = v + ((file(bK) == x && rank(bK) <= y) ? 1 : 0);
                    if (moves < bMinMoves) {
                        bMinMoves = moves;
                        bPromSq = promo;
                    }
                }
            }
        }
    }

    // Pawn race between unstoppable pawns.
    if (wPromSq >= 0 && bPromSq < 0) {
        t += PawnRaceBonus;
    } else if (bPromSq >= 0 && wPromSq < 0) {
        t -= PawnRaceBonus;
    } else if (wPromSq >= 0 && bPromSq >= 0) {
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

int Evaluator::castleBonus(const Position& pos) const {
    if (pos.castleMask == 0)
        return 0;
    const int egGain = KingTableEG[62] - KingTableEG[60];
    const int mgGain = KingTableMG[62] - KingTableMG[60];
    const int k = egGain + (mgGain - egGain) * mhd->castleIPF / 1024 + RookTable[61] - RookTable[63];
    if (k <= 0)
        return 0;
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    // Bits 1-3 and 5-6 are b, c, d, f, g on the home rank: the square numbers on rank 1.
    int wIdx = int(occ & 0x6E);
    if (pos.castleMask & Position::A1_CASTLE)
        wIdx |= 1;
    if (pos.castleMask & Position::H1_CASTLE)
        wIdx |= 128;
    int bIdx = int((occ >> 56) & 0x6E);
    if (pos.castleMask & Position::A8_CASTLE)
        bIdx |= 1;
    if (pos.castleMask & Position::H8_CASTLE)
        bIdx |= 128;
    return k * castleFactorTable[wIdx] / 128 - k * castleFactorTable[bIdx] / 128;
}

int Evaluator::rookBonus(const Position& pos) {
    int t = 0;
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    const uint64_t wp = pos.pieceBB[Piece::WPAWN], bp = pos.pieceBB[Piece::BPAWN];
    const uint64_t wRooks = pos.pieceBB[Piece::WROOK], bRooks = pos.pieceBB[Piece::BROOK];
    for (uint64_t m = wRooks; m;) {
        int sq = BitBoard::extractSquare(m);
        uint64_t atk = BitBoard::rookAttacks(sq, occ);
        wAttacked |= atk;
        wPieceAttacks |= atk;
        t += RookMobility[cnt(atk & ~pos.whiteBB & ~bPawnAttacks)];
        bKingZoneAttacks += cnt(atk & bKingZone);
        uint64_t f = fileMask(file(sq));
        if (!(f & wp))
            t += (f & bp) ? RookHalfOpenBonus : RookOpenBonus;
    }
    if (cnt(wRooks & RANK_7) >= 2 && (bit(pos.blackKingSquare) & RANK_8))
        t += RookDouble7thRowBonus;
    for (uint64_t m = bRooks; m;) {
        int sq = BitBoard::extractSquare(m);
        uint64_t atk = BitBoard::rookAttacks(sq, occ);
        bAttacked |= atk;
        bPieceAttacks |= atk;
        t -= RookMobility[cnt(atk & ~pos.blackBB & ~wPawnAttacks)];
        wKingZoneAttacks += cnt(atk & wKingZone);
        uint64_t f = fileMask(file(sq));
        if (!(f & bp))
            t -= (f & wp) ? RookHalfOpenBonus : RookOpenBonus;
    }
    if (cnt(bRooks & RANK_2) >= 2 && (bit(pos.whiteKingSquare) & RANK_1))
        t -= RookDouble7thRowBonus;
    return t;
}

int Evaluator::bishopEval(const Position& pos, int oldScore) {
    const uint64_t wBishops = pos.pieceBB[Piece::WBISHOP], bBishops = pos.pieceBB[Piece::BBISHOP];
    if ((wBishops | bBishops) == 0)
        return 0;
    int t = 0;
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    for (uint64_t m = wBishops; m;) {
        int sq = BitBoard::extractSquare(m);
        uint64_t atk = BitBoard::bishopAttacks(sq, occ);
        wAttacked |= atk;
        wPieceAttacks |= atk;
        t += BishopMobility[cnt(atk & ~pos.whiteBB & ~bPawnAttacks)];
        bKingZoneAttacks += cnt(atk & bKingZone);
    }
    for (uint64_t m = bBishops; m;) {
        int sq = BitBoard::extractSquare(m);
        uint64_t atk = BitBoard::bishopAttacks(sq, occ);
        bAttacked |= atk;
        bPieceAttacks |= atk;
        t -= BishopMobility[cnt(atk & ~pos.blackBB & ~wPawnAttacks)];
        wKingZoneAttacks += cnt(atk & wKingZone);
    }

    const bool wDark = wBishops & DARK_SQUARES, wLight = wBishops & LIGHT_SQUARES;
    const bool bDark = bBishops & DARK_SQUARES, bLight = bBishops & LIGHT_SQUARES;
    const uint64_t wp = pos.pieceBB[Piece::WPAWN], bp = pos.pieceBB[Piece::BPAWN];
    if (wDark && wLight)
        t += BishopPairValue[std::min(cnt(pos.pieceBB[Piece::BKNIGHT] | bBishops), 3)] -
             BishopPairPawnPenalty * cnt(wp);
    if (bDark && bLight)
        t -= BishopPairValue[std::min(cnt(pos.pieceBB[Piece::WKNIGHT] | wBishops), 3)] -
             BishopPairPawnPenalty * cnt(bp);

    const bool wOneColour = wBishops && !(wDark && wLight);
    const bool bOneColour = bBishops && !(bDark && bLight);
    const bool opposite = wOneColour && bOneColour && (wDark != bDark);
    const int nonPawnW = pos.whiteMaterial - pos.whitePawnMaterial;
    const int nonPawnB = pos.blackMaterial - pos.blackPawnMaterial;
    if (opposite && nonPawnW == nonPawnB) {
        const int r = (oldScore + t) * OppositeBishopPenalty / 128;
        t -= r - r * mhd->oppositeBishopIPF / 1024;
    } else {
        // Own pawns on the bishop's colour, and enemy pawns fixed in front of them.
        if (wOneColour) {
            uint64_t own = wp & (wDark ? DARK_SQUARES : LIGHT_SQUARES);
            t -= 2 * (cnt(own) + cnt(bp & (own << 8)));
        }
        if (bOneColour) {
            uint64_t own = bp & (bDark ? DARK_SQUARES : LIGHT_SQUARES);
            t += 2 * (cnt(own) + cnt(wp & (own >> 8)));
        }
    }

    constexpr uint64_t trapSquares = bit(8) | bit(15) | bit(48) | bit(55);  // a2, h2, a7, h7
    if ((wBishops | bBishops) & trapSquares) {
        if ((wBishops & bit(48)) && (bp & bit(41)) && (bp & bit(50)))  // a7: b6, c7
            t -= TrappedBishopPenalty;
        if ((wBishops & bit(55)) && (bp & bit(46)) && (bp & bit(53)))  // h7: g6, f7
            t -= TrappedBishopPenalty;
        if ((bBishops & bit(8)) && (wp & bit(17)) && (wp & bit(10)))  // a2: b3, c2
            t += TrappedBishopPenalty;
        if ((bBishops & bit(15)) && (wp & bit(22)) && (wp & bit(13)))  // h2: g3, f2
            t += TrappedBishopPenalty;
    }
    return t;
}

int Evaluator::knightEval(const Position& pos) {
    const uint64_t wKnights = pos.pieceBB[Piece::WKNIGHT], bKnights = pos.pieceBB[Piece::BKNIGHT];
    if ((wKnights | bKnights) == 0)
        return 0;
    int t = 0;
    for (uint64_t m = wKnights; m;) {
        int sq = BitBoard::extractSquare(m);
        uint64_t atk = BitBoard::knightAttacks[sq];
        wAttacked |= atk;
        wPieceAttacks |= atk;
        t += knightMobilityTable[sq][cnt(atk & ~pos.whiteBB & ~bPawnAttacks)];
    }
    for (uint64_t m = bKnights; m;) {
        int sq = BitBoard::extractSquare(m);
        uint64_t atk = BitBoard::knightAttacks[sq];
        bAttacked |= atk;
        bPieceAttacks |= atk;
        t -= knightMobilityTable[sq][cnt(atk & ~pos.blackBB & ~wPawnAttacks)];
    }
    const int outpostIPF = mhd->knightOutpostIPF;
    int o = 0;
    for (uint64_t m = wKnights & phd->outPostsW; m;)
        o += KnightOutpostBonus[63 - BitBoard::extractSquare(m)];
    t += o * outpostIPF / 1024;
    o = 0;
    for (uint64_t m = bKnights & phd->outPostsB; m;)
        o += KnightOutpostBonus[BitBoard::extractSquare(m)];
    t -= o * outpostIPF / 1024;
    return t;
}

int Evaluator::threatBonus(const Position& pos) const {
    const uint64_t wPieces = pos.pieceBB[Piece::WQUEEN] | pos.pieceBB[Piece::WROOK] |
                             pos.pieceBB[Piece::WBISHOP] | pos.pieceBB[Piece::WKNIGHT];
    const uint64_t bPieces = pos.pieceBB[Piece::BQUEEN] | pos.pieceBB[Piece::BROOK] |
                             pos.pieceBB[Piece::BBISHOP] | pos.pieceBB[Piece::BKNIGHT];
    const uint64_t wp = pos.pieceBB[Piece::WPAWN], bp = pos.pieceBB[Piece::BPAWN];

    auto sumValues = [&pos](uint64_t squares) {
        int s = 0;
        while (squares)
            s += pieceValue[pos.squares[BitBoard::extractSquare(squares)]];
        return s;
    };
    const int e = sumValues(((bPieces | bp) & wPawnAttacks) | (bPieces & wAttacked));
    const int m = sumValues(((wPieces | wp) & bPawnAttacks) | (wPieces & bAttacked));

    const uint64_t empty = ~(pos.whiteBB | pos.blackBB);
    uint64_t wPush = (wp << 8) & empty;
    wPush |= ((wPush & RANK_3) << 8) & empty;
    wPush &= wPawnAttacks;
    uint64_t bPush = (bp >> 8) & empty;
    bPush |= ((bPush & RANK_6) >> 8) & empty;
    bPush &= bPawnAttacks;
    const int h = cnt((((wPush & ~FILE_H) << 9) | ((wPush & ~FILE_A) << 7)) & bPieces);
    const int h2 = cnt((((bPush & ~FILE_A) >> 9) | ((bPush & ~FILE_H) >> 7)) & wPieces);

    // 64-bit squares: invented material could overflow an int.
    auto weigh = [](int64_t x) { return x + x * x / ThreatBonus2; };
    return LatentAttackBonus * (h - h2) + int((weigh(e) - weigh(m)) / ThreatBonus1);
}

int Evaluator::protectBonus(const Position& pos) const {
    const int wKinds[4] = {Piece::WKNIGHT, Piece::WBISHOP, Piece::WROOK, Piece::WQUEEN};
    int t = 0;
    for (int k = 0; k < 4; k++)
        t += ProtectBonus[k] * (cnt(pos.pieceBB[wKinds[k]] & wPawnAttacks) -
                                cnt(pos.pieceBB[wKinds[k] + 6] & bPawnAttacks));
    return t;
}

// ---------------------------------------------------------------------------------------
// King safety

int Evaluator::kingSafetyKPPart(const Position& pos) {
    const int wK = pos.whiteKingSquare, bK = pos.blackKingSquare;
    const uint64_t key = pos.pawnHashKey ^ Position::pieceSquareKeys[Piece::WKING][wK] ^
                         Position::pieceSquareKeys[Piece::BKING][bK];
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

    const uint64_t wp = pos.pieceBB[Piece::WPAWN], bp = pos.pieceBB[Piece::BPAWN];
    constexpr int centreFiles = 0x18;  // d and e
    auto kingFiles = [](int k) {
        int x = file(k);
        int f = 1 << x;
        if (x > 0)
            f |= 1 << (x - 1);
        if (x < 7)
            f |= 1 << (x + 1);
        return f;
    };
    auto filesToBB = [](int files) {
        uint64_t b = 0;
        for (int x = 0; x < 8; x++)
            if (files & (1 << x))
                b |= fileMask(x);
        return b;
    };
    // Own pawns shelter, enemy pawns storm; j = 0..8 in the order of the table.
    static constexpr int kSideShelter[9] = {13, 14, 15, 21, 22, 23, 29, 30, 31};  // f2 g2 h2 f3 g3 h3 f4 g4 h4
    static constexpr int qSideShelter[9] = {10, 9, 8, 18, 17, 16, 26, 25, 24};    // c2 b2 a2 c3 b3 a3 c4 b4 a4

    int H = 0;
    if (rank(wK) <= 1) {
        const int F = kingFiles(wK);
        const uint64_t FB = filesToBB(F);
        const int o = F & ~fileBits(wp);
        const int M = KingSafetyHalfOpenBCDEFG1 * cnt(uint64_t(o & centreFiles)) +
                      KingSafetyHalfOpenAH1 * cnt(uint64_t(o & ~centreFiles));
        const int p = F & ~fileBits(bp);
        const int A = M + KingSafetyHalfOpenAH2 * cnt(uint64_t(p & ~centreFiles)) +
                      KingSafetyHalfOpenBCDEFG2 * cnt(uint64_t(p & centreFiles));
        int N = KingSafetyWeight1 * cnt(wp & RANK_2 & FB) + KingSafetyWeight2 * cnt(bp & (RANK_2 | RANK_3) & FB) +
                KingSafetyWeight3 * cnt(wp & RANK_3 & FB);
        const int x = file(wK);
        const int* sq = x >= 5 ? kSideShelter : x <= 2 ? qSideShelter : nullptr;
        if (sq)
            for (int j = 0; j < 9; j++) {
                if (wp & bit(sq[j]))
                    H += PawnShelterTable[j];
                else if (bp & bit(sq[j]))
                    H -= PawnStormTable[j];
            }
        H += std::min(N, int(KingSafetyWeight4)) - A;
    }
    if (rank(bK) >= 6) {
        const int F = kingFiles(bK);
        const uint64_t FB = filesToBB(F);
        const int o = F & ~fileBits(bp);
        const int M = KingSafetyHalfOpenBCDEFG1 * cnt(uint64_t(o & centreFiles)) +
                      KingSafetyHalfOpenAH1 * cnt(uint64_t(o & ~centreFiles));
        const int p = F & ~fileBits(wp);
        const int A = M + KingSafetyHalfOpenAH2 * cnt(uint64_t(p & ~centreFiles)) +
                      KingSafetyHalfOpenBCDEFG2 * cnt(uint64_t(p & centreFiles));
        int N = KingSafetyWeight1 * cnt(bp & RANK_7 & FB) + KingSafetyWeight2 * cnt(wp & (RANK_7 | RANK_6) & FB) +
                KingSafetyWeight3 * cnt(bp & RANK_6 & FB);
        const int x = file(bK);
        const int* sq = x >= 5 ? kSideShelter : x <= 2 ? qSideShelter : nullptr;
        int Hb = 0;
        if (sq)
            for (int j = 0; j < 9; j++) {
                int s = sq[j] ^ 56;
                if (bp & bit(s))
                    Hb += PawnShelterTable[j];
                else if (wp & bit(s))
                    Hb -= PawnStormTable[j];
            }
        Hb += std::min(N, int(KingSafetyWeight4)) - A;
        H -= Hb;
    }
    auto fileClass = [](int k) { return file(k) <= 2 ? 0 : file(k) <= 4 ? 1 : 2; };
    if (std::abs(fileClass(wK) - fileClass(bK)) == 2) {
        const uint64_t bWing = fileClass(bK) == 0 ? 0x0707070707070707ULL : 0xE0E0E0E0E0E0E0E0ULL;
        const uint64_t wWing = fileClass(wK) == 0 ? 0x0707070707070707ULL : 0xE0E0E0E0E0E0E0E0ULL;
        for (uint64_t m = wp & bWing; m;)
            H += PawnStormBonus * (rank(BitBoard::extractSquare(m)) - 5);
        for (uint64_t m = bp & wWing; m;)
            H += PawnStormBonus * (rank(BitBoard::extractSquare(m)) - 2);
    }
    e.key = key;
    e.score = H;
    return H;
}

int Evaluator::kingSafety(const Position& pos) {
    int c = kingSafetyKPPart(pos);
    const int wK = pos.whiteKingSquare, bK = pos.blackKingSquare;
    const uint64_t wp = pos.pieceBB[Piece::WPAWN], bp = pos.pieceBB[Piece::BPAWN];
    const uint64_t wr = pos.pieceBB[Piece::WROOK], br = pos.pieceBB[Piece::BROOK];
    const int trapped = TrappedRookPenalty1, trappedHalf = TrappedRookPenalty1 - TrappedRookPenalty2;

    // A rook shut in by its own uncastled king.
    if (rank(wK) == 0) {
        if (wK == 5 || wK == 6) {  // f1, g1
            if ((wr & (bit(6) | bit(7))) && (wp & fileMask(6)))
                c -= (wp & fileMask(7)) ? trapped : trappedHalf;
        } else if (wK == 1 || wK == 2) {  // b1, c1
            if ((wr & (bit(0) | bit(1))) && (wp & fileMask(1)))
                c -= (wp & fileMask(0)) ? trapped : trappedHalf;
        }
    }
    if (rank(bK) == 7) {
        if (bK == 61 || bK == 62) {  // f8, g8
            if ((br & (bit(62) | bit(63))) && (bp & fileMask(6)))
                c += (bp & fileMask(7)) ? trapped : trappedHalf;
        } else if (bK == 57 || bK == 58) {  // b8, c8
            if ((br & (bit(56) | bit(57))) && (bp & fileMask(1)))
                c += (bp & fileMask(0)) ? trapped : trappedHalf;
        }
    }

    c += KnightKingProtectBonus * cnt(pos.pieceBB[Piece::WKNIGHT] & knightGuardMask[wK]) +
         BishopKingProtectBonus * cnt(pos.pieceBB[Piece::WBISHOP] & bishopGuardMask[wK]) -
         KnightKingProtectBonus * cnt(pos.pieceBB[Piece::BKNIGHT] & knightGuardMask[bK]) -
         BishopKingProtectBonus * cnt(pos.pieceBB[Piece::BBISHOP] & bishopGuardMask[bK]);

    int w = c + KingAttackWeight[std::min(bKingZoneAttacks, 13)] - KingAttackWeight[std::min(wKingZoneAttacks, 13)];

    wAttacked |= wPawnAttacks;
    bAttacked |= bPawnAttacks;
    wPieceAttacks |= wPawnAttacks | BitBoard::kingAttacks[wK];
    bPieceAttacks |= bPawnAttacks | BitBoard::kingAttacks[bK];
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
    if (distToWin != 0) {
        int v = 71 - std::abs(distToWin);
        v = std::max(v, 35);
        return distToWin > 0 ? v : -v;
    }
    uint32_t c = uint32_t(evalScore < 0 ? -int64_t(evalScore) : int64_t(evalScore)) + 4;
    int L = integerLog2(c);
    int v = int(c >> (L - 2)) + 4 * L - 12;
    v = std::min(v, 34);
    return evalScore < 0 ? -v : v;
}
