// The UCI loop's text handling: words, "setoption", "position", "go" and the
// answers of the loop itself. Searches are exercised in engineControlTest and
// through the built program in uci/.
#include "uciProtocol.hpp"
#include "computerPlayer.hpp"
#include "lineCapture.hpp"
#include "parameters.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <sstream>

namespace {

// Tests the protocol class directly in this process, without pipes and without starting a search.
// The parsing functions are called with split words and fill the variables passed to them;
// "position" goes through handleCommand and is read back with getPos and getMoves. Answers of the
// loop are tested by giving a whole input text to run() and comparing the printed lines. hasEngine
// then tells whether a command created the engine, which a new UCIProtocol does not have yet.
class UciProtocolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }

    // Returns when the loop ends, at "quit" or at the end of the text. The caller owns the
    // protocol object and can ask for its state afterwards.
    static std::vector<std::string> run(UCIProtocol& uci, const std::string& input) {
        std::istringstream is(input);
        LineCapture os;
        uci.mainLoop(is, os, false);
        return os.buf.lines();
    }
    // Moves as text, so that they compare with plain lists and a failure is readable.
    static std::vector<std::string> moveTexts(const std::vector<Move>& moves) {
        std::vector<std::string> ret;
        for (const Move& m : moves)
            ret.push_back(TextIO::formatUciMove(m));
        return ret;
    }
};

TEST_F(UciProtocolTest, Tokenize) {
    using V = std::vector<std::string>;
    // An empty line gives one empty word, not an empty list, so there is a first word to look at.
    EXPECT_EQ(UCIProtocol::tokenize(""), V{""});
    EXPECT_EQ(UCIProtocol::tokenize("   \t "), V{""});
    EXPECT_EQ(UCIProtocol::tokenize("  go  depth\t5 \r"), (V{"go", "depth", "5"}));
    // A carriage return counts as white space; left on the word, it would make "isready" from a
    // sender with CR LF line ends an unknown command.
    EXPECT_EQ(UCIProtocol::tokenize("isready\r"), V{"isready"});
}

TEST_F(UciProtocolTest, SetOptionNameAndValue) {
    struct Case {
        std::string line;
        bool ok;
        std::string name, value;
    };
    // Words are joined again with one space, so "Clear   Hash" becomes "clear hash" and "My
    // Books/Main.bin" loses a space. The name is put in lower case.
    const Case cases[] = {
        {"setoption name Clear   Hash", true, "clear hash", ""},
        {"setoption name Hash value 64", true, "hash", "64"},
        // Values keep their case: paths on this system are case-sensitive.
        {"setoption name SyzygyPath value /data/TB/Syzygy", true, "syzygypath", "/data/TB/Syzygy"},
        {"setoption name BookFile value My  Books/Main.bin", true, "bookfile", "My Books/Main.bin"},
        {"setoption name UCI_Opponent value GM 2700 computer Some Engine", true, "uci_opponent",
         "GM 2700 computer Some Engine"},
        {"setoption name", true, "", ""},
        {"setoption name Ponder value", true, "ponder", ""},
        // "name" and "value" are keywords only as written.
        {"setoption name A VALUE b", true, "a value b", ""},
        {"setoption Name Hash value 1", false, "", ""},
        {"setoption", false, "", ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that both are set in all cases: a rejected line has to leave
        // them empty, not with their old text.
        std::string name = "x", value = "y";
        EXPECT_EQ(UCIProtocol::parseSetOption(UCIProtocol::tokenize(c.line), name, value), c.ok) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

TEST_F(UciProtocolTest, GoParameters) {
    SearchParams sp;
    // Starts as true, so that the first call shows parseGo clearing it. The calls below share sp
    // and ponder, and a field left over from an earlier command would show up as a wrong value.
    bool ponder = true;
    UCIProtocol::parseGo(UCIProtocol::tokenize("go"), sp, ponder);
    EXPECT_FALSE(ponder);
    EXPECT_EQ(sp.wTime, 0);
    EXPECT_EQ(sp.nodes, 0);
    EXPECT_FALSE(sp.infinite);
    EXPECT_TRUE(sp.searchMoves.empty());

    // The numbers all differ, so a value stored in the wrong field is noticed.
    UCIProtocol::parseGo(
        UCIProtocol::tokenize("go wtime 60000 btime 59000 winc 100 binc 200 movestogo 30 depth 12 "
                              "nodes 5000 mate 3 movetime 999 infinite ponder"),
        sp, ponder);
    EXPECT_TRUE(ponder);
    EXPECT_EQ(sp.wTime, 60000);
    EXPECT_EQ(sp.bTime, 59000);
    EXPECT_EQ(sp.wInc, 100);
    EXPECT_EQ(sp.bInc, 200);
    EXPECT_EQ(sp.movesToGo, 30);
    EXPECT_EQ(sp.depth, 12);
    EXPECT_EQ(sp.nodes, 5000);
    EXPECT_EQ(sp.mate, 3);
    EXPECT_EQ(sp.moveTime, 999);
    EXPECT_TRUE(sp.infinite);

    // Node counts of 2^31 and more stay what they are.
    UCIProtocol::parseGo(UCIProtocol::tokenize("go nodes 2147483648"), sp, ponder);
    EXPECT_EQ(sp.nodes, int64_t(2147483648));
    EXPECT_FALSE(ponder);
    UCIProtocol::parseGo(UCIProtocol::tokenize("go nodes 50000000000"), sp, ponder);
    // More than 32 bits can hold; cut to 32 bits it would be 2755359744.
    EXPECT_EQ(sp.nodes, int64_t(50000000000));

    // Numbers are read as 64 bits and clamped to their field; beyond 64 bits they saturate.
    struct Clamp {
        std::string go;
        int wTime, bTime, moveTime;
        int64_t nodes;
    };
    // Fields not named in the command are expected to be 0 again. 2147483648 is INT_MAX + 1 and
    // becomes INT_MAX. 4294967296 is 2^32, whose low 32 bits are 0, so cutting instead of clamping
    // would give a movetime of 0. "12x" is read up to the first character that is no digit, and a
    // plus sign is accepted.
    const Clamp clamps[] = {
        {"go wtime 99999999999999 btime 1000", INT_MAX, 1000, 0, 0},
        {"go wtime -99999999999999 btime 2147483648", INT_MIN, INT_MAX, 0, 0},
        {"go wtime 999999999999999999999999 btime -999999999999999999999999", INT_MAX, INT_MIN, 0, 0},
        {"go movetime 4294967296 nodes 99999999999999999999", 0, 0, INT_MAX, INT64_MAX},
        {"go wtime 12x btime +7", 12, 7, 0, 0},
    };
    for (const Clamp& c : clamps) {
        UCIProtocol::parseGo(UCIProtocol::tokenize(c.go), sp, ponder);
        EXPECT_EQ(sp.wTime, c.wTime) << c.go;
        EXPECT_EQ(sp.bTime, c.bTime) << c.go;
        EXPECT_EQ(sp.moveTime, c.moveTime) << c.go;
        EXPECT_EQ(sp.nodes, c.nodes) << c.go;
    }

    // Which time keywords came, even with 0.
    UCIProtocol::parseGo(UCIProtocol::tokenize("go movetime 0"), sp, ponder);
    // The value 0 alone would look the same as no "movetime" at all; the flag tells the two apart.
    EXPECT_TRUE(sp.moveTimeGiven);
    EXPECT_FALSE(sp.clockGiven);
    UCIProtocol::parseGo(UCIProtocol::tokenize("go btime 0 winc 100"), sp, ponder);
    // One side's time is enough to set the flag.
    EXPECT_TRUE(sp.clockGiven);
    EXPECT_FALSE(sp.moveTimeGiven);
    // An increment alone is no clock, and a time keyword counts as given only with a number after
    // it: "x" is none, and a last "wtime" or "movetime" has nothing after it.
    for (const char* go : {"go depth 0 winc 5", "go movetime x wtime", "go movetime"}) {
        UCIProtocol::parseGo(UCIProtocol::tokenize(go), sp, ponder);
        EXPECT_FALSE(sp.clockGiven || sp.moveTimeGiven) << go;
    }

    // A last keyword without a number, and a word that is no number, leave 0.
    UCIProtocol::parseGo(UCIProtocol::tokenize("go depth x wtime"), sp, ponder);
    EXPECT_EQ(sp.depth, 0);
    EXPECT_EQ(sp.wTime, 0);

    // Search moves end at the first word that is no move, which is read as a keyword.
    UCIProtocol::parseGo(UCIProtocol::tokenize("go searchmoves e2e4 d2d4 depth 5"), sp, ponder);
    // "depth" ends the list and still takes its own number, 5.
    ASSERT_EQ(moveTexts(sp.searchMoves), (std::vector<std::string>{"e2e4", "d2d4"}));
    EXPECT_EQ(sp.depth, 5);
    UCIProtocol::parseGo(UCIProtocol::tokenize("go searchmoves a7a8q bogus 7 infinite"), sp, ponder);
    // a7a8q is not legal at the start, but parseGo is given no position, so the form of the word
    // decides. "bogus" and 7 are passed over, and "infinite" after them still counts.
    ASSERT_EQ(moveTexts(sp.searchMoves), (std::vector<std::string>{"a7a8q"}));
    EXPECT_TRUE(sp.infinite);
}

TEST_F(UciProtocolTest, PositionCommand) {
    UCIProtocol uci;
    const std::string start = TextIO::startPosFEN;
    auto state = [&] { return TextIO::writeFen(uci.getPos()); };
    EXPECT_EQ(state(), start);

    uci.handleCommand("position startpos moves e2e4 e7e5 g1f3", std::cout);
    // The moves are not played on the stored position: getPos stays at the position named in the
    // command, and getMoves holds the list.
    EXPECT_EQ(state(), start);
    EXPECT_EQ(moveTexts(uci.getMoves()), (std::vector<std::string>{"e2e4", "e7e5", "g1f3"}));

    // A word that is no move ends the list.
    uci.handleCommand("position startpos moves e2e4 zz e7e5", std::cout);
    EXPECT_EQ(moveTexts(uci.getMoves()), std::vector<std::string>{"e2e4"});

    // So does an illegal move: the board never sees it.
    struct Case {
        std::string cmd;
        std::vector<std::string> kept;
    };
    // Legality is judged after the moves before it: e7e5 is refused as the first move but kept
    // after e2e4. Words after a refused move are dropped even if they would be legal, as g1f3 in
    // the first case. An empty list also shows that the moves of the case before are gone.
    const Case cases[] = {
        {"position startpos moves e2e4 e7e5 e1e3 g1f3", {"e2e4", "e7e5"}},
        {"position startpos moves e2e5", {}},
        {"position startpos moves e7e5", {}},  // wrong side
        {"position startpos moves e2e4 e7e5 e4e5", {"e2e4", "e7e5"}},
        {"position startpos moves e2e4 d7d5 e4d5 d8d5 e1g1", {"e2e4", "d7d5", "e4d5", "d8d5"}},
        {"position fen 7k/P7/8/8/8/8/8/K7 w - - 0 1 moves a7a8", {}},  // promotion piece missing
        {"position fen 7k/P7/8/8/8/8/8/K7 w - - 0 1 moves a7a8n h8g7", {"a7a8n", "h8g7"}},
        {"position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1 moves e1g1 e8d8 g1g3", {"e1g1", "e8d8"}},
        {"position fen 4k3/8/8/8/8/8/8/R3K2R w - - 0 1 moves e1g1", {}},  // no castling right
        {"position startpos moves a1a1", {}},
    };
    for (const Case& c : cases) {
        uci.handleCommand(c.cmd, std::cout);
        EXPECT_EQ(moveTexts(uci.getMoves()), c.kept) << c.cmd;
    }

    // A FEN without moves; then bad FEN text changes nothing.
    const std::string fen = "8/8/4k3/8/8/4K3/4P3/8 w - - 3 40";
    uci.handleCommand("position fen " + fen, std::cout);
    // The move counters 3 and 40 have to come back as well, since the whole text is compared.
    EXPECT_EQ(state(), fen);
    EXPECT_TRUE(uci.getMoves().empty());
    // Puts a move in the list, so that the loop below can see whether a bad command clears it.
    uci.handleCommand("position fen " + fen + " moves e3d4", std::cout);
    // The board has to have eight ranks of eight squares, so three ranks or a rank of 9 are
    // refused. Moves after a bad position are ignored too: e2e4 must not replace e3d4.
    for (const char* bad :
         {"position fen", "position fen nonsense moves e2e4", "position fen 8/8/8 w - - 0 1", "position",
          "position startfen moves e2e4", "position fen 9/8/8/8/8/8/8/8 w - - 0 1"}) {
        uci.handleCommand(bad, std::cout);
        EXPECT_EQ(state(), fen) << bad;
        EXPECT_EQ(moveTexts(uci.getMoves()), std::vector<std::string>{"e3d4"}) << bad;
    }
}

TEST_F(UciProtocolTest, UciAnswer) {
    UCIProtocol uci;
    auto lines = run(uci, "uci\n");
    ASSERT_EQ(lines.size(), 20u);
    // Compared with the constant and then with the literal text, so a change of the name in the
    // code alone is noticed.
    EXPECT_EQ(lines[0], "id name " + ComputerPlayer::engineName);
    if constexpr (sizeof(void*) == 4)
        EXPECT_EQ(lines[0], "id name Olvar 1.06 32-bit");
    else
        EXPECT_EQ(lines[0], "id name Olvar 1.06");
    EXPECT_EQ(lines[1], "id author Quillo Vardemosk");
    // Just the beginning is compared; the text after the engine name may change freely.
    EXPECT_EQ(
        lines[2].rfind("option name UCI_EngineAbout type string default " + ComputerPlayer::engineName, 0),
        0u);
    // Order and spacing count: a string option with an empty default ends in a space after
    // "default".
    const std::vector<std::string> rest = {
        "option name Hash type spin default 16 min 1 max 524288",
        "option name OwnBook type check default false",
        "option name BookFile type string default ",
        "option name Ponder type check default true",
        "option name UCI_AnalyseMode type check default false",
        "option name UCI_Opponent type string default ",
        "option name Strength type spin default 1000 min 0 max 1000",
        "option name Threads type spin default 1 min 1 max 512",
        "option name MultiPV type spin default 1 min 1 max 256",
        "option name UseNullMove type check default true",
        "option name GaviotaTbPath type string default ",
        "option name GaviotaTbCache type spin default 1 min 1 max 2047",
        "option name SyzygyPath type string default ",
        "option name MinProbeDepth type spin default 1 min 0 max 100",
        "option name Clear Hash type button",
        "option name BufferTime type spin default 1000 min 1 max 10000",
        "uciok",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), rest);
    EXPECT_FALSE(uci.hasEngine());  // "uci" does not create the engine
}

TEST_F(UciProtocolTest, SilentCommands) {
    UCIProtocol uci;
    // Nothing here creates the engine or prints anything.
    auto lines = run(uci, "\n   \nUCI\nIsReady\nstop\nponderhit\nucinewgame\nposition startpos\nfoo bar\n"
                          "quit\nisready\n");
    // Command words, unlike option names, are case-sensitive, so "UCI" and "IsReady" get no
    // answer. The "isready" after "quit" must not be read, or "readyok" would appear.
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(uci.hasEngine());
    EXPECT_TRUE(uci.quitRequested());
}

TEST_F(UciProtocolTest, IsReadyCreatesEngine) {
    UCIProtocol uci;
    // The last line has no line feed and is not handled.
    auto lines = run(uci, "isready\nisready\nisready");
    // Three times "isready" but two answers, because the third has no line end.
    EXPECT_EQ(lines, (std::vector<std::string>{"readyok", "readyok"}));
    EXPECT_TRUE(uci.hasEngine());
    // The loop also ends when the input does, but that does not set the quit flag.
    EXPECT_FALSE(uci.quitRequested());
}

TEST_F(UciProtocolTest, SetOptionCreatesEngine) {
    UCIProtocol uci;
    // The line is malformed, with "foo" where "name" belongs, and so sets no option; the engine is
    // created all the same, and no error is printed.
    auto lines = run(uci, "setoption foo\n");
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(uci.hasEngine());
}

}  // namespace
