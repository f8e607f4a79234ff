#pragma once
// Helpers for the tests of the tablebase layer: choosing the table sources the layer
// uses, whatever other tests did to the file probers before.
#include <string>

namespace tbtest {

enum class Sources {
    NONE,      // no files: only the generated tables
    GAVIOTA,   // the Gaviota files alone
    SYZYGY,    // the Syzygy files alone
    BOTH,      // Syzygy and Gaviota
    WDL_ONLY,  // the Syzygy win/draw/loss files without the distance files
};

// Initialises the layer on the given sources with a fresh start of both file probers,
// and the engine first when that has not happened yet. False when the files are absent.
bool useSources(Sources s);

std::string gaviotaPath();
std::string syzygyPath();
// A directory holding links to the Syzygy win/draw/loss files only; empty when the
// tables are absent.
std::string wdlOnlyPath();

}  // namespace tbtest
