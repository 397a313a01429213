// Render targets: the blur kernel as a table, and the targets on a real
// Direct3D 9 device (Wine, Xvfb) with their pixels read back: redirection
// and clearing, drawing, a shared depth surface, the blur, and a reset.
// The glow composition of the running frame is checked by test_dapplication.
#include "dapplication.h"
#include "dsettings.h"
#include "hsdevice.h"
#include "srendertarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

TEST(BlurKernel, TapCountsWeightsAndSum)
{
    struct Case {
        float radius, strength;
        int taps, nonZero;
    } cases[] = {
        {12.0f, 1.4f, 16, 12},  // the glow: 16 taps, the last four zero
        {8.0f, 1.0f, 8, 8},     // no filler
        {9.5f, 2.0f, 16, 10},
        {1.0f, 1.0f, 8, 1},     // the formula would divide by zero
        {0.0f, 1.0f, 8, 1},
        {500.0f, 1.0f, BLUR_MAX_TAPS, BLUR_MAX_TAPS},
    };
    for (const Case& c : cases) {
        float w[BLUR_MAX_TAPS];
        int n = BlurWeights(c.radius, c.strength, w);
        EXPECT_EQ(n, c.taps) << c.radius;
        int nonZero = 0;
        float symmetric = 0;
        for (int i = 0; i < n; i++) {
            ASSERT_TRUE(std::isfinite(w[i])) << c.radius << " tap " << i;
            nonZero += w[i] != 0.0f ? 1 : 0;
            symmetric += 2 * w[i];  // w0 is used twice too (halved)
            if (i > 1 && w[i] != 0.0f)
                EXPECT_LT(w[i], w[i - 1]) << c.radius << " tap " << i;
        }
        EXPECT_EQ(nonZero, c.nonZero) << c.radius;
        EXPECT_NEAR(symmetric, c.strength, 1e-5f) << c.radius;
    }
    float w[BLUR_MAX_TAPS];
    BlurWeights(12.0f, 1.4f, w);
    // w0 is halved before scaling: w0 / w1 = 0.5 / exp(-(1.5 / 11)^2).
    EXPECT_NEAR(w[0] / w[1], 0.5f / std::exp(-(1.5f / 11.0f) * (1.5f / 11.0f)), 1e-5f);
}

// ---- on a device --------------------------------------------------------------------------
void PrintReport(const char* text, const char* caption, unsigned)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

struct TargetTest : ::testing::Test {
    static HWND Window;
    static DSpace* ds;
    static DApplication* app;  // only for the off-screen flag

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        Window = HsDeviceWindow("target test", 200, 200);
        ds = new DSpace;
        DS = ds;
        ds->SettingsKey = "Software\\hullscope tests\\target";
        ASSERT_TRUE(ds->Init(Window, 0, 64, 64, DM_WINDOW, true));
        app = new DApplication;
    }
    static void TearDownTestSuite()
    {
        delete app;
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }

    // The pixels of a render-target surface (X8R8G8B8 colour only).
    static std::vector<DWORD> Read(DXSurface* surface)
    {
        D3DSURFACE_DESC d;
        surface->GetDesc(&d);
        IDirect3DSurface9* copy = nullptr;
        std::vector<DWORD> out;
        if (FAILED(ds->Device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                           nullptr)))
            return out;
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(ds->Device->GetRenderTargetData(surface, copy))
            && SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            for (UINT y = 0; y < d.Height; y++)
                for (UINT x = 0; x < d.Width; x++)
                    out.push_back(((const DWORD*)((const BYTE*)lr.pBits + y * lr.Pitch))[x] & 0xFFFFFF);
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }
    static void Fill(int x0, int y0, int x1, int y1, D3DCOLOR c)
    {
        D3DRECT r = {x0, y0, x1, y1};
        ds->Device->Clear(1, &r, D3DCLEAR_TARGET, c, 1.0f, 0);
    }
    static SRenderTarget* Make(int w, int h, bool depth, SRenderTarget* source = nullptr)
    {
        SRenderTarget* t = new SRenderTarget;
        EXPECT_TRUE(t->Init(ds, w, h, RENDER_TARGET_BACKBUFFER_FORMAT, depth, source));
        return t;
    }
};
HWND TargetTest::Window;
DSpace* TargetTest::ds;
DApplication* TargetTest::app;

TEST_F(TargetTest, BeginRedirectsAndEndRestores)
{
    SRenderTarget* t = Make(32, 16, true);
    ASSERT_TRUE(t->Map && t->TargetC && t->TargetZ);
    ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000000, 1.0f, 0);
    t->Begin(true, true);
    EXPECT_TRUE(app->OffScreen);
    EXPECT_EQ(ds->Width, 32);
    EXPECT_EQ(ds->Viewport.Width, 32u);
    Fill(0, 0, 8, 8, 0x00FF0000);
    t->End();
    EXPECT_FALSE(app->OffScreen);
    EXPECT_EQ(ds->Width, 64);
    EXPECT_EQ(ds->Viewport.Width, 64u);

    std::vector<DWORD> px = Read(t->TargetC);
    ASSERT_EQ(px.size(), 32u * 16u);
    EXPECT_EQ(px[0], 0xFF0000u);
    EXPECT_EQ(px[9], 0u);  // cleared
    EXPECT_EQ(Read(ds->BackBuffer)[0], 0u);  // the back buffer was not drawn into

    // Without clearing the earlier content stays.
    t->Begin(false, false);
    Fill(16, 0, 24, 8, 0x000000FF);
    t->End();
    px = Read(t->TargetC);
    EXPECT_EQ(px[0], 0xFF0000u);
    EXPECT_EQ(px[16], 0x0000FFu);
    t->Release();
}

TEST_F(TargetTest, DrawShowsTheTargetOnTheScreen)
{
    SRenderTarget* t = Make(16, 16, false);
    t->Begin(true, false);
    Fill(0, 0, 8, 16, 0x0000FF00);
    t->End();
    ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000000, 1.0f, 0);
    ds->BeginScene(false);
    ds->SetBlendPreset(0);
    t->Draw(8, 8, 24, 24, 0xFFFFFFFF);     // its own size
    t->Draw(32, 32, 64, 64, 0xFF808080);   // stretched, half bright
    ds->EndScene();
    std::vector<DWORD> px = Read(ds->BackBuffer);
    ASSERT_EQ(px.size(), 64u * 64u);
    auto at = [&](int x, int y) { return px[(size_t)y * 64 + x]; };
    EXPECT_EQ(at(8, 8), 0x00FF00u);
    EXPECT_EQ(at(15, 23), 0x00FF00u);
    EXPECT_EQ(at(16, 8), 0u);
    EXPECT_EQ(at(7, 8), 0u);
    EXPECT_NEAR((int)((at(36, 40) >> 8) & 0xFF), 0x80, 2);
    EXPECT_EQ(at(60, 40), 0u);
    t->Release();
}

TEST_F(TargetTest, SharedDepthKeepsItsSourceAlive)
{
    SRenderTarget* a = Make(32, 32, true);
    SRenderTarget* b = Make(32, 32, false, a);
    EXPECT_EQ(b->TargetZ, a->TargetZ);
    EXPECT_EQ(a->RefCount, 2);
    EXPECT_EQ(a->Release(), 1);  // b still holds it
    EXPECT_NE(a->TargetZ, nullptr);
    b->Release();  // releases a as well
}

TEST_F(TargetTest, BlurSpreadsAPointSymmetrically)
{
    SRenderTarget* t = Make(64, 64, false);
    t->Begin(true, false);
    Fill(32, 32, 33, 33, 0x00FFFFFF);
    t->End();
    ds->BeginScene(false);
    t->Blur(8.0f, 1.0f);
    ds->EndScene();
    ASSERT_TRUE(t->MapB && t->TargetBC);
    std::vector<DWORD> px = Read(t->TargetC);
    ASSERT_EQ(px.size(), 64u * 64u);
    auto g = [&](int x, int y) { return (int)((px[(size_t)y * 64 + x] >> 8) & 0xFF); };
    EXPECT_GT(g(32, 32), 0);
    EXPECT_LT(g(32, 32), 0xFF);        // the point is spread out
    EXPECT_GT(g(35, 32), 0);           // along the row
    EXPECT_GT(g(32, 35), 0);           // and the column
    EXPECT_NEAR(g(35, 32), g(29, 32), 1);
    EXPECT_NEAR(g(32, 35), g(32, 29), 1);
    EXPECT_GE(g(32, 32), g(33, 32));
    EXPECT_EQ(g(45, 32), 0);           // beyond the eight taps
    EXPECT_EQ(g(36, 36) > 0, true);    // separable: the diagonal too
    EXPECT_EQ(ds->Stats.Triangles >= 4, true);  // one strip per pass
    t->Release();
}

// The blurred texel, read back after each pass, follows the kernel: the
// horizontal pass leaves 255 x the weight of each tap (the centre weight
// counted twice) along the row, the row sums to 255 x the strength, and
// the vertical pass scales the centre column by the same weights.  Radius
// 12 takes two groups of taps, so the additive second draw is in it too.
TEST_F(TargetTest, BlurFollowsTheKernelWeights)
{
    const float radius = 12.0f, strength = 4.0f;
    float w[BLUR_MAX_TAPS];
    int taps = BlurWeights(radius, strength, w);
    ASSERT_EQ(taps, 16);
    auto weight = [&](int d) { return d == 0 ? 2.0f * w[0] : (std::abs(d) < taps ? w[std::abs(d)] : 0.0f); };

    SRenderTarget* t = Make(64, 64, false);
    t->Begin(true, false);
    Fill(32, 32, 33, 33, 0x00FFFFFF);
    t->End();
    ds->BeginScene(false);
    t->Blur(radius, strength);
    ds->EndScene();
    ASSERT_TRUE(t->MapB && t->TargetBC);
    std::vector<DWORD> across = Read(t->TargetBC), result = Read(t->TargetC);
    ASSERT_EQ(across.size(), 64u * 64u);
    ASSERT_EQ(result.size(), 64u * 64u);
    auto green = [](const std::vector<DWORD>& px, int x, int y) { return (int)((px[(size_t)y * 64 + x] >> 8) & 0xFF); };

    int rowSum = 0;
    for (int d = -16; d <= 16; d++) {
        int got = green(across, 32 + d, 32);
        rowSum += got;
        EXPECT_NEAR(got, 255.0f * weight(d), 1.5f) << "horizontal tap " << d;
        EXPECT_EQ(green(across, 32 + d, 31), 0) << "row above, tap " << d;
    }
    EXPECT_NEAR(rowSum, 255.0f * strength, 12.0f);
    EXPECT_EQ(green(across, 32 + 12, 32), 0);  // taps past the radius weigh nothing
    EXPECT_GT(green(across, 32 + 11, 32), 0);

    int centre = green(across, 32, 32);
    for (int d = -16; d <= 16; d++)
        EXPECT_NEAR(green(result, 32, 32 + d), centre * weight(d), 1.5f) << "vertical tap " << d;
    t->Release();
}

TEST_F(TargetTest, TargetsLiveThroughAReset)
{
    SRenderTarget* t = Make(32, 32, true);
    ds->BeginScene(false);
    t->Blur(8.0f, 1.0f);
    ds->EndScene();
    ASSERT_TRUE(ds->Reset());
    EXPECT_TRUE(t->Map && t->Map->Texture && t->TargetC && t->TargetZ);
    EXPECT_EQ(t->TargetBC, nullptr);  // the blur texture waits for the next blur
    t->Begin(true, true);
    Fill(0, 0, 4, 4, 0x00FF0000);
    t->End();
    EXPECT_EQ(Read(t->TargetC)[0], 0xFF0000u);
    ds->BeginScene(false);
    t->Blur(8.0f, 1.0f);
    ds->EndScene();
    EXPECT_NE(t->TargetBC, nullptr);
    t->Release();
}

// A render target released after its device object: its textures left the
// device's cache when the device went, so the release frees them without
// touching the device's freed caches.
TEST(TargetTeardown, ReleaseAfterTheDeviceObjectTouchesNoFreedCache)
{
    FatalBoxHook = PrintReport;
    Settings = DefaultSettings;
    HWND window = HsDeviceWindow("target teardown", 200, 200);
    DSpace* ds = new DSpace;
    DS = ds;
    ds->SettingsKey = "Software\\hullscope tests\\target";
    ASSERT_TRUE(ds->Init(window, 0, 64, 64, DM_WINDOW, true));
    SRenderTarget* t = new SRenderTarget;
    ASSERT_TRUE(t->Init(ds, 32, 32, RENDER_TARGET_BACKBUFFER_FORMAT, true, nullptr));
    ASSERT_TRUE(t->Map && t->Map->Texture);
    EXPECT_EQ(t->Map->DS, ds);
    IDirect3DTexture9* raw = t->Map->Texture;
    raw->AddRef();
    DS = nullptr;
    delete ds;
    EXPECT_EQ(t->Map->DS, nullptr);
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(raw->Release(), 0u);  // the target's texture went with it
    DestroyWindow(window);
}

} // namespace

