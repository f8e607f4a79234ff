#pragma once
// The engine as a console-game player, and the one-time engine set-up shared by
// every mode. It searches on the calling thread, without helper threads: a book
// move when the book has one, else a search with fixed limits, replaced by a
// draw claim when one holds and the search sees no advantage.
#include "book.hpp"
#include "evaluate.hpp"
#include "parallel.hpp"
#include "player.hpp"
#include "transpositionTable.hpp"
#include "types.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Search;

class ComputerPlayer : public Player {
public:
    // "Olvar 1.06", with " 32-bit" in the 32-bit programs. Set before main.
    static std::string engineName;
    static void setEngineName();

    // Engine set-up: the option registry, the tablebase and evaluation listeners,
    // the piece values and the king-and-pawn table. Called by main before anything
    // else; running it again adds the listeners again, which recompute the same state.
    static void initEngine();

    ComputerPlayer();
    ComputerPlayer(const ComputerPlayer&) = delete;
    ComputerPlayer& operator=(const ComputerPlayer&) = delete;

    // "swap" without a legal move. drawOffer is ignored: the engine never accepts.
    std::string getCommand(const Position& pos, bool drawOffer,
                           const std::vector<Position>& history) override;
    bool isHumanPlayer() const override { return false; }
    void useBook(bool bookOn) override { bookEnabled = bookOn; }
    void timeLimit(int minTimeLimit, int maxTimeLimit) override;
    void clearTT() override { tt.clear(); }

    // A draw claim for the side to move in pos, or "": "draw 50" / "draw rep" when
    // the claim holds now, "draw 50 MOVE" / "draw rep MOVE" when it holds after move.
    // posHashList holds the keys of the posHashListSize positions before pos; the
    // key of pos is written at index posHashListSize.
    static std::string canClaimDraw(const Position& pos, std::vector<uint64_t>& posHashList,
                                    int posHashListSize, const Move& move);

    // Fixed-time search without book or draw claims: the best move with its score,
    // and its SAN followed by the principal variation.
    std::pair<Move, std::string> searchPosition(const Position& pos, int maxTimeMillis);

    TranspositionTable& getTT() { return tt; }

private:
    bool verbose = true;
    int minTimeLimit = 10000;
    int maxTimeLimit = 10000;
    int maxDepth = 100;
    int maxNodes = -1;
    TranspositionTable tt;
    ParallelData pd;
    std::unique_ptr<EvalHashTables> et;
    Book book;
    bool bookEnabled = true;
    Search* currentSearch = nullptr;  // only while getCommand searches
};
