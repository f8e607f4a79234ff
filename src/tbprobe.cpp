/*
 * Answers endgame-table queries for the search by combining three sources: tables generated in the
 * transposition table, Syzygy files and Gaviota files. tbProbe is the main entry; it tries the
 * generated tables, then win/draw/loss, then distances, and writes a score with a bound type into
 * the caller's entry as soon as one settles the window. filterRootMoves applies tbProbe to the
 * root and its children, while extendPV uses only exact mate distances through probeDTM. Piece
 * limits, paths and the Gaviota path list are plain statics that initialize writes without
 * locking, so it must run before the first probe and must not overlap one.
 */
#include "tbprobe.hpp"

#include "bitBoard.hpp"
#include "gtb/gtbProbe.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "syzygy/rtb-probe.hpp"
#include "transpositionTable.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <type_traits>

namespace gp = GaviotaProber;
// gtbPaths is defined as char**, so this stops the build if the prober's list type changes.
static_assert(std::is_same_v<gp::GtbPathList, char**>);

int TBProbe::maxPieces = 0;
int TBProbe::gtbMaxPieces = 0;
std::string TBProbe::currentRtbPath;
std::string TBProbe::currentGtbPath;
int TBProbe::currentGtbCacheMB = 0;
int TBProbe::currentGtbWdlFraction = 0;
bool TBProbe::gtbInitialized = false;
char** TBProbe::gtbPaths = nullptr;

namespace {

int menCount(const Position& pos) { return BitBoard::bitCount(pos.occupiedBB()); }

// Gaviota result codes.
constexpr unsigned GTB_DRAW = 0;
constexpr unsigned GTB_WMATE = 1;
constexpr unsigned GTB_BMATE = 2;

// Both en-passant corrections over one of the two Gaviota probes.
template <bool DTM>
void handleEp(Position& pos, int ply, int& score, bool& ok) {
    // Runs only for a drawn table answer with an en-passant square set. If any other legal move
    // exists the draw stands; if en-passant captures are the only legal moves, their children are
    // probed and the best negated result replaces the score. With no legal move at all the draw is
    // left as it is.
    const bool inCheck = MoveGenerator::inCheck(pos);
    MoveList moves;
    if (inCheck)
        MoveGenerator::checkEvasions(pos, moves);
    else
        MoveGenerator::pseudoLegalMoves(pos, moves);
    if (moves.size == 0)
        return;
    const int pawn = pos.isWhiteMove() ? Piece::WPAWN : Piece::BPAWN;
    bool haveBest = false;
    int best = 0;
    for (int i = 0; i < moves.size; i++) {
        const Move& m = moves.m[i];
        const bool enPassant = m.to == pos.getEpSquare() && pos.getPiece(m.from) == pawn;
        if (!enPassant) {
            if (MoveGenerator::isLegal(pos, m, inCheck))
                return;  // a move the table knows about: its draw stands
            continue;
        }
        if (!MoveGenerator::isLegal(pos, m, inCheck))
            continue;
        // The probe at ply + 1 cannot come back here for the child, because only a double pawn
        // push creates an en-passant square and this move is a capture.
        UndoInfo ui;
        pos.makeMove(m, ui);
        int child = 0;
        const bool childOk =
            DTM ? TBProbe::gtbProbeDTM(pos, ply + 1, child) : TBProbe::gtbProbeWDL(pos, ply + 1, child);
        // The move is taken back before childOk is tested, so the early return also leaves pos as
        // it was.
        pos.unMakeMove(m, ui);
        if (!childOk) {
            ok = false;
            return;
        }
        best = haveBest ? std::max(best, -child) : -child;
        haveBest = true;
    }
    if (haveBest)
        score = best;
}

// The Syzygy answer of one of the two steps: writes ent and tells whether it decides.
enum class Verdict { NONE, BOUND, DECIDED };

// A win counts as a lower bound and a loss as an upper bound, since the true mate may be closer
// than s tells. With s = 31900, beta = 100 is decided, while beta = 31950 leaves a mere bound. A
// draw is exact for any window.
Verdict scoreBound(int s, int ply, int alpha, int beta, TTEntry& ent) {
    ent.setScore(s, ply);
    if (s > 0) {
        ent.setType(BoundType::LOWER);
        return beta <= s ? Verdict::DECIDED : Verdict::BOUND;
    }
    if (s < 0) {
        ent.setType(BoundType::UPPER);
        return alpha >= s ? Verdict::DECIDED : Verdict::BOUND;
    }
    ent.setType(BoundType::EXACT);
    return Verdict::DECIDED;
}

void setExact(TTEntry& ent, int s, int ply) {
    ent.setScore(s, ply);
    ent.setType(BoundType::EXACT);
}

}  // namespace

void TBProbe::initialize(const std::string& gtbPath, int cacheMB, const std::string& rtbPath) {
    // Syzygy comes first because its piece limit enters the Gaviota cache split below; a new
    // Syzygy path alone can therefore restart Gaviota.
    if (rtbPath != currentRtbPath) {
        SyzygyProber::init(rtbPath);
        currentRtbPath = rtbPath;
    }
    // Gaviota-only set-ups give most of the cache to the win/draw/loss blocks.
    const int wdlFraction = SyzygyProber::maxPieces < gtbMaxPieces ? 96 : 8;
    // Restarting drops the prober's cache set-up, so it happens only when one of the three
    // settings differs from the last call.
    if (gtbPath != currentGtbPath || cacheMB != currentGtbCacheMB || wdlFraction != currentGtbWdlFraction) {
        gtbInitialize(gtbPath, cacheMB, wdlFraction);
        currentGtbPath = gtbPath;
        currentGtbCacheMB = cacheMB;
        currentGtbWdlFraction = wdlFraction;
    }
    if (!tablesInitialized)
        initTables();
    // The floor of 4 keeps probing enabled for the generated tables, which tbProbe consults up to
    // four men even when no table files are found.
    maxPieces = std::max(std::max(gtbMaxPieces, 4), SyzygyProber::maxPieces);
    Position::setTablebasePieceLimit(maxPieces);
}

void TBProbe::gtbInitialize(const std::string& gtbPath, int cacheMB, int wdlFraction) {
    // Cleared first, so a path without any tables leaves the limit at 0 and Gaviota is not probed.
    gtbMaxPieces = 0;
    char** list = gp::gtbPathsAdd(gp::gtbPathsInit(), gtbPath);
    // Widened before the shift: 2048 MB would already overflow a 32-bit int.
    const int64_t bytes = int64_t(cacheMB) << 20;
    if (!gtbInitialized) {
        gp::gtbInit(0, 4, list);
        gp::gtbCacheInit(bytes, wdlFraction);
    } else {
        gp::gtbRestart(0, 4, list);
        gp::gtbCacheRestart(bytes, wdlFraction);
    }
    // The prober held pointers into the old list until the restart.
    gp::gtbPathsDone(gtbPaths);
    // Kept because the prober goes on using this list; it is released by the next call, after the
    // restart.
    gtbPaths = list;
    gtbInitialized = true;

    // One set bit of a pair is enough to raise the limit, and later tests override earlier ones:
    // bits = 4 gives 4, bits = 63 gives 5. A limit thus does not promise that every material of
    // that size is present, and single probes can still fail.
    const unsigned bits = gp::gtbAvailability();
    if (bits & 3)
        gtbMaxPieces = 3;
    if (bits & 12)
        gtbMaxPieces = 4;
    if (bits & 48)
        gtbMaxPieces = 5;
}

bool TBProbe::tbAvailable() { return SyzygyProber::maxPieces > 0 || gtbMaxPieces > 0; }

// The evaluation field of a drawn entry tells how near the draw is to a win or loss, with the sign
// of the side that is better. The smaller magnitude is kept: 1000 gives way to 9, but a later 10
// does not replace the 9. Zero means nothing is recorded yet.
void TBProbe::setEval50(TTEntry& ent, int value) {
    const int old = ent.getEvalScore();
    if (old == 0 || std::abs(value) < std::abs(old))
        ent.setEvalScore(value);
}

// Turns a mate that comes too late for the 50-move rule into a bound of 0: the winner has at least
// a draw, the loser at most one. For s = 31940, ply = 0 and a clock of 50, excess is 31940 - 50 -
// 31899 = -9, so the evaluation becomes 9, or -9 when s is -31940.
void TBProbe::storeBound50(int s, int ply, int halfMoveClock, TTEntry& ent) {
    const int excess = std::abs(s) + ply - halfMoveClock - 31899;
    setEval50(ent, s > 0 ? -excess : excess);
    ent.setScore(0, ply);
    ent.setType(s > 0 ? BoundType::LOWER : BoundType::UPPER);
}

// A true result does not mean the window is settled: ent may hold only a bound, so callers must
// look at its type. The evaluation already in ent is read as well as written, so a stale value
// there would influence the result.
bool TBProbe::tbProbe(Position& pos, int ply, int alpha, int beta, TranspositionTable& tt, TTEntry& ent,
                      int nPieces) {
    const int hmc = pos.getHalfMoveClock();
    bool haveBound = false;  // a bound was written that did not decide the node
    bool dtmBound = false;   // a distance to mate was written as a 50-move bound
    bool dtmPending = true;  // the Gaviota distance probe may still run
    bool forceNear = false;

    // Generated tables: exact distances to mate.
    int s = 0;
    if (nPieces <= 4 && tt.probeInTableEndgameBase(pos, ply, s)) {
        if (s == 0 || mateUsable(s, ply, hmc)) {
            setExact(ent, s, ply);
            return true;
        }
        storeBound50(s, ply, hmc, ent);
        // The Gaviota distance would only repeat this one, so both flags rule it out, while the
        // steps below may still replace the bound.
        dtmBound = true;
        dtmPending = false;
    }

    // Win/draw/loss.
    bool haveWdl = false, fromGtb = false;
    if (nPieces <= SyzygyProber::maxPieces && rtbProbeWDL(pos, ply, s, ent)) {
        haveWdl = true;
    } else if (nPieces <= gtbMaxPieces && gtbProbeWDL(pos, ply, s)) {
        haveWdl = true;
        fromGtb = true;
    }
    if (haveWdl) {
        // A running clock may spoil the win, but even then the winner has at least a draw. So zero
        // is the only bound given here, and only if it settles the window; otherwise ent is left
        // alone and the distance steps go on.
        if (s != 0 && (hmc != 0 || (fromGtb && nPieces > 4))) {
            // The distance is not known well enough for the 50-move rule: only the sign counts.
            if (s > 0 && beta <= 0) {
                ent.setScore(0, ply);
                ent.setType(BoundType::LOWER);
                return true;
            }
            if (s < 0 && alpha >= 0) {
                ent.setScore(0, ply);
                ent.setType(BoundType::UPPER);
                return true;
            }
        } else {
            ent.setScore(s, ply);
            if (s > 0) {
                ent.setType(BoundType::LOWER);
                if (beta <= s)
                    return true;
            } else if (s < 0) {
                ent.setType(BoundType::UPPER);
                if (alpha >= s)
                    return true;
            } else {
                ent.setType(BoundType::EXACT);
                // A nonzero evaluation marks a draw that only the 50-move rule makes, such as the
                // 1000 set by rtbProbeWDL. With e = 1000, beta = 20 returns here, whereas beta =
                // 50 goes on to the distances.
                const int e = ent.getEvalScore();
                if (e == 0 || (e > 0 && beta <= 35) || (e < 0 && alpha >= -35))
                    return true;
                // A cursed win or blessed loss inside the draw band: look for distances.
                forceNear = true;
            }
            haveBound = true;
        }
    }

    // Distances.
    auto syzygyStep = [&]() {
        int d = 0;
        if (nPieces <= SyzygyProber::maxPieces && rtbProbeDTZ(pos, ply, d, ent)) {
            if (scoreBound(d, ply, alpha, beta, ent) == Verdict::DECIDED)
                return true;
            haveBound = true;
        }
        return false;
    };
    // When the window reaches into mate scores the exact Gaviota distance is worth asking for
    // first. Otherwise the Syzygy distance goes first and Gaviota is asked only if that does not
    // decide.
    const bool near = forceNear || alpha < -MATE_THRESHOLD || beta > MATE_THRESHOLD;
    int d = 0;
    if (near) {
        if (!dtmBound && nPieces <= gtbMaxPieces && gtbProbeDTM(pos, ply, d)) {
            if (d == 0 || mateUsable(d, ply, hmc)) {
                setExact(ent, d, ply);
                return true;
            }
            storeBound50(d, ply, hmc, ent);
            dtmBound = true;
        }
        // May overwrite the 50-move bound just stored; if the Syzygy probe fails, the bound stays
        // and is what gets returned.
        if (syzygyStep())
            return true;
        return haveBound || dtmBound;
    }
    if (syzygyStep())
        return true;
    if (dtmPending && nPieces <= gtbMaxPieces) {
        if (!gtbProbeDTM(pos, ply, d))
            return haveBound || dtmBound;
        if (d == 0 || mateUsable(d, ply, hmc)) {
            setExact(ent, d, ply);
            return true;
        }
        // No source is left to improve on this, so the bound is returned whether or not it fits
        // the window.
        storeBound50(d, ply, hmc, ent);
        return true;
    }
    return haveBound || dtmBound;
}

// Gives a cautious mate score rather than a distance, using the largest values known for the
// material. With ply 4, sub-mate 30 and DTZ 20 a win scores 31998 - 4 - 30 - 20 = 31944 and a loss
// -31944. Syzygy tables do not cover castling rights, so such positions are refused.
bool TBProbe::rtbProbeWDL(Position& pos, int ply, int& score, TTEntry& ent) {
    if (menCount(pos) > SyzygyProber::maxPieces || pos.getCastleMask() != 0)
        return false;
    int success = 0;
    const int w = SyzygyProber::probeWDL(pos, &success);
    if (success == 0 || w < -2 || w > 2)
        return false;
    switch (w) {
    case 2:
        score = 31998 - ply - getMaxSubMate(pos) - getMaxDTZ(int(pos.materialId));
        break;
    case -2:
        score = ply + getMaxSubMate(pos) + getMaxDTZ(int(pos.materialId)) - 31998;
        break;
    default:
        score = 0;
        // Results of 1 and -1 are wins and losses that the 50-move rule turns into draws. They
        // score 0 and leave their sign in the evaluation, unless a closer figure is already there.
        if (ent.getEvalScore() == 0 && w != 0)
            ent.setEvalScore(w > 0 ? 1000 : -1000);
        break;
    }
    return true;
}

// Combines the distance to the next zeroing move with the current clock. A false return also
// covers answers that lie too close to the 50-move limit to be trusted to the ply, so callers must
// fall back on what they had.
bool TBProbe::rtbProbeDTZ(Position& pos, int ply, int& score, TTEntry& ent) {
    if (menCount(pos) > SyzygyProber::maxPieces || pos.getCastleMask() != 0)
        return false;
    int success = 0;
    const int d = SyzygyProber::probeDTZ(pos, &success);
    if (success == 0)
        return false;
    if (d == 0) {
        score = 0;
        ent.setEvalScore(0);
        return true;
    }
    const int hmc = pos.getHalfMoveClock();
    const int sign = d > 0 ? 1 : -1;
    const int dist = std::abs(d);
    const int t = dist + hmc;
    bool within;
    if (dist <= 2) {
        // Distances of one or two may be off by one ply: 101 is left undecided.
        if (t == 101)
            return false;
        within = t <= 100;
    } else if (hmc > 0 && t == 100) {
        // A distance of 60 with a clock of 40 lands exactly on the limit, where an error of one
        // ply would change the result. It is accepted only if the material's recorded maximum is
        // 100.
        auto it = maxDTZ.find(int(pos.materialId));
        if (it == maxDTZ.end() || it->second != 100)
            return false;
        within = true;
    } else {
        within = t <= 100;
    }
    if (!within) {
        score = 0;
        // A distance of 40 with a clock of 70 gives t = 110 and an evaluation of 10, or -10 for
        // the losing side. Beyond 100 the win is cursed even with a fresh clock, hence the flat
        // 1000.
        setEval50(ent, dist <= 100 ? sign * (t - 100) : sign * 1000);
        return true;
    }
    const int f = getMaxSubMate(pos);
    // The zeroing move need not mate, so the longest mate that can follow it is added to the
    // distance. For d = -40 the term - d adds 40, which mirrors the winning formula.
    score = d > 0 ? 31998 - ply - d - f : ply - d + f - 31998;
    return true;
}

void TBProbe::getGTBProbeData(const Position& pos, GtbProbeData& gtbData) {
    gtbData.stm = pos.isWhiteMove() ? 0 : 1;
    // Square 64, one past the board, stands for no en-passant square here and also ends the piece
    // lists below.
    gtbData.epsq = pos.getEpSquare() < 0 ? 64 : pos.getEpSquare();
    int castles = 0;
    if (pos.h1Castle())
        castles |= 8;
    if (pos.a1Castle())
        castles |= 4;
    if (pos.h8Castle())
        castles |= 2;
    if (pos.a8Castle())
        castles |= 1;
    gtbData.castles = castles;
    // Piece code to Gaviota kind: king 6 .. pawn 1.
    auto fill = [&pos](uint64_t men, bool white, int* sq, unsigned char* kind) {
        int n = 0;
        // The lambda works on its own copy of the bitboard. Stopping at 16 men keeps index 16 for
        // the terminator, so the arrays need 17 places.
        while (men && n < 16) {
            const int s = BitBoard::extractSquare(men);
            const int p = pos.getPiece(s);
            if (p == Piece::EMPTY || Piece::isWhite(p) != white)
                assert(false);
            sq[n] = s;
            kind[n] = static_cast<unsigned char>(7 - Piece::makeWhite(p));
            n++;
        }
        sq[n] = 64;
        kind[n] = 0;
    };
    fill(pos.whiteBB, true, gtbData.wSq, gtbData.wP);
    fill(pos.blackBB, false, gtbData.bSq, gtbData.bP);
    gtbData.materialId = int(pos.materialId);
}

// The score is first built from white's side and then negated if black is to move. If black mates
// in 5 plies at ply 2 with black to move, s is 7 - MATE_SCORE and the result MATE_SCORE - 7. On
// failure score is not touched.
bool TBProbe::gtbProbeDTM(const GtbProbeData& gtbData, int ply, int& score) {
    unsigned info = 0, plies = 0;
    if (!gp::gtbProbeDtm(gtbData.stm, gtbData.epsq, gtbData.castles, gtbData.wSq, gtbData.bSq, gtbData.wP,
                         gtbData.bP, &info, &plies))
        return false;
    int s;
    switch (info) {
    case GTB_WMATE:
        s = MATE_SCORE - int(plies) - ply;
        break;
    case GTB_BMATE:
        s = ply + int(plies) - MATE_SCORE;
        break;
    case GTB_DRAW:
        s = 0;
        break;
    default:
        return false;
    }
    score = gtbData.stm == 0 ? s : -s;
    return true;
}

bool TBProbe::gtbProbeWDL(const GtbProbeData& gtbData, int ply, int& score) {
    unsigned info = 0;
    if (!gp::gtbProbeWdl(gtbData.stm, gtbData.epsq, gtbData.castles, gtbData.wSq, gtbData.bSq, gtbData.wP,
                         gtbData.bP, &info))
        return false;
    int s;
    switch (info) {
    case GTB_WMATE:
        // The table tells only who wins, so the size of the score comes from a value kept per
        // material, not from this position.
        s = getMaxDTM(gtbData.materialId) - ply;
        break;
    case GTB_BMATE:
        s = ply - getMaxDTM(gtbData.materialId);
        break;
    case GTB_DRAW:
        s = 0;
        break;
    default:
        return false;
    }
    score = gtbData.stm == 0 ? s : -s;
    return true;
}

bool TBProbe::gtbProbeDTM(Position& pos, int ply, int& score) {
    if (menCount(pos) > gtbMaxPieces)
        return false;
    GtbProbeData gtbData;
    getGTBProbeData(pos, gtbData);
    if (!gtbProbeDTM(gtbData, ply, score))
        return false;
    // Only a draw with an en-passant square set needs the second look. If that look fails, score
    // still holds the draw, so it must not be used after a false return.
    if (score != 0 || pos.getEpSquare() < 0)
        return true;
    bool ok = true;
    handleEpDTM(pos, ply, score, ok);
    return ok;
}

bool TBProbe::gtbProbeWDL(Position& pos, int ply, int& score) {
    if (menCount(pos) > gtbMaxPieces)
        return false;
    GtbProbeData gtbData;
    getGTBProbeData(pos, gtbData);
    if (!gtbProbeWDL(gtbData, ply, score))
        return false;
    if (score != 0 || pos.getEpSquare() < 0)
        return true;
    bool ok = true;
    handleEpWDL(pos, ply, score, ok);
    return ok;
}

void TBProbe::handleEpDTM(Position& pos, int ply, int& score, bool& ok) {
    handleEp<true>(pos, ply, score, ok);
}

void TBProbe::handleEpWDL(Position& pos, int ply, int& score, bool& ok) {
    handleEp<false>(pos, ply, score, ok);
}

// The halfmove clock is ignored here: a mate returned may come too late for the 50-move rule, and
// callers that care must check it, as extendPV does.
bool TBProbe::probeDTM(Position& pos, int ply, int& score, TranspositionTable& tt) {
    const int n = menCount(pos);
    if (n < 5 && tt.probeInTableEndgameBase(pos, ply, score))
        return true;
    return n <= gtbMaxPieces && gtbProbeDTM(pos, ply, score);
}

bool TBProbe::filterRootMoves(Position& pos, const MoveList& legalMoves, std::vector<Move>& movesToSearch,
                              TranspositionTable& tt) {
    const int n = menCount(pos);
    if (n > maxPieces)
        return false;
    TTEntry rootEnt;
    // The full window makes tbProbe ask for mate distances before Syzygy ones and keeps it from
    // stopping early at a bound.
    if (!tbProbe(pos, 0, -SCORE_INFINITE, SCORE_INFINITE, tt, rootEnt, n))
        return false;
    if (rootEnt.getType() == BoundType::UPPER)
        return false;
    const int rootScore = rootEnt.getScore(0);
    // Only a proven win is filtered; in a draw or loss all moves stay with the search.
    if (rootScore <= MATE_THRESHOLD)
        return false;

    bool abandon = false;
    for (int i = 0; i < legalMoves.size; i++) {
        const Move& m = legalMoves.m[i];
        UndoInfo ui;
        pos.makeMove(m, ui);
        const int childMen = menCount(pos);
        TTEntry ent;
        bool keep = true;
        if (childMen <= maxPieces && tbProbe(pos, 1, -SCORE_INFINITE, SCORE_INFINITE, tt, ent, childMen)) {
            // An upper bound for the opponent is a lower bound for us, hence the types tested
            // below. The slack of one absorbs a distance that is off by a ply: with rootScore
            // 31950 a move worth 31949 is kept and one worth 31948 dropped. Moves without a table
            // answer are kept too.
            const int v = -ent.getScore(1);
            if (v >= rootScore) {
                // The move is known to reach the root value: nothing is filtered.
                if (ent.getType() == BoundType::EXACT || ent.getType() == BoundType::UPPER)
                    abandon = true;
            } else if (v < rootScore - 1) {
                keep = false;
            }
        }
        if (keep)
            movesToSearch.push_back(m);
        pos.unMakeMove(m, ui);
    }
    // The vector already holds moves at this point, so the caller must ignore it when the result
    // is false.
    if (abandon)
        return false;
    return !movesToSearch.empty();
}

// Plays the line until the tables prove a mate within the 50-move rule, cuts off the rest and
// continues with table moves up to the mate. A line that never reaches such a position is left
// unchanged.
void TBProbe::extendPV(const Position& rootPos, std::vector<Move>& pv, TranspositionTable& tt) {
    Position pos = rootPos;
    // A mate the tables prove that the 50-move rule does not spoil (look-ups at ply 0).
    auto mateWithin50 = [&tt](Position& p, int& s) {
        if (!probeDTM(p, 0, s, tt))
            return false;
        const int a = std::abs(s);
        return a > MATE_THRESHOLD && MATE_SCORE - a <= 100 - p.getHalfMoveClock();
    };
    int s = 0;
    for (size_t i = 0; i < pv.size(); i++) {
        UndoInfo ui;
        pos.makeMove(pv[i], ui);
        if (mateWithin50(pos, s)) {
            pv.resize(i + 1);
            break;
        }
    }
    // Asked again because the loop may have ended without a hit, or not have run at all for an
    // empty line.
    if (!mateWithin50(pos, s))
        return;
    const int target = pos.isWhiteMove() ? s : -s;

    // Along the fastest mate the score from white's side stays the same when every
    // look-up counts from this position, and the distance left shrinks by one a move.
    for (int ply = 1;; ply++) {
        MoveList moves;
        MoveGenerator::legalMoves(pos, moves);
        if (moves.size == 0)
            return;
        bool found = false;
        for (int i = 0; i < moves.size && !found; i++) {
            const Move& m = moves.m[i];
            UndoInfo ui;
            pos.makeMove(m, ui);
            int c = 0;
            // After the move c is seen from the other side, so it is turned back to white's view.
            // A mate in 5 plies scores MATE_SCORE - 5 at ply 0; after a best move, 4 plies at ply
            // 1 give the same, while a slower move scores less.
            if (probeDTM(pos, ply, c, tt) && (pos.isWhiteMove() ? c : -c) == target) {
                // The move stays made on pos, so the next round looks for the reply from the new
                // position; only rejected moves are taken back.
                pv.push_back(m);
                found = true;
            } else {
                pos.unMakeMove(m, ui);
            }
        }
        if (!found)
            return;
    }
}
