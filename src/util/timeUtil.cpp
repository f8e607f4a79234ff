/*
 * Reads the system's monotonic clock as milliseconds or seconds, and adds up timing records field
 * by field.
 */
#include "util/timeUtil.hpp"

#include <ctime>

int64_t monotonicMillis() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The outer cast drops the fraction: 2 s and 1900000 ns give 2001.
    return static_cast<int64_t>(static_cast<double>(ts.tv_sec) * 1000.0 +
                                static_cast<double>(ts.tv_nsec) * 1e-6);
}

double monotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TimeAccumulator& TimeAccumulator::operator+=(const TimeAccumulator& other) {
    count += other.count;
    sum0 += other.sum0;
    sum1 += other.sum1;
    return *this;
}
