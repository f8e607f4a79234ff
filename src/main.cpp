// Program start: engine set-up, then the mode the command line chooses.
#include "computerPlayer.hpp"
#include "numa.hpp"
#include "uciProtocol.hpp"

#include <string>

int main(int argc, char* argv[]) {
    ComputerPlayer::initEngine();
    if (argc == 2 && std::string(argv[1]) == "-nonuma")
        NumaPlacement::instance().disable();
    // The console game ("txt") and the search-tree browser ("tree" FILE) are
    // not part of this program yet; their command lines run the UCI engine.
    UCIProtocol::main(false);
    return 0;
}
