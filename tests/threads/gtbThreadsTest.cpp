#include "gtbTestUtil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace gtbtest;

namespace {

struct Sample {
    int side;
    ProbeArgs args;
};

struct Answer {
    DtmAnswer d;
    std::pair<bool, unsigned> w;
};

}  // namespace

// Eight threads probing at once, through caches small enough to evict and reload all the time,
// get the answers one thread gets.
TEST(GtbThreadsTest, EightThreadsAnswerAsOne) {
    for (const char* name : THREE_MAN)
        OLVAR_REQUIRE_DATA(std::string("gaviota/") + name + ".gtb.cp4");
    // 20 distance blocks and 10 win/draw/loss blocks for the 28 blocks of the five tables.
    const int64_t cacheBytes = 5462 * 128;
    Prober p(testdata::path("gaviota"), cacheBytes, 8);
    gp::GtbCacheStats s;
    gp::gtbCacheStats(&s);
    ASSERT_EQ(s.dtmBlocks, 20);
    ASSERT_EQ(s.wdlBlocks, 10);

    std::vector<Sample> sample;
    for (const char* name : THREE_MAN)
        forEachThreeMan(
            name,
            [&](int side, const ProbeArgs& a) {
                sample.push_back({side, a});
            },
            1499);
    std::vector<Answer> reference;
    for (const auto& x : sample)
        reference.push_back({dtm(x.side, x.args), wdl(x.side, x.args)});
    gp::gtbCacheFlush();

    constexpr int THREADS = 8;
    std::atomic<int> mismatches{0}, softHits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            std::vector<size_t> order(sample.size());
            for (size_t i = 0; i < order.size(); i++)
                order[i] = i;
            std::mt19937 rng(100 + t);
            std::shuffle(order.begin(), order.end(), rng);
            for (size_t i : order) {
                const auto& x = sample[i];
                const Answer& want = reference[i];
                if (!(dtm(x.side, x.args) == want.d))
                    mismatches++;
                if (wdl(x.side, x.args) != want.w)
                    mismatches++;
                // A soft probe answers only from the caches; when it answers, it agrees.
                const DtmAnswer soft = dtm(x.side, x.args, 64, false);
                if (soft.ok) {
                    softHits++;
                    if (!(soft == want.d))
                        mismatches++;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(softHits.load(), 0);
    gp::gtbCacheStats(&s);
    EXPECT_GT(s.loads, 28u);  // blocks were evicted and loaded again
    EXPECT_EQ(s.failedLoads, 0u);
}
