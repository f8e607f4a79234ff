#pragma once
// The transposition table: best move, bounded score, depth, static evaluation and
// generation of positions met in the search. One table per engine, shared by all
// search threads without a lock. Racy by design: every slot keeps its key XORed
// with its data word, so a slot whose two words come from two different writes
// matches no key and reads as a miss. Size, generation and mask change only while
// no other thread uses the table (between searches).
#include "tbgen.hpp"
#include "types.hpp"
#include "util/zeroedMemory.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class Position;
class TranspositionTable;

enum class BoundType : uint8_t { EMPTY = 0, EXACT = 1, LOWER = 2, UPPER = 3 };

// One entry as handed to callers: the key itself and the data word.
// Data word layout, bit 0 least significant:
//   0-5   move from-square          6-11  move to-square
//   12-15 promotion piece code (EMPTY when none)
//   16-31 score, signed; mate scores relative to the storing node
//   32-41 depth, unsigned (negative depths stored as 0)
//   42-45 generation               46-47 BoundType
//   48-63 static evaluation, signed (NO_SCORE when unknown)
struct TTEntry {
    uint64_t key = 0;
    uint64_t data = 0;

    Move getMove() const { return Move(int(data & 63), int((data >> 6) & 63), int((data >> 12) & 15), 0); }
    void setMove(const Move& m) {
        data = (data & ~uint64_t(0xffff)) | uint64_t(m.from & 63) | uint64_t(m.to & 63) << 6 |
               uint64_t(m.promoteTo & 15) << 12;
    }
    int getScore(int ply) const {
        int s = rawScore();
        if (s > MATE_THRESHOLD)
            s -= ply;
        else if (s < -MATE_THRESHOLD)
            s += ply;
        return s;
    }
    void setScore(int score, int ply) {
        if (score > MATE_THRESHOLD)
            score += ply;
        else if (score < -MATE_THRESHOLD)
            score -= ply;
        data = (data & ~(uint64_t(0xffff) << 16)) | uint64_t(uint16_t(score)) << 16;
    }
    // The score as stored, without the ply adjustment.
    int rawScore() const { return int16_t(uint16_t(data >> 16)); }
    int getDepth() const { return int((data >> 32) & 0x3ff); }
    void setDepth(int depth) {
        uint64_t d = uint64_t(depth < 0 ? 0 : depth) & 0x3ff;
        data = (data & ~(uint64_t(0x3ff) << 32)) | d << 32;
    }
    int getGeneration() const { return int((data >> 42) & 15); }
    void setGeneration(int gen) { data = (data & ~(uint64_t(15) << 42)) | uint64_t(gen & 15) << 42; }
    BoundType getType() const { return BoundType((data >> 46) & 3); }
    void setType(BoundType type) { data = (data & ~(uint64_t(3) << 46)) | uint64_t(type) << 46; }
    int getEvalScore() const { return int16_t(uint16_t(data >> 48)); }
    void setEvalScore(int score) {
        data = (data & ~(uint64_t(0xffff) << 48)) | uint64_t(uint16_t(score)) << 48;
    }

    // Whether this entry decides a node searched to `depth` with window (alpha, beta) at `ply`.
    bool isCutOff(int alpha, int beta, int ply, int depth) const;
};

// One 64-bit word of a table slot. Relaxed atomic where a 64-bit atomic access is
// a plain move (64-bit builds); plain access on 32-bit builds, where the key XOR
// check makes the torn reads this allows harmless.
class TTAtomicWord {
public:
    TTAtomicWord() = default;
    TTAtomicWord(const TTAtomicWord& o) noexcept : w(o.load()) {}
    TTAtomicWord& operator=(const TTAtomicWord& o) noexcept {
        store(o.load());
        return *this;
    }
    uint64_t load() const { return w.load(std::memory_order_relaxed); }
    void store(uint64_t v) { w.store(v, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> w{0};
};

class TTPlainWord {
public:
    uint64_t load() const { return w; }
    void store(uint64_t v) { w = v; }

private:
    uint64_t w = 0;
};

using TTWord = std::conditional_t<sizeof(void*) == 8, TTAtomicWord, TTPlainWord>;
static_assert(sizeof(void*) != 8 || std::atomic<uint64_t>::is_always_lock_free);

// A slot of the table: key XOR data, then data. A bucket is the four slots from
// an index that is a multiple of 4; the array starts on a 64-byte boundary, so a
// bucket fills exactly one cache line.
struct TTSlot {
    TTWord keyXorData;
    TTWord data;
};
static_assert(sizeof(TTSlot) == 16 && 4 * sizeof(TTSlot) == 64);

// The view of the table's tail that the in-table endgame generator borrows.
struct TTStorage {
    TranspositionTable& table;
    uint64_t offset = 0;  // byte offset into the entry array
};

class TranspositionTable {
public:
    explicit TranspositionTable(int log2Size);
    ~TranspositionTable();
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;

    // 2^log2Size entries (at least 4). Growing keeps entries at their indexes,
    // shrinking drops those beyond the new count. Throws std::bad_alloc, leaving
    // the table unchanged, when the memory cannot be had or log2Size exceeds
    // maxLog2Size().
    void resize(int log2Size);
    // Makes the system back the whole table now (several threads at once), so
    // that the searches do not pay for the first touch of its pages. clear()
    // keeps them.
    void touchMemory() { memory.touch(); }
    void clear();
    void nextGeneration() { generation = (generation + 1) & 15; }

    void storeEntry(uint64_t key, const Move& m, BoundType type, int ply, int depth, int evalScore);
    // On a hit: refreshes the slot's generation and copies key and data to result.
    // On a miss: clears only result's bound type.
    void probe(uint64_t key, TTEntry& result);

    // Starts loading the key's bucket into the cache.
    void prefetch(uint64_t key) const {
        if constexpr (OLVAR_PREFETCH)
            __builtin_prefetch(&table[key & indexMask]);
        else
            (void)key;
    }

    uint64_t byteSize() const { return slotCount * sizeof(TTSlot); }
    uint64_t entryCount() const { return slotCount; }
    uint64_t getIndexMask() const { return indexMask; }
    int getGeneration() const { return generation; }
    // Raw slot access, for diagnostics and tests.
    TTSlot& slotAt(uint64_t index) { return table[index]; }

    // The principal variation stored from pos, as SAN text with "<" (upper bound)
    // and ">" (lower bound) marks; it ends at a move that is not legal, at a miss,
    // or after the move that reaches a position met before in the line.
    std::string pvTextFromTable(const Position& pos);
    // Appends first (a legal move of pos) and then the legal moves stored along the
    // line; the move that reaches a repeated position is the last one appended.
    void pvMovesFromTable(const Position& pos, const Move& first, std::vector<Move>& pv);

    // Creates, keeps or drops the in-table endgame generator for the root position of a
    // search; true when the search is to probe the generated table. maxTimeMillis is the
    // search's own limit, read live, so that a stop during the generation ends it.
    // Runs only while no other thread uses the table.
    bool refreshInTableEndgameBase(const Position& pos, const std::atomic<int64_t>& maxTimeMillis);
    // Probes the in-table endgame table; false when there is none or it does not cover pos.
    bool probeInTableEndgameBase(const Position& pos, int ply, int& score) const {
        return tbGen && tbGen->probe(pos, ply, score);
    }
    bool hasInTableEndgameBase() const { return tbGen != nullptr; }

    // Prints the table's filling (diagnostic, no command reaches it).
    void dumpTableStatistics(int rootDepth) const;

    // The largest log2 entry count this process may allocate: the table takes at most
    // three quarters of physical memory (on Linux an oversized allocation succeeds
    // and the process is killed later), and on 32-bit builds at most a quarter of
    // the address space.
    static int maxLog2Size();

    // The smallest search time limit for which an in-table generation is tried.
    static int64_t minGenTimeMillis;

private:
    void setIndexMask(uint64_t usedEntries) { indexMask = (usedEntries - 1) & ~uint64_t(3); }
    // Drops the in-table generator and gives the table all its buckets back.
    void dropInTableEndgameBase();
    void writeSlot(TTSlot& s, uint64_t key, uint64_t data) {
        s.keyXorData.store(key ^ data);  // first word first: see the header note
        s.data.store(data);
    }

    ZeroedMemory memory;      // the slots' storage, page aligned
    TTSlot* table = nullptr;  // memory.data() as slots
    uint64_t slotCount = 0;
    uint64_t indexMask = 0;
    uint8_t generation = 0;
    TTStorage storage{*this, 0};
    std::unique_ptr<TBGenerator<TTStorage>> tbGen;
    int idleCount = 0;
};
