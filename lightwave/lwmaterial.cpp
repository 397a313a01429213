// Building the geometry of one frame: surface passes and material values,
// vertices with projected texture coordinates, polygons split into
// triangles (fans where they fit, ear clipping where not) with the seam fix
// and double-sided back faces, welding, merging of equal surfaces,
// tangents, special points, stencil-shadow data and decal arrays.
//
// Welding looks for "the first earlier vertex that matches"; a spatial hash
// over positions narrows the search to nearby vertices and returns the
// lowest matching index, which is exactly what a linear search would find.
#include "lwconvert.h"

#include "dcore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>

static const float WELD = 0.0001f;

static bool Near3(const float* a, const float* b)
{
    return std::fabs(a[0] - b[0]) < WELD && std::fabs(a[1] - b[1]) < WELD &&
           std::fabs(a[2] - b[2]) < WELD;
}

// ---- texture mapping ----------------------------------------------------------------
int32_t LwDominantAxis(const float n[3])
{
    float x = std::fabs(n[0]), y = std::fabs(n[1]), z = std::fabs(n[2]);
    if (z > x && z > y)
        return 2;
    if (y > x)
        return 1;
    return 0;
}

DMatrix LwRotationHPB(float heading, float pitch, float bank)
{
    return MatrixRotationX(pitch) * MatrixRotationY(-heading) * MatrixRotationZ(bank);
}

DMatrix LwTextureMatrix(const LwTexture* texture)
{
    const LwMapping& m = texture->Mapping;
    DVector s = Vec3(1, 1, 1);
    int32_t projection = texture->ImageMap.Projection;
    if (projection == LW_PROJ_PLANAR || projection == LW_PROJ_CUBIC) {
        s = Vec3(m.Size.Value[0], m.Size.Value[1], m.Size.Value[2]);
    } else if (projection == LW_PROJ_CYLINDRICAL) {
        int32_t axis = texture->ImageMap.Axis;
        if (axis >= 0 && axis < 3)
            (&s.x)[axis] = m.Size.Value[axis];
    }
    DMatrix r = LwRotationHPB(m.Rotation.Value[0], m.Rotation.Value[1], m.Rotation.Value[2]);
    DVector c = Vec3(m.Centre.Value[0], m.Centre.Value[1], m.Centre.Value[2]);
    return InverseMatrix(Scaling(s) * r * Translation(c));
}

static float AxisAngle(int32_t axis, float x, float y, float z)
{
    if (axis == 0)
        return std::atan2(-z, y);
    if (axis == 1)
        return std::atan2(x, -z);
    return std::atan2(x, y);
}

static bool FindUv(const LwVertexMapRef* refs, int32_t count, const char* name, float* u, float* v)
{
    for (int32_t i = 0; i < count; ++i) {
        const LwVertexMap* map = refs[i].Map;
        if (map && map->Type == LwId("TXUV") && map->Name && std::strcmp(map->Name, name) == 0 &&
            map->Dimension >= 2 && refs[i].Entry >= 0 && refs[i].Entry < map->EntryCount) {
            *u = map->Values[refs[i].Entry][0];
            *v = 1.0f - map->Values[refs[i].Entry][1];
            return true;
        }
    }
    return false;
}

void LwProjectTexture(const float p[3], float* u, float* v, const LwLayer* layer,
                      const LwPolygon& polygon, const LwPolygonCorner& corner,
                      const LwTexture* texture)
{
    const LwImageMap& im = texture->ImageMap;
    float x = p[0], y = p[1], z = p[2];
    float first, second;
    switch (im.Projection) {
    case LW_PROJ_CYLINDRICAL: {
        float angle = AxisAngle(im.Axis, x, y, z);
        *u = im.WrapWidth.Value * (angle * 0.15915494f + 0.5f);
        *v = 0.5f - (im.Axis == 0 ? x : im.Axis == 1 ? y : z);
        return;
    }
    case LW_PROJ_SPHERICAL: {
        float angle = AxisAngle(im.Axis, x, y, z);
        float lat = im.Axis == 0   ? std::atan2(-x, std::sqrt(y * y + z * z))
                    : im.Axis == 1 ? std::atan2(-y, std::sqrt(z * z + x * x))
                                   : std::atan2(-z, std::sqrt(y * y + x * x));
        *u = (angle * 0.15915494f + 0.5f) * im.WrapWidth.Value;
        *v = (lat * 0.31830987f + 0.5f) * im.WrapHeight.Value;
        return;
    }
    case LW_PROJ_UV: {
        *u = *v = 0;
        if (!im.UvMapName)
            return;
        if (FindUv(corner.MapRefs, corner.MapRefCount, im.UvMapName, u, v))
            return;
        if (corner.Point >= 0 && corner.Point < layer->Points.Count) {
            const LwPoint& pt = layer->Points.Points[corner.Point];
            FindUv(pt.MapRefs, pt.MapRefCount, im.UvMapName, u, v);
        }
        return;
    }
    case LW_PROJ_CUBIC: {
        int32_t axis = LwDominantAxis(polygon.Normal);
        first = axis == 0 ? z : x;
        second = axis == 1 ? z : y;
        break;
    }
    default:
        first = im.Axis == 0 ? z : x;
        second = im.Axis == 1 ? z : y;
        break;
    }
    *u = first + 0.5f;
    *v = 0.5f - second;
}

void LwConverter::MakeVertex(const LwPolygonCorner& corner, LwVertex* out, const LwLayer* layer,
                             const LwPolygon& polygon, const LwTexture* texture,
                             const DMatrix& matrix)
{
    std::memset(out, 0, sizeof *out);
    const LwPoint& pt = layer->Points.Points[corner.Point];
    std::memcpy(out->Position, pt.Position, 12);
    std::memcpy(out->Normal, corner.Normal, 12);
    if (texture) {
        DVector4 t = Transform(Vec3(pt.Position[0], pt.Position[1], pt.Position[2]), matrix);
        float k = t.w != 0 ? 1.0f / t.w : 0.0f;
        float p[3] = {t.x * k, t.y * k, t.z * k};
        LwProjectTexture(p, &out->U, &out->V, layer, polygon, corner, texture);
    }
}

// ---- materials --------------------------------------------------------------------
bool LwFrame::AddSurfacePasses(LwSurface* surface, LwTexture* texture, LwImageClip* clip)
{
    for (int32_t kind : {LWC_TRIANGLES, LWC_LINES, LWC_POINTS}) {
        LwMaterial* m = new LwMaterial;
        if (!m)
            return Converter->Fail("out of memory");
        Materials.AddTail(m);
        if (!m->Init(this, surface, texture, clip, kind))
            return false;
    }
    return true;
}

static void Put4(uint8_t* r, int off, float a, float b, float c, float d)
{
    LwPutF(r, off, a);
    LwPutF(r, off + 4, b);
    LwPutF(r, off + 8, c);
    LwPutF(r, off + 12, d);
}

static uint8_t Addressing(int32_t wrap)
{
    switch (wrap) {
    case LW_WRAP_REPEAT: return 2;
    case LW_WRAP_MIRROR: return 3;
    case LW_WRAP_EDGE: return 1;
    default: return 0;
    }
}

bool LwMaterial::Init(LwFrame* frame, LwSurface* surface, LwTexture* texture, LwImageClip* clip,
                      int32_t kind)
{
    Converter = frame->Converter;
    Frame = frame;
    Part = frame->Parent ? frame->Parent : frame;
    Surface = surface;
    Texture = texture;
    float base[3] = {1, 1, 1};
    if (surface && !texture)
        std::memcpy(base, surface->Colour.Rgb, 12);
    float L = 0, D = 0, R = 0, S = 0, G = 0;
    if (surface) {
        L = surface->Luminosity.Value;
        D = surface->Diffuse.Value;
        R = surface->Reflection.Value;
        if (Converter->FixedMaterial) {
            S = 0.5f;
            G = 0.4f;
        } else {
            S = surface->Specularity.Value;
            G = S > 0 ? surface->Glossiness.Value : 0;
        }
    }
    float alpha = surface ? 1.0f - surface->Transparency.Value : 1.0f;
    Put4(Record, LWS_DIFFUSE, base[0] * D, base[1] * D, base[2] * D, alpha);
    Put4(Record, LWS_AMBIENT, base[0] * D, base[1] * D, base[2] * D, 1.0f);
    Put4(Record, LWS_SPECULAR, S, S, S, 1.0f);
    Put4(Record, LWS_EMISSIVE, base[0] * L, base[1] * L, base[2] * L, 1.0f);
    LwPutF(Record, LWS_POWER, std::pow(2.0f, G * 10 + 2));
    LwPutF(Record, LWS_GLOW, R);
    if (texture) {
        // The clip's file name without folder and extension.
        const char* file = clip && clip->FileName ? clip->FileName : "";
        for (const char* p = file; *p; ++p)
            if (*p == '/' || *p == '\\' || *p == ':')
                file = p + 1;
        // The extension is cleared to the end of the field, not just cut:
        // the field takes part in the merge compare and is written whole.
        char* name = (char*)Record + LWS_TEXTURE;
        DStrCopy(name, LWC_TEXTURE_NAME, file);
        if (char* dot = std::strrchr(name, '.'))
            std::memset(dot, 0, std::strlen(dot));
        Record[LWS_ADDRESS_U] = Addressing(texture->ImageMap.WrapWidthType);
        Record[LWS_ADDRESS_V] = Addressing(texture->ImageMap.WrapHeightType);
        LwPutF(Record, LWS_DIFFUSE + 12, alpha * texture->Opacity.Value);
        Record[LWS_BLEND] = (uint8_t)(texture->OpacityType & 0xFF);
    }
    Record[LWS_PRIMITIVE] = (uint8_t)kind;
    Record[LWS_OPTION] = surface && surface->Name && std::strstr(surface->Name, "@boosters") ? 1 : 0;
    // The merge step compares every pair of materials of a frame: the hash
    // turns most compares into one of two numbers.
    uint64_t h = 1469598103934665603ull;
    for (int32_t i = 0; i < LWC_SURFACE_KEY; ++i)
        h = (h ^ Record[i]) * 1099511628211ull;
    KeyHash = h;
    return true;
}

int32_t LwMaterial::AddVertex(const LwVertex& vertex)
{
    LwConverter* c = Converter;
    int32_t found = c->WeldHash.FindLowest(vertex.Position, WELD, [&](int32_t i) {
        const LwVertex& o = c->Vertices[i];
        return Near3(o.Position, vertex.Position) && Near3(o.Normal, vertex.Normal) &&
               std::fabs(o.U - vertex.U) < WELD && std::fabs(o.V - vertex.V) < WELD;
    });
    if (found >= 0)
        return found;
    if (!c->RoomForVertex())
        return -1;
    int32_t index = c->VertexCount++;
    c->Vertices[index] = vertex;
    c->WeldHash.Insert(vertex.Position, index);
    LwPutU32(Record, LWS_VERTEX_COUNT, LwGetU32(Record, LWS_VERTEX_COUNT) + 1);
    return index;
}

int32_t LwMaterial::AddPointVertex(const LwVertex& vertex, int32_t point)
{
    LwConverter* c = Converter;
    if (point < 0 || point >= c->PointWeldRoom)
        return AddVertex(vertex);
    LwConverter::PointWeld& w = c->PointWelds[point];
    const float* key = vertex.Position;  // position, normal, u and v in a row
    bool same = w.Stamp == c->WeldStamp;
    for (int i = 0; i < 8 && same; ++i)
        same = w.Key[i] == key[i];  // false for NaN, which never welds
    if (same)
        return w.Index;
    int32_t index = AddVertex(vertex);
    if (index >= 0) {
        w.Stamp = c->WeldStamp;
        w.Index = index;
        std::memcpy(w.Key, key, sizeof w.Key);
    }
    return index;
}

// A full array, or no memory to grow it.
static bool FailVertices(LwConverter* c, const char* name)
{
    if (c->VertexCount < LWC_MAX_VERTICES)
        return c->Fail("out of memory");
    return c->Fail("\"%s\": more than %d vertices", name, LWC_MAX_VERTICES);
}

static bool FailIndices(LwConverter* c, const char* name)
{
    if (c->IndexCount < LWC_MAX_INDICES)
        return c->Fail("out of memory");
    return c->Fail("\"%s\": more than %d indices", name, LWC_MAX_INDICES);
}

static bool AddIndex(LwConverter* c, int32_t index)
{
    if (!c->RoomForIndex())
        return false;
    c->Indices[c->IndexCount++] = (uint16_t)index;
    return true;
}

// ---- splitting polygons into triangles -------------------------------------------
// A polygon's corners are placed in its best-fit plane: the plane through
// the first corner square to the polygon's area vector (Newell's normal),
// where its corners run counter-clockwise.  When the fan from the first corner
// covers that outline exactly once (every fan triangle turns the right way
// and, with five corners or more, the fan does not wind round more than
// once), the fan is kept: it is what every convex polygon gets.  Any other
// polygon (concave, a corner on a straight edge next to the first corner, a
// fold of a non-planar outline) is cut by ear clipping, which keeps the
// polygon's own winding in every triangle.  An outline with no area keeps
// the fan, as does whatever remains when no ear can be cut.

static double Cross2(const double* o, const double* a, const double* b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

static double Distance2(const double* a, const double* b)
{
    return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]));
}

// How far a triangle may turn the wrong way (as a sine) and how far a corner
// may lie outside an ear (as a part of the polygon's size) and still count.
static const double SPLIT_SINE = 1e-6;
static const double SPLIT_REACH = 1e-6;

// Corners of the polygon in its plane; false when the outline has no area.
static bool PlaneCorners(const LwVertex* corners, int32_t n, double (*q)[2], double* size)
{
    const float* o = corners[0].Position;
    double normal[3] = {0, 0, 0};
    for (int32_t k = 0; k < n; ++k) {
        const float* a = corners[k].Position;
        const float* b = corners[(k + 1) % n].Position;
        double ay = (double)a[1] - o[1], az = (double)a[2] - o[2], ax = (double)a[0] - o[0];
        double by = (double)b[1] - o[1], bz = (double)b[2] - o[2], bx = (double)b[0] - o[0];
        normal[0] += ay * bz - az * by;
        normal[1] += az * bx - ax * bz;
        normal[2] += ax * by - ay * bx;
    }
    double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    for (double& x : normal)
        x /= length;
    // Axes across the normal: t from the coordinate axis the normal leans on
    // least, b = normal x t, so that (t, b, normal) is right-handed.
    int32_t least = 0;
    for (int32_t a = 1; a < 3; ++a)
        if (std::fabs(normal[a]) < std::fabs(normal[least]))
            least = a;
    double axis[3] = {0, 0, 0};
    axis[least] = 1;
    double t[3] = {axis[1] * normal[2] - axis[2] * normal[1], axis[2] * normal[0] - axis[0] * normal[2],
                   axis[0] * normal[1] - axis[1] * normal[0]};
    double tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    for (double& x : t)
        x /= tl;
    double b[3] = {normal[1] * t[2] - normal[2] * t[1], normal[2] * t[0] - normal[0] * t[2],
                   normal[0] * t[1] - normal[1] * t[0]};
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    for (int32_t k = 0; k < n; ++k) {
        const float* p = corners[k].Position;
        double d[3] = {(double)p[0] - o[0], (double)p[1] - o[1], (double)p[2] - o[2]};
        q[k][0] = d[0] * t[0] + d[1] * t[1] + d[2] * t[2];
        q[k][1] = d[0] * b[0] + d[1] * b[1] + d[2] * b[2];
        for (int a = 0; a < 2; ++a) {
            lo[a] = q[k][a] < lo[a] ? q[k][a] : lo[a];
            hi[a] = q[k][a] > hi[a] ? q[k][a] : hi[a];
        }
    }
    *size = std::fmax(hi[0] - lo[0], hi[1] - lo[1]);
    // An area that is nothing beside the outline's size is no area.
    return *size > 0 && length * 0.5 > *size * *size * 1e-12;
}

// Whether the fan from corner 0 covers the outline exactly once.
static bool FanCovers(const double (*q)[2], int32_t n)
{
    double turned = 0;
    for (int32_t k = 1; k + 1 < n; ++k) {
        double cross = Cross2(q[0], q[k], q[k + 1]);
        double lengths = Distance2(q[0], q[k]) * Distance2(q[0], q[k + 1]);
        if (!(cross > SPLIT_SINE * lengths))
            return false;
        if (n >= 5) {
            double dot = (q[k][0] - q[0][0]) * (q[k + 1][0] - q[0][0]) +
                         (q[k][1] - q[0][1]) * (q[k + 1][1] - q[0][1]);
            turned += std::atan2(cross, dot);
        }
    }
    return turned < 6.283185307179586;
}

// Whether corner r lies in the triangle (a, b, c), counter-clockwise, or
// within `reach` outside it (a negative reach: strictly inside by that much).
static bool InTriangle(const double* r, const double* a, const double* b, const double* c,
                       double reach)
{
    const double* edge[3][2] = {{a, b}, {b, c}, {c, a}};
    for (auto& e : edge) {
        double length = Distance2(e[0], e[1]);
        if (length > 0 && Cross2(e[0], e[1], r) / length < -reach)
            return false;
    }
    return true;
}

static bool SamePlace(const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1]; }

// Ear clipping of the outline q; triangles (corner triples) into out.
static int32_t ClipEars(const double (*q)[2], int32_t n, double size, int32_t (*out)[3])
{
    int32_t ring[LWC_MAX_CORNERS];
    for (int32_t k = 0; k < n; ++k)
        ring[k] = k;
    int32_t m = n, count = 0;
    double reach = SPLIT_REACH * size;
    while (m > 3) {
        // First an ear that turns the right way with no corner in or on it;
        // failing that one that is flat at worst with no corner inside.
        int32_t ear = -1;
        for (int32_t pass = 0; pass < 2 && ear < 0; ++pass) {
            for (int32_t i = 0; i < m && ear < 0; ++i) {
                const double* a = q[ring[(i + m - 1) % m]];
                const double* b = q[ring[i]];
                const double* c = q[ring[(i + 1) % m]];
                double sine = Cross2(a, b, c) / (Distance2(a, b) * Distance2(b, c));
                if (pass == 0 ? !(sine > SPLIT_SINE) : !(sine > -SPLIT_SINE))
                    continue;
                bool blocked = false;
                for (int32_t j = 0; j < m && !blocked; ++j) {
                    if (j == i || j == (i + 1) % m || j == (i + m - 1) % m)
                        continue;
                    const double* r = q[ring[j]];
                    if (SamePlace(r, a) || SamePlace(r, b) || SamePlace(r, c))
                        continue;
                    blocked = InTriangle(r, a, b, c, pass == 0 ? reach : -reach);
                }
                if (!blocked)
                    ear = i;
            }
        }
        if (ear < 0)
            break;
        out[count][0] = ring[(ear + m - 1) % m];
        out[count][1] = ring[ear];
        out[count][2] = ring[(ear + 1) % m];
        ++count;
        for (int32_t j = ear; j + 1 < m; ++j)
            ring[j] = ring[j + 1];
        --m;
    }
    for (int32_t k = 1; k + 1 < m; ++k) {
        out[count][0] = ring[0];
        out[count][1] = ring[k];
        out[count][2] = ring[k + 1];
        ++count;
    }
    return count;
}

// The n - 2 triangles of a polygon of n >= 3 corners, as corner triples.
static int32_t SplitPolygon(const LwVertex* corners, int32_t n, int32_t (*out)[3])
{
    double q[LWC_MAX_CORNERS][2];
    double size = 0;
    if (n > 3 && PlaneCorners(corners, n, q, &size) && !FanCovers(q, n))
        return ClipEars(q, n, size, out);
    for (int32_t k = 1; k + 1 < n; ++k) {
        out[k - 1][0] = 0;
        out[k - 1][1] = k;
        out[k - 1][2] = k + 1;
    }
    return n - 2;
}

bool LwMaterial::AddPolygons(LwSurface* surface, LwTexture* texture)
{
    LwConverter* c = Converter;
    const LwLayer* layer = Frame->Layer;
    int32_t kind = Kind();
    bool seam = texture && (texture->ImageMap.Projection == LW_PROJ_CYLINDRICAL ||
                            texture->ImageMap.Projection == LW_PROJ_SPHERICAL);
    DMatrix matrix = texture ? LwTextureMatrix(texture) : DMatrix{};
    const char* name = Frame->Label;
    bool front = !surface || (surface->SideFlags & 1);
    LwVertex corners[LWC_MAX_CORNERS];
    int32_t f[LWC_MAX_CORNERS], b[LWC_MAX_CORNERS];
    // The polygons of this surface, in polygon order.
    int32_t first = 0, end = layer->Polygons.Count;
    const int32_t* order = Frame->PolygonsBySurface;
    if (order) {
        const LwPolygon* polygons = layer->Polygons.Polygons;
        auto before = [polygons](int32_t i, const LwSurface* s) {
            return std::less<const LwSurface*>()(polygons[i].Surface, s);
        };
        auto after = [polygons](const LwSurface* s, int32_t i) {
            return std::less<const LwSurface*>()(s, polygons[i].Surface);
        };
        first = (int32_t)(std::lower_bound(order, order + end, surface, before) - order);
        end = (int32_t)(std::upper_bound(order + first, order + end, surface, after) - order);
    }
    for (int32_t at = first; at < end; ++at) {
        int32_t pi = order ? order[at] : at;
        const LwPolygon& poly = layer->Polygons.Polygons[pi];
        if (poly.Surface != surface)
            continue;
        int32_t n = poly.CornerCount;
        if (kind == LWC_POINTS) {
            if (n != 1)
                continue;
            if (!c->RoomForVertex())
                return FailVertices(c, name);
            // Points get indices too: the mesh draws from its index array
            // whenever it has one, so an index-less point range would draw
            // other surfaces' indices (or fail the reader's range check).
            if (!AddIndex(c, c->VertexCount))
                return FailIndices(c, name);
            c->MakeVertex(poly.Corners[0], &c->Vertices[c->VertexCount++], layer, poly, texture,
                          matrix);
            LwPutU32(Record, LWS_VERTEX_COUNT, LwGetU32(Record, LWS_VERTEX_COUNT) + 1);
            LwPutU32(Record, LWS_PRIMITIVES, LwGetU32(Record, LWS_PRIMITIVES) + 1);
            continue;
        }
        if (kind == LWC_LINES ? n != 2 : n < 3)
            continue;
        if (n > LWC_MAX_CORNERS)
            return c->Fail("\"%s\": a polygon with %d corners (at most %d)", name, n,
                           LWC_MAX_CORNERS);
        float largest = -3.4e38f;
        for (int32_t k = 0; k < n; ++k) {
            c->MakeVertex(poly.Corners[k], &corners[k], layer, poly, texture, matrix);
            if (corners[k].U > largest)
                largest = corners[k].U;
        }
        if (seam) {
            float width = texture->ImageMap.WrapWidth.Value;
            for (int32_t k = 0; k < n; ++k)
                if (largest - corners[k].U > width * 0.5f)
                    corners[k].U += width;
        }
        bool back = kind == LWC_TRIANGLES && surface && (surface->SideFlags & 2);
        for (int32_t k = 0; k < n; ++k) {
            if (front && (f[k] = AddPointVertex(corners[k], poly.Corners[k].Point)) < 0)
                return FailVertices(c, name);
            if (back) {
                LwVertex v = corners[k];
                for (float& x : v.Normal)
                    x = -x;
                if ((b[k] = AddVertex(v)) < 0)
                    return FailVertices(c, name);
            }
        }
        uint32_t primitives = 0;
        bool roomy = true;
        if (kind == LWC_LINES) {
            if (front) {
                roomy = AddIndex(c, f[0]) && AddIndex(c, f[1]);
                ++primitives;
            }
        } else {
            // Front triangles in the polygon's winding, back ones reversed;
            // the fan (f0, fk, fk+1) unless the polygon needs another cut.
            int32_t triangles[LWC_MAX_CORNERS][3];
            int32_t count = SplitPolygon(corners, n, triangles);
            for (int32_t t = 0; t < count && roomy; ++t) {
                const int32_t* k = triangles[t];
                if (front) {
                    roomy = AddIndex(c, f[k[0]]) && AddIndex(c, f[k[1]]) && AddIndex(c, f[k[2]]);
                    ++primitives;
                }
                if (back && roomy) {
                    roomy = AddIndex(c, b[k[2]]) && AddIndex(c, b[k[1]]) && AddIndex(c, b[k[0]]);
                    ++primitives;
                }
            }
        }
        if (!roomy)
            return FailIndices(c, name);
        LwPutU32(Record, LWS_PRIMITIVES, LwGetU32(Record, LWS_PRIMITIVES) + primitives);
    }
    return true;
}

bool LwMaterial::ComputeTangents()
{
    LwConverter* c = Converter;
    uint32_t first = LwGetU32(Record, LWS_LOWEST), count = LwGetU32(Record, LWS_VERTEX_COUNT);
    if (Kind() != LWC_TRIANGLES || count == 0)
        return true;
    uint32_t start = LwGetU32(Record, LWS_FIRST_INDEX);
    uint32_t triangles = LwGetU32(Record, LWS_PRIMITIVES);
    for (uint32_t t = 0; t < triangles; ++t) {
        LwVertex* v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = &c->Vertices[c->Indices[start + 3 * t + k]];
        for (int a = 0; a < 3; ++a) {
            float e1[3] = {v[1]->Position[a] - v[0]->Position[a], v[1]->U - v[0]->U, v[1]->V - v[0]->V};
            float e2[3] = {v[2]->Position[a] - v[0]->Position[a], v[2]->U - v[0]->U, v[2]->V - v[0]->V};
            float n[3];
            LwCross(e1, e2, n);
            if (n[0] != 0) {
                for (int k = 0; k < 3; ++k) {
                    v[k]->Tangent[a] -= n[1] / n[0];
                    v[k]->Binormal[a] -= n[2] / n[0];
                }
            }
        }
    }
    for (uint32_t i = first; i < first + count; ++i) {
        LwNormalize(c->Vertices[i].Tangent);
        LwNormalize(c->Vertices[i].Binormal);
    }
    return true;
}

// ---- special points ---------------------------------------------------------------
// The text of a '#' group at `text`, at most 100 characters, into `out`.
static void GroupName(const char* text, char* out)
{
    int32_t n = 0;
    while (text[n] && text[n] != '#' && n < LWC_POINT_NAME - 1) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
}

bool LwPointSet::InitFromSurface(LwFrame* frame, LwSurface* surface)
{
    LwFrame* part = frame->Parent ? frame->Parent : frame;
    Converter = frame->Converter;
    Part = part;
    part->Points.AddTail(this);
    const char* hash = std::strchr(surface->Name, '#');
    GroupName(hash ? hash + 1 : "", (char*)Record);
    float values[15] = {surface->Colour.Rgb[0], surface->Colour.Rgb[1], surface->Colour.Rgb[2],
                        surface->Luminosity.Value, surface->Diffuse.Value,
                        surface->Specularity.Value, surface->Reflection.Value,
                        surface->Transparency.Value, surface->Translucency.Value, 0,
                        surface->SideFlags > 1 ? 1.0f : 0.0f, 0, 0, 0, 0};
    for (int i = 0; i < 15; ++i)
        LwPutF(Record, 101 + 4 * i, values[i]);
    const LwLayer* layer = frame->Layer;
    int64_t count = 0;
    for (int32_t pi = 0; pi < layer->Polygons.Count; ++pi)
        if (layer->Polygons.Polygons[pi].Surface == surface)
            count += layer->Polygons.Polygons[pi].CornerCount;
    if (count > LWC_MAX_POINT_POSITIONS)
        return Converter->Fail("\"%s\": special point with more than %d positions",
                               surface->Name, LWC_MAX_POINT_POSITIONS);
    if (count == 0)
        return true;  // removed by the caller
    Positions = new float[3 * count];
    if (!Positions)
        return Converter->Fail("out of memory");
    for (int32_t pi = 0; pi < layer->Polygons.Count; ++pi) {
        const LwPolygon& poly = layer->Polygons.Polygons[pi];
        if (poly.Surface != surface)
            continue;
        for (int32_t k = 0; k < poly.CornerCount; ++k)
            std::memcpy(Positions + 3 * PositionCount++,
                        layer->Points.Points[poly.Corners[k].Point].Position, 12);
    }
    LwPutU32(Record, 161, (uint32_t)PositionCount);
    return true;
}

// ---- frames --------------------------------------------------------------------------
// Links every material to the next one in list order with the same key
// hash, so that the merge step compares only materials that may be equal
// instead of every pair.
bool LwFrame::ChainEqualKeys()
{
    uint32_t slots = 64;
    while (slots < 2u * (uint32_t)Materials.count)
        slots <<= 1;
    LwMaterial** last = new LwMaterial*[slots];  // by hash: the latest material so far
    if (!last)
        return false;
    for (LwMaterial* m = Materials.head; m; m = m->next) {
        m->SameKey = nullptr;
        uint32_t i = (uint32_t)(m->KeyHash ^ (m->KeyHash >> 32)) & (slots - 1);
        while (last[i] && last[i]->KeyHash != m->KeyHash)
            i = (i + 1) & (slots - 1);
        if (last[i])
            last[i]->SameKey = m;
        last[i] = m;
    }
    delete[] last;
    return true;
}

bool LwFrame::Build()
{
    LwConverter* c = Converter;
    LwObject* object = ObjectFile->Object;
    if (!AddSurfacePasses(nullptr, nullptr, nullptr))
        return false;
    for (LwSurface* s = object->Surfaces.head; s; s = s->next) {
        if (s->Name && std::strchr(s->Name, '#'))
            continue;
        bool textured = false;
        for (LwTexture* t = s->Colour.Textures.head; t; t = t->next) {
            if (t->Type != LwId("IMAP"))
                continue;
            LwImageClip* clip = LwObject::GetClipByIndex(object->Clips.head, t->ImageMap.ClipIndex);
            if (!clip || clip->SourceType != LwId("STIL"))
                continue;
            textured = true;
            if (!AddSurfacePasses(s, t, clip))
                return false;
        }
        if (!textured && !AddSurfacePasses(s, nullptr, nullptr))
            return false;
    }
    // Polygons grouped by surface, and room to remember a weld per point.
    const LwPolygon* polygons = Layer->Polygons.Polygons;
    int32_t polygonCount = Layer->Polygons.Count;
    PolygonsBySurface = new int32_t[polygonCount > 0 ? polygonCount : 1];
    if (!PolygonsBySurface)
        return c->Fail("out of memory");
    for (int32_t i = 0; i < polygonCount; ++i)
        PolygonsBySurface[i] = i;
    std::stable_sort(PolygonsBySurface, PolygonsBySurface + polygonCount,
                     [polygons](int32_t a, int32_t b) {
                         return std::less<const LwSurface*>()(polygons[a].Surface,
                                                              polygons[b].Surface);
                     });
    if (c->PointWeldRoom < Layer->Points.Count) {
        delete[] c->PointWelds;
        c->PointWelds = new LwConverter::PointWeld[Layer->Points.Count];
        c->PointWeldRoom = c->PointWelds ? Layer->Points.Count : 0;
        if (!c->PointWelds)
            return c->Fail("out of memory");
    }
    if (!ChainEqualKeys())
        return c->Fail("out of memory");
    for (LwMaterial* m = Materials.head; m;) {
        c->WeldHash.Clear();
        ++c->WeldStamp;
        LwPutU32(m->Record, LWS_LOWEST, (uint32_t)c->VertexCount);
        LwPutU32(m->Record, LWS_FIRST_INDEX, (uint32_t)c->IndexCount);
        if (!m->AddPolygons(m->Surface, m->Texture))
            return false;
        // The later materials that may equal this one are those on its
        // chain; a merged one leaves the chain, whose only way to it is
        // through the link that is followed here.
        for (LwMaterial** link = &m->SameKey; LwMaterial* o = *link;) {
            if (m->Surface && o->Surface &&
                std::memcmp(m->Record, o->Record, LWC_SURFACE_KEY) == 0 &&
                m->Surface->SmoothingAngle == o->Surface->SmoothingAngle) {
                if (!m->AddPolygons(o->Surface, o->Texture))
                    return false;
                *link = o->SameKey;
                Materials.Remove(o);
                delete o;
            } else {
                link = &o->SameKey;
            }
        }
        m->ComputeTangents();
        LwMaterial* next = m->next;
        if (LwGetU32(m->Record, LWS_VERTEX_COUNT) == 0) {
            Materials.Remove(m);
            delete m;
        }
        m = next;
    }
    delete[] PolygonsBySurface;
    PolygonsBySurface = nullptr;
    for (LwSurface* s = object->Surfaces.head; s; s = s->next) {
        if (!s->Name || !std::strchr(s->Name, '#'))
            continue;
        LwPointSet* p = new LwPointSet;
        if (!p)
            return c->Fail("out of memory");
        bool ok = p->InitFromSurface(this, s);
        if (!ok || p->PositionCount == 0) {
            p->Part->Points.Remove(p);
            LwPointSet::Free(p);
            if (!ok)
                return false;
        }
    }
    if (Materials.count > LWC_MAX_U16)
        return c->Fail("\"%s\": too many surfaces", Label);
    LwPutU16(GroupRecord, 4, (uint32_t)Materials.count);
    if (!Parent) {
        for (LwFrame* g = Groups.head; g; g = g->next)
            if (!g->Build())
                return false;
        if (Groups.count + 1 > LWC_MAX_U16)
            return c->Fail("too many levels of detail");
        LwPutU16(PartRecord, 2, (uint32_t)Groups.count + 1);
        // Special points from the '#' groups of the layer name.
        const char* name = Layer->Name ? Layer->Name : "";
        for (const char* open = std::strchr(name, '#'); open;) {
            const char* close = std::strchr(open + 1, '#');
            if (!close)
                break;
            LwPointSet* p = new LwPointSet;
            if (!p)
                return c->Fail("out of memory");
            p->Converter = c;
            p->Part = this;
            Points.AddTail(p);
            GroupName(open + 1, (char*)p->Record);
            open = std::strchr(close + 1, '#');
        }
        if (Points.count > LWC_MAX_U16)
            return c->Fail("\"%s\": too many special points", Label);
        LwPutU16(PartRecord, 10, (uint32_t)Points.count);
        if (!BuildShadowData())
            return false;
    }
    if (c->DecalArrays && !BuildDecalArrays())
        return false;
    return true;
}

int32_t LwFrame::AddShadowPosition(const float p[3], LwSpatialHash& hash)
{
    int32_t found = hash.FindLowest(p, WELD, [&](int32_t i) {
        return Near3(ShadowPositions + 3 * i, p);
    });
    if (found >= 0)
        return found;
    if (ShadowPositionCount >= LWC_MAX_U16 || !hash.Insert(p, ShadowPositionCount))
        return -1;
    std::memcpy(ShadowPositions + 3 * ShadowPositionCount, p, 12);
    return ShadowPositionCount++;
}

// Opaque triangle materials of the part itself.
static bool CastsShadow(const LwMaterial* m)
{
    return m->Kind() == LWC_TRIANGLES && LwGetF(m->Record, LWS_DIFFUSE + 12) == 1.0f;
}

// Both joins below run per triangle corner over vertices that are already
// welded, so each vertex (and, for decals, each vertex and axis) is looked
// up once and its answer kept: a later lookup of the same value would find
// the same first match, since entries are only ever appended.  A value that
// does not match itself (NaN) is looked up every time, as it would be.
static bool MatchesItself(const float* p)
{
    return Near3(p, p);
}

bool LwFrame::BuildShadowData()
{
    LwConverter* c = Converter;
    const char* name = Label;
    int64_t positions = 0, faces = 0;
    uint32_t low = UINT32_MAX, high = 0;  // the vertex range of the materials
    for (LwMaterial* m = Materials.head; m; m = m->next)
        if (CastsShadow(m)) {
            uint32_t first = LwGetU32(m->Record, LWS_LOWEST);
            uint32_t count = LwGetU32(m->Record, LWS_VERTEX_COUNT);
            positions += count;
            faces += LwGetU32(m->Record, LWS_PRIMITIVES);
            if (count) {
                low = first < low ? first : low;
                high = first + count > high ? first + count : high;
            }
        }
    if (faces == 0)
        return true;
    if (faces > LWC_MAX_U16)
        return c->Fail("\"%s\": too many shadow faces (%lld, at most %d)", name, (long long)faces,
                       LWC_MAX_U16);
    int64_t edges = 3 * faces;
    ShadowPositions = new float[3 * positions];
    ShadowEdges = new LwShadowEdge[edges];
    ShadowFaces = new uint8_t[LWC_SHADOW_FACE * faces];
    // Edges are exact pairs of position indices: each position keeps a
    // chain of the edges whose smaller end it is.
    int32_t* known = new int32_t[high - low];  // vertex -> shadow position, -1 not yet
    int32_t* firstEdge = new int32_t[positions];
    int32_t* nextEdge = new int32_t[edges];
    LwSpatialHash positionHash;
    if (!ShadowPositions || !ShadowEdges || !ShadowFaces || !known || !firstEdge ||
        !nextEdge || !positionHash.Init((int32_t)positions, 0.001f)) {
        delete[] known;
        delete[] firstEdge;
        delete[] nextEdge;
        return c->Fail("out of memory");
    }
    std::memset(known, 0xFF, sizeof(int32_t) * (high - low));
    std::memset(firstEdge, 0xFF, sizeof(int32_t) * positions);
    bool ok = true;
    for (LwMaterial* m = Materials.head; m && ok; m = m->next) {
        if (!CastsShadow(m))
            continue;
        uint32_t start = LwGetU32(m->Record, LWS_FIRST_INDEX);
        uint32_t triangles = LwGetU32(m->Record, LWS_PRIMITIVES);
        for (uint32_t t = 0; t < triangles && ok; ++t) {
            const float* p[3] = {nullptr, nullptr, nullptr};
            int32_t w[3];
            for (int k = 0; k < 3; ++k) {
                uint32_t v = c->Indices[start + 3 * t + k];
                p[k] = c->Vertices[v].Position;
                w[k] = known[v - low];
                if (w[k] >= 0)
                    continue;
                w[k] = AddShadowPosition(p[k], positionHash);
                if (w[k] < 0) {
                    ok = c->Fail("\"%s\": more than %d shadow positions", name, LWC_MAX_U16);
                    break;
                }
                if (MatchesItself(p[k]))
                    known[v - low] = w[k];
            }
            if (!ok)
                break;
            uint8_t* face = ShadowFaces + LWC_SHADOW_FACE * ShadowFaceCount++;
            uint8_t directions = 0;
            for (int k = 0; k < 3; ++k) {
                int32_t a = w[k], b = w[(k + 1) % 3];
                uint16_t lo = (uint16_t)(a < b ? a : b), hi = (uint16_t)(a < b ? b : a);
                if (b < a)
                    directions |= (uint8_t)(1 << k);
                int32_t e = firstEdge[lo];
                while (e >= 0 && ShadowEdges[e].P[1] != hi)
                    e = nextEdge[e];
                if (e < 0) {
                    if (ShadowEdgeCount >= LWC_MAX_U16) {
                        ok = c->Fail("\"%s\": more than %d shadow edges", name, LWC_MAX_U16);
                        break;
                    }
                    e = ShadowEdgeCount++;
                    ShadowEdges[e].P[0] = lo;
                    ShadowEdges[e].P[1] = hi;
                    nextEdge[e] = firstEdge[lo];
                    firstEdge[lo] = e;
                }
                LwPutU16(face, 2 * k, (uint32_t)e);
            }
            face[6] = directions;
            float e1[3], e2[3], n[3];
            for (int a = 0; a < 3; ++a) {
                e1[a] = p[1][a] - p[0][a];
                e2[a] = p[2][a] - p[1][a];
            }
            LwCross(e1, e2, n);
            if (std::fabs(n[0]) >= WELD || std::fabs(n[1]) >= WELD || std::fabs(n[2]) >= WELD)
                LwNormalize(n);
            for (int a = 0; a < 3; ++a)
                LwPutF(face, 7 + 4 * a, n[a]);
        }
    }
    delete[] known;
    delete[] firstEdge;
    delete[] nextEdge;
    positionHash.Free();
    if (!ok)
        return false;
    LwPutU16(PartRecord, 4, (uint32_t)ShadowPositionCount);
    LwPutU16(PartRecord, 6, (uint32_t)ShadowEdgeCount);
    LwPutU16(PartRecord, 8, (uint32_t)ShadowFaceCount);
    return true;
}

int32_t LwFrame::AddDecalVertex(const LwDecalVertex& vertex, LwSpatialHash& hash)
{
    // Decal vertices join by the mesh library's vertex match, which takes a
    // difference of exactly 0.0001 as equal (the other welds do not).
    auto within = [](float a, float b) { return std::fabs(a - b) <= WELD; };
    int32_t found = hash.FindLowest(vertex.Position, WELD, [&](int32_t i) {
        const LwDecalVertex& o = DecalVertices[i];
        return within(o.Position[0], vertex.Position[0]) &&
               within(o.Position[1], vertex.Position[1]) &&
               within(o.Position[2], vertex.Position[2]) && within(o.U, vertex.U) &&
               within(o.V, vertex.V);
    });
    if (found >= 0)
        return found;
    if (DecalVertexCount > LWC_MAX_U16 || !hash.Insert(vertex.Position, DecalVertexCount))
        return -1;
    DecalVertices[DecalVertexCount] = vertex;
    return DecalVertexCount++;
}

bool LwFrame::BuildDecalArrays()
{
    LwConverter* c = Converter;
    const char* name = Label;
    int64_t vertices = 0, triangles = 0;
    uint32_t low = UINT32_MAX, high = 0;
    for (LwMaterial* m = Materials.head; m; m = m->next)
        if (m->Kind() == LWC_TRIANGLES) {
            uint32_t first = LwGetU32(m->Record, LWS_LOWEST);
            uint32_t count = LwGetU32(m->Record, LWS_VERTEX_COUNT);
            vertices += count;
            triangles += LwGetU32(m->Record, LWS_PRIMITIVES);
            if (count) {
                low = first < low ? first : low;
                high = first + count > high ? first + count : high;
            }
        }
    if (triangles == 0)
        return true;
    DecalVertices = new LwDecalVertex[3 * vertices];
    DecalIndices = new uint16_t[3 * triangles];
    int32_t* known = new int32_t[3 * (high - low)];  // vertex and axis -> decal vertex
    LwSpatialHash hash;
    if (!DecalVertices || !DecalIndices || !known || !hash.Init((int32_t)(3 * vertices), 0.001f)) {
        delete[] known;
        return c->Fail("out of memory");
    }
    std::memset(known, 0xFF, sizeof(int32_t) * 3 * (high - low));
    for (LwMaterial* m = Materials.head; m; m = m->next) {
        if (m->Kind() != LWC_TRIANGLES)
            continue;
        uint32_t start = LwGetU32(m->Record, LWS_FIRST_INDEX);
        uint32_t count = LwGetU32(m->Record, LWS_PRIMITIVES);
        for (uint32_t t = 0; t < count; ++t) {
            const uint16_t* tri = c->Indices + start + 3 * t;
            const LwVertex* v[3];
            int votes[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                v[k] = &c->Vertices[tri[k]];
                ++votes[LwDominantAxis(v[k]->Normal)];
            }
            int axis = votes[2] > votes[0] && votes[2] > votes[1] ? 2 : votes[1] > votes[0] ? 1 : 0;
            for (int k = 0; k < 3; ++k) {
                int32_t& slot = known[3 * (tri[k] - low) + axis];
                int32_t index = slot;
                if (index < 0) {
                    LwDecalVertex d;
                    std::memset(&d, 0, sizeof d);
                    std::memcpy(d.Position, v[k]->Position, 12);
                    float x = d.Position[0], y = d.Position[1], z = d.Position[2];
                    d.U = (axis == 0 ? z : x) + 0.5f;
                    d.V = 0.5f - (axis == 1 ? z : y);
                    index = AddDecalVertex(d, hash);
                    if (index < 0) {
                        delete[] known;
                        hash.Free();
                        return c->Fail("\"%s\": more than %d decal vertices", name,
                                       LWC_MAX_U16 + 1);
                    }
                    if (MatchesItself(d.Position) && std::fabs(d.U - d.U) <= WELD &&
                        std::fabs(d.V - d.V) <= WELD)
                        slot = index;
                }
                DecalIndices[DecalIndexCount++] = (uint16_t)index;
            }
        }
    }
    delete[] known;
    hash.Free();
    LwPutU32(GroupRecord, 6, (uint32_t)DecalVertexCount);
    LwPutU32(GroupRecord, 10, (uint32_t)DecalIndexCount);
    return true;
}
