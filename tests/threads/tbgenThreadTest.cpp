#include "tbgen.hpp"

#include "computerPlayer.hpp"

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
