// Procedural meshes and shadow silhouettes.
//
// "@Ring %G %G %u" and "@SphereSect ..." name meshes that are built here
// instead of read: the name goes through the mesh cache like a file name, and
// the build runs only on a mesh that comes back without geometry, so a cached
// one is shared and never built twice.  Both builders refuse sizes whose
// vertices would not fit a 16-bit index (or an int), and a ring without
// segments.
//
// The silhouette of a part against a light: the part's shadow faces that
// turn towards the light count their edges; an edge used by exactly one such
// face is on the silhouette and becomes a quad from its two positions to the
// same positions pushed along the extrusion vector.  The workspace is fixed
// (30000 positions and edges, 15000 emitted positions, 5000 silhouette
// edges); a part that would overrun it casts no volume at all, since half a
// volume would darken the wrong pixels.
#include "dmesh.h"

#include "dcore.h"

#include <cstdio>
#include <cstring>

namespace {

DMeshNode* AddPlainNode(DMesh* mesh, DMeshPart* part)
{
    DMeshNode* n = new DMeshNode;
    if (!n)
        return nullptr;
    n->Mesh = mesh;
    n->Part = part;
    mesh->Nodes.AddTail(n);
    return n;
}

DMeshPart* AddPart(DMesh* mesh)
{
    DMeshPart* p = new DMeshPart;
    if (!p)
        return nullptr;
    p->Mesh = mesh;
    mesh->Parts.AddTail(p);
    return p;
}

bool HasGeometry(const DMesh* m) { return m->Vertices || m->Indices || m->Parts.count || m->Nodes.count; }

}  // namespace

bool DMesh::BuildRing(float r1, float r2, uint32_t segments)
{
    if (HasGeometry(this) || segments == 0 || segments > (65535u - 4u) / 4u)
        return false;
    int n = (int)segments;
    if (!CreateBuffers(4 * n + 4, 0, false, FVF_XYZ_NORMAL_TEX1))
        return false;
    DMeshPart* part = AddPart(this);
    DMeshLod* group = part ? part->AddGroup() : nullptr;
    DMeshSurface* s = group ? group->AddSurface() : nullptr;
    if (!s)
        return false;
    s->InitDefaults();
    s->PrimitiveType = D3DPT_TRIANGLESTRIP_;
    s->LowestVertex = 0;
    s->VertexCount = 4 * n + 4;
    s->PrimitiveCount = 4 * n + 2;
    float a = 0;
    const float step = 6.2831855f / (float)n;
    for (int i = 0; i <= n; ++i, a += step) {
        float c = std::cos(a), sn = std::sin(a), u = (float)i / (float)n;
        int f = 2 * i, b = 2 * n + 2 + 2 * i;
        SetVertexPosition(f, Vec3(r2 * c, r2 * sn, 0));
        SetVertexNormal(f, Vec3(0, 0, -1));
        SetVertexTexCoord(f, u, 1, 0);
        SetVertexPosition(f + 1, Vec3(r1 * c, r1 * sn, 0));
        SetVertexNormal(f + 1, Vec3(0, 0, -1));
        SetVertexTexCoord(f + 1, u, 0, 0);
        SetVertexPosition(b, Vec3(r1 * c, r1 * sn, 0));
        SetVertexNormal(b, Vec3(0, 0, 1));
        SetVertexTexCoord(b, u, 0, 0);
        SetVertexPosition(b + 1, Vec3(r2 * c, r2 * sn, 0));
        SetVertexNormal(b + 1, Vec3(0, 0, 1));
        SetVertexTexCoord(b + 1, u, 1, 0);
    }
    if (!AddPlainNode(this, part) || !UploadBuffers(true))
        return false;
    ComputeBounds();
    return true;
}

void DMeshSurface::Generate(int firstVertex, DMeshLod* group, int firstIndex, float lon0, float lon1,
                            int lonSteps, float lat0, float lat1, int latSteps, float u0, float u1,
                            float v0, float v1, bool wrap, uint32_t format)
{
    InitDefaults();
    Group = group;
    PrimitiveType = D3DPT_TRIANGLELIST_;
    FirstIndex = firstIndex;
    LowestVertex = firstVertex;
    VertexCount = 0;
    PrimitiveCount = 0;
    float lonStep = lonSteps ? (lon1 - lon0) / (float)lonSteps : 0.0f;
    float latStep = latSteps ? (lat1 - lat0) / (float)latSteps : 0.0f;
    float uStep = lonSteps ? (u1 - u0) / (float)lonSteps : 0.0f;
    float vStep = latSteps ? (v1 - v0) / (float)latSteps : 0.0f;
    int v = firstVertex;
    for (int j = 0; j <= latSteps; ++j) {
        float lat = lat0 + (float)j * latStep;
        for (int i = 0; i <= lonSteps; ++i, ++v) {
            float lon = lon0 + (float)i * lonStep;
            DVector p = Vec3(std::cos(lon) * std::cos(lat), std::sin(lat), std::sin(lon) * std::cos(lat));
            Mesh->SetVertexPosition(v, p);
            Mesh->SetVertexNormal(v, p);
            if (format == FVF_XYZ_DIFFUSE_TEX3)
                Mesh->SetVertexTexCoord(v, p.x, p.y, p.z);
            else
                Mesh->SetVertexTexCoord(v, u0 + (float)i * uStep, v0 + (float)j * vStep, 0);
            ++VertexCount;
        }
    }
    uint16_t* out = Mesh->Indices + firstIndex;
    for (int j = 0; j < latSteps; ++j)
        for (int i = 0; i < lonSteps; ++i) {
            int t = firstVertex + i + (lonSteps + 1) * (j + 1);
            int s = firstVertex + i + (lonSteps + 1) * j;
            const int tri[6] = {t, s, t + 1, t + 1, s, s + 1};
            for (int k : tri)
                *out++ = (uint16_t)k;
            PrimitiveCount += 2;
        }
    if (!wrap)
        AddressU = AddressV = D3DTADDRESS_CLAMP_;
}

bool DMesh::BuildSphereSection(float lon0, float lon1, uint32_t lonSections, uint32_t lonSteps,
                               float lat0, float lat1, uint32_t latSections, uint32_t latSteps,
                               float u0, float u1, float v0, float v1, bool wrap, bool dynamic,
                               uint32_t format)
{
    if (HasGeometry(this) || !MeshVertexStride(format))
        return false;
    uint64_t sections = (uint64_t)lonSections * latSections;
    uint64_t perVertices = ((uint64_t)lonSteps + 1) * ((uint64_t)latSteps + 1);
    uint64_t perIndices = (uint64_t)lonSteps * latSteps * 6;
    // Every vertex must be reachable by a 16-bit index.
    if (sections == 0 || sections * perVertices > 65536 || sections * perIndices > 0x7FFFFFFF)
        return false;
    if (!CreateBuffers((int)(sections * perVertices), (int)(sections * perIndices), dynamic, format))
        return false;
    DMeshPart* part = AddPart(this);
    DMeshLod* group = part ? part->AddGroup() : nullptr;
    if (!group)
        return false;
    int vertex = 0, index = 0;
    float lonWidth = (lon1 - lon0) / (float)lonSections, latWidth = (lat1 - lat0) / (float)latSections;
    for (uint32_t r = 0; r < latSections; ++r)
        for (uint32_t c = 0; c < lonSections; ++c) {
            DMeshSurface* s = group->AddSurface();
            if (!s)
                return false;
            float a = lon0 + (float)c * lonWidth, b = lat0 + (float)r * latWidth;
            s->Generate(vertex, group, index, a, a + lonWidth, (int)lonSteps, b, b + latWidth,
                        (int)latSteps, u0, u1, v0, v1, wrap, format);
            vertex += (int)perVertices;
            index += (int)perIndices;
        }
    if (!AddPlainNode(this, part) || !UploadBuffers(true))
        return false;
    ComputeBounds();
    return true;
}

namespace {

// The cache step shared by both builders: the mesh of that name, built
// already when it has more than one use or any geometry.
DMesh* CachedProcedural(const char* name, bool* build)
{
    DMesh* mesh = MeshHost->GetMesh(name);
    *build = mesh && mesh->Uses <= 1 && !HasGeometry(mesh);
    return mesh;
}

}  // namespace

DMesh* DMesh::CreateRing(DSpace* ds, float radius1, float radius2, uint32_t segments)
{
    char name[MESH_NAME];
    std::snprintf(name, sizeof name, "@Ring %G %G %u", radius1, radius2, segments);
    bool build = false;
    DMesh* mesh = CachedProcedural(name, &build);
    if (mesh && build && !mesh->BuildRing(radius1, radius2, segments)) {
        delete mesh;
        return nullptr;
    }
    return mesh;
}

DMesh* DMesh::CreateSphereSection(DSpace* ds, float lon0, float lon1, uint32_t lonSections,
                                  uint32_t lonSteps, float lat0, float lat1, uint32_t latSections,
                                  uint32_t latSteps, float u0, float u1, float v0, float v1, bool wrap,
                                  bool dynamic, uint32_t format)
{
    char name[MESH_NAME];
    std::snprintf(name, sizeof name, "@SphereSect %G %G %u %u %G %G %u %u %G %G %G %G %u %u %x", lon0,
                  lon1, lonSections, lonSteps, lat0, lat1, latSections, latSteps, u0, u1, v0, v1,
                  (unsigned)wrap, (unsigned)dynamic, format);
    bool build = false;
    DMesh* mesh = CachedProcedural(name, &build);
    if (mesh && build &&
        !mesh->BuildSphereSection(lon0, lon1, lonSections, lonSteps, lat0, lat1, latSections, latSteps,
                                  u0, u1, v0, v1, wrap, dynamic, format)) {
        delete mesh;
        return nullptr;
    }
    return mesh;
}

bool BuildShadowSilhouette(const DMeshPart& part, DVector extrusion, DShadowWorkspace& ws)
{
    ws.VertexCount = 0;
    ws.TriangleCount = 0;
    int np = part.ShadowPositionCount, ne = part.ShadowEdgeCount, nf = part.ShadowFaceCount;
    if (nf == 0 || np > SHADOW_WORKSPACE || ne > SHADOW_WORKSPACE)
        return false;
    std::memset(ws.EdgeUses, 0, (size_t)ne);
    for (int f = 0; f < nf; ++f) {
        const DMeshShadowFace& face = part.ShadowFaces[f];
        if (Dot(face.Normal, extrusion) > 0)
            continue;
        for (int k = 0; k < 3; ++k) {
            int e = face.Edge[k];
            // Saturate: a byte that wrapped to 1 would fake a silhouette edge.
            if (ws.EdgeUses[e] < 255)
                ++ws.EdgeUses[e];
            if (ws.EdgeUses[e] == 1)
                ws.EdgeFlip[e] = (uint8_t)((face.Directions >> k) & 1);
        }
    }
    std::memset(ws.Remap, 0xFF, (size_t)np * sizeof ws.Remap[0]);
    int vertices = 0, triangles = 0;
    for (int e = 0; e < ne; ++e) {
        if (ws.EdgeUses[e] != 1)
            continue;
        int idx[2];
        for (int k = 0; k < 2; ++k) {
            int p = part.ShadowEdges[e].P[k];
            if (ws.Remap[p] == 0xFFFF) {
                if (vertices + 2 > 2 * SHADOW_MAX_EMITTED)
                    return false;
                ws.Vertices[vertices] = part.ShadowPositions[p];
                ws.Vertices[vertices + 1] = part.ShadowPositions[p] + extrusion;
                ws.Remap[p] = (uint16_t)vertices;
                vertices += 2;
            }
            idx[k] = ws.Remap[p];
        }
        if (triangles + 2 > 2 * SHADOW_MAX_SILHOUETTE)
            return false;
        int a = idx[0], b = idx[1];
        if (ws.EdgeFlip[e]) {
            a = idx[1];
            b = idx[0];
        }
        uint16_t* out = ws.Indices + 3 * triangles;
        const int tri[6] = {a, a + 1, b, b, a + 1, b + 1};
        for (int k = 0; k < 6; ++k)
            out[k] = (uint16_t)tri[k];
        triangles += 2;
    }
    ws.VertexCount = vertices;
    ws.TriangleCount = triangles;
    return triangles > 0;
}
