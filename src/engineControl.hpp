#pragma once
// Runs searches for the UCI protocol. Owns the search tables for the life of the
// UCI loop, replays the interface's moves into the root position, computes the
// limits, starts one search thread per "go", handles "stop" and "ponderhit",
// writes "bestmove" and applies option changes, at once or after the search.
//
// Threads: every public operation runs on the UCI thread. The search thread
// writes "info" (without a lock) and "bestmove" (under threadMutex). Option
// values change only while no search thread exists: a change that arrives
// during a search waits in pendingOptions and the search thread applies it
// after its "bestmove". No search thread outlives this object: a thread that
// ended on its own leaves its handle in finishedThread, which the next
// stopSearch (or the destructor) joins.
#include "evaluate.hpp"
#include "history.hpp"
#include "killerTable.hpp"
#include "parallel.hpp"
#include "position.hpp"
#include "search.hpp"
#include "timeAllocation.hpp"
#include "transpositionTable.hpp"
#include "treeLogger.hpp"
#include "types.hpp"

#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

class EngineControl {
public:
    explicit EngineControl(std::ostream& os);
    ~EngineControl();
    EngineControl(const EngineControl&) = delete;
    EngineControl& operator=(const EngineControl&) = delete;

    // Stop any running search, then search pos after moves under the limits of sPar.
    void startSearch(const Position& pos, const std::vector<Move>& moves, const SearchParams& sPar);
    // The same without limits; the limits of sPar take effect at ponderHit.
    void startPonder(const Position& pos, const std::vector<Move>& moves, const SearchParams& sPar);
    // Ends the running search, if any, and waits until its "bestmove" is written.
    void stopSearch();
    // Turns the ponder search into a normal one, counting the time already spent.
    void ponderHit();
    // New weak-play seed and cleared tables. Stops a running search first, so
    // that the tables are never cleared under it.
    void newGame();
    // Sets an option by name (any case). With deferIfBusy set and a search
    // running, the change waits until that search has written "bestmove".
    void setOption(const std::string& optionName, const std::string& optionValue, bool deferIfBusy);

    // The "option" lines of every registered option, with their defaults.
    static void printOptions(std::ostream& os);
    // UCI move text; "0000" for the empty move.
    static std::string moveToString(const Move& m);
    // Whether m (from, to, promotion) is a legal move in pos.
    static bool isLegalMove(const Position& pos, const Move& m);
    // Writes text and a line feed through the engine's one line writer (Output), so
    // that lines written by different threads never mix inside a line.
    static void writeLine(std::ostream& os, std::string text);

    // Prints the search's progress as "info" lines, from the search thread.
    class SearchListener : public Search::Listener {
    public:
        explicit SearchListener(std::ostream& os0) : os(os0) {}
        void notifyDepth(int depth) override;
        void notifyCurrMove(const Move& m, int moveNr) override;
        void notifyPV(int depth, int score, int time, uint64_t nodes, int nps, bool isMate, bool upperBound,
                      bool lowerBound, const std::vector<Move>& pv, int multiPVIndex,
                      uint64_t tbHits) override;
        void notifyStats(uint64_t nodes, int nps, uint64_t tbHits, int time) override;

    private:
        std::ostream& os;
    };

    // For tests: the table and the state of the last search set-up.
    TranspositionTable& getTT() { return tt; }
    const ParallelData& getParallelData() const { return pd; }
    const Position& getPos() const { return pos; }
    const std::vector<uint64_t>& getPosHashList() const { return posHashList; }
    int getPosHashListSize() const { return posHashListSize; }
    TimeLimits getTimeLimits() const {
        return TimeLimits{minTimeLimit, maxTimeLimit, earlyStopPercentage, maxDepth, maxNodes};
    }
    bool isSearching();
    Move getPonderMove(Position pos, const Move& m);

private:
    void setupPosition(Position pos, const std::vector<Move>& moves);
    void startThread(int minTime, int maxTime, int earlyStop, int maxDepth, int64_t maxNodes);
    void computeTimeLimit(const SearchParams& sPar);
    void setupTT();
    // Makes the helpers the Threads option asks for, with their tables.
    void setupHelpers();
    // The Threads option within what this program can run.
    int usableThreads() const;
    // Says so in an "info string" line when the Threads option cannot be had.
    void reportThreadCap();
    static void applyOption(const std::string& optionName, const std::string& optionValue);
    void searchThreadBody(std::shared_ptr<Search> search, bool ownBook, bool analysis,
                          std::shared_ptr<MoveList> rootMoves, int maxDepth, int64_t maxNodes, int maxPV,
                          int minProbeDepth);
    // Takes the time since the "go" off the search's time limits, if it has any.
    void chargeTimeBeforeSearch(Search& search);

    std::ostream& os;

    int hashListenerId = 0;
    int clearHashListenerId = 0;
    int threadsListenerId = 0;
    // Helpers that could be started when more were asked for; no limit until then.
    int helperLimit = INT_MAX;

    // Guarded by threadMutex: engineThread, finishedThread, sc (its replacement
    // and emptying), pendingOptions, the decision to defer, the "bestmove" line.
    std::map<std::string, std::string> pendingOptions;
    std::shared_ptr<std::thread> engineThread;
    std::shared_ptr<std::thread> finishedThread;
    std::mutex threadMutex;
    std::atomic<bool> shouldDetach{true};  // no "stop" waits for the thread
    std::shared_ptr<Search> sc;

    TranspositionTable tt;
    ParallelData pd;
    KillerMoves kt;
    HistoryTable ht;
    std::unique_ptr<EvalHashTables> et;
    TreeLoggerWriter treeLog;
    SearchTableRefs tables;

    // The root of the next or current search; written only while no search runs.
    Position pos;
    std::vector<uint64_t> posHashList;
    int posHashListSize = 0;

    std::atomic<bool> ponder{false};  // polled by the search thread
    bool onePossibleMove = false;
    std::atomic<bool> infinite{false};  // polled by the search thread

    // Limits of the current search, -1 meaning none; UCI thread only.
    int minTimeLimit = -1;
    int maxTimeLimit = -1;
    int earlyStopPercentage = -1;
    int maxDepth = -1;
    int64_t maxNodes = -1;

    std::vector<Move> searchMoves;
    uint64_t randomSeed = 0;
    // When the current search's "go" came: the interface's clock runs from there.
    int64_t goMillis = 0;
};
