// Gaviota fuzz driver: damages copies of real table files at random (header, offsets, block
// headers, block data, length) and probes them; build it with AddressSanitizer to catch any
// out-of-bounds access. Any answer outside the value range ends the run with status 1.
//   gtbFuzz DIR [ITERATIONS] [SEED]
#include "gtb/gtbIndex.hpp"
#include "gtb/gtbProbe.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace gp = GaviotaProber;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, which main() takes as a missing table.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Truncation matters here: a damaged copy shorter than the file it replaces must not keep the old
// tail.
void writeFile(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Reads a little-endian value: the bytes 10 27 00 00 (hex) give 10000. A word that does not fit
// entirely in the data reads as 0.
uint32_t getU32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 > b.size() ? 0
                             : uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                   uint32_t(b[at + 3]) << 24;
}

// Stores the low byte first and drops the bytes that fall past the end, so the length of b never
// changes.
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4 && at + i < b.size(); i++)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Works on its own copy, so the caller's original stays whole. One to three kinds of damage are
// stacked, each applied to the result of the one before; an emptied file ends the loop because the
// cases take remainders by b.size().
std::vector<uint8_t> mutate(std::vector<uint8_t> b, std::mt19937& rng) {
    for (int round = 0, rounds = 1 + int(rng() % 3); round < rounds && !b.empty(); round++) {
        // The word at byte 32 may already be damaged, so it is limited to the file's length. It
        // can also be 0, which is why case 0 raises it to 1 before taking a remainder.
        const uint32_t tableEnd = std::min<uint32_t>(getU32(b, 32), uint32_t(b.size()));
        switch (rng() % 8) {
        case 0:  // header and offset bytes
            // The XOR value lies between 1 and 255, so the chosen byte really changes.
            b[rng() % std::max<uint32_t>(tableEnd, 1)] ^= uint8_t(1 + rng() % 255);
            break;
        case 1:  // block bytes
            for (int i = 0, n = 1 + int(rng() % 32); i < n; i++)
                b[rng() % b.size()] ^= uint8_t(1 << (rng() % 8));
            break;
        case 2:
            b.resize(rng() % b.size());
            break;
        case 3:  // one offset replaced, often by a nearby value
            // The offsets start at byte 40, four bytes each. A value up to 69999 above the first
            // offset looks more plausible than a random one and can lead the reader to wrong data
            // inside the file.
            putU32(b, 40 + 4 * (rng() % 16), rng() % 2 ? uint32_t(rng()) : getU32(b, 40) + rng() % 70000);
            break;
        case 4:  // the table's end
            // The second choice gives an end from 40 to 164, a table of 0 to 31 offsets.
            putU32(b, 32, rng() % 2 ? uint32_t(rng()) : 40 + 4 * (rng() % 32));
            break;
        case 5: {  // a block's filter, properties or size
            const uint32_t at = getU32(b, 40 + 4 * (rng() % 4));
            if (at + 15 < b.size())
                b[at + 1 + rng() % 14] = uint8_t(rng());
            break;
        }
        case 6:
            // Inserts 1 to 100 copies of one byte. Everything behind them moves while the stored
            // offsets stay the same, so later blocks are read from the wrong place.
            b.insert(b.begin() + long(rng() % b.size()), size_t(1 + rng() % 100), uint8_t(rng()));
            break;
        default:
            b.erase(b.begin() + long(rng() % b.size()));
            break;
        }
    }
    return b;
}

// A successful probe may give any info up to INFO_FORBID and at most 254 plies; a failed one must
// report exactly INFO_FORBID and 0 plies.
bool valid(bool ok, unsigned info, unsigned plies) {
    return ok ? info <= gp::INFO_FORBID && plies <= 254 : info == gp::INFO_FORBID && plies == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [ITERATIONS] [SEED]\n", argv[0]);
        return 2;
    }
    const std::string src = argv[1];
    const int iterations = argc > 2 ? std::atoi(argv[2]) : 1000;
    std::mt19937 rng(argc > 3 ? uint32_t(std::atoi(argv[3])) : 1u);
    // The order must match gp::gtbEndgames, because one index selects both the file to damage and
    // the endgame to probe.
    const char* names[] = {"kqk", "krk", "kbk", "knk", "kpk"};

    // mkdtemp writes the final name over the six X characters, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "olvar-gtbfuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    const std::string dir = tmpl;
    std::vector<std::vector<uint8_t>> real;
    for (const char* n : names) {
        real.push_back(readFile(src + "/" + n + ".gtb.cp4"));
        if (real.back().empty()) {
            std::fprintf(stderr, "missing %s/%s.gtb.cp4\n", src.c_str(), n);
            return 1;
        }
        writeFile(dir + "/" + n + ".gtb.cp4", real.back());
    }
    gp::GtbPathList paths = gp::gtbPathsAdd(gp::gtbPathsInit(), dir);
    long probes = 0, answered = 0;
    int bad = 0;
    // The first iteration with a bad answer is the last one, but its 40 probes are still completed
    // and reported.
    for (int it = 0; it < iterations && bad == 0; it++) {
        const int which = int(rng() % 5);
        // The file is replaced before gtbInit and restored after gtbDone, so it does not change
        // while the tables are in use. The other four files are intact in each iteration.
        writeFile(dir + "/" + names[which] + ".gtb.cp4", mutate(real[size_t(which)], rng));
        gp::gtbInit(0, 4, paths);
        // Varies the cache from 0 to 120000 bytes in steps of 40000 and the second setting from -1
        // to 128, so runs with hardly any cache are covered too.
        gp::gtbCacheInit(int64_t(rng() % 4) * 40000, int(rng() % 130) - 1);
        const gp::GtbEndgame& eg = gp::gtbEndgames[which];
        for (int k = 0; k < 40; k++) {
            int w[6], b[6];
            // The squares are not checked with toIndex, so positions it would refuse reach the
            // probes as well.
            eg.toSquares(uint32_t(rng() % eg.n), w, b);
            const unsigned char wP[] = {
                gp::GTB_KING, static_cast<unsigned char>(std::string_view("-pnbrqk").find(eg.name[1])), 0};
            const unsigned char bP[] = {gp::GTB_KING, 0};
            const int side = int(rng() % 2);
            // 99 plies is not a valid result of a failed probe, so a failure that leaves the
            // outputs untouched is caught by valid().
            unsigned info = 99, plies = 99;
            bool ok = rng() % 2 ? gp::gtbProbeDtm(side, 64, 0, w, b, wP, bP, &info, &plies)
                                : gp::gtbProbeDtmSoft(side, 64, 0, w, b, wP, bP, &info, &plies);
            probes++;
            answered += ok;
            if (!valid(ok, info, plies)) {
                std::printf("iteration %d: dtm ok=%d info=%u plies=%u\n", it, ok, info, plies);
                bad++;
            }
            ok = gp::gtbProbeWdl(side, 64, 0, w, b, wP, bP, &info);
            probes++;
            // This probe returns no distance; 0 satisfies the plies test for success and failure
            // alike, leaving only info to be judged.
            if (!valid(ok, info, 0)) {
                std::printf("iteration %d: wdl ok=%d info=%u\n", it, ok, info);
                bad++;
            }
        }
        gp::gtbDone();
        writeFile(dir + "/" + names[which] + ".gtb.cp4", real[size_t(which)]);
    }
    gp::gtbCacheDone();
    gp::gtbPathsDone(paths);
    fs::remove_all(dir);
    std::printf("%d iterations, %ld probes, %ld distance probes answered, %d bad answers\n", iterations,
                probes, answered, bad);
    return bad ? 1 : 0;
}
