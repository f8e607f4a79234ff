// Syzygy registry, file mapping and decoding: which tables exist along the path, how a
// file is mapped and its headers read, and how a stored value is found at an index.
// Every field read from a file is checked against the mapped length before use.
#include "syzygy/rtb-core.hpp"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "syzygy/rtb-probe.hpp"
#include "util/output.hpp"

namespace rtb {

// Row k holds the ways to choose k + 1 squares out of n, so binomialTable[1][5] is C(5, 2) = 10.
uint32_t binomialTable[5][64];
// Start of the index range for a leading pawn on a given slot, by the number k of further leading
// pawns; it restarts at 0 on each file.
uint32_t pawnIndexBase[5][24];
// Number of placements of k + 1 leading pawns whose foremost member in the ordering stands on file
// f.
uint32_t pawnFileFactor[5][4];
// Buckets fill from the front; a null entry marks a free slot.
WDLHashSlot wdlKeyHash[KEY_BUCKETS][HSHMAX];
// Here a zero key marks a free slot, because the entry stays null until the table is loaded.
DTZHashSlot dtzKeyHash[KEY_BUCKETS][HSHMAX];
std::mutex tableMutex;

}  // namespace rtb

using namespace rtb;

namespace {

// Hash slots point into these fixed arrays, so an entry keeps its address for as long as it is
// registered. The first TBnum_piece and TBnum_pawn elements are in use.
WDLPieceEntry pieceEntries[TBMAX_PIECE];
WDLPawnEntry pawnEntries[TBMAX_PAWN];
int TBnum_piece = 0;
int TBnum_pawn = 0;
// Tells init() whether an earlier call may have left tables to release.
bool indexTablesBuilt = false;
std::vector<std::string> directories;

// Both readers assemble little-endian values byte by byte, so neither the alignment of p nor the
// byte order of the host matters.
inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Big-endian read of n bytes at offset pos of a block that has `avail` readable bytes;
// bytes beyond them read as zero (they are look-ahead only).
inline uint64_t readBigEndian(const uint8_t* p, uint64_t pos, uint64_t avail, int n) {
    uint64_t v = 0;
    // When the whole read lies inside the readable bytes the test per byte can be dropped.
    if (pos + n <= avail) {
        for (int i = 0; i < n; ++i)
            v = v << 8 | p[pos + i];
    } else {
        for (int i = 0; i < n; ++i)
            v = v << 8 | (pos + i < avail ? p[pos + i] : 0);
    }
    return v;
}

// After step i, r equals C(n - k + i, i), so each division is exact: choose(5, 2) goes 1, 4, 4 * 5
// / 2 = 10. The 0 for n < k is relied on by the index sums, where a man on a very low square adds
// nothing.
uint64_t choose(int n, int k) {
    if (k < 0 || n < k)
        return 0;
    uint64_t r = 1;
    for (int i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return r;
}

void buildIndexTables() {
    for (int k = 0; k < 5; ++k)
        for (int n = 0; n < 64; ++n)
            binomialTable[k][n] = static_cast<uint32_t>(choose(n, k + 1));
    // For k further pawns, slots 6f to 6f + 5 are ranks 2 to 7 of file f. Each slot records the
    // sum so far, then adds the C(pawnOrderKey[sq], k) ways to place the other pawns; the total
    // for the file becomes its factor.
    for (int k = 0; k < 5; ++k)
        for (int f = 0; f < 4; ++f) {
            uint32_t s = 0;
            for (int j = 6 * f; j < 6 * f + 6; ++j) {
                pawnIndexBase[k][j] = s;
                // Slot 7, for example, gives (1 + 1) * 8 + 1 = 17, the square b3.
                int sq = (j % 6 + 1) * 8 + j / 6;
                s += k == 0 ? 1 : binomialTable[k - 1][pawnOrderKey[sq]];
            }
            pawnFileFactor[k][f] = s;
        }
}

// The 510 names of 3 to 6 men, in registration order.
std::vector<std::string> tableNames() {
    const char L[] = "QRBNP";
    std::vector<std::string> names;
    auto add = [&](std::string w, std::string b) { names.push_back("K" + w + "vK" + b); };
    for (int x = 0; x < 5; ++x)
        add({L[x]}, "");
    // Starting y at x makes one name of each pair of mirrored balances: KQvKR is listed, KRvKQ is
    // not. Positions with the colours swapped are found through the swapped key.
    for (int x = 0; x < 5; ++x)
        for (int y = x; y < 5; ++y)
            add({L[x]}, {L[y]});
    for (int x = 0; x < 5; ++x)
        for (int y = x; y < 5; ++y)
            add({L[x], L[y]}, "");
    // The sides have different numbers of men here, so no two names mirror each other and z runs
    // over all kinds.
    for (int x = 0; x < 5; ++x)
        for (int y = x; y < 5; ++y)
            for (int z = 0; z < 5; ++z)
                add({L[x], L[y]}, {L[z]});
    for (int x = 0; x < 5; ++x)
        for (int y = x; y < 5; ++y)
            for (int z = y; z < 5; ++z)
                add({L[x], L[y], L[z]}, "");
    // With two men each, the black pair may not come before the white one: z starts at x, and w at
    // y when the first men are equal. KQQvKQR is made, KQRvKQQ is not; the test w >= z keeps the
    // black pair itself in order.
    for (int x = 0; x < 5; ++x)
        for (int y = x; y < 5; ++y)
            for (int z = x; z < 5; ++z)
                for (int w = (z == x ? y : z); w < 5; ++w)
                    if (w >= z)
                        add({L[x], L[y]}, {L[z], L[w]});
    for (int x = 0; x < 5; ++x)
        for (int y = x; y < 5; ++y)
            for (int z = y; z < 5; ++z)
                for (int w = 0; w < 5; ++w)
                    add({L[x], L[y], L[z]}, {L[w]});
    for (int x = 0; x < 5; ++x)
        for (int y = x; y < 5; ++y)
            for (int z = y; z < 5; ++z)
                for (int w = z; w < 5; ++w)
                    add({L[x], L[y], L[z], L[w]}, "");
    return names;
}

// Rebuilds the entry in place, which gives its fields their initial values without moving it. It
// frees neither decoders nor a mapping, so releaseAll must have done that for an entry used
// before.
void resetEntry(WDLPieceEntry& e) {
    std::destroy_at(&e);
    std::construct_at(&e);
}
void resetEntry(WDLPawnEntry& e) {
    std::destroy_at(&e);
    std::construct_at(&e);
}

// Deletes through the type that was allocated, so hasPawns must be set first; copyDescription does
// that in loadDTZTable. Decoders and mapping must already be released.
void deleteDTZEntry(TBEntry* e) {
    if (e->hasPawns)
        delete static_cast<DTZPawnEntry*>(e);
    else
        delete static_cast<DTZPieceEntry*>(e);
}

// Ends all mappings and decoders, so no probe may still be reading a table. It walks the entry
// arrays up to the current counts, which is why init() zeroes them only afterwards.
void releaseAll() {
    directories.clear();
    // WDL entries live in the static arrays: they are emptied and marked not ready, but not
    // deleted.
    auto release = [](auto& e) {
        if (e.data) {
            mapped::unmapView(e.data, e.mapping);
            e.data = nullptr;
        }
        freeDecoders(e, false);
        e.ready.store(false);
    };
    for (int i = 0; i < TBnum_piece; ++i)
        release(pieceEntries[i]);
    for (int i = 0; i < TBnum_pawn; ++i)
        release(pawnEntries[i]);
    // DTZ entries were allocated on the heap when loaded and are reached through their slots, so
    // they are deleted here and the slot is set back to not loaded.
    for (auto& bucket : dtzKeyHash)
        for (auto& slot : bucket) {
            TBEntry* e = slot.entry.load();
            if (!e)
                continue;
            if (e->data)
                mapped::unmapView(e->data, e->mapping);
            freeDecoders(*e, true);
            deleteDTZEntry(e);
            slot.entry.store(nullptr);
        }
}

// No slot may keep pointing at a released entry, even while no path is set.
void clearKeyHashes() {
    for (auto& bucket : wdlKeyHash)
        for (auto& slot : bucket) {
            slot.key.store(0);
            slot.entry = nullptr;
        }
    for (auto& bucket : dtzKeyHash)
        for (auto& slot : bucket) {
            slot.key = 0;
            slot.swappedKey = 0;
            slot.entry.store(nullptr);
        }
}

// Puts the key into the first free slot of its bucket. If the bucket is full, a build without
// asserts leaves the key out and the table is not found under it.
void addWDLSlot(uint64_t key, TBEntry* entry) {
    auto& bucket = wdlKeyHash[keyBucket(key)];
    int i = 0;
    while (i < HSHMAX && bucket[i].entry)
        ++i;
    assert(i < HSHMAX);
    if (i >= HSHMAX)
        return;
    bucket[i].key.store(key);
    bucket[i].entry = entry;
}

// One slot carries both keys but sits in the bucket of the first, so a table has a single DTZ
// entry to load and delete. The null entry means registered, not loaded.
void addDTZSlot(uint64_t key, uint64_t swappedKey) {
    auto& bucket = dtzKeyHash[keyBucket(key)];
    int i = 0;
    while (i < HSHMAX && bucket[i].key)
        ++i;
    assert(i < HSHMAX);
    if (i >= HSHMAX)
        return;
    bucket[i].key = key;
    bucket[i].swappedKey = swappedKey;
    bucket[i].entry.store(nullptr);
}

// A side's piece list must hold exactly the table's men, each kind in one run, the
// first group made of unique men (or of the pawn groups), so that the index gathers
// exactly num squares and every group size is the one the factors were built for.
bool checkPieceList(const TBEntry& e, const uint8_t* codes, int firstUnique, int p0, int p1) {
    // Codes are four bits, the colour in bit 3 and the kind in the low three, so 16 counters cover
    // every value the callers can pass.
    int count[16] = {};
    bool seen[16] = {};
    for (int i = 0; i < e.num; ++i) {
        int c = codes[i];
        int kind = c & 7;
        if (kind == 0 || kind == 7)
            return false;
        // A code that differs from its predecessor but was met before starts a second run: 5 5 3 5
        // fails at the last man. setGroups would otherwise cut one kind into two groups.
        if (i > 0 && c != codes[i - 1] && seen[c])
            return false;
        seen[c] = true;
        ++count[c];
    }
    for (int c = 0; c < 16; ++c)
        if (count[c] != e.pieceCount[c])
            return false;
    // The leading men of a pawnless table are indexed as distinguishable men, so none may have a
    // twin.
    for (int i = 0; i < firstUnique; ++i)
        if (count[codes[i]] != 1)
            return false;
    // p0 is 0 for tables without pawns. Otherwise the leading pawns must come first and the other
    // colour's pawns right behind them; XOR 8 flips the colour bit.
    if (p0 > 0) {
        if ((codes[0] & 7) != PAWN || count[codes[0]] != p0)
            return false;
        if (p1 > 0 && (codes[p0] != (codes[0] ^ 8) || count[codes[p0]] != p1))
            return false;
    }
    return true;
}

// Group starts: the first group, then each run of equal codes.
void setGroups(const uint8_t* codes, int num, int first, int second, uint8_t* groupSize) {
    // A size is stored at the position of its group's first man and the other elements stay 0.
    // Five men with a first group of 3 and then two equal codes give 3 0 0 2 0 0, so the index
    // code can step with i += groupSize[i].
    for (int i = 0; i < 6; ++i)
        groupSize[i] = 0;
    groupSize[0] = static_cast<uint8_t>(first);
    int i = first;
    if (second > 0) {
        groupSize[i] = static_cast<uint8_t>(second);
        i += second;
    }
    while (i < num) {
        int j = i;
        while (j < num && codes[j] == codes[i])
            ++j;
        groupSize[i] = static_cast<uint8_t>(j - i);
        i = j;
    }
}

// Offsets into a file, bounded by its length.
struct Cursor {
    const uint8_t* base;
    uint64_t length;
    uint64_t pos;
    // Comparing n with the bytes left, instead of testing pos + n, keeps a huge size read from the
    // file from wrapping around.
    bool fits(uint64_t n) const { return pos <= length && n <= length - pos; }
    void alignEven() { pos += pos & 1; }
    // Rounds up to a multiple of 64: 65 becomes 128, while 64 stays.
    void align64() { pos = (pos + 63) & ~uint64_t(63); }
};

// Places the three areas of the decoders in order: all index tables, all size tables,
// then all data areas, each data area on a 64-byte file offset.
bool placeAreas(Cursor& c, SymbolDecoder* const* dec, const uint64_t (*sizes)[3], int n) {
    // A side with one stored value has three zero sizes, so the passes go over it without moving
    // the cursor.
    for (int i = 0; i < n; ++i) {
        if (!c.fits(sizes[i][0]))
            return false;
        dec[i]->indexTable = c.base + c.pos;
        c.pos += sizes[i][0];
    }
    for (int i = 0; i < n; ++i) {
        if (!c.fits(sizes[i][1]))
            return false;
        dec[i]->sizeTable = c.base + c.pos;
        c.pos += sizes[i][1];
    }
    for (int i = 0; i < n; ++i) {
        if (sizes[i][2] == 0)
            continue;  // a side with one stored value has no data
        // Rounding may carry the cursor past the end of the file; fits() tests the position before
        // it subtracts, so that case fails as well.
        c.align64();
        if (!c.fits(sizes[i][2]))
            return false;
        dec[i]->data = c.base + c.pos;
        c.pos += sizes[i][2];
    }
    return true;
}

// Reads one side's header at the cursor.
SymbolDecoder* readSide(Cursor& c, uint64_t indexCount, uint64_t sizes[3], uint8_t* flags, bool isWDL) {
    if (c.pos >= c.length)
        return nullptr;
    const uint8_t* next = nullptr;
    // On success the cursor moves to the end of the header, where the next side's header or the
    // following area begins. On failure it stays where it was.
    SymbolDecoder* d = SyzygyProber::readPairsHeader(c.base + c.pos, c.base + c.length, indexCount, sizes,
                                                     &next, flags, isWDL);
    if (d)
        c.pos = static_cast<uint64_t>(next - c.base);
    return d;
}

// Reads the order nibble(s) and piece codes of one side of a piece table.
bool readPieceSide(const TBEntry& e, int encodingType, int order, const uint8_t* codeBytes, int shift,
                   uint8_t* pieceCodes, uint8_t* groupSize, int32_t* factor, uint64_t& count) {
    // A byte holds the codes of two sides to move, one in each nibble; shift is 0 or 4 and picks
    // the side.
    for (int i = 0; i < e.num; ++i)
        pieceCodes[i] = static_cast<uint8_t>((codeBytes[i] >> shift) & 0x0F);
    // Type 0 indexes three unique men together. Otherwise the two kings are the only unique men,
    // so the check below also forces them to the front.
    int first = encodingType == 0 ? 3 : 2;
    if (!checkPieceList(e, pieceCodes, first, 0, 0))
        return false;
    setGroups(pieceCodes, e.num, first, 0, groupSize);
    // A count of 0 means the order nibble names a place the first group cannot take.
    count = SyzygyProber::pieceFactors(encodingType, order, e.num, groupSize, factor);
    return count != 0;
}

bool readPawnSide(const TBEntry& e, const uint8_t* pawnCount, int file, int order, int order2,
                  const uint8_t* codeBytes, int shift, uint8_t* pieceCodes, uint8_t* groupSize,
                  int32_t* factor, uint64_t& count) {
    for (int i = 0; i < e.num; ++i)
        pieceCodes[i] = static_cast<uint8_t>((codeBytes[i] >> shift) & 0x0F);
    // p0 leading pawns, then p1 pawns of the other colour, which may be 0.
    int p0 = pawnCount[0], p1 = pawnCount[1];
    if (!checkPieceList(e, pieceCodes, 0, p0, p1))
        return false;
    setGroups(pieceCodes, e.num, p0, p1, groupSize);
    // 15 tells pawnFactors that there is no second pawn group.
    count = SyzygyProber::pawnFactors(file, order, p1 > 0 ? order2 : 15, e.num, groupSize, factor);
    return count != 0;
}

// An index entry takes six bytes (a 32-bit block number and a 16-bit position), a size entry two.
// decodeValue uses these counts as its bounds.
void setBounds(SymbolDecoder* d, const uint64_t sizes[3]) {
    d->numIndexEntries = sizes[0] / 6;
    d->numSizeEntries = static_cast<uint32_t>(sizes[1] / 2);
}

// Parses in file order: order nibbles and codes, then one header per side, then the areas. The
// codes come first because they yield the index count that sizes a side's index table.
bool readWDLPiece(WDLPieceEntry& e, const uint8_t* base, uint64_t length) {
    Cursor c{base, length, 0};
    // Four magic bytes, a flag byte and an order byte come before the piece codes, one byte per
    // man.
    if (length < 6u + e.num)
        return false;
    // Bit 0 says that both sides to move are stored; without it one decoder is read.
    bool split = base[4] & 1;
    int sides = split ? 2 : 1;
    uint64_t count[2] = {};
    for (int s = 0; s < sides; ++s) {
        int order = (base[5] >> (4 * s)) & 0x0F;
        if (!readPieceSide(e, e.encodingType, order, base + 6, 4 * s, e.pieceCodes[s], e.groupSize[s],
                           e.groupFactor[s], count[s]))
            return false;
    }
    c.pos = 6u + e.num;
    c.alignEven();
    uint64_t sizes[2][3] = {};
    for (int s = 0; s < sides; ++s) {
        uint8_t flags;
        // Storing the decoder in the entry at once lets readWDLHeaders free it if a later step
        // fails.
        e.decoder[s] = readSide(c, count[s], sizes[s], &flags, true);
        if (!e.decoder[s])
            return false;
        setBounds(e.decoder[s], sizes[s]);
    }
    return placeAreas(c, e.decoder, sizes, sides);
}

bool readWDLPawn(WDLPawnEntry& e, const uint8_t* base, uint64_t length) {
    Cursor c{base, length, 0};
    bool split = base[4] & 1;
    int sides = split ? 2 : 1;
    // Bit 1 marks separate tables for the four files a leading pawn can stand on after mirroring.
    int files = (base[4] & 2) ? 4 : 1;
    int second = e.pawnCount[1] > 0 ? 1 : 0;
    // One record is an order byte, a second one if both colours have pawns, and the piece codes.
    // KRPvKP has 5 men and pawns on both sides, so 7 bytes, and the file must hold at least 5 + 4
    // * 7 = 33.
    uint64_t recLen = e.num + 1u + second;
    if (length < 5 + 4 * recLen)
        return false;
    uint64_t count[4][2] = {};
    for (int f = 0; f < files; ++f) {
        const uint8_t* rec = base + 5 + f * recLen;
        for (int s = 0; s < sides; ++s) {
            int order = (rec[0] >> (4 * s)) & 0x0F;
            int order2 = second ? (rec[1] >> (4 * s)) & 0x0F : 15;
            auto& fl = e.file[f];
            if (!readPawnSide(e, e.pawnCount, f, order, order2, rec + 1 + second, 4 * s, fl.pieceCodes[s],
                              fl.groupSize[s], fl.groupFactor[s], count[f][s]))
                return false;
        }
    }
    // Headers start behind four records, even when just one of them was read.
    c.pos = 5 + 4 * recLen;
    c.alignEven();
    // Collects the decoders by file and then by side, the order in which their headers and areas
    // follow each other; four files with two sides fill all 8 places.
    SymbolDecoder* dec[8];
    uint64_t sizes[8][3] = {};
    int n = 0;
    for (int f = 0; f < files; ++f)
        for (int s = 0; s < sides; ++s) {
            uint8_t flags;
            SymbolDecoder* d = readSide(c, count[f][s], sizes[n], &flags, true);
            if (!d)
                return false;
            e.file[f].decoder[s] = d;
            setBounds(d, sizes[n]);
            dec[n++] = d;
        }
    return placeAreas(c, dec, sizes, n);
}

// A value-map block: four maps of a length byte and that many values.
bool readMaps(Cursor& c, uint64_t mapsStart, uint16_t* offset, uint8_t* len) {
    // An offset counts from mapsStart and points past the length byte. If the first map has 3
    // values, it takes 4 bytes in all, and the first two offsets are 1 and 5.
    for (int i = 0; i < 4; ++i) {
        if (!c.fits(1))
            return false;
        len[i] = c.base[c.pos];
        // Offsets are kept in 16 bits, so a map that starts further away is refused.
        if (!c.fits(1u + len[i]) || c.pos + 1 - mapsStart > 0xFFFF)
            return false;
        offset[i] = static_cast<uint16_t>(c.pos + 1 - mapsStart);
        c.pos += 1u + len[i];
    }
    return true;
}

// A DTZ table holds one side to move, so the low nibbles alone are read and there is a single
// decoder.
bool readDTZPiece(DTZPieceEntry& e, const uint8_t* base, uint64_t length) {
    Cursor c{base, length, 0};
    if (length < 6u + e.num)
        return false;
    uint64_t count = 0;
    if (!readPieceSide(e, e.encodingType, base[5] & 0x0F, base + 6, 0, e.pieceCodes, e.groupSize,
                       e.groupFactor, count))
        return false;
    c.pos = 6u + e.num;
    c.alignEven();
    uint64_t sizes[1][3] = {};
    e.decoder = readSide(c, count, sizes[0], &e.flags, false);
    if (!e.decoder)
        return false;
    setBounds(e.decoder, sizes[0]);
    // Flag bit 1 announces value maps between the header and the index table. They can end on an
    // odd offset, hence the alignment after them.
    if (e.flags & 2) {
        uint64_t mapsStart = c.pos;
        if (!readMaps(c, mapsStart, e.mapOffset, e.mapLength))
            return false;
        e.maps = base + mapsStart;
        c.alignEven();
    }
    return placeAreas(c, &e.decoder, sizes, 1);
}

// Works like readWDLPawn with one side per file, and reads value maps after all headers.
bool readDTZPawn(DTZPawnEntry& e, const uint8_t* base, uint64_t length) {
    Cursor c{base, length, 0};
    int files = (base[4] & 2) ? 4 : 1;
    int second = e.pawnCount[1] > 0 ? 1 : 0;
    uint64_t recLen = e.num + 1u + second;
    if (length < 5 + 4 * recLen)
        return false;
    uint64_t count[4] = {};
    for (int f = 0; f < files; ++f) {
        const uint8_t* rec = base + 5 + f * recLen;
        auto& fl = e.file[f];
        int order2 = second ? rec[1] & 0x0F : 15;
        if (!readPawnSide(e, e.pawnCount, f, rec[0] & 0x0F, order2, rec + 1 + second, 0, fl.pieceCodes,
                          fl.groupSize, fl.groupFactor, count[f]))
            return false;
    }
    c.pos = 5 + 4 * recLen;
    c.alignEven();
    SymbolDecoder* dec[4];
    uint64_t sizes[4][3] = {};
    for (int f = 0; f < files; ++f) {
        SymbolDecoder* d = readSide(c, count[f], sizes[f], &e.flags[f], false);
        if (!d)
            return false;
        e.file[f].decoder = d;
        setBounds(d, sizes[f]);
        dec[f] = d;
    }
    // The files share one map base and their offsets all count from it, so the 16-bit limit in
    // readMaps spans the maps of all files together.
    uint64_t mapsStart = c.pos;
    for (int f = 0; f < files; ++f)
        if (e.flags[f] & 2) {
            if (!readMaps(c, mapsStart, e.mapOffset[f], e.mapLength[f]))
                return false;
            e.maps = base + mapsStart;
        }
    // Headers have even length, so without maps the cursor is already even and this changes
    // nothing.
    c.alignEven();
    return placeAreas(c, dec, sizes, files);
}

}  // namespace

namespace rtb {

// The entry test is needed besides the key, since a cleared slot has key 0 and would match a
// lookup of 0.
WDLHashSlot* findWDLSlot(uint64_t key) {
    auto& bucket = wdlKeyHash[keyBucket(key)];
    for (auto& slot : bucket)
        if (slot.key.load(std::memory_order_relaxed) == key && slot.entry)
            return &slot;
    return nullptr;
}

// Derives key, counts and index type from a name such as KRPvKP. Returns false for an unknown
// letter, more than six men, a missing v or a side without exactly one king; pieceCount may then
// be partly filled. The entry must really be a WDLPawnEntry if the name has a P, else a
// WDLPieceEntry, because of the casts below.
bool describeTable(const char* name, TBEntry& entry, int32_t* materialIdOut) {
    int colour = 0;
    uint32_t materialId = 0;
    int num = 0;
    int pawns[2] = {};
    for (int i = 0; i < 16; ++i)
        entry.pieceCount[i] = 0;
    for (const char* p = name; *p; ++p) {
        int kind = 0;
        switch (*p) {
        case 'v':
            colour = 1;
            continue;
        case 'K':
            kind = KING;
            break;
        case 'Q':
            kind = QUEEN;
            break;
        case 'R':
            kind = ROOK;
            break;
        case 'B':
            kind = BISHOP;
            break;
        case 'N':
            kind = KNIGHT;
            break;
        case 'P':
            kind = PAWN;
            break;
        default:
            return false;
        }
        if (++num > 6)
            return false;
        ++entry.pieceCount[colour * 8 + kind];
        // The id is a plain sum of weights, so the order of the letters within a side does not
        // affect the key.
        materialId += MaterialId::weight(enginePiece(colour * 8 + kind));
        if (kind == PAWN)
            ++pawns[colour];
    }
    if (colour != 1 || entry.pieceCount[KING] != 1 || entry.pieceCount[8 + KING] != 1)
        return false;
    if (materialIdOut)
        *materialIdOut = static_cast<int32_t>(materialId);
    entry.key = tableKey(static_cast<int32_t>(materialId));
    entry.num = static_cast<uint8_t>(num);
    // With equal material, as in KRvKR, swapping the colours gives the same key.
    entry.symmetric = entry.key == tableKey(swapColours(static_cast<int32_t>(materialId)));
    entry.hasPawns = pawns[0] + pawns[1] > 0;
    if (entry.hasPawns) {
        auto& e = static_cast<WDLPawnEntry&>(entry);
        // The colour with fewer pawns leads, White on a tie, and a side without pawns cannot lead.
        // KPPvKP has pawns 2 and 1, so Black leads and pawnCount becomes 1, 2; KPvK stays 1, 0.
        bool blackLeads = pawns[1] > 0 && (pawns[1] < pawns[0] || pawns[0] == 0);
        e.pawnCount[0] = static_cast<uint8_t>(blackLeads ? pawns[1] : pawns[0]);
        e.pawnCount[1] = static_cast<uint8_t>(blackLeads ? pawns[0] : pawns[1]);
    } else {
        // Counts the men that have no twin of their own colour; the kings always give 2. KRvKR has
        // 4 and takes type 0, KRRvK has just the kings and takes type 2.
        int unique = 0;
        for (int c = 0; c < 16; ++c)
            unique += entry.pieceCount[c] == 1;
        static_cast<WDLPieceEntry&>(entry).encodingType = unique >= 3 ? 0 : 2;
    }
    return true;
}

// Lets a DTZ entry take over what registration worked out for the WDL entry. dtz must have been
// allocated as the type that wdl.hasPawns selects.
void copyDescription(const TBEntry& wdl, TBEntry& dtz) {
    dtz.key = wdl.key;
    dtz.num = wdl.num;
    dtz.symmetric = wdl.symmetric;
    dtz.hasPawns = wdl.hasPawns;
    std::memcpy(dtz.pieceCount, wdl.pieceCount, sizeof dtz.pieceCount);
    if (wdl.hasPawns) {
        auto& d = static_cast<DTZPawnEntry&>(dtz);
        const auto& w = static_cast<const WDLPawnEntry&>(wdl);
        d.pawnCount[0] = w.pawnCount[0];
        d.pawnCount[1] = w.pawnCount[1];
    } else {
        static_cast<DTZPieceEntry&>(dtz).encodingType = static_cast<const WDLPieceEntry&>(wdl).encodingType;
    }
}

// The dtz flag picks the entry type to cast to, so it must match how the entry was made. Empty
// places are skipped.
void freeDecoders(TBEntry& entry, bool dtz) {
    auto release = [](SymbolDecoder*& d) {
        if (d) {
            // Decoders are built with placement new in malloc'ed memory, so they need an explicit
            // destructor call and free() instead of delete. Clearing the pointer makes a repeated
            // release harmless.
            d->~SymbolDecoder();
            std::free(d);
            d = nullptr;
        }
    };
    if (dtz) {
        if (entry.hasPawns)
            for (auto& f : static_cast<DTZPawnEntry&>(entry).file)
                release(f.decoder);
        else
            release(static_cast<DTZPieceEntry&>(entry).decoder);
    } else {
        if (entry.hasPawns)
            for (auto& f : static_cast<WDLPawnEntry&>(entry).file)
                for (auto& d : f.decoder)
                    release(d);
        else
            for (auto& d : static_cast<WDLPieceEntry&>(entry).decoder)
                release(d);
    }
}

bool readWDLHeaders(TBEntry& entry, const uint8_t* base, uint64_t length) {
    // The readers look at the flag byte at offset 4, and some at offset 5, before their own length
    // tests.
    if (length < 6) {
        return false;
    }
    bool ok = entry.hasPawns ? readWDLPawn(static_cast<WDLPawnEntry&>(entry), base, length)
                             : readWDLPiece(static_cast<WDLPieceEntry&>(entry), base, length);
    // Sides parsed before the failure already own a decoder. The mapping is left to the caller.
    if (!ok)
        freeDecoders(entry, false);
    return ok;
}

bool readDTZHeaders(TBEntry& entry, const uint8_t* base, uint64_t length) {
    if (length < 6)
        return false;
    bool ok = entry.hasPawns ? readDTZPawn(static_cast<DTZPawnEntry&>(entry), base, length)
                             : readDTZPiece(static_cast<DTZPieceEntry&>(entry), base, length);
    if (!ok)
        freeDecoders(entry, true);
    return ok;
}

}  // namespace rtb

int SyzygyProber::numPieceTables() { return TBnum_piece; }
int SyzygyProber::numPawnTables() { return TBnum_pawn; }

// Can be called again with another path: old tables go first, then the slots are cleared and the
// new directories searched. An empty path leaves no table registered.
void SyzygyProber::init(const std::string& path) {
    if (!indexTablesBuilt) {
        buildIndexTables();
        indexTablesBuilt = true;
    } else {
        releaseAll();
        maxPieces = 0;
        TBnum_piece = 0;
        TBnum_pawn = 0;
    }
    clearKeyHashes();
    if (path.empty())
        return;

    // Splits at semicolons and skips empty parts, so "a;;b" gives two directories. At the last
    // part end is the path's size, start becomes one more and the loop stops.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(';', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            directories.push_back(path.substr(start, end - start));
        start = end + 1;
    }

    for (const std::string& name : tableNames())
        registerTable(name);

    Output::writeLine(std::cout,
                      "info string Found " + std::to_string(TBnum_piece + TBnum_pawn) + " syzygy tablebases");
}

// Directories are tried in path order and the first that has the file wins. The caller must close
// the descriptor.
int SyzygyProber::openTableFile(const std::string& name, const char* suffix) {
    for (const std::string& dir : directories) {
        int fd = mapped::openFile(dir + "/" + name + suffix);
        if (fd != mapped::INVALID_FILE)
            return fd;
    }
    return mapped::INVALID_FILE;
}

const uint8_t* SyzygyProber::mapTableFile(const std::string& name, const char* suffix,
                                          mapped::MapHandle& mapping) {
    int fd = openTableFile(name, suffix);
    // A missing file returns nullptr without a message; the failures below report one.
    if (fd == mapped::INVALID_FILE)
        return nullptr;
    mapped::MapHandle handle;
    std::string why;
    if (!mapped::createMapping(fd, handle, why)) {
        Output::diagnostic("Cannot map " + name + suffix + ": " + why);
        mapped::closeFile(fd);
        return nullptr;
    }
    // The handle must reach the caller, because unmapping needs its length; it is reset below if
    // mmap fails.
    mapping = handle;
    const uint8_t* base = mapped::mapView(fd, handle);
    if (!base) {
        // Fetched before the output and the close, since either may change errno.
        int err = mapped::lastError();
        Output::diagnostic("mmap() failed, name = " + name + suffix + ", error = " + std::to_string(err));
        mapping = mapped::MapHandle{};
        mapped::closeFile(fd);
        return nullptr;
    }
    // The view stays valid without the descriptor, so loaded tables hold no open files.
    mapped::closeFile(fd);
    return base;
}

void SyzygyProber::registerTable(const std::string& name) {
    // Opens the file just to see that it is there; mapping and parsing wait for loadWDLTable.
    // Without a WDL file the name is skipped, even if a DTZ file exists.
    int fd = openTableFile(name, ".rtbw");
    if (fd == mapped::INVALID_FILE)
        return;
    mapped::closeFile(fd);

    TBEntry* entry;
    // The same letter makes describeTable set hasPawns, so the array chosen here agrees with its
    // casts.
    if (name.find('P') != std::string::npos) {
        assert(TBnum_pawn < TBMAX_PAWN);
        if (TBnum_pawn >= TBMAX_PAWN)
            return;
        WDLPawnEntry& e = pawnEntries[TBnum_pawn++];
        resetEntry(e);
        entry = &e;
    } else {
        assert(TBnum_piece < TBMAX_PIECE);
        if (TBnum_piece >= TBMAX_PIECE)
            return;
        WDLPieceEntry& e = pieceEntries[TBnum_piece++];
        resetEntry(e);
        entry = &e;
    }
    int32_t materialId = 0;
    // The names come from tableNames and always parse, so the result is not tested.
    describeTable(name.c_str(), *entry, &materialId);
    entry->ready.store(false);
    if (entry->num > maxPieces)
        maxPieces = entry->num;

    // Registers the table under both colour orders, so that KRvK also serves a position where
    // Black has the rook. A symmetric table has one key and must not take two slots.
    uint64_t key = entry->key;
    uint64_t swapped = tableKey(swapColours(materialId));
    addWDLSlot(key, entry);
    if (swapped != key)
        addWDLSlot(swapped, entry);

    fd = openTableFile(name, ".rtbz");
    if (fd == mapped::INVALID_FILE)
        return;
    mapped::closeFile(fd);
    addDTZSlot(key, swapped);
}

// Maps and parses a registered table. The entry's data is set last, after every check, and setting
// ready is left to the caller.
bool SyzygyProber::loadWDLTable(const std::string& name, TBEntry& entry) {
    const uint8_t* base = mapTableFile(name, ".rtbw", entry.mapping);
    if (!base) {
        Output::diagnostic("Could not find " + name + ".rtbw");
        return false;
    }
    uint64_t length = entry.mapping.length;
    // The tests run from left to right, so the length is known to cover the magic number before it
    // is read.
    if (length < 4 || read32(base) != WDL_MAGIC || !readWDLHeaders(entry, base, length)) {
        Output::diagnostic("Corrupted table");
        // Also zeroes the entry's mapping length; readWDLHeaders has already freed any decoders.
        mapped::unmapView(base, entry.mapping);
        entry.data = nullptr;
        return false;
    }
    entry.data = base;
    return true;
}

// Returns a new heap entry that the caller takes over, or nullptr with nothing left allocated or
// mapped. The key must belong to a registered WDL table, whose description is copied; that table
// need not be loaded.
TBEntry* SyzygyProber::loadDTZTable(const std::string& name, uint64_t key) {
    WDLHashSlot* slot = findWDLSlot(key);
    if (!slot)
        return nullptr;
    const TBEntry& wdl = *slot->entry;
    // hasPawns picks the type here and is copied on the next line, so deleteDTZEntry can find the
    // right type on the failure paths.
    TBEntry* entry =
        wdl.hasPawns ? static_cast<TBEntry*>(new DTZPawnEntry) : static_cast<TBEntry*>(new DTZPieceEntry);
    copyDescription(wdl, *entry);
    const uint8_t* base = mapTableFile(name, ".rtbz", entry->mapping);
    if (!base) {
        deleteDTZEntry(entry);
        return nullptr;
    }
    uint64_t length = entry->mapping.length;
    if (length < 4 || read32(base) != DTZ_MAGIC || !readDTZHeaders(*entry, base, length)) {
        Output::diagnostic("Corrupted table");
        mapped::unmapView(base, entry->mapping);
        deleteDTZEntry(entry);
        return nullptr;
    }
    entry->data = base;
    return entry;
}

// Turns a header at d into a decoder, and returns the byte sizes of its three areas and where the
// header ends. Returns nullptr if the header is cut short or inconsistent. The decoder keeps
// pointers into the mapping, so it must not be used after the file is unmapped.
SymbolDecoder* SyzygyProber::readPairsHeader(const uint8_t* d, const uint8_t* end, uint64_t indexCount,
                                             uint64_t sizes[3], const uint8_t** next, uint8_t* flags,
                                             bool isWDL) {
    uint64_t avail = static_cast<uint64_t>(end - d);
    if (avail < 1)
        return nullptr;
    *flags = d[0];
    // Short form: a single value holds for the whole side, so there are no areas. idxBits 0 marks
    // this for decodeValue, which then returns minLen; for DTZ that is 0.
    if (d[0] & 0x80) {
        if (avail < 2)
            return nullptr;
        // malloc, because the long form needs extra bytes behind the object and freeDecoders
        // releases both forms the same way.
        void* mem = std::malloc(sizeof(SymbolDecoder));
        if (!mem)
            throw std::bad_alloc();
        SymbolDecoder* dec = new (mem) SymbolDecoder;
        dec->idxBits = 0;
        dec->minLen = isWDL ? d[1] : 0;
        dec->indexCount = indexCount;
        dec->mapEnd = end;
        sizes[0] = sizes[1] = sizes[2] = 0;
        *next = d + 2;
        return dec;
    }
    // Ten fixed bytes come before the offsets and two for the symbol count after them.
    if (avail < 12)
        return nullptr;
    int blockSize = d[1];
    int idxBits = d[2];
    uint32_t extraBlocks = d[3];
    uint32_t realBlocks = read32(d + 4);
    int maxLen = d[8];
    int minLen = d[9];
    // idxBits must be at least 1, as 0 means a constant side and decodeValue shifts by idxBits -
    // 1. A minLen of at least 1 keeps the shifts by 64 - length below 64.
    if (idxBits < 1 || idxBits > 31 || blockSize > 31 || minLen < 1 || minLen > maxLen ||
        maxLen > SymbolDecoder::MAX_CODE_LENGTH)
        return nullptr;
    // One 16-bit offset is stored for each code length from minLen to maxLen.
    int h = maxLen - minLen + 1;
    if (avail < 12u + 2u * h)
        return nullptr;
    int n = read16(d + 10 + 2 * h);
    if (n < 1 || n > SymbolDecoder::MAX_SYMBOLS)
        return nullptr;
    // Three bytes per symbol, plus a pad byte when n is odd: h = 4 and n = 5 give 12 + 8 + 15 =
    // 35, padded to 36.
    uint64_t headerLen = 12u + 2u * h + 3u * n;
    if (avail < headerLen + (n & 1))
        return nullptr;

    // Rounds up: 1000 positions with idxBits 6 need (1000 + 63) >> 6 = 16 entries, or 96 bytes.
    uint64_t entries = (indexCount + (uint64_t(1) << idxBits) - 1) >> idxBits;
    sizes[0] = 6 * entries;
    // Extra blocks have a size entry but no data, which is why decodeValue tests the block against
    // realBlocks at the end.
    sizes[1] = 2 * (uint64_t(realBlocks) + extraBlocks);
    // realBlocks is below 2^32 and blockSize at most 31, so the shift cannot overflow 64 bits.
    sizes[2] = uint64_t(realBlocks) << blockSize;
    // Block offsets are 32-bit, so a side's data stays below 4 GiB.
    if (sizes[2] > 0xFFFFFFFFu)
        return nullptr;

    // The n symbol lengths are stored directly behind the object and go away with the same free().
    void* mem = std::malloc(sizeof(SymbolDecoder) + n);
    if (!mem)
        throw std::bad_alloc();
    SymbolDecoder* dec = new (mem) SymbolDecoder;
    dec->symLen = reinterpret_cast<uint8_t*>(dec + 1);
    dec->symPat = d + 12 + 2 * h;
    dec->offsets = d + 10;
    dec->blockSize = blockSize;
    dec->idxBits = idxBits;
    dec->minLen = minLen;
    dec->maxLen = maxLen;
    dec->numSyms = n;
    dec->indexCount = indexCount;
    dec->realBlocks = realBlocks;
    dec->mapEnd = end;

    uint8_t state[SymbolDecoder::MAX_SYMBOLS] = {};
    // Symbols already finished as part of an earlier one are skipped. A failure means a bad
    // reference, a cycle or an overlong symbol.
    for (int s = 0; s < n; ++s)
        if (state[s] != 2 && !computeSymbolLength(*dec, s, state)) {
            dec->~SymbolDecoder();
            std::free(dec);
            return nullptr;
        }

    // Computes the lowest code of each length, starting with the longest at 0. With lengths 1 and
    // 2 and offsets 2 and 0, base[0] = (0 + 2 - 0) / 2 = 1: codes 00 and 01 are symbols 0 and 1,
    // and code 1 is symbol 2.
    dec->base[h - 1] = 0;
    for (int i = h - 2; i >= 0; --i)
        dec->base[i] =
            (dec->base[i + 1] + read16(dec->offsets + 2 * i) - read16(dec->offsets + 2 * i + 2)) / 2;
    // Moves the codes to the top of 64 bits, so that decodeValue can compare them with its bit
    // window directly.
    for (int i = 0; i < h; ++i)
        dec->base[i] <<= 64 - (minLen + i);

    *next = d + headerLen + (n & 1);
    return dec;
}

// Finds how many values a symbol expands to, minus one, for the symbol and those below it. An
// explicit stack replaces recursion: a symbol stays on it until both halves are done and is then
// computed from them.
bool SyzygyProber::computeSymbolLength(SymbolDecoder& d, int symbol, uint8_t* state) {
    // state: 0 not seen, 1 being computed, 2 done. A symbol met again while being
    // computed means the file's symbol tree has a cycle.
    uint16_t stack[SymbolDecoder::MAX_SYMBOLS];
    int top = 0;
    stack[top++] = static_cast<uint16_t>(symbol);
    while (top > 0) {
        int s = stack[top - 1];
        const uint8_t* w = d.symPat + 3 * s;
        // Three bytes pack two 12-bit numbers: 34 52 06 in hex gives left 234 and right 065. A
        // right half of FFF marks a leaf, which stands for one value.
        int right = (w[1] >> 4) | (w[2] << 4);
        if (right == 0xFFF) {
            d.symLen[s] = 0;
            state[s] = 2;
            --top;
            continue;
        }
        int left = w[0] | ((w[1] & 0x0F) << 8);
        if (left >= d.numSyms || right >= d.numSyms)
            return false;
        state[s] = 1;
        // Works on one unfinished half at a time; s is looked at again when that half is done. s
        // is already in state 1, so a symbol that refers to itself is caught too.
        int pending = state[left] != 2 ? left : state[right] != 2 ? right : -1;
        if (pending >= 0) {
            if (state[pending] == 1 || top >= SymbolDecoder::MAX_SYMBOLS)
                return false;
            stack[top++] = static_cast<uint16_t>(pending);
            continue;
        }
        // Lengths are stored minus one, hence the + 1: two leaves give 0 + 0 + 1 = 1, meaning two
        // values. The result must fit the byte it is stored in.
        int len = d.symLen[left] + d.symLen[right] + 1;
        if (len > 255)
            return false;
        d.symLen[s] = static_cast<uint8_t>(len);
        state[s] = 2;
        --top;
    }
    return true;
}

// Finds the stored value at index, from 0 to 255, or -1 if the index is out of range or the data
// is inconsistent. The index table gives a nearby block, the size table leads to the right one,
// and its codes are read until the symbol that covers the position is met.
int SyzygyProber::decodeValue(const SymbolDecoder& d, uint64_t index) {
    if (d.idxBits == 0)
        return d.minLen;
    if (index >= d.indexCount)
        return -1;
    uint64_t mainIdx = index >> d.idxBits;
    if (mainIdx >= d.numIndexEntries)
        return -1;
    // An index entry describes the middle of its span, so the distance is signed. With idxBits 6,
    // index 100 lies in span 1 at 36, which is 36 - 32 = 4 past the middle.
    int64_t lit =
        static_cast<int64_t>(index & ((uint64_t(1) << d.idxBits) - 1)) - (int64_t(1) << (d.idxBits - 1));
    const uint8_t* entry = d.indexTable + 6 * mainIdx;
    uint32_t block = read32(entry);
    lit += read16(entry + 4);
    if (block >= d.numSizeEntries)
        return -1;
    // The position lies before this block, so go back; a block holds its size entry plus one
    // values. From -3, a previous block with entry 9 gives -3 + 9 + 1 = 7.
    if (lit < 0) {
        do {
            if (block == 0)
                return -1;
            --block;
            lit += read16(d.sizeTable + 2 * block) + 1;
        } while (lit < 0);
    } else {
        // Goes forward in the same way: position 12 in a block with entry 9 becomes position 2 of
        // the next.
        for (;;) {
            int size = read16(d.sizeTable + 2 * block);
            if (lit <= size)
                break;
            lit -= size + 1;
            if (++block >= d.numSizeEntries)
                return -1;
        }
    }
    if (block >= d.realBlocks)
        return -1;

    const uint8_t* p = d.data + (uint64_t(block) << d.blockSize);
    uint64_t blockBytes = uint64_t(1) << d.blockSize;
    // Measured to the end of the file, since the look-ahead may run past the block.
    uint64_t avail = static_cast<uint64_t>(d.mapEnd - p);
    // code is a window of 64 bits with the next code at the top, and pos is the next byte to load.
    uint64_t pos = 8;
    uint64_t code = readBigEndian(p, 0, avail, 8);
    int spare = 0;
    int sym;
    for (;;) {
        // Shorter codes have the larger values, so the length grows until the window reaches that
        // length's base. The longest length has base 0, which ends the loop.
        int l = d.minLen;
        while (code < d.base[l - d.minLen])
            ++l;
        sym = read16(d.offsets + 2 * (l - d.minLen)) +
              static_cast<int>((code - d.base[l - d.minLen]) >> (64 - l));
        if (sym >= d.numSyms)
            return -1;
        // The symbol covers symLen + 1 values. If the position is not among them, its bits are
        // shifted out and the next code is tried.
        if (lit <= d.symLen[sym])
            break;
        lit -= d.symLen[sym] + 1;
        code <<= l;
        spare += l;
        // Once 32 bits are used up, four more bytes go in right below the bits still valid: with
        // 37 spare bits they are shifted by 5 and leave 5 spare.
        if (spare >= 32) {
            // A valid block never needs more than a few bytes beyond its end.
            if (pos > blockBytes + 8)
                return -1;
            spare -= 32;
            code |= readBigEndian(p, pos, avail, 4) << spare;
            pos += 4;
        }
    }
    // Walks down the pair tree: the left half covers the first symLen[left] + 1 values and the
    // right half the rest. symLen 0 is a leaf, whose first byte is the value.
    while (d.symLen[sym] != 0) {
        const uint8_t* w = d.symPat + 3 * sym;
        int left = w[0] | ((w[1] & 0x0F) << 8);
        if (lit <= d.symLen[left]) {
            sym = left;
        } else {
            lit -= d.symLen[left] + 1;
            sym = (w[1] >> 4) | (w[2] << 4);
        }
    }
    return d.symPat[3 * sym];
}

// Gives each group the stride of its digit in a mixed-radix index and returns the number of
// positions, 0 if the header makes no sense. order is the place of the first group among the
// digits. Four men with a first group of 3 and order 1 give factor[3] = 1 and factor[0] = 61.
uint64_t SyzygyProber::pieceFactors(int encodingType, int order, int num, const uint8_t* groupSize,
                                    int32_t* factor) {
    int first = groupSize[0];
    int n = 64 - first;
    uint64_t f = 1;
    int i = first;
    int k = 0;
    // The second condition keeps the loop going when the first group takes the last place, after
    // the other men are used up.
    for (; i < num || k == order; ++k) {
        if (k == order) {
            factor[0] = static_cast<int32_t>(f);
            f *= firstGroupSize[encodingType];
        } else {
            int t = groupSize[i];
            // binomialTable has rows for 1 to 5 men; a size of 0 would also keep i from advancing.
            if (t < 1 || t > 5)
                return 0;
            factor[i] = static_cast<int32_t>(f);
            // The group picks t of the n squares still free, and the next group has t fewer.
            f *= binomialTable[t - 1][n];
            n -= t;
            i += t;
        }
    }
    // If order lies beyond the number of groups, factor[0] was never set.
    return order < k ? f : 0;
}

// Like pieceFactors, but with two groups placed by the header: the leading pawns at order and the
// other colour's pawns at order2, where 15 stands for none.
uint64_t SyzygyProber::pawnFactors(int file, int order, int order2, int num, const uint8_t* groupSize,
                                   int32_t* factor) {
    int p0 = groupSize[0];
    int p1 = order2 < 15 ? groupSize[p0] : 0;
    // Two groups cannot share one digit place, so equal orders are refused.
    if (p0 < 1 || p0 > 5 || (order2 < 15 && (p1 < 1 || order2 == order)))
        return 0;
    int i = p0 + p1;
    // The other men choose among the squares left by all pawns, wherever the pawn digits stand.
    int n = 64 - i;
    uint64_t f = 1;
    int k = 0;
    for (; i < num || k == order || k == order2; ++k) {
        if (k == order) {
            factor[0] = static_cast<int32_t>(f);
            // The number of leading pawn placements depends on the file, so each file has its own
            // factors.
            f *= pawnFileFactor[p0 - 1][file];
        } else if (k == order2) {
            factor[p0] = static_cast<int32_t>(f);
            // Pawns can stand on 48 squares, of which the leading pawns occupy p0.
            f *= binomialTable[p1 - 1][48 - p0];
        } else {
            int t = groupSize[i];
            if (t < 1 || t > 5)
                return 0;
            factor[i] = static_cast<int32_t>(f);
            f *= binomialTable[t - 1][n];
            n -= t;
            i += t;
        }
    }
    if (order >= k || (order2 < 15 && order2 >= k))
        return 0;
    return f;
}

namespace {

void sortAscending(int* sq, int n) {
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && sq[j - 1] > sq[j]; --j)
            std::swap(sq[j - 1], sq[j]);
}

// Sum over a group of like men of the ranks of their squares among the squares the
// earlier groups left free.
uint64_t groupIndex(int* sq, int start, int size, int sub) {
    // Sorting makes the sum independent of the order in which like men were listed. Men on 3 and 5
    // with an earlier man on 4 have ranks 3 and 4 among the free squares, giving C(3, 1) + C(4, 2)
    // = 9.
    sortAscending(sq + start, size);
    uint64_t s = 0;
    for (int m = start; m < start + size; ++m) {
        int j = 0;
        // Counts the earlier men on lower squares, since those squares are not free. sub takes off
        // a further fixed number, 8 for pawns that cannot stand on the first rank.
        for (int q = 0; q < start; ++q)
            j += sq[q] < sq[m];
        s += binomialTable[m - start][sq[m] - j - sub];
    }
    return s;
}

}  // namespace

// Maps squares listed in piece code order to an index, changing sq in place. Reflections first
// bring the leading man into one corner triangle of the board, then the first group and the rest
// are numbered.
uint64_t SyzygyProber::pieceTableIndex(int encodingType, const uint8_t* groupSize, const int32_t* factor,
                                       int num, int* sq) {
    if (sq[0] & 4)
        for (int i = 0; i < num; ++i)
            sq[i] ^= 7;
    if (sq[0] & 32)
        for (int i = 0; i < num; ++i)
            sq[i] ^= 56;
    // Men on the long diagonal do not move when the board is flipped over it, so the first man off
    // it decides. One behind the leading group does not count, and the board is then left as it
    // is.
    int i = 0;
    while (i < num && offDiagonal[sq[i]] == 0)
        ++i;
    if (i < (encodingType == 0 ? 3 : 2) && i < num && offDiagonal[sq[i]] > 0)
        for (int j = 0; j < num; ++j)
            sq[j] = flipDiagonal[sq[j]];

    uint64_t idx;
    if (encodingType == 0) {
        // a and b count the earlier men on lower squares. Subtracting them closes the gaps,
        // leaving 63 numbers for the second man and 62 for the third.
        int a = sq[1] > sq[0];
        int b = (sq[2] > sq[0]) + (sq[2] > sq[1]);
        // The cases are split by which of the three men is the first off the diagonal, and each
        // starts where the one before ends: at 0, 23436, 30380 and 31164. The last has 4 * 7 * 6 =
        // 168 numbers, which makes 31332 in all.
        if (offDiagonal[sq[0]])
            idx = triangleClass[sq[0]] * 63 * 62 + (sq[1] - a) * 62 + (sq[2] - b);
        else if (offDiagonal[sq[1]])
            idx = 6 * 63 * 62 + diagonalIndex[sq[0]] * 28 * 62 + lowerTriangle[sq[1]] * 62 + sq[2] - b;
        else if (offDiagonal[sq[2]])
            idx = 6 * 63 * 62 + 4 * 28 * 62 + diagonalIndex[sq[0]] * 7 * 28 +
                  (diagonalIndex[sq[1]] - a) * 28 + lowerTriangle[sq[2]];
        else
            idx = 6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + diagonalIndex[sq[0]] * 7 * 6 +
                  (diagonalIndex[sq[1]] - a) * 6 + (diagonalIndex[sq[2]] - b);
        i = 3;
    } else {
        int pair = kingPairIndex[triangleClass[sq[0]]][sq[1]];
        if (pair < 0)
            return UINT64_MAX;  // adjacent kings: no such position
        idx = static_cast<uint64_t>(pair);
        i = 2;
    }
    // Factors are stored signed but were cut from unsigned products, so they are read back as
    // uint32_t.
    idx *= static_cast<uint32_t>(factor[0]);
    while (i < num) {
        int t = groupSize[i];
        idx += groupIndex(sq, i, t, 0) * static_cast<uint32_t>(factor[i]);
        i += t;
    }
    return idx;
}

// Maps squares to an index within the table of one pawn file. sq[0] must already be the leading
// pawn, as the sort below leaves it in place. The board is mirrored left to right only, because
// pawns give it a direction.
uint64_t SyzygyProber::pawnTableIndex(const uint8_t* groupSize, const int32_t* factor, int num, int p0,
                                      int p1, int* sq) {
    if (sq[0] & 4)
        for (int i = 0; i < num; ++i)
            sq[i] ^= 7;
    // The other leading pawns by descending order key.
    for (int i = 2; i < p0; ++i)
        for (int j = i; j > 1 && pawnOrderKey[sq[j - 1]] < pawnOrderKey[sq[j]]; --j)
            std::swap(sq[j - 1], sq[j]);
    // The slot of the leading pawn selects a range and the others add their combination number.
    // With two pawns t is 1, so the index is the slot's base plus the second pawn's order key.
    int t = p0 - 1;
    uint64_t idx = pawnIndexBase[t][leadingPawnSlot[sq[0]]];
    for (int i = 1; i <= t; ++i)
        idx += binomialTable[t - i][pawnOrderKey[sq[i]]];
    idx *= static_cast<uint32_t>(factor[0]);
    int i = p0;
    if (p1 > 0) {
        // The other colour's pawns live on the 48 squares of ranks 2 to 7.
        idx += groupIndex(sq, i, p1, 8) * static_cast<uint32_t>(factor[i]);
        i += p1;
    }
    // The remaining groups follow in list order, each numbered among the squares that all earlier
    // men leave free, to match the strides from pawnFactors.
    while (i < num) {
        int size = groupSize[i];
        idx += groupIndex(sq, i, size, 0) * static_cast<uint32_t>(factor[i]);
        i += size;
    }
    return idx;
}
