#pragma once
// Helpers for the Syzygy tests: random legal positions of a material, and the
// retrograde checks that compare a position's answers with its successors' answers.
#include <string>
#include <vector>

#include "position.hpp"
#include "util/random.hpp"

namespace rtbtest {

// Path of the real tables, empty when they are absent.
std::string tablePath();

// MoveGenerator::legalMoves as a vector, for range loops.
std::vector<Move> legalMoveVector(const Position& pos);

// Random legal position of a material written like "KRPvKR" (white men first):
// whiteToMove -1 picks the side at random. No castling rights, no en-passant square.
Position randomPosition(const std::string& material, Random& rng, int whiteToMove = -1);

// Random legal position of the material in which the side to move may capture en
// passant (the material needs a pawn of each colour); false when none was found.
bool randomEpPosition(const std::string& material, Random& rng, Position& pos);

struct CheckStats {
    long positions = 0;
    long boundary = 0;  // settled through the distances near the 50-move limit
};

// Empty when the WDL answer equals the best negated answer of the legal successors
// (refined through DTZ where the 50-move limit blurs that rule), else what differs.
std::string checkWDL(Position& pos, CheckStats& stats);

// Empty when the DTZ answer follows from the successors' answers: a value-keeping
// zeroing move gives 1 (101), otherwise one more than the best successor distance for
// the winner and the worst for the loser. The tables store distances in whole moves
// for some values, so a difference of one ply is accepted there.
std::string checkDTZ(Position& pos, CheckStats& stats);

std::string describe(const Position& pos);

}  // namespace rtbtest
