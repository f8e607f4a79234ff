// The tablebase layer as the search uses it: exact mates from the Gaviota files with the
// reported line extended to the mate, Syzygy scores with table hits, and the root list
// narrowed by the tables.
#include "tbprobe.hpp"

#include "evaluate.hpp"
#include "history.hpp"
#include "killerTable.hpp"
#include "moveGen.hpp"
#include "parallel.hpp"
#include "search.hpp"
#include "searchTestUtil.hpp"
#include "tbprobeTestUtil.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"
#include "treeLogger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using testutil::PVListener;

class TBSearchTest : public ::testing::Test, protected testutil::SearchTables {
protected:
    TBSearchTest() : SearchTables(16) {}
    // Searches fen to maxDepth (no time limit) or maxNodes; the listener records the lines.
    Move search(const std::string& fen, int maxDepth, int64_t maxNodes, PVListener*& rec) {
        pos = TextIO::parseFen(fen);
        hashList.assign(200, 0);
        tt.clear();
        sc = std::make_unique<Search>(pos, hashList, 0, refs, pd, nullptr, treeLog);
        auto l = std::make_unique<PVListener>();
        rec = l.get();
        sc->setListener(std::move(l));
        return sc->iterativeDeepening(MoveGenerator::legalMoves(pos), maxDepth, maxNodes, false, 1, false, 1);
    }

    Position pos;
    std::vector<uint64_t> hashList;
    std::unique_ptr<Search> sc;
};

bool endsInMate(const std::string& fen, const std::vector<Move>& pv) {
    Position end;
    return testutil::playLine(TextIO::parseFen(fen), pv, end) && testutil::checkmated(end);
}

TEST_F(TBSearchTest, GaviotaMatesAreExactAndTheLineEndsInMate) {
    if (!tbtest::useSources(tbtest::Sources::GAVIOTA))
        GTEST_SKIP() << "Gaviota files missing";
    struct Case {
        const char* fen;
        int plies;  // distance to mate from the Gaviota files
    } cases[] = {
        {"8/8/8/8/6K1/8/5Q2/k7 w - - 0 1", 9},
        {"4R3/8/8/8/8/K7/8/1k6 w - - 0 1", 0},
        {"8/8/8/3k4/8/8/8/R3K3 w - - 0 1", 0},
    };
    for (Case& c : cases) {
        Position p = TextIO::parseFen(c.fen);
        int s = 0;
        ASSERT_TRUE(TBProbe::gtbProbeDTM(p, 0, s)) << c.fen;
        ASSERT_GT(s, 16000) << c.fen;
        c.plies = 31999 - s;
    }
    for (const Case& c : cases) {
        PVListener* rec = nullptr;
        const Move best = search(c.fen, 8, -1, rec);
        EXPECT_EQ(best.score, 31999 - c.plies) << c.fen;
        ASSERT_FALSE(rec->pvs.empty()) << c.fen;
        const PVListener::PV& last = rec->pvs.back();
        EXPECT_TRUE(last.isMate) << c.fen;
        EXPECT_EQ(last.score, (c.plies + 1) / 2) << c.fen;  // moves to mate
        EXPECT_EQ(int(last.pv.size()), c.plies) << c.fen;
        EXPECT_TRUE(endsInMate(c.fen, last.pv)) << c.fen;
        EXPECT_GT(last.tbHits, 0u) << c.fen;
    }
}

TEST_F(TBSearchTest, SyzygyScoresCountTableHits) {
    if (!tbtest::useSources(tbtest::Sources::SYZYGY))
        GTEST_SKIP() << "Syzygy files missing";
    for (const char* fen : {"8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1", "8/8/8/8/8/2k5/3p4/KQ6 w - - 0 1",
                            "8/4R3/8/6P1/8/6K1/2r5/6k1 w - - 0 1"}) {
        PVListener* rec = nullptr;
        const Move best = search(fen, -1, 20000, rec);
        EXPECT_GT(best.score, 16000) << fen;
        ASSERT_FALSE(rec->pvs.empty()) << fen;
        EXPECT_GT(rec->pvs.back().tbHits, 0u) << fen;
    }
    // A drawn position scores inside the draw band (at most 34 from the evaluation).
    PVListener* rec = nullptr;
    const Move best = search("8/5r2/6K1/5Q2/8/8/k7/8 b - - 0 1", -1, 20000, rec);
    EXPECT_LE(std::abs(best.score), 34);
    EXPECT_GT(rec->pvs.back().tbHits, 0u);
}

// A won position keeps the tables' score at every depth: a bound the search cannot reach
// within its depth stays the node's result instead of falling back to the evaluation.
TEST_F(TBSearchTest, TablebaseWinsKeepTheirScoreAtEveryDepth) {
    if (!tbtest::useSources(tbtest::Sources::BOTH))
        GTEST_SKIP() << "tablebase files missing";
    for (const char* fen : {"8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1", "8/8/8/3k4/8/8/2B5/1N2K3 w - - 0 1"}) {
        for (int depth : {2, 4, 6}) {
            PVListener* rec = nullptr;
            const Move best = search(fen, depth, -1, rec);
            EXPECT_GT(best.score, 16000) << fen << " depth " << depth;
            ASSERT_FALSE(rec->pvs.empty());
            EXPECT_TRUE(rec->pvs.back().isMate) << fen << " depth " << depth;
        }
    }
}

// The root list keeps only the move the tables rate near the root value.
TEST_F(TBSearchTest, RootFilteringNarrowsTheSearch) {
    if (!tbtest::useSources(tbtest::Sources::SYZYGY))
        GTEST_SKIP() << "Syzygy files missing";
    PVListener* rec = nullptr;
    const Move best = search("8/8/1r6/7Q/8/4K3/8/5k2 w - - 0 1", -1, 5000, rec);
    EXPECT_EQ(best, TextIO::parseUciMove("h5h1"));
    EXPECT_GT(best.score, 16000);
}

}  // namespace
