// Prints the Syzygy WDL and DTZ answers for positions given as FEN lines on standard
// input: syzygyProbe PATH < positions.fen
#include <iostream>
#include <string>

#include "position.hpp"
#include "syzygy/rtb-probe.hpp"
#include "textio.hpp"

// The tables are set up once, before the first line is read. Each non-empty input line then yields
// one output line that begins with the input itself, so answers can be matched to positions.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: syzygyProbe PATH < fens" << std::endl;
        return 2;
    }
    SyzygyProber::init(argv[1]);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        Position pos;
        try {
            pos = TextIO::parseFen(line);
        } catch (const ChessParseError& e) {
            // A bad line is reported in place on standard output and the remaining lines are still
            // handled.
            std::cout << line << " : " << e.what() << std::endl;
            continue;
        }
        int okWdl = 0, okDtz = 0;
        int wdl = SyzygyProber::probeWDL(pos, &okWdl);
        int dtz = SyzygyProber::probeDTZ(pos, &okDtz);
        std::cout << line << " : wdl ";
        // A failed probe prints "-", since a 0 would read as a draw. The two flags are separate,
        // so one answer can appear without the other.
        if (okWdl)
            std::cout << wdl;
        else
            std::cout << "-";
        std::cout << " dtz ";
        if (okDtz)
            std::cout << dtz;
        else
            std::cout << "-";
        std::cout << std::endl;
    }
    return 0;
}
