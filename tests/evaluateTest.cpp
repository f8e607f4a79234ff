#include "evalTestUtil.hpp"

#include "bitBoard.hpp"
#include "endGame.hpp"
#include "evaluate.hpp"
#include "parameters.hpp"
#include "testData.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using evaltest::evalWhite;
using evaltest::fen;

namespace {
struct EvaluateTest : ::testing::Test {
    void SetUp() override { evaltest::setUpEngine(); }
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    Evaluator ev{*et};
};
// The queen-contact set is taken from a side's last queen in square order, and a vertical
// mirror reverses that order: the one rule that is not colour-symmetric. True when the
// choice can matter, that is when a side's queens have different contact sets.
bool queenOrderMatters(const Position& pos) {
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    for (int side = 0; side < 2; side++) {
        uint64_t queens = pos.pieceBB[side == 0 ? Piece::WQUEEN : Piece::BQUEEN];
        if (BitBoard::bitCount(queens) < 2)
            continue;
        int enemyKing = side == 0 ? pos.blackKingSquare : pos.whiteKingSquare;
        uint64_t first = 0;
        bool haveFirst = false;
        while (queens) {
            int sq = BitBoard::extractSquare(queens);
            uint64_t c = (BitBoard::rookAttacks(sq, occ) | BitBoard::bishopAttacks(sq, occ)) &
                         BitBoard::kingAttacks[enemyKing];
            if (haveFirst && c != first)
                return true;
            first = c;
            haveFirst = true;
        }
    }
    return false;
}
}  // namespace

TEST_F(EvaluateTest, StartPositionIsZero) {
    Position pos = fen(TextIO::startPosFEN);
    EXPECT_EQ(ev.evaluate(pos), 0);
    EXPECT_EQ(ev.evaluateVerbose(pos), 0);
}

TEST_F(EvaluateTest, ColourFlippedTwinsScoreAlike) {
    auto positions = evaltest::randomGamePositions(testdata::fullTests ? 400 : 60, 120, 20261221);
    ASSERT_GT(positions.size(), 3000u);
    auto et2 = Evaluator::createHashTables();
    Evaluator ev2(*et2);
    int checked = 0, skipped = 0;
    for (const Position& pos : positions) {
        if (queenOrderMatters(pos)) {
            skipped++;
            continue;
        }
        Position flip = evaltest::flipColours(pos);
        int a = ev.evaluate(pos), b = ev2.evaluate(flip);
        ASSERT_EQ(a, b) << TextIO::writeFen(pos) << " / " << TextIO::writeFen(flip);
        checked++;
    }
    EXPECT_EQ(checked + skipped, (int)positions.size());
    EXPECT_LT(skipped * 20, checked) << "too few positions left";
}

TEST_F(EvaluateTest, WarmAndColdCachesAgree) {
    auto positions = evaltest::randomGamePositions(testdata::fullTests ? 60 : 12, 120, 77);
    auto coldTables = Evaluator::createHashTables();
    Evaluator evCold(*coldTables);
    for (const Position& pos : positions) {
        evaltest::forget(*coldTables, pos);
        int c = evCold.evaluate(pos);
        int w1 = ev.evaluate(pos);
        int w2 = ev.evaluate(pos);  // from the evaluation cache
        ASSERT_EQ(c, w1) << TextIO::writeFen(pos);
        ASSERT_EQ(c, w2) << TextIO::writeFen(pos);
    }
    // A brand-new set of tables agrees too.
    auto fresh = Evaluator::createHashTables();
    Evaluator evFresh(*fresh);
    for (size_t i = 0; i < positions.size(); i += 97)
        EXPECT_EQ(evFresh.evaluate(positions[i]), ev.evaluate(positions[i]));
}

// The size a helper's tables will take is known without making a set.
TEST_F(EvaluateTest, BlockBytesIsTheSizeOfASet) {
    EXPECT_EQ(EvalHashTables::blockBytes(), et->memoryUsage());
    EXPECT_EQ(EvalHashTables::blockBytes() % (size_t(2) << 20), 0u);
}

// ---------------------------------------------------------------------------------------
// Trace

namespace {
const char* const traceLabels[] = {
    "eval mtrlraw:", "eval qncorr :", "eval trade  :", "eval majred :",  "eval imbala :", "eval pst    :",
    "eval pawn   :", "eval castle :", "eval rook   :", "eval bishop :",  "eval knight :", "eval threat :",
    "eval protect:", "eval king   :", "eval endgame:", "eval halfmove:", "eval staleP :"};
}  // namespace

TEST_F(EvaluateTest, TracePrintsEveryLineAndTheSameTotal) {
    auto positions = evaltest::randomGamePositions(3, 60, 5);
    for (const char* f : {"8/8/4k3/8/8/4K3/4P3/8 w - - 0 1", "4k3/8/8/8/8/8/8/4K2R b K - 45 1"})
        positions.push_back(fen(f));
    auto cold = Evaluator::createHashTables();
    Evaluator evCold(*cold);
    for (const Position& pos : positions) {
        evaltest::Trace t = evaltest::trace(evCold, pos);
        ASSERT_EQ(t.lines.size(), std::size(traceLabels));
        std::string expectText;
        for (size_t i = 0; i < t.lines.size(); i++) {
            ASSERT_EQ(t.lines[i].first, traceLabels[i]);
            expectText += std::string(traceLabels[i]) + std::to_string(t.lines[i].second) + "\n";
        }
        EXPECT_EQ(t.text, expectText);  // no blank after the colon, one value a line
        int last = t.lines.back().second;
        EXPECT_EQ(t.result, pos.whiteToMove ? last : -last);
        EXPECT_EQ(t.result, ev.evaluate(pos)) << TextIO::writeFen(pos);
        // The trace neither reads nor fills the evaluation cache: twice the same text.
        evaltest::Trace t2 = evaltest::trace(evCold, pos);
        EXPECT_EQ(t.text, t2.text);
    }
    for (const char* l : traceLabels)
        EXPECT_EQ(std::string(l).size(), std::string(l) == "eval halfmove:" ? 14u : 13u) << l;
}

TEST_F(EvaluateTest, TraceOfTheStartPositionMovesOnlyByItsTerms) {
    evaltest::Trace t = evaltest::trace(ev, fen(TextIO::startPosFEN));
    for (auto& l : t.lines)
        EXPECT_EQ(l.second, 0) << l.first;  // a symmetric position: every running total is 0
}

// ---------------------------------------------------------------------------------------
// Driver: scaling steps, king-safety threshold, cache keys, draw bands

TEST_F(EvaluateTest, HalfMoveClockScalesOnlyFromForty) {
    const std::string base = "r3k2r/pp3ppp/8/8/8/8/PPP2PPP/R2QK2R w KQkq - ";
    for (int clock : {0, 9, 39, 40, 49, 50, 89, 90, 100, 150}) {
        Position pos = fen(base + std::to_string(clock) + " 30");
        evaltest::Trace t = evaltest::trace(ev, pos);
        int before = t.value("eval endgame:");
        int factor = HalfMoveFactor[std::min(clock / 10, 9)];
        EXPECT_EQ(t.value("eval halfmove:"), before * factor / 128) << clock;
        if (clock < 40) {
            EXPECT_EQ(t.value("eval halfmove:"), before) << clock;
        }
        if (clock == 40) {
            EXPECT_EQ(t.value("eval halfmove:"), before * 31 / 128);
        }
        EXPECT_EQ(ev.evaluate(pos), t.result) << clock;
    }
}

TEST_F(EvaluateTest, StalePawnScalingAndPawnlessPositions) {
    // Pawnless: no half-move scaling, stale factor of no files.
    for (const char* f : {"4k3/8/8/8/8/8/8/3QKR2 w - - 0 1", "3rk3/8/8/8/8/8/8/3QK3 b - - 60 1"}) {
        evaltest::Trace t = evaltest::trace(ev, fen(f));
        EXPECT_EQ(t.value("eval halfmove:"), t.value("eval endgame:")) << f;
        ASSERT_NE(t.value("eval halfmove:"), 0) << f;
        EXPECT_EQ(t.value("eval staleP :"), t.value("eval halfmove:") * 114 / 128) << f;
    }
    // A zero score stays zero.
    evaltest::Trace t = evaltest::trace(ev, fen("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1"));
    EXPECT_EQ(t.value("eval halfmove:"), 0);
    EXPECT_EQ(t.value("eval staleP :"), 0);
}

TEST_F(EvaluateTest, KingSafetyNeedsMoreThanThresholdNonPawnMaterial) {
    // Two rooks and two minor pieces together: exactly 2010, king safety is skipped even
    // with a weak white king.
    Position skip = fen("1n2k3/8/8/8/8/8/r7/1N1RK3 w - - 0 1");
    ASSERT_EQ(skip.whiteMaterial - skip.whitePawnMaterial + skip.blackMaterial - skip.blackPawnMaterial,
              2010);
    EXPECT_EQ(evaltest::trace(ev, skip).term("eval king   :"), 0);
    // A queen and two minor pieces: 2050, computed.
    Position run = fen("6k1/5ppp/8/8/8/8/q7/1N1BK3 w - - 0 1");
    ASSERT_GT(run.whiteMaterial - run.whitePawnMaterial + run.blackMaterial - run.blackPawnMaterial, 2010);
    ASSERT_TRUE(evaltest::kingSafetyEntry(*et, run) == nullptr);
    evaltest::trace(ev, run);
    EXPECT_TRUE(evaltest::kingSafetyEntry(*et, run) != nullptr);
}

TEST_F(EvaluateTest, ClockVariantsShareACacheWordOnlyWhenTheirKeysDo) {
    Position a = fen("r3k2r/pp3ppp/8/8/8/8/PPP2PPP/R2QK2R w KQkq - 10 30");
    Position b = fen("r3k2r/pp3ppp/8/8/8/8/PPP2PPP/R2QK2R w KQkq - 20 30");
    Position c = fen("r3k2r/pp3ppp/8/8/8/8/PPP2PPP/R2QK2R w KQkq - 45 30");
    EXPECT_EQ(a.hashKeyWithClock(), b.hashKeyWithClock());
    EXPECT_NE(a.hashKeyWithClock(), c.hashKeyWithClock());
    int ea = ev.evaluate(a);
    EXPECT_EQ(ev.evaluate(b), ea);
    EXPECT_NE(ev.evaluate(c), ea);
    auto cold = Evaluator::createHashTables();
    Evaluator evCold(*cold);
    EXPECT_EQ(evCold.evaluate(c), ev.evaluate(c));
}

TEST_F(EvaluateTest, DrawBandScores) {
    struct Case {
        int eval, dist, expected;
    };
    const Case cases[] = {
        {0, 0, 0},        {100, 0, 18}, {-100, 0, -18}, {1, 0, 1},     {-1, 0, -1},     {5000, 0, 34},
        {-32000, 0, -34}, {7, 0, 5},    {0, 10, 61},    {0, 40, 35},   {0, -50, -35},   {250, 1, 70},
        {-250, -1, -70},  {0, 36, 35},  {0, 35, 36},    {0, 1000, 35}, {0, -1000, -35},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Evaluator::drawBandScore(c.eval, c.dist), c.expected) << c.eval << " " << c.dist;
}

TEST_F(EvaluateTest, InventedMaterialStaysBelowMateScores) {
    // Positions no game reaches, built square by square: a board full of queens.
    for (bool whiteQueens : {true, false}) {
        Position pos;
        pos.setPiece(0, Piece::WKING);
        pos.setPiece(63, Piece::BKING);
        for (int sq = 8; sq < 56; sq++)
            pos.setPiece(sq, whiteQueens ? Piece::WQUEEN : Piece::BQUEEN);
        for (bool wtm : {true, false}) {
            pos.setWhiteMove(wtm);
            for (int pass = 0; pass < 2; pass++) {  // computed, then from the cache
                int s = ev.evaluate(pos);
                EXPECT_LE(std::abs(s), Evaluator::EVAL_LIMIT);
                EXPECT_LT(std::abs(s), MATE_THRESHOLD);
                EXPECT_EQ(s, (whiteQueens == wtm ? 1 : -1) * Evaluator::EVAL_LIMIT);
            }
            EXPECT_EQ(ev.evaluateVerbose(pos), ev.evaluate(pos));
        }
    }
}

TEST_F(EvaluateTest, MaterialCacheIndexOfUnusualMaterial) {
    // Black weights above 32767 make the id negative as a signed number; the index must
    // stay in the table and the entry must be found again.
    Position pos;
    pos.setPiece(0, Piece::WKING);
    pos.setPiece(7, Piece::BKING);
    for (int sq = 16; sq < 24; sq++)
        pos.setPiece(sq, Piece::BQUEEN);
    ASSERT_LT(int32_t(pos.materialId), 0);
    int s = ev.evaluate(pos);
    const MaterialHashEntry& e = evaltest::materialEntry(*et, pos);
    EXPECT_EQ(e.id, int32_t(pos.materialId));
    auto cold = Evaluator::createHashTables();
    Evaluator evCold(*cold);
    EXPECT_EQ(evCold.evaluate(pos), s);
}

// ---------------------------------------------------------------------------------------
// Material and piece-square terms

namespace {
struct TermCase {
    const char* fen;
    const char* label;
    int expected;
};
}  // namespace

TEST_F(EvaluateTest, MaterialCorrections) {
    const TermCase cases[] = {
        // Knights against a queen: three knights +125, two nothing, four +250.
        {"4k3/8/8/3q4/8/8/8/NNN1K3 w - - 0 1", "eval qncorr :", 125},
        {"4k3/8/8/3q4/8/8/8/1NN1K3 w - - 0 1", "eval qncorr :", 0},
        {"4k3/8/8/3q4/8/8/8/NNNNK3 w - - 0 1", "eval qncorr :", 250},
        {"nnn1k3/8/8/8/8/8/3Q4/4K3 w - - 0 1", "eval qncorr :", -125},
        // Redundant major pieces.
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "eval majred :", 88},
        {"r3k3/8/8/8/8/8/8/4K3 w - - 0 1", "eval majred :", -88},
        {"r3k3/8/8/8/8/8/8/R3K3 w - - 0 1", "eval majred :", 0},
        {"rr2k2q/8/8/8/8/8/8/RR1QK3 w - - 0 1", "eval majred :", 0},
        {"rr2k3/8/8/8/8/8/8/RR1QK3 w - - 0 1", "eval majred :", -96},
        // Imbalances.
        {"r3k2r/8/8/8/8/8/8/3QK3 w - - 0 1", "eval imbala :", -21},
        {"r3k2r/8/8/8/8/8/8/2BQK3 w - - 0 1", "eval imbala :", -3},
        {"3qk3/8/8/8/8/8/8/R3K2R w - - 0 1", "eval imbala :", 21},
        {"4k3/8/8/3b4/3p4/8/8/R3K3 w - - 0 1", "eval imbala :", 57 - 30},
        {"4k3/8/8/3b4/8/8/8/R3K3 w - - 0 1", "eval imbala :", 52},
        {"4k3/8/8/3bn3/8/8/8/R3K3 w - - 0 1", "eval imbala :", 19},
        {"4k3/8/8/3b4/8/8/8/Q3K3 w - - 0 1", "eval imbala :", 0},
        {"r3k3/8/8/3b4/8/8/8/Q3K3 w - - 0 1", "eval imbala :", 43},
        {"r3k2r/8/8/3b4/8/8/8/Q3K2R w - - 0 1", "eval imbala :", -23},
        {"4k3/8/8/3B4/3P4/8/8/r3K3 w - - 0 1", "eval imbala :", -57 + 30},
    };
    for (const TermCase& c : cases) {
        evaltest::Trace t = evaltest::trace(ev, fen(c.fen));
        EXPECT_EQ(t.term(c.label), c.expected) << c.fen << " " << c.label;
    }
}

TEST_F(EvaluateTest, TradeTerm) {
    // Worked out from the rule for KR v K: d = 607, White leads with no pawns. Pawn-trade part
    // 607 * -50 / 100 = -303 (truncated), kept whole since the leader has no pawns;
    // piece-trade part 607 * 9 / 100 = 54, the trailer's material 0 leaves it whole: -249.
    struct Case {
        const char* fen;
        int expected;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", -249},
        // KP v K: -50 + 50 * 100 / 358 = -37, and 9.
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", -28},
        // Three pawns (300): -453 + 453 * 300 / 358 = -74, and 81.
        {"4k3/8/8/8/8/8/PPP5/R3K3 w - - 0 1", 7},
        // Four pawns (400, over 358): no pawn-trade part, 1007 * 9 / 100 = 90.
        {"4k3/8/8/8/8/8/PPPP4/R3K3 w - - 0 1", 90},
        // Black leads by 647 without pawns: +323, and -58 (607 * 58 / 69300 truncates to 0).
        {"3qk3/8/8/8/8/8/8/R3K3 w - - 0 1", 265},
        // Three knights against a queen: the 125 of the correction turns the lead White's,
        // d = 65: -32, and 5.
        {"4k3/8/8/3q4/8/8/8/NNN1K3 w - - 0 1", -27},
        // Black's whole army against a bare king: pawns 800, -4860 * 9 / 100 = -437.
        {"rnbqkbnr/pppppppp/8/8/8/8/8/4K3 w - - 0 1", -437},
        // A queen up against a whole army: 1154 * 9 / 100 = 103, less 103 * 4860 / 69300 = 7.
        {"rnbqkbnr/pppppppp/8/8/3Q4/8/PPP1PPPP/RNBQKBNR w KQkq - 0 1", 96},
        // Equal material: Black counts as the leader of a lead of 0.
        {"4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaltest::trace(ev, fen(c.fen)).term("eval trade  :"), c.expected) << c.fen;
}

TEST_F(EvaluateTest, PhaseFactors) {
    struct Case {
        const char* fen;
        int pawn, minor, castle, queen, wPassed, bPassed, kingSafety, oppositeBishop, knightOutpost;
    };
    // Worked out from the rule for a rook, a bishop, a queen and four pawns a side:
    // N = 2 * 2259 = 4518, so the king and pawn factor is (4518 - 1007) * 1024 / (6415 - 1007)
    // = 3595264 / 5408 = 664; T = 5318 gives the minor factor 3090 * 1024 / 5264 = 601.
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1024, 1024, 1024, 1024, 1024, 1024, 1024,
         1024, 1024},
        {"r1bqk3/pppp4/8/8/8/8/PPPP4/R1BQK3 w - - 0 1", 664, 601, 543, 0, 874, 874, 519, 1024, 656},
        // Five knights against a queen: a correction of 375, so the king and pawn factor 423 and
        // the king-safety factor 272 are scaled by 200 / 375; Black's knights count 199 less each
        // for the passed pawns, White's have none.
        {"3qk3/8/8/8/8/8/8/NNNNNK2 w - - 0 1", 225, 197, 361, 0, 281, 129, 145, 968, 0},
        // Rook and four pawns against four pawns: all below their ranges but the knight outposts.
        {"4k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1", 0, 0, 0, 0, 0, 0, 0, 0, 656},
    };
    for (const Case& c : cases) {
        const Position pos = fen(c.fen);
        ev.evaluate(pos);
        const MaterialHashEntry& e = evaltest::materialEntry(*et, pos);
        EXPECT_EQ(e.id, int32_t(pos.materialId)) << c.fen;
        EXPECT_EQ(e.pawnIPF, c.pawn) << c.fen;
        EXPECT_EQ(e.minorIPF, c.minor) << c.fen;
        EXPECT_EQ(e.castleIPF, c.castle) << c.fen;
        EXPECT_EQ(e.queenIPF, c.queen) << c.fen;
        EXPECT_EQ(e.wPassedPawnIPF, c.wPassed) << c.fen;
        EXPECT_EQ(e.bPassedPawnIPF, c.bPassed) << c.fen;
        EXPECT_EQ(e.kingSafetyIPF, c.kingSafety) << c.fen;
        EXPECT_EQ(e.oppositeBishopIPF, c.oppositeBishop) << c.fen;
        EXPECT_EQ(e.knightOutpostIPF, c.knightOutpost) << c.fen;
    }
    EXPECT_FALSE(evaltest::materialEntry(*et, fen(TextIO::startPosFEN)).endGame);

    EXPECT_EQ(Evaluator::interpolate(10, 20, 30), 0);
    EXPECT_EQ(Evaluator::interpolate(20, 20, 30), 0);
    EXPECT_EQ(Evaluator::interpolate(25, 20, 30), 512);
    EXPECT_EQ(Evaluator::interpolate(30, 20, 30), 1024);
    EXPECT_EQ(Evaluator::interpolate(31, 20, 30), 1024);
}

TEST_F(EvaluateTest, MaterialEntryIsTheOneTheEvaluationUses) {
    // Computed on demand in an empty cache, then the very entry a later evaluation reads.
    Position kn = fen("3qk3/8/8/8/8/8/8/NNNNNK2 w - - 0 1");
    const MaterialHashEntry& m = ev.materialEntry(kn);
    EXPECT_EQ(m.id, int32_t(kn.materialId));
    EXPECT_EQ(m.pawnIPF, 225);
    const int score = m.score;
    ev.evaluate(kn);
    EXPECT_EQ(&evaltest::materialEntry(*et, kn), &m);
    EXPECT_EQ(m.score, score);
}

TEST_F(EvaluateTest, PieceSquareTermInPawnlessEndings) {
    // Equal material: the two kings compared on the winner's table alone.
    for (const char* f : {"4k3/8/8/8/8/8/r7/R3K3 w - - 0 1", "r7/8/8/8/3K4/8/6k1/7R b - - 0 1",
                          "8/8/8/8/8/8/k6r/R5K1 b - - 0 1"}) {
        Position pos = fen(f);
        int expected = EndgameRules::winnerKingTable[pos.whiteKingSquare] -
                       EndgameRules::winnerKingTable[pos.blackKingSquare];
        EXPECT_EQ(evaltest::trace(ev, pos).term("eval pst    :"), expected) << f;
    }
    // KQ against K: the mate drive, plus the queen's own square and mobility.
    for (const char* f : {"7k/8/8/8/8/8/8/K2Q4 w - - 0 1", "8/8/3k4/8/8/8/8/Q3K3 b - - 0 1"}) {
        Position pos = fen(f);
        int q = BitBoard::firstSquare(pos.pieceBB[Piece::WQUEEN]);
        uint64_t occ = pos.whiteBB | pos.blackBB;
        uint64_t atk = BitBoard::rookAttacks(q, occ) | BitBoard::bishopAttacks(q, occ);
        int expected = EndgameRules::mateDriveBonus(pos.whiteKingSquare, pos.blackKingSquare) +
                       QueenTableEG[q ^ 56] + QueenMobility[BitBoard::bitCount(atk & ~pos.whiteBB)];
        EXPECT_EQ(evaltest::trace(ev, pos).term("eval pst    :"), expected) << f;
    }
    // Black ahead: the mate drive from Black's side.
    Position pos = fen("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
    EXPECT_EQ(evaltest::trace(ev, pos).term("eval pst    :"),
              -EndgameRules::mateDriveBonus(pos.blackKingSquare, pos.whiteKingSquare));
}

TEST_F(EvaluateTest, RookSquareValueNeedsEnemyPawns) {
    // No black pawns: where the white rook stands changes nothing in the square term.
    int a = evaltest::trace(ev, fen("4k3/8/8/8/8/8/P7/R3K3 w - - 0 1")).term("eval pst    :");
    int b = evaltest::trace(ev, fen("4k3/R7/8/8/8/8/P7/4K3 w - - 0 1")).term("eval pst    :");
    EXPECT_EQ(a, b);
    // Six black pawns or more: the full table difference.
    auto p6 = [](const char* rank1) { return std::string("4k3/pppppp2/8/8/8/8/P7/") + rank1 + " w - - 0 1"; };
    int c = evaltest::trace(ev, fen(p6("R3K3"))).term("eval pst    :");
    int d = evaltest::trace(ev, fen(p6("3RK3"))).term("eval pst    :");
    EXPECT_EQ(d - c, RookTable[3 ^ 56] - RookTable[0 ^ 56]);
}

// ---------------------------------------------------------------------------------------
// Pawn structure

namespace {
uint64_t sqBits(std::initializer_list<const char*> names) {
    uint64_t b = 0;
    for (const char* n : names)
        b |= 1ULL << ((n[0] - 'a') + 8 * (n[1] - '1'));
    return b;
}
}  // namespace

TEST_F(EvaluateTest, PawnEntryOfSimpleStructures) {
    struct Case {
        const char* fen;
        int score;
        uint64_t passed, stale;
    };
    const Case cases[] = {
        // A lone pawn: one island, isolated, passed, neither active nor stale.
        {"8/8/8/8/8/8/4P3/K6k w - - 0 1", -7 - 11, sqBits({"e2"}), 0},
        // Doubled: only the front pawn is doubled and only it can be passed; with no enemy
        // pawn to fight, the other is stale.
        {"8/8/8/8/8/4P3/4P3/K6k w - - 0 1", -7 - 11 - 11 - 15, sqBits({"e3"}), sqBits({"e2"})},
        // The colour-flipped twin of the first.
        {"k6K/4p3/8/8/8/8/8/8 w - - 0 1", 7 + 11, sqBits({"e7"}), 0},
        // Two pawns on one file that can never capture anything: both stale.
        {"k7/8/8/3p4/8/3P4/8/K7 w - - 0 1", 0, 0, sqBits({"d3", "d5"})},
        // Pawns on neighbouring files can still fight: neither is stale. d3 is semi-backward
        // on the third rank (its square ahead is attacked by e5).
        {"k7/8/8/4p3/8/3P4/8/K7 w - - 0 1", -7 + 7 - 11 + 11 - 2 - 6 + 6, 0, 0},
        // Semi-backward on the second rank, and its black twin on the seventh.
        {"k7/8/8/8/4p3/8/3P4/K7 w - - 0 1", -11 + 11 - 11 - 6 + 6, 0, 0},
        {"k7/3p4/8/4P3/8/8/8/K7 w - - 0 1", -11 + 11 + 11 - 6 + 6, 0, 0},
    };
    for (const Case& c : cases) {
        Position pos = fen(c.fen);
        ev.evaluate(pos);
        const PawnHashEntry* e = evaltest::pawnEntry(*et, pos);
        ASSERT_TRUE(e) << c.fen;
        EXPECT_EQ(e->score, c.score) << c.fen;
        EXPECT_EQ(e->passedPawns, c.passed) << c.fen;
        EXPECT_EQ(e->stalePawns, c.stale) << c.fen;
    }
}

TEST_F(EvaluateTest, PawnStructureRules) {
    struct Case {
        const char* fen;
        int score;
    };
    const Case cases[] = {
        // Protected pawn on e4 (by d3): a chain, one island, no isolated pawn; both stale.
        {"k7/8/8/8/4P3/3P4/8/K7 w - - 0 1", -7 + ProtectedPawnBonus[63 - 28]},
        // Black pawn d5 attacked by the pawn on e4; each side one island; the d5 pawn is
        // isolated, the e4 pawn too.
        {"k7/8/8/3p4/4P3/8/8/K7 w - - 0 1", -11 + 11 + AttackedPawnBonus[63 - 35] - AttackedPawnBonus[28]},
    };
    for (const Case& c : cases) {
        Position pos = fen(c.fen);
        ev.evaluate(pos);
        const PawnHashEntry* e = evaltest::pawnEntry(*et, pos);
        ASSERT_TRUE(e) << c.fen;
        int active = ActivePawnPenalty *
                     (BitBoard::bitCount(pos.pieceBB[Piece::BPAWN] & ~e->passedPawns & ~e->stalePawns) -
                      BitBoard::bitCount(pos.pieceBB[Piece::WPAWN] & ~e->passedPawns & ~e->stalePawns));
        EXPECT_EQ(e->score - active, c.score) << c.fen;
    }
}

TEST_F(EvaluateTest, PassedAndCandidatePawnBonuses) {
    // A lone passed pawn: file and rank bonus.
    Position a = fen("k7/8/8/8/4P3/8/8/K7 w - - 0 1");
    ev.evaluate(a);
    EXPECT_EQ(evaltest::pawnEntry(*et, a)->wPassedBonus, PassedPawnBonusX[4] + PassedPawnBonusY[3]);
    // Connected passed pawns on d5 and e6.
    Position b = fen("k7/8/4P3/3P4/8/8/8/K7 w - - 0 1");
    ev.evaluate(b);
    EXPECT_EQ(evaltest::pawnEntry(*et, b)->wPassedBonus, PassedPawnBonusX[3] + PassedPawnBonusY[4] +
                                                             PassedPawnBonusX[4] + PassedPawnBonusY[5] +
                                                             ConnectedPPBonus[6 * 3 + 4]);
    // Black's mirror.
    Position c = fen("k7/8/8/8/3p4/4p3/8/K7 w - - 0 1");
    ev.evaluate(c);
    EXPECT_EQ(evaltest::pawnEntry(*et, c)->bPassedBonus, PassedPawnBonusX[3] + PassedPawnBonusY[4] +
                                                             PassedPawnBonusX[4] + PassedPawnBonusY[5] +
                                                             ConnectedPPBonus[6 * 3 + 4]);
    // A candidate: e4 faces only f6, which attacks e5, and d4 defends e5; d4 is passed.
    Position d = fen("k7/8/5p2/8/3PP3/8/8/K7 w - - 0 1");
    ev.evaluate(d);
    const PawnHashEntry* e = evaltest::pawnEntry(*et, d);
    EXPECT_EQ(e->passedPawns & d.pieceBB[Piece::WPAWN], sqBits({"d4"}));
    EXPECT_EQ(e->wPassedBonus, PassedPawnBonusX[3] + PassedPawnBonusY[3] + CandidatePassedPawnBonus[3]);
}

TEST_F(EvaluateTest, UnstoppablePawnNeedsTheKingOutsideTheSquare) {
    // Pawn a2 (five moves), black king g6: six squares from a8.
    int wtm = evaltest::trace(ev, fen("8/8/6k1/8/8/8/P7/7K w - - 0 1")).term("eval pawn   :");
    int btm = evaltest::trace(ev, fen("8/8/6k1/8/8/8/P7/7K b - - 0 1")).term("eval pawn   :");
    EXPECT_EQ(wtm - btm, PawnRaceBonus);  // 5 < 6 with White to move; not 5 < 6 - 1
    // Seven squares away: unstoppable whoever moves.
    int wtm2 = evaltest::trace(ev, fen("8/8/7k/8/8/8/P7/7K w - - 0 1")).term("eval pawn   :");
    int btm2 = evaltest::trace(ev, fen("8/8/7k/8/8/8/P7/7K b - - 0 1")).term("eval pawn   :");
    EXPECT_EQ(wtm2, btm2);
    // The king-distance part for pawn a2 and king h6: 4k + (k - v)^2 at full end-game weight.
    EXPECT_EQ(wtm2 - wtm, (4 * 7 + 4) - (4 * 6 + 1));
}

TEST_F(EvaluateTest, PawnRace) {
    // White h5 needs three moves (five plies with White to move), Black a4 three (six plies).
    // White one ply ahead: the bonus only when the queening square h8 sees the black king.
    int onDiagonal = evaltest::trace(ev, fen("8/8/8/7P/p7/2k5/8/7K w - - 0 1")).term("eval pawn   :");
    int offLine = evaltest::trace(ev, fen("8/8/8/7P/p1k5/8/8/7K w - - 0 1")).term("eval pawn   :");
    EXPECT_EQ(onDiagonal - offLine, PawnRaceBonus);
    // Black to move: Black is one ply ahead and a1 sees the white king h1 along the rank.
    int black = evaltest::trace(ev, fen("8/8/8/7P/p1k5/8/8/7K b - - 0 1")).term("eval pawn   :");
    EXPECT_EQ(black - offLine, -PawnRaceBonus);
}

TEST_F(EvaluateTest, RookBehindPassedPawn) {
    Position with = fen("7k/8/8/8/4P3/8/8/K3r3 w - - 0 1");
    Position without = fen("7k/8/8/8/4P3/8/8/K2r4 w - - 0 1");
    int a = evaltest::trace(ev, with).term("eval pawn   :");
    int b = evaltest::trace(ev, without).term("eval pawn   :");
    const int f = evaltest::materialEntry(*et, with).wPassedPawnIPF;
    const int d = evaltest::pawnEntry(*et, with)->wPassedBonus;
    auto scaled = [f](int x) { return x * 62 / 32 + f * (x - x * 62 / 32) / 1024; };
    EXPECT_EQ(a - b, scaled(d - 26) - scaled(d));
}

// ---------------------------------------------------------------------------------------
// Piece terms

namespace {
// Mobility squares of the piece on sq: attacked, not own, not attacked by an enemy pawn.
int mobility(const Position& pos, int sq) {
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    const int p = pos.squares[sq];
    const bool white = Piece::isWhite(p);
    uint64_t atk = 0;
    switch (Piece::makeWhite(p)) {
    case Piece::WROOK:
        atk = BitBoard::rookAttacks(sq, occ);
        break;
    case Piece::WBISHOP:
        atk = BitBoard::bishopAttacks(sq, occ);
        break;
    case Piece::WKNIGHT:
        atk = BitBoard::knightAttacks[sq];
        break;
    default:
        break;
    }
    uint64_t enemyPawnAtk = 0;
    for (uint64_t m = pos.pieceBB[white ? Piece::BPAWN : Piece::WPAWN]; m;) {
        int s = BitBoard::extractSquare(m);
        enemyPawnAtk |= white ? BitBoard::bPawnAttacks[s] : BitBoard::wPawnAttacks[s];
    }
    return BitBoard::bitCount(atk & ~(white ? pos.whiteBB : pos.blackBB) & ~enemyPawnAtk);
}
int sqOf(const char* n) { return (n[0] - 'a') + 8 * (n[1] - '1'); }
}  // namespace

TEST_F(EvaluateTest, CastlingTerm) {
    auto k = [this](const Position& pos) {
        ev.evaluate(pos);
        int cf = evaltest::materialEntry(*et, pos).castleIPF;
        int eg = KingTableEG[62] - KingTableEG[60], mg = KingTableMG[62] - KingTableMG[60];
        return eg + (mg - eg) * cf / 1024 + RookTable[61] - RookTable[63];
    };
    struct Case {
        const char* fen;
        int white, black;  // castle-factor entries
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w K - 0 1", 64, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 64, 64},
        {"r3k2r/8/8/8/8/8/8/RN2KB1R w KQ - 0 1", 43, 0},
        {"r3k2r/8/8/8/8/8/8/RNB1KB1R w Q - 0 1", 27, 0},
        {"rn2k1nr/8/8/8/8/8/8/R3K2R w kq - 0 1", 0, 43},
        {"r2qkbnr/8/8/8/8/8/8/R3K2R w k - 0 1", 0, 27},
        {"rnbqk2r/8/8/8/8/8/8/R3K2R w q - 0 1", 0, 11},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", 64, 27},
    };
    for (const Case& c : cases) {
        Position pos = fen(c.fen);
        int kk = k(pos);
        ASSERT_GT(kk, 0);
        int expected = kk * c.white / 128 - kk * c.black / 128;
        EXPECT_EQ(evaltest::trace(ev, pos).term("eval castle :"), expected) << c.fen;
    }
}

TEST_F(EvaluateTest, RookTerm) {
    struct Case {
        const char* fen;
        std::vector<const char*> whiteRooks, blackRooks;
        int fileBonus;  // open and half-open files, White minus Black
        int seventh;
    };
    const std::vector<Case> cases = {
        {"6k1/8/8/8/8/8/8/R5K1 w - - 0 1", {"a1"}, {}, 26, 0},          // open file
        {"6k1/p7/8/8/8/8/8/R5K1 w - - 0 1", {"a1"}, {}, 16, 0},         // half open
        {"6k1/p7/8/8/8/8/P7/R5K1 w - - 0 1", {"a1"}, {}, 0, 0},         // own pawn
        {"6k1/RR6/8/8/8/8/8/6K1 w - - 0 1", {"a7", "b7"}, {}, 52, 88},  // two on the 7th
        {"8/RR4k1/8/8/8/8/8/6K1 b - - 0 1", {"a7", "b7"}, {}, 52, 0},   // king not on the 8th
        {"6k1/8/8/8/8/8/rr6/6K1 w - - 0 1", {}, {"a2", "b2"}, -52, -88},
    };
    for (const Case& c : cases) {
        Position pos = fen(c.fen);
        int expected = c.fileBonus + c.seventh;
        for (const char* r : c.whiteRooks)
            expected += RookMobility[mobility(pos, sqOf(r))];
        for (const char* r : c.blackRooks)
            expected -= RookMobility[mobility(pos, sqOf(r))];
        EXPECT_EQ(evaltest::trace(ev, pos).term("eval rook   :"), expected) << c.fen;
    }
}

TEST_F(EvaluateTest, BishopTerm) {
    // Trapped on h7 by g6 and f7; the bishop's own colour holds no white pawn.
    {
        Position pos = fen("6k1/5p1B/6p1/8/8/8/8/6K1 b - - 0 1");
        int expected = BishopMobility[mobility(pos, sqOf("h7"))] - TrappedBishopPenalty;
        EXPECT_EQ(evaltest::trace(ev, pos).term("eval bishop :"), expected);
        Position free = fen("6k1/7B/6p1/8/8/8/8/6K1 b - - 0 1");
        EXPECT_EQ(evaltest::trace(ev, free).term("eval bishop :"),
                  BishopMobility[mobility(free, sqOf("h7"))]);
    }
    // The pair against no minor piece, less five a pawn.
    {
        Position pos = fen("6k1/8/8/8/8/8/PP6/2BBK3 w - - 0 1");
        int expected = BishopMobility[mobility(pos, sqOf("c1"))] + BishopMobility[mobility(pos, sqOf("d1"))] +
                       BishopPairValue[0] - 5 * 2;
        EXPECT_EQ(evaltest::trace(ev, pos).term("eval bishop :"), expected);
    }
    // Bad bishop: a dark-squared bishop, white pawns d4 (dark) and e3 (dark), a black pawn
    // fixed on d5 in front of d4: three units of two.
    {
        Position pos = fen("6k1/8/8/3p4/3P4/4P3/8/2B1K3 w - - 0 1");
        int expected = BishopMobility[mobility(pos, sqOf("c1"))] - 2 * 3;
        EXPECT_EQ(evaltest::trace(ev, pos).term("eval bishop :"), expected);
    }
    // Opposite-coloured bishops with equal pieces: the score so far shrinks by 81/128 of
    // itself, less the part the phase factor keeps.
    {
        Position pos = fen("6k1/8/4b3/8/4P3/8/8/2B1K3 w - - 0 1");
        evaltest::Trace t = evaltest::trace(ev, pos);
        int mob = BishopMobility[mobility(pos, sqOf("c1"))] - BishopMobility[mobility(pos, sqOf("e6"))];
        int r = (t.value("eval rook   :") + mob) * 81 / 128;
        int f = evaltest::materialEntry(*et, pos).oppositeBishopIPF;
        EXPECT_EQ(t.term("eval bishop :"), mob - (r - r * f / 1024));
    }
}

TEST_F(EvaluateTest, KnightTerm) {
    // An outpost on e5 that no black pawn can attack, supported by d4.
    Position pos = fen("6k1/8/8/4N3/3P4/8/8/6K1 w - - 0 1");
    evaltest::Trace t = evaltest::trace(ev, pos);
    int e5 = sqOf("e5");
    int f = evaltest::materialEntry(*et, pos).knightOutpostIPF;
    int expected =
        Evaluator::knightMobilityTable[e5][mobility(pos, e5)] + KnightOutpostBonus[63 - e5] * f / 1024;
    EXPECT_EQ(t.term("eval knight :"), expected);
    // Mobility classes of the derived table.
    EXPECT_EQ(Evaluator::knightMobilityTable[0][2], KnightMobility[2]);
    EXPECT_EQ(Evaluator::knightMobilityTable[0][8], KnightMobility[2]);
    EXPECT_EQ(Evaluator::knightMobilityTable[1][3], KnightMobility[6]);
    EXPECT_EQ(Evaluator::knightMobilityTable[9][4], KnightMobility[11]);
    EXPECT_EQ(Evaluator::knightMobilityTable[10][0], KnightMobility[12]);
    EXPECT_EQ(Evaluator::knightMobilityTable[27][8], KnightMobility[27]);
    EXPECT_EQ(Evaluator::knightMobilityTable[63][1], KnightMobility[1]);
}

TEST_F(EvaluateTest, ThreatsAndProtection) {
    // Nothing attacked: 0.
    EXPECT_EQ(evaltest::trace(ev, fen("6k1/8/8/8/8/8/8/6K1 w - - 0 1")).term("eval threat :"), 0);
    // A black queen attacked by a white pawn: (1254 + 1254 * 1254 / 1196) / 66.
    EXPECT_EQ(evaltest::trace(ev, fen("7k/8/8/4q3/3P4/8/8/K7 w - - 0 1")).term("eval threat :"), 38);
    EXPECT_EQ(evaltest::trace(ev, fen("k7/8/8/3p4/4Q3/8/8/7K w - - 0 1")).term("eval threat :"), -38);
    // A push to a square a white pawn defends that would fork the knight on e5.
    EXPECT_EQ(evaltest::trace(ev, fen("7k/8/8/4n3/8/3PP3/8/K7 w - - 0 1")).term("eval threat :"), 17);
    // Protection: a knight and a bishop standing on squares their pawns attack.
    EXPECT_EQ(evaltest::trace(ev, fen("7k/8/8/8/3N4/2P5/8/K7 w - - 0 1")).term("eval protect:"),
              ProtectBonus[0]);
    EXPECT_EQ(evaltest::trace(ev, fen("7k/8/4p3/3b4/8/8/8/K7 w - - 0 1")).term("eval protect:"),
              -ProtectBonus[1]);
}

// ---------------------------------------------------------------------------------------
// King safety

TEST_F(EvaluateTest, KingShelterCachedPart) {
    struct Case {
        const char* fen;
        int expected;
    };
    const Case cases[] = {
        // King g1 behind f2, g2, h2, black pawns far away: shelter entries 0 to 2, cover
        // 3 x 28 capped at 44, the enemy half-open files f, g, h at 2 each.
        {"q7/pp6/8/4k3/8/8/5PPP/R2Q2K1 w - - 0 1", 17 + 31 - 16 + 44 - 6},
        // King e1: no shelter squares, cover capped, enemy half-open d and e at 10, f at 2.
        {"q7/pp6/8/4k3/8/8/3PPP2/R2QK3 w - - 0 1", 44 - 22},
        // King g1 with only the f2 pawn: own open g and h files cost 12 each.
        {"q7/pp6/8/4k3/8/8/5P2/R2Q2K1 w - - 0 1", 17 + 28 - 2 * 12 - 6},
    };
    for (const Case& c : cases) {
        Position pos = fen(c.fen);
        ev.evaluate(pos);
        const KingSafetyHashEntry* e = evaltest::kingSafetyEntry(*et, pos);
        ASSERT_TRUE(e) << c.fen;
        EXPECT_EQ(e->score, c.expected) << c.fen;
    }
}

TEST_F(EvaluateTest, KingsInTheCentreHaveNoShelterTerm) {
    // Built square by square: the kings stand next to each other on d4 and d5.
    Position pos;
    const std::pair<int, int> pieces[] = {{27, Piece::WKING}, {35, Piece::BKING},  {3, Piece::WQUEEN},
                                          {0, Piece::WROOK},  {59, Piece::BQUEEN}, {56, Piece::BROOK},
                                          {8, Piece::WPAWN},  {14, Piece::WPAWN},  {49, Piece::BPAWN}};
    for (auto [sq, p] : pieces)
        pos.setPiece(sq, p);
    ev.evaluate(pos);
    const KingSafetyHashEntry* e = evaltest::kingSafetyEntry(*et, pos);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->score, 0);
}

TEST_F(EvaluateTest, PawnStormsOnOppositeWings) {
    // White king c1, black king g8: a white g-pawn scores 12 per rank beyond the sixth.
    auto h = [this](const char* f) {
        Position pos = fen(f);
        ev.evaluate(pos);
        return evaltest::kingSafetyEntry(*et, pos)->score;
    };
    EXPECT_EQ(h("q5k1/5p1p/8/8/6P1/8/PPP5/2KQ4 w - - 0 1") - h("q5k1/5p1p/8/8/8/6P1/PPP5/2KQ4 w - - 0 1"),
              12);
    // A black b-pawn likewise, from White's side: b5 against b6 costs White 12.
    EXPECT_EQ(h("q5k1/5ppp/8/1p6/8/8/P1P5/2KQ4 w - - 0 1") - h("q5k1/5ppp/1p6/8/8/8/P1P5/2KQ4 w - - 0 1"),
              -12);
}

TEST_F(EvaluateTest, TrappedRook) {
    // Enough material for a full king-safety weight; only the rook's square differs.
    auto ks = [this](const char* f) { return evaltest::trace(ev, fen(f)).term("eval king   :"); };
    const char* trapped = "rnbq1rk1/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQ2KR w - - 0 1";
    const char* free = "rnbq1rk1/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQ1RK1 w - - 0 1";
    ev.evaluate(fen(trapped));
    ASSERT_EQ(evaltest::materialEntry(*et, fen(trapped)).kingSafetyIPF, 1024);
    EXPECT_EQ(ks(trapped) - ks(free), -78);
    const char* trappedNoH = "rnbq1rk1/pppppppp/5n2/8/8/5N2/PPPPPPP1/RNBQ2KR w - - 0 1";
    const char* freeNoH = "rnbq1rk1/pppppppp/5n2/8/8/5N2/PPPPPPP1/RNBQ1RK1 w - - 0 1";
    EXPECT_EQ(ks(trappedNoH) - ks(freeNoH), -48);
}

TEST_F(EvaluateTest, KingGuardMasks) {
    EXPECT_EQ(Evaluator::bishopGuardMask[sqOf("g1")], sqBits({"f1", "g2", "h3"}));
    EXPECT_EQ(Evaluator::knightGuardMask[sqOf("g1")], sqBits({"f1", "h1", "g2", "g3", "h3"}));
    EXPECT_EQ(Evaluator::bishopGuardMask[sqOf("b8")], sqBits({"c8", "b7", "a6"}));
    EXPECT_EQ(Evaluator::knightGuardMask[sqOf("b8")], sqBits({"c8", "a8", "b7", "b6", "a6"}));
    EXPECT_EQ(Evaluator::bishopGuardMask[sqOf("e4")], sqBits({"d4", "e5", "f6"}));
    EXPECT_EQ(Evaluator::bishopGuardMask[sqOf("a1")], sqBits({"b1", "a2"}));
    for (int sq = 0; sq < 64; sq++) {
        EXPECT_EQ(Evaluator::bishopGuardMask[sq] & ~Evaluator::knightGuardMask[sq], 0u);
        uint64_t m = Evaluator::knightGuardMask[sq], mm = 0;
        for (uint64_t b = m; b;) {
            int s = BitBoard::extractSquare(b);
            mm |= 1ULL << (s ^ 56);
        }
        EXPECT_EQ(Evaluator::knightGuardMask[sq ^ 56], mm) << sq;
    }
}

// ---------------------------------------------------------------------------------------
// Engine set-up and derived tables

TEST_F(EvaluateTest, EngineSetUpFillsPieceValues) {
    const int expected[13] = {0, 9900, 1254, 607, 398, 398, 100, 9900, 1254, 607, 398, 398, 100};
    for (int p = 0; p < 13; p++)
        EXPECT_EQ(pieceValue[p], expected[p]) << p;
    EXPECT_TRUE(EndgameRules::kpkTableReady());
}

TEST_F(EvaluateTest, DerivedTablesFollowTheirParameterTables) {
    // Square b3 has at most six knight moves: its row starts at entry 12.
    const int b3 = sqOf("b3");
    const int old12 = KnightMobility.table[12], old13 = KnightMobility.table[13];
    KnightMobility.table[12] = KnightMobility.table[13] = -7;
    KnightMobility.notify();  // what a changed option does
    EXPECT_EQ(Evaluator::knightMobilityTable[b3][0], -7);
    EXPECT_EQ(Evaluator::knightMobilityTable[b3][1], -7);
    KnightMobility.table[12] = old12;
    KnightMobility.table[13] = old13;
    KnightMobility.notify();
    EXPECT_EQ(Evaluator::knightMobilityTable[b3][0], old12);

    const int old0 = CastleFactor.table[0];
    CastleFactor.table[0] = 100;
    CastleFactor.notify();
    EXPECT_EQ(Evaluator::castleFactorTable[128], 100);
    CastleFactor.table[0] = old0;
    CastleFactor.notify();
    EXPECT_EQ(Evaluator::castleFactorTable[128], 64);
}

TEST_F(EvaluateTest, CastleFactorTable) {
    struct Case {
        int index, expected;
    };
    const Case cases[] = {
        {0, 0},
        {0x6E, 0},  // no right
        {1, 64},
        {128, 64},
        {129, 64},
        {1 | 2, 43},
        {1 | 2 | 4 | 8, 11},
        {128 | 32 | 64, 27},
        {128 | 32, 43},
        {1 | 2 | 128 | 32 | 64, 43},  // the freer side counts
        {1 | 16, 64},                 // bit 4 is not a square between king and rook
    };
    for (const Case& c : cases)
        EXPECT_EQ(Evaluator::castleFactorTable[c.index], c.expected) << c.index;
}
