#pragma once
// An independent reader of Polyglot books for the book tests: Debian's polyglot
// program, whose "dump-book" writes every line of a book for one colour, each move
// of that colour followed by its share of the position's weights, as in
//   12: 1. e4{39%} c6 2. d4{77%} d6 3. Nc3{100%} {trans: line=3, ply=7}
// and the comparison of such shares with what the engine's Book lists.
#include "book.hpp"
#include "tempDir.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace polyglotdump {

inline const char* const PROGRAM = "/usr/games/polyglot";
inline const char* const GNUCHESS_BOOK = "/usr/share/games/gnuchess/book.bin";

inline bool haveProgram() { return access(PROGRAM, X_OK) == 0; }

// One dumped line: the moves in SAN as the dump writes them ('=' before a promotion
// piece), and for the moves of the dumped colour their percentage, else -1.
struct DumpLine {
    std::vector<std::string> san;
    std::vector<int> percent;
};

// The lines "polyglot dump-book" writes for white or black; empty when it fails.
inline std::vector<DumpLine> dump(const std::string& book, bool white) {
    testutil::TempDir dir;
    const std::string out = dir.file("dump.txt");
    const std::string cmd = std::string(PROGRAM) + " dump-book -bin '" + book + "' -color " +
                            (white ? "white" : "black") + " -out '" + out + "' >/dev/null 2>&1";
    std::vector<DumpLine> lines;
    if (std::system(cmd.c_str()) != 0)
        return lines;
    std::ifstream in(out);
    std::string text;
    while (std::getline(in, text)) {
        const size_t colon = text.find(": ");
        if (colon == std::string::npos || text.compare(0, 5, "Dump ") == 0)
            continue;
        std::istringstream is(text.substr(colon + 2));
        DumpLine line;
        std::string w;
        while (is >> w) {
            if (w[0] == '{')
                break;  // a transposition or cycle note ends the line
            if (std::isdigit(static_cast<unsigned char>(w[0])))
                continue;  // move number
            const size_t brace = w.find('{');
            line.san.push_back(w.substr(0, brace));
            line.percent.push_back(brace == std::string::npos ? -1 : std::atoi(w.c_str() + brace + 1));
        }
        lines.push_back(line);
    }
    return lines;
}

// SAN without check marks and '=', the forms in which the dump and TextIO differ.
inline std::string plainSan(std::string s) {
    std::string r;
    for (char c : s)
        if (c != '=' && c != '+' && c != '#')
            r += c;
    return r;
}

// A position where the dumped colour is to move, with the moves the dump shows there
// and their percentages.
struct DumpedPosition {
    Position pos;
    std::map<std::string, int> moves;
};

// Every such position of the dump, by Zobrist key. Lines are replayed from where they
// leave the line before (the dump walks a tree), so this takes one move a node.
// A move that does not read as a legal move fails the test and ends its line.
inline std::map<uint64_t, DumpedPosition> dumpedPositions(const std::vector<DumpLine>& lines) {
    std::map<uint64_t, DumpedPosition> out;
    std::vector<std::string> prevSan;
    std::vector<Position> prevPos{TextIO::parseFen(TextIO::startPosFEN)};  // before each move
    for (const DumpLine& l : lines) {
        size_t common = 0;
        while (common < l.san.size() && common < prevSan.size() && common + 1 < prevPos.size() &&
               l.san[common] == prevSan[common])
            common++;
        prevSan.assign(l.san.begin(), l.san.begin() + long(common));
        prevPos.resize(common + 1);
        for (size_t i = common; i < l.san.size(); i++) {
            Position pos = prevPos.back();
            if (l.percent[i] >= 0) {
                DumpedPosition& d = out[pos.hashKey];
                d.pos = pos;
                d.moves[plainSan(l.san[i])] = l.percent[i];
            }
            const Move m = TextIO::parseMoveText(pos, l.san[i]);
            if (m.isEmpty()) {
                ADD_FAILURE() << "dumped move does not read: " << l.san[i] << " in " << TextIO::writeFen(pos);
                break;
            }
            UndoInfo ui;
            pos.makeMove(m, ui);
            prevSan.push_back(l.san[i]);
            prevPos.push_back(pos);
        }
    }
    return out;
}

// The book's listing "SAN(weight) ..." as SAN to weight.
inline std::map<std::string, long> parseListing(const std::string& listing) {
    std::map<std::string, long> moves;
    std::istringstream is(listing);
    std::string w;
    while (is >> w) {
        const size_t open = w.find('(');
        moves[plainSan(w.substr(0, open))] += std::atol(w.c_str() + open + 1);
    }
    return moves;
}

// The book's entries of pos have the moves the dump shows, each with a weight whose
// share rounds to the dump's percentage.
inline ::testing::AssertionResult sameAsDump(Book& book, const Position& pos,
                                             const std::map<std::string, int>& dumped) {
    const std::map<std::string, long> ours = parseListing(book.getAllBookMoves(pos));
    std::ostringstream diff;
    double total = 0;
    for (const auto& [san, w] : ours)
        total += double(w);
    for (const auto& [san, w] : ours) {
        auto it = dumped.find(san);
        if (it == dumped.end())
            diff << " " << san << " only in the engine's listing;";
        else if (std::fabs(100.0 * double(w) / total - it->second) > 0.5 + 1e-9)
            diff << " " << san << ": weight " << w << " of " << total << ", dump " << it->second << "%;";
    }
    for (const auto& [san, pct] : dumped)
        if (!ours.count(san))
            diff << " " << san << " only in the dump;";
    if (diff.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << TextIO::writeFen(pos) << ":" << diff.str();
}

}  // namespace polyglotdump
