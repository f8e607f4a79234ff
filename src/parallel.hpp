#pragma once
// State that all threads of one engine's search share: the helper threads, the
// split-point queue, the fail-high and speed statistics, one fail-high flag per
// thread and the helpers' node and tablebase-hit totals. The searching thread is
// thread 0; helpers are numbered from 1 and live from startWorkers to
// stopWorkers, waiting in the queue for moves of other threads' split points.
//
// Lock order: the queue's mutex may be held while the speed statistics' mutex or
// the queue's wait mutex is taken, never the reverse; the fail-high statistics'
// mutex is only taken alone.
#include "parallelStats.hpp"
#include "types.hpp"
#include "util/heap.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TranspositionTable;
class SplitPoint;
struct SplitMoveEntry;
class WorkerThread;
class ParallelData;

// Thrown by the owner of a split point when a helper failed high there; caught by
// the search frame at that ply.
struct FailHighException {
    int ply;
    int moveNo;
    int score;
    int posHashListSize;
};

// The shared priority queue of split points. Helpers take single moves from the
// split point at its top; owners take their moves back before searching them.
// Every queue-side change of a split point is made under the queue's mutex.
class SplitPointQueue {
public:
    using SpPtr = std::shared_ptr<SplitPoint>;
    static constexpr int MIN_SPLIT_DEPTH = 7;

    SplitPointQueue(const FailHighStatistics& fhInfo, DepthNpsStatistics& npsInfo);
    ~SplitPointQueue();
    SplitPointQueue(const SplitPointQueue&) = delete;
    SplitPointQueue& operator=(const SplitPointQueue&) = delete;

    // Scoped lock of the queue mutex that counts contention and adapts the
    // minimum split depth to it; an uncounted one takes the lock back after a wait
    // for work, as a wait on a condition variable does.
    class Lock {
    public:
        explicit Lock(SplitPointQueue& q, bool counted = true);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        std::unique_lock<std::mutex>& get() { return lock; }

    private:
        SplitPointQueue& queue;
        std::unique_lock<std::mutex> lock;
        double acquired = 0;  // profiling: when the lock was taken, and the idle time then
        double idleBefore = 0;
    };

    // Stopping wakes every waiting helper.
    void setStopped(bool stopped);
    // Read by helpers' stop tests without the lock.
    bool isStopped() const { return stopped.load(std::memory_order_relaxed); }

    // Priority of the top split point, -1 when the queue is empty.
    int topPriority();
    // The same without the lock, as it was when the lock was last released: for the
    // helpers' stop tests, which would otherwise make a good part of its traffic.
    int topPriorityHint() const { return topPrio.load(std::memory_order_relaxed); }
    // The top split point into out and its pNextMoveUseful; 0 and out unchanged when empty.
    double topSplitPoint(SpPtr& out);
    double topProbability();

    void add(const SpPtr& sp);
    // Inserts at once when the lock is free, else parks sp in pending; parked split
    // points are inserted, in order, before sp the next time the lock is free.
    void tryAdd(const SpPtr& sp, std::vector<SpPtr>& pending);

    // Blocks until a move is available or the queue is stopped (empty result).
    // prio is the split point's priority when the move was taken, pUseful the
    // probability that the move is needed.
    SpPtr takeWork(int& moveNo, const FailHighStatistics& fh, int& prio, double& pUseful);
    SpPtr takeWork(int& moveNo, const FailHighStatistics& fh);

    // A helper stopped before finishing: the move is free again.
    void giveBackMove(const SpPtr& sp, int moveNo);
    // The owner takes move moveNo over: returns a finished helper result or NO_SCORE.
    int setCurrentMove(const SpPtr& sp, int moveNo, int alpha);
    // The owner adds moves to an inserted split point and takes move moveNo over;
    // the split point enters the heap when it now has a move to give.
    int addMovesAndSetCurrentMove(const SpPtr& sp, const std::vector<std::pair<int, SplitMoveEntry>>& moves,
                                  int moveNo, int alpha);
    // Inserts the parked split points when the lock is free at once; else they stay parked.
    void tryFlush(std::vector<SpPtr>& pending);
    void finishMove(const SpPtr& sp, int moveNo, bool cancelRemaining, int score);
    // Cancels sp and every live split point below it.
    void cancel(const SpPtr& sp);

    // Lock held.
    void insert(const SpPtr& sp);
    // Lock held: sp, which has moves left, goes on the heap; idle helpers are woken.
    void pushOnHeap(const SpPtr& sp);
    // Lock held: re-prioritises sp and its descendants, taking sp out of the heap
    // when it has nothing left to give.
    void updateSplitPoint(const SpPtr& sp);

    // Smallest remaining depth at which a helper's node becomes a split point.
    // Read by every search thread at its nodes without the lock.
    int getMinSplitDepth() const { return minSplitDepth.load(std::memory_order_relaxed); }
    // Minimum split depth (7, or a greater given value) and contention counters 0;
    // before a search.
    void resetSplitDepth(int depth = MIN_SPLIT_DEPTH);
    uint64_t getContended();
    uint64_t getUncontended();
    // Lock held: one lock acquisition for the contention control.
    void countAcquisition(bool contended);

    // Number of split points in the heap.
    int heapSize();
    // Lock held: the heap, for inspection.
    const Heap<SplitPoint>& getHeap() const { return heap; }
    std::mutex& getMutex() { return mutex; }

    // Diagnostic: the split-point tree below sp.
    static void printSpTree(const SplitPoint& sp, std::ostream& os, int level, const FailHighStatistics& fh);
    // Diagnostic, lock held: in the tree below sp, the thread each thread helps
    // (parentThreads, -1 for none) and its deepest split point (leaves); both are
    // indexed by thread number and sized by the caller.
    static void findLeaves(const SpPtr& sp, std::vector<int>& parentThreads, std::vector<SpPtr>& leaves);
    // Diagnostic, lock held: thread threadNo takes move moveNo of sp. Prints that
    // move, then one line per thread of pd: the thread it helps, its usefulness,
    // and its path of split points from the root of the tree above the heap's top.
    void dumpThreads(std::ostream& os, const ParallelData& pd, int threadNo, const SpPtr& sp, int moveNo);

private:
    void cancelRec(const SpPtr& sp);
    // Lock held, before it is released: the top priority for topPriorityHint.
    void publishTop();
    // Lock held, just before it is released: publishTop, and the lock marked free.
    void release();
    // Whether some thread holds the lock, as a hint for those waiting to take it:
    // read, unlike a try, it leaves the holder the lock's cache line.
    bool lockHeld() const { return held.load(std::memory_order_relaxed); }
    void setLockHeld(bool h) { held.store(h, std::memory_order_relaxed); }
    // Lock held: wakes every idle helper, or one, which wakes the next when it
    // leaves work behind, so that the woken do not all queue for the lock at once.
    void wakeHelpers(bool all);
    // Lock not held, the helper counted in waiters: returns once it was woken or
    // the queue is stopped.
    void waitForNews();
    // Takes one wake-up for the calling helper, false when there is none.
    bool takeWakeUp();

    // Read by every search thread at every node, so on a cache line of their own,
    // away from the lock's traffic.
    alignas(64) std::atomic<bool> stopped{false};     // written under mutex
    std::atomic<int> minSplitDepth{MIN_SPLIT_DEPTH};  // written under mutex
    const FailHighStatistics& fhInfo;
    DepthNpsStatistics& npsInfo;
    alignas(64) std::mutex mutex;
    std::atomic<bool> held{false};             // set while a Lock, tryAdd or tryFlush holds mutex
    uint64_t contended = 0;                    // guarded by mutex
    uint64_t uncontended = 0;                  // guarded by mutex
    Heap<SplitPoint> heap;                     // guarded by mutex
    alignas(64) std::atomic<int> topPrio{-1};  // written under mutex
    // Idle helpers poll wakeUps, then sleep on cv under a mutex of their own, so that
    // waking them does not make them queue for the queue's mutex while the waker
    // still holds it. A wake-up is made under the queue's mutex and waitMutex and
    // taken by one helper; waiters is raised under the queue's mutex by a helper
    // that found no work, so that none is made while nobody waits.
    alignas(64) std::mutex waitMutex;
    std::condition_variable cv;
    std::atomic<int> wakeUps{0};
    std::atomic<int> waiters{0};
    std::atomic<double> lastNotify{0};  // profiling: when idle helpers were last woken
};

// Percentage text of a probability for the diagnostics: the integer part of
// p * 100, 100 shown as 99, at least two digits.
std::string toPercentStr(double p);

class ParallelData {
public:
    explicit ParallelData(TranspositionTable& tt0);
    ~ParallelData();
    ParallelData(const ParallelData&) = delete;
    ParallelData& operator=(const ParallelData&) = delete;

    // Creates or destroys helper objects to numWorkers (none may be running when
    // shrinking), and gives every thread a fresh fail-high flag.
    void setNumWorkers(int numWorkers);
    int numHelperThreads() const { return int(threads.size()); }
    // Helper totals 0, queue open, every helper started. When a helper cannot
    // be started (no thread or no memory to be had), the set shrinks to half of
    // those that started, which leaves room for the rest of the program, and
    // starts again. Returns the number of helpers running.
    int startWorkers();
    // Makes the tables of every helper that lacks them, side by side, each on a
    // thread bound to the helper's node; none may be running. A helper whose
    // tables cannot be made here makes them when it starts.
    void prepareWorkers();
    // The most helpers this program can run: in 32-bit programs their stacks and
    // tables take at most a quarter of the address space, in 64-bit ones their
    // tables at most a quarter of physical memory.
    static int maxHelperThreads();
    // Queue stopped (waking every helper), every helper joined.
    void stopWorkers();
    const WorkerThread& getWorker(int i) const { return *threads[i]; }

    // Fail-high flags: set by a helper whose move failed high at one of the
    // thread's split points, cleared by the thread at its next node.
    // A thread number without a flag (no helpers were set up for it) has none to set or clear.
    void setFailHighFlag(int threadNo) {
        if (threadNo >= 0 && threadNo < int(failHighFlags.size()))
            failHighFlags[threadNo]->store(1, std::memory_order_release);
    }
    // Clears the flag and tells whether it was set.
    bool takeFailHighFlag(int threadNo) {
        if (threadNo < 0 || threadNo >= int(failHighFlags.size()))
            return false;
        std::atomic<uint8_t>& f = *failHighFlags[threadNo];
        if (!f.load(std::memory_order_relaxed))
            return false;
        // An exchange, so that a helper setting the flag meanwhile is not lost.
        return f.exchange(0, std::memory_order_acquire) != 0;
    }
    int numFailHighFlags() const { return int(failHighFlags.size()); }

    FailHighStatistics fhInfo;
    DepthNpsStatistics npsInfo;
    SplitPointQueue spQueue;
    Move currentRootMove;  // written by the root loop, read by diagnostics
    TranspositionTable& tt;
    std::atomic<int64_t> totalHelperNodes{0};
    std::atomic<int64_t> totalHelperTbHits{0};

private:
    std::vector<std::unique_ptr<WorkerThread>> threads;  // helper i + 1 at index i
    // One byte a thread, each in its own allocation.
    std::vector<std::unique_ptr<std::atomic<uint8_t>>> failHighFlags;
};
