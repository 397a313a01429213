// DDynTexture on a real Direct3D 8 device: growth by whole steps from the
// current size, the locked state kept when no growth is needed, a growth
// while locked unlocking first, the display format taken for format 0,
// and the refusals (steps that are not positive, a size past INT_MAX).
#include "d3d8test.h"
#include "ddynres.h"
#include "dsettings.h"
#include "hsdevice.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct DynTextureTest : ::testing::Test {
    static inline HWND Window;
    static inline DSpace* ds;
    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("HsDynTextureWindow", "Software\\hullscope tests\\device8", 32, 32, &Window);
        ASSERT_TRUE(ds);
    }
    static void TearDownTestSuite()
    {
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
};

TEST_F(DynTextureTest, GrowsByWholeStepsFromTheCurrentSize)
{
    struct Step {
        int W, H;          // the request
        int WantW, WantH;  // the size after it
        bool NewTexture;
    } steps[] = {
        {1, 1, 128, 2, true},
        {129, 2, 256, 2, true},
        {10, 2, 256, 2, false},
        {256, 3, 256, 4, true},
        {300, 1, 384, 4, true},
    };
    DDynTexture* t = DDynTexture::Create(ds, 128, 2, D3DFMT_X8R8G8B8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width, 0);
    EXPECT_EQ(t->Texture, nullptr);
    for (const Step& s : steps) {
        DXTexture* before = t->Texture;
        ASSERT_TRUE(t->Reserve(s.W, s.H));
        EXPECT_EQ(t->Width, s.WantW) << s.W << " x " << s.H;
        EXPECT_EQ(t->Height, s.WantH) << s.W << " x " << s.H;
        // (A new texture may come back at the old one's address.)
        if (!s.NewTexture) {
            EXPECT_EQ(t->Texture, before) << s.W << " x " << s.H;
        }
        D3DSURFACE_DESC d;
        ASSERT_EQ(t->Surface->GetDesc(&d), D3D_OK);
        EXPECT_EQ((int)d.Width, s.WantW);
        EXPECT_EQ((int)d.Height, s.WantH);
        EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    }
    delete t;
}

TEST_F(DynTextureTest, LockSurvivesAReserveWithoutGrowthAndGrowthUnlocks)
{
    DDynTexture* t = DDynTexture::Create(ds, 16, 16, D3DFMT_X8R8G8B8);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Reserve(16, 16));
    int pitch = 0, again = 0;
    void* bits = t->Lock(&pitch);
    ASSERT_NE(bits, nullptr);
    EXPECT_GE(pitch, 16 * 4);
    // A second lock hands out the same bits without locking twice.
    EXPECT_EQ(t->Lock(&again), bits);
    EXPECT_EQ(again, pitch);
    ASSERT_TRUE(t->Reserve(8, 8));
    EXPECT_EQ(t->Bits, bits);
    ((DWORD*)bits)[0] = 0x00123456;
    // Growth while locked unlocks first.
    ASSERT_TRUE(t->Reserve(17, 16));
    EXPECT_EQ(t->Bits, nullptr);
    EXPECT_EQ(t->Width, 32);
    ASSERT_NE(t->Lock(&pitch), nullptr);
    EXPECT_GE(pitch, 32 * 4);
    t->Unlock();
    EXPECT_EQ(t->Bits, nullptr);
    t->Unlock();  // unlocking twice is harmless
    delete t;
}

TEST_F(DynTextureTest, FormatZeroTakesTheDisplayFormat)
{
    DDynTexture* t = DDynTexture::Create(ds, 4, 4, (D3DFORMAT)0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Format, ds->DisplayFormat);
    EXPECT_EQ(ds->DisplayFormat, Expect16Bit() ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
    EXPECT_EQ(t->Is32Bit, !Expect16Bit());
    ASSERT_TRUE(t->Reserve(4, 4));
    int pitch = 0;
    ASSERT_NE(t->Lock(&pitch), nullptr);
    EXPECT_GE(pitch, 4 * (t->Is32Bit ? 4 : 2));
    t->Unlock();
    delete t;
    struct Case {
        D3DFORMAT Format;
        bool Is32;
    } cases[] = {{D3DFMT_A8R8G8B8, true}, {D3DFMT_X8R8G8B8, true}, {D3DFMT_R5G6B5, false},
                 {D3DFMT_A1R5G5B5, false}, {D3DFMT_R8G8B8, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsFormat32Bit(c.Format), c.Is32) << c.Format;
}

TEST_F(DynTextureTest, RefusesStepsThatCannotGrowAndSizesPastTheLimit)
{
    EXPECT_EQ(DDynTexture::Create(ds, 0, 2, D3DFMT_X8R8G8B8), nullptr);
    EXPECT_EQ(DDynTexture::Create(ds, 128, 0, D3DFMT_X8R8G8B8), nullptr);
    EXPECT_EQ(DDynTexture::Create(ds, -1, 2, D3DFMT_X8R8G8B8), nullptr);
    EXPECT_EQ(DDynTexture::Create(nullptr, 1, 1, D3DFMT_X8R8G8B8), nullptr);
    DDynTexture* t = DDynTexture::Create(ds, 1 << 30, 1, D3DFMT_X8R8G8B8);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->Reserve(INT_MAX, 1));
    EXPECT_EQ(t->Width, 0);
    EXPECT_EQ(t->Texture, nullptr);
    delete t;
}

} // namespace
