/*
 * Corrects or replaces an evaluation score when the material matches a known ending, and builds
 * the bit table that decides king and pawn against king. endgameScore copies the position into a
 * View, picks a rule by material id and goes on to generalRules when no exact rule settles the
 * score. Scores are positive when White is better; rules for one material are written for White,
 * so Black's case passes a flipped view and negates the score on the way in and out.
 * hasSpecialRule answers from material alone. initKpkTable has to run before the first
 * king-and-pawn lookup.
 */
#include "endGame.hpp"

#include "bitBoard.hpp"
#include "parameters.hpp"
#include "side.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace {

// clang-format off
constexpr int A2 = 8,  B2 = 9,  C2 = 10, D2 = 11, E2 = 12, F2 = 13, G2 = 14, H2 = 15,
              A3 = 16, B3 = 17, C3 = 18, D3 = 19, E3 = 20, F3 = 21, G3 = 22, H3 = 23,
              A4 = 24, B4 = 25, C4 = 26, D4 = 27, E4 = 28, F4 = 29, G4 = 30, H4 = 31,
              A5 = 32, B5 = 33, C5 = 34, D5 = 35, E5 = 36, F5 = 37, G5 = 38, H5 = 39,
              A6 = 40, B6 = 41, C6 = 42, D6 = 43, E6 = 44, F6 = 45, G6 = 46, H6 = 47,
              A7 = 48, B7 = 49, C7 = 50, D7 = 51, E7 = 52, F7 = 53, G7 = 54, H7 = 55;
// clang-format on

constexpr uint64_t sqMask(std::initializer_list<int> squares) {
    uint64_t m = 0;
    for (int s : squares)
        m |= 1ULL << s;
    return m;
}
constexpr uint64_t bit(int sq) { return 1ULL << sq; }

using namespace BB;

constexpr int file(int sq) { return sq & 7; }
constexpr int rank(int sq) { return sq >> 3; }
constexpr bool darkSquare(int sq) { return (DARK_SQUARES >> sq) & 1; }
constexpr uint64_t rankMask(int r) { return RANK_1 << (8 * r); }

// Every bit moved to 63 - its index: the board turned half a turn.
uint64_t rotate180(uint64_t x) {
    // The three swaps exchange neighbouring bits, then pairs, then nibbles, which reverses each
    // rank; the byte swap then reverses the order of the ranks. Bit 0 (a1) goes to 7 (h1) and from
    // there to 63 (h8).
    x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
    return __builtin_bswap64(x);
}

// Every bit moved from file f to file 7 - f.
uint64_t mirrorFiles(uint64_t x) {
    x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
    return x;
}

int cnt(uint64_t b) { return BitBoard::bitCount(b); }
int first(uint64_t b) { return BitBoard::firstSquare(b); }

// What the rules read of a position, so that a rule written for White can be applied to
// the colour-flipped board for Black.
struct View {
    uint64_t bb[Piece::nPieceTypes];
    uint64_t occupied;
    int wKing, bKing;
    bool whiteToMove;
    int wMtrl, bMtrl, wPawnMtrl, bPawnMtrl;  // without kings

    explicit View(const Position& pos) {
        // The EMPTY slot gets 0 instead of a copied board, so loops over the whole array, such as
        // the one in filesMirrored, read a defined value.
        for (int p = 0; p < Piece::nPieceTypes; p++)
            bb[p] = p == Piece::EMPTY ? 0 : pos.pieceBB[p];
        occupied = pos.whiteBB | pos.blackBB;
        wKing = pos.whiteKingSquare;
        bKing = pos.blackKingSquare;
        whiteToMove = pos.whiteToMove;
        wMtrl = pos.whiteMaterial;
        bMtrl = pos.blackMaterial;
        wPawnMtrl = pos.whitePawnMaterial;
        bPawnMtrl = pos.blackPawnMaterial;
    }
    View() = default;

    // Square s becomes 63 - s, colours and side to move exchange.
    View flipped() const {
        // A half turn keeps square colours (a1 and h8 are both dark), so rules about light and
        // dark bishops hold unchanged in the flipped view. Turning only the ranks over would break
        // them.
        View v;
        v.bb[Piece::EMPTY] = 0;
        // Relies on the piece numbering: the black piece of a kind is the white one plus 6.
        for (int p = Piece::WKING; p <= Piece::WPAWN; p++) {
            v.bb[p] = rotate180(bb[p + 6]);
            v.bb[p + 6] = rotate180(bb[p]);
        }
        v.occupied = rotate180(occupied);
        v.wKing = 63 - bKing;
        v.bKing = 63 - wKing;
        v.whiteToMove = !whiteToMove;
        v.wMtrl = bMtrl;
        v.bMtrl = wMtrl;
        v.wPawnMtrl = bPawnMtrl;
        v.bPawnMtrl = wPawnMtrl;
        return v;
    }

    // Files mirrored (a <-> h), colours kept.
    View filesMirrored() const {
        // Mirroring exchanges light and dark squares: a1 is dark, h1 is light. A caller that asks
        // for a bishop of one colour must therefore ask for the other colour before it mirrors.
        // Material and side to move come along with the copy.
        View v = *this;
        for (int p = 0; p < Piece::nPieceTypes; p++)
            v.bb[p] = mirrorFiles(bb[p]);
        v.occupied = mirrorFiles(occupied);
        v.wKing = wKing ^ 7;
        v.bKing = bKing ^ 7;
        return v;
    }

    int n(int piece) const { return cnt(bb[piece]); }
    int wNonPawn() const { return wMtrl - wPawnMtrl; }
    int bNonPawn() const { return bMtrl - bPawnMtrl; }
    // Material equal to exactly one queen, with a queen on the board, leaves no room for a pawn or
    // another piece. The second test excludes other pieces that happen to add up to the same
    // value.
    bool wLoneQueen() const { return wMtrl == QueenValue && bb[Piece::WQUEEN]; }
    bool bLoneQueen() const { return bMtrl == QueenValue && bb[Piece::BQUEEN]; }
};

// Material ids, White's part in the low 16 bits.
struct Mtrl {
    int q = 0, r = 0, b = 0, n = 0, p = 0;
};
constexpr uint32_t side(Mtrl m) {
    return m.q * MaterialId::WQ + m.r * MaterialId::WR + m.b * MaterialId::WB + m.n * MaterialId::WN +
           m.p * MaterialId::WP;
}
// The id is a plain sum of per-piece constants, so it can be formed at compile time and used as a
// case label. Black's half uses the same constants as White's, moved up 16 bits.
constexpr uint32_t mid(Mtrl w, Mtrl b) { return side(w) + (side(b) << 16); }

// The fields are in the order q, r, b, n, p. Kings are not counted, so K is all zeros and mid(K,
// K) is 0.
constexpr Mtrl K{}, KP{0, 0, 0, 0, 1}, KN{0, 0, 0, 1, 0}, KNP{0, 0, 0, 1, 1}, KNN{0, 0, 0, 2, 0};
constexpr Mtrl KB{0, 0, 1, 0, 0}, KBP{0, 0, 1, 0, 1}, KBN{0, 0, 1, 1, 0}, KBB{0, 0, 2, 0, 0};
constexpr Mtrl KQ{1, 0, 0, 0, 0}, KR{0, 1, 0, 0, 0}, KRP{0, 1, 0, 0, 1};

// ---------------------------------------------------------------------------------------
// Rules for one material, written with White as the side named first.

int kpkWin(const View& v) {
    // A won position gets a score of its own that grows with the pawn's advance, from 1104 on the
    // second rank to 1229 on the seventh, so that the search prefers to push. Anything else is an
    // exact draw.
    int p = first(v.bb[Piece::WPAWN]);
    if (EndgameRules::kpkWhiteWins(v.wKing, p, v.bKing, v.whiteToMove))
        return 1079 + 25 * rank(p);
    return 0;
}

int knpkScore(const View& v, int score) {
    int p = first(v.bb[Piece::WPAWN]);
    int wk = v.wKing, bk = v.bKing, n = first(v.bb[Piece::WKNIGHT]);
    // Folds the board so that the pawn stands on files a to d. All four squares are mirrored
    // together, which keeps the comparison of king and knight colours below valid.
    if (file(p) >= 4) {
        p ^= 7;
        wk ^= 7;
        bk ^= 7;
        n ^= 7;
    }
    if (p != A7)
        return score;
    if (bk == A8 || bk == B7)
        return 0;
    if (wk != A8)
        return score;
    // White's king is shut in on a8 in front of its own pawn, so only the knight can move. The
    // knight changes square colour with each move, as does a king going between c7 and c8. With
    // king and knight on the same colour and White to move, the knight afterwards attacks only
    // squares of the colour the king is leaving, so it can never take the other square away.
    if (bk == C7 || bk == C8) {
        bool sameColour = darkSquare(bk) == darkSquare(n);
        if ((v.whiteToMove && sameColour) || (!v.whiteToMove && !sameColour))
            return 0;
    }
    return score;
}

int kbnkScore(const View& v) {
    int wk = v.wKing, bk = v.bKing;
    // The mate is forced in a corner of the bishop's colour, and kbnCornerTable is laid out for a
    // light-squared bishop, with its zeros on h1 and a8. A dark-squared bishop is handled by
    // mirroring both kings.
    if (v.bb[Piece::WBISHOP] & DARK_SQUARES) {
        wk ^= 7;
        bk ^= 7;
    }
    // Black's king costs White 17 points on the wrong corner a1 and nothing on h1. The last term
    // adds 1 point when the kings face each other two squares apart in a straight line, the
    // smallest taxi distance that is legal.
    return 640 + EndgameRules::winnerKingTable[wk] - EndgameRules::kbnCornerTable[bk] +
           std::max(0, 3 - BitBoard::getTaxiDistance(wk, bk));
}

// The queen a knight's jump from the cornered king, Black to move: stalemate.
bool kqkStalemate(const View& v) {
    if (v.whiteToMove)
        return false;
    constexpr uint64_t corners = sqMask({A1, H1, A8, H8});
    // From b3, for instance, the queen covers a2, b2 and b1 but does not check a king on a1.
    return (corners & bit(v.bKing)) && (BitBoard::knightAttacks[v.bKing] & v.bb[Piece::WQUEEN]);
}

bool kpkpDraw(const View& v) {
    uint64_t wp = v.bb[Piece::WPAWN], bp = v.bb[Piece::BPAWN];
    uint64_t wk = bit(v.wKing), bk = bit(v.bKing);
    // One blocked-pawn fortress in its four forms: b6 against b7, the mirror image on the g-file,
    // and both turned round for Black as the side ahead. The defending king must be near its pawn,
    // and the attacking king must not already stand beside it at the edge. endgameScore tests this
    // without flipping, so all four are needed.
    if (wp == bit(B6) && bp == bit(B7))
        return (bk & sqMask({D7, A8, B8, C8, D8})) && !(wk & sqMask({A7, A8, B8}));
    if (wp == bit(G6) && bp == bit(G7))
        return (bk & sqMask({E7, E8, F8, G8, H8})) && !(wk & sqMask({H7, G8, H8}));
    if (wp == bit(B2) && bp == bit(B3))
        return (wk & sqMask({A1, B1, C1, D1, D2})) && !(bk & sqMask({A1, B1, A2}));
    if (wp == bit(G2) && bp == bit(G3))
        return (wk & sqMask({E1, F1, G1, H1, E2})) && !(bk & sqMask({G1, H1, H2}));
    return false;
}

// KR v KP, the pawn Black's.
int krkpScore(const View& v, int score) {
    int p = first(v.bb[Piece::BPAWN]);
    // Black's pawn runs towards the first rank, so a high rank means it still has far to go: on a7
    // it adds 150 for White, on a2 only 25.
    int val = score + 25 * rank(p);
    int rk = v.wKing, pk = v.bKing;
    // The table stores the pawn side's king on files a to d only, so everything is mirrored when
    // that king stands further right.
    if (file(pk) >= 4) {
        rk ^= 7;
        pk ^= 7;
        p ^= 7;
    }
    int idx = EndgameRules::krkpByte(rk, pk, p, !v.whiteToMove);
    // One table byte covers the eight files of the rook side's king. The rook's square is not part
    // of the index, so the verdict is the same wherever the rook stands. An index of -1 counts as
    // not won.
    bool win = idx >= 0 && ((EndgameRules::krkpTable[idx] >> file(rk)) & 1);
    return win ? val + RookVsPawnBonus : val / 50;
}

// KQ v KP, the pawn Black's.
int kqkpScore(const View& v, int score) {
    int p = first(v.bb[Piece::BPAWN]);
    int wk = v.wKing, bk = v.bKing;
    // White gains by having its king near the pawn: 60 points at distance 1, nothing at 4, and a
    // loss of 60 at 7.
    int r = score + 20 * (4 - BitBoard::getKingDistance(wk, p));
    // The drawing chances below need Black's king on its first two ranks and within two files of
    // the pawn; otherwise the queen side keeps its full score.
    if (rank(bk) > 1 || std::abs(file(bk) - file(p)) > 2)
        return r;
    uint64_t wkb = bit(wk);
    uint64_t q = v.bb[Piece::WQUEEN];
    // Only a rook pawn or bishop pawn one step from promotion can hold. Each zone lists the
    // squares from which White's king is near enough to win anyway; outside it the score shrinks
    // to a fiftieth. All other pawn squares keep the score.
    switch (p) {
    case A2: {
        constexpr uint64_t zone = sqMask(
            {A1, B1, C1, D1, E1, A2, B2, C2, D2, E2, A3, B3, C3, D3, E3, A4, B4, C4, D4, E4, A5, B5, C5, D5});
        if (!(wkb & zone))
            return r / 50;
        // Even with White's king near, Black may be stalemated: king a1 behind its own pawn a2,
        // with a queen on b3 covering b1 and b2. The h2 case below has the mirrored test with the
        // g-file.
        if (bk == A1 && (q & FILE_B) && !v.whiteToMove)
            return r / 50;
        return r;
    }
    case C2: {
        constexpr uint64_t zone =
            sqMask({A1, B1, C1, D1, E1, A2, B2, C2, D2, E2, A3, B3, C3, D3, E3, A4, B4, C4});
        return (wkb & zone) ? r : r / 50;
    }
    case F2: {
        constexpr uint64_t zone =
            sqMask({D1, E1, F1, G1, H1, D2, E2, F2, G2, H2, D3, E3, F3, G3, H3, F4, G4, H4});
        return (wkb & zone) ? r : r / 50;
    }
    case H2: {
        constexpr uint64_t zone = sqMask(
            {D1, E1, F1, G1, H1, D2, E2, F2, G2, H2, D3, E3, F3, G3, H3, D4, E4, F4, G4, H4, E5, F5, G5, H5});
        if (!(wkb & zone))
            return r / 50;
        if (bk == H1 && (q & FILE_G) && !v.whiteToMove)
            return r / 50;
        return r;
    }
    default:
        return r;
    }
}

// KRP v KR for the side whose pawn and rook are White's; the incoming score is not used.
int krpkrScore(const View& v) {
    int p = first(v.bb[Piece::WPAWN]);
    int wk = v.wKing, bk = v.bKing, wr = first(v.bb[Piece::WROOK]);
    uint64_t occ = v.occupied;
    if (file(p) >= 4) {
        p ^= 7;
        wk ^= 7;
        bk ^= 7;
        wr ^= 7;
        // The occupancy has to be mirrored along with the pieces, since the rook's attacks below
        // are computed from it.
        occ = mirrorFiles(occ);
    }
    int idx = EndgameRules::krpkrWordIndex(p, wk, v.whiteToMove);
    // Each table word has one bit per black king square, set where White wins. A pawn square
    // without an entry gives an empty word, so no square counts as won.
    uint64_t m = idx >= 0 ? EndgameRules::krpkrTable[idx] : 0;
    int o = 25 * rank(p);
    uint64_t flights = BitBoard::kingAttacks[bk] & ~(BitBoard::kingAttacks[wk] | BitBoard::wPawnAttacks[p] |
                                                     BitBoard::rookAttacks(wr, occ));
    // The rook is not part of the table index, so the bit alone is softened by where Black's king
    // could go. With the pawn on the sixth rank o is 125: 325 if every flight stays inside the won
    // set, 225 if one leads out, 112 if the king stands outside but has a flight into the set, and
    // 56 otherwise.
    if ((m >> bk) & 1)
        return (flights & ~m) == 0 ? o + 200 : o + 100;
    return (flights & m) ? (o + 100) / 2 : (o + 100) / 4;
}

// KB v KR, the bishop White's: scaled down, and the better for White the nearer its king
// stands to the long diagonal of the colour its bishop does not have (the safe corners).
int kbkrScore(const View& v, int score) {
    int k = v.wKing, x = file(k), y = rank(k);
    bool light = v.bb[Piece::WBISHOP] & LIGHT_SQUARES;
    // On the right diagonal d is 0, and it reaches 7 in the corners off it. With a light-squared
    // bishop and a score of -200, a king on a1 gives -25 and a king on h1 gives -74.
    int d = light ? std::abs(x - y) : std::abs(7 - x - y);
    return score / 8 - 7 * d;
}

// The pawn's square and every square ahead of it on its file.
uint64_t pawnPath(int p) { return Side<true>::fillForward(bit(p)); }

int kbpkbScore(const View& v, int score) {
    int p = first(v.bb[Piece::WPAWN]);
    int wb = first(v.bb[Piece::WBISHOP]), bb = first(v.bb[Piece::BBISHOP]);
    uint64_t path = pawnPath(p);
    uint64_t bishopColour = darkSquare(wb) ? DARK_SQUARES : LIGHT_SQUARES;
    // A king in front of the pawn on a square the bishop cannot attack can never be driven away.
    if (bit(v.bKing) & path & ~bishopColour)
        return 0;
    if (darkSquare(wb) != darkSquare(bb)) {
        uint64_t ahead = path & ~bit(p);
        // Only Black's own king is taken as a blocker, so other pieces between the bishop and the
        // pawn's path are ignored.
        uint64_t reach = BitBoard::bishopAttacks(bb, bit(v.bKing)) | bit(bb);
        // With bishops of opposite colours it is enough that Black's bishop reaches a square ahead
        // of the pawn. From b8 against a pawn on a6 (g8 against h6) it holds just the one square
        // in the corner, so those two cases are not called drawn.
        if ((reach & ahead) && !(p == A6 && bb == B8) && !(p == H6 && bb == G8))
            return 0;
    }
    // Black's king ahead of the pawn, on its file or a neighbouring one, makes the win harder
    // without proving a draw, so a score of 200 becomes 50.
    if (bit(v.bKing) & BitBoard::wPassedPawnMask[p])
        return score / 4;
    return score;
}

int kbpknScore(const View& v, int score) {
    int p = first(v.bb[Piece::WPAWN]);
    int wb = first(v.bb[Piece::WBISHOP]);
    constexpr uint64_t edges = FILE_A | FILE_H | RANK_1 | (RANK_1 << 56);
    uint64_t otherColour = darkSquare(wb) ? LIGHT_SQUARES : DARK_SQUARES;
    // From a square of the other colour, each knight move lands on the bishop's colour, and a
    // knight on the edge has at most four moves, so the bishop may take its exits away. This test
    // must come before the draw test, as it keeps the full score even with Black's king in the
    // pawn's path.
    if (v.bb[Piece::BKNIGHT] & edges & otherColour)
        return score;
    if (bit(v.bKing) & pawnPath(p) & otherColour)
        return 0;
    if (bit(v.bKing) & BitBoard::wPassedPawnMask[p])
        return score / 4;
    return score;
}

int knpkbScore(const View& v, int score) {
    int t = first(v.bb[Piece::WPAWN]);
    int bb = first(v.bb[Piece::BBISHOP]);
    // t becomes the square where the bishop can stop the pawn: one it cannot attack itself, while
    // the square ahead is of its colour. A pawn on the bishop's colour is therefore taken one step
    // further, unless Black can capture it at once. Against a dark-squared bishop, a pawn on d4
    // counts as d5 and scores a thirty-second; a pawn on b4 counts as b5, outside the zone, and
    // keeps its score.
    if (darkSquare(t) == darkSquare(bb)) {
        uint64_t blockers = v.bb[Piece::WKNIGHT] | bit(v.bKing);
        if (!v.whiteToMove && (BitBoard::bishopAttacks(bb, blockers) & bit(t)))
            return 0;
        if (t + 8 < 64)
            t += 8;
    }
    // With the pawn stopped this far back the knight cannot shield it from the bishop.
    constexpr uint64_t drawZone = sqMask({B1, C1, D1, E1, F1, G1, B2, C2, D2, E2, F2, G2, B3, C3, D3,
                                          E3, F3, G3, B4, C4, D4, E4, F4, G4, C5, D5, E5, F5, D6, E6});
    return (drawZone & bit(t)) ? score / 32 : score;
}

// White lone queen against the black rook protected by the black pawn p.
int queenFortress(const View& v, int p, int score) {
    int wk = v.wKing, q = first(v.bb[Piece::WQUEEN]), bk = v.bKing, r = first(v.bb[Piece::BROOK]);
    // The patterns are listed for pawns on files a to d; a pawn further right is mirrored with the
    // kings, the queen and the rook.
    if (file(p) >= 4) {
        p ^= 7;
        wk ^= 7;
        q ^= 7;
        bk ^= 7;
        r ^= 7;
    }
    const uint64_t k = bit(bk), wkB = bit(wk), Q = bit(q);
    const bool btm = !v.whiteToMove;
    // Ranks count from 0 here, so onRank(Q, 3) tests the fourth rank and onRank(wkB, 0) the first.
    auto onRank = [](uint64_t b, int rk) { return (b & rankMask(rk)) != 0; };
    bool fortress = false;
    switch (p) {
    case A2:
        fortress = k & sqMask({A3, B3, A4, B4});
        break;
    case B2: {
        constexpr uint64_t m = sqMask({A2, C2, A3, B3, C3, A4, B4, C4});
        fortress = (k & m) && !(wkB & m);
        break;
    }
    case C2:
        // The file masks allow White's king on a, e, f, g and h; on b, c or d it is near enough to
        // break the fortress.
        fortress =
            (k & sqMask({B2, D2, B3, C3, D3})) && (wkB & (FILE_A | (FILE_A << 4) | FILE_F | FILE_G | FILE_H));
        break;
    case D2: {
        constexpr uint64_t m = sqMask({C2, E2, C3, D3, E3, C4, D4, E4});
        fortress = (k & m) && !(wkB & m);
        break;
    }
    case B3:
        fortress = ((k & sqMask({A3, A4, B4, C4})) && (onRank(wkB, 0) || onRank(wkB, 7))) ||
                   ((k & sqMask({A5, B5})) && onRank(Q, 3) && onRank(wkB, 0));
        break;
    case C3:
    case D3: {
        // The c3 and d3 patterns differ only by a shift of one file, so s() names squares for c3
        // and moves them right by d.
        int d = p == C3 ? 0 : 1;  // one file further right
        auto s = [d](int sq) { return bit(sq + d); };
        fortress = ((k & (s(B4) | s(C4) | s(D4))) && (onRank(wkB, 0) || onRank(wkB, 7))) ||
                   ((k & (s(B5) | s(C5))) && (onRank(Q, 3) || btm) && onRank(wkB, 0)) ||
                   ((((k & s(B3)) && !(Q & s(B5))) || ((k & s(D3)) && !(Q & s(D5)))) && onRank(wkB, 0));
        break;
    }
    case B4:
        // White's king may stand anywhere on the first three ranks, and on higher ranks only on
        // files e to h.
        fortress =
            (k & sqMask({A5, B5, C5, A6, B6, C6})) && ((wkB & (rankMask(0) | rankMask(1) | rankMask(2))) ||
                                                       (wkB & ~(FILE_A | FILE_B | FILE_C | (FILE_A << 3))));
        break;
    case B5:
        fortress = (k & sqMask({A5, A6, B6, C6})) && (wkB & (rankMask(0) | rankMask(1) | rankMask(2)));
        break;
    case A6:
        fortress = (k & sqMask({A7, B7, A8, B8})) && file(wk) >= 2 && rank(wk) <= 3;
        break;
    case B6:
        // The pawn on b6 guards both a5 and c5, but only a rook on c5 forms this fortress.
        if (r == C5) {
            if (k & sqMask({A7, B7})) {
                fortress = true;
            } else if (k & sqMask({A8, B8})) {
                // With Black's king on the eighth rank two more things must hold: White's king is
                // not on files a to c from the fifth rank up, and the queen is not placed to break
                // in. With White to move the listed queen squares break the fortress; with Black
                // to move only a6 does. A queen on the seventh rank does not count as breaking it
                // in either case.
                bool kingFar = !(file(wk) <= 2 && rank(wk) >= 4);
                constexpr uint64_t wtmQueenSquares =
                    sqMask({A1, B1, F1, A2, B2, E2, A3, B3, D3, A4, B4, C4, A5, B5, A6});
                bool queenOk = onRank(Q, 6) || (btm && q != A6) || (!btm && !(Q & wtmQueenSquares));
                fortress = kingFar && queenOk;
            }
        }
        break;
    case B7:
        fortress = (k & sqMask({A7, C7, A8, B8, C8})) && rank(wk) <= 4;
        break;
    case C7:
        fortress = (k & sqMask({B7, D7, B8, C8, D8})) && rank(wk) <= 4;
        break;
    case D7:
        fortress = (k & sqMask({C7, E7, C8, D8, E8})) && rank(wk) <= 4;
        break;
    default:
        break;
    }
    // Callers pass a positive score, so the division brings it closer to a draw: 160 becomes 10.
    return fortress ? score / 16 : score;
}

// The knight-pawn fortress in the h8 corner, for a White without a dark-squared bishop.
bool knightPawnFortressH8(const View& v) {
    uint64_t wp = v.bb[Piece::WPAWN], bp = v.bb[Piece::BPAWN];
    uint64_t wb = v.bb[Piece::WBISHOP];
    if (!(bp & bit(G7)) || !(wp & bit(G6)))
        return false;
    if (v.bb[Piece::BKNIGHT] & bit(H8))
        return false;
    // A white king on these squares has already got behind the g7 pawn, so nothing holds it out.
    if (bit(v.wKing) & sqMask({H7, G8, H8}))
        return false;
    if (cnt(bp & (FILE_F | FILE_H)) >= 2)
        return false;
    uint64_t bk = bit(v.bKing);
    // With a white pawn on f7, that pawn must be the only one off the g-file, and Black's king
    // must be next to it on e7 or f8.
    if (wp & bit(F7))
        return cnt(wp & ~FILE_G) == 1 && (bk & sqMask({E7, F8}));
    if ((wp & ~FILE_G) == 0)
        return (bk & sqMask({G8, H8, E8, F8, E7})) != 0;
    // The patterns below depend on Black having nothing else to move. A lone g7 pawn is blocked by
    // g6; a second pawn is accepted only with White's king or bishop on one of the listed squares.
    bool blackMaterialOk =
        v.bMtrl == PawnValue || (v.bMtrl == 2 * PawnValue && ((wb | bit(v.wKing)) & sqMask({H6, G7, H7})));
    if (!v.whiteToMove && blackMaterialOk) {
        constexpr uint64_t diag = sqMask({A2, B3, C4, D5, E6, F7});
        constexpr uint64_t diagNoF7 = diag & ~bit(F7);
        // Stalemate patterns with Black to move. On h8 the king loses h7 to the g6 pawn and g8 to
        // White's king or bishop; on f8 the king and bishop share the covering of e7, e8, f7 and
        // g8.
        if (v.bKing == H8 && ((bit(v.wKing) & sqMask({F7, F8})) || (wb & diag)))
            return true;
        if (v.bKing == F8) {
            if ((wb & bit(F7)) && (bit(v.wKing) & sqMask({D6, E6, D7, D8})))
                return true;
            if ((wb & diagNoF7) && (bit(v.wKing) & sqMask({D7, D8})))
                return true;
        }
    }
    return false;
}

// The wrong rook pawn with a bishop, for a White whose bishop is light-squared.
bool rookPawnBlockedA6(const View& v) {
    uint64_t wp = v.bb[Piece::WPAWN], bp = v.bb[Piece::BPAWN];
    if (!(bp & bit(A7)) || !(wp & bit(A6)))
        return false;
    if (!(bit(v.bKing) & sqMask({C7, A8, B8, C8})))
        return false;
    uint64_t forbidden = 0;
    // White's remaining pawns may stand only on the a-file or on b7; a pawn elsewhere could open a
    // second front.
    for (int r = 1; r <= 5; r++)
        forbidden |= rankMask(r) & ~FILE_A;
    forbidden |= rankMask(6) & ~(FILE_A | FILE_B);
    uint64_t bB = bp & FILE_B;
    if (bB) {
        // The highest black b-pawn limits how far back white a-pawns may stand. With one on b5,
        // top is 4 and the a-file is forbidden on ranks 1 to 4. With one on b7 the pawn on a6 is
        // itself forbidden, as the two can capture each other. The zero test above is needed
        // because __builtin_clzll is undefined for 0.
        int top = rank(63 - __builtin_clzll(bB));
        for (int r = 0; r < top; r++)
            forbidden |= rankMask(r) & FILE_A;
    }
    return (wp & forbidden) == 0;
}

// White with bishops and pawns only: true when the position is a known draw.
bool bishopPawnDraw(const View& v) {
    uint64_t wb = v.bb[Piece::WBISHOP], wp = v.bb[Piece::WPAWN], bp = v.bb[Piece::BPAWN];
    bool light = wb & LIGHT_SQUARES, dark = wb & DARK_SQUARES;
    uint64_t bk = bit(v.bKing);
    // Bishops on both colours control every corner, so none of the fortresses below applies.
    if (light && dark)
        return false;
    if (!wp)
        return true;
    // The a-pawns queen on a8, a light square. Without a light-squared bishop White cannot drive
    // the king out of that corner. The h-file case is the same with h8, which is dark.
    if ((wp & ~FILE_A) == 0 && !light && (bk & sqMask({A7, B7, A8, B8})))
        return true;
    if ((wp & ~FILE_H) == 0 && !dark && (bk & sqMask({G7, H7, G8, H8})))
        return true;
    if (v.bMtrl == 0) {
        if (v.bKing == H8 && (wp & bit(G6)) && !dark && !v.whiteToMove && !(wp & bit(G7)))
            return true;
        if (v.bKing == A8 && (wp & bit(B6)) && !light && !v.whiteToMove && !(wp & bit(B7)))
            return true;
        // Bishop a7 and pawn b6 against a bare king is drawn unless White is to move with its king
        // already on one of the squares listed. The next test is its mirror image on the other
        // wing.
        if (wp == bit(B6) && wb == bit(A7) && (bk & sqMask({B7, A8})))
            if (!v.whiteToMove || !(bit(v.wKing) & sqMask({A6, C6, C7, C8})))
                return true;
        if (wb == bit(H7) && wp == bit(G6) && (bk & sqMask({G7, H8})))
            if (!v.whiteToMove || !(bit(v.wKing) & sqMask({F6, H6, F7, F8})))
                return true;
    }
    // The mirrored fortress needs pawns on b6 and b7: test that before mirroring the board.
    if (!dark && knightPawnFortressH8(v))
        return true;
    // Mirroring turns the bishop's colour round, so the demand for no dark-squared bishop becomes
    // one for no light-squared bishop here.
    if (!light && (bp & bit(B7)) && (wp & bit(B6)) && knightPawnFortressH8(v.filesMirrored()))
        return true;
    // With pawns only, a blocked knight pawn holds when all pawns of both sides share its file and
    // Black's king is beside or behind its own pawn.
    if (!wb) {
        uint64_t allPawns = wp | bp;
        if ((allPawns & ~FILE_B) == 0 && (bp & bit(B7)) && (bk & sqMask({A7, A8, B8})))
            return true;
        if ((allPawns & ~FILE_G) == 0 && (bp & bit(G7)) && (bk & sqMask({H7, G8, H8})))
            return true;
        return false;
    }
    // rookPawnBlockedA6 expects a light-squared bishop. A dark-squared one is tried on the h-file:
    // after mirroring, the bishop is light and the h-pawns stand on the a-file.
    if (cnt(wb) == 1)
        return light ? rookPawnBlockedA6(v)
                     : (bp & bit(H7)) && (wp & bit(H6)) && rookPawnBlockedA6(v.filesMirrored());
    return false;
}

// ---------------------------------------------------------------------------------------
// Entry conditions of the general rules, for the side named first (White); the caller
// also tests the flipped material.

bool generalRuleMayApply(const View& v) {
    // Reads only material sums and piece counts, so the answer is the same for every position with
    // the same material. The numbers match the rules in generalRules, whose tests of score and
    // squares are left out; true means that a rule may act, not that it will. A rule whose
    // material condition is widened there must be widened here too. Rule 2 has an exact material
    // and is listed in hasSpecialRule.
    const int W = v.wMtrl, B = v.bMtrl, WP = v.wPawnMtrl, BP = v.bPawnMtrl;
    const int NW = v.wNonPawn(), NB = v.bNonPawn();
    const int nWQ = v.n(Piece::WQUEEN), nWR = v.n(Piece::WROOK), nWB = v.n(Piece::WBISHOP);
    const int nWN = v.n(Piece::WKNIGHT), nWP = v.n(Piece::WPAWN);
    const int nBQ = v.n(Piece::BQUEEN), nBR = v.n(Piece::BROOK), nBB = v.n(Piece::BBISHOP);
    const int nBN = v.n(Piece::BKNIGHT), nBP = v.n(Piece::BPAWN);
    if (v.wLoneQueen() && nBR >= 1 && nBP >= 1 && NB < 2 * RookValue)  // 1
        return true;
    if (v.bLoneQueen() && (nWN >= 2 || nWB >= 2 || (nWN >= 1 && nWB >= 1)))  // 3
        return true;
    if (B == 0 && nWR >= 1)  // 4
        return true;
    if (BP == 0 && B < 399 && nWQ >= 1)  // 5
        return true;
    if (B == 0 && nWQ >= 1)  // 6
        return true;
    if (nWN == 0 && nWR == 0 && nWQ == 0)  // 7
        return true;
    if (WP == 0 && NW <= NB + 398)  // 8
        return true;
    if (nWR == 0 && nWQ == 0 && nWP == 0 && nWN <= 2 && nWB <= 1 && nBR >= 1)  // 9
        return true;
    if (BP == 0 && NW - NB > 398)  // 10
        return true;
    if (W > RookValue && B == PawnValue && nWR >= 1)  // 11
        return true;
    if (BP == 0 && B == KnightValue && nWR >= 1 && nWP >= 1 && (nBB == 0 || nBN == 0))  // 12, 13
        return true;
    if (WP <= PawnValue && nBB >= 1 && NW == RookValue)  // 14
        return true;
    if (nWR == 1 && nBR == 1 && nWQ + nBQ + nWN + nBN + nWB + nBB == 0 && nWP + nBP > 1)  // 15
        return true;
    if (nWR == 1 && nBB == 1 && NW == RookValue && NB == BishopValue && BP == WP + PawnValue)  // 16
        return true;
    return false;
}

// White's lone queen against rook and pawns: the lowest fortress score over the pawns that
// guard a rook.
int queenFortressScore(const View& v, int score) {
    int best = score;
    // Without a pawn guarding a rook the score comes back unchanged, which the caller takes as no
    // fortress. Taking the minimum works because the score passed in is positive.
    for (uint64_t pawns = v.bb[Piece::BPAWN]; pawns;) {
        int p = BitBoard::extractSquare(pawns);
        if (BitBoard::bPawnAttacks[p] & v.bb[Piece::BROOK])
            best = std::min(best, queenFortress(v, p, score));
    }
    return best;
}

// Applies the first rule that returns, so their order is part of the result: special cases stand
// before the broad ones that would also match. Most rules come as a pair, one for White ahead and
// one for Black ahead. Rule 13 alone changes the score and carries on.
int generalRules(const View& v, uint64_t passedPawns, const Position& pos, int score) {
    const int W = v.wMtrl, B = v.bMtrl, WP = v.wPawnMtrl, BP = v.bPawnMtrl;
    const int NW = v.wNonPawn(), NB = v.bNonPawn();
    const int nWQ = v.n(Piece::WQUEEN), nWR = v.n(Piece::WROOK), nWB = v.n(Piece::WBISHOP);
    const int nWN = v.n(Piece::WKNIGHT), nWP = v.n(Piece::WPAWN);
    const int nBQ = v.n(Piece::BQUEEN), nBR = v.n(Piece::BROOK), nBB = v.n(Piece::BBISHOP);
    const int nBN = v.n(Piece::BKNIGHT), nBP = v.n(Piece::BPAWN);
    const int wK = v.wKing, bK = v.bKing;
    // winT rises from 0 in the corner to 25 in the centre and rewards the stronger side's king;
    // loseT is taken away for the weaker king, so driving it from d4 to a corner gains 24 points.
    // That gives the search a direction when no mate is in sight.
    const int* winT = EndgameRules::winnerKingTable;
    const int* loseT = EndgameRules::loserKingTable;
    const uint64_t wB = v.bb[Piece::WBISHOP], bB = v.bb[Piece::BBISHOP];

    // 1. Queen against rook and pawns: look for a fortress.
    if (v.wLoneQueen() && nBR >= 1 && nBP >= 1 && NB < 2 * RookValue && score > 0) {
        const int best = queenFortressScore(v, score);
        if (best < score)
            return best;
    }
    if (v.bLoneQueen() && nWR >= 1 && nWP >= 1 && NW < 2 * RookValue && score < 0) {
        // The fortress rule is written for White's queen, so Black's case goes through the flipped
        // view with the sign changed twice. A fortress found shows as a score nearer to 0, hence
        // the reversed comparison.
        const int best = -queenFortressScore(v.flipped(), -score);
        if (best > score)
            return best;
    }

    // 2. Two bishops against a knight.
    if (pos.materialId == mid(KBB, KN) && cnt(wB & LIGHT_SQUARES) == 1)
        return winT[wK] - loseT[bK] + 100;
    // Exactly one light-squared bishop out of two means that the pair covers both colours; two on
    // the same colour go on to the later rules. The result lies between 76 and 125 in size,
    // whatever the incoming score.
    if (pos.materialId == mid(KN, KBB) && cnt(bB & LIGHT_SQUARES) == 1)
        return loseT[wK] - winT[bK] - 100;

    // 3. A lone queen against minor pieces.
    if (v.bLoneQueen() && score < 0) {
        bool bothColours = (wB & LIGHT_SQUARES) && (wB & DARK_SQUARES);
        // Two knights or a proper bishop pair hold best and leave the queen an eighth of its
        // material edge; bishop and knight together leave it half.
        if (nWN >= 2 || bothColours)
            return -((QueenValue - W) / 8) + loseT[wK] - winT[bK];
        if (nWN >= 1 && nWB >= 1)
            return -((QueenValue - W) / 2) + loseT[wK] - winT[bK];
    }
    if (v.wLoneQueen() && score > 0) {
        bool bothColours = (bB & LIGHT_SQUARES) && (bB & DARK_SQUARES);
        if (nBN >= 2 || bothColours)
            return (QueenValue - B) / 8 + winT[wK] - loseT[bK];
        if (nBN >= 1 && nBB >= 1)
            return (QueenValue - B) / 2 + winT[wK] - loseT[bK];
    }

    // 4. Rook against nothing.
    if (B == 0 && nWR >= 1)
        return W + 450 + winT[wK] - loseT[bK];
    if (W == 0 && nBR >= 1)
        return -450 - B + loseT[wK] - winT[bK];

    // 5. Queen against at most a minor piece.
    if (BP == 0 && B < 399 && nWQ >= 1)
        return (W - B) + 235 + winT[wK] - loseT[bK];
    if (WP == 0 && W < 399 && nBQ >= 1)
        return (W - B) - 235 + loseT[wK] - winT[bK];

    // 6. Queen against nothing.
    if (B == 0 && nWQ >= 1)
        return W + 100 + winT[wK] - loseT[bK];
    if (W == 0 && nBQ >= 1)
        return -100 - B + loseT[wK] - winT[bK];

    // 7. Bishops and pawns that cannot win.
    if (nWN == 0 && nWR == 0 && nWQ == 0 && score > 0 && bishopPawnDraw(v))
        return 0;
    // bishopPawnDraw takes White as the side trying to win, so Black's attempt is tested on the
    // flipped view. A draw is 0 from either side, so no sign has to be changed back.
    if (nBN == 0 && nBR == 0 && nBQ == 0 && score < 0 && bishopPawnDraw(v.flipped()))
        return 0;

    // 8. No pawns and not enough extra material to win.
    if (WP == 0 && NW <= NB + 398 && score > 0) {
        // With less than a rook and no pawns White cannot win, so its advantage is replaced by a
        // small minus that grows with Black's material: 300 gives -6.
        if (NW < RookValue)
            return -(B / 50);
        int wMinor = nWB + nWN;
        // Two kinds of material still win without pawns and keep the score: two rooks and a minor
        // piece against at least two rooks, and two minor pieces with a rook or queen. Everything
        // else is cut to an eighth, so 240 becomes 30.
        if ((wMinor == 1 && nWR == 2 && nBR > 1) || (wMinor >= 2 && (nWR >= 1 || nWQ >= 1)))
            return score;
        return score / 8;
    }
    if (BP == 0 && NB <= NW + 398 && score < 0) {
        if (NB < RookValue)
            return W / 50;
        int bMinor = nBB + nBN;
        if ((bMinor == 1 && nBR == 2 && nWR > 1) || (bMinor >= 2 && (nBR >= 1 || nBQ >= 1)))
            return score;
        return score / 8;
    }

    // 9. Minor pieces against a rook.
    if (nWR == 0 && nWQ == 0 && nWP == 0 && nWN <= 2 && nWB <= 1 && nBR >= 1 && score > 0)
        return score / 8;
    if (nBR == 0 && nBQ == 0 && nBP == 0 && nBN <= 2 && nBB <= 1 && nWR >= 1 && score < 0)
        return score / 8;

    // 10. A piece up against no pawns.
    if (BP == 0 && NW - NB > 398)
        return score + 300;
    if (WP == 0 && NB - NW > 398)
        return score - 300;

    // 11. Rook and more against a lone pawn.
    if (W > RookValue && B == PawnValue && nWR >= 1)
        return score + RookVsPawnBonus;
    if (W == PawnValue && B > RookValue && nBR >= 1)
        return score - RookVsPawnBonus;

    // 12. Rook and pawns against a lone knight.
    if (nBB == 0 && BP == 0 && B == KnightValue && nWR >= 1 && nWP >= 1)
        return score + RookPawnVsKnightBonus;
    if (nWB == 0 && WP == 0 && W == KnightValue && nBR >= 1 && nBP >= 1)
        return score - RookPawnVsKnightBonus;

    // 13. Rook and pawns against a lone bishop: a bonus, then the next rules.
    int j = 0;
    // j remembers the size of the bonus so that rule 14 can take it out again: score - j for
    // White, or score + j for Black, is the score before this rule.
    if (nBN == 0 && BP == 0 && B == BishopValue && nWR >= 1 && nWP >= 1) {
        score += RookPawnVsBishopBonus;
        j = RookPawnVsBishopBonus;
    } else if (nWN == 0 && WP == 0 && W == BishopValue && nBR >= 1 && nBP >= 1) {
        score -= RookPawnVsBishopBonus;
        j = RookPawnVsBishopBonus;
    }

    // 14. Rook and rook pawn against the bishop that controls the queening corner.
    if (WP <= PawnValue && nBB >= 1 && NW == RookValue && score - j > 0) {
        // White's a-pawn queens on a8, a light square, and its h-pawn on h8, a dark one. The
        // bishop tested for is of the other colour than the queening corner. Black's test below
        // has the colours exchanged because its pawns queen on a1 and h1.
        bool aPawn = v.bb[Piece::WPAWN] & FILE_A, hPawn = v.bb[Piece::WPAWN] & FILE_H;
        if ((aPawn && (bB & DARK_SQUARES)) || (hPawn && (bB & LIGHT_SQUARES)))
            return (score - j) * RookPawnVsBishopPenalty / 128;
    }
    if (BP <= PawnValue && nWB >= 1 && NB == RookValue && score + j < 0) {
        bool aPawn = v.bb[Piece::BPAWN] & FILE_A, hPawn = v.bb[Piece::BPAWN] & FILE_H;
        if ((aPawn && (wB & LIGHT_SQUARES)) || (hPawn && (wB & DARK_SQUARES)))
            return (score + j) * RookPawnVsBishopPenalty / 128;
    }

    // 15. Pure rook endings draw more often with few pawn islands of one colour.
    if (nWR == 1 && nBR == 1 && nWQ + nBQ + nWN + nBN + nWB + nBB == 0 && nWP + nBP > 1) {
        // k adds the passed pawns to the files where only one side has a pawn. A low k means pawns
        // facing each other on the same files. The cap at 6 keeps the index inside the factor
        // table, and a factor of 128 would leave the score as it is.
        int k = EndgameRules::pawnSpread(pos, passedPawns);
        return RookEndGameDrawFactor[std::min(k, 6)] * score / 128;
    }

    // 16. Rook against bishop and one pawn more.
    if (nWR == 1 && nBB == 1 && NW == RookValue && NB == BishopValue && BP == WP + PawnValue) {
        // Uses the same measure as rule 15 with its own table. Because score is only scaled, the
        // rule serves whichever side is ahead.
        int k = EndgameRules::pawnSpread(pos, passedPawns);
        return RookVsBishopPawnDrawFactor[std::min(k, 6)] * score / 128;
    }
    if (nBR == 1 && nWB == 1 && NB == RookValue && NW == BishopValue && WP == BP + PawnValue) {
        int k = EndgameRules::pawnSpread(pos, passedPawns);
        return RookVsBishopPawnDrawFactor[std::min(k, 6)] * score / 128;
    }
    return score;
}

}  // namespace

// ---------------------------------------------------------------------------------------

// clang-format off
const int EndgameRules::winnerKingTable[64] = {
     0,  4, 10, 10, 10, 10,  4,  0,
     4, 15, 19, 20, 20, 19, 15,  4,
    10, 19, 25, 25, 25, 25, 19, 10,
    10, 20, 25, 25, 25, 25, 20, 10,
    10, 20, 25, 25, 25, 25, 20, 10,
    10, 19, 25, 25, 25, 25, 19, 10,
     4, 15, 19, 20, 20, 19, 15,  4,
     0,  4, 10, 10, 10, 10,  4,  0,
};

// Laid out for a light-squared bishop, from a1 to h8: 0 in the mating corners h1 and a8, 17 in the
// wrong corners and 25 on d4 and e5. kbnkScore subtracts the entry for the losing king.
const int EndgameRules::kbnCornerTable[64] = {
    17, 15, 12,  9,  7,  4,  2,  0,
    15, 20, 17, 15, 12,  9,  4,  2,
    12, 17, 22, 20, 17, 15,  9,  4,
     9, 15, 20, 25, 22, 17, 12,  7,
     7, 12, 17, 22, 25, 20, 15,  9,
     4,  9, 15, 17, 20, 22, 17, 12,
     2,  4,  9, 12, 15, 17, 20, 15,
     0,  2,  4,  7,  9, 12, 15, 17,
};
// clang-format on

// clang-format off
const int EndgameRules::loserKingTable[64] = {
     0,  4,  8, 12, 12,  8,  4,  0,
     4,  8, 12, 16, 16, 12,  8,  4,
     8, 12, 16, 20, 20, 16, 12,  8,
    12, 16, 20, 24, 24, 20, 16, 12,
    12, 16, 20, 24, 24, 20, 16, 12,
     8, 12, 16, 20, 20, 16, 12,  8,
     4,  8, 12, 16, 16, 12,  8,  4,
     0,  4,  8, 12, 12,  8,  4,  0,
};
// clang-format on

bool EndgameRules::hasSpecialRule(const Position& pos) {
    // The listed materials are those with a case of their own in endgameScore, and the bishop pair
    // against a knight from rule 2. A new case there has to be added here as well, unless
    // generalRuleMayApply already accepts its material.
    switch (pos.materialId) {
    case mid(K, K):
    case mid(KP, K):
    case mid(KN, K):
    case mid(KNP, K):
    case mid(KNN, K):
    case mid(KB, K):
    case mid(KBN, K):
    case mid(KQ, K):
    case mid(K, KP):
    case mid(KP, KP):
    case mid(KR, KP):
    case mid(KQ, KP):
    case mid(KP, KR):
    case mid(KRP, KR):
    case mid(KB, KR):
    case mid(KR, KRP):
    case mid(KRP, KRP):
    case mid(K, KN):
    case mid(KN, KN):
    case mid(KB, KN):
    case mid(KBP, KN):
    case mid(K, KNP):
    case mid(KB, KNP):
    case mid(K, KNN):
    case mid(K, KB):
    case mid(KR, KB):
    case mid(KN, KB):
    case mid(KNP, KB):
    case mid(KB, KB):
    case mid(KBP, KB):
    case mid(KN, KBP):
    case mid(KB, KBP):
    case mid(K, KBN):
    case mid(K, KQ):
    case mid(KP, KQ):
    case mid(KBB, KN):
    case mid(KN, KBB):
        return true;
    default:
        break;
    }
    View v(pos);
    // The entry conditions are written for White only, so the flipped view asks the same question
    // for Black.
    return generalRuleMayApply(v) || generalRuleMayApply(v.flipped());
}

// Each case either returns a final score or breaks out to generalRules. Where Black is the side
// named first in a rule, the view is flipped and the score negated before the call, and the result
// is negated again.
int EndgameRules::endgameScore(const Position& pos, uint64_t passedPawns, int score) {
    View v(pos);
    switch (pos.materialId) {
    case mid(K, K):
    case mid(KN, K):
    case mid(KNN, K):
    case mid(KB, K):
    case mid(K, KN):
    case mid(K, KNN):
    case mid(K, KB):
    case mid(KN, KN):
    case mid(KB, KN):
    case mid(KN, KB):
    case mid(KB, KB):
        // Neither side can force mate with this material, so the draw is exact and the incoming
        // score is dropped.
        return 0;
    case mid(KP, K):
        return kpkWin(v);
    case mid(K, KP):
        return -kpkWin(v.flipped());
    case mid(KNP, K):
        return knpkScore(v, score);
    case mid(K, KNP):
        return -knpkScore(v.flipped(), -score);
    case mid(KBN, K):
        return kbnkScore(v);
    case mid(K, KBN):
        return -kbnkScore(v.flipped());
    case mid(KQ, K):
        // Only the stalemate is settled here; every other position goes on to generalRules, where
        // rule 5 scores the lone queen.
        if (kqkStalemate(v))
            return 0;
        break;
    case mid(K, KQ):
        if (kqkStalemate(v.flipped()))
            return 0;
        break;
    case mid(KP, KP):
        if (kpkpDraw(v))
            return 0;
        break;
    case mid(KR, KP):
        return krkpScore(v, score);
    case mid(KP, KR):
        return -krkpScore(v.flipped(), -score);
    case mid(KQ, KP):
        return kqkpScore(v, score);
    case mid(KP, KQ):
        return -kqkpScore(v.flipped(), -score);
    case mid(KRP, KR):
        return krpkrScore(v);
    case mid(KR, KRP):
        return -krpkrScore(v.flipped());
    case mid(KRP, KRP): {
        // Limits the score from both sides. a is what White would get if Black had no pawn, cut to
        // 14/16, and b is the same for Black. If krpkrScore gives 325, a is 284, so a score of 400
        // comes down to 284. krpkrScore is always positive, so b lies below a.
        int a = krpkrScore(v) * 14 / 16;
        if (score > a)
            return a;
        int b = -krpkrScore(v.flipped()) * 14 / 16;
        return std::max(score, b);
    }
    case mid(KB, KR):
        return kbkrScore(v, score);
    case mid(KR, KB):
        return -kbkrScore(v.flipped(), -score);
    case mid(KBP, KN):
        return kbpknScore(v, score);
    case mid(KN, KBP):
        return -kbpknScore(v.flipped(), -score);
    case mid(KNP, KB):
        return knpkbScore(v, score);
    case mid(KB, KNP):
        return -knpkbScore(v.flipped(), -score);
    case mid(KBP, KB):
        return kbpkbScore(v, score);
    case mid(KB, KBP):
        return -kbpkbScore(v.flipped(), -score);
    default:
        break;
    }
    return generalRules(v, passedPawns, pos, score);
}

int EndgameRules::pawnSpread(const Position& pos, uint64_t passedPawns) {
    auto files = [](uint64_t b) {
        // Folds the eight ranks onto the lowest byte, so bit f is set when a pawn stands anywhere
        // on file f.
        b |= b >> 32;
        b |= b >> 16;
        b |= b >> 8;
        return int(b & 0xFF);
    };
    int wf = files(pos.pieceBB[Piece::WPAWN]), bf = files(pos.pieceBB[Piece::BPAWN]);
    // The exclusive or leaves the files where just one side has pawns. White on a, b and c against
    // Black on b, c and h leaves a and h, which counts 2, plus the number of passed pawns.
    return cnt(passedPawns) + cnt(uint64_t(wf ^ bf));
}

// ---------------------------------------------------------------------------------------
// King and pawn against king, by retrograde analysis.

uint8_t EndgameRules::kpkTable[24576];

namespace {
std::once_flag kpkOnce;
bool kpkReady = false;

// For each pawn square and white king square, the black king squares as a bit set.
struct KpkSolver {
    // Both sets start empty and only grow: a set bit is a proven result, and what is still clear
    // at the end is a draw or an illegal position. The first index is the pawn, the second White's
    // king.
    uint64_t wtmWin[64][64] = {};   // White to move wins
    uint64_t btmLoss[64][64] = {};  // Black to move loses

    // After a promotion on q with Black to move: true unless the black king takes the new
    // piece or is stalemated.
    static bool promotionWins(int q, int wk, int bk, bool queen) {
        // The black king can take the new piece unless White's king guards it, and then no winning
        // material is left. Past this test the promotion square needs no further thought, so it is
        // removed from the flights below.
        if ((BitBoard::kingAttacks[bk] & bit(q)) && !(BitBoard::kingAttacks[wk] & bit(q)))
            return false;
        uint64_t occ = bit(q) | bit(wk);  // without the black king, so it cannot hide behind itself
        uint64_t pieceAtk = BitBoard::rookAttacks(q, occ) | (queen ? BitBoard::bishopAttacks(q, occ) : 0);
        uint64_t flights = BitBoard::kingAttacks[bk] & ~pieceAtk & ~BitBoard::kingAttacks[wk] & ~bit(q);
        if (flights)
            return true;                   // a legal move: king and queen (rook) win
        return (pieceAtk & bit(bk)) != 0;  // mate wins, stalemate draws
    }

    // Black king squares that make a legal position with the given side to move.
    static uint64_t validBlackKings(int p, int wk, bool whiteMove) {
        if (p == wk)
            return 0;
        uint64_t b = ~(bit(p) | bit(wk) | BitBoard::kingAttacks[wk]);
        // With White to move Black cannot be in check, so the squares the pawn attacks are not
        // legal for its king.
        if (whiteMove)
            b &= ~BitBoard::wPawnAttacks[p];
        return b;
    }

    void solve() {
        // Pawn moves only go up, so higher pawn squares are final when a lower one starts.
        for (int p = 55; p >= 8; p--) {
            uint64_t validW[64], validB[64];
            uint64_t pushWin[64];  // wins by a pawn move, fixed for this pawn square
            for (int wk = 0; wk < 64; wk++) {
                validW[wk] = validBlackKings(p, wk, true);
                validB[wk] = validBlackKings(p, wk, false);
                uint64_t w = 0;
                const int p1 = p + 8;
                // White's own king on the square ahead blocks both the single and the double step.
                if (p1 != wk) {
                    if (p1 >= 56) {
                        for (uint64_t m = validW[wk] & ~bit(p1); m;) {
                            int bk = BitBoard::extractSquare(m);
                            // The rook is tried as well, because a queen may stalemate where a
                            // rook leaves the king a move.
                            if (promotionWins(p1, wk, bk, true) || promotionWins(p1, wk, bk, false))
                                w |= bit(bk);
                        }
                    } else {
                        w |= btmLoss[p1][wk];
                        // The double step exists only from the second rank and needs both squares
                        // free: p + 16 is tested against White's king here, and a black king on p1
                        // is masked out. A black king on the target square has no bit in btmLoss,
                        // so it needs no test.
                        if (p < 16 && p + 16 != wk)
                            w |= btmLoss[p + 16][wk] & ~bit(p1);
                    }
                }
                // btmLoss was computed for Black to move, so squares that are illegal with White
                // to move have to be masked off.
                pushWin[wk] = w & validW[wk];
                wtmWin[p][wk] = pushWin[wk];
            }
            bool changed = true;
            // Repeats until a full pass changes nothing. Updates are made in place, so a pass may
            // already use results found earlier in the same pass. The loop ends because bits are
            // never cleared.
            while (changed) {
                changed = false;
                for (int wk = 0; wk < 64; wk++) {
                    if (!validW[wk] && !validB[wk])
                        continue;
                    // White: a king move to a position Black loses.
                    uint64_t w = pushWin[wk];
                    for (uint64_t m = BitBoard::kingAttacks[wk] & ~bit(p); m;)
                        w |= btmLoss[p][BitBoard::extractSquare(m)];
                    w &= validW[wk];
                    if (w != wtmWin[p][wk]) {
                        wtmWin[p][wk] = w;
                        changed = true;
                    }
                    // Black: every legal king move reaches a won position; taking the pawn
                    // draws, no move without check is stalemate.
                    uint64_t loss = btmLoss[p][wk];
                    for (uint64_t m = validB[wk] & ~loss; m;) {
                        int bk = BitBoard::extractSquare(m);
                        uint64_t moves = BitBoard::kingAttacks[bk] & ~BitBoard::kingAttacks[wk] &
                                         ~BitBoard::wPawnAttacks[p] & ~bit(wk);
                        // The pawn's square is among the moves only when White's king does not
                        // guard it, since squares next to that king were removed above.
                        if (moves & bit(p))
                            continue;
                        bool inCheck = BitBoard::wPawnAttacks[p] & bit(bk);
                        if (moves ? (moves & ~wtmWin[p][wk]) == 0 : inCheck)
                            loss |= bit(bk);
                    }
                    if (loss != btmLoss[p][wk]) {
                        btmLoss[p][wk] = loss;
                        changed = true;
                    }
                }
            }
        }
    }
};
}  // namespace

int EndgameRules::kpkIndex(int wKing, int wPawn, int bKing, bool whiteToMove) {
    // White's king is folded onto files a to d, which halves the table. Pawn and black king must
    // be mirrored with it.
    if (file(wKing) >= 4) {
        wKing ^= 7;
        wPawn ^= 7;
        bKing ^= 7;
    }
    if (wPawn < 8 || wPawn >= 56)
        return -1;
    // The factors are the sizes of the parts before them: 48 pawn squares, 64 black king squares,
    // 4 files and 8 ranks, with Black to move in the upper half. White king e6, pawn e5 and black
    // king e8 with White to move fold to d6, d5 and d8 and give 27 + 2832 + 9216 + 61440 = 73515,
    // which is bit 3 of byte 9189.
    return (wPawn - 8) + 48 * bKing + 3072 * file(wKing) + 12288 * rank(wKing) + (whiteToMove ? 0 : 98304);
}

bool EndgameRules::kpkWhiteWins(int wKing, int wPawn, int bKing, bool whiteToMove) {
    // Before initKpkTable the table is all zeros and would report every position as not won, so
    // the assertion catches a missing set-up in builds that keep it.
    assert(kpkReady);
    int i = kpkIndex(wKing, wPawn, bKing, whiteToMove);
    if (i < 0)
        return false;
    return (kpkTable[i / 8] >> (i % 8)) & 1;
}

void EndgameRules::initKpkTable() {
    std::call_once(kpkOnce, [] {
        // The solver holds two arrays of 32 KB each, so it goes on the heap and is freed once its
        // bits are packed into kpkTable.
        auto s = std::make_unique<KpkSolver>();
        s->solve();
        for (int p = 8; p < 56; p++)
            for (int wk = 0; wk < 64; wk++) {
                // Positions with White's king on files e to h share their index with the mirrored
                // ones, so storing files a to d is enough.
                if (file(wk) >= 4)
                    continue;
                for (int w = 0; w < 2; w++)
                    for (uint64_t m = w ? s->wtmWin[p][wk] : s->btmLoss[p][wk]; m;) {
                        int i = kpkIndex(wk, p, BitBoard::extractSquare(m), w != 0);
                        kpkTable[i / 8] |= uint8_t(1 << (i % 8));
                    }
            }
        // Set last, so that the flag stands for a completely filled table.
        kpkReady = true;
    });
}

bool EndgameRules::kpkTableReady() { return kpkReady; }

// ---------------------------------------------------------------------------------------
// Rook endings from tablebase data.

int EndgameRules::krkpByte(int rookKing, int pawnKing, int pawn, bool pawnSideToMove) {
    // The caller has to mirror the board first so that the pawn side's king is on files a to d;
    // otherwise the answer is -1, as it is for a pawn on the first or last rank.
    if (pawn < 8 || pawn >= 56 || file(pawnKing) >= 4)
        return -1;
    // The byte is chosen by the rank of the rook side's king, and its file picks the bit in
    // krkpScore. The factors are 8 ranks, 48 pawn squares, 4 files and 8 ranks, so the half with
    // the pawn side to move starts at 12288.
    return (pawn - 8) * 8 + rank(rookKing) + 384 * file(pawnKing) + 1536 * rank(pawnKing) +
           (pawnSideToMove ? 12288 : 0);
}

int EndgameRules::krpkrWordIndex(int pawn, int wKing, bool whiteToMove) {
    if (pawn < 8 || pawn >= 56 || file(pawn) >= 4)
        return -1;
    // Each pawn square has 64 words, one per white king square. The 24 pawn squares with White to
    // move come first, then the 24 with Black to move: a2 with White to move starts at word 0, d7
    // with Black to move at 64 * 47 = 3008.
    return 64 * (file(pawn) + 4 * (rank(pawn) - 1 + (whiteToMove ? 0 : 6))) + wKing;
}
