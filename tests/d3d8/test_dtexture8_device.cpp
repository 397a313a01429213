// DTexture on a real Direct3D 8 device (Wine, Xvfb): the same texture
// module as the Direct3D 9 program, through the Direct3D 8 forms of its
// calls.  .tex files from the test-side writer load with the levels the
// quality setting keeps, through a system-memory copy into the default
// pool, and draw as a screen quad whose pixels are read back; a file whose
// only formats are the wide ones (slots 13 to 15, empty on Direct3D 8)
// finds no supported format.
#include "d3d8test.h"
#include "dfile.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hstest.h"
#include "texfixtures.h"
#include "hstexture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Level i of a square A8R8G8B8 chain: texel (x, y) = i << 24 | y << 8 | x.
std::string ArgbChain(int side, int levels)
{
    // The three numbers of a level are its row count, its bytes per row and a fill value; the
    // zeros are overwritten below. Side 32 with 6 levels gives 32, 16, 8, 4, 2 and 1, so more
    // levels than that would have side 0.
    TexFormatSpec spec{TPF_A8R8G8B8, {}};
    for (int i = 0; i < levels; ++i) {
        int s = side >> i;
        spec.levels.push_back({(uint16_t)s, (uint16_t)(4 * s), 0});
    }
    std::string file = WriteTexFile((uint16_t)side, (uint16_t)side, {spec});
    // Each level's texels follow 4 bytes that are stepped over, so level 0 starts at 107. For side
    // 32 it takes 4096 bytes and ends at 4203, and level 1's texels start at 4207.
    size_t at = 103;
    for (int i = 0; i < levels; ++i) {
        int s = side >> i;
        at += 4;
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x, at += 4)
                Le32(file, at, (uint32_t)i << 24 | (uint32_t)y << 8 | (uint32_t)x);
    }
    return file;
}

// One device, window and file system serve the whole suite, so a setting one test changes on the
// device stays until SetUp puts it back.
struct Texture8Test : ::testing::Test {
    static inline HWND Window;
    static inline DSpace* ds;
    std::string dir;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("HsTexture8Window", "Software\\hullscope tests\\device8", 64, 64, &Window);
        ASSERT_TRUE(ds);
        FileSystem = new DFileSystem;
        ASSERT_TRUE(FileSystem->Init(nullptr, nullptr));
    }
    static void TearDownTestSuite()
    {
        delete FileSystem;
        FileSystem = nullptr;
        // A texture that a test forgot to delete still holds the device and shows up here as a
        // count above zero.
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
    void SetUp() override
    {
        // The trailing backslash lets the tests append file names directly; the same folder
        // becomes the texture path, so textures load by bare name.
        dir = HsScratchFolder("texture8") + "\\";
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, dir.c_str());
        // The quality test leaves 0 here, which would drop the largest levels of textures loaded
        // after it.
        ds->TexQuality = 2;
        ds->MipReduceBase = 0;
    }
    static DWORD Texel(DTexture* t, UINT level, int x, int y) { return HsTexel(t, level, x, y); }
    static D3DSURFACE_DESC Desc(DTexture* t, UINT level) { return HsLevelDesc(t, level); }
};

TEST_F(Texture8Test, QualitySkipsLargestLevels)
{
    ASSERT_TRUE(ds->Supported[TPF_A8R8G8B8]);
    HsWriteFile(dir + "chain.tex", ArgbChain(32, 6));
    // Each step below quality 2 drops one more level: quality 0 drops two, leaving 4 of 6 levels
    // with the largest 8 wide.
    struct Case {
        int quality, reduce;
    } cases[] = {{2, 0}, {1, 1}, {0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        ds->TexQuality = c.quality;
        DTexture* t = DTexture::CreateFromFile(ds, "chain", 1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->MipReduce, c.reduce);
        EXPECT_EQ((int)t->Texture->GetLevelCount(), 6 - c.reduce);
        EXPECT_EQ(Desc(t, 0).Width, 32u >> c.reduce);
        // The top byte names the file's level, so this shows which level was loaded and not just
        // its size: at quality 0 the texel is 0x02000503.
        EXPECT_EQ(Texel(t, 0, 3, 5), (DWORD)c.reduce << 24 | 5 << 8 | 3);
        EXPECT_EQ(Texel(t, 1, 1, 2), (DWORD)(c.reduce + 1) << 24 | 2 << 8 | 1);
        delete t;
    }
}

TEST_F(Texture8Test, DefaultPoolGoesThroughSystemMemory)
{
    HsWriteFile(dir + "chain.tex", ArgbChain(16, 5));
    DTexture* t = DTexture::CreateFromFile(ds, "chain", 0);
    ASSERT_NE(t, nullptr);
    // Only the description is checked, as an ordinary default-pool texture cannot be locked to
    // read its texels.
    EXPECT_EQ(Desc(t, 0).Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(t->Texture->GetLevelCount(), 5u);
    delete t;
}

TEST_F(Texture8Test, OnlyWideFormatsStoredFindsNoFormat)
{
    for (int slot : {TPF_A16B16G16R16F, TPF_A32B32G32R32F, TPF_A16B16G16R16}) {
        EXPECT_FALSE(ds->Supported[slot]) << slot;
        // Four 32-bit floats take 16 bytes a texel, four 16-bit channels 8, so a row of 4 texels
        // is 64 or 32 bytes.
        int bytes = slot == TPF_A32B32G32R32F ? 16 : 8;
        HsWriteFile(dir + "wide.tex",
                    WriteTexFile(4, 4, {{slot, {{4, (uint16_t)(4 * bytes), 0}}}}));
        EXPECT_EQ(DTexture::CreateFromFile(ds, "wide", 1), nullptr) << slot;
    }
}

TEST_F(Texture8Test, ScreenQuadDrawsTheTexture)
{
    TexFormatSpec spec{TPF_X8R8G8B8, {{4, 16, 0}}};
    std::string file = WriteTexFile(4, 4, {spec});
    // Red grows with x and green with y, so a swapped axis or channel shows: texel (3, 1) is
    // 0xFFC04080.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            Le32(file, 107 + (size_t)(y * 16 + x * 4), 0xFF000080u | (uint32_t)(0x40 * x) << 16 | (uint32_t)(0x40 * y) << 8);
    HsWriteFile(dir + "quad.tex", file);
    DTexture* t = DTexture::CreateFromFile(ds, "quad", 1);
    ASSERT_NE(t, nullptr);
    ds->SetBlendPreset(0);
    // Point sampling keeps neighbouring texels from mixing, so exact colours can be compared.
    ds->SetFilter(0, D3DTEXF_POINT);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ds->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The quad spans pixels 8 to 40 each way, so each of the 4 by 4 texels covers 8 by 8 pixels;
    // white leaves the texel colours unchanged.
    t->SetScreenQuad(8, 8, 40, 40, 0xFFFFFFFF, nullptr, 0, 0, -1, -1, nullptr);
    EXPECT_EQ(ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(ds->Device->BeginScene(), D3D_OK);
    t->DrawScreenQuad();
    ds->Device->EndScene();
    std::vector<DWORD> px = HsReadBackBuffer(ds);
    // The lookup below has no bounds check, so a wrong size must stop the test here.
    ASSERT_EQ(px.size(), 64u * 64u);
    auto at = [&](int x, int y) { return px[(size_t)y * 64 + x]; };
    // Samples lie well inside each block, away from its edges: texel (3, 1) is read at pixel (36,
    // 20) and expected as 0xC04080, with a zero top byte.
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx)
            EXPECT_EQ(at(8 + 8 * tx + 4, 8 + 8 * ty + 4), 0x000080u | (DWORD)(0x40 * tx) << 16 | (DWORD)(0x40 * ty) << 8)
                << tx << "," << ty;
    // Outside the quad the black of the clear must remain.
    EXPECT_EQ(at(4, 4), 0u);
    delete t;
}

} // namespace
