/*
 * Holds the piece values and, for each piece code, pointers to a middle-game and an end-game table
 * of 64 square values. Position adds and subtracts these numbers whenever a piece is placed, moved
 * or removed, so they have to stay the same while a position is in use. The two pointer arrays are
 * ready from program start, whereas the piece values are zeros until the engine set-up fills them.
 */
#include "pieceTables.hpp"

#include "parameters.hpp"

// EMPTY has to keep the value 0: quiescence adds the values of the captured and the promoted piece
// without testing whether there is one.
int pieceValue[Piece::nPieceTypes] = {};

// Constant-initialised, so that a position set up at any time reads valid tables; the
// values behind them are the parameter tables and their mirrors.
constinit const int* psqTableMG[Piece::nPieceTypes] = {psqZeroTable,
                                                       KingTableMGMirrored.table,
                                                       QueenTableMGMirrored.table,
                                                       RookTableMirrored.table,
                                                       BishopTableMGMirrored.table,
                                                       KnightTableMGMirrored.table,
                                                       PawnTableMGMirrored.table,
                                                       KingTableMG.table,
                                                       QueenTableMG.table,
                                                       RookTable.table,
                                                       BishopTableMG.table,
                                                       KnightTableMG.table,
                                                       PawnTableMG.table};
// Indexed in the same order as psqTableMG. The rook tables are shared by both arrays, so a rook
// move changes its two sums equally.
constinit const int* psqTableEG[Piece::nPieceTypes] = {psqZeroTable,
                                                       KingTableEGMirrored.table,
                                                       QueenTableEGMirrored.table,
                                                       RookTableMirrored.table,
                                                       BishopTableEGMirrored.table,
                                                       KnightTableEGMirrored.table,
                                                       PawnTableEGMirrored.table,
                                                       KingTableEG.table,
                                                       QueenTableEG.table,
                                                       RookTable.table,
                                                       BishopTableEG.table,
                                                       KnightTableEG.table,
                                                       PawnTableEG.table};
