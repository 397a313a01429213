// Effect instances on a real Direct3D 9 device (Wine, Xvfb), pixels read
// back: a flare effect drawn through the flare set, sparks as streaks that
// cool to nothing, a ring around its centre, and a flash that brightens the
// frame and fades; a device reset with a spark buffer alive.
#include "dflares.h"
#include "dflares9.h"
#include "dmesh.h"
#include "dsettings.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "sefx.h"
#include "sengine.h"
#include "sscene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const float PI = 3.14159265f;
const int W = 128, H = 96;

void PrintReport(const char* text, const char* caption, unsigned)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

DTexture* WhiteTexture(DSpace* ds)
{
    DTexture* t = DTexture::CreateEmpty(ds, 16, 16, TPF_A8R8G8B8, D3DPOOL_MANAGED, 0, false);
    if (!t || !t->Texture)
        return nullptr;
    D3DLOCKED_RECT lr;
    if (FAILED(t->Texture->LockRect(0, &lr, nullptr, 0)))
        return nullptr;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ((DWORD*)((BYTE*)lr.pBits + y * lr.Pitch))[x] = 0xFFFFFFFFu;
    t->Texture->UnlockRect(0);
    return t;
}

int Brightness(DWORD p) { return (int)(p >> 16 & 0xFF) + (int)(p >> 8 & 0xFF) + (int)(p & 0xFF); }

struct EfxDevice : ::testing::Test {
    static HWND Window;
    static DSpace* ds;
    SEngine* Engine = nullptr;
    SScene* Scene = nullptr;
    DFlareSet* Flares = nullptr;
    // The white textures the test made for the engine and the flare set:
    // they give back their uses, the test deletes them (a texture made
    // empty is its owner's to delete).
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
        ds = HsCreateTestDevice("EfxDeviceTest", "Software\\hullscope tests\\efx", W, H, &Window);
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
        ASSERT_NE(ds, nullptr);
        Settings.Display_Flags = (Settings.Display_Flags & ~DISPLAY_FLARE_QUALITY) | EFX_DISPLAY_PARTICLES;
        ResetAniTables();
        BindEngineDevice();
        BindEfxDevice();
        ds->SetView(MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)));
        ds->SetProjection(MatrixPerspectiveFovLH(PI / 2, ds->Aspect, 1.0f, 1000.0f));
        Engine = new SEngine;
        Engine->SetEfxDefaults();
        Engine->Device = ds;
        EngineHooks.CreateDeviceParts(Engine);
        // The ring's assets: a plain white texture and the engine's ring mesh.
        Engine->RingTexture = Own(WhiteTexture(ds));
        Engine->RingMesh = DMesh::CreateRing(ds, 0.5f, 1.0f, 30);
        Flares = new DFlareSet;
        ASSERT_TRUE(Flares->Init(ds));
        static_cast<DFlareDevice9*>(Flares->Device)->Occlusion.WaitLimitMs = 10000;
        for (DTexture*& t : Flares->FlareTextures) {
            t = Own(WhiteTexture(ds));
            ASSERT_NE(t, nullptr);
        }
        Scene = new SScene;
        Scene->InitCore();
        Scene->Device = ds;
        Scene->Engine = Engine;
        Scene->Flares = Flares;  // the scene deletes it
    }
    void TearDown() override
    {
        delete Scene;
        delete Engine;
        for (DTexture* t : Owned)
            delete t;
        Owned.clear();
        EfxHooks = SEfxHooks{};
        EngineHooks = SEngineHooks{};
        ResetAniTables();
    }
    SEfxDef& Def(int id)
    {
        SEfxDef& d = Engine->Efx[id];
        d.Id = id;
        return d;
    }
    // One frame: the scene's update, the effects drawn, the flares, the
    // flashes, read back.
    void Frame(float dt, D3DCOLOR background = 0)
    {
        Engine->ResetFlashes();
        Scene->Update(dt);
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        ds->BeginScene(false);
        for (SObject* o = Scene->Objects->head; o; o = o->SceneNext)
            if (o->TypeId == OBJ_EFFECT)
                o->Draw();
        ds->SetWorld(IDENTITY_MATRIX);
        Flares->CameraPos = Scene->CameraPosition;
        Flares->AccumulatedTime = dt;
        Flares->Render();
        Engine->DrawFlashes();
        ds->EndScene();
        Pixels = HsReadBackBuffer(ds);
        ASSERT_EQ(Pixels.size(), (size_t)(W * H));
    }
    DWORD At(int x, int y) const { return Pixels[(size_t)y * W + x]; }
    int LitPixels() const
    {
        int n = 0;
        for (DWORD p : Pixels)
            n += Brightness(p) > 30;
        return n;
    }
};
HWND EfxDevice::Window;
DSpace* EfxDevice::ds;

}  // namespace

TEST_F(EfxDevice, AFlareEffectShowsAtItsPositionAndGoes)
{
    SEfxDef& d = Def(1);
    d.Flare.Type = 8;  // a plain glow
    d.Flare.NoZTest = 1;
    d.Flare.Size = 2.0f;
    d.Flare.Color = DColor{1, 0.5f, 0.25f, 1};
    d.Flare.Sustain = 0.2f;
    d.Flare.Decay = 0.0f;
    DVector at{0, 0, 10};
    ASSERT_NE(SEfx::CreateByIndex(Scene, 1, 1.0f, &at, nullptr), nullptr);
    Frame(0.05f);
    const DWORD centre = At(W / 2, H / 2);
    EXPECT_GT(Brightness(centre), 60) << std::hex << centre;
    EXPECT_GT(centre >> 16 & 0xFF, centre & 0xFF);  // red over blue
    EXPECT_LT(Brightness(At(2, 2)), 10);            // the corner stays dark
    for (int i = 0; i < 6; ++i)
        Frame(0.05f);
    EXPECT_EQ(Scene->EffectPool->count, 1);
    EXPECT_LT(Brightness(At(W / 2, H / 2)), 10);
}

TEST_F(EfxDevice, SparksStreakOutAndCool)
{
    SEfxDef& d = Def(1);
    d.Spark.Count = 64;
    d.Spark.Heat = 1.0f;
    d.Spark.HeatDecay = 1.0f;
    d.Spark.MinSpeed = 5.0f;
    d.Spark.MaxSpeed = 8.0f;
    DVector at{0, 0, 20};
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, &at, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->SparkVtxs, nullptr);
    ds->Stats = DStats{};
    for (int i = 0; i < 10; ++i)
        Frame(0.05f);
    EXPECT_EQ(ds->Stats.Lines, 640);
    const int lit = LitPixels();
    EXPECT_GT(lit, 20);
    EXPECT_LT(lit, W * H / 4);
    // At most 8 x 0.5 + streak units from a centre 20 units away: every
    // streak lies within a quarter of the half height of the middle.
    int outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (Brightness(At(x, y)) > 30 && (std::abs(x - W / 2) > H / 8 + 2 || std::abs(y - H / 2) > H / 8 + 2))
                ++outside;
    EXPECT_EQ(outside, 0);
    for (int i = 0; i < 40; ++i)
        Frame(0.05f);  // cold after at most 1 / 0.7 s
    EXPECT_EQ(LitPixels(), 0);
    EXPECT_EQ(Scene->EffectPool->count, 1);
}

TEST_F(EfxDevice, ARingDrawsAroundItsCentre)
{
    SEfxDef& d = Def(1);
    // Radius 2000 after 0.05 s; from 1000 on the colour is Color x 1e6 / r^2.
    d.Ring.Speed = 40000.0f;
    d.Ring.Color = DColor{4, 4, 4, 1};
    DVector at{0, 0, 5000};
    ds->SetProjection(MatrixPerspectiveFovLH(PI / 2, ds->Aspect, 1.0f, 100000.0f));
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, &at, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->RingDone);
    Frame(0.05f);
    // At distance 5000 and a 90 degree view, 2000 units are 0.4 of the half
    // height: the ring spans 0.2 to 0.4 of it around the centre.
    const int cx = W / 2, cy = H / 2;
    const int half = H / 2;
    EXPECT_LT(Brightness(At(cx, cy)), 30) << std::hex << At(cx, cy);
    const int ringY = cy - (int)(0.3f * half);
    EXPECT_GT(Brightness(At(cx, ringY)), 300) << std::hex << At(cx, ringY);
    EXPECT_LT(Brightness(At(cx, cy - (int)(0.6f * half))), 30);
    EXPECT_GT(Brightness(At(cx + (int)(0.3f * half), cy)), 300);

    // Growing past 10000 the ring is done and the effect goes.
    for (int i = 0; i < 6; ++i)
        Frame(0.05f);
    EXPECT_EQ(Scene->EffectPool->count, 1);
}

TEST_F(EfxDevice, AFlashBrightensTheFrameAndFades)
{
    SEfxDef& d = Def(1);
    d.Flash.Type = 1;  // added
    d.Flash.Color = DColor{0.4f, 0.2f, 0.1f, 1};
    d.Flash.Sustain = 0.1f;
    d.Flash.Decay = 0.3f;
    ASSERT_NE(SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr), nullptr);
    const D3DCOLOR grey = 0x202020;
    Frame(0.05f, grey);
    const DWORD lit = At(W / 2, H / 2);
    EXPECT_NEAR((int)(lit >> 16 & 0xFF), 0x20 + 102, 3) << std::hex << lit;
    EXPECT_NEAR((int)(lit >> 8 & 0xFF), 0x20 + 51, 3);
    int last = Brightness(lit);
    for (int i = 0; i < 10; ++i) {
        Frame(0.05f, grey);
        const int b = Brightness(At(W / 2, H / 2));
        EXPECT_LE(b, last + 1);
        last = b;
    }
    EXPECT_EQ(At(W / 2, H / 2) & 0xFFFFFF, grey);
    EXPECT_EQ(Scene->EffectPool->count, 1);
}

TEST_F(EfxDevice, SparkBuffersSurviveADeviceReset)
{
    SEfxDef& d = Def(1);
    d.Spark.Count = 32;
    d.Spark.Heat = 1.0f;
    d.Spark.HeatDecay = 0.01f;
    d.Spark.MinSpeed = 5.0f;
    d.Spark.MaxSpeed = 8.0f;
    DVector at{0, 0, 20};
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, &at, nullptr);
    Frame(0.3f);
    EXPECT_GT(LitPixels(), 10);
    ASSERT_TRUE(ds->Reset());
    ds->SetView(MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)));
    ds->SetProjection(MatrixPerspectiveFovLH(PI / 2, ds->Aspect, 1.0f, 1000.0f));
    Frame(0.05f);
    EXPECT_GT(LitPixels(), 10);
    EXPECT_FALSE(e->Ending);
}

TEST_F(EfxDevice, EffectsDrawInTheScenesTranslucentPassAndShakeItsView)
{
    // The scene's own render: its projection and view, the effects in the
    // translucent pass, then its flares.
    Scene->Projection = MatrixPerspectiveFovLH(PI / 2, ds->Aspect, 1.0f, 100000.0f);
    Scene->BaseView = MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
    SEfxDef& ring = Def(1);
    ring.Ring.Speed = 40000.0f;
    ring.Ring.Color = DColor{4, 4, 4, 1};
    DVector at{0, 0, 5000};
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, &at, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Alpha, 0.5f);

    Scene->Update(0.05f);
    ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ds->BeginScene(false);
    Scene->Render();
    Scene->DrawFlares();
    ds->EndScene();
    Pixels = HsReadBackBuffer(ds);
    ASSERT_EQ(Pixels.size(), (size_t)(W * H));
    EXPECT_LT(Brightness(At(W / 2, H / 2)), 30);
    EXPECT_GT(Brightness(At(W / 2, H / 2 - (int)(0.3f * H / 2))), 300);

    // A shaking flare at 100 units: the scene's shake angle grows by the
    // effect's shake over the squared distance, and the view it renders
    // with moves off the base view.
    SEfxDef& shake = Def(2);
    shake.Flare.Type = 8;
    shake.Flare.Size = 1.0f;
    shake.Flare.Decay = -1.0f;
    shake.Flare.ShakeFactor = 500000.0f;
    DVector close{0, 0, 100};
    ASSERT_NE(SEfx::CreateByIndex(Scene, 2, 1.0f, &close, nullptr), nullptr);
    Scene->Update(0.05f);
    EXPECT_NEAR(Scene->ShakeAngle, 500000.0f * 0.2f / 10000.0f, 1e-3f);
    ds->BeginScene(false);
    Scene->Render();
    ds->EndScene();
    EXPECT_NE(Scene->ShakenView, Scene->BaseView);
}
