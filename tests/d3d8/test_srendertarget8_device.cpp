// Render targets and the blur on a real Direct3D 8 device (Wine, Xvfb),
// pixels read back: the kernel as the shader model 1.1 pair takes it (two
// taps a draw, sampled on both sides from four stages), the blur of a
// single white texel against those weights after each pass, and a radius
// of 1 or less, which draws nothing.
#include "d3d8test.h"
#include "dsettings.h"
#include "hsdevice.h"
#include "srendertarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(BlurKernel8, TapsComeInWholeDrawsOfTwo)
{
    struct Case {
        float radius, strength;
        int taps, nonZero;
    } cases[] = {
        {12.0f, 1.4f, 12, 12},  // the glow: six draws a pass, no filler
        {13.0f, 1.0f, 16, 13},  // taps 13 to 15 weigh nothing
        {4.0f, 1.0f, 4, 4},
        {2.5f, 1.0f, 4, 3},
    };
    for (const Case& c : cases) {
        float w[BLUR_MAX_TAPS];
        int n = BlurWeights(c.radius, c.strength, w);
        EXPECT_EQ(n, c.taps) << c.radius;
        int nonZero = 0;
        float symmetric = 0;
        for (int i = 0; i < n; i++) {
            nonZero += w[i] != 0.0f ? 1 : 0;
            symmetric += 2 * w[i];
        }
        EXPECT_EQ(nonZero, c.nonZero) << c.radius;
        EXPECT_NEAR(symmetric, c.strength, 1e-5f) << c.radius;
    }
}

struct Target8 : ::testing::Test {
    static inline HWND Window;
    static inline DSpace* ds;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("Target8Test", "Software\\hullscope tests\\target8", 64, 64, &Window);
        ASSERT_NE(ds, nullptr);
    }
    static void TearDownTestSuite()
    {
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
    void SetUp() override
    {
        if (ExpectNoShaders() || !ds->VertexShaders[12] || !ds->PixelShaders[13])
            GTEST_SKIP() << "no shader model 1.1: the blur draws nothing";
    }
    static SRenderTarget* WhiteTexel()
    {
        SRenderTarget* t = new SRenderTarget;
        EXPECT_TRUE(t->Init(ds, 64, 64, RENDER_TARGET_BACKBUFFER_FORMAT, false, nullptr));
        t->Begin(true, false);
        D3DRECT r = {32, 32, 33, 33};
        ds->Device->Clear(1, &r, D3DCLEAR_TARGET, 0x00FFFFFF, 1.0f, 0);
        t->End();
        return t;
    }
};

// The blurred texel, read back after each pass, follows the kernel: the
// horizontal pass leaves 255 x the weight of each tap (the centre weight
// counted twice) along the row and nothing on the rows beside it, the row
// sums to 255 x the strength, and the vertical pass scales the centre
// column by the same weights.  Radius 12 takes six draws a pass, so the
// additive draws after the first are in it too.
TEST_F(Target8, TheBlurOfAWhiteTexelMatchesTheKernel)
{
    const float radius = 12.0f, strength = 4.0f;
    float w[BLUR_MAX_TAPS];
    int taps = BlurWeights(radius, strength, w);
    ASSERT_EQ(taps, 12);
    auto weight = [&](int d) { return d == 0 ? 2.0f * w[0] : (std::abs(d) < taps ? w[std::abs(d)] : 0.0f); };

    SRenderTarget* t = WhiteTexel();
    ds->Stats = DStats{};
    ds->BeginScene(false);
    t->Blur(radius, strength);
    ds->EndScene();
    EXPECT_EQ(ds->Stats.Triangles, 2 * 2 * 6);  // six strips a pass
    ASSERT_TRUE(t->MapB && t->TargetBC);
    std::vector<DWORD> across = HsReadSurface(ds, t->TargetBC), result = HsReadSurface(ds, t->TargetC);
    ASSERT_EQ(across.size(), 64u * 64u);
    ASSERT_EQ(result.size(), 64u * 64u);
    auto green = [](const std::vector<DWORD>& px, int x, int y) { return (int)((px[(size_t)y * 64 + x] >> 8) & 0xFF); };

    int rowSum = 0;
    for (int d = -14; d <= 14; d++) {
        int got = green(across, 32 + d, 32);
        rowSum += got;
        EXPECT_NEAR(got, 255.0f * weight(d), 1.5f) << "horizontal tap " << d;
        EXPECT_EQ(green(across, 32 + d, 31), 0) << "row above, tap " << d;
        EXPECT_EQ(green(across, 32 + d, 33), 0) << "row below, tap " << d;
    }
    EXPECT_NEAR(rowSum, 255.0f * strength, 12.0f);
    EXPECT_EQ(green(across, 32 + 12, 32), 0);  // nothing past the last tap
    EXPECT_GT(green(across, 32 + 11, 32), 0);

    int centre = green(across, 32, 32);
    for (int d = -14; d <= 14; d++)
        EXPECT_NEAR(green(result, 32, 32 + d), centre * weight(d), 1.5f) << "vertical tap " << d;
    // Separable: a texel off both axes is the product of two taps.
    EXPECT_NEAR(green(result, 35, 35), 255.0f * weight(3) * weight(3), 1.5f);
    t->Release();
}

TEST_F(Target8, ARadiusOfOneOrLessDrawsNothing)
{
    for (float radius : {1.0f, 0.5f, 0.0f, -3.0f}) {
        SRenderTarget* t = WhiteTexel();
        ds->Stats = DStats{};
        ds->BeginScene(false);
        t->Blur(radius, 1.0f);
        ds->EndScene();
        EXPECT_EQ(ds->Stats.Triangles, 0) << radius;
        EXPECT_EQ(t->MapB, nullptr) << radius;
        std::vector<DWORD> px = HsReadSurface(ds, t->TargetC);
        ASSERT_EQ(px.size(), 64u * 64u);
        EXPECT_EQ(px[32 * 64 + 32], 0xFFFFFFu) << radius;  // the texel as it was
        EXPECT_EQ(px[32 * 64 + 33], 0u) << radius;
        t->Release();
    }
}

} // namespace
