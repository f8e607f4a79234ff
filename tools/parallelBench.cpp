// parallelBench [FILE [THREADS...]]: searches every position of FILE (lines "FEN
// ;depth D", default bench/parallel.fen) to its fixed depth with each thread count
// (default 1 2 4 8), fresh tables for every position, and prints per thread count
// the time to reach the depths, the nodes of all threads and the speed, with the
// time, speed and node ratios against the first thread count measured in the
// same run. A build with OLVAR_THREAD_PROFILE also prints where the threads' time
// and nodes went.
#include "benchSupport.hpp"
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "moveGen.hpp"
#include "parallel.hpp"
#include "parallelStats.hpp"
#include "search.hpp"
#include "textio.hpp"
#include "treeLogger.hpp"
#include "util/timeUtil.hpp"
#include "util/util.hpp"
#include "workerThread.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::BenchCase;
using bench::readCases;
using bench::Tables;

// Holds the result of one search and also, in main(), the sum over all positions for one thread
// count.
struct Measure {
    double seconds = 0;
    int64_t nodes = 0;
    ThreadProfile main;                                           // thread 0 (profiling builds)
    ThreadProfile helpers;                                        // all helpers together
    std::vector<int64_t> splitDepths = std::vector<int64_t>(64);  // samples of the minimum split depth
};

// Profiling builds: samples the queue's minimum split depth every millisecond.
class SplitDepthSampler {
public:
    // Keeps references to the queue and the histogram, so both must outlive the sampler. Without
    // profiling no thread is started and the object does nothing.
    SplitDepthSampler(const SplitPointQueue& q0, std::vector<int64_t>& hist0) : q(q0), hist(hist0) {
        if constexpr (threadProfiling)
            thread = std::thread([this] {
                while (!done.load()) {
                    // Depths of 63 and more share the last of the 64 slots. Only this thread
                    // touches the histogram until the destructor has joined it, so no lock is
                    // needed.
                    hist[std::min(q.getMinSplitDepth(), int(hist.size()) - 1)]++;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    }
    ~SplitDepthSampler() {
        // The flag must be set before the join, or the sampling loop would never end. The joinable
        // test covers builds in which no thread was started.
        done = true;
        if (thread.joinable())
            thread.join();
    }

private:
    const SplitPointQueue& q;
    std::vector<int64_t>& hist;
    std::atomic<bool> done{false};
    std::thread thread;
};

// One search as the engine runs it: helpers started before, stopped after.
Measure searchOne(Tables& t, const Position& pos, int depth, int threads) {
    // Clearing these tables keeps one search from profiting from the entries of the one before,
    // which would favor the thread counts measured later.
    t.tt.clear();
    t.kt.clear();
    t.ht.clear();
    // The calling thread searches as thread 0, so 4 threads mean 3 helpers and 1 thread means
    // none.
    t.pd.setNumWorkers(threads - 1);
    // Reset before the helpers start, so that they do not begin with the split depth of the
    // previous search.
    t.pd.spQueue.resetSplitDepth();
    t.pd.startWorkers();
    SearchTableRefs refs{t.tt, t.kt, t.ht, *t.et};
    std::vector<uint64_t> hashList(200, 0);
    auto sc = std::make_unique<Search>(pos, hashList, 0, refs, t.pd, nullptr, t.treeLog);
    sc->setThreadNo(0);
    const MoveList moves = MoveGenerator::legalMoves(pos);
    Measure m;
    // Points at a local object, so it must be set back to nullptr before this function returns.
    ThreadProfile::current = &m.main;
    // The clocks start only now: clearing the tables, starting the helpers and generating the root
    // moves are not part of the measured time.
    const double cpu0 = ThreadProfile::threadCpuSeconds();
    const double t0 = monotonicSeconds();
    {
        // The inner block ends the sampler's life with the search. Its destructor waits for the
        // sampling thread, so the histogram is complete before m is used further.
        SplitDepthSampler sampler(t.pd.spQueue, m.splitDepths);
        sc->iterativeDeepening(moves, depth, -1, false, 1, false, 1);
    }
    m.seconds = monotonicSeconds() - t0;
    m.main.wallSeconds = m.seconds;
    m.main.cpuSeconds = ThreadProfile::threadCpuSeconds() - cpu0;
    ThreadProfile::current = nullptr;
    // The time is already taken, so stopping the helpers does not count. They must stop before
    // their profiles and node totals are read, or the figures could still be changing.
    t.pd.stopWorkers();
    t.pd.fhInfo.reScale();
    for (int i = 0; i < t.pd.numHelperThreads(); i++)
        m.helpers.add(t.pd.getWorker(i).getProfile());
    m.nodes = sc->getTotalNodes() + t.pd.totalHelperNodes.load();
    return m;
}

// An empty whole gives 0 instead of a division by zero, as with the helper figures of a run that
// has no helpers.
double pct(double part, double whole) { return whole > 0 ? 100 * part / whole : 0; }

// Where the threads' time and nodes went, in percent of their wall time and of
// all nodes of the run.
void printProfile(int threads, const Measure& m) {
    // The helper figures are sums over all helpers, wall time included, so their percentages and
    // rates are averages per helper: three helpers of 10 s each that idle 6 s together show 6 / 30
    // = 20%.
    const ThreadProfile& h = m.helpers;
    const ThreadProfile& z = m.main;
    std::printf("threads %d: thread 0 cpu %.0f%% lock wait %.1f%% held %.1f%% (%.0f locks a second, "
                "%llu waits, %llu slept), %llu split points, "
                "%llu helper results taken (helpers as owners %llu)\n",
                threads, pct(z.cpuSeconds, z.wallSeconds), pct(z.lockSeconds, z.wallSeconds),
                pct(z.heldSeconds, z.wallSeconds), z.wallSeconds > 0 ? double(z.locks) / z.wallSeconds : 0,
                static_cast<unsigned long long>(z.lockWaits), static_cast<unsigned long long>(z.lockSleeps),
                static_cast<unsigned long long>(z.splitPoints),
                static_cast<unsigned long long>(z.helperResults),
                static_cast<unsigned long long>(h.helperResults));
    // These shares are taken of the nodes of all threads, not of the nodes of the thread that took
    // the move over.
    std::printf("  moves taken over from a helper: thread 0 %llu re-searched in %.1f%% of all nodes, "
                "helpers as owners %llu in %.1f%%\n",
                static_cast<unsigned long long>(z.takenFromHelper),
                pct(double(z.takenFromHelperNodes), double(m.nodes)),
                static_cast<unsigned long long>(h.takenFromHelper),
                pct(double(h.takenFromHelperNodes), double(m.nodes)));
    // With a single thread there are no helpers, and the remaining lines would show only zeros.
    if (threads < 2)
        return;
    // The wake-up latency is a mean in microseconds: 0.002 s over 40 wake-ups prints as 50 us.
    std::printf(
        "  helpers: cpu %.0f%% idle %.1f%% lock wait %.1f%% held %.1f%% searching %.1f%%, "
        "%.1f wake-ups (%.0f us from notify to wake-up) and %.1f locks a second each (%.1f stop tests, "
        "%llu waits, %llu slept), %llu split points\n",
        pct(h.cpuSeconds, h.wallSeconds), pct(h.idleSeconds, h.wallSeconds),
        pct(h.lockSeconds, h.wallSeconds), pct(h.heldSeconds, h.wallSeconds),
        pct(h.searchSeconds, h.wallSeconds), h.wallSeconds > 0 ? double(h.wakeups) / h.wallSeconds : 0,
        h.wakeups > 0 ? 1e6 * h.wakeLatencySeconds / double(h.wakeups) : 0,
        h.wallSeconds > 0 ? double(h.locks) / h.wallSeconds : 0,
        h.wallSeconds > 0 ? double(h.stopChecks) / h.wallSeconds : 0,
        static_cast<unsigned long long>(h.lockWaits), static_cast<unsigned long long>(h.lockSleeps),
        static_cast<unsigned long long>(h.splitPoints));
    // Indexed by outcome in step with h.moves and h.nodes, so the names must keep that order. If
    // N_OUTCOMES grows without a new name here, the added entry is a null pointer that would reach
    // printf.
    static const char* const names[ThreadProfile::N_OUTCOMES] = {"finished",     "taken over",  "canceled",
                                                                 "alpha raised", "better work", "stopped"};
    std::printf(
        "  queue updates: thread 0 %llu touching %.1f split points each, helpers %llu touching %.1f\n",
        static_cast<unsigned long long>(z.updates),
        z.updates ? double(z.probabilityUpdates) / double(z.updates) : 0.0,
        static_cast<unsigned long long>(h.updates),
        h.updates ? double(h.probabilityUpdates) / double(h.updates) : 0.0);
    std::printf("  minimum split depth (%% of samples):");
    int64_t samples = 0;
    for (int64_t n : m.splitDepths)
        samples += n;
    // Depths that were never sampled are left out; the others are shown as shares of all samples.
    for (size_t d = 0; d < m.splitDepths.size(); d++)
        if (m.splitDepths[d] > 0)
            std::printf(" %zu: %.0f%%", d, pct(double(m.splitDepths[d]), double(samples)));
    std::printf("\n  helper moves (nodes %% of all):");
    // The plain number counts the moves with this outcome, while the percentage is the share of
    // their nodes in the whole run.
    for (int o = 0; o < ThreadProfile::N_OUTCOMES; o++)
        std::printf(" %s %llu (%.1f%%)", names[o], static_cast<unsigned long long>(h.moves[o]),
                    pct(double(h.nodes[o]), double(m.nodes)));
    std::printf("\n");
}

}  // namespace

int main(int argc, char* argv[]) {
    ComputerPlayer::initEngine();
    const std::string file = argc >= 2 ? argv[1] : "bench/parallel.fen";
    std::vector<BenchCase> cases;
    if (!readCases(file, cases)) {
        std::fprintf(stderr, "usage: %s [FILE [THREADS...]]: cannot read %s\n", argv[0], file.c_str());
        return 2;
    }
    std::vector<int> threadCounts;
    for (int i = 2; i < argc; i++) {
        int n = 0;
        // A bad count ends the program before any search, so a typing error in the last argument
        // does not cost a long run.
        if (!parseNumber(argv[i], n) || n < 1 || n > 512) {
            std::fprintf(stderr, "bad thread count %s\n", argv[i]);
            return 2;
        }
        threadCounts.push_back(n);
    }
    // The default list starts with 1, which makes the single-threaded run the base of all ratios.
    if (threadCounts.empty())
        threadCounts = {1, 2, 4, 8};

    // One set of tables serves all searches; searchOne() clears what must not carry over.
    auto tables = std::make_unique<Tables>();
    std::vector<Measure> totals;
    // Each thread count runs through all positions at the same depths, which is what makes the
    // totals comparable.
    for (int threads : threadCounts) {
        Measure total;
        for (const BenchCase& c : cases) {
            Position pos;
            // Positions are parsed as they are reached, so a bad FEN ends the run during the first
            // thread count, before the summary is printed.
            try {
                pos = TextIO::parseFen(c.fen);
            } catch (const ChessParseError& e) {
                std::fprintf(stderr, "bad FEN %s: %s\n", c.fen.c_str(), e.what());
                return 2;
            }
            const Measure m = searchOne(*tables, pos, c.depth, threads);
            // The position number comes from the address of c inside cases, so the loop must keep
            // c a reference; a copy would make the subtraction meaningless.
            if constexpr (threadProfiling)
                std::printf("threads %d position %zu: %.3f s %lld nodes\n", threads,
                            size_t(&c - cases.data()) + 1, m.seconds, static_cast<long long>(m.nodes));
            // Sums are compared later, not averages of ratios, so long searches weigh more: 10 s
            // falling to 5 s and 1 s staying at 1 s give 6 / 11 = 0.55, not 0.75.
            total.seconds += m.seconds;
            total.nodes += m.nodes;
            total.main.add(m.main);
            total.helpers.add(m.helpers);
            for (size_t d = 0; d < m.splitDepths.size(); d++)
                total.splitDepths[d] += m.splitDepths[d];
        }
        totals.push_back(total);
    }
    if constexpr (threadProfiling)
        for (size_t i = 0; i < totals.size(); i++)
            printProfile(threadCounts[i], totals[i]);
    std::printf("%7s %9s %12s %10s %11s %9s %10s\n", "threads", "time s", "nodes", "nps", "time ratio",
                "nps ratio", "node ratio");
    // The base is the first count given, not necessarily one thread: with the arguments 4 8, both
    // rows are measured against 4 threads. The list is never empty here because of the default.
    const Measure& base = totals[0];
    const double baseNps = base.seconds > 0 ? base.nodes / base.seconds : 0;
    for (size_t i = 0; i < totals.size(); i++) {
        const Measure& m = totals[i];
        const double nps = m.seconds > 0 ? m.nodes / m.seconds : 0;
        // A time ratio below 1 means the depths were reached sooner, and a node ratio above 1
        // shows extra nodes searched for them. From 10 s and 20 million nodes to 4 s and 24
        // million, the speed goes from 2 to 6 million a second, and the row shows 0.40, 3.00 and
        // 1.20; the time ratio is the node ratio divided by the speed ratio.
        std::printf("%7d %9.3f %12lld %10.0f %11.2f %9.2f %10.2f\n", threadCounts[i], m.seconds,
                    static_cast<long long>(m.nodes), nps, base.seconds > 0 ? m.seconds / base.seconds : 0.0,
                    baseNps > 0 ? nps / baseNps : 0.0,
                    base.nodes > 0 ? double(m.nodes) / double(base.nodes) : 0.0);
    }
    return 0;
}
