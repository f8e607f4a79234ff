/*
 * Counts move-tree leaves by recursion and reads the reference counts to compare them with. perft
 * makes and takes back moves on the caller's one Position, so that position is unchanged on
 * return. perftCases supplies positions with their counts, and depthWithin picks how deep a case
 * can be run within a node budget.
 */
#include "perftUtil.hpp"

#include "moveGen.hpp"
#include "testData.hpp"

#include <sstream>

namespace perftutil {

uint64_t perft(Position& pos, int depth) {
    if (depth <= 0)
        return 1;
    MoveList moves;
    const bool inCheck = MoveGenerator::inCheck(pos);
    if (inCheck)
        MoveGenerator::checkEvasions(pos, moves);
    else
        MoveGenerator::pseudoLegalMoves(pos, moves);
    uint64_t nodes = 0;
    for (int i = 0; i < moves.size; i++) {
        const Move& m = moves.m[i];
        if (!MoveGenerator::isLegal(pos, m, inCheck))
            continue;
        // At the last ply a legal move is itself a leaf, so it is counted without being played.
        if (depth == 1) {
            nodes++;
            continue;
        }
        UndoInfo ui;
        pos.makeMove(m, ui);
        nodes += perft(pos, depth - 1);
        pos.unMakeMove(m, ui);
    }
    return nodes;
}

std::vector<PerftCase> perftCases() {
    std::vector<PerftCase> cases;
    int lineNo = 0;
    for (const std::string& line : testdata::lines("perft.epd")) {
        PerftCase c;
        c.line = ++lineNo;
        size_t semi = line.find(" ;");
        c.fen = line.substr(0, semi);
        while (semi != std::string::npos) {
            size_t next = line.find(" ;", semi + 2);
            std::istringstream field(
                line.substr(semi + 2, next == std::string::npos ? std::string::npos : next - semi - 2));
            std::string tag;
            uint64_t n = 0;
            field >> tag >> n;
            // A count is taken only when its depth is the next one due, which keeps counts[i] the
            // value for depth i + 1. After D1 and D2 a D4 field is skipped.
            if (tag.size() >= 2 && tag[0] == 'D' && std::stoi(tag.substr(1)) == int(c.counts.size()) + 1)
                c.counts.push_back(n);
            semi = next;
        }
        cases.push_back(c);
    }
    return cases;
}

int depthWithin(const PerftCase& c, uint64_t maxNodes) {
    int depth = 1;
    // counts[depth] belongs to depth + 1. With counts 20, 400, 8902 and maxNodes 500 the loop
    // accepts 400, stops at 8902 and returns 2.
    while (depth < int(c.counts.size()) && c.counts[depth] <= maxNodes)
        depth++;
    return depth;
}

}  // namespace perftutil
