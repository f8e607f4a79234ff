#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "moveGen.hpp"
#include "search.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The tables and the search over one position.
class SearchFixture : public ::testing::Test {
protected:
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
    TranspositionTable tt{10};
    std::unique_ptr<KillerMoves> kt = std::make_unique<KillerMoves>();
    std::unique_ptr<HistoryTable> ht = std::make_unique<HistoryTable>();
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    SearchTableRefs refs{tt, *kt, *ht, *et};
    ParallelData pd{tt};
    TreeLoggerWriter treeLog;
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

} // namespace
