// tbSearchBench [GAVIOTA_DIR SYZYGY_DIR [DEPTH [SECONDS]]]: searches a set of endgame
// positions of three to five men to a fixed depth on one thread, 16 MB hash, tables
// cleared between positions, once without tablebases, once with the Syzygy files and
// once with the Syzygy and Gaviota files, and prints per position and in total the
// nodes, the time, the speed, the tablebase hits and the score.
//
// The tables the engine generates itself serve only searches without a depth limit, so
// the pawnless positions of at most four men are then searched with a time limit of
// SECONDS (default 10) and no files: once with the generated tables (the generation
// time shown apart, and counted in the search time) and once without them. Such a
// search ends early when every line is a mate within its depth.
#include "benchSupport.hpp"
#include "bitBoard.hpp"
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "moveGen.hpp"
#include "search.hpp"
#include "tbprobe.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"
#include "util/timeUtil.hpp"
#include "util/util.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Tables;

const char* const positions[] = {
    "8/8/8/8/6K1/8/5Q2/k7 w - - 0 1",      // KQvK
    "8/8/8/3k4/8/8/8/R3K3 w - - 0 1",      // KRvK
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",     // KPvK
    "8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1",    // KQvKR
    "8/8/7K/8/3Q4/1k6/1p6/8 w - - 0 1",    // KQvKP
    "8/8/8/3k4/8/8/2B5/1N2K3 w - - 0 1",   // KBNvK
    "8/8/4k3/8/2p5/8/3P4/4K3 w - - 0 1",   // KPvKP
    "k7/8/5R2/8/4P3/8/r6K/8 w - - 0 1",    // KRPvKR, won
    "4R3/k7/5r2/8/8/8/5P2/6K1 w - - 0 1",  // KRPvKR, won
    "8/2K5/8/8/rP6/7k/4R3/8 b - - 0 1",    // KRPvKR, drawn
    "6k1/7R/3B4/5K2/4r3/8/8/8 w - - 0 1",  // KRBvKR, cursed win
    "8/8/1r6/7Q/8/4K3/8/5k2 w - - 0 1",    // KQvKR, one root move kept
};

class QuietListener : public Search::Listener {
public:
    void notifyDepth(int) override {}
    void notifyCurrMove(const Move&, int) override {}
    void notifyPV(int, int, int, uint64_t, int, bool, bool, bool, const std::vector<Move>&, int,
                  uint64_t) override {}
    void notifyStats(uint64_t, int, uint64_t, int) override {}
};

struct Totals {
    int64_t nodes = 0, tbHits = 0;
    double seconds = 0;
};

void runAll(Tables& t, int depth, const char* label, Totals& tot) {
    std::printf("%s\n", label);
    for (const char* fen : positions) {
        const Position pos = TextIO::parseFen(fen);
        t.clear();
        SearchTableRefs refs{t.tt, t.kt, t.ht, *t.et};
        std::vector<uint64_t> hashList(200, 0);
        Search sc(pos, hashList, 0, refs, t.pd, nullptr, t.treeLog);
        sc.setListener(std::make_unique<QuietListener>());
        const MoveList moves = MoveGenerator::legalMoves(pos);
        const double t0 = monotonicSeconds();
        const Move best = sc.iterativeDeepening(moves, depth, -1, false, 1, false, 1);
        const double s = monotonicSeconds() - t0;
        tot.nodes += sc.getTotalNodes();
        tot.tbHits += sc.getTbHits();
        tot.seconds += s;
        std::printf("  %-40s %10lld nodes %8.3f s %10.0f nps %8lld tbhits  %-6s %6d\n", fen,
                    static_cast<long long>(sc.getTotalNodes()), s, s > 0 ? sc.getTotalNodes() / s : 0.0,
                    static_cast<long long>(sc.getTbHits()), TextIO::formatUciMove(best).c_str(), best.score);
    }
    std::printf("  total %lld nodes %.3f s %.0f nps %lld tbhits\n", static_cast<long long>(tot.nodes),
                tot.seconds, tot.seconds > 0 ? tot.nodes / tot.seconds : 0.0,
                static_cast<long long>(tot.tbHits));
}

class DepthListener : public QuietListener {
public:
    void notifyPV(int depth0, int, int, uint64_t, int, bool, bool, bool, const std::vector<Move>&, int,
                  uint64_t) override {
        depth = depth0;
    }
    int depth = 0;
};

bool generatorServes(const Position& pos) {
    return BitBoard::bitCount(pos.occupiedBB()) <= 4 &&
           (pos.pieceTypeBB(Piece::WPAWN) | pos.pieceTypeBB(Piece::BPAWN)) == 0;
}

// Time-limited searches without files, with or without the generated tables.
void runTimed(Tables& t, int seconds, bool generated, const char* label, Totals& tot) {
    std::printf("%s\n", label);
    const int64_t savedMinGen = TranspositionTable::minGenTimeMillis;
    if (!generated)
        TranspositionTable::minGenTimeMillis = INT64_MAX;  // never generates
    const int64_t limit = int64_t(seconds) * 1000;
    double genTotal = 0;
    for (const char* fen : positions) {
        const Position pos = TextIO::parseFen(fen);
        if (!generatorServes(pos))
            continue;
        t.clear();
        SearchTableRefs refs{t.tt, t.kt, t.ht, *t.et};
        std::vector<uint64_t> hashList(200, 0);
        Search sc(pos, hashList, 0, refs, t.pd, nullptr, t.treeLog);
        auto l = std::make_unique<DepthListener>();
        DepthListener* rec = l.get();
        sc.setListener(std::move(l));
        sc.setTimeLimit(int(limit), int(limit), -1);
        const MoveList moves = MoveGenerator::legalMoves(pos);
        const double t0 = monotonicSeconds();
        double gen = 0;
        if (generated) {
            // The search would generate the same table first; timed apart here.
            const std::atomic<int64_t> maxTime{limit};
            t.tt.refreshInTableEndgameBase(pos, maxTime);
            gen = monotonicSeconds() - t0;
            genTotal += gen;
        }
        const Move best = sc.iterativeDeepening(moves, -1, -1, false, 1, false, 1);
        const double s = monotonicSeconds() - t0;
        const double searchOnly = s - gen;
        tot.nodes += sc.getTotalNodes();
        tot.tbHits += sc.getTbHits();
        tot.seconds += s;
        std::printf("  %-40s gen %6.3f s  %10lld nodes %8.3f s %10.0f nps %8lld tbhits depth %3d  %-6s %6d\n",
                    fen, gen, static_cast<long long>(sc.getTotalNodes()), s,
                    searchOnly > 0 ? sc.getTotalNodes() / searchOnly : 0.0,
                    static_cast<long long>(sc.getTbHits()), rec->depth, TextIO::formatUciMove(best).c_str(),
                    best.score);
    }
    std::printf("  total %lld nodes %.3f s (generation %.3f s) %lld tbhits\n",
                static_cast<long long>(tot.nodes), tot.seconds, genTotal, static_cast<long long>(tot.tbHits));
    TranspositionTable::minGenTimeMillis = savedMinGen;
}

}  // namespace

int main(int argc, char* argv[]) {
    ComputerPlayer::initEngine();
    const std::string gtb = argc > 1 ? argv[1] : "../shared/data/gaviota";
    const std::string rtb = argc > 2 ? argv[2] : "../shared/data/syzygy";
    int depth = 12, seconds = 10;
    if ((argc > 3 && !parseNumber(argv[3], depth)) || (argc > 4 && !parseNumber(argv[4], seconds))) {
        std::fprintf(stderr, "usage: %s [GAVIOTA_DIR SYZYGY_DIR [DEPTH [SECONDS]]]\n", argv[0]);
        return 2;
    }
    auto tables = std::make_unique<Tables>();
    Totals none, syzygy, both;
    TBProbe::initialize("", 16, "");
    runAll(*tables, depth, "without tablebases", none);
    TBProbe::initialize("", 16, rtb);
    runAll(*tables, depth, "with Syzygy", syzygy);
    TBProbe::initialize(gtb, 16, rtb);
    runAll(*tables, depth, "with Syzygy and Gaviota", both);
    Totals genOnly, timedNone;
    TBProbe::initialize("", 16, "");
    char label[96];
    std::snprintf(label, sizeof(label), "generated tables only, %d s, no depth limit", seconds);
    runTimed(*tables, seconds, true, label, genOnly);
    std::snprintf(label, sizeof(label), "without tablebases, %d s, no depth limit", seconds);
    runTimed(*tables, seconds, false, label, timedNone);
    return 0;
}
