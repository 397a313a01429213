// The environment cube and the shadow map on a real Direct3D 9 device
// (Wine, Xvfb), pixels read back: every cube face shows the scene in its
// direction, the shadow map holds the caster in front of the receiver and
// darkens the receiver on screen behind the caster and not beside it, the
// mesh draw hands both maps over, both live through a device reset, and
// text is drawn into a texture with its mip levels.
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "hstest.h"
#include "meshdevice.h"
#include "meshquads.h"
#include "mshbuilder.h"
#include "senvmap.h"
#include "smeshobject.h"
#include "sscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const float PI = 3.14159265f;

// An emissive square of half-size `h` in the z = 0 plane.
msh::File Square(float h, float er, float eg, float eb) { return msh::SquareFile(h, er, eg, eb); }

struct MapDevice : MeshDeviceSuite {
    SScene* scene = nullptr;
    DLight* light = nullptr;
    std::vector<DMesh*> meshes;

    void SetUp() override
    {
        ds->BumpMapping = false;
        ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
        ds->SetRenderState(D3DRS_AMBIENT, 0);
        ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // A dark light: the squares show their emissive colour alone.
        light = DLight::Create(ds);
        ASSERT_TRUE(light);  // Create takes a slot already
        light->Light.Type = D3DLIGHT_DIRECTIONAL;
        light->Light.Direction = {0, 0, 1};
        light->Apply();
        light->Enable(true);
        scene = new SScene;
        ASSERT_TRUE(scene->Init(nullptr, ds, false));
        PerspectiveMatrix(&scene->Projection, 0.5f, 200.0f, PI / 2, 1.0f);
        scene->BaseView = IDENTITY_MATRIX;
        scene->CameraPosition = DVector{0, 0, 0};
    }
    void TearDown() override
    {
        delete scene;
        for (DMesh* m : meshes) {
            m->Release();
            delete m;
        }
        light->Enable(false);
        delete light;
        Settings = DefaultSettings;
    }
    // After a reset the device's default state is back.
    void AfterReset()
    {
        ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
        ds->SetRenderState(D3DRS_AMBIENT, 0);
        ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        light->Apply();
        light->Enable(true);
    }
    SMeshObject* Place(const msh::File& f, const DMatrix& local, bool inEnvMap = true)
    {
        std::string bytes = f.Build();
        DMeshReadOptions o;
        DMesh* m = MeshFromMemory("map mesh", bytes.data(), bytes.size(), o);
        if (!m)
            return nullptr;
        meshes.push_back(m);
        SMeshObject* obj = new SMeshObject;
        if (!obj->Init(scene, m, nullptr, OBJ_SHIP))
            return nullptr;
        obj->Local = local;
        obj->CullCcw = 0;  // seen from both sides
        SetInEnvMap(obj, inEnvMap);
        return obj;
    }
    // The items draw, so they are the ones the cube's pass must take.
    static void SetInEnvMap(SMeshObject* o, bool on)
    {
        o->InEnvMap = on;
        for (SMeshItem* i = o->Items.head; i; i = i->next)
            i->InEnvMap = on;
    }
    void Update()
    {
        EXPECT_TRUE(scene->InitAll());
        scene->Update(0.02f);
    }
};

// ---- the environment cube ---------------------------------------------------------------------

// One square per axis, 4 away from the origin and facing it, each its own
// colour; a small marker near the +Y square on its -z side.
const DWORD FaceColours[CUBE_FACES] = {0xFF0000, 0x00FFFF, 0x00FF00, 0xFF00FF, 0x0000FF, 0xFFFF00};

struct EnvMapDevice : MapDevice {
    SEnvMap* map = nullptr;

    void SetUp() override
    {
        MapDevice::SetUp();
        map = SEnvMap::Acquire(ds);
        ASSERT_TRUE(map);
        map->Scene = scene;
        PerspectiveMatrix(&map->Projection, 1.0f, 500000.0f, PI / 2, 1.0f);
        map->BaseView = IDENTITY_MATRIX;
        for (int face = 0; face < CUBE_FACES; ++face) {
            DWORD c = FaceColours[face];
            DVector d = CubeFaceDirection(face);
            // The square lies in z = 0: turned about y for the x faces, about
            // x for the y faces.
            DMatrix turn = d.x != 0 ? MatrixRotationY(PI / 2) : d.y != 0 ? MatrixRotationX(PI / 2) : IDENTITY_MATRIX;
            ASSERT_TRUE(Place(Square(1.5f, (c >> 16 & 255) / 255.0f, (c >> 8 & 255) / 255.0f, (c & 255) / 255.0f),
                              turn * Translation(4.0f * d)));
        }
        ASSERT_TRUE(Place(Square(0.3f, 1, 1, 1), MatrixRotationX(PI / 2) * Translation(DVector{0, 3.5f, -0.8f})));
    }
    void TearDown() override
    {
        EXPECT_EQ(map->Release(), 0);
        EXPECT_EQ(SEnvMap::Instance, nullptr);
        MapDevice::TearDown();
    }
    void RenderMap()
    {
        Update();
        ds->BeginScene(false);
        map->Render();
        ds->EndScene();
    }
    std::vector<DWORD> Face(int face)
    {
        DXSurface* s = nullptr;
        std::vector<DWORD> px;
        if (SUCCEEDED(map->Map->GetCubeMapSurface((D3DCUBEMAP_FACES)face, 0, &s))) {
            px = HsReadSurface(ds, s);
            s->Release();
        }
        return px;
    }
};

TEST_F(EnvMapDevice, EachFaceShowsTheSceneInItsDirection)
{
    ASSERT_TRUE(map->Map && map->ZBuffer);
    EXPECT_EQ(map->Width, 256);
    EXPECT_EQ(map->RefCount, 2);  // the process-wide pointer's and ours
    EXPECT_EQ(SEnvMap::Acquire(ds), map);
    EXPECT_EQ(map->Release(), 2);
    DMatrix view = scene->BaseView, projection = scene->Projection;
    ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000000, 1.0f, 0);
    RenderMap();
    EXPECT_TRUE(map->Drawn);
    EXPECT_EQ(scene->EnvPass, 0);
    EXPECT_EQ(scene->BaseView, view);
    EXPECT_EQ(scene->Projection, projection);
    for (int face = 0; face < CUBE_FACES; ++face) {
        std::vector<DWORD> px = Face(face);
        ASSERT_EQ(px.size(), 256u * 256u) << face;
        // The square fills the middle (at 4 away, half-size 1.5: the inner
        // 3/8 of the face); the corners see nothing.
        EXPECT_EQ(px[128 * 256 + 128], FaceColours[face]) << "face " << face;
        EXPECT_EQ(px[128 * 256 + 90], FaceColours[face]) << "face " << face;
        EXPECT_EQ(px[5 * 256 + 5], 0u) << "face " << face;
    }
    // +Y looks up with -z at its top: the marker shows above the middle.
    std::vector<DWORD> up = Face(2);
    EXPECT_EQ(up[(128 - 40) * 256 + 128], 0xFFFFFFu);
    EXPECT_EQ(up[(128 + 40) * 256 + 128], FaceColours[2]);
    // The device's own target came back and was not drawn into.
    std::vector<DWORD> back = HsReadBackBuffer(ds);
    for (DWORD p : back)
        ASSERT_EQ(p, 0u);
    DXViewport vp;
    ds->Device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, (DWORD)W);
}

TEST_F(EnvMapDevice, ObjectsOutsideTheMapAreLeftOutAndTheBaseViewMovesTheEye)
{
    for (SObject* o = scene->Objects->head; o; o = o->SceneNext)
        if (o->Local._43 > 3.0f)
            if (SMeshObject* m = dynamic_cast<SMeshObject*>(o))
                SetInEnvMap(m, false);  // the +Z square
    // The eye moved by (0, 0, -2): the -Z square is 2 away and fills more.
    map->BaseView = Translation(DVector{0, 0, 2});
    RenderMap();
    EXPECT_EQ(Face(4)[128 * 256 + 128], 0u);
    std::vector<DWORD> back = Face(5);
    // Half-size 1.5 at 2 away: three quarters of the face, pixels 32 to 223.
    EXPECT_EQ(back[128 * 256 + 40], FaceColours[5]);
    EXPECT_EQ(back[128 * 256 + 20], 0u);
    EXPECT_EQ(back[5 * 256 + 5], 0u);
}

TEST_F(EnvMapDevice, TheMeshDrawHandsTheCubeOverOutsideTheEnvironmentPass)
{
    SMeshObject* o = Place(Square(1, 1, 1, 1), Translation(DVector{0, 0, 2}));
    ASSERT_TRUE(o);
    o->EnvMap = map;
    RenderMap();
    // Inside the map's own pass the mesh reflects nothing.
    EXPECT_EQ(o->Mesh->EnvironmentCube, nullptr);
    ds->BeginScene(false);
    scene->Render();
    ds->EndScene();
    EXPECT_EQ(o->Mesh->EnvironmentCube, (void*)map->Map);
}

TEST_F(EnvMapDevice, TheCubeLivesThroughADeviceResetAndIsDrawnAgain)
{
    RenderMap();
    std::vector<DWORD> before[CUBE_FACES];
    for (int face = 0; face < CUBE_FACES; ++face)
        before[face] = Face(face);
    // Without its depth surface too: the next render makes it again.
    map->ReleaseDepthSurface();
    EXPECT_EQ(map->ZBuffer, nullptr);
    ASSERT_TRUE(ds->Reset());  // refused while a default-pool surface lives
    AfterReset();
    ASSERT_TRUE(map->Map);
    EXPECT_FALSE(map->Drawn);  // its contents went with the reset
    RenderMap();
    EXPECT_TRUE(map->Drawn);
    for (int face = 0; face < CUBE_FACES; ++face)
        EXPECT_EQ(Face(face), before[face]) << "face " << face;
}

// ---- the shadow map ---------------------------------------------------------------------------

// The depth texels of an R32F surface.
std::vector<float> ReadDepth(DSpace* ds, DXSurface* surface)
{
    D3DSURFACE_DESC d;
    surface->GetDesc(&d);
    std::vector<float> out;
    DXSurface* copy = nullptr;
    if (FAILED(ds->Device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                       nullptr)))
        return out;
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(ds->Device->GetRenderTargetData(surface, copy)) &&
        SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x)
                out.push_back(((const float*)((const uint8_t*)lr.pBits + y * lr.Pitch))[x]);
        copy->UnlockRect();
    }
    copy->Release();
    return out;
}

struct ShadowMapDevice : MapDevice {
    SShadowMap* map = nullptr;
    SMeshObject* caster = nullptr;
    SMeshObject* receiver = nullptr;
    std::vector<SObject*> list;

    void SetUp() override
    {
        MapDevice::SetUp();
        ASSERT_TRUE(ds->FloatTargets);
        map = SShadowMap::Acquire(ds);
        ASSERT_TRUE(map);
        map->LightDirection = DVector{0, 0, 1};
        // Looking along the light: a small caster at z 4 in front of a large
        // receiver at z 8, both flat in z; two specks at z 3 and 9 in a
        // pair of corners stretch the fit to [-3.91, 3.91] across and to
        // [3, 9] in depth.
        caster = Place(Square(0.5f, 1, 0, 0), Translation(DVector{0, 0, 4}));
        receiver = Place(Square(3, 0, 1, 0), Translation(DVector{0, 0, 8}));
        SMeshObject* nearSpeck = Place(Square(0.01f, 0, 0, 1), Translation(DVector{3.9f, 3.9f, 3}));
        SMeshObject* farSpeck = Place(Square(0.01f, 0, 0, 1), Translation(DVector{-3.9f, -3.9f, 9}));
        ASSERT_TRUE(caster && receiver && nearSpeck && farSpeck);
        list = {caster, receiver, nearSpeck, farSpeck};
    }
    void TearDown() override
    {
        EXPECT_EQ(map->Release(), 0);
        EXPECT_EQ(SShadowMap::Instance, nullptr);
        MapDevice::TearDown();
    }
    void RenderMap()
    {
        Update();
        ds->BeginScene(false);
        map->Render(list.data(), (int)list.size());
        ds->EndScene();
    }
    // The shadow test as a sampling surface makes it, in the depth units
    // both the map and the shadow matrix use: the point's depth against the
    // nearest stored depth at its texture position.
    bool Shadowed(const std::vector<float>& depth, DVector world)
    {
        DVector t = TransformCoord(world, map->ShadowMatrix);
        int x = (int)(t.x * map->Width), y = (int)(t.y * map->Width);
        EXPECT_TRUE(x >= 0 && x < map->Width && y >= 0 && y < map->Width) << x << " " << y;
        if (x < 0 || x >= map->Width || y < 0 || y >= map->Width)
            return false;
        return t.z > depth[(size_t)y * map->Width + x];
    }
};

// Wine keeps depth textures in units of its own, so this test works in the
// floating-point form, whose depth the vertex shader writes and the shadow
// matrix computes alike; the depth-texture form is checked for its targets.
TEST_F(ShadowMapDevice, TheMapDarkensTheReceiverBehindTheCasterAndNotBesideIt)
{
    EXPECT_EQ(map->Width, 1024);
    ASSERT_TRUE(map->FloatForm && map->Map && map->TargetC && map->TargetZ);
    EXPECT_EQ(map->TexC, nullptr);
    ds->SetView(Translation(DVector{1, 2, 3}));
    DMatrix projection = ds->Projection;
    RenderMap();
    EXPECT_EQ(scene->ShadowMapPass, 0);
    std::vector<float> depth = ReadDepth(ds, map->TargetC);
    ASSERT_EQ(depth.size(), 1024u * 1024u);
    const float across = 2 * 3.91f;
    auto at = [&](float x, float y) {
        return depth[(size_t)((0.5f - y / across) * 1024) * 1024 + (size_t)((0.5f + x / across) * 1024)];
    };
    EXPECT_NEAR(at(0, 0), 1.0f / 6, 1e-3f);        // the caster
    EXPECT_NEAR(at(2, 0), 5.0f / 6, 1e-3f);        // the receiver beside it
    EXPECT_NEAR(at(0, 2), 5.0f / 6, 1e-3f);
    EXPECT_EQ(depth[1024 * 1024 - 1], 1.0f);       // a corner nothing covers: cleared
    EXPECT_TRUE(Shadowed(depth, DVector{0, 0, 8}));      // behind the caster
    EXPECT_TRUE(Shadowed(depth, DVector{0.4f, -0.4f, 8}));
    EXPECT_FALSE(Shadowed(depth, DVector{2, 0, 8}));     // beside it
    EXPECT_FALSE(Shadowed(depth, DVector{-1, 1.5f, 8}));
    EXPECT_FALSE(Shadowed(depth, DVector{0, 0, 4}));     // the caster itself (the bias)
    // The device's own target, view and projection came back.
    DXSurface* current = nullptr;
    ds->Device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, ds->BackBuffer);
    if (current)
        current->Release();
    EXPECT_EQ(ds->View, Translation(DVector{1, 2, 3}));
    EXPECT_EQ(ds->Projection, projection);
}

TEST_F(ShadowMapDevice, TheMeshDrawSamplesTheMapThroughTheShadowMatrix)
{
    RenderMap();
    receiver->ShadowMap = map;
    caster->ShadowMap = map;
    caster->Alpha = 0.999f;  // not opaque: takes no shadow map
    ds->BeginScene(false);
    scene->Render();
    ds->EndScene();
    EXPECT_EQ(receiver->Mesh->ShadowTexture, (void*)map->Map);
    EXPECT_EQ(caster->Mesh->ShadowTexture, nullptr);
    // The last item drawn with the map: the caster (translucent, after the
    // receiver); constants 25-28 hold its world times the shadow matrix.
    float c[16];
    ASSERT_EQ(ds->Device->GetVertexShaderConstantF(25, c, 4), D3D_OK);
    DMatrix want = Transposed(caster->Items.head->World * map->ShadowMatrix);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(c[i], (&want._11)[i]) << i;
}

TEST_F(ShadowMapDevice, TheMapLivesThroughADeviceReset)
{
    RenderMap();
    std::vector<float> before = ReadDepth(ds, map->TargetC);
    DMatrix matrix = map->ShadowMatrix;
    ASSERT_TRUE(ds->Reset());  // refused while a default-pool target lives
    AfterReset();
    ASSERT_TRUE(map->Map && map->TargetC && map->TargetZ);
    RenderMap();
    EXPECT_EQ(map->ShadowMatrix, matrix);
    EXPECT_TRUE(ReadDepth(ds, map->TargetC) == before);
}

TEST_F(ShadowMapDevice, WithoutFloatTargetsTheMapIsADepthTexture)
{
    ds->FloatTargets = false;
    ASSERT_TRUE(map->CreateTargets());
    ds->FloatTargets = true;
    ASSERT_TRUE(map->Map && map->TexC && map->TargetC && map->TargetZ);
    EXPECT_FALSE(map->FloatForm);
    D3DSURFACE_DESC d;
    map->Map->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_D24S8);
    EXPECT_EQ(d.Usage & D3DUSAGE_DEPTHSTENCIL, (DWORD)D3DUSAGE_DEPTHSTENCIL);
    map->TexC->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    RenderMap();  // depth only: nothing to read here, but it must draw
    EXPECT_EQ(scene->ShadowMapPass, 0);
    // Back to the floating-point form for the next test's reset.
    ASSERT_TRUE(map->CreateTargets());
}

TEST_F(ShadowMapDevice, InitFailsSoftlyWhenTheTargetsCannotBeMade)
{
    SShadowMap* big = new SShadowMap;
    big->RefCount = 1;
    EXPECT_FALSE(big->Init(ds, 1 << 20));  // larger than any texture the device makes
    EXPECT_EQ(big->Map, nullptr);
    EXPECT_EQ(big->TargetC, nullptr);
    EXPECT_EQ(big->TargetZ, nullptr);
    big->Render(list.data(), (int)list.size());  // draws nothing
    EXPECT_EQ(big->Release(), 0);
    ASSERT_TRUE(ds->Reset());  // and holds nothing a reset would trip over
    AfterReset();
}

// ---- the shadow map on screen ------------------------------------------------------------------

// A textured, bump-mapped caster in front of a large receiver, drawn by
// the scene with the map's texture and matrix (the bump mode samples the
// map), pixels read from the back buffer.  The eye is at the origin looking
// along +z; the light travels along (1, 0, 1), so the caster's shadow falls
// 4 to its right on the receiver, clear of the caster on screen.
//
// The depths compared are the floating-point form's: the depth shader
// writes 0-to-1 light-space depth into the R32F map and the bump shader
// compares the shadow matrix's depth with it, both in the same units, so
// nothing of Wine's own depth-texture units takes part and nothing needs
// calibrating here.
struct ShadowSceneDevice : MapDevice {
    SShadowMap* map = nullptr;
    SMeshObject* caster = nullptr;
    SMeshObject* receiver = nullptr;
    DTexture* white = nullptr;
    DTexture* flat = nullptr;
    std::vector<DWORD> px;

    static DTexture* Solid(DWORD argb)
    {
        DTexture* t = DTexture::CreateEmpty(ds, 4, 4, TPF_X8R8G8B8, D3DPOOL_MANAGED, 0, false);
        EXPECT_TRUE(t && t->Texture);
        if (!t || !t->Texture)
            return Own(t);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->Texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ((DWORD*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = argb;
        t->Texture->UnlockRect(0);
        return Own(t);
    }
    void SetUp() override
    {
        MapDevice::SetUp();
        ASSERT_TRUE(ds->FloatTargets && ds->Shader20);
        light->Light.Direction = {0.70710678f, 0, 0.70710678f};
        light->Light.Diffuse = {0.6f, 0.6f, 0.6f, 1};
        light->Apply();
        map = SShadowMap::Acquire(ds);
        ASSERT_TRUE(map);
        map->LightDirection = DVector{0.70710678f, 0, 0.70710678f};
        white = Solid(0xFFFFFFFF);
        flat = Solid(0xFF8080FF);  // the bump normal (0, 0, 1)
        ASSERT_TRUE(white && flat);
        caster = Textured(Place(msh::SquareFile(1, 0, 0, 0, 1), Translation(DVector{0, 0, 4})));
        receiver = Textured(Place(msh::SquareFile(10, 0, 0, 0, 1), Translation(DVector{0, 0, 8})));
        ASSERT_TRUE(caster && receiver);
        caster->ShadowMap = receiver->ShadowMap = map;
    }
    void TearDown() override
    {
        EXPECT_EQ(map->Release(), 0);
        white->Release();
        flat->Release();
        MapDevice::TearDown();
        DeleteOwned();
    }
    // White diffuse, the white texture and the flat bump map on the mesh's
    // one surface: the bump mode, lit by the first light alone.
    SMeshObject* Textured(SMeshObject* o)
    {
        if (!o)
            return nullptr;
        DMeshSurface* s = o->Mesh->Parts.head->Groups.head->Surfaces.head;
        s->TextureSlot = 0;
        o->Mesh->MeshTextures[0] = white;
        flat->AddRef();
        s->BumpTexture = s->BumpVariants[0] = flat;  // released with the surface
        return o;
    }
    void Frame()
    {
        Update();
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (ds->HasStencil ? D3DCLEAR_STENCIL : 0),
                          0xFF000000, 1.0f, 0);
        ds->BeginScene(false);
        SObject* list[2] = {caster, receiver};
        map->Render(list, 2);
        scene->Render();
        ds->EndScene();
        px = HsReadBackBuffer(ds);
    }
    DWORD At(int x, int y) const { return px.size() == (size_t)(W * H) ? px[(size_t)y * W + x] : 0; }
    // The receiver's and the caster's colour where the first light reaches
    // them: the light's 0.6 at 45 degrees.
    static Rgb Lit() { return {Byte(0.6f * 0.70710678f), Byte(0.6f * 0.70710678f), Byte(0.6f * 0.70710678f)}; }
    void ExpectShadowAndLight(const char* when)
    {
        ASSERT_EQ(px.size(), (size_t)(W * H)) << when;
        const Rgb dark = {0, 0, 0};
        // The shadow on the receiver: world x 3 to 5, y -1 to 1 at z 8, so
        // pixels 44 to 52 across and 28 to 36 down.
        for (auto p : {std::pair<int, int>{48, 32}, {46, 30}, {50, 34}})
            EXPECT_TRUE(NearRgb(At(p.first, p.second), dark, 4)) << when << ": behind the caster at " << p.first
                                                                  << ", " << p.second;
        // Beside the shadow, above and below it and on the caster's other
        // side: lit.
        for (auto p : {std::pair<int, int>{48, 22}, {48, 42}, {56, 32}, {14, 32}, {32, 12}})
            EXPECT_TRUE(NearRgb(At(p.first, p.second), Lit(), 4)) << when << ": beside it at " << p.first << ", "
                                                                   << p.second;
        // The caster is in the map too, and the bias keeps it from
        // shadowing itself.
        EXPECT_TRUE(NearRgb(At(32, 32), Lit(), 4)) << when << ": the caster";
    }
};

TEST_F(ShadowSceneDevice, TheMapDarkensTheReceiverBehindTheCasterOnScreenAndNotBesideIt)
{
    Frame();
    EXPECT_EQ(receiver->Mesh->ShadowTexture, (void*)map->Map);
    ExpectShadowAndLight("first frame");
    // Without the map the receiver is lit where the shadow was.
    receiver->ShadowMap = nullptr;
    Frame();
    EXPECT_TRUE(NearRgb(At(48, 32), Lit(), 4)) << "no map";
}

TEST_F(ShadowSceneDevice, TheShadowIsBackAfterARealDeviceReset)
{
    Frame();
    ExpectShadowAndLight("before the reset");
    std::vector<DWORD> before = px;
    // Refused while the map's default-pool targets live.
    ASSERT_TRUE(ds->Reset());
    AfterReset();
    light->Apply();
    ASSERT_TRUE(map->Map && map->TargetC && map->TargetZ);
    Frame();
    ExpectShadowAndLight("after the reset");
    EXPECT_EQ(px, before);
}

// ---- text drawn into a texture ------------------------------------------------------------------

// A font for the inscriptions that draws every queued character as an
// 8 x 16 white block at the pen; its only page is "fonts\\block".
struct BlockFont : STextFont {
    DSpace* Device;
    float PenX = 0, PenY = 0;
    std::vector<float> Blocks;  // x, y pairs
    static inline int Made = 0, Flushed = 0;

    explicit BlockFont(DSpace* ds) : Device(ds) { ++Made; }
    bool AddPage(const char* name) override { return std::string(name) == "fonts\\block"; }
    void SetPen(float x, float y) override { PenX = x, PenY = y; }
    void DrawString(const char* text) override
    {
        for (; *text; ++text, PenX += 8) {
            Blocks.push_back(PenX);
            Blocks.push_back(PenY);
        }
    }
    void Flush() override
    {
        struct V {
            float x, y, z, rhw;
            DWORD c;
        };
        ++Flushed;
        Device->SetVertexShader(-1);
        Device->SetPixelShader(-1);
        Device->DisableStage(0);
        Device->SetZBuffer(false, false);
        Device->SetBlendPreset(0);
        Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        for (size_t i = 0; i + 1 < Blocks.size(); i += 2) {
            float x = Blocks[i], y = Blocks[i + 1];
            V q[4] = {{x, y, 0, 1, 0xFFFFFFFF}, {x + 8, y, 0, 1, 0xFFFFFFFF}, {x, y + 16, 0, 1, 0xFFFFFFFF},
                      {x + 8, y + 16, 0, 1, 0xFFFFFFFF}};
            Device->Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
        }
    }
};
STextFont* MakeBlockFont(DSpace* ds) { return new BlockFont(ds); }

struct TextTextureDevice : MeshDeviceSuite {
    void SetUp() override { MakeTextFont = MakeBlockFont; }
    void TearDown() override
    {
        MakeTextFont = nullptr;
        SRenderToTexture::ReleaseTarget();
    }
    // The texels of one level of a managed A8R8G8B8 texture.
    static std::vector<DWORD> Level(DTexture* t, UINT level, UINT* width = nullptr)
    {
        std::vector<DWORD> out;
        D3DSURFACE_DESC d;
        D3DLOCKED_RECT lr;
        if (FAILED(t->Texture->GetLevelDesc(level, &d)) ||
            FAILED(t->Texture->LockRect(level, &lr, nullptr, D3DLOCK_READONLY)))
            return out;
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x)
                out.push_back(((const DWORD*)((const uint8_t*)lr.pBits + y * lr.Pitch))[x] & 0xFFFFFF);
        t->Texture->UnlockRect(level);
        if (width)
            *width = d.Width;
        return out;
    }
};

TEST_F(TextTextureDevice, TheTextIsDrawnOnceWithItsMipLevels)
{
    SRenderToTexture* r = new SRenderToTexture;
    ASSERT_TRUE(r->Init(ds, 256, 64));
    ASSERT_TRUE(r->Texture && r->Texture->Texture);
    EXPECT_EQ(r->Texture->Texture->GetLevelCount(), 9u);  // 256 x 64 down to 1 x 1
    ASSERT_TRUE(r->Begin("fonts\\block", 0xFF000080));
    ASSERT_TRUE(SRenderToTexture::Target());
    r->Font->SetPen(16, 8);
    r->Font->DrawString("AB");
    int flushed = BlockFont::Flushed;
    ASSERT_TRUE(r->Finish());
    EXPECT_EQ(BlockFont::Flushed, flushed + 1);
    EXPECT_EQ(r->Font, nullptr);
    EXPECT_FALSE(ds->InScene);
    UINT w = 0;
    std::vector<DWORD> top = Level(r->Texture, 0, &w);
    ASSERT_EQ(w, 256u);
    ASSERT_EQ(top.size(), 256u * 64u);
    EXPECT_EQ(top[10 * 256 + 17], 0xFFFFFFu);  // the first block
    EXPECT_EQ(top[23 * 256 + 31], 0xFFFFFFu);  // the second
    EXPECT_EQ(top[10 * 256 + 33], 0x000080u);  // beside them: the clear colour
    EXPECT_EQ(top[40 * 256 + 17], 0x000080u);
    // The last level holds the whole: mostly the clear colour, a little white.
    std::vector<DWORD> last = Level(r->Texture, 8);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_GE((int)(last[0] & 255), 0x80);
    // A second Finish has nothing pending and changes nothing.
    EXPECT_FALSE(r->Finish());
    EXPECT_EQ(Level(r->Texture, 0), top);
    // The device's own target is current again.
    DXSurface* current = nullptr;
    ds->Device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, ds->BackBuffer);
    if (current)
        current->Release();
    delete r;
}

TEST_F(TextTextureDevice, BeginFailsWithoutTheFontAndTheTextLivesThroughAReset)
{
    SRenderToTexture* r = new SRenderToTexture;
    ASSERT_TRUE(r->Init(ds, 64, 64));
    int made = BlockFont::Made;
    // Without its font the text is not drawn, but every level of the
    // texture is the clear colour: a plain plate, not what the new texture
    // held.
    EXPECT_FALSE(r->Begin("fonts\\missing", 0xFF336699));
    EXPECT_EQ(BlockFont::Made, made + 1);
    EXPECT_EQ(r->Font, nullptr);
    EXPECT_FALSE(r->Finish());
    for (UINT level = 0; level < r->Texture->Texture->GetLevelCount(); ++level)
        EXPECT_EQ(Level(r->Texture, level), std::vector<DWORD>(Level(r->Texture, level).size(), 0x336699u))
            << level;
    MakeTextFont = nullptr;
    EXPECT_FALSE(r->Begin("fonts\\block", 0xFF102030));
    EXPECT_EQ(Level(r->Texture, 0), std::vector<DWORD>(64 * 64, 0x102030u));
    MakeTextFont = MakeBlockFont;

    ASSERT_TRUE(r->Begin("fonts\\block", 0xFF200000));
    r->Font->DrawString("A");
    ASSERT_TRUE(r->Finish());
    std::vector<DWORD> before = Level(r->Texture, 0);
    // The shared target is let go of for the reset (the device refuses a
    // reset while it lives); the managed texture keeps the text.
    ASSERT_TRUE(ds->Reset());
    EXPECT_EQ(SRenderToTexture::Target(), nullptr);
    EXPECT_EQ(Level(r->Texture, 0), before);
    EXPECT_EQ(before[4 * 64 + 4], 0xFFFFFFu);
    // The next text makes the target again.
    ASSERT_TRUE(r->Begin("fonts\\block", 0xFF200000));
    EXPECT_NE(SRenderToTexture::Target(), nullptr);
    ASSERT_TRUE(r->Finish());
    delete r;
}

}  // namespace
