// One shield with 20 hits on Wine's Direct3D 9 device at grid sizes 5 and
// 16: per frame update and draw time (every hit rewrites the vertex
// buffer), and the portable per-hit arithmetic alone.  Prints figures only.
#include "dsettings.h"
#include "sefx.h"
#include "sengine.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hsfiles.h"
#include "mshbuilder.h"
#include "sscene.h"
#include "sshield.h"
#include "sshipmesh.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Seconds on a steady clock. Only the difference between two readings means anything, and Run
// scales the differences to milliseconds when it prints.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Builds a mesh file image in memory and parses it. The mesh belongs to main, which uses it for
// both runs and then releases and deletes it.
DMesh* SquareMesh()
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces[0].texture.clear();
    std::string bytes = f.Build();
    DMeshReadOptions o;
    return MeshFromMemory("bench ship", bytes.data(), bytes.size(), o);
}

// Keeps 20 strong hits alive (a finished one is replaced at once).
void FillHits(SShield* s)
{
    // The loop has no count of its own and ends only when AddHit returns false, so it relies on
    // the shield refusing a hit once it has no room.
    const DMatrix turn = MatrixRotationY(3.14159265f);
    while (s->AddHit(0, 10.0f, &turn)) {
    }
}

// Measures one grid size in a scene of its own, first on the device and then the arithmetic alone,
// which reuses the hits left by the last frame.
void Run(DSpace* ds, DMesh* mesh, int grid)
{
    SScene* scene = new SScene;
    scene->Init(nullptr, ds, false);
    PerspectiveMatrix(&scene->Projection, 1.0f, 10000.0f, 3.14159265f / 2, ds->Aspect);
    SShipMesh* ship = new SShipMesh;
    ship->Init(scene, mesh, false, false, OBJ_SHIP);
    ship->Local = Translation(DVector{0, 0, 10});
    ship->ShipRadius = 3.0f;
    SShield* shield = new SShield;
    shield->Init(scene, ship, 1.0471976f, grid, 1, true);
    shield->Layers[0].Weight = 0.0f;
    scene->InitAll();
    double update = 0, draw = 0;
    const int frames = 300;
    // Frames -10 to -1 warm up and are left out of the sums by the f >= 0 test below, so 310
    // frames run and 300 are counted.
    for (int f = -10; f < frames; ++f) {
        FillHits(shield);
        // Cleared every frame, so the triangle count printed after the loop belongs to the last
        // frame alone.
        ds->Stats = DStats{};
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ds->BeginScene(false);
        // Runs before t0, so its cost is in neither figure. It passes a zero time step; the 1/60 s
        // step goes to the shield directly below.
        scene->Update(0.0f);  // the ship's box and the fit
        // The shield is drawn directly and not through scene->Render, so the matrices are set
        // here.
        ds->SetProjection(scene->Projection);
        ds->SetView(IDENTITY_MATRIX);
        const double t0 = Now();
        shield->Update(1.0f / 60);
        // Refills what the update finished, so that the draw sees a full set. This cost counts as
        // update time.
        FillHits(shield);
        const double t1 = Now();
        shield->Draw();
        const double t2 = Now();
        ds->EndScene();
        ds->Device->Present(nullptr, nullptr, nullptr, nullptr);
        if (f >= 0) {
            update += t1 - t0;
            draw += t2 - t1;
        }
    }
    printf("shield n = %2d, %d hits (%d vertices, %d triangles each): update %8.4f ms  draw %8.4f ms/frame"
           "  (%d triangles drawn)\n",
           grid, shield->Hits.ActiveHits, shield->VertexCount, shield->TriangleCount, update * 1e3 / frames,
           draw * 1e3 / frames, ds->Stats.Triangles);

    // The arithmetic of one frame's hits without the device.
    std::vector<SShieldVertex> v(shield->VertexCount);
    const int rounds = 2000;
    // Volatile, so the compiler cannot drop the loop's work as unused.
    volatile float sink = 0;
    const double c0 = Now();
    for (int r = 0; r < rounds; ++r)
        for (const SShieldHit& h : shield->Hits.Slots) {
            const DColor32 c = ShieldHitColor(h, 0.0f, 0.0f, 1.0f);
            // Every hit overwrites the same array in system memory; no vertex buffer is touched.
            ShieldWriteVertices(shield->UnitCap, shield->GridSize, c, ShieldHitFrame(h), v.data());
            const DMatrix w = ShieldHitWorld(h, 0.0f, 0.0f, false, shield->World);
            sink = sink + v[0].u + w._11;
        }
    const double c1 = Now();
    printf("shield n = %2d: vertices and matrix for 20 hits %8.4f ms\n", grid, (c1 - c0) * 1e3 / rounds);
    delete scene;
}

}  // namespace

int main()
{
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("ShieldBench", "Software\\hullscope tests\\shieldbench", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    InstallMeshDeviceHost();
    BindEngineDevice();
    BindEfxDevice();
    ds->BumpMapping = false;
    FileSystem = HsLooseFileSystem("");
    DMesh* mesh = SquareMesh();
    if (!mesh) {
        printf("no mesh\n");
        return 1;
    }
    Run(ds, mesh, 5);
    Run(ds, mesh, 16);
    mesh->Release();
    delete mesh;
    // Both hook tables go back to their default values before the device is deleted.
    EfxHooks = SEfxHooks{};
    EngineHooks = SEngineHooks{};
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    return 0;
}
