// Search-tree log benchmark.
//   treeLogBench gen FILE RECORDS   writes FILE.0: about RECORDS records of nested nodes
//                                   (up to 40 deep) under a new position now and then
//   treeLogBench pass FILE          completes the forward pointers of FILE and reports the
//                                   pass's speed and the process's peak resident memory
#include "computerPlayer.hpp"
#include "textio.hpp"
#include "treeLogger.hpp"
#include "util/timeUtil.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Writes a synthetic search-tree log, or times the reader opening an existing one. The two modes
// share only the file: generate takes the base name and reports it with .0 appended, while pass
// needs the full name. The generator keeps a stack of open entries so that nodes end innermost
// first, and its fixed seed makes the same record count repeat the same calls.
long peakRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

int generate(const std::string& base, uint64_t records) {
    const Position pos = TextIO::parseFen(TextIO::startPosFEN);
    std::mt19937 rng(1);
    TreeLoggerWriter w;
    w.open(base, nullptr, 0);
    std::vector<uint64_t> stack;
    const Move m(12, 28, Piece::EMPTY);
    // Runs on past the record count until no node is open, so every started node gets its end and
    // the log can grow somewhat longer than asked.
    while (w.getNextIndex() < records || stack.size() > 1) {
        // The bottom of the stack is the position and the entries above it are open nodes; the top
        // is the parent of the next node.
        if (stack.empty()) {
            stack.push_back(w.logPosition(pos, 0, 0, 0));
        } else if (w.getNextIndex() < records &&
                   (stack.size() < 2 || (stack.size() < 40 && rng() % 2 == 0))) {
            // With only the position open a node must start, as there is nothing to end. From 2 to
            // 39 entries a random bit decides, and at 40 an end is forced.
            stack.push_back(w.logNodeStart(stack.back(), m, -10, 10, int(stack.size()), 5, 0));
        } else if (stack.size() > 1) {
            w.logNodeEnd(stack.back(), 0, 1, 0, 0, 0);
            stack.pop_back();
            if (stack.size() == 1 && rng() % 4096 == 0)
                stack.clear();  // the next search starts
        }
    }
    w.close();
    if (!w.good()) {
        std::fprintf(stderr, "cannot write %s.0\n", base.c_str());
        return 1;
    }
    std::printf("%s.0: %llu records\n", base.c_str(), static_cast<unsigned long long>(w.getNextIndex()));
    return 0;
}

int pass(const std::string& file) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
    }
    // The peak never falls during the life of the process, so it has to be read before the reader
    // opens the file to show what was already used.
    const long rssBefore = peakRssKb();
    // Collects what the reader prints, keeping it out of the report; the text is searched at the
    // end.
    std::ostringstream out;
    TreeLoggerReader r(out);
    const double t0 = monotonicSeconds();
    try {
        r.open(file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double t = monotonicSeconds() - t0;
    const double mb = double(st.st_size) / 1e6;
    std::printf("records %llu, %.1f MB, pass %.2f s, %.1f MB/s\n",
                static_cast<unsigned long long>(r.getNumEntries()), mb, t, mb / t);
    std::printf("peak resident memory %.1f MB (%.1f MB before the pass); pass buffers at most %.1f MB, "
                "%zu pending pointers at most\n",
                double(peakRssKb()) / 1024, double(rssBefore) / 1024, double(r.getPeakPassBytes()) / 1e6,
                r.getPeakPairs());
    // The comparison becomes the exit status: 0 if the reader printed "done", otherwise 1.
    return out.str().find("done") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    ComputerPlayer::initEngine();
    const std::string mode = argc > 2 ? argv[1] : "";
    // A RECORDS that is no number reads as 0, and generate then logs nothing.
    if (mode == "gen" && argc == 4)
        return generate(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (mode == "pass" && argc == 3)
        return pass(argv[2]);
    std::fprintf(stderr, "usage: %s gen FILE RECORDS | pass FILE\n", argv[0]);
    return 2;
}
