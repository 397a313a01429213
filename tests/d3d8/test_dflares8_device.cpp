// The flare set on a real Direct3D 8 device (Wine, Xvfb) with the
// visibility read back from the frame buffer: the marker colour's
// calibration, point tests against a depth-writing occluder with the looks
// and the flash they give, a flare on the viewport's bottom edge, and the
// marker count of large flares (whole, half covered, at the corner, one
// far larger than the viewport).  The
// same program runs on a 16-bit display (HS_EXPECT_16BIT=1), where the
// markers compare in 16 bits; the pixel checks of the picture itself read
// 32-bit pixels and are left out there.
#include "d3d8test.h"
#include "dflares.h"
#include "dflares9.h"
#include "dsettings.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hstexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const float PI = 3.14159265f;
const int W = 128, H = 96;

struct Flare8 : ::testing::Test {
    static inline HWND Window;
    static inline DSpace* ds;
    static inline DTexture* White;
    static inline DTexture* Disc;  // white, opaque inside a circle of diameter 63
    DFlareSet* Set = nullptr;
    DFlareReadBack8* ReadBack = nullptr;
    std::vector<DWORD> Pixels;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("Flare8Test", "Software\\hullscope tests\\flares8", W, H, &Window);
        ASSERT_NE(ds, nullptr);
        White = HsFilledTexture(ds, 16, 16, [](int, int) { return 0xFFFFFFFFu; });
        Disc = HsFilledTexture(ds, 64, 64, [](int x, int y) {
            float dx = x + 0.5f - 32, dy = y + 0.5f - 32;
            return dx * dx + dy * dy <= 31.5f * 31.5f ? 0xFFFFFFFFu : 0x00FFFFFFu;
        });
        ASSERT_NE(White, nullptr);
        ASSERT_NE(Disc, nullptr);
    }
    static void TearDownTestSuite()
    {
        delete White;
        delete Disc;
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
    void SetUp() override
    {
        ASSERT_NE(ds, nullptr);
        Settings.Display_Flags &= ~DISPLAY_FLARE_QUALITY;
        ResetAniTables();
        ds->SetView(MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)));
        ds->SetProjection(MatrixPerspectiveFovLH(PI / 2, ds->Aspect, 1.0f, 1000.0f));
        Set = new DFlareSet;
        ASSERT_TRUE(Set->Init(ds));
        ReadBack = &static_cast<DFlareDevice9*>(Set->Device)->Occlusion;
        for (int i = 0; i < FLARE_TEXTURES; ++i) {
            DTexture* t = i == 0 ? Disc : White;
            Set->FlareTextures[i] = t;
            t->AddRef();
        }
    }
    void TearDown() override
    {
        delete Set;
        ResetAniTables();
    }
    void Frame(D3DCOLOR background, void (*occluder)(DSpace*) = nullptr)
    {
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        ds->BeginScene(false);
        if (occluder)
            occluder(ds);
        Set->AccumulatedTime = 1.0f / 60;
        Set->Render();
        ds->EndScene();
        Pixels = HsReadBackBuffer(ds);
        ASSERT_EQ(Pixels.size(), (size_t)(W * H));
    }
    DWORD At(int x, int y) const { return Pixels[(size_t)y * W + x]; }
    DFlare* MakeFlare(DVector p, float size, int bitsA, DColor color)
    {
        DFlare* f = Set->CreateFlare();
        f->Position = p;
        f->Size = size;
        f->BitsA = bitsA;
        f->SelectA = 0;
        f->BitsB = 0;
        f->Color = color;
        return f;
    }
    // A flare of row 4 whose visible look is red and whose occluded look is blue.
    DFlare* TwoLooks(float x, float y)
    {
        DFlare* f = MakeFlare(Vec3(x, y, 10), 30, 0x10000, DColor{1, 0, 0, 1});
        f->BitsB = 0x10000;
        f->SelectB = 0x10000;
        f->ColorB = DColor{0, 0, 1, 1};
        return f;
    }
    // Projected size 0.125 x 0.70020753 x 400 / 10 = 3.5: n = 18, side 37.
    DFlare* Large(float x, float y)
    {
        DFlare* f = MakeFlare(Vec3(x, y, 10), 400, 0, DColor{1, 1, 1, 1});
        f->Flags = FLARE_AREA_TEST;
        return f;
    }
};

// A depth-writing grey quad over the left half at depth 0.5.
void LeftOccluder(DSpace* ds)
{
    DScreenVertex v[4] = {
        {0, (float)H, 0.5f, 1, 0xFF202020, 0, 0},
        {0, 0, 0.5f, 1, 0xFF202020, 0, 0},
        {W / 2.0f, (float)H, 0.5f, 1, 0xFF202020, 0, 0},
        {W / 2.0f, 0, 0.5f, 1, 0xFF202020, 0, 0},
    };
    ds->SetZBuffer(true, true);
    ds->DisableStage(0);
    ds->SetBlendPreset(0);
    ds->SetFVF(FVF_SCREEN_VERTEX);
    ds->Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(DScreenVertex));
    ds->StreamKnown = false;  // DrawPrimitiveUP unbinds stream 0
    ds->SetZBuffer(false, false);
}

TEST_F(Flare8, TheMarkerColourIsCalibratedOnceFromTheFrameBuffer)
{
    EXPECT_EQ(ReadBack->MarkerColor, 0u);
    Frame(0);
    EXPECT_EQ(ReadBack->Calibrations, 1);
    EXPECT_EQ(ds->Is32Bit, !Expect16Bit());
    EXPECT_EQ(ReadBack->SampleTexture->Is32Bit, ds->Is32Bit);
    if (ds->Is32Bit) {
        EXPECT_EQ(ReadBack->MarkerColor, 0x5555AAu);
        EXPECT_EQ(At(0, 0), 0x5555AAu);  // the dummy point is drawn into the frame
    } else {
        // R5G6B5 of 0x5555AA: red 10, green 21, blue 20 or 21 (truncated or rounded).
        uint32_t low = ReadBack->MarkerColor & 0xFFFF;
        EXPECT_TRUE(low == 0x52B5u || low == 0x52B4u) << std::hex << low;
    }
    Frame(0);
    EXPECT_EQ(ReadBack->Calibrations, 1);
    // Every point test of a frame is one draw: nothing else draws here.
    EXPECT_EQ(Set->Stats.DrawCalls, 1);
    EXPECT_EQ(Set->Stats.PointTests, 1);
}

TEST_F(Flare8, PointTestsSeeTheOccluderAndTheLooksFollow)
{
    DFlare* left = TwoLooks(-6, 0);
    DFlare* right = TwoLooks(6, 0);
    Frame(0);
    EXPECT_EQ(left->Visibility, 1.0f);
    EXPECT_EQ(right->Visibility, 1.0f);
    Frame(0, LeftOccluder);
    EXPECT_EQ(left->Visibility, 0.0f);  // faded out behind the occluder
    EXPECT_EQ(right->Visibility, 1.0f);
    EXPECT_EQ(Set->Stats.PointTests, 3);
    EXPECT_EQ(left->LevelBoost, 1.0f);
    if (ds->Is32Bit) {
        // Two pixels right of each marker: the flare's own look.
        int lx = (int)left->ScreenX + 2, rx = (int)right->ScreenX + 2, y = (int)left->ScreenY;
        EXPECT_EQ(At(lx, y), 0x2020FFu);  // blue added over the grey occluder
        EXPECT_EQ(At(rx, y), 0xFF0000u);
        EXPECT_EQ(At(2, 2), 0x202020u);
        EXPECT_EQ(At(W - 3, 2), 0u);
    }
    // The occluder gone: back in at once, with the flash of a sudden rise
    // (20 x the flash factor on top of 1; without a flash factor the last
    // visibility stays at 0).
    left->FlashFactor = 1.0f;
    Frame(0);
    EXPECT_EQ(left->Visibility, 1.0f);
    EXPECT_FLOAT_EQ(left->LevelBoost, 21.0f);
    EXPECT_EQ(right->LevelBoost, 1.0f);
    if (ds->Is32Bit)
        EXPECT_EQ(At((int)left->ScreenX + 2, (int)left->ScreenY), 0xFF0000u);
}

TEST_F(Flare8, AFlareOnTheViewportsBottomEdgeCountsHidden)
{
    // A visible flare leaves a marker in sample column 1 ...
    DFlare* first = TwoLooks(0, 0);
    Frame(0);
    ASSERT_EQ(first->TestIndex, 1);
    EXPECT_EQ(first->Visibility, 1.0f);
    first->Release();
    // ... which the flare projected exactly onto the bottom edge must not
    // read: its pixel row is outside the surface and nothing is copied.
    DFlare* edge = TwoLooks(0, -10);
    Frame(0);
    ASSERT_EQ(edge->ClipCode, 7);
    ASSERT_EQ(edge->ScreenY, (float)H);
    EXPECT_EQ(edge->TestIndex, 1);
    EXPECT_EQ(edge->Visibility, 0.0f);
    EXPECT_EQ(ReadBack->EdgePoints, 1);
}

TEST_F(Flare8, LargeFlaresCountTheirDisc)
{
    Settings.Display_Flags |= DISPLAY_FLARE_QUALITY;
    DFlare* centre = Large(0, 0);
    Frame(0);
    EXPECT_GT(centre->ProjectedSize, 2.5f);
    EXPECT_EQ(Set->Stats.AreaTests, 1);
    EXPECT_EQ(Set->Stats.PointTests, 1);  // the dummy point
    uint32_t whole = ReadBack->LastCount;
    // The quad of 5 x the size is 35 pixels wide, its disc (less the
    // filtered rim) more than the one of diameter 32 the formula expects.
    EXPECT_GE((float)whole, 32.0f * 32.0f * 0.7853982f);
    EXPECT_LE((float)whole, 35.0f * 35.0f * 0.7853982f);
    EXPECT_EQ(centre->Visibility, 1.0f);
    EXPECT_GE(ReadBack->AreaTexture->Width, 37);

    // The occluder's edge runs through the middle: half the disc.
    Frame(0, LeftOccluder);
    uint32_t half = ReadBack->LastCount;
    EXPECT_NEAR((float)half, whole / 2.0f, whole * 0.05f);
    EXPECT_FLOAT_EQ(centre->Visibility, FlareDiscCoverage(half, 37));
    EXPECT_GT(centre->Visibility, 0.3f);
    EXPECT_LT(centre->Visibility, 0.7f);
    centre->Release();

    // Centred on the top left corner of the viewport (half a pixel in):
    // about a quarter of the disc is in the clipped square (a little more:
    // it holds the centre's row and column).
    float aspect = (float)W / H;
    DFlare* corner = Large(-aspect * 10.0f * (1.0f - 1.0f / W), 10.0f * (1.0f - 1.0f / H));
    Frame(0);
    ASSERT_EQ((int)corner->ScreenX, 0);
    ASSERT_EQ((int)corner->ScreenY, 0);
    uint32_t quarter = ReadBack->LastCount;
    EXPECT_NEAR((float)quarter, whole / 4.0f, whole * 0.05f);
    EXPECT_FLOAT_EQ(corner->Visibility, FlareDiscCoverage(quarter, 37));
    EXPECT_LT(corner->Visibility, 0.25f);
}

TEST_F(Flare8, AHugeFlareReadsBackOnlyWhatTheViewportHolds)
{
    // Projected size about 2200: a square of side 22,000 and more, past any
    // texture the device makes; the copy is the viewport's share of it.
    Settings.Display_Flags |= DISPLAY_FLARE_QUALITY;
    DFlare* huge = Large(0, 0);
    huge->Size = 250000;
    Frame(0);
    EXPECT_GT(huge->ProjectedSize, 2000.0f);
    EXPECT_EQ(Set->Stats.AreaTests, 1);
    EXPECT_LE(ReadBack->AreaTexture->Width, 128 + 64);
    EXPECT_LE(ReadBack->AreaTexture->Height, 128);
    EXPECT_EQ(huge->Visibility, 0.0f);  // a sliver of its disc
}

} // namespace
