// Generation time of on-the-fly endgame tables.
//   tbgenBench [-r RUNS] [MATERIAL...]   e.g. KQvKR KBNvK; default: every pawnless material of four men
// Prints, per material, the best wall time of RUNS generations (default 3), the
// table size and the longest mate. One thread, the engine's own storage layout.
#include "computerPlayer.hpp"
#include "tbgen.hpp"
#include "util/timeUtil.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Turns material names into piece counts, builds one generator per name over a byte vector and
// times repeated generations of the same table. All names are gathered before the first is
// measured, but each is parsed only when its turn comes, so a bad one ends the run with status 2
// after the results before it were printed. In KQvKR the v is at index 2, so the Q at 1 counts for
// White and the R at 4 for Black.
bool parse(const std::string& name, PieceCount& pc) {
    pc = PieceCount{};
    const size_t v = name.find('v');
    // An empty name fails the first test, so name[0] is not reached; Kv fails the length test
    // before name[v + 1] is read.
    if (v == std::string::npos || name[0] != 'K' || v + 1 >= name.size() || name[v + 1] != 'K')
        return false;
    for (size_t i = 1; i < name.size(); i++) {
        if (i == v || i == v + 1)
            continue;
        const bool w = i < v;
        switch (name[i]) {
        case 'Q':
            (w ? pc.nwq : pc.nbq)++;
            break;
        case 'R':
            (w ? pc.nwr : pc.nbr)++;
            break;
        case 'B':
            (w ? pc.nwb : pc.nbb)++;
            break;
        case 'N':
            (w ? pc.nwn : pc.nbn)++;
            break;
        // A pawn, a third K, a second v or a lower-case piece letter ends here.
        default:
            return false;
        }
    }
    return pc.nPieces() <= 5;
}

}  // namespace

int main(int argc, char** argv) {
    ComputerPlayer::initEngine();
    std::vector<std::string> names;
    int runs = 3;
    for (int i = 1; i < argc; i++) {
        // A trailing -r has no value and is taken as a material name, which parse refuses. A count
        // that is no number reads as 0 and is raised to 1.
        if (std::string(argv[i]) == "-r" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            names.push_back(argv[i]);
    }
    if (names.empty()) {
        const char* k = "QRBN";
        // Starting j at i gives each unordered pair once, ten in all: KQRvK is listed, KRQvK is
        // not.
        for (int i = 0; i < 4; i++)
            for (int j = i; j < 4; j++)
                names.push_back(std::string("K") + k[i] + k[j] + "vK");
        for (int i = 0; i < 4; i++)
            for (int j = i; j < 4; j++)
                names.push_back(std::string("K") + k[i] + "vK" + k[j]);
    }
    double total = 0;
    for (const std::string& name : names) {
        PieceCount pc;
        if (!parse(name, pc)) {
            std::fprintf(stderr, "not a pawnless material of up to five men: %s\n", name.c_str());
            return 2;
        }
        std::vector<uint8_t> bytes;
        VectorStorage storage(bytes);
        TBGenerator<VectorStorage> gen(pc, storage);
        double best = 1e30;
        bool ok = true;
        for (int r = 0; r < runs && ok; r++) {
            const double t0 = monotonicSeconds();
            ok = gen.generate(-1, false);
            best = std::min(best, monotonicSeconds() - t0);
        }
        int longest = 0;
        // Bytes 65 to 127 count as mates, the length being the byte less 64, so 74 gives 10. After
        // a failed run the table is not read and longest stays 0.
        for (uint32_t i = 0; ok && i < gen.tableSize(); i++)
            if (gen.byteAt(i) > 64 && gen.byteAt(i) < 128)
                longest = std::max(longest, gen.byteAt(i) - 64);
        total += best;
        std::printf("%-8s %10u bytes  %7.3f s  longest mate %2d%s\n", name.c_str(), gen.tableSize(), best,
                    longest, ok ? "" : "  (failed)");
        std::fflush(stdout);
    }
    std::printf("total    %7.3f s\n", total);
    return 0;
}
