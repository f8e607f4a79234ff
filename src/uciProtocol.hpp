#pragma once
// The engine's side of the Universal Chess Interface: a loop on the main thread
// that reads commands line by line, keeps the position and moves the interface
// sent last, and hands searches, option changes and stops to EngineControl,
// whose search thread writes the answers that belong to a search. The loop
// itself answers "uci" and "isready". Parsing lives here; EngineControl never
// sees text.
#include "engineControl.hpp"
#include "position.hpp"
#include "timeAllocation.hpp"
#include "types.hpp"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class UCIProtocol {
public:
    UCIProtocol();
    ~UCIProtocol();
    UCIProtocol(const UCIProtocol&) = delete;
    UCIProtocol& operator=(const UCIProtocol&) = delete;

    // Runs the loop on standard input and output.
    static void main(bool autoStart);
    // Reads lines until "quit" or the end of input; with autoStart, "uci" is
    // handled first as if it had been read.
    void mainLoop(std::istream& is, std::ostream& os, bool autoStart);
    void handleCommand(const std::string& cmdLine, std::ostream& os);

    // The words of s; one empty word for an empty or blank line.
    static std::vector<std::string> tokenize(const std::string& s);

    // The parts of the commands that only read text; exposed for tests.
    // "setoption": false when the second word is not "name". The name is
    // lower-cased; the value keeps its case.
    static bool parseSetOption(const std::vector<std::string>& tokens, std::string& name, std::string& value);
    // "go": fills sPar; ponder tells whether "ponder" was among the words.
    static void parseGo(const std::vector<std::string>& tokens, SearchParams& sPar, bool& ponder);

    const Position& getPos() const { return pos; }
    const std::vector<Move>& getMoves() const { return moves; }
    bool hasEngine() const { return engine != nullptr; }
    bool quitRequested() const { return quit; }

private:
    void initEngine(std::ostream& os);
    void handlePosition(const std::vector<std::string>& tokens);

    Position pos;
    std::vector<Move> moves;
    std::unique_ptr<EngineControl> engine;
    bool quit = false;
};
