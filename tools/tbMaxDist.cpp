// Computes the maximum-distance rows of the tablebase layer from real table files
// and from the on-the-fly generator, and compares them with the rows built into
// the engine.
//
//   tbMaxDist dtz DIR [MATERIAL...]   longest Syzygy distance to zeroing of each material
//                                     (default: every material with both files in DIR)
//   tbMaxDist dtm-gtb DIR             longest Gaviota distance to mate of the 3-man files
//   tbMaxDist dtm-gen [MATERIAL...]   the same for pawnless materials, from the generator
//                                     (default: every pawnless material of 3 and 4 men)
//   -j N (first argument)             threads (default: all processors)
//
// Every legal placement without castling rights or en passant is probed, both sides
// to move; the white king is kept on the a-d files (on the a1-d1-d4 triangle without
// pawns), since the mirrored placements have the same values.
#include "computerPlayer.hpp"
#include "gtb/gtbProbe.hpp"
#include "moveGen.hpp"
#include "position.hpp"
#include "syzygy/rtb-probe.hpp"
#include "tbgen.hpp"
#include "tbprobe.hpp"
#include "textio.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

int nThreads = int(std::max(1u, std::thread::hardware_concurrency()));

struct Material {
    std::string name;
    std::vector<int> others;  // piece codes of the men besides the kings, like pieces adjacent
    bool pawns = false;
    int32_t id = 0;
};

// A name such as KRPvKR.
bool parseMaterial(const std::string& name, Material& m) {
    const size_t v = name.find('v');
    if (v == std::string::npos || name.size() < 3 || name[0] != 'K' || v + 1 >= name.size() ||
        name[v + 1] != 'K')
        return false;
    m = Material{name, {}, false, 0};
    for (size_t i = 1; i < name.size(); i++) {
        if (i == v || i == v + 1)
            continue;
        const int p = TextIO::pieceOfLetter(name[i], i < v);
        if (p < 0 || Piece::makeWhite(p) == Piece::WKING)
            return false;
        m.pawns |= Piece::makeWhite(p) == Piece::WPAWN;
        m.id += int32_t(MaterialId::weight(p));
        m.others.push_back(p);
    }
    std::sort(m.others.begin(), m.others.end());
    return m.others.size() <= 5;
}

// Calls visit(pos, thread) for every legal placement of the material, both sides
// to move, from nThreads threads, each with a position of its own.
void forEachPosition(const Material& m, const std::function<void(Position&, int)>& visit) {
    std::vector<int> whiteKing;
    for (int sq = 0; sq < 64; sq++) {
        const int f = sq & 7, r = sq >> 3;
        if (f < 4 && (m.pawns || r <= f))
            whiteKing.push_back(sq);
    }
    const int nJobs = int(whiteKing.size()) * 64;
    std::atomic<int> nextJob{0};
    auto worker = [&](int thread) {
        Position pos;
        const int n = int(m.others.size());
        int placed[8] = {};
        std::function<void(int)> place = [&](int i) {
            if (i == n) {
                for (bool white : {true, false}) {
                    // The side that has just moved must not be in check.
                    pos.setWhiteMove(!white);
                    const bool illegal = MoveGenerator::inCheck(pos);
                    pos.setWhiteMove(white);
                    if (!illegal)
                        visit(pos, thread);
                }
                return;
            }
            const int p = m.others[i];
            // Men of one kind go in increasing square order, so each set is placed once.
            const int from = (i > 0 && m.others[i - 1] == p) ? placed[i - 1] + 1 : 0;
            for (int sq = from; sq < 64; sq++) {
                if (pos.squares[sq] != Piece::EMPTY)
                    continue;
                if (Piece::makeWhite(p) == Piece::WPAWN && (sq < 8 || sq >= 56))
                    continue;
                placed[i] = sq;
                pos.setPiece(sq, p);
                place(i + 1);
                pos.setPiece(sq, Piece::EMPTY);
            }
        };
        for (int job; (job = nextJob.fetch_add(1)) < nJobs;) {
            const int wk = whiteKing[job / 64], bk = job % 64;
            if (wk == bk)
                continue;
            pos.setPiece(wk, Piece::WKING);
            pos.setPiece(bk, Piece::BKING);
            place(0);
            pos.setPiece(wk, Piece::EMPTY);
            pos.setPiece(bk, Piece::EMPTY);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; t++)
        threads.emplace_back(worker, t);
    for (auto& t : threads)
        t.join();
}

struct Extremes {
    int win = 0;     // longest non-cursed win (dtz > 0, at most 100)
    int loss = 0;    // longest non-cursed loss, as a magnitude
    int cursed = 0;  // longest win or loss that the 50-move rule spoils, as a magnitude
    uint64_t positions = 0, failures = 0;
    void merge(const Extremes& o) {
        win = std::max(win, o.win);
        loss = std::max(loss, o.loss);
        cursed = std::max(cursed, o.cursed);
        positions += o.positions;
        failures += o.failures;
    }
};

int builtIn(const std::unordered_map<int, int>& rows, int32_t id) {
    auto it = rows.find(id);
    return it == rows.end() ? -999 : it->second;
}

// The row value: the longest distance over the wins and losses that count under
// the 50-move rule, -1 for a material without any win.
int dtzRow(const Extremes& e) {
    const int longest = std::max(e.win, e.loss);
    return longest == 0 ? -1 : std::min(longest, 100);
}

int runDtz(const std::string& dir, std::vector<std::string> names) {
    SyzygyProber::init(dir);
    if (names.empty()) {
        std::set<std::string> w, z;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string f = e->d_name;
                if (f.size() > 5 && f.compare(f.size() - 5, 5, ".rtbw") == 0)
                    w.insert(f.substr(0, f.size() - 5));
                if (f.size() > 5 && f.compare(f.size() - 5, 5, ".rtbz") == 0)
                    z.insert(f.substr(0, f.size() - 5));
            }
            closedir(d);
        }
        for (const std::string& n : w)
            if (z.count(n))
                names.push_back(n);
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
    }
    int mismatches = 0;
    for (const std::string& name : names) {
        Material m;
        if (!parseMaterial(name, m)) {
            std::fprintf(stderr, "bad material %s\n", name.c_str());
            return 2;
        }
        std::vector<Extremes> perThread(nThreads);
        forEachPosition(m, [&](Position& pos, int t) {
            Extremes& e = perThread[t];
            e.positions++;
            int success = 0;
            const int d = SyzygyProber::probeDTZ(pos, &success);
            if (!success) {
                e.failures++;
                return;
            }
            const int a = std::abs(d);
            if (a > 100)
                e.cursed = std::max(e.cursed, a - 100);
            else if (d > 0)
                e.win = std::max(e.win, a);
            else if (d < 0)
                e.loss = std::max(e.loss, a);
        });
        Extremes all;
        for (const Extremes& e : perThread)
            all.merge(e);
        const int row = dtzRow(all), have = builtIn(TBProbe::maxDTZ, m.id);
        mismatches += row != have;
        std::printf(
            "%-8s dtz %4d  built-in %4d%s  (win %d, loss %d, spoilt %d; %llu positions, %llu failed)\n",
            name.c_str(), row, have, row == have ? "" : "  MISMATCH", all.win, all.loss, all.cursed,
            (unsigned long long)all.positions, (unsigned long long)all.failures);
        std::fflush(stdout);
    }
    return mismatches ? 1 : 0;
}

void fillGtbLists(const Position& pos, int* sq, unsigned char* pc, bool white) {
    int k = 0;
    for (int s = 0; s < 64; s++) {
        const int p = pos.squares[s];
        if (p == Piece::EMPTY || Piece::isWhite(p) != white)
            continue;
        static const unsigned char codes[7] = {0, 6, 5, 4, 3, 2, 1};
        sq[k] = s;
        pc[k++] = codes[Piece::makeWhite(p)];
    }
    sq[k] = 64;
    pc[k] = 0;
}

int runDtmGtb(const std::string& dir) {
    using namespace GaviotaProber;
    GtbPathList paths = gtbPathsAdd(gtbPathsInit(), dir);
    gtbInit(0, 4, paths);
    gtbCacheInit(int64_t(32) << 20, 8);
    int mismatches = 0;
    for (const char* name : {"KQvK", "KRvK", "KBvK", "KNvK", "KPvK"}) {
        Material m;
        parseMaterial(name, m);
        std::vector<int> longest(nThreads, 0);
        std::vector<uint64_t> failures(nThreads, 0);
        forEachPosition(m, [&](Position& pos, int t) {
            int wSq[17], bSq[17];
            unsigned char wP[17], bP[17];
            fillGtbLists(pos, wSq, wP, true);
            fillGtbLists(pos, bSq, bP, false);
            unsigned info = 0, plies = 0;
            if (!gtbProbeDtm(pos.whiteToMove ? 0 : 1, 64, 0, wSq, bSq, wP, bP, &info, &plies) || info > 2) {
                failures[t]++;
                return;
            }
            if (info != 0)
                longest[t] = std::max(longest[t], int(plies));
        });
        const int plies = *std::max_element(longest.begin(), longest.end());
        uint64_t failed = 0;
        for (uint64_t f : failures)
            failed += f;
        const int row = plies == 0 ? -999 : 31999 - plies, have = builtIn(TBProbe::maxDTM, m.id);
        mismatches += row != have;
        std::printf("%-8s dtm %6d  built-in %6d%s  (longest mate %d plies; %llu failed)\n", name, row, have,
                    row == have ? "" : "  MISMATCH", plies, (unsigned long long)failed);
    }
    gtbDone();
    gtbPathsDone(paths);
    return mismatches ? 1 : 0;
}

int runDtmGen(std::vector<std::string> names) {
    if (names.empty()) {
        const char* kinds[] = {"Q", "R", "B", "N"};
        for (const char* a : kinds)
            names.push_back(std::string("K") + a + "vK");
        for (int i = 0; i < 4; i++)
            for (int j = i; j < 4; j++)
                names.push_back(std::string("K") + kinds[i] + kinds[j] + "vK");
        for (int i = 0; i < 4; i++)
            for (int j = i; j < 4; j++)
                names.push_back(std::string("K") + kinds[i] + "vK" + kinds[j]);
    }
    int mismatches = 0;
    for (const std::string& name : names) {
        Material m;
        if (!parseMaterial(name, m) || m.pawns || m.others.size() > 3) {
            std::fprintf(stderr, "not a pawnless material of up to five men: %s\n", name.c_str());
            return 2;
        }
        PieceCount pc;
        for (int p : m.others) {
            switch (p) {
            case Piece::WQUEEN:
                pc.nwq++;
                break;
            case Piece::WROOK:
                pc.nwr++;
                break;
            case Piece::WBISHOP:
                pc.nwb++;
                break;
            case Piece::WKNIGHT:
                pc.nwn++;
                break;
            case Piece::BQUEEN:
                pc.nbq++;
                break;
            case Piece::BROOK:
                pc.nbr++;
                break;
            case Piece::BBISHOP:
                pc.nbb++;
                break;
            case Piece::BKNIGHT:
                pc.nbn++;
                break;
            }
        }
        std::vector<uint8_t> bytes;
        VectorStorage storage(bytes);
        TBGenerator<VectorStorage> gen(pc, storage);
        if (!gen.generate(-1, false)) {
            std::printf("%-8s generation failed\n", name.c_str());
            mismatches++;
            continue;
        }
        TBGenIndex idx(pc);
        int plies = 0;
        for (uint32_t i = 0; i < gen.tableSize(); i++) {
            const int c = gen.byteAt(i);
            if (c == 0 || c == TBGenCode::IN_CHECK || c > 127)
                continue;
            // Only placements of the whole material: no man absent.
            idx.cur.value = i;
            const int bk = idx.getSquare(idx.blackKingPos);
            bool whole = true;
            for (int k = 1; k < pc.nPieces() && whole; k++)
                whole = k == idx.blackKingPos || idx.getSquare(k) != bk;
            if (whole)
                plies = std::max(plies, c > 64 ? 2 * (c - 64) - 1 : 2 * (63 - c));
        }
        const int row = plies == 0 ? -999 : 31999 - plies, have = builtIn(TBProbe::maxDTM, m.id);
        mismatches += row != have;
        std::printf("%-8s dtm %6d  built-in %6d%s  (longest mate %d plies)\n", name.c_str(), row, have,
                    row == have ? "" : "  MISMATCH", plies);
        std::fflush(stdout);
    }
    return mismatches ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    ComputerPlayer::initEngine();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "-j") {
        nThreads = std::max(1, std::atoi(args[1].c_str()));
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() >= 2 && args[0] == "dtz")
        return runDtz(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (args.size() == 2 && args[0] == "dtm-gtb")
        return runDtmGtb(args[1]);
    if (!args.empty() && args[0] == "dtm-gen")
        return runDtmGen(std::vector<std::string>(args.begin() + 1, args.end()));
    std::fprintf(stderr,
                 "usage: tbMaxDist [-j N] dtz DIR [MATERIAL...] | dtm-gtb DIR | dtm-gen [MATERIAL...]\n");
    return 2;
}
