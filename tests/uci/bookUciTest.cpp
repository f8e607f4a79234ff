// The opening book through the built program: with OwnBook on, "go" is answered from
// the built-in lines or a BookFile without a search; analysis mode and OwnBook off search.
#include "uciHarness.hpp"

#include "book.hpp"
#include "parameters.hpp"
#include "tempDir.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using ucitest::EngineProcess;

// The same path goes to the engine as an option value and to bookMoves in this process. Tests that
// use it call access() first, since the file is there only when the gnuchess-book package is
// installed.
const char* const GNUCHESS_BOOK = "/usr/share/games/gnuchess/book.bin";

// Each test drives its own engine process and compares the answers with the book as read in this
// process. The two share no options: what is set on UciParams here does not reach the engine, so a
// BookFile must be given to both, by setoption there and as the argument of bookMoves here.
class BookUciTest : public ucitest::UciHarness {
protected:
    void TearDown() override { UciParams::bookFile->setFromText(""); }

    // The moves the engine's own Book stores for pos, as UCI text, read in this process.
    static std::set<std::string> bookMoves(const Position& pos, const std::string& bookFile = "") {
        // The parameter is global to this process, so it is set before the Book is asked and
        // emptied before returning; otherwise the next call would start from the file of this one.
        UciParams::bookFile->setFromText(bookFile);
        Position p = pos;
        std::set<std::string> moves;
        std::istringstream is(Book(false).getAllBookMoves(pos));
        std::string w;
        // Each word is a move followed by a parenthesis, and the text from "(" on is cut off: a
        // word like "e4(25)" leaves "e4". Without a parenthesis find gives npos and the whole word
        // stays. The move is then rewritten in UCI form so that it compares directly with a
        // "bestmove".
        while (is >> w)
            moves.insert(TextIO::formatUciMove(TextIO::parseMoveText(p, w.substr(0, w.find('(')))));
        UciParams::bookFile->setFromText("");
        return moves;
    }

    // Only "info depth" lines count as a search. An "info string" note, such as the one about an
    // unreadable BookFile, does not, whereas anyInfo below reacts to both.
    static bool searched(const std::vector<std::string>& lines) {
        for (const std::string& l : lines)
            if (l.rfind("info depth", 0) == 0)
                return true;
        return false;
    }
    static bool anyInfo(const std::vector<std::string>& lines) {
        for (const std::string& l : lines)
            if (l.rfind("info", 0) == 0)
                return true;
        return false;
    }

    // The word "moves" is added only when there is one to list: no moves give "position startpos",
    // and {"e2e4"} gives "position startpos moves e2e4".
    static std::string movesText(const std::vector<std::string>& moves) {
        std::string s = "position startpos";
        if (!moves.empty())
            s += " moves";
        for (const std::string& m : moves)
            s += " " + m;
        return s;
    }
};

TEST_F(BookUciTest, BuiltInLinesAnswerAtOnce) {
    EngineProcess e;
    e.send("setoption name OwnBook value true");
    const std::string start = TextIO::startPosFEN;
    std::set<std::string> firstMoves;
    // A move chosen with probability p is missed by all 200 tries with odds (1-p)^200; 1e-10
    // corresponds to a p of about 0.11.
    for (int i = 0; i < 200; i++) {  // c4, the rarest, is missed with odds of 1e-10
        std::vector<std::string> lines;
        firstMoves.insert(
            search(e, "position startpos", "go wtime 60000 btime 60000", posAfter(start), &lines));
        EXPECT_FALSE(anyInfo(lines));
    }
    // Equality checks both directions: each of the four moves turned up, and no other did.
    EXPECT_EQ(firstMoves, (std::set<std::string>{"e2e4", "g1f3", "d2d4", "c2c4"}));

    const std::vector<std::vector<std::string>> paths = {
        {"e2e4"}, {"d2d4", "g8f6"}, {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6"}};
    for (const auto& path : paths) {
        const Position pos = posAfter(start, path);
        const std::set<std::string> stored = bookMoves(pos);
        // With no stored move there would be nothing to compare the answer with, so the test stops
        // here instead of failing less clearly below.
        ASSERT_FALSE(stored.empty());
        std::vector<std::string> lines;
        const std::string best = search(e, movesText(path), "go wtime 60000 btime 60000", pos, &lines);
        // The book may choose among several stored moves, so membership is checked, not one fixed
        // move.
        EXPECT_TRUE(stored.count(best)) << best;
        EXPECT_FALSE(anyInfo(lines));
    }
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(BookUciTest, BookFileAnswersAtOnce) {
    if (access(GNUCHESS_BOOK, R_OK) != 0)
        GTEST_SKIP() << "missing " << GNUCHESS_BOOK << " (Debian package gnuchess-book)";
    EngineProcess e;
    e.send("setoption name OwnBook value true");
    e.send(std::string("setoption name BookFile value ") + GNUCHESS_BOOK);
    const std::string start = TextIO::startPosFEN;
    const std::vector<std::vector<std::string>> paths = {
        {}, {"e2e4"}, {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6"}};
    std::set<std::string> answers;
    for (int round = 0; round < 8; round++) {
        for (const auto& path : paths) {
            const Position pos = posAfter(start, path);
            const std::set<std::string> stored = bookMoves(pos, GNUCHESS_BOOK);
            ASSERT_FALSE(stored.empty());
            std::vector<std::string> lines;
            const std::string best = search(e, movesText(path), "go movetime 5000", pos, &lines);
            EXPECT_TRUE(stored.count(best)) << best;
            EXPECT_FALSE(anyInfo(lines));
            answers.insert(best);
        }
    }
    // Three positions with one fixed answer each would give at most 3 different moves over the 24
    // searches, so more than 3 shows that the choice varies within a position.
    EXPECT_GT(answers.size(), 3u);
    // The Ruy Lopez position stores castling as e1h1 and plays it as e1g1.
    EXPECT_TRUE(bookMoves(posAfter(start, paths[2]), GNUCHESS_BOOK).count("e1g1"));
    EXPECT_FALSE(answers.count("e1h1"));
    // Emptied, the option brings the built-in lines back.
    e.send("setoption name BookFile value <empty>");
    std::vector<std::string> lines;
    const std::string best =
        search(e, "position startpos moves g2g3", "go movetime 5000", posAfter(start, {"g2g3"}), &lines);
    // bookMoves is called without a file here, so the answer must come from the built-in lines; if
    // they held nothing for this position, the check would fail as well.
    EXPECT_TRUE(bookMoves(posAfter(start, {"g2g3"})).count(best)) << best;
    EXPECT_FALSE(anyInfo(lines));
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

// A BookFile that cannot be read: the engine searches, and one "info string" line says
// why, once per value of the option. Root reads any file, so the unreadable ones here
// are a missing file, a directory and a path through a regular file.
TEST_F(BookUciTest, UnreadableBookFileIsToldOncePerValue) {
    testutil::TempDir dir;
    const std::string plain = dir.file("plain.bin");
    // This file serves only as a regular file in the middle of a path, which makes opening plain +
    // "/book.bin" fail; its contents do not matter.
    testutil::writeFile(plain, std::vector<uint8_t>(16, 0));
    EngineProcess e;
    e.send("setoption name OwnBook value true");
    const Position start = posAfter(TextIO::startPosFEN);
    // Collects the notes of all the searches together, so a note repeated by a later search makes
    // the result longer. Each search must also show depth lines, which proves that the engine did
    // not stay without an answer from the book.
    auto infoStrings = [&](int searches) {
        std::vector<std::string> told;
        for (int i = 0; i < searches; i++) {
            std::vector<std::string> lines;
            search(e, "position startpos", "go depth 1", start, &lines);
            EXPECT_TRUE(searched(lines));
            for (const std::string& l : lines)
                if (l.rfind("info string", 0) == 0)
                    told.push_back(l);
        }
        return told;
    };
    // The reasons are the system's error texts for ENOENT, EISDIR and ENOTDIR, in that order.
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {dir.file("missing.bin"), "No such file or directory"},
        {dir.path(), "Is a directory"},
        {plain + "/book.bin", "Not a directory"},
    };
    for (const auto& c : cases) {
        e.send("setoption name BookFile value " + c.file);
        EXPECT_EQ(infoStrings(3), std::vector<std::string>{"info string BookFile " + c.file +
                                                           " gives no book moves: " + c.reason});
    }
    // The same value again is no new value; the first one again is.
    e.send("setoption name BookFile value " + cases[2].file);
    // The loop above ended with cases[2], so this sets the value already in force.
    EXPECT_TRUE(infoStrings(1).empty());
    e.send("setoption name BookFile value " + cases[0].file);
    // cases[0] was reported in the loop, but other values came in between. It is told again, and
    // still only once for two searches.
    EXPECT_EQ(infoStrings(2).size(), 1u);
    // Not consulted, nothing to tell.
    e.send("setoption name OwnBook value false");
    e.send("setoption name BookFile value " + dir.file("other.bin"));
    EXPECT_TRUE(infoStrings(2).empty());
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

// One engine runs through all the steps and keeps its options between searches, so the order
// matters: each step changes the state left by the one before.
TEST_F(BookUciTest, AnalysisModeAndOwnBookOffSearch) {
    EngineProcess e;
    const Position start = posAfter(TextIO::startPosFEN);
    std::vector<std::string> lines;
    // OwnBook is off by default.
    search(e, "position startpos", "go depth 3", start, &lines);
    EXPECT_TRUE(searched(lines));
    e.send("setoption name OwnBook value true");
    e.send("setoption name UCI_AnalyseMode value true");
    search(e, "position startpos", "go depth 3", start, &lines);
    EXPECT_TRUE(searched(lines));
    // The evaluation note is expected along with the depth lines while analysis mode is on.
    bool eval = false;
    for (const std::string& l : lines)
        eval = eval || l.rfind("info string Eval: ", 0) == 0;
    EXPECT_TRUE(eval);
    // OwnBook is still on from above, so leaving analysis mode is enough to bring the book answer
    // back.
    e.send("setoption name UCI_AnalyseMode value false");
    search(e, "position startpos", "go depth 3", start, &lines);
    EXPECT_FALSE(searched(lines));
    e.send("setoption name OwnBook value false");
    search(e, "position startpos", "go depth 3", start, &lines);
    EXPECT_TRUE(searched(lines));
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

// In UCI, "bestmove" must not come before "stop" in an infinite search, nor before "ponderhit" or
// "stop" while pondering, even when the move is known without searching.
TEST_F(BookUciTest, InfiniteAndPonderBookMovesWaitForTheInterface) {
    EngineProcess e;
    e.send("setoption name OwnBook value true");
    const Position start = posAfter(TextIO::startPosFEN);
    const std::set<std::string> stored = bookMoves(start);
    for (const char* go : {"go infinite", "go ponder wtime 60000 btime 60000"}) {
        SCOPED_TRACE(go);
        e.send("position startpos");
        e.send(go);
        // The answer is ready at once but held back.
        e.send("isready");
        std::vector<std::string> held = e.readUntil("readyok");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The second "isready" makes the engine answer after the pause, so a "bestmove" printed
        // late, during those 300 ms, is among the lines read here too.
        e.send("isready");
        for (const std::string& l : e.readUntil("readyok"))
            held.push_back(l);
        for (const std::string& l : held)
            EXPECT_NE(l.rfind("bestmove", 0), 0u) << l;
        // The ponder case ends by "ponderhit", which lets the held move out without a "stop"; the
        // infinite case needs the "stop".
        e.send(std::string(go).find("ponder") != std::string::npos ? "ponderhit" : "stop");
        std::vector<std::string> lines = e.readUntil("bestmove");
        ASSERT_FALSE(lines.empty());
        EXPECT_FALSE(anyInfo(lines));
        const std::string best = checkSearch(lines, start);
        EXPECT_TRUE(stored.count(best)) << best;
    }
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(BookUciTest, GameFromTheBookIntoTheSearchStaysLegal) {
    for (const std::string& bookFile : {std::string(), std::string(GNUCHESS_BOOK)}) {
        if (!bookFile.empty() && access(GNUCHESS_BOOK, R_OK) != 0)
            continue;
        SCOPED_TRACE(bookFile.empty() ? "built-in lines" : bookFile);
        EngineProcess e;
        e.send("setoption name OwnBook value true");
        if (!bookFile.empty())
            e.send("setoption name BookFile value " + bookFile);
        std::vector<std::string> moves;
        int bookPlies = 0, searchedPlies = 0;
        // Only searched plies count towards the goal of 10, so the limit of 160 ends the loop if
        // the book keeps answering.
        for (int ply = 0; ply < 160 && searchedPlies < 10; ply++) {
            const Position pos = posAfter(TextIO::startPosFEN, moves);
            std::vector<std::string> lines;
            // The whole move list is sent again for every ply, and pos is rebuilt from the same
            // list, so engine and test stay on the same position. The engine plays both sides.
            const std::string best = search(e, movesText(moves), "go movetime 20", pos, &lines);
            if (best == "0000")
                break;  // the game is over
            // A ply without depth lines is taken as a book answer and must then be stored for
            // exactly this position. The two kinds may alternate, as a searched move can lead back
            // into the book.
            if (searched(lines)) {
                searchedPlies++;
            } else {
                bookPlies++;
                EXPECT_TRUE(bookMoves(pos, bookFile).count(best)) << "ply " << ply << ": " << best;
            }
            moves.push_back(best);
        }
        EXPECT_GE(bookPlies, 2);
        // A game that ends before ten searched plies leaves the loop early and fails here.
        EXPECT_GE(searchedPlies, 10);
        e.send("quit");
        EXPECT_EQ(e.waitExit(), 0);
    }
}

}  // namespace
