#pragma once
// 64-bit Mersenne Twister (MT19937-64). One instance per thread of use.
#include <cstdint>
#include <mutex>

class Random {
public:
    Random();  // seeded from the monotonic clock
    explicit Random(uint64_t seed);

    void setSeed(uint64_t seed);
    uint64_t nextU64();
    // Uniform in 0..n-1; n = 0 gives the raw next output.
    int nextInt(int n);

private:
    static constexpr int NN = 312;
    uint64_t mt[NN];
    int mti = NN + 1;
};

// A process-wide mutex for callers that share one generator between threads; made on the first
// call and destroyed at exit. Nothing in the engine asks for it.
std::mutex& randomMutex();
