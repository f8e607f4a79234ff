#include "gtbTestUtil.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace gtbtest;

namespace {

const DtmAnswer FAILED{false, gp::INFO_FORBID, 0};

std::vector<uint8_t> realKqk() { return readFile(testdata::path("gaviota/kqk.gtb.cp4")); }

// A directory with the real 3-man tables and kqk replaced by `bytes`.
struct DamagedTables {
    TempDir dir;
    explicit DamagedTables(const std::vector<uint8_t>& bytes) {
        copyThreeMan(dir.path());
        writeFile(dir.file("kqk.gtb.cp4"), bytes);
    }
};

// Every kqk probe fails cleanly, and keeps failing; the other tables still answer.
void expectKqkFails(const std::string& what) {
    const ProbeArgs krk({{6, 41}, {4, 50}}, {{6, 56}});
    const DtmAnswer krkAnswer = dtm(0, krk);
    EXPECT_TRUE(krkAnswer.ok) << what;
    for (int pass = 0; pass < 2; pass++)
        for (const auto& b : kqkBlocks()) {
            EXPECT_EQ(dtm(b.side, b.args), FAILED) << what;
            EXPECT_FALSE(wdl(b.side, b.args).first) << what;
            EXPECT_FALSE(dtm(b.side, b.args, 64, false).ok) << what;
        }
    EXPECT_EQ(dtm(0, krk), krkAnswer) << what;
}

}  // namespace

TEST(GtbCorruptTest, TruncatedFiles) {
    REQUIRE_THREE_MAN();
    const auto real = realKqk();
    for (size_t cut : {size_t(0), size_t(20), size_t(39), size_t(48), size_t(60), size_t(100),
                       real.size() / 2, real.size() - 1}) {
        DamagedTables t(std::vector<uint8_t>(real.begin(), real.begin() + long(cut)));
        Prober p(t.dir.path());
        expectKqkFails("cut at " + std::to_string(cut));
    }
}

TEST(GtbCorruptTest, DamagedOffsetTables) {
    REQUIRE_THREE_MAN();
    const auto real = realKqk();
    ASSERT_EQ(getU32(real, 32), 60u);  // five offsets: four blocks
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"negative offset", [](auto& b) { putU32(b, 44, 0x80000010u); }},
        {"negative last offset", [](auto& b) { putU32(b, 56, 0xFFFFFFF0u); }},
        {"decreasing offsets",
         [](auto& b) {
             const uint32_t o1 = getU32(b, 44), o2 = getU32(b, 48);
             putU32(b, 44, o2);
             putU32(b, 48, o1);
         }},
        {"offset beyond the file", [](auto& b) { putU32(b, 56, uint32_t(b.size() + 1)); }},
        {"first offset inside the table", [](auto& b) { putU32(b, 40, 44); }},
        {"table end below the header", [](auto& b) { putU32(b, 32, 36); }},
        {"table end between offsets", [](auto& b) { putU32(b, 32, 61); }},
        {"table end beyond the file", [](auto& b) { putU32(b, 32, 0xFFFFFFF0u); }},
        {"too few offsets", [](auto& b) { putU32(b, 32, 52); }},
        {"empty block", [](auto& b) { putU32(b, 56, getU32(b, 52)); }},
    };
    for (const Case& c : cases) {
        auto bytes = real;
        c.damage(bytes);
        DamagedTables t(bytes);
        Prober p(t.dir.path());
        if (std::string(c.what) == "empty block") {
            // Only the last block is damaged; probing it gives the whole table up.
            const auto b = kqkBlocks();
            EXPECT_TRUE(dtm(b[0].side, b[0].args).ok);
            EXPECT_EQ(dtm(b[3].side, b[3].args), FAILED);
            EXPECT_EQ(dtm(b[0].side, b[0].args, 64, false), FAILED);
        }
        expectKqkFails(c.what);
    }
}

TEST(GtbCorruptTest, BlockLargerThanTheBuffer) {
    REQUIRE_THREE_MAN();
    TableFile f = TableFile::parse(realKqk());
    f.blocks[0].resize(70000, 0);  // trailing bytes a decoder would never look at
    DamagedTables t(f.assemble());
    Prober p(t.dir.path());
    const auto b = kqkBlocks();
    EXPECT_TRUE(dtm(b[1].side, b[1].args).ok);
    EXPECT_EQ(dtm(b[0].side, b[0].args), FAILED);
    expectKqkFails("block of 70000 bytes");
}

// A block that decodes to fewer positions than it holds fails, rather than answering from the
// bytes an earlier block left in the buffer.
TEST(GtbCorruptTest, ShortBlocksFail) {
    REQUIRE_THREE_MAN();
    const auto decoded = decodeAllBlocks(testdata::path("gaviota/kqk.gtb.cp4"));
    TableFile f = TableFile::parse(realKqk());
    std::vector<uint8_t> enc(70000);
    size_t n;
    ASSERT_TRUE(gp::gtbEncodeLzma86(decoded[0].data(), 1000, enc.data(), &n, enc.size()));
    const std::vector<uint8_t> shortBlock = withLeadByte(enc, n);

    auto expectShortFails = [&](const std::vector<uint8_t>& block0, const char* what) {
        TableFile g = f;
        g.blocks[0] = block0;
        DamagedTables t(g.assemble());
        Prober p(t.dir.path());
        // Fill this thread's decode buffer with a full block of another table first.
        ASSERT_TRUE(dtm(0, positionAt(1, 5000)).ok);
        EXPECT_EQ(dtm(0, positionAt(0, 5000)), FAILED) << what;
        EXPECT_EQ(dtm(0, positionAt(0, 10)), FAILED) << what;
        expectKqkFails(what);
    };
    expectShortFails(shortBlock, "stream of 1000 positions");
    auto promised = shortBlock;
    putU32(promised, 1 + 6, 16384);  // the header promises a full block the stream does not hold
    expectShortFails(promised, "header promises more than the stream");
    auto filter = f.blocks[0];
    filter[1] = 7;
    expectShortFails(filter, "unknown filter");
    auto cut = f.blocks[0];
    cut.resize(cut.size() / 2);
    expectShortFails(cut, "half a stream");
}

TEST(GtbCorruptTest, TruncatedUncompressedFile) {
    REQUIRE_THREE_MAN();
    TempDir dir;
    writeInScheme(testdata::path("gaviota/kqk.gtb.cp4"), dir.path(), "kqk", 0);
    auto raw = readFile(dir.file("kqk.gtb"));
    raw.resize(raw.size() - 5000);
    writeFile(dir.file("kqk.gtb"), raw);
    for (int64_t cache : {int64_t(1) << 20, int64_t(0)}) {
        Prober p(dir.path(), cache, 8, 0);
        const auto b = kqkBlocks();
        EXPECT_TRUE(dtm(b[0].side, b[0].args).ok);
        EXPECT_EQ(dtm(b[3].side, b[3].args), FAILED);  // the last block lies beyond the end
        EXPECT_EQ(dtm(b[0].side, b[0].args), FAILED);
    }
}

namespace {

// One random damage to a table file: bytes changed in the header, the offsets or a block, a
// cut, or an offset replaced.
std::vector<uint8_t> mutate(std::vector<uint8_t> b, std::mt19937& rng) {
    const uint32_t tableEnd = getU32(b, 32);
    switch (rng() % 6) {
    case 0:
        for (int i = 0, n = 1 + int(rng() % 4); i < n; i++)
            b[rng() % tableEnd] ^= uint8_t(1 + rng() % 255);
        break;
    case 1:
        for (int i = 0, n = 1 + int(rng() % 16); i < n; i++)
            b[tableEnd + rng() % (b.size() - tableEnd)] ^= uint8_t(1 + rng() % 255);
        break;
    case 2:
        b.resize(rng() % b.size());
        break;
    case 3:
        putU32(b, 40 + 4 * (rng() % ((tableEnd - 40) / 4)), uint32_t(rng()));
        break;
    case 4: {  // the header of one block
        const uint32_t count = (tableEnd - 40) / 4;
        const uint32_t at = getU32(b, 40 + 4 * (rng() % (count - 1)));
        b[at + 1 + rng() % 14] = uint8_t(rng());
        break;
    }
    default:
        b.insert(b.begin() + long(tableEnd + rng() % (b.size() - tableEnd)), uint8_t(rng()));
        break;
    }
    return b;
}

}  // namespace

// Random damage never crashes a probe (this runs under AddressSanitizer in CI) and never gives
// an answer outside the value range.
TEST(GtbCorruptTest, RandomDamage) {
    REQUIRE_THREE_MAN();
    std::mt19937 rng(2024);
    const std::vector<std::string> names = {"kqk", "kpk"};
    std::vector<std::vector<uint8_t>> real;
    for (const auto& n : names)
        real.push_back(readFile(testdata::path("gaviota/" + n + ".gtb.cp4")));
    const int iterations = testdata::fullTests ? 400 : 60;
    TempDir dir;
    copyThreeMan(dir.path());
    for (int it = 0; it < iterations; it++) {
        const size_t which = rng() % names.size();
        writeFile(dir.file(names[which] + ".gtb.cp4"), mutate(real[which], rng));
        {
            Prober p(dir.path(), 3 * 32768, 8);
            const int id = which == 0 ? 0 : 4;
            for (int k = 0; k < 24; k++) {
                const ProbeArgs a = positionAt(id, uint32_t(rng() % gp::gtbEndgames[id].n));
                const DtmAnswer d = dtm(k % 2, a);
                if (d.ok) {
                    EXPECT_LE(d.info, gp::INFO_FORBID);
                    EXPECT_LE(d.plies, 254u);
                } else {
                    EXPECT_EQ(d, FAILED);
                }
                const auto w = wdl(k % 2, a);
                EXPECT_TRUE(!w.first || w.second <= gp::INFO_FORBID);
            }
        }
        writeFile(dir.file(names[which] + ".gtb.cp4"), real[which]);
    }
}
