#pragma once
// Monotonic clock readings.
#include <cstdint>

int64_t monotonicMillis();
double monotonicSeconds();
