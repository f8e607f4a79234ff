/*
 * Turns UCI commands into searches and their results into output lines. A "go" replays the game
 * into pos, computes the limits and starts one thread, which tries the book, searches, waits while
 * pondering or infinite, and writes "bestmove". threadMutex ties the two threads together: it
 * covers the handles, sc, the queued options and that final step. A stop sets the limits to zero
 * and joins the thread, so code that changes the root or clears the tables calls stopSearch first.
 * Option changes reach the tables through listeners registered in the constructor.
 */
#include "engineControl.hpp"

#include "book.hpp"
#include "moveGen.hpp"
#include "numa.hpp"
#include "parameters.hpp"
#include "textio.hpp"
#include "util/output.hpp"
#include "util/random.hpp"
#include "util/timeUtil.hpp"
#include "util/util.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <new>
#include <pthread.h>
#include <sched.h>

namespace {

// Starts body on a new thread that first runs on the calling thread's CPU, and then
// on the caller's CPUs. A new thread is otherwise queued on another CPU, behind that
// CPU's running task: on a busy machine that took 2 to 9 ms, a bullet clock's whole
// increment. The caller (the UCI loop) blocks on its input right after, which frees
// its CPU for the new thread at once.
std::shared_ptr<std::thread> startOnThisCpu(std::function<void()> body) {
    cpu_set_t callerCpus;
    const bool known = pthread_getaffinity_np(pthread_self(), sizeof(callerCpus), &callerCpus) == 0;
    const int cpu = sched_getcpu();
    const bool pin = known && cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &callerCpus);
    if (pin) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        // A thread inherits its creator's affinity, so the caller narrows itself while it creates
        // the thread. If either side skipped the restore, that thread and the threads it starts
        // later would stay on one CPU.
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    }
    // The new thread inherits the single CPU; both get the caller's set back.
    auto thread = std::make_shared<std::thread>([pin, callerCpus, body = std::move(body)]() {
        if (pin)
            pthread_setaffinity_np(pthread_self(), sizeof(callerCpus), &callerCpus);
        body();
    });
    if (pin)
        pthread_setaffinity_np(pthread_self(), sizeof(callerCpus), &callerCpus);
    return thread;
}

}  // namespace

// Members are initialised in declaration order, so tt exists when pd takes it, and et when tables
// dereferences it. The listeners capture this; their ids are kept so that the destructor can
// remove them before the object is gone.
EngineControl::EngineControl(std::ostream& os0)
    : os(os0), tt(8), pd(tt), et(Evaluator::createHashTables()), tables{tt, kt, ht, *et} {
    NumaPlacement::instance().bindThread(0);
    hashListenerId = UciParams::hash->addListener([this]() { setupTT(); }, true);
    clearHashListenerId = UciParams::clearHash->addListener(
        [this]() {
            tt.clear();
            ht.clear();
        },
        false);
    threadsListenerId = UciParams::threads->addListener([this]() { setupHelpers(); }, true);
}

// The listeners are removed after the join, because the ending search thread may still apply
// queued options, and those changes run the listeners.
EngineControl::~EngineControl() {
    // The search thread uses the tables below: it is stopped and joined first.
    stopSearch();
    UciParams::hash->removeListener(hashListenerId);
    UciParams::clearHash->removeListener(clearHashListenerId);
    UciParams::threads->removeListener(threadsListenerId);
}

void EngineControl::setupTT() {
    int64_t hashMB = UciParams::hash->intValue();
    // The megabytes become a count of 16-byte entries, and the loop takes its log2 rounded down:
    // 100 MB gives 6553600 entries, log2Size 22, so 4194304 entries or 64 MB. A value below 1
    // gives 1024 entries, log2Size 10.
    int64_t entries = hashMB < 1 ? 1024 : hashMB * (int64_t(1) << 20) / 16;
    int log2Size = 0;
    while (entries > 1) {
        entries /= 2;
        log2Size++;
    }
    // The table refuses sizes beyond what the machine's memory (and, in 32-bit
    // programs, the address space) holds, so this also reduces such requests.
    const int wanted = log2Size;
    while (log2Size > 0) {
        try {
            tt.resize(log2Size);
            break;
        } catch (const std::bad_alloc&) {
            log2Size--;
        }
    }
    // The pages are had now, side by side, rather than one by one on the clocks
    // of the first searches.
    tt.touchMemory();
    if (log2Size < wanted)
        writeLine(os, "info string Hash " + std::to_string(hashMB) + " MB not available, using " +
                          std::to_string(tt.byteSize() >> 20) + " MB");
}

void EngineControl::setupHelpers() {
    // The helpers' objects and tables are made now, before "readyok", and not on
    // the clock of the next search; that search only starts the threads.
    pd.setNumWorkers(usableThreads() - 1);
    pd.prepareWorkers();
    reportThreadCap();
}

// With Threads 16, helperLimit 7 and a higher program maximum, the result is 8, the search thread
// included. The smaller ceiling is taken before 1 is added, since helperLimit starts at INT_MAX
// and would overflow.
int EngineControl::usableThreads() const {
    const int helpers = std::min(ParallelData::maxHelperThreads(), helperLimit);
    return std::min(UciParams::threads->intValue(), 1 + helpers);
}

void EngineControl::reportThreadCap() {
    const int wanted = UciParams::threads->intValue();
    const int used = usableThreads();
    if (used < wanted)
        writeLine(os, "info string Threads " + std::to_string(wanted) + " not available, using " +
                          std::to_string(used));
}

// goTime is read before stopSearch, because waiting for the old search already costs time on the
// new clock. goMillis is written after it, because the old thread reads goMillis in
// chargeTimeBeforeSearch. setupPosition precedes computeTimeLimit, which needs the side to move.
void EngineControl::startSearch(const Position& pos0, const std::vector<Move>& moves,
                                const SearchParams& sPar) {
    const int64_t goTime = monotonicMillis();
    stopSearch();
    goMillis = goTime;
    setupPosition(pos0, moves);
    computeTimeLimit(sPar);
    ponder = false;
    infinite = maxTimeLimit < 0 && maxDepth < 0 && maxNodes < 0;
    searchMoves = sPar.searchMoves;
    startThread(minTimeLimit, maxTimeLimit, earlyStopPercentage, maxDepth, maxNodes);
}

// The limits are computed and kept in the members, but the thread starts with -1 for all of them.
// ponderHit later hands the time limits to the running search.
void EngineControl::startPonder(const Position& pos0, const std::vector<Move>& moves,
                                const SearchParams& sPar) {
    const int64_t goTime = monotonicMillis();
    stopSearch();
    goMillis = goTime;
    setupPosition(pos0, moves);
    computeTimeLimit(sPar);
    searchMoves = sPar.searchMoves;
    ponder = true;
    infinite = false;
    startThread(-1, -1, -1, -1, -1);
}

void EngineControl::computeTimeLimit(const SearchParams& sPar) {
    TimeLimits lim;
    if (!sPar.infinite)
        lim = TimeAllocation::computeTimeLimit(sPar, pos.whiteToMove);
    minTimeLimit = lim.minTimeLimit;
    maxTimeLimit = lim.maxTimeLimit;
    earlyStopPercentage = lim.earlyStopPercentage;
    maxDepth = lim.maxDepth;
    maxNodes = lim.maxNodes;
}

// Each hash is stored before its move is made, so the list holds earlier positions and not the
// root. A move that resets halfMoveClock empties it, as older positions cannot recur: after e2e4
// e7e5 g1f3 from the start it holds one hash, that of the position before g1f3.
void EngineControl::setupPosition(Position pos0, const std::vector<Move>& moves) {
    posHashList.assign(moves.size() + 200, 0);
    posHashListSize = 0;
    for (const Move& m : moves) {
        // Bad input never reaches makeMove: the first illegal move ends the list.
        if (!isLegalMove(pos0, m))
            break;
        posHashList[posHashListSize++] = pos0.hashKey;
        UndoInfo ui;
        pos0.makeMove(m, ui);
        if (pos0.halfMoveClock == 0)
            posHashListSize = 0;
    }
    pos = pos0;
}

void EngineControl::startThread(int minTime, int maxTime, int earlyStop, int maxDepth0, int64_t maxNodes0) {
    auto search = std::make_shared<Search>(pos, posHashList, posHashListSize, tables, pd, nullptr, treeLog);
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        sc = search;
    }
    search->setListener(std::make_unique<SearchListener>(os));
    search->setStrength(UciParams::strength->intValue(), randomSeed);

    auto rootMoves = std::make_shared<MoveList>(MoveGenerator::legalMoves(pos));
    if (!searchMoves.empty())
        rootMoves->filter(searchMoves);

    onePossibleMove = false;
    // With one legal move or none, a long search gains nothing. Without a time limit the depth is
    // cut to 2; with one, a hundredth of it is kept, within 1 to 100 ms, so 5000 becomes 50. While
    // pondering there is no limit to cut yet, and onePossibleMove leaves that to ponderHit.
    if (rootMoves->size < 2 && !infinite) {
        onePossibleMove = true;
        if (!ponder) {
            if (maxTime < 1) {
                if (maxDepth0 < 0 || maxDepth0 > 2)
                    maxDepth0 = 2;
            } else {
                maxTime = std::clamp(maxTime / 100, 1, 100);
                minTime = std::clamp(minTime / 100, 1, 100);
            }
        }
    }

    const int helpers = usableThreads() - 1;
    pd.setNumWorkers(helpers);
    pd.spQueue.resetSplitDepth();
    const int running = pd.startWorkers();
    // When fewer helpers start than were asked for, that number becomes the ceiling for later
    // searches too; nothing raises helperLimit again.
    if (running < helpers) {
        helperLimit = running;
        reportThreadCap();
    }

    search->setTimeLimit(minTime, maxTime, earlyStop);

    const bool ownBook = UciParams::ownBook->boolValue();
    const bool analysis = UciParams::analyseMode->boolValue();
    const int maxPV = (infinite || analysis) ? UciParams::multiPV->intValue() : 1;
    const int minProbeDepth = UciParams::minProbeDepth->intValue();

    if (analysis) {
        // This uses the hash tables in et, which the search also uses, so it has to finish before
        // the search thread starts. The score comes from the side to move's view and is printed
        // from White's.
        Evaluator eval(*et);
        // The trace goes out as "info string" lines, so that a GUI reads only UCI.
        int score =
            eval.evaluateVerbose(pos, [this](const std::string& l) { writeLine(os, "info string " + l); });
        if (!pos.whiteToMove)
            score = -score;
        char buf[64];
        std::snprintf(buf, sizeof(buf), "info string Eval: %.2f", score / 100.0);
        writeLine(os, buf);
    } else {
        tt.nextGeneration();
    }

    shouldDetach = true;
    // The lock is held until engineThread is assigned. A search that ends at once then waits at
    // its own lock; otherwise it could reset engineThread first, and the handle stored afterwards
    // would make the engine look busy for good.
    std::lock_guard<std::mutex> lock(threadMutex);
    engineThread = startOnThisCpu([=, this]() {
        searchThreadBody(search, ownBook, analysis, rootMoves, maxDepth0, maxNodes0, maxPV, minProbeDepth);
    });
}

void EngineControl::searchThreadBody(std::shared_ptr<Search> search, bool ownBook, bool analysis,
                                     std::shared_ptr<MoveList> rootMoves, int maxDepth0, int64_t maxNodes0,
                                     int maxPV, int minProbeDepth) {
    NumaPlacement::instance().bindThread(0);
    Move m;
    if (ownBook && !analysis) {
        Book book(false, [this](const BookFileProblem& p) {
            writeLine(os, "info string BookFile " + p.fileName +
                              (p.unusable ? " gives no book moves: " : " may not be a Polyglot book: ") +
                              p.reason);
        });
        m = book.getBookMove(pos);
    }
    if (m.isEmpty()) {
        chargeTimeBeforeSearch(*search);
        m = search->iterativeDeepening(*rootMoves, maxDepth0, maxNodes0, false, maxPV, false, minProbeDepth);
    }
    // UCI allows no "bestmove" in these modes before "stop" or "ponderhit", so a book move or a
    // search that ended early waits here. stopSearch and ponderHit clear the flags.
    while (ponder || infinite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Move ponderMove = getPonderMove(pos, m);

    // Held to the end, the mutex makes the "bestmove", the release of the handles and the queued
    // options one step for setOption, isSearching and stopSearch.
    std::lock_guard<std::mutex> lock(threadMutex);
    std::string line = "bestmove ";
    line += moveToString(m);
    if (!ponderMove.isEmpty()) {
        line += " ponder ";
        line += moveToString(ponderMove);
    }
    writeLine(os, line);
    // The helpers go before any held-back option is applied, however the search
    // ended: a new table size or a cleared table must not meet a helper still
    // probing the old one.
    pd.stopWorkers();
    // shouldDetach still set means that no stop came. A thread cannot join itself, and destroying
    // a joinable std::thread terminates the program, so the handle is passed on. After a stop,
    // stopSearch holds its own copy, joins it and rescales fhInfo.
    if (shouldDetach) {
        // Nobody joins this thread now; keep the handle for the next stopSearch.
        finishedThread = engineThread;
        pd.fhInfo.reScale();
    }
    engineThread.reset();
    sc.reset();
    // Listeners such as setupTT run on this thread here. The map keeps the last value sent for
    // each name and applies them in name order, not in order of arrival.
    for (const auto& [name, value] : pendingOptions)
        applyOption(name, value);
    pendingOptions.clear();
}

// Limits of 200 and 1000 ms with 30 ms spent become 170 and 970, and neither falls below 0. A
// negative maxTime means no limit; a cleared shouldDetach means that a stop has already set its
// zeros.
void EngineControl::chargeTimeBeforeSearch(Search& search) {
    // Under the mutex, so that a "stop" (limits 0) is never overwritten. A ponder search
    // has no limits until "ponderhit", whose limits count from the search's start.
    std::lock_guard<std::mutex> lock(threadMutex);
    const int64_t spent = monotonicMillis() - goMillis;
    const int64_t maxTime = search.getMaxTimeMillis();
    if (spent <= 0 || maxTime < 0 || !shouldDetach)
        return;
    const int64_t minTime = search.getMinTimeMillis();
    search.setTimeLimit(int(std::max<int64_t>(minTime - spent, 0)),
                        int(std::max<int64_t>(maxTime - spent, 0)), search.getEarlyStopPercentage());
}

bool EngineControl::isSearching() {
    std::lock_guard<std::mutex> lock(threadMutex);
    return engineThread != nullptr;
}

// The handles are taken under the mutex but joined outside it: the ending thread needs the mutex
// for its "bestmove", so joining with it held would deadlock. sc is valid whenever engineThread
// is, because it is set earlier and both are reset in the same step.
void EngineControl::stopSearch() {
    std::shared_ptr<std::thread> myThread;
    std::shared_ptr<std::thread> doneThread;
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        myThread = engineThread;
        if (myThread) {
            sc->setTimeLimit(0, 0, -1);
            infinite = false;
            ponder = false;
            shouldDetach = false;
        }
        doneThread = std::move(finishedThread);
    }
    if (myThread)
        myThread->join();
    if (doneThread)
        doneThread->join();
    pd.stopWorkers();
    pd.fhInfo.reScale();
}

// A forced move cuts the limits to 1 ms and leaves -1 as it is. infinite is written before ponder
// is cleared: in the other order the waiting thread could see both flags false and send "bestmove"
// although the search has no limits.
void EngineControl::ponderHit() {
    std::shared_ptr<Search> search;
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        search = sc;
    }
    if (search) {
        if (onePossibleMove) {
            if (minTimeLimit > 1)
                minTimeLimit = 1;
            if (maxTimeLimit >= 2)
                maxTimeLimit = 1;
        }
        search->setTimeLimit(minTimeLimit, maxTimeLimit, earlyStopPercentage);
    }
    infinite = maxTimeLimit < 0 && maxDepth < 0 && maxNodes < 0;
    ponder = false;
}

void EngineControl::newGame() {
    stopSearch();
    Random rnd;
    randomSeed = rnd.nextU64();
    tt.clear();
    ht.clear();
}

// The check and the queueing share one lock, so the search thread cannot finish in between and
// leave the option waiting. Unknown names are dropped. Without deferIfBusy the caller must know
// that no search is running.
void EngineControl::setOption(const std::string& optionName, const std::string& optionValue,
                              bool deferIfBusy) {
    if (deferIfBusy) {
        std::lock_guard<std::mutex> lock(threadMutex);
        if (engineThread) {
            if (Parameters::instance().findParam(optionName))
                pendingOptions[optionName] = optionValue;
            return;
        }
    }
    applyOption(optionName, optionValue);
}

namespace {

bool equalsIgnoreCase(const std::string& a, const std::string& b) { return toLowerCase(a) == toLowerCase(b); }

}  // namespace

void EngineControl::applyOption(const std::string& optionName, const std::string& optionValue) {
    auto par = Parameters::instance().findParam(optionName);
    if (!par)
        return;
    if (par->type == Parameters::OptionType::STRING && equalsIgnoreCase(optionValue, "<empty>"))
        par->setFromText("");
    else
        par->setFromText(optionValue);
}

void EngineControl::printOptions(std::ostream& os) {
    std::vector<std::string> names;
    Parameters::instance().listParamNames(names);
    for (const std::string& key : names) {
        auto par = Parameters::instance().findParam(key);
        if (!par)
            continue;
        std::string line = "option name " + par->name + " type ";
        switch (par->type) {
        case Parameters::OptionType::CHECK: {
            const auto& p = static_cast<const Parameters::CheckParam&>(*par);
            line += "check default ";
            line += p.defaultValue ? "true" : "false";
            break;
        }
        case Parameters::OptionType::SPIN: {
            const auto& p = static_cast<const Parameters::SpinParam&>(*par);
            line += "spin default " + std::to_string(p.defaultValue) + " min " + std::to_string(p.minValue) +
                    " max " + std::to_string(p.maxValue);
            break;
        }
        case Parameters::OptionType::COMBO: {
            const auto& p = static_cast<const Parameters::ComboParam&>(*par);
            line += "combo default " + p.defaultValue;
            for (const std::string& v : p.allowedValues)
                line += " var " + v;
            break;
        }
        case Parameters::OptionType::BUTTON:
            line += "button";
            break;
        case Parameters::OptionType::STRING: {
            const auto& p = static_cast<const Parameters::StringParam&>(*par);
            line += "string default " + p.defaultValue;
            break;
        }
        }
        writeLine(os, line);
    }
}

std::string EngineControl::moveToString(const Move& m) {
    // No legal move goes from a1 to a1, so these zeros can mark the empty move.
    if (m.from == 0 && m.to == 0)
        return "0000";
    return TextIO::formatUciMove(m);
}

bool EngineControl::isLegalMove(const Position& pos, const Move& m) {
    const MoveList moves = MoveGenerator::legalMoves(pos);
    for (int i = 0; i < moves.size; i++)
        if (moves.m[i].equals(m))
            return true;
    return false;
}

void EngineControl::writeLine(std::ostream& os, std::string text) { Output::writeLine(os, text); }

// The expected reply is the table's move for the position after m. A matching key may belong to
// another position, so the move is checked for legality; if that fails, the "bestmove" line goes
// out without a ponder move.
Move EngineControl::getPonderMove(Position pos0, const Move& m) {
    if (m.isEmpty())
        return Move();
    UndoInfo ui;
    pos0.makeMove(m, ui);
    TTEntry ent;
    tt.probe(pos0.hashKeyWithClock(), ent);
    if (ent.getType() == BoundType::EMPTY)
        return Move();
    const Move pm = ent.getMove();
    return isLegalMove(pos0, pm) ? pm : Move();
}

// ---------------------------------------------------------------------------------------

void EngineControl::SearchListener::notifyDepth(int depth) {
    writeLine(os, "info depth " + std::to_string(depth));
}

void EngineControl::SearchListener::notifyCurrMove(const Move& m, int moveNr) {
    std::string line = "info currmove ";
    line += moveToString(m);
    line += " currmovenumber ";
    line += std::to_string(moveNr);
    writeLine(os, line);
}

// multiPVIndex counts from 0 while UCI counts from 1; a negative index leaves the field out.
void EngineControl::SearchListener::notifyPV(int depth, int score, int time, uint64_t nodes, int nps,
                                             bool isMate, bool upperBound, bool lowerBound,
                                             const std::vector<Move>& pv, int multiPVIndex, uint64_t tbHits) {
    std::string line = "info depth " + std::to_string(depth) + " score " + (isMate ? "mate " : "cp ") +
                       std::to_string(score);
    if (upperBound)
        line += " upperbound";
    else if (lowerBound)
        line += " lowerbound";
    line +=
        " time " + std::to_string(time) + " nodes " + std::to_string(nodes) + " nps " + std::to_string(nps);
    if (tbHits != 0)
        line += " tbhits " + std::to_string(tbHits);
    if (multiPVIndex >= 0)
        line += " multipv " + std::to_string(multiPVIndex + 1);
    line += " pv";
    for (const Move& m : pv) {
        line += ' ';
        line += moveToString(m);
    }
    writeLine(os, line);
}

void EngineControl::SearchListener::notifyStats(uint64_t nodes, int nps, uint64_t tbHits, int time) {
    std::string line = "info nodes " + std::to_string(nodes) + " nps " + std::to_string(nps);
    if (tbHits != 0)
        line += " tbhits " + std::to_string(tbHits);
    line += " time " + std::to_string(time);
    writeLine(os, line);
}
