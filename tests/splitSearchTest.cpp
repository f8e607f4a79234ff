#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "moveGen.hpp"
#include "parallel.hpp"
#include "search.hpp"
#include "textio.hpp"
#include "treeLogger.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Result {
    Move best;
    int64_t nodes;
};

// A fixed-depth search by thread 0 with `helpers` helper objects that are never
// started: the split-point variants run, but nobody takes a move.
Result searchWithIdleHelpers(const std::string& fen, int depth, int helpers) {
    ComputerPlayer::initEngine();
    TranspositionTable tt(18);
    KillerMoves kt;
    HistoryTable ht;
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    ParallelData pd(tt);
    TreeLoggerWriter treeLog;
    pd.setNumWorkers(helpers);
    Position pos = TextIO::parseFen(fen);
    SearchTableRefs refs{tt, kt, ht, *et};
    std::vector<uint64_t> hashList(200, 0);
    Search sc(pos, hashList, 0, refs, pd, nullptr, treeLog);
    sc.setThreadNo(0);
    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);
    const Move best = sc.iterativeDeepening(moves, depth, -1, false, 1, false, 1);
    EXPECT_EQ(pd.spQueue.heapSize(), 0);  // every split point left with its node
    return {best, sc.getTotalNodes()};
}

// The nodes that offer their moves to helpers search them in the same order, with
// the same reductions, as the plain search: without helper results the tree, the
// node count and the score are those of one thread. (The hash move is searched
// before the other moves are scored, so that they are ordered by what its subtree
// taught the history and killer tables.)
TEST(SplitSearchTest, SplitPointsAloneLeaveTheTreeAsItIs) {
    const struct {
        const char* fen;
        int depth;
    } cases[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 8},
        {"8/8/8/1p6/1N6/pKp5/1b6/k7 w - - 0 1", 11},
    };
    for (const auto& c : cases) {
        const Result alone = searchWithIdleHelpers(c.fen, c.depth, 0);
        const Result split = searchWithIdleHelpers(c.fen, c.depth, 3);
        EXPECT_EQ(split.nodes, alone.nodes) << c.fen;
        EXPECT_EQ(split.best, alone.best) << c.fen;
        EXPECT_EQ(split.best.score, alone.best.score) << c.fen;
    }
}

}  // namespace
