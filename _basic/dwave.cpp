// RIFF/WAVE header reader and stream block filling (see dwave.h).
#include "dwave.h"

#include <cstring>

namespace {

uint32_t U32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool Skip(DArchiveSource& source, uint64_t n)
{
    uint8_t scratch[512];
    while (n > 0) {
        uint32_t step = n < sizeof scratch ? (uint32_t)n : (uint32_t)sizeof scratch;
        if (source.ReadBytes(scratch, step) != step)
            return false;
        n -= step;
    }
    return true;
}

// One chunk header inside a RIFF body with `*left` bytes: id and size; the
// chunk (with its pad byte) must fit in what is left.
bool NextChunk(DArchiveSource& source, uint64_t* left, char id[4], uint32_t* size)
{
    uint8_t head[8];
    if (*left < 8 || source.ReadBytes(head, 8) != 8)
        return false;
    *left -= 8;
    std::memcpy(id, head, 4);
    *size = U32(head + 4);
    return *size <= *left;
}

uint64_t Padded(uint32_t size)
{
    return (uint64_t)size + (size & 1);
}

} // namespace

uint32_t DMemoryWaveSource::ReadBytes(void* destination, uint32_t n)
{
    uint64_t left = Size - Position;
    uint32_t take = n < left ? n : (uint32_t)left;
    if (take)
        std::memcpy(destination, Bytes + Position, take);
    Position += take;
    return take;
}

bool ReadWaveHeader(DArchiveSource& source, DWaveFormat* format, uint32_t* dataSize)
{
    std::memset(format, 0, sizeof *format);
    *dataSize = 0;
    uint8_t riff[12];
    uint64_t available = source.Remaining();
    if (available < 12 || source.ReadBytes(riff, 12) != 12)
        return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    uint32_t riffSize = U32(riff + 4);
    if (riffSize < 4 || riffSize - 4 > available - 12)
        return false;
    uint64_t left = riffSize - 4;

    char id[4];
    uint32_t size;
    bool haveFormat = false;
    for (;;) {
        if (!NextChunk(source, &left, id, &size))
            return false;
        if (std::memcmp(id, "fmt ", 4) == 0 && !haveFormat) {
            if (size < WAVE_FORMAT_MIN)
                return false;
            uint32_t keep = size < sizeof *format ? size : (uint32_t)sizeof *format;
            if (source.ReadBytes(format, keep) != keep)
                return false;
            if (keep < sizeof *format)
                format->cbSize = 0;
            uint64_t rest = Padded(size) - keep;
            if (rest > left - keep) // the pad byte of a last chunk may be missing
                rest = left - keep;
            if (!Skip(source, rest))
                return false;
            left -= keep + rest;
            haveFormat = true;
            continue;
        }
        if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFormat)
                return false;
            break;
        }
        uint64_t skip = Padded(size) <= left ? Padded(size) : size;
        if (!Skip(source, skip))
            return false;
        left -= skip;
    }
    if (format->nChannels == 0 || format->nBlockAlign == 0 || format->nAvgBytesPerSec == 0)
        return false;
    // DirectSound refuses a PCM format whose sample size or frame size is
    // not one it plays, and a refused buffer ends the program: such a file
    // fails here instead.
    if (format->wFormatTag == WAVE_FORMAT_TAG_PCM) {
        uint32_t bits = format->wBitsPerSample;
        if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
            format->nBlockAlign != format->nChannels * bits / 8)
            return false;
    }
    *dataSize = size;
    return true;
}

uint32_t FillWaveBlock(DWaveBlockSource& source, uint8_t* destination, uint32_t blockSize, bool loop)
{
    uint32_t filled = 0;
    bool sinceRewind = false;  // nothing read since the last rewind
    while (filled < blockSize) {
        uint32_t got = source.ReadSamples(destination + filled, blockSize - filled);
        filled += got;
        if (got > 0) {
            sinceRewind = false;
            continue;
        }
        if (!loop || sinceRewind || !source.RewindSamples())
            break;
        sinceRewind = true;
    }
    return filled;
}
