#pragma once
// A participant of a console game. Each turn the game asks the player of the side
// to move for a command: a move in any notation the game reads, or a console
// command ("quit", "swap", a draw claim, ...).
#include "position.hpp"

#include <string>
#include <vector>

class Player {
public:
    virtual ~Player() = default;

    // drawOffer: the opponent's last move came with a draw offer. history: the
    // positions since the last capture or pawn move, oldest first, up to the one
    // before pos.
    virtual std::string getCommand(const Position& pos, bool drawOffer,
                                   const std::vector<Position>& history) = 0;
    virtual bool isHumanPlayer() const = 0;
    virtual void useBook(bool bookOn) = 0;
    // Thinking time, milliseconds.
    virtual void timeLimit(int minTimeLimit, int maxTimeLimit) = 0;
    // Forgets what earlier searches stored, for a new game.
    virtual void clearTT() = 0;
};

// Reads its commands from standard input, after a prompt without a line end.
class HumanPlayer : public Player {
public:
    // "quit" at the end of input; an empty line repeats the last command.
    std::string getCommand(const Position& pos, bool drawOffer,
                           const std::vector<Position>& history) override;
    bool isHumanPlayer() const override { return true; }
    void useBook(bool) override {}
    void timeLimit(int, int) override {}
    void clearTT() override {}

private:
    std::string lastCmd;
};
