#include "textio.hpp"

#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "perftUtil.hpp"
#include "positionTestUtil.hpp"
#include "testData.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using perftutil::legalMoves;

class TextIOTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
};

int sq(const char* name) { return Square::getSquare(name[0] - 'a', name[1] - '1'); }

Move mv(const char* from, const char* to, int promoteTo = Piece::EMPTY) { return Move(sq(from), sq(to), promoteTo); }

std::string parseError(const std::string& fen) {
    try {
        TextIO::parseFen(fen);
    } catch (const ChessParseError& e) {
        return e.what();
    }
    return "(accepted)";
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos)
            j = s.size();
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// FEN

TEST_F(TextIOTest, FenRoundTripOfEveryPerftPosition) {
    OLVAR_REQUIRE_DATA("perft.epd");
    for (const perftutil::PerftCase& c : perftutil::perftCases()) {
        const Position p1 = TextIO::parseFen(c.fen);
        const std::string written = TextIO::writeFen(p1);
        const Position p2 = TextIO::parseFen(written);
        EXPECT_TRUE(testutil::samePosition(p1, p2)) << c.fen << " -> " << written;
        // The text comes back unchanged, except an en-passant square no legal capture uses.
        std::vector<std::string> in = words(c.fen), out = words(written);
        ASSERT_EQ(in.size(), 6u) << c.fen;
        ASSERT_EQ(out.size(), 6u) << written;
        if (p1.epSquare < 0)
            in[3] = "-";
        EXPECT_EQ(in, out) << c.fen;
        EXPECT_EQ(TextIO::writeFen(p2), written);
    }
}

TEST_F(TextIOTest, StartPosition) {
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    EXPECT_EQ(TextIO::writeFen(pos), TextIO::startPosFEN);
    EXPECT_EQ(TextIO::startPosFEN, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_TRUE(pos.whiteToMove);
    EXPECT_EQ(pos.castleMask, 15);
    EXPECT_EQ(pos.epSquare, -1);
    EXPECT_EQ(pos.whiteKingSquare, E1);
    EXPECT_EQ(pos.blackKingSquare, E8);
}

TEST_F(TextIOTest, BadFenMessages) {
    struct Case {
        const char* fen;
        const char* message;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/8/4K3 w - - 0 1", "Too many rows"},
        {"8/8/8/8/8/8/8/8/ w - - 0 1", "Too many rows"},
        {"4k3/8/8/8/8/8/8/4K2RR w - - 0 1", "Too many columns"},
        {"4k3/8/8/8/8/8/8/8K w - - 0 1", "Too many columns"},
        {"4k3/8/8/8/8/8/8/88K w - - 0 1", "Too many columns"},
        {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "Pawn on first/last rank"},
        {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", "Pawn on first/last rank"},
        {"4k2p/8/8/8/8/8/8/4K3 b - - 0 1", "Pawn on first/last rank"},
        {"4k3/8/8/8/8/8/8/4K2X w - - 0 1", "Invalid piece"},
        {"4k3/8/8/8/8/8/8/9 w - - 0 1", "Invalid piece"},
        {"4k3/8/8/8/8/8/8/0 w - - 0 1", "Invalid piece"},
        {"4k3/8/8/8/8/8/8/4K3_w - - 0 1", "Invalid piece"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "Invalid side"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR   ", "Invalid side"},
        {"", "Invalid side"},
        {"4k3/8", "Invalid side"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx - 0 1", "Invalid castling flags"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w 1 - 0 1", "Invalid castling flags"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e", "Invalid en passant square"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq  e", "Invalid en passant square"},
        {"8/8/8/8/8/8/8/8 w - - 0 1", "White must have exactly one king"},
        {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", "White must have exactly one king"},
        {"4k3/8/8/8/8/8/8/8 w - - 0 1", "White must have exactly one king"},
        {"8/8/8/8/8/8/8/4K3 w - - 0 1", "Black must have exactly one king"},
        {"3kk3/8/8/8/8/8/8/4K3 w - - 0 1", "Black must have exactly one king"},
        {"k7/8/8/8/8/8/8/R6K w - - 0 1", "King capture possible"},
        {"K7/8/8/8/8/8/8/r6k b - - 0 1", "King capture possible"},
        {"4k3/8/8/8/8/8/3p4/4K3 b - - 0 1", "King capture possible"},
        {"7k/8/8/8/8/8/8/K6k w - - 0 1", "Black must have exactly one king"},
        // More material than a game can produce.
        {"4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1", "Impossible material"},
        {"4k3/8/8/8/N7/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", "Impossible material"},
        {"4k3/8/8/8/8/8/PPPPPPP1/QQQ1K3 w - - 0 1", "Impossible material"},
        {"4k3/8/8/8/8/8/PPPPPPPP/RR2K2R w - - 0 1", "Impossible material"},
        {"qqq1k3/ppppppp1/8/8/8/8/8/4K3 w - - 0 1", "Impossible material"},
        {"nnn1k3/pppppppp/8/8/8/8/8/4K3 w - - 0 1", "Impossible material"},
        {"bbb1k3/pppppppp/8/8/8/8/8/4K3 w - - 0 1", "Impossible material"},
        {"4k3/pppppppp/pppppppp/8/8/8/8/4K3 w - - 0 1", "Impossible material"},
        {"QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/8/8/8/k6K w - - 0 1", "Impossible material"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseError(c.fen), c.message) << "\"" << c.fen << "\"";
}

TEST_F(TextIOTest, MaterialAtTheLimitIsAccepted) {
    const char* fens[] = {
        "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",  // nine queens, 218 legal moves
        "4k3/8/8/8/8/8/PPPPPPP1/QQ2K3 w - - 0 1",               // one promotion, one pawn missing
        "rrrrkrrr/8/8/8/8/8/8/4K3 w - - 0 1",                    // seven rooks, no pawns
        "4k3/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1",
    };
    for (const char* fen : fens)
        EXPECT_EQ(parseError(fen), "(accepted)") << fen;
    Position pos = TextIO::parseFen(fens[0]);
    MoveList moves;
    legalMoves(pos, moves);
    EXPECT_EQ(moves.size, 218);
}

TEST_F(TextIOTest, FenEdgeCases) {
    // The board field and a side only.
    Position p = TextIO::parseFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w");
    EXPECT_TRUE(p.whiteToMove);
    EXPECT_EQ(p.castleMask, 0);
    EXPECT_EQ(p.epSquare, -1);
    EXPECT_EQ(p.halfMoveClock, 0);
    EXPECT_EQ(p.fullMoveCounter, 1);
    EXPECT_EQ(TextIO::writeFen(p), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1");

    // Any side character but 'w' means black; the character after it is skipped unread.
    EXPECT_FALSE(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 x - - 0 1").whiteToMove);
    EXPECT_FALSE(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3   b").whiteToMove);
    EXPECT_EQ(TextIO::parseFen("4k3/8/8/8/8/8/8/R3K2R wK - - 0 1").castleMask, 0);

    Position all = TextIO::parseFen("r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1");
    EXPECT_EQ(all.castleMask, 15);
    EXPECT_EQ(TextIO::writeFen(all), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_EQ(TextIO::parseFen("r3k2r/8/8/8/8/8/8/R3K2R w -K-q - 0 1").castleMask,
              Position::H1_CASTLE | Position::A8_CASTLE);
    // Rights are not checked against the pieces.
    EXPECT_EQ(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1").castleMask, 15);

    // After 1. e4 no black pawn can take on e3.
    Position e4 = TextIO::parseFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    EXPECT_EQ(e4.epSquare, -1);
    EXPECT_EQ(TextIO::writeFen(e4), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(e4.hashKey, TextIO::parseFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1").hashKey);
    // A usable en-passant square stays.
    Position f6 = TextIO::parseFen("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
    EXPECT_EQ(f6.epSquare, sq("f6"));
    EXPECT_EQ(TextIO::writeFen(f6), "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
    Position copy = f6;
    EXPECT_EQ(copy.computeZobristHash(), f6.hashKey);
    // A square that does not fit the side to move, or is no square, is ignored.
    EXPECT_EQ(TextIO::parseFen("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f3 0 3").epSquare, -1);
    EXPECT_EQ(TextIO::parseFen("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 3").epSquare, -1);
    Position e9 = TextIO::parseFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9 7 9");
    EXPECT_EQ(e9.epSquare, -1);
    EXPECT_EQ(e9.halfMoveClock, 7);
    EXPECT_EQ(e9.fullMoveCounter, 9);
    EXPECT_EQ(parseError("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"), "(accepted)");

    EXPECT_EQ(parseError("8/8/8/8/8/8/8/k6K w - - 0 1"), "(accepted)");
    // Short or missing rows leave their squares empty.
    Position four = TextIO::parseFen("4k3/8/8/4K3 w - - 0 1");
    EXPECT_EQ(four.blackKingSquare, sq("e8"));
    EXPECT_EQ(four.whiteKingSquare, sq("e5"));
    EXPECT_EQ(TextIO::writeFen(four), "4k3/8/8/4K3/8/8/8/8 w - - 0 1");
    EXPECT_EQ(TextIO::writeFen(TextIO::parseFen("4k/8/2/4K w")), "4k3/8/8/4K3/8/8/8/8 w - - 0 1");

    // Clock words that are not numbers keep the defaults.
    Position words1 = TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - abc def");
    EXPECT_EQ(words1.halfMoveClock, 0);
    EXPECT_EQ(words1.fullMoveCounter, 1);
    Position nums = TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - 12 40");
    EXPECT_EQ(nums.halfMoveClock, 12);
    EXPECT_EQ(nums.fullMoveCounter, 40);
    EXPECT_EQ(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - 12 40 trailing words").fullMoveCounter, 40);
}

TEST_F(TextIOTest, ClocksAreClamped) {
    Position neg = TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - -5 -7");
    EXPECT_EQ(neg.halfMoveClock, 0);
    EXPECT_EQ(neg.fullMoveCounter, 0);
    Position big = TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - 2147483647 2147483647");
    EXPECT_EQ(big.halfMoveClock, TextIO::MAX_HALF_MOVE_CLOCK);
    EXPECT_EQ(big.fullMoveCounter, TextIO::MAX_FULL_MOVE_COUNTER);
    // Moves keep working from there: the clock and the counter grow without overflow and the
    // clock key stays in its table.
    UndoInfo ui;
    big.makeMove(mv("e1", "e2"), ui);
    EXPECT_EQ(big.halfMoveClock, TextIO::MAX_HALF_MOVE_CLOCK + 1);
    (void)big.hashKeyWithClock();
    Position neg2 = neg;
    neg2.makeMove(mv("e1", "e2"), ui);
    EXPECT_EQ(neg2.halfMoveClock, 1);
    EXPECT_EQ(neg2.hashKeyWithClock(), TextIO::parseFen("4k3/8/8/8/8/8/4K3/8 b - - 1 1").hashKeyWithClock());
    EXPECT_EQ(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - 100 5").halfMoveClock, 100);
}

TEST_F(TextIOTest, ValidateEnPassantSquare) {
    // The capture onto the square must be legal: here the pawn on e5 is pinned along the rank.
    Position pinned = TextIO::parseFen("8/8/8/r2pP2K/8/8/8/k7 w - - 0 1");
    pinned.setEpSquare(sq("d6"));
    TextIO::validateEnPassantSquare(pinned);
    EXPECT_EQ(pinned.epSquare, -1);
    EXPECT_EQ(pinned.hashKey, TextIO::parseFen("8/8/8/r2pP2K/8/8/8/k7 w - - 0 1").hashKey);
    Position free = TextIO::parseFen("8/8/8/3pP2K/8/8/8/k7 w - - 0 1");
    free.setEpSquare(sq("d6"));
    TextIO::validateEnPassantSquare(free);
    EXPECT_EQ(free.epSquare, sq("d6"));
}

TEST(ChessParseErrorTest, IsAStandardExceptionWithItsMessage) {
    const ChessParseError e("Invalid side");
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), "Invalid side");
    EXPECT_THROW(TextIO::parseFen("8/8 w"), ChessParseError);
}

} // namespace
