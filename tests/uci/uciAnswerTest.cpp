// Every "go" is answered with a searched move in plain UCI: after an endgame
// generation that takes the move's time, after "stop", "quit" and "ponderhit"
// during it, with clocks of 0 and clocks beyond 32 bits, and in analysis mode.
#include "uciHarness.hpp"

#include "textio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ucitest::EngineProcess;
using namespace std::chrono_literals;

class UciAnswerTest : public ucitest::UciHarness {
protected:
    // The best move of a search's lines, when a finished depth reported it as the
    // first move of its variation; empty otherwise (an unsearched move).
    static std::string searchedBestMove(const std::vector<std::string>& lines) {
        static const std::regex pvRe("info depth \\d+ score .* pv ([a-h][1-8][a-h][1-8][qrbn]?).*");
        static const std::regex bestRe("bestmove ([a-h][1-8][a-h][1-8][qrbn]?).*");
        std::vector<std::string> pvFirst;
        std::smatch m;
        for (const auto& l : lines) {
            if (std::regex_match(l, m, pvRe))
                pvFirst.push_back(m[1]);
            else if (std::regex_match(l, m, bestRe))
                return std::find(pvFirst.begin(), pvFirst.end(), m[1].str()) != pvFirst.end() ? m[1].str()
                                                                                              : "";
        }
        return "";
    }

    // Lines up to "bestmove" when it comes within the wait; otherwise the lines so far.
    static std::vector<std::string> linesWithin(EngineProcess& e, std::chrono::milliseconds wait,
                                                bool& answered) {
        std::vector<std::string> lines;
        const auto end = ucitest::Clock::now() + wait;
        answered = false;
        std::string l;
        while (!answered) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - ucitest::Clock::now());
            if (left.count() <= 0 || !e.readLine(l, left))
                break;
            lines.push_back(l);
            answered = l.rfind("bestmove", 0) == 0;
        }
        return lines;
    }
};

// No tablebase path: the four men are solved in the hash table first, which takes
// about as long as the clock gives the move. The first root move, Qa1, loses the queen.
const std::string queenRookFen = "r7/8/8/4k3/8/8/8/3QK3 w - - 0 1";

TEST_F(UciAnswerTest, SearchedMoveAfterTheEndgameGeneration) {
    const Position pos = posAfter(queenRookFen);
    struct Case {
        const char* name;
        const char* go;
        const char* during;  // sent 300 ms after "go", while the generation runs
    };
    const Case cases[] = {
        {"clock", "go wtime 30000 btime 30000", nullptr},
        {"ponderhit", "go ponder wtime 30000 btime 30000", "ponderhit"},
        {"stop", "go wtime 30000 btime 30000", "stop"},
        {"quit", "go wtime 30000 btime 30000", "quit"},
    };
    for (const Case& c : cases) {
        EngineProcess e;
        e.send("position fen " + queenRookFen);
        e.send(c.go);
        if (c.during) {
            std::this_thread::sleep_for(300ms);
            e.send(c.during);
        }
        const auto lines = e.readUntil("bestmove");
        checkSearch(lines, pos);
        const std::string best = searchedBestMove(lines);
        EXPECT_FALSE(best.empty()) << c.name << ": " << lines.back();
        EXPECT_NE(best, "d1a1") << c.name;
        if (std::string(c.name) != "quit")
            e.send("quit");
        EXPECT_EQ(e.waitExit(), 0) << c.name;
    }
}

TEST_F(UciAnswerTest, ClocksOfZeroAndBeyond32Bits) {
    const std::string mateInOne = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
    struct Case {
        std::string fen, go;
        bool endsByItself;
    };
    const Case cases[] = {
        // A given time of 0: move now, after a short search.
        {TextIO::startPosFEN, "go movetime 0", true},
        {TextIO::startPosFEN, "go wtime 0 btime 0 winc 100 binc 100", true},
        {TextIO::startPosFEN, "go wtime 0 btime 0", true},
        {TextIO::startPosFEN, "go ponder movetime 0", false},  // until "ponderhit" or "stop"
        // Clocks beyond 32 bits are long clocks: a found mate ends the search, and
        // white's own clock is not read as 0.
        {mateInOne, "go wtime 99999999999999 btime 99999999999999", true},
        {mateInOne, "go wtime 999999999999999999999999 btime 999999999999999999999999", true},
        {TextIO::startPosFEN, "go wtime 99999999999999 btime 1000", false},
        {TextIO::startPosFEN, "go wtime 99999999999999 btime 99999999999999 winc 99999999999999", false},
        // No limit at all.
        {TextIO::startPosFEN, "go depth 0", false},
        {TextIO::startPosFEN, "go nodes 0", false},
        {TextIO::startPosFEN, "go mate 0", false},
    };
    EngineProcess e;
    for (const Case& c : cases) {
        e.send("position fen " + c.fen);
        e.send(c.go);
        bool answered = false;
        auto lines = linesWithin(e, c.endsByItself ? 20000ms : 500ms, answered);
        EXPECT_EQ(answered, c.endsByItself) << c.go;
        if (!answered) {
            e.send("stop");
            for (const auto& l : e.readUntil("bestmove"))
                lines.push_back(l);
        }
        checkSearch(lines, posAfter(c.fen));
        const std::string best = searchedBestMove(lines);
        EXPECT_FALSE(best.empty()) << c.go;
        if (c.fen == mateInOne) {
            EXPECT_EQ(best, "d1d8") << c.go;
        }
    }
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(UciAnswerTest, AnalysisModeWritesOnlyUci) {
    EngineProcess e;
    e.send("setoption name UCI_AnalyseMode value true");
    std::vector<std::string> lines;
    search(e, "position startpos", "go depth 2", posAfter(TextIO::startPosFEN), &lines);
    // checkSearch above refuses any line that is not UCI; the trace is all there.
    std::vector<std::string> trace;
    for (const auto& l : lines)
        if (l.rfind("info string eval ", 0) == 0)
            trace.push_back(l);
    ASSERT_EQ(trace.size(), 17u);
    EXPECT_EQ(trace.front(), "info string eval mtrlraw:0");
    EXPECT_EQ(trace.back(), "info string eval staleP :0");
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

}  // namespace
