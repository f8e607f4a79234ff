#include "parallelStats.hpp"

#include "util/output.hpp"

#include <algorithm>
#include <ctime>
#include <ostream>
#include <sstream>

namespace {

double clampProbability(double p) { return std::clamp(p, 0.0, 1.0); }

}  // namespace

void FailHighStatistics::recordResult(int moveNo, int childMoveNo, bool failHigh, bool evenChain) {
    if (childMoveNo < 0)
        return;
    // The child's first-move chain is one longer than this node's.
    const int type = nodeType(moveNo, evenChain);
    if (failHigh) {
        const int j = std::min(childMoveNo, MOVE_SLOTS - 1);
        auto& tree = fhTree[type];
        for (int level = 0; level < 5; level++)
            add(tree[TREE_OFFS[level] + (j >> level)], 1);
    } else {
        add(failLow[type], 1);
    }
    if (total.fetch_add(1, std::memory_order_relaxed) + 1 >= TOTAL_LIMIT) {
        std::lock_guard<std::mutex> lock(mutex);
        if (load(total) > TOTAL_LIMIT - 1)  // another thread may have scaled already
            divideCounts(2);
    }
}

void FailHighStatistics::recordPvResult(int moveNo, bool isNewBest) {
    if (moveNo < 0) {
        if (pvCount.fetch_add(1, std::memory_order_relaxed) + 1 > PV_COUNT_LIMIT) {
            std::lock_guard<std::mutex> lock(mutex);
            if (load(pvCount) > PV_COUNT_LIMIT)
                dividePvCounts(2);
        }
    } else if (moveNo < MOVE_SLOTS && isNewBest) {
        add(newBest[moveNo], 1);
    }
}

void FailHighStatistics::divideCounts(int divisor) {
    for (int type = 0; type < NODE_TYPES; type++) {
        auto& tree = fhTree[type];
        for (int j = 0; j < MOVE_SLOTS; j++) {
            // The same delta on the leaf and on every sum above it keeps the sums exact.
            const int c = load(tree[j]);
            const int delta = c / divisor - c;
            if (delta == 0)
                continue;
            for (int level = 0; level < 5; level++)
                add(tree[TREE_OFFS[level] + (j >> level)], delta);
        }
        divide(failLow[type], divisor);
    }
    divide(total, divisor);
}

void FailHighStatistics::dividePvCounts(int divisor) {
    for (auto& c : newBest)
        divide(c, divisor);
    divide(pvCount, divisor);
}

int FailHighStatistics::prefixSum(int type, int m) const {
    const auto& tree = fhTree[type];
    int sum = 0;
    int start = 0;
    for (int level = 3; level >= 0; level--) {
        if (m & (1 << level)) {
            sum += load(tree[TREE_OFFS[level] + (start >> level)]);
            start += 1 << level;
        }
    }
    return sum;
}

double FailHighStatistics::getNodeTypeProbability(int parentMoveNo, int currMoveNo, int moveNo,
                                                  bool oddChain) const {
    if (moveNo < 0)
        return 0;
    const int m = std::min(moveNo, MOVE_SLOTS - 1);
    const int cur = std::clamp(currMoveNo, 0, MOVE_SLOTS);
    const int type = nodeType(parentMoveNo, oddChain);
    const int all = load(fhTree[type][TREE_OFFS[4]]);
    const int64_t fhFromM = int64_t(all) - prefixSum(type, m);
    const int64_t num = load(failLow[type]) + fhFromM;
    const int64_t between = cur < m ? int64_t(prefixSum(type, m)) - prefixSum(type, cur) : 0;
    const int64_t den = num + between;
    if (den <= 0)
        return 0.5;
    return clampProbability(double(num) / double(den));
}

double FailHighStatistics::pvMoveNeededProbability(int currMoveNo, int moveNo) const {
    if (moveNo < 0)
        return 0;
    const int m = std::min(moveNo, MOVE_SLOTS - 1);
    const int n = load(pvCount);
    if (n < 1)
        return 0.5;
    if (currMoveNo >= m)
        return 1.0;
    double p = 1.0;
    for (int j = std::max(currMoveNo, 0); j < m; j++)
        p *= std::max(0.0, 1.0 - double(load(newBest[j])) / n);
    return clampProbability(p);
}

void FailHighStatistics::dump(std::ostream& out) const {
    std::ostringstream os;
    for (int type = 0; type < NODE_TYPES; type++) {
        os << "fhInfo: " << type << ' ' << failLowCount(type);
        for (int j = 0; j < MOVE_SLOTS; j++)
            os << ' ' << failHighCount(type, j);
        os << '\n';
    }
    os << "fhInfo: " << 4 << ' ' << pvNodeCount();
    for (int j = 0; j < MOVE_SLOTS; j++)
        os << ' ' << newBestCount(j);
    os << '\n';
    Output::diagnostic(out, os.str());
}

void DepthNpsStatistics::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& e : entries)
        e = Entry{0, 0, 0.0};
    nps0 = 0;
    waitCount = 0;
    waitTime = 0;
}

void DepthNpsStatistics::setNps0(double nps) {
    std::lock_guard<std::mutex> lock(mutex);
    nps0 = nps;
}

void DepthNpsStatistics::addSearch(int depth, uint64_t nodes, double searchTime, double wait) {
    std::lock_guard<std::mutex> lock(mutex);
    Entry& e = entries[entryIdx(depth)];
    e.count++;
    e.nodes += nodes;
    e.time += searchTime;
    waitCount++;
    waitTime += wait;
}

double DepthNpsStatistics::efficiency(int depth) {
    std::lock_guard<std::mutex> lock(mutex);
    return efficiencyLocked(depth);
}

double DepthNpsStatistics::efficiencyLocked(int depth) const {
    const Entry& e = entries[entryIdx(depth)];
    if (e.time <= 0 || nps0 <= 0)
        return 1.0;
    const double n = e.count;
    // Each search is charged the average wait for work.
    const double t = waitCount > 0 ? e.time + (waitTime / waitCount) * n : e.time;
    const double nps = double(e.nodes) / t;
    return (std::min(1.0, nps / nps0) * n + 500) / (n + 500);
}

void DepthNpsStatistics::dump(std::ostream& out, int depth) {
    std::ostringstream os;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dumpLocked(os, depth);
    }
    Output::diagnostic(out, os.str());
}

void DepthNpsStatistics::dumpLocked(std::ostream& os, int depth) const {
    os << "npsInfo: depth:" << depth << " nps0:" << nps0
       << " wait:" << (waitCount > 0 ? waitTime / waitCount : 0.0) << '\n';
    for (int d = 7; d <= MAX_DEPTH; d++) {
        const Entry& e = entries[d];
        os << "npsInfo: d:" << d << " n:" << e.count << " nodes:" << e.nodes << " time:" << e.time
           << " nps:" << (e.time > 0 ? double(e.nodes) / e.time : 0.0)
           << " ts:" << (e.count > 0 ? e.nodes / e.count : 0) << " eff:" << efficiencyLocked(d) << '\n';
    }
}

thread_local ThreadProfile* ThreadProfile::current = nullptr;

void ThreadProfile::add(const ThreadProfile& o) {
    wallSeconds += o.wallSeconds;
    cpuSeconds += o.cpuSeconds;
    idleSeconds += o.idleSeconds;
    lockSeconds += o.lockSeconds;
    heldSeconds += o.heldSeconds;
    searchSeconds += o.searchSeconds;
    wakeLatencySeconds += o.wakeLatencySeconds;
    locks += o.locks;
    lockWaits += o.lockWaits;
    lockSleeps += o.lockSleeps;
    wakeups += o.wakeups;
    stopChecks += o.stopChecks;
    splitPoints += o.splitPoints;
    helperResults += o.helperResults;
    updates += o.updates;
    probabilityUpdates += o.probabilityUpdates;
    takenFromHelper += o.takenFromHelper;
    takenFromHelperNodes += o.takenFromHelperNodes;
    for (int i = 0; i < N_OUTCOMES; i++) {
        moves[i] += o.moves[i];
        nodes[i] += o.nodes[i];
    }
}

double ThreadProfile::threadCpuSeconds() {
    timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
