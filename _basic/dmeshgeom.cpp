// Geometry on a mesh's system copies: vertex access by format, bounds and
// radius, node matrices from their tracks, sequence marks, tangents, check
// markers, statistics, random surface points and texture-slot binding.
//
// The bounds follow the nodes: only parts that some node carries count, each
// placed by its node's world matrix at time 0.  A mesh that no node places
// keeps the start values of the box (+FLT_MAX / -FLT_MAX); the part size
// ratios are then 0 rather than the NaN that dividing those extents gives.
// A load walks the vertices of the placed parts once: the mesh's box and
// the parts' own boxes grow in the same walk.
//
// The check markers and the bounds are the costly part of a load after the
// copy of the vertices, so their inner loops use SSE where the compiler
// targets it (every x86-64 does), with the same arithmetic, in the same
// order, as the plain code beside them: both give the same bits.
#include "dmesh.h"

#include "dcore.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

inline void GrowBy(DVector& lo, DVector& hi, float x, float y, float z)
{
    lo.x = x < lo.x ? x : lo.x;
    lo.y = y < lo.y ? y : lo.y;
    lo.z = z < lo.z ? z : lo.z;
    hi.x = x > hi.x ? x : hi.x;
    hi.y = y > hi.y ? y : hi.y;
    hi.z = z > hi.z ? z : hi.z;
}

// Places a position by `m` (homogeneous, divided by w; w = 0 gives the
// origin).  Node placements are affine, so w is exactly 1
// and the division, which would change nothing, is skipped.
inline void Place(const DMatrix& m, float& x, float& y, float& z)
{
    const float(*a)[4] = m.m;
    float tx = x * a[0][0] + y * a[1][0] + z * a[2][0] + a[3][0];
    float ty = x * a[0][1] + y * a[1][1] + z * a[2][1] + a[3][1];
    float tz = x * a[0][2] + y * a[1][2] + z * a[2][2] + a[3][2];
    float w = x * a[0][3] + y * a[1][3] + z * a[2][3] + a[3][3];
    if (w == 1.0f)
        x = tx, y = ty, z = tz;
    else if (w != 0.0f)
        x = tx / w, y = ty / w, z = tz / w;
    else
        x = y = z = 0;
}

// The hot loop of the bounds over `count` vertices from `at`, all inside
// the vertex array.  With SSE a position is one register: the transform
// adds the same products in the same order as Place, and minps and maxps
// choose exactly as GrowBy does (the first operand when it is smaller or
// larger, else the second), so both ways give the same bits.
#if defined(__SSE2__)
inline __m128 LoadPosition(const uint8_t* at)
{
    __m128 xy = _mm_castpd_ps(_mm_load_sd((const double*)at));
    return _mm_movelh_ps(xy, _mm_load_ss((const float*)at + 2));
}
inline __m128 LoadBox(DVector v) { return _mm_setr_ps(v.x, v.y, v.z, 0); }
inline DVector StoreBox(__m128 v)
{
    float f[4];
    _mm_storeu_ps(f, v);
    return DVector{f[0], f[1], f[2]};
}

template <bool PLACED, bool PART>
void GrowRun(const uint8_t* at, size_t stride, int count, const DMatrix* m, DVector& lo, DVector& hi,
             DVector* partLo, DVector* partHi)
{
    __m128 l = LoadBox(lo), h = LoadBox(hi);
    __m128 pl = PART ? LoadBox(*partLo) : l, ph = PART ? LoadBox(*partHi) : h;
    __m128 r0 = _mm_setzero_ps(), r1 = r0, r2 = r0, r3 = r0;
    if (PLACED) {
        r0 = _mm_loadu_ps(m->m[0]);
        r1 = _mm_loadu_ps(m->m[1]);
        r2 = _mm_loadu_ps(m->m[2]);
        r3 = _mm_loadu_ps(m->m[3]);
    }
    for (int v = 0; v < count; ++v, at += stride) {
        __m128 p = LoadPosition(at);
        if (PART) {
            pl = _mm_min_ps(p, pl);
            ph = _mm_max_ps(p, ph);
        }
        if (PLACED) {
            __m128 x = _mm_shuffle_ps(p, p, 0x00), y = _mm_shuffle_ps(p, p, 0x55),
                   z = _mm_shuffle_ps(p, p, 0xAA);
            __m128 t = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r0), _mm_mul_ps(y, r1)), _mm_mul_ps(z, r2)), r3);
            float w = _mm_cvtss_f32(_mm_shuffle_ps(t, t, 0xFF));
            if (w == 1.0f)
                p = t;
            else if (w != 0.0f)
                p = _mm_div_ps(t, _mm_set1_ps(w));
            else
                p = _mm_setzero_ps();
        }
        l = _mm_min_ps(p, l);
        h = _mm_max_ps(p, h);
    }
    lo = StoreBox(l), hi = StoreBox(h);
    if (PART)
        *partLo = StoreBox(pl), *partHi = StoreBox(ph);
}
#else
template <bool PLACED, bool PART>
void GrowRun(const uint8_t* at, size_t stride, int count, const DMatrix* m, DVector& lo, DVector& hi,
             DVector* partLo, DVector* partHi)
{
    // The boxes live in locals, which the compiler keeps in registers.
    DVector l = lo, h = hi, pl = PART ? *partLo : lo, ph = PART ? *partHi : hi;
    for (int v = 0; v < count; ++v, at += stride) {
        const float* q = (const float*)at;
        float x = q[0], y = q[1], z = q[2];
        if (PART)
            GrowBy(pl, ph, x, y, z);
        if (PLACED)
            Place(*m, x, y, z);
        GrowBy(l, h, x, y, z);
    }
    lo = l, hi = h;
    if (PART)
        *partLo = pl, *partHi = ph;
}
#endif

// Grows [lo, hi] by the positions of a surface's vertex range, each placed
// by `m` when it is set, and, when `partLo` is set, [partLo, partHi] by the
// same positions as they are: the part's box comes with the mesh's in one
// walk.  An index outside the vertex count contributes the origin.
void GrowBox(const DMesh& mesh, const DMeshSurface& s, const DMatrix* m, DVector& lo, DVector& hi,
             DVector* partLo = nullptr, DVector* partHi = nullptr)
{
    const size_t stride = (size_t)mesh.Stride;
    if (s.LowestVertex >= 0 && (int64_t)s.LowestVertex + s.VertexCount <= mesh.VertexCount) {
        if (s.VertexCount <= 0)
            return;
        const uint8_t* at = mesh.Vertices + (size_t)s.LowestVertex * stride;
        if (m && partLo)
            GrowRun<true, true>(at, stride, s.VertexCount, m, lo, hi, partLo, partHi);
        else if (m)
            GrowRun<true, false>(at, stride, s.VertexCount, m, lo, hi, nullptr, nullptr);
        else if (partLo)
            GrowRun<false, true>(at, stride, s.VertexCount, nullptr, lo, hi, partLo, partHi);
        else
            GrowRun<false, false>(at, stride, s.VertexCount, nullptr, lo, hi, nullptr, nullptr);
        return;
    }
    for (int v = 0; v < s.VertexCount; ++v) {
        int i = s.LowestVertex + v;
        float x = 0, y = 0, z = 0;
        bool in = i >= 0 && i < mesh.VertexCount;
        if (in) {
            const float* q = (const float*)(mesh.Vertices + (size_t)i * stride);
            x = q[0], y = q[1], z = q[2];
        }
        if (partLo)
            GrowBy(*partLo, *partHi, x, y, z);
        if (m && in)
            Place(*m, x, y, z);
        GrowBy(lo, hi, x, y, z);
    }
}

bool AtStart(DVector lo, DVector hi)
{
    return lo.x == BOX_START && lo.y == BOX_START && lo.z == BOX_START && hi.x == -BOX_START &&
           hi.y == -BOX_START && hi.z == -BOX_START;
}

}  // namespace

void DMesh::ComputeBounds()
{
    const DVector start = Vec3(BOX_START, BOX_START, BOX_START);
    for (DMeshPart* p = Parts.head; p; p = p->next) {
        p->BoundsMin = start;
        p->BoundsMax = -start;
    }
    // One walk over the placed parts grows the mesh's box and, on the way,
    // the boxes of the parts walked.  A part walked again by a second node
    // gets the same box: a walk over the same positions changes nothing.
    DVector lo = start, hi = -start;
    for (DMeshNode* n = Nodes.head; n; n = n->next) {
        DMeshLod* g = n->Part ? n->Part->LastGroup() : nullptr;
        for (DMeshSurface* s = g ? g->Surfaces.head : nullptr; s; s = s->next)
            GrowBox(*this, *s, &n->World, lo, hi, &n->Part->BoundsMin, &n->Part->BoundsMax);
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
        DVector plo = p->BoundsMin, phi = p->BoundsMax;
        bool any = false;
        DMeshLod* last = p->LastGroup();
        // A box still at its start values was not walked (no node carries
        // the part) or had nothing to grow by: walking it now is right for
        // the one and changes nothing for the other.
        bool walk = AtStart(plo, phi);
        for (DMeshSurface* s = last ? last->Surfaces.head : nullptr; s; s = s->next) {
            if (walk)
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

namespace {

// Two corners whose texture coordinates agree within 0.0001 in u and v.
#if !defined(__SSE2__)
inline bool SameTexCoord(const float* p, const float* q)
{
    return std::fabs(p[0] - q[0]) < 0.0001f && std::fabs(p[1] - q[1]) < 0.0001f;
}
#endif
inline bool BadProjection(const float* a, const float* b, const float* c)
{
#if defined(__SSE2__)
    // The three pairs at once, each difference taken in the order the
    // scalar test takes it: (b - c, b - a) and (c - a).
    const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), eps = _mm_set1_ps(0.0001f);
    __m128 ta = _mm_castpd_ps(_mm_load_sd((const double*)a));
    __m128 tb = _mm_castpd_ps(_mm_load_sd((const double*)b));
    __m128 tc = _mm_castpd_ps(_mm_load_sd((const double*)c));
    __m128 d1 = _mm_sub_ps(_mm_movelh_ps(tb, tb), _mm_movelh_ps(tc, ta));
    __m128 d2 = _mm_sub_ps(tc, ta);
    int m1 = _mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(d1, abs), eps));
    int m2 = _mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(d2, abs), eps));
    return (m1 & 3) == 3 || (m1 & 12) == 12 || (m2 & 3) == 3;
#else
    return SameTexCoord(b, c) || SameTexCoord(b, a) || SameTexCoord(c, a);
#endif
}

// The corners of a surface's triangles: from the index array, or the
// vertices in order when the mesh has none.
struct Corners {
    const uint16_t* Indices;
    int First;
    int operator()(int k) const { return Indices ? Indices[First + k] : First + k; }
};

// Writes the marker vertices of `count` corners in `color`: corner k is
// vertex indices[first + k], or first + k without indices; a vertex outside
// the vertex count gives the origin.  With SSE a marker vertex is built in
// one register (position, then the colour's bits in the fourth lane) and
// stored at once: the arrays can be as large as the vertex array, and four
// separate stores per vertex are the slow part of building them.
template <bool INDEXED, size_t STRIDE>
DMarkerVertex* EmitCorners(DMarkerVertex* out, const uint8_t* vertices, size_t stride, int vertexCount,
                           const uint16_t* indices, int first, int count, uint32_t color)
{
    static_assert(sizeof(DMarkerVertex) == 16, "marker vertex layout");
    if (STRIDE)
        stride = STRIDE;
#if defined(__SSE2__)
    const __m128 colorLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, (int)color));
#endif
    for (int k = 0; k < count; ++k, ++out) {
        int i = INDEXED ? indices[first + k] : first + k;
        if (i < 0 || i >= vertexCount) {
            *out = DMarkerVertex{0, 0, 0, color};
            continue;
        }
        const uint8_t* at = vertices + (size_t)i * stride;
#if defined(__SSE2__)
        __m128 xy = _mm_castpd_ps(_mm_load_sd((const double*)at));
        __m128 p = _mm_movelh_ps(xy, _mm_load_ss((const float*)at + 2));
        _mm_storeu_ps((float*)out, _mm_or_ps(p, colorLane));
#else
        const float* q = (const float*)at;
        *out = DMarkerVertex{q[0], q[1], q[2], color};
#endif
    }
    return out;
}

// How many of `prims` triangles fail BadProjection; `uv` points at the
// texture coordinate of vertex 0.  Instantiated for the 56-byte vertex of
// the files (a constant stride is cheaper to index with) and for any other.
template <bool INDEXED, size_t STRIDE>
int64_t CountBadProjections(const uint8_t* uv, size_t stride, const uint16_t* indices, int first, int prims)
{
    if (STRIDE)
        stride = STRIDE;
    int64_t found = 0;
    for (int t = 0; t < prims; ++t) {
        size_t a, b, c;
        if (INDEXED) {
            const uint16_t* i = indices + first + 3 * (size_t)t;
            a = i[0], b = i[1], c = i[2];
        } else {
            a = (size_t)first + 3 * (size_t)t, b = a + 1, c = a + 2;
        }
        found += BadProjection((const float*)(uv + a * stride), (const float*)(uv + b * stride),
                               (const float*)(uv + c * stride));
    }
    return found;
}

}  // namespace

void DMeshPart::BuildCheckMarkers()
{
    std::free(MarkerTriangles);
    std::free(MarkerLines);
    MarkerTriangles = MarkerLines = nullptr;
    MarkerTriangleCount = MarkerLineCount = 0;
    DMeshLod* last = LastGroup();
    const int tex = TexOffset(Mesh->VertexFormat);
    const uint8_t* vertices = Mesh->Vertices;
    const size_t stride = (size_t)Mesh->Stride;
    const int vertexCount = Mesh->VertexCount;
    auto corners = [this](const DMeshSurface* s) {
        return Corners{Mesh->Indices, Mesh->Indices ? s->FirstIndex : s->LowestVertex};
    };
    auto uv = [vertices, stride, tex](int i) { return (const float*)(vertices + (size_t)i * stride) + tex; };

    // Untextured surfaces are marked whole; of the textured ones only the
    // triangles that fail the test, which runs a second time (to fill) only
    // when some triangle failed it.
    int64_t n = 0;
    int64_t bad = 0;
    for (DMeshSurface* s = last ? last->Surfaces.head : nullptr; s; s = s->next) {
        const int prims = s->PrimitiveCount;
        if (s->PrimitiveType != D3DPT_TRIANGLELIST_ || prims <= 0)
            continue;
        if (!s->Texture) {
            n += 3 * (int64_t)prims;
            Mesh->HasUntextured = true;
        } else if (tex >= 0) {
            const Corners c = corners(s);
            const uint8_t* base = vertices + 4 * (size_t)tex;
            int64_t found;
            if (c.Indices)
                found = stride == MESH_VERTEX_SIZE
                            ? CountBadProjections<true, MESH_VERTEX_SIZE>(base, stride, c.Indices, c.First, prims)
                            : CountBadProjections<true, 0>(base, stride, c.Indices, c.First, prims);
            else
                found = CountBadProjections<false, 0>(base, stride, nullptr, c.First, prims);
            bad += found;
            n += 3 * found;
        }
    }
    if (bad)
        Mesh->HasBadProjection = true;
    // Every vertex is written below: the array is not zero-filled first.
    if (n > 0 && n <= 0x7FFFFFFF / (int64_t)sizeof(DMarkerVertex))
        MarkerTriangles = (DMarkerVertex*)std::malloc((size_t)n * sizeof(DMarkerVertex));
    if (MarkerTriangles) {
        DMarkerVertex* out = MarkerTriangles;
        auto emit = [&out, vertices, stride, vertexCount](int i, uint32_t color) {
            out = EmitCorners<false, 0>(out, vertices, stride, vertexCount, nullptr, i, 1, color);
        };
        for (DMeshSurface* s = last->Surfaces.head; s; s = s->next) {
            const int prims = s->PrimitiveCount;
            if (s->PrimitiveType != D3DPT_TRIANGLELIST_ || prims <= 0)
                continue;
            const Corners c = corners(s);
            if (!s->Texture) {
                // Whole surfaces: the bulk of the markers.
                if (c.Indices && stride == MESH_VERTEX_SIZE)
                    out = EmitCorners<true, MESH_VERTEX_SIZE>(out, vertices, stride, vertexCount, c.Indices,
                                                             c.First, 3 * prims, 0xffff00);
                else if (c.Indices)
                    out = EmitCorners<true, 0>(out, vertices, stride, vertexCount, c.Indices, c.First,
                                               3 * prims, 0xffff00);
                else
                    out = EmitCorners<false, 0>(out, vertices, stride, vertexCount, nullptr, c.First,
                                                3 * prims, 0xffff00);
            } else if (tex >= 0 && bad) {
                for (int k = 0; k < 3 * prims; k += 3)
                    if (BadProjection(uv(c(k)), uv(c(k + 1)), uv(c(k + 2))))
                        for (int j = 0; j < 3; ++j)
                            emit(c(k + j), 0xff0000);
            }
        }
        MarkerTriangleCount = (int)n;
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
                MarkerLines = (DMarkerVertex*)std::malloc(2 * (size_t)shared * sizeof(DMarkerVertex));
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
