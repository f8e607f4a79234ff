#pragma once
// Evaluation state that positions read: the piece values and the two
// piece-square table sets. Filled by engine set-up and the evaluation's own
// static initialiser; read-only while the engine runs.
#include "types.hpp"

// Piece values by piece code; 0 for EMPTY. Filled by ComputerPlayer::initEngine
// before any position is set up, since positions sum it incrementally.
extern int pieceValue[Piece::nPieceTypes];

// Per piece code a table of 64 values by square: middle game and end game.
// Black pieces read their parameter table, white pieces its vertically mirrored
// copy; EMPTY points at zeros.
extern const int* psqTableMG[Piece::nPieceTypes];
extern const int* psqTableEG[Piece::nPieceTypes];
