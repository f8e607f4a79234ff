#pragma once
// Helpers for the console-game tests: a player that answers from a script and
// records what the game asks of it, and a capture of standard output.
#include "player.hpp"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

class ScriptPlayer : public Player {
public:
    explicit ScriptPlayer(bool human0 = true, std::vector<std::string> script0 = {})
        : human(human0), script(std::move(script0)) {}

    // The next scripted command, then "quit".
    std::string getCommand(const Position& pos, bool drawOffer,
                           const std::vector<Position>& history) override {
        asked++;
        lastDrawOffer = drawOffer;
        lastHistory = history;
        lastPos = pos;
        return next < script.size() ? script[next++] : "quit";
    }
    bool isHumanPlayer() const override { return human; }
    void useBook(bool on) override { bookOn = on; }
    void timeLimit(int minT, int maxT) override {
        minTime = minT;
        maxTime = maxT;
    }
    void clearTT() override { clearCount++; }

    bool human;
    std::vector<std::string> script;
    size_t next = 0;
    int asked = 0;
    bool lastDrawOffer = false;
    std::vector<Position> lastHistory;
    Position lastPos;
    int bookOn = -1;
    int minTime = -1;
    int maxTime = -1;
    int clearCount = 0;
};

// Standard output goes to a string while this lives.
class CoutCapture {
public:
    CoutCapture() : old(std::cout.rdbuf(buf.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(old); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    // The text so far, and empties the capture.
    std::string take() {
        std::string s = buf.str();
        buf.str("");
        return s;
    }

private:
    std::ostringstream buf;
    std::streambuf* old;
};

}  // namespace testutil
