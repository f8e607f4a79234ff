/*
 * Walks a shallow tree of legal moves from each perft position. At every node reached, the
 * position must survive a round trip through serialize and deSerialize; for moves that plainMove
 * accepts, the key from hashAfterMove must also equal the real key after makeMove. One Position is
 * changed and restored in place throughout the recursion, and both counters are passed by
 * reference.
 */
#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "perftUtil.hpp"
#include "position.hpp"
#include "positionTestUtil.hpp"
#include "testData.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Properties of Position checked at every node of a small legal-move tree.
class PositionTreeTest : public ::testing::TestWithParam<perftutil::PerftCase> {
protected:
    void SetUp() override { ComputerPlayer::initEngine(); }
    testutil::TestPsqTables psqTables;  // before any position is built
};

// A move whose key change hashAfterMove predicts exactly: no castling, no en passant,
// no promotion, and no change of castling rights or en-passant square.
bool plainMove(const Position& before, const Move& m, const Position& after) {
    const int p = before.squares[m.from];
    // An ordinary king step changes the square number by 1, 7, 8 or 9, so a difference of 2, such
    // as 4 to 6, can only be castling.
    const bool kingJump = (p == Piece::WKING || p == Piece::BKING) && std::abs(m.to - m.from) == 2;
    const bool pawn = p == Piece::WPAWN || p == Piece::BPAWN;
    const bool enPassant = pawn && m.to == before.epSquare;
    return !kingJump && !enPassant && m.promoteTo == Piece::EMPTY && before.castleMask == after.castleMask &&
           before.epSquare == -1 && after.epSquare == -1;
}

void walk(Position& pos, int depth, int& nodes, int& plainChecked) {
    nodes++;
    Position::SerializeData data;
    pos.serialize(data);
    Position back;
    ASSERT_TRUE(back.deSerialize(data)) << TextIO::writeFen(pos);
    ASSERT_TRUE(testutil::samePosition(back, pos)) << TextIO::writeFen(pos);
    if (depth == 0)
        return;
    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);
    for (int i = 0; i < moves.size; i++) {
        const Move& m = moves.m[i];
        const Position before = pos;
        // Must be taken before makeMove, which changes the position the prediction starts from.
        const uint64_t predicted = pos.hashAfterMove(m);
        UndoInfo ui;
        pos.makeMove(m, ui);
        if (plainMove(before, m, pos)) {
            ASSERT_EQ(predicted, pos.hashKey)
                << TextIO::writeFen(before) << " move " << m.from << "-" << m.to;
            plainChecked++;
        }
        walk(pos, depth - 1, nodes, plainChecked);
        pos.unMakeMove(m, ui);
        // A failed ASSERT returns only from its own call, so each level checks here to end the
        // whole walk.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

std::string caseName(const ::testing::TestParamInfo<perftutil::PerftCase>& info) {
    return "line" + std::to_string(info.param.line);
}

}  // namespace

TEST_P(PositionTreeTest, SerialisationAndPrefetchKeyAtEveryNode) {
    const perftutil::PerftCase& c = GetParam();
    Position pos = TextIO::parseFen(c.fen);
    const int depth = testdata::fullTests ? 3 : 2;
    int nodes = 0, plainChecked = 0;
    walk(pos, depth, nodes, plainChecked);
    EXPECT_GT(nodes, 1);
    RecordProperty("plainMovesChecked", plainChecked);  // 0 where every move changes rights
}

INSTANTIATE_TEST_SUITE_P(PerftEpd, PositionTreeTest, ::testing::ValuesIn(perftutil::perftCases()), caseName);
// Without this, GoogleTest reports a failure when the case list is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PositionTreeTest);
