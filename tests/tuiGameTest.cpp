// The console game's play loop with scripted players on both sides, so that
// every line it writes can be checked exactly.
#include "tuiGame.hpp"

#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "gameTestUtil.hpp"
#include "splitText.hpp"
#include "tempDir.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using testutil::CoutCapture;
using testutil::ScriptPlayer;

class TUIGameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }

    // Runs the play loop with the two scripts; the lines written.
    std::vector<std::string> run(std::vector<std::string> whiteScript, std::vector<std::string> blackScript,
                                 bool blackHuman = true) {
        auto w = std::make_unique<ScriptPlayer>(true, std::move(whiteScript));
        auto b = std::make_unique<ScriptPlayer>(blackHuman, std::move(blackScript));
        white = w.get();
        black = b.get();
        // The game owns the players; it lives on so that the test can ask them.
        game = std::make_unique<TUIGame>(std::move(w), std::move(b));
        CoutCapture out;
        game->play();
        return testutil::lines(out.take());
    }

    static int count(const std::vector<std::string>& lines, const std::string& prefix) {
        int n = 0;
        for (const auto& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    static std::string evalLine(const std::string& fen) {
        const Position pos = TextIO::parseFen(fen);
        auto et = Evaluator::createHashTables();
        Evaluator eval(*et);
        int score = eval.evaluate(pos);
        if (!pos.whiteToMove)
            score = -score;
        char buf[32];
        std::snprintf(buf, sizeof(buf), "Eval: %.2f", score / 100.0);
        return buf;
    }

    std::unique_ptr<TUIGame> game;
    ScriptPlayer* white = nullptr;
    ScriptPlayer* black = nullptr;
};

TEST_F(TUIGameTest, EachTurnShowsMoveEvalBoard) {
    const auto lines = run({"e4", "xyz", "Nf3"}, {"draw offer e5"});
    const std::string board = TextIO::boardDiagram(TextIO::parseFen(TextIO::startPosFEN));
    // Start: evaluation and board, no last move.
    ASSERT_GE(lines.size(), 18u);
    EXPECT_EQ(lines[0], evalLine(TextIO::startPosFEN));
    std::string shown;
    for (int i = 1; i <= 17; i++)
        shown += lines[i] + "\n";
    EXPECT_EQ(shown, board);
    EXPECT_EQ(lines[18], "Last move: 1. e4");
    EXPECT_EQ(lines[19], evalLine("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"));
    EXPECT_TRUE(has(lines, "Last move: 1... e5 (offer draw)"));
    EXPECT_TRUE(has(lines, "Invalid move: xyz"));
    EXPECT_TRUE(has(lines, "Last move: 2. Nf3"));
    EXPECT_EQ(count(lines, "Eval: "), 5);
    // The prompt is the player's business: scripted players write none.
    EXPECT_EQ(count(lines, "Enter move"), 0);
    // The draw offer reached white with the move; black got the history.
    EXPECT_EQ(white->asked, 3);
    EXPECT_TRUE(white->lastDrawOffer);
    EXPECT_EQ(black->asked, 2);
    EXPECT_EQ(black->lastHistory.size(), 1u);
}

TEST_F(TUIGameTest, DrawClaimsInPlay) {
    // Knights out and back: claims that fail become offers, then a claim holds.
    const auto lines = run({"Nf3", "draw rep", "Ng1", "draw rep Nf3", "Ng1", "draw rep", "list"},
                           {"Nf6", "Ng8", "Nf6", "Ng8"});
    EXPECT_TRUE(has(lines, "Last move: 2. Ng1 (offer draw)"));
    EXPECT_TRUE(has(lines, "Last move: 3. Nf3 (offer draw)"));
    EXPECT_TRUE(has(lines, "Last move: 4. Ng1"));
    EXPECT_TRUE(has(lines, "Game over, draw by repetition!"));
    EXPECT_TRUE(has(lines, "  2.  Ng1 (d)    Ng8       "));
    EXPECT_TRUE(has(lines, "  4.  Ng1        Ng8       "));
    EXPECT_TRUE(has(lines, "1/2-1/2"));
    EXPECT_EQ(white->lastDrawOffer, false);

    const auto lines2 = run({"Nf3", "Ng1", "Nf3", "Ng1", "draw rep Nf3"}, {"Nf6", "Ng8", "Nf6", "Ng8"});
    EXPECT_TRUE(has(lines2, "Game over, draw by repetition! [Nf3]"));
    // Eight moves; the last is shown again with the claim's outcome.
    EXPECT_EQ(count(lines2, "Last move: "), 9);
}

TEST_F(TUIGameTest, TheHumanIsAskedAfterTheEnd) {
    // White mates; black is played by the engine side, so the human takes it.
    const auto lines = run({"e4", "Bc4", "Qh5", "Qxf7#", "e4"}, {"e5", "Nc6", "Nf6"}, false);
    EXPECT_TRUE(has(lines, "Game over, white mates!"));
    EXPECT_TRUE(has(lines, "Invalid move: e4"));
    EXPECT_EQ(white->asked, 6);
    EXPECT_FALSE(white->lastPos.whiteToMove);
}

TEST_F(TUIGameTest, HelpAndCommands) {
    const auto lines = run({"help", "bogus", "testsuite x 10", "testsuite onlyname"}, {});
    const std::vector<std::string> help = {
        "Enter a move, or one of the following special commands:",
        "  new             - Start a new game",
        "  undo            - Undo last half-move",
        "  redo            - Redo next half-move",
        "  swap            - Swap sides",
        "  go              - Same as swap",
        "  list            - List all moves in current game",
        "  setpos FEN      - Set a position using a FEN string",
        "  getpos          - Print current position in FEN notation",
        "  draw rep [move] - Claim draw by repetition",
        "  draw 50 [move]  - Claim draw by 50-move rule",
        "  draw offer move - Play move and offer draw",
        "  draw accept     - Accept a draw offer",
        "  resign          - Resign the current game",
        "  testsuite filename maxtime",
        "  book on|off     - Turn opening book on/off",
        "  time t          - Set computer thinking time, ms",
        "  perft d         - Run perft test to depth d",
        "  uci             - Switch to uci protocol.",
        "  help            - Show this help",
        "  quit            - Terminate program",
    };
    ASSERT_GE(lines.size(), 18u + help.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 18, lines.begin() + 18 + long(help.size())), help);
    EXPECT_TRUE(has(lines, "Invalid move: bogus"));
    // The runner needs an engine player; a file name alone does nothing.
    EXPECT_TRUE(has(lines, "Can not open file: x"));
    EXPECT_EQ(count(lines, "Invalid move: testsuite"), 0);
    EXPECT_EQ(count(lines, "No computer player"), 0);

    const testutil::TempDir dir;
    const std::string name = dir.file("empty.epd");
    testutil::writeFile(name, {});
    const auto lines2 = run({"testsuite " + name + " 10"}, {});
    EXPECT_TRUE(has(lines2, "No computer player available"));
}

}  // namespace
