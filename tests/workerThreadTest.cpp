#include "workerThread.hpp"
#include "parallelTestUtil.hpp"
#include "parameters.hpp"
#include "search.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A helper's stop handler over a split point of thread 0, with no helper thread running.
struct HandlerFixture : ParallelOwner {
    explicit HandlerFixture(int helperNo = 1) : wt(helperNo, pd, tt) {
        sp = splitPoint(TextIO::startPosFEN, 10, 11, 8);
        Position pos = TextIO::parseFen(TextIO::startPosFEN);
        SearchTableRefs refs{tt, *kt, *ht, *et};
        sc = std::make_unique<Search>(pos, hashList, 0, refs, pd, sp, treeLog);
    }
    std::unique_ptr<ThreadStopHandler> handler(int myPrio) {
        return std::make_unique<ThreadStopHandler>(wt, pd, *sp, sp->spMoves[1], *sc, 10, 0, myPrio);
    }
    // A queued split point whose next move is needed with probability p (type 2 nodes).
    void offerWork(int failLows, int failHighsAtFirst) {
        for (int i = 0; i < failLows; i++)
            pd.fhInfo.recordResult(-1, 3, false, false);
        for (int i = 0; i < failHighsAtFirst; i++)
            pd.fhInfo.recordResult(-1, 0, true, false);
        better = splitPoint(TextIO::startPosFEN, 0, 1, 9, nullptr, -1);
        pd.spQueue.add(better);
    }

    WorkerThread wt;
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    TreeLoggerWriter treeLog;
    std::shared_ptr<SplitPoint> sp, better;
    std::unique_ptr<Search> sc;
};

// The queue is asked on calls 1, 2, 3, 4, 6, 8, 11, 14, 18, 23, 29: better work that
// arrives after call 4 is seen on call 6.
TEST(ThreadStopHandlerTest, ExpensiveCheckThinsOut) {
    const int schedule[] = {1, 2, 3, 4, 6, 8, 11, 14, 18, 23, 29};
    for (int k = 0; k + 1 < int(std::size(schedule)); k++) {
        HandlerFixture f;
        auto h = f.handler(200);
        for (int call = 1; call <= schedule[k]; call++)
            ASSERT_FALSE(h->shouldStop()) << call;
        f.offerWork(0, 0);  // fresh statistics: priority 500
        ASSERT_EQ(f.better->getPriority(), 500);
        for (int call = schedule[k] + 1; call < schedule[k + 1]; call++)
            ASSERT_FALSE(h->shouldStop()) << "call " << call << " after " << schedule[k];
        EXPECT_TRUE(h->shouldStop()) << "call " << schedule[k + 1];
    }
}

TEST(ThreadStopHandlerTest, BetterWorkMustBeClearlyBetter) {
    {
        HandlerFixture f;
        f.offerWork(3, 7);  // 0.3
        EXPECT_EQ(f.better->getPriority(), 300);
        auto h = f.handler(200);  // 300 > 220, but 300 < 200 + 800 * 0.25
        for (int call = 0; call < 100; call++)
            ASSERT_FALSE(h->shouldStop());
    }
    {
        HandlerFixture f;
        f.offerWork(9, 11);  // 0.45
        EXPECT_EQ(f.better->getPriority(), 450);
        EXPECT_TRUE(f.handler(200)->shouldStop());
        EXPECT_FALSE(f.handler(430)->shouldStop());  // not more than 20 above
    }
    {
        // A helper never abandons a move of a split point of its own thread.
        HandlerFixture f(0);
        f.offerWork(0, 0);
        auto h = f.handler(100);
        for (int call = 0; call < 100; call++)
            ASSERT_FALSE(h->shouldStop());
    }
}

TEST(ThreadStopHandlerTest, CheapTestsStopAtOnce) {
    {
        HandlerFixture f;
        auto h = f.handler(200);
        EXPECT_FALSE(h->shouldStop());
        f.sp->spMoves[1].canceled = true;  // taken over, or a sibling failed high
        EXPECT_TRUE(h->shouldStop());
    }
    {
        HandlerFixture f;
        auto h = f.handler(200);
        f.sp->alpha = 12;  // the window moved
        EXPECT_TRUE(h->shouldStop());
    }
    {
        HandlerFixture f;
        auto h = f.handler(200);
        f.pd.spQueue.setStopped(true);
        EXPECT_TRUE(h->shouldStop());
    }
}

// Node totals are pushed while the search runs and are exact when it ends.
TEST(ThreadStopHandlerTest, ReportsNodes) {
    HandlerFixture f;
    f.pd.setNumWorkers(1);  // helper 1 has its flag
    f.pd.totalHelperNodes = 0;
    f.sc->setThreadNo(1);
    f.sc->setStopHandler(f.handler(200));
    for (int depth = 1; depth <= 9 && f.sc->getTotalNodes() < 20000; depth++)
        f.sc->negaScout(false, false, -300, 300, 1, depth, -1, false);
    EXPECT_GT(f.sc->getTotalNodes(), 3000);
    EXPECT_GT(f.pd.totalHelperNodes.load(), 0);  // reported along the way
    f.sc->setStopHandler(nullptr);
    EXPECT_EQ(f.pd.totalHelperNodes.load(), f.sc->getTotalNodes());
}

// The search a helper builds for a split-point move sees the line from the root as
// its owner does: the split point's own key last, and returns to positions of the
// search path counted as draws at once.
struct HelperSearchFixture : ParallelOwner {
    // X: white a queen up. After 1.Nf3 Nf6 2.Ng1 (ply 3, black to move) the move Ng8
    // returns to X.
    HelperSearchFixture() {
        Position p = TextIO::parseFen("6n1/4k3/8/8/8/8/4K3/3Q2N1 w - - 0 1");
        for (const char* uci : {"g1f3", "g8f6", "f3g1"}) {
            line.push_back(p.hashKey);
            UndoInfo ui;
            p.makeMove(TextIO::parseUciMove(uci), ui);
        }
        node = p;
    }
    std::shared_ptr<SplitPoint> splitPointAtNode(int posHashFirstNew) {
        SearchPlyInfo pi;
        pi.allowNullMove = false;
        auto sp = std::make_shared<SplitPoint>(0, nullptr, 2, node, line, 3, pi, *kt, *ht, -50, 50, 3, 5,
                                               posHashFirstNew);
        sp->addMove(0, SplitMoveEntry(TextIO::parseUciMove("e7e6"), 0, 4, -1, false));
        sp->addMove(1, SplitMoveEntry(TextIO::parseUciMove("f6g8"), 0, 4, -1, false));
        return sp;
    }
    int searchNg8(const std::shared_ptr<SplitPoint>& sp) {
        SearchTableRefs refs{tt, *kt, *ht, *et};
        tt.clear();
        std::unique_ptr<Search> sc = WorkerThread::makeSearch(sp, 1, refs, pd, treeLog, 1, 100);
        EXPECT_EQ(TextIO::writeFen(sc->getPosition()), "6n1/4k3/8/8/8/8/4K3/3Q2N1 w - - 4 3");
        return -sc->negaScout(false, false, -50, 50, 4, 4, -1, false);
    }
    Position node;
    std::vector<uint64_t> line;
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    TreeLoggerWriter treeLog;
};

TEST(HelperSearchTest, ReturnToThePathIsADraw) {
    HelperSearchFixture f;
    EXPECT_EQ(f.searchNg8(f.splitPointAtNode(0)), 0);
    // When the line before the node is game history, one return is no draw yet.
    EXPECT_LT(f.searchNg8(f.splitPointAtNode(3)), -500);
}

TEST(HelperSearchTest, PlyRecords) {
    HelperSearchFixture f;
    auto sp = f.splitPointAtNode(0);
    SearchTableRefs refs{f.tt, *f.kt, *f.ht, *f.et};
    for (bool useNull : {false, true}) {
        UciParams::useNullMove->setFromText(useNull ? "true" : "false");
        std::unique_ptr<Search> sc = WorkerThread::makeSearch(sp, 1, refs, f.pd, f.treeLog, 1, 100);
        for (int ply = 0; ply < Search::MAX_PLY; ply++)
            if (ply != 3) {
                EXPECT_EQ(sc->getPlyInfo(ply).allowNullMove, useNull) << ply;
            }
        const SearchPlyInfo& pi = sc->getPlyInfo(3);
        EXPECT_FALSE(pi.allowNullMove);  // the split point's own record
        EXPECT_EQ(pi.currentMove, TextIO::parseUciMove("f6g8"));
        EXPECT_EQ(pi.currentMoveNo, 1);
    }
}

TEST(ParallelDataTest, WorkersAndFlags) {
    ParallelOwner o;
    EXPECT_EQ(o.pd.numHelperThreads(), 0);
    EXPECT_EQ(o.pd.numFailHighFlags(), 1);
    o.pd.setNumWorkers(3);
    EXPECT_EQ(o.pd.numHelperThreads(), 3);
    EXPECT_EQ(o.pd.numFailHighFlags(), 4);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(o.pd.getWorker(i).getThreadNo(), i + 1);
        EXPECT_FALSE(o.pd.getWorker(i).threadRunning());
    }
    o.pd.setFailHighFlag(2);
    EXPECT_FALSE(o.pd.takeFailHighFlag(1));
    EXPECT_TRUE(o.pd.takeFailHighFlag(2));
    EXPECT_FALSE(o.pd.takeFailHighFlag(2));
    o.pd.setFailHighFlag(3);
    o.pd.setNumWorkers(1);  // fresh flags
    EXPECT_EQ(o.pd.numFailHighFlags(), 2);
    EXPECT_FALSE(o.pd.takeFailHighFlag(1));
    o.pd.setFailHighFlag(7);  // no such thread: ignored
    EXPECT_FALSE(o.pd.takeFailHighFlag(7));
    o.pd.startWorkers();
    EXPECT_TRUE(o.pd.getWorker(0).threadRunning());
    o.pd.stopWorkers();
    EXPECT_FALSE(o.pd.getWorker(0).threadRunning());
    EXPECT_TRUE(o.pd.spQueue.isStopped());
    o.pd.setNumWorkers(0);
    EXPECT_EQ(o.pd.numFailHighFlags(), 1);
}

// Preparing makes every helper's tables ahead of the start and leaves no thread
// running; helpers added later get theirs at the next preparation.
TEST(ParallelDataTest, PreparedWorkersHaveTheirTablesAndNoThread) {
    ParallelOwner o;
    o.pd.setNumWorkers(5);
    for (int i = 0; i < 5; i++)
        EXPECT_FALSE(o.pd.getWorker(i).hasTables()) << i;
    o.pd.prepareWorkers();
    for (int i = 0; i < 5; i++) {
        EXPECT_TRUE(o.pd.getWorker(i).hasTables()) << i;
        EXPECT_FALSE(o.pd.getWorker(i).threadRunning()) << i;
    }
    o.pd.setNumWorkers(7);
    EXPECT_FALSE(o.pd.getWorker(6).hasTables());
    o.pd.prepareWorkers();
    EXPECT_TRUE(o.pd.getWorker(6).hasTables());
    EXPECT_EQ(o.pd.startWorkers(), 7);
    o.pd.stopWorkers();
    o.pd.setNumWorkers(0);
}

}  // namespace
