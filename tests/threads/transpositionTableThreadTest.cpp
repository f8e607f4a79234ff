#include "transpositionTable.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The score and move stored for a key are functions of the key, so a reader can
// tell whether a hit is one whole write. Keys crowd a few buckets to force races.
int scoreFor(uint64_t key) { return int(key % 20000) - 10000; }
Move moveFor(uint64_t key) { return Move(int(key % 64), int((key / 64) % 64), 0, scoreFor(key)); }

TEST(TranspositionTableThreadTest, HitsAreNeverTorn) {
    TranspositionTable tt(6);  // 16 buckets
    constexpr int nThreads = 4;
    constexpr int rounds = 20000;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; t++) {
        threads.emplace_back([&, t] {
            uint64_t x = 0x9e3779b97f4a7c15ULL * (t + 1);
            for (int i = 0; i < rounds; i++) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                uint64_t key = (x % 97) * 0x0123456789abcdefULL + 1;
                if (i % 3 == 0) {
                    tt.storeEntry(key, moveFor(key), BoundType::EXACT, 0, int(x % 30), scoreFor(key) / 2);
                } else {
                    TTEntry e;
                    tt.probe(key, e);
                    if (e.getType() == BoundType::EMPTY)
                        continue;
                    Move m = moveFor(key);
                    if (e.key != key || e.getScore(0) != scoreFor(key) || !(e.getMove() == m) ||
                        e.getEvalScore() != scoreFor(key) / 2)
                        bad++;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
