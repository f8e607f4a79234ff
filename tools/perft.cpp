// perft FEN DEPTH: counts the leaves of the legal-move tree and prints nodes, time and speed.
// Leaves at depth 1 are counted from the legal moves without being made.
#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "textio.hpp"
#include "util/timeUtil.hpp"
#include "util/util.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Depth must be at least 1 here, since 0 would count like 1. Each recursive call works on the same
// pos, which every made move changes and unMakeMove restores before the next one is tried.
uint64_t perft(Position& pos, int depth) {
    MoveList moves;
    // Found once per node, because it selects the generator and isLegal needs it again for each
    // move.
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
        // From the starting position, depth 1 returns 20 with no move made; depth 2 makes those 20
        // moves and adds 20 replies for each, 400.
        if (depth <= 1) {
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

}  // namespace

int main(int argc, char* argv[]) {
    int depth = 0;
    if (argc != 3 || !parseNumber(argv[2], depth) || depth < 0) {
        std::fprintf(stderr, "usage: %s FEN DEPTH\n", argv[0]);
        return 2;
    }
    ComputerPlayer::initEngine();
    Position pos;
    try {
        pos = TextIO::parseFen(argv[1]);
    } catch (const ChessParseError& e) {
        std::fprintf(stderr, "bad FEN: %s\n", e.what());
        return 2;
    }
    const double t0 = monotonicSeconds();
    // The root itself is the single leaf at depth 0.
    const uint64_t nodes = depth == 0 ? 1 : perft(pos, depth);
    const double seconds = monotonicSeconds() - t0;
    std::printf("nodes %llu\n", static_cast<unsigned long long>(nodes));
    std::printf("time %.3f s\n", seconds);
    // A run too short for the clock prints 0 rather than dividing by zero.
    std::printf("nps %.0f\n", seconds > 0 ? nodes / seconds : 0.0);
    return 0;
}
