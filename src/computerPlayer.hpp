#pragma once
// The engine-side player and the one-time engine set-up shared by every mode.
#include <string>

class ComputerPlayer {
public:
    // "Olvar 1.06", with " 32-bit" in the 32-bit programs. Set before main.
    static std::string engineName;
    static void setEngineName();

    // Engine set-up: the option registry, the tablebase and evaluation listeners,
    // the piece values and the king-and-pawn table. Called by main before anything
    // else; running it again adds the listeners again, which recompute the same state.
    static void initEngine();
};
