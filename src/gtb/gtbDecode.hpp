#pragma once
// Gaviota block decoding: a table file stores its positions in blocks of 16384 bytes, one byte
// per position, each compressed on its own. This turns the stored bytes of one block back into
// position bytes (by the compression scheme) and position bytes into 16-bit values
// (plies << 3 | result code). Decoding runs on buffers of the calling thread, without the
// prober's mutex; the scheme is set by gtbInit while no probe runs.
#include <cstddef>
#include <cstdint>

namespace GaviotaProber {

// Result codes.
constexpr unsigned INFO_DRAW = 0;
constexpr unsigned INFO_WMATE = 1;    // white mates
constexpr unsigned INFO_BMATE = 2;    // black mates
constexpr unsigned INFO_FORBID = 3;   // illegal position, no information
constexpr unsigned INFO_UNKNOWN = 7;  // never produced by unpacking

constexpr int GTB_BLOCK_POSITIONS = 16384;
constexpr size_t GTB_BLOCK_BUFFER = 65536;  // largest stored or decoded block
constexpr size_t GTB_LZMA86_HEADER = 14;    // filter byte, 5 property bytes, 8-byte size

void gtbSetScheme(int scheme);
int gtbGetScheme();

// Decodes one stored block (the bytes after its first, uninterpreted one) by the current scheme.
// Succeeds only when exactly `expected` position bytes come out.
bool gtbDecodeBlock(size_t compressedLength, const uint8_t* compressed, size_t expected, uint8_t* out);

// Value of one position byte for the side to move (0 white, 1 black).
uint16_t gtbUnpackByte(int side, uint8_t b);
void gtbUnpackBlock(int side, size_t count, const uint8_t* bytes, uint16_t* values);

// LZMA86: filter byte (0 none, 1 x86 branch-call filter), LZMA properties, little-endian size,
// then the LZMA data. Succeeds when the stream yields exactly the size its header states and
// that size is at most `capacity`.
bool gtbDecodeLzma86(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity);
// Byte 253 escapes: 253 253 is one 253, 253 n c is n copies of c.
bool gtbDecodeRle(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity);
bool gtbDecodeCopy(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity);

// The compressing counterparts; the prober itself never writes tables.
bool gtbEncodeLzma86(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity);
bool gtbEncodeRle(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity);
bool gtbEncodeCopy(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t* dstLength, size_t capacity);

}  // namespace GaviotaProber
