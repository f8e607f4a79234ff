#pragma once
// The per-piece numbers a position sums as pieces are placed, read by the board and
// the evaluation alike: the piece values and the two piece-square table sets.
#include "types.hpp"

// Piece values by piece code; 0 for EMPTY. Filled by ComputerPlayer::initEngine
// before any position is set up, since positions sum it incrementally.
extern int pieceValue[Piece::nPieceTypes];

// Per piece code a table of 64 values by square: middle game and end game.
// Black pieces read their parameter table, white pieces its vertically mirrored
// copy; EMPTY points at psqZeroTable. Constant-initialised, never changed.
inline constexpr int psqZeroTable[64] = {};
extern const int* psqTableMG[Piece::nPieceTypes];
extern const int* psqTableEG[Piece::nPieceTypes];
