#pragma once
// Pieces shared by the search benchmarks: the position files ("FEN ;depth D" a line,
// '#' comments) and one thread's search tables.
#include "evaluate.hpp"
#include "history.hpp"
#include "killerTable.hpp"
#include "parallel.hpp"
#include "transpositionTable.hpp"
#include "treeLogger.hpp"
#include "util/util.hpp"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace bench {

struct BenchCase {
    std::string fen;
    int depth;
};

// False when the file cannot be read, a line is malformed or there is no position.
inline bool readCases(const std::string& file, std::vector<BenchCase>& cases) {
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        line = trimSpaces(line);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t sep = line.find(" ;depth ");
        int depth = 0;
        if (sep == std::string::npos || !parseNumber(trimSpaces(line.substr(sep + 8)), depth))
            return false;
        cases.push_back({trimSpaces(line.substr(0, sep)), depth});
    }
    return !cases.empty();
}

struct Tables {
    TranspositionTable tt{20};  // 16 MB
    KillerMoves kt;
    HistoryTable ht;
    std::unique_ptr<EvalHashTables> et = Evaluator::createHashTables();
    ParallelData pd{tt};
    TreeLoggerWriter treeLog;

    void clear() {
        tt.clear();
        kt.clear();
        ht.clear();
        et = Evaluator::createHashTables();
    }
};

}  // namespace bench
