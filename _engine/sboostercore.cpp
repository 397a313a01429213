// Flame directions, levels and surface colours.
#include "sbooster.h"

#include "dmesh.h"

#include <cmath>

bool BoosterSurfaceDirection(const DMesh* mesh, const DMeshSurface* s, DVector* direction)
{
    *direction = DVector{0, 0, 0};
    if (!mesh || !s || s->PrimitiveType != D3DPT_TRIANGLELIST_ || s->PrimitiveCount <= 0)
        return false;
    // A vertex must hold at least 12 bytes, because its position is read as three floats from its
    // start.
    if (!mesh->Indices || !mesh->Vertices || mesh->Stride < 12 || s->FirstIndex < 0)
        return false;
    // Worked out in 64 bits, so a large start or count cannot overflow before it is compared.
    const int64_t last = (int64_t)s->FirstIndex + 3 * (int64_t)s->PrimitiveCount;
    if (last > mesh->IndexCount)
        return false;
    DVector sum{0, 0, 0};
    for (int t = 0; t < s->PrimitiveCount; ++t) {
        DVector c[3];
        for (int k = 0; k < 3; ++k) {
            // The indices are absolute (the draws use base vertex 0).
            const int64_t v = mesh->Indices[s->FirstIndex + 3 * t + k];
            if (v >= mesh->VertexCount)
                return false;
            const float* p = (const float*)(mesh->Vertices + v * mesh->Stride);
            c[k] = DVector{p[0], p[1], p[2]};
        }
        // Unit normals give small and large triangles the same weight. If they cancel out, the
        // direction is zero and the result is still true.
        sum += Normalized(Cross(c[2] - c[1], c[1] - c[0]));
    }
    *direction = Normalized(sum);
    return true;
}

float BoosterFlameLevel(DVector d, DVector acceleration, DVector velocity, float divisor, bool main,
                        bool fullThrust, bool* burning)
{
    *burning = true;
    if (main && fullThrust)
        return 1.0f;
    // With divisor 1000, acceleration 500 and velocity 2000 along d, a main flame gets 0.5 + 0.2 =
    // 0.7.
    float level = Dot(d, acceleration) / divisor;
    const float forward = Dot(d, velocity);
    if (main || forward > 0.0f)
        level += forward / (divisor * 10.0f);
    // The negated test also catches NaN.
    if (!(level > 0.0f)) {
        *burning = false;
        return 0.0f;
    }
    return level > 1.0f ? 1.0f : level;
}

float BoosterFlickerStep(float phase, float dt, float level)
{
    // The phase runs at 1 per second for level 0 and 11 for level 1, so a full cycle of 2 takes 2
    // s or about 0.18 s.
    float p = std::fmod(phase + dt * (level * 10.0f + 1.0f), 2.0f);
    if (!(p >= 0.0f))
        p = p < 0.0f ? p + 2.0f : 0.0f;
    return p < 2.0f ? p : 0.0f;
}

DColor BoosterSurfaceColor(const SEfxFlareDef& f, float level)
{
    if (f.Heat > 0.0f) {
        // With HeatB 1000, level 0 gives 700, level 0.5 gives 850 and level 1 gives 1000; a
        // boosted level goes beyond HeatB.
        const float low = 0.7f * f.HeatB;
        const float t = low + level * (f.HeatB - low);
        return f.Planck ? PlanckColor(t) : HeatColor(t);
    }
    return DColor{f.ColorB.r + (f.Color.r - f.ColorB.r) * level, f.ColorB.g + (f.Color.g - f.ColorB.g) * level,
                  f.ColorB.b + (f.Color.b - f.ColorB.b) * level, f.ColorB.a + (f.Color.a - f.ColorB.a) * level};
}
