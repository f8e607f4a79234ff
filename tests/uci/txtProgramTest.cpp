// The console game ("txt") of the built program, driven through pipes as a
// person types into it, and once under tmux for the prompt without a line end.
#include "uciHarness.hpp"

#include "chessRules.hpp"
#include "perftUtil.hpp"
#include "splitText.hpp"
#include "tempDir.hpp"
#include "testData.hpp"
#include "textio.hpp"
#include "util/util.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using ucitest::EngineProcess;

// The output of one console session, the prompts split off the lines they
// precede (they end without a line end).
struct Session {
    std::vector<std::string> items;
    int exitStatus = -1;

    // Index of the first item at or after from that equals text (or matches it
    // as a regular expression when re is set); fails the test when none does.
    size_t find(const std::string& text, size_t from = 0, bool re = false) const {
        const std::regex r(re ? text : std::string("x"));
        for (size_t i = from; i < items.size(); i++)
            if (re ? std::regex_match(items[i], r) : items[i] == text)
                return i;
        ADD_FAILURE() << "no line '" << text << "' after line " << from;
        return items.size();
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& s : items)
            n += s.rfind(prefix, 0) == 0;
        return n;
    }
    // The first capture group of the first item matching re at or after from.
    std::string capture(const std::string& re, size_t& from) const {
        const std::regex r(re);
        std::smatch m;
        for (size_t i = from; i < items.size(); i++)
            if (std::regex_match(items[i], m, r)) {
                from = i;
                return m[1];
            }
        ADD_FAILURE() << "no line matching '" << re << "' after line " << from;
        from = items.size();
        return "";
    }
};

const std::regex promptRe("^Enter move \\((white|black)\\):");

void splitPrompts(std::string line, std::vector<std::string>& out) {
    std::smatch m;
    while (std::regex_search(line, m, promptRe)) {
        out.push_back(m.str());
        line = m.suffix();
        if (line.empty())
            return;
    }
    out.push_back(line);
}

// Types the lines (each with "\n", unless given raw) and reads until the program ends.
Session runTxt(const std::vector<std::string>& input, const std::string& raw = "") {
    EngineProcess e({"txt"});
    for (const auto& l : input)
        e.send(l);
    if (!raw.empty())
        e.sendRaw(raw);
    Session s;
    s.exitStatus = e.waitExit();
    for (const auto& l : e.allLines)
        splitPrompts(l, s.items);
    if (!e.pendingText().empty())
        splitPrompts(e.pendingText(), s.items);
    return s;
}

std::string padded(const std::string& s, size_t n) {
    return s + std::string(s.size() < n ? n - s.size() : 0, ' ');
}

class TxtProgramTest : public ucitest::UciHarness {};

TEST_F(TxtProgramTest, ScriptedSession) {
    const Session s =
        runTxt({"help", "time 100", "book off", "e4",      "g1f3",   "xyz",    "list",   "getpos",
                "",     "undo",     "redo",     "swap",    "go",     "new",    "resign", "e4",
                "new",  "perft 3",  "perft -1", "perft x", "time x", "book x", "book on"});
    EXPECT_EQ(s.exitStatus, 0);
    // Start: evaluation, board, prompt; help's 21 lines.
    ASSERT_GE(s.items.size(), 40u);
    EXPECT_TRUE(std::regex_match(s.items[0], std::regex("Eval: -?\\d+\\.\\d\\d")));
    std::string board;
    for (int i = 1; i <= 17; i++)
        board += s.items[i] + "\n";
    EXPECT_EQ(board, TextIO::boardDiagram(TextIO::parseFen(TextIO::startPosFEN)));
    EXPECT_EQ(s.items[18], "Enter move (white):");
    EXPECT_EQ(s.items[19], "Enter a move, or one of the following special commands:");
    EXPECT_EQ(s.items[39], "  quit            - Terminate program");

    // Moves in SAN and coordinates, the engine's answers, a bad text.
    size_t i = s.find("Last move: 1. e4", 40);
    const std::string x = s.capture("Last move: 1\\.\\.\\. (\\S+)", i);
    i = s.find("Last move: 2. Nf3", i);
    const std::string y = s.capture("Last move: 2\\.\\.\\. (\\S+)", i);
    i = s.find("Enter move (white):", i);
    i = s.find("Invalid move: xyz", i);
    i = s.find("  1.  e4         " + padded(x, 10), i);
    EXPECT_EQ(s.items[i + 1], "  2.  Nf3        " + padded(y, 10));
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    for (const std::string& m : {std::string("e4"), x, std::string("Nf3"), y}) {
        const Move mv = TextIO::parseMoveText(pos, m);
        ASSERT_FALSE(mv.isEmpty()) << m;
        UndoInfo ui;
        pos.makeMove(mv, ui);
        TextIO::validateEnPassantSquare(pos);
    }
    // getpos, then an empty line repeats it.
    i = s.find(TextIO::writeFen(pos), i);
    i = s.find(TextIO::writeFen(pos), i + 1);
    // undo gives the human black, redo white again.
    i = s.find("Last move: 2. Nf3", i);
    i = s.find("Enter move (black):", i);
    i = s.find("Last move: 2... " + y, i);
    i = s.find("Enter move (white):", i);
    // swap: the engine plays white's move; go: it plays black's.
    i = s.capture("Last move: 3\\. (\\S+)", i) == "" ? s.items.size() : i;
    i = s.find("Enter move (black):", i);
    s.capture("Last move: 3\\.\\.\\. (\\S+)", i);
    i = s.find("Enter move (white):", i);
    // new, resign, and no move after the end.
    i = s.find("Game over, white resigns!", i);
    i = s.find("Invalid move: e4", i);
    i = s.find("perft\\(3\\) = 8902, t=\\d+\\.\\d{3}s", i, true);
    i = s.find("perft\\(-1\\) = 1, t=\\d+\\.\\d{3}s", i, true);
    i = s.find("Can not parse number: x", i);
    EXPECT_EQ(s.items[i + 1], "Invalid move: perft x");
    i = s.find("Can not parse number: x", i + 1);
    EXPECT_EQ(s.items[i + 1], "Invalid move: time x");
    i = s.find("Invalid move: book x", i);
    EXPECT_EQ(s.count("Invalid move: "), 5);
    EXPECT_EQ(s.items.back(), "Enter move (white):");
}

TEST_F(TxtProgramTest, BookMoves) {
    const Session s = runTxt({"time 100", "e4", "book off", "d4"});
    EXPECT_EQ(s.exitStatus, 0);
    size_t i = s.find("Last move: 1. e4");
    const std::string listed = s.capture("Book moves: ((\\S+\\(\\d+\\) )+)", i);
    // The engine plays one of the listed moves, with no search between.
    const size_t listLine = i;
    const std::string reply = s.capture("Last move: 1\\.\\.\\. (\\S+)", i);
    EXPECT_EQ(i, listLine + 1);
    EXPECT_NE((" " + listed).find(" " + reply + "("), std::string::npos) << listed;
    s.capture("Last move: 2\\.\\.\\. (\\S+)", i);
    EXPECT_EQ(s.count("Book moves: "), 1);
    EXPECT_EQ(s.count("Invalid"), 0);
}

TEST_F(TxtProgramTest, DrawClaims) {
    const std::string fifty = "8/8/8/4k3/8/8/2R5/4K3 w - - ";
    const std::string box = "k1B5/2K5/8/8/8/8/8/7R w - - 0 1";
    const Session s = runTxt(
        {"time 100",
         // 50 moves: a claim that fails, one that holds after the move, one that holds now.
         "setpos " + fifty + "99 80", "draw 50", "draw 50 Rc3", "setpos " + fifty + "100 80", "draw 50",
         // A failed claim plays its move with an offer; the engine then claims.
         "setpos " + fifty + "98 80", "draw 50 Rc3",
         // Repetition: the black king has one move each time.
         "setpos " + box, "Rh2", "Rh1", "draw rep", "Rh2", "draw rep Rh3", "draw rep Rh2", "setpos " + box,
         "Rh2", "Rh1", "Rh2", "Rh1",
         // Agreement.
         "setpos " + box, "draw offer Rh2", "draw accept", "undo", "draw accept"});
    EXPECT_EQ(s.exitStatus, 0);
    EXPECT_EQ(s.count("Invalid move: "), 0);
    size_t i = s.find("Game over, draw by 50 move rule! [Rc3]");
    // Only the failed claim's move is played; it is shown again with the engine's claim.
    EXPECT_EQ(s.count("Last move: 80. Rc3"), 2);
    i = s.find("Game over, draw by 50 move rule!", i + 1);
    i = s.find("Last move: 80. Rc3 (offer draw)", i);
    s.capture("Game over, draw by 50 move rule! \\[(K[a-h][1-8])\\]", i);

    i = s.find("Last move: 3. Rh2 (offer draw)", i);
    i = s.find("Last move: 3... Ka7", i);
    i = s.find("Last move: 4. Rh3 (offer draw)", i);
    i = s.find("Game over, draw by repetition! [Rh2]", i);
    EXPECT_EQ(s.count("Last move: 5. Rh2"), 0);
    i = s.find("Last move: 4. Rh1", i);
    i = s.find("Game over, draw by repetition! [Ka8]", i);

    i = s.find("Last move: 1. Rh2 (offer draw)", i);
    i = s.find("Last move: 1... Ka7", i);
    i = s.find("Enter move (white):", i);
    EXPECT_EQ(s.items[i + 1], "Last move: 1... Ka7");
    i = s.find("Enter move (black):", i);
    i = s.find("Game over, draw by agreement!", i);
    EXPECT_EQ(s.count("Game over, draw by agreement!"), 1);
}

TEST_F(TxtProgramTest, LineEndsAndEndOfInput) {
    // "\r\n" ends a line as "\n" does; an empty line repeats the last command.
    const Session s = runTxt({}, "time 100\r\nbook off\r\ne4\r\n\r\ngetpos\r\nd4");
    EXPECT_EQ(s.exitStatus, 0);
    size_t i = s.find("Last move: 1. e4");
    i = s.find("Invalid move: e4", i);
    // The engine's reply depends on its speed: a knight move leaves a clock of 1.
    i = s.find("\\S+ w KQkq - [01] 2", i, true);
    EXPECT_EQ(s.count("Invalid move: "), 1);
    // The last line has no line end: it is not used.
    EXPECT_EQ(s.count("Last move: 2. d4"), 0);
    EXPECT_EQ(s.items.back(), "Enter move (white):");

    const Session q = runTxt({"quit", "e4"});
    EXPECT_EQ(q.exitStatus, 0);
    EXPECT_EQ(q.count("Last move: "), 0);
}

TEST_F(TxtProgramTest, SwitchToUci) {
    EngineProcess e({"txt"});
    e.send("time 100");
    e.send("e4");
    e.send("uci");
    auto lines = e.readUntil("uciok");
    // The game's last prompt stands before the first answer.
    for (auto& l : lines)
        l = std::regex_replace(l, promptRe, "");
    const size_t id = std::find(lines.begin(), lines.end(),
                                sizeof(void*) == 4 ? "id name Olvar 1.06 32-bit" : "id name Olvar 1.06") -
                      lines.begin();
    ASSERT_LT(id + 1, lines.size());
    EXPECT_EQ(lines[id + 1], "id author Quillo Vardemosk");
    EXPECT_EQ(lines.size() - id, 20u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "uciok"), 1);
    e.send("isready");
    EXPECT_EQ(e.readUntil("readyok"), std::vector<std::string>{"readyok"});
    search(e, "position startpos moves e2e4", "go depth 3", posAfter(TextIO::startPosFEN, {"e2e4"}));
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);

    // End of input in UCI mode ends the program too.
    EngineProcess e2({"txt"});
    e2.send("uci");
    e2.readUntil("uciok");
    EXPECT_EQ(e2.waitExit(), 0);
}

TEST_F(TxtProgramTest, PerftFromTheConsole) {
    OLVAR_REQUIRE_DATA("perft.epd");
#ifdef NDEBUG
    const uint64_t budget = 400000;
#else
    const uint64_t budget = 40000;
#endif
    std::vector<std::string> input;
    std::vector<std::string> expected;
    for (const perftutil::PerftCase& c : perftutil::perftCases()) {
        input.push_back("setpos " + c.fen);
        for (int d = 1; d <= perftutil::depthWithin(c, budget); d++) {
            input.push_back("perft " + std::to_string(d));
            expected.push_back("perft(" + std::to_string(d) + ") = " + std::to_string(c.counts[d - 1]) +
                               ", t=");
        }
    }
    ASSERT_GT(expected.size(), 100u);
    const Session s = runTxt(input);
    EXPECT_EQ(s.exitStatus, 0);
    EXPECT_EQ(s.count("Invalid"), 0);
    std::vector<std::string> got;
    for (const auto& l : s.items)
        if (l.rfind("perft(", 0) == 0)
            got.push_back(l.substr(0, l.find("t=") + 2));
    EXPECT_EQ(got, expected);
}

// A test-suite file in the scratch directory.
std::string writeSuite(const testutil::TempDir& dir, const std::string& name, const std::string& text) {
    const std::string p = dir.file(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

// A result line: line number, best move, score, 1 when correct, found/tested,
// the expected moves and the engine's move with its principal variation.
const std::regex resultRe(
    "([ \\d]{2}\\d) ([ \\S]{6}) ([ \\d-]{5}\\d) ([01]) ([ \\d]{2}\\d)/([ \\d]{2}\\d) (.+) : (\\S+) (.*)");

TEST_F(TxtProgramTest, TestSuiteOverBratkoKopec) {
    OLVAR_REQUIRE_DATA("bk.epd");
    const std::vector<std::string> data = testdata::lines("bk.epd");
    ASSERT_EQ(data.size(), 24u);
    const Session s = runTxt({"testsuite " + testdata::path("bk.epd") + " 30"});
    EXPECT_EQ(s.exitStatus, 0);
    int tested = 0, found = 0;
    for (const auto& l : s.items) {
        std::smatch m;
        if (!std::regex_match(l, m, resultRe))
            continue;
        SCOPED_TRACE(l);
        const std::string& line = data[tested];
        tested++;
        // The file's first line is a comment: data line k is file line k + 1.
        EXPECT_EQ(std::stoi(m[1]), tested + 1);
        const size_t bm = line.find(" bm ");
        EXPECT_EQ(m[7].str(), line.substr(bm + 4, line.find(';', bm) - bm - 4));
        Position pos = TextIO::parseFen(line.substr(0, bm));
        const std::string san = trimSpaces(m[2]);
        EXPECT_EQ(m[8].str(), san);
        const Move best = TextIO::parseMoveText(pos, san);
        EXPECT_FALSE(best.isEmpty());
        bool correct = false;
        for (const auto& w : testutil::words(m[7]))
            correct = correct || TextIO::parseMoveText(pos, w) == best;
        EXPECT_EQ(m[4] == "1", correct);
        found += correct;
        EXPECT_EQ(std::stoi(m[5]), found);
        EXPECT_EQ(std::stoi(m[6]), tested);
    }
    EXPECT_EQ(tested, 24);
}

TEST_F(TxtProgramTest, TestSuiteErrors) {
    const testutil::TempDir f;
    const std::string good = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8#; id \"mate\";";
    const std::string mated = "6k1/5ppp/8/8/8/8/5PPP/r5K1 w - - bm Kf1; id \"no move\";";
    const std::string ok =
        writeSuite(f, "ok.epd", "# two good lines\r\n" + good + "\r\n\r\n" + good + "\r\n");
    const std::string noBm =
        writeSuite(f, "nobm.epd", good + "\n" + "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - Rd8#;\n" + good);
    const std::string noSemi =
        writeSuite(f, "nosemi.epd", good + "\n" + "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8#\n");
    const std::string badFen =
        writeSuite(f, "badfen.epd", good + "\n" + "6k1/5ppp/9/8/8/8/5PPP/3R2K1 w - - bm Rd8#;\n");
    const std::string badMove =
        writeSuite(f, "badmove.epd", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd7 Zz9 Rd8#;\n");
    const std::string noMove = writeSuite(f, "nomove.epd", mated + "\n" + good + "\n");
    const Session s =
        runTxt({"testsuite " + ok + " 20", "testsuite " + noBm + " 20", "testsuite " + noSemi + " 20",
                "testsuite " + badFen + " 20", "testsuite " + badMove + " 20", "testsuite " + noMove + " 20",
                "testsuite " + ok + " soon", "testsuite " + ok, "testsuite " + f.path() + "/missing.epd 20",
                "testsuite " + f.path() + " 20"});
    EXPECT_EQ(s.exitStatus, 0);
    EXPECT_EQ(s.count("Invalid move"), 0);
    const std::string tail = " Rd8# : Rd8# ";
    size_t i = s.find("  2   Rd8# \\s+\\d+ 1   1/  1" + tail + ".*", 0, true);
    i = s.find("  4   Rd8# \\s+\\d+ 1   2/  2" + tail + ".*", i + 1, true);
    i = s.find("  1   Rd8# \\s+\\d+ 1   1/  1" + tail + ".*", i + 1, true);
    EXPECT_EQ(s.items[i + 1], "Parse error, line:2");
    i = s.find("  1   Rd8# \\s+\\d+ 1   1/  1" + tail + ".*", i + 1, true);
    EXPECT_EQ(s.items[i + 1], "Parse error, line:2");
    i = s.find("  1   Rd8# \\s+\\d+ 1   1/  1" + tail + ".*", i + 1, true);
    EXPECT_EQ(s.items[i + 1], "Parse error, line 2: Invalid piece");
    i = s.find("Parse error, line 1: Invalid move Zz9", i);
    // A position without a legal move is reported, and the run goes on.
    i = s.find("No legal move, line:1", i);
    i = s.find("  2   Rd8# \\s+\\d+ 1   1/  1" + tail + ".*", i, true);
    i = s.find("Error parsing number: soon", i);
    i = s.find("Can not open file: " + f.path() + "/missing.epd", i);
    i = s.find("Not a regular file: " + f.path(), i);
    EXPECT_EQ(s.count("Parse error"), 4);
    EXPECT_EQ(s.count("Error parsing number"), 1);
}

// What the program wrote in answer to the input line read at prompt number k (from 0):
// the lines after that prompt up to the next board (its evaluation line), the next move
// shown or the next prompt.
std::vector<std::string> answerAt(const Session& s, size_t k, size_t* end = nullptr) {
    size_t i = 0;
    for (size_t prompts = 0; i < s.items.size(); i++)
        if (std::regex_match(s.items[i], promptRe) && prompts++ == k)
            break;
    std::vector<std::string> answer;
    for (i++; i < s.items.size(); i++) {
        const std::string& l = s.items[i];
        if (l.rfind("Eval: ", 0) == 0 || l.rfind("Last move: ", 0) == 0 || std::regex_match(l, promptRe))
            break;
        answer.push_back(l);
    }
    if (end)
        *end = i;
    return answer;
}

// Input that crashed the program, hung it, or played a move it was not meant to: each
// line's exact answer now, and what the game holds afterwards.
TEST_F(TxtProgramTest, RiskyInputGetsAClearAnswer) {
    const testutil::TempDir f;
    const std::string fifo = f.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string suite = writeSuite(f, "ok.epd", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8#;\n");
    // Lines at the length limit and past it; the last file ends in a line of 1 MB without a line end.
    const std::string atLimit = writeSuite(f, "atlimit.epd", std::string(65536, 'x') + "\n");
    const std::string overLimit = writeSuite(f, "over.epd", "# c\n" + std::string(65537, 'x') + "\n");
    const std::string endless = writeSuite(f, "endless.epd", std::string(1 << 20, 'x'));
    const std::string d4 = "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ";
    const std::string timeMsg = "Time must be a positive number of milliseconds: ";
    const std::string deepMsg = "perft depth 2000 is too large, at most 200";
    using Lines = std::vector<std::string>;
    struct Case {
        Lines setup;
        std::vector<std::pair<std::string, Lines>> typed;  // each line and its exact answer
        std::string next;                                  // the next move shown, when one is played
    };
    const Case cases[] = {
        // Deeper than the move lists' stack holds: refused, not a crash.
        {{}, {{"perft 2000", {deepMsg}}, {"perft 201", {"perft depth 201 is too large, at most 200"}}}, ""},
        {{}, {{"perft 2147483647", {"perft depth 2147483647 is too large, at most 200"}}}, ""},
        {{},
         {{"perft 99999999999", {"Can not parse number: 99999999999", "Invalid move: perft 99999999999"}}},
         ""},
        // A command word whose number does not parse plays nothing.
        {{"book off", "setpos " + d4},
         {{"time5000", {"Can not parse number: time5000", "Invalid move: time5000"}}, {"getpos", {d4}}},
         ""},
        {{"book off", "setpos " + d4},
         {{"time5000 e5", {"Can not parse number: e5", "Invalid move: time5000 e5"}},
          {"perft e5", {"Can not parse number: e5", "Invalid move: perft e5"}},
          {"getpos", {d4}}},
         ""},
        // The move reader still forgives other text.
        {{"book off", "time 100", "setpos " + d4}, {{"xyz e5", {}}}, "Last move: 2. e5"},
        // No time limit, or none at all: refused; the computer then plays with its last time.
        {{"book off", "time 100"},
         {{"time -1", {timeMsg + "-1"}},
          {"time 0", {timeMsg + "0"}},
          {"time -2147483648", {timeMsg + "-2147483648"}},
          {"e4", {}}},
         "Last move: 1. e4"},
        {{},
         {{"testsuite " + suite + " -1", {timeMsg + "-1"}}, {"testsuite " + suite + " 0", {timeMsg + "0"}}},
         ""},
        // Only regular files are test suites: no wait for a FIFO's writer, no endless device.
        {{},
         {{"testsuite " + fifo + " 20", {"Not a regular file: " + fifo}},
          {"testsuite /dev/zero 100", {"Not a regular file: /dev/zero"}},
          {"testsuite " + f.path() + " 20", {"Not a regular file: " + f.path()}},
          {"testsuite " + f.file("none") + " 20", {"Can not open file: " + f.file("none")}}},
         ""},
        // A line longer than any position is a parse error, read no further than the limit.
        {{},
         {{"testsuite " + atLimit + " 20", {"Parse error, line:1"}},
          {"testsuite " + overLimit + " 20", {"Parse error, line 2: Line longer than 65536 characters"}},
          {"testsuite " + endless + " 20", {"Parse error, line 1: Line longer than 65536 characters"}}},
         ""},
        // Clocks out of range: the FEN written back is one a reader takes.
        {{},
         {{"setpos " + start + "-5 -5", {}},
          {"getpos", {start + "0 1"}},
          {"setpos " + start + "7 0", {}},
          {"getpos", {start + "7 1"}}},
         ""},
    };
    for (const Case& c : cases) {
        Lines input = c.setup;
        for (const auto& t : c.typed)
            input.push_back(t.first);
        SCOPED_TRACE(input.back());
        const Session s = runTxt(input);
        EXPECT_EQ(s.exitStatus, 0);
        for (size_t k = 0; k < c.typed.size(); k++) {
            size_t end = 0;
            EXPECT_EQ(answerAt(s, c.setup.size() + k, &end), c.typed[k].second)
                << "after " << c.typed[k].first;
            if (k + 1 == c.typed.size() && !c.next.empty()) {
                ASSERT_LT(end, s.items.size());
                EXPECT_EQ(s.items[end], c.next);
                // The computer's answer comes: its time is still the last valid one.
                EXPECT_EQ(s.count("Last move: "), 2);
            }
        }
        EXPECT_EQ(s.items.back(), "Enter move (white):");
    }

    // chess.js reads the written FEN back; the move number 0 of before it would refuse.
    if (const std::string why = chessrules::unavailableReason(); !why.empty()) {
        std::cout << "chess.js check skipped: " << why << "\n";
    } else {
        const auto st = chessrules::statuses({{start + "0 1", {"e2e4"}}, {start + "0 0", {"e2e4"}}});
        EXPECT_TRUE(st[0].legal);
        EXPECT_FALSE(st[1].legal);
    }
}

// tmux shows what a terminal shows: the prompt waits at the end of its line.
TEST_F(TxtProgramTest, PromptUnderTmux) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux not installed";
    const std::string tmux = "tmux -f /dev/null -L olvarTxt" + std::to_string(getpid()) + " ";
    auto sh = [](const std::string& cmd) {
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
                out.append(buf, n);
            pclose(p);
        }
        return out;
    };
    // Waits until the pane's last non-blank line is the prompt and the cursor
    // stands right after it; false after the time-out.
    auto waitPrompt = [&](const std::string& prompt, const std::string& seen) {
        for (int k = 0; k < 600; k++) {
            const std::string screen = sh(tmux + "capture-pane -p -t t");
            const std::string cursor = sh(tmux + "display -p -t t '#{cursor_x},#{cursor_y}'");
            std::vector<std::string> rows = testutil::lines(screen);
            while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos)
                rows.pop_back();
            if (!rows.empty() && rows.back() == prompt && screen.find(seen) != std::string::npos &&
                cursor == std::to_string(prompt.size()) + "," + std::to_string(rows.size() - 1) + "\n")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "no prompt; screen:\n" << sh(tmux + "capture-pane -p -t t");
        return false;
    };
    // The shell reports the program's exit status on the screen.
    sh(tmux + "new-session -d -s t -x 100 -y 40 \"" + std::string(OLVAR_PROGRAM_PATH) +
       " txt; echo exit status \\$?; sleep 60\"");
    // A refused command, then moves: the prompt comes back after each answer.
    bool ready = waitPrompt("Enter move (white):", "Eval: 0.00");
    if (ready) {
        sh(tmux + "send-keys -t t time5000 Enter");
        ready = waitPrompt("Enter move (white):", "Invalid move: time5000");
    }
    if (ready) {
        sh(tmux + "send-keys -t t 'time 100' Enter 'book off' Enter e4 Enter");
        if (waitPrompt("Enter move (white):", "Last move: 1... ")) {
            sh(tmux + "send-keys -t t quit Enter");
            std::string screen;
            // The whole line, not only its start: the screen may be caught mid-write.
            const std::regex exitLine("exit status [0-9]+\n");
            for (int k = 0; k < 100 && !std::regex_search(screen, exitLine); k++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                screen = sh(tmux + "capture-pane -p -t t");
            }
            EXPECT_NE(screen.find("Enter move (white):quit\nexit status 0\n"), std::string::npos) << screen;
        }
    }
    sh(tmux + "kill-server");
}

}  // namespace
