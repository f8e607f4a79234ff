#pragma once
// A text cut into words or into lines.
#include "util/util.hpp"

#include <sstream>
#include <string>
#include <vector>

namespace testutil {

// Words as the engine splits commands: runs of white space separate them.
inline std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    splitWords(s, w);
    return w;
}

// Lines without their line ends; a last line without one counts too.
inline std::vector<std::string> lines(const std::string& s) {
    std::istringstream is(s);
    std::vector<std::string> out;
    for (std::string l; std::getline(is, l);)
        out.push_back(l);
    return out;
}

}  // namespace testutil
