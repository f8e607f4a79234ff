/*
 * Resolves data file names against a directory set at build time and filters text files into
 * lines.
 */
#include "testData.hpp"

#include <fstream>

namespace testdata {

std::string path(const std::string& rel) { return std::string(OLVAR_DATA_DIR) + "/" + rel; }

bool exists(const std::string& rel) {
    std::ifstream f(path(rel), std::ios::binary);
    return f.good();
}

std::vector<std::string> lines(const std::string& rel) {
    std::vector<std::string> out;
    std::ifstream f(path(rel));
    std::string line;
    while (std::getline(f, line)) {
        // Stripped before the test below, so a blank line ending in CRLF counts as empty.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A # after leading spaces does not match, so that line is kept.
        if (line.empty() || line[0] == '#')
            continue;
        out.push_back(line);
    }
    return out;
}

}  // namespace testdata
