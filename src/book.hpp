#pragma once
// The opening book: proposes a move for a position before a search starts.
// Asked by the UCI search thread when OwnBook is on and analysis mode is off.
// No opening lines are stored yet, so every position is out of book.
#include "types.hpp"

class Position;

class Book {
public:
    explicit Book(bool verbose0) : verbose(verbose0) {}

    // A book move for pos, or the empty move when the book has none.
    Move getBookMove(const Position& pos);

private:
    bool verbose;
};
