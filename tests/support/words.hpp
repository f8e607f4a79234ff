#pragma once
// The words of a text, as the engine splits commands: runs of white space separate them.
#include "util/util.hpp"

#include <string>
#include <vector>

namespace testutil {

inline std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    splitWords(s, w);
    return w;
}

}  // namespace testutil
