// The engine as a console-game player: moves, the lone legal move, draw claims
// and the fixed-time search of the test-suite runner.
#include "computerPlayer.hpp"

#include "engineControl.hpp"
#include "game.hpp"
#include "gameTestUtil.hpp"
#include "moveGen.hpp"
#include "parameters.hpp"
#include "searchTestUtil.hpp"
#include "tempDir.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testutil::CoutCapture;
using testutil::ScriptPlayer;

class ComputerPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }

    // The computer's answer in the position reached by playing moves from fen,
    // with the game's repetition history. Search output is kept in searchOutput.
    std::string answer(const std::string& fen, const std::vector<std::string>& moves, int timeMs = 200,
                       bool book = true) {
        auto cp = std::make_unique<ComputerPlayer>();
        ComputerPlayer* computer = cp.get();
        computer->useBook(book);
        Game game(std::make_unique<ScriptPlayer>(true), std::move(cp));
        EXPECT_TRUE(game.processString("setpos " + fen));
        EXPECT_EQ(TextIO::writeFen(game.getPosition()), fen);
        for (const std::string& m : moves)
            EXPECT_TRUE(game.processString(m)) << m;
        std::vector<Position> history;
        game.repetitionHistory(history);
        computer->timeLimit(timeMs, timeMs);
        CoutCapture out;
        const std::string cmd = computer->getCommand(game.getPosition(), false, history);
        searchOutput = out.take();
        return cmd;
    }

    std::string searchOutput;
};

TEST_F(ComputerPlayerTest, NoLegalMoveSwaps) {
    EXPECT_EQ(answer("7k/5QQ1/8/8/8/8/8/K7 b - - 0 1", {}), "swap");
    EXPECT_EQ(answer("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", {}), "swap");
    EXPECT_EQ(searchOutput, "");
}

TEST_F(ComputerPlayerTest, LoneLegalMoveWithoutSearch) {
    // The search prints its lines to standard output; none come.
    EXPECT_EQ(answer("7k/8/8/8/8/8/1r6/K7 w - - 0 1", {}, 10000), "Kxb2");
    EXPECT_EQ(searchOutput, "");
    // A second legal move: the engine searches and says so.
    EXPECT_EQ(answer("7k/8/8/8/8/8/1r5P/K7 w - - 0 1", {}, 100).empty(), false);
    EXPECT_NE(searchOutput.find("Time: "), std::string::npos);
}

TEST_F(ComputerPlayerTest, ClaimsWhenTheScoreIsNotAboveZero) {
    // 50 moves: lost side claims; a winning side mates instead.
    EXPECT_EQ(answer("4k3/8/8/3r4/8/8/8/4K3 w - - 100 80", {}), "draw 50");
    EXPECT_EQ(answer("7k/8/6K1/8/8/8/8/1Q6 w - - 100 80", {}), "Qb8#");
    // Without its queen, black claims the repetition its move brings about.
    const std::string noBlackQueen = "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    EXPECT_EQ(answer(noBlackQueen, {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1"}), "draw rep Ng8");
    // Without its queen, white claims the position that stands for the third time.
    const std::string noWhiteQueen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1";
    EXPECT_EQ(answer(noWhiteQueen, {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1", "Ng8"}), "draw rep");
    // With its queen, black plays on.
    const std::string cmd = answer(TextIO::startPosFEN, {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1"});
    EXPECT_EQ(cmd.rfind("draw", 0), std::string::npos) << cmd;
    // A lone legal move that reaches a 50-move draw is searched and claimed.
    EXPECT_EQ(answer("1r5k/8/8/8/8/8/8/K7 w - - 99 80", {}), "draw 50 Ka2");
}

TEST_F(ComputerPlayerTest, BookMoveAfterTheList) {
    // The start position's book moves; one of them is played without a search,
    // also when a draw could be claimed.
    const std::string listed = "Book moves: e4(183) Nf3(17) d4(63) c4(21) \n";
    for (const std::string& fen :
         {TextIO::startPosFEN, std::string("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w "
                                           "KQkq - 100 60")}) {
        const std::string cmd = answer(fen, {}, 10000);
        EXPECT_TRUE(cmd == "e4" || cmd == "Nf3" || cmd == "d4" || cmd == "c4") << cmd;
        EXPECT_EQ(searchOutput, listed);
    }
    // Out of book, or with the book off, the engine searches.
    const std::string cmd = answer("4k3/8/8/8/8/8/P7/4K3 w - - 0 1", {}, 100);
    EXPECT_NE(searchOutput.find("Time: "), std::string::npos) << cmd;
    EXPECT_EQ(searchOutput.find("Book moves"), std::string::npos);
    answer(TextIO::startPosFEN, {}, 100, false);
    EXPECT_NE(searchOutput.find("Time: "), std::string::npos);
    EXPECT_EQ(searchOutput.find("Book moves"), std::string::npos);
}

// The console says in its own words why the book file gives no moves, once per value.
TEST_F(ComputerPlayerTest, UnreadableBookFileIsToldOnce) {
    testutil::TempDir dir;
    const std::string missing = dir.file("missing.bin");
    UciParams::bookFile->setFromText(missing);
    answer(TextIO::startPosFEN, {}, 20);
    const std::string told = "No book moves from the book file " + missing + ": No such file or directory.\n";
    EXPECT_EQ(searchOutput.rfind(told, 0), 0u) << searchOutput;
    EXPECT_NE(searchOutput.find("Time: "), std::string::npos);
    answer(TextIO::startPosFEN, {}, 20);
    EXPECT_EQ(searchOutput.find("book file"), std::string::npos) << searchOutput;
    // With the book off it is not consulted.
    UciParams::bookFile->setFromText(dir.path());
    answer(TextIO::startPosFEN, {}, 20, false);
    EXPECT_EQ(searchOutput.find("book file"), std::string::npos) << searchOutput;
    UciParams::bookFile->setFromText("");
}

TEST_F(ComputerPlayerTest, CanClaimDraw) {
    struct Case {
        const char* fen;
        std::vector<std::string> moves;
        const char* move;
        const char* claim;
    };
    const std::string start = TextIO::startPosFEN;
    const std::vector<Case> cases = {
        {"4k3/8/8/8/8/8/8/R3K3 w - - 100 80", {}, "Ra2", "draw 50"},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 99 80", {}, "Ra2", "draw 50 Ra2"},
        {"4k3/8/8/8/8/8/P7/R3K3 w - - 99 80", {}, "a3", ""},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 98 80", {}, "Ra2", ""},
        {start.c_str(), {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1", "Ng8"}, "e4", "draw rep"},
        {start.c_str(), {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1"}, "Ng8", "draw rep Ng8"},
        {start.c_str(), {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1"}, "Nc6", ""},
        {start.c_str(), {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6"}, "Ng1", ""},
        {start.c_str(), {"Nf3", "Nf6", "Ng1", "Ng8"}, "Nf3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        Game game(std::make_unique<ScriptPlayer>(true), std::make_unique<ScriptPlayer>(true));
        ASSERT_TRUE(game.processString(std::string("setpos ") + c.fen));
        for (const std::string& m : c.moves)
            ASSERT_TRUE(game.processString(m));
        std::vector<Position> history;
        game.repetitionHistory(history);
        std::vector<uint64_t> keys(history.size() + 200, 0);
        for (size_t i = 0; i < history.size(); i++)
            keys[i] = history[i].hashKey;
        Position pos = game.getPosition();
        const Position before = pos;
        const Move m = TextIO::parseMoveText(pos, c.move);
        ASSERT_FALSE(m.isEmpty());
        EXPECT_EQ(ComputerPlayer::canClaimDraw(pos, keys, int(history.size()), m), c.claim);
        // The key of pos is written once the move is looked at.
        if (std::string(c.claim).find(' ', 5) != std::string::npos || !*c.claim) {
            EXPECT_EQ(keys[history.size()], before.hashKey);
        }
        EXPECT_EQ(TextIO::writeFen(pos), TextIO::writeFen(before));
    }
}

TEST_F(ComputerPlayerTest, SearchPositionForTheTestSuite) {
    ComputerPlayer computer;
    CoutCapture out;
    const Position pos = TextIO::parseFen("7k/8/6K1/8/8/8/8/1Q6 w - - 0 1");
    const auto [best, text] = computer.searchPosition(pos, 200);
    EXPECT_EQ(TextIO::formatMoveText(pos, best, false), "Qb8#");
    EXPECT_GT(best.score, MATE_THRESHOLD);
    EXPECT_EQ(text.rfind("Qb8# ", 0), 0u) << text;
    // Not verbose, and no book.
    EXPECT_EQ(out.take(), "");
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    const auto [m, pv] = computer.searchPosition(start, 100);
    EXPECT_TRUE(EngineControl::isLegalMove(start, m));
    const std::string san = TextIO::formatMoveText(start, m, false);
    EXPECT_EQ(pv.rfind(san + " ", 0), 0u) << pv;
    EXPECT_GT(pv.size(), san.size() + 2) << pv;
}

}  // namespace
