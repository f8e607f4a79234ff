// A "Hash" change that arrives during a search with helper threads waits for the
// search to end, whatever ends it; the table is resized only once no helper can
// read it any more. Many short sessions through the built program, so that the
// address and thread sanitizer builds see every ending often.
#include "uciHarness.hpp"

#include "textio.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

using ucitest::EngineProcess;

class HashChangeEndingsTest : public ucitest::UciHarness {};

enum class Ending { STOP, QUIT, NEW_GAME, NEW_SEARCH, PONDER_STOP };

const char* endingName(Ending e) {
    switch (e) {
    case Ending::STOP:
        return "stop";
    case Ending::QUIT:
        return "quit";
    case Ending::NEW_GAME:
        return "ucinewgame";
    case Ending::NEW_SEARCH:
        return "position and go";
    case Ending::PONDER_STOP:
        return "go ponder and stop";
    }
    return "";
}

// One session: four threads search, the Hash change comes in the middle of the
// search, then the ending; the engine answers, searches once more and exits cleanly.
void session(Ending ending, int hashMB) {
    SCOPED_TRACE(endingName(ending));
    EngineProcess e;
    e.send("uci");
    e.readUntil("uciok");
    e.send("setoption name Threads value 4");
    e.send("isready");
    e.readUntil("readyok");
    e.send("position startpos");
    e.send(ending == Ending::PONDER_STOP ? "go ponder wtime 60000 btime 60000" : "go infinite");
    // Long enough for the helpers to be at work on split points.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    e.send("setoption name Hash value " + std::to_string(hashMB));
    switch (ending) {
    case Ending::STOP:
    case Ending::PONDER_STOP:
        e.send("stop");
        e.readUntil("bestmove");
        break;
    case Ending::QUIT:
        e.send("quit");
        e.readUntil("bestmove");
        EXPECT_EQ(e.waitExit(), 0);
        return;
    case Ending::NEW_GAME:
        e.send("ucinewgame");
        e.readUntil("bestmove");
        break;
    case Ending::NEW_SEARCH:
        e.send("position startpos moves e2e4");
        e.send("go depth 3");
        e.readUntil("bestmove");
        e.readUntil("bestmove");
        break;
    }
    e.send("isready");
    e.readUntil("readyok");
    e.send("position startpos moves d2d4");
    e.send("go depth 4");
    e.readUntil("bestmove");
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(HashChangeEndingsTest, ResizeWaitsForTheHelpersWhateverEndsTheSearch) {
    const Ending endings[] = {Ending::STOP, Ending::QUIT, Ending::NEW_GAME, Ending::NEW_SEARCH,
                              Ending::PONDER_STOP};
    // Growing and shrinking both move or cut the table's memory.
    const int sizes[] = {32, 1};
    // A session whose engine died reports it as a failure, not as this process's end.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < 50; i++) {
        SCOPED_TRACE("session " + std::to_string(i));
        session(endings[i % 5], sizes[(i / 5) % 2]);
        if (HasFailure())
            return;
    }
}

}  // namespace
