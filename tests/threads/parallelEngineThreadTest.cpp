// The engine with helper threads, as the UCI front end drives it: many go, stop and
// ponderhit cycles whose searches last long enough to make split points, and a
// depth-limited search with 8 threads. Run under ThreadSanitizer too.
#include "computerPlayer.hpp"
#include "engineControl.hpp"
#include "engineOutputUtil.hpp"
#include "lineCapture.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testutil::expectLegalBestMoves;

// Each cycle runs two searches, a ponder search that ponderHit turns into a timed one and an
// infinite one, and stops both, so 100 cycles must give 200 "bestmove" lines.
TEST(ParallelEngineThreadTest, GoStopPonderHitCyclesWithFourThreads) {
    ComputerPlayer::initEngine();
    LineCapture os;
    const Position pos = TextIO::parseFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    int searches = 0;
    {
        EngineControl ec(os);
        ec.setOption("threads", "4", true);
        for (int i = 0; i < 100; i++) {
            SearchParams clock;
            clock.wTime = clock.bTime = 2000;
            ec.startPonder(pos, {}, clock);
            searches++;
            // The waits around ponderHit run over 0 to 6 ms and 0 to 4 ms. As 7 and 5 share no
            // factor, every 35 cycles go through all pairs, including 0 and 0, where go, ponderhit
            // and stop follow at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
            ec.ponderHit();
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
            ec.stopSearch();

            SearchParams inf;
            inf.infinite = true;
            ec.startSearch(pos, {}, inf);
            searches++;
            std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 11));
            ec.stopSearch();
        }
        ec.setOption("threads", "1", true);  // options are process-wide
    }
    // Read only after the block, when the engine is gone and can write no more lines.
    const auto lines = os.buf.lines();
    EXPECT_EQ(testutil::countLines(lines, "bestmove "), searches);
    expectLegalBestMoves(lines, pos);
}

TEST(ParallelEngineThreadTest, DepthLimitedSearchWithEightThreads) {
    ComputerPlayer::initEngine();
    LineCapture os;
    const Position pos = TextIO::parseFen(TextIO::startPosFEN);
    {
        EngineControl ec(os);
        ec.setOption("threads", "8", true);
        SearchParams sp;
        sp.depth = 9;
        ec.startSearch(pos, {}, sp);
        // Polls for at least a minute before giving up, since ending the block early would cut the
        // search off before depth 9.
        for (int i = 0; i < 60000 && testutil::countLines(os.buf.lines(), "bestmove ") == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ec.setOption("threads", "1", true);
    }
    const auto lines = os.buf.lines();
    EXPECT_EQ(testutil::countLines(lines, "bestmove "), 1);
    // A search cut short can write a "bestmove" too; this line shows that depth 9 was reached.
    EXPECT_GE(testutil::countLines(lines, "info depth 9 "), 1);
    expectLegalBestMoves(lines, pos);
}

}  // namespace
