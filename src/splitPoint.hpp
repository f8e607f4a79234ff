#pragma once
// Split points: a node of the parallel search that its owner shares with helper
// threads. A split point copies the node (position, hash-key history, ply record,
// window, ply, depth) and lists its moves with the parameters each is to be
// searched with. The owner searches the moves in order and takes each one over
// before searching it; helpers take single moves through the split-point queue.
// Split points of all threads form one tree through their parents.
//
// Threads: the queue's mutex guards every change made once a split point has
// been inserted; before that only its owner changes it, without the lock. The
// fields marked atomic are also read without the lock (by helpers' stop tests,
// by the owner, and by the probability updates of queued children).
#include "parallel.hpp"
#include "position.hpp"
#include "search.hpp"
#include "types.hpp"
#include "util/heap.hpp"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

class KillerMoves;
class HistoryTable;

// One move of a split point.
struct SplitMoveEntry {
    SplitMoveEntry() = default;
    SplitMoveEntry(const Move& move0, int lmr0, int depth0, int recaptureSquare0, bool inCheck0)
        : move(move0), lmr(lmr0), depth(depth0), recaptureSquare(recaptureSquare0), inCheck(inCheck0) {}
    SplitMoveEntry(const SplitMoveEntry& o)
        : move(o.move), lmr(o.lmr), depth(o.depth), recaptureSquare(o.recaptureSquare), inCheck(o.inCheck),
          canceled(o.canceled.load()), searching(o.searching.load()), score(o.score.load()) {}
    SplitMoveEntry& operator=(const SplitMoveEntry&) = delete;

    // A filler for a move number the node does not search.
    static SplitMoveEntry filler() { return SplitMoveEntry(Move(), 0, -1, -1, false); }

    Move move;
    int lmr = 0;                         // late-move reduction applied to it
    int depth = -1;                      // depth to search with, reduction subtracted; -1: filler
    int recaptureSquare = -1;            // where a recapture earns an extension in the child
    bool inCheck = false;                // the move gives check
    std::atomic<bool> canceled{false};   // searched, taken over by the owner, or canceled
    std::atomic<bool> searching{false};  // a helper is searching it
    std::atomic<int> score{NO_SCORE};    // a helper's result
};

class SplitPoint : public HeapElement<SplitPoint> {
public:
    SplitPoint(int threadNo, const std::shared_ptr<SplitPoint>& parent, int parentMoveNo, const Position& pos,
               const std::vector<uint64_t>& posHashList, int posHashListSize, const SearchPlyInfo& plyInfo,
               KillerMoves& kt, HistoryTable& ht, int alpha, int beta, int ply, int depth,
               int posHashFirstNew = -1);
    SplitPoint(const SplitPoint&) = delete;
    SplitPoint& operator=(const SplitPoint&) = delete;
    ~SplitPoint();

    // Appends entry as move moveNo; the numbers between get fillers.
    void addMove(int moveNo, const SplitMoveEntry& entry);
    int owningThread() const { return owningThreadNo; }

    // Lock held (or the owner alone before insertion).
    void markMoveDone(int moveNo, bool cancelRemaining, int score);
    // Lock held (or the owner alone while no helper can take a move): the owner takes
    // move moveNo over and raises alpha; returns the move's stored score.
    int takeOverMove(int moveNo, int alpha);
    // The next move to hand out, -1 when none is free. getNextMove also marks it searching.
    int findNextMove(const FailHighStatistics& fh) const;
    int getNextMove(const FailHighStatistics& fh);
    // Lock held: probabilities and priority of this split point and its live descendants.
    void computeProbabilities(const FailHighStatistics& fh, DepthNpsStatistics& nps);
    double getMoveUsefulProbability(const FailHighStatistics& fh, int moveNo) const;

    bool hasUnsearchedMove() const;
    bool hasUnFinishedMove() const;
    // This split point is sp or one of its ancestors.
    bool isAncestorOf(const SplitPoint* sp) const;
    // Some live child belongs to another thread.
    bool hasHelperThread() const;

    void getPos(Position& out) const { out = pos; }
    // The hash list as a child of the node sees it: the node's own key appended,
    // as its owner pushes it before making a move.
    void getPosHashList(std::vector<uint64_t>& list, int& size) const;
    // Parity (true: odd) of the run of split points from sp up through parents
    // reached by a first move; false when sp is none or not reached by a first move.
    static bool firstMoveChainParity(const SplitPoint* sp);
    void cleanUpChildren();

    // First free move above currMoveNo, ignoring the skip-ahead rule; -1 when none.
    int firstFreeMove() const;
    // Priority from the current probabilities: -1 when nothing is left to hand out.
    int computePriority(DepthNpsStatistics& nps) const;

    const Position pos;
    const std::vector<uint64_t> posHashList;
    const int posHashListSize;
    // Index from which the owner counts a single repetition as a draw: the keys
    // before it are game history, those from it on the search path.
    const int posHashFirstNew;
    const SearchPlyInfo plyInfo;
    KillerMoves& killers;  // the owner's tables, copied by helpers
    HistoryTable& history;
    std::atomic<int> alpha;  // only rises
    const int beta;
    const int ply;
    const int depth;
    const bool isPV;
    std::atomic<double> pSpUseful{0};        // probability that the node's result is needed
    std::atomic<double> pNextMoveUseful{0};  // probability that its next free move is needed
    const int owningThreadNo;
    const std::shared_ptr<SplitPoint> parent;
    const int parentMoveNo;  // number of the move that led here; negative below a null move
    std::vector<std::weak_ptr<SplitPoint>> children;  // guarded by the queue lock
    uint64_t seqNo = 0;                               // set at first insertion
    std::atomic<int> currMoveNo{0};                   // the move the owner searches or last took over
    std::vector<SplitMoveEntry> spMoves;              // by move number; filled before insertion
    bool inQueue = false;                             // inserted into the heap at least once
    std::atomic<bool> canceled{false};
};

// The owner's handle on the split point of one node; leaving the node by return
// or exception takes the split point out of the queue, pending and spVec.
class SplitPointScope {
public:
    enum class State { EMPTY = 0, CREATED = 1, QUEUED = 2 };

    SplitPointScope(ParallelData& pd, std::vector<std::shared_ptr<SplitPoint>>& spVec,
                    std::vector<std::shared_ptr<SplitPoint>>& pending);
    ~SplitPointScope();
    SplitPointScope(const SplitPointScope&) = delete;
    SplitPointScope& operator=(const SplitPointScope&) = delete;

    void setSplitPoint(const std::shared_ptr<SplitPoint>& sp0);
    // Before enqueue the move goes straight into the split point; after it, the
    // move waits in the scope and is offered with the next setCurrentMove.
    void addMove(int moveNo, const SplitMoveEntry& entry);
    void enqueue();
    // Takes move moveNo over and raises alpha; returns a helper's result or NO_SCORE.
    int setCurrentMove(int moveNo, int alpha);

    const std::shared_ptr<SplitPoint>& getSplitPoint() const { return sp; }
    State getState() const { return state; }

private:
    ParallelData& pd;
    std::vector<std::shared_ptr<SplitPoint>>& spVec;
    std::vector<std::shared_ptr<SplitPoint>>& pending;
    std::shared_ptr<SplitPoint> sp;
    State state = State::EMPTY;
    std::vector<std::pair<int, SplitMoveEntry>> later;  // added after enqueue, not offered yet
};
