#include "splitPoint.hpp"
#include "history.hpp"
#include "killerTable.hpp"
#include "parallel.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using SpPtr = std::shared_ptr<SplitPoint>;

// Owner-side state a split point refers to.
struct Fixture {
    Fixture() : tt(8), pd(tt), pos(TextIO::parseFen(TextIO::startPosFEN)) {
        hashList.assign(10, 0);
        hashList[3] = 0x1234;
    }

    SpPtr make(const SpPtr& parent, int parentMoveNo, int alpha, int beta, int depth = 8, int threadNo = 0) {
        SearchPlyInfo pi;
        pi.currentMoveNo = 2;
        return std::make_shared<SplitPoint>(threadNo, parent, parentMoveNo, pos, hashList, 4, pi, kt, ht,
                                            alpha, beta, 3, depth);
    }
    // n real moves at numbers 0..n-1.
    SpPtr makeWithMoves(const SpPtr& parent, int parentMoveNo, int n, bool pv = false, int depth = 8) {
        SpPtr sp = make(parent, parentMoveNo, 10, pv ? 50 : 11, depth);
        for (int i = 0; i < n; i++)
            sp->addMove(i, SplitMoveEntry(Move(8 + i, 16 + i, 0), 0, depth - 1, -1, false));
        return sp;
    }

    TranspositionTable tt;
    ParallelData pd;
    Position pos;
    std::vector<uint64_t> hashList;
    KillerMoves kt;
    HistoryTable ht;
};

// Type-1 statistics in which moves after the first are needed with probability p:
// n fail lows against one fail high at move 1, so P(m) = n / (n + 1) from move 2 on
// for a split point at move 1.
void needAfterMove1(FailHighStatistics& fh, int n) {
    for (int i = 0; i < n; i++)
        fh.recordResult(3, 2, false, false);
    fh.recordResult(3, 1, true, false);
}

TEST(SplitPointTest, AddMoveFillsGaps) {
    Fixture f;
    SpPtr sp = f.make(nullptr, 0, 10, 11);
    EXPECT_FALSE(sp->isPV);
    EXPECT_EQ(sp->heapIndex(), -1);
    EXPECT_EQ(sp->currMoveNo.load(), 0);
    EXPECT_EQ(sp->pSpUseful.load(), 0.0);
    const Move m(12, 28, 0);
    sp->addMove(3, SplitMoveEntry(m, 1, 6, -1, true));
    ASSERT_EQ(sp->spMoves.size(), 4u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(sp->spMoves[i].depth, -1) << i;
        EXPECT_EQ(sp->spMoves[i].score.load(), NO_SCORE) << i;
        EXPECT_EQ(sp->spMoves[i].move, Move()) << i;
        EXPECT_FALSE(sp->spMoves[i].canceled.load());
    }
    EXPECT_EQ(sp->spMoves[3].move, m);
    EXPECT_EQ(sp->spMoves[3].lmr, 1);
    EXPECT_EQ(sp->spMoves[3].depth, 6);
    EXPECT_TRUE(sp->spMoves[3].inCheck);
    EXPECT_EQ(sp->spMoves[3].score.load(), NO_SCORE);
    EXPECT_DEBUG_DEATH(sp->addMove(2, SplitMoveEntry(m, 0, 5, -1, false)),
                       "moveNo >= \\(int\\)spMoves.size\\(\\)");
    EXPECT_TRUE(f.make(nullptr, 0, 10, 12)->isPV);
}

TEST(SplitPointTest, HashListAndPosition) {
    Fixture f;
    SpPtr sp = f.make(nullptr, 0, 10, 11);
    std::vector<uint64_t> list;
    int size = 0;
    sp->getPosHashList(list, size);
    // A child of the node sees the node's own key last, as its owner pushed it.
    EXPECT_EQ(size, 5);
    EXPECT_EQ(list[3], 0x1234u);
    Position p;
    sp->getPos(p);
    EXPECT_EQ(TextIO::writeFen(p), TextIO::startPosFEN);
    EXPECT_EQ(list[4], p.hashKey);
    EXPECT_EQ(sp->posHashFirstNew, 4);
}

TEST(SplitPointTest, FirstMoveChain) {
    Fixture f;
    SpPtr a = f.make(nullptr, 0, 10, 11);  // chain 1
    SpPtr b = f.make(a, 0, 10, 11);        // chain 2
    SpPtr c = f.make(b, 0, 10, 11);        // chain 3
    SpPtr d = f.make(c, 4, 10, 11);        // not reached by a first move
    SpPtr e = f.make(d, 0, 10, 11);        // chain 1 again
    EXPECT_FALSE(SplitPoint::firstMoveChainParity(nullptr));
    EXPECT_TRUE(SplitPoint::firstMoveChainParity(a.get()));
    EXPECT_FALSE(SplitPoint::firstMoveChainParity(b.get()));
    EXPECT_TRUE(SplitPoint::firstMoveChainParity(c.get()));
    EXPECT_FALSE(SplitPoint::firstMoveChainParity(d.get()));
    EXPECT_TRUE(SplitPoint::firstMoveChainParity(e.get()));
    EXPECT_TRUE(a->isAncestorOf(e.get()));
    EXPECT_TRUE(e->isAncestorOf(e.get()));
    EXPECT_FALSE(e->isAncestorOf(a.get()));
}

TEST(SplitPointQueueTest, FirstMoveIsNeverOffered) {
    Fixture f;
    SpPtr sp = f.makeWithMoves(nullptr, 1, 5);
    f.pd.spQueue.add(sp);
    EXPECT_TRUE(sp->inQueue);
    EXPECT_EQ(f.pd.spQueue.heapSize(), 1);
    int moveNo = -1;
    EXPECT_EQ(f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo), sp);
    EXPECT_EQ(moveNo, 1);
    f.pd.spQueue.giveBackMove(sp, 1);
    EXPECT_FALSE(sp->spMoves[1].searching.load());
    EXPECT_EQ(f.pd.spQueue.setCurrentMove(sp, 1, 12), NO_SCORE);
    EXPECT_EQ(sp->alpha.load(), 12);
    EXPECT_EQ(f.pd.spQueue.setCurrentMove(sp, 1, 11), NO_SCORE);
    EXPECT_EQ(sp->alpha.load(), 12);  // only rises
    EXPECT_EQ(f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo), sp);
    EXPECT_EQ(moveNo, 2);
    EXPECT_TRUE(sp->spMoves[2].searching.load());
    EXPECT_EQ(f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo), sp);
    EXPECT_EQ(moveNo, 3);
}

// The skip-ahead rule, with moves 2, 3 and 4 free at a split point at move 1.
TEST(SplitPointQueueTest, NextMoveRule) {
    struct Case {
        int fails;     // P(move >= 2) = fails / (fails + 1)
        double pNext;  // stored pNextMoveUseful
        int expected;
    };
    const Case cases[] = {
        {99, 0.99, 3},  // P(3) = 0.99 > 0.98: skip ahead
        {49, 0.99, 2},  // P(3) = 0.98: no
        {99, 0.98, 2},  // next move not almost sure: no look ahead
        {999, 0.5, 2},
    };
    for (const Case& c : cases) {
        Fixture f;
        needAfterMove1(f.pd.fhInfo, c.fails);
        SpPtr sp = f.makeWithMoves(nullptr, 3, 5);
        sp->currMoveNo = 1;
        sp->pSpUseful = 1.0;
        sp->pNextMoveUseful = c.pNext;
        EXPECT_EQ(sp->findNextMove(f.pd.fhInfo), c.expected) << c.fails << " " << c.pNext;
        EXPECT_DOUBLE_EQ(f.pd.fhInfo.moveNeededProbability(*sp, 3), c.fails / (c.fails + 1.0));
    }
    // The stored value comes from the last computation: the first helper after
    // insertion gets move 2, and the next one skips move 3 only if 4 is sure too.
    Fixture f;
    needAfterMove1(f.pd.fhInfo, 99);
    SpPtr sp = f.makeWithMoves(nullptr, 3, 6);
    sp->currMoveNo = 1;
    f.pd.spQueue.add(sp);
    EXPECT_DOUBLE_EQ(sp->pNextMoveUseful.load(), 0.99);
    EXPECT_EQ(sp->getPriority(), 990);
    int moveNo = -1;
    f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo);
    EXPECT_EQ(moveNo, 3);  // 2 and 3 free, both 0.99
    f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo);
    EXPECT_EQ(moveNo, 4);  // 2 and 4 free: skip 2 again
    f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo);
    EXPECT_EQ(moveNo, 5);
    f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo);
    EXPECT_EQ(moveNo, 2);  // the last free move
}

TEST(SplitPointQueueTest, PriorityOrder) {
    Fixture f;
    f.pd.npsInfo.setNps0(1000);
    for (int i = 0; i < 500; i++)
        f.pd.npsInfo.addSearch(9, 500, 1.0, 0.0);  // depth 9 helpers at half speed: 0.75
    // Fresh statistics: every probability is 0.5.
    SpPtr a = f.makeWithMoves(nullptr, 1, 4, false, 8);
    SpPtr b = f.makeWithMoves(nullptr, -1, 4, false, 9);  // below a null move: another node type
    SpPtr c = f.makeWithMoves(a, 2, 4, false, 8);         // below a: 0.5 * 0.5
    f.pd.spQueue.add(a);
    f.pd.spQueue.add(b);
    f.pd.spQueue.add(c);
    EXPECT_EQ(a->getPriority(), 500);
    EXPECT_EQ(b->getPriority(), 375);  // int(0.75 * 0.5 * 1000)
    EXPECT_EQ(c->getPriority(), 250);
    EXPECT_DOUBLE_EQ(c->pSpUseful.load(), 0.5);
    EXPECT_EQ(f.pd.spQueue.topPriority(), 500);
    SpPtr top;
    EXPECT_EQ(f.pd.spQueue.topSplitPoint(top), 0.5);
    EXPECT_EQ(top, a);
    EXPECT_EQ(f.pd.spQueue.topProbability(), 0.5);
    int moveNo, prio;
    double pUseful;
    EXPECT_EQ(f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo, prio, pUseful), a);
    EXPECT_EQ(prio, 500);
    EXPECT_EQ(pUseful, 0.5);
    // Fail highs that make late moves unlikely push a below b.
    for (int i = 0; i < 30; i++)
        f.pd.fhInfo.recordResult(5, 0, true, false);
    f.pd.fhInfo.recordResult(5, 0, false, false);
    {
        SplitPointQueue::Lock lock(f.pd.spQueue);
        f.pd.spQueue.updateSplitPoint(a);
        f.pd.spQueue.updateSplitPoint(b);
    }
    EXPECT_EQ(f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo), b);
    // c's usefulness follows a's: refreshed with it.
    EXPECT_LT(c->pSpUseful.load(), 0.5);
    std::ostringstream os;
    SplitPointQueue::printSpTree(*a, os, 0, f.pd.fhInfo);
    EXPECT_NE(os.str().find("parent:1 hashListSize:4 a:10 b:11 ply:3 canceled:0"), std::string::npos)
        << os.str();
    EXPECT_NE(os.str().find("\n  seq:"), std::string::npos);  // c one level deeper
    EXPECT_NE(os.str().find("moves: a2a3,"), std::string::npos);
    EXPECT_NE(os.str().find(" b2b3,s,"), std::string::npos);  // move 1 is being searched
}

// Thread 0 owns a root split point and one below it; helper 1 has a split point
// below the root; helper 2 has none. Fresh statistics: every move is needed with
// probability 0.5.
TEST(SplitPointQueueTest, ThreadDumpShowsEachThreadsPath) {
    Fixture f;
    f.pd.setNumWorkers(2);
    f.pd.currentRootMove = Move(12, 28, 0);  // e2e4
    auto withMoves = [&](const SpPtr& parent, int parentMoveNo, int threadNo) {
        SpPtr sp = f.make(parent, parentMoveNo, 10, 11, 8, threadNo);
        for (int i = 0; i < 4; i++)
            sp->addMove(i, SplitMoveEntry(Move(8 + i, 16 + i, 0), 0, 7, -1, false));  // a2a3 b2b3 c2c3 d2d3
        return sp;
    };
    SpPtr a = withMoves(nullptr, 1, 0);
    SpPtr b = withMoves(a, 2, 0);
    SpPtr c = withMoves(a, 3, 1);
    f.pd.spQueue.add(a);
    f.pd.spQueue.add(b);
    f.pd.spQueue.add(c);

    SplitPointQueue::Lock lock(f.pd.spQueue);
    std::vector<int> parentThreads(3, -1);
    std::vector<SpPtr> leaves(3);
    SplitPointQueue::findLeaves(a, parentThreads, leaves);
    EXPECT_EQ(parentThreads, (std::vector<int>{-1, 0, -1}));
    EXPECT_EQ(leaves[0], b);  // the deeper of thread 0's two
    EXPECT_EQ(leaves[1], c);
    EXPECT_EQ(leaves[2], nullptr);

    std::ostringstream os;
    f.pd.spQueue.dumpThreads(os, f.pd, 1, c, 2);
    const std::string expected = "th:1 m: 2:c2c3 p:0.25\n"
                                 "th 0 - 99 " +
                                 std::to_string(a->seqNo) +
                                 " 1:e2e4,99:50,0:1 2:c2c3,50:25,0:1\n"
                                 "th 1 0 00 " +
                                 std::to_string(c->seqNo) + " " + std::string(20, ' ') +
                                 " 3*d2d3,50:25,0:1\n"
                                 "th 2 - 00\n";
    EXPECT_EQ(os.str(), expected);
}

// A split point below a null move names the move "null".
TEST(SplitPointQueueTest, ThreadDumpNamesANullMove) {
    Fixture f;
    SpPtr a = f.makeWithMoves(nullptr, -1, 3);
    f.pd.spQueue.add(a);
    SplitPointQueue::Lock lock(f.pd.spQueue);
    std::ostringstream os;
    f.pd.spQueue.dumpThreads(os, f.pd, 0, a, 1);
    EXPECT_EQ(os.str(),
              "th:0 m: 1:b2b3 p:0.5\nth 0 - 99 " + std::to_string(a->seqNo) + " -1*null,99:50,0:1\n");
}

TEST(SplitPointQueueTest, BusySplitPointStaysInHeapWithPriorityMinusOne) {
    Fixture f;
    SpPtr sp = f.makeWithMoves(nullptr, 1, 3);
    f.pd.spQueue.add(sp);
    int m1, m2;
    f.pd.spQueue.takeWork(m1, f.pd.fhInfo);
    f.pd.spQueue.takeWork(m2, f.pd.fhInfo);
    EXPECT_EQ(m1, 1);
    EXPECT_EQ(m2, 2);
    EXPECT_EQ(sp->getPriority(), -1);
    EXPECT_EQ(f.pd.spQueue.heapSize(), 1);
    EXPECT_TRUE(sp->hasUnFinishedMove());
    EXPECT_FALSE(sp->hasUnsearchedMove());
    f.pd.spQueue.giveBackMove(sp, 2);
    EXPECT_GE(sp->getPriority(), 0);
    EXPECT_TRUE(sp->hasUnsearchedMove());
    f.pd.spQueue.finishMove(sp, 1, false, 30);
    f.pd.spQueue.setCurrentMove(sp, 2, 10);
    EXPECT_EQ(f.pd.spQueue.heapSize(), 0);  // nothing above move 2 left
    EXPECT_EQ(f.pd.spQueue.topPriority(), -1);
}

// The stop tests' lock-free top priority is the locked one as of the last release,
// through every operation that changes the heap.
TEST(SplitPointQueueTest, TopPriorityHintFollowsTheHeap) {
    Fixture f;
    SplitPointQueue& q = f.pd.spQueue;
    auto same = [&](const char* where) { EXPECT_EQ(q.topPriorityHint(), q.topPriority()) << where; };
    EXPECT_EQ(q.topPriorityHint(), -1);
    SpPtr a = f.makeWithMoves(nullptr, 1, 3);
    q.add(a);
    EXPECT_EQ(q.topPriorityHint(), 500);
    std::vector<SpPtr> pending;
    SpPtr b = f.makeWithMoves(nullptr, -1, 4);
    for (int i = 0; i < 30; i++)
        f.pd.fhInfo.recordResult(-1, 0, true, false);  // b's late moves: unlikely
    f.pd.fhInfo.recordResult(-1, 0, false, false);
    q.tryAdd(b, pending);
    ASSERT_TRUE(pending.empty());
    same("tryAdd");
    int m;
    q.takeWork(m, f.pd.fhInfo);
    same("takeWork");
    q.takeWork(m, f.pd.fhInfo);
    same("takeWork of the last free move");
    q.giveBackMove(a, 2);
    same("giveBackMove");
    q.setCurrentMove(a, 2, 10);
    same("setCurrentMove");
    q.cancel(b);
    same("cancel");
    q.cancel(a);
    EXPECT_EQ(q.topPriorityHint(), -1);
}

TEST(SplitPointQueueTest, ContentionControl) {
    struct Case {
        int contended, uncontended, startDepth, endDepth, contendedAfter, uncontendedAfter;
    };
    const Case cases[] = {
        {20001, 10000, 7, 8, 10000, 5000},  // heavy contention
        {6000, 24001, 9, 9, 3000, 12000},   // 300,000 neither above 600,000 nor below 300,000
        {2400, 27601, 9, 8, 1200, 13800},   // light contention
        {2400, 27601, 7, 7, 1200, 13800},   // never below 7
    };
    for (const Case& c : cases) {
        Fixture f;
        SplitPointQueue& q = f.pd.spQueue;
        q.resetSplitDepth(c.startDepth);
        // Contended acquisitions first, so the 30,001st is the last uncontended one.
        for (int i = 0; i < c.contended; i++)
            q.countAcquisition(true);
        for (int i = 0; i < c.uncontended; i++)
            q.countAcquisition(false);
        EXPECT_EQ(q.getMinSplitDepth(), c.endDepth) << c.contended << " " << c.startDepth;
        EXPECT_EQ(q.getContended(), uint64_t(c.contendedAfter));
        EXPECT_EQ(q.getUncontended(), uint64_t(c.uncontendedAfter));
    }
    Fixture f;
    f.pd.spQueue.resetSplitDepth(3);
    EXPECT_EQ(f.pd.spQueue.getMinSplitDepth(), 7);
}

TEST(SplitPointQueueTest, UncontendedLockCounts) {
    Fixture f;
    SplitPointQueue& q = f.pd.spQueue;
    q.resetSplitDepth();
    q.topPriority();
    q.topProbability();
    EXPECT_EQ(q.getUncontended(), 2u);
    EXPECT_EQ(q.getContended(), 0u);
}

TEST(SplitPointQueueTest, CanceledParentCancelsChildAtInsertion) {
    Fixture f;
    SpPtr parent = f.makeWithMoves(nullptr, 1, 3);
    f.pd.spQueue.add(parent);
    f.pd.spQueue.cancel(parent);
    EXPECT_TRUE(parent->canceled.load());
    EXPECT_EQ(parent->heapOwner(), nullptr);
    SpPtr child = f.makeWithMoves(parent, 1, 3);
    f.pd.spQueue.add(child);
    EXPECT_TRUE(child->canceled.load());
    for (auto& e : child->spMoves)
        EXPECT_TRUE(e.canceled.load());
    EXPECT_FALSE(child->inQueue);
    EXPECT_EQ(f.pd.spQueue.heapSize(), 0);
    EXPECT_TRUE(parent->children.empty());
}

TEST(SplitPointQueueTest, OwnerCollectsHelperResults) {
    Fixture f;
    SpPtr sp = f.makeWithMoves(nullptr, 1, 5);
    sp->addMove(7, SplitMoveEntry(Move(1, 18, 0), 0, 5, -1, false));  // 5 and 6 fillers
    f.pd.spQueue.add(sp);
    int moveNo;
    f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo);
    ASSERT_EQ(moveNo, 1);
    f.pd.spQueue.finishMove(sp, 1, false, 57);
    EXPECT_TRUE(sp->spMoves[1].canceled.load());
    EXPECT_FALSE(sp->spMoves[1].searching.load());
    EXPECT_EQ(f.pd.spQueue.setCurrentMove(sp, 1, 10), 57);
    EXPECT_TRUE(sp->spMoves[1].canceled.load());
    EXPECT_EQ(f.pd.spQueue.setCurrentMove(sp, 5, 10), NO_SCORE);  // a filler
    // A move a helper still searches is taken away from it.
    f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo);
    EXPECT_EQ(moveNo, 6);  // fillers are handed out too
    f.pd.spQueue.finishMove(sp, 6, false, NO_SCORE);
    f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo);
    EXPECT_EQ(moveNo, 7);
    EXPECT_EQ(f.pd.spQueue.setCurrentMove(sp, 7, 10), NO_SCORE);
    EXPECT_TRUE(sp->spMoves[7].canceled.load());
    EXPECT_EQ(f.pd.spQueue.heapSize(), 0);
}

TEST(SplitPointQueueTest, FailHighCancelsTheRest) {
    Fixture f;
    SpPtr sp = f.makeWithMoves(nullptr, 1, 6);
    f.pd.spQueue.add(sp);
    int moveNo;
    f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo);
    f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo);
    ASSERT_EQ(moveNo, 2);
    f.pd.spQueue.finishMove(sp, 2, true, 99);
    for (int i = 3; i < 6; i++)
        EXPECT_TRUE(sp->spMoves[i].canceled.load()) << i;
    EXPECT_FALSE(sp->spMoves[1].canceled.load());  // still being searched
    EXPECT_EQ(f.pd.spQueue.heapSize(), 1);         // move 1 is not finished
    f.pd.spQueue.finishMove(sp, 1, false, 3);
    EXPECT_EQ(f.pd.spQueue.heapSize(), 0);
}

TEST(SplitPointScopeTest, ParkedSplitPointLeavesPending) {
    Fixture f;
    std::vector<SpPtr> spVec{nullptr}, pending;
    SpPtr sp = f.makeWithMoves(nullptr, 1, 4);
    std::weak_ptr<SplitPoint> w = sp;
    {
        // The queue's lock is busy: the split point is parked.
        std::unique_lock<std::mutex> busy(f.pd.spQueue.getMutex());
        SplitPointScope scope(f.pd, spVec, pending);
        scope.setSplitPoint(sp);
        EXPECT_EQ(scope.getState(), SplitPointScope::State::CREATED);
        scope.enqueue();
        EXPECT_EQ(scope.getState(), SplitPointScope::State::QUEUED);
        EXPECT_EQ(pending.size(), 1u);
        EXPECT_EQ(spVec.size(), 2u);
        EXPECT_FALSE(sp->inQueue);
        // Taken over without the lock.
        EXPECT_EQ(scope.setCurrentMove(1, 20), NO_SCORE);
        EXPECT_EQ(sp->currMoveNo.load(), 1);
        EXPECT_EQ(sp->alpha.load(), 20);
        sp.reset();
    }
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(spVec.size(), 1u);
    EXPECT_TRUE(w.expired());
}

// A node whose hash move comes first offers its other moves only once it takes the
// next move over: until then the split point has nothing to give and stays out of
// the heap, though it is already the parent of the split points below the hash move.
TEST(SplitPointScopeTest, MovesAddedAfterEnqueueWaitForTheNextTakeOver) {
    for (bool parked : {false, true}) {
        Fixture f;
        std::vector<SpPtr> spVec{nullptr}, pending;
        SplitPointScope scope(f.pd, spVec, pending);
        scope.setSplitPoint(f.make(nullptr, 0, 10, 11));
        const SpPtr& sp = scope.getSplitPoint();
        scope.addMove(0, SplitMoveEntry(Move(8, 16, 0), 0, 7, -1, false));
        {
            std::unique_lock<std::mutex> busy(f.pd.spQueue.getMutex(), std::defer_lock);
            if (parked)
                busy.lock();
            scope.enqueue();
        }
        EXPECT_EQ(pending.size(), parked ? 1u : 0u);
        EXPECT_EQ(scope.setCurrentMove(0, 10), NO_SCORE);
        SpPtr below = f.makeWithMoves(sp, 0, 3);
        if (!parked) {
            f.pd.spQueue.add(below);
            EXPECT_EQ(f.pd.spQueue.heapSize(), 1);  // only the split point below
        }
        for (int i = 1; i < 5; i++)
            scope.addMove(i == 1 ? 1 : i + 1, SplitMoveEntry(Move(9 + i, 17 + i, 0), 0, 7, -1, false));
        EXPECT_EQ(sp->spMoves.size(), 1u);  // waiting in the scope
        EXPECT_EQ(scope.setCurrentMove(1, 12), NO_SCORE);
        ASSERT_EQ(sp->spMoves.size(), 6u);
        EXPECT_EQ(sp->spMoves[2].depth, -1);  // a filler for the gap
        EXPECT_TRUE(sp->spMoves[1].canceled.load());
        EXPECT_EQ(sp->currMoveNo.load(), 1);
        EXPECT_EQ(sp->alpha.load(), 12);
        // The free lock let the parked split point in as well.
        EXPECT_TRUE(pending.empty());
        EXPECT_TRUE(sp->inQueue);
        EXPECT_EQ(f.pd.spQueue.heapSize(), parked ? 1 : 2);
        if (!parked)
            f.pd.spQueue.cancel(below);
        int moveNo = -1;
        EXPECT_EQ(f.pd.spQueue.takeWork(moveNo, f.pd.fhInfo), sp);
        EXPECT_EQ(moveNo, 2);  // the first after the owner's (a filler, which its helper finishes at once)
    }
}

TEST(SplitPointScopeTest, LeavingCancelsTheSubtree) {
    Fixture f;
    std::vector<SpPtr> spVec{nullptr}, pending;
    SpPtr below, below2;
    {
        SplitPointScope scope(f.pd, spVec, pending);
        scope.setSplitPoint(f.make(spVec.back(), 0, 10, 30));
        EXPECT_EQ(f.pd.fhInfo.pvNodeCount(), 1);  // a PV split point counts itself
        for (int i = 0; i < 4; i++)
            scope.addMove(i, SplitMoveEntry(Move(8 + i, 16 + i, 0), 0, 7, -1, false));
        scope.enqueue();
        EXPECT_TRUE(scope.getSplitPoint()->inQueue);
        EXPECT_EQ(f.pd.spQueue.heapSize(), 1);
        // Split points below it, of this thread and of a helper.
        below = f.makeWithMoves(scope.getSplitPoint(), 0, 3);
        below2 = f.makeWithMoves(below, 2, 3);
        f.pd.spQueue.add(below);
        f.pd.spQueue.add(below2);
        EXPECT_EQ(f.pd.spQueue.heapSize(), 3);
        EXPECT_EQ(scope.setCurrentMove(0, 10), NO_SCORE);
        EXPECT_EQ(scope.getSplitPoint()->currMoveNo.load(), 0);
        EXPECT_TRUE(below->isAncestorOf(below2.get()));
        EXPECT_FALSE(scope.getSplitPoint()->hasHelperThread());
    }
    EXPECT_EQ(f.pd.spQueue.heapSize(), 0);
    EXPECT_TRUE(below->canceled.load());
    EXPECT_TRUE(below2->canceled.load());
    EXPECT_EQ(spVec.size(), 1u);
#ifndef NDEBUG
    EXPECT_DEATH(
        {
            SplitPointScope s(f.pd, spVec, pending);
            s.addMove(0, SplitMoveEntry());
        },
        "state == State::CREATED");
#endif
}

TEST(SplitPointTest, HelperThreadChildren) {
    Fixture f;
    SpPtr sp = f.makeWithMoves(nullptr, 1, 3);
    f.pd.spQueue.add(sp);
    SpPtr mine = f.make(sp, 1, 10, 11, 8, 0);
    mine->addMove(1, SplitMoveEntry(Move(1, 2, 0), 0, 7, -1, false));
    f.pd.spQueue.add(mine);
    EXPECT_FALSE(sp->hasHelperThread());
    {
        SpPtr helper = f.make(sp, 2, 10, 11, 8, 3);
        f.pd.spQueue.add(helper);  // no free move: linked, not queued
        EXPECT_FALSE(helper->inQueue);
        EXPECT_TRUE(sp->hasHelperThread());
        EXPECT_EQ(sp->children.size(), 2u);
    }
    EXPECT_FALSE(sp->hasHelperThread());  // expired
    sp->cleanUpChildren();
    EXPECT_EQ(sp->children.size(), 1u);
}

TEST(SplitPointTest, PercentText) {
    EXPECT_EQ(toPercentStr(0.0), "00");
    EXPECT_EQ(toPercentStr(0.057), "05");
    EXPECT_EQ(toPercentStr(0.5), "50");
    EXPECT_EQ(toPercentStr(0.999), "99");
    EXPECT_EQ(toPercentStr(1.0), "99");
}

}  // namespace
