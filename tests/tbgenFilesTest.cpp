// The generated tables against the real tablebase files.
#include "tbgen.hpp"

#include "computerPlayer.hpp"
#include "gtb/gtbProbe.hpp"
#include "position.hpp"
#include "tbgenTestUtil.hpp"
#include "testData.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace gp = GaviotaProber;

// gtbInit takes the path list in SetUp and gtbPathsDone takes it back in TearDown, so the fixture
// keeps it between the two. gtest builds a new fixture for each test, so the prober is opened and
// closed around each one.
class TBGeneratorGaviotaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ComputerPlayer::initEngine();
        paths = gp::gtbPathsAdd(gp::gtbPathsInit(), testdata::path("gaviota"));
        gp::gtbInit(0, 4, paths);
        gp::gtbCacheInit(int64_t(4) << 20, 8);
    }
    void TearDown() override {
        gp::gtbDone();
        gp::gtbCacheDone();
        paths = gp::gtbPathsDone(paths);
    }
    gp::GtbPathList paths = nullptr;
};

// Men come out in ascending square order, closed by square 64 and code 0. The arrays need one slot
// more than there are men: the caller's 17 hold 16 and the terminator.
void lists(const Position& pos, bool white, int* sq, unsigned char* codes) {
    static const unsigned char gtbCode[7] = {0, 6, 5, 4, 3, 2, 1};  // by white piece code
    int n = 0;
    for (int s = 0; s < 64; s++) {
        const int p = pos.squares[s];
        if (p != Piece::EMPTY && Piece::isWhite(p) == white) {
            sq[n] = s;
            codes[n++] = gtbCode[Piece::makeWhite(p)];
        }
    }
    sq[n] = 64;
    codes[n] = 0;
}

}  // namespace

// Every legal position of the four three-man tables without pawns (every few in
// the quicker builds): the same result and distance to mate as the Gaviota files.
TEST_F(TBGeneratorGaviotaTest, ThreeMenAgreeEverywhere) {
    struct Case {
        const char* file;
        PieceCount pc;
    } cases[] = {
        {"gaviota/kqk.gtb.cp4", PieceCount{1, 0, 0, 0, 0, 0, 0, 0}},
        {"gaviota/krk.gtb.cp4", PieceCount{0, 1, 0, 0, 0, 0, 0, 0}},
        {"gaviota/kbk.gtb.cp4", PieceCount{0, 0, 1, 0, 0, 0, 0, 0}},
        {"gaviota/knk.gtb.cp4", PieceCount{0, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        OLVAR_REQUIRE_DATA(c.file);
        std::vector<uint8_t> bytes;
        VectorStorage storage(bytes);
        TBGenerator<VectorStorage> gen(c.pc, storage);
        ASSERT_TRUE(gen.generate(-1, false));
        TBGenIndex idx(c.pc);
        int compared = 0, mates = 0;
        const uint32_t stride = testdata::fullTests ? 1 : 11;
        for (uint32_t i = 0; i < gen.tableSize(); i += stride) {
            Position pos;
            if (!tbgentest::legalPositionAt(gen, idx, i, pos))
                continue;
            const int code = gen.byteAt(i);
            int wSq[17], bSq[17];
            unsigned char wP[17], bP[17];
            lists(pos, true, wSq, wP);
            lists(pos, false, bSq, bP);
            // Starts at a value no expected result has, so a probe that left info unset would fail
            // the comparison.
            unsigned info = 99, plies = 0;
            ASSERT_TRUE(gp::gtbProbeDtm(pos.whiteToMove ? 0 : 1, 64, 0, wSq, bSq, wP, bP, &info, &plies))
                << TextIO::writeFen(pos);
            // Gaviota: 1 white mates, 2 black mates; the generator counts for the side to move.
            unsigned expectedInfo = 0, expectedPlies = 0;
            // Code 66 is a win in 2 moves, 2*2-1 = 3 plies; code 62 is being mated in 1 move,
            // 2*(63-62) = 2 plies; code 63 is mate on the board, 0 plies. Code 0, a draw, keeps
            // both expected values at 0.
            if (code > 64 || (code > 0 && code < 64)) {
                const bool moverWins = code > 64;
                // Turns the mover's result into a colour: black to move and losing compares false
                // with false, which gives 1, white mates.
                expectedInfo = moverWins == pos.whiteToMove ? 1 : 2;
                expectedPlies = moverWins ? 2 * (code - 64) - 1 : 2 * (63 - code);
                mates++;
            }
            ASSERT_EQ(info, expectedInfo) << TextIO::writeFen(pos);
            if (expectedInfo != 0) {
                ASSERT_EQ(plies, expectedPlies) << TextIO::writeFen(pos);
            }
            compared++;
        }
        // The floors shrink with the stride, 20000/11 = 1818 in the quicker builds, and catch a
        // loop that skipped nearly everything.
        EXPECT_GT(compared, 20000 / int(stride)) << c.file;
        // A lone bishop or knight cannot mate a bare king, so those two tables must hold draws
        // only.
        if (c.pc.nwq || c.pc.nwr)
            EXPECT_GT(mates, 10000 / int(stride)) << c.file;
        else
            EXPECT_EQ(mates, 0) << c.file;
    }
}
