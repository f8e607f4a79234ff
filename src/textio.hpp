#pragma once
// Text forms of positions and moves: FEN in and out, SAN / long / UCI move text, board diagrams.
// Used by the front ends, the book and diagnostics; never inside the search. Stateless, so any
// thread may call it.
#include "position.hpp"
#include "types.hpp"

#include <exception>
#include <iosfwd>
#include <string>
#include <utility>

// Thrown by TextIO::parseFen with a fixed message naming what is wrong.
class ChessParseError : public std::exception {
public:
    explicit ChessParseError(std::string msg) : message(std::move(msg)) {}
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

class TextIO {
public:
    static const std::string startPosFEN;

    // Clocks read from FEN are clamped to these, so that later increments and key look-ups
    // stay in range; the half-move clock from 0 and the move number from 1 up, so that
    // every FEN written back is one a reader accepts.
    static constexpr int MAX_HALF_MOVE_CLOCK = 10000;
    static constexpr int MAX_FULL_MOVE_COUNTER = 100000;

    static Position parseFen(const std::string& fen);
    static std::string writeFen(const Position& pos);
    // Clears the en-passant square unless the side to move has a legal capture onto it.
    static void validateEnPassantSquare(Position& pos);

    static std::string sanPieceLetter(int piece);
    // The man of the given colour that a capital letter K Q R B N P names, as in material
    // names such as KRPvKR; -1 for any other character.
    static int pieceOfLetter(char c, bool white);
    // SAN, or the long form (piece letter, both squares) when longForm is set.
    static std::string formatMoveText(const Position& pos, const Move& move, bool longForm);
    // Reads SAN, long or coordinate text; the empty move unless it names exactly one legal move.
    // The position is played on and restored.
    static Move parseMoveText(Position& pos, const std::string& text);
    static std::string formatUciMove(const Move& move);
    // Syntax only: the result is not checked against any position.
    static Move parseUciMove(const std::string& text);

    static std::string boardDiagram(const Position& pos);
    static std::string bitBoardDiagram(uint64_t mask);
    static std::string squareList(uint64_t mask);

    // File letter and rank digit, e.g. "e4".
    static std::string squareName(int square);
};

// Board diagram, "white" or "black" on its own line, then hashKey in lower-case
// hexadecimal without leading zeros and without a line break. A debugging aid.
std::ostream& operator<<(std::ostream& os, const Position& pos);
