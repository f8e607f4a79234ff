/*
 * Answers distance-to-mate and win/draw/loss probes from the endgame tables. A public probe
 * presets its result to forbidden, has readArguments check and copy the men into two SideMen, and
 * passes these to a core function. The core sorts them, finds the endgame (with colours reversed
 * if need be), turns the squares into an index and reads the value while holding gtbMutex. Values
 * pack plies << 3 with a 3-bit result code. Probes fail until gtbInit has finished and again after
 * gtbDone.
 */
#include "gtb/gtbProbe.hpp"

#include "gtb/gtbIndex.hpp"

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

namespace GaviotaProber {

namespace {

// Relaxed order does not publish the tables to other threads; it suffices because initialisation
// and shutdown run only while no search does.
std::atomic<bool> initialized{false};
unsigned availability = 0;

// Report of a verbose gtbInit; appends are cut off at the buffer's end.
char gtbReport[4096];
size_t reportLength = 0;

void reportClear() {
    reportLength = 0;
    gtbReport[0] = '\0';
}

void reportAppend(const std::string& s) {
    // The - 1 reserves the terminating zero. reportLength stays at or below 4095, so the unsigned
    // subtraction cannot wrap.
    const size_t n = std::min(s.size(), sizeof(gtbReport) - 1 - reportLength);
    std::memcpy(gtbReport + reportLength, s.data(), n);
    reportLength += n;
    gtbReport[reportLength] = '\0';
}

constexpr int MAX_SIDE_MEN = 16;

// One side's men, king first after sorting; the lists are ended by 64 and 0.
struct SideMen {
    int n = 0;
    int sq[MAX_SIDE_MEN + 1];
    unsigned char code[MAX_SIDE_MEN + 1];
};

// Accepts the men in any order but demands exactly one king. The count is tested before a man is
// stored, so a list without an end mark is refused at its 17th man.
bool readSide(const int* sq, const unsigned char* code, SideMen& s) {
    int kings = 0;
    s.n = 0;
    while (code[s.n] != GTB_NOPIECE) {
        if (s.n == MAX_SIDE_MEN || code[s.n] > GTB_KING || sq[s.n] < 0 || sq[s.n] > 63)
            return false;
        kings += code[s.n] == GTB_KING;
        s.sq[s.n] = sq[s.n];
        s.code[s.n] = code[s.n];
        s.n++;
    }
    s.sq[s.n] = GTB_NOSQUARE;
    s.code[s.n] = GTB_NOPIECE;
    return kings == 1;
}

// Highest code first (king, queen, rook, bishop, knight, pawn), each square moving with its code.
void sortSide(SideMen& s) {
    // Insertion sort; the strict comparison keeps equal pieces in the caller's order. Codes 1, 6,
    // 4 become 6, 4, 1.
    for (int i = 1; i < s.n; i++) {
        for (int j = i; j > 0 && s.code[j] > s.code[j - 1]; j--) {
            std::swap(s.code[j], s.code[j - 1]);
            std::swap(s.sq[j], s.sq[j - 1]);
        }
    }
}

// The last step copies the end marks down from position n, so both lists stay terminated.
void removeMan(SideMen& s, int i) {
    for (int j = i; j < s.n; j++) {
        s.sq[j] = s.sq[j + 1];
        s.code[j] = s.code[j + 1];
    }
    s.n--;
}

// The file is the low three bits and the rank the next three. Squares 4 and 20 are two ranks apart
// and pass; 4 and 12 touch and fail, as do equal squares.
bool kingsApart(int a, int b) {
    const int df = (a & 7) - (b & 7), dr = (a >> 3) - (b >> 3);
    return df > 1 || df < -1 || dr > 1 || dr < -1;
}

// Finds the endgame of the two sides, in reversed colours when needed: then every square is
// mirrored across the ranks, the side to move flips and black becomes the first side.
bool findEndgame(SideMen& w, SideMen& b, int& side, int& epsq, int& id, bool& reversed) {
    // The name look-up needs descending codes, so both sides are sorted before the first try.
    sortSide(w);
    sortSide(b);
    reversed = false;
    if (gtbFindEndgame(w.code, b.code, &id))
        return true;
    if (!gtbFindEndgame(b.code, w.code, &id))
        return false;
    reversed = true;
    std::swap(w, b);
    // XOR with 56 flips the rank and keeps the file: 12 becomes 52.
    for (SideMen* s : {&w, &b})
        for (int i = 0; i < s->n; i++)
            s->sq[i] ^= 56;
    side ^= 1;
    // The mark 64 must stay as it is, since 64 ^ 56 = 120 would no longer read as "none".
    if (epsq != GTB_NOSQUARE)
        epsq ^= 56;
    return true;
}

bool gtbProbeDtmCore(bool hard, int side, int epsq, SideMen w, SideMen b, uint16_t& value);

// The capture en passant is not in the tables: probe the position after it and keep the better.
bool enPassant(bool hard, int side, int epsq, const SideMen& w, const SideMen& b, uint16_t& value) {
    const SideMen& mover = side == 0 ? w : b;
    const SideMen& victim = side == 0 ? b : w;
    // The captured pawn stands one rank beyond the en-passant square: 20 gives 28, and 44 gives
    // 36.
    const int taken = epsq ^ 8;
    int ti = -1;
    for (int i = 0; i < victim.n; i++)
        if (victim.sq[i] == taken)
            ti = i;
    // With no man there nothing can be captured, and the value stands as it was.
    if (ti < 0)
        return true;
    for (int df : {-1, 1}) {
        const int file = (taken & 7) + df;
        // Without this test the neighbour of a man on the last file would wrap to the next rank:
        // 39 + 1 is 40, on the first file.
        if (file < 0 || file > 7)
            continue;
        for (int pi = 0; pi < mover.n; pi++) {
            if (mover.code[pi] != GTB_PAWN || mover.sq[pi] != taken + df)
                continue;
            // Pawns on both sides may be able to capture, so each try starts from fresh copies.
            SideMen nw = w, nb = b;
            (side == 0 ? nw : nb).sq[pi] = epsq;
            removeMan(side == 0 ? nb : nw, ti);
            uint16_t u;
            // Passing no en-passant square ends the recursion after one level. The call undoes its
            // own colour reversal, so u is in the colours of w and b. If it fails, the whole probe
            // fails, because the better move might be the one left unread.
            if (!gtbProbeDtmCore(hard, side ^ 1, GTB_NOSQUARE, nw, nb, u))
                return false;
            // Plies start at bit 3, so adding 8 adds one: 41 (white mates in 5) becomes 49 (in 6).
            // Draws and forbidden values carry no count.
            if ((u & 7) == INFO_WMATE || (u & 7) == INFO_BMATE)
                u += 8;  // one ply for the capture
            value = gtbBestOfTwo(u, value, side);
        }
    }
    return true;
}

// Takes the sides by value because findEndgame sorts and may exchange them.
bool gtbProbeDtmCore(bool hard, int side, int epsq, SideMen w, SideMen b, uint16_t& value) {
    value = INFO_FORBID;
    if (w.n == 1 && b.n == 1) {
        value = kingsApart(w.sq[0], b.sq[0]) ? INFO_DRAW : INFO_FORBID;
        return true;
    }
    int id;
    bool reversed;
    if (!findEndgame(w, b, side, epsq, id, reversed))
        return false;
    if (gtbStatus(id) != GTB_STATUS_OK)
        return false;
    uint16_t v = INFO_FORBID;
    uint32_t index;
    // A refused index is an answer, not a failure: v stays forbidden and the probe still returns
    // true.
    if (gtbEndgames[id].toIndex(w.sq, b.sq, &index)) {
        bool ok;
        {
            // The block frees the mutex before enPassant runs, which comes back here and locks it
            // again; std::mutex would not allow that while held.
            std::unique_lock<std::mutex> lock(gtbMutex);
            if (gtbDtmCacheOn())
                ok = gtbCacheGetDtm(lock, id, side, index, &v, hard);
            else
                ok = hard && gtbUncompressed() && gtbReadDirect(id, side, index, &v);
        }
        if (!ok) {
            // Giving up makes later probes of this endgame fail at the status test above. A soft
            // miss leaves the status alone, so a hard probe can still try.
            if (hard)
                gtbSetStatus(id, GTB_STATUS_GIVEN_UP);
            return false;
        }
    }
    if (epsq != GTB_NOSQUARE && !enPassant(hard, side, epsq, w, b, v))
        return false;
    // Exchanges the two mate codes and keeps the plies, 41 becoming 42. It follows the en-passant
    // step so that both values are compared in the same colours.
    if (reversed && (v & 7) != INFO_DRAW && (v & 7) != INFO_FORBID)
        v ^= INFO_WMATE ^ INFO_BMATE;
    value = v;
    return true;
}

bool gtbProbeWdlCore(bool hard, int side, SideMen w, SideMen b, unsigned& code) {
    code = INFO_FORBID;
    if (w.n == 1 && b.n == 1) {
        code = kingsApart(w.sq[0], b.sq[0]) ? INFO_DRAW : INFO_FORBID;
        return true;
    }
    // This core takes no en-passant square; the variable only satisfies findEndgame.
    int id, epsq = GTB_NOSQUARE;
    bool reversed;
    if (!findEndgame(w, b, side, epsq, id, reversed))
        return false;
    if (gtbStatus(id) != GTB_STATUS_OK)
        return false;
    uint32_t index;
    if (!gtbEndgames[id].toIndex(w.sq, b.sq, &index))
        return true;
    unsigned c;
    {
        std::unique_lock<std::mutex> lock(gtbMutex);
        // The win/draw/loss cache is asked first, then the distance-to-mate cache, and a direct
        // read comes last, for hard probes only.
        if (!gtbWdlCacheOn() || !gtbWdlCacheGet(id, side, index, &c, hard)) {
            uint16_t v;
            if (gtbCacheGetDtm(lock, id, side, index, &v, hard)) {
                // Drops the plies and keeps the result: 41 & 3 is 1, a white mate.
                c = v & 3;
                gtbWdlCacheFromDtm(id, side, index);
            } else {
                if (!hard)
                    return false;
                const bool ok = gtbUncompressed() && gtbReadDirect(id, side, index, &v);
                // Unlocked by hand so that gtbSetStatus runs without the mutex, as in
                // gtbProbeDtmCore.
                lock.unlock();
                if (!ok) {
                    gtbSetStatus(id, GTB_STATUS_GIVEN_UP);
                    return false;
                }
                c = v & 7;
            }
        }
    }
    if (reversed) {
        static constexpr unsigned swapped[4] = {INFO_DRAW, INFO_BMATE, INFO_WMATE, INFO_FORBID};
        c = c < 4 ? swapped[c] : INFO_UNKNOWN;
    }
    code = c;
    return true;
}

// Checks and copies the arguments; false for anything the tables cannot hold.
bool readArguments(int side, int epsq, int castles, const int* wSq, const int* bSq, const unsigned char* wP,
                   const unsigned char* bP, SideMen& w, SideMen& b) {
    if (castles != 0 || !initialized.load(std::memory_order_relaxed))
        return false;
    if ((side != 0 && side != 1) || epsq < 0 || epsq > GTB_NOSQUARE)
        return false;
    // The limit of five counts both kings. Two bare kings pass too, and the cores answer them
    // without a table.
    return readSide(wSq, wP, w) && readSide(bSq, bP, b) && w.n + b.n <= GTB_MAX_MEN;
}

bool probeDtm(bool hard, int side, int epsq, int castles, const int* wSq, const int* bSq,
              const unsigned char* wP, const unsigned char* bP, unsigned* info, unsigned* plies) {
    *info = INFO_FORBID;
    *plies = 0;
    SideMen w, b;
    uint16_t v;
    if (!readArguments(side, epsq, castles, wSq, bSq, wP, bP, w, b) ||
        !gtbProbeDtmCore(hard, side, epsq, w, b, v))
        return false;
    *info = v & 7;
    *plies = v >> 3;
    return true;
}

bool probeWdl(bool hard, int side, int epsq, int castles, const int* wSq, const int* bSq,
              const unsigned char* wP, const unsigned char* bP, unsigned* info) {
    *info = INFO_FORBID;
    // A capture en passant has to be weighed against the table value by plies as well as result,
    // so this case takes the distance-to-mate path and drops the plies.
    if (epsq != GTB_NOSQUARE) {
        unsigned plies;
        return probeDtm(hard, side, epsq, castles, wSq, bSq, wP, bP, info, &plies);
    }
    SideMen w, b;
    unsigned c;
    if (!readArguments(side, epsq, castles, wSq, bSq, wP, bP, w, b) || !gtbProbeWdlCore(hard, side, w, b, c))
        return false;
    *info = c;
    return true;
}

}  // namespace

// A forbidden value loses to anything, so the table's last row and column are not reached. With
// equal results the plies decide. For white mates 41 (5 plies) and 25 (3 plies) the entry is 1:
// white takes the minimum, 25, while for black 1 ^ 3 = 2 takes the maximum, 41, the longer
// defence.
uint16_t gtbBestOfTwo(uint16_t u, uint16_t v, int side) {
    if ((u & 7) == INFO_FORBID)
        return v;
    if ((v & 7) == INFO_FORBID)
        return u;
    // Rows: u is a draw, a white mate, a black mate, forbidden; columns the same for v.
    // 0 takes u, 1 the lower value, 2 the higher, 3 takes v; black's choices are the opposite.
    static constexpr int table[4][4] = {{0, 3, 0, 0}, {0, 1, 0, 0}, {3, 3, 2, 0}, {3, 3, 3, 0}};
    switch (table[u % 4][v % 4] ^ (side == 0 ? 0 : 3)) {
    case 0:
        return u;
    case 1:
        return std::min(u, v);
    case 2:
        return std::max(u, v);
    default:
        return v;
    }
}

const char* gtbInit(int verbose, int scheme, GtbPathList paths) {
    if (initialized.load(std::memory_order_relaxed))
        gtbDone();
    if (verbose)
        reportClear();
    gtbFilesInit(paths, scheme == 0);
    if (verbose) {
        if (paths) {
            reportAppend("\nGTB PATHS\n");
            for (int i = 0; i < gtbPathCount(); i++)
                reportAppend(i == 0 ? "  main: " + std::string(gtbPath(i)) + "\n"
                                    : "    #" + std::to_string(i) + ": " + gtbPath(i) + "\n");
        } else {
            reportAppend("\nGTB PATHS not initialized\n");
        }
    }
    gtbBuildIndexTables();
    gtbSetScheme(scheme);
    if (verbose) {
        reportAppend("\nGTB initialization\n");
        reportAppend("  Compression  Scheme = " + std::to_string(scheme) + "\n");
    }
    availability = gtbComputeAvailability();
    if (verbose) {
        if (availability != 0) {
            for (int men = 3; men <= 5; men++) {
                // Tests the "indexed" bit of each pair; for 4 men 2u << 2 is 8, bit 3.
                const bool passed = availability & (2u << (2 * (men - 3)));
                reportAppend("  Compression Indexes (" + std::to_string(men) +
                             "-pc) = " + (passed ? "PASSED\n" : "**FAILED**\n"));
            }
        } else {
            reportAppend("  Compression Indexes = **FAILED**\n");
        }
        reportAppend("\n");
    }
    gtbClearOpenedMarks();
    // Set last, so that readArguments refuses probes until files, tables and scheme are in place.
    initialized.store(true, std::memory_order_relaxed);
    // The text lives in a static buffer that the next verbose call overwrites.
    return verbose ? gtbReport : nullptr;
}

const char* gtbRestart(int verbose, int scheme, GtbPathList paths) {
    if (initialized.load(std::memory_order_relaxed))
        gtbDone();
    return gtbInit(verbose, scheme, paths);
}

// Also run by gtbInit and gtbRestart when already initialised, so the old files are dropped before
// new paths are taken.
void gtbDone() {
    gtbFilesDone();
    availability = 0;
    initialized.store(false, std::memory_order_relaxed);
}

bool gtbIsInitialized() { return initialized.load(std::memory_order_relaxed); }

unsigned gtbAvailability() { return availability; }

bool gtbProbeDtm(int side, int epsq, int castles, const int* wSq, const int* bSq, const unsigned char* wP,
                 const unsigned char* bP, unsigned* info, unsigned* plies) {
    return probeDtm(true, side, epsq, castles, wSq, bSq, wP, bP, info, plies);
}

bool gtbProbeDtmSoft(int side, int epsq, int castles, const int* wSq, const int* bSq, const unsigned char* wP,
                     const unsigned char* bP, unsigned* info, unsigned* plies) {
    // A soft probe never reaches the direct file read and never marks an endgame as given up.
    return probeDtm(false, side, epsq, castles, wSq, bSq, wP, bP, info, plies);
}

bool gtbProbeWdl(int side, int epsq, int castles, const int* wSq, const int* bSq, const unsigned char* wP,
                 const unsigned char* bP, unsigned* info) {
    return probeWdl(true, side, epsq, castles, wSq, bSq, wP, bP, info);
}

bool gtbProbeWdlSoft(int side, int epsq, int castles, const int* wSq, const int* bSq, const unsigned char* wP,
                     const unsigned char* bP, unsigned* info) {
    return probeWdl(false, side, epsq, castles, wSq, bSq, wP, bP, info);
}

}  // namespace GaviotaProber
