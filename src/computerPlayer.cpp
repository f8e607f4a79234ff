#include "computerPlayer.hpp"

#include "evaluate.hpp"
#include "parameters.hpp"
#include "tbprobe.hpp"

std::string ComputerPlayer::engineName;

void ComputerPlayer::setEngineName() {
    std::string name = "Olvar 1.06";
    if constexpr (sizeof(void*) == 4)
        name += " 32-bit";
    engineName = name;
}

void ComputerPlayer::initEngine() {
    TBProbe::initialize("", 1, "");

    pieceValue[Piece::EMPTY] = 0;
    pieceValue[Piece::WKING] = pieceValue[Piece::BKING] = KingValue;
    pieceValue[Piece::WQUEEN] = pieceValue[Piece::BQUEEN] = QueenValue;
    pieceValue[Piece::WROOK] = pieceValue[Piece::BROOK] = RookValue;
    pieceValue[Piece::WBISHOP] = pieceValue[Piece::BBISHOP] = BishopValue;
    pieceValue[Piece::WKNIGHT] = pieceValue[Piece::BKNIGHT] = KnightValue;
    pieceValue[Piece::WPAWN] = pieceValue[Piece::BPAWN] = PawnValue;
}

namespace {
// Before main, so that the registry's about text, built on first use, sees the name.
const bool engineNameSet = (ComputerPlayer::setEngineName(), true);
} // namespace
