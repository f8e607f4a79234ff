/*
 * Checks two sets of search counters against numbers worked out by hand: fail-high and fail-low
 * results by node type and move number, and search speed by depth. Each test fills a fresh object
 * through its record or add calls, then reads back counts, probabilities, efficiencies or dump
 * text, so no test depends on another. The fail-high counts also exist as a tree of partial sums.
 * Halving truncates, so several tests compare every sum with its level-0 counts again after
 * recording or scaling.
 */
#include "parallelStats.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// Passed where a first move (parent move number 0) has to select type 0; its negation selects type
// 3. For other parent move numbers the flag does not change the type.
constexpr bool ODD = true;

// The chain flag comes before the child move number here, while recordResult takes it last.
// Swapped arguments would still compile, since int and bool convert silently.
void failHighs(FailHighStatistics& st, int parentMoveNo, bool evenChain, int childMoveNo, int n) {
    for (int i = 0; i < n; i++)
        st.recordResult(parentMoveNo, childMoveNo, true, evenChain);
}

// Fail lows are counted per node type only, so the child move number 5 is arbitrary. It must not
// be negative, though, because such a result is dropped.
void failLows(FailHighStatistics& st, int parentMoveNo, bool evenChain, int n) {
    for (int i = 0; i < n; i++)
        st.recordResult(parentMoveNo, 5, false, evenChain);
}

// Every sum of the count trees equals the sum of the level-0 counts it covers.
void expectTreesConsistent(const FailHighStatistics& st) {
    for (int t = 0; t < FailHighStatistics::NODE_TYPES; t++) {
        // Slots per level: each level halves the one below, rounded up, because 15 counts leave
        // the last pair incomplete.
        const int slots[5] = {15, 8, 4, 2, 1};
        for (int level = 1; level < 5; level++)
            for (int s = 0; s < slots[level]; s++) {
                int sum = 0;
                // Slot s of a level covers 2^level counts starting at s << level. The bound of 15
                // cuts the last slot short: level 1 slot 7 covers only 14, and level 3 slot 1
                // covers 8 to 14.
                for (int j = s << level; j < ((s + 1) << level) && j < 15; j++)
                    sum += st.failHighCount(t, j);
                EXPECT_EQ(st.treeCount(t, level, s), sum)
                    << "type " << t << " level " << level << " slot " << s;
            }
    }
}

TEST(FailHighStatisticsTest, FreshStatisticsGiveOneHalf) {
    auto st = std::make_unique<FailHighStatistics>();
    for (int type = 0; type < 4; type++)
        for (int cur = 0; cur < 16; cur++)
            for (int m = 0; m < 20; m++) {
                // Picks a parent move number that yields the wanted type; types 0 and 3 share
                // number 0 and differ only in the flag passed below.
                const int parent = type == 1 ? 3 : type == 2 ? -1 : 0;
                EXPECT_EQ(st->getNodeTypeProbability(parent, cur, m, type == 0), 0.5);
                EXPECT_EQ(st->pvMoveNeededProbability(cur, m), 0.5);
            }
    // A negative move number gives 0 even without any data, so that check has to win over the
    // default of one half.
    EXPECT_EQ(st->getNodeTypeProbability(2, 0, -1, false), 0.0);
    EXPECT_EQ(st->pvMoveNeededProbability(0, -1), 0.0);
}

TEST(FailHighStatisticsTest, NodeTypes) {
    EXPECT_EQ(FailHighStatistics::nodeType(1, false), 1);
    EXPECT_EQ(FailHighStatistics::nodeType(7, true), 1);
    EXPECT_EQ(FailHighStatistics::nodeType(-1, true), 2);
    EXPECT_EQ(FailHighStatistics::nodeType(0, ODD), 0);
    EXPECT_EQ(FailHighStatistics::nodeType(0, !ODD), 3);

    // A first move below a node of even chain leads to a node of odd chain: type 0.
    auto st = std::make_unique<FailHighStatistics>();
    st->recordResult(0, 0, true, true);
    // With a false flag the same parent move number 0 counts as type 3, here as a fail low.
    st->recordResult(0, 1, false, false);
    st->recordResult(4, 2, true, false);
    st->recordResult(-1, 3, true, true);
    EXPECT_EQ(st->failHighCount(0, 0), 1);
    EXPECT_EQ(st->failLowCount(3), 1);
    EXPECT_EQ(st->failHighCount(1, 2), 1);
    EXPECT_EQ(st->failHighCount(2, 3), 1);
    EXPECT_EQ(st->totalCount(), 4);
    expectTreesConsistent(*st);
}

// The probability that move m is needed is (fail lows + fail highs at m or later) / (the same +
// fail highs from the current move up to m - 1). Fail highs before the current move drop out: the
// 8 at move 0 count only in the query that starts at 0.
TEST(FailHighStatisticsTest, WorkedExampleOfLaterMoveNodes) {
    auto st = std::make_unique<FailHighStatistics>();
    failHighs(*st, 5, false, 0, 8);
    failHighs(*st, 5, false, 3, 2);
    failLows(*st, 5, false, 10);
    EXPECT_EQ(st->getNodeTypeProbability(1, 1, 2, false), 1.0);  // (10 + 2) / (10 + 2 + 0)
    EXPECT_DOUBLE_EQ(st->getNodeTypeProbability(1, 1, 4, false), 10.0 / 12);
    EXPECT_DOUBLE_EQ(st->getNodeTypeProbability(1, 0, 1, false), 0.6);  // (10 + 2) / (10 + 10)
    EXPECT_EQ(st->getNodeTypeProbability(1, 5, 3, false), 1.0);         // move already reached
    // Other node types learnt nothing.
    EXPECT_EQ(st->getNodeTypeProbability(0, 1, 4, ODD), 0.5);
    EXPECT_EQ(st->getNodeTypeProbability(-1, 1, 4, false), 0.5);
    EXPECT_EQ(st->totalCount(), 20);
    expectTreesConsistent(*st);
}

TEST(FailHighStatisticsTest, LateMoveNumbersShareSlot14) {
    auto st = std::make_unique<FailHighStatistics>();
    failHighs(*st, 1, false, 14, 1);
    failHighs(*st, 1, false, 15, 1);
    failHighs(*st, 1, false, 40, 1);
    EXPECT_EQ(st->failHighCount(1, 14), 3);
    // Level 1 slot 7 is the parent of slot 14 alone, and level 4 slot 0 is the sum over all moves.
    EXPECT_EQ(st->treeCount(1, 1, 7), 3);
    EXPECT_EQ(st->treeCount(1, 4, 0), 3);
    failLows(*st, 1, false, 1);
    // Queries of 14, 15 and 40 are the same query.
    for (int cur : {0, 3, 13}) {
        const double p = st->getNodeTypeProbability(1, cur, 14, false);
        EXPECT_EQ(st->getNodeTypeProbability(1, cur, 15, false), p);
        EXPECT_EQ(st->getNodeTypeProbability(1, cur, 40, false), p);
        EXPECT_EQ(p, 1.0);  // no fail high before move 14
    }
    EXPECT_DOUBLE_EQ(st->getNodeTypeProbability(1, 0, 13, false), 1.0);
    // Unlike recordResult, which folds 15 and above into slot 14, recordPvResult ignores 15, so
    // only the call with 14 is counted.
    st->recordPvResult(-1, false);
    st->recordPvResult(14, true);
    st->recordPvResult(15, true);  // not counted
    EXPECT_EQ(st->newBestCount(14), 1);
}

TEST(FailHighStatisticsTest, ChildWithoutMovesChangesNothing) {
    auto st = std::make_unique<FailHighStatistics>();
    st->recordResult(3, -1, true, false);
    st->recordResult(0, -1, false, true);
    EXPECT_EQ(st->totalCount(), 0);
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(st->failLowCount(t), 0);
        EXPECT_EQ(st->treeCount(t, 4, 0), 0);
    }
}

TEST(FailHighStatisticsTest, WorkedExampleOfPvNodes) {
    auto st = std::make_unique<FailHighStatistics>();
    // Move number -1 adds to the PV node count, the divisor for all new-best counts; the calls
    // with a real move number leave it alone.
    for (int i = 0; i < 100; i++)
        st->recordPvResult(-1, false);
    for (int i = 0; i < 30; i++)
        st->recordPvResult(1, true);
    for (int i = 0; i < 10; i++)
        st->recordPvResult(2, true);
    st->recordPvResult(3, false);  // only new best moves count
    EXPECT_EQ(st->pvNodeCount(), 100);
    EXPECT_EQ(st->newBestCount(3), 0);
    // One factor per move from 1 up to, but not including, 3: (1 - 30/100) * (1 - 10/100). An
    // empty range leaves the product at 1.
    EXPECT_DOUBLE_EQ(st->pvMoveNeededProbability(1, 3), 0.7 * 0.9);
    EXPECT_EQ(st->pvMoveNeededProbability(1, 1), 1.0);
    EXPECT_EQ(st->pvMoveNeededProbability(2, 1), 1.0);
    EXPECT_DOUBLE_EQ(st->pvMoveNeededProbability(0, 2), 0.7);

    // A count above pvCount gives a factor 0, not a negative one.
    for (int i = 0; i < 100; i++)
        st->recordPvResult(1, true);
    EXPECT_EQ(st->newBestCount(1), 130);
    EXPECT_EQ(st->pvMoveNeededProbability(1, 3), 0.0);
    EXPECT_EQ(st->pvMoveNeededProbability(0, 5), 0.0);
}

TEST(FailHighStatisticsTest, MillionthResultHalvesEverything) {
    auto st = std::make_unique<FailHighStatistics>();
    // 999,999 results over all types and several move numbers.
    int recorded = 0;
    // Stops one short of the limit, so no halving has happened yet. The remainders by 3 and 2
    // reach all four types, and i % 17 also produces 15 and 16, which land in slot 14.
    for (int i = 0; recorded < FailHighStatistics::TOTAL_LIMIT - 1; i++, recorded++) {
        const int parent = i % 3 == 0 ? 0 : i % 3 == 1 ? 2 : -1;
        if (i % 5 == 0)
            st->recordResult(parent, i % 17, false, i % 2 == 0);
        else
            st->recordResult(parent, i % 17, true, i % 2 == 0);
    }
    EXPECT_EQ(st->totalCount(), 999999);
    int fhBefore[4][15], flBefore[4];
    for (int t = 0; t < 4; t++) {
        flBefore[t] = st->failLowCount(t);
        for (int j = 0; j < 15; j++)
            fhBefore[t][j] = st->failHighCount(t, j);
    }
    expectTreesConsistent(*st);
    st->recordResult(5, 0, false, false);  // a type-1 fail low, the millionth result
    EXPECT_EQ(st->totalCount(), 500000);
    // The new result is counted before the halving, so it belongs in the expected value: (old + 1)
    // / 2, not old / 2 + 1.
    flBefore[1] += 1;
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(st->failLowCount(t), flBefore[t] / 2) << t;
        for (int j = 0; j < 15; j++)
            EXPECT_EQ(st->failHighCount(t, j), fhBefore[t][j] / 2) << t << " " << j;
    }
    expectTreesConsistent(*st);
}

TEST(FailHighStatisticsTest, PvCountAbove9999Halves) {
    auto st = std::make_unique<FailHighStatistics>();
    for (int i = 0; i < 7; i++)
        st->recordPvResult(4, true);
    for (int i = 0; i < 9999; i++)
        st->recordPvResult(-1, false);
    // 9999 is still allowed; the next PV node makes 10000, which is halved to 5000. The new-best
    // counts are halved along with it, 7 becoming 3, so their ratios stay roughly the same.
    EXPECT_EQ(st->pvNodeCount(), 9999);
    st->recordPvResult(-1, false);
    EXPECT_EQ(st->pvNodeCount(), 5000);
    EXPECT_EQ(st->newBestCount(4), 3);
}

TEST(FailHighStatisticsTest, ReScaleKeepsSumsExact) {
    auto st = std::make_unique<FailHighStatistics>();
    failHighs(*st, 2, false, 5, 7);
    failHighs(*st, 2, false, 4, 9);
    failLows(*st, 2, false, 11);
    for (int i = 0; i < 13; i++)
        st->recordPvResult(-1, false);
    for (int i = 0; i < 6; i++)
        st->recordPvResult(0, true);
    // Moves 4 and 5 share this slot: 9 + 7 = 16. Dividing the sum itself by 4 would give 4, but
    // the scaled counts add up to 2 + 1 = 3, so the sums must follow the counts.
    EXPECT_EQ(st->treeCount(1, 1, 2), 16);
    st->reScale();
    EXPECT_EQ(st->failHighCount(1, 5), 1);  // 7 / 4
    EXPECT_EQ(st->failHighCount(1, 4), 2);  // 9 / 4
    // The sums above lost 6 and 7.
    EXPECT_EQ(st->treeCount(1, 1, 2), 3);
    EXPECT_EQ(st->treeCount(1, 2, 1), 3);
    EXPECT_EQ(st->treeCount(1, 3, 0), 3);
    EXPECT_EQ(st->treeCount(1, 4, 0), 3);
    EXPECT_EQ(st->failLowCount(1), 2);
    // The total is divided on its own: 27 / 4 = 6, although the remaining counts add up to only 1
    // + 2 + 2 = 5. PV results are not part of it.
    EXPECT_EQ(st->totalCount(), 27 / 4);
    EXPECT_EQ(st->pvNodeCount(), 3);
    EXPECT_EQ(st->newBestCount(0), 1);
    expectTreesConsistent(*st);

    // Only the level-0 count of 7.
    auto st2 = std::make_unique<FailHighStatistics>();
    failHighs(*st2, 0, true, 9, 7);
    st2->reScale();
    EXPECT_EQ(st2->failHighCount(0, 9), 1);
    // Move 9 sits in slot 9 >> level: 4, 2, 1 and 0 going up. Each sum must drop from 7 to 1 with
    // the count.
    EXPECT_EQ(st2->treeCount(0, 1, 4), 1);
    EXPECT_EQ(st2->treeCount(0, 2, 2), 1);
    EXPECT_EQ(st2->treeCount(0, 3, 1), 1);
    EXPECT_EQ(st2->treeCount(0, 4, 0), 1);
}

// Suffix and range sums from the tree against sums of the level-0 counts.
TEST(FailHighStatisticsTest, TreeQueriesMatchDirectSums) {
    auto st = std::make_unique<FailHighStatistics>();
    int counts[15];
    for (int j = 0; j < 15; j++) {
        // Uneven counts from 0 to 10, so that a wrong slot is likely to change a sum.
        counts[j] = (j * 7 + 3) % 11;
        failHighs(*st, 9, false, j, counts[j]);
    }
    failLows(*st, 9, false, 4);
    for (int cur = 0; cur <= 15; cur++)
        for (int m = 0; m <= 16; m++) {
            // For cur 3 and m 6, fromM is 41 and between is 2 + 9 + 5 = 16, giving 45 / 61. When
            // cur is at or past mm, between stays 0 and the result is 1.
            const int mm = m > 14 ? 14 : m;
            int fromM = 0, between = 0;
            for (int j = mm; j < 15; j++)
                fromM += counts[j];
            for (int j = cur; j < mm; j++)
                between += counts[j];
            const double num = 4 + fromM, den = num + between;
            EXPECT_DOUBLE_EQ(st->getNodeTypeProbability(1, cur, m, false), num / den) << cur << " " << m;
        }
    expectTreesConsistent(*st);
}

TEST(FailHighStatisticsTest, DumpLines) {
    auto st = std::make_unique<FailHighStatistics>();
    failHighs(*st, 1, false, 2, 3);
    failLows(*st, 0, true, 1);  // moveNo 0, even chain: type 0
    st->recordPvResult(-1, false);
    st->recordPvResult(0, true);
    std::ostringstream os;
    st->dump(os);
    // Rows 0 to 3 hold the type, its fail lows and the 15 fail-high counts; row 4 holds the PV
    // node count and the new-best counts.
    EXPECT_EQ(os.str(), "fhInfo: 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                        "fhInfo: 1 0 0 0 3 0 0 0 0 0 0 0 0 0 0 0 0\n"
                        "fhInfo: 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                        "fhInfo: 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                        "fhInfo: 4 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
}

TEST(DepthNpsStatisticsTest, EfficiencyExamples) {
    auto st = std::make_unique<DepthNpsStatistics>();
    EXPECT_EQ(st->efficiency(10), 1.0);  // nothing measured
    st->setNps0(4000);
    EXPECT_EQ(st->efficiency(10), 1.0);
    // 500 searches at half the speed of thread 0, no waiting.
    for (int i = 0; i < 500; i++)
        st->addSearch(10, 1000, 0.5, 0.0);
    // 1000 nodes in 0.5 s is 2000 nps, half of nps0. The measured ratio is averaged with 500
    // assumed searches at efficiency 1: (0.5 * 500 + 500) / 1000.
    EXPECT_DOUBLE_EQ(st->efficiency(10), 0.75);
    EXPECT_EQ(st->efficiency(11), 1.0);  // other depths unaffected
    // Faster than thread 0 gives at most 1.
    for (int i = 0; i < 100; i++)
        st->addSearch(12, 50000, 0.5, 0.0);
    EXPECT_EQ(st->efficiency(12), 1.0);
    st->reset();
    EXPECT_EQ(st->efficiency(10), 1.0);
}

TEST(DepthNpsStatisticsTest, WaitTimeIsChargedToEachSearch) {
    auto st = std::make_unique<DepthNpsStatistics>();
    st->setNps0(1000);
    // 100 searches of 1000 nodes in 1 s each, waits of 1 s on average:
    // nps = 100000 / (100 + 1 * 100) = 500, half of nps0.
    for (int i = 0; i < 100; i++)
        st->addSearch(9, 1000, 1.0, i % 2 == 0 ? 0.5 : 1.5);
    EXPECT_DOUBLE_EQ(st->efficiency(9), (0.5 * 100 + 500) / 600);
}

TEST(DepthNpsStatisticsTest, DeepDepthsShareLastEntry) {
    auto st = std::make_unique<DepthNpsStatistics>();
    st->setNps0(1000);
    for (int i = 0; i < 250; i++)
        st->addSearch(60, 100, 1.0, 0.0);
    for (int i = 0; i < 250; i++)
        st->addSearch(47, 100, 1.0, 0.0);
    // 500 searches at a tenth of the speed: (0.1 * 500 + 500) / 1000.
    EXPECT_DOUBLE_EQ(st->efficiency(47), 0.55);
    // Depth 60 is stored under 47, so both batches add up. Kept apart, 250 searches would give
    // (0.1 * 250 + 500) / 750 = 0.7.
    EXPECT_DOUBLE_EQ(st->efficiency(60), 0.55);
    EXPECT_EQ(st->efficiency(46), 1.0);
}

TEST(DepthNpsStatisticsTest, DumpLines) {
    auto st = std::make_unique<DepthNpsStatistics>();
    st->setNps0(2000);
    st->addSearch(8, 3000, 2.0, 1.0);
    std::ostringstream os;
    st->dump(os, 12);
    std::istringstream in(os.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "npsInfo: depth:12 nps0:2000 wait:1");
    std::getline(in, line);
    EXPECT_EQ(line, "npsInfo: d:7 n:0 nodes:0 time:0 nps:0 ts:0 eff:1");
    std::getline(in, line);
    // The printed nps is 3000 / 2, without the wait. The comparison stops before the efficiency, a
    // long fraction: with the wait the speed is 3000 / 3, half of nps0, giving 500.5 / 501.
    EXPECT_EQ(line.substr(0, 53), "npsInfo: d:8 n:1 nodes:3000 time:2 nps:1500 ts:3000 e");
    // The lines for depths 7 and 8 have been read already; the header is not counted.
    int lines = 2;
    while (std::getline(in, line))
        lines++;
    EXPECT_EQ(lines, 41);  // depths 7..47
}

}  // namespace
