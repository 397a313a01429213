// The image back end: decoding of every container the converter reads,
// refusal of damaged files, point scaling, box reduction, pixel formats and
// DXT blocks, normal maps and BMP output.
#include "dimage.h"
#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace fixture;

namespace {

bool Decode(const std::string& bytes, DImage* image, DImageInfo* info)
{
    return ImageDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, info);
}

// A 4 x 3 test card with distinct colours and alpha.
uint32_t Card(int x, int y) { return ((uint32_t)(0x40 + 0x30 * y) << 24) | (uint32_t)(x * 0x40) << 16 | (uint32_t)(y * 0x50) << 8 | 0x20; }

struct DecodeCase {
    const char* name;
    std::string bytes;
    uint32_t format;
    DImageFileType type;
    bool keepsAlpha;
    int tolerance;  // JPEG is lossy
};

TEST(ImageDecode, EveryContainerGivesItsPixelsSizeAndFormat)
{
    const int w = 4, h = 3;
    Pixels card = Make(w, h, Card);
    DecodeCase cases[] = {
        {"bmp24", Bmp(w, h, card, 24), FMT_R8G8B8, IMAGE_FILE_BMP, false, 0},
        {"bmp32", Bmp(w, h, card, 32), FMT_X8R8G8B8, IMAGE_FILE_BMP, false, 0},
        {"bmp32 alpha mask", Bmp(w, h, card, 32, true), FMT_A8R8G8B8, IMAGE_FILE_BMP, true, 0},
        {"tga32", Tga(w, h, card, 32), FMT_A8R8G8B8, IMAGE_FILE_TGA, true, 0},
        {"tga24", Tga(w, h, card, 24), FMT_X8R8G8B8, IMAGE_FILE_TGA, false, 0},
        {"ppm", Ppm(w, h, card), FMT_X8R8G8B8, IMAGE_FILE_PNM, false, 0},
        {"png rgba", Png(w, h, card, 4), FMT_A8R8G8B8, IMAGE_FILE_PNG, true, 0},
        {"png rgb", Png(w, h, card, 3), FMT_X8R8G8B8, IMAGE_FILE_PNG, false, 0},
        {"dds argb", DdsArgb(w, h, card), FMT_A8R8G8B8, IMAGE_FILE_DDS, true, 0},
        {"jpeg", Jpeg(w, h, card, 100), FMT_X8R8G8B8, IMAGE_FILE_JPEG, false, 40},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DImage image;
        DImageInfo info;
        ASSERT_TRUE(Decode(c.bytes, &image, &info));
        EXPECT_EQ(info.Width, w);
        EXPECT_EQ(info.Height, h);
        EXPECT_EQ(info.Format, c.format);
        EXPECT_EQ(info.FileType, c.type);
        ASSERT_EQ(image.Width, w);
        ASSERT_EQ(image.Height, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t want = card[(size_t)y * w + x], got = image.Row(y)[x];
                EXPECT_NEAR(R(got), R(want), c.tolerance) << x << "," << y;
                EXPECT_NEAR(G(got), G(want), c.tolerance) << x << "," << y;
                EXPECT_NEAR(B(got), B(want), c.tolerance) << x << "," << y;
                EXPECT_EQ(A(got), c.keepsAlpha ? A(want) : 0xFF) << x << "," << y;
            }
        }
    }
}

TEST(ImageDecode, DdsBlocksDecode)
{
    // One DXT1 block: colour 0 pure red (0xF800), colour 1 pure blue
    // (0x001F), indices 0, 1, 2, 3 across each row.
    std::string dxt1 = DdsHeader(4, 4, FourCC("DXT1"));
    Put16(dxt1, 0xF800);
    Put16(dxt1, 0x001F);
    for (int row = 0; row < 4; ++row)
        dxt1 += (char)0xE4;  // 3 2 1 0 from the high bits: texel 0 gets 0
    DImage image;
    DImageInfo info;
    ASSERT_TRUE(Decode(dxt1, &image, &info));
    EXPECT_EQ(info.Format, FMT_DXT1);
    EXPECT_EQ(image.Row(2)[0], 0xFFFF0000u);
    EXPECT_EQ(image.Row(2)[1], 0xFF0000FFu);
    EXPECT_EQ(image.Row(2)[2], 0xFFAA0055u);  // 2/3 red + 1/3 blue
    EXPECT_EQ(image.Row(2)[3], 0xFF5500AAu);

    // DXT3: explicit alpha nibbles 0..15 over the block, white colour.
    std::string dxt3 = DdsHeader(4, 4, FourCC("DXT3"));
    for (int i = 0; i < 8; ++i)
        dxt3 += (char)((2 * i) | ((2 * i + 1) << 4));
    Put16(dxt3, 0xFFFF);
    Put16(dxt3, 0xFFFF);
    Put32(dxt3, 0);
    ASSERT_TRUE(Decode(dxt3, &image, &info));
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ(image.Row(t / 4)[t % 4], ((uint32_t)(t * 17) << 24) | 0xFFFFFF) << t;
}

TEST(ImageDecode, DamagedFilesFailWithoutAnImage)
{
    Pixels p = Solid(8, 8, 0xFF336699);
    std::string cube = DdsHeader(4, 4, FourCC("DXT1"), 0x200);
    cube.append(8 * 6, '\0');
    std::string shortDxt = DdsHeader(8, 8, FourCC("DXT5"));
    shortDxt.append(16 * 3, '\0');  // four blocks needed
    std::string huge = DdsHeader(IMAGE_MAX_SIDE + 1, 4, 0);
    std::string unknownFourCC = DdsHeader(4, 4, FourCC("ATI2"));
    unknownFourCC.append(16, '\0');
    std::string bmp = Bmp(8, 8, p), png = Png(8, 8, p), jpeg = Jpeg(8, 8, p), ppm = Ppm(8, 8, p);
    std::string inputs[] = {
        "",
        "BM",
        bmp.substr(0, bmp.size() - 20),
        png.substr(0, png.size() / 2),
        jpeg.substr(0, 40),
        ppm.substr(0, ppm.size() - 1),
        DdsArgb(8, 8, p).substr(0, 128 + 8 * 8 * 4 - 1),
        cube,
        shortDxt,
        huge,
        unknownFourCC,
        std::string(64, '\x55'),
    };
    int index = 0;
    for (const std::string& bytes : inputs) {
        SCOPED_TRACE(index++);
        DImage image;
        DImageInfo info;
        EXPECT_FALSE(Decode(bytes, &image, &info));
        EXPECT_EQ(image.Pixels, nullptr);
    }
}

TEST(ImageScale, PointCopySamplesPixelCentres)
{
    DImage source, target;
    ASSERT_TRUE(source.Allocate(4, 4));
    for (int i = 0; i < 16; ++i)
        source.Pixels[i] = (uint32_t)i;
    // Down to 2 x 2: the centres of the 2 x 2 blocks fall on pixels 1 and 3.
    ASSERT_TRUE(target.Allocate(2, 2));
    ASSERT_TRUE(ImagePointCopy(source, &target, 0, 0, 2, 2));
    EXPECT_EQ(target.Pixels[0], 5u);
    EXPECT_EQ(target.Pixels[1], 7u);
    EXPECT_EQ(target.Pixels[2], 13u);
    EXPECT_EQ(target.Pixels[3], 15u);
    // Up to 8 x 8 inside a larger target: every source pixel twice, the
    // rest of the target untouched.
    ASSERT_TRUE(target.Allocate(10, 9));
    ASSERT_TRUE(ImagePointCopy(source, &target, 1, 1, 8, 8));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inside = x >= 1 && x < 9 && y >= 1;
            uint32_t want = inside ? (uint32_t)(((y - 1) / 2) * 4 + (x - 1) / 2) : 0;
            EXPECT_EQ(target.Row(y)[x], want) << x << "," << y;
        }
    // A rectangle that leaves the target is refused.
    EXPECT_FALSE(ImagePointCopy(source, &target, 3, 2, 8, 8));
    EXPECT_FALSE(ImagePointCopy(source, &target, -1, 0, 4, 4));
}

TEST(ImageScale, BoxReduceAveragesWithRounding)
{
    DImage source, target;
    ASSERT_TRUE(source.Allocate(4, 2));
    uint32_t values[8] = {0x00000000, 0xFF0000FF, 0x10101010, 0x10101010,
                          0x00000001, 0xFF0000FF, 0x10101010, 0x20202020};
    std::memcpy(source.Pixels, values, sizeof values);
    ASSERT_TRUE(ImageBoxReduce(source, &target, 2, 1));
    // Left block: alpha (0 + 255 + 0 + 255) / 4 = 127.5 -> 128; blue
    // (0 + 255 + 1 + 255) / 4 = 127.75 -> 128.
    EXPECT_EQ(target.Pixels[0], 0x80000080u);
    // Right block: (16 * 3 + 32) / 4 = 20 in every channel.
    EXPECT_EQ(target.Pixels[1], 0x14141414u);
    // A 4 x 2 block at once (the general path): alpha (0 + 255 + 16 + 16 +
    // 0 + 255 + 16 + 32) / 8 = 73.75 -> 74.
    ASSERT_TRUE(ImageBoxReduce(source, &target, 1, 1));
    EXPECT_EQ(target.Pixels[0] >> 24, 74u);
    EXPECT_EQ(target.Pixels[0] & 0xFF, (0u + 255 + 16 + 16 + 1 + 255 + 16 + 32 + 4) / 8);
    EXPECT_FALSE(ImageBoxReduce(source, &target, 3, 1));
    EXPECT_FALSE(ImageBoxReduce(source, &target, 8, 2));
}

TEST(ImageFormat, SixteenBitPackingAndDither)
{
    DImage image;
    ASSERT_TRUE(image.Allocate(4, 1));
    uint32_t values[4] = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFFFFFFFF};
    std::memcpy(image.Pixels, values, sizeof values);
    uint8_t out[16];
    ASSERT_TRUE(ImageEncode(image, FMT_R5G6B5, false, out));
    uint16_t r565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[2 * i] | (out[2 * i + 1] << 8), r565[i]) << i;
    ASSERT_TRUE(ImageEncode(image, FMT_A4R4G4B4, false, out));
    uint16_t a4[4] = {0xFF00, 0x80F0, 0x000F, 0xFFFF};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[2 * i] | (out[2 * i + 1] << 8), a4[i]) << i;
    ASSERT_TRUE(ImageEncode(image, FMT_X8R8G8B8, false, out));
    EXPECT_EQ(out[7], 0xFF);  // the unused byte is set

    // A grey between two 4-bit steps: without dither one flat value, with
    // the ordered dither a mix of both steps whose mean is the grey.
    DImage grey;
    ASSERT_TRUE(grey.Allocate(4, 4));
    for (int i = 0; i < 16; ++i)
        grey.Pixels[i] = 0xFF000000 | 0x282828;  // 40 = 2.35 steps of 17
    uint8_t plain[32], dithered[32];
    ASSERT_TRUE(ImageEncode(grey, FMT_A4R4G4B4, false, plain));
    ASSERT_TRUE(ImageEncode(grey, FMT_A4R4G4B4, true, dithered));
    double sum = 0;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(plain[2 * i] & 0xF, 2);
        int blue = dithered[2 * i] & 0xF;
        EXPECT_TRUE(blue == 2 || blue == 3) << blue;
        sum += blue * 17;
    }
    EXPECT_NEAR(sum / 16, 40.0, 17.0 / 16 + 0.01);
}

TEST(ImageFormat, BlocksRoundTripThroughTheDecoder)
{
    // A 4 x 8 image of two flat colours with graded alpha, encoded as DXT1,
    // DXT3 and DXT5 and read back through the DDS decoder.
    DImage image;
    ASSERT_TRUE(image.Allocate(4, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            image.Row(y)[x] = ((uint32_t)((y * 4 + x) * 8) << 24) | (y < 4 ? 0xFF0000 : 0x00FF00);
    struct Case {
        uint32_t format;
        const char* fourCC;
        int alphaTolerance;  // -1: the format keeps no alpha
    } cases[] = {{FMT_DXT1, "DXT1", -1}, {FMT_DXT3, "DXT3", 8}, {FMT_DXT5, "DXT5", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourCC);
        uint32_t rowSize = 0, rows = 0;
        ASSERT_TRUE(ImageFormatLayout(c.format, 4, 8, &rowSize, &rows));
        EXPECT_EQ(rows, 2u);
        EXPECT_EQ(rowSize, c.format == FMT_DXT1 ? 8u : 16u);
        std::string file = DdsHeader(4, 8, FourCC(c.fourCC));
        std::string blocks(rowSize * rows, '\0');
        ASSERT_TRUE(ImageEncode(image, c.format, false, reinterpret_cast<uint8_t*>(&blocks[0])));
        file += blocks;
        DImage back;
        ASSERT_TRUE(Decode(file, &back, nullptr));
        for (int i = 0; i < 32; ++i) {
            uint32_t want = image.Pixels[i], got = back.Pixels[i];
            EXPECT_EQ(got & 0xFFFFFF, want & 0xFFFFFF) << i;
            if (c.alphaTolerance >= 0) {
                EXPECT_NEAR(A(got), A(want), c.alphaTolerance) << i;
            }
        }
    }
    // Levels narrower than a block still take one block.
    uint32_t rowSize = 0, rows = 0;
    ASSERT_TRUE(ImageFormatLayout(FMT_DXT3, 1, 1, &rowSize, &rows));
    EXPECT_EQ(rowSize, 16u);
    EXPECT_EQ(rows, 1u);
}

TEST(ImageNormalMap, FlatAndRamp)
{
    // Flat: every normal is (0, 0, 1): 128, 128, 255.
    uint32_t flat[16], out[16];
    for (uint32_t& p : flat)
        p = 0xFF808080;
    ImageNormalMap(flat, 4, 4, 4, out, 4, 1.0f);
    for (uint32_t p : out)
        EXPECT_EQ(p, 0xFF8080FFu);

    // A horizontal ramp of grey 0, 51, 102, 153 (heights 0, .2, .4, .6):
    // dx = 0.2 inside and -0.6 at the wrapped right edge, dy = 0.
    uint32_t ramp[16];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ramp[y * 4 + x] = 0xFF000000 | 0x010101u * (uint32_t)(51 * x);
    ImageNormalMap(ramp, 4, 4, 4, out, 4, 2.0f);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            float dx = (x < 3 ? 0.2f : -0.6f) * 2.0f;
            float length = std::sqrt(dx * dx + 1.0f);
            uint32_t p = out[y * 4 + x];
            EXPECT_EQ(A(p), 0xFF);
            EXPECT_NEAR(R(p), (int)(-dx / length * 127 + 128), 1) << x;
            EXPECT_EQ(G(p), 128);
            EXPECT_NEAR(B(p), (int)(1 / length * 127 + 128), 1) << x;
        }
    }
}

TEST(ImageBmp, WritesA24BitFileThatDecodesBack)
{
    DImage image;
    ASSERT_TRUE(image.Allocate(3, 2));  // odd width: rows are padded
    for (int i = 0; i < 6; ++i)
        image.Pixels[i] = 0x7F000000 | (uint32_t)(i * 0x102030);
    size_t size = 0;
    uint8_t* bytes = ImageEncodeBmp(image, &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 54u + 12u * 2u);
    EXPECT_EQ(bytes[28], 24);
    DImage back;
    DImageInfo info;
    ASSERT_TRUE(ImageDecode(bytes, size, &back, &info));
    delete[] bytes;
    EXPECT_EQ(info.Format, FMT_R8G8B8);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(back.Pixels[i], 0xFF000000 | (image.Pixels[i] & 0xFFFFFF)) << i;
}

TEST(ImageLuminance, WeightsAndRange)
{
    EXPECT_EQ(ImageLuminance(0xFFFFFFFF), 1.0f);
    EXPECT_EQ(ImageLuminance(0x00000000), 0.0f);
    EXPECT_NEAR(ImageLuminance(0x00FF0000), 0.30f, 1e-6);
    EXPECT_NEAR(ImageLuminance(0x0000FF00), 0.59f, 1e-6);
    EXPECT_NEAR(ImageLuminance(0x000000FF), 0.11f, 1e-6);
    EXPECT_EQ(ImageLuminance(0x00FFFFFF), 1.0f);  // alpha does not count
}

} // namespace
