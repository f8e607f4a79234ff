// Retrograde consistency of the Syzygy answers over whole 3-man tables and large
// samples of every table in the test data (en passant included).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "moveGen.hpp"
#include "position.hpp"
#include "syzygy/rtb-probe.hpp"
#include "syzygyTestUtil.hpp"
#include "testData.hpp"

namespace fs = std::filesystem;

namespace {

// Checks that the Syzygy answers fit together from one position to the next, through the WDL and
// DTZ checks of rtbtest. One suite walks through every three-man placement, the other draws random
// positions for each table file found, with extra en passant positions where both sides have
// pawns. Both load the tables through initTables, which swallows what the loading prints, and pass
// each position to check, which adds to the shared statistics and reports a failure itself. The
// callers only count failures so that they can stop early.
void initTables() {
    testing::internal::CaptureStdout();
    SyzygyProber::init(testdata::path("syzygy"));
    testing::internal::GetCapturedStdout();
}

// Checks one position; returns false after reporting a failure.
bool check(Position& pos, rtbtest::CheckStats& stats) {
    // The DTZ check runs only after the WDL check has passed, so a position reports one failure at
    // most.
    std::string e = rtbtest::checkWDL(pos, stats);
    if (e.empty())
        e = rtbtest::checkDTZ(pos, stats);
    if (!e.empty())
        ADD_FAILURE() << rtbtest::describe(pos) << ": " << e;
    return e.empty();
}

// Called while the tests are registered, before a test body can skip. Without the data it must not
// open the directory, and the single name it returns keeps the suite from being empty.
std::vector<std::string> allMaterials() {
    std::vector<std::string> out;
    if (!testdata::exists("syzygy/KQvK.rtbw"))
        return {"KQvK"};  // reported as skipped
    for (const auto& e : fs::directory_iterator(testdata::path("syzygy")))
        if (e.path().extension() == ".rtbw")
            out.push_back(e.path().stem().string());
    // The order of directory entries is unspecified; sorting keeps the order of the tests stable.
    std::sort(out.begin(), out.end());
    return out;
}

// The result is a white piece in each case, and a letter not listed counts as a pawn.
int piece(char c) {
    switch (c) {
    case 'Q':
        return Piece::WQUEEN;
    case 'R':
        return Piece::WROOK;
    case 'B':
        return Piece::WBISHOP;
    case 'N':
        return Piece::WKNIGHT;
    default:
        return Piece::WPAWN;
    }
}

}  // namespace

// The parameter is the letter of the one man besides the kings.
class SyzygySweep3Test : public testing::TestWithParam<char> {};

// Every legal placement of king, piece and king, both sides to move.
TEST_P(SyzygySweep3Test, EveryPosition) {
    OLVAR_REQUIRE_DATA("syzygy/KQvK.rtbw");
    initTables();
    int p = piece(GetParam());
    rtbtest::CheckStats stats;
    int failures = 0;
    // The failure limit is tested once per white king square, so a bad table can report more than
    // ten.
    for (int wk = 0; wk < 64 && failures < 10; ++wk)
        for (int x = 0; x < 64; ++x)
            for (int bk = 0; bk < 64; ++bk) {
                if (wk == x || wk == bk || x == bk)
                    continue;
                if (p == Piece::WPAWN && (x < 8 || x >= 56))
                    continue;
                for (bool white : {true, false}) {
                    Position pos;
                    pos.setPiece(wk, Piece::WKING);
                    pos.setPiece(x, p);
                    pos.setPiece(bk, Piece::BKING);
                    pos.setWhiteMove(white);
                    // Skip set-ups in which the side that just moved is in check.
                    pos.setWhiteMove(!white);
                    // inCheck looks at the side to move, which is why the move is handed over for
                    // this question and handed back before the position is checked.
                    bool illegal = MoveGenerator::inCheck(pos);
                    pos.setWhiteMove(white);
                    if (illegal)
                        continue;
                    failures += !check(pos, stats);
                }
            }
    // There are at most 64 * 63 * 62 * 2 = 499968 set-ups, fewer with a pawn or after the illegal
    // ones are dropped.
    EXPECT_GT(stats.positions, 100000);
}

INSTANTIATE_TEST_SUITE_P(Tables, SyzygySweep3Test, testing::Values('Q', 'R', 'B', 'N', 'P'),
                         [](const testing::TestParamInfo<char>& p) {
                             return std::string("K") + p.param + "vK";
                         });

class SyzygySampleTest : public testing::TestWithParam<std::string> {};

TEST_P(SyzygySampleTest, RandomPositions) {
    OLVAR_REQUIRE_DATA("syzygy/" + GetParam() + ".rtbw");
    initTables();
    const std::string material = GetParam();
    // These five get 40000 random positions, eight times as many as the rest.
    const std::vector<std::string> large = {"KQvKR", "KRvKR", "KPvKP", "KBNvK", "KRPvKR"};
    int n = std::find(large.begin(), large.end(), material) != large.end() ? 40000 : 5000;
    // Seeding from the name gives each material its own sequence, repeatable with the same
    // standard library.
    Random rng(std::hash<std::string>()(material));
    rtbtest::CheckStats stats;
    int failures = 0;
    for (int i = 0; i < n && failures < 10; ++i) {
        Position pos = rtbtest::randomPosition(material, rng);
        failures += !check(pos, stats);
    }
    size_t v = material.find('v');
    // KPvKP passes: a P at 1, before the v at 2, and another at 4. KRPvKR has none after the v.
    // KBvKP has its first P after the v, and without a P find returns npos, which is not below v.
    if (material.find('P') < v && material.find('P', v) != std::string::npos) {
        // Pawns on both sides: positions with an en-passant capture.
        int found = 0;
        for (int i = 0; i < n / 2 && failures < 10; ++i) {
            Position pos;
            // An attempt can fail to build a position, so only the successes are counted.
            if (!rtbtest::randomEpPosition(material, rng, pos))
                continue;
            ++found;
            failures += !check(pos, stats);
        }
        // More than a quarter of the n / 2 attempts must succeed: over 625 of 2500 when n is 5000.
        EXPECT_GT(found, n / 8);
    }
    // Goes into the test report only; no limit is set on it.
    RecordProperty("boundary", static_cast<int>(stats.boundary));
}

INSTANTIATE_TEST_SUITE_P(Tables, SyzygySampleTest, testing::ValuesIn(allMaterials()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });
