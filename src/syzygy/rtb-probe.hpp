#pragma once
// Syzygy tablebase prober: finds the ".rtbw"/".rtbz" files along a ';'-separated path,
// maps them read-only, and answers win/draw/loss and distance-to-zeroing probes with
// captures and en passant resolved by a small search.
//
// Callers: the tablebase layer. init() runs only while no search runs; probeWDL() and
// probeDTZ() run on any number of search threads at once, each on its own Position.
// A table is mapped and its headers read on its first probe, under one mutex; once
// published it is read without locking. Positions must have no castling rights and at
// most maxPieces men.
//
//   int ok;
//   int wdl = SyzygyProber::probeWDL(pos, &ok);  // ok == 0: no answer
//   int dtz = SyzygyProber::probeDTZ(pos, &ok);
#include <cstdint>
#include <string>

#include "syzygy/mappedFile.hpp"

class Position;
struct SymbolDecoder;
struct TBEntry;

class SyzygyProber {
public:
    // Releases every table, then registers the tables found along path and prints
    // "info string Found N syzygy tablebases" (nothing for an empty path).
    static void init(const std::string& path);

    // Win/draw/loss for the side to move: 2 win, 1 win spoilt by the 50-move rule,
    // 0 draw, -1 loss saved by it, -2 loss. *success is 0 when the probe failed.
    static int probeWDL(Position& pos, int* success);

    // Distance to the next capture or pawn move, positive when the side to move wins,
    // negative when it loses, 0 for a draw; magnitude 1 + plies, plus 100 for a result
    // the 50-move rule spoils. *success is 0 when the probe failed.
    static int probeDTZ(Position& pos, int* success);

    // Largest number of men of a registered table; 0 when none. Written by init() only.
    static inline int maxPieces = 0;

    // The reader's own steps, public for its tests and the header fuzzer.
    static int openTableFile(const std::string& name, const char* suffix);
    static const uint8_t* mapTableFile(const std::string& name, const char* suffix,
                                       mapped::MapHandle& mapping);
    static void registerTable(const std::string& name);
    static std::string tableName(const Position& pos, bool mirrored);
    static bool loadWDLTable(const std::string& name, TBEntry& entry);
    static TBEntry* loadDTZTable(const std::string& name, uint64_t key);

    static SymbolDecoder* readPairsHeader(const uint8_t* d, const uint8_t* end, uint64_t indexCount,
                                          uint64_t sizes[3], const uint8_t** next, uint8_t* flags,
                                          bool isWDL);
    static bool computeSymbolLength(SymbolDecoder& d, int symbol, uint8_t* state);
    // The stored byte at index, or -1 when the data contradicts its own headers.
    static int decodeValue(const SymbolDecoder& d, uint64_t index);
    static uint64_t pieceTableIndex(int encodingType, const uint8_t* groupSize, const int32_t* factor,
                                    int num, int* sq);
    static uint64_t pawnTableIndex(const uint8_t* groupSize, const int32_t* factor, int num, int p0, int p1,
                                   int* sq);
    static uint64_t pieceFactors(int encodingType, int order, int num, const uint8_t* groupSize,
                                 int32_t* factor);
    static uint64_t pawnFactors(int file, int order, int order2, int num, const uint8_t* groupSize,
                                int32_t* factor);

    static int probeCaptures(Position& pos, int alpha, int beta, int* success);
    static int probeWDLTable(Position& pos, int* success);
    static int probeDTZTable(Position& pos, int wdl, int* success);

    // Registered tables without and with pawns (for tests).
    static int numPieceTables();
    static int numPawnTables();
};
