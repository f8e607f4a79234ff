/*
 * Turns the squares of a chess endgame with three to five men into a table index and back, and
 * finds the record of an endgame from the piece codes of both sides. gtbBuildIndexTables has to
 * run first, since it fills the shared number tables and their reverses that the index functions
 * read. gtbFindEndgame spells both sides as a name and looks it up in a hash; the record with that
 * id in gtbEndgames holds the two conversion functions for its shape. Squares-to-index brings the
 * position to a standard orientation, by the king pair without pawns and by a file mirror with
 * them, then packs the squares as digits. Index-to-squares takes the digits apart, so it yields
 * the standard orientation and not necessarily the squares first given.
 */
#include "gtb/gtbIndex.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace GaviotaProber {

// Flags for [second side's king][first side's king]: 1 mirrors the files, 2 mirrors the ranks, 4
// swaps file and rank. applyFlags carries them out in that order.
uint8_t gtbNormalisation[64][64];
// Subscripts are [second side's king][first side's king]. Touching kings, equal squares and pairs
// not in standard orientation hold -1, so squares must be normalised before the lookup.
int16_t gtbKingPairIndex[64][64];
// Symmetric, so two like men get one number whichever is given first; the diagonal holds -1.
int16_t gtbPairIndex[64][64];
// Row is slotFirst of the leading pawn, column is n48First of the other one, both after the file
// mirror. Combinations in which the row's pawn would not lead hold -1.
int16_t gtbPawnPairIndex[24][48];
// Both subscripts are 55 - square, which runs from 0 for h7 to 47 for a2.
int16_t gtbPawnPair48Index[48][48];
// Subscripts are square - 8, not the 55 - square of the pair table. An entry is -1 when two pawns
// coincide or when fewer than two of them stand on files a-d.
int16_t gtbPawnTriple48Index[48][48][48];

namespace {

// Reverse tables: number to squares.
uint8_t kingPairSquares[GTB_KING_PAIRS][2];  // second side's king, first side's king
uint8_t pairSquares[GTB_PAIRS][2];           // x < y
uint8_t pawnPairSquares[GTB_PAWN_PAIRS][2];  // leading pawn, other pawn (files of the leader a-d)
uint8_t pawnPair48Squares[GTB_PAWN_PAIRS48][2];
uint8_t pawnTriple48Squares[GTB_PAWN_TRIPLES48][3];

// Both functions give 0 when n is too small, for example binomial3(2) = 2 * 1 * 0 / 6 = 0. The
// searches in tripleSquares rely on that to stop at the lowest squares.
constexpr int binomial2(int n) { return n * (n - 1) / 2; }
constexpr int binomial3(int n) { return n * (n - 1) * (n - 2) / 6; }

// Attack maps on an empty board, per square, and the reverse map of which kinds attack from a
// square to another: bit (1 << kind) for pieces, WPAWN_BIT and BPAWN_BIT for the two pawn colours.
struct AttackMaps {
    uint64_t knight[64], bishop[64], rook[64], queen[64], king[64], whitePawn[64], blackPawn[64];
    uint8_t reverse[64][64];
    bool built = false;  // the per-square maps; the reverse map is made from them
};
AttackMaps gtbAttackMaps;
constexpr uint8_t WPAWN_BIT = 1 << GTB_PAWN;
// Pawns of the two colours attack in opposite directions, so they cannot share the bit of their
// kind.
constexpr uint8_t BPAWN_BIT = 1 << 7;

// Squares count a1 = 0, b1 = 1, up to h8 = 63. The 0x88 form leaves a spare bit above the file and
// above the rank, so that a step over an edge shows up in those bits: h1 is 7, and 7 + 1 = 8 has
// bit 0x08 set.
constexpr int to88(int sq) { return (sq >> 3) * 16 + (sq & 7); }
constexpr int from88(int s) { return (s >> 4) * 8 + (s & 7); }

uint64_t stepTargets(int sq, std::initializer_list<int> deltas) {
    uint64_t b = 0;
    for (int d : deltas) {
        int t = to88(sq) + d;
        // This one test covers all four edges. Steps below rank 1 give small negative numbers,
        // whose bit 0x80 is set in two's complement, so they are dropped as well.
        if (!(t & 0x88))
            b |= 1ULL << from88(t);
    }
    return b;
}

// Walks each direction until it leaves the board, with no regard to other men; a caller that cares
// about blockers has to test them itself.
uint64_t rayTargets(int sq, std::initializer_list<int> deltas) {
    uint64_t b = 0;
    for (int d : deltas)
        for (int t = to88(sq) + d; !(t & 0x88); t += d)
            b |= 1ULL << from88(t);
    return b;
}

void buildAttackMaps() {
    for (int sq = 0; sq < 64; sq++) {
        gtbAttackMaps.knight[sq] = stepTargets(sq, {33, 31, 18, 14, -33, -31, -18, -14});
        gtbAttackMaps.king[sq] = stepTargets(sq, {1, 15, 16, 17, -1, -15, -16, -17});
        gtbAttackMaps.bishop[sq] = rayTargets(sq, {15, 17, -15, -17});
        gtbAttackMaps.rook[sq] = rayTargets(sq, {1, 16, -1, -16});
        gtbAttackMaps.queen[sq] = gtbAttackMaps.bishop[sq] | gtbAttackMaps.rook[sq];
        // These are the capture squares of a pawn, not its moves: +15 and +17 are one rank up and
        // one file to either side. gtbMoveTargets deals with the forward steps.
        gtbAttackMaps.whitePawn[sq] = stepTargets(sq, {15, 17});
        gtbAttackMaps.blackPawn[sq] = stepTargets(sq, {-15, -17});
    }
    gtbAttackMaps.built = true;
}

}  // namespace

// Turns the per-square bitboards into one byte for each pair of squares, so that gtbAttacks needs
// a single load and a mask whatever the kind is. Without the maps the table would come out all
// zero and every attack test would fail silently, hence the hard exit.
void gtbBuildReverseMap() {
    if (!gtbAttackMaps.built) {
        // gtbBuildIndexTables builds the maps first; anything else is a broken build order.
        std::fputs("Wrong initialization order of data\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    for (int from = 0; from < 64; from++) {
        for (int to = 0; to < 64; to++) {
            const uint64_t bit = 1ULL << to;
            uint8_t m = 0;
            if (gtbAttackMaps.knight[from] & bit)
                m |= 1 << GTB_KNIGHT;
            if (gtbAttackMaps.bishop[from] & bit)
                m |= 1 << GTB_BISHOP;
            if (gtbAttackMaps.rook[from] & bit)
                m |= 1 << GTB_ROOK;
            if (gtbAttackMaps.queen[from] & bit)
                m |= 1 << GTB_QUEEN;
            if (gtbAttackMaps.king[from] & bit)
                m |= 1 << GTB_KING;
            if (gtbAttackMaps.whitePawn[from] & bit)
                m |= WPAWN_BIT;
            if (gtbAttackMaps.blackPawn[from] & bit)
                m |= BPAWN_BIT;
            gtbAttackMaps.reverse[from][to] = m;
        }
    }
}

namespace {

constexpr int fileOf(int sq) { return sq & 7; }
constexpr int rankOf(int sq) { return sq >> 3; }
// Reflects in the a1-h8 diagonal, for example b1 (1) becomes a2 (8).
constexpr int flipFileRank(int sq) { return ((sq & 7) << 3) | (sq >> 3); }

// The order matters: buildNormalisation decides on the diagonal swap after looking at the squares
// already mirrored, so the swap has to come last here too.
constexpr int applyFlags(int sq, int flags) {
    if (flags & 1)
        sq ^= 7;
    if (flags & 2)
        sq ^= 56;
    if (flags & 4)
        sq = flipFileRank(sq);
    return sq;
}

// False for equal squares as well as for touching ones, since both differences are then within
// one. A file mirror does not change the result.
constexpr bool kingsApart(int a, int b) {
    const int df = fileOf(a) - fileOf(b), dr = rankOf(a) - rankOf(b);
    return df > 1 || df < -1 || dr > 1 || dr < -1;
}

// Has to be tested before any pawn number is computed. A pawn on a8, for instance, would get
// slotFirst 4 * (6 - 7) + 0 = -4 and point outside the tables.
constexpr bool pawnRankOk(int sq) { return rankOf(sq) >= 1 && rankOf(sq) <= 6; }

// Pawn numbers: the slot counts files a-d only (the pawn's side of the board is fixed by the
// file mirror), the 48-number all eight files.
constexpr int slotFirst(int sq) { return 4 * (6 - rankOf(sq)) + fileOf(sq); }
// Counts up from rank 2 where slotFirst counts down from rank 7, so for either side slot 0 is a
// pawn on file a one step from promotion.
constexpr int slotSecond(int sq) { return 4 * (rankOf(sq) - 1) + fileOf(sq); }
constexpr int n48First(int sq) { return 8 * (6 - rankOf(sq)) + fileOf(sq); }
constexpr int n48Second(int sq) { return 8 * (rankOf(sq) - 1) + fileOf(sq); }
// The three functions from here undo the numberings above and expect a value in range: 0 to 23 for
// a slot, 0 to 47 for a 48-number.
constexpr int squareOfSlotFirst(int s) { return 8 * (6 - s / 4) + s % 4; }
constexpr int squareOfSlotSecond(int s) { return 8 * (s / 4 + 1) + s % 4; }
constexpr int squareOfN48Second(int n) { return 8 * (n / 8 + 1) + n % 8; }
static_assert(squareOfSlotFirst(slotFirst(48)) == 48 && slotFirst(48) == 0);
static_assert(squareOfSlotSecond(slotSecond(11)) == 11);

// Computes the flags that bring the second side's king into the triangle a1-d1-d4. Both kings are
// moved along because the last decision may depend on the other king. With h8 and f8 the two
// mirrors give a1 and c1, no swap is needed and the flags are 3.
void buildNormalisation() {
    for (int s0 = 0; s0 < 64; s0++) {
        for (int f0 = 0; f0 < 64; f0++) {
            int s = s0, f = f0, flags = 0;
            if (fileOf(s) >= 4) {
                flags |= 1;
                s ^= 7;
                f ^= 7;
            }
            if (rankOf(s) >= 4) {
                flags |= 2;
                s ^= 56;
                f ^= 56;
            }
            // Above the diagonal the king itself calls for the swap. On the diagonal the swap
            // would leave it in place, so the first side's king decides. With both kings on the
            // diagonal no swap is made, and a position and its diagonal image may keep two
            // different indexes.
            if (fileOf(s) < rankOf(s))
                flags |= 4;
            else if (fileOf(s) == rankOf(s) && fileOf(f) < rankOf(f))
                flags |= 4;
            gtbNormalisation[s0][f0] = uint8_t(flags);
        }
    }
}

// Numbers the legal king pairs that are already in standard orientation, in the order of the
// loops: a1 with c1 becomes 0. It reads the reverse attack map and gtbNormalisation, so both must
// be filled before.
void buildKingPairs() {
    int n = 0;
    for (int s = 0; s < 64; s++) {
        for (int f = 0; f < 64; f++) {
            gtbKingPairIndex[s][f] = -1;
            if (f == s || gtbAttacks(GTB_KING | GTB_WHITE_BIT, s, f))
                continue;
            // Any other pair is a mirror image of one that gets a number, and normaliseKings maps
            // it there before the lookup.
            if (gtbNormalisation[s][f] != 0)
                continue;
            assert(n < GTB_KING_PAIRS);
            kingPairSquares[n][0] = uint8_t(s);
            kingPairSquares[n][1] = uint8_t(f);
            gtbKingPairIndex[s][f] = int16_t(n++);
        }
    }
    assert(n == GTB_KING_PAIRS);
}

void buildPairs() {
    for (int x = 0; x < 64; x++) {
        gtbPairIndex[x][x] = -1;
        for (int y = x + 1; y < 64; y++) {
            // Row x begins after the 63 + 62 + ... entries of the rows before it. Pair (0, 63)
            // gives 62, pair (1, 2) gives 63 - 0 + 0 = 63, and the last pair (62, 63) gives 3906 -
            // 1891 = 2015.
            const int v = x * 63 - x * (x - 1) / 2 + (y - x - 1);
            gtbPairIndex[x][y] = gtbPairIndex[y][x] = int16_t(v);
            pairSquares[v][0] = uint8_t(x);
            pairSquares[v][1] = uint8_t(y);
        }
    }
}

// Leading pawn of two like first-side pawns: the more advanced one; on one rank the one nearer
// an edge; when equally near, the one on the smaller square.
int leadingPawn(int p, int q) {
    if (rankOf(p) > rankOf(q))
        return p;
    if (rankOf(p) < rankOf(q))
        return q;
    // The value is larger the nearer the pawn is to an edge: 7 on files a and h, 4 on d and e. Of
    // b4 and f4, b4 leads with 6 against 5. Of b4 and g4, both with 6, the smaller square b4
    // leads, which also keeps that pair on its side of the board.
    const int ep = std::max(fileOf(p), 7 - fileOf(p)), eq = std::max(fileOf(q), 7 - fileOf(q));
    if (ep != eq)
        return ep > eq ? p : q;
    return std::min(p, q);
}

// Marks the row and column reached by every pair of different pawn squares, then numbers the
// marked cells row by row. Pairs with the same leading slot therefore get consecutive numbers. A
// pair and its file mirror image fall on the same cell and share a number.
void buildPawnPairs() {
    bool used[24][48] = {};
    for (int p = 8; p < 56; p++) {
        for (int q = 8; q < 56; q++) {
            if (p == q)
                continue;
            const int lead = leadingPawn(p, q), other = lead == p ? q : p;
            // The leader's file picks the mirror and the other pawn follows it, so that one may
            // still end up on any of the eight files. That is why the column needs the 48-number.
            const int m = fileOf(lead) >= 4 ? 7 : 0;
            used[slotFirst(lead ^ m)][n48First(other ^ m)] = true;
        }
    }
    int n = 0;
    for (int r = 0; r < 24; r++) {
        for (int c = 0; c < 48; c++) {
            gtbPawnPairIndex[r][c] = -1;
            if (!used[r][c])
                continue;
            pawnPairSquares[n][0] = uint8_t(squareOfSlotFirst(r));
            // Inverse of n48First, written out here.
            pawnPairSquares[n][1] = uint8_t(8 * (6 - c / 8) + c % 8);
            gtbPawnPairIndex[r][c] = int16_t(n++);
        }
    }
    assert(n == GTB_PAWN_PAIRS);
}

// Same triangular numbering as in buildPairs with 48 squares in place of 64: the last pair (46,
// 47) gives 2162 - 1035 = 1127. The mirror plays no part, because kppkp takes it from the other
// side's pawn.
void buildPawnPairs48() {
    for (int u = 0; u < 48; u++) {
        gtbPawnPair48Index[u][u] = -1;
        for (int v = u + 1; v < 48; v++) {
            const int x = u * 47 - u * (u - 1) / 2 + (v - u - 1);
            gtbPawnPair48Index[u][v] = gtbPawnPair48Index[v][u] = int16_t(x);
            pawnPair48Squares[x][0] = uint8_t(55 - u);
            pawnPair48Squares[x][1] = uint8_t(55 - v);
        }
    }
}

// Files h-e of ranks 7 down to 2, then files d-a of ranks 7 down to 2.
constexpr std::array<int, 48> gtbPawnOrder = [] {
    std::array<int, 48> o{};
    int n = 0;
    for (int r = 6; r >= 1; r--)
        for (int f = 7; f >= 4; f--)
            o[n++] = r * 8 + f;
    for (int r = 6; r >= 1; r--)
        for (int f = 3; f >= 0; f--)
            o[n++] = r * 8 + f;
    return o;
}();
// With this order, position 24 and later means files a-d, a property the test in
// buildPawnTriples48 depends on.
static_assert(gtbPawnOrder[0] == 55 && gtbPawnOrder[24] == 51 && gtbPawnOrder[47] == 8);

// Numbers sets of three pawns of which at least two stand on files a-d. That makes 2024 sets with
// all three there plus 24 * 276 = 6624 with one pawn beyond, 8648 in total. All six orders of a
// set get the same number, so callers need not sort.
void buildPawnTriples48() {
    std::fill(&gtbPawnTriple48Index[0][0][0], &gtbPawnTriple48Index[0][0][0] + 48 * 48 * 48, int16_t(-1));
    int n = 0;
    for (int i = 0; i < 48; i++) {
        for (int j = i + 1; j < 48; j++) {
            for (int k = j + 1; k < 48; k++) {
                // The members ascend in gtbPawnOrder, so j >= 24 implies k >= 24 and leaves the
                // first member free. Sets skipped here are found through their file mirror image
                // in kpppkIndex.
                if (j < 24)  // the two later members must be on files a-d
                    continue;
                const int a = gtbPawnOrder[i] - 8, b = gtbPawnOrder[j] - 8, c = gtbPawnOrder[k] - 8;
                const int16_t v = int16_t(n);
                gtbPawnTriple48Index[a][b][c] = gtbPawnTriple48Index[a][c][b] = v;
                gtbPawnTriple48Index[b][a][c] = gtbPawnTriple48Index[b][c][a] = v;
                gtbPawnTriple48Index[c][a][b] = gtbPawnTriple48Index[c][b][a] = v;
                pawnTriple48Squares[n][0] = uint8_t(a + 8);
                pawnTriple48Squares[n][1] = uint8_t(b + 8);
                pawnTriple48Squares[n][2] = uint8_t(c + 8);
                n++;
            }
        }
    }
    assert(n == GTB_PAWN_TRIPLES48);
}

// ---- name hash ----

constexpr int NAME_HASH_SIZE = 512;
// Open-addressing table from an endgame name to its id. Slots are written while the tables are
// built and then read during lookups; lastFound is a shortcut for repeated queries and may be
// overwritten at any time, as its value is checked against the name before use.
struct EndgameNameHash {
    int slots[NAME_HASH_SIZE];       // endgame ids, -1 when empty
    std::atomic<int> lastFound{-1};  // read and written by every probing thread
};
EndgameNameHash gtbEndgameNameHash;

// Reads the names in gtbEndgames, which must be initialised by then. It empties the slots before
// filling them, so it must not run while another thread looks up a name.
void buildNameHash() {
    std::fill(std::begin(gtbEndgameNameHash.slots), std::end(gtbEndgameNameHash.slots), -1);
    for (int id = 0; id < GTB_N_ENDGAMES; id++) {
        int slot, step;
        gtbNameHashSlot(gtbEndgames[id].name, &slot, &step);
        // A collision moves on by the name's own step, and gtbFindEndgame has to follow the same
        // path to find the entry again.
        while (gtbEndgameNameHash.slots[slot] != -1)
            slot = (slot + step) % NAME_HASH_SIZE;
        gtbEndgameNameHash.slots[slot] = id;
    }
    gtbEndgameNameHash.lastFound.store(-1, std::memory_order_relaxed);
}

// ---- index schemes ----

bool refuse(uint32_t* index) {
    *index = GTB_NO_INDEX;
    return false;
}

// Writes one element past the men of each side, so output arrays need room for nw + 1 and nb + 1
// entries.
void endLists(int* w, int nw, int* b, int nb) {
    w[nw] = GTB_NOSQUARE;
    b[nb] = GTB_NOSQUARE;
}

// Pawnless: normalise every square by the symmetry of the king pair and number the pair.
template <int NW, int NB>
bool normaliseKings(const int* ws, const int* bs, int* w, int* b, uint32_t& kk) {
    // Element 0 of each list is the king. The flags come from the two kings alone and are then
    // applied to every man, which keeps the relations between them. Mirroring ranks is possible
    // here because no pawn is on the board.
    const int flags = gtbNormalisation[bs[0]][ws[0]];
    for (int i = 0; i < NW; i++)
        w[i] = applyFlags(ws[i], flags);
    for (int i = 0; i < NB; i++)
        b[i] = applyFlags(bs[i], flags);
    const int k = gtbKingPairIndex[b[0]][w[0]];
    // Negative when the kings touch or stand on one square, which is how impossible king
    // placements are refused.
    if (k < 0)
        return false;
    kk = uint32_t(k);
    return true;
}

// Yields the kings in standard orientation and sets both terminators; the caller fills in the
// remaining men.
template <int NW, int NB>
void kingsOfPair(uint32_t kk, int* w, int* b) {
    b[0] = kingPairSquares[kk][0];
    w[0] = kingPairSquares[kk][1];
    endLists(w, NW, b, NB);
}

// Pawn endgames: mirror the files so that the reference pawn stands on files a-d.
template <int NW, int NB>
bool mirrorBy(int refSq, const int* ws, const int* bs, int* w, int* b) {
    // XOR with 7 turns file f into 7 - f and leaves the rank alone. Ranks stay as they are, since
    // pawns move in one direction.
    const int m = fileOf(refSq) >= 4 ? 7 : 0;
    for (int i = 0; i < NW; i++)
        w[i] = ws[i] ^ m;
    for (int i = 0; i < NB; i++)
        b[i] = bs[i] ^ m;
    // The lists are filled even when this fails; callers then drop them and refuse the position.
    return kingsApart(w[0], b[0]);
}

// Used where the mirror comes from a pair or set of pawns, so the kings are left for the caller to
// check.
template <int NW, int NB>
void copyMirrored(const int* ws, const int* bs, int* w, int* b, int m) {
    for (int i = 0; i < NW; i++)
        w[i] = ws[i] ^ m;
    for (int i = 0; i < NB; i++)
        b[i] = bs[i] ^ m;
}

// Number of two like first-side pawns, with the file mirror the leading pawn asks for.
int pawnPair(int p, int q, int& mirror) {
    // Two pawns on the same square reach a cell that buildPawnPairs never marks, so the result is
    // -1. The mirror is set even then.
    const int lead = leadingPawn(p, q), other = lead == p ? q : p;
    mirror = fileOf(lead) >= 4 ? 7 : 0;
    return gtbPawnPairIndex[slotFirst(lead ^ mirror)][n48First(other ^ mirror)];
}

// Expects both squares on ranks 2 to 7, otherwise the subscripts leave 0 to 47.
int pawnPair48(int p, int q) { return gtbPawnPair48Index[55 - p][55 - q]; }

// Inverse of gtbTripleIndex, taking off the largest term first. For t = 5, z stops at 4 because
// binomial3(4) = 4, leaving 1; y stops at 2 because binomial2(2) = 1, leaving a = 0. The squares
// are 0, 2 and 4.
void tripleSquares(uint32_t t, int& a, int& b, int& c) {
    int z = 63;
    while (uint32_t(binomial3(z)) > t)
        z--;
    t -= binomial3(z);
    // What is left is below binomial2(z), so y can start under z and the squares come out in
    // strictly rising order.
    int y = z - 1;
    while (uint32_t(binomial2(y)) > t)
        y--;
    t -= binomial2(y);
    a = int(t);
    b = y;
    c = z;
}

// kxk: kk * 64 + W1
bool kxkIndex(const int* ws, const int* bs, uint32_t* index) {
    // Example: kings on f8 (first side) and h8, piece on a1. Flags 3 turn them into c1, a1 and h8,
    // the king pair number is 0 and the index is 0 * 64 + 63 = 63. A piece standing on a king's
    // square is not refused here.
    int w[2], b[1];
    uint32_t kk;
    if (!normaliseKings<2, 1>(ws, bs, w, b, kk))
        return refuse(index);
    *index = kk * 64 + w[1];
    return true;
}
// The index must be below the n of the scheme, because the king pair number is used as a subscript
// without a check. The other inverse functions depend on the same rule.
void kxkSquares(uint32_t index, int* w, int* b) {
    kingsOfPair<2, 1>(index / 64, w, b);
    w[1] = index % 64;
}

// kxky: kk * 4096 + W1 * 64 + B1
bool kxkyIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[2], b[2];
    uint32_t kk;
    if (!normaliseKings<2, 2>(ws, bs, w, b, kk))
        return refuse(index);
    *index = kk * 4096 + w[1] * 64 + b[1];
    return true;
}
void kxkySquares(uint32_t index, int* w, int* b) {
    kingsOfPair<2, 2>(index / 4096, w, b);
    w[1] = (index / 64) % 64;
    b[1] = index % 64;
}

// kxyk: kk * 4096 + W1 * 64 + W2
bool kxykIndex(const int* ws, const int* bs, uint32_t* index) {
    // The two pieces differ in kind, so each needs a digit of its own: exchanging their squares is
    // another position.
    int w[3], b[1];
    uint32_t kk;
    if (!normaliseKings<3, 1>(ws, bs, w, b, kk))
        return refuse(index);
    *index = kk * 4096 + w[1] * 64 + w[2];
    return true;
}
void kxykSquares(uint32_t index, int* w, int* b) {
    kingsOfPair<3, 1>(index / 4096, w, b);
    w[1] = (index / 64) % 64;
    w[2] = index % 64;
}

// kxxk: kk * 2016 + pair(W1, W2)
bool kxxkIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[3], b[1];
    uint32_t kk;
    if (!normaliseKings<3, 1>(ws, bs, w, b, kk))
        return refuse(index);
    // Like pieces are numbered as a pair, 2016 values instead of 4096. Two of them on one square
    // give -1 and the position is refused.
    const int a = gtbPairIndex[w[1]][w[2]];
    if (a < 0)
        return refuse(index);
    *index = kk * GTB_PAIRS + a;
    return true;
}
void kxxkSquares(uint32_t index, int* w, int* b) {
    kingsOfPair<3, 1>(index / GTB_PAIRS, w, b);
    const uint32_t a = index % GTB_PAIRS;
    w[1] = pairSquares[a][0];
    w[2] = pairSquares[a][1];
}

// kxxxk: kk * 41664 + triple(W1, W2, W3)
bool kxxxkIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[4], b[1];
    uint32_t kk;
    if (!normaliseKings<4, 1>(ws, bs, w, b, kk))
        return refuse(index);
    // Sorts internally, so the three like pieces may come in any order.
    const int t = gtbTripleIndex(w[1], w[2], w[3]);
    if (t < 0)
        return refuse(index);
    *index = kk * GTB_TRIPLES + t;
    return true;
}
void kxxxkSquares(uint32_t index, int* w, int* b) {
    kingsOfPair<4, 1>(index / GTB_TRIPLES, w, b);
    tripleSquares(index % GTB_TRIPLES, w[1], w[2], w[3]);
}

// kxxyk: kk * 129024 + pair(W1, W2) * 64 + W3
bool kxxykIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[4], b[1];
    uint32_t kk;
    if (!normaliseKings<4, 1>(ws, bs, w, b, kk))
        return refuse(index);
    const int a = gtbPairIndex[w[1]][w[2]];
    if (a < 0)
        return refuse(index);
    *index = kk * 129024 + a * 64 + w[3];
    return true;
}
void kxxykSquares(uint32_t index, int* w, int* b) {
    kingsOfPair<4, 1>(index / 129024, w, b);
    const uint32_t a = (index / 64) % GTB_PAIRS;
    w[1] = pairSquares[a][0];
    w[2] = pairSquares[a][1];
    w[3] = index % 64;
}

// kxyyk: kk * 129024 + pair(W2, W3) * 64 + W1
bool kxyykIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[4], b[1];
    uint32_t kk;
    if (!normaliseKings<4, 1>(ws, bs, w, b, kk))
        return refuse(index);
    // Here the last two pieces are the like ones, and the odd one, w[1], takes the lowest digit.
    const int a = gtbPairIndex[w[2]][w[3]];
    if (a < 0)
        return refuse(index);
    *index = kk * 129024 + a * 64 + w[1];
    return true;
}
void kxyykSquares(uint32_t index, int* w, int* b) {
    kingsOfPair<4, 1>(index / 129024, w, b);
    const uint32_t a = (index / 64) % GTB_PAIRS;
    w[2] = pairSquares[a][0];
    w[3] = pairSquares[a][1];
    w[1] = index % 64;
}

// kxyzk: kk * 262144 + W1 * 4096 + W2 * 64 + W3
bool kxyzkIndex(const int* ws, const int* bs, uint32_t* index) {
    // Three different pieces take 64 * 64 * 64 = 262144 values for each king pair. With king pair
    // numbers up to 461 the product stays far below the limit of 32 bits.
    int w[4], b[1];
    uint32_t kk;
    if (!normaliseKings<4, 1>(ws, bs, w, b, kk))
        return refuse(index);
    *index = kk * 262144 + w[1] * 4096 + w[2] * 64 + w[3];
    return true;
}
void kxyzkSquares(uint32_t index, int* w, int* b) {
    kingsOfPair<4, 1>(index / 262144, w, b);
    w[1] = (index / 4096) % 64;
    w[2] = (index / 64) % 64;
    w[3] = index % 64;
}

// kxxky: kk * 129024 + pair(W1, W2) * 64 + B1
bool kxxkyIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[3], b[2];
    uint32_t kk;
    if (!normaliseKings<3, 2>(ws, bs, w, b, kk))
        return refuse(index);
    // The pair belongs to the first side alone; the second side's piece is the separate lowest
    // digit.
    const int a = gtbPairIndex[w[1]][w[2]];
    if (a < 0)
        return refuse(index);
    *index = kk * 129024 + a * 64 + b[1];
    return true;
}
void kxxkySquares(uint32_t index, int* w, int* b) {
    kingsOfPair<3, 2>(index / 129024, w, b);
    const uint32_t a = (index / 64) % GTB_PAIRS;
    w[1] = pairSquares[a][0];
    w[2] = pairSquares[a][1];
    b[1] = index % 64;
}

// kxykz: kk * 262144 + W1 * 4096 + W2 * 64 + B1
bool kxykzIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[3], b[2];
    uint32_t kk;
    if (!normaliseKings<3, 2>(ws, bs, w, b, kk))
        return refuse(index);
    *index = kk * 262144 + w[1] * 4096 + w[2] * 64 + b[1];
    return true;
}
void kxykzSquares(uint32_t index, int* w, int* b) {
    kingsOfPair<3, 2>(index / 262144, w, b);
    w[1] = (index / 4096) % 64;
    w[2] = (index / 64) % 64;
    b[1] = index % 64;
}

// kpk: slot * 4096 + WK * 64 + BK
bool kpkIndex(const int* ws, const int* bs, uint32_t* index) {
    // Example: pawn e2, kings e1 and e8. The mirror gives d2, d1 and d8, the slot is 4 * 5 + 3 =
    // 23 and the index is 23 * 4096 + 3 * 64 + 59 = 94459.
    int w[2], b[1];
    if (!pawnRankOk(ws[1]) || !mirrorBy<2, 1>(ws[1], ws, bs, w, b))
        return refuse(index);
    *index = slotFirst(w[1]) * 4096 + w[0] * 64 + b[0];
    return true;
}
// The pawn comes back on files a-d. The kings are plain digits here, so an index from the gaps,
// with the kings touching, is decoded without complaint.
void kpkSquares(uint32_t index, int* w, int* b) {
    w[1] = squareOfSlotFirst(index / 4096);
    w[0] = (index / 64) % 64;
    b[0] = index % 64;
    endLists(w, 2, b, 1);
}

// kxkp: slotB * 262144 + WK * 4096 + BK * 64 + W1
bool kxkpIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[2], b[2];
    // The one pawn belongs to the second side, so it fixes the mirror and is numbered by
    // slotSecond.
    if (!pawnRankOk(bs[1]) || !mirrorBy<2, 2>(bs[1], ws, bs, w, b))
        return refuse(index);
    *index = slotSecond(b[1]) * 262144 + w[0] * 4096 + b[0] * 64 + w[1];
    return true;
}
void kxkpSquares(uint32_t index, int* w, int* b) {
    b[1] = squareOfSlotSecond(index / 262144);
    w[0] = (index / 4096) % 64;
    b[0] = (index / 64) % 64;
    w[1] = index % 64;
    endLists(w, 2, b, 2);
}

// kxpk: slot * 262144 + WK * 4096 + BK * 64 + W1
bool kxpkIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[3], b[1];
    if (!pawnRankOk(ws[2]) || !mirrorBy<3, 1>(ws[2], ws, bs, w, b))
        return refuse(index);
    *index = slotFirst(w[2]) * 262144 + w[0] * 4096 + b[0] * 64 + w[1];
    return true;
}
void kxpkSquares(uint32_t index, int* w, int* b) {
    w[2] = squareOfSlotFirst(index / 262144);
    w[0] = (index / 4096) % 64;
    b[0] = (index / 64) % 64;
    w[1] = index % 64;
    endLists(w, 3, b, 1);
}

// kppk: pp(W1, W2) * 4096 + WK * 64 + BK
bool kppkIndex(const int* ws, const int* bs, uint32_t* index) {
    if (!pawnRankOk(ws[1]) || !pawnRankOk(ws[2]))
        return refuse(index);
    int m;
    // Must come before copyMirrored, because it sets m.
    const int pp = pawnPair(ws[1], ws[2], m);
    int w[3], b[1];
    copyMirrored<3, 1>(ws, bs, w, b, m);
    if (pp < 0 || !kingsApart(w[0], b[0]))
        return refuse(index);
    *index = pp * 4096 + w[0] * 64 + b[0];
    return true;
}
void kppkSquares(uint32_t index, int* w, int* b) {
    const uint32_t pp = index / 4096;
    // The leading pawn comes first, which may differ from the order the caller of kppkIndex gave.
    w[1] = pawnPairSquares[pp][0];
    w[2] = pawnPairSquares[pp][1];
    w[0] = (index / 64) % 64;
    b[0] = index % 64;
    endLists(w, 3, b, 1);
}

// kpkp: (slot * 48 + 48-number of B pawn) * 4096 + WK * 64 + BK
bool kpkpIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[2], b[2];
    // The first side's pawn fixes the mirror and fits a slot of 24. The other pawn may then be on
    // any file and needs one of 48 numbers. Pawns on a7 and b2 give 0 * 48 + 1 = 1.
    if (!pawnRankOk(ws[1]) || !pawnRankOk(bs[1]) || !mirrorBy<2, 2>(ws[1], ws, bs, w, b))
        return refuse(index);
    *index = (slotFirst(w[1]) * 48 + n48Second(b[1])) * 4096 + w[0] * 64 + b[0];
    return true;
}
void kpkpSquares(uint32_t index, int* w, int* b) {
    const uint32_t pk = index / 4096;
    w[1] = squareOfSlotFirst(pk / 48);
    b[1] = squareOfN48Second(pk % 48);
    w[0] = (index / 64) % 64;
    b[0] = index % 64;
    endLists(w, 2, b, 2);
}

// kxxpk: slot * 8257536 + WK * 129024 + BK * 2016 + pair(W1, W2)
bool kxxpkIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[4], b[1];
    if (!pawnRankOk(ws[3]) || !mirrorBy<4, 1>(ws[3], ws, bs, w, b))
        return refuse(index);
    const int a = gtbPairIndex[w[1]][w[2]];
    if (a < 0)
        return refuse(index);
    *index = slotFirst(w[3]) * 8257536 + w[0] * 129024 + b[0] * GTB_PAIRS + a;
    return true;
}
void kxxpkSquares(uint32_t index, int* w, int* b) {
    w[3] = squareOfSlotFirst(index / 8257536);
    w[0] = (index / 129024) % 64;
    b[0] = (index / GTB_PAIRS) % 64;
    const uint32_t a = index % GTB_PAIRS;
    w[1] = pairSquares[a][0];
    w[2] = pairSquares[a][1];
    endLists(w, 4, b, 1);
}

// kxypk: slot * 16777216 + WK * 262144 + BK * 4096 + W1 * 64 + W2
bool kxypkIndex(const int* ws, const int* bs, uint32_t* index) {
    // The largest slot, 23, keeps every index below 24 * 16777216 = 402653184, so the signed
    // arithmetic does not overflow.
    int w[4], b[1];
    if (!pawnRankOk(ws[3]) || !mirrorBy<4, 1>(ws[3], ws, bs, w, b))
        return refuse(index);
    *index = slotFirst(w[3]) * 16777216 + w[0] * 262144 + b[0] * 4096 + w[1] * 64 + w[2];
    return true;
}
void kxypkSquares(uint32_t index, int* w, int* b) {
    w[3] = squareOfSlotFirst(index / 16777216);
    w[0] = (index / 262144) % 64;
    b[0] = (index / 4096) % 64;
    w[1] = (index / 64) % 64;
    w[2] = index % 64;
    endLists(w, 4, b, 1);
}

// kxppk: pp(W2, W3) * 262144 + WK * 4096 + BK * 64 + W1
bool kxppkIndex(const int* ws, const int* bs, uint32_t* index) {
    if (!pawnRankOk(ws[2]) || !pawnRankOk(ws[3]))
        return refuse(index);
    int m;
    // Pawns are the last two men of the side in this scheme, and the piece w[1] just follows their
    // mirror.
    const int pp = pawnPair(ws[2], ws[3], m);
    int w[4], b[1];
    copyMirrored<4, 1>(ws, bs, w, b, m);
    if (pp < 0 || !kingsApart(w[0], b[0]))
        return refuse(index);
    *index = pp * 262144 + w[0] * 4096 + b[0] * 64 + w[1];
    return true;
}
void kxppkSquares(uint32_t index, int* w, int* b) {
    const uint32_t pp = index / 262144;
    w[2] = pawnPairSquares[pp][0];
    w[3] = pawnPairSquares[pp][1];
    w[0] = (index / 4096) % 64;
    b[0] = (index / 64) % 64;
    w[1] = index % 64;
    endLists(w, 4, b, 1);
}

// kxpky: slot * 16777216 + WK * 262144 + BK * 4096 + W1 * 64 + B1
bool kxpkyIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[3], b[2];
    if (!pawnRankOk(ws[2]) || !mirrorBy<3, 2>(ws[2], ws, bs, w, b))
        return refuse(index);
    *index = slotFirst(w[2]) * 16777216 + w[0] * 262144 + b[0] * 4096 + w[1] * 64 + b[1];
    return true;
}
void kxpkySquares(uint32_t index, int* w, int* b) {
    w[2] = squareOfSlotFirst(index / 16777216);
    w[0] = (index / 262144) % 64;
    b[0] = (index / 4096) % 64;
    w[1] = (index / 64) % 64;
    b[1] = index % 64;
    endLists(w, 3, b, 2);
}

// kppkx: pp(W1, W2) * 262144 + WK * 4096 + BK * 64 + B1
bool kppkxIndex(const int* ws, const int* bs, uint32_t* index) {
    if (!pawnRankOk(ws[1]) || !pawnRankOk(ws[2]))
        return refuse(index);
    int m;
    // The second side's piece has no say in the mirror; the leading pawn decides it as in kppk.
    const int pp = pawnPair(ws[1], ws[2], m);
    int w[3], b[2];
    copyMirrored<3, 2>(ws, bs, w, b, m);
    if (pp < 0 || !kingsApart(w[0], b[0]))
        return refuse(index);
    *index = pp * 262144 + w[0] * 4096 + b[0] * 64 + b[1];
    return true;
}
void kppkxSquares(uint32_t index, int* w, int* b) {
    const uint32_t pp = index / 262144;
    w[1] = pawnPairSquares[pp][0];
    w[2] = pawnPairSquares[pp][1];
    w[0] = (index / 4096) % 64;
    b[0] = (index / 64) % 64;
    b[1] = index % 64;
    endLists(w, 3, b, 2);
}

// kxxkp: slotB * 8257536 + WK * 129024 + BK * 2016 + pair(W1, W2)
bool kxxkpIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[3], b[2];
    if (!pawnRankOk(bs[1]) || !mirrorBy<3, 2>(bs[1], ws, bs, w, b))
        return refuse(index);
    // Mirroring keeps different squares different, so -1 here means that the two like pieces
    // coincided in the input.
    const int a = gtbPairIndex[w[1]][w[2]];
    if (a < 0)
        return refuse(index);
    *index = slotSecond(b[1]) * 8257536 + w[0] * 129024 + b[0] * GTB_PAIRS + a;
    return true;
}
void kxxkpSquares(uint32_t index, int* w, int* b) {
    b[1] = squareOfSlotSecond(index / 8257536);
    w[0] = (index / 129024) % 64;
    b[0] = (index / GTB_PAIRS) % 64;
    const uint32_t a = index % GTB_PAIRS;
    w[1] = pairSquares[a][0];
    w[2] = pairSquares[a][1];
    endLists(w, 3, b, 2);
}

// kxykp: slotB * 16777216 + WK * 262144 + BK * 4096 + W1 * 64 + W2
bool kxykpIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[3], b[2];
    if (!pawnRankOk(bs[1]) || !mirrorBy<3, 2>(bs[1], ws, bs, w, b))
        return refuse(index);
    *index = slotSecond(b[1]) * 16777216 + w[0] * 262144 + b[0] * 4096 + w[1] * 64 + w[2];
    return true;
}
void kxykpSquares(uint32_t index, int* w, int* b) {
    b[1] = squareOfSlotSecond(index / 16777216);
    w[0] = (index / 262144) % 64;
    b[0] = (index / 4096) % 64;
    w[1] = (index / 64) % 64;
    w[2] = index % 64;
    endLists(w, 3, b, 2);
}

// kxpkp: (slot * 48 + 48-number of B pawn) * 262144 + WK * 4096 + BK * 64 + W1
bool kxpkpIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[3], b[2];
    if (!pawnRankOk(ws[2]) || !pawnRankOk(bs[1]) || !mirrorBy<3, 2>(ws[2], ws, bs, w, b))
        return refuse(index);
    *index = (slotFirst(w[2]) * 48 + n48Second(b[1])) * 262144 + w[0] * 4096 + b[0] * 64 + w[1];
    return true;
}
void kxpkpSquares(uint32_t index, int* w, int* b) {
    const uint32_t pk = index / 262144;
    w[2] = squareOfSlotFirst(pk / 48);
    b[1] = squareOfN48Second(pk % 48);
    w[0] = (index / 4096) % 64;
    b[0] = (index / 64) % 64;
    w[1] = index % 64;
    endLists(w, 3, b, 2);
}

// kppkp: (slotB * 1128 + pp48(W1, W2)) * 4096 + WK * 64 + BK
bool kppkpIndex(const int* ws, const int* bs, uint32_t* index) {
    int w[3], b[2];
    // The single pawn of the second side picks the mirror, so the pair may lie anywhere on the 48
    // pawn squares. That is why pawnPair48 with its 1128 numbers is used and not pawnPair.
    if (!pawnRankOk(ws[1]) || !pawnRankOk(ws[2]) || !pawnRankOk(bs[1]) ||
        !mirrorBy<3, 2>(bs[1], ws, bs, w, b))
        return refuse(index);
    const int pp = pawnPair48(w[1], w[2]);
    if (pp < 0)
        return refuse(index);
    *index = (slotSecond(b[1]) * GTB_PAWN_PAIRS48 + pp) * 4096 + w[0] * 64 + b[0];
    return true;
}
void kppkpSquares(uint32_t index, int* w, int* b) {
    const uint32_t lead = index / 4096;
    b[1] = squareOfSlotSecond(lead / GTB_PAWN_PAIRS48);
    const uint32_t pp = lead % GTB_PAWN_PAIRS48;
    w[1] = pawnPair48Squares[pp][0];
    w[2] = pawnPair48Squares[pp][1];
    w[0] = (index / 64) % 64;
    b[0] = index % 64;
    endLists(w, 3, b, 2);
}

// kpppk: triple48(W1, W2, W3) * 4096 + WK * 64 + BK, files mirrored when needed
bool kpppkIndex(const int* ws, const int* bs, uint32_t* index) {
    if (!pawnRankOk(ws[1]) || !pawnRankOk(ws[2]) || !pawnRankOk(ws[3]))
        return refuse(index);
    int w[4], b[1];
    // First try without a mirror. If two or three pawns stand on files e-h there is no number, but
    // then at least two are on a-d after the mirror, so the second try succeeds for any three
    // different squares.
    copyMirrored<4, 1>(ws, bs, w, b, 0);
    int t = gtbPawnTriple48Index[w[1] - 8][w[2] - 8][w[3] - 8];
    if (t < 0) {
        copyMirrored<4, 1>(ws, bs, w, b, 7);
        t = gtbPawnTriple48Index[w[1] - 8][w[2] - 8][w[3] - 8];
    }
    // Still negative after both tries means that two pawns share a square.
    if (t < 0 || !kingsApart(w[0], b[0]))
        return refuse(index);
    *index = t * 4096 + w[0] * 64 + b[0];
    return true;
}
void kpppkSquares(uint32_t index, int* w, int* b) {
    const uint32_t t = index / 4096;
    w[1] = pawnTriple48Squares[t][0];
    w[2] = pawnTriple48Squares[t][1];
    w[3] = pawnTriple48Squares[t][2];
    w[0] = (index / 64) % 64;
    b[0] = index % 64;
    endLists(w, 4, b, 1);
}

// One row for each scheme: the size n of the index range, the number of slices, and the two
// conversion functions. The range has gaps, for example for touching kings in pawn endgames. In
// the pawn rows slices counts the pawn placements, so n / slices is the block for one of them:
// 98304 / 24 = 4096 for kpk.
struct SchemeInfo {
    uint32_t n;
    uint32_t slices;
    IndexToSquares toSquares;
    SquaresToIndex toIndex;
};

// A row is picked by int(scheme), so the rows must stay in the order of the GtbScheme values. A
// change to the factors in an index function also needs a new n here.
constexpr SchemeInfo schemeInfo[GTB_N_SCHEMES] = {
    {29568, 1, kxkSquares, kxkIndex},
    {1892352, 1, kxkySquares, kxkyIndex},
    {1892352, 1, kxykSquares, kxykIndex},
    {931392, 1, kxxkSquares, kxxkIndex},
    {19248768, 1, kxxxkSquares, kxxxkIndex},
    {59609088, 1, kxxykSquares, kxxykIndex},
    {59609088, 1, kxyykSquares, kxyykIndex},
    {121110528, 1, kxyzkSquares, kxyzkIndex},
    {59609088, 1, kxxkySquares, kxxkyIndex},
    {121110528, 1, kxykzSquares, kxykzIndex},
    {98304, 24, kpkSquares, kpkIndex},
    {6291456, 24, kxkpSquares, kxkpIndex},
    {6291456, 24, kxpkSquares, kxpkIndex},
    {2359296, 576, kppkSquares, kppkIndex},
    {4718592, 1152, kpkpSquares, kpkpIndex},
    {198180864, 24, kxxpkSquares, kxxpkIndex},
    {402653184, 24, kxypkSquares, kxypkIndex},
    {150994944, 576, kxppkSquares, kxppkIndex},
    {402653184, 24, kxpkySquares, kxpkyIndex},
    {150994944, 576, kppkxSquares, kppkxIndex},
    {198180864, 24, kxxkpSquares, kxxkpIndex},
    {402653184, 24, kxykpSquares, kxykpIndex},
    {301989888, 1152, kxpkpSquares, kxpkpIndex},
    {110886912, 27072, kppkpSquares, kppkpIndex},
    {35422208, 8648, kpppkSquares, kpppkIndex},
};

// The index scheme follows from the shape of the name: which men each side has besides its
// king, which of them are alike and which are pawns.
constexpr GtbScheme schemeOfName(std::string_view name) {
    // The search starts at 1 to pass over the first king. For "kqqkr" it finds 3, so w is "qq" and
    // b is "r", which leads to KXXKY.
    const size_t k2 = name.find('k', 1);
    const std::string_view w = name.substr(1, k2 - 1), b = name.substr(k2 + 1);
    const bool pawns = name.find('p') != std::string_view::npos;
    using S = GtbScheme;
    if (!pawns) {
        if (w.size() == 1 && b.empty())
            return S::KXK;
        if (w.size() == 1 && b.size() == 1)
            return S::KXKY;
        if (w.size() == 2 && b.empty())
            return w[0] == w[1] ? S::KXXK : S::KXYK;
        if (w.size() == 2 && b.size() == 1)
            return w[0] == w[1] ? S::KXXKY : S::KXYKZ;
        if (w.size() == 3 && b.empty()) {
            // Comparing neighbours is enough, because the names keep like pieces next to each
            // other.
            if (w[0] == w[1] && w[1] == w[2])
                return S::KXXXK;
            if (w[0] == w[1])
                return S::KXXYK;
            if (w[1] == w[2])
                return S::KXYYK;
            return S::KXYZK;
        }
        return S::NONE;
    }
    const bool bPawn = b == "p";
    if (w == "p")
        return b.empty() ? S::KPK : bPawn ? S::KPKP : S::NONE;
    // The names made of pawns alone have to be settled before the tests on w[1] == 'p' and w[2] ==
    // 'p' below, or "pp" would be taken for a piece and a pawn.
    if (w == "pp")
        return b.empty() ? S::KPPK : bPawn ? S::KPPKP : S::KPPKX;
    if (w == "ppp")
        return S::KPPPK;
    if (w.size() == 1)
        return bPawn ? S::KXKP : S::NONE;
    if (w.size() == 2 && w[1] == 'p')
        return b.empty() ? S::KXPK : bPawn ? S::KXPKP : S::KXPKY;
    if (w.size() == 2)
        return bPawn ? (w[0] == w[1] ? S::KXXKP : S::KXYKP) : S::NONE;
    if (w.size() == 3 && w[2] == 'p' && w[1] == 'p')
        return S::KXPPK;
    if (w.size() == 3 && w[2] == 'p')
        return w[0] == w[1] ? S::KXXPK : S::KXYPK;
    return S::NONE;
}

// The position in this list is the endgame id. Each side is spelled king first, then in the order
// q, r, b, n, p, and schemeOfName as well as gtbFindEndgame depend on that spelling.
constexpr const char* endgameNames[GTB_N_ENDGAMES] = {
    "kqk",   "krk",   "kbk",   "knk",   "kpk",   "kqkq",  "kqkr",  "kqkb",  "kqkn",  "krkr",  "krkb",
    "krkn",  "kbkb",  "kbkn",  "knkn",  "kqqk",  "kqrk",  "kqbk",  "kqnk",  "krrk",  "krbk",  "krnk",
    "kbbk",  "kbnk",  "knnk",  "kqkp",  "krkp",  "kbkp",  "knkp",  "kqpk",  "krpk",  "kbpk",  "knpk",
    "kppk",  "kpkp",  "kqqqk", "kqqrk", "kqqbk", "kqqnk", "kqrrk", "kqrbk", "kqrnk", "kqbbk", "kqbnk",
    "kqnnk", "krrrk", "krrbk", "krrnk", "krbbk", "krbnk", "krnnk", "kbbbk", "kbbnk", "kbnnk", "knnnk",
    "kqqkq", "kqqkr", "kqqkb", "kqqkn", "kqrkq", "kqrkr", "kqrkb", "kqrkn", "kqbkq", "kqbkr", "kqbkb",
    "kqbkn", "kqnkq", "kqnkr", "kqnkb", "kqnkn", "krrkq", "krrkr", "krrkb", "krrkn", "krbkq", "krbkr",
    "krbkb", "krbkn", "krnkq", "krnkr", "krnkb", "krnkn", "kbbkq", "kbbkr", "kbbkb", "kbbkn", "kbnkq",
    "kbnkr", "kbnkb", "kbnkn", "knnkq", "knnkr", "knnkb", "knnkn", "kqqpk", "kqrpk", "kqbpk", "kqnpk",
    "krrpk", "krbpk", "krnpk", "kbbpk", "kbnpk", "knnpk", "kqppk", "krppk", "kbppk", "knppk", "kqpkq",
    "kqpkr", "kqpkb", "kqpkn", "krpkq", "krpkr", "krpkb", "krpkn", "kbpkq", "kbpkr", "kbpkb", "kbpkn",
    "knpkq", "knpkr", "knpkb", "knpkn", "kppkq", "kppkr", "kppkb", "kppkn", "kqqkp", "kqrkp", "kqbkp",
    "kqnkp", "krrkp", "krbkp", "krnkp", "kbbkp", "kbnkp", "knnkp", "kqpkp", "krpkp", "kbpkp", "knpkp",
    "kppkp", "kpppk",
};

}  // namespace

const std::array<GtbEndgame, GTB_N_ENDGAMES + 1> gtbEndgames = [] {
    std::array<GtbEndgame, GTB_N_ENDGAMES + 1> t{};
    for (int id = 0; id < GTB_N_ENDGAMES; id++) {
        const GtbScheme s = schemeOfName(endgameNames[id]);
        const SchemeInfo& si = schemeInfo[int(s)];
        t[id] = {id, endgameNames[id], si.n, si.slices, s, si.toSquares, si.toIndex};
    }
    // Closing entry with a null name, so a loop can run to the end without knowing the count.
    t[GTB_N_ENDGAMES] = {GTB_N_ENDGAMES, nullptr, 0, 0, GtbScheme::NONE, nullptr, nullptr};
    return t;
}();

// Tells whether a man attacks a square on an empty board; men in between are not considered. The
// answer is meaningful once gtbBuildReverseMap has run. A pawn without the black bit counts as
// white.
bool gtbAttacks(int code, int from, int to) {
    const int kind = code & 7;
    const uint8_t bit =
        kind == GTB_PAWN ? ((code & GTB_BLACK_BIT) ? BPAWN_BIT : WPAWN_BIT) : uint8_t(1 << kind);
    return (gtbAttackMaps.reverse[from][to] & bit) != 0;
}

// Lists the squares a man can move to without capturing and returns their number. The list ends
// with GTB_NOSQUARE, so targets needs room for 28 entries: a queen has at most 27 moves. A square
// outside 0 to 63 or an unknown kind gives an empty list.
int gtbMoveTargets(int code, int from, uint64_t occupied, int* targets) {
    int n = 0;
    auto walk = [&](std::initializer_list<int> deltas, bool slides) {
        for (int d : deltas) {
            for (int t = to88(from) + d; !(t & 0x88); t += d) {
                const int sq = from88(t);
                // An occupied square ends the walk and is not listed, whoever stands on it.
                if (occupied >> sq & 1)
                    break;
                targets[n++] = sq;
                if (!slides)
                    break;
            }
        }
    };
    if (from >= 0 && from < 64) {
        switch (code & 7) {
        case GTB_KNIGHT:
            walk({33, 31, 18, 14, -33, -31, -18, -14}, false);
            break;
        case GTB_BISHOP:
            walk({15, 17, -15, -17}, true);
            break;
        case GTB_ROOK:
            walk({1, 16, -1, -16}, true);
            break;
        case GTB_QUEEN:
            walk({15, 17, -15, -17, 1, 16, -1, -16}, true);
            break;
        case GTB_KING:
            walk({1, 15, 16, 17, -1, -15, -16, -17}, false);
            break;
        case GTB_PAWN:
            if (code & (GTB_WHITE_BIT | GTB_BLACK_BIT)) {
                const bool white = code & GTB_WHITE_BIT;
                const bool onStart = rankOf(from) == (white ? 1 : 6);
                walk({white ? 16 : -16}, false);
                // n is 1 just when the single step was free. The double step tests its own target
                // alone, so without this a pawn could jump over a man in front of it.
                if (onStart && n == 1)
                    walk({white ? 32 : -32}, false);
            }
            break;
        default:
            break;
        }
    }
    targets[n] = GTB_NOSQUARE;
    return n;
}

// Three swaps sort the squares, so the order of the arguments does not matter; equal squares give
// -1. The numbers run from 0 for (0, 1, 2) to 61 + 1891 + 39711 = 41663 for (61, 62, 63).
int gtbTripleIndex(int a, int b, int c) {
    if (a > b)
        std::swap(a, b);
    if (b > c)
        std::swap(b, c);
    if (a > b)
        std::swap(a, b);
    if (a == b || b == c)
        return -1;
    return a + binomial2(b) + binomial3(c);
}

// Two independent 16-bit hashes give the start slot and the step. The step is odd and the table
// size a power of two, so a probe visits every slot before it repeats. "kqk" starts at slot 160
// with step 75.
void gtbNameHashSlot(const char* name, int* slot, int* step) {
    uint16_t h1 = 5381, h2 = 0;
    for (const char* p = name; *p; p++) {
        h1 = uint16_t(h1 * 31 + uint8_t(*p));
        h2 = uint16_t(h2 * 63 + uint8_t(*p));
    }
    *slot = h1 % NAME_HASH_SIZE;
    *step = (2 * h2 + 1) % NAME_HASH_SIZE;
}

// Both code lists end with 0. Their letters are joined into a name, so each side has to be listed
// king first and in the piece order of endgameNames, and the sides in the order used there: "kkq"
// is not found. When the result is false, id is left unchanged.
bool gtbFindEndgame(const unsigned char* firstCodes, const unsigned char* secondCodes, int* id) {
    static constexpr char letters[] = "-pnbrqk";
    char name[2 * GTB_MAX_MEN + 1];
    int len = 0;
    for (const unsigned char* side : {firstCodes, secondCodes}) {
        for (int i = 0; side[i] != 0; i++) {
            // The first test keeps the subscript inside letters, the second leaves room for the
            // closing zero in name.
            if (side[i] > GTB_KING || len == 2 * GTB_MAX_MEN)
                return false;  // no known endgame has such a side
            name[len++] = letters[side[i]];
        }
    }
    name[len] = '\0';
    // Threads may overwrite each other's value, which costs a full lookup at worst, as the name is
    // compared before the id is used. No other data is published through it, so relaxed order is
    // enough.
    const int last = gtbEndgameNameHash.lastFound.load(std::memory_order_relaxed);
    if (last >= 0 && std::strcmp(gtbEndgames[last].name, name) == 0) {
        *id = last;
        return true;
    }
    int slot, step;
    gtbNameHashSlot(name, &slot, &step);
    for (int tries = 0; tries < NAME_HASH_SIZE; tries++) {
        const int e = gtbEndgameNameHash.slots[slot];
        // An empty slot ends the search: buildNameHash would have put the name here, and entries
        // are not removed one by one.
        if (e < 0)
            return false;
        if (std::strcmp(gtbEndgames[e].name, name) == 0) {
            gtbEndgameNameHash.lastFound.store(e, std::memory_order_relaxed);
            *id = e;
            return true;
        }
        slot = (slot + step) % NAME_HASH_SIZE;
    }
    return false;
}

// Fills all tables in the order they need each other: the attack maps, then the reverse map made
// from them, then the normalisation, then the king pairs, which read both. With the reverse map
// still empty, buildKingPairs would number touching kings as well. The pair and triple tables
// after that depend on none of these.
void gtbBuildIndexTables() {
    buildNameHash();
    if (!gtbAttackMaps.built)
        buildAttackMaps();
    gtbBuildReverseMap();
    buildNormalisation();
    buildKingPairs();
    buildPairs();
    buildPawnPairs();
    buildPawnPairs48();
    buildPawnTriples48();
}

}  // namespace GaviotaProber
