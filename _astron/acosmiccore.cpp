// The cosmic sky's arithmetic (see acosmiccore.h).
#include "acosmiccore.h"

#include <cmath>

const char COSMIC_MIST_TEXTURE[] = "starfields\\mist";

namespace {

const float DEGREE = 0.017453292f;

float Clamp01(float v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

} // namespace

int ClampCosmicGrid(int n)
{
    return n < COSMIC_MIN_GRID ? COSMIC_MIN_GRID : n > COSMIC_MAX_GRID ? COSMIC_MAX_GRID : n;
}

// An intensity of 1 gives 10, 0.1 gives 1 and is raised to 2, and 6.4 or more gives 64.
int CosmicDomeGrid(float intensity)
{
    float n = 10.0f * intensity;
    if (!(n >= COSMIC_MIN_GRID))  // also not a number
        return COSMIC_MIN_GRID;
    if (n >= COSMIC_DOME_MAX_GRID)
        return COSMIC_DOME_MAX_GRID;
    return (int)n;
}

// Two triangles for each cell: a 10 x 10 grid has 9 x 9 cells, hence 18 x 9 = 162 triangles.
int CosmicTriangleCount(int columns, int rows)
{
    return (2 * columns - 2) * (rows - 1);
}

DMatrix CosmicPanelFrame(DVector centre, DVector position, float roll)
{
    DVector d = Normalized(position - centre);
    // Rounding can push a unit vector's y slightly past 1, where asin would return not-a-number
    // and spoil the whole frame.
    float y = d.y < -1 ? -1 : d.y > 1 ? 1 : d.y;
    return MatrixFromAngles(position, Vec3(std::asin(y), std::atan2(d.x, d.z), roll));
}

float BuildCosmicGrid(const ACosmicGrid& g, const DMatrix& frame, ACosmicVertex* out)
{
    float r = Length(g.Position - g.Centre);
    int m = g.Columns, k = g.Rows;
    for (int j = 0; j < k; ++j) {
        // Rows run from the top edge down and columns from left to right, both edges included. The
        // divisors need at least two rows and columns, which the callers ensure by clamping.
        float b = g.Height * 0.5f - (float)j * g.Height / (float)(k - 1);
        for (int i = 0; i < m; ++i) {
            float a = -g.Width * 0.5f + (float)i * g.Width / (float)(m - 1);
            DVector local;
            // On a curved panel a and b are angles. The point lies at distance r from (0, 0, -r),
            // the sphere's centre in the panel's frame, and a = b = 0 lands on the frame's origin.
            // On a flat panel a and b are plain offsets.
            if (g.Curved)
                local = Vec3(r * std::cos(b) * std::sin(a), r * std::sin(b), r * std::cos(b) * std::cos(a) - r);
            else
                local = Vec3(a, b, 0);
            DVector p = TransformCoordW(local, frame);
            ACosmicVertex& v = out[j * m + i];
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
            v.Color = 0;
            v.Color2 = 0;
            v.u = g.UStart + (float)i * g.UStep;
            v.v = g.VStart + (float)j * g.VStep;
        }
    }
    return r;
}

void WriteCosmicIndices(int m, int k, int firstVertex, uint16_t* out)
{
    for (int j = 0; j < k - 1; ++j)
        for (int i = 0; i < m - 1; ++i) {
            // With m = 10 and firstVertex = 100, the first cell writes 110, 100, 111 and 111, 100,
            // 101. The numbers are absolute within the shared vertex buffer.
            int e = firstVertex + j * m + i;
            *out++ = (uint16_t)(e + m);
            *out++ = (uint16_t)e;
            *out++ = (uint16_t)(e + m + 1);
            *out++ = (uint16_t)(e + m + 1);
            *out++ = (uint16_t)e;
            *out++ = (uint16_t)(e + 1);
        }
}

int CosmicRing(int i, int j, int m, int k)
{
    // The outer border is tested first, so it wins on small grids: a 2 x 2 grid is all ring 0, and
    // a 4 x 4 grid has ring 1 in its middle and no ring 2.
    if (i == 0 || j == 0 || i == m - 1 || j == k - 1)
        return 0;
    if (i == 1 || j == 1 || i == m - 2 || j == k - 2)
        return 1;
    return 2;
}

DColor CosmicBorderColour(int ring, DColor c)
{
    if (ring == 0)
        return DColor{0, 0, 0, 1};
    if (ring == 1) {
        const float f = 0.78431374f;
        return DColor{f * c.r, f * c.g, f * c.b, c.a};
    }
    return c;
}

DColor CosmicVertexColour(float t, float k, float tintAmount, DColor tint)
{
    DColor c = PlanckColor(t);
    if (tintAmount > 0)
        c = ColorLerp(c, tint, tintAmount);
    c.r *= k;
    c.g *= k;
    c.b *= k;
    return c;
}

ACosmicStarValue DrawCosmicStarValue(const float palette[8], bool randomMode, float f, bool border)
{
    // A draw of 20000 gives 80000 / 32768, truncated to entry 2.
    int q = (int)((int64_t)Random() * 4 / 32768);
    ACosmicStarValue s;
    s.Temperature = palette[q];
    // A border vertex takes one random draw and an inner one two, so changing the grid or the
    // border rule shifts the later draws of a seeded sky.
    if (border) {
        s.Intensity = 0;
        return s;
    }
    float g, e;
    if (randomMode) {
        g = std::pow((float)Random() / 65536.0f, 0.8f);
        e = 1.0f / f;
    } else {
        // The exponent 0.1 lifts faint values strongly: a product of 0.001 becomes about 0.5.
        g = (float)Random() / 32768.0f;
        e = 0.1f;
    }
    s.Intensity = std::pow(g * palette[q + 4], e);
    return s;
}

float DrawCosmicStarRoll()
{
    return ((float)Random() * 0.0018310546875f - 30.0f) * DEGREE;
}

float DrawCosmicMistRoll()
{
    return (float)Random() * 0.0001917476f - 3.14159265f;
}

void DrawCosmicRandomSteps(float width, float height, int columns, int rows, float repeat, float* du, float* dv)
{
    float cell = width / (float)(columns - 1);
    // The first draw gives 3 to 5 tiles per `repeat` radians. A dome panel at intensity 1 (width
    // 1.9635, repeat 4.7124) therefore spans about 1.25 to 2.08 tiles. The second draw makes the v
    // step 0.8 to 1.2 times the u step on square cells.
    float u = (3.0f + (float)Random() / 16384.0f) / repeat * cell;
    float v = (0.8f + (float)Random() * 0.000012207032f) / cell * (height / (float)(rows - 1)) * u;
    *du = u;
    *dv = v;
}

bool CosmicPanelShown(bool starPanel, bool hasTexture, bool texturedHidden, uint32_t displayFlags)
{
    if (hasTexture && texturedHidden)
        return false;
    return (displayFlags & (starPanel ? DISPLAY_STARS : DISPLAY_MIST)) != 0;
}

float CosmicZoom(float projection22, float aspect)
{
    return projection22 / (aspect * 0.75f) * 0.70020753f - 1.0f;
}

void CosmicStarPasses(float z, float alpha, ACosmicStarPass out[COSMIC_STAR_PASSES])
{
    // Within each zoom span of 2, d runs from 0 to 1 while the scalings stay fixed. At z = 0 the
    // passes have levels 1 and 0 with scalings 1 and 2; at z = 1 the levels are 0.83 and 0.5. Just
    // below 2 they are 0 and 1, and at 2 the first pass takes over scaling 2 at full level, so
    // nothing jumps.
    float b = std::fmod(z, 2.0f);
    float d = b * 0.5f;
    float e = z - b + 1.0f;
    out[0].Level = Clamp01(1.0f - (d - 0.4f) * 1.6666666f) * alpha;
    out[0].Scale = (e - 1.0f) * 0.5f + 1.0f;
    out[1].Level = Clamp01((d - 0.2f) * 1.6666666f) * alpha;
    out[1].Scale = (e + 1.0f) * 0.5f + 1.0f;
    for (int i = 0; i < COSMIC_STAR_PASSES; ++i)
        out[i].Drawn = out[i].Level > 0.05f;
}

DMatrix CosmicSkyMatrix(float warp, DVector direction, DVector camera)
{
    DMatrix m;
    if (warp <= 0) {
        m = UniformScaling(1000.0f);
    } else {
        // The transpose undoes the look rotation after the stretch, so the sky is lengthened along
        // the direction without being turned. At warp 1 that axis is scaled by 40000.
        DMatrix look = LookAlongMatrix(direction);
        DMatrix stretch = Scaling(Vec3(1000.0f, 1000.0f, 1000.0f + 39000.0f * warp));
        stretch._43 = 30000.0f * warp;
        m = look * stretch * Transposed(look);
    }
    m._41 = camera.x;
    m._42 = camera.y;
    m._43 = camera.z;
    return m;
}

void TurnCosmicSky(float s, float dt, DMatrix* panel, DMatrix* star)
{
    // Written so that a speed that is not a number also leaves the matrices alone. Otherwise the
    // step is multiplied onto the matrices, which accumulate the turn from frame to frame.
    if (!(s > 0))
        return;
    *panel = *panel * (MatrixRotationX(-2.0f * DEGREE * s * dt) * MatrixRotationY(-1.0f * DEGREE * s * dt));
    *star = *star * MatrixRotationZ(-0.3f * DEGREE * s * dt);
}

const char* CosmicStarTexture(int stars)
{
    if (stars < 1000)
        return "starfields\\starsbg_low";
    if (stars < 10000)
        return "starfields\\starsbg";
    return "starfields\\starsbg_dense";
}

ACosmicStar DrawCosmicPointStar()
{
    float r1 = RandomUnit();
    float r2 = RandomUnit();
    (void)r2;  // drawn and unused: the sequence of draws stays as it was
    int r3 = Random();
    float r4 = RandomUnit();
    float r5 = RandomUnit();
    bool below = Random() >= 16384;
    // The power crowds stars towards the horizon: r1 = 0.25 gives 0.125 x 95, about 12 degrees.
    // Beyond 90 degrees the cosine turns negative and the star comes down on the far side of the
    // pole, still at unit length.
    float e = std::pow(r1, 1.5f) * 1.6580628f;
    if (below)
        e = -e;
    float a = (float)r3 * 0.0001917476f;
    float k = (0.4f + 0.6f * r4) * (0.4f + 0.6f * r4);
    // The seventh power keeps most stars near 0.9: r5 = 0.5 subtracts about 0.004, and r5 = 1
    // about 0.48.
    DColor c = PlanckColor(0.9f - std::pow(0.9f * r5, 7.0f));
    c.r *= k;
    c.g *= k;
    c.b *= k;
    ACosmicStar s;
    s.x = std::cos(e) * std::sin(a);
    s.y = std::sin(e);
    s.z = std::cos(e) * std::cos(a);
    s.Color = PackColor(c);
    return s;
}

ACosmicFade CosmicDistanceFade(float z, float n, float fadeIn, float fadeOut)
{
    // With n = 10000, fadeIn = 9000 and fadeOut = 30000, z = -10000 gives alpha 1, while z = -5500
    // and z = -25000 both give 0.5. At z = 0 alpha is about -0.11: it isn't clamped, but Visible
    // is then false.
    float fade = -z < n ? (z + n) / fadeIn : (-z - n) / fadeOut;
    ACosmicFade f;
    f.Alpha = 1.0f - fade;
    f.Visible = f.Alpha >= 0.05f;
    return f;
}
