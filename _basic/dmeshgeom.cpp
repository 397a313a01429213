// Geometry on a mesh's system copies: vertex access by format, bounds and
// radius, node matrices from their tracks, sequence marks, tangents, check
// markers, statistics, random surface points and texture-slot binding.
//
// The bounds follow the nodes: only parts that some node carries count, each
// placed by its node's world matrix at time 0.  A mesh that no node places
// keeps the start values of the box (+FLT_MAX / -FLT_MAX); the part size
// ratios are then 0 rather than the NaN that dividing those extents gives.
#include "dmesh.h"

#include "dcore.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const float BOX_START = 3.402823e38f;

// Float offsets of the normal and the texture coordinate by format (-1: none).
int NormalOffset(uint32_t format)
{
    return format == FVF_XYZ_NORMAL_TEX1 || format == FVF_MESH ? 3 : -1;
}
int TexOffset(uint32_t format)
{
    switch (format) {
    case FVF_XYZ_NORMAL_TEX1:
    case FVF_MESH: return 6;
    case FVF_SCREEN:
    case FVF_TRAIL: return 5;
    case FVF_XYZ_DIFFUSE_TEX3: return 4;
    default: return -1;
    }
}

void FlatAxes(DVector& lo, DVector& hi)
{
    if (lo.x == hi.x)
        hi.x += 0.001f;
    if (lo.y == hi.y)
        hi.y += 0.001f;
    if (lo.z == hi.z)
        hi.z += 0.001f;
}

double Diagonal(DVector lo, DVector hi)
{
    double x = (double)hi.x - lo.x, y = (double)hi.y - lo.y, z = (double)hi.z - lo.z;
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

// ---- vertex access -------------------------------------------------------------

DVector DMesh::GetVertexPosition(int index) const
{
    if (index < 0 || index >= VertexCount || !Vertices)
        return Vec3(0, 0, 0);
    const float* p = (const float*)(Vertices + (size_t)index * Stride);
    return Vec3(p[0], p[1], p[2]);
}

void DMesh::SetVertexPosition(int index, DVector v)
{
    if (index < 0 || index >= VertexCount || !Vertices)
        return;
    float* p = (float*)(Vertices + (size_t)index * Stride);
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
    if (VertexFormat == FVF_SCREEN)
        p[3] = 1.0f;
}

void DMesh::SetVertexNormal(int index, DVector n)
{
    int o = NormalOffset(VertexFormat);
    if (index < 0 || index >= VertexCount || !Vertices || o < 0)
        return;
    float* p = (float*)(Vertices + (size_t)index * Stride) + o;
    p[0] = n.x;
    p[1] = n.y;
    p[2] = n.z;
}

void DMesh::SetVertexTexCoord(int index, float u, float v, float w)
{
    int o = TexOffset(VertexFormat);
    if (index < 0 || index >= VertexCount || !Vertices || o < 0)
        return;
    float* p = (float*)(Vertices + (size_t)index * Stride) + o;
    p[0] = u;
    p[1] = v;
    if (VertexFormat == FVF_XYZ_DIFFUSE_TEX3)
        p[2] = w;
}

// ---- bounds --------------------------------------------------------------------

namespace {

// Grows [lo, hi] by the positions of a surface's vertex range, each placed
// by `m` with the perspective divide (w = 0 gives the origin); the hot loop
// of the bounds, so it reads the system copy directly.
void GrowBox(const DMesh& mesh, const DMeshSurface& s, const DMatrix* m, DVector& lo, DVector& hi)
{
    for (int v = 0; v < s.VertexCount; ++v) {
        int i = s.LowestVertex + v;
        DVector p = {0, 0, 0};
        if (i >= 0 && i < mesh.VertexCount) {
            const float* q = (const float*)(mesh.Vertices + (size_t)i * mesh.Stride);
            p = {q[0], q[1], q[2]};
            if (m) {
                const float(*a)[4] = m->m;
                float x = p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0] + a[3][0];
                float y = p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1] + a[3][1];
                float z = p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2] + a[3][2];
                float w = p.x * a[0][3] + p.y * a[1][3] + p.z * a[2][3] + a[3][3];
                p = w != 0.0f ? DVector{x / w, y / w, z / w} : DVector{0, 0, 0};
            }
        }
        lo.x = p.x < lo.x ? p.x : lo.x;
        lo.y = p.y < lo.y ? p.y : lo.y;
        lo.z = p.z < lo.z ? p.z : lo.z;
        hi.x = p.x > hi.x ? p.x : hi.x;
        hi.y = p.y > hi.y ? p.y : hi.y;
        hi.z = p.z > hi.z ? p.z : hi.z;
    }
}

}  // namespace

void DMesh::ComputeBounds()
{
    DVector lo = Vec3(BOX_START, BOX_START, BOX_START), hi = Vec3(-BOX_START, -BOX_START, -BOX_START);
    for (DMeshNode* n = Nodes.head; n; n = n->next) {
        DMeshLod* g = n->Part ? n->Part->LastGroup() : nullptr;
        for (DMeshSurface* s = g ? g->Surfaces.head : nullptr; s; s = s->next)
            GrowBox(*this, *s, &n->World, lo, hi);
    }
    FlatAxes(lo, hi);
    BoundsMin = lo;
    BoundsMax = hi;
    BoxMatrix = ::BoxMatrix(lo, hi);
    InvBoxMatrix = BoxMatrix == ZERO_MATRIX ? IDENTITY_MATRIX : InverseMatrix(BoxMatrix);
    DVector side = hi - lo;
    LargestExtent = side.x > side.y ? side.x : side.y;
    if (side.z > LargestExtent)
        LargestExtent = side.z;
    Radius = Length(TransformCoordW(Vec3(1, 1, 1), BoxMatrix));

    double meshDiagonal = Diagonal(lo, hi);
    DMeshPart* largest = nullptr;
    for (DMeshPart* p = Parts.head; p; p = p->next) {
        DVector plo = Vec3(BOX_START, BOX_START, BOX_START), phi = Vec3(-BOX_START, -BOX_START, -BOX_START);
        bool any = false;
        DMeshLod* last = p->LastGroup();
        for (DMeshSurface* s = last ? last->Surfaces.head : nullptr; s; s = s->next) {
            GrowBox(*this, *s, nullptr, plo, phi);
            any = any || s->VertexCount > 0;
        }
        FlatAxes(plo, phi);
        p->BoundsMin = plo;
        p->BoundsMax = phi;
        double ratio = any && meshDiagonal > 0 && std::isfinite(meshDiagonal)
                           ? Diagonal(plo, phi) / meshDiagonal
                           : 0.0;
        p->SizeRatio = std::isfinite(ratio) ? (float)ratio : 0.0f;
        for (DMeshLod* g = p->Groups.head; g; g = g->next) {
            int64_t total = 0;
            for (DMeshSurface* s = g->Surfaces.head; s; s = s->next)
                total += s->PrimitiveCount;
            g->PrimitiveTotal = total > 0x7FFFFFFF ? 0x7FFFFFFF : (int)total;
        }
        if (last && last->PrimitiveTotal != 0)
            for (DMeshLod* g = p->Groups.head; g; g = g->next) {
                double r = (double)g->PrimitiveTotal / last->PrimitiveTotal;
                float d = (float)(r * r * r * r);
                g->RelativeDetail = d < 0.05f ? 0.05f : d;
            }
        p->LargestPart = false;
        if (p->SizeRatio > 0 && (!largest || p->SizeRatio > largest->SizeRatio))
            largest = p;
    }
    if (largest)
        largest->LargestPart = true;
}

float DMesh::GetRadius(const DMatrix& matrix) const
{
    float radius = 0;
    for (DMeshNode* n = Nodes.head; n; n = n->next) {
        DMeshLod* g = n->Part ? n->Part->LastGroup() : nullptr;
        if (!g)
            continue;
        DMatrix m = n->World * matrix;
        for (DMeshSurface* s = g->Surfaces.head; s; s = s->next)
            for (int v = 0; v < s->VertexCount; ++v) {
                float d = Length(TransformCoordW(GetVertexPosition(s->LowestVertex + v), m));
                if (d > radius)
                    radius = d;
            }
    }
    return radius;
}

// ---- node animation --------------------------------------------------------------

float DMeshNode::ChannelValue(int channel, float time) const
{
    const DMeshTrack* t = Tracks[channel];
    if (!t)
        return 0;
    if (t->Keys.KeyCount == 0)
        return t->Constant;
    return LwKeyTrack::Evaluate(&t->Keys, std::isfinite(time) ? time : 0.0f);
}

void DMeshNode::GetMatrix(DMatrix* out, float time, bool* scaled) const
{
    bool s = false;
    if (!Tracks[0]) {
        *out = IDENTITY_MATRIX;
        if (scaled)
            *scaled = false;
        return;
    }
    DMatrix m = Pivot;
    if (Tracks[6]) {
        DVector k = Vec3(ChannelValue(6, time), ChannelValue(7, time), ChannelValue(8, time));
        if (k.x != 1.0f || k.y != 1.0f || k.z != 1.0f) {
            s = true;
            m = m * Scaling(k);
        }
    }
    DMatrix r = MatrixFromAngles(Vec3(0, 0, 0), Vec3(-ChannelValue(4, time), ChannelValue(3, time),
                                              -ChannelValue(5, time)));
    r = r * Rest;
    r = r * (Translation(Vec3(ChannelValue(0, time), ChannelValue(1, time), ChannelValue(2, time))));
    *out = m * r;
    if (scaled)
        *scaled = s;
}

void DMeshNode::MarkSequences()
{
    Animated = false;
    for (bool& b : InSequence)
        b = false;
    for (int i = 0; i < Mesh->SequenceCount && i < MESH_MAX_SEQUENCES; ++i) {
        float lo = Mesh->Sequences[i].Start - 0.01f;
        float hi = Mesh->Sequences[i].Start + Mesh->Sequences[i].Length + 0.01f;
        for (int c = 0; c <= 8 && !InSequence[i]; ++c) {
            const DMeshTrack* t = Tracks[c];
            for (int k = 0; t && k < t->Keys.KeyCount; ++k) {
                float time = t->Keys.Keys[k].Time;
                if (time > lo && time < hi) {
                    InSequence[i] = true;
                    Animated = true;
                    break;
                }
            }
        }
    }
}

// ---- tangents ----------------------------------------------------------------------

void DMeshSurface::GenerateTangents()
{
    if (PrimitiveType != D3DPT_TRIANGLELIST_ || Mesh->VertexFormat != FVF_MESH || !Mesh->Vertices)
        return;
    uint8_t* base = Mesh->Vertices;
    auto vertex = [&](int i) { return (float*)(base + (size_t)i * MESH_VERTEX_SIZE); };
    for (int t = 0; t < PrimitiveCount; ++t) {
        int c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = Mesh->Indices ? Mesh->Indices[FirstIndex + 3 * t + k] : LowestVertex + 3 * t + k;
        float* v0 = vertex(c[0]);
        float* v1 = vertex(c[1]);
        float* v2 = vertex(c[2]);
        DVector e1 = Vec3(v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]);
        DVector e2 = Vec3(v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]);
        float du1 = v1[6] - v0[6], dv1 = v1[7] - v0[7];
        float du2 = v2[6] - v0[6], dv2 = v2[7] - v0[7];
        float d = du1 * dv2 - du2 * dv1;
        if (d == 0)
            continue;
        DVector tangent = (e1 * dv2 - e2 * dv1) * (1.0f / d);
        DVector binormal = (e2 * du1 - e1 * du2) * (1.0f / d);
        for (int k = 0; k < 3; ++k) {
            float* v = vertex(c[k]);
            v[8] += tangent.x;
            v[9] += tangent.y;
            v[10] += tangent.z;
            v[11] += binormal.x;
            v[12] += binormal.y;
            v[13] += binormal.z;
        }
    }
    for (int i = 0; i < VertexCount; ++i) {
        float* v = vertex(LowestVertex + i);
        DVector t = Normalized(Vec3(v[8], v[9], v[10]));
        DVector b = Normalized(Vec3(v[11], v[12], v[13]));
        v[8] = t.x, v[9] = t.y, v[10] = t.z;
        v[11] = b.x, v[12] = b.y, v[13] = b.z;
    }
}

// ---- check markers ------------------------------------------------------------------

void DMeshPart::BuildCheckMarkers()
{
    delete[] MarkerTriangles;
    delete[] MarkerLines;
    MarkerTriangles = MarkerLines = nullptr;
    MarkerTriangleCount = MarkerLineCount = 0;
    DMeshLod* last = LastGroup();
    int tex = TexOffset(Mesh->VertexFormat);

    // Two passes over the same triangles: count, then fill.
    for (int pass = 0; pass < 2; ++pass) {
        int n = 0;
        for (DMeshSurface* s = last ? last->Surfaces.head : nullptr; s; s = s->next) {
            if (s->PrimitiveType != D3DPT_TRIANGLELIST_)
                continue;
            for (int t = 0; t < s->PrimitiveCount; ++t) {
                int c[3];
                for (int k = 0; k < 3; ++k)
                    c[k] = Mesh->Indices ? Mesh->Indices[s->FirstIndex + 3 * t + k]
                                         : s->LowestVertex + 3 * t + k;
                uint32_t color = 0;
                if (!s->Texture) {
                    color = 0xffff00;
                    Mesh->HasUntextured = true;
                } else if (tex >= 0) {
                    const float* uv[3];
                    for (int k = 0; k < 3; ++k)
                        uv[k] = (const float*)(Mesh->Vertices + (size_t)c[k] * Mesh->Stride) + tex;
                    auto same = [](const float* a, const float* b) {
                        return std::fabs(a[0] - b[0]) < 0.0001f && std::fabs(a[1] - b[1]) < 0.0001f;
                    };
                    if (same(uv[1], uv[2]) || same(uv[1], uv[0]) || same(uv[2], uv[0])) {
                        color = 0xff0000;
                        Mesh->HasBadProjection = true;
                    }
                }
                if (!color)
                    continue;
                if (pass == 1)
                    for (int k = 0; k < 3; ++k) {
                        DVector p = Mesh->GetVertexPosition(c[k]);
                        MarkerTriangles[n + k] = DMarkerVertex{p.x, p.y, p.z, color};
                    }
                n += 3;
            }
        }
        if (pass == 0) {
            if (n == 0)
                break;
            MarkerTriangles = new DMarkerVertex[n];
            if (!MarkerTriangles)
                break;
        }
        MarkerTriangleCount = n;
    }

    if (ShadowEdgeCount && ShadowFaces) {
        uint32_t* uses = new uint32_t[ShadowEdgeCount];
        if (uses) {
            for (int f = 0; f < ShadowFaceCount; ++f)
                for (int k = 0; k < 3; ++k)
                    ++uses[ShadowFaces[f].Edge[k]];
            int shared = 0;
            for (int e = 0; e < ShadowEdgeCount; ++e)
                shared += uses[e] > 2;
            if (shared) {
                Mesh->HasSharedEdges = true;
                MarkerLines = new DMarkerVertex[2 * shared];
                if (MarkerLines) {
                    int n = 0;
                    for (int e = 0; e < ShadowEdgeCount; ++e) {
                        if (uses[e] <= 2)
                            continue;
                        for (int k = 0; k < 2; ++k) {
                            DVector p = ShadowPositions[ShadowEdges[e].P[k]];
                            MarkerLines[n++] = DMarkerVertex{p.x, p.y, p.z, 0xffff00};
                        }
                    }
                    MarkerLineCount = n;
                }
            }
            delete[] uses;
        }
    }
    MeshHost->UploadMarkers(this);
}

// ---- queries --------------------------------------------------------------------------

void DMesh::GetStats(DMeshStats* stats) const
{
    std::memset(stats, 0, sizeof *stats);
    for (DMeshNode* n = Nodes.head; n; n = n->next) {
        DMeshLod* g = n->Part ? n->Part->LastGroup() : nullptr;
        if (!g)
            continue;
        stats->Surfaces += g->Surfaces.count;
        for (DMeshSurface* s = g->Surfaces.head; s; s = s->next)
            switch (s->PrimitiveType) {
            case D3DPT_POINTLIST_: stats->Points += s->PrimitiveCount; break;
            case D3DPT_LINELIST_:
            case D3DPT_LINESTRIP_: stats->Lines += s->PrimitiveCount; break;
            case D3DPT_TRIANGLELIST_:
            case D3DPT_TRIANGLESTRIP_:
            case D3DPT_TRIANGLEFAN_: stats->Triangles += s->PrimitiveCount; break;
            }
    }
}

bool VerticesMatch(const void* a, const void* b)
{
    float fa[7], fb[7];
    std::memcpy(fa, a, sizeof fa);
    std::memcpy(fb, b, sizeof fb);
    static const int fields[5] = {0, 1, 2, 5, 6};
    for (int f : fields)
        if (!(std::fabs(fa[f] - fb[f]) <= 0.0001f))
            return false;
    return true;
}

void DMesh::ReleaseBumpTextures()
{
    for (DMeshPart* p = Parts.head; p; p = p->next)
        for (DMeshLod* g = p->Groups.head; g; g = g->next)
            for (DMeshSurface* s = g->Surfaces.head; s; s = s->next) {
                for (DTexture*& t : s->BumpVariants)
                    if (t) {
                        MeshHost->ReleaseTexture(t);
                        t = nullptr;
                    }
                s->BumpTexture = nullptr;
            }
    BumpMemory = 0;
}

DVector DMesh::GetRandomPoint() const
{
    // The draw below only ends on a node that carries a part: make sure
    // there is one.
    int carriers = 0;
    for (DMeshNode* n = Nodes.head; n; n = n->next)
        carriers += n->Part != nullptr;
    if (carriers == 0)
        return Vec3(0, 0, 0);
    const DMeshNode* node = nullptr;
    while (!node) {
        int pick = (int)((int64_t)Random() * Nodes.count / 32768);
        const DMeshNode* n = Nodes.head;
        for (int i = 0; i < pick && n; ++i)
            n = n->next;
        if (n && n->Part)
            node = n;
    }
    DMeshLod* g = node->Part->LastGroup();
    if (!g || g->Surfaces.count == 0)
        return Vec3(0, 0, 0);
    int pick = (int)((int64_t)Random() * g->Surfaces.count / 32768);
    DMeshSurface* s = g->Surfaces.head;
    for (int i = 0; i < pick && s->next; ++i)
        s = s->next;
    int v = s->LowestVertex + (int)((int64_t)Random() * s->VertexCount / 32768);
    return TransformCoordW(GetVertexPosition(v), node->World);
}

bool DMesh::BindTextureSlot(const char* textureName, int slot, float scale)
{
    bool bound = false;
    if (slot >= MESH_TEXTURE_SLOTS || !textureName)
        return false;  // the drawing indexes a slot array of five
    for (DMeshPart* p = Parts.head; p; p = p->next)
        for (DMeshLod* g = p->Groups.head; g; g = g->next)
            for (DMeshSurface* s = g->Surfaces.head; s;) {
                DMeshSurface* next = s->next;
                if (s->Texture && DStrICmp(s->TextureName, textureName) == 0) {
                    if (slot >= 0) {
                        s->TextureSlot = slot;
                        for (int k = 0; k < 3; ++k)
                            s->Material.Specular[k] *= scale;
                        s->AddressU = s->AddressV = D3DTADDRESS_BORDER_;
                        bound = true;
                    } else {
                        delete s;
                    }
                }
                s = next;
            }
    return bound;
}
