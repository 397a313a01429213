// The shadow map and the stencil shadow volumes on a real Direct3D 8 device
// (Wine, Xvfb), pixels read back from the back buffer: the map is the 24-bit
// depth texture with its bias matrix in that texture's units, the shadow
// pass darkens a receiver behind a caster and not beside it, before and
// after a device reset, and the two culled stencil passes darken what the
// volume covers, also after a reset.
//
// How Wine's depth compare was calibrated.  The Direct3D 8 drivers compare
// a depth texture in its 24-bit integer units (0 to 2^24 - 1); Wine
// compares it in 0-to-1 units instead and clamps the coordinate to 1 first.
// The calibration test below measures that by hand, with set coordinates
// against a map cleared to a known depth.  The map measures it itself each
// time its targets are made (MeasureShadowUnits) and writes its bias
// matrix in those units: under Wine the 0-to-1 ones, so that a receiver
// that is drawn into the map too is lit where only its own depth lies.  In
// the prefix without shaders there is no shadow pass to measure with, and
// the map keeps the 24-bit units.
//
// The first scene test holds in either units: the caster is the only object
// drawn into the map, so no receiver is compared with its own depth (where
// the bias decides, and where the two units part).  The second draws the
// receiver into the map as well, which only the measured units get right.
#include "d3d8test.h"
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "meshdevice.h"
#include "meshquads.h"
#include "mshbuilder.h"
#include "senvmap.h"
#include "sshadowunits.h"
#include "smeshobject.h"
#include "sscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const float PI = 3.14159265f;

struct Map8Device : MeshDeviceSuite {
    SScene* scene = nullptr;
    DLight* light = nullptr;
    std::vector<DMesh*> meshes;
    std::vector<DWORD> px;

    void SetUp() override
    {
        ASSERT_FALSE(ds->Shader20);
        ASSERT_FALSE(ds->FloatTargets);
        ASSERT_FALSE(ds->TwoSidedStencil);
        ds->BumpMapping = false;  // no "fx\\illum_map" to load
        ResetStates();
        light = DLight::Create(ds);
        ASSERT_TRUE(light);
        light->Light.Type = D3DLIGHT_DIRECTIONAL;
        light->Light.Direction = {0.70710678f, 0, 0.70710678f};
        light->Light.Diffuse = {0.6f, 0.6f, 0.6f, 1};
        light->Apply();
        light->Enable(true);
        scene = new SScene;
        ASSERT_TRUE(scene->Init(nullptr, ds, false));
        PerspectiveMatrix(&scene->Projection, 0.5f, 200.0f, PI / 2, 1.0f);
        scene->BaseView = IDENTITY_MATRIX;  // the eye at the origin looking along +z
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
        ds->SetStreamSource(0, nullptr, 0);
        ds->SetIndices(nullptr);
        for (DWORD i = 0; i < 4; ++i)
            ds->SetTexture(i, nullptr);
        Settings = DefaultSettings;
    }
    // The device's default states come back with a reset.
    static void ResetStates()
    {
        ds->SetWorld(IDENTITY_MATRIX);
        ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
        ds->SetRenderState(D3DRS_AMBIENT, 0);
        ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        if (ds->Shader11) {
            const float zero[16] = {};
            ds->SetVertexShaderConstant(20, zero, 1);
            ds->SetVertexShaderConstant(25, zero, 4);
        }
    }
    SMeshObject* Place(const msh::File& f, DVector at)
    {
        std::string bytes = f.Build();
        DMeshReadOptions o;
        DMesh* m = MeshFromMemory("map8 mesh", bytes.data(), bytes.size(), o);
        if (!m)
            return nullptr;
        meshes.push_back(m);
        SMeshObject* obj = new SMeshObject;
        if (!obj->Init(scene, m, nullptr, OBJ_SHIP))
            return nullptr;
        obj->Local = Translation(at);
        obj->CullCcw = 0;
        return obj;
    }
    // One frame: black background, update, the shadow map from `casters`,
    // the scene, read back.
    void Frame(SShadowMap* map = nullptr, SObject* const* casters = nullptr, int count = 0)
    {
        EXPECT_TRUE(scene->InitAll());
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (ds->HasStencil ? D3DCLEAR_STENCIL : 0),
                          0xFF000000, 1.0f, 0);
        ds->BeginScene(false);
        scene->Update(0.02f);
        if (map)
            map->Render(casters, count);
        scene->Render();
        ds->EndScene();
        px = HsReadBackBuffer(ds);
    }
    DWORD At(int x, int y) const { return px.size() == (size_t)(W * H) ? px[(size_t)y * W + x] : 0; }
};

// ---- the shadow map ---------------------------------------------------------------------------

// One untextured quad over most of clip space, facing the eye.
msh::File QuadMesh8()
{
    msh::File f;
    msh::Part part;
    msh::Lod lod;
    AddQuad(f, lod, 0.5f, Plain(0, 0, 0));
    part.lods.push_back(lod);
    f.parts.push_back(part);
    msh::Node n;
    n.part = part.id;
    f.nodes.push_back(n);
    return f;
}

struct ShadowMap8Device : Map8Device {
    SShadowMap* map = nullptr;

    void SetUp() override
    {
        Map8Device::SetUp();
        map = SShadowMap::Acquire(ds);
        ASSERT_TRUE(map);
        map->LightDirection = DVector{0.70710678f, 0, 0.70710678f};
    }
    void TearDown() override
    {
        EXPECT_EQ(map->Release(), 0);
        EXPECT_EQ(SShadowMap::Instance, nullptr);
        Map8Device::TearDown();
    }
    // The map's depth cleared to `depth` everywhere.
    void ClearMap(float depth)
    {
        ASSERT_EQ(DXSetRenderTargets(ds->Device, map->TargetC, map->TargetZ), D3D_OK);
        ds->Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, depth, 0);
        DXSetRenderTargets(ds->Device, ds->BackBuffer, ds->ZBuffer);
    }
};

TEST_F(ShadowMap8Device, TheMapIsTheDepthTextureWithItsBiasInTheTexturesUnits)
{
    EXPECT_EQ(map->Width, 1024);
    ASSERT_FALSE(map->FloatForm);
    ASSERT_TRUE(map->Map && map->TexC && map->TargetC && map->TargetZ);
    D3DSURFACE_DESC d;
    map->Map->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_D24S8);
    EXPECT_EQ(d.Usage & D3DUSAGE_DEPTHSTENCIL, (DWORD)D3DUSAGE_DEPTHSTENCIL);
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(d.Width, 1024u);
    map->TexC->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d.Usage & D3DUSAGE_RENDERTARGET, (DWORD)D3DUSAGE_RENDERTARGET);
    // The texture-space matrix, row by row: in the units Wine compares in
    // where the shadow pass could measure them, else in the 24-bit units
    // with the bias as this very float.
    const float rows24[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 16777215.0f, 0,
                              0.50048828125f, 0.50048828125f, -83886.0703125f, 1.0f};
    const float rows01[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1.0f, 0,
                              0.50048828125f, 0.50048828125f, -0.005f, 1.0f};
    EXPECT_EQ(map->Depth24, !ds->Shader11);
    const float* rows = ds->Shader11 ? rows01 : rows24;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((&map->TexBias._11)[i], rows[i]) << i;
    map->SetDepthUnits(true);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((&map->TexBias._11)[i], rows24[i]) << i;
    EXPECT_NE(map->TexBias._43, -83886.078125f);
    map->SetDepthUnits(false);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((&map->TexBias._11)[i], rows01[i]) << i;
    map->SetDepthUnits(ds->Shader11 ? false : true);

    // The depth pass draws nothing into the frame and hands the device's
    // own targets, viewport, view and projection back.
    SMeshObject* caster = Place(msh::SquareFile(1, 1, 0, 0, 0), DVector{0, 0, 4});
    ASSERT_TRUE(caster);
    ds->SetView(Translation(DVector{1, 2, 3}));
    DMatrix projection = ds->Projection;
    EXPECT_TRUE(scene->InitAll());
    scene->Update(0.02f);
    ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ds->BeginScene(false);
    SObject* list[1] = {caster};
    map->Render(list, 1);
    ds->EndScene();
    EXPECT_EQ(scene->ShadowMapPass, 0);
    for (DWORD p : HsReadBackBuffer(ds))
        ASSERT_EQ(p & 0xFFFFFF, 0u);
    DXSurface* current = nullptr;
    ds->Device->GetRenderTarget(&current);
    EXPECT_EQ(current, ds->BackBuffer);
    if (current)
        current->Release();
    DXViewport vp;
    ds->Device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, (DWORD)W);
    EXPECT_EQ(ds->View, Translation(DVector{1, 2, 3}));
    EXPECT_EQ(ds->Projection, projection);
    // The shadow matrix is view x fitted projection x the bias matrix.
    DVector t = TransformCoord(DVector{0, 0, 4}, map->ShadowMatrix);
    EXPECT_NEAR(t.x, 0.5f, 0.01f);
    EXPECT_NEAR(t.y, 0.5f, 0.01f);
    EXPECT_GT(t.z, 0.0f);
    EXPECT_LT(t.z, map->Depth24 ? 16777215.0f : 1.0f);
}

// The calibration (see the top of the file): a quad in the shadow pass
// with coordinates (0.5, 0.5, z) set by hand in c25-c28, against the map
// cleared to a known depth.  In shadow the pass blends the ambient colour
// (none here: black) over the base by the fade (1); lit, the base stays.
TEST_F(ShadowMap8Device, WinesDepthCompareCalibration)
{
    if (!ds->Shader11)
        GTEST_SKIP() << "the shadow pass needs shader model 1.1";
    light->Light.Direction = {0, 0, -1};
    light->Light.Diffuse = {0.5f, 0.25f, 0.75f, 1};
    light->Apply();
    ds->SetView(IDENTITY_MATRIX);
    ds->SetProjection(IDENTITY_MATRIX);
    const Rgb base = {Byte(0.5f), Byte(0.25f), Byte(0.75f)}, dark = {0, 0, 0};
    const float scale = SHADOW_DEPTH24_SCALE, bias = SHADOW_DEPTH24_BIAS;
    struct Case {
        const char* what;
        float stored;  // the map's depth
        float z;       // the coordinate's depth
        bool shadowed;
    } cases[] = {
        // Wine's own units, 0 to 1: nearer than the stored depth is lit,
        // farther is in shadow.
        {"0-to-1 units, nearer", 0.5f, 0.25f, false},
        {"0-to-1 units, farther", 0.5f, 0.75f, true},
        // The 24-bit units of the bias matrix, where both agree: behind a
        // stored depth, and where the map holds the clear depth.
        {"24-bit units behind a stored depth", 0.5f, 0.75f * scale + bias, true},
        {"24-bit units where the map is clear", 1.0f, 0.25f * scale + bias, false},
        {"24-bit units at the far end, map clear", 1.0f, scale + bias, false},
    };
    for (const Case& c : cases) {
        ClearMap(c.stored);
        const float rows[16] = {0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, c.z, 0, 0, 0, 1};
        ds->SetVertexShaderConstant(25, rows, 4);
        DMesh* m = Load(QuadMesh8());
        ASSERT_TRUE(m);
        m->Detailed = true;
        m->Fade = 1.0f;
        m->ShadowTexture = (DXBaseTexture*)map->Map;
        ds->BeginScene(true);
        m->Parts.head->Draw(0, 1, true, true, 0, 3);
        ds->EndScene();
        std::vector<DWORD> p = HsReadBackBuffer(ds);
        ASSERT_EQ(p.size(), (size_t)(W * H));
        EXPECT_TRUE(NearRgb(p[32 * W + 32], c.shadowed ? dark : base, 4)) << c.what;
        delete m;
    }
}

TEST_F(ShadowMap8Device, TheMapDarkensTheReceiverBehindTheCasterAndNotBesideIt)
{
    if (!ds->Shader11)
        GTEST_SKIP() << "the shadow pass needs shader model 1.1";
    // The eye at the origin looking along +z, the light along (1, 0, 1):
    // the caster's shadow falls 4 to its right on the receiver.
    SMeshObject* caster = Place(msh::SquareFile(1, 0, 0, 0, 1), DVector{0, 0, 4});
    SMeshObject* receiver = Place(msh::SquareFile(10, 0, 0, 0, 1), DVector{0, 0, 8});
    ASSERT_TRUE(caster && receiver);
    // Two specks off screen stretch the map's fit over the whole visible
    // receiver (light-space x -12 to 1, y -9 to 9, depth 0.5 to 12), so
    // that the receiver's points beside the shadow find the clear depth
    // and not the edge of a map filled by the caster.
    const float r2 = 0.70710678f;
    SMeshObject* nearSpeck = Place(msh::SquareFile(0.01f, 0, 0, 0, 1), DVector{(-12 + 0.5f) * r2, -9, (0.5f + 12) * r2});
    SMeshObject* farSpeck = Place(msh::SquareFile(0.01f, 0, 0, 0, 1), DVector{(1 + 12) * r2, 9, (12 - 1) * r2});
    ASSERT_TRUE(nearSpeck && farSpeck);
    receiver->ShadowMap = map;  // the caster is not compared with its own depth
    SObject* casters[3] = {caster, nearSpeck, farSpeck};
    // Vertex lighting of the untextured squares: the light's 0.6 at 45 degrees.
    const Rgb lit = {Byte(0.6f * 0.70710678f), Byte(0.6f * 0.70710678f), Byte(0.6f * 0.70710678f)};
    const Rgb dark = {0, 0, 0};
    auto check = [&](const char* when) {
        ASSERT_EQ(px.size(), (size_t)(W * H)) << when;
        EXPECT_EQ(receiver->Mesh->ShadowTexture, (void*)map->Map) << when;
        // The shadow: world x 3 to 5, y -1 to 1 at z 8, pixels 44 to 52
        // across and 28 to 36 down.
        for (auto p : {std::pair<int, int>{48, 32}, {46, 30}, {50, 34}})
            EXPECT_TRUE(NearRgb(At(p.first, p.second), dark, 4))
                << when << ": behind the caster at " << p.first << ", " << p.second;
        for (auto p : {std::pair<int, int>{48, 22}, {48, 42}, {56, 32}, {14, 32}, {32, 12}})
            EXPECT_TRUE(NearRgb(At(p.first, p.second), lit, 4))
                << when << ": beside it at " << p.first << ", " << p.second;
        EXPECT_TRUE(NearRgb(At(32, 32), lit, 4)) << when << ": the caster";
    };
    Frame(map, casters, 3);
    check("first frame");
    std::vector<DWORD> before = px;

    // A real reset: refused while the map's default-pool textures live.
    ASSERT_TRUE(ds->Reset());
    ResetStates();
    light->Apply();
    light->Enable(true);
    ASSERT_TRUE(map->Map && map->TexC && map->TargetC && map->TargetZ);
    Frame(map, casters, 3);
    check("after the reset");
    EXPECT_EQ(px, before);

    // Without the map the receiver is lit where the shadow was.
    receiver->ShadowMap = nullptr;
    Frame(map, casters, 3);
    EXPECT_TRUE(NearRgb(At(48, 32), lit, 4)) << "no map";
}

// The measurement itself: Wine compares in 0-to-1 units, inside a scene or
// outside one, again after a real reset (where the map measures anew); the
// device's targets, viewport and the states the draw sets are as before.
TEST_F(ShadowMap8Device, TheMapMeasuresTheUnitsTheDeviceComparesIn)
{
    EXPECT_EQ(MeasureShadowUnits(ds, nullptr, map->TargetC, map->TargetZ), SHADOW_UNITS_UNKNOWN);
    EXPECT_EQ(MeasureShadowUnits(nullptr, map->Map, map->TargetC, map->TargetZ), SHADOW_UNITS_UNKNOWN);
    if (!ds->Shader11) {
        // No shadow pass to measure with: the 24-bit units stay.
        EXPECT_EQ(MeasureShadowUnits(ds, map->Map, map->TargetC, map->TargetZ), SHADOW_UNITS_UNKNOWN);
        EXPECT_TRUE(map->Depth24);
        EXPECT_EQ(map->TexBias._33, SHADOW_DEPTH24_SCALE);
        return;
    }
    EXPECT_FALSE(map->Depth24);
    EXPECT_EQ(map->TexBias._33, SHADOW_DEPTH_SCALE);
    EXPECT_EQ(map->TexBias._43, SHADOW_DEPTH_BIAS);

    DXViewport small = {2, 3, 20, 30, 0.0f, 1.0f};
    ds->Device->SetViewport(&small);
    ds->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    ds->SetRenderState(D3DRS_FOGENABLE, TRUE);
    ds->SetBlendPreset(3);
    ds->SetVertexShader(1);
    ds->SetPixelShader(0);
    const float marker[4] = {1, 2, 3, 4};
    ds->SetVertexShaderConstant(25, marker, 1);
    for (bool inScene : {false, true}) {
        SCOPED_TRACE(inScene ? "inside a scene" : "outside a scene");
        if (inScene)
            ds->BeginScene(false);
        EXPECT_EQ(MeasureShadowUnits(ds, map->Map, map->TargetC, map->TargetZ), SHADOW_UNITS_UNIT);
        if (inScene)
            ds->EndScene();
        DXSurface *color = nullptr, *depth = nullptr;
        ds->Device->GetRenderTarget(&color);
        ds->Device->GetDepthStencilSurface(&depth);
        EXPECT_EQ(color, ds->BackBuffer);
        EXPECT_EQ(depth, ds->ZBuffer);
        if (color)
            color->Release();
        if (depth)
            depth->Release();
        DXViewport vp;
        ds->Device->GetViewport(&vp);
        EXPECT_EQ(vp.X, 2u);
        EXPECT_EQ(vp.Height, 30u);
        DWORD z = 0, fog = 0, blend = 0;
        ds->Device->GetRenderState(D3DRS_ZENABLE, &z);
        ds->Device->GetRenderState(D3DRS_FOGENABLE, &fog);
        ds->Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
        EXPECT_EQ(z, (DWORD)D3DZB_TRUE);
        EXPECT_EQ(fog, (DWORD)TRUE);
        EXPECT_EQ(blend, (DWORD)TRUE);
        EXPECT_EQ(ds->CurVertexShader, 1);
        EXPECT_EQ(ds->CurPixelShader, 0);
        float c25[4] = {};
        ds->Device->GetVertexShaderConstant(25, c25, 1);
        EXPECT_EQ(c25[0], 1.0f);
        EXPECT_EQ(c25[3], 4.0f);
        DXBaseTexture* bound = nullptr;
        ds->Device->GetTexture(1, &bound);
        EXPECT_EQ(bound, nullptr);
        if (bound)
            bound->Release();
    }
    ds->Device->SetViewport(&ds->Viewport);
    ds->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
    ds->SetBlendPreset(0);

    // A real reset makes the targets again and measures again: with the
    // units set wrong before it, the reset puts the measured ones back.
    map->SetDepthUnits(true);
    ASSERT_TRUE(ds->Reset());
    ResetStates();
    ASSERT_TRUE(map->Map && map->TargetZ);
    EXPECT_FALSE(map->Depth24);
    EXPECT_EQ(map->TexBias._33, SHADOW_DEPTH_SCALE);
    EXPECT_EQ(MeasureShadowUnits(ds, map->Map, map->TargetC, map->TargetZ), SHADOW_UNITS_UNIT);
}

// The receiver drawn into the map as well as the caster: each is compared
// with its own depth less the bias, which in the measured units is lit.
// Behind the caster the receiver is dark, beside it lit, the caster lit,
// through the whole scene, and the same after a real reset.  The same frame
// with the bias matrix in the units the device does not compare in (the
// 24-bit ones under Wine) darkens the receiver beside the shadow too.
TEST_F(ShadowMap8Device, WithTheMeasuredUnitsAReceiverInTheMapIsLitBesideTheShadow)
{
    if (!ds->Shader11)
        GTEST_SKIP() << "the shadow pass needs shader model 1.1";
    SMeshObject* caster = Place(msh::SquareFile(1, 0, 0, 0, 1), DVector{0, 0, 4});
    SMeshObject* receiver = Place(msh::SquareFile(10, 0, 0, 0, 1), DVector{0, 0, 8});
    ASSERT_TRUE(caster && receiver);
    receiver->ShadowMap = map;
    caster->ShadowMap = map;
    SObject* casters[2] = {caster, receiver};
    const Rgb lit = {Byte(0.6f * 0.70710678f), Byte(0.6f * 0.70710678f), Byte(0.6f * 0.70710678f)};
    const Rgb dark = {0, 0, 0};
    auto check = [&](const char* when) {
        ASSERT_EQ(px.size(), (size_t)(W * H)) << when;
        for (auto p : {std::pair<int, int>{48, 32}, {46, 30}, {50, 34}})
            EXPECT_TRUE(NearRgb(At(p.first, p.second), dark, 4))
                << when << ": behind the caster at " << p.first << ", " << p.second;
        for (auto p : {std::pair<int, int>{48, 22}, {48, 42}, {56, 32}, {14, 32}, {32, 12}, {20, 50}})
            EXPECT_TRUE(NearRgb(At(p.first, p.second), lit, 4))
                << when << ": beside it at " << p.first << ", " << p.second;
        EXPECT_TRUE(NearRgb(At(32, 32), lit, 4)) << when << ": the caster";
    };
    ASSERT_FALSE(map->Depth24);
    Frame(map, casters, 2);
    check("first frame");
    std::vector<DWORD> before = px;

    ASSERT_TRUE(ds->Reset());
    ResetStates();
    light->Apply();
    light->Enable(true);
    ASSERT_FALSE(map->Depth24);
    Frame(map, casters, 2);
    check("after the reset");
    EXPECT_EQ(px, before);

    map->SetDepthUnits(true);
    Frame(map, casters, 2);
    EXPECT_TRUE(NearRgb(At(48, 22), dark, 4)) << "24-bit units: the receiver's own depth shadows it";
    EXPECT_TRUE(NearRgb(At(48, 32), dark, 4));
    map->SetDepthUnits(false);
}

// ---- stencil shadow volumes -------------------------------------------------------------------

// Direct3D 8 has no two-sided stencil: every volume is drawn twice, its
// front faces counting up and its back faces counting down (two draws of
// the volume's triangles), and the shadowed pass darkens where the count
// is not zero.
TEST_F(Map8Device, TheStencilVolumesDarkenExactlyWhatTheyCover)
{
    if (!ds->HasStencil)
        GTEST_SKIP() << "no stencil buffer";
    bool stencil = ds->StencilShadows;
    ds->StencilShadows = true;
    light->Light.Direction = {0.6f, 0, 1};
    light->Apply();

    msh::File caster = msh::SquareFile(0.5f, 0, 0, 1, 0);
    caster.parts[0].positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}};
    caster.parts[0].edges = {{0, 1}, {1, 2}, {2, 0}};
    caster.parts[0].faces = {{{0, 1, 2}, 0, {0, 0, -1}}};
    SMeshObject* c = Place(caster, DVector{0, 0, 2});
    SMeshObject* r = Place(msh::SquareFile(3, 0.2f, 0.2f, 0.2f, 1), DVector{0, 0, 4});
    ASSERT_TRUE(c && r);
    c->SetCastsShadow(true);
    r->SetCastsShadow(true);  // takes part in the shadowed pass; it has no volume of its own
    ds->Stats = DStats();
    Frame();
    EXPECT_EQ(scene->StencilWanted, 1);
    EXPECT_EQ(scene->StencilVolumePass + scene->ShadowedPass, 0);
    // Lit receiver: 0.2 + 0.6 x cos(the light's slant); shadowed: 0.2.
    const int litGrey = (int)((0.2f + 0.6f / std::sqrt(1.36f)) * 255 + 0.5f);
    const int darkGrey = (int)(0.2f * 255 + 0.5f);
    const Rgb litRgb = {litGrey, litGrey, litGrey}, darkRgb = {darkGrey, darkGrey, darkGrey};
    // A volume is extruded along the first shader light, which only a
    // device with shader model 1.1 chooses: without one (the prefix with
    // the shader models capped) no volume is built and the receiver stays
    // lit under the caster's would-be shadow.
    const bool volumes = ds->Shader11;
    const Rgb shadowRgb = volumes ? darkRgb : litRgb;
    EXPECT_TRUE(NearRgb(At(32, 32), Rgb{0, 0, 255}, 4));  // the caster itself
    EXPECT_TRUE(NearRgb(At(42, 34), shadowRgb, 4));        // its shadow, right of it
    EXPECT_TRUE(NearRgb(At(43, 33), shadowRgb, 4));
    EXPECT_TRUE(NearRgb(At(50, 34), litRgb, 4));  // right of the shadow
    EXPECT_TRUE(NearRgb(At(42, 24), litRgb, 4));  // above its apex
    EXPECT_TRUE(NearRgb(At(42, 40), litRgb, 4));  // below its base
    EXPECT_TRUE(NearRgb(At(12, 32), litRgb, 4));  // left of the caster
    int dark = 0;
    for (DWORD p : px)
        dark += NearRgb(p, darkRgb, 4) ? 1 : 0;
    if (volumes) {
        EXPECT_GT(dark, 8);  // the visible part of the shadow triangle: about 18 pixels
        EXPECT_LT(dark, 40);
    } else {
        EXPECT_EQ(dark, 0);
    }
    // The culling and the stencil operation are left as the scene expects.
    DWORD cull = 0, pass = 0, enabled = 1;
    ds->GetRenderState(D3DRS_CULLMODE, &cull);
    ds->GetRenderState(D3DRS_STENCILPASS, &pass);
    ds->GetRenderState(D3DRS_STENCILENABLE, &enabled);
    EXPECT_EQ(cull, (DWORD)D3DCULL_NONE);
    EXPECT_EQ(pass, (DWORD)D3DSTENCILOP_KEEP);
    EXPECT_EQ(enabled, (DWORD)FALSE);

    // The volume's buffers are device resources: after a real reset the
    // same frame comes out.
    std::vector<DWORD> before = px;
    int withVolumes = ds->Stats.Triangles;
    ASSERT_TRUE(ds->Reset());
    ResetStates();
    ds->StencilShadows = true;  // the reset reads the display setting again
    ds->Stats = DStats();
    Frame();
    EXPECT_EQ(px, before) << "after the reset";
    EXPECT_EQ(ds->Stats.Triangles, withVolumes);

    // Each volume is drawn twice: the frame has twice its triangles more
    // than one without stencil shadows, and the shadowed pass redraws the
    // two squares' two triangles each.
    DShadowWorkspace* ws = new DShadowWorkspace;
    ASSERT_TRUE(BuildShadowSilhouette(*c->Items.head->Node->Part, DVector{6, 0, 10}, *ws));
    int volumeTriangles = volumes ? ws->TriangleCount : 0;
    delete ws;
    EXPECT_TRUE(!volumes || volumeTriangles >= 6);  // at least the three edges' quads
    ds->StencilShadows = false;
    ds->Stats = DStats();
    Frame();
    EXPECT_EQ(withVolumes - ds->Stats.Triangles, 2 * volumeTriangles + 4);
    EXPECT_TRUE(NearRgb(At(42, 34), litRgb, 4));
    ds->StencilShadows = true;

    // Without the caster's shadow flag the receiver is lit everywhere.
    c->SetCastsShadow(false);
    Frame();
    EXPECT_TRUE(NearRgb(At(42, 34), litRgb, 4));
    ds->StencilShadows = stencil;
}

}  // namespace
