#pragma once
// Tablebase probing layer: the process-wide state the rest of the engine reads.
// Written only by initialize, between searches; read by search threads without a lock.
#include <string>

class TBProbe {
public:
    // Largest number of men, kings included, that some source can answer;
    // 0 until the first initialize.
    static int maxPieces;

    // Applies the tablebase options: Gaviota path list, Gaviota cache size in MB,
    // Syzygy path list.
    static void initialize(const std::string& gtbPath, int cacheMB, const std::string& rtbPath);
};
