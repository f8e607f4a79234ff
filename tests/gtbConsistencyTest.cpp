#include "computerPlayer.hpp"
#include "gtbTestUtil.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "textio.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace gtbtest;

namespace {

constexpr unsigned DRAW = gp::INFO_DRAW, WMATE = gp::INFO_WMATE, BMATE = gp::INFO_BMATE,
                   FORBID = gp::INFO_FORBID;

// The probe arguments of a position: men in square order, Gaviota codes (king 6 .. pawn 1).
ProbeArgs argsOfPosition(const Position& pos) {
    std::vector<Man> w, b;
    for (int sq = 0; sq < 64; sq++) {
        const int p = pos.getPiece(sq);
        if (p == Piece::EMPTY)
            continue;
        (Piece::isWhite(p) ? w : b).push_back({7 - Piece::makeWhite(p), sq});
    }
    return ProbeArgs(w, b);
}

int sideOf(const Position& pos) { return pos.isWhiteMove() ? 0 : 1; }

// A table answer as a score for the side to move: a win in n plies scores 10000 - n, a loss in
// n plies n - 10000, a draw 0; a higher score is better.
constexpr int WIN = 10000;
int moverScore(unsigned code, unsigned plies, int side) {
    if (code == DRAW)
        return 0;
    const bool moverWins = (code == WMATE) == (side == 0);
    return moverWins ? WIN - int(plies) : int(plies) - WIN;
}

// The score of a move for the mover, from the score of the position after it for the opponent.
int backedUp(int opponentScore) {
    if (opponentScore == 0)
        return 0;
    return opponentScore > 0 ? -(opponentScore - 1) : -(opponentScore + 1);
}

// Cached distance answers, by table, side to move and the squares of the three men.
class Answers {
public:
    DtmAnswer get(const Position& pos) {
        int wk = -1, bk = -1, x = -1, piece = Piece::EMPTY;
        for (int sq = 0; sq < 64; sq++) {
            const int p = pos.getPiece(sq);
            if (p == Piece::WKING)
                wk = sq;
            else if (p == Piece::BKING)
                bk = sq;
            else if (p != Piece::EMPTY) {
                x = sq;
                piece = p;
            }
        }
        if (x < 0)
            return dtm(sideOf(pos), argsOfPosition(pos));  // bare kings
        auto& table = tables_[piece];
        if (table.empty())
            table.assign(2 * 64 * 64 * 64, DtmAnswer{false, 99, 99});
        DtmAnswer& a = table[((sideOf(pos) * 64 + wk) * 64 + x) * 64 + bk];
        if (a.info == 99)
            a = dtm(sideOf(pos), argsOfPosition(pos));
        return a;
    }

private:
    std::map<int, std::vector<DtmAnswer>> tables_;
};

struct TableResult {
    int positions = 0, mismatches = 0;
    std::vector<std::string> firstMismatches;
};

// Checks every legal position of a 3-man table (a sample unless the full tests run): its
// distance and win/draw/loss answers equal the best over its legal moves of the answers after
// them, checkmate and stalemate by the rules.
TableResult checkTable(int piece, int step, Answers& answers) {
    TableResult r;
    int n = 0;
    for (int wk = 0; wk < 64; wk++)
        for (int x = 0; x < 64; x++)
            for (int bk = 0; bk < 64; bk++) {
                if (wk == x || wk == bk || x == bk)
                    continue;
                if (piece == Piece::WPAWN && (x < 8 || x > 55))
                    continue;
                const int df = std::abs((wk & 7) - (bk & 7)), dr = std::abs((wk >> 3) - (bk >> 3));
                if (df <= 1 && dr <= 1)
                    continue;
                for (int side = 0; side < 2; side++) {
                    if (n++ % step != 0)
                        continue;
                    Position pos;
                    pos.setPiece(wk, Piece::WKING);
                    pos.setPiece(x, piece);
                    pos.setPiece(bk, Piece::BKING);
                    pos.setWhiteMove(side == 1);
                    const bool illegal = MoveGenerator::inCheck(pos);  // the side not to move in check
                    pos.setWhiteMove(side == 0);
                    const DtmAnswer got = answers.get(pos);
                    const ProbeArgs args = argsOfPosition(pos);
                    const auto gotWdl = wdl(side, args);
                    if (illegal) {
                        if (!(got == DtmAnswer{true, FORBID, 0}))
                            r.mismatches++;
                        continue;
                    }
                    r.positions++;

                    MoveList moves;
                    MoveGenerator::legalMoves(pos, moves);
                    int best;  // checkmate loses now, stalemate draws
                    bool successorFailed = false;
                    if (moves.size == 0) {
                        best = MoveGenerator::inCheck(pos) ? -WIN : 0;
                    } else {
                        best = -2 * WIN;
                        for (int i = 0; i < moves.size; i++) {
                            UndoInfo ui;
                            pos.makeMove(moves.m[i], ui);
                            const DtmAnswer s = answers.get(pos);
                            pos.unMakeMove(moves.m[i], ui);
                            if (!s.ok || s.info > BMATE) {
                                successorFailed = true;
                                continue;
                            }
                            best = std::max(best, backedUp(moverScore(s.info, s.plies, side ^ 1)));
                        }
                    }
                    const int score =
                        got.ok && got.info <= BMATE ? moverScore(got.info, got.plies, side) : 3 * WIN;
                    const unsigned wantCode = best == 0 ? DRAW : (best > 0) == (side == 0) ? WMATE : BMATE;
                    const bool bad =
                        successorFailed || score != best || !gotWdl.first || gotWdl.second != wantCode;
                    if (bad) {
                        r.mismatches++;
                        if (r.firstMismatches.size() < 5)
                            r.firstMismatches.push_back(
                                TextIO::writeFen(pos) + " got " + std::to_string(got.info) + "/" +
                                std::to_string(got.plies) + " wdl " + std::to_string(gotWdl.second) +
                                ", want score " + std::to_string(best));
                    }
                }
            }
    return r;
}

}  // namespace

TEST(GtbConsistencyTest, EveryPositionIsTheBestOfItsMoves) {
    for (const char* name : THREE_MAN)
        OLVAR_REQUIRE_DATA(std::string("gaviota/") + name + ".gtb.cp4");
    ComputerPlayer::initEngine();
    Prober p(testdata::path("gaviota"));
    Answers answers;
    const int step = testdata::fullTests ? 1 : 41;
    const std::pair<const char*, int> tables[] = {{"kqk", Piece::WQUEEN},
                                                  {"krk", Piece::WROOK},
                                                  {"kbk", Piece::WBISHOP},
                                                  {"knk", Piece::WKNIGHT},
                                                  {"kpk", Piece::WPAWN}};
    for (const auto& [name, piece] : tables) {
        const TableResult r = checkTable(piece, step, answers);
        EXPECT_GT(r.positions, 0) << name;
        EXPECT_EQ(r.mismatches, 0) << name << " over " << r.positions << " positions";
        for (const std::string& m : r.firstMismatches)
            ADD_FAILURE() << name << ": " << m;
        std::printf("%s: %d legal positions checked, %d mismatches\n", name, r.positions, r.mismatches);
    }
}
