#pragma once
// Value types every subsystem uses to talk about chess. Standard headers only.
#include <cstdint>
#include <vector>

// Piece codes. A code above 6 is black; the black code of a type is the white one plus 6.
struct Piece {
    static constexpr int EMPTY = 0;
    static constexpr int WKING = 1;
    static constexpr int WQUEEN = 2;
    static constexpr int WROOK = 3;
    static constexpr int WBISHOP = 4;
    static constexpr int WKNIGHT = 5;
    static constexpr int WPAWN = 6;
    static constexpr int BKING = 7;
    static constexpr int BQUEEN = 8;
    static constexpr int BROOK = 9;
    static constexpr int BBISHOP = 10;
    static constexpr int BKNIGHT = 11;
    static constexpr int BPAWN = 12;
    static constexpr int nPieceTypes = 13;

    static constexpr bool isWhite(int p) { return p >= WKING && p <= WPAWN; }
    static constexpr bool isBlack(int p) { return p > WPAWN; }
    // Colour-independent type: 1 king .. 6 pawn, 0 for EMPTY.
    static constexpr int makeWhite(int p) { return p > WPAWN ? p - 6 : p; }
    static constexpr int makeBlack(int p) { return (p >= WKING && p <= WPAWN) ? p + 6 : p; }
};

// Squares: rank * 8 + file, a1 = 0, h8 = 63, -1 = none.
struct Square {
    static constexpr int getSquare(int file, int rank) { return rank * 8 + file; }
    static constexpr int getX(int sq) { return sq & 7; }
    static constexpr int getY(int sq) { return sq >> 3; }
    static constexpr bool darkSquare(int file, int rank) { return ((file & 1) == (rank & 1)); }
};
static_assert(Square::getSquare(7, 0) == 7);
static_assert(Square::getSquare(0, 7) == 56);

constexpr int A1 = 0, B1 = 1, C1 = 2, D1 = 3, E1 = 4, F1 = 5, G1 = 6, H1 = 7;
constexpr int A8 = 56, B8 = 57, C8 = 58, D8 = 59, E8 = 60, F8 = 61, G8 = 62, H8 = 63;

// Material signature: the sum of per-piece weights, white in the low 16 bits,
// black in the high 16. Unsigned so that extreme material (nine queens a side)
// wraps instead of overflowing; the bits are the same as signed arithmetic.
struct MaterialId {
    static constexpr uint32_t WQ = 5903;
    static constexpr uint32_t WR = 9;
    static constexpr uint32_t WB = 767;
    static constexpr uint32_t WN = 91;
    static constexpr uint32_t WP = 1;
    static constexpr uint32_t BQ = WQ << 16;
    static constexpr uint32_t BR = WR << 16;
    static constexpr uint32_t BB = WB << 16;
    static constexpr uint32_t BN = WN << 16;
    static constexpr uint32_t BP = WP << 16;

    static constexpr uint32_t weights[Piece::nPieceTypes] = {0, 0, WQ, WR, WB, WN, WP, 0, BQ, BR, BB, BN, BP};
    static constexpr uint32_t weight(int piece) { return weights[piece]; }
};
static_assert(MaterialId::BQ == 386859008U && MaterialId::BR == 589824U);
static_assert(MaterialId::BB == 50266112U && MaterialId::BN == 5963776U && MaterialId::BP == 65536U);

// A move: from, to, promotion piece in the mover's colour (EMPTY when none) and a score.
// Equality ignores the score. The empty move is all zero.
struct Move {
    int from = 0;
    int to = 0;
    int promoteTo = Piece::EMPTY;
    int score = 0;

    constexpr Move() = default;
    constexpr Move(int from0, int to0, int promoteTo0, int score0 = 0)
        : from(from0), to(to0), promoteTo(promoteTo0), score(score0) {}

    constexpr bool isEmpty() const { return from == 0 && to == 0; }
    constexpr void setMove(int from0, int to0, int promoteTo0, int score0) {
        from = from0;
        to = to0;
        promoteTo = promoteTo0;
        score = score0;
    }
    constexpr bool equals(const Move& o) const {
        return from == o.from && to == o.to && promoteTo == o.promoteTo;
    }
    constexpr bool operator==(const Move& o) const { return equals(o); }
};
static_assert(sizeof(Move) == 16);

// A count and room for 256 moves. Generators append at `size`.
// The room is left unset: the search makes a list at every node and fills only a
// few dozen slots, so zeroing 4 KB each time would cost more than generating.
// Only the slots below `size` hold moves.
struct MoveList {
    static constexpr int MAX_MOVES = 256;
    int size = 0;
    union {
        Move m[MAX_MOVES];
    };

    MoveList() {}

    void clear() { size = 0; }
    void addMove(int from, int to, int promoteTo) { m[size++].setMove(from, to, promoteTo, 0); }
    // Keeps, in order, the moves equal to some move of `keep`.
    void filter(const std::vector<Move>& keep);
};

// The values a move overwrites, restored by unMakeMove: the keys and material sums
// are copied back rather than worked out again.
struct UndoInfo {
    int capturedPiece = Piece::EMPTY;
    int castleMask = 0;
    int epSquare = -1;
    int halfMoveClock = 0;
    uint64_t hashKey = 0;
    uint64_t pawnHashKey = 0;
    uint32_t materialId = 0;
    int whiteMaterial = 0;
    int blackMaterial = 0;
    int whitePawnMaterial = 0;
    int blackPawnMaterial = 0;
};

// Score constants, centipawns.
constexpr int MATE_SCORE = 31999;      // mated at ply p scores p - MATE_SCORE
constexpr int MATE_THRESHOLD = 16000;  // beyond +-16000 a score is a mate score
constexpr int SCORE_INFINITE = 32000;
constexpr int NO_SCORE = -32767;
constexpr int DRAW_SCORE = 0;
