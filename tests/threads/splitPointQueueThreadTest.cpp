#include "history.hpp"
#include "killerTable.hpp"
#include "parallel.hpp"
#include "splitPoint.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using SpPtr = std::shared_ptr<SplitPoint>;

struct Owner {
    Owner() : tt(8), pd(tt), pos(TextIO::parseFen(TextIO::startPosFEN)) {}
    SpPtr make(const SpPtr& parent, int parentMoveNo, int nMoves, int beta = 11) {
        SearchPlyInfo pi;
        auto sp = std::make_shared<SplitPoint>(0, parent, parentMoveNo, pos, hashList, 1, pi, kt, ht, 10,
                                               beta, 2, 9);
        for (int i = 0; i < nMoves; i++)
            sp->addMove(i, SplitMoveEntry(Move(8 + i, 16 + i, 0), 0, 8, -1, false));
        return sp;
    }
    TranspositionTable tt;
    ParallelData pd;
    Position pos;
    std::vector<uint64_t> hashList{7};
    KillerMoves kt;
    HistoryTable ht;
};

// One owner walks nested nodes through scopes while helpers take, finish, give
// back and lose moves; the owner collects results and reacts to fail-high flags.
// Run under ThreadSanitizer this checks that every shared access is locked or atomic.
TEST(SplitPointQueueThreadTest, OwnerAndHelpers) {
    Owner o;
    o.pd.startWorkers();
    constexpr int nHelpers = 4;
    constexpr int nMoves = 8;
    constexpr int nNodes = 1500;
    std::atomic<int> finished{0}, givenBack{0}, bad{0};
    std::vector<std::thread> helpers;
    for (int h = 0; h < nHelpers; h++) {
        helpers.emplace_back([&, h] {
            KillerMoves kt;
            HistoryTable ht;
            unsigned x = 12345u + h;
            int moveNo;
            while (SpPtr sp = o.pd.spQueue.takeWork(moveNo, o.pd.fhInfo)) {
                x = x * 1103515245u + 12345u;
                kt.copyFrom(sp->killers);  // the owner writes its tables meanwhile
                ht.copyFrom(sp->history);
                SplitMoveEntry& e = sp->spMoves[moveNo];
                if (!e.searching.load())
                    bad++;
                // A stop handler's checks, without the lock.
                for (int k = 0; k < 20; k++)
                    if (e.canceled.load() || sp->alpha.load() > 1000)
                        break;
                if ((x >> 16) % 5 == 0 && !e.canceled.load()) {
                    o.pd.spQueue.giveBackMove(sp, moveNo);
                    givenBack++;
                    continue;
                }
                const int score = (x >> 16) % 7 == 0 ? 50 : 100 + moveNo;  // 50 fails high
                o.pd.spQueue.finishMove(sp, moveNo, score >= sp->beta && score == 50, score);
                if (score == 50)
                    o.pd.setFailHighFlag(sp->owningThread());
                finished++;
            }
        });
    }
    std::vector<SpPtr> spVec{nullptr}, pending;
    int helperResults = 0, failHighs = 0;
    for (int n = 0; n < nNodes; n++) {
        SplitPointScope outer(o.pd, spVec, pending);
        outer.setSplitPoint(o.make(spVec.back(), n % 3, 0, n % 4 == 0 ? 40 : 11));
        for (int i = 0; i < nMoves; i++)
            outer.addMove(i, SplitMoveEntry(Move(8 + i, 24 + i, 0), 0, 8, -1, false));
        outer.enqueue();
        // The first node waits for the helpers to have done something.
        for (int k = 0; n == 0 && finished.load() == 0 && k < 10000; k++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < nMoves; i++) {
            const int s = outer.setCurrentMove(i, 10 + i);
            if (s != NO_SCORE) {
                helperResults++;
                if (s != 50 && s != 100 + i)
                    bad++;
            }
            o.kt.addKiller(2, Move(8 + i, 16, 0));
            o.ht.addSuccess(Piece::WKNIGHT, i, 3);
            if (i == 3) {  // a nested node with a split point of its own
                SplitPointScope inner(o.pd, spVec, pending);
                inner.setSplitPoint(o.make(spVec.back(), i, 0));
                for (int j = 0; j < 4; j++)
                    inner.addMove(j, SplitMoveEntry(Move(1 + j, 40, 0), 0, 7, -1, false));
                inner.enqueue();
                inner.setCurrentMove(0, 10);
                inner.setCurrentMove(1, 10);
            }
            if (o.pd.takeFailHighFlag(0)) {
                // Look for the result that caused it, as the search does.
                for (size_t k = 1; k < spVec.size(); k++)
                    for (auto& e : spVec[k]->spMoves)
                        if (e.score.load() >= spVec[k]->beta)
                            failHighs++;
            }
        }
    }
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(spVec.size(), 1u);
    o.pd.stopWorkers();
    for (auto& t : helpers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(o.pd.spQueue.heapSize(), 0);
    EXPECT_GT(finished.load(), 0);
    (void)helperResults;
    (void)failHighs;
}

// A split point whose free moves are all taken stays at the top with priority -1;
// a helper that finds it waits until the queue is stopped.
TEST(SplitPointQueueThreadTest, HelperWaitsUntilStopped) {
    Owner o;
    o.pd.startWorkers();
    SpPtr sp = o.make(nullptr, 1, 2);
    o.pd.spQueue.add(sp);
    int moveNo;
    ASSERT_EQ(o.pd.spQueue.takeWork(moveNo, o.pd.fhInfo), sp);
    EXPECT_EQ(o.pd.spQueue.topPriority(), -1);
    std::atomic<bool> returned{false};
    SpPtr got = sp;
    std::thread helper([&] {
        int m;
        got = o.pd.spQueue.takeWork(m, o.pd.fhInfo);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    o.pd.stopWorkers();
    helper.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(got, nullptr);
    o.pd.startWorkers();  // restarts: takes work again
    o.pd.spQueue.giveBackMove(sp, 1);
    EXPECT_EQ(o.pd.spQueue.takeWork(moveNo, o.pd.fhInfo), sp);
}

// An idle helper wakes up when a split point arrives.
TEST(SplitPointQueueThreadTest, InsertionWakesIdleHelper) {
    Owner o;
    o.pd.startWorkers();
    int got = -1;
    std::thread helper([&] {
        int m;
        if (o.pd.spQueue.takeWork(m, o.pd.fhInfo))
            got = m;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SpPtr sp = o.make(nullptr, 1, 3);
    o.pd.spQueue.add(sp);
    helper.join();
    EXPECT_EQ(got, 1);
}

// Idle helpers are woken one after the other while work is left: every one of them
// gets a move of a split point that has one for each.
TEST(SplitPointQueueThreadTest, InsertionWakesEveryIdleHelperWithWork) {
    Owner o;
    o.pd.startWorkers();
    constexpr int nHelpers = 4;
    std::vector<int> got(nHelpers, -1);
    std::vector<std::thread> helpers;
    for (int h = 0; h < nHelpers; h++)
        helpers.emplace_back([&, h] {
            int m;
            if (o.pd.spQueue.takeWork(m, o.pd.fhInfo))
                got[h] = m;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all asleep
    SpPtr sp = o.make(nullptr, 1, nHelpers + 1);                 // moves 1..nHelpers free
    o.pd.spQueue.add(sp);
    for (auto& t : helpers)
        t.join();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(o.pd.spQueue.topPriority(), -1);
}

// Waiting for the lock counts as contention only while the heap has a split point.
TEST(SplitPointQueueThreadTest, WaitingCountsContentionOnlyWithWork) {
    Owner o;
    SplitPointQueue& q = o.pd.spQueue;
    for (bool withWork : {false, true}) {
        SpPtr sp = o.make(nullptr, 1, 3);
        if (withWork)
            q.add(sp);
        q.resetSplitDepth();
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        std::thread holder([&] {
            std::lock_guard<std::mutex> lock(q.getMutex());
            holding = true;
            while (!release.load())
                std::this_thread::yield();
        });
        while (!holding.load())
            std::this_thread::yield();
        std::thread waiter([&] { q.topPriority(); });  // blocks on the lock
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
        holder.join();
        waiter.join();
        EXPECT_EQ(q.getContended(), withWork ? 1u : 0u) << withWork;
        EXPECT_EQ(q.getUncontended(), withWork ? 0u : 1u) << withWork;
        if (withWork)
            q.cancel(sp);
    }
}

// tryAdd never waits: with the lock busy the split point is parked, and the next
// tryAdd inserts the parked one first. Held both as a bare mutex and through the
// queue's own Lock, whose release must mark the lock free again.
TEST(SplitPointQueueThreadTest, TryAddParksWhenBusy) {
    for (const bool queueLock : {false, true}) {
        SCOPED_TRACE(queueLock ? "held by a queue Lock" : "held as a bare mutex");
        Owner o;
        SplitPointQueue& q = o.pd.spQueue;
        std::vector<SpPtr> pending;
        SpPtr a = o.make(nullptr, 1, 3);
        SpPtr b = o.make(a, 1, 3);
        {
            std::atomic<bool> holding{false}, release{false};
            std::thread holder([&] {
                auto hold = [&] {
                    holding = true;
                    while (!release.load())
                        std::this_thread::yield();
                };
                if (queueLock) {
                    SplitPointQueue::Lock lock(q);
                    hold();
                } else {
                    std::lock_guard<std::mutex> lock(q.getMutex());
                    hold();
                }
            });
            while (!holding.load())
                std::this_thread::yield();
            q.tryAdd(a, pending);
            release = true;
            holder.join();
        }
        EXPECT_EQ(pending.size(), 1u);
        EXPECT_FALSE(a->inQueue);
        q.tryAdd(b, pending);
        EXPECT_TRUE(pending.empty());
        EXPECT_TRUE(a->inQueue);
        EXPECT_TRUE(b->inQueue);
        EXPECT_LT(a->seqNo, b->seqNo);
        EXPECT_EQ(a->children.size(), 1u);
    }
}

}  // namespace
