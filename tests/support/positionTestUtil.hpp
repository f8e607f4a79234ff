/*
 * Builds positions from board text, compares them and swaps in artificial piece-square tables.
 * makePosition turns characters into piece codes through pieceFromChar and places them with the
 * Position setters, while samePosition collects each mismatch into one gtest failure message.
 * TestPsqTables changes the global table pointers for its lifetime, so positions whose sums are to
 * be compared should be built under the same tables.
 */
#pragma once
// Test helpers for positions: field-by-field comparison and a small board
// reader for hand-made positions.
#include "evaluate.hpp"
#include "position.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace testutil {

// Every field of two positions; pieceBB[EMPTY] only when compareEmptyBB.
inline ::testing::AssertionResult samePosition(const Position& a, const Position& b,
                                               bool compareEmptyBB = false) {
    std::ostringstream diff;
    // Takes its arguments as auto because the fields differ in type. The unary plus promotes
    // narrow integers and bool to int, so a char-sized field prints as a number and not as a
    // character.
    auto cmp = [&diff](const char* name, auto x, auto y) {
        if (x != y)
            diff << ' ' << name << ": " << +x << " != " << +y << ';';
    };
    cmp("whiteKingSquare", a.whiteKingSquare, b.whiteKingSquare);
    cmp("blackKingSquare", a.blackKingSquare, b.blackKingSquare);
    cmp("whiteMaterial", a.whiteMaterial, b.whiteMaterial);
    cmp("blackMaterial", a.blackMaterial, b.blackMaterial);
    cmp("whitePawnMaterial", a.whitePawnMaterial, b.whitePawnMaterial);
    cmp("blackPawnMaterial", a.blackPawnMaterial, b.blackPawnMaterial);
    for (int sq = 0; sq < 64; sq++)
        if (a.squares[sq] != b.squares[sq])
            diff << " squares[" << sq << "]: " << a.squares[sq] << " != " << b.squares[sq] << ';';
    for (int p = 0; p < Piece::nPieceTypes; p++) {
        if (a.psqSum1[p] != b.psqSum1[p])
            diff << " psqSum1[" << p << "]: " << a.psqSum1[p] << " != " << b.psqSum1[p] << ';';
        if (a.psqSum2[p] != b.psqSum2[p])
            diff << " psqSum2[" << p << "]: " << a.psqSum2[p] << " != " << b.psqSum2[p] << ';';
        // Bitboards print in hexadecimal. The stream keeps that mode, so it is set back to decimal
        // before the next field is written.
        if ((p != Piece::EMPTY || compareEmptyBB) && a.pieceBB[p] != b.pieceBB[p])
            diff << " pieceBB[" << p << "]: " << std::hex << a.pieceBB[p] << " != " << b.pieceBB[p]
                 << std::dec << ';';
    }
    cmp("whiteBB", a.whiteBB, b.whiteBB);
    cmp("blackBB", a.blackBB, b.blackBB);
    cmp("whiteToMove", a.whiteToMove, b.whiteToMove);
    cmp("halfMoveClock", a.halfMoveClock, b.halfMoveClock);
    cmp("fullMoveCounter", a.fullMoveCounter, b.fullMoveCounter);
    cmp("castleMask", a.castleMask, b.castleMask);
    cmp("epSquare", a.epSquare, b.epSquare);
    cmp("hashKey", a.hashKey, b.hashKey);
    cmp("pawnHashKey", a.pawnHashKey, b.pawnHashKey);
    cmp("materialId", a.materialId, b.materialId);
    if (diff.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "positions differ:" << diff.str();
}

inline int pieceFromChar(char c) {
    switch (c) {
    case 'K':
        return Piece::WKING;
    case 'Q':
        return Piece::WQUEEN;
    case 'R':
        return Piece::WROOK;
    case 'B':
        return Piece::WBISHOP;
    case 'N':
        return Piece::WKNIGHT;
    case 'P':
        return Piece::WPAWN;
    case 'k':
        return Piece::BKING;
    case 'q':
        return Piece::BQUEEN;
    case 'r':
        return Piece::BROOK;
    case 'b':
        return Piece::BBISHOP;
    case 'n':
        return Piece::BKNIGHT;
    case 'p':
        return Piece::BPAWN;
    default:
        return -1;
    }
}

// Board written as in the first FEN field (rank 8 first, digits for empty runs).
// Only for well-formed test input; the real reader is TextIO.
inline Position makePosition(const std::string& board, bool whiteToMove = true, int castleMask = 0,
                             int epSquare = -1, int halfMoveClock = 0, int fullMoveCounter = 1) {
    Position pos;
    // Squares are numbered row * 8 + col with a1 as 0, and the text starts at rank 8, hence row 7.
    // In "8/4K3" the slash moves to row 6, the 4 skips to column 4 and the king lands on 6 * 8 + 4
    // = 52, which is e7.
    int row = 7, col = 0;
    for (char c : board) {
        if (c == '/') {
            row--;
            col = 0;
        } else if (c >= '1' && c <= '8') {
            col += c - '0';
        } else {
            pos.setPiece(row * 8 + col, pieceFromChar(c));
            col++;
        }
    }
    pos.setWhiteMove(whiteToMove);
    pos.setCastleMask(castleMask);
    pos.setEpSquare(epSquare);
    pos.setHalfMoveClock(halfMoveClock);
    pos.setFullMoveCounter(fullMoveCounter);
    return pos;
}

// While alive, points the piece-square tables at distinct non-zero values (large
// enough to wrap the 16-bit sums), so that the incremental sums are exercised.
class TestPsqTables {
public:
    // Saves each global pointer before replacing it with a row of this object. The remainders
    // bound the values to -10005..10005 for mg and -200..200 for eg. For a non-empty p of 2 and s
    // of 3, mg is 330025 % 20011 - 10005 = -156. The empty piece gets zeros, so empty squares add
    // nothing.
    TestPsqTables() {
        for (int p = 0; p < Piece::nPieceTypes; p++) {
            savedMG[p] = psqTableMG[p];
            savedEG[p] = psqTableEG[p];
            for (int s = 0; s < 64; s++) {
                mg[p][s] = p == Piece::EMPTY ? 0 : (p * 7919 + s * 104729) % 20011 - 10005;
                eg[p][s] = p == Piece::EMPTY ? 0 : (p * 31 + s * 977) % 401 - 200;
            }
            psqTableMG[p] = mg[p];
            psqTableEG[p] = eg[p];
        }
    }
    // Puts back the pointers found at construction. Nested instances must therefore end in reverse
    // order, as scoped objects do, or a pointer to a destroyed table would be restored.
    ~TestPsqTables() {
        for (int p = 0; p < Piece::nPieceTypes; p++) {
            psqTableMG[p] = savedMG[p];
            psqTableEG[p] = savedEG[p];
        }
    }
    // A copy would hold its own arrays while the globals still point into the first object, and
    // both destructors would write the globals.
    TestPsqTables(const TestPsqTables&) = delete;
    TestPsqTables& operator=(const TestPsqTables&) = delete;

private:
    // The global tables point straight into these arrays while the object lives, so it must stay
    // in place and outlive each use of them.
    int mg[Piece::nPieceTypes][64];
    int eg[Piece::nPieceTypes][64];
    const int* savedMG[Piece::nPieceTypes];
    const int* savedEG[Piece::nPieceTypes];
};

// Only the board field: castling rights have to be passed to makePosition separately, since its
// default mask is 0.
inline const char* const START_BOARD = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";

// Reads a lower-case file letter and a rank digit without checking them: "e4" gives 3 * 8 + 4 =
// 28.
inline int sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

}  // namespace testutil
