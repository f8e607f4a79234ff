#include "textio.hpp"

#include "moveGen.hpp"
#include "util/util.hpp"

#include <algorithm>
#include <cassert>

const std::string TextIO::startPosFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace {

// FEN letters by piece code.
constexpr char FEN_LETTERS[Piece::nPieceTypes + 1] = " KQRBNPkqrbnp";

int fenPiece(char c) {
    for (int p = Piece::WKING; p <= Piece::BPAWN; p++)
        if (FEN_LETTERS[p] == c)
            return p;
    return -1;
}

void legalMoves(Position& pos, MoveList& moves) {
    moves.clear();
    MoveGenerator::pseudoLegalMoves(pos, moves);
    MoveGenerator::removeIllegal(pos, moves);
}

size_t skipBlanks(const std::string& s, size_t i) {
    while (i < s.size() && s[i] == ' ')
        i++;
    return i;
}

// Reads the word starting at i (up to a blank or the end); i is left after it.
std::string readWord(const std::string& s, size_t& i) {
    size_t start = i;
    while (i < s.size() && s[i] != ' ')
        i++;
    return s.substr(start, i - start);
}

// A position holding more men than a game can produce could overflow a move list.
bool possibleMaterial(const Position& pos, bool white) {
    auto count = [&](int p) { return BitBoard::bitCount(pos.pieceBB[white ? p : Piece::makeBlack(p)]); };
    const int pawns = count(Piece::WPAWN);
    const int men = BitBoard::bitCount(white ? pos.whiteBB : pos.blackBB);
    const int promoted = std::max(0, count(Piece::WQUEEN) - 1) + std::max(0, count(Piece::WROOK) - 2) +
                         std::max(0, count(Piece::WBISHOP) - 2) + std::max(0, count(Piece::WKNIGHT) - 2);
    return men <= 16 && pawns <= 8 && promoted <= 8 - pawns;
}

} // namespace

std::string TextIO::squareName(int square) {
    std::string ret;
    ret += static_cast<char>('a' + Square::getX(square));
    ret += static_cast<char>('1' + Square::getY(square));
    return ret;
}

Position TextIO::parseFen(const std::string& fen) {
    Position pos;
    const size_t n = fen.size();
    size_t i = 0;

    int row = 7, col = 0;
    for (;; i++) {
        if (i >= n)
            throw ChessParseError("Invalid side");
        const char c = fen[i];
        if (c == ' ')
            break;
        if (c == '/') {
            if (--row < 0)
                throw ChessParseError("Too many rows");
            col = 0;
        } else if (c >= '1' && c <= '8') {
            col = std::min(col + (c - '0'), 8);  // only "beyond h" matters; keeps col bounded
        } else {
            const int p = fenPiece(c);
            if (p < 0)
                throw ChessParseError("Invalid piece");
            if (col > 7)
                throw ChessParseError("Too many columns");
            if ((p == Piece::WPAWN || p == Piece::BPAWN) && (row == 0 || row == 7))
                throw ChessParseError("Pawn on first/last rank");
            pos.setPiece(Square::getSquare(col, row), p);
            col++;
        }
    }

    i = skipBlanks(fen, i);
    if (i >= n)
        throw ChessParseError("Invalid side");
    pos.setWhiteMove(fen[i] == 'w');
    i = std::min(i + 2, n);  // the character after the side is skipped unread

    i = skipBlanks(fen, i);
    if (i < n) {
        int mask = 0;
        for (; i < n && fen[i] != ' '; i++) {
            switch (fen[i]) {
            case 'K': mask |= Position::H1_CASTLE; break;
            case 'Q': mask |= Position::A1_CASTLE; break;
            case 'k': mask |= Position::H8_CASTLE; break;
            case 'q': mask |= Position::A8_CASTLE; break;
            case '-': break;
            default: throw ChessParseError("Invalid castling flags");
            }
        }
        pos.setCastleMask(mask);
    }

    i = skipBlanks(fen, i);
    if (i < n) {
        if (fen[i] != '-') {
            if (n - i < 2)
                throw ChessParseError("Invalid en passant square");
            const int file = fen[i] - 'a';
            const int rank = fen[i + 1] - '1';
            if (file >= 0 && file < 8 && rank >= 0 && rank < 8) {
                const int sq = Square::getSquare(file, rank);
                const bool fits = pos.whiteToMove
                                      ? rank == 5 && pos.squares[sq] == Piece::EMPTY &&
                                            pos.squares[sq - 8] == Piece::BPAWN
                                      : rank == 2 && pos.squares[sq] == Piece::EMPTY &&
                                            pos.squares[sq + 8] == Piece::WPAWN;
                if (fits)
                    pos.setEpSquare(sq);
            }
        }
        readWord(fen, i);
    }

    int value;
    i = skipBlanks(fen, i);
    if (parseNumber(readWord(fen, i), value))
        pos.halfMoveClock = std::clamp(value, 0, MAX_HALF_MOVE_CLOCK);
    i = skipBlanks(fen, i);
    if (parseNumber(readWord(fen, i), value))
        pos.fullMoveCounter = std::clamp(value, 0, MAX_FULL_MOVE_COUNTER);

    if (BitBoard::bitCount(pos.pieceBB[Piece::WKING]) != 1)
        throw ChessParseError("White must have exactly one king");
    if (BitBoard::bitCount(pos.pieceBB[Piece::BKING]) != 1)
        throw ChessParseError("Black must have exactly one king");
    if (!possibleMaterial(pos, true) || !possibleMaterial(pos, false))
        throw ChessParseError("Impossible material");

    const uint64_t occ = pos.whiteBB | pos.blackBB;
    const bool kingCapture = pos.whiteToMove ? MoveGenerator::sqAttacked<true>(pos, pos.blackKingSquare, occ)
                                             : MoveGenerator::sqAttacked<false>(pos, pos.whiteKingSquare, occ);
    if (kingCapture)
        throw ChessParseError("King capture possible");

    validateEnPassantSquare(pos);
    return pos;
}

void TextIO::validateEnPassantSquare(Position& pos) {
    if (pos.epSquare < 0)
        return;
    MoveList moves;
    legalMoves(pos, moves);
    const int pawn = pos.whiteToMove ? Piece::WPAWN : Piece::BPAWN;
    for (int i = 0; i < moves.size; i++) {
        const Move& m = moves.m[i];
        if (m.to == pos.epSquare && pos.squares[m.from] == pawn)
            return;
    }
    pos.setEpSquare(-1);
}

std::string TextIO::writeFen(const Position& pos) {
    std::string ret;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            const int p = pos.squares[Square::getSquare(file, rank)];
            if (p == Piece::EMPTY) {
                empty++;
                continue;
            }
            if (empty > 0) {
                ret += static_cast<char>('0' + empty);
                empty = 0;
            }
            if (p < Piece::WKING || p > Piece::BPAWN)
                assert(false);
            else
                ret += FEN_LETTERS[p];
        }
        if (empty > 0)
            ret += static_cast<char>('0' + empty);
        if (rank > 0)
            ret += '/';
    }
    ret += pos.whiteToMove ? " w " : " b ";
    std::string castle;
    if (pos.castleMask & Position::H1_CASTLE)
        castle += 'K';
    if (pos.castleMask & Position::A1_CASTLE)
        castle += 'Q';
    if (pos.castleMask & Position::H8_CASTLE)
        castle += 'k';
    if (pos.castleMask & Position::A8_CASTLE)
        castle += 'q';
    ret += castle.empty() ? "-" : castle;
    ret += ' ';
    ret += pos.epSquare >= 0 ? squareName(pos.epSquare) : "-";
    ret += ' ';
    ret += std::to_string(pos.halfMoveClock);
    ret += ' ';
    ret += std::to_string(pos.fullMoveCounter);
    return ret;
}
