// Real searches written to the search-tree log: this program compiles the search with
// tree logging, so every search thread writes treelog.dmp.N in the working directory.
#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "searchTestUtil.hpp"
#include "tempDir.hpp"
#include "textio.hpp"
#include "treeLogger.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sstream>
#include <unistd.h>

using testutil::TempDir;

namespace {

class TreeLogSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
    void SetUp() override {
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override { std::filesystem::current_path(oldDir); }

    // Walks every node of the file: each one ended (nothing stopped the search), its
    // position, replayed from the log's moves, has the key the search stored, and its ply
    // follows its parent's. Returns the number of nodes.
    static int checkNodes(TreeLoggerReader& r) {
        int nodes = 0;
        TreeLoggerEntry e, start, end, parent;
        for (int64_t i = 0; i < int64_t(r.getNumEntries()); i++) {
            r.readEntry(i, e);
            if (e.type != EntryType::NODE_START)
                continue;
            nodes++;
            if (!r.readNodeEntries(i, start, end)) {
                ADD_FAILURE() << "node " << i << " has no end";
                continue;
            }
            EXPECT_EQ(r.getPosition(i).hashKeyWithClock(), end.hashKey) << "node " << i;
            EXPECT_TRUE(end.score <= start.alpha  ? end.scoreType == 3
                        : end.score >= start.beta ? end.scoreType == 2
                                                  : end.scoreType == 1)
                << "node " << i;
            r.readEntry(start.parentIndex, parent);
            const Move m = TreeLoggerEntry::decodeMove(start.move);
            if (parent.type == EntryType::NODE_START)
                EXPECT_EQ(start.ply, parent.ply + (m.from == 1 && m.to == 1 ? 0 : 1)) << "node " << i;
            else
                EXPECT_EQ(start.ply, 1) << "node " << i;
        }
        return nodes;
    }

    TempDir dir;
    std::filesystem::path oldDir;
};

TEST_F(TreeLogSearchTest, OneThreadLogsEveryNodeAndTheBrowserWalksThem) {
    const Position pos = TextIO::parseFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    testutil::SearchTables t(16);
    std::vector<uint64_t> hashList(Search::MAX_PLY);
    Search sc(pos, hashList, 0, t.refs, t.pd, nullptr, t.treeLog);
    const Move best = sc.iterativeDeepening(MoveGenerator::legalMoves(pos), 5, -1, false, 1, false, 0);
    EXPECT_FALSE(t.treeLog.isOpened());  // closed when the search ends
    ASSERT_TRUE(std::filesystem::exists("treelog.dmp.0"));
    EXPECT_FALSE(std::filesystem::exists("treelog.dmp.1"));

    std::ostringstream out;
    TreeLoggerReader r(out);
    r.open("treelog.dmp.0");
    EXPECT_EQ(out.str(), "Computing forward pointers...\nComputing forward pointers... done\n");
    const int nodes = checkNodes(r);
    EXPECT_GT(nodes, 1000);
    EXPECT_LT(nodes, 100000);

    // The root position starts the file, and the last best child of its moves is the move found.
    std::vector<int64_t> positions, children;
    r.getChildren(-1, positions);
    ASSERT_EQ(positions, std::vector<int64_t>{0});
    TreeLoggerReader::PositionInfo info;
    r.readPosition(0, info);
    EXPECT_EQ(TextIO::writeFen(info.pos), TextIO::writeFen(pos));
    r.getChildren(0, children);
    EXPECT_GT(children.size(), size_t(MoveGenerator::legalMoves(pos).size));
    r.close();

    std::istringstream in("0\nlb\nq\n");
    std::ostringstream browsed;
    TreeLoggerReader::main("treelog.dmp.0", in, browsed);
    const std::string text = browsed.str();
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    const size_t lbStart = text.find("Command:", text.find("Command:") + 1) + 8;
    const size_t lbEnd = text.find("Command:", lbStart);
    const std::string lb = text.substr(lbStart, lbEnd - lbStart);
    ASSERT_FALSE(lb.empty()) << text;
    const size_t lastLine = lb.rfind('\n', lb.size() - 2) + 1;
    std::istringstream last(lb.substr(lastLine));
    std::string childNo, index, v1, v2, move;
    last >> childNo >> index >> v1 >> v2 >> move;
    EXPECT_EQ(move, TextIO::formatUciMove(best)) << lb;
}

// Checks the log files of threads 0-2 and returns the number of split-point
// positions that the helpers' files hold.
int checkThreadFiles() {
    int helperPositions = 0;
    for (int thread = 0; thread <= 2; thread++) {
        const std::string file = std::string("treelog.dmp.").append(std::to_string(thread));
        if (!std::filesystem::exists(file))
            continue;  // that helper found no work
        std::ostringstream out;
        TreeLoggerReader r(out);
        r.open(file);
        std::vector<int64_t> positions;
        r.getChildren(-1, positions);
        for (int64_t p : positions) {
            TreeLoggerReader::PositionInfo info;
            r.readPosition(p, info);
            if (thread == 0) {
                EXPECT_EQ(info.threadNo, 0);
                continue;
            }
            // A split point of another thread, named by its node in that thread's file.
            EXPECT_TRUE(info.threadNo >= 0 && info.threadNo <= 2 && info.threadNo != thread) << file;
            EXPECT_GE(info.requestIndex, 3U) << file;
            helperPositions++;
        }
        // Helpers' searches may be stopped half-way; the nodes that ended must still check.
        TreeLoggerEntry e, start, end;
        for (int64_t i = 0; i < int64_t(r.getNumEntries()); i++) {
            r.readEntry(i, e);
            if (e.type == EntryType::NODE_START && r.readNodeEntries(i, start, end)) {
                EXPECT_EQ(r.getPosition(i).hashKeyWithClock(), end.hashKey) << file << " node " << i;
            }
        }
    }
    return helperPositions;
}

TEST_F(TreeLogSearchTest, HelperThreadsWriteFilesOfTheirOwn) {
    const Position pos =
        TextIO::parseFen("r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8");
    // Whether a helper gets work depends on scheduling; on a loaded machine a
    // search may end before any helper took a move, so search deeper until one did.
    int helperPositions = 0;
    for (int depth = 8; depth <= 11 && helperPositions == 0; depth++) {
        testutil::SearchTables t(18);
        t.pd.setNumWorkers(2);
        t.pd.startWorkers();
        std::vector<uint64_t> hashList(Search::MAX_PLY);
        Search sc(pos, hashList, 0, t.refs, t.pd, nullptr, t.treeLog);
        sc.iterativeDeepening(MoveGenerator::legalMoves(pos), depth, -1, false, 1, false, 0);
        t.pd.stopWorkers();
        helperPositions = checkThreadFiles();
    }
    EXPECT_GT(helperPositions, 0);
}

}  // namespace
