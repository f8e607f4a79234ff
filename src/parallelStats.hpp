#pragma once
// Statistics that steer the parallel search.
// FailHighStatistics learns, per kind of node, at which move number nodes fail
// high, and estimates from that how likely a move of a split point is to be needed
// at all; the split-point queue orders split points by it. Any search thread
// records with relaxed atomic increments and no lock; the rare scaling passes hold
// the mutex (taken alone, never with another lock) and change the counts by atomic
// read-modify-write, so increments that race with a pass are kept and every sum of
// the count trees stays exact once the pass is over. Readers take no lock and may
// see a pass half done, which only perturbs an estimate; estimates are clamped to
// 0..1.
// DepthNpsStatistics measures how fast helper searches run at each depth compared
// with the searching thread. Every field is guarded by its mutex, which may be
// taken while the split-point queue's lock is held, never the other way round.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <mutex>

// A build with OLVAR_THREAD_PROFILE keeps a ThreadProfile per search thread; the
// programs are built without it.
#ifndef OLVAR_THREAD_PROFILE
#define OLVAR_THREAD_PROFILE 0
#endif
constexpr bool threadProfiling = OLVAR_THREAD_PROFILE;

class SplitPoint;

class FailHighStatistics {
public:
    static constexpr int NODE_TYPES = 4;
    static constexpr int MOVE_SLOTS = 15;  // move numbers 0..14, 14 standing for 14 and later
    static constexpr int TOTAL_LIMIT = 1000000;
    static constexpr int PV_COUNT_LIMIT = 9999;

    FailHighStatistics() = default;
    FailHighStatistics(const FailHighStatistics&) = delete;
    FailHighStatistics& operator=(const FailHighStatistics&) = delete;

    // Outcome of a child searched with a null window: moveNo is the move's number at
    // this node (negative for a null move), childMoveNo the move the child failed
    // high on or its last move (-1: it searched none), failHigh whether the child
    // failed high, evenChain whether the first-move chain of this node's split
    // point has even length.
    void recordResult(int moveNo, int childMoveNo, bool failHigh, bool evenChain);
    // At PV nodes: after each move, newBest = the move raised alpha; a negative
    // moveNo counts one PV node.
    void recordPvResult(int moveNo, bool newBest);
    // Divides every count by 4; between searches.
    void reScale() {
        divideCounts(4);
        dividePvCounts(4);
    }

    // Probability that move moveNo of sp is needed at all: 0 for a negative moveNo.
    double moveNeededProbability(const SplitPoint& sp, int moveNo) const;
    // The same for a split point whose owner is at move currMoveNo. Non-PV case:
    // parentMoveNo is the number of the move that led to the node, oddChain whether
    // its first-move chain is odd.
    double getNodeTypeProbability(int parentMoveNo, int currMoveNo, int moveNo, bool oddChain) const;
    // The PV case.
    double pvMoveNeededProbability(int currMoveNo, int moveNo) const;

    void divideCounts(int divisor);
    void dividePvCounts(int divisor);

    // "fhInfo:" lines of every count, written whole (Output::diagnostic); diagnostic.
    void dump(std::ostream& os) const;

    // Node type: 1 after a later move, 2 below a null move, after a first move 0
    // when the first-move chain is odd and 3 when it is even.
    static constexpr int nodeType(int parentMoveNo, bool oddChain) {
        return parentMoveNo > 0 ? 1 : parentMoveNo < 0 ? 2 : oddChain ? 0 : 3;
    }

    // Counts, for tests and diagnostics. level 0 has 15 slots, 1: 8, 2: 4, 3: 2, 4: 1.
    int treeCount(int type, int level, int slot) const { return load(fhTree[type][TREE_OFFS[level] + slot]); }
    int failHighCount(int type, int moveNo) const { return treeCount(type, 0, moveNo); }
    int failLowCount(int type) const { return load(failLow[type]); }
    int totalCount() const { return load(total); }
    int newBestCount(int moveNo) const { return load(newBest[moveNo]); }
    int pvNodeCount() const { return load(pvCount); }

private:
    static constexpr int TREE_SIZE = 30;
    static constexpr int TREE_OFFS[5] = {0, 15, 23, 27, 29};

    static int load(const std::atomic<int>& a) { return a.load(std::memory_order_relaxed); }
    static void add(std::atomic<int>& a, int d) { a.fetch_add(d, std::memory_order_relaxed); }
    // a / divisor by a read-modify-write that keeps what others add meanwhile.
    static void divide(std::atomic<int>& a, int divisor) {
        const int c = load(a);
        add(a, c / divisor - c);
    }

    // Fail highs at move numbers below m (0..15), from at most one count per level.
    int prefixSum(int type, int m) const;

    std::mutex mutex;  // taken only by the scaling passes
    // Per node type a sum tree over the move numbers: level 0 one count per move,
    // level k sums of 2^k consecutive moves, level 4 the type's fail-high total.
    std::atomic<int> fhTree[NODE_TYPES][TREE_SIZE] = {};
    std::atomic<int> failLow[NODE_TYPES] = {};
    std::atomic<int> total{0};
    std::atomic<int> newBest[MOVE_SLOTS] = {};
    std::atomic<int> pvCount{0};
};

class DepthNpsStatistics {
public:
    static constexpr int MAX_DEPTH = 47;

    DepthNpsStatistics() { reset(); }
    DepthNpsStatistics(const DepthNpsStatistics&) = delete;
    DepthNpsStatistics& operator=(const DepthNpsStatistics&) = delete;

    // Zeroes everything; when a search starts.
    void reset();
    // Speed of the searching thread in nodes per second.
    void setNps0(double nps);
    // One measured helper search at depth, and the wait for work before it.
    void addSearch(int depth, uint64_t nodes, double searchTime, double waitTime);
    // Relative speed of helper searches at depth, 0..1, near 1 while few are measured.
    double efficiency(int depth);

    // "npsInfo:" lines, written whole (Output::diagnostic); diagnostic.
    void dump(std::ostream& os, int depth);

private:
    struct Entry {
        uint32_t count;
        uint64_t nodes;
        double time;
    };
    static int entryIdx(int depth) { return depth < 0 ? 0 : depth > MAX_DEPTH ? MAX_DEPTH : depth; }
    double efficiencyLocked(int depth) const;
    void dumpLocked(std::ostream& os, int depth) const;

    std::mutex mutex;  // guards every field below
    Entry entries[MAX_DEPTH + 1];
    double nps0;
    uint32_t waitCount;
    double waitTime;
};

// Where one search thread's time and nodes go, for the thread-scaling benchmark:
// filled only when threadProfiling is set, each by its own thread (through
// current), and read once the helpers have been joined.
struct alignas(64) ThreadProfile {
    // How a helper's search of a split-point move ended.
    enum Outcome { FINISHED, TAKEN_OVER, CANCELED, ALPHA_RAISED, BETTER_WORK, STOPPED, N_OUTCOMES };

    double wallSeconds = 0;         // the thread's life, or thread 0's search
    double cpuSeconds = 0;          // processor time the thread got meanwhile
    double idleSeconds = 0;         // waiting on the queue for work
    double lockSeconds = 0;         // waiting for the queue lock after a failed first try
    double heldSeconds = 0;         // holding the queue lock, idle waits excluded
    double searchSeconds = 0;       // searching split-point moves
    double wakeLatencySeconds = 0;  // from waking idle helpers to holding the lock again
    uint64_t locks = 0;
    uint64_t lockWaits = 0;
    uint64_t lockSleeps = 0;          // lock waits that outlasted the spin and slept
    uint64_t wakeups = 0;             // woken while waiting for work
    uint64_t stopChecks = 0;          // stop tests that read the queue's top
    uint64_t splitPoints = 0;         // created
    uint64_t helperResults = 0;       // owner: moves whose helper result it took instead of searching
    uint64_t updates = 0;             // split points updated in the queue
    uint64_t probabilityUpdates = 0;  // split points whose probabilities were computed
    // Owner: moves it took over while a helper searched them, and its nodes re-searching them.
    uint64_t takenFromHelper = 0;
    uint64_t takenFromHelperNodes = 0;
    bool lastTakeFromHelper = false;  // the last take-over found a helper on the move
    uint64_t moves[N_OUTCOMES] = {};
    uint64_t nodes[N_OUTCOMES] = {};

    void add(const ThreadProfile& o);
    static thread_local ThreadProfile* current;
    static double threadCpuSeconds();
};
