/*
 * Checks how a principal variation is read back out of the transposition table, as text with bound
 * marks and as a list of moves. The tests store a line by playing it on a real position, so that
 * each entry lands under the key of the position it is played from, and then read it from the same
 * FEN. Move lists are compared as UCI text and replayed to see that every move is legal.
 */
#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds only helpers; each test makes its own table, so no entries carry over from one test to the
// next.
class TTPvTest : public ::testing::Test {
protected:
    void SetUp() override { ComputerPlayer::initEngine(); }

    // Stores the line of UCI moves from fen, each with the given bound type.
    static void storeLine(TranspositionTable& tt, const std::string& fen, const std::vector<std::string>& uci,
                          const std::vector<BoundType>& types) {
        Position pos = TextIO::parseFen(fen);
        for (size_t i = 0; i < uci.size(); i++) {
            Move m = TextIO::parseUciMove(uci[i]);
            m.score = 10;
            // The key is taken before makeMove, so the entry belongs to the position the move is
            // played from. Ply 0, depth 5 and evaluation 0 are the same for all entries.
            tt.storeEntry(pos.hashKeyWithClock(), m, types[i], 0, 5, 0);
            // The check comes after the store, so an illegal move does get into the table; the
            // test of illegal moves depends on that.
            if (!isLegal(pos, m))
                return;  // an illegal stored move ends the line: nothing to play on
            UndoInfo ui;
            pos.makeMove(m, ui);
        }
    }

    static bool isLegal(Position& pos, const Move& m) {
        MoveList ml;
        MoveGenerator::legalMoves(pos, ml);
        for (int i = 0; i < ml.size; i++)
            if (ml.m[i].equals(m))
                return true;
        return false;
    }

    // Every move of pv is legal where it is played.
    static void expectLegalLine(const std::string& fen, const std::vector<Move>& pv) {
        Position pos = TextIO::parseFen(fen);
        for (const Move& m : pv) {
            // A failed ASSERT_TRUE returns from this helper only. That keeps the illegal move from
            // being played, while the calling test runs on and is still marked as failed.
            ASSERT_TRUE(isLegal(pos, m)) << TextIO::formatUciMove(m) << " in " << TextIO::writeFen(pos);
            UndoInfo ui;
            pos.makeMove(m, ui);
        }
    }

    static std::string uciLine(const std::vector<Move>& pv) {
        std::string s;
        for (const Move& m : pv) {
            if (!s.empty())
                s += ' ';
            s += TextIO::formatUciMove(m);
        }
        return s;
    }
};

constexpr BoundType EX = BoundType::EXACT, LO = BoundType::LOWER, UP = BoundType::UPPER;

TEST_F(TTPvTest, TextWithBoundMarks) {
    TranspositionTable tt(16);
    const std::string fen = TextIO::startPosFEN;
    EXPECT_EQ(tt.pvTextFromTable(TextIO::parseFen(fen)), "");
    storeLine(tt, fen, {"e2e4", "e7e5"}, {LO, EX});
    EXPECT_EQ(tt.pvTextFromTable(TextIO::parseFen(fen)), ">e4 e5");
    // The first two entries are stored again under the same keys and the line grows by two. '>'
    // marks LOWER, '<' marks UPPER and EXACT has no mark.
    storeLine(tt, fen, {"e2e4", "e7e5", "g1f3", "b8c6"}, {LO, EX, UP, EX});
    EXPECT_EQ(tt.pvTextFromTable(TextIO::parseFen(fen)), ">e4 e5 <Nf3 Nc6");
}

TEST_F(TTPvTest, IllegalStoredMoveEndsTheLine) {
    TranspositionTable tt(16);
    const std::string fen = TextIO::startPosFEN;
    // e7e5 is stored as the move after e2e4, then a white move that is not legal there.
    storeLine(tt, fen, {"e2e4", "e7e5", "e4e5"}, {EX, EX, EX});
    // The black pawn on e5 blocks the pawn on e4, so the text stops before the third stored move.
    EXPECT_EQ(tt.pvTextFromTable(TextIO::parseFen(fen)), "e4 e5");
    std::vector<Move> pv;
    // The caller passes the first move and it heads the result; e7e5 can only come from the table.
    tt.pvMovesFromTable(TextIO::parseFen(fen), TextIO::parseUciMove("e2e4"), pv);
    EXPECT_EQ(uciLine(pv), "e2e4 e7e5");
    expectLegalLine(fen, pv);

    // A stored move of the wrong side at the root: no text at all.
    TranspositionTable t2(16);
    storeLine(t2, fen, {"e7e5"}, {EX});
    EXPECT_EQ(t2.pvTextFromTable(TextIO::parseFen(fen)), "");
}

TEST_F(TTPvTest, RepetitionEndsTheLine) {
    TranspositionTable tt(16);
    const std::string fen = TextIO::startPosFEN;
    storeLine(tt, fen, {"g1f3", "g8f6", "f3g1", "f6g8"}, {EX, EX, EX, EX});
    // Back at the root, which is not in the list of positions met; the next Nf3 repeats.
    EXPECT_EQ(tt.pvTextFromTable(TextIO::parseFen(fen)), "Nf3 Nf6 Ng1 Ng8 Nf3");
    std::vector<Move> pv;
    tt.pvMovesFromTable(TextIO::parseFen(fen), TextIO::parseUciMove("g1f3"), pv);
    EXPECT_EQ(uciLine(pv), "g1f3 g8f6 f3g1 f6g8 g1f3");
    expectLegalLine(fen, pv);
}

TEST_F(TTPvTest, MovesAppendAfterWhatIsThere) {
    TranspositionTable tt(16);
    const std::string fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    storeLine(tt, fen, {"e1g1", "e8c8", "a1d1"}, {EX, LO, UP});
    // A move that is already in the list shows that the call appends and does not clear. It is
    // erased before the replay because it is not legal here.
    std::vector<Move> pv{Move(1, 2, 0)};
    tt.pvMovesFromTable(TextIO::parseFen(fen), TextIO::parseUciMove("e1g1"), pv);
    ASSERT_EQ(pv.size(), 4u);
    EXPECT_EQ(pv[0], Move(1, 2, 0));
    pv.erase(pv.begin());
    EXPECT_EQ(uciLine(pv), "e1g1 e8c8 a1d1");
    expectLegalLine(fen, pv);
    // After castling, White's rooks on a1 and f1 both reach d1, so the text has to name the file.
    EXPECT_EQ(tt.pvTextFromTable(TextIO::parseFen(fen)), "O-O >O-O-O <Rad1");
}

TEST_F(TTPvTest, PromotionMovesDecode) {
    TranspositionTable tt(16);
    const std::string fen = "8/1P4k1/8/8/8/8/6p1/K7 w - - 0 1";
    // One promotion for each side, to different pieces, so the stored move must keep its piece
    // code. The queen on g1 checks the king on a1 along the empty first rank, hence the plus sign.
    storeLine(tt, fen, {"b7b8n", "g2g1q"}, {EX, EX});
    EXPECT_EQ(tt.pvTextFromTable(TextIO::parseFen(fen)), "b8N g1Q+");
    std::vector<Move> pv;
    tt.pvMovesFromTable(TextIO::parseFen(fen), TextIO::parseUciMove("b7b8n"), pv);
    EXPECT_EQ(uciLine(pv), "b7b8n g2g1q");
    expectLegalLine(fen, pv);
}

}  // namespace
