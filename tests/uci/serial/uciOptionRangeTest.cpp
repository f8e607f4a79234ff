// Every value the option lines allow, through the built program: each spin option at
// its minimum and at its maximum leaves the engine ready and searching, also when the
// change arrives during a search. What the machine or the program cannot have (the
// largest tables, hundreds of threads in a 32-bit program) is capped and said in an
// "info string" line. These tests take much memory and many threads, so they run
// one at a time.
#include "../uciHarness.hpp"

#include "textio.hpp"
#include "util/util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace {

using ucitest::EngineProcess;

// The thread sanitizer keeps several times each thread's memory as shadow: 512 threads
// with their evaluation tables take half a minute and over 12 GB there, so its build
// tries this many threads in place of the largest value.
#if defined(__SANITIZE_THREAD__)
constexpr int MANY_THREADS = 32;
#else
constexpr int MANY_THREADS = 512;
#endif

struct SpinOption {
    std::string name;
    int def, min, max;
};

class UciOptionRangeTest : public ucitest::UciHarness {
protected:
    static std::vector<SpinOption> spinOptions(EngineProcess& e) {
        static const std::regex spinRe(
            "option name (.+) type spin default (-?\\d+) min (-?\\d+) max (-?\\d+)");
        e.send("uci");
        std::vector<SpinOption> opts;
        for (const auto& l : e.readUntil("uciok")) {
            std::smatch m;
            if (std::regex_match(l, m, spinRe))
                opts.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])});
        }
        return opts;
    }

    // "isready" answers "readyok"; the lines before it, which may only be notes on
    // capped values.
    static std::vector<std::string> ready(EngineProcess& e) {
        static const std::regex capRe("info string (Hash \\d+ MB not available, using \\d+ MB|"
                                      "Threads \\d+ not available, using \\d+)");
        e.send("isready");
        auto lines = e.readUntil("readyok");
        lines.pop_back();
        for (const auto& l : lines)
            EXPECT_TRUE(std::regex_match(l, capRe)) << l;
        return lines;
    }

    static void searches(EngineProcess& e, const std::string& what) {
        SCOPED_TRACE(what);
        search(e, "position startpos moves e2e4", "go depth 5", posAfter(TextIO::startPosFEN, {"e2e4"}));
    }

    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(UciOptionRangeTest, EverySpinOptionAtItsLimits) {
    EngineProcess e;
    const auto opts = spinOptions(e);
    ASSERT_GE(opts.size(),
              7u);  // Hash, Strength, Threads, MultiPV, GaviotaTbCache, MinProbeDepth, BufferTime
    for (const SpinOption& o : opts) {
        int high = o.max;
        if (o.name == "Threads")
            high = MANY_THREADS;
        for (int v : {o.min, high}) {
            const std::string what = o.name + " " + std::to_string(v);
            e.send("setoption name " + o.name + " value " + std::to_string(v));
            const auto notes = ready(e);
            if (o.name == "Hash" && v == o.max) {
                // 512 GB is more than three quarters of this machine's memory, and
                // more than a 32-bit program's table of 1 GB.
                if (sizeof(void*) == 4) {
                    EXPECT_TRUE(has(notes, "info string Hash 524288 MB not available, using 1024 MB"))
                        << what;
                } else if (physicalMemoryBytes() / 4 * 3 < (uint64_t(512) << 30)) {
                    EXPECT_EQ(notes.size(), 1u) << what;
                }
            }
            if (sizeof(void*) == 4 && o.name == "Threads" && v == 512) {
                EXPECT_EQ(notes.size(), 1u) << what;  // a 32-bit program has no room for 512 stacks
            }
            searches(e, what);
        }
        e.send("setoption name " + o.name + " value " + std::to_string(o.def));
        ready(e);
    }
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

// Changes during a search wait for its "bestmove", then take effect: the next search
// runs with them.
TEST_F(UciOptionRangeTest, HashAndThreadsChangeDuringASearch) {
    EngineProcess e;
    const Position start = posAfter(TextIO::startPosFEN);
    struct Change {
        int hash, threads;
    };
    for (const Change& c : {Change{524288, MANY_THREADS}, Change{1, 1}, Change{64, 4}}) {
        const std::string what = "Hash " + std::to_string(c.hash) + ", Threads " + std::to_string(c.threads);
        SCOPED_TRACE(what);
        checkSearch(duringInfiniteSearch(e, "position startpos",
                                         {"setoption name Hash value " + std::to_string(c.hash),
                                          "setoption name Threads value " + std::to_string(c.threads)}),
                    start);
        ready(e);
        searches(e, what);
    }
    e.send("quit");
    EXPECT_EQ(e.waitExit(), 0);
}

}  // namespace
