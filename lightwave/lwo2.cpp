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

bool LwDeriveLayer(LwLayer* l, LwObject* object, bool maps)
{
    // Indices first: every derivation below follows them.
    if (!l->CheckIndices())
        return false;
    l->ComputeBounds();
    l->ComputePolygonNormals();
    if (!l->LinkPointsToPolygons() ||
        !l->ResolveSurfaces(&object->Tags, &object->Surfaces, &object->SurfaceCount))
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
    uint8_t* block = LwReadBytes(s, n * 12);
    if (!block) {
        delete[] grown;
        return false;
    }
    if (points->Count)
        std::memcpy(grown, points->Points, sizeof(LwPoint) * (size_t)points->Count);
    delete[] points->Points;
    points->Points = grown;
    points->Offset = points->Count;
    LwReverseBytes(block, 4, (int32_t)(n * 3));
    for (int64_t i = 0; i < n; ++i)
        std::memcpy(grown[points->Count + i].Position, block + i * 12, 12);
    points->Count += (int32_t)n;
    delete[] block;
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
    for (int32_t i = 0; i < CornerCount; ++i)
        delete[] Corners[i].MapRefs;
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
    uint8_t* block = LwReadBytes(s, (int64_t)size - 4);
    bool ok = block && LwGetReadCount() == (int32_t)size &&
              LwParsePolygons(block, size - 4, polygons,
                              [&](LwCursor* c, LwPolygon* p, LwPolygonCorner* corners) {
                                  // A 16-bit word: 10 bits of corner count, 6 of flags.
                                  uint32_t word = LwTakeU2(c);
                                  int32_t n = (int32_t)(word & 0x3FF);
                                  for (int32_t k = 0; k < n; ++k) {
                                      int32_t point = (int32_t)LwTakeVX(c) + pointOffset;
                                      if (corners)
                                          corners[k].Point = point;
                                  }
                                  if (p) {
                                      p->Flags = (int32_t)(word & 0xFC00);
                                      p->Type = type;
                                      p->CornerCount = n;
                                  }
                                  return n;
                              });
    delete[] block;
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
    int field;
    if (type == LwId("SURF"))
        field = 0;
    else if (type == LwId("PART"))
        field = 1;
    else if (type == LwId("SMGP"))
        field = 2;
    else
        return true;  // the rest of the chunk is skipped
    while (LwGetReadCount() >= 0 && LwGetReadCount() < (int32_t)size) {
        int64_t polygon = (int64_t)LwReadVX(s) + polygons->Offset;
        int64_t tag = (int64_t)LwReadVX(s) + tags->Offset;
        int32_t n = LwGetReadCount();
        if (n < 0 || n > (int64_t)size)
            return false;
        // Both indices must name something that exists.
        if (polygon >= polygons->Count || tag >= tags->Count)
            return false;
        LwPolygon& p = polygons->Polygons[polygon];
        (field == 0 ? p.SurfaceTag : field == 1 ? p.Part : p.SmoothingGroup) = (int32_t)tag;
    }
    return LwGetReadCount() >= 0;
}

bool LwObject::ReadTagChunk(LwStream* s, uint32_t size, LwTagList* tags)
{
    if (size == 0)
        return true;
    LwSetReadCount(0);
    uint8_t* block = LwReadBytes(s, size);
    if (!block)
        return false;
    LwCursor c{block, block + size};
    int64_t n = 0;
    while (!c.AtEnd() && LwSkipS0(&c))
        ++n;
    bool ok = !LwReadFailed() && (int64_t)tags->Count + n <= INT32_MAX / 2;
    char** grown = ok ? LwAllocArray<char*>(tags->Count + n) : nullptr;
    if (grown) {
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
            if (!text) {
                ok = false;
                break;
            }
            tags->Tags[tags->Count++] = text;
        }
    } else {
        ok = false;
    }
    delete[] block;
    return ok;
}

LwVertexMap* LwObject::ReadVertexMapChunk(LwStream* s, uint32_t size, int32_t pointOffset,
                                          int32_t polygonOffset, int32_t perPolygon)
{
    LwSetReadCount(0);
    uint8_t* block = LwReadBytes(s, size);
    LwVertexMap* map = block ? LwAllocRecord<LwVertexMap>() : nullptr;
    if (!map) {
        delete[] block;
        return nullptr;
    }
    map->PerPolygon = perPolygon;
    LwCursor c{block, block + size};
    map->Type = LwTakeU4(&c);
    map->Dimension = (int32_t)LwTakeU2(&c);
    map->Name = LwTakeS0(&c);
    const uint8_t* entries = c.P;
    int64_t count = 0;
    while (!LwReadFailed() && !c.AtEnd()) {
        LwTakeVX(&c);
        if (perPolygon)
            LwTakeVX(&c);
        for (int32_t d = 0; d < map->Dimension; ++d)
            LwTakeF4(&c);
        ++count;
    }
    bool ok = !LwReadFailed() && count <= INT32_MAX / 2;
    if (ok) {
        map->PointIndices = LwAllocArray<int32_t>(count);
        map->PolygonIndices = perPolygon ? LwAllocArray<int32_t>(count) : nullptr;
        float* values = map->Dimension > 0 ? LwAllocArray<float>(count * map->Dimension) : nullptr;
        map->Values = map->Dimension > 0 ? LwAllocArray<float*>(count) : nullptr;
        ok = map->PointIndices && (!perPolygon || map->PolygonIndices) &&
             (map->Dimension == 0 || (values && map->Values));
        if (!ok) {
            delete[] values;
        } else {
            // Values[0] always holds the block, also for a map without entries.
            if (map->Values)
                map->Values[0] = values;
            map->EntryCount = (int32_t)count;
            c.P = entries;
            for (int64_t i = 0; i < count; ++i) {
                map->PointIndices[i] = (int32_t)LwTakeVX(&c) + pointOffset;
                if (perPolygon)
                    map->PolygonIndices[i] = (int32_t)LwTakeVX(&c) + polygonOffset;
                if (map->Dimension > 0) {
                    map->Values[i] = values + i * map->Dimension;
                    for (int32_t d = 0; d < map->Dimension; ++d)
                        map->Values[i][d] = LwTakeF4(&c);
                }
            }
        }
    }
    delete[] block;
    if (!ok) {
        LwFailRead();
        LwVertexMap* doomed = map;
        if (doomed->Values)
            delete[] doomed->Values[0];
        delete[] doomed->Values;
        delete[] doomed->PointIndices;
        delete[] doomed->PolygonIndices;
        delete[] doomed->Name;
        delete doomed;
        return nullptr;
    }
    return map;
}

// ---- derivations -----------------------------------------------------------
bool LwLayer::CheckIndices() const
{
    for (int32_t i = 0; i < Polygons.CornerCount; ++i) {
        int32_t p = Polygons.Corners[i].Point;
        if (p < 0 || p >= Points.Count)
            return false;
    }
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
    for (int a = 0; a < 3; ++a) {
        Bounds[a] = 1e20f;
        Bounds[a + 3] = -1e20f;
    }
    for (int32_t i = 0; i < Points.Count; ++i) {
        const float* p = Points.Points[i].Position;
        for (int a = 0; a < 3; ++a) {
            if (p[a] < Bounds[a])
                Bounds[a] = p[a];
            if (p[a] > Bounds[a + 3])
                Bounds[a + 3] = p[a];
        }
    }
}

void LwLayer::ComputePolygonNormals()
{
    for (int32_t i = 0; i < Polygons.Count; ++i) {
        LwPolygon& p = Polygons.Polygons[i];
        if (p.CornerCount < 3)
            continue;
        const float* p0 = Points.Points[p.Corners[0].Point].Position;
        const float* p1 = Points.Points[p.Corners[1].Point].Position;
        const float* pn = Points.Points[p.Corners[p.CornerCount - 1].Point].Position;
        float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        float b[3] = {pn[0] - p0[0], pn[1] - p0[1], pn[2] - p0[2]};
        LwCross(a, b, p.Normal);
        LwNormalize(p.Normal);
    }
}

bool LwLayer::LinkPointsToPolygons()
{
    for (int32_t i = 0; i < Polygons.CornerCount; ++i)
        ++Points.Points[Polygons.Corners[i].Point].PolygonCount;
    for (int32_t i = 0; i < Points.Count; ++i) {
        LwPoint& p = Points.Points[i];
        if (p.PolygonCount == 0)
            continue;
        p.Polygons = LwAllocArray<int32_t>(p.PolygonCount);
        if (!p.Polygons)
            return false;
        p.PolygonCount = 0;  // refilled below
    }
    for (int32_t i = 0; i < Polygons.Count; ++i) {
        const LwPolygon& poly = Polygons.Polygons[i];
        for (int32_t k = 0; k < poly.CornerCount; ++k) {
            LwPoint& p = Points.Points[poly.Corners[k].Point];
            p.Polygons[p.PolygonCount++] = i;
        }
    }
    return true;
}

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
    // keeps acos out of the inner loop.
    const LwSurface* cached = nullptr;
    float minDot = 0;
    for (int32_t i = 0; i < Polygons.Count; ++i) {
        const LwPolygon& p = Polygons.Polygons[i];
        bool smooth = p.Surface && p.Surface->SmoothingAngle > 0;
        if (smooth && p.Surface != cached) {
            cached = p.Surface;
            float angle = p.Surface->SmoothingAngle;
            minDot = angle >= 3.14159265f ? -2.0f : std::cos(angle);
        }
        for (int32_t k = 0; k < p.CornerCount; ++k) {
            LwPolygonCorner& corner = p.Corners[k];
            std::memcpy(corner.Normal, p.Normal, sizeof corner.Normal);
            if (!smooth)
                continue;
            const LwPoint& point = Points.Points[corner.Point];
            for (int32_t j = 0; j < point.PolygonCount; ++j) {
                int32_t qi = point.Polygons[j];
                if (qi == i || (j > 0 && point.Polygons[j - 1] == qi))
                    continue;  // P itself, or Q listed again for another corner
                const LwPolygon& q = Polygons.Polygons[qi];
                if (q.SmoothingGroup != p.SmoothingGroup)
                    continue;
                float d = LwDot(p.Normal, q.Normal);
                d = d > 1 ? 1 : d < -1 ? -1 : d;
                if (d < minDot)
                    continue;
                for (int a = 0; a < 3; ++a)
                    corner.Normal[a] += q.Normal[a];
            }
            LwNormalize(corner.Normal);
        }
    }
}

namespace {
// Gives every item (point or corner) with counted references its array and
// sets its count back to 0 for the filling pass.
template <class T>
bool AllocMapRefs(T* items, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        T& item = items[i];
        if (item.MapRefCount == 0)
            continue;
        item.MapRefs = LwAllocArray<LwVertexMapRef>(item.MapRefCount);
        if (!item.MapRefs)
            return false;
        item.MapRefCount = 0;
    }
    return true;
}
} // namespace

bool LwLayer::LinkPointMaps()
{
    bool any = false;
    for (LwVertexMap* m = VertexMaps.head; m; m = m->next) {
        if (m->PerPolygon)
            continue;
        any = true;
        for (int32_t e = 0; e < m->EntryCount; ++e)
            ++Points.Points[m->PointIndices[e]].MapRefCount;
    }
    if (!any)
        return true;
    if (!AllocMapRefs(Points.Points, Points.Count))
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
    bool any = false;
    for (LwVertexMap* m = VertexMaps.head; m; m = m->next) {
        if (!m->PerPolygon)
            continue;
        for (int32_t e = 0; e < m->EntryCount; ++e) {
            LwPolygonCorner* c = CornerOf(Polygons.Polygons[m->PolygonIndices[e]], m->PointIndices[e]);
            if (c) {
                ++c->MapRefCount;
                any = true;
            }
        }
    }
    if (!any)
        return true;
    if (!AllocMapRefs(Polygons.Corners, Polygons.CornerCount))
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
    for (int32_t i = 0; i < layer->Points.Count; ++i) {
        delete[] layer->Points.Points[i].Polygons;
        delete[] layer->Points.Points[i].MapRefs;
    }
    delete[] layer->Points.Points;
    layer->Polygons.Free();
    LwListFree(&layer->VertexMaps, [](LwVertexMap* m) {
        if (m->Values)
            delete[] m->Values[0];
        delete[] m->Values;
        delete[] m->PointIndices;
        delete[] m->PolygonIndices;
        delete[] m->Name;
        delete m;
    });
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
