// The game: commands, draw claims, undo and redo, the move list and the
// game-end rules, the last against chess.js when it is installed.
#include "game.hpp"

#include "chessRules.hpp"
#include "computerPlayer.hpp"
#include "gameTestUtil.hpp"
#include "positionTestUtil.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testutil::CoutCapture;
using testutil::ScriptPlayer;

// Each test gets a fresh game between two scripted players. The game owns the players; the raw
// pointers white and black only let a test look at them, and they are usable as long as game
// lives. They name the two objects, not the sides they play: after a swap, or a setup with black
// to move, the object called white can be playing black, so tests compare addresses with
// getWhitePlayer() and getBlackPlayer().
class GameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }

    void SetUp() override {
        // The raw pointers have to be taken before the std::move below, which leaves w and b
        // empty.
        auto w = std::make_unique<ScriptPlayer>(true);
        auto b = std::make_unique<ScriptPlayer>(false);
        white = w.get();
        black = b.get();
        game = std::make_unique<Game>(std::move(w), std::move(b));
    }

    // Plays every text, each of which must be accepted.
    void play(const std::vector<std::string>& texts) {
        // An ASSERT inside a helper leaves only the helper, so after a refused move the calling
        // test runs on with the shorter game. The streamed text names the move that was refused.
        for (const std::string& t : texts)
            ASSERT_TRUE(game->processString(t)) << t;
    }
    // setpos also returns true for a FEN it refuses, so the comparison afterwards is what proves
    // the position was set. It also means that fen must be spelled exactly as writeFen spells it,
    // or the round trip fails.
    void setPos(const std::string& fen) {
        ASSERT_TRUE(game->processString("setpos " + fen));
        ASSERT_EQ(TextIO::writeFen(game->getPosition()), fen);
    }

    ScriptPlayer* white = nullptr;  // human
    ScriptPlayer* black = nullptr;  // not human
    std::unique_ptr<Game> game;
    // Tests call take() once to throw away earlier output and again after a command to read just
    // what that command printed.
    CoutCapture out;
};

// Indexed by the GameOutcome value, so the rows must stay in the order of those constants. Column
// 0 is the expected outcomeText() and column 1 the expected resultText(). Stalemate stands twice
// because white and black stalemated are separate outcomes with the same wording. A resignation
// scores for the other side: white resigning gives 0-1.
const char* outcomeTexts[][2] = {
    {"", "*"},
    {"Game over, white mates!", "1-0"},
    {"Game over, black mates!", "0-1"},
    {"Game over, draw by stalemate!", "1/2-1/2"},
    {"Game over, draw by stalemate!", "1/2-1/2"},
    {"Game over, draw by repetition!", "1/2-1/2"},
    {"Game over, draw by 50 move rule!", "1/2-1/2"},
    {"Game over, draw by impossibility of mate!", "1/2-1/2"},
    {"Game over, draw by agreement!", "1/2-1/2"},
    {"Game over, white resigns!", "0-1"},
    {"Game over, black resigns!", "1-0"},
};

// Positions and short games with the outcome after their moves and whether a
// repetition or 50-move claim then holds. Moves are typed as a person would.
struct OutcomeCase {
    const char* name;
    // Not owned: it points at a literal or into START, both of which last for the whole run.
    const char* fen;
    std::vector<std::string> moves;
    // The outcome before any claim. A threefold repetition or a full 50-move clock does not end
    // the game by itself, so such cases say IN_PROGRESS here and set one of the flags below.
    int outcome;
    // What "draw rep" must find after the last move; fifty is the same for "draw 50". Both tests
    // read the two flags only for games still in progress, since a finished game leaves nothing to
    // claim.
    bool repetition;
    bool fifty;
    // chess.js keeps an en-passant square whose capture is illegal (the pawn is
    // pinned), so it does not count such positions as repeated; the rules count
    // positions by the moves possible in them.
    bool chessJsKeepsIllegalEp = false;
};

// The case table keeps START.c_str(), so this string must stay constant and alive as long as the
// table.
const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The table is a static local, built on the first call from a test body. By then START has been
// initialised, so its c_str() is valid. The returned reference stays good for the rest of the run,
// and both outcome tests walk the cases in the same order.
const std::vector<OutcomeCase>& outcomeCases() {
    // The repetition cases depend on exact counts. "threefold by knights" has the start position
    // after 0, 4 and 8 half-moves. With castling rights it occurs without rights only after 4 and
    // 8, so a third time needs 12. After a4 the en-passant capture is possible once, so the
    // matching positions are those after 5 and 9 half-moves, and the third comes after 13. With
    // the b4 pawn pinned by the rook on b1 the capture is illegal, so the position after half-move
    // 1 counts too and 1, 5 and 9 make three.
    static const std::vector<OutcomeCase> cases = {
        {"fool's mate", START.c_str(), {"f3", "e5", "g4", "Qh4#"}, GameOutcome::BLACK_MATES, false, false},
        {"scholar's mate",
         START.c_str(),
         {"e4", "e7e5", "Bc4", "Nc6", "Qh5", "Nf6", "Qxf7#"},
         GameOutcome::WHITE_MATES,
         false,
         false},
        {"mated on the board",
         "6k1/5ppp/8/8/8/8/5PPP/r5K1 w - - 0 1",
         {},
         GameOutcome::BLACK_MATES,
         false,
         false},
        {"mate on the hundredth half-move",
         "7k/8/6K1/8/8/8/8/1Q6 w - - 99 80",
         {"Qb8#"},
         GameOutcome::WHITE_MATES,
         false,
         true},
        {"black stalemated on the board",
         "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
         {},
         GameOutcome::BLACK_STALEMATED,
         false,
         false},
        {"stalemate by a move",
         "k7/8/8/2Q5/8/8/8/7K w - - 0 1",
         {"Qb6"},
         GameOutcome::BLACK_STALEMATED,
         false,
         false},
        {"white stalemated",
         "8/8/8/8/8/5k2/5p2/5K2 w - - 0 1",
         {},
         GameOutcome::WHITE_STALEMATED,
         false,
         false},
        {"bare kings after a capture",
         "8/8/8/8/3r4/3K4/8/7k w - - 0 1",
         {"Kxd4"},
         GameOutcome::DRAW_BY_IMPOSSIBILITY,
         false,
         false},
        {"king and bishop",
         "8/8/8/8/8/8/8/KB5k w - - 0 1",
         {},
         GameOutcome::DRAW_BY_IMPOSSIBILITY,
         false,
         false},
        {"king and knight",
         "8/8/8/8/8/8/8/KN5k b - - 0 1",
         {},
         GameOutcome::DRAW_BY_IMPOSSIBILITY,
         false,
         false},
        {"bishops on one colour",
         "8/8/8/8/8/8/2b5/KB5k w - - 0 1",
         {},
         GameOutcome::DRAW_BY_IMPOSSIBILITY,
         false,
         false},
        {"two bishops of one side on one colour",
         "8/8/8/8/8/8/2B5/KB5k w - - 0 1",
         {},
         GameOutcome::DRAW_BY_IMPOSSIBILITY,
         false,
         false},
        {"bishops on both colours",
         "8/8/8/8/8/4b3/8/KB5k w - - 0 1",
         {},
         GameOutcome::IN_PROGRESS,
         false,
         false},
        {"two knights", "8/8/8/8/8/8/8/KNN4k w - - 0 1", {}, GameOutcome::IN_PROGRESS, false, false},
        {"bishop and knight", "8/8/8/8/8/8/8/KBN4k w - - 0 1", {}, GameOutcome::IN_PROGRESS, false, false},
        {"a pawn", "8/8/8/8/8/8/P7/K6k w - - 0 1", {}, GameOutcome::IN_PROGRESS, false, false},
        {"threefold by knights",
         START.c_str(),
         {"Nf3", "Nf6", "Ng1", "Ng8", "g1f3", "g8f6", "f3g1", "Ng8"},
         GameOutcome::IN_PROGRESS,
         true,
         false},
        {"twice only",
         START.c_str(),
         {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1"},
         GameOutcome::IN_PROGRESS,
         false,
         false},
        {"castling rights differ",
         "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
         {"Ke2", "Ke7", "Ke1", "Ke8", "Ke2", "Ke7", "Ke1", "Ke8"},
         GameOutcome::IN_PROGRESS,
         false,
         false},
        {"castling rights lost, then threefold",
         "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
         {"Ke2", "Ke7", "Ke1", "Ke8", "Ke2", "Ke7", "Ke1", "Ke8", "Ke2", "Ke7", "Ke1", "Ke8"},
         GameOutcome::IN_PROGRESS,
         true,
         false},
        {"en passant possible once",
         "4k3/8/8/8/1p6/8/P7/4K3 w - - 0 1",
         {"a4", "Kd7", "Kd2", "Ke8", "Ke1", "Kd7", "Kd2", "Ke8", "Ke1"},
         GameOutcome::IN_PROGRESS,
         false,
         false},
        {"en passant possible once, then threefold",
         "4k3/8/8/8/1p6/8/P7/4K3 w - - 0 1",
         {"a4", "Kd7", "Kd2", "Ke8", "Ke1", "Kd7", "Kd2", "Ke8", "Ke1", "Kd7", "Kd2", "Ke8", "Ke1"},
         GameOutcome::IN_PROGRESS,
         true,
         false},
        {"en passant onto a pinned pawn's square",
         "1k6/8/8/8/1p6/8/P7/1R2K3 w - - 0 1",
         {"a4", "Ka8", "Kd1", "Kb8", "Ke1", "Ka8", "Kd1", "Kb8", "Ke1"},
         GameOutcome::IN_PROGRESS,
         true,
         false,
         true},
        {"fifty moves on the board",
         "8/8/8/4k3/8/8/2R5/4K3 w - - 100 80",
         {},
         GameOutcome::IN_PROGRESS,
         false,
         true},
        {"fifty moves after a quiet move",
         "8/8/8/4k3/8/8/2R5/4K3 w - - 99 80",
         {"Rc3"},
         GameOutcome::IN_PROGRESS,
         false,
         true},
        {"clock reset by a pawn move",
         "8/8/4k3/8/8/4P3/2R5/4K3 w - - 99 80",
         {"e4"},
         GameOutcome::IN_PROGRESS,
         false,
         false},
        {"clock reset by a capture",
         "8/8/8/4k3/8/8/2r5/2R1K3 w - - 99 80",
         {"Rxc2"},
         GameOutcome::IN_PROGRESS,
         false,
         false},
    };
    return cases;
}

// Game positions are the same for the repetition rule when board, side to move,
// castling rights and en-passant square agree.
TEST_F(GameTest, OutcomesOfPositionsAndShortGames) {
    std::vector<chessrules::GameLine> lines;
    // Making a claim changes the game, so each variant starts again from the FEN: one run for the
    // plain outcome, then two claims without a move and two that name the last move.
    for (const OutcomeCase& c : outcomeCases()) {
        SCOPED_TRACE(c.name);
        setPos(c.fen);
        play(c.moves);
        EXPECT_EQ(game->outcome(), c.outcome);
        EXPECT_EQ(game->outcomeText(), outcomeTexts[c.outcome][0]);
        EXPECT_EQ(game->resultText(), outcomeTexts[c.outcome][1]);
        // The check works in both directions: for two knights, bishop and knight or a lone pawn
        // mateImpossible must answer false.
        EXPECT_EQ(Game::mateImpossible(game->getPosition()), c.outcome == GameOutcome::DRAW_BY_IMPOSSIBILITY);
        // Mate, stalemate and dead material have already ended the game, so there is no claim left
        // to try.
        if (c.outcome != GameOutcome::IN_PROGRESS)
            continue;
        // Claims without a move, in the final position.
        for (const bool rep : {true, false}) {
            // The previous claim may have ended the game, and a failed one leaves a draw offer
            // pending, so the second claim needs a clean start.
            setPos(c.fen);
            play(c.moves);
            // The command counts as handled whether or not the claim holds; only outcome() tells
            // the two apart.
            ASSERT_TRUE(game->processString(rep ? "draw rep" : "draw 50"));
            const bool valid = rep ? c.repetition : c.fifty;
            EXPECT_EQ(game->outcome(),
                      valid ? (rep ? GameOutcome::DRAW_BY_REPETITION : GameOutcome::DRAW_BY_50_MOVE_RULE)
                            : GameOutcome::IN_PROGRESS)
                << (rep ? "draw rep" : "draw 50");
            if (valid) {
                // A claim without a move gives the plain text from the table, with no move in
                // brackets after it.
                EXPECT_EQ(game->outcomeText(), outcomeTexts[game->outcome()][0]);
            }
        }
        // Claims naming the last move: it is not played when the claim holds,
        // and played with a draw offer when it does not.
        if (c.moves.empty())
            continue;
        // Everything but the last move, which is handed to the claim instead. The list must not be
        // empty here, or end() - 1 would be invalid; the test above sees to that.
        const std::vector<std::string> before(c.moves.begin(), c.moves.end() - 1);
        for (const bool rep : {true, false}) {
            setPos(c.fen);
            play(before);
            // The notation has to be worked out from the position before the move. The expected
            // message uses the program's own spelling, whichever way the case typed the move.
            Position pos = game->getPosition();
            const std::string san =
                TextIO::formatMoveText(pos, TextIO::parseMoveText(pos, c.moves.back()), false);
            const int n = game->getMoveIndex();
            ASSERT_TRUE(game->processString(std::string(rep ? "draw rep " : "draw 50 ") + c.moves.back()));
            // The claim is judged by the position the named move would lead to. With the clock at
            // 99, "draw 50 Rc3" holds because Rc3 would make it 100; the move index stays at n and
            // the move appears only in brackets in the text.
            if (rep ? c.repetition : c.fifty) {
                EXPECT_EQ(game->getMoveIndex(), n);
                EXPECT_EQ(game->outcomeText(), std::string(rep ? "Game over, draw by repetition! ["
                                                               : "Game over, draw by 50 move rule! [") +
                                                   san + "]");
            } else {
                EXPECT_EQ(game->getMoveIndex(), n + 1);
                EXPECT_TRUE(game->lastMoveOffersDraw());
                EXPECT_EQ(game->outcome(), GameOutcome::IN_PROGRESS);
            }
        }
    }
}

// Checks the expectations in the table against an independent implementation of the rules. The
// games are played here first, then handed over together in a single call.
TEST_F(GameTest, OutcomesAgreeWithChessJs) {
    const std::string why = chessrules::unavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    std::vector<chessrules::GameLine> lines;
    for (const OutcomeCase& c : outcomeCases()) {
        setPos(c.fen);
        chessrules::GameLine line{c.fen, {}};
        for (const std::string& m : c.moves) {
            ASSERT_TRUE(game->processString(m));
            // The cases mix short and coordinate notation, so the move is read back from the game
            // and passed on in the one UCI form.
            line.uciMoves.push_back(TextIO::formatUciMove(game->lastMove()));
        }
        // One line is added for every case, in table order, because the results below are matched
        // to their cases by index.
        lines.push_back(line);
    }
    const std::vector<chessrules::Status> st = chessrules::statuses(lines);
    for (size_t i = 0; i < st.size(); i++) {
        const OutcomeCase& c = outcomeCases()[i];
        SCOPED_TRACE(c.name);
        // If a move was rejected, the other flags would describe a different position, so the test
        // stops here.
        ASSERT_TRUE(st[i].legal);
        // The status has one flag for mate without saying who was mated, so either side's mate
        // must set it. Stalemate below works the same way.
        EXPECT_EQ(st[i].checkmate,
                  c.outcome == GameOutcome::WHITE_MATES || c.outcome == GameOutcome::BLACK_MATES);
        EXPECT_EQ(st[i].stalemate,
                  c.outcome == GameOutcome::WHITE_STALEMATED || c.outcome == GameOutcome::BLACK_STALEMATED);
        EXPECT_EQ(st[i].material, c.outcome == GameOutcome::DRAW_BY_IMPOSSIBILITY);
        // Claims matter only while the game goes on. In "mate on the hundredth half-move" the
        // clock is full as well, but the mate decides.
        if (c.outcome == GameOutcome::IN_PROGRESS) {
            // Between two bools, != flips the expected value when the flag is set: the pinned-pawn
            // case is a repetition for the game (true) but is expected to be false from chess.js.
            EXPECT_EQ(st[i].repetition, c.repetition != c.chessJsKeepsIllegalEp);
            EXPECT_EQ(st[i].fifty, c.fifty);
        }
    }
}

TEST_F(GameTest, NewGameAndSetup) {
    // Creating the game clears each player once. The count of 2 further down shows that setpos
    // clears them again while the e4 in between does not.
    EXPECT_EQ(white->clearCount, 1);
    EXPECT_EQ(black->clearCount, 1);
    EXPECT_TRUE(testutil::samePosition(game->getPosition(), TextIO::parseFen(START)));
    play({"e4"});
    // A position with black to move gives the human black.
    setPos("4k3/8/8/8/8/8/8/R3K3 b Q - 3 20");
    EXPECT_EQ(&game->getBlackPlayer(), white);
    // setpos starts a new history, so the e4 played before it is gone.
    EXPECT_EQ(game->getMoveIndex(), 0);
    EXPECT_EQ(white->clearCount, 2);
    out.take();
    ASSERT_TRUE(game->processString("getpos"));
    EXPECT_EQ(out.take(), "4k3/8/8/8/8/8/8/R3K3 b Q - 3 20\n");
    ASSERT_TRUE(game->processString("new"));
    EXPECT_EQ(&game->getWhitePlayer(), white);
    EXPECT_TRUE(testutil::samePosition(game->getPosition(), TextIO::parseFen(START)));

    // The board has four ranks instead of eight. The command is still handled and returns true;
    // the refusal shows only in the printed message and in the unchanged position.
    ASSERT_TRUE(game->processString("setpos 8/8/8/8 w - - 0 1"));
    std::string msg;
    try {
        // Parsing the same text directly gives the parser's own reason, so the test does not
        // depend on its wording.
        TextIO::parseFen("8/8/8/8 w - - 0 1");
    } catch (const ChessParseError& e) {
        msg = e.what();
    }
    EXPECT_EQ(out.take(), "Invalid FEN: 8/8/8/8 w - - 0 1 (" + msg + ")\n");
    EXPECT_TRUE(testutil::samePosition(game->getPosition(), TextIO::parseFen(START)));
    // Without an argument setpos is not accepted as a command at all, unlike setpos with a bad
    // FEN.
    EXPECT_FALSE(game->processString("setpos"));
}

TEST_F(GameTest, UndoAndRedo) {
    // With no moves on record both commands are still handled and only print a notice.
    ASSERT_TRUE(game->processString("undo"));
    ASSERT_TRUE(game->processString("redo"));
    EXPECT_EQ(out.take(), "Nothing to undo\nNothing to redo\n");
    play({"e4", "e5", "Nf3"});
    // A copy, kept to compare with the position after two undos and two redos.
    const Position afterNf3 = game->getPosition();
    ASSERT_TRUE(game->processString("undo"));
    // The human stays at the move: the players change sides.
    EXPECT_EQ(&game->getWhitePlayer(), black);
    ASSERT_TRUE(game->processString("undo"));
    ASSERT_TRUE(game->processString("redo"));
    ASSERT_TRUE(game->processString("redo"));
    EXPECT_TRUE(testutil::samePosition(game->getPosition(), afterNf3));
    // The one-line form puts a space after each side's entry, so the missing black reply leaves a
    // second space at the end.
    EXPECT_EQ(game->moveListText(true), "1. e4 e5 2. Nf3  ");
    ASSERT_TRUE(game->processString("redo"));
    EXPECT_EQ(out.take(), "Nothing to redo\n");

    // A new move after undo drops the undone one for good.
    ASSERT_TRUE(game->processString("undo"));
    play({"d4"});
    // e4, e5 and d4 are left; Nf3 no longer counts and can't be redone.
    EXPECT_EQ(game->playedMoveCount(), 3);
    EXPECT_EQ(game->moveListText(true), "1. e4 e5 2. d4  ");
    std::vector<std::string> rec;
    game->gameRecord(rec);
    // The record holds the start FEN, the moves each with a space in front, and the number of
    // moves currently undone. After the undo below the move text stays the same and the last entry
    // goes from 0 to 1.
    EXPECT_EQ(rec, (std::vector<std::string>{START, " e4 e5 d4", "0"}));
    ASSERT_TRUE(game->processString("undo"));
    game->gameRecord(rec);
    EXPECT_EQ(rec, (std::vector<std::string>{START, " e4 e5 d4", "1"}));
    // lastMove() follows the current position, so with d4 undone it is e7e5, although d4 is still
    // in the record.
    EXPECT_EQ(game->lastMove(), TextIO::parseUciMove("e7e5"));
}

TEST_F(GameTest, ResignAndEndOfGame) {
    play({"e4"});
    // The side to move is the one that resigns. After e4 that is black.
    ASSERT_TRUE(game->processString("resign"));
    EXPECT_EQ(game->outcome(), GameOutcome::BLACK_RESIGNS);
    // Commands still work, moves do not; a draw command changes nothing.
    EXPECT_FALSE(game->processString("e5"));
    // Returns true as a draw command, but e5 is not played: the move index further down is still
    // 1.
    ASSERT_TRUE(game->processString("draw offer e5"));
    ASSERT_TRUE(game->processString("resign"));
    EXPECT_EQ(game->outcome(), GameOutcome::BLACK_RESIGNS);
    EXPECT_EQ(game->getMoveIndex(), 1);
    // Taking back a move also takes back the resignation, so play can go on.
    ASSERT_TRUE(game->processString("undo"));
    EXPECT_EQ(game->outcome(), GameOutcome::IN_PROGRESS);

    // Material that cannot mate wins over a resignation; mate wins over both.
    setPos("8/8/8/8/8/8/8/KB5k w - - 0 1");
    // King and bishop against king is already drawn, so the resignation does not change the
    // result.
    ASSERT_TRUE(game->processString("resign"));
    EXPECT_EQ(game->outcome(), GameOutcome::DRAW_BY_IMPOSSIBILITY);
    setPos("7k/8/6K1/8/8/8/8/1Q6 w - - 0 1");
    ASSERT_TRUE(game->processString("resign"));
    EXPECT_EQ(game->outcome(), GameOutcome::WHITE_RESIGNS);
    ASSERT_TRUE(game->processString("undo"));  // nothing to undo: the resignation stays
    // Setting up the position again clears the resignation, which the undo could not do at the
    // start of a game.
    setPos("7k/8/6K1/8/8/8/8/1Q6 w - - 0 1");
    // The offer comes with a move that mates, so the draw accept below finds nothing it can
    // change.
    play({"draw offer Qb8#"});
    EXPECT_EQ(game->outcome(), GameOutcome::WHITE_MATES);
    ASSERT_TRUE(game->processString("draw accept"));
    EXPECT_EQ(game->outcome(), GameOutcome::WHITE_MATES);
}

TEST_F(GameTest, DrawOffersAndAgreement) {
    // Accepting without an offer changes nothing.
    play({"e4"});
    ASSERT_TRUE(game->processString("draw accept"));
    EXPECT_EQ(game->outcome(), GameOutcome::IN_PROGRESS);
    play({"draw offer e5"});
    EXPECT_TRUE(game->lastMoveOffersDraw());
    // Black made the offer together with e5, so it is white, now to move, who accepts.
    ASSERT_TRUE(game->processString("draw accept"));
    EXPECT_EQ(game->outcome(), GameOutcome::DRAW_BY_AGREEMENT);
    // A move played with a draw offer is marked (d), and the mark counts towards the ten
    // characters of its column.
    EXPECT_EQ(game->moveListText(false), "  1.  e4         e5 (d)    \n1/2-1/2\n");

    // An offer without a playable move waits for the next move.
    ASSERT_TRUE(game->processString("new"));
    // zz is not a move, yet the command is handled: the offer is kept and nothing is played.
    ASSERT_TRUE(game->processString("draw offer zz"));
    EXPECT_EQ(game->getMoveIndex(), 0);
    play({"d4"});
    EXPECT_TRUE(game->lastMoveOffersDraw());
    // The pending offer was used up by d4, so the reply carries none.
    play({"d5"});
    EXPECT_FALSE(game->lastMoveOffersDraw());
    // undo clears a pending offer.
    ASSERT_TRUE(game->processString("draw rep"));
    ASSERT_TRUE(game->processString("undo"));
    play({"Nf6"});
    EXPECT_FALSE(game->lastMoveOffersDraw());
    // draw needs a known keyword, and offer needs a move after it. Otherwise the text is not
    // handled and the result is false.
    EXPECT_FALSE(game->processString("draw"));
    EXPECT_FALSE(game->processString("draw offer"));
    EXPECT_FALSE(game->processString("draw maybe"));
}

TEST_F(GameTest, MoveListPadding) {
    play({"e4", "e5", "Nf3"});
    // The number takes three characters, white's move ten and a space, black's move ten. A missing
    // black move is filled with spaces, so lines keep their length.
    EXPECT_EQ(game->moveListText(false), "  1.  e4         e5        \n"
                                         "  2.  Nf3                  \n");
    out.take();
    ASSERT_TRUE(game->processString("list"));
    EXPECT_EQ(out.take(), game->moveListText(false));

    // Numbering starts from the move number in the FEN, here 5. As black moves first, white's
    // column shows three dots.
    setPos("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 5");
    play({"e5", "Nf3", "Nc6"});
    EXPECT_EQ(game->moveListText(false), "  5.  ...        e5        \n"
                                         "  6.  Nf3        Nc6       \n");
    EXPECT_EQ(game->moveListText(true), "5. ... e5 6. Nf3 Nc6 ");

    setPos(START);
    play({"f3", "e5", "g4", "Qh4#"});
    EXPECT_EQ(game->moveListText(false), "  1.  f3         e5        \n"
                                         "  2.  g4         Qh4#      \n"
                                         "0-1\n");
    EXPECT_EQ(game->moveListText(true), "1. f3 e5 2. g4 Qh4# 0-1");
    // Bare kings are a draw before any move, so the list is just the result line. The rook in the
    // next position keeps that game open, and no result is printed.
    setPos("4k3/8/8/8/8/8/8/4K3 b - - 0 99");
    EXPECT_EQ(game->moveListText(false), "1/2-1/2\n");
    setPos("4k3/8/8/8/8/8/8/R3K3 b - - 0 100");
    // Three-digit move numbers fill the number column exactly and the moves stay aligned.
    play({"Kd7", "Ra7+", "Kc6", "Ra6+"});
    EXPECT_EQ(game->moveListText(false), "100.  ...        Kd7       \n"
                                         "101.  Ra7+       Kc6       \n"
                                         "102.  Ra6+                 \n");
}

TEST_F(GameTest, RepetitionHistory) {
    std::vector<Position> hist;
    game->repetitionHistory(hist);
    EXPECT_TRUE(hist.empty());
    play({"Nf3", "Nf6", "Ng1"});
    // The list holds the positions before the current one: the start, after Nf3 and after Nf6. The
    // last has a clock of 2, and the position after Ng1 is not included.
    game->repetitionHistory(hist);
    ASSERT_EQ(hist.size(), 3u);
    EXPECT_TRUE(testutil::samePosition(hist[0], TextIO::parseFen(START)));
    EXPECT_EQ(hist[2].halfMoveClock, 2);
    // A pawn move can't be reversed, so no earlier position can come back and the history is
    // empty. The same vector is passed in again, which shows that old entries are replaced rather
    // than added to.
    play({"e5"});
    game->repetitionHistory(hist);
    EXPECT_TRUE(hist.empty());
    play({"Nf3"});
    game->repetitionHistory(hist);
    // Only the position after e5, with clock 0, lies between the pawn move and the current
    // position.
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0].halfMoveClock, 0);
}

TEST_F(GameTest, PlayerCommands) {
    // Settings go to both players, whichever side they play, so the test looks at both objects.
    ASSERT_TRUE(game->processString("book off"));
    EXPECT_EQ(white->bookOn, 0);
    EXPECT_EQ(black->bookOn, 0);
    ASSERT_TRUE(game->processString("book on"));
    EXPECT_EQ(black->bookOn, 1);
    EXPECT_FALSE(game->processString("book"));
    EXPECT_FALSE(game->processString("book maybe"));

    // A single number sets both the lower and the upper time limit.
    ASSERT_TRUE(game->processString("time 1500"));
    EXPECT_EQ(white->minTime, 1500);
    EXPECT_EQ(black->maxTime, 1500);
    out.take();
    EXPECT_FALSE(game->processString("time soon"));
    // With no argument the command word itself is taken for the number, hence "time" in the second
    // message. Neither failure touches the limits set before.
    EXPECT_FALSE(game->processString("time"));
    EXPECT_EQ(out.take(), "Can not parse number: soon\nCan not parse number: time\n");
    EXPECT_EQ(black->maxTime, 1500);
    ASSERT_TRUE(game->processString("swap"));
    EXPECT_EQ(&game->getWhitePlayer(), black);
    ASSERT_TRUE(game->processString("go"));
    EXPECT_EQ(&game->getWhitePlayer(), white);
}

TEST_F(GameTest, PerftCommand) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"perft 0", "perft(0) = 1, t="},
        {"perft 1", "perft(1) = 20, t="},
        {"perft 3", "perft(3) = 8902, t="},
        // The count is defined from depth 0 on; a negative depth counts as 0.
        {"perft -1", "perft(-1) = 1, t="},
        {"perft -2147483648", "perft(-2147483648) = 1, t="},
    };
    for (const auto& [cmd, prefix] : cases) {
        out.take();
        ASSERT_TRUE(game->processString(cmd));
        const std::string text = out.take();
        // The elapsed time varies, so only the text before it and the closing unit are compared.
        // rfind with start 0 can match only at the very beginning.
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 2), "s\n") << text;
    }
    EXPECT_FALSE(game->processString("perft x"));
    EXPECT_EQ(out.take(), "Can not parse number: x\n");
    // perft works on this position directly, so the comparison at the end checks that it is left
    // as it was found.
    Position pos = TextIO::parseFen(START);
    EXPECT_EQ(Game::perft(pos, -5), 1u);
    EXPECT_EQ(Game::perft(pos, 4), 197281u);
    EXPECT_TRUE(testutil::samePosition(pos, TextIO::parseFen(START)));
}

}  // namespace
