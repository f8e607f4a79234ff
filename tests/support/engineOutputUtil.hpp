#pragma once
// Checks on the lines an engine test captured from the UCI front end.
#include "engineControl.hpp"
#include "position.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace testutil {

// Lines starting with prefix.
inline int countLines(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

// Every "bestmove" line names a legal move of pos.
inline void expectLegalBestMoves(const std::vector<std::string>& lines, const Position& pos) {
    for (const auto& l : lines) {
        if (l.rfind("bestmove ", 0) != 0)
            continue;
        std::istringstream is(l);
        std::string w, m;
        is >> w >> m;
        EXPECT_TRUE(EngineControl::isLegalMove(pos, TextIO::parseUciMove(m))) << l;
    }
}

}  // namespace testutil
