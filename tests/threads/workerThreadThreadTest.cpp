#include "parallelTestUtil.hpp"
#include "workerThread.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Helpers search the moves of a split point; the one that mates fails high above
// alpha, cancels the later moves and raises the owner's flag.
TEST(WorkerThreadTest, HelperFailHighReachesTheOwner) {
    ParallelOwner o;
    // Ra8 mates; every other move stays below alpha 1000.
    auto sp = o.splitPoint("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 1000, 1001, 4);
    const int mate = ParallelOwner::find(*sp, "a1a8");
    ASSERT_GT(mate, 0);
    o.pd.setNumWorkers(3);
    o.pd.startWorkers();
    o.pd.spQueue.add(sp);
    EXPECT_TRUE(ParallelOwner::waitFor([&] { return o.pd.takeFailHighFlag(0); }));
    // The owner looks for the move whose result reached beta.
    int found = -1;
    for (int i = 0; i < int(sp->spMoves.size()) && found < 0; i++)
        if (sp->spMoves[i].score.load() >= sp->beta)
            found = i;
    EXPECT_EQ(found, mate);
    EXPECT_EQ(sp->spMoves[mate].score.load(), MATE_SCORE - 1);  // mated at ply 1
    for (int i = mate + 1; i < int(sp->spMoves.size()); i++)
        EXPECT_TRUE(sp->spMoves[i].canceled.load()) << i;
    EXPECT_FALSE(sp->spMoves[0].canceled.load());  // the owner's move is never handed out
    // Helpers still finish the moves before the mate.
    EXPECT_TRUE(ParallelOwner::waitFor([&] {
        for (int i = 1; i < mate; i++)
            if (!sp->spMoves[i].canceled.load())
                return false;
        return true;
    }));
    o.pd.stopWorkers();
    EXPECT_GT(o.pd.totalHelperNodes.load(), 0);
    EXPECT_EQ(o.pd.spQueue.heapSize(), 0);  // nothing left above the owner's move
    o.pd.spQueue.cancel(sp);
}

// Every move of a split point gets a result; fillers cost no search.
TEST(WorkerThreadTest, HelpersFinishEveryMove) {
    ParallelOwner o;
    auto sp = o.splitPoint(TextIO::startPosFEN, 500, 501, 4);  // every move fails low
    sp->addMove(int(sp->spMoves.size()) + 2, SplitMoveEntry(TextIO::parseUciMove("e2e4"), 1, 3, -1, false));
    o.pd.setNumWorkers(2);
    o.pd.startWorkers();
    o.pd.spQueue.add(sp);
    const int n = int(sp->spMoves.size());
    EXPECT_TRUE(ParallelOwner::waitFor([&] {
        for (int i = 1; i < n; i++)
            if (!sp->spMoves[i].canceled.load())
                return false;
        return true;
    }));
    o.pd.stopWorkers();
    for (int i = 1; i < n; i++) {
        const SplitMoveEntry& e = sp->spMoves[i];
        EXPECT_FALSE(e.searching.load()) << i;
        if (e.depth < 0)
            EXPECT_EQ(e.score.load(), NO_SCORE) << i;
        else
            EXPECT_TRUE(e.score.load() != NO_SCORE && e.score.load() <= 500) << i << " " << e.score.load();
    }
    EXPECT_EQ(o.pd.spQueue.heapSize(), 0);
    o.pd.spQueue.cancel(sp);
}

// A helper whose move the owner takes over stops without giving the move back; a
// helper that sees clearly better work gives its move back and takes that work.
TEST(WorkerThreadTest, TakeoverAndBetterWork) {
    ParallelOwner o;
    auto a = o.splitPoint(TextIO::startPosFEN, -50, -49, 60);  // searches that never end
    o.pd.setNumWorkers(1);
    o.pd.startWorkers();
    o.pd.spQueue.add(a);
    EXPECT_TRUE(ParallelOwner::waitFor([&] { return a->spMoves[1].searching.load(); }));
    EXPECT_EQ(o.pd.spQueue.setCurrentMove(a, 1, -50), NO_SCORE);
    EXPECT_TRUE(ParallelOwner::waitFor([&] { return a->spMoves[2].searching.load(); }));
    EXPECT_TRUE(a->spMoves[1].searching.load());  // abandoned, not given back
    EXPECT_EQ(a->spMoves[1].score.load(), NO_SCORE);

    // A PV split point whose moves are all needed: priority 1000 against 500.
    o.pd.fhInfo.recordPvResult(-1, false);
    auto b = o.splitPoint(TextIO::startPosFEN, -50, 50, 60);
    o.pd.spQueue.add(b);
    EXPECT_EQ(o.pd.spQueue.topPriority(), 1000);
    // Moves 1 and 2 are both sure to be needed: the helper skips ahead to move 2.
    EXPECT_TRUE(ParallelOwner::waitFor([&] { return b->spMoves[2].searching.load(); }));
    EXPECT_FALSE(a->spMoves[2].searching.load());  // given back: free again
    EXPECT_FALSE(a->spMoves[2].canceled.load());
    o.pd.stopWorkers();
    EXPECT_TRUE(b->spMoves[2].searching.load());  // a stopped queue takes nothing back
    EXPECT_GT(o.pd.totalHelperNodes.load(), 0);
    o.pd.spQueue.cancel(a);
    o.pd.spQueue.cancel(b);
}

// Helpers start and stop many times around searches that hand them work.
TEST(WorkerThreadTest, RepeatedStartAndStop) {
    ParallelOwner o;
    o.pd.setNumWorkers(4);
    for (int round = 0; round < 40; round++) {
        o.pd.startWorkers();
        auto sp = o.splitPoint(TextIO::startPosFEN, -20, -19, 3 + round % 5);
        o.pd.spQueue.add(sp);
        if (round % 2 == 0)
            ParallelOwner::waitFor(
                [&] { return sp->spMoves[1].canceled.load() || sp->spMoves[1].searching.load(); });
        o.pd.stopWorkers();
        for (int i = 0; i < 4; i++)
            ASSERT_FALSE(o.pd.getWorker(i).threadRunning());
        o.pd.spQueue.cancel(sp);
    }
    EXPECT_EQ(o.pd.spQueue.heapSize(), 0);
}

// An address space too small for the helpers' stacks: fewer helpers start, all of
// them run and search, and the rest of the program keeps room. The sanitizers need
// an unlimited address space for their shadow memory, so their builds skip this.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Exits with 0 when it went as it should.
[[noreturn]] void startHelpersInLittleRoom() {
    ParallelOwner o;
    auto sp = o.splitPoint(TextIO::startPosFEN, 500, 501, 3);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = rlim_t(256) << 20;
    const rlimit lim{rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + room, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &lim) != 0)
        std::_Exit(2);
    o.pd.setNumWorkers(400);  // 400 stacks of 8 MB do not fit into 256 MB
    const int n = o.pd.startWorkers();
    bool ok = n > 0 && n < 400 && n == o.pd.numHelperThreads();
    for (int i = 0; i < n; i++)
        ok = ok && o.pd.getWorker(i).threadRunning();
    o.pd.spQueue.add(sp);
    ok = ok && ParallelOwner::waitFor([&] {
             for (int i = 1; i < int(sp->spMoves.size()); i++)
                 if (!sp->spMoves[i].canceled.load())
                     return false;
             return true;
         });
    o.pd.stopWorkers();
    std::_Exit(ok ? 0 : 1);
}

TEST(WorkerThreadDeathTest, HelpersThatCannotBeHadAreLeftOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startHelpersInLittleRoom(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
