#include "tbprobe.hpp"

#include "bitBoard.hpp"
#include "position.hpp"
#include "textio.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

std::unordered_map<int, int> TBProbe::maxDTM;
std::unordered_map<int, int> TBProbe::maxDTZ;
std::unordered_map<uint64_t, int> TBProbe::maxSubMateMemo;
bool TBProbe::tablesInitialized = false;

namespace {

struct Row {
    const char* material;
    int value;
};

// Mate-score constants of the Gaviota win/draw/loss scores: 31999 minus the
// longest mate in plies (the loser to move counts the full moves).
const Row dtmRows[] = {
    {"KQvK", 31979},
    {"KRvK", 31967},
    {"KPvK", 31943},
    {"KQQvK", 31979},
    {"KQRvK", 31967},
    {"KQBvK", 31979},
    {"KQNvK", 31979},
    {"KQPvK", 31943},
    {"KRRvK", 31967},
    {"KRBvK", 31967},
    {"KRNvK", 31967},
    {"KRPvK", 31943},
    {"KBBvK", 31961},
    {"KBNvK", 31933},
    {"KBPvK", 31937},
    {"KNNvK", 31998},
    {"KNPvK", 31943},
    {"KPPvK", 31935},
    {"KQvKQ", 31974},
    {"KRvKQ", 31929},
    {"KRvKR", 31961},
    {"KBvKQ", 31965},
    {"KBvKR", 31941},
    {"KBvKB", 31998},
    {"KNvKQ", 31957},
    {"KNvKR", 31919},
    {"KNvKB", 31998},
    {"KNvKN", 31998},
    {"KPvKQ", 31942},
    {"KPvKR", 31914},
    {"KPvKB", 31942},
    {"KPvKN", 31942},
    {"KPvKP", 31933},
    {"KPPvKP", 31745},
    // Computed by tools/tbMaxDist with the generator; KRBvKR needs longer mates
    // than the generator's codes hold and keeps the bound below.
    {"KQRvKR", 31929},
    {"KRRvKR", 31937},
    {"KRNvKR", 31918},
};

// Longest Syzygy distance to zeroing (1 + plies) over the positions whose result
// the 50-move rule leaves standing, either side to move; -1 for a material without a win.
const Row dtzRows[] = {
    {"KvK", -1},
    {"KQvK", 20},
    {"KRvK", 32},
    {"KBvK", -1},
    {"KNvK", -1},
    {"KPvK", 20},
    {"KQvKQ", 19},
    {"KNNvK", 1},
    {"KQQvK", 6},
    {"KPPvK", 14},
    {"KRRvK", 10},
    {"KRvKR", 7},
    {"KQBvK", 12},
    {"KQRvK", 8},
    {"KQNvK", 14},
    {"KRvKB", 35},
    {"KBvKB", 1},
    {"KQPvK", 6},
    {"KBBvK", 37},
    {"KBvKN", 2},
    {"KRPvK", 6},
    {"KNvKN", 1},
    {"KRvKN", 53},
    {"KPvKP", 21},
    {"KBvKP", 7},
    {"KRBvK", 24},
    {"KQvKN", 38},
    {"KRNvK", 24},
    {"KBPvK", 26},
    {"KNvKP", 16},
    {"KNPvK", 26},
    {"KQvKR", 62},
    {"KQvKB", 24},
    {"KRvKP", 25},
    {"KQvKP", 52},
    {"KBNvK", 65},
    {"KQQvKQQ", 87},
    {"KRRvKRR", 35},
    {"KQPPvKQ", 100},
    {"KRPvKRP", 73},
    // Computed by tools/tbMaxDist from the five-man Syzygy files.
    {"KQRvKR", 30},
    {"KRRvKR", 50},
    {"KRBvKR", 100},
    {"KRNvKR", 64},
    {"KRPvKR", 70},
};

// Materials of five and six men without a row: a bound that never claims a
// faster mate. 100 would turn on the exact-100 exception of the distance probe.
constexpr int DEFAULT_DTZ = 99;
// 254 plies: no material of up to five men has a longer mate.
constexpr int DEFAULT_DTM = 31745;

constexpr int32_t swapColours(int32_t id) {
    const uint32_t u = uint32_t(id);
    return int32_t((u >> 16) | (u << 16));
}

int32_t normalisedId(int32_t id) { return std::min(id, swapColours(id)); }

uint64_t memoKey(int32_t id, int pawnMoves) {
    return uint64_t(uint32_t(normalisedId(id))) | (uint64_t(pawnMoves) << 32);
}

int32_t materialIdOf(const TBProbe::PieceCounts& counts) {
    uint32_t id = 0;
    for (int p = 0; p < Piece::nPieceTypes; p++)
        id += MaterialId::weight(p) * uint32_t(counts[p]);
    return int32_t(id);
}

// MaterialId of a name such as KRPvKR.
int32_t materialIdOf(const std::string& name) {
    uint32_t id = 0;
    bool white = true;
    for (char c : name) {
        if (c == 'v')
            white = false;
        else if (c != 'K')
            id += MaterialId::weight(TextIO::pieceOfLetter(c, white));
    }
    return int32_t(id);
}

// Every material of nMen men (kings included, at most six), as a MaterialId.
std::vector<int32_t> allMaterials(int nMen) {
    std::vector<int32_t> ids;
    const char kinds[] = "QRBNP";
    std::vector<std::string> sides[5];  // by number of men besides the king
    sides[0].push_back("");
    for (int n = 1; n <= 4; n++)
        for (const std::string& s : sides[n - 1])
            for (int k = 0; k < 5; k++)
                if (s.empty() || std::string(kinds).find(s.back()) <= size_t(k))
                    sides[n].push_back(s + kinds[k]);
    const int others = nMen - 2;
    for (int w = 0; w <= others; w++)
        for (const std::string& ws : sides[w])
            for (const std::string& bs : sides[others - w])
                ids.push_back(materialIdOf("K" + ws + "vK" + bs));
    return ids;
}

}  // namespace

void TBProbe::initTables() {
    initMaxDTM();
    initMaxDTZ();
    for (int i = 0; i <= 4; i++) {
        PieceCounts counts = {};
        counts[Piece::WPAWN] = i;
        counts[Piece::BPAWN] = 4 - i;
        getMaxSubMateRec(counts, 20);
    }
    tablesInitialized = true;
}

void TBProbe::initMaxDTM() {
    for (int nMen = 4; nMen <= 5; nMen++) {
        for (int32_t id : allMaterials(nMen)) {
            maxDTM.emplace(id, DEFAULT_DTM);
            maxDTM.emplace(swapColours(id), DEFAULT_DTM);
        }
    }
    for (const Row& r : dtmRows) {
        const int32_t id = materialIdOf(r.material);
        maxDTM[id] = r.value;
        maxDTM[swapColours(id)] = r.value;
    }
}

void TBProbe::addMaxDTZ(int materialId, int value) {
    maxDTZ[materialId] = value;
    maxDTZ[swapColours(materialId)] = value;
}

void TBProbe::initMaxDTZ() {
    for (const Row& r : dtzRows)
        addMaxDTZ(materialIdOf(r.material), r.value);
    for (int nMen = 2; nMen <= 6; nMen++)
        for (int32_t id : allMaterials(nMen))
            if (maxDTZ.find(id) == maxDTZ.end())
                addMaxDTZ(id, DEFAULT_DTZ);
}

int TBProbe::getMaxDTM(int materialId) {
    auto it = maxDTM.find(materialId);
    return it == maxDTM.end() ? DEFAULT_DTM : it->second;
}

int TBProbe::getMaxDTZ(int materialId) {
    auto it = maxDTZ.find(materialId);
    if (it == maxDTZ.end())
        return 100;
    if (it->second < 0)
        return 0;
    return std::min(it->second + 2, 100);
}

int TBProbe::getMaxSubMate(const Position& pos) {
    int pawnMoves = 0;
    for (uint64_t m = pos.pieceBB[Piece::WPAWN]; m;)
        pawnMoves += 6 - (BitBoard::extractSquare(m) >> 3);
    for (uint64_t m = pos.pieceBB[Piece::BPAWN]; m;)
        pawnMoves += (BitBoard::extractSquare(m) >> 3) - 1;
    auto it = maxSubMateMemo.find(memoKey(int32_t(pos.materialId), pawnMoves));
    if (it != maxSubMateMemo.end())
        return it->second;
    PieceCounts counts = {};
    for (int p = Piece::WQUEEN; p < Piece::nPieceTypes; p++)
        if (p != Piece::BKING)
            counts[p] = BitBoard::bitCount(pos.pieceBB[p]);
    // The shared memo is read by all search threads without a lock, so a key it
    // lacks is worked out in a memo of this call's own.
    std::unordered_map<uint64_t, int> local;
    return subMateRec(counts, pawnMoves, local);
}

int TBProbe::getMaxSubMateRec(PieceCounts& counts, int pawnMoves) {
    return subMateRec(counts, pawnMoves, maxSubMateMemo);
}

int TBProbe::subMateRec(PieceCounts& counts, int pawnMoves, std::unordered_map<uint64_t, int>& memo) {
    assert(pawnMoves >= 0);
    const int nPawns = counts[Piece::WPAWN] + counts[Piece::BPAWN];
    if (5 * nPawns < pawnMoves)
        return 0;
    const int32_t id = materialIdOf(counts);
    const uint64_t key = memoKey(id, pawnMoves);
    if (auto it = memo.find(key); it != memo.end())
        return it->second;
    if (&memo != &maxSubMateMemo)
        if (auto it = maxSubMateMemo.find(key); it != maxSubMateMemo.end())
            return it->second;
    auto find = [&](int pm) { return subMateRec(counts, pm, memo); };

    // A pawn move: the same material starts a new phase.
    int result = pawnMoves == 0 ? 0 : find(pawnMoves - 1) + getMaxDTZ(id);
    for (int i = 0; i < Piece::nPieceTypes; i++) {
        if (counts[i] <= 0)
            continue;
        counts[i]--;
        const bool pawn = i == Piece::WPAWN || i == Piece::BPAWN;
        const int dtz = getMaxDTZ(id - int32_t(MaterialId::weight(i)));
        for (int j = 0; j <= (pawn ? 5 : 0) && pawnMoves - j >= 0; j++)
            result = std::max(result, find(pawnMoves - j) + dtz);
        counts[i]++;
    }
    for (int white = 1; white >= 0; white--) {
        const int pawn = white ? Piece::WPAWN : Piece::BPAWN;
        if (counts[pawn] <= 0)
            continue;
        for (int type : {Piece::WQUEEN, Piece::WROOK, Piece::WBISHOP, Piece::WKNIGHT}) {
            const int promoted = white ? type : Piece::makeBlack(type);
            counts[pawn]--;
            counts[promoted]++;
            const int dtz =
                getMaxDTZ(id - int32_t(MaterialId::weight(pawn)) + int32_t(MaterialId::weight(promoted)));
            result = std::max(result, find(pawnMoves) + dtz);
            counts[promoted]--;
            counts[pawn]++;
        }
    }
    memo[key] = result;
    return result;
}
