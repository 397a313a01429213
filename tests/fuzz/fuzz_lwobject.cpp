// Feeds arbitrary bytes to the object reader (LWO2 and LWOB alike).  A
// loaded object is walked through every index the converter follows, so
// that a reader which let a bad index through is caught here, and every
// number that becomes vertex data (positions, normals, UV and normal maps)
// must be finite.
#include "lwobject.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void RequireFinite(const float* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t id = 0;
    int32_t position = 0;
    LwObject* o = LwObject::LoadMemory(data, size, &id, &position);
    if (!o)
        return 0;
    float sum = 0;
    for (LwLayer* l = o->Layers.head; l; l = l->next) {
        for (int32_t i = 0; i < l->Polygons.Count; ++i) {
            const LwPolygon& p = l->Polygons.Polygons[i];
            RequireFinite(p.Normal, 3);
            for (int32_t k = 0; k < p.CornerCount; ++k) {
                const LwPolygonCorner& c = p.Corners[k];
                RequireFinite(c.Normal, 3);
                sum += l->Points.Points[c.Point].Position[0] + c.Normal[1];
                for (int32_t m = 0; m < c.MapRefCount; ++m)
                    if (c.MapRefs[m].Map->Dimension > 0)
                        sum += c.MapRefs[m].Map->Values[c.MapRefs[m].Entry][0];
            }
            if (p.Surface)
                sum += p.Surface->Diffuse.Value;
        }
        for (int32_t i = 0; i < l->Points.Count; ++i) {
            RequireFinite(l->Points.Points[i].Position, 3);
            for (int32_t j = 0; j < l->Points.Points[i].PolygonCount; ++j)
                if (l->Points.Points[i].Polygons[j] >= l->Polygons.Count)
                    abort();
        }
        for (LwVertexMap* m = l->VertexMaps.head; m; m = m->next)
            if (m->Dimension > 0 && (m->Type == LwId("TXUV") || m->Type == LwId("NORM")))
                for (int32_t e = 0; e < m->EntryCount; ++e)
                    RequireFinite(m->Values[e], m->Dimension);
    }
    for (LwEnvelope* e = o->Envelopes.head; e; e = e->next)
        sum += LwKeyTrack::Evaluate(&e->Track, 0.5f);
    LwObject::Free(o);
    return sum == 12345.678f ? 1 : 0;
}
