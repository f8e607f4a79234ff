/*
 * Pins down the exact integer arithmetic of two tables that score moves. HistoryTable keeps, per
 * piece and destination square, a running average of successes and failures weighted by search
 * depth, plus the weight gathered so far as a count. KillerMoves keeps two recent moves per ply
 * and scores a move by the slot it sits in. Each test builds its own table, so no scores carry
 * over, but steps within a test build on one another and cannot be reordered.
 */
#include "history.hpp"
#include "computerPlayer.hpp"
#include "killerTable.hpp"
#include "positionTestUtil.hpp"
#include "splitText.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// File and rank count from zero, so this is 2 * 8 + 5 = 21.
constexpr int F3 = Square::getSquare(5, 2);

TEST(HistoryTableTest, SuccessThenFailure) {
    auto ht = std::make_unique<HistoryTable>();
    ht->addSuccess(Piece::WKNIGHT, F3, 3);
    EXPECT_EQ(ht->getScore(Piece::WKNIGHT, F3), 51199);
    EXPECT_EQ(ht->getCount(Piece::WKNIGHT, F3), 19);
    // The history score is the stored score shifted right by 10: 51199 is one below 50 * 1024, so
    // the top result is 49, not 50.
    EXPECT_EQ(ht->getHistScore(Piece::WKNIGHT, F3), 49);
    ht->addFail(Piece::WKNIGHT, F3, 3);
    // A failure adds weight but no score: the old 19 and the new 19 make 38, which halves the
    // average, rounded down.
    EXPECT_EQ(ht->getScore(Piece::WKNIGHT, F3), 51199 * 19 / 38);
    EXPECT_EQ(ht->getScore(Piece::WKNIGHT, F3), 25599);
    EXPECT_EQ(ht->getCount(Piece::WKNIGHT, F3), 38);
    EXPECT_EQ(ht->getHistScore(Piece::WKNIGHT, F3), 25599 >> 10);
    // Other cells are untouched.
    EXPECT_EQ(ht->getScore(Piece::BKNIGHT, F3), 0);
    EXPECT_EQ(ht->getScore(Piece::WKNIGHT, G1), 0);
}

TEST(HistoryTableTest, DepthWeights) {
    // The weight stops growing at depth 5, and depths of zero or less weigh nothing.
    const int weights[] = {0, 1, 6, 19, 42, 56, 56, 56};
    for (int d = 0; d < 8; d++)
        EXPECT_EQ(HistoryTable::depthWeight(d), weights[d]) << d;
    EXPECT_EQ(HistoryTable::depthWeight(-1), 0);
    EXPECT_EQ(HistoryTable::depthWeight(100), 56);

    auto ht = std::make_unique<HistoryTable>();
    // Zero weight on an empty cell must leave it at zero; a plain weighted average would divide 0
    // by 0 here.
    ht->addSuccess(Piece::BQUEEN, D1, 0);
    ht->addSuccess(Piece::BQUEEN, D1, -3);
    ht->addFail(Piece::BQUEEN, D1, 0);
    EXPECT_EQ(ht->getScore(Piece::BQUEEN, D1), 0);
    EXPECT_EQ(ht->getCount(Piece::BQUEEN, D1), 0);
    ht->addSuccess(Piece::BQUEEN, D1, 1);
    EXPECT_EQ(ht->getCount(Piece::BQUEEN, D1), 1);
    ht->addFail(Piece::BQUEEN, D1, 9);  // (51199 * 1 + 0) / 57
    EXPECT_EQ(ht->getScore(Piece::BQUEEN, D1), 51199 / 57);
    EXPECT_EQ(ht->getCount(Piece::BQUEEN, D1), 57);
}

TEST(HistoryTableTest, CountCapAndReScale) {
    auto ht = std::make_unique<HistoryTable>();
    // 30 updates of weight 56 would sum to 1680, so the count is held at its cap of 1000.
    for (int i = 0; i < 30; i++)
        ht->addSuccess(Piece::WPAWN, E1 + 24, 7);
    EXPECT_EQ(ht->getCount(Piece::WPAWN, 28), 1000);
    EXPECT_EQ(ht->getScore(Piece::WPAWN, 28), 51199);
    // The divisor is the uncapped sum 1000 + 56, giving 48483; only the count stored afterwards is
    // cut back to 1000.
    ht->addFail(Piece::WPAWN, 28, 5);  // 51199 * 1000 / 1056
    EXPECT_EQ(ht->getScore(Piece::WPAWN, 28), int(51199LL * 1000 / 1056));
    EXPECT_EQ(ht->getCount(Piece::WPAWN, 28), 1000);
    const int score = ht->getScore(Piece::WPAWN, 28);
    // Rescaling quarters the count and keeps the score, so later results move the average faster.
    ht->reScale();
    EXPECT_EQ(ht->getCount(Piece::WPAWN, 28), 250);
    EXPECT_EQ(ht->getScore(Piece::WPAWN, 28), score);
    ht->addSuccess(Piece::WKING, G1, 2);
    ht->addSuccess(Piece::WKING, G1, 2);  // count 12
    ht->reScale();
    EXPECT_EQ(ht->getCount(Piece::WKING, G1), 3);
    ht->clear();
    EXPECT_EQ(ht->getCount(Piece::WPAWN, 28), 0);
    EXPECT_EQ(ht->getScore(Piece::WPAWN, 28), 0);
}

TEST(HistoryTableTest, PositionFormUsesThePieceOnTheFromSquare) {
    ComputerPlayer::initEngine();
    Position pos = testutil::makePosition(testutil::START_BOARD);
    auto ht = std::make_unique<HistoryTable>();
    const Move nf3(testutil::sq("g1"), F3, 0);
    ht->addSuccess(pos, nf3, 3);
    EXPECT_EQ(ht->getCount(Piece::WKNIGHT, F3), 19);
    // A failure on an empty cell still records its weight, 6 at depth 2, while the score stays 0.
    ht->addFail(pos, Move(testutil::sq("e2"), testutil::sq("e4"), 0), 2);
    EXPECT_EQ(ht->getCount(Piece::WPAWN, testutil::sq("e4")), 6);
    EXPECT_EQ(ht->getScore(Piece::WPAWN, testutil::sq("e4")), 0);
    // The move has not been made, so e4 is still empty; looking up the piece there would have
    // counted under EMPTY.
    EXPECT_EQ(ht->getCount(Piece::EMPTY, testutil::sq("e4")), 0);
}

TEST(HistoryTableTest, PrintShowsScoresThenCounts) {
    auto ht = std::make_unique<HistoryTable>();
    ht->addSuccess(Piece::WKING, Square::getSquare(0, 7), 5);  // a8: score 49, count 5.6 %
    ht->addSuccess(Piece::BPAWN, Square::getSquare(7, 0), 3);  // h1: score 49, count 1.9 %
    testing::internal::CaptureStdout();
    ht->print();
    std::string out = testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = testutil::lines(out);
    ASSERT_EQ(lines.size(), 72u);  // 2 blocks x 4 groups x (8 ranks + 1)
    const std::string zeros = " 0 0 0 0 0 0 0 0";
    EXPECT_EQ(lines[0], "hist: 49 0 0 0 0 0 0 0  " + zeros.substr(1) + "  " + zeros.substr(1));
    EXPECT_EQ(lines[8], "hist:");
    EXPECT_EQ(lines[34], "hist:" + zeros + "  " + zeros.substr(1) + "  0 0 0 0 0 0 0 49");
    // The count block starts 36 lines after the scores. Percentages are cut, not rounded: 56 of
    // 1000 prints as 5, and 19 of 1000 as 1.
    EXPECT_EQ(lines[36], "hist: 5 0 0 0 0 0 0 0  " + zeros.substr(1) + "  " + zeros.substr(1));
    EXPECT_EQ(lines[70], "hist:" + zeros + "  " + zeros.substr(1) + "  0 0 0 0 0 0 0 1");
    EXPECT_EQ(lines[71], "hist:");
}

TEST(KillerMovesTest, TwoSlotsPerPly) {
    auto kt = std::make_unique<KillerMoves>();
    const Move a(G1, F1 + 16, 0), b(B1, C1 + 16, 0), c(E1 + 8, E1 + 24, 0);
    EXPECT_EQ(kt->getKillerScore(3, a), 0);
    kt->addKiller(3, a);
    EXPECT_EQ(kt->getKillerScore(3, a), 54);
    kt->addKiller(3, a);  // same again: the second stays empty
    EXPECT_EQ(kt->secondKiller(3), 0);
    kt->addKiller(3, b);
    EXPECT_EQ(kt->getKillerScore(3, b), 54);
    EXPECT_EQ(kt->getKillerScore(3, a), 53);
    // Adding the current first killer again must not shift it into the second slot, or a would be
    // lost.
    kt->addKiller(3, b);
    EXPECT_EQ(kt->getKillerScore(3, a), 53);
    // A new killer pushes b down to the second slot and a out.
    kt->addKiller(3, c);
    EXPECT_EQ(kt->getKillerScore(3, c), 54);
    EXPECT_EQ(kt->getKillerScore(3, b), 53);
    EXPECT_EQ(kt->getKillerScore(3, a), 0);
    EXPECT_EQ(kt->getKillerScore(2, c), 0);
    EXPECT_EQ(kt->getKillerScore(4, c), 0);
    // Plies beyond the table give no bonus.
    EXPECT_EQ(kt->getKillerScore(200, c), 0);
    // 199 is the last ply with slots of its own.
    kt->addKiller(199, c);
    EXPECT_EQ(kt->getKillerScore(199, c), 54);
    kt->clear();
    EXPECT_EQ(kt->getKillerScore(3, c), 0);
    EXPECT_EQ(kt->firstKiller(199), 0);
}

TEST(KillerMovesTest, MoveCode) {
    // The code packs from in bits 0-5, to in bits 6-11 and the promotion piece from bit 12 up.
    EXPECT_EQ(KillerMoves::moveCode(Move(12, 28, 0)), 12 + 28 * 64);
    EXPECT_EQ(KillerMoves::moveCode(Move(52, 60, Piece::WQUEEN)), 52 + 60 * 64 + 2 * 4096);
    // A black promotion's code has bit 15 set and is negative after sign extension.
    EXPECT_EQ(KillerMoves::moveCode(Move(12, 4, Piece::BKNIGHT)), 12 + 4 * 64 + 11 * 4096 - 65536);
    // The promotion piece tells moves apart.
    auto kt = std::make_unique<KillerMoves>();
    kt->addKiller(0, Move(52, 60, Piece::WQUEEN));
    EXPECT_EQ(kt->getKillerScore(0, Move(52, 60, Piece::WKNIGHT)), 0);
    EXPECT_EQ(kt->getKillerScore(0, Move(52, 60, Piece::WQUEEN)), 54);
}

}  // namespace
