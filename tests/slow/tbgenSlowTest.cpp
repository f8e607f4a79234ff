// Generation of every four-man pawnless table, checked against the move
// generator, the published longest mates and the maximum-distance rows.
#include "tbgen.hpp"

#include "bitBoard.hpp"
#include "computerPlayer.hpp"
#include "position.hpp"
#include "tbgenTestUtil.hpp"
#include "tbprobe.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Piece letters besides the king for each side, such as "BN" against "" for king, bishop and
// knight against a lone king.
struct Material {
    const char* white;
    const char* black;
    int longestMate;  // moves; 0 when not checked here
};

// Ten pairs against a bare king and ten one-against-one pairs. Each combination is listed with one
// colour assignment only: Q against R is here, R against Q is not.
const Material fourMen[] = {
    {"QQ", "", 0},  {"QR", "", 0},  {"QB", "", 0},  {"QN", "", 0},  {"RR", "", 0},
    {"RB", "", 0},  {"RN", "", 0},  {"BB", "", 19}, {"BN", "", 33}, {"NN", "", 1},
    {"Q", "Q", 0},  {"Q", "R", 35}, {"Q", "B", 17}, {"Q", "N", 21}, {"R", "R", 0},
    {"R", "B", 29}, {"R", "N", 40}, {"B", "B", 0},  {"B", "N", 0},  {"N", "N", 0},
};

int materialId(const Material& m) {
    auto weight = [](char c, bool white) {
        // Any letter other than Q, R or B counts as a knight, so the strings must hold nothing but
        // Q, R, B and N.
        const int p = c == 'Q'   ? Piece::WQUEEN
                      : c == 'R' ? Piece::WROOK
                      : c == 'B' ? Piece::WBISHOP
                                 : Piece::WKNIGHT;
        return int(MaterialId::weight(white ? p : Piece::makeBlack(p)));
    };
    int id = 0;
    for (const char* c = m.white; *c; c++)
        id += weight(*c, true);
    for (const char* c = m.black; *c; c++)
        id += weight(*c, false);
    return id;
}

// Also serves as the test name suffix, for example KQvKR, so it must stay unique and alphanumeric
// as googletest requires.
std::string name(const Material& m) { return std::string("K") + m.white + "vK" + m.black; }

class TBGeneratorSlowTest : public ::testing::TestWithParam<Material> {
protected:
    void SetUp() override { ComputerPlayer::initEngine(); }
};

}  // namespace

TEST_P(TBGeneratorSlowTest, FourMenTable) {
    const Material& mat = GetParam();
    const PieceCount pc = tbgentest::material(mat.white, mat.black);
    std::vector<uint8_t> bytes;
    VectorStorage storage(bytes);
    TBGenerator<VectorStorage> gen(pc, storage);
    ASSERT_TRUE(gen.generate(-1, false)) << name(mat);

    TBGenIndex idx(pc), child(pc);
    int longestWin = 0, longestPlies = 0;
    for (uint32_t i = 0; i < gen.tableSize(); i++) {
        Position pos;
        // Indices that give no legal position are skipped and their bytes stay unchecked.
        if (!tbgentest::legalPositionAt(gen, idx, i, pos))
            continue;
        const int code = gen.byteAt(i);
        ASSERT_LT(code, 128) << i;

        // The code follows from the children's codes over the real move generator.
        const int expected = tbgentest::codeFromChildren(gen, pos, child);
        ASSERT_EQ(code, expected) << TextIO::writeFen(pos);

        // Distances of the full material only (no man absent).
        if (BitBoard::bitCount(pos.whiteBB | pos.blackBB) != pc.nPieces())
            continue;
        // Above 64 the side to move mates in code - 64 moves, and its last move ends the game,
        // hence the odd ply count: 97 is 33 moves, 65 plies.
        if (code > 64) {
            longestWin = std::max(longestWin, code - 64);
            longestPlies = std::max(longestPlies, 2 * (code - 64) - 1);
        } else if (code > 0) {
            // Here the side to move gets mated after 63 - code full moves: 63 is 0 plies, 30 is
            // 66. Losses can thus set longestPlies, while longestWin takes wins only.
            longestPlies = std::max(longestPlies, 2 * (63 - code));
        }
    }
    if (mat.longestMate) {
        EXPECT_EQ(longestWin, mat.longestMate) << name(mat);
    }
    const int id = materialId(mat);
    // Checked first because at() throws on an absent key.
    ASSERT_EQ(TBProbe::maxDTM.count(id), 1u) << name(mat);
    EXPECT_EQ(TBProbe::maxDTM.at(id), 31999 - longestPlies) << name(mat);
}

INSTANTIATE_TEST_SUITE_P(AllFourMen, TBGeneratorSlowTest, ::testing::ValuesIn(fourMen),
                         [](const ::testing::TestParamInfo<Material>& p) { return name(p.param); });
