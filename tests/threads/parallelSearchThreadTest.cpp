/*
 * Runs the search directly, without the UCI layer, with one to eight threads. An Engine keeps the
 * tables and helper threads; each call of its search empties the main tables, starts the helpers,
 * deepens on the calling thread and stops the helpers again. The mate test takes the scores of a
 * lone engine as its reference for 2, 4 and 8 threads. The deep test checks that helpers took part
 * and left no split point queued.
 */
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "moveGen.hpp"
#include "parallel.hpp"
#include "search.hpp"
#include "testData.hpp"
#include "textio.hpp"
#include "treeLogger.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct MateCase {
    std::string fen;
    int mateIn;
};

// A line reads as a FEN, then " ;mate " and a number. The separator has 7 characters, so the
// number starts at sep + 7; lines without it are skipped.
std::vector<MateCase> mateCases(int maxMate) {
    std::vector<MateCase> cases;
    for (const std::string& line : testdata::lines("mates.epd")) {
        const size_t sep = line.find(" ;mate ");
        if (sep == std::string::npos)
            continue;
        const int n = std::stoi(line.substr(sep + 7));
        if (n <= maxMate)
            cases.push_back({line.substr(0, sep), n});
    }
    return cases;
}

// One engine's tables and helper threads, searching as the engine does.
struct Engine {
    explicit Engine(int threads) {
        ComputerPlayer::initEngine();
        // The calling thread searches too, so Engine(1) has no helpers and Engine(8) has seven.
        pd.setNumWorkers(threads - 1);
    }
    ~Engine() { pd.stopWorkers(); }

    // Emptying the tables keeps one position's entries out of the next search. The statistics in
    // pd.fhInfo are not emptied, only rescaled once the helpers have stopped.
    Move search(const std::string& fen, int depth) {
        tt.clear();
        kt.clear();
        ht.clear();
        pd.spQueue.resetSplitDepth();
        pd.startWorkers();
        Position pos = TextIO::parseFen(fen);
        SearchTableRefs refs{tt, kt, ht, *et};
        std::vector<uint64_t> hashList(200, 0);
        auto sc = std::make_unique<Search>(pos, hashList, 0, refs, pd, nullptr, treeLog);
        sc->setThreadNo(0);
        MoveList moves;
        MoveGenerator::legalMoves(pos, moves);
        const Move best = sc->iterativeDeepening(moves, depth, -1, false, 1, false, 1);
        pd.stopWorkers();
        pd.fhInfo.reScale();
        return best;
    }

    // Must stay declared before pd, which is built from it and has to be destroyed first.
    TranspositionTable tt{18};
    KillerMoves kt;
    HistoryTable ht;
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    ParallelData pd{tt};
    TreeLoggerWriter treeLog;
};

bool isLegal(const std::string& fen, const Move& m) {
    Position pos = TextIO::parseFen(fen);
    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);
    for (int i = 0; i < moves.size; i++)
        if (moves.m[i] == m)
            return true;
    return false;
}

// With helpers the search finds the same mates as alone, and plays legal moves.
TEST(ParallelSearchThreadTest, SameMateScoresWithHelpers) {
    OLVAR_REQUIRE_DATA("mates.epd");
    const auto cases = mateCases(testdata::fullTests ? 4 : 3);
    ASSERT_FALSE(cases.empty());
    std::vector<int> alone;
    {
        Engine e(1);
        for (const MateCase& c : cases)
            alone.push_back(e.search(c.fen, 2 * c.mateIn + 1).score);
    }
    int mates = 0;
    // A mate in 3 takes 5 plies, so it scores MATE_SCORE - 5; it was searched to depth 7.
    for (size_t i = 0; i < cases.size(); i++)
        mates += alone[i] == MATE_SCORE - (2 * cases[i].mateIn - 1);
    EXPECT_GE(mates * 10, int(cases.size()) * 9);  // the depth finds nearly every mate
    for (int threads : {2, 4, 8}) {
        Engine e(threads);
        for (size_t i = 0; i < cases.size(); i++) {
            const MateCase& c = cases[i];
            const Move best = e.search(c.fen, 2 * c.mateIn + 1);
            EXPECT_TRUE(isLegal(c.fen, best)) << threads << " threads: " << c.fen;
            // Scores must agree only where the lone search found a winning mate; elsewhere a legal
            // move is enough.
            if (alone[i] > MATE_THRESHOLD) {
                EXPECT_EQ(best.score, alone[i]) << threads << " threads: " << c.fen;
            }
        }
    }
}

// A depth-limited search with 8 threads deep enough for the helpers to split below
// split points of their own.
TEST(ParallelSearchThreadTest, DeepSearchWithEightThreads) {
    Engine e(8);
    const std::string fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    const Move best = e.search(fen, testdata::fullTests ? 11 : 8);
    EXPECT_TRUE(isLegal(fen, best));
    // Without this the test could pass with idle helpers.
    EXPECT_GT(e.pd.totalHelperNodes.load(), 0);
    EXPECT_EQ(e.pd.spQueue.heapSize(), 0);  // every split point gone with its node
}

}  // namespace
