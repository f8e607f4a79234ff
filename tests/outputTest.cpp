// The engine's one output writer: whole lines, each ended by one line feed, and the
// diagnostics that standard output in UCI mode carries as "info string" lines.
#include "util/output.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

// Restores the mode a test changes.
struct UciModeScope {
    explicit UciModeScope(bool on) : saved(Output::uciMode()) { Output::setUciMode(on); }
    ~UciModeScope() { Output::setUciMode(saved); }
    bool saved;
};

TEST(OutputTest, LinesEndWithOneLineFeed) {
    const struct {
        const char* text;
        const char* line;   // what writeLine writes
        const char* lines;  // what writeLines writes
    } cases[] = {
        {"readyok", "readyok\n", "readyok\n"}, {"", "\n", ""},
        {"a\nb", "a\nb\n", "a\nb\n"},          {"a\nb\n", "a\nb\n\n", "a\nb\n"},
        {"a\n\nb", "a\n\nb\n", "a\n\nb\n"},    {"\n", "\n\n", "\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream line, lines, text;
        Output::writeLine(line, c.text);
        Output::writeLines(lines, c.text);
        Output::writeText(text, c.text);
        EXPECT_EQ(line.str(), c.line) << c.text;
        EXPECT_EQ(lines.str(), c.lines) << c.text;
        EXPECT_EQ(text.str(), c.text);  // as it stands, a prompt without a line end too
    }
}

TEST(OutputTest, DiagnosticsOnStandardOutputInUciModeAreInfoStrings) {
    const std::string dump = "hstat: d:5 size:256\nhstat:   1      12   4.69";
    for (bool uci : {false, true}) {
        UciModeScope mode(uci);
        testing::internal::CaptureStdout();
        Output::diagnostic(dump);
        Output::diagnostic(std::cout, "Corrupted table");
        Output::writeLine(std::cout, "info string Found 1 syzygy tablebases");  // already an answer
        const std::string out = testing::internal::GetCapturedStdout();
        if (uci)
            EXPECT_EQ(out, "info string hstat: d:5 size:256\ninfo string hstat:   1      12   4.69\n"
                           "info string Corrupted table\ninfo string Found 1 syzygy tablebases\n");
        else
            EXPECT_EQ(out, dump + "\nCorrupted table\ninfo string Found 1 syzygy tablebases\n");
    }
}

TEST(OutputTest, DiagnosticsToAnotherStreamStayAsTheyAre) {
    UciModeScope mode(true);
    std::ostringstream os;
    Output::diagnostic(os, "fhInfo: 0 1\nfhInfo: 1 0\n");
    EXPECT_EQ(os.str(), "fhInfo: 0 1\nfhInfo: 1 0\n");
}

}  // namespace
