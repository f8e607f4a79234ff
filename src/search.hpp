#pragma once
// One search of one position by one thread: its own copy of the position and its
// own evaluator, references to the tables it shares (transposition table) or owns
// per thread (killers, history, evaluation caches), the stop limits, one record
// per ply and the node statistics.
// Threads: everything belongs to the searching thread, except the three time-limit
// fields and the node-check interval, which the UCI thread changes through
// setTimeLimit ("stop", "ponderhit") while the search runs; they are atomic.
#include "evaluate.hpp"
#include "history.hpp"
#include "killerTable.hpp"
#include "parallel.hpp"
#include "position.hpp"
#include "transpositionTable.hpp"
#include "treeLogger.hpp"
#include "types.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

class SplitPoint;

// The four tables a search works with.
struct SearchTableRefs {
    TranspositionTable& tt;  // shared by all threads
    KillerMoves& kt;         // one per thread
    HistoryTable& ht;        // one per thread
    EvalHashTables& et;      // one per thread
};

// One root move of an iterative-deepening search, kept across its iterations.
struct RootMoveInfo {
    Move move;                // its score field holds the move's latest root score
    int64_t nodes = 0;        // nodes spent on the move, over all iterations
    bool losingMate = false;  // the last score was below -MATE_THRESHOLD
    int depth = 0;            // iteration depth of the last result
    int alpha = 0;            // window of the search that gave it: an upper bound when
    int beta = 0;             // score <= alpha, a lower bound when score >= beta
    std::vector<Move> pv;
};

// The record of one ply of the current search path.
struct SearchPlyInfo {
    bool allowNullMove = true;
    Move bestMove;
    Move currentMove;
    int currentMoveNo = 0;
    int lmr = 0;
    uint64_t treeLogNode = 0;
    Move excludedMove;
};

class Search {
public:
    // Plies with a record of their own (0..199). A node at the last of them is
    // searched as a leaf, so nothing is written past the records.
    static constexpr int MAX_PLY = 200;

    // Observer of a search; the engine prints the "info" lines from it.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void notifyDepth(int depth) = 0;
        virtual void notifyCurrMove(const Move& m, int moveNr) = 0;
        virtual void notifyPV(int depth, int score, int time, uint64_t nodes, int nps, bool isMate,
                              bool upperBound, bool lowerBound, const std::vector<Move>& pv, int multiPVIndex,
                              uint64_t tbHits) = 0;
        virtual void notifyStats(uint64_t nodes, int nps, uint64_t tbHits, int time) = 0;
    };

    class StopHandler {
    public:
        virtual ~StopHandler() = default;
        virtual bool shouldStop() = 0;
    };

    class DefaultStopHandler : public StopHandler {
    public:
        explicit DefaultStopHandler(Search& sc0) : sc(sc0) {}
        bool shouldStop() override { return sc.shouldStop(); }

    private:
        Search& sc;
    };

    // Ends a search; caught by iterative deepening or a helper's main loop.
    class StopSearch : public std::exception {};

    Search(const Position& pos, const std::vector<uint64_t>& posHashList, int posHashListSize,
           SearchTableRefs& st, ParallelData& pd, const std::shared_ptr<SplitPoint>& rootSp,
           TreeLoggerWriter& logFile);
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search() = default;

    void setListener(std::unique_ptr<Listener> listener);
    void setStopHandler(std::unique_ptr<StopHandler> stopHandler);

    // May be called from another thread while the search runs.
    void setTimeLimit(int minTimeLimit, int maxTimeLimit, int earlyStopPercentage);
    void setStrength(int strength, uint64_t randomSeed);
    void setThreadNo(int threadNo);
    void setMaxNodes(int64_t nodes) { maxNodes = nodes; }
    void setMinProbeDepth(int depth) { minProbeDepth = depth; }
    void setSearchNeedMoreTime(bool b) { searchNeedMoreTime = b; }
    // A helper repeats the repetition rule of the split point's owner: the moves
    // between the root and the split point are search path, not game history.
    void setPosHashFirstNew(int firstNew) { posHashFirstNew = firstNew; }
    // Every ply record allows the null move or not (the "UseNullMove" option).
    void setNullMoveAllowed(bool allowed) {
        for (SearchPlyInfo& p : plyInfo)
            p.allowNullMove = allowed;
    }

    // The stop test of the default handler: time limit, node limit (neither before
    // iterativeDeepening has completed its first iteration, or its second when it
    // probes a generated table), and at most once a second a statistics report.
    bool shouldStop();
    // Reports the statistics now.
    void notifyStats();

    // The stop test made at the entry of every negascout node: every
    // nodesBetweenTimeCheck moves the stop handler is asked.
    void stopTest() {
        if (nodesToGo >= 1)
            return;
        nodesToGo = nodesBetweenTimeCheck.load(std::memory_order_relaxed);
        if (defaultHandler ? shouldStop() : stopHandler->shouldStop())
            throw StopSearch();
    }

    // The search of the root: iterations of depth 1, 2, ... over the given legal moves,
    // until a limit. maxDepth < 0: no depth limit (100 at most); maxNodes < 0: no node
    // limit. maxPV lines are reported; onlyExact asks for the best move whose score is
    // not a mere fail high. Returns the empty move when there is no move, else the best
    // move carrying its root score.
    Move iterativeDeepening(const MoveList& scMovesIn, int maxDepth, int64_t maxNodes, bool verbose,
                            int maxPV, bool onlyExact, int minProbeDepth);
    // The root moves that enter the search: tablebase filtering and the weak-play subset.
    void getRootMoves(const MoveList& scMovesIn, std::vector<RootMoveInfo>& rootMoves, int maxDepth);
    // Reports the lines in the order the root list will have once rootMoves[moveNo] has
    // moved up to its place.
    void notifyPVs(std::vector<RootMoveInfo>& rootMoves, int moveNo, int maxPV);
    void notifyPV(const RootMoveInfo& rm, int multiPVIndex);

    // The search of a node below the root. The dispatcher chooses for every node the
    // variant with split points (smp) and with tablebase probing (tb).
    int negaScout(bool smp, bool tb, int alpha, int beta, int ply, int depth, int recaptureSquare,
                  bool inCheck);
    template <bool smp, bool tb>
    int negaScout(int alpha, int beta, int ply, int depth, int recaptureSquare, bool inCheck);

    // Puts hashMove into slot 0 with ordering score 10000; false when it is not in the list.
    static bool selectHashMove(MoveList& moves, const Move& hashMove);
    // Swaps the highest-scored move of slots i.. into slot i; the earliest of equals wins.
    static void selectBestMove(MoveList& moves, int i) {
        int best = i;
        for (int j = i + 1; j < moves.size; j++)
            if (moves.m[j].score > moves.m[best].score)
                best = j;
        if (best != i)
            std::swap(moves.m[i], moves.m[best]);
    }
    // The order of selectBestMove from a key per slot, score * 256 + 255 - slot: the
    // largest key names the earliest of the highest-scored moves of the slots scanned,
    // and the scan for it is a maximum over packed integers, without a branch per move.
    // Ordering scores stay well inside the +-2^23 this leaves them.
    struct SelectionKeys {
        int32_t key[MoveList::MAX_MOVES];

        static int32_t of(const MoveList& moves, int slot) { return moves.m[slot].score * 256 + 255 - slot; }
        // Keys for the slots from `from` on, after their moves were scored.
        void build(const MoveList& moves, int from) {
            for (int i = from; i < moves.size; i++)
                key[i] = of(moves, i);
        }
        // selectBestMove(moves, i), with the key of the slot the move of slot i goes to.
        void selectBest(MoveList& moves, int i) {
            int32_t best = key[i];
            for (int j = i + 1; j < moves.size; j++)
                best = best > key[j] ? best : key[j];
            const int b = 255 - (best & 255);
            if (b != i) {
                std::swap(moves.m[i], moves.m[b]);
                key[b] = of(moves, b);
            }
        }
    };
    // A pawn moving to its sixth rank or beyond with no enemy pawn ahead of it.
    static bool isPassedPawnPush(const Position& pos, const Move& m);
    // 1 for a recapture that does not lose material and for a capture that leaves a
    // pawn ending; else 0.
    int moveExtension(const Move& m, int recaptureSquare);
    // Unwinds with FailHighException to a split point of this thread where a helper
    // failed high; a helper raises this thread's flag when that happens.
    void checkHelperFailHigh() {
        if (pd.takeFailHighFlag(threadNo))
            throwHelperFailHigh();
    }
    // Throws FailHighException for the first move of spVec[1], spVec[2], ... whose
    // stored score reached its split point's beta; returns when there is none.
    void throwHelperFailHigh();
    // Whether, in weak play, the searched move m at ply is treated as not playable.
    bool weakPlaySkipMove(const Position& pos, const Move& m, int ply) const;

    // Fail-soft quiescence score for the side to move. depth is 0 when called from
    // negascout and falls by one per quiescence ply.
    int quiescence(int alpha, int beta, int ply, int depth, bool inCheck);
    // Expected material gain of m for the side to move, in pieceValue units.
    int staticExchangeEval(const Move& m);
    // Ordering scores of moves[startIdx..]: captures, killers, history.
    void scoreMoveList(MoveList& moves, int ply, int startIdx = 0);

    // Capture order by piece code: EMPTY 0, king 5, queen 4, rook 3, bishop 2, knight 2, pawn 1.
    static constexpr int captureOrder(int piece) {
        constexpr int order[Piece::nPieceTypes] = {0, 5, 4, 3, 2, 2, 1, 5, 4, 3, 2, 2, 1};
        return order[piece];
    }

    const Position& getPosition() const { return pos; }
    int64_t getTotalNodes() const { return totalNodes; }
    int64_t getTbHits() const { return tbHits; }
    const SearchPlyInfo& getPlyInfo(int ply) const { return plyInfo[ply]; }
    // A helper prepares the record of its split point's ply before searching a move.
    void setPlyInfo(int ply, const SearchPlyInfo& pi) { plyInfo[ply] = pi; }
    int64_t getMinTimeMillis() const { return minTimeMillis.load(std::memory_order_relaxed); }
    int64_t getMaxTimeMillis() const { return maxTimeMillis.load(std::memory_order_relaxed); }
    int getEarlyStopPercentage() const { return earlyStopPercentage.load(std::memory_order_relaxed); }
    int getNodesBetweenTimeCheck() const { return nodesBetweenTimeCheck.load(std::memory_order_relaxed); }
    int getStrength() const { return strength; }
    bool isWeak() const { return weak; }
    uint64_t getRandomSeed() const { return randomSeed; }
    int getThreadNo() const { return threadNo; }
    bool isMainNumaNode() const { return mainNumaNode; }
    int getNodesToGo() const { return nodesToGo; }
    // Index of the log record of the position this search starts from.
    uint64_t getTreeLogRoot() const { return treeLogRoot; }
    // A helper's search of move moveNo of sp logs the split point's position first
    // (only in a build with tree logging).
    void logSplitPosition(const SplitPoint& sp, int moveNo);

private:
    // Smallest remaining depth at which a node of this search is offered as a split
    // point: the queue's minimum split depth for helpers, a lower one for thread 0.
    int splitDepthThreshold() const {
        const int minSplitDepth = pd.spQueue.getMinSplitDepth();
        return threadNo == 0 ? (minSplitDepth + 7) / 2 : minSplitDepth;
    }
    // A split point for the node at ply, below the last split point of this thread.
    std::shared_ptr<SplitPoint> makeSplitPoint(int alpha, int beta, int ply, int depth);
    // Per-iteration diagnostics on standard output.
    void printIterationStats(int depth, int64_t now) const;

    Position pos;
    Evaluator eval;
    KillerMoves& kt;
    HistoryTable& ht;
    TranspositionTable& tt;
    ParallelData& pd;

    std::vector<uint64_t> posHashList;
    int posHashListSize;
    int posHashFirstNew;

    std::vector<std::shared_ptr<SplitPoint>> spVec;
    std::vector<std::shared_ptr<SplitPoint>> pending;
    int threadNo = 0;
    bool mainNumaNode = true;

    TreeLoggerWriter& treeLog;
    uint64_t treeLogRoot = 0;
    std::unique_ptr<Listener> listener;
    std::unique_ptr<StopHandler> stopHandler;
    bool defaultHandler = true;  // stopHandler is the default one: call shouldStop directly

    Move emptyMove;
    SearchPlyInfo plyInfo[MAX_PLY];

    int64_t tStart;
    std::atomic<int64_t> minTimeMillis{-1};
    std::atomic<int64_t> maxTimeMillis{-1};
    std::atomic<int> earlyStopPercentage{85};
    bool searchNeedMoreTime = false;
    bool limitsHeld = false;  // iterativeDeepening has not completed its first (useful) iteration
    int64_t maxNodes = -1;
    int minProbeDepth = 0;
    int nodesToGo = 0;
    std::atomic<int> nodesBetweenTimeCheck{10000};

    int strength = 1000;
    bool weak = false;
    uint64_t randomSeed = 0;

    int nodesPlyVec[20] = {};
    int nodesDepthVec[20] = {};
    int64_t totalNodes = 0;
    int64_t tbHits = 0;
    int64_t tLastStats;
    bool verbose = false;
    int q0Eval = NO_SCORE;
};
