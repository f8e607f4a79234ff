/*
 * Answers table probes from two caches of decoded blocks and, when a hard probe misses, from the
 * table files. gtbCacheGetDtm looks for the block holding an index; if it is absent, gtbLoadBlock
 * opens the file, reads its offset table, decodes the stored bytes and enters the block in the
 * distance-to-mate cache. gtbWdlCacheGet serves the 2-bit cache, which gtbWdlCacheFromDtm fills
 * from a block already present in the other one. Files, block indexes, caches and counters are
 * globals shared by all probing threads. gtbFilesInit has to run before gtbCacheInit, whose sizing
 * depends on whether the files are uncompressed.
 */
#include "gtb/gtbCache.hpp"

#include "gtb/gtbDecode.hpp"
#include "gtb/gtbIndex.hpp"
#include "util/regularFile.hpp"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace GaviotaProber {

gtbPortability::Mutex gtbMutex;

namespace {

constexpr uint32_t B = GTB_BLOCK_POSITIONS;
constexpr uint32_t HEADER_BYTES = 40;  // ten little-endian words; the ninth ends the offset table

// ---- files ----

struct EndgameFile {
    FILE* stream = nullptr;      // guarded by gtbMutex
    std::atomic<int> status{0};  // read by probes outside the mutex
    int pathPos = 0;             // where the next search for the file begins
    bool opened = false;         // statistics
};
EndgameFile files[GTB_N_ENDGAMES];

// Where the stored blocks of one endgame begin. White's blocks come first, then black's, then one
// more offset that ends the last block. The index outlives its stream: when the file is closed to
// make room and opened again later, the table is not read a second time.
struct GtbBlockIndex {
    uint32_t base = 0;
    uint32_t count = 0;
    std::unique_ptr<uint32_t[]> offsets;  // null until the file's index is read
};
GtbBlockIndex blockIndex[GTB_N_ENDGAMES];

std::vector<const char*> pathCopy;  // the caller's strings; without the null entry
bool uncompressedFiles = false;
// Ordered by opening time, not by last use. openFileLimit is clamped to at most 32, so the array
// cannot overflow while gtbOpenFile drops an entry before adding one at the limit.
int openFileQueue[32];  // ids of open files, oldest first
int openFileCount = 0;

// The decoding buffers of each probing thread.
thread_local uint8_t readBuffer[GTB_BLOCK_BUFFER];
// Both buffers are per thread because gtbLoadBlock decodes with the mutex released; shared ones
// would be overwritten by another thread's load.
thread_local uint8_t decodeBuffer[GTB_BLOCK_BUFFER];

struct Statistics {
    uint64_t dtmSoftProbes = 0, dtmHardProbes = 0, dtmHits = 0, dtmMisses = 0;
    uint64_t wdlSoftProbes = 0, wdlHardProbes = 0, wdlHits = 0, wdlMisses = 0;
    uint64_t loads = 0, failedLoads = 0, bytesRead = 0;
};
Statistics stats;  // guarded by gtbMutex

// Rounds up, so a last, partly filled block counts too: 20000 positions give (20000 + 16383) /
// 16384 = 2 blocks.
uint32_t blocksPerSide(const GtbEndgame& eg) { return (eg.n + B - 1) / B; }

// ---- caches ----

template <class T>
struct CacheBlock {
    // The three fields together are the block's key. They are set after the values are complete,
    // so a look-up cannot match a half-filled block.
    int id = -1, side = -1, firstIndex = -1;  // all -1: free or being filled
    T* values = nullptr;
    CacheBlock* next = nullptr;
    CacheBlock* prev = nullptr;

    bool isFree() const { return id == -1 && side == -1 && firstIndex == -1; }
    void markFree() { id = side = firstIndex = -1; }
};
using DtmCacheBlock = CacheBlock<uint16_t>;
using WdlCacheBlock = CacheBlock<uint8_t>;

// The parts share no bits while id * 2 + side stays below 16384, because firstIndex is a multiple
// of 16384. Id 3, side 1, firstIndex 16384 gives 6 | 16384 | 1 = 16391.
uint32_t cacheKey(int id, int side, int firstIndex) {
    return uint32_t(id) * 2 | uint32_t(firstIndex) | uint32_t(side);
}

// Spreads the key over the low bits, which choose the slot. Called with two different constants,
// it gives a start slot and a step, so keys that collide at the start usually part on the next
// try.
uint64_t mix(uint64_t k, uint64_t c) {
    uint64_t h = k * c;
    h ^= h >> 16;
    h *= c;
    h ^= h >> 16;
    return h;
}

// Blocks of `VALUES_BYTES` bytes each, a most-recent-first list and an open-addressing hash of
// block pointers. Slots are never deleted: a reused block keeps its old slot, where a look-up of
// the old key then fails the comparison, until the next rebuild. Guarded by gtbMutex.
template <class T, size_t VALUES_BYTES>
struct BlockCache {
    static constexpr size_t VALUES_PER_BLOCK = VALUES_BYTES / sizeof(T);
    using Block = CacheBlock<T>;

    int capacity = 0;
    // Blocks with a lower number than this are in the list; the rest have not been used since the
    // last flush.
    int handedOut = 0;
    std::unique_ptr<Block[]> blocks;
    std::unique_ptr<T[]> values;
    Block* head = nullptr;
    Block* tail = nullptr;
    std::unique_ptr<Block*[]> hash;
    uint32_t hashSize = 0;
    // Counts occupied slots, including old slots of reused blocks, so it can exceed the number of
    // blocks in the list.
    uint32_t hashFilled = 0;

    bool on() const { return capacity > 0; }
    size_t bytes() const { return size_t(capacity) * VALUES_BYTES; }

    // Drops the old contents first, then gets all three arrays or none: a failed allocation leaves
    // the cache off instead of throwing. Returns false for n of 0 or less too, again with the
    // cache off.
    bool allocate(int n) {
        release();
        if (n <= 0)
            return false;
        blocks.reset(new (std::nothrow) Block[n]);
        values.reset(new (std::nothrow) T[size_t(n) * VALUES_PER_BLOCK]);
        // The size must be a power of two for the slot mask. With at least four slots per block,
        // the live blocks fill at most a quarter of the table right after a rebuild: n = 3 gives
        // 16 slots.
        uint32_t size = 2;
        while (size < 4 * uint64_t(n))
            size *= 2;
        hash.reset(new (std::nothrow) Block*[size]());
        if (!blocks || !values || !hash) {
            release();
            return false;
        }
        for (int i = 0; i < n; i++)
            blocks[i].values = &values[size_t(i) * VALUES_PER_BLOCK];
        // capacity and hashSize must be set before flush, which uses them to clear the blocks and
        // the slots.
        capacity = n;
        hashSize = size;
        flush();
        return true;
    }

    void release() {
        blocks.reset();
        values.reset();
        hash.reset();
        capacity = handedOut = 0;
        head = tail = nullptr;
        hashSize = hashFilled = 0;
    }

    // Empties the cache but keeps its memory. The hash must be cleared together with the list,
    // since its slots would otherwise still count as filled.
    void flush() {
        for (int i = 0; i < capacity; i++) {
            blocks[i].markFree();
            blocks[i].next = blocks[i].prev = nullptr;
        }
        handedOut = 0;
        head = tail = nullptr;
        if (hash)
            std::fill(hash.get(), hash.get() + hashSize, nullptr);
        hashFilled = 0;
    }

    // Each conditional picks the link to change: the neighbour's, or head or tail when the block
    // is at that end. The block must be in the list.
    void unlink(Block* b) {
        (b->prev ? b->prev->next : head) = b->next;
        (b->next ? b->next->prev : tail) = b->prev;
        b->next = b->prev = nullptr;
    }

    // The block must not be in the list. In an empty list it becomes the tail as well.
    void pushFront(Block* b) {
        b->prev = nullptr;
        b->next = head;
        (head ? head->prev : tail) = b;
        head = b;
    }

    void moveToFront(Block* b) {
        if (b != head) {
            unlink(b);
            pushFront(b);
        }
    }

    // A block to fill: a free one at the front, else a never-used one, else the least recently used.
    Block* take() {
        // The first block is linked by hand because head is still null here, and the next test
        // reads through it.
        if (handedOut == 0) {
            handedOut = 1;
            head = tail = &blocks[0];
            return head;
        }
        // A free head is left over from a load that failed or is still decoding. Using it again
        // keeps failed loads from pushing good blocks out one after another.
        if (head->isFree())
            return head;
        if (handedOut < capacity) {
            Block* b = &blocks[handedOut++];
            pushFront(b);
            return b;
        }
        // The block returned still carries its old key; the caller must call markFree before
        // changing its values, or a look-up could return them under that key.
        if (capacity > 1)
            moveToFront(tail);
        return head;
    }

    // Returns null when the block is absent or the cache is off. The comparison uses the block's
    // present key, so a slot left from an earlier use is passed over and the search goes on.
    Block* find(int id, int side, int firstIndex) const {
        if (!on())
            return nullptr;
        const uint64_t k0 = cacheKey(id, side, firstIndex);
        const uint64_t k = k0 ^ (k0 >> 16);
        const uint32_t mask = hashSize - 1;
        uint32_t slot = uint32_t(mix(k, 0x45D9F3B)) & mask;
        // The step is odd and the table size a power of two, so the sequence visits every slot
        // before it repeats.
        const uint32_t step = uint32_t(2 * mix(k, 0x3335B369) + 1);
        for (uint32_t n = 0; n < hashSize; n++) {
            Block* b = hash[slot];
            if (!b)
                return nullptr;
            if (b->id == id && b->side == side && b->firstIndex == firstIndex)
                return b;
            slot = (slot + step) & mask;
        }
        return nullptr;
    }

    // Needs the block's key already set and an empty slot somewhere, or the loop would not end;
    // insert makes sure of the latter.
    void place(Block* b) {
        const uint64_t k0 = cacheKey(b->id, b->side, b->firstIndex);
        const uint64_t k = k0 ^ (k0 >> 16);
        const uint32_t mask = hashSize - 1;
        uint32_t slot = uint32_t(mix(k, 0x45D9F3B)) & mask;
        const uint32_t step = uint32_t(2 * mix(k, 0x3335B369) + 1);
        while (hash[slot])
            slot = (slot + step) & mask;
        hash[slot] = b;
        hashFilled++;
    }

    // Keeps at least a quarter of the slots empty, so that every probe sequence ends.
    void insert(Block* b) {
        // Rebuilding drops the slots of old keys. With 16 slots it happens when 12 are filled, as
        // (12 + 1) * 4 = 52 exceeds 48. The new block is already in the list, so the loop skips
        // it; it would otherwise get two slots.
        if ((uint64_t(hashFilled) + 1) * 4 > uint64_t(hashSize) * 3) {
            std::fill(hash.get(), hash.get() + hashSize, nullptr);
            hashFilled = 0;
            for (Block* x = head; x; x = x->next)
                if (x != b && !x->isFree())
                    place(x);
        }
        place(b);
    }

    int listLength() const {
        int n = 0;
        for (Block* x = head; x; x = x->next)
            n++;
        return n;
    }
};

BlockCache<uint16_t, 2 * B> dtmCache;
BlockCache<uint8_t, B / 4> wdlCache;
int64_t dtmCacheBytes = 0, wdlCacheBytes = 0;

DtmCacheBlock* dtmCacheFind(int id, int side, int firstIndex) { return dtmCache.find(id, side, firstIndex); }
void dtmCacheInsert(DtmCacheBlock* b) { dtmCache.insert(b); }
void wdlCacheInsert(WdlCacheBlock* b) { wdlCache.insert(b); }

// ---- file access, with gtbMutex held ----

bool gtbReadU32(FILE* f, uint32_t* out) {
    // Put together byte by byte, so the result does not depend on the byte order of the machine:
    // 40, 0, 0, 0 reads as 40.
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Scheme 4 gives ".gtb.cp4". A scheme outside 0 to 9 gives an empty suffix, which gtbOpenFile
// takes as no file to open.
std::string fileSuffix() {
    if (uncompressedFiles)
        return ".gtb";
    const int scheme = gtbGetScheme();
    if (scheme < 0 || scheme > 9)
        return {};
    return std::string(".gtb.cp") + char('0' + scheme);
}

FILE* gtbOpenFile(int id) {
    // At the limit the file opened longest ago is closed and the queue moves down one place. Its
    // stream must become null, since ensureOpen judges by that whether to open the file again.
    if (openFileCount >= openFileLimit) {
        const int oldest = openFileQueue[0];
        std::fclose(files[oldest].stream);
        files[oldest].stream = nullptr;
        std::memmove(openFileQueue, openFileQueue + 1, sizeof(int) * (openFileCount - 1));
        openFileCount--;
    }
    const std::string suffix = fileSuffix();
    if (suffix.empty())
        return nullptr;
    EndgameFile& ef = files[id];
    const int n = int(pathCopy.size());
    auto tryDir = [&](int i) -> FILE* {
        const std::string name = gtbFileName(pathCopy[i], gtbEndgames[id].name, suffix);
        FILE* f = openRegularFileStream(name);
        if (f) {
            openFileQueue[openFileCount++] = id;
            ef.stream = f;
            ef.pathPos = i + 1;
            ef.opened = true;
        }
        return f;
    };
    // The search starts after the directory where the file was last found and then wraps round.
    // With three directories and a start of 2 the order is 2, 0, 1.
    const int start = ef.pathPos;
    for (int i = start; i < n; i++)
        if (FILE* f = tryDir(i))
            return f;
    for (int i = 0; i < start && i < n; i++)
        if (FILE* f = tryDir(i))
            return f;
    return nullptr;
}

bool ensureOpen(int id) { return files[id].stream || gtbOpenFile(id); }

// Reads and checks the block-offset table: it must hold every block of both sides, and the
// offsets must rise from the table's end to at most the file's end.
bool gtbLoadBlockIndex(int id) {
    // Uncompressed files have no offset table, as a position's place follows from its index. The
    // index is stored at the very end, so a failure on the way leaves it null and a later call
    // tries again.
    GtbBlockIndex& bi = blockIndex[id];
    if (uncompressedFiles || bi.offsets)
        return true;
    FILE* f = files[id].stream;
    if (!f || std::fseek(f, 0, SEEK_END) != 0)
        return false;
    const long fileSize = std::ftell(f);
    if (fileSize < 0 || std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    uint32_t words[10];
    for (uint32_t& w : words)
        if (!gtbReadU32(f, &w))
            return false;
    const uint32_t tableEnd = words[8];
    if (tableEnd < HEADER_BYTES || (tableEnd - HEADER_BYTES) % 4 != 0 ||
        uint64_t(tableEnd) > uint64_t(fileSize))
        return false;
    const uint32_t count = (tableEnd - HEADER_BYTES) / 4;
    // One offset more than there are blocks is needed, because a block's size is the difference of
    // two neighbours. With 20000 positions a side there are 4 blocks, so at least 5 offsets and a
    // table end of 40 + 20 = 60 or more.
    if (count < 2 * blocksPerSide(gtbEndgames[id]) + 1)
        return false;
    std::unique_ptr<uint32_t[]> offsets(new (std::nothrow) uint32_t[count]);
    if (!offsets)
        return false;
    uint64_t previous = tableEnd;
    for (uint32_t i = 0; i < count; i++) {
        if (!gtbReadU32(f, &offsets[i]))
            return false;
        const uint64_t o = offsets[i];
        // The INT32_MAX limit keeps later seeks in range where long has 32 bits. Equal neighbours
        // pass here; gtbLoadBlock refuses the empty block they describe.
        if (o > uint64_t(INT32_MAX) || o < previous || o > uint64_t(fileSize))
            return false;
        previous = o;
    }
    bi.base = 0;
    bi.count = count;
    bi.offsets = std::move(offsets);
    return true;
}

void fillBlock(DtmCacheBlock* blk, int id, int side, uint32_t first, uint32_t count, const uint8_t* bytes) {
    gtbUnpackBlock(side, count, bytes, blk->values);
    // The last block of a side may be short. Its rest is filled so that gtbWdlCacheFromDtm, which
    // packs whole blocks, reads defined values.
    std::fill(blk->values + count, blk->values + B, uint16_t(INFO_FORBID));
    blk->id = id;
    blk->side = side;
    blk->firstIndex = int(first);
    // Comes after the key is set, because the slot is computed from the key.
    dtmCacheInsert(blk);
    stats.loads++;
}

// Loads the block holding (side, index) into the distance-to-mate cache.
bool gtbLoadBlock(std::unique_lock<std::mutex>& lock, int id, int side, uint32_t index) {
    // The lock must be held on entry and is held again on every return. A compressed load releases
    // it in between, so anything found in the caches before the call may be gone afterwards.
    const GtbEndgame& eg = gtbEndgames[id];
    if (index >= eg.n || !dtmCache.on())
        return false;
    DtmCacheBlock* blk = dtmCache.take();
    blk->markFree();
    // Index 20000 in a table of 30000 positions gives first = 16384 and count = 30000 - 16384 =
    // 13616.
    const uint32_t first = index - index % B;
    const uint32_t count = std::min(B, eg.n - first);

    if (uncompressedFiles) {
        FILE* f = ensureOpen(id) ? files[id].stream : nullptr;
        // One byte per position, with side 1 stored right after the n bytes of side 0.
        const long pos = long(uint64_t(side) * eg.n + first);
        if (!f || std::fseek(f, pos, SEEK_SET) != 0 || std::fread(readBuffer, 1, count, f) != count) {
            stats.failedLoads++;
            return false;
        }
        stats.bytesRead += count;
        fillBlock(blk, id, side, first, count, readBuffer);
        return true;
    }

    if (!ensureOpen(id) || !gtbLoadBlockIndex(id)) {
        stats.failedLoads++;
        return false;
    }
    const GtbBlockIndex& bi = blockIndex[id];
    // Black's blocks follow all of white's: with 2 blocks a side, side 1 and index 20000 give
    // block 2 + 1 = 3, whose bytes run from offset 3 to offset 4.
    const uint32_t n = uint32_t(side) * blocksPerSide(eg) + index / B;
    if (n + 1 >= bi.count) {
        stats.failedLoads++;
        return false;
    }
    const uint64_t start = uint64_t(bi.base) + bi.offsets[n], end = uint64_t(bi.base) + bi.offsets[n + 1];
    const uint64_t size = end - start;  // the table was checked to rise
    FILE* f = files[id].stream;
    // The lower bound matters for the decoding below: it skips the first byte, and size - 1 would
    // wrap round for an empty block. The upper bound protects readBuffer.
    if (size < 1 || size > GTB_BLOCK_BUFFER || std::fseek(f, long(start), SEEK_SET) != 0 ||
        std::fread(readBuffer, 1, size_t(size), f) != size) {
        stats.failedLoads++;
        return false;
    }
    lock.unlock();
    const bool ok = gtbDecodeBlock(size_t(size) - 1, readBuffer + 1, count, decodeBuffer);
    lock.lock();
    // While the mutex was free another thread may have taken and filled the earlier block, so that
    // pointer is no longer ours. Taking again returns the same block if it is still free at the
    // front, else another one.
    blk = dtmCache.take();
    blk->markFree();
    if (!ok) {
        stats.failedLoads++;
        return false;
    }
    stats.bytesRead += size;
    fillBlock(blk, id, side, first, count, decodeBuffer);
    return true;
}

}  // namespace

// ---- paths ----

GtbPathList gtbPathsInit() {
    auto list = static_cast<char**>(std::malloc(sizeof(char*)));
    if (list)
        list[0] = nullptr;
    return list;
}

// The part "a;;b" adds two entries, a and b. When memory runs out a part is left out, and the list
// stays valid and null-terminated. The caller must go on with the returned pointer, as realloc may
// move the array.
GtbPathList gtbPathsAdd(GtbPathList list, std::string_view text) {
    if (!list)
        return list;
    size_t n = 0;
    while (list[n])
        n++;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view part = text.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty())
            continue;
        auto copy = static_cast<char*>(std::malloc(part.size() + 1));
        if (!copy)
            continue;
        std::memcpy(copy, part.data(), part.size());
        copy[part.size()] = '\0';
        // Room for the n old entries, the new one and the closing null. The result goes into its
        // own variable because a failed realloc leaves the old array in place, still to be used
        // and freed.
        auto grown = static_cast<char**>(std::realloc(list, sizeof(char*) * (n + 2)));
        if (!grown) {
            std::free(copy);
            continue;
        }
        list = grown;
        list[n++] = copy;
        list[n] = nullptr;
    }
    return list;
}

GtbPathList gtbPathsDone(GtbPathList list) {
    if (list) {
        for (size_t i = 0; list[i]; i++)
            std::free(list[i]);
        std::free(list);
    }
    return nullptr;
}

std::string gtbFileName(std::string_view dir, std::string_view endgameName, std::string_view suffix) {
    std::string name(dir);
    if (!name.empty() && !gtbPortability::isPathSeparator(name.back()))
        name += '/';
    name += endgameName;
    name += suffix;
    return name;
}

// ---- set-up and release of the file state ----

void gtbFilesInit(GtbPathList paths, bool uncompressed) {
    // Closes the previous set of files first. The strings of the new list must stay alive until
    // gtbFilesDone, because their pointers are kept here.
    gtbFilesDone();
    uncompressedFiles = uncompressed;
    if (paths)
        for (size_t i = 0; paths[i]; i++)
            pathCopy.push_back(paths[i]);
}

void gtbFilesDone() {
    for (int i = 0; i < openFileCount; i++) {
        std::fclose(files[openFileQueue[i]].stream);
        files[openFileQueue[i]].stream = nullptr;
    }
    openFileCount = 0;
    // Forgets given-up endgames, search positions and offset tables, since a new path list may
    // lead to different files.
    for (int id = 0; id < GTB_N_ENDGAMES; id++) {
        files[id].status.store(GTB_STATUS_OK, std::memory_order_relaxed);
        files[id].pathPos = 0;
        blockIndex[id] = GtbBlockIndex{};
    }
    pathCopy.clear();
}

const char* gtbFirstPath() { return pathCopy.empty() ? nullptr : pathCopy[0]; }
int gtbPathCount() { return int(pathCopy.size()); }
// i must be from 0 to gtbPathCount() - 1.
const char* gtbPath(int i) { return pathCopy[i]; }

int gtbStatus(int id) { return files[id].status.load(std::memory_order_relaxed); }
void gtbSetStatus(int id, int status) { files[id].status.store(status, std::memory_order_relaxed); }
bool gtbUncompressed() { return uncompressedFiles; }

// Gives two bits for each number of men from 3 to 5: the lower one when some file of the group
// opened, the upper one when the index of the group's chosen id was usable. Both bits for 3 men
// and just the lower for 4 men give 1 + 2 + 4 = 7.
unsigned gtbComputeAvailability() {
    for (GtbBlockIndex& bi : blockIndex)
        bi = GtbBlockIndex{};
    bool found[3] = {}, indexed[3] = {};
    for (int id = 0; id < GTB_N_ENDGAMES; id++) {
        const int group = gtbMenOf(id) - 3;
        bool ok = false;
        if (ensureOpen(id)) {
            found[group] = true;
            ok = gtbLoadBlockIndex(id);
        }
        if (id == 4 || id == 34 || id == GTB_N_ENDGAMES - 1)
            indexed[group] = ok;
    }
    unsigned bits = 0;
    for (int g = 0; g < 3; g++) {
        if (found[g])
            bits |= 1u << (2 * g);
        if (indexed[g])
            bits |= 2u << (2 * g);
    }
    return bits;
}

void gtbClearOpenedMarks() {
    for (EndgameFile& ef : files)
        ef.opened = false;
    stats.bytesRead = 0;
}

size_t gtbIndexBytes() {
    size_t n = 0;
    for (const GtbBlockIndex& bi : blockIndex)
        n += bi.offsets ? bi.count : 0;
    return 4 * n;
}

int gtbOpenFileCount() { return openFileCount; }

// ---- caches ----

bool gtbCacheInit(int64_t bytes, int wdlShare) {
    if (bytes < 0)
        bytes = 0;
    const int64_t b = bytes - bytes % 128;
    int64_t d, w;
    if (wdlShare < 0) {
        d = b;
        w = 0;
    } else if (wdlShare > 128) {
        d = 0;
        w = b;
    } else {
        w = (bytes / 128) * wdlShare;
        d = (128 - wdlShare) * (bytes / 128);
    }
    dtmCache.release();
    wdlCache.release();
    gtbCacheResetStats();

    const int64_t dtmBlocks = std::min<int64_t>((wdlShare < 0 ? bytes : d) / (2 * B), INT_MAX);
    // Uncompressed files can do with no block at all, since gtbReadDirect fetches a single value.
    // Compressed ones need at least one to hold a decoded block.
    if (uncompressedFiles || dtmBlocks >= 1)
        dtmCache.allocate(int(dtmBlocks));
    else
        dtmCache.allocate(1);  // both probes decode through this cache
    dtmCacheBytes = d;

    const int64_t wdlBlocks = std::min<int64_t>(w / (B / 4), INT_MAX);
    if (w >= int64_t(B / 4))
        wdlCache.allocate(int(wdlBlocks));
    wdlCacheBytes = w;
    return true;
}

bool gtbCacheRestart(int64_t bytes, int wdlShare) { return gtbCacheInit(bytes, wdlShare); }

void gtbCacheDone() {
    dtmCache.release();
    wdlCache.release();
}

void gtbCacheFlush() {
    dtmCache.flush();
    wdlCache.flush();
    gtbCacheResetStats();
}

bool gtbCacheEnabled() { return dtmCache.on() || wdlCache.on(); }

void gtbCacheResetStats() { stats = Statistics{}; }

void gtbCacheStats(GtbCacheStats* out) {
    std::lock_guard<std::mutex> lock(gtbMutex);
    GtbCacheStats s;
    s.dtmSoftProbes = stats.dtmSoftProbes;
    s.dtmHardProbes = stats.dtmHardProbes;
    s.dtmHits = stats.dtmHits;
    s.dtmMisses = stats.dtmMisses;
    s.wdlSoftProbes = stats.wdlSoftProbes;
    s.wdlHardProbes = stats.wdlHardProbes;
    s.wdlHits = stats.wdlHits;
    s.wdlMisses = stats.wdlMisses;
    s.loads = stats.loads;
    s.failedLoads = stats.failedLoads;
    s.bytesRead = stats.bytesRead;
    for (const EndgameFile& ef : files)
        s.filesOpened += ef.opened ? 1 : 0;
    s.dtmBytes = size_t(dtmCacheBytes);
    s.wdlBytes = size_t(wdlCacheBytes);
    s.dtmBlocks = dtmCache.capacity;
    s.wdlBlocks = wdlCache.capacity;
    // Counts blocks handed out since the last flush, whether or not they hold values now: 6 of 24
    // give 25 percent.
    s.dtmFillPercent = dtmCache.capacity ? 100.0 * dtmCache.handedOut / dtmCache.capacity : 0;
    s.wdlFillPercent = wdlCache.capacity ? 100.0 * wdlCache.handedOut / wdlCache.capacity : 0;
    *out = s;
}

bool gtbDtmCacheOn() { return dtmCache.on(); }
bool gtbWdlCacheOn() { return wdlCache.on(); }

// A soft probe looks in the cache and stops there; a hard one loads the block on a miss and looks
// again. On false, value is left unchanged.
bool gtbCacheGetDtm(std::unique_lock<std::mutex>& lock, int id, int side, uint32_t index, uint16_t* value,
                    bool hard) {
    (hard ? stats.dtmHardProbes : stats.dtmSoftProbes)++;
    if (!dtmCache.on() && !hard) {
        stats.dtmMisses++;
        return false;
    }
    // Refused before any look-up, and counted as neither hit nor miss.
    if (index >= gtbEndgames[id].n)
        return false;
    const uint32_t first = index - index % B;
    auto lookUp = [&] {
        DtmCacheBlock* b = dtmCacheFind(id, side, int(first));
        if (!b)
            return false;
        *value = b->values[index - first];
        dtmCache.moveToFront(b);
        return true;
    };
    if (lookUp()) {
        stats.dtmHits++;
        return true;
    }
    stats.dtmMisses++;
    if (!hard || !gtbLoadBlock(lock, id, side, index))
        return false;
    // The block is found by a new look-up, not by pointer. The mutex has been held since the block
    // was inserted, so no other thread can have evicted it. The probe stays counted as a miss.
    return dtmCache.on() && lookUp();
}

// Reads one byte past the cache, which works for uncompressed files, where the offset is side * n
// + index. The mutex must be held, as the stream's position is shared.
bool gtbReadDirect(int id, int side, uint32_t index, uint16_t* value) {
    *value = INFO_FORBID;
    const GtbEndgame& eg = gtbEndgames[id];
    if (index >= eg.n || !ensureOpen(id))
        return false;
    FILE* f = files[id].stream;
    uint8_t b;
    if (std::fseek(f, long(uint64_t(side) * eg.n + index), SEEK_SET) != 0 || std::fread(&b, 1, 1, f) != 1)
        return false;
    stats.bytesRead++;
    *value = gtbUnpackByte(side, b);
    return true;
}

// Does not load anything, even for a hard probe: the flag just picks the counter. After a miss the
// caller can bring in the distance-to-mate block and call gtbWdlCacheFromDtm.
bool gtbWdlCacheGet(int id, int side, uint32_t index, unsigned* code, bool hard) {
    (hard ? stats.wdlHardProbes : stats.wdlSoftProbes)++;
    const uint32_t first = index - index % B;
    WdlCacheBlock* b = wdlCache.find(id, side, int(first));
    if (!b) {
        stats.wdlMisses++;
        return false;
    }
    // Four codes share a byte, the first in the lowest bits: index 16390 has i = 6, so its code is
    // bits 4 and 5 of values[1].
    const uint32_t i = index - first;
    *code = (b->values[i / 4] >> (2 * (i % 4))) & 3;
    wdlCache.moveToFront(b);
    stats.wdlHits++;
    return true;
}

// Does nothing useful unless the distance-to-mate block is cached. It does not look for an
// existing copy, so it belongs after a miss in gtbWdlCacheGet.
void gtbWdlCacheFromDtm(int id, int side, uint32_t index) {
    if (!wdlCache.on() || index >= gtbEndgames[id].n)
        return;
    WdlCacheBlock* w = wdlCache.take();
    w->markFree();
    const uint32_t first = index - index % B;
    const DtmCacheBlock* d = dtmCacheFind(id, side, int(first));
    // The block taken above stays free at the front, and the next take hands it out again.
    if (!d)
        return;
    for (uint32_t i = 0; i < B / 4; i++) {
        const uint16_t* v = d->values + 4 * i;
        // The low two bits of a value are its result code; the plies above them are dropped. Codes
        // 1, 0, 2, 3 pack to 1 + 0 + 32 + 192 = 225.
        w->values[i] = uint8_t((v[0] & 3) | (v[1] & 3) << 2 | (v[2] & 3) << 4 | (v[3] & 3) << 6);
    }
    w->id = id;
    w->side = side;
    w->firstIndex = int(first);
    wdlCacheInsert(w);
}

// ---- test hooks ----

int gtbDtmCacheListLength() { return dtmCache.listLength(); }
// Includes slots left by reused blocks, so it may be larger than the list length.
uint32_t gtbDtmCacheHashFilled() { return dtmCache.hashFilled; }
uint32_t gtbDtmCacheHashSize() { return dtmCache.hashSize; }

}  // namespace GaviotaProber
