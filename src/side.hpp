#pragma once
// What differs between the colours, as compile-time constants and inline accessors, so that
// one body written for the side White (true) or Black (false) serves both colours with no
// colour test left at run time. "Forward" is toward the opponent's back rank.
#include "bitBoard.hpp"
#include "position.hpp"
#include "types.hpp"

#include <cstdint>

template <bool White>
struct Side {
    using Opp = Side<!White>;

    static constexpr int KING = White ? Piece::WKING : Piece::BKING;
    static constexpr int QUEEN = White ? Piece::WQUEEN : Piece::BQUEEN;
    static constexpr int ROOK = White ? Piece::WROOK : Piece::BROOK;
    static constexpr int BISHOP = White ? Piece::WBISHOP : Piece::BBISHOP;
    static constexpr int KNIGHT = White ? Piece::WKNIGHT : Piece::BKNIGHT;
    static constexpr int PAWN = White ? Piece::WPAWN : Piece::BPAWN;

    static constexpr int UP = White ? 8 : -8;
    static constexpr int CAPTURE_LOW = White ? 7 : -9;   // a pawn capture toward the lower file
    static constexpr int CAPTURE_HIGH = White ? 9 : -7;  // and toward the higher file

    static constexpr int KING_HOME = White ? E1 : E8;
    static constexpr int KING_SIDE_RIGHT = White ? Position::H1_CASTLE : Position::H8_CASTLE;
    static constexpr int QUEEN_SIDE_RIGHT = White ? Position::A1_CASTLE : Position::A8_CASTLE;

    // Rank r (0..7) counted from this side's back rank.
    static constexpr uint64_t rankMask(int r) { return BB::RANK_1 << (8 * (White ? r : 7 - r)); }
    static constexpr int relativeRank(int sq) { return White ? sq >> 3 : 7 - (sq >> 3); }
    // The square as this side sees the board: the board turned upside down for Black.
    static constexpr int relativeSquare(int sq) { return White ? sq : sq ^ 56; }

    static constexpr uint64_t forward(uint64_t b) { return White ? b << 8 : b >> 8; }
    static constexpr uint64_t backward(uint64_t b) { return White ? b >> 8 : b << 8; }
    // Every square ahead of (behind) a member on its file, the member included.
    static constexpr uint64_t fillForward(uint64_t b) {
        if constexpr (White) {
            b |= b << 8;
            b |= b << 16;
            return b | (b << 32);
        } else {
            b |= b >> 8;
            b |= b >> 16;
            return b | (b >> 32);
        }
    }
    static constexpr uint64_t fillBackward(uint64_t b) { return Opp::fillForward(b); }
    // The squares this side's pawns on b attack toward the lower and the higher file.
    static constexpr uint64_t pawnAttacksLow(uint64_t b) {
        return White ? (b & ~BB::FILE_A) << 7 : (b & ~BB::FILE_A) >> 9;
    }
    static constexpr uint64_t pawnAttacksHigh(uint64_t b) {
        return White ? (b & ~BB::FILE_H) << 9 : (b & ~BB::FILE_H) >> 7;
    }
    static constexpr uint64_t pawnAttacks(uint64_t b) { return pawnAttacksLow(b) | pawnAttacksHigh(b); }
    // The squares from which this side's pawn attacks sq.
    static uint64_t pawnAttackersOf(int sq) {
        return White ? BitBoard::bPawnAttacks[sq] : BitBoard::wPawnAttacks[sq];
    }

    static uint64_t own(const Position& pos) { return White ? pos.whiteBB : pos.blackBB; }
    static int kingSquare(const Position& pos) { return White ? pos.whiteKingSquare : pos.blackKingSquare; }
    // Material without the king, and of the pawns alone.
    static int material(const Position& pos) { return White ? pos.whiteMaterial : pos.blackMaterial; }
    static int pawnMaterial(const Position& pos) {
        return White ? pos.whitePawnMaterial : pos.blackPawnMaterial;
    }
    static int nonPawnMaterial(const Position& pos) { return material(pos) - pawnMaterial(pos); }
};
