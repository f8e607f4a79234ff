#pragma once
// The built program driven through pipes as a chess interface drives it: one engine
// process on pipes, and checks of a search's output. Every "bestmove" is checked for
// legality, every "info" line for its exact form.
#include "computerPlayer.hpp"
#include "engineControl.hpp"
#include "moveGen.hpp"
#include "splitText.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ucitest {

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
            if (!readMore(end))
                return false;
        }
    }
    // The output up to and including the next occurrence of text, so also a prompt
    // without a line end; whatever came when the output ends or the time-out passes first.
    std::string readText(const std::string& text,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const auto end = Clock::now() + timeout;
        size_t at;
        while ((at = buffer.find(text)) == std::string::npos)
            if (!readMore(end))
                return std::exchange(buffer, std::string());
        std::string ret = buffer.substr(0, at + text.size());
        buffer.erase(0, at + text.size());
        return ret;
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
    // Output after the last line end (a prompt, say).
    const std::string& pendingText() const { return buffer; }

private:
    // Appends what the engine wrote; false at end of output or at the deadline.
    bool readMore(Clock::time_point end) {
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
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
            return true;
        }
    }

    pid_t pid = -1;
    int toEngine = -1;
    int fromEngine = -1;
    bool exited = false;
    std::string buffer;
};

class UciHarness : public ::testing::Test {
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

    // Checks the lines of one search: every "info" line in one of its forms
    // with a legal variation, exactly one "bestmove" at the end, legal, with
    // a legal ponder move. Returns the best move text.
    // With noMoveAllowed, "bestmove 0000" passes in a position with legal moves
    // (a search-move list without one of them).
    static std::string checkSearch(const std::vector<std::string>& lines, const Position& pos,
                                   bool noMoveAllowed = false) {
        static const std::regex depthRe("info depth \\d+");
        static const std::regex pvRe(
            "info depth \\d+ score (cp|mate) -?\\d+( upperbound| lowerbound)? time \\d+ "
            "nodes \\d+ nps \\d+( tbhits [1-9]\\d*)?( multipv [1-9]\\d*)? pv(( "
            "[a-h][1-8][a-h][1-8][qrbn]?)*)");
        static const std::regex statsRe("info nodes \\d+ nps \\d+( tbhits [1-9]\\d*)? time \\d+");
        static const std::regex currRe(
            "info currmove ([a-h][1-8][a-h][1-8][qrbn]?) currmovenumber [1-9]\\d*");
        static const std::regex bestRe(
            "bestmove (0000|[a-h][1-8][a-h][1-8][qrbn]?)( ponder ([a-h][1-8][a-h][1-8][qrbn]?))?");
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
                    const MoveList legal = MoveGenerator::legalMoves(pos);
                    if (!noMoveAllowed) {
                        EXPECT_EQ(legal.size, 0) << l;
                    }
                    EXPECT_FALSE(m[2].matched) << l;
                } else {
                    std::vector<std::string> seq{best};
                    if (m[2].matched)
                        seq.push_back(m[3]);
                    EXPECT_TRUE(legalSequence(pos, seq)) << TextIO::writeFen(pos) << ": " << l;
                }
            } else if (std::regex_match(l, m, pvRe)) {
                EXPECT_TRUE(legalSequence(pos, testutil::words(m[4]))) << TextIO::writeFen(pos) << ": " << l;
            } else if (std::regex_match(l, m, currRe)) {
                EXPECT_TRUE(legalSequence(pos, {m[1]})) << l;
            } else if (!std::regex_match(l, depthRe) && !std::regex_match(l, statsRe) &&
                       l.rfind("info string ", 0) != 0) {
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

    // Starts "go infinite" in the position, sends the lines while it runs and
    // "isready", whose answer comes during the search, then "stop"; returns the
    // search's lines up to "bestmove", "readyok" taken out.
    static std::vector<std::string> duringInfiniteSearch(EngineProcess& e, const std::string& positionCmd,
                                                         const std::vector<std::string>& during) {
        e.send(positionCmd);
        e.send("go infinite");
        for (const auto& l : during)
            e.send(l);
        e.send("isready");
        auto lines = e.readUntil("readyok");
        e.send("stop");
        for (const auto& l : e.readUntil("bestmove"))
            lines.push_back(l);
        lines.erase(std::remove(lines.begin(), lines.end(), "readyok"), lines.end());
        return lines;
    }

    static int mateScore(const std::vector<std::string>& lines) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            auto w = testutil::words(*it);
            for (size_t i = 0; i + 2 < w.size(); i++)
                if (w[i] == "score")
                    return w[i + 1] == "mate" ? std::stoi(w[i + 2]) : 0;
        }
        return 0;
    }
};

}  // namespace ucitest
