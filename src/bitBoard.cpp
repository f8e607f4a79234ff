/*
 * Fills the bitboard tables in two stages. The constexpr helpers work out the king, knight, pawn,
 * line, mask and shift tables at compile time by shifting single bits or walking over coordinates.
 * The sliding-piece tables are built at run time: staticInitialize sizes one shared block, and
 * fillRegion stores for each square the attack set of every blocker pattern at the slot its
 * multiplier gives. Look-ups repeat the same mask, multiply and shift, so those four tables must
 * stay in step. The constant at the end triggers the build.
 */
#include "bitBoard.hpp"

#include <cstdio>
#include <cstdlib>

namespace {

using Table64 = std::array<uint64_t, 64>;

using BB::FILE_A;
using BB::FILE_H;
// Two-file masks for the knight jumps that move two files: a wrapped jump of that kind can land on
// either of the two edge files.
constexpr uint64_t FILE_AB = FILE_A | (FILE_A << 1);
constexpr uint64_t FILE_GH = FILE_H | (FILE_H >> 1);

// Each pair is {file step, rank step}; the ray walkers add it to x and y separately, so leaving
// the board shows up as a coordinate outside 0..7.
constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

constexpr bool onBoard(int x, int y) { return x >= 0 && x < 8 && y >= 0 && y < 8; }

constexpr Table64 makeKingAttacks() {
    Table64 t{};
    for (int sq = 0; sq < 64; sq++) {
        uint64_t m = 1ULL << sq;
        // Moves past the top or bottom shift out of the 64 bits and vanish, so only wraps across
        // the side edges need masking. From a1 (bit 0), m << 7 gives bit 7, h1, which ~FILE_H
        // removes.
        uint64_t a = (m << 8) | (m >> 8);
        a |= ((m << 7) | (m >> 1) | (m >> 9)) & ~FILE_H;  // toward file a: no wrap onto h
        a |= ((m << 9) | (m << 1) | (m >> 7)) & ~FILE_A;
        t[sq] = a;
    }
    return t;
}

constexpr Table64 makeKnightAttacks() {
    Table64 t{};
    for (int sq = 0; sq < 64; sq++) {
        uint64_t m = 1ULL << sq;
        uint64_t a = 0;
        // One file toward h and two ranks up or down: +17 and -15. A wrap from file h can only
        // land on file a.
        a |= ((m << 17) | (m >> 15)) & ~FILE_A;
        a |= ((m << 15) | (m >> 17)) & ~FILE_H;
        // Two files toward h and one rank up or down: +10 and -6. From h1 (7) the first gives 17,
        // b3, so both file a and file b must be cleared.
        a |= ((m << 10) | (m >> 6)) & ~FILE_AB;
        a |= ((m << 6) | (m >> 10)) & ~FILE_GH;
        t[sq] = a;
    }
    return t;
}

constexpr Table64 makePawnAttacks(bool white) {
    Table64 t{};
    for (int sq = 0; sq < 64; sq++) {
        int x = sq & 7, y = sq >> 3, y1 = white ? y + 1 : y - 1;
        // A pawn on its last rank has no rank ahead and keeps an empty set; without this test the
        // shift count below could leave 0..63.
        if (y1 < 0 || y1 > 7)
            continue;
        if (x > 0)
            t[sq] |= 1ULL << (y1 * 8 + x - 1);
        if (x < 7)
            t[sq] |= 1ULL << (y1 * 8 + x + 1);
    }
    return t;
}

// Marks every square ahead of the pawn on its own and the adjacent files, so a pawn is passed when
// no enemy pawn stands in its mask. A white pawn on e4 gets d5 to f8, 12 squares.
constexpr Table64 makePassedPawnMask(bool white) {
    Table64 t{};
    for (int sq = 0; sq < 64; sq++) {
        int x = sq & 7, y = sq >> 3;
        for (int y1 = 0; y1 < 8; y1++) {
            if (white ? y1 <= y : y1 >= y)
                continue;
            for (int x1 = x - 1; x1 <= x + 1; x1++)
                if (x1 >= 0 && x1 < 8)
                    t[sq] |= 1ULL << (y1 * 8 + x1);
        }
    }
    return t;
}

// The rank counts from 0. Edge files have one neighbour only, so the entry for file a holds just
// the square on file b.
constexpr std::array<uint64_t, 8> makeEpMask(int rank) {
    std::array<uint64_t, 8> t{};
    for (int f = 0; f < 8; f++) {
        if (f > 0)
            t[f] |= 1ULL << (rank * 8 + f - 1);
        if (f < 7)
            t[f] |= 1ULL << (rank * 8 + f + 1);
    }
    return t;
}

// Walks outward from each square in all eight directions. Adjacent squares also get 0, so a zero
// entry alone does not tell whether two squares share a line.
constexpr auto makeSquaresBetween() {
    std::array<std::array<uint64_t, 64>, 64> t{};
    constexpr int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (int sq = 0; sq < 64; sq++) {
        for (const auto& d : dirs) {
            uint64_t passed = 0;
            int x = (sq & 7) + d[0], y = (sq >> 3) + d[1];
            while (onBoard(x, y)) {
                int b = y * 8 + x;
                // Stored before b joins the set, which keeps the far end out. Going from a1 to d1
                // the set is b1 and c1, value 6.
                t[sq][b] = passed;
                passed |= 1ULL << b;
                x += d[0];
                y += d[1];
            }
        }
    }
    return t;
}

constexpr int absInt(int v) { return v < 0 ? -v : v; }

// kind 0: direction, 1: king distance, 2: taxi distance.
constexpr std::array<int8_t, 256> makeLineTable(int kind) {
    std::array<int8_t, 256> t{};
    for (int dy = -7; dy <= 7; dy++) {
        for (int dx = -7; dx <= 7; dx++) {
            // Agrees with BitBoard::lineIndex. The differences run from -7 to 7, so the index
            // stays within 0..238, and a factor of 16 keeps the 15 possible file differences of
            // neighbouring ranks apart.
            int idx = dy * 16 + dx + 119;
            int ax = absInt(dx), ay = absInt(dy);
            int v = 0;
            if (kind == 1) {
                v = ax > ay ? ax : ay;
            } else if (kind == 2) {
                v = ax + ay;
            } else if (dx == 0 && dy == 0) {
                v = 0;
            } else if (dy == 0 || dx == 0 || ax == ay) {
                // On a line only the signs matter, so the result is one step whatever the
                // distance: from a1 to c3 it is 8 + 1 = 9.
                v = (dy > 0 ? 8 : dy < 0 ? -8 : 0) + (dx > 0 ? 1 : dx < 0 ? -1 : 0);
            } else if ((ax == 1 && ay == 2) || (ax == 2 && ay == 1)) {
                // For a knight jump the whole offset is the step, for example 17 for two ranks up
                // and one file toward h.
                v = dy * 8 + dx;
            }
            t[idx] = static_cast<int8_t>(v);
        }
    }
    return t;
}

// Multiplying by a single bit shifts the constant left, and its top six bits then differ for each
// bit position. Bit 0 lands in slot 1 and bit 1 in slot 3. BitBoard::firstSquare must use the same
// product and shift.
constexpr std::array<int, 64> makeBitScanTable() {
    std::array<int, 64> t{};
    for (int i = 0; i < 64; i++)
        t[((1ULL << i) * BitBoard::DE_BRUIJN) >> 58] = i;
    return t;
}

constexpr Table64 makeMask(const int (&dirs)[4][2]) {
    Table64 t{};
    for (int sq = 0; sq < 64; sq++) {
        for (const auto& d : dirs) {
            int x = (sq & 7) + d[0], y = (sq >> 3) + d[1];
            // Stops one square before the edge: a blocker on the last square of a ray changes
            // nothing, since the ray ends there anyway. A rook on a1 then needs 12 mask bits
            // instead of 14.
            while (onBoard(x, y) && onBoard(x + d[0], y + d[1])) {
                t[sq] |= 1ULL << (y * 8 + x);
                x += d[0];
                y += d[1];
            }
        }
    }
    return t;
}

// Clears the lowest set bit on each pass. BitBoard::bitCount is not constexpr and cannot serve the
// compile-time tables.
constexpr int countBits(uint64_t b) {
    int n = 0;
    for (; b; b &= b - 1)
        n++;
    return n;
}

// Leaves exactly as many top bits of the product as the mask has squares: 12 for a rook on a1
// gives shift 52 and indices 0..4095.
constexpr std::array<int, 64> makeShifts(const Table64& masks) {
    std::array<int, 64> t{};
    for (int sq = 0; sq < 64; sq++)
        t[sq] = 64 - countBits(masks[sq]);
    return t;
}

// Found by tools/findMagics (fixed seed, plain shifts).
constexpr Table64 ROOK_MAGICS = {
    0x0080008020400014ULL, 0x0140400010002000ULL, 0x0200091080412200ULL, 0x0200084200102004ULL,
    0x0200100820040201ULL, 0x1900080400010002ULL, 0x0400008102081004ULL, 0x8200040021009042ULL,
    0x0A20800020401482ULL, 0x2004802000824000ULL, 0x0030808020001000ULL, 0x0019000C21001000ULL,
    0x0100800800800402ULL, 0x000B000400430008ULL, 0x040600120009080CULL, 0x0092800040800100ULL,
    0x2880004000402014ULL, 0x2010054020024000ULL, 0x0400820010204200ULL, 0x8002020008442010ULL,
    0x0006020008041021ULL, 0x0002808002000400ULL, 0x4800840010022108ULL, 0x0002060000448904ULL,
    0x5000400180008020ULL, 0x0420002080804000ULL, 0x1415004100200010ULL, 0x2010040040400800ULL,
    0x0000080100050010ULL, 0x284C020080800400ULL, 0x1088100400080102ULL, 0x0408048600004104ULL,
    0x1280004000402000ULL, 0x8460002281804001ULL, 0x408A422001001500ULL, 0x0070008008080100ULL,
    0x1004800800800402ULL, 0x0002000400800280ULL, 0x0000021004000108ULL, 0x41003C0042000081ULL,
    0x8180004020004000ULL, 0x0090004020004008ULL, 0x2590200010008080ULL, 0x0000402203120008ULL,
    0x0200080004008080ULL, 0x1490020004008080ULL, 0x2B01081082040021ULL, 0x0400008044020001ULL,
    0x1000410080002100ULL, 0x9040200040100040ULL, 0x0002100481A00880ULL, 0x2008205000190300ULL,
    0x0104008008008480ULL, 0x0400201004400801ULL, 0x0000100201080400ULL, 0x2100104401288200ULL,
    0x0010800040530465ULL, 0x092A008100401022ULL, 0x08A0008901B020C3ULL, 0x0082100004200901ULL,
    0x4001000210080005ULL, 0x0C01000C00080203ULL, 0x0010010208100084ULL, 0x20100A4025008402ULL,
};
// Each multiplier works only with its square's mask and shift, so a change to makeMask or
// makeShifts calls for a new search. fillRegion checks each one as it builds.
constexpr Table64 BISHOP_MAGICS = {
    0x0040028803070090ULL, 0x5308904410404200ULL, 0x0410210045000200ULL, 0x0002208600000144ULL,
    0x80842C2002848200ULL, 0x2002480240148000ULL, 0x0848881C10040000ULL, 0x8050842811100808ULL,
    0x021204B488080100ULL, 0x0201421002008900ULL, 0x827204182A004010ULL, 0x4000510412801020ULL,
    0x00499C0520454206ULL, 0x042A810121101100ULL, 0x010014010108A004ULL, 0x2000404200A42020ULL,
    0x1C40010888210404ULL, 0x04908E1950050340ULL, 0x0010842802801200ULL, 0x0039200404008409ULL,
    0x8401004820080180ULL, 0x0205008A00820102ULL, 0x2911000880882000ULL, 0x618030008088180CULL,
    0x8048082840711100ULL, 0x0312600102088A00ULL, 0x0100500008042040ULL, 0x00D0040020401020ULL,
    0x0021001041004000ULL, 0x0582081006080200ULL, 0x0100A40010840400ULL, 0x1012022000848802ULL,
    0x0081100904102040ULL, 0x020A32200A020801ULL, 0x0014002408020410ULL, 0x4202208021180200ULL,
    0x280C090804140040ULL, 0x02200C00200100B1ULL, 0x4802080444023200ULL, 0x0604010144012408ULL,
    0x1081500820200480ULL, 0x008C1C0402800400ULL, 0x2A0D40240440B000ULL, 0x000098201800010AULL,
    0x0410401102100100ULL, 0x30016000A4800100ULL, 0x2302042840808201ULL, 0x0044042042000040ULL,
    0x0002109008080000ULL, 0x4081004802082101ULL, 0x10340108A0901008ULL, 0x000001186A080041ULL,
    0x000108C002920000ULL, 0x1284082008608C00ULL, 0x0440082101320000ULL, 0x80A4110214010828ULL,
    0x0101004110180300ULL, 0x0201004208010804ULL, 0x9800006024020840ULL, 0x2200000002420211ULL,
    0x0050201020042400ULL, 0x4010014002141110ULL, 0x2800080808208412ULL, 0x1040040800802880ULL,
};

// Attack set of a slider on sq: each ray up to and including the first square in `occupied`.
uint64_t rayAttacks(int sq, uint64_t occupied, const int (&dirs)[4][2]) {
    uint64_t a = 0;
    for (const auto& d : dirs) {
        int x = (sq & 7) + d[0], y = (sq >> 3) + d[1];
        while (onBoard(x, y)) {
            uint64_t b = 1ULL << (y * 8 + x);
            // Added before the blocker test, so the blocker's square counts as attacked whatever
            // its colour; callers have to remove their own pieces.
            a |= b;
            if (occupied & b)
                break;
            x += d[0];
            y += d[1];
        }
    }
    return a;
}

// Fills one square's region. Two subsets with different attack sets must never share
// a slot: a multiplier breaking that would corrupt every look-up, so it stops the program.
void fillRegion(uint64_t* table, int sq, uint64_t mask, uint64_t magic, int shift, const int (&dirs)[4][2]) {
    const int bits = 64 - shift;
    const uint64_t size = 1ULL << bits;
    for (uint64_t i = 0; i < size; i++)
        table[i] = ~0ULL;  // no real attack set has all 64 bits
    int maskSquares[64];
    int n = 0;
    // Lists the mask squares in ascending order; n ends equal to bits because the shift was
    // derived from the same mask.
    for (uint64_t m = mask; m; m &= m - 1)
        maskSquares[n++] = BitBoard::firstSquare(m);
    // Counts through every subset of the mask: bit i of m decides whether maskSquares[i] is
    // occupied, so m = 5 places blockers on squares 0 and 2 of the list.
    for (uint64_t m = 0; m < (1ULL << n); m++) {
        uint64_t subset = 0;
        for (int i = 0; i < n; i++)
            if (m & (1ULL << i))
                subset |= 1ULL << maskSquares[i];
        const uint64_t atks = rayAttacks(sq, subset, dirs);
        // Must be the same calculation as in rookAttacks and bishopAttacks, or look-ups would read
        // other slots than those filled here.
        const uint64_t entry = (subset * magic) >> shift;
        if (table[entry] == ~0ULL) {
            table[entry] = atks;
        } else if (table[entry] != atks) {
            std::fprintf(stderr, "bitBoard: magic collision on square %d: table[entry] == atks failed\n", sq);
            std::abort();
        }
    }
}

}  // namespace

// constinit makes the compiler reject a table it cannot compute itself, so these are ready before
// any static constructor runs, whatever the order of the source files.
constinit const std::array<uint64_t, 64> BitBoard::kingAttacks = makeKingAttacks();
constinit const std::array<uint64_t, 64> BitBoard::knightAttacks = makeKnightAttacks();
constinit const std::array<uint64_t, 64> BitBoard::wPawnAttacks = makePawnAttacks(true);
constinit const std::array<uint64_t, 64> BitBoard::bPawnAttacks = makePawnAttacks(false);
constinit const std::array<uint64_t, 64> BitBoard::wPassedPawnMask = makePassedPawnMask(true);
constinit const std::array<uint64_t, 64> BitBoard::bPassedPawnMask = makePassedPawnMask(false);
constinit const std::array<uint64_t, 8> BitBoard::epMaskRank4 = makeEpMask(3);
constinit const std::array<uint64_t, 8> BitBoard::epMaskRank5 = makeEpMask(4);
constinit const std::array<std::array<uint64_t, 64>, 64> BitBoard::squaresBetween = makeSquaresBetween();
constinit const std::array<int8_t, 256> BitBoard::dirTable = makeLineTable(0);
constinit const std::array<int8_t, 256> BitBoard::kingDistance = makeLineTable(1);
constinit const std::array<int8_t, 256> BitBoard::taxiDistance = makeLineTable(2);
constinit const std::array<int, 64> BitBoard::bitScanTable = makeBitScanTable();
constinit const std::array<uint64_t, 64> BitBoard::rookMask = makeMask(ROOK_DIRS);
constinit const std::array<uint64_t, 64> BitBoard::bishopMask = makeMask(BISHOP_DIRS);
constinit const std::array<uint64_t, 64> BitBoard::rookMagic = ROOK_MAGICS;
constinit const std::array<uint64_t, 64> BitBoard::bishopMagic = BISHOP_MAGICS;
// The mask is computed again because rookMask is const but not constexpr, and its contents cannot
// be read in a constant initialiser.
constinit const std::array<int, 64> BitBoard::rookShift = makeShifts(makeMask(ROOK_DIRS));
constinit const std::array<int, 64> BitBoard::bishopShift = makeShifts(makeMask(BISHOP_DIRS));
// Null until staticInitialize has run, so no sliding attack may be looked up before that.
constinit const uint64_t* BitBoard::rookAttackTable[64] = {};
constinit const uint64_t* BitBoard::bishopAttackTable[64] = {};
constinit BitBoard::AttackStorage* BitBoard::slidingAttackStorage = nullptr;

void BitBoard::staticInitialize() {
    if (slidingAttackStorage)
        return;
    uint64_t total = 0;
    // A square needs one slot per blocker pattern: a1 adds 4096 for the rook and 64 for the
    // bishop. Over the board this comes to 107648 entries.
    for (int sq = 0; sq < 64; sq++)
        total += (1ULL << (64 - rookShift[sq])) + (1ULL << (64 - bishopShift[sq]));
    // Never deleted: see the declaration.
    auto* storage = new AttackStorage(static_cast<std::size_t>(total));
    uint64_t* p = storage->data();
    for (int sq = 0; sq < 64; sq++) {
        // p moves on by exactly the region's size, so the regions lie back to back and fill the
        // block that was sized above.
        fillRegion(p, sq, rookMask[sq], rookMagic[sq], rookShift[sq], ROOK_DIRS);
        rookAttackTable[sq] = p;
        p += 1ULL << (64 - rookShift[sq]);
    }
    for (int sq = 0; sq < 64; sq++) {
        fillRegion(p, sq, bishopMask[sq], bishopMagic[sq], bishopShift[sq], BISHOP_DIRS);
        bishopAttackTable[sq] = p;
        p += 1ULL << (64 - bishopShift[sq]);
    }
    // Set last, because a non-null pointer is what makes later calls return at once.
    slidingAttackStorage = storage;
}

// The parameter is a copy, so extractSquare can empty it square by square without touching the
// caller's set. An empty set gives 0.
uint64_t BitBoard::mirrorX(uint64_t mask) {
    uint64_t r = 0;
    while (mask) {
        int sq = extractSquare(mask);
        r |= bit(Square::getSquare(7 - Square::getX(sq), Square::getY(sq)));
    }
    return r;
}

uint64_t BitBoard::mirrorY(uint64_t mask) {
    uint64_t r = 0;
    while (mask) {
        int sq = extractSquare(mask);
        r |= bit(Square::getSquare(Square::getX(sq), 7 - Square::getY(sq)));
    }
    return r;
}

namespace {
// The comma expression runs the build as this constant is initialised. The order among source
// files is not fixed, so a static initialiser elsewhere that needs sliding attacks must call
// staticInitialize itself first; the second call then does nothing.
[[maybe_unused]] const bool bitBoardInitialized = (BitBoard::staticInitialize(), true);
}
