/*
 * Runs one helper thread of the parallel search and decides when its current search should end
 * early. start() launches mainLoop(), which takes moves from the queue in the shared ParallelData
 * until the queue hands out none. For each real move searchMove() builds a Search, runs it under a
 * ThreadStopHandler and then either finishes the move in the queue or gives it back. An early stop
 * arrives there as a StopSearch exception. After a successful start(), join() must come before the
 * next start() and before destruction.
 */
#include "workerThread.hpp"

#include "numa.hpp"
#include "parameters.hpp"
#include "splitPoint.hpp"
#include "tbprobe.hpp"
#include "treeLogger.hpp"
#include "util/timeUtil.hpp"

#include <algorithm>
#include <cassert>
#include <new>
#include <system_error>

WorkerThread::WorkerThread(int threadNo0, ParallelData& pd0, TranspositionTable& tt0)
    : threadNo(threadNo0), pd(pd0), tt(tt0) {}

WorkerThread::~WorkerThread() { assert(!thread); }

bool WorkerThread::start() {
    assert(!thread);
    const int minProbeDepth = TBProbe::tbAvailable() ? UciParams::minProbeDepth->intValue() : 100;
    // A helper without its tables makes them first; the caller learns whether that worked.
    const bool makesTables = !hasTables();
    std::promise<bool> ready;
    std::future<bool> tablesMade = ready.get_future();
    try {
        // The thread owns the promise, so it never outlives its own set_value.
        thread = std::make_unique<std::thread>(
            [this, minProbeDepth, makesTables, ready = std::move(ready)]() mutable {
                mainLoop(minProbeDepth, makesTables ? &ready : nullptr);
            });
    } catch (const std::system_error&) {
        return false;  // no thread to be had
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Blocks until the helper has called set_value. When the tables existed beforehand, the helper
    // gets no promise to fulfil, so the future must not be waited on; makesTables guards both
    // sides alike.
    if (makesTables && !tablesMade.get()) {
        join();
        return false;
    }
    return true;
}

// Resetting the pointer is what makes threadRunning() false again and satisfies the asserts in
// start(), prepareTables() and the destructor. A second call does nothing.
void WorkerThread::join() {
    if (thread) {
        thread->join();
        thread.reset();
    }
}

bool WorkerThread::prepareTables() {
    assert(!thread);
    NumaPlacement::instance().bindThread(threadNo);
    return makeTables();
}

// Creates only what is missing, so tables made before a failed allocation are kept and a later
// call carries on from there.
bool WorkerThread::makeTables() {
    try {
        if (!evalHash)
            evalHash = Evaluator::createHashTables();
        if (!kt)
            kt = std::make_unique<KillerMoves>();
        if (!ht)
            ht = std::make_unique<HistoryTable>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void WorkerThread::mainLoop(int minProbeDepth, std::promise<bool>* tablesMade) {
    NumaPlacement::instance().bindThread(threadNo);
    // Made here, after binding, so that the memory lies on the thread's own node.
    if (tablesMade) {
        const bool made = makeTables();
        // Must be reached on failure too, since start() is waiting for the value; only then may
        // the thread leave.
        tablesMade->set_value(made);
        if (!made)
            return;
    }
    if constexpr (threadProfiling) {
        profile = ThreadProfile();
        ThreadProfile::current = &profile;
    }
    const double tStart = threadProfiling ? monotonicSeconds() : 0;
    for (int pass = 0;; pass++) {
        int moveNo = -1;
        // Passes 0, 16, 32 and so on read the clock. From t0 to t1 the helper waited for work,
        // from t1 on it searched, and searchMove() hands both spans to npsInfo.
        const bool timed = pass % 16 == 0;
        const double t0 = timed ? monotonicSeconds() : 0;
        int prio = 0;
        double pu = 0;
        std::shared_ptr<SplitPoint> sp = pd.spQueue.takeWork(moveNo, pd.fhInfo, prio, pu);
        if (!sp)
            break;  // stopped
        pUseful.store(pu, std::memory_order_relaxed);
        const double t1 = timed ? monotonicSeconds() : 0;
        if (sp->spMoves[moveNo].depth < 0) {
            pd.spQueue.finishMove(sp, moveNo, false, NO_SCORE);  // a filler costs no search
        } else {
            searchMove(sp, moveNo, prio, minProbeDepth, timed, t0, t1);
        }
        pUseful.store(0, std::memory_order_relaxed);
    }
    // Gives up the helper's hold on the split point, which would otherwise last until the next
    // run, and makes that run copy killers and history afresh.
    lastSp.reset();
    treeLog.close();
    if constexpr (threadProfiling) {
        profile.wallSeconds = monotonicSeconds() - tStart;
        profile.cpuSeconds = ThreadProfile::threadCpuSeconds();
        ThreadProfile::current = nullptr;
    }
}

void WorkerThread::searchMove(const std::shared_ptr<SplitPoint>& sp, int moveNo, int prio, int minProbeDepth,
                              bool timed, double t0, double t1) {
    const double tSearch = threadProfiling ? monotonicSeconds() : 0;
    SplitMoveEntry& entry = sp->spMoves[moveNo];
    // Further moves of the same split point keep what the helper has added to its killers and
    // history since the copy. Holding the shared pointer also keeps the old split point's address
    // from being reused, so equal pointers do mean the same split point.
    if (sp != lastSp) {
        lastSp = sp;
        ht->copyFrom(sp->history);
        kt->copyFrom(sp->killers);
    }
    SearchTableRefs st{tt, *kt, *ht, *evalHash};
    std::unique_ptr<Search> sc = makeSearch(sp, moveNo, st, pd, treeLog, threadNo, minProbeDepth);
    // Read once: both search windows, the re-search test and the stop handler must agree on one
    // alpha. If the split point's alpha moves later, the handler ends this search.
    const int alpha = sp->alpha.load(std::memory_order_relaxed);
    const int beta = sp->beta;
    sc->setStopHandler(std::make_unique<ThreadStopHandler>(
        *this, pd, *sp, entry, *sc, alpha, pd.totalHelperNodes.load(std::memory_order_relaxed), prio));
    auto preparePly = [&](int lmr) { prepareSplitPly(*sc, *sp, moveNo, lmr); };
    // The only helper would have no one to share its split points with.
    const bool smp = pd.numHelperThreads() > 1;
    const int d = entry.depth;
    int score = NO_SCORE;
    bool stopped = false;
    try {
        preparePly(entry.lmr);
        score = -sc->negaScout(smp, true, -(alpha + 1), -alpha, sp->ply + 1, d, entry.recaptureSquare,
                               entry.inCheck);
        // entry.depth already has the reduction taken off. With alpha 20, beta 50, depth 6 and lmr
        // 2, a score of 60 is searched again at depth 8, because a reduced search does not settle
        // a fail high. With lmr 0 the 60 stands, and only a score between the bounds, such as 30,
        // needs the full window.
        if ((entry.lmr > 0 && score > alpha) || (entry.lmr <= 0 && alpha < score && score < beta)) {
            preparePly(0);
            score = -sc->negaScout(smp, true, -beta, -alpha, sp->ply + 1, d + entry.lmr,
                                   entry.recaptureSquare, entry.inCheck);
        }
    } catch (const Search::StopSearch&) {
        stopped = true;
    }
    if (!stopped) {
        pd.spQueue.finishMove(sp, moveNo, score >= beta, score);
        if (score >= beta)
            pd.setFailHighFlag(sp->owningThread());
    } else if (!entry.canceled.load(std::memory_order_relaxed) && !pd.spQueue.isStopped()) {
        pd.spQueue.giveBackMove(sp, moveNo);  // free again, in its place
    }
    // The cause of a stop is worked out afterwards from the present state, so the first matching
    // test wins: a stopped queue hides a cancellation, and a cancellation hides a raised alpha.
    if constexpr (threadProfiling) {
        ThreadProfile::Outcome o = ThreadProfile::FINISHED;
        if (stopped) {
            if (pd.spQueue.isStopped())
                o = ThreadProfile::STOPPED;
            else if (entry.canceled.load(std::memory_order_relaxed))
                o = sp->currMoveNo.load(std::memory_order_relaxed) >= moveNo ? ThreadProfile::TAKEN_OVER
                                                                             : ThreadProfile::CANCELED;
            else if (sp->alpha.load(std::memory_order_relaxed) != alpha)
                o = ThreadProfile::ALPHA_RAISED;
            else
                o = ThreadProfile::BETTER_WORK;
        }
        profile.moves[o]++;
        profile.nodes[o] += uint64_t(sc->getTotalNodes());
        profile.searchSeconds += monotonicSeconds() - tSearch;
    }
    if (timed)
        pd.npsInfo.addSearch(std::min(sp->depth, DepthNpsStatistics::MAX_DEPTH),
                             uint64_t(sc->getTotalNodes()), monotonicSeconds() - t1, t1 - t0);
    sc->setStopHandler(nullptr);  // reports the remaining nodes while the search still exists
}

// Static and fed only by its arguments, so it needs no running worker. The move is never taken
// back, hence the discarded UndoInfo.
std::unique_ptr<Search> WorkerThread::makeSearch(const std::shared_ptr<SplitPoint>& sp, int moveNo,
                                                 SearchTableRefs& st, ParallelData& pd,
                                                 TreeLoggerWriter& treeLog, int threadNo, int minProbeDepth) {
    Position pos;
    sp->getPos(pos);
    UndoInfo ui;
    pos.makeMove(sp->spMoves[moveNo].move, ui);
    std::vector<uint64_t> hashList;
    int hashListSize = 0;
    sp->getPosHashList(hashList, hashListSize);
    auto sc = std::make_unique<Search>(pos, hashList, hashListSize, st, pd, sp, treeLog);
    sc->setThreadNo(threadNo);
    sc->setMinProbeDepth(minProbeDepth);
    sc->setPosHashFirstNew(sp->posHashFirstNew);
    // The plies below the split point start as thread 0 starts every ply.
    sc->setNullMoveAllowed(UciParams::useNullMove->boolValue());
    sc->logSplitPosition(*sp, moveNo);
    prepareSplitPly(*sc, *sp, moveNo, sp->spMoves[moveNo].lmr);
    return sc;
}

// Changes a copy, as the split point's own record is shared by its helpers. It goes in at sp.ply,
// one above the ply where negaScout starts, and is written again before the re-search because lmr
// is then 0.
void WorkerThread::prepareSplitPly(Search& sc, const SplitPoint& sp, int moveNo, int lmr) {
    SearchPlyInfo pi = sp.plyInfo;
    pi.currentMove = sp.spMoves[moveNo].move;
    pi.currentMoveNo = moveNo;
    pi.lmr = lmr;
    pi.treeLogNode = sc.getTreeLogRoot();
    sc.setPlyInfo(sp.ply, pi);
}

ThreadStopHandler::ThreadStopHandler(WorkerThread& wt0, ParallelData& pd0, SplitPoint& sp0,
                                     SplitMoveEntry& spMove0, Search& sc0, int initialAlpha0,
                                     int64_t totalHelperNodes0, int myPrio0)
    : wt(wt0), pd(pd0), sp(sp0), spMove(spMove0), sc(sc0), initialAlpha(initialAlpha0),
      totalHelperNodesAtStart(totalHelperNodes0), myPrio(myPrio0) {}

// Forced, so that the last nodes, too few for the threshold, still reach the totals. It reads the
// Search, which must therefore outlive the handler.
ThreadStopHandler::~ThreadStopHandler() { reportNodes(true); }

bool ThreadStopHandler::shouldStop() {
    if (pd.spQueue.isStopped() || spMove.canceled.load(std::memory_order_relaxed) ||
        sp.alpha.load(std::memory_order_relaxed) != initialAlpha)
        return true;
    // The queue lock is taken on a thinning schedule: calls 1, 2, 3, 4, 6, 8, 11, ...
    const int old = nCalls++;
    if (nCalls < nextCheck)
        return false;
    // After n calls the next check falls on call n + n/4 + 1, rounded down: 8 leads to 11, then
    // 14, then 18. The tests above this still run on every call.
    nextCheck = old + (old + 1) / 4 + 2;
    if constexpr (threadProfiling)
        if (ThreadProfile* prof = ThreadProfile::current)
            prof->stopChecks++;
    const int top = pd.spQueue.topPriorityHint();
    // The waiting work must be more than 20 better and close at least a quarter of the gap to
    // 1000. From 200 that takes 400, from 900 it takes 925, and from 960 the margin of 20 decides,
    // so 981. A helper searching at a split point it owns does not leave for better work.
    if (top > myPrio + 20 && top >= myPrio + (1000 - myPrio) * 0.25 && wt.getThreadNo() != sp.owningThread())
        return true;
    reportNodes(false);
    return false;
}

void ThreadStopHandler::reportNodes(bool force) {
    const int64_t nodes = sc.getTotalNodes();
    const int64_t delta = nodes - lastReportedNodes;
    // With 1,024,000 nodes at the start, more than 1000 new ones are needed before the shared
    // counters are touched. With a total of 0, a single new node is enough.
    if (!force && delta * 1024 <= totalHelperNodesAtStart)
        return;
    lastReportedNodes = nodes;
    pd.totalHelperNodes.fetch_add(delta, std::memory_order_relaxed);
    const int64_t hits = sc.getTbHits();
    pd.totalHelperTbHits.fetch_add(hits - lastReportedTbHits, std::memory_order_relaxed);
    lastReportedTbHits = hits;
}
