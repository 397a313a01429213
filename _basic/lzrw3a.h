// LZRW3-A block compression (Ross N. Williams, 1991) with its standard
// parameters: a 4096-entry hash table in 512 sets of 8, items of 1 (literal)
// or 2 (copy) bytes in groups of 16 behind a 16-bit control word, and a
// 4-byte flag word in front that marks a block stored as a plain copy.
//
// Both halves work on byte buffers and need no platform.  The compressor
// writes at most `length` + LZRW3A_OVERRUN bytes; a block that would not
// shrink is stored as a copy (flag byte 1).  The decompressor is bounded: it
// writes at most `capacity` bytes and reads no byte past its input; a corrupt
// block makes it return false and leave UINT32_MAX in the out length.
#pragma once

#include <cstdint>

enum : uint32_t {
    LZRW3A_FLAG_BYTES = 4,
    LZRW3A_FLAG_COMPRESS = 0,
    LZRW3A_FLAG_COPY = 1,
    // Room the compressor may need beyond the source length.
    LZRW3A_OVERRUN = 1024,
    // The hash table: 4096 entries (one pointer each) plus alignment slack.
    LZRW3A_TABLE_LENGTH = 4096,
    LZRW3A_WORK_SIZE = LZRW3A_TABLE_LENGTH * sizeof(void*) + 16,
    LZRW3A_COMPRESS = 1,
    LZRW3A_DECOMPRESS = 2,
};

// The set of three bytes b0 b1 b2: ((40543 * ((b0 << 8) ^ (b1 << 4) ^ b2)) >> 4) & 0x1FF.
inline uint32_t Lzrw3aSet(const uint8_t* p)
{
    return ((40543u * (((uint32_t)p[0] << 8) ^ ((uint32_t)p[1] << 4) ^ p[2])) >> 4) & 0x1FF;
}

// `work` is LZRW3A_WORK_SIZE bytes.  The destination of the compressor holds
// length + LZRW3A_OVERRUN bytes.
void Lzrw3aCompress(void* work, const uint8_t* source, uint32_t length, uint8_t* destination,
                    uint32_t* outLength);
bool Lzrw3aDecompress(void* work, const uint8_t* source, uint32_t length, uint8_t* destination,
                      uint32_t capacity, uint32_t* outLength);

// One call with its own work memory: action 1 compresses, 2 decompresses,
// anything else does nothing.  `capacity` is the destination's size.  False
// when the work memory cannot be had, the action is unknown or the block is
// corrupt.
bool Lzrw3a(int action, const uint8_t* source, uint32_t length, uint8_t* destination,
            uint32_t capacity, uint32_t* outLength);
