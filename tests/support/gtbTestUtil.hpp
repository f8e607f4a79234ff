#pragma once
// Helpers for the Gaviota tests: probe by piece lists, temporary table directories, and the
// layout of a compressed table file (header, block offsets, blocks) for building damaged copies.
#include "gtb/gtbIndex.hpp"
#include "gtb/gtbProbe.hpp"
#include "tempDir.hpp"
#include "testData.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace gtbtest {

namespace gp = GaviotaProber;

constexpr const char* THREE_MAN[] = {"kqk", "krk", "kbk", "knk", "kpk"};

// Skips the test (as OLVAR_REQUIRE_DATA does) unless all five 3-man tables are in the test data.
#define REQUIRE_THREE_MAN()                                                                                  \
    for (const char* name : gtbtest::THREE_MAN)                                                              \
    OLVAR_REQUIRE_DATA(std::string("gaviota/") + name + ".gtb.cp4")

// A man: Gaviota piece code and square.
struct Man {
    int code;
    int sq;
};

struct ProbeArgs {
    int wSq[17], bSq[17];
    unsigned char wP[17], bP[17];
    ProbeArgs() : ProbeArgs(std::vector<Man>{}, std::vector<Man>{}) {}
    ProbeArgs(const std::vector<Man>& white, const std::vector<Man>& black) {
        set(white.data(), int(white.size()), wSq, wP);
        set(black.data(), int(black.size()), bSq, bP);
    }
    // Fills all 17 entries: the men, then the end marks.
    static void set(const Man* m, int n, int* sq, unsigned char* code) {
        for (int i = 0; i < 17; i++) {
            const bool man = i < n && i < 16;
            sq[i] = man ? m[i].sq : 64;
            code[i] = man ? static_cast<unsigned char>(m[i].code) : 0;
        }
    }
};

struct DtmAnswer {
    bool ok;
    unsigned info, plies;
    bool operator==(const DtmAnswer& o) const { return ok == o.ok && info == o.info && plies == o.plies; }
};

inline DtmAnswer dtm(int side, const ProbeArgs& a, int epsq = 64, bool hard = true) {
    DtmAnswer r{};
    r.ok = hard ? gp::gtbProbeDtm(side, epsq, 0, a.wSq, a.bSq, a.wP, a.bP, &r.info, &r.plies)
                : gp::gtbProbeDtmSoft(side, epsq, 0, a.wSq, a.bSq, a.wP, a.bP, &r.info, &r.plies);
    return r;
}

inline std::pair<bool, unsigned> wdl(int side, const ProbeArgs& a, int epsq = 64, bool hard = true) {
    unsigned info = 99;
    const bool ok = hard ? gp::gtbProbeWdl(side, epsq, 0, a.wSq, a.bSq, a.wP, a.bP, &info)
                         : gp::gtbProbeWdlSoft(side, epsq, 0, a.wSq, a.bSq, a.wP, a.bP, &info);
    return {ok, info};
}

// Initialises the prober on a ';'-separated path text and sets up the caches; undoes it on exit.
class Prober {
public:
    explicit Prober(const std::string& paths, int64_t cacheBytes = 32 << 20, int wdlShare = 8,
                    int scheme = 4) {
        list_ = gp::gtbPathsAdd(gp::gtbPathsInit(), paths);
        gp::gtbInit(0, scheme, list_);
        gp::gtbCacheInit(cacheBytes, wdlShare);
    }
    ~Prober() {
        gp::gtbDone();
        gp::gtbCacheDone();
        gp::gtbSetScheme(4);
        list_ = gp::gtbPathsDone(list_);
    }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

private:
    gp::GtbPathList list_;
};

using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

inline uint32_t getU32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A compressed table file taken apart: 40-byte header, then the stored blocks in order.
struct TableFile {
    std::vector<uint8_t> header;
    std::vector<std::vector<uint8_t>> blocks;

    static TableFile parse(const std::vector<uint8_t>& bytes) {
        TableFile t;
        t.header.assign(bytes.begin(), bytes.begin() + 40);
        const uint32_t tableEnd = getU32(bytes, 32);
        const uint32_t count = (tableEnd - 40) / 4;
        for (uint32_t i = 0; i + 1 < count; i++) {
            const uint32_t a = getU32(bytes, 40 + 4 * i), b = getU32(bytes, 44 + 4 * i);
            t.blocks.emplace_back(bytes.begin() + a, bytes.begin() + b);
        }
        return t;
    }

    std::vector<uint8_t> assemble() const {
        std::vector<uint8_t> out = header;
        const uint32_t count = uint32_t(blocks.size() + 1);
        const uint32_t tableEnd = 40 + 4 * count;
        putU32(out, 32, tableEnd);
        out.resize(tableEnd);
        uint32_t at = tableEnd;
        for (uint32_t i = 0; i < count; i++) {
            putU32(out, 40 + 4 * i, at);
            if (i < blocks.size())
                at += uint32_t(blocks[i].size());
        }
        for (const auto& b : blocks)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }
};

// A stored block: one uninterpreted byte, then the first n bytes of enc.
inline std::vector<uint8_t> withLeadByte(const std::vector<uint8_t>& enc, size_t n) {
    std::vector<uint8_t> blk(n + 1, 0);
    std::copy(enc.data(), enc.data() + n, blk.data() + 1);
    return blk;
}

inline int endgameId(const std::string& name) {
    for (int id = 0; id < gp::GTB_N_ENDGAMES; id++)
        if (name == gp::gtbEndgames[id].name)
            return id;
    throw std::runtime_error("no endgame " + name);
}

// Men of an endgame from its name and squares in name order (the first side is white).
inline ProbeArgs argsOf(const std::string& name, const std::vector<int>& squares) {
    static constexpr std::string_view letters = "-pnbrqk";
    std::vector<Man> w, b;
    const size_t k2 = name.find('k', 1);
    for (size_t i = 0; i < name.size(); i++)
        (i < k2 ? w : b).push_back({int(letters.find(name[i])), squares[i]});
    return ProbeArgs(w, b);
}

// A valid compressed table of an endgame whose every position holds the same byte.
inline void writeUniformTable(const std::string& dir, const std::string& name, uint8_t byte) {
    const gp::GtbEndgame& eg = gp::gtbEndgames[endgameId(name)];
    const uint32_t perSide = (eg.n + 16383) / 16384;
    TableFile t;
    t.header.assign(40, 0);
    const std::vector<uint8_t> data(16384, byte);
    auto encode = [&](size_t count) {
        std::vector<uint8_t> enc(70000);
        size_t n = 0;
        gp::gtbEncodeLzma86(data.data(), count, enc.data(), &n, enc.size());
        return withLeadByte(enc, n);
    };
    const std::vector<uint8_t> full = encode(16384), last = encode(eg.n - 16384 * (perSide - 1));
    for (int side = 0; side < 2; side++)
        for (uint32_t i = 0; i < perSide; i++)
            t.blocks.push_back(i + 1 < perSide ? full : last);
    writeFile(dir + "/" + name + ".gtb.cp4", t.assemble());
}

// The decoded position bytes of every block of a real compressed table, in file order.
inline std::vector<std::vector<uint8_t>> decodeAllBlocks(const std::string& path) {
    const TableFile t = TableFile::parse(readFile(path));
    std::vector<std::vector<uint8_t>> out;
    for (const auto& blk : t.blocks) {
        std::vector<uint8_t> dec(gp::GTB_BLOCK_BUFFER);
        size_t n = 0;
        if (!gp::gtbDecodeLzma86(blk.data() + 1, blk.size() - 1, dec.data(), &n, gp::GTB_BLOCK_BUFFER))
            throw std::runtime_error("cannot decode a block of " + path);
        dec.resize(n);
        out.push_back(std::move(dec));
    }
    return out;
}

// Rewrites a real table in another scheme: 0 (one byte a position), 7 (run-length), 9 (stored).
inline void writeInScheme(const std::string& from, const std::string& dir, const std::string& name,
                          int scheme) {
    const auto blocks = decodeAllBlocks(from);
    if (scheme == 0) {
        std::vector<uint8_t> raw;
        for (const auto& b : blocks)
            raw.insert(raw.end(), b.begin(), b.end());
        writeFile(dir + "/" + name + ".gtb", raw);
        return;
    }
    TableFile t = TableFile::parse(readFile(from));
    for (size_t i = 0; i < blocks.size(); i++) {
        std::vector<uint8_t> enc(70000);
        size_t n = 0;
        const bool ok =
            scheme == 7 ? gp::gtbEncodeRle(blocks[i].data(), blocks[i].size(), enc.data(), &n, enc.size())
                        : gp::gtbEncodeCopy(blocks[i].data(), blocks[i].size(), enc.data(), &n, enc.size());
        if (!ok)
            throw std::runtime_error("cannot encode");
        t.blocks[i] = withLeadByte(enc, n);
    }
    writeFile(dir + "/" + name + ".gtb.cp" + std::to_string(scheme), t.assemble());
}

// A position of an endgame stored at the given index (or the next index that holds one).
inline ProbeArgs positionAt(int id, uint32_t index) {
    const gp::GtbEndgame& eg = gp::gtbEndgames[id];
    for (;; index++) {
        int w[6], b[6];
        eg.toSquares(index, w, b);
        uint32_t back;
        if (eg.toIndex(w, b, &back) && back == index) {
            std::vector<int> squares;
            for (int i = 0; w[i] != 64; i++)
                squares.push_back(w[i]);
            for (int i = 0; b[i] != 64; i++)
                squares.push_back(b[i]);
            return argsOf(eg.name, squares);
        }
    }
}

// A position to probe and the side to move.
struct BlockProbe {
    int side;
    ProbeArgs args;
};

// One position in each of kqk's four blocks, in file order: (side, block) = (0, 0), (0, 1),
// (1, 0), (1, 1).
inline std::vector<BlockProbe> kqkBlocks() {
    return {{0, positionAt(0, 100)},
            {0, positionAt(0, 20000)},
            {1, positionAt(0, 200)},
            {1, positionAt(0, 25000)}};
}

// Calls f(side, args) for every placement of a 3-man endgame's men on distinct squares (pawns
// on ranks 2-7), both sides to move; every `step`-th placement only when step > 1.
template <class F>
void forEachThreeMan(const std::string& name, F f, int step = 1) {
    const ProbeArgs proto = argsOf(name, {0, 0, 0});  // codes in place; squares filled below
    const bool pawn = name[1] == 'p';
    ProbeArgs a = proto;
    int n = 0;
    for (int wk = 0; wk < 64; wk++)
        for (int x = pawn ? 8 : 0; x < (pawn ? 56 : 64); x++)
            for (int bk = 0; bk < 64; bk++) {
                if (wk == x || wk == bk || x == bk)
                    continue;
                if (n++ % step != 0)
                    continue;
                a.wSq[0] = wk;
                a.wSq[1] = x;
                a.bSq[0] = bk;
                f(0, static_cast<const ProbeArgs&>(a));
                f(1, static_cast<const ProbeArgs&>(a));
            }
}

// Copies the real 3-man tables into dir.
inline void copyThreeMan(const std::string& dir) {
    for (const char* name : THREE_MAN) {
        const std::string file = std::string(name) + ".gtb.cp4";
        std::filesystem::copy_file(testdata::path("gaviota/" + file), dir + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace gtbtest
