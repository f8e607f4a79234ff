// Perft counts of every position of perft.epd, to a depth small enough for every build.
// The reference build runs the listed depths in full in slow/perftDeepTest.cpp.
#include "computerPlayer.hpp"
#include "perftUtil.hpp"
#include "testData.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

namespace {

#ifdef NDEBUG
constexpr uint64_t MAX_LEAVES = 2'000'000;
#else
constexpr uint64_t MAX_LEAVES = 150'000;  // sanitizer and debug builds are many times slower
#endif

class PerftTest : public ::testing::TestWithParam<perftutil::PerftCase> {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
};

TEST_P(PerftTest, MatchesReferenceCounts) {
    const perftutil::PerftCase& c = GetParam();
    Position pos = TextIO::parseFen(c.fen);
    const int depth = perftutil::depthWithin(c, MAX_LEAVES);
    for (int d = 1; d <= depth; d++)
        ASSERT_EQ(perftutil::perft(pos, d), c.counts[d - 1]) << c.fen << " depth " << d;
}

std::string caseName(const ::testing::TestParamInfo<perftutil::PerftCase>& info) {
    return "line" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(PerftEpd, PerftTest, ::testing::ValuesIn(perftutil::perftCases()), caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PerftTest);

TEST(PerftDataTest, FileIsPresent) {
    OLVAR_REQUIRE_DATA("perft.epd");
    EXPECT_EQ(perftutil::perftCases().size(), 36u);
}

}  // namespace
