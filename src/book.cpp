#include "book.hpp"

Move Book::getBookMove(const Position& pos) {
    (void)pos;
    (void)verbose;
    return Move();
}
