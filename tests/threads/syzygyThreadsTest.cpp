// Syzygy probes from several threads at once, starting before any table is loaded:
// each table is loaded once under the prober's mutex and then read without it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "position.hpp"
#include "syzygy/rtb-probe.hpp"
#include "syzygyTestUtil.hpp"
#include "testData.hpp"
#include "textio.hpp"
#include "util/random.hpp"

namespace fs = std::filesystem;

namespace {

struct Result {
    int wdl, wdlOk, dtz, dtzOk;
    bool operator==(const Result& o) const {
        return wdl == o.wdl && wdlOk == o.wdlOk && dtz == o.dtz && dtzOk == o.dtzOk;
    }
};

// The copy gives each caller its own position. Result starts zeroed, so a flag that a probe leaves
// unwritten counts as a failure.
Result probe(Position pos) {
    Result r{};
    r.wdl = SyzygyProber::probeWDL(pos, &r.wdlOk);
    r.dtz = SyzygyProber::probeDTZ(pos, &r.dtzOk);
    return r;
}

std::vector<std::string> materials() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(testdata::path("syzygy")))
        if (e.path().extension() == ".rtbw")
            out.push_back(e.path().stem().string());
    // Directory order is unspecified. Sorting fixes which material each random draw goes to, so
    // the seed gives the same positions for the same files.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(SyzygyThreadsTest, ConcurrentFirstProbesAgreeWithLaterOnes) {
    OLVAR_REQUIRE_DATA("syzygy/KQvK.rtbw");
    testing::internal::CaptureStdout();
    SyzygyProber::init(testdata::path("syzygy"));
    testing::internal::GetCapturedStdout();

    Random rng(99);
    std::vector<Position> positions;
    for (const std::string& m : materials())
        for (int i = 0; i < 6; ++i)
            positions.push_back(rtbtest::randomPosition(m, rng));

    constexpr int THREADS = 6;
    // Rows get their full size before the threads start, and each thread writes only its own row,
    // so no lock is needed.
    std::vector<std::vector<Result>> results(THREADS, std::vector<Result>(positions.size()));
    // Start gate: each thread counts itself in and spins until the count is 0. Without it the
    // first thread could load tables before the last one exists.
    std::atomic<int> waiting{THREADS};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            // Each thread walks the positions from a different start.
            size_t n = positions.size();
            for (size_t k = 0; k < n; ++k) {
                // With n = 60 the six threads start at 0, 10, 20, 30, 40 and 50. Storing under i,
                // not k, lines the rows up by position.
                size_t i = (k + t * n / THREADS) % n;
                results[t][i] = probe(positions[i]);
            }
        });
    for (auto& th : threads)
        th.join();
    for (size_t i = 0; i < positions.size(); ++i) {
        Result later = probe(positions[i]);
        // Equal results would also come from probes that all fail, so the WDL probe must succeed
        // here; the DTZ flag only has to match.
        EXPECT_NE(later.wdlOk, 0) << TextIO::writeFen(positions[i]);
        for (int t = 0; t < THREADS; ++t)
            EXPECT_TRUE(results[t][i] == later) << "thread " << t << " " << TextIO::writeFen(positions[i]);
    }
}

// A table whose file went missing: every thread fails, and each orientation reports it
// once however many threads meet it at the same time.
TEST(SyzygyThreadsTest, FailedLoadReportedOncePerOrientation) {
    OLVAR_REQUIRE_DATA("syzygy/KQvK.rtbw");
    fs::path dir = fs::temp_directory_path() / ("olvar-rtb-threads-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(testdata::path("syzygy/KQvK.rtbw"), dir / "KQvK.rtbw");
    testing::internal::CaptureStdout();
    SyzygyProber::init(dir.string());
    // Removed after init has counted the file and before the first probe, so that it is the load
    // that fails.
    fs::remove(dir / "KQvK.rtbw");

    const Position white = TextIO::parseFen("8/8/8/4k3/8/8/8/KQ6 w - - 0 1");
    const Position black = TextIO::parseFen("8/8/8/4K3/8/8/8/kq6 b - - 0 1");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                Position pos = (t + i) % 2 ? white : black;
                // Preset to success, so that only a probe that writes 0 counts as failed: 6
                // threads x 50 probes make the 300 below.
                int ok = 1;
                SyzygyProber::probeWDL(pos, &ok);
                failures.fetch_add(ok == 0);
            }
        });
    for (auto& th : threads)
        th.join();
    std::string out = testing::internal::GetCapturedStdout();
    SyzygyProber::init("");
    fs::remove_all(dir);
    EXPECT_EQ(failures.load(), 300);
    // The exact text matters: a third message would mean that a failed load was tried and reported
    // again.
    EXPECT_EQ(out,
              "info string Found 1 syzygy tablebases\nCould not find KQvK.rtbw\nCould not find KQvK.rtbw\n");
}
