#pragma once
// Move generation and legality. Generators append to the caller's MoveList in a fixed order
// that the search (tie-breaking) and the text functions (choosing among matches) rely on.
// Everything is per call on the caller's own Position; no shared state beyond the constant
// attack tables, so any thread may call it.
#include "bitBoard.hpp"
#include "position.hpp"
#include "side.hpp"
#include "types.hpp"

class MoveGenerator {
public:
    // Every pseudo-legal move: the piece moves by its rules and castling meets its conditions;
    // whether the mover's king is left attacked is not tested.
    static void pseudoLegalMoves(const Position& pos, MoveList& moveList);
    // Captures, en passant, and promotions to queen or knight.
    static void pseudoLegalCaptures(const Position& pos, MoveList& moveList);
    // A superset of the captures and the checking moves, for the quiescence search.
    static void pseudoLegalCapturesAndChecks(const Position& pos, MoveList& moveList);
    // Moves that may resolve a check; only meaningful when the side to move is in check.
    static void checkEvasions(const Position& pos, MoveList& moveList);

    // Drops every move that leaves the mover's king attacked, keeping the order of the rest.
    // The position is played on and restored.
    static void removeIllegal(Position& pos, MoveList& moveList);
    // The legal moves of the side to move in generation order: the pseudo-legal moves less
    // the illegal ones. The list is emptied first; the position is played on and restored.
    static void legalMoves(Position& pos, MoveList& moveList);
    // The same, worked out on a copy of the position.
    static MoveList legalMoves(const Position& pos);
    // Whether the pseudo-legal move m is legal; inCheck must say whether the mover is in check.
    static bool isLegal(Position& pos, const Move& m, bool inCheck);
    // Whether m, played in pos, attacks the opponent's king. m must be pseudo-legal.
    static bool givesCheck(const Position& pos, const Move& m);

    // What givesCheck and isLegal need to know of a position, worked out once for all its moves.
    struct CheckInfo {
        // By piece code of the side to move: the squares where the piece would give check.
        uint64_t checkSquares[Piece::nPieceTypes];
        // Pieces of the side to move between one of its sliders and the enemy king.
        uint64_t discoverers;
        // Pieces of the side to move between an enemy slider and their own king.
        uint64_t pinned;
        int king;  // the opponent's king square
        int ownKing;
    };
    static void checkInfo(const Position& pos, CheckInfo& ci);
    // isLegal(pos, m, inCheck), answered from the check info of pos where the mover is not
    // in check and m is a plain move of a piece other than the king: only a pinned piece
    // leaving its line can expose the king then.
    static bool isLegal(Position& pos, const Move& m, bool inCheck, const CheckInfo& ci) {
        if (inCheck || m.from == ci.ownKing || m.to == pos.epSquare)
            return isLegal(pos, m, inCheck);
        return !(ci.pinned & BitBoard::bit(m.from)) ||
               BitBoard::getDirection(ci.ownKing, m.from) == BitBoard::getDirection(ci.ownKing, m.to);
    }
    // givesCheck(pos, m), answered from the check info of pos where m is a plain move.
    static bool givesCheck(const Position& pos, const Move& m, const CheckInfo& ci) {
        const int mover = pos.squares[m.from];
        const bool king = mover == Piece::WKING || mover == Piece::BKING;
        const bool pawn = mover == Piece::WPAWN || mover == Piece::BPAWN;
        // Promotions, castling and en passant take the general way.
        if (m.promoteTo != Piece::EMPTY || (king && (m.to - m.from == 2 || m.from - m.to == 2)) ||
            (pawn && ((m.from ^ m.to) & 7) != 0 && pos.squares[m.to] == Piece::EMPTY))
            return givesCheck(pos, m);
        if (ci.checkSquares[mover] & BitBoard::bit(m.to))
            return true;
        return (ci.discoverers & BitBoard::bit(m.from)) &&
               BitBoard::getDirection(m.to, ci.king) != BitBoard::getDirection(m.from, ci.king);
    }

    // Whether the king of the side to move is attacked.
    static bool inCheck(const Position& pos) {
        return pos.whiteToMove ? sqAttacked<false>(pos, pos.whiteKingSquare, occupied(pos))
                               : sqAttacked<true>(pos, pos.blackKingSquare, occupied(pos));
    }
    // Whether the side not to move attacks sq.
    static bool squareAttacked(const Position& pos, int sq) {
        return pos.whiteToMove ? sqAttacked<false>(pos, sq, occupied(pos))
                               : sqAttacked<true>(pos, sq, occupied(pos));
    }
    // Whether the given side attacks sq when the occupied squares are occ.
    template <bool byWhite>
    static bool sqAttacked(const Position& pos, int sq, uint64_t occ);

private:
    static uint64_t occupied(const Position& pos) { return pos.whiteBB | pos.blackBB; }
};

template <bool byWhite>
inline bool MoveGenerator::sqAttacked(const Position& pos, int sq, uint64_t occ) {
    using S = Side<byWhite>;
    if (BitBoard::knightAttacks[sq] & pos.pieceBB[S::KNIGHT])
        return true;
    if (BitBoard::kingAttacks[sq] & pos.pieceBB[S::KING])
        return true;
    if (S::pawnAttackersOf(sq) & pos.pieceBB[S::PAWN])
        return true;
    const uint64_t queens = pos.pieceBB[S::QUEEN];
    if (BitBoard::bishopAttacks(sq, occ) & (pos.pieceBB[S::BISHOP] | queens))
        return true;
    if (BitBoard::rookAttacks(sq, occ) & (pos.pieceBB[S::ROOK] | queens))
        return true;
    return false;
}
