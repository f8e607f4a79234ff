#pragma once
// Monotonic clock readings.
#include <cstdint>

int64_t monotonicMillis();
double monotonicSeconds();

// Timings gathered by one party, to be added into another's: one count and two sums.
struct TimeAccumulator {
    int count = 0;
    double sum0 = 0;
    double sum1 = 0;

    TimeAccumulator& operator+=(const TimeAccumulator& other);
};
