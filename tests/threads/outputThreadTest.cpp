// Many threads writing through the engine's one output writer at once: every line
// arrives whole, on standard output as on a shared stream, and none is lost.
#include "lineCapture.hpp"
#include "splitText.hpp"
#include "util/output.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int THREADS = 8;
constexpr int LINES = 200;

// Line k of thread t: its own letter, long enough (up to 9 KB) that a write of it does
// not fit the buffers of the streams in one piece.
std::string lineOf(int t, int k) {
    std::string line = "t";
    line += std::to_string(t);
    line += " n";
    line += std::to_string(k);
    line += ' ';
    line.append(1 + (k * 47) % 9000, char('a' + t));
    return line;
}

// Writes every thread's lines at once, in the three forms the engine uses.
void writeAll(std::ostream& os) {
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([&os, t] {
            for (int k = 0; k < LINES; k++) {
                if (k % 3 == 0)
                    Output::writeLine(os, lineOf(t, k));
                else if (k % 3 == 1)
                    Output::writeLines(os, lineOf(t, k) + "\n");
                else
                    Output::diagnostic(os, lineOf(t, k));
            }
        });
    for (auto& th : threads)
        th.join();
}

// Every expected line exactly once, and nothing else.
void expectWholeLines(const std::vector<std::string>& lines) {
    std::map<std::string, int> expected;
    for (int t = 0; t < THREADS; t++)
        for (int k = 0; k < LINES; k++)
            expected[lineOf(t, k)]++;
    ASSERT_EQ(lines.size(), size_t(THREADS * LINES));
    for (const auto& l : lines) {
        auto it = expected.find(l);
        ASSERT_NE(it, expected.end()) << "mixed line: " << l.substr(0, 60);
        ASSERT_EQ(--it->second, 0) << l.substr(0, 60);
    }
}

TEST(OutputThreadTest, LinesFromManyThreadsStayWholeOnASharedStream) {
    LineCapture capture;
    writeAll(capture);
    EXPECT_EQ(capture.buf.splitLines(), 0);
    expectWholeLines(capture.buf.lines());
}

// A string stream has no lock of its own: only the writer's lock keeps it sound (the
// ThreadSanitizer build runs this).
TEST(OutputThreadTest, LinesFromManyThreadsStayWholeOnAStreamWithoutALock) {
    std::ostringstream os;
    writeAll(os);
    expectWholeLines(testutil::lines(os.str()));
}

TEST(OutputThreadTest, LinesFromManyThreadsStayWholeOnStandardOutput) {
    testing::internal::CaptureStdout();
    writeAll(std::cout);
    expectWholeLines(testutil::lines(testing::internal::GetCapturedStdout()));
}

}  // namespace
