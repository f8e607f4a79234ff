#pragma once
// Tablebase probing layer: the process-wide state the rest of the engine reads.
// Written only by initialize, between searches; read by search threads without a lock.
#include "types.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class Position;
class TranspositionTable;
struct TTEntry;

class TBProbe {
public:
    // Largest number of men, kings included, that some source can answer;
    // 0 until the first initialize.
    static int maxPieces;

    // Applies the tablebase options: Gaviota path list, Gaviota cache size in MB,
    // Syzygy path list.
    static void initialize(const std::string& gtbPath, int cacheMB, const std::string& rtbPath);

    // Whether any tablebase files are in use (the generated tables do not count).
    static bool tbAvailable();

    // Probes every source for pos, ply half-moves below the root, nPieces men on the
    // board. ent must come with a zero data word. On true, ent's score (stored
    // relative to ply) and bound type hold the result and its evaluation field may
    // hold 50-move information. pos is unchanged on return.
    static bool tbProbe(Position& pos, int ply, int alpha, int beta, TranspositionTable& tt, TTEntry& ent,
                        int nPieces);

    // For a root that the tables show as won: fills movesToSearch with the moves of
    // legalMoves, in order, that the tables rate no more than one below the root
    // value; true when only those are to be searched.
    static bool filterRootMoves(Position& pos, const MoveList& legalMoves, std::vector<Move>& movesToSearch,
                                TranspositionTable& tt);

    // Cuts pv where the tables first prove a mate within the 50-move horizon and
    // follows the tables' fastest mate from there to the end.
    static void extendPV(const Position& rootPos, std::vector<Move>& pv, TranspositionTable& tt);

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
