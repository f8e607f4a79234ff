#pragma once
// History of quiet moves for move ordering: per moving piece and target square, a
// running average of how often the move caused a cut-off. One table per search
// thread, written only by that thread's search; the front end clears it. Helpers
// copy their owner's table while the owner writes it, so the cells are relaxed
// atomics.
#include "types.hpp"
#include "util/relaxedCell.hpp"

#include <cstdint>

class Position;

class HistoryTable {
public:
    static constexpr int MAX_SCORE = 51199;
    static constexpr int MAX_COUNT = 1000;

    HistoryTable() { clear(); }

    void clear();
    // Copies every cell of other, which its own thread may be changing meanwhile.
    void copyFrom(const HistoryTable& other);
    // Keeps every score and divides every count by 4, so that new results weigh more.
    void reScale();

    // Record a cut-off (success) or a quiet move tried before one (fail) for the move m
    // in pos, the position before the move.
    void addSuccess(const Position& pos, const Move& m, int depth);
    void addFail(const Position& pos, const Move& m, int depth);
    // The same for a given moving piece.
    void addSuccess(int piece, int toSquare, int depth) { update(piece, toSquare, depth, MAX_SCORE); }
    void addFail(int piece, int toSquare, int depth) { update(piece, toSquare, depth, 0); }

    // Ordering bonus 0..49 of a move of piece to toSquare.
    int getHistScore(int piece, int toSquare) const { return int(table[piece][toSquare].load() >> 26); }
    int getScore(int piece, int toSquare) const { return int(table[piece][toSquare].load() >> 16); }
    int getCount(int piece, int toSquare) const { return int(table[piece][toSquare].load() & 0xffff); }

    // Scores, then counts in tenths of a percent, on standard output.
    void print() const;

    // History weight of a remaining depth.
    static constexpr int depthWeight(int depth) {
        constexpr int w[6] = {0, 1, 6, 19, 42, 56};
        return depth <= 0 ? 0 : w[depth < 5 ? depth : 5];
    }

private:
    void update(int piece, int toSquare, int depth, int target) {
        const int w = depthWeight(depth);
        if (w == 0)
            return;
        RelaxedCell<uint32_t>& cell = table[piece][toSquare];
        const uint32_t old = cell.load();
        const int s = int(old >> 16);
        const int n = int(old & 0xffff);
        const int newScore = (s * n + target * w) / (n + w);
        const int newCount = n + w < MAX_COUNT ? n + w : MAX_COUNT;
        cell.store(uint32_t(newScore) << 16 | uint32_t(newCount));
    }

    // Score in the upper 16 bits, count in the lower 16, so an update is one read
    // and one write and the ordering bonus one shift.
    RelaxedCell<uint32_t> table[Piece::nPieceTypes][64];
};
