/*
 * Tests a log of search trees from both ends: the writer's 22-byte records byte for byte, and the
 * reader with its command browser on whole, cut-off and damaged files. The writer only appends, so
 * its records lack the pointers to later ones; the first opening by the reader fills them in and
 * marks record 0 to say so. Many tests use the 19 records of TreeLogFixture, either as written or
 * with the pointers set by completed. The browser gets its commands as a string, and its output is
 * compared as text.
 */
#include "treeLogger.hpp"
#include "computerPlayer.hpp"
#include "positionTestUtil.hpp"
#include "tempDir.hpp"
#include "textio.hpp"
#include "treeLogTestUtil.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using testutil::readFile;
using testutil::samePosition;
using testutil::TempDir;
using testutil::TreeLogFixture;
using testutil::writeFile;

namespace {

// Size of a record in the file; record i begins at byte i * SZ.
constexpr int SZ = 22;

// Puts the value together from its lowest byte upwards, so the result does not depend on the byte
// order of the machine. All four bytes must lie within b.
uint32_t getU32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Overwrites four bytes in place and never makes b longer, so they must already be there.
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> (8 * i));
}

uint64_t getU64(const std::vector<uint8_t>& b, size_t at) {
    return uint64_t(getU32(b, at)) | uint64_t(getU32(b, at + 4)) << 32;
}

// Takes ints so that lists can hold values such as 0xFF without casts; only the low eight bits of
// each are kept.
std::vector<uint8_t> bytesOf(std::initializer_list<int> v) {
    std::vector<uint8_t> r;
    for (int x : v)
        r.push_back(uint8_t(x));
    return r;
}

// The caller must keep from + n within b, as the iterators are not checked.
std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t from, size_t n) {
    return std::vector<uint8_t>(b.begin() + long(from), b.begin() + long(from + n));
}

class TreeLoggerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }

    // The browser over file with the given input; its whole output.
    static std::string browse(const std::string& file, const std::string& input, TreeLogLimits limits = {}) {
        std::istringstream in(input);
        std::ostringstream out;
        // The browser also stops at the end of its input, so the commands need not end with q.
        TreeLoggerReader::main(file, in, out, limits);
        return out.str();
    }

    // The fixture as the pointer pass leaves it, worked out from its layout.
    static std::vector<uint8_t> completed(std::vector<uint8_t> b) {
        // The pointer is at byte 1 of its record, in position records and node starts alike.
        for (auto [index, value] : TreeLogFixture::pointers())
            putU32(b, size_t(index) * SZ + 1, value);
        // Type 1 instead of 0 in record 0 marks the whole file as completed, and later openings
        // then skip the pass.
        b[0] = 1;
        return b;
    }

    TempDir dir;
    TreeLogFixture fx;
};

// ---------------------------------------------------------------------------------------
// Format and writer

TEST_F(TreeLoggerTest, RecordsSitAtTheirByteOffsets) {
    // Black to move, castle rights K and q, en passant on e3, clock 37, move 300.
    const Position pos = TextIO::parseFen("r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3 37 300");
    Position::SerializeData data;
    // The position becomes five 64-bit words. Its first two records hold two words each and the
    // third holds the last one.
    pos.serialize(data);

    TreeLoggerWriter w;
    // The value is wider than 32 bits, so the test shows that only the low half, 0xA1B2C3D4, is
    // stored.
    std::atomic<int64_t> owner{int64_t(0x7766A1B2C3D4LL)};
    // The last argument becomes the suffix of the file name, here raw.2.
    w.open(dir.file("raw"), &owner, 2);
    // The call returns the index of the first of the three records a position takes, so the next
    // index is 3.
    EXPECT_EQ(w.logPosition(pos, 9, 0x01020304, 0x7F), 0U);
    EXPECT_EQ(w.getNextIndex(), 3U);
    // f4xe3 en passant below the position's second record; a promotion below that node.
    EXPECT_EQ(w.logNodeStart(1, Move(29, 20, Piece::EMPTY), -32000, 12345, 17, 513, -2), 3U);
    // A move is packed as start square, target square shifted by 6 and piece code shifted by 12.
    // For the node above that is 29 + 20 * 64 = 1309 = 0x051D, stored as 1D 05.
    EXPECT_EQ(w.logNodeStart(3, Move(8, 0, Piece::BQUEEN), -7, 7, 18, 0, 0x11223344), 4U);
    // The end record takes index 5 and names its start, 3. Node 4 is left without an end, which
    // the writer allows.
    w.logNodeEnd(3, -31990, 2, 1234, 0x0123456789ABCDEFULL, -1);
    EXPECT_EQ(w.getNextIndex(), 6U);
    w.close();

    const std::vector<uint8_t> b = readFile(dir.file("raw.2"));
    ASSERT_EQ(b.size(), 6U * SZ);
    // Position, first record: the file's first, so still without forward pointers.
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(getU32(b, 1), 0xFFFFFFFFU);
    EXPECT_EQ(getU64(b, 5), data.v[0]);
    EXPECT_EQ(getU64(b, 13), data.v[1]);
    // Second record: the owner's value (low 32 bits), words 2 and 3.
    EXPECT_EQ(b[22], 2);
    EXPECT_EQ(slice(b, 23, 4), bytesOf({0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(getU64(b, 27), data.v[2]);
    EXPECT_EQ(getU64(b, 35), data.v[3]);
    // Third record: word 4, thread, small value, request index.
    const uint64_t word4 = (6ULL << 32) | (20ULL << 24) | (37ULL << 16) | 300;
    // The move number 300 fills the low 16 bits, the clock 37 bits 16 to 23 and the en passant
    // square 20, which is e3, bits 24 to 31. As 300 is 0x012C, the stored bytes begin with 2C 01.
    EXPECT_EQ(data.v[4], word4);
    EXPECT_EQ(b[44], 3);
    EXPECT_EQ(slice(b, 45, 8), bytesOf({0x2C, 0x01, 0x25, 0x14, 0x06, 0, 0, 0}));
    EXPECT_EQ(b[53], 9);
    EXPECT_EQ(b[54], 0x7F);
    EXPECT_EQ(slice(b, 55, 4), bytesOf({0x04, 0x03, 0x02, 0x01}));
    // Node start: no end yet, parent 1, move f4e3 = 29 | 20 << 6, alpha, beta, ply, depth, value.
    EXPECT_EQ(slice(b, 66, 22), bytesOf({4,    0xFF, 0xFF, 0xFF, 0xFF, 1,    0,    0,    0,    0x1D, 0x05,
                                         0x00, 0x83, 0x39, 0x30, 17,   0x01, 0x02, 0xFE, 0xFF, 0xFF, 0xFF}));
    // Promotion piece code in bits 12-15: a2a1 = black queen.
    EXPECT_EQ(slice(b, 88 + 9, 2), bytesOf({0x08, 0x80}));
    // Node end: start index, score, type, evaluation, key, value.
    EXPECT_EQ(slice(b, 110, 22), bytesOf({5,    3,    0,    0,    0,    0x0A, 0x83, 2,    0xD2, 0x04, 0xEF,
                                          0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(TreeLoggerTest, OnlyTheFirstRecordOfAFileIsIncomplete) {
    const std::vector<uint8_t> b = readFile(fx.write(dir.file("fx")));
    ASSERT_EQ(b.size(), size_t(TreeLogFixture::NUM_RECORDS) * SZ);
    // 0 is the incomplete first record, 1 to 3 are the parts of a position, 4 is a node start and
    // 5 a node end. The second position begins with type 1 at record 15 although its pointer is
    // not set either; record 0 alone tells the state of the file. Record 18 is a node that never
    // ended.
    const int types[TreeLogFixture::NUM_RECORDS] = {0, 2, 3, 4, 4, 5, 4, 5, 5, 4, 5, 4, 5, 4, 5, 1, 2, 3, 4};
    for (int i = 0; i < TreeLogFixture::NUM_RECORDS; i++)
        EXPECT_EQ(b[size_t(i) * SZ], types[i]) << "record " << i;
}

TEST_F(TreeLoggerTest, BufferOf1024RecordsIsOneWrite) {
    TreeLoggerWriter w;
    w.open(dir.file("buf"), nullptr, 0);
    const std::string name = dir.file("buf.0");
    // Gives -1 when there is no file, so the 0 expected below means that the file exists and is
    // empty.
    auto size = [&] {
        struct stat st;
        return stat(name.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
    };
    TreeLoggerEntry e;
    e.type = EntryType::NODE_START;
    for (int i = 0; i < 1023; i++)
        w.appendEntry(e);
    // 1023 records are all still in the buffer. The next one fills it, and 1024 * 22 = 22528 bytes
    // arrive at once.
    EXPECT_EQ(size(), 0);
    w.appendEntry(e);
    EXPECT_EQ(size(), 22528);
    for (int i = 0; i < 10; i++)
        w.appendEntry(e);
    EXPECT_EQ(size(), 22528);
    EXPECT_EQ(w.getNextIndex(), 0U);  // the callers count
    w.close();
    // Closing writes out the ten records that did not fill a buffer.
    EXPECT_EQ(size(), 22528 + 10 * SZ);
    EXPECT_TRUE(w.good());
}

TEST_F(TreeLoggerTest, WriterThatCannotOpenRaisesNothing) {
    TreeLoggerWriter w;
    w.open(dir.file("missing/dir/log"), nullptr, 1);
    // isOpened tells only that open was called and close was not; whether records can be written
    // is told by good.
    EXPECT_TRUE(w.isOpened());
    EXPECT_FALSE(w.good());
    // 2000 positions make 6000 records, so the buffer of 1024 fills several times and writing
    // without a file is tried too.
    for (int i = 0; i < 2000; i++)
        w.logPosition(fx.p1, 0, 0, 0);
    w.close();
    EXPECT_FALSE(w.isOpened());
}

TEST_F(TreeLoggerTest, PositionsAndNodesComeBackAsWritten) {
    const std::string file = fx.write(dir.file("fx"));
    std::ostringstream out;
    TreeLoggerReader r(out);
    // Opening runs the pointer pass, which the calls below need to get from a node to its end and
    // to its siblings.
    r.open(file);
    EXPECT_EQ(r.getNumEntries(), uint64_t(TreeLogFixture::NUM_RECORDS));

    // Every record of a position gives it back, with every field.
    for (int i : {0, 1, 2}) {
        TreeLoggerReader::PositionInfo info;
        // An index may name any of the three records of a position; the reader finds the other two
        // from it.
        r.readPosition(i, info);
        EXPECT_TRUE(samePosition(info.pos, fx.p1)) << i;
        EXPECT_EQ(info.threadNo, 3);
        EXPECT_EQ(info.requestIndex, 77U);
        EXPECT_EQ(info.smallValue, 5);
        EXPECT_EQ(info.ownerValue, 123456U);
    }
    TreeLoggerReader::PositionInfo info;
    r.readPosition(16, info);
    EXPECT_TRUE(samePosition(info.pos, fx.p2));
    EXPECT_EQ(info.pos.halfMoveClock, 7);
    EXPECT_EQ(info.pos.fullMoveCounter, 40);
    EXPECT_EQ(info.threadNo, 1);
    EXPECT_EQ(info.smallValue, 200);
    EXPECT_EQ(info.ownerValue, 7U);

    TreeLoggerEntry start, end;
    // Index 8 is an end record, and the reader returns it together with its start, record 3.
    ASSERT_TRUE(r.readNodeEntries(8, start, end));
    EXPECT_EQ(start.type, EntryType::NODE_START);
    EXPECT_EQ(start.endIndex, 8U);
    EXPECT_EQ(start.parentIndex, 0U);
    EXPECT_EQ(TreeLoggerEntry::decodeMove(start.move), TextIO::parseUciMove("e5d6"));
    EXPECT_EQ(start.alpha, -50);
    EXPECT_EQ(start.beta, 50);
    EXPECT_EQ(start.ply, 1);
    EXPECT_EQ(start.depth, 3);
    EXPECT_EQ(start.userData, 11);
    EXPECT_EQ(end.startIndex, 3U);
    EXPECT_EQ(end.score, 30);
    EXPECT_EQ(end.scoreType, 1);
    EXPECT_EQ(end.evalScore, 15);
    EXPECT_EQ(end.hashKey, fx.posA.hashKeyWithClock());
    EXPECT_EQ(end.userData, 12);
    EXPECT_FALSE(r.readNodeEntries(18, start, end));  // stopped before its end

    std::vector<int64_t> v;
    // -1 stands for the level above the positions, so its children are the first records of both
    // positions.
    r.getChildren(-1, v);
    EXPECT_EQ(v, (std::vector<int64_t>{0, 15}));
    // Any record of a parent will do: 2 is the last record of the position, and 8 below is the end
    // of node 3. The children are named by their start records.
    r.getChildren(2, v);
    EXPECT_EQ(v, (std::vector<int64_t>{3, 9, 11, 13}));
    r.getChildren(8, v);
    EXPECT_EQ(v, (std::vector<int64_t>{4, 6}));
    r.getChildren(4, v);
    EXPECT_TRUE(v.empty());
    r.getChildren(15, v);
    EXPECT_EQ(v, (std::vector<int64_t>{18}));

    EXPECT_EQ(r.getParentIndex(-1), -1);
    EXPECT_EQ(r.getParentIndex(1), -1);
    EXPECT_EQ(r.getParentIndex(3), 0);
    EXPECT_EQ(r.getParentIndex(5), 3);
    // Child numbers count from 0 in file order, so 11 is number 2 among 3, 9, 11 and 13. Index 16
    // is the second record of its position, not the first, and has no number.
    EXPECT_EQ(r.getChildNo(11), 2);
    EXPECT_EQ(r.getChildNo(15), 1);
    EXPECT_EQ(r.getChildNo(16), -1);
    // The path runs from the position downwards and ends with the index as given, here the end
    // record 5 and not its start 4.
    r.getNodeSequence(5, v);
    EXPECT_EQ(v, (std::vector<int64_t>{0, 3, 5}));

    std::vector<Move> moves;
    // Returns the index of the position the path starts from, and in moves the way down from
    // there. A record of a position comes back as it is, with no moves.
    EXPECT_EQ(r.getMoveSequence(4, moves), 0);
    EXPECT_EQ(moves, (std::vector<Move>{TextIO::parseUciMove("e5d6"), TextIO::parseUciMove("c7d6")}));
    EXPECT_EQ(r.getMoveSequence(17, moves), 17);
    EXPECT_TRUE(moves.empty());

    const std::pair<int, const Position*> at[] = {{0, &fx.p1},   {4, &fx.posA1}, {5, &fx.posA1},
                                                  {6, &fx.posA}, {9, &fx.posB},  {13, &fx.posC},
                                                  {18, &fx.posD}};
    for (auto [index, pos] : at)
        EXPECT_TRUE(samePosition(r.getPosition(index), *pos)) << index;

    // Node 6 has the same position as its parent, node 3, so one key finds both.
    r.getNodesForHashKey(fx.posA.hashKeyWithClock(), v, TreeLogFixture::NUM_RECORDS);
    EXPECT_EQ(v, (std::vector<int64_t>{3, 6}));
    // The limit is a record index. The key of a node is in its end record: node 6 ends at 7, below
    // the limit, while node 3 ends at 8 and is left out.
    r.getNodesForHashKey(fx.posA.hashKeyWithClock(), v, 8);
    EXPECT_EQ(v, (std::vector<int64_t>{6}));
    r.getNodesForHashKey(fx.p2.hashKeyWithClock(), v, TreeLogFixture::NUM_RECORDS);
    EXPECT_EQ(v, (std::vector<int64_t>{15}));
}

TEST_F(TreeLoggerTest, MoveTexts) {
    EXPECT_EQ(TreeLoggerReader::moveToString(Move()), "null");
    // A move from a square to itself prints as dashes, while the empty move prints as null.
    EXPECT_EQ(TreeLoggerReader::moveToString(Move(1, 1, Piece::EMPTY)), "----");
    EXPECT_EQ(TreeLoggerReader::moveToString(Move(52, 60, Piece::WKNIGHT)), "e7e8n");
    // The promotion letter is lower case for both colours, as for the white knight above.
    EXPECT_EQ(TreeLoggerReader::moveToString(TreeLoggerEntry::decodeMove(0x8008)), "a2a1q");
    // A damaged promotion code prints without a letter.
    EXPECT_EQ(TreeLoggerReader::moveToString(TreeLoggerEntry::decodeMove(0xF000 | 8 | 16 << 6)), "a2a3");
}

TEST_F(TreeLoggerTest, CommandArguments) {
    EXPECT_TRUE(TreeLoggerReader::isMove("e2e4"));
    EXPECT_TRUE(TreeLoggerReader::isMove("E2E4"));
    EXPECT_TRUE(TreeLoggerReader::isMove("h8a1"));
    // A move is exactly two squares, so a promotion letter is refused. "d 12" has the length of a
    // move but is a command with its argument.
    for (const char* s : {"e2e", "e2e4q", "e9e4", "i2e4", "e2 4", "d 12"})
        EXPECT_FALSE(TreeLoggerReader::isMove(s)) << s;

    EXPECT_EQ(TreeLoggerReader::getArg("u", 1), 1);
    EXPECT_EQ(TreeLoggerReader::getArg("u 3", 1), 3);
    // Text that is not a number gives the default; in getArgs one such word drops the whole list.
    EXPECT_EQ(TreeLoggerReader::getArg("u x", 1), 1);
    EXPECT_EQ(TreeLoggerReader::getArg("u -2", 1), -2);
    EXPECT_EQ(TreeLoggerReader::getArgs("d", 0), std::vector<int>{0});
    EXPECT_EQ(TreeLoggerReader::getArgs("d 2 0 5", 0), (std::vector<int>{2, 0, 5}));
    EXPECT_EQ(TreeLoggerReader::getArgs("d 2 x 5", 0), std::vector<int>{0});
    EXPECT_EQ(TreeLoggerReader::getHashKey("h", 77), 77U);
    EXPECT_EQ(TreeLoggerReader::getHashKey("h 0x1aF", 77), 0x1AFU);
    EXPECT_EQ(TreeLoggerReader::getHashKey("h ffffffffffffffff", 77), ~0ULL);
    // A key of more than 64 bits gives the default and is not cut to its low digits.
    EXPECT_EQ(TreeLoggerReader::getHashKey("h 1ffffffffffffffff", 77), 77U);
    EXPECT_EQ(TreeLoggerReader::getHashKey("h zz", 77), 77U);
    EXPECT_EQ(TreeLoggerReader::getArgStr("l", ""), "");
    EXPECT_EQ(TreeLoggerReader::getArgStr("l e2e4", ""), "e2e4");
}

// ---------------------------------------------------------------------------------------
// Forward pointers

TEST_F(TreeLoggerTest, PointerPassCompletesTheFileOnceAndForAll) {
    const std::string file = fx.write(dir.file("fx"));
    const std::vector<uint8_t> before = readFile(file);
    // With no commands the output is the progress of the pass, the header and one prompt.
    const std::string out = browse(file, "");
    EXPECT_EQ(
        out,
        "Computing forward pointers...\nComputing forward pointers... done\n      -1 entries:19\nCommand:");
    const std::vector<uint8_t> after = readFile(file);
    // Apart from the pointers and the type of record 0, the pass must not change a byte.
    EXPECT_EQ(after, completed(before));

    // A second opening computes nothing and changes no byte.
    EXPECT_EQ(browse(file, "q\n"), "      -1 entries:19\nCommand:");
    EXPECT_EQ(readFile(file), after);

    // A pass cut short (record 0 still incomplete, some pointers in place) is simply repeated.
    std::vector<uint8_t> partial = after;
    partial[0] = 0;
    // The pointer of record 9 is set back to its unset value. Were record 0 marked before all
    // pointers were written, a pass cut short would look finished and this gap would stay.
    putU32(partial, 9 * SZ + 1, 0xFFFFFFFF);
    writeFile(file, partial);
    browse(file, "");
    EXPECT_EQ(readFile(file), after);
}

// A log of many positions and deeply nested nodes, with the pointers the pass must write.
struct GeneratedLog {
    // Pairs of a record's index and the value its pointer must have after the pass.
    std::vector<std::pair<uint64_t, uint32_t>> pointers;
    uint64_t records = 0;
};

// The stack holds the position at the bottom and the nodes still open above it. The standard fixes
// the numbers mt19937 yields, so the same seed gives the same log on every platform.
GeneratedLog generateLog(const std::string& base, const Position& pos, int nodes, uint32_t seed) {
    GeneratedLog g;
    std::mt19937 rng(seed);
    TreeLoggerWriter w;
    w.open(base, nullptr, 0);
    std::vector<uint64_t> stack;
    int64_t lastPos = -1;
    // The loop goes on after the last node has started until the stack is empty, so every node
    // gets its end record.
    for (int n = 0; n < nodes || !stack.empty();) {
        if (stack.empty() && (lastPos < 0 || rng() % 8 == 0)) {
            const uint64_t p = w.logPosition(pos, 0, 0, 0);
            if (lastPos >= 0)
                g.pointers.emplace_back(lastPos, uint32_t(p));
            lastPos = int64_t(p);
            stack.push_back(p);
            continue;
        }
        // With only the position on the stack a node is always started. From 2 to 29 entries
        // chance decides between starting and ending a node, and at 30 the deepest one is ended.
        // Once n reaches nodes, nodes are only ended.
        if (n < nodes && (stack.size() < 2 || (stack.size() < 30 && rng() % 2 == 0))) {
            stack.push_back(w.logNodeStart(stack.back(), Move(1, 1, Piece::EMPTY), 0, 1, 1, 1, n));
            n++;
        } else {
            const uint64_t s = stack.back();
            stack.pop_back();
            if (!stack.empty()) {  // the position at the bottom has no end record
                // The index must be read before logNodeEnd is called: the next record to be
                // written is the end record itself.
                g.pointers.emplace_back(s, uint32_t(w.getNextIndex()));
                w.logNodeEnd(s, 0, 1, 0, 0, 0);
            }
        }
    }
    g.records = w.getNextIndex();
    w.close();
    return g;
}

TEST_F(TreeLoggerTest, PointerPassAcrossPairLimitsAndBlockBoundaries) {
    const GeneratedLog g = generateLog(dir.file("gen"), fx.p1, 1500, 7);
    const std::vector<uint8_t> original = readFile(dir.file("gen.0"));
    ASSERT_EQ(original.size(), g.records * SZ);
    std::vector<uint8_t> expected = original;
    // The expected file is worked out from the pointers noted while writing, not from anything the
    // reader does.
    for (auto [index, value] : g.pointers)
        putU32(expected, size_t(index) * SZ + 1, value);
    expected[0] = 1;

    for (size_t maxPairs : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(64), size_t(1000000)}) {
        for (int blockRecords : {1, 2, 3, 7, 512}) {
            const std::string file = dir.file("copy");
            // Each pair of limits needs a fresh copy, as a file that is already completed would
            // skip the pass.
            writeFile(file, original);
            std::ostringstream out;
            TreeLoggerReader r(out, {maxPairs, blockRecords});
            r.open(file);
            r.close();
            EXPECT_EQ(readFile(file), expected) << maxPairs << " pairs, blocks of " << blockRecords;
            // The bytes must come out the same whatever the limits are, and no more pairs than
            // allowed may be held at a time, even when that is one.
            EXPECT_LE(r.getPeakPairs(), maxPairs);
        }
    }
}

TEST_F(TreeLoggerTest, PointerPassMemoryStaysWithinItsBound) {
    // About 4 MB of records with room for 1000 pointers: the pass holds a small part of the file.
    const GeneratedLog g = generateLog(dir.file("big"), fx.p1, 100000, 11);
    const std::string file = dir.file("big.0");
    std::ostringstream out;
    const TreeLogLimits limits{1000, 64};
    TreeLoggerReader r(out, limits);
    r.open(file);
    // The bound is 16000 bytes for the pairs, 1408 for a block and 90112 for 4096 further records,
    // together 107520. The log has 3 + 2 * 100000 records, or 4400066 bytes, so even 20 times the
    // bound stays below it.
    const size_t bound = 1000 * 16 + 64 * SZ + 4096 * SZ;
    EXPECT_LE(r.getPeakPairs(), 1000U);
    EXPECT_LE(r.getPeakPassBytes(), bound);
    EXPECT_LT(r.getPeakPassBytes() * 20, g.records * SZ);
    // Every pointer is in place.
    TreeLoggerEntry e;
    for (auto [index, value] : g.pointers) {
        r.readEntry(int64_t(index), e);
        // A node start keeps its pointer in endIndex and a position in nextIndex, though both are
        // at the same bytes of the record.
        ASSERT_EQ(e.type == EntryType::NODE_START ? e.endIndex : e.nextIndex, value) << index;
    }
}

// ---------------------------------------------------------------------------------------
// Edge cases of the file

TEST_F(TreeLoggerTest, EmptyFileEndsTheModeWithAnError) {
    const std::string file = dir.file("empty");
    writeFile(file, {});
    const std::string out = browse(file, "l\n");
    // Searching backwards from offset 0 finds the text only at the very start, so nothing is
    // printed ahead of the error.
    EXPECT_EQ(out.rfind("Error: ", 0), 0U) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(readFile(file).empty());
}

TEST_F(TreeLoggerTest, FileOfOneRecord) {
    const std::string file = fx.write(dir.file("fx"));
    std::vector<uint8_t> b = readFile(file);
    // The first record of a position is left without its other two. Such a position is neither
    // listed nor an error: l and h print nothing, and d shows the header again.
    b.resize(SZ);
    writeFile(file, b);
    EXPECT_EQ(browse(file, "l\nd\nh\nq\n"),
              "Computing forward pointers...\nComputing forward pointers... done\n"
              "      -1 entries:1\nCommand:Command:      -1 entries:1\nCommand:Command:");
    // The pass still marks the record as completed, while its pointer stays unset because no other
    // position follows.
    b[0] = 1;
    EXPECT_EQ(readFile(file), b);
}

TEST_F(TreeLoggerTest, TrailingPartialRecordIsIgnored) {
    const std::string file = fx.write(dir.file("fx"));
    std::vector<uint8_t> b = readFile(file);
    const std::vector<uint8_t> tail =
        bytesOf({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    // The tail is shorter than one record, as if writing had stopped in the middle. Its type byte
    // would be an unknown one, so reading it would raise an error.
    b.insert(b.end(), tail.begin(), tail.end());
    const std::vector<uint8_t> whole = completed(slice(b, 0, size_t(TreeLogFixture::NUM_RECORDS) * SZ));
    writeFile(file, b);
    const std::string out = browse(file, "l\n");
    EXPECT_NE(out.find("      -1 entries:19\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(TreeLogFixture::LINE_P1) + TreeLogFixture::LINE_P2), std::string::npos)
        << out;
    std::vector<uint8_t> expected = whole;
    // The pass writes into the whole records only and does not cut the file, so the tail has to be
    // there unchanged.
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(readFile(file), expected);
}

TEST_F(TreeLoggerTest, RecordsBeyondFourGigabytes) {
    // A sparse file: P1 at the start, P2 and node D (now ended) from record 200,000,000 on,
    // 4.4 GB into the file; the pointers are in place, so nothing reads the hole.
    constexpr uint32_t K = 200000000;
    const std::vector<uint8_t> b = readFile(fx.write(dir.file("fx")));
    std::vector<uint8_t> head = slice(b, 0, 3 * SZ);
    // With type 1 here the file counts as completed, so opening it does not start a pass that
    // would read through the hole.
    head[0] = 1;
    putU32(head, 1, K);
    // Records 15 to 18 of the fixture: the three of the second position and the start of node D.
    std::vector<uint8_t> tail = slice(b, 15 * SZ, 4 * SZ);
    putU32(tail, 3 * SZ + 5, K);      // D's parent
    putU32(tail, 3 * SZ + 1, K + 4);  // D's end
    TreeLoggerEntry end;
    end.type = EntryType::NODE_END;
    end.startIndex = K + 3;
    end.scoreType = 1;
    end.hashKey = fx.posD.hashKeyWithClock();
    // The buffer must grow before encode writes the end record into its fifth place.
    tail.resize(5 * SZ);
    end.encode(&tail[4 * SZ]);
    const std::string file = dir.file("big");
    {
        std::ofstream f(file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        // Seeking past the end leaves a hole, which takes no disk space where the file system has
        // sparse files. The offset is 200000000 * 22 = 4400000000, above 2^32, so K is widened
        // before it is multiplied.
        f.seekp(std::streamoff(K) * SZ);
        f.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
        ASSERT_TRUE(f.good());
    }
    ASSERT_EQ(std::filesystem::file_size(file), uintmax_t(K + 5) * SZ);
    const std::string out = browse(file, "l\n200000003\n");
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_NE(out.find("  1 200000000 1        9 200        7 " + std::string(TreeLogFixture::P2_FEN) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find(
            "  0 200000003       71        0 e8d7 a:  -100 b:   100 p: 1 d: 1 s:=      0 e:     0 sub:0\n" +
            TreeLogFixture::shown(fx.posD)),
        std::string::npos)
        << out;
}

TEST_F(TreeLoggerTest, PromotionIsChosenByNumberNotByItsText) {
    TreeLoggerWriter w;
    w.open(dir.file("promo"), nullptr, 0);
    const Position pos = TextIO::parseFen("8/4P3/8/8/8/k7/8/K7 w - - 0 1");
    w.logPosition(pos, 0, 0, 0);
    // The node's move carries the queen, so its text has five characters, one more than isMove
    // takes.
    const uint64_t n = w.logNodeStart(0, Move(52, 60, Piece::WQUEEN), -10, 10, 1, 1, 0);
    w.logNodeEnd(n, 0, 1, 0, 0, 0);
    w.close();
    // The text of the move does not lead to the node, but d 0 goes down to the first child by its
    // number. The FEN with the queen on e8 shows that it got there.
    const std::string out = browse(dir.file("promo.0"), "0\ne7e8q\ne7e8\nd 0\n");
    EXPECT_NE(out.find("No such move"), std::string::npos) << out;
    EXPECT_NE(out.find("4Q3/8/8/8/8/k7/8/K7 b - - 0 1\n"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------------------
// Damaged files and files that cannot be opened

struct Damage {
    // One broken field: value is written over size bytes at the offset in the record, and the
    // browser is then led to it.
    const char* what;
    bool afterPass;  // applied to the completed file, else to the writer's file
    int record;
    int offset;  // byte in the record
    int size;    // 1 or 4
    uint32_t value;
    // Commands that make the reader use the damaged record. They are empty where the pointer pass
    // meets the damage while opening the file.
    const char* input;
    const char* rule;  // part of the message
};

TEST_F(TreeLoggerTest, DamagedFilesEndTheModeWithTheBrokenRule) {
    // At offset 1 a record has its forward pointer, or in an end record the index of its start; a
    // node start has its parent at 5 and its move at 9. Record 3 really ends at 8, so the values
    // 2, 3, 500 and 6 each break a different rule: before the start, at the start, beyond the 19
    // records, and at a record that is no end.
    const Damage cases[] = {
        {"a node is its own parent", true, 4, 5, 4, 4, "4\n", "entry.parentIndex < index"},
        {"a parent after the node", true, 4, 5, 4, 9, "4\n", "entry.parentIndex < index"},
        {"a node's end as parent", true, 9, 5, 4, 5, "9\n",
         "the parent is a position or a NODE_START record"},
        {"an end index before its start", true, 3, 1, 4, 2, "0\nl\n", "entry.endIndex > index"},
        {"an end index at its start", true, 3, 1, 4, 3, "0\nl\n", "entry.endIndex > index"},
        {"an end index beyond the file", true, 3, 1, 4, 500, "0\nl\n", "entry.endIndex < numEntries"},
        {"an end index at another start", true, 3, 1, 4, 6, "0\nl\n", "entry.type == EntryType::NODE_END"},
        {"an end that names another start", true, 8, 1, 4, 4, "0\nl\n", "entry.startIndex == the index"},
        {"an end before its start", false, 5, 1, 4, 5, "", "entry.startIndex < index"},
        {"an end naming a position's second record", false, 5, 1, 4, 1, "",
         "a pointer goes to a POSITION_INCOMPLETE, POSITION_PART0 or NODE_START record"},
        {"a position pointer backwards", true, 0, 1, 4, 0, "l\n", "entry.nextIndex > index"},
        {"a position pointer beyond the file", true, 0, 1, 4, 1000, "l\n", "entry.nextIndex < numEntries"},
        {"a position pointer at a node", true, 0, 1, 4, 3, "l\n", "entry.type == EntryType::POSITION_PART0"},
        {"an unknown record type before the pass", false, 7, 0, 1, 9, "", "unknown record type"},
        {"an unknown record type after the pass", true, 12, 0, 1, 200, "0\nl\n", "unknown record type"},
        {"position records out of order", true, 16, 0, 1, 3, "l\n",
         "entry.type == EntryType::POSITION_PART1"},
        {"a piece code above 12", true, 0, 12, 1, 0xDD, "l\n", "the position image holds piece codes"},
        {"pawns on the first rank", true, 0, 12, 1, 0x66, "l\n", "the position is a legal one"},
        {"an impossible en-passant square", true, 2, 4, 1, 19, "l\n", "the en-passant square"},
        {"a move that is not legal", true, 4, 9, 1, 12, "0\ne5d6\nd 0\n", "the node's move is a legal move"},
        {"a null move in check", true, 18, 9, 4, 0, "15\nd 0\n",
         "a null move is made only when not in check"},
    };
    const std::string file = fx.write(dir.file("fx"));
    const std::vector<uint8_t> fresh = readFile(file);
    const std::vector<uint8_t> done = completed(fresh);
    for (const Damage& d : cases) {
        // Each case starts from an undamaged copy, so that damage from one case does not reach the
        // next.
        std::vector<uint8_t> b = d.afterPass ? done : fresh;
        const size_t at = size_t(d.record) * SZ + size_t(d.offset);
        if (d.size == 1)
            b[at] = uint8_t(d.value);
        else
            putU32(b, at, d.value);
        writeFile(file, b);
        const std::string out = browse(file, d.input);
        const size_t err = out.find("Error: ");
        // The assertion has to end the test here, because err is used as a search position below.
        ASSERT_NE(err, std::string::npos) << d.what << ":\n" << out;
        EXPECT_NE(out.find(d.rule, err), std::string::npos) << d.what << ":\n" << out;
        // The first line break after the error is the last character of the output, so no prompt
        // or listing follows it.
        EXPECT_EQ(out.find('\n', err), out.size() - 1) << d.what << ": the error ends the mode";
    }
}

// Runs the browser in a child process without the right to override file permissions.
std::string browseUnprivileged(const std::string& file) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    // A process that gives up root through setuid cannot take it back, so this is done in a child
    // and the tests after it keep their rights.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Root is not held back by file modes. The group is changed first, since after setuid the
        // process would no longer be allowed to change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        std::istringstream in("l\n");
        std::ostringstream out;
        TreeLoggerReader::main(file, in, out);
        const std::string s = out.str();
        const ssize_t n = write(fds[1], s.data(), s.size());
        // _exit skips the exit handlers and the stdio buffers copied from the parent, so the child
        // prints no test output of its own. The code 3 tells of a short write.
        _exit(n == ssize_t(s.size()) ? 0 : 3);
    }
    // The parent must close its own writing end, or read would never report the end of the data.
    close(fds[1]);
    std::string s;
    char buf[4096];
    ssize_t n;
    // Everything is read before the wait: a child with more output than the pipe holds would block
    // in write and never exit.
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        s.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that could not drop its rights, wrote too little or was killed by a signal gives a
    // text that matches no expected message.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : "child failed";
}

TEST_F(TreeLoggerTest, FilesThatCannotBeOpenedAreLeftAlone) {
    const std::string missing = dir.file("missing");
    EXPECT_EQ(browse(missing, "l\n"),
              "Error: cannot open " + missing + " for reading and writing: No such file or directory\n");
    // Opening for reading and writing must not create a file that was not there.
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string sub = dir.file("sub");
    std::filesystem::create_directory(sub);
    EXPECT_EQ(browse(sub, "l\n"), "Error: cannot open " + sub + " for reading and writing: Is a directory\n");

    const std::string file = fx.write(dir.file("fx"));
    const std::vector<uint8_t> before = readFile(file);
    // The child may run as another user and has to get through the directory, so that the refusal
    // comes from the read-only mode of the file itself.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    struct stat st0, st1;
    ASSERT_EQ(stat(file.c_str(), &st0), 0);
    EXPECT_EQ(browseUnprivileged(file),
              "Error: cannot open " + file + " for reading and writing: Permission denied\n");
    ASSERT_EQ(stat(file.c_str(), &st1), 0);
    EXPECT_EQ(readFile(file), before);
    // The nanoseconds are compared as well, because a write within the same second would not show
    // in the seconds alone.
    EXPECT_EQ(st0.st_mtim.tv_sec, st1.st_mtim.tv_sec);
    EXPECT_EQ(st0.st_mtim.tv_nsec, st1.st_mtim.tv_nsec);
}

}  // namespace
