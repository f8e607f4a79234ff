/*
 * Checks the tablebase index, the generator and its two storages against the engine's own position
 * and move code. The index tests turn index values into positions and back, then compare successor
 * and predecessor lists with the legal moves. The generator tests read codes and probe scores, and
 * recompute codes from those of the positions one move later. A code of 64+n means the side to
 * move mates in n moves, 63-n that it is mated in n, and 0 a draw. Move lists keep their length in
 * element 256, which is cleared before each call.
 */
#include "tbgen.hpp"

#include "bitBoard.hpp"
#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "splitText.hpp"
#include "tbgenTestUtil.hpp"
#include "testData.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using tbgentest::material;

namespace {

// Expects a lower-case file letter and a rank digit: h1 is 0*8+7 = 7 and a8 is 7*8+0 = 56.
constexpr int sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

class TBGenIndexTest : public ::testing::Test {
protected:
    void SetUp() override { ComputerPlayer::initEngine(); }
};

// Shares the engine set-up of the index fixture; the separate name only groups the generator
// tests.
class TBGeneratorTest : public TBGenIndexTest {};

// The board after one of the eight symmetries (bit 1 files, 2 ranks, 4 transpose).
int mapSquare(int sq, int sym) {
    // The mirrors come before the transposition, and the order matters: a1 with sym 5 goes to h1
    // and then to a8, while transposing first would end on h1.
    int f = sq & 7, r = sq >> 3;
    if (sym & 1)
        f = 7 - f;
    if (sym & 2)
        r = 7 - r;
    if (sym & 4)
        std::swap(f, r);
    return r * 8 + f;
}

// Tries each symmetry on the whole board, starting with the identity. The side to move has no
// symmetry here, so boards that differ in it never match.
bool sameBoardUnderSymmetry(const Position& a, const Position& b) {
    for (int sym = 0; sym < 8; sym++) {
        bool same = a.whiteToMove == b.whiteToMove;
        for (int sq = 0; sq < 64 && same; sq++)
            same = a.squares[sq] == b.squares[mapSquare(sq, sym)];
        if (same)
            return true;
    }
    return false;
}

// Leaves idx set to value, so a caller must not count on its earlier contents.
bool placementValid(TBGenIndex& idx, uint32_t value) {
    // A placement whose canonical image is valid: check through the canonical form.
    idx.cur.value = value;
    const int bk = idx.getSquare(idx.blackKingPos);
    if (bk == idx.getSquare(0))
        return false;
    // The white king's square is taken from the start, so a man standing on it makes the placement
    // invalid.
    uint64_t used = BitBoard::bit(idx.getSquare(0));
    for (int i = 1; i < idx.cur.nPieces; i++) {
        if (i == idx.blackKingPos)
            continue;
        const int s = idx.getSquare(i);
        // A man on the black king's square counts as absent, which is how captured men are stored.
        // Several may be absent at once, so the square is not entered in used.
        if (s == bk)
            continue;
        if (used & BitBoard::bit(s))
            return false;
        used |= BitBoard::bit(s);
    }
    return true;
}

// std::unique drops only neighbouring repeats, so the result is free of duplicates only if the
// list is sorted. The binary searches further down rely on the same order.
std::vector<uint32_t> distinct(const uint32_t* list) {
    std::vector<uint32_t> v(list, list + list[256]);
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// A position from (square, piece) pairs; the FEN reader would refuse some of these.
Position build(std::initializer_list<std::pair<int, int>> men, bool whiteToMove) {
    Position pos;
    for (auto [sq, piece] : men)
        pos.setPiece(sq, piece);
    pos.setWhiteMove(whiteToMove);
    return pos;
}

std::string describe(const TBGenIndex& idx) {
    Position pos;
    idx.toPosition(pos);
    return TextIO::writeFen(pos);
}

}  // namespace

TEST_F(TBGenIndexTest, SymmetryTables) {
    // The ten squares of the triangle a1-d1-d4, rank by rank: a1 to d1, b2 to d2, c3 and d3, d4.
    // Each square of the board has exactly one of them as its image.
    const int expectedKings[10] = {0, 1, 2, 3, 9, 10, 11, 18, 19, 27};
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(TBGenIndex::kingSquare[k], expectedKings[k]) << k;
    for (int sq = 0; sq < 64; sq++) {
        // Applying the square's flags lands it in the triangle on its own class.
        const int k = TBGenIndex::kingIndex[sq];
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 10);
        EXPECT_EQ(mapSquare(sq, TBGenIndex::symmetryFlags[sq]), TBGenIndex::kingSquare[k]) << sq;
        // All eight images of a square must share its class, otherwise symmetric positions would
        // be filed under different white king squares and never meet in one index.
        for (int sym = 0; sym < 8; sym++)
            EXPECT_EQ(TBGenIndex::kingIndex[mapSquare(sq, sym)], k) << sq << " " << sym;
    }
    EXPECT_EQ(TBGenIndex::symmetryFlags[sq("g7")], 3);
    EXPECT_EQ(TBGenIndex::symmetryFlags[sq("a8")], 2);
    // h7 needs all three flags: the mirrors take it to a2, which is above the diagonal, and the
    // transposition takes that to b1. a8 stops at a1 after the rank mirror, so its transpose flag
    // stays clear.
    EXPECT_EQ(TBGenIndex::symmetryFlags[sq("h7")], 7);
    EXPECT_EQ(TBGenIndex::symmetryFlags[sq("b1")], 0);
    EXPECT_EQ(TBGenIndex::symmetryFlags[sq("a2")], 4);
}

TEST_F(TBGenIndexTest, Sizes) {
    // Ten classes for the white king, two sides to move and 64 squares for the black king give
    // 10*2*64 = 1280. Each further man multiplies this by 64.
    EXPECT_EQ(TBGenIndex(material("", "")).size, 1280u);
    EXPECT_EQ(TBGenIndex(material("R", "")).size, 81920u);
    EXPECT_EQ(TBGenIndex(material("Q", "R")).size, 5242880u);
    EXPECT_EQ(TBGenIndex(material("QR", "R")).size, 335544320u);
    TBGenIndex idx(material("RB", "N"));
    // The slots follow a fixed order, not that of the letters given to material: white's men
    // first, then black's, each side led by its king. The black king's slot is therefore the
    // number of white men.
    const int order[5] = {Piece::WKING, Piece::WBISHOP, Piece::WROOK, Piece::BKING, Piece::BKNIGHT};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(idx.pieces[i], order[i]);
    EXPECT_EQ(idx.blackKingPos, 3);
    EXPECT_FALSE(idx.hasDuplicates);
    EXPECT_TRUE(TBGenIndex(material("RR", "")).hasDuplicates);
    // Two rooks of opposite colours are not interchangeable, so they do not count as duplicates.
    EXPECT_FALSE(TBGenIndex(material("R", "R")).hasDuplicates);
}

TEST_F(TBGenIndexTest, KRvKPlacement) {
    TBGenIndex idx(material("R", ""));
    // Both kings on a1.
    idx.cur.value = 0;
    idx.setSquare(0, sq("a1"));
    idx.setSquare(1, sq("b1"));
    idx.setSquare(2, sq("a1"));
    EXPECT_FALSE(idx.isValidCanonical());

    Position pos = TextIO::parseFen("k7/6K1/8/8/8/8/8/7R w - - 0 1");
    ASSERT_TRUE(idx.fromPosition(pos));
    EXPECT_EQ(TBGenIndex::kingIndex[sq("g7")], 4);
    EXPECT_EQ(idx.getSquare(0), sq("b2"));
    // Files and ranks mirrored: rook h1 -> a8, king a8 -> h1; b2 is on the
    // diagonal, so the diagonal image (rook h1, king a8) is the smaller value.
    EXPECT_EQ(idx.getSquare(1), sq("h1"));
    EXPECT_EQ(idx.getSquare(2), sq("a8"));
    EXPECT_TRUE(idx.whiteToMove());
    TBGenIndex direct(material("R", ""));
    // Layout for three men: white king class from bit 13, white to move in bit 12, the rook in
    // bits 6 to 11, the black king in bits 0 to 5. This is the mirrored image with the rook on a8
    // and the king on h1, 36864 + 56*64 + 7 = 40455; the diagonal image is 36864 + 7*64 + 56 =
    // 37368, which canonicalize must choose.
    direct.cur.value = (4u << 13) | (1u << 12) | (sq("a8") << 6) | sq("h1");
    EXPECT_GT(direct.cur.value, idx.cur.value);
    EXPECT_EQ(direct.canonicalize(false), idx.cur.value);
}

TEST_F(TBGenIndexTest, IdenticalMenAndDiagonal) {
    // Both indexes describe one board with the rooks in exchanged slots. They must reduce to one
    // value, or the same position would own two table entries.
    TBGenIndex a(material("RR", "")), b(material("RR", ""));
    for (TBGenIndex* idx : {&a, &b})
        idx->cur.value = 0;
    a.setSquare(3, sq("h8"));
    a.setSquare(1, sq("a5"));
    a.setSquare(2, sq("f2"));
    a.setSquare(0, sq("e3"));
    b.setSquare(3, sq("h8"));
    b.setSquare(1, sq("f2"));
    b.setSquare(2, sq("a5"));
    b.setSquare(0, sq("e3"));
    EXPECT_EQ(a.canonicalize(true), b.canonicalize(true));

    // c3 and h8 lie on the long diagonal, so transposing the board keeps both kings and sends b6
    // to f2 and e1 to a5. Here the choice of image and the order of the rooks have to be settled
    // together.
    Position p1 = TextIO::parseFen("7k/8/1R6/8/8/2K5/8/4R3 b - - 0 1");
    Position p2 = TextIO::parseFen("7k/8/8/R7/8/2K5/5R2/8 b - - 0 1");  // files and ranks swapped
    ASSERT_TRUE(a.fromPosition(p1));
    ASSERT_TRUE(b.fromPosition(p2));
    EXPECT_EQ(a.getSquare(0), sq("c3"));
    EXPECT_EQ(a.cur.value, b.cur.value);
}

TEST_F(TBGenIndexTest, AbsentMenAndRefusals) {
    TBGenIndex idx(material("Q", "R"));
    Position kqk = TextIO::parseFen("8/8/3k4/8/8/8/1Q6/2K5 w - - 0 1");
    ASSERT_TRUE(idx.fromPosition(kqk));
    // Slot 2 is the black king and slot 3 the rook; sharing the king's square is the mark of a man
    // no longer on the board.
    EXPECT_EQ(idx.getSquare(3), idx.getSquare(2));  // the rook is absent

    // Fewer men than the material are accepted, but a pawn, a second queen or a black knight has
    // no slot to go to.
    for (const char* fen : {"8/8/3k4/8/8/8/1QP5/2K5 w - - 0 1", "8/8/3k4/8/8/8/1QQ5/2K5 w - - 0 1",
                            "8/8/3k4/8/8/8/1Qn5/2K5 w - - 0 1"}) {
        Position pos = TextIO::parseFen(fen);
        EXPECT_FALSE(idx.fromPosition(pos)) << fen;
    }
    // The index has no room for castling rights: fromPosition drops them, while
    // fromPositionNoCastling refuses a position that still has one.
    Position castling = TextIO::parseFen("r3k3/8/8/8/8/8/8/1Q2K3 w q - 0 1");
    EXPECT_TRUE(idx.fromPosition(castling));
    EXPECT_FALSE(idx.fromPositionNoCastling(castling));
}

// Adjacent kings count as check whichever side is to move. Otherwise the side to move decides: the
// rook on d1 against the king on d8 is reported only with white to move, since with black to move
// it is an ordinary check to answer.
TEST_F(TBGenIndexTest, SideNotToMoveInCheck) {
    TBGenIndex idx(material("R", ""));
    const int WK = Piece::WKING, BK = Piece::BKING, WR = Piece::WROOK;
    struct Case {
        Position pos;
        bool inCheck;
    } cases[] = {
        {build({{sq("e5"), WK}, {sq("d5"), BK}, {sq("h1"), WR}}, true), true},  // kings side by side
        {build({{sq("e5"), WK}, {sq("d5"), BK}, {sq("h1"), WR}}, false), true},
        {build({{sq("e1"), WK}, {sq("d8"), BK}, {sq("d1"), WR}}, true),
         true},  // the rook attacks the black king
        {build({{sq("e1"), WK}, {sq("d8"), BK}, {sq("d1"), WR}}, false), false},
        {build({{sq("e1"), WK}, {sq("d8"), BK}, {sq("c1"), WR}}, true), false},
        {build({{sq("e4"), WK}, {sq("e8"), BK}, {sq("e1"), WR}}, true),
         false},  // the own king blocks the rook
    };
    for (Case& c : cases) {
        ASSERT_TRUE(idx.fromPosition(c.pos)) << TextIO::writeFen(c.pos);
        EXPECT_EQ(idx.sideNotToMoveInCheck(), c.inCheck) << TextIO::writeFen(c.pos);
    }
}

TEST_F(TBGenIndexTest, CaptureSuccessor) {
    TBGenIndex idx(material("R", "N"));
    Position pos = TextIO::parseFen("8/8/8/4k3/8/8/8/K1R2n2 w - - 0 1");
    ASSERT_TRUE(idx.fromPosition(pos));
    uint32_t list[TBGenIndex::LIST_SIZE];
    // The array starts uninitialised and element 256 is the entry count, so it has to be zeroed
    // before the call.
    list[256] = 0;
    idx.successors(list);
    int captures = 0;
    for (uint32_t i = 0; i < list[256]; i++) {
        TBGenIndex s(material("R", "N"));
        s.cur.value = list[i];
        // After the rook takes on f1, the knight's slot 3 holds the black king's square from slot
        // 2. No other white move can produce that, so exactly one entry is expected.
        if (s.getSquare(3) == s.getSquare(2))
            captures++;
    }
    EXPECT_EQ(captures, 1);
}

TEST_F(TBGenIndexTest, PredecessorsWithRetroCaptures) {
    TBGenIndex idx(material("R", "N"));
    // White to move, the white rook captured: black's last move may have taken it.
    Position pos = TextIO::parseFen("8/8/8/2k5/4n3/8/8/K7 w - - 0 1");
    ASSERT_TRUE(idx.fromPosition(pos));
    ASSERT_EQ(idx.getSquare(1), idx.getSquare(2));
    uint32_t list[TBGenIndex::LIST_SIZE];
    list[256] = 0;
    // Each of the 15 backward moves gives two predecessors: one where nothing was taken, and one
    // where the rook reappears on the square the black man now stands on. That makes 30 entries,
    // 15 of them with the rook.
    idx.predecessors(list);
    // King c5: 8 empty neighbours; knight e4: 7 empty targets (c5 holds the king).
    EXPECT_EQ(list[256], 2u * (8 + 7)) << describe(idx);
    int withRook = 0;
    for (uint32_t i = 0; i < list[256]; i++) {
        TBGenIndex p(material("R", "N"));
        p.cur.value = list[i];
        EXPECT_FALSE(p.whiteToMove());
        if (p.getSquare(1) != p.getSquare(2))
            withRook++;
    }
    EXPECT_EQ(withRook, 15);
}

namespace {

// Indexes of a material (every stride-th): round trip, symmetry, and for every
// moveStride-th of them agreement of the move lists with the move generator.
void checkMaterial(const PieceCount& pc, uint32_t stride, uint32_t moveStride) {
    TBGenIndex idx(pc);
    uint32_t list[TBGenIndex::LIST_SIZE];
    uint64_t nValid = 0;
    for (uint32_t i = 0; i < idx.size; i += stride) {
        // Indexes with two men on one square have no board to compare, so they are passed over.
        // The call also sets idx.
        if (!placementValid(idx, i))
            continue;
        idx.cur.value = i;
        Position pos;
        idx.toPosition(pos);
        TBGenIndex back(pc);
        ASSERT_TRUE(back.fromPosition(pos)) << i;
        idx.cur.value = i;
        const bool canonical = idx.isValidCanonical();
        // A canonical index must come back from its board unchanged. Any other must come back as a
        // different index whose board is a symmetric image, and goes no further, so the move lists
        // are checked from canonical indexes only.
        if (canonical) {
            nValid++;
            ASSERT_EQ(back.cur.value, i) << TextIO::writeFen(pos);
        } else {
            ASSERT_NE(back.cur.value, i);
            Position image;
            back.toPosition(image);
            ASSERT_TRUE(sameBoardUnderSymmetry(pos, image)) << TextIO::writeFen(pos);
            continue;
        }
        // nValid was already raised for this index, so a moveStride of 13 picks the 13th, 26th and
        // so on. Positions with the side not to move in check are left out because they cannot
        // arise in play.
        if (nValid % moveStride != 0 || idx.sideNotToMoveInCheck())
            continue;

        // Successors of a legal position: the legal moves, as canonical indexes.
        MoveList moves;
        MoveGenerator::legalMoves(pos, moves);
        std::vector<uint32_t> expected;
        for (int m = 0; m < moves.size; m++) {
            UndoInfo ui;
            pos.makeMove(moves.m[m], ui);
            // The child keeps the parent's material even after a capture; the taken man is then
            // stored as absent, so fromPosition still has to succeed.
            TBGenIndex child(pc);
            ASSERT_TRUE(child.fromPosition(pos));
            expected.push_back(child.cur.value);
            pos.unMakeMove(moves.m[m], ui);
        }
        // Different moves can lead to symmetric positions and so to one index. Sorting and
        // removing repeats puts the expected list in the same form as distinct(list).
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

        idx.cur.value = i;
        list[256] = 0;
        idx.successors(list);
        // The successor call may work on the index internally but must hand it back as it was.
        ASSERT_EQ(idx.cur.value, i);
        std::vector<uint32_t> legal;
        for (uint32_t s : distinct(list)) {
            TBGenIndex child(pc);
            child.cur.value = s;
            ASSERT_TRUE(child.isValidCanonical());
            // The successor list may also hold moves that leave the mover's own king in check.
            // After the move the mover is the side not to move, so this test removes them before
            // the comparison with the legal moves.
            if (!child.sideNotToMoveInCheck())
                legal.push_back(s);
        }
        ASSERT_EQ(legal, expected) << TextIO::writeFen(pos);

        // Each successor lists this position among its predecessors.
        for (uint32_t s : distinct(list)) {
            TBGenIndex child(pc);
            child.cur.value = s;
            uint32_t preds[TBGenIndex::LIST_SIZE];
            preds[256] = 0;
            child.predecessors(preds);
            ASSERT_EQ(child.cur.value, s);
            ASSERT_TRUE(std::binary_search(preds, preds + preds[256], i)) << TextIO::writeFen(pos);
        }
        // Each predecessor lists this position among its successors.
        idx.cur.value = i;
        list[256] = 0;
        idx.predecessors(list);
        for (uint32_t p : distinct(list)) {
            TBGenIndex parent(pc);
            parent.cur.value = p;
            ASSERT_TRUE(parent.isValidCanonical());
            uint32_t succ[TBGenIndex::LIST_SIZE];
            succ[256] = 0;
            parent.successors(succ);
            ASSERT_TRUE(std::binary_search(succ, succ + succ[256], i)) << TextIO::writeFen(pos);
        }
    }
    // Guards against a stride or material that yields no canonical index, in which case the loop
    // would check nothing.
    EXPECT_GT(nValid, 0u);
}

}  // namespace

TEST_F(TBGenIndexTest, ThreeMenEveryIndex) {
    // Every index round trips; the move lists of every few are checked.
    if (testdata::fullTests) {
        for (const char* w : {"Q", "R", "B", "N"})
            checkMaterial(material(w, ""), 1, 1);
    } else {
        checkMaterial(material("Q", ""), 1, 13);
        checkMaterial(material("N", ""), 1, 13);
    }
}

TEST_F(TBGenIndexTest, FourMenSample) {
    // Both tables' strides are odd while the table size is 10 times a power of two, so the samples
    // vary in the low square bits too. Of 5,242,880 indexes they visit 5,197 with 1009 and 1,311
    // with 4001.
    const uint32_t stride = testdata::fullTests ? 1009 : 4001;
    checkMaterial(material("R", "N"), stride, 1);
    checkMaterial(material("BB", ""), stride, 1);
    checkMaterial(material("Q", "Q"), stride, 1);
}

TEST_F(TBGenIndexTest, FiveMenSample) {
    // With 335,544,320 indexes per material this stride looks at 336 of them.
    checkMaterial(material("RR", "R"), 1000003, 1);
    checkMaterial(material("QN", "B"), 1000003, 1);
    checkMaterial(material("BBN", ""), 1000003, 1);
}

namespace {

// One generated table per material, kept for the rest of the test program.
struct GeneratedTable {
    std::vector<uint8_t> bytes;
    VectorStorage storage{bytes};
    TBGenerator<VectorStorage> gen;
    bool ok;
    GeneratedTable(const PieceCount& pc) : gen(pc, storage), ok(gen.generate(-1, false)) {}
};

TBGenerator<VectorStorage>& generated(const std::string& white, const std::string& black) {
    // Tables are built on first request and never erased, so the returned references stay valid
    // between tests. The unique_ptr keeps each table at a fixed address, which its internal
    // references need. Tests that want a limit, a timeout or output build their own generator
    // instead.
    static std::map<std::string, std::unique_ptr<GeneratedTable>> tables;
    auto& t = tables[white + "v" + black];
    if (!t)
        t = std::make_unique<GeneratedTable>(material(white, black));
    EXPECT_TRUE(t->ok) << white << "v" << black;
    return t->gen;
}

template <typename Storage>
int probeScore(const TBGenerator<Storage>& gen, const std::string& fen, int ply) {
    Position pos = TextIO::parseFen(fen);
    int score = 12345;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns int. After a refused probe the caller normally sees
    // 12345, which matches no expected score.
    EXPECT_TRUE(gen.probe(pos, ply, score)) << fen;
    return score;
}

}  // namespace

TEST_F(TBGeneratorTest, KQvKCodesAndScores) {
    auto& gen = generated("Q", "");
    EXPECT_EQ(gen.tableSize(), 81920u);
    TBGenIndex idx(material("Q", ""));

    const std::string mateInOne = "7k/8/6K1/8/8/8/8/1Q6 w - - 0 1";
    Position pos = TextIO::parseFen(mateInOne);
    ASSERT_TRUE(idx.fromPosition(pos));
    EXPECT_EQ(gen.byteAt(idx.cur.value), 65);
    // A win scores 31999 minus the plies to mate minus ply: 31999 - 1 - 3 = 31995. A loss is the
    // negated form, so the mated position at ply 2 scores 2 - 31999.
    EXPECT_EQ(probeScore(gen, mateInOne, 3), 31998 - 3);

    const std::string mated = "Q6k/8/6K1/8/8/8/8/8 b - - 0 1";
    pos = TextIO::parseFen(mated);
    ASSERT_TRUE(idx.fromPosition(pos));
    EXPECT_EQ(gen.byteAt(idx.cur.value), 63);
    EXPECT_EQ(probeScore(gen, mated, 2), 2 - 31999);

    const std::string stalemate = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
    pos = TextIO::parseFen(stalemate);
    ASSERT_TRUE(idx.fromPosition(pos));
    EXPECT_EQ(gen.byteAt(idx.cur.value), 0);
    EXPECT_EQ(probeScore(gen, stalemate, 0), 0);

    int longest = 0, invalid = 0;
    for (uint32_t i = 0; i < gen.tableSize(); i++) {
        const int c = gen.byteAt(i);
        if (c > 64 && c < 128)
            longest = std::max(longest, c - 64);
        idx.cur.value = i;
        // INVALID may stand only where the index is not a valid canonical one. Every other byte
        // has to be below 128 once the generation is complete.
        if (c == TBGenCode::INVALID) {
            invalid++;
            EXPECT_FALSE(idx.isValidCanonical()) << i;
        } else
            ASSERT_LT(c, 128) << i;  // nothing undecided is left
    }
    EXPECT_EQ(longest, 10);
    EXPECT_GT(invalid, 0);
}

TEST_F(TBGeneratorTest, ProbeRefusals) {
    auto& gen = generated("R", "");
    // A refused probe must leave score alone, which the final check for 777 confirms.
    int score = 777;
    // The rook absent: bare kings are a draw.
    EXPECT_EQ(probeScore(gen, "8/8/3k4/8/8/8/8/4K3 w - - 0 1", 0), 0);
    for (const char* fen : {"8/8/3k4/8/8/8/8/4K2R w K - 0 1",   // castling rights
                            "8/8/3k4/8/8/8/8/4K2Q w - - 0 1",   // other material
                            "8/8/3k4/8/8/8/P7/4K2R w - - 0 1",  // a pawn
                            "8/8/2k5/8/8/8/8/3RK2R w - - 0 1"}) {
        Position pos = TextIO::parseFen(fen);
        EXPECT_FALSE(gen.probe(pos, 0, score)) << fen;
    }
    // The side not to move in check: the position cannot arise.
    Position pos =
        build({{sq("e1"), Piece::WKING}, {sq("e8"), Piece::BKING}, {sq("e4"), Piece::WROOK}}, true);
    TBGenIndex idx(material("R", ""));
    ASSERT_TRUE(idx.fromPosition(pos));
    EXPECT_EQ(gen.byteAt(idx.cur.value), TBGenCode::IN_CHECK);
    EXPECT_FALSE(gen.probe(pos, 0, score));
    EXPECT_EQ(score, 777);
}

TEST_F(TBGeneratorTest, TimeLimits) {
    std::vector<uint8_t> bytes;
    VectorStorage storage(bytes);
    TBGenerator<VectorStorage> gen(material("R", ""), storage);
    EXPECT_EQ(bytes.size(), 81920u);
    EXPECT_EQ(bytes[0], TBGenCode::FRESH);
    // A limit of 0 stops the generation early, while -1 means no limit. The second call on the
    // same generator must still finish the table.
    EXPECT_FALSE(gen.generate(0, false));
    EXPECT_FALSE(gen.isComplete());
    // An unfinished table never answers.
    Position pos = TextIO::parseFen("8/8/3k4/8/8/8/8/4K2R w - - 0 1");
    int score;
    EXPECT_FALSE(gen.probe(pos, 0, score));
    EXPECT_TRUE(gen.generate(-1, false));
    EXPECT_TRUE(gen.probe(pos, 0, score));
    EXPECT_GT(score, 16000);
}

// A material whose mates are longer than the byte codes hold cannot be finished: the
// generation reports failure before any loss would get a code outside its range, and the
// half-made table never answers. Shown with a lower limit on KRvK, whose longest mate
// is 16 moves.
TEST_F(TBGeneratorTest, MatesLongerThanTheCodesHoldFail) {
    const std::string fen = "8/8/8/8/8/1k6/8/1K2R3 b - - 0 1";  // mated in 26 plies
    // The probed loss takes 13 moves and would fit under limit 15, yet the probe must refuse it
    // too: one mate too long makes the whole table unusable.
    for (int limit : {1, 5, 12, 15}) {
        std::vector<uint8_t> bytes;
        VectorStorage storage(bytes);
        TBGenerator<VectorStorage> gen(material("R", ""), storage, limit);
        EXPECT_FALSE(gen.generate(-1, false)) << limit;
        EXPECT_FALSE(gen.isComplete()) << limit;
        Position pos = TextIO::parseFen(fen);
        int score = 777;
        EXPECT_FALSE(gen.probe(pos, 0, score)) << limit;
        EXPECT_EQ(score, 777);
        // Nothing beyond the limit was coded: wins of at most limit moves, losses of
        // fewer.
        for (uint32_t i = 0; i < gen.tableSize(); i++) {
            // With limit 5, wins may use codes 65 to 69 and losses 59 to 63, the latter being
            // mates in 0 to 4 moves.
            const int c = gen.byteAt(i);
            if (c > 64 && c < 128) {
                ASSERT_LE(c - 64, limit) << i;
            }
            if (c >= 1 && c < 64) {
                ASSERT_LT(63 - c, limit) << i;
            }
        }
    }
    // Limits from the longest mate on hold the whole table.
    for (int limit : {17, TBGenerator<VectorStorage>::MAX_MATE_MOVES}) {
        std::vector<uint8_t> bytes;
        VectorStorage storage(bytes);
        TBGenerator<VectorStorage> gen(material("R", ""), storage, limit);
        ASSERT_TRUE(gen.generate(-1, false)) << limit;
        EXPECT_EQ(probeScore(gen, fen, 0), 26 - 31999);
        const auto& ref = generated("R", "");
        for (uint32_t i = 0; i < ref.tableSize(); i++)
            ASSERT_EQ(gen.byteAt(i), ref.byteAt(i)) << limit << " " << i;
    }
}

TEST_F(TBGeneratorTest, VerboseOutput) {
    std::vector<uint8_t> bytes;
    VectorStorage storage(bytes);
    TBGenerator<VectorStorage> gen(material("Q", ""), storage);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(gen.generate(-1, true));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = testutil::lines(out);
    // Mates of up to 10 moves: 10 iterations that find something, one that finds nothing.
    ASSERT_EQ(lines.size(), 12u) << out;
    EXPECT_EQ(lines[0].rfind("n:  1 handled: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[10].find(" modified:        0 t: "), std::string::npos) << lines[10];
    EXPECT_EQ(lines[11].rfind("t:", 0), 0u) << lines[11];
    EXPECT_NE(lines[11].find(" t2:"), std::string::npos) << lines[11];
}

namespace {

// The table is the fixed point of the distance-to-mate recurrence over the real
// move generator: every legal position's code follows from its children's codes.
void checkRecurrence(const std::string& white, const std::string& black, uint32_t stride) {
    auto& gen = generated(white, black);
    const PieceCount pc = material(white, black);
    TBGenIndex idx(pc), child(pc);
    uint64_t checked = 0;
    for (uint32_t i = 0; i < gen.tableSize(); i += stride) {
        Position pos;
        if (!tbgentest::legalPositionAt(gen, idx, i, pos))
            continue;
        const int code = gen.byteAt(i);
        // A child with code 63 is mated, so its parent gets 65. If every move leads to a win for
        // the opponent and the slowest is 66, the parent gets 61, mated in 2 moves.
        const int expected = tbgentest::codeFromChildren(gen, pos, child);
        ASSERT_EQ(code, expected) << TextIO::writeFen(pos);
        checked++;
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace

TEST_F(TBGeneratorTest, ThreeMenRecurrence) {
    for (const char* w : {"Q", "R", "B", "N"})
        checkRecurrence(w, "", testdata::fullTests ? 1 : 7);
}

TEST_F(TBGeneratorTest, InTranspositionTableMemory) {
    TranspositionTable tt(19);  // 8 MiB
    const uint64_t key = 0x123456789abcdef0ULL;
    tt.storeEntry(key, Move(12, 28, 0, 55), BoundType::EXACT, 0, 7, 10);
    TTStorage storage{tt, 0};
    TBGenerator<TTStorage> gen(material("Q", ""), storage);
    // The constructor replaces the offset of 0 given above: the table takes the last 81,920 bytes,
    // and the hash entry stored before must survive in front of them.
    EXPECT_EQ(storage.offset, tt.byteSize() - 81920);
    ASSERT_TRUE(gen.generate(-1, false));
    // The table's own part is untouched.
    TTEntry ent;
    tt.probe(key, ent);
    EXPECT_EQ(ent.getType(), BoundType::EXACT);
    EXPECT_EQ(ent.getScore(0), 55);
    // The last slot's bytes are the last generated codes, word by word, low byte first.
    TBGenIndex idx(material("Q", ""));
    // The data word ends the last slot and so holds codes 81912 to 81919. Reading it by shifts
    // makes the check independent of the machine's byte order.
    const uint64_t last = tt.slotAt(tt.entryCount() - 1).data.load();
    for (int b = 0; b < 8; b++)
        EXPECT_EQ(uint8_t(last >> (8 * b)), gen.byteAt(81920 - 8 + b)) << b;
    EXPECT_EQ(probeScore(gen, "7k/8/6K1/8/8/8/8/1Q6 w - - 0 1", 3), 31995);
}

#ifndef NDEBUG
// The size check is an assert, which disappears when NDEBUG is defined, so the test exists only
// without it. EXPECT_DEATH runs the statement in a child process and matches the message as a
// regular expression, hence the escaped parentheses.
TEST_F(TBGeneratorTest, TranspositionTableTooSmall) {
    TranspositionTable tt(12);  // 65,536 bytes, below the 81,920 of a three-man table
    TTStorage storage{tt, 0};
    EXPECT_DEATH(TBGenerator<TTStorage>(material("Q", ""), storage), "table.byteSize\\(\\) > size");
}
#endif
