// The texture converter: formats by kind and alpha, the companion alpha,
// normal maps, the frame atlas, the mip chain, the bytes WriteTex writes
// and what Save does with failures.  Results are read back with a reader
// of this test, not with the program's own .tex code.
#include "dtexconv.h"
#include "hstest.h"
#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace fixture;

namespace {

uint32_t U16(const std::string& s, size_t at) { return (uint8_t)s[at] | ((uint8_t)s[at + 1] << 8); }
uint32_t U32(const std::string& s, size_t at) { return U16(s, at) | (U16(s, at + 2) << 16); }

// A test-side view of a .tex file.
struct TexLevelRead {
    uint32_t rows, rowSize;
    std::string bytes;
};
struct TexRead {
    bool ok = false;
    uint32_t width = 0, height = 0;
    uint32_t offset[16] = {}, levels[16] = {};
    uint32_t auxOffset = 0, auxSize = 0;
    std::vector<TexLevelRead> run(const std::string& file, int slot) const
    {
        std::vector<TexLevelRead> out;
        size_t at = offset[slot];
        for (uint32_t i = 0; i < levels[slot]; ++i) {
            TexLevelRead l;
            l.rows = U16(file, at);
            l.rowSize = U16(file, at + 2);
            l.bytes = file.substr(at + 4, (size_t)l.rows * l.rowSize);
            at += 4 + l.bytes.size();
            out.push_back(l);
        }
        return out;
    }
};

TexRead ReadTex(const std::string& file)
{
    TexRead t;
    if (file.size() < 103 || file.compare(0, 11, std::string("TEX1999C\r\n\x1A", 11)) != 0)
        return t;
    t.ok = true;
    t.width = U16(file, 11);
    t.height = U16(file, 13);
    for (int i = 0; i < 16; ++i) {
        t.offset[i] = U32(file, 15 + 5 * i);
        t.levels[i] = (uint8_t)file[15 + 5 * i + 4];
    }
    t.auxOffset = U32(file, 95);
    t.auxSize = U32(file, 99);
    return t;
}

struct Converter : ::testing::Test {
    std::string dir;
    DTextureConverter conv;
    void SetUp() override
    {
        dir = HsScratchFolder("texconv") + HsSep();
        conv.Init(nullptr);
    }
    std::string Put(const std::string& name, const std::string& bytes)
    {
        EXPECT_TRUE(HsWriteFile(dir + name, bytes));
        return dir + name;
    }
    // Converts and saves; returns the written file (empty on failure).
    std::string ConvertToTex(const std::string& image, int kind, bool mip, const char* companion = nullptr,
                             bool invert = false)
    {
        if (!conv.Convert(image.c_str(), companion, kind, mip, invert))
            return "";
        std::string out = dir + "out.tex";
        if (!conv.Save(out.c_str(), false))
            return "";
        return HsReadFile(out);
    }
};

TEST_F(Converter, KindAndAlphaGiveFormatAndSlot)
{
    std::string opaque = Put("opaque.bmp", Bmp(8, 8, Solid(8, 8, 0xFF336699), 24));
    std::string alpha = Put("alpha.tga", Tga(8, 8, Solid(8, 8, 0x80336699), 32));
    std::string grey = Put("grey.bmp", Bmp(8, 8, Solid(8, 8, 0xFF808080), 24));
    struct Case {
        const char* image;
        const char* companion;
        int kind;
        int slot;
        uint32_t rowSize;  // of level 0 (8 x 8)
    } cases[] = {
        {"opaque", nullptr, 0, TPF_X8R8G8B8, 32}, {"alpha", nullptr, 0, TPF_A8R8G8B8, 32},
        {"opaque", nullptr, 1, TPF_R5G6B5, 16},   {"alpha", nullptr, 1, TPF_A4R4G4B4, 16},
        {"opaque", nullptr, 2, TPF_DXT1, 16},     {"alpha", nullptr, 2, TPF_DXT3, 32},
        {"opaque", "grey", 0, TPF_A8R8G8B8, 32},  {"opaque", "grey", 2, TPF_DXT3, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " kind " + std::to_string(c.kind));
        std::string companion = c.companion ? grey : "";
        std::string file = ConvertToTex(std::string(c.image) == "opaque" ? opaque : alpha, c.kind, true,
                                        c.companion ? companion.c_str() : nullptr);
        ASSERT_FALSE(file.empty());
        TexRead t = ReadTex(file);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(conv.FormatIndex, c.slot);
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ(t.levels[s], s == c.slot ? 4u : 0u) << s;  // 8, 4, 2, 1
        EXPECT_EQ(t.offset[c.slot], 103u);
        std::vector<TexLevelRead> run = t.run(file, c.slot);
        EXPECT_EQ(run[0].rowSize, c.rowSize);
        EXPECT_EQ(run[0].rows, c.slot >= TPF_DXT1 ? 2u : 8u);
    }
    EXPECT_EQ(DTextureConverter::FormatForKind(3, true), -1);
}

TEST_F(Converter, CompanionBrightnessBecomesAlpha)
{
    std::string image = Put("img.bmp", Bmp(4, 4, Solid(4, 4, 0xFF102030), 24));
    // Left half white, right half black, bottom row mid grey (luminance
    // (30 + 59 + 11) x 100 / 25500 x 255 = 100).
    Pixels mask = Make(4, 4, [](int x, int y) {
        return y == 3 ? 0xFF646464u : (x < 2 ? 0xFFFFFFFFu : 0xFF000000u);
    });
    std::string companion = Put("mask.ppm", Ppm(4, 4, mask));
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        std::string file = ConvertToTex(image, 0, false, companion.c_str(), invert);
        TexRead t = ReadTex(file);
        ASSERT_TRUE(t.ok);
        std::vector<TexLevelRead> run = t.run(file, TPF_A8R8G8B8);
        ASSERT_EQ(run.size(), 1u);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                uint32_t p = U32(run[0].bytes, (size_t)(y * 16 + x * 4));
                uint32_t a = y == 3 ? 100 : (x < 2 ? 255 : 0);
                EXPECT_EQ(p, ((invert ? 255 - a : a) << 24) | 0x102030u) << x << "," << y;
            }
        }
    }
    // A companion that cannot be read fails the whole conversion.
    EXPECT_FALSE(conv.Convert(image.c_str(), (dir + "missing.bmp").c_str(), 0, false, false));
    EXPECT_EQ(conv.ResultLevels, 0);
}

TEST_F(Converter, NormalMapsOfFlatAndRampImages)
{
    std::string flat = Put("flat.bmp", Bmp(8, 8, Solid(8, 8, 0xFF808080), 24));
    // Ramp along y: grey 0, 25, 50, ... (height step 25/255 x strength).
    std::string ramp = Put("ramp.bmp", Bmp(8, 8, Make(8, 8, [](int, int y) {
        return 0xFF000000u | 0x010101u * (uint32_t)(25 * y);
    })));
    conv.Bump = true;
    conv.BumpMode = DTextureConverter::BUMP_FULL;
    std::string file = ConvertToTex(flat, 2, false);
    TexRead t = ReadTex(file);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(conv.Kind, 0);  // full-size bump output is 32-bit, no alpha
    std::vector<TexLevelRead> run = t.run(file, TPF_X8R8G8B8);
    ASSERT_EQ(run.size(), 1u);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(U32(run[0].bytes, 4 * i), 0xFF8080FFu) << i;

    conv.BumpStrength = 3.0f;
    file = ConvertToTex(ramp, 0, false);
    t = ReadTex(file);
    run = t.run(file, TPF_X8R8G8B8);
    ASSERT_EQ(run.size(), 1u);
    for (int y = 0; y < 8; ++y) {
        float dy = (y < 7 ? 25.0f : -175.0f) / 255.0f * 3.0f;
        float length = std::sqrt(dy * dy + 1);
        uint32_t p = U32(run[0].bytes, (size_t)(y * 32 + 12));
        EXPECT_EQ(R(p), 128) << y;
        EXPECT_NEAR(G(p), (int)(-dy / length * 127 + 128), 1) << y;
        EXPECT_NEAR(B(p), (int)(1 / length * 127 + 128), 1) << y;
    }

    // Block output mode: DXT1; an unknown mode fails.
    conv.BumpMode = DTextureConverter::BUMP_BLOCK;
    ASSERT_TRUE(conv.Convert(flat.c_str(), nullptr, 0, true, false));
    EXPECT_EQ(conv.FormatIndex, TPF_DXT1);
    conv.BumpMode = 7;
    EXPECT_FALSE(conv.Convert(flat.c_str(), nullptr, 0, true, false));
}

TEST_F(Converter, HalfSizeBumpOutput)
{
    std::string height = Put("h.bmp", Bmp(512, 512, Solid(512, 512, 0xFF404040), 24));
    conv.Bump = true;
    conv.BumpMode = DTextureConverter::BUMP_HALF;
    std::string file = ConvertToTex(height, 0, true);
    TexRead t = ReadTex(file);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.width, 256u);
    EXPECT_EQ(t.height, 256u);
    std::vector<TexLevelRead> run = t.run(file, TPF_X8R8G8B8);
    ASSERT_EQ(run.size(), 9u);  // 256 down to 1
    EXPECT_EQ(run[0].rows, 256u);
    EXPECT_EQ(run[0].rowSize, 1024u);
    EXPECT_EQ(U32(run[0].bytes, 0), 0xFF8080FFu);
}

TEST_F(Converter, AtlasOfNumberedFrames)
{
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "boom%04d.tga", i);
        Put(name, Tga(64, 64, Solid(64, 64, 0xFF000000u | (uint32_t)(i * 20) << 16), 24));
    }
    ASSERT_TRUE(conv.Convert((dir + "boom0001.tga").c_str(), nullptr, 3, true, false));
    EXPECT_EQ(conv.Width, 1024);
    EXPECT_EQ(conv.Height, 64);
    EXPECT_EQ(conv.ResultLevels, 1);  // no mip chain for an atlas
    std::string out = dir + "boom.bmp";
    ASSERT_TRUE(conv.Save(out.c_str(), false));
    std::string bmp = HsReadFile(out);
    DImage back;
    DImageInfo info;
    ASSERT_TRUE(ImageDecode(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size(), &back, &info));
    EXPECT_EQ(info.Format, FMT_R8G8B8);
    ASSERT_EQ(back.Width, 1024);
    ASSERT_EQ(back.Height, 64);
    // Sixteen frames per row: frames 1 to 10 side by side, the rest cleared.
    for (int slot = 0; slot < 16; ++slot) {
        uint32_t want = slot < 10 ? (uint32_t)((slot + 1) * 20) << 16 : 0;
        EXPECT_EQ(back.Row(10)[slot * 64 + 5] & 0xFFFFFF, want) << slot;
    }

    // 200 x 200 frames are not a power of two; a name without a frame
    // number, a short name and a sequence without frame 1 fail too.
    Put("big0001.tga", Tga(200, 200, Solid(200, 200, 0xFFFFFFFF), 24));
    Put("plain.tga", Tga(64, 64, Solid(64, 64, 0xFFFFFFFF), 24));
    Put("ab1.tga", Tga(64, 64, Solid(64, 64, 0xFFFFFFFF), 24));
    Put("late0002.tga", Tga(64, 64, Solid(64, 64, 0xFFFFFFFF), 24));
    for (const char* name : {"big0001.tga", "plain.tga", "ab1.tga", "late0002.tga"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(conv.Convert((dir + name).c_str(), nullptr, 3, false, false));
    }
}

TEST_F(Converter, AtlasRowsWrapAndWideFrames)
{
    // 128 x 128 frames go 16 to a 2048-wide row; 20 frames need two rows.
    for (int i = 1; i <= 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "fx%04d.bmp", i);
        Put(name, Bmp(128, 128, Solid(128, 128, 0xFF000000u | (uint32_t)i), 24));
    }
    ASSERT_TRUE(conv.Convert((dir + "fx0001.bmp").c_str(), nullptr, 3, false, false));
    EXPECT_EQ(conv.Width, 2048);
    EXPECT_EQ(conv.Height, 256);
    EXPECT_EQ(conv.Result[0].Row(130)[128 * 3 + 1] & 0xFF, 20u);  // frame 20: row 1, column 3
    EXPECT_EQ(conv.Result[0].Row(130)[128 * 4 + 1], 0u);

    // A frame wider than the widest atlas would give no frames per row.
    Put("wide0001.bmp", Bmp(8192, 4, Solid(8192, 4, 0xFFFFFFFF), 24));
    EXPECT_FALSE(conv.Convert((dir + "wide0001.bmp").c_str(), nullptr, 3, false, false));
}

TEST_F(Converter, WriteTexBytesDownToTheLastLevel)
{
    // A 3 x 2 image in a 4 x 4 working surface: the padding is zero, so the
    // box-filtered levels below mix the image with transparent black.
    Pixels p = Make(3, 2, [](int x, int y) { return 0xFF000000u | (uint32_t)(x * 0x40 + y * 0x10) << 8; });
    std::string image = Put("small.tga", Tga(3, 2, p, 32));
    std::string aux = Put("small.aux", std::string("\x01\x02\x03\x00\x05", 5));
    std::string file = ConvertToTex(image, 0, true);
    TexRead t = ReadTex(file);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.width, 3u);
    EXPECT_EQ(t.height, 2u);
    ASSERT_EQ(t.levels[TPF_A8R8G8B8], 3u);
    std::vector<TexLevelRead> run = t.run(file, TPF_A8R8G8B8);
    // Level 0, 4 x 4.
    ASSERT_EQ(run[0].rows, 4u);
    ASSERT_EQ(run[0].rowSize, 16u);
    uint32_t level0[16] = {};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            level0[y * 4 + x] = p[(size_t)y * 3 + x];
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(U32(run[0].bytes, 4 * (size_t)i), level0[i]) << i;
    // Level 1, 2 x 2: rounded means of the 2 x 2 blocks.
    auto mean = [](std::initializer_list<uint32_t> v) {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t sum = 0;
            for (uint32_t c : v)
                sum += (c >> shift) & 0xFF;
            out |= ((sum + (uint32_t)v.size() / 2) / (uint32_t)v.size()) << shift;
        }
        return out;
    };
    uint32_t level1[4] = {mean({level0[0], level0[1], level0[4], level0[5]}),
                          mean({level0[2], level0[3], level0[6], level0[7]}), 0, 0};
    ASSERT_EQ(run[1].rows, 2u);
    ASSERT_EQ(run[1].rowSize, 8u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(U32(run[1].bytes, 4 * (size_t)i), level1[i]) << i;
    ASSERT_EQ(run[2].rows, 1u);
    ASSERT_EQ(run[2].rowSize, 4u);
    EXPECT_EQ(U32(run[2].bytes, 0), mean({level1[0], level1[1], level1[2], level1[3]}));
    // The aux side file is the extra block, after the last level.
    EXPECT_EQ(t.auxSize, 5u);
    EXPECT_EQ(t.auxOffset, 103u + (4 + 64) + (4 + 16) + (4 + 4));
    EXPECT_EQ(file.substr(t.auxOffset), std::string("\x01\x02\x03\x00\x05", 5));
    EXPECT_EQ(file.size(), (size_t)t.auxOffset + 5);
}

TEST_F(Converter, AppendingAddsAFormatAndRefusesAnotherSize)
{
    std::string image = Put("a.bmp", Bmp(8, 8, Solid(8, 8, 0xFF204060), 24));
    std::string other = Put("b.bmp", Bmp(16, 8, Solid(16, 8, 0xFF204060), 24));
    std::string out = dir + "multi.tex";
    ASSERT_TRUE(conv.Convert(image.c_str(), nullptr, 0, true, false));
    ASSERT_TRUE(conv.Save(out.c_str(), false));
    ASSERT_TRUE(conv.Convert(image.c_str(), nullptr, 2, true, false));
    ASSERT_TRUE(conv.Save(out.c_str(), true));
    std::string file = HsReadFile(out);
    TexRead t = ReadTex(file);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.levels[TPF_X8R8G8B8], 4u);
    EXPECT_EQ(t.levels[TPF_DXT1], 4u);
    EXPECT_EQ(t.offset[TPF_X8R8G8B8], 103u);
    EXPECT_EQ(t.offset[TPF_DXT1], 103u + (4 + 256) + (4 + 64) + (4 + 16) + (4 + 4));
    std::vector<TexLevelRead> dxt = t.run(file, TPF_DXT1);
    EXPECT_EQ(dxt[3].rowSize, 8u);
    EXPECT_EQ(file.size(), t.offset[TPF_DXT1] + (4 + 32) + 3 * (4 + 8));
    // A different image size fails and leaves the file as it was.
    ASSERT_TRUE(conv.Convert(other.c_str(), nullptr, 1, true, false));
    EXPECT_FALSE(conv.Save(out.c_str(), true));
    EXPECT_EQ(HsReadFile(out), file);
    EXPECT_FALSE(HsFileExists(out + ".~cv"));
    // Appending to a file that is not a .tex fails the same way.
    std::string junk = Put("junk.tex", std::string(200, 'x'));
    ASSERT_TRUE(conv.Convert(image.c_str(), nullptr, 1, true, false));
    EXPECT_FALSE(conv.Save(junk.c_str(), true));
    EXPECT_EQ(HsReadFile(junk), std::string(200, 'x'));
}

TEST_F(Converter, FailuresWriteNothing)
{
    std::string out = dir + "never.tex";
    std::string good = Put("good.bmp", Bmp(4, 4, Solid(4, 4, 0xFFFFFFFF), 24));
    // A damaged image and a missing one.
    std::string bmp = Bmp(16, 16, Solid(16, 16, 0xFFFFFFFF), 24);
    std::string damaged = Put("damaged.bmp", bmp.substr(0, 100));
    EXPECT_FALSE(conv.Convert(damaged.c_str(), nullptr, 0, true, false));
    EXPECT_FALSE(conv.Convert((dir + "none.png").c_str(), nullptr, 0, true, false));
    EXPECT_FALSE(conv.Save(out.c_str(), false));  // nothing converted
    EXPECT_FALSE(HsFileExists(out));
    // Rows of 16384 x 4 bytes do not fit the 16-bit row size.
    std::string wide = Put("wide.bmp", Bmp(16384, 1, Solid(16384, 1, 0xFFFFFFFF), 24));
    EXPECT_FALSE(conv.Convert(wide.c_str(), nullptr, 0, false, false));
    EXPECT_TRUE(conv.Convert(wide.c_str(), nullptr, 1, false, false));  // 16-bit rows fit
    // A path longer than its buffer.
    std::string longPath = dir + std::string(300, 'n') + ".bmp";
    EXPECT_FALSE(conv.Convert(longPath.c_str(), nullptr, 0, false, false));
    ASSERT_TRUE(conv.Convert(good.c_str(), nullptr, 0, false, false));
    EXPECT_FALSE(conv.Save((dir + std::string(300, 'o')).c_str(), false));
    // An unknown kind.
    EXPECT_FALSE(conv.Convert(good.c_str(), nullptr, 4, false, false));
    // A folder that does not exist: nothing is left behind.
    ASSERT_TRUE(conv.Convert(good.c_str(), nullptr, 0, false, false));
    EXPECT_FALSE(conv.Save((dir + "nofolder" + HsSep() + "x.tex").c_str(), false));
}

TEST_F(Converter, SaveReplacesAnOlderFile)
{
    std::string image = Put("r.ppm", Ppm(4, 4, Solid(4, 4, 0xFF0000FF)));
    std::string out = Put("r.tex", "old contents");
    ASSERT_TRUE(conv.Convert(image.c_str(), nullptr, 1, false, false));
    ASSERT_TRUE(conv.Save(out.c_str(), false));
    std::string file = HsReadFile(out);
    TexRead t = ReadTex(file);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.levels[TPF_R5G6B5], 1u);
    EXPECT_EQ(U16(file, 103 + 4), 0x001Fu);
    EXPECT_FALSE(HsFileExists(out + ".~cv"));
}

uint64_t Fnv(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Both programs and the native build convert through the same code: the
// same sources give the same bytes everywhere.  A change to the back end
// that alters its output shows here and must be deliberate.
TEST_F(Converter, SameBytesOnEveryPlatform)
{
    Pixels p = Make(37, 23, [](int x, int y) {
        return (uint32_t)(255 - 5 * x) << 24 | (uint32_t)(7 * x) << 16 | (uint32_t)(11 * y) << 8 |
               (uint32_t)((x * y) & 0xFF);
    });
    std::string png = Put("g.png", Png(37, 23, p, 4));
    std::string jpeg = Put("g.jpg", Jpeg(37, 23, p, 90));
    struct Case {
        const std::string* image;
        int kind;
        uint64_t hash;
    } cases[] = {
        {&png, 0, 0xc0400145227cd125ull},  {&png, 1, 0x02546a17f493a171ull},
        {&png, 2, 0xf84917862669f464ull},  {&jpeg, 0, 0x6f53d9fc2cf8e47eull},
        {&jpeg, 1, 0x8f913a7ad9df6792ull}, {&jpeg, 2, 0x2267648ff9688ae3ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.image == &png ? "png kind " : "jpeg kind ") + std::to_string(c.kind));
        std::string file = ConvertToTex(*c.image, c.kind, true);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(Fnv(file), c.hash);
    }
}

TEST(PixelLuminance, WhiteIsOne)
{
    EXPECT_EQ(PixelLuminance(0xFFFFFFFF), 1.0f);
    EXPECT_EQ((int)(PixelLuminance(0x00FFFFFF) * 255.0f), 255);
    EXPECT_NEAR(PixelLuminance(0x00646464), 100.0f / 255.0f, 1e-6);
}

} // namespace
