#include "gtbTestUtil.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace gtbtest;

namespace {

constexpr unsigned DRAW = gp::INFO_DRAW, WMATE = gp::INFO_WMATE, BMATE = gp::INFO_BMATE,
                   FORBID = gp::INFO_FORBID;

// Squares by name, a1 = 0.
constexpr int sq(const char* s) { return (s[1] - '1') * 8 + (s[0] - 'a'); }

}  // namespace

TEST(GtbProbeTest, BareKingsNeedNoFile) {
    TempDir empty;
    Prober p(empty.path());
    EXPECT_EQ(gp::gtbAvailability(), 0u);
    const ProbeArgs apart({{6, sq("e1")}}, {{6, sq("e3")}}), close({{6, sq("e1")}}, {{6, sq("f2")}});
    EXPECT_EQ(dtm(0, apart), (DtmAnswer{true, DRAW, 0}));
    EXPECT_EQ(dtm(1, close), (DtmAnswer{true, FORBID, 0}));
    EXPECT_EQ(wdl(1, apart), std::make_pair(true, DRAW));
    EXPECT_EQ(wdl(0, close), std::make_pair(true, FORBID));
}

TEST(GtbProbeTest, RefusedArguments) {
    OLVAR_REQUIRE_DATA("gaviota/kqk.gtb.cp4");
    Prober p(testdata::path("gaviota"));
    const ProbeArgs a({{6, sq("b6")}, {5, sq("c7")}}, {{6, sq("a8")}});
    unsigned info = 0, plies = 9;
    EXPECT_FALSE(gp::gtbProbeDtm(0, 64, 1, a.wSq, a.bSq, a.wP, a.bP, &info, &plies));  // castling rights
    EXPECT_EQ(info, FORBID);
    EXPECT_EQ(plies, 0u);
    EXPECT_FALSE(gp::gtbProbeWdl(0, 64, 8, a.wSq, a.bSq, a.wP, a.bP, &info));
    EXPECT_FALSE(dtm(2, a).ok);                                        // no such side
    EXPECT_FALSE(dtm(0, a, 65).ok);                                    // no such square
    EXPECT_FALSE(dtm(0, ProbeArgs({{6, 70}, {5, 1}}, {{6, 56}})).ok);  // off the board
    EXPECT_FALSE(dtm(0, ProbeArgs({{6, 4}, {6, 1}}, {{6, 56}})).ok);   // two kings
    EXPECT_FALSE(dtm(0, ProbeArgs({{5, 4}, {5, 1}}, {{6, 56}})).ok);   // no king
    EXPECT_FALSE(dtm(0, ProbeArgs({{6, 4}, {8, 1}}, {{6, 56}})).ok);   // no such piece
    EXPECT_FALSE(
        dtm(0, ProbeArgs({{6, 4}, {5, 1}, {5, 2}, {5, 3}, {5, 5}}, {{6, 56}, {5, 57}})).ok);  // 6 men
    EXPECT_TRUE(dtm(0, a).ok);
}

TEST(GtbProbeTest, KnownPositions) {
    OLVAR_REQUIRE_DATA("gaviota/kqk.gtb.cp4");
    OLVAR_REQUIRE_DATA("gaviota/kpk.gtb.cp4");
    Prober p(testdata::path("gaviota"));
    EXPECT_EQ(gp::gtbAvailability(), 3u);
    const ProbeArgs mateIn1({{6, sq("b6")}, {5, sq("c7")}}, {{6, sq("a8")}});
    EXPECT_EQ(dtm(0, mateIn1), (DtmAnswer{true, WMATE, 1}));
    EXPECT_EQ(dtm(1, mateIn1), (DtmAnswer{true, DRAW, 0}));  // stalemate
    const ProbeArgs mated({{6, sq("b6")}, {5, sq("b7")}}, {{6, sq("a8")}});
    EXPECT_EQ(dtm(1, mated), (DtmAnswer{true, WMATE, 0}));
    EXPECT_EQ(dtm(0, mated), (DtmAnswer{true, FORBID, 0}));  // the side not to move is in check
    // The same with the colours reversed: the table is found as kqk and the mating side swapped.
    const ProbeArgs blackMates({{6, sq("a1")}}, {{6, sq("b3")}, {5, sq("c2")}});
    EXPECT_EQ(dtm(1, blackMates), (DtmAnswer{true, BMATE, 1}));
    EXPECT_EQ(wdl(1, blackMates), std::make_pair(true, BMATE));
    EXPECT_EQ(dtm(0, ProbeArgs({{6, sq("a1")}}, {{6, sq("b3")}, {5, sq("b2")}})),
              (DtmAnswer{true, BMATE, 0}));
    // The list order of the men does not matter.
    EXPECT_EQ(dtm(0, ProbeArgs({{5, sq("c7")}, {6, sq("b6")}}, {{6, sq("a8")}})),
              (DtmAnswer{true, WMATE, 1}));
    // A rook pawn with the defending king in its corner is a draw.
    const ProbeArgs rookPawn({{6, sq("a1")}, {1, sq("a3")}}, {{6, sq("a8")}});
    EXPECT_EQ(dtm(0, rookPawn), (DtmAnswer{true, DRAW, 0}));
    EXPECT_EQ(dtm(1, rookPawn), (DtmAnswer{true, DRAW, 0}));
    // A pawn on its last rank cannot be stored: the probe succeeds with no information.
    EXPECT_EQ(dtm(0, ProbeArgs({{6, sq("a1")}, {1, sq("c8")}}, {{6, sq("h5")}})),
              (DtmAnswer{true, FORBID, 0}));
    EXPECT_EQ(wdl(0, ProbeArgs({{6, sq("a1")}, {1, sq("c8")}}, {{6, sq("h5")}})),
              std::make_pair(true, FORBID));
}

// The longest mates of the tables, with the losing side to move, and the win/draw/loss code of
// every position equal to the distance probe's.
TEST(GtbProbeTest, LongestMatesAndWdlCodes) {
    const std::map<std::string, int> maxDtmRow = {{"kqk", 31979}, {"krk", 31967}, {"kpk", 31943}};
    for (const char* name : THREE_MAN)
        OLVAR_REQUIRE_DATA(std::string("gaviota/") + name + ".gtb.cp4");
    Prober p(testdata::path("gaviota"));
    for (const char* name : THREE_MAN) {
        unsigned longest[2] = {0, 0};  // by side to move, mates against it
        int wins = 0, mismatches = 0, n = 0;
        // Every position with black to move counts for the longest mate; elsewhere a sample
        // does, unless this build runs the full tests.
        const int every = testdata::fullTests ? 1 : 13;
        forEachThreeMan(name, [&](int side, const ProbeArgs& a) {
            const bool sampled = n++ % every == 0;
            if (side == 0 && !sampled)
                return;
            const DtmAnswer d = dtm(side, a);
            ASSERT_TRUE(d.ok);
            ASSERT_LE(d.info, 3u);
            if (sampled) {
                const auto w = wdl(side, a);
                ASSERT_TRUE(w.first);
                mismatches += w.second != d.info;
            }
            const bool moverLoses = d.info == (side == 0 ? BMATE : WMATE);
            if (d.info == WMATE || d.info == BMATE) {
                wins++;
                EXPECT_EQ(d.plies % 2, moverLoses ? 0u : 1u);
            }
            if (moverLoses)
                longest[side] = std::max(longest[side], d.plies);
        });
        EXPECT_EQ(mismatches, 0) << name;
        if (maxDtmRow.count(name)) {
            EXPECT_EQ(longest[1], unsigned(31999 - maxDtmRow.at(name))) << name;
            EXPECT_GT(wins, 0);
        } else {
            EXPECT_EQ(wins, 0) << name;  // a lone minor piece never mates
        }
    }
}

TEST(GtbProbeTest, ReversedColoursMirrorTheAnswer) {
    for (const char* name : THREE_MAN)
        OLVAR_REQUIRE_DATA(std::string("gaviota/") + name + ".gtb.cp4");
    Prober p(testdata::path("gaviota"));
    for (const char* name : THREE_MAN) {
        forEachThreeMan(
            name,
            [&](int side, const ProbeArgs& a) {
                // Black gets white's men mirrored across the ranks and the move flips.
                ProbeArgs r;
                int n = 0;
                for (; a.wP[n]; n++) {
                    r.bSq[n] = a.wSq[n] ^ 56;
                    r.bP[n] = a.wP[n];
                }
                r.bSq[n] = 64;
                r.bP[n] = 0;
                for (n = 0; a.bP[n]; n++) {
                    r.wSq[n] = a.bSq[n] ^ 56;
                    r.wP[n] = a.bP[n];
                }
                r.wSq[n] = 64;
                r.wP[n] = 0;
                const DtmAnswer d = dtm(side, a), e = dtm(side ^ 1, r);
                const unsigned swapped = d.info == WMATE ? BMATE : d.info == BMATE ? WMATE : d.info;
                ASSERT_EQ(e, (DtmAnswer{d.ok, swapped, d.plies})) << name;
                ASSERT_EQ(wdl(side ^ 1, r).second, swapped) << name;
            },
            testdata::fullTests ? 1 : 23);
    }
}

TEST(GtbProbeTest, EnPassantTakesTheBetterValue) {
    OLVAR_REQUIRE_DATA("gaviota/kpk.gtb.cp4");
    TempDir dir;
    copyThreeMan(dir.path());
    writeUniformTable(dir.path(), "kpkp", 0);  // every position stored as a draw
    Prober p(dir.path());

    // Black to move after e2-e4, with d4xe3 en passant winning: the stored draw gives way.
    const ProbeArgs blackTakes({{6, sq("h8")}, {1, sq("e4")}}, {{6, sq("b2")}, {1, sq("d4")}});
    EXPECT_EQ(dtm(1, blackTakes), (DtmAnswer{true, DRAW, 0}));
    const DtmAnswer after = dtm(0, ProbeArgs({{6, sq("h8")}}, {{6, sq("b2")}, {1, sq("e3")}}));
    ASSERT_EQ(after.info, BMATE);
    EXPECT_EQ(dtm(1, blackTakes, sq("e3")), (DtmAnswer{true, BMATE, after.plies + 1}));
    EXPECT_EQ(wdl(1, blackTakes, sq("e3")), std::make_pair(true, BMATE));
    EXPECT_EQ(wdl(1, blackTakes), std::make_pair(true, DRAW));

    // White to move after d7-d5, with e5xd6 en passant winning.
    const ProbeArgs whiteTakes({{6, sq("g2")}, {1, sq("e5")}}, {{6, sq("a1")}, {1, sq("d5")}});
    const DtmAnswer afterW = dtm(1, ProbeArgs({{6, sq("g2")}, {1, sq("d6")}}, {{6, sq("a1")}}));
    ASSERT_EQ(afterW.info, WMATE);
    EXPECT_EQ(dtm(0, whiteTakes, sq("d6")), (DtmAnswer{true, WMATE, afterW.plies + 1}));

    // No pawn beside the one that moved: the en-passant square changes nothing.
    const ProbeArgs noTaker({{6, sq("h8")}, {1, sq("e4")}}, {{6, sq("b2")}, {1, sq("b4")}});
    EXPECT_EQ(dtm(1, noTaker, sq("e3")), (DtmAnswer{true, DRAW, 0}));
}

TEST(GtbProbeTest, BestOfTwo) {
    auto v = [](unsigned plies, unsigned code) { return uint16_t(plies << 3 | code); };
    struct Case {
        uint16_t u, v;
        int side;
        uint16_t best;
    };
    const Case cases[] = {
        {v(5, WMATE), v(9, WMATE), 0, v(5, WMATE)},  // white takes the faster mate
        {v(5, WMATE), v(9, WMATE), 1, v(9, WMATE)},  // black the slower one
        {v(4, BMATE), v(8, BMATE), 0, v(8, BMATE)},  {v(4, BMATE), v(8, BMATE), 1, v(4, BMATE)},
        {v(0, DRAW), v(7, WMATE), 0, v(7, WMATE)},   {v(0, DRAW), v(7, WMATE), 1, v(0, DRAW)},
        {v(6, BMATE), v(0, DRAW), 0, v(0, DRAW)},    {v(6, BMATE), v(0, DRAW), 1, v(6, BMATE)},
        {v(0, FORBID), v(6, BMATE), 0, v(6, BMATE)}, {v(6, BMATE), v(0, FORBID), 0, v(6, BMATE)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gp::gtbBestOfTwo(c.u, c.v, c.side), c.best) << c.u << " " << c.v << " side " << c.side;
}
