/*
 * Tests the board position by comparing the fields it updates step by step with values computed
 * from scratch. The helper consistent() rebuilds bitboards, material, piece-square sums, king
 * squares and keys from the squares, and many tests call it after a change. Moves are made from
 * tables of cases or a played game and then undone, and the result must equal a saved copy of the
 * position. Key tables, piece values and the tablebase limit are global state filled by
 * ComputerPlayer::initEngine(), so that call has to come before positions are built. Further tests
 * cover hash keys, field layout and stream output.
 */
#include "position.hpp"
#include "bitBoard.hpp"
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "positionTestUtil.hpp"
#include "tbprobe.hpp"
#include "textio.hpp"
#include "util/random.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <sstream>
#include <string>

using testutil::makePosition;
using testutil::samePosition;
using testutil::sq;

namespace {

// GoogleTest builds a new fixture for each test, so psqTables is constructed anew each time and
// exists before SetUp runs.
class PositionTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so initEngine must tolerate being called many times in
    // one process.
    void SetUp() override { ComputerPlayer::initEngine(); }
    testutil::TestPsqTables psqTables;
};

// Every derived field recomputed from `squares` and the state fields.
::testing::AssertionResult consistent(const Position& pos) {
    // Builds the expected values only from squares and the global tables, then returns at the
    // first difference with a message naming the field. It does not judge whether the position is
    // legal: missing kings or pawns on the last rank are accepted.
    uint64_t bbs[Piece::nPieceTypes] = {};
    // Material starts at minus the value of one king. With the king on the board the two cancel,
    // so the fields hold the value of the other pieces; a side without a king ends up 9900 lower.
    int wMat = -9900, bMat = -9900, wPawn = 0, bPawn = 0;
    int16_t s1[Piece::nPieceTypes] = {}, s2[Piece::nPieceTypes] = {};
    for (int s = 0; s < 64; s++) {
        int p = pos.squares[s];
        // Has to come before p is used as an index into the arrays below.
        if (p < 0 || p > 12)
            return ::testing::AssertionFailure() << "bad code on " << s;
        bbs[p] |= 1ULL << s;
        // The sums are narrowed to 16 bits after each addition, the same width as the local arrays
        // they are stored in.
        s1[p] = static_cast<int16_t>(s1[p] + psqTableMG[p][s]);
        s2[p] = static_cast<int16_t>(s2[p] + psqTableEG[p][s]);
        if (Piece::isWhite(p))
            wMat += pieceValue[p];
        if (Piece::isBlack(p))
            bMat += pieceValue[p];
        if (p == Piece::WPAWN)
            wPawn += pieceValue[p];
        if (p == Piece::BPAWN)
            bPawn += pieceValue[p];
    }
    uint64_t white = 0, black = 0;
    // Starts at 1 because pieceBB for EMPTY stays zero, as EmptyPosition expects, while the loop
    // above has collected the empty squares in bbs[0]. Codes 1 to 6 are white and 7 to 12 black,
    // which is what splits the colour boards.
    for (int p = 1; p <= 12; p++) {
        if (pos.pieceBB[p] != bbs[p])
            return ::testing::AssertionFailure() << "pieceBB[" << p << "]";
        (p <= 6 ? white : black) |= bbs[p];
    }
    if (pos.whiteBB != white || pos.blackBB != black)
        return ::testing::AssertionFailure() << "colour bitboards";
    if (pos.whiteMaterial != wMat || pos.blackMaterial != bMat)
        return ::testing::AssertionFailure()
               << "material " << pos.whiteMaterial << " " << wMat << " " << pos.blackMaterial << " " << bMat;
    if (pos.whitePawnMaterial != wPawn || pos.blackPawnMaterial != bPawn)
        return ::testing::AssertionFailure() << "pawn material";
    // Unlike the bitboards, the sums include code 0. That works because the table rows for EMPTY
    // are all zero, as FillsPieceValuesAndTablebaseLimit checks.
    for (int p = 0; p < Piece::nPieceTypes; p++)
        if (pos.psqSum1[p] != s1[p] || pos.psqSum2[p] != s2[p])
            return ::testing::AssertionFailure() << "psq sums of " << p;
    // A king square is compared only while that king is on the board. Removing a king leaves the
    // old square in the field, so without this guard such a position would be reported as wrong.
    if (bbs[Piece::WKING] && pos.squares[pos.whiteKingSquare] != Piece::WKING)
        return ::testing::AssertionFailure() << "white king square";
    if (bbs[Piece::BKING] && pos.squares[pos.blackKingSquare] != Piece::BKING)
        return ::testing::AssertionFailure() << "black king square";
    if (pos.epSquare < -1 || pos.epSquare > 63 || pos.castleMask < 0 || pos.castleMask > 15)
        return ::testing::AssertionFailure() << "state out of range";
    // The recomputation runs on a copy because pos is const here. Both the returned key and the
    // key fields of the copy are compared, so an incremental update that drifted from the full
    // computation is caught.
    Position copy = pos;
    uint64_t h = copy.computeZobristHash();
    if (h != pos.hashKey || copy.hashKey != pos.hashKey)
        return ::testing::AssertionFailure() << "hashKey";
    if (copy.pawnHashKey != pos.pawnHashKey)
        return ::testing::AssertionFailure() << "pawnHashKey";
    if (copy.materialId != pos.materialId)
        return ::testing::AssertionFailure() << "materialId";
    return ::testing::AssertionSuccess();
}

// Leaves the promotion piece EMPTY unless one is given, which is what all moves but promotions
// use.
Move mv(const char* from, const char* to, int promoteTo = Piece::EMPTY) {
    return Move(sq(from), sq(to), promoteTo);
}

// One move with its full expected outcome. Only the squares that change are listed; the test
// requires all others to stay as they were, so a row also guards against side effects elsewhere on
// the board.
struct MoveCase {
    const char* name;
    const char* board;
    bool white;
    int castle;
    int ep;
    Move move;
    // Expected afterwards.
    std::string changed;  // "square=code" pairs separated by blanks
    int castleAfter;
    int epAfter;
    int clockAfter;  // the case starts with clock 5, counter 10
    int counterAfter;
};

constexpr int W = Piece::WKING, WQ = Piece::WQUEEN, WR = Piece::WROOK, WN = Piece::WKNIGHT, WP = Piece::WPAWN,
              BK = Piece::BKING, BQ = Piece::BQUEEN, BR = Piece::BROOK, BN = Piece::BKNIGHT,
              BP = Piece::BPAWN, E = Piece::EMPTY;
// All four castling rights. In the rows below 12 is what remains once White has lost both of its
// rights, and 3 once Black has.
constexpr int ALL = 15;

// The trailing blank is part of the format: applyChanges looks for one after each pair, including
// the last.
std::string sqCode(const char* s, int code) { return std::string(s) + "=" + std::to_string(code) + " "; }

// An en passant square is expected only when an enemy pawn stands beside the pushed pawn; an empty
// neighbour or a friendly pawn gives -1. A castling right goes when the king or its rook moves or
// that rook is captured. In the row where a1 takes a knight on a8, only the a1 right is dropped,
// because the captured piece is no rook.
const MoveCase moveCases[] = {
    {"quiet knight", testutil::START_BOARD, true, ALL, -1, mv("g1", "f3"), sqCode("g1", E) + sqCode("f3", WN),
     ALL, -1, 6, 10},
    {"capture", "4k3/8/8/3p4/4P3/8/8/4K3", true, 0, -1, mv("e4", "d5"), sqCode("e4", E) + sqCode("d5", WP), 0,
     -1, 0, 10},
    {"double push, no pawn beside", testutil::START_BOARD, true, ALL, -1, mv("e2", "e4"),
     sqCode("e2", E) + sqCode("e4", WP), ALL, -1, 0, 10},
    {"double push, enemy pawn beside", "4k3/8/8/8/3p4/8/4P3/4K3", true, 0, -1, mv("e2", "e4"),
     sqCode("e2", E) + sqCode("e4", WP), 0, sq("e3"), 0, 10},
    {"double push, own pawn beside only", "4k3/8/8/8/3P4/8/4P3/4K3", true, 0, -1, mv("e2", "e4"),
     sqCode("e2", E) + sqCode("e4", WP), 0, -1, 0, 10},
    {"black double push, enemy pawn beside", "4k3/3p4/8/4P3/8/8/8/4K3", false, 0, -1, mv("d7", "d5"),
     sqCode("d7", E) + sqCode("d5", BP), 0, sq("d6"), 0, 11},
    {"white en passant", "4k3/8/8/3Pp3/8/8/8/4K3", true, 0, sq("e6"), mv("d5", "e6"),
     sqCode("d5", E) + sqCode("e5", E) + sqCode("e6", WP), 0, -1, 0, 10},
    {"black en passant", "4k3/8/8/8/3pP3/8/8/4K3", false, 0, sq("e3"), mv("d4", "e3"),
     sqCode("d4", E) + sqCode("e4", E) + sqCode("e3", BP), 0, -1, 0, 11},
    {"ep square expires after another move", "4k3/8/8/3Pp3/8/8/8/4K3", true, 0, sq("e6"), mv("e1", "e2"),
     sqCode("e1", E) + sqCode("e2", W) + sqCode("e5", BP), 0, -1, 6, 10},
    {"promotion", "4k3/1P6/8/8/8/8/8/4K3", true, 0, -1, mv("b7", "b8", WQ),
     sqCode("b7", E) + sqCode("b8", WQ), 0, -1, 0, 10},
    {"promotion with capture of a corner rook", "r3k3/1P6/8/8/8/8/8/4K3", true, Position::A8_CASTLE, -1,
     mv("b7", "a8", WN), sqCode("b7", E) + sqCode("a8", WN), 0, -1, 0, 10},
    {"black promotion capturing on h1", "4k3/8/8/8/8/8/6p1/4K2R", false, Position::H1_CASTLE, -1,
     mv("g2", "h1", BQ), sqCode("g2", E) + sqCode("h1", BQ), 0, -1, 0, 11},
    {"white O-O", "r3k2r/8/8/8/8/8/8/R3K2R", true, ALL, -1, mv("e1", "g1"),
     sqCode("e1", E) + sqCode("h1", E) + sqCode("g1", W) + sqCode("f1", WR), 12, -1, 6, 10},
    {"white O-O-O", "r3k2r/8/8/8/8/8/8/R3K2R", true, ALL, -1, mv("e1", "c1"),
     sqCode("e1", E) + sqCode("a1", E) + sqCode("c1", W) + sqCode("d1", WR), 12, -1, 6, 10},
    {"black O-O", "r3k2r/8/8/8/8/8/8/R3K2R", false, ALL, -1, mv("e8", "g8"),
     sqCode("e8", E) + sqCode("h8", E) + sqCode("g8", BK) + sqCode("f8", BR), 3, -1, 6, 11},
    {"black O-O-O", "r3k2r/8/8/8/8/8/8/R3K2R", false, ALL, -1, mv("e8", "c8"),
     sqCode("e8", E) + sqCode("a8", E) + sqCode("c8", BK) + sqCode("d8", BR), 3, -1, 6, 11},
    {"king step clears both rights", "r3k2r/8/8/8/8/8/8/R3K2R", true, ALL, -1, mv("e1", "f2"),
     sqCode("e1", E) + sqCode("f2", W), 12, -1, 6, 10},
    {"king capture clears both rights", "r3k2r/8/8/8/8/8/3n4/R3K2R", true, ALL, -1, mv("e1", "d2"),
     sqCode("e1", E) + sqCode("d2", W), 12, -1, 0, 10},
    {"rook leaves its corner", "r3k2r/8/8/8/8/8/8/R3K2R", true, ALL, -1, mv("a1", "a5"),
     sqCode("a1", E) + sqCode("a5", WR), ALL & ~Position::A1_CASTLE, -1, 6, 10},
    {"rook takes rook on corner", "r3k2r/8/8/8/8/8/8/R3K2R", true, ALL, -1, mv("h1", "h8"),
     sqCode("h1", E) + sqCode("h8", WR), Position::A1_CASTLE | Position::A8_CASTLE, -1, 0, 10},
    {"black rook leaves corner", "r3k2r/8/8/8/8/8/8/R3K2R", false, ALL, -1, mv("h8", "h5"),
     sqCode("h8", E) + sqCode("h5", BR), ALL & ~Position::H8_CASTLE, -1, 6, 11},
    {"capture of a knight on a corner keeps rights", "n3k2r/8/8/8/8/8/8/R3K2R", true, ALL, -1, mv("a1", "a8"),
     sqCode("a1", E) + sqCode("a8", WR), ALL & ~Position::A1_CASTLE, -1, 0, 10},
    {"queen takes queen", "3qk3/8/8/8/8/8/8/3QK3", true, 0, -1, mv("d1", "d8"),
     sqCode("d1", E) + sqCode("d8", WQ), 0, -1, 0, 10},
};

// Overwrites the listed squares in place. For "e2=0 e4=6 " the first pass finds '=' at 2 and the
// blank at 4, writes 0 to e2 and moves on to 5; the second writes 6 to e4 and ends at 10, the
// length. Without the final blank, find would return npos, sp + 1 would wrap to 0 and the loop
// would not end.
void applyChanges(int (&squares)[64], const std::string& changes) {
    size_t i = 0;
    while (i < changes.size()) {
        size_t eq = changes.find('=', i), sp = changes.find(' ', i);
        squares[sq(changes.substr(i, 2).c_str())] = std::stoi(changes.substr(eq + 1, sp - eq - 1));
        i = sp + 1;
    }
}

// Compares piece placement only: squares, bitboards and king squares. Keys, material and state
// fields are left out on purpose, since the board-only moves do not update them and would differ
// from a full move.
bool sameBoard(const Position& a, const Position& b) {
    for (int s = 0; s < 64; s++)
        if (a.squares[s] != b.squares[s])
            return false;
    for (int p = 1; p < Piece::nPieceTypes; p++)
        if (a.pieceBB[p] != b.pieceBB[p])
            return false;
    return a.whiteBB == b.whiteBB && a.blackBB == b.blackBB && a.whiteKingSquare == b.whiteKingSquare &&
           a.blackKingSquare == b.blackKingSquare;
}

}  // namespace

// Pins the starting values on which later incremental updates build. The king squares are -1 until
// a king is placed, and both material fields start at -9900, so that placing a king brings them to
// zero.
TEST_F(PositionTest, EmptyPosition) {
    Position pos;
    for (int s = 0; s < 64; s++)
        EXPECT_EQ(pos.squares[s], Piece::EMPTY);
    for (int p = 0; p < Piece::nPieceTypes; p++) {
        EXPECT_EQ(pos.pieceBB[p], 0U);
        EXPECT_EQ(pos.psqSum1[p], 0);
        EXPECT_EQ(pos.psqSum2[p], 0);
    }
    EXPECT_EQ(pos.whiteBB | pos.blackBB, 0U);
    EXPECT_TRUE(pos.whiteToMove);
    EXPECT_EQ(pos.halfMoveClock, 0);
    EXPECT_EQ(pos.fullMoveCounter, 1);
    EXPECT_EQ(pos.castleMask, 0);
    EXPECT_EQ(pos.epSquare, -1);
    EXPECT_EQ(pos.whiteKingSquare, -1);
    EXPECT_EQ(pos.blackKingSquare, -1);
    EXPECT_EQ(pos.whiteMaterial, -9900);
    EXPECT_EQ(pos.blackMaterial, -9900);
    EXPECT_EQ(pos.whitePawnMaterial, 0);
    EXPECT_EQ(pos.blackPawnMaterial, 0);
    EXPECT_EQ(pos.pawnHashKey, 0U);
    EXPECT_EQ(pos.materialId, 0U);
    // Even an empty board has a nonzero key recipe: the side to move, castling mask 0, the en
    // passant entry used for square -1, and the EMPTY key of all 64 squares. Placing a piece
    // therefore has to swap out the EMPTY key of its square, not just add its own.
    uint64_t h = Position::whiteToMoveKey ^ Position::castleKeys[0] ^ Position::epKeys[0];
    for (int s = 0; s < 64; s++)
        h ^= Position::pieceSquareKeys[Piece::EMPTY][s];
    EXPECT_EQ(pos.hashKey, h);
    EXPECT_TRUE(consistent(pos));
}

TEST_F(PositionTest, StartPositionSums) {
    Position pos = makePosition(testutil::START_BOARD, true, ALL);
    EXPECT_TRUE(consistent(pos));
    // The sum is 1254 + 1214 + 1592 + 800 = 4860. The king does not appear because its 9900
    // cancels the starting offset.
    EXPECT_EQ(pos.whiteMaterial, 1254 + 2 * 607 + 4 * 398 + 8 * 100);
    EXPECT_EQ(pos.blackMaterial, pos.whiteMaterial);
    EXPECT_EQ(pos.whitePawnMaterial, 800);
    EXPECT_EQ(pos.whiteKingSquare, sq("e1"));
    EXPECT_EQ(pos.blackKingSquare, sq("e8"));
    uint32_t side =
        MaterialId::WQ + 2 * MaterialId::WR + 2 * MaterialId::WB + 2 * MaterialId::WN + 8 * MaterialId::WP;
    // White's counts take the lower 16 bits of the signature and Black's the same weights shifted
    // up by 16, so equal armies give equal halves.
    EXPECT_EQ(pos.materialId, side | (side << 16));
}

TEST_F(PositionTest, RandomSetPieceKeepsInvariants) {
    // The fixed seed makes the sequence of steps repeatable, so a step number in a failure message
    // leads back to the same position.
    Random rnd(1234);
    Position pos;
    for (int i = 0; i < 5000; i++) {
        pos.setPiece(rnd.nextInt(64), rnd.nextInt(13));
        // The intervals 7, 11 and 13 are pairwise coprime, so over 5000 steps the state setters
        // run alone as well as in all combinations with each other.
        if (i % 7 == 0)
            pos.setCastleMask(rnd.nextInt(16));
        if (i % 11 == 0)
            pos.setEpSquare(rnd.nextInt(3) == 0 ? -1 : rnd.nextInt(64));
        if (i % 13 == 0)
            pos.setWhiteMove(rnd.nextInt(2) == 0);
        // Keep at most one king a side: drop the older one (the king square follows the newest).
        for (int king : {Piece::WKING, Piece::BKING}) {
            // Clearing the lowest set bit leaves something only if two or more kings of this
            // colour are on the board.
            if (pos.pieceBB[king] & (pos.pieceBB[king] - 1)) {
                // getKingSq names the king placed last, so masking its square out leaves the older
                // one. Only one can be left over, because each step places at most one piece and
                // the surplus king is removed in the same step.
                uint64_t others = pos.pieceBB[king] & ~BitBoard::bit(pos.getKingSq(king == Piece::WKING));
                pos.setPiece(BitBoard::firstSquare(others), Piece::EMPTY);
            }
        }
        ASSERT_TRUE(consistent(pos)) << "step " << i;
    }
}

// Replacing a piece with itself, or an empty square with empty, must undo exactly what it adds in
// keys, sums and bitboards. The loop covers all 64 squares, kings and castling corners included,
// and castling rights must stay untouched.
TEST_F(PositionTest, SetPieceWithSamePieceChangesNothing) {
    Position pos = makePosition("r3k2r/pp6/8/8/8/8/6PP/R3K2R", true, ALL);
    for (int s = 0; s < 64; s++) {
        Position before = pos;
        pos.setPiece(s, pos.squares[s]);
        ASSERT_TRUE(samePosition(pos, before)) << "square " << s;
    }
}

TEST_F(PositionTest, RemovingAKingKeepsItsSquare) {
    Position pos = makePosition("4k3/8/8/8/8/8/8/4K3");
    // With the king gone the field still names e1, so it is meaningful only while a king is on the
    // board. Placing a king elsewhere moves it.
    pos.setPiece(sq("e1"), Piece::EMPTY);
    pos.setPiece(sq("e8"), Piece::EMPTY);
    EXPECT_EQ(pos.whiteKingSquare, sq("e1"));
    EXPECT_EQ(pos.blackKingSquare, sq("e8"));
    pos.setPiece(sq("a3"), Piece::WKING);
    EXPECT_EQ(pos.whiteKingSquare, sq("a3"));
}

// Runs each row through two round trips from the same position: a full move with its undo, then
// the board-only move with its undo. The first undo must restore the position exactly, because the
// second half starts from it.
TEST_F(PositionTest, MakeUnmakeCases) {
    for (const MoveCase& c : moveCases) {
        SCOPED_TRACE(c.name);
        Position pos = makePosition(c.board, c.white, c.castle, c.ep, 5, 10);
        ASSERT_TRUE(consistent(pos));
        const Position before = pos;

        UndoInfo ui;
        pos.makeMove(c.move, ui);
        EXPECT_TRUE(consistent(pos));
        int want[64];
        for (int s = 0; s < 64; s++)
            want[s] = before.squares[s];
        // The expectation is the old board plus the listed changes, so a square missing from the
        // list must still hold its old piece.
        applyChanges(want, c.changed);
        for (int s = 0; s < 64; s++)
            EXPECT_EQ(pos.squares[s], want[s]) << "square " << s;
        EXPECT_EQ(pos.castleMask, c.castleAfter);
        EXPECT_EQ(pos.epSquare, c.epAfter);
        EXPECT_EQ(pos.halfMoveClock, c.clockAfter);
        EXPECT_EQ(pos.fullMoveCounter, c.counterAfter);
        EXPECT_EQ(pos.whiteToMove, !c.white);
        // The record holds what stood on the destination square. For en passant that is EMPTY,
        // since the captured pawn stands beside it, so unMakeMove has to bring that pawn back
        // without help from capturedPiece.
        EXPECT_EQ(ui.capturedPiece, before.squares[c.move.to]);
        EXPECT_EQ(ui.castleMask, before.castleMask);
        EXPECT_EQ(ui.epSquare, before.epSquare);
        EXPECT_EQ(ui.halfMoveClock, before.halfMoveClock);
        const Position after = pos;

        pos.unMakeMove(c.move, ui);
        EXPECT_TRUE(samePosition(pos, before));

        // The board-only move gives the same board and leaves everything else alone.
        int captured = -1;
        pos.makeMoveBoardOnly(c.move, captured);
        EXPECT_EQ(captured, before.squares[c.move.to]);
        EXPECT_TRUE(sameBoard(pos, after));
        // From here on the old values are expected although the board has changed. Code between
        // the two board-only calls must not rely on keys, material or the side to move.
        EXPECT_EQ(pos.hashKey, before.hashKey);
        EXPECT_EQ(pos.pawnHashKey, before.pawnHashKey);
        EXPECT_EQ(pos.materialId, before.materialId);
        EXPECT_EQ(pos.whiteMaterial, before.whiteMaterial);
        EXPECT_EQ(pos.castleMask, before.castleMask);
        EXPECT_EQ(pos.epSquare, before.epSquare);
        EXPECT_EQ(pos.whiteToMove, before.whiteToMove);
        // The undo gets only the move and the captured piece, which is enough because no state
        // field was changed.
        pos.unMakeMoveBoardOnly(c.move, captured);
        EXPECT_TRUE(samePosition(pos, before));
    }
}

TEST_F(PositionTest, GameSequenceKeepsKeysAndUnwinds) {
    // 1. e4 c5 2. e5 d5 3. exd6 Nf6 4. Nf3 g6 5. Bc4 Bg7 6. O-O O-O 7. d7 Qb6 8. dxc8=Q Rxc8
    const Move moves[] = {mv("e2", "e4"), mv("c7", "c5"), mv("e4", "e5"),     mv("d7", "d5"),
                          mv("e5", "d6"), mv("g8", "f6"), mv("g1", "f3"),     mv("g7", "g6"),
                          mv("f1", "c4"), mv("f8", "g7"), mv("e1", "g1"),     mv("e8", "g8"),
                          mv("d6", "d7"), mv("d8", "b6"), mv("d7", "c8", WQ), mv("f8", "c8")};
    // One game passes through an en passant capture, castling by both sides, and a promotion that
    // captures, so updates build on each other instead of starting from a fresh position each
    // time.
    Position pos = makePosition(testutil::START_BOARD, true, ALL);
    const Position start = pos;
    std::vector<Position> history;
    std::vector<UndoInfo> undos;
    for (const Move& m : moves) {
        // Saved before the move, so history[i] is the position that undoing move i must restore.
        history.push_back(pos);
        UndoInfo ui;
        pos.makeMove(m, ui);
        undos.push_back(ui);
        ASSERT_TRUE(consistent(pos)) << "after move " << history.size();
    }
    // The counter starts at 1 and rises after each black move: 16 half-moves contain 8 of them,
    // which gives 9.
    EXPECT_EQ(pos.fullMoveCounter, 9);
    EXPECT_EQ(pos.castleMask, 0);
    EXPECT_EQ(pos.squares[sq("c8")], BR);
    EXPECT_EQ(pos.squares[sq("d6")], E);  // taken en passant target long gone
    EXPECT_EQ(pos.squares[sq("d5")], E);
    EXPECT_EQ(pos.whiteKingSquare, sq("g1"));
    EXPECT_EQ(pos.blackKingSquare, sq("g8"));
    // Undo records are valid only in reverse order. The index is a signed int so that it can fall
    // to -1 and end the loop; an unsigned one would wrap around.
    for (int i = static_cast<int>(std::size(moves)) - 1; i >= 0; i--) {
        pos.unMakeMove(moves[i], undos[i]);
        ASSERT_TRUE(samePosition(pos, history[i])) << "undo of move " << i;
    }
    EXPECT_TRUE(samePosition(pos, start));
}

// White's move leaves the move counter at 3 and Black's raises it to 4. Two knight moves take the
// clock from 7 to 9, and the pawn move resets it to 0. The undo record is reused because nothing
// is taken back.
TEST_F(PositionTest, ClocksAndCounters) {
    Position pos = makePosition(testutil::START_BOARD, true, ALL, -1, 7, 3);
    UndoInfo ui;
    pos.makeMove(mv("g1", "f3"), ui);
    EXPECT_EQ(pos.halfMoveClock, 8);
    EXPECT_EQ(pos.fullMoveCounter, 3);
    pos.makeMove(mv("b8", "c6"), ui);
    EXPECT_EQ(pos.halfMoveClock, 9);
    EXPECT_EQ(pos.fullMoveCounter, 4);
    pos.makeMove(mv("e2", "e4"), ui);
    EXPECT_EQ(pos.halfMoveClock, 0);
    EXPECT_EQ(pos.fullMoveCounter, 4);
}

TEST_F(PositionTest, HashKeyWithClock) {
    // The positions below are chosen around this limit: one has four men and counts as within
    // range, and a fifth man takes it outside. With another limit the expected keys would no
    // longer hold.
    ASSERT_EQ(TBProbe::maxPieces, 4);
    Position many = makePosition(testutil::START_BOARD, true, ALL);
    const uint64_t h = many.hashKey;
    const auto& k = Position::halfMoveKeys;
    struct Case {
        int clock;
        uint64_t want;
    };
    // Above the limit, clocks below 40 add nothing. From 40 to 79 the key goes by tens, so 49 uses
    // entry 4 and 50 entry 5. From 80 each clock has its own entry, and values past 100 use entry
    // 100.
    const Case cases[] = {
        {0, h},         {39, h},         {40, h ^ k[4]},  {49, h ^ k[4]},    {50, h ^ k[5]},
        {79, h ^ k[7]}, {80, h ^ k[80]}, {99, h ^ k[99]}, {100, h ^ k[100]}, {150, h ^ k[100]}};
    for (const Case& c : cases) {
        many.setHalfMoveClock(c.clock);
        EXPECT_EQ(many.hashKeyWithClock(), c.want) << "clock " << c.clock;
    }
    Position few = makePosition("4k3/8/8/8/8/8/3PP3/4K3");  // four men: within range
    const uint64_t f = few.hashKey;
    // Within the limit each clock value has its own entry right from 0, so the result differs from
    // hashKey even at clock 0. Values above 100 are again capped.
    const Case fewCases[] = {{0, f ^ k[0]},   {1, f ^ k[1]},     {39, f ^ k[39]},
                             {45, f ^ k[45]}, {100, f ^ k[100]}, {150, f ^ k[100]}};
    for (const Case& c : fewCases) {
        few.setHalfMoveClock(c.clock);
        EXPECT_EQ(few.hashKeyWithClock(), c.want) << "clock " << c.clock;
    }
    few.setPiece(sq("a2"), Piece::WPAWN);  // five men: outside
    few.setHalfMoveClock(0);
    // The extra pawn switches the rule: at clock 0 a position outside the limit returns its plain
    // key, with no entry mixed in.
    EXPECT_EQ(few.hashKeyWithClock(), few.hashKey);
}

TEST_F(PositionTest, HashAfterMoveIsExactForPlainMoves) {
    struct Case {
        const char* board;
        bool white;
        Move move;
    };
    // Quiet moves and captures only. None of the rows castles, promotes, captures en passant or
    // pushes a pawn two squares, so this test says nothing about the prediction for those.
    const Case cases[] = {
        {testutil::START_BOARD, true, mv("g1", "f3")},     {testutil::START_BOARD, true, mv("e2", "e3")},
        {"4k3/8/8/3p4/4P3/8/8/4K3", true, mv("e4", "d5")}, {"4k3/8/8/3p4/4P3/8/8/4K3", false, mv("d5", "e4")},
        {"3qk3/8/8/8/8/8/8/3QK3", false, mv("d8", "d1")},  {"4k3/8/8/8/8/8/8/4K3", true, mv("e1", "d2")},
    };
    for (const Case& c : cases) {
        Position pos = makePosition(c.board, c.white);
        // The prediction has to be taken before makeMove, since it is worked out from the position
        // in which the move is about to be played.
        uint64_t predicted = pos.hashAfterMove(c.move);
        UndoInfo ui;
        pos.makeMove(c.move, ui);
        EXPECT_EQ(predicted, pos.hashKey) << c.board;
    }
}

// A two-file king step away from e1/e8 is an ordinary king move: no rook is
// moved, and nothing outside the board is touched.
TEST_F(PositionTest, KingTwoFileStepAwayFromHomeIsNoCastling) {
    struct Case {
        const char* board;
        bool white;
        Move move;
    };
    // Each row moves a king by two files, the pattern of castling, but not from its own home
    // square. Two of the rows use the other side's home square, so the colour of the king has to
    // count as well as the square.
    const Case cases[] = {
        {"5k2/8/8/8/8/8/8/4K3", false, mv("f8", "h8")},   // from + 3 would be off the board
        {"4k3/8/8/8/8/8/8/3K4", true, mv("d1", "b1")},    // from - 4 would be off the board
        {"4k3/8/8/8/8/8/4K2R/8", true, mv("e2", "g2")},   // rook beside, not on the back rank
        {"3k4/7r/8/8/8/8/8/4K3", false, mv("d8", "b8")},  // from - 4 is h7, a black rook
        {"8/8/8/8/8/8/8/4k2R", false, mv("e1", "g1")},    // black king on white's home square
        {"r3K3/8/8/8/8/8/8/4k3", true, mv("e8", "c8")},   // white king on black's home square
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        Position pos = makePosition(c.board, c.white);
        const Position before = pos;
        // Read before the move, because the square is empty afterwards.
        const int king = pos.squares[c.move.from];
        UndoInfo ui;
        pos.makeMove(c.move, ui);
        ASSERT_TRUE(consistent(pos));
        for (int s = 0; s < 64; s++) {
            // The source becomes empty, the destination holds the king and all other squares keep
            // their piece. A rook that was moved by mistake would fail on two squares at once.
            int want = s == c.move.from ? E : s == c.move.to ? king : before.squares[s];
            EXPECT_EQ(pos.squares[s], want) << "square " << s;
        }
        EXPECT_EQ(pos.getKingSq(c.white), c.move.to);
        pos.unMakeMove(c.move, ui);
        EXPECT_TRUE(samePosition(pos, before));

        // The board-only move has to tell castling apart in the same way, so the check is repeated
        // for it from the restored position.
        int captured = -1;
        pos.makeMoveBoardOnly(c.move, captured);
        for (int s = 0; s < 64; s++) {
            int want = s == c.move.from ? E : s == c.move.to ? king : before.squares[s];
            EXPECT_EQ(pos.squares[s], want) << "board-only, square " << s;
        }
        pos.unMakeMoveBoardOnly(c.move, captured);
        EXPECT_TRUE(samePosition(pos, before));
    }
}

// Six black queens already exceed the signed 32-bit range of the signature.
TEST_F(PositionTest, MaterialIdWithManyQueens) {
    // Six black and nine white queens. Each black queen adds 386859008, so five still fit below
    // 2147483648 but six give 2321154048, which only an unsigned 32-bit value can hold.
    Position pos = makePosition("qqqk4/qqq5/8/8/8/8/QQQQ4/QQQQQK2", false);
    EXPECT_TRUE(consistent(pos));
    EXPECT_EQ(pos.materialId, 6U * MaterialId::BQ + 9U * MaterialId::WQ);
    EXPECT_EQ(pos.materialId, 2321154048U + 53127U);
    UndoInfo ui;
    const Position before = pos;
    // Capturing and undoing at this size shows that the subtraction and addition stay exact in
    // unsigned arithmetic.
    pos.makeMove(mv("a7", "a2"), ui);  // queen takes queen
    EXPECT_TRUE(consistent(pos));
    EXPECT_EQ(pos.materialId, 6U * MaterialId::BQ + 8U * MaterialId::WQ);
    pos.unMakeMove(mv("a7", "a2"), ui);
    EXPECT_TRUE(samePosition(pos, before));
    // Nine queens, the original and eight promoted pawns, are the most one side can have in a
    // game. They give 3481731072, still below the unsigned limit of 4294967296.
    Position nine = makePosition("qqqqqqqq/q3k3/8/8/8/8/8/4K3");
    EXPECT_EQ(nine.materialId, 9U * MaterialId::BQ);
    EXPECT_TRUE(consistent(nine));
}

// Fixes which table entry each key takes. The running index passes 13 * 64 = 832 piece keys, one
// for the side to move, 16 for castling (849), 9 for en passant (858) and 101 for the clock (959).
// Reordering the groups would change the position keys.
TEST_F(PositionTest, ZobristKeysComeFromTheTableInOrder) {
    int i = 0;
    for (int p = 0; p < Piece::nPieceTypes; p++)
        for (int s = 0; s < 64; s++)
            ASSERT_EQ(Position::pieceSquareKeys[p][s], Position::zobristRndKey(i++));
    EXPECT_EQ(i, 832);
    EXPECT_EQ(Position::whiteToMoveKey, Position::zobristRndKey(i++));
    for (int m = 0; m < 16; m++)
        EXPECT_EQ(Position::castleKeys[m], Position::zobristRndKey(i++));
    EXPECT_EQ(i, 849);
    for (int e = 0; e < 9; e++)
        EXPECT_EQ(Position::epKeys[e], Position::zobristRndKey(i++));
    EXPECT_EQ(i, 858);
    for (int c = 0; c <= 100; c++)
        EXPECT_EQ(Position::halfMoveKeys[c], Position::zobristRndKey(i++));
    EXPECT_EQ(i, 959);

    // A zero key would leave a hash unchanged when mixed in, and two equal keys would cancel each
    // other, so all 959 must be nonzero and distinct.
    std::set<uint64_t> distinct;
    for (int k = 0; k < 959; k++) {
        EXPECT_NE(Position::zobristRndKey(k), 0U);
        distinct.insert(Position::zobristRndKey(k));
    }
    EXPECT_EQ(distinct.size(), 959U);
}

TEST_F(PositionTest, ZobristInitIsRepeatable) {
    Position a = makePosition(testutil::START_BOARD, true, ALL);
    // Filling the tables again must give the same keys. Otherwise the key stored in a, built
    // before the call, would no longer match a position built after it.
    Position::initZobristKeys();
    Position b = makePosition(testutil::START_BOARD, true, ALL);
    EXPECT_EQ(a.hashKey, b.hashKey);
    EXPECT_EQ(a.hashKey, b.computeZobristHash());
    EXPECT_EQ(a.pawnHashKey, b.pawnHashKey);
}

// Each setter must swap the old key for the new one in hashKey. The repeated setWhiteMove(false)
// matters because an update that toggled the side key blindly would take it out again, and
// consistent() would then report hashKey.
TEST_F(PositionTest, StateSettersKeepTheKey) {
    Position pos = makePosition(testutil::START_BOARD, true, 0);
    pos.setCastleMask(Position::H1_CASTLE | Position::A8_CASTLE);
    pos.setWhiteMove(false);
    pos.setEpSquare(sq("e3"));
    pos.setWhiteMove(false);  // no change, no key change
    EXPECT_TRUE(consistent(pos));
    EXPECT_TRUE(pos.h1Castle() && pos.a8Castle() && !pos.a1Castle() && !pos.h8Castle());
    pos.setEpSquare(-1);
    EXPECT_TRUE(consistent(pos));
}

// Compares each offset with the one before it, so moving a field in the class fails here with the
// index of the later field. Padding between fields is allowed, since only the order is checked.
TEST(PositionLayoutTest, FieldsInDeclaredOrder) {
    const size_t offsets[] = {offsetof(Position, whiteKingSquare),   offsetof(Position, blackKingSquare),
                              offsetof(Position, whiteMaterial),     offsetof(Position, blackMaterial),
                              offsetof(Position, whitePawnMaterial), offsetof(Position, blackPawnMaterial),
                              offsetof(Position, squares),           offsetof(Position, psqSum1),
                              offsetof(Position, psqSum2),           offsetof(Position, pieceBB),
                              offsetof(Position, whiteBB),           offsetof(Position, blackBB),
                              offsetof(Position, whiteToMove),       offsetof(Position, halfMoveClock),
                              offsetof(Position, fullMoveCounter),   offsetof(Position, castleMask),
                              offsetof(Position, epSquare),          offsetof(Position, hashKey),
                              offsetof(Position, pawnHashKey),       offsetof(Position, materialId)};
    for (size_t i = 1; i < std::size(offsets); i++)
        EXPECT_LT(offsets[i - 1], offsets[i]) << "field " << i;
    // Trivial copying means that a position can be duplicated byte by byte, so the class must not
    // gain members that manage resources.
    EXPECT_TRUE(std::is_trivially_copyable_v<Position>);
}

TEST(EngineSetupTest, FillsPieceValuesAndTablebaseLimit) {
    // This test does not use the fixture, so it has to set up the engine itself.
    ComputerPlayer::initEngine();
    // Indexed by piece code: empty first, then six white and six black pieces with equal values
    // for both sides.
    const int want[Piece::nPieceTypes] = {0, 9900, 1254, 607, 398, 398, 100, 9900, 1254, 607, 398, 398, 100};
    for (int p = 0; p < Piece::nPieceTypes; p++)
        EXPECT_EQ(pieceValue[p], want[p]) << "piece " << p;
    EXPECT_EQ(TBProbe::maxPieces, 4);
    EXPECT_EQ(Position::tablebasePieceLimit(), 4);
    for (int p = 0; p < Piece::nPieceTypes; p++)
        for (int s = 0; s < 64; s++)
            ASSERT_EQ(psqTableMG[Piece::EMPTY][s] | psqTableEG[Piece::EMPTY][s], 0);
}

TEST_F(PositionTest, StreamOutput) {
    Position pos = TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 b - - 0 1");
    // Writing the field directly makes the key known in advance; it no longer matches the board,
    // which does not matter for output.
    pos.hashKey = 0x00000000abcdef12ULL;  // leading zeros must not be written
    std::ostringstream os;
    // The 42 shows whether hexadecimal mode leaks out of the operator: it would then appear as
    // "2a" and not as "42".
    os << pos << 42;
    EXPECT_EQ(os.str(), TextIO::boardDiagram(pos) + "black\nabcdef1242");  // stream flags restored
    std::ostringstream white;
    white << TextIO::parseFen(TextIO::startPosFEN);
    // The 6 is the length of "white" plus the line break. Cutting there leaves out the key, so the
    // test does not depend on its value.
    EXPECT_EQ(white.str().substr(0, TextIO::boardDiagram(TextIO::parseFen(TextIO::startPosFEN)).size() + 6),
              TextIO::boardDiagram(TextIO::parseFen(TextIO::startPosFEN)) + "white\n");
}
