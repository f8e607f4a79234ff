#pragma once
// One chess game between two players: the position, every move with what is
// needed to take it back (undo/redo), draw offers, claims and resignations, and
// the outcome. Text becomes game actions through processString: a console
// command, else a move in SAN, long or coordinate notation. Output goes to
// standard output, one flushed line at a time.
#include "player.hpp"
#include "position.hpp"
#include "types.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GameOutcome {
    static constexpr int IN_PROGRESS = 0;
    static constexpr int WHITE_MATES = 1;
    static constexpr int BLACK_MATES = 2;
    static constexpr int WHITE_STALEMATED = 3;
    static constexpr int BLACK_STALEMATED = 4;
    static constexpr int DRAW_BY_REPETITION = 5;
    static constexpr int DRAW_BY_50_MOVE_RULE = 6;
    static constexpr int DRAW_BY_IMPOSSIBILITY = 7;
    static constexpr int DRAW_BY_AGREEMENT = 8;
    static constexpr int WHITE_RESIGNS = 9;
    static constexpr int BLACK_RESIGNS = 10;
};

class Game {
public:
    Game(std::unique_ptr<Player> whitePlayer, std::unique_ptr<Player> blackPlayer);
    virtual ~Game() = default;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // True when str was a command or a move that was played.
    bool processString(const std::string& str);
    // True when moveStr was one of this class's commands; derived games add theirs.
    virtual bool handleCommand(const std::string& moveStr);

    int outcome();
    std::string outcomeText();
    std::string resultText();

    // The last made move carried a draw offer.
    bool lastMoveOffersDraw() const;
    // Swaps the players when the side to move is not played by a human.
    void letHumanMove();
    // The positions since the last capture or pawn move, oldest first, up to
    // the one before the current position.
    void repetitionHistory(std::vector<Position>& out) const;

    std::string moveListText(bool compact);
    void printMoveList();

    // Each perft level keeps a 4 KB move list on the stack: 200 levels stay under 1 MB,
    // well inside any thread's stack (8 MB hold about 1990), and already far beyond any
    // depth a count could finish. The "perft" command refuses deeper ones.
    static constexpr int MAX_PERFT_DEPTH = 200;
    static_assert(MAX_PERFT_DEPTH * sizeof(MoveList) < (1 << 20));

    // Leaves of the legal-move tree; 1 for a depth of 0 or less. depth <= MAX_PERFT_DEPTH.
    static uint64_t perft(Position& pos, int depth);
    static uint64_t perftCount(Position& pos, int depth);

    // The last made move, or the empty move.
    Move lastMove() const;
    // Neither side can mate with the material on the board.
    static bool mateImpossible(const Position& pos);
    // The FEN of the first position, every move of the game (redo tail included)
    // as SAN with a blank before each, and the length of the redo tail.
    void gameRecord(std::vector<std::string>& out) const;

    const Position& getPosition() const { return position; }
    int getMoveIndex() const { return moveIndex; }
    int playedMoveCount() const { return int(playedMoves.size()); }
    Player& getWhitePlayer() { return *whitePlayer; }
    Player& getBlackPlayer() { return *blackPlayer; }

protected:
    // The player of the side to move.
    Player& playerToMove() { return position.whiteToMove ? *whitePlayer : *blackPlayer; }
    // The game's first position: the current one with every made move taken back.
    Position firstPosition() const;
    // A thinking time in milliseconds must be positive; otherwise says so (text is
    // the number as typed) and returns false.
    static bool validTimeLimit(int t, const std::string& text);

    std::unique_ptr<Player> whitePlayer;
    std::unique_ptr<Player> blackPlayer;
    std::vector<Move> playedMoves;
    std::vector<UndoInfo> undoRecords;
    std::vector<bool> drawOffers;
    int moveIndex = 0;  // moves of playedMoves on the board; the rest is the redo tail
    Position position;
    std::string claimMoveText;  // SAN of the move named in the last valid claim
    int resignOutcome = GameOutcome::IN_PROGRESS;
    bool drawOfferPending = false;  // goes with the next move made
    int drawOutcome = GameOutcome::IN_PROGRESS;
    // Set by handleCommand when a command word reported a number it could not parse:
    // processString then plays nothing.
    bool numberRejected = false;

private:
    bool handleDrawCommand(const std::string& drawCmd);
    bool handleBookCommand(const std::string& arg);
    void newGame();
};
