// Gaviota probe benchmark: probes per second, cold (a one-block cache, so nearly every probe
// reads and decodes a block) or warm (every block cached), with any number of threads.
//   gtbBench DIR [cold|warm] [THREADS] [PROBES_PER_THREAD]
#include "gtb/gtbIndex.hpp"
#include "gtb/gtbProbe.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace gp = GaviotaProber;

namespace {

// A position in the form the probe calls take: parallel square and piece lists for each side. A
// square of 64 and a piece of 0 end a list, so every array needs one slot beyond its last piece.
struct Position {
    int side;
    int wSq[4], bSq[4];
    unsigned char wP[4], bP[4];
};

// Random stored positions of the endgames whose files are present.
std::vector<Position> randomPositions(size_t n, uint32_t seed) {
    // The generator is seeded from the argument alone, so runs with the same seed probe the same
    // positions and their speeds can be compared.
    std::mt19937 rng(seed);
    std::vector<Position> out;
    while (out.size() < n) {
        const int id = int(rng() % 5);
        const gp::GtbEndgame& eg = gp::gtbEndgames[id];
        int w[6], b[6];
        eg.toSquares(uint32_t(rng() % eg.n), w, b);
        // toIndex serves as a filter: an index below eg.n can give squares that it refuses. Such
        // draws are repeated, so the result still holds exactly n positions.
        uint32_t index;
        if (!eg.toIndex(w, b, &index))
            continue;
        Position p{};
        p.side = int(rng() % 2);
        p.wSq[0] = w[0];
        p.wSq[1] = w[1];
        p.wSq[2] = 64;
        p.wP[0] = gp::GTB_KING;
        // The piece code is the letter's place in the string: a name with q as second letter gives
        // 5. The dash keeps place 0 free, since 0 ends a list.
        p.wP[1] = static_cast<unsigned char>(std::string_view("-pnbrqk").find(eg.name[1]));
        p.wP[2] = 0;
        p.bSq[0] = b[0];
        p.bSq[1] = 64;
        p.bP[0] = gp::GTB_KING;
        p.bP[1] = 0;
        out.push_back(p);
    }
    return out;
}

double run(const std::vector<Position>& positions, int threads, size_t perThread, bool wdl) {
    std::atomic<size_t> failures{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&, t] {
            // Failures are counted per thread and added once at the end, so the shared counter
            // does not slow the timed loop.
            size_t bad = 0;
            for (size_t i = 0; i < perThread; i++) {
                // The stride 7919 is odd, so over 65536 positions it visits each one once before
                // repeating. The offset separates the threads: thread 0 starts at 0, thread 1 at
                // 104729 % 65536 = 39193.
                const Position& p = positions[(i * 7919 + size_t(t) * 104729) % positions.size()];
                unsigned info, plies;
                const bool ok = wdl ? gp::gtbProbeWdl(p.side, 64, 0, p.wSq, p.bSq, p.wP, p.bP, &info)
                                    : gp::gtbProbeDtm(p.side, 64, 0, p.wSq, p.bSq, p.wP, p.bP, &info, &plies);
                bad += !ok;
            }
            failures += bad;
        });
    }
    for (auto& th : pool)
        th.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failures)
        std::fprintf(stderr, "%zu probes failed\n", failures.load());
    return double(perThread) * threads / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [cold|warm] [THREADS] [PROBES_PER_THREAD]\n", argv[0]);
        return 2;
    }
    const bool cold = argc > 2 && std::string(argv[2]) == "cold";
    const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
    const size_t perThread = argc > 4 ? size_t(std::atoll(argv[4])) : (cold ? 20000 : 2000000);

    gp::GtbPathList paths = gp::gtbPathsAdd(gp::gtbPathsInit(), argv[1]);
    gp::gtbInit(0, 4, paths);
    if ((gp::gtbAvailability() & 3) == 0) {
        std::fprintf(stderr, "no 3-man tables in %s\n", argv[1]);
        return 1;
    }
    // Cold: a single distance block and no win/draw/loss cache; warm: room for everything.
    gp::gtbCacheInit(cold ? 0 : int64_t(64) << 20, cold ? -1 : 8);
    const std::vector<Position> positions = randomPositions(1 << 16, 1);
    // The warm-up makes exactly positions.size() probes on one thread, which by the stride in
    // run() touches every position once, first for distances and then for win/draw/loss. The timed
    // runs repeat these positions.
    if (!cold) {
        run(positions, 1, positions.size(), false);
        run(positions, 1, positions.size(), true);
    }
    for (bool wdl : {false, true}) {
        const double pps = run(positions, threads, perThread, wdl);
        std::printf("%s %s threads=%d probes=%zu probes/s=%.0f\n", cold ? "cold" : "warm",
                    wdl ? "wdl" : "dtm", threads, perThread * size_t(threads), pps);
    }
    gp::gtbDone();
    gp::gtbCacheDone();
    gp::gtbPathsDone(paths);
    return 0;
}
