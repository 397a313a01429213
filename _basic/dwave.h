// The portable half of the WAV support: the RIFF/WAVE header reader and the
// filling of one stream block from a sample source.  The sound output
// (waveio.h) reads its files through these.
//
// A WAV file is a "RIFF" chunk of form type "WAVE" holding a "fmt " chunk
// (a WAVEFORMAT of 14 bytes, PCMWAVEFORMAT of 16, WAVEFORMATEX of 18 or an
// extended format of 40) and a "data" chunk, with any other chunks between
// them.  Chunks are padded to even sizes.  The reader keeps the first 18
// bytes of the format (a 16-byte PCM format gets a zero cbSize) and refuses
// a file whose chunk sizes run past what the file (or its RIFF chunk)
// really holds, so a corrupt size fails the load instead of reading beyond.
#pragma once

#include "dfile.h"

#include <cstdint>

#pragma pack(push, 2)
// WAVEFORMATEX, byte for byte.
struct DWaveFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(DWaveFormat) == 18, "WAVEFORMATEX is 18 bytes");

enum { WAVE_FORMAT_MIN = 16, WAVE_FORMAT_TAG_PCM = 1 };

// Reads the header from `source` and leaves it at the first sample byte.
// False for anything that is not a whole RIFF/WAVE file with a usable
// format (channels, block alignment and byte rate non-zero; for PCM 8,
// 16, 24 or 32 bits a sample and a block alignment of channels x bytes a
// sample) and a data chunk that fits.
bool ReadWaveHeader(DArchiveSource& source, DWaveFormat* format, uint32_t* dataSize);

// Where a stream block's samples come from.
struct DWaveBlockSource {
    // Up to n bytes of samples; 0 at the end.
    virtual uint32_t ReadSamples(void* destination, uint32_t n) = 0;
    // Back to the first sample; false when that failed.
    virtual bool RewindSamples() = 0;
    virtual ~DWaveBlockSource() {}
};
// Fills `blockSize` bytes: samples while they last; at the end, with `loop`
// the source starts again (a source that gives nothing even after a rewind
// ends the filling, so an empty looping file cannot spin), without it the
// rest stays as it is (the caller clears blocks to silence).  Returns the
// number of sample bytes written.
uint32_t FillWaveBlock(DWaveBlockSource& source, uint8_t* destination, uint32_t blockSize, bool loop);

// A byte source over memory (tests, and files already loaded).
struct DMemoryWaveSource : DArchiveSource {
    const uint8_t* Bytes = nullptr;
    uint64_t Size = 0;
    uint64_t Position = 0;
    DMemoryWaveSource(const void* bytes, uint64_t size) : Bytes((const uint8_t*)bytes), Size(size) {}
    uint32_t ReadBytes(void* destination, uint32_t n) override;
    uint64_t Remaining() override { return Size - Position; }
};
