// The copy of a rendered target into a texture's levels on a real
// Direct3D 8 device (Wine, Xvfb), which has no D3DX: level 0 takes the
// target's pixels, each lower level the rounded mean of the 2 x 2 block it
// covers in the level above (a level one texel wide or high averages the
// two texels it has).
#include "dsettings.h"
#include "dspace.h"
#include "hsdevice.h"
#include "stexcopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

const DWORD A = 0xFF2040F0u, B = 0x80C0A010u;

// The rounded per-channel mean of texels.
DWORD Mean(const std::vector<DWORD>& texels)
{
    DWORD out = 0;
    for (int c = 0; c < 4; ++c) {
        unsigned sum = 0;
        for (DWORD t : texels)
            sum += (t >> (8 * c)) & 0xFF;
        out |= (DWORD)((sum + (unsigned)texels.size() / 2) / texels.size()) << (8 * c);
    }
    return out;
}

struct TexCopy8 : ::testing::Test {
    static inline HWND Window;
    static inline DSpace* ds;

    static void SetUpTestSuite()
    {
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("HsTexCopy8", "Software\\hullscope tests\\texcopy8", 64, 64, &Window);
        ASSERT_TRUE(ds);
    }
    static void TearDownTestSuite()
    {
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }

    // A w x h A8R8G8B8 target: columns below `split` in A, the rest in B.
    DXSurface* Target(UINT w, UINT h, LONG split)
    {
        DXSurface* s = nullptr;
        EXPECT_EQ(ds->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &s), D3D_OK);
        if (!s)
            return nullptr;
        EXPECT_EQ(DXSetRenderTargets(ds->Device, s, nullptr), D3D_OK);
        D3DRECT left = {0, 0, split, (LONG)h}, right = {split, 0, (LONG)w, (LONG)h};
        ds->Device->Clear(1, &left, D3DCLEAR_TARGET, A, 1.0f, 0);
        ds->Device->Clear(1, &right, D3DCLEAR_TARGET, B, 1.0f, 0);
        DXSetRenderTargets(ds->Device, ds->BackBuffer, ds->ZBuffer);
        return s;
    }
    // Level `level` of a texture, row by row.
    std::vector<DWORD> Level(DXTexture* t, UINT level, UINT* w, UINT* h)
    {
        D3DSURFACE_DESC desc;
        EXPECT_EQ(t->GetLevelDesc(level, &desc), D3D_OK);
        *w = desc.Width;
        *h = desc.Height;
        std::vector<DWORD> texels;
        D3DLOCKED_RECT lr;
        if (t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY) != D3D_OK)
            return texels;
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                texels.push_back(((const DWORD*)((const uint8_t*)lr.pBits + y * lr.Pitch))[x]);
        t->UnlockRect(level);
        return texels;
    }
};

TEST_F(TexCopy8, LevelZeroIsTheTargetAndEachLevelBelowTheMeanOfItsBlocks)
{
    // 8 x 4: columns 0 to 2 in A.  Level 1 (4 x 2): texel 0 is A, texel 1
    // covers columns 2 and 3 (A and B), 2 and 3 are B.  Level 2 (2 x 1),
    // level 3 (1 x 1) from those.
    DXSurface* target = Target(8, 4, 3);
    ASSERT_TRUE(target);
    DXTexture* t = nullptr;
    ASSERT_EQ(ds->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    ASSERT_EQ(t->GetLevelCount(), 4u);
    EXPECT_TRUE(CopyTargetToTexture(ds, target, t));

    UINT w, h;
    std::vector<DWORD> l0 = Level(t, 0, &w, &h);
    ASSERT_EQ(l0.size(), 32u);
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 8; ++x)
            EXPECT_EQ(l0[y * 8 + x], x < 3 ? A : B) << x << "," << y;

    DWORD ab = Mean({A, A, B, B});
    std::vector<DWORD> l1 = Level(t, 1, &w, &h);
    ASSERT_EQ(l1.size(), 8u);
    const DWORD row1[4] = {A, ab, B, B};
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 4; ++x)
            EXPECT_EQ(l1[y * 4 + x], row1[x]) << std::hex << l1[y * 4 + x] << std::dec << " at " << x << "," << y;

    // Level 2 is one texel high: each texel averages the two rows' blocks.
    std::vector<DWORD> l2 = Level(t, 2, &w, &h);
    ASSERT_EQ(l2.size(), 2u);
    EXPECT_EQ(l2[0], Mean({A, ab, A, ab}));
    EXPECT_EQ(l2[1], B);
    std::vector<DWORD> l3 = Level(t, 3, &w, &h);
    ASSERT_EQ(l3.size(), 1u);
    EXPECT_EQ(l3[0], Mean({l2[0], l2[1], l2[0], l2[1]}));
    t->Release();
    target->Release();
}

TEST_F(TexCopy8, NothingToCopyFromOrIntoIsRefused)
{
    DXSurface* target = Target(4, 4, 2);
    ASSERT_TRUE(target);
    DXTexture* t = nullptr;
    ASSERT_EQ(ds->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    EXPECT_FALSE(CopyTargetToTexture(ds, nullptr, t));
    EXPECT_FALSE(CopyTargetToTexture(ds, target, nullptr));
    EXPECT_FALSE(CopyTargetToTexture(nullptr, target, t));
    // A one-level texture takes level 0 only.
    EXPECT_TRUE(CopyTargetToTexture(ds, target, t));
    UINT w, h;
    std::vector<DWORD> l0 = Level(t, 0, &w, &h);
    ASSERT_EQ(l0.size(), 16u);
    EXPECT_EQ(l0[0], A);
    EXPECT_EQ(l0[3], B);
    t->Release();
    target->Release();
}

}  // namespace
