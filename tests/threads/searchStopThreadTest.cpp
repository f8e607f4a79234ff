#include "computerPlayer.hpp"
#include "search.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// "stop" from the UCI thread while the search thread runs its stop tests: the limit
// fields are the only state both touch.
TEST(SearchStopThreadTest, SetTimeLimitWhileStopTestsRun) {
    ComputerPlayer::initEngine();
    TranspositionTable tt(8);
    auto kt = std::make_unique<KillerMoves>();
    auto ht = std::make_unique<HistoryTable>();
    auto et = Evaluator::createHashTables();
    SearchTableRefs refs{tt, *kt, *ht, *et};
    ParallelData pd(tt);
    TreeLoggerWriter treeLog;
    std::vector<uint64_t> hashList(200, 0);
    for (int round = 0; round < 20; round++) {
        Search sc(TextIO::parseFen(TextIO::startPosFEN), hashList, 0, refs, pd, nullptr, treeLog);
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

} // namespace
