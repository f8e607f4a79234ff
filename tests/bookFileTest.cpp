// Polyglot book files through BookFile: a small book made by Debian's polyglot from a
// few games, hand-made files for the edge cases and damaged files, and the real book of
// gnuchess-book, compared with what polyglot itself reads from it.
#include "book.hpp"

#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "parameters.hpp"
#include "polyglotDump.hpp"
#include "positionTestUtil.hpp"
#include "tempDir.hpp"
#include "textio.hpp"
#include "util/util.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace pd = polyglotdump;
using testutil::sq;
using testutil::TempDir;

constexpr uint64_t START_KEY = 0x463b96181691fc9cULL;  // published Polyglot keys
constexpr uint64_t AFTER_E4_KEY = 0x823c9b50fd114196ULL;

const std::string FIXTURE_PGN = std::string(OLVAR_FIXTURE_DIR) + "/book/small.pgn";
// Made by: polyglot make-book -pgn small.pgn -bin small.bin -min-game 1
const std::string FIXTURE_BIN = std::string(OLVAR_FIXTURE_DIR) + "/book/small.bin";

class BookFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
    void SetUp() override {
        Book::setRandomSeed(12345);
        Book(false).getAllBookMoves(start);  // the built-in book is built now, not mid-test
        Book::setRandomSeed(12345);
    }
    void TearDown() override { UciParams::bookFile->setFromText(""); }

    static void useFile(const std::string& name) { UciParams::bookFile->setFromText(name); }

    const Position start = TextIO::parseFen(TextIO::startPosFEN);
    Book book{false};
    TempDir dir;
};

struct Entry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

// Polyglot move text: to-square in bits 0-5, from-square in 6-11, promotion n1 b2 r3 q4.
uint16_t pg(const char* uci) {
    int prom = 0;
    switch (uci[4]) {
    case 'n':
        prom = 1;
        break;
    case 'b':
        prom = 2;
        break;
    case 'r':
        prom = 3;
        break;
    case 'q':
        prom = 4;
        break;
    default:
        break;
    }
    return uint16_t(sq(uci + 2) | sq(uci) << 6 | prom << 12);
}

// Entries written byte by byte, big-endian, learn field zero.
std::vector<uint8_t> bytesOf(const std::vector<Entry>& entries) {
    std::vector<uint8_t> b;
    for (const Entry& e : entries) {
        for (int i = 7; i >= 0; i--)
            b.push_back(uint8_t(e.key >> (8 * i)));
        b.push_back(uint8_t(e.move >> 8));
        b.push_back(uint8_t(e.move));
        b.push_back(uint8_t(e.weight >> 8));
        b.push_back(uint8_t(e.weight));
        b.insert(b.end(), 4, 0);
    }
    return b;
}

Position after(const std::vector<std::string>& san) {
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    for (const std::string& w : san) {
        const Move m = TextIO::parseMoveText(pos, w);
        EXPECT_FALSE(m.isEmpty()) << w;
        UndoInfo ui;
        pos.makeMove(m, ui);
    }
    return pos;
}

std::vector<std::string> sanWords(const std::string& s) {
    std::vector<std::string> w;
    splitWords(s, w);
    return w;
}

// ---------------------------------------------------------------------------------------------
// Hand-made files

TEST_F(BookFileTest, EdgeCaseFiles) {
    std::vector<uint8_t> partial = bytesOf({{START_KEY, pg("e2e4"), 1}, {START_KEY, pg("d2d4"), 1}});
    partial.resize(16 + 15);  // the second entry cut short by one byte
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* listing;
        bool hasMove;
    } cases[] = {
        {"weights all 0", bytesOf({{START_KEY, pg("e2e4"), 0}, {START_KEY, pg("d2d4"), 0}}), "e4(0) d4(0) ",
         false},
        {"one illegal move",
         bytesOf({{START_KEY, pg("e2e4"), 10}, {START_KEY, pg("e2e5"), 5}, {START_KEY, pg("d2d4"), 10}}),
         "e4(10) e2e5(5) d4(10) ", false},
        {"a promotion code on a pawn push", bytesOf({{START_KEY, pg("e2e4q"), 1}}), "e2e4q(1) ", false},
        {"one weight 0 among others", bytesOf({{START_KEY, pg("e2e4"), 0}, {START_KEY, pg("d2d4"), 3}}),
         "e4(0) d4(3) ", true},
        {"size not a multiple of 16", partial, "e4(1) ", true},
        {"only a partial entry", std::vector<uint8_t>(partial.begin() + 16, partial.end()), "", false},
        {"empty", {}, "", false},
        {"other keys only",
         bytesOf({{1, pg("e2e4"), 1}, {AFTER_E4_KEY, pg("e7e5"), 1}, {~0ULL, pg("d2d4"), 1}}), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("case.bin");
        testutil::writeFile(file, c.bytes);
        useFile(file);
        EXPECT_EQ(book.getAllBookMoves(start), c.listing);
        const Move m = book.getBookMove(start);
        EXPECT_EQ(!m.isEmpty(), c.hasMove) << TextIO::formatUciMove(m);
        if (std::string(c.name) == "one weight 0 among others") {
            EXPECT_EQ(TextIO::formatUciMove(m), "d2d4");
        }
        if (std::string(c.name) == "size not a multiple of 16") {
            EXPECT_EQ(TextIO::formatUciMove(m), "e2e4");
        }
    }
}

TEST_F(BookFileTest, MissingFileDirectoryAndFifoGiveNothing) {
    useFile(dir.file("missing.bin"));
    EXPECT_TRUE(book.getBookMove(start).isEmpty());
    useFile(dir.path());
    EXPECT_TRUE(book.getBookMove(start).isEmpty());
    EXPECT_EQ(book.getAllBookMoves(start), "");

    // A FIFO: nothing to read, and no waiting for a writer that never comes.
    const std::string fifo = dir.file("fifo.bin");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    useFile(fifo);
    auto lookup = std::async(std::launch::async, [this] { return book.getBookMove(start); });
    if (lookup.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        const int fd = open(fifo.c_str(), O_WRONLY);  // lets the waiting open return
        lookup.wait();
        close(fd);
        FAIL() << "opening the FIFO waited for a writer";
    }
    EXPECT_TRUE(lookup.get().isEmpty());
}

// A file that gives no book moves, or does not look like a Polyglot book, is told to the
// book's reporter once per value of BookFile; a new value is told afresh. Made so that
// root cannot read them either: permissions do not stop root.
TEST_F(BookFileTest, ProblemsAreToldOncePerValue) {
    const std::string plain = dir.file("plain.bin"), loop = dir.file("loop.bin"), fifo = dir.file("fifo.bin");
    testutil::writeFile(plain, bytesOf({{START_KEY, pg("e2e4"), 1}}));
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> partial = bytesOf({{START_KEY, pg("e2e4"), 1}});
    partial.resize(21);
    const std::string partialFile = dir.file("partial.bin"), shortFile = dir.file("short.bin"),
                      emptyFile = dir.file("empty.bin");
    testutil::writeFile(partialFile, partial);
    testutil::writeFile(shortFile, std::vector<uint8_t>(8, 0));
    testutil::writeFile(emptyFile, {});

    struct Case {
        std::string file;
        const char* reason;  // "" when nothing is told
        bool unusable;
        const char* move;  // the book's answer in the start position
    };
    const Case cases[] = {
        {dir.file("missing.bin"), "No such file or directory", true, ""},
        {dir.path(), "Is a directory", true, ""},
        {plain + "/book.bin", "Not a directory", true, ""},
        {loop, "Too many levels of symbolic links", true, ""},
        {fifo, "not a regular file", true, ""},
        {emptyFile, "empty", true, ""},
        {shortFile, "size 8 bytes, not a multiple of 16", true, ""},
        // Its whole entry is still read.
        {partialFile, "size 21 bytes, not a multiple of 16", false, "e2e4"},
        {plain, "", false, "e2e4"},
        {FIXTURE_BIN, "", false, nullptr},
    };
    std::vector<BookFileProblem> told;
    Book reporting(false, [&told](const BookFileProblem& p) { told.push_back(p); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        told.clear();
        useFile(c.file);
        for (int i = 0; i < 3; i++) {
            const Move m = reporting.getBookMove(start);
            if (c.move) {
                EXPECT_EQ(m.isEmpty() ? "" : TextIO::formatUciMove(m), c.move);
            }
        }
        reporting.getAllBookMoves(start);  // listing tells nothing
        if (*c.reason == 0) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].fileName, c.file);
        EXPECT_EQ(told[0].reason, c.reason);
        EXPECT_EQ(told[0].unusable, c.unusable);
    }

    // Another value and back: told again; the same value set again is not a new one.
    const std::string missing = dir.file("missing.bin");
    told.clear();
    useFile(missing);
    reporting.getBookMove(start);
    useFile(dir.path());
    reporting.getBookMove(start);
    useFile(missing);
    reporting.getBookMove(start);
    useFile(missing);
    reporting.getBookMove(start);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2].fileName, missing);
    // A book without a reporter leaves the telling to the next one that has one.
    useFile(dir.file("other.bin"));
    book.getBookMove(start);
    told.clear();
    reporting.getBookMove(start);
    EXPECT_EQ(told.size(), 1u);
    // The built-in lines have nothing to tell.
    useFile("");
    told.clear();
    EXPECT_FALSE(reporting.getBookMove(start).isEmpty());
    EXPECT_TRUE(told.empty());
}

TEST_F(BookFileTest, FileReplacedOrOptionChangedBetweenLookups) {
    const std::string a = dir.file("a.bin"), b = dir.file("b.bin");
    testutil::writeFile(a, bytesOf({{START_KEY, pg("e2e4"), 1}}));
    testutil::writeFile(b, bytesOf({{START_KEY, pg("d2d4"), 1}}));
    useFile(a);
    EXPECT_EQ(TextIO::formatUciMove(book.getBookMove(start)), "e2e4");
    ASSERT_EQ(std::rename(b.c_str(), a.c_str()), 0);
    EXPECT_EQ(TextIO::formatUciMove(book.getBookMove(start)), "d2d4");
    // Rewritten in place, now shorter than before.
    testutil::writeFile(a, std::vector<uint8_t>(8, 0));
    EXPECT_TRUE(book.getBookMove(start).isEmpty());
    testutil::writeFile(a, bytesOf({{START_KEY, pg("g1f3"), 7}, {START_KEY, pg("c2c4"), 0}}));
    EXPECT_EQ(book.getAllBookMoves(start), "Nf3(7) c4(0) ");
    // Another file, then no file: the built-in lines again.
    useFile(FIXTURE_BIN);
    EXPECT_EQ(book.getAllBookMoves(start), "e4(4) h4(3) ");
    useFile("");
    EXPECT_EQ(book.getAllBookMoves(start), "e4(183) Nf3(17) d4(63) c4(21) ");
}

TEST_F(BookFileTest, WeightsAddUpBeyondThirtyTwoBits) {
    // 70,000 entries of weight 65,535 for one key: about 4.6e9 in all.
    std::vector<Entry> entries;
    for (int i = 0; i < 35000; i++)
        entries.push_back({START_KEY, pg("e2e4"), 65535});
    for (int i = 0; i < 35000; i++)
        entries.push_back({START_KEY, pg("d2d4"), 65535});
    const std::string file = dir.file("heavy.bin");
    testutil::writeFile(file, bytesOf(entries));
    useFile(file);
    std::map<std::string, int> seen;
    for (int i = 0; i < 24; i++)
        seen[TextIO::formatUciMove(book.getBookMove(start))]++;
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GT(seen["e2e4"], 3);
    EXPECT_GT(seen["d2d4"], 3);
}

TEST_F(BookFileTest, MoreEntriesThanThirtyTwoBitsCount) {
    // A sparse file of 2^32 + 2 entries: zero keys (sorted first), then the start position's.
    const std::string file = dir.file("huge.bin");
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_LARGEFILE, 0600);
    ASSERT_GE(fd, 0);
    const int64_t zeros = int64_t(1) << 32;
    const std::vector<uint8_t> tail = bytesOf({{START_KEY, pg("e2e4"), 2}, {START_KEY, pg("d2d4"), 1}});
    const bool made = ftruncate64(fd, zeros * 16) == 0 &&
                      pwrite64(fd, tail.data(), tail.size(), zeros * 16) == ssize_t(tail.size());
    close(fd);
    if (!made)
        GTEST_SKIP() << "cannot make a sparse file of 64 GiB in " << dir.path();
    useFile(file);
    EXPECT_EQ(book.getAllBookMoves(start), "e4(2) d4(1) ");
    EXPECT_FALSE(book.getBookMove(start).isEmpty());
}

TEST_F(BookFileTest, EntriesThatCannotBeReadWholeAreZero) {
    const std::string file = dir.file("shrinking.bin");
    testutil::writeFile(file,
                        bytesOf({{START_KEY, pg("e2e4"), 5}, {START_KEY, pg("d2d4"), 6}, {~0ULL, 1, 7}}));
    const BookFileReader reader(file);
    ASSERT_EQ(reader.entryCount(), 3);
    // The file shrinks after it was opened: the second entry is cut, the third gone.
    ASSERT_EQ(truncate(file.c_str(), 20), 0);
    uint64_t key;
    uint16_t move, weight;
    reader.read(0, key, move, weight);
    EXPECT_EQ(key, START_KEY);
    EXPECT_EQ(move, pg("e2e4"));
    EXPECT_EQ(weight, 5);
    for (int64_t i : {1, 2, 3, -1}) {
        reader.read(i, key, move, weight);
        EXPECT_EQ(key, 0u) << i;
        EXPECT_EQ(move, 0) << i;
        EXPECT_EQ(weight, 0) << i;
    }
    // A lookup that finds the cut entries finds nothing there.
    useFile(file);
    EXPECT_EQ(book.getAllBookMoves(start), "e4(5) ");
}

TEST_F(BookFileTest, ShortReadsOfASysFile) {
    // A /sys file reports 4096 bytes but holds a few: every read of an entry comes back short.
    const char* sysFile = "/sys/devices/system/cpu/online";
    struct stat st;
    if (stat(sysFile, &st) != 0 || st.st_size < 32)
        GTEST_SKIP() << sysFile << " is missing or too small to read short";
    const BookFileReader reader(sysFile);
    ASSERT_GT(reader.entryCount(), 1);
    uint64_t key;
    uint16_t move, weight;
    reader.read(0, key, move, weight);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(move, 0);
    EXPECT_EQ(weight, 0);
    useFile(sysFile);
    EXPECT_TRUE(book.getBookMove(start).isEmpty());
    EXPECT_EQ(book.getAllBookMoves(start), "");
}

TEST_F(BookFileTest, DamagedFilesNeverYieldIllegalMoves) {
    // Random moves and weights under real keys, in sorted order as a book would have them.
    const uint64_t keys[] = {START_KEY, AFTER_E4_KEY};
    const Position positions[] = {start, after({"e4"})};
    std::mt19937 rnd(7);
    for (int round = 0; round < 30; round++) {
        std::vector<Entry> entries;
        const int n = 1 + int(rnd() % 12);
        for (int i = 0; i < n; i++)
            entries.push_back({keys[0], uint16_t(rnd()), uint16_t(rnd() % 3 ? rnd() : 0)});
        if (round % 3 == 0)  // some rounds hold only playable moves
            for (Entry& e : entries)
                e.move = pg(round % 2 ? "e2e4" : "g1f3");
        for (int i = 0; i < n; i++)
            entries.push_back({keys[1], uint16_t(rnd()), uint16_t(rnd())});
        const std::string file = dir.file("damaged.bin");
        testutil::writeFile(file, bytesOf(entries));
        useFile(file);
        for (const Position& pos : positions) {
            const MoveList legal = MoveGenerator::legalMoves(pos);
            book.getAllBookMoves(pos);  // never plays an unplayable move on the board
            const Move m = book.getBookMove(pos);
            if (m.isEmpty())
                continue;
            bool isLegal = false;
            for (int i = 0; i < legal.size; i++)
                isLegal = isLegal || legal.m[i] == m;
            EXPECT_TRUE(isLegal) << "round " << round << ": " << TextIO::formatUciMove(m);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A small book made by polyglot make-book

TEST_F(BookFileTest, FixtureIsWhatPolyglotMakes) {
    if (!pd::haveProgram())
        GTEST_SKIP() << "missing " << pd::PROGRAM << " (Debian package polyglot)";
    const std::string made = dir.file("small.bin");
    const std::string cmd = std::string(pd::PROGRAM) + " make-book -pgn '" + FIXTURE_PGN + "' -bin '" + made +
                            "' -min-game 1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(testutil::readFile(made), testutil::readFile(FIXTURE_BIN));
}

TEST_F(BookFileTest, FixtureEntries) {
    // Won games weigh 2, drawn ones 1, lost ones are left out: each position lists the
    // moves that its games played for the side that did not lose.
    struct Case {
        const char* path;
        const char* listing;
    } cases[] = {
        {"", "e4(4) h4(3) "},
        {"e4", "e5(1) d5(1) "},
        {"e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6", "O-O(3) "},                     // stored as e1h1
        {"e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3", "O-O(1) "},  // e8h8
        {"d4 d5 Nc3 Nf6 Bf4 Bf5 Qd2 Nc6 O-O-O Qd7 f3", "O-O-O(2) "},     // e8a8
        {"d4 d5 Nc3 Nf6 Bf4 Bf5 Qd2 Nc6", ""},                           // the loser's move is left out
        {"e4 d5 e5 f5", "exf6(1) "},                                     // keyed with the en-passant file
        {"h4 g5 hxg5 h6 gxh6 Bg7 hxg7 Nf6", "gxh8Q+(2) gxh8N(1) "},
        {"Nf3 a5 Nc3 a4 Ne4 a3 g3 axb2 Bg2", "bxa1Q(2) "},
    };
    useFile(FIXTURE_BIN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Position pos = after(sanWords(c.path));
        EXPECT_EQ(book.getAllBookMoves(pos), c.listing);
        const Move m = book.getBookMove(pos);
        if (std::string(c.listing).empty())
            EXPECT_TRUE(m.isEmpty());
        else
            EXPECT_NE(std::string(c.listing).find(TextIO::formatMoveText(pos, m, false) + "("),
                      std::string::npos);
    }
    // Castling plays as the king's move.
    const Position ruy = after(sanWords("e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6"));
    EXPECT_EQ(TextIO::formatUciMove(book.getBookMove(ruy)), "e1g1");
    const Position longCastle = after(sanWords("d4 d5 Nc3 Nf6 Bf4 Bf5 Qd2 Nc6 O-O-O Qd7 f3"));
    EXPECT_EQ(TextIO::formatUciMove(book.getBookMove(longCastle)), "e8c8");
}

TEST_F(BookFileTest, FixtureAgreesWithPolyglotDump) {
    if (!pd::haveProgram())
        GTEST_SKIP() << "missing " << pd::PROGRAM << " (Debian package polyglot)";
    useFile(FIXTURE_BIN);
    size_t compared = 0;
    for (bool white : {true, false}) {
        const std::vector<pd::DumpLine> lines = pd::dump(FIXTURE_BIN, white);
        ASSERT_FALSE(lines.empty());
        for (const auto& [key, d] : pd::dumpedPositions(lines))
            EXPECT_TRUE(pd::sameAsDump(book, d.pos, d.moves));
        compared += pd::dumpedPositions(lines).size();
    }
    EXPECT_GT(compared, 20u);
}

// ---------------------------------------------------------------------------------------------
// The book of gnuchess-book

class RealBookTest : public BookFileTest {
protected:
    void SetUp() override {
        BookFileTest::SetUp();
        if (access(pd::GNUCHESS_BOOK, R_OK) != 0)
            GTEST_SKIP() << "missing " << pd::GNUCHESS_BOOK << " (Debian package gnuchess-book)";
        useFile(pd::GNUCHESS_BOOK);
    }
};

// Start, after 1.e4, positions with castling entries (white short, black short, white
// long) and with promotion entries (white, black).
const char* const REAL_BOOK_PATHS[] = {
    "",
    "e4",
    "e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6",
    "e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3",
    "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 Nc6 Bg5 e6 Qd2 a6",
    "d4 c6 c4 d5 Nf3 e6 e3 Nd7 Nc3 Ngf6 Bd3 dxc4 Bxc4 b5 Be2 Bb7 e4 b4 e5 bxc3 exf6 cxb2 fxg7 bxa1=Q",
    "Nf3 Nf6 b3 c5 Bb2 e6 c4 Be7 g3 b6 Bg2 Bb7 O-O O-O e3 Nc6 Nc3 a6 d3 Rc8 Rc1 Ba8 Qe2 d5 cxd5 Nxd5 Rfd1 "
    "Nxc3 "
    "Bxc3 Bf6 d4 cxd4 Qxa6 dxc3 Rxd8 Rfxd8 Qxb6 Rb8 Qa6 Nb4 Qe2 Bxf3 Bxf3 Rd2 Qc4 Nxa2 Rf1 c2 Kg2 Bb2 b4",
};

TEST_F(RealBookTest, TablePositionsAgreeWithPolyglotDump) {
    if (!pd::haveProgram())
        GTEST_SKIP() << "missing " << pd::PROGRAM << " (Debian package polyglot)";
    // Both colours at once: the dumps and their replay take a few seconds each.
    auto dumpColour = [](bool white) { return pd::dumpedPositions(pd::dump(pd::GNUCHESS_BOOK, white)); };
    auto blackDump = std::async(std::launch::async, dumpColour, false);
    std::map<uint64_t, pd::DumpedPosition> dumped = dumpColour(true);
    const size_t whitePositions = dumped.size();
    dumped.merge(blackDump.get());
    ASSERT_GT(whitePositions, 10000u);
    ASSERT_GT(dumped.size(), whitePositions + 10000u);
    for (const char* p : REAL_BOOK_PATHS) {
        const Position pos = after(sanWords(p));
        auto it = dumped.find(pos.hashKey);
        ASSERT_NE(it, dumped.end()) << p;
        EXPECT_TRUE(pd::sameAsDump(book, pos, it->second.moves)) << p;
    }
}

TEST_F(RealBookTest, CastlingAndPromotionEntriesPlayAsMoves) {
    struct Case {
        const char* path;
        const char* san;  // an entry that must be listed
        const char* uci;  // the move it plays
    } cases[] = {
        {REAL_BOOK_PATHS[2], "O-O", "e1g1"},   {REAL_BOOK_PATHS[3], "O-O", "e8g8"},
        {REAL_BOOK_PATHS[4], "O-O-O", "e1c1"}, {REAL_BOOK_PATHS[5], "gxh8Q", "g7h8q"},
        {REAL_BOOK_PATHS[6], "c1Q", "c2c1q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Position pos = after(sanWords(c.path));
        const std::map<std::string, long> listed = pd::parseListing(book.getAllBookMoves(pos));
        EXPECT_TRUE(listed.count(c.san)) << book.getAllBookMoves(pos);
        std::set<std::string> drawn;
        for (int i = 0; i < 200 && !drawn.count(c.uci); i++)
            drawn.insert(TextIO::formatUciMove(book.getBookMove(pos)));
        EXPECT_TRUE(drawn.count(c.uci));
        for (const std::string& m : drawn)
            EXPECT_NE(m, "e1h1");
    }
}

TEST_F(RealBookTest, StartPositionWeights) {
    // The file's weights as they are stored; the dump test checks their shares.
    const std::map<std::string, long> listed = pd::parseListing(book.getAllBookMoves(start));
    long total = 0;
    for (const auto& [san, w] : listed)
        total += w;
    EXPECT_EQ(listed.size(), 13u);
    EXPECT_EQ(total, 30797);
    EXPECT_EQ(listed.at("e4"), 12135);
    EXPECT_EQ(listed.at("d4"), 11257);
}

}  // namespace
