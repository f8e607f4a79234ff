#pragma once
// State that all threads of one engine's search share. Helper threads come with
// the parallel search; until then every search runs on its searching thread alone
// and the helper totals stay 0.
#include "types.hpp"

#include <atomic>
#include <cstdint>

class TranspositionTable;
class SplitPoint;

// Thrown by the owner of a split point when a helper failed high there; caught by
// the search frame at that ply.
struct FailHighException {
    int ply;
    int moveNo;
    int score;
    int posHashListSize;
};

class ParallelData {
public:
    explicit ParallelData(TranspositionTable& tt0) : tt(tt0) { setNumWorkers(0); }
    ParallelData(const ParallelData&) = delete;
    ParallelData& operator=(const ParallelData&) = delete;

    // Number of helper threads; no helpers exist yet, so any request gives none.
    void setNumWorkers(int numWorkers) { (void)numWorkers; }
    int numHelperThreads() const { return 0; }
    void startWorkers() {
        totalHelperNodes = 0;
        totalHelperTbHits = 0;
    }
    void stopWorkers() {}

    Move currentRootMove;  // written by the root loop, read by diagnostics
    TranspositionTable& tt;
    std::atomic<int64_t> totalHelperNodes{0};
    std::atomic<int64_t> totalHelperTbHits{0};
};
