// The cosmic sky on a real Direct3D 9 device (Wine, Xvfb), pixels read
// back.  The star texture is plain red and the mist texture plain blue, and
// the Planck table is white, so red in a pixel comes from the star panels
// and blue from the mist panels.  Covered: the dome fills the view, neither
// tests nor writes depth, follows the scene's camera, is drawn first by the
// scene and turns with its update, takes its flares from the scene's flare
// set, obeys the stars and mist bits
// and the textured-panels switch, draws a second star pass as the view
// narrows, skips star panels whose texture is missing, draws point stars
// (not in the environment pass), survives a device reset with managed and
// with default-pool buffers, and builds nothing in a warm frame.
#include "acosmic.h"
#include "dfile.h"
#include "dflares.h"
#include "dsettings.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hstest.h"
#include "texfixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const float PI = 3.14159265f;
const int W = 64, H = 48;
const float PALETTE[8] = {0.3f, 0.5f, 0.7f, 0.9f, 1, 1, 1, 1};

void PrintReport(const char* text, const char* caption, unsigned)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

// A one-level A8R8G8B8 texture of one colour.
std::string SolidTex(int side, uint32_t argb)
{
    TexFormatSpec spec{TPF_A8R8G8B8, {{(uint16_t)side, (uint16_t)(4 * side), 0}}};
    std::string file = WriteTexFile((uint16_t)side, (uint16_t)side, {spec});
    for (int i = 0; i < side * side; ++i)
        Le32(file, 103 + 4 + 4 * i, argb);
    return file;
}

struct Pixels {
    std::vector<DWORD> P;
    int Red() const { return Count([](DWORD p) { return ((p >> 16) & 0xFF) > 8; }); }
    int Blue() const { return Count([](DWORD p) { return (p & 0xFF) > 8; }); }
    int Lit() const { return Count([](DWORD p) { return p != 0; }); }
    template <class Fn>
    int Count(Fn fn) const
    {
        int n = 0;
        for (DWORD p : P)
            n += fn(p) ? 1 : 0;
        return n;
    }
    // Pixels whose channels differ by more than `tolerance` from `other`'s.
    int Differ(const Pixels& other, int tolerance) const
    {
        int n = 0;
        for (size_t i = 0; i < P.size() && i < other.P.size(); ++i)
            for (int s = 0; s < 24; s += 8) {
                int a = (int)((P[i] >> s) & 0xFF), b = (int)((other.P[i] >> s) & 0xFF);
                if (std::abs(a - b) > tolerance) {
                    ++n;
                    break;
                }
            }
        return n;
    }
};

struct CosmicDevice : ::testing::Test {
    static HWND Window;
    static DSpace* ds;
    static std::string Dir;
    SScene* Scene = nullptr;
    ACosmicSky* Sky = nullptr;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("CosmicDeviceTest", "Software\\hullscope tests\\cosmic", W, H, &Window);
        ASSERT_NE(ds, nullptr);
        FileSystem = new DFileSystem;
        ASSERT_TRUE(FileSystem->Init(nullptr, nullptr));
        // Every star texture but the dense one: 10000 stars or more find none.
        Dir = HsScratchFolder("cosmic") + "\\";
        CreateDirectoryA((Dir + "starfields").c_str(), nullptr);
        ASSERT_TRUE(HsWriteFile(Dir + "starfields\\mist.tex", SolidTex(8, 0xFF0000FF)));
        ASSERT_TRUE(HsWriteFile(Dir + "starfields\\starsbg.tex", SolidTex(8, 0xFFFF0000)));
        ASSERT_TRUE(HsWriteFile(Dir + "starfields\\starsbg_low.tex", SolidTex(8, 0xFFFF0000)));
        std::vector<float> white(PLANCK_ENTRIES * 3, 1.0f);
        ASSERT_TRUE(SetPlanckTable(white.data(), PLANCK_BYTES));
    }
    static void TearDownTestSuite()
    {
        FreePlanckTable();
        delete FileSystem;
        FileSystem = nullptr;
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
    void SetUp() override
    {
        ASSERT_NE(ds, nullptr);
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, Dir.c_str());
        Settings.Display_Flags = DefaultSettings.Display_Flags | DISPLAY_STARS | DISPLAY_MIST;
        Scene = new SScene;
        ASSERT_TRUE(Scene->Init(nullptr, ds, true));
        Look(Vec3(0, 0, 0), PI / 2);
        SeedRandom(1234);
    }
    void TearDown() override
    {
        delete Scene;
    }
    // The camera, as the viewer gives it to the scene and the device.
    void Look(DVector eye, float fov)
    {
        Scene->CameraPosition = eye;
        Scene->BaseView = MatrixLookAtLH(eye, eye + Vec3(0, 0, 1), Vec3(0, 1, 0));
        Scene->Projection = MatrixPerspectiveFovLH(fov, ds->Aspect, 100.0f, 3000.0f);
        ds->SetView(Scene->BaseView);
        ds->SetProjection(Scene->Projection);
    }
    ACosmicSky* MakeSky(int stars)
    {
        ACosmicSky* sky = new ACosmicSky;
        EXPECT_TRUE(sky->Init(Scene, PALETTE, stars));
        return sky;
    }
    // One frame: clear colour and depth, the sky, an optional after-draw.
    Pixels Frame(ACosmicSky* sky, float clearDepth = 1.0f, void (*after)() = nullptr)
    {
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, clearDepth, 0);
        ds->BeginScene(false);
        ds->Stats = DStats{};
        sky->Draw();
        if (after)
            after();
        ds->EndScene();
        Pixels p;
        p.P = HsReadBackBuffer(ds);
        EXPECT_EQ(p.P.size(), (size_t)(W * H));
        return p;
    }
};
HWND CosmicDevice::Window;
DSpace* CosmicDevice::ds;
std::string CosmicDevice::Dir;

TEST_F(CosmicDevice, DomeOfStarAndMistPanelsFillsTheView)
{
    ACosmicSky* sky = MakeSky(2600);
    ASSERT_NE(sky->Panels, nullptr);
    EXPECT_EQ(sky->TypeId, OBJ_COSMIC_SKY);
    EXPECT_EQ(sky->InEnvMap, 1);
    EXPECT_EQ(sky->Panels->Panels->count, 12);
    // Mist first (all at the same distance), then the six star panels.
    int index = 0;
    for (ACosmicPanel* p = sky->Panels->Panels->head; p; p = p->next, ++index) {
        EXPECT_EQ(p->StarPanel, index >= 6 ? 1 : 0) << index;
        EXPECT_EQ(p->VertexCount, 100);
        EXPECT_EQ(p->TriangleCount, 162);
        EXPECT_EQ(p->Temperatures, nullptr);  // colours fixed
        if (p->StarPanel) {
            EXPECT_STREQ(p->Texture->Name, "starfields\\starsbg");
        }
    }
    Pixels p = Frame(sky);
    fprintf(stderr, "lit %d red %d blue %d of %d\n", p.Lit(), p.Red(), p.Blue(), W * H);
    EXPECT_EQ(p.Lit(), W * H);
    EXPECT_GT(p.Red(), W * H * 9 / 10);
    EXPECT_GT(p.Blue(), W * H / 2);
    // The centre of the view is the middle of the +z star panel, at full level.
    DWORD centre = p.P[(H / 2) * W + W / 2];
    EXPECT_GE((centre >> 16) & 0xFF, 0xF0u);
    // 12 panels of 162 triangles, each star panel in one pass at 90 degrees.
    EXPECT_EQ(ds->Stats.Triangles, 12 * 162);
}

// With depth cleared to 0 the sky still draws (no depth test); a quad drawn
// after it at depth 0.99 with LESSEQUAL covers it all (no depth written:
// the sky lies at about 0.95).
void GreenQuadAtDepth()
{
    struct V {
        float x, y, z, rhw;
        DWORD c;
    } v[4] = {
        {0, (float)H, 0.99f, 1, 0xFF00FF00},
        {0, 0, 0.99f, 1, 0xFF00FF00},
        {(float)W, (float)H, 0.99f, 1, 0xFF00FF00},
        {(float)W, 0, 0.99f, 1, 0xFF00FF00},
    };
    DSpace* ds = DS;
    ds->SetZBuffer(true, false);
    ds->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    ds->DisableStage(0);
    ds->SetBlendPreset(0);
    ds->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ds->Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
    ds->StreamKnown = false;
    ds->SetZBuffer(false, false);
}

TEST_F(CosmicDevice, SkyNeitherTestsNorWritesDepth)
{
    ACosmicSky* sky = MakeSky(2600);
    // Depth states left on by whatever drew before.
    ds->SetZBuffer(true, true);
    Pixels deep = Frame(sky, 1.0f);
    ds->SetZBuffer(true, true);
    Pixels shallow = Frame(sky, 0.0f);
    EXPECT_EQ(shallow.Differ(deep, 0), 0);
    EXPECT_EQ(shallow.Lit(), W * H);

    Pixels covered = Frame(sky, 1.0f, GreenQuadAtDepth);
    EXPECT_EQ(covered.Count([](DWORD p) { return p == 0x00FF00; }), W * H);
    // Control: a quad behind the cleared depth is refused.
    Pixels refused = Frame(sky, 0.5f, GreenQuadAtDepth);
    EXPECT_EQ(refused.Count([](DWORD p) { return p == 0x00FF00; }), 0);
}

TEST_F(CosmicDevice, DisplayFlagsAndTheTexturedSwitchChooseThePanels)
{
    ACosmicSky* sky = MakeSky(2600);
    struct Case {
        uint32_t flags;
        bool texturedHidden, red, blue;
    } cases[] = {
        {0x60, false, true, true},  {0x20, false, true, false}, {0x40, false, false, true},
        {0x00, false, false, false}, {0x60, true, false, true},  {0x20, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Settings.Display_Flags = (DefaultSettings.Display_Flags & ~0x60u) | c.flags;
        sky->Panels->TexturedHidden = c.texturedHidden;
        Pixels p = Frame(sky);
        EXPECT_EQ(p.Red() > 0, c.red) << p.Red();
        EXPECT_EQ(p.Blue() > 0, c.blue) << p.Blue();
        if (!c.red && !c.blue) {
            EXPECT_EQ(p.Lit(), 0);
        }
    }
}

TEST_F(CosmicDevice, SkyStaysCentredOnTheCamera)
{
    ACosmicSky* sky = MakeSky(2600);
    Pixels home = Frame(sky);
    // Far beyond the far plane from the origin: the sky comes along.
    DVector away = {5000, 200, -3000};
    Look(away, PI / 2);
    Pixels moved = Frame(sky);
    EXPECT_LE(moved.Differ(home, 8), W * H / 50);
    EXPECT_EQ(moved.Lit(), W * H);

    // The sky is drawn around the scene's camera, not the device's view.
    Scene->CameraPosition = Vec3(0, 0, 0);
    EXPECT_EQ(Frame(sky).Lit(), 0);
}

// An opaque green square over the middle of the view, drawn by the scene.
struct SquareObject : SObject {
    void Draw() override
    {
        struct V {
            float x, y, z, rhw;
            DWORD c;
        } v[4] = {
            {W / 4.0f, H * 0.75f, 0.5f, 1, 0xFF00FF00},
            {W / 4.0f, H / 4.0f, 0.5f, 1, 0xFF00FF00},
            {W * 0.75f, H * 0.75f, 0.5f, 1, 0xFF00FF00},
            {W * 0.75f, H / 4.0f, 0.5f, 1, 0xFF00FF00},
        };
        Device->SetZBuffer(true, true);
        Device->DisableStage(0);
        Device->SetBlendPreset(0);
        Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        Device->Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
        Device->StreamKnown = false;
        Device->SetZBuffer(false, false);
    }
};

TEST_F(CosmicDevice, TheSceneDrawsTheSkyFirstAroundItsCamera)
{
    // The square is in the scene before the sky.
    SquareObject* square = new SquareObject;
    ASSERT_TRUE(square->Init(Scene, nullptr, OBJ_MESH_ITEM));
    ACosmicSky* sky = MakeSky(-2000);
    EXPECT_EQ(Scene->Objects->head, sky);
    EXPECT_EQ(Scene->Objects->tail, square);
    ASSERT_TRUE(Scene->InitAll());
    sky->RotationSpeed = 2;
    Scene->Update(0.5f);
    DMatrix turned = IDENTITY_MATRIX, stars = IDENTITY_MATRIX;
    TurnCosmicSky(2, 0.5f, &turned, &stars);
    EXPECT_EQ(sky->PanelMatrix, turned);
    EXPECT_EQ(sky->StarMatrix, stars);

    DVector away = {-700, 50, 9000};
    Look(away, PI / 2);
    auto render = [&]() {
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ds->BeginScene(false);
        ds->Stats = DStats{};
        Scene->Render();
        ds->EndScene();
        Pixels p;
        p.P = HsReadBackBuffer(ds);
        return p;
    };
    Pixels p = render();
    EXPECT_EQ(p.Lit(), W * H);
    int green = p.Count([](DWORD c) { return c == 0x00FF00; });
    EXPECT_EQ(green, (W / 2) * (H / 2));
    EXPECT_EQ(p.P[(H / 2) * W + W / 2], 0x00FF00u);
    EXPECT_EQ(ds->Stats.Points, 2000);

    // The environment pass draws the sky without its point stars.
    Scene->EnvPass = 1;
    square->InEnvMap = 1;
    render();
    EXPECT_EQ(ds->Stats.Points, 0);
    EXPECT_GT(ds->Stats.Triangles, 0);
    Scene->EnvPass = 0;
}

TEST_F(CosmicDevice, SkyFlaresComeFromTheScenesFlareSet)
{
    ASSERT_NE(Scene->Flares, nullptr);
    ACosmic* sky = new ACosmic;
    ASSERT_TRUE(sky->Init(Scene, false, 3, OBJ_COSMIC_SKY));
    EXPECT_EQ(sky->FlareCount, 3);
    EXPECT_EQ(Scene->Flares->Flares.count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sky->Flares[i]->Flags, 0x1);
    delete sky;
    EXPECT_EQ(Scene->Flares->Flares.count, 0);

    // A scene without a flare set gives no flares.
    SScene* bare = new SScene;
    ASSERT_TRUE(bare->Init(nullptr, ds, false));
    ACosmic* other = new ACosmic;
    EXPECT_FALSE(other->Init(bare, false, 2, OBJ_COSMIC_SKY));
    delete bare;
}

TEST_F(CosmicDevice, NarrowViewDrawsTheSecondStarTiling)
{
    ACosmicSky* sky = MakeSky(2600);
    // 70 degrees (zoom 0): one pass; twice the focal length (zoom 1): two.
    float f70 = 70 * PI / 180;
    Look(Vec3(0, 0, 0), f70);
    Frame(sky);
    EXPECT_EQ(ds->Stats.Triangles, 12 * 162);
    Look(Vec3(0, 0, 0), 2 * std::atan(std::tan(f70 / 2) / 2));
    Pixels narrow = Frame(sky);
    EXPECT_EQ(ds->Stats.Triangles, 6 * 162 + 2 * 6 * 162);
    // The centre: 0.833 + 0.5 of a red texel, screen-blended: nearly full.
    EXPECT_GE((narrow.P[(H / 2) * W + W / 2] >> 16) & 0xFF, 0xE0u);
}

TEST_F(CosmicDevice, StarPanelsWithoutTheirTextureAreSkipped)
{
    // 10000 stars ask for the dense texture, which is not there.
    ACosmicSky* sky = MakeSky(10000);
    EXPECT_EQ(sky->Panels->Panels->count, 6);
    for (ACosmicPanel* p = sky->Panels->Panels->head; p; p = p->next)
        EXPECT_EQ(p->StarPanel, 0);
    Pixels p = Frame(sky);
    EXPECT_EQ(p.Red(), 0);
    EXPECT_GT(p.Blue(), 0);

    // No stars at all: the same six mist panels.
    ASSERT_TRUE(sky->Generate(PALETTE, 0));
    EXPECT_EQ(sky->Panels->Panels->count, 6);
}

TEST_F(CosmicDevice, WithoutTheMistTextureThereIsNoSky)
{
    std::string empty = HsScratchFolder("cosmic-empty") + "\\";
    DStrCopy(ds->TexturePath, sizeof ds->TexturePath, empty.c_str());
    ds->FlushCaches();  // forget the textures loaded from the other folder
    ACosmicSky* sky = new ACosmicSky;
    EXPECT_FALSE(sky->Init(Scene, PALETTE, 2600));
    delete sky;
    ds->FlushCaches();
}

TEST_F(CosmicDevice, PointStarsDrawOutsideTheEnvironmentPass)
{
    ACosmicSky* sky = MakeSky(-3000);
    EXPECT_EQ(sky->StarCount, 3000);
    ASSERT_NE(sky->Stars, nullptr);
    EXPECT_EQ(sky->Panels->Panels->count, 6);  // negative counts build no star panels
    sky->PanelsHidden = 1;
    Pixels stars = Frame(sky);
    EXPECT_EQ(ds->Stats.Points, 3000);
    int lit = stars.Lit();
    EXPECT_GT(lit, 50);
    EXPECT_LT(lit, W * H / 2);

    sky->StarsHidden = 1;
    EXPECT_EQ(Frame(sky).Lit(), 0);
    sky->StarsHidden = 0;
    Settings.Display_Flags &= ~DISPLAY_STARS;
    EXPECT_EQ(Frame(sky).Lit(), 0);
    Settings.Display_Flags |= DISPLAY_STARS;
    Scene->EnvPass = 1;
    EXPECT_EQ(Frame(sky).Lit(), 0);
    Scene->EnvPass = 0;
    EXPECT_EQ(Frame(sky).Differ(stars, 0), 0);
}

TEST_F(CosmicDevice, SkySurvivesADeviceReset)
{
    ACosmicSky* sky = MakeSky(2600);
    sky->RotationSpeed = 1;
    sky->Update(3.0f);
    ACosmicPanelSet* set = sky->Panels;
    // After Build the buffers are static and managed.
    EXPECT_EQ(set->Vertices->Buffer->Desc.Pool, D3DPOOL_MANAGED);
    Pixels before = Frame(sky);
    ASSERT_TRUE(ds->Reset());
    Look(Vec3(0, 0, 0), PI / 2);
    Pixels after = Frame(sky);
    EXPECT_EQ(after.Differ(before, 0), 0);

    // Default-pool (dynamic) buffers: released by the reset, rebuilt after it.
    set->DynamicBuffers = 1;
    ASSERT_TRUE(set->RebuildBuffers());
    EXPECT_EQ(set->Vertices->Buffer->Desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(set->Indices->Buffer->Desc.Pool, D3DPOOL_DEFAULT);
    Pixels dynamic = Frame(sky);
    EXPECT_EQ(dynamic.Differ(before, 0), 0);
    int rebuilds = set->Rebuilds;
    // A colour write leaves the vertex buffer locked until the next draw;
    // the reset must not find it so.
    set->Panels->head->WriteColours(1.0f);
    ASSERT_TRUE(ds->Reset());
    EXPECT_EQ(set->Rebuilds, rebuilds + 1);
    Look(Vec3(0, 0, 0), PI / 2);
    Pixels again = Frame(sky);
    EXPECT_EQ(again.Differ(before, 0), 0);
    EXPECT_EQ(again.Lit(), W * H);
}

TEST_F(CosmicDevice, WarmFramesBuildNothing)
{
    ACosmicSky* sky = MakeSky(2600);
    sky->RotationSpeed = 1;
    Frame(sky);
    ACosmicPanelSet* set = sky->Panels;
    int rebuilds = set->Rebuilds;
    DVertexBuffer* vb = set->Vertices->Buffer;
    DIndexBuffer* ib = set->Indices->Buffer;
    for (int i = 0; i < 5; ++i) {
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ds->BeginScene(false);
        uint64_t allocations = AllocationCount();
        sky->Update(1.0f / 60);
        sky->Draw();
        EXPECT_EQ(AllocationCount(), allocations) << "frame " << i;
        ds->EndScene();
    }
    EXPECT_EQ(set->Rebuilds, rebuilds);
    EXPECT_EQ(set->Vertices->Buffer, vb);
    EXPECT_EQ(set->Indices->Buffer, ib);
    EXPECT_EQ(set->Vertices->LockPointer, nullptr);
}

TEST_F(CosmicDevice, RegeneratingKeepsOtherTexturedPanels)
{
    ACosmicSky* sky = MakeSky(2600);
    ACosmicPanelSet* set = sky->Panels;
    // A textured panel of someone else's: it survives a new dome.
    ACosmicPanel* extra = new ACosmicPanel;
    extra->Texture = ds->GetTexture("starfields\\mist");
    ASSERT_TRUE(extra->Init(set, Vec3(0, 0, 0), Vec3(0, 0, 0.5f), 0, 0.5f, 0.5f, 3, 3, 0, 0, 1, 1, true));
    extra->BorderFade(DColor{1, 1, 1, 1});
    extra->WriteColours(1.0f);
    EXPECT_EQ(set->Panels->count, 13);
    ASSERT_TRUE(sky->Generate(PALETTE, 500));
    EXPECT_EQ(set->Panels->count, 13);
    EXPECT_EQ(set->Panels->tail, extra);
    EXPECT_EQ(set->Dirty, 0);
    for (ACosmicPanel* p = set->Panels->head; p != extra; p = p->next)
        if (p->StarPanel) {
            EXPECT_STREQ(p->Texture->Name, "starfields\\starsbg_low");
        }
    Pixels p = Frame(sky);
    EXPECT_EQ(p.Lit(), W * H);
}

TEST_F(CosmicDevice, GridSizesStayWithinOneIndexRange)
{
    ACosmicSky* sky = MakeSky(2600);
    ACosmicPanelSet* set = sky->Panels;
    // A grid of one column (or none) would divide by zero: it gets two.
    ACosmicPanel* thin = new ACosmicPanel;
    ASSERT_TRUE(thin->Init(set, Vec3(0, 0, 0), Vec3(0, 0, 1), 0, 1, 1, 1, 0, 0, 0, 1, 1, true));
    EXPECT_EQ(thin->Columns, 2);
    EXPECT_EQ(thin->Rows, 2);
    EXPECT_EQ(thin->TriangleCount, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(thin->Vertices[i].x) && std::isfinite(thin->Vertices[i].y));
    delete thin;

    // A huge grid is held at 256 x 256; with the dome beside it the set
    // would pass 65536 vertices, so the buffers are refused and nothing is
    // drawn, instead of indices wrapping around.
    ACosmicPanel* huge = new ACosmicPanel;
    ASSERT_TRUE(huge->Init(set, Vec3(0, 0, 0), Vec3(0, 0, 1), 0, 1, 1, 100000, 100000, 0, 0, 1, 1, true));
    EXPECT_EQ(huge->VertexCount, 65536);
    EXPECT_FALSE(set->RebuildBuffers());
    EXPECT_EQ(Frame(sky).Lit(), 0);
    delete huge;
    EXPECT_TRUE(set->RebuildBuffers());
    EXPECT_EQ(Frame(sky).Lit(), W * H);
}

} // namespace
