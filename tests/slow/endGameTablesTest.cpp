// The stored endgame tables against the real Syzygy tables.
#include "../../tools/rookEndgameGen.hpp"

#include "bitBoard.hpp"
#include "endGame.hpp"
#include "evalTestUtil.hpp"
#include "syzygy/rtb-probe.hpp"
#include "testData.hpp"
#include "util/random.hpp"

#include <gtest/gtest.h>

namespace {
// Compares the stored king-and-pawn and rook-ending tables with results that rookgen works out.
// Pawn endings are checked in full, slices of the rook tables are recomputed and compared bit for
// bit, and random rook endings need only reach a minimum share of agreement. SetUp readies the
// engine and loads the Syzygy files before each test, because rookgen answers from them. The index
// arithmetic written out in the tests must match the layout of krkpTable and krpkrTable.
struct EndGameTablesTest : ::testing::Test {
    void SetUp() override {
        evaltest::setUpEngine();
        SyzygyProber::init(testdata::path("syzygy"));
    }
};
}  // namespace

// Every legal king-and-pawn position: the retrograde table and the tablebase agree.
TEST_F(EndGameTablesTest, KingAndPawnTableMatchesTablebase) {
    OLVAR_REQUIRE_DATA("syzygy/KPvK.rtbw");
    long checked = 0;
    // Squares 8 to 55 are the second to the seventh rank, the only ones where a pawn can stand.
    for (int p = 8; p < 56; p++)
        for (int wk = 0; wk < 64; wk++)
            for (int bk = 0; bk < 64; bk++)
                for (bool wtm : {true, false}) {
                    if (wk == p || bk == p || wk == bk)
                        continue;
                    Position pos;
                    pos.setPiece(wk, Piece::WKING);
                    pos.setPiece(p, Piece::WPAWN);
                    pos.setPiece(bk, Piece::BKING);
                    pos.setWhiteMove(wtm);
                    if (!rookgen::legal(pos))
                        continue;
                    // A negative result means no answer, so it is ruled out before the comparison;
                    // otherwise it would pass for "White does not win".
                    int w = rookgen::whiteWins(pos);
                    ASSERT_GE(w, 0);
                    ASSERT_EQ(EndgameRules::kpkWhiteWins(wk, p, bk, wtm), w == 1)
                        << "K " << wk << " P " << p << " k " << bk << (wtm ? " w" : " b");
                    checked++;
                }
    // At most 48 * 64 * 64 * 2 = 393216 set-ups exist, so this floor shows that the skips above
    // did not empty the test.
    EXPECT_GT(checked, 300000);
}

// Slices of the committed rook-ending tables recomputed as the generator does.
TEST_F(EndGameTablesTest, RookEndingTablesMatchTheirDefinition) {
    OLVAR_REQUIRE_DATA("syzygy/KRvKP.rtbw");
    OLVAR_REQUIRE_DATA("syzygy/KRPvKR.rtbw");
    Random rnd(31);
    for (int n = 0; n < (testdata::fullTests ? 64 : 8); n++) {
        int kIdx = rnd.nextInt(32), p = 8 + rnd.nextInt(48);
        bool btm = rnd.nextInt(2);
        // kIdx covers the 32 squares of files a to d: 13 gives rank 3, file 1, so square 25.
        int k = (kIdx / 4) * 8 + kIdx % 4;
        if (k == p)
            continue;
        // The slice has the size of the whole table, since it is read at the same byte offsets,
        // and it starts from zero in each round.
        uint8_t slice[24576] = {};
        rookgen::krkpSlice(k, p, btm, slice);
        for (int K = 0; K < 64; K++) {
            // One bit per square K, eight to a byte. With k = 25, p = 20, K = 10 and btm set: 96 +
            // 1 + 384 + 4608 + 12288 = 17377, bit 2.
            int byte = (p - 8) * 8 + (K >> 3) + 384 * (k & 7) + 1536 * (k >> 3) + (btm ? 12288 : 0);
            EXPECT_EQ((slice[byte] >> (K & 7)) & 1, (EndgameRules::krkpTable[byte] >> (K & 7)) & 1)
                << "k " << k << " P " << p << " K " << K << " btm " << btm;
        }
    }
    for (int n = 0; n < (testdata::fullTests ? 16 : 2); n++) {
        int i = rnd.nextInt(3072);
        // Splits a word number into its parts: i = 2000 gives K = 16 and rest = 31, hence p = 2 *
        // 8 + 3 = 19 with btm set.
        int K = i % 64, rest = i / 64;
        int p = (1 + (rest / 4) % 6) * 8 + rest % 4;
        bool btm = rest / 24;
        EXPECT_EQ(rookgen::krpkrWord(p, btm, K), EndgameRules::krpkrTable[i]) << "word " << i;
    }
    EXPECT_FALSE(rookgen::failed);
}

// Against single positions the tables are summaries over the rook squares; they should
// still agree with the tablebase most of the time.
TEST_F(EndGameTablesTest, RookEndingTablesUsuallyAgreeWithSinglePositions) {
    OLVAR_REQUIRE_DATA("syzygy/KRvKP.rtbw");
    OLVAR_REQUIRE_DATA("syzygy/KRPvKR.rtbw");
    int krkpAgree = 0, krkpTotal = 0;
    for (const Position& p0 : evaltest::randomMaterialPositions("KRvKP", 20000, 3)) {
        Position pos = p0;
        int w = rookgen::whiteWins(pos);
        ASSERT_GE(w, 0);
        int rk = pos.whiteKingSquare, pk = pos.blackKingSquare,
            pp = BitBoard::firstSquare(pos.pieceBB[Piece::BPAWN]);
        // The table holds the pawn side's king on files a to d only. XOR with 7 mirrors the file,
        // 30 becoming 25, and all three men must be mirrored together.
        if ((pk & 7) >= 4) {
            rk ^= 7;
            pk ^= 7;
            pp ^= 7;
        }
        int idx = EndgameRules::krkpByte(rk, pk, pp, !pos.whiteToMove);
        bool bit = (EndgameRules::krkpTable[idx] >> (rk & 7)) & 1;
        // Draws and losses both count as a clear bit.
        krkpAgree += bit == (w == 1);
        krkpTotal++;
    }
    // Cross-multiplying keeps the 85 percent limit in integers; with no positions at all, 0 > 0
    // fails too.
    EXPECT_GT(krkpAgree * 100, krkpTotal * 85) << krkpAgree << " of " << krkpTotal;
    int krpkrAgree = 0, krpkrTotal = 0;
    for (const Position& p0 : evaltest::randomMaterialPositions("KRPvKR", 20000, 4)) {
        Position pos = p0;
        int w = rookgen::whiteWins(pos);
        ASSERT_GE(w, 0);
        int wk = pos.whiteKingSquare, bk = pos.blackKingSquare,
            pp = BitBoard::firstSquare(pos.pieceBB[Piece::WPAWN]);
        // Here the pawn's file decides the mirroring, not a king's.
        if ((pp & 7) >= 4) {
            wk ^= 7;
            bk ^= 7;
            pp ^= 7;
        }
        // Each word holds one bit per black king square.
        bool bit =
            (EndgameRules::krpkrTable[EndgameRules::krpkrWordIndex(pp, wk, pos.whiteToMove)] >> bk) & 1;
        krpkrAgree += bit == (w == 1);
        krpkrTotal++;
    }
    EXPECT_GT(krpkrAgree * 100, krpkrTotal * 75) << krpkrAgree << " of " << krpkrTotal;
}
