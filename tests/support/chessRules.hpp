#pragma once
// Game-end rules judged by chess.js (npm), run through node: an oracle that
// shares no code with the engine. Installed into bench/.node by bench/match.py.
#include <string>
#include <vector>

namespace chessrules {

// Empty when node and chess.js can be run; otherwise what is missing.
std::string unavailableReason();

struct Status {
    bool legal = false;  // every move was accepted
    bool checkmate = false;
    bool stalemate = false;
    bool material = false;    // insufficient material for a mate
    bool repetition = false;  // threefold repetition
    bool fifty = false;       // 100 half-moves without capture or pawn move
};

struct GameLine {
    std::string fen;
    std::vector<std::string> uciMoves;
};

// The status after each line's moves, in order; one node run for all of them.
std::vector<Status> statuses(const std::vector<GameLine>& games);

}  // namespace chessrules
