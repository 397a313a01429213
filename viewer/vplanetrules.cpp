// The planet's portable rules: pass choice, highlight vectors, the
// atmosphere disc's placement and geometry.
#include "vplanetrules.h"

#include <cmath>
#include <cstring>

namespace {

// Compared with squared lengths, so a vector shorter than about 0.001 counts as having no
// direction.
const float TINY = 1e-6f;

// A unit vector perpendicular to the unit vector v.
DVector Perpendicular(DVector v)
{
    // The helper axis must not be nearly parallel to v, or the cross product vanishes. When |v.y|
    // is 0.9 or more, a unit v has |v.x| of at most about 0.44, so the x axis is then far enough
    // away.
    DVector axis = std::fabs(v.y) < 0.9f ? DVector{0, 1, 0} : DVector{1, 0, 0};
    return Normalized(Cross(v, axis));
}

}  // namespace

bool PlanetColorOff(const DColor& c)
{
    return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f && c.a == 1.0f;
}

VPlanetPasses ChoosePlanetPasses(bool hasBump, bool hasNight, int shaderLights, bool hasHighlight)
{
    VPlanetPasses p = {};
    // With two lights the shader is chosen only without highlight and night texture, because the
    // early return leaves HighlightPasses and NightPass at zero. Bump, two lights and a night
    // texture therefore go through the fixed-function passes.
    p.Shader = hasBump && (shaderLights == 1 || (shaderLights == 2 && !hasHighlight && !hasNight));
    if (p.Shader) {
        p.TwoLightShader = shaderLights == 2;
        return p;
    }
    if (hasHighlight)
        p.HighlightPasses = shaderLights < 0 ? 0 : shaderLights > 2 ? 2 : shaderLights;
    p.BlendColor = hasHighlight;
    p.NightPass = hasNight;
    return p;
}

DVector PlanetHalfVector(DVector eye, DVector light)
{
    bool noEye = LengthSq(eye) < TINY, noLight = LengthSq(light) < TINY;
    if (noEye && noLight)
        return DVector{0, 0, 1};
    if (noEye)
        return Normalized(light);
    if (noLight)
        return Normalized(eye);
    eye = Normalized(eye);
    light = Normalized(light);
    // The mean of two unit vectors has the cosine of half their angle as its length, so it comes
    // near zero only when they are almost opposite.
    DVector h = (eye + light) * 0.5f;
    if (LengthSq(h) < TINY)
        return Perpendicular(eye);
    return Normalized(h);
}

DMatrix PlanetSpecularMatrix(const DMatrix& invWorld, DVector cameraPosition, DVector towardsLight)
{
    // The eye is a point, the light a direction: only the eye takes the
    // planet's translation.
    DVector e = TransformCoordW(cameraPosition, invWorld, nullptr);
    DVector l = TransformDirection(towardsLight, invWorld);
    DMatrix m = LookAlongMatrix(PlanetHalfVector(e, l));
    m._33 = 1.0f;
    // An offset of 1 followed by the scaling by 0.5 maps a rotated x or y from -1..1 to 0..1: -1
    // gives 0, 0 gives 0.5 and 1 gives 1.
    m._41 = 1.0f;
    m._42 = 1.0f;
    return m * UniformScaling(0.5f);
}

bool PlanetGlowWorld(DVector planetPosition, DVector cameraPosition, float radius, float cameraDistance,
                     DMatrix* world)
{
    // Written as a negated comparison so that a NaN radius is refused too. On each false return
    // *world is left untouched.
    if (!(radius > 0.0f))
        return false;
    float d = cameraDistance / radius;
    if (!(d > 1.0f) || !std::isfinite(d))
        return false;
    DVector toCamera = cameraPosition - planetPosition;
    if (LengthSq(toCamera) < TINY)
        return false;
    DVector up = {0, 1, 0};
    if (AreParallel(Normalized(toCamera), up))
        up = DVector{1, 0, 0};
    DMatrix t = Translation(DVector{0, 0, -1.1f * radius});
    DMatrix l = LookAtMatrix(planetPosition, cameraPosition, up, 0.0f);
    // The tangent cone from the camera has slope 1 / sqrt(d * d - 1), and the disc's plane is (d -
    // 1.1) radii away. At d = 2 that gives 0.9 / 1.732, about 0.52 radii.
    float s = radius * (d - 1.1f) / std::sqrt(d * d - 1.0f);
    *world = UniformScaling(s) * InverseMatrix(l * t);
    return true;
}

void BuildPlanetGlow(VGlowVertex* vertices, uint16_t* indices)
{
    std::memset(vertices, 0, sizeof(VGlowVertex) * PLANET_GLOW_VERTICES);
    const int rings = PLANET_GLOW_RINGS, segments = PLANET_GLOW_SEGMENTS;
    for (int r = 0; r < rings; ++r) {
        // Rings 0 to 18 run from the centre to radius 1, and the last one stands just outside at
        // 1.07. Ring 0 is 50 vertices on one point, so half of the innermost triangles have no
        // area.
        float a = r < rings - 1 ? (float)r / 18.0f : 1.07f;
        for (int s = 0; s < segments; ++s) {
            // The step is a full turn divided by the 50 segments; a different segment count needs
            // a different constant.
            float t = (float)s * 0.12566371f;
            float c = std::cos(t), n = std::sin(t);
            VGlowVertex& v = vertices[r * segments + s];
            v.x = a * c;
            v.y = a * n;
            // Inside the rim the normals are those of a unit hemisphere: ring 9 has a = 0.5 and nz
            // = 0.866. From ring 18 outwards they lie in the disc's plane, with nz left at zero by
            // the memset.
            if (r < 18) {
                v.nx = a * c;
                v.ny = a * n;
                v.nz = std::sqrt(1.0f - a * a);
            } else {
                v.nx = c;
                v.ny = n;
            }
            v.Diffuse = r < rings - 1 ? 0x00FFFFFFu : 0u;
        }
    }
    uint16_t* out = indices;
    for (int r = 0; r < rings - 1; ++r)
        for (int s = 0; s < segments; ++s) {
            int v = segments * r + s;
            // The last segment joins back to its ring's first vertex: with r = 2 and s = 49, v is
            // 149 and w is 100, not 150.
            int w = s + 1 < segments ? v + 1 : segments * r;
            const int tri[6] = {v + segments, v, w + segments, w + segments, v, w};
            for (int k : tri)
                *out++ = (uint16_t)k;
        }
}
