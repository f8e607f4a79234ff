#pragma once
// Where the test data lives, and the depth policy of this build.
#include <string>
#include <vector>

namespace testdata {

// Path of a file below the shared data directory.
std::string path(const std::string& rel);

// True when the file exists and can be read.
bool exists(const std::string& rel);

// Non-comment, non-empty lines of a data file; empty when the file is missing.
std::vector<std::string> lines(const std::string& rel);

// True in the reference build that runs the full depths.
constexpr bool fullTests = OLVAR_FULL_TESTS != 0;

}  // namespace testdata

// Skips the current test, naming the missing file, when it is absent.
#define OLVAR_REQUIRE_DATA(rel)                                                                              \
    do {                                                                                                     \
        if (!testdata::exists(rel))                                                                          \
            GTEST_SKIP() << "test data missing: " << testdata::path(rel);                                    \
    } while (0)
