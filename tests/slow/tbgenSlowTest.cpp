// Generation of every four-man pawnless table, checked against the move
// generator, the published longest mates and the maximum-distance rows.
#include "tbgen.hpp"

#include "bitBoard.hpp"
#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "tbprobe.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Generates each four-man table without pawns and proves it from within: the code of every legal
// position must follow from the codes of its successors, found with the real move generator.
// During the same pass the longest win and the longest mate in plies are collected for positions
// with all men on the board. They are then compared with the listed mate lengths and with the
// TBProbe::maxDTM row. TBGenIndex links the two sides, turning table indexes into positions and
// positions back into indexes.
struct Material {
    const char* white;
    const char* black;
    int longestMate;  // moves; 0 when not checked here
};

// The 1 for two knights is right: the table does contain mates, but none longer than a single
// move.
const Material fourMen[] = {
    {"QQ", "", 0},  {"QR", "", 0},  {"QB", "", 0},  {"QN", "", 0},  {"RR", "", 0},
    {"RB", "", 0},  {"RN", "", 0},  {"BB", "", 19}, {"BN", "", 33}, {"NN", "", 1},
    {"Q", "Q", 0},  {"Q", "R", 35}, {"Q", "B", 17}, {"Q", "N", 21}, {"R", "R", 0},
    {"R", "B", 29}, {"R", "N", 40}, {"B", "B", 0},  {"B", "N", 0},  {"N", "N", 0},
};

// Each comparison adds 0 or 1, so a letter outside Q, R, B and N is left out of the count.
PieceCount pieceCount(const std::string& white, const std::string& black) {
    PieceCount pc;
    for (char c : white) {
        pc.nwq += c == 'Q';
        pc.nwr += c == 'R';
        pc.nwb += c == 'B';
        pc.nwn += c == 'N';
    }
    for (char c : black) {
        pc.nbq += c == 'Q';
        pc.nbr += c == 'R';
        pc.nbb += c == 'B';
        pc.nbn += c == 'N';
    }
    return pc;
}

// Sums the weights of the men without kings, the same key that maxDTM uses. Colour matters,
// because a black man has a weight of its own.
int materialId(const Material& m) {
    auto weight = [](char c, bool white) {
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

std::string name(const Material& m) { return std::string("K") + m.white + "vK" + m.black; }

class TBGeneratorSlowTest : public ::testing::TestWithParam<Material> {
protected:
    void SetUp() override { ComputerPlayer::initEngine(); }
};

}  // namespace

TEST_P(TBGeneratorSlowTest, FourMenTable) {
    const Material& mat = GetParam();
    const PieceCount pc = pieceCount(mat.white, mat.black);
    std::vector<uint8_t> bytes;
    VectorStorage storage(bytes);
    TBGenerator<VectorStorage> gen(pc, storage);
    ASSERT_TRUE(gen.generate(-1, false)) << name(mat);

    // Two indexes over the same layout: idx keeps the parent's entry while child is set anew for
    // each move.
    TBGenIndex idx(pc), child(pc);
    // longestWin counts moves and takes wins only; longestPlies also takes in lost positions,
    // which can last one ply longer.
    int longestWin = 0, longestPlies = 0;
    for (uint32_t i = 0; i < gen.tableSize(); i++) {
        const int code = gen.byteAt(i);
        if (code == TBGenCode::INVALID || code == TBGenCode::IN_CHECK)
            continue;
        // Shows that every remaining code lies in the range the arithmetic below can read.
        ASSERT_LT(code, 128) << i;
        idx.cur.value = i;
        Position pos;
        idx.toPosition(pos);

        // The code follows from the children's codes over the real move generator.
        MoveList moves;
        MoveGenerator::legalMoves(pos, moves);
        int expected;
        // Without a legal move the position is mate, coded 63, or stalemate, coded 0.
        if (moves.size == 0) {
            expected = MoveGenerator::inCheck(pos) ? 63 : 0;
        } else {
            // Children are seen from the opponent's side, so a child that is lost is a win here.
            // In both groups the larger code is the one to keep: the quickest mate among the lost
            // children, the slowest among the won ones.
            int bestLost = -1, worstWin = -1;
            bool other = false;
            for (int m = 0; m < moves.size; m++) {
                UndoInfo ui;
                pos.makeMove(moves.m[m], ui);
                // A capture leads to a position with fewer men, which must have an entry in the
                // same table.
                ASSERT_TRUE(child.fromPosition(pos));
                const int c = gen.byteAt(child.cur.value);
                pos.unMakeMove(moves.m[m], ui);
                if (c >= 1 && c <= 63)
                    bestLost = std::max(bestLost, c);
                else if (c >= 65 && c <= 127)
                    worstWin = std::max(worstWin, c);
                else
                    other = true;
            }
            // One lost child is enough to win: 63 gives 65, mate in one, and 60 gives 68, mate in
            // four. If every child is won for the opponent, the longest defence counts: 65 gives
            // 62, mated after two plies. A child that is neither allows a draw.
            expected = bestLost > 0 ? 128 - bestLost : !other ? 127 - worstWin : 0;
        }
        ASSERT_EQ(code, expected) << TextIO::writeFen(pos);

        // Distances of the full material only (no man absent).
        if (BitBoard::bitCount(pos.whiteBB | pos.blackBB) != pc.nPieces())
            continue;
        // Code 104 is a win in 40 moves, or 79 plies; code 23 is a loss in 40 moves, or 80 plies.
        if (code > 64) {
            longestWin = std::max(longestWin, code - 64);
            longestPlies = std::max(longestPlies, 2 * (code - 64) - 1);
        } else if (code > 0) {
            longestPlies = std::max(longestPlies, 2 * (63 - code));
        }
    }
    if (mat.longestMate) {
        EXPECT_EQ(longestWin, mat.longestMate) << name(mat);
    }
    const int id = materialId(mat);
    ASSERT_EQ(TBProbe::maxDTM.count(id), 1u) << name(mat);
    // With a longest mate of 80 plies the row has to be 31919.
    EXPECT_EQ(TBProbe::maxDTM.at(id), 31999 - longestPlies) << name(mat);
}

INSTANTIATE_TEST_SUITE_P(AllFourMen, TBGeneratorSlowTest, ::testing::ValuesIn(fourMen),
                         [](const ::testing::TestParamInfo<Material>& p) { return name(p.param); });
