#include "parallelStats.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

void expectTreesConsistent(const FailHighStatistics& st) {
    const int slots[5] = {15, 8, 4, 2, 1};
    for (int type = 0; type < 4; type++) {
        for (int j = 0; j < 15; j++)
            EXPECT_GE(st.failHighCount(type, j), 0);
        for (int level = 1; level < 5; level++)
            for (int s = 0; s < slots[level]; s++) {
                int sum = 0;
                for (int j = s << level; j < ((s + 1) << level) && j < 15; j++)
                    sum += st.failHighCount(type, j);
                EXPECT_EQ(st.treeCount(type, level, s), sum) << type << " " << level << " " << s;
            }
    }
}

void recordMany(FailHighStatistics& st, int seed, int n) {
    uint32_t x = 2463534242u + seed * 7919u;
    for (int i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const int parent = int(x % 3) - 1;  // types 0..3 through parent and chain
        const int child = int((x >> 4) % 18);
        const bool fh = (x >> 10) % 4 != 0;
        st.recordResult(parent, child, fh, (x >> 12) & 1);
        if (i % 8 == 0) {
            st.recordPvResult(-1, false);
            st.recordPvResult(int((x >> 14) % 16), true);
        }
    }
}

// Writers record results while the count limit forces halving passes and a reader
// queries probabilities. Afterwards every sum of the count trees must still equal
// the counts below it: a pass that stored halved values would lose the increments
// that raced with it, and the sums would drift apart from their parts.
TEST(FailHighStatisticsThreadTest, HalvingRacesKeepSumsExact) {
    auto st = std::make_unique<FailHighStatistics>();
    constexpr int nWriters = 4;
    constexpr int perWriter = 400000;  // 1.6 million results: at least one halving
    std::atomic<bool> done{false};
    std::atomic<int> outOfRange{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < nWriters; t++) {
        threads.emplace_back([&, t] { recordMany(*st, t, perWriter); });
    }
    threads.emplace_back([&] {
        while (!done.load()) {
            for (int cur = 0; cur < 15; cur++)
                for (int m = 0; m < 15; m++) {
                    const double p = st->getNodeTypeProbability(cur % 3 - 1, cur, m, m & 1);
                    const double q = st->pvMoveNeededProbability(cur, m);
                    if (!(p >= 0 && p <= 1 && q >= 0 && q <= 1))
                        outOfRange++;
                }
        }
    });
    for (int t = 0; t < nWriters; t++)
        threads[t].join();
    done = true;
    threads.back().join();

    EXPECT_EQ(outOfRange.load(), 0);
    EXPECT_LT(st->totalCount(), FailHighStatistics::TOTAL_LIMIT);
    EXPECT_GT(st->totalCount(), nWriters * perWriter - 2 * FailHighStatistics::TOTAL_LIMIT);
    EXPECT_LE(st->pvNodeCount(), FailHighStatistics::PV_COUNT_LIMIT);
    expectTreesConsistent(*st);
    int64_t parts = 0;
    for (int type = 0; type < 4; type++)
        parts += st->failLowCount(type) + st->treeCount(type, 4, 0);
    // Each count rounds down on its own at a pass, so parts and total differ a little.
    EXPECT_LE(std::abs(parts - st->totalCount()), 400);
}

// Many passes, one at a time, against busy writers: the window in which an
// increment meets a pass is hit often.
TEST(FailHighStatisticsThreadTest, FrequentPassesKeepSumsExact) {
    auto st = std::make_unique<FailHighStatistics>();
    constexpr int nWriters = 3;
    std::atomic<int> running{nWriters};
    std::vector<std::thread> threads;
    for (int t = 0; t < nWriters; t++)
        threads.emplace_back([&, t] {
            recordMany(*st, 100 + t, 150000);
            running--;
        });
    int passes = 0;
    while (running.load() > 0) {
        st->divideCounts(2);
        st->dividePvCounts(2);
        passes++;
    }
    for (auto& th : threads)
        th.join();
    EXPECT_GT(passes, 0);
    expectTreesConsistent(*st);
}

}  // namespace
