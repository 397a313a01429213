// Key tracks and their evaluation, and the LWO2 ENVL chunk.
//
// A track is a time-sorted list of keys; each key's shape decides the curve
// of the span that ends at it: TCB, Hermite and Bezier spans are cubic
// Hermite curves with tangents from the keys' parameters, linear and stepped
// spans are what they say, and 2D Bezier spans are a cubic in time and value
// whose parameter is found by bisection.  Before the first and after the
// last key the track's behaviours apply: reset to 0, hold, repeat,
// oscillate, repeat with an offset, or extend the end span as a line.
//
// Evaluation never fails: a zero-length span or a zero time range gives a
// zero ratio instead of a division by zero, the bisection stops after a
// fixed number of halvings or when the interval no longer shrinks, and at
// most KeyCount keys are visited even when the links say otherwise.
//
// The mesh animation evaluates its tracks (numeric shapes 0 to 5) with this
// function.  Object envelopes store the file's four-character span types as
// shapes; they are kept, not evaluated.
#include "lwlocal.h"

#include <cmath>

namespace {
// a / b, or 0 when b is 0.
float Ratio(float a, float b) { return b != 0 ? a / b : 0.0f; }

float Cubic(float c0, float c1, float c2, float c3, float s)
{
    float c = 3 * (c1 - c0);
    float b = 3 * (c2 - c1) - c;
    float a = c3 - c0 - c - b;
    return ((a * s + b) * s + c) * s + c0;
}

float Hermite(const LwKey* k0, const LwKey* k1, float u)
{
    float out = LwKeyTrack::OutTangent(k0, k1);
    float in = LwKeyTrack::InTangent(k1, k0);
    float u2 = u * u, u3 = u2 * u;
    float h2 = 3 * u2 - 2 * u3;
    float h1 = 1 - h2;
    float h4 = u3 - u2;
    float h3 = h4 - u2 + u;
    return h1 * k0->Value + h2 * k1->Value + h3 * out + h4 * in;
}
} // namespace

float LwKeyTrack::OutTangent(const LwKey* k, const LwKey* n)
{
    const LwKey* p = k->prev;
    switch (k->Shape) {
    case LW_SHAPE_TCB: {
        float a = (1 - k->Tension) * (1 + k->Continuity) * (1 + k->Bias);
        float b = (1 - k->Tension) * (1 - k->Continuity) * (1 - k->Bias);
        float d = n->Value - k->Value;
        if (p)
            return Ratio(n->Time - k->Time, n->Time - p->Time) * (a * (k->Value - p->Value) + b * d);
        return (a + b) * d * 0.5f;
    }
    case LW_SHAPE_HERMITE:
    case LW_SHAPE_BEZIER:
        if (p)
            return k->Params[1] * Ratio(n->Time - k->Time, n->Time - p->Time);
        return k->Params[1];
    default:
        return 0;
    }
}

float LwKeyTrack::InTangent(const LwKey* k, const LwKey* p)
{
    const LwKey* n = k->next;
    switch (k->Shape) {
    case LW_SHAPE_TCB: {
        float a = (1 - k->Tension) * (1 - k->Continuity) * (1 + k->Bias);
        float b = (1 - k->Tension) * (1 + k->Continuity) * (1 - k->Bias);
        float d = k->Value - p->Value;
        if (n)
            return Ratio(k->Time - p->Time, n->Time - p->Time) * (b * (n->Value - k->Value) + a * d);
        return (a + b) * d * 0.5f;
    }
    case LW_SHAPE_HERMITE:
    case LW_SHAPE_BEZIER:
        if (n)
            return k->Params[0] * Ratio(k->Time - p->Time, n->Time - p->Time);
        return k->Params[0];
    default:
        return 0;
    }
}

// Wraps relative to `low`, so that a track that does not start at time 0
// repeats over its own range.
float LwKeyTrack::WrapTime(float v, float low, float high, int32_t* wraps)
{
    double r = (double)high - low;
    if (r == 0) {
        if (wraps)
            *wraps = 0;
        return low;
    }
    double periods = std::floor(((double)v - low) / r);
    double w = (double)v - r * periods;
    if (wraps) {
        double n = -((w - v) / r + (w > v ? 0.5 : -0.5));
        // Periods beyond the int range cannot be told apart in float time.
        *wraps = n > 1e9 ? 1000000000 : n < -1e9 ? -1000000000 : (int32_t)n;
    }
    return (float)w;
}

float LwKeyTrack::FindBezierParameter(const float x[4], float time)
{
    float lower = 0, upper = 1;
    float s = 0.5f;
    for (int step = 0; step < 64; ++step) {
        float b = Cubic(x[0], x[1], x[2], x[3], s);
        if (!(std::fabs(time - b) > 0.0001f))
            break;
        if (b > time)
            upper = s;
        else
            lower = s;
        float mid = lower + (upper - lower) * 0.5f;
        if (mid == s)
            break;  // the interval cannot shrink any further in float
        s = mid;
    }
    return s;
}

float LwKeyTrack::EvaluateBezier2(const LwKey* k0, const LwKey* k1, float time)
{
    float x[4], y[4];
    bool own = k0->Shape == LW_SHAPE_BEZIER2;
    x[0] = k0->Time;
    x[1] = k0->Time + (own ? k0->Params[2] : (k1->Time - k0->Time) * 0.33333334f);
    x[2] = k1->Time + k1->Params[0];
    x[3] = k1->Time;
    float s = FindBezierParameter(x, time);
    y[0] = k0->Value;
    y[1] = k0->Value + (own ? k0->Params[3] : OutTangent(k0, k1) * 0.33333334f);
    y[2] = k1->Value + k1->Params[1];
    y[3] = k1->Value;
    return Cubic(y[0], y[1], y[2], y[3], s);
}

namespace {
// The span [k0, k1] for t: k1 is the first key after k0 whose time is not
// below t, or the last key.  Walks at most KeyCount keys.
const LwKey* FindSpan(const LwKeyTrack* track, float t, const LwKey** k0)
{
    const LwKey* k = track->Keys;
    for (int32_t i = 2; i < track->KeyCount && k->next->next && t > k->next->Time; ++i)
        k = k->next;
    *k0 = k;
    return k->next;
}

const LwKey* LastKey(const LwKeyTrack* track)
{
    const LwKey* k = track->Keys;
    for (int32_t i = 1; i < track->KeyCount && k->next; ++i)
        k = k->next;
    return k;
}
} // namespace

float LwKeyTrack::Evaluate(const LwKeyTrack* track, float t)
{
    const LwKey* first = track->Keys;
    if (!first || track->KeyCount <= 0)
        return 0;
    if (track->KeyCount == 1 || !first->next)
        return first->Value;

    const LwKey* k0;
    const LwKey* k1 = FindSpan(track, t, &k0);
    float offset = 0;
    const bool before = t < first->Time;
    if (before || t > k1->Time) {
        // Outside the keys (k1 is then the last key when t is after it).
        const LwKey* last = before ? LastKey(track) : k1;
        int32_t behaviour = before ? track->Before : track->After;
        int32_t n = 0;
        switch (behaviour) {
        case LW_BEH_RESET:
            return 0;
        case LW_BEH_CONSTANT:
            return before ? first->Value : last->Value;
        case LW_BEH_REPEAT:
            t = WrapTime(t, first->Time, last->Time, nullptr);
            break;
        case LW_BEH_OSCILLATE:
            t = WrapTime(t, first->Time, last->Time, &n);
            if (n % 2)
                t = first->Time + last->Time - t;  // mirrored within the range
            break;
        case LW_BEH_OFFSET:
            t = WrapTime(t, first->Time, last->Time, &n);
            offset = (float)n * (last->Value - first->Value);
            break;
        case LW_BEH_LINEAR: {
            const LwKey* k = before ? first : last;
            const LwKey* o = before ? first->next : last->prev;
            if (!o)
                return k->Value;
            float dt = t - k->Time;
            switch (k->Shape) {
            case LW_SHAPE_TCB:
            case LW_SHAPE_HERMITE:
            case LW_SHAPE_BEZIER: {
                float tangent = before ? OutTangent(k, o) : InTangent(k, o);
                return k->Value + Ratio(tangent, before ? o->Time - k->Time : k->Time - o->Time) * dt;
            }
            case LW_SHAPE_LINEAR:
                return k->Value + Ratio(o->Value - k->Value, o->Time - k->Time) * dt;
            case LW_SHAPE_STEPPED:
                return k->Value;
            case LW_SHAPE_BEZIER2:
                return k->Value + Ratio(k->Params[1] - k->Params[3], k->Params[0] - k->Params[2]) * dt;
            default:
                if (!before)
                    return last->Value;
                break;  // the first span's own formula, below
            }
            break;
        }
        default:
            // Unknown behaviours hold the end key's value.
            return before ? first->Value : last->Value;
        }
        if (behaviour != LW_BEH_LINEAR)
            k1 = FindSpan(track, t, &k0);
    }

    if (t == k0->Time)
        return k0->Value + offset;
    if (t == k1->Time)
        return k1->Value + offset;
    float u = Ratio(t - k0->Time, k1->Time - k0->Time);
    switch (k1->Shape) {
    case LW_SHAPE_TCB:
    case LW_SHAPE_HERMITE:
    case LW_SHAPE_BEZIER:
        return Hermite(k0, k1, u) + offset;
    case LW_SHAPE_LINEAR:
        return k0->Value + u * (k1->Value - k0->Value) + offset;
    case LW_SHAPE_STEPPED:
        return k0->Value + offset;
    case LW_SHAPE_BEZIER2:
        return EvaluateBezier2(k0, k1, t) + offset;
    default:
        return offset;
    }
}

// ---- ENVL ------------------------------------------------------------------
void LwEnvelopeFree(LwEnvelope* e)
{
    if (!e)
        return;
    delete[] e->Name;
    LwKey* k = e->Track.Keys;
    while (k) {
        LwKey* next = k->next;
        delete k;
        k = next;
    }
    LwListFree(&e->Filters, LwPluginFree);
    delete e;
}

LwEnvelope* LwObject::ReadEnvelopeChunk(LwStream* s, uint32_t size)
{
    LwEnvelope* e = LwAllocRecord<LwEnvelope>();
    if (!e)
        return nullptr;
    // The keys are kept in a list whose head is the track's key pointer.
    DList<LwKey> keys;
    LwKey* lastRead = nullptr;
    int64_t start = s->Tell();
    LwSetReadCount(0);
    e->Index = (int32_t)LwReadVX(s);
    bool ok = !LwReadFailed() && LwWalkSubChunks(s, start, size, [&](uint32_t id, uint32_t sub) {
        switch (id) {
        case LwId("TYPE"): e->Type = (int32_t)LwReadU2(s); break;
        case LwId("NAME"):
            LwReadS0Into(s, &e->Name);
            break;
        case LwId("PRE "): e->Track.Before = (int32_t)LwReadU2(s); break;
        case LwId("POST"): e->Track.After = (int32_t)LwReadU2(s); break;
        case LwId("KEY "): {
            LwKey* k = LwAllocRecord<LwKey>();
            if (!k)
                return false;
            k->Time = LwReadF4(s);
            k->Value = LwReadF4(s);
            LwListInsertSorted(&keys, k, [](const LwKey* a, const LwKey* b) {
                return a->Time > b->Time ? 1 : a->Time < b->Time ? -1 : 0;
            });
            e->Track.Keys = keys.head;
            ++e->Track.KeyCount;
            lastRead = k;
            break;
        }
        case LwId("SPAN"): {
            if (!lastRead)
                return false;
            uint32_t type = LwReadU4(s);
            lastRead->Shape = (int32_t)type;
            int n = sub >= 4 ? (int)((sub - 4) / 4) : 0;
            if (n > 4)
                n = 4;
            for (int i = 0; i < n; ++i) {
                float v = LwReadF4(s);
                if (type == LwId("TCB ")) {
                    if (i == 0)
                        lastRead->Tension = v;
                    else if (i == 1)
                        lastRead->Continuity = v;
                    else if (i == 2)
                        lastRead->Bias = v;
                } else if (type == LwId("HERM") || type == LwId("BEZI") || type == LwId("BEZ2")) {
                    lastRead->Params[i] = v;
                }
            }
            break;
        }
        case LwId("CHAN"):
            return LwAppendCounted(&e->Filters, &e->FilterCount, LwReadFilterPlugin(s, sub));
        }
        return true;
    });
    e->Track.Keys = keys.head;
    if (!ok) {
        LwEnvelopeFree(e);
        return nullptr;
    }
    return e;
}
