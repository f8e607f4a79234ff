/*
 * Finds the best move for a chess position by iterative deepening. iterativeDeepening sends each
 * root move through negaScout, which recurses until the depth is used up and then lets quiescence
 * play out captures and checks; staticExchangeEval judges exchanges for ordering, pruning and
 * extensions. All levels share one position, one list of earlier position keys and the plyInfo
 * records, so each level undoes its move before it returns. When an exception ends a search, the
 * level that catches it restores the position and the length of the key list. With helper threads,
 * deep enough nodes become split points that offer their moves to others.
 */
#include "search.hpp"

#include "bitBoard.hpp"
#include "moveGen.hpp"
#include "numa.hpp"
#include "parameters.hpp"
#include "splitPoint.hpp"
#include "tbprobe.hpp"
#include "textio.hpp"
#include "util/output.hpp"
#include "util/timeUtil.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

// A build with OLVAR_TREE_LOG writes every negascout node of every search thread to
// "treelog.dmp.N" in the working directory; the programs are built without it.
#ifndef OLVAR_TREE_LOG
#define OLVAR_TREE_LOG 0
#endif
namespace {
// As a compile-time constant it lets if constexpr drop the logging branches from a build without
// the tree log.
constexpr bool treeLogging = OLVAR_TREE_LOG;
const char* const treeLogBase = "treelog.dmp";
}  // namespace

Search::Search(const Position& pos0, const std::vector<uint64_t>& posHashList0, int posHashListSize0,
               SearchTableRefs& st, ParallelData& pd0, const std::shared_ptr<SplitPoint>& rootSp,
               TreeLoggerWriter& logFile)
    : pos(pos0), eval(st.et), kt(st.kt), ht(st.ht), tt(st.tt), pd(pd0), posHashList(posHashList0),
      posHashListSize(posHashListSize0), posHashFirstNew(posHashListSize0), treeLog(logFile),
      stopHandler(std::make_unique<DefaultStopHandler>(*this)) {
    // Entry 0 is the root split point. The split points this search opens itself come after it,
    // which is why throwHelperFailHigh starts at 1.
    spVec.push_back(rootSp);
    // Room for the keys of a line to the last ply, whatever the caller gave.
    if (posHashListSize < 0)
        posHashListSize = posHashFirstNew = 0;
    // The search appends keys without a bounds check. A line adds at most one key per ply, so
    // MAX_PLY entries beyond the given ones are enough.
    if (posHashList.size() < size_t(posHashListSize) + MAX_PLY)
        posHashList.resize(size_t(posHashListSize) + MAX_PLY);
    tStart = tLastStats = monotonicMillis();
}

void Search::setListener(std::unique_ptr<Listener> l) { listener = std::move(l); }

void Search::setStopHandler(std::unique_ptr<StopHandler> h) {
    stopHandler = std::move(h);
    defaultHandler = dynamic_cast<DefaultStopHandler*>(stopHandler.get()) != nullptr;
}

// A negative limit means no limit. An earlyStop of 0 or less becomes 85 percent. A maximum of 500
// ms has the clock looked at every 1000 nodes, while 1000 ms or no limit uses 10000.
void Search::setTimeLimit(int minTimeLimit, int maxTimeLimit, int earlyStop) {
    minTimeMillis.store(minTimeLimit, std::memory_order_relaxed);
    maxTimeMillis.store(maxTimeLimit, std::memory_order_relaxed);
    earlyStopPercentage.store(earlyStop <= 0 ? 85 : earlyStop, std::memory_order_relaxed);
    const bool shortLimit = maxTimeLimit >= 0 && maxTimeLimit < 1000;
    nodesBetweenTimeCheck.store(shortLimit ? 1000 : 10000, std::memory_order_relaxed);
}

// Values outside 0 to 1000 are pulled into that range; anything below 1000 turns on the move
// skipping of weakPlaySkipMove.
void Search::setStrength(int strength0, uint64_t randomSeed0) {
    strength = std::clamp(strength0, 0, 1000);
    weak = strength < 1000;
    randomSeed = randomSeed0;
}

// Helper threads look at their stop conditions every 1000 nodes. The main-node flag decides in
// negaScout whether nodes at depth 0 use the transposition table.
void Search::setThreadNo(int threadNo0) {
    threadNo = threadNo0;
    if (threadNo > 0)
        nodesBetweenTimeCheck.store(1000, std::memory_order_relaxed);
    mainNumaNode = NumaPlacement::instance().isMainNode(threadNo);
}

namespace {

// No elapsed time gives 0 instead of a division by zero, and a rate too large for int is capped.
// 5000 nodes in 250 ms give 20000.
int npsOf(int64_t nodes, int timeMillis) {
    if (timeMillis <= 0)
        return 0;
    double nps = double(nodes) / (timeMillis / 1000.0);
    return nps < double(INT_MAX) ? int(nps) : INT_MAX;
}

}  // namespace

bool Search::shouldStop() {
    const int64_t now = monotonicMillis();
    // No limit ends the search while iterativeDeepening holds them: the move it
    // returns is always a searched one, even when an endgame generation or a
    // "stop" took all the time.
    if (!limitsHeld) {
        // The maximum applies while the search needs more time, the minimum otherwise. Reading the
        // atomics each time lets a limit changed during the search take effect.
        const int64_t limit =
            (searchNeedMoreTime ? maxTimeMillis : minTimeMillis).load(std::memory_order_relaxed);
        if (limit >= 0 && now - tStart >= limit)
            return true;
        // The node limit covers the helpers' nodes too, so they are added before the comparison.
        if (maxNodes >= 0 && pd.totalHelperNodes.load(std::memory_order_relaxed) + totalNodes >= maxNodes)
            return true;
    }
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
    // Set even without a listener; otherwise shouldStop would call this again at every test once
    // the first second had passed.
    tLastStats = now;
}

// Searches captures, and at depth 0 also quiet checks, until the position is calm. depth starts at
// 0 and falls by one per ply. Nodes at 0 and -1 are told whether they are in check; deeper ones
// get false without a test and are treated as ordinary capture nodes. The result may lie outside
// the window.
int Search::quiescence(int alpha, int beta, int ply, int depth, bool inCheck) {
    int best;
    int standPat = 0;
    MoveList moves;
    if (inCheck) {
        // In check there is no standing pat: all evasions are generated, and if none is legal the
        // mated score stays. ply - MATE_SCORE makes a later mate less bad for the side that
        // suffers it.
        best = ply - MATE_SCORE;
        if (best >= beta)
            return best;
        MoveGenerator::checkEvasions(pos, moves);
    } else {
        if (depth < 0) {
            best = eval.evaluate(pos);
        } else {
            // q0Eval belongs to the node negaScout came from. It brings in a score already known
            // and takes the new one back for the table entry. At depth -1 and below the position
            // is another one, so the field is not used there.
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
        // The victim counts eight times as much as the attacker, so among captures of the same
        // piece the cheaper attacker comes first.
        m.score = captureOrder(pos.getPiece(m.to)) * 8 - captureOrder(pos.getPiece(m.from));
    }

    // Below depth -1 the caller did not test for check; find out only when a
    // legality test needs it.
    bool checkKnown = inCheck || depth >= -1;
    bool reallyInCheck = inCheck;
    const bool bothHavePawns = pos.pieceTypeBB(Piece::WPAWN) != 0 && pos.pieceTypeBB(Piece::BPAWN) != 0;

    for (int i = 0; i < moves.size; i++) {
        // Picks the best remaining move for the first QuiesceMaxSortMoves slots only. Later moves
        // are still searched, just without further ordering.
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
                // A piece that takes something worth at least as much cannot lose by it, so the
                // exchange is worked out for the other moves alone. A promotion without capture
                // counts as taking 0 and is always tested.
                if (pieceValue[captured] < pieceValue[pos.getPiece(m.from)] && staticExchangeEval(m) < 0)
                    continue;
                // An optimistic score for the move: standing pat plus the captured piece, the
                // promoted piece and a margin. If even this stays below a, the move is skipped and
                // best is raised to v, so that the returned score still allows for it.
                const int v = standPat + pieceValue[captured] + pieceValue[m.promoteTo] + DeltaPruningMargin;
                // The skip needs pawns on both sides, and on each side more material besides pawns
                // than the captured piece is worth. At depth 0 a move that gives check is searched
                // in spite of its score.
                if (v < a && bothHavePawns &&
                    pos.whiteMaterial > pos.whitePawnMaterial + pieceValue[captured] &&
                    pos.blackMaterial > pos.blackPawnMaterial + pieceValue[captured] &&
                    (depth < 0 || !MoveGenerator::givesCheck(pos, m))) {
                    best = std::max(best, v);
                    continue;
                }
            } else {
                // A quiet move is played at depth 0 alone, and there only if it gives check and
                // does not lose the moved piece by exchange.
                if (depth < 0)
                    continue;
                if (!MoveGenerator::givesCheck(pos, m) || staticExchangeEval(m) < 0)
                    continue;
                quietCheck = true;
            }
        }
        eval.prefetch(pos.hashAfterMove(m));  // the child evaluates at once
        if (!checkKnown) {
            reallyInCheck = MoveGenerator::inCheck(pos);
            checkKnown = true;
        }
        if (!MoveGenerator::isLegal(pos, m, reallyInCheck))
            continue;
        // The children of a depth 0 node learn whether they are in check. A quiet move that got
        // this far is known to give check, so it needs no second test.
        if (depth >= 0)
            childInCheck = quietCheck || MoveGenerator::givesCheck(pos, m);

        UndoInfo ui;
        pos.makeMove(m, ui);
        // Counted but not tested here: quiescence runs to its end, and the next negaScout node
        // makes the stop test.
        totalNodes++;
        nodesToGo--;
        const int s = -quiescence(-beta, -a, ply + 1, depth - 1, childInCheck);
        pos.unMakeMove(m, ui);

        if (s > best) {
            if (s > a) {
                // At depth 0 the best move goes into the per-ply record, from which negaScout
                // stores it in the table. Deeper quiescence nodes leave no move behind.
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

// Works out what a move wins or loses when both sides keep taking on its target square with their
// cheapest piece. gain[i] is the value taken by capture i, and the list is folded from the back.
// With 100 for a pawn and 500 for a rook, a rook taking a pawn that another pawn protects gives
// the list 100, 500 and the result 100 - 500 = -400.
int Search::staticExchangeEval(const Move& m) {
    const int t = m.to;
    const int mover = pos.getPiece(m.from);
    const bool white = Piece::isWhite(mover);
    uint64_t occ = pos.occupiedBB();
    int gain[32];
    int n = 0;

    // makeWhite lets one comparison cover pawns of both colours. The pawn taken stands beside the
    // mover, not on t, and leaves the occupancy so that sliders behind it can join in.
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
    // The value the next capture on t would win, starting with the piece that just arrived.
    int valueOnT = pieceValue[mover];  // a promotion counts as the pawn it was
    bool whiteToMove = !white;

    // The slider attacks on t are computed when first needed and again only after a
    // piece leaves the kind of line they run along: pawns and bishops stand on
    // diagonals of t, rooks on its rank or file, queens and kings on either.
    uint64_t diag = 0, line = 0;
    bool diagKnown = false, lineKnown = false;
    while (n < 32) {
        const int pawn = whiteToMove ? Piece::WPAWN : Piece::BPAWN;
        const int knight = whiteToMove ? Piece::WKNIGHT : Piece::BKNIGHT;
        const int bishop = whiteToMove ? Piece::WBISHOP : Piece::BBISHOP;
        const int rook = whiteToMove ? Piece::WROOK : Piece::BROOK;
        const int queen = whiteToMove ? Piece::WQUEEN : Piece::BQUEEN;
        const int king = whiteToMove ? Piece::WKING : Piece::BKING;
        // A white pawn attacks t from the squares a black pawn on t would attack.
        const uint64_t pawnFrom = whiteToMove ? BitBoard::bPawnAttacks[t] : BitBoard::wPawnAttacks[t];
        auto diagonals = [&] {
            if (!diagKnown) {
                diag = BitBoard::bishopAttacks(t, occ);
                diagKnown = true;
            }
            return diag;
        };
        auto lines = [&] {
            if (!lineKnown) {
                line = BitBoard::rookAttacks(t, occ);
                lineKnown = true;
            }
            return line;
        };
        uint64_t attackers;
        int attacker;
        // The kinds are tried from cheapest to dearest and the first with an attacker is used. The
        // bitboards of pos still contain pieces already spent in this exchange, so each test is
        // cut down by occ.
        if ((attackers = pawnFrom & pos.pieceTypeBB(pawn) & occ)) {
            attacker = pawn;
            diagKnown = false;
        } else if ((attackers = BitBoard::knightAttacks[t] & pos.pieceTypeBB(knight) & occ)) {
            // A knight that attacks t stands on no diagonal, rank or file of t, so its leaving
            // opens no line and the known slider attacks stay valid.
            attacker = knight;
        } else if ((attackers = diagonals() & pos.pieceTypeBB(bishop) & occ)) {
            attacker = bishop;
            diagKnown = false;
        } else if ((attackers = lines() & pos.pieceTypeBB(rook) & occ)) {
            attacker = rook;
            lineKnown = false;
        } else if ((attackers = (diag | line) & pos.pieceTypeBB(queen) & occ)) {
            // diag and line are both up to date here, because the bishop and rook tests just
            // before called diagonals and lines.
            attacker = queen;
            diagKnown = lineKnown = false;
        } else if ((attackers = BitBoard::kingAttacks[t] & pos.pieceTypeBB(king) & occ)) {
            attacker = king;
            diagKnown = lineKnown = false;
        } else {
            break;
        }
        gain[n++] = valueOnT;
        // The piece on t is a king and has just been taken, so the exchange ends. The king's value
        // in the list makes the fold below reject the king capture that led here.
        if (valueOnT == pieceValue[Piece::WKING])
            break;
        valueOnT = pieceValue[attacker];
        occ &= ~BitBoard::bit(BitBoard::firstSquare(attackers));
        whiteToMove = !whiteToMove;
    }
    // From the last capture back, each side takes only if that gains something, hence the lower
    // limit of 0. The first move is already chosen, so its result has no such limit and may be
    // negative.
    int h = 0;
    for (int i = n - 1; i >= 1; i--)
        h = std::max(0, gain[i] - h);
    return gain[0] - h;
}

// Gives the moves from startIdx on their ordering scores. Captures and promotions are scored in
// hundreds, with the exchange result shifting them; killer or history points come on top. With a
// base of 12, a winning capture gets (12 + 100) * 100 = 11200, an even one 6200 and a losing one
// -3800.
void Search::scoreMoveList(MoveList& moves, int ply, int startIdx) {
    // Nothing changes the killers while the list is scored.
    static_assert(MAX_PLY == KillerMoves::MAX_PLY);
    const KillerMoves::PlyKillers killers = kt.plyKillers(ply);
    for (int i = startIdx; i < moves.size; i++) {
        Move& m = moves.m[i];
        const int v = pos.getPiece(m.to);
        const int a = pos.getPiece(m.from);
        int score = 0;
        if (v != Piece::EMPTY || m.promoteTo != Piece::EMPTY) {
            const int base = captureOrder(v) * 8 - captureOrder(a);
            // Taking a dearer piece cannot lose material whatever the reply, so the exchange
            // evaluation is left out.
            if (pieceValue[a] < pieceValue[v]) {
                score = (base + 100) * 100;
            } else {
                const int see = staticExchangeEval(m);
                score = (base + (see > 0 ? 100 : see < 0 ? -50 : 50)) * 100;
            }
        }
        int bonus = killers.score(m);
        // History is asked only when the move is no killer at this ply; the two are not added up.
        if (bonus == 0)
            bonus = ht.getHistScore(a, m.to);
        m.score = score + bonus;
    }
}

// ---------------------------------------------------------------------------------------
// Move loop helpers

bool Search::selectHashMove(MoveList& moves, const Move& hashMove) {
    // Brings the hash move to slot 0 by a swap. A move that is not in the generated list is
    // rejected, so nothing taken from the table is played without having been generated here.
    for (int i = 0; i < moves.size; i++) {
        if (moves.m[i].equals(hashMove)) {
            std::swap(moves.m[0], moves.m[i]);
            // This score is far above the limit of 52 in isQuiet, so the hash move does not count
            // as quiet and is neither reduced nor pruned as a late or futile move.
            moves.m[0].score = 10000;
            return true;
        }
    }
    return false;
}

bool Search::isPassedPawnPush(const Position& pos, const Move& m) {
    // Counts a push only on its last three ranks: squares 40 to 63 for White, 0 to 23 for Black.
    // The mask test then asks that no enemy pawn can still stop or take it on the way. Such moves
    // are exempt from reductions and from pruning in the move loop.
    const int p = pos.getPiece(m.from);
    if (p == Piece::WPAWN)
        return m.to > 39 && (BitBoard::wPassedPawnMask[m.to] & pos.pieceTypeBB(Piece::BPAWN)) == 0;
    if (p == Piece::BPAWN)
        return m.to < 24 && (BitBoard::bPassedPawnMask[m.to] & pos.pieceTypeBB(Piece::WPAWN)) == 0;
    return false;
}

// Returns 1 for a move to be searched a ply deeper. A recapture qualifies when it wins nearly the
// full value: for a captured piece worth 300 the exchange must give more than 250. A
// recaptureSquare of -1 matches no move.
int Search::moveExtension(const Move& m, int recaptureSquare) {
    const int captured = pos.getPiece(m.to);
    if (m.to == recaptureSquare && staticExchangeEval(m) > pieceValue[captured] - 50)
        return 1;
    // The second case: the mover has nothing but pawns and takes the opponent's last piece, while
    // more than 100 of pawn value is on the board.
    if (captured != Piece::EMPTY && pos.whitePawnMaterial + pos.blackPawnMaterial > 100) {
        const bool white = pos.isWhiteMove();
        const int ownMtrl = white ? pos.whiteMaterial : pos.blackMaterial;
        const int ownPawns = white ? pos.whitePawnMaterial : pos.blackPawnMaterial;
        const int oppPieces =
            white ? pos.blackMaterial - pos.blackPawnMaterial : pos.whiteMaterial - pos.whitePawnMaterial;
        if (ownMtrl == ownPawns && pieceValue[captured] == oppPieces)
            return 1;  // the capture leaves a pawn ending
    }
    return 0;
}

bool Search::weakPlaySkipMove(const Position& p, const Move& m, int ply) const {
    // The random number comes from the move, the position key and the seed, not from a running
    // generator. The same move in the same position is therefore judged alike each time it comes
    // up at that ply in the same circumstances.
    const uint64_t rnd = Position::pieceSquareKeys[Piece::EMPTY][m.from] ^ p.hashKey ^ randomSeed ^
                         Position::pieceSquareKeys[Piece::EMPTY][m.to];
    const double h = double((rnd & 0x7FFFFFFFFFFFFFFFULL) % 1000000000ULL) / 1e9;

    const int mtrl = p.whiteMaterial + p.blackMaterial;
    // Grows with the material from 30 to 100; a sum of 2508 gives 35 + 30 = 65. With less material
    // the ply adds less to x, so fewer moves are skipped.
    const int l = mtrl > 5016 ? 100 : mtrl < 0 ? 30 : mtrl * 70 / 5016 + 30;
    // q falls as x grows, so deeper plies and lower strength skip more. The strength term is 17 /
    // 3, about 5.7, at strength 0 and -11 at strength 1000, where q is close to 1 near the root.
    const double x = ply * l * 0.01 + (17 - strength * 0.001 * 50) / 3;
    const double q = 1 / (std::exp(x) + 1);

    // Conspicuous moves are overlooked less often: with q = 0.5 a plain quiet move is kept with
    // probability 0.5 and the others with 1 - 0.25 = 0.75. The test ply > 1 comes first because
    // plyInfo[ply - 2] does not exist before that.
    double keep;
    if (p.getPiece(m.to) == Piece::EMPTY && ply > 1 && m.from != plyInfo[ply - 2].currentMove.to)
        keep = q;
    else  // captures, moves at ply 1, and moving the same piece again
        keep = 1 - (1 - q) * (1 - q);
    return h > keep;
}

namespace {

// Sets a per-ply flag for the life of a scope and sets it back afterwards, also
// when an exception passes.
class FlagScope {
public:
    // The value to set back is given by the caller and not read from the flag.
    FlagScope(bool& flag0, bool during, bool after) : flag(flag0), afterValue(after) { flag = during; }
    ~FlagScope() { flag = afterValue; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
    bool afterValue;
};

// A sub-search at the same ply (null-move verification, internal iterative deepening,
// singular test) marks the previous ply's current move with the null-move marker and
// restores it afterwards.
class SamePlyScope {
public:
    SamePlyScope(SearchPlyInfo& prev0, uint64_t nodeOfPly) : prev(prev0) {
        savedMove = prev.currentMove;
        savedMoveNo = prev.currentMoveNo;
        savedNode = prev.treeLogNode;
        // A move from a square to itself cannot be a real move, so it serves as the marker.
        prev.currentMove = Move(1, 1, Piece::EMPTY, 0);
        // makeSplitPoint reads this number from the previous ply, so a split point at the first
        // node of the sub-search is filed under parent move -1.
        prev.currentMoveNo = -1;
        prev.treeLogNode = nodeOfPly;
    }
    ~SamePlyScope() {
        prev.currentMove = savedMove;
        prev.currentMoveNo = savedMoveNo;
        prev.treeLogNode = savedNode;
    }
    SamePlyScope(const SamePlyScope&) = delete;
    SamePlyScope& operator=(const SamePlyScope&) = delete;

private:
    SearchPlyInfo& prev;
    Move savedMove;
    int savedMoveNo;
    uint64_t savedNode;
};

// Clears the excluded move of a singular test when the test ends.
class ExcludedMoveScope {
public:
    // negaScout takes a non-empty excluded move as the sign of a singular test. If it stayed set,
    // the next node at this ply would leave out the table and skip a move.
    ExcludedMoveScope(Move& excluded0, const Move& m) : excluded(excluded0) { excluded = m; }
    ~ExcludedMoveScope() { excluded = Move(); }
    ExcludedMoveScope(const ExcludedMoveScope&) = delete;
    ExcludedMoveScope& operator=(const ExcludedMoveScope&) = delete;

private:
    Move& excluded;
};

// The side to move has a piece besides its pawns, and a pawn.
bool hasPieceAndPawn(const Position& pos) {
    // Material sums leave the king out, so more material than pawn material means a piece. Null
    // move, reverse futility and late-move pruning ask for this, since in pawn endings being
    // forced to move is often a disadvantage.
    return pos.isWhiteMove() ? pos.whiteMaterial > pos.whitePawnMaterial && pos.whitePawnMaterial > 0
                             : pos.blackMaterial > pos.blackPawnMaterial && pos.blackPawnMaterial > 0;
}

// False as soon as one bound is a mate score; the margin-based pruning below makes no sense there.
constexpr bool isNormalWindow(int alpha, int beta) {
    return alpha >= -MATE_THRESHOLD && beta <= MATE_THRESHOLD;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Negascout

std::shared_ptr<SplitPoint> Search::makeSplitPoint(int alpha, int beta, int ply, int depth) {
    if constexpr (threadProfiling)
        if (ThreadProfile* prof = ThreadProfile::current)
            prof->splitPoints++;
    // The parent is the innermost open split point, and the move number of the previous ply says
    // which of its moves leads here. posHashFirstNew goes along so that repetitions can be judged
    // by the same rule as here.
    return std::make_shared<SplitPoint>(threadNo, spVec.back(), plyInfo[ply - 1].currentMoveNo, pos,
                                        posHashList, posHashListSize, plyInfo[ply], kt, ht, alpha, beta, ply,
                                        depth, posHashFirstNew);
}

// Looks through the open split points from the outermost inwards for a move whose stored score
// reaches beta. The first one found is thrown, and unwinding to its ply drops every split point
// inside it, whose results no longer matter.
void Search::throwHelperFailHigh() {
    for (size_t k = 1; k < spVec.size(); k++) {
        const SplitPoint& sp = *spVec[k];
        for (int m = 0; m < int(sp.spMoves.size()); m++) {
            const int score = sp.spMoves[m].score.load(std::memory_order_relaxed);
            if (score >= sp.beta)
                throw FailHighException{sp.ply, m, score, sp.posHashListSize};
        }
    }
}

int Search::negaScout(bool smp, bool tb, int alpha, int beta, int ply, int depth, int recaptureSquare,
                      bool inCheck) {
    auto search = [&]() __attribute__((always_inline)) {  // no call of its own on the hot path
        // Chooses the template instance for this node. A node is shared only with at most 31
        // entries in spVec and enough depth, and probes tablebases only from minProbeDepth on. The
        // wishes smp and tb are passed down, and each child decides anew.
        const bool useSmp = smp && spVec.size() <= 31 && depth >= splitDepthThreshold();
        const bool useTb = tb && depth >= minProbeDepth;
        if (useSmp)
            return useTb ? negaScout<true, true>(alpha, beta, ply, depth, recaptureSquare, inCheck)
                         : negaScout<true, false>(alpha, beta, ply, depth, recaptureSquare, inCheck);
        return useTb ? negaScout<false, true>(alpha, beta, ply, depth, recaptureSquare, inCheck)
                     : negaScout<false, false>(alpha, beta, ply, depth, recaptureSquare, inCheck);
    };
    if constexpr (!treeLogging) {
        return search();
    } else {
        if (!treeLog.isOpened())
            return search();
        // The node's children name it as parent through this ply's record; a search at
        // the same ply borrows the record and gives it back, also when unwinding.
        const SearchPlyInfo& prev = plyInfo[ply - 1];
        const int64_t nodesBefore = totalNodes;
        const uint64_t node = treeLog.logNodeStart(prev.treeLogNode, prev.currentMove, alpha, beta, ply,
                                                   std::max(depth, 0), prev.currentMoveNo);
        // Puts the old node number back when the scope ends, also when an exception passes
        // through.
        struct Slot {
            uint64_t& slot;
            uint64_t saved;
            ~Slot() { slot = saved; }
        } slot{plyInfo[ply].treeLogNode, plyInfo[ply].treeLogNode};
        slot.slot = node;
        const int s = search();
        // 3 marks a score at or below alpha, 2 one at or above beta and 1 a score inside the
        // window.
        const int type = s <= alpha ? 3 : s >= beta ? 2 : 1;
        treeLog.logNodeEnd(node, s, type, eval.evaluate(pos), pos.hashKeyWithClock(),
                           int32_t(totalNodes - nodesBefore));
        return s;
    }
}

// Writes the split point's position as the new root of the log, so the nodes searched for that
// move hang below it. The file is opened at the first call that finds it closed.
void Search::logSplitPosition(const SplitPoint& sp, int moveNo) {
    if constexpr (treeLogging) {
        if (!treeLog.isOpened())
            treeLog.open(treeLogBase, &pd.totalHelperNodes, threadNo);
        Position spPos;
        sp.getPos(spPos);
        treeLogRoot = treeLog.logPosition(spPos, sp.owningThread(), uint32_t(sp.plyInfo.treeLogNode), moveNo);
    } else {
        (void)sp;
        (void)moveNo;
    }
}

// The split-point variants share the node with helper threads: the null-move search
// gets a one-entry split point as a parent for the split points below it, and the
// move loop runs in two passes, the first offering every move to the queue, the
// second searching them in order and collecting the results helpers stored.
template <bool smp, bool tb>
int Search::negaScout(int alpha, int beta, int ply, int depth, int recaptureSquare, bool inCheck) {
    assert(ply >= 1 && ply < MAX_PLY);  // lines end at the last per-ply record
    // No line through this ply can score better than a mate from here. If alpha already reaches
    // that value, a quicker mate is known and the node need not be searched.
    beta = std::min(beta, MATE_SCORE - ply);
    if (alpha >= beta)
        return alpha;
    // Both tests stand before this node has changed the position or the key list.
    stopTest();
    checkHelperFailHigh();
    if (verbose) {
        if (ply <= 19)
            nodesPlyVec[ply]++;
        if (depth >= 0 && depth <= 19)
            nodesDepthVec[depth]++;
    }

    // Draws by the 50-move rule (unless mated) and by repetition.
    const uint64_t hKey = pos.hashKeyWithClock();
    SearchPlyInfo& pi = plyInfo[ply];
    pi.currentMove = Move();
    pi.currentMoveNo = -1;
    // 100 half-moves without capture or pawn move are a draw, but a mate on the board comes first.
    // Only a side in check can be mated, so legal moves are generated in that case alone.
    if (pos.getHalfMoveClock() >= 100) {
        if (inCheck) {
            MoveList legal;
            MoveGenerator::legalMoves(pos, legal);
            if (legal.size == 0)
                return ply - MATE_SCORE;
        }
        return DRAW_SCORE;
    }
    {
        const int n = posHashListSize;
        // Positions before the last capture or pawn move cannot come back. With 20 keys and a
        // clock of 6 the loop looks at entries 16 and 14: every second one, because the same side
        // must be to move, and none nearer than four half-moves, the shortest way back.
        const int jMin = std::max(n - pos.getHalfMoveClock(), 0);
        bool seenBefore = false;
        for (int j = n - 4; j >= jMin; j -= 2) {
            if (posHashList[j] == pos.hashKey) {
                // A repetition of a position reached in this search is a draw at once. One from
                // before the search needs a second occurrence, which seenBefore remembers. The
                // keys compared leave out the clock, which always differs between repetitions.
                if (j >= posHashFirstNew || seenBefore)
                    return DRAW_SCORE;
                seenBefore = true;
            }
        }
    }

    // Transposition table.
    const bool singularTest = !pi.excludedMove.isEmpty();
    TTEntry ent;
    Move hashMove;
    int evalScore = NO_SCORE;
    bool allowStore = false;
    bool hashMoveFetched = false;  // its child's entries are on their way
    if (singularTest) {
        // The excluded move takes the place of the hash move, so that it lands in slot 0, the one
        // slot where the move loop looks for it. The table is neither read nor written, because a
        // score without this move is not the score of the position.
        hashMove = pi.excludedMove;
    } else if (mainNumaNode || depth > 0) {
        tt.probe(hKey, ent);
        allowStore = true;
        if (ent.getType() != BoundType::EMPTY) {
            evalScore = ent.getEvalScore();
            hashMove = ent.getMove();
            // With a wide window an entry cuts off only if the depth is no greater than the ply.
            // At ply 3 with depth 10 the node is searched anyway, which keeps the principal line
            // near the root from ending in a table hit.
            if ((beta == alpha + 1 || depth <= ply) && ent.isCutOff(alpha, beta, ply, depth)) {
                const int score = ent.getScore(ply);
                // A table cut-off by a quiet move teaches the killers just as a searched one does.
                if (score >= beta && !hashMove.isEmpty() && pos.getPiece(hashMove.to) == Piece::EMPTY &&
                    ply < KillerMoves::MAX_PLY)
                    kt.addKiller(ply, hashMove);
                pi.bestMove = hashMove;
                return score;
            }
            // The hash move is likely searched first: its child's entries can load meanwhile.
            if (!hashMove.isEmpty()) {
                const uint64_t childKey = pos.hashAfterMove(hashMove);
                tt.prefetch(childKey);
                eval.prefetch(childKey);
                hashMoveFetched = true;
            }
        }
    }
    // Stores under the key with the clock. evalScore is captured by reference, so the entry
    // carries the static score if it is known by then and NO_SCORE otherwise. Nothing is written
    // at nodes that did not probe the table.
    auto store = [&](const Move& m, BoundType type, int score) {
        if (allowStore) {
            Move sm = m;
            sm.score = score;
            tt.storeEntry(hKey, sm, type, ply, depth, evalScore);
        }
    };
    // Evaluates on first use and keeps the value, which may also have come from the table entry.
    auto staticEval = [&] {
        if (evalScore == NO_SCORE)
            evalScore = eval.evaluate(pos);
        return evalScore;
    };

    // Tablebases.
    if constexpr (tb) {
        const int nPieces = BitBoard::bitCount(pos.occupiedBB());
        // A singular test must not probe: a tablebase knows the position with all its moves,
        // including the excluded one.
        if (depth >= minProbeDepth && !singularTest && nPieces <= TBProbe::maxPieces) {
            TTEntry tbEnt;
            if (TBProbe::tbProbe(pos, ply, alpha, beta, tt, tbEnt, nPieces)) {
                // The result takes the place of the table entry: the fail-high and fail-low
                // rules below then keep a tablebase bound that the search cannot improve.
                ent = tbEnt;
                tbHits++;
                // A probe counts as 1000 nodes towards the next stop test, since it can take far
                // longer than an ordinary node.
                nodesToGo -= 1000;
                int s = tbEnt.getScore(ply);
                BoundType type = tbEnt.getType();
                bool haveResult = false;
                // An exact draw. Above depth 15 it ends the node only when the window lies wholly
                // on one side: with alpha 120 the result is 70 as an upper bound, with beta -120
                // it is -70 as a lower bound. Otherwise the search goes on. Up to depth 15 the
                // draw gets a score from drawBandScore, which uses the static evaluation.
                if (s == 0 && type == BoundType::EXACT) {
                    if (depth > 15) {
                        if (alpha > 69) {
                            s = 70;
                            type = BoundType::UPPER;
                            haveResult = true;
                        } else if (beta < -69) {
                            s = -70;
                            type = BoundType::LOWER;
                            haveResult = true;
                        }
                    } else {
                        s = Evaluator::drawBandScore(staticEval(), tbEnt.getEvalScore());
                        haveResult = true;
                    }
                } else {
                    // A bound at the draw score never cuts deep in the tree: it only raises alpha.
                    const bool deepDrawBound = s == 0 && depth > 15;
                    if (s == 0 && !deepDrawBound)
                        s = Evaluator::drawBandScore(0, tbEnt.getEvalScore());
                    // An exact value, or a bound that lies outside the window on its own side,
                    // settles the node. A lower bound inside the window raises alpha to s - 1
                    // instead, so that a score of exactly s still counts as an improvement.
                    if (!deepDrawBound &&
                        (type == BoundType::EXACT || (type == BoundType::LOWER && s >= beta) ||
                         (type == BoundType::UPPER && s <= alpha)))
                        haveResult = true;
                    else if (type == BoundType::LOWER && s > alpha)
                        alpha = s - 1;
                }
                if (haveResult) {
                    store(emptyMove, type, s);
                    return s;
                }
            }
        }
    }

    // Leaf. The last per-ply record also ends every line.
    if (depth + (inCheck ? 1 : 0) < 1 || ply >= MAX_PLY - 1) {
        // A node in check gets one ply more before it ends here, so a check at depth 0 is still
        // answered in the full move loop. q0Eval hands quiescence the static score if it is known
        // and brings back the one it computed.
        q0Eval = evalScore;
        pi.bestMove = Move();
        const int s = quiescence(alpha, beta, ply, 0, inCheck);
        pi.bestMove.score = s;
        if (allowStore) {
            // The score is classed by the window: at or below alpha it is an upper bound, at or
            // above beta a lower bound, and exact in between.
            const BoundType type = s <= alpha  ? BoundType::UPPER
                                   : s >= beta ? BoundType::LOWER
                                               : BoundType::EXACT;
            tt.storeEntry(hKey, pi.bestMove, type, ply, depth, q0Eval);
        }
        return s;
    }

    const bool normalWindow = isNormalWindow(alpha, beta);
    const bool nullWindow = beta == alpha + 1;

    // Razoring.
    if (normalWindow && depth <= 3 && nullWindow && !singularTest) {
        // Razoring tries quiescence where the static score is far below beta. Take beta 50, alpha
        // 49 and a margin of 200: the static score must be below -150, and quiescence must return
        // -151 or less to end the node. A better result is dropped and the normal search follows.
        const int margin = depth <= 1 ? int(RazorMargin1) : int(RazorMargin2);
        if (staticEval() < beta - margin) {
            q0Eval = evalScore;
            const int s = quiescence(alpha - margin, beta - margin, ply, 0, inCheck);
            if (s <= alpha - margin) {
                store(emptyMove, BoundType::UPPER, s);
                return s;
            }
        }
    }

    // Reverse futility pruning.
    const bool pieceAndPawn = hasPieceAndPawn(pos);
    if (normalWindow && !inCheck && depth <= 4 && !singularTest && pieceAndPawn) {
        // The static score beats beta by a margin that depends on the depth, so the node returns
        // without trying a move. The margin is taken off the returned bound.
        const int margin = depth <= 1   ? int(ReverseFutilityMargin1)
                           : depth == 2 ? int(ReverseFutilityMargin2)
                           : depth == 3 ? int(ReverseFutilityMargin3)
                                        : int(ReverseFutilityMargin4);
        if (staticEval() - margin >= beta) {
            store(emptyMove, BoundType::LOWER, evalScore - margin);
            return evalScore - margin;
        }
    }

    // Null move.
    if (!inCheck && depth >= 3 && pi.allowNullMove && beta <= MATE_THRESHOLD && !singularTest &&
        pieceAndPawn) {
        // The null move lets the opponent move twice and searches with less depth: from depth 10
        // down to 6, and at depth 3 straight into quiescence.
        const int r = std::min(depth, 4);
        const BoundType et = ent.getType();
        // If the table has a search at least as deep as the null move would be and it stayed below
        // beta, the null move is expected to fail and is left out.
        const bool tableSaysBelow = (et == BoundType::EXACT || et == BoundType::UPPER) &&
                                    ent.getDepth() >= depth - r && ent.getScore(ply) < beta;
        if (!tableSaysBelow && staticEval() >= beta) {
            // Fail-high statistics of the null move: r is the verified result when a
            // verification ran, else the null-move result.
            auto recordNull = [&](int res) {
                // Recorded for depth 11 and more, where r is 4 and 11 - 4 reaches 7. The null move
                // is filed under move number -1 of the parent.
                if constexpr (smp)
                    if (depth - r >= 7)
                        pd.fhInfo.recordResult(-1, plyInfo[ply + 1].currentMoveNo, res < beta, false);
            };
            int s;
            {
                // Filled in the shared variants only. The scope closes with the inner braces,
                // before the verification search starts, so split points made there do not hang
                // below the null move.
                std::optional<SplitPointScope> nullScope;
                if constexpr (smp) {
                    nullScope.emplace(pd, spVec, pending);
                    nullScope->setSplitPoint(makeSplitPoint(alpha, beta, ply, depth));
                    // The single entry holds an empty move, and the owner takes it over at once
                    // with setCurrentMove. It exists so that split points deeper down have a
                    // parent.
                    nullScope->addMove(0, SplitMoveEntry(Move(), 0, 0, -1, false));
                    nullScope->enqueue();
                    nullScope->setCurrentMove(0, alpha);
                }
                // Two null moves in a row would lead back to the same position with less depth, so
                // the child may not make one.
                FlagScope noNull(plyInfo[ply + 1].allowNullMove, false, true);
                plyInfo[ply + 1].bestMove = Move();
                // The right to take en passant ends with the pass, so the square is removed for
                // the search and put back after it. Both setters keep hashKey in step. If the
                // search throws, the pass is not undone here; the catching level restores the
                // whole position.
                const int epSquare = pos.getEpSquare();
                pos.setWhiteMove(!pos.isWhiteMove());
                pos.setEpSquare(-1);
                s = -negaScout(smp, tb, -beta, -beta + 1, ply + 1, depth - r, -1, false);
                pos.setEpSquare(epSquare);
                pos.setWhiteMove(!pos.isWhiteMove());
            }
            if (s >= beta) {
                // Up to depth 9 the null-move result is accepted as it is. A mate score becomes
                // beta, because a mate that needs an extra move for one side proves nothing about
                // the real position.
                if (depth <= 9) {
                    recordNull(s);
                    const int res = s > MATE_THRESHOLD ? beta : s;
                    store(emptyMove, BoundType::LOWER, res);
                    return res;
                }
                int v;
                {
                    // From depth 10 the fail high is verified by a reduced search of the same node
                    // without null move. It guards against positions in which any move makes
                    // things worse.
                    FlagScope noNullHere(pi.allowNullMove, false, true);
                    SamePlyScope marker(plyInfo[ply - 1], pi.treeLogNode);
                    v = negaScout(smp, tb, beta - 1, beta, ply, depth - r, recaptureSquare, inCheck);
                }
                recordNull(v);
                if (v >= beta)
                    return v > MATE_THRESHOLD ? beta : v;
            } else {
                recordNull(s);
            }
        }
    }

    // Futility flag and internal iterative deepening.
    bool futilityPrune = false;
    int futilityScore = alpha;
    if (normalWindow && !inCheck && depth <= 4 && !singularTest) {
        const int margin = depth <= 1   ? int(FutilityMargin1)
                           : depth == 2 ? int(FutilityMargin2)
                           : depth == 3 ? int(FutilityMargin3)
                                        : int(FutilityMargin4);
        // An optimistic score for quiet moves. If even that does not exceed alpha, the move loop
        // gives it to quiet moves as their score without searching them; it cannot raise alpha, so
        // the outcome stays a fail low.
        futilityScore = staticEval() + margin;
        futilityPrune = futilityScore <= alpha;
    }
    // A move with from and to both 0 is the empty move. Without a hash move a shallower search of
    // this node is run to find one: two plies less in a wide window, three eighths of the depth in
    // a null window, so depth 16 gives 6.
    if (depth >= 5 && hashMove.from == 0 && hashMove.to == 0 && (depth > 8 || !nullWindow) && !singularTest) {
        {
            SamePlyScope marker(plyInfo[ply - 1], pi.treeLogNode);
            // The returned score is ignored. What counts is the entry this search leaves in the
            // table, read again just below.
            negaScout(smp, tb, alpha, beta, ply, !nullWindow ? depth - 2 : depth * 3 / 8, -1, inCheck);
        }
        TTEntry ent2;
        tt.probe(hKey, ent2);
        if (ent2.getType() != BoundType::EMPTY) {
            ent = ent2;
            hashMove = ent.getMove();
        }
    }

    MoveList moves;
    if (inCheck)
        MoveGenerator::checkEvasions(pos, moves);
    else
        MoveGenerator::pseudoLegalMoves(pos, moves);
    // Worked out once and used for every move of the list. It stays valid because the position is
    // back in this state whenever the loop looks at the next move.
    MoveGenerator::CheckInfo checkInfo;
    MoveGenerator::checkInfo(pos, checkInfo);

    // Move loop: preparation.
    bool hashFirst = false;
    bool movesScored = false;
    SelectionKeys keys;  // the plain loop's selection keys, made with the scores
    // With a hash move in front the other moves are not scored yet. If it causes a cut-off, their
    // scoring is saved altogether.
    if (!hashMove.isEmpty() && selectHashMove(moves, hashMove)) {
        hashFirst = true;
    } else {
        scoreMoveList(moves, ply, 0);
        if constexpr (!smp)
            keys.build(moves, 0);
        movesScored = true;
    }

    bool singular = false;
    // Tests whether the hash move is much better than all others. It needs a table score that is
    // exact or a lower bound and comes from a search at most three plies shallower. A hash move
    // that is extended anyway is not tested.
    if (hashFirst && depth > 6 && !inCheck && !singularTest && ent.getType() != BoundType::UPPER &&
        ent.getDepth() >= depth - 3) {
        const int t = ent.getScore(ply);
        if ((std::abs(t) <= MATE_THRESHOLD || !normalWindow) &&
            moveExtension(hashMove, recaptureSquare) <= 0 && depth + ply <= 99 &&
            MoveGenerator::isLegal(pos, hashMove, inCheck)) {
            int v;
            {
                ExcludedMoveScope excluded(pi.excludedMove, hashMove);
                SamePlyScope marker(plyInfo[ply - 1], pi.treeLogNode);
                // Searches the node without the hash move at half depth. With a table score of 40
                // the window is 14 to 15; if the rest stays below 15 the hash move is singular,
                // and moveParams extends it by one ply.
                v = negaScout(smp, tb, t - 26, t - 25, ply, depth / 2, recaptureSquare, inCheck);
            }
            singular = v < t - 25;
        }
    }

    int lmpLimit = 256;
    // Sets from which slot on quiet moves may be dropped. The value 256 acts as no limit, as a
    // chess position offers fewer moves than that.
    if (nullWindow && pieceAndPawn) {
        lmpLimit = depth <= 1   ? int(LMPMoveCountLimit1)
                   : depth == 2 ? int(LMPMoveCountLimit2)
                   : depth == 3 ? int(LMPMoveCountLimit3)
                   : depth == 4 ? int(LMPMoveCountLimit4)
                                : 256;
    }

    // Extension, reductions, child depth and recapture square of move i.
    struct MoveParams {
        int lmr, newDepth, childRecapture;
    };
    // Used when moves are offered to helpers and again when the owner searches them. Each caller
    // has its own quiet-move counter, so offering the list does not disturb the owner's count.
    auto moveParams = [&](int i, const Move& m, bool quiet, bool gc, int& quietCount) {
        const int captured = pos.getPiece(m.to);
        int ext = inCheck ? 1 : moveExtension(m, recaptureSquare);
        if (i == 0 && singular)
            ext = 1;

        int lmr = 0;
        int see = 0;
        const int mover = pos.getPiece(m.from);
        // Reductions are for quiet moves without extension, check or advanced passed pawn. Only
        // these raise the counter, and the reduction grows to 2 and 3 plies as it passes the two
        // limits. A losing capture is quiet in this sense too, but gets at most one ply.
        if (depth >= 2 && ext == 0 && quiet && !gc && !isPassedPawnPush(pos, m)) {
            quietCount++;
            const bool toEmpty = captured == Piece::EMPTY;
            if (depth > 4 && quietCount > LMRMoveCountLimit2 && toEmpty)
                lmr = 3;
            else if (quietCount > LMRMoveCountLimit1 && depth != 2 && toEmpty)
                lmr = 2;
            else if (i > 1)
                lmr = 1;
        }
        // A check by a dearer piece that loses material is searched one ply shallower. This is
        // kept apart from lmr because it stays in force when a reduced move is searched again.
        if (gc && depth >= 4 && pieceValue[mover] > pieceValue[captured] && staticExchangeEval(m) < 0)
            see = 1;
        // At depth 8 with a reduction of 2 the child gets 8 - 1 - 2 = 5, and a repeated search
        // gets 5 + 2 = 7.
        const int newDepth = depth + ext - 1 - lmr - see;

        int childRecapture = -1;
        // Names the target square if an even trade starts here, with piece values and exchange
        // result within 49. The child then extends a recapture on that square.
        if (captured != Piece::EMPTY && (gc || depth + ext > 1) &&
            std::abs(pieceValue[captured] - pieceValue[mover]) <= 49 && std::abs(staticExchangeEval(m)) <= 49)
            childRecapture = m.to;
        return MoveParams{lmr, newDepth, childRecapture};
    };
    // A move is quiet if it does not promote, scores at most 52 and either goes to an empty square
    // or is a capture with a negative score. The test reads the ordering score, so it must run
    // before the loop puts the search result in its place.
    auto isQuiet = [&](const Move& m) {
        return m.promoteTo == Piece::EMPTY && m.score <= 52 &&
               (m.score < 0 || pos.getPiece(m.to) == Piece::EMPTY);
    };

    // Split point: the list sorted, then every move that will be searched offered
    // to the queue with the parameters it is to be searched with. A hash move in
    // front is searched before the other moves are scored, as in the plain loop, so
    // that their order has learnt from its subtree; they are then offered when the
    // owner takes over the next move.
    std::optional<SplitPointScope> scope;
    int offerQuietCount = 0;
    // Sorts the slots first and then adds the legal moves. The slot number goes into the split
    // point with each move, and later results and fail highs refer to it. The list therefore must
    // not be reordered once its moves are offered.
    auto offerMoves = [&](int from, int to) {
        for (int i = from; i < to; i++) {
            if (i == 1 && !movesScored) {
                scoreMoveList(moves, ply, 1);
                movesScored = true;
            }
            if (!(i == 0 && hashFirst))
                selectBestMove(moves, i);
        }
        for (int i = from; i < to; i++) {
            const Move& m = moves.m[i];
            // Slot 0 is enough for this test, since a singular test puts the excluded move there.
            if (i == 0 && m.equals(pi.excludedMove))
                continue;
            if (!MoveGenerator::isLegal(pos, m, inCheck, checkInfo))
                continue;
            const bool gc = MoveGenerator::givesCheck(pos, m, checkInfo);
            const MoveParams mp = moveParams(i, m, isQuiet(m), gc, offerQuietCount);
            scope->addMove(i, SplitMoveEntry(m, mp.lmr, mp.newDepth, mp.childRecapture, gc));
        }
    };
    const bool offerAfterHashMove = smp && hashFirst && moves.size > 1;
    if constexpr (smp) {
        scope.emplace(pd, spVec, pending);
        scope->setSplitPoint(makeSplitPoint(alpha, beta, ply, depth));
        if (offerAfterHashMove) {
            offerMoves(0, 1);  // slot 0 only: its order is known, the rest is not scored yet
        } else {
            offerMoves(0, moves.size);
        }
        scope->enqueue();
    }

    // A helper's fail high at this node's split point unwinds the owner to here.
    try {
        // Move loop.
        const int sentinel = ply - MATE_SCORE;
        int bestScore = sentinel;
        // Upper end of the search window: beta for the first move, then alpha + 1, since later
        // moves only have to be shown to be no better.
        int b = beta;
        int bestIdx = -1;
        int quietCount = 0;
        bool haveScore = false;
        bool searchedAny = false;
        bool selectedAhead = false;  // slot i holds its move already
        for (int i = 0; i < moves.size; i++) {
            if constexpr (smp)
                if (i == 1 && offerAfterHashMove)
                    offerMoves(1, moves.size);  // kept by the scope until the next take-over
            if (i == 1 && !movesScored) {
                scoreMoveList(moves, ply, 1);
                if constexpr (!smp)
                    keys.build(moves, 1);
                movesScored = true;
            }
            // Picking the best remaining move stops once slot i is past the pruning limit and at
            // least four quiet moves have been counted. The rest is then taken in the order it
            // has.
            if (!smp && !(i == 0 && hashFirst) && !(i >= lmpLimit && quietCount >= 4) && !selectedAhead)
                keys.selectBest(moves, i);  // a split point's list is sorted already
            // The child's entries are on their way for a move chosen ahead and for the
            // hash move, fetched right after the probe.
            const bool fetchedAhead = selectedAhead || (i == 0 && hashFirst && hashMoveFetched);
            selectedAhead = false;
            Move& m = moves.m[i];
            const int captured = pos.getPiece(m.to);
            const bool quiet = isQuiet(m);
            const bool gc = MoveGenerator::givesCheck(pos, m, checkInfo);

            // Stays the score of a futile move, which skips the search below and goes directly to
            // the score update.
            int s = futilityScore;
            bool futile = false;
            // Pruning waits until some move has a real score. That move has been searched, so a
            // node whose later moves are all pruned is not mistaken for stalemate after the loop.
            if (!gc && quiet && haveScore && !isPassedPawnPush(pos, m)) {
                if (normalWindow && bestScore >= -MATE_THRESHOLD && i >= lmpLimit)
                    continue;  // late-move pruning
                futile = futilityPrune;
            }
            if (!futile) {
                if (!fetchedAhead) {
                    const uint64_t nextKey = pos.hashAfterMove(m);
                    tt.prefetch(nextKey);
                    eval.prefetch(nextKey);
                }
                if (i == 0 && m.equals(pi.excludedMove))
                    continue;
                if (!MoveGenerator::isLegal(pos, m, inCheck, checkInfo))
                    continue;

                const MoveParams mp = moveParams(i, m, quiet, gc, quietCount);
                const int lmr = mp.lmr;
                const int newDepth = mp.newDepth;
                const int childRecapture = mp.childRecapture;

                // Once the list is scored, choose the next move now, as the loop would after
                // this one (nothing changes the scores behind slot i meanwhile), so that its
                // child's entries load while this move is searched.
                if (!smp && movesScored && i + 1 < moves.size && !(i + 1 >= lmpLimit && quietCount >= 4)) {
                    keys.selectBest(moves, i + 1);
                    selectedAhead = true;
                    const uint64_t aheadKey = pos.hashAfterMove(moves.m[i + 1]);
                    tt.prefetch(aheadKey);
                    eval.prefetch(aheadKey);
                }

                // The key of the position being left goes into the list before the move is made,
                // so a child compares itself with its ancestors and not with itself. The entry is
                // dropped again after the search.
                posHashList[posHashListSize++] = pos.hashKey;
                UndoInfo ui;
                pos.makeMove(m, ui);
                totalNodes++;
                nodesToGo--;
                // The levels below read this: split points take the move number as their link to
                // the parent, and weak play looks at the move two plies back.
                pi.currentMove = m;
                pi.currentMoveNo = i;
                pi.lmr = lmr;
                // At a split point the move is taken over first; a helper may have finished it.
                int helperScore = NO_SCORE;
                if constexpr (smp)
                    helperScore = scope->setCurrentMove(i, alpha);
                // A score from a helper replaces the search. NO_SCORE and the mated score are not
                // accepted as such a result, and the owner then searches the move itself.
                if (helperScore != NO_SCORE && helperScore != sentinel) {
                    s = helperScore;
                    if constexpr (threadProfiling)
                        if (ThreadProfile* prof = ThreadProfile::current)
                            prof->helperResults++;
                } else {
                    [[maybe_unused]] const int64_t nodesBefore = totalNodes;
                    s = -negaScout(smp, tb, -b, -alpha, ply + 1, newDepth, childRecapture, gc);
                    // A reduced move that beats alpha is searched again at its unreduced depth
                    // with the full window. An unreduced one is repeated only if its null-window
                    // score falls inside the real window; when b already equals beta, a second
                    // search would be the same as the first.
                    if (lmr > 0) {
                        if (s > alpha) {
                            pi.lmr = 0;
                            s = -negaScout(smp, tb, -beta, -alpha, ply + 1, newDepth + lmr, childRecapture,
                                           gc);
                        }
                    } else if (s > alpha && s < beta && b != beta) {
                        s = -negaScout(smp, tb, -beta, -alpha, ply + 1, newDepth, childRecapture, gc);
                    }
                    if constexpr (smp && threadProfiling)
                        if (ThreadProfile* prof = ThreadProfile::current; prof && prof->lastTakeFromHelper) {
                            prof->lastTakeFromHelper = false;
                            prof->takenFromHelper++;
                            prof->takenFromHelperNodes += uint64_t(totalNodes - nodesBefore);
                        }
                }
                if constexpr (smp) {
                    // Null-window nodes and wide-window nodes feed separate statistics: the former
                    // under this move and the child's last move number, the latter by move number
                    // alone.
                    if (beta == alpha + 1)
                        pd.fhInfo.recordResult(
                            i, plyInfo[ply + 1].currentMoveNo, s <= alpha,
                            !SplitPoint::firstMoveChainParity(scope->getSplitPoint().get()));
                    else
                        pd.fhInfo.recordPvResult(i, s > alpha);
                }
                posHashListSize--;
                pos.unMakeMove(m, ui);
                searchedAny = true;
            }
            // Weak play drops a move after its search, and only once another move has a score, so
            // it cannot make a node look like mate.
            if (weak && haveScore && weakPlaySkipMove(pos, m, ply))
                s = sentinel;  // can be neither best nor a cut-off
            else if (s != sentinel)
                haveScore = true;
            m.score = s;
            // bestScore may stay below alpha and is what a fail low returns. Futile moves take
            // part in it with their estimated score.
            bestScore = std::max(bestScore, s);
            if (s > alpha) {
                alpha = s;
                bestIdx = i;
                pi.bestMove.setMove(m.from, m.to, m.promoteTo, pi.bestMove.score);
            }
            if (alpha >= beta) {
                // A quiet move that causes a cut-off is remembered as killer and gains history
                // points. The moves to empty squares in the slots before it lose some, whether or
                // not they were actually searched.
                if (captured == Piece::EMPTY) {
                    if (ply < KillerMoves::MAX_PLY)
                        kt.addKiller(ply, m);
                    ht.addSuccess(pos, m, depth);
                    for (int j = i - 1; j >= 0; j--)
                        if (pos.getPiece(moves.m[j].to) == Piece::EMPTY)
                            ht.addFail(pos, moves.m[j], depth);
                }
                const BoundType et = ent.getType();
                const int ts = ent.getScore(ply);
                if ((et == BoundType::EXACT || et == BoundType::UPPER) && ts < beta && ts < -MATE_THRESHOLD)
                    store(emptyMove, BoundType::UPPER, ts);  // a stored mated bound stays
                else
                    store(m, BoundType::LOWER, alpha);
                return alpha;
            }
            b = alpha + 1;
        }

        // No legal move and no check is stalemate. In a singular test it means that the excluded
        // move is the only legal one; returning alpha then lies below the test's limit, so that
        // move counts as singular.
        if (!searchedAny && !inCheck) {
            if (singularTest)
                return alpha;
            store(emptyMove, BoundType::EXACT, DRAW_SCORE);  // stalemate
            return DRAW_SCORE;
        }
        // alpha was raised without reaching beta, so the score is exact.
        if (bestIdx >= 0) {
            store(moves.m[bestIdx], BoundType::EXACT, bestScore);
            return bestScore;
        }
        const BoundType et = ent.getType();
        const int ts = ent.getScore(ply);
        // The table or a tablebase already proves a winning mate score above alpha. It is kept and
        // returned, since the weaker result of this search must not overwrite it.
        if ((et == BoundType::EXACT || et == BoundType::LOWER) && ts > alpha && ts > MATE_THRESHOLD) {
            store(ent.getMove(), BoundType::LOWER, ts);
            return ts;
        }
        // No move beat alpha. A mated node also ends here with bestScore still at its starting
        // value.
        store(emptyMove, BoundType::UPPER, bestScore);
        return bestScore;
    } catch (const FailHighException& e) {
        // Fail highs of other plies are passed on upwards. Only the shared variants own a split
        // point, so the others always pass them on.
        if (!smp || e.ply != ply)
            throw;
        // The exception jumped over the undo steps of all deeper levels. Position and key count
        // are therefore taken from the split point and the exception instead of being unwound move
        // by move.
        scope->getSplitPoint()->getPos(pos);
        posHashListSize = e.posHashListSize;
        moves.m[e.moveNo].score = e.score;
        store(moves.m[e.moveNo], BoundType::LOWER, e.score);
        return e.score;
    }
}

// The template body is visible only in this file, so all four variants are instantiated here for
// callers that see just the declaration.
template int Search::negaScout<false, false>(int, int, int, int, int, bool);
template int Search::negaScout<false, true>(int, int, int, int, int, bool);
template int Search::negaScout<true, false>(int, int, int, int, int, bool);
template int Search::negaScout<true, true>(int, int, int, int, int, bool);

// ---------------------------------------------------------------------------------------
// Iterative deepening and the root

void Search::getRootMoves(const MoveList& scMovesIn, std::vector<RootMoveInfo>& rootMoves, int maxDepth) {
    MoveList moves = scMovesIn;
    // Without time, node or depth limit all moves stay in, even where a tablebase knows which ones
    // are best. With a limit, the tablebase may thin them out.
    const bool unlimited = maxTimeMillis.load(std::memory_order_relaxed) < 0 && maxNodes < 0 && maxDepth < 0;
    if (!unlimited) {
        MoveList legal;
        MoveGenerator::legalMoves(pos, legal);
        if (legal.size == scMovesIn.size) {  // no "searchmoves" restriction
            std::vector<Move> keep;
            if (TBProbe::filterRootMoves(pos, legal, keep, tt))
                moves.filter(keep);
        }
    }

    // Weak play: a reproducible random subset, always with the move at index c mod n.
    const int n = moves.size;
    std::vector<bool> chosen(n, true);
    // Below strength 100 some root moves are left out, each kept with probability strength squared
    // / 10000; strength 50 keeps about a quarter. The forced index makes sure that at least one
    // remains.
    if (n > 0 && strength < 100) {
        uint64_t c = randomSeed ^ pos.hashKey;
        const int forced = int(c % uint64_t(n));
        const double p = strength * strength * 0.0001;
        for (int i = 0; i < n; i++) {
            // One step of a linear congruential generator in wrapping 64-bit arithmetic. Started
            // from the seed and the position key, it picks the same subset again for the same
            // position and move list.
            c = c * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
            const double r = double((c & 0x7FFFFFFFFFFFFFFFULL) % 1000000000ULL) / 1e9;
            chosen[i] = i == forced || r < p;
        }
    }

    rootMoves.clear();
    for (int i = 0; i < n; i++) {
        if (!chosen[i])
            continue;
        RootMoveInfo rm;
        rm.move = moves.m[i];
        rootMoves.push_back(std::move(rm));
    }
}

// Searches the root moves with growing depth until a limit, the last depth or a mate is reached,
// and returns the best move found. Each depth uses the scores and the move order of the one
// before. With an empty move list it returns an empty move at once.
Move Search::iterativeDeepening(const MoveList& scMovesIn, int maxDepth, int64_t maxNodes0, bool verbose0,
                                int maxPV, bool onlyExact, int minProbeDepth0) {
    tStart = monotonicMillis();
    totalNodes = 0;
    tbHits = 0;
    nodesToGo = 0;
    if (scMovesIn.size == 0)
        return Move();

    kt.clear();
    pd.npsInfo.reset();
    const bool helpersExist = pd.numHelperThreads() > 0;
    // A file per search: the writer starts it afresh with the root position.
    struct TreeLogScope {
        TreeLoggerWriter& log;
        ~TreeLogScope() {
            if constexpr (treeLogging)
                log.close();
        }
    } treeLogScope{treeLog};
    if constexpr (treeLogging) {
        treeLog.open(treeLogBase, &pd.totalHelperNodes, threadNo);
        treeLogRoot = treeLog.logPosition(pos, threadNo, 0, 0);
    }

    maxNodes = maxNodes0;
    const bool tbFiles = TBProbe::tbAvailable();
    // Without tablebase files the depth 100 turns probing off: the root hands down at most depth
    // 99, and no child gets more depth than its parent.
    minProbeDepth = tbFiles ? minProbeDepth0 : 100;
    // The generation reads the live limit, so a stop ends it. With a generated table
    // the limits also wait for the second iteration, the first that probes the table
    // (at the root's replies): the move after a long generation is the table's.
    int heldDepth = 1;
    if (maxDepth < 0 && maxNodes < 0 && !tbFiles && tt.refreshInTableEndgameBase(pos, maxTimeMillis)) {
        minProbeDepth = 1;
        heldDepth = 2;
    }

    std::vector<RootMoveInfo> rootMoves;
    getRootMoves(scMovesIn, rootMoves, maxDepth);
    // Kept for the case that the search is stopped in the middle of a line, when the moves on the
    // board are not taken back one by one.
    const Position rootPos = pos;
    const int rootHashListSize = posHashListSize;

    // A stop before the first result still returns a move from the list.
    Move bestMove = rootMoves[0].move;
    Move bestExactMove = bestMove;
    verbose = verbose0;
    maxPV = std::min(maxPV, int(rootMoves.size()));
    // Index of the last wanted line; kept valid for a request of no lines.
    const int lastPV = std::max(maxPV - 1, 0);

    const bool useNullMove = UciParams::useNullMove->boolValue();
    for (SearchPlyInfo& p : plyInfo) {
        p.allowNullMove = useNullMove;
        p.excludedMove = Move();
    }
    ht.reScale();

    // No limit and anything above 100 both become 100.
    const int depthLimit = (maxDepth < 0 || maxDepth > 100) ? 100 : maxDepth;
    auto allNodes = [&] { return pd.totalHelperNodes.load(std::memory_order_relaxed) + totalNodes; };

    limitsHeld = true;
    try {
        bool firstIteration = true;
        bool repeatedDepth = false;
        for (int depth = 1;;) {
            std::fill(std::begin(nodesPlyVec), std::end(nodesPlyVec), 0);
            std::fill(std::begin(nodesDepthVec), std::end(nodesDepthVec), 0);
            if (listener)
                listener->notifyDepth(depth);
            bool needMoreTime = false;
            int pvDelta = AspirationWindow;

            for (int i = 0; i < int(rootMoves.size()); i++) {
                // Each root search stores the root position at index rootHashListSize. With one
                // line wanted, coming back to it counts as a draw at once; with several, it is
                // treated like a position of the game before and needs two earlier occurrences.
                posHashFirstNew = rootHashListSize + (maxPV > 1 ? 1 : 0);
                RootMoveInfo& rm = rootMoves[i];
                const int oldScore = rm.move.score;
                int delta;
                int alpha, beta;
                // Each wanted line gets a window around its last score: with 30 and a half-width
                // of 20 it is 10 to 50. After a mate score the half-width is 3000. The other moves
                // get a null window just above the worst wanted line, since they only have to be
                // shown to be no better. In the first iteration there is no score yet, so the
                // window is full.
                if (i < maxPV) {
                    delta = std::abs(oldScore) <= MATE_THRESHOLD ? int(AspirationWindow) : 3000;
                    pvDelta = delta;
                    alpha = firstIteration ? -SCORE_INFINITE : std::max(oldScore - delta, -SCORE_INFINITE);
                    beta = firstIteration ? SCORE_INFINITE : std::min(oldScore + delta, SCORE_INFINITE);
                } else {
                    delta = pvDelta;
                    if (firstIteration) {
                        alpha = -SCORE_INFINITE;
                        beta = SCORE_INFINITE;
                    } else {
                        alpha = rootMoves[lastPV].move.score;
                        beta = alpha + 1;
                    }
                }

                // Makes shouldStop apply the maximum time from the second root move on. While the
                // first move is searched, the minimum holds until a fail low asks for more.
                searchNeedMoreTime = i > 0;
                pd.currentRootMove = rm.move;
                if (monotonicMillis() - tStart > 999 && listener)
                    listener->notifyCurrMove(rm.move, i + 1);

                const Move m = rm.move;
                const bool gc = MoveGenerator::givesCheck(pos, m);
                // Late quiet root moves are searched one ply shallower. Captures, promotions,
                // checks and advanced passed pawns keep the full depth.
                const int lmr =
                    (depth >= 3 && pos.getPiece(m.to) == Piece::EMPTY && !gc && m.promoteTo == Piece::EMPTY &&
                     !isPassedPawnPush(pos, m) && i >= maxPV + RootLMRMoveCount)
                        ? 1
                        : 0;
                const int64_t nodesBefore = allNodes();

                // Plays the root move as ply 0 and searches the reply from ply 1. A reduced search
                // that beats a is repeated at full depth. The undo steps are skipped if the search
                // throws; the handler below makes up for that.
                auto searchMove = [&](int a, int b, int d) {
                    posHashList[posHashListSize++] = pos.hashKey;
                    UndoInfo ui;
                    pos.makeMove(m, ui);
                    totalNodes++;
                    plyInfo[0].currentMove = m;
                    plyInfo[0].lmr = d < depth - 1 ? 1 : 0;
                    plyInfo[0].treeLogNode = treeLogRoot;
                    plyInfo[0].currentMoveNo = i;
                    int s = -negaScout(helpersExist, true, -b, -a, 1, d, -1, gc);
                    if (d < depth - 1 && s > a) {
                        plyInfo[0].lmr = 0;
                        s = -negaScout(helpersExist, true, -b, -a, 1, depth - 1, -1, gc);
                    }
                    pos.unMakeMove(m, ui);
                    posHashListSize--;
                    return s;
                };
                // Keeps the window with the score, because notifyPV needs both to tell a bound
                // from an exact score. The line is rebuilt from the table after every search.
                auto record = [&](int s) {
                    rm.alpha = alpha;
                    rm.beta = beta;
                    rm.move.score = s;
                    rm.depth = depth;
                    rm.pv.clear();
                    tt.pvMovesFromTable(pos, rm.move, rm.pv);
                    if (maxTimeMillis.load(std::memory_order_relaxed) < 0 && std::abs(s) > MATE_THRESHOLD)
                        TBProbe::extendPV(pos, rm.pv, tt);
                };

                int s = searchMove(alpha, beta, depth - 1 - lmr);
                record(s);
                if ((verbose && firstIteration) || i < maxPV || s > rootMoves[lastPV].move.score)
                    notifyPVs(rootMoves, i, maxPV);

                int alphaDelta = delta;
                int betaDelta = delta;
                bool losing;
                while (true) {
                    losing = s < -MATE_THRESHOLD;
                    // The score is settled when it lies inside the window. For a move beyond the
                    // wanted lines, a fail low is enough.
                    if (s < beta && (i >= maxPV || s > alpha))
                        break;
                    // A newly found mate against the move is not re-searched in this iteration.
                    if (!repeatedDepth && !rm.losingMate && s <= alpha && losing)
                        break;
                    // Only the bound that failed is moved, and the step grows by half each time:
                    // from a half-width of 20 it goes 20, 30, 45. A mate score opens that side
                    // fully. A fail low also asks for more time, since the expected move got
                    // worse.
                    if (s <= alpha) {
                        const int d = losing ? SCORE_INFINITE : alphaDelta;
                        alphaDelta = d * 3 / 2;
                        needMoreTime = true;
                        searchNeedMoreTime = true;
                        alpha = std::max(s - d, -SCORE_INFINITE);
                    } else {
                        const int d = s > MATE_THRESHOLD ? SCORE_INFINITE : betaDelta;
                        betaDelta = d * 3 / 2;
                        if (i > 0)
                            needMoreTime = true;
                        // A fail high makes this the best move before its exact score is known.
                        // bestExactMove stays as it was, so a stop during the next search returns
                        // different moves depending on onlyExact.
                        bestMove = rm.move;
                        beta = std::min(s + d, SCORE_INFINITE);
                    }
                    s = searchMove(alpha, beta, depth - 1);
                    record(s);
                    notifyPVs(rootMoves, i, maxPV);
                }
                rm.losingMate = losing;
                // The effort of all threads on this move, used to order the moves for the next
                // iteration.
                rm.nodes += allNodes() - nodesBefore;

                if (i < maxPV || s > rootMoves[lastPV].move.score) {
                    // Move up past the entries with a lower score.
                    int j = i;
                    // Equal scores keep their order because the comparison is strict. After the
                    // rotation rm refers to whatever move now stands in slot i, so it must not be
                    // used for this move any more.
                    while (j > 0 && rootMoves[j - 1].move.score < s)
                        j--;
                    std::rotate(rootMoves.begin() + j, rootMoves.begin() + i, rootMoves.begin() + i + 1);
                }
                bestMove = bestExactMove = rootMoves[0].move;

                // Between two root moves the time is checked once more, against the maximum if a
                // line failed low or a later move failed high in this iteration.
                if (!firstIteration && !limitsHeld) {
                    const int64_t limit =
                        (needMoreTime ? maxTimeMillis : minTimeMillis).load(std::memory_order_relaxed);
                    if (limit >= 0 && monotonicMillis() - tStart >= limit)
                        break;
                }
            }

            if (depth >= heldDepth)
                limitsHeld = false;
            const int64_t now = monotonicMillis();
            if (verbose)
                printIterationStats(depth, now);

            const int64_t maxTime = maxTimeMillis.load(std::memory_order_relaxed);
            const int64_t minTime = minTimeMillis.load(std::memory_order_relaxed);
            const int earlyStop = earlyStopPercentage.load(std::memory_order_relaxed);
            // A new iteration is not begun once the set share of the minimum time is used up: with
            // 1000 ms and 85 percent that is after 850 ms. It costs more than the last one as a
            // rule and would seldom finish.
            const bool limitReached =
                (maxTime >= 0 && double(now - tStart) > double(minTime) * earlyStop / 100.0) ||
                (maxNodes >= 0 && allNodes() >= maxNodes);
            bool done = (limitReached && !limitsHeld) || depth >= depthLimit || maxPV < 1;
            if (!done) {
                // If every wanted line ends in a mate and the depth already covers its length,
                // deeper iterations bring nothing. A score 7 below SCORE_INFINITE, for either
                // side, counts as covered from depth 7.
                bool allMates = true;
                for (int k = 0; k < maxPV; k++)
                    if (depth < SCORE_INFINITE - std::abs(rootMoves[k].move.score))
                        allMates = false;
                done = allMates;
            }
            if (done)
                break;
            if (tStart < now)
                pd.npsInfo.setNps0(totalNodes * 1000.0 / double(now - tStart));

            // The wanted lines keep their places. The rest is ordered by score after the first
            // iteration, whose full windows gave real scores, and later by nodes spent, since
            // null-window scores say little and a move that was hard to refute may become best.
            if (firstIteration)
                std::stable_sort(
                    rootMoves.begin() + maxPV, rootMoves.end(),
                    [](const RootMoveInfo& a, const RootMoveInfo& b) { return a.move.score > b.move.score; });
            else
                std::stable_sort(
                    rootMoves.begin() + maxPV, rootMoves.end(),
                    [](const RootMoveInfo& a, const RootMoveInfo& b) { return a.nodes > b.nodes; });

            // When the last wanted line has run into a mate, the same depth is searched once more,
            // now with the window opened for it. repeatedDepth is never cleared, so this happens
            // at most once per search.
            if (!repeatedDepth && rootMoves[lastPV].losingMate)
                repeatedDepth = true;
            else
                depth++;
            firstIteration = false;
        }
    } catch (const StopSearch&) {
        // Both are needed: the stop may have come at any ply, with moves still on the board and
        // their keys in the list.
        pos = rootPos;
        posHashListSize = rootHashListSize;
    }
    limitsHeld = false;
    notifyStats();
    return onlyExact ? bestExactMove : bestMove;
}

// Reports the wanted lines after root move moveNo got a new score but before it is moved up in the
// list. It is shown ahead of the first entry with a lower score, where it is about to go; a move
// that failed low is shown at its old place.
void Search::notifyPVs(std::vector<RootMoveInfo>& rootMoves, int moveNo, int maxPV) {
    const RootMoveInfo& e = rootMoves[moveNo];
    const bool canMoveUp = e.alpha < e.move.score;
    bool eReported = false;
    bool eMovedUp = false;
    bool eLast = false;
    int lastDepth = 0;
    int k = 0;
    auto report = [&](const RootMoveInfo& rm) {
        // A single line is reported with index -1, several with 0, 1 and so on.
        notifyPV(rm, maxPV == 1 ? -1 : k);
        k++;
        lastDepth = rm.depth;
        eLast = &rm == &e;
    };
    for (int j = 0; j < int(rootMoves.size()) && k < maxPV; j++) {
        if (j == moveNo) {
            if (!eReported) {
                report(e);
                eReported = true;
            }
            continue;
        }
        if (!eReported && canMoveUp && rootMoves[j].move.score < e.move.score) {
            report(e);
            eReported = true;
            eMovedUp = true;
            if (maxPV == 1 || k >= maxPV)
                return;
        }
        report(rootMoves[j]);
    }
    if (eLast && eMovedUp)
        return;
    // The last line shown may come from the iteration before and carry a smaller depth. The depth
    // is then announced again, so that the listener ends on that of the current iteration.
    if (k > 0 && lastDepth != e.depth && listener)
        listener->notifyDepth(e.depth);
}

void Search::notifyPV(const RootMoveInfo& rm, int multiPVIndex) {
    // record sets the depth from 1 upwards, so an entry at 0 or less has no result to show.
    if (rm.depth <= 0)
        return;
    const int s = rm.move.score;
    const bool upperBound = s <= rm.alpha;
    const bool lowerBound = s >= rm.beta;
    if (verbose) {
        std::ostringstream os;
        char buf[64];
        const std::string san = TextIO::formatMoveText(pos, rm.move, false);
        std::snprintf(buf, sizeof(buf), "%-6s %6d %6lld", san.c_str(), s, static_cast<long long>(totalNodes));
        os << buf;
        if (upperBound) {
            os << " <=";
        } else if (lowerBound) {
            os << " >=";
        } else {
            // The line text starts after the root move, so the move is played on a copy and pos
            // stays at the root. A bound has no line to show and gets just its sign.
            Position after = pos;
            UndoInfo ui;
            after.makeMove(rm.move, ui);
            os << ' ' << san << ' ' << tt.pvTextFromTable(after);
        }
        Output::diagnostic(os.str());
    }
    const int64_t now = monotonicMillis();
    if (listener) {
        // Mate scores are turned from half-moves into full moves. A score 4 above -MATE_SCORE
        // gives -2, mated in two; a score 5 below SCORE_INFINITE gives 5 / 2 = 2.
        int shown = s;
        if (s > MATE_THRESHOLD)
            shown = (SCORE_INFINITE - s) / 2;
        else if (s < -MATE_THRESHOLD)
            shown = (s + MATE_SCORE) / -2;
        const int time = int(now - tStart);
        const int64_t nodes = pd.totalHelperNodes.load(std::memory_order_relaxed) + totalNodes;
        const int64_t hits = pd.totalHelperTbHits.load(std::memory_order_relaxed) + tbHits;
        listener->notifyPV(rm.depth, shown, time, uint64_t(nodes), npsOf(nodes, time),
                           std::abs(s) > MATE_THRESHOLD, upperBound, lowerBound, rm.pv, multiPVIndex,
                           uint64_t(hits));
    }
    tLastStats = now;
}

// Prints how many nodes fell on each ply and each remaining depth from 0 to 19, the range that
// negaScout counts. These columns hold this thread's nodes alone, while the rate below includes
// the helpers.
void Search::printIterationStats(int depth, int64_t now) const {
    std::ostringstream os;
    char buf[64];
    for (int i = 0; i < 20; i++) {
        std::snprintf(buf, sizeof(buf), "%2d %7d %7d\n", i, nodesPlyVec[i], nodesDepthVec[i]);
        os << buf;
    }
    const double secs = (now - tStart) * 0.001;
    const int64_t nodes = pd.totalHelperNodes.load(std::memory_order_relaxed) + totalNodes;
    // With no measurable time the rate is printed as 0 instead of dividing by zero.
    std::snprintf(buf, sizeof(buf), "Time: %.3f depth:%d nps:%lld\n", secs, depth,
                  static_cast<long long>(secs > 0 ? nodes / secs : 0));
    os << buf;
    Output::diagnostic(os.str());
}
