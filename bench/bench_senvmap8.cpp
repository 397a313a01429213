// Frame time on Wine's Direct3D 8 device with the shadow map and without
// it, over 50 mesh objects in view: off, the depth pass alone (drawn, but
// no object samples the map), and on (every object also takes its shadow
// pass through the map), with the triangles and the state calls of one
// frame and the time of the depth pass by itself.  Prints figures only.
#include "benchwin.h"
#include "dsettings.h"
#include "hsdevice.h"
#include "hsfiles.h"
#include "mshbuilder.h"
#include "senvmap.h"
#include "smeshobject.h"
#include "sscene.h"

#include <cstdio>
#include <vector>

int main()
{
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("EnvMap8Bench", "Software\\hullscope tests\\envmap8bench", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    InstallMeshDeviceHost();
    ds->BumpMapping = false;  // no "fx\\illum_map" to load
    ds->FullDetail = true;    // every object detailed: drawn through the shaders, shadowed
    FileSystem = HsLooseFileSystem("");
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces[0].texture = "";
    std::string bytes = f.Build();
    DMeshReadOptions options;
    DMesh* mesh = MeshFromMemory("bench quad", bytes.data(), bytes.size(), options);
    if (!mesh) {
        printf("no mesh\n");
        return 1;
    }
    DLight* light = DLight::Create(ds);
    light->Light.Type = D3DLIGHT_DIRECTIONAL;
    light->Light.Direction = {0.3f, -0.2f, 1.0f};
    light->Light.Diffuse = {0.8f, 0.8f, 0.8f, 1};
    light->Apply();
    light->Enable(true);
    SScene* scene = new SScene;
    scene->Init(nullptr, ds, false);
    PerspectiveMatrix(&scene->Projection, 1.0f, 1000.0f, 3.14159265f / 2, ds->Aspect);
    scene->BaseView = IDENTITY_MATRIX;
    std::vector<SObject*> casters;
    std::vector<SMeshObject*> objects;
    for (int i = 0; i < 50; ++i) {
        SMeshObject* o = new SMeshObject;
        o->Init(scene, mesh, nullptr, OBJ_SHIP);
        o->Local = Translation(DVector{(float)(i % 10) - 4.5f, (float)(i / 10) - 2.0f, 8.0f + (float)(i % 3)});
        casters.push_back(o);
        objects.push_back(o);
    }
    scene->InitAll();
    SShadowMap* shadow = SShadowMap::Acquire(ds);
    if (!shadow) {
        printf("no shadow map\n");
        return 1;
    }
    shadow->LightDirection = DVector{0.3f, -0.2f, 1.0f};
    printf("Direct3D 8, 640 x 480, shader model 1.1: %s, shadow map %d x %d (%s)\n", ds->Shader11 ? "yes" : "no",
           shadow->Width, shadow->Width, shadow->FloatForm ? "float" : "24-bit depth texture");

    enum Mode { OFF, DEPTH_PASS, ON };
    const char* names[] = {"off", "depth pass only", "on"};
    auto frame = [&](Mode mode) {
        for (SMeshObject* o : objects)
            o->ShadowMap = mode == ON ? shadow : nullptr;
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ds->BeginScene(false);
        scene->Update(1.0f / 60);
        if (mode != OFF)
            shadow->Render(casters.data(), (int)casters.size());
        scene->Render();
        ds->EndScene();
        ds->Device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    // Every path once before any figure: the first frames build the
    // driver's programs.
    for (int i = 0; i < 20; ++i)
        for (Mode m : {OFF, DEPTH_PASS, ON})
            frame(m);
    for (int round = 0; round < 2; ++round) {
        for (Mode m : {OFF, DEPTH_PASS, ON}) {
            for (int i = 0; i < 20; ++i)
                frame(m);
            ds->Stats = DStats();
            DCacheStats before = ds->CacheStats;
            frame(m);
            int triangles = ds->Stats.Triangles;
            long long states = (long long)(ds->CacheStats.StateSets - before.StateSets);
            long long passed = (long long)(ds->CacheStats.StatesPassed - before.StatesPassed);
            const int frames = 60;
            double t0 = BenchMs();
            for (int i = 0; i < frames; ++i)
                frame(m);
            double t = (BenchMs() - t0) / frames;
            printf("frame, 50 objects, shadow map %-15s: %8.3f ms  (%d triangles, %lld state calls, %lld to the "
                   "device)\n",
                   names[m], t, triangles, states, passed);
        }
    }
    // The depth pass alone; a read of the back buffer waits for the device.
    const int renders = 60;
    double t0 = BenchMs();
    for (int i = 0; i < renders; ++i) {
        ds->BeginScene(false);
        shadow->Render(casters.data(), (int)casters.size());
        ds->EndScene();
    }
    HsReadBackBuffer(ds);
    printf("SShadowMap::Render, 50 objects into %d x %d: %8.3f ms\n", shadow->Width, shadow->Width,
           (BenchMs() - t0) / renders);

    shadow->Release();
    delete scene;
    light->Enable(false);
    delete light;
    mesh->Release();
    delete mesh;
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    return 0;
}
