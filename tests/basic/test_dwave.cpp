// WAV header reading and stream block filling, on files built by a small
// test-side RIFF writer.
#include "dwave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// Writes the low byte first, as RIFF fields need, whatever the byte order of the machine running
// the test: 22050 (0x5622) becomes 22 56 00 00.
void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
// Appends id, size and body. The size field counts the body alone, so an odd body of 5 bytes
// stores 5 yet takes 6 bytes in the file. A sizeOverride of zero or more replaces only the stored
// size, never the bytes written, which is how a chunk is made to lie about its length. It is
// 64-bit so that 0xFFFFFFFF stays distinct from the -1 that means the true size.
void Chunk(Bytes& b, const char* id, const Bytes& body, bool pad = true, int64_t sizeOverride = -1)
{
    b.insert(b.end(), id, id + 4);
    Put32(b, sizeOverride >= 0 ? (uint32_t)sizeOverride : (uint32_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1))
        b.push_back(0);
}
// A format chunk body of `length` bytes: PCM 22050 Hz stereo 16-bit, then
// cbSize 22 and filler when the length allows.
Bytes FormatBody(size_t length, uint16_t channels = 2)
{
    Bytes f;
    Put16(f, 1);
    Put16(f, channels);
    Put32(f, 22050);
    Put32(f, 22050u * 2 * channels);
    Put16(f, (uint16_t)(2 * channels));
    Put16(f, 16);
    Put16(f, 22);
    while (f.size() < 40)
        f.push_back(0xEE);
    // Cuts or extends the 40 bytes built so far. 16 drops cbSize, 14 also drops the bits per
    // sample, and 41 adds one zero byte.
    f.resize(length);
    return f;
}
Bytes Riff(const Bytes& body, int64_t sizeOverride = -1)
{
    Bytes b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size covers the "WAVE" tag and the chunks, hence the 4, but not the 8 bytes of
    // "RIFF" and the size itself.
    Put32(b, sizeOverride >= 0 ? (uint32_t)sizeOverride : (uint32_t)body.size() + 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes Samples(size_t n)
{
    Bytes s(n);
    // A step of 7 gives 256 different values before the pattern repeats, so a read that starts at
    // a slightly wrong offset shows up as a mismatch.
    for (size_t i = 0; i < n; i++)
        s[i] = (uint8_t)(i * 7 + 1);
    return s;
}

TEST(WaveHeader, FormatChunkLengths)
{
    struct Case {
        size_t formatLength;
        // The cbSize expected back: 0 when the chunk stops at 16 bytes and holds no such field,
        // otherwise the stored 22. The 41-byte case also puts a pad byte between the format and
        // the data chunk.
        uint16_t cbSize;
    } cases[] = {{16, 0}, {18, 22}, {40, 22}, {41, 22}};
    for (const Case& c : cases) {
        Bytes body;
        Chunk(body, "fmt ", FormatBody(c.formatLength));
        Chunk(body, "data", Samples(10));
        Bytes file = Riff(body);
        DMemoryWaveSource src(file.data(), file.size());
        DWaveFormat f;
        uint32_t dataSize = 0;
        ASSERT_TRUE(ReadWaveHeader(src, &f, &dataSize)) << c.formatLength;
        EXPECT_EQ(f.wFormatTag, 1);
        EXPECT_EQ(f.nChannels, 2);
        EXPECT_EQ(f.nSamplesPerSec, 22050u);
        EXPECT_EQ(f.nAvgBytesPerSec, 88200u);
        EXPECT_EQ(f.nBlockAlign, 4);
        EXPECT_EQ(f.wBitsPerSample, 16);
        EXPECT_EQ(f.cbSize, c.cbSize) << c.formatLength;
        EXPECT_EQ(dataSize, 10u);
        // Left at the first sample.
        uint8_t first[10];
        ASSERT_EQ(src.ReadBytes(first, 10), 10u);
        EXPECT_EQ(Bytes(first, first + 10), Samples(10)) << c.formatLength;
    }
}

TEST(WaveHeader, OtherChunksAreSkippedWithTheirPad)
{
    Bytes body;
    // If the pad were not skipped, the next chunk header would be read one byte early and "fmt "
    // would not be recognised.
    Chunk(body, "LIST", Bytes(5, 'x'));  // odd: one pad byte
    Chunk(body, "fmt ", FormatBody(16));
    Chunk(body, "fact", Bytes(4, 0));
    Chunk(body, "data", Samples(33));
    Bytes file = Riff(body);
    DMemoryWaveSource src(file.data(), file.size());
    DWaveFormat f;
    uint32_t dataSize = 0;
    ASSERT_TRUE(ReadWaveHeader(src, &f, &dataSize));
    // The size reported is the 33 bytes of samples, without the pad byte that follows them.
    EXPECT_EQ(dataSize, 33u);
    uint8_t b;
    src.ReadBytes(&b, 1);
    EXPECT_EQ(b, Samples(1)[0]);
}

TEST(WaveHeader, Refusals)
{
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    auto make = [](const char* what, auto build) { return Case{what, build()}; };
    cases.push_back(make("not RIFF", [] {
        Bytes b = Riff({});
        b[0] = 'X';
        return b;
    }));
    cases.push_back(make("not WAVE", [] {
        Bytes body;
        Chunk(body, "fmt ", FormatBody(16));
        Bytes b = Riff(body);
        // Offset 8 is the first letter of the "WAVE" tag, after the 4-byte id and the 4-byte size.
        b[8] = 'A';
        return b;
    }));
    cases.push_back(make("no data chunk", [] {
        Bytes body;
        Chunk(body, "fmt ", FormatBody(16));
        return Riff(body);
    }));
    cases.push_back(make("data before the format", [] {
        Bytes body;
        Chunk(body, "data", Samples(8));
        Chunk(body, "fmt ", FormatBody(16));
        return Riff(body);
    }));
    // A format chunk and a data chunk of 8 samples, with one thing wrong.
    struct Simple {
        const char* what;
        size_t formatLength;
        uint16_t channels;
        // Size stored in the data chunk header; -1 keeps the true one. 0xFFFFFFFF is also odd, so
        // rounding it up to even in 32 bits would wrap to 0.
        int64_t dataSize;
    } simple[] = {
        {"format of 14 bytes", 14, 2, -1},
        {"no channels", 16, 0, -1},
        {"data size past the end", 16, 2, 0x7FFFFFF0},
        {"data size of 0xFFFFFFFF", 16, 2, 0xFFFFFFFF},
    };
    for (const Simple& c : simple) {
        Bytes body;
        Chunk(body, "fmt ", FormatBody(c.formatLength, c.channels));
        Chunk(body, "data", Samples(8), true, c.dataSize);
        cases.push_back(Case{c.what, Riff(body)});
    }
    cases.push_back(make("chunk size past the end", [] {
        Bytes body;
        Chunk(body, "fmt ", FormatBody(16));
        // Claims 1000 bytes but holds 4. The file must be refused even though a good data chunk
        // comes right after.
        Chunk(body, "LIST", Bytes(4), true, 1000);
        Chunk(body, "data", Samples(8));
        return Riff(body);
    }));
    cases.push_back(make("RIFF size past the file", [] {
        Bytes body;
        Chunk(body, "fmt ", FormatBody(16));
        Chunk(body, "data", Samples(8));
        // The chunks are intact here; only the outer size is wrong, 5000 where the 52-byte file
        // should store 44.
        return Riff(body, 5000);
    }));
    cases.push_back(make("cut inside the format", [] {
        Bytes body;
        Chunk(body, "fmt ", FormatBody(18));
        Bytes b = Riff(body);
        // Leaves 12 of the 18 format bytes, so the file ends before the block alignment field.
        b.resize(b.size() - 6);
        return b;
    }));
    // PCM formats that DirectSound would refuse to make a buffer for.
    struct BadPcm {
        const char* what;
        size_t at;  // offset in the format body
        uint16_t value;
    } badPcm[] = {
        {"PCM block alignment not channels x sample bytes", 12, 3},
        {"PCM of 12 bits a sample", 14, 12},
        {"PCM of 0 bits a sample", 14, 0},
    };
    for (const BadPcm& c : badPcm) {
        Bytes format = FormatBody(16);
        // Overwrites one 16-bit field, low byte first. Offset 12 is the block alignment, 4 for
        // this stereo 16-bit format, and offset 14 is the bits per sample.
        format[c.at] = (uint8_t)c.value;
        format[c.at + 1] = (uint8_t)(c.value >> 8);
        Bytes body;
        Chunk(body, "fmt ", format);
        Chunk(body, "data", Samples(8));
        cases.push_back(Case{c.what, Riff(body)});
    }
    cases.push_back(make("empty", [] { return Bytes(); }));
    for (const Case& c : cases) {
        DMemoryWaveSource src(c.file.data(), c.file.size());
        DWaveFormat f;
        uint32_t dataSize = 1;
        EXPECT_FALSE(ReadWaveHeader(src, &f, &dataSize)) << c.what;
    }
}

// ---- stream blocks -------------------------------------------------------------
struct FakeSamples : DWaveBlockSource {
    Bytes Data;
    size_t Position = 0;
    int Rewinds = 0;
    bool RewindWorks = true;
    uint32_t ReadSamples(void* destination, uint32_t n) override
    {
        // Clamps to what is left, so Position never passes the end and an exhausted source returns
        // 0.
        size_t take = std::min<size_t>(n, Data.size() - Position);
        if (take)
            std::memcpy(destination, Data.data() + Position, take);
        Position += take;
        return (uint32_t)take;
    }
    bool RewindSamples() override
    {
        Rewinds++;
        // The position goes back to the start even when the rewind reports failure. A caller that
        // ignored the result would therefore get samples again and be caught by the returned
        // count.
        Position = 0;
        return RewindWorks;
    }
};

TEST(WaveBlocks, ShortFileWithoutLoopEndsInSilence)
{
    // 0.12 s of 8 kHz mono 8-bit in blocks of 0.05 s (400 bytes).
    FakeSamples src;
    src.Data = Samples(960);
    Bytes block(400);
    EXPECT_EQ(FillWaveBlock(src, block.data(), 400, false), 400u);
    EXPECT_EQ(Bytes(block.begin(), block.end()), Bytes(src.Data.begin(), src.Data.begin() + 400));
    EXPECT_EQ(FillWaveBlock(src, block.data(), 400, false), 400u);
    std::fill(block.begin(), block.end(), 0);  // the caller clears each block
    // 960 bytes are 400 + 400 + 160, so the third block is short. The return value counts only the
    // bytes read, and the 240 after them must keep the zeros set above.
    EXPECT_EQ(FillWaveBlock(src, block.data(), 400, false), 160u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 160), Bytes(src.Data.begin() + 800, src.Data.end()));
    EXPECT_EQ(Bytes(block.begin() + 160, block.end()), Bytes(240, 0));
    EXPECT_EQ(src.Rewinds, 0);
}

TEST(WaveBlocks, LoopingWrapsAndAnEmptySourceDoesNotSpin)
{
    FakeSamples src;
    src.Data = Samples(150);
    Bytes block(400);
    // 400 bytes from a 150-byte source are read as 150 + 150 + 100, which takes two rewinds;
    // block[150] and block[300] are the first sample again.
    EXPECT_EQ(FillWaveBlock(src, block.data(), 400, true), 400u);
    for (size_t i = 0; i < 400; i++)
        ASSERT_EQ(block[i], src.Data[i % 150]) << i;
    EXPECT_EQ(src.Rewinds, 2);

    FakeSamples empty;
    EXPECT_EQ(FillWaveBlock(empty, block.data(), 400, true), 0u);
    // One rewind is tried, and when the read after it still gives nothing the fill stops instead
    // of looping forever.
    EXPECT_EQ(empty.Rewinds, 1);

    FakeSamples broken;
    broken.Data = Samples(100);
    broken.RewindWorks = false;
    // The 100 bytes read before the failed rewind are still returned, and filling ends there.
    EXPECT_EQ(FillWaveBlock(broken, block.data(), 400, true), 100u);
}

} // namespace
