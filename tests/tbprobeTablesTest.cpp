/*
 * Checks the distance bounds that TBProbe keeps per material, using look-ups and a few parsed
 * positions, with no table files probed. Short names such as "KQvK" are turned into material ids
 * by summing piece weights, and a generator lists the distinct materials for a given number of
 * men. Since a material and its colour-swapped twin count as one, ids are compared by the smaller
 * of the two. The tests start from single known rows, go on to completeness, and end with the
 * sub-mate bounds that combine rows over captures and pawn moves.
 */
#include "tbprobe.hpp"

#include "computerPlayer.hpp"
#include "position.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

class TBProbeTablesTest : public ::testing::Test {
protected:
    void SetUp() override { ComputerPlayer::initEngine(); }
};

// Sums one weight per piece: letters before 'v' count as white, those after it as black. Kings add
// nothing, so "KvK" gives 0. The order of letters within a side doesn't matter.
int32_t idOf(const std::string& name) {
    uint32_t id = 0;
    bool white = true;
    for (char c : name) {
        int p = Piece::EMPTY;
        switch (c) {
        case 'v':
            white = false;
            continue;
        case 'K':
            continue;
        case 'Q':
            p = Piece::WQUEEN;
            break;
        case 'R':
            p = Piece::WROOK;
            break;
        case 'B':
            p = Piece::WBISHOP;
            break;
        case 'N':
            p = Piece::WKNIGHT;
            break;
        case 'P':
            p = Piece::WPAWN;
            break;
        }
        id += MaterialId::weight(white ? p : Piece::makeBlack(p));
    }
    return int32_t(id);
}

// Each colour's pieces fill one 16-bit half of the id, so exchanging the halves turns KQvK into
// KvKQ. The shifts are done unsigned to keep a set top bit from being smeared into the lower half.
int32_t swapped(int32_t id) { return int32_t((uint32_t(id) >> 16) | (uint32_t(id) << 16)); }

// Every material of n men: names by colour-normalised id.
std::map<int32_t, std::string> materials(int nMen) {
    std::map<int32_t, std::string> out;
    const std::string kinds = "QRBNP";
    // Index n holds the piece strings of n men besides the king, starting from the empty string.
    // Four is enough for six men in all.
    std::vector<std::string> sides[5] = {{""}};
    // A string is only extended by its last letter or a later one in QRBNP, so "QR" is built but
    // "RQ" is not, and each combination appears once.
    for (int n = 1; n <= 4; n++)
        for (const std::string& s : sides[n - 1])
            for (size_t k = 0; k < kinds.size(); k++)
                if (s.empty() || kinds.find(s.back()) <= k)
                    sides[n].push_back(s + kinds[k]);
    for (int w = 0; w <= nMen - 2; w++)
        for (const std::string& ws : sides[w])
            for (const std::string& bs : sides[nMen - 2 - w]) {
                const std::string name = "K" + ws + "vK" + bs;
                const int32_t id = idOf(name);
                // The mirrored material maps to the same key and emplace keeps the first name, so
                // KvKQ stays and KQvK is dropped.
                out.emplace(std::min(id, swapped(id)), name);
            }
    return out;
}

}  // namespace

TEST_F(TBProbeTablesTest, ListedRows) {
    struct Case {
        const char* material;
        int dtz;
        int dtm;  // 0: no row
    } cases[] = {
        {"KvK", -1, 0},       {"KQvK", 20, 31979}, {"KRvK", 32, 31967},  {"KBvK", -1, 0},
        {"KNvK", -1, 0},      {"KPvK", 20, 31943}, {"KQvKR", 62, 31929}, {"KBNvK", 65, 31933},
        {"KRvKN", 53, 31919}, {"KNNvK", 1, 31998}, {"KPvKP", 21, 31933}, {"KQQvKQQ", 87, 0},
        {"KRPvKRP", 73, 0},   {"KQPPvKQ", 100, 0}, {"KRRvKRR", 35, 0},
    };
    for (const Case& c : cases) {
        const int32_t id = idOf(c.material);
        // Both colourings must have their own row with the same value.
        for (int32_t key : {id, swapped(id)}) {
            ASSERT_EQ(TBProbe::maxDTZ.count(key), 1u) << c.material;
            EXPECT_EQ(TBProbe::maxDTZ.at(key), c.dtz) << c.material;
            if (c.dtm) {
                ASSERT_EQ(TBProbe::maxDTM.count(key), 1u) << c.material;
                EXPECT_EQ(TBProbe::maxDTM.at(key), c.dtm) << c.material;
            } else if (std::string(c.material).size() <= 4) {
                EXPECT_EQ(TBProbe::maxDTM.count(key), 0u) << c.material;
            }
        }
    }
}

// Every material a probe can meet has a row, so the lock-free look-ups never miss.
TEST_F(TBProbeTablesTest, EveryMaterialHasARow) {
    // Indexed by men. For four men, two pieces on one side give 15 materials and one on each side
    // 25 ordered pairs, or 15 once mirrors are merged: 30.
    const size_t expectedRows[7] = {0, 0, 1, 5, 30, 110, 365};
    std::set<int32_t> dtzRows, dtmRows;
    for (auto [id, v] : TBProbe::maxDTZ) {
        dtzRows.insert(std::min(id, swapped(id)));
        EXPECT_TRUE(v == -1 || (v >= 1 && v <= 100)) << id << " " << v;
        EXPECT_EQ(TBProbe::maxDTZ.count(swapped(id)), 1u) << id;
    }
    for (auto [id, v] : TBProbe::maxDTM) {
        dtmRows.insert(std::min(id, swapped(id)));
        // Scores are 31999 minus the plies to mate, so 31998 is mate in one ply and 31745 mate in
        // 254.
        EXPECT_GE(v, 31745) << id;
        EXPECT_LE(v, 31998) << id;
    }
    // 1 + 5 + 30 + 110 + 365.
    EXPECT_EQ(dtzRows.size(), 511u);
    // 30 four-man and 110 five-man materials, plus the three three-man ones checked at the end.
    EXPECT_EQ(dtmRows.size(), 143u);
    for (int n = 2; n <= 6; n++) {
        const auto ids = materials(n);
        EXPECT_EQ(ids.size(), expectedRows[n]) << n;
        for (const auto& [id, name] : ids) {
            EXPECT_EQ(dtzRows.count(id), 1u) << name;
            if (n >= 4 && n <= 5) {
                EXPECT_EQ(dtmRows.count(id), 1u) << name;
            }
        }
    }
    for (const char* m : {"KQvK", "KRvK", "KPvK"})
        EXPECT_EQ(dtmRows.count(std::min(idOf(m), swapped(idOf(m)))), 1u) << m;
}

// The term is the row plus 2, capped at 100: 20 becomes 22 and 99 becomes 100. The -1 of KvK
// becomes 0, and a missing row gives 100.
TEST_F(TBProbeTablesTest, MaxDTZTerm) {
    EXPECT_EQ(TBProbe::getMaxDTZ(idOf("KvK")), 0);
    EXPECT_EQ(TBProbe::getMaxDTZ(idOf("KQvK")), 22);
    EXPECT_EQ(TBProbe::getMaxDTZ(idOf("KvKQ")), 22);
    EXPECT_EQ(TBProbe::getMaxDTZ(idOf("KQPPvKQ")), 100);
    EXPECT_EQ(TBProbe::getMaxDTZ(idOf("KQQQQvKQQQ")), 100);  // no row
    // A row without a computed value never claims the exact 100.
    EXPECT_EQ(TBProbe::maxDTZ.at(idOf("KQQQvKQ")), 99);
    EXPECT_EQ(TBProbe::getMaxDTZ(idOf("KQQQvKQ")), 100);
    EXPECT_EQ(TBProbe::getMaxDTM(idOf("KQvK")), 31979);
    EXPECT_EQ(TBProbe::getMaxDTM(idOf("KvKR")), 31967);
    EXPECT_EQ(TBProbe::getMaxDTM(idOf("KQRBvKQR")), 31745);  // no row
}

TEST_F(TBProbeTablesTest, SubMate) {
    struct Case {
        const char* fen;
        int subMate;
    } cases[] = {
        {"8/8/3k4/8/8/8/1Q6/2K5 w - - 0 1", 0},
        {"8/8/3k4/8/8/3r4/1Q6/2K5 w - - 0 1", 34},  // the queen taken: KvKR
        {"8/8/3k4/8/8/4R3/q7/2K5 b - - 0 1", 34},
        {"8/2P5/3k4/8/8/8/8/2K5 w - - 0 1", 34},   // the pawn promotes to a rook
        {"8/8/3k4/8/8/8/2P5/2K5 w - - 0 1", 144},  // five pawn moves of 22 on top
        {"8/2p5/3k4/8/8/8/8/2K5 w - - 0 1", 144},
    };
    for (const Case& c : cases) {
        Position pos = TextIO::parseFen(c.fen);
        EXPECT_EQ(TBProbe::getMaxSubMate(pos), c.subMate) << c.fen;
    }
}

TEST_F(TBProbeTablesTest, PrimedMemo) {
    auto key = [](const std::string& m, int pawnMoves) {
        const int32_t id = idOf(m);
        // The id fills the low 32 bits and the pawn-move count the high ones. Without the unsigned
        // cast, a negative id would sign-extend over the count.
        return uint64_t(uint32_t(std::min(id, swapped(id)))) | (uint64_t(pawnMoves) << 32);
    };
    for (const char* m : {"KPPPPvK", "KPPPvKP", "KPPvKPP", "KPvKPPP", "KvKPPPP"})
        EXPECT_EQ(TBProbe::maxSubMateMemo.count(key(m, 20)), 1u) << m;
    for (int pm = 0; pm <= 10; pm++)
        EXPECT_EQ(TBProbe::maxSubMateMemo.count(key("KRPvKRP", pm)), 1u) << pm;

    // Every key of up to six men is there: each material with every pawn-move count.
    for (int n = 2; n <= 6; n++) {
        for (const auto& [id, name] : materials(n)) {
            const int nPawns = int(std::count(name.begin(), name.end(), 'P'));
            // A pawn has at most five single steps before its promoting move, hence 0 to 5 per
            // pawn.
            for (int pm = 0; pm <= 5 * nPawns; pm++)
                ASSERT_EQ(TBProbe::maxSubMateMemo.count(key(name, pm)), 1u) << name << " " << pm;
        }
    }
    int largest = 0;
    for (auto [k, v] : TBProbe::maxSubMateMemo)
        largest = std::max(largest, v);
    // Far from the mate-score threshold, so the Syzygy win scores stay mate-like.
    EXPECT_GT(largest, 0);
    EXPECT_LT(largest, 31998 - 16000 - 100);
}
