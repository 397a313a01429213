// The arithmetic of effect instances: envelopes, tints, component colours,
// the sparks' draws and vertices, the ring's radius and colour, and the
// combustion spawn's definition and direction.  No scene and no device.
#include "sefx.h"

#include <cmath>

// The level climbs from 0 to 1 over attack, holds for sustain and falls over decay. With delay 1,
// attack 2, sustain 3 and decay 4, t = 8 gives u = 7, v = 2 and level 0.5; from t = 10 the state
// is ENVELOPE_DONE.
SEfxEnvelope EfxEnvelope(float t, float delay, float attack, float sustain, float decay)
{
    if (t < delay)
        return {ENVELOPE_WAITING, 0.0f};
    const float u = t - delay;
    // An attack of 0 skips this branch, since u is not below 0 here, and so is never divided by.
    if (u < attack)
        return {ENVELOPE_ACTIVE, u / attack};
    // A negative decay holds full level without end; sustain is then ignored.
    if (decay < 0.0f)
        return {ENVELOPE_ACTIVE, 1.0f};
    if (u - attack < sustain)
        return {ENVELOPE_ACTIVE, 1.0f};
    const float v = u - attack - sustain;
    if (v < decay)
        return {ENVELOPE_ACTIVE, 1.0f - v / decay};
    return {ENVELOPE_DONE, 0.0f};
}

// Blends by tint.a between the colour and its luminance dyed with the tint. Full red under an
// opaque green tint becomes (0, 0.2125, 0) with alpha 1.
DColor EfxTint(const DColor& c, const DColor& tint)
{
    const float k = tint.a;
    if (k == 0.0f)
        return c;
    const float lum = 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b;
    return DColor{c.r + (lum * tint.r - c.r) * k, c.g + (lum * tint.g - c.g) * k, c.b + (lum * tint.b - c.b) * k,
                  c.a + (1.0f - c.a) * k};
}

static DColor Brighten(DColor c, float brightness)
{
    c.r *= brightness;
    c.g *= brightness;
    c.b *= brightness;
    return c;
}

DColor EfxComponentColor(float level, const DColor& base, float heat, bool planck, const DColor& tint,
                         float brightness)
{
    return Brighten(EfxTint(ColorFromTemperature(level, base, heat, planck), tint), brightness);
}

int32_t EfxSparkCount(int32_t count)
{
    if (count <= 0)
        return 0;
    return count > EFX_MAX_SPARKS ? EFX_MAX_SPARKS : count;
}

SEfxSpark EfxMakeSpark(const SEfxSparkDef& def)
{
    SEfxSpark s;
    const DVector dir = RandomUnitVector();
    const float speed = def.MinSpeed + (float)Random() * (def.MaxSpeed - def.MinSpeed) / 32768.0f;
    s.Velocity = dir * speed;
    // With random draws below 32768 the streak time lies in 0.05 to 0.1, and the heat decay below
    // varies from 0.7 to 1.3 times the defined one.
    s.StreakTime = 0.05f + (float)Random() * 1.5258789e-6f;
    s.HeatDecay = (0.7f + (float)Random() * 0.000018310546f) * def.HeatDecay;
    return s;
}

int32_t EfxWriteSparks(const SEfxSpark* sparks, int32_t count, const SEfxSparkDef& def, float time, float scale,
                       const DColor& tintB, float brightness, SSparkVertex* out)
{
    // Sparks fade in over the first half second by the square of this ramp: at time 0.25 b is 0.5
    // and the colours get a quarter.
    const float b = time < 0.5f ? 2.0f * time : 1.0f;
    const float b2 = b * b;
    int32_t hot = 0;
    for (int32_t i = 0; i < count; ++i) {
        const SEfxSpark& s = sparks[i];
        SSparkVertex* v = out + 2 * i;
        const float h = def.Heat - s.HeatDecay * time;
        const DVector p1 = s.Velocity * (time * scale);
        const DVector p2 = s.Velocity * ((s.StreakTime + time) * scale);
        // Both ends are written with colour 0 before the heat test, because DrawSparks draws every
        // spark's line, cold ones included, from a discarded buffer.
        v[0] = {p1.x, p1.y, p1.z, 0};
        v[1] = {p2.x, p2.y, p2.z, 0};
        if (h <= 0.0f)
            continue;
        // The trailing end takes the colour of a lower heat than the leading end.
        DColor c1 = HeatColor(h - 0.25f), c2 = HeatColor(h);
        c1 = {c1.r * b2, c1.g * b2, c1.b * b2, c1.a};
        c2 = {c2.r * b2, c2.g * b2, c2.b * b2, c2.a};
        v[0].Color = PackColor(Brighten(EfxTint(c1, tintB), brightness));
        v[1].Color = PackColor(Brighten(EfxTint(c2, tintB), brightness));
        ++hot;
    }
    return hot;
}

SEfxRingFrame EfxRingFrame(const SEfxRingDef& def, float time, float scale, const DColor& tintB,
                           float brightness)
{
    SEfxRingFrame f{};
    if (!(def.Speed > 0.0f))
        return f;
    float r = (time - def.Delay) * scale * def.Speed;
    // Running is judged on the distance travelled, before Reverse turns it into a radius shrinking
    // from 5000, so a reversed ring still runs after its radius has passed 0.
    f.Running = r < 10000.0f;
    if (def.Reverse)
        r = 5000.0f - r;
    f.Radius = r;
    if (!(r > 0.0f))
        return f;
    f.Drawn = true;
    // Brightness falls with the square of the radius, with factor 1 at 1000 and 0.25 at 2000.
    const float k = 1000000.0f / (r * r);
    DColor c{def.Color.r * k, def.Color.g * k, def.Color.b * k, def.Color.a};
    if (r < 1000.0f) {
        // Inside 1000 the fade would just cancel k without the clamp to 1. A component of 1 at
        // radius 500 goes to 4, is clamped to 1 and ends at 0.25.
        const float fade = (r * 0.001f) * (r * 0.001f);
        c.r = std::fmin(c.r, 1.0f) * fade;
        c.g = std::fmin(c.g, 1.0f) * fade;
        c.b = std::fmin(c.b, 1.0f) * fade;
    }
    f.Color = Brighten(EfxTint(c, tintB), brightness);
    return f;
}

void EfxCombustSpawnDef(SEfxDef* d, float size, float heat, float rate)
{
    *d = SEfxDef{};
    // SetDefaults leaves most fields alone, so the record is cleared first.
    d->SetDefaults();
    SEfxFlareDef& f = d->Flare;
    f.Type = 11;
    f.Behind = 1;
    f.Size = (0.5f + (float)Random() / 65536.0f) * size;
    f.Heat = (0.7f + (float)Random() * 9.155274e-6f) * heat;
    f.HeatB = (0.35f + (float)Random() * 1.0681152e-5f) * heat;
    // The times are divided by rate, which must not be 0. At rate 1 the flare lasts 1.5 to 2
    // seconds in all.
    f.Attack = (0.3f + (float)Random() * 3.0517576e-6f) / rate;
    f.Sustain = (0.2f + (float)Random() * 3.051758e-6f) / rate;
    f.Decay = (1.0f + (float)Random() * 9.155272e-6f) / rate;
    f.PulseFactor = 0.9f + (float)Random() * 3.0517585e-6f;
    SEfxAniDef& a = d->Ani;
    a.First = 1;
    a.Speed = rate;
    a.Size = (0.5f + (float)Random() / 65536.0f) * size * 0.3f;
    a.Color = HeatColor(f.Heat);
}

DVector EfxCombustDirection(DVector direction, float spread)
{
    DVector p;
    if (Vec3IsZero(direction)) {
        p = {0.0f, 1.0f, 0.0f};
    } else {
        // The cross product with a random vector: a direction across the
        // motion, drawn again while it comes out (near) zero.
        do {
            const DVector r{(float)Random() / 16384.0f - 1.0f, (float)Random() / 16384.0f - 1.0f,
                            (float)Random() / 16384.0f - 1.0f};
            p = Cross(direction, r);
        } while (Vec3IsZero(p));
    }
    // The sideways amount is added to the direction as given, so a unit vector with amount 0.5
    // tilts by about 27 degrees and a longer one by less.
    const float amount = (float)Random() * spread / 32768.0f;
    return Normalized(direction + Normalized(p) * amount);
}

// Applies the same heat test as EfxWriteSparks without writing vertices; DrawSparks uses it when
// it can't draw, so the two tests must stay alike.
int32_t EfxSparksHot(const SEfxSpark* sparks, int32_t count, const SEfxSparkDef& def, float time)
{
    int32_t hot = 0;
    for (int32_t i = 0; i < count; ++i)
        if (def.Heat - sparks[i].HeatDecay * time > 0.0f)
            ++hot;
    return hot;
}
