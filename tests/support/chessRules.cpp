/*
 * Judges games by handing them to chess.js in one node process: the games go into a temporary
 * file, one per line, and the answers come back through a pipe, one per line. Answers are tied to
 * games only by their order, so an unreadable answer or a wrong count throws instead of shifting
 * results.
 */
#include "chessRules.hpp"

#include "tempDir.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace chessrules {

namespace {
const std::string nodeModules = std::string(OLVAR_SOURCE_DIR) + "/bench/.node/node_modules";
const std::string script = std::string(OLVAR_SOURCE_DIR) + "/tests/support/chessRules.js";
}  // namespace

std::string unavailableReason() {
    if (std::system("node --version >/dev/null 2>&1") != 0)
        return "node not installed";
    if (!std::ifstream(nodeModules + "/chess.js/package.json"))
        return "chess.js not installed in bench/.node (bench/match.py installs it)";
    return "";
}

std::vector<Status> statuses(const std::vector<GameLine>& games) {
    const testutil::TempDir dir;
    const std::string inName = dir.file("games.txt");
    {
        // The inner scope closes the stream, which flushes the file before node reads it.
        std::ofstream in(inName);
        for (const GameLine& g : games) {
            in << g.fen << '|';
            for (const std::string& m : g.uciMoves)
                in << m << ' ';
            in << '\n';
        }
    }
    // NODE_PATH lets the script load packages from a directory that is not above its own.
    const std::string cmd = "NODE_PATH='" + nodeModules + "' node '" + script + "' < '" + inName + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (p) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        pclose(p);
    }

    std::vector<Status> result;
    std::istringstream is(out);
    std::string line;
    while (std::getline(is, line)) {
        Status s;
        // An illegal game keeps the all-false default but is still pushed, so later answers stay
        // aligned. Otherwise "0 0 1 0 0" sets legal and material.
        if (line.rfind("illegal", 0) != 0) {
            int f[5] = {};
            if (std::sscanf(line.c_str(), "%d %d %d %d %d", &f[0], &f[1], &f[2], &f[3], &f[4]) != 5)
                throw std::runtime_error("chess.js answer: " + line);
            s = Status{true, f[0] != 0, f[1] != 0, f[2] != 0, f[3] != 0, f[4] != 0};
        }
        result.push_back(s);
    }
    if (result.size() != games.size())
        throw std::runtime_error("chess.js gave " + std::to_string(result.size()) + " answers for " +
                                 std::to_string(games.size()) + " games");
    return result;
}

}  // namespace chessrules
