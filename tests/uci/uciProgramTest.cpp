// The built program driven through pipes as a chess interface drives it. Every
// "bestmove" is checked for legality, every "info" line for its exact form.
#include "computerPlayer.hpp"
#include "engineControl.hpp"
#include "moveGen.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One running engine process with its standard input and output on pipes.
class EngineProcess {
public:
    explicit EngineProcess(const std::vector<std::string>& args = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            std::string prog = OLVAR_PROGRAM_PATH;
            argv.push_back(prog.data());
            std::vector<std::string> copy = args;
            for (auto& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(prog.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toEngine = in[1];
        fromEngine = out[0];
    }
    ~EngineProcess() {
        closeInput();
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(fromEngine);
    }

    void send(const std::string& line) {
        std::string s = line + "\n";
        ASSERT_EQ(write(toEngine, s.data(), s.size()), ssize_t(s.size()));
    }
    void sendRaw(const std::string& text) {
        ASSERT_EQ(write(toEngine, text.data(), text.size()), ssize_t(text.size()));
    }
    void closeInput() {
        if (toEngine >= 0)
            close(toEngine);
        toEngine = -1;
    }

    // The next line, or false at end of output or after the time-out (a guard
    // against a hang, not a timing check).
    bool readLine(std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const auto end = Clock::now() + timeout;
        while (true) {
            const size_t nl = buffer.find('\n');
            if (nl != std::string::npos) {
                line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                allLines.push_back(line);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd pfd{fromEngine, POLLIN, 0};
            if (poll(&pfd, 1, int(left)) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fromEngine, buf, sizeof(buf));
            if (n <= 0)
                return false;
            buffer.append(buf, size_t(n));
        }
    }
    // Reads up to and including the first line that starts with prefix; the lines read.
    std::vector<std::string> readUntil(const std::string& prefix) {
        std::vector<std::string> lines;
        std::string l;
        while (readLine(l)) {
            lines.push_back(l);
            if (l.rfind(prefix, 0) == 0)
                return lines;
        }
        ADD_FAILURE() << "no line starting with '" << prefix << "'";
        return lines;
    }
    // Closes the input if still open and waits for the exit; the exit status.
    int waitExit() {
        closeInput();
        std::string l;
        while (readLine(l))
            ;
        int status = 0;
        waitpid(pid, &status, 0);
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> allLines;

private:
    pid_t pid = -1;
    int toEngine = -1;
    int fromEngine = -1;
    bool exited = false;
    std::string buffer;
};

class UciProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }

    static Position posAfter(const std::string& fen, const std::vector<std::string>& moves = {}) {
        Position pos = TextIO::parseFen(fen);
        for (const auto& t : moves) {
            UndoInfo ui;
            pos.makeMove(TextIO::parseUciMove(t), ui);
        }
        return pos;
    }

    static bool legalSequence(Position pos, const std::vector<std::string>& moves) {
        for (const auto& t : moves) {
            const Move m = TextIO::parseUciMove(t);
            if (m.isEmpty() || !EngineControl::isLegalMove(pos, m))
                return false;
            UndoInfo ui;
            pos.makeMove(m, ui);
        }
        return true;
    }

    static std::vector<std::string> words(const std::string& s) {
        std::istringstream is(s);
        std::vector<std::string> w;
        std::string x;
        while (is >> x)
            w.push_back(x);
        return w;
    }

    // Checks the lines of one search: every "info" line in one of its forms
    // with a legal variation, exactly one "bestmove" at the end, legal, with
    // a legal ponder move. Returns the best move text.
    // With noMoveAllowed, "bestmove 0000" passes in a position with legal moves
    // (a search-move list without one of them).
    static std::string checkSearch(const std::vector<std::string>& lines, const Position& pos,
                                   bool noMoveAllowed = false) {
        static const std::regex depthRe("info depth \\d+");
        static const std::regex pvRe("info depth \\d+ score (cp|mate) -?\\d+( upperbound| lowerbound)? time \\d+ "
                                     "nodes \\d+ nps \\d+( tbhits [1-9]\\d*)?( multipv [1-9]\\d*)? pv(( "
                                     "[a-h][1-8][a-h][1-8][qrbn]?)*)");
        static const std::regex statsRe("info nodes \\d+ nps \\d+( tbhits [1-9]\\d*)? time \\d+");
        static const std::regex currRe("info currmove ([a-h][1-8][a-h][1-8][qrbn]?) currmovenumber [1-9]\\d*");
        static const std::regex bestRe("bestmove (0000|[a-h][1-8][a-h][1-8][qrbn]?)( ponder ([a-h][1-8][a-h][1-8][qrbn]?))?");
        EXPECT_FALSE(lines.empty());
        std::string best;
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string& l = lines[i];
            std::smatch m;
            if (l.rfind("bestmove", 0) == 0) {
                EXPECT_EQ(i + 1, lines.size()) << "bestmove before the end: " << l;
                EXPECT_TRUE(std::regex_match(l, m, bestRe)) << l;
                if (m.empty())
                    continue;
                best = m[1];
                if (best == "0000") {
                    MoveList legal;
                    Position tmp = pos;
                    MoveGenerator::pseudoLegalMoves(tmp, legal);
                    MoveGenerator::removeIllegal(tmp, legal);
                    if (!noMoveAllowed)
                        EXPECT_EQ(legal.size, 0) << l;
                    EXPECT_FALSE(m[2].matched) << l;
                } else {
                    std::vector<std::string> seq{best};
                    if (m[2].matched)
                        seq.push_back(m[3]);
                    EXPECT_TRUE(legalSequence(pos, seq)) << TextIO::writeFen(pos) << ": " << l;
                }
            } else if (std::regex_match(l, m, pvRe)) {
                EXPECT_TRUE(legalSequence(pos, words(m[4]))) << TextIO::writeFen(pos) << ": " << l;
            } else if (std::regex_match(l, m, currRe)) {
                EXPECT_TRUE(legalSequence(pos, {m[1]})) << l;
            } else if (!std::regex_match(l, depthRe) && !std::regex_match(l, statsRe) &&
                       l.rfind("info string ", 0) != 0 && l.rfind("eval ", 0) != 0) {
                ADD_FAILURE() << "unexpected line: " << l;
            }
        }
        return best;
    }

    // Sends the commands, reads the search's lines up to "bestmove" and checks them.
    // An infinite search is stopped after its first line; "go infinite" in a
    // position without moves answers only then.
    static std::string search(EngineProcess& e, const std::string& positionCmd, const std::string& goCmd,
                              const Position& pos, std::vector<std::string>* linesOut = nullptr,
                              bool noMoveAllowed = false) {
        e.send(positionCmd);
        e.send(goCmd);
        if (goCmd.find("infinite") != std::string::npos) {
            e.send("isready");
            e.readUntil("readyok");
            e.send("stop");
        }
        auto lines = e.readUntil("bestmove");
        lines.erase(std::remove(lines.begin(), lines.end(), "readyok"), lines.end());
        if (linesOut)
            *linesOut = lines;
        return checkSearch(lines, pos, noMoveAllowed);
    }

    static int mateScore(const std::vector<std::string>& lines) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            auto w = words(*it);
            for (size_t i = 0; i + 2 < w.size(); i++)
                if (w[i] == "score")
                    return w[i + 1] == "mate" ? std::stoi(w[i + 2]) : 0;
        }
        return 0;
    }
};

TEST_F(UciProgramTest, Handshake) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"-nonuma"}, {"TXT"}, {"uci"}, {"tree"}, {"-nonuma", "x"}, {"a", "b", "c"}}) {
        EngineProcess e(args);
        e.send("uci");
        auto lines = e.readUntil("uciok");
        ASSERT_EQ(lines.size(), 20u);
        EXPECT_EQ(lines[0], sizeof(void*) == 4 ? "id name Olvar 1.06 32-bit" : "id name Olvar 1.06");
        EXPECT_EQ(lines[1], "id author Quillo Vardemosk");
        const char* names[] = {"UCI_EngineAbout", "Hash", "OwnBook", "BookFile", "Ponder", "UCI_AnalyseMode",
                               "UCI_Opponent", "Strength", "Threads", "MultiPV", "UseNullMove", "GaviotaTbPath",
                               "GaviotaTbCache", "SyzygyPath", "MinProbeDepth", "Clear Hash", "BufferTime"};
        for (int i = 0; i < 17; i++)
            EXPECT_EQ(lines[2 + i].rfind(std::string("option name ") + names[i] + " type ", 0), 0u) << lines[2 + i];
        e.send("isready");
        EXPECT_EQ(e.readUntil("readyok"), std::vector<std::string>{"readyok"});
        e.send("quit");
        EXPECT_EQ(e.waitExit(), 0);
        EXPECT_EQ(e.allLines.size(), 21u);
    }
}

TEST_F(UciProgramTest, PositionsAndLimits) {
    EngineProcess e;
    const std::string start = TextIO::startPosFEN;
    search(e, "position startpos", "go depth 3", posAfter(start));
    search(e, "position startpos moves e2e4 e7e5 g1f3", "go depth 3", posAfter(start, {"e2e4", "e7e5", "g1f3"}));
    const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    search(e, "position fen " + fen + " moves f1b5 a7a6", "go depth 3", posAfter(fen, {"f1b5", "a7a6"}));
    // An illegal move ends the list: the search runs on the position before it.
    search(e, "position startpos moves e2e4 e2e4 e7e5", "go depth 2", posAfter(start, {"e2e4"}));
    search(e, "position startpos moves e2e4 zz e7e5", "go depth 2", posAfter(start, {"e2e4"}));
    // Bad FEN text keeps the earlier position.
    search(e, "position fen not a fen", "go depth 2", posAfter(start, {"e2e4"}));

    search(e, "position startpos", "go wtime 1000 btime 1000 winc 10 binc 10 movestogo 5", posAfter(start));
    search(e, "position startpos moves d2d4", "go wtime 500 btime 400 winc 0 binc 0", posAfter(start, {"d2d4"}));
    search(e, "position startpos", "go nodes 3000", posAfter(start));
    search(e, "position startpos", "go movetime 100", posAfter(start));
    search(e, "position startpos", "go depth 2 nodes 2147483648", posAfter(start));
    search(e, "position startpos", "go mate 1", posAfter(start));
    EXPECT_EQ(search(e, "position startpos", "go depth 3 searchmoves a2a3", posAfter(start)), "a2a3");
    const std::string sm = search(e, "position startpos", "go depth 3 searchmoves g1h3 b1a3", posAfter(start));
    EXPECT_TRUE(sm == "g1h3" || sm == "b1a3") << sm;
    EXPECT_EQ(search(e, "position startpos", "go depth 3 searchmoves e2e5", posAfter(start), nullptr, true), "0000");

    // No legal move: mated and stalemated.
    EXPECT_EQ(search(e, "position fen 7k/5QQ1/8/8/8/8/8/K7 b - - 0 1", "go depth 3",
                     posAfter("7k/5QQ1/8/8/8/8/8/K7 b - - 0 1")),
              "0000");
    EXPECT_EQ(search(e, "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go infinite",
                     posAfter("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1")),
              "0000");
    // One legal move.
    EXPECT_EQ(search(e, "position fen 7k/8/8/8/8/8/1r6/K7 w - - 0 1", "go wtime 10000 btime 10000",
                     posAfter("7k/8/8/8/8/8/1r6/K7 w - - 0 1")),
              "a1b2");
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(UciProgramTest, MateScoresInMoves) {
    EngineProcess e;
    struct Case {
        std::string fen;
        int mate;
    };
    const Case cases[] = {
        {"1nb5/1pk5/2p5/8/7B/8/8/3R3K w - - 0 1", 1},
        {"8/3p4/3k4/2R4Q/8/4K3/8/8 w - - 0 1", 1},
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1},
        {"k1q5/1pp5/8/8/N7/8/8/R5K1 w - - 0 1", 2},
        {"6k1/8/5K2/8/8/3R4/8/8 w - - 0 1", 2},
        // The side to move is mated next move.
        {"6k1/8/8/8/8/r7/1r6/7K w - - 0 1", -1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        e.send("ucinewgame");
        search(e, "position fen " + c.fen, "go depth " + std::to_string(2 * std::abs(c.mate) + 1), posAfter(c.fen),
               &lines);
        EXPECT_EQ(mateScore(lines), c.mate) << c.fen;
    }
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(UciProgramTest, StopPonderAndReadyDuringSearch) {
    EngineProcess e;
    const Position start = posAfter(TextIO::startPosFEN);
    e.send("position startpos");
    e.send("go infinite");
    e.send("isready");
    auto lines = e.readUntil("readyok");
    for (const auto& l : lines)
        EXPECT_NE(l.rfind("bestmove", 0), 0u) << "an infinite search answered by itself";
    e.send("stop");
    lines = e.readUntil("bestmove");
    checkSearch(lines, start);

    // Ponder, then ponderhit: the clock's limits end the search.
    const Position afterE4 = posAfter(TextIO::startPosFEN, {"e2e4"});
    e.send("position startpos moves e2e4");
    e.send("go ponder wtime 3000 btime 3000");
    e.send("isready");
    e.readUntil("readyok");
    e.send("ponderhit");
    checkSearch(e.readUntil("bestmove"), afterE4);

    // Ponder, then stop: "bestmove" at once.
    e.send("go ponder wtime 100000 btime 100000");
    e.send("stop");
    checkSearch(e.readUntil("bestmove"), afterE4);

    // A new "go" during a search ends it with its own "bestmove" first.
    e.send("go infinite");
    e.send("go depth 2");
    checkSearch(e.readUntil("bestmove"), afterE4);
    checkSearch(e.readUntil("bestmove"), afterE4);

    // "stop" with nothing running prints nothing.
    e.send("stop");
    e.send("isready");
    EXPECT_EQ(e.readUntil("readyok"), std::vector<std::string>{"readyok"});
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

TEST_F(UciProgramTest, OptionDuringSearchAppliesAfterBestMove) {
    EngineProcess e;
    const Position start = posAfter(TextIO::startPosFEN);
    e.send("position startpos");
    e.send("go infinite");
    e.send("setoption name uci_analysemode value TRUE");
    e.send("isready");
    auto lines = e.readUntil("readyok");
    e.send("stop");
    for (const auto& l : e.readUntil("bestmove"))
        lines.push_back(l);
    lines.erase(std::remove(lines.begin(), lines.end(), "readyok"), lines.end());
    checkSearch(lines, start);
    for (const auto& l : lines)
        EXPECT_NE(l.rfind("info string", 0), 0u) << l;
    // The next search is an analysis: it prints the evaluation first.
    lines.clear();
    search(e, "position startpos", "go depth 1", start, &lines);
    bool evalLine = false;
    for (const auto& l : lines)
        evalLine |= std::regex_match(l, std::regex("info string Eval: -?\\d+\\.\\d\\d"));
    EXPECT_TRUE(evalLine);
    e.send("quit");
    e.waitExit();
}

TEST_F(UciProgramTest, SameSearchAfterNewGame) {
    EngineProcess e;
    auto lastPv = [&](const std::vector<std::string>& lines) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->find(" pv") != std::string::npos) {
                // Everything but time and nodes per second.
                auto w = words(*it);
                std::string s;
                for (size_t i = 0; i < w.size(); i++) {
                    if (w[i] == "time" || w[i] == "nps") {
                        i++;
                        continue;
                    }
                    s += w[i] + " ";
                }
                return s;
            }
        return std::string();
    };
    std::vector<std::string> a, b;
    const Position afterE4 = posAfter(TextIO::startPosFEN, {"e2e4"});
    e.send("ucinewgame");
    const std::string m1 = search(e, "position startpos moves e2e4", "go depth 4", afterE4, &a);
    e.send("ucinewgame");
    const std::string m2 = search(e, "position startpos moves e2e4", "go depth 4", afterE4, &b);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(lastPv(a), lastPv(b));
    EXPECT_FALSE(lastPv(a).empty());
    e.send("quit");
    e.waitExit();
}

TEST_F(UciProgramTest, QuitAndEndOfInputDuringSearch) {
    const Position start = posAfter(TextIO::startPosFEN);
    {
        EngineProcess e;
        e.send("position startpos");
        e.send("go infinite");
        e.send("quit");
        EXPECT_EQ(e.waitExit(), 0);
        checkSearch(e.allLines, start);
    }
    {
        EngineProcess e;
        e.send("go ponder wtime 100000 btime 100000");
        EXPECT_EQ(e.waitExit(), 0);  // end of input counts as "quit"
        checkSearch(e.allLines, start);
    }
    {
        // A last command without a line feed is not executed.
        EngineProcess e;
        e.send("isready");
        e.readUntil("readyok");
        e.sendRaw("go depth 1");
        EXPECT_EQ(e.waitExit(), 0);
        EXPECT_EQ(e.allLines, std::vector<std::string>{"readyok"});
    }
}

} // namespace
