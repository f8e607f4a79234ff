/*
 * Pins down the packed entry format and the replacement rules of a transposition table, from
 * single bit fields up to the largest allowed size. Entries are checked alone first; then tables,
 * mostly of 2^8 entries, are filled through storeEntry and read through probe, with slotAt giving
 * the raw words where a test has to see or forge them. A slot holds a data word and key ^ data, so
 * xoring the two gives the key back. Four slots make a bucket, chosen by the low bits of the key,
 * and the test keys are picked to steer entries into known buckets.
 */
#include "transpositionTable.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace {

// Moves the score, which storeEntry takes from the move, ahead of the promotion piece, since few
// tests need a promotion.
Move scored(int from, int to, int score, int promo = Piece::EMPTY) { return Move(from, to, promo, score); }

// Keys 0x100, 0x200, ... all fall into bucket 0 of a table of 2^8 entries.
constexpr uint64_t sameBucket(int i) { return uint64_t(i) << 8; }

// After a miss the type reads EMPTY. The table cannot be const, because a hit may rewrite the slot
// with the current generation.
TTEntry lookUp(TranspositionTable& tt, uint64_t key) {
    TTEntry e;
    tt.probe(key, e);
    return e;
}

// Key 0 matches an untouched slot, but the entry read from it has type EMPTY and so counts as
// absent.
bool present(TranspositionTable& tt, uint64_t key) { return lookUp(tt, key).getType() != BoundType::EMPTY; }

TEST(TTEntryTest, FieldsRoundTrip) {
    TTEntry e;
    e.setMove(Move(E1 + 48, E8, Piece::WQUEEN));  // e7e8q
    e.setScore(-1234, 0);
    // 1023 and 15 are the largest values of the ten-bit depth and the four-bit generation, so a
    // field that is one bit short would show here.
    e.setDepth(1023);
    e.setGeneration(15);
    e.setType(BoundType::UPPER);
    e.setEvalScore(NO_SCORE);
    EXPECT_EQ(e.getMove(), Move(52, 60, Piece::WQUEEN));
    // The score has its own field in the entry, so the move comes back with score 0 and not with
    // -1234.
    EXPECT_EQ(e.getMove().score, 0);
    EXPECT_EQ(e.getScore(0), -1234);
    EXPECT_EQ(e.getDepth(), 1023);
    EXPECT_EQ(e.getGeneration(), 15);
    EXPECT_EQ(e.getType(), BoundType::UPPER);
    EXPECT_EQ(e.getEvalScore(), NO_SCORE);

    // Each setter leaves the other fields alone.
    e.setEvalScore(77);
    e.setMove(Move(H8, A1, Piece::BKNIGHT));
    EXPECT_EQ(e.getMove(), Move(63, 0, Piece::BKNIGHT));
    EXPECT_EQ(e.getScore(0), -1234);
    EXPECT_EQ(e.getDepth(), 1023);
    EXPECT_EQ(e.getGeneration(), 15);
    EXPECT_EQ(e.getType(), BoundType::UPPER);
    EXPECT_EQ(e.getEvalScore(), 77);

    // Bit positions of the documented layout.
    TTEntry f;
    f.setMove(Move(1, 2, 3));
    f.setScore(4, 0);
    f.setDepth(5);
    f.setGeneration(6);
    f.setType(BoundType::LOWER);
    f.setEvalScore(-1);
    // Start square, target square, promotion, score, depth, generation, type and evaluation begin
    // at bits 0, 6, 12, 16, 32, 42, 46 and 48. LOWER is coded as 2, and an evaluation of -1 sets
    // all the top sixteen bits.
    EXPECT_EQ(f.data, 1ULL | 2ULL << 6 | 3ULL << 12 | 4ULL << 16 | 5ULL << 32 | 6ULL << 42 | 2ULL << 46 |
                          0xffffULL << 48);
}

// A mate score is stored relative to the entry's own position: storing moves it away from zero by
// the ply, and reading moves it back by the ply of the reader. So 31990 at ply 5 is stored as
// 31995 and reads as 31993 at ply 2.
struct MateCase {
    int score, ply, stored, readPly, readBack;
};
// The adjustment begins above 16000 in size: 16000 at ply 7 stays as it is, while 16001 becomes
// 16008. Ordinary scores such as 250 are the same at every ply.
const MateCase mateCases[] = {
    {31990, 5, 31995, 5, 31990},    {31990, 5, 31995, 2, 31993},
    {-31990, 5, -31995, 5, -31990}, {-31990, 5, -31995, 0, -31995},
    {-16000, 7, -16000, 3, -16000}, {16000, 7, 16000, 0, 16000},
    {16001, 7, 16008, 0, 16008},    {-16001, 7, -16008, 7, -16001},
    {250, 40, 250, 3, 250},         {0, 199, 0, 0, 0},
};

TEST(TTEntryTest, MateScoreAdjustment) {
    for (const auto& c : mateCases) {
        TTEntry e;
        e.setScore(c.score, c.ply);
        EXPECT_EQ(e.rawScore(), c.stored) << c.score << " at ply " << c.ply;
        EXPECT_EQ(e.getScore(c.readPly), c.readBack) << c.score << " read at ply " << c.readPly;
    }
}

// With enough depth an EXACT entry cuts, a LOWER one cuts when its score is at least beta, and an
// UPPER one when its score is at most alpha. So LOWER 30 cuts against beta 10 but not against beta
// 31.
struct CutCase {
    BoundType type;
    int storedScore;  // raw, as stored
    int storedDepth;
    int alpha, beta, ply, depth;
    bool cuts;
};
// In the mate rows 31996 is 4 below 32000. A stored depth of 5 covers that distance and cuts even
// when depth 10 is asked for; a stored depth of 2 does not, and then the bound must settle the
// window by itself.
const CutCase cutCases[] = {
    {BoundType::EMPTY, 0, 50, -10, 10, 0, 1, false},
    {BoundType::EXACT, 30, 5, -10, 10, 0, 5, true},
    {BoundType::EXACT, 30, 4, -10, 10, 0, 5, false},
    {BoundType::LOWER, 30, 5, -10, 10, 0, 5, true},
    {BoundType::LOWER, 30, 5, -10, 31, 0, 5, false},
    {BoundType::UPPER, -30, 5, -30, 10, 0, 5, true},
    {BoundType::UPPER, -30, 5, -31, 10, 0, 5, false},
    // Mate within the searched depth: cuts whatever the requested depth.
    {BoundType::EXACT, 31996, 5, -32000, 32000, 0, 10, true},
    // Same with depth 2: only when the mate score reaches beta.
    {BoundType::EXACT, 31996, 2, 0, 32000, 0, 10, false},
    {BoundType::EXACT, 31996, 2, 0, 31996, 0, 10, true},
    {BoundType::LOWER, 31996, 2, 0, 31990, 0, 10, true},
    {BoundType::UPPER, 31996, 2, 0, 31990, 0, 10, false},
    {BoundType::EXACT, -31996, 2, -31990, 0, 0, 10, true},
    {BoundType::UPPER, -31996, 2, -31990, 0, 0, 10, true},
    {BoundType::LOWER, -31996, 2, -31990, 0, 0, 10, false},
    // Read back at ply 3: the score is 31993.
    {BoundType::LOWER, 31996, 2, 0, 31994, 3, 10, false},
    {BoundType::LOWER, 31996, 2, 0, 31993, 3, 10, true},
    {BoundType::UPPER, 31996, 4, 31993, 32000, 3, 10, true},
};

TEST(TTEntryTest, IsCutOff) {
    for (const auto& c : cutCases) {
        TTEntry e;
        // Storing at ply 0 adds nothing to a mate score, so the raw value is exactly the one in
        // the row.
        e.setScore(c.storedScore, 0);
        e.setDepth(c.storedDepth);
        e.setType(c.type);
        EXPECT_EQ(e.isCutOff(c.alpha, c.beta, c.ply, c.depth), c.cuts)
            << "type " << int(c.type) << " score " << c.storedScore << " depth " << c.storedDepth
            << " window (" << c.alpha << ", " << c.beta << ") ply " << c.ply << " depth " << c.depth;
    }
}

TEST(TranspositionTableTest, FreshTableGeometry) {
    TranspositionTable tt(8);
    EXPECT_EQ(tt.entryCount(), 256u);
    EXPECT_EQ(tt.byteSize(), 4096u);
    // Mask 252 clears the two low bits, so an index is the first slot of a bucket of four: key 255
    // goes to 252 and key 3 to 0. The 256 entries of 16 bytes make up the 4096 bytes.
    EXPECT_EQ(tt.getIndexMask(), 252u);
    EXPECT_EQ(3 & tt.getIndexMask(), 0u);
    EXPECT_EQ(255 & tt.getIndexMask(), 252u);
    EXPECT_EQ(tt.getGeneration(), 0);
    // With 64-byte alignment the four 16-byte slots of a bucket lie in one 64-byte block, the
    // usual size of a cache line.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&tt.slotAt(0)) % 64, 0u);

    tt.storeEntry(255, scored(12, 28, 7), BoundType::EXACT, 0, 3, 11);
    EXPECT_EQ(tt.slotAt(252).data.load() ^ tt.slotAt(252).keyXorData.load(), 255u);
    tt.storeEntry(3, scored(12, 28, 7), BoundType::EXACT, 0, 3, 11);
    EXPECT_EQ(tt.slotAt(0).data.load() ^ tt.slotAt(0).keyXorData.load(), 3u);
}

// Sizes below 2, negative ones included, are raised to a single bucket. Its mask is 0, so every
// key is looked for in slots 0 to 3.
TEST(TranspositionTableTest, TinySizesStillHoldOneBucket) {
    for (int n : {-3, 0, 1, 2}) {
        TranspositionTable tt(n);
        EXPECT_EQ(tt.entryCount(), 4u) << n;
        EXPECT_EQ(tt.getIndexMask(), 0u) << n;
        // A resize must apply the same lower limit as the constructor.
        tt.resize(n);
        EXPECT_EQ(tt.entryCount(), 4u) << n;
        tt.storeEntry(0xffffffffffffULL, scored(1, 2, 3), BoundType::EXACT, 0, 1, 0);
        EXPECT_TRUE(present(tt, 0xffffffffffffULL)) << n;
    }
}

TEST(TranspositionTableTest, StoreAndProbe) {
    TranspositionTable tt(8);
    const uint64_t key = 0x123456789abcdef0ULL;
    // The last three arguments are ply, depth and evaluation.
    tt.storeEntry(key, scored(12, 28, 35), BoundType::LOWER, 4, 6, -20);
    TTEntry e = lookUp(tt, key);
    EXPECT_EQ(e.key, key);
    EXPECT_EQ(e.getMove(), Move(12, 28, 0));
    EXPECT_EQ(e.getScore(4), 35);
    EXPECT_EQ(e.getDepth(), 6);
    EXPECT_EQ(e.getType(), BoundType::LOWER);
    EXPECT_EQ(e.getEvalScore(), -20);
    EXPECT_EQ(e.getGeneration(), 0);
}

TEST(TranspositionTableTest, MissClearsOnlyTheBoundType) {
    TranspositionTable tt(8);
    TTEntry e;
    e.key = 99;
    e.setMove(Move(1, 2, 0));
    e.setScore(55, 0);
    e.setDepth(7);
    e.setType(BoundType::EXACT);
    e.setEvalScore(-3);
    uint64_t before = e.data;
    tt.probe(0x5555, e);
    EXPECT_EQ(e.getType(), BoundType::EMPTY);
    EXPECT_EQ(e.key, 99u);
    // The two bits at position 46 hold the type. A miss leaves the rest of the caller's entry as
    // it was, so the type has to be looked at before the move or the score is used.
    EXPECT_EQ(e.data, before & ~(uint64_t(3) << 46));
}

// An untouched slot has two zero words, which xor to 0, so looking up key 0 is a hit there. The
// EMPTY type in the data tells the caller that nothing is stored.
TEST(TranspositionTableTest, ZeroedSlotMatchesKeyZero) {
    TranspositionTable tt(8);
    TTEntry e;
    e.setType(BoundType::LOWER);
    tt.probe(0, e);
    EXPECT_EQ(e.key, 0u);
    EXPECT_EQ(e.data, 0u);
    EXPECT_EQ(e.getType(), BoundType::EMPTY);
}

// A shallower lower bound replaces a deeper one only when it says more. After 100 at depth 5, a
// bound of 80 at depth 3 is dropped, but 120 at depth 3 is written and the depth falls to 3.
TEST(TranspositionTableTest, SameKeyLowerBounds) {
    const uint64_t key = 0xabc;
    {
        TranspositionTable tt(8);
        tt.storeEntry(key, scored(1, 2, 100), BoundType::LOWER, 0, 5, 0);
        tt.storeEntry(key, scored(3, 4, 80), BoundType::LOWER, 0, 3, 0);
        TTEntry e = lookUp(tt, key);
        EXPECT_EQ(e.getDepth(), 5);
        EXPECT_EQ(e.getScore(0), 100);
        EXPECT_EQ(e.getMove(), Move(1, 2, 0));
    }
    {
        TranspositionTable tt(8);
        tt.storeEntry(key, scored(1, 2, 100), BoundType::LOWER, 0, 5, 0);
        tt.storeEntry(key, scored(3, 4, 120), BoundType::LOWER, 0, 3, 0);
        TTEntry e = lookUp(tt, key);
        EXPECT_EQ(e.getDepth(), 3);
        EXPECT_EQ(e.getScore(0), 120);
        EXPECT_EQ(e.getMove(), Move(3, 4, 0));
    }
}

// For upper bounds the lower score is the tighter one. Two EXACT entries are compared by depth
// alone, whatever their scores. When the type changes the new entry is written, even at depth 4
// over depth 8.
TEST(TranspositionTableTest, SameKeyUpperAndExact) {
    const uint64_t key = 0xabc;
    TranspositionTable tt(8);
    tt.storeEntry(key, scored(1, 2, 50), BoundType::UPPER, 0, 6, 0);
    tt.storeEntry(key, scored(1, 2, 60), BoundType::UPPER, 0, 2, 0);  // 50 <= 60: kept
    EXPECT_EQ(lookUp(tt, key).getScore(0), 50);
    tt.storeEntry(key, scored(1, 2, 40), BoundType::UPPER, 0, 2, 0);  // tighter: overwritten
    EXPECT_EQ(lookUp(tt, key).getScore(0), 40);
    EXPECT_EQ(lookUp(tt, key).getDepth(), 2);

    TranspositionTable t2(8);
    t2.storeEntry(key, scored(1, 2, 10), BoundType::EXACT, 0, 8, 0);
    t2.storeEntry(key, scored(5, 6, 20), BoundType::EXACT, 0, 4, 0);  // shallower EXACT: kept
    EXPECT_EQ(lookUp(t2, key).getDepth(), 8);
    EXPECT_EQ(lookUp(t2, key).getScore(0), 10);
    t2.storeEntry(key, scored(5, 6, 20), BoundType::EXACT, 0, 8, 0);  // same depth: overwritten
    EXPECT_EQ(lookUp(t2, key).getScore(0), 20);
    t2.storeEntry(key, scored(7, 8, -5), BoundType::UPPER, 0, 4, 0);  // other type: overwritten
    EXPECT_EQ(lookUp(t2, key).getType(), BoundType::UPPER);
    EXPECT_EQ(lookUp(t2, key).getDepth(), 4);
}

TEST(TranspositionTableTest, KeepOnlyWhenDeeperThanTheNewDepthOrZero) {
    // A stored depth 0 is not deeper than a new depth of -1 (counted as 0).
    const uint64_t key = 0x77;
    TranspositionTable tt(8);
    tt.storeEntry(key, scored(1, 2, 10), BoundType::EXACT, 0, 0, 0);
    tt.storeEntry(key, scored(1, 2, 20), BoundType::EXACT, 0, -1, 0);
    EXPECT_EQ(lookUp(tt, key).getScore(0), 20);
    // The stored depth 0 is not deeper than 1, so this is written and leaves a depth 1 entry for
    // the next store to meet.
    tt.storeEntry(key, scored(1, 2, 30), BoundType::EXACT, 0, 1, 0);
    tt.storeEntry(key, scored(1, 2, 40), BoundType::EXACT, 0, -1, 0);  // 1 > 0: kept
    EXPECT_EQ(lookUp(tt, key).getScore(0), 30);
}

TEST(TranspositionTableTest, KeptBoundUsesThePlyAdjustedScore) {
    // Stored at ply 0 as mate in 10 plies; at ply 4 it reads 31985, which is >= 31980.
    const uint64_t key = 0x99;
    TranspositionTable tt(8);
    tt.storeEntry(key, scored(1, 2, 31989), BoundType::LOWER, 0, 9, 0);
    tt.storeEntry(key, scored(1, 2, 31980), BoundType::LOWER, 4, 3, 0);
    EXPECT_EQ(lookUp(tt, key).getDepth(), 9);
    tt.storeEntry(key, scored(1, 2, 31986), BoundType::LOWER, 4, 3, 0);  // 31985 < 31986: written
    EXPECT_EQ(lookUp(tt, key).getDepth(), 3);
    // At ply 4 the score 31986 was stored as 31990, and reading at ply 4 takes the 4 off again.
    EXPECT_EQ(lookUp(tt, key).getScore(4), 31986);
}

TEST(TranspositionTableTest, EmptyMoveKeepsTheStoredMove) {
    const uint64_t key = 0xfeed;
    TranspositionTable tt(8);
    tt.storeEntry(key, scored(12, 28, 10), BoundType::LOWER, 0, 3, 5);
    // A move without squares that still carries a score, as storeEntry takes the score from the
    // move.
    Move none;
    none.score = -7;
    // The type goes from LOWER to UPPER, so the entry is overwritten. Score, type, depth and
    // evaluation are the new ones, and only the move is carried over.
    tt.storeEntry(key, none, BoundType::UPPER, 0, 4, 9);
    TTEntry e = lookUp(tt, key);
    EXPECT_EQ(e.getMove(), Move(12, 28, 0));
    EXPECT_EQ(e.getScore(0), -7);
    EXPECT_EQ(e.getType(), BoundType::UPPER);
    EXPECT_EQ(e.getDepth(), 4);
    EXPECT_EQ(e.getEvalScore(), 9);

    // In a replaced slot the empty move is written.
    tt.storeEntry(key + 1, none, BoundType::EXACT, 0, 1, 0);
    // The new key falls into the same bucket but matches no slot there, so there is no earlier
    // move to carry over.
    EXPECT_EQ(lookUp(tt, key + 1).getMove(), Move());
}

// The ten-bit depth field has no sign, so a negative depth is raised to 0 before it is packed.
TEST(TranspositionTableTest, NegativeDepthStoredAsZero) {
    TranspositionTable tt(8);
    tt.storeEntry(0x42, scored(1, 2, 3), BoundType::EXACT, 0, -1, 0);
    EXPECT_EQ(lookUp(tt, 0x42).getDepth(), 0);
    tt.storeEntry(0x43, scored(1, 2, 3), BoundType::EXACT, 0, -50, 0);
    EXPECT_EQ(lookUp(tt, 0x43).getDepth(), 0);
}

// The slot to replace is chosen by generation first, then type, then depth. A slot of another
// generation goes before a current one, a non-EXACT one before an EXACT one, and then the
// shallower one; if all are equal the first slot goes.
struct VictimCase {
    const char* what;
    int gens[4];  // generation of each slot before the store; table generation is 0
    BoundType types[4];
    int depths[4];
    int victim;
};
constexpr BoundType EX = BoundType::EXACT, LO = BoundType::LOWER, UP = BoundType::UPPER;
// How old a slot is does not count, only whether its generation is the current one. In the last
// row slots 0, 1 and 3 are old, and slot 1 goes as the shallowest of them with depth 2, although
// the current slot 2 has depth 1.
const VictimCase victimCases[] = {
    {"first of the two shallowest", {0, 0, 0, 0}, {EX, EX, EX, EX}, {9, 4, 4, 7}, 1},
    {"shallowest last", {0, 0, 0, 0}, {EX, EX, EX, EX}, {9, 8, 7, 2}, 3},
    {"all equal: first", {0, 0, 0, 0}, {LO, LO, LO, LO}, {5, 5, 5, 5}, 0},
    {"other generation first", {0, 0, 3, 0}, {EX, EX, EX, EX}, {1, 1, 30, 1}, 2},
    {"non-exact before shallower exact", {0, 0, 0, 0}, {EX, EX, UP, EX}, {1, 1, 30, 2}, 2},
    {"two old: shallower non-exact rule first", {5, 9, 0, 0}, {LO, EX, EX, EX}, {1, 1, 1, 1}, 0},
    {"two old non-exact: shallower", {5, 9, 0, 0}, {LO, LO, EX, EX}, {7, 3, 1, 1}, 1},
    {"generations differ only in being current", {1, 15, 0, 2}, {EX, EX, EX, EX}, {4, 2, 1, 3}, 1},
};

TEST(TranspositionTableTest, ReplacementVictim) {
    for (const auto& c : victimCases) {
        TranspositionTable tt(8);
        for (int i = 0; i < 4; i++) {
            TTEntry e;
            e.setMove(Move(1, 2, 0));
            e.setGeneration(c.gens[i]);
            e.setType(c.types[i]);
            e.setDepth(c.depths[i]);
            // The slots are written by hand because storeEntry would stamp them with the table's
            // own generation. The first word has to be key ^ data, or the slot would not match its
            // key.
            tt.slotAt(i).keyXorData.store(sameBucket(i + 1) ^ e.data);
            tt.slotAt(i).data.store(e.data);
        }
        // This key matches none of the four slots, so the store has to choose a victim.
        tt.storeEntry(sameBucket(9), scored(3, 4, 0), BoundType::EXACT, 0, 1, 0);
        for (int i = 0; i < 4; i++) {
            uint64_t k = tt.slotAt(i).keyXorData.load() ^ tt.slotAt(i).data.load();
            // The other three slots must still give their old keys, which shows that a store
            // changes one slot only.
            EXPECT_EQ(k, i == c.victim ? sameBucket(9) : sameBucket(i + 1)) << c.what << " slot " << i;
        }
    }
}

TEST(TranspositionTableTest, HitInALaterSlotIsUpdatedInPlace) {
    TranspositionTable tt(8);
    // These stores fill slots 0 to 3 in turn: an empty slot is not EXACT and so is taken before a
    // filled one. The depths are 10, 9, 8 and 7.
    for (int i = 0; i < 4; i++)
        tt.storeEntry(sameBucket(i + 1), scored(1, 2, 0), BoundType::EXACT, 0, 10 - i, 0);
    // The match is in the last slot, so the search for the key has to go through the whole bucket.
    tt.storeEntry(sameBucket(4), scored(5, 6, 9), BoundType::EXACT, 0, 20, 0);
    EXPECT_EQ(tt.slotAt(3).keyXorData.load() ^ tt.slotAt(3).data.load(), sameBucket(4));
    EXPECT_EQ(lookUp(tt, sameBucket(4)).getDepth(), 20);
    for (int i = 1; i <= 3; i++)
        EXPECT_TRUE(present(tt, sameBucket(i)));
}

TEST(TranspositionTableTest, ProbeRefreshesTheGeneration) {
    TranspositionTable tt(8);
    for (int i = 0; i < 3; i++)
        tt.nextGeneration();
    tt.storeEntry(0x31, scored(1, 2, 3), BoundType::EXACT, 0, 4, 0);
    tt.nextGeneration();
    ASSERT_EQ(tt.getGeneration(), 4);
    // The entry was stored in generation 3 and is probed in generation 4. Bringing it up to date
    // keeps an entry that is still in use from being replaced as an old one.
    TTEntry e = lookUp(tt, 0x31);
    EXPECT_EQ(e.getGeneration(), 4);
    EXPECT_EQ(e.getDepth(), 4);
    // The slot itself was rewritten, both words consistently.
    ASSERT_EQ(0x31 & tt.getIndexMask(), 48u);
    uint64_t data = tt.slotAt(48).data.load();
    EXPECT_EQ(data, e.data);
    // The generation is part of the data, so when it changes the first word must be written anew
    // too; otherwise the xor would no longer give 0x31.
    EXPECT_EQ(tt.slotAt(48).keyXorData.load() ^ data, 0x31u);
}

// The generation has four bits, so sixteen steps lead back to the same value.
TEST(TranspositionTableTest, GenerationCycle) {
    TranspositionTable tt(8);
    for (int i = 0; i < 5; i++)
        tt.nextGeneration();
    int g = tt.getGeneration();
    for (int i = 0; i < 16; i++)
        tt.nextGeneration();
    EXPECT_EQ(tt.getGeneration(), g);
    // Clearing keeps the generation, while a successful resize starts again from 0.
    tt.clear();
    EXPECT_EQ(tt.getGeneration(), g);
    tt.resize(9);
    EXPECT_EQ(tt.getGeneration(), 0);
}

// Words from two different writes do not match either key: the first word of A with the data of B
// gives keyA ^ dataA ^ dataB, which is keyA only if both data words are equal. A slot half written
// by another thread is thus read as a miss.
TEST(TranspositionTableTest, TornSlotDoesNotMatch) {
    TranspositionTable tt(8);
    const uint64_t keyA = 0x1111111111111100ULL, keyB = 0x2222222222222200ULL;
    tt.storeEntry(keyA, scored(1, 2, 10), BoundType::EXACT, 0, 5, 0);
    uint64_t firstA = tt.slotAt(0).keyXorData.load();
    uint64_t dataA = tt.slotAt(0).data.load();
    // A second table yields the words of a complete write of keyB without touching the first. Both
    // keys map to slot 0.
    TranspositionTable other(8);
    other.storeEntry(keyB, scored(3, 4, 20), BoundType::LOWER, 0, 6, 0);
    uint64_t firstB = other.slotAt(0).keyXorData.load();
    uint64_t dataB = other.slotAt(0).data.load();

    // First word of one write with the data word of another, both ways.
    for (auto [first, data] : {std::pair{firstA, dataB}, std::pair{firstB, dataA}}) {
        tt.slotAt(0).keyXorData.store(first);
        tt.slotAt(0).data.store(data);
        EXPECT_FALSE(present(tt, keyA));
        EXPECT_FALSE(present(tt, keyB));
    }
    // The same key written twice with different data: a half-updated slot also misses.
    tt.clear();
    // The table has been cleared, so this entry goes into slot 0 again and the mixed words from
    // above play no part.
    tt.storeEntry(keyA, scored(1, 2, 10), BoundType::EXACT, 0, 5, 0);
    uint64_t first1 = tt.slotAt(0).keyXorData.load();
    tt.storeEntry(keyA, scored(1, 2, 30), BoundType::EXACT, 0, 7, 0);
    uint64_t data2 = tt.slotAt(0).data.load();
    tt.slotAt(0).keyXorData.store(first1);
    tt.slotAt(0).data.store(data2);
    EXPECT_FALSE(present(tt, keyA));
    // A torn slot is no hit for the store either: the next store goes elsewhere or replaces it.
    tt.storeEntry(keyA, scored(1, 2, 40), BoundType::EXACT, 0, 1, 0);
    EXPECT_EQ(lookUp(tt, keyA).getScore(0), 40);
}

TEST(TranspositionTableTest, ClearEmptiesEverything) {
    TranspositionTable tt(8);
    // The multiplication spreads the 200 keys over the buckets, and the added 1 keeps the first
    // key from being 0.
    for (uint64_t k = 0; k < 200; k++)
        tt.storeEntry(k * 0x9e3779b97f4a7c15ULL + 1, scored(1, 2, 3), BoundType::EXACT, 0, 3, 0);
    tt.clear();
    for (uint64_t i = 0; i < tt.entryCount(); i++) {
        EXPECT_EQ(tt.slotAt(i).keyXorData.load(), 0u);
        EXPECT_EQ(tt.slotAt(i).data.load(), 0u);
    }
}

TEST(TranspositionTableTest, ResizeKeepsEntriesAtTheirIndexes) {
    TranspositionTable tt(8);
    tt.storeEntry(3, scored(1, 2, 11), BoundType::EXACT, 0, 3, 0);      // bucket 0 in every size
    // Slot 0 already holds key 3, so this entry goes into slot 1 of the same bucket.
    tt.storeEntry(0x100, scored(1, 2, 12), BoundType::EXACT, 0, 3, 0);  // bucket 0 now, 0x100 when larger
    tt.storeEntry(252, scored(1, 2, 13), BoundType::EXACT, 0, 3, 0);    // bucket 252
    // A resize keeps each slot at its index and does not place entries anew. An entry is found
    // afterwards only if its key leads to the same bucket under the new mask.
    tt.resize(10);
    EXPECT_EQ(tt.entryCount(), 1024u);
    EXPECT_EQ(tt.getIndexMask(), 1020u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&tt.slotAt(0)) % 64, 0u);
    EXPECT_TRUE(present(tt, 3));
    EXPECT_FALSE(present(tt, 0x100));  // still stored at index 1, looked for at 0x100
    EXPECT_TRUE(present(tt, 252));
    for (uint64_t i = 256; i < 1024; i++)
        ASSERT_EQ(tt.slotAt(i).data.load() | tt.slotAt(i).keyXorData.load(), 0u) << i;

    tt.resize(6);  // mask 60: entry 252 is dropped
    EXPECT_EQ(tt.entryCount(), 64u);
    EXPECT_TRUE(present(tt, 3));
    // Under mask 60 the key 252 is looked for in bucket 60, while its entry was in slot 252,
    // beyond the 64 that remain.
    EXPECT_FALSE(present(tt, 252));

    // Growing again brings back empty slots, not the dropped ones.
    tt.resize(8);
    EXPECT_TRUE(present(tt, 3));
    EXPECT_FALSE(present(tt, 252));
    for (uint64_t i = 64; i < 256; i++)
        ASSERT_EQ(tt.slotAt(i).data.load() | tt.slotAt(i).keyXorData.load(), 0u) << i;
}

// The largest size the table allows is either allocated, ready at once and usable
// to its last bucket, or refused as lack of memory; never another failure.
TEST(TranspositionTableTest, LargestAllowedSizeIsHadOrRefusedAsOutOfMemory) {
    // The limit depends on the platform, and whether so much memory is to be had depends on the
    // machine, so both outcomes are accepted.
    const int maxN = TranspositionTable::maxLog2Size();
    TranspositionTable tt(8);
    tt.storeEntry(3, scored(1, 2, 11), BoundType::EXACT, 0, 3, 0);
    try {
        tt.resize(maxN);
    } catch (const std::bad_alloc&) {
        // A refused resize must leave the old table whole, with its size and its entries.
        EXPECT_EQ(tt.entryCount(), 256u);
        EXPECT_TRUE(present(tt, 3));
        return;
    }
    ASSERT_EQ(tt.entryCount(), uint64_t(1) << maxN);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&tt.slotAt(0)) % 64, 0u);
    EXPECT_TRUE(present(tt, 3));
    const uint64_t lastBucket = tt.getIndexMask();
    // The last bucket has never been written; its zero words xor to 0 and so do not match this
    // key.
    EXPECT_FALSE(present(tt, lastBucket));
    tt.storeEntry(lastBucket, scored(1, 2, 12), BoundType::EXACT, 0, 3, 0);
    EXPECT_TRUE(present(tt, lastBucket));
    tt.clear();
    EXPECT_FALSE(present(tt, 3));
    EXPECT_FALSE(present(tt, lastBucket));
    tt.resize(8);
    EXPECT_EQ(tt.entryCount(), 256u);
}

TEST(TranspositionTableTest, OversizedRequestFailsAndLeavesTheTable) {
    const int maxN = TranspositionTable::maxLog2Size();
    EXPECT_GE(maxN, 2);
    if constexpr (sizeof(void*) < 8) {
        EXPECT_LE(maxN, 26);  // 1 GiB: a quarter of a 32-bit address space
    }
    // 2^62 entries of 16 bytes would be 2^66 bytes, more than a 64-bit size can count.
    EXPECT_LT(maxN, 62);

    TranspositionTable tt(8);
    // With the generation at 1, the check below can tell a failed resize from a successful one,
    // which would set it to 0.
    tt.nextGeneration();
    tt.storeEntry(0x55, scored(1, 2, 3), BoundType::EXACT, 0, 3, 0);
    // A shift by 100 is undefined for a 64-bit value, so the limit must be tested before the entry
    // count is computed from n.
    for (int n : {maxN + 1, 40, 61, 100}) {
        EXPECT_THROW(tt.resize(n), std::bad_alloc) << n;
        EXPECT_EQ(tt.entryCount(), 256u);
        EXPECT_EQ(tt.getIndexMask(), 252u);
        EXPECT_EQ(tt.getGeneration(), 1);
        EXPECT_TRUE(present(tt, 0x55));
    }
    // The constructor has to refuse the same sizes as resize.
    EXPECT_THROW(TranspositionTable big(maxN + 1), std::bad_alloc);
}

}  // namespace
