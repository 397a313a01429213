// The engine's flashes drawn for real on Wine's device with the back buffer
// read back: each flash type's blend over a known background, sums of
// several flashes, the luminance cap, the type-2 quad drawn twice, the
// accumulators cleared after panel 0 but kept after panels 1 and 2, and the
// ring assets loaded once.
#include "dflares.h"
#include "dsettings.h"
#include "dmesh.h"
#include "hsdevice.h"
#include "hsfiles.h"
#include "hstest.h"
#include "sengine.h"
#include "sparticles.h"
#include "texfixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

const int W = 64, H = 48;

void PrintReport(const char* text, const char*, unsigned)
{
    std::printf("%s\n", text);
}

struct EngineDevice : ::testing::Test {
    static HWND Window;
    static DSpace* ds;
    std::unique_ptr<SEngine> E;
    DFileSystem* Saved = nullptr;
    std::vector<DWORD> Pixels;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("EngineDeviceTest", "Software\\hullscope tests\\engine", W, H, &Window);
        ASSERT_NE(ds, nullptr);
    }
    static void TearDownTestSuite()
    {
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
        FatalBoxHook = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(ds, nullptr);
        // No configuration files: the engine starts from its defaults.
        Saved = FileSystem;
        FileSystem = HsLooseFileSystem(HsScratchFolder("enginedevice") + "\\");
        BindEngineDevice();
        E.reset(new SEngine);
        E->SetEfxDefaults();
        ASSERT_TRUE(E->Init(nullptr, ds, nullptr));
        for (int t = 1; t < FLASH_TYPES; ++t)
            ASSERT_NE(E->FlashQuads[t], nullptr) << t;
    }
    void TearDown() override
    {
        E.reset();
        SEngine::DeleteParticles();
        EngineHooks = SEngineHooks();
        delete FileSystem;
        FileSystem = Saved;
    }
    // One frame: the background, the flashes, read back.
    void Frame(D3DCOLOR background)
    {
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        ds->BeginScene(false);
        E->DrawFlashes();
        ds->EndScene();
        Pixels = HsReadBackBuffer(ds);
        ASSERT_EQ(Pixels.size(), (size_t)(W * H));
    }
    DWORD At(int x, int y) const { return Pixels[(size_t)y * W + x]; }
};
HWND EngineDevice::Window;
DSpace* EngineDevice::ds;

void ExpectPixel(DWORD got, int r, int g, int b, const char* what)
{
    EXPECT_NEAR((int)(got >> 16 & 0xFF), r, 2) << what;
    EXPECT_NEAR((int)(got >> 8 & 0xFF), g, 2) << what;
    EXPECT_NEAR((int)(got & 0xFF), b, 2) << what;
}

} // namespace

TEST_F(EngineDevice, QuadsCarryTheBlendOfTheirType)
{
    EXPECT_EQ(E->FlashQuads[0], nullptr);
    EXPECT_EQ(E->FlashQuads[1]->BlendPreset, 3);
    EXPECT_EQ(E->FlashQuads[2]->BlendPreset, 7);
    EXPECT_EQ(E->FlashQuads[3]->BlendPreset, 6);
    EXPECT_EQ(E->FlashQuads[4]->BlendPreset, 8);
}

TEST_F(EngineDevice, EachTypeBlendsOverTheBackground)
{
    struct Case {
        const char* What;
        D3DCOLOR Background;
        int Type;
        std::vector<DColor> Adds;
        int R, G, B;
    } cases[] = {
        // ONE, ONE: added; (1, 1, 1) has luminance 1 and is drawn at 0.5.
        {"add, capped", 0x000000, 1, {{1, 1, 1, 0}}, 128, 128, 128},
        {"add over grey", 0x202020, 1, {{0.2f, 0.1f, 0, 0}}, 32 + 51, 32 + 26, 32},
        {"two adds summed", 0x000000, 1, {{0.3f, 0, 0, 0}, {0.3f, 0, 0, 0}}, 153, 0, 0},
        {"sum capped", 0x000000, 1, {{0.6f, 0.6f, 0.6f, 0}, {0.6f, 0.6f, 0.6f, 0}}, 128, 128, 128},
        // DESTCOLOR, ONE, drawn twice: dest x (1 + c)^2.
        {"brighten twice", 0x404040, 2, {{0.25f, 0.25f, 0.25f, 0}}, 100, 100, 100},
        // ZERO, INVSRCCOLOR: dest x (1 - c).
        {"darken", 0xFFFFFF, 3, {{0.4f, 0.4f, 0.4f, 0}}, 153, 153, 153},
        // INVDESTCOLOR, INVSRCCOLOR: c (1 - dest) + dest (1 - c).
        {"invert over black", 0x000000, 4, {{0.3f, 0.3f, 0.3f, 0}}, 77, 77, 77},
        {"invert over white", 0xFFFFFF, 4, {{0.3f, 0.3f, 0.3f, 0}}, 178, 178, 178},
    };
    for (const Case& c : cases) {
        for (const DColor& add : c.Adds)
            E->AddFlash(0, c.Type, add);
        Frame(c.Background);
        ExpectPixel(At(0, 0), c.R, c.G, c.B, c.What);
        ExpectPixel(At(W - 1, H - 1), c.R, c.G, c.B, c.What);
        ExpectPixel(At(W / 2, H / 2), c.R, c.G, c.B, c.What);
        // Panel 0 clears the sums: the next frame shows the background.
        Frame(c.Background);
        EXPECT_EQ(At(W / 2, H / 2), c.Background) << c.What;
    }
}

TEST_F(EngineDevice, TypesAddUp)
{
    E->AddFlash(0, 1, DColor{0.2f, 0, 0, 0});
    E->AddFlash(0, 3, DColor{0, 0.5f, 0, 0});
    // Type 1 adds red to the grey, then type 3 halves green.
    Frame(0x404040);
    ExpectPixel(At(5, 5), 64 + 51, 32, 64, "add then darken");
}

TEST_F(EngineDevice, PanelsKeepTheirSumsUntilTheLast)
{
    E->AddFlash(1, 1, DColor{0.2f, 0.2f, 0.2f, 0});
    E->AddFlash(3, 1, DColor{0, 0, 0.4f, 0});
    ds->CurrentPanel = 1;
    Frame(0x000000);
    ExpectPixel(At(3, 3), 51, 51, 51, "panel 1");
    // Not cleared after panel 1: drawn again.
    Frame(0x000000);
    ExpectPixel(At(3, 3), 51, 51, 51, "panel 1 again");
    ds->CurrentPanel = 3;
    Frame(0x000000);
    ExpectPixel(At(3, 3), 0, 0, 102, "panel 3");
    // Panel 3 cleared every panel's sums and switched the quads off.
    ds->CurrentPanel = 1;
    Frame(0x000000);
    EXPECT_EQ(At(3, 3), 0u);
    ds->CurrentPanel = 0;
    EXPECT_EQ(E->FlashQuads[1]->Intensity, 0.0f);
}

TEST_F(EngineDevice, NothingDrawsWithoutFlashes)
{
    E->AddFlash(4, 1, DColor{1, 1, 1, 0});  // no such panel
    E->AddFlash(0, 0, DColor{1, 1, 1, 0});  // no such type
    Frame(0x336699);
    for (DWORD p : Pixels)
        ASSERT_EQ(p, 0x336699u);
}

TEST_F(EngineDevice, RingAssetsLoadOnce)
{
    std::string dir = HsScratchFolder("enginering") + "\\";
    char saved[sizeof ds->TexturePath];
    DStrCopy(saved, sizeof saved, ds->TexturePath);
    DStrCopy(ds->TexturePath, sizeof ds->TexturePath, dir.c_str());
    // No ring texture: nothing is loaded, and the next call tries again.
    EXPECT_FALSE(E->LoadRingAssets());
    EXPECT_EQ(E->RingTexture, nullptr);
    EXPECT_EQ(E->RingMesh, nullptr);

    CreateDirectoryA((dir + "fx").c_str(), nullptr);
    ASSERT_TRUE(HsWriteFile(dir + "fx\\expring.tex", WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0xFF}}}})));
    EXPECT_TRUE(E->LoadRingAssets());
    ASSERT_NE(E->RingTexture, nullptr);
    ASSERT_NE(E->RingMesh, nullptr);
    DTexture* texture = E->RingTexture;
    DMesh* mesh = E->RingMesh;
    EXPECT_TRUE(E->LoadRingAssets());
    EXPECT_EQ(E->RingTexture, texture);
    EXPECT_EQ(E->RingMesh, mesh);
    // The engine's destruction gives both back.
    E.reset();
    DStrCopy(ds->TexturePath, sizeof ds->TexturePath, saved);
    ds->FlushCaches();
    EXPECT_EQ(ds->TextureTotal, 0);
}
