/*
 * Produces 64-bit pseudo-random numbers from a table of 312 words. Seeding fills the table and
 * marks it used up, so the first draw renews it whole; each draw then scrambles and hands out one
 * word. Bounded integers are cut from these draws.
 */
#include "util/random.hpp"
#include "util/timeUtil.hpp"

namespace {
constexpr int MM = 156;
constexpr uint64_t MATRIX_A = 0xB5026F5AA96619E9ULL;
constexpr uint64_t UPPER_MASK = 0xFFFFFFFF80000000ULL;
constexpr uint64_t LOWER_MASK = 0x7FFFFFFFULL;
}  // namespace

// Generators made within the same millisecond share a seed and give equal sequences.
Random::Random() { setSeed(static_cast<uint64_t>(monotonicMillis())); }

Random::Random(uint64_t seed) { setSeed(seed); }

void Random::setSeed(uint64_t seed) {
    mt[0] = seed;
    for (int i = 1; i < NN; i++)
        mt[i] = 6364136223846793005ULL * (mt[i - 1] ^ (mt[i - 1] >> 62)) + static_cast<uint64_t>(i);
    mti = NN;
}

uint64_t Random::nextU64() {
    if (mti >= NN) {
        int i = 0;
        for (; i < NN - MM; i++) {
            uint64_t x = (mt[i] & UPPER_MASK) | (mt[i + 1] & LOWER_MASK);
            mt[i] = mt[i + MM] ^ (x >> 1) ^ ((x & 1) ? MATRIX_A : 0);
        }
        // The offset wraps here to words this pass has already renewed: i = 156 reads mt[0].
        for (; i < NN - 1; i++) {
            uint64_t x = (mt[i] & UPPER_MASK) | (mt[i + 1] & LOWER_MASK);
            mt[i] = mt[i + (MM - NN)] ^ (x >> 1) ^ ((x & 1) ? MATRIX_A : 0);
        }
        uint64_t x = (mt[NN - 1] & UPPER_MASK) | (mt[0] & LOWER_MASK);
        mt[NN - 1] = mt[MM - 1] ^ (x >> 1) ^ ((x & 1) ? MATRIX_A : 0);
        mti = 0;
    }
    uint64_t x = mt[mti++];
    x ^= (x >> 29) & 0x5555555555555555ULL;
    x ^= (x << 17) & 0x71D67FFFEDA60000ULL;
    x ^= (x << 37) & 0xFFF7EEE000000000ULL;
    x ^= (x >> 43);
    return x;
}

int Random::nextInt(int n) {
    if (n == 0)
        return static_cast<int>(nextU64());
    const uint64_t un = static_cast<uint64_t>(n);
    const uint64_t limit = UINT64_MAX / un;
    // For n = 10 the top 6 values are redrawn, leaving ten ranges of equal size.
    const uint64_t bound = un * limit;
    for (;;) {
        uint64_t r = nextU64();
        if (r < bound)
            return static_cast<int>(r / limit);
    }
}

std::mutex& randomMutex() {
    static std::mutex m;
    return m;
}
