#include "tbprobe.hpp"

int TBProbe::maxPieces = 0;

void TBProbe::initialize(const std::string& gtbPath, int cacheMB, const std::string& rtbPath) {
    (void)gtbPath;
    (void)cacheMB;
    (void)rtbPath;
    if (!tablesInitialized)
        initTables();
    // The generated tables answer up to four men; file sources come later.
    maxPieces = 4;
}

// No probing source is wired in yet: every probe answers "no table".
bool TBProbe::tbAvailable() { return false; }

bool TBProbe::tbProbe(Position&, int, int, int, TranspositionTable&, TTEntry&, int) { return false; }

bool TBProbe::filterRootMoves(Position&, const MoveList&, std::vector<Move>&, TranspositionTable&) {
    return false;
}

void TBProbe::extendPV(const Position&, std::vector<Move>&, TranspositionTable&) {}
