#include "moveGen.hpp"

#include "computerPlayer.hpp"
#include "perftUtil.hpp"
#include "positionTestUtil.hpp"
#include "splitText.hpp"
#include "testData.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

using testutil::words;

namespace {

class MoveGenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
};

// Coordinate text, e.g. e7e8q.
std::string uci(const Move& m) {
    std::string s = TextIO::squareName(m.from) + TextIO::squareName(m.to);
    if (m.promoteTo != Piece::EMPTY)
        s += "?kqrbnp"[Piece::makeWhite(m.promoteTo)];
    return s;
}

Move uciMove(const char* text) {
    const int from = Square::getSquare(text[0] - 'a', text[1] - '1');
    const int to = Square::getSquare(text[2] - 'a', text[3] - '1');
    return Move(from, to, Piece::EMPTY);
}

std::vector<std::string> uciList(const MoveList& ml) {
    std::vector<std::string> out;
    for (int i = 0; i < ml.size; i++)
        out.push_back(uci(ml.m[i]));
    return out;
}

// The moves of a list that start on the given square, in list order.
std::vector<std::string> movesFrom(const MoveList& ml, int from) {
    std::vector<std::string> out;
    for (int i = 0; i < ml.size; i++)
        if (ml.m[i].from == from)
            out.push_back(uci(ml.m[i]));
    return out;
}

bool contains(const MoveList& ml, const std::string& move) {
    for (int i = 0; i < ml.size; i++)
        if (uci(ml.m[i]) == move)
            return true;
    return false;
}

using MoveKey = std::tuple<int, int, int>;

std::vector<MoveKey> sortedKeys(const std::vector<Move>& moves) {
    std::vector<MoveKey> keys;
    for (const Move& m : moves)
        keys.emplace_back(m.from, m.to, m.promoteTo);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<Move> toVector(const MoveList& ml) { return std::vector<Move>(ml.m, ml.m + ml.size); }

bool hasDuplicates(const MoveList& ml) {
    auto keys = sortedKeys(toVector(ml));
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// ---------------------------------------------------------------------------------------------
// Fixed generation order and the documented special cases.

TEST_F(MoveGenTest, StartPositionOrder) {
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    MoveList ml;
    MoveGenerator::pseudoLegalMoves(pos, ml);
    EXPECT_EQ(uciList(ml), words("b1a3 b1c3 g1f3 g1h3 a2a3 b2b3 c2c3 d2d3 e2e3 f2f3 g2g3 h2h3 "
                                 "a2a4 b2b4 c2c4 d2d4 e2e4 f2f4 g2g4 h2h4"));
    MoveList legal = ml;
    MoveGenerator::removeIllegal(pos, legal);
    EXPECT_EQ(uciList(legal), uciList(ml));
}

TEST_F(MoveGenTest, PieceGroupOrderForBothSides) {
    // Queens, rooks, bishops, king, castling, knights, then pawns; origins and targets ascending.
    Position pos = TextIO::parseFen("4k3/8/8/8/8/3Q4/6P1/R3K1NB w Q - 0 1");
    MoveList ml;
    MoveGenerator::pseudoLegalMoves(pos, ml);
    EXPECT_EQ(uciList(ml), words("d3b1 d3d1 d3f1 d3c2 d3d2 d3e2 d3a3 d3b3 d3c3 d3e3 d3f3 d3g3 d3h3 d3c4 "
                                 "d3d4 d3e4 d3b5 d3d5 d3f5 d3a6 d3d6 d3g6 d3d7 d3h7 d3d8 "
                                 "a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a5 a1a6 a1a7 a1a8 "
                                 "e1d1 e1f1 e1d2 e1e2 e1f2 e1c1 g1e2 g1f3 g1h3 g2g3 g2g4"));
    Position black = TextIO::parseFen("r3k1nb/6p1/3q4/8/8/8/8/4K3 b q - 0 1");
    MoveList bl;
    MoveGenerator::pseudoLegalMoves(black, bl);
    EXPECT_EQ(uciList(bl), words("d6d1 d6d2 d6h2 d6a3 d6d3 d6g3 d6b4 d6d4 d6f4 d6c5 d6d5 d6e5 d6a6 d6b6 "
                                 "d6c6 d6e6 d6f6 d6g6 d6h6 d6c7 d6d7 d6e7 d6b8 d6d8 d6f8 "
                                 "a8a1 a8a2 a8a3 a8a4 a8a5 a8a6 a8a7 a8b8 a8c8 a8d8 "
                                 "e8d7 e8e7 e8f7 e8d8 e8f8 e8c8 g8f6 g8h6 g8e7 g7g6 g7g5"));
}

TEST_F(MoveGenTest, PromotionOrder) {
    Position pos = TextIO::parseFen("r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    MoveList all;
    MoveGenerator::pseudoLegalMoves(pos, all);
    EXPECT_EQ(movesFrom(all, Square::getSquare(1, 6)),
              words("b7b8q b7b8n b7b8r b7b8b b7a8q b7a8n b7a8r b7a8b"));
    MoveList captures;
    MoveGenerator::pseudoLegalCaptures(pos, captures);
    EXPECT_EQ(uciList(captures), words("b7b8q b7b8n b7a8q b7a8n"));
}

TEST_F(MoveGenTest, PawnCaptureOrderLowerFileFirst) {
    // Lower-file captures (promoting ones first), then higher-file ones, for each side.
    Position w = TextIO::parseFen("1n1n3k/2P5/8/8/8/1p1p4/2P5/K7 w - - 0 1");
    MoveList wl;
    MoveGenerator::pseudoLegalMoves(w, wl);
    std::vector<std::string> pawnMoves;
    for (const std::string& m : uciList(wl))
        if (m[0] == 'c')
            pawnMoves.push_back(m);
    EXPECT_EQ(pawnMoves, words("c7c8q c7c8n c7c8r c7c8b c2c3 c2c4 c7b8q c7b8n c7b8r c7b8b c2b3 "
                               "c7d8q c7d8n c7d8r c7d8b c2d3"));
    Position b = TextIO::parseFen("k7/2p5/1P1P4/8/8/8/2p5/1N1N3K b - - 0 1");
    MoveList bl;
    MoveGenerator::pseudoLegalMoves(b, bl);
    pawnMoves.clear();
    for (const std::string& m : uciList(bl))
        if (m[0] == 'c')
            pawnMoves.push_back(m);
    EXPECT_EQ(pawnMoves, words("c2c1q c2c1n c2c1r c2c1b c7c6 c7c5 c2b1q c2b1n c2b1r c2b1b c7b6 "
                               "c2d1q c2d1n c2d1r c2d1b c7d6"));
}

TEST_F(MoveGenTest, CastlingConditions) {
    struct Case {
        const char* fen;
        bool kingSide, queenSide;
        const char* why;
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true, "both free"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", false, false, "no rights"},
        {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQ - 0 1", false, false, "king in check"},
        {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", false, true, "f1 attacked"},
        {"r3k2r/8/8/8/8/8/3r4/R3K2R w KQ - 0 1", true, false, "d1 attacked"},
        {"r3k2r/8/8/8/8/8/6r1/R3K2R w KQ - 0 1", true, true, "g1 attacked: generated, dropped later"},
        {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQ - 0 1", true, true, "only b1 attacked"},
        {"r3k2r/8/8/8/8/8/8/RN2K1NR w KQ - 0 1", false, false, "b1 and g1 occupied"},
        {"r3k2r/8/8/8/8/8/8/4K3 w KQ - 0 1", false, false, "rooks missing"},
        {"r3k2r/8/8/8/8/8/8/R3K2B w KQ - 0 1", false, true, "bishop in the corner"},
        {"r3k2r/8/8/8/8/8/8/R4K1R w KQ - 0 1", false, false, "king off e1"},
    };
    for (const Case& c : cases) {
        Position pos = TextIO::parseFen(c.fen);
        MoveList ml;
        MoveGenerator::pseudoLegalMoves(pos, ml);
        EXPECT_EQ(contains(ml, "e1g1"), c.kingSide) << c.why << ": " << c.fen;
        EXPECT_EQ(contains(ml, "e1c1"), c.queenSide) << c.why << ": " << c.fen;
        MoveList cc;
        MoveGenerator::pseudoLegalCapturesAndChecks(pos, cc);
        EXPECT_EQ(contains(cc, "e1g1"), c.kingSide) << c.why << ": " << c.fen;
        EXPECT_EQ(contains(cc, "e1c1"), c.queenSide) << c.why << ": " << c.fen;
    }
    // Castling into an attacked square is pseudo-legal but not legal.
    Position pos = TextIO::parseFen("r3k2r/8/8/8/8/8/6r1/R3K2R w KQ - 0 1");
    MoveList legal;
    MoveGenerator::legalMoves(pos, legal);
    EXPECT_FALSE(contains(legal, "e1g1"));
    EXPECT_TRUE(contains(legal, "e1c1"));
    // Long castling with only b1 attacked stays legal.
    Position b1 = TextIO::parseFen("r3k2r/8/8/8/8/8/1r6/R3K2R w KQ - 0 1");
    MoveGenerator::legalMoves(b1, legal);
    EXPECT_TRUE(contains(legal, "e1c1"));
    // Black mirrors it.
    Position black = TextIO::parseFen("r3k2r/5R2/8/8/8/8/8/4K3 b kq - 0 1");
    MoveList bl;
    MoveGenerator::pseudoLegalMoves(black, bl);
    EXPECT_FALSE(contains(bl, "e8g8"));
    EXPECT_TRUE(contains(bl, "e8c8"));
}

TEST_F(MoveGenTest, CheckEvasions) {
    // Double check (rook e8 and knight f6 on the king e4): king moves only.
    Position pos = TextIO::parseFen("4r2k/8/5n2/8/4K3/8/8/8 w - - 0 1");
    ASSERT_TRUE(MoveGenerator::inCheck(pos));
    MoveList ev;
    MoveGenerator::checkEvasions(pos, ev);
    ASSERT_GT(ev.size, 0);
    for (int i = 0; i < ev.size; i++)
        EXPECT_EQ(ev.m[i].from, pos.whiteKingSquare) << uci(ev.m[i]);
    // Single check: blocks by rook and bishop, then every king move, in generation order.
    Position single = TextIO::parseFen("k3r3/8/3R4/8/4K3/8/1B6/8 w - - 0 1");
    MoveList sl;
    MoveGenerator::checkEvasions(single, sl);
    EXPECT_EQ(uciList(sl), words("d6e6 b2e5 e4d3 e4e3 e4f3 e4d4 e4f4 e4d5 e4e5 e4f5"));
    // En passant takes a checking pawn.
    Position ep = TextIO::parseFen("8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1");
    ASSERT_TRUE(MoveGenerator::inCheck(ep));
    MoveList el;
    MoveGenerator::checkEvasions(ep, el);
    EXPECT_TRUE(contains(el, "e4d3"));
}

TEST_F(MoveGenTest, EnPassantAlongTheRank) {
    // exd6 e.p. would empty the rank between the rook on a5 and the king on h5.
    Position pos = TextIO::parseFen("8/8/8/r2pP2K/8/8/8/k7 w - d6 0 1");
    EXPECT_EQ(pos.epSquare, -1);  // no legal capture onto it, so the reader drops it
    Position raw = TextIO::parseFen("8/8/8/r2pP2K/8/8/8/k7 w - - 0 1");
    raw.setEpSquare(Square::getSquare(3, 5));
    const Move ep(Square::getSquare(4, 4), Square::getSquare(3, 5), Piece::EMPTY);
    EXPECT_FALSE(MoveGenerator::isLegal(raw, ep, false));
    MoveList ml;
    MoveGenerator::pseudoLegalMoves(raw, ml);
    EXPECT_TRUE(contains(ml, "e5d6"));
    MoveGenerator::removeIllegal(raw, ml);
    EXPECT_FALSE(contains(ml, "e5d6"));
}

TEST_F(MoveGenTest, EnPassantDiscoveredChecks) {
    const Move ep(Square::getSquare(3, 3), Square::getSquare(4, 2), Piece::EMPTY);  // d4xe3
    // Both pawns leave the rank between the rook on a4 and the king on h4.
    Position rank = TextIO::parseFen("4k3/8/8/8/r2pP2K/8/8/8 b - e3 0 1");
    ASSERT_EQ(rank.epSquare, Square::getSquare(4, 2));
    EXPECT_TRUE(MoveGenerator::givesCheck(rank, ep));
    // The taken pawn opens the diagonal b1-h7.
    Position diag = TextIO::parseFen("4k3/7K/8/8/3pP3/8/8/1b6 b - e3 0 1");
    ASSERT_EQ(diag.epSquare, Square::getSquare(4, 2));
    EXPECT_TRUE(MoveGenerator::givesCheck(diag, ep));
    // On the file the capturing pawn takes the taken pawn's place: no check.
    Position file = TextIO::parseFen("4r2k/8/8/8/3pP3/8/8/4K3 b - e3 0 1");
    ASSERT_EQ(file.epSquare, Square::getSquare(4, 2));
    EXPECT_FALSE(MoveGenerator::givesCheck(file, ep));
}

TEST_F(MoveGenTest, CastlingRookGivesCheck) {
    Position pos = TextIO::parseFen("5k2/8/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_TRUE(MoveGenerator::givesCheck(pos, Move(E1, G1, Piece::EMPTY)));
    Position blocked = TextIO::parseFen("5k2/5p2/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_FALSE(MoveGenerator::givesCheck(blocked, Move(E1, G1, Piece::EMPTY)));
    Position queenSide = TextIO::parseFen("3k4/8/8/8/8/8/8/R3K3 w Q - 0 1");
    EXPECT_TRUE(MoveGenerator::givesCheck(queenSide, Move(E1, C1, Piece::EMPTY)));
    Position alongRank = TextIO::parseFen("8/8/8/8/8/8/8/k3K2R w K - 0 1");
    EXPECT_TRUE(MoveGenerator::givesCheck(alongRank, Move(E1, G1, Piece::EMPTY)));
    Position black = TextIO::parseFen("r3k3/8/8/8/8/8/8/3K4 b q - 0 1");
    EXPECT_TRUE(MoveGenerator::givesCheck(black, Move(E8, C8, Piece::EMPTY)));
}

TEST_F(MoveGenTest, FilterKeepsListedMovesInOrder) {
    Position pos = TextIO::parseFen(TextIO::startPosFEN);
    MoveList ml;
    MoveGenerator::pseudoLegalMoves(pos, ml);
    Move d2d4 = uciMove("d2d4");
    d2d4.score = 77;  // the score takes no part in the comparison
    std::vector<Move> keep = {uciMove("e2e4"), uciMove("b1c3"), uciMove("a7a5"), d2d4};
    ml.filter(keep);
    EXPECT_EQ(uciList(ml), words("b1c3 d2d4 e2e4"));
    ml.filter({});
    EXPECT_EQ(ml.size, 0);
}

// ---------------------------------------------------------------------------------------------
// Property tests over every node of shallow perft trees.

// What the captures-and-checks generator holds, restated from its definition (white to move;
// black mirrors). With bk the enemy king, g = rook attacks from bk, l = bishop attacks from bk,
// and t = g when one of our rooks or queens stands behind the first blocker on a rook line
// (plus l likewise for bishops or queens on a diagonal):
//   - every move of a queen, rook, bishop, king or knight standing on t;
//   - otherwise queens: captures and moves to g or l; rooks: captures and moves to g;
//     bishops: captures and moves to l; king: captures only; knights: captures and moves to
//     knight jumps from bk;
//   - castling whenever it is pseudo-legal;
//   - pawn captures (en passant included), promoting only to queen or knight;
//   - pushes to the last rank promoting to queen or knight;
//   - other pushes (single or double) of pawns standing on t, and pushes landing on a square
//     from which a pawn attacks bk.
bool inCapturesAndChecks(const Position& pos, const Move& m) {
    const bool white = pos.whiteToMove;
    const int bk = white ? pos.blackKingSquare : pos.whiteKingSquare;
    const uint64_t occ = pos.whiteBB | pos.blackBB;
    const uint64_t opp = white ? pos.blackBB : pos.whiteBB;
    auto own = [&](int whitePiece) { return pos.pieceBB[white ? whitePiece : Piece::makeBlack(whitePiece)]; };
    const uint64_t g = BitBoard::rookAttacks(bk, occ);
    const uint64_t l = BitBoard::bishopAttacks(bk, occ);
    uint64_t t = 0;
    if (BitBoard::rookAttacks(bk, occ & ~g) & (own(Piece::WROOK) | own(Piece::WQUEEN)))
        t |= g;
    if (BitBoard::bishopAttacks(bk, occ & ~l) & (own(Piece::WBISHOP) | own(Piece::WQUEEN)))
        t |= l;
    const uint64_t toBit = 1ULL << m.to;
    const bool onT = (t >> m.from) & 1;
    const bool capture = (opp & toBit) != 0;
    const int type = Piece::makeWhite(pos.squares[m.from]);
    const int promo = Piece::makeWhite(m.promoteTo);
    switch (type) {
    case Piece::WKING:
        if (std::abs(m.to - m.from) == 2)
            return true;
        return onT || capture;
    case Piece::WQUEEN:
        return onT || capture || ((g | l) & toBit);
    case Piece::WROOK:
        return onT || capture || (g & toBit);
    case Piece::WBISHOP:
        return onT || capture || (l & toBit);
    case Piece::WKNIGHT:
        return onT || capture || (BitBoard::knightAttacks[bk] & toBit);
    case Piece::WPAWN: {
        if (promo != Piece::EMPTY && promo != Piece::WQUEEN && promo != Piece::WKNIGHT)
            return false;
        if ((m.from & 7) != (m.to & 7))
            return true;  // a capture
        if (promo != Piece::EMPTY)
            return true;
        const uint64_t checkSquares = white ? BitBoard::bPawnAttacks[bk] : BitBoard::wPawnAttacks[bk];
        return onT || (checkSquares & toBit);
    }
    default:
        return false;
    }
}

// What the captures generator holds: moves onto an enemy piece, en passant, and pawn moves to the
// last rank (with or without capture), promotions only to queen or knight.
bool inCaptures(const Position& pos, const Move& m) {
    const uint64_t opp = pos.whiteToMove ? pos.blackBB : pos.whiteBB;
    const int type = Piece::makeWhite(pos.squares[m.from]);
    const int promo = Piece::makeWhite(m.promoteTo);
    if (type == Piece::WPAWN) {
        if (promo != Piece::EMPTY)
            return promo == Piece::WQUEEN || promo == Piece::WKNIGHT;
        return ((opp >> m.to) & 1) || m.to == pos.epSquare;
    }
    return (opp >> m.to) & 1;
}

struct TreeChecker {
    int failures = 0;
    uint64_t nodes = 0;
    uint64_t moves = 0;

    bool fail(const Position& pos, const std::string& what) {
        ADD_FAILURE() << what << " in " << TextIO::writeFen(pos);
        return ++failures < 10;
    }

    std::vector<Move> filtered(const Position& pos, const MoveList& ml,
                               bool (*keep)(const Position&, const Move&)) {
        std::vector<Move> out;
        for (int i = 0; i < ml.size; i++)
            if (keep(pos, ml.m[i]))
                out.push_back(ml.m[i]);
        return out;
    }

    bool checkLists(Position& pos) {
        MoveList pseudo;
        MoveGenerator::pseudoLegalMoves(pos, pseudo);
        if (hasDuplicates(pseudo))
            return fail(pos, "duplicate pseudo-legal moves");
        const bool inCheck = MoveGenerator::inCheck(pos);

        MoveList legal = pseudo;
        MoveGenerator::removeIllegal(pos, legal);
        std::vector<Move> viaIsLegal;
        for (int i = 0; i < pseudo.size; i++)
            if (MoveGenerator::isLegal(pos, pseudo.m[i], inCheck))
                viaIsLegal.push_back(pseudo.m[i]);
        if (viaIsLegal != toVector(legal))
            return fail(pos, "isLegal disagrees with removeIllegal");
        // The legal-move helper starts from an emptied list and leaves the position as it was.
        const Position before = pos;
        MoveList helper = pseudo;
        MoveGenerator::legalMoves(pos, helper);
        if (auto same = testutil::samePosition(pos, before); !same)
            return fail(before, std::string("legalMoves changed the position: ") + same.message());
        if (toVector(helper) != toVector(legal) ||
            toVector(MoveGenerator::legalMoves(before)) != toVector(legal))
            return fail(pos, "legalMoves differs from removeIllegal");

        if (inCheck) {
            MoveList ev;
            MoveGenerator::checkEvasions(pos, ev);
            auto pseudoKeys = sortedKeys(toVector(pseudo));
            for (int i = 0; i < ev.size; i++)
                if (!std::binary_search(pseudoKeys.begin(), pseudoKeys.end(),
                                        MoveKey(ev.m[i].from, ev.m[i].to, ev.m[i].promoteTo)))
                    return fail(pos, "evasion not pseudo-legal: " + uci(ev.m[i]));
            if (hasDuplicates(ev))
                return fail(pos, "duplicate evasions");
            MoveGenerator::removeIllegal(pos, ev);
            if (sortedKeys(toVector(ev)) != sortedKeys(toVector(legal)))
                return fail(pos, "legal evasions differ from the legal moves");
        }

        MoveList captures;
        MoveGenerator::pseudoLegalCaptures(pos, captures);
        if (hasDuplicates(captures) ||
            sortedKeys(toVector(captures)) != sortedKeys(filtered(pos, pseudo, inCaptures)))
            return fail(pos, "captures differ from the filtered pseudo-legal list");

        MoveList cc;
        MoveGenerator::pseudoLegalCapturesAndChecks(pos, cc);
        auto ccKeys = sortedKeys(toVector(cc));
        if (hasDuplicates(cc) || ccKeys != sortedKeys(filtered(pos, pseudo, inCapturesAndChecks)))
            return fail(pos, "captures and checks differ from the filtered pseudo-legal list");
        // Independently of the restatement: every capture and every checking move is there,
        // rook and bishop promotions aside.
        for (int i = 0; i < pseudo.size; i++) {
            const Move& m = pseudo.m[i];
            const int promo = Piece::makeWhite(m.promoteTo);
            if (promo == Piece::WROOK || promo == Piece::WBISHOP)
                continue;
            const bool wanted = inCaptures(pos, m) || MoveGenerator::givesCheck(pos, m);
            if (wanted &&
                !std::binary_search(ccKeys.begin(), ccKeys.end(), MoveKey(m.from, m.to, m.promoteTo)))
                return fail(pos, "capture or check missing from captures and checks: " + uci(m));
        }
        return true;
    }

    bool walk(Position& pos, int depth) {
        nodes++;
        if (!checkLists(pos))
            return false;
        MoveList pseudo;
        MoveGenerator::pseudoLegalMoves(pos, pseudo);
        MoveList legal = pseudo;
        MoveGenerator::removeIllegal(pos, legal);
        auto legalKeys = sortedKeys(toVector(legal));
        MoveGenerator::CheckInfo checkInfo;
        MoveGenerator::checkInfo(pos, checkInfo);
        const bool inCheckHere = MoveGenerator::inCheck(pos);
        for (int i = 0; i < pseudo.size; i++) {
            const Move& m = pseudo.m[i];
            moves++;
            const Position before = pos;
            const bool gives = MoveGenerator::givesCheck(pos, m);
            if (MoveGenerator::givesCheck(pos, m, checkInfo) != gives)
                return fail(pos, "givesCheck with the position's check info differs for " + uci(m));

            int captured;
            pos.makeMoveBoardOnly(m, captured);
            pos.unMakeMoveBoardOnly(m, captured);
            if (auto same = testutil::samePosition(pos, before); !same)
                return fail(before, "board-only undo of " + uci(m) + ": " + same.message());

            const bool isLegalMove =
                std::binary_search(legalKeys.begin(), legalKeys.end(), MoveKey(m.from, m.to, m.promoteTo));
            if (MoveGenerator::isLegal(pos, m, inCheckHere, checkInfo) != isLegalMove)
                return fail(pos, "isLegal with the position's check info wrong for " + uci(m));
            UndoInfo ui;
            pos.makeMove(m, ui);
            bool ok = true;
            // Only for legal moves: a king stepping next to the other king "attacks" it, but
            // that move is never played.
            if (isLegalMove && MoveGenerator::inCheck(pos) != gives)
                ok = fail(before, "givesCheck wrong for " + uci(m));
            Position recomputed = pos;
            recomputed.computeZobristHash();
            if (ok && (recomputed.hashKey != pos.hashKey || recomputed.pawnHashKey != pos.pawnHashKey ||
                       recomputed.materialId != pos.materialId))
                ok = fail(before, "incremental keys wrong after " + uci(m));
            if (ok && isLegalMove && depth > 1)
                ok = walk(pos, depth - 1);
            pos.unMakeMove(m, ui);
            if (!ok)
                return false;
            if (auto same = testutil::samePosition(pos, before); !same)
                return fail(before, "unMakeMove of " + uci(m) + ": " + same.message());
        }
        return true;
    }
};

#ifdef NDEBUG
constexpr uint64_t PROPERTY_LEAVES = testdata::fullTests ? 5'000'000 : 1'000'000;
#else
constexpr uint64_t PROPERTY_LEAVES = 20'000;
#endif

class MoveGenTreeTest : public ::testing::TestWithParam<perftutil::PerftCase> {
protected:
    static void SetUpTestSuite() { ComputerPlayer::initEngine(); }
};

TEST_P(MoveGenTreeTest, PropertiesHoldAtEveryNode) {
    const perftutil::PerftCase& c = GetParam();
    // Distinct piece-square values, so that unmaking must restore the sums too.
    testutil::TestPsqTables psqTables;
    Position pos = TextIO::parseFen(c.fen);
    const Position root = pos;
    const int depth = std::min(4, perftutil::depthWithin(c, PROPERTY_LEAVES));
    TreeChecker checker;
    checker.walk(pos, depth);
    EXPECT_EQ(checker.failures, 0) << c.fen << " depth " << depth;
    EXPECT_TRUE(testutil::samePosition(pos, root));
}

std::string caseName(const ::testing::TestParamInfo<perftutil::PerftCase>& info) {
    return "line" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(PerftEpd, MoveGenTreeTest, ::testing::ValuesIn(perftutil::perftCases()), caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MoveGenTreeTest);

}  // namespace
