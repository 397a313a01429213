// The device half of the meshes: the host that gives a mesh its vertex and
// index buffers through DS, copies the system copies into them, turns the
// check-marker arrays into growable buffers, keeps the mesh cache (caseless
// names, least recently used first, unused meshes trimmed over the 16 MiB
// budget), and the stencil shadow volumes in their shared workspace.
// Textures come from DS's texture cache by name.
#include "dmesh.h"

#include "ddynres.h"
#include "dspace.h"
#include "dtexture.h"

#include <cstddef>
#include <cstring>

static_assert(sizeof(DMeshStats) == sizeof(DStats) && offsetof(DMeshStats, Triangles) == offsetof(DStats, Triangles) &&
                  offsetof(DMeshStats, Lines) == offsetof(DStats, Lines) &&
                  offsetof(DMeshStats, Points) == offsetof(DStats, Points) &&
                  offsetof(DMeshStats, Surfaces) == offsetof(DStats, Surfaces),
              "the mesh statistics are the device's frame statistics");

namespace {

// The shadow workspace, made on the first build and kept for the program's
// life, and the two default-pool buffers the volume is drawn from, which
// belong to the device they were made on: they go with it (see
// DestroyMeshes), or they would keep that device alive after its object is
// deleted and the next device would draw from them.
DVertexBuffer* ShVolVertices;
DIndexBuffer* ShVolIndices;
DShadowWorkspace* ShVolWork;

void ReleaseShadowBuffers(DSpace* ds)
{
    if (ShVolVertices && ShVolVertices->DS == ds) {
        ShVolVertices->Release();
        ShVolVertices = nullptr;
    }
    if (ShVolIndices && ShVolIndices->DS == ds) {
        ShVolIndices->Release();
        ShVolIndices = nullptr;
    }
}

struct DMeshDeviceHost : DMeshHost {
    DList<DMesh> Meshes;  // least recently used first
    int64_t Total = 0;

    bool CreateDeviceBuffers(DMesh* mesh, bool dynamic) override
    {
        if (!DS)
            return false;
        if (mesh->VertexCount > 0) {
            mesh->VertexBuf = DS->CreateVertexBuffer(mesh->VertexFormat, mesh->Stride, mesh->VertexCount, nullptr,
                                                     dynamic ? D3DUSAGE_DYNAMIC : 0, (D3DPOOL)0);
            if (!mesh->VertexBuf)
                return false;
        }
        if (mesh->IndexCount > 0) {
            mesh->IndexBuf = DS->CreateIndexBuffer(mesh->IndexCount, nullptr, 0, (D3DPOOL)0);
            if (!mesh->IndexBuf)
                return false;
        }
        return true;
    }

    bool UploadDeviceBuffers(DMesh* mesh) override
    {
        if (mesh->VertexBuf && mesh->Vertices) {
            void* buf = nullptr;
            DXCheck(LockVertexBuffer(mesh->VertexBuf->Buffer, 0, 0, &buf, 0),
                    "DS->LockVertexBuffer(VertexBuf, 0, 0, &buf, 0)", __FILE__, __LINE__);
            std::memcpy(buf, mesh->Vertices, (size_t)mesh->VertexCount * mesh->Stride);
            mesh->VertexBuf->Buffer->Unlock();
            if (mesh->VertexBuf->Desc.Pool == D3DPOOL_MANAGED)
                mesh->VertexBuf->Buffer->PreLoad();
        }
        if (mesh->IndexBuf && mesh->Indices) {
            void* buf = nullptr;
            DXCheck(LockIndexBuffer(mesh->IndexBuf->Buffer, 0, 0, &buf, 0),
                    "DS->LockIndexBuffer(IndexBuf, 0, 0, &buf, 0)", __FILE__, __LINE__);
            std::memcpy(buf, mesh->Indices, (size_t)mesh->IndexCount * 2);
            mesh->IndexBuf->Buffer->Unlock();
            if (mesh->IndexBuf->Desc.Pool == D3DPOOL_MANAGED)
                mesh->IndexBuf->Buffer->PreLoad();
        }
        return true;
    }

    void ReleaseDeviceBuffers(DMesh* mesh) override
    {
        if (mesh->VertexBuf)
            mesh->VertexBuf->Release();
        if (mesh->IndexBuf)
            mesh->IndexBuf->Release();
        mesh->VertexBuf = nullptr;
        mesh->IndexBuf = nullptr;
    }

    bool BumpMapping() override { return DS && DS->BumpMapping; }

    DTexture* GetTexture(const char* name) override { return DS ? DS->GetTexture(name) : nullptr; }
    void RefusedTextureName(const char* name) override
    {
        if (DS && DS->TextureResolver && TextureRefusedHook)
            TextureRefusedHook(DS->TextureResolver, name);
    }
    void ReleaseTexture(DTexture* texture) override { texture->Release(); }
    int TextureMemory(DTexture* texture) override { return texture->MemorySize; }
    bool TextureHasAlpha(DTexture* texture) override
    {
        return texture->FormatIndex >= 0 && texture->FormatIndex < TEX_PIX_FORMS &&
               TexPixForms[texture->FormatIndex].Alpha;
    }

    static bool Fill(DDynVertexBuffer* b, const DMarkerVertex* v, int count)
    {
        if (!b || !b->Reserve(count))
            return false;
        void* out = b->LockRange(0, count);
        if (!out)
            return false;
        std::memcpy(out, v, (size_t)count * sizeof *v);
        b->Unlock();
        return true;
    }

    void UploadMarkers(DMeshPart* part) override
    {
        ReleaseMarkers(part);
        if (!DS || !DS->Device)
            return;
        part->MarkerTriangleBuf = DDynVertexBuffer::Create(DS, 300, FVF_XYZ_DIFFUSE, 16, true, false, false, true);
        part->MarkerLineBuf = DDynVertexBuffer::Create(DS, 200, FVF_XYZ_DIFFUSE, 16, true, false, false, true);
        if (part->MarkerTriangleCount)
            Fill(part->MarkerTriangleBuf, part->MarkerTriangles, part->MarkerTriangleCount);
        if (part->MarkerLineCount)
            Fill(part->MarkerLineBuf, part->MarkerLines, part->MarkerLineCount);
    }

    void ReleaseMarkers(DMeshPart* part) override
    {
        delete part->MarkerTriangleBuf;
        delete part->MarkerLineBuf;
        part->MarkerTriangleBuf = part->MarkerLineBuf = nullptr;
    }

    void Unlink(DMesh* mesh) override { Meshes.Remove(mesh); }

    // The mesh half of DS->TrimCaches: from the least recently used end,
    // unused meshes go while the total is over the budget.
    void TrimMeshes(int64_t budget)
    {
        Total = 0;
        for (DMesh* m = Meshes.head; m; m = m->next)
            Total += m->MemorySize;
        for (DMesh* m = Meshes.head; m && Total > budget;) {
            DMesh* next = m->next;
            if (m->Uses == 0) {
                Total -= m->MemorySize;
                delete m;
            }
            m = next;
        }
        if (DS)
            DS->MeshTotal = Total > 0x7FFFFFFF ? 0x7FFFFFFF : (int)Total;
    }

    void Trim()
    {
        if (DS) {
            Hook(DS);
            DS->TrimCaches();
        } else {
            TrimMeshes(0x1000000);
        }
    }

    // The memory-pressure step after the flush: the bump textures of the
    // mesh holding the most go, then everything unused.
    bool ReleaseBump()
    {
        DMesh* most = nullptr;
        for (DMesh* m = Meshes.head; m; m = m->next)
            if (!m->Loading && m->BumpMemory > 0 && (!most || m->BumpMemory > most->BumpMemory))
                most = m;
        if (!most)
            return false;
        most->ReleaseBumpTextures();
        int textureBudget = DS->TextureBudget, meshBudget = DS->MeshBudget;
        DS->TextureBudget = DS->MeshBudget = 0;
        DS->TrimCaches();
        DS->TextureBudget = textureBudget;
        DS->MeshBudget = meshBudget;
        return true;
    }

    // The device object's destructor: its unused meshes are destroyed
    // through this host (whichever host is installed just now), so that
    // their buffers and textures go back to the device being destroyed; a
    // mesh still in use leaves the cache, forgets the device and is freed
    // by its last release.
    void DestroyMeshes(DSpace* ds)
    {
        ReleaseShadowBuffers(ds);
        DMeshHost* installed = MeshHost;
        MeshHost = this;
        for (DMesh* m = Meshes.head, *next; m; m = next) {
            next = m->next;
            if (m->DS != ds)
                continue;
            Meshes.Remove(m);
            if (m->Uses == 0) {
                delete m;
            } else {
                m->DS = nullptr;
                m->DeleteWhenUnused = true;
            }
        }
        MeshHost = installed;
        Total = 0;
        for (DMesh* m = Meshes.head; m; m = m->next)
            Total += m->MemorySize;
    }

    static void Hook(DSpace* ds);

    void MeshLoaded(DMesh* mesh) override
    {
        if (DS)
            DS->ResourcesChanged = true;
    }

    DMesh* GetMesh(const char* name) override
    {
        if (!name)
            return nullptr;
        for (DMesh* m = Meshes.head; m; m = m->next)
            if (DStrICmp(m->Name, name) == 0) {
                Meshes.Remove(m);
                Meshes.AddTail(m);
                m->Touch();
                m->Preload();
                return m;
            }
        DMeshLoadPaths paths;
        DMeshReadOptions options;
        if (DS) {
            paths.MeshPath = DS->MeshPath;
            paths.TexturePath = DS->TexturePath;
            paths.TextureCapacity = sizeof DS->TexturePath;
            paths.RelativeFolders = DS->RelTextureFolders;
            options.DetailDrop = DS->MeshDetailDrop;
        }
        DMesh* m = DMesh::Create(name, paths, options);
        if (!m)
            return nullptr;
        m->DS = DS;
        Meshes.AddTail(m);
        Trim();
        m->Preload();
        return m;
    }
};

DMeshDeviceHost& DeviceHost()
{
    static DMeshDeviceHost host;
    return host;
}

void TrimMeshCache(DSpace* ds) { DeviceHost().TrimMeshes(ds->MeshBudget); }
bool ReleaseMeshBump(DSpace* ds) { return DeviceHost().ReleaseBump(); }
void DestroyMeshCache(DSpace* ds) { DeviceHost().DestroyMeshes(ds); }

// DS's trim, flush, memory-pressure and destruction steps reach the mesh
// cache.
void DMeshDeviceHost::Hook(DSpace* ds)
{
    ds->TrimMeshesHook = TrimMeshCache;
    ds->ReleaseBumpHook = ReleaseMeshBump;
    ds->DestroyMeshesHook = DestroyMeshCache;
    if (!ds->FlushCachesHook)
        ds->FlushCachesHook = FlushTextureCaches;
}

}  // namespace

void InstallMeshDeviceHost()
{
    MeshHost = &DeviceHost();
    if (DS)
        DMeshDeviceHost::Hook(DS);
}

void DSpace::InstallMeshCache()
{
    if (MeshHost == DefaultMeshHost())
        MeshHost = &DeviceHost();
    DMeshDeviceHost::Hook(this);
}

DMesh* DSpace::GetMesh(const char* name) { return MeshHost->GetMesh(name); }

void DMesh::Preload()
{
    if (VertexBuf && VertexBuf->Buffer)
        VertexBuf->Buffer->PreLoad();
    if (IndexBuf && IndexBuf->Buffer)
        IndexBuf->Buffer->PreLoad();
    for (DMeshPart* p = Parts.head; p; p = p->next)
        for (DMeshLod* g = p->Groups.head; g; g = g->next)
            for (DMeshSurface* s = g->Surfaces.head; s; s = s->next)
                for (DTexture* t : {s->Texture, s->BumpTexture})
                    if (t && t->Texture)
                        t->Texture->PreLoad();
}

bool DMeshPart::BuildShadowVolume(float extrusion)
{
    if (!DS || !DS->ShaderLight1)
        return false;
    // Whatever a failed first build left missing is made on the next one.
    if (!ShVolWork)
        ShVolWork = new DShadowWorkspace;
    if (!ShVolVertices)
        ShVolVertices = DS->CreateVertexBuffer(FVF_XYZ, 12, 2 * SHADOW_MAX_EMITTED, nullptr,
                                               D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    if (!ShVolIndices)
        ShVolIndices = DS->CreateIndexBuffer(6 * SHADOW_MAX_SILHOUETTE, nullptr,
                                             D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    if (!ShVolWork || !ShVolVertices || !ShVolIndices)
        return false;
    // The buffers go when DS does, through its mesh destruction step.
    if (!DS->DestroyMeshesHook)
        DS->DestroyMeshesHook = DestroyMeshCache;
    const D3DVECTOR& d = DS->ShaderLight1->Light.Direction;
    DVector light = TransformNormal(Vec3(d.x, d.y, d.z), DS->GetInvWorld());
    DVector e = Normalized(light) * extrusion;
    bool built = BuildShadowSilhouette(*this, e, *ShVolWork);
    void* v = nullptr;
    void* i = nullptr;
    DXCheck(LockVertexBuffer(ShVolVertices->Buffer, 0, 0, &v, D3DLOCK_DISCARD),
            "DS->LockVertexBuffer(ShVolVertices, 0, 0, (void**)&ShVolVertP, D3DLOCK_DISCARD)", __FILE__,
            __LINE__);
    DXCheck(LockIndexBuffer(ShVolIndices->Buffer, 0, 0, &i, D3DLOCK_DISCARD),
            "DS->LockIndexBuffer(ShVolIndices, 0, 0, (void**)&I, D3DLOCK_DISCARD)", __FILE__, __LINE__);
    std::memcpy(v, ShVolWork->Vertices, (size_t)ShVolWork->VertexCount * sizeof(DVector));
    std::memcpy(i, ShVolWork->Indices, (size_t)ShVolWork->TriangleCount * 6);
    ShVolVertices->Buffer->Unlock();
    ShVolIndices->Buffer->Unlock();
    return built;
}

void DMeshPart::DrawShadowVolume()
{
    if (!ShVolWork || !ShVolVertices || !ShVolIndices || ShVolWork->TriangleCount == 0)
        return;
    DS->SetStreamSource(0, ShVolVertices, 12);
    DS->SetIndices(ShVolIndices);
    // DS's draw wrapper adds the triangles to the statistics.
    DS->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, ShVolWork->VertexCount, 0, ShVolWork->TriangleCount);
}
