#include "player.hpp"

#include "util/output.hpp"

#include <iostream>

std::string HumanPlayer::getCommand(const Position& pos, bool, const std::vector<Position>&) {
    Output::writeText(std::cout, std::string("Enter move (") + (pos.whiteToMove ? "white" : "black") + "):");
    std::string line;
    std::getline(std::cin, line);
    // A last line without a line end is dropped, as at the end of input.
    if (!std::cin.good())
        return "quit";
    // Input from a Windows terminal or file ends its lines with "\r\n".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        return lastCmd;
    lastCmd = line;
    return line;
}
