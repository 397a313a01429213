// The shield's cap geometry, hit table, refill, collapse and draw values.
#include "sshield.h"

#include <cmath>
#include <cstring>

// Clamping to at least 1 keeps the divisions by n in ShieldUnitCap and ShieldWriteVertices defined
// for a size taken from here.
int ShieldGridSize(int n)
{
    return n < 1 ? 1 : (n > SHIELD_MAX_GRID ? SHIELD_MAX_GRID : n);
}

// Fills (n + 1) * (n + 1) unit vectors row by row, centred on +z. With n = 2 the fifth point has a
// = b = 0 and is (0, 0, 1).
void ShieldUnitCap(float cap, int n, DVector* out)
{
    const float step = cap / (float)n;
    for (int i = 0; i <= n; ++i) {
        const float a = -cap * 0.5f + (float)i * step;
        for (int j = 0; j <= n; ++j) {
            const float b = -cap * 0.5f + (float)j * step;
            *out++ = DVector{std::sin(b) * std::cos(a), std::sin(a), std::cos(b) * std::cos(a)};
        }
    }
}

// Writes 6 * n * n indices using ShieldUnitCap's row order; for n = 1 they are 2, 0, 3 and 3, 0,
// 1. A vertex number must fit 16 bits.
void ShieldCapIndices(int n, uint16_t* out)
{
    auto v = [n](int r, int c) { return (uint16_t)(r * (n + 1) + c); };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            *out++ = v(i + 1, j), *out++ = v(i, j), *out++ = v(i + 1, j + 1);
            *out++ = v(i + 1, j + 1), *out++ = v(i, j), *out++ = v(i, j + 1);
        }
}

// Strength tells which counters to lower, so it must still hold what ShieldHitInit counted.
// Clearing the slot also makes a second removal harmless.
void ShieldHitRemove(SShieldHits* hits, int slot)
{
    SShieldHit& h = hits->Slots[slot];
    if (!h.Active)
        return;
    if (h.Strength > 0.0f)
        --hits->StrongHits;
    --hits->ActiveHits;
    std::memset(&h, 0, sizeof h);
}

void ShieldHitInit(SShieldHits* hits, int slot, const SShieldLayer* layers, int layer, float strength,
                   const DMatrix* orientation)
{
    // Evicting a hit still in the slot keeps both counters right. Nothing below sets Age or
    // AnimAge, so a free slot must already be zeroed.
    ShieldHitRemove(hits, slot);
    SShieldHit& h = hits->Slots[slot];
    h.Strength = strength;
    if (orientation) {
        h.Orientation = *orientation;
    } else {
        // With Random() in 0..32767, pitch spans -pi/2..pi/2, and yaw and roll span -pi..pi.
        const float pitch = (float)Random() * 9.58738e-5f - 1.5707964f;
        const float yaw = (float)Random() * 0.0001917476f - 3.1415927f;
        const float roll = (float)Random() * 0.0001917476f - 3.1415927f;
        h.Orientation = MatrixFromAngles(DVector{0, 0, 0}, DVector{pitch, yaw, roll});
    }
    h.Layer = layer;
    h.Color = ColorLerp(layers[layer].ColorA, layers[layer].ColorB, RandomUnit());
    // The integer product comes first, giving a start frame of 0..31; dividing first would always
    // give 0.
    h.FrameOffset = Random() * 32 / 32768;
    if (strength <= 0.0f) {
        // Ambient hits live 0.5 to 2 seconds, so they do not all expire together.
        h.Duration = 0.5f + (float)Random() * 4.5776367e-5f;
    } else {
        ++hits->StrongHits;
        // Strength 2 gives f = 0.4: 40% of the way to white and 0.4 seconds of life. Life stops
        // growing at strength 10.
        const float f = strength * 0.2f;
        h.Color = ColorLerp(h.Color, DColor{1, 1, 1, 1}, f);
        h.Duration = f < 2.0f ? f : 2.0f;
    }
    ++hits->ActiveHits;
    h.Active = 1;
}

int ShieldAddHit(SShieldHits* hits, const SShieldLayer* layers, int layer, float strength,
                 const DMatrix* orientation)
{
    for (int i = 0; i < SHIELD_MAX_HITS; ++i)
        if (!hits->Slots[i].Active) {
            ShieldHitInit(hits, i, layers, layer, strength, orientation);
            return i;
        }
    // A full table drops the new hit; no running hit is displaced.
    return -1;
}

int ShieldRefillHits(SShieldHits* hits, const SShieldLayer* layers, int layerCount, bool keepYoung)
{
    // Resetting Age keeps ambient hits from expiring, while AnimAge runs on so their animation
    // does not jump.
    for (int i = 0; keepYoung && i < SHIELD_MAX_HITS; ++i)
        if (hits->Slots[i].Active && hits->Slots[i].Strength == 0.0f)
            hits->Slots[i].Age = 0.0f;
    float w = 0.0f;
    for (int k = 0; k < layerCount; ++k)
        w += layers[k].Weight;
    int added = 0;
    // At most one pass over the slots: a draw that finds no layer (weights
    // that are negative or not numbers) or a full table ends the refill.
    for (int tries = 0; tries < SHIELD_MAX_HITS && hits->ActiveHits < SHIELD_AMBIENT_HITS && w != 0.0f; ++tries) {
        // Weighted draw: with weights 1 and 3, w is 4; Random() = 16384 gives x = 2, which passes
        // the first sum (1) and picks layer 1 at sum 4.
        const float x = (float)Random() * w / 32768.0f;
        int chosen = -1;
        float sum = 0.0f;
        for (int k = 0; k < layerCount; ++k) {
            if (!(layers[k].Weight > 0.0f))
                continue;
            sum += layers[k].Weight;
            if (sum > x) {
                chosen = k;
                break;
            }
        }
        if (chosen < 0 || ShieldAddHit(hits, layers, chosen, 0.0f, nullptr) < 0)
            break;
        ++added;
    }
    return added;
}

void ShieldAgeHits(SShieldHits* hits, float dt, float collapse)
{
    for (int i = 0; i < SHIELD_MAX_HITS; ++i) {
        SShieldHit& h = hits->Slots[i];
        if (!h.Active)
            continue;
        h.Age += dt;
        h.AnimAge += dt;
        // Strong hits go as soon as a collapse starts; ambient ones stay until it completes or
        // their time runs out.
        if (collapse >= 1.0f || (h.Strength > 0.0f && collapse > 0.0f) || h.Age >= h.Duration)
            ShieldHitRemove(hits, i);
    }
}

// Moves collapse towards 0 when raised and towards 1 otherwise. down is set on every call that
// ends at 1, not just the first.
float ShieldCollapseStep(float collapse, bool raised, float dt, float rate, bool* down)
{
    *down = false;
    if (raised) {
        collapse -= dt * rate;
        return collapse > 0.0f ? collapse : 0.0f;
    }
    collapse += dt * rate;
    if (collapse >= 1.0f) {
        *down = true;
        return 1.0f;
    }
    return collapse;
}

float ShieldFlashStep(float timer, float collapse, float dt)
{
    // A collapse in progress cancels the flash outright.
    if (collapse != 0.0f)
        return 0.0f;
    float t = timer - dt;
    if (t > 2.0f)
        t = 2.0f;
    return t < 0.0f ? 0.0f : t;
}

int ShieldHitFrame(const SShieldHit& hit)
{
    // Plays 25 frames a second, wrapping at 32. Offset 30 at AnimAge 0.5 gives 30 + 12 = 42, which
    // wraps to 10.
    return (hit.FrameOffset - (int)(-25.0f * hit.AnimAge)) & 31;
}

DColor32 ShieldHitColor(const SShieldHit& hit, float collapse, float flash, float shipAlpha)
{
    // The fade is squared below, so a hit halfway through its life contributes a quarter of its
    // strength. Ambient hits count as strength 0.2.
    const float fade = hit.Duration > 0.0f ? 1.0f - hit.Age / hit.Duration : 0.0f;
    const float s = hit.Strength > 0.0f ? hit.Strength : 0.2f;
    const float intensity = (collapse * 0.1f + flash * 0.3f + s * fade * fade) * shipAlpha;
    DColor c = hit.Color;
    if (flash != 0.0f)
        c = ColorLerp(c, DColor{1, 1, 1, 1}, flash < 1.0f ? flash : 1.0f);
    c.r *= intensity, c.g *= intensity, c.b *= intensity;
    return PackColor(c);
}

DMatrix ShieldHitWorld(const SShieldHit& hit, float collapse, float flash, bool flattened, const DMatrix& world)
{
    if (collapse == 0.0f && flash == 0.0f)
        return hit.Orientation * world;
    const float g = flash * 0.5f;
    DMatrix grow;
    if (flattened) {
        const float k = collapse * 0.2f + g + 1.0f;
        // The cubed factor flattens the cap much faster than k widens it: at collapse 0.5, z is
        // 0.125 while k is 1.1 plus the flash term.
        const float z = (1.0f - collapse) * (1.0f - collapse) * (1.0f - collapse);
        grow = Scaling(DVector{k, k, z});
    } else {
        const float k = collapse * 4.0f + g + 1.0f;
        grow = Scaling(DVector{k, k, 1.0f});
    }
    return grow * hit.Orientation * world;
}

void ShieldWriteVertices(const DVector* cap, int n, DColor32 color, int frame, SShieldVertex* out)
{
    // The texture holds 8 columns by 4 rows of frames; frame 10 is column 2, row 1, so u0 and v0
    // are both 0.25.
    const float u0 = (float)(frame % 8) * 0.125f, v0 = (float)(frame / 8) * 0.25f;
    const float du = 0.125f / (float)n, dv = 0.25f / (float)n;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const DVector& p = *cap++;
            *out++ = SShieldVertex{p.x, p.y, p.z, color, 0, u0 + (float)j * du, v0 + (float)i * dv};
        }
}
