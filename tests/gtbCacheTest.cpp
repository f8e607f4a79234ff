/*
 * These tests size the block cache through Prober, fill it with loading probes, then check what it
 * holds with probes that may not load. The cache and its counters are reached through free gp::
 * functions, so each test keeps its Prober alive while it probes and reads the counters. Evictions
 * follow from the order of the probes, which makes that order part of each test.
 */
#include "gtbTestUtil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace gtbtest;

namespace {

gp::GtbCacheStats stats() {
    gp::GtbCacheStats s;
    gp::gtbCacheStats(&s);
    return s;
}

// The final false forbids loading, so a miss leaves the cache as it was. A hit counts as a use and
// makes the block the most recent one, so even a check can change which block goes next.
bool cached(const BlockProbe& b) { return dtm(b.side, b.args, 64, false).ok; }

// Positions of every 3-man table in a fixed random order.
std::vector<BlockProbe> shuffledSample(int step) {
    std::vector<BlockProbe> v;
    for (const char* name : THREE_MAN)
        forEachThreeMan(
            name,
            [&](int side, const ProbeArgs& a) {
                v.push_back({side, a});
            },
            step);
    // The fixed seed repeats the order between runs, though another standard library may shuffle
    // differently.
    std::shuffle(v.begin(), v.end(), std::mt19937(4));
    return v;
}

}  // namespace

TEST(GtbCacheTest, CacheSizes) {
    TempDir empty;
    struct Case {
        int scheme;
        int64_t bytes;
        int share;
        int dtmBlocks, wdlBlocks;
    };
    // The budget is split in 128ths, rounded down, with the share clamped to 0..128. Distance
    // blocks take 32768 bytes and win/draw/loss blocks 4096: for 1 MiB at share 96, 786432 / 4096
    // = 192 and 262144 / 32768 = 8. The 127 extra bytes of one case do not fill another 128th, so
    // its counts stay 30 and 16.
    const Case cases[] = {
        {4, 1 << 20, 8, 30, 16},  // 120 * 8192 bytes and 8 * 8192 bytes
        {4, 1 << 20, 96, 8, 192},
        {4, 1 << 20, 0, 32, 0},
        {4, 1 << 20, 128, 1, 256},  // a compressed prober keeps one distance-to-mate block
        {4, 1 << 20, -1, 32, 0},
        {4, 1 << 20, 200, 1, 256},
        {4, (1 << 20) + 127, 8, 30, 16},
        {4, 1000, 8, 1, 0},  // 56 bytes for win/draw/loss blocks: that cache stays off
        {4, 0, 8, 1, 0},
        {0, 1000, 8, 0, 0},  // uncompressed: no block at all
        {0, 1 << 20, 8, 30, 16},
        {4, int64_t(64) << 20, 8, 1920, 1024},
    };
    for (const Case& c : cases) {
        Prober p(empty.path(), c.bytes, c.share, c.scheme);
        const auto s = stats();
        EXPECT_EQ(s.dtmBlocks, c.dtmBlocks) << c.bytes << " " << c.share;
        EXPECT_EQ(s.wdlBlocks, c.wdlBlocks) << c.bytes << " " << c.share;
        EXPECT_EQ(gp::gtbCacheEnabled(), c.dtmBlocks + c.wdlBlocks > 0);
    }
    Prober p(empty.path(), 1 << 20, 8);
    EXPECT_EQ(stats().dtmBytes, 983040u);
    EXPECT_EQ(stats().wdlBytes, 65536u);
}

TEST(GtbCacheTest, LeastRecentlyUsedBlockIsReused) {
    OLVAR_REQUIRE_DATA("gaviota/kqk.gtb.cp4");
    Prober p(testdata::path("gaviota"), 3 * 32768, -1);  // three blocks
    const auto b = kqkBlocks();
    for (const auto& x : b)
        EXPECT_FALSE(cached(x));
    ASSERT_TRUE(dtm(b[0].side, b[0].args).ok);
    ASSERT_TRUE(dtm(b[1].side, b[1].args).ok);
    ASSERT_TRUE(dtm(b[2].side, b[2].args).ok);
    // The checks run left to right, so they leave block 0 as the oldest until the next hit on it.
    EXPECT_TRUE(cached(b[0]) && cached(b[1]) && cached(b[2]));
    EXPECT_FALSE(cached(b[3]));
    EXPECT_TRUE(cached(b[0]));  // now block 1 is the least recently used
    ASSERT_TRUE(dtm(b[3].side, b[3].args).ok);
    EXPECT_FALSE(cached(b[1]));
    EXPECT_TRUE(cached(b[0]) && cached(b[2]) && cached(b[3]));
    // Four loading probes give four loads; the checks in between add none.
    EXPECT_EQ(stats().loads, 4u);
    EXPECT_DOUBLE_EQ(stats().dtmFillPercent, 100.0);

    gp::gtbCacheFlush();
    for (const auto& x : b)
        EXPECT_FALSE(cached(x));
    // The flush clears the counters along with the blocks, and the failed checks after it load
    // nothing.
    EXPECT_EQ(stats().loads, 0u);
}

TEST(GtbCacheTest, SingleBlockCacheServesEveryProbe) {
    OLVAR_REQUIRE_DATA("gaviota/kqk.gtb.cp4");
    Prober p(testdata::path("gaviota"), 0, 8);
    const auto b = kqkBlocks();
    for (int round = 0; round < 2; round++)
        for (const auto& x : b) {
            ASSERT_TRUE(dtm(x.side, x.args).ok);
            EXPECT_TRUE(cached(x));
        }
    // Block 3 was loaded last and took the only slot.
    EXPECT_FALSE(cached(b[0]));
}

TEST(GtbCacheTest, WinDrawLossBlocksComeFromDistanceBlocks) {
    OLVAR_REQUIRE_DATA("gaviota/kqk.gtb.cp4");
    // 131072 / 128 = 1024, so distance blocks get 32 * 1024 = 32768 bytes, exactly one block, and
    // win/draw/loss blocks get 98304 bytes, room for 24.
    Prober p(testdata::path("gaviota"), 131072, 96);
    const auto b = kqkBlocks();
    const auto s0 = stats();
    ASSERT_EQ(s0.dtmBlocks, 1);
    ASSERT_GE(s0.wdlBlocks, 4);
    EXPECT_FALSE(wdl(b[0].side, b[0].args, 64, false).first);
    for (const auto& x : b)
        ASSERT_TRUE(wdl(x.side, x.args).first);
    // The single distance block now holds the last block; the others answer from 2-bit blocks.
    for (const auto& x : b) {
        // This must come before the dtm() call, which brings the distance block of x back in. Each
        // such call also pushes out the previous one, so block 3 too has to answer from its 2-bit
        // block.
        const auto w = wdl(x.side, x.args, 64, false);
        EXPECT_TRUE(w.first);
        EXPECT_EQ(w.second, dtm(x.side, x.args).info);
    }
    EXPECT_GE(stats().wdlHits, 4u);
}

TEST(GtbCacheTest, HashStaysSparseAndRebuildsFromTheList) {
    REQUIRE_THREE_MAN();
    Prober p(testdata::path("gaviota"), 5 * 32768, -1);
    EXPECT_EQ(gp::gtbDtmCacheHashSize(), 32u);
    std::mt19937 rng(8);
    int minFilled = 1 << 30;
    for (int i = 0; i < 400; i++) {
        const int id = int(rng() % 5);
        const ProbeArgs a = positionAt(id, uint32_t(rng() % gp::gtbEndgames[id].n));
        ASSERT_TRUE(dtm(int(rng() % 2), a).ok);
        const uint32_t filled = gp::gtbDtmCacheHashFilled();
        // Whole-number form of "at most three quarters full": with 32 slots, at most 24 may be
        // filled. The count can exceed the five listed blocks.
        EXPECT_LE(filled * 4, gp::gtbDtmCacheHashSize() * 3);
        EXPECT_LE(gp::gtbDtmCacheListLength(), 5);
        minFilled = std::min<int>(minFilled, int(filled));
    }
    EXPECT_LE(minFilled, 5);  // rebuilds happened, each keeping at most the listed blocks
    EXPECT_EQ(gp::gtbDtmCacheListLength(), 5);
}

// Small caches evict all the time and must still answer as a large one does.
TEST(GtbCacheTest, SmallCachesGiveTheSameAnswers) {
    REQUIRE_THREE_MAN();
    const auto sample = shuffledSample(testdata::fullTests ? 3 : 59);
    std::vector<DtmAnswer> dtmRef;
    std::vector<unsigned> wdlRef;
    {
        // The inner scope ends this Prober before the loop below sets up the small caches.
        Prober p(testdata::path("gaviota"), int64_t(64) << 20, 8);
        for (const auto& s : sample) {
            dtmRef.push_back(dtm(s.side, s.args));
            wdlRef.push_back(wdl(s.side, s.args).second);
        }
    }
    struct Case {
        int64_t bytes;
        int share;
        bool full;
    };
    for (const Case c :
         {Case{1 << 20, 8, true}, Case{1 << 20, 96, false}, Case{3 * 32768, 8, false}, Case{0, 8, false}}) {
        Prober p(testdata::path("gaviota"), c.bytes, c.share);
        int mismatches = 0;
        // A cache smaller than the tables decodes a block on nearly every probe: a sample does.
        const size_t stride =
            c.full ? 1 : std::max<size_t>(1, sample.size() / (testdata::fullTests ? 6000 : 500));
        // The index i still addresses the full sample, so answers pair with their references at
        // any stride. As the sample is shuffled, a stride still mixes tables and sides.
        for (size_t i = 0; i < sample.size(); i += stride) {
            const auto& s = sample[i];
            mismatches += !(dtm(s.side, s.args) == dtmRef[i]);
            mismatches += wdl(s.side, s.args).second != wdlRef[i];
        }
        EXPECT_EQ(mismatches, 0) << c.bytes << " bytes, share " << c.share;
        EXPECT_GT(stats().loads, 0u);
    }
}
