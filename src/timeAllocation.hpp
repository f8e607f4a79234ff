#pragma once
// Turns the limits of one "go" command into the five limits a search runs under.
// Called by the engine control on the UCI thread before each search starts.
#include "parameters.hpp"
#include "types.hpp"

#include <cstdint>
#include <vector>

// What one "go" command asks for; all zero or empty at the start of each "go".
// Node counts are 64-bit so that "go nodes" of 2^31 and more stays a limit.
struct SearchParams {
    std::vector<Move> searchMoves;
    int wTime = 0;
    int bTime = 0;
    int wInc = 0;
    int bInc = 0;
    int movesToGo = 0;
    int depth = 0;
    int64_t nodes = 0;
    int mate = 0;
    int moveTime = 0;
    bool infinite = false;
    // The keyword came, even with 0: a given time of 0 asks for a move now,
    // while a "go" without any clock or move time has no time limit.
    bool clockGiven = false;     // "wtime" or "btime"
    bool moveTimeGiven = false;  // "movetime"
};

// Limits of one search, -1 meaning none. Times in milliseconds, depth in plies.
struct TimeLimits {
    int minTimeLimit = -1;
    int maxTimeLimit = -1;
    int earlyStopPercentage = -1;
    int maxDepth = -1;
    int64_t maxNodes = -1;

    bool operator==(const TimeLimits&) const = default;
};

namespace TimeAllocation {

// Evaluated in double precision (TimePonderHitRate 35), so not exactly 0.65.
constexpr double ponderDivisor = 1 - TimePonderHitRate * 0.01;
static_assert(ponderDivisor == 0.6499999999999999);

// The limits for the side to move (whiteToMove) under the given values of the
// options BufferTime (bufferTimeMillis) and Ponder. The caller skips this for
// "go infinite". Intermediate arithmetic is 64-bit: no input in int range
// overflows it.
TimeLimits computeTimeLimit(const SearchParams& sPar, bool whiteToMove, int bufferTimeMillis, bool ponder);

// The same with the current values of BufferTime and Ponder.
TimeLimits computeTimeLimit(const SearchParams& sPar, bool whiteToMove);

}  // namespace TimeAllocation
