// Engine control: the "info" line texts, move text, option changes at once and
// after a search, the root position and its hash list, limits and "bestmove".
#include "engineControl.hpp"
#include "computerPlayer.hpp"
#include "lineCapture.hpp"
#include "moveGen.hpp"
#include "parameters.hpp"
#include "textio.hpp"
#include "workerThread.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Every test gets a fresh fixture object, but the option values behind UciParams are shared by the
// whole process. A test that changes one therefore has to put it back, or a later test starts from
// the wrong defaults.
class EngineControlTest : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite, so no test may rely on it to
    // reset anything.
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }

    static Move uci(const std::string& s) { return TextIO::parseUciMove(s); }
    static std::vector<Move> moves(const std::vector<std::string>& texts) {
        std::vector<Move> ret;
        for (const auto& t : texts)
            ret.push_back(uci(t));
        return ret;
    }
    // The one "bestmove" line among lines, checked for form and legality in pos.
    // With noMoveAllowed, "bestmove 0000" passes too (no root move to search).
    static void expectOneLegalBestMove(const std::vector<std::string>& lines, const Position& pos,
                                       bool noMoveAllowed = false) {
        int n = 0;
        for (const std::string& l : lines) {
            // rfind with start position 0 can match only at index 0, which makes it a plain prefix
            // test.
            if (l.rfind("bestmove", 0) != 0)
                continue;
            n++;
            // Extraction past the end of the line leaves the remaining strings empty, so an empty
            // p below means that the engine offered no ponder move.
            std::istringstream is(l);
            std::string w, best, p, ponderText;
            is >> w >> best >> p >> ponderText;
            const MoveList legal = MoveGenerator::legalMoves(pos);
            // The line has been counted in n already, so the null move still has to appear exactly
            // once. Comparing the whole line also rules out a ponder part after it.
            if (legal.size == 0 || (noMoveAllowed && best == "0000")) {
                EXPECT_EQ(l, "bestmove 0000");
                continue;
            }
            const Move bm = uci(best);
            // A failing ASSERT leaves only this helper, not the calling test, and the count check
            // at the end is then skipped.
            ASSERT_TRUE(EngineControl::isLegalMove(pos, bm)) << l;
            if (!p.empty()) {
                ASSERT_EQ(p, "ponder") << l;
                UndoInfo ui;
                // The ponder move is the reply to bm, so its legality is judged on a copy of the
                // position with bm already played.
                Position after = pos;
                after.makeMove(bm, ui);
                EXPECT_TRUE(EngineControl::isLegalMove(after, uci(ponderText))) << l;
            }
        }
        EXPECT_EQ(n, 1);
    }
};

TEST_F(EngineControlTest, MoveToString) {
    EXPECT_EQ(EngineControl::moveToString(Move()), "0000");
    EXPECT_EQ(EngineControl::moveToString(Move(E1, G1, Piece::EMPTY)), "e1g1");
    // Squares count eight to a rank, so A1 + 48 is six ranks up, a7, and H1 + 8 below is h2. The
    // promotion letter is lower case for White's and Black's pieces alike.
    EXPECT_EQ(EngineControl::moveToString(Move(A1 + 48, A8, Piece::WKNIGHT)), "a7a8n");
    EXPECT_EQ(EngineControl::moveToString(Move(H1 + 8, H1, Piece::BQUEEN)), "h2h1q");
    EXPECT_EQ(EngineControl::moveToString(Move(H1 + 8, G1, Piece::BROOK)), "h2g1r");
    EXPECT_EQ(EngineControl::moveToString(Move(B1 + 48, B8, Piece::WBISHOP)), "b7b8b");
}

TEST_F(EngineControlTest, InfoLines) {
    LineCapture os;
    EngineControl::SearchListener l(os);
    const std::vector<Move> pv = moves({"e2e4", "e7e5", "g1f3"});
    l.notifyDepth(7);
    l.notifyCurrMove(uci("g1f3"), 3);
    l.notifyPV(12, 35, 1530, 2000000, 1307189, false, false, false, pv, -1, 0);
    // With both bound flags set only "upperbound" is printed, as the fourth expected line shows.
    l.notifyPV(12, 35, 1530, 2000000, 1307189, false, true, true, pv, -1, 0);
    // The last but one argument is a zero-based line index: 0 prints "multipv 1", 2 prints
    // "multipv 3", and -1 leaves the field out. A tbhits count of 0 is left out as well.
    l.notifyPV(12, 35, 1530, 2000000, 1307189, false, false, true, pv, 0, 0);
    l.notifyPV(9, 3, 10, 7, 700, true, false, false, moves({"a7a8n"}), 2, 12);
    // An empty move list still prints the word "pv", with no space after it.
    l.notifyPV(9, -2, 10, 7, 700, true, true, false, {}, -1, 0);
    // Values at the edge of their types: the time and speed are the largest 32-bit int, the node
    // count needs more than 32 bits and the tbhits count is the largest 64-bit unsigned value. A
    // narrower type on the way to the text would change the digits.
    l.notifyPV(30, -31999, 2147483647, 5000000000ULL, 2147483647, false, false, false, pv, -1,
               18446744073709551615ULL);
    l.notifyStats(1000, 2000, 0, 500);
    // 2^32 + 5 has to print as 4294967301; cut to 32 bits it would print as 5.
    l.notifyStats(4294967296ULL + 5, 3, 500, 1);
    const std::vector<std::string> expected = {
        "info depth 7",
        "info currmove g1f3 currmovenumber 3",
        "info depth 12 score cp 35 time 1530 nodes 2000000 nps 1307189 pv e2e4 e7e5 g1f3",
        "info depth 12 score cp 35 upperbound time 1530 nodes 2000000 nps 1307189 pv e2e4 e7e5 g1f3",
        "info depth 12 score cp 35 lowerbound time 1530 nodes 2000000 nps 1307189 multipv 1 pv e2e4 e7e5 "
        "g1f3",
        "info depth 9 score mate 3 time 10 nodes 7 nps 700 tbhits 12 multipv 3 pv a7a8n",
        "info depth 9 score mate -2 upperbound time 10 nodes 7 nps 700 pv",
        "info depth 30 score cp -31999 time 2147483647 nodes 5000000000 nps 2147483647 tbhits "
        "18446744073709551615 pv e2e4 e7e5 g1f3",
        "info nodes 1000 nps 2000 time 500",
        "info nodes 4294967301 nps 3 tbhits 500 time 1",
    };
    EXPECT_EQ(os.buf.lines(), expected);
    EXPECT_EQ(os.buf.splitLines(), 0);  // every line went out in one write
}

TEST_F(EngineControlTest, OptionValuesKeepTheirCase) {
    LineCapture os;
    EngineControl ec(os);
    ec.setOption("bookfile", "/Data/Books/Main.BIN", true);
    EXPECT_EQ(UciParams::bookFile->stringValue(), "/Data/Books/Main.BIN");
    // Only the comparison with the fixed word ignores case; the path set above had to come back
    // with its capitals intact.
    ec.setOption("BOOKFILE", "<EMPTY>", true);  // the fixed word in any case
    EXPECT_EQ(UciParams::bookFile->stringValue(), "");
    ec.setOption("uci_opponent", "GM 2700 computer X", true);
    EXPECT_EQ(UciParams::opponent->stringValue(), "GM 2700 computer X");
    ec.setOption("uci_opponent", "<empty>", false);
    EXPECT_EQ(UciParams::opponent->stringValue(), "");
    ec.setOption("ponder", "FALSE", true);
    EXPECT_FALSE(UciParams::ponder->boolValue());
    ec.setOption("Ponder", "True", true);
    EXPECT_TRUE(UciParams::ponder->boolValue());
    ec.setOption("no such option", "1", true);  // ignored
    ec.setOption("multipv", "257", true);       // out of range: ignored
    EXPECT_EQ(UciParams::multiPV->intValue(), 1);
    // Neither the unknown name nor the value out of range produces any output.
    EXPECT_TRUE(os.buf.lines().empty());
}

TEST_F(EngineControlTest, HashSize) {
    LineCapture os;
    EngineControl ec(os);
    // 16 MB over 2^20 entries is 16 bytes an entry, the figure behind the sizes below.
    EXPECT_EQ(ec.getTT().entryCount(), uint64_t(1) << 20);  // default 16 MB
    struct Case {
        const char* mb;
        int log2;
    };
    // The entry count is the largest power of two that fits. 100 MB has room for 6553600 entries,
    // between 2^22 and 2^23, so it gives 2^22 just as 64 MB does, while 63 MB falls to 2^21.
    for (const Case c : {Case{"1", 16}, Case{"100", 22}, Case{"64", 22}, Case{"63", 21}, Case{"3", 17}}) {
        ec.setOption("hash", c.mb, true);
        EXPECT_EQ(ec.getTT().entryCount(), uint64_t(1) << c.log2) << c.mb;
    }
    // Back to the default, which other tests expect when they create their engine.
    ec.setOption("hash", "16", true);
}

TEST_F(EngineControlTest, RootPositionAndHashList) {
    LineCapture os;
    EngineControl ec(os);
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    SearchParams sp;
    sp.depth = 1;
    // e7e5 resets the half-move clock: the list holds the four keys after it.
    const auto ml = moves({"e2e4", "e7e5", "g1f3", "b8c6", "f3g1", "c6b8"});
    ec.startSearch(start, ml, sp);
    ec.stopSearch();
    Position p = start;
    std::vector<uint64_t> keys;
    for (const Move& m : ml) {
        // The key is taken before the move is made, so keys[i] belongs to the position in which
        // ml[i] is played. keys[2] is thus the position after e7e5, and the final position, now
        // the root, is not among them.
        keys.push_back(p.hashKey);
        UndoInfo ui;
        p.makeMove(m, ui);
    }
    EXPECT_EQ(TextIO::writeFen(ec.getPos()), TextIO::writeFen(p));
    ASSERT_EQ(ec.getPosHashListSize(), 4);
    // The vector is longer than its used part: 6 + 200 = 206 slots, of which getPosHashListSize
    // says that 4 hold keys. Code reading the list has to go by that count and not by size().
    EXPECT_EQ(ec.getPosHashList().size(), ml.size() + 200);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(ec.getPosHashList()[i], keys[2 + i]) << i;

    // Moves that are not legal end the replay, whoever sends them.
    ec.startSearch(start, moves({"e2e4", "e2e4", "d7d5"}), sp);
    // The second e2e4 is illegal, since it is Black's turn and e2 is empty. The replay stops
    // there, so d7d5 is dropped too, although it would be legal after the first move.
    ec.stopSearch();
    Position afterE4 = start;
    UndoInfo ui;
    afterE4.makeMove(uci("e2e4"), ui);
    EXPECT_EQ(TextIO::writeFen(ec.getPos()), TextIO::writeFen(afterE4));
    // e2e4 is a pawn move and resets the half-move clock, so no earlier position can recur and the
    // list is empty.
    EXPECT_EQ(ec.getPosHashListSize(), 0);
}

TEST_F(EngineControlTest, TimeLimitsOfTheGoCommand) {
    LineCapture os;
    EngineControl ec(os);
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    SearchParams sp;
    sp.wTime = sp.bTime = 60000;
    ec.startSearch(start, moves({"e2e4"}), sp);
    ec.stopSearch();
    EXPECT_EQ(ec.getTimeLimits(), (TimeLimits{2593, 9075, -1, -1, -1}));

    SearchParams inf = sp;
    inf.infinite = true;
    // Given together with infinite, the depth must have no effect: every limit stays at -1, which
    // stands for no limit.
    inf.depth = 3;
    ec.startSearch(start, {}, inf);
    ec.stopSearch();
    EXPECT_EQ(ec.getTimeLimits(), (TimeLimits{-1, -1, -1, -1, -1}));

    SearchParams big;
    big.nodes = int64_t(1) << 33;
    // Counted in single moves, a mate this distant would exceed a 32-bit int; the limit made from
    // it is expected at 2147483647, the largest one. The node limit of 2^33 has to survive in 64
    // bits.
    big.mate = 2000000000;
    ec.startPonder(start, {}, big);
    ec.stopSearch();
    EXPECT_EQ(ec.getTimeLimits(), (TimeLimits{-1, -1, -1, 2147483647, int64_t(1) << 33}));
    EXPECT_EQ(ec.getTT().getGeneration() > 0, true);
}

TEST_F(EngineControlTest, OneBestMovePerSearch) {
    struct Case {
        std::string fen;
        std::vector<std::string> searchMoves;
    };
    const Case cases[] = {
        {TextIO::startPosFEN, {}},
        {TextIO::startPosFEN, {"a2a3", "h2h4"}},
        {"7k/5QQ1/8/8/8/8/8/K7 b - - 0 1", {}},  // mated: no move
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", {}},  // stalemate
        {"k7/8/1K6/8/8/8/8/7R w - - 0 1", {}},   // mate in one
        {"7k/8/8/8/8/8/1r6/K7 w - - 0 1", {}},   // one legal move
        {TextIO::startPosFEN, {"e2e5"}},         // no searchable move
    };
    for (const Case& c : cases) {
        // A new capture and engine for each case, so that the count of "bestmove" lines covers one
        // search only.
        LineCapture os;
        EngineControl ec(os);
        const Position pos = TextIO::parseFen(c.fen);
        SearchParams sp;
        sp.depth = 3;
        sp.searchMoves = moves(c.searchMoves);
        ec.startSearch(pos, {}, sp);
        // Waiting before the stop lets the depth limit end the search by itself; the stop must
        // then not add a second "bestmove".
        ASSERT_GE(os.buf.waitForPrefix("bestmove"), 0) << c.fen;
        ec.stopSearch();
        const auto lines = os.buf.lines();
        expectOneLegalBestMove(lines, pos, !c.searchMoves.empty());
        // Taking the last line also checks that nothing is printed after "bestmove".
        const std::string& last = lines.back();
        bool anyLegal = false;
        bool chosen = false;
        // If at least one listed move is legal, the answer has to be one of the list. With only
        // e2e5, which is illegal, it has to be "bestmove 0000".
        for (const auto& sm : c.searchMoves) {
            anyLegal |= EngineControl::isLegalMove(pos, uci(sm));
            chosen |= last.rfind("bestmove " + sm, 0) == 0;
        }
        if (!c.searchMoves.empty()) {
            EXPECT_TRUE(anyLegal ? chosen : last == "bestmove 0000") << last;
        }
    }
}

// The helpers and their tables are made when the Threads option changes, not by the
// next search; between searches no helper thread runs.
TEST_F(EngineControlTest, ThreadsChangeMakesTheHelpersAtOnce) {
    LineCapture os;
    EngineControl ec(os);
    // A reference to the engine's own object, so each option change below shows through it without
    // fetching it again.
    const ParallelData& pd = ec.getParallelData();
    EXPECT_EQ(pd.numHelperThreads(), 0);
    // The sequence both grows and shrinks the set of helpers, and ends with 1 so that the shared
    // option is left at no helpers.
    for (int threads : {4, 2, 6, 1}) {
        SCOPED_TRACE(threads);
        ec.setOption("threads", std::to_string(threads), true);
        // The main search thread counts as one of the threads, so 4 threads means 3 helpers.
        ASSERT_EQ(pd.numHelperThreads(), threads - 1);
        for (int i = 0; i < threads - 1; i++) {
            EXPECT_TRUE(pd.getWorker(i).hasTables()) << i;
            EXPECT_FALSE(pd.getWorker(i).threadRunning()) << i;
        }
        SearchParams sp;
        sp.depth = 3;
        ec.startSearch(TextIO::parseFen(TextIO::startPosFEN), {}, sp);
        ec.stopSearch();
        for (int i = 0; i < threads - 1; i++)
            EXPECT_FALSE(pd.getWorker(i).threadRunning()) << i;
    }
}

TEST_F(EngineControlTest, OptionChangeWaitsForTheSearch) {
    LineCapture os;
    EngineControl ec(os);
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    SearchParams sp;
    // An infinite search cannot finish by itself, so the option changes below are sure to arrive
    // while it runs.
    sp.infinite = true;
    ec.startSearch(start, {}, sp);
    ec.setOption("Hash", "64", true);
    ec.setOption("nonexistent", "1", true);
    // "Hash" and "hash" name the same option, so the pending 64 gives way to 32.
    ec.setOption("hash", "32", true);  // replaces the first change
    ec.setOption("BookFile", "/Some/Path", true);
    EXPECT_EQ(ec.getTT().entryCount(), uint64_t(1) << 20);
    EXPECT_EQ(UciParams::bookFile->stringValue(), "");
    EXPECT_TRUE(ec.isSearching());
    ec.stopSearch();
    EXPECT_FALSE(ec.isSearching());
    // 32 MB gives 2^21 entries; 2^22 would mean that the first, replaced change had won.
    EXPECT_EQ(ec.getTT().entryCount(), uint64_t(1) << 21);
    EXPECT_EQ(UciParams::bookFile->stringValue(), "/Some/Path");
    expectOneLegalBestMove(os.buf.lines(), start);
    ec.setOption("hash", "16", false);
    ec.setOption("bookfile", "<empty>", false);
}

// The search thread starts on the caller's CPU (it would wait for another CPU's task
// on a busy machine), but neither it nor the caller stays on that one CPU.
TEST_F(EngineControlTest, SearchThreadRunsOnTheCallersCpus) {
    // A sanitizer's runtime starts its own thread at the first thread start: not here.
    std::thread([] {}).join();
    // Saved before the engine exists, because creating it narrows this thread's mask; the last
    // line of the test puts the mask back.
    cpu_set_t before;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(before), &before), 0);
    if (CPU_COUNT(&before) < 2)
        GTEST_SKIP() << "a single CPU";
    LineCapture os;
    EngineControl ec(os);
    cpu_set_t caller;  // the engine binds its creating thread to search thread 0's CPUs
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(caller), &caller), 0);
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    SearchParams sp;
    sp.infinite = true;
    for (int i = 0; i < 20; i++) {
        ec.startSearch(start, {}, sp);
        cpu_set_t after;
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(after), &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&after, &caller));
        // Output from the search shows that its thread is up and running before the masks are
        // read.
        ASSERT_GE(os.buf.waitForPrefix("info depth 2", os.buf.lineCount()), 0);
        // Every thread of the process, the search thread among them.
        int single = 0, threads = 0;
        // On Linux this directory has one entry per thread, named by its thread id, which
        // sched_getaffinity accepts in place of a process id.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            cpu_set_t set;
            if (sched_getaffinity(std::stoi(task.path().filename().string()), sizeof(set), &set) != 0)
                continue;  // a thread that has just ended
            threads++;
            single += CPU_COUNT(&set) == 1;
        }
        // At least the caller and the search thread, so an empty or failed scan cannot pass
        // unnoticed.
        EXPECT_GE(threads, 2);
        // When the caller itself is bound to a single CPU, threads that share its mask count as
        // single too, and the check would say nothing.
        if (CPU_COUNT(&caller) > 1) {
            EXPECT_EQ(single, 0);
        }
        ec.stopSearch();
    }
    pthread_setaffinity_np(pthread_self(), sizeof(before), &before);
}

TEST_F(EngineControlTest, PonderHitAndStop) {
    LineCapture os;
    EngineControl ec(os);
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    SearchParams sp;
    sp.depth = 1;  // not applied to a ponder search, before or after ponderhit
    ec.startPonder(start, {}, sp);
    EXPECT_TRUE(ec.isSearching());
    ec.ponderHit();  // no time limit: the search goes on until "stop"
    EXPECT_TRUE(ec.isSearching());
    ec.stopSearch();
    EXPECT_FALSE(ec.isSearching());
    expectOneLegalBestMove(os.buf.lines(), start);

    // With a clock, ponderhit starts the clock's limits.
    LineCapture os2;
    EngineControl ec2(os2);
    SearchParams clock;
    clock.wTime = clock.bTime = 2000;
    ec2.startPonder(start, {}, clock);
    ec2.ponderHit();
    // No stop has been sent yet, so "bestmove" can come only from the clock's limits ending the
    // search.
    ASSERT_GE(os2.buf.waitForPrefix("bestmove"), 0);
    ec2.stopSearch();
    expectOneLegalBestMove(os2.buf.lines(), start);
}

// In analysis mode the evaluation trace goes to the engine's own output, as
// "info string" lines, and nothing to standard output.
TEST_F(EngineControlTest, AnalysisTraceIsUci) {
    LineCapture os;
    std::vector<std::string> lines;
    // Capturing starts before the engine is created and is read after the inner block has
    // destroyed it, so output from its construction and destruction would be caught as well.
    testing::internal::CaptureStdout();
    {
        EngineControl ec(os);
        ec.setOption("UCI_AnalyseMode", "true", false);
        SearchParams sp;
        sp.depth = 1;
        ec.startSearch(TextIO::parseFen(TextIO::startPosFEN), {}, sp);
        os.buf.waitForPrefix("bestmove");
        ec.stopSearch();
        ec.setOption("UCI_AnalyseMode", "false", false);
        lines = os.buf.lines();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Guards the fixed indices below, the highest of which is 17.
    ASSERT_GE(lines.size(), 18u);
    EXPECT_EQ(lines[0], "info string eval mtrlraw:0");
    EXPECT_EQ(lines[16], "info string eval staleP :0");
    EXPECT_EQ(lines[17], "info string Eval: 0.00");
}

TEST_F(EngineControlTest, NewGameBetweenAndDuringSearches) {
    LineCapture os;
    EngineControl ec(os);
    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    SearchParams sp;
    sp.infinite = true;
    ec.startSearch(start, {}, sp);
    // The running search is ended first, and its "bestmove" still goes out.
    ec.newGame();  // never clears the tables under a running search
    EXPECT_FALSE(ec.isSearching());
    expectOneLegalBestMove(os.buf.lines(), start);
    TTEntry ent;
    // This position was the root of the search just ended, so finding no entry for its key shows
    // that the table was cleared after that search.
    ec.getTT().probe(start.hashKeyWithClock(), ent);
    EXPECT_EQ(ent.getType(), BoundType::EMPTY);
}

}  // namespace
