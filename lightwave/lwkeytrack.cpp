// Key track evaluation (see lwkeytrack.h).  Two places are guarded beyond the
// plain formulas: the span search never walks past the last key (a behaviour
// outside 0-5 after the last key would otherwise run off the list), and the
// Bezier bisection stops after a fixed number of halvings or when the
// interval no longer shrinks in float precision, so NaN or unreachable times
// cannot make it spin.
#include "lwkeytrack.h"

#include <cmath>

namespace {

// Evaluates a cubic Bezier in polynomial form. The coefficients are built so that s = 0 gives c0
// and s = 1 gives a + b + c + c0 = c3.
float Cubic(float c0, float c1, float c2, float c3, float s)
{
    float c = 3.0f * (c1 - c0);
    float b = 3.0f * (c2 - c1) - c;
    float a = c3 - c0 - c - b;
    return ((a * s + b) * s + c) * s + c0;
}

}  // namespace

// The slope leaving k towards n, measured in value per whole span rather than per time unit, as
// the Hermite blend in Evaluate expects. n must not be null; a missing previous key selects the
// one-sided form.
float LwKeyTrack::OutTangent(const LwKey* k, const LwKey* n)
{
    const LwKey* p = k->prev;
    switch (k->Shape) {
    case 0: {
        float a = (1 - k->Tension) * (1 + k->Continuity) * (1 + k->Bias);
        float b = (1 - k->Tension) * (1 - k->Continuity) * (1 - k->Bias);
        float d = n->Value - k->Value;
        // Scaling by this span's share of the two neighbouring spans keeps the speed even across
        // unequal spacing. With times 0, 1, 3, value steps 2 and 4, and zero tension, continuity
        // and bias, this gives 2/3 * (2 + 4) = 4.
        if (p)
            return (n->Time - k->Time) / (n->Time - p->Time) * (a * (k->Value - p->Value) + b * d);
        return (a + b) * d * 0.5f;
    }
    case 1:
    case 2:
        if (p)
            return k->P[1] * (n->Time - k->Time) / (n->Time - p->Time);
        return k->P[1];
    // Linear, stepped and two-dimensional Bezier keys give no slope, so a Hermite span that starts
    // at one leaves it flat.
    default:
        return 0;
    }
}

// Mirror of OutTangent for the span arriving at k from p. Continuity enters with the opposite
// sign, so at continuity 0 both sides of a TCB key have the same slope per time unit, and any
// other value makes a corner.
float LwKeyTrack::InTangent(const LwKey* k, const LwKey* p)
{
    const LwKey* n = k->next;
    switch (k->Shape) {
    case 0: {
        float a = (1 - k->Tension) * (1 - k->Continuity) * (1 + k->Bias);
        float b = (1 - k->Tension) * (1 + k->Continuity) * (1 - k->Bias);
        float d = k->Value - p->Value;
        if (n)
            return (k->Time - p->Time) / (n->Time - p->Time) * (b * (n->Value - k->Value) + a * d);
        return (a + b) * d * 0.5f;
    }
    case 1:
    case 2:
        if (n)
            return k->P[0] * (k->Time - p->Time) / (n->Time - p->Time);
        return k->P[0];
    default:
        return 0;
    }
}

float LwKeyTrack::WrapTime(float v, float low, float high, int* wraps)
{
    float r = high - low;
    // A zero range would divide by zero below.
    if (r == 0) {
        if (wraps)
            *wraps = 0;
        return low;
    }
    float w = low + v - r * std::floor(v / r);
    if (wraps) {
        // The half moves the quotient away from zero so that the truncating cast rounds to
        // nearest. For range 0 to 2, v = 5 wraps to 1 with q = -2.5 and wraps = 2; v = -1 wraps to
        // 1 with wraps = -1. The range test keeps the cast within int.
        float q = (w - v) / r + (w > v ? 0.5f : -0.5f);
        *wraps = std::isfinite(q) && std::fabs(q) < 2e9f ? -(int)q : 0;
    }
    return w;
}

// Bisects for the s at which the time curve x reaches t. This relies on time rising along the
// curve, since each half is chosen by comparing b with t.
float LwKeyTrack::FindBezierParameter(const LwKey* k0, const LwKey* k1, float t, float* x)
{
    float lower = 0, upper = 1;
    float s = 0.5f;
    for (int step = 0; step < 64; ++step) {
        float b = Cubic(x[0], x[1], x[2], x[3], s);
        // Written as a negation so that a NaN difference also leaves the loop.
        if (!(std::fabs(t - b) > 0.0001f))
            break;
        if (b > t)
            upper = s;
        else
            lower = s;
        float next = lower + (upper - lower) * 0.5f;
        if (next == s)
            break;
        s = next;
    }
    return s;
}

float LwKeyTrack::EvaluateBezier2(const LwKey* k0, const LwKey* k1, float t)
{
    float x[4];
    x[0] = k0->Time;
    // Only a shape 5 key stores its own outgoing handle; other shapes get one a third of the span
    // along, with a matching third of the tangent for the value.
    x[1] = k0->Time + (k0->Shape == 5 ? k0->P[2] : (k1->Time - k0->Time) * 0.33333334f);
    x[2] = k1->Time + k1->P[0];
    x[3] = k1->Time;
    float s = FindBezierParameter(k0, k1, t, x);
    float y0 = k0->Value;
    float y1 = k0->Value + (k0->Shape == 5 ? k0->P[3] : OutTangent(k0, k1) * 0.33333334f);
    float y2 = k1->Value + k1->P[1];
    float y3 = k1->Value;
    return Cubic(y0, y1, y2, y3, s);
}

float LwKeyTrack::Evaluate(const LwKeyTrack* track, float t)
{
    if (!track || !track->Keys || track->KeyCount <= 0)
        return 0;
    const LwKey* f = track->Keys;
    // Past this point there are at least two linked keys, so l differs from f and k1 below is
    // never null.
    if (track->KeyCount == 1 || !f->next)
        return f->Value;
    const LwKey* l = f;
    while (l->next)
        l = l->next;
    float offset = 0;
    int n = 0;
    if (t < f->Time) {
        switch (track->Before) {
        case 0: return 0;
        case 1: return f->Value;
        case 2: t = WrapTime(t, f->Time, l->Time, nullptr); break;
        case 3:
            t = WrapTime(t, f->Time, l->Time, &n);
            if (n & 1)
                t = (l->Time - f->Time) - t;
            break;
        case 4:
            t = WrapTime(t, f->Time, l->Time, &n);
            // n is negative before the first key, so the values step downwards on a rising track:
            // keys (0, 0) and (2, 10) at t = -1 wrap to 1 with offset -10.
            offset = (float)n * (l->Value - f->Value);
            break;
        case 5: {
            const LwKey* nx = f->next;
            switch (f->Shape) {
            case 0: case 1: case 2:
                // The tangent covers a whole span, so dividing by the span's length turns it into
                // a slope per time unit.
                return f->Value + OutTangent(f, nx) / (nx->Time - f->Time) * (t - f->Time);
            case 3:
                return f->Value + (nx->Value - f->Value) / (nx->Time - f->Time) * (t - f->Time);
            case 4: return f->Value;
            case 5:
                return f->Value + (f->P[1] - f->P[3]) / (f->P[0] - f->P[2]) * (t - f->Time);
            }
            break;
        }
        }
    } else if (t > l->Time) {
        switch (track->After) {
        case 0: return 0;
        case 1: return l->Value;
        case 2: t = WrapTime(t, f->Time, l->Time, nullptr); break;
        case 3:
            t = WrapTime(t, f->Time, l->Time, &n);
            if (n & 1)
                t = (l->Time - f->Time) - t;
            break;
        case 4:
            t = WrapTime(t, f->Time, l->Time, &n);
            offset = (float)n * (l->Value - f->Value);
            break;
        case 5: {
            const LwKey* pv = l->prev ? l->prev : f;
            switch (l->Shape) {
            case 0: case 1: case 2:
                return l->Value + InTangent(l, pv) / (l->Time - pv->Time) * (t - l->Time);
            case 3:
                return l->Value + (l->Value - pv->Value) / (l->Time - pv->Time) * (t - l->Time);
            case 4: return l->Value;
            case 5:
                return l->Value + (l->P[3] - l->P[1]) / (l->P[2] - l->P[0]) * (t - l->Time);
            }
            break;
        }
        }
    }
    const LwKey* k0 = f;
    while (k0->next && k0->next != l && t > k0->next->Time)
        k0 = k0->next;
    const LwKey* k1 = k0->next;
    // Exact hits return the key's value without blending. For a stepped span, the test against k1
    // is what makes the new value appear at k1's own time.
    if (t == k0->Time)
        return k0->Value + offset;
    if (t == k1->Time)
        return k1->Value + offset;
    float u = (t - k0->Time) / (k1->Time - k0->Time);
    switch (k1->Shape) {
    case 0: case 1: case 2: {
        float out = OutTangent(k0, k1), in = InTangent(k1, k0);
        float u2 = u * u, u3 = u2 * u;
        // Hermite weights: h1 and h2 blend the two values and sum to 1, h3 and h4 weight the
        // tangents. At u = 0.5 they are 0.5, 0.5, 0.125 and -0.125.
        float h2 = 3 * u2 - 2 * u3, h1 = 1 - h2, h4 = u3 - u2, h3 = h4 - u2 + u;
        return h1 * k0->Value + h2 * k1->Value + h3 * out + h4 * in + offset;
    }
    case 3: return k0->Value + u * (k1->Value - k0->Value) + offset;
    case 4: return k0->Value + offset;
    // Takes the absolute time, not u, because time is itself a curve here and has to be solved
    // for.
    case 5: return EvaluateBezier2(k0, k1, t) + offset;
    default: return offset;
    }
}
