// The scene and its mesh objects on a real Direct3D 9 device (Wine, Xvfb),
// pixels read back: a mesh object drawn and culled by the box test,
// translucent objects after opaque ones whatever the list order, far
// objects as points (more than one growth step of them), the stencil
// shadow of a caster on a receiver, damage decals with the level, and a
// device reset with a populated scene.
#include "ddynres.h"
#include "dflares.h"
#include "dfile.h"
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "hsfiles.h"
#include "hstest.h"
#include "meshdevice.h"
#include "mshbuilder.h"
#include "sengine.h"
#include "smeshobject.h"
#include "sscene.h"
#include "texfixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const float PI = 3.14159265f;

msh::File Square(float h, float er, float eg, float eb, float diffuse) { return msh::SquareFile(h, er, eg, eb, diffuse); }

struct SceneDevice : MeshDeviceSuite {
    SScene* scene = nullptr;
    DLight* light = nullptr;
    std::vector<DMesh*> meshes;
    std::vector<DWORD> px;
    DFileSystem* savedFs = nullptr;
    std::string dir;
    char savedPath[sizeof(DSpace::TexturePath)];

    void SetUp() override
    {
        ds->BumpMapping = false;
        ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
        ds->SetRenderState(D3DRS_AMBIENT, 0);
        ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        const float zero[16] = {};
        ds->SetVertexShaderConstant(25, zero, 4);
        light = DLight::Create(ds);
        ASSERT_TRUE(light);  // Create takes its slot (a second Init would leave a stale one)
        light->Light.Type = D3DLIGHT_DIRECTIONAL;
        light->Light.Direction = {0, 0, 1};
        light->Light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
        light->Apply();
        light->Enable(true);
        scene = new SScene;
        ASSERT_TRUE(scene->Init(nullptr, ds, false));
        EXPECT_EQ(scene->Device, ds);
        PerspectiveMatrix(&scene->Projection, 0.5f, 200.0f, PI / 2, 1.0f);
        scene->BaseView = IDENTITY_MATRIX;  // the eye at the origin looking along +z
        scene->CameraPosition = DVector{0, 0, 0};

        dir = HsScratchFolder("scenedevice") + "\\";
        savedFs = FileSystem;
        FileSystem = HsLooseFileSystem(dir);
        DStrCopy(savedPath, sizeof savedPath, ds->TexturePath);
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, dir.c_str());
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
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, savedPath);
        delete FileSystem;
        FileSystem = savedFs;
        Settings = DefaultSettings;
    }
    DMesh* Mesh(const msh::File& f)
    {
        std::string bytes = f.Build();
        DMeshReadOptions o;
        DMesh* m = MeshFromMemory("scene mesh", bytes.data(), bytes.size(), o);
        if (m)
            meshes.push_back(m);
        return m;
    }
    SMeshObject* Place(DMesh* mesh, DVector at)
    {
        SMeshObject* o = new SMeshObject;
        if (!o->Init(scene, mesh, nullptr, OBJ_SHIP))
            return nullptr;
        o->Local = Translation(at);
        return o;
    }
    // One frame: black background, update, render, read back.
    void Frame()
    {
        EXPECT_TRUE(scene->InitAll());
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (ds->HasStencil ? D3DCLEAR_STENCIL : 0),
                          0xFF000000, 1.0f, 0);
        ds->BeginScene(false);
        scene->Update(0.02f);
        scene->Render();
        ds->EndScene();
        px = HsReadBackBuffer(ds);
    }
    DWORD At(int x, int y) const { return px[(size_t)y * W + x]; }
};

::testing::AssertionResult Near(DWORD p, int r, int g, int b, int tolerance = 4)
{
    int pr = (p >> 16) & 255, pg = (p >> 8) & 255, pb = p & 255;
    if (std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << pr << ", " << pg << ", " << pb << ") wanted (" << r << ", "
                                         << g << ", " << b << ")";
}

TEST_F(SceneDevice, AMeshObjectIsDrawnWhereItsBoxIsAndCulledOutsideTheFrustum)
{
    // Emissive red, half-size 1 at z 4: the centre pixels, 8 pixels either way.
    SMeshObject* o = Place(Mesh(Square(1, 1, 0, 0, 0)), DVector{0, 0, 4});
    ASSERT_TRUE(o);
    Frame();
    EXPECT_EQ(o->Visible, 1);
    EXPECT_EQ(o->DrawAsPoint, 0);
    EXPECT_TRUE(Near(At(32, 32), 255, 0, 0));
    EXPECT_TRUE(Near(At(26, 37), 255, 0, 0));
    EXPECT_TRUE(Near(At(20, 32), 0, 0, 0));
    EXPECT_TRUE(Near(At(32, 44), 0, 0, 0));
    EXPECT_NEAR(o->ScreenMin.x, 24.0f, 0.01f);
    EXPECT_NEAR(o->ScreenMax.x, 40.0f, 0.01f);
    EXPECT_NEAR(o->Distance, 4.0f, 1e-5f);
    EXPECT_EQ(ds->Stats.BoxTests > 0, true);

    // Behind the eye and off to the side: culled, nothing drawn.
    for (DVector at : {DVector{0, 0, -4}, DVector{12, 0, 4}, DVector{0, -20, 4}}) {
        o->Local = Translation(at);
        Frame();
        EXPECT_EQ(o->Visible, 0) << at.x << " " << at.y << " " << at.z;
        for (DWORD p : px)
            ASSERT_TRUE(Near(p, 0, 0, 0)) << at.x << " " << at.y << " " << at.z;
    }
    // The shaken view is the base view while nothing shakes.
    EXPECT_EQ(scene->ShakenView, scene->BaseView);
}

TEST_F(SceneDevice, TranslucentObjectsAreDrawnAfterOpaqueOnes)
{
    // The translucent red square in front comes first in the list; the
    // opaque green one behind it must still show through it.
    SMeshObject* front = Place(Mesh(Square(1, 1, 0, 0, 0)), DVector{0, 0, 3});
    SMeshObject* back = Place(Mesh(Square(3, 0, 1, 0, 0)), DVector{0, 0, 6});
    ASSERT_TRUE(front && back);
    front->Alpha = 0.5f;
    Frame();
    EXPECT_TRUE(Near(At(32, 32), 128, 127, 0, 6));
    EXPECT_TRUE(Near(At(32, 20), 0, 255, 0));  // the opaque square alone
    // Alpha 0 hides the object altogether.
    front->Alpha = 0.0f;
    Frame();
    EXPECT_EQ(front->Visible, 0);
    EXPECT_TRUE(Near(At(32, 32), 0, 255, 0));
}

TEST_F(SceneDevice, FarObjectsAreDrawnAsPointsOneDrawForMoreThanAGrowthStep)
{
    // 150 tiny squares far away, each on its own pixel centre: more points
    // than one growth step of the buffer, all in one draw.
    DMesh* tiny = Mesh(Square(0.001f, 1, 1, 1, 0));
    const float z = 64.0f;
    std::vector<std::pair<int, int>> spots;
    for (int i = 0; i < 150; ++i) {
        int x = 2 + (i % 15) * 4, y = 2 + (i / 15) * 6;
        spots.push_back({x, y});
        // Pixel centre (x + 0.5, y + 0.5) back through the projection.
        float nx = (x + 0.5f) / 32.0f - 1.0f, ny = 1.0f - (y + 0.5f) / 32.0f;
        SMeshObject* o = Place(tiny, DVector{nx * z, ny * z, z});
        ASSERT_TRUE(o);
        o->Color = DColor{1, 1, 0, 1};
    }
    ds->Stats.Points = 0;
    Frame();
    EXPECT_EQ(ds->Stats.Points, 150);
    int lit = 0;
    for (auto& s : spots) {
        EXPECT_TRUE(Near(At(s.first, s.second), 255, 255, 0, 2)) << s.first << ", " << s.second;
        lit += Near(At(s.first, s.second), 255, 255, 0, 2) ? 1 : 0;
    }
    EXPECT_EQ(lit, 150);
    EXPECT_TRUE(Near(At(3, 3), 0, 0, 0));
    EXPECT_TRUE(Near(At(4, 4), 0, 0, 0));
    SMeshObject* first = static_cast<SMeshObject*>(scene->Objects->head);
    EXPECT_EQ(first->DrawAsPoint, 1);
    EXPECT_EQ(first->Items.head->Visible, 0);  // the items are not drawn

    // Half transparent: the point blends over the background.
    for (SObject* o = scene->Objects->head; o; o = o->SceneNext)
        if (o->TypeId == OBJ_SHIP)
            o->Color.a = 0.5f;
    Frame();
    EXPECT_TRUE(Near(At(spots[0].first, spots[0].second), 128, 128, 0, 3));

    // The device's full-detail switch draws none as a point.
    ds->FullDetail = true;
    ds->Stats.Points = 0;
    Frame();
    ds->FullDetail = false;
    EXPECT_EQ(ds->Stats.Points, 0);
    EXPECT_EQ(first->DrawAsPoint, 0);
}

// A triangle caster with its shadow data in front of a large receiver; the
// light slants towards +x, so the shadow falls to the right of the caster.
TEST_F(SceneDevice, TheStencilShadowDarkensExactlyWhatTheVolumeCovers)
{
    if (!ds->HasStencil)
        GTEST_SKIP() << "no stencil buffer";
    // Stencil shadows are a display setting; this test wants them on.
    bool stencil = ds->StencilShadows;
    ds->StencilShadows = true;
    light->Light.Direction = {0.6f, 0, 1};
    light->Light.Diffuse = {0.6f, 0.6f, 0.6f, 1};
    light->Apply();

    msh::File caster = Square(0.5f, 0, 0, 1, 0);
    caster.parts[0].positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}};
    caster.parts[0].edges = {{0, 1}, {1, 2}, {2, 0}};
    caster.parts[0].faces = {{{0, 1, 2}, 0, {0, 0, -1}}};
    SMeshObject* c = Place(Mesh(caster), DVector{0, 0, 2});
    SMeshObject* r = Place(Mesh(Square(3, 0.2f, 0.2f, 0.2f, 1)), DVector{0, 0, 4});
    ASSERT_TRUE(c && r);
    c->SetCastsShadow(true);
    r->SetCastsShadow(true);  // takes part in the shadowed pass; it has no volume of its own
    Frame();
    EXPECT_EQ(scene->StencilWanted, 1);
    EXPECT_EQ(scene->StencilVolumePass + scene->ShadowedPass, 0);
    // Lit receiver: 0.2 + 0.6 x cos(the light's slant) = 0.714.
    const int litGrey = (int)((0.2f + 0.6f / std::sqrt(1.36f)) * 255 + 0.5f);
    const int darkGrey = (int)(0.2f * 255 + 0.5f);
    EXPECT_TRUE(Near(At(32, 32), 0, 0, 255));       // the caster itself
    EXPECT_TRUE(Near(At(42, 34), darkGrey, darkGrey, darkGrey));  // its shadow, right of it
    EXPECT_TRUE(Near(At(43, 33), darkGrey, darkGrey, darkGrey));
    EXPECT_TRUE(Near(At(50, 34), litGrey, litGrey, litGrey));    // right of the shadow
    EXPECT_TRUE(Near(At(42, 24), litGrey, litGrey, litGrey));    // above its apex
    EXPECT_TRUE(Near(At(42, 40), litGrey, litGrey, litGrey));    // below its base
    EXPECT_TRUE(Near(At(12, 32), litGrey, litGrey, litGrey));    // left of the caster
    int dark = 0;
    for (DWORD p : px)
        dark += Near(p, darkGrey, darkGrey, darkGrey) ? 1 : 0;
    // The visible part of the shadow triangle: about 18 pixels.
    EXPECT_GT(dark, 8);
    EXPECT_LT(dark, 40);

    // Without the caster's shadow flag the receiver is lit everywhere.
    c->SetCastsShadow(false);
    Frame();
    EXPECT_TRUE(Near(At(42, 34), litGrey, litGrey, litGrey));
    // A caster at alpha 0.999 is not opaque and casts nothing either.
    c->SetCastsShadow(true);
    c->Alpha = 0.999f;
    Frame();
    EXPECT_EQ(c->OpaqueDetailed, 0);
    EXPECT_TRUE(Near(At(42, 34), litGrey, litGrey, litGrey));
    ds->StencilShadows = stencil;
}

// Decal points on a quad's corners and centre, four triangles over it.
msh::File DecalSquare()
{
    msh::File f = Square(1, 1, 0, 0, 0);
    msh::Lod& lod = f.parts[0].lods[0];
    lod.decalVertices = {{{-1, -1, 0}, {0, 0}}, {{1, -1, 0}, {1, 0}}, {{1, 1, 0}, {1, 1}},
                         {{-1, 1, 0}, {0, 1}},  {{0, 0, 0}, {0.5f, 0.5f}}};
    lod.decalIndices = {0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0};
    return f;
}

TEST_F(SceneDevice, DamageDecalsAppearWithTheLevel)
{
    Settings.Display_Flags |= 0x2000;
    CreateDirectoryA((dir + "fx").c_str(), nullptr);
    ASSERT_TRUE(HsWriteFile(dir + "fx\\damage.tex", WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0xFF}}}})));
    bool stencil = ds->StencilShadows;
    ds->StencilShadows = false;  // every pass of the mesh at once
    SMeshObject* o = Place(Mesh(DecalSquare()), DVector{0, 0, 4});
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->CreateDamageDecals(0, "fx\\missing", 300.0f, 0, 0x00FFFFFF, 0, 0));
    ASSERT_TRUE(o->CreateDamageDecals(0, "fx\\damage", 1.0f, 0, 0x00FFFFFF, 0, 0));
    SDamageDecal* d = o->Items.head->Decals->head;
    ASSERT_TRUE(d);
    EXPECT_EQ(o->Items.head->Decals->count, 1);  // the failed one is gone
    EXPECT_EQ(d->BlendKind, 0);

    Frame();
    EXPECT_TRUE(Near(At(32, 32), 255, 0, 0));  // no damage yet
    o->SetDamage(0, 0.02f);  // below the step of 0.04: nothing
    EXPECT_EQ(d->IndexCount, 0);
    o->SetDamage(1, 1.0f);  // another key
    EXPECT_EQ(d->IndexCount, 0);

    SeedRandom(1);
    o->SetDamage(0, 1.0f);
    EXPECT_EQ(d->BurntCount, 5);
    EXPECT_EQ(d->IndexCount, 12);
    EXPECT_EQ(d->VertexCount, 5);
    Frame();
    // White texture x grey 0.9..1.0 over the whole square.
    for (auto p : {std::pair<int, int>{32, 32}, {26, 28}, {38, 37}}) {
        DWORD c = At(p.first, p.second);
        EXPECT_GE((int)((c >> 16) & 255), 228) << p.first << ", " << p.second;
        EXPECT_GE((int)((c >> 8) & 255), 228) << p.first << ", " << p.second;
        EXPECT_EQ((c >> 8) & 255, c & 255) << p.first << ", " << p.second;
    }
    EXPECT_TRUE(Near(At(20, 32), 0, 0, 0));

    // Lower damage resets first, then ignites afresh: fewer points.
    SeedRandom(3);
    o->SetDamage(0, 0.3f);
    EXPECT_LT(d->BurntCount, 5);
    EXPECT_EQ(d->LastLevel, 0.3f);
    // Switched off in the display flags: the square alone.
    Settings.Display_Flags &= ~0x2000u;
    Frame();
    EXPECT_TRUE(Near(At(32, 32), 255, 0, 0));
    ds->StencilShadows = stencil;
}

TEST_F(SceneDevice, APopulatedSceneDrawsAgainAfterADeviceReset)
{
    Settings.Display_Flags |= 0x2000;
    CreateDirectoryA((dir + "fx").c_str(), nullptr);
    ASSERT_TRUE(HsWriteFile(dir + "fx\\damage.tex", WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0xFF}}}})));
    bool stencil = ds->StencilShadows;
    ds->StencilShadows = false;
    SMeshObject* o = Place(Mesh(DecalSquare()), DVector{-1.5f, 0, 4});
    ASSERT_TRUE(o);
    ASSERT_TRUE(o->CreateDamageDecals(0, "fx\\damage", 1.0f, 0, 0x00FFFFFF, 0, 0));
    SeedRandom(1);
    o->SetDamage(0, 1.0f);
    SMeshObject* dot = Place(Mesh(Square(0.001f, 1, 1, 1, 0)), DVector{(52.5f / 32 - 1) * 64, 0.5f / 32 * 64 * -1, 64});
    ASSERT_TRUE(dot);
    dot->Color = DColor{0, 1, 1, 1};
    SMeshObject* g = Place(Mesh(Square(0.5f, 0, 1, 0, 0)), DVector{1.5f, 1.5f, 4});
    ASSERT_TRUE(g);
    Frame();
    std::vector<DWORD> before = px;
    EXPECT_GE((int)((At(20, 32) >> 8) & 255), 228);  // the decal
    EXPECT_TRUE(Near(At(52, 32), 0, 255, 255));     // the point
    EXPECT_TRUE(Near(At(44, 20), 0, 255, 0));        // the green square

    ASSERT_TRUE(ds->Reset());
    ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    light->Apply();
    light->Enable(true);
    Frame();
    EXPECT_EQ(px, before);
    ds->StencilShadows = stencil;
}

TEST_F(SceneDevice, DeleteAllEmptiesThePointBufferAndTheSceneDrawsOn)
{
    Place(Mesh(Square(0.001f, 1, 1, 1, 0)), DVector{0.5f / 32 * 64, -0.5f / 32 * 64, 64});
    Frame();
    ASSERT_TRUE(scene->Points);
    EXPECT_GT(scene->Points->Capacity, 0);
    EXPECT_TRUE(Near(At(32, 32), 255, 255, 255));
    scene->DeleteAll();
    EXPECT_EQ(scene->Objects->count, 0);
    EXPECT_EQ(scene->Points->Capacity, 0);
    EXPECT_EQ(scene->Points->Buffer, nullptr);
    Frame();
    EXPECT_TRUE(Near(At(32, 32), 0, 0, 0));
    Place(Mesh(Square(0.001f, 1, 1, 1, 0)), DVector{0.5f / 32 * 64, -0.5f / 32 * 64, 64});
    Frame();
    EXPECT_TRUE(Near(At(32, 32), 255, 255, 255));
}

// Objects that record which of their slots the render passes call, with
// the scene's pass flags at the time.
struct Probe : SObject {
    std::string Name;
    std::vector<std::string>* Log = nullptr;
    bool Point = false;      // asks to be drawn as a point
    bool WantsStencil = false;

    std::string Pass() const
    {
        return Scene->StencilVolumePass ? "volume" : Scene->ShadowedPass ? "shadowed" : "main";
    }
    void PrepareRender() override
    {
        Log->push_back(Name + " prepare " + Pass());
        if (Point)
            DrawAsPoint = 1;
    }
    void Draw() override
    {
        Log->push_back(Name + " draw " + Pass());
        if (WantsStencil)
            Scene->StencilWanted = 1;
    }
};

TEST_F(SceneDevice, RenderPassesCallTheObjectsInTheirOrder)
{
    std::vector<std::string> log;
    auto make = [&](const char* name) {
        Probe* p = new Probe;
        p->Name = name;
        p->Log = &log;
        p->SObject::Init(scene, nullptr, OBJ_EFFECT);
        p->InEnvMap = 1;
        return p;
    };
    Probe* glass = make("glass");
    glass->Alpha = 0.5f;
    Probe* hull = make("hull");
    hull->CastsShadow = 1;
    hull->WantsStencil = true;
    Probe* speck = make("speck");
    speck->Point = true;
    speck->Alpha = 0.5f;
    speck->Position = DVector{0.5f / 32 * 8, -0.5f / 32 * 8, 8};
    Probe* off = make("off");
    off->Active = 0;
    off->CastsShadow = 1;
    Probe* hidden = make("hidden");
    hidden->Visible = 0;
    Probe* plain = make("plain");
    plain->InEnvMap = 0;

    ds->Stats.Points = 0;
    Frame();
    const std::vector<std::string> want = {
        "glass prepare main", "hull prepare main", "hull draw main", "speck prepare main",
        "hidden prepare main", "plain prepare main", "plain draw main",
        // pass B: translucent objects, without another prepare
        "glass draw main", "speck draw main",
        // the stencil passes: shadow casters only
        "hull prepare volume", "hull draw volume", "hull prepare shadowed", "hull draw shadowed",
    };
    EXPECT_EQ(log, want);
    EXPECT_EQ(ds->Stats.Points, 1);  // the speck, also drawn in pass B
    EXPECT_TRUE(Near(At(32, 32), 128, 128, 128, 2));

    // The environment-map pass: objects outside it are left out of both
    // passes, and no stencil pass runs.
    log.clear();
    scene->EnvPass = 1;
    Frame();
    scene->EnvPass = 0;
    const std::vector<std::string> env = {
        "glass prepare main", "hull prepare main", "hull draw main", "speck prepare main",
        "hidden prepare main", "glass draw main", "speck draw main",
    };
    EXPECT_EQ(log, env);
}

TEST_F(SceneDevice, VisibilityFollowsTheParentAndTheEye)
{
    DMesh* mesh = Mesh(Square(1, 1, 0, 0, 0));
    SMeshObject* parent = Place(mesh, DVector{0, 0, 4});
    SMeshObject* child = new SMeshObject;
    ASSERT_TRUE(child->Init(scene, mesh, parent, OBJ_SHIP));
    child->InheritVisibility = 1;
    child->InheritAlpha = 1;
    child->Size = 0.5f;
    parent->Alpha = 0.75f;
    Frame();
    EXPECT_EQ(child->Distance, parent->Distance);
    EXPECT_EQ(child->ProjectedSize, 0.5f * parent->ProjectedSize);
    EXPECT_EQ(child->Visible, 1);
    EXPECT_EQ(child->Alpha, 0.75f);
    // Culled parent, culled child.
    parent->Local = Translation(DVector{0, 0, -4});
    Frame();
    EXPECT_EQ(parent->Visible, 0);
    EXPECT_EQ(child->Visible, 0);
    // An object at the eye takes its own size as its projected size.
    parent->Local = IDENTITY_MATRIX;
    parent->Size = 3.0f;
    Frame();
    EXPECT_EQ(parent->Distance, 0.0f);
    EXPECT_EQ(parent->ProjectedSize, 3.0f);
}

TEST_F(SceneDevice, TheSceneDrivesTheEngineTheFlareSetAndTheScreenFlashes)
{
    BindEngineDevice();
    SEngine* engine = new SEngine;
    engine->SetEfxDefaults();
    ASSERT_TRUE(engine->Init(nullptr, ds, nullptr));
    SScene* s = new SScene;
    ASSERT_TRUE(s->Init(engine, nullptr, true));
    EXPECT_EQ(s->Device, ds);  // the engine's device
    EXPECT_EQ(s->Engine, engine);
    ASSERT_NE(s->Flares, nullptr);
    s->AdvanceFlares(0.25f);
    s->AdvanceFlares(0.25f);
    EXPECT_EQ(s->Flares->AccumulatedTime, 0.5f);
    s->CameraPosition = DVector{1, 2, 3};
    s->BaseView = Translation(DVector{-1, -2, -3});
    s->UpdateEngine(0.02f);
    if (engine->Sound) {
        EXPECT_EQ(engine->Sound->ListenerPosition.z, 3.0f);
        EXPECT_EQ(engine->Sound->ListenerView, s->BaseView);
    }
    // A flash added during the frame brightens it.
    engine->AddFlash(0, 1, DColor{0.2f, 0.1f, 0, 0});
    ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ds->BeginScene(false);
    s->Render();
    s->DrawFlares();
    s->DrawScreenFlashes();
    ds->EndScene();
    px = HsReadBackBuffer(ds);
    EXPECT_TRUE(Near(At(10, 50), 51, 26, 0, 2));
    delete s;
    delete engine;
    SEngine::DeleteParticles();
    EngineHooks = SEngineHooks();
}

}  // namespace
