// The cube face views, the shadow fit (with the flat casters that would
// make it infinite) and the shadow map's fixed matrices, without a device.
#include "senvmap_core.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

void ExpectNear(DVector a, DVector b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

bool Finite(const DMatrix& m)
{
    const float* f = &m._11;
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(f[i]))
            return false;
    return true;
}

TEST(CubeFaceView, EachFaceLooksAlongItsAxisWithTheDevicesLayout)
{
    // The device's cube layout: the face's direction, the world direction
    // that shows up (screen top) and the one that shows right.
    struct Case {
        DVector forward, up, right;
    } cases[CUBE_FACES] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},   // +X
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   // -X
        {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}},   // +Y
        {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}},   // -Y
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},    // +Z
        {{0, 0, -1}, {0, 1, 0}, {-1, 0, 0}},  // -Z
    };
    for (int face = 0; face < CUBE_FACES; ++face) {
        const Case& c = cases[face];
        DMatrix v = CubeFaceView(face);
        std::string what = "face " + std::to_string(face);
        ExpectNear(TransformCoord(c.forward, v), DVector{0, 0, 1}, 1e-6f, (what + " forward").c_str());
        ExpectNear(TransformCoord(c.up, v), DVector{0, 1, 0}, 1e-6f, (what + " up").c_str());
        ExpectNear(TransformCoord(c.right, v), DVector{1, 0, 0}, 1e-6f, (what + " right").c_str());
        ExpectNear(TransformCoord(DVector{0, 0, 0}, v), DVector{0, 0, 0}, 0, (what + " eye").c_str());
    }
}

TEST(ShadowFit, TheBoxMapsOntoTheUnitCubeAndFlatAxesStayFinite)
{
    struct Case {
        const char* what;
        DVector min, max;
        bool widened[3];
    } cases[] = {
        {"box", {-2, 1, 10}, {4, 3, 30}, {false, false, false}},
        {"flat in z (a square seen face-on)", {-1, -1, 5}, {1, 1, 5}, {false, false, true}},
        {"flat in x and y", {3, 3, 0}, {3, 3, 8}, {true, true, false}},
        {"a single point", {7, -7, 7}, {7, -7, 7}, {true, true, true}},
        {"flat far out", {-1, -1, 1e6f}, {1, 1, 1e6f}, {false, false, true}},
        {"thinner than the minimum", {0, 0, 0}, {1e-5f, 1, 1}, {true, false, false}},
    };
    for (const Case& c : cases) {
        DMatrix m = BuildFitMatrix(c.min, c.max);
        ASSERT_TRUE(Finite(m)) << c.what;
        DVector lo = TransformCoord(c.min, m), hi = TransformCoord(c.max, m);
        DVector centre = TransformCoord(0.5f * (c.min + c.max), m);
        const float* l = &lo.x;
        const float* h = &hi.x;
        const float* mid = &centre.x;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(mid[axis], 0.0f, 1e-3f) << c.what << " axis " << axis;
            if (c.widened[axis]) {
                // Inside the unit range, and the minimum extent spans all of it.
                EXPECT_GT(l[axis], -1.0001f) << c.what << " axis " << axis;
                EXPECT_LT(h[axis], 1.0001f) << c.what << " axis " << axis;
            } else {
                EXPECT_NEAR(l[axis], -1.0f, 1e-4f) << c.what << " axis " << axis;
                EXPECT_NEAR(h[axis], 1.0f, 1e-4f) << c.what << " axis " << axis;
            }
        }
    }
    // The minimum extent itself: a point box spans SHADOW_MIN_EXTENT.
    DMatrix m = BuildFitMatrix(DVector{0, 0, 0}, DVector{0, 0, 0});
    EXPECT_NEAR(TransformCoord(DVector{SHADOW_MIN_EXTENT / 2, 0, 0}, m).x, 1.0f, 1e-4f);
    // Far out the extent grows with the distance, so the ends differ as floats.
    m = BuildFitMatrix(DVector{0, 0, 1e6f}, DVector{0, 0, 1e6f});
    EXPECT_NEAR(TransformCoord(DVector{0, 0, 1e6f + 5.0f}, m).z, 1.0f, 1e-3f);
}

TEST(ShadowMatrices, DepthRangeAndTextureBias)
{
    DMatrix range = ShadowDepthRangeMatrix();
    EXPECT_FLOAT_EQ(TransformCoord(DVector{0.3f, -0.4f, -1}, range).z, 0.0f);
    EXPECT_FLOAT_EQ(TransformCoord(DVector{0.3f, -0.4f, 1}, range).z, 1.0f);
    EXPECT_FLOAT_EQ(TransformCoord(DVector{0.3f, -0.4f, 0}, range).x, 0.3f);

    struct Case {
        int width;
        float offset;
    } cases[] = {{1024, 0.50048828125f}, {2048, 0.500244140625f}, {1, 1.0f}};
    for (const Case& c : cases) {
        DMatrix b = ShadowTexBiasMatrix(c.width, SHADOW_DEPTH_SCALE, SHADOW_DEPTH_BIAS);
        EXPECT_FLOAT_EQ(b._41, c.offset) << c.width;
        EXPECT_FLOAT_EQ(b._42, c.offset) << c.width;
        // Projected (-1, 1) is the texture's top left, (1, -1) its bottom right.
        DVector tl = TransformCoord(DVector{-1, 1, 0.5f}, b), br = TransformCoord(DVector{1, -1, 0.5f}, b);
        EXPECT_FLOAT_EQ(tl.x, c.offset - 0.5f) << c.width;
        EXPECT_FLOAT_EQ(tl.y, c.offset - 0.5f) << c.width;
        EXPECT_FLOAT_EQ(br.x, c.offset + 0.5f) << c.width;
        EXPECT_FLOAT_EQ(br.y, c.offset + 0.5f) << c.width;
        EXPECT_FLOAT_EQ(tl.z, 0.5f - 0.005f) << c.width;
    }
}

// The Direct3D 8 map: depth in the 24-bit texture's units, the bias about
// 0.005 of that range and exactly the float -83886.0703125.
TEST(ShadowMatrices, TwentyFourBitDepthUnits)
{
    EXPECT_EQ(SHADOW_DEPTH24_SCALE, 16777215.0f);
    EXPECT_EQ(SHADOW_DEPTH24_BIAS, -83886.0703125f);
    EXPECT_NE(SHADOW_DEPTH24_BIAS, -83886.078125f);
    EXPECT_NEAR(SHADOW_DEPTH24_BIAS / SHADOW_DEPTH24_SCALE, SHADOW_DEPTH_BIAS, 1e-7f);
    DMatrix b = ShadowTexBiasMatrix(1024, SHADOW_DEPTH24_SCALE, SHADOW_DEPTH24_BIAS);
    EXPECT_EQ(b._33, 16777215.0f);
    EXPECT_EQ(b._43, -83886.0703125f);
    EXPECT_EQ(b._41, 0.50048828125f);
    EXPECT_EQ(b._42, 0.50048828125f);
    EXPECT_EQ(b._44, 1.0f);
    // The far end of the depth range lands just short of the texture's
    // largest value, the near end below 0.
    EXPECT_FLOAT_EQ(TransformCoord(DVector{0, 0, 1}, b).z, 16777215.0f - 83886.0703125f);
    EXPECT_LT(TransformCoord(DVector{0, 0, 0}, b).z, 0.0f);
}

TEST(ShadowFit, BoxCornersFoldIntoTheBounds)
{
    DVector min = {FLT_MAX, FLT_MAX, FLT_MAX}, max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    DMatrix box = Scaling(DVector{2, 1, 0}) * Translation(DVector{5, 0, 3});  // flat in z
    EXPECT_EQ(FoldBoxCorners(box, &min, &max), 8);
    ExpectNear(min, DVector{3, -1, 3}, 1e-6f, "min");
    ExpectNear(max, DVector{7, 1, 3}, 1e-6f, "max");
    // A second box grows them; corners at w = 0 are left out.
    EXPECT_EQ(FoldBoxCorners(Translation(DVector{0, 0, 10}), &min, &max), 8);
    ExpectNear(min, DVector{-1, -1, 3}, 1e-6f, "min 2");
    ExpectNear(max, DVector{7, 1, 11}, 1e-6f, "max 2");
    DMatrix zeroW = IDENTITY_MATRIX;
    zeroW._44 = 0;
    EXPECT_EQ(FoldBoxCorners(zeroW, &min, &max), 0);
    ExpectNear(max, DVector{7, 1, 11}, 1e-6f, "max unchanged");
}

}  // namespace
