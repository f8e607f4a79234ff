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

// The constant masks of one side's pawns.
template <bool White>
struct PawnRanks {
    static constexpr uint64_t PROMOTION = Side<White>::rankMask(7);
    static constexpr uint64_t SEVENTH = Side<White>::rankMask(6);
    static constexpr uint64_t DOUBLE_PUSH_VIA = Side<White>::rankMask(2);
};

// Pawn captures with displacement d: the promoting ones first, then the others.
template <bool White, int d, Promotions kind>
inline void addPawnCapturesToward(MoveList& ml, uint64_t pawns, uint64_t targets) {
    constexpr uint64_t fromMask = (d == Side<White>::CAPTURE_LOW) ? ~mask::FILE_A : ~mask::FILE_H;
    uint64_t to = shift<d>(pawns & fromMask) & targets;
    addPawnPromotions<White, d, kind>(ml, to & PawnRanks<White>::PROMOTION);
    addPawnMoves<d>(ml, to & ~PawnRanks<White>::PROMOTION);
}

// Captures toward the lower file, then toward the higher file.
template <bool White, Promotions kind>
inline void addPawnCaptures(MoveList& ml, uint64_t pawns, uint64_t targets) {
    addPawnCapturesToward<White, Side<White>::CAPTURE_LOW, kind>(ml, pawns, targets);
    addPawnCapturesToward<White, Side<White>::CAPTURE_HIGH, kind>(ml, pawns, targets);
}

// Pushes to the squares of targets: promotions, the other single steps, double steps.
// With promoting false the pawns stand below the seventh rank, so none promotes.
template <bool White, Promotions kind, bool promoting = true>
inline void addPawnPushes(MoveList& ml, uint64_t pawns, uint64_t empty, uint64_t targets) {
    using R = PawnRanks<White>;
    constexpr int up = Side<White>::UP;
    const uint64_t push1 = shift<up>(pawns) & empty;
    if constexpr (promoting)
        addPawnPromotions<White, up, kind>(ml, push1 & targets & R::PROMOTION);
    addPawnMoves<up>(ml, push1 & targets & ~R::PROMOTION);
    addPawnMoves<2 * up>(ml, shift<up>(push1 & R::DOUBLE_PUSH_VIA) & empty & targets);
}

inline uint64_t queenAttacks(int sq, uint64_t occ) {
    return BitBoard::rookAttacks(sq, occ) | BitBoard::bishopAttacks(sq, occ);
}

// The pieces other than pawns, in the order the generators take them.
enum class Kind { QUEEN, ROOK, BISHOP, KING, KNIGHT };

template <bool White, Kind k>
constexpr int pieceCode() {
    using S = Side<White>;
    constexpr int codes[] = {S::QUEEN, S::ROOK, S::BISHOP, S::KING, S::KNIGHT};
    return codes[int(k)];
}

template <Kind k>
inline uint64_t attacks(int sq, uint64_t occ) {
    if constexpr (k == Kind::QUEEN)
        return queenAttacks(sq, occ);
    else if constexpr (k == Kind::ROOK)
        return BitBoard::rookAttacks(sq, occ);
    else if constexpr (k == Kind::BISHOP)
        return BitBoard::bishopAttacks(sq, occ);
    else if constexpr (k == Kind::KING)
        return BitBoard::kingAttacks[sq];
    else
        return BitBoard::knightAttacks[sq];
}

// The moves of every piece of kind k to attacked squares of allowed & (targets | more).
// With discovery, a piece standing on a square of free may uncover a check and goes to
// every square of allowed.
template <bool White, Kind k, bool discovery>
inline void addPieceMoves(const Position& pos, MoveList& ml, uint64_t occ, uint64_t allowed, uint64_t targets,
                          uint64_t more, uint64_t free) {
    uint64_t f = pos.pieceBB[pieceCode<White, k>()];
    if (!f)
        return;
    const uint64_t limited = allowed & (targets | more);
    do {
        int sq = popLowest(f);
        const uint64_t atk = attacks<k>(sq, occ);
        addTargets(ml, sq, atk & ((discovery && (free & bit(sq))) ? allowed : limited));
    } while (f);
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

// Whether the king of the given side stands unattacked.
template <bool White>
inline bool kingSafe(const Position& pos) {
    return !MoveGenerator::sqAttacked<!White>(pos, Side<White>::kingSquare(pos), pos.whiteBB | pos.blackBB);
}

template <bool White>
void removeIllegalT(Position& pos, MoveList& ml) {
    using S = Side<White>;
    const int k = S::kingSquare(pos);
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    const bool inCheck = MoveGenerator::sqAttacked<!White>(pos, k, occ);
    const uint64_t rays = queenAttacks(k, occ);
    const uint64_t oppKnights = pos.pieceBB[Side<!White>::KNIGHT];
    const int ep = pos.epSquare;
    auto test = [&pos](const Move& m) {
        UndoInfo ui;
        pos.makeMove(m, ui);
        const bool legal = kingSafe<White>(pos);
        pos.unMakeMove(m, ui);
        return legal;
    };
    int kept = 0;
    for (int i = 0; i < ml.size; i++) {
        const Move& m = ml.m[i];
        const bool kingMove = pos.squares[m.from] == S::KING;
        bool keep;
        if (inCheck) {
            // Only a king move, a capture of the checker or a block can help.
            keep = (kingMove || ((rays | oppKnights) & bit(m.to)) || m.to == ep) && test(m);
        } else {
            // Only a king move, a piece that may be pinned, or en passant can expose the king.
            keep = !(kingMove || (rays & bit(m.from)) || m.to == ep) || test(m);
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
            !(BitBoard::knightAttacks[k] & pos.pieceBB[Side<!White>::KNIGHT] & bit(m.to)))
            return false;
    }
    int captured;
    pos.makeMoveBoardOnly(m, captured);
    const bool legal = kingSafe<White>(pos);
    pos.unMakeMoveBoardOnly(m, captured);
    return legal;
}

template <bool White>
bool givesCheckT(const Position& pos, const Move& m) {
    using S = Side<White>;
    const int K = Side<!White>::kingSquare(pos);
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

enum class Gen { ALL, CAPTURES, CAPTURES_AND_CHECKS, EVASIONS };

// Every generator in one body: the piece groups in their order, each limited to the target
// squares of its generation kind.
template <bool White, Gen gen>
void generate(const Position& pos, MoveList& ml) {
    using S = Side<White>;
    using O = Side<!White>;
    constexpr bool checks = gen == Gen::CAPTURES_AND_CHECKS;
    constexpr Promotions promotions =
        (gen == Gen::ALL || gen == Gen::EVASIONS) ? Promotions::ALL : Promotions::QUEEN_KNIGHT;
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    const uint64_t opp = O::own(pos);
    const uint64_t allowed = gen == Gen::CAPTURES ? opp : ~S::own(pos);

    // Within allowed, the target squares of the pieces (any: no further limit) and more of
    // them for each kind; free, the squares whose pieces go to every allowed square.
    constexpr uint64_t any = ~0ULL;
    uint64_t targets = any, pawnTo = any;
    uint64_t queenMore = 0, rookMore = 0, bishopMore = 0, knightMore = 0;
    uint64_t free = 0, checkSquares = 0;
    if constexpr (checks) {
        // free: first blockers on lines from the enemy king with one of our sliders behind
        // them. Any of our pieces there may uncover a check, so all its moves are produced.
        const int bk = O::kingSquare(pos);
        const uint64_t queens = pos.pieceBB[S::QUEEN];
        const uint64_t g = BitBoard::rookAttacks(bk, occ);
        if (BitBoard::rookAttacks(bk, occ & ~g) & (pos.pieceBB[S::ROOK] | queens))
            free = g;
        const uint64_t l = BitBoard::bishopAttacks(bk, occ);
        if (BitBoard::bishopAttacks(bk, occ & ~l) & (pos.pieceBB[S::BISHOP] | queens))
            free |= l;
        targets = opp;  // the king captures only; the others also go to their more squares
        queenMore = g | l;
        rookMore = g;
        bishopMore = l;
        knightMore = BitBoard::knightAttacks[bk];
        checkSquares = S::pawnAttackersOf(bk);
    } else if constexpr (gen == Gen::EVASIONS) {
        const int k = S::kingSquare(pos);
        const uint64_t oppQueens = pos.pieceBB[O::QUEEN];
        const uint64_t checkers = (BitBoard::knightAttacks[k] & pos.pieceBB[O::KNIGHT]) |
                                  (BitBoard::rookAttacks(k, occ) & (pos.pieceBB[O::ROOK] | oppQueens)) |
                                  (BitBoard::bishopAttacks(k, occ) & (pos.pieceBB[O::BISHOP] | oppQueens)) |
                                  (O::pawnAttackersOf(k) & pos.pieceBB[O::PAWN]);
        // Pieces other than the king can only capture or block a single checker.
        uint64_t valid = 0;
        if (checkers && !(checkers & (checkers - 1))) {
            int c = BitBoard::firstSquare(checkers);
            valid = checkers | BitBoard::squaresBetween[k][c];
        }
        valid |= pos.pieceBB[O::KING];
        targets = pawnTo = valid;
    }
    // The king goes to every allowed square when evading.
    const uint64_t kingTo = gen == Gen::EVASIONS ? any : targets;

    addPieceMoves<White, Kind::QUEEN, checks>(pos, ml, occ, allowed, targets, queenMore, free);
    addPieceMoves<White, Kind::ROOK, checks>(pos, ml, occ, allowed, targets, rookMore, free);
    addPieceMoves<White, Kind::BISHOP, checks>(pos, ml, occ, allowed, targets, bishopMore, free);
    if constexpr (gen == Gen::CAPTURES) {
        addPieceMoves<White, Kind::KNIGHT, false>(pos, ml, occ, allowed, targets, 0, free);
        addPieceMoves<White, Kind::KING, false>(pos, ml, occ, allowed, kingTo, 0, free);
    } else {
        addPieceMoves<White, Kind::KING, checks>(pos, ml, occ, allowed, kingTo, 0, free);
        if constexpr (gen != Gen::EVASIONS)
            addCastling<White>(pos, ml);
        addPieceMoves<White, Kind::KNIGHT, checks>(pos, ml, occ, allowed, targets, knightMore, free);
    }

    const uint64_t pawns = pos.pieceBB[S::PAWN];
    const uint64_t empty = ~occ;
    const uint64_t captureTargets = (opp & pawnTo) | epMask(pos);
    if constexpr (gen == Gen::CAPTURES) {
        addPawnPromotions<White, S::UP, promotions>(ml, shift<S::UP>(pawns) & empty &
                                                            PawnRanks<White>::PROMOTION);
        addPawnCaptures<White, promotions>(ml, pawns, captureTargets);
    } else if constexpr (checks) {
        addPawnCaptures<White, promotions>(ml, pawns, captureTargets);
        const uint64_t pushers = pawns & (free | PawnRanks<White>::SEVENTH);
        addPawnPushes<White, promotions>(ml, pushers, empty, any);
        // The other pawns only when they land on a square that attacks the king.
        addPawnPushes<White, promotions, false>(ml, pawns & ~pushers, empty, checkSquares);
    } else {
        addPawnPushes<White, promotions>(ml, pawns, empty, pawnTo);
        addPawnCaptures<White, promotions>(ml, pawns, captureTargets);
    }
}

}  // namespace

void MoveGenerator::pseudoLegalMoves(const Position& pos, MoveList& ml) {
    pos.whiteToMove ? generate<true, Gen::ALL>(pos, ml) : generate<false, Gen::ALL>(pos, ml);
}

void MoveGenerator::pseudoLegalCaptures(const Position& pos, MoveList& ml) {
    pos.whiteToMove ? generate<true, Gen::CAPTURES>(pos, ml) : generate<false, Gen::CAPTURES>(pos, ml);
}

void MoveGenerator::pseudoLegalCapturesAndChecks(const Position& pos, MoveList& ml) {
    pos.whiteToMove ? generate<true, Gen::CAPTURES_AND_CHECKS>(pos, ml)
                    : generate<false, Gen::CAPTURES_AND_CHECKS>(pos, ml);
}

void MoveGenerator::checkEvasions(const Position& pos, MoveList& ml) {
    pos.whiteToMove ? generate<true, Gen::EVASIONS>(pos, ml) : generate<false, Gen::EVASIONS>(pos, ml);
}

void MoveGenerator::removeIllegal(Position& pos, MoveList& ml) {
    pos.whiteToMove ? removeIllegalT<true>(pos, ml) : removeIllegalT<false>(pos, ml);
}

void MoveGenerator::legalMoves(Position& pos, MoveList& ml) {
    ml.clear();
    pseudoLegalMoves(pos, ml);
    removeIllegal(pos, ml);
}

MoveList MoveGenerator::legalMoves(const Position& pos) {
    Position p = pos;
    MoveList ml;
    legalMoves(p, ml);
    return ml;
}

bool MoveGenerator::isLegal(Position& pos, const Move& m, bool inCheck) {
    return pos.whiteToMove ? isLegalT<true>(pos, m, inCheck) : isLegalT<false>(pos, m, inCheck);
}

namespace {

template <bool White>
void checkInfoT(const Position& pos, MoveGenerator::CheckInfo& ci) {
    using S = Side<White>;
    const int K = Side<!White>::kingSquare(pos);
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    const uint64_t own = S::own(pos);
    const uint64_t queens = pos.pieceBB[S::QUEEN];
    const uint64_t diag = BitBoard::bishopAttacks(K, occ);
    const uint64_t line = BitBoard::rookAttacks(K, occ);
    for (uint64_t& b : ci.checkSquares)
        b = 0;
    ci.checkSquares[S::PAWN] = S::pawnAttackersOf(K);
    ci.checkSquares[S::KNIGHT] = BitBoard::knightAttacks[K];
    ci.checkSquares[S::BISHOP] = diag;
    ci.checkSquares[S::ROOK] = line;
    ci.checkSquares[S::QUEEN] = diag | line;

    // Our first pieces on the lines from K, and our sliders of the line's kind right behind them.
    uint64_t discoverers = 0;
    const uint64_t diagBlockers = diag & own;
    uint64_t behind = BitBoard::bishopAttacks(K, occ & ~diagBlockers) & (pos.pieceBB[S::BISHOP] | queens);
    while (behind)
        discoverers |= BitBoard::squaresBetween[K][BitBoard::extractSquare(behind)] & diagBlockers;
    const uint64_t lineBlockers = line & own;
    behind = BitBoard::rookAttacks(K, occ & ~lineBlockers) & (pos.pieceBB[S::ROOK] | queens);
    while (behind)
        discoverers |= BitBoard::squaresBetween[K][BitBoard::extractSquare(behind)] & lineBlockers;
    ci.discoverers = discoverers;
    ci.king = K;

    // Our first pieces on the lines from our king, and enemy sliders right behind them.
    using O = Side<!White>;
    const int k = S::kingSquare(pos);
    const uint64_t oppQueens = pos.pieceBB[O::QUEEN];
    uint64_t pinned = 0;
    const uint64_t ownDiag = BitBoard::bishopAttacks(k, occ) & own;
    behind = BitBoard::bishopAttacks(k, occ & ~ownDiag) & (pos.pieceBB[O::BISHOP] | oppQueens);
    while (behind)
        pinned |= BitBoard::squaresBetween[k][BitBoard::extractSquare(behind)] & ownDiag;
    const uint64_t ownLine = BitBoard::rookAttacks(k, occ) & own;
    behind = BitBoard::rookAttacks(k, occ & ~ownLine) & (pos.pieceBB[O::ROOK] | oppQueens);
    while (behind)
        pinned |= BitBoard::squaresBetween[k][BitBoard::extractSquare(behind)] & ownLine;
    ci.pinned = pinned;
    ci.ownKing = k;
}

}  // namespace

void MoveGenerator::checkInfo(const Position& pos, CheckInfo& ci) {
    pos.whiteToMove ? checkInfoT<true>(pos, ci) : checkInfoT<false>(pos, ci);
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
