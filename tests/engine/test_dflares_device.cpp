// The flare set on a real Direct3D 9 device (Wine, Xvfb), pixels read back:
// a flare over a known background, sprite cells from an atlas with one
// colour per cell (quad and point-sprite paths), strips, the occlusion
// tests against a depth-writing occluder (point and area tests, a flare
// half off screen), screen quads, and a device reset with every batch alive.
#include "dflares.h"
#include "dflares9.h"
#include "dsettings.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hstexture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

const float PI = 3.14159265f;
const int W = 128, H = 96;

void PrintReport(const char* text, const char* caption, unsigned)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

struct FlareDevice : ::testing::Test {
    static HWND Window;
    static DSpace* ds;
    static DTexture* White;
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
        ds = HsCreateTestDevice("FlareDeviceTest", "Software\\hullscope tests\\flares", W, H, &Window);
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
        ds->SetView(MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)));
        ds->SetProjection(MatrixPerspectiveFovLH(PI / 2, ds->Aspect, 1.0f, 1000.0f));
        Set = new DFlareSet;
        ASSERT_TRUE(Set->Init(ds));
        // A loaded machine must not turn a late answer into a visible flare.
        static_cast<DFlareDevice9*>(Set->Device)->Occlusion.WaitLimitMs = 10000;
        // Every flare texture is plain white: what shows is the vertex colour.
        for (DTexture*& t : Set->FlareTextures) {
            t = White;
            White->AddRef();
        }
    }
    void TearDown() override
    {
        delete Set;
        ResetAniTables();
        for (DTexture* t : Owned)
            delete t;
        Owned.clear();
    }
    // One frame: background, an optional occluder, the set, read back.
    void Frame(D3DCOLOR background, void (*occluder)(DSpace*) = nullptr, DScreenQuad* quad = nullptr)
    {
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        ds->BeginScene(false);
        if (occluder)
            occluder(ds);
        Set->AccumulatedTime = 1.0f / 60;
        Set->Render();
        if (quad)
            quad->Draw();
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
};
HWND FlareDevice::Window;
DSpace* FlareDevice::ds;
DTexture* FlareDevice::White;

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

TEST_F(FlareDevice, AFlareOverAKnownBackground)
{
    // Element 0x2: row 1, additive (one, inverse source colour).
    MakeFlare(Vec3(0, 0, 10), 50, 0x2, DColor{1, 0, 0, 1})->Flags = FLARE_NO_TEST;
    Frame(0x000040);
    EXPECT_EQ(At(W / 2, H / 2), 0xFF0040u);
    EXPECT_EQ(At(2, 2), 0x000040u);
    EXPECT_EQ(At(W / 2 + 20, H / 2), 0x000040u);
    EXPECT_EQ(At(W / 2 + 8, H / 2), 0xFF0040u);
    EXPECT_EQ(Set->Stats.DrawCalls, 2);  // the dummy test point and row 1
}

TEST_F(FlareDevice, NegativeModeDarkensWithWhitenedColours)
{
    // Preset 6 (zero, inverse source colour) for every batch; red whitened by 20 %.
    Set->NegativeMode = 1;
    MakeFlare(Vec3(0, 0, 10), 50, 0x2, DColor{1, 0, 0, 1})->Flags = FLARE_NO_TEST;
    Frame(0x808080);
    DWORD p = At(W / 2, H / 2);
    EXPECT_EQ(p >> 16, 0u);
    EXPECT_NEAR((int)(p >> 8 & 0xFF), 0x66, 1);
    EXPECT_NEAR((int)(p & 0xFF), 0x66, 1);
    EXPECT_EQ(At(2, 2), 0x808080u);
}

TEST_F(FlareDevice, HiddenAndOffViewFlaresLeaveThePictureAlone)
{
    MakeFlare(Vec3(0, 0, -10), 50, 0x2, DColor{1, 1, 1, 1})->Flags = FLARE_NO_TEST;
    MakeFlare(Vec3(0, 0, 10), 50, 0x2, DColor{1, 1, 1, 1})->Flags = FLARE_NO_TEST | FLARE_HIDDEN;
    Frame(0x102030);
    for (DWORD p : Pixels)
        ASSERT_EQ(p, 0x102030u);
}

TEST_F(FlareDevice, SpriteCellsComeFromTheAtlas)
{
    // 4 x 4 cells of 16 x 16 texels, cell c in colour (16 c, 255 - 16 c, 0x80).
    auto cellColour = [](int c) -> DWORD { return (DWORD)(0xFF000000u | (16 * c) << 16 | (255 - 16 * c) << 8 | 0x80); };
    ASSERT_TRUE(RegisterAni(40, "test\\atlas", 2, 1, 16, 4, 4));
    DAniTexture* rec = Set->GetAniTexture(23);
    ASSERT_NE(rec, nullptr);
    rec->Texture = Own(HsFilledTexture(ds, 64, 64, [&](int x, int y) { return cellColour((y / 16) * 4 + x / 16); }));
    ASSERT_NE(rec->Texture, nullptr);
    rec->Loaded = true;
    DAniSprite* s = Set->CreateAniSprite(40);
    ASSERT_NE(s, nullptr);
    s->Position = Vec3(0, 0, 10);
    s->Size = 50;
    for (int cell : {0, 5, 10, 15}) {
        s->Clock = (cell + 0.5f) / 25.0f;
        Frame(0);
        EXPECT_EQ(At(W / 2, H / 2), cellColour(cell) & 0xFFFFFF) << cell;
        EXPECT_EQ(At(2, 2), 0u);
    }
    EXPECT_EQ(rec->Quads.Count, 6);
}

TEST_F(FlareDevice, OneFrameSpritesDrawAsPointSprites)
{
    if (!ds->PointSprites)
        GTEST_SKIP() << "no large point sprites";
    ASSERT_TRUE(RegisterAni(41, "test\\dot", 2, 1, 1, 1, 1));
    DAniTexture* rec = Set->GetAniTexture(23);
    rec->Texture = Own(HsFilledTexture(ds, 16, 16, [](int, int) { return 0xFF30C060u; }));
    rec->Loaded = true;
    DAniSprite* s = Set->CreateAniSprite(41);
    ASSERT_NE(s, nullptr);
    s->Position = Vec3(0, 0, 10);
    s->Size = 50;
    Frame(0);
    EXPECT_EQ(rec->Points.Count, 1);
    EXPECT_EQ(rec->Quads.Count, 0);
    EXPECT_EQ(At(W / 2, H / 2), 0x30C060u);
    EXPECT_EQ(At(2, 2), 0u);
}

TEST_F(FlareDevice, AStripIsTwoRibbons)
{
    DStrip* s = Set->CreateStrip();  // texture 11 (white here), preset 2
    s->Position = Vec3(-5, 0, 20);
    s->HeadPosition = Vec3(5, 0, 20);
    s->FirstRadius = 10;
    s->Color = DColor{0, 1, 0, 1};
    s->ColorB = DColor{1, 0, 0, 1};
    Frame(0);
    // The narrow ribbon (radius 2) adds green over the wide red one (radius 10).
    EXPECT_EQ(At(W / 2, H / 2), 0xFFFF00u);
    EXPECT_EQ(At(W / 2, H / 2 + 14), 0xFF0000u);
    EXPECT_EQ(At(W / 2, 2), 0u);
    EXPECT_EQ(At(2, H / 2), 0u);  // past the tail
}

TEST_F(FlareDevice, PointTestsSeeTheOccluder)
{
    // Visible look red in row 4 (no depth test), occluded look blue.
    auto make = [&](float x) {
        DFlare* f = MakeFlare(Vec3(x, 0, 10), 30, 0x10000, DColor{1, 0, 0, 1});
        f->BitsB = 0x10000;
        f->SelectB = 0x10000;
        f->ColorB = DColor{0, 0, 1, 1};
        return f;
    };
    DFlare* left = make(-6);
    DFlare* right = make(6);
    Frame(0);
    EXPECT_EQ(left->Visibility, 1.0f);
    EXPECT_EQ(right->Visibility, 1.0f);
    Frame(0, LeftOccluder);
    EXPECT_EQ(left->Visibility, 0.0f);   // faded out
    EXPECT_EQ(right->Visibility, 1.0f);  // still in
    EXPECT_EQ(Set->Stats.PointTests, 3);
    int lx = (int)left->ScreenX, rx = (int)right->ScreenX, y = (int)left->ScreenY;
    EXPECT_EQ(At(lx, y), 0x2020FFu);  // blue added over the grey occluder
    EXPECT_EQ(At(rx, y), 0xFF0000u);
    // The tests leave no trace: away from the flares the picture is the occluder and the background.
    EXPECT_EQ(At(2, 2), 0x202020u);
    EXPECT_EQ(At(W - 3, 2), 0u);
    // And the occluder gone again: back in.
    Frame(0);
    EXPECT_EQ(left->Visibility, 1.0f);
}

TEST_F(FlareDevice, AreaTestsCountTheVisibleShare)
{
    Settings.Display_Flags |= DISPLAY_FLARE_QUALITY;
    // Projected size 0.125 x 0.70020753 x 400 / 10 = 3.5: h = 18, side 37.
    auto make = [&](float x) {
        DFlare* f = MakeFlare(Vec3(x, 0, 10), 400, 0, DColor{1, 1, 1, 1});
        f->Flags = FLARE_AREA_TEST;
        return f;
    };
    DFlare* centre = make(0);
    Frame(0);
    EXPECT_GT(centre->ProjectedSize, 2.5f);
    EXPECT_NEAR(centre->Visibility, 1.0f, 0.02f);
    EXPECT_EQ(Set->Stats.AreaTests, 1);
    EXPECT_EQ(Set->Stats.PointTests, 1);
    // The occluder's edge runs through the middle: half the quad passes.
    Frame(0, LeftOccluder);
    EXPECT_NEAR(centre->Visibility, (0.5f - 0.3f) * 1.4285715f, 0.05f);
    centre->Release();
    // Half off the left edge: the visible share of the test square.
    DFlare* edge = make(-10.0f / 0.75f);
    Frame(0);
    EXPECT_NEAR(edge->Visibility, 19.0f / 37.0f, 1.5f / 37.0f);
}

// A query that answers as told: never (S_FALSE), with a failure, or a count.
struct ScriptedQuery : IDirect3DQuery9 {
    HRESULT Answer = S_FALSE;
    DWORD Pixels = 0;
    int Issues = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
    D3DQUERYTYPE STDMETHODCALLTYPE GetType() override { return D3DQUERYTYPE_OCCLUSION; }
    DWORD STDMETHODCALLTYPE GetDataSize() override { return 4; }
    HRESULT STDMETHODCALLTYPE Issue(DWORD) override
    {
        ++Issues;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetData(void* data, DWORD, DWORD) override
    {
        if (Answer == S_OK)
            *(DWORD*)data = Pixels;
        return Answer;
    }
};

TEST_F(FlareDevice, QueriesThatNeverAnswerOrFailAreBounded)
{
    DFlareOcclusion9& occlusion = static_cast<DFlareDevice9*>(Set->Device)->Occlusion;
    IDirect3DQuery9* real = occlusion.Query;
    ScriptedQuery fake;
    occlusion.Query = &fake;
    occlusion.WaitLimitMs = 5;
    // Each frame waits once at most: the first test that times out ends the waiting.
    DFlare* small = MakeFlare(Vec3(0, 0, 10), 30, 0x10000, DColor{1, 0, 0, 1});
    struct Case {
        HRESULT answer;
        DWORD pixels;
        float v;
        int timeouts, failures;
    } cases[] = {
        {S_FALSE, 0, 1.0f, 2, 0},               // never answers: visible
        {D3DERR_DEVICELOST, 0, 0.0f, 0, 2},     // fails: no pixels
        {S_OK, 0, 0.0f, 0, 0},
        {S_OK, 3, 1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        fake.Answer = c.answer;
        fake.Pixels = c.pixels;
        occlusion.Timeouts = occlusion.Failures = 0;
        Frame(0);
        EXPECT_EQ(small->Visibility, c.v) << c.answer;
        EXPECT_EQ(occlusion.Timeouts, c.timeouts) << c.answer;  // the dummy point and the flare
        EXPECT_EQ(occlusion.Failures, c.failures) << c.answer;
    }
    // The area test: no answer to either query counts the square as visible.
    small->Release();
    Settings.Display_Flags |= DISPLAY_FLARE_QUALITY;
    DFlare* large = MakeFlare(Vec3(0, 0, 10), 400, 0, DColor{1, 1, 1, 1});
    large->Flags = FLARE_AREA_TEST;
    fake.Answer = S_FALSE;
    Frame(0);
    EXPECT_NEAR(large->Visibility, 1.0f, 1e-5f);
    fake.Answer = D3DERR_DEVICELOST;
    Frame(0);
    EXPECT_EQ(large->Visibility, 0.0f);
    occlusion.Query = real;
}

TEST_F(FlareDevice, ScreenQuadsCoverTheScreen)
{
    DScreenQuad* q = DScreenQuad::Create(ds);
    ASSERT_NE(q, nullptr);
    q->Color = DColor{0, 1, 0, 1};
    q->Intensity = 0.5f;  // preset 1: alpha 0.5 over the background
    Frame(0x0000FE, nullptr, q);
    EXPECT_NEAR((int)(At(0, 0) >> 8 & 0xFF), 128, 2);
    EXPECT_NEAR((int)(At(W - 1, H - 1) & 0xFF), 127, 2);
    q->Intensity = 0;
    Frame(0x0000FE, nullptr, q);
    EXPECT_EQ(At(W / 2, H / 2), 0x0000FEu);
    delete q;
}

TEST_F(FlareDevice, EveryBatchSurvivesAReset)
{
    MakeFlare(Vec3(-6, 3, 10), 30, 0x2, DColor{1, 0, 0, 1})->Flags = FLARE_NO_TEST;
    MakeFlare(Vec3(6, 3, 10), 30, 0x10000, DColor{0, 0, 1, 1});
    ASSERT_TRUE(RegisterAni(40, "test\\atlas", 2, 1, 1, 1, 1));
    DAniTexture* rec = Set->GetAniTexture(23);
    rec->Texture = Own(HsFilledTexture(ds, 16, 16, [](int, int) { return 0xFF00FF00u; }));
    rec->Loaded = true;
    DAniSprite* sprite = Set->CreateAniSprite(40);
    ASSERT_NE(sprite, nullptr);
    sprite->Position = Vec3(0, -4, 10);
    sprite->Size = 30;
    sprite->Rotation = 30;  // the quad path
    DStrip* strip = Set->CreateStrip();
    strip->Position = Vec3(-10, -12, 20);
    strip->HeadPosition = Vec3(10, -12, 20);
    strip->FirstRadius = 3;
    strip->ColorB = DColor{1, 1, 0, 1};
    DScreenQuad* quad = DScreenQuad::Create(ds);
    ASSERT_NE(quad, nullptr);
    quad->BlendPreset = 2;
    quad->Color = DColor{0.1f, 0.1f, 0.1f, 1};
    quad->Intensity = 1;

    Frame(0, nullptr, quad);
    std::vector<DWORD> before = Pixels;
    int lit = 0;
    for (DWORD p : before)
        lit += p != 0x1A1A1Au;
    EXPECT_GT(lit, 200);
    EXPECT_EQ(before[0], 0x1A1A1Au);

    ASSERT_TRUE(ds->Reset());
    // The device forgot its transforms; the camera sets them every frame.
    ds->SetView(ds->View);
    ds->SetProjection(ds->Projection);
    Frame(0, nullptr, quad);
    int differ = 0, first = -1;
    for (size_t i = 0; i < Pixels.size(); ++i)
        if (Pixels[i] != before[i]) {
            ++differ;
            if (first < 0)
                first = (int)i;
        }
    EXPECT_EQ(differ, 0) << "first at " << first % W << "," << first / W << ": " << std::hex << Pixels[first]
                         << " was " << before[first];
    // And once more, with the buffers re-created on their first use.
    Frame(0, nullptr, quad);
    EXPECT_EQ(Pixels, before);
    delete quad;
}

} // namespace
