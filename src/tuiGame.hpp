#pragma once
// The console game: a person plays the engine at a terminal. Adds the commands
// "testsuite", "uci" and "help" to the game's own, and runs the play loop on the
// main thread.
#include "game.hpp"

#include <memory>
#include <string>

class TUIGame : public Game {
public:
    TUIGame(std::unique_ptr<Player> whitePlayer, std::unique_ptr<Player> blackPlayer);

    // Shows the last move, the evaluation, the board and the outcome, then asks
    // the player to move; returns when that player answers "quit".
    void play();
    bool handleCommand(const std::string& moveStr) override;

    static void showHelp();
    // cmd: a file of "FEN bm MOVES;" lines and a time a position in milliseconds.
    // Each position is searched by the computer player and the result reported.
    void handleTestSuite(const std::string& cmd);
};
