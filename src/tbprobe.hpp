#pragma once
// Tablebase probing layer: the process-wide state the rest of the engine reads.
// Written only by initialize, between searches; read by search threads without a lock.
#include "types.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

class Position;

class TBProbe {
public:
    // Largest number of men, kings included, that some source can answer;
    // 0 until the first initialize.
    static int maxPieces;

    // Applies the tablebase options: Gaviota path list, Gaviota cache size in MB,
    // Syzygy path list.
    static void initialize(const std::string& gtbPath, int cacheMB, const std::string& rtbPath);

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
