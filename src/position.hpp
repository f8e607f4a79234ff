#pragma once
// The chess position: the board kept twice (a piece code per square and a
// bitboard per piece code and colour) with incrementally kept Zobrist and pawn
// keys, material signature, material sums and piece-square sums.
// Plain data: searches copy positions byte for byte; a position is never shared
// between threads. The static key tables are filled before main, then read-only.
//
// The fields are public for fast reading by move generation and evaluation;
// change them only through the operations below, which keep the invariants.
#include "types.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

class Position {
public:
    static constexpr int A1_CASTLE = 1;  // white queen side, rook on a1
    static constexpr int H1_CASTLE = 2;  // white king side
    static constexpr int A8_CASTLE = 4;  // black queen side
    static constexpr int H8_CASTLE = 8;  // black king side

    int whiteKingSquare;
    int blackKingSquare;
    int whiteMaterial;  // sum of pieceValue over white pieces, minus the king's 9900
    int blackMaterial;
    int whitePawnMaterial;
    int blackPawnMaterial;
    int squares[64];
    int16_t psqSum1[Piece::nPieceTypes];   // middle-game piece-square sums, 16-bit wrap-around
    int16_t psqSum2[Piece::nPieceTypes];   // end-game piece-square sums
    uint64_t pieceBB[Piece::nPieceTypes];  // entry EMPTY carries no meaning
    uint64_t whiteBB;
    uint64_t blackBB;
    bool whiteToMove;
    int halfMoveClock;
    int fullMoveCounter;
    int castleMask;
    int epSquare;  // -1 when none
    uint64_t hashKey;
    uint64_t pawnHashKey;
    uint32_t materialId;  // see MaterialId

    // Compact image of the board and game state, without derived fields.
    // Words 0-3: 16 squares each, 4 bits per square, square 16i + n in bits
    // 60 - 4n .. 63 - 4n of word i. Word 4: bit 36 white to move, 32-35 castle
    // mask, 24-31 en-passant square (255 = none), 16-23 half-move clock (low
    // 8 bits), 0-15 full-move counter (low 16 bits).
    struct SerializeData {
        uint64_t v[5];
    };

    // Zobrist keys, taken in this order from zobristRndKeys.
    static std::array<std::array<uint64_t, 64>, Piece::nPieceTypes> pieceSquareKeys;
    static uint64_t whiteToMoveKey;
    static std::array<uint64_t, 16> castleKeys;  // by whole castle mask
    static std::array<uint64_t, 9> epKeys;       // 0: none, 1 + file otherwise
    static std::array<uint64_t, 101> halfMoveKeys;

    // The empty position, white to move. Engine set-up (pieceValue) must have run
    // before pieces are placed.
    Position();

    void setPiece(int square, int piece);
    // Moves the non-pawn piece on `from` to the empty square `to`.
    void movePieceNotPawn(int from, int to);

    // Plays a pseudo-legal move; ui receives what unMakeMove needs.
    void makeMove(const Move& move, UndoInfo& ui);
    void unMakeMove(const Move& move, const UndoInfo& ui);

    // Board, bitboards and king squares only; for legality tests, undone at once.
    void makeMoveBoardOnly(const Move& move, int& captured);
    void unMakeMoveBoardOnly(const Move& move, int captured);

    // Key after a plain move (ignores castling, en passant and promotion); for prefetching.
    // Inline: the search asks for it for nearly every move it makes.
    uint64_t hashAfterMove(const Move& move) const {
        const int from = move.from, to = move.to;
        const int p = squares[from];
        const int c = squares[to];
        return hashKey ^ whiteToMoveKey ^ pieceSquareKeys[c][to] ^ pieceSquareKeys[p][to] ^
               pieceSquareKeys[p][from] ^ pieceSquareKeys[Piece::EMPTY][from];
    }
    // The key under which positions are filed where the half-move clock matters: every
    // clock value counts for positions of at most tablebasePieceLimit() men.
    uint64_t hashKeyWithClock() const;
    // The largest man count (kings included) that some tablebase answers; the tablebase
    // layer hands it here whenever its options change, between searches.
    static void setTablebasePieceLimit(int men) { tbPieceLimit = men; }
    static int tablebasePieceLimit() { return tbPieceLimit; }
    // Recomputes and stores hashKey, pawnHashKey and materialId; returns hashKey.
    uint64_t computeZobristHash();

    void serialize(SerializeData& data) const;
    // Rebuilds this position from an image. False, with the position unchanged,
    // when the image is not a position: a piece code above 12, an en-passant byte
    // other than 255 or a square, or not exactly one king a side.
    bool deSerialize(const SerializeData& data);

    static uint64_t zobristRndKey(int rndNo);
    static void initZobristKeys();

    int getPiece(int square) const { return squares[square]; }
    bool isWhiteMove() const { return whiteToMove; }
    void setWhiteMove(bool white) {
        if (white != whiteToMove) {
            hashKey ^= whiteToMoveKey;
            whiteToMove = white;
        }
    }
    int getKingSq(bool white) const { return white ? whiteKingSquare : blackKingSquare; }
    uint64_t occupiedBB() const { return whiteBB | blackBB; }
    uint64_t pieceTypeBB(int piece) const { return pieceBB[piece]; }

    int getCastleMask() const { return castleMask; }
    void setCastleMask(int mask) {
        hashKey ^= castleKeys[castleMask] ^ castleKeys[mask];
        castleMask = mask;
    }
    bool a1Castle() const { return (castleMask & A1_CASTLE) != 0; }
    bool h1Castle() const { return (castleMask & H1_CASTLE) != 0; }
    bool a8Castle() const { return (castleMask & A8_CASTLE) != 0; }
    bool h8Castle() const { return (castleMask & H8_CASTLE) != 0; }

    int getEpSquare() const { return epSquare; }
    void setEpSquare(int square) {
        hashKey ^= epKey(epSquare) ^ epKey(square);
        epSquare = square;
    }
    static uint64_t epKey(int square) { return epKeys[square < 0 ? 0 : 1 + (square & 7)]; }

    int getHalfMoveClock() const { return halfMoveClock; }
    void setHalfMoveClock(int clock) { halfMoveClock = clock; }
    void setFullMoveCounter(int counter) { fullMoveCounter = counter; }

private:
    static int tbPieceLimit;

    template <bool keys>
    void placePiece(int square, int piece);
    template <bool keys>
    void shiftPiece(int from, int to);
    void clearCornerRight(int square);
    void setPieceBoardOnly(int square, int piece);
};

static_assert(std::is_trivially_copyable_v<Position>);
static_assert(offsetof(Position, squares) == 24);
static_assert(offsetof(Position, psqSum1) == 280 && offsetof(Position, psqSum2) == 306);
static_assert(sizeof(Position) == (alignof(Position) == 8 ? 504 : 492));
static_assert(sizeof(Position::SerializeData) == 40);
