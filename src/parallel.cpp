/*
 * Runs a parallel tree search by letting idle threads take single moves from other threads' split
 * points. An owner fills a split point through SplitPointScope, which links it into a tree and
 * puts it on the queue's heap, ranked by how probably its next move is needed and how efficient
 * helpers are at its depth. Helpers block in takeWork until the top has a free move, then finish
 * it or give it back; owners take each move over before searching it. Nearly every change ends in
 * computeProbabilities, which refreshes the whole subtree. ParallelData starts the helpers, and
 * stops the queue before joining them.
 */
#include "parallel.hpp"

#include "splitPoint.hpp"
#include "textio.hpp"
#include "util/output.hpp"
#include "util/timeUtil.hpp"
#include "util/util.hpp"
#include "workerThread.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <exception>
#include <iomanip>
#include <ostream>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Process-wide numbering of split points in order of first insertion.
std::atomic<uint64_t> nextSeqNo{0};

// Skip-ahead threshold of the next-move rule.
constexpr double ALMOST_SURE = 0.98;

// Retries of a busy queue lock before the thread sleeps on it.
constexpr int LOCK_SPIN_TRIES = 200;

// Polls of the wake-up count before an idle helper sleeps: new work often comes
// within microseconds, sooner than a sleeping thread can be woken.
constexpr int WAIT_SPIN_TRIES = 2000;

// On x86 the pause instruction tells the processor that this is a spin loop, which saves power and
// eases leaving the loop. On other processors the function is empty and the callers' loops simply
// poll faster.
inline void cpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

// ---------------------------------------------------------------- statistics

double FailHighStatistics::moveNeededProbability(const SplitPoint& sp, int moveNo) const {
    // The owner may move on while this is computed, so the current move is read once and the whole
    // estimate rests on that one value.
    const int cur = sp.currMoveNo.load(std::memory_order_relaxed);
    if (sp.isPV)
        return pvMoveNeededProbability(cur, moveNo);
    // Outside PV nodes the estimate also depends on the move that led here and on the parity of
    // the chain of first moves above.
    return getNodeTypeProbability(sp.parentMoveNo, cur, moveNo, SplitPoint::firstMoveChainParity(&sp));
}

// ---------------------------------------------------------------- SplitPoint

SplitPoint::SplitPoint(int threadNo, const std::shared_ptr<SplitPoint>& parent0, int parentMoveNo0,
                       const Position& pos0, const std::vector<uint64_t>& posHashList0, int posHashListSize0,
                       const SearchPlyInfo& plyInfo0, KillerMoves& kt, HistoryTable& ht, int alpha0,
                       int beta0, int ply0, int depth0, int posHashFirstNew0)
    : pos(pos0), posHashList(posHashList0), posHashListSize(posHashListSize0),
      posHashFirstNew(posHashFirstNew0 < 0 ? posHashListSize0 : posHashFirstNew0), plyInfo(plyInfo0),
      killers(kt), history(ht), alpha(alpha0), beta(beta0), ply(ply0), depth(depth0),
      isPV(alpha0 + 1 < beta0), owningThreadNo(threadNo), parent(parent0), parentMoveNo(parentMoveNo0) {}

SplitPoint::~SplitPoint() {
    // The heap holds a reference to each of its elements, so none dies inside one.
    assert(!heapOwner());
}

// Keeps the index in spMoves equal to the move number by padding gaps with fillers. With 2 entries
// present, adding move 5 puts fillers at 2, 3 and 4 and the entry at 5. Numbers must therefore
// arrive in increasing order; one already present trips the assert.
void SplitPoint::addMove(int moveNo, const SplitMoveEntry& entry) {
    assert(moveNo >= (int)spMoves.size());
    while (int(spMoves.size()) < moveNo)
        spMoves.push_back(SplitMoveEntry::filler());
    spMoves.push_back(entry);
}

// A finished move is also marked canceled, which is what keeps firstFreeMove from offering it
// again. The score is kept for the owner, who collects it in takeOverMove.
void SplitPoint::markMoveDone(int moveNo, bool cancelRemaining, int score) {
    assert((moveNo >= 0) && (moveNo < (int)spMoves.size()));
    SplitMoveEntry& e = spMoves[moveNo];
    e.score.store(score, std::memory_order_relaxed);
    e.canceled.store(true, std::memory_order_relaxed);
    e.searching.store(false, std::memory_order_relaxed);
    // Later moves lose only their availability: their searching flags stay set, since helpers may
    // still be at work on them.
    if (cancelRemaining)
        for (int i = moveNo + 1; i < int(spMoves.size()); i++)
            spMoves[i].canceled.store(true, std::memory_order_relaxed);
}

// Returns whatever score the entry holds, so an owner can skip a move that a helper has already
// finished. Marking the entry canceled and advancing currMoveNo both withdraw it from helpers; the
// caller must hold the queue lock unless no helper can reach this split point.
int SplitPoint::takeOverMove(int moveNo, int alpha0) {
    assert((moveNo >= 0) && (moveNo < (int)spMoves.size()));
    SplitMoveEntry& e = spMoves[moveNo];
    const int result = e.score.load(std::memory_order_relaxed);
    if constexpr (threadProfiling)
        if (ThreadProfile* prof = ThreadProfile::current)
            prof->lastTakeFromHelper = e.searching.load(std::memory_order_relaxed);
    e.canceled.store(true, std::memory_order_relaxed);
    currMoveNo.store(moveNo, std::memory_order_relaxed);
    // Alpha is only ever raised here, so an owner passing an older, lower bound cannot widen the
    // window again.
    if (alpha0 > alpha.load(std::memory_order_relaxed))
        alpha.store(alpha0, std::memory_order_relaxed);
    return result;
}

// The scan starts after the owner's current move, so earlier moves are never offered even if
// nobody searched them. Returns -1 when each later move is canceled or already being searched.
int SplitPoint::firstFreeMove() const {
    const int n = int(spMoves.size());
    for (int i = currMoveNo.load(std::memory_order_relaxed) + 1; i < n; i++) {
        const SplitMoveEntry& e = spMoves[i];
        if (!e.canceled.load(std::memory_order_relaxed) && !e.searching.load(std::memory_order_relaxed))
            return i;
    }
    return -1;
}

// Chooses without reserving, so it can also serve for priorities and diagnostics. Example: with
// moves 3 and 5 free and 4 being searched, the result is 3, or 5 when both the stored next-move
// probability and that of move 5 exceed 0.98.
int SplitPoint::findNextMove(const FailHighStatistics& fh) const {
    const int f1 = firstFreeMove();
    if (f1 < 0)
        return -1;
    if (pNextMoveUseful.load(std::memory_order_relaxed) > ALMOST_SURE) {
        // The next move is almost surely needed: skip ahead by one free move when
        // that one is almost surely needed too.
        for (int i = f1 + 1; i < int(spMoves.size()); i++) {
            const SplitMoveEntry& e = spMoves[i];
            if (e.canceled.load(std::memory_order_relaxed) || e.searching.load(std::memory_order_relaxed))
                continue;
            // Only the first further free move is judged; the loop returns here either way, so the
            // skip is never longer than one free move.
            return getMoveUsefulProbability(fh, i) > ALMOST_SURE ? i : f1;
        }
    }
    return f1;
}

int SplitPoint::getNextMove(const FailHighStatistics& fh) {
    const int m = findNextMove(fh);
    if (m >= 0)
        spMoves[m].searching.store(true, std::memory_order_relaxed);
    return m;
}

// The move matters only if the split point itself does, so the two probabilities are multiplied:
// 0.9 for the move within a split point of usefulness 0.5 gives 0.45.
double SplitPoint::getMoveUsefulProbability(const FailHighStatistics& fh, int moveNo) const {
    return fh.moveNeededProbability(*this, moveNo) * pSpUseful.load(std::memory_order_relaxed);
}

// Gives -1 when there is no move to hand out, which sorts below every split point with work and
// tells the queue that nothing is on offer. Otherwise the product is scaled to an integer:
// efficiency 0.5 and probability 0.5 give 250.
int SplitPoint::computePriority(DepthNpsStatistics& nps) const {
    if (canceled.load(std::memory_order_relaxed) || firstFreeMove() < 0)
        return -1;
    return int(nps.efficiency(depth) * pNextMoveUseful.load(std::memory_order_relaxed) * 1000);
}

// Works from the top down: a child reads its parent's pSpUseful, so the parent's value must be
// stored before the recursion reaches the child. Called for a split point in the heap or above
// some that are, it needs the queue lock, because it reorders the heap.
void SplitPoint::computeProbabilities(const FailHighStatistics& fh, DepthNpsStatistics& nps) {
    if constexpr (threadProfiling)
        if (ThreadProfile* prof = ThreadProfile::current)
            prof->probabilityUpdates++;
    double pSp = 1.0;
    if (parent) {
        // A negative parentMoveNo stands for no particular parent move, so the parent's own
        // usefulness is passed on unchanged.
        const double pMove = parentMoveNo >= 0 ? fh.moveNeededProbability(*parent, parentMoveNo) : 1.0;
        pSp = pMove * parent->pSpUseful.load(std::memory_order_relaxed);
    }
    // Stored before findNextMove runs, because that may call getMoveUsefulProbability, which
    // multiplies by this value.
    pSpUseful.store(pSp, std::memory_order_relaxed);
    const int b = findNextMove(fh);
    pNextMoveUseful.store(fh.moveNeededProbability(*this, b) * pSp, std::memory_order_relaxed);
    const int prio = computePriority(nps);
    // Split points outside the heap still get their probabilities, since descendants in the heap
    // depend on them.
    if (Heap<SplitPoint>* h = heapOwner())
        h->newPriority(this, prio);
    bool expired = false;
    for (const auto& w : children) {
        if (auto child = w.lock())
            child->computeProbabilities(fh, nps);
        else
            expired = true;
    }
    // Erasing has to wait until the loop is over, as it would invalidate the iterators the loop is
    // using.
    if (expired)
        cleanUpChildren();
}

bool SplitPoint::hasUnsearchedMove() const {
    return !canceled.load(std::memory_order_relaxed) && firstFreeMove() >= 0;
}

// Unlike hasUnsearchedMove, this also counts moves that helpers are searching now. It decides
// whether a split point belongs in the heap: one with such moves must stay, because a helper may
// give its move back.
bool SplitPoint::hasUnFinishedMove() const {
    if (canceled.load(std::memory_order_relaxed))
        return false;
    for (int i = currMoveNo.load(std::memory_order_relaxed) + 1; i < int(spMoves.size()); i++)
        if (!spMoves[i].canceled.load(std::memory_order_relaxed))
            return true;
    return false;
}

// A split point counts as its own ancestor, and a null argument gives false.
bool SplitPoint::isAncestorOf(const SplitPoint* sp) const {
    for (; sp; sp = sp->parent.get())
        if (sp == this)
            return true;
    return false;
}

// Judges by who owns the direct children: a helper shows up here only once it has made a split
// point of its own below this one.
bool SplitPoint::hasHelperThread() const {
    for (const auto& w : children)
        if (auto child = w.lock(); child && child->owningThread() != owningThreadNo)
            return true;
    return false;
}

// Copies the history and appends the key of this position, as a search starting below it needs.
// With 10 valid entries the key goes to index 10 and size becomes 11; entries beyond size are
// leftovers and must be ignored.
void SplitPoint::getPosHashList(std::vector<uint64_t>& list, int& size) const {
    list = posHashList;
    if (int(list.size()) <= posHashListSize)
        list.resize(posHashListSize + 1);
    list[posHashListSize] = pos.hashKey;
    size = posHashListSize + 1;
}

// Counts how many steps upwards in a row were first moves (number 0) and tells whether that count
// is odd. Numbers 0, 0, 3 going up give two steps and false; 0, 3 give one step and true.
bool SplitPoint::firstMoveChainParity(const SplitPoint* sp) {
    bool odd = false;
    for (; sp && sp->parentMoveNo == 0; sp = sp->parent.get())
        odd = !odd;
    return odd;
}

void SplitPoint::cleanUpChildren() {
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](const std::weak_ptr<SplitPoint>& w) { return w.expired(); }),
                   children.end());
}

// ---------------------------------------------------------------- SplitPointQueue

SplitPointQueue::SplitPointQueue(const FailHighStatistics& fh, DepthNpsStatistics& nps)
    : fhInfo(fh), npsInfo(nps) {}

SplitPointQueue::~SplitPointQueue() { heap.clear(); }

// The held flag is only a hint that avoids useless tries; the mutex alone decides who owns the
// lock. An acquisition counts as contended only if the first try failed and the heap is not empty
// once the lock is obtained.
SplitPointQueue::Lock::Lock(SplitPointQueue& q, bool counted) : queue(q), lock(q.mutex, std::defer_lock) {
    ThreadProfile* const prof = threadProfiling ? ThreadProfile::current : nullptr;
    if (!q.lockHeld())
        lock.try_lock();
    if (lock.owns_lock()) {
        if (counted)
            q.countAcquisition(false);
    } else {
        const double t0 = prof ? monotonicSeconds() : 0;
        // The lock is only held for short updates, so a busy one is usually free
        // again within microseconds: retry for a while before sleeping on it,
        // since sleeping and being woken costs more than that. A retry waits until
        // the holder has let go: a try on a held mutex takes its cache line away
        // from the holder, which then needs longer to let go.
        for (int i = 0; i < LOCK_SPIN_TRIES && !lock.owns_lock(); i++) {
            cpuRelax();
            if (!q.lockHeld())
                lock.try_lock();
        }
        if (!lock.owns_lock()) {
            if (prof)
                prof->lockSleeps++;
            // From here the thread sleeps in the mutex, so the constructor always ends with the
            // lock owned.
            lock.lock();
        }
        // Waiting only counts as contention while there is work to fight over.
        if (counted)
            q.countAcquisition(!q.heap.empty());
        if (prof) {
            prof->lockWaits++;
            prof->lockSeconds += monotonicSeconds() - t0;
        }
    }
    q.setLockHeld(true);
    if (prof) {
        prof->locks++;
        acquired = monotonicSeconds();
        idleBefore = prof->idleSeconds;
    }
}

// The body runs before the member lock is destroyed, so release still publishes the top priority
// and clears the held flag under the mutex.
SplitPointQueue::Lock::~Lock() {
    if (lock.owns_lock())
        queue.release();
    if constexpr (threadProfiling) {
        // Time spent idle while this object existed is subtracted, so that only real holding time
        // is added.
        if (ThreadProfile* prof = ThreadProfile::current; prof && lock.owns_lock())
            prof->heldSeconds += monotonicSeconds() - acquired - (prof->idleSeconds - idleBefore);
    }
}

void SplitPointQueue::countAcquisition(bool isContended) {
    if (isContended)
        contended++;
    else
        uncontended++;
    // Halving keeps recent history but lets old counts fade; the next adjustment comes after about
    // 15000 further acquisitions.
    if (contended + uncontended > 30000) {
        contended /= 2;
        uncontended /= 2;
        const int d = minSplitDepth.load(std::memory_order_relaxed);
        // Contention above half the uncontended count raises the depth, giving fewer and larger
        // split points; below a quarter lowers it, never under MIN_SPLIT_DEPTH. Of 30001
        // acquisitions, 10001 contended raise it, 5000 lower it, and 8000 leave it alone. The gap
        // between the limits prevents constant switching.
        if (contended * 100 > uncontended * 50)
            minSplitDepth.store(d + 1, std::memory_order_relaxed);
        else if (contended * 100 < uncontended * 25 && d > MIN_SPLIT_DEPTH)
            minSplitDepth.store(d - 1, std::memory_order_relaxed);
    }
}

void SplitPointQueue::resetSplitDepth(int depth) {
    std::lock_guard<std::mutex> lock(mutex);
    minSplitDepth.store(std::max(depth, MIN_SPLIT_DEPTH), std::memory_order_relaxed);
    contended = 0;
    uncontended = 0;
}

// A plain guard is used, so reading the counter does not itself count as an acquisition.
uint64_t SplitPointQueue::getContended() {
    std::lock_guard<std::mutex> lock(mutex);
    return contended;
}

uint64_t SplitPointQueue::getUncontended() {
    std::lock_guard<std::mutex> lock(mutex);
    return uncontended;
}

// The flag changes under the queue lock, so a helper in takeWork either sees it there or is
// already counted as a waiter and gets woken.
void SplitPointQueue::setStopped(bool s) {
    Lock lock(*this);
    stopped.store(s, std::memory_order_relaxed);
    if (s)
        wakeHelpers(true);
}

int SplitPointQueue::heapSize() {
    std::lock_guard<std::mutex> lock(mutex);
    return heap.size();
}

int SplitPointQueue::topPriority() {
    Lock lock(*this);
    return heap.empty() ? -1 : heap.front()->getPriority();
}

double SplitPointQueue::topSplitPoint(SpPtr& out) {
    Lock lock(*this);
    if (heap.empty())
        return 0;
    out = heap.front();
    return out->pNextMoveUseful.load(std::memory_order_relaxed);
}

double SplitPointQueue::topProbability() {
    Lock lock(*this);
    return heap.empty() ? 0 : heap.front()->pNextMoveUseful.load(std::memory_order_relaxed);
}

// Links sp to its parent before computing anything, so that later updates and cancellations of the
// parent reach it. A parent must be inserted before its children, because their probabilities
// build on the parent's stored value.
void SplitPointQueue::insert(const SpPtr& sp) {
    sp->seqNo = nextSeqNo.fetch_add(1, std::memory_order_relaxed);
    if (sp->parent) {
        if (sp->parent->canceled.load(std::memory_order_relaxed)) {
            // Its result can no longer matter: helpers never see it.
            sp->canceled.store(true, std::memory_order_relaxed);
            for (auto& e : sp->spMoves)
                e.canceled.store(true, std::memory_order_relaxed);
            return;
        }
        sp->parent->children.push_back(sp);
    }
    if (!sp->hasUnFinishedMove())
        return;  // stays linked to its parent, out of the heap
    pushOnHeap(sp);
}

void SplitPointQueue::pushOnHeap(const SpPtr& sp) {
    sp->computeProbabilities(fhInfo, npsInfo);
    // Helpers sleep only while the heap offers nothing worth taking.
    const bool wake = heap.empty() || heap.front()->getPriority() < 0;
    heap.insert(sp, sp->computePriority(npsInfo));
    sp->inQueue = true;
    if (wake)
        wakeHelpers(false);
}

// A single wake-up is a token in wakeUps, taken by exactly one helper. It is skipped when nobody
// waits, as a leftover token would later send a helper back to the heap for nothing.
void SplitPointQueue::wakeHelpers(bool all) {
    if (!all && waiters.load(std::memory_order_relaxed) == 0)
        return;
    if constexpr (threadProfiling)
        lastNotify.store(monotonicSeconds(), std::memory_order_relaxed);
    // Taking and releasing waitMutex waits out a helper that has tested the flag but not yet gone
    // to sleep. Without it the notification could fall into that gap and the helper would sleep
    // on.
    if (all) {
        // Stopping: every waiter sees the flag.
        { std::lock_guard<std::mutex> w(waitMutex); }
        cv.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> w(waitMutex);
        wakeUps.fetch_add(1, std::memory_order_relaxed);
    }
    cv.notify_one();
}

// Several helpers may race for one token. A failed exchange reloads n, so the loop tries again
// only while tokens remain and the count never drops below zero.
bool SplitPointQueue::takeWakeUp() {
    int n = wakeUps.load(std::memory_order_relaxed);
    while (n > 0)
        if (wakeUps.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
            return true;
    return false;
}

void SplitPointQueue::add(const SpPtr& sp) {
    Lock lock(*this);
    insert(sp);
}

// Never blocks the owner. Parked split points go in first and in order, since a parked one may be
// the parent of the next.
void SplitPointQueue::tryAdd(const SpPtr& sp, std::vector<SpPtr>& pending) {
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    if (lockHeld() || !lock.try_lock()) {
        pending.push_back(sp);  // the owner carries on; inserted at its next chance
        return;
    }
    setLockHeld(true);
    for (const auto& p : pending)
        insert(p);
    pending.clear();
    insert(sp);
    release();
}

// Must run while the mutex is still held: once it is let go, another thread may change the heap
// that publishTop reads.
void SplitPointQueue::release() {
    publishTop();
    setLockHeld(false);
}

void SplitPointQueue::publishTop() {
    const int p = heap.empty() ? -1 : heap.front()->getPriority();
    // Writing only on a change leaves the cache line with the threads that poll topPriorityHint.
    if (topPrio.load(std::memory_order_relaxed) != p)
        topPrio.store(p, std::memory_order_relaxed);
}

void SplitPointQueue::waitForNews() {
    ThreadProfile* const prof = threadProfiling ? ThreadProfile::current : nullptr;
    const double t0 = prof ? monotonicSeconds() : 0;
    auto news = [&] { return isStopped() || takeWakeUp(); };
    bool woken = false;
    for (int i = 0; i < WAIT_SPIN_TRIES && !(woken = news()); i++)
        cpuRelax();
    // A successful poll has already taken its token, so the sleep must be skipped: evaluating news
    // again would ask for a second one.
    if (!woken) {
        std::unique_lock<std::mutex> w(waitMutex);
        cv.wait(w, news);
    }
    waiters.fetch_sub(1, std::memory_order_relaxed);
    if (prof) {
        const double t1 = monotonicSeconds();
        prof->wakeups++;
        prof->idleSeconds += t1 - t0;
        if (const double n = lastNotify.load(std::memory_order_relaxed); n > t0)
            prof->wakeLatencySeconds += t1 - n;
    }
}

// Looks at the heap under the lock, and on finding nothing registers as a waiter, drops the lock
// and waits. Being woken is no promise of work, as another thread may have taken the move
// meanwhile, so the loop starts over with a fresh look.
SplitPointQueue::SpPtr SplitPointQueue::takeWork(int& moveNo, const FailHighStatistics& fh, int& prio,
                                                 double& pUseful) {
    for (bool waited = false;; waited = true) {
        {
            Lock lock(*this, !waited);
            if (isStopped())
                return nullptr;
            if (!heap.empty()) {
                SpPtr sp = heap.front();
                const int m = sp->findNextMove(fh);
                if (m >= 0) {
                    // Reserved before the lock is dropped, so that no other helper is given the
                    // same move.
                    sp->spMoves[m].searching.store(true, std::memory_order_relaxed);
                    moveNo = m;
                    // Read before updateSplitPoint, which lowers or raises the priority to suit
                    // the move after this one.
                    prio = sp->getPriority();
                    updateSplitPoint(sp);
                    pUseful = sp->getMoveUsefulProbability(fh, m);
                    if (!heap.empty() && heap.front()->getPriority() >= 0)
                        wakeHelpers(false);  // more to take: the next waiting helper
                    return sp;
                }
                // The top has nothing free (priority -1), so nothing has: wait for news.
                moveNo = -1;
            }
            // Counted while the lock is held, so that every wake-up made after the
            // look at the heap is made for this helper too.
            waiters.fetch_add(1, std::memory_order_relaxed);
        }
        waitForNews();
    }
}

SplitPointQueue::SpPtr SplitPointQueue::takeWork(int& moveNo, const FailHighStatistics& fh) {
    int prio;
    double pUseful;
    return takeWork(moveNo, fh, prio, pUseful);
}

// A move canceled in the meantime stays canceled, so clearing its searching flag does not put it
// back on offer.
void SplitPointQueue::giveBackMove(const SpPtr& sp, int moveNo) {
    Lock lock(*this);
    assert((moveNo >= 0) && (moveNo < (int)sp->spMoves.size()));
    sp->spMoves[moveNo].searching.store(false, std::memory_order_relaxed);
    updateSplitPoint(sp);
}

int SplitPointQueue::setCurrentMove(const SpPtr& sp, int moveNo, int alpha) {
    Lock lock(*this);
    const int result = sp->takeOverMove(moveNo, alpha);
    updateSplitPoint(sp);
    return result;
}

// The moves are added first because moveNo may be one of them, and it is taken over before the
// heap is considered, so helpers are never offered the move the owner is about to search.
int SplitPointQueue::addMovesAndSetCurrentMove(const SpPtr& sp,
                                               const std::vector<std::pair<int, SplitMoveEntry>>& moves,
                                               int moveNo, int alpha) {
    Lock lock(*this);
    for (const auto& [no, e] : moves)
        sp->addMove(no, e);
    // The split point may have been canceled through its parent since it was inserted; the entries
    // just added do not know that yet.
    if (sp->canceled.load(std::memory_order_relaxed))
        for (auto& e : sp->spMoves)
            e.canceled.store(true, std::memory_order_relaxed);
    const int result = sp->takeOverMove(moveNo, alpha);
    if (!sp->inQueue && sp->hasUnFinishedMove()) {
        pushOnHeap(sp);
    } else {
        updateSplitPoint(sp);
    }
    return result;
}

void SplitPointQueue::tryFlush(std::vector<SpPtr>& pending) {
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    if (lockHeld() || !lock.try_lock())
        return;
    setLockHeld(true);
    for (const auto& p : pending)
        insert(p);
    pending.clear();
    release();
}

void SplitPointQueue::finishMove(const SpPtr& sp, int moveNo, bool cancelRemaining, int score) {
    Lock lock(*this);
    sp->markMoveDone(moveNo, cancelRemaining, score);
    updateSplitPoint(sp);
}

void SplitPointQueue::cancel(const SpPtr& sp) {
    Lock lock(*this);
    cancelRec(sp);
}

// Goes down the whole subtree, since no result below a canceled split point can matter. Entries
// are canceled as well, so tests that look only at a move's own flag notice it too.
void SplitPointQueue::cancelRec(const SpPtr& sp) {
    sp->canceled.store(true, std::memory_order_relaxed);
    for (auto& e : sp->spMoves)
        e.canceled.store(true, std::memory_order_relaxed);
    if (sp->heapOwner() == &heap)
        heap.remove(sp.get());
    for (const auto& w : sp->children)
        if (auto child = w.lock())
            cancelRec(child);
}

// Call after any change to the moves. A split point whose remaining moves are all being searched
// stays in the heap with priority -1, so that a move given back can be offered again.
void SplitPointQueue::updateSplitPoint(const SpPtr& sp) {
    if constexpr (threadProfiling)
        if (ThreadProfile* prof = ThreadProfile::current)
            prof->updates++;
    if (!sp->hasUnFinishedMove() && sp->heapOwner() == &heap)
        heap.remove(sp.get());
    sp->computeProbabilities(fhInfo, npsInfo);  // refreshes the descendants too
}

// Truncates rather than rounds: 0.057 gives "05", and 1.0 gives "99" to keep the column two
// characters wide.
std::string toPercentStr(double p) {
    int v = int(p * 100);
    if (v >= 100)
        v = 99;
    std::ostringstream os;
    os << std::setw(2) << std::setfill('0') << v;
    return os.str();
}

namespace {
// Indents two spaces per level. After each move, c marks it canceled and s being searched,
// followed by the probability that it is needed.
void appendSpTree(const SplitPoint& sp, std::ostream& os, int level, const FailHighStatistics& fh) {
    const std::string ind(2 * level, ' ');
    os << ind << "seq:" << sp.seqNo << " pos:" << TextIO::writeFen(sp.pos) << '\n';
    os << ind << "parent:" << sp.parentMoveNo << " hashListSize:" << sp.posHashListSize
       << " a:" << sp.alpha.load() << " b:" << sp.beta << " ply:" << sp.ply
       << " canceled:" << (sp.canceled.load() ? 1 : 0) << '\n';
    os << ind << "p1:" << sp.pSpUseful.load() << " p2:" << sp.pNextMoveUseful.load()
       << " curr:" << sp.currMoveNo.load() << '\n';
    os << ind << "moves:";
    for (int i = 0; i < int(sp.spMoves.size()); i++) {
        const SplitMoveEntry& e = sp.spMoves[i];
        os << ' ' << TextIO::formatUciMove(e.move);
        if (e.canceled.load())
            os << ",c";
        if (e.searching.load())
            os << ",s";
        os << ',' << fh.moveNeededProbability(sp, i);
    }
    os << '\n';
    for (const auto& w : sp.children)
        if (auto child = w.lock())
            appendSpTree(*child, os, level + 1, fh);
}
}  // namespace

void SplitPointQueue::printSpTree(const SplitPoint& sp, std::ostream& os, int level,
                                  const FailHighStatistics& fh) {
    // The whole tree is collected first and handed over in a single call.
    std::ostringstream text;
    appendSpTree(sp, text, level, fh);
    Output::diagnostic(os, text.str());
}

namespace {

// Depth-first walk for findLeaves; level counts split points from the root.
void findLeavesRec(const SplitPointQueue::SpPtr& sp, int level, std::vector<int>& parentThreads,
                   std::vector<SplitPointQueue::SpPtr>& leaves, std::vector<int>& leafLevels) {
    const int owner = sp->owningThread();
    assert(sp->owningThread() >= 0);
    assert(sp->owningThread() < (int)leaves.size());
    // Keeps the deepest split point per thread; on equal depth the one met first stays.
    if (!leaves[owner] || level > leafLevels[owner]) {
        leaves[owner] = sp;
        leafLevels[owner] = level;
    }
    for (const auto& w : sp->children) {
        auto child = w.lock();
        if (!child)
            continue;
        // A change of owner between parent and child means that the child's thread is helping the
        // parent's. The assert expects each thread to help at one place only.
        if (child->owningThread() != owner) {
            assert(parentThreads[child->owningThread()] == -1);
            parentThreads[child->owningThread()] = owner;
        }
        findLeavesRec(child, level + 1, parentThreads, leaves, leafLevels);
    }
}

// The move that led to sp: its number in the parent's moves, the root move when
// there is no parent.
std::string parentMoveText(const SplitPoint& sp, const Move& rootMove) {
    if (sp.parentMoveNo < 0)
        return "null";
    if (!sp.parent)
        return TextIO::formatUciMove(rootMove);
    if (sp.parentMoveNo >= int(sp.parent->spMoves.size()))
        return "?";
    return TextIO::formatUciMove(sp.parent->spMoves[sp.parentMoveNo].move);
}

}  // namespace

void SplitPointQueue::findLeaves(const SpPtr& sp, std::vector<int>& parentThreads,
                                 std::vector<SpPtr>& leaves) {
    std::vector<int> leafLevels(leaves.size(), -1);
    findLeavesRec(sp, 0, parentThreads, leaves, leafLevels);
}

void SplitPointQueue::dumpThreads(std::ostream& os, const ParallelData& pd, int threadNo, const SpPtr& sp,
                                  int moveNo) {
    // Any split point in the heap leads up to the root through its parents, so the top one is as
    // good a start as another. The heap must not be empty.
    SpPtr rootSp = heap.empty() ? nullptr : heap.front();
    while (rootSp && rootSp->parent)
        rootSp = rootSp->parent;
    assert(rootSp);
    const int numThreads = pd.numHelperThreads() + 1;
    std::vector<int> parentThreads(numThreads, -1);
    std::vector<SpPtr> leaves(numThreads);
    findLeaves(rootSp, parentThreads, leaves);

    std::ostringstream out;
    out << "th:" << threadNo << " m: " << moveNo << ":" << TextIO::formatUciMove(sp->spMoves[moveNo].move)
        << " p:" << sp->getMoveUsefulProbability(fhInfo, moveNo) << '\n';
    for (int t = 0; t < numThreads; t++) {
        out << "th " << t << ' '
            << (parentThreads[t] < 0 ? std::string("-") : std::to_string(parentThreads[t])) << ' '
            << toPercentStr(t == 0 ? 1.0 : pd.getWorker(t - 1).getPUseful());
        if (leaves[t]) {
            std::vector<const SplitPoint*> path;  // from the root down to the thread's leaf
            for (const SplitPoint* p = leaves[t].get(); p; p = p->parent.get())
                path.push_back(p);
            std::reverse(path.begin(), path.end());
            // The leaf itself belongs to thread t, so the search always finds an entry and first
            // can be dereferenced.
            const auto first = std::find_if(path.begin(), path.end(),
                                            [t](const SplitPoint* p) { return p->owningThread() == t; });
            out << ' ' << (*first)->seqNo;
            for (const SplitPoint* p : path) {
                out << ' ';
                // Levels owned by other threads are left blank, which keeps equal tree depths in
                // the same column for all threads.
                if (p->owningThread() != t) {
                    out << std::string(20, ' ');
                    continue;
                }
                // The asterisk marks the split point whose move is being taken; a colon marks the
                // others.
                out << p->parentMoveNo << (p == sp.get() ? '*' : ':')
                    << parentMoveText(*p, pd.currentRootMove) << ',' << toPercentStr(p->pSpUseful.load())
                    << ':' << toPercentStr(p->pNextMoveUseful.load()) << ',' << p->currMoveNo.load() << ':'
                    << p->findNextMove(fhInfo);
            }
        }
        out << '\n';
    }
    Output::diagnostic(os, out.str());
}

// ---------------------------------------------------------------- SplitPointScope

SplitPointScope::SplitPointScope(ParallelData& pd0, std::vector<std::shared_ptr<SplitPoint>>& spVec0,
                                 std::vector<std::shared_ptr<SplitPoint>>& pending0)
    : pd(pd0), spVec(spVec0), pending(pending0) {}

// Scopes must end in reverse order of queueing, since only the last elements of spVec and pending
// are removed. One that was in the heap is canceled with its subtree; one still parked is simply
// dropped, so that it is never inserted after its node has ended.
SplitPointScope::~SplitPointScope() {
    if (state == State::QUEUED) {
        if (sp->inQueue) {
            pd.spQueue.cancel(sp);
        } else if (!pending.empty()) {
            assert(pending[pending.size() - 1] == sp);
            pending.pop_back();
        }
        assert(!spVec.empty());
        spVec.pop_back();
    }
    sp.reset();
}

void SplitPointScope::setSplitPoint(const std::shared_ptr<SplitPoint>& sp0) {
    assert(state == State::EMPTY);
    assert(sp0);
    sp = sp0;
    if (sp->isPV)
        pd.fhInfo.recordPvResult(-1, false);
    state = State::CREATED;
}

// Before enqueue the entry goes straight into the split point. Afterwards it is collected in later
// and delivered by the next setCurrentMove, so a group of moves costs one lock at most.
void SplitPointScope::addMove(int moveNo, const SplitMoveEntry& entry) {
    assert(state == State::CREATED || state == State::QUEUED);
    if (state == State::CREATED) {
        sp->addMove(moveNo, entry);
    } else {
        // Only before any move was handed out: helpers keep references to entries.
        assert(!sp->inQueue);
        later.emplace_back(moveNo, entry);
    }
}

// Afterwards sp is in the tree or parked in pending; the scope counts as queued in both cases, and
// its destructor sorts out which it was.
void SplitPointScope::enqueue() {
    assert(state == State::CREATED);
    pd.spQueue.tryAdd(sp, pending);
    spVec.push_back(sp);
    state = State::QUEUED;
}

// Takes the cheapest path that is still correct: no waiting for the lock while sp is parked or has
// never been in the heap, the queue's locked methods otherwise.
int SplitPointScope::setCurrentMove(int moveNo, int alpha) {
    assert(state == State::QUEUED);
    if (!later.empty()) {
        int result;
        if (!pending.empty() && pending.back() == sp) {
            // Still parked, so private to this thread: filled without the lock.
            for (const auto& [no, e] : later)
                sp->addMove(no, e);
            result = sp->takeOverMove(moveNo, alpha);
            // With its moves filled in and the current one taken over, sp is ready for helpers, so
            // this is a good moment to try inserting it.
            pd.spQueue.tryFlush(pending);
        } else {
            result = pd.spQueue.addMovesAndSetCurrentMove(sp, later, moveNo, alpha);
        }
        later.clear();
        return result;
    }
    if (sp->inQueue)
        return pd.spQueue.setCurrentMove(sp, moveNo, alpha);
    // Never in the heap, so no helper takes its moves: the owner changes it alone.
    return sp->takeOverMove(moveNo, alpha);
}

// ---------------------------------------------------------------- ParallelData

ParallelData::ParallelData(TranspositionTable& tt0) : spQueue(fhInfo, npsInfo), tt(tt0) { setNumWorkers(0); }

// Defined here, where WorkerThread is a complete type: the header only declares it, and destroying
// the unique_ptr elements needs the full definition.
ParallelData::~ParallelData() = default;

// Existing helpers are kept, and changes happen at the end of the list, so numbers stay
// consecutive from 1. There is one flag more than helpers, for thread 0. All flags are replaced,
// so no thread may be using them during the call.
void ParallelData::setNumWorkers(int numWorkers) {
    numWorkers = std::max(numWorkers, 0);
    while (int(threads.size()) > numWorkers) {
        assert(!threads.back()->threadRunning());
        threads.pop_back();
    }
    while (int(threads.size()) < numWorkers)
        threads.push_back(std::make_unique<WorkerThread>(int(threads.size()) + 1, *this, tt));
    failHighFlags.clear();
    for (int i = 0; i < numWorkers + 1; i++)
        failHighFlags.push_back(std::make_unique<std::atomic<uint8_t>>(0));
}

// Each failed round shrinks the set to half of those that started, so the loop must end: if 9 of
// 16 start, it tries again with 4. With no helpers at all it returns 0 at once.
int ParallelData::startWorkers() {
    totalHelperNodes = 0;
    totalHelperTbHits = 0;
    while (true) {
        // Repeated in each round, because stopWorkers leaves the queue stopped and new helpers
        // would quit at once.
        spQueue.setStopped(false);
        int started = 0;
        for (auto& w : threads) {
            if (!w->start())
                break;
            started++;
        }
        if (started == numHelperThreads())
            return started;
        // The last attempts left nothing to spare: threads and memory are needed
        // elsewhere too (the search thread, the search's own allocations).
        stopWorkers();
        setNumWorkers(started / 2);
    }
}

void ParallelData::prepareWorkers() {
    std::vector<std::thread> makers;
    for (auto& w : threads) {
        if (w->hasTables())
            continue;
        try {
            // The lambda holds a reference to an element of threads, so that vector must not
            // change until every maker is joined.
            makers.emplace_back([&w]() { w->prepareTables(); });
        } catch (const std::exception&) {
            break;  // no thread to be had: the rest make their own at the start
        }
    }
    // The makers already started are joined even after a failure: destroying a joinable
    // std::thread would end the program.
    for (auto& t : makers)
        t.join();
}

// Worked out once, on the first call, and kept. In a 64-bit program with 16 GiB of memory the
// budget is 4 GiB; at 64 MiB per helper that allows 64.
int ParallelData::maxHelperThreads() {
    static const int limit = [] {
        // What one helper takes: its tables, the search it runs and, in 32-bit
        // programs, the address space of its stack.
        uint64_t perHelper = EvalHashTables::blockBytes() + sizeof(KillerMoves) + sizeof(HistoryTable) +
                             sizeof(Search) + sizeof(WorkerThread);
        uint64_t budget;
        if constexpr (sizeof(void*) < 8) {
            size_t stack = 0;
            pthread_attr_t attr;
            if (pthread_attr_init(&attr) == 0) {
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
            }
            // If the default stack size cannot be read, 8 MiB is assumed. The budget below is 1
            // GiB, a quarter of a 4 GiB address space.
            perHelper += stack > 0 ? stack : size_t(8) << 20;
            budget = uint64_t(1) << 30;
        } else {
            budget = physicalMemoryBytes() / 4;
            // An unknown memory size sets no limit.
            if (budget == 0)
                return INT_MAX;
        }
        return int(std::min<uint64_t>(budget / perHelper, INT_MAX));
    }();
    return limit;
}

// The queue has to be stopped first: a helper asleep in takeWork would otherwise never return, and
// join would wait forever.
void ParallelData::stopWorkers() {
    spQueue.setStopped(true);
    for (auto& w : threads)
        w->join();
}
