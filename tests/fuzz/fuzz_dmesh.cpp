// libFuzzer target of the .msh reader: any byte string either loads or
// fails; a loaded mesh is then walked through the geometry that reads its
// records (bounds, radius, matrices, tangents, stats, random points,
// silhouettes), so that a record the reader let through cannot make them
// read out of bounds.  The first byte picks the detail drop.
#include "dmesh.h"

#include <cstddef>
#include <cstdint>

namespace {

// Every texture is found, so that the textured paths run too.
struct FuzzHost : DMeshHost {
    uint8_t store[16];
    DTexture* GetTexture(const char*) override { return (DTexture*)store; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzHost host;
    static DShadowWorkspace* ws = new DShadowWorkspace;
    if (size < 1)
        return 0;
    MeshHost = &host;
    DMeshReadOptions options;
    options.DetailDrop = data[0] % 4;
    DMesh* mesh = MeshFromMemory("fuzz", data + 1, size - 1, options);
    if (!mesh)
        return 0;
    mesh->GetRadius(IDENTITY_MATRIX);
    DMeshStats stats;
    mesh->GetStats(&stats);
    mesh->GetRandomPoint();
    for (DMeshNode* n = mesh->Nodes.head; n; n = n->next) {
        DMatrix m;
        bool scaled;
        n->GetMatrix(&m, 0.5f, &scaled);
        n->GetMatrix(&m, -3.0f, &scaled);
        n->GetMatrix(&m, 1e9f, &scaled);
    }
    for (DMeshPart* p = mesh->Parts.head; p; p = p->next) {
        BuildShadowSilhouette(*p, Vec3(0.3f, -1, 0.2f), *ws);
        for (DMeshLod* g = p->Groups.head; g; g = g->next)
            for (DMeshSurface* s = g->Surfaces.head; s; s = s->next)
                s->GenerateTangents();
    }
    mesh->BindTextureSlot("x", 1, 0.5f);
    delete mesh;
    return 0;
}
