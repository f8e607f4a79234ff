// Search-tree log fuzz driver: writes small logs of random but well-formed trees, damages
// copies of them at random (bytes, pointer fields, record types, whole records, length),
// with and without their forward pointers, and browses each with a fixed and a random
// list of commands. Build it with AddressSanitizer to catch any access outside memory; a
// browse still running after 20 seconds counts as a hang. Either ends the run with
// status 1, as does a browse that ends in anything but the prompt or an "Error: " line.
//   treeLogFuzz [ITERATIONS] [SEED]
//   treeLogFuzz --seeds DIR N      writes N such logs, undamaged, as a corpus for libFuzzer
// The same file built with libFuzzer takes each input as a log file:
//   defs="-Isrc -DOLVAR_LIBFUZZER -DOLVAR_HW_BITOPS=0 -DOLVAR_PREFETCH=0 -DOLVAR_NUMA_LEVEL=1"
//   srcs=$(ls src/*.cpp src/*/*.cpp | grep -v main.cpp)
//   san=fuzzer,address,undefined
//   clang++ -std=c++20 -O1 -g -fsanitize=$san $defs tools/treeLogFuzz.cpp $srcs -llzma -o treeLogLibFuzz
//   ./treeLogLibFuzz -max_total_time=300 CORPUS
#include "computerPlayer.hpp"
#include "moveGen.hpp"
#include "textio.hpp"
#include "treeLogger.hpp"
// The scratch-file helpers of the tests.
#include "../tests/support/tempDir.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

using testutil::readFile;
using testutil::writeFile;

namespace {

constexpr int SZ = TreeLoggerEntry::SIZE;

volatile sig_atomic_t iteration = 0;

void onAlarm(int) {
    char msg[64];
    const int n = std::snprintf(msg, sizeof(msg), "hang in iteration %d\n", int(iteration));
    if (write(2, msg, size_t(n)) < 0) {
    }
    _exit(1);
}

// A subtree below parent in pos: legal moves, searches at the same ply, null moves.
void logTree(TreeLoggerWriter& w, std::mt19937& rng, Position& pos, uint64_t parent, int ply, int depth) {
    MoveList moves;
    MoveGenerator::legalMoves(pos, moves);
    const int n = std::min<int>(moves.size, int(rng() % 4));
    for (int i = 0; i < n + 1; i++) {
        Move m = i < n ? moves.m[rng() % uint32_t(moves.size)] : Move(1, 1, Piece::EMPTY);
        if (i == n && rng() % 2 == 0) {
            if (MoveGenerator::inCheck(pos) || rng() % 2 == 0)
                continue;
            m = Move();  // the null move
        }
        const int a = int(rng() % 200) - 100;
        const uint64_t node =
            w.logNodeStart(parent, m, a, a + 1 + int(rng() % 50), ply, depth, int32_t(rng()));
        Position child = pos;
        if (m.from == 0 && m.to == 0) {
            child.setWhiteMove(!child.isWhiteMove());
            child.setEpSquare(-1);
        } else if (!(m.from == 1 && m.to == 1)) {
            UndoInfo ui;
            child.makeMove(m, ui);
        }
        if (depth > 0)
            logTree(w, rng, child, node, m.from == 1 && m.to == 1 ? ply : ply + 1, depth - 1);
        w.logNodeEnd(node, a + int(rng() % 60) - 20, 1 + int(rng() % 3), int(rng() % 100),
                     child.hashKeyWithClock(), int32_t(rng()));
    }
}

std::vector<uint8_t> makeLog(const std::string& base, std::mt19937& rng) {
    static const char* fens[] = {
        "r3k2r/ppp2ppp/2n5/3pP3/8/8/PPP2PPP/R3K2R w KQkq d6 0 12",
        "8/4P3/8/8/8/k7/2p5/K7 w - - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "4k3/8/8/8/8/8/4R3/R3K3 b Q - 7 40",
    };
    TreeLoggerWriter w;
    w.open(base, nullptr, 0);
    uint64_t at = 0;
    for (int p = 0, np = 1 + int(rng() % 3); p < np; p++) {
        Position pos = TextIO::parseFen(fens[rng() % 4]);
        at = w.logPosition(pos, int(rng() % 3), uint32_t(rng() % 50), int(rng() % 256));
        logTree(w, rng, pos, at, 1, int(rng() % 3));
    }
    if (rng() % 2)  // a search stopped half-way
        w.logNodeStart(at, Move(1, 1, Piece::EMPTY), 0, 1, 1, 1, 0);
    w.close();
    return readFile(base + ".0");
}

void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4 && at + i < b.size(); i++)
        b[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> mutate(std::vector<uint8_t> b, std::mt19937& rng) {
    for (int round = 0, rounds = 1 + int(rng() % 3); round < rounds && !b.empty(); round++) {
        const uint32_t records = uint32_t(b.size() / SZ);
        const size_t rec = records ? size_t(rng() % records) * SZ : 0;
        switch (rng() % 9) {
        case 0:
            for (int i = 0, n = 1 + int(rng() % 8); i < n; i++)
                b[rng() % b.size()] ^= uint8_t(1 << (rng() % 8));
            break;
        case 1:  // a pointer or parent field, often near a real index
        case 2: {
            const size_t field = rec + (rng() % 2 ? 1 : 5);
            const uint32_t own = uint32_t(rec / SZ);
            const uint32_t choices[] = {
                uint32_t(rng()), own, own + uint32_t(rng() % 7) - 3, 0xFFFFFFFF, records, records - 1, 0};
            putU32(b, field, choices[rng() % 7]);
            break;
        }
        case 3:
            b[rec] = uint8_t(rng() % 8);
            break;
        case 4:
            b.resize(rng() % b.size());
            break;
        case 5:  // a record repeated
            if (records)
                b.insert(b.begin() + long(rec), b.begin() + long(rec), b.begin() + long(rec + SZ));
            break;
        case 6:  // a record dropped
            if (records)
                b.erase(b.begin() + long(rec), b.begin() + long(rec + SZ));
            break;
        case 7:  // two records swapped
            if (records) {
                const size_t other = size_t(rng() % records) * SZ;
                for (int i = 0; i < SZ; i++)
                    std::swap(b[rec + size_t(i)], b[other + size_t(i)]);
            }
            break;
        default:  // the move, window and depth of a node
            for (int i = 9; i < 18; i++)
                if (rec + size_t(i) < b.size() && rng() % 3 == 0)
                    b[rec + size_t(i)] = uint8_t(rng());
            break;
        }
    }
    return b;
}

std::string commands(std::mt19937& rng, uint32_t records) {
    static const char* fixed = "l\nd 0\nl\nlb\nd 0\nn\np\nh\nhp\nlb\nu\nd 1 0 0\nlp 0 0\nlp 1 3\nu 3\n";
    static const char* words[] = {"l",      "lb",    "n",        "p",      "h",       "hp",
                                  "u",      "u 2",   "d",        "d 0 1",  "d 1",     "d 2",
                                  "lp 2 5", "?",     "e2e4",     "e5d6",   "e1g1",    "q",
                                  "",       "h 0x1", "u 100000", "l e1g1", "lb e5d6", "hp ffff"};
    std::string s = fixed;
    for (int i = 0; i < 25; i++) {
        if (rng() % 3 == 0)
            s += std::to_string(int64_t(rng() % (records + 4)) - 2) + "\n";
        else
            s += std::string(words[rng() % (sizeof(words) / sizeof(words[0]))]) + "\n";
    }
    return s;
}

}  // namespace

#ifdef OLVAR_LIBFUZZER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const testutil::TempDir dir;
    static const std::string file = (ComputerPlayer::initEngine(), dir.file("log"));
    writeFile(file, std::vector<uint8_t>(data, data + size));
    std::mt19937 rng{uint32_t(size)};
    std::istringstream in(commands(rng, uint32_t(size / SZ)));
    std::ostringstream out;
    TreeLoggerReader::main(file, in, out);
    return 0;
}

#else

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--seeds") {
        ComputerPlayer::initEngine();
        std::mt19937 rng(1);
        for (int i = 0; i < std::atoi(argv[3]); i++) {
            const std::string base = std::string(argv[2]) + "/seed" + std::to_string(i);
            makeLog(base, rng);
            fs::rename(base + ".0", base);
        }
        return 0;
    }
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::mt19937 rng(argc > 2 ? uint32_t(std::atoi(argv[2])) : 1u);
    ComputerPlayer::initEngine();
    const testutil::TempDir dir;
    const std::string file = dir.file("log");
    std::signal(SIGALRM, onAlarm);
    int errors = 0, bad = 0;
    for (int it = 0; it < iterations && bad == 0; it++) {
        iteration = it;
        std::vector<uint8_t> log = makeLog(dir.file("base"), rng);
        if (rng() % 2) {  // with its forward pointers in place
            writeFile(file, log);
            std::istringstream none;
            std::ostringstream out;
            TreeLoggerReader::main(file, none, out);
            log = readFile(file);
        }
        const std::vector<uint8_t> damaged = mutate(log, rng);
        writeFile(file, damaged);
        std::istringstream in(commands(rng, uint32_t(damaged.size() / SZ)));
        std::ostringstream out;
        alarm(20);
        TreeLoggerReader::main(file, in, out);
        alarm(0);
        const std::string text = out.str();
        const size_t lastLine = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
        const std::string tail = text.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        const bool isError = tail.find("Error: ") != std::string::npos && text.back() == '\n';
        errors += isError;
        if (!isError && (text.size() < 8 || text.compare(text.size() - 8, 8, "Command:") != 0)) {
            std::printf("iteration %d: the browse ended in neither the prompt nor an error:\n%s\n", it,
                        tail.c_str());
            bad++;
        }
    }
    std::printf("%d iterations, %d ended with an error line, %d bad endings\n", iterations, errors, bad);
    return bad ? 1 : 0;
}

#endif
