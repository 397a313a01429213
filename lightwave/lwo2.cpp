// The LWO2 object reader: the top-level chunk loop, the layer chunks
// (points, polygons, polygon tags, tags, vertex maps, bounding boxes) and
// the derivations every layer gets once the file is read.
//
// Bulk chunks are read as one block and parsed from memory in two passes:
// the first counts, the second fills arrays allocated once at their exact
// size.  Point, polygon and tag indices are made absolute (the file's are
// relative to the layer's latest PNTS/POLS and the latest TAGS), and every
// index is checked against its array before any derivation follows it:
// a damaged file fails the load rather than being half used.
//
// Corner normals look only at the polygons that share a corner's point
// (each point keeps its polygon list), so smoothing costs the sum over
// points of (polygons per point)^2, not polygons^2.
#include "lwlocal.h"

#include <cmath>

namespace {
const uint32_t ID_FORM = LwId("FORM");
const uint32_t ID_LWO2 = LwId("LWO2");
const uint32_t ID_LWOB = LwId("LWOB");

LwLayer* NewLayer()
{
    LwLayer* layer = LwAllocRecord<LwLayer>();
    if (layer)
        layer->Parent = -1;
    return layer;
}

bool ReadBBox(LwStream* s, uint32_t size, LwLayer* layer)
{
    LwSetReadCount(0);
    for (float& v : layer->Bounds)
        v = LwReadF4(s);
    int32_t n = LwGetReadCount();
    return n >= 0 && n <= LwEven(size);
}

bool ReadLayer(LwStream* s, uint32_t size, LwLayer* layer)
{
    int64_t start = s->Tell();
    LwSetReadCount(0);
    layer->Index = (int32_t)LwReadU2(s);
    layer->Flags = (int32_t)LwReadU2(s);
    for (float& v : layer->Pivot)
        v = LwReadF4(s);
    layer->Name = LwReadS0(s);
    int32_t n = LwGetReadCount();
    if (n < 0 || n > LwEven(size))
        return false;
    if (s->Tell() - start + 2 <= (int64_t)size) {
        layer->Parent = (int32_t)LwReadU2(s);
        return !LwReadFailed();
    }
    layer->Parent = -1;
    return true;
}

} // namespace

// ---- loading ---------------------------------------------------------------
bool LwReadFormHeader(LwStream* s, uint32_t* form, uint32_t* formSize, uint32_t* type)
{
    LwSetReadCount(0);
    *form = LwReadU4(s);
    *formSize = LwReadU4(s);
    *type = LwReadU4(s);
    return LwGetReadCount() == 12;
}

LwObject* LwNewObject()
{
    LwObject* object = LwAllocRecord<LwObject>();
    LwLayer* layer = object ? NewLayer() : nullptr;
    if (!layer) {
        delete object;
        return nullptr;
    }
    object->Layers.AddTail(layer);
    return object;
}

LwObject* LwLoadFile(const char* path, LwStreamLoader loader, uint32_t* failId,
                     int32_t* failPosition)
{
    LwStream s;
    if (!s.OpenFile(path))
        return nullptr;
    LwObject* object = loader(&s, failId, failPosition);
    s.Close();
    return object;
}

LwObject* LwObject::Load(const char* path, uint32_t* failId, int32_t* failPosition)
{
    return LwLoadFile(path, LoadStream, failId, failPosition);
}

LwObject* LwObject::LoadMemory(const void* bytes, size_t size, uint32_t* failId,
                               int32_t* failPosition)
{
    LwStream s;
    s.OpenMemory(bytes, size);
    return LoadStream(&s, failId, failPosition);
}

LwObject* LwObject::LoadStream(LwStream* s, uint32_t* failId, int32_t* failPosition)
{
    uint32_t form, formSize, type;
    if (!LwReadFormHeader(s, &form, &formSize, &type))
        return nullptr;
    if (form != ID_FORM || (type != ID_LWO2 && type != ID_LWOB)) {
        LwSetFailure(failId, failPosition, 0, 12);
        return nullptr;
    }
    if (type == ID_LWOB) {
        if (!s->Seek(0))
            return nullptr;
        return LoadOldStream(s, failId, failPosition);
    }

    LwObject* object = LwNewObject();
    if (!object)
        return nullptr;
    LwLayer* layer = object->Layers.head;
    bool sawLayer = false;
    uint32_t id = 0;
    bool ok = LwWalkChunks(s, formSize, &id, [&](uint32_t chunkId, uint32_t size) -> bool {
        switch (chunkId) {
        case LwId("LAYR"):
            if (sawLayer) {
                layer = NewLayer();
                if (!layer)
                    return false;
                object->Layers.AddTail(layer);
            }
            sawLayer = true;
            ++object->LayerCount;
            return ReadLayer(s, size, layer);
        case LwId("PNTS"):
            return ReadPointChunk(s, size, &layer->Points);
        case LwId("POLS"):
            return ReadPolygonChunk(s, size, &layer->Polygons, layer->Points.Offset);
        case LwId("PTAG"):
            return ReadPolygonTagChunk(s, size, &object->Tags, &layer->Polygons);
        case LwId("TAGS"):
            return ReadTagChunk(s, size, &object->Tags);
        case LwId("SURF"):
            return LwAppendCounted(&object->Surfaces, &object->SurfaceCount, ReadSurfaceChunk(s, size));
        case LwId("CLIP"):
            return LwAppendCounted(&object->Clips, &object->ClipCount, ReadClipChunk(s, size));
        case LwId("ENVL"):
            return LwAppendCounted(&object->Envelopes, &object->EnvelopeCount,
                                   ReadEnvelopeChunk(s, size));
        case LwId("BBOX"):
            return ReadBBox(s, size, layer);
        case LwId("VMAP"):
        case LwId("VMAD"):
            return LwAppendCounted(&layer->VertexMaps, &layer->VertexMapCount,
                                   ReadVertexMapChunk(s, size, layer->Points.Offset,
                                                      layer->Polygons.Offset, chunkId == LwId("VMAD")));
        default:
            return true;
        }
    });
    int64_t failAt = s->Tell();
    s->DropWindow();
    if (ok) {
        if (!sawLayer)
            object->LayerCount = 1;
        for (LwLayer* l = object->Layers.head; ok && l; l = l->next)
            ok = LwDeriveLayer(l, object, true);
    }
    if (!ok) {
        LwSetFailure(failId, failPosition, id, failAt);
        Free(object);
        return nullptr;
    }
    return object;
}

void LwSetFailure(uint32_t* failId, int32_t* failPosition, uint32_t id, int64_t position)
{
    if (failId)
        *failId = id;
    if (failPosition)
        *failPosition = (int32_t)position;
}

namespace {
bool LinkPoints(LwLayer* l, bool normals);
}

bool LwDeriveLayer(LwLayer* l, LwObject* object, bool maps)
{
    // Indices first: every derivation below follows them.  Linking the
    // points checks the corners' points as it counts them, and works out
    // the polygon normals on its way through the corners.
    if (!LinkPoints(l, true) || !l->CheckIndices())
        return false;
    l->ComputeBounds();
    if (!l->ResolveSurfaces(&object->Tags, &object->Surfaces, &object->SurfaceCount))
        return false;
    l->ComputeCornerNormals();
    return !maps || (l->LinkPointMaps() && l->LinkCornerMaps());
}

// ---- chunk readers ---------------------------------------------------------
bool LwObject::ReadPointChunk(LwStream* s, uint32_t size, LwPointList* points)
{
    int64_t n = size / 12;
    if (n > s->Left() / 12 || (int64_t)points->Count + n > INT32_MAX / 2)
        return false;
    LwPoint* grown = LwAllocArray<LwPoint>(points->Count + n);
    if (!grown)
        return false;
    LwSetReadCount(0);
    const uint8_t* block = LwReadView(s, n * 12);
    // A coordinate that is not a number (or is infinite) is damage: nothing
    // downstream can place such a point.
    bool ok = block != nullptr;
    for (int64_t i = 0; ok && i < n * 3; ++i)
        ok = !LwNonFiniteBits(LwBigU4(block + 4 * i));
    if (!ok) {
        delete[] grown;
        return false;
    }
    if (points->Count)
        std::memcpy(grown, points->Points, sizeof(LwPoint) * (size_t)points->Count);
    delete[] points->Points;
    points->Points = grown;
    points->Offset = points->Count;
    LwPoint* out = grown + points->Count;
    for (int64_t i = 0; i < n; ++i, block += 12) {
        for (int a = 0; a < 3; ++a) {
            uint32_t bits = LwBigU4(block + 4 * a);
            std::memcpy(&out[i].Position[a], &bits, 4);
        }
    }
    points->Count += (int32_t)n;
    return true;
}

bool LwPolygonList::Grow(int32_t newPolygons, int32_t newCorners)
{
    if (newPolygons < 0 || newCorners < 0 || (int64_t)Count + newPolygons > INT32_MAX / 2 ||
        (int64_t)CornerCount + newCorners > INT32_MAX / 2)
        return false;
    LwPolygon* polygons = LwAllocArray<LwPolygon>((int64_t)Count + newPolygons);
    LwPolygonCorner* corners = LwAllocArray<LwPolygonCorner>((int64_t)CornerCount + newCorners);
    if (!polygons || !corners) {
        delete[] polygons;
        delete[] corners;
        return false;
    }
    if (Count)
        std::memcpy(polygons, Polygons, sizeof(LwPolygon) * (size_t)Count);
    if (CornerCount)
        std::memcpy(corners, Corners, sizeof(LwPolygonCorner) * (size_t)CornerCount);
    delete[] Polygons;
    delete[] Corners;
    Polygons = polygons;
    Corners = corners;
    // The corner array moved: re-point the older polygons, each right after
    // the one before.
    int32_t at = 0;
    for (int32_t i = 0; i < Count; ++i) {
        Polygons[i].Corners = Corners + at;
        at += Polygons[i].CornerCount;
    }
    Offset = Count;
    Count += newPolygons;
    CornerOffset = CornerCount;
    CornerCount += newCorners;
    return true;
}

void LwPolygonList::Free()
{
    delete[] MapRefBlock;
    delete[] Corners;
    delete[] Polygons;
    std::memset(this, 0, sizeof *this);
}

bool LwObject::ReadPolygonChunk(LwStream* s, uint32_t size, LwPolygonList* polygons,
                                int32_t pointOffset)
{
    if (size == 0)
        return true;
    LwSetReadCount(0);
    uint32_t type = LwReadU4(s);
    const uint8_t* block = LwReadView(s, (int64_t)size - 4);
    bool ok = block && LwGetReadCount() == (int32_t)size &&
              LwParsePolygons(block, size - 4, polygons,
                              [&](LwBulk* c, LwPolygon* p, LwPolygonCorner* corners) {
                                  // A 16-bit word: 10 bits of corner count, 6 of flags.
                                  uint32_t word = c->U2();
                                  int32_t n = (int32_t)(word & 0x3FF);
                                  // Checked index by index only near the block's end.
                                  const bool room = c->Room(4 * (size_t)n);
                                  if (!corners) {
                                      for (int32_t k = 0; k < n; ++k) {
                                          if (room)
                                              c->SkipVXInRoom();
                                          else
                                              c->SkipVX();
                                      }
                                      return n;
                                  }
                                  for (int32_t k = 0; k < n; ++k)
                                      corners[k].Point =
                                          (int32_t)(room ? c->VXInRoom() : c->VX()) + pointOffset;
                                  p->Flags = (int32_t)(word & 0xFC00);
                                  p->Type = type;
                                  p->CornerCount = n;
                                  return n;
                              });
    if (!ok)
        polygons->Free();
    return ok;
}

bool LwObject::ReadPolygonTagChunk(LwStream* s, uint32_t size, const LwTagList* tags,
                                   LwPolygonList* polygons)
{
    LwSetReadCount(0);
    uint32_t type = LwReadU4(s);
    if (LwReadFailed())
        return false;
    int32_t LwPolygon::*field;
    if (type == LwId("SURF"))
        field = &LwPolygon::SurfaceTag;
    else if (type == LwId("PART"))
        field = &LwPolygon::Part;
    else if (type == LwId("SMGP"))
        field = &LwPolygon::SmoothingGroup;
    else
        return true;  // the rest of the chunk is skipped
    // Pairs fill the rest of the chunk exactly; one cut short fails.
    int64_t rest = (int64_t)size - 4;
    if (rest <= 0)
        return true;
    const int64_t start = s->Tell();
    const uint8_t* block = LwReadView(s, rest);
    if (!block)
        return false;
    LwBulk c(block, (size_t)rest);
    const int64_t polygonOffset = polygons->Offset, tagOffset = tags->Offset;
    while (!c.AtEnd()) {
        int64_t polygon = (int64_t)c.VX() + polygonOffset;
        int64_t tag = (int64_t)c.VX() + tagOffset;
        // A failure leaves the stream where reading the pairs one by one
        // would have stopped: at the chunk's end for a pair cut short,
        // right after the pair for a bad index.
        if (c.Failed) {
            s->Seek(s->Limit);
            LwFailRead();
            return false;
        }
        // Both indices must name something that exists.
        if (polygon >= polygons->Count || tag >= tags->Count) {
            s->Seek(start + (c.P - block));
            return false;
        }
        polygons->Polygons[polygon].*field = (int32_t)tag;
    }
    return LwEndBulk(c);
}

bool LwObject::ReadTagChunk(LwStream* s, uint32_t size, LwTagList* tags)
{
    if (size == 0)
        return true;
    LwSetReadCount(0);
    const uint8_t* block = LwReadView(s, size);
    if (!block)
        return false;
    LwCursor c{block, block + size};
    int64_t n = 0;
    while (!c.AtEnd() && LwSkipS0(&c))
        ++n;
    bool ok = !LwReadFailed() && (int64_t)tags->Count + n <= INT32_MAX / 2;
    char** grown = ok ? LwAllocArray<char*>(tags->Count + n) : nullptr;
    if (!grown)
        return false;
    if (tags->Count)
        std::memcpy(grown, tags->Tags, sizeof(char*) * (size_t)tags->Count);
    delete[] tags->Tags;
    tags->Tags = grown;
    tags->Offset = tags->Count;
    c.P = block;
    for (int64_t i = 0; i < n; ++i) {
        // An empty string still gives a tag (an empty one).
        bool empty = *c.P == 0;
        char* text = LwTakeS0(&c);
        if (!text && empty)
            text = LwStrDup("");
        if (!text)
            return false;
        tags->Tags[tags->Count++] = text;
    }
    return true;
}

namespace {
void FreeVertexMap(LwVertexMap* m)
{
    if (m->Values)
        delete[] m->Values[0];
    delete[] m->Values;
    delete[] m->PointIndices;
    delete[] m->PolygonIndices;
    delete[] m->Name;
    delete m;
}

// Maps whose values the converter turns into vertex data: they must be
// finite numbers.
bool NeedsFiniteValues(uint32_t type) { return type == LwId("TXUV") || type == LwId("NORM"); }
} // namespace

LwVertexMap* LwObject::ReadVertexMapChunk(LwStream* s, uint32_t size, int32_t pointOffset,
                                          int32_t polygonOffset, int32_t perPolygon)
{
    LwSetReadCount(0);
    const uint8_t* block = LwReadView(s, size);
    LwVertexMap* map = block ? LwAllocRecord<LwVertexMap>() : nullptr;
    if (!map)
        return nullptr;
    map->PerPolygon = perPolygon;
    LwCursor header{block, block + size};
    map->Type = LwTakeU4(&header);
    map->Dimension = (int32_t)LwTakeU2(&header);
    map->Name = LwTakeS0(&header);
    const int32_t dimension = map->Dimension;
    int64_t count = 0;
    bool ok = !LwReadFailed();
    if (ok) {
        LwBulk c(header.P, (size_t)(header.End - header.P));
        while (!c.AtEnd()) {
            c.SkipVX();
            if (perPolygon)
                c.SkipVX();
            c.Skip(4 * (size_t)dimension);
            ++count;
        }
        ok = LwEndBulk(c) && count <= INT32_MAX / 2;
    }
    if (ok) {
        map->PointIndices = LwAllocArray<int32_t>(count);
        map->PolygonIndices = perPolygon ? LwAllocArray<int32_t>(count) : nullptr;
        float* values = dimension > 0 ? LwAllocArray<float>(count * dimension) : nullptr;
        map->Values = dimension > 0 ? LwAllocArray<float*>(count) : nullptr;
        ok = map->PointIndices && (!perPolygon || map->PolygonIndices) &&
             (dimension == 0 || (values && map->Values));
        if (!ok) {
            delete[] values;
        } else {
            // Values[0] always holds the block, also for a map without entries.
            if (map->Values)
                map->Values[0] = values;
            map->EntryCount = (int32_t)count;
            const bool finite = NeedsFiniteValues(map->Type);
            uint32_t special = 0;  // the exponent bits of every value, or'd
            LwBulk c(header.P, (size_t)(header.End - header.P));
            for (int64_t i = 0; i < count; ++i) {
                map->PointIndices[i] = (int32_t)c.VX() + pointOffset;
                if (perPolygon)
                    map->PolygonIndices[i] = (int32_t)c.VX() + polygonOffset;
                if (dimension > 0) {
                    float* v = values + i * dimension;
                    map->Values[i] = v;
                    for (int32_t d = 0; d < dimension; ++d) {
                        uint32_t bits = c.U4();
                        if (LwNonFiniteBits(bits))
                            special = 1;
                        std::memcpy(&v[d], &bits, 4);
                    }
                }
            }
            ok = LwEndBulk(c) && !(finite && special);
        }
    }
    if (!ok) {
        LwFailRead();
        FreeVertexMap(map);
        return nullptr;
    }
    return map;
}

// ---- derivations -----------------------------------------------------------
bool LwLayer::CheckIndices() const
{
    // Corner points are checked by LinkPointsToPolygons, which counts them.
    for (const LwVertexMap* m = VertexMaps.head; m; m = m->next) {
        for (int32_t i = 0; i < m->EntryCount; ++i) {
            if (m->PointIndices[i] < 0 || m->PointIndices[i] >= Points.Count)
                return false;
            if (m->PerPolygon &&
                (m->PolygonIndices[i] < 0 || m->PolygonIndices[i] >= Polygons.Count))
                return false;
        }
    }
    return true;
}

void LwLayer::ComputeBounds()
{
    if (Points.Count == 0)
        return;
    for (float v : Bounds)
        if (v != 0)
            return;
    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    for (int32_t i = 0; i < Points.Count; ++i) {
        const float* p = Points.Points[i].Position;
        for (int a = 0; a < 3; ++a) {
            if (p[a] < lo[a])
                lo[a] = p[a];
            if (p[a] > hi[a])
                hi[a] = p[a];
        }
    }
    for (int a = 0; a < 3; ++a) {
        Bounds[a] = lo[a];
        Bounds[a + 3] = hi[a];
    }
}

namespace {
// The unit normal of edges a and b worked in double: for coordinates so
// large that the float cross product or its length overflows.
void WideNormal(const float* p0, const float* p1, const float* pn, float out[3])
{
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = (double)p1[k] - p0[k];
        b[k] = (double)pn[k] - p0[k];
    }
    double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k)
        out[k] = length > 0 ? (float)(n[k] / length) : 0.0f;
}

// The unit normal of a polygon of 3 or more corners from its first two
// edges (corner 1 and the last corner, both from corner 0).
void PolygonNormal(const LwPoint* points, LwPolygon& p)
{
    const float* p0 = points[p.Corners[0].Point].Position;
    const float* p1 = points[p.Corners[1].Point].Position;
    const float* pn = points[p.Corners[p.CornerCount - 1].Point].Position;
    float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float b[3] = {pn[0] - p0[0], pn[1] - p0[1], pn[2] - p0[2]};
    LwCross(a, b, p.Normal);
    // Finite coordinates far apart overflow the float products: such a
    // normal would come out infinite, NaN or zero.
    if (!std::isfinite(LwDot(p.Normal, p.Normal)))
        WideNormal(p0, p1, pn, p.Normal);
    else
        LwNormalize(p.Normal);
}

// Counts every point's corners, gives each point its slice of one block
// and fills it walking the polygons in order; with `normals` the same walk
// works out the polygon normals.  A corner whose point is not in the layer
// fails before anything follows it.
bool LinkPoints(LwLayer* l, bool normals)
{
    LwPointList& pl = l->Points;
    LwPolygonList& polygons = l->Polygons;
    LwPoint* points = pl.Points;
    // Counts are 0 on fresh points; a second run starts over.
    if (pl.PolygonBlock) {
        for (int32_t i = 0; i < pl.Count; ++i) {
            points[i].PolygonCount = 0;
            points[i].Polygons = nullptr;
        }
        delete[] pl.PolygonBlock;
        pl.PolygonBlock = nullptr;
    }
    if (polygons.CornerCount == 0)
        return true;
    const uint32_t pointCount = (uint32_t)pl.Count;
    int32_t* block = nullptr;
    int32_t c = 0;
    for (; c < polygons.CornerCount; ++c) {
        uint32_t point = (uint32_t)polygons.Corners[c].Point;
        if (point >= pointCount)
            break;
        ++points[point].PolygonCount;
    }
    if (c == polygons.CornerCount)
        block = LwAllocArray<int32_t>(polygons.CornerCount);
    if (!block) {
        for (int32_t i = 0; i < pl.Count; ++i)
            points[i].PolygonCount = 0;
        return false;
    }
    pl.PolygonBlock = block;
    // Points without polygons get no slice.
    for (int32_t i = 0; i < pl.Count; ++i) {
        LwPoint& p = points[i];
        if (p.PolygonCount == 0)
            continue;
        p.Polygons = block;
        block += p.PolygonCount;
        p.PolygonCount = 0;  // refilled below
    }
    for (int32_t i = 0; i < polygons.Count; ++i) {
        LwPolygon& poly = polygons.Polygons[i];
        for (int32_t k = 0; k < poly.CornerCount; ++k) {
            LwPoint& p = points[poly.Corners[k].Point];
            p.Polygons[p.PolygonCount++] = i;
        }
        if (normals && poly.CornerCount >= 3)
            PolygonNormal(points, poly);
    }
    return true;
}
} // namespace

void LwLayer::ComputePolygonNormals()
{
    for (int32_t i = 0; i < Polygons.Count; ++i) {
        LwPolygon& p = Polygons.Polygons[i];
        if (p.CornerCount >= 3)
            PolygonNormal(Points.Points, p);
    }
}

bool LwLayer::LinkPointsToPolygons() { return LinkPoints(this, false); }

bool LwLayer::ResolveSurfaces(const LwTagList* tags, DList<LwSurface>* surfaces,
                              int32_t* surfaceCount)
{
    if (tags->Count == 0)
        return true;
    LwSurface** table = LwAllocArray<LwSurface*>(tags->Count);
    if (!table)
        return false;
    for (int32_t t = 0; t < tags->Count; ++t) {
        for (LwSurface* s = surfaces->head; s; s = s->next) {
            if (s->Name && std::strcmp(s->Name, tags->Tags[t]) == 0) {
                table[t] = s;
                break;
            }
        }
    }
    bool ok = true;
    for (int32_t i = 0; ok && i < Polygons.Count; ++i) {
        LwPolygon& p = Polygons.Polygons[i];
        int32_t tag = p.SurfaceTag;
        if (tag < 0 || tag >= tags->Count) {
            ok = false;
            break;
        }
        if (!table[tag]) {
            LwSurface* made = LwSurface::CreateDefault();
            if (made)
                made->Name = LwStrDup(tags->Tags[tag]);
            if (!made || !made->Name) {
                LwSurface::Free(made);
                ok = false;
                break;
            }
            surfaces->AddTail(made);
            ++*surfaceCount;
            table[tag] = made;
        }
        p.Surface = table[tag];
    }
    delete[] table;
    return ok;
}

void LwLayer::ComputeCornerNormals()
{
    // "acos(dot) not above the angle" is "dot not below cos(angle)" for
    // angles up to pi; past pi every neighbour qualifies.  Comparing cosines
    // keeps acos out of the inner loop.  The dot is compared as it is, not
    // clamped to [-1, 1] first: that decides the same for every threshold
    // above -1, and at -1 or below no neighbour is left out either way.
    const LwSurface* cached = nullptr;
    float minDot = 0;
    const LwPolygon* polygons = Polygons.Polygons;
    const LwPoint* points = Points.Points;
    for (int32_t i = 0; i < Polygons.Count; ++i) {
        const LwPolygon& p = polygons[i];
        bool smooth = p.Surface && p.Surface->SmoothingAngle > 0;
        if (smooth && p.Surface != cached) {
            cached = p.Surface;
            float angle = p.Surface->SmoothingAngle;
            minDot = angle >= 3.14159265f ? -INFINITY : std::cos(angle);
            if (minDot <= -1.0f)
                minDot = -INFINITY;
        }
        const float nx = p.Normal[0], ny = p.Normal[1], nz = p.Normal[2];
        const int32_t group = p.SmoothingGroup;
        for (int32_t k = 0; k < p.CornerCount; ++k) {
            LwPolygonCorner& corner = p.Corners[k];
            float n[3] = {nx, ny, nz};
            if (smooth) {
                const LwPoint& point = points[corner.Point];
                const int32_t* around = point.Polygons;
                const int32_t* end = around + point.PolygonCount;
                int32_t previous = -1;
                for (; around < end; ++around) {
                    int32_t qi = *around;
                    bool again = qi == previous;
                    previous = qi;
                    if (qi == i || again)
                        continue;  // P itself, or Q listed again for another corner
                    const LwPolygon& q = polygons[qi];
                    if (q.SmoothingGroup != group)
                        continue;
                    if (nx * q.Normal[0] + ny * q.Normal[1] + nz * q.Normal[2] < minDot)
                        continue;
                    n[0] += q.Normal[0];
                    n[1] += q.Normal[1];
                    n[2] += q.Normal[2];
                }
                LwNormalize(n);
            }
            corner.Normal[0] = n[0];
            corner.Normal[1] = n[1];
            corner.Normal[2] = n[2];
        }
    }
}

namespace {
// Gives every item (point or corner) with counted references its slice of
// one new block, in item order, and sets its count back to 0 for the
// filling pass.  Null when the block cannot be had.
template <class T>
LwVertexMapRef* AllocMapRefs(T* items, int32_t count, int64_t total)
{
    LwVertexMapRef* block = LwAllocArray<LwVertexMapRef>(total);
    if (!block)
        return nullptr;
    LwVertexMapRef* next = block;
    for (int32_t i = 0; i < count; ++i) {
        T& item = items[i];
        if (item.MapRefCount == 0)
            continue;
        item.MapRefs = next;
        next += item.MapRefCount;
        item.MapRefCount = 0;
    }
    return block;
}
} // namespace

bool LwLayer::LinkPointMaps()
{
    int64_t total = 0;
    for (LwVertexMap* m = VertexMaps.head; m; m = m->next) {
        if (m->PerPolygon)
            continue;
        total += m->EntryCount;
        for (int32_t e = 0; e < m->EntryCount; ++e)
            ++Points.Points[m->PointIndices[e]].MapRefCount;
    }
    if (total == 0)
        return true;
    Points.MapRefBlock = AllocMapRefs(Points.Points, Points.Count, total);
    if (!Points.MapRefBlock)
        return false;
    for (LwVertexMap* m = VertexMaps.head; m; m = m->next) {
        if (m->PerPolygon)
            continue;
        for (int32_t e = 0; e < m->EntryCount; ++e) {
            LwPoint& p = Points.Points[m->PointIndices[e]];
            p.MapRefs[p.MapRefCount++] = {m, e};
        }
    }
    return true;
}

namespace {
LwPolygonCorner* CornerOf(LwPolygon& polygon, int32_t point)
{
    for (int32_t k = 0; k < polygon.CornerCount; ++k)
        if (polygon.Corners[k].Point == point)
            return &polygon.Corners[k];
    return nullptr;
}
} // namespace

bool LwLayer::LinkCornerMaps()
{
    int64_t total = 0;
    for (LwVertexMap* m = VertexMaps.head; m; m = m->next) {
        if (!m->PerPolygon)
            continue;
        for (int32_t e = 0; e < m->EntryCount; ++e) {
            LwPolygonCorner* c = CornerOf(Polygons.Polygons[m->PolygonIndices[e]], m->PointIndices[e]);
            if (c) {
                ++c->MapRefCount;
                ++total;
            }
        }
    }
    if (total == 0)
        return true;
    Polygons.MapRefBlock = AllocMapRefs(Polygons.Corners, Polygons.CornerCount, total);
    if (!Polygons.MapRefBlock)
        return false;
    for (LwVertexMap* m = VertexMaps.head; m; m = m->next) {
        if (!m->PerPolygon)
            continue;
        for (int32_t e = 0; e < m->EntryCount; ++e) {
            LwPolygonCorner* c = CornerOf(Polygons.Polygons[m->PolygonIndices[e]], m->PointIndices[e]);
            if (c)
                c->MapRefs[c->MapRefCount++] = {m, e};
        }
    }
    return true;
}

// ---- release ---------------------------------------------------------------
void LwLayer::Free(LwLayer* layer)
{
    if (!layer)
        return;
    delete[] layer->Points.PolygonBlock;
    delete[] layer->Points.MapRefBlock;
    delete[] layer->Points.Points;
    layer->Polygons.Free();
    LwListFree(&layer->VertexMaps, FreeVertexMap);
    delete[] layer->Name;
    delete layer;
}

void LwObject::Free(LwObject* object)
{
    if (!object)
        return;
    LwListFree(&object->Layers, LwLayer::Free);
    LwListFree(&object->Envelopes, LwEnvelopeFree);
    LwListFree(&object->Clips, LwImageClip::Free);
    LwListFree(&object->Surfaces, LwSurface::Free);
    for (int32_t i = 0; i < object->Tags.Count; ++i)
        delete[] object->Tags.Tags[i];
    delete[] object->Tags.Tags;
    delete object;
}

LwImageClip* LwObject::GetClipByIndex(LwImageClip* first, int32_t index)
{
    for (LwImageClip* c = first; c; c = c->next)
        if (c->Index == index)
            return c;
    return nullptr;
}
