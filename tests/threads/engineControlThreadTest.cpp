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
#include "workerThread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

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

// A Hash change held back during a search with helpers is applied only once every
// helper has stopped, whatever ends the search; the resized table then serves the
// next search.
TEST_F(EngineControlThreadTest, HeldBackHashChangeWaitsForEveryHelper) {
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    SearchParams inf;
    inf.infinite = true;
    SearchParams clock;
    clock.wTime = clock.bTime = 300;
    struct Ending {
        const char* name;
        bool ponder;
        std::function<void(EngineControl&, LineCapture&)> end;
    };
    const Ending endings[] = {
        {"stop", false, [](EngineControl& ec, LineCapture&) { ec.stopSearch(); }},
        {"new game", false, [](EngineControl& ec, LineCapture&) { ec.newGame(); }},
        {"next search", false,
         [&](EngineControl& ec, LineCapture&) {
             SearchParams depth;
             depth.depth = 2;
             ec.startSearch(start, {}, depth);
             ec.stopSearch();
         }},
        {"ponder, stop", true, [](EngineControl& ec, LineCapture&) { ec.stopSearch(); }},
        {"ponder hit, ends by itself", true,
         [](EngineControl& ec, LineCapture& os) {
             ec.ponderHit();
             ASSERT_GE(os.buf.waitForPrefix("bestmove"), 0);
             while (ec.isSearching())
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }},
    };
    int hashMB = 1;
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        LineCapture os;
        EngineControl ec(os);
        ec.setOption("threads", "4", false);
        std::atomic<int> applied{0};
        std::atomic<int> helpersRunning{0};
        const int id = UciParams::hash->addListener(
            [&]() {
                const ParallelData& pd = ec.getParallelData();
                for (int i = 0; i < pd.numHelperThreads(); i++)
                    helpersRunning += pd.getWorker(i).threadRunning();
                applied++;
            },
            false);
        if (ending.ponder)
            ec.startPonder(start, {}, clock);
        else
            ec.startSearch(start, {}, inf);
        // Deep enough for the helpers to work on split points.
        ASSERT_GE(os.buf.waitForPrefix("info depth 8"), 0);
        hashMB = hashMB == 1 ? 32 : 1;
        ec.setOption("hash", std::to_string(hashMB), true);
        EXPECT_EQ(applied, 0);
        ending.end(ec, os);
        EXPECT_FALSE(ec.isSearching());
        UciParams::hash->removeListener(id);
        EXPECT_EQ(applied, 1);
        EXPECT_EQ(helpersRunning, 0);
        EXPECT_EQ(ec.getTT().entryCount(), uint64_t(hashMB) << 16);

        SearchParams depth;
        depth.depth = 6;
        const size_t before = os.buf.lineCount();
        ec.startSearch(start, {}, depth);
        ASSERT_GE(os.buf.waitForPrefix("bestmove", before), 0);
        ec.stopSearch();
        testutil::expectLegalBestMoves(os.buf.lines(), start);
        TranspositionTable& tt = ec.getTT();
        uint64_t used = 0;
        for (uint64_t i = 0; i < tt.entryCount(); i++)
            used += tt.slotAt(i).data.load() != 0;
        EXPECT_GT(used, 1000u);
        ec.setOption("threads", "1", false);
    }
    UciParams::hash->setFromText("16");
}

// A search that ends by itself applies its held-back options after "bestmove"; an
// "isready" sent on seeing that "bestmove" is answered only once they are applied (a
// new Hash is touched then, and the next "go" must not pay for it).
TEST_F(EngineControlThreadTest, ReadyokComesAfterTheHeldBackOptions) {
    LineCapture os;
    UCIProtocol uci;
    std::atomic<bool> applied{false};
    const int id = UciParams::hash->addListener(
        [&]() {
            // Slow, as touching a large table is.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            applied = true;
        },
        false);
    uci.handleCommand("position startpos", os);
    uci.handleCommand("go movetime 200", os);
    uci.handleCommand("setoption name Hash value 2", os);
    EXPECT_FALSE(applied);
    ASSERT_GE(os.buf.waitForPrefix("bestmove"), 0);
    uci.handleCommand("isready", os);
    EXPECT_TRUE(applied);
    UciParams::hash->removeListener(id);
    uci.handleCommand("quit", os);
    EXPECT_EQ(os.buf.lines().back(), "readyok");
    UciParams::hash->setFromText("16");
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
