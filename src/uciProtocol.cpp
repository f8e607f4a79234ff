#include "uciProtocol.hpp"

#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "textio.hpp"
#include "util/output.hpp"
#include "util/util.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <limits>

// Starting from the initial position lets a "go" that no "position" preceded search something
// valid.
UCIProtocol::UCIProtocol() : pos(TextIO::parseFen(TextIO::startPosFEN)) {}

UCIProtocol::~UCIProtocol() = default;

void UCIProtocol::main(bool autoStart) {
    // From here on standard output speaks UCI: messages go out as "info string" lines.
    Output::setUciMode(true);
    UCIProtocol uci;
    uci.mainLoop(std::cin, std::cout, autoStart);
}

void UCIProtocol::mainLoop(std::istream& is, std::ostream& os, bool autoStart) {
    if (autoStart)
        handleCommand("uci", os);
    std::string line;
    while (true) {
        std::getline(is, line);
        if (!is.good()) {
            // End of input or a read error counts as "quit"; a last line
            // without a line feed is not handled.
            if (engine)
                engine->stopSearch();
            return;
        }
        handleCommand(line, os);
        // The flag is set by handleCommand, so the loop ends only after "quit" has been fully
        // handled.
        if (quit)
            return;
    }
}

std::vector<std::string> UCIProtocol::tokenize(const std::string& s) {
    std::vector<std::string> words;
    splitWords(s, words);
    // A blank line yields one empty word, so tokens[0] exists for every caller; the empty word
    // matches no command.
    if (words.empty())
        words.emplace_back();
    return words;
}

void UCIProtocol::initEngine(std::ostream& os) {
    // The stream given at the first call is the one the engine is built with; later calls change
    // nothing.
    if (!engine)
        engine = std::make_unique<EngineControl>(os);
}

void UCIProtocol::handleCommand(const std::string& cmdLine, std::ostream& os) {
    const std::vector<std::string> tokens = tokenize(cmdLine);
    try {
        const std::string& cmd = tokens[0];
        if (cmd == "uci") {
            EngineControl::writeLine(os, "id name " + ComputerPlayer::engineName);
            EngineControl::writeLine(os, "id author Quillo Vardemosk");
            EngineControl::printOptions(os);
            EngineControl::writeLine(os, "uciok");
        } else if (cmd == "isready") {
            initEngine(os);
            // A search that has just ended applies its held-back options (a new Hash is
            // touched then) under the engine's mutex: ready means after that.
            engine->isSearching();
            EngineControl::writeLine(os, "readyok");
        } else if (cmd == "setoption") {
            initEngine(os);
            std::string name, value;
            if (parseSetOption(tokens, name, value))
                engine->setOption(name, value, true);
        } else if (cmd == "ucinewgame") {
            if (engine)
                engine->newGame();
        } else if (cmd == "position") {
            handlePosition(tokens);
        } else if (cmd == "go") {
            initEngine(os);
            SearchParams sPar;
            bool ponder = false;
            parseGo(tokens, sPar, ponder);
            if (ponder)
                engine->startPonder(pos, moves, sPar);
            else
                engine->startSearch(pos, moves, sPar);
        } else if (cmd == "stop") {
            if (engine)
                engine->stopSearch();
        } else if (cmd == "ponderhit") {
            if (engine)
                engine->ponderHit();
        } else if (cmd == "quit") {
            if (engine)
                engine->stopSearch();
            quit = true;
        }
    } catch (const ChessParseError&) {
        // Malformed input: the command is ignored.
    }
}

bool UCIProtocol::parseSetOption(const std::vector<std::string>& tokens, std::string& name,
                                 std::string& value) {
    name.clear();
    value.clear();
    if (tokens.size() < 2 || tokens[1] != "name")
        return false;
    // Names and values may span several words: "setoption name Multi Word value 4" gives "multi
    // word" and "4". Without "value" the first loop stops at the end, the second never runs, and
    // the option is returned with an empty value.
    size_t i = 2;
    for (; i < tokens.size() && tokens[i] != "value"; i++)
        name += toLowerCase(tokens[i]) + " ";
    // Values keep their case: file paths are case-sensitive here.
    for (i++; i < tokens.size(); i++)
        value += tokens[i] + " ";
    name = trimSpaces(name);
    value = trimSpaces(value);
    return true;
}

void UCIProtocol::handlePosition(const std::vector<std::string>& tokens) {
    if (tokens.size() < 2)
        return;
    std::string fen;
    size_t idx = 2;
    if (tokens[1] == "startpos") {
        fen = TextIO::startPosFEN;
    } else if (tokens[1] == "fen") {
        // The FEN arrives split into words and is joined again up to "moves", which leaves idx on
        // that word for the test below.
        for (; idx < tokens.size() && tokens[idx] != "moves"; idx++)
            fen += tokens[idx] + " ";
        fen = trimSpaces(fen);
    }
    // Reached with an empty text for "fen" without a position and for any other second word; the
    // stored position stays.
    if (fen.empty())
        return;

    Position newPos = TextIO::parseFen(fen);  // throws on bad FEN: nothing changes
    std::vector<Move> newMoves;
    if (idx < tokens.size() && tokens[idx] == "moves") {
        // Only a legal move is stored; the first one that is not ends the list,
        // so the stored list always replays from the base position.
        Position p = newPos;
        // Each move is checked in the position its predecessors lead to. From the start, "e2e4
        // e7e5 e7e6" keeps two moves, since e7 is empty by the third.
        for (idx++; idx < tokens.size(); idx++) {
            Move m = TextIO::parseUciMove(tokens[idx]);
            if (m.isEmpty() || !EngineControl::isLegalMove(p, m))
                break;
            UndoInfo ui;
            p.makeMove(m, ui);
            newMoves.push_back(m);
        }
    }
    // Replaced together and last, after everything that can reject the input, so the move list
    // belongs to the position stored with it.
    pos = newPos;
    moves = std::move(newMoves);
}

namespace {

// A "go" number: read as 64 bits, saturated beyond them and clamped to the
// field, so that a huge clock stays a huge clock instead of becoming 0.
template <typename T>
bool readGoNumber(const std::string& text, T& value) {
    int64_t v = 0;
    if (!parseNumber(text, v)) {
        // A failed parse is either not a number or one beyond 64 bits. Only digits after an
        // optional sign count as the latter, so "-" and "12x" are refused while a string of thirty
        // nines saturates.
        const size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
        if (text.size() <= digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
            return false;
        v = text[0] == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    // For a 32-bit int field, 3000000000 becomes 2147483647.
    value = T(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    return true;
}

}  // namespace

void UCIProtocol::parseGo(const std::vector<std::string>& tokens, SearchParams& sPar, bool& ponder) {
    sPar = SearchParams();
    ponder = false;
    size_t i = 1;
    while (i < tokens.size()) {
        const std::string& key = tokens[i++];
        if (key == "searchmoves") {
            while (i < tokens.size()) {
                Move m = TextIO::parseUciMove(tokens[i]);
                // The word that is not a move is left unconsumed, so in "searchmoves e2e4 depth 5"
                // the outer loop reads "depth" as the next keyword.
                if (m.isEmpty())
                    break;
                sPar.searchMoves.push_back(m);
                i++;
            }
        } else if (key == "ponder") {
            ponder = true;
        } else if (key == "infinite") {
            sPar.infinite = true;
        } else {
            // Stays null for an unknown keyword, which is then skipped on its own.
            int* field = nullptr;
            bool* given = nullptr;  // set when the keyword comes with a number
            if (key == "wtime" || key == "btime") {
                field = key == "wtime" ? &sPar.wTime : &sPar.bTime;
                given = &sPar.clockGiven;
            } else if (key == "winc")
                field = &sPar.wInc;
            else if (key == "binc")
                field = &sPar.bInc;
            else if (key == "movestogo")
                field = &sPar.movesToGo;
            else if (key == "depth")
                field = &sPar.depth;
            else if (key == "mate")
                field = &sPar.mate;
            else if (key == "movetime") {
                field = &sPar.moveTime;
                given = &sPar.moveTimeGiven;
            }
            if (field || key == "nodes") {
                // A keyword at the very end of the line has no number, and its field keeps the
                // default.
                if (i >= tokens.size())
                    break;
                const std::string& num = tokens[i++];
                if (field) {
                    // An unreadable number zeroes the field and leaves its flag unset. "movetime
                    // 0" and "movetime x" both store 0, but only the first counts as given.
                    if (!readGoNumber(num, *field))
                        *field = 0;
                    else if (given)
                        *given = true;
                } else if (!readGoNumber(num, sPar.nodes)) {
                    sPar.nodes = 0;
                }
            }
        }
    }
}
