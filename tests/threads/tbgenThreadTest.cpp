#include "tbgen.hpp"

#include "computerPlayer.hpp"
#include "position.hpp"
#include "textio.hpp"
#include "transpositionTable.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// A stop arrives as a time limit of zero, written by another thread while the
// generation runs; the generation gives up and its table never answers.
TEST(TBGeneratorThreadTest, StopDuringGeneration) {
    ComputerPlayer::initEngine();
    PieceCount pc;
    pc.nwq = 1;
    pc.nbr = 1;
    std::vector<uint8_t> bytes;
    VectorStorage storage(bytes);
    TBGenerator<VectorStorage> gen(pc, storage);
    std::atomic<int64_t> maxTimeMillis{-1};
    bool result = true;
    std::thread worker([&] { result = gen.generate(maxTimeMillis, false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    maxTimeMillis.store(0);
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(gen.isComplete());
}

// A limit that arrives when the passes are over (a "ponderhit" with little time left)
// still ends the generation: the iterations keep to the limit too. KRvK has short
// passes and 17 iterations; when the limit happens to come after the last check of
// the last one, the attempt is repeated.
TEST(TBGeneratorThreadTest, LimitArrivingDuringTheIterations) {
    ComputerPlayer::initEngine();
    PieceCount pc;
    pc.nwr = 1;
    std::vector<uint8_t> bytes;
    VectorStorage storage(bytes);
    bool cut = false;
    int attempts = 0;
    for (; !cut && attempts < 20; attempts++) {
        TBGenerator<VectorStorage> gen(pc, storage);
        std::atomic<int64_t> maxTimeMillis{-1};
        bool result = true;
        std::thread worker([&] { result = gen.generate(maxTimeMillis, false); });
        while (gen.currentIteration() < 1)
            std::this_thread::yield();
        maxTimeMillis.store(1);
        worker.join();
        cut = !result;
        EXPECT_EQ(gen.isComplete(), result);
    }
    EXPECT_TRUE(cut) << attempts << " attempts";
}

// The same through the transposition table, as a search starts it: the search's own
// limit reaches the generation, which leaves no table behind and the whole table to
// the search; a stop does not raise the smallest limit for later generations.
TEST(TBGeneratorThreadTest, StopReachesTheInTableGeneration) {
    ComputerPlayer::initEngine();
    TranspositionTable tt(19);
    const int64_t minGen = TranspositionTable::minGenTimeMillis;
    const Position pos = TextIO::parseFen("8/2k5/1r5Q/8/8/8/8/5K2 w - - 0 1");  // four men
    std::atomic<int64_t> maxTimeMillis{-1};
    bool result = true;
    std::thread searcher([&] { result = tt.refreshInTableEndgameBase(pos, maxTimeMillis); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    maxTimeMillis.store(0);
    searcher.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(tt.hasInTableEndgameBase());
    EXPECT_EQ(tt.getIndexMask(), tt.entryCount() - 4);
    EXPECT_EQ(TranspositionTable::minGenTimeMillis, minGen);
    int score = 0;
    EXPECT_FALSE(tt.probeInTableEndgameBase(pos, 0, score));
}
