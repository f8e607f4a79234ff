#pragma once
// Endgame knowledge: corrections of the evaluation in materials the general terms judge
// badly (known draws, mating technique, king-and-pawn squares). The evaluation asks
// hasSpecialRule once per material signature and calls endgameScore only when it said yes.
// Read-only tables; the king-and-pawn table is built by engine set-up.
#include "position.hpp"

#include <cstdint>

class EndgameRules {
public:
    // winnerKingTable[winner] - loserKingTable[loser].
    static int mateDriveBonus(int winnerKing, int loserKing) {
        return winnerKingTable[winnerKing] - loserKingTable[loserKing];
    }

    static bool hasSpecialRule(const Position& pos);

    // The corrected score (White's view) of a position whose material is flagged.
    static int endgameScore(const Position& pos, uint64_t passedPawns, int score);

    // Passed pawns plus files holding pawns of exactly one colour.
    static int pawnSpread(const Position& pos, uint64_t passedPawns);

    // Builds the king-and-pawn table by retrograde analysis; runs once, later calls return.
    static void initKpkTable();
    static bool kpkTableReady();

    static const int winnerKingTable[64];
    static const int loserKingTable[64];
    static const int kbnCornerTable[64];

    // White king K, white pawn P, black king k (K on files a-d); bit set: White wins.
    static bool kpkWhiteWins(int wKing, int wPawn, int bKing, bool whiteToMove);
    static int kpkIndex(int wKing, int wPawn, int bKing, bool whiteToMove);

    // Rook side's king K, pawn side's king k (files a-d), pawn P; rook side wins.
    static int krkpByte(int rookKing, int pawnKing, int pawn, bool pawnSideToMove);
    // The word of a pawn on files a-d and the white king, by side to move.
    static int krpkrWordIndex(int pawn, int wKing, bool whiteToMove);

    static uint8_t kpkTable[24576];
    static const uint8_t krkpTable[24576];
    static const uint64_t krpkrTable[3072];
};
