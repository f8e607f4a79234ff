#pragma once
// Tablebase probing layer: the one place through which the engine uses endgame
// tables. It combines the table the transposition table generates in its own
// memory, Syzygy files and Gaviota files behind one probe and turns their
// answers into search scores in a TTEntry, exact or as a bound, with the
// 50-move rule applied.
//
// Process-wide state (paths, maxima, maximum-distance tables, sub-mate memo) is
// written only by initialize, which the option listener calls between searches;
// every search thread reads it without a lock. The probes themselves run on all
// search threads at once, each on its own Position and TTEntry; the two file
// probers synchronise inside themselves.
#include "types.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class Position;
class TranspositionTable;
struct TTEntry;

// The arguments of a Gaviota probe, filled from a Position.
struct GtbProbeData {
    int stm = 0;       // 0 white to move, 1 black
    int epsq = 64;     // en-passant square, 64 for none
    int castles = 0;   // Gaviota bits: h1 8, a1 4, h8 2, a8 1
    int wSq[17] = {};  // squares of the men of each colour, increasing, ended by 64
    int bSq[17] = {};
    unsigned char wP[17] =
        {};  // their kinds: king 6, queen 5, rook 4, bishop 3, knight 2, pawn 1; ended by 0
    unsigned char bP[17] = {};
    int materialId = 0;
};

class TBProbe {
public:
    // Largest number of men, kings included, that some source can answer (the
    // generated tables count as 4); 0 until the first initialize, which hands it on
    // to the position's clock key (Position::setTablebasePieceLimit).
    static int maxPieces;
    // 0, 3, 4 or 5: the largest man count of the Gaviota files found.
    static int gtbMaxPieces;

    // What the file probers were last initialised with.
    static std::string currentRtbPath;
    static std::string currentGtbPath;
    static int currentGtbCacheMB;
    static int currentGtbWdlFraction;  // win/draw/loss share of the Gaviota cache, out of 128
    static bool gtbInitialized;
    // The Gaviota directory list in use (a GaviotaProber::GtbPathList); the prober
    // keeps pointers into it, so it lives until the next re-initialisation.
    static char** gtbPaths;

    // Applies the tablebase options GaviotaTbPath, GaviotaTbCache (MB) and
    // SyzygyPath; only what changed since the last call is re-initialised.
    static void initialize(const std::string& gtbPath, int cacheMB, const std::string& rtbPath);

    // Whether any tablebase files are in use (the generated tables do not count).
    static bool tbAvailable();

    // Probes every source for pos, ply half-moves below the root, nPieces men on the
    // board. ent must come with a zero data word. On true, ent's score (stored
    // relative to ply) and bound type hold the result and its evaluation field may
    // hold 50-move information; the caller decides a cut-off. On false nothing usable
    // was found. pos is unchanged on return.
    static bool tbProbe(Position& pos, int ply, int alpha, int beta, TranspositionTable& tt, TTEntry& ent,
                        int nPieces);

    // For a root that the tables show as won: fills movesToSearch with the moves of
    // legalMoves, in order, that the tables rate no more than one below the root
    // value; true when only those are to be searched. False leaves the list whole
    // (movesToSearch may then be partly filled).
    static bool filterRootMoves(Position& pos, const MoveList& legalMoves, std::vector<Move>& movesToSearch,
                                TranspositionTable& tt);

    // Cuts pv where the tables first prove a mate within the 50-move horizon and
    // follows the tables' fastest mate from there to the end.
    static void extendPV(const Position& rootPos, std::vector<Move>& pv, TranspositionTable& tt);

    // Exact distance-to-mate score of pos at ply: the generated table for at most four
    // men, else the Gaviota files.
    static bool probeDTM(Position& pos, int ply, int& score, TranspositionTable& tt);

    // The layer's own steps, public for its tests. Each answers for the side to move
    // of pos at ply; true when score holds an answer.
    static bool gtbProbeDTM(Position& pos, int ply, int& score);
    static bool gtbProbeWDL(Position& pos, int ply, int& score);
    // The same code conversions from filled probe data, without the en-passant correction.
    static bool gtbProbeDTM(const GtbProbeData& gtbData, int ply, int& score);
    static bool gtbProbeWDL(const GtbProbeData& gtbData, int ply, int& score);
    static bool rtbProbeWDL(Position& pos, int ply, int& score, TTEntry& ent);
    static bool rtbProbeDTZ(Position& pos, int ply, int& score, TTEntry& ent);
    static void getGTBProbeData(const Position& pos, GtbProbeData& gtbData);
    static void gtbInitialize(const std::string& gtbPath, int cacheMB, int wdlFraction);
    // A Gaviota draw stands unless every legal move is an en-passant capture; then the
    // best of those captures counts. Entered with score 0 and ok true.
    static void handleEpDTM(Position& pos, int ply, int& score, bool& ok);
    static void handleEpWDL(Position& pos, int ply, int& score, bool& ok);

    // A mate score s at ply is usable when its distance to mate plus the half-move
    // clock is at most 100 half-moves.
    static bool mateUsable(int s, int ply, int halfMoveClock) {
        return (s < 0 ? -s : s) + ply - halfMoveClock - 31899 >= 0;
    }
    // Stores an unusable mate score as a bound at 0, with the half-moves by which the
    // mate lies beyond the horizon as 50-move information.
    static void storeBound50(int s, int ply, int halfMoveClock, TTEntry& ent);
    // Puts 50-move information into ent's evaluation field; a value already there
    // stays when its magnitude is not larger.
    static void setEval50(TTEntry& ent, int value);

    // Maximum-distance tables and the sub-mate memo, keyed by MaterialId (a
    // colour-swapped id holds the same value). Filled once by initTables, then
    // only read, by every search thread without a lock: so every look-up a
    // search makes must find its key, and the look-ups below never insert.
    //
    // maxDTM: for the Gaviota win/draw/loss scores, 31999 minus the longest
    // distance to mate in plies of the material. maxDTZ: the longest Syzygy
    // distance to zeroing of the material, -1 when it has no win.
    static std::unordered_map<int, int> maxDTM;
    static std::unordered_map<int, int> maxDTZ;
    // Key: colour-normalised id in the low 32 bits, pawn moves to come above.
    static std::unordered_map<uint64_t, int> maxSubMateMemo;
    static bool tablesInitialized;

    // Piece counts by piece code; the king entries and EMPTY are 0.
    using PieceCounts = int[Piece::nPieceTypes];

    static void initTables();
    static void initMaxDTM();
    static void initMaxDTZ();
    static void addMaxDTZ(int materialId, int value);

    // maxDTM of the material; a bound that never claims a faster mate for a
    // material without a row.
    static int getMaxDTM(int materialId);
    // 100 without a row, 0 for a material without a win, else min(value + 2, 100).
    static int getMaxDTZ(int materialId);
    // Bound on the plies that captures, promotions and pawn moves still to come
    // can add before the mate.
    static int getMaxSubMate(const Position& pos);
    // The memoised recursion; counts is changed during the call and restored.
    static int getMaxSubMateRec(PieceCounts& counts, int pawnMoves);

private:
    static int subMateRec(PieceCounts& counts, int pawnMoves, std::unordered_map<uint64_t, int>& memo);
};
