/*
 * Checks how endgame table files are located, opened, given up and reopened, and that probes
 * through them give the expected answers. Probe calls take no handle: they work on state shared by
 * the whole program, set up either by a Prober object or by explicit gtbInit and gtbCacheInit
 * calls, so a test must set it up before it probes. Most tests fill temporary directories with
 * real three-man tables or generated uniform ones, join the paths with semicolons and then compare
 * availability bits, open-file counts or DtmAnswer values. Several change the directories while
 * the prober is running, so the order of file operations and probes is part of what they test.
 */
#include "fifoTestUtil.hpp"
#include "gtbTestUtil.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace gtbtest;
namespace fs = std::filesystem;

namespace {

// Copies the entries up to the closing null pointer. A null list gives an empty vector, the same
// as a list without entries.
std::vector<std::string> listOf(gp::GtbPathList list) {
    std::vector<std::string> v;
    for (size_t i = 0; list && list[i]; i++)
        v.emplace_back(list[i]);
    return v;
}

// Each pair is a piece code and a square, with 6 for a king and 5 for a queen. Squares count from
// a1 = 0 by rank, so b6 is 5 * 8 + 1 = 41. With side 0 to move the expected answer is INFO_WMATE
// at distance 1.
const ProbeArgs mateIn1({{6, 41}, {5, 50}}, {{6, 56}});  // Kb6 Qc7 against Ka8

}  // namespace

TEST(GtbFilesTest, PathListSplitsAtSemicolons) {
    gp::GtbPathList list = gp::gtbPathsInit();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(listOf(list).empty());
    // The empty pieces between and after the semicolons are dropped, while the slash of "b/" is
    // kept as given.
    list = gp::gtbPathsAdd(list, "a;;b/;");
    list = gp::gtbPathsAdd(list, "c d");
    list = gp::gtbPathsAdd(list, "");
    EXPECT_EQ(listOf(list), (std::vector<std::string>{"a", "b/", "c d"}));
    EXPECT_EQ(gp::gtbPathsAdd(nullptr, "x"), nullptr);
    EXPECT_EQ(gp::gtbPathsDone(list), nullptr);
}

TEST(GtbFilesTest, FileNames) {
    EXPECT_EQ(gp::gtbFileName("/t/gtb", "kqk", ".gtb.cp4"), "/t/gtb/kqk.gtb.cp4");
    // A separator is added only where the directory doesn't already end in one, and an empty
    // directory yields the bare file name with no leading slash.
    EXPECT_EQ(gp::gtbFileName("/t/gtb/", "kqk", ".gtb.cp4"), "/t/gtb/kqk.gtb.cp4");
    EXPECT_EQ(gp::gtbFileName("", "kqk", ".gtb.cp4"), "kqk.gtb.cp4");
    const std::string longDir(5000, 'd');  // far beyond any fixed buffer
    EXPECT_EQ(gp::gtbFileName(longDir, "kpk", ".gtb"), longDir + "/kpk.gtb");
}

TEST(GtbFilesTest, TrailingSlashAndSeveralDirectories) {
    REQUIRE_THREE_MAN();
    TempDir empty;
    // The first directory holds no tables, so the probe succeeds only if the search goes on to the
    // second, whose trailing slash must not spoil the file names.
    Prober p(empty.path() + ";" + testdata::path("gaviota") + "/");
    EXPECT_EQ(gp::gtbAvailability(), 3u);
    EXPECT_EQ(dtm(0, mateIn1), (DtmAnswer{true, gp::INFO_WMATE, 1}));
}

TEST(GtbFilesTest, AvailabilityBits) {
    REQUIRE_THREE_MAN();
    struct Case {
        std::vector<std::string> files;
        unsigned bits;
    };
    // The upper bit of each pair follows the last endgame of that size, not a full set: kpk alone
    // gives 0x3 and kqk alone 0x1. In the same way kpkp adds 0x8 where kqkq gives just 0x4.
    const std::vector<Case> cases = {
        {{}, 0},
        {{"kqk"}, 0x1},
        {{"kpk"}, 0x3},
        {{"kqk", "krk", "kbk", "knk", "kpk"}, 0x3},
        {{"kqk", "kqkq"}, 0x1 | 0x4},
        {{"kqkq", "kpkp"}, 0x4 | 0x8},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& f : c.files) {
            // Three-letter names have real tables to copy. Longer ones get a generated table,
            // which is enough here because no position is probed.
            if (f.size() == 3)
                fs::copy_file(testdata::path("gaviota/" + f + ".gtb.cp4"), dir.file(f + ".gtb.cp4"));
            else
                writeUniformTable(dir.path(), f, 0);
        }
        Prober p(dir.path());
        EXPECT_EQ(gp::gtbAvailability(), c.bits) << c.files.size() << " files";
    }
}

TEST(GtbFilesTest, VerboseReport) {
    REQUIRE_THREE_MAN();
    // A directory that doesn't exist stays in the list: it is reported as the main path and
    // returned by gtbFirstPath.
    gp::GtbPathList list = gp::gtbPathsAdd(gp::gtbPathsInit(), "/nonexistent;" + testdata::path("gaviota"));
    const char* report = gp::gtbInit(1, 4, list);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(std::string(report), "\nGTB PATHS\n  main: /nonexistent\n    #1: " + testdata::path("gaviota") +
                                       "\n\nGTB initialization\n  Compression  Scheme = 4\n"
                                       "  Compression Indexes (3-pc) = PASSED\n"
                                       "  Compression Indexes (4-pc) = **FAILED**\n"
                                       "  Compression Indexes (5-pc) = **FAILED**\n\n");
    EXPECT_EQ(std::string(gp::gtbFirstPath()), "/nonexistent");
    // With 0 as first argument there is no report, so a null result here is not a failure.
    EXPECT_EQ(gp::gtbRestart(0, 4, list), nullptr);
    // A restart without paths still counts as initialised. Only the gtbDone call below turns
    // gtbIsInitialized false.
    report = gp::gtbRestart(1, 4, nullptr);
    EXPECT_EQ(std::string(report), "\nGTB PATHS not initialized\n\nGTB initialization\n"
                                   "  Compression  Scheme = 4\n  Compression Indexes = **FAILED**\n\n");
    EXPECT_TRUE(gp::gtbIsInitialized());
    gp::gtbDone();
    EXPECT_FALSE(gp::gtbIsInitialized());
    gp::gtbPathsDone(list);
}

TEST(GtbFilesTest, MissingFileIsGivenUpUntilRestart) {
    OLVAR_REQUIRE_DATA("gaviota/kqk.gtb.cp4");
    TempDir dir;
    gp::GtbPathList list = gp::gtbPathsAdd(gp::gtbPathsInit(), dir.path());
    gp::gtbInit(0, 4, list);
    gp::gtbCacheInit(1 << 20, 8);
    EXPECT_FALSE(dtm(0, mateIn1, 64, false).ok);  // a soft probe gives nothing up
    // This is a hard probe: it fails with INFO_FORBID and also marks the endgame as given up,
    // which the next two probes rely on.
    EXPECT_EQ(dtm(0, mateIn1), (DtmAnswer{false, gp::INFO_FORBID, 0}));
    fs::copy_file(testdata::path("gaviota/kqk.gtb.cp4"), dir.file("kqk.gtb.cp4"));
    EXPECT_FALSE(dtm(0, mateIn1).ok);  // given up although the file is there now
    EXPECT_FALSE(wdl(0, mateIn1).first);
    // The restart clears the mark, so the copied file is tried again. The list is passed a second
    // time and is therefore freed only at the end.
    gp::gtbRestart(0, 4, list);
    gp::gtbCacheRestart(1 << 20, 8);
    EXPECT_EQ(dtm(0, mateIn1), (DtmAnswer{true, gp::INFO_WMATE, 1}));
    gp::gtbDone();
    gp::gtbCacheDone();
    gp::gtbPathsDone(list);
}

TEST(GtbFilesTest, SoftProbeOfMissingFileKeepsTheEndgame) {
    OLVAR_REQUIRE_DATA("gaviota/kqk.gtb.cp4");
    TempDir dir;
    Prober p(dir.path());
    EXPECT_FALSE(dtm(0, mateIn1, 64, false).ok);
    EXPECT_FALSE(wdl(0, mateIn1, 64, false).first);
    // The file arrives after two soft probes failed. The hard probe that follows must find it
    // without a restart, which shows that neither kind of soft probe gave the endgame up.
    fs::copy_file(testdata::path("gaviota/kqk.gtb.cp4"), dir.file("kqk.gtb.cp4"));
    EXPECT_EQ(dtm(0, mateIn1), (DtmAnswer{true, gp::INFO_WMATE, 1}));
}

// A FIFO is no table file: not found at start, not opened by a probe, and nothing waits on it.
TEST(GtbFilesTest, FifoNamedLikeATableIsNoTable) {
    OLVAR_REQUIRE_DATA("gaviota/kqk.gtb.cp4");
    {
        TempDir dir;
        fifotest::NamedFifo fifo(dir.file("kqk.gtb.cp4"));
        // Declared after the directory and the FIFO, the Prober is destroyed before them.
        Prober p(dir.path());
        EXPECT_EQ(gp::gtbAvailability(), 0u);
        EXPECT_FALSE(dtm(0, mateIn1).ok);
        EXPECT_FALSE(fifo.released());
    }
    {
        // A second directory behind the FIFO still serves the endgame.
        TempDir a, b;
        fifotest::NamedFifo fifo(a.file("kqk.gtb.cp4"));
        fs::copy_file(testdata::path("gaviota/kqk.gtb.cp4"), b.file("kqk.gtb.cp4"));
        Prober p(a.path() + ";" + b.path());
        EXPECT_EQ(gp::gtbAvailability(), 0x1u);
        EXPECT_EQ(dtm(0, mateIn1), (DtmAnswer{true, gp::INFO_WMATE, 1}));
        EXPECT_FALSE(fifo.released());
    }
}

// Sixteen endgames in use: at most fifteen files stay open, and closed ones reopen on demand.
TEST(GtbFilesTest, OpenFileLimit) {
    REQUIRE_THREE_MAN();
    EXPECT_EQ(gp::openFileLimit, 15);
    TempDir dir;
    copyThreeMan(dir.path());
    std::vector<std::string> names;
    // Ids 5 to 15 are eleven endgames. With the five three-man tables that makes sixteen files,
    // one more than the limit.
    for (int id = 5; id < 16; id++) {  // eleven more endgames, stored as all draws
        names.push_back(gp::gtbEndgames[id].name);
        writeUniformTable(dir.path(), names.back(), 0);
    }
    Prober p(dir.path());
    EXPECT_LE(gp::gtbOpenFileCount(), 15);
    for (int round = 0; round < 3; round++) {
        EXPECT_EQ(dtm(0, mateIn1), (DtmAnswer{true, gp::INFO_WMATE, 1}));
        // Going through the other endgames between two kqk probes pushes earlier files out, so
        // each round has to reopen some.
        for (size_t i = 0; i < names.size(); i++) {
            const int id = endgameId(names[i]);
            // A position in a different block each round, so that the file must be read.
            const ProbeArgs a = positionAt(id, uint32_t((round * 7 + 3) * 16384 + 100 * i));
            // The side to move alternates by round. The tables hold the value 0 throughout, so a
            // draw or INFO_FORBID is accepted, but no win.
            const DtmAnswer d = dtm(round % 2, a);
            ASSERT_TRUE(d.ok) << names[i];
            EXPECT_TRUE(d.info == gp::INFO_DRAW || d.info == gp::INFO_FORBID) << names[i];
            EXPECT_LE(gp::gtbOpenFileCount(), 15);
        }
        const ProbeArgs kpk({{6, 7}, {1, 48}}, {{6, 23}});
        EXPECT_EQ(dtm(0, kpk).info, gp::INFO_WMATE);
    }
    EXPECT_LE(gp::gtbOpenFileCount(), 15);
}

// After a file was found in the second directory, its next opening starts at the third.
TEST(GtbFilesTest, ReopeningStartsAfterTheDirectoryThatWorked) {
    OLVAR_REQUIRE_DATA("gaviota/kqk.gtb.cp4");
    TempDir a, b, c, d;
    fs::copy_file(testdata::path("gaviota/kqk.gtb.cp4"), b.file("kqk.gtb.cp4"));
    // Ids 5 to 19 give fifteen files in the last directory. Together with kqk they exceed the
    // limit by one.
    for (int id = 5; id < 20; id++)
        writeUniformTable(d.path(), gp::gtbEndgames[id].name, 0);
    Prober p(a.path() + ";" + b.path() + ";" + c.path() + ";" + d.path());
    // gtbInit opened kqk first and then fifteen more files, which closed it again.
    EXPECT_LE(gp::gtbOpenFileCount(), 15);
    // A damaged copy in the first directory and a sound one in the third.
    const auto bytes = readFile(b.file("kqk.gtb.cp4"));
    // The 100-byte stub is a trap: a search that began again at the first directory would meet it
    // before the sound copy.
    writeFile(a.file("kqk.gtb.cp4"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    fs::copy_file(b.file("kqk.gtb.cp4"), c.file("kqk.gtb.cp4"));
    // With the second directory emptied, the right answer can only come from the copy in the
    // third.
    fs::remove(b.file("kqk.gtb.cp4"));
    EXPECT_EQ(dtm(0, mateIn1), (DtmAnswer{true, gp::INFO_WMATE, 1}));
}

// Uncompressed, run-length and stored tables made from the real ones give the same answers.
TEST(GtbFilesTest, OtherSchemesGiveTheSameAnswers) {
    REQUIRE_THREE_MAN();
    // Answers are kept in probing order, without their positions. The later loops must use the
    // same names and the same step, or the entries no longer line up.
    std::vector<std::pair<DtmAnswer, unsigned>> reference;
    {
        Prober p(testdata::path("gaviota"));
        for (const char* name : THREE_MAN)
            forEachThreeMan(
                name,
                [&](int side, const ProbeArgs& a) {
                    reference.emplace_back(dtm(side, a), wdl(side, a).second);
                },
                testdata::fullTests ? 3 : 41);
    }
    struct Case {
        int scheme;
        int64_t cacheBytes;
    };
    for (const Case c : {Case{0, 1 << 20}, Case{0, 0}, Case{7, 1 << 20}, Case{9, 1 << 20}, Case{9, 0}}) {
        TempDir dir;
        for (const char* name : THREE_MAN)
            writeInScheme(testdata::path(std::string("gaviota/") + name + ".gtb.cp4"), dir.path(), name,
                          c.scheme);
        Prober p(dir.path(), c.cacheBytes, 8, c.scheme);
        EXPECT_EQ(gp::gtbAvailability(), 3u);
        // Of the five cases only scheme 0 with no cache bytes runs uncached. Scheme 9 with 0 bytes
        // still reports the cache as on.
        EXPECT_EQ(gp::gtbDtmCacheOn(), !(c.scheme == 0 && c.cacheBytes == 0));
        size_t i = 0;
        int mismatches = 0;
        for (const char* name : THREE_MAN)
            forEachThreeMan(
                name,
                [&](int side, const ProbeArgs& a) {
                    // The counter moves on before the early return, so skipped positions use up
                    // their reference entry too.
                    const auto& want = reference[i++];
                    // Without a cache every probe reads the file: a sample does.
                    if (c.cacheBytes == 0 && i % 8 != 0)
                        return;
                    mismatches += !(dtm(side, a) == want.first) + (wdl(side, a).second != want.second);
                },
                testdata::fullTests ? 3 : 41);
        EXPECT_EQ(mismatches, 0) << "scheme " << c.scheme << " cache " << c.cacheBytes;
    }
}

TEST(GtbFilesTest, UnknownSchemeFindsNoFiles) {
    REQUIRE_THREE_MAN();
    // The real tables are in the directory, but no file matches scheme 12, so nothing is available
    // and the probe fails.
    Prober p(testdata::path("gaviota"), 1 << 20, 8, 12);
    EXPECT_EQ(gp::gtbAvailability(), 0u);
    EXPECT_FALSE(dtm(0, mateIn1).ok);
}
