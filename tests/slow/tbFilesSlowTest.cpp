// The generated tables against the Syzygy win/draw/loss files, and the built-in
// maximum-distance rows against the Syzygy distance files and the Gaviota files.
#include "tbgen.hpp"

#include "computerPlayer.hpp"
#include "gtb/gtbProbe.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "syzygy/rtb-probe.hpp"
#include "tbgenTestUtil.hpp"
#include "tbprobe.hpp"
#include "testData.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Cross-checks three independent sources of endgame results by walking whole tables or every
// placement of the men. The generator's bytes are decoded into a result and a mate distance and
// compared with Syzygy win/draw/loss probes, while the built-in rows are compared with the longest
// distance found by brute force in the Syzygy or Gaviota files. The Syzygy tests first pass
// through one shared, once-only setup and skip when it reports no tables. Material strings drive
// the first two comparisons, both as the men to place and as test names.
struct Material {
    std::string white, black;
};

std::string name(const Material& m) { return "K" + m.white + "vK" + m.black; }

// Any letter other than Q, R, B or N falls through to a pawn, so a mistyped material is not
// rejected here.
int pieceOf(char c, bool white) {
    const int p = c == 'Q'   ? Piece::WQUEEN
                  : c == 'R' ? Piece::WROOK
                  : c == 'B' ? Piece::WBISHOP
                  : c == 'N' ? Piece::WKNIGHT
                             : Piece::WPAWN;
    return white ? p : Piece::makeBlack(p);
}

class SyzygyFixture {
public:
    // The static initializer runs once per process, so later tests reuse its answer, including a
    // negative one. The engine is initialized before the prober, and having the one probe file is
    // not enough: the prober must also report tables for at least four men.
    static bool ready() {
        static const bool ok = [] {
            ComputerPlayer::initEngine();
            if (!testdata::exists("syzygy/KQvKR.rtbw"))
                return false;
            SyzygyProber::init(testdata::path("syzygy"));
            return SyzygyProber::maxPieces >= 4;
        }();
        return ok;
    }
};

// Each pair of men appears once, either both with White or one on each side with the earlier
// letter in Q, R, B, N order given to White. KRvKQ is therefore covered only as KQvKR with colours
// swapped.
const Material pawnless[] = {
    {"QQ", ""}, {"QR", ""}, {"QB", ""}, {"QN", ""}, {"RR", ""}, {"RB", ""}, {"RN", ""},
    {"BB", ""}, {"BN", ""}, {"NN", ""}, {"Q", "Q"}, {"Q", "R"}, {"Q", "B"}, {"Q", "N"},
    {"R", "R"}, {"R", "B"}, {"R", "N"}, {"B", "B"}, {"B", "N"}, {"N", "N"},
};

class TBGeneratorSyzygyTest : public ::testing::TestWithParam<Material> {};

}  // namespace

// Every legal position of the table (the captured men's materials included) has
// the generator's result, and a mate within 100 plies is never spoilt by the
// 50-move rule, while a spoilt result always needs more.
TEST_P(TBGeneratorSyzygyTest, WinDrawLossAgree) {
    if (!SyzygyFixture::ready())
        GTEST_SKIP() << "Syzygy tables missing: " << testdata::path("syzygy");
    const Material& m = GetParam();
    PieceCount pc;
    for (char c : m.white)
        (c == 'Q' ? pc.nwq : c == 'R' ? pc.nwr : c == 'B' ? pc.nwb : pc.nwn)++;
    for (char c : m.black)
        (c == 'Q' ? pc.nbq : c == 'R' ? pc.nbr : c == 'B' ? pc.nbb : pc.nbn)++;
    std::vector<uint8_t> bytes;
    VectorStorage storage(bytes);
    TBGenerator<VectorStorage> gen(pc, storage);
    ASSERT_TRUE(gen.generate(-1, false));
    // The index is built from the same piece counts as the generator, because number i has to mean
    // the same placement in both.
    TBGenIndex idx(pc);
    uint64_t compared = 0;
    for (uint32_t i = 0; i < gen.tableSize(); i++) {
        Position pos;
        if (!tbgentest::legalPositionAt(gen, idx, i, pos))
            continue;
        const int code = gen.byteAt(i);
        int success = 0;
        const int wdl = SyzygyProber::probeWDL(pos, &success);
        ASSERT_NE(success, 0) << TextIO::writeFen(pos);
        // Wins count up from 64 and losses down from 63, with 0 a draw. Code 65 is mate in 1 ply
        // (2 * 1 - 1) and 66 in 3; code 63 is already mated, 0 plies, and 62 is mated in 2.
        const int plies = code > 64 ? 2 * (code - 64) - 1 : code > 0 ? 2 * (63 - code) : 0;
        const int result = code > 64 ? 1 : code > 0 ? -1 : 0;
        // Only the signs are compared, since Syzygy uses 1 and -1 for wins and losses that the
        // 50-move rule turns into draws, and the generator's code has no such distinction.
        ASSERT_EQ(wdl > 0 ? 1 : wdl < 0 ? -1 : 0, result) << TextIO::writeFen(pos);
        if (result != 0 && plies <= 100) {
            ASSERT_EQ(std::abs(wdl), 2) << TextIO::writeFen(pos);
        }
        if (std::abs(wdl) == 1) {
            ASSERT_GT(plies, 100) << TextIO::writeFen(pos);
        }
        compared++;
    }
    // Guards against passing emptily, for instance if nearly every index were skipped as illegal.
    EXPECT_GT(compared, 1000000u);
}

INSTANTIATE_TEST_SUITE_P(FourMen, TBGeneratorSyzygyTest, ::testing::ValuesIn(pawnless),
                         [](const ::testing::TestParamInfo<Material>& p) { return name(p.param); });

namespace {

struct DtzRow {
    const char* material;
};

// Longest distance to zeroing over every legal placement, both sides to move,
// of the results the 50-move rule leaves standing; -1 without a win.
int longestDtz(const std::string& material) {
    std::vector<int> others;
    const size_t v = material.find('v');
    // Starts after White's king and skips the 'v' and the black king behind it: in KRvKN, v is 2,
    // so only index 1 (white rook) and index 4 (black knight) are kept.
    for (size_t i = 1; i < material.size(); i++)
        if (i != v && i != v + 1)
            others.push_back(pieceOf(material[i], i < v));
    // Sorting puts equal men next to each other, which the duplicate check in the recursion relies
    // on.
    std::sort(others.begin(), others.end());
    const bool pawns =
        std::any_of(others.begin(), others.end(), [](int p) { return Piece::makeWhite(p) == Piece::WPAWN; });
    Position pos;
    int longest = 0, placed[4] = {};
    // Places man i on each free square and recurses for the next. It returns void because the
    // ASSERT macros need that; a failed one leaves only the current call, so the outer loops carry
    // on with the test already marked as failed.
    std::function<void(int)> place = [&](int i) {
        if (i == int(others.size())) {
            for (bool white : {true, false}) {
                pos.setWhiteMove(!white);
                // With the turn handed to the opponent, inCheck looks at the king of the side that
                // is not to move. If that king is attacked, the position could not have arisen.
                const bool illegal = MoveGenerator::inCheck(pos);
                pos.setWhiteMove(white);
                if (illegal)
                    continue;
                int success = 0;
                const int d = std::abs(SyzygyProber::probeDTZ(pos, &success));
                ASSERT_NE(success, 0) << TextIO::writeFen(pos);
                // Distances above 100 belong to results the 50-move rule cancels, so they must not
                // raise the maximum.
                if (d <= 100)
                    longest = std::max(longest, d);
            }
            return;
        }
        const int p = others[i];
        // A man equal to the previous one starts just beyond its square, so two identical men are
        // tried in one order only instead of twice.
        for (int sq = i > 0 && others[i - 1] == p ? placed[i - 1] + 1 : 0; sq < 64; sq++) {
            if (pos.squares[sq] != Piece::EMPTY ||
                (Piece::makeWhite(p) == Piece::WPAWN && (sq < 8 || sq >= 56)))
                continue;
            placed[i] = sq;
            pos.setPiece(sq, p);
            place(i + 1);
            // All recursion levels share one position, so the square has to be emptied before the
            // next one is tried.
            pos.setPiece(sq, Piece::EMPTY);
        }
    };
    // Without pawns the white king needs only the 10 squares of the a1-d1-d4 triangle. Pawns break
    // every symmetry but left to right, leaving the 32 squares of files a to d.
    for (int wk = 0; wk < 64; wk++) {
        // The mirrored placements have the same distances.
        if ((wk & 7) >= 4 || (!pawns && (wk >> 3) > (wk & 7)))
            continue;
        for (int bk = 0; bk < 64; bk++) {
            if (bk == wk)
                continue;
            pos.setPiece(wk, Piece::WKING);
            pos.setPiece(bk, Piece::BKING);
            place(0);
            pos.setPiece(wk, Piece::EMPTY);
            pos.setPiece(bk, Piece::EMPTY);
        }
    }
    // Draws have distance 0, so a maximum of 0 means no decisive position, as with KBvK.
    return longest == 0 ? -1 : longest;
}

class MaxDtzRowTest : public ::testing::TestWithParam<const char*> {};

// A sample; tools/tbMaxDist checks every row the files cover.
const char* dtzMaterials[] = {"KQvK", "KRvK", "KBvK", "KNvK", "KPvK", "KRvKN", "KRvKB", "KPvKP", "KBvKP"};

// The id is a plain sum of the men's weights, so their order in the string does not matter, and
// the kings are left out.
int32_t idOf(const std::string& material) {
    uint32_t id = 0;
    const size_t v = material.find('v');
    for (size_t i = 1; i < material.size(); i++)
        if (i != v && i != v + 1)
            id += MaterialId::weight(pieceOf(material[i], i < v));
    return int32_t(id);
}

}  // namespace

TEST_P(MaxDtzRowTest, RowEqualsTheFiles) {
    if (!SyzygyFixture::ready())
        GTEST_SKIP() << "Syzygy tables missing: " << testdata::path("syzygy");
    const std::string material = GetParam();
    ASSERT_EQ(TBProbe::maxDTZ.count(idOf(material)), 1u) << material;
    EXPECT_EQ(longestDtz(material), TBProbe::maxDTZ.at(idOf(material))) << material;
}

INSTANTIATE_TEST_SUITE_P(Rows, MaxDtzRowTest, ::testing::ValuesIn(dtzMaterials),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// The three-man mate constants come from the Gaviota files: 31999 minus the
// longest mate in plies over every legal position, either side to move.
TEST(MaxDtmRowTest, GaviotaThreeManRows) {
    ComputerPlayer::initEngine();
    namespace gp = GaviotaProber;
    OLVAR_REQUIRE_DATA("gaviota/kpk.gtb.cp4");
    gp::GtbPathList paths = gp::gtbPathsAdd(gp::gtbPathsInit(), testdata::path("gaviota"));
    gp::gtbInit(0, 4, paths);
    gp::gtbCacheInit(int64_t(4) << 20, 8);
    const int WK = Piece::WKING, BK = Piece::BKING;
    for (int piece : {Piece::WQUEEN, Piece::WROOK, Piece::WBISHOP, Piece::WKNIGHT, Piece::WPAWN}) {
        // Indexed by the engine's white piece number, this gives Gaviota's code, which runs the
        // other way from king 6 to pawn 1.
        static const unsigned char gtbCode[7] = {0, 6, 5, 4, 3, 2, 1};
        // Starts at -1 rather than 0 because a position that is already mate has a distance of 0
        // plies and must still count.
        int longest = -1;
        Position pos;
        for (int wk = 0; wk < 64; wk++) {
            for (int bk = 0; bk < 64; bk++) {
                if (wk == bk)
                    continue;
                pos.setPiece(wk, WK);
                pos.setPiece(bk, BK);
                for (int sq = 0; sq < 64; sq++) {
                    if (sq == wk || sq == bk || (piece == Piece::WPAWN && (sq < 8 || sq >= 56)))
                        continue;
                    pos.setPiece(sq, piece);
                    for (bool white : {true, false}) {
                        pos.setWhiteMove(!white);
                        const bool illegal = MoveGenerator::inCheck(pos);
                        pos.setWhiteMove(white);
                        if (illegal)
                            continue;
                        // Gaviota reads each side as parallel lists of squares and pieces, ended
                        // by square 64 and piece 0. The 64 and 0 passed ahead of them mean no en
                        // passant square and no castling rights.
                        int wSq[3] = {wk, sq, 64}, bSq[2] = {bk, 64};
                        unsigned char wP[3] = {6, gtbCode[piece], 0}, bP[2] = {6, 0};
                        unsigned info = 0, plies = 0;
                        ASSERT_TRUE(gp::gtbProbeDtm(white ? 0 : 1, 64, 0, wSq, bSq, wP, bP, &info, &plies));
                        // Values 1 and 2 mean that White or Black mates; for a draw the ply count
                        // has no meaning.
                        if (info == 1 || info == 2)
                            longest = std::max(longest, int(plies));
                    }
                    pos.setPiece(sq, Piece::EMPTY);
                }
                pos.setPiece(wk, Piece::EMPTY);
                pos.setPiece(bk, Piece::EMPTY);
            }
        }
        uint32_t id = MaterialId::weight(piece);
        // A piece that never mates, such as a lone bishop or knight, must have no row at all,
        // unlike the distance-to-zeroing table, where -1 is stored.
        if (longest < 0) {
            EXPECT_EQ(TBProbe::maxDTM.count(int(id)), 0u) << piece;
        } else {
            ASSERT_EQ(TBProbe::maxDTM.count(int(id)), 1u) << piece;
            EXPECT_EQ(TBProbe::maxDTM.at(int(id)), 31999 - longest) << piece;
        }
    }
    // The path list was handed to gtbInit, so it is released last, after the probing code and its
    // cache are shut down.
    gp::gtbDone();
    gp::gtbCacheDone();
    gp::gtbPathsDone(paths);
}
