#include "timeAllocation.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

namespace TimeAllocation {

TimeLimits computeTimeLimit(const SearchParams& sPar, bool whiteToMove, int bufferTimeMillis, bool ponder) {
    TimeLimits lim;
    if (sPar.depth > 0)
        lim.maxDepth = sPar.depth;
    if (sPar.mate > 0) {
        // Mate in n moves needs 2n - 1 plies; a huge n is simply no tighter than INT_MAX.
        int64_t m = std::min<int64_t>(2 * int64_t(sPar.mate) - 1, INT_MAX);
        if (lim.maxDepth < 0 || m < lim.maxDepth)
            lim.maxDepth = int(m);
    }
    if (sPar.nodes > 0)
        lim.maxNodes = sPar.nodes;

    if (sPar.moveTime >= 1 || sPar.moveTimeGiven) {
        // A move time of 0 or less: move now, after the shortest search.
        lim.minTimeLimit = lim.maxTimeLimit = std::max(sPar.moveTime, 0);
        lim.earlyStopPercentage = 100;
        return lim;
    }
    // Both clocks at 0 mean no clock only when neither was given; a given clock
    // of 0 leaves at most the increment, which the limits below cap at 0.
    if (sPar.wTime == 0 && sPar.bTime == 0 && !sPar.clockGiven)
        return lim;

    const int64_t time = whiteToMove ? sPar.wTime : sPar.bTime;
    const int64_t inc = whiteToMove ? sPar.wInc : sPar.bInc;
    int64_t moves = sPar.movesToGo;
    if (moves == 0 || moves > TimeMaxRemainingMoves)
        moves = TimeMaxRemainingMoves;

    // A clock below BufferTime keeps nine tenths as its buffer, and the search gets a
    // tenth rounded down: under 10 ms that is nothing. The search's own answer (its
    // first iteration, the stop test's granularity, the output) takes a fraction of a
    // millisecond, so the clock never runs out and the increment builds it up again.
    const int64_t buffer = std::min<int64_t>(bufferTimeMillis, time - time / 10);
    const int64_t left = time - buffer;
    int64_t base = (left + (moves - 1) * inc) / moves;
    if (ponder)
        base = int64_t(std::ceil(double(base) / ponderDivisor));

    // Both limits end at most at `left`, which lies within int range. A negative
    // clock (sent by some interfaces after a flag fall) caps them at 0, not at a
    // negative value, which the search would read as no limit at all. A limit of 0
    // ends the search after its first iteration.
    const int64_t cap = std::max<int64_t>(left, 0);
    const int64_t minTime = std::min(std::max<int64_t>(base, 1), cap);
    // The factor bounds are kept in tenths: 2.0 and 3.5.
    const double factor = std::clamp(double(moves) * 0.5, MinTimeUsage / 10.0, MaxTimeUsage / 10.0);
    const int64_t maxTime = int64_t(factor * double(base));
    lim.minTimeLimit = int(minTime);
    lim.maxTimeLimit = int(std::min(std::max<int64_t>(maxTime, 1), cap));
    return lim;
}

TimeLimits computeTimeLimit(const SearchParams& sPar, bool whiteToMove) {
    return computeTimeLimit(sPar, whiteToMove, BufferTime, UciParams::ponder->boolValue());
}

}  // namespace TimeAllocation
