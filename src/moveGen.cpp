#include "moveGen.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

namespace mask = BB;

constexpr uint64_t bit(int sq) { return BitBoard::bit(sq); }

inline int popLowest(uint64_t& b) { return BitBoard::extractSquare(b); }

template <int d>
constexpr uint64_t shift(uint64_t b) {
    if constexpr (d > 0)
        return b << d;
    else
        return b >> -d;
}

// The step from a toward b along a rank, file or diagonal, a knight jump, or 0.
inline int direction(int a, int b) { return BitBoard::getDirection(a, b); }

constexpr bool isStraight(int d) { return d == 1 || d == -1 || d == 8 || d == -8; }
constexpr bool isDiagonal(int d) { return d == 7 || d == -7 || d == 9 || d == -9; }

// First occupied square after sq along d; the caller knows the walk ends on the board.
inline int firstOccupied(const Position& pos, int sq, int d) {
    do {
        sq += d;
    } while (pos.squares[sq] == Piece::EMPTY);
    return sq;
}

// First occupied square after sq along the line step d, or -1 at the board edge.
inline int firstOccupiedOrEdge(const Position& pos, int sq, int d) {
    for (;;) {
        int next = sq + d;
        if (next < 0 || next > 63 || std::abs((next & 7) - (sq & 7)) > 1)
            return -1;
        sq = next;
        if (pos.squares[sq] != Piece::EMPTY)
            return sq;
    }
}

// Colour-dependent constants for the side to move.
template <bool White>
struct Side {
    static constexpr int KING = White ? Piece::WKING : Piece::BKING;
    static constexpr int QUEEN = White ? Piece::WQUEEN : Piece::BQUEEN;
    static constexpr int ROOK = White ? Piece::WROOK : Piece::BROOK;
    static constexpr int BISHOP = White ? Piece::WBISHOP : Piece::BBISHOP;
    static constexpr int KNIGHT = White ? Piece::WKNIGHT : Piece::BKNIGHT;
    static constexpr int PAWN = White ? Piece::WPAWN : Piece::BPAWN;
    static constexpr int OPP_KING = White ? Piece::BKING : Piece::WKING;
    static constexpr int OPP_QUEEN = White ? Piece::BQUEEN : Piece::WQUEEN;
    static constexpr int OPP_ROOK = White ? Piece::BROOK : Piece::WROOK;
    static constexpr int OPP_BISHOP = White ? Piece::BBISHOP : Piece::WBISHOP;
    static constexpr int OPP_KNIGHT = White ? Piece::BKNIGHT : Piece::WKNIGHT;
    static constexpr int OPP_PAWN = White ? Piece::BPAWN : Piece::WPAWN;

    static constexpr int UP = White ? 8 : -8;
    static constexpr int CAPTURE_LOW = White ? 7 : -9;   // toward the lower file
    static constexpr int CAPTURE_HIGH = White ? 9 : -7;  // toward the higher file
    static constexpr uint64_t PROMOTION_RANK = White ? mask::RANK_8 : mask::RANK_1;
    static constexpr uint64_t SEVENTH_RANK = White ? mask::RANK_7 : mask::RANK_2;
    static constexpr uint64_t DOUBLE_PUSH_VIA = White ? mask::RANK_3 : mask::RANK_6;

    static constexpr int KING_HOME = White ? E1 : E8;
    static constexpr int KING_SIDE_RIGHT = White ? Position::H1_CASTLE : Position::H8_CASTLE;
    static constexpr int QUEEN_SIDE_RIGHT = White ? Position::A1_CASTLE : Position::A8_CASTLE;

    static uint64_t own(const Position& pos) { return White ? pos.whiteBB : pos.blackBB; }
    static uint64_t opp(const Position& pos) { return White ? pos.blackBB : pos.whiteBB; }
    static int kingSquare(const Position& pos) { return White ? pos.whiteKingSquare : pos.blackKingSquare; }
    static int oppKingSquare(const Position& pos) { return White ? pos.blackKingSquare : pos.whiteKingSquare; }
};

enum class Promotions { ALL, QUEEN_KNIGHT };

inline void addTargets(MoveList& ml, int from, uint64_t targets) {
    while (targets) {
        int to = popLowest(targets);
        ml.addMove(from, to, Piece::EMPTY);
    }
}

// Pawn moves by one displacement d, set-wise: origin = target - d, targets in increasing order.
template <int d>
inline void addPawnMoves(MoveList& ml, uint64_t targets) {
    while (targets) {
        int to = popLowest(targets);
        ml.addMove(to - d, to, Piece::EMPTY);
    }
}

template <bool White, int d, Promotions kind>
inline void addPawnPromotions(MoveList& ml, uint64_t targets) {
    using S = Side<White>;
    while (targets) {
        int to = popLowest(targets);
        int from = to - d;
        ml.addMove(from, to, S::QUEEN);
        ml.addMove(from, to, S::KNIGHT);
        if constexpr (kind == Promotions::ALL) {
            ml.addMove(from, to, S::ROOK);
            ml.addMove(from, to, S::BISHOP);
        }
    }
}

// Pawn captures with displacement d: the promoting ones first, then the others.
template <bool White, int d, Promotions kind>
inline void addPawnCaptures(MoveList& ml, uint64_t pawns, uint64_t targets) {
    using S = Side<White>;
    constexpr uint64_t fromMask = (d == S::CAPTURE_LOW) ? ~mask::FILE_A : ~mask::FILE_H;
    uint64_t to = shift<d>(pawns & fromMask) & targets;
    addPawnPromotions<White, d, kind>(ml, to & S::PROMOTION_RANK);
    addPawnMoves<d>(ml, to & ~S::PROMOTION_RANK);
}

inline uint64_t epMask(const Position& pos) { return pos.epSquare >= 0 ? bit(pos.epSquare) : 0; }

// Castling, king side first. The target squares are left to the legality filters.
template <bool White>
inline void addCastling(const Position& pos, MoveList& ml) {
    using S = Side<White>;
    constexpr int k0 = S::KING_HOME;
    if (pos.squares[k0] != S::KING)
        return;
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    if ((pos.castleMask & S::KING_SIDE_RIGHT) && pos.squares[k0 + 1] == Piece::EMPTY &&
        pos.squares[k0 + 2] == Piece::EMPTY && pos.squares[k0 + 3] == S::ROOK &&
        !MoveGenerator::sqAttacked<!White>(pos, k0, occ) &&
        !MoveGenerator::sqAttacked<!White>(pos, k0 + 1, occ))
        ml.addMove(k0, k0 + 2, Piece::EMPTY);
    if ((pos.castleMask & S::QUEEN_SIDE_RIGHT) && pos.squares[k0 - 1] == Piece::EMPTY &&
        pos.squares[k0 - 2] == Piece::EMPTY && pos.squares[k0 - 3] == Piece::EMPTY &&
        pos.squares[k0 - 4] == S::ROOK && !MoveGenerator::sqAttacked<!White>(pos, k0, occ) &&
        !MoveGenerator::sqAttacked<!White>(pos, k0 - 1, occ))
        ml.addMove(k0, k0 - 2, Piece::EMPTY);
}

inline uint64_t queenAttacks(int sq, uint64_t occ) {
    return BitBoard::rookAttacks(sq, occ) | BitBoard::bishopAttacks(sq, occ);
}

template <bool White>
bool removeIllegalTest(Position& pos, const Move& m) {
    using S = Side<White>;
    UndoInfo ui;
    pos.makeMove(m, ui);
    bool legal = !MoveGenerator::sqAttacked<!White>(pos, S::kingSquare(pos), pos.whiteBB | pos.blackBB);
    pos.unMakeMove(m, ui);
    return legal;
}

template <bool White>
void removeIllegalT(Position& pos, MoveList& ml) {
    using S = Side<White>;
    const int k = S::kingSquare(pos);
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    const bool inCheck = MoveGenerator::sqAttacked<!White>(pos, k, occ);
    const uint64_t rays = queenAttacks(k, occ);
    const uint64_t oppKnights = pos.pieceBB[S::OPP_KNIGHT];
    const int ep = pos.epSquare;
    int kept = 0;
    for (int i = 0; i < ml.size; i++) {
        const Move& m = ml.m[i];
        const bool kingMove = pos.squares[m.from] == S::KING;
        bool keep;
        if (inCheck) {
            // Only a king move, a capture of the checker or a block can help.
            keep = (kingMove || ((rays | oppKnights) & bit(m.to)) || m.to == ep) && removeIllegalTest<White>(pos, m);
        } else {
            // Only a king move, a piece that may be pinned, or en passant can expose the king.
            keep = !(kingMove || (rays & bit(m.from)) || m.to == ep) || removeIllegalTest<White>(pos, m);
        }
        if (keep)
            ml.m[kept++] = m;
    }
    ml.size = kept;
}

template <bool White>
bool isLegalT(Position& pos, const Move& m, bool inCheck) {
    using S = Side<White>;
    const int k = S::kingSquare(pos);
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    const bool kingMove = pos.squares[m.from] == S::KING;
    if (!inCheck) {
        if (kingMove)  // the king must not shield its old square from the sliders
            return !MoveGenerator::sqAttacked<!White>(pos, m.to, occ & ~bit(k));
        if (m.to != pos.epSquare) {
            if (!(queenAttacks(k, occ) & bit(m.from)))
                return true;
            if (direction(k, m.from) == direction(k, m.to))
                return true;
        }
    } else if (!kingMove && m.to != pos.epSquare) {
        if (!(queenAttacks(k, occ) & bit(m.to)) &&
            !(BitBoard::knightAttacks[k] & pos.pieceBB[S::OPP_KNIGHT] & bit(m.to)))
            return false;
    }
    int captured;
    pos.makeMoveBoardOnly(m, captured);
    bool legal = !MoveGenerator::sqAttacked<!White>(pos, S::kingSquare(pos), pos.whiteBB | pos.blackBB);
    pos.unMakeMoveBoardOnly(m, captured);
    return legal;
}

template <bool White>
bool givesCheckT(const Position& pos, const Move& m) {
    using S = Side<White>;
    const int K = S::oppKingSquare(pos);
    const int from = m.from, to = m.to;
    const int mover = pos.squares[from];
    const int piece = m.promoteTo != Piece::EMPTY ? m.promoteTo : mover;
    const int d1 = direction(to, K);
    const int d2 = direction(from, K);

    // Direct check by the piece on its target.
    if (piece == S::KNIGHT) {
        if (BitBoard::knightAttacks[to] & bit(K))
            return true;
    } else if (piece == S::PAWN) {
        if ((White ? (d1 == 7 || d1 == 9) : (d1 == -7 || d1 == -9)) && to + d1 == K)
            return true;
    } else if ((piece == S::QUEEN && (isStraight(d1) || isDiagonal(d1))) ||
               (piece == S::ROOK && isStraight(d1)) || (piece == S::BISHOP && isDiagonal(d1))) {
        if (firstOccupied(pos, to, d1) == K)
            return true;
    }

    // Discovered check: the mover leaves a line toward K.
    if ((isStraight(d2) || isDiagonal(d2)) && d2 != d1 && firstOccupied(pos, from, d2) == K) {
        int sq = firstOccupiedOrEdge(pos, from, -d2);
        if (sq >= 0) {
            int p = pos.squares[sq];
            if (p == S::QUEEN || p == (isDiagonal(d2) ? S::BISHOP : S::ROOK))
                return true;
        }
    }

    // A promotion that moves away from K along the line it then attacks.
    if (m.promoteTo != Piece::EMPTY && d1 == d2 &&
        ((isDiagonal(d1) && (piece == S::QUEEN || piece == S::BISHOP)) ||
         (isStraight(d1) && (piece == S::QUEEN || piece == S::ROOK)))) {
        if (firstOccupied(pos, from, d1) == K)
            return true;
    }

    if (mover == S::KING) {
        if (from == S::KING_HOME && to == from + 2) {  // rook lands on from + 1
            if (firstOccupiedOrEdge(pos, from, -1) == K)
                return true;
            return firstOccupiedOrEdge(pos, from + 1, S::UP) == K;
        }
        if (from == S::KING_HOME && to == from - 2) {  // rook lands on from - 1
            if (firstOccupiedOrEdge(pos, from, 1) == K)
                return true;
            return firstOccupiedOrEdge(pos, from - 1, S::UP) == K;
        }
        return false;
    }

    // En passant: the taken pawn also leaves the board.
    if (mover == S::PAWN && (from & 7) != (to & 7) && pos.squares[to] == Piece::EMPTY) {
        const int v = to - S::UP;
        const int d3 = direction(v, K);
        if (isDiagonal(d3)) {
            if (firstOccupied(pos, v, d3) == K) {
                int sq = firstOccupiedOrEdge(pos, v, -d3);
                if (sq >= 0 && (pos.squares[sq] == S::QUEEN || pos.squares[sq] == S::BISHOP))
                    return true;
            }
        } else if (d3 == 1 || d3 == -1) {
            // Both pawns leave the rank: walk past the pair in each direction.
            const int nearer = d3 == 1 ? std::max(from, v) : std::min(from, v);
            const int farther = d3 == 1 ? std::min(from, v) : std::max(from, v);
            if (firstOccupiedOrEdge(pos, nearer, d3) == K) {
                int sq = firstOccupiedOrEdge(pos, farther, -d3);
                if (sq >= 0 && (pos.squares[sq] == S::QUEEN || pos.squares[sq] == S::ROOK))
                    return true;
            }
        }
    }
    return false;
}

} // namespace

template <bool White>
void MoveGenerator::pseudoLegalMovesT(const Position& pos, MoveList& ml) {
    using S = Side<White>;
    const uint64_t occ = occupied(pos);
    const uint64_t notOwn = ~S::own(pos);

    for (uint64_t f = pos.pieceBB[S::QUEEN]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, queenAttacks(sq, occ) & notOwn);
    }
    for (uint64_t f = pos.pieceBB[S::ROOK]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::rookAttacks(sq, occ) & notOwn);
    }
    for (uint64_t f = pos.pieceBB[S::BISHOP]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::bishopAttacks(sq, occ) & notOwn);
    }
    for (uint64_t f = pos.pieceBB[S::KING]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::kingAttacks[sq] & notOwn);
    }
    addCastling<White>(pos, ml);
    for (uint64_t f = pos.pieceBB[S::KNIGHT]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::knightAttacks[sq] & notOwn);
    }

    const uint64_t pawns = pos.pieceBB[S::PAWN];
    const uint64_t empty = ~occ;
    const uint64_t push1 = shift<S::UP>(pawns) & empty;
    addPawnPromotions<White, S::UP, Promotions::ALL>(ml, push1 & S::PROMOTION_RANK);
    addPawnMoves<S::UP>(ml, push1 & ~S::PROMOTION_RANK);
    addPawnMoves<2 * S::UP>(ml, shift<S::UP>(push1 & S::DOUBLE_PUSH_VIA) & empty);
    const uint64_t targets = S::opp(pos) | epMask(pos);
    addPawnCaptures<White, S::CAPTURE_LOW, Promotions::ALL>(ml, pawns, targets);
    addPawnCaptures<White, S::CAPTURE_HIGH, Promotions::ALL>(ml, pawns, targets);
}

template <bool White>
void MoveGenerator::pseudoLegalCapturesT(const Position& pos, MoveList& ml) {
    using S = Side<White>;
    const uint64_t occ = occupied(pos);
    const uint64_t opp = S::opp(pos);

    for (uint64_t f = pos.pieceBB[S::QUEEN]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, queenAttacks(sq, occ) & opp);
    }
    for (uint64_t f = pos.pieceBB[S::ROOK]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::rookAttacks(sq, occ) & opp);
    }
    for (uint64_t f = pos.pieceBB[S::BISHOP]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::bishopAttacks(sq, occ) & opp);
    }
    for (uint64_t f = pos.pieceBB[S::KNIGHT]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::knightAttacks[sq] & opp);
    }
    for (uint64_t f = pos.pieceBB[S::KING]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::kingAttacks[sq] & opp);
    }

    const uint64_t pawns = pos.pieceBB[S::PAWN];
    const uint64_t push1 = shift<S::UP>(pawns) & ~occ;
    addPawnPromotions<White, S::UP, Promotions::QUEEN_KNIGHT>(ml, push1 & S::PROMOTION_RANK);
    const uint64_t targets = opp | epMask(pos);
    addPawnCaptures<White, S::CAPTURE_LOW, Promotions::QUEEN_KNIGHT>(ml, pawns, targets);
    addPawnCaptures<White, S::CAPTURE_HIGH, Promotions::QUEEN_KNIGHT>(ml, pawns, targets);
}

template <bool White>
void MoveGenerator::pseudoLegalCapturesAndChecksT(const Position& pos, MoveList& ml) {
    using S = Side<White>;
    const uint64_t occ = occupied(pos);
    const uint64_t opp = S::opp(pos);
    const uint64_t notOwn = ~S::own(pos);
    const int bk = S::oppKingSquare(pos);
    const uint64_t queens = pos.pieceBB[S::QUEEN];

    // t: first blockers on lines from the enemy king with one of our sliders behind them.
    // Any of our pieces there may uncover a check, so all its moves are produced.
    const uint64_t g = BitBoard::rookAttacks(bk, occ);
    uint64_t t = (BitBoard::rookAttacks(bk, occ & ~g) & (pos.pieceBB[S::ROOK] | queens)) ? g : 0;
    const uint64_t l = BitBoard::bishopAttacks(bk, occ);
    if (BitBoard::bishopAttacks(bk, occ & ~l) & (pos.pieceBB[S::BISHOP] | queens))
        t |= l;

    for (uint64_t f = queens; f;) {
        int sq = popLowest(f);
        uint64_t to = queenAttacks(sq, occ) & notOwn;
        if (!(t & bit(sq)))
            to &= opp | g | l;
        addTargets(ml, sq, to);
    }
    for (uint64_t f = pos.pieceBB[S::ROOK]; f;) {
        int sq = popLowest(f);
        uint64_t to = BitBoard::rookAttacks(sq, occ) & notOwn;
        if (!(t & bit(sq)))
            to &= opp | g;
        addTargets(ml, sq, to);
    }
    for (uint64_t f = pos.pieceBB[S::BISHOP]; f;) {
        int sq = popLowest(f);
        uint64_t to = BitBoard::bishopAttacks(sq, occ) & notOwn;
        if (!(t & bit(sq)))
            to &= opp | l;
        addTargets(ml, sq, to);
    }
    for (uint64_t f = pos.pieceBB[S::KING]; f;) {
        int sq = popLowest(f);
        uint64_t to = BitBoard::kingAttacks[sq] & notOwn;
        if (!(t & bit(sq)))
            to &= opp;
        addTargets(ml, sq, to);
    }
    addCastling<White>(pos, ml);
    for (uint64_t f = pos.pieceBB[S::KNIGHT]; f;) {
        int sq = popLowest(f);
        uint64_t to = BitBoard::knightAttacks[sq] & notOwn;
        if (!(t & bit(sq)))
            to &= opp | BitBoard::knightAttacks[bk];
        addTargets(ml, sq, to);
    }

    const uint64_t pawns = pos.pieceBB[S::PAWN];
    const uint64_t empty = ~occ;
    const uint64_t targets = opp | epMask(pos);
    addPawnCaptures<White, S::CAPTURE_LOW, Promotions::QUEEN_KNIGHT>(ml, pawns, targets);
    addPawnCaptures<White, S::CAPTURE_HIGH, Promotions::QUEEN_KNIGHT>(ml, pawns, targets);

    const uint64_t pushers = pawns & (t | S::SEVENTH_RANK);
    const uint64_t push1 = shift<S::UP>(pushers) & empty;
    addPawnPromotions<White, S::UP, Promotions::QUEEN_KNIGHT>(ml, push1 & S::PROMOTION_RANK);
    addPawnMoves<S::UP>(ml, push1 & ~S::PROMOTION_RANK);
    addPawnMoves<2 * S::UP>(ml, shift<S::UP>(push1 & S::DOUBLE_PUSH_VIA) & empty);

    // The other pawns only when they land on a square that attacks the king.
    const uint64_t checkSquares = White ? BitBoard::bPawnAttacks[bk] : BitBoard::wPawnAttacks[bk];
    const uint64_t rest1 = shift<S::UP>(pawns & ~pushers) & empty;
    addPawnMoves<S::UP>(ml, rest1 & checkSquares);
    addPawnMoves<2 * S::UP>(ml, shift<S::UP>(rest1 & S::DOUBLE_PUSH_VIA) & empty & checkSquares);
}

template <bool White>
void MoveGenerator::checkEvasionsT(const Position& pos, MoveList& ml) {
    using S = Side<White>;
    const uint64_t occ = occupied(pos);
    const uint64_t notOwn = ~S::own(pos);
    const int k = S::kingSquare(pos);
    const uint64_t oppQueens = pos.pieceBB[S::OPP_QUEEN];

    const uint64_t checkers =
        (BitBoard::knightAttacks[k] & pos.pieceBB[S::OPP_KNIGHT]) |
        (BitBoard::rookAttacks(k, occ) & (pos.pieceBB[S::OPP_ROOK] | oppQueens)) |
        (BitBoard::bishopAttacks(k, occ) & (pos.pieceBB[S::OPP_BISHOP] | oppQueens)) |
        ((White ? BitBoard::wPawnAttacks[k] : BitBoard::bPawnAttacks[k]) & pos.pieceBB[S::OPP_PAWN]);
    // Valid targets for pieces other than the king: capture or block a single checker.
    uint64_t valid = 0;
    if (checkers && !(checkers & (checkers - 1))) {
        int c = BitBoard::firstSquare(checkers);
        valid = checkers | BitBoard::squaresBetween[k][c];
    }
    valid |= pos.pieceBB[S::OPP_KING];

    for (uint64_t f = pos.pieceBB[S::QUEEN]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, queenAttacks(sq, occ) & notOwn & valid);
    }
    for (uint64_t f = pos.pieceBB[S::ROOK]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::rookAttacks(sq, occ) & notOwn & valid);
    }
    for (uint64_t f = pos.pieceBB[S::BISHOP]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::bishopAttacks(sq, occ) & notOwn & valid);
    }
    for (uint64_t f = pos.pieceBB[S::KING]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::kingAttacks[sq] & notOwn);
    }
    for (uint64_t f = pos.pieceBB[S::KNIGHT]; f;) {
        int sq = popLowest(f);
        addTargets(ml, sq, BitBoard::knightAttacks[sq] & notOwn & valid);
    }

    const uint64_t pawns = pos.pieceBB[S::PAWN];
    const uint64_t empty = ~occ;
    const uint64_t push1 = shift<S::UP>(pawns) & empty;
    addPawnPromotions<White, S::UP, Promotions::ALL>(ml, push1 & valid & S::PROMOTION_RANK);
    addPawnMoves<S::UP>(ml, push1 & valid & ~S::PROMOTION_RANK);
    addPawnMoves<2 * S::UP>(ml, shift<S::UP>(push1 & S::DOUBLE_PUSH_VIA) & empty & valid);
    const uint64_t targets = (S::opp(pos) & valid) | epMask(pos);
    addPawnCaptures<White, S::CAPTURE_LOW, Promotions::ALL>(ml, pawns, targets);
    addPawnCaptures<White, S::CAPTURE_HIGH, Promotions::ALL>(ml, pawns, targets);
}

template void MoveGenerator::pseudoLegalMovesT<true>(const Position&, MoveList&);
template void MoveGenerator::pseudoLegalMovesT<false>(const Position&, MoveList&);
template void MoveGenerator::pseudoLegalCapturesT<true>(const Position&, MoveList&);
template void MoveGenerator::pseudoLegalCapturesT<false>(const Position&, MoveList&);
template void MoveGenerator::pseudoLegalCapturesAndChecksT<true>(const Position&, MoveList&);
template void MoveGenerator::pseudoLegalCapturesAndChecksT<false>(const Position&, MoveList&);
template void MoveGenerator::checkEvasionsT<true>(const Position&, MoveList&);
template void MoveGenerator::checkEvasionsT<false>(const Position&, MoveList&);

void MoveGenerator::pseudoLegalMoves(const Position& pos, MoveList& ml) {
    pos.whiteToMove ? pseudoLegalMovesT<true>(pos, ml) : pseudoLegalMovesT<false>(pos, ml);
}

void MoveGenerator::pseudoLegalCaptures(const Position& pos, MoveList& ml) {
    pos.whiteToMove ? pseudoLegalCapturesT<true>(pos, ml) : pseudoLegalCapturesT<false>(pos, ml);
}

void MoveGenerator::pseudoLegalCapturesAndChecks(const Position& pos, MoveList& ml) {
    pos.whiteToMove ? pseudoLegalCapturesAndChecksT<true>(pos, ml)
                    : pseudoLegalCapturesAndChecksT<false>(pos, ml);
}

void MoveGenerator::checkEvasions(const Position& pos, MoveList& ml) {
    pos.whiteToMove ? checkEvasionsT<true>(pos, ml) : checkEvasionsT<false>(pos, ml);
}

void MoveGenerator::removeIllegal(Position& pos, MoveList& ml) {
    pos.whiteToMove ? removeIllegalT<true>(pos, ml) : removeIllegalT<false>(pos, ml);
}

bool MoveGenerator::isLegal(Position& pos, const Move& m, bool inCheck) {
    return pos.whiteToMove ? isLegalT<true>(pos, m, inCheck) : isLegalT<false>(pos, m, inCheck);
}

bool MoveGenerator::givesCheck(const Position& pos, const Move& m) {
    return pos.whiteToMove ? givesCheckT<true>(pos, m) : givesCheckT<false>(pos, m);
}

void MoveList::filter(const std::vector<Move>& keep) {
    int kept = 0;
    for (int i = 0; i < size; i++) {
        for (const Move& k : keep) {
            if (k.equals(m[i])) {
                m[kept++] = m[i];
                break;
            }
        }
    }
    size = kept;
}
