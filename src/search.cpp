#include "search.hpp"

#include "bitBoard.hpp"
#include "moveGen.hpp"
#include "numa.hpp"
#include "parameters.hpp"
#include "util/timeUtil.hpp"

#include <algorithm>
#include <cassert>
#include <climits>

Search::Search(const Position& pos0, const std::vector<uint64_t>& posHashList0, int posHashListSize0,
               SearchTableRefs& st, ParallelData& pd0, const std::shared_ptr<SplitPoint>& rootSp,
               TreeLoggerWriter& logFile)
    : pos(pos0), eval(st.et), kt(st.kt), ht(st.ht), tt(st.tt), pd(pd0), posHashList(posHashList0),
      posHashListSize(posHashListSize0), posHashFirstNew(posHashListSize0), treeLog(logFile),
      stopHandler(std::make_unique<DefaultStopHandler>(*this)) {
    spVec.push_back(rootSp);
    tStart = tLastStats = monotonicMillis();
}

void Search::setListener(std::unique_ptr<Listener> l) { listener = std::move(l); }

void Search::setStopHandler(std::unique_ptr<StopHandler> h) {
    stopHandler = std::move(h);
    defaultHandler = dynamic_cast<DefaultStopHandler*>(stopHandler.get()) != nullptr;
}

void Search::setTimeLimit(int minTimeLimit, int maxTimeLimit, int earlyStop) {
    minTimeMillis.store(minTimeLimit, std::memory_order_relaxed);
    maxTimeMillis.store(maxTimeLimit, std::memory_order_relaxed);
    earlyStopPercentage.store(earlyStop <= 0 ? 85 : earlyStop, std::memory_order_relaxed);
    const bool shortLimit = maxTimeLimit >= 0 && maxTimeLimit < 1000;
    nodesBetweenTimeCheck.store(shortLimit ? 1000 : 10000, std::memory_order_relaxed);
}

void Search::setStrength(int strength0, uint64_t randomSeed0) {
    strength = std::clamp(strength0, 0, 1000);
    weak = strength < 1000;
    randomSeed = randomSeed0;
}

void Search::setThreadNo(int threadNo0) {
    threadNo = threadNo0;
    if (threadNo > 0)
        nodesBetweenTimeCheck.store(1000, std::memory_order_relaxed);
    mainNumaNode = NumaPlacement::instance().isMainNode(threadNo);
}

namespace {

int npsOf(int64_t nodes, int timeMillis) {
    if (timeMillis <= 0)
        return 0;
    double nps = double(nodes) / (timeMillis / 1000.0);
    return nps < double(INT_MAX) ? int(nps) : INT_MAX;
}

} // namespace

bool Search::shouldStop() {
    const int64_t now = monotonicMillis();
    const int64_t limit = (searchNeedMoreTime ? maxTimeMillis : minTimeMillis).load(std::memory_order_relaxed);
    if (limit >= 0 && now - tStart >= limit)
        return true;
    if (maxNodes >= 0 && pd.totalHelperNodes.load(std::memory_order_relaxed) + totalNodes >= maxNodes)
        return true;
    if (now - tLastStats > 999)
        notifyStats();
    return false;
}

void Search::notifyStats() {
    const int64_t now = monotonicMillis();
    if (listener) {
        const int64_t nodes = pd.totalHelperNodes.load(std::memory_order_relaxed) + totalNodes;
        const int time = int(now - tStart);
        const int64_t hits = pd.totalHelperTbHits.load(std::memory_order_relaxed) + tbHits;
        listener->notifyStats(uint64_t(nodes), npsOf(nodes, time), uint64_t(hits), time);
    }
    tLastStats = now;
}

int Search::quiescence(int alpha, int beta, int ply, int depth, bool inCheck) {
    int best;
    int standPat = 0;
    MoveList moves;
    if (inCheck) {
        best = ply - MATE_SCORE;
        if (best >= beta)
            return best;
        MoveGenerator::checkEvasions(pos, moves);
    } else {
        if (depth < 0) {
            best = eval.evaluate(pos);
        } else {
            if (q0Eval == NO_SCORE)
                q0Eval = eval.evaluate(pos);
            best = q0Eval;
        }
        standPat = best;
        if (best >= beta)
            return best;
        if (depth < 0)
            MoveGenerator::pseudoLegalCaptures(pos, moves);
        else
            MoveGenerator::pseudoLegalCapturesAndChecks(pos, moves);
    }
    int a = std::max(alpha, best);
    if (moves.size == 0)
        return best;

    for (int i = 0; i < moves.size; i++) {
        Move& m = moves.m[i];
        m.score = captureOrder(pos.getPiece(m.to)) * 8 - captureOrder(pos.getPiece(m.from));
    }

    // Below depth -1 the caller did not test for check; find out only when a
    // legality test needs it.
    bool checkKnown = inCheck || depth >= -1;
    bool reallyInCheck = inCheck;
    const bool bothHavePawns = pos.pieceTypeBB(Piece::WPAWN) != 0 && pos.pieceTypeBB(Piece::BPAWN) != 0;

    for (int i = 0; i < moves.size; i++) {
        if (i < QuiesceMaxSortMoves) {
            int bestIdx = i;
            for (int j = i + 1; j < moves.size; j++)
                if (moves.m[j].score > moves.m[bestIdx].score)
                    bestIdx = j;
            std::swap(moves.m[i], moves.m[bestIdx]);
        }
        const Move& m = moves.m[i];
        const int captured = pos.getPiece(m.to);
        bool childInCheck = false;
        bool quietCheck = false;
        if (!inCheck) {
            if (captured != Piece::EMPTY || m.promoteTo != Piece::EMPTY) {
                if (pieceValue[captured] < pieceValue[pos.getPiece(m.from)] && staticExchangeEval(m) < 0)
                    continue;
                const int v = standPat + pieceValue[captured] + pieceValue[m.promoteTo] + DeltaPruningMargin;
                if (v < a && bothHavePawns &&
                    pos.whiteMaterial > pos.whitePawnMaterial + pieceValue[captured] &&
                    pos.blackMaterial > pos.blackPawnMaterial + pieceValue[captured] &&
                    (depth < 0 || !MoveGenerator::givesCheck(pos, m))) {
                    best = std::max(best, v);
                    continue;
                }
            } else {
                if (depth < 0)
                    continue;
                if (!MoveGenerator::givesCheck(pos, m) || staticExchangeEval(m) < 0)
                    continue;
                quietCheck = true;
            }
        }
        if (!checkKnown) {
            reallyInCheck = MoveGenerator::inCheck(pos);
            checkKnown = true;
        }
        if (!MoveGenerator::isLegal(pos, m, reallyInCheck))
            continue;
        if (depth >= 0)
            childInCheck = quietCheck || MoveGenerator::givesCheck(pos, m);

        UndoInfo ui;
        pos.makeMove(m, ui);
        totalNodes++;
        nodesToGo--;
        const int s = -quiescence(-beta, -a, ply + 1, depth - 1, childInCheck);
        pos.unMakeMove(m, ui);

        if (s > best) {
            if (s > a) {
                if (depth == 0 && ply < MAX_PLY) {
                    plyInfo[ply].bestMove = m;
                    plyInfo[ply].bestMove.score = s;
                }
                if (s >= beta)
                    return s;
                a = s;
            }
            best = s;
        }
    }
    return best;
}

int Search::staticExchangeEval(const Move& m) {
    const int t = m.to;
    const int mover = pos.getPiece(m.from);
    const bool white = Piece::isWhite(mover);
    uint64_t occ = pos.occupiedBB();
    int gain[32];
    int n = 0;

    if (t == pos.getEpSquare() && Piece::makeWhite(mover) == Piece::WPAWN) {
        gain[n++] = pieceValue[Piece::WPAWN];
        occ &= ~BitBoard::bit(white ? t - 8 : t + 8);  // the pawn taken en passant
    } else {
        gain[n++] = pieceValue[pos.getPiece(t)];
        if (gain[0] == pieceValue[Piece::WKING])
            return gain[0];
    }
    // The board is changed only in this local occupancy; the position stays as it is.
    occ = (occ & ~BitBoard::bit(m.from)) | BitBoard::bit(t);
    int valueOnT = pieceValue[mover];  // a promotion counts as the pawn it was
    bool whiteToMove = !white;

    while (n < 32) {
        const int pawn = whiteToMove ? Piece::WPAWN : Piece::BPAWN;
        const int knight = whiteToMove ? Piece::WKNIGHT : Piece::BKNIGHT;
        const int bishop = whiteToMove ? Piece::WBISHOP : Piece::BBISHOP;
        const int rook = whiteToMove ? Piece::WROOK : Piece::BROOK;
        const int queen = whiteToMove ? Piece::WQUEEN : Piece::BQUEEN;
        const int king = whiteToMove ? Piece::WKING : Piece::BKING;
        // A white pawn attacks t from the squares a black pawn on t would attack.
        const uint64_t pawnFrom = whiteToMove ? BitBoard::bPawnAttacks[t] : BitBoard::wPawnAttacks[t];
        const uint64_t diag = BitBoard::bishopAttacks(t, occ);
        const uint64_t line = BitBoard::rookAttacks(t, occ);
        uint64_t attackers;
        int attacker;
        if ((attackers = pawnFrom & pos.pieceTypeBB(pawn) & occ))
            attacker = pawn;
        else if ((attackers = BitBoard::knightAttacks[t] & pos.pieceTypeBB(knight) & occ))
            attacker = knight;
        else if ((attackers = diag & pos.pieceTypeBB(bishop) & occ))
            attacker = bishop;
        else if ((attackers = line & pos.pieceTypeBB(rook) & occ))
            attacker = rook;
        else if ((attackers = (diag | line) & pos.pieceTypeBB(queen) & occ))
            attacker = queen;
        else if ((attackers = BitBoard::kingAttacks[t] & pos.pieceTypeBB(king) & occ))
            attacker = king;
        else
            break;
        gain[n++] = valueOnT;
        if (valueOnT == pieceValue[Piece::WKING])
            break;
        valueOnT = pieceValue[attacker];
        occ &= ~BitBoard::bit(BitBoard::firstSquare(attackers));
        whiteToMove = !whiteToMove;
    }
    int h = 0;
    for (int i = n - 1; i >= 1; i--)
        h = std::max(0, gain[i] - h);
    return gain[0] - h;
}

void Search::scoreMoveList(MoveList& moves, int ply, int startIdx) {
    for (int i = startIdx; i < moves.size; i++) {
        Move& m = moves.m[i];
        const int v = pos.getPiece(m.to);
        const int a = pos.getPiece(m.from);
        int score = 0;
        if (v != Piece::EMPTY || m.promoteTo != Piece::EMPTY) {
            const int base = captureOrder(v) * 8 - captureOrder(a);
            if (pieceValue[a] < pieceValue[v]) {
                score = (base + 100) * 100;
            } else {
                const int see = staticExchangeEval(m);
                score = (base + (see > 0 ? 100 : see < 0 ? -50 : 50)) * 100;
            }
        }
        int bonus = ply < MAX_PLY ? kt.getKillerScore(ply, m) : 0;
        if (bonus == 0)
            bonus = ht.getHistScore(a, m.to);
        m.score = score + bonus;
    }
}
