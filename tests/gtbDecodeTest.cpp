/*
 * Checks the block decoders layer by layer: unpacking a stored byte into a mate distance, the
 * run-length, copy and LZMA codecs, and the scheme number that picks between them. Blocks come
 * from the project's own encoders, from liblzma and from a real table, and some are then damaged
 * by overwriting header fields or cutting the end. The decode helper calls the LZMA decoder
 * directly, while gtbDecodeBlock goes through the current scheme and also demands an exact length.
 * The scheme outlasts the call that sets it, so tests set it before using gtbDecodeBlock.
 */
#include "gtb/gtbDecode.hpp"
#include "gtbTestUtil.hpp"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <random>
#include <vector>

namespace gp = GaviotaProber;
using gtbtest::getU32;

namespace {

// Encodes with liblzma into the block format: filter byte, LZMA properties, size, data.
std::vector<uint8_t> encodeLzma86(const std::vector<uint8_t>& data, bool x86, bool endMarker) {
    lzma_options_lzma opt;
    // The preset function returns true on failure, hence EXPECT_FALSE.
    EXPECT_FALSE(lzma_lzma_preset(&opt, 6));
    opt.dict_size = 1 << 16;
    opt.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    // Room for two filters and the terminator that liblzma requires.
    lzma_filter chain[3];
    int n = 0;
    // When encoding, filters run in array order, so the x86 filter must precede LZMA, which has to
    // come last.
    if (x86)
        chain[n++] = {LZMA_FILTER_X86, nullptr};
    chain[n++] = {LZMA_FILTER_LZMA1EXT, &opt};
    chain[n] = {LZMA_VLI_UNKNOWN, nullptr};
    std::vector<uint8_t> out(gp::GTB_LZMA86_HEADER + data.size() * 2 + 1024);
    // The encoder writes from pos and advances it, which leaves the header bytes free to be filled
    // in afterwards.
    size_t pos = gp::GTB_LZMA86_HEADER;
    EXPECT_EQ(lzma_raw_buffer_encode(chain, nullptr, data.data(), data.size(), out.data(), &pos, out.size()),
              LZMA_OK);
    out.resize(pos);
    out[0] = x86 ? 1 : 0;
    // The usual LZMA packing of the three literal and position parameters. With lc 3, lp 0 and pb
    // 2 it gives (2 * 5 + 0) * 9 + 3 = 93.
    out[1] = uint8_t((opt.pb * 5 + opt.lp) * 9 + opt.lc);
    gtbtest::putU32(out, 2, opt.dict_size);
    // The uncompressed size is a 64-bit little-endian number: the low half at offset 6, the high
    // half at offset 10.
    gtbtest::putU32(out, 6, uint32_t(data.size()));
    gtbtest::putU32(out, 10, 0);
    return out;
}

// Bytes that look like x86 code: calls and jumps (E8/E9 with 32-bit displacements) among
// table-like bytes, so that the branch-call filter changes them.
std::vector<uint8_t> codeLikeBytes(size_t n) {
    std::mt19937 rng(3);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        if (rng() % 4 == 0) {
            v.push_back(rng() % 2 ? 0xE8 : 0xE9);
            // Small displacements keep the top byte zero; the x86 filter converts only those whose
            // top byte is 0x00 or 0xFF.
            const uint32_t d = rng() % 4096;
            for (int i = 0; i < 4; i++)
                v.push_back(uint8_t(d >> (8 * i)));
        } else {
            v.push_back(uint8_t(rng() % 16));
        }
    }
    // The last five-byte instruction can overshoot n by up to four bytes.
    v.resize(n);
    return v;
}

// Returns the decoded length, or SIZE_MAX on failure. The 0xAA fill keeps output of an earlier
// call from passing as a fresh result, and the odd start value of n exposes a success that never
// set the length.
size_t decode(const std::vector<uint8_t>& block, std::vector<uint8_t>& out, size_t capacity) {
    out.assign(gp::GTB_BLOCK_BUFFER, 0xAA);
    size_t n = 12345;
    if (!gp::gtbDecodeLzma86(block.data(), block.size(), out.data(), &n, capacity))
        return SIZE_MAX;
    return n;
}

}  // namespace

TEST(GtbDecodeTest, UnpackEdgeCases) {
    struct Case {
        int side;
        uint8_t b;
        unsigned plies, code;
    };
    // Bytes 0 and 3 mean the same for both sides, while 1 and 2 shift by a ply with the side to
    // move: byte 1 is White's mate in 1 ply with side 0 to move, but a mate already on the board
    // with side 1. Byte 252 is an exception: for side 1 it is a loss in 254, although byte 4, with
    // the same low two bits, is a win in 129.
    const Case cases[] = {
        {0, 0, 0, gp::INFO_DRAW},      {1, 0, 0, gp::INFO_DRAW},    {0, 3, 0, gp::INFO_FORBID},
        {1, 3, 0, gp::INFO_FORBID},    {0, 1, 1, gp::INFO_WMATE},   {0, 2, 0, gp::INFO_BMATE},
        {1, 1, 0, gp::INFO_WMATE},     {1, 2, 1, gp::INFO_BMATE},   {0, 252, 253, gp::INFO_WMATE},
        {1, 252, 254, gp::INFO_WMATE}, {0, 7, 128, gp::INFO_BMATE}, {1, 7, 128, gp::INFO_WMATE},
        {0, 4, 129, gp::INFO_WMATE},   {1, 4, 129, gp::INFO_BMATE}, {0, 5, 3, gp::INFO_WMATE},
    };
    for (const Case& c : cases) {
        const uint16_t v = gp::gtbUnpackByte(c.side, c.b);
        // An unpacked value holds the plies above a three-bit result code, so a win in 3 plies is
        // 3 * 8 plus the code.
        EXPECT_EQ(v >> 3, c.plies) << "side " << c.side << " byte " << int(c.b);
        EXPECT_EQ(v & 7, c.code) << "side " << c.side << " byte " << int(c.b);
    }
}

TEST(GtbDecodeTest, UnpackedMatesHaveTheParityOfTheMatingSide) {
    for (int side = 0; side < 2; side++) {
        uint8_t bytes[256];
        uint16_t values[256];
        for (int b = 0; b < 256; b++)
            bytes[b] = uint8_t(b);
        gp::gtbUnpackBlock(side, 256, bytes, values);
        for (int b = 0; b < 256; b++) {
            const unsigned code = values[b] & 7, plies = values[b] >> 3;
            // The block version must agree with the single-byte version for each of the 256
            // inputs.
            EXPECT_EQ(values[b], gp::gtbUnpackByte(side, uint8_t(b)));
            if (code != gp::INFO_WMATE && code != gp::INFO_BMATE)
                continue;
            // A side that mates also makes the last move, so its distance is odd; when the
            // opponent mates, it is even, with 0 for a mate already on the board.
            const bool moverMates = (code == gp::INFO_WMATE) == (side == 0);
            EXPECT_EQ(plies % 2, moverMates ? 1u : 0u) << "side " << side << " byte " << b;
        }
    }
}

TEST(GtbDecodeTest, RunLengthDecoding) {
    uint8_t out[16];
    size_t n;
    // 253 is the escape byte, so a literal 253 is stored doubled.
    const uint8_t lit[] = {253, 253};
    ASSERT_TRUE(gp::gtbDecodeRle(lit, 2, out, &n, 16));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(out[0], 253);
    // After the escape come a count and a value: 253, 5, 7 expands to five sevens, giving 1 + 5 +
    // 1 = 7 bytes.
    const uint8_t run[] = {9, 253, 5, 7, 1};
    ASSERT_TRUE(gp::gtbDecodeRle(run, 5, out, &n, 16));
    ASSERT_EQ(n, 7u);
    const uint8_t want[] = {9, 7, 7, 7, 7, 7, 1};
    EXPECT_EQ(std::memcmp(out, want, 7), 0);
    // An escape at the end of the input has nothing to follow it, and the next case has a count
    // but no value.
    const uint8_t lone[] = {1, 2, 253};
    EXPECT_FALSE(gp::gtbDecodeRle(lone, 3, out, &n, 16));
    const uint8_t cut[] = {253, 4};
    EXPECT_FALSE(gp::gtbDecodeRle(cut, 2, out, &n, 16));
    const uint8_t tooLong[] = {253, 200, 1};
    EXPECT_FALSE(gp::gtbDecodeRle(tooLong, 3, out, &n, 16));
    EXPECT_FALSE(gp::gtbDecodeRle(run, 5, out, &n, 6));  // one byte beyond the capacity
}

TEST(GtbDecodeTest, RunLengthAndCopyRoundTrip) {
    std::mt19937 rng(1);
    std::vector<uint8_t> data(16384);
    // Stretches of 700 bytes alternate between 0 and the escape value 253, broken up by random
    // bytes, so runs, literals and escaped bytes mix.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = rng() % 3 == 0 ? uint8_t(rng() % 256) : uint8_t(i / 700 % 2 ? 253 : 0);
    std::vector<uint8_t> enc(40000), dec(gp::GTB_BLOCK_BUFFER);
    size_t n, m;
    ASSERT_TRUE(gp::gtbEncodeRle(data.data(), data.size(), enc.data(), &n, enc.size()));
    EXPECT_LT(n, data.size());
    ASSERT_TRUE(gp::gtbDecodeRle(enc.data(), n, dec.data(), &m, dec.size()));
    ASSERT_EQ(m, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), dec.begin()));
    EXPECT_FALSE(gp::gtbEncodeRle(data.data(), data.size(), enc.data(), &n, 100));

    ASSERT_TRUE(gp::gtbEncodeCopy(data.data(), data.size(), enc.data(), &n, enc.size()));
    ASSERT_TRUE(gp::gtbDecodeCopy(enc.data(), n, dec.data(), &m, gp::GTB_BLOCK_BUFFER));
    EXPECT_EQ(m, data.size());
    // One byte more than the block buffer holds must be refused.
    std::vector<uint8_t> big(gp::GTB_BLOCK_BUFFER + 1);
    EXPECT_FALSE(gp::gtbDecodeCopy(big.data(), big.size(), dec.data(), &m, gp::GTB_BLOCK_BUFFER));
}

TEST(GtbDecodeTest, RealBlocksDecodeToTheirPositionCounts) {
    OLVAR_REQUIRE_DATA("gaviota/kqk.gtb.cp4");
    const auto file = gtbtest::TableFile::parse(gtbtest::readFile(testdata::path("gaviota/kqk.gtb.cp4")));
    ASSERT_EQ(file.blocks.size(), 4u);  // two blocks for each side
    std::vector<uint8_t> out;
    for (size_t i = 0; i < file.blocks.size(); i++) {
        const auto& blk = file.blocks[i];
        // In the file a lead byte precedes the LZMA header; the decoder expects the block without
        // it.
        const std::vector<uint8_t> data(blk.begin() + 1, blk.end());
        // Each side has 29568 positions: a full block of 16384, then the remaining 13184.
        const size_t expected = i % 2 == 0 ? 16384 : 29568 - 16384;
        EXPECT_EQ(decode(data, out, expected), expected) << "block " << i;
        // A capacity one byte short must fail rather than return a clipped block.
        EXPECT_EQ(decode(data, out, expected - 1), SIZE_MAX) << "block " << i;
        gp::gtbSetScheme(4);
        EXPECT_TRUE(gp::gtbDecodeBlock(data.size(), data.data(), expected, out.data()));
        EXPECT_FALSE(gp::gtbDecodeBlock(data.size(), data.data(), expected + 1, out.data()));
    }
}

TEST(GtbDecodeTest, LzmaRoundTripWithoutFilter) {
    std::mt19937 rng(2);
    std::vector<uint8_t> data(16384);
    for (auto& b : data)
        b = uint8_t(rng() % 7 == 0 ? rng() % 256 : 9);
    std::vector<uint8_t> enc(70000), out;
    size_t n;
    ASSERT_TRUE(gp::gtbEncodeLzma86(data.data(), data.size(), enc.data(), &n, enc.size()));
    enc.resize(n);
    EXPECT_EQ(enc[0], 0);              // no filter
    // Bytes 2 to 5 hold the dictionary size and bytes 6 to 9 the low half of the uncompressed
    // size.
    EXPECT_EQ(getU32(enc, 2), 4096u);  // the format's dictionary
    EXPECT_EQ(getU32(enc, 6), 16384u);
    ASSERT_EQ(decode(enc, out, 16384), 16384u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // A liblzma stream with an end marker decodes as well.
    const auto marked = encodeLzma86(data, false, true);
    ASSERT_EQ(decode(marked, out, 16384), 16384u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

TEST(GtbDecodeTest, BranchCallFilterBlock) {
    const std::vector<uint8_t> data = codeLikeBytes(5000);
    for (bool endMarker : {false, true}) {
        const auto block = encodeLzma86(data, true, endMarker);
        ASSERT_EQ(block[0], 1);
        std::vector<uint8_t> out;
        // The capacity exceeds the 5000 bytes of data, so the result must be the true length and
        // not the capacity.
        ASSERT_EQ(decode(block, out, 16384), data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        gp::gtbSetScheme(4);
        EXPECT_TRUE(gp::gtbDecodeBlock(block.size(), block.data(), data.size(), out.data()));
        // Read as unfiltered, the same stream gives the filtered bytes: the filter did run.
        auto unfiltered = block;
        unfiltered[0] = 0;
        // The filter rewrites displacements in place, so the length stays the same and only the
        // contents differ.
        ASSERT_EQ(decode(unfiltered, out, 16384), data.size());
        EXPECT_FALSE(std::equal(data.begin(), data.end(), out.begin()));
    }
}

TEST(GtbDecodeTest, LzmaFailures) {
    std::vector<uint8_t> data(16384, 5);
    std::vector<uint8_t> enc(70000), out;
    size_t n;
    ASSERT_TRUE(gp::gtbEncodeLzma86(data.data(), data.size(), enc.data(), &n, enc.size()));
    enc.resize(n);
    // Needed by the gtbDecodeBlock call further down; the decode helper ignores the scheme.
    gp::gtbSetScheme(4);

    auto filter2 = enc;
    filter2[0] = 2;
    EXPECT_EQ(decode(filter2, out, 16384), SIZE_MAX);
    auto badProps = enc;
    // The largest valid properties byte is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first invalid
    // one.
    badProps[1] = 225;
    EXPECT_EQ(decode(badProps, out, 16384), SIZE_MAX);
    auto huge = enc;
    // The low half still reads 16384, so a decoder that ignored the high half would accept this
    // block.
    gtbtest::putU32(huge, 10, 1);  // a size beyond 4 GiB
    EXPECT_EQ(decode(huge, out, 16384), SIZE_MAX);
    // The first three cuts end inside the 14-byte header, the others inside the compressed stream.
    for (size_t cut : {size_t(0), size_t(5), size_t(13), enc.size() / 2, enc.size() - 1}) {
        const std::vector<uint8_t> truncated(enc.begin(), enc.begin() + long(cut));
        EXPECT_EQ(decode(truncated, out, 16384), SIZE_MAX) << "cut at " << cut;
    }
    // A header that promises more than the stream holds.
    auto longer = enc;
    gtbtest::putU32(longer, 6, 16385);
    // The capacity is well above 16385, so the failure must come from the stream running out.
    EXPECT_EQ(decode(longer, out, 65536), SIZE_MAX);

    // A short block decodes by itself but is refused where a full block is expected.
    std::vector<uint8_t> shortData(1000, 5), shortEnc(70000);
    ASSERT_TRUE(
        gp::gtbEncodeLzma86(shortData.data(), shortData.size(), shortEnc.data(), &n, shortEnc.size()));
    shortEnc.resize(n);
    EXPECT_EQ(decode(shortEnc, out, 16384), 1000u);
    EXPECT_FALSE(gp::gtbDecodeBlock(shortEnc.size(), shortEnc.data(), 16384, out.data()));

    // An outsized dictionary in the header is bounded, and the block still decodes.
    auto bigDict = enc;
    gtbtest::putU32(bigDict, 2, 0xFFFFFFFFu);
    ASSERT_EQ(decode(bigDict, out, 16384), 16384u);
    EXPECT_EQ(out[100], 5);
}

TEST(GtbDecodeTest, SchemesPickTheirDecoder) {
    std::vector<uint8_t> data(300, 7), out(gp::GTB_BLOCK_BUFFER), enc(1000);
    size_t n;
    ASSERT_TRUE(gp::gtbEncodeRle(data.data(), data.size(), enc.data(), &n, enc.size()));
    gp::gtbSetScheme(7);
    EXPECT_TRUE(gp::gtbDecodeBlock(n, enc.data(), 300, out.data()));
    // One position more than the block holds is refused under this scheme too.
    EXPECT_FALSE(gp::gtbDecodeBlock(n, enc.data(), 301, out.data()));
    gp::gtbSetScheme(9);
    EXPECT_TRUE(gp::gtbDecodeBlock(data.size(), data.data(), 300, out.data()));
    EXPECT_FALSE(gp::gtbDecodeBlock(data.size(), data.data(), 299, out.data()));
    // These schemes have no decoder here. The input is the same plain data that scheme 9 accepted,
    // so only the scheme number can cause the refusal.
    for (int scheme : {0, 1, 2, 3, 5, 6, 8}) {
        gp::gtbSetScheme(scheme);
        EXPECT_FALSE(gp::gtbDecodeBlock(data.size(), data.data(), 300, out.data())) << scheme;
    }
    // Leaves the LZMA scheme set after the loop's unsupported ones, and checks that the getter
    // reports it.
    gp::gtbSetScheme(4);
    EXPECT_EQ(gp::gtbGetScheme(), 4);
}
