#pragma once
// Test helpers for searches: legal move lists and a listener that keeps every
// reported principal variation.
#include "evaluate.hpp"
#include "history.hpp"
#include "killerTable.hpp"
#include "moveGen.hpp"
#include "parallel.hpp"
#include "position.hpp"
#include "search.hpp"
#include "transpositionTable.hpp"
#include "treeLogger.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace testutil {

// The tables one search thread needs, with a transposition table of 2^log2Size entries.
struct SearchTables {
    explicit SearchTables(int log2Size) : tt(log2Size), pd(tt) {}

    TranspositionTable tt;
    std::unique_ptr<KillerMoves> kt = std::make_unique<KillerMoves>();
    std::unique_ptr<HistoryTable> ht = std::make_unique<HistoryTable>();
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    SearchTableRefs refs{tt, *kt, *ht, *et};
    ParallelData pd;
    TreeLoggerWriter treeLog;
};

// Plays line from pos; false at the first illegal move, else end is the position reached.
inline bool playLine(Position pos, const std::vector<Move>& line, Position& end) {
    for (const Move& m : line) {
        const MoveList ml = MoveGenerator::legalMoves(pos);
        bool legal = false;
        for (int i = 0; i < ml.size; i++)
            legal = legal || ml.m[i] == m;
        if (!legal)
            return false;
        UndoInfo ui;
        pos.makeMove(m, ui);
    }
    end = pos;
    return true;
}

inline bool checkmated(const Position& pos) {
    return MoveGenerator::inCheck(pos) && MoveGenerator::legalMoves(pos).size == 0;
}

class PVListener : public Search::Listener {
public:
    struct PV {
        int depth, score;
        bool isMate;
        std::vector<Move> pv;
        uint64_t tbHits;
    };
    void notifyDepth(int) override {}
    void notifyCurrMove(const Move&, int) override {}
    void notifyPV(int depth, int score, int, uint64_t, int, bool isMate, bool, bool,
                  const std::vector<Move>& pv, int, uint64_t tbHits) override {
        pvs.push_back({depth, score, isMate, pv, tbHits});
    }
    void notifyStats(uint64_t, int, uint64_t, int) override {}
    std::vector<PV> pvs;
};

}  // namespace testutil
