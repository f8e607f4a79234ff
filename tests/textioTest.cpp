/*
 * Pins down the chess text layer in both directions: FEN to position and back, moves to SAN, long
 * and UCI text and back, and the small helpers for piece letters, diagrams and square lists. Most
 * checks are round trips, where text is parsed, written again and compared, or a legal move is
 * formatted and must parse back to itself. Tables of hand-written cases add what round trips
 * cannot show: error messages, ambiguous or illegal move texts, and clamped clocks. The perft
 * positions drive both the FEN round trip and a parameterised walk over the moves of a two-ply
 * tree. The fixtures run the engine initialisation before their first test, so a new test that
 * touches positions belongs in one of them.
 */
#include "textio.hpp"

#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "perftUtil.hpp"
#include "positionTestUtil.hpp"
#include "splitText.hpp"
#include "testData.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testutil::words;

namespace {

// Holds no state of its own; each test builds the positions it needs, so tests can run in any
// order or alone.
class TextIOTest : public ::testing::Test {
protected:
    // Being static, this runs once before the first test of the suite and not before each test.
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
};

// Turns a name such as "e4" into a square index by subtracting 'a' and '1', which gives file 4 and
// rank 3 here. Nothing is range-checked, so the name must have a file letter a-h followed by a
// digit 1-8.
int sq(const char* name) { return Square::getSquare(name[0] - 'a', name[1] - '1'); }

// The promotion piece carries a colour, so a black promotion needs a piece such as BQUEEN, not
// WQUEEN. Left out, it is EMPTY, which is what ordinary moves hold.
Move mv(const char* from, const char* to, int promoteTo = Piece::EMPTY) {
    return Move(sq(from), sq(to), promoteTo);
}

// Reduces a parse to one string, so accepted and rejected FENs can be compared in the same way.
// The parenthesised result differs from the messages expected in this file. An exception of
// another type is not caught and fails the calling test.
std::string parseError(const std::string& fen) {
    try {
        TextIO::parseFen(fen);
    } catch (const ChessParseError& e) {
        return e.what();
    }
    return "(accepted)";
}

// ---------------------------------------------------------------------------------------------
// FEN

TEST_F(TextIOTest, FenRoundTripOfEveryPerftPosition) {
    OLVAR_REQUIRE_DATA("perft.epd");
    for (const perftutil::PerftCase& c : perftutil::perftCases()) {
        const Position p1 = TextIO::parseFen(c.fen);
        const std::string written = TextIO::writeFen(p1);
        const Position p2 = TextIO::parseFen(written);
        // Compares the positions themselves first; the text comparison below could not show a
        // field that the writer leaves out.
        EXPECT_TRUE(testutil::samePosition(p1, p2)) << c.fen << " -> " << written;
        // The text comes back unchanged, except an en-passant square no legal capture uses.
        std::vector<std::string> in = words(c.fen), out = words(written);
        // Both word counts are asserted, not just expected, because field 3 is indexed just below
        // and must exist.
        ASSERT_EQ(in.size(), 6u) << c.fen;
        ASSERT_EQ(out.size(), 6u) << written;
        // A negative square means the parser dropped the en-passant field, so the input is
        // adjusted to the "-" that the writer produces. When a capture is possible the square
        // stays and must come back as it was.
        if (p1.epSquare < 0)
            in[3] = "-";
        EXPECT_EQ(in, out) << c.fen;
        // Writing the reparsed position must change nothing more: one pass through the parser
        // already brings the text to its final form.
        EXPECT_EQ(TextIO::writeFen(p2), written);
    }
}

TEST_F(TextIOTest, StartPosition) {
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    EXPECT_EQ(TextIO::writeFen(pos), TextIO::startPosFEN);
    EXPECT_EQ(TextIO::startPosFEN, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_TRUE(pos.whiteToMove);
    // All four castling bits are set, 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(pos.castleMask, 15);
    EXPECT_EQ(pos.epSquare, -1);
    EXPECT_EQ(pos.whiteKingSquare, E1);
    EXPECT_EQ(pos.blackKingSquare, E8);
}

// Each row pairs a FEN with the exact message, so rewording an error in the parser means changing
// this table too.
TEST_F(TextIOTest, BadFenMessages) {
    struct Case {
        const char* fen;
        const char* message;
    };
    // Some rows have several faults and so fix the order of the checks: "4k3/8" also lacks a white
    // king, yet the missing side is reported. Column counts add digits and pieces, so "4K2RR" is
    // 4+1+2+1+1 = 9. A trailing slash already opens a ninth row. "King capture possible" means the
    // side to move attacks the enemy king, as with a white rook on a1, a black king on a8 and
    // White to move.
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

// In these rows, pawns plus pieces beyond the starting set come to at most eight per side. Nine
// queens and no pawns give 8 + 0, two queens and seven pawns give 1 + 7, and seven rooks give 5 +
// 0. The rejected row with three queens and seven pawns gives 2 + 7 = 9.
TEST_F(TextIOTest, MaterialAtTheLimitIsAccepted) {
    const char* fens[] = {
        "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",  // nine queens, 218 legal moves
        "4k3/8/8/8/8/8/PPPPPPP1/QQ2K3 w - - 0 1",                // one promotion, one pawn missing
        "rrrrkrrr/8/8/8/8/8/8/4K3 w - - 0 1",                    // seven rooks, no pawns
        "4k3/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1",
    };
    for (const char* fen : fens)
        EXPECT_EQ(parseError(fen), "(accepted)") << fen;
    // The first entry is reused by index, so it has to stay at the front of the list.
    Position pos = TextIO::parseFen(fens[0]);
    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);
    // A position this rich also exercises the capacity of the move list, which must hold all 218
    // moves.
    EXPECT_EQ(moves.size, 218);
}

TEST_F(TextIOTest, FenEdgeCases) {
    // The board field and a side only.
    Position p = TextIO::parseFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w");
    // With the later fields missing, the parser falls back to no castling rights, no en-passant
    // square, clock 0 and move 1, and the writer then spells these defaults out.
    EXPECT_TRUE(p.whiteToMove);
    EXPECT_EQ(p.castleMask, 0);
    EXPECT_EQ(p.epSquare, -1);
    EXPECT_EQ(p.halfMoveClock, 0);
    EXPECT_EQ(p.fullMoveCounter, 1);
    EXPECT_EQ(TextIO::writeFen(p), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1");

    // Any side character but 'w' means black; the character after it is skipped unread.
    EXPECT_FALSE(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 x - - 0 1").whiteToMove);
    EXPECT_FALSE(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3   b").whiteToMove);
    // The K directly after the side letter falls on the skipped character, so the castling field
    // that is read is the "-" behind it and no right is set.
    EXPECT_EQ(TextIO::parseFen("4k3/8/8/8/8/8/8/R3K2R wK - - 0 1").castleMask, 0);

    // The rights may come in any order, but are written back as KQkq.
    Position all = TextIO::parseFen("r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1");
    EXPECT_EQ(all.castleMask, 15);
    EXPECT_EQ(TextIO::writeFen(all), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    // A dash among the letters is passed over and does not end the field, so both K and q count
    // here.
    EXPECT_EQ(TextIO::parseFen("r3k2r/8/8/8/8/8/8/R3K2R w -K-q - 0 1").castleMask,
              Position::H1_CASTLE | Position::A8_CASTLE);
    // Rights are not checked against the pieces.
    EXPECT_EQ(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1").castleMask, 15);

    // After 1. e4 no black pawn can take on e3.
    Position e4 = TextIO::parseFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    EXPECT_EQ(e4.epSquare, -1);
    EXPECT_EQ(TextIO::writeFen(e4), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    // The dropped square must not linger in the hash key either, or the same position reached
    // through two texts would have different keys.
    EXPECT_EQ(e4.hashKey,
              TextIO::parseFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1").hashKey);
    // A usable en-passant square stays.
    Position f6 = TextIO::parseFen("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
    // White's e5 pawn can take the f5 pawn by moving to f6, so here the square has a legal use.
    EXPECT_EQ(f6.epSquare, sq("f6"));
    EXPECT_EQ(TextIO::writeFen(f6), "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
    Position copy = f6;
    // A key computed afresh must equal the one the parser left, with the en-passant square
    // included.
    EXPECT_EQ(copy.computeZobristHash(), f6.hashKey);
    // A square that does not fit the side to move, or is no square, is ignored.
    EXPECT_EQ(TextIO::parseFen("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f3 0 3").epSquare, -1);
    // The rank fits White to move, but e5 holds a white pawn, so no black pawn can just have
    // passed over e6.
    EXPECT_EQ(TextIO::parseFen("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 3").epSquare, -1);
    // The bad square does not stop the parse: the clock 7 and move number 9 behind it are still
    // read.
    Position e9 = TextIO::parseFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9 7 9");
    EXPECT_EQ(e9.epSquare, -1);
    EXPECT_EQ(e9.halfMoveClock, 7);
    EXPECT_EQ(e9.fullMoveCounter, 9);
    // Both clock fields may be missing after the en-passant field.
    EXPECT_EQ(parseError("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"), "(accepted)");

    EXPECT_EQ(parseError("8/8/8/8/8/8/8/k6K w - - 0 1"), "(accepted)");
    // Short or missing rows leave their squares empty.
    Position four = TextIO::parseFen("4k3/8/8/4K3 w - - 0 1");
    // Rows fill from rank 8 downwards, so the fourth and last row given is rank 5, and ranks 4 to
    // 1 stay empty.
    EXPECT_EQ(four.blackKingSquare, sq("e8"));
    EXPECT_EQ(four.whiteKingSquare, sq("e5"));
    EXPECT_EQ(TextIO::writeFen(four), "4k3/8/8/4K3/8/8/8/8 w - - 0 1");
    // Rows shorter than eight columns are padded on the right: "4k" becomes "4k3" and "2" becomes
    // "8".
    EXPECT_EQ(TextIO::writeFen(TextIO::parseFen("4k/8/2/4K w")), "4k3/8/8/4K3/8/8/8/8 w - - 0 1");

    // Clock words that are not numbers keep the defaults.
    Position words1 = TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - abc def");
    EXPECT_EQ(words1.halfMoveClock, 0);
    EXPECT_EQ(words1.fullMoveCounter, 1);
    Position nums = TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - 12 40");
    EXPECT_EQ(nums.halfMoveClock, 12);
    EXPECT_EQ(nums.fullMoveCounter, 40);
    // Words behind the sixth field are ignored and raise no error.
    EXPECT_EQ(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - 12 40 trailing words").fullMoveCounter, 40);
}

TEST_F(TextIOTest, ClocksAreClamped) {
    // The lower bounds differ: the half-move clock stops at 0, the move counter at 1, so a move
    // number of 0 also becomes 1.
    Position neg = TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - -5 -7");
    EXPECT_EQ(neg.halfMoveClock, 0);
    EXPECT_EQ(neg.fullMoveCounter, 1);
    EXPECT_EQ(TextIO::writeFen(neg), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - 0 0").fullMoveCounter, 1);
    // 2147483647 is the largest 32-bit int. Kept as it is, the next increment would overflow,
    // which is undefined for signed integers; hence the upper bounds in the parser.
    Position big = TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - 2147483647 2147483647");
    EXPECT_EQ(big.halfMoveClock, TextIO::MAX_HALF_MOVE_CLOCK);
    EXPECT_EQ(big.fullMoveCounter, TextIO::MAX_FULL_MOVE_COUNTER);
    // Moves keep working from there: the clock and the counter grow without overflow and the
    // clock key stays in its table.
    UndoInfo ui;
    big.makeMove(mv("e1", "e2"), ui);
    // The bound applies to parsing, not to play: a quiet king move still counts one past the
    // maximum.
    EXPECT_EQ(big.halfMoveClock, TextIO::MAX_HALF_MOVE_CLOCK + 1);
    (void)big.hashKeyWithClock();
    Position neg2 = neg;
    neg2.makeMove(mv("e1", "e2"), ui);
    EXPECT_EQ(neg2.halfMoveClock, 1);
    // White's move raises the clock from 0 to 1 and leaves the move number at 1. The key reached
    // by playing must match the key of the same position read from text.
    EXPECT_EQ(neg2.hashKeyWithClock(), TextIO::parseFen("4k3/8/8/8/8/8/4K3/8 b - - 1 1").hashKeyWithClock());
    // An ordinary value such as 100 lies within the bounds and passes unchanged.
    EXPECT_EQ(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - 100 5").halfMoveClock, 100);
}

TEST_F(TextIOTest, ValidateEnPassantSquare) {
    // The capture onto the square must be legal: here the pawn on e5 is pinned along the rank.
    Position pinned = TextIO::parseFen("8/8/8/r2pP2K/8/8/8/k7 w - - 0 1");
    // The square is set by hand because the parser already drops unusable ones, and the validator
    // is to be tested by itself.
    pinned.setEpSquare(sq("d6"));
    TextIO::validateEnPassantSquare(pinned);
    // Taking on d6 removes both the e5 pawn and the d5 pawn from the rank, which opens the line
    // from the rook on a5 to the king on h5. Looking at one pawn's pin alone would miss this,
    // since two pawns stand between them.
    EXPECT_EQ(pinned.epSquare, -1);
    EXPECT_EQ(pinned.hashKey, TextIO::parseFen("8/8/8/r2pP2K/8/8/8/k7 w - - 0 1").hashKey);
    // The same board without the rook: the capture is legal now, so the square must survive.
    Position free = TextIO::parseFen("8/8/8/3pP2K/8/8/8/k7 w - - 0 1");
    free.setEpSquare(sq("d6"));
    TextIO::validateEnPassantSquare(free);
    EXPECT_EQ(free.epSquare, sq("d6"));
}

// ---------------------------------------------------------------------------------------------
// Move text

class MoveTextTreeTest : public ::testing::TestWithParam<perftutil::PerftCase> {
protected:
    // Repeated here because this fixture derives from TestWithParam and does not inherit the
    // set-up of the other one.
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
};

// Every legal move at every node of the depth-2 tree: SAN and long text read back through the
// move-text parser, UCI text through the UCI parser, and the check sign matches the position.
TEST_P(MoveTextTreeTest, TextRoundTrips) {
    const perftutil::PerftCase& c = GetParam();
    Position root = TextIO::parseFen(c.fen);
    // Collects the root and one child per root move. Formatting the moves of all these nodes
    // covers both plies without recursion.
    std::vector<Position> nodes = {root};
    MoveList rootMoves;
    MoveGenerator::legalMoves(root, rootMoves);
    for (int i = 0; i < rootMoves.size; i++) {
        Position child = root;
        UndoInfo ui;
        child.makeMove(rootMoves.m[i], ui);
        nodes.push_back(child);
    }
    uint64_t checked = 0;
    for (Position& pos : nodes) {
        // Kept for the comparison after the loop: generating, formatting and parsing all work on
        // pos and must leave it as it was.
        const Position before = pos;
        MoveList moves;
        MoveGenerator::legalMoves(pos, moves);
        for (int i = 0; i < moves.size; i++) {
            const Move& m = moves.m[i];
            const std::string san = TextIO::formatMoveText(pos, m, false);
            const std::string lng = TextIO::formatMoveText(pos, m, true);
            const std::string uci = TextIO::formatUciMove(m);
            const std::string where = TextIO::writeFen(pos) + " move " + uci;
            EXPECT_EQ(TextIO::parseMoveText(pos, san), m) << where << " SAN " << san;
            EXPECT_EQ(TextIO::parseMoveText(pos, lng), m) << where << " long " << lng;
            EXPECT_EQ(TextIO::parseUciMove(uci), m) << where;
            // As move text a final small b is a file, so bishop promotions need a capital B.
            if (Piece::makeWhite(m.promoteTo) != Piece::WBISHOP) {
                // UCI text such as "e7e8q" is also valid move text, even with its small promotion
                // letter.
                EXPECT_EQ(TextIO::parseMoveText(pos, uci), m) << where << " as move text";
            }
            // The move is played on a copy, so pos stays the position in which the remaining moves
            // of the list are legal.
            Position after = pos;
            UndoInfo ui;
            after.makeMove(m, ui);
            MoveList replies;
            MoveGenerator::legalMoves(after, replies);
            // No check gives no sign, even if the side to move has no replies, so stalemate stays
            // unmarked. In check, the presence of a reply decides between '+' and '#'.
            const char expectSign = !MoveGenerator::inCheck(after) ? 0 : replies.size ? '+' : '#';
            // The comparisons bind tighter than the conditional, so this yields the last character
            // if it is a check sign and 0 otherwise.
            EXPECT_EQ(san.back() == '+' || san.back() == '#' ? san.back() : 0, expectSign)
                << where << " " << san;
            EXPECT_EQ(lng.back() == '+' || lng.back() == '#' ? lng.back() : 0, expectSign)
                << where << " " << lng;
            checked++;
        }
        EXPECT_TRUE(testutil::samePosition(pos, before));
    }
    // Guards against a loop that silently visits too few moves. The root contributes the depth-1
    // count and its children together the depth-2 count; for the starting position that is 20 +
    // 400 = 420.
    EXPECT_EQ(checked, c.counts[0] + (c.counts.size() > 1 ? c.counts[1] : 0));
}

// GoogleTest needs unique names of letters, digits and underscores here. A FEN would break that,
// while the line number is unique and leads straight to the failing entry.
std::string caseName(const ::testing::TestParamInfo<perftutil::PerftCase>& info) {
    return "line" + std::to_string(info.param.line);
}

// The case list is read while tests are being registered, before any SetUpTestSuite, so
// perftCases() cannot rely on the engine being initialised.
INSTANTIATE_TEST_SUITE_P(PerftEpd, MoveTextTreeTest, ::testing::ValuesIn(perftutil::perftCases()), caseName);
// Without this, GoogleTest reports a failure when the case list is empty and the suite ends up
// with no tests.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MoveTextTreeTest);

// One game as text: the moves are separated by spaces, without move numbers, and start from the
// standard position.
struct GameScore {
    const char* name;
    const char* moves;  // SAN, as printed in a score sheet
    // Compared as a whole with the written FEN, so castling rights, clock and move number count as
    // well as the board. The first game has 33 plies and ends with Black to move on move 17, one
    // ply after a capture, hence "b k - 1 17".
    const char* finalFen;
};

// Real games, and one made up to fit en passant, promotion and both castlings into few moves.
const GameScore games[] = {
    {"Morphy - Duke of Brunswick and Count Isouard, Paris 1858",
     "e4 e5 Nf3 d6 d4 Bg4 dxe5 Bxf3 Qxf3 dxe5 Bc4 Nf6 Qb3 Qe7 Nc3 c6 Bg5 b5 Nxb5 cxb5 Bxb5+ Nbd7 "
     "O-O-O Rd8 Rxd7 Rxd7 Rd1 Qe6 Bxd7+ Nxd7 Qb8+ Nxb8 Rd8#",
     "1n1Rkb1r/p4ppp/4q3/4p1B1/4P3/8/PPP2PPP/2K5 b k - 1 17"},
    {"Anderssen - Kieseritzky, London 1851",
     "e4 e5 f4 exf4 Bc4 Qh4+ Kf1 b5 Bxb5 Nf6 Nf3 Qh6 d3 Nh5 Nh4 Qg5 Nf5 c6 g4 Nf6 Rg1 cxb5 h4 Qg6 "
     "h5 Qg5 Qf3 Ng8 Bxf4 Qf6 Nc3 Bc5 Nd5 Qxb2 Bd6 Bxg1 e5 Qxa1+ Ke2 Na6 Nxg7+ Kd8 Qf6+ Nxf6 Be7#",
     "r1bk3r/p2pBpNp/n4n2/1p1NP2P/6P1/3P4/P1P1K3/q5b1 b - - 1 23"},
    {"Albin Counter-Gambit, the Lasker trap",
     "d4 d5 c4 e5 dxe5 d4 e3 Bb4+ Bd2 dxe3 Bxb4 exf2+ Ke2 fxg1=N+ Ke1 Qh4+ Kd2 Nc6 Bc3 Bg4 h3 "
     "O-O-O+ Kc2",
     "2kr2nr/ppp2ppp/2n5/4P3/2P3bq/2B4P/PPK3P1/RN1Q1BnR b - - 2 12"},
    {"constructed: en passant, promotion, castling, disambiguation",
     "e4 Nf6 e5 d5 exd6 e6 dxc7 Bd6 cxb8=Q Rxb8 d4 O-O Nf3 b6 Bd3 Bb7 O-O Qc7 Nbd2 Rfe8 Re1 Bxh2+ Kh1",
     "1r2r1k1/pbq2ppp/1p2pn2/8/3P4/3B1N2/PPPN1PPb/R1BQR2K b - - 1 12"},
};

TEST_F(TextIOTest, GameScoresReplayMoveForMove) {
    for (const GameScore& g : games) {
        Position pos = TextIO::parseFen(TextIO::startPosFEN);
        int ply = 0;
        for (const std::string& san : words(g.moves)) {
            ply++;
            const Move m = TextIO::parseMoveText(pos, san);
            // A move that cannot be read ends the whole test, since the rest of the score would be
            // replayed from the wrong position.
            ASSERT_FALSE(m.isEmpty())
                << g.name << ": ply " << ply << " " << san << " in " << TextIO::writeFen(pos);
            // Writing the move gives the score's text back (written without '=').
            std::string expected;
            // For example "cxb8=Q" becomes "cxb8Q" and "fxg1=N+" becomes "fxg1N+"; other moves are
            // compared as they stand.
            for (char ch : san)
                if (ch != '=')
                    expected += ch;
            EXPECT_EQ(TextIO::formatMoveText(pos, m, false), expected) << g.name << ": ply " << ply;
            UndoInfo ui;
            pos.makeMove(m, ui);
        }
        // Catches a text that was read as a wrong but legal move and still happened to format back
        // correctly.
        EXPECT_EQ(TextIO::writeFen(pos), g.finalFen) << g.name;
    }
}

// Each row fixes the short and the long form of one move, and both must also parse back to that
// move.
TEST_F(TextIOTest, SanDisambiguation) {
    struct Case {
        const char* fen;
        Move move;
        const char* san;
        const char* longForm;
    };
    // The file letter is tried first: "Nbd2" suffices against a knight on f3. Rooks on a1 and a3
    // share the file, so the rank decides, "R1a2". The queen on h4 shares its file with h1 and its
    // rank with e4, so it needs both, "Qh4e1". Pawn captures name their file even without a rival.
    // The long form always gives the full origin square.
    const Case cases[] = {
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", mv("b1", "d2"), "Nbd2", "Nb1-d2"},
        {"4k3/8/8/8/8/R7/8/R3K3 w - - 0 1", mv("a1", "a2"), "R1a2", "Ra1-a2"},
        {"8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1", mv("h4", "e1"), "Qh4e1", "Qh4-e1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", mv("e5", "d6"), "exd6", "e5xd6"},
        {"4k3/8/8/8/8/2p5/1P1P4/4K3 w - - 0 1", mv("b2", "c3"), "bxc3", "b2xc3"},
        {"4k3/8/8/8/8/8/8/4K1NR w K - 0 1", mv("g1", "f3"), "Nf3", "Ng1-f3"},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", mv("e8", "c8"), "O-O-O", "O-O-O"},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", mv("e1", "g1"), "O-O", "O-O"},
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", mv("e1", "g1"), "O-O+", "O-O+"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", mv("a7", "a8", Piece::WQUEEN), "a8Q+", "a7-a8Q+"},
        {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", mv("a7", "b8", Piece::WKNIGHT), "axb8N", "a7xb8N"},
        {"4k3/8/8/8/8/8/p7/4K3 b - - 0 1", mv("a2", "a1", Piece::BROOK), "a1R+", "a2-a1R+"},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", mv("a1", "a8"), "Ra8#", "Ra1-a8#"},
        {"7k/8/8/8/3N4/8/1B6/K7 w - - 0 1", mv("d4", "f5"), "Nf5+", "Nd4-f5+"},  // discovered
    };
    for (const Case& c : cases) {
        Position pos = TextIO::parseFen(c.fen);
        EXPECT_EQ(TextIO::formatMoveText(pos, c.move, false), c.san) << c.fen;
        EXPECT_EQ(TextIO::formatMoveText(pos, c.move, true), c.longForm) << c.fen;
        EXPECT_EQ(TextIO::parseMoveText(pos, c.san), c.move) << c.fen;
        EXPECT_EQ(TextIO::parseMoveText(pos, c.longForm), c.move) << c.fen;
    }
}

TEST_F(TextIOTest, ParseMoveTextForms) {
    Position start = TextIO::parseFen(TextIO::startPosFEN);
    struct Case {
        const char* text;
        Move move;
    };
    // Accepted text is looser than written text: a small n for the knight, a P for the pawn, an
    // origin that is not needed ("Ngf3", "N1f3"), a check sign on a move that gives no check, and
    // trailing "!?" all resolve.
    const Case fromStart[] = {
        {"e4", mv("e2", "e4")},     {"e2e4", mv("e2", "e4")}, {"e2-e4", mv("e2", "e4")},
        {"Pe4", mv("e2", "e4")},    {"Nf3", mv("g1", "f3")},  {"nf3", mv("g1", "f3")},
        {"Ng1-f3", mv("g1", "f3")}, {"Ngf3", mv("g1", "f3")}, {"N1f3", mv("g1", "f3")},
        {"g1f3", mv("g1", "f3")},   {"Nf3+", mv("g1", "f3")}, {"Nc3", mv("b1", "c3")},
        {"e4!?", mv("e2", "e4")},   {"a3", mv("a2", "a3")},
    };
    for (const Case& c : fromStart)
        EXPECT_EQ(TextIO::parseMoveText(start, c.text), c.move) << c.text;

    // Texts that name no single legal move, garbage included.
    const char* none[] = {"",    "--",    "x",   "N", "Nx", "4", "e", "zz",  "  ", "Ke2",  "e5", "Nf4",
                          "O-O", "0-0-0", "Bb5", "Q", "e2", "b", "-", "xx4", "P",  "e4e5", "h"};
    // The result is an empty move, not an exception, so callers must test isEmpty(). The list
    // mixes incomplete texts with well-formed moves that are illegal at the start, such as "Ke2"
    // onto an own pawn or "O-O" with pieces in the way.
    for (const char* t : none)
        EXPECT_TRUE(TextIO::parseMoveText(start, t).isEmpty()) << "\"" << t << "\"";

    // A lone file letter would match a single pawn move; it names no target square.
    Position onePawn = TextIO::parseFen("4k3/8/8/8/4p3/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(TextIO::parseMoveText(onePawn, "e3"), mv("e2", "e3"));
    EXPECT_TRUE(TextIO::parseMoveText(onePawn, "e").isEmpty());
    EXPECT_TRUE(TextIO::parseMoveText(onePawn, "Kd").isEmpty());
    EXPECT_TRUE(TextIO::parseMoveText(onePawn, "K").isEmpty());
    EXPECT_EQ(TextIO::parseMoveText(onePawn, "Kd1"), mv("e1", "d1"));

    // Promotions must name their piece; '=' and check marks are optional.
    Position promo = TextIO::parseFen("3r4/4P3/8/8/8/8/8/K5k1 w - - 0 1");
    // There is no silent default to a queen: four promotions fit this text, so it names no single
    // move.
    EXPECT_TRUE(TextIO::parseMoveText(promo, "e8").isEmpty());
    EXPECT_EQ(TextIO::parseMoveText(promo, "e8=Q"), mv("e7", "e8", Piece::WQUEEN));
    EXPECT_EQ(TextIO::parseMoveText(promo, "e8Q+"), mv("e7", "e8", Piece::WQUEEN));
    EXPECT_EQ(TextIO::parseMoveText(promo, "e7e8q"), mv("e7", "e8", Piece::WQUEEN));
    EXPECT_EQ(TextIO::parseMoveText(promo, "e8N"), mv("e7", "e8", Piece::WKNIGHT));
    EXPECT_EQ(TextIO::parseMoveText(promo, "e8=R"), mv("e7", "e8", Piece::WROOK));
    EXPECT_EQ(TextIO::parseMoveText(promo, "e8B"), mv("e7", "e8", Piece::WBISHOP));
    EXPECT_TRUE(TextIO::parseMoveText(promo, "e8b").isEmpty());  // small b is a file, never a bishop
    // The plus sign is accepted but not compared with the position: a queen on d8 does not attack
    // the king on g1.
    EXPECT_EQ(TextIO::parseMoveText(promo, "exd8=Q+"), mv("e7", "d8", Piece::WQUEEN));
    EXPECT_TRUE(TextIO::parseMoveText(promo, "e7e8").isEmpty());
    // The UCI parser sees no position, so it cannot know that a pawn is moving and returns the
    // move without a promotion piece. Whether the move is legal has to be checked elsewhere.
    EXPECT_EQ(TextIO::parseUciMove("e7e8"), mv("e7", "e8"));

    // Pawns on b2 and d2 can both take on c3.
    Position two = TextIO::parseFen("4k3/8/8/8/8/2n5/1P1P4/4K3 w - - 0 1");
    // Two matching moves give an empty move, not the first one found. A file letter settles it,
    // and the "x" may be left out, as in "bc3".
    EXPECT_TRUE(TextIO::parseMoveText(two, "xc3").isEmpty());
    EXPECT_TRUE(TextIO::parseMoveText(two, "c3").isEmpty());
    EXPECT_EQ(TextIO::parseMoveText(two, "bxc3"), mv("b2", "c3"));
    EXPECT_EQ(TextIO::parseMoveText(two, "dxc3"), mv("d2", "c3"));
    EXPECT_EQ(TextIO::parseMoveText(two, "bc3"), mv("b2", "c3"));

    // Bishop versus b-file.
    Position bishop = TextIO::parseFen("4k3/8/8/8/8/2p5/1P6/B3K3 w - - 0 1");
    // A small b in front is read as the file of the pawn on b2; the capital B below means the
    // bishop.
    EXPECT_EQ(TextIO::parseMoveText(bishop, "bxc3"), mv("b2", "c3"));
    Position bishop2 = TextIO::parseFen("4k3/8/8/8/8/2p5/1B6/4K3 w - - 0 1");
    EXPECT_EQ(TextIO::parseMoveText(bishop2, "Bxc3"), mv("b2", "c3"));
    EXPECT_EQ(TextIO::parseMoveText(bishop2, "Bc3"), mv("b2", "c3"));

    // Castling words, only when castling is legal.
    Position castle = TextIO::parseFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    // Capital O, zero and small o are interchangeable, and a check sign may follow.
    for (const char* t : {"O-O", "0-0", "o-o", "O-O+"})
        EXPECT_EQ(TextIO::parseMoveText(castle, t), mv("e1", "g1")) << t;
    for (const char* t : {"O-O-O", "0-0-0", "o-o-o"})
        EXPECT_EQ(TextIO::parseMoveText(castle, t), mv("e1", "c1")) << t;
    // Same board with the other side to move: the castling words must now resolve to the black
    // king on e8.
    Position castleBlack = castle;
    castleBlack.setWhiteMove(false);
    EXPECT_EQ(TextIO::parseMoveText(castleBlack, "O-O"), mv("e8", "g8"));
    EXPECT_EQ(TextIO::parseMoveText(castleBlack, "0-0-0"), mv("e8", "c8"));
    Position noCastle = TextIO::parseFen("r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1");
    // The rook on f2 attacks f1, which the king would cross. Its path over d1 to c1 is free, so
    // castling long remains legal although the rights allow both.
    EXPECT_TRUE(TextIO::parseMoveText(noCastle, "O-O").isEmpty());
    EXPECT_TRUE(TextIO::parseMoveText(noCastle, "0-0").isEmpty());
    EXPECT_EQ(TextIO::parseMoveText(noCastle, "O-O-O"), mv("e1", "c1"));

    // Texts the notation allows.
    Position game = TextIO::parseFen("r1bqk2r/pppp1ppp/2n2n2/4p3/1bB1P3/2NP1N2/PPP2PPP/R1BQK2R b KQkq - 0 5");
    EXPECT_EQ(TextIO::parseMoveText(game, "Bxc3+"), mv("b4", "c3"));
    // The black e-pawn moves down the board and cannot reach d5, so this well-formed capture is
    // refused.
    EXPECT_EQ(TextIO::parseMoveText(game, "exd5").isEmpty(), true);
    Position nbd7 = TextIO::parseFen("rnbqkb1r/pppppppp/5n2/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    // Emptying d7 lets both knights, on b8 and f6, reach it, so the text needs a file letter.
    nbd7.setPiece(sq("d7"), Piece::EMPTY);
    EXPECT_EQ(TextIO::parseMoveText(nbd7, "Nbd7"), mv("b8", "d7"));
    EXPECT_EQ(TextIO::parseMoveText(nbd7, "Nfd7"), mv("f6", "d7"));
    EXPECT_TRUE(TextIO::parseMoveText(nbd7, "Nd7").isEmpty());
    Position r1e2 = TextIO::parseFen("7k/8/8/8/4R3/8/8/K3R3 w - - 0 1");
    // Both rooks stand on the e-file, so only the rank digit, or the full origin square, tells
    // them apart.
    EXPECT_EQ(TextIO::parseMoveText(r1e2, "R1e2"), mv("e1", "e2"));
    EXPECT_EQ(TextIO::parseMoveText(r1e2, "R4e2"), mv("e4", "e2"));
    EXPECT_EQ(TextIO::parseMoveText(r1e2, "Re1e2"), mv("e1", "e2"));
    EXPECT_TRUE(TextIO::parseMoveText(r1e2, "Re2").isEmpty());

    // The position is unchanged by parsing.
    Position before = castle;
    // The result is dropped on purpose; the comparison with the earlier copy is what counts.
    TextIO::parseMoveText(castle, "O-O");
    EXPECT_TRUE(testutil::samePosition(castle, before));
}

TEST_F(TextIOTest, UciMoveText) {
    EXPECT_EQ(TextIO::formatUciMove(mv("e2", "e4")), "e2e4");
    EXPECT_EQ(TextIO::formatUciMove(mv("e7", "e8", Piece::WQUEEN)), "e7e8q");
    EXPECT_EQ(TextIO::formatUciMove(mv("a2", "a1", Piece::BKNIGHT)), "a2a1n");
    EXPECT_EQ(TextIO::formatUciMove(mv("a2", "b1", Piece::BROOK)), "a2b1r");
    EXPECT_EQ(TextIO::formatUciMove(mv("h7", "h8", Piece::WBISHOP)), "h7h8b");
    // A default move has both squares at index 0, which is a1, so it is written as "a1a1" and not
    // as an empty text.
    EXPECT_EQ(TextIO::formatUciMove(Move()), "a1a1");

    struct Case {
        const char* text;
        Move move;
    };
    // The target rank gives the promotion its colour: "e7e8q" is a white queen and "b2b1q" a black
    // one. A fifth character is accepted only with a target on the first or last rank, which is
    // why "e7e8 " parses and "e2e4 " does not. Legality is not checked, so "h1a8" passes. Capital
    // letters are refused, and "0000" gives the empty move because '0' is no file.
    const Case cases[] = {
        {"e2e4", mv("e2", "e4")},
        {"e7e8", mv("e7", "e8")},
        {"e7e8q", mv("e7", "e8", Piece::WQUEEN)},
        {"e7e8r", mv("e7", "e8", Piece::WROOK)},
        {"e7e8b", mv("e7", "e8", Piece::WBISHOP)},
        {"e7e8n", mv("e7", "e8", Piece::WKNIGHT)},
        {"b2b1q", mv("b2", "b1", Piece::BQUEEN)},
        {"b2a1n", mv("b2", "a1", Piece::BKNIGHT)},
        {"e7e8 ", mv("e7", "e8")},
        {"h1a8", mv("h1", "a8")},
        {"e2e4q", Move()},
        {"e7e8Q", Move()},
        {"e7e8k", Move()},
        {"e7e8p", Move()},
        {"e2e4 ", Move()},
        {"e2e", Move()},
        {"e2e4qq", Move()},
        {"", Move()},
        {"i2e4", Move()},
        {"e0e4", Move()},
        {"e2e9", Move()},
        {"E2E4", Move()},
        {"--", Move()},
        {"0000", Move()},
    };
    for (const Case& c : cases) {
        const Move m = TextIO::parseUciMove(c.text);
        EXPECT_EQ(m, c.move) << "\"" << c.text << "\"";
        // Move equality leaves the score out, so it needs a check of its own.
        EXPECT_EQ(m.score, 0);
    }
}

TEST_F(TextIOTest, SanPieceLetters) {
    // Both colours share a letter. Pawns give an empty text, which is why a pawn move in SAN
    // starts with its file.
    EXPECT_EQ(TextIO::sanPieceLetter(Piece::WKING), "K");
    EXPECT_EQ(TextIO::sanPieceLetter(Piece::BQUEEN), "Q");
    EXPECT_EQ(TextIO::sanPieceLetter(Piece::WROOK), "R");
    EXPECT_EQ(TextIO::sanPieceLetter(Piece::BBISHOP), "B");
    EXPECT_EQ(TextIO::sanPieceLetter(Piece::WKNIGHT), "N");
    EXPECT_EQ(TextIO::sanPieceLetter(Piece::BPAWN), "");
    EXPECT_EQ(TextIO::sanPieceLetter(Piece::EMPTY), "");
}

TEST_F(TextIOTest, PieceOfMaterialLetter) {
    const struct {
        char letter;
        int white, black;
    } cases[] = {
        {'K', Piece::WKING, Piece::BKING},
        {'Q', Piece::WQUEEN, Piece::BQUEEN},
        {'R', Piece::WROOK, Piece::BROOK},
        {'B', Piece::WBISHOP, Piece::BBISHOP},
        {'N', Piece::WKNIGHT, Piece::BKNIGHT},
        {'P', Piece::WPAWN, Piece::BPAWN},
        {'k', -1, -1},
        {'p', -1, -1},
        {'v', -1, -1},
        {'X', -1, -1},
        {' ', -1, -1},
        {'\0', -1, -1},
    };
    // Small letters, unknown letters and the null character give -1 for both colours, so callers
    // must test for it before using the result as a piece.
    for (const auto& c : cases) {
        EXPECT_EQ(TextIO::pieceOfLetter(c.letter, true), c.white) << c.letter;
        EXPECT_EQ(TextIO::pieceOfLetter(c.letter, false), c.black) << c.letter;
    }
}

TEST_F(TextIOTest, BoardDiagram) {
    // Rank 8 is printed first and each cell is four characters wide. Black pieces carry a '*',
    // empty dark squares show ".." and empty light ones stay blank; a1 is dark, so an empty bottom
    // row starts with "..".
    const std::string sep = "    +----+----+----+----+----+----+----+----+\n";
    const std::string expected = sep + "    | *R | *N | *B | *Q | *K | *B | *N | *R |\n" + sep +
                                 "    | *P | *P | *P | *P | *P | *P | *P | *P |\n" + sep +
                                 "    |    | .. |    | .. |    | .. |    | .. |\n" + sep +
                                 "    | .. |    | .. |    | .. |    | .. |    |\n" + sep +
                                 "    |    | .. |    | .. |    | .. |    | .. |\n" + sep +
                                 "    | .. |    | .. |    | .. |    | .. |    |\n" + sep +
                                 "    |  P |  P |  P |  P |  P |  P |  P |  P |\n" + sep +
                                 "    |  R |  N |  B |  Q |  K |  B |  N |  R |\n" + sep;
    EXPECT_EQ(TextIO::boardDiagram(TextIO::parseFen(TextIO::startPosFEN)), expected);

    // A piece replaces the shading of its square: the white king stands on e1, a dark square, and
    // no dots remain.
    const std::string sparse = sep + "    |    | .. |    | .. | *K | .. |    | .. |\n" + sep +
                               "    | .. |    | .. |    | .. |    | .. |    |\n" + sep +
                               "    |    | .. |    | .. |    | .. |    | .. |\n" + sep +
                               "    | .. |    | .. |    | .. |    | .. |    |\n" + sep +
                               "    |    | .. |    | .. |    | .. |    | .. |\n" + sep +
                               "    | .. |    | .. |    | .. |    | .. |    |\n" + sep +
                               "    |    | .. |    | .. |    | .. |    | .. |\n" + sep +
                               "    | .. |    | .. |    |  K |    | .. |    |\n" + sep;
    EXPECT_EQ(TextIO::boardDiagram(TextIO::parseFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1")), sparse);
}

TEST_F(TextIOTest, BitBoardTexts) {
    // The constant must be 64 bits wide: shifting a plain int by 32 or more is undefined, and the
    // upper squares need that.
    const uint64_t b = (1ULL << sq("a1")) | (1ULL << sq("e4")) | (1ULL << sq("h8"));
    EXPECT_EQ(TextIO::squareList(b), "a1,e4,h8");
    EXPECT_EQ(TextIO::squareList(0), "");
    // Rank 8 comes first and file a is on the left: h8 ends the first line, e4 is the fifth digit
    // of the fifth line, and a1 starts the last.
    EXPECT_EQ(TextIO::bitBoardDiagram(b), "00000001\n00000000\n00000000\n00000000\n"
                                          "00001000\n00000000\n00000000\n10000000\n");
}

// Uses no fixture, so the engine set-up is not run for this test.
TEST(ChessParseErrorTest, IsAStandardExceptionWithItsMessage) {
    const ChessParseError e("Invalid side");
    // Reading the message through the base class shows that handlers for std::exception also get
    // the text.
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), "Invalid side");
    // Short boards are allowed and the side is present, so it is the missing kings that make this
    // parse throw.
    EXPECT_THROW(TextIO::parseFen("8/8 w"), ChessParseError);
}

}  // namespace
