// The portable rules of the read-back flare visibility: which pixels count
// as markers at 32 and at 16 bits, rows taken pitch / 4 or pitch / 2
// words apart, and the coverage of a large flare's count.
#include "dflares.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(MarkerPixels, ThirtyTwoBitPixelsMatchInTheirLow24Bits)
{
    const uint32_t marker = 0x5555AA;
    uint32_t row[4] = {0xFF5555AA, 0x005555AA, 0xFF5555AB, 0x12345678};
    EXPECT_TRUE(MarkerPixelMatches(row, 0, true, marker));
    EXPECT_TRUE(MarkerPixelMatches(row, 1, true, marker));  // alpha ignored
    EXPECT_FALSE(MarkerPixelMatches(row, 2, true, marker));
    EXPECT_FALSE(MarkerPixelMatches(row, 3, true, marker));
    // A calibration word with bits above 24 set still matches.
    EXPECT_TRUE(MarkerPixelMatches(row, 0, true, 0xAB5555AA));
}

TEST(MarkerPixels, SixteenBitPixelsMatchTheLowHalfOfTheMarker)
{
    // The calibration word of a 16-bit texture holds two pixels: the first
    // in its low half, whatever follows in the high half.
    const uint32_t marker = 0x0952B5;
    uint16_t row[4] = {0x52B5, 0x0952, 0x52B4, 0x52B5};
    EXPECT_TRUE(MarkerPixelMatches(row, 0, false, marker));
    EXPECT_FALSE(MarkerPixelMatches(row, 1, false, marker));
    EXPECT_FALSE(MarkerPixelMatches(row, 2, false, marker));
    EXPECT_TRUE(MarkerPixelMatches(row, 3, false, marker));
}

TEST(MarkerPixels, CountsOverTheCopiedRectangleOnly)
{
    struct Case {
        bool is32;
        int pitch;  // bytes; odd pitches are truncated to whole pixels
        int w, h;
        int want;
    } cases[] = {
        {true, 64, 3, 2, 6},   // the marker block only
        {true, 64, 5, 3, 6},   // wider and taller: the rest is no marker
        {true, 66, 3, 2, 6},   // pitch / 4 = 16 words
        {false, 32, 3, 2, 6},
        {false, 33, 3, 2, 6},  // pitch / 2 = 16 words
        {true, 64, 0, 2, 0},
        {true, 64, 3, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(16 * 4 * 4, 0);
        int words = c.is32 ? c.pitch / 4 : c.pitch / 2;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                if (c.is32)
                    ((uint32_t*)bytes.data())[y * words + x] = 0xFF5555AA;
                else
                    ((uint16_t*)bytes.data())[y * words + x] = 0x52B5;
            }
        uint32_t marker = c.is32 ? 0x5555AA : 0x52B5;
        EXPECT_EQ(CountMarkerPixels(bytes.data(), c.pitch, c.w, c.h, c.is32, marker), (uint32_t)c.want)
            << c.is32 << " pitch " << c.pitch << " " << c.w << " x " << c.h;
    }
}

TEST(DiscCoverage, RisesFrom20PercentOfTheDiscToTheWholeDisc)
{
    // Projected size 3.0: n = 16, side 33, the disc of diameter 28.
    const double disc = 28.0 * 28.0 * 0.7853982;
    struct Case {
        double share;  // of the disc's area
        float want;
    } cases[] = {
        {0.0, 0.0f}, {0.1, 0.0f}, {0.2, 0.0f}, {0.5, 0.375f}, {0.8, 0.75f}, {1.0, 1.0f}, {1.3, 1.0f},
    };
    for (const Case& c : cases) {
        uint32_t count = (uint32_t)(c.share * disc + 0.5);
        float want = c.want;
        if (c.share > 0.2 && c.share < 1.0)
            want = (float)(((double)count / disc - 0.2) * 1.25);
        EXPECT_NEAR(FlareDiscCoverage(count, 33), want, 1e-5f) << c.share;
    }
    EXPECT_EQ(FlareDiscCoverage(0, 5), 0.0f);  // no disc at all: no division by zero
    EXPECT_EQ(FlareDiscCoverage(3, 5), 1.0f);
}

} // namespace
