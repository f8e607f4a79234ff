// Prints the evaluation terms of positions given as FEN arguments, one line per step,
// followed by the side-to-move score.
#include "computerPlayer.hpp"
#include "evaluate.hpp"
#include "textio.hpp"

#include <iostream>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: evalTrace FEN [FEN...]\n";
        return 2;
    }
    ComputerPlayer::initEngine();
    auto et = Evaluator::createHashTables();
    Evaluator ev(*et);
    int rc = 0;
    for (int i = 1; i < argc; i++) {
        std::cout << "position " << argv[i] << "\n";
        try {
            Position pos = TextIO::parseFen(argv[i]);
            int s = ev.evaluateVerbose(pos);
            std::cout << "score " << s << "\n";
        } catch (const ChessParseError& e) {
            std::cout << "Parse error: " << e.what() << "\n";
            rc = 1;
        }
    }
    return rc;
}
