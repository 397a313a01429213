// Mesh objects with animated nodes on Wine's Direct3D 9 device: 200 objects
// of 20 nodes each, every node keyed in a wrapping "def" sequence, per
// frame update and render time.  Prints figures only.
#include "dsettings.h"
#include "hsfiles.h"
#include "hsdevice.h"
#include "mshbuilder.h"
#include "smeshobject.h"
#include "sscene.h"

#include <chrono>
#include <cstdio>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 20 nodes in a chain, each with a quad part of its own and a yaw track.
DMesh* JointedMesh()
{
    msh::File f;
    for (int i = 0; i < 20; ++i) {
        // Index of this quad's first vertex in the shared list, taken before the four are added:
        // 12 for node 3.
        uint32_t first = (uint32_t)f.vertices.size();
        const float pos[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (auto& p : pos) {
            msh::Vertex v;
            // Shifts each quad one unit further along x, so quad i covers i to i + 1.
            v.p[0] = p[0] + i, v.p[1] = p[1];
            v.n[2] = -1;
            f.vertices.push_back(v);
        }
        uint32_t fi = (uint32_t)f.indices.size();
        // Two triangles over the quad's four corners, offset to its own vertices: node 1 gets 4,
        // 6, 5 and 4, 7, 6. The 80 vertices in all fit 16-bit indices easily.
        for (uint16_t k : {0, 2, 1, 0, 3, 2})
            f.indices.push_back((uint16_t)(first + k));
        msh::Surface s;
        s.lowest = first, s.count = 4, s.first = fi, s.prims = 2;
        msh::Lod lod;
        lod.surfaces.push_back(s);
        msh::Part part;
        // Part ids start at 1, and the node below uses the same i + 1 to refer to its part.
        part.id = (uint16_t)(i + 1);
        part.lods.push_back(lod);
        f.parts.push_back(part);
        msh::Node n;
        n.id = (uint32_t)(i + 1);
        // Node ids also start at 1, so i is the id of the node before. The first node gets parent
        // 0, which no node has as its id, and so becomes the root.
        n.parent = (uint32_t)i;
        n.name = "joint";
        n.part = (uint16_t)(i + 1);
        msh::Track yaw;
        yaw.channel = 3;
        // Keys are value, then time: the yaw goes from 0 to 0.3 at time 1 and back to 0 at time 2,
        // so it joins up when the sequence wraps. The x track ends at 1 and jumps back to 0.
        yaw.keys = {{0, 0}, {0.3f, 1}, {0, 2}};
        msh::Track x;
        x.channel = 0;
        x.keys = {{0, 0}, {1, 2}};
        n.tracks = {x, yaw};
        f.nodes.push_back(n);
    }
    // Spans times 0 to 2, the same range as the keys of both tracks.
    f.sequences = {{"def", 0, 2}};
    std::string bytes = f.Build();
    DMeshReadOptions o;
    return MeshFromMemory("bench joints", bytes.data(), bytes.size(), o);
}

}  // namespace

int main()
{
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("MeshObjectBench", "Software\\hullscope tests\\meshbench", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    InstallMeshDeviceHost();
    ds->BumpMapping = false;  // no "fx\\illum_map" to load
    FileSystem = HsLooseFileSystem("");
    DMesh* mesh = JointedMesh();
    if (!mesh) {
        printf("no mesh\n");
        return 1;
    }
    SScene* scene = new SScene;
    scene->Init(nullptr, ds, false);
    PerspectiveMatrix(&scene->Projection, 1.0f, 10000.0f, 3.14159265f / 2, ds->Aspect);
    for (int i = 0; i < 200; ++i) {
        SMeshObject* o = new SMeshObject;
        o->Init(scene, mesh, nullptr, OBJ_SHIP);
        // Ten rows of twenty, 3 units apart: object 47 stands at x -9, y -9.
        o->Local = Translation(DVector{(float)(i % 20) * 3 - 30, (float)(i / 20) * 3 - 15, 60});
        o->PlaySequencesByName("def", false, true, 0);
    }
    scene->InitAll();
    int objects = scene->Objects->count;
    double update = 0, render = 0;
    const int frames = 100;
    // Frames -5 to -1 warm up and are drawn but not added to the sums, which leaves exactly 100
    // counted frames.
    for (int f = -5; f < frames; ++f) {
        // Reset every frame, so the triangle count printed at the end is that of the last frame
        // alone.
        ds->Stats = DStats{};
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ds->BeginScene(false);
        // The clock readings enclose only Update and Render. Clear, EndScene and Present stay
        // outside, and since the device may work on after the calls return, the render figure is
        // time spent in the calls.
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
    printf("200 mesh objects x 20 nodes (%d scene objects): update %8.3f ms  render %8.3f ms  total %8.3f ms/frame"
           "  (%d triangles)\n",
           objects, update * 1e3 / frames, render * 1e3 / frames, (update + render) * 1e3 / frames,
           ds->Stats.Triangles);
    // The scene goes before the mesh its objects were made from, and both before the device.
    delete scene;
    mesh->Release();
    delete mesh;
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    return 0;
}
