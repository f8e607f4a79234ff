/*
 * Checks the arithmetic that turns endgame positions into table indexes and back, along with the
 * endgame list, the name look-up and the move generator. The tests in the IndexTables fixture need
 * the lookup tables it builds once beforehand. Expected member names and index counts come from
 * the schemeCases list, while random placements and decoded indexes exercise the toIndex and
 * toSquares functions of each endgame. Square lists end with 64 and piece code lists with 0, and
 * the first entry of each is the king. The last test stands outside the fixture because it needs
 * those tables not to have been built.
 */
#include "gtb/gtbIndex.hpp"
#include "testData.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gp = GaviotaProber;

namespace {

struct IndexTables : ::testing::Test {
    // Runs once before the first test of the suite. The tests only read the tables, so they can
    // run in any order.
    static void SetUpTestSuite() { gp::gtbBuildIndexTables(); }
};

// The index schemes and their members, as the format defines them.
struct SchemeCase {
    gp::GtbScheme scheme;
    // Number of indexes, the same for all members. It is a product of the factor ranges, so kqk
    // has 462 king pairs * 64 squares = 29568.
    uint32_t n;
    std::vector<std::string> members;
};
// Like men share one factor: kqqk has 462 * 2016 unordered pairs = 931392, while kqrk has 462 * 64
// * 64 = 1892352. With pawns the leading factor is a pawn range instead of the king pairs: kpk has
// 24 * 64 * 64 = 98304.
const std::vector<SchemeCase> schemeCases = {
    {gp::GtbScheme::KXK, 29568, {"kqk", "krk", "kbk", "knk"}},
    {gp::GtbScheme::KXKY,
     1892352,
     {"kqkq", "kqkr", "kqkb", "kqkn", "krkr", "krkb", "krkn", "kbkb", "kbkn", "knkn"}},
    {gp::GtbScheme::KXYK, 1892352, {"kqrk", "kqbk", "kqnk", "krbk", "krnk", "kbnk"}},
    {gp::GtbScheme::KXXK, 931392, {"kqqk", "krrk", "kbbk", "knnk"}},
    {gp::GtbScheme::KXXXK, 19248768, {"kqqqk", "krrrk", "kbbbk", "knnnk"}},
    {gp::GtbScheme::KXXYK, 59609088, {"kqqrk", "kqqbk", "kqqnk", "krrbk", "krrnk", "kbbnk"}},
    {gp::GtbScheme::KXYYK, 59609088, {"kqrrk", "kqbbk", "kqnnk", "krbbk", "krnnk", "kbnnk"}},
    {gp::GtbScheme::KXYZK, 121110528, {"kqrbk", "kqrnk", "kqbnk", "krbnk"}},
    {gp::GtbScheme::KXXKY,
     59609088,
     {"kqqkq", "kqqkr", "kqqkb", "kqqkn", "krrkq", "krrkr", "krrkb", "krrkn", "kbbkq", "kbbkr", "kbbkb",
      "kbbkn", "knnkq", "knnkr", "knnkb", "knnkn"}},
    {gp::GtbScheme::KXYKZ, 121110528, {"kqrkq", "kqrkr", "kqrkb", "kqrkn", "kqbkq", "kqbkr",
                                       "kqbkb", "kqbkn", "kqnkq", "kqnkr", "kqnkb", "kqnkn",
                                       "krbkq", "krbkr", "krbkb", "krbkn", "krnkq", "krnkr",
                                       "krnkb", "krnkn", "kbnkq", "kbnkr", "kbnkb", "kbnkn"}},
    {gp::GtbScheme::KPK, 98304, {"kpk"}},
    {gp::GtbScheme::KXKP, 6291456, {"kqkp", "krkp", "kbkp", "knkp"}},
    {gp::GtbScheme::KXPK, 6291456, {"kqpk", "krpk", "kbpk", "knpk"}},
    {gp::GtbScheme::KPPK, 2359296, {"kppk"}},
    {gp::GtbScheme::KPKP, 4718592, {"kpkp"}},
    {gp::GtbScheme::KXXPK, 198180864, {"kqqpk", "krrpk", "kbbpk", "knnpk"}},
    {gp::GtbScheme::KXYPK, 402653184, {"kqrpk", "kqbpk", "kqnpk", "krbpk", "krnpk", "kbnpk"}},
    {gp::GtbScheme::KXPPK, 150994944, {"kqppk", "krppk", "kbppk", "knppk"}},
    {gp::GtbScheme::KXPKY,
     402653184,
     {"kqpkq", "kqpkr", "kqpkb", "kqpkn", "krpkq", "krpkr", "krpkb", "krpkn", "kbpkq", "kbpkr", "kbpkb",
      "kbpkn", "knpkq", "knpkr", "knpkb", "knpkn"}},
    {gp::GtbScheme::KPPKX, 150994944, {"kppkq", "kppkr", "kppkb", "kppkn"}},
    {gp::GtbScheme::KXXKP, 198180864, {"kqqkp", "krrkp", "kbbkp", "knnkp"}},
    {gp::GtbScheme::KXYKP, 402653184, {"kqrkp", "kqbkp", "kqnkp", "krbkp", "krnkp", "kbnkp"}},
    {gp::GtbScheme::KXPKP, 301989888, {"kqpkp", "krpkp", "kbpkp", "knpkp"}},
    {gp::GtbScheme::KPPKP, 110886912, {"kppkp"}},
    {gp::GtbScheme::KPPPK, 35422208, {"kpppk"}},
};

// The position in the string is the piece code, so 'p' gives 1 and 'k' gives 6. The dash fills
// place 0, which serves as the end mark of code lists.
int codeOf(char c) { return int(std::string_view("-pnbrqk").find(c)); }

// The codes of the two sides of an endgame name, each list ended by 0.
void codesOf(const std::string& name, std::vector<unsigned char>& first, std::vector<unsigned char>& second) {
    // The search skips the leading king, so it finds the one that opens the second side. "kqkr"
    // splits at 2 into {6, 5, 0} and {6, 4, 0}.
    const size_t k2 = name.find('k', 1);
    first.clear();
    second.clear();
    for (size_t i = 0; i < name.size(); i++)
        (i < k2 ? first : second).push_back(static_cast<unsigned char>(codeOf(name[i])));
    first.push_back(0);
    second.push_back(0);
}

std::string squaresText(const int* w, const int* b) {
    std::ostringstream os;
    os << "w";
    // There is no length argument, so a list without its closing 64 would be read past its end.
    for (int i = 0; w[i] != 64; i++)
        os << " " << w[i];
    os << " b";
    for (int i = 0; b[i] != 64; i++)
        os << " " << b[i];
    return os.str();
}

// A random placement of an endgame's men on distinct squares, pawns on ranks 2-7, kings apart.
void randomPlacement(const std::string& name, std::mt19937& rng, int* w, int* b) {
    std::vector<unsigned char> first, second;
    codesOf(name, first, second);
    // When the kings touch, the whole placement is drawn again rather than one king moved. Other
    // rules of chess are not checked, so a side may stand in check.
    for (;;) {
        std::set<int> used;
        bool ok = true;
        // Both calls share the set of used squares, which keeps the men of the two sides apart as
        // well.
        auto place = [&](const std::vector<unsigned char>& codes, int* out) {
            size_t i = 0;
            for (; codes[i] != 0; i++) {
                int sq;
                do {
                    sq = int(rng() % 64);
                    // Squares 8 to 55 are ranks 2 to 7, the only ones where a pawn has an index.
                    if (codes[i] == gp::GTB_PAWN)
                        sq = 8 + int(rng() % 48);
                } while (used.count(sq));
                used.insert(sq);
                out[i] = sq;
            }
            out[i] = 64;
        };
        place(first, w);
        place(second, b);
        // Kings are apart when they differ by at least two files or two ranks: a1 and c1 pass with
        // df = 2, a1 and b2 fail with 1 and 1.
        const int df = std::abs((w[0] & 7) - (b[0] & 7)), dr = std::abs((w[0] >> 3) - (b[0] >> 3));
        ok = df > 1 || dr > 1;
        if (ok)
            return;
    }
}

}  // namespace

TEST_F(IndexTables, EndgameTableMatchesTheFormat) {
    // The entry after the last endgame closes the table with a null name and its own position as
    // id.
    EXPECT_EQ(gp::gtbEndgames[gp::GTB_N_ENDGAMES].id, 145);
    EXPECT_EQ(gp::gtbEndgames[gp::GTB_N_ENDGAMES].name, nullptr);
    std::map<std::string, int> members;
    for (const auto& c : schemeCases)
        for (const auto& m : c.members)
            members[m] = int(c.scheme);
    // A name listed under two schemes would shrink the map but not the sum n. Both being 145 shows
    // that schemeCases has no duplicates.
    EXPECT_EQ(members.size(), 145u);
    int n = 0;
    for (const auto& c : schemeCases)
        n += int(c.members.size());
    for (int id = 0; id < gp::GTB_N_ENDGAMES; id++) {
        const gp::GtbEndgame& eg = gp::gtbEndgames[id];
        ASSERT_NE(eg.name, nullptr) << id;
        EXPECT_EQ(eg.id, id);
        EXPECT_EQ(int(std::strlen(eg.name)), gp::gtbMenOf(id)) << eg.name;
        // Checked before the look-up below, since operator[] on the map would quietly insert a
        // missing name with scheme 0.
        ASSERT_TRUE(members.count(eg.name)) << eg.name;
        EXPECT_EQ(int(eg.scheme), members[eg.name]) << eg.name;
        const auto& c = *std::find_if(schemeCases.begin(), schemeCases.end(),
                                      [&](const SchemeCase& s) { return s.scheme == eg.scheme; });
        EXPECT_EQ(eg.n, c.n) << eg.name;
        EXPECT_NE(eg.toIndex, nullptr);
        EXPECT_NE(eg.toSquares, nullptr);
    }
    EXPECT_EQ(n, 145);
    EXPECT_EQ(std::string(gp::gtbEndgames[0].name), "kqk");
    EXPECT_EQ(std::string(gp::gtbEndgames[4].name), "kpk");
    EXPECT_EQ(std::string(gp::gtbEndgames[34].name), "kpkp");
    EXPECT_EQ(std::string(gp::gtbEndgames[144].name), "kpppk");
    // Slice counts: 1 without pawns, else the range of the leading factor.
    EXPECT_EQ(gp::gtbEndgames[0].slices, 1u);
    // A slice of kpk covers 64 * 64 = 4096 king placements, and 98304 / 4096 = 24. The others
    // divide out the same way: kpkp has 24 * 48 = 1152 slices and kppkp 24 * 1128 = 27072.
    EXPECT_EQ(gp::gtbEndgames[4].slices, 24u);
    EXPECT_EQ(gp::gtbEndgames[33].slices, 576u);
    EXPECT_EQ(gp::gtbEndgames[34].slices, 1152u);
    EXPECT_EQ(gp::gtbEndgames[143].slices, 27072u);
    EXPECT_EQ(gp::gtbEndgames[144].slices, 8648u);
}

TEST_F(IndexTables, NameHashAndLookUp) {
    int slot, step;
    // The exact slot and step are pinned, so a change to the hash shows here even if the look-ups
    // below still agree with each other.
    gp::gtbNameHashSlot("", &slot, &step);
    EXPECT_EQ(slot, 261);
    EXPECT_EQ(step, 1);
    gp::gtbNameHashSlot("kqk", &slot, &step);
    EXPECT_EQ(slot, 160);
    EXPECT_EQ(step, 75);
    std::vector<unsigned char> first, second;
    for (int pass = 0; pass < 2; pass++) {  // the second pass also meets the last-found shortcut
        for (int id = 0; id < gp::GTB_N_ENDGAMES; id++) {
            codesOf(gp::gtbEndgames[id].name, first, second);
            // Reset for each endgame, so a look-up that writes nothing can't pass with the id left
            // over from the previous round.
            int found = -1;
            EXPECT_TRUE(gp::gtbFindEndgame(first.data(), second.data(), &found)) << gp::gtbEndgames[id].name;
            EXPECT_EQ(found, id);
            // Asking for the same endgame twice in a row must give the same id, whichever way it
            // is found.
            EXPECT_TRUE(gp::gtbFindEndgame(first.data(), second.data(), &found));
            EXPECT_EQ(found, id);
        }
    }
    // "kkq" has the men of kqk with the sides exchanged and is not found: the look-up doesn't swap
    // sides itself. The others have no entry, among them "kk" with bare kings and names with six
    // men.
    for (const char* name : {"kkq", "kqqqqk", "kpppkp", "kqqkqq", "kk"}) {
        codesOf(name, first, second);
        int found = -7;
        EXPECT_FALSE(gp::gtbFindEndgame(first.data(), second.data(), &found)) << name;
    }
    // The first list has seven men before its 0, and the last holds the code 9, beyond the king's
    // 6. Both must be refused rather than used for the hash.
    const unsigned char tooMany[] = {6, 5, 5, 5, 5, 5, 5, 0}, king[] = {6, 0}, bad[] = {6, 9, 0};
    int found;
    EXPECT_FALSE(gp::gtbFindEndgame(tooMany, king, &found));
    EXPECT_FALSE(gp::gtbFindEndgame(bad, king, &found));
}

TEST_F(IndexTables, SubIndexEdgeValues) {
    int pairs = 0;
    for (int s = 0; s < 64; s++)
        for (int f = 0; f < 64; f++)
            if (gp::gtbKingPairIndex[s][f] >= 0) {
                pairs++;
                // A king pair that has a number is already in normal form, so no symmetry remains
                // to be applied to it.
                EXPECT_EQ(gp::gtbNormalisation[s][f], 0) << s << " " << f;
            }
    EXPECT_EQ(pairs, 462);
    // The last of 64 * 63 / 2 = 2016 unordered pairs has number 2015. Order doesn't matter, and a
    // square paired with itself gives -1.
    EXPECT_EQ(gp::gtbPairIndex[62][63], 2015);
    EXPECT_EQ(gp::gtbPairIndex[63][62], 2015);
    EXPECT_EQ(gp::gtbPairIndex[0][1], 0);
    EXPECT_EQ(gp::gtbPairIndex[5][5], -1);
    // There are 64 * 63 * 62 / 6 = 41664 unordered triples, so the highest number is 41663. A
    // repeated square gives -1, as with pairs.
    EXPECT_EQ(gp::gtbTripleIndex(61, 62, 63), 41663);
    EXPECT_EQ(gp::gtbTripleIndex(63, 61, 62), 41663);
    EXPECT_EQ(gp::gtbTripleIndex(0, 1, 2), 0);
    EXPECT_EQ(gp::gtbTripleIndex(4, 4, 9), -1);

    // Pawn pairs: row r holds 47 - 2r numbers, 576 in all, numbered in order.
    int next = 0;
    for (int r = 0; r < 24; r++) {
        int inRow = 0;
        for (int c = 0; c < 48; c++)
            if (gp::gtbPawnPairIndex[r][c] >= 0) {
                // The counter runs on across rows, so this also catches gaps and repeated numbers,
                // not just a wrong total.
                EXPECT_EQ(gp::gtbPawnPairIndex[r][c], next++);
                inRow++;
            }
        // Row 0 holds 47 numbers and row 23 just one. Over all rows that is 24 * 47 - 2 * 276 =
        // 576.
        EXPECT_EQ(inRow, 47 - 2 * r) << "row " << r;
    }
    EXPECT_EQ(next, 576);

    std::set<int> pp48;
    for (int u = 0; u < 48; u++)
        for (int v = 0; v < 48; v++) {
            EXPECT_EQ(gp::gtbPawnPair48Index[u][v], gp::gtbPawnPair48Index[v][u]);
            if (u != v)
                pp48.insert(gp::gtbPawnPair48Index[u][v]);
        }
    // There are 48 * 47 / 2 = 1128 unordered pairs of different squares, and each must have a
    // number of its own.
    EXPECT_EQ(pp48.size(), 1128u);
    EXPECT_EQ(*pp48.rbegin(), 1127);
}

TEST_F(IndexTables, PawnTriplesIgnoreOrderAndMirror) {
    std::set<int> seen;
    int valid = 0;
    for (int a = 8; a < 56; a++)
        for (int b = a + 1; b < 56; b++)
            for (int c = b + 1; c < 56; c++) {
                // Pawn squares run from 8 to 55 while the table counts from 0, hence the shift by
                // 8 in each place.
                const int v = gp::gtbPawnTriple48Index[a - 8][b - 8][c - 8];
                const int perms[6][3] = {{a, b, c}, {a, c, b}, {b, a, c}, {b, c, a}, {c, a, b}, {c, b, a}};
                for (const auto& p : perms)
                    ASSERT_EQ(gp::gtbPawnTriple48Index[p[0] - 8][p[1] - 8][p[2] - 8], v);
                // Of three pawns at least two stand on the same half of the board. Triples with
                // that majority on files a to d are numbered; the rest get -1, and their mirror
                // image has the number instead.
                const int onQueenSide = ((a & 7) < 4) + ((b & 7) < 4) + ((c & 7) < 4);
                if (onQueenSide >= 2) {
                    ASSERT_GE(v, 0);
                    seen.insert(v);
                    valid++;
                } else {
                    ASSERT_EQ(v, -1);
                    ASSERT_GE(gp::gtbPawnTriple48Index[(a ^ 7) - 8][(b ^ 7) - 8][(c ^ 7) - 8], 0);
                }
            }
    // Half of the 48 * 47 * 46 / 6 = 17296 triples. As none is negative, 8648 different numbers
    // with a maximum of 8647 fill the range without gaps.
    EXPECT_EQ(valid, 8648);
    EXPECT_EQ(seen.size(), 8648u);
    EXPECT_EQ(*seen.rbegin(), 8647);
}

TEST_F(IndexTables, KnownIndexes) {
    const gp::GtbEndgame& kpk = gp::gtbEndgames[4];
    int w[] = {7, 48, 64}, b[] = {23, 64};  // Kh1, Pa7 against Kh3
    uint32_t index = 0;
    ASSERT_TRUE(kpk.toIndex(w, b, &index));
    // 471 is 7 * 64 + 23, made of the white and the black king's squares; the pawn on a7 adds
    // nothing.
    EXPECT_EQ(index, 471u);
    // The same position mirrored across the files has the same index.
    int wm[] = {0, 55, 64}, bm[] = {16, 64};
    ASSERT_TRUE(kpk.toIndex(wm, bm, &index));
    EXPECT_EQ(index, 471u);
    // A pawn on the first or last rank is refused with index -1.
    int wbad[] = {7, 56, 64};
    EXPECT_FALSE(kpk.toIndex(wbad, b, &index));
    EXPECT_EQ(index, gp::GTB_NO_INDEX);
}

TEST_F(IndexTables, AdjacentKingsFailInEveryScheme) {
    // A fixed seed makes the placements the same on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int id = 0; id < gp::GTB_N_ENDGAMES; id++) {
        const gp::GtbEndgame& eg = gp::gtbEndgames[id];
        for (int t = 0; t < 20; t++) {
            int w[6], b[6];
            randomPlacement(eg.name, rng, w, b);
            // The eight neighbours of the white king and its own square. The black king may also
            // land on another man here, which has to be refused just the same.
            for (int k :
                 {w[0] - 9, w[0] - 8, w[0] - 7, w[0] - 1, w[0] + 1, w[0] + 7, w[0] + 8, w[0] + 9, w[0]}) {
                // Drops squares off the board and those that wrap round an edge: from h1 = 7 the
                // step +1 gives 8, which is a2, seven files away.
                if (k < 0 || k > 63 || std::abs((k & 7) - (w[0] & 7)) > 1)
                    continue;
                int bk[6];
                std::copy(b, b + 6, bk);
                bk[0] = k;
                uint32_t index = 0;
                EXPECT_FALSE(eg.toIndex(w, bk, &index)) << eg.name << " " << squaresText(w, bk);
                EXPECT_EQ(index, gp::GTB_NO_INDEX);
            }
        }
    }
}

// Every index that decodes to a storable position encodes back to itself, and every legal
// placement gets an index below the endgame's count that survives the round trip.
TEST_F(IndexTables, IndexesRoundTrip) {
    std::mt19937 rng(5);
    for (int id = 0; id < gp::GTB_N_ENDGAMES; id++) {
        const gp::GtbEndgame& eg = gp::gtbEndgames[id];
        // In a short run the limit of 30000 covers kqk and its like with 29568 indexes in full,
        // while kpk with 98304 is sampled. A full run takes in kpk as well.
        const bool all = eg.n <= (testdata::fullTests ? 100000u : 30000u);
        const int samples = all ? int(eg.n) : testdata::fullTests ? 3000 : 300;
        int stored = 0;
        for (int s = 0; s < samples; s++) {
            const uint32_t index = all ? uint32_t(s) : uint32_t(rng() % eg.n);
            int w[6], b[6];
            eg.toSquares(index, w, b);
            uint32_t back;
            // Some indexes decode to squares that can't be stored, and toIndex refuses them. They
            // are skipped, since only an accepted position must return to its index.
            if (eg.toIndex(w, b, &back)) {
                ASSERT_EQ(back, index) << eg.name << " " << squaresText(w, b);
                stored++;
            }
        }
        // Guards against a test that passes because nearly everything was skipped: more than a
        // third of the samples must have been stored.
        EXPECT_GT(stored, samples / 3) << eg.name;
        for (int s = 0; s < (testdata::fullTests ? 3000 : 300); s++) {
            int w[6], b[6];
            randomPlacement(eg.name, rng, w, b);
            uint32_t index;
            ASSERT_TRUE(eg.toIndex(w, b, &index)) << eg.name << " " << squaresText(w, b);
            ASSERT_LT(index, eg.n) << eg.name;
            int w2[6], b2[6];
            // The decoded squares may be a mirrored or reordered form of the placement, so the two
            // indexes are compared and not the squares.
            eg.toSquares(index, w2, b2);
            uint32_t again;
            ASSERT_TRUE(eg.toIndex(w2, b2, &again)) << eg.name << " " << squaresText(w2, b2);
            ASSERT_EQ(again, index) << eg.name;
        }
    }
}

// Symmetric positions share an index: any board symmetry without pawns (unless both kings end
// on the long diagonal, where the format keeps both orientations), the file mirror with pawns
// (unless two like pawns mirror each other, where it keeps both too).
TEST_F(IndexTables, SymmetricPositionsShareAnIndex) {
    std::mt19937 rng(9);
    // Bit 1 mirrors the files, bit 2 the ranks, and bit 4 swaps file and rank, so t from 0 to 7
    // covers the eight symmetries of the board. For b1 = 1 these single bits give g1 = 6, b8 = 57
    // and a2 = 8.
    auto transform = [](int sq, int t) {
        if (t & 1)
            sq ^= 7;
        if (t & 2)
            sq ^= 56;
        if (t & 4)
            sq = ((sq & 7) << 3) | (sq >> 3);
        return sq;
    };
    for (int id = 0; id < gp::GTB_N_ENDGAMES; id++) {
        const gp::GtbEndgame& eg = gp::gtbEndgames[id];
        const bool pawns = std::strchr(eg.name, 'p') != nullptr;
        for (int s = 0; s < (testdata::fullTests ? 300 : 60); s++) {
            int w[6], b[6];
            randomPlacement(eg.name, rng, w, b);
            uint32_t index;
            ASSERT_TRUE(eg.toIndex(w, b, &index));
            int wn[6], bn[6];
            eg.toSquares(index, wn, bn);
            // Looks at the decoded kings, not the drawn ones, because the normal form decides
            // whether both lie on the diagonal from a1 to h8.
            bool ambiguous = (wn[0] & 7) == (wn[0] >> 3) && (bn[0] & 7) == (bn[0] >> 3);
            if (pawns) {
                ambiguous = false;
                // Starts behind the king. The men of the first side come first in the name, so
                // index i fits both w and eg.name; a single pawn of the other side can't form such
                // a pair.
                for (int i = 1; w[i] != 64; i++)
                    for (int j = i + 1; w[j] != 64; j++)
                        ambiguous |= eg.name[i] == 'p' && eg.name[j] == 'p' && w[i] == (w[j] ^ 7);
            }
            for (int t = 1; t < 8; t++) {
                // Pawns move in one direction, so of the seven symmetries only the file mirror
                // leaves the position's value unchanged.
                if (pawns && t != 1)
                    continue;
                int wt[6], bt[6];
                // The condition looks at the previous entry, so the closing 64 is copied too,
                // untransformed. For {7, 48, 64} the loop runs for i = 0, 1 and 2.
                for (int i = 0; i == 0 || w[i - 1] != 64; i++)
                    wt[i] = w[i] == 64 ? 64 : transform(w[i], t);
                for (int i = 0; i == 0 || b[i - 1] != 64; i++)
                    bt[i] = b[i] == 64 ? 64 : transform(b[i], t);
                uint32_t other;
                ASSERT_TRUE(eg.toIndex(wt, bt, &other));
                // An ambiguous position must still get an index above; it is only excused from
                // having the same one.
                if (!ambiguous) {
                    EXPECT_EQ(other, index) << eg.name << " " << squaresText(w, b) << " symmetry " << t;
                }
            }
        }
    }
}

// Squares: a1 = 0, b1 = 1, ..., h8 = 63.
TEST_F(IndexTables, MoveTargets) {
    const int W = gp::GTB_WHITE_BIT, B = gp::GTB_BLACK_BIT;
    auto bits = [](std::initializer_list<int> squares) {
        uint64_t b = 0;
        for (int sq : squares)
            b |= 1ULL << sq;
        return b;
    };
    struct Case {
        int code, from;
        uint64_t occupied;
        std::vector<int> targets;  // ascending
    };
    // Targets are empty squares: a slider stops before the first occupied square and captures are
    // not listed. Ra1 with a3 and c1 taken therefore reaches just a2 = 8 and b1 = 1.
    const std::vector<Case> cases = {
        {gp::GTB_ROOK, 0, bits({16, 2}), {1, 8}},      // Ra1, a3 and c1 taken
        {gp::GTB_BISHOP, 2, bits({11}), {9, 16}},      // Bc1, d2 taken
        {gp::GTB_KNIGHT, 0, bits({17}), {10}},         // Na1, b3 taken
        {gp::GTB_KING | W, 4, 0, {3, 5, 11, 12, 13}},  // Ke1
        {gp::GTB_PAWN | W, 12, 0, {20, 28}},           // e2: one or two steps
        {gp::GTB_PAWN | W, 12, bits({28}), {20}},      // e4 taken
        {gp::GTB_PAWN | W, 12, bits({20}), {}},        // e3 taken: no double step either
        {gp::GTB_PAWN | W, 20, 0, {28}},               // e3: one step only
        {gp::GTB_PAWN | B, 52, 0, {36, 44}},           // e7, black
        {gp::GTB_PAWN | B, 36, bits({28}), {}},        // e5 blocked
        {gp::GTB_PAWN, 12, 0, {}},                     // a pawn needs its colour
        {gp::GTB_QUEEN, 27, ~bits({27}), {}},          // Qd4 walled in
        {gp::GTB_QUEEN, 64, 0, {}},                    // no square
        {gp::GTB_NOPIECE, 27, 0, {}},
    };
    for (const Case& c : cases) {
        int list[gp::GTB_MAX_MOVE_TARGETS];
        const int n = gp::gtbMoveTargets(c.code, c.from, c.occupied, list);
        ASSERT_EQ(n, int(c.targets.size())) << c.code << " from " << c.from;
        // The list is closed by GTB_NOSQUARE behind the n targets, so an array needs room for one
        // entry more than the moves.
        EXPECT_EQ(list[n], gp::GTB_NOSQUARE);
        std::vector<int> got(list, list + n);
        // The generator's order is not part of the check, so the targets are sorted before they
        // are compared.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.targets) << c.code << " from " << c.from;
    }
    int list[gp::GTB_MAX_MOVE_TARGETS];
    // 14 squares along rank and file and 13 along the diagonals, 27 in all.
    EXPECT_EQ(gp::gtbMoveTargets(gp::GTB_QUEEN, 27, 0, list), 27);  // Qd4 on an empty board
    // On an empty board a piece's targets are the squares it attacks.
    for (int code : {gp::GTB_KNIGHT, gp::GTB_BISHOP, gp::GTB_ROOK, gp::GTB_QUEEN, gp::GTB_KING}) {
        for (int from = 0; from < 64; from++) {
            const int n = gp::gtbMoveTargets(code | W, from, 0, list);
            int attacked = 0;
            for (int to = 0; to < 64; to++)
                attacked += gp::gtbAttacks(code | W, from, to);
            EXPECT_EQ(n, attacked) << code << " " << from;
            for (int i = 0; i < n; i++)
                EXPECT_TRUE(gp::gtbAttacks(code | W, from, list[i])) << code << " " << from;
        }
    }
}

// A fresh process has no attack maps: the reverse map refuses to be made from nothing.
TEST(GtbIndexDeathTest, ReverseMapBeforeTheAttackMapsEndsTheProgram) {
    // In this style the child process runs the test binary anew with just this test, so tables
    // built by the fixture in the parent are not there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The code must end the process with the failure status, and the pattern is matched against
    // what the child wrote to standard error, so the message has to be all of it.
    EXPECT_EXIT(gp::gtbBuildReverseMap(), testing::ExitedWithCode(EXIT_FAILURE),
                "^Wrong initialization order of data\n$");
}
