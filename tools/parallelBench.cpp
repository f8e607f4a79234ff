// parallelBench [FILE [THREADS...]]: searches every position of FILE (lines "FEN
// ;depth D", default bench/parallel.fen) to its fixed depth with each thread count
// (default 1 2 4 8), fresh tables for every position, and prints per thread count
// the time to reach the depths, the nodes of all threads and the speed, with the
// time and speed ratios against the first thread count measured in the same run.
#include "benchSupport.hpp"
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "moveGen.hpp"
#include "parallel.hpp"
#include "search.hpp"
#include "textio.hpp"
#include "treeLogger.hpp"
#include "util/timeUtil.hpp"
#include "util/util.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::BenchCase;
using bench::readCases;
using bench::Tables;

struct Measure {
    double seconds = 0;
    int64_t nodes = 0;
};

// One search as the engine runs it: helpers started before, stopped after.
Measure searchOne(Tables& t, const Position& pos, int depth, int threads) {
    t.tt.clear();
    t.kt.clear();
    t.ht.clear();
    t.pd.setNumWorkers(threads - 1);
    t.pd.spQueue.resetSplitDepth();
    t.pd.startWorkers();
    SearchTableRefs refs{t.tt, t.kt, t.ht, *t.et};
    std::vector<uint64_t> hashList(200, 0);
    auto sc = std::make_unique<Search>(pos, hashList, 0, refs, t.pd, nullptr, t.treeLog);
    sc->setThreadNo(0);
    const MoveList moves = MoveGenerator::legalMoves(pos);
    const double t0 = monotonicSeconds();
    sc->iterativeDeepening(moves, depth, -1, false, 1, false, 1);
    const double seconds = monotonicSeconds() - t0;
    t.pd.stopWorkers();
    t.pd.fhInfo.reScale();
    return {seconds, sc->getTotalNodes() + t.pd.totalHelperNodes.load()};
}

}  // namespace

int main(int argc, char* argv[]) {
    ComputerPlayer::initEngine();
    const std::string file = argc >= 2 ? argv[1] : "bench/parallel.fen";
    std::vector<BenchCase> cases;
    if (!readCases(file, cases)) {
        std::fprintf(stderr, "usage: %s [FILE [THREADS...]]: cannot read %s\n", argv[0], file.c_str());
        return 2;
    }
    std::vector<int> threadCounts;
    for (int i = 2; i < argc; i++) {
        int n = 0;
        if (!parseNumber(argv[i], n) || n < 1 || n > 512) {
            std::fprintf(stderr, "bad thread count %s\n", argv[i]);
            return 2;
        }
        threadCounts.push_back(n);
    }
    if (threadCounts.empty())
        threadCounts = {1, 2, 4, 8};

    auto tables = std::make_unique<Tables>();
    std::vector<Measure> totals;
    for (int threads : threadCounts) {
        Measure total;
        for (const BenchCase& c : cases) {
            Position pos;
            try {
                pos = TextIO::parseFen(c.fen);
            } catch (const ChessParseError& e) {
                std::fprintf(stderr, "bad FEN %s: %s\n", c.fen.c_str(), e.what());
                return 2;
            }
            const Measure m = searchOne(*tables, pos, c.depth, threads);
            total.seconds += m.seconds;
            total.nodes += m.nodes;
        }
        totals.push_back(total);
    }
    std::printf("%7s %9s %12s %10s %11s %9s\n", "threads", "time s", "nodes", "nps", "time ratio",
                "nps ratio");
    const Measure& base = totals[0];
    const double baseNps = base.seconds > 0 ? base.nodes / base.seconds : 0;
    for (size_t i = 0; i < totals.size(); i++) {
        const Measure& m = totals[i];
        const double nps = m.seconds > 0 ? m.nodes / m.seconds : 0;
        std::printf("%7d %9.3f %12lld %10.0f %11.2f %9.2f\n", threadCounts[i], m.seconds,
                    static_cast<long long>(m.nodes), nps, base.seconds > 0 ? m.seconds / base.seconds : 0.0,
                    baseNps > 0 ? nps / baseNps : 0.0);
    }
    return 0;
}
