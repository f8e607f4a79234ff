// The built-in opening book and the Polyglot key and move codec.
#include "book.hpp"

#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "parameters.hpp"
#include "positionTestUtil.hpp"
#include "splitText.hpp"
#include "testData.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testutil::sq;
using testutil::words;

// The engine is initialised once for the whole suite. The book file is a setting shared by the
// process, so it is put back both before and after a test; a test that sets a path and then stops
// at a failed assertion would otherwise hand that path to the next one.
class BookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
    void SetUp() override { UciParams::bookFile->setFromText(""); }
    void TearDown() override { UciParams::bookFile->setFromText(""); }
};

Position startPos() { return TextIO::parseFen(TextIO::startPosFEN); }

// What the lines say, worked out here from their text alone: for every position the
// moves played unmarked, with the number of lines, in the order first met; and the
// moves that only marked words play.
struct LineFacts {
    // The moves sit in a vector rather than a map because the listing test compares text, so the
    // order in which the lines introduce them matters.
    struct Stored {
        Position pos;
        std::vector<std::pair<Move, int>> moves;
    };
    // Keyed by position hash, so lines that reach a position by different move orders add to the
    // same entry.
    std::map<uint64_t, Stored> stored;
    // A from and to pair is enough to name a move here, since the replay test requires that no
    // word is a promotion.
    std::map<uint64_t, std::pair<Position, std::set<std::pair<int, int>>>> markedOnly;  // from, to
    // Marked words count in both words and marked. A pair is one position with one unmarked move,
    // however many lines play it: e4 from the start adds 183 to words but 1 to storedPairs.
    int words = 0, marked = 0, storedPairs = 0;
};

// Computed on the first call and kept for the rest of the process, so the tests that use it share
// one replay of the lines.
const LineFacts& lineFacts() {
    static const LineFacts facts = [] {
        LineFacts f;
        // Marked moves are gathered first and judged after the loop, because a later line may play
        // the same move unmarked.
        std::map<uint64_t, std::pair<Position, std::set<std::pair<int, int>>>> markedPlays;
        for (int i = 0; i < Book::numBuiltInLines; i++) {
            Position pos = startPos();
            for (std::string w : words(Book::builtInLines[i])) {
                f.words++;
                const bool isMarked = w.back() == '?';
                if (isMarked) {
                    w.pop_back();
                    f.marked++;
                }
                const Move m = TextIO::parseMoveText(pos, w);
                // Leaving here gives partial counts and an empty markedOnly, which is filled after
                // the loop, so tests that check those sizes fail rather than pass on nothing.
                if (m.isEmpty())
                    return f;  // the replay test reports it
                if (isMarked) {
                    auto& e = markedPlays[pos.hashKey];
                    e.first = pos;
                    e.second.insert({m.from, m.to});
                } else {
                    // The move is recorded before it is made: the key and the stored position are
                    // those in which the move is chosen, not those it leads to.
                    auto& s = f.stored[pos.hashKey];
                    s.pos = pos;
                    bool found = false;
                    for (auto& [sm, n] : s.moves)
                        if (sm == m) {
                            n++;
                            found = true;
                        }
                    if (!found) {
                        s.moves.push_back({m, 1});
                        f.storedPairs++;
                    }
                }
                UndoInfo ui;
                // Marked moves are played too, since the following words of the line are read in
                // the position after them.
                pos.makeMove(m, ui);
            }
        }
        for (auto& [key, pm] : markedPlays) {
            for (const auto& ft : pm.second) {
                bool alsoStored = false;
                auto it = f.stored.find(key);
                if (it != f.stored.end())
                    for (const auto& [sm, n] : it->second.moves)
                        alsoStored = alsoStored || (sm.from == ft.first && sm.to == ft.second);
                // A move counts as marked-only if no line plays it unmarked in that position. From
                // the start, g3 qualifies, while Nf3 does not: some lines begin with "Nf3?" but 17
                // begin with "Nf3".
                if (!alsoStored) {
                    f.markedOnly[key].first = pm.first;
                    f.markedOnly[key].second.insert(ft);
                }
            }
        }
        return f;
    }();
    return facts;
}

// ---------------------------------------------------------------------------------------------
// The lines themselves

TEST_F(BookTest, EveryLineReplaysLegallyInItsForm) {
    // The first word is counted with its mark, so "Nf3" and "Nf3?" have separate counters.
    std::map<std::string, int> firstMoves;
    for (int i = 0; i < Book::numBuiltInLines; i++) {
        // Must stop the test on failure, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(Book::builtInLines[i], nullptr) << "line " << i;
        const std::string line = Book::builtInLines[i];
        SCOPED_TRACE("line " + std::to_string(i) + ": " + line);
        EXPECT_LE(line.size(), 143u);
        EXPECT_EQ(line.find("  "), std::string::npos);
        EXPECT_FALSE(line.empty() || line.front() == ' ' || line.back() == ' ');
        const std::vector<std::string> w = words(line);
        EXPECT_GE(w.size(), 3u);
        EXPECT_LE(w.size(), 36u);
        firstMoves[w[0]]++;
        Position pos = startPos();
        for (std::string word : w) {
            if (word.back() == '?')
                word.pop_back();
            const Move m = TextIO::parseMoveText(pos, word);
            ASSERT_FALSE(m.isEmpty()) << word;
            // MovesOnlyEverMarkedAreNeverProposed rebuilds moves from two squares with no
            // promotion piece, so a promoting line would break that test as well.
            EXPECT_EQ(m.promoteTo, Piece::EMPTY) << word;
            // The words are written as the engine writes SAN.
            EXPECT_EQ(TextIO::formatMoveText(pos, m, false), word);
            // The move is made after the SAN comparison, as the text depends on the position
            // before it. Check signs are part of that text, as in "Qe4+".
            UndoInfo ui;
            pos.makeMove(m, ui);
        }
    }
    EXPECT_EQ(firstMoves["e4"], 183);
    EXPECT_EQ(firstMoves["Nf3"], 17);
    EXPECT_EQ(firstMoves["d4"], 63);
    EXPECT_EQ(firstMoves["c4"], 21);
    int markedFirst = 0;
    for (const char* m : {"g3?", "Nc3?", "f4?", "Nf3?", "b3?"}) {
        EXPECT_GT(firstMoves[m], 0) << m;
        markedFirst += firstMoves[m];
    }
    EXPECT_EQ(markedFirst, 22);
    // The four unmarked counts make 284, and the 22 marked ones bring the sum to 306. A line with
    // any other first word would make the totals differ.
    EXPECT_EQ(183 + 17 + 63 + 21 + markedFirst, Book::numBuiltInLines);
}

TEST_F(BookTest, TheTwoGivenLines) {
    EXPECT_STREQ(Book::builtInLines[0],
                 "e4 e5 Nf3 d6? d4 exd4 Nxd4 Nf6 Nc3 Be7 Bf4 O-O Qd2 d5 exd5 Nxd5 Nxd5 Qxd5 Nb5 Qe4+");
    // Counting the matches, instead of stopping at the first, also catches a line entered twice.
    int found = 0;
    for (int i = 0; i < Book::numBuiltInLines; i++)
        found += std::strcmp(Book::builtInLines[i], "d4 e6 g3? d5 Bg2 c5") == 0;
    EXPECT_EQ(found, 1);
}

TEST_F(BookTest, TotalsNearTheIntendedSize) {
    // About 5,000 words with a few hundred marked; the exact totals follow from the data.
    const LineFacts& f = lineFacts();
    EXPECT_GT(f.words, 4500);
    EXPECT_LT(f.words, 5600);
    EXPECT_GT(f.marked, 150);
    EXPECT_LT(f.marked, 350);
}

// ---------------------------------------------------------------------------------------------
// The built-in book

TEST_F(BookTest, StartPositionListing) {
    Book book(false);
    // An entry is the SAN, the number of lines in parentheses and a space, including after the
    // last one. The marked first moves are absent and add nothing to the counts.
    EXPECT_EQ(book.getAllBookMoves(startPos()), "e4(183) Nf3(17) d4(63) c4(21) ");
}

TEST_F(BookTest, EveryPositionListsWhatTheLinesPlayUnmarked) {
    Book book(false);
    const LineFacts& f = lineFacts();
    // Without this, a replay cut short would leave the loop below with little to compare and the
    // test could still pass.
    ASSERT_GT(f.stored.size(), 1000u);
    for (const auto& [key, s] : f.stored) {
        std::string expected;
        for (const auto& [m, n] : s.moves)
            expected += TextIO::formatMoveText(s.pos, m, false) + "(" + std::to_string(n) + ") ";
        ASSERT_EQ(book.getAllBookMoves(s.pos), expected) << TextIO::writeFen(s.pos);
    }
}

TEST_F(BookTest, MovesOnlyEverMarkedAreNeverProposed) {
    Book book(false);
    Book::setRandomSeed(20240601);
    const LineFacts& f = lineFacts();
    ASSERT_FALSE(f.markedOnly.empty());
    int positionsWithOtherMoves = 0;
    for (const auto& [key, pm] : f.markedOnly) {
        const Position& pos = pm.first;
        const std::string listing = book.getAllBookMoves(pos);
        for (const auto& [from, to] : pm.second) {
            const Move m(from, to, Piece::EMPTY);
            const std::string san = TextIO::formatMoveText(pos, m, false);
            // The space in front and the parenthesis behind make the search match a whole entry:
            // looking for " d4(" does not hit "exd4(2) ". The space added before the listing lets
            // its first entry match too.
            EXPECT_EQ((" " + listing).find(" " + san + "("), std::string::npos)
                << TextIO::writeFen(pos) << " " << san;
        }
        // Here the lines have nothing but marked moves, so the draw must return the empty move.
        if (listing.empty()) {
            EXPECT_TRUE(book.getBookMove(pos).isEmpty()) << TextIO::writeFen(pos);
            continue;
        }
        positionsWithOtherMoves++;
        // The choice is random, so one draw would say little; twenty give a wrongly stored move
        // several chances to appear.
        for (int i = 0; i < 20; i++) {
            const Move m = book.getBookMove(pos);
            ASSERT_FALSE(m.isEmpty());
            EXPECT_EQ(pm.second.count({m.from, m.to}), 0u) << TextIO::writeFen(pos);
        }
    }
    // Shows that the drawing loop ran at least once and that the test did not consist of empty
    // listings alone.
    EXPECT_GT(positionsWithOtherMoves, 0);
}

TEST_F(BookTest, MarkedMoveLeadsToStoredPositions) {
    // 2...d6 is marked in the first line, yet the line's next moves are in the book.
    Book book(false);
    Position pos = startPos();
    for (const char* w : {"e4", "e5", "Nf3"}) {
        UndoInfo ui;
        pos.makeMove(TextIO::parseMoveText(pos, w), ui);
    }
    EXPECT_EQ(book.getAllBookMoves(pos).find("d6("), std::string::npos);
    UndoInfo ui;
    pos.makeMove(TextIO::parseMoveText(pos, "d6"), ui);
    EXPECT_NE(book.getAllBookMoves(pos).find("d4("), std::string::npos);
}

TEST_F(BookTest, StartPositionDrawsFollowTheWeights) {
    Book book(false);
    const Position pos = startPos();
    book.getAllBookMoves(pos);  // builds the book, which reseeds the generator
    Book::setRandomSeed(0x0b00c);
    struct Expect {
        const char* uci;
        int weight;
    };
    // The weights are not proportional to the line counts shown in the listing: e4 has 183 of 284
    // lines, about 64%, but 4976 of 9032 in weight, about 55%.
    const Expect expect[] = {{"e2e4", 4976}, {"g1f3", 838}, {"d2d4", 2237}, {"c2c4", 981}};
    constexpr int total = 9032;
    EXPECT_EQ(4976 + 838 + 2237 + 981, total);
    constexpr int draws = 40000;
    std::map<std::string, int> seen;
    for (int i = 0; i < draws; i++)
        seen[TextIO::formatUciMove(book.getBookMove(pos))]++;
    // Checked before the loop below, because indexing the map with a move that was never drawn
    // would add it and hide the gap.
    EXPECT_EQ(seen.size(), 4u);
    double chi2 = 0;
    for (const Expect& e : expect) {
        const double p = double(e.weight) / total;
        // Mean and standard deviation of a binomial count. For e4, p is about 0.551, so the mean
        // is about 22037 and the deviation about 99.5, which allows roughly 448 draws either way.
        const double mean = draws * p, sd = std::sqrt(draws * p * (1 - p));
        EXPECT_NEAR(seen[e.uci], mean, 4.5 * sd) << e.uci;
        chi2 += (seen[e.uci] - mean) * (seen[e.uci] - mean) / mean;
    }
    EXPECT_LT(chi2, 27.9);  // 3 degrees of freedom, p = 1e-5
}

TEST_F(BookTest, OutOfBookPositionGetsNothing) {
    Book book(false);
    const Position pos = TextIO::parseFen("8/8/4k3/8/8/3K4/4P3/8 w - - 0 1");
    EXPECT_TRUE(book.getBookMove(pos).isEmpty());
    EXPECT_EQ(book.getAllBookMoves(pos), "");
}

TEST_F(BookTest, MissingBookFileGivesNothingNotTheBuiltInLines) {
    Book book(false);
    // The same Book object is used throughout, so the setting has to take effect between calls and
    // not just at construction.
    UciParams::bookFile->setFromText("/nonexistent/olvar/book.bin");
    EXPECT_TRUE(book.getBookMove(startPos()).isEmpty());
    EXPECT_EQ(book.getAllBookMoves(startPos()), "");
    UciParams::bookFile->setFromText("");
    EXPECT_FALSE(book.getBookMove(startPos()).isEmpty());
}

TEST_F(BookTest, VerboseBuildReportsTheEntryCount) {
    // The book is built once per process: look in a fresh one, its output on stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is used as a regular expression, hence the escaped parentheses and dot. The count
    // is of distinct position and move pairs, not of words.
    const std::string expected = "Book moves:" + std::to_string(lineFacts().storedPairs) +
                                 " \\(parse time:[0-9]+\\.[0-9][0-9][0-9]\\)";
    // The threadsafe style runs the test binary anew for the child, so no earlier test has built
    // the book there. Death tests match stderr, so stdout is redirected into it, after a flush
    // that keeps older output apart. The second flush is needed because _Exit does not write out
    // buffers. The anchors make a second report line fail the match.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            Book book(true);
            book.getAllBookMoves(startPos());
            book.getAllBookMoves(startPos());  // built once: one line only
            std::fflush(stdout);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^" + expected + "\n$");
}

// ---------------------------------------------------------------------------------------------
// Polyglot key and moves

TEST_F(BookTest, PublishedPolyglotKeys) {
    OLVAR_REQUIRE_DATA("polyglot/check-keys.txt");
    const std::vector<std::string> lines = testdata::lines("polyglot/check-keys.txt");
    ASSERT_EQ(lines.size(), 9u);
    for (const std::string& l : lines) {
        // A line holds a FEN, then " ;", then the key in hexadecimal without a prefix.
        const size_t semi = l.find(" ;");
        ASSERT_NE(semi, std::string::npos) << l;
        const uint64_t key = std::stoull(l.substr(semi + 2), nullptr, 16);
        EXPECT_EQ(PolyglotBook::getHashKey(TextIO::parseFen(l.substr(0, semi))), key) << l;
    }
}

TEST_F(BookTest, PolyglotKeysOfPositionsReachedByMoves) {
    // The published keys are those of two move sequences; played here, the en-passant
    // square comes from the move itself, recorded only beside an enemy pawn.
    OLVAR_REQUIRE_DATA("polyglot/check-keys.txt");
    std::vector<uint64_t> keys;
    for (const std::string& l : testdata::lines("polyglot/check-keys.txt"))
        keys.push_back(std::stoull(l.substr(l.find(" ;") + 2), nullptr, 16));
    ASSERT_EQ(keys.size(), 9u);
    // A string is one step: its moves are all played before one key is compared. Seven steps and
    // two steps use up the nine keys in file order. The second sequence starts again from the
    // initial position and makes five moves before key 8.
    const std::vector<std::vector<std::string>> sequences = {
        {"", "e2e4", "d7d5", "e4e5", "f7f5", "e1e2", "e8f7"},
        {"a2a4 b7b5 h2h4 b5b4 c2c4", "b4c3 a1a3"},
    };
    // Runs on across both sequences and is not reset with the position.
    size_t k = 0;
    for (const auto& seq : sequences) {
        Position pos = startPos();
        for (const std::string& step : seq) {
            for (const std::string& m : words(step)) {
                UndoInfo ui;
                pos.makeMove(TextIO::parseUciMove(m), ui);
            }
            ASSERT_LT(k, keys.size());
            // After e4e5 f7f5 the white pawn on e5 stands beside f5, so the en-passant square
            // enters the key; after d7d5 the white pawn is still on e4 and none is recorded.
            EXPECT_EQ(PolyglotBook::getHashKey(pos), keys[k])
                << "key " << k + 1 << ", " << TextIO::writeFen(pos);
            k++;
        }
    }
    EXPECT_EQ(k, keys.size());
}

TEST_F(BookTest, PolyglotCastlingMoves) {
    const Position castle = TextIO::parseFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    const Position castleBlack = TextIO::parseFen("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
    auto code = [](const char* from, const char* to, int prom = 0) {
        // Target square in bits 0 to 5, origin in bits 6 to 11, promotion code from bit 12. With
        // a1 as 0, e2e4 is 12 << 6 | 28, which is 0x031c.
        return uint16_t(sq(to) | sq(from) << 6 | prom << 12);
    };
    // Castling is coded as the king moving onto its own rook's square, and decoding turns that
    // into the king's two-square step.
    EXPECT_EQ(PolyglotBook::getMove(castle, code("e1", "h1")), Move(sq("e1"), sq("g1"), Piece::EMPTY));
    EXPECT_EQ(PolyglotBook::getMove(castle, code("e1", "a1")), Move(sq("e1"), sq("c1"), Piece::EMPTY));
    EXPECT_EQ(PolyglotBook::getMove(castleBlack, code("e8", "h8")), Move(sq("e8"), sq("g8"), Piece::EMPTY));
    EXPECT_EQ(PolyglotBook::getMove(castleBlack, code("e8", "a8")), Move(sq("e8"), sq("c8"), Piece::EMPTY));
    // Without the king at home the squares are taken as they stand.
    const Position rookOnE1 = TextIO::parseFen("4k3/4p3/8/8/8/8/8/4R1K1 w - - 0 1");
    // The king on g1 stands in the way of this rook move, yet it decodes unchanged: getMove
    // translates the code and does not test legality. Recognising castling by squares alone would
    // turn the next code, e1a1, into e1c1.
    EXPECT_EQ(PolyglotBook::getMove(rookOnE1, code("e1", "h1")), Move(sq("e1"), sq("h1"), Piece::EMPTY));
    EXPECT_EQ(PolyglotBook::getMove(rookOnE1, code("e1", "a1")), Move(sq("e1"), sq("a1"), Piece::EMPTY));
    const Position rookOnE8 = TextIO::parseFen("4r1k1/8/8/8/8/8/4P3/4K3 b - - 0 1");
    EXPECT_EQ(PolyglotBook::getMove(rookOnE8, code("e8", "h8")), Move(sq("e8"), sq("h8"), Piece::EMPTY));
    // A white king on e8 is no black castling.
    const Position whiteKingE8 = TextIO::parseFen("4K3/8/8/8/8/8/8/k7 w - - 0 1");
    EXPECT_EQ(PolyglotBook::getMove(whiteKingE8, code("e8", "h8")), Move(sq("e8"), sq("h8"), Piece::EMPTY));
}

TEST_F(BookTest, PolyglotPromotionCodes) {
    const Position white = TextIO::parseFen("1n5k/P7/8/8/8/8/8/K7 w - - 0 1");
    const Position black = TextIO::parseFen("k7/8/8/8/8/8/p7/1N5K b - - 0 1");
    // Indexed by promotion code: 0 is none, then knight, bishop, rook and queen for 1 to 4. Codes
    // 5 to 7 fit in the three bits but name no piece, and are expected to decode as no promotion.
    const int whitePieces[] = {Piece::EMPTY, Piece::WKNIGHT, Piece::WBISHOP, Piece::WROOK, Piece::WQUEEN};
    for (int c = 0; c <= 7; c++) {
        const int expectW = c <= 4 ? whitePieces[c] : Piece::EMPTY;
        const int expectB = expectW == Piece::EMPTY ? Piece::EMPTY : Piece::makeBlack(expectW);
        // The code carries no colour, so the same number must give a white piece here and a black
        // one below, according to the position.
        EXPECT_EQ(PolyglotBook::getMove(white, uint16_t(sq("b8") | sq("a7") << 6 | c << 12)),
                  Move(sq("a7"), sq("b8"), expectW))
            << c;
        EXPECT_EQ(PolyglotBook::getMove(black, uint16_t(sq("b1") | sq("a2") << 6 | c << 12)),
                  Move(sq("a2"), sq("b1"), expectB))
            << c;
    }
}

TEST_F(BookTest, PolyglotMoveRoundTripsOverLegalMoves) {
    // Between them the positions offer castling, promotions with and without capture for both
    // sides, and an en-passant capture.
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    };
    for (const char* fen : fens) {
        Position pos = TextIO::parseFen(fen);
        MoveList moves;
        MoveGenerator::legalMoves(pos, moves);
        for (int i = 0; i < moves.size; i++) {
            // Castling changes form on the way out and back: e1g1 is coded as e1h1 and must return
            // as e1g1.
            const uint16_t code = PolyglotBook::toPolyglotMove(pos, moves.m[i]);
            EXPECT_EQ(PolyglotBook::getMove(pos, code), moves.m[i])
                << fen << " " << TextIO::formatUciMove(moves.m[i]);
        }
    }
    const Position castle = TextIO::parseFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_EQ(PolyglotBook::toPolyglotMove(castle, Move(sq("e1"), sq("g1"), Piece::EMPTY)),
              sq("h1") | sq("e1") << 6);
    EXPECT_EQ(PolyglotBook::toPolyglotMove(castle, Move(sq("e1"), sq("c1"), Piece::EMPTY)),
              sq("a1") | sq("e1") << 6);
}

TEST_F(BookTest, PolyglotEntryBytes) {
    // Big-endian fields: eight bytes of key, two of move, two of weight. The last four are nonzero
    // on purpose, as deSerialize has no output for them and they must not disturb the rest.
    const uint8_t bytes[16] = {0x46, 0x3b, 0x96, 0x18, 0x16, 0x91, 0xfc, 0x9c,
                               0x03, 0x1c, 0xfe, 0xdc, 0x12, 0x34, 0x56, 0x78};
    uint64_t key;
    uint16_t move, weight;
    PolyglotBook::deSerialize(bytes, key, move, weight);
    EXPECT_EQ(key, 0x463b96181691fc9cULL);
    EXPECT_EQ(move, 0x031c);  // e2e4
    EXPECT_EQ(weight, 0xfedc);
    EXPECT_EQ(PolyglotBook::getMove(startPos(), move), Move(sq("e2"), sq("e4"), Piece::EMPTY));
    uint8_t out[16];
    // Filled with ones so that the zeros expected in the last four bytes can come from serialize
    // alone.
    std::memset(out, 0xff, sizeof(out));
    PolyglotBook::serialize(key, move, weight, out);
    // Twelve bytes are compared because the tail of the input is not carried through; it comes
    // back as zeros.
    EXPECT_EQ(std::memcmp(out, bytes, 12), 0);
    for (int i = 12; i < 16; i++)
        EXPECT_EQ(out[i], 0) << i;
}

}  // namespace
