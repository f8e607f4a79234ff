#pragma once
// Gaviota endgames and position indexes: the constant table of the 145 endgames the prober
// knows, the look-up of an endgame by its men, and the squares-to-index functions of the 25
// index schemes with their inverses. gtbBuildIndexTables (called by gtbInit, while no probe
// runs) fills the sub-index tables; afterwards every probing thread only reads them.
#include <array>
#include <cstdint>

namespace GaviotaProber {

// Gaviota piece codes; their letters are "-pnbrqk"[code].
constexpr int GTB_NOPIECE = 0;
constexpr int GTB_PAWN = 1;
constexpr int GTB_KNIGHT = 2;
constexpr int GTB_BISHOP = 3;
constexpr int GTB_ROOK = 4;
constexpr int GTB_QUEEN = 5;
constexpr int GTB_KING = 6;
// Colour bits of the attack test's piece code.
constexpr int GTB_WHITE_BIT = 64;
constexpr int GTB_BLACK_BIT = 128;

constexpr int GTB_NOSQUARE = 64;  // ends a square list; "no en-passant square"
constexpr int GTB_N_ENDGAMES = 145;
constexpr int GTB_MAX_MEN = 5;
constexpr uint32_t GTB_NO_INDEX = 0xFFFFFFFFu;  // the index a refused position gets (-1)

// Square lists start with the king and follow the side's order in the endgame name; they end with 64.
using SquaresToIndex = bool (*)(const int* firstSq, const int* secondSq, uint32_t* index);
using IndexToSquares = void (*)(uint32_t index, int* firstSq, int* secondSq);

enum class GtbScheme : uint8_t {
    KXK,
    KXKY,
    KXYK,
    KXXK,
    KXXXK,
    KXXYK,
    KXYYK,
    KXYZK,
    KXXKY,
    KXYKZ,
    KPK,
    KXKP,
    KXPK,
    KPPK,
    KPKP,
    KXXPK,
    KXYPK,
    KXPPK,
    KXPKY,
    KPPKX,
    KXXKP,
    KXYKP,
    KXPKP,
    KPPKP,
    KPPPK,
    NONE
};
constexpr int GTB_N_SCHEMES = 25;

// Constant part of an endgame record; the record with id 145 and no name ends the table.
struct GtbEndgame {
    int id;
    const char* name;  // first side's letters, then the second side's, each king first
    uint32_t n;        // index count
    uint32_t slices;   // kept for completeness; the probes do not use it
    GtbScheme scheme;
    IndexToSquares toSquares;
    SquaresToIndex toIndex;
};
extern const std::array<GtbEndgame, GTB_N_ENDGAMES + 1> gtbEndgames;

// Men of an endgame besides the kings: 3 for ids 0-4, 4 for 5-34, 5 for 35-144.
constexpr int gtbMenOf(int id) { return id < 5 ? 3 : id < 35 ? 4 : 5; }

// Fills the attack maps (once), the reverse map, the sub-index tables and the name hash.
void gtbBuildIndexTables();

// Finds the endgame of the two sides' piece codes (lists ended by 0, king first, descending).
bool gtbFindEndgame(const unsigned char* firstCodes, const unsigned char* secondCodes, int* id);

// Name-hash probe sequence of a name: start slot and step.
void gtbNameHashSlot(const char* name, int* slot, int* step);

// Attack test on an empty board: code is a piece code with GTB_WHITE_BIT or GTB_BLACK_BIT.
bool gtbAttacks(int code, int from, int to);

// Makes the reverse map from the per-square attack maps, which gtbBuildIndexTables builds first;
// called before them it prints "Wrong initialization order of data" and ends the program.
void gtbBuildReverseMap();

// The squares a piece can move to from `from` without capturing (an occupancy has no colours):
// rays stop before the first occupied square; a pawn (code with its colour bit) steps forward,
// two squares from its first rank when both are empty. The list ends with 64; returns its length.
constexpr int GTB_MAX_MOVE_TARGETS = 28;  // 27 queen moves and the end mark
int gtbMoveTargets(int code, int from, uint64_t occupied, int* targets);

// Symmetry flags of the king pair (second side's king, first side's king):
// 1 mirror files, 2 mirror ranks, 4 exchange file and rank.
extern uint8_t gtbNormalisation[64][64];
extern int16_t gtbKingPairIndex[64][64];          // 0..461 for a normalised pair, -1 otherwise
extern int16_t gtbPairIndex[64][64];              // 0..2015, -1 on equal squares
extern int16_t gtbPawnPairIndex[24][48];          // [slot of leading pawn][48-number of the other]
extern int16_t gtbPawnPair48Index[48][48];        // [55 - p][55 - q]
extern int16_t gtbPawnTriple48Index[48][48][48];  // [p - 8][q - 8][r - 8]

constexpr int GTB_KING_PAIRS = 462;
constexpr int GTB_PAIRS = 2016;
constexpr int GTB_TRIPLES = 41664;
constexpr int GTB_PAWN_PAIRS = 576;
constexpr int GTB_PAWN_PAIRS48 = 1128;
constexpr int GTB_PAWN_TRIPLES48 = 8648;

int gtbTripleIndex(int a, int b, int c);  // -1 unless the squares are distinct

}  // namespace GaviotaProber
