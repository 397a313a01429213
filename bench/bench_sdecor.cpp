// A ship with 64 point flames, 32 surface flames and 100 blink points on
// Wine's Direct3D 9 device: per frame update, scene render and flare set
// render time with every flame burning.  Prints figures only.
#include "dflares.h"
#include "dflares9.h"
#include "dsettings.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hsfiles.h"
#include "mshbuilder.h"
#include "sefx.h"
#include "sengine.h"
#include "sscene.h"
#include "sshipmesh.h"

#include <chrono>
#include <cstdio>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns a 16 x 16 opaque white texture, or null when it cannot be created or locked.
DTexture* WhiteTexture(DSpace* ds)
{
    DTexture* t = DTexture::CreateEmpty(ds, 16, 16, TPF_A8R8G8B8, D3DPOOL_MANAGED, 0, false);
    if (!t || !t->Texture)
        return nullptr;
    D3DLOCKED_RECT lr;
    if (FAILED(t->Texture->LockRect(0, &lr, nullptr, 0)))
        return nullptr;
    // Rows are stepped by Pitch, which may be larger than the 64 bytes of pixels in a row.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ((DWORD*)((BYTE*)lr.pBits + y * lr.Pitch))[x] = 0xFFFFFFFFu;
    t->Texture->UnlockRect(0);
    return t;
}

// 32 one-triangle booster surfaces facing +z, a "boosters" set of 64
// pairs and four "blink" sets of 25 points.
DMesh* DecoratedMesh()
{
    // The mesh is put together in the builder, turned into file bytes and read back through
    // MeshFromMemory. push_back stores copies, so each level has to be complete before it is added
    // to the one above: surfaces to the lod, the lod to the part, the part to the file.
    msh::File f;
    msh::Lod lod;
    for (int i = 0; i < 32; ++i) {
        // Eight columns by four rows, one unit apart: i = 13 gives x = 1, y = -1. The triangles
        // are 0.8 wide, so neighbours do not touch.
        const float x = (float)(i % 8) - 4, y = (float)(i / 8) - 2;
        const float corners[3][2] = {{0, 0}, {0, 0.8f}, {0.8f, 0}};
        // Taken before the pushes, so they mark where this surface starts in the shared arrays.
        // Indices count from the start of the whole vertex array: surface 2 has first = 6 and
        // indices 6, 7, 8.
        const uint32_t first = (uint32_t)f.vertices.size(), fi = (uint32_t)f.indices.size();
        for (auto& c : corners) {
            msh::Vertex v;
            v.p[0] = x + c[0], v.p[1] = y + c[1];
            v.n[2] = -1;
            f.vertices.push_back(v);
        }
        for (uint16_t k = 0; k < 3; ++k)
            f.indices.push_back((uint16_t)(first + k));
        msh::Surface s;
        s.option = 1;
        s.prim = 2;
        s.emissive[0] = 1;
        s.lowest = first, s.count = 3, s.first = fi, s.prims = 1;
        lod.surfaces.push_back(s);
    }
    msh::Part part;
    part.lods.push_back(lod);
    msh::Point boosters;
    boosters.name = "boosters";
    boosters.data[3] = 0.5f;
    boosters.data[4] = 1.0f;
    // Each flame is two consecutive positions with the same x and y, at z -1 and -2, so their
    // order in the list matters. i = 17 gives x = -3.5, y = -0.5.
    for (int i = 0; i < 64; ++i) {
        const float x = (float)(i % 16) * 0.5f - 4, y = (float)(i / 16) * 0.5f - 1;
        boosters.positions.push_back({x, y, -1});
        boosters.positions.push_back({x, y, -2});
    }
    part.points.push_back(boosters);
    for (int k = 0; k < 4; ++k) {
        msh::Point blink;
        blink.name = "blink";
        blink.data[0] = 1, blink.data[1] = 0.2f, blink.data[2] = 0.2f;
        blink.data[3] = 0.00005f;
        blink.data[4] = 0.3f, blink.data[5] = 0.3f;
        for (int i = 0; i < 25; ++i)
            blink.positions.push_back({(float)i * 0.3f - 4, (float)k - 2, -0.5f});
        part.points.push_back(blink);
    }
    f.parts.push_back(part);
    msh::Node n;
    n.part = 1;
    f.nodes.push_back(n);
    std::string bytes = f.Build();
    DMeshReadOptions o;
    return MeshFromMemory("bench decor", bytes.data(), bytes.size(), o);
}

}  // namespace

int main()
{
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("DecorBench", "Software\\hullscope tests\\decorbench", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    InstallMeshDeviceHost();
    ds->BumpMapping = false;
    FileSystem = HsLooseFileSystem("");
    BindEngineDevice();
    BindEfxDevice();
    DMesh* mesh = DecoratedMesh();
    if (!mesh) {
        printf("no mesh\n");
        return 1;
    }
    SEngine* engine = new SEngine;
    engine->SetEfxDefaults();
    engine->Device = ds;
    EngineHooks.CreateDeviceParts(engine);
    // A reference into the engine's own table. The ship is given its address below, so the engine
    // has to outlive the scene that uses the ship.
    SEfxDef& def = engine->Efx[200];
    def.Id = 200;
    def.Flare.Type = 8;
    def.Flare.Size = 0.5f;
    def.Flare.Color = DColor{0.3f, 0.5f, 1, 1};
    def.Flare.Decay = -1.0f;
    DFlareSet* flares = new DFlareSet;
    flares->Init(ds);
    // Iterating by reference fills the set's own slots, each with a separate texture.
    for (DTexture*& t : flares->FlareTextures)
        t = WhiteTexture(ds);
    SScene* scene = new SScene;
    scene->InitCore();
    scene->Device = ds;
    scene->Engine = engine;
    scene->Flares = flares;
    PerspectiveMatrix(&scene->Projection, 1.0f, 10000.0f, 3.14159265f / 2, ds->Aspect);
    scene->BaseView = IDENTITY_MATRIX;
    SShipMesh* ship = new SShipMesh;
    ship->Init(scene, mesh, true, true, OBJ_SHIP);
    ship->Local = Translation(DVector{0, 0, 12});
    ship->FlameDef = &def;
    ship->FlameEffectScale = 1.0f;
    ship->ThrustDivisor = 1.0f;
    ship->Acceleration = DVector{0, 0, 0.8f};
    scene->InitAll();
    // Counted from the ship after InitAll, so the printed figures are what was really built from
    // the mesh, not the numbers the builder asked for.
    int points = 0;
    for (SBlinkLight* l = ship->Lights.head; l; l = l->next)
        points += (int)l->FlareCount;
    int point = 0, surface = 0;
    for (SBoosterFlame* f = ship->Flames.head; f; f = f->next)
        (f->Surface ? surface : point)++;
    double update = 0, render = 0, flare = 0;
    const int frames = 200;
    int effects = 0;
    // 1.2 s first, so every main flame is past its ignition delay.
    for (int f = -72; f < frames; ++f) {
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ds->BeginScene(false);
        const double t0 = Now();
        scene->Update(1.0f / 60);
        const double t1 = Now();
        scene->Render();
        const double t2 = Now();
        // The flares are drawn with an identity world matrix, whatever the scene render left set.
        // This call and the time step below fall after t2, so they count as flare time.
        ds->SetWorld(IDENTITY_MATRIX);
        // Set by hand in every frame to the same 1/60 s step that Update gets.
        flares->AccumulatedTime = 1.0f / 60;
        scene->DrawFlares();
        const double t3 = Now();
        ds->EndScene();
        // Present comes after t3 and Clear before t0, so neither is in the figures. Direct3D 9 may
        // queue drawing commands, so the times are those of the calls, not of the finished
        // drawing.
        ds->Device->Present(nullptr, nullptr, nullptr, nullptr);
        if (f >= 0) {
            update += t1 - t0;
            render += t2 - t1;
            flare += t3 - t2;
        }
    }
    // Looks at the state after the last frame: a flame counts as burning when it holds an effect.
    for (SBoosterFlame* f = ship->Flames.head; f; f = f->next)
        effects += f->Effect != nullptr;
    // The sums are in seconds over 200 frames: 0.4 s in total prints as 2.000 ms per frame.
    printf("%d point flames (%d effects burning), %d surface flames, %d blink points: update %8.3f ms  "
           "scene render %8.3f ms  flares %8.3f ms/frame\n",
           point, effects, surface, points, update * 1e3 / frames, render * 1e3 / frames, flare * 1e3 / frames);
    // The scene goes before the engine whose effect definition its ship points to, and the mesh,
    // device and window go after both. The hooks are reset to empty ones before the device is
    // deleted.
    delete scene;
    delete engine;
    EfxHooks = SEfxHooks{};
    EngineHooks = SEngineHooks{};
    mesh->Release();
    delete mesh;
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    return 0;
}
