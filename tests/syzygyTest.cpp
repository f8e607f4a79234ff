// Syzygy reader: registry and path handling, its messages, decoding of the real tables,
// damaged files, and retrograde consistency of the answers on samples of positions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fifoTestUtil.hpp"
#include "position.hpp"
#include "syzygy/rtb-core.hpp"
#include "syzygy/rtb-probe.hpp"
#include "syzygyTestUtil.hpp"
#include "testData.hpp"
#include "textio.hpp"
#include "util/random.hpp"

namespace fs = std::filesystem;

namespace {

#define REQUIRE_TABLES() OLVAR_REQUIRE_DATA("syzygy/KQvK.rtbw")

// Sample sizes: small in unoptimised builds, full sweeps belong to the slow tests.
#ifdef NDEBUG
constexpr int SAMPLE = testdata::fullTests ? 20000 : 1500;
constexpr int STRIDE = 1;  // damaged files: every byte or length
#else
constexpr int SAMPLE = 150;
constexpr int STRIDE = 5;
#endif

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::vector<uint8_t>& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A scratch directory of table files, removed at the end of the test.
class TableDir {
public:
    TableDir() {
        static int counter = 0;
        dir = fs::temp_directory_path() /
              ("olvar-rtb-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TableDir() {
        SyzygyProber::init("");  // unmap before the files go
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path file(const std::string& name) const { return dir / name; }
    void copy(const std::string& name) const {
        fs::copy_file(testdata::path("syzygy/" + name), dir / name, fs::copy_options::overwrite_existing);
    }
    void write(const std::string& name, const std::vector<uint8_t>& data) const {
        writeFile(dir / name, data);
    }
    std::string path() const { return dir.string(); }

private:
    fs::path dir;
};

std::string initCaptured(const std::string& path) {
    testing::internal::CaptureStdout();
    SyzygyProber::init(path);
    return testing::internal::GetCapturedStdout();
}

Position fen(const std::string& text) { return TextIO::parseFen(text); }

struct Probe {
    int value;
    int success;
    std::string output;
};

Probe probeWdl(const std::string& f) {
    Position pos = fen(f);
    Probe p{};
    testing::internal::CaptureStdout();
    p.value = SyzygyProber::probeWDL(pos, &p.success);
    p.output = testing::internal::GetCapturedStdout();
    return p;
}

Probe probeDtz(const std::string& f) {
    Position pos = fen(f);
    Probe p{};
    testing::internal::CaptureStdout();
    p.value = SyzygyProber::probeDTZ(pos, &p.success);
    p.output = testing::internal::GetCapturedStdout();
    return p;
}

const char* const KQVK_WHITE = "8/8/8/4k3/8/8/8/KQ6 w - - 0 1";  // queen side to move: win
const char* const KQVK_BLACK = "8/8/8/4K3/8/8/8/kq6 b - - 0 1";  // the same, colours exchanged
const char* const KPVK = "8/4k3/8/8/8/8/4P3/4K3 w - - 0 1";      // drawn

}  // namespace

// ---- Index tables ---------------------------------------------------------------------

TEST(SyzygyIndexTest, KingPairNumbering) {
    using rtb::kingPairIndex;
    EXPECT_EQ(kingPairIndex[0][3], 0);  // b1 with d1
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(kingPairIndex[0][s], -1) << s;
    std::set<int> values;
    int regularMax = -1;
    for (int t = 0; t < 10; ++t)
        for (int s = 0; s < 64; ++s) {
            int v = kingPairIndex[t][s];
            if (v < 0)
                continue;
            EXPECT_TRUE(values.insert(v).second) << "duplicate " << v;
            bool bothOnDiagonal = t >= 6 && rtb::offDiagonal[s] == 0;
            if (!bothOnDiagonal)
                regularMax = std::max(regularMax, v);
            else
                EXPECT_GE(v, 441);
        }
    EXPECT_EQ(regularMax, 440);
    EXPECT_EQ(values.size(), 462u);
    EXPECT_EQ(*values.rbegin(), 461);
}

TEST(SyzygyIndexTest, SquareTables) {
    EXPECT_EQ(rtb::triangleClass[1], 0);    // b1
    EXPECT_EQ(rtb::triangleClass[27], 9);   // d4
    EXPECT_EQ(rtb::triangleClass[63], 6);   // h8 folds onto a1
    EXPECT_EQ(rtb::lowerTriangle[7], 6);    // h1
    EXPECT_EQ(rtb::lowerTriangle[55], 27);  // h7
    EXPECT_EQ(rtb::lowerTriangle[8], 0);    // a2 reads as b1
    EXPECT_EQ(rtb::diagonalIndex[7], 8);    // h1 on the long dark diagonal
    const int row7[8] = {37, 25, 13, 1, 0, 12, 24, 36};
    for (int f = 0; f < 8; ++f)
        EXPECT_EQ(rtb::pawnOrderKey[48 + f], row7[f]) << f;
}

TEST(SyzygyIndexTest, PawnIndexTables) {
    SyzygyProber::init("");
    for (int j = 0; j < 24; ++j)
        EXPECT_EQ(rtb::pawnIndexBase[0][j], static_cast<uint32_t>(j % 6)) << j;
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(rtb::pawnFileFactor[0][f], 6u) << f;
    // Every arrangement of k leading pawns counted once: the file factors add up to
    // the number of ways to place them with the lowest-slot pawn on files a-d.
    EXPECT_EQ(rtb::binomialTable[1][48], 48u * 47 / 2);
    EXPECT_EQ(rtb::binomialTable[0][5], 5u);
    EXPECT_EQ(rtb::binomialTable[2][2], 0u);
}

// ---- Registry -------------------------------------------------------------------------

TEST(SyzygyRegistryTest, EmptyPathPrintsNothing) {
    EXPECT_EQ(initCaptured(""), "");
    EXPECT_EQ(SyzygyProber::maxPieces, 0);
    EXPECT_EQ(SyzygyProber::numPieceTables() + SyzygyProber::numPawnTables(), 0);
}

TEST(SyzygyRegistryTest, CountLineForTheTestTables) {
    REQUIRE_TABLES();
    int files = 0;
    for (const auto& e : fs::directory_iterator(testdata::path("syzygy")))
        files += e.path().extension() == ".rtbw";
    EXPECT_EQ(initCaptured(testdata::path("syzygy")),
              "info string Found " + std::to_string(files) + " syzygy tablebases\n");
    EXPECT_EQ(SyzygyProber::maxPieces, 5);
    // Releasing again: nothing registered, probes fail, nothing printed.
    EXPECT_EQ(initCaptured(""), "");
    EXPECT_EQ(SyzygyProber::maxPieces, 0);
    Probe p = probeWdl(KQVK_WHITE);
    EXPECT_EQ(p.success, 0);
}

// Every material of 3 to 6 men under every name: only the 510 registered names count.
TEST(SyzygyRegistryTest, EveryNameFillsTheArraysExactly) {
    TableDir d;
    const std::string letters = "QRBNP";
    std::vector<std::string> sides;  // non-decreasing letter runs of length 0..4
    std::function<void(std::string, int)> gen = [&](std::string s, int from) {
        sides.push_back(s);
        if (s.size() == 4)
            return;
        for (int i = from; i < 5; ++i)
            gen(s + letters[i], i);
    };
    gen("", 0);
    int created = 0;
    for (const auto& w : sides)
        for (const auto& b : sides)
            if (!w.empty() || !b.empty())
                if (w.size() + b.size() <= 4) {
                    std::ofstream(d.file("K" + w + "vK" + b + ".rtbw"));
                    ++created;
                }
    EXPECT_GT(created, 510);
    EXPECT_EQ(initCaptured(d.path()), "info string Found 510 syzygy tablebases\n");
    EXPECT_EQ(SyzygyProber::numPieceTables(), rtb::TBMAX_PIECE);
    EXPECT_EQ(SyzygyProber::numPawnTables(), rtb::TBMAX_PAWN);
    EXPECT_EQ(SyzygyProber::maxPieces, 6);
}

TEST(SyzygyRegistryTest, DirectoriesInOrderSeparatorsSkipped) {
    REQUIRE_TABLES();
    TableDir a, b;
    a.copy("KQvK.rtbw");
    std::vector<uint8_t> bad = readFile(testdata::path("syzygy/KQvK.rtbw"));
    bad[0] ^= 0xFF;
    b.write("KQvK.rtbw", bad);
    b.copy("KRvK.rtbw");
    EXPECT_EQ(initCaptured(a.path() + ";;" + b.path() + ";"), "info string Found 2 syzygy tablebases\n");
    Probe q = probeWdl(KQVK_WHITE);  // from a: the damaged copy in b is never opened
    EXPECT_EQ(q.success, 1);
    EXPECT_EQ(q.value, 2);
    EXPECT_EQ(q.output, "");
    Probe r = probeWdl("8/8/8/4k3/8/8/8/KR6 w - - 0 1");
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.value, 2);
}

TEST(SyzygyRegistryTest, WdlWithoutDtz) {
    REQUIRE_TABLES();
    TableDir d;
    d.copy("KQvK.rtbw");
    EXPECT_EQ(initCaptured(d.path()), "info string Found 1 syzygy tablebases\n");
    EXPECT_EQ(SyzygyProber::maxPieces, 3);
    Probe w = probeWdl(KQVK_WHITE);
    EXPECT_EQ(w.success, 1);
    EXPECT_EQ(w.value, 2);
    Probe z = probeDtz(KQVK_WHITE);
    EXPECT_EQ(z.success, 0);
    EXPECT_EQ(z.output, "");
}

TEST(SyzygyRegistryTest, PathChangeUnmapsEveryFile) {
    REQUIRE_TABLES();
    TableDir a;
    a.copy("KQvK.rtbw");
    a.copy("KQvK.rtbz");
    initCaptured(a.path());
    EXPECT_NE(probeDtz(KQVK_WHITE).success, 0);
    auto mapped = [&] {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        int n = 0;
        while (std::getline(maps, line))
            n += line.find(a.path()) != std::string::npos;
        return n;
    };
    EXPECT_EQ(mapped(), 2);
    initCaptured(testdata::path("syzygy"));
    EXPECT_EQ(mapped(), 0);
}

// ---- Loading failures -----------------------------------------------------------------

TEST(SyzygyLoadTest, MissingFileAtFirstProbe) {
    REQUIRE_TABLES();
    TableDir d;
    d.copy("KQvK.rtbw");
    initCaptured(d.path());
    fs::remove(d.file("KQvK.rtbw"));
    Probe p = probeWdl(KQVK_WHITE);
    EXPECT_EQ(p.success, 0);
    EXPECT_EQ(p.output, "Could not find KQvK.rtbw\n");
    // That orientation is dead: no second message.
    p = probeWdl(KQVK_WHITE);
    EXPECT_EQ(p.success, 0);
    EXPECT_EQ(p.output, "");
    // The colour-exchanged orientation has its own slot and tries once more.
    p = probeWdl(KQVK_BLACK);
    EXPECT_EQ(p.success, 0);
    EXPECT_EQ(p.output, "Could not find KQvK.rtbw\n");
}

TEST(SyzygyLoadTest, MissingDtzAtLoadIsSilent) {
    REQUIRE_TABLES();
    TableDir d;
    d.copy("KQvK.rtbw");
    d.copy("KQvK.rtbz");
    initCaptured(d.path());
    fs::remove(d.file("KQvK.rtbz"));
    for (int i = 0; i < 2; ++i) {
        Probe p = probeDtz(KQVK_WHITE);
        EXPECT_EQ(p.success, 0);
        EXPECT_EQ(p.output, "");
    }
    EXPECT_EQ(probeWdl(KQVK_WHITE).value, 2);
}

// A FIFO is no table: it is neither found nor loaded, and nothing waits on it.
TEST(SyzygyLoadTest, FifoNamedLikeATableIsNoTable) {
    REQUIRE_TABLES();
    {
        TableDir d;
        fifotest::NamedFifo fifo(d.file("KQvK.rtbw").string());
        EXPECT_EQ(initCaptured(d.path()), "info string Found 0 syzygy tablebases\n");
        EXPECT_EQ(probeWdl(KQVK_WHITE).success, 0);
        EXPECT_FALSE(fifo.released());
    }
    {
        TableDir d;
        d.copy("KQvK.rtbw");
        fifotest::NamedFifo fifo(d.file("KQvK.rtbz").string());
        EXPECT_EQ(initCaptured(d.path()), "info string Found 1 syzygy tablebases\n");
        EXPECT_EQ(probeDtz(KQVK_WHITE).success, 0);
        EXPECT_EQ(probeWdl(KQVK_WHITE).value, 2);
        EXPECT_FALSE(fifo.released());
    }
    {
        // Found as a file, a FIFO by the time of the first probe.
        TableDir d;
        d.copy("KQvK.rtbw");
        initCaptured(d.path());
        fs::remove(d.file("KQvK.rtbw"));
        fifotest::NamedFifo fifo(d.file("KQvK.rtbw").string());
        Probe p = probeWdl(KQVK_WHITE);
        EXPECT_EQ(p.success, 0);
        EXPECT_EQ(p.output, "Could not find KQvK.rtbw\n");
        EXPECT_FALSE(fifo.released());
    }
}

TEST(SyzygyCorruptTest, ZeroLengthFile) {
    TableDir d;
    d.write("KQvK.rtbw", {});
    EXPECT_EQ(initCaptured(d.path()), "info string Found 1 syzygy tablebases\n");
    Probe p = probeWdl(KQVK_WHITE);
    EXPECT_EQ(p.success, 0);
    EXPECT_EQ(p.output, "Cannot map KQvK.rtbw: empty file\nCould not find KQvK.rtbw\n");
    EXPECT_EQ(probeWdl(KQVK_WHITE).output, "");
}

TEST(SyzygyCorruptTest, WrongMagicNumber) {
    REQUIRE_TABLES();
    TableDir d;
    for (const char* suffix : {".rtbw", ".rtbz"}) {
        std::vector<uint8_t> data = readFile(testdata::path(std::string("syzygy/KQvK") + suffix));
        data[3] ^= 0x01;
        d.write(std::string("KQvK") + suffix, data);
    }
    initCaptured(d.path());
    Probe p = probeWdl(KQVK_WHITE);
    EXPECT_EQ(p.success, 0);
    EXPECT_EQ(p.output, "Corrupted table\n");
    EXPECT_EQ(probeWdl(KQVK_WHITE).output, "");  // WDL: that orientation stays dead

    d.copy("KQvK.rtbw");
    initCaptured(d.path());
    for (int i = 0; i < 2; ++i) {  // DTZ: each later probe tries to load again
        Probe z = probeDtz(KQVK_WHITE);
        EXPECT_EQ(z.success, 0);
        EXPECT_EQ(z.output, "Corrupted table\n");
    }
    EXPECT_EQ(probeWdl(KQVK_WHITE).value, 2);
}

// A header may declare at most 4096 symbols (12-bit symbol numbers); more is corrupt.
TEST(SyzygyCorruptTest, SymbolCountAboveTheLimit) {
    REQUIRE_TABLES();
    std::vector<uint8_t> data = readFile(testdata::path("syzygy/KQvK.rtbw"));
    // Side headers start at 6 + 3 men rounded up to even; a one-value side (white
    // to move wins everywhere) takes two bytes, the other side follows.
    size_t header = 10;
    while (data[header] & 0x80)
        header += 2;
    ASSERT_LT(header, 20u);
    int h = data[header + 8] - data[header + 9] + 1;
    size_t count = header + 10 + 2 * h;
    for (int n : {4097, 0xFFFF}) {
        std::vector<uint8_t> bad = data;
        bad.resize(data.size() + 3 * 0x10000);  // room for that many records: only the count is wrong
        bad[count] = static_cast<uint8_t>(n & 0xFF);
        bad[count + 1] = static_cast<uint8_t>(n >> 8);
        TableDir d;
        d.write("KQvK.rtbw", bad);
        initCaptured(d.path());
        Probe p = probeWdl("8/8/8/4k3/8/8/8/KQ6 b - - 0 1");
        EXPECT_EQ(p.success, 0) << n;
        EXPECT_EQ(p.output, "Corrupted table\n") << n;
    }
}

// Tables that contradict each other: the WDL file calls a position won, but no move
// keeps the win by the DTZ rules (the DTZ file holds the other side). The probe fails
// rather than answer the "no move found" marker 65535 as a distance.
TEST(SyzygyCorruptTest, DtzWithoutWinningMoveFails) {
    TableDir d;
    // KNvK claiming: white to move wins, black to move draws; both sides one value.
    d.write("KNvK.rtbw", {0x71, 0xE8, 0x23, 0x5D, 0x01, 0x00, 0x66, 0x22, 0xEE, 0x00, 0x80, 4, 0x80, 2});
    // Its DTZ side holds black to move, one value.
    d.write("KNvK.rtbz", {0xD7, 0x66, 0x0C, 0xA5, 0x00, 0x00, 0x06, 0x02, 0x0E, 0x00, 0x81, 0});
    initCaptured(d.path());
    const char* f = "8/8/8/4k3/8/8/8/KN6 w - - 0 1";
    Probe w = probeWdl(f);
    EXPECT_EQ(w.success, 1);
    EXPECT_EQ(w.value, 2);
    Probe z = probeDtz(f);
    EXPECT_EQ(z.success, 0);
    EXPECT_EQ(z.value, 0);
    EXPECT_EQ(z.output, "");
}

// Every truncation of a table into its areas fails the first probe with the corruption
// message; a file too short for the magic number is not read past its end. The 16 bytes
// after the last area are not read, so cutting only those changes no answer.
TEST(SyzygyCorruptTest, TruncatedFiles) {
    REQUIRE_TABLES();
    struct Case {
        const char* material;
        bool dtz;
        const char* position;
    };
    const Case cases[] = {{"KQvK", false, KQVK_WHITE},
                          {"KQvK", true, KQVK_BLACK},
                          {"KPvK", false, KPVK},
                          {"KPvK", true, "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1"}};
    TableDir d;
    for (const Case& c : cases) {
        std::string name = std::string(c.material) + (c.dtz ? ".rtbz" : ".rtbw");
        std::string other = std::string(c.material) + (c.dtz ? ".rtbw" : ".rtbz");
        std::vector<uint8_t> data = readFile(testdata::path("syzygy/" + name));
        d.copy(other);
        d.copy(name);
        initCaptured(d.path());
        Probe intact = c.dtz ? probeDtz(c.position) : probeWdl(c.position);
        ASSERT_NE(intact.success, 0) << name;
        if (c.dtz) {
            ASSERT_NE(intact.value, 0) << name;  // a draw would not need the DTZ file
        }
        std::vector<size_t> lengths;
        for (size_t n = 1; n < 80; n += STRIDE)
            lengths.push_back(n);
        for (size_t n = 80; n + 16 < data.size(); n += 1 + data.size() / 24)
            lengths.push_back(n);
        for (size_t n = data.size() - 20; n < data.size(); n += STRIDE)
            lengths.push_back(n);
        for (size_t n : lengths) {
            SyzygyProber::init("");
            d.write(name, std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(n)));
            initCaptured(d.path());
            Probe p = c.dtz ? probeDtz(c.position) : probeWdl(c.position);
            if (n + 16 < data.size()) {
                EXPECT_EQ(p.success, 0) << name << " cut to " << n;
                EXPECT_EQ(p.output, "Corrupted table\n") << name << " cut to " << n;
            } else {
                EXPECT_EQ(p.success, intact.success) << name << " cut to " << n;
                EXPECT_EQ(p.value, intact.value) << name << " cut to " << n;
            }
        }
    }
}

// Flipping any header byte gives either a failed probe with the corruption message or
// an answer in range; never a crash.
TEST(SyzygyCorruptTest, FlippedHeaderBytes) {
    REQUIRE_TABLES();
    struct Case {
        const char* material;
        std::vector<std::string> positions;
    };
    const Case cases[] = {
        {"KQvK", {KQVK_WHITE, KQVK_BLACK, "8/8/8/8/8/8/8/KQ5k b - - 0 1"}},
        {"KPvK", {KPVK, "4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1"}},
    };
    int detected = 0, total = 0;
    TableDir d;
    for (const Case& c : cases)
        for (bool dtz : {false, true}) {
            std::string name = std::string(c.material) + (dtz ? ".rtbz" : ".rtbw");
            std::vector<uint8_t> data = readFile(testdata::path("syzygy/" + name));
            d.copy(std::string(c.material) + (dtz ? ".rtbw" : ".rtbz"));
            size_t headerEnd = std::min<size_t>(data.size(), 128);
            for (size_t i = 4; i < headerEnd; i += STRIDE) {
                std::vector<uint8_t> bad = data;
                bad[i] ^= static_cast<uint8_t>(1 + i % 255);
                SyzygyProber::init("");
                d.write(name, bad);
                initCaptured(d.path());
                bool failed = false;
                for (const std::string& f : c.positions) {
                    Probe p = dtz ? probeDtz(f) : probeWdl(f);
                    if (p.success == 0) {
                        failed = true;
                    } else if (!dtz) {
                        EXPECT_TRUE(p.value >= -2 && p.value <= 2) << name << " byte " << i;
                    }
                    if (!p.output.empty()) {
                        EXPECT_EQ(p.output, "Corrupted table\n") << name << " byte " << i;
                    }
                }
                ++total;
                detected += failed;
            }
        }
    EXPECT_GT(detected, total / 4);
}

// Mutated copies of real files in exactly sized heap buffers (so AddressSanitizer sees
// any read past the end): header reading either refuses them or yields decoders that
// stay inside the buffer for every index.
TEST(SyzygyFuzzTest, HeaderAndBlockDecoder) {
    REQUIRE_TABLES();
    SyzygyProber::init("");
    const char* files[] = {"KQvK.rtbw",  "KQvK.rtbz",  "KPvK.rtbw",  "KPvK.rtbz", "KRvKP.rtbw",
                           "KRvKP.rtbz", "KBNvK.rtbw", "KPvKP.rtbw", "KPvKP.rtbz"};
    Random rng(20240611);
    int accepted = 0, runs = 0;
    if (const char* env = std::getenv("OLVAR_FUZZ_SEED"))
        rng.setSeed(std::strtoull(env, nullptr, 10));
        // OLVAR_FUZZ_ROUNDS (rounds per file) and OLVAR_FUZZ_SEED set a longer run by hand.
#ifdef NDEBUG
    int rounds = 400;
#else
    int rounds = 120;
#endif
    if (const char* env = std::getenv("OLVAR_FUZZ_ROUNDS"))
        rounds = std::max(1, std::atoi(env));
    for (const char* file : files) {
        std::vector<uint8_t> data = readFile(testdata::path(std::string("syzygy/") + file));
        std::string name(file, std::string(file).find('.'));
        bool dtz = std::string(file).find(".rtbz") != std::string::npos;
        for (int r = 0; r < rounds; ++r) {
            std::vector<uint8_t> bad = data;
            int kind = r % 4;
            if (kind == 0 || kind == 3) {  // a few flips in the header region
                int flips = 1 + rng.nextInt(4);
                for (int k = 0; k < flips; ++k)
                    bad[4 + rng.nextInt(static_cast<int>(std::min<size_t>(bad.size() - 4, 200)))] ^=
                        static_cast<uint8_t>(1 << rng.nextInt(8));
            }
            if (kind == 1) {  // flips anywhere, blocks included
                for (int k = 0; k < 8; ++k)
                    bad[4 + rng.nextInt(static_cast<int>(bad.size() - 4))] =
                        static_cast<uint8_t>(rng.nextInt(256));
            }
            if (kind == 2 || kind == 3)
                bad.resize(4 + rng.nextInt(static_cast<int>(bad.size() - 4)));
            // An exact-size heap copy: one byte past it is a sanitizer error.
            std::unique_ptr<uint8_t[]> buf(new uint8_t[bad.size()]);
            std::copy(bad.begin(), bad.end(), buf.get());
            ++runs;
            WDLPieceEntry wp;
            WDLPawnEntry wpp;
            TBEntry& w = name.find('P') != std::string::npos ? static_cast<TBEntry&>(wpp) : wp;
            ASSERT_TRUE(rtb::describeTable(name.c_str(), w));
            DTZPieceEntry dp;
            DTZPawnEntry dpp;
            TBEntry& e = dtz ? (w.hasPawns ? static_cast<TBEntry&>(dpp) : dp) : w;
            if (dtz)
                rtb::copyDescription(w, e);
            bool ok = dtz ? rtb::readDTZHeaders(e, buf.get(), bad.size())
                          : rtb::readWDLHeaders(e, buf.get(), bad.size());
            if (!ok)
                continue;
            ++accepted;
            std::vector<const SymbolDecoder*> decoders;
            if (dtz && !e.hasPawns)
                decoders.push_back(dp.decoder);
            if (dtz && e.hasPawns)
                for (auto& f : dpp.file)
                    decoders.push_back(f.decoder);
            if (!dtz && !e.hasPawns)
                decoders.assign(std::begin(wp.decoder), std::end(wp.decoder));
            if (!dtz && e.hasPawns)
                for (auto& f : wpp.file)
                    decoders.insert(decoders.end(), std::begin(f.decoder), std::end(f.decoder));
            for (const SymbolDecoder* dec : decoders) {
                if (!dec)
                    continue;
                for (int k = 0; k < 64; ++k) {
                    uint64_t idx = dec->indexCount ? rng.nextU64() % dec->indexCount : 0;
                    int v = SyzygyProber::decodeValue(*dec, idx);
                    EXPECT_GE(v, -1);
                    EXPECT_LE(v, 255);
                }
            }
            // The value maps the DTZ look-up reads lie inside the file.
            auto mapsInside = [&](const uint8_t* maps, const uint16_t* offset, const uint8_t* length) {
                for (int m = 0; m < 4; ++m)
                    EXPECT_LE(static_cast<size_t>(maps - buf.get()) + offset[m] + length[m], bad.size());
            };
            if (dtz && !e.hasPawns && (dp.flags & 2))
                mapsInside(dp.maps, dp.mapOffset, dp.mapLength);
            if (dtz && e.hasPawns)
                for (int f = 0; f < 4; ++f)
                    if (dpp.file[f].decoder && (dpp.flags[f] & 2))
                        mapsInside(dpp.maps, dpp.mapOffset[f], dpp.mapLength[f]);
            rtb::freeDecoders(e, dtz);
        }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(runs, accepted);
}

// ---- Answers --------------------------------------------------------------------------

TEST(SyzygyProbeTest, BareKingsNeedNoTable) {
    SyzygyProber::init("");
    for (const char* f : {"8/8/8/4k3/8/8/8/K7 w - - 0 1", "8/8/8/4k3/8/8/8/K7 b - - 0 1"}) {
        Probe w = probeWdl(f);
        Probe d = probeDtz(f);
        EXPECT_NE(w.success, 0) << f;
        EXPECT_EQ(w.value, 0) << f;
        EXPECT_NE(d.success, 0) << f;
        EXPECT_EQ(d.value, 0) << f;
    }
}

TEST(SyzygyProbeTest, KnownResults) {
    REQUIRE_TABLES();
    initCaptured(testdata::path("syzygy"));
    struct Case {
        const char* what;
        const char* fen;
        int wdl;
    };
    const Case cases[] = {
        {"KBNvK won", "8/8/8/4k3/8/8/8/KBN5 w - - 0 1", 2},
        {"KBNvK, the lone king to move, lost", "8/8/8/4k3/8/8/8/KBN5 b - - 0 1", -2},
        {"KNNvK drawn", "8/8/8/4k3/8/8/8/KNN5 w - - 0 1", 0},
        {"KRvKR drawn", "4k3/8/8/r7/8/8/7R/4K3 w - - 0 1", 0},
        {"KRvKR skewer along the eighth rank", "3k3r/8/8/8/8/1K6/8/R7 w - - 0 1", 2},
        {"KRvKR check, then skewer along the seventh", "4k3/r7/8/8/8/8/7R/4K3 w - - 0 1", 2},
        {"Lucena position won (bridge)", "1K6/1P1k4/8/8/8/8/r7/2R5 w - - 0 1", 2},
        {"Philidor position drawn", "4k3/7R/r7/4PK2/8/8/8/8 b - - 0 1", 0},
        {"KQvK won", KQVK_WHITE, 2},
        {"KPvK opposition drawn", KPVK, 0},
    };
    for (const Case& c : cases) {
        Probe w = probeWdl(c.fen);
        Probe d = probeDtz(c.fen);
        EXPECT_NE(w.success, 0) << c.what;
        EXPECT_EQ(w.value, c.wdl) << c.what;
        EXPECT_NE(d.success, 0) << c.what;
        EXPECT_EQ(d.value > 0, c.wdl > 0) << c.what;
        EXPECT_EQ(d.value < 0, c.wdl < 0) << c.what;
    }
}

TEST(SyzygyProbeTest, CaptureIntoAWin) {
    REQUIRE_TABLES();
    initCaptured(testdata::path("syzygy"));
    const char* f = "8/8/8/4k3/8/8/8/KQ5r w - - 0 1";  // Qxh1 leaves KQvK
    Probe w = probeWdl(f);
    EXPECT_EQ(w.value, 2);
    EXPECT_EQ(w.success, 2);
    Probe d = probeDtz(f);
    EXPECT_EQ(d.value, 1);
    EXPECT_NE(d.success, 0);
}

// The capture generator promotes to queen and knight only; these wins need a capture
// that promotes to a rook (exf8=Q is stalemate) or to a bishop.
TEST(SyzygyProbeTest, UnderpromotionByCapture) {
    REQUIRE_TABLES();
    initCaptured(testdata::path("syzygy"));
    for (const char* f : {"5r2/4P2k/5K2/8/8/8/8/8 w - - 0 1", "2b5/kP6/2K5/8/8/8/8/8 w - - 0 1"}) {
        Probe w = probeWdl(f);
        EXPECT_EQ(w.value, 2) << f;
        EXPECT_EQ(w.success, 2) << f;
        Probe d = probeDtz(f);
        EXPECT_EQ(d.value, 1) << f;
        Position pos = fen(f);
        rtbtest::CheckStats stats;
        EXPECT_EQ(rtbtest::checkWDL(pos, stats), "") << f;
    }
}

// Cursed wins and blessed losses of KRBvKR, and their successors: where a move crosses
// the 50-move limit the successors' WDL answers alone do not give the value, and the
// check goes through their distances.
TEST(SyzygyProbeTest, FiftyMoveBoundary) {
    REQUIRE_TABLES();
    initCaptured(testdata::path("syzygy"));
    const char* positions[] = {
        "8/8/6B1/8/3K4/8/3k4/2r2R2 w - - 0 1", "k5B1/3R4/2K5/8/8/8/5r2/8 w - - 0 1",
        "8/k7/R7/K2B4/8/7r/8/8 b - - 0 1",     "8/r7/1B3R2/8/k7/2K5/8/8 b - - 0 1",
        "3r4/1k6/8/2K1R3/8/8/8/3B4 w - - 0 1",
    };
    rtbtest::CheckStats stats;
    for (const char* f : positions) {
        Position pos = fen(f);
        Probe w = probeWdl(f);
        Probe d = probeDtz(f);
        EXPECT_EQ(std::abs(w.value), 1) << f;
        EXPECT_GT(std::abs(d.value), 100) << f;
        EXPECT_EQ(rtbtest::checkWDL(pos, stats), "") << f;
        EXPECT_EQ(rtbtest::checkDTZ(pos, stats), "") << f;
        for (const Move& m : rtbtest::legalMoveVector(pos)) {
            UndoInfo ui;
            pos.makeMove(m, ui);
            EXPECT_EQ(rtbtest::checkWDL(pos, stats), "") << f << " " << TextIO::formatUciMove(m);
            EXPECT_EQ(rtbtest::checkDTZ(pos, stats), "") << f << " " << TextIO::formatUciMove(m);
            pos.unMakeMove(m, ui);
        }
    }
    EXPECT_GT(stats.boundary, 0);
}

// ---- Retrograde consistency ------------------------------------------------------------

class SyzygyRetroTest : public testing::TestWithParam<const char*> {};

TEST_P(SyzygyRetroTest, AnswersFollowFromSuccessors) {
    REQUIRE_TABLES();
    initCaptured(testdata::path("syzygy"));
    Random rng(0x5eed + std::hash<std::string>()(GetParam()));
    rtbtest::CheckStats wdlStats, dtzStats;
    int failures = 0;
    for (int i = 0; i < SAMPLE && failures < 10; ++i) {
        Position pos = rtbtest::randomPosition(GetParam(), rng);
        std::string e = rtbtest::checkWDL(pos, wdlStats);
        if (!e.empty()) {
            ADD_FAILURE() << rtbtest::describe(pos) << ": " << e;
            ++failures;
        }
        e = rtbtest::checkDTZ(pos, dtzStats);
        if (!e.empty()) {
            ADD_FAILURE() << rtbtest::describe(pos) << ": " << e;
            ++failures;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, SyzygyRetroTest,
                         testing::Values("KQvKR", "KRvKR", "KPvKP", "KBNvK", "KRPvKR", "KPPvK", "KBvKP",
                                         "KNvKP", "KQRvKR", "KRBvKR"),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST(SyzygyRetroEpTest, EnPassantPositions) {
    REQUIRE_TABLES();
    initCaptured(testdata::path("syzygy"));
    Random rng(77);
    rtbtest::CheckStats stats;
    int found = 0;
    for (int i = 0; i < SAMPLE / 2; ++i) {
        Position pos;
        if (!rtbtest::randomEpPosition("KPvKP", rng, pos))
            continue;
        ++found;
        EXPECT_EQ(rtbtest::checkWDL(pos, stats), "") << rtbtest::describe(pos);
        EXPECT_EQ(rtbtest::checkDTZ(pos, stats), "") << rtbtest::describe(pos);
    }
    EXPECT_GT(found, SAMPLE / 4);
}
