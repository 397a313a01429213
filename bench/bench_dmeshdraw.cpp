// Draws one mesh group of 300 surfaces on the real Direct3D 9 device under
// Wine and prints the CPU time per group draw and the state calls per
// surface (made, and passed on to the device by DS's caches), for the
// shader path and for the fixed-function path.
//
// The group: 300 small quads in one vertex and index buffer, four textures
// through the mesh's texture slots in runs of five surfaces, every tenth
// surface untextured, every fourth translucent (drawn after the opaque
// ones), one lamp-level and one light.
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "mshbuilder.h"

#include <cstdio>
#include <string>

namespace {

double Seconds()
{
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return (double)c.QuadPart / (double)f.QuadPart;
}

msh::File Group(int surfaces)
{
    msh::File f;
    msh::Part part;
    msh::Lod lod;
    for (int i = 0; i < surfaces; ++i) {
        float x = (float)(i % 20) / 10 - 1, y = (float)(i / 20) / 8 - 1;
        uint32_t first = (uint32_t)f.vertices.size();
        const float pos[4][2] = {{0, 0}, {0.09f, 0}, {0.09f, 0.1f}, {0, 0.1f}};
        for (auto& p : pos) {
            msh::Vertex v;
            v.p[0] = x + p[0], v.p[1] = y + p[1], v.p[2] = 0.5f;
            v.t[0] = 1, v.bn[1] = 1;
            f.vertices.push_back(v);
        }
        msh::Surface s;
        s.diffuse[3] = i % 4 == 3 ? 0.5f : 1.0f;
        s.first = (uint32_t)f.indices.size();
        for (uint16_t k : {0, 1, 2, 0, 2, 3})
            f.indices.push_back((uint16_t)(first + k));
        s.lowest = first, s.count = 4, s.prims = 2;
        lod.surfaces.push_back(s);
    }
    part.lods.push_back(lod);
    f.parts.push_back(part);
    msh::Node n;
    n.part = 1;
    f.nodes.push_back(n);
    return f;
}

void Run(const char* name, DSpace* ds, DMesh* m, int frames)
{
    DMeshPart* p = m->Parts.head;
    ds->BeginScene(true);
    p->Draw(0, 1, true, true, 0, 1);
    ds->EndScene();
    ds->CacheStats = DCacheStats{};
    double t0 = Seconds();
    for (int f = 0; f < frames; ++f) {
        ds->BeginScene(true);
        p->Draw(0, 1, true, true, 0, 1);
        ds->EndScene();
    }
    double t = Seconds() - t0;
    int surfaces = p->Groups.head->Surfaces.count;
    double draws = (double)frames * surfaces;
    printf("%-16s %d surfaces  %.1f us/group  %.2f us/surface  state calls/surface %.1f  passed %.1f\n", name,
           surfaces, t / frames * 1e6, t / draws * 1e6, (double)ds->CacheStats.StateSets / draws,
           (double)ds->CacheStats.StatesPassed / draws);
}

}  // namespace

int main()
{
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("HsBenchMeshDraw", "Software\\hullscope tests\\bench", 320, 240, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    InstallMeshDeviceHost();
    DLight* light = DLight::Create(ds);
    light->Light.Type = D3DLIGHT_DIRECTIONAL;
    light->Light.Direction = {0, 0, -1};
    light->Light.Diffuse = {1, 1, 1, 1};
    light->Apply();
    light->Enable(true);
    ds->SetRenderState(D3DRS_LIGHTING, TRUE);

    // Bump mapping would want "fx\\illum_map", which the bench has no file for.
    ds->BumpMapping = false;
    std::string bytes = Group(300).Build();
    DMeshReadOptions o;
    DMesh* m = MeshFromMemory("bench", bytes.data(), bytes.size(), o);
    if (!m) {
        printf("no mesh\n");
        return 1;
    }
    DTexture* textures[4];
    for (int i = 0; i < 4; ++i) {
        textures[i] = DTexture::CreateEmpty(ds, 64, 64, TPF_X8R8G8B8, D3DPOOL_MANAGED, 0, false);
        m->MeshTextures[i] = textures[i];
    }
    int i = 0;
    for (DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head; s; s = s->next, ++i)
        s->TextureSlot = i % 10 == 9 ? -1 : (i / 5) % 4;
    m->LampLevel = 0.8f;

    const int FRAMES = 200;
    m->Detailed = true;
    Run("shaders", ds, m, FRAMES);
    m->Detailed = false;
    Run("fixed function", ds, m, FRAMES);

    delete m;
    for (DTexture* t : textures)
        t->Release();
    light->Enable(false);
    delete light;
    MeshHost = DefaultMeshHost();
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    return 0;
}
