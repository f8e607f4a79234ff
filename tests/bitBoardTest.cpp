/*
 * Checks the bitboard tables and bit operations, and the aligned allocator, against hand-written
 * square sets and slow reference code. The references work from file and rank numbers and share
 * nothing with the tables, so an error in a table cannot hide in its own check. Squares run from
 * a1 = 0 to h8 = 63, with the file in the low three bits and the rank above them. Apart from the
 * test of repeated initialization, the tests expect the tables to be ready when they begin.
 */
#include "bitBoard.hpp"
#include "util/alignedAlloc.hpp"
#include "util/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Takes a lower-case file letter and a rank digit, unchecked: e4 gives 3 * 8 + 4 = 28.
int sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }
uint64_t bb(std::initializer_list<const char*> names) {
    uint64_t b = 0;
    for (const char* n : names)
        b |= 1ULL << sq(n);
    return b;
}

// Independent slow reference: walk each ray square by square.
uint64_t walk(int s, uint64_t occupied, const int (&dirs)[4][2]) {
    uint64_t a = 0;
    for (const auto& d : dirs) {
        int x = s % 8 + d[0], y = s / 8 + d[1];
        while (x >= 0 && x < 8 && y >= 0 && y < 8) {
            // The square is added before the blocker test, so the first occupied square belongs to
            // the attack set and those behind it do not. The starting square is never added.
            a |= 1ULL << (y * 8 + x);
            if (occupied & (1ULL << (y * 8 + x)))
                break;
            x += d[0];
            y += d[1];
        }
    }
    return a;
}
// Each pair is a file step and a rank step.
constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

int popcountRef(uint64_t b) {
    int n = 0;
    for (int i = 0; i < 64; i++)
        n += (b >> i) & 1;
    return n;
}

int absInt(int v) { return v < 0 ? -v : v; }

}  // namespace

TEST(BitBoardTest, RookAttacksFromA1) {
    uint64_t empty = BitBoard::rookAttacks(sq("a1"), 0);
    EXPECT_EQ(BitBoard::bitCount(empty), 14);
    // The a-file and the first rank together hold 15 squares; without a1 itself 14 are left.
    EXPECT_EQ(empty, (0x0101010101010101ULL | 0xFFULL) & ~1ULL);
    uint64_t blocked = BitBoard::rookAttacks(sq("a1"), bb({"a4"}));
    EXPECT_EQ(blocked, bb({"a2", "a3", "a4", "b1", "c1", "d1", "e1", "f1", "g1", "h1"}));
}

TEST(BitBoardTest, BishopAttacksStopAtBlocker) {
    uint64_t a = BitBoard::bishopAttacks(sq("d4"), bb({"f6"}));
    EXPECT_TRUE(a & bb({"f6"}));
    // f6 is attacked as the blocker, while g7 and h8 lie behind it.
    EXPECT_FALSE(a & bb({"g7"}));
    EXPECT_EQ(a, bb({"e5", "f6", "c5", "b6", "a7", "c3", "b2", "a1", "e3", "f2", "g1"}));
}

// Every subset of every mask: exactly what the table builder stored must be a ray walk.
TEST(BitBoardTest, SlidersEqualRayWalkForEveryMaskSubset) {
    for (int s = 0; s < 64; s++) {
        for (int kind = 0; kind < 2; kind++) {
            const uint64_t mask = kind == 0 ? BitBoard::rookMask[s] : BitBoard::bishopMask[s];
            uint64_t sub = 0;
            do {
                uint64_t got = kind == 0 ? BitBoard::rookAttacks(s, sub) : BitBoard::bishopAttacks(s, sub);
                uint64_t want = walk(s, sub, kind == 0 ? ROOK_DIRS : BISHOP_DIRS);
                ASSERT_EQ(got, want) << "square " << s << (kind == 0 ? " rook" : " bishop") << " occupancy "
                                     << std::hex << sub;
                // Steps through the subsets of the mask in rising order and comes back to 0 after
                // the full mask. For mask 101 in binary the values are 000, 001, 100, 101, then
                // 000 again. As 0 is both the first subset and the end mark, the loop tests at the
                // bottom.
                sub = (sub - mask) & mask;
            } while (sub != 0);
        }
    }
}

// Full-board occupancies, sparse and dense: bits outside the mask must not matter.
TEST(BitBoardTest, SlidersEqualRayWalkForRandomOccupancies) {
    Random rnd(20240611);
    for (int i = 0; i < 3000; i++) {
        uint64_t occ = rnd.nextU64();
        // If the random bits are even, the three cases fill about 8, 16 and 32 squares, so both
        // long open rays and crowded ones occur.
        switch (i % 3) {
        case 0:
            occ &= rnd.nextU64() & rnd.nextU64();
            break;
        case 1:
            occ &= rnd.nextU64();
            break;
        default:
            break;
        }
        for (int s = 0; s < 64; s++) {
            ASSERT_EQ(BitBoard::rookAttacks(s, occ), walk(s, occ, ROOK_DIRS)) << s << " " << std::hex << occ;
            ASSERT_EQ(BitBoard::bishopAttacks(s, occ), walk(s, occ, BISHOP_DIRS))
                << s << " " << std::hex << occ;
        }
    }
}

TEST(BitBoardTest, MasksAndShifts) {
    // a8 and h1 are missing because a piece on the last square of a ray hides nothing behind it;
    // leaving them out keeps the index short.
    EXPECT_EQ(BitBoard::rookMask[sq("a1")],
              bb({"a2", "a3", "a4", "a5", "a6", "a7", "b1", "c1", "d1", "e1", "f1", "g1"}));
    EXPECT_EQ(BitBoard::bishopMask[sq("d4")], bb({"e5", "f6", "g7", "c5", "b6", "c3", "b2", "e3", "f2"}));
    EXPECT_EQ(BitBoard::bishopMask[sq("a1")], bb({"b2", "c3", "d4", "e5", "f6", "g7"}));
    uint64_t entries = 0;
    for (int s = 0; s < 64; s++) {
        EXPECT_EQ(BitBoard::rookShift[s], 64 - BitBoard::bitCount(BitBoard::rookMask[s]));
        EXPECT_EQ(BitBoard::bishopShift[s], 64 - BitBoard::bitCount(BitBoard::bishopMask[s]));
        // A shift leaves 64 - shift index bits, so a square owns two to that power entries. For
        // rooks the 4 corners have 12 bits, the 24 other edge squares 11 and the 36 inner squares
        // 10: 16384 + 49152 + 36864 = 102400.
        entries += (1ULL << (64 - BitBoard::rookShift[s])) + (1ULL << (64 - BitBoard::bishopShift[s]));
    }
    EXPECT_EQ(entries, 102400U + 5248U);  // plain shifts: 12/11/10-bit rook, 9..5-bit bishop indexes
}

TEST(BitBoardTest, SlidingStorageIsOneAlignedBlockInRegionOrder) {
    // Fatal on failure, since the next line follows the pointer.
    ASSERT_NE(BitBoard::slidingAttackStorage, nullptr);
    const uint64_t* base = BitBoard::slidingAttackStorage->data();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % 64, 0U);
    EXPECT_EQ(BitBoard::slidingAttackStorage->size(), 102400U + 5248U);
    // p walks through the block as the regions should lie: the rook regions from a1 to h8, then
    // the bishop regions in the same order. Each must begin where the one before it ends, and the
    // last must end with the block, so gaps and overlaps both show.
    const uint64_t* p = base;
    for (int s = 0; s < 64; s++) {
        EXPECT_EQ(BitBoard::rookAttackTable[s], p) << s;
        p += 1ULL << (64 - BitBoard::rookShift[s]);
    }
    for (int s = 0; s < 64; s++) {
        EXPECT_EQ(BitBoard::bishopAttackTable[s], p) << s;
        p += 1ULL << (64 - BitBoard::bishopShift[s]);
    }
    EXPECT_EQ(p, base + BitBoard::slidingAttackStorage->size());
}

TEST(BitBoardTest, StaticInitializeTwiceKeepsTables) {
    // Pointers into the table taken before a second call have to stay good, so the address must
    // not change.
    const uint64_t* before = BitBoard::rookAttackTable[0];
    BitBoard::staticInitialize();
    EXPECT_EQ(BitBoard::rookAttackTable[0], before);
}

TEST(BitBoardTest, SquaresBetween) {
    EXPECT_EQ(BitBoard::squaresBetween[sq("a1")][sq("h8")], bb({"b2", "c3", "d4", "e5", "f6", "g7"}));
    // Squares that share no line have nothing between them; neighbours and a square paired with
    // itself give an empty set too.
    EXPECT_EQ(BitBoard::squaresBetween[sq("a1")][sq("b3")], 0U);
    EXPECT_EQ(BitBoard::squaresBetween[sq("e4")][sq("e5")], 0U);
    EXPECT_EQ(BitBoard::squaresBetween[sq("e4")][sq("e4")], 0U);
    EXPECT_EQ(BitBoard::squaresBetween[sq("h1")][sq("a1")], bb({"b1", "c1", "d1", "e1", "f1", "g1"}));
    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 64; b++) {
            int dx = b % 8 - a % 8, dy = b / 8 - a / 8;
            uint64_t want = 0;
            // The line test also keeps the loop below finite: from a1 towards b3 the steps would
            // go b2, c3, d4 and never meet b3.
            if ((dx == 0 || dy == 0 || absInt(dx) == absInt(dy)) && a != b) {
                int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
                for (int x = a % 8 + sx, y = a / 8 + sy; x != b % 8 || y != b / 8; x += sx, y += sy)
                    want |= 1ULL << (y * 8 + x);
            }
            ASSERT_EQ(BitBoard::squaresBetween[a][b], want) << a << " " << b;
        }
    }
}

TEST(BitBoardTest, DirectionAndDistances) {
    EXPECT_EQ(BitBoard::getDirection(sq("e1"), sq("e8")), 8);
    EXPECT_EQ(BitBoard::getDirection(sq("h8"), sq("a1")), -9);
    EXPECT_EQ(BitBoard::getDirection(sq("b1"), sq("c3")), 17);
    EXPECT_EQ(BitBoard::getDirection(sq("a1"), sq("b3")), 17);
    EXPECT_EQ(BitBoard::getDirection(sq("a1"), sq("c2")), 10);
    EXPECT_EQ(BitBoard::getDirection(sq("a1"), sq("c4")), 0);
    EXPECT_EQ(BitBoard::getDirection(sq("h1"), sq("a1")), -1);
    EXPECT_EQ(BitBoard::getDirection(sq("h1"), sq("a8")), 7);
    EXPECT_EQ(BitBoard::getDirection(sq("a8"), sq("h1")), -7);
    EXPECT_EQ(BitBoard::getDirection(sq("e4"), sq("e4")), 0);
    EXPECT_EQ(BitBoard::getKingDistance(sq("a1"), sq("h8")), 7);
    EXPECT_EQ(BitBoard::getKingDistance(sq("b1"), sq("c3")), 2);
    EXPECT_EQ(BitBoard::getTaxiDistance(sq("a1"), sq("h8")), 14);
    // The raw index formula, as callers may compute it inline.
    EXPECT_EQ(BitBoard::dirTable[(sq("e8") + (sq("e8") | 7)) - (sq("e1") + (sq("e1") | 7)) + 119], 8);
    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 64; b++) {
            int dx = b % 8 - a % 8, dy = b / 8 - a / 8;
            // On a line the direction is 8 times the sign of the rank step plus the sign of the
            // file step, so h8 to a1 gives -8 - 1 = -9. A product of 2 can only be a knight's move
            // of 1 by 2, whose direction is the plain difference of the squares. Other pairs give
            // 0.
            int want = 0;
            if (a == b)
                want = 0;
            else if (dx == 0 || dy == 0 || absInt(dx) == absInt(dy))
                want = 8 * ((dy > 0) - (dy < 0)) + ((dx > 0) - (dx < 0));
            else if (absInt(dx) * absInt(dy) == 2)
                want = b - a;
            // In the inline formula above, s + (s | 7) equals 16 * rank + file + 7, so the index
            // is 16 * dy + dx + 119 and each pair of steps has a value of its own. It runs from 0
            // for h8 to a1 up to 238 for a1 to h8; e1 to e8 gives 112 + 119 = 231.
            int idx = BitBoard::lineIndex(a, b);
            ASSERT_GE(idx, 0);
            ASSERT_LE(idx, 238);
            ASSERT_EQ(BitBoard::getDirection(a, b), want) << a << " " << b;
            ASSERT_EQ(BitBoard::getKingDistance(a, b), std::max(absInt(dx), absInt(dy)));
            ASSERT_EQ(BitBoard::getTaxiDistance(a, b), absInt(dx) + absInt(dy));
        }
    }
    // No pair of squares reaches these last slots, and they must hold no direction.
    for (int i = 239; i < 256; i++)
        EXPECT_EQ(BitBoard::dirTable[i], 0);
}

TEST(BitBoardTest, LeaperAndPawnTables) {
    EXPECT_EQ(BitBoard::kingAttacks[sq("a1")], bb({"a2", "b2", "b1"}));
    EXPECT_EQ(BitBoard::kingAttacks[sq("h8")], bb({"h7", "g7", "g8"}));
    EXPECT_EQ(BitBoard::knightAttacks[sq("a1")], bb({"b3", "c2"}));
    EXPECT_EQ(BitBoard::knightAttacks[sq("h1")], bb({"g3", "f2"}));
    EXPECT_EQ(BitBoard::knightAttacks[sq("g7")], bb({"e8", "e6", "f5", "h5"}));
    EXPECT_EQ(BitBoard::wPawnAttacks[sq("a2")], bb({"b3"}));
    EXPECT_EQ(BitBoard::wPawnAttacks[sq("e4")], bb({"d5", "f5"}));
    EXPECT_EQ(BitBoard::bPawnAttacks[sq("h7")], bb({"g6"}));
    EXPECT_EQ(BitBoard::bPawnAttacks[sq("e4")], bb({"d3", "f3"}));
    // White pawns on the eighth rank and black pawns on the first have no rank ahead of them, so
    // their sets are empty.
    for (int f = 0; f < 8; f++) {
        EXPECT_EQ(BitBoard::wPawnAttacks[56 + f], 0U);
        EXPECT_EQ(BitBoard::bPawnAttacks[f], 0U);
    }
    for (int s = 0; s < 64; s++) {
        uint64_t king = 0, knight = 0;
        for (int t = 0; t < 64; t++) {
            // A larger step of exactly 1 is a king's move, which leaves out the square itself; a
            // product of 2 is a knight's. Working with files and ranks rules out moves that wrap
            // round the board's edge.
            int dx = absInt(t % 8 - s % 8), dy = absInt(t / 8 - s / 8);
            if (std::max(dx, dy) == 1)
                king |= 1ULL << t;
            if (dx * dy == 2)
                knight |= 1ULL << t;
        }
        ASSERT_EQ(BitBoard::kingAttacks[s], king) << s;
        ASSERT_EQ(BitBoard::knightAttacks[s], knight) << s;
    }
}

TEST(BitBoardTest, PassedPawnAndEnPassantMasks) {
    // The mask covers the pawn's own file and the files beside it, on the ranks still ahead; on
    // the a-file there is just one neighbour.
    uint64_t a2 = BitBoard::wPassedPawnMask[sq("a2")];
    EXPECT_EQ(a2, bb({"a3", "a4", "a5", "a6", "a7", "a8", "b3", "b4", "b5", "b6", "b7", "b8"}));
    EXPECT_EQ(BitBoard::wPassedPawnMask[sq("h8")], 0U);
    EXPECT_EQ(BitBoard::bPassedPawnMask[sq("a1")], 0U);
    EXPECT_EQ(BitBoard::bPassedPawnMask[sq("e3")], bb({"d2", "e2", "f2", "d1", "e1", "f1"}));
    // Indexed by file, the mask holds the squares beside that file on the rank; files a and h have
    // one neighbour each and must not wrap to the other edge.
    EXPECT_EQ(BitBoard::epMaskRank4[0], bb({"b4"}));
    EXPECT_EQ(BitBoard::epMaskRank4[7], bb({"g4"}));
    EXPECT_EQ(BitBoard::epMaskRank4[4], bb({"d4", "f4"}));
    EXPECT_EQ(BitBoard::epMaskRank5[0], bb({"b5"}));
    EXPECT_EQ(BitBoard::epMaskRank5[7], bb({"g5"}));
}

TEST(BitBoardTest, BitScanTableIsThePublishedOne) {
    const int head[] = {63, 0, 58, 1, 59, 47, 53, 2};
    const int tail[] = {44, 24, 15, 8, 23, 7, 6, 5};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(BitBoard::bitScanTable[i], head[i]);
        EXPECT_EQ(BitBoard::bitScanTable[56 + i], tail[i]);
    }
    // Multiplying by a single bit shifts the constant left, and its top six bits then pick the
    // slot. Bits 0, 1 and 2 land in slots 1, 3 and 7, which hold 0, 1 and 2 in the list above.
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(BitBoard::bitScanTable[((1ULL << i) * BitBoard::DE_BRUIJN) >> 58], i);
}

TEST(BitBoardTest, BitPrimitives) {
    Random rnd(99);
    for (int i = 0; i < 20000; i++) {
        uint64_t b = rnd.nextU64();
        if (i % 2)
            b &= rnd.nextU64() & rnd.nextU64();
        // Every fifth round overrides the random word with a single bit. As 5 and 64 share no
        // factor, all 64 squares get their turn.
        if (i % 5 == 0)
            b = 1ULL << (i % 64);
        // Zero has no lowest bit, and the scan below would run past bit 63 looking for it.
        if (b == 0)
            continue;
        ASSERT_EQ(BitBoard::bitCount(b), popcountRef(b)) << std::hex << b;
        int low = 0;
        while (!((b >> low) & 1))
            low++;
        ASSERT_EQ(BitBoard::firstSquare(b), low) << std::hex << b;
        // extractSquare clears the bit it returns in its argument, so it works on a copy and b
        // stays for the comparison.
        uint64_t c = b;
        ASSERT_EQ(BitBoard::extractSquare(c), low);
        ASSERT_EQ(c, b & ~(1ULL << low));
    }
    EXPECT_EQ(BitBoard::bitCount(0), 0);
    EXPECT_EQ(BitBoard::bitCount(~0ULL), 64);
    EXPECT_EQ(BitBoard::firstSquare(1ULL << 63), 63);
}

TEST(BitBoardTest, Mirrors) {
    // mirrorX turns file f into 7 - f, so c5 becomes f5; mirrorY does the same with ranks, so c5
    // becomes c4.
    EXPECT_EQ(BitBoard::mirrorX(bb({"a1", "c5", "h8"})), bb({"h1", "f5", "a8"}));
    EXPECT_EQ(BitBoard::mirrorY(bb({"a1", "c5", "h8"})), bb({"a8", "c4", "h1"}));
    EXPECT_EQ(BitBoard::mirrorX(0), 0U);
    Random rnd(5);
    for (int i = 0; i < 100; i++) {
        uint64_t b = rnd.nextU64();
        EXPECT_EQ(BitBoard::mirrorX(BitBoard::mirrorX(b)), b);
        EXPECT_EQ(BitBoard::mirrorY(BitBoard::mirrorY(b)), b);
        EXPECT_EQ(BitBoard::bitCount(BitBoard::mirrorY(b)), BitBoard::bitCount(b));
    }
}

TEST(AlignedAllocatorTest, AlignsAndKeepsRawPointer) {
    AlignedAllocator<uint64_t> alloc;
    for (std::size_t n : {1U, 3U, 8U, 100U, 4097U}) {
        uint64_t* p = alloc.allocate(n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0U);
        uint64_t raw;
        // The eight bytes just before the aligned block hold the address of the raw block, which
        // deallocate needs back.
        std::memcpy(&raw, reinterpret_cast<char*>(p) - 8, 8);
        std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
        EXPECT_LE(raw + 8, start);  // the slot lies inside the raw block
        // The aligned start is at most 63 bytes past raw + 8, so at most 71 bytes past raw.
        EXPECT_LE(start - raw, 72U - 8U + 7U);
        for (std::size_t i = 0; i < n; i++)  // whole range usable (ASan checks the bounds)
            p[i] = i;
        alloc.deallocate(p, n);
    }
}

TEST(AlignedAllocatorTest, VectorDataIsAligned) {
    std::vector<uint64_t, AlignedAllocator<uint64_t>> v;
    // Growing by push_back makes the vector move to new blocks several times, so the alignment is
    // checked for many sizes.
    for (int i = 0; i < 1000; i++) {
        v.push_back(i);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % 64, 0U);
    }
}

// With a 64-bit size type the first request is 2^64 - 8 bytes, and adding 72 bytes of room would
// wrap round to a mere 64. It has to be refused before such a small block is handed out as a huge
// one.
TEST(AlignedAllocatorTest, FailureThrowsBadAlloc) {
    AlignedAllocator<uint64_t> alloc;
    // The size computation itself would overflow.
    EXPECT_THROW(alloc.allocate(std::numeric_limits<std::size_t>::max() / 8), std::bad_alloc);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Fits the size type, but no machine can give it (the sanitizers abort instead).
    volatile std::size_t huge = (std::numeric_limits<std::size_t>::max() - 72) / 8 - 16;
    // The count is 2^61 - 26, so the bytes plus 72 still fit and the refusal must come from the
    // allocation itself. Being volatile, the count is no constant that the compiler could judge
    // beforehand.
    EXPECT_THROW(alloc.allocate(huge), std::bad_alloc);
#endif
}
