// searchBench [FILE] | searchBench FEN DEPTH [MILLIS]: searches each position of FILE (lines
// "FEN ;depth D") to its fixed depth on one thread, 16 MB hash, tables cleared
// between positions, and prints the nodes of each, the total nodes (the search's
// behavioural signature) and the speed. With FEN and DEPTH it searches that one
// position, within MILLIS when given (DEPTH -1: no depth limit), and also prints the
// best move, its score and the depth reached.
#include "benchSupport.hpp"
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "moveGen.hpp"
#include "search.hpp"
#include "textio.hpp"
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

struct Result {
    Move best;
    int64_t nodes;
    int depth;
};

class DepthListener : public Search::Listener {
public:
    explicit DepthListener(int& depth0) : depth(depth0) {}
    void notifyDepth(int d) override { depth = d; }
    void notifyCurrMove(const Move&, int) override {}
    void notifyPV(int, int, int, uint64_t, int, bool, bool, bool, const std::vector<Move>&, int,
                  uint64_t) override {}
    void notifyStats(uint64_t, int, uint64_t, int) override {}

private:
    int& depth;
};

Result searchOne(Tables& t, const Position& pos, int depth, int millis = -1) {
    SearchTableRefs refs{t.tt, t.kt, t.ht, *t.et};
    std::vector<uint64_t> hashList(200, 0);
    Search sc(pos, hashList, 0, refs, t.pd, nullptr, t.treeLog);
    int reached = 0;
    sc.setListener(std::make_unique<DepthListener>(reached));
    sc.setTimeLimit(millis, millis, 100);
    const MoveList moves = MoveGenerator::legalMoves(pos);
    const Move best = sc.iterativeDeepening(moves, depth, -1, false, 1, false, 1);
    return {best, sc.getTotalNodes(), reached};
}

}  // namespace

int main(int argc, char* argv[]) {
    ComputerPlayer::initEngine();
    std::vector<BenchCase> cases;
    bool single = false;
    int millis = -1;
    if (argc == 3 || argc == 4) {
        int depth = 0;
        if (!parseNumber(argv[2], depth) || (argc == 4 && !parseNumber(argv[3], millis))) {
            std::fprintf(stderr, "usage: %s [FILE] | %s FEN DEPTH [MILLIS]\n", argv[0], argv[0]);
            return 2;
        }
        cases.push_back({argv[1], depth});
        single = true;
    } else {
        const std::string file = argc == 2 ? argv[1] : "bench/search.fen";
        if (!readCases(file, cases)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 2;
        }
    }

    auto tables = std::make_unique<Tables>();
    int64_t totalNodes = 0;
    const double t0 = monotonicSeconds();
    for (size_t i = 0; i < cases.size(); i++) {
        Position pos;
        try {
            pos = TextIO::parseFen(cases[i].fen);
        } catch (const ChessParseError& e) {
            std::fprintf(stderr, "bad FEN %s: %s\n", cases[i].fen.c_str(), e.what());
            return 2;
        }
        tables->clear();
        const Result r = searchOne(*tables, pos, cases[i].depth, millis);
        totalNodes += r.nodes;
        if (single)
            std::printf("bestmove %s score %d depth %d\n", TextIO::formatUciMove(r.best).c_str(),
                        r.best.score, r.depth);
        else
            std::printf("%2zu %10lld %s\n", i + 1, static_cast<long long>(r.nodes),
                        TextIO::formatUciMove(r.best).c_str());
    }
    const double seconds = monotonicSeconds() - t0;
    std::printf("nodes %lld\n", static_cast<long long>(totalNodes));
    std::printf("time %.3f s\n", seconds);
    std::printf("nps %.0f\n", seconds > 0 ? totalNodes / seconds : 0.0);
    return 0;
}
