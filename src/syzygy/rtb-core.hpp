#pragma once
// Internals of the Syzygy reader: the table entries, their value decoders and the fixed
// index tables. Registration and release run on the thread that applies options, loading
// runs on any search thread under the prober's mutex, look-ups run on every search thread
// without a lock once a table is published (WDL: ready flag, DTZ: slot pointer).
// Used by the reader's own files, its tests and the header fuzzer; callers use
// rtb-probe.hpp only.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "syzygy/mappedFile.hpp"
#include "types.hpp"

// Compressed values of one table side (one per file of a pawn table). Every pointer
// points into the mapped file; `mapEnd` and the counts below bound each read, because
// a damaged file must fail a probe rather than lead a read astray.
struct SymbolDecoder {
    static constexpr int MAX_SYMBOLS = 4096;  // symbol numbers have 12 bits
    static constexpr int MAX_CODE_LENGTH = 32;

    const uint8_t* indexTable = nullptr;  // 6-byte entries: 32-bit block, 16-bit offset
    const uint8_t* sizeTable = nullptr;   // 16-bit entries: values in a block, minus one
    const uint8_t* data = nullptr;        // blocks of 2^blockSize bytes
    const uint8_t* offsets = nullptr;     // 16-bit, first symbol of each code length from minLen
    uint8_t* symLen = nullptr;            // values a symbol stands for, minus one
    const uint8_t* symPat = nullptr;      // 3-byte symbol records
    int blockSize = 0;
    int idxBits = 0;  // 0: the side stores the single value minLen
    int minLen = 0;
    int maxLen = 0;
    int numSyms = 0;
    uint64_t indexCount = 0;  // positions this side indexes
    uint64_t numIndexEntries = 0;
    uint32_t numSizeEntries = 0;  // real plus extra blocks
    uint32_t realBlocks = 0;
    const uint8_t* mapEnd = nullptr;
    uint64_t base[MAX_CODE_LENGTH] = {};  // left-aligned lowest code of each length
};

// Fields every entry kind starts with.
struct TBEntry {
    const uint8_t* data = nullptr;  // mapped file, null until loaded
    uint64_t key = 0;               // tableKey of the registered name
    mapped::MapHandle mapping;
    std::atomic<bool> ready{false};  // WDL: published (release) after loading
    uint8_t num = 0;                 // men, kings included
    uint8_t symmetric = 0;
    uint8_t hasPawns = 0;
    uint8_t pieceCount[16] = {};  // count of each prober piece code in the name
};

struct WDLPieceEntry : TBEntry {
    uint8_t encodingType = 0;
    SymbolDecoder* decoder[2] = {};  // per side to move; [1] null when one side is stored
    int32_t groupFactor[2][6] = {};
    uint8_t pieceCodes[2][6] = {};
    uint8_t groupSize[2][6] = {};
};

struct WDLPawnEntry : TBEntry {
    uint8_t pawnCount[2] = {};  // [0] is the leading colour
    struct File {
        SymbolDecoder* decoder[2] = {};
        int32_t groupFactor[2][6] = {};
        uint8_t pieceCodes[2][6] = {};
        uint8_t groupSize[2][6] = {};
    } file[4];
};

struct DTZPieceEntry : TBEntry {
    uint8_t encodingType = 0;
    SymbolDecoder* decoder = nullptr;
    int32_t groupFactor[6] = {};
    uint8_t pieceCodes[6] = {};
    uint8_t groupSize[6] = {};
    uint8_t flags = 0;
    uint16_t mapOffset[4] = {};
    uint8_t mapLength[4] = {};
    const uint8_t* maps = nullptr;
};

struct DTZPawnEntry : TBEntry {
    uint8_t pawnCount[2] = {};
    struct File {
        SymbolDecoder* decoder = nullptr;
        int32_t groupFactor[6] = {};
        uint8_t pieceCodes[6] = {};
        uint8_t groupSize[6] = {};
    } file[4];
    uint8_t flags[4] = {};
    uint16_t mapOffset[4][4] = {};
    uint8_t mapLength[4][4] = {};
    const uint8_t* maps = nullptr;
};

namespace rtb {

constexpr int TBMAX_PIECE = 254;
constexpr int TBMAX_PAWN = 256;
constexpr int HSHMAX = 4;
constexpr int KEY_BUCKETS = 2048;
constexpr uint32_t WDL_MAGIC = 0x5D23E871;
constexpr uint32_t DTZ_MAGIC = 0xA50C66D7;

// Prober piece codes: colour * 8 + kind.
constexpr int PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6;

// Engine piece code of a prober code.
constexpr int enginePiece(int code) {
    int white = 7 - (code & 7);
    return (code & 8) ? white + 6 : white;
}
static_assert(enginePiece(KING) == Piece::WKING && enginePiece(QUEEN) == Piece::WQUEEN &&
              enginePiece(KNIGHT) == Piece::WKNIGHT && enginePiece(8 | PAWN) == Piece::BPAWN &&
              enginePiece(8 | ROOK) == Piece::BROOK);

// Search key of a material signature; the colour-swapped key mixes the signature with
// its halves exchanged.
constexpr uint64_t tableKey(int32_t materialId) {
    uint64_t k = static_cast<uint64_t>(static_cast<int64_t>(materialId));
    k *= 0x842C2F50A7AC0AE1ULL;
    k ^= k >> 32;
    k *= 0xACE7B66DBAD28265ULL;
    return k;
}
constexpr int32_t swapColours(int32_t materialId) {
    uint32_t m = static_cast<uint32_t>(materialId);
    return static_cast<int32_t>((m >> 16) | (m << 16));
}
static_assert(tableKey(0) == 0);

constexpr int rankOf(int sq) { return sq >> 3; }
constexpr int fileOf(int sq) { return sq & 7; }

// sign(rank - file): 0 on a1-h8, +1 above it.
constexpr auto offDiagonal = [] {
    std::array<int8_t, 64> t{};
    for (int sq = 0; sq < 64; ++sq) {
        int d = rankOf(sq) - fileOf(sq);
        t[sq] = static_cast<int8_t>(d > 0 ? 1 : d < 0 ? -1 : 0);
    }
    return t;
}();

constexpr auto flipDiagonal = [] {
    std::array<uint8_t, 64> t{};
    for (int sq = 0; sq < 64; ++sq)
        t[sq] = static_cast<uint8_t>(fileOf(sq) * 8 + rankOf(sq));
    return t;
}();

// The a1-d1-d4 triangle, numbered off-diagonal squares first.
constexpr auto triangleClass = [] {
    std::array<uint8_t, 64> t{};
    constexpr int order[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};  // b1 c1 d1 c2 d2 d3 a1 b2 c3 d4
    for (int sq = 0; sq < 64; ++sq) {
        int f = fileOf(sq), r = rankOf(sq);
        if (f > 3)
            f = 7 - f;
        if (r > 3)
            r = 7 - r;
        if (r > f) {
            int x = f;
            f = r;
            r = x;
        }
        int folded = r * 8 + f;
        for (int i = 0; i < 10; ++i)
            if (order[i] == folded)
                t[sq] = static_cast<uint8_t>(i);
    }
    return t;
}();

constexpr auto lowerTriangle = [] {
    std::array<uint8_t, 64> t{};
    int n = 0;
    for (int r = 0; r < 8; ++r)
        for (int f = r + 1; f < 8; ++f)
            t[r * 8 + f] = static_cast<uint8_t>(n++);
    for (int r = 0; r < 8; ++r)
        t[r * 9] = static_cast<uint8_t>(28 + r);
    for (int r = 0; r < 8; ++r)
        for (int f = 0; f < r; ++f)
            t[r * 8 + f] = t[f * 8 + r];
    return t;
}();

constexpr auto diagonalIndex = [] {
    std::array<uint8_t, 64> t{};
    for (int r = 0; r < 8; ++r) {
        t[r * 8 + r] = static_cast<uint8_t>(r);
        t[r * 8 + 7 - r] = static_cast<uint8_t>(8 + r);
    }
    return t;
}();

constexpr auto pawnOrderKey = [] {
    std::array<uint8_t, 64> t{};
    for (int r = 1; r <= 6; ++r)
        for (int f = 0; f < 8; ++f) {
            int k = f <= 3 ? 3 - f : f - 4;
            t[r * 8 + f] = static_cast<uint8_t>(12 * k + 2 * (6 - r) + (f <= 3 ? 1 : 0));
        }
    return t;
}();
static_assert(pawnOrderKey[48] == 37 && pawnOrderKey[51] == 1 && pawnOrderKey[52] == 0 &&
              pawnOrderKey[55] == 36);

constexpr auto leadingPawnSlot = [] {
    std::array<uint8_t, 64> t{};
    for (int r = 1; r <= 6; ++r)
        for (int f = 0; f < 8; ++f)
            t[r * 8 + f] = static_cast<uint8_t>(6 * (f < 7 - f ? f : 7 - f) + (r - 1));
    return t;
}();

constexpr uint8_t foldedFile[8] = {0, 1, 2, 3, 3, 2, 1, 0};

// Numbering of two unique pieces (the kings, in tables where nothing else is unique):
// -1 where the pair cannot occur, 0..440 the regular pairs, 441..461 both on a1-h8.
constexpr auto kingPairIndex = [] {
    std::array<std::array<int16_t, 64>, 10> t{};
    constexpr int first[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};
    int next = 0;
    int asideT[64] = {}, asideSq[64] = {}, nAside = 0;
    for (int c = 0; c < 10; ++c) {
        int s1 = first[c];
        for (int s2 = 0; s2 < 64; ++s2) {
            int df = fileOf(s1) - fileOf(s2), dr = rankOf(s1) - rankOf(s2);
            bool near = df >= -1 && df <= 1 && dr >= -1 && dr <= 1;
            if (near || (c >= 6 && offDiagonal[s2] > 0)) {
                t[c][s2] = -1;
            } else if (c >= 6 && offDiagonal[s2] == 0) {
                asideT[nAside] = c;
                asideSq[nAside++] = s2;
            } else {
                t[c][s2] = static_cast<int16_t>(next++);
            }
        }
    }
    for (int i = 0; i < nAside; ++i)
        t[asideT[i]][asideSq[i]] = static_cast<int16_t>(next++);
    return t;
}();
static_assert(kingPairIndex[0][3] == 0 && kingPairIndex[0][0] == -1 && kingPairIndex[9][63] == 461);

// Positions of the first group, by encoding type (0: three unique pieces, 2: two).
constexpr uint32_t firstGroupSize[3] = {6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + 4 * 7 * 6, 0, 462};
static_assert(firstGroupSize[0] == 31332);

// By WDL value + 2: which DTZ value map to use, and which flag says the stored
// distance is in plies rather than moves.
constexpr uint8_t dtzMapSelector[5] = {1, 3, 0, 2, 0};
constexpr uint8_t dtzExactFlags[5] = {8, 0, 0, 0, 4};

// Key hashes, bucket = key >> 53. A WDL slot is free while its entry is null; its key is
// set to 0 when loading that orientation failed, which another thread may be reading.
struct WDLHashSlot {
    std::atomic<uint64_t> key{0};
    TBEntry* entry = nullptr;
};
// A DTZ slot is free while its key is 0; the entry is published once loaded.
struct DTZHashSlot {
    uint64_t key = 0;         // key of the registered name
    uint64_t swappedKey = 0;  // its colour-swapped key
    std::atomic<TBEntry*> entry{nullptr};
};
extern WDLHashSlot wdlKeyHash[KEY_BUCKETS][HSHMAX];
extern DTZHashSlot dtzKeyHash[KEY_BUCKETS][HSHMAX];
constexpr int keyBucket(uint64_t key) { return static_cast<int>(key >> 53); }

// Guards loading only; the lookups above read the hashes without it.
extern std::mutex tableMutex;

// The WDL slot of a key, or null.
WDLHashSlot* findWDLSlot(uint64_t key);

// Built by the first SyzygyProber::init.
extern uint32_t binomialTable[5][64];  // C(n, k + 1)
extern uint32_t pawnIndexBase[5][24];
extern uint32_t pawnFileFactor[5][4];

// Piece code counts, pawn counts and encoding of a registered name such as "KRPvKR";
// false when the name is not one the reader can hold. Fills num, symmetric, hasPawns,
// pieceCount, key and encodingType or pawnCount of the WDL entry of that kind, and the
// name's material signature when asked.
bool describeTable(const char* name, TBEntry& entry, int32_t* materialId = nullptr);

// Reads the headers of a mapped file whose magic number matched; false when the file
// does not fit its own headers (the decoders read so far are freed again).
// Copies num, symmetry, pawn facts, counts and key from a WDL entry to a DTZ entry.
void copyDescription(const TBEntry& wdl, TBEntry& dtz);

bool readWDLHeaders(TBEntry& entry, const uint8_t* base, uint64_t length);
bool readDTZHeaders(TBEntry& entry, const uint8_t* base, uint64_t length);
void freeDecoders(TBEntry& entry, bool dtz);

}  // namespace rtb
