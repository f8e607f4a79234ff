#pragma once
// Helpers for the evaluation tests: engine set-up, positions from text, the colour-flipped
// twin of a position, and the evaluation trace split into its lines.
#include "evaluate.hpp"
#include "position.hpp"

#include <string>
#include <utility>
#include <vector>

namespace evaltest {

// Engine set-up once per test program (piece values, derived tables, king-and-pawn table).
void setUpEngine();

Position fen(const std::string& text);

// Squares mirrored vertically, colours, side to move, castling rights and the
// en-passant square exchanged.
Position flipColours(const Position& pos);

// The evaluation from White's point of view.
int evalWhite(Evaluator& ev, const Position& pos);

// The trace of one evaluation: label and running total of every printed line.
struct Trace {
    std::vector<std::pair<std::string, int>> lines;
    std::string text;  // everything printed
    int result = 0;    // the side-to-move score returned

    int value(const std::string& label) const;  // running total after the step
    int term(const std::string& label) const;   // that step's own contribution
};
Trace trace(Evaluator& ev, const Position& pos);

// The cached entries a position maps to, as the evaluation left them.
const PawnHashEntry* pawnEntry(const EvalHashTables& et, const Position& pos);
const MaterialHashEntry& materialEntry(const EvalHashTables& et, const Position& pos);
const KingSafetyHashEntry* kingSafetyEntry(const EvalHashTables& et, const Position& pos);

// Positions along random legal games from the start position and from every perft position.
std::vector<Position> randomGamePositions(int games, int maxPlies, uint64_t seed);

}  // namespace evaltest

namespace evaltest {
// Random legal positions with the given material, written like "KRPvKR" (White first):
// kings apart, the side not to move not in check, pawns on ranks 2 to 7.
std::vector<Position> randomMaterialPositions(const std::string& material, int count, uint64_t seed);
}  // namespace evaltest

namespace evaltest {
// Empties every cache slot the position maps to, so that its next evaluation computes
// everything afresh.
void forget(EvalHashTables& et, const Position& pos);
}  // namespace evaltest
