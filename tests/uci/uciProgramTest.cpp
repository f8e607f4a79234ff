// The built program driven through pipes as a chess interface drives it. Every
// "bestmove" is checked for legality, every "info" line for its exact form.
#include "uciHarness.hpp"

#include "splitText.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

using testutil::words;
using ucitest::EngineProcess;

// The expected positions and the legality checks are worked out in the test process, apart from
// the engine child, so the inherited suite set-up calls ComputerPlayer::initEngine() here once.
// Each test starts its own EngineProcess, so options and positions don't carry over between tests.
class UciProgramTest : public ucitest::UciHarness {};

TEST_F(UciProgramTest, Handshake) {
    // None of these command-line arguments may change the handshake, so each list runs through the
    // same checks.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"-nonuma"}, {"TXT"}, {"uci"}, {"tree"}, {"-nonuma", "x"}, {"a", "b", "c"}}) {
        EngineProcess e(args);
        e.send("uci");
        auto lines = e.readUntil("uciok");
        // 20 lines are 2 "id" lines, 17 options and "uciok". ASSERT stops the test here on a
        // shorter answer, because the lines below are read by index.
        ASSERT_EQ(lines.size(), 20u);
        EXPECT_EQ(lines[0], sizeof(void*) == 4 ? "id name Olvar 1.06 32-bit" : "id name Olvar 1.06");
        EXPECT_EQ(lines[1], "id author Quillo Vardemosk");
        const char* names[] = {
            "UCI_EngineAbout", "Hash",       "OwnBook",       "BookFile",   "Ponder",      "UCI_AnalyseMode",
            "UCI_Opponent",    "Strength",   "Threads",       "MultiPV",    "UseNullMove", "GaviotaTbPath",
            "GaviotaTbCache",  "SyzygyPath", "MinProbeDepth", "Clear Hash", "BufferTime"};
        for (int i = 0; i < 17; i++)
            EXPECT_EQ(lines[2 + i].rfind(std::string("option name ") + names[i] + " type ", 0), 0u)
                << lines[2 + i];
        e.send("isready");
        EXPECT_EQ(e.readUntil("readyok"), std::vector<std::string>{"readyok"});
        e.send("quit");
        EXPECT_EQ(e.waitExit(), 0);
        // waitExit() reads the output to its end, so 20 handshake lines plus "readyok" also shows
        // that "quit" prints nothing.
        EXPECT_EQ(e.allLines.size(), 21u);
    }
}

// One engine runs all these searches in turn, so a "position" command has to replace what the one
// before it set up. posAfter() builds the expected position separately, and search() checks the
// answer's moves against that.
TEST_F(UciProgramTest, PositionsAndLimits) {
    EngineProcess e;
    const std::string start = TextIO::startPosFEN;
    search(e, "position startpos", "go depth 3", posAfter(start));
    search(e, "position startpos moves e2e4 e7e5 g1f3", "go depth 3",
           posAfter(start, {"e2e4", "e7e5", "g1f3"}));
    const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    search(e, "position fen " + fen + " moves f1b5 a7a6", "go depth 3", posAfter(fen, {"f1b5", "a7a6"}));
    // An illegal move ends the list: the search runs on the position before it.
    search(e, "position startpos moves e2e4 e2e4 e7e5", "go depth 2", posAfter(start, {"e2e4"}));
    search(e, "position startpos moves e2e4 zz e7e5", "go depth 2", posAfter(start, {"e2e4"}));
    // Bad FEN text keeps the earlier position.
    search(e, "position fen not a fen", "go depth 2", posAfter(start, {"e2e4"}));

    search(e, "position startpos", "go wtime 1000 btime 1000 winc 10 binc 10 movestogo 5", posAfter(start));
    search(e, "position startpos moves d2d4", "go wtime 500 btime 400 winc 0 binc 0",
           posAfter(start, {"d2d4"}));
    search(e, "position startpos", "go nodes 3000", posAfter(start));
    search(e, "position startpos", "go movetime 100", posAfter(start));
    // 2147483648 is 2^31, one more than a 32-bit int holds. The depth limit ends the search long
    // before that many nodes.
    search(e, "position startpos", "go depth 2 nodes 2147483648", posAfter(start));
    search(e, "position startpos", "go mate 1", posAfter(start));
    EXPECT_EQ(search(e, "position startpos", "go depth 3 searchmoves a2a3", posAfter(start)), "a2a3");
    const std::string sm =
        search(e, "position startpos", "go depth 3 searchmoves g1h3 b1a3", posAfter(start));
    EXPECT_TRUE(sm == "g1h3" || sm == "b1a3") << sm;
    // e2e5 is not legal here, so the list leaves nothing to search. The position itself has legal
    // moves, hence noMoveAllowed = true, without which checkSearch() rejects "0000".
    EXPECT_EQ(search(e, "position startpos", "go depth 3 searchmoves e2e5", posAfter(start), nullptr, true),
              "0000");

    // No legal move: mated and stalemated.
    EXPECT_EQ(search(e, "position fen 7k/5QQ1/8/8/8/8/8/K7 b - - 0 1", "go depth 3",
                     posAfter("7k/5QQ1/8/8/8/8/8/K7 b - - 0 1")),
              "0000");
    // Stalemate under "go infinite": search() sends "stop" once "readyok" has come, and reads the
    // answer after that.
    EXPECT_EQ(search(e, "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go infinite",
                     posAfter("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1")),
              "0000");
    // One legal move.
    EXPECT_EQ(search(e, "position fen 7k/8/8/8/8/8/1r6/K7 w - - 0 1", "go wtime 10000 btime 10000",
                     posAfter("7k/8/8/8/8/8/1r6/K7 w - - 0 1")),
              "a1b2");
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

// Mate scores count moves, not plies, and are negative when the side to move gets mated. In the
// last case White has only Kg1, then Ra1 is mate: "mate -1".
TEST_F(UciProgramTest, MateScoresInMoves) {
    EngineProcess e;
    struct Case {
        std::string fen;
        int mate;
    };
    const Case cases[] = {
        {"1nb5/1pk5/2p5/8/7B/8/8/3R3K w - - 0 1", 1},
        {"8/3p4/3k4/2R4Q/8/4K3/8/8 w - - 0 1", 1},
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1},
        {"k1q5/1pp5/8/8/N7/8/8/R5K1 w - - 0 1", 2},
        {"6k1/8/5K2/8/8/3R4/8/8 w - - 0 1", 2},
        // The side to move is mated next move.
        {"6k1/8/8/8/8/r7/1r6/7K w - - 0 1", -1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        e.send("ucinewgame");
        // Mate in n moves takes 2n - 1 plies, and 2n + 1 leaves two to spare: depth 3 for mate 1
        // or -1, depth 5 for mate 2.
        search(e, "position fen " + c.fen, "go depth " + std::to_string(2 * std::abs(c.mate) + 1),
               posAfter(c.fen), &lines);
        // mateScore() reads the last line that has a score and gives 0 for a "cp" score, so a mate
        // that was not found fails here.
        EXPECT_EQ(mateScore(lines), c.mate) << c.fen;
    }
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

// The commands follow each other on one engine, and each "bestmove" must be read before the next
// step, or it would be taken for the answer to a later search.
TEST_F(UciProgramTest, StopPonderAndReadyDuringSearch) {
    EngineProcess e;
    const Position start = posAfter(TextIO::startPosFEN);
    e.send("position startpos");
    e.send("go infinite");
    e.send("isready");
    // These lines were printed while the search had not been told to stop, so a "bestmove" among
    // them is an error.
    auto lines = e.readUntil("readyok");
    for (const auto& l : lines)
        EXPECT_NE(l.rfind("bestmove", 0), 0u) << "an infinite search answered by itself";
    e.send("stop");
    lines = e.readUntil("bestmove");
    checkSearch(lines, start);

    // Ponder, then ponderhit: the clock's limits end the search.
    const Position afterE4 = posAfter(TextIO::startPosFEN, {"e2e4"});
    e.send("position startpos moves e2e4");
    e.send("go ponder wtime 3000 btime 3000");
    // "readyok" shows that the engine is answering while it ponders, before "ponderhit" is sent.
    e.send("isready");
    e.readUntil("readyok");
    e.send("ponderhit");
    checkSearch(e.readUntil("bestmove"), afterE4);

    // Ponder, then stop: "bestmove" at once.
    e.send("go ponder wtime 100000 btime 100000");
    e.send("stop");
    checkSearch(e.readUntil("bestmove"), afterE4);

    // A new "go" during a search ends it with its own "bestmove" first.
    e.send("go infinite");
    e.send("go depth 2");
    // readUntil() stops at the first "bestmove" and leaves the rest buffered, so the second call
    // gets the lines of the depth 2 search alone.
    checkSearch(e.readUntil("bestmove"), afterE4);
    checkSearch(e.readUntil("bestmove"), afterE4);

    // "stop" with nothing running prints nothing.
    e.send("stop");
    e.send("isready");
    // readUntil() returns every line it passes, so a stray "bestmove" from the idle "stop" would
    // make this list longer than one.
    EXPECT_EQ(e.readUntil("readyok"), std::vector<std::string>{"readyok"});
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(UciProgramTest, OptionDuringSearchAppliesAfterBestMove) {
    EngineProcess e;
    const Position start = posAfter(TextIO::startPosFEN);
    // The option name and value are written in another case than the engine lists them, so the
    // test also covers matching without regard to case.
    auto lines = duringInfiniteSearch(e, "position startpos", {"setoption name uci_analysemode value TRUE"});
    checkSearch(lines, start);
    // The running search must not yet act on the option, so no "info string" line may appear in
    // it.
    for (const auto& l : lines)
        EXPECT_NE(l.rfind("info string", 0), 0u) << l;
    // The next search is an analysis: it prints the evaluation first.
    lines.clear();
    search(e, "position startpos", "go depth 1", start, &lines);
    bool evalLine = false;
    for (const auto& l : lines)
        evalLine |= std::regex_match(l, std::regex("info string Eval: -?\\d+\\.\\d\\d"));
    EXPECT_TRUE(evalLine);
    e.send("quit");
    e.waitExit();
}

TEST_F(UciProgramTest, SameSearchAfterNewGame) {
    EngineProcess e;
    // Gives the last line with a variation as text to compare. "info depth 4 score cp 20 time 3
    // nodes 900 nps 300000 pv e7e5" becomes "info depth 4 score cp 20 nodes 900 pv e7e5 ", so the
    // node counts must agree too.
    auto lastPv = [&](const std::vector<std::string>& lines) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->find(" pv") != std::string::npos) {
                // Everything but time and nodes per second.
                auto w = words(*it);
                std::string s;
                for (size_t i = 0; i < w.size(); i++) {
                    if (w[i] == "time" || w[i] == "nps") {
                        // Steps over the value, and the loop's own increment then passes the word.
                        i++;
                        continue;
                    }
                    s += w[i] + " ";
                }
                return s;
            }
        return std::string();
    };
    std::vector<std::string> a, b;
    const Position afterE4 = posAfter(TextIO::startPosFEN, {"e2e4"});
    // Sent before the first search as well, so that both start from the same state.
    e.send("ucinewgame");
    const std::string m1 = search(e, "position startpos moves e2e4", "go depth 4", afterE4, &a);
    e.send("ucinewgame");
    const std::string m2 = search(e, "position startpos moves e2e4", "go depth 4", afterE4, &b);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(lastPv(a), lastPv(b));
    // Two searches without any variation would compare equal as empty strings; this rules that
    // out.
    EXPECT_FALSE(lastPv(a).empty());
    e.send("quit");
    e.waitExit();
}

TEST_F(UciProgramTest, QuitAndEndOfInputDuringSearch) {
    const Position start = posAfter(TextIO::startPosFEN);
    {
        EngineProcess e;
        e.send("position startpos");
        e.send("go infinite");
        e.send("quit");
        EXPECT_EQ(e.waitExit(), 0);
        // Nothing was read before waitExit(), so allLines is the engine's whole output. A
        // "bestmove" in it must be legal and the last line.
        checkSearch(e.allLines, start);
    }
    {
        EngineProcess e;
        // No "position" was sent, so the engine must be searching the starting position by itself.
        e.send("go ponder wtime 100000 btime 100000");
        EXPECT_EQ(e.waitExit(), 0);  // end of input counts as "quit"
        checkSearch(e.allLines, start);
    }
    {
        // A last command without a line feed is not executed.
        EngineProcess e;
        e.send("isready");
        e.readUntil("readyok");
        // sendRaw() adds no line feed, and waitExit() then closes the pipe in the middle of the
        // line.
        e.sendRaw("go depth 1");
        EXPECT_EQ(e.waitExit(), 0);
        EXPECT_EQ(e.allLines, std::vector<std::string>{"readyok"});
    }
}

}  // namespace
