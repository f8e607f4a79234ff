#include "evalTestUtil.hpp"

#include "bitBoard.hpp"
#include "endGame.hpp"
#include "evaluate.hpp"
#include "parameters.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

using evaltest::fen;

namespace {
struct EndGameTest : ::testing::Test {
    void SetUp() override { evaltest::setUpEngine(); }
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    Evaluator ev{*et};
};

int egScore(const std::string& f, int score) {
    Position pos = fen(f);
    return EndgameRules::endgameScore(pos, 0, score);
}
}  // namespace

// ---------------------------------------------------------------------------------------
// King and pawn against king

namespace {
struct KpkCase {
    const char* fen;
    bool win;
    int score;  // 1079 + 25 * the pawn's rank (0 for rank 1) when White wins
};
const KpkCase kpkCases[] = {
    // King in front of its pawn on the sixth rank: a win whoever moves.
    {"2k5/8/2K5/2P5/8/8/8/8 w - - 0 1", true, 1179},
    {"2k5/8/2K5/2P5/8/8/8/8 b - - 0 1", true, 1179},
    {"3k4/8/3K4/3P4/8/8/8/8 w - - 0 1", true, 1179},
    {"3k4/8/3K4/3P4/8/8/8/8 b - - 0 1", true, 1179},
    // King one square ahead: the side with the opposition decides.
    {"8/4k3/8/4K3/4P3/8/8/8 w - - 0 1", false, 0},
    {"8/4k3/8/4K3/4P3/8/8/8 b - - 0 1", true, 1154},
    // Rook pawns with the defender in the corner: always drawn.
    {"k7/8/K7/P7/8/8/8/8 w - - 0 1", false, 0},
    {"k7/8/K7/P7/8/8/8/8 b - - 0 1", false, 0},
    {"k7/8/PK6/8/8/8/8/8 w - - 0 1", false, 0},
    {"k7/8/PK6/8/8/8/8/8 b - - 0 1", false, 0},
    {"7k/8/6KP/8/8/8/8/8 w - - 0 1", false, 0},
    // Promotion to a queen stalemates; a rook wins.
    {"8/1P6/k7/8/K7/8/8/8 w - - 0 1", true, 1229},
    // The rule of the square, with the white king far away.
    {"8/8/8/4k3/P7/8/8/7K b - - 0 1", false, 0},
    {"8/8/8/7k/P7/8/8/7K b - - 0 1", true, 1154},
    {"8/8/8/7k/P7/8/8/7K w - - 0 1", true, 1154},
    {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", true, 1179},
    {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", true, 1179},
    // The defender's king two squares in front of a pawn still at home holds.
    {"8/8/8/8/3k4/8/3PK3/8 b - - 0 1", false, 0},
    // The black king takes an unprotected pawn.
    {"8/8/8/8/8/3k4/3P4/6K1 b - - 0 1", false, 0},
};
}  // namespace

TEST_F(EndGameTest, KingAndPawnTableAgreesWithTheory) {
    ASSERT_TRUE(EndgameRules::kpkTableReady());
    for (const KpkCase& c : kpkCases) {
        Position pos = fen(c.fen);
        int pawn = BitBoard::firstSquare(pos.pieceBB[Piece::WPAWN]);
        EXPECT_EQ(EndgameRules::kpkWhiteWins(pos.whiteKingSquare, pawn, pos.blackKingSquare, pos.whiteToMove),
                  c.win)
            << c.fen;
        EXPECT_EQ(EndgameRules::endgameScore(pos, 0, 123), c.score) << c.fen;
    }
}

TEST_F(EndGameTest, KingAndPawnTableIsLeftRightSymmetric) {
    for (int wk = 0; wk < 64; wk++)
        for (int bk = 0; bk < 64; bk++)
            for (int p = 8; p < 56; p++)
                for (bool wtm : {true, false}) {
                    bool a = EndgameRules::kpkWhiteWins(wk, p, bk, wtm);
                    bool b = EndgameRules::kpkWhiteWins(wk ^ 7, p ^ 7, bk ^ 7, wtm);
                    ASSERT_EQ(a, b) << wk << " " << p << " " << bk << " " << wtm;
                }
}

TEST_F(EndGameTest, BlackPawnUsesTheMirroredTable) {
    // The colour-flipped twin of K c6, P c5, k c8.
    EXPECT_EQ(egScore("8/8/8/8/2p5/2k5/8/2K5 b - - 0 1", 0), -1179);
    EXPECT_EQ(egScore("8/8/8/8/2p5/2k5/8/2K5 w - - 0 1", 0), -1179);
    EXPECT_EQ(egScore("8/8/8/8/p7/k7/8/K7 w - - 0 1", 0), 0);
}

// ---------------------------------------------------------------------------------------
// Colour symmetry and cache agreement over random endings of every special material

namespace {
const char* const endingMaterials[] = {
    "KvK",      "KPvK",     "KNvK",    "KNPvK",   "KNNvK",  "KBvK",       "KBNvK",      "KQvK",
    "KvKP",     "KPvKP",    "KRvKP",   "KQvKP",   "KPvKR",  "KRPvKR",     "KBvKR",      "KRvKRP",
    "KRPvKRP",  "KvKN",     "KNvKN",   "KBvKN",   "KBPvKN", "KvKNP",      "KBvKNP",     "KvKNN",
    "KvKB",     "KRvKB",    "KNvKB",   "KNPvKB",  "KBvKB",  "KBPvKB",     "KNvKBP",     "KBvKBP",
    "KvKBN",    "KvKQ",     "KPvKQ",   "KBBvKN",  "KNvKBB", "KQvKRP",     "KQvKRPP",    "KRPPvKQ",
    "KBBvKQ",   "KNNvKQ",   "KBNvKQ",  "KRvK",    "KQvKB",  "KQvKN",      "KBPPvK",     "KBPvKP",
    "KPPvKP",   "KBPPvKPP", "KRBvKR",  "KRNvKR",  "KNNvKR", "KRPPvKR",    "KRPvKB",     "KRPvKN",
    "KRPPvKRP", "KRvKBP",   "KBvKRP",  "KRRvKRN", "KQRvKQ", "KRPPPvKRPP", "KBPPPvKBPP", "KPPPvKPP",
    "KNPPvKPP", "KRvKBPP",  "KQPvKRP", "KBBvKP",  "KQvKRN", "KRNvKRB",    "KQvKQ",      "KRPvKRB",
};
}  // namespace

TEST_F(EndGameTest, ColourFlippedEndingsScoreAlike) {
    auto et2 = Evaluator::createHashTables();
    Evaluator ev2(*et2);
    uint64_t seed = 1;
    for (const char* m : endingMaterials) {
        for (const Position& pos : evaltest::randomMaterialPositions(m, 300, seed++)) {
            Position flip = evaltest::flipColours(pos);
            ASSERT_EQ(ev.evaluate(pos), ev2.evaluate(flip)) << m << " " << TextIO::writeFen(pos);
        }
    }
}

TEST_F(EndGameTest, EndingsAgreeWithColdCaches) {
    uint64_t seed = 1000;
    auto cold = Evaluator::createHashTables();
    Evaluator evCold(*cold);
    for (const char* m : endingMaterials) {
        for (const Position& pos : evaltest::randomMaterialPositions(m, 50, seed++)) {
            evaltest::forget(*cold, pos);
            ASSERT_EQ(ev.evaluate(pos), evCold.evaluate(pos)) << m << " " << TextIO::writeFen(pos);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Which materials have rules

TEST_F(EndGameTest, SpecialRuleFlags) {
    const char* flagged[] = {
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1",         // K v K
        "4k3/8/8/8/8/8/8/2BNK3 w - - 0 1",       // KBN v K
        "4k3/8/8/8/8/8/4p3/1Q2K3 w - - 0 1",     // KQ v KP
        "2b1k3/8/8/8/8/8/3P4/1B2K3 w - - 0 1",   // KBP v KB
        "1n2k3/8/8/8/8/8/8/1BB1K3 w - - 0 1",    // KBB v KN
        "3rk3/2p5/8/8/8/8/8/3QK3 w - - 0 1",     // queen against rook and pawn
        "4k3/8/8/8/8/8/8/R1N1K3 w - - 0 1",      // rook and more against nothing
        "4k3/pp6/8/8/8/8/PPP5/4K3 w - - 0 1",    // pawns only
        "3rk3/pp6/8/8/8/8/PPP5/3RK3 w - - 0 1",  // rook ending
        "4k3/8/8/8/8/8/8/3RKB2 w - - 0 1",       // no pawns
    };
    for (const char* f : flagged)
        EXPECT_TRUE(EndgameRules::hasSpecialRule(fen(f))) << f;
    const char* plain[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k3/pp3n2/8/8/8/8/PP3N2/R3K3 w - - 0 1",
        "2r1k3/pp3n2/8/8/8/8/PP3N2/3RK3 w - - 0 1",
        "3qk3/ppp5/8/8/8/8/PPP5/3QK3 w - - 0 1",
    };
    for (const char* f : plain)
        EXPECT_FALSE(EndgameRules::hasSpecialRule(fen(f))) << f;
}

// Every material of up to two pieces and two pawns a side, four random positions of each. The
// evaluation calls endgameScore only where hasSpecialRule said yes, and hasSpecialRule says yes
// where the material is in its list or the entry condition of a general rule holds for either
// colour: so where it says no, no rule may change the score.
TEST_F(EndGameTest, NoRuleChangesTheScoreOfAnUnflaggedMaterial) {
    std::vector<std::string> sides;
    const std::string pieceSets[] = {"",   "Q",  "R",  "B",  "N",  "QQ", "QR", "QB",
                                     "QN", "RR", "RB", "RN", "BB", "BN", "NN"};
    for (const std::string& pieces : pieceSets)
        for (const char* pawns : {"", "P", "PP"})
            sides.push_back("K" + pieces + pawns);
    uint64_t seed = 1;
    int unflagged = 0, flagged = 0;
    for (const std::string& w : sides)
        for (const std::string& b : sides)
            for (const Position& pos : evaltest::randomMaterialPositions(w + "v" + b, 4, seed++)) {
                if (EndgameRules::hasSpecialRule(pos)) {
                    flagged++;
                    continue;
                }
                unflagged++;
                const uint64_t pawns = pos.pieceBB[Piece::WPAWN] | pos.pieceBB[Piece::BPAWN];
                for (uint64_t passed : {uint64_t(0), pawns})
                    for (int score : {-600, -1, 0, 1, 600})
                        ASSERT_EQ(EndgameRules::endgameScore(pos, passed, score), score)
                            << TextIO::writeFen(pos) << " passed " << passed;
            }
    EXPECT_GT(unflagged, 2000);
    EXPECT_GT(flagged, 2000);
}

// ---------------------------------------------------------------------------------------
// Material rules

TEST_F(EndGameTest, DrawnMaterials) {
    for (const char* f : {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1",
                          "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", "1n2k3/8/8/8/8/8/8/2B1K3 b - - 0 1",
                          "1nn1k3/8/8/8/8/8/8/4K3 w - - 0 1", "2b1k3/8/8/8/8/8/8/2B1K3 w - - 0 1"})
        for (int s : {-300, 0, 250}) {
            EXPECT_EQ(egScore(f, s), 0) << f;
            Position pos = fen(f);
            EXPECT_EQ(ev.evaluate(pos), 0) << f;
        }
}

namespace {
// A bare-king ending and the value the rules give it, whatever the incoming score.
struct BareKingCase {
    const char* fen;
    int expected;
};
template <size_t N>
void expectWhateverTheScore(const BareKingCase (&cases)[N]) {
    for (const BareKingCase& c : cases)
        for (int s : {-777, 0, 500})
            EXPECT_EQ(egScore(c.fen, s), c.expected) << c.fen << " " << s;
}
}  // namespace

TEST_F(EndGameTest, QueenAgainstBareKing) {
    // Worked out for K e1, Q b6 against k a8, White to move: not the stalemate (Black does not
    // move), so the rule for a queen against at most a minor piece: W - B + 235 = 1489, plus
    // winnerKingTable[e1] = 10, less loserKingTable[a8] = 0: 1499.
    const BareKingCase cases[] = {
        {"k7/8/1Q6/8/8/8/8/4K3 w - - 0 1", 1499},
        // Black to move, king in the corner, the queen a knight's jump away: stalemate.
        {"k7/8/1Q6/8/8/8/8/4K3 b - - 0 1", 0},
        {"7k/5Q2/8/8/8/8/8/4K3 b - - 0 1", 0},
        // In the corner, but the queen elsewhere.
        {"k7/8/8/8/8/8/1Q6/4K3 b - - 0 1", 1499},
        // The black king in the centre: loserKingTable[d5] = 24.
        {"8/8/8/3k4/8/8/8/Q3K3 w - - 0 1", 1475},
        // The white king on c3: winnerKingTable 25.
        {"8/8/8/8/8/2K5/8/k6Q b - - 0 1", 1514},
        // The mirror: K v KQ, White to move in the corner is the stalemate; Black to move not.
        {"4k3/8/8/8/8/8/2q5/K7 w - - 0 1", 0},
        {"4k3/8/8/8/8/8/2q5/K7 b - - 0 1", -1499},
    };
    expectWhateverTheScore(cases);
}

TEST_F(EndGameTest, RookAgainstBareKing) {
    // Worked out for K e1, R a1 against k e8: W + 450 = 1057, plus winnerKingTable[e1] = 10,
    // less loserKingTable[e8] = 4 * (3 + 0) = 12: 1055.
    const BareKingCase cases[] = {
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 1055},
        {"7k/8/8/8/8/8/8/R3K3 b - - 0 1", 1067},
        {"7k/8/8/4K3/8/8/8/R7 w - - 0 1", 1082},
        // More than the rook: W = 1005.
        {"4k3/8/8/8/8/8/8/R1N1K3 w - - 0 1", 1453},
        // Black's rook: -450 - 607 + loserKingTable[e1] - winnerKingTable[e8].
        {"r3k3/8/8/8/8/8/8/4K3 w - - 0 1", -1055},
    };
    expectWhateverTheScore(cases);
}

TEST_F(EndGameTest, BishopAndKnightMate) {
    // Worked out for K f2, light-squared B d3, N d2 against k h1: 640 + winnerKingTable[f2] = 19,
    // less kbnCornerTable[h1] = 0, and no closeness bonus at taxi distance 3: 659.
    const BareKingCase cases[] = {
        {"8/8/8/8/8/3B4/3N1K2/7k w - - 0 1", 659},
        {"k7/8/8/8/8/3B4/3N1K2/8 w - - 0 1", 659},
        // The wrong corner: kbnCornerTable[a1] = 17.
        {"8/8/8/8/8/3B4/3N1K2/k7 w - - 0 1", 642},
        // A dark-squared bishop mirrors the files: the king on f2 counts as on c2 (19), a1 as h1.
        {"8/8/8/8/8/4B3/3N1K2/k7 w - - 0 1", 659},
        {"8/8/8/8/8/4B3/3N1K2/7k w - - 0 1", 642},
        // Kings at taxi distance 2: 640 + 10 - 17 + 1.
        {"8/8/8/8/8/3B4/4N3/k1K5 b - - 0 1", 634},
        // Black's pieces, the colour-flipped twin of the first case.
        {"K7/2k1n3/4b3/8/8/8/8/8 b - - 0 1", -659},
    };
    expectWhateverTheScore(cases);
}

TEST_F(EndGameTest, RookEndingsScaleByPawnSpread) {
    // No passed pawn and every pawn file shared: 71/128.
    Position a = fen("3rk3/pp6/8/8/8/8/PP6/3RK3 w - - 0 1");
    EXPECT_EQ(EndgameRules::pawnSpread(a, 0), 0);
    EXPECT_EQ(EndgameRules::endgameScore(a, 0, 256), 71 * 256 / 128);
    // Two passed pawns on otherwise shared files: 110/128.
    Position b = fen("3rk3/1p6/p7/8/1P6/P7/8/3RK3 w - - 0 1");
    auto et2 = Evaluator::createHashTables();
    Evaluator ev2(*et2);
    ev2.evaluate(b);
    uint64_t passed = evaltest::pawnEntry(*et2, b)->passedPawns;
    ASSERT_EQ(BitBoard::bitCount(passed), 0);
    uint64_t twoPassed = (1ULL << 24) | (1ULL << 49);
    EXPECT_EQ(EndgameRules::pawnSpread(b, twoPassed), 2);
    EXPECT_EQ(EndgameRules::endgameScore(b, twoPassed, 256), 110 * 256 / 128);
}

TEST_F(EndGameTest, QueenAgainstPawn) {
    // Pawn c2, black king b1, white king h8: too far, the score shrinks by 50.
    Position pos = fen("7K/8/8/7Q/8/8/2p5/1k6 w - - 0 1");
    int r = 500 + 20 * (4 - BitBoard::getKingDistance(pos.whiteKingSquare, 10));
    EXPECT_EQ(EndgameRules::endgameScore(pos, 0, 500), r / 50);
    // The white king near enough: kept.
    Position near = fen("8/8/8/7Q/2K5/8/2p5/1k6 w - - 0 1");
    EXPECT_EQ(EndgameRules::endgameScore(near, 0, 500), 500 + 20 * (4 - 2));
    // A centre pawn always loses.
    Position d = fen("7K/8/8/7Q/8/8/3p4/2k5 w - - 0 1");
    EXPECT_EQ(EndgameRules::endgameScore(d, 0, 500), 500 + 20 * (4 - BitBoard::getKingDistance(63, 11)));
}

TEST_F(EndGameTest, BishopAndPawnAgainstBishop) {
    // Opposite bishops, the black bishop covers the pawn's path: a draw.
    EXPECT_EQ(egScore("4k3/8/8/1b6/8/3P4/8/2B1K3 w - - 0 1", 300), 0);
    // The same with the pawn on a6 and the bishop on b8: not this rule.
    EXPECT_NE(egScore("1b6/8/P7/8/8/8/8/3BK2k w - - 0 1", 300), 0);
    // The black king in front on a square the white bishop cannot cover: a draw.
    EXPECT_EQ(egScore("8/8/8/3k4/8/3P4/8/2B1K1b1 w - - 0 1", 300), 0);
    // Same-coloured bishops, the black king ahead of the pawn beside its path: a quarter.
    EXPECT_EQ(egScore("8/4k3/8/8/8/3P4/8/2B1K1b1 w - - 0 1", 300), 300 / 4);
    // Nobody in the way: kept.
    EXPECT_EQ(egScore("k7/8/8/8/8/3P4/8/2B1K1b1 w - - 0 1", 300), 300);
}

TEST_F(EndGameTest, QueenFortress) {
    // Rook c6 protected by b7, black king a8: the white king on the third rank cannot break in.
    EXPECT_EQ(egScore("k7/1p6/2r5/8/8/4K3/8/7Q w - - 0 1", 400), 400 / 16);
    EXPECT_EQ(egScore("k7/1p6/2r2K2/8/8/8/8/7Q w - - 0 1", 400), 400);
    // The mirrored material: Black's queen against White's rook and pawn.
    EXPECT_EQ(egScore("7q/8/8/4k3/8/2R5/1P6/K7 w - - 0 1", -400), -400 / 16);
}

TEST_F(EndGameTest, BishopAgainstRook) {
    // Dark-squared bishop: its king should stay near the a8-h1 diagonal.
    Position a = fen("8/8/8/8/8/8/1BK5/r3k3 w - - 0 1");  // king c2: |7 - 2 - 1| = 4
    EXPECT_EQ(EndgameRules::endgameScore(a, 0, -80), -80 / 8 - 7 * 4);
    Position b = fen("2K5/8/8/8/8/8/1B6/r3k3 w - - 0 1");  // king c8: |7 - 2 - 7| = 2
    EXPECT_EQ(EndgameRules::endgameScore(b, 0, -80), -80 / 8 - 7 * 2);
    // Light-squared bishop: near the a1-h8 diagonal.
    Position l = fen("8/8/8/8/8/8/2B5/r3k1K1 w - - 0 1");  // king g1: |6 - 0| = 6
    EXPECT_EQ(EndgameRules::endgameScore(l, 0, -80), -80 / 8 - 7 * 6);
    // Black's light-squared bishop, black king d1: |3 - 0| = 3.
    Position c = fen("R3K3/8/8/8/8/8/8/1b1k4 w - - 0 1");
    EXPECT_EQ(EndgameRules::endgameScore(c, 0, 80), 80 / 8 + 7 * 3);
}

TEST_F(EndGameTest, KnightAndRookPawn) {
    // Pawn a7, white king a8: with the black king on c7 the side to move and the colours of
    // king and knight decide; on b7 or a8 always a draw.
    // c7 and g1 are dark, h1 light.
    EXPECT_EQ(egScore("K7/P1k5/8/8/8/8/8/6N1 w - - 0 1", 500), 0);
    EXPECT_EQ(egScore("K7/P1k5/8/8/8/8/8/7N w - - 0 1", 500), 500);
    EXPECT_EQ(egScore("K7/P1k5/8/8/8/8/8/7N b - - 0 1", 500), 0);
    EXPECT_EQ(egScore("K7/P1k5/8/8/8/8/8/6N1 b - - 0 1", 500), 500);
    EXPECT_EQ(egScore("8/Pk6/8/K7/8/8/8/7N w - - 0 1", 500), 0);
    EXPECT_EQ(egScore("8/P7/K7/3k4/8/8/8/7N w - - 0 1", 500), 500);
}

TEST_F(EndGameTest, PawnAgainstPawnPatterns) {
    EXPECT_EQ(egScore("1k6/1p6/1P6/8/8/8/8/4K3 w - - 0 1", 50), 0);
    EXPECT_EQ(egScore("6k1/6p1/6P1/8/8/8/8/4K3 b - - 0 1", 50), 0);
    EXPECT_EQ(egScore("4k3/8/8/8/8/1p6/1P6/2K5 w - - 0 1", -50), 0);
    // The white king next to the corner breaks the pattern.
    EXPECT_NE(egScore("K1k5/1p6/1P6/8/8/8/8/8 b - - 0 1", 50), 0);
}

TEST_F(EndGameTest, WrongRookPawn) {
    // An a-pawn with a dark-squared bishop cannot drive the king from a8.
    EXPECT_EQ(egScore("k7/8/8/P7/8/8/8/2B1K3 w - - 0 1", 400), 0);
    // With the light-squared bishop it can.
    EXPECT_EQ(egScore("k7/8/8/P7/8/8/8/3BK3 w - - 0 1", 400), 400);
    // Black's twin.
    EXPECT_EQ(egScore("2b1k3/8/8/8/p7/8/8/K7 w - - 0 1", -400), 0);
}

// ---------------------------------------------------------------------------------------
// Rook endings from the stored tablebase summaries

TEST_F(EndGameTest, RookAndPawnAgainstRook) {
    // Pawn d6 (o = 125), black king h7 on a winning square and every flight winning:
    // 125 + 200 whatever the incoming score.
    Position win = fen("8/7k/3P4/1K6/7R/8/7r/8 b - - 0 1");
    const int idx = EndgameRules::krpkrWordIndex(43, win.whiteKingSquare, win.whiteToMove);
    ASSERT_TRUE((EndgameRules::krpkrTable[idx] >> win.blackKingSquare) & 1);
    EXPECT_EQ(EndgameRules::endgameScore(win, 0, -50), 25 * 5 + 200);
    EXPECT_EQ(EndgameRules::endgameScore(win, 0, 900), 25 * 5 + 200);
    // A winning square with a flight that is not: o + 100.
    EXPECT_EQ(egScore("5k2/K6r/3P4/7R/8/8/8/8 w - - 0 1", 0), 25 * 5 + 100);
    // Not winning, but some flight square is: (o + 100) / 2; none: (o + 100) / 4.
    EXPECT_EQ(egScore("4K3/8/3P4/3k4/8/R7/8/6r1 b - - 0 1", 0), (125 + 100) / 2);
    EXPECT_EQ(egScore("8/5R2/P7/1k1K4/8/8/r7/8 b - - 0 1", 0), (125 + 100) / 4);
    // The mirrored material gives the negated value of the colour-flipped position.
    EXPECT_EQ(egScore("8/7R/8/7r/1k6/3p4/7K/8 w - - 0 1", 50), -(25 * 5 + 200));
}

TEST_F(EndGameTest, RookAgainstPawn) {
    // Black pawn c5: 25 x 4 on top of the score, and the rook side wins: + 107.
    EXPECT_EQ(egScore("8/8/4R1k1/K1p5/8/8/8/8 b - - 0 1", 500), 500 + 100 + 107);
    // Pawn h6 with its king beside it and the white king far away: no table win, / 50.
    EXPECT_EQ(egScore("2K5/8/5k1p/8/8/8/8/1R6 b - - 0 1", 500), (500 + 125) / 50);
    // The mirrored material.
    EXPECT_EQ(egScore("8/8/8/8/k1P5/4r1K1/8/8 w - - 0 1", -500), -(500 + 100 + 107));
}
