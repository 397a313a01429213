// Values of the particle runtime: random scalars and vectors drawn from the
// process's generator, variables read from the environment or from another
// property instance, the instantiation of properties into effector nodes,
// and the effectors applied each frame.
//
// Draw order is part of the behaviour (seeded runs repeat exactly): a
// range takes one draw, then a second one for its random sign; a variable
// draws its value before its factor; an effector its duration, then A, then
// B.  Constants take no draw.
#include "sparticlelocal.h"

#include <cmath>
#include <type_traits>

SNodePool<SScalarNode> ScalarNodes;
SNodePool<SVectorNode> VectorNodes;
SNodePool<SEmitter> EmitterNodes;

// ---- random values ------------------------------------------------------------------

float Evaluate(const SRandomScalar& s)
{
    if (s.Exponent == 0)
        return s.Min;
    float r = RandomUnit();
    if (s.Exponent != 1.0f)
        r = std::pow(r, s.Exponent);
    float v = s.Min + r * (s.Max - s.Min);
    if (s.RandomSign && Random() >= 16384)
        v = -v;
    return v;
}

DVector Evaluate(const SRandomVector& v)
{
    if (v.Exponent == 0)
        return v.Min;
    float r = RandomUnit();
    if (v.Exponent != 1.0f)
        r = std::pow(r, v.Exponent);
    DVector out = v.Min + r * (v.Max - v.Min);
    if (v.RandomSign && Random() >= 16384)
        out = -out;
    return out;
}

int32_t WholePart(float v, int32_t lo, int32_t hi)
{
    if (!(v >= (float)lo))
        return lo;
    if (v >= (float)hi)
        return hi;
    return (int32_t)v;
}

// ---- variables ------------------------------------------------------------------------

namespace {

DVector Splat(float s) { return DVector{s, s, s}; }

// The quantity a reference names, scalars spread over three components.
DVector Quantity(const SParticle* p, int32_t offset)
{
    if (!p)
        return DVector{0, 0, 0};
    switch (offset) {
    case PQ_GRAVITY: return p->Gravity;
    case PQ_WIND: return p->Wind;
    case PQ_POSITION: return p->PositionValue.Value;
    case PQ_VELOCITY: return p->VelocityValue.Value;
    case PQ_FLARE_SIZE: return Splat(p->FlareSize.Value);
    case PQ_FLARE_COLOR: return p->FlareColor.Value;
    case PQ_FLARE_COLORB: return p->FlareColorB.Value;
    case PQ_SEQUENCE_SIZE: return Splat(p->SequenceSize.Value);
    case PQ_SEQUENCE_COLOR: return p->SequenceColor.Value;
    default: return DVector{0, 0, 0};
    }
}

const SParticle* Source(int32_t kind, const SParticle* self, const SParticle* parent)
{
    return kind == PVAR_OWN ? self : parent;
}

DVector Mul(DVector a, DVector b) { return DVector{a.x * b.x, a.y * b.y, a.z * b.z}; }

} // namespace

float Evaluate(const SScalarVar& v, const SParticle* self, const SParticle* parent)
{
    float value = v.Kind == PVAR_VALUE ? Evaluate(v.Value) : Quantity(Source(v.Kind, self, parent), v.Offset).x;
    return value * Evaluate(v.Factor);
}

DVector Evaluate(const SVectorVar& v, const SParticle* self, const SParticle* parent)
{
    DVector value = v.Kind == PVAR_VALUE ? Evaluate(v.Value) : Quantity(Source(v.Kind, self, parent), v.Offset);
    return Mul(value, Evaluate(v.Factor));
}

// ---- instances ---------------------------------------------------------------------------

namespace {

template <class Node>
SNodePool<Node>& PoolOf();
template <>
SNodePool<SScalarNode>& PoolOf<SScalarNode>() { return ScalarNodes; }
template <>
SNodePool<SVectorNode>& PoolOf<SVectorNode>() { return VectorNodes; }

template <class Instance, class Prop>
void InstantiateAny(Instance& instance, const Prop& prop, const SParticle* self, const SParticle* parent)
{
    typedef typename std::remove_pointer<decltype(instance.First)>::type Node;
    instance.First = nullptr;
    instance.Count = 0;
    // The value first: an effector's own-particle variable may read it.
    instance.Value = Evaluate(prop.Initial, self, parent);
    float previousEnd = 0;
    for (int32_t i = 0; i < prop.Effectors.Count; ++i) {
        const auto& e = prop.Effectors.Data[i];
        Node* node = PoolOf<Node>().Take();
        if (!node)
            break;  // the heap is out: the instance goes with what it has
        node->Type = e.Type;
        node->Exponent = e.Exponent;
        if (e.ByDuration) {
            node->Start = previousEnd;
            node->End = node->Start + Evaluate(e.Duration);
        } else {
            node->Start = e.Start;
            node->End = e.End;
        }
        previousEnd = node->End;
        node->A = Evaluate(e.A, self, parent);
        node->B = Evaluate(e.B, self, parent);
        node->First = 1;
        if (!instance.First)
            instance.First = node;
        ++instance.Count;
    }
}

template <class Instance>
void ApplyAny(Instance& instance, float t, float dt)
{
    auto* node = instance.First;
    for (int32_t i = 0; i < instance.Count; ++i, node = node->next) {
        if (t < node->Start || t > node->End)
            continue;
        switch (node->Type) {
        case PEFF_CONS:
            instance.Value = node->A;
            break;
        case PEFF_LERPTO:
            if (node->First)
                node->A = instance.Value;
            // fall through
        case PEFF_LERP: {
            // A window of no width has arrived at its end.
            float width = node->End - node->Start;
            float f = width > 0 ? (t - node->Start) / width : 1.0f;
            if (node->Exponent != 1.0f)
                f = std::pow(f, node->Exponent);
            instance.Value = node->A + f * (node->B - node->A);
            break;
        }
        case PEFF_VEL:
            instance.Value += dt * node->A;
            break;
        default:
            break;
        }
        node->First = 0;
    }
}

} // namespace

void Instantiate(SScalarInstance& instance, const SScalarProp& prop, const SParticle* self,
                 const SParticle* parent)
{
    InstantiateAny(instance, prop, self, parent);
}

void Instantiate(SVectorInstance& instance, const SVectorProp& prop, const SParticle* self,
                 const SParticle* parent)
{
    InstantiateAny(instance, prop, self, parent);
}

void Apply(SScalarInstance& instance, float t, float dt) { ApplyAny(instance, t, dt); }
void Apply(SVectorInstance& instance, float t, float dt) { ApplyAny(instance, t, dt); }

void GiveBack(SScalarInstance& instance)
{
    ScalarNodes.Give(instance.First, instance.Count);
    instance.First = nullptr;
    instance.Count = 0;
}

void GiveBack(SVectorInstance& instance)
{
    VectorNodes.Give(instance.First, instance.Count);
    instance.First = nullptr;
    instance.Count = 0;
}

// ---- colours --------------------------------------------------------------------------------

DColor VisualColor(DVector v, bool heat, float brightness, const DColor& tint)
{
    DColor c;
    if (heat) {
        c = HeatColor(v.x);
        c.r *= v.y;
        c.g *= v.y;
        c.b *= v.y;
    } else {
        c = DColor{v.x, v.y, v.z, 1.0f};
    }
    if (tint.a != 0) {
        float l = 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b;
        c = ColorLerp(c, DColor{l * tint.r, l * tint.g, l * tint.b, 1.0f}, tint.a);
    }
    c.r *= brightness;
    c.g *= brightness;
    c.b *= brightness;
    return c;
}

int32_t ParticleScalarNodesInUse() { return ScalarNodes.InUse(); }
int32_t ParticleVectorNodesInUse() { return VectorNodes.InUse(); }
int32_t ParticleEmittersInUse() { return EmitterNodes.InUse(); }
