/*
 * Compares the answers of TBProbe::tbProbe in four concurrent threads with those of a single
 * thread, over 480 random positions of eight materials. The samples are drawn beforehand and only
 * read by the threads, and each thread fills its own row of results, so the probing layer and the
 * transposition table are what they really share. The concurrent pass has to come first, because a
 * single-threaded pass would already have loaded the tables.
 */
#include "tbprobe.hpp"

#include "bitBoard.hpp"
#include "position.hpp"
#include "syzygyTestUtil.hpp"
#include "tbprobeTestUtil.hpp"
#include "transpositionTable.hpp"
#include "util/random.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Sample {
    Position pos;
    int ply, alpha, beta;
};

// The entry data is compared even when ok is false, so failed probes have to agree on it too.
struct Result {
    bool ok = false;
    uint64_t data = 0;
    bool operator==(const Result& o) const { return ok == o.ok && data == o.data; }
};

Result probe(const Sample& s, TranspositionTable& tt) {
    Position pos = s.pos;
    TTEntry ent;
    Result r;
    r.ok = TBProbe::tbProbe(pos, s.ply, s.alpha, s.beta, tt, ent, BitBoard::bitCount(pos.occupiedBB()));
    r.data = ent.data;
    return r;
}

}  // namespace

// Search threads probe the layer at once, with the Syzygy tables still to be loaded and
// the Gaviota caches shared: every thread gets the answers one thread gets afterwards.
TEST(TBProbeThreadsTest, ThreadsAnswerAsOne) {
    if (!tbtest::useSources(tbtest::Sources::BOTH))
        GTEST_SKIP() << "tablebase files missing";
    Random rng(42);
    std::vector<Sample> samples;
    for (const char* m : {"KQvK", "KRvK", "KPvK", "KQvKR", "KPvKP", "KRPvKR", "KRBvKR", "KQRvKR"}) {
        for (int i = 0; i < 60; i++) {
            Position pos = rtbtest::randomPosition(m, rng);
            if (i % 3 == 0)
                pos.setHalfMoveClock(rng.nextInt(100));
            // Window, clock and ply vary with periods 2, 3 and 5, so each of the 30 combinations
            // occurs twice per material.
            const int alpha = i % 2 ? -32000 : -100;
            samples.push_back({pos, i % 5, alpha, alpha == -100 ? 100 : 32000});
        }
    }
    TranspositionTable tt(10);
    constexpr int nThreads = 4;
    std::vector<std::vector<Result>> got(nThreads, std::vector<Result>(samples.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; t++) {
        threads.emplace_back([&, t] {
            // Each thread walks the samples from its own starting point.
            for (size_t k = 0; k < samples.size(); k++) {
                // The 480 samples give starts at 0, 120, 240 and 360, so the threads begin on
                // different materials.
                const size_t i = (k + t * samples.size() / nThreads) % samples.size();
                got[t][i] = probe(samples[i], tt);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    int answered = 0;
    for (size_t i = 0; i < samples.size(); i++) {
        const Result one = probe(samples[i], tt);
        answered += one.ok;
        for (int t = 0; t < nThreads; t++)
            EXPECT_TRUE(got[t][i] == one) << "sample " << i << " thread " << t;
    }
    // Threads that all fail would agree as well, so more than half of the probes must answer.
    EXPECT_GT(answered, int(samples.size()) / 2);
}
