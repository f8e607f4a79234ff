#pragma once
// Text forms of positions: FEN in and out.
// Used by the front ends, the book and diagnostics; never inside the search. Stateless, so any
// thread may call it.
#include "position.hpp"
#include "types.hpp"

#include <exception>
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
    // stay in range.
    static constexpr int MAX_HALF_MOVE_CLOCK = 10000;
    static constexpr int MAX_FULL_MOVE_COUNTER = 100000;

    static Position parseFen(const std::string& fen);
    static std::string writeFen(const Position& pos);
    // Clears the en-passant square unless the side to move has a legal capture onto it.
    static void validateEnPassantSquare(Position& pos);

    // File letter and rank digit, e.g. "e4".
    static std::string squareName(int square);
};
