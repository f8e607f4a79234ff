/*
 * Converts positions and moves to text and back: FEN, algebraic move text, coordinate (UCI) moves
 * and plain diagrams. No state is kept between calls; what the functions share is the constant
 * table of piece letters, indexed by piece code. Reading a FEN builds a Position field by field
 * and throws ChessParseError when it is refused, while the move parsers report failure by
 * returning a default Move. Algebraic text has a meaning only against the legal moves of a
 * position, so both its reader and its writer generate them; the UCI functions look at no board at
 * all.
 */
#include "textio.hpp"

#include "moveGen.hpp"
#include "util/util.hpp"

#include <algorithm>
#include <cassert>
#include <ios>
#include <ostream>

const std::string TextIO::startPosFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace {

// FEN letters by piece code.
constexpr char FEN_LETTERS[Piece::nPieceTypes + 1] = " KQRBNPkqrbnp";

// The index in the letter table is the piece code itself. The search starts at WKING, so the blank
// that stands for EMPTY is never taken for a piece.
int fenPiece(char c) {
    for (int p = Piece::WKING; p <= Piece::BPAWN; p++)
        if (FEN_LETTERS[p] == c)
            return p;
    return -1;
}

// A piece letter in move text, of the side to move; only the capital B is a bishop, since a
// small b is the file. -1 for any other character.
int moveTextPiece(char c, bool white) {
    int p;
    switch (c) {
    case 'K':
    case 'k':
        p = Piece::WKING;
        break;
    case 'Q':
    case 'q':
        p = Piece::WQUEEN;
        break;
    case 'R':
    case 'r':
        p = Piece::WROOK;
        break;
    case 'B':
        p = Piece::WBISHOP;
        break;
    case 'N':
    case 'n':
        p = Piece::WKNIGHT;
        break;
    case 'P':
    case 'p':
        p = Piece::WPAWN;
        break;
    default:
        return -1;
    }
    return white ? p : Piece::makeBlack(p);
}

// May return s.size(), so callers compare the result with the length before they read a character.
size_t skipBlanks(const std::string& s, size_t i) {
    while (i < s.size() && s[i] == ' ')
        i++;
    return i;
}

// Reads the word starting at i (up to a blank or the end); i is left after it.
std::string readWord(const std::string& s, size_t& i) {
    // At the end of the text this gives an empty word, since substr accepts a start equal to the
    // size; a start beyond the size would throw std::out_of_range.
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
    // Pieces beyond the starting set must have come from pawns, and each uses one up. Nine queens
    // and no pawns give 8 <= 8 and pass; three knights beside eight pawns give 1 <= 0 and fail.
    const int promoted = std::max(0, count(Piece::WQUEEN) - 1) + std::max(0, count(Piece::WROOK) - 2) +
                         std::max(0, count(Piece::WBISHOP) - 2) + std::max(0, count(Piece::WKNIGHT) - 2);
    return men <= 16 && pawns <= 8 && promoted <= 8 - pawns;
}

}  // namespace

// Expects a real square; the -1 that stands for no en-passant square has to be tested for by the
// caller, as writeFen does.
std::string TextIO::squareName(int square) {
    std::string ret;
    ret += static_cast<char>('a' + Square::getX(square));
    ret += static_cast<char>('1' + Square::getY(square));
    return ret;
}

// Board, side and castling letters are checked strictly; later fields may be missing, and then the
// values of a fresh Position stand. The checks at the end are in a needed order: the king counts
// come before the attack test, which uses the king squares, and the material test comes before any
// move list is filled.
Position TextIO::parseFen(const std::string& fen) {
    Position pos;
    const size_t n = fen.size();
    size_t i = 0;

    int row = 7, col = 0;
    for (;; i++) {
        // The board field ends only at a blank, so text that stops inside it has no side to move,
        // hence this message.
        if (i >= n)
            throw ChessParseError("Invalid side");
        const char c = fen[i];
        if (c == ' ')
            break;
        if (c == '/') {
            // Ranks run from the eighth down, so an eighth slash takes row from 0 to -1. Nothing
            // requires col to have reached 8 before a slash.
            if (--row < 0)
                throw ChessParseError("Too many rows");
            col = 0;
        } else if (c >= '1' && c <= '8') {
            col = std::min(col + (c - '0'), 8);  // only "beyond h" matters; keeps col bounded
        } else {
            const int p = fenPiece(c);
            if (p < 0)
                throw ChessParseError("Invalid piece");
            // Must come before getSquare, since column 8 is no square of this rank. "8P" leaves
            // col at 8 and is refused here.
            if (col > 7)
                throw ChessParseError("Too many columns");
            // Other code counts on pawns standing on ranks 2 to 7: the tablebase layer counts a
            // white pawn's moves to come as 6 minus its row, which would be -1 on row 7.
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
    // The clamp matters when the side letter ends the text: i would become n + 1 and readWord
    // would throw from substr instead of finding an empty word.
    i = std::min(i + 2, n);  // the character after the side is skipped unread

    i = skipBlanks(fen, i);
    if (i < n) {
        int mask = 0;
        // The letters may come in any order and repeat, because each one only sets its bit.
        for (; i < n && fen[i] != ' '; i++) {
            switch (fen[i]) {
            case 'K':
                mask |= Position::H1_CASTLE;
                break;
            case 'Q':
                mask |= Position::A1_CASTLE;
                break;
            case 'k':
                mask |= Position::H8_CASTLE;
                break;
            case 'q':
                mask |= Position::A8_CASTLE;
                break;
            case '-':
                break;
            default:
                throw ChessParseError("Invalid castling flags");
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
            // Two characters that name no square, or a square that does not fit the position, are
            // dropped without an error; only a field of a single character other than '-' is
            // refused.
            if (file >= 0 && file < 8 && rank >= 0 && rank < 8) {
                const int sq = Square::getSquare(file, rank);
                // The square must be empty with the enemy pawn just past it. For "e6" with White
                // to move, file 4 and rank 5 give square 44, and a black pawn must stand on 36.
                // The rank is tested first, which also keeps sq - 8 and sq + 8 on the board.
                const bool fits =
                    pos.whiteToMove
                        ? rank == 5 && pos.squares[sq] == Piece::EMPTY && pos.squares[sq - 8] == Piece::BPAWN
                        : rank == 2 && pos.squares[sq] == Piece::EMPTY && pos.squares[sq + 8] == Piece::WPAWN;
                if (fits)
                    pos.setEpSquare(sq);
            }
        }
        readWord(fen, i);
    }

    int value;
    i = skipBlanks(fen, i);
    // value is read only when parseNumber succeeds, so an absent or unreadable clock keeps the
    // Position's own value. Numbers out of range are clamped rather than refused; a move number of
    // 0 becomes 1.
    if (parseNumber(readWord(fen, i), value))
        pos.halfMoveClock = std::clamp(value, 0, MAX_HALF_MOVE_CLOCK);
    i = skipBlanks(fen, i);
    if (parseNumber(readWord(fen, i), value))
        pos.fullMoveCounter = std::clamp(value, 1, MAX_FULL_MOVE_COUNTER);

    if (BitBoard::bitCount(pos.pieceBB[Piece::WKING]) != 1)
        throw ChessParseError("White must have exactly one king");
    if (BitBoard::bitCount(pos.pieceBB[Piece::BKING]) != 1)
        throw ChessParseError("Black must have exactly one king");
    if (!possibleMaterial(pos, true) || !possibleMaterial(pos, false))
        throw ChessParseError("Impossible material");

    // If the side to move attacks the enemy king, the previous move left that king in check, which
    // no legal game allows.
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    const bool kingCapture = pos.whiteToMove
                                 ? MoveGenerator::sqAttacked<true>(pos, pos.blackKingSquare, occ)
                                 : MoveGenerator::sqAttacked<false>(pos, pos.whiteKingSquare, occ);
    if (kingCapture)
        throw ChessParseError("King capture possible");

    validateEnPassantSquare(pos);
    return pos;
}

// Keeps the square only if a legal en-passant capture exists, so a pinned pawn does not count.
// With the enemy pawn standing directly beyond the square, as parseFen demands, no pawn can be
// pushed onto it, and any pawn move that arrives there is the capture.
void TextIO::validateEnPassantSquare(Position& pos) {
    if (pos.epSquare < 0)
        return;
    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);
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
                // Empty squares are gathered until a piece or the end of the rank writes their
                // number: a lone black king on the e-file gives "4k3".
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

// Takes capitals for both colours, with the colour passed separately. The tablebase layer reads
// names such as KRPvKR this way, passing false after the 'v'. The -1 is returned before makeBlack
// could alter it.
int TextIO::pieceOfLetter(char c, bool white) {
    if (c < 'A' || c > 'Z')
        return -1;
    const int p = fenPiece(c);
    return p < 0 || white ? p : Piece::makeBlack(p);
}

// The letter is the same for both colours. A pawn gives an empty string, as move text needs;
// boardDiagram puts in its own "P".
std::string TextIO::sanPieceLetter(int piece) {
    switch (Piece::makeWhite(piece)) {
    case Piece::WKING:
        return "K";
    case Piece::WQUEEN:
        return "Q";
    case Piece::WROOK:
        return "R";
    case Piece::WBISHOP:
        return "B";
    case Piece::WKNIGHT:
        return "N";
    default:
        return "";
    }
}

// Expects a legal move of pos0. The work is done on a copy, because the move is played on it to
// tell check from mate.
std::string TextIO::formatMoveText(const Position& pos0, const Move& move, bool longForm) {
    Position pos = pos0;
    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);

    const int from = move.from, to = move.to;
    const int p = pos.squares[from];
    std::string ret;
    // A king on its home square reaches the g- or c-file in one move only by castling, so castling
    // rights need no look.
    if ((from == E1 && p == Piece::WKING && (to == G1 || to == C1)) ||
        (from == E8 && p == Piece::BKING && (to == G8 || to == C8))) {
        ret = (to == G1 || to == G8) ? "O-O" : "O-O-O";
    } else {
        const bool pawn = p == Piece::WPAWN || p == Piece::BPAWN;
        const bool targetHeld = pos.squares[to] != Piece::EMPTY;
        ret += sanPieceLetter(p);
        if (longForm) {
            const int ownPawn = pos.whiteToMove ? Piece::WPAWN : Piece::BPAWN;
            ret += squareName(from);
            ret += (targetHeld || (p == ownPawn && to == pos.epSquare)) ? 'x' : '-';
        } else if (pawn) {
            // An en-passant target is empty, so the square itself has to be compared; without an
            // en-passant square epSquare is -1 and matches no target.
            if (targetHeld || to == pos.epSquare) {
                ret += static_cast<char>('a' + Square::getX(from));
                ret += 'x';
            }
        } else {
            // Counts the legal moves of the same kind of piece to the same square, this one
            // included. The file is preferred, then the rank, then both: knights on b1 and f3 give
            // "Nbd2", rooks on a1 and a5 give "R1a3".
            int candidates = 0;
            bool fileShared = false, rankShared = false;
            for (int i = 0; i < moves.size; i++) {
                const Move& m = moves.m[i];
                if (pos.squares[m.from] != p || m.to != to)
                    continue;
                candidates++;
                if (m.from == from)
                    continue;
                if (Square::getX(m.from) == Square::getX(from))
                    fileShared = true;
                if (Square::getY(m.from) == Square::getY(from))
                    rankShared = true;
            }
            if (candidates > 1) {
                if (!fileShared)
                    ret += static_cast<char>('a' + Square::getX(from));
                else if (!rankShared)
                    ret += static_cast<char>('1' + Square::getY(from));
                else
                    ret += squareName(from);
            }
            if (targetHeld)
                ret += 'x';
        }
        ret += squareName(to);
        if (move.promoteTo != Piece::EMPTY)
            ret += sanPieceLetter(move.promoteTo);
    }

    // Replies are counted only after a checking move, so a stalemating move gets no mark.
    if (MoveGenerator::givesCheck(pos, move)) {
        UndoInfo ui;
        pos.makeMove(move, ui);
        MoveList replies;
        MoveGenerator::legalMoves(pos, replies);
        pos.unMakeMove(move, ui);
        ret += replies.size > 0 ? '+' : '#';
    }
    return ret;
}

// Turns the text into conditions on piece, files, ranks and promotion, with -1 for unknown, and
// looks for the one legal move that meets them all. Check marks and '=' are removed first, so
// "e8=Q+" and "e8Q" read alike.
Move TextIO::parseMoveText(Position& pos, const std::string& text) {
    std::string s;
    for (char c : text)
        if (c != '+' && c != '#' && c != '=')
            s += c;
    // A null move yields the same default Move as text that cannot be matched.
    if (s == "--")
        return Move();

    const bool white = pos.whiteToMove;
    int fromFile = -1, fromRank = -1, toFile = -1, toRank = -1;
    int piece = -1;  // unknown
    int promoteTo = Piece::EMPTY;
    bool capture = false;

    const bool kingSide = s == "O-O" || s == "0-0" || s == "o-o";
    const bool queenSide = s == "O-O-O" || s == "0-0-0" || s == "o-o-o";
    if (kingSide || queenSide) {
        piece = white ? Piece::WKING : Piece::BKING;
        fromFile = 4;
        toFile = kingSide ? 6 : 2;
        fromRank = toRank = white ? 0 : 7;
    } else {
        bool separator = false;
        // The first file and first rank are taken as the origin until a separator or a second one
        // appears. In "exd5" the 'e' is the origin, and after the 'x' both 'd' and '5' belong to
        // the target.
        for (size_t i = 0; i < s.size(); i++) {
            const char c = s[i];
            if (i == 0) {
                const int p = moveTextPiece(c, white);
                if (p >= 0) {
                    piece = p;
                    continue;
                }
            }
            if (c >= 'a' && c <= 'h') {
                if (fromFile < 0 && !separator)
                    fromFile = c - 'a';
                else
                    toFile = c - 'a';
            } else if (c >= '1' && c <= '8') {
                if (fromRank < 0 && !separator)
                    fromRank = c - '1';
                else
                    toRank = c - '1';
            } else if (c == 'x' || c == '-') {
                separator = true;
                if (c == 'x')
                    capture = true;
            }
            if (i == s.size() - 1) {
                const int p = moveTextPiece(c, white);
                if (p >= 0)
                    promoteTo = p;
            }
        }

        const int pawn = white ? Piece::WPAWN : Piece::BPAWN;
        // A single coordinate was the target after all. "e4" was read as origin file 4 and rank 3;
        // both move to the target here and below, and the missing piece letter makes it a pawn
        // move.
        if (fromFile >= 0 && toFile < 0) {
            toFile = fromFile;
            fromFile = -1;
        }
        if (fromRank < 0) {
            if (piece < 0)
                piece = pawn;
        } else if (toRank < 0) {
            toRank = fromRank;
            fromRank = -1;
            // A pawn is assumed only when some coordinate is missing. Text with both squares, such
            // as "g1f3", leaves the piece unknown and so fits whatever stands on g1.
            if (piece < 0)
                piece = pawn;
        } else if (piece < 0 && (fromFile < 0 || toFile < 0)) {
            piece = pawn;
        }
        // Text that names no target square names no move.
        if (toFile < 0 || toRank < 0)
            return Move();
    }

    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);
    Move match;
    int matches = 0;
    Move captureMatch;
    int captureMatches = 0;
    for (int i = 0; i < moves.size; i++) {
        const Move& m = moves.m[i];
        if (piece >= 0 && pos.squares[m.from] != piece)
            continue;
        if ((fromFile >= 0 && Square::getX(m.from) != fromFile) ||
            (fromRank >= 0 && Square::getY(m.from) != fromRank) ||
            (toFile >= 0 && Square::getX(m.to) != toFile) || (toRank >= 0 && Square::getY(m.to) != toRank))
            continue;
        // Must agree exactly: a pawn move to the last rank written without a piece does not match
        // any of the promotions.
        if (m.promoteTo != promoteTo)
            continue;
        match = m;
        matches++;
        if (pos.squares[m.to] != Piece::EMPTY) {
            captureMatch = m;
            captureMatches++;
        }
    }
    // Ambiguous text is not settled by a guess: "Nd2" with knights on b1 and f3 able to go there
    // fits two moves, "Nbd2" just one.
    if (matches == 1)
        return match;
    if (matches > 1 && capture && captureMatches == 1)
        return captureMatch;
    return Move();
}

// Castling appears as the king's own move, e1g1, and the promotion letter is small for both
// colours.
std::string TextIO::formatUciMove(const Move& move) {
    std::string ret = squareName(move.from) + squareName(move.to);
    switch (Piece::makeWhite(move.promoteTo)) {
    case Piece::WQUEEN:
        ret += 'q';
        break;
    case Piece::WROOK:
        ret += 'r';
        break;
    case Piece::WBISHOP:
        ret += 'b';
        break;
    case Piece::WKNIGHT:
        ret += 'n';
        break;
    default:
        break;
    }
    return ret;
}

// Checks the form only, so the caller must still match the result against the legal moves.
Move TextIO::parseUciMove(const std::string& text) {
    if (text.size() != 4 && text.size() != 5)
        return Move();
    const int fromFile = text[0] - 'a', fromRank = text[1] - '1';
    const int toFile = text[2] - 'a', toRank = text[3] - '1';
    auto onBoard = [](int v) { return v >= 0 && v < 8; };
    if (!onBoard(fromFile) || !onBoard(fromRank) || !onBoard(toFile) || !onBoard(toRank))
        return Move();
    int promoteTo = Piece::EMPTY;
    if (text.size() == 5) {
        bool white;
        // The promoted piece's colour follows from the target rank, as no position is given:
        // "e7e8q" makes a white queen, "a2a1n" a black knight. On other ranks a fifth character is
        // refused, even a blank.
        if (toRank == 7)
            white = true;
        else if (toRank == 0)
            white = false;
        else
            return Move();
        switch (text[4]) {
        case ' ':
            break;
        case 'q':
            promoteTo = Piece::WQUEEN;
            break;
        case 'r':
            promoteTo = Piece::WROOK;
            break;
        case 'b':
            promoteTo = Piece::WBISHOP;
            break;
        case 'n':
            promoteTo = Piece::WKNIGHT;
            break;
        default:
            return Move();
        }
        if (!white)
            promoteTo = Piece::makeBlack(promoteTo);
    }
    return Move(Square::getSquare(fromFile, fromRank), Square::getSquare(toFile, toRank), promoteTo);
}

std::string TextIO::boardDiagram(const Position& pos) {
    static const std::string separator = "    +----+----+----+----+----+----+----+----+\n";
    std::string ret = separator;
    for (int rank = 7; rank >= 0; rank--) {
        ret += "    |";
        for (int file = 0; file < 8; file++) {
            const int p = pos.squares[Square::getSquare(file, rank)];
            ret += ' ';
            if (p == Piece::EMPTY) {
                // An even sum of file and rank is a dark square, a1 being 0 + 0. Both forms, like
                // a piece with its colour mark, fill five characters and keep the columns under
                // the separator.
                ret += ((file + rank) % 2 == 0) ? ".. |" : "   |";
            } else {
                ret += Piece::isWhite(p) ? ' ' : '*';
                const std::string letter = sanPieceLetter(p);
                ret += letter.empty() ? "P" : letter;
                ret += " |";
            }
        }
        ret += '\n';
        ret += separator;
    }
    return ret;
}

std::string TextIO::bitBoardDiagram(uint64_t mask) {
    std::string ret;
    for (int rank = 7; rank >= 0; rank--) {
        // Printed as seen from White's side, with a8 first and h1 last.
        for (int file = 0; file < 8; file++)
            ret += (mask >> Square::getSquare(file, rank)) & 1 ? '1' : '0';
        ret += '\n';
    }
    return ret;
}

std::string TextIO::squareList(uint64_t mask) {
    std::string ret;
    // Ends because extractSquare takes the square it returns out of mask, which is this function's
    // own copy; an empty set gives an empty string.
    while (mask) {
        if (!ret.empty())
            ret += ',';
        ret += squareName(BitBoard::extractSquare(mask));
    }
    return ret;
}

std::ostream& operator<<(std::ostream& os, const Position& pos) {
    // std::hex stays in force on a stream, so the caller's flags are saved and put back; otherwise
    // later integers would also print in hexadecimal.
    std::ios::fmtflags flags = os.flags();
    os << TextIO::boardDiagram(pos) << (pos.whiteToMove ? "white\n" : "black\n") << std::hex
       << std::nouppercase << std::noshowbase << pos.hashKey;
    os.flags(flags);
    return os;
}
