/*
 * Checks the random generator, the small text, number and time helpers, and the zero-filled memory
 * block. The generator is compared draw by draw with the standard library's 64-bit Mersenne
 * Twister, and the helpers run mostly through tables of inputs and results. The memory tests write
 * marker bytes, then resize, touch or zero the block and look at the markers again. Since resizing
 * may move the block, they fetch its pointer anew after a resize before using it.
 */
#include "util/util.hpp"
#include "util/random.hpp"
#include "util/timeUtil.hpp"
#include "util/zeroedMemory.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <new>
#include <random>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(RandomTest, MatchesStdMt19937_64) {
    for (uint64_t seed : {5489ULL, 0ULL, 1ULL, 0xDEADBEEFCAFEBABEULL, ~0ULL}) {
        Random r(seed);
        std::mt19937_64 ref(seed);
        // The generator's state is 312 words, so 2000 draws use up more than six of them.
        for (int i = 0; i < 2000; i++)  // crosses several regenerations of the state
            ASSERT_EQ(r.nextU64(), ref()) << "seed " << seed << " draw " << i;
    }
}

// 5489 is the default seed of std::mt19937_64. The fixed number checks the generator without
// relying on the library's own copy.
TEST(RandomTest, PublishedFirstOutputForDefaultSeed) {
    Random r(5489);
    EXPECT_EQ(r.nextU64(), 14514284786278117030ULL);
}

TEST(RandomTest, SetSeedRestarts) {
    Random r(7);
    uint64_t a = r.nextU64();
    // A further draw moves the state on, so the last check passes only if setSeed() really starts
    // over.
    r.nextU64();
    r.setSeed(7);
    EXPECT_EQ(r.nextU64(), a);
}

TEST(RandomTest, NextIntRange) {
    Random r(42);
    for (int i = 0; i < 1000; i++)
        EXPECT_EQ(r.nextInt(1), 0);
    int counts[7] = {};
    for (int i = 0; i < 70000; i++) {
        int v = r.nextInt(7);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 7);
        counts[v]++;
    }
    // 70000 draws over 7 values give 10000 each on average with a standard deviation of about 93,
    // so 600 is a wide margin. The seed is fixed, so the counts are the same on each run.
    for (int c : counts)
        EXPECT_NEAR(c, 10000, 600);
    // A limit of 0 must not divide by zero: it gives the low 32 bits of the next draw. Two
    // generators with one seed make the raw draw available for comparison.
    Random a(3), b(3);
    EXPECT_EQ(static_cast<uint32_t>(a.nextInt(0)), static_cast<uint32_t>(b.nextU64()));
}

// Every caller, on any thread, gets the one mutex, and it locks.
TEST(RandomTest, MutexIsOneForTheProcess) {
    std::mutex* fromThread = nullptr;
    std::thread t([&] { fromThread = &randomMutex(); });
    t.join();
    EXPECT_EQ(fromThread, &randomMutex());
    std::lock_guard<std::mutex> lock(randomMutex());
    // The try must come from another thread, because calling try_lock() on a std::mutex the caller
    // already holds is undefined. The join comes while the lock is still held.
    std::thread other([&] { EXPECT_FALSE(randomMutex().try_lock()); });
    other.join();
}

TEST(UtilTest, IntegerLog2) {
    struct Case {
        uint32_t x;
        int log;
    };
    // The result is rounded down, so 1023 gives 9 and 1024 gives 10. Zero has no logarithm and is
    // defined as 0.
    const Case cases[] = {
        {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {1023, 9}, {1024, 10}, {0x80000000u, 31}, {4294967295u, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(integerLog2(c.x), c.log) << c.x;
    for (int b = 0; b < 32; b++)
        EXPECT_EQ(integerLog2(1u << b), b);
}

TEST(UtilTest, TrimSpaces) {
    EXPECT_EQ(trimSpaces("\tinner text  "), "inner text");
    EXPECT_EQ(trimSpaces("   "), "");
    EXPECT_EQ(trimSpaces(""), "");
    EXPECT_EQ(trimSpaces("x"), "x");
}

TEST(UtilTest, SplitWordsAppends) {
    // The word already in the vector must stay in front: splitWords() appends and does not clear.
    // Runs of spaces and tabs make no empty words.
    std::vector<std::string> w{"keep"};
    splitWords("  go \t depth\t\t 5  ", w);
    EXPECT_EQ(w, (std::vector<std::string>{"keep", "go", "depth", "5"}));
}

TEST(UtilTest, ParseNumberTable) {
    struct Case {
        const char* text;
        bool okInt;
        int vInt;
        bool ok64;
        int64_t v64;
    };
    // Text after the number is ignored, so "12abc" gives 12 and "0x10" gives 0, the reading ending
    // at the x. Without a digit, or out of range for the type, parsing fails: 99999999999 fits 64
    // bits but not an int, and 9223372036854775808 is 2^63, one too many for int64_t.
    const Case cases[] = {
        {"-5", true, -5, true, -5},
        {"+12", true, 12, true, 12},
        {"  42", true, 42, true, 42},
        {"12abc", true, 12, true, 12},
        {"0x10", true, 0, true, 0},
        {"abc", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"99999999999", false, 0, true, 99999999999LL},
        {"2147483647", true, 2147483647, true, 2147483647LL},
        {"9223372036854775808", false, 0, false, 0},
    };
    for (const auto& c : cases) {
        // 777 marks the outputs, which must be left as they were when parsing fails.
        int vi = 777;
        int64_t v64 = 777;
        EXPECT_EQ(parseNumber(c.text, vi), c.okInt) << c.text;
        EXPECT_EQ(vi, c.okInt ? c.vInt : 777) << c.text;
        EXPECT_EQ(parseNumber(c.text, v64), c.ok64) << c.text;
        EXPECT_EQ(v64, c.ok64 ? c.v64 : 777) << c.text;
    }
}

TEST(UtilTest, MonotonicClocksAgree) {
    int64_t ms = monotonicMillis();
    double s = monotonicSeconds();
    // The two clocks are read one after the other, so they may differ by the time between the
    // calls; half a second allows for a busy machine.
    EXPECT_NEAR(static_cast<double>(ms) / 1000.0, s, 0.5);
    EXPECT_LE(ms, monotonicMillis());
}

TEST(UtilTest, TimeAccumulatorAddsFieldByField) {
    struct Case {
        TimeAccumulator into, added, sum;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{}, {1, 0.25, 2.5}, {1, 0.25, 2.5}},
        {{3, 1.5, -4}, {2, 0.5, 10}, {5, 2.0, 6}},
        {{7, 2, 3}, {-7, -2, -3}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TimeAccumulator a = c.into;
        TimeAccumulator& r = (a += c.added);
        // The operator must return the left operand itself, not a copy.
        EXPECT_EQ(&r, &a);
        EXPECT_EQ(a.count, c.sum.count);
        EXPECT_DOUBLE_EQ(a.sum0, c.sum.sum0);
        EXPECT_DOUBLE_EQ(a.sum1, c.sum.sum1);
    }
}

TEST(ZeroedMemoryTest, KeepsContentsAndZeroesWhatIsNew) {
    ZeroedMemory m;
    m.resize(100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data()) % 64, 0u);
    auto* b = static_cast<unsigned char*>(m.data());
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(b[i], 0) << i;
    b[0] = 1;
    b[99] = 2;
    m.resize(1 << 20);  // past the first page
    b = static_cast<unsigned char*>(m.data());
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[99], 2);
    // Marks the last byte; after the block has shrunk and grown back to this size, it must read
    // zero.
    b[(1 << 20) - 1] = 3;
    m.resize(50);   // drops byte 99 ...
    m.resize(200);  // ... which comes back as zero, though in the same page
    b = static_cast<unsigned char*>(m.data());
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[99], 0);
    m.resize(1 << 20);
    b = static_cast<unsigned char*>(m.data());
    EXPECT_EQ(b[(1 << 20) - 1], 0);
    m.zero();
    // b is still used after zero(), which has to keep the block where it is and its size
    // unchanged.
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(m.size(), size_t(1) << 20);
}

// Big blocks start on a huge-page boundary, also when they grow out of a small one
// (the pages then move) and when they shrink; the contents stay.
TEST(ZeroedMemoryTest, BigBlocksStartOnAHugePageBoundary) {
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    ZeroedMemory m;
    m.resize(4096);
    static_cast<unsigned char*>(m.data())[100] = 5;
    // Two growths and then a shrink to 3 MB, which is not a multiple of the 2 MB huge page. Byte
    // 100 was written in the small block and must come through all three.
    for (size_t size : {size_t(16) << 20, size_t(40) << 20, size_t(3) << 20}) {
        m.resize(size);
        auto* b = static_cast<unsigned char*>(m.data());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % HUGE_PAGE, 0u) << size;
        EXPECT_EQ(b[100], 5) << size;
        EXPECT_EQ(b[size - 1], 0) << size;
    }
    ZeroedMemory fresh;
    fresh.resize(size_t(6) << 20);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fresh.data()) % HUGE_PAGE, 0u);
}

namespace {

// Resident pages of the block's whole pages, as the system reports them.
size_t residentPages(const ZeroedMemory& m) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounded up, so a partly used last page counts as one.
    const size_t pages = (m.size() + page - 1) / page;
    std::vector<unsigned char> in(pages);
    if (mincore(m.data(), pages * page, in.data()) != 0)
        return 0;
    size_t n = 0;
    for (unsigned char c : in)
        n += c & 1;
    return n;
}

}  // namespace

// Touching makes every page resident and keeps the contents; zeroing then writes
// over those pages instead of handing them back; pages a later growth adds wait
// for the next touch.
TEST(ZeroedMemoryTest, TouchedPagesStayThroughZeroing) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t size = size_t(200) << 20;  // several parts
    ZeroedMemory m;
    m.resize(size);
    auto* b = static_cast<unsigned char*>(m.data());
    b[12345] = 9;
    b[size - 1] = 8;
    // Only two bytes have been written, so even with huge pages behind them far fewer than half of
    // the pages can be resident.
    EXPECT_LT(residentPages(m), size / page / 2);
    m.touch();
    EXPECT_EQ(residentPages(m), size / page);
    EXPECT_EQ(b[12345], 9);
    EXPECT_EQ(b[size - 1], 8);
    EXPECT_EQ(b[size / 2], 0);
    m.zero();
    EXPECT_EQ(residentPages(m), size / page);
    EXPECT_EQ(b[12345], 0);
    EXPECT_EQ(b[size - 1], 0);

    m.resize(2 * size);
    b = static_cast<unsigned char*>(m.data());
    b[size + 7] = 6;  // written though not touched: zeroing still clears it
    m.zero();
    EXPECT_EQ(b[size + 7], 0);
    // The added half was never touched as a whole, so zeroing must not have made all of it
    // resident.
    EXPECT_LT(residentPages(m), 2 * size / page);
    m.touch();
    EXPECT_EQ(residentPages(m), 2 * size / page);
    m.resize(size / 2);
    m.zero();
    // Shrinking to a quarter of the block keeps the remaining pages touched, and zeroing leaves
    // them resident.
    EXPECT_EQ(residentPages(m), size / 2 / page);
}

// A block of several gigabytes is zeroed in parts by several threads; every part ends zero.
TEST(ZeroedMemoryTest, ZeroingABigBlockReachesEveryPart) {
    if constexpr (sizeof(void*) < 8)
        GTEST_SKIP() << "no room for 5 GB in a 32-bit address space";
    const size_t size = size_t(5) << 30;
    ZeroedMemory m;
    try {
        m.resize(size);
    } catch (const std::bad_alloc&) {
        // Too little address space says nothing about zeroing, so the test is skipped and does not
        // fail.
        GTEST_SKIP() << "5 GB of address space not available";
    }
    auto* b = static_cast<unsigned char*>(m.data());
    // The first byte, one inside the second gigabyte, one exactly at 3 GB and the last byte, so
    // that the marks lie far apart.
    const size_t at[] = {0, (size_t(1) << 30) + 12345, size_t(3) << 30, size - 1};
    for (size_t i : at)
        b[i] = 7;
    m.zero();
    for (size_t i : at)
        EXPECT_EQ(b[i], 0) << i;
}
