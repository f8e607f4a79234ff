#include "timeAllocation.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The expected times can be worked out by hand. A clock of 60000 less the buffer of 1000 leaves
// 59000; over 35 moves that is 1685, and 3.5 times as much is 5897, both rounded down. With
// ponder, 1685 / 0.65 rounds up to 2593, which makes the maximum 9075. Few moves to go lower the
// factor: 6 moves give 9833 and 3 x 9833 = 29499.
struct ClockCase {
    const char* what;
    bool whiteToMove;
    int wTime, bTime, wInc, bInc, movesToGo;
    int bufferTime;
    bool ponder;
    int minTime, maxTime;
};

TimeLimits limitsOf(const ClockCase& c, bool clockGiven) {
    SearchParams sp;
    sp.wTime = c.wTime;
    sp.bTime = c.bTime;
    sp.wInc = c.wInc;
    sp.bInc = c.bInc;
    sp.movesToGo = c.movesToGo;
    sp.clockGiven = clockGiven;
    return TimeAllocation::computeTimeLimit(sp, c.whiteToMove, c.bufferTime, c.ponder);
}

// Clock-only cases: the limits the allocation must give.
const ClockCase clockCases[] = {
    {"start after e2e4, black, ponder", false, 60000, 60000, 0, 0, 0, 1000, true, 2593, 9075},
    {"start after e2e4, black, no ponder", false, 60000, 60000, 0, 0, 0, 1000, false, 1685, 5897},
    {"one move to go", true, 10000, 10000, 0, 0, 1, 1000, false, 9000, 9000},
    {"movestogo 40 as none", true, 60000, 60000, 0, 0, 40, 1000, true, 2593, 9075},
    {"movestogo 35", true, 60000, 60000, 0, 0, 35, 1000, true, 2593, 9075},
    {"increment, white, ponder", true, 300000, 1, 2000, 0, 0, 1000, true, 16131, 56458},
    {"divisor below 0.65, ponder", true, 1455, 1455, 0, 0, 0, 1000, true, 21, 73},
    {"divisor below 0.65, no ponder", true, 1455, 1455, 0, 0, 0, 1000, false, 13, 45},
    {"buffer nine tenths", true, 500, 500, 0, 0, 0, 1000, true, 2, 7},
    // No time at all: the first iteration's move.
    {"only the opponent's clock", true, 0, 60000, 0, 0, 0, 1000, true, 0, 0},
    {"negative movestogo", true, 60000, 60000, 0, 0, -5, 1000, true, 1, 1},
    {"black clock and increment used", false, 1, 300000, 0, 2000, 0, 1000, true, 16131, 56458},
    {"movestogo 2, factor at its minimum", true, 20000, 0, 0, 0, 2, 1000, false, 9500, 19000},
    {"movestogo 6, factor 3", true, 60000, 0, 0, 0, 6, 1000, false, 9833, 29499},
    {"BufferTime 1", true, 10000, 0, 0, 0, 1, 1, false, 9999, 9999},
    // Values whose 32-bit products would wrap.
    {"time x 9 beyond 2^31", true, 238609295, 0, 0, 0, 0, 1, false, 6817408, 23860928},
    {"largest clock, ponder", true, INT_MAX, 0, 0, 0, 0, 1000, true, 94394842, 330381947},
    {"largest clock, no ponder", true, INT_MAX, 0, 0, 0, 0, 1000, false, 61356647, 214748264},
    {"(moves - 1) x inc beyond 2^31", true, INT_MAX, 0, INT_MAX, 0, 0, 1000, true, 2147482647, 2147482647},
    {"huge increment, small clock", true, 100000, 0, INT_MAX, 0, 0, 1000, true, 99000, 99000},
    {"extreme negatives", true, INT_MAX, 0, INT_MIN, 0, INT_MIN, 1000, true, 1, 1},
    // A negative clock with an increment caps at 0 instead of going negative (no limit).
    {"negative clock with increment", true, -5000, 0, 2000, 0, 0, 1000, true, 0, 0},
    {"negative clock, no increment", true, -5000, 0, 0, 0, 0, 1000, true, 0, 0},
};

// Bullet clocks, below BufferTime: the search gets a tenth of the clock rounded down
// (with the increment's share as usual), so under 10 ms the first iteration's move.
// left = time - min(BufferTime, time - time / 10); base = (left + 34 inc) / 35, with
// Ponder divided by 0.65 and rounded up; limits min(max(base, 1), left) and
// min(max(3.5 base, 1), left).
const ClockCase bulletCases[] = {
    // left 10, base 44 / 35 = 1, with Ponder 2; maximum 7.
    {"100 ms + 1 ms, ponder", true, 100, 100, 1, 1, 0, 1000, true, 2, 7},
    {"100 ms + 1 ms, no ponder", true, 100, 100, 1, 1, 0, 1000, false, 1, 3},
    // left 2: base 2 and maximum 7 are both capped.
    {"25 ms + 1 ms", false, 1, 25, 1, 1, 0, 1000, true, 2, 2},
    // left 1 (nine tenths of 19 rounded down would have left 2).
    {"19 ms + 1 ms", true, 19, 19, 1, 1, 0, 1000, true, 1, 1},
    {"10 ms + 1 ms", true, 10, 10, 1, 1, 0, 1000, true, 1, 1},
    // Under 10 ms nothing is left: the limits were 1 ms, all of a 1 ms clock.
    {"9 ms + 1 ms", true, 9, 9, 1, 1, 0, 1000, true, 0, 0},
    {"1 ms + 1 ms", true, 1, 1, 1, 1, 0, 1000, true, 0, 0},
    {"1 ms, no increment", false, 1, 1, 0, 0, 0, 1000, false, 0, 0},
    {"9 ms, one move to go", true, 9, 9, 0, 0, 1, 1000, false, 0, 0},
    // One move to go: left 5, base 5, factor 2 gives 10, capped at 5.
    {"50 ms, one move to go", true, 50, 50, 0, 0, 1, 1000, false, 5, 5},
    // left 100, base 440 / 35 = 12, with Ponder 19; maximum 66.
    {"1 s + 10 ms", true, 1000, 1000, 10, 10, 0, 1000, true, 19, 66},
    // A small BufferTime is the user's choice: it is kept whole.
    {"15 ms, BufferTime 1", true, 15, 15, 0, 0, 0, 1, true, 1, 1},
    {"5 ms + 1 ms, BufferTime 1", true, 5, 5, 1, 1, 0, 1, true, 2, 4},
};

TEST(TimeAllocationTest, BulletClocks) {
    for (const auto& c : bulletCases) {
        const TimeLimits lim = limitsOf(c, true);
        EXPECT_EQ(lim.minTimeLimit, c.minTime) << c.what;
        EXPECT_EQ(lim.maxTimeLimit, c.maxTime) << c.what;
        // Never more than a tenth of the clock beyond the increment's share.
        if (c.bufferTime == 1000 && c.movesToGo == 0) {
            EXPECT_LE(lim.maxTimeLimit, (c.whiteToMove ? c.wTime : c.bTime) / 10) << c.what;
        }
    }
}

TEST(TimeAllocationTest, ClockCases) {
    for (const auto& c : clockCases) {
        const TimeLimits lim = limitsOf(c, false);
        EXPECT_EQ(lim.minTimeLimit, c.minTime) << c.what;
        EXPECT_EQ(lim.maxTimeLimit, c.maxTime) << c.what;
        EXPECT_EQ(lim.earlyStopPercentage, -1) << c.what;
        EXPECT_EQ(lim.maxDepth, -1) << c.what;
        EXPECT_EQ(lim.maxNodes, -1) << c.what;
    }
}

// The clock cases with 1455 depend on this value: 1455 - 1000 = 455, 455 / 35 = 13, and 13 divided
// by it lies just above 20, which rounds up to the expected 21.
TEST(TimeAllocationTest, PonderDivisorIsTheDoubleValue) {
    EXPECT_EQ(TimeAllocation::ponderDivisor, 0.6499999999999999);
    EXPECT_NE(TimeAllocation::ponderDivisor, 0.65);
    // 13 / 0.65 would be exactly 20.
    EXPECT_GT(13 / TimeAllocation::ponderDivisor, 20.0);
}

TEST(TimeAllocationTest, MoveTimeOverridesClock) {
    SearchParams sp;
    sp.moveTime = 1000;
    sp.wTime = sp.bTime = 60000;
    sp.wInc = 500;
    TimeLimits lim = TimeAllocation::computeTimeLimit(sp, true, 1000, true);
    // The fields are minimum time, maximum time, early stop percentage, depth and nodes. A fixed
    // move time fills both times and sets the percentage to 100, where a clock leaves it at -1.
    EXPECT_EQ(lim, (TimeLimits{1000, 1000, 100, -1, -1}));

    sp.moveTime = 0;  // not given: the clock applies
    EXPECT_EQ(TimeAllocation::computeTimeLimit(sp, true, 1000, false).earlyStopPercentage, -1);
    sp.moveTime = -7;
    EXPECT_NE(TimeAllocation::computeTimeLimit(sp, true, 1000, false).minTimeLimit, -7);
}

// A time given as 0 asks for a move now; the same numbers not given mean no clock.
TEST(TimeAllocationTest, GivenTimesOfZero) {
    struct Case {
        const char* what;
        int moveTime, wTime, bTime, wInc;
        bool clockGiven, moveTimeGiven;
        TimeLimits lim;
    };
    const Case cases[] = {
        {"go movetime 0", 0, 0, 0, 0, false, true, {0, 0, 100, -1, -1}},
        {"go movetime -5", -5, 0, 0, 0, false, true, {0, 0, 100, -1, -1}},
        {"go movetime 0 with a clock", 0, 60000, 60000, 0, true, true, {0, 0, 100, -1, -1}},
        {"go wtime 0 btime 0", 0, 0, 0, 0, true, false, {0, 0, -1, -1, -1}},
        {"go wtime 0 btime 0 winc 100", 0, 0, 0, 100, true, false, {0, 0, -1, -1, -1}},
        {"go", 0, 0, 0, 0, false, false, {}},
        {"go winc 100", 0, 0, 0, 100, false, false, {}},
    };
    for (const Case& c : cases) {
        SearchParams sp;
        sp.moveTime = c.moveTime;
        sp.wTime = c.wTime;
        sp.bTime = c.bTime;
        sp.wInc = sp.bInc = c.wInc;
        sp.clockGiven = c.clockGiven;
        sp.moveTimeGiven = c.moveTimeGiven;
        EXPECT_EQ(TimeAllocation::computeTimeLimit(sp, true, 1000, true), c.lim) << c.what;
    }
}

struct LimitCase {
    int depth;
    int mate;
    int64_t nodes;
    int maxDepth;
    int64_t maxNodes;
};

// Mate in n takes 2n - 1 plies, and the smaller of that and the depth holds: mate 3 gives 5, below
// depth 10, while mate 10 gives 19, above depth 3. Zero and negative values set no limit.
const LimitCase limitCases[] = {
    {10, 3, 0, 5, -1},
    {0, 10, 0, 19, -1},
    {3, 10, 0, 3, -1},
    {0, 0, 0, -1, -1},
    {-4, 0, 0, -1, -1},
    {0, -2, 0, -1, -1},
    {7, 0, 5000, 7, 5000},
    {0, 0, -5, -1, -1},
    {0, 1, 0, 1, -1},
    // 2 x mate - 1 beyond int range: no tighter than the largest depth.
    {0, INT_MAX, 0, INT_MAX, -1},
    {0, (1 << 30) + 5, 0, INT_MAX, -1},
    {100, INT_MAX, 0, 100, -1},
    // Node limits of 2^31 and more stay limits.
    {0, 0, int64_t(1) << 31, -1, int64_t(1) << 31},
    {0, 0, int64_t(1) << 40, -1, int64_t(1) << 40},
    {0, 0, INT64_MAX, -1, INT64_MAX},
};

TEST(TimeAllocationTest, DepthMateAndNodeLimits) {
    for (const auto& c : limitCases) {
        SearchParams sp;
        sp.depth = c.depth;
        sp.mate = c.mate;
        sp.nodes = c.nodes;
        TimeLimits lim = TimeAllocation::computeTimeLimit(sp, true, 1000, true);
        EXPECT_EQ(lim.maxDepth, c.maxDepth) << "depth " << c.depth << " mate " << c.mate;
        EXPECT_EQ(lim.maxNodes, c.maxNodes) << "nodes " << c.nodes;
        // No clock given: no time limits.
        EXPECT_EQ(lim.minTimeLimit, -1);
        EXPECT_EQ(lim.maxTimeLimit, -1);
        EXPECT_EQ(lim.earlyStopPercentage, -1);
    }
}

TEST(TimeAllocationTest, LimitsComeTogether) {
    SearchParams sp;
    sp.depth = 12;
    sp.nodes = 3000000000LL;
    sp.wTime = 60000;
    sp.bTime = 60000;
    TimeLimits lim = TimeAllocation::computeTimeLimit(sp, false, 1000, true);
    // The times are those of the same clock without depth and nodes, and the node count exceeds
    // the largest 32-bit int.
    EXPECT_EQ(lim, (TimeLimits{2593, 9075, -1, 12, 3000000000LL}));
}

TEST(TimeAllocationTest, NoLimitsWithoutAnything) {
    SearchParams sp;
    EXPECT_EQ(TimeAllocation::computeTimeLimit(sp, true, 1000, true), TimeLimits{});
    EXPECT_EQ(TimeAllocation::computeTimeLimit(sp, false, 1, false), TimeLimits{});
}

}  // namespace

namespace {

// The options are read when the limits are computed.
TEST(TimeAllocationTest, ReadsBufferTimeAndPonderOptions) {
    // The options are shared by the whole process: the first expectation needs buffer 1000 and
    // ponder on, and the end of the test restores both. The checks in between are EXPECT, which
    // carries on after a failure, so the restoring still happens.
    Parameters& pars = Parameters::instance();
    auto buffer = pars.findParam("BufferTime");
    auto ponder = pars.findParam("Ponder");
    ASSERT_TRUE(buffer && ponder);
    SearchParams sp;
    sp.wTime = sp.bTime = 60000;
    EXPECT_EQ(TimeAllocation::computeTimeLimit(sp, false), (TimeLimits{2593, 9075, -1, -1, -1}));
    ponder->setFromText("false");
    EXPECT_EQ(TimeAllocation::computeTimeLimit(sp, false), (TimeLimits{1685, 5897, -1, -1, -1}));
    buffer->setFromText("500");  // left 59500: base 1700
    // Ponder is still off, so the base is the minimum as it stands, and 3.5 x 1700 = 5950 is the
    // maximum.
    EXPECT_EQ(TimeAllocation::computeTimeLimit(sp, false), (TimeLimits{1700, 5950, -1, -1, -1}));
    buffer->setFromText("1000");
    ponder->setFromText("true");
    EXPECT_EQ(TimeAllocation::computeTimeLimit(sp, false), (TimeLimits{2593, 9075, -1, -1, -1}));
}

}  // namespace
