// The tablebase layer and the search over a real table generated in transposition-table
// memory: the generated table answers first, with the exact distances of the Gaviota
// files, under the 50-move rule; the PV extension follows it to the mate; the search
// solves small endgames with it; and tablebase draws deep in the tree never cut.
#include "tbprobe.hpp"

#include "bitBoard.hpp"
#include "evaluate.hpp"
#include "history.hpp"
#include "killerTable.hpp"
#include "moveGen.hpp"
#include "parallel.hpp"
#include "search.hpp"
#include "searchTestUtil.hpp"
#include "syzygyTestUtil.hpp"
#include "tbprobeTestUtil.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"
#include "treeLogger.hpp"
#include "util/random.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using tbtest::Sources;

int men(const Position& pos) { return BitBoard::bitCount(pos.occupiedBB()); }

using testutil::PVListener;

using testutil::checkmated;
using testutil::playLine;

std::vector<Move> uciMoves(const std::vector<std::string>& texts) {
    std::vector<Move> out;
    for (const std::string& t : texts)
        out.push_back(TextIO::parseUciMove(t));
    return out;
}

// KQvK, white mates in 9 plies; KRvK, black is mated in 26 plies.
#define KQK_M9 "8/8/8/8/6K1/8/5Q2/k7 w - - "
#define KRK_M26 "8/8/8/8/8/1k6/8/1K2R3 b - - "

class GeneratedTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tbtest::useSources(Sources::NONE))
            GTEST_SKIP();
    }

    // Generates the table of fen's material in tt as a search without a time limit would.
    bool generate(const std::string& fen) {
        const std::atomic<int64_t> noLimit{-1};
        return tt.refreshInTableEndgameBase(TextIO::parseFen(fen), noLimit);
    }

    // Random positions of the three-man materials with their Gaviota distance-to-mate
    // score at the given ply, taken from the files before the layer is switched back to
    // the generated tables alone.
    struct Known {
        Position pos;
        int ply;
        int score;
    };
    std::vector<Known> gaviotaScores(const char* material, int n, uint64_t seed) {
        std::vector<Known> out;
        if (!tbtest::useSources(Sources::GAVIOTA))
            return out;
        Random rng(seed);
        for (int i = 0; i < n; i++) {
            Known k{rtbtest::randomPosition(material, rng), i % 7, 0};
            EXPECT_TRUE(TBProbe::gtbProbeDTM(k.pos, k.ply, k.score));
            out.push_back(k);
        }
        EXPECT_TRUE(tbtest::useSources(Sources::NONE));
        return out;
    }

    TranspositionTable tt{19};
};

#define NEED_GAVIOTA(v)                                                                                      \
    do {                                                                                                     \
        if ((v).empty())                                                                                     \
            GTEST_SKIP() << "Gaviota files missing";                                                         \
    } while (0)

// ---------------------------------------------------------------------------------------
// tbProbe and probeDTM

TEST_F(GeneratedTableTest, ExactDistancesOfTheGaviotaFiles) {
    for (const char* material : {"KQvK", "KRvK"}) {
        const auto known = gaviotaScores(material, 80, 17);
        NEED_GAVIOTA(known);
        ASSERT_TRUE(generate(TextIO::writeFen(known[0].pos)));
        int wins = 0, losses = 0, draws = 0;
        for (Known k : known) {
            const std::string fen = TextIO::writeFen(k.pos);
            for (int w = 0; w < 2; w++) {
                const int alpha = w == 0 ? -100 : 31000;
                TTEntry ent;
                ASSERT_TRUE(TBProbe::tbProbe(k.pos, k.ply, alpha, alpha + 200, tt, ent, men(k.pos))) << fen;
                EXPECT_EQ(ent.getType(), BoundType::EXACT) << fen;
                EXPECT_EQ(ent.getScore(k.ply), k.score) << fen << " ply " << k.ply;
                EXPECT_EQ(ent.getEvalScore(), 0) << fen;
            }
            int s = 12345;
            ASSERT_TRUE(TBProbe::probeDTM(k.pos, k.ply, s, tt)) << fen;
            EXPECT_EQ(s, k.score) << fen;
            EXPECT_EQ(TextIO::writeFen(k.pos), fen);  // unchanged
            wins += k.score > 16000;
            losses += k.score < -16000;
            draws += k.score == 0;
        }
        EXPECT_GT(wins, 0) << material;
        EXPECT_GT(losses, 0) << material;
        if (std::string(material) == "KRvK") {
            EXPECT_GT(draws, 0) << material;
        }
    }
}

// With files as well, the generated table still answers first: its exact score takes
// the place of the win/draw/loss bound the files would give for a wide window.
TEST_F(GeneratedTableTest, GeneratedTableAnswersBeforeTheFiles) {
    ASSERT_TRUE(generate(KQK_M9 "0 1"));
    if (!tbtest::useSources(Sources::BOTH))
        GTEST_SKIP() << "tablebase files missing";
    Position pos = TextIO::parseFen(KQK_M9 "0 1");
    TTEntry ent;
    ASSERT_TRUE(TBProbe::tbProbe(pos, 3, -100, 100, tt, ent, 3));
    EXPECT_EQ(ent.getType(), BoundType::EXACT);
    EXPECT_EQ(ent.rawScore(), 31990);
    // The same probe in a table without a generated one gives the files' bound.
    TranspositionTable plain(10);
    TTEntry fileEnt;
    ASSERT_TRUE(TBProbe::tbProbe(pos, 3, -100, 100, plain, fileEnt, 3));
    EXPECT_EQ(fileEnt.getType(), BoundType::LOWER);
    EXPECT_LT(fileEnt.rawScore(), 31990);
    ASSERT_TRUE(tbtest::useSources(Sources::NONE));
}

struct FiftyCase {
    const char* what;
    const char* fen;
    int ply, alpha, beta;
    int presetEval;
    bool ok;
    int stored;
    BoundType type;
    int eval;
};

constexpr BoundType EXACT = BoundType::EXACT, LOWER = BoundType::LOWER, UPPER = BoundType::UPPER,
                    NONE = BoundType::EMPTY;

const FiftyCase fiftyCases[] = {
    {"mate in 9 plies, exact for any window", KQK_M9 "0 1", 3, -100, 100, 0, true, 31990, EXACT, 0},
    {"mate in 9 plies near a mate", KQK_M9 "0 1", 3, 31000, 32000, 0, true, 31990, EXACT, 0},
    {"mate beyond the horizon by 4", KQK_M9 "95 1", 3, -100, 100, 0, true, 0, LOWER, 4},
    {"beyond the horizon, near window", KQK_M9 "95 1", 3, 31000, 32000, 0, true, 0, LOWER, 4},
    {"beyond the horizon, smaller stays", KQK_M9 "95 1", 3, -100, 100, 3, true, 0, LOWER, 3},
    {"beyond the horizon, larger goes", KQK_M9 "95 1", 3, -100, 100, -9, true, 0, LOWER, 4},
    {"mate just within the horizon", KQK_M9 "91 1", 0, -100, 100, 0, true, 31990, EXACT, 0},
    {"mated in 26 plies", KRK_M26 "0 1", 5, -32000, -31000, 0, true, -31973, EXACT, 0},
    {"mated in 26 plies, wide window", KRK_M26 "0 1", 5, -100, 100, 0, true, -31973, EXACT, 0},
    {"mated beyond the horizon by 6", KRK_M26 "80 1", 0, -100, 100, 0, true, 0, UPPER, -6},
    {"the rook is lost: a draw", "8/8/8/8/8/8/1kR5/7K b - - 0 1", 2, -100, 100, 0, true, 0, EXACT, 0},
    {"stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 1, -100, 100, 0, true, 0, EXACT, 0},
    {"checkmated", "Q6k/8/6K1/8/8/8/8/8 b - - 0 1", 2, -32000, 32000, 0, true, 2 - 31999 - 2, EXACT, 0},
    {"castling rights", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 0, -100, 100, 0, false, 0, NONE, 0},
};

TEST_F(GeneratedTableTest, FiftyMoveRuleOnGeneratedMates) {
    for (const FiftyCase& c : fiftyCases) {
        ASSERT_TRUE(generate(c.fen) || std::string(c.what) == "castling rights") << c.what;
        Position pos = TextIO::parseFen(c.fen);
        TTEntry ent;
        ent.setEvalScore(c.presetEval);
        const bool ok = TBProbe::tbProbe(pos, c.ply, c.alpha, c.beta, tt, ent, men(pos));
        EXPECT_EQ(ok, c.ok) << c.what;
        if (!ok || !c.ok)
            continue;
        EXPECT_EQ(ent.rawScore(), c.stored) << c.what;
        EXPECT_EQ(int(ent.getType()), int(c.type)) << c.what;
        EXPECT_EQ(ent.getEvalScore(), c.eval) << c.what;
    }
    // Five men: the generated tables cover at most four, and no file is there.
    ASSERT_TRUE(generate(KQK_M9 "0 1"));
    Position five = TextIO::parseFen("8/8/8/8/6K1/8/5Q2/k1r4r w - - 0 1");
    TTEntry ent;
    EXPECT_FALSE(TBProbe::tbProbe(five, 0, -100, 100, tt, ent, 5));
    int s = 0;
    EXPECT_FALSE(TBProbe::probeDTM(five, 0, s, tt));
}

// ---------------------------------------------------------------------------------------
// Root filtering and PV extension

TEST_F(GeneratedTableTest, ExtendPVFollowsTheGeneratedTableToTheMate) {
    int extended = 0;
    for (const char* material : {"KQvK", "KRvK"}) {
        const auto known = gaviotaScores(material, 30, 5);
        NEED_GAVIOTA(known);
        ASSERT_TRUE(generate(TextIO::writeFen(known[0].pos)));
        for (const Known& k : known) {
            const std::string fen = TextIO::writeFen(k.pos);
            std::vector<Move> pv;
            TBProbe::extendPV(k.pos, pv, tt);
            if (k.score == 0) {
                EXPECT_TRUE(pv.empty()) << fen;
                continue;
            }
            extended++;
            const int plies = 31999 - std::abs(k.score) - k.ply;
            EXPECT_EQ(int(pv.size()), plies) << fen;
            Position end;
            ASSERT_TRUE(playLine(k.pos, pv, end)) << fen;
            EXPECT_TRUE(checkmated(end)) << fen;
            EXPECT_EQ(end.isWhiteMove(), (k.score > 0) != k.pos.isWhiteMove()) << fen;
        }
    }
    EXPECT_GT(extended, 30);
}

TEST_F(GeneratedTableTest, ExtendPVCutsWhereTheGeneratedMateFitsTheHorizon) {
    // Black to move; after b1c2 a3b4 c2b2 white mates in 7 plies at clock 90.
    const std::string start = "4R3/8/8/8/8/K7/8/1k6 b - - ";
    ASSERT_TRUE(generate(start + "0 1"));
    const std::vector<Move> line = uciMoves({"b1c2", "a3b4", "c2b2", "e8e1"});
    std::vector<Move> pv = line;
    TBProbe::extendPV(TextIO::parseFen(start + "87 1"), pv, tt);
    ASSERT_EQ(pv.size(), 3u + 7u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(pv[i], line[i]);
    Position end;
    ASSERT_TRUE(playLine(TextIO::parseFen(start + "87 1"), pv, end));
    EXPECT_TRUE(checkmated(end));
    // With the clock five half-moves later the mate no longer fits: nothing changes.
    pv = line;
    TBProbe::extendPV(TextIO::parseFen(start + "92 1"), pv, tt);
    EXPECT_EQ(pv, line);
    // A line into a draw is left alone.
    ASSERT_TRUE(generate("8/8/8/8/8/8/1kR5/7K b - - 0 1"));
    pv = uciMoves({"b2c2"});
    TBProbe::extendPV(TextIO::parseFen("8/8/8/8/8/8/1kR5/7K b - - 0 1"), pv, tt);
    EXPECT_EQ(pv, uciMoves({"b2c2"}));
}

// The generated tables are exact: the best move of a won root reaches the root value, so
// the list is never narrowed and every winning move is searched; drawn and lost roots
// are not filtered either.
TEST_F(GeneratedTableTest, FilterLeavesGeneratedMatesWhole) {
    Random rng(23);
    int won = 0;
    for (const char* material : {"KQvK", "KRvK"}) {
        for (int i = 0; i < 40; i++) {
            Position pos = rtbtest::randomPosition(material, rng);
            if (i % 4 == 0)
                pos.setHalfMoveClock(rng.nextInt(100));
            ASSERT_TRUE(generate(TextIO::writeFen(pos)));
            TTEntry root;
            if (TBProbe::tbProbe(pos, 0, -32000, 32000, tt, root, men(pos)) && root.getScore(0) > 16000)
                won++;
            std::vector<Move> keep;
            EXPECT_FALSE(TBProbe::filterRootMoves(pos, MoveGenerator::legalMoves(pos), keep, tt))
                << TextIO::writeFen(pos);
        }
    }
    EXPECT_GT(won, 10);
}

// ---------------------------------------------------------------------------------------
// The search with the generated tables and no files

class GeneratedSearchTest : public GeneratedTableTest {
protected:
    std::unique_ptr<Search> makeSearch(const std::string& fen) {
        pos = TextIO::parseFen(fen);
        hashList.assign(200, 0);
        auto sc = std::make_unique<Search>(pos, hashList, 0, refs, pd, nullptr, treeLog);
        auto l = std::make_unique<PVListener>();
        rec = l.get();
        sc->setListener(std::move(l));
        return sc;
    }

    Position pos;
    std::vector<uint64_t> hashList;
    std::unique_ptr<KillerMoves> kt = std::make_unique<KillerMoves>();
    std::unique_ptr<HistoryTable> ht = std::make_unique<HistoryTable>();
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    SearchTableRefs refs{tt, *kt, *ht, *et};
    ParallelData pd{tt};
    TreeLoggerWriter treeLog;
    PVListener* rec = nullptr;
};

TEST_F(GeneratedSearchTest, SearchWithoutLimitsSolvesWithTheGeneratedTable) {
    if (!tbtest::useSources(Sources::GAVIOTA))
        GTEST_SKIP() << "Gaviota files missing";
    std::vector<Known> known;
    for (const char* fen :
         {KQK_M9 "0 1", KRK_M26 "0 1", "8/8/8/3k4/8/8/8/R3K3 w - - 0 1", "8/8/8/3k4/8/8/8/KQ6 b - - 0 1"}) {
        Known c{TextIO::parseFen(fen), 0, 0};
        ASSERT_TRUE(TBProbe::gtbProbeDTM(c.pos, 0, c.score)) << fen;
        ASSERT_NE(c.score, 0) << fen;
        known.push_back(c);
    }
    ASSERT_TRUE(tbtest::useSources(Sources::NONE));
    for (const Known& k : known) {
        const std::string fen = TextIO::writeFen(k.pos);
        tt.clear();
        auto sc = makeSearch(fen);
        const Move best = sc->iterativeDeepening(MoveGenerator::legalMoves(pos), -1, -1, false, 1, false, 1);
        EXPECT_TRUE(tt.hasInTableEndgameBase()) << fen;
        EXPECT_EQ(best.score, k.score) << fen;
        ASSERT_FALSE(rec->pvs.empty()) << fen;
        const PVListener::PV& last = rec->pvs.back();
        EXPECT_TRUE(last.isMate) << fen;
        const int plies = 31999 - std::abs(k.score);
        EXPECT_EQ(last.score, k.score > 0 ? (plies + 1) / 2 : -(plies / 2)) << fen;
        EXPECT_EQ(int(last.pv.size()), plies) << fen;
        Position end;
        ASSERT_TRUE(playLine(pos, last.pv, end)) << fen;
        EXPECT_TRUE(checkmated(end)) << fen;
        EXPECT_GT(last.tbHits, 0u) << fen;
    }
}

// A time limit long enough for the generation uses the table; a shorter one or a depth
// limit does not generate, and then nothing is probed.
TEST_F(GeneratedSearchTest, TimeAndDepthLimits) {
    const std::string fen = KRK_M26 "0 1";
    {
        auto sc = makeSearch(fen);
        sc->setTimeLimit(60000, 60000, -1);
        const Move best = sc->iterativeDeepening(MoveGenerator::legalMoves(pos), -1, -1, false, 1, false, 1);
        EXPECT_TRUE(tt.hasInTableEndgameBase());
        EXPECT_EQ(best.score, 26 - 31999);
        EXPECT_GT(sc->getTbHits(), 0);
    }
    tt.clear();
    {
        auto sc = makeSearch(fen);
        sc->setTimeLimit(300, 300, -1);
        sc->iterativeDeepening(MoveGenerator::legalMoves(pos), -1, -1, false, 1, false, 1);
        EXPECT_FALSE(tt.hasInTableEndgameBase());
        EXPECT_EQ(sc->getTbHits(), 0);
    }
    {
        auto sc = makeSearch(fen);
        sc->iterativeDeepening(MoveGenerator::legalMoves(pos), 4, -1, false, 1, false, 1);
        EXPECT_FALSE(tt.hasInTableEndgameBase());
        EXPECT_EQ(sc->getTbHits(), 0);
    }
}

// A generation that outlasts the search's minimum time, as it does when a clock gives
// the move little time: the search still completes its second iteration, the first that
// probes the table, so the move it returns is the table's, and not simply the first
// root move, which here gives the queen away.
TEST_F(GeneratedSearchTest, GenerationBeyondTheMinimumTimeStillGivesTheTablesMove) {
    auto sc = makeSearch("7K/8/8/8/8/8/1k6/3Q4 w - - 0 1");
    const MoveList moves = MoveGenerator::legalMoves(pos);
    ASSERT_EQ(TextIO::formatUciMove(moves.m[0]), "d1a1");
    sc->setTimeLimit(1, 100000, -1);
    const Move best = sc->iterativeDeepening(moves, -1, -1, false, 1, false, 1);
    EXPECT_TRUE(tt.hasInTableEndgameBase());
    EXPECT_NE(TextIO::formatUciMove(best), "d1a1");
    EXPECT_GT(best.score, MATE_THRESHOLD);
    EXPECT_GT(sc->getTbHits(), 0);
    bool reported = false;
    for (const PVListener::PV& pv : rec->pvs)
        reported = reported || (pv.depth == 2 && pv.isMate && !pv.pv.empty() && pv.pv[0].equals(best));
    EXPECT_TRUE(reported) << TextIO::formatUciMove(best);
}

// A tablebase bound at the draw score decides a node only within 15 plies of the leaves;
// above that it may raise alpha but never cuts, so the node is searched.
TEST_F(GeneratedSearchTest, DeepDrawBoundsNeverCut) {
    struct Case {
        const char* fen;
        int alpha, beta;
        BoundType probed;
        int shallowScore;  // the draw-band score at depth 15
    } cases[] = {
        {KQK_M9 "95 1", -1, 0, LOWER, 67},   // a win beyond the 50-move horizon by 4
        {KRK_M26 "80 1", 0, 1, UPPER, -65},  // a loss beyond it by 6
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(generate(c.fen));
        // The probe gives a bound at 0 that the old window would have cut on.
        Position p = TextIO::parseFen(c.fen);
        TTEntry ent;
        ASSERT_TRUE(TBProbe::tbProbe(p, 1, c.alpha, c.beta, tt, ent, men(p)));
        ASSERT_EQ(int(ent.getType()), int(c.probed)) << c.fen;
        ASSERT_EQ(ent.rawScore(), 0) << c.fen;

        auto sc = makeSearch(c.fen);
        sc->setMinProbeDepth(1);
        tt.clear();
        ASSERT_TRUE(generate(c.fen));
        const int shallow = sc->negaScout(false, true, c.alpha, c.beta, 1, 15, -1, false);
        EXPECT_EQ(shallow, c.shallowScore) << c.fen;
        EXPECT_EQ(sc->getTotalNodes(), 0) << c.fen;
        EXPECT_EQ(sc->getTbHits(), 1) << c.fen;

        tt.clear();
        ASSERT_TRUE(generate(c.fen));
        const int deep = sc->negaScout(false, true, c.alpha, c.beta, 1, 20, -1, false);
        EXPECT_GT(sc->getTotalNodes(), 0) << c.fen;  // the node was searched
        // The search holds the bound: the 50-move rule or the draw band ends every line
        // before the mate.
        if (c.probed == LOWER)
            EXPECT_GE(deep, c.beta) << c.fen;
        else
            EXPECT_LE(deep, c.alpha) << c.fen;
        EXPECT_LT(std::abs(deep), 100) << c.fen;
    }
}

TEST_F(GeneratedSearchTest, DeepExactDrawsCutOnlyOutsideTheBand) {
    const std::string fen = "8/8/8/8/8/2R5/1k6/7K b - - 0 1";  // the rook falls
    ASSERT_TRUE(generate(fen));
    auto sc = makeSearch(fen);
    sc->setMinProbeDepth(1);
    EXPECT_EQ(sc->negaScout(false, true, 100, 200, 1, 20, -1, false), 70);
    EXPECT_EQ(sc->negaScout(false, true, -200, -100, 1, 20, -1, false), -70);
    EXPECT_EQ(sc->getTotalNodes(), 0);
    const int shallow = sc->negaScout(false, true, -10, 10, 1, 10, -1, false);
    EXPECT_LE(std::abs(shallow), 34);
    EXPECT_EQ(sc->getTotalNodes(), 0);
    tt.clear();
    ASSERT_TRUE(generate(fen));
    sc->negaScout(false, true, -10, 10, 1, 20, -1, false);
    EXPECT_GT(sc->getTotalNodes(), 0);
}

}  // namespace
