/*
 * Exercises the tablebase probe layer from single probes up to root move filtering and
 * principal-variation extension. Single probes are compared with fixed scores, while filtering and
 * line extension are also checked on random positions, against the Syzygy tables or by playing the
 * moves out. The layer keeps its paths, limits and distance tables in global state, so a test
 * first selects its sources through the fixture and is skipped when the files are absent. Tests
 * that call the initialiser or set options directly reset the fixture's record of the selected
 * sources at their end. Scores are seen from the side to move, and a forced mate in n plies at
 * search ply p is worth 31999 - p - n.
 */
#include "tbprobe.hpp"

#include "bitBoard.hpp"
#include "gtb/gtbProbe.hpp"
#include "moveGen.hpp"
#include "parameters.hpp"
#include "position.hpp"
#include "syzygy/rtb-probe.hpp"
#include "syzygyTestUtil.hpp"
#include "tbprobeTestUtil.hpp"
#include "testData.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"
#include "util/random.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tbtest::Sources;

const char* sourceName(Sources s) {
    switch (s) {
    case Sources::NONE:
        return "none";
    case Sources::GAVIOTA:
        return "gaviota";
    case Sources::SYZYGY:
        return "syzygy";
    case Sources::BOTH:
        return "both";
    case Sources::WDL_ONLY:
        return "wdl-only";
    }
    // Reached for a value outside the enumerators, such as the Sources(-1) that marks an unknown
    // selection. The switch has no default, so a compiler can warn when a new enumerator is not
    // handled.
    return "?";
}

// Remembers which sources the global probe layer was last switched to, so that repeated requests
// in a table-driven test do not reload files. The record covers only switches made through use();
// code that calls TBProbe::initialize itself must reset current.
class TBProbeTest : public ::testing::Test {
protected:
    // Another test may have left the layer in any configuration, so the selection starts as
    // unknown and the first use() really switches.
    void SetUp() override { current = Sources(-1); }
    // Switches the layer to the sources; skips the test when their files are absent.
    bool use(Sources s) {
        if (s == current)
            return true;
        // current changes only after a successful switch, so a source whose files are missing is
        // tried again by the next request and not taken for active.
        if (!tbtest::useSources(s))
            return false;
        current = s;
        return true;
    }
    TranspositionTable tt{10};
    Sources current = Sources(-1);
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave only the helper while the test body went on. The do/while makes it a single
// statement that takes a semicolon.
#define USE_SOURCES(s)                                                                                       \
    do {                                                                                                     \
        if (!use(s))                                                                                         \
            GTEST_SKIP() << "tablebase files missing for " << sourceName(s);                                 \
    } while (0)

// Counts both colours with the kings. The probe takes this number as its last argument, so it must
// be computed from the position being probed, after any move made on it.
int men(const Position& pos) { return BitBoard::bitCount(pos.occupiedBB()); }

// Bound types are compared as text so that a failed expectation prints a readable name and not a
// raw enumerator value.
std::string typeName(BoundType t) {
    switch (t) {
    case BoundType::EMPTY:
        return "EMPTY";
    case BoundType::EXACT:
        return "EXACT";
    case BoundType::LOWER:
        return "LOWER";
    case BoundType::UPPER:
        return "UPPER";
    }
    return "?";
}

std::vector<Move> uciMoves(const std::vector<std::string>& texts) {
    std::vector<Move> out;
    for (const std::string& t : texts)
        out.push_back(TextIO::parseUciMove(t));
    return out;
}

// Must be called before the move is made, because it reads the moving piece and the target square
// from the board. An en-passant capture has an empty target square but still counts, since the
// mover is a pawn.
bool isZeroing(const Position& pos, const Move& m) {
    const int p = pos.getPiece(m.from);
    return p == Piece::WPAWN || p == Piece::BPAWN || pos.getPiece(m.to) != Piece::EMPTY;
}

// ---------------------------------------------------------------------------------------
// The score and 50-move rules, one probe per row.

struct ScoreCase {
    const char* what;
    Sources sources;
    const char* fen;
    // The search window matters as much as the position: a wide one around 0 can be settled by
    // win/draw/loss alone, while one near the mate scores needs a distance.
    int ply, alpha, beta;
    int presetEval;  // evaluation field of the entry before the probe
    // Expected return value of the probe. When it is false the three fields below are not compared
    // and merely fill the row.
    bool ok;
    // Independent of the ply for mate scores. A mate in 9 plies probed at ply 3 scores 31999 - 3 -
    // 9 = 31987 there, but the entry holds 31990.
    int stored;  // score field as stored
    BoundType type;
    // For a win or loss that the 50-move rule spoils, this holds the number of plies by which it
    // misses, negative for a loss. A mate in 9 at clock 95 ends at 104 and gives 4. Cursed wins
    // and blessed losses give 1000 and -1000.
    int eval;  // evaluation field after the probe
};

// Short names keep the rows of the table readable. NONE stands in rows where no answer is
// expected.
constexpr BoundType EXACT = BoundType::EXACT, LOWER = BoundType::LOWER, UPPER = BoundType::UPPER,
                    NONE = BoundType::EMPTY;

// KQvK, white mates in 9 plies; KRvK, black is mated in 26 plies.
#define KQK_M9 "8/8/8/8/6K1/8/5Q2/k7 w - - "
// Both position strings stop before the clock fields, which a row adds by literal concatenation:
// KQK_M9 "95 1" is the same mate with 95 half-moves already on the clock.
#define KRK_M26 "8/8/8/8/8/1k6/8/1K2R3 b - - "

// Syzygy distance scores are 31998 minus the distance to zeroing minus a term for the material.
// For KQvKR that term is 34, so a win with distance 49 stores 31998 - 34 - 49 = 31915. Distance
// plus clock may reach 100 at most, with exceptions near the edge: distance 2 at clock 99 makes
// 101 and stays unanswered, as does a sum of exactly 100 unless the material's longest distance is
// 100. A preset evaluation of 0 is replaced by the miss distance; otherwise the value of smaller
// magnitude wins and a tie keeps the old one. Rows are grouped by source to save switches.
const ScoreCase scoreCases[] = {
    // Gaviota: win/draw/loss gives a bound below the exact mates, distance to mate the mate.
    {"wdl win is a lower bound", Sources::GAVIOTA, KQK_M9 "0 1", 3, -100, 100, 0, true, 31979, LOWER, 0},
    {"near a mate the distance counts", Sources::GAVIOTA, KQK_M9 "0 1", 3, 31000, 32000, 0, true, 31990,
     EXACT, 0},
    {"mate beyond the horizon by 4", Sources::GAVIOTA, KQK_M9 "95 1", 3, -100, 100, 0, true, 0, LOWER, 4},
    {"with a clock only the sign counts", Sources::GAVIOTA, KQK_M9 "95 1", 3, -100, 0, 0, true, 0, LOWER, 0},
    {"mate beyond the horizon, near window", Sources::GAVIOTA, KQK_M9 "95 1", 3, 31000, 32000, 0, true, 0,
     LOWER, 4},
    {"beyond the horizon, smaller stays", Sources::GAVIOTA, KQK_M9 "95 1", 3, -100, 100, 3, true, 0, LOWER,
     3},
    {"beyond the horizon, larger goes", Sources::GAVIOTA, KQK_M9 "95 1", 3, -100, 100, -9, true, 0, LOWER, 4},
    {"beyond the horizon, equal stays", Sources::GAVIOTA, KQK_M9 "95 1", 3, -100, 100, -4, true, 0, LOWER,
     -4},
    {"wdl loss is an upper bound", Sources::GAVIOTA, KRK_M26 "0 1", 5, -100, 100, 0, true, -31967, UPPER, 0},
    {"mated in 26 plies", Sources::GAVIOTA, KRK_M26 "0 1", 5, -32000, -31000, 0, true, -31973, EXACT, 0},
    {"mated beyond the horizon by 6", Sources::GAVIOTA, KRK_M26 "80 1", 0, -100, 100, 0, true, 0, UPPER, -6},
    {"mated with a clock, sign decides", Sources::GAVIOTA, KRK_M26 "80 1", 0, 0, 100, 0, true, 0, UPPER, 0},
    {"gaviota draw", Sources::GAVIOTA, "8/8/8/2B5/8/2K5/8/k7 w - - 0 1", 2, -100, 100, 0, true, 0, EXACT, 0},
    {"castling rights", Sources::GAVIOTA, "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 0, -100, 100, 0, false, 0, NONE,
     0},

    // Syzygy distance to zeroing and the 50-move rule.
    {"dtz 2 at clock 99 is left open", Sources::SYZYGY, "8/3r4/8/7K/3k4/8/8/7Q b - - 99 1", 0, -100, 100, 0,
     false, 0, NONE, 0},
    {"dtz 2 at clock 100 is a draw", Sources::SYZYGY, "8/3r4/8/7K/3k4/8/8/7Q b - - 100 1", 0, -100, 100, 0,
     true, 0, EXACT, 2},
    {"dtz 50 at clock 50 without the 100 row", Sources::SYZYGY, "8/6K1/8/4r3/8/3k2Q1/8/8 b - - 50 1", 0, -100,
     100, 0, false, 0, NONE, 0},
    {"t = 100 without the 100 row", Sources::SYZYGY, "8/2k5/1r5Q/8/8/8/8/5K2 w - - 51 1", 0, -100, 100, 0,
     false, 0, NONE, 0},
    {"t = 100 in KRBvKR, whose row is 100", Sources::SYZYGY, "3k4/8/2B5/3K4/8/7R/8/1r6 w - - 69 1", 0, -100,
     100, 0, true, 31998 - 31 - 71, LOWER, 0},
    {"t = 101 in KRBvKR", Sources::SYZYGY, "3k4/8/2B5/3K4/8/7R/8/1r6 w - - 70 1", 0, -100, 100, 0, true, 0,
     EXACT, 1},
    {"with a clock the sign of a loss decides", Sources::SYZYGY, "8/6K1/8/4r3/8/3k2Q1/8/8 b - - 50 1", 0, 0,
     100, 0, true, 0, UPPER, 0},
    {"syzygy wdl loss", Sources::SYZYGY, "8/6K1/8/4r3/8/3k2Q1/8/8 b - - 0 1", 0, -100, 100, 0, true, -31900,
     UPPER, 0},
    {"syzygy dtz loss near a mate", Sources::SYZYGY, "8/6K1/8/4r3/8/3k2Q1/8/8 b - - 0 1", 4, -32000, -31000,
     0, true, -31914, UPPER, 0},
    {"syzygy wdl win", Sources::SYZYGY, "8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1", 2, -100, 100, 0, true, 31900,
     LOWER, 0},
    {"syzygy dtz win not deciding", Sources::SYZYGY, "8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1", 2, 31950, 32000, 0,
     true, 31915, LOWER, 0},
    {"syzygy dtz win deciding", Sources::SYZYGY, "8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1", 2, 31800, 31900, 0, true,
     31915, LOWER, 0},
    {"cursed win, dtz 110", Sources::SYZYGY, "6k1/7R/3B4/5K2/4r3/8/8/8 w - - 0 1", 0, -100, 100, 0, true, 0,
     EXACT, 1000},
    {"cursed win keeps a smaller value", Sources::SYZYGY, "6k1/7R/3B4/5K2/4r3/8/8/8 w - - 0 1", 0, -100, 100,
     500, true, 0, EXACT, 500},
    {"cursed win inside the draw band", Sources::SYZYGY, "6k1/7R/3B4/5K2/4r3/8/8/8 w - - 0 1", 0, -100, 30, 0,
     true, 0, EXACT, 1000},
    {"blessed loss, dtz -101", Sources::SYZYGY, "k5B1/8/2K5/8/8/8/2R5/5r2 b - - 0 1", 0, -100, 100, 0, true,
     0, EXACT, -1000},
    {"win one half-move beyond", Sources::SYZYGY, "8/3k4/8/4r3/8/K7/2Q5/8 w - - 50 1", 0, -100, 100, 0, true,
     0, EXACT, 1},
    {"beyond: a larger value goes", Sources::SYZYGY, "8/3k4/8/4r3/8/K7/2Q5/8 w - - 50 1", 0, -100, 100, 3,
     true, 0, EXACT, 1},
    {"beyond: an equal value stays", Sources::SYZYGY, "8/3k4/8/4r3/8/K7/2Q5/8 w - - 50 1", 0, -100, 100, -1,
     true, 0, EXACT, -1},
    {"loss three half-moves beyond", Sources::SYZYGY, "6Q1/8/8/8/4k3/8/1r6/K7 b - - 45 1", 0, -100, 100, 0,
     true, 0, EXACT, -3},
    {"syzygy draw", Sources::SYZYGY, "8/5r2/6K1/5Q2/8/8/k7/8 b - - 0 1", 0, -100, 100, 0, true, 0, EXACT, 0},
    {"syzygy castling rights", Sources::SYZYGY, "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 0, -100, 100, 0, false, 0,
     NONE, 0},
    {"six men", Sources::SYZYGY, "8/8/8/8/8/3k4/1R6/K3Br1r w - - 0 1", 0, -100, 100, 0, false, 0, NONE, 0},

    // Both: Syzygy answers win/draw/loss, Gaviota the distance to mate.
    {"both, wide window", Sources::BOTH, KQK_M9 "0 1", 3, -100, 100, 0, true, 31976, LOWER, 0},
    {"both, near a mate", Sources::BOTH, KQK_M9 "0 1", 3, 31000, 32000, 0, true, 31990, EXACT, 0},
    {"both, beyond: the distance to zeroing decides", Sources::BOTH, KQK_M9 "95 1", 3, -100, 100, 0, true, 0,
     EXACT, 4},

    // Win/draw/loss files alone.
    {"wdl only: a clock leaves a win open", Sources::WDL_ONLY, "8/3k4/8/4r3/8/K7/2Q5/8 w - - 50 1", 0, -100,
     100, 0, false, 0, NONE, 0},
    {"wdl only: cursed win", Sources::WDL_ONLY, "6k1/7R/3B4/5K2/4r3/8/8/8 w - - 0 1", 0, -100, 100, 0, true,
     0, EXACT, 1000},

    {"no source", Sources::NONE, "8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1", 0, -100, 100, 0, false, 0, NONE, 0},
};

TEST_F(TBProbeTest, ScoreAndFiftyMoveRules) {
    int ran = 0;
    for (const ScoreCase& c : scoreCases) {
        // A missing set of files drops only its own rows, so the others still run.
        if (!use(c.sources))
            continue;
        ran++;
        Position pos = TextIO::parseFen(c.fen);
        // The probe gets a modifiable position and may try moves on it. Comparing the key
        // afterwards shows that it was put back.
        const uint64_t key = pos.hashKey;
        TTEntry ent;
        // The evaluation field is an input too: the probe weighs a new miss distance against the
        // value already there.
        ent.setEvalScore(c.presetEval);
        const bool ok = TBProbe::tbProbe(pos, c.ply, c.alpha, c.beta, tt, ent, men(pos));
        SCOPED_TRACE(std::string(c.what) + ": " + c.fen);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(pos.hashKey, key);
        if (ok) {
            EXPECT_EQ(ent.rawScore(), c.stored);
            EXPECT_EQ(typeName(ent.getType()), typeName(c.type));
            EXPECT_EQ(ent.getEvalScore(), c.eval);
            // Tablebase answers carry a score but no best move, so the entry's move must still be
            // the empty one.
            EXPECT_EQ(ent.getMove(), Move());
        }
    }
    if (ran == 0)
        GTEST_SKIP() << "no tablebase files";
}

// A distance of 50 at clock 50 counts only for a material whose longest distance is
// exactly 100, where it is the last zeroing move the rule allows.
TEST_F(TBProbeTest, DistanceToZeroingHundredRow) {
    USE_SOURCES(Sources::SYZYGY);
    Position pos = TextIO::parseFen("8/6K1/8/4r3/8/3k2Q1/8/8 b - - 50 1");
    const int id = int(pos.materialId);
    // Exchanges the two 16-bit halves of the id, so that the row for the same material with
    // colours swapped is changed as well. The unsigned casts keep the right shift from spreading a
    // set top bit into the upper half.
    const int swappedId = int((uint32_t(id) >> 16) | (uint32_t(id) << 16));
    // Reading with at() requires the row to exist already. One saved value is later written back
    // to both rows, which relies on the two being equal before the change.
    const int saved = TBProbe::maxDTZ.at(id);
    TBProbe::maxDTZ[id] = TBProbe::maxDTZ[swappedId] = 100;
    TTEntry ent;
    int score = 0;
    // Distance 50 at clock 50 makes exactly 100. Both the distance probe and the full probe run
    // while the altered rows are in place.
    const bool dtzOk = TBProbe::rtbProbeDTZ(pos, 0, score, ent);
    TTEntry probed;
    const bool ok = TBProbe::tbProbe(pos, 0, -100, 100, tt, probed, men(pos));
    // Restored before the first assertion, because a failing ASSERT_TRUE leaves the test at once
    // and would carry the altered global rows into later tests.
    TBProbe::maxDTZ[id] = TBProbe::maxDTZ[swappedId] = saved;

    EXPECT_TRUE(dtzOk);
    // The sum is -31914, the same value the score table expects for this loss at clock 0.
    EXPECT_EQ(score, 50 + 34 - 31998);  // distance 50 plus the sub-mate term of KQvKR
    ASSERT_TRUE(ok);
    EXPECT_EQ(probed.rawScore(), 50 + 34 - 31998);
    EXPECT_EQ(typeName(probed.getType()), "UPPER");

    // The same distance with clock 0 needs no such row; with clock 51 it lies beyond.
    pos.setHalfMoveClock(0);
    EXPECT_TRUE(TBProbe::rtbProbeDTZ(pos, 0, score, ent));
    EXPECT_EQ(score, 50 + 34 - 31998);
    // 51 + 50 = 101 is one past the limit, so the probe still answers but calls it a draw. The
    // evaluation field records the miss of one ply, negative because the side to move is the one
    // losing.
    pos.setHalfMoveClock(51);
    TTEntry beyond;
    EXPECT_TRUE(TBProbe::rtbProbeDTZ(pos, 0, score, beyond));
    EXPECT_EQ(score, 0);
    EXPECT_EQ(beyond.getEvalScore(), -1);
}

TEST_F(TBProbeTest, DistanceToZeroingDrawClearsFiftyMoveInfo) {
    USE_SOURCES(Sources::SYZYGY);
    Position pos = TextIO::parseFen("8/5r2/6K1/5Q2/8/8/k7/8 b - - 0 1");
    TTEntry ent;
    // Both outputs start with values that are wrong for a draw, 7 here and 1 for the score, so a
    // probe that left either untouched would be caught.
    ent.setEvalScore(7);
    int score = 1;
    ASSERT_TRUE(TBProbe::rtbProbeDTZ(pos, 0, score, ent));
    EXPECT_EQ(score, 0);
    EXPECT_EQ(ent.getEvalScore(), 0);
}

// The distance is recovered from the score as n = 31999 - ply - |score|. The first pair gives 60 +
// 40 = 100, which fits, and 61 + 40 = 101, which does not; the negative scores follow the same
// rule for the losing side.
TEST_F(TBProbeTest, MateUsableAndStoreBound50) {
    // Distance to mate n plies plus the clock must not exceed 100.
    EXPECT_TRUE(TBProbe::mateUsable(31999 - 3 - 60, 3, 40));
    EXPECT_FALSE(TBProbe::mateUsable(31999 - 3 - 61, 3, 40));
    EXPECT_TRUE(TBProbe::mateUsable(-(31999 - 7 - 100), 7, 0));
    EXPECT_FALSE(TBProbe::mateUsable(-(31999 - 7 - 100), 7, 1));

    TTEntry win;
    // Stores a draw score whose bound type keeps the direction of the result: LOWER for a spoilt
    // win, UPPER for a spoilt loss. The evaluation gets the excess, here 61 + 40 - 100 = 1, and
    // below 100 + 12 - 100 = 12 with a minus sign.
    TBProbe::storeBound50(31999 - 3 - 61, 3, 40, win);
    EXPECT_EQ(win.rawScore(), 0);
    EXPECT_EQ(typeName(win.getType()), "LOWER");
    EXPECT_EQ(win.getEvalScore(), 1);
    TTEntry loss;
    TBProbe::storeBound50(-(31999 - 7 - 100), 7, 12, loss);
    EXPECT_EQ(typeName(loss.getType()), "UPPER");
    EXPECT_EQ(loss.getEvalScore(), -12);
}

// ---------------------------------------------------------------------------------------
// Gaviota probe data and the en-passant correction.

TEST_F(TBProbeTest, GaviotaProbeData) {
    // Converting a position into probe data needs no files, so the result is ignored and the test
    // is not skipped.
    use(Sources::NONE);
    Position pos = TextIO::parseFen("r3k2r/8/8/8/4Pp2/8/8/R3K2R b KQkq e3 0 1");
    GtbProbeData d;
    TBProbe::getGTBProbeData(pos, d);
    EXPECT_EQ(d.stm, 1);
    // Squares count from a1 = 0 along the ranks, so e3 is 2 * 8 + 4 = 20. The value 64, one past
    // the last square, means that there is no en-passant square.
    EXPECT_EQ(d.epsq, 20);
    EXPECT_EQ(d.castles, 15);
    // Pieces are listed by rising square number and each list is closed by square 64 with piece
    // code 0. White has rook a1, king e1, rook h1 and pawn e4, which gives 0, 4, 7, 28 with codes
    // 4, 6, 4, 1.
    const int wSq[] = {0, 4, 7, 28, 64}, bSq[] = {29, 56, 60, 63, 64};
    const int wP[] = {4, 6, 4, 1, 0}, bP[] = {1, 4, 6, 4, 0};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(d.wSq[i], wSq[i]) << i;
        EXPECT_EQ(d.bSq[i], bSq[i]) << i;
        EXPECT_EQ(int(d.wP[i]), wP[i]) << i;
        EXPECT_EQ(int(d.bP[i]), bP[i]) << i;
    }
    EXPECT_EQ(d.materialId, int(pos.materialId));

    // Grants one castling right at a time to pin each bit: 8, 4, 2 and 1 for K, Q, k and q.
    // Together they make the 15 expected above. These positions have no en-passant square, so the
    // same loop also checks the value 64.
    struct Castles {
        const char* fen;
        int bits;
    } castles[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w K - 0 1", 8}, {"r3k2r/8/8/8/8/8/8/R3K2R w Q - 0 1", 4},
        {"r3k2r/8/8/8/8/8/8/R3K2R w k - 0 1", 2}, {"r3k2r/8/8/8/8/8/8/R3K2R w q - 0 1", 1},
        {"8/8/8/8/2k5/8/1q6/K7 w - - 0 1", 0},
    };
    for (const Castles& c : castles) {
        TBProbe::getGTBProbeData(TextIO::parseFen(c.fen), d);
        EXPECT_EQ(d.castles, c.bits) << c.fen;
        EXPECT_EQ(d.stm, 0) << c.fen;
        EXPECT_EQ(d.epsq, 64) << c.fen;
    }
}

TEST_F(TBProbeTest, GaviotaScoresBothColours) {
    USE_SOURCES(Sources::GAVIOTA);
    struct Case {
        const char* fen;
        // Expected scores for the distance and the win/draw/loss probe. Both move towards 0 with
        // the ply, as 31990 at ply 0 becomes 31984 at ply 6. The win/draw/loss value is the weaker
        // claim and lies nearer to 0 than the exact mate.
        int ply, dtm, wdl;
    } cases[] = {
        {KQK_M9 "0 1", 0, 31990, 31979},
        {KQK_M9 "0 1", 6, 31984, 31973},
        {KRK_M26 "0 1", 0, -31973, -31967},
        {KRK_M26 "0 1", 3, -31970, -31964},
        {"8/8/8/8/2k5/8/1q6/K7 w - - 0 1", 1, 0, 0},
        {"K7/5q2/8/6k1/8/8/8/8 b - - 0 1", 0, 31990, 31979},  // the first case with colours swapped
    };
    for (const Case& c : cases) {
        Position pos = TextIO::parseFen(c.fen);
        // Starts at 1 so that the drawn case passes only if the probe really writes its 0.
        int s = 1;
        ASSERT_TRUE(TBProbe::gtbProbeDTM(pos, c.ply, s)) << c.fen;
        EXPECT_EQ(s, c.dtm) << c.fen;
        ASSERT_TRUE(TBProbe::gtbProbeWDL(pos, c.ply, s)) << c.fen;
        EXPECT_EQ(s, c.wdl) << c.fen;
    }
    // More men than the files cover: no probe.
    Position five = TextIO::parseFen("8/8/8/8/8/3k4/1R6/K3Br1r w - - 0 1");
    int s = 0;
    EXPECT_FALSE(TBProbe::gtbProbeDTM(five, 0, s));
    EXPECT_FALSE(TBProbe::gtbProbeWDL(five, 0, s));
}

TEST_F(TBProbeTest, EnPassantCorrection) {
    USE_SOURCES(Sources::GAVIOTA);
    // Another legal move exists: the draw stands.
    {
        Position pos = TextIO::parseFen("8/8/8/3pP3/8/8/k7/4K3 w - d6 0 1");
        // Score 0 with ok true is the state after a probe has found a draw without regard to en
        // passant. The correction updates both in place, and the second call goes on from what the
        // first one left.
        int score = 0;
        bool ok = true;
        TBProbe::handleEpDTM(pos, 0, score, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(score, 0);
        TBProbe::handleEpWDL(pos, 0, score, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(score, 0);
    }
    // The only legal move is the en-passant capture, whose position no file covers:
    // the correction fails, so the draw is not claimed.
    {
        Position pos = TextIO::parseFen("8/8/1p6/1Pp5/K7/8/k7/8 w - c6 0 1");
        MoveList moves;
        MoveGenerator::legalMoves(pos, moves);
        // Guards the premise of the case. The squares a3 and b3 are covered by the black king, b4
        // and a5 by the pawns, and the b5 pawn is blocked, so only b5xc6 remains. It leaves four
        // men, more than the Gaviota files hold.
        ASSERT_EQ(moves.size, 1);
        const uint64_t key = pos.hashKey;
        int score = 0;
        bool ok = true;
        TBProbe::handleEpDTM(pos, 0, score, ok);
        EXPECT_FALSE(ok);
        // The distance variant has just cleared the flag, so it must be set again for the
        // win/draw/loss variant to be tested on its own.
        ok = true;
        TBProbe::handleEpWDL(pos, 0, score, ok);
        EXPECT_FALSE(ok);
        // The correction has to look at the position after the capture; the key shows that the
        // caller's position is unchanged at the end.
        EXPECT_EQ(pos.hashKey, key);
    }
}

// ---------------------------------------------------------------------------------------
// Initialisation and option changes.

TEST_F(TBProbeTest, DefaultsLeaveOnlyTheGeneratedTables) {
    USE_SOURCES(Sources::NONE);
    EXPECT_EQ(TBProbe::maxPieces, 4);
    EXPECT_EQ(Position::tablebasePieceLimit(), 4);
    EXPECT_EQ(TBProbe::gtbMaxPieces, 0);
    EXPECT_EQ(SyzygyProber::maxPieces, 0);
    // This reports tablebase files only. It is false although the generated tables alone already
    // raise the limit to 4 men.
    EXPECT_FALSE(TBProbe::tbAvailable());
    EXPECT_TRUE(TBProbe::tablesInitialized);
    EXPECT_TRUE(TBProbe::gtbInitialized);
}

TEST_F(TBProbeTest, PathChangesReinitialiseTheProbers) {
    const std::string gtb = tbtest::gaviotaPath(), rtb = tbtest::syzygyPath();
    // An empty path means that the files were not found. The test needs both sets, because it
    // switches each one on and off separately.
    if (gtb.empty() || rtb.empty())
        GTEST_SKIP() << "tablebase files missing";
    USE_SOURCES(Sources::NONE);
    Position kqk = TextIO::parseFen(KQK_M9 "0 1");
    int s = 0;
    EXPECT_FALSE(TBProbe::gtbProbeDTM(kqk, 0, s));

    // Loading Syzygy files prints an info line, so captured output serves as evidence: text
    // appears when the prober is initialised, and the repeated calls below must stay silent.
    testing::internal::CaptureStdout();
    TBProbe::initialize("", 16, rtb);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("info string Found"), std::string::npos) << out;
    EXPECT_EQ(SyzygyProber::maxPieces, 5);
    EXPECT_EQ(TBProbe::maxPieces, 5);
    EXPECT_TRUE(TBProbe::tbAvailable());
    EXPECT_EQ(TBProbe::currentRtbPath, rtb);
    // The position's clock key follows the new limit: five men now mix every clock value.
    EXPECT_EQ(Position::tablebasePieceLimit(), 5);
    const Position fiveMen = TextIO::parseFen("4k3/8/8/8/8/8/8/RQ2K2R w - - 3 1");
    EXPECT_EQ(fiveMen.hashKeyWithClock(), fiveMen.hashKey ^ Position::halfMoveKeys[3]);

    // The same values again: nothing is re-initialised.
    testing::internal::CaptureStdout();
    TBProbe::initialize("", 16, rtb);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");

    TBProbe::initialize(gtb, 16, rtb);
    EXPECT_EQ(TBProbe::gtbMaxPieces, 3);
    EXPECT_EQ(TBProbe::maxPieces, 5);
    EXPECT_EQ(TBProbe::currentGtbWdlFraction, 8);  // Syzygy covers more men
    // Besides checking the score, this probe makes the hard-probe counter positive, which the
    // cache check below depends on.
    ASSERT_TRUE(TBProbe::gtbProbeDTM(kqk, 0, s));
    EXPECT_EQ(s, 31990);

    // A Gaviota cache change restarts the Gaviota prober alone.
    {
        // The counter shows whether the Gaviota prober was restarted. A call with equal values
        // must leave it as it is, while a new cache size resets it to 0. The empty output shows
        // that Syzygy was not loaded again.
        GaviotaProber::GtbCacheStats before;
        GaviotaProber::gtbCacheStats(&before);
        EXPECT_GT(before.dtmHardProbes, 0u);
        testing::internal::CaptureStdout();
        TBProbe::initialize(gtb, 16, rtb);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        GaviotaProber::GtbCacheStats same;
        GaviotaProber::gtbCacheStats(&same);
        EXPECT_EQ(same.dtmHardProbes, before.dtmHardProbes);
        testing::internal::CaptureStdout();
        TBProbe::initialize(gtb, 8, rtb);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        GaviotaProber::GtbCacheStats restarted;
        GaviotaProber::gtbCacheStats(&restarted);
        EXPECT_EQ(restarted.dtmHardProbes, 0u);
        EXPECT_EQ(TBProbe::currentGtbCacheMB, 8);
    }

    // Dropping the Syzygy path: Gaviota alone, which now gets most of the cache for
    // win/draw/loss blocks on the call after the one that found it the larger source.
    TBProbe::initialize(gtb, 8, "");
    EXPECT_EQ(SyzygyProber::maxPieces, 0);
    EXPECT_EQ(TBProbe::maxPieces, 4);
    // Gaviota's limit of 3 is already known from the earlier calls and now exceeds Syzygy's 0, so
    // the share moves from 8 to 96 in this very call.
    EXPECT_EQ(TBProbe::currentGtbWdlFraction, 96);
    EXPECT_TRUE(TBProbe::tbAvailable());

    TBProbe::initialize("", 8, "");
    EXPECT_EQ(TBProbe::gtbMaxPieces, 0);
    EXPECT_FALSE(TBProbe::tbAvailable());
    EXPECT_FALSE(TBProbe::gtbProbeDTM(kqk, 0, s));
    // The direct calls above went past use(), so current no longer describes the layer. Forgetting
    // it keeps a later use() from returning early on a stale match.
    current = Sources(-1);
}

// Gaviota files alone: the call that sets the path still uses share 8 (the previous
// maximum was 0); the next call, with the same values, restarts with share 96.
TEST_F(TBProbeTest, GaviotaCacheShare) {
    const std::string gtb = tbtest::gaviotaPath();
    if (gtb.empty())
        GTEST_SKIP() << "Gaviota files missing";
    // Starting without sources puts the Gaviota limit at 0, which the first call below needs in
    // order to choose share 8.
    USE_SOURCES(Sources::NONE);
    TBProbe::initialize(gtb, 4, "");
    EXPECT_EQ(TBProbe::gtbMaxPieces, 3);
    EXPECT_EQ(TBProbe::currentGtbWdlFraction, 8);
    TBProbe::initialize(gtb, 4, "");
    EXPECT_EQ(TBProbe::currentGtbWdlFraction, 96);
    EXPECT_EQ(TBProbe::gtbMaxPieces, 3);
    // A third identical call finds share 96 already in force, so the setting is stable and does
    // not swing back.
    TBProbe::initialize(gtb, 4, "");
    EXPECT_EQ(TBProbe::currentGtbWdlFraction, 96);
    current = Sources(-1);
}

// The options reach the layer through the listener that engine set-up installs.
TEST_F(TBProbeTest, OptionsReinitialise) {
    const std::string gtb = tbtest::gaviotaPath(), rtb = tbtest::syzygyPath();
    if (gtb.empty() || rtb.empty())
        GTEST_SKIP() << "tablebase files missing";
    USE_SOURCES(Sources::NONE);
    // Each expectation follows its setter directly, so the listener has to re-initialise before
    // setFromText returns. The Gaviota options are changed one at a time, which leads through a
    // state with the path set and the former cache size.
    UciParams::rtbPath->setFromText(rtb);
    EXPECT_EQ(TBProbe::currentRtbPath, rtb);
    EXPECT_EQ(SyzygyProber::maxPieces, 5);
    UciParams::gtbPath->setFromText(gtb);
    EXPECT_EQ(TBProbe::currentGtbPath, gtb);
    EXPECT_EQ(TBProbe::gtbMaxPieces, 3);
    UciParams::gtbCache->setFromText("3");
    EXPECT_EQ(TBProbe::currentGtbCacheMB, 3);
    // The options are global. Clearing both paths and shrinking the cache keeps later tests from
    // inheriting the files, and also checks that an empty path switches a prober off.
    UciParams::rtbPath->setFromText("");
    UciParams::gtbPath->setFromText("");
    UciParams::gtbCache->setFromText("1");
    EXPECT_EQ(SyzygyProber::maxPieces, 0);
    EXPECT_EQ(TBProbe::gtbMaxPieces, 0);
    EXPECT_EQ(TBProbe::maxPieces, 4);
    current = Sources(-1);
}

// ---------------------------------------------------------------------------------------
// Root filtering.

TEST_F(TBProbeTest, FilterRefusals) {
    // Each root fails a different condition for filtering. The one beyond the horizon is a win
    // that the 50-move rule turns into a draw: the score table rates it one half-move too long at
    // clock 50.
    USE_SOURCES(Sources::SYZYGY);
    struct Case {
        const char* what;
        const char* fen;
    } cases[] = {
        {"more men than any table", TextIO::startPosFEN.c_str()},
        {"drawn", "8/5r2/6K1/5Q2/8/8/k7/8 b - - 0 1"},
        {"lost", "8/6K1/8/4r3/8/3k2Q1/8/8 b - - 0 1"},
        {"cursed win", "6k1/7R/3B4/5K2/4r3/8/8/8 w - - 0 1"},
        {"won beyond the horizon", "8/3k4/8/4r3/8/K7/2Q5/8 w - - 50 1"},
        {"castling rights", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"},
    };
    for (const Case& c : cases) {
        Position pos = TextIO::parseFen(c.fen);
        MoveList legal;
        MoveGenerator::legalMoves(pos, legal);
        std::vector<Move> keep;
        EXPECT_FALSE(TBProbe::filterRootMoves(pos, legal, keep, tt)) << c.what;
    }
    // The root below is a win in 49 plies to zeroing by the Syzygy tables, and with four men it
    // lies outside the generated ones, so the refusal comes from the lack of a source.
    use(Sources::NONE);
    Position pos = TextIO::parseFen("8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1");
    MoveList legal;
    MoveGenerator::legalMoves(pos, legal);
    std::vector<Move> keep;
    EXPECT_FALSE(TBProbe::filterRootMoves(pos, legal, keep, tt)) << "no source";
}

// Totals over a sweep: roots that had a legal move, roots where the filter took effect, and moves
// removed from those.
struct FilterStats {
    int roots = 0, filtered = 0, dropped = 0;
};

// Oracle from the Syzygy files themselves: a filtered root is won under the 50-move rule
// and the kept moves hold a move that keeps that win. With distances, the kept moves hold
// one of the fastest (the tables may count whole moves: one ply of slack); without, no
// dropped move wins at all.
void checkFilter(Position& pos, TranspositionTable& tt, bool distances, FilterStats& st) {
    MoveList legal;
    MoveGenerator::legalMoves(pos, legal);
    if (legal.size == 0)
        return;
    st.roots++;
    // The filter has to judge the moves of this root; an unchanged key shows that the position
    // came back as it was.
    const uint64_t key = pos.hashKey;
    std::vector<Move> keep;
    const bool filtered = TBProbe::filterRootMoves(pos, legal, keep, tt);
    ASSERT_EQ(pos.hashKey, key);
    if (!filtered)
        return;
    st.filtered++;
    const std::string fen = TextIO::writeFen(pos);
    int ok = 0;
    // Syzygy rates a win that holds under the 50-move rule as 2 and a cursed win as 1. A filtered
    // root must have the full 2.
    const int wdl = SyzygyProber::probeWDL(pos, &ok);
    ASSERT_TRUE(ok) << fen;
    ASSERT_EQ(wdl, 2) << fen;
    // Win/draw/loss ignores the clock already run, so the distance is added to it here. Without
    // distance files this part cannot be checked.
    if (distances) {
        const int d = SyzygyProber::probeDTZ(pos, &ok);
        ASSERT_TRUE(ok) << fen;
        ASSERT_GT(d, 0) << fen;
        ASSERT_LE(d + pos.getHalfMoveClock(), 100) << fen;
    }
    ASSERT_FALSE(keep.empty()) << fen;
    // Index of the next kept move to be met while walking the legal list. It advances only on a
    // match, so it reaches keep.size() only if the kept moves are a subsequence in legal order.
    size_t k = 0;
    constexpr int NO_WIN = 1000;
    int bestKept = NO_WIN, bestAll = NO_WIN;  // plies to the next zeroing move of a winning move
    for (int i = 0; i < legal.size; i++) {
        const Move& m = legal.m[i];
        const bool kept = k < keep.size() && keep[k] == m;
        if (kept)
            k++;
        // Determined before makeMove, since the test reads the board as it stands ahead of the
        // move.
        const bool zeroing = isZeroing(pos, m);
        UndoInfo ui;
        pos.makeMove(m, ui);
        const int childWdl = SyzygyProber::probeWDL(pos, &ok);
        // The child is rated for the opponent, so -2, a loss that the 50-move rule does not save,
        // is a win for the root side.
        const bool wins = ok && childWdl == -2;
        // A winning zeroing move counts as distance 0 because it restarts the clock. Without
        // distance files all winning moves share this 0, and only win or no win is compared.
        int dist = wins ? 0 : NO_WIN;
        if (wins && distances && !zeroing) {
            const int dc = SyzygyProber::probeDTZ(pos, &ok);
            // Distances of one or two plies may be one ply short (whole moves): at the
            // 50-move boundary they get that ply of slack.
            const int limit = dc >= -2 ? 101 : 100;
            // The clock read here already includes the move just made. With clock 61, dc = -39
            // makes 100 and gives distance 39, while dc = -40 makes 101 and counts as no win. At
            // clock 99, dc = -2 also makes 101 but passes thanks to the slack.
            dist = ok && dc < 0 && -dc + pos.getHalfMoveClock() <= limit ? -dc : NO_WIN;
        }
        pos.unMakeMove(m, ui);
        bestAll = std::min(bestAll, dist);
        if (kept) {
            bestKept = std::min(bestKept, dist);
        } else {
            st.dropped++;
            if (!distances) {
                EXPECT_FALSE(wins) << fen << " dropped a winning move " << TextIO::formatUciMove(m);
            }
        }
    }
    EXPECT_EQ(k, keep.size()) << fen << ": kept moves out of order";
    EXPECT_LT(bestKept, NO_WIN) << fen << ": no kept move keeps the win";
    // The filter need not keep the very fastest move. If the best distance overall is 12, a kept
    // move with 13 is accepted and one with 14 is not.
    EXPECT_LE(bestKept, bestAll + 1) << fen << ": the fastest wins were dropped";
}

void filterSweep(TranspositionTable& tt, bool distances, FilterStats& st) {
    const char* materials[] = {"KQvKR", "KRvKB", "KRvKN", "KBNvK",  "KQvKP",  "KRvKP",  "KPvKP",
                               "KBBvK", "KPPvK", "KQvKQ", "KRPvKR", "KRBvKR", "KRNvKR", "KRRvKR"};
    const int perMaterial = testdata::fullTests ? 600 : 40;
    // The fixed seed gives the same positions in each run, so a reported failure can be repeated.
    Random rng(2024);
    for (const char* m : materials) {
        for (int i = 0; i < perMaterial; i++) {
            // Every second position gets a random clock, so wins are tested with moves already
            // used up as well as with the clock that randomPosition leaves.
            Position pos = rtbtest::randomPosition(m, rng);
            if (i % 2)
                pos.setHalfMoveClock(rng.nextInt(100));
            checkFilter(pos, tt, distances, st);
            // A failed ASSERT inside checkFilter returns only from that function, so the sweep has
            // to look for it and stop itself.
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST_F(TBProbeTest, FilterKeepsTheWinWithSyzygy) {
    USE_SOURCES(Sources::SYZYGY);
    FilterStats st;
    filterSweep(tt, true, st);
    EXPECT_GT(st.roots, 0);
    std::cout << "[ filter  ] syzygy: " << st.roots << " roots, " << st.filtered << " filtered, "
              << st.dropped << " moves dropped\n";
}

TEST_F(TBProbeTest, FilterKeepsTheWinWithWinDrawLossOnly) {
    USE_SOURCES(Sources::WDL_ONLY);
    FilterStats st;
    filterSweep(tt, false, st);
    // The checks in checkFilter do nothing for roots that are left unfiltered. Requiring filtered
    // roots and dropped moves shows that the oracle had something to judge.
    EXPECT_GT(st.filtered, 0);
    EXPECT_GT(st.dropped, 0);
    std::cout << "[ filter  ] wdl only: " << st.roots << " roots, " << st.filtered << " filtered, "
              << st.dropped << " moves dropped\n";
}

// Exact mates at the root: the best move reaches the root value exactly, so nothing is
// filtered; drawn roots are never filtered either.
TEST_F(TBProbeTest, FilterLeavesGaviotaMatesWhole) {
    for (Sources s : {Sources::GAVIOTA, Sources::BOTH}) {
        // Written out and not through USE_SOURCES, whose message would name the source. The loop
        // needs both configurations, and a missing one ends the test as skipped.
        if (!use(s))
            GTEST_SKIP() << "tablebase files missing";
        Random rng(7);
        int won = 0;
        for (const char* m : {"KQvK", "KRvK", "KPvK", "KBvK"}) {
            for (int i = 0; i < 60; i++) {
                Position pos = rtbtest::randomPosition(m, rng);
                if (i % 3 == 0)
                    pos.setHalfMoveClock(rng.nextInt(100));
                MoveList legal;
                MoveGenerator::legalMoves(pos, legal);
                TTEntry root;
                // Scores above 16000 count as forced wins. The count proves that the sweep held
                // won roots; drawn ones alone would satisfy the expectation without testing mates.
                if (TBProbe::tbProbe(pos, 0, -32000, 32000, tt, root, men(pos)) && root.getScore(0) > 16000)
                    won++;
                std::vector<Move> keep;
                // With exact mates the ply offset cancels out. A root mate in 9 scores 31990; its
                // best move leaves the opponent mated in 8 at ply 1, which is -(31999 - 1 - 8) =
                // -31990, or 31990 again once negated.
                EXPECT_FALSE(TBProbe::filterRootMoves(pos, legal, keep, tt)) << TextIO::writeFen(pos);
            }
        }
        EXPECT_GT(won, 0) << sourceName(s);
    }
}

// The value of each legal move for the root side as the tables rate it, with the bound
// type of the child's entry; EMPTY when no source answers.
struct ChildRating {
    Move move;
    // Negated from the child's score, so a larger value is better for the root side. It is a
    // filler 0 when the type is EMPTY, so the type has to be looked at first.
    int value;
    // Still from the child's point of view, not turned with the value: UPPER limits what the
    // opponent can get, so the root side has at least the value.
    BoundType type;
};

std::vector<ChildRating> rateChildren(Position& pos, TranspositionTable& tt) {
    MoveList legal;
    MoveGenerator::legalMoves(pos, legal);
    std::vector<ChildRating> out;
    for (int i = 0; i < legal.size; i++) {
        UndoInfo ui;
        pos.makeMove(legal.m[i], ui);
        TTEntry child;
        // The child is probed at ply 1 and read back with the same ply, which makes its value
        // comparable with a root score taken at ply 0.
        if (TBProbe::tbProbe(pos, 1, -32000, 32000, tt, child, men(pos)))
            out.push_back({legal.m[i], -child.getScore(1), child.getType()});
        else
            out.push_back({legal.m[i], 0, BoundType::EMPTY});
        pos.unMakeMove(legal.m[i], ui);
    }
    return out;
}

// Some distance tables count whole moves, so the best move can be rated one below the
// root value: it stays, the slower moves go, and the filtering takes effect.
TEST_F(TBProbeTest, FilterOneBelowStays) {
    USE_SOURCES(Sources::SYZYGY);
    Position pos = TextIO::parseFen("8/8/1r6/7Q/8/4K3/8/5k2 w - - 0 1");
    TTEntry root;
    ASSERT_TRUE(TBProbe::tbProbe(pos, 0, -32000, 32000, tt, root, men(pos)));
    const int rootScore = root.getScore(0);
    ASSERT_GT(rootScore, 16000);
    for (const ChildRating& c : rateChildren(pos, tt)) {
        if (c.move == TextIO::parseUciMove("h5h1")) {
            // A non-zeroing move normally shortens the distance by one, which the extra ply makes
            // up for, so the values agree. Here the child's distance equals the root's, and the
            // ply costs one point.
            EXPECT_EQ(c.value, rootScore - 1);
            EXPECT_EQ(typeName(c.type), "UPPER");
        } else {
            EXPECT_LT(c.value, rootScore - 1) << TextIO::formatUciMove(c.move);
        }
    }
    MoveList legal;
    MoveGenerator::legalMoves(pos, legal);
    std::vector<Move> keep;
    EXPECT_TRUE(TBProbe::filterRootMoves(pos, legal, keep, tt));
    // The margin of one point decides this case: the best move lies at rootScore - 1 and is kept,
    // and the others lie lower and go.
    EXPECT_EQ(keep, uciMoves({"h5h1"}));
}

// A move rated at the root value or more with a bound that holds it for the root side
// leaves the list whole; otherwise the filtering takes effect.
TEST_F(TBProbeTest, FilterAbandonsWhenAMoveReachesTheRootValue) {
    USE_SOURCES(Sources::SYZYGY);
    Random rng(31);
    int abandoned = 0;
    for (const char* m : {"KQvK", "KRvK", "KQvKR", "KRPvKR"}) {
        for (int i = 0; i < 40; i++) {
            Position pos = rtbtest::randomPosition(m, rng);
            TTEntry root;
            // Only won roots whose score is exact or a lower bound are of interest; draws, losses
            // and unanswered positions are passed over.
            if (!TBProbe::tbProbe(pos, 0, -32000, 32000, tt, root, men(pos)) || root.getScore(0) <= 16000 ||
                root.getType() == BoundType::UPPER)
                continue;
            const int rootScore = root.getScore(0);
            bool reaches = false;
            // A child of type LOWER promises the opponent at least its score, so for the root side
            // the value is only a ceiling and proves nothing. EXACT and UPPER children do
            // guarantee it.
            for (const ChildRating& c : rateChildren(pos, tt))
                reaches = reaches ||
                          (c.type != BoundType::EMPTY && c.type != BoundType::LOWER && c.value >= rootScore);
            MoveList legal;
            MoveGenerator::legalMoves(pos, legal);
            std::vector<Move> keep;
            const bool f = TBProbe::filterRootMoves(pos, legal, keep, tt);
            EXPECT_EQ(f, !reaches) << TextIO::writeFen(pos);
            abandoned += !f;
        }
    }
    // Shows that the sweep met roots where the filter stood aside, so that both outcomes of the
    // rule are not left to chance.
    EXPECT_GT(abandoned, 0);
}

// ---------------------------------------------------------------------------------------
// Principal-variation extension.

// Plays pv from fen and checks that every move is legal; returns the last position.
Position playLine(const std::string& fen, const std::vector<Move>& pv) {
    // Reports through EXPECT because the function returns a position, and ASSERT works only in
    // functions returning void. It stops at the first illegal move, since playing it would give a
    // meaningless board.
    Position pos = TextIO::parseFen(fen);
    for (const Move& m : pv) {
        MoveList legal;
        MoveGenerator::legalMoves(pos, legal);
        bool found = false;
        for (int i = 0; i < legal.size; i++)
            found = found || legal.m[i] == m;
        EXPECT_TRUE(found) << fen << ": illegal " << TextIO::formatUciMove(m);
        if (!found)
            break;
        UndoInfo ui;
        pos.makeMove(m, ui);
    }
    return pos;
}

bool checkmated(Position& pos) {
    MoveList legal;
    MoveGenerator::legalMoves(pos, legal);
    // The check test is needed because a stalemate also has no legal moves.
    return legal.size == 0 && MoveGenerator::inCheck(pos);
}

TEST_F(TBProbeTest, ExtendPVFollowsTheMateToTheEnd) {
    USE_SOURCES(Sources::GAVIOTA);
    Random rng(5);
    int extended = 0;
    for (const char* m : {"KQvK", "KRvK", "KPvK"}) {
        for (int i = 0; i < 25; i++) {
            Position root = rtbtest::randomPosition(m, rng);
            int s = 0;
            ASSERT_TRUE(TBProbe::gtbProbeDTM(root, 0, s));
            std::vector<Move> pv;
            TBProbe::extendPV(root, pv, tt);
            const std::string fen = TextIO::writeFen(root);
            // A drawn root offers no mate to follow, so the empty line must stay empty.
            if (s == 0) {
                EXPECT_TRUE(pv.empty()) << fen;
                continue;
            }
            extended++;
            // Recovers the mate distance from the ply-0 score: 31990 and -31990 both give 9 plies.
            // The line must have exactly that length, neither cut short nor padded with slower
            // moves.
            const int plies = 31999 - std::abs(s);
            EXPECT_EQ(int(pv.size()), plies) << fen;
            Position end = playLine(fen, pv);
            EXPECT_TRUE(checkmated(end)) << fen;
            // The mated side is the one the root score says.
            EXPECT_EQ(end.isWhiteMove(), (s > 0) != root.isWhiteMove()) << fen;
        }
    }
    // Guards against a sweep of mostly drawn positions, which would skip the checks above.
    EXPECT_GT(extended, 20);
}

TEST_F(TBProbeTest, ExtendPVCutsWhereTheMateFitsTheHorizon) {
    USE_SOURCES(Sources::GAVIOTA);
    // Black to move; after b1c2 a3b4 c2b2 white mates in 7 plies. The positions before
    // are mates in 19 and 18 plies, too far for the clock.
    const std::string start = "4R3/8/8/8/8/K7/8/1k6 b - - ";
    const std::vector<Move> line = uciMoves({"b1c2", "a3b4", "c2b2", "e8e1"});
    {
        // The first three moves raise the clock from 87 to 90, and 90 + 7 = 97 fits. One and two
        // moves in, the sums are 88 + 19 and 89 + 18, both 107, so the cut cannot come earlier.
        Position pos = playLine(start + "87 1", std::vector<Move>(line.begin(), line.begin() + 3));
        int s = 0;
        ASSERT_TRUE(TBProbe::gtbProbeDTM(pos, 0, s));
        ASSERT_EQ(s, 31999 - 7);
        EXPECT_EQ(pos.getHalfMoveClock(), 90);
    }
    std::vector<Move> pv = line;
    TBProbe::extendPV(TextIO::parseFen(start + "87 1"), pv, tt);
    // The fourth move e8e1 is discarded: the three moves up to the cut stay and the seven plies of
    // the fastest mate follow.
    ASSERT_EQ(pv.size(), 3u + 7u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(pv[i], line[i]);
    Position end = playLine(start + "87 1", pv);
    EXPECT_TRUE(checkmated(end));
    EXPECT_FALSE(end.isWhiteMove());

    // With the clock at 95 in that position the mate no longer fits: nothing changes.
    pv = line;
    // Starting at 92 the clock is 95 after three moves, and 95 + 7 = 102 passes the limit. The
    // line, e8e1 included, is returned as it was.
    TBProbe::extendPV(TextIO::parseFen(start + "92 1"), pv, tt);
    EXPECT_EQ(pv, line);
}

TEST_F(TBProbeTest, ExtendPVLeavesDrawsAndUnknownsAlone) {
    USE_SOURCES(Sources::GAVIOTA);
    // The queen is taken: bare kings, a draw.
    std::vector<Move> pv = uciMoves({"a1b2"});
    TBProbe::extendPV(TextIO::parseFen("8/8/8/8/2k5/8/1q6/K7 w - - 0 1"), pv, tt);
    EXPECT_EQ(pv, uciMoves({"a1b2"}));
    // A drawn root with an empty line.
    pv.clear();
    TBProbe::extendPV(TextIO::parseFen("8/8/8/2B5/8/2K5/8/k7 w - - 0 1"), pv, tt);
    EXPECT_TRUE(pv.empty());
    // Four men: no Gaviota file and no generated table.
    pv = uciMoves({"h6h7"});
    // KQvKR is won, but only a distance to mate could lead the line on, so the given move stays
    // alone.
    TBProbe::extendPV(TextIO::parseFen("8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1"), pv, tt);
    EXPECT_EQ(pv, uciMoves({"h6h7"}));
    // A slower line into a mate: cut after its first move, whose position is already a
    // mate the clock allows, then the fastest mate from there.
    pv = uciMoves({"f2g2", "a1b1", "g4f3"});
    Position after = playLine(KQK_M9 "0 1", uciMoves({"f2g2"}));
    int s = 0;
    ASSERT_TRUE(TBProbe::gtbProbeDTM(after, 0, s));
    ASSERT_LT(s, -16000);
    TBProbe::extendPV(TextIO::parseFen(KQK_M9 "0 1"), pv, tt);
    // s is negative because the side to move after f2g2 gets mated, so 31999 + s is the number of
    // plies left. With s = -31989, for example, 10 plies follow the one kept move and the line has
    // 11.
    EXPECT_EQ(int(pv.size()), 1 + 31999 + s);
    EXPECT_EQ(pv[0], TextIO::parseUciMove("f2g2"));
    Position end = playLine(KQK_M9 "0 1", pv);
    EXPECT_TRUE(checkmated(end));
}

// ---------------------------------------------------------------------------------------
// The maximum-distance tables are read, never written, by the probes.

TEST_F(TBProbeTest, ProbesNeverAddRows) {
    USE_SOURCES(Sources::BOTH);
    // A lookup that inserted a missing row would show as a larger size. Equal sizes at the end
    // mean that the probes left the set of rows alone, although they met many materials.
    const size_t dtm = TBProbe::maxDTM.size(), dtz = TBProbe::maxDTZ.size(),
                 memo = TBProbe::maxSubMateMemo.size();
    Random rng(11);
    int answered = 0;
    for (const char* m :
         {"KQvK", "KPvK", "KQvKR", "KPvKP", "KPPvK", "KRPvKR", "KRBvKR", "KQRvKR", "KRRvKR"}) {
        for (int i = 0; i < 40; i++) {
            Position pos = rtbtest::randomPosition(m, rng);
            pos.setHalfMoveClock(i % 4 == 0 ? rng.nextInt(100) : 0);
            for (int w = 0; w < 3; w++) {
                // The three windows ask for different work: -100 to 100 around the draw, -32000 to
                // -31800 among the scores of being mated, and 31000 to 31200 near the winning
                // mates.
                const int alpha = w == 0 ? -100 : w == 1 ? -32000 : 31000;
                TTEntry ent;
                answered += TBProbe::tbProbe(pos, i % 7, alpha, alpha + 200, tt, ent, men(pos));
            }
        }
    }
    // Without a single answered probe the unchanged sizes would say nothing about lookups.
    EXPECT_GT(answered, 0);
    EXPECT_EQ(TBProbe::maxDTM.size(), dtm);
    EXPECT_EQ(TBProbe::maxDTZ.size(), dtz);
    EXPECT_EQ(TBProbe::maxSubMateMemo.size(), memo);
}

}  // namespace
