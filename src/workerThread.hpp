#pragma once
// Helper threads of the parallel search. Each helper, numbered from 1, loops: take
// a move of a split point from the queue, search it with a null window at the
// split point's alpha in a Search of its own, re-search when needed, store the
// result back and tell the split point's owner when the move failed high. The
// helper's tables (evaluation caches, killers, history) belong to it and survive
// from search to search while the worker object lives.
// Threads: start and join run on the thread that owns the ParallelData; mainLoop
// runs on the helper; pUseful is read by diagnostics.
#include "evaluate.hpp"
#include "history.hpp"
#include "killerTable.hpp"
#include "parallel.hpp"
#include "search.hpp"
#include "treeLogger.hpp"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

class TranspositionTable;
struct SplitMoveEntry;

class WorkerThread {
public:
    WorkerThread(int threadNo, ParallelData& pd, TranspositionTable& tt);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread; it must not be running. False, with no thread left
    // running, when no thread or no memory for the helper's tables can be had.
    bool start();
    // Waits for the thread to end, when there is one.
    void join();
    bool threadRunning() const { return thread != nullptr; }
    // Makes the helper's missing tables now, on the calling thread, which it first
    // binds to the helper's NUMA node, so that start() finds them ready; false when
    // the memory cannot be had. The thread must not be running.
    bool prepareTables();
    bool hasTables() const { return evalHash && kt && ht; }

    int getThreadNo() const { return threadNo; }

    // The search a helper runs for move moveNo of sp: the position after the move,
    // the owner's hash list up to the split point's own key and its repetition rule,
    // and the split point's ply record with the move as its current move.
    static std::unique_ptr<Search> makeSearch(const std::shared_ptr<SplitPoint>& sp, int moveNo,
                                              SearchTableRefs& st, ParallelData& pd,
                                              TreeLoggerWriter& treeLog, int threadNo, int minProbeDepth);
    // The split point's ply record in sc, for searching move moveNo with reduction lmr.
    static void prepareSplitPly(Search& sc, const SplitPoint& sp, int moveNo, int lmr);
    // Usefulness of the move being searched, 0 between moves.
    double getPUseful() const { return pUseful.load(std::memory_order_relaxed); }
    // The last run's profile (profiling builds); read after join.
    const ThreadProfile& getProfile() const { return profile; }

private:
    // Makes what is missing of the tables; false when the memory cannot be had.
    bool makeTables();
    // tablesMade, when given, learns whether the missing tables could be made.
    void mainLoop(int minProbeDepth, std::promise<bool>* tablesMade);
    // Searches move moveNo of sp and stores the result, or gives the move back when
    // stopped early.
    void searchMove(const std::shared_ptr<SplitPoint>& sp, int moveNo, int prio, int minProbeDepth,
                    bool timed, double t0, double t1);

    const int threadNo;
    ParallelData& pd;
    std::unique_ptr<std::thread> thread;
    std::unique_ptr<EvalHashTables> evalHash;  // made by the helper on first use
    std::unique_ptr<KillerMoves> kt;
    std::unique_ptr<HistoryTable> ht;
    TranspositionTable& tt;
    std::atomic<double> pUseful{0};
    std::shared_ptr<SplitPoint> lastSp;  // the split point whose tables were copied last
    TreeLoggerWriter treeLog;  // this thread's file for the search's run; written only with tree logging
    ThreadProfile profile;
};

// Stops a helper's search when its result can no longer matter, or when clearly
// better work waits in the queue.
class ThreadStopHandler : public Search::StopHandler {
public:
    ThreadStopHandler(WorkerThread& wt, ParallelData& pd, SplitPoint& sp, SplitMoveEntry& spMove, Search& sc,
                      int initialAlpha, int64_t totalHelperNodes, int myPrio);
    ~ThreadStopHandler() override;

    bool shouldStop() override;
    // Adds the search's new nodes and tablebase hits to the helper totals; unless
    // forced, only once they have grown by about 1/1024 of the total at the start.
    void reportNodes(bool force);

private:
    WorkerThread& wt;
    ParallelData& pd;
    SplitPoint& sp;
    SplitMoveEntry& spMove;
    Search& sc;
    int nCalls = 0;
    int nextCheck = 1;
    int64_t lastReportedNodes = 0;
    int64_t lastReportedTbHits = 0;
    const int initialAlpha;
    const int64_t totalHelperNodesAtStart;
    const int myPrio;
};
