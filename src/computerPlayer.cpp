/*
 * Sets up the engine's global state and answers each console turn with a move or a draw claim.
 * getCommand tries the book first, then plays a lone legal move directly or runs an iterative
 * search, and finally lets canClaimDraw replace the move when the score is not positive. Each
 * search gets a fresh SearchSetup with its own killer and history tables, while the transposition
 * and evaluation tables live on in the player. searchPosition uses the same set-up without book,
 * history or claims.
 */
#include "computerPlayer.hpp"

#include "endGame.hpp"
#include "engineControl.hpp"
#include "engineName.hpp"
#include "history.hpp"
#include "killerTable.hpp"
#include "moveGen.hpp"
#include "parameters.hpp"
#include "search.hpp"
#include "tbprobe.hpp"
#include "textio.hpp"
#include "treeLogger.hpp"

#include <algorithm>
#include <iostream>

// Must stay above engineNameSet: objects in one source file are initialised in order of
// definition, and the setter assigns to this string.
std::string ComputerPlayer::engineName;

void ComputerPlayer::setEngineName() { engineName = engineNameText; }

void ComputerPlayer::initEngine() {
    Parameters::instance();

    // One listener serves all three options and rereads them together, so a change to any of them
    // passes the complete current set.
    auto tbInit = [] {
        TBProbe::initialize(UciParams::gtbPath->stringValue(), UciParams::gtbCache->intValue(),
                            UciParams::rtbPath->stringValue());
    };
    UciParams::gtbPath->addListener(tbInit, true);
    UciParams::gtbCache->addListener(tbInit, false);
    UciParams::rtbPath->addListener(tbInit, false);

    KnightMobility.addListener(Evaluator::refreshDerivedTables, true);
    CastleFactor.addListener(Evaluator::refreshDerivedTables, false);

    pieceValue[Piece::EMPTY] = 0;
    pieceValue[Piece::WKING] = pieceValue[Piece::BKING] = KingValue;
    pieceValue[Piece::WQUEEN] = pieceValue[Piece::BQUEEN] = QueenValue;
    pieceValue[Piece::WROOK] = pieceValue[Piece::BROOK] = RookValue;
    pieceValue[Piece::WBISHOP] = pieceValue[Piece::BBISHOP] = BishopValue;
    pieceValue[Piece::WKNIGHT] = pieceValue[Piece::BKNIGHT] = KnightValue;
    pieceValue[Piece::WPAWN] = pieceValue[Piece::BPAWN] = PawnValue;

    // Built here, not before main: it reads the attack tables of another file.
    EndgameRules::initKpkTable();
}

namespace {
// Before main, so that the registry's about text, built on first use, sees the name.
const bool engineNameSet = (ComputerPlayer::setEngineName(), true);

// The per-search tables and the legal root moves, scored for the first iteration.
struct SearchSetup {
    SearchSetup(const Position& pos, const std::vector<uint64_t>& posHashList, int posHashListSize,
                TranspositionTable& tt, EvalHashTables& et, ParallelData& pd)
        : refs{tt, *kt, *ht, et}, search(pos, posHashList, posHashListSize, refs, pd, nullptr, treeLog) {
        tt.nextGeneration();
        Position tmp = pos;
        MoveGenerator::legalMoves(tmp, moves);
        search.scoreMoveList(moves, 0, 0);
    }
    // Declaration order matters: members are constructed in this order, and refs dereferences kt
    // and ht while search takes refs and treeLog. Moving refs or search above them would use
    // members not yet constructed.
    std::unique_ptr<KillerMoves> kt = std::make_unique<KillerMoves>();
    std::unique_ptr<HistoryTable> ht = std::make_unique<HistoryTable>();
    TreeLoggerWriter treeLog;
    SearchTableRefs refs;
    Search search;
    MoveList moves;
};
// The console's words for a book file that cannot be used.
void tellBookProblem(const BookFileProblem& p) {
    if (p.unusable)
        EngineControl::writeLine(std::cout,
                                 "No book moves from the book file " + p.fileName + ": " + p.reason + ".");
    else
        EngineControl::writeLine(std::cout, "The book file " + p.fileName +
                                                " may not be a Polyglot book: " + p.reason + ".");
}

}  // namespace

ComputerPlayer::ComputerPlayer() : tt(15), pd(tt), book(false, tellBookProblem) {
    pd.setNumWorkers(0);
    initEngine();
    et = Evaluator::createHashTables();
}

// Stores the limits for later searches and also hands them to a search in progress, if there is
// one.
void ComputerPlayer::timeLimit(int minTimeLimit0, int maxTimeLimit0) {
    minTimeLimit = minTimeLimit0;
    maxTimeLimit = maxTimeLimit0;
    if (currentSearch)
        currentSearch->setTimeLimit(minTimeLimit, maxTimeLimit, -1);
}

std::string ComputerPlayer::getCommand(const Position& pos, bool, const std::vector<Position>& history) {
    const int histSize = int(history.size());
    // The spare elements leave room behind the history; canClaimDraw writes the current position's
    // key at index histSize, which would otherwise be out of range.
    std::vector<uint64_t> posHashList(history.size() + 200, 0);
    for (int i = 0; i < histSize; i++)
        posHashList[i] = history[i].hashKey;

    SearchSetup st(pos, posHashList, histSize, tt, *et, pd);
    const MoveList& moves = st.moves;
    if (moves.size == 0)
        return "swap";

    // A book move is played as it comes, without a draw test.
    if (bookEnabled) {
        const Move bookMove = book.getBookMove(pos);
        if (!bookMove.isEmpty()) {
            EngineControl::writeLine(std::cout, "Book moves: " + book.getAllBookMoves(pos));
            return TextIO::formatMoveText(pos, bookMove, false);
        }
    }

    Move bestMove;
    currentSearch = &st.search;
    // A lone legal move needs no search unless a draw can be claimed; then the search runs, and
    // its score decides whether the claim is made.
    if (moves.size == 1 && canClaimDraw(pos, posHashList, histSize, moves.m[0]).empty()) {
        bestMove = moves.m[0];
        bestMove.score = 0;
    } else {
        st.search.setTimeLimit(minTimeLimit, maxTimeLimit, -1);
        bestMove = st.search.iterativeDeepening(moves, maxDepth, maxNodes, verbose, 1, false, 100);
    }
    // The search belongs to the local st, so the pointer must be cleared before this function
    // returns, or a later timeLimit call would use a destroyed object.
    currentSearch = nullptr;

    std::string cmd = TextIO::formatMoveText(pos, bestMove, false);
    // A side that the search sees ahead plays on; at zero or below, any claim replaces the move.
    if (bestMove.score <= 0) {
        const std::string drawClaim = canClaimDraw(pos, posHashList, histSize, bestMove);
        if (!drawClaim.empty())
            cmd = drawClaim;
    }
    return cmd;
}

std::string ComputerPlayer::canClaimDraw(const Position& pos0, std::vector<uint64_t>& posHashList,
                                         int posHashListSize, const Move& move) {
    const int n = posHashListSize;
    const int h = pos0.halfMoveClock;
    if (h >= 100)
        return "draw 50";
    // Positions with the same side to move; the one two plies back never repeats.
    int seen = 0;
    // Index n - k is the position k plies ago, and nothing before the last capture or pawn move
    // can recur, hence the bound n - h. Two earlier matches make the present one the third: with n
    // = 8 and h = 8, the loop checks 4, 2 and 0.
    for (int i = n - 4; i >= std::max(0, n - h); i -= 2)
        if (posHashList[i] == pos0.hashKey && ++seen == 2)
            return "draw rep";

    Position pos = pos0;
    // The move text has to be formed before the move is made, since it is read from the position
    // it is played in.
    const std::string san = TextIO::formatMoveText(pos, move, false);
    posHashList[n] = pos.hashKey;
    UndoInfo ui;
    pos.makeMove(move, ui);
    const int h1 = pos.halfMoveClock;
    if (h1 >= 100)
        return "draw 50 " + san;
    seen = 0;
    // The new position would have index n + 1, so four plies back is n - 3. A capture or pawn move
    // resets the clock to 0, and the loop then checks nothing.
    for (int j = n - 3; j >= std::max(0, n + 1 - h1); j -= 2)
        if (posHashList[j] == pos.hashKey && ++seen == 2)
            return "draw rep " + san;
    return "";
}

// The history is passed as empty, so repetitions of positions before pos are unknown to this
// search. Equal minimum and maximum limits fix its time.
std::pair<Move, std::string> ComputerPlayer::searchPosition(const Position& pos, int maxTimeMillis) {
    std::vector<uint64_t> posHashList(200, 0);
    SearchSetup st(pos, posHashList, 0, tt, *et, pd);
    st.search.setTimeLimit(maxTimeMillis, maxTimeMillis, -1);
    const Move bestMove = st.search.iterativeDeepening(st.moves, -1, -1, false, 1, false, 0);
    if (bestMove.isEmpty())
        return {bestMove, ""};

    // The move is made on a copy because pos is still needed for the move's text; the continuation
    // is then read from the transposition table, starting after that move.
    Position after = pos;
    UndoInfo ui;
    after.makeMove(bestMove, ui);
    const std::string text = TextIO::formatMoveText(pos, bestMove, false) + " " + tt.pvTextFromTable(after);
    return {bestMove, text};
}
