/*
 * Generates random positions of a given material and checks tablebase answers against each other,
 * one ply apart. The two check functions probe a position, play each legal move on the same
 * Position object, probe the successor, take the move back and combine the negated answers. Their
 * result is an empty string on agreement and a description otherwise, with counters added to the
 * caller's CheckStats. The probers must already be set up with the tables, because nothing here
 * initializes them.
 */
#include "syzygyTestUtil.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "moveGen.hpp"
#include "syzygy/rtb-probe.hpp"
#include "testData.hpp"
#include "textio.hpp"

namespace rtbtest {

namespace {

// Letters before the 'v' become white pieces and those after it black ones, so "KRPvKR" yields
// five codes. A letter that names no piece throws instead of silently giving a smaller material.
std::vector<int> piecesOf(const std::string& material) {
    std::vector<int> out;
    bool white = true;
    for (char c : material) {
        if (c == 'v')
            white = false;
        else if (const int p = TextIO::pieceOfLetter(c, white); p >= 0)
            out.push_back(p);
        else
            throw std::runtime_error("bad material " + material);
    }
    return out;
}

bool isPawn(int p) { return p == Piece::WPAWN || p == Piece::BPAWN; }

// Legal when the side that just moved is not in check.
bool legalSetUp(const Position& pos) {
    // The king examined belongs to the side not to move: if it stood attacked, that side would
    // have left it in check.
    uint64_t occ = pos.whiteBB | pos.blackBB;
    return pos.whiteToMove ? !MoveGenerator::sqAttacked<true>(pos, pos.blackKingSquare, occ)
                           : !MoveGenerator::sqAttacked<false>(pos, pos.whiteKingSquare, occ);
}

// Has to be called before the move is made, because it reads both squares from the board. An
// en-passant capture lands on an empty square but counts through the pawn test.
bool isZeroing(const Position& pos, const Move& m) {
    int p = pos.getPiece(m.from);
    return isPawn(p) || pos.getPiece(m.to) != Piece::EMPTY;
}

// One probe result; value means something only when ok is true.
struct Answer {
    int value;
    bool ok;
};

Answer wdl(Position& pos) {
    int ok = 0;
    int v = SyzygyProber::probeWDL(pos, &ok);
    return {v, ok != 0};
}

// Accepted difference between a DTZ answer and the value its successors give. Some
// tables keep distances in whole moves, so a stored distance can be one ply off; a
// value-keeping zeroing move is exact. Next to a mate the successor rule counts the
// mating move as a quiet one while the tables end the phase there, one more ply.
int tolerance(int best) {
    // The sign is dropped, so winner and loser share the limits. A best of 1 or 101 allows 0, 2,
    // 3, 102 and 103 allow 2, and 10 or 110 allow 1.
    int a = std::abs(best);
    if (a == 1 || a == 101)
        return 0;
    return a <= 3 || (a > 100 && a <= 103) ? 2 : 1;
}

Answer dtz(Position& pos) {
    int ok = 0;
    int v = SyzygyProber::probeDTZ(pos, &ok);
    return {v, ok != 0};
}

}  // namespace

// One file stands for the whole directory: its presence makes the path count as available.
std::string tablePath() {
    return testdata::exists("syzygy/KQvK.rtbw") ? testdata::path("syzygy") : std::string();
}

std::vector<Move> legalMoveVector(const Position& pos) {
    const MoveList list = MoveGenerator::legalMoves(pos);
    return std::vector<Move>(list.m, list.m + list.size);
}

std::string describe(const Position& pos) { return TextIO::writeFen(pos); }

Position randomPosition(const std::string& material, Random& rng, int whiteToMove) {
    std::vector<int> pieces = piecesOf(material);
    // Draws whole placements until one is legal, so the material must have at least one legal
    // placement or the loop would not end.
    for (;;) {
        Position pos;
        bool good = true;
        for (int p : pieces) {
            int sq;
            do {
                // Pawns are drawn from squares 8 to 55, which leaves out the first and last ranks.
                sq = isPawn(p) ? 8 + rng.nextInt(48) : rng.nextInt(64);
            } while (pos.getPiece(sq) != Piece::EMPTY);
            pos.setPiece(sq, p);
        }
        bool white = whiteToMove < 0 ? rng.nextInt(2) == 0 : whiteToMove == 1;
        pos.setWhiteMove(white);
        if (good && legalSetUp(pos))
            return pos;
    }
}

bool randomEpPosition(const std::string& material, Random& rng, Position& pos) {
    // Each attempt begins with a new random position, since a rejected one may already have lost
    // or moved its pawns. The caller should use pos only after a true result.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        pos = randomPosition(material, rng);
        bool white = pos.whiteToMove;
        int ours = white ? Piece::WPAWN : Piece::BPAWN;
        int theirs = white ? Piece::BPAWN : Piece::WPAWN;
        // Move one of their pawns to the fifth (fourth) rank beside one of ours,
        // as if it had just moved two squares.
        uint64_t our = pos.pieceTypeBB(ours);
        uint64_t their = pos.pieceTypeBB(theirs);
        // The material is the same in each attempt, so a missing pawn colour cannot be cured by
        // trying again.
        if (!our || !their)
            return false;
        int from = -1;
        for (int sq = 0; sq < 64; ++sq)
            if (their >> sq & 1) {
                from = sq;
                break;
            }
        std::vector<int> ourSquares;
        for (int sq = 0; sq < 64; ++sq)
            if (our >> sq & 1)
                ourSquares.push_back(sq);
        int mine = ourSquares[rng.nextInt(static_cast<int>(ourSquares.size()))];
        int rank = white ? 4 : 3;
        int file = mine & 7;
        int side = rng.nextInt(2) ? 1 : -1;
        int tf = file + side;
        if (tf < 0 || tf > 7)
            continue;
        // Example with White to move, mine on the e-file and side 1: tf is 5, to is 37 (f5), myNew
        // is 36 (e5), passed is 45 (f6) and start is 53 (f7).
        int to = rank * 8 + tf;
        int myNew = rank * 8 + file;
        int passed = white ? to + 8 : to - 8;
        int start = white ? to + 16 : to - 16;
        // Both pawns are lifted first, so that their old squares count as empty in the test below.
        // The passed and start squares must be empty too, or the double step could not have been
        // played.
        pos.setPiece(from, Piece::EMPTY);
        pos.setPiece(mine, Piece::EMPTY);
        if (pos.getPiece(to) != Piece::EMPTY || pos.getPiece(myNew) != Piece::EMPTY ||
            pos.getPiece(passed) != Piece::EMPTY || pos.getPiece(start) != Piece::EMPTY)
            continue;
        pos.setPiece(to, theirs);
        pos.setPiece(myNew, ours);
        // Moving the pawns can open a line or give a new pawn attack on the king of the side that
        // just moved, so legality is tested again.
        if (!legalSetUp(pos))
            continue;
        pos.setEpSquare(passed);
        return true;
    }
    return false;
}

std::string checkWDL(Position& pos, CheckStats& stats) {
    ++stats.positions;
    Answer v = wdl(pos);
    if (!v.ok)
        return "WDL probe failed";
    std::vector<Move> moves = legalMoveVector(pos);
    if (moves.empty()) {
        // With no successors the answer is known from the rules: -2 for checkmate, 0 for
        // stalemate.
        int expected = MoveGenerator::inCheck(pos) ? -2 : 0;
        if (v.value != expected)
            return "no legal move, WDL " + std::to_string(v.value) + " expected " + std::to_string(expected);
        return "";
    }
    // WDL runs from -2 to 2, so -3 lies below each real answer and the first successor replaces
    // it.
    int plain = -3;
    std::vector<int> childWdl;
    for (const Move& m : moves) {
        UndoInfo ui;
        pos.makeMove(m, ui);
        Answer c = wdl(pos);
        pos.unMakeMove(m, ui);
        if (!c.ok)
            return "successor WDL probe failed after " + TextIO::formatUciMove(m);
        // A successor's answer is from the opponent's view, hence the negation. The entries stay
        // in the order of moves, which the second loop relies on.
        childWdl.push_back(-c.value);
        plain = std::max(plain, -c.value);
    }
    if (plain == v.value)
        return "";
    // Near the 50-move limit: a win (loss) reached by a move that does not zero the
    // clock lies one ply further than the successor's distance.
    ++stats.boundary;
    int lo = -3, hi = -3;
    for (size_t i = 0; i < moves.size(); ++i) {
        const Move& m = moves[i];
        int w = childWdl[i];
        int gLo = w, gHi = w;
        // Only an unconditional win or loss can be weakened by the 50-move limit, and a zeroing
        // move restarts the count, so other successors keep their exact value.
        if (!isZeroing(pos, m) && (w == 2 || w == -2)) {
            UndoInfo ui;
            pos.makeMove(m, ui);
            Answer d = dtz(pos);
            pos.unMakeMove(m, ui);
            if (!d.ok)
                return "successor DTZ probe failed after " + TextIO::formatUciMove(m);
            // The move adds a ply to the successor's distance, so 99 may reach the limit. The
            // value then becomes a range: 2 gives 1..2 and -2 gives -2..-1.
            if (std::abs(d.value) >= 99) {
                gLo = std::min(w, w / 2);
                gHi = std::max(w, w / 2);
            }
        }
        // The mover takes the best move, so the bounds of the position are the maximum of the
        // lower bounds and the maximum of the upper bounds.
        lo = std::max(lo, gLo);
        hi = std::max(hi, gHi);
    }
    if (v.value < lo || v.value > hi)
        return "WDL " + std::to_string(v.value) + ", successors give " + std::to_string(plain) +
               " (50-move refined " + std::to_string(lo) + ".." + std::to_string(hi) + ")";
    return "";
}

std::string checkDTZ(Position& pos, CheckStats& stats) {
    ++stats.positions;
    Answer v = wdl(pos);
    Answer d = dtz(pos);
    if (!v.ok || !d.ok)
        return "probe failed";
    auto fail = [&](const std::string& what) {
        return "WDL " + std::to_string(v.value) + " DTZ " + std::to_string(d.value) + ": " + what;
    };
    if (v.value == 0)
        return d.value == 0 ? "" : fail("a draw has distance 0");
    if ((d.value > 0) != (v.value > 0))
        return fail("signs differ");
    // A WDL of 1 or -1 is a result the 50-move rule turns into a draw, and DTZ marks it by a
    // magnitude above 100.
    if ((std::abs(v.value) == 1) != (std::abs(d.value) > 100))
        return fail("50-move marker differs");

    std::vector<Move> moves = legalMoveVector(pos);
    if (v.value > 0) {
        // If no move keeps the win, this huge start value remains and the comparison below fails.
        int best = 1 << 20;
        for (const Move& m : moves) {
            UndoInfo ui;
            pos.makeMove(m, ui);
            bool zeroing = pos.getHalfMoveClock() == 0;
            int r;
            // After a zeroing move the successor's distance belongs to a new phase, so only its
            // WDL matters. After a quiet move the distance carries on and DTZ is needed.
            Answer c = zeroing ? wdl(pos) : dtz(pos);
            pos.unMakeMove(m, ui);
            if (!c.ok)
                return fail("successor probe failed after " + TextIO::formatUciMove(m));
            if (zeroing) {
                // A capture that turns a full win into a 50-move draw gives 1 instead of 2 and
                // must not count as a distance of 1.
                if (-c.value != v.value)
                    continue;
                r = v.value == 2 ? 1 : 101;
            } else {
                if (-c.value <= 0)
                    continue;
                // A successor at -7 makes this move a win in 8; the smallest such value is the
                // winner's choice.
                r = -c.value + 1;
            }
            best = std::min(best, r);
        }
        if (std::abs(d.value - best) > tolerance(best))
            return fail("successors give " + std::to_string(best));
        return "";
    }
    // Losing distances are negative, so the minimum is the longest resistance. A mated side has no
    // moves and keeps -1, for which no tolerance is given.
    int best = -1;
    for (const Move& m : moves) {
        UndoInfo ui;
        pos.makeMove(m, ui);
        int w;
        bool ok = true;
        if (pos.getHalfMoveClock() != 0) {
            Answer c = dtz(pos);
            ok = c.ok;
            w = -c.value - 1;
        } else if (v.value == -2) {
            // Each move of a lost position loses, so a zeroing move ends the phase after one ply
            // and needs no probe.
            w = -1;
        } else {
            Answer c = wdl(pos);
            ok = c.ok;
            // A zeroing move that hands the opponent a full win does not keep the value. Its 0 can
            // never beat the starting -1, so it drops out of the minimum.
            w = c.value == 2 ? 0 : -101;
        }
        pos.unMakeMove(m, ui);
        if (!ok)
            return fail("successor probe failed after " + TextIO::formatUciMove(m));
        best = std::min(best, w);
    }
    if (std::abs(d.value - best) > tolerance(best))
        return fail("successors give " + std::to_string(best));
    return "";
}

}  // namespace rtbtest
