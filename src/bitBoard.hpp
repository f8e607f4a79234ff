#pragma once
// Static attack tables over 64-bit bitboards (bit n = square n) and the bit
// primitives every user needs. The plain tables are compile-time constants; the
// sliding-piece regions are built by this file's static initialiser before main.
// Afterwards everything is read-only and read by all threads without locks.
#include "types.hpp"
#include "util/alignedAlloc.hpp"

#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

#ifndef OLVAR_HW_BITOPS
#define OLVAR_HW_BITOPS 1
#endif

// File, rank and square-colour masks.
namespace BB {
constexpr uint64_t FILE_A = 0x0101010101010101ULL;
constexpr uint64_t FILE_B = FILE_A << 1;
constexpr uint64_t FILE_C = FILE_A << 2;
constexpr uint64_t FILE_F = FILE_A << 5;
constexpr uint64_t FILE_G = FILE_A << 6;
constexpr uint64_t FILE_H = FILE_A << 7;
constexpr uint64_t RANK_1 = 0xFFULL;
constexpr uint64_t RANK_2 = RANK_1 << 8;
constexpr uint64_t RANK_3 = RANK_1 << 16;
constexpr uint64_t RANK_6 = RANK_1 << 40;
constexpr uint64_t RANK_7 = RANK_1 << 48;
constexpr uint64_t RANK_8 = RANK_1 << 56;
constexpr uint64_t DARK_SQUARES = 0xAA55AA55AA55AA55ULL;   // the colour of a1
constexpr uint64_t LIGHT_SQUARES = 0x55AA55AA55AA55AAULL;  // the colour of h1
}  // namespace BB

class BitBoard {
public:
    // Processor popcount/bit-scan instructions, or the portable forms below.
    static constexpr bool HW_BITOPS = OLVAR_HW_BITOPS != 0;

    static const std::array<uint64_t, 64> kingAttacks;
    static const std::array<uint64_t, 64> knightAttacks;
    static const std::array<uint64_t, 64> wPawnAttacks;  // 0 on rank 8
    static const std::array<uint64_t, 64> bPawnAttacks;  // 0 on rank 1
    static const std::array<uint64_t, 64> wPassedPawnMask;
    static const std::array<uint64_t, 64> bPassedPawnMask;
    static const std::array<uint64_t, 8> epMaskRank4;  // by file: rank-4 squares on adjacent files
    static const std::array<uint64_t, 8> epMaskRank5;
    // Squares strictly between two squares on a common line; 0 otherwise.
    static const std::array<std::array<uint64_t, 64>, 64> squaresBetween;

    // Indexed by (b + (b | 7)) - (a + (a | 7)) + 119, i.e. 16 * rank difference
    // + file difference + 119: the step from a toward b along a line or a knight
    // jump (0 for other pairs), the king distance and the taxi distance.
    static const std::array<int8_t, 256> dirTable;
    static const std::array<int8_t, 256> kingDistance;
    static const std::array<int8_t, 256> taxiDistance;

    // De Bruijn index table for the software bit scan.
    static const std::array<int, 64> bitScanTable;
    static constexpr uint64_t DE_BRUIJN = 0x07EDD5E59A4E28C2ULL;

    static const std::array<uint64_t, 64> rookMask;  // rays without their edge squares
    static const std::array<uint64_t, 64> bishopMask;
    static const std::array<uint64_t, 64> rookMagic;
    static const std::array<uint64_t, 64> bishopMagic;
    static const std::array<int, 64> rookShift;  // 64 - popcount(mask)
    static const std::array<int, 64> bishopShift;
    static const uint64_t* rookAttackTable[64];  // region starts in the shared block
    static const uint64_t* bishopAttackTable[64];

    // Every region: rook squares 0..63, then bishop squares 0..63. Allocated once
    // and deliberately never freed, so that a thread still searching while the
    // process exits can never read released memory.
    using AttackStorage = std::vector<uint64_t, AlignedAllocator<uint64_t>>;
    static AttackStorage* slidingAttackStorage;

    static void staticInitialize();

    static uint64_t rookAttacks(int sq, uint64_t occupied) {
        return rookAttackTable[sq][((occupied & rookMask[sq]) * rookMagic[sq]) >> rookShift[sq]];
    }
    static uint64_t bishopAttacks(int sq, uint64_t occupied) {
        return bishopAttackTable[sq][((occupied & bishopMask[sq]) * bishopMagic[sq]) >> bishopShift[sq]];
    }

    static int getDirection(int from, int to) { return dirTable[lineIndex(from, to)]; }
    static int getKingDistance(int a, int b) { return kingDistance[lineIndex(a, b)]; }
    static int getTaxiDistance(int a, int b) { return taxiDistance[lineIndex(a, b)]; }
    static constexpr int lineIndex(int from, int to) { return (to + (to | 7)) - (from + (from | 7)) + 119; }

    static uint64_t mirrorX(uint64_t mask);  // file f -> 7 - f
    static uint64_t mirrorY(uint64_t mask);  // rank r -> 7 - r

    static int bitCount(uint64_t b) {
        if constexpr (HW_BITOPS) {
            return __builtin_popcountll(b);
        } else {
            b = b - ((b >> 1) & 0x5555555555555555ULL);
            b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
            b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
            return static_cast<int>((b * 0x0101010101010101ULL) >> 56);
        }
    }

    // Index of the lowest set bit; b must not be 0.
    static int firstSquare(uint64_t b) {
        assert(b != 0);
        if constexpr (HW_BITOPS)
            return __builtin_ctzll(b);
        else
            return bitScanTable[((b & (0 - b)) * DE_BRUIJN) >> 58];
    }

    // Index of the lowest set bit, which is cleared; b must not be 0.
    static int extractSquare(uint64_t& b) {
        int sq = firstSquare(b);
        b &= b - 1;
        return sq;
    }

    static constexpr uint64_t bit(int sq) { return 1ULL << sq; }
};
