#include "search.hpp"
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "moveGen.hpp"
#include "parameters.hpp"
#include "searchTestUtil.hpp"
#include "tbprobe.hpp"
#include "tbprobeTestUtil.hpp"
#include "testData.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The tables and the search over one position.
class SearchFixture : public ::testing::Test, protected testutil::SearchTables {
protected:
    SearchFixture() : SearchTables(10) {}
    void SetUp() override { ComputerPlayer::initEngine(); }

    std::unique_ptr<Search> makeSearch(const std::string& fen) {
        pos = TextIO::parseFen(fen);
        hashList.assign(200, 0);
        return std::make_unique<Search>(pos, hashList, 0, refs, pd, nullptr, treeLog);
    }

    Move uci(const std::string& s) {
        Move m = TextIO::parseUciMove(s);
        EXPECT_FALSE(m.isEmpty()) << s;
        return m;
    }

    Position pos;
    std::vector<uint64_t> hashList;
};

class CountingListener : public Search::Listener {
public:
    explicit CountingListener(int& statsCalls0) : statsCalls(statsCalls0) {}
    void notifyDepth(int) override {}
    void notifyCurrMove(const Move&, int) override {}
    void notifyPV(int, int, int, uint64_t, int, bool, bool, bool, const std::vector<Move>&, int,
                  uint64_t) override {}
    void notifyStats(uint64_t nodes, int nps, uint64_t, int time) override {
        statsCalls++;
        EXPECT_GE(time, 0);
        EXPECT_GE(nps, 0);
        lastNodes = nodes;
    }
    int& statsCalls;
    uint64_t lastNodes = 0;
};

class CountingStopHandler : public Search::StopHandler {
public:
    CountingStopHandler(int& calls0, bool answer0) : calls(calls0), answer(answer0) {}
    bool shouldStop() override {
        calls++;
        return answer;
    }
    int& calls;
    bool answer;
};

TEST_F(SearchFixture, Defaults) {
    auto sc = makeSearch(TextIO::startPosFEN);
    EXPECT_EQ(sc->getMinTimeMillis(), -1);
    EXPECT_EQ(sc->getMaxTimeMillis(), -1);
    EXPECT_EQ(sc->getEarlyStopPercentage(), 85);
    EXPECT_EQ(sc->getNodesBetweenTimeCheck(), 10000);
    EXPECT_EQ(sc->getStrength(), 1000);
    EXPECT_FALSE(sc->isWeak());
    EXPECT_EQ(sc->getThreadNo(), 0);
    EXPECT_TRUE(sc->isMainNumaNode());
    EXPECT_EQ(sc->getTotalNodes(), 0);
    EXPECT_EQ(sc->getNodesToGo(), 0);
    for (int ply : {0, 1, 199}) {
        const SearchPlyInfo& pi = sc->getPlyInfo(ply);
        EXPECT_TRUE(pi.allowNullMove);
        EXPECT_TRUE(pi.bestMove.isEmpty());
        EXPECT_TRUE(pi.currentMove.isEmpty());
        EXPECT_EQ(pi.currentMoveNo, 0);
        EXPECT_EQ(pi.lmr, 0);
        EXPECT_TRUE(pi.excludedMove.isEmpty());
    }
    // No limits: the stop test does not stop.
    EXPECT_FALSE(sc->shouldStop());
}

TEST_F(SearchFixture, TimeLimitSettings) {
    auto sc = makeSearch(TextIO::startPosFEN);
    sc->setTimeLimit(100, 200, 0);
    EXPECT_EQ(sc->getMinTimeMillis(), 100);
    EXPECT_EQ(sc->getMaxTimeMillis(), 200);
    EXPECT_EQ(sc->getEarlyStopPercentage(), 85);
    EXPECT_EQ(sc->getNodesBetweenTimeCheck(), 1000);
    sc->setTimeLimit(100, 999, -3);
    EXPECT_EQ(sc->getNodesBetweenTimeCheck(), 1000);
    EXPECT_EQ(sc->getEarlyStopPercentage(), 85);
    sc->setTimeLimit(100, 1000, 100);
    EXPECT_EQ(sc->getNodesBetweenTimeCheck(), 10000);
    EXPECT_EQ(sc->getEarlyStopPercentage(), 100);
    sc->setTimeLimit(-1, -1, 50);
    EXPECT_EQ(sc->getNodesBetweenTimeCheck(), 10000);
    EXPECT_EQ(sc->getEarlyStopPercentage(), 50);
    sc->setTimeLimit(0, 0, -1);
    EXPECT_EQ(sc->getNodesBetweenTimeCheck(), 1000);
}

TEST_F(SearchFixture, StopByTimeLimitZero) {
    auto sc = makeSearch(TextIO::startPosFEN);
    EXPECT_FALSE(sc->shouldStop());
    sc->setTimeLimit(0, 0, -1);  // how "stop" ends a search
    EXPECT_TRUE(sc->shouldStop());
    sc->setTimeLimit(-1, 0, -1);  // the maximum applies only while more time is needed
    EXPECT_FALSE(sc->shouldStop());
    sc->setSearchNeedMoreTime(true);
    EXPECT_TRUE(sc->shouldStop());
    sc->setTimeLimit(0, -1, -1);
    EXPECT_FALSE(sc->shouldStop());
}

TEST_F(SearchFixture, StopByNodeLimit) {
    auto sc = makeSearch(TextIO::startPosFEN);
    sc->setMaxNodes(0);
    EXPECT_TRUE(sc->shouldStop());
    sc->setMaxNodes(int64_t(1) << 33);
    EXPECT_FALSE(sc->shouldStop());
    pd.totalHelperNodes = (int64_t(1) << 33) - 1;  // helpers count toward the limit
    EXPECT_FALSE(sc->shouldStop());
    pd.totalHelperNodes = int64_t(1) << 33;
    EXPECT_TRUE(sc->shouldStop());
}

TEST_F(SearchFixture, StrengthAndThreadNo) {
    auto sc = makeSearch(TextIO::startPosFEN);
    sc->setStrength(-5, 77);
    EXPECT_EQ(sc->getStrength(), 0);
    EXPECT_TRUE(sc->isWeak());
    EXPECT_EQ(sc->getRandomSeed(), 77u);
    sc->setStrength(1000, 1);
    EXPECT_EQ(sc->getStrength(), 1000);
    EXPECT_FALSE(sc->isWeak());
    sc->setStrength(1500, 1);
    EXPECT_EQ(sc->getStrength(), 1000);
    EXPECT_FALSE(sc->isWeak());
    sc->setStrength(999, 1);
    EXPECT_TRUE(sc->isWeak());

    sc->setThreadNo(0);
    EXPECT_EQ(sc->getNodesBetweenTimeCheck(), 10000);
    sc->setThreadNo(3);
    EXPECT_EQ(sc->getThreadNo(), 3);
    EXPECT_EQ(sc->getNodesBetweenTimeCheck(), 1000);
    EXPECT_TRUE(sc->isMainNumaNode());
}

TEST_F(SearchFixture, StatisticsReports) {
    auto sc = makeSearch(TextIO::startPosFEN);
    int calls = 0;
    sc->setListener(std::make_unique<CountingListener>(calls));
    // Just constructed: the last report counts as now, so the stop test reports nothing.
    EXPECT_FALSE(sc->shouldStop());
    EXPECT_EQ(calls, 0);
    sc->notifyStats();
    EXPECT_EQ(calls, 1);
    pd.totalHelperNodes = 12345;
    sc->notifyStats();
    EXPECT_EQ(calls, 2);
    // Without a listener nothing is called and nothing fails.
    sc->setListener(nullptr);
    sc->notifyStats();
    EXPECT_FALSE(sc->shouldStop());
}

TEST_F(SearchFixture, StopTestAsksTheHandlerEveryInterval) {
    auto sc = makeSearch(TextIO::startPosFEN);
    int calls = 0;
    sc->setStopHandler(std::make_unique<CountingStopHandler>(calls, false));
    sc->stopTest();  // nodesToGo starts at 0: asks at once and reloads
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sc->getNodesToGo(), 10000);
    sc->stopTest();
    EXPECT_EQ(calls, 1);

    auto sc2 = makeSearch(TextIO::startPosFEN);
    int calls2 = 0;
    sc2->setStopHandler(std::make_unique<CountingStopHandler>(calls2, true));
    EXPECT_THROW(sc2->stopTest(), Search::StopSearch);
    EXPECT_EQ(calls2, 1);

    // The default handler is the search's own stop test.
    auto sc3 = makeSearch(TextIO::startPosFEN);
    sc3->setTimeLimit(0, 0, -1);
    EXPECT_THROW(sc3->stopTest(), Search::StopSearch);
    EXPECT_EQ(sc3->getNodesToGo(), 1000);
}

struct SeeCase {
    const char* fen;
    const char* move;
    int value;
};
const SeeCase seeCases[] = {
    // Quiet move to an empty, unattacked square.
    {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1f3", 0},
    // Pawn takes an undefended knight.
    {"r3k3/pp6/8/3n4/4P3/8/PP6/R3K3 w - - 0 1", "e4d5", 398},
    // Queen takes a pawn defended by a pawn.
    {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 100 - 1254},
    // Rook takes a rook defended by a rook, with a second rook behind: R, R back, R.
    {"3r3k/3r4/8/8/8/8/3R4/3RK3 w - - 0 1", "d2d7", 607},
    // The same with the black king also guarding d7: the last rook is lost too.
    {"3rk3/3r4/8/8/8/8/3R4/3RK3 w - - 0 1", "d2d7", 0},
    // Knight takes a pawn defended by a pawn: 100 - 398.
    {"4k3/8/4p3/3p4/8/4N3/8/4K3 w - - 0 1", "e3d5", 100 - 398},
    // Bishop x-ray: queen behind the bishop joins in. BxN, pxB, QxP.
    {"4k3/8/4p3/3n4/8/1B6/Q7/4K3 w - - 0 1", "b3d5", 398 - 398 + 100},
    // En passant: g0 = 100, the pawn taken en passant leaves the board.
    {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "d5e6", 100},
    // En passant opening a file for a recapture by the rook behind the taken pawn.
    {"4k3/4r3/8/3Pp3/8/8/8/4K3 w - e6 0 1", "d5e6", 0},
    // Taking a piece defended only by the king is fine when nothing else attacks.
    {"8/8/8/8/6k1/8/4p3/4K3 w - - 0 1", "e1e2", 100},
    // The king may not capture into a defended square: g = [100, 9900] stops at once.
    {"8/8/8/8/8/3k4/4p3/4K3 w - - 0 1", "e1e2", 100 - 9900},
    // Capturing the king itself.
    {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", "h1h8", 0},
    // A promotion counts as the pawn: pushing onto a square defended by a rook.
    {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", -100},
};

TEST_F(SearchFixture, StaticExchangeEval) {
    for (const auto& c : seeCases) {
        auto sc = makeSearch(c.fen);
        Position before = sc->getPosition();
        EXPECT_EQ(sc->staticExchangeEval(uci(c.move)), c.value) << c.fen << " " << c.move;
        EXPECT_EQ(sc->getPosition().hashKey, before.hashKey);
        EXPECT_EQ(TextIO::writeFen(sc->getPosition()), TextIO::writeFen(before));
    }
}

TEST_F(SearchFixture, ScoreMoveListCapturesAndKillers) {
    // A knight takes an undefended rook; a queen takes a pawn defended by a pawn.
    auto sc = makeSearch("4k3/8/2p5/3p4/8/2r5/N7/3QK3 w - - 0 1");
    MoveList ml;
    ml.addMove(8, 18, Piece::EMPTY);  // Na2xc3
    ml.addMove(3, 35, Piece::EMPTY);  // Qd1xd5
    ml.addMove(4, 12, Piece::EMPTY);  // Ke1e2, quiet
    kt->addKiller(2, Move(4, 12, 0));
    sc->scoreMoveList(ml, 2);
    EXPECT_EQ(ml.m[0].score, 12200);
    EXPECT_EQ(ml.m[1].score, -4600);
    EXPECT_EQ(ml.m[2].score, 54);
    // Second killer and history bonus; beyond the killer plies only history counts.
    kt->addKiller(2, Move(8, 18, 0));
    ht->addSuccess(Piece::WKING, 12, 3);
    sc->scoreMoveList(ml, 2, 2);
    EXPECT_EQ(ml.m[0].score, 12200);  // before startIdx: untouched
    EXPECT_EQ(ml.m[2].score, 53);
    sc->scoreMoveList(ml, 3);
    EXPECT_EQ(ml.m[0].score, 12200 + 0);
    EXPECT_EQ(ml.m[2].score, 49);
    sc->scoreMoveList(ml, 250);
    EXPECT_EQ(ml.m[2].score, 49);
}

TEST_F(SearchFixture, QuiescenceMatedWithoutEvasion) {
    // Black to move is mated; the in-check node at depth 0 returns ply - 31999.
    auto sc = makeSearch("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
    EXPECT_EQ(sc->quiescence(-SCORE_INFINITE, SCORE_INFINITE, 3, 0, true), 3 - MATE_SCORE);
    EXPECT_EQ(sc->getTotalNodes(), 0);
}

TEST_F(SearchFixture, QuiescenceSkipsLosingCaptures) {
    // The only capture, QxP defended by a pawn, is never searched.
    auto sc = makeSearch("4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1");
    Evaluator ev(*et);
    const int standPat = ev.evaluate(sc->getPosition());
    EXPECT_EQ(sc->quiescence(-SCORE_INFINITE, SCORE_INFINITE, 0, -1, false), standPat);
    EXPECT_EQ(sc->getTotalNodes(), 0);
}

TEST_F(SearchFixture, QuiescenceStandsPatAboveBeta) {
    auto sc = makeSearch("r3k3/pp6/8/3n4/4P3/8/PP6/R3K3 w - - 0 1");
    Evaluator ev(*et);
    const int standPat = ev.evaluate(sc->getPosition());
    EXPECT_EQ(sc->quiescence(standPat - 10, standPat, 0, -1, false), standPat);
    EXPECT_EQ(sc->getTotalNodes(), 0);
    // Below beta the winning capture is searched.
    EXPECT_GT(sc->quiescence(-SCORE_INFINITE, SCORE_INFINITE, 0, -1, false), standPat);
    EXPECT_GT(sc->getTotalNodes(), 0);
}

TEST_F(SearchFixture, QuiescenceRecordsTheBestMoveAtDepthZero) {
    auto sc = makeSearch("r3k3/pp6/8/3n4/4P3/8/PP6/R3K3 w - - 0 1");
    const int s = sc->quiescence(-SCORE_INFINITE, SCORE_INFINITE, 5, 0, false);
    EXPECT_EQ(sc->getPlyInfo(5).bestMove, uci("e4d5"));
    EXPECT_EQ(sc->getPlyInfo(5).bestMove.score, s);
}

TEST_F(SearchFixture, QuiescenceDeltaPruning) {
    // QxP with the stand-pat 300 below alpha: 100 + 152 < 300, so the capture is pruned
    // and best becomes at least stand-pat + 252. Both sides have pawns and pieces.
    auto sc = makeSearch("r3k3/p7/8/3p4/8/8/P7/R2QK3 w - - 0 1");
    Evaluator ev(*et);
    const int standPat = ev.evaluate(sc->getPosition());
    const int alpha = standPat + 300;
    const int s = sc->quiescence(alpha, alpha + 1, 0, -1, false);
    EXPECT_EQ(sc->getTotalNodes(), 0);
    EXPECT_GE(s, standPat + 252);
    EXPECT_LT(s, alpha);

    // Without pawns on one side the capture is searched.
    auto sc2 = makeSearch("r3k3/8/8/3p4/8/8/8/R2QK3 w - - 0 1");
    const int standPat2 = ev.evaluate(sc2->getPosition());
    sc2->quiescence(standPat2 + 300, standPat2 + 301, 0, -1, false);
    EXPECT_GT(sc2->getTotalNodes(), 0);
}

TEST_F(SearchFixture, QuiescenceQuietCheckWithNegativeExchangeIsNotSearched) {
    // The only check, Rb8+, lands on a square the knight guards; there are no captures.
    auto sc = makeSearch("7k/3n2pp/8/8/8/8/8/1R4K1 w - - 0 1");
    sc->quiescence(-SCORE_INFINITE, SCORE_INFINITE, 0, 0, false);
    EXPECT_EQ(sc->getTotalNodes(), 0);
    // With the knight elsewhere the check is searched (and mates).
    auto sc2 = makeSearch("7k/6pp/8/7n/8/8/8/1R4K1 w - - 0 1");
    EXPECT_EQ(sc2->quiescence(-SCORE_INFINITE, SCORE_INFINITE, 0, 0, false), MATE_SCORE - 1);
    EXPECT_GT(sc2->getTotalNodes(), 0);
    // Below depth 0 quiet checks are not tried at all.
    auto sc3 = makeSearch("7k/6pp/8/7n/8/8/8/1R4K1 w - - 0 1");
    sc3->quiescence(-SCORE_INFINITE, SCORE_INFINITE, 0, -1, false);
    EXPECT_EQ(sc3->getTotalNodes(), 0);
}

// ---------------------------------------------------------------------------------------
// Iterative deepening, negascout and the root

// Records what a search reports.
class RecordingListener : public Search::Listener {
public:
    struct PV {
        int depth;
        int score;
        bool isMate;
        bool upperBound;
        bool lowerBound;
        std::vector<Move> pv;
        int multiPVIndex;
    };
    void notifyDepth(int depth) override { depths.push_back(depth); }
    void notifyCurrMove(const Move&, int) override {}
    void notifyPV(int depth, int score, int, uint64_t, int, bool isMate, bool upperBound, bool lowerBound,
                  const std::vector<Move>& pv, int multiPVIndex, uint64_t) override {
        pvs.push_back({depth, score, isMate, upperBound, lowerBound, pv, multiPVIndex});
    }
    void notifyStats(uint64_t, int, uint64_t, int) override { stats++; }

    std::vector<int> depths;
    std::vector<PV> pvs;
    int stats = 0;
};

bool isLegalMove(const Position& pos, const Move& m) {
    const MoveList ml = MoveGenerator::legalMoves(pos);
    for (int i = 0; i < ml.size; i++)
        if (ml.m[i].equals(m))
            return true;
    return false;
}

// A search of the fixture's position with a listener that the test can read.
struct ReportedSearch {
    std::unique_ptr<Search> sc;
    RecordingListener* rec;
};

class RootFixture : public SearchFixture {
protected:
    ReportedSearch makeReported(const std::string& fen) {
        ReportedSearch r{makeSearch(fen), nullptr};
        auto l = std::make_unique<RecordingListener>();
        r.rec = l.get();
        r.sc->setListener(std::move(l));
        return r;
    }
    Move search(Search& sc, int maxDepth, int64_t maxNodes = -1, int maxPV = 1) {
        return sc.iterativeDeepening(MoveGenerator::legalMoves(pos), maxDepth, maxNodes, false, maxPV, false,
                                     1);
    }
};

struct MateCase {
    std::string fen;
    int n;  // mate in n moves
};

std::vector<MateCase> mateCases() {
    std::vector<MateCase> out;
    for (const std::string& line : testdata::lines("mates.epd")) {
        const size_t sep = line.find(" ;mate ");
        if (sep != std::string::npos)
            out.push_back({line.substr(0, sep), std::stoi(line.substr(sep + 7))});
    }
    return out;
}

// A lone rook's mate in 5 that the pruned search proves only as a mate in 6; it
// then stops, since the mate lies within the searched depth.
const std::string rookMateFen = "8/8/8/2R5/8/8/8/3K2k1 w - - 0 1";

TEST_F(RootFixture, FindsTheMatesOfTheMateSuite) {
    OLVAR_REQUIRE_DATA("mates.epd");
    const std::vector<MateCase> cases = mateCases();
    ASSERT_GT(cases.size(), 40u);
    tt.resize(20);  // the engine's default 16 MB
    for (size_t i = 0; i < cases.size(); i++) {
        const MateCase& c = cases[i];
        // Outside the reference build a sample, lighter under the sanitizers.
        if (!testdata::fullTests && (i % 4 != 0 || c.n > 4))
            continue;
        tt.clear();
        ht->clear();
        auto sc = makeSearch(c.fen);
        const Move best = search(*sc, -1, 40000000);
        const int expected = MATE_SCORE - (2 * c.n - 1);
        EXPECT_TRUE(isLegalMove(pos, best)) << c.fen;
        // Never a faster mate than the shortest one.
        EXPECT_LE(best.score, expected) << c.fen;
        if (c.fen == rookMateFen)
            EXPECT_GT(best.score, MATE_THRESHOLD) << c.fen;
        else
            EXPECT_EQ(best.score, expected) << c.fen;
        if (c.n == 1) {
            Position after = pos;
            UndoInfo ui;
            after.makeMove(best, ui);
            EXPECT_TRUE(testutil::checkmated(after)) << c.fen;
        }
    }
}

TEST_F(RootFixture, MateLimitDepthFindsShortMates) {
    // With a depth limit of 2n - 1 the mate in n is found.
    const MateCase cases[] = {
        {"1nb5/1pk5/2p5/8/7B/8/8/3R3K w - - 0 1", 1},
        {"r1bq3k/pp2R2p/3B2p1/2pBbp2/2Pp4/3P4/P1P3PP/6K1 w - - 0 1", 1},
    };
    for (const auto& c : cases) {
        auto sc = makeSearch(c.fen);
        const Move best = search(*sc, 2 * c.n - 1);
        EXPECT_EQ(best.score, MATE_SCORE - (2 * c.n - 1)) << c.fen;
        EXPECT_TRUE(isLegalMove(pos, best)) << c.fen;
    }
}

TEST_F(RootFixture, MateInTwoEndsAfterTheFourthIteration) {
    auto r = makeReported("r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 0");
    const Move best = search(*r.sc, -1);
    EXPECT_EQ(best.score, MATE_SCORE - 3);
    ASSERT_FALSE(r.rec->depths.empty());
    EXPECT_EQ(r.rec->depths.back(), 4);
    ASSERT_FALSE(r.rec->pvs.empty());
    EXPECT_TRUE(r.rec->pvs.back().isMate);
    EXPECT_EQ(r.rec->pvs.back().score, 2);  // shown in moves
}

TEST_F(RootFixture, MatedScoreIsShownNegative) {
    // Black's only move, Kg8, is met by Ra8 mate.
    auto r = makeReported("7k/8/6K1/8/8/8/8/R7 b - - 0 1");
    const Move best = search(*r.sc, 4);
    EXPECT_TRUE(isLegalMove(pos, best));
    EXPECT_EQ(best.score, 2 - MATE_SCORE);
    ASSERT_FALSE(r.rec->pvs.empty());
    EXPECT_EQ(r.rec->pvs.back().score, -1);
    EXPECT_TRUE(r.rec->pvs.back().isMate);
}

TEST_F(RootFixture, NoRootMovesGiveTheEmptyMove) {
    // Checkmate and stalemate at the root.
    for (const std::string fen : {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
        auto r = makeReported(fen);
        const Move best = search(*r.sc, 5);
        EXPECT_TRUE(best.isEmpty()) << fen;
        EXPECT_TRUE(r.rec->pvs.empty()) << fen;
    }
}

TEST_F(RootFixture, MateAndStalemateBelowTheRoot) {
    auto mated = makeSearch("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
    EXPECT_EQ(mated->negaScout(false, false, -SCORE_INFINITE, SCORE_INFINITE, 3, 4, -1, true),
              3 - MATE_SCORE);
    auto stalemate = makeSearch("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(stalemate->negaScout(false, false, -SCORE_INFINITE, SCORE_INFINITE, 3, 4, -1, false), 0);
    // White avoids the stalemating queen moves and mates.
    auto r = makeReported("7k/8/6K1/8/8/8/8/5Q2 w - - 0 1");
    const Move best = search(*r.sc, 5);
    EXPECT_EQ(best.score, MATE_SCORE - 1);
}

TEST_F(RootFixture, BetaIsCappedByTheMateDistance) {
    auto sc = makeSearch(TextIO::startPosFEN);
    // A node at ply 5 with alpha at 31994 = 31999 - 5 returns alpha at once.
    EXPECT_EQ(sc->negaScout(false, false, MATE_SCORE - 5, SCORE_INFINITE, 5, 3, -1, false), MATE_SCORE - 5);
    EXPECT_EQ(sc->getTotalNodes(), 0);
}

// Plays moves given in UCI text from pos, collecting the key of every position before a move.
void playMoves(Position& pos, std::vector<uint64_t>& keys, const std::vector<std::string>& moves) {
    for (const std::string& t : moves) {
        const Move m = TextIO::parseUciMove(t);
        ASSERT_TRUE(isLegalMove(pos, m)) << t;
        keys.push_back(pos.hashKey);
        UndoInfo ui;
        pos.makeMove(m, ui);
    }
}

TEST_F(RootFixture, ThirdRepetitionIsADraw) {
    // White, a queen down, can only move its knight; the position after Nf3 occurred
    // twice before, so repeating it draws.
    Position p = TextIO::parseFen("6nk/8/8/8/8/8/q7/6NK w - - 0 1");
    std::vector<uint64_t> keys;
    playMoves(p, keys, {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"});
    const int n = int(keys.size());
    keys.resize(n + 200);
    pos = p;
    Search sc(p, keys, n, refs, pd, nullptr, treeLog);
    const Move best = sc.iterativeDeepening(MoveGenerator::legalMoves(p), 4, -1, false, 1, false, 1);
    EXPECT_EQ(TextIO::formatUciMove(best), "g1f3");
    EXPECT_EQ(best.score, 0);

    // Seen only once before the root, the position is no draw yet.
    Position p2 = TextIO::parseFen("6nk/8/8/8/8/8/q7/6NK w - - 0 1");
    std::vector<uint64_t> keys2;
    playMoves(p2, keys2, {"g1f3", "g8f6", "f3g1", "f6g8"});
    const int n2 = int(keys2.size());
    keys2.resize(n2 + 200);
    Search sc2(p2, keys2, n2, refs, pd, nullptr, treeLog);
    const Move best2 = sc2.iterativeDeepening(MoveGenerator::legalMoves(p2), 1, -1, false, 1, false, 1);
    EXPECT_LT(best2.score, -500);
}

TEST_F(RootFixture, RepetitionAfterTheRootIsADraw) {
    // Perpetual check: far behind, white checks from e8 and h5 for ever; black can
    // neither interpose nor escape.
    auto sc = makeSearch("4Q3/6pk/8/8/8/1r6/r1q2PPP/6K1 w - - 0 1");
    const Move best = search(*sc, 8);
    EXPECT_EQ(TextIO::formatUciMove(best), "e8h5");
    EXPECT_EQ(best.score, 0);
}

TEST_F(RootFixture, FiftyMoveRule) {
    // Every white move is a quiet knight move: the clock reaches 100 and it is a draw.
    auto sc = makeSearch("6nk/8/8/8/8/8/q7/6NK w - - 99 80");
    EXPECT_EQ(search(*sc, 3).score, 0);
    // A mate on the hundredth half-move still counts.
    auto sc2 = makeSearch("1nb5/1pk5/2p5/8/7B/8/8/3R3K w - - 99 80");
    const Move best = search(*sc2, 3);
    EXPECT_EQ(TextIO::formatUciMove(best), "h4d8");
    EXPECT_EQ(best.score, MATE_SCORE - 1);
}

TEST_F(RootFixture, DepthLimitIsHonoured) {
    auto r = makeReported(TextIO::startPosFEN);
    const Move best = search(*r.sc, 3);
    EXPECT_TRUE(isLegalMove(pos, best));
    EXPECT_EQ(r.rec->depths.front(), 1);
    EXPECT_EQ(*std::max_element(r.rec->depths.begin(), r.rec->depths.end()), 3);
    for (const auto& pv : r.rec->pvs) {
        EXPECT_LE(pv.depth, 3);
        EXPECT_EQ(pv.multiPVIndex, -1);
        ASSERT_FALSE(pv.pv.empty());
        EXPECT_TRUE(isLegalMove(pos, pv.pv[0]));
    }
    EXPECT_EQ(r.rec->stats, 1);  // the final statistics report
}

TEST_F(RootFixture, NodeLimitIsHonoured) {
    for (int64_t limit : {int64_t(1), int64_t(5000), int64_t(30000)}) {
        tt.clear();
        auto sc = makeSearch("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
        const Move best = search(*sc, -1, limit);
        EXPECT_TRUE(isLegalMove(pos, best)) << limit;
        EXPECT_GE(sc->getTotalNodes(), limit);
        // The clock and the node count are tested every 10000 nodes.
        EXPECT_LE(sc->getTotalNodes(), limit + 10000 + 2000) << limit;
    }
}

TEST_F(RootFixture, LargeNodeLimitIsNoLimit) {
    // 2^31 nodes and more neither overflow nor stop the search early.
    auto sc = makeSearch(TextIO::startPosFEN);
    const Move best = search(*sc, 4, int64_t(1) << 32);
    EXPECT_TRUE(isLegalMove(pos, best));
}

TEST_F(RootFixture, NoLimitCutsTheFirstIteration) {
    // The first root move gives the queen away: a search stopped before it has seen a
    // reply would play it.
    const std::string fen = "r7/8/8/4k3/8/8/8/3QK3 w - - 0 1";
    struct Case {
        int minTime, maxTime;
        int64_t maxNodes;
    };
    // "stop" (time limit 0), a tiny minimum time, and a node limit of one.
    for (const Case& c : {Case{0, 0, -1}, Case{1, 100000, -1}, Case{-1, -1, 1}}) {
        tt.clear();
        auto r = makeReported(fen);
        ASSERT_EQ(TextIO::formatUciMove(MoveGenerator::legalMoves(pos).m[0]), "d1a1");
        r.sc->setTimeLimit(c.minTime, c.maxTime, -1);
        const Move best = search(*r.sc, -1, c.maxNodes);
        EXPECT_NE(TextIO::formatUciMove(best), "d1a1") << c.minTime << " " << c.maxNodes;
        EXPECT_LT(std::abs(best.score), 1000) << c.minTime << " " << c.maxNodes;
        ASSERT_FALSE(r.rec->pvs.empty());
        EXPECT_EQ(r.rec->pvs.front().depth, 1);
        EXPECT_EQ(TextIO::writeFen(r.sc->getPosition()), fen);
    }
    // Outside a search the stop test answers at once.
    auto sc = makeSearch(fen);
    sc->setTimeLimit(0, 0, -1);
    EXPECT_TRUE(sc->shouldStop());
}

TEST_F(RootFixture, MultiPVReportsOrderedLines) {
    auto r = makeReported(TextIO::startPosFEN);
    search(*r.sc, 5, -1, 3);
    // The lines of the last depth come in index order with falling scores.
    std::vector<RecordingListener::PV> last;
    for (const auto& pv : r.rec->pvs)
        if (pv.depth == 5 && !pv.upperBound && !pv.lowerBound)
            last.push_back(pv);
    ASSERT_GE(last.size(), 3u);
    const size_t from = last.size() - 3;
    for (size_t k = 0; k < 3; k++)
        EXPECT_EQ(last[from + k].multiPVIndex, int(k));
    EXPECT_GE(last[from].score, last[from + 1].score);
    EXPECT_GE(last[from + 1].score, last[from + 2].score);
    EXPECT_FALSE(last[from].pv[0].equals(last[from + 1].pv[0]));
    EXPECT_FALSE(last[from + 1].pv[0].equals(last[from + 2].pv[0]));

    // With two legal moves, three lines are two.
    auto r2 = makeReported("7k/8/8/8/8/8/8/r6K w - - 0 1");
    ASSERT_EQ(MoveGenerator::legalMoves(pos).size, 2);
    search(*r2.sc, 3, -1, 3);
    for (const auto& pv : r2.rec->pvs) {
        EXPECT_GE(pv.multiPVIndex, 0);
        EXPECT_LE(pv.multiPVIndex, 1);
    }
}

TEST_F(RootFixture, SearchesAreReproducible) {
    auto a = makeSearch("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    const Move m1 = search(*a, 6);
    const int64_t n1 = a->getTotalNodes();
    tt.clear();
    ht->clear();
    auto b = makeSearch("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    const Move m2 = search(*b, 6);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(m1.score, m2.score);
    EXPECT_EQ(n1, b->getTotalNodes());
}

TEST_F(RootFixture, WeakPlayRootSubset) {
    // At strength 0 only the move at index (seed ^ key) mod n is searched.
    const uint64_t seed = 0x1234567890abcdefULL;
    auto sc = makeSearch(TextIO::startPosFEN);
    sc->setStrength(0, seed);
    const MoveList ml = MoveGenerator::legalMoves(pos);
    const Move best = search(*sc, 3);
    const Move forced = ml.m[(seed ^ pos.hashKey) % uint64_t(ml.size)];
    EXPECT_EQ(best, forced);
    // Full strength keeps every move.
    auto full = makeSearch(TextIO::startPosFEN);
    std::vector<RootMoveInfo> rootMoves;
    full->getRootMoves(ml, rootMoves, 3);
    EXPECT_EQ(int(rootMoves.size()), ml.size);
    // At strength 50 about a quarter of the others stay.
    int kept = 0, total = 0;
    for (uint64_t s = 1; s <= 40; s++) {
        auto half = makeSearch(TextIO::startPosFEN);
        half->setStrength(50, s);
        half->getRootMoves(ml, rootMoves, 3);
        kept += int(rootMoves.size()) - 1;
        total += ml.size - 1;
    }
    EXPECT_NEAR(double(kept) / total, 0.25, 0.06);
}

TEST_F(RootFixture, WeakPlayIsReproducibleWithASeed) {
    const std::string fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    auto full = makeSearch(fen);
    search(*full, 5);
    const int64_t fullNodes = full->getTotalNodes();
    Move moves[2];
    int64_t nodes[2];
    for (int k = 0; k < 2; k++) {
        tt.clear();
        ht->clear();
        auto sc = makeSearch(fen);
        sc->setStrength(300, 42);
        moves[k] = search(*sc, 5);
        nodes[k] = sc->getTotalNodes();
        EXPECT_TRUE(isLegalMove(pos, moves[k]));
    }
    EXPECT_EQ(moves[0], moves[1]);
    EXPECT_EQ(moves[0].score, moves[1].score);
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_NE(nodes[0], fullNodes);  // moves were dropped
}

TEST_F(RootFixture, WeakPlaySkipDecisions) {
    // Strength 500 at ply 2 with full material keeps a quiet move of another piece with
    // probability 0.661 and a capture with 0.885: over many positions the shares show it.
    auto sc = makeSearch(TextIO::startPosFEN);
    int quietKept = 0, captureKept = 0;
    const int trials = 4000;
    for (int t = 0; t < trials; t++) {
        sc->setStrength(500, uint64_t(t) * 0x9E3779B97F4A7C15ULL);
        // g1f3 is quiet; plyInfo of ply 0 holds no move from g1, so it counts as another piece.
        if (!sc->weakPlaySkipMove(pos, uci("g1f3"), 2))
            quietKept++;
        if (!sc->weakPlaySkipMove(pos, uci("g1f3"), 1))
            captureKept++;  // ply 1 uses the capture rule
    }
    EXPECT_NEAR(double(quietKept) / trials, 0.661, 0.03);
    // At ply 1, x = 1 - 8/3 and q = 0.8411: 1 - 0.1589^2 = 0.9748.
    EXPECT_NEAR(double(captureKept) / trials, 0.9748, 0.02);
    // The same position, seed, strength and move always decide the same.
    sc->setStrength(500, 7);
    const bool d = sc->weakPlaySkipMove(pos, uci("g1f3"), 3);
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(sc->weakPlaySkipMove(pos, uci("g1f3"), 3), d);
}

TEST_F(RootFixture, NodeAtThePlyLimitIsALeaf) {
    auto sc = makeSearch("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    const int q = sc->quiescence(-SCORE_INFINITE, SCORE_INFINITE, Search::MAX_PLY - 1, 0, false);
    const int s =
        sc->negaScout(false, true, -SCORE_INFINITE, SCORE_INFINITE, Search::MAX_PLY - 1, 8, -1, false);
    EXPECT_EQ(s, q);
    // Just before the limit the node is searched, its children are leaves.
    tt.clear();
    const int64_t before = sc->getTotalNodes();
    sc->negaScout(false, true, -SCORE_INFINITE, SCORE_INFINITE, Search::MAX_PLY - 2, 8, -1, false);
    EXPECT_GT(sc->getTotalNodes(), before);
}

TEST_F(RootFixture, ShortHashListGetsRoom) {
    // A caller that gives no room beyond the game keys: the search makes its own.
    Position p = TextIO::parseFen(TextIO::startPosFEN);
    std::vector<uint64_t> none;
    Search sc(p, none, 0, refs, pd, nullptr, treeLog);
    const Move best = sc.iterativeDeepening(MoveGenerator::legalMoves(p), 6, -1, false, 1, false, 1);
    EXPECT_TRUE(isLegalMove(p, best));
}

TEST_F(RootFixture, NullMoveOptionChangesTheTree) {
    const std::string fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    auto a = makeSearch(fen);
    search(*a, 6);
    tt.clear();
    ht->clear();
    UciParams::useNullMove->setFromText("false");
    auto b = makeSearch(fen);
    search(*b, 6);
    UciParams::useNullMove->setFromText("true");
    EXPECT_NE(a->getTotalNodes(), b->getTotalNodes());
}

// ---------------------------------------------------------------------------------------
// Move loop helpers

TEST_F(SearchFixture, SelectHashMove) {
    auto sc = makeSearch(TextIO::startPosFEN);
    MoveList ml = MoveGenerator::legalMoves(pos);
    ml.m[0].score = 7;
    const Move e4 = uci("e2e4");
    ASSERT_TRUE(Search::selectHashMove(ml, e4));
    EXPECT_EQ(ml.m[0], e4);
    EXPECT_EQ(ml.m[0].score, 10000);
    bool found = false;
    for (int i = 1; i < ml.size; i++)
        if (ml.m[i].score == 7)
            found = true;
    EXPECT_TRUE(found);  // the displaced move keeps its score
    EXPECT_FALSE(Search::selectHashMove(ml, uci("e2e5")));
}

TEST_F(SearchFixture, SelectBestMoveTakesTheEarliestOfEquals) {
    MoveList ml;
    ml.addMove(1, 2, 0);
    ml.addMove(3, 4, 0);
    ml.addMove(5, 6, 0);
    ml.addMove(7, 8, 0);
    ml.m[0].score = 1;
    ml.m[1].score = 5;
    ml.m[2].score = 9;
    ml.m[3].score = 9;
    Search::selectBestMove(ml, 1);
    EXPECT_EQ(ml.m[1], Move(5, 6, 0));
    EXPECT_EQ(ml.m[0], Move(1, 2, 0));
}

// The keyed selection must give selectBestMove's order exactly, ties and negative
// scores included, also when the selection starts behind slot 0 or stops early.
TEST_F(SearchFixture, SelectionKeysGiveTheOrderOfSelectBestMove) {
    std::mt19937 rng(17);
    for (int round = 0; round < 2000; round++) {
        MoveList a;
        const int n = 1 + int(rng() % 60);
        const int spread = 1 + int(rng() % (round % 2 ? 5 : 30000));  // many ties, or few
        for (int i = 0; i < n; i++) {
            a.addMove(i % 64, i / 64, 0);
            a.m[i].score = int(rng() % spread) - spread / 2;
        }
        const int from = int(rng() % 2);
        MoveList b = a;
        Search::SelectionKeys keys;
        keys.build(b, from);
        for (int i = from; i < n; i++) {
            Search::selectBestMove(a, i);
            keys.selectBest(b, i);
            ASSERT_TRUE(a.m[i] == b.m[i] && a.m[i].score == b.m[i].score)
                << "round " << round << " slot " << i;
        }
    }
}

TEST_F(SearchFixture, PassedPawnPush) {
    struct Case {
        const char* fen;
        const char* move;
        bool passed;
    };
    const Case cases[] = {
        {"4k3/8/8/4P3/8/8/8/4K3 w - - 0 1", "e5e6", true},
        {"4k3/3p4/8/4P3/8/8/8/4K3 w - - 0 1", "e5e6", false},  // d7 guards e6's way
        {"4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", "e4e5", false},    // only the fifth rank
        {"4k3/8/8/8/4p3/8/8/4K3 b - - 0 1", "e4e3", true},
        {"4k3/8/8/8/4p3/8/5P2/4K3 b - - 0 1", "e4e3", false},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a7", false},  // not a pawn
    };
    for (const auto& c : cases) {
        auto sc = makeSearch(c.fen);
        EXPECT_EQ(Search::isPassedPawnPush(pos, uci(c.move)), c.passed) << c.fen << " " << c.move;
    }
}

TEST_F(SearchFixture, MoveExtension) {
    // Recapture on the square of the previous capture that does not lose.
    auto sc = makeSearch("4k3/8/8/3p4/4N3/8/8/4K3 w - - 0 1");
    EXPECT_EQ(sc->moveExtension(uci("e4d6"), 35), 0);  // not on the recapture square
    // Retaking a knight that nothing defends: 398 > 398 - 50.
    auto sc2 = makeSearch("4k3/8/8/3n4/8/4N3/8/4K3 w - - 0 1");
    EXPECT_EQ(sc2->moveExtension(uci("e3d5"), 35), 1);
    EXPECT_EQ(sc2->moveExtension(uci("e3d5"), -1), 0);
    // Defended by a pawn the exchange is even, 0, and earns nothing.
    auto sc2b = makeSearch("4k3/8/2p5/3n4/8/4N3/8/4K3 w - - 0 1");
    EXPECT_EQ(sc2b->moveExtension(uci("e3d5"), 35), 0);
    // Taking the last piece into a pawn ending.
    auto sc3 = makeSearch("4k3/4p3/8/3n4/4P3/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(sc3->moveExtension(uci("e4d5"), -1), 1);
    auto sc4 = makeSearch("4k3/4p3/8/3n4/4P3/8/4P3/4KB2 w - - 0 1");
    EXPECT_EQ(sc4->moveExtension(uci("e4d5"), -1), 0);  // the mover still has a bishop
}

TEST_F(SearchFixture, CutOffUpdatesKillersAndHistoryOnlyForQuietMoves) {
    // Any move fails high against beta -2000. First a capture (the hanging queen is
    // taken first): neither table changes.
    auto sc = makeSearch("4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1");
    const int s = sc->negaScout(false, false, -2001, -2000, 3, 2, -1, false);
    EXPECT_GE(s, -2000);
    EXPECT_EQ(kt->firstKiller(3), 0);
    for (int p = Piece::WKING; p <= Piece::BPAWN; p++)
        for (int sq = 0; sq < 64; sq++)
            EXPECT_EQ(ht->getCount(p, sq), 0);
    // Then a quiet move: it becomes the killer of the ply and gains history.
    auto sc2 = makeSearch("4k3/8/8/8/8/8/8/3RK3 w - - 0 1");
    sc2->negaScout(false, false, -2001, -2000, 3, 2, -1, false);
    const int code = kt->firstKiller(3);
    ASSERT_NE(code, 0);
    const int from = code & 63, to = (code >> 6) & 63;
    EXPECT_EQ(ht->getScore(pos.getPiece(from), to), HistoryTable::MAX_SCORE);
    EXPECT_EQ(ht->getCount(pos.getPiece(from), to), HistoryTable::depthWeight(2));
}

// Restores the file-less tablebase layer when a test ends.
struct TableSourcesScope {
    ~TableSourcesScope() { tbtest::useSources(tbtest::Sources::NONE); }
};

TEST_F(RootFixture, TablebasesInTheSearch) {
    struct Case {
        tbtest::Sources sources;
        const char* name;
    };
    const Case cases[] = {{tbtest::Sources::GAVIOTA, "gaviota"},
                          {tbtest::Sources::SYZYGY, "syzygy"},
                          {tbtest::Sources::BOTH, "both"}};
    TableSourcesScope restore;
    for (const auto& c : cases) {
        if (!tbtest::useSources(c.sources)) {
            std::cout << "tablebase files missing for " << c.name << "\n";
            continue;
        }
        ASSERT_TRUE(TBProbe::tbAvailable()) << c.name;
        tt.clear();
        // The rook mate in 5 that the plain search proves only as a mate in 6.
        auto r = makeReported(rookMateFen);
        const Move best = search(*r.sc, -1, 20000000);
        EXPECT_TRUE(isLegalMove(pos, best)) << c.name;
        EXPECT_GT(r.sc->getTbHits(), 0) << c.name;
        EXPECT_GT(best.score, MATE_THRESHOLD) << c.name;
        if (c.sources != tbtest::Sources::SYZYGY) {
            // Distance-to-mate files: the exact mate, and the reported line ends in mate.
            EXPECT_EQ(best.score, MATE_SCORE - 9) << c.name;
            ASSERT_FALSE(r.rec->pvs.empty());
            Position p = pos;
            for (const Move& m : r.rec->pvs.back().pv) {
                ASSERT_TRUE(isLegalMove(p, m)) << c.name;
                UndoInfo ui;
                p.makeMove(m, ui);
            }
            EXPECT_TRUE(testutil::checkmated(p)) << c.name;
        }
        // A drawn ending: king and knight against king.
        tt.clear();
        auto d = makeSearch("8/8/8/3k4/8/8/2N5/3K4 w - - 0 1");
        EXPECT_EQ(search(*d, 12).score, 0) << c.name;
    }
}

}  // namespace
