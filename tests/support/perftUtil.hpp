#pragma once
// Perft and move-list helpers shared by the move-generation, text and perft tests.
#include "position.hpp"
#include "types.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace perftutil {

// Number of leaves of the legal-move tree of the given depth. Generates check evasions
// when in check and filters with isLegal, so it exercises both.
uint64_t perft(Position& pos, int depth);

// One line of perft.epd: a FEN and the leaf counts of depths 1, 2, ...
struct PerftCase {
    int line = 0;  // 1-based index among the data lines
    std::string fen;
    std::vector<uint64_t> counts;
};

// Keeps gtest's parameter listings readable.
inline void PrintTo(const PerftCase& c, std::ostream* os) { *os << "line " << c.line << ": " << c.fen; }

// Every position of perft.epd; empty when the file is missing.
std::vector<PerftCase> perftCases();

// The deepest depth whose count is at most maxNodes (at least 1).
int depthWithin(const PerftCase& c, uint64_t maxNodes);

}  // namespace perftutil
