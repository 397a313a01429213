// Particles drawn on a real Direct3D 9 device (Wine, Xvfb) through the
// flare set, pixels read back: flares of two particles where they stand, a
// child that an emitter fired across the view, an animated sprite whose
// start frame picks its atlas cell, a strip between a particle and its end
// point, and the picture after the particles have died.
#include "dfile.h"
#include "dflares.h"
#include "dsettings.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hstexture.h"
#include "sparticles.h"
#include "sparticles_flares.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const float PI = 3.14159265f;
const int W = 128, H = 96;
// Where (-5, 0, 10) and (5, 0, 10) land: 90 degrees vertically, aspect 4:3.
const int LEFT_X = 40, RIGHT_X = 88, MID_Y = 48;

void PrintReport(const char* text, const char* caption, unsigned)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

DWORD Red(DWORD p) { return p >> 16 & 0xFF; }
DWORD Green(DWORD p) { return p >> 8 & 0xFF; }
DWORD Blue(DWORD p) { return p & 0xFF; }

const char* const DEFINITIONS =
    "PARTICLE \"red\" position <-5,0,10> FLARE nocovertest size 50 color <1,0,0> END END\r\n"
    "PARTICLE \"green\" position <5,0,10> FLARE nocovertest size 50 color <0,1,0> END END\r\n"
    "PARTICLE \"blue\" duration 0.3 FLARE nocovertest size 50 color <0,0,1> END END\r\n"
    "PARTICLE \"launcher\" position <-5,0,10>\r\n"
    " EMITTER cone <1,0,0> 0 velocity 80 maxcount 1 EMIT \"blue\" END\r\n"
    "END\r\n"
    "PARTICLE \"cell\" position <0,0,10> SEQUENCE type 40 fps 25 startframe 5 size 50 END END\r\n"
    "PARTICLE \"ribbon\" position <-5,0,10>\r\n"
    " STRIP type 1 endposition <5,0,10> radius 5 color <0,1,0> END\r\n"
    "END\r\n";

struct ParticleDevice : ::testing::Test {
    static HWND Window;
    static DSpace* ds;
    static DTexture* White;
    SParticleSystem System;
    DFlareSet* Set = nullptr;
    // Textures a test made for the set: the set gives back its use of them
    // (a texture made empty is its owner's to delete); they go after it.
    std::vector<DTexture*> Owned;
    DTexture* Own(DTexture* t)
    {
        if (t) {
            t->AddRef();
            Owned.push_back(t);
        }
        return t;
    }
    std::vector<DWORD> Pixels;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("ParticleDeviceTest", "Software\\hullscope tests\\particles", W, H, &Window);
        ASSERT_NE(ds, nullptr);
        White = HsFilledTexture(ds, 16, 16, [](int, int) { return 0xFFFFFFFFu; });
        ASSERT_NE(White, nullptr);
    }
    static void TearDownTestSuite()
    {
        delete White;
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
    void SetUp() override
    {
        ASSERT_NE(ds, nullptr);
        Settings.Display_Flags &= ~DISPLAY_FLARE_QUALITY;
        ResetAniTables();
        System.Load();
        BindFlareSetVisuals();
        DFile* file = new DFile;
        size_t size = std::strlen(DEFINITIONS);
        file->Content = new uint8_t[size + 1];
        std::memcpy(file->Content, DEFINITIONS, size);
        file->Size = (uint32_t)size;
        file->Line = 1;
        DStrCopy(file->Name, sizeof file->Name, "test.prt");
        System.Defs.ParseFile(file);
        CloseFile(file);
        ds->SetView(MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)));
        ds->SetProjection(MatrixPerspectiveFovLH(PI / 2, ds->Aspect, 1.0f, 1000.0f));
        Set = new DFlareSet;
        ASSERT_TRUE(Set->Init(ds));
        // Every flare texture is plain white: what shows is the vertex colour.
        for (DTexture*& t : Set->FlareTextures) {
            t = White;
            White->AddRef();
        }
    }
    void TearDown() override
    {
        delete Set;  // ends the particles first
        for (DTexture* t : Owned)
            delete t;
        Owned.clear();
        ParticleVisuals = nullptr;
        FlareSetDestroyHook = nullptr;
        ResetAniTables();
    }
    SParticle* Start(const char* name)
    {
        SParticle* p = SParticle::Create(Set, System.FindDefinition(name), nullptr);
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    // One frame: the particles advance, the set draws over black.
    void Frame(float dt)
    {
        System.Update(dt);
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ds->BeginScene(false);
        Set->AccumulatedTime = dt;
        Set->Render();
        ds->EndScene();
        Pixels = HsReadBackBuffer(ds);
        ASSERT_EQ(Pixels.size(), (size_t)(W * H));
    }
    DWORD At(int x, int y) const { return Pixels[(size_t)y * W + x]; }
};
HWND ParticleDevice::Window;
DSpace* ParticleDevice::ds;
DTexture* ParticleDevice::White;

} // namespace

TEST_F(ParticleDevice, FlaresShowWhereTheirParticlesStand)
{
    Start("red");
    Start("green");
    Frame(1.0f / 64);
    EXPECT_EQ(At(LEFT_X, MID_Y), 0xFF0000u);
    EXPECT_EQ(At(RIGHT_X, MID_Y), 0x00FF00u);
    EXPECT_EQ(At(W / 2, MID_Y), 0u);
    EXPECT_EQ(At(2, 2), 0u);
}

TEST_F(ParticleDevice, AnEmittedChildFliesAcrossTheView)
{
    Start("launcher");
    // Fired along +x at 80 units a second from x = -5; one eighth of a
    // second later it stands at x = 5.
    Frame(0.125f);
    ASSERT_EQ(System.LiveCount, 2);
    EXPECT_EQ(At(RIGHT_X, MID_Y), 0x0000FFu);
    EXPECT_EQ(At(LEFT_X, MID_Y), 0u);
    // It lives 0.3 s: gone from the picture two frames later.
    Frame(0.125f);
    Frame(0.125f);
    EXPECT_EQ(System.LiveCount, 1);
    for (DWORD p : Pixels)
        ASSERT_EQ(p, 0u);
}

TEST_F(ParticleDevice, ASpriteStartsAtItsStartFrame)
{
    // 4 x 4 cells of 16 x 16 texels, cell c in colour (16 c, 255 - 16 c, 0x80).
    auto cellColour = [](int c) -> DWORD { return (DWORD)(0xFF000000u | (16 * c) << 16 | (255 - 16 * c) << 8 | 0x80); };
    ASSERT_TRUE(RegisterAni(40, "test\\atlas", 2, 1, 16, 4, 4));
    DAniTexture* rec = Set->GetAniTexture(23);
    ASSERT_NE(rec, nullptr);
    rec->Texture = Own(HsFilledTexture(ds, 64, 64, [&](int x, int y) { return cellColour((y / 16) * 4 + x / 16); }));
    ASSERT_NE(rec->Texture, nullptr);
    rec->Loaded = true;
    SParticle* p = Start("cell");
    ASSERT_NE(p->SequenceVisual, nullptr);
    // Start frame 5 at 25 frames a second: the clock starts at 0.2 s.
    Frame(0.01f);
    EXPECT_EQ(At(W / 2, MID_Y), cellColour(5) & 0xFFFFFF);
    Frame(0.2f);  // 0.41 s: frame 10
    EXPECT_EQ(At(W / 2, MID_Y), cellColour(10) & 0xFFFFFF);
    EXPECT_EQ(At(2, 2), 0u);
}

TEST_F(ParticleDevice, AStripJoinsAParticleToItsEndPoint)
{
    Start("ribbon");
    Frame(1.0f / 64);
    // A green ribbon from x = -5 to x = 5 at the height of the view's centre.
    EXPECT_GT(Green(At(W / 2, MID_Y)), 0x80u);
    EXPECT_EQ(Red(At(W / 2, MID_Y)), 0u);
    EXPECT_EQ(Blue(At(W / 2, MID_Y)), 0u);
    EXPECT_GT(Green(At(LEFT_X + 4, MID_Y)), 0x80u);
    EXPECT_EQ(At(W / 2, 4), 0u);
    EXPECT_EQ(At(4, MID_Y), 0u);
}
