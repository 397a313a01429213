// Cube face views, the shadow fit and the shadow map's fixed matrices (see
// senvmap_core.h).
#include "senvmap_core.h"

#include <cfloat>
#include <cmath>

namespace {

// Builds the matrices of the environment cube and the shadow map from plain numbers, keeping no
// state between calls. Points are row vectors, so a product applies its left factor first and
// translation sits in the fourth row. FoldBoxCorners gathers a box in view space, and
// BuildFitMatrix turns such a box into a fit onto [-1, 1].
const DVector FaceDirections[CUBE_FACES] = {
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
};
const DVector Corners[8] = {
    {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1},
};
// The Y faces take their up vector along Z, since an up parallel to the look direction leaves a
// look-at without a sideways axis.
const DVector FaceUps[CUBE_FACES] = {
    {0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0},
};

// The low and high end of one axis, widened to the minimum extent.
void Widen(float& lo, float& hi)
{
    float centre = 0.5f * (lo + hi);
    float least = std::fmax(SHADOW_MIN_EXTENT, SHADOW_MIN_EXTENT_SHARE * std::fabs(centre));
    // Written as a negation so that an inverted range is widened too: 5..3 becomes 3.9995..4.0005.
    if (!(hi - lo >= least)) {
        lo = centre - 0.5f * least;
        hi = centre + 0.5f * least;
    }
}

}  // namespace

DVector CubeFaceDirection(int face) { return FaceDirections[face < 0 || face >= CUBE_FACES ? 0 : face]; }
DVector CubeFaceUp(int face) { return FaceUps[face < 0 || face >= CUBE_FACES ? 0 : face]; }

DMatrix CubeFaceView(int face)
{
    return LookAtMatrix(DVector{0, 0, 0}, CubeFaceDirection(face), CubeFaceUp(face), 0.0f);
}

DMatrix BuildFitMatrix(DVector min, DVector max)
{
    Widen(min.x, max.x);
    Widen(min.y, max.y);
    Widen(min.z, max.z);
    // For x from 2 to 6 the scale is 0.5, so 2 ends at -1 and 6 at 1.
    DVector scale = {2.0f / (max.x - min.x), 2.0f / (max.y - min.y), 2.0f / (max.z - min.z)};
    return Translation(DVector{-min.x, -min.y, -min.z}) * Scaling(scale) * Translation(DVector{-1, -1, -1});
}

DMatrix ShadowDepthRangeMatrix()
{
    return Scaling(DVector{1, 1, 0.5f}) * Translation(DVector{0, 0, 0.5f});
}

DMatrix ShadowTexBiasMatrix(int width, float depthScale, float depthBias)
{
    // With width 512, x = -1 lands on 0.5 / 512, the centre of the first texel.
    float offset = 0.5f + 0.5f / (float)width;
    DMatrix m = IDENTITY_MATRIX;
    m._11 = 0.5f;
    m._22 = -0.5f;
    m._33 = depthScale;
    m._41 = offset;
    m._42 = offset;
    m._43 = depthBias;
    return m;
}

int FoldBoxCorners(const DMatrix& boxToView, DVector* min, DVector* max)
{
    int taken = 0;
    for (const DVector& c : Corners) {
        DVector4 p = Transform(c, boxToView);
        if (p.w == 0.0f)
            continue;
        DVector v = {p.x / p.w, p.y / p.w, p.z / p.w};
        // A single infinite or NaN coordinate would spoil the whole box.
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            continue;
        *min = Vec3Min(*min, v);
        *max = Vec3Max(*max, v);
        ++taken;
    }
    return taken;
}
