// Perft of every position of perft.epd to its deepest listed depth, one test per position so
// that ctest runs them in parallel. Only the reference build with full tests runs them.
#include "computerPlayer.hpp"
#include "perftUtil.hpp"
#include "testData.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

namespace {

class PerftDeepTest : public ::testing::TestWithParam<perftutil::PerftCase> {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
};

TEST_P(PerftDeepTest, MatchesReferenceCountsAtFullDepth) {
    if (!testdata::fullTests)
        GTEST_SKIP() << "full depths run only in the reference build (OLVAR_FULL_TESTS)";
    const perftutil::PerftCase& c = GetParam();
    Position pos = TextIO::parseFen(c.fen);
    const int depth = int(c.counts.size());
    EXPECT_EQ(perftutil::perft(pos, depth), c.counts[depth - 1]) << c.fen << " depth " << depth;
}

std::string caseName(const ::testing::TestParamInfo<perftutil::PerftCase>& info) {
    return "line" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(PerftEpd, PerftDeepTest, ::testing::ValuesIn(perftutil::perftCases()), caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PerftDeepTest);

}  // namespace
