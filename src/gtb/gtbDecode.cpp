/*
 * Turns the stored bytes of one table block back into position bytes, and those into 16-bit values
 * holding plies and a result code. gtbDecodeBlock picks one of three decoders by the current
 * scheme and accepts only output of the expected length. gtbUnpackBlock then interprets such bytes
 * through gtbUnpackByte, which needs the side to move. Each decoder has an encoder writing the
 * same format. The scheme is one atomic shared by all threads, while the LZMA decoder state
 * belongs to each thread.
 */
#include "gtb/gtbDecode.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <lzma.h>

namespace GaviotaProber {

namespace {

std::atomic<int> currentScheme{4};

constexpr uint8_t RLE_ESCAPE = 253;
// A count of 253 would read as the escaped literal 253 253, so one code can state at most 252
// copies.
constexpr size_t RLE_MAX_RUN = 252;
// A run code costs three bytes, so four equal bytes are the shortest run that saves space.
constexpr size_t RLE_MIN_RUN = 4;

// The largest dictionary a block can use: no match reaches further back than the block's own
// start, so a dictionary as large as the output decodes every valid stream and bounds memory.
constexpr uint32_t LZMA_MIN_DICT = 4096;

uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t readLe64(const uint8_t* p) { return uint64_t(readLe32(p)) | uint64_t(readLe32(p + 4)) << 32; }

void writeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// One liblzma stream per thread, re-initialised for every block so that its allocations are reused.
struct ThreadLzma {
    lzma_stream strm = LZMA_STREAM_INIT;
    ~ThreadLzma() { lzma_end(&strm); }
};
thread_local ThreadLzma threadLzma;

}  // namespace

void gtbSetScheme(int scheme) { currentScheme.store(scheme, std::memory_order_relaxed); }

int gtbGetScheme() { return currentScheme.load(std::memory_order_relaxed); }

// Bytes 0 and 3 are free for draw and illegal: the table would give them 127 and 126 plies, which
// bytes 253 and 254 already express for either side. Example for white to move: byte 7 has low
// bits 3, so 2 * 1 + 126 = 128 plies with black mating, stored as 128 << 3 | 2 = 1026.
uint16_t gtbUnpackByte(int side, uint8_t b) {
    // By side to move and the byte's low two bits: plies = 2 * (b >> 2) + add, and who mates.
    struct Rule {
        unsigned add, code;
    };
    static constexpr Rule rules[2][4] = {
        {{127, INFO_WMATE}, {1, INFO_WMATE}, {0, INFO_BMATE}, {126, INFO_BMATE}},
        {{127, INFO_BMATE}, {0, INFO_WMATE}, {1, INFO_BMATE}, {126, INFO_WMATE}},
    };
    if (b == 0)
        return INFO_DRAW;
    if (b == 3)
        return INFO_FORBID;
    // The table would read this byte as 253 plies with black mating. Here it extends white's mates
    // by one step beyond the 252 plies of byte 255.
    if (side == 1 && b == 252)
        return uint16_t(254 << 3 | INFO_WMATE);
    const Rule& r = rules[side & 1][b & 3];
    return uint16_t((2 * (b >> 2) + r.add) << 3 | r.code);
}

void gtbUnpackBlock(int side, size_t count, const uint8_t* bytes, uint16_t* values) {
    for (size_t i = 0; i < count; i++)
        values[i] = gtbUnpackByte(side, bytes[i]);
}

bool gtbDecodeLzma86(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity) {
    *dstLength = 0;
    if (srcLength < GTB_LZMA86_HEADER)
        return false;
    const uint8_t filter = src[0];
    if (filter > 1)
        return false;
    unsigned props = src[1];
    if (props >= 9 * 5 * 5)
        return false;
    const uint64_t size = readLe64(src + 6);
    // Checked before decoding, because the stated size becomes avail_out below and must not exceed
    // the buffer.
    if (size > capacity)
        return false;

    lzma_options_lzma opt{};
    // The byte packs (pb * 5 + lp) * 9 + lc. For 93, lc is 3, the remaining 10 gives lp 0 and pb
    // 2.
    opt.lc = props % 9;
    props /= 9;
    opt.lp = props % 5;
    opt.pb = props / 5;
    // The inner max keeps the upper bound from falling below the lower one for small blocks, which
    // std::clamp requires.
    opt.dict_size = std::clamp<uint32_t>(readLe32(src + 2), LZMA_MIN_DICT,
                                         std::max<uint32_t>(LZMA_MIN_DICT, uint32_t(size)));
    opt.preset_dict = nullptr;
    opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;  // an end marker may follow the stated size
    lzma_set_ext_size(opt, size);

    lzma_filter chain[3];
    int n = 0;
    // liblzma lists filters in encoding order, so the x86 filter stands before LZMA although
    // decoding applies it last.
    if (filter == 1)
        chain[n++] = {LZMA_FILTER_X86, nullptr};
    chain[n++] = {LZMA_FILTER_LZMA1EXT, &opt};
    chain[n] = {LZMA_VLI_UNKNOWN, nullptr};

    lzma_stream& strm = threadLzma.strm;
    // Initialising again also resets total_out, so the size check below counts this block alone.
    if (lzma_raw_decoder(&strm, chain) != LZMA_OK)
        return false;
    strm.next_in = src + GTB_LZMA86_HEADER;
    strm.avail_in = srcLength - GTB_LZMA86_HEADER;
    strm.next_out = dst;
    strm.avail_out = size_t(size);
    lzma_ret ret;
    do {
        ret = lzma_code(&strm, LZMA_FINISH);
    } while (ret == LZMA_OK);  // liblzma answers LZMA_BUF_ERROR when no progress is possible
    if (ret != LZMA_STREAM_END || strm.total_out != size)
        return false;
    *dstLength = size_t(size);
    return true;
}

bool gtbEncodeLzma86(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity) {
    *dstLength = 0;
    if (capacity < GTB_LZMA86_HEADER)
        return false;
    lzma_options_lzma opt;
    // lzma_lzma_preset returns true on failure.
    if (lzma_lzma_preset(&opt, 5))
        return false;
    opt.dict_size = 4096;
    opt.ext_flags = 0;  // no end marker: the header states the size
    const lzma_filter chain[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&strm, chain) != LZMA_OK)
        return false;
    strm.next_in = src;
    strm.avail_in = srcLength;
    strm.next_out = dst + GTB_LZMA86_HEADER;
    strm.avail_out = capacity - GTB_LZMA86_HEADER;
    lzma_ret ret;
    do {
        ret = lzma_code(&strm, LZMA_FINISH);
    } while (ret == LZMA_OK);
    const size_t produced = strm.total_out;
    lzma_end(&strm);
    if (ret != LZMA_STREAM_END)
        return false;
    // Header layout: filter at 0, properties at 1, dictionary size at 2 to 5, uncompressed size at
    // 6 to 13, data from 14.
    dst[0] = 0;
    dst[1] = uint8_t((opt.pb * 5 + opt.lp) * 9 + opt.lc);
    writeLe32(dst + 2, opt.dict_size);
    writeLe32(dst + 6, uint32_t(srcLength));
    writeLe32(dst + 10, uint32_t(uint64_t(srcLength) >> 32));
    *dstLength = GTB_LZMA86_HEADER + produced;
    return true;
}

// Example: 7 253 4 9 becomes 7 9 9 9 9. An escape cut off by the end of the input fails.
bool gtbDecodeRle(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity) {
    size_t i = 0, o = 0;
    *dstLength = 0;
    while (i < srcLength) {
        const uint8_t b = src[i++];
        if (b != RLE_ESCAPE) {
            if (o >= capacity)
                return false;
            dst[o++] = b;
            continue;
        }
        if (i >= srcLength)
            return false;
        const uint8_t n = src[i++];
        if (n == RLE_ESCAPE) {
            if (o >= capacity)
                return false;
            dst[o++] = RLE_ESCAPE;
            continue;
        }
        // o never exceeds capacity, so the subtraction cannot wrap.
        if (i >= srcLength || capacity - o < n)
            return false;
        std::memset(dst + o, src[i++], n);
        o += n;
    }
    *dstLength = o;
    return o <= GTB_BLOCK_BUFFER;
}

bool gtbEncodeRle(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity) {
    size_t i = 0, o = 0;
    *dstLength = 0;
    // Appends one byte, or reports a full output, which makes the encoder fail with length 0.
    auto put = [&](uint8_t b) {
        if (o >= capacity)
            return false;
        dst[o++] = b;
        return true;
    };
    while (i < srcLength) {
        const uint8_t c = src[i];
        size_t run = 1;
        // A longer run is split: 300 equal bytes become runs of 252 and 48.
        while (i + run < srcLength && src[i + run] == c && run < RLE_MAX_RUN)
            run++;
        if (run >= RLE_MIN_RUN) {
            if (!put(RLE_ESCAPE) || !put(uint8_t(run)) || !put(c))
                return false;
            i += run;
        } else {
            // Short runs of 253 are written as doubled literals, so an escape byte is never left
            // alone.
            if (c == RLE_ESCAPE && !put(RLE_ESCAPE))
                return false;
            if (!put(c))
                return false;
            i++;
        }
    }
    *dstLength = o;
    return true;
}

bool gtbDecodeCopy(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity) {
    *dstLength = 0;
    if (srcLength > capacity)
        return false;
    std::memcpy(dst, src, srcLength);
    *dstLength = srcLength;
    return true;
}

bool gtbEncodeCopy(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity) {
    return gtbDecodeCopy(src, srcLength, dst, dstLength, capacity);
}

// out must hold GTB_BLOCK_BUFFER bytes even when expected is smaller, since the run-length and
// copy decoders may write that much before the length is compared.
bool gtbDecodeBlock(size_t compressedLength, const uint8_t* compressed, size_t expected, uint8_t* out) {
    if (expected > GTB_BLOCK_BUFFER)
        return false;
    size_t produced = 0;
    bool ok;
    switch (gtbGetScheme()) {
    case 4:
        ok = gtbDecodeLzma86(compressed, compressedLength, out, &produced, expected);
        break;
    case 7:
        ok = gtbDecodeRle(compressed, compressedLength, out, &produced, GTB_BLOCK_BUFFER);
        break;
    case 9:
        ok = gtbDecodeCopy(compressed, compressedLength, out, &produced, GTB_BLOCK_BUFFER);
        break;
    default:
        ok = false;
        break;
    }
    // A short block would leave the tail of the buffer holding bytes of some earlier block.
    return ok && produced == expected;
}

}  // namespace GaviotaProber
