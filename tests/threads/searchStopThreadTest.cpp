#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "search.hpp"
#include "searchTestUtil.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// "stop" from the UCI thread while the search thread runs its stop tests: the limit
// fields are the only state both touch.
TEST(SearchStopThreadTest, SetTimeLimitWhileStopTestsRun) {
    ComputerPlayer::initEngine();
    testutil::SearchTables t(8);
    std::vector<uint64_t> hashList(200, 0);
    for (int round = 0; round < 20; round++) {
        Search sc(TextIO::parseFen(TextIO::startPosFEN), hashList, 0, t.refs, t.pd, nullptr, t.treeLog);
        sc.setTimeLimit(-1, -1, -1);
        std::atomic<bool> running{false};
        std::atomic<int64_t> tests{0};
        std::thread searcher([&] {
            try {
                while (true) {
                    sc.stopTest();
                    sc.setSearchNeedMoreTime((tests++ & 1) != 0);
                    running = true;
                    // Keep the interval short so the handler is asked often.
                    sc.quiescence(-SCORE_INFINITE, SCORE_INFINITE, 0, -1, false);
                    if (sc.shouldStop())
                        break;
                }
            } catch (const Search::StopSearch&) {
            }
        });
        while (!running)
            std::this_thread::yield();
        sc.setTimeLimit(5000, 10000, 50);  // "ponderhit"
        sc.setTimeLimit(0, 0, -1);         // "stop"
        searcher.join();
        EXPECT_GT(tests.load(), 0);
        EXPECT_EQ(sc.getMinTimeMillis(), 0);
    }
}

// A whole search without limits on its own thread, ended by "stop" from another:
// the search returns a legal move of the root and its statistics.
TEST(SearchStopThreadTest, StopEndsAnUnlimitedSearch) {
    ComputerPlayer::initEngine();
    testutil::SearchTables t(16);
    const Position root =
        TextIO::parseFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    const MoveList legal = MoveGenerator::legalMoves(root);
    std::vector<uint64_t> hashList(200, 0);
    for (int round = 0; round < 5; round++) {
        Search sc(root, hashList, 0, t.refs, t.pd, nullptr, t.treeLog);
        sc.setTimeLimit(-1, -1, -1);
        Move best;
        std::thread searcher(
            [&] { best = sc.iterativeDeepening(legal, -1, -1, false, 1 + round % 2, false, 1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
        sc.setTimeLimit(0, 0, -1);
        searcher.join();
        bool found = false;
        for (int i = 0; i < legal.size; i++)
            found = found || legal.m[i].equals(best);
        EXPECT_TRUE(found) << round;
        EXPECT_EQ(TextIO::writeFen(sc.getPosition()), TextIO::writeFen(root));
    }
}

}  // namespace
