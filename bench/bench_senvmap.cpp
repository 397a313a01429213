// Frame time on Wine's Direct3D 9 device with the shadow map drawn each
// frame and without it, and the time of one environment cube render (six
// faces), over 50 mesh objects in view.  Prints figures only.
#include "dsettings.h"
#include "hsdevice.h"
#include "hsfiles.h"
#include "mshbuilder.h"
#include "senvmap.h"
#include "smeshobject.h"
#include "sscene.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double Now()
{
    // Seconds from an arbitrary start; only the difference of two calls has a meaning.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main()
{
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("EnvMapBench", "Software\\hullscope tests\\envmapbench", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    InstallMeshDeviceHost();
    ds->BumpMapping = false;  // no "fx\\illum_map" to load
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
    SScene* scene = new SScene;
    scene->Init(nullptr, ds, false);
    // With a 90 degree field of view the visible half height equals the depth, so at the nearest
    // depth of 8 the object positions, within 4.5 across and 2 up or down, are well in view.
    PerspectiveMatrix(&scene->Projection, 1.0f, 1000.0f, 3.14159265f / 2, ds->Aspect);
    scene->BaseView = IDENTITY_MATRIX;
    std::vector<SObject*> casters;
    for (int i = 0; i < 50; ++i) {
        SMeshObject* o = new SMeshObject;
        o->Init(scene, mesh, nullptr, OBJ_SHIP);
        // Five rows of ten at three depths: object 37 stands at x 2.5, y 1, z 9.
        o->Local = Translation(DVector{(float)(i % 10) - 4.5f, (float)(i / 10) - 2.0f, 8.0f + (float)(i % 3)});
        casters.push_back(o);
    }
    scene->InitAll();
    // The items draw: they are what the cube's pass takes.
    for (SObject* o : casters) {
        o->InEnvMap = 1;
        // The cast holds because the loop above puts nothing but SMeshObject into casters.
        for (SMeshItem* i = static_cast<SMeshObject*>(o)->Items.head; i; i = i->next)
            i->InEnvMap = 1;
    }
    scene->InitAll();
    SShadowMap* shadow = SShadowMap::Acquire(ds);
    SEnvMap* env = SEnvMap::Acquire(ds);
    if (!shadow || !env) {
        printf("no shadow map or environment map\n");
        return 1;
    }
    shadow->LightDirection = DVector{0.3f, -0.2f, 1.0f};
    env->Scene = scene;
    // A square 90 degree view per face makes the six faces meet at their edges and cover every
    // direction.
    PerspectiveMatrix(&env->Projection, 1.0f, 500000.0f, 3.14159265f / 2, 1.0f);
    env->BaseView = IDENTITY_MATRIX;

    auto frame = [&](bool shadows) {
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ds->BeginScene(false);
        scene->Update(1.0f / 60);
        // Comes after Update, so the map is drawn from this frame's positions, and before the
        // scene's own render. No object is given the map here, so the on and off figures differ by
        // the cost of drawing it.
        if (shadows)
            shadow->Render(casters.data(), (int)casters.size());
        scene->Render();
        ds->EndScene();
        ds->Device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    // Both paths once before any figure: the first frames build the
    // driver's programs.
    for (int i = 0; i < 20; ++i) {
        frame(false);
        frame(true);
    }
    // Each mode is measured twice in alternation, so a drift over the run shows as a gap between
    // two figures of the same mode.
    for (bool shadows : {false, true, false, true}) {
        // Untimed frames after each switch, so that work still queued from the other mode falls
        // outside the figure.
        for (int i = 0; i < 20; ++i)
            frame(shadows);
        const int frames = 60;
        double t0 = Now();
        for (int i = 0; i < frames; ++i)
            frame(shadows);
        double t = (Now() - t0) / frames;
        printf("frame, 50 objects, shadow map %-3s (%d x %d): %8.3f ms\n", shadows ? "on" : "off", shadow->Width,
               shadow->Width, t * 1e3);
    }
    for (int i = 0; i < 3; ++i) {
        ds->BeginScene(false);
        env->Render();
        ds->EndScene();
    }
    const int renders = 30;
    double t0 = Now();
    for (int i = 0; i < renders; ++i) {
        ds->BeginScene(false);
        env->Render();
        ds->EndScene();
    }
    // The device works ahead: a read of one face waits for every render.
    DXSurface* s = nullptr;
    // Negative Z is the last face in Direct3D's order. GetCubeMapSurface adds a reference, hence
    // the Release; the time is taken only after the read, which is thus part of the average.
    if (SUCCEEDED(env->Map->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &s))) {
        HsReadSurface(ds, s);
        s->Release();
    }
    double t = (Now() - t0) / renders;
    printf("SEnvMap::Render, 6 faces of %d x %d, 50 objects: %8.3f ms\n", env->Width, env->Width, t * 1e3);

    // The maps, scene and mesh go before the device they were made with, and the window goes last
    // because the device presents to it.
    env->Release();
    shadow->Release();
    delete scene;
    mesh->Release();
    delete mesh;
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    return 0;
}
