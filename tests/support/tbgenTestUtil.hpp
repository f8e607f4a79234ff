#pragma once
// Helpers for the table-generator tests: materials from letters, and the code a position must
// hold given its children's codes, over the real move generator, and the legal positions of a
// generated table.
#include "moveGen.hpp"
#include "position.hpp"
#include "tbgen.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace tbgentest {

// The men besides the kings, written as letters (Q, R, B, N) for each side.
inline PieceCount material(const std::string& white, const std::string& black) {
    PieceCount pc;
    for (char c : white) {
        pc.nwq += c == 'Q';
        pc.nwr += c == 'R';
        pc.nwb += c == 'B';
        pc.nwn += c == 'N';
    }
    for (char c : black) {
        pc.nbq += c == 'Q';
        pc.nbr += c == 'R';
        pc.nbb += c == 'B';
        pc.nbn += c == 'N';
    }
    return pc;
}

// The code of pos that follows from the codes of its children in gen: 63 when mated, 0 when
// stalemated; a move to a lost child wins, one move after the quickest such loss; with only
// won children the position is lost as late as the slowest of those wins; else a draw. -1 when
// a child has no index. child is scratch of gen's material.
template <typename Generator>
int codeFromChildren(const Generator& gen, Position& pos, TBGenIndex& child) {
    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);
    if (moves.size == 0)
        return MoveGenerator::inCheck(pos) ? 63 : 0;
    int bestLost = -1, worstWin = -1;
    bool other = false;
    for (int m = 0; m < moves.size; m++) {
        UndoInfo ui;
        pos.makeMove(moves.m[m], ui);
        const bool indexed = child.fromPosition(pos);
        const int c = indexed ? gen.byteAt(child.cur.value) : -1;
        pos.unMakeMove(moves.m[m], ui);
        if (!indexed)
            return -1;
        if (c >= 1 && c <= 63)
            bestLost = std::max(bestLost, c);
        else if (c >= 65 && c <= 127)
            worstWin = std::max(worstWin, c);
        else
            other = true;
    }
    if (bestLost > 0)
        return 128 - bestLost;
    return other ? 0 : 127 - worstWin;
}

// The position at index i of gen, in pos; false when the index holds none that can arise
// (no valid placement, or the side not to move in check). idx is scratch of gen's material.
template <typename Generator>
bool legalPositionAt(const Generator& gen, TBGenIndex& idx, uint32_t i, Position& pos) {
    const int code = gen.byteAt(i);
    if (code == TBGenCode::INVALID || code == TBGenCode::IN_CHECK)
        return false;
    idx.cur.value = i;
    idx.toPosition(pos);
    return true;
}

}  // namespace tbgentest
