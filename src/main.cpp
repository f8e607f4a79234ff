// Program start: engine set-up, then the mode the command line chooses.
#include "computerPlayer.hpp"
#include "numa.hpp"
#include "treeLogger.hpp"
#include "uciProtocol.hpp"

#include <string>

int main(int argc, char* argv[]) {
    ComputerPlayer::initEngine();
    if (argc == 3 && std::string(argv[1]) == "tree") {
        TreeLoggerReader::main(argv[2]);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "-nonuma")
        NumaPlacement::instance().disable();
    // The console game ("txt") is not part of this program yet; its command
    // line runs the UCI engine.
    UCIProtocol::main(false);
    return 0;
}
