/*
 * Checks that a Position packed into the five 64-bit words of SerializeData comes back unchanged,
 * and that damaged images are refused. The tests pin the exact bit layout, send positions through
 * serialize and deSerialize, and edit single fields of a good image to provoke a refusal. Words 0
 * to 3 hold the board at four bits a square; word 4 holds side to move, castling mask, en-passant
 * square and both move counters.
 */
#include "computerPlayer.hpp"
#include "position.hpp"
#include "positionTestUtil.hpp"

#include <gtest/gtest.h>

using testutil::makePosition;
using testutil::samePosition;
using testutil::sq;

namespace {

class SerializeTest : public ::testing::Test {
protected:
    void SetUp() override { ComputerPlayer::initEngine(); }
    testutil::TestPsqTables psqTables;
};

// Uses EXPECT rather than ASSERT because a fatal assertion can't be used in a function that
// returns a value; after a failed load the caller still gets a Position to compare.
Position roundTrip(const Position& pos) {
    Position::SerializeData data;
    pos.serialize(data);
    Position back;
    EXPECT_TRUE(back.deSerialize(data));
    return back;
}

// Square 0 sits in the top nibble of word 0. For d4, square 27, this picks word 1 and shift 60 - 4
// * 11 = 16. The code must fit in four bits, or it would spill into the neighbouring square.
void setNibble(Position::SerializeData& d, int square, int code) {
    const int shift = 60 - 4 * (square % 16);
    d.v[square / 16] = (d.v[square / 16] & ~(15ULL << shift)) | (static_cast<uint64_t>(code) << shift);
}

}  // namespace

TEST_F(SerializeTest, StartPositionImage) {
    Position pos = makePosition(testutil::START_BOARD, true, 15);
    Position::SerializeData d;
    pos.serialize(d);
    EXPECT_EQ(d.v[0], 0x3542145366666666ULL);  // a1 rook (3) in the top nibble
    EXPECT_EQ(d.v[1], 0U);
    EXPECT_EQ(d.v[2], 0U);
    EXPECT_EQ(d.v[3], 0xCCCCCCCC9BA87AB9ULL);
    // From the top: white to move at bit 36, castling mask 15 at bit 32, 255 for no en-passant
    // square at bit 24, and move number 1 at the bottom.
    EXPECT_EQ(d.v[4], 0x1FFF000001ULL);
    EXPECT_EQ(d.v[4], (1ULL << 36) | (15ULL << 32) | (255ULL << 24) | 1);
}

TEST_F(SerializeTest, RoundTripRestoresEveryField) {
    struct Case {
        const char* board;
        bool white;
        int castle;
        int ep;
        int clock;
        int counter;
    };
    const Case cases[] = {
        {testutil::START_BOARD, true, 15, -1, 0, 1},
        {"r3k2r/pp3ppp/8/3Pp3/8/8/PPP2PPP/R3K2R", true, 9, sq("e6"), 0, 23},
        {"4k3/8/8/8/3pP3/8/8/4K3", false, 0, sq("e3"), 0, 40},
        {"8/8/8/8/8/8/8/k6K", false, 0, -1, 255, 65535},
        {"qqqk4/qqq5/8/8/8/8/8/4K3", true, 0, -1, 17, 300},
    };
    for (const Case& c : cases) {
        Position pos = makePosition(c.board, c.white, c.castle, c.ep, c.clock, c.counter);
        EXPECT_TRUE(samePosition(roundTrip(pos), pos)) << c.board;
    }
}

TEST_F(SerializeTest, RoundTripAfterMoves) {
    Position pos = makePosition(testutil::START_BOARD, true, 15);
    const Move moves[] = {Move(sq("e2"), sq("e4"), 0), Move(sq("d7"), sq("d5"), 0),
                          Move(sq("e4"), sq("d5"), 0), Move(sq("e7"), sq("e5"), 0)};
    for (const Move& m : moves) {
        UndoInfo ui;
        pos.makeMove(m, ui);
        EXPECT_TRUE(samePosition(roundTrip(pos), pos));
    }
    EXPECT_EQ(pos.epSquare, sq("e6"));  // d5 pawn beside e5
}

TEST_F(SerializeTest, ClocksKeepTheirLowBits) {
    // 300 - 256 = 44 and 70000 - 65536 = 4464: larger values wrap without an error.
    Position pos = makePosition("4k3/8/8/8/8/8/8/4K3", true, 0, -1, 300, 70000);
    Position back = roundTrip(pos);
    EXPECT_EQ(back.halfMoveClock, 44);
    EXPECT_EQ(back.fullMoveCounter, 4464);
}

TEST_F(SerializeTest, BadImagesAreRefusedAndLeaveThePositionAlone) {
    Position::SerializeData good;
    makePosition(testutil::START_BOARD, true, 15).serialize(good);

    struct Bad {
        const char* what;
        Position::SerializeData data;
    };
    std::vector<Bad> bad;
    for (int code : {13, 14, 15}) {
        Bad b{"piece code above 12", good};
        setNibble(b.data, sq("d4"), code);
        bad.push_back(b);
    }
    // 64 is the first value past h8 and 254 the last before 255, which means none.
    for (uint64_t ep : {64ULL, 100ULL, 254ULL}) {
        Bad b{"en-passant byte", good};
        b.data.v[4] = (b.data.v[4] & ~(255ULL << 24)) | (ep << 24);
        bad.push_back(b);
    }
    Bad noWhiteKing{"no white king", good};
    setNibble(noWhiteKing.data, sq("e1"), Piece::EMPTY);
    bad.push_back(noWhiteKing);
    Bad twoBlackKings{"two black kings", good};
    setNibble(twoBlackKings.data, sq("d4"), Piece::BKING);
    bad.push_back(twoBlackKings);
    // Leaves two white kings and no black one.
    Bad twoWhiteKings{"white king for the black one", good};
    setNibble(twoWhiteKings.data, sq("e8"), Piece::WKING);
    bad.push_back(twoWhiteKings);
    Bad allZero{"empty image", {}};
    bad.push_back(allZero);

    // Non-default en-passant square, clock and move number make a partly applied load show up.
    const Position target = makePosition("4k3/8/8/3Pp3/8/8/8/4K3", true, 0, sq("e6"), 3, 9);
    for (const Bad& b : bad) {
        Position pos = target;
        EXPECT_FALSE(pos.deSerialize(b.data)) << b.what;
        EXPECT_TRUE(samePosition(pos, target, true)) << b.what;
    }

    // Any square is accepted as en-passant byte; the key follows its file.
    Position::SerializeData ep = good;
    ep.v[4] = (ep.v[4] & ~(255ULL << 24)) | (static_cast<uint64_t>(sq("c6")) << 24);
    Position pos;
    ASSERT_TRUE(pos.deSerialize(ep));
    EXPECT_EQ(pos.epSquare, sq("c6"));
    Position check = pos;
    EXPECT_EQ(check.computeZobristHash(), pos.hashKey);
}
