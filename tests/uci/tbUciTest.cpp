// Tablebases through the built program, as a chess interface uses them: exact mates
// with the line to the mate from the Gaviota files and from the tables the engine
// generates itself, Syzygy scores with table hits, root moves that keep the result,
// path changes between searches, and a stop during a generation.
#include "uciHarness.hpp"

#include "bitBoard.hpp"
#include "fifoTestUtil.hpp"
#include "splitText.hpp"
#include "syzygy/rtb-probe.hpp"
#include "syzygyTestUtil.hpp"
#include "tbgen.hpp"
#include "tbprobe.hpp"
#include "tbprobeTestUtil.hpp"
#include "textio.hpp"
#include "util/random.hpp"
#include "util/util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using tbtest::Sources;
using testutil::words;
using ucitest::Clock;
using ucitest::EngineProcess;

// Generating four-man tables takes seconds in optimised builds and minutes with the
// sanitizers; those builds use the three-man materials alone.
#ifdef NDEBUG
constexpr bool fourMenTables = true;
#else
constexpr bool fourMenTables = false;
#endif

struct PvLine {
    int depth = 0;
    bool mate = false;
    int score = 0;
    bool tbHits = false;
    std::vector<std::string> pv;
};

class TBUciTest : public ucitest::UciHarness {
protected:
    static std::optional<PvLine> parsePv(const std::string& line) {
        const auto w = words(line);
        if (w.size() < 4 || w[0] != "info" || w[1] != "depth" || line.find(" pv") == std::string::npos)
            return std::nullopt;
        PvLine p;
        p.depth = std::stoi(w[2]);
        size_t i = 3;
        for (; i < w.size() && w[i] != "pv"; i++) {
            if (w[i] == "score" && i + 2 < w.size()) {
                p.mate = w[i + 1] == "mate";
                p.score = std::stoi(w[i + 2]);
            } else if (w[i] == "tbhits") {
                p.tbHits = true;
            }
        }
        for (i++; i < w.size(); i++)
            p.pv.push_back(w[i]);
        return p;
    }

    static std::optional<PvLine> lastPv(const std::vector<std::string>& lines) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (auto p = parsePv(*it))
                return p;
        return std::nullopt;
    }

    static bool anyTbHits(const std::vector<std::string>& lines) {
        for (const auto& l : lines)
            if (l.rfind("info", 0) == 0 && l.find(" tbhits ") != std::string::npos)
                return true;
        return false;
    }

    // The position after the moves; false when one is illegal.
    static bool play(Position pos, const std::vector<std::string>& moves, Position& end) {
        if (!legalSequence(pos, moves))
            return false;
        for (const auto& t : moves) {
            UndoInfo ui;
            pos.makeMove(TextIO::parseUciMove(t), ui);
        }
        end = pos;
        return true;
    }

    static bool checkmated(Position pos) {
        MoveList ml;
        MoveGenerator::legalMoves(pos, ml);
        return ml.size == 0 && MoveGenerator::inCheck(pos);
    }

    // "score mate" of a distance-to-mate score at the root.
    static int mateMoves(int score) {
        const int plies = 31999 - std::abs(score);
        return score > 0 ? (plies + 1) / 2 : -(plies / 2);
    }

    // Reads until a principal variation line that reports the exact mate of score with a
    // line of its full length that ends in mate; the lines read. Sends "stop" when asked.
    static std::vector<std::string> readUntilMateLine(EngineProcess& e, const Position& pos, int score) {
        const int plies = 31999 - std::abs(score);
        std::vector<std::string> lines;
        std::string l;
        while (e.readLine(l)) {
            lines.push_back(l);
            if (l.rfind("bestmove", 0) == 0)
                break;
            auto p = parsePv(l);
            if (!p || !p->mate || p->score != mateMoves(score) || int(p->pv.size()) != plies)
                continue;
            Position end;
            if (play(pos, p->pv, end) && checkmated(end))
                return lines;
        }
        ADD_FAILURE() << TextIO::writeFen(pos) << ": no line with mate " << mateMoves(score) << " in "
                      << plies << " plies";
        return lines;
    }

    // A distance-to-mate oracle: the Gaviota files for three men, for four men a table
    // generated here (its distances are checked against the Syzygy files and the
    // published longest mates elsewhere).
    struct Oracle {
        std::map<std::string, std::unique_ptr<std::vector<uint8_t>>> bytes;
        std::map<std::string, std::unique_ptr<VectorStorage>> storage;
        std::map<std::string, std::unique_ptr<TBGenerator<VectorStorage>>> gens;

        static std::string key(const Position& pos) {
            std::string k;
            for (int p : {Piece::WQUEEN, Piece::WROOK, Piece::WBISHOP, Piece::WKNIGHT, Piece::BQUEEN,
                          Piece::BROOK, Piece::BBISHOP, Piece::BKNIGHT})
                k += char('0' + BitBoard::bitCount(pos.pieceTypeBB(p)));
            return k;
        }
        // Score of pos at ply 0 for its side to move.
        bool dtm(Position pos, int& score) {
            if (BitBoard::bitCount(pos.occupiedBB()) <= 3)
                return useFiles() && TBProbe::gtbProbeDTM(pos, 0, score);
            const std::string k = key(pos);
            if (!gens.count(k)) {
                PieceCount pc;
                pc.nwq = k[0] - '0';
                pc.nwr = k[1] - '0';
                pc.nwb = k[2] - '0';
                pc.nwn = k[3] - '0';
                pc.nbq = k[4] - '0';
                pc.nbr = k[5] - '0';
                pc.nbb = k[6] - '0';
                pc.nbn = k[7] - '0';
                bytes[k] = std::make_unique<std::vector<uint8_t>>();
                storage[k] = std::make_unique<VectorStorage>(*bytes[k]);
                gens[k] = std::make_unique<TBGenerator<VectorStorage>>(pc, *storage[k]);
                EXPECT_TRUE(gens[k]->generate(-1, false));
            }
            return gens[k]->probe(pos, 0, score);
        }
    };

    // The files in this process, for the oracles (engine set-up may have dropped them).
    static bool useFiles() {
        if (TBProbe::gtbMaxPieces > 0 && SyzygyProber::maxPieces > 0)
            return true;
        return tbtest::useSources(Sources::BOTH);
    }

    // Syzygy win/draw/loss of pos for its side to move, from the files in this process.
    static bool wdl(Position pos, int& w) {
        if (!useFiles())
            return false;
        int ok = 0;
        w = SyzygyProber::probeWDL(pos, &ok);
        return ok != 0;
    }

    static void setOption(EngineProcess& e, const std::string& name, const std::string& value) {
        e.send("setoption name " + name + " value " + value);
        e.send("isready");
        for (const auto& l : e.readUntil("readyok"))
            EXPECT_TRUE(l == "readyok" || l.rfind("info string ", 0) == 0) << l;
    }
};

// Mate positions of three men, both sides to move.
const char* const threeMen[] = {
    "8/8/8/8/6K1/8/5Q2/k7 w - - 0 1",  // KQvK, mate in 9 plies
    "8/8/8/3k4/8/8/8/KQ6 w - - 0 1",
    "8/8/8/3k4/8/8/8/KQ6 b - - 0 1",    // the lone king to move
    "8/8/8/3k4/8/8/8/R3K3 w - - 0 1",   // KRvK
    "8/8/8/8/8/1k6/8/1K2R3 b - - 0 1",  // mated in 26 plies
};

// ---------------------------------------------------------------------------------------

TEST_F(TBUciTest, GaviotaMatesAreExactWithTheLineToTheMate) {
    const std::string gtb = tbtest::gaviotaPath();
    if (gtb.empty())
        GTEST_SKIP() << "Gaviota files missing";
    Oracle oracle;
    EngineProcess e;
    setOption(e, "GaviotaTbPath", gtb);
    for (const char* fen : threeMen) {
        const Position pos = posAfter(fen);
        int score = 0;
        ASSERT_TRUE(oracle.dtm(pos, score)) << fen;
        ASSERT_GT(std::abs(score), 16000) << fen;

        // A depth limit is a search without a time limit: the line is extended to the mate.
        std::vector<std::string> lines;
        e.send("ucinewgame");
        search(e, std::string("position fen ") + fen, "go depth 6", pos, &lines);
        auto p = lastPv(lines);
        ASSERT_TRUE(p) << fen;
        EXPECT_TRUE(p->mate) << fen;
        EXPECT_EQ(p->score, mateMoves(score)) << fen;
        EXPECT_TRUE(p->tbHits) << fen;
        EXPECT_EQ(int(p->pv.size()), 31999 - std::abs(score)) << fen;
        Position end;
        ASSERT_TRUE(play(pos, p->pv, end)) << fen;
        EXPECT_TRUE(checkmated(end)) << fen;

        // An infinite search reports the same, and its best move keeps the distance.
        e.send("ucinewgame");
        e.send(std::string("position fen ") + fen);
        e.send("go infinite");
        lines = readUntilMateLine(e, pos, score);
        e.send("stop");
        for (const auto& l : e.readUntil("bestmove"))
            lines.push_back(l);
        const std::string best = checkSearch(lines, pos);
        Position child;
        ASSERT_TRUE(play(pos, {best}, child)) << fen;
        int childScore = 0;
        ASSERT_TRUE(oracle.dtm(child, childScore)) << fen;
        EXPECT_EQ(childScore, score > 0 ? -(score + 1) : -(score - 1)) << fen << " " << best;
    }
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(TBUciTest, SyzygyScoresWithTableHits) {
    const std::string rtb = tbtest::syzygyPath();
    if (rtb.empty())
        GTEST_SKIP() << "Syzygy files missing";
    const char* const fens[] = {
        "8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1",   // KQvKR
        "8/2k5/1r5Q/8/8/8/8/5K2 b - - 0 1",   // the rook takes the queen
        "8/6K1/8/4r3/8/3k2Q1/8/8 b - - 0 1",  // lost
        "8/8/7K/8/3Q4/1k6/1p6/8 w - - 0 1",   // KQvKP
        "8/8/4k3/8/2p5/8/3P4/4K3 w - - 0 1",  // KPvKP
        "8/8/8/4k3/8/2b5/8/R3K3 w - - 0 1",   // KRvKB
        "k7/8/5R2/8/4P3/8/r6K/8 w - - 0 1",   // KRPvKR
        "4R3/k7/5r2/8/8/8/5P2/6K1 w - - 0 1", "8/2K5/8/8/rP6/7k/4R3/8 b - - 0 1",
        "6k1/7R/3B4/5K2/4r3/8/8/8 w - - 0 1",  // KRBvKR, a win the 50-move rule spoils
    };
    std::map<int, int> seen;
    EngineProcess e;
    setOption(e, "SyzygyPath", rtb);
    for (const char* fen : fens) {
        const Position pos = posAfter(fen);
        int w = 0;
        ASSERT_TRUE(wdl(pos, w)) << fen;
        seen[w]++;
        std::vector<std::string> lines;
        e.send("ucinewgame");
        search(e, std::string("position fen ") + fen, "go depth 5", pos, &lines);
        auto p = lastPv(lines);
        ASSERT_TRUE(p) << fen;
        EXPECT_TRUE(p->tbHits) << fen;
        if (w == 2) {
            EXPECT_TRUE(p->mate && p->score > 0) << fen << ": " << lines.back();
        } else if (w == -2) {
            EXPECT_TRUE(p->mate && p->score < 0) << fen;
        } else {
            EXPECT_FALSE(p->mate) << fen;
            EXPECT_LE(std::abs(p->score), 71) << fen;
        }
    }
    EXPECT_GT(seen[2], 0);
    EXPECT_GT(seen[-2], 0);
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

// Without any path the engine solves small pawnless endgames with the tables it
// generates in its hash memory, in searches without a depth or node limit.
TEST_F(TBUciTest, GeneratedTablesSolveSmallEndgamesWithoutPaths) {
    std::vector<std::string> fens(std::begin(threeMen), std::end(threeMen));
    if (fourMenTables) {
        fens.push_back("8/8/8/3k4/8/8/2B5/1N2K3 w - - 0 1");  // KBNvK
        fens.push_back("8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1");   // KQvKR
        fens.push_back("8/2k5/1r5Q/8/8/8/8/5K2 b - - 0 1");
    }
    Oracle oracle;
    EngineProcess e;
    for (const std::string& fen : fens) {
        const Position pos = posAfter(fen);
        int score = 0;
        if (!oracle.dtm(pos, score))
            GTEST_SKIP() << "Gaviota files missing";
        ASSERT_GT(std::abs(score), 16000) << fen;
        int w = 0;
        if (wdl(pos, w)) {  // the independent files agree on the result
            EXPECT_EQ(w > 0, score > 0) << fen;
        }

        e.send("position fen " + fen);
        e.send("go infinite");
        std::vector<std::string> lines = readUntilMateLine(e, pos, score);
        e.send("stop");
        for (const auto& l : e.readUntil("bestmove"))
            lines.push_back(l);
        EXPECT_TRUE(anyTbHits(lines)) << fen;
        const std::string best = checkSearch(lines, pos);
        Position child;
        ASSERT_TRUE(play(pos, {best}, child)) << fen;
        int childScore = 0;
        ASSERT_TRUE(oracle.dtm(child, childScore)) << fen;
        EXPECT_EQ(childScore, score > 0 ? -(score + 1) : -(score - 1)) << fen << " " << best;
    }
    // A time limit that leaves room for the generation uses it too; the search ends by
    // itself once the mate lies within its depth.
    const Position krk = posAfter(threeMen[4]);
    int score = 0;
    ASSERT_TRUE(oracle.dtm(krk, score));
    std::vector<std::string> lines;
    e.send("ucinewgame");
    search(e, std::string("position fen ") + threeMen[4], "go movetime 60000", krk, &lines);
    auto p = lastPv(lines);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->mate);
    EXPECT_EQ(p->score, mateMoves(score));
    EXPECT_TRUE(p->tbHits);
    // A depth limit never generates: nothing is probed.
    e.send("ucinewgame");
    search(e, std::string("position fen ") + threeMen[4], "go depth 5", krk, &lines);
    EXPECT_FALSE(anyTbHits(lines));
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

// The root list narrowed by the tables keeps a won position won and a drawn one drawn.
TEST_F(TBUciTest, RootFilteringKeepsTheResult) {
    const std::string rtb = tbtest::syzygyPath();
    if (rtb.empty())
        GTEST_SKIP() << "Syzygy files missing";
    EngineProcess e;
    setOption(e, "SyzygyPath", rtb);
    Random rng(41);
    int won = 0, drawn = 0;
    for (const char* material : {"KQvKR", "KRvKB", "KRvKN", "KQvKP", "KRPvKR", "KRBvKR"}) {
        for (int i = 0; i < 4; i++) {
            const Position pos = rtbtest::randomPosition(material, rng);
            int w = 0;
            ASSERT_TRUE(wdl(pos, w));
            if (w != 2 && w != 0)
                continue;
            const std::string fen = TextIO::writeFen(pos);
            e.send("ucinewgame");
            const std::string best = search(e, "position fen " + fen, "go nodes 3000", pos);
            Position child;
            ASSERT_TRUE(play(pos, {best}, child)) << fen;
            int cw = 0;
            ASSERT_TRUE(wdl(child, cw)) << fen;
            if (w == 2) {
                EXPECT_EQ(cw, -2) << fen << " " << best;
                won++;
            } else {
                EXPECT_LE(cw, 0) << fen << " " << best;
                drawn++;
            }
        }
    }
    EXPECT_GT(won, 3);
    EXPECT_GT(drawn, 2);
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(TBUciTest, PathChangesBetweenSearchesReinitialiseTheProbers) {
    const std::string gtb = tbtest::gaviotaPath(), rtb = tbtest::syzygyPath();
    if (gtb.empty() || rtb.empty())
        GTEST_SKIP() << "tablebase files missing";
    const std::string kqkr = "8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1";
    const std::string kqk = threeMen[0];
    EngineProcess e;
    std::vector<std::string> lines;
    auto searchWith = [&](const std::string& fen) {
        e.send("ucinewgame");
        search(e, "position fen " + fen, "go depth 4", posAfter(fen), &lines);
    };

    searchWith(kqkr);
    EXPECT_FALSE(anyTbHits(lines));
    e.send("setoption name SyzygyPath value " + rtb);
    e.send("isready");
    auto out = e.readUntil("readyok");
    EXPECT_EQ(out.front().rfind("info string Found ", 0), 0u) << out.front();
    searchWith(kqkr);
    EXPECT_TRUE(anyTbHits(lines));
    EXPECT_TRUE(lastPv(lines)->mate);

    setOption(e, "SyzygyPath", "");
    searchWith(kqkr);
    EXPECT_FALSE(anyTbHits(lines));

    Oracle oracle;
    int score = 0;
    ASSERT_TRUE(oracle.dtm(posAfter(kqk), score));
    setOption(e, "GaviotaTbPath", gtb);
    searchWith(kqk);
    EXPECT_TRUE(anyTbHits(lines));
    EXPECT_EQ(lastPv(lines)->score, mateMoves(score));

    setOption(e, "GaviotaTbPath", rtb);  // a directory without Gaviota files
    searchWith(kqk);
    EXPECT_FALSE(anyTbHits(lines));
    setOption(e, "GaviotaTbPath", gtb);
    searchWith(kqk);
    EXPECT_TRUE(anyTbHits(lines));
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

// A FIFO named like a table file holds nothing up: the path is taken, "isready", a
// search and "quit" answer as without it. UCI values arrive lower-cased, so the
// directory's name is lower case.
TEST_F(TBUciTest, FifoNamedLikeATableHoldsNothingUp) {
    const std::string fen = "8/8/8/3k4/8/8/8/KQ6 w - - 0 1";
    const std::pair<const char*, const char*> cases[] = {{"SyzygyPath", "KQvK.rtbw"},
                                                         {"GaviotaTbPath", "kqk.gtb.cp4"}};
    for (const auto& [option, file] : cases) {
        SCOPED_TRACE(option);
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("olvar-fifo-" + std::to_string(getpid()));
        if (dir.string() != toLowerCase(dir.string()))
            GTEST_SKIP() << "temporary directory with capitals: " << dir;
        std::filesystem::create_directories(dir);
        {
            fifotest::NamedFifo fifo((dir / file).string());
            EngineProcess e;
            setOption(e, option, dir.string());
            search(e, "position fen " + fen, "go depth 5", posAfter(fen));
            e.send("quit");
            EXPECT_EQ(e.waitExit(), 0);
            EXPECT_FALSE(fifo.released());
        }
        std::filesystem::remove_all(dir);
    }
}

// A Syzygy table that cannot be loaded is reported to the interface as one "info string"
// line, not as a bare line a GUI cannot read, and the search answers without the table.
TEST_F(TBUciTest, SyzygyLoadingFailureIsOneInfoStringLine) {
    const std::string fen = "8/8/8/3k4/8/8/8/KQ6 w - - 0 1";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("olvar-corrupt-" + std::to_string(getpid()));
    if (dir.string() != toLowerCase(dir.string()))
        GTEST_SKIP() << "temporary directory with capitals: " << dir;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "KQvK.rtbw", std::ios::binary) << std::string(64, '\0');  // no table magic
    {
        EngineProcess e;
        e.send("setoption name SyzygyPath value " + dir.string());
        e.send("isready");
        EXPECT_EQ(e.readUntil("readyok"),
                  (std::vector<std::string>{"info string Found 1 syzygy tablebases", "readyok"}));
        std::vector<std::string> lines;
        search(e, "position fen " + fen, "go depth 5", posAfter(fen), &lines);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "info string Corrupted table"), 1);
        for (const auto& l : lines)
            EXPECT_TRUE(l.rfind("info ", 0) == 0 || l.rfind("bestmove ", 0) == 0) << l;
        e.send("quit");
        EXPECT_EQ(e.waitExit(), 0);
    }
    std::filesystem::remove_all(dir);
}

// A stop while the engine generates a table ends the generation: "bestmove" follows at
// once, legal. "At once" is measured against a whole generation in the same build (in
// the optimised builds, where a generation takes seconds, not minutes).
TEST_F(TBUciTest, StopDuringGenerationAnswersAtOnce) {
    const std::string fen = "8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1";  // four men
    const Position pos = posAfter(fen);
    EngineProcess e;
    e.send("position fen " + fen);
    e.send("isready");
    e.readUntil("readyok");
    e.send("go infinite");
    e.send("isready");
    for (const auto& l : e.readUntil("readyok"))
        EXPECT_NE(l.rfind("bestmove", 0), 0u) << l;
    // Well into the generation, which prints nothing while it runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto t0 = Clock::now();
    e.send("stop");
    auto lines = e.readUntil("bestmove");
    const auto stopMillis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    checkSearch(lines, pos);
    RecordProperty("stopMillis", int(stopMillis));

    if (fourMenTables) {
        // A whole generation, from a cleared table, until the search reports its first
        // depth.
        e.send("ucinewgame");
        e.send("isready");
        e.readUntil("readyok");
        const auto t1 = Clock::now();
        e.send("go infinite");
        e.readUntil("info depth 1");
        const auto genMillis =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t1).count();
        e.send("stop");
        checkSearch(e.readUntil("bestmove"), pos);
        RecordProperty("generationMillis", int(genMillis));
        EXPECT_LT(2 * stopMillis, genMillis)
            << "stop " << stopMillis << " ms, generation " << genMillis << " ms";
    }
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

}  // namespace
