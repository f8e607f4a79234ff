// Program start: engine set-up, then the mode the command line chooses.
#include "computerPlayer.hpp"
#include "numa.hpp"
#include "player.hpp"
#include "treeLogger.hpp"
#include "tuiGame.hpp"
#include "uciProtocol.hpp"

#include <memory>
#include <string>

// Matches both the argument count and the first word, so anything else, such as "txt" with an
// extra argument, falls through to the UCI protocol.
int main(int argc, char* argv[]) {
    ComputerPlayer::initEngine();
    if (argc == 2 && std::string(argv[1]) == "txt") {
        auto computer = std::make_unique<ComputerPlayer>();
        computer->getTT().resize(21);
        TUIGame game(std::make_unique<HumanPlayer>(), std::move(computer));
        game.play();
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "tree") {
        return TreeLoggerReader::main(argv[2]) ? 0 : 1;
    }
    // Must precede the protocol: search threads read the placement list without a lock, so it
    // cannot be emptied once they exist.
    if (argc == 2 && std::string(argv[1]) == "-nonuma")
        NumaPlacement::instance().disable();
    UCIProtocol::main(false);
    return 0;
}
