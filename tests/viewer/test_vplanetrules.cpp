// The planet's portable rules: the pass choice, the highlight's light and
// view vectors (including a view exactly opposite the light and other
// degenerate directions), the atmosphere disc's placement and its geometry.
#include "vplanetrules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

bool Finite(const DMatrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

// Where the specular matrix takes the unit direction p: the texture
// coordinates (x, y) of the sphere's three-component coordinate p.
void Project(const DMatrix& m, DVector p, float* u, float* v)
{
    *u = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
    *v = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
}

}  // namespace

TEST(PlanetColor, OnlyExactOpaqueBlackIsOff)
{
    EXPECT_TRUE(PlanetColorOff(DColor{0, 0, 0, 1}));
    EXPECT_FALSE(PlanetColorOff(DColor{0, 0, 0, 0.5f}));
    EXPECT_FALSE(PlanetColorOff(DColor{0, 0, 0, 0}));
    EXPECT_FALSE(PlanetColorOff(DColor{0.001f, 0, 0, 1}));
    EXPECT_FALSE(PlanetColorOff(DColor{0.9f, 0.9f, 1, 1}));
}

TEST(PlanetPasses, ChoiceByBumpNightLightsAndHighlight)
{
    struct Case {
        bool bump, night;
        int lights;
        bool highlight;
        bool shader, twoLight;
        int highlightPasses;
        bool blend, nightPass;
    };
    const Case cases[] = {
        // One light and a bump map: everything in the one shader pass.
        {true, true, 1, true, true, false, 0, false, false},
        {true, false, 1, false, true, false, 0, false, false},
        // Two lights: the shader only without highlight and night.
        {true, false, 2, false, true, true, 0, false, false},
        {true, false, 2, true, false, false, 2, true, false},
        {true, true, 2, false, false, false, 0, false, true},
        // No bump map: fixed function, one highlight pass per light.
        {false, false, 1, true, false, false, 1, true, false},
        {false, true, 2, true, false, false, 2, true, true},
        {false, false, 1, false, false, false, 0, false, false},
        // No shader light (no shaders, or no light): fixed function; no
        // light to take the highlight's direction from.
        {true, true, 0, true, false, false, 0, true, true},
        {false, false, 0, false, false, false, 0, false, false},
    };
    for (const Case& c : cases) {
        VPlanetPasses p = ChoosePlanetPasses(c.bump, c.night, c.lights, c.highlight);
        SCOPED_TRACE(testing::Message() << "bump " << c.bump << " night " << c.night << " lights " << c.lights
                                        << " highlight " << c.highlight);
        EXPECT_EQ(p.Shader, c.shader);
        EXPECT_EQ(p.TwoLightShader, c.twoLight);
        EXPECT_EQ(p.HighlightPasses, c.highlightPasses);
        EXPECT_EQ(p.BlendColor, c.blend);
        EXPECT_EQ(p.NightPass, c.nightPass);
    }
}

TEST(PlanetHighlight, HalfVectorIsUnitAndFiniteForEveryPair)
{
    struct Case {
        DVector eye, light, want;
    };
    const float r = std::sqrt(0.5f);
    const Case cases[] = {
        {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}},
        {{0, 0, -5}, {-3, 0, 0}, {-r, 0, -r}},  // lengths do not matter
        {{0, 0, 0}, {0, 2, 0}, {0, 1, 0}},      // eye at the centre: the light
        {{0, 0, -4}, {0, 0, 0}, {0, 0, -1}},    // no light direction: the eye
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        DVector h = PlanetHalfVector(c.eye, c.light);
        EXPECT_NEAR(h.x, c.want.x, 1e-5f);
        EXPECT_NEAR(h.y, c.want.y, 1e-5f);
        EXPECT_NEAR(h.z, c.want.z, 1e-5f);
    }
    // Exactly opposite: a unit vector perpendicular to the eye, whatever
    // the axis (including along y, where the first helper axis fails).
    const DVector eyes[] = {{0, 0, -1}, {0, 1, 0}, {0, -3, 0}, {1, 2, 3}, {-0.2f, 0.9f, 0.1f}};
    for (DVector e : eyes) {
        DVector h = PlanetHalfVector(e, e * -2.0f);
        EXPECT_TRUE(std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.z));
        EXPECT_NEAR(Length(h), 1.0f, 1e-5f);
        EXPECT_NEAR(Dot(h, Normalized(e)), 0.0f, 1e-5f);
    }
}

TEST(PlanetHighlight, SpecularMatrixPutsTheHalfVectorAtTheTextureCentre)
{
    // A planet of radius 10 at (0, 0, 50), the camera at the origin: the
    // eye is along -z in object space.
    DMatrix world = UniformScaling(10) * Translation(DVector{0, 0, 50});
    DMatrix inv = InverseMatrix(world);
    const DVector lights[] = {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {1, 1, -1}};
    for (DVector l : lights) {
        DMatrix m = PlanetSpecularMatrix(inv, DVector{0, 0, 0}, l);
        ASSERT_TRUE(Finite(m));
        DVector h = PlanetHalfVector(DVector{0, 0, -1}, l);
        float u, v;
        Project(m, h, &u, &v);
        EXPECT_NEAR(u, 0.5f, 1e-5f) << l.x << " " << l.y << " " << l.z;
        EXPECT_NEAR(v, 0.5f, 1e-5f);
        // Directions at right angles to the half-vector land on the rim of
        // the texture (0.5 from its centre).
        DVector side = Normalized(Cross(h, DVector{0.3f, 0.7f, 0.1f}));
        Project(m, side, &u, &v);
        EXPECT_NEAR(std::hypot(u - 0.5f, v - 0.5f), 0.5f, 1e-4f);
    }
    // The light is a direction: moving the planet does not move where the
    // highlight sits as long as the eye's direction is the same.
    DMatrix far = UniformScaling(10) * Translation(DVector{0, 0, 500});
    DMatrix a = PlanetSpecularMatrix(inv, DVector{0, 0, 0}, DVector{-1, 0, 0});
    DMatrix b = PlanetSpecularMatrix(InverseMatrix(far), DVector{0, 0, 0}, DVector{-1, 0, 0});
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&a._11)[i], (&b._11)[i], 1e-5f) << i;
}

TEST(PlanetHighlight, AViewOppositeTheLightGivesAFiniteMatrix)
{
    DMatrix inv = InverseMatrix(UniformScaling(10) * Translation(DVector{0, 0, 50}));
    // Camera on -z, light from +z behind the planet; also the pole views.
    struct Case {
        DVector camera, towardsLight;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 1}},
        {{0, 100, 50}, {0, -1, 0}},
        {{0, -100, 50}, {0, 1, 0}},
        {{0, 0, 50}, {0, 0, 0}},  // camera at the centre, no light
    };
    for (const Case& c : cases) {
        DMatrix m = PlanetSpecularMatrix(inv, c.camera, c.towardsLight);
        EXPECT_TRUE(Finite(m));
        // The matrix still maps a unit direction into the texture.
        float u, v;
        Project(m, DVector{0, 0, -1}, &u, &v);
        EXPECT_TRUE(u >= -1e-5f && u <= 1 + 1e-5f && v >= -1e-5f && v <= 1 + 1e-5f) << u << " " << v;
    }
}

TEST(PlanetGlow, DiscFacesTheCameraAtTheSilhouette)
{
    struct Case {
        DVector planet, camera;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, -25}},
        {{0, 0, 50}, {0, 0, 0}},
        {{5, -3, 40}, {-20, 10, 0}},
        {{0, 0, 0}, {0, 30, 0}},   // straight above the pole
        {{0, 0, 0}, {0, -30, 0}},
    };
    const float radius = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.camera.x << " " << c.camera.y << " " << c.camera.z);
        float distance = Length(c.camera - c.planet);
        DMatrix w;
        ASSERT_TRUE(PlanetGlowWorld(c.planet, c.camera, radius, distance, &w));
        ASSERT_TRUE(Finite(w));
        DVector toCamera = Normalized(c.camera - c.planet);
        // The disc's centre: 1.1 radii towards the camera.
        DVector centre = TransformCoord(DVector{0, 0, 0}, w);
        DVector want = c.planet + toCamera * (1.1f * radius);
        EXPECT_NEAR(Length(centre - want), 0.0f, 1e-3f);
        // Its normal (disc z) points at the camera.
        DVector n = Normalized(TransformNormal(DVector{0, 0, 1}, w));
        EXPECT_NEAR(Dot(n, toCamera), 1.0f, 1e-4f);
        // Ring 18 (radius 1) seen from the camera lies on the silhouette:
        // the line of sight to it touches the sphere.
        DVector rim = TransformCoord(DVector{1, 0, 0}, w);
        DVector sight = Normalized(rim - c.camera);
        DVector p = c.planet - c.camera;
        float closest = Length(p - sight * Dot(p, sight));
        EXPECT_NEAR(closest, radius, 1e-2f);
    }
}

TEST(PlanetGlow, NoDiscFromInsideTheSphereOrWithoutARadius)
{
    DMatrix w = IDENTITY_MATRIX;
    EXPECT_FALSE(PlanetGlowWorld(DVector{0, 0, 0}, DVector{0, 0, -10}, 10, 10, &w));  // on the surface
    EXPECT_FALSE(PlanetGlowWorld(DVector{0, 0, 0}, DVector{0, 0, -5}, 10, 5, &w));
    EXPECT_FALSE(PlanetGlowWorld(DVector{0, 0, 0}, DVector{0, 0, 0}, 10, 0, &w));
    EXPECT_FALSE(PlanetGlowWorld(DVector{0, 0, 0}, DVector{0, 0, -25}, 0, 25, &w));
    EXPECT_FALSE(PlanetGlowWorld(DVector{0, 0, 0}, DVector{0, 0, -25}, 10, NAN, &w));
    EXPECT_EQ(w, IDENTITY_MATRIX);
    // Between 1 and 1.1 radii the scale is negative (the mirrored disc)
    // but finite.
    ASSERT_TRUE(PlanetGlowWorld(DVector{0, 0, 0}, DVector{0, 0, -10.5f}, 10, 10.5f, &w));
    EXPECT_TRUE(Finite(w));
}

TEST(PlanetGlow, GeometryRingsNormalsColoursAndIndices)
{
    std::vector<VGlowVertex> v(PLANET_GLOW_VERTICES);
    std::vector<uint16_t> ix(PLANET_GLOW_TRIANGLES * 3, 0xFFFF);
    for (VGlowVertex& x : v)
        x.u = 7;  // the builder zeroes what it does not set
    BuildPlanetGlow(v.data(), ix.data());
    EXPECT_EQ(PLANET_GLOW_VERTICES, 1000);
    EXPECT_EQ(PLANET_GLOW_TRIANGLES, 1900);
    for (int r = 0; r < 20; ++r)
        for (int s = 0; s < 50; ++s) {
            const VGlowVertex& x = v[r * 50 + s];
            float a = r < 19 ? r / 18.0f : 1.07f;
            float t = s * 0.12566371f;
            ASSERT_NEAR(x.x, a * std::cos(t), 1e-5f) << r << " " << s;
            ASSERT_NEAR(x.y, a * std::sin(t), 1e-5f);
            ASSERT_EQ(x.z, 0.0f);
            if (r < 18) {
                ASSERT_NEAR(x.nz, std::sqrt(1 - a * a), 1e-5f);
                ASSERT_NEAR(x.nx, x.x, 1e-6f);
            } else {
                ASSERT_EQ(x.nz, 0.0f);
                ASSERT_NEAR(x.nx, std::cos(t), 1e-6f);
            }
            ASSERT_EQ(x.Diffuse, r < 19 ? 0x00FFFFFFu : 0u);
            ASSERT_EQ(x.Specular, 0u);
            ASSERT_EQ(x.u, 0.0f);
        }
    // Ring 18 is the unit circle with sideways normals; ring 17 just inside
    // still has a finite upward component (1 - a^2 > 0).
    EXPECT_GT(v[17 * 50].nz, 0.0f);
    // The first quad, the seam quad of ring 0, the last quad.
    const uint16_t first[6] = {50, 0, 51, 51, 0, 1};
    const uint16_t seam[6] = {99, 49, 50, 50, 49, 0};
    const uint16_t last[6] = {999, 949, 950, 950, 949, 900};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(ix[k], first[k]) << k;
        EXPECT_EQ(ix[49 * 6 + k], seam[k]) << k;
        EXPECT_EQ(ix[(19 * 50 - 1) * 6 + k], last[k]) << k;
    }
    for (uint16_t i : ix)
        ASSERT_LT(i, 1000);
}
