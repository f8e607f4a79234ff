#pragma once
// Owner-side set-up for tests of split points and helper threads: the engine
// tables, a ParallelData and split points over real positions.
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "history.hpp"
#include "killerTable.hpp"
#include "moveGen.hpp"
#include "parallel.hpp"
#include "splitPoint.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"
#include "treeLogger.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct ParallelOwner {
    ParallelOwner() { ComputerPlayer::initEngine(); }
    ~ParallelOwner() { pd.stopWorkers(); }  // also after a failed assertion

    // A split point at ply 0 with every legal move of fen, in generation order,
    // searched to depth - 1. firstUci, when given, is put at slot 0.
    std::shared_ptr<SplitPoint> splitPoint(const std::string& fen, int alpha, int beta, int depth,
                                           const std::shared_ptr<SplitPoint>& parent = nullptr,
                                           int parentMoveNo = 0) {
        Position pos = TextIO::parseFen(fen);
        SearchPlyInfo pi;
        auto sp = std::make_shared<SplitPoint>(0, parent, parentMoveNo, pos, hashList, 0, pi, *kt, *ht, alpha,
                                               beta, 0, depth);
        MoveList moves;
        MoveGenerator::legalMoves(pos, moves);
        for (int i = 0; i < moves.size; i++)
            sp->addMove(
                i, SplitMoveEntry(moves.m[i], 0, depth - 1, -1, MoveGenerator::givesCheck(pos, moves.m[i])));
        return sp;
    }

    // Index of a move in sp, -1 when absent.
    static int find(const SplitPoint& sp, const std::string& uci) {
        const Move m = TextIO::parseUciMove(uci);
        for (int i = 0; i < int(sp.spMoves.size()); i++)
            if (sp.spMoves[i].move == m)
                return i;
        return -1;
    }

    // Polls cond every millisecond for at most 30 s.
    static bool waitFor(const std::function<bool()>& cond) {
        for (int i = 0; i < 30000; i++) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }

    std::vector<uint64_t> hashList{0};
    TranspositionTable tt{16};
    std::unique_ptr<KillerMoves> kt = std::make_unique<KillerMoves>();
    std::unique_ptr<HistoryTable> ht = std::make_unique<HistoryTable>();
    ParallelData pd{tt};
};
