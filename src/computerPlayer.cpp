#include "computerPlayer.hpp"

#include "endGame.hpp"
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
    Parameters::instance();

    auto tbInit = [] {
        TBProbe::initialize(UciParams::gtbPath->stringValue(), UciParams::gtbCache->intValue(),
                            UciParams::rtbPath->stringValue());
    };
    UciParams::gtbPath->addListener(tbInit, true);
    UciParams::gtbCache->addListener(tbInit, false);
    UciParams::rtbPath->addListener(tbInit, false);

    KnightMobility.addListener(Evaluator::refreshDerivedTables, true);
    CastleFactor.addListener(Evaluator::refreshDerivedTables, false);

    pieceValue[Piece::EMPTY] = 0;
    pieceValue[Piece::WKING] = pieceValue[Piece::BKING] = KingValue;
    pieceValue[Piece::WQUEEN] = pieceValue[Piece::BQUEEN] = QueenValue;
    pieceValue[Piece::WROOK] = pieceValue[Piece::BROOK] = RookValue;
    pieceValue[Piece::WBISHOP] = pieceValue[Piece::BBISHOP] = BishopValue;
    pieceValue[Piece::WKNIGHT] = pieceValue[Piece::BKNIGHT] = KnightValue;
    pieceValue[Piece::WPAWN] = pieceValue[Piece::BPAWN] = PawnValue;

    // Built here, not before main: it reads the attack tables of another file.
    EndgameRules::initKpkTable();
}

namespace {
// Before main, so that the registry's about text, built on first use, sees the name.
const bool engineNameSet = (ComputerPlayer::setEngineName(), true);
} // namespace
