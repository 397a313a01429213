// Scene update and render time on Wine's Direct3D 9 device for 100, 1,000
// and 5,000 mesh objects spread over the view (near ones drawn in detail,
// far ones gathered as points), and the same with objects destroyed (and
// replaced) during the update, which restarts the update scan each time.
// Prints figures only.
#include "dsettings.h"
#include "hsfiles.h"
#include "hsdevice.h"
#include "mshbuilder.h"
#include "smeshobject.h"
#include "sscene.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

DMesh* QuadMesh()
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces[0].texture = "";
    std::string bytes = f.Build();
    DMeshReadOptions o;
    return MeshFromMemory("bench quad", bytes.data(), bytes.size(), o);
}

SMeshObject* Place(SScene* scene, DMesh* mesh, int i)
{
    SMeshObject* o = new SMeshObject;
    o->Init(scene, mesh, nullptr, OBJ_SHIP);
    o->Init();
    // A grid of columns receding from z 5 to z 2,000: a tenth near enough
    // to draw in detail, the rest far points.
    float z = 5.0f + (float)(i % 100) * (i % 10 == 0 ? 0.2f : 20.0f);
    o->Local = Translation(DVector{(float)(i % 37) - 18.0f, (float)((i / 37) % 23) - 11.0f, z} * (z / 20.0f));
    return o;
}

// Destroys one other object per update and puts a new one at the end of
// the list, so the count stays and every destruction restarts the scan.
struct Reaper : SObject {
    DMesh* Mesh = nullptr;
    int* Serial = nullptr;
    void Update(float dt) override
    {
        SObject::Update(dt);
        SObject* victim = nullptr;
        for (SObject* o = Scene->Objects->head; o; o = o->SceneNext)
            if (o->TypeId == OBJ_SHIP && o->UpdatedThisFrame) {
                victim = o;
                break;
            }
        if (victim) {
            delete victim;
            Place(Scene, Mesh, (*Serial)++);
        }
    }
};

}  // namespace

int main()
{
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("SceneBench", "Software\\hullscope tests\\scenebench", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    InstallMeshDeviceHost();
    ds->BumpMapping = false;  // no "fx\\illum_map" to load
    FileSystem = HsLooseFileSystem("");
    DMesh* mesh = QuadMesh();
    for (int reapers : {0, 10, 100}) {
        for (int n : {100, 1000, 5000}) {
            SScene* scene = new SScene;
            scene->Init(nullptr, ds, false);
            PerspectiveMatrix(&scene->Projection, 1.0f, 10000.0f, 3.14159265f / 2, ds->Aspect);
            int serial = 0;
            for (; serial < n; ++serial)
                Place(scene, mesh, serial);
            for (int r = 0; r < reapers; ++r) {
                Reaper* k = new Reaper;
                k->SObject::Init(scene, nullptr, OBJ_EFFECT);
                k->Mesh = mesh;
                k->Serial = &serial;
            }
            double update = 0, render = 0;
            int frames = n >= 5000 ? 20 : 60;
            for (int f = -5; f < frames; ++f) {
                ds->Stats = DStats{};
                ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
                ds->BeginScene(false);
                double t0 = Now();
                scene->Update(1.0f / 60);
                double t1 = Now();
                scene->Render();
                double t2 = Now();
                ds->EndScene();
                ds->Device->Present(nullptr, nullptr, nullptr, nullptr);
                if (f >= 0) {
                    update += t1 - t0;
                    render += t2 - t1;
                }
            }
            int points = ds->Stats.Points;
            printf("objects %5d, destroyed per frame %3d: update %8.3f ms  render %8.3f ms  total %8.3f ms/frame"
                   "  (%d drawn as points)\n",
                   n, reapers, update * 1e3 / frames, render * 1e3 / frames, (update + render) * 1e3 / frames,
                   points);
            delete scene;
        }
    }
    mesh->Release();
    delete mesh;
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    return 0;
}
