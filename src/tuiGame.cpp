/*
 * Runs the console game as a loop of show, ask and act, and scores the computer player on files of
 * test positions. Each turn play prints the state held by the base class, gets a command string
 * from the player to move and hands it to processString. handleCommand offers a string to the base
 * game first and handles its own commands only when that declines. A test suite borrows the game's
 * computer player but sets up its own Position for each line, so the board being played stays as
 * it was.
 */
#include "tuiGame.hpp"

#include "computerPlayer.hpp"
#include "engineControl.hpp"
#include "evaluate.hpp"
#include "textio.hpp"
#include "uciProtocol.hpp"
#include "util/output.hpp"
#include "util/util.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {
void printLine(const std::string& text) { EngineControl::writeLine(std::cout, text); }

// No position with its best moves comes near this; a longer line is not read into memory.
constexpr size_t MAX_SUITE_LINE = 65536;

// TOO_LONG has to end the reading: the rest of that line is still in the stream, and another call
// would return it as a line of its own.
enum class LineRead { LINE, TOO_LONG, END };

// std::getline with a bound: a line longer than MAX_SUITE_LINE is left unread after
// that many characters.
LineRead readSuiteLine(std::istream& is, std::string& line) {
    line.clear();
    char c;
    while (is.get(c)) {
        if (c == '\n')
            return LineRead::LINE;
        // Tested before appending, so exactly 65536 characters and a newline still make a LINE;
        // one character more gives TOO_LONG.
        if (line.size() == MAX_SUITE_LINE)
            return LineRead::TOO_LONG;
        line += c;
    }
    // Reached at the end of the input. A last line without a newline still counts as a line; END
    // means that nothing was left.
    return line.empty() ? LineRead::END : LineRead::LINE;
}
}  // namespace

TUIGame::TUIGame(std::unique_ptr<Player> whitePlayer0, std::unique_ptr<Player> blackPlayer0)
    : Game(std::move(whitePlayer0), std::move(blackPlayer0)) {}

bool TUIGame::handleCommand(const std::string& moveStr) {
    if (Game::handleCommand(moveStr))
        return true;
    // The ten characters include the blank, so a bare "testsuite" is not taken here and the
    // function returns false for it.
    if (moveStr.size() >= 10 && moveStr.compare(0, 10, "testsuite ") == 0) {
        handleTestSuite(moveStr.substr(moveStr.find(' ') + 1));
        return true;
    }
    if (moveStr == "uci") {
        // The rest of the input belongs to the UCI protocol; the process ends there.
        whitePlayer.reset();
        blackPlayer.reset();
        UCIProtocol::main(true);
        // Returning would bring play back to players that were just destroyed.
        std::exit(0);
    }
    if (moveStr == "help") {
        showHelp();
        return true;
    }
    return false;
}

void TUIGame::showHelp() {
    static const char* const lines[] = {
        "Enter a move, or one of the following special commands:",
        "  new             - Start a new game",
        "  undo            - Undo last half-move",
        "  redo            - Redo next half-move",
        "  swap            - Swap sides",
        "  go              - Same as swap",
        "  list            - List all moves in current game",
        "  setpos FEN      - Set a position using a FEN string",
        "  getpos          - Print current position in FEN notation",
        "  draw rep [move] - Claim draw by repetition",
        "  draw 50 [move]  - Claim draw by 50-move rule",
        "  draw offer move - Play move and offer draw",
        "  draw accept     - Accept a draw offer",
        "  resign          - Resign the current game",
        "  testsuite filename maxtime",
        "  book on|off     - Turn opening book on/off",
        "  time t          - Set computer thinking time, ms",
        "  perft d         - Run perft test to depth d",
        "  uci             - Switch to uci protocol.",
        "  help            - Show this help",
        "  quit            - Terminate program",
    };
    std::string text;
    for (const char* l : lines)
        text += std::string(l) + "\n";
    Output::writeLines(std::cout, text);
}

void TUIGame::play() {
    handleCommand("new");
    std::vector<Position> history;
    while (true) {
        if (moveIndex > 0) {
            // The move is taken back on a copy, because its text, its number and the side that
            // made it all belong to the position before it.
            Position before = position;
            before.unMakeMove(playedMoves[moveIndex - 1], undoRecords[moveIndex - 1]);
            std::string line = "Last move: " + std::to_string(before.fullMoveCounter) +
                               (before.whiteToMove ? "." : "...") + " " +
                               TextIO::formatMoveText(before, playedMoves[moveIndex - 1], false);
            if (lastMoveOffersDraw())
                line += " (offer draw)";
            printLine(line);
        }
        {
            // The evaluator uses these tables by reference, so they are declared first and outlive
            // it. The block ends its life before getCommand waits for an answer.
            auto et = Evaluator::createHashTables();
            Evaluator eval(*et);
            int score = eval.evaluate(position);
            // The sign flips when Black is to move: a score of -30 then prints as 0.30.
            if (!position.whiteToMove)
                score = -score;
            char buf[64];
            std::snprintf(buf, sizeof(buf), "Eval: %.2f", score / 100.0);
            printLine(buf);
        }
        Output::writeLines(std::cout, TextIO::boardDiagram(position));
        const std::string outcomeStr = outcomeText();
        if (!outcomeStr.empty())
            printLine(outcomeStr);
        // A finished game does not leave the loop; a player is still asked for a command.
        if (outcome() != GameOutcome::IN_PROGRESS)
            letHumanMove();

        repetitionHistory(history);
        const std::string cmd = playerToMove().getCommand(position, lastMoveOffersDraw(), history);
        if (cmd == "quit")
            return;
        if (!processString(cmd))
            printLine("Invalid move: " + cmd);
    }
}

void TUIGame::handleTestSuite(const std::string& cmd) {
    // The first blank ends the file name, so a name cannot contain one. "suite.txt 1000" gives
    // "suite.txt" and "1000".
    const size_t blank = cmd.find(' ');
    if (blank == std::string::npos)
        return;
    const std::string fileName = cmd.substr(0, blank);
    const std::string timeStr = cmd.substr(blank + 1);
    int timeLimit = 0;
    {
        std::istringstream is(timeStr);
        is >> timeLimit;
        // Extraction also fails for a number too large for int, so that is reported here as well.
        if (is.fail()) {
            printLine("Error parsing number: " + timeStr);
            return;
        }
    }
    if (!validTimeLimit(timeLimit, timeStr))
        return;

    // Only a regular file: opening a FIFO would wait for a writer, a device may never
    // end, and a directory holds no lines.
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (stat(fileName.c_str(), &st) != 0) {
        printLine("Can not open file: " + fileName);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        printLine("Not a regular file: " + fileName);
        return;
    }
    std::ifstream is(fileName);
    // Opening can still fail after stat succeeded, for example without read permission.
    if (!is) {
        printLine("Can not open file: " + fileName);
        return;
    }
    // White's player is used unless it is human, then Black's. With two humans the cast gives
    // null.
    Player* player = whitePlayer->isHumanPlayer() ? blackPlayer.get() : whitePlayer.get();
    auto* computer = dynamic_cast<ComputerPlayer*>(player);
    if (!computer) {
        printLine("No computer player available");
        return;
    }

    // Counts every line read, comments and blank ones too, so messages match the file; tested
    // counts only searched positions.
    int lineNo = 0;
    int tested = 0;
    int found = 0;
    try {
        // A read error surfaces as an exception.
        is.exceptions(std::ifstream::badbit);
        std::string line;
        // The end of the file sets failbit, not badbit, so it arrives as END instead of an
        // exception.
        for (LineRead r; (r = readSuiteLine(is, line)) != LineRead::END;) {
            lineNo++;
            if (r == LineRead::TOO_LONG) {
                printLine("Parse error, line " + std::to_string(lineNo) + ": Line longer than " +
                          std::to_string(MAX_SUITE_LINE) + " characters");
                return;
            }
            // readSuiteLine stops only at the line feed, so a file with CR LF endings leaves the
            // CR. Without this its blank lines would not look empty.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            const size_t i = line.find(" bm ");
            // A missing " bm " makes j npos too, so one test covers both errors. With " bm " at 50
            // and ';' at 58, the moves are the 4 characters from 54; text after the ';' is
            // ignored.
            const size_t j = i == std::string::npos ? i : line.find(';', i);
            if (j == std::string::npos) {
                printLine("Parse error, line:" + std::to_string(lineNo));
                return;
            }
            Position pos = TextIO::parseFen(line.substr(0, i));
            const std::string bmText = line.substr(i + 4, j - (i + 4));
            if (perftCount(pos, 1) == 0) {
                // Nothing to search and no best move to compare with.
                printLine("No legal move, line:" + std::to_string(lineNo));
                continue;
            }

            // Entries stored for earlier positions must not help this search.
            computer->clearTT();
            const auto [best, pvText] = computer->searchPosition(pos, timeLimit);
            std::vector<std::string> words;
            splitWords(bmText, words);
            bool correct = false;
            for (const std::string& w : words) {
                const Move m = TextIO::parseMoveText(pos, w);
                // An unreadable move ends the whole run through the handler below. Words after a
                // match are not parsed, so a bad one there goes unnoticed.
                if (m.isEmpty())
                    throw ChessParseError("Invalid move " + w);
                // Move equality ignores the score, so the searched move matches the parsed one
                // although it carries a score.
                if (m == best) {
                    correct = true;
                    break;
                }
            }
            tested++;
            if (correct)
                found++;
            char buf[64];
            std::snprintf(buf, sizeof(buf), "%3d %6s %6d %d %3d/%3d ", lineNo,
                          TextIO::formatMoveText(pos, best, false).c_str(), best.score, correct ? 1 : 0,
                          found, tested);
            // The move list and the line of play have no fixed length, so they are joined as
            // strings and kept out of the 64-byte buffer.
            printLine(buf + bmText + " : " + pvText);
        }
    } catch (const ChessParseError& e) {
        printLine("Parse error, line " + std::to_string(lineNo) + ": " + e.what());
    } catch (const std::ios_base::failure& e) {
        printLine(std::string("IO error: ") + e.what());
    }
}
