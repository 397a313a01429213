// LZRW3-A: round trips over data of every character, the copy form of
// blocks that do not shrink, hand-made blocks that pin the published format
// (hash sets, item layout, control words, the start text, the pending
// literals and the cycle counter), and corrupt blocks that must fail inside
// their buffers.
#include "lzrw3a.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes B(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Compress(const Bytes& in)
{
    Bytes out(in.size() + LZRW3A_OVERRUN);
    uint32_t n = 0;
    EXPECT_TRUE(Lzrw3a(LZRW3A_COMPRESS, in.data(), (uint32_t)in.size(), out.data(), (uint32_t)out.size(), &n));
    EXPECT_LE(n, in.size() + LZRW3A_FLAG_BYTES);
    out.resize(n);
    return out;
}

// Decompresses into a buffer of exactly `capacity` bytes (on the heap, so
// that the sanitizers see any write past it).
bool Decompress(const Bytes& in, uint32_t capacity, Bytes* out)
{
    std::unique_ptr<uint8_t[]> d(new uint8_t[capacity ? capacity : 1]);
    std::unique_ptr<uint8_t[]> s(new uint8_t[in.size() ? in.size() : 1]);
    if (!in.empty())
        std::memcpy(s.get(), in.data(), in.size());
    uint32_t n = 0;
    bool ok = Lzrw3a(LZRW3A_DECOMPRESS, s.get(), (uint32_t)in.size(), d.get(), capacity, &n);
    if (ok)
        out->assign(d.get(), d.get() + n);
    else
        EXPECT_EQ(n, UINT32_MAX);
    return ok;
}

Bytes Mixed(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b;
    const char* words[] = {"mesh ", "texture ", "\r\n", "particle ", "0.5 ", "END\r\n"};
    while (b.size() < n) {
        switch (rng() % 4) {
        case 0:
            for (int i = rng() % 40; i > 0; --i)
                b.push_back((uint8_t)rng());
            break;
        case 1: {
            const char* w = words[rng() % 6];
            b.insert(b.end(), w, w + std::strlen(w));
            break;
        }
        case 2:
            b.insert(b.end(), rng() % 64, (uint8_t)(rng() % 3));
            break;
        default:
            if (b.size() > 20) {
                size_t from = rng() % (b.size() - 10);
                size_t len = 3 + rng() % 30;
                for (size_t i = 0; i < len; ++i)
                    b.push_back(b[from + i]);
            }
        }
    }
    b.resize(n);
    return b;
}

} // namespace

TEST(Lzrw3a, HashSetMultiplierMatchesItsLow13BitForm)
{
    // The published multiplier 40543 and -417 agree in their low 13 bits.
    for (uint32_t x = 0; x < 0x10000; x += 7) {
        uint8_t p[3] = {(uint8_t)(x >> 8), (uint8_t)(x >> 4), (uint8_t)x};
        uint32_t v = ((uint32_t)p[0] << 8) ^ ((uint32_t)p[1] << 4) ^ p[2];
        ASSERT_EQ(Lzrw3aSet(p), (((uint32_t)-417 * v) >> 4) & 0x1FF);
    }
    const uint8_t abc[] = {'1', '2', '3'};
    EXPECT_EQ(Lzrw3aSet(abc), 240u);
}

TEST(Lzrw3a, RoundTrips)
{
    std::mt19937 rng(7);
    std::vector<Bytes> cases = {
        Bytes(),
        B("a"),
        B("123456789012345678"),
        Bytes(17, 'x'),
        Bytes(18, 'x'),
        Bytes(19, 'x'),
        Bytes(287, 'q'),
        Bytes(288, 'q'),
        Bytes(289, 'q'),
        Bytes(100000, 0),
        Mixed(1, 1),
        Mixed(300, 2),
        Mixed(5000, 3),
        Mixed(200000, 4),
    };
    Bytes random(70000);
    for (auto& b : random)
        b = (uint8_t)rng();
    cases.push_back(random);
    Bytes text;
    for (int i = 0; text.size() < 50000; ++i) {
        std::string line = "Line " + std::to_string(i % 97) + " of the script, value " + std::to_string(i * 31 % 1000) + "\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    cases.push_back(text);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " size " + std::to_string(cases[i].size()));
        Bytes packed = Compress(cases[i]);
        Bytes back;
        ASSERT_TRUE(Decompress(packed, (uint32_t)cases[i].size(), &back));
        EXPECT_EQ(back, cases[i]);
    }
}

TEST(Lzrw3a, RepetitiveDataShrinksAndRandomDataIsStoredAsCopy)
{
    Bytes text = Mixed(100000, 9);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = (uint8_t)("abcdefgh"[i % 8] + (i / 4096) % 3);
    Bytes packed = Compress(text);
    EXPECT_EQ(packed[0], LZRW3A_FLAG_COMPRESS);
    EXPECT_LT(packed.size(), text.size() / 4);

    std::mt19937 rng(3);
    Bytes random(4096);
    for (auto& b : random)
        b = (uint8_t)rng();
    packed = Compress(random);
    ASSERT_EQ(packed.size(), random.size() + 4);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), Bytes({1, 0, 0, 0}));
    EXPECT_EQ(Bytes(packed.begin() + 4, packed.end()), random);
    Bytes back;
    ASSERT_TRUE(Decompress(packed, (uint32_t)random.size(), &back));
    EXPECT_EQ(back, random);

    // Too short to gain anything: also a copy.
    packed = Compress(B("abcde"));
    EXPECT_EQ(packed, Bytes({1, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'}));
    packed = Compress(Bytes());
    EXPECT_EQ(packed, Bytes({1, 0, 0, 0}));
    ASSERT_TRUE(Decompress(packed, 0, &back));
    EXPECT_TRUE(back.empty());
}

TEST(Lzrw3a, StartTextIsOneCopyItem)
{
    // Every entry starts at "123456789012345678": the whole text is one copy
    // item of 18 bytes from the first entry of set 240 (entry 0x780); the
    // control word has the item's bit set and the unused bits filled.
    const Bytes expected = {0, 0, 0, 0, 0xFF, 0xFF, 0x7F, 0x80};
    EXPECT_EQ(Compress(B("123456789012345678")), expected);
    Bytes back;
    ASSERT_TRUE(Decompress(expected, 18, &back));
    EXPECT_EQ(back, B("123456789012345678"));
    // Any entry of the set still points at the start text.
    ASSERT_TRUE(Decompress({0, 0, 0, 0, 0x01, 0x00, 0x77, 0x85}, 10, &back));
    EXPECT_EQ(back, B("1234567890"));
}

TEST(Lzrw3a, PendingLiteralsAreHashedOnceTheirContextIsKnown)
{
    // "xyz" as three literals: the third one lets the first be hashed into
    // set 61 at the cycle's slot 0 (entry 488); a copy of 3 from there
    // repeats it.  Control word: items L L L C, unused bits set.
    Bytes block = {0, 0, 0, 0, 0xF8, 0xFF, 'x', 'y', 'z', 0x10, 0xE8};
    Bytes back;
    ASSERT_TRUE(Decompress(block, 6, &back));
    EXPECT_EQ(back, B("xyzxyz"));
    // Slot 1 of that set was not written: it still holds the start text.
    block[10] = 0xE9;
    ASSERT_TRUE(Decompress(block, 6, &back));
    EXPECT_EQ(back, B("xyz123"));

    // Four literals "xyzw": the fourth lets "yzw" in, at the cycle's next
    // slot (1) of its own set; a copy from that entry repeats "yzw".
    const uint8_t yzw[] = {'y', 'z', 'w'};
    uint32_t set = Lzrw3aSet(yzw) << 3;
    uint32_t e1 = set + 1;
    Bytes two = {0, 0, 0, 0, 0xF0, 0xFF, 'x', 'y', 'z', 'w',
                 (uint8_t)(((e1 & 0xF00) >> 4) | 0), (uint8_t)(e1 & 0xFF)};
    ASSERT_TRUE(Decompress(two, 7, &back));
    EXPECT_EQ(back, B("xyzwyzw"));
}

TEST(Lzrw3a, CorruptBlocksFailInsideTheirBuffers)
{
    Bytes text = Mixed(20000, 5);
    Bytes packed = Compress(text);
    ASSERT_EQ(packed[0], 0);
    Bytes back;
    // Too little room: fails instead of writing past it.
    EXPECT_FALSE(Decompress(packed, (uint32_t)text.size() - 1, &back));
    EXPECT_FALSE(Decompress({1, 0, 0, 0, 5, 6}, 1, &back));
    // Shorter than the flag word.
    EXPECT_FALSE(Decompress({0, 0, 0}, 10, &back));
    // A copy item cut in half, a control word cut in half.
    EXPECT_FALSE(Decompress({0, 0, 0, 0, 0x01, 0x00, 0x67}, 100, &back));
    EXPECT_FALSE(Decompress({0, 0, 0, 0, 0x01}, 100, &back));
    // Every prefix and many random changes decode within bounds; a changed
    // block either fails or gives other output than the original.
    for (size_t cut = 0; cut < packed.size(); cut += 97) {
        Bytes prefix(packed.begin(), packed.begin() + cut);
        if (Decompress(prefix, (uint32_t)text.size(), &back)) {
            EXPECT_NE(back, text);
        }
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        Bytes bad = packed;
        for (int k = 0; k < 4; ++k)
            bad[4 + rng() % (bad.size() - 4)] = (uint8_t)rng();
        Decompress(bad, (uint32_t)text.size(), &back);
    }
}

TEST(Lzrw3a, UnknownActionDoesNothing)
{
    uint8_t src[4] = {1, 0, 0, 0}, dst[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    uint32_t n = 77;
    EXPECT_FALSE(Lzrw3a(0, src, 4, dst, 8, &n));
    EXPECT_FALSE(Lzrw3a(3, src, 4, dst, 8, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(dst[0], 9);
    // The compressor refuses a destination without the overrun allowance.
    EXPECT_FALSE(Lzrw3a(LZRW3A_COMPRESS, src, 4, dst, 8, &n));
}
