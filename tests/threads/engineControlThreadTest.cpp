// The hand-over between the UCI thread and the search thread: "go", "stop",
// "ponderhit", "setoption", "ucinewgame" and "quit" in quick succession, run
// under ThreadSanitizer too. Every search writes exactly one "bestmove", and no
// line is ever written in pieces.
#include "computerPlayer.hpp"
#include "engineControl.hpp"
#include "engineOutputUtil.hpp"
#include "lineCapture.hpp"
#include "parameters.hpp"
#include "textio.hpp"
#include "uciProtocol.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class EngineControlThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
};

TEST_F(EngineControlThreadTest, GoStopPonderHitInQuickSuccession) {
    LineCapture os;
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    int searches = 0;
    {
        EngineControl ec(os);
        for (int i = 0; i < 20; i++) {
            SearchParams inf;
            inf.infinite = true;
            ec.startSearch(start, {}, inf);
            searches++;
            ec.stopSearch();

            SearchParams clock;
            clock.wTime = clock.bTime = 20 + i;
            ec.startPonder(start, {}, clock);
            searches++;
            ec.ponderHit();
            if (i % 2)
                ec.stopSearch();

            SearchParams nodes;
            nodes.nodes = 1 + i * 10;
            ec.startSearch(start, {}, nodes);  // stops the ponder search first
            searches++;
            if (i % 3 == 0)
                std::this_thread::yield();
            ec.setOption("hash", i % 2 ? "1" : "2", true);
            ec.setOption("Clear Hash", "", true);
            if (i % 4 == 0)
                ec.newGame();
            ec.ponderHit();  // not pondering: only the limits are set again
        }
        SearchParams inf;
        inf.infinite = true;
        ec.startSearch(start, {}, inf);
        searches++;
        // The engine goes away during a search: it is stopped and joined first.
    }
    const auto lines = os.buf.lines();
    EXPECT_EQ(testutil::countLines(lines, "bestmove "), searches);
    testutil::expectLegalBestMoves(lines, start);
    EXPECT_EQ(os.buf.splitLines(), 0);
    EXPECT_EQ(UciParams::hash->intValue(), 1);
    UciParams::hash->setFromText("16");
}

TEST_F(EngineControlThreadTest, SearchesThatEndByThemselves) {
    LineCapture os;
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    EngineControl ec(os);
    for (int i = 0; i < 30; i++) {
        SearchParams sp;
        sp.depth = 1;
        const size_t before = os.buf.lineCount();
        ec.startSearch(start, {}, sp);
        if (i % 2) {  // the search ends by itself before the next one starts
            ASSERT_GE(os.buf.waitForPrefix("bestmove", before), 0);
        }
        ec.setOption("multipv", "2", true);
    }
    ec.stopSearch();
    const auto lines = os.buf.lines();
    EXPECT_EQ(testutil::countLines(lines, "bestmove "), 30);
    testutil::expectLegalBestMoves(lines, start);
    EXPECT_EQ(UciParams::multiPV->intValue(), 2);
    ec.setOption("multipv", "1", false);
}

TEST_F(EngineControlThreadTest, ProtocolLoopWithQuit) {
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    std::string input;
    for (int i = 0; i < 10; i++) {
        input += "position startpos\n";
        input += "go infinite\nisready\nstop\n";
        input += "go ponder wtime 30 btime 30\nponderhit\nisready\n";
        input += "go depth 1\nsetoption name Hash value 1\nucinewgame\n";
        input += "go movetime 1\n";
    }
    input += "go infinite\nquit\nisready\n";
    std::istringstream is(input);
    LineCapture os;
    {
        UCIProtocol uci;
        uci.mainLoop(is, os, false);
        EXPECT_TRUE(uci.quitRequested());
    }
    const auto lines = os.buf.lines();
    EXPECT_EQ(testutil::countLines(lines, "bestmove "), 41);
    EXPECT_EQ(testutil::countLines(lines, "readyok"), 20);  // nothing after "quit" is read
    testutil::expectLegalBestMoves(lines, start);
    EXPECT_EQ(os.buf.splitLines(), 0);
    UciParams::hash->setFromText("16");
}

TEST_F(EngineControlThreadTest, EndOfInputDuringPonder) {
    std::istringstream is("position startpos moves e2e4\ngo ponder wtime 100000 btime 100000\n");
    LineCapture os;
    UCIProtocol uci;
    uci.mainLoop(is, os, false);
    EXPECT_FALSE(uci.quitRequested());
    const auto lines = os.buf.lines();
    EXPECT_EQ(testutil::countLines(lines, "bestmove "), 1);
}

}  // namespace
