/*
 * Runs a chess game from text input: commands are tried first, and what is left is read as a move.
 * The game is the current position plus three parallel lists (moves, undo data, draw-offer flags)
 * with moveIndex as a cursor. Entries below the cursor are on the board, those from it upwards
 * were undone and can be redone. Earlier positions are not stored but recovered by unmaking moves
 * on a copy, which repetition claims, move lists and records rely on. Mate, stalemate and dead
 * positions are worked out from the board on request, while resignations and agreed or claimed
 * draws are remembered.
 */
#include "game.hpp"

#include "bitBoard.hpp"
#include "engineControl.hpp"
#include "moveGen.hpp"
#include "textio.hpp"
#include "util/output.hpp"
#include "util/timeUtil.hpp"
#include "util/util.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

namespace {

void printLine(const std::string& text) { EngineControl::writeLine(std::cout, text); }

bool startsWith(const std::string& s, const std::string& prefix) {
    // When s is shorter than prefix, compare sees only what s has and reports a difference, so no
    // length check is needed first.
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The text after the first blank; "" when there is none.
std::string afterFirstBlank(const std::string& s) {
    const size_t i = s.find(' ');
    return i == std::string::npos ? std::string() : s.substr(i + 1);
}

// Board, side to move, castling rights and en-passant square: what makes two
// positions the same for the repetition rule.
bool samePosition(const Position& a, const Position& b) {
    return std::equal(std::begin(a.squares), std::end(a.squares), std::begin(b.squares)) &&
           a.whiteToMove == b.whiteToMove && a.castleMask == b.castleMask && a.epSquare == b.epSquare;
}

}  // namespace

// Both players must be non-null, because newGame calls into them at once.
Game::Game(std::unique_ptr<Player> whitePlayer0, std::unique_ptr<Player> blackPlayer0)
    : whitePlayer(std::move(whitePlayer0)), blackPlayer(std::move(blackPlayer0)) {
    newGame();
}

void Game::newGame() {
    moveIndex = 0;
    playedMoves.clear();
    undoRecords.clear();
    drawOffers.clear();
    drawOfferPending = false;
    drawOutcome = GameOutcome::IN_PROGRESS;
    resignOutcome = GameOutcome::IN_PROGRESS;
    position = TextIO::parseFen(TextIO::startPosFEN);
    whitePlayer->clearTT();
    blackPlayer->clearTT();
    // Runs after the position is set, since the choice depends on whose turn it is.
    letHumanMove();
}

// Returns true when the text was consumed as a command or played as a move, and false when it was
// neither. A command that only printed an error can still count as consumed.
bool Game::processString(const std::string& str) {
    numberRejected = false;
    if (handleCommand(str))
        return true;
    // A command word whose number did not parse is not a move in disguise: the move
    // reader would skip the letters it does not know and find one in "time5000".
    if (numberRejected)
        return false;
    // Commands such as undo and new were handled above and still work after the game has ended;
    // only further moves are refused.
    if (outcome() != GameOutcome::IN_PROGRESS)
        return false;
    const Move m = TextIO::parseMoveText(position, str);
    if (m.isEmpty())
        return false;
    UndoInfo ui;
    position.makeMove(m, ui);
    TextIO::validateEnPassantSquare(position);
    // A new move after undo discards the redo tail. With five moves played and moveIndex 3,
    // entries 3 and 4 go, the new move becomes entry 3 and moveIndex becomes 4. All three lists
    // must be cut together, or their indexes no longer match.
    if (moveIndex < int(playedMoves.size())) {
        playedMoves.resize(moveIndex);
        undoRecords.resize(moveIndex);
        drawOffers.resize(moveIndex);
    }
    playedMoves.push_back(m);
    undoRecords.push_back(ui);
    // A pending offer is attached to the move that carries it, then the flag is cleared so that
    // the next move does not repeat it.
    drawOffers.push_back(drawOfferPending);
    moveIndex++;
    drawOfferPending = false;
    return true;
}

// Returns false for text that is not a command, which lets processString try it as a move.
// numberRejected is the exception that stops this.
bool Game::handleCommand(const std::string& moveStr) {
    if (moveStr == "new") {
        newGame();
        return true;
    }
    if (moveStr == "undo") {
        if (moveIndex <= 0) {
            printLine("Nothing to undo");
            return true;
        }
        // The entries stay in the lists so that redo can replay them; only the cursor moves.
        moveIndex--;
        position.unMakeMove(playedMoves[moveIndex], undoRecords[moveIndex]);
        drawOfferPending = false;
        drawOutcome = GameOutcome::IN_PROGRESS;
        resignOutcome = GameOutcome::IN_PROGRESS;
        // Taking back one move passes the turn to the other colour. Swapping the players as well
        // keeps the same player to move, so a human who undoes is not answered at once by the
        // engine.
        return handleCommand("swap");
    }
    if (moveStr == "redo") {
        if (moveIndex >= int(playedMoves.size())) {
            printLine("Nothing to redo");
            return true;
        }
        position.makeMove(playedMoves[moveIndex], undoRecords[moveIndex]);
        moveIndex++;
        drawOfferPending = false;
        return handleCommand("swap");
    }
    if (moveStr == "swap" || moveStr == "go") {
        std::swap(whitePlayer, blackPlayer);
        return true;
    }
    if (moveStr == "list") {
        printMoveList();
        return true;
    }
    if (moveStr.size() >= 7 && startsWith(moveStr, "setpos ")) {
        const std::string fen = afterFirstBlank(moveStr);
        try {
            // Parsing comes before the reset, so a FEN that throws leaves the current game
            // untouched.
            const Position newPos = TextIO::parseFen(fen);
            handleCommand("new");
            position = newPos;
            letHumanMove();
        } catch (const ChessParseError& e) {
            printLine("Invalid FEN: " + fen + " (" + e.what() + ")");
        }
        return true;
    }
    if (moveStr == "getpos") {
        printLine(TextIO::writeFen(position));
        return true;
    }
    if (moveStr.size() >= 5 && startsWith(moveStr, "draw ")) {
        if (outcome() != GameOutcome::IN_PROGRESS)
            return true;
        return handleDrawCommand(afterFirstBlank(moveStr));
    }
    if (moveStr == "resign") {
        // A game that is already decided keeps its result.
        if (outcome() == GameOutcome::IN_PROGRESS)
            resignOutcome = position.whiteToMove ? GameOutcome::WHITE_RESIGNS : GameOutcome::BLACK_RESIGNS;
        return true;
    }
    const bool hasBlank = moveStr.find(' ') != std::string::npos;
    // Without a blank the whole word becomes the argument, so "time5000" reaches the number parser
    // complete and is rejected there, and a bare "book" matches neither on nor off.
    const std::string arg = hasBlank ? afterFirstBlank(moveStr) : moveStr;
    if (startsWith(moveStr, "book"))
        return handleBookCommand(arg);
    if (startsWith(moveStr, "time")) {
        int t = 0;
        if (!parseNumber(arg, t)) {
            printLine("Can not parse number: " + arg);
            numberRejected = true;
            return false;
        }
        // An out-of-range number has already been reported, so the command counts as consumed and
        // the old limits stay.
        if (!validTimeLimit(t, arg))
            return true;
        whitePlayer->timeLimit(t, t);
        blackPlayer->timeLimit(t, t);
        return true;
    }
    if (startsWith(moveStr, "perft ")) {
        int depth = 0;
        if (!parseNumber(arg, depth)) {
            printLine("Can not parse number: " + arg);
            numberRejected = true;
            return false;
        }
        if (depth > MAX_PERFT_DEPTH) {
            printLine("perft depth " + std::to_string(depth) + " is too large, at most " +
                      std::to_string(MAX_PERFT_DEPTH));
            return true;
        }
        const int64_t t0 = monotonicMillis();
        // The count makes and unmakes moves on a copy, so the game position is not involved.
        Position pos = position;
        const uint64_t nodes = perft(pos, depth);
        const int64_t t1 = monotonicMillis();
        char buf[128];
        std::snprintf(buf, sizeof(buf), "perft(%d) = %llu, t=%.3fs", depth,
                      static_cast<unsigned long long>(nodes), (t1 - t0) * 0.001);
        printLine(buf);
        return true;
    }
    return false;
}

bool Game::validTimeLimit(int t, const std::string& text) {
    // A negative time is no limit to the search, so the move would never come; 0 leaves
    // no time to think at all.
    if (t > 0)
        return true;
    printLine("Time must be a positive number of milliseconds: " + text);
    return false;
}

bool Game::handleBookCommand(const std::string& arg) {
    if (arg == "off" || arg == "on") {
        whitePlayer->useBook(arg == "on");
        blackPlayer->useBook(arg == "on");
        return true;
    }
    return false;
}

// Takes the text after "draw ". A claim may name the move that would complete it, as in "rep Nf3";
// it is then judged on the position after that move.
bool Game::handleDrawCommand(const std::string& drawCmd) {
    const bool repClaim = startsWith(drawCmd, "rep");
    if (repClaim || startsWith(drawCmd, "50")) {
        const std::string moveText = afterFirstBlank(drawCmd);
        const Move m = moveText.empty() ? Move() : TextIO::parseMoveText(position, moveText);
        Position after = position;
        if (!m.isEmpty()) {
            UndoInfo ui;
            after.makeMove(m, ui);
            TextIO::validateEnPassantSquare(after);
        }
        bool valid;
        if (repClaim) {
            // The claimed position against every position of the game, itself included.
            int count = 1 + (m.isEmpty() ? 0 : samePosition(position, after));
            Position pos = position;
            for (int i = moveIndex - 1; i >= 0; i--) {
                pos.unMakeMove(playedMoves[i], undoRecords[i]);
                count += samePosition(pos, after);
            }
            valid = count >= 3;
        } else {
            // The clock counts half moves, so 100 means fifty by each side. A claim with a quiet
            // move succeeds from a clock of 99.
            valid = after.halfMoveClock >= 100;
        }
        if (valid) {
            // The named move is not played on a valid claim; it is only kept as text for
            // outcomeText.
            drawOutcome = repClaim ? GameOutcome::DRAW_BY_REPETITION : GameOutcome::DRAW_BY_50_MOVE_RULE;
            claimMoveText = m.isEmpty() ? std::string() : TextIO::formatMoveText(position, m, false);
        } else {
            // A failed claim turns into a draw offer, and its move, if any, is played and carries
            // the offer. Without a move the offer waits for the next one played.
            drawOfferPending = true;
            if (!m.isEmpty())
                processString(moveText);
        }
        return true;
    }
    if (drawCmd.size() >= 6 && startsWith(drawCmd, "offer ")) {
        drawOfferPending = true;
        const std::string moveText = afterFirstBlank(drawCmd);
        if (!TextIO::parseMoveText(position, moveText).isEmpty())
            processString(moveText);
        return true;
    }
    if (drawCmd == "accept") {
        // Only an offer attached to the latest move on the board can be accepted, not one still
        // pending.
        if (lastMoveOffersDraw())
            drawOutcome = GameOutcome::DRAW_BY_AGREEMENT;
        return true;
    }
    return false;
}

// The board takes precedence over stored results: with no legal move it is mate or stalemate, and
// with too little material a draw, even after a resignation. Stored resignation comes before a
// stored draw.
int Game::outcome() {
    const MoveList moves = MoveGenerator::legalMoves(position);
    if (moves.size > 0) {
        if (mateImpossible(position))
            return GameOutcome::DRAW_BY_IMPOSSIBILITY;
        return resignOutcome != GameOutcome::IN_PROGRESS ? resignOutcome : drawOutcome;
    }
    if (MoveGenerator::inCheck(position))
        return position.whiteToMove ? GameOutcome::BLACK_MATES : GameOutcome::WHITE_MATES;
    return position.whiteToMove ? GameOutcome::WHITE_STALEMATED : GameOutcome::BLACK_STALEMATED;
}

// True for bare kings, a single minor piece, or any number of bishops all on one square colour.
// Two knights, or a knight with a bishop, return false, so such a game goes on.
bool Game::mateImpossible(const Position& pos) {
    const uint64_t* bb = pos.pieceBB;
    if (bb[Piece::WQUEEN] | bb[Piece::BQUEEN] | bb[Piece::WROOK] | bb[Piece::BROOK] | bb[Piece::WPAWN] |
        bb[Piece::BPAWN])
        return false;
    const uint64_t knights = bb[Piece::WKNIGHT] | bb[Piece::BKNIGHT];
    const uint64_t bishops = bb[Piece::WBISHOP] | bb[Piece::BBISHOP];
    if (BitBoard::bitCount(knights | bishops) < 2)
        return true;
    return knights == 0 && ((bishops & BB::LIGHT_SQUARES) == 0 || (bishops & ~BB::LIGHT_SQUARES) == 0);
}

std::string Game::outcomeText() {
    const int o = outcome();
    std::string claim;
    if (!claimMoveText.empty())
        claim = " [" + claimMoveText + "]";
    switch (o) {
    case GameOutcome::WHITE_MATES:
        return "Game over, white mates!";
    case GameOutcome::BLACK_MATES:
        return "Game over, black mates!";
    case GameOutcome::WHITE_STALEMATED:
    case GameOutcome::BLACK_STALEMATED:
        return "Game over, draw by stalemate!";
    case GameOutcome::DRAW_BY_REPETITION:
        return "Game over, draw by repetition!" + claim;
    case GameOutcome::DRAW_BY_50_MOVE_RULE:
        return "Game over, draw by 50 move rule!" + claim;
    case GameOutcome::DRAW_BY_IMPOSSIBILITY:
        return "Game over, draw by impossibility of mate!";
    case GameOutcome::DRAW_BY_AGREEMENT:
        return "Game over, draw by agreement!";
    case GameOutcome::WHITE_RESIGNS:
        return "Game over, white resigns!";
    case GameOutcome::BLACK_RESIGNS:
        return "Game over, black resigns!";
    default:
        return "";
    }
}

std::string Game::resultText() {
    switch (outcome()) {
    case GameOutcome::IN_PROGRESS:
        return "*";
    case GameOutcome::WHITE_MATES:
    case GameOutcome::BLACK_RESIGNS:
        return "1-0";
    case GameOutcome::BLACK_MATES:
    case GameOutcome::WHITE_RESIGNS:
        return "0-1";
    // Everything not listed above scores as a draw, so a new decisive outcome needs its own case
    // here.
    default:
        return "1/2-1/2";
    }
}

// Indexes by the cursor rather than taking the last element, which may belong to an undone move.
bool Game::lastMoveOffersDraw() const { return moveIndex > 0 && drawOffers[moveIndex - 1]; }

void Game::letHumanMove() {
    if (!playerToMove().isHumanPlayer())
        std::swap(whitePlayer, blackPlayer);
}

// Fills out with the earlier positions since the last capture or pawn move, oldest first and
// without the current one. A clock of 3 yields three positions if that many moves were played;
// after setpos there may be fewer moves than the clock says, so moveIndex bounds the loop too.
void Game::repetitionHistory(std::vector<Position>& out) const {
    out.clear();
    Position pos = position;
    for (int i = moveIndex - 1; i >= 0 && pos.halfMoveClock > 0; i--) {
        pos.unMakeMove(playedMoves[i], undoRecords[i]);
        out.push_back(pos);
    }
    std::reverse(out.begin(), out.end());
}

// Unmaking every move on the board also gives the right start for games begun with setpos.
Position Game::firstPosition() const {
    Position pos = position;
    for (int i = moveIndex - 1; i >= 0; i--)
        pos.unMakeMove(playedMoves[i], undoRecords[i]);
    return pos;
}

std::string Game::moveListText(bool compact) {
    Position pos = firstPosition();
    std::string ret;
    std::string w, b;
    auto emitLine = [&](int moveNo) {
        // White's column is empty only when the list starts with Black to move.
        if (w.empty())
            w = "...";
        if (compact) {
            ret += std::to_string(moveNo) + ". " + w + " " + b + " ";
        } else {
            char buf[64];
            std::snprintf(buf, sizeof(buf), "%3d.  %-10s %-10s\n", moveNo, w.c_str(), b.c_str());
            ret += buf;
        }
        w.clear();
        b.clear();
    };
    for (int i = 0; i < moveIndex; i++) {
        std::string s = TextIO::formatMoveText(pos, playedMoves[i], false);
        if (drawOffers[i])
            s += " (d)";
        if (pos.whiteToMove) {
            w = s;
        } else {
            b = s;
            // Called before Black's move is made, because that move would advance the full-move
            // number.
            emitLine(pos.fullMoveCounter);
        }
        UndoInfo ui;
        pos.makeMove(playedMoves[i], ui);
    }
    // Prints a last line when White moved and Black has not yet replied.
    if (!w.empty() || !b.empty())
        emitLine(pos.fullMoveCounter);
    const std::string result = resultText();
    if (result != "*") {
        ret += result;
        if (!compact)
            ret += '\n';
    }
    return ret;
}

void Game::printMoveList() { Output::writeLines(std::cout, moveListText(false)); }

uint64_t Game::perft(Position& pos, int depth) {
    // The count is defined for depths of 0 and more; a negative one counts as 0.
    return depth <= 0 ? 1 : perftCount(pos, depth);
}

// Counts the leaf positions of the legal move tree. From the start position depth 2 gives 400: 20
// moves with 20 replies each. Each move is unmade before the next, so pos comes back unchanged.
uint64_t Game::perftCount(Position& pos, int depth) {
    if (depth <= 0)
        return 1;
    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);
    // Legal moves are the leaves at this depth, so their number is the answer without making them.
    if (depth == 1)
        return uint64_t(moves.size);
    uint64_t sum = 0;
    for (int i = 0; i < moves.size; i++) {
        UndoInfo ui;
        pos.makeMove(moves.m[i], ui);
        sum += perftCount(pos, depth - 1);
        pos.unMakeMove(moves.m[i], ui);
    }
    return sum;
}

Move Game::lastMove() const { return moveIndex > 0 ? playedMoves[moveIndex - 1] : Move(); }

// Writes three strings: the starting FEN, the moves each preceded by a blank, and the number of
// undone moves. The moves include the redo tail, so with five played and moveIndex 3 the last
// string is "2" and a reader can restore the cursor.
void Game::gameRecord(std::vector<std::string>& out) const {
    Position pos = firstPosition();
    out.clear();
    out.push_back(TextIO::writeFen(pos));
    std::string moves;
    for (const Move& m : playedMoves) {
        moves += ' ';
        moves += TextIO::formatMoveText(pos, m, false);
        UndoInfo ui;
        pos.makeMove(m, ui);
    }
    out.push_back(moves);
    out.push_back(std::to_string(playedMoves.size() - size_t(moveIndex)));
}
