// Emitters of live particles: bursts, emission by time and by distance
// travelled, and the emission shapes (sphere, cone, cylinder).
//
// Emission by time walks the owner's path of this frame from its previous
// position P0 to its position P1: the k-th emission of the frame sits where
// the owner was at that moment (at constant velocity over the frame) and
// the child's age starts at the time left in the frame.  Emission by
// distance walks the same segment in steps of the distance period.
//
// Each loop adds up intervals drawn from the definition.  An interval is
// never below SPARTICLE_MIN_PERIOD (SPARTICLE_MIN_DISTANCE), and one update
// emits at most SPARTICLE_MAX_EMISSIONS times per emitter; beyond that the
// backlog is dropped and the emitter waits one interval, so that a period
// of 0 (from the file, or a distance period times a particle scale of 0),
// or a float sum that no longer grows, still ends the loop.
#include "sparticlelocal.h"

#include <cmath>

namespace {

float Interval(float value, float minimum) { return value >= minimum ? value : minimum; }

const float DEGREES_TO_RADIANS = 0.017453292f;

} // namespace

void SEmitter::Update(float dt)
{
    const SEmitterDef& def = *Def;
    SParticle* owner = Owner;
    const DVector p0 = owner->PrevPosition;
    const DVector p1 = owner->PositionValue.Value;

    if (def.HasMaxCount && !def.HasPeriod && !def.HasDistancePeriod) {
        while (Remaining > 0) {
            // At the cap (or with nothing to emit) every further emission of
            // this burst would be used up without a particle.
            if (!def.Emit || !ParticleSystem || ParticleSystem->LiveCount >= SPARTICLE_MAX_LIVE) {
                Remaining = 0;
                break;
            }
            Emit(p1, 0);
        }
    }

    if (def.HasPeriod) {
        const DVector v = (p1 - p0) / dt;
        float t = TimeToNext;
        float step = t;
        DVector q = p0;
        int32_t emitted = 0;
        while (dt >= t && (!def.HasMaxCount || Remaining > 0)) {
            if (emitted == SPARTICLE_MAX_EMISSIONS) {
                t = dt + step;
                break;
            }
            q += step * v;
            Emit(q, dt - t);
            ++emitted;
            step = Interval(Evaluate(def.Period) * owner->RateFactor, SPARTICLE_MIN_PERIOD);
            t += step;
        }
        TimeToNext = t - dt;
    }

    if (def.HasDistancePeriod) {
        const DVector delta = p1 - p0;
        const float d = Length(delta);
        // Not moving, or moving further than a float can say: no emission.
        if (d > 0 && std::isfinite(d)) {
            const DVector u = delta / d;
            float D = DistanceToNext;
            float step = D;
            DVector q = p0;
            int32_t emitted = 0;
            while (d >= D && (!def.HasMaxCount || Remaining > 0)) {
                if (emitted == SPARTICLE_MAX_EMISSIONS) {
                    D = d + step;
                    break;
                }
                q += step * u;
                Emit(q, dt * (d - D) / d);
                ++emitted;
                step = Interval(Evaluate(def.DistancePeriod) * owner->RateFactor * owner->Scale,
                                SPARTICLE_MIN_DISTANCE);
                D += step;
            }
            DistanceToNext = D - d;
        }
    }
}

void SEmitter::Emit(DVector point, float offset)
{
    const SEmitterDef& def = *Def;
    SParticle* owner = Owner;
    if (def.HasMaxCount)
        --Remaining;
    if (!ParticleSystem || ParticleSystem->LiveCount >= SPARTICLE_MAX_LIVE)
        return;
    // An EMIT name that named no definition when the file was read.
    if (!def.Emit)
        return;

    DVector direction;
    DVector shapeOffset = {0, 0, 0};
    switch (def.Shape) {
    case PSHAPE_CONE: {
        float half = Evaluate(def.ConeAngle) * DEGREES_TO_RADIANS * 0.5f;
        float a1 = (float)Random() * (2 * half) / 32768.0f - half;
        float a2 = (float)Random() * (2 * half) / 32768.0f - half;
        DVector local = {std::cos(a2) * std::sin(a1), std::sin(a2), std::cos(a2) * std::cos(a1)};
        direction = TransformCoordW(TransformCoordW(local, def.Orientation), owner->EnvMatrix);
        break;
    }
    case PSHAPE_CYLINDER: {
        direction = TransformCoordW(TransformCoordW(DVector{0, 0, 1}, def.Orientation), owner->EnvMatrix);
        float angle = (float)Random() * 0.0001917476f - 3.1415927f;
        float r = Evaluate(def.Radius) * owner->Scale;
        DVector ring = {r * std::cos(angle), r * std::sin(angle), 0};
        shapeOffset = TransformCoordW(TransformCoordW(ring, def.Orientation), owner->EnvMatrix);
        break;
    }
    default:
        direction = RandomUnitVector();
        shapeOffset = direction * (Evaluate(def.Radius) * owner->Scale);
        break;
    }
    const float speed = Evaluate(def.Speed) * owner->Scale;

    SParticle* child = SParticle::Create(owner->FlareSet, def.Emit, this);
    if (!child)
        return;  // the pool is exhausted: this emission makes nothing
    child->Scale = owner->Scale;
    child->Brightness = owner->Brightness;
    child->TintA = owner->TintA;
    child->TintB = owner->TintB;
    child->RateFactor = owner->RateFactor;
    child->PositionValue.Value = point + shapeOffset;
    child->VelocityValue.Value = direction * speed;
    child->Age = offset;
}
