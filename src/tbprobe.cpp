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
