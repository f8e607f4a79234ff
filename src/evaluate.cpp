#include "evaluate.hpp"

namespace {
constexpr int zeroTable[64] = {};
}

int pieceValue[Piece::nPieceTypes] = {};

// Constant-initialised, so positions set up by any static initialiser see valid tables.
constinit const int* psqTableMG[Piece::nPieceTypes] = {
    zeroTable, zeroTable, zeroTable, zeroTable, zeroTable, zeroTable, zeroTable,
    zeroTable, zeroTable, zeroTable, zeroTable, zeroTable, zeroTable};
constinit const int* psqTableEG[Piece::nPieceTypes] = {
    zeroTable, zeroTable, zeroTable, zeroTable, zeroTable, zeroTable, zeroTable,
    zeroTable, zeroTable, zeroTable, zeroTable, zeroTable, zeroTable};
