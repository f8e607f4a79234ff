// Syzygy probe speed: WDL and DTZ probes per second on random legal positions of every
// table along the path, and the resident memory once every table has been probed.
//   syzygyBench PATH [POSITIONS]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "moveGen.hpp"
#include "position.hpp"
#include "syzygy/rtb-probe.hpp"
#include "util/random.hpp"

namespace {

// Returns -1 when the status file cannot be read or has no such entry, as on systems without
// /proc.
long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kib;
            in >> kib;
            return kib;
        }
        // Drops the rest of the line, so the next word read is again the label at the start of a
        // line. key only serves as scratch space here.
        std::getline(in, key);
    }
    return -1;
}

// Collects table names from the WDL file names in each directory of a semicolon-separated path. A
// directory that cannot be opened adds nothing.
std::vector<std::string> materials(const std::string& path) {
    std::vector<std::string> out;
    // With "a;b", start takes the values 0 and 2, then 4, which exceeds the size of 3 and ends the
    // loop. Capping end at the size handles the last part, which has no semicolon after it.
    for (size_t start = 0; start <= path.size();) {
        size_t end = std::min(path.find(';', start), path.size());
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty())
            continue;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n.size() > 5 && n.substr(n.size() - 5) == ".rtbw")
                    out.push_back(n.substr(0, n.size() - 5));
            }
            closedir(d);
        }
    }
    std::sort(out.begin(), out.end());
    // A table present in two directories must count once, or it would get a double share of the
    // positions. unique needs the sort before it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The letter order has to match the piece codes counted up from WKING, with each black code 6
// above its white one: 'R' gives WKING + 2, or WKING + 8 for Black. The caller must pass one of
// these six letters.
int pieceOf(char c, bool white) {
    const std::string letters = "KQRBNP";
    int p = Piece::WKING + static_cast<int>(letters.find(c));
    return white ? p : p + 6;
}

// A random legal position: no man on another, no pawn on the first or last rank, and
// the side that just moved not in check.
Position randomPosition(const std::string& material, Random& rng) {
    // Placements are drawn afresh until one is legal, rather than repaired, so an illegal one
    // leaves no trace in the next.
    for (;;) {
        Position pos;
        bool white = true;
        for (char c : material) {
            if (c == 'v') {
                white = false;
                continue;
            }
            int p = pieceOf(c, white);
            int sq;
            // Pawns draw from squares 8 to 55. An occupied square is drawn again, which keeps the
            // full number of men on the board.
            do
                sq = c == 'P' ? 8 + rng.nextInt(48) : rng.nextInt(64);
            while (pos.getPiece(sq) != Piece::EMPTY);
            pos.setPiece(sq, p);
        }
        bool toMove = rng.nextInt(2) == 0;
        pos.setWhiteMove(!toMove);
        // inCheck looks at the side to move, so the turn is handed to the other side for this test
        // and then set back.
        bool illegal = MoveGenerator::inCheck(pos);
        pos.setWhiteMove(toMove);
        if (!illegal)
            return pos;
    }
}

// Only differences between two readings mean anything; the steady clock keeps them from being
// upset by changes to the system time.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: syzygyBench PATH [POSITIONS]" << std::endl;
        return 2;
    }
    std::string path = argv[1];
    int count = argc > 2 ? std::atoi(argv[2]) : 200000;
    SyzygyProber::init(path);
    std::vector<std::string> names = materials(path);
    if (names.empty()) {
        std::cerr << "no tables in " << path << std::endl;
        return 1;
    }

    // The fixed seed repeats the same positions from run to run, given the same table names and
    // count.
    Random rng(12345);
    std::vector<Position> positions;
    positions.reserve(count);
    // Names are taken in turn, so 200000 positions over 5 tables give 40000 each. A count below
    // the number of names leaves the last tables without a position.
    for (int i = 0; i < count; ++i)
        positions.push_back(randomPosition(names[i % names.size()], rng));

    long rssBefore = residentKiB();  // positions generated, no table mapped yet

    // First pass loads every table (both orientations, WDL and DTZ).
    double t0 = seconds();
    // Counts probes, not positions: one position can add 2.
    long failed = 0;
    for (Position& pos : positions) {
        int ok;
        SyzygyProber::probeWDL(pos, &ok);
        failed += ok == 0;
        SyzygyProber::probeDTZ(pos, &ok);
        failed += ok == 0;
    }
    double loadPass = seconds() - t0;
    long rssProbed = residentKiB();

    // Times three passes over all positions and keeps the fastest, which reduces the effect of
    // other load on the machine.
    auto best = [&](bool dtz) {
        double bestRate = 0;
        for (int run = 0; run < 3; ++run) {
            double s = seconds();
            long sum = 0;
            for (Position& pos : positions) {
                int ok;
                sum += dtz ? SyzygyProber::probeDTZ(pos, &ok) : SyzygyProber::probeWDL(pos, &ok);
            }
            double rate = positions.size() / (seconds() - s);
            bestRate = std::max(bestRate, rate);
            // Using the sum gives the probe results a purpose, so the timed calls are not dropped
            // as dead code. The output is empty even when the number matches.
            if (sum == 42424242)
                std::cout << "";
        }
        return bestRate;
    };
    // Both rates are measured after the first pass, which keeps the initial loading out of them.
    double wdlRate = best(false);
    double dtzRate = best(true);

    std::cout << "tables          " << names.size() << " (" << SyzygyProber::maxPieces << " men at most)\n"
              << "positions       " << positions.size() << ", failed probes " << failed << "\n"
              << "first pass      " << loadPass << " s (loads every table)\n"
              << "WDL probes/s    " << static_cast<long>(wdlRate) << "\n"
              << "DTZ probes/s    " << static_cast<long>(dtzRate) << "\n"
              << "resident memory " << rssProbed / 1024.0 << " MiB after probing every table, "
              << (rssProbed - rssBefore) / 1024.0 << " MiB of it for the tables" << std::endl;
    return 0;
}
