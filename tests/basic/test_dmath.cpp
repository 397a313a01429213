// Math, colour and random helpers: the documented values, the round trips
// between the angle and matrix forms, the culling and intersection tests on
// small scenes, and the random generator's sequence.  The D3DX namesakes are
// compared with d3dx9_43 itself in test_dmath_d3dx.cpp (Windows only).
#include "dmath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

const float PI = 3.14159265358979f;
const float NaN = std::numeric_limits<float>::quiet_NaN();

// A tolerance of 0 demands equal values. A NaN component fails with any tolerance, because its
// difference never compares as small enough.
void ExpectVec(DVector v, DVector want, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, want.x, tolerance);
    EXPECT_NEAR(v.y, want.y, tolerance);
    EXPECT_NEAR(v.z, want.z, tolerance);
}

void ExpectColor(DColor c, DColor want, float tolerance = 1e-5f)
{
    EXPECT_NEAR(c.r, want.r, tolerance);
    EXPECT_NEAR(c.g, want.g, tolerance);
    EXPECT_NEAR(c.b, want.b, tolerance);
    EXPECT_NEAR(c.a, want.a, tolerance);
}

void ExpectMatrix(const DMatrix& a, const DMatrix& b, float tolerance = 1e-5f)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << "," << j;
}

// A Planck file image written here byte by byte: entry i = (i, i / 2, -i).
std::vector<uint8_t> PlanckBytes(int entries)
{
    // Floats are written lowest byte first, 12 bytes an entry. The components follow different
    // formulas, so a swapped channel or a wrong stride shows in the colour that is looked up.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < entries; i++) {
        float values[3] = {(float)i, (float)i / 2, -(float)i};
        for (float v : values) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            for (int k = 0; k < 4; k++)
                bytes.push_back((uint8_t)(bits >> (8 * k)));
        }
    }
    return bytes;
}

} // namespace

TEST(DMath, LayoutsMatchDirect3D)
{
    EXPECT_EQ(sizeof(DVector), 12u);
    EXPECT_EQ(sizeof(DMatrix), 64u);
    EXPECT_EQ(sizeof(DColor), 16u);
    DMatrix m = ZERO_MATRIX;
    // The names count rows and columns from 1, the array from 0. _41 starts the fourth row, 3 x 4
    // = 12 floats in, where the translation lies.
    m._23 = 5;
    m._41 = 7;
    EXPECT_EQ(m.m[1][2], 5);
    EXPECT_EQ(m.m[3][0], 7);
    EXPECT_EQ((const void*)&m._41, (const void*)((const float*)&m + 12));
}

TEST(DMath, SmallVectorPredicates)
{
    // The limit is strict: a component of exactly 0.0001 is no longer zero. NaN does not count as
    // zero either.
    EXPECT_TRUE(Vec3IsZero({0.00009f, -0.00009f, 0}));
    EXPECT_FALSE(Vec3IsZero({0, 0, 0.0001f}));
    EXPECT_FALSE(Vec3IsZero({NaN, 0, 0}));

    // Opposite directions count as parallel. The third and fourth rows place the limit between an
    // x of 0.00005 and one of 0.0002.
    struct { DVector a, b; bool parallel; } cases[] = {
        {{0, 1, 0}, {0, 1, 0}, true},
        {{0, 1, 0}, {0, -1, 0}, true},
        {{0, 1, 0}, {0.00005f, 0.99999f, 0}, true},
        {{0, 1, 0}, {0.0002f, 0.99999f, 0}, false},
        {{1, 0, 0}, {0, 1, 0}, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(AreParallel(c.a, c.b), c.parallel) << c.b.x << " " << c.b.y;

    ExpectVec(Cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
    ExpectVec(Cross({2, 3, 4}, {5, 6, 7}), {3 * 7 - 4 * 6, 4 * 5 - 2 * 7, 2 * 6 - 3 * 5});
    // A zero vector has no direction and must come back as zero, not as the NaN of 0 / 0.
    ExpectVec(Normalized({0, 0, 0}), {0, 0, 0});
    ExpectVec(Normalized({3, 0, 4}), {0.6f, 0, 0.8f});
    ExpectVec(Vec3Min({1, -2, 3}, {0, 5, 3}), {0, -2, 3});
    ExpectVec(Vec3Max({1, -2, 3}, {0, 5, 3}), {1, 5, 3});
}

TEST(DMath, TransformCoordWHandlesZeroW)
{
    DMatrix m = IDENTITY_MATRIX;
    m._44 = 0;  // the origin gets w = 0
    // A value the function has to overwrite. With w = 0 there is nothing to divide by, so the
    // point comes back undivided and the inverse is reported as 0.
    float inverseW = 123;
    ExpectVec(TransformCoordW({0, 0, 0}, m, &inverseW), {0, 0, 0});
    EXPECT_EQ(inverseW, 0.0f);

    // A 90 degree view scales x and y by 1, and w is the view depth 8, so x is 2 / 8 and y is 4 /
    // 8. The depth is 100 / 99 x (8 - 1) / 8.
    DMatrix p = MatrixPerspectiveFovLH(PI / 2, 1, 1, 100);
    DVector v = TransformCoordW({2, 4, 8}, p, &inverseW);
    EXPECT_FLOAT_EQ(inverseW, 1.0f / 8);
    ExpectVec(v, {0.25f, 0.5f, (100.0f / 99) * (1 - 1.0f / 8)});
}

TEST(DMath, TransformDirectionDropsTranslation)
{
    // An offset of 10, 20, 30 would far exceed the tolerance if it leaked into the direction.
    DMatrix m = MatrixFromAngles({10, 20, 30}, {0.4f, -1.1f, 2.0f}) ;
    DVector v = {1, -2, 0.5f};
    ExpectVec(TransformDirection(v, m), TransformNormal(v, m), 1e-4f);
}

TEST(DMath, EngineRotationsNegateTheAngle)
{
    // Tolerance 0: the two forms must agree to the last bit, not just closely.
    ExpectMatrix(RotationX(0.7f), MatrixRotationX(-0.7f), 0);
    ExpectMatrix(RotationY(0.7f), MatrixRotationY(-0.7f), 0);
    // Left-handed D3DX rotations: about x, y turns into z; about y, z into x;
    // about z, x into y.
    ExpectVec(TransformNormal({0, 1, 0}, MatrixRotationX(PI / 2)), {0, 0, 1});
    ExpectVec(TransformNormal({0, 0, 1}, MatrixRotationY(PI / 2)), {1, 0, 0});
    ExpectVec(TransformNormal({1, 0, 0}, MatrixRotationZ(PI / 2)), {0, 1, 0});
}

TEST(DMath, BoxMatrixMapsTheCubeOntoTheBox)
{
    // The centre is (1, 4, 10.5) and the half sizes are (2, 2, 0.5), so corner (1, 1, 1) lands on
    // (1 + 2, 4 + 2, 10.5 + 0.5).
    DMatrix box = BoxMatrix({-1, 2, 10}, {3, 6, 11});
    ExpectVec(TransformCoordW({-1, -1, -1}, box), {-1, 2, 10});
    ExpectVec(TransformCoordW({1, 1, 1}, box), {3, 6, 11});
    ExpectVec(TransformCoordW({0, 0, 0}, box), {1, 4, 10.5f});
}

TEST(DMath, InverseMatrixFallsBackToIdentity)
{
    DMatrix nan = IDENTITY_MATRIX;
    nan._32 = NaN;
    DMatrix tiny = Scaling({1e-39f, 1, 1});  // its inverse does not fit a float
    // None of these has a usable inverse: two have determinant 0, one holds NaN, and the last
    // would need 1e39, above a float's largest value of about 3.4e38. The exact identity keeps
    // infinities and NaN out of later products.
    const DMatrix cases[] = {ZERO_MATRIX, Scaling({1, 0, 1}), nan, tiny};
    for (const DMatrix& m : cases)
        ExpectMatrix(InverseMatrix(m), IDENTITY_MATRIX, 0);

    DMatrix m = MatrixFromAngles({3, -4, 5}, {0.3f, 1.0f, -0.2f}) * Scaling({2, 0.5f, 3});
    ExpectMatrix(m * InverseMatrix(m), IDENTITY_MATRIX, 1e-5f);
    // Near 1 and far 500000 put values of very different size into one matrix, hence the wider
    // tolerance.
    DMatrix p = MatrixPerspectiveFovLH(1.2f, 1.33f, 1, 500000);
    ExpectMatrix(InverseMatrix(p) * p, IDENTITY_MATRIX, 1e-4f);
}

// The first argument is the position. The second holds pitch, yaw and roll in x, y and z, in
// radians.
TEST(DMath, MatrixFromAnglesFollowsYawPitchAndRoll)
{
    // Yaw turns the z axis towards x, positive pitch looks up.
    ExpectVec(TransformNormal({0, 0, 1}, MatrixFromAngles({}, {0, PI / 2, 0})), {1, 0, 0});
    ExpectVec(TransformNormal({0, 0, 1}, MatrixFromAngles({}, {PI / 2, 0, 0})), {0, 1, 0});
    DMatrix m = MatrixFromAngles({1, 2, 3}, {0.3f, 1.0f, -0.2f});
    // Determinant 1 rules out scaling and mirroring.
    EXPECT_NEAR(Determinant(m), 1.0f, 1e-5f);
    ExpectVec(TransformCoordW({0, 0, 0}, m), {1, 2, 3});
}

TEST(DMath, MatrixToAnglesInvertsMatrixFromAngles)
{
    ExpectVec(MatrixToAngles(MatrixFromAngles({}, {0.3f, 1.0f, -0.2f})), {0.3f, 1.0f, -0.2f});
    for (float pitch = -1.5f; pitch <= 1.5f; pitch += 0.25f)
        for (float yaw = -3.0f; yaw <= 3.0f; yaw += 0.5f)
            for (float roll = -3.0f; roll <= 3.0f; roll += 0.5f) {
                DVector a = MatrixToAngles(MatrixFromAngles({}, {pitch, yaw, roll}));
                ExpectVec(a, {pitch, yaw, roll}, 2e-4f);
            }
    // A rounding excess beyond a unit row gives a pitch, not NaN.
    DMatrix up = MatrixFromAngles({}, {PI / 2, 0, 0});
    // This element is the sine of the pitch. The value rounds to the next float above 1, which
    // lies outside the arcsine's range.
    up._32 = 1.0000001f;
    EXPECT_NEAR(MatrixToAngles(up).x, PI / 2, 1e-5f);
}

TEST(DMath, LookAtMatrix)
{
    // Eye equal to the target: looks along +z from the eye.
    DMatrix m = LookAtMatrix({5, 5, 5}, {5, 5, 5}, {0, 1, 0}, 0);
    // A point two units further along z lies two units ahead in view space.
    ExpectVec(TransformCoordW({5, 5, 7}, m), {0, 0, 2});
    ExpectVec(TransformCoordW({6, 5, 5}, m), {1, 0, 0});

    DMatrix look = LookAtMatrix({1, 2, 3}, {4, -2, 9}, {0, 1, 0}, 0);
    // The target lies straight ahead, so only its distance remains: sqrt(9 + 16 + 36), about 7.81.
    ExpectVec(TransformCoordW({4, -2, 9}, look), {0, 0, Length({3, -4, 6})}, 1e-4f);
    DMatrix rolled = LookAtMatrix({1, 2, 3}, {4, -2, 9}, {0, 1, 0}, 0.5f);
    // The roll is applied after the view, about the view's own z axis.
    ExpectMatrix(rolled, look * MatrixRotationZ(0.5f), 0);
}

TEST(DMath, LookAlongMatrixAvoidsAParallelUp)
{
    // The first two directions are parallel to the y axis. With y as the up vector their cross
    // product would be zero and leave no sideways axis.
    const DVector cases[] = {{0, 5, 0}, {0, -3, 0}, {1, 2, 3}, {0, 0, 0}};
    for (DVector d : cases) {
        DMatrix m = LookAlongMatrix(d);
        for (int i = 0; i < 16; i++)
            ASSERT_TRUE(std::isfinite((&m._11)[i])) << d.x << " " << d.y << " " << d.z;
        // The direction becomes the view's +z (a zero one looks along +z).
        DVector along = Vec3IsZero(d) ? DVector{0, 0, 1} : Normalized(d);
        ExpectVec(TransformNormal(along, m), {0, 0, 1});
    }
}

TEST(DMath, RaySphereIntersect)
{
    // The matrix takes the ray into the space of a unit sphere at the origin. From z = -2 the ray
    // enters at z = -1, so t is 1, and leaves at z = 1, so t is 3.
    float tFar = 0, tNear = 0;
    ASSERT_TRUE(RaySphereIntersect(IDENTITY_MATRIX, {0, 0, -2}, {0, 0, 1}, &tFar, &tNear, false));
    EXPECT_FLOAT_EQ(tNear, 1);
    EXPECT_FLOAT_EQ(tFar, 3);

    // With the last argument false, a start inside the sphere or on its surface is no hit. With
    // true it is, and the near distance may be negative, behind the start.
    EXPECT_FALSE(RaySphereIntersect(IDENTITY_MATRIX, {0, 0, 0}, {0, 0, 1}, &tFar, &tNear, false));
    EXPECT_FALSE(RaySphereIntersect(IDENTITY_MATRIX, {0, 0, -1}, {0, 0, 1}, &tFar, &tNear, false));
    ASSERT_TRUE(RaySphereIntersect(IDENTITY_MATRIX, {0, 0, 0}, {0, 0, 1}, &tFar, &tNear, true));
    EXPECT_FLOAT_EQ(tNear, -1);
    EXPECT_FLOAT_EQ(tFar, 1);

    EXPECT_FALSE(RaySphereIntersect(IDENTITY_MATRIX, {0, 2, -2}, {0, 0, 1}, &tFar, &tNear, false));
    // A zero direction describes no ray and fails even when inside starts are allowed.
    EXPECT_FALSE(RaySphereIntersect(IDENTITY_MATRIX, {0, 0, -2}, {0, 0, 0}, &tFar, &tNear, true));

    // A sphere of radius 2 at (10, 0, 0): the matrix maps world into it.
    DMatrix world = UniformScaling(2) * Translation({10, 0, 0});
    // Distances stay in world units although the test runs in the sphere's space: from z = -5 the
    // sphere begins at -2 and ends at 2, giving 3 and 7.
    ASSERT_TRUE(RaySphereIntersect(InverseMatrix(world), {10, 0, -5}, {0, 0, 1}, &tFar, &tNear, false));
    EXPECT_NEAR(tNear, 3, 1e-5f);
    EXPECT_NEAR(tFar, 7, 1e-5f);
}

namespace {
struct FrustumCase {
    const char* what;
    DVector min, max;
    bool outside;
};
// Boxes for a camera at the origin looking along +z with a 90 degree view, where the side planes
// lie at x = z and y = z in size. At z = 10 the right edge is x = 10, so a box from 8 to 12
// straddles it. A box touching the camera's plane is kept, and distance alone culls nothing, since
// the last row lies far beyond the far plane of 100.
const FrustumCase FRUSTUM_CASES[] = {
    {"in front", {-1, -1, 5}, {1, 1, 6}, false},
    {"straddles the near plane", {-1, -1, -1}, {1, 1, 3}, false},
    {"straddles the right plane", {8, -1, 9}, {12, 1, 11}, false},
    {"wholly behind the camera", {-3, -3, -10}, {3, 3, -5}, true},
    {"face in the camera's plane", {-3, -3, -5}, {3, 3, 0}, false},
    {"far to the left", {-100, -1, 10}, {-50, 1, 12}, true},
    {"far above", {-1, 60, 10}, {1, 80, 12}, true},
    {"far below", {-1, -80, 10}, {1, -60, 12}, true},
    {"beyond any far plane", {-1, -1, 1e6f}, {1, 1, 2e6f}, false},
};
} // namespace

TEST(DMath, FrustumCullsBoxes)
{
    DVector eye = {0, 0, 0};
    DMatrix view = MatrixLookAtLH(eye, {0, 0, 1}, {0, 1, 0});
    DMatrix projections[] = {MatrixPerspectiveFovLH(PI / 2, 1, 1, 100),
                             // mirrored in x: the corners come round the other way
                             MatrixPerspectiveFovLH(PI / 2, 1, 1, 100) * Scaling({-1, 1, 1})};
    for (const DMatrix& projection : projections) {
        DFrustum f;
        f.Build(eye, InverseMatrix(view * projection));
        // Normals point out of the view volume, so the near one looks back at the camera in both
        // projections.
        EXPECT_LT(f.Normals[DFrustum::FRUSTUM_NEAR].z, 0);
        // Mirroring x swaps left and right, so the sign checks on the sides apply to the plain
        // projection only.
        if (&projection == &projections[0]) {
            EXPECT_GT(f.Normals[DFrustum::FRUSTUM_TOP].y, 0);
            EXPECT_GT(f.Normals[DFrustum::FRUSTUM_RIGHT].x, 0);
            EXPECT_LT(f.Normals[DFrustum::FRUSTUM_BOTTOM].y, 0);
            EXPECT_LT(f.Normals[DFrustum::FRUSTUM_LEFT].x, 0);
        }
        for (const FrustumCase& c : FRUSTUM_CASES)
            EXPECT_EQ(f.IsBoxOutside(BoxMatrix(c.min, c.max)), c.outside) << c.what;
    }
}

TEST(DMath, HeatColorBands)
{
    // Six bands, each 0.25 wide, blend linearly between fixed colours: 0.375 is halfway from (1,
    // 0.5, 0) to (1, 1, 0.3), so (1, 0.75, 0.15). Values outside the bands and NaN give opaque
    // black.
    struct { float t; DColor want; } cases[] = {
        {-0.1f, {0, 0, 0, 1}},      {0.0f, {0, 0, 0, 1}},        {0.125f, {0.5f, 0.25f, 0, 1}},
        {0.25f, {1, 0.5f, 0, 1}},   {0.375f, {1, 0.75f, 0.15f, 1}}, {0.5f, {1, 1, 0.3f, 1}},
        {0.625f, {1, 1, 0.65f, 1}}, {0.75f, {1, 1, 1, 1}},      {0.875f, {0.8f, 0.8f, 1, 1}},
        {1.0f, {0.6f, 0.6f, 1, 1}}, {1.125f, {0.6f, 0.3f, 0.8f, 1}}, {1.25f, {0.6f, 0, 0.6f, 1}},
        {1.375f, {0.3f, 0, 0.3f, 1}}, {1.5f, {0, 0, 0, 1}},     {7.0f, {0, 0, 0, 1}},
        {NaN, {0, 0, 0, 1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.t);
        ExpectColor(HeatColor(c.t), c.want);
    }
    // Continuous at every band edge, including the return to black.
    for (int edge = 1; edge <= 6; edge++) {
        SCOPED_TRACE(edge);
        // The sample lies 1e-4 of a band before the edge. A channel changes by at most 1 across a
        // band, so a difference above 2e-4 means a jump.
        ExpectColor(HeatColor((edge - 1e-4f) / 4), HeatColor(edge / 4.0f), 2e-4f);
    }
}

TEST(DMath, PlanckColorLooksUpTheTable)
{
    // The table is shared state, so it is emptied first to make the result independent of earlier
    // tests. Without a table the colour is black.
    FreePlanckTable();
    ExpectColor(PlanckColor(0.5f), {0, 0, 0, 1});

    std::vector<uint8_t> bytes = PlanckBytes(PLANCK_ENTRIES);
    ASSERT_EQ(bytes.size(), (size_t)PLANCK_BYTES);
    ASSERT_TRUE(SetPlanckTable(bytes.data(), bytes.size()));
    // The index is t x 1000 with its fraction cut off: 0.0015 gives entry 1, and -0.0005 still
    // gives 0. An entry of -1 marks rows that expect black, among them 1e20 and NaN, which have no
    // valid integer form.
    struct { float t; float entry; } cases[] = {
        {0.0f, 0}, {0.0015f, 1}, {0.5f, 500}, {1.4999f, 1499}, {-0.0005f, 0},
        {1.5f, -1}, {-0.001f, -1}, {1e20f, -1}, {-1e20f, -1}, {NaN, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.t);
        if (c.entry < 0)
            ExpectColor(PlanckColor(c.t), {0, 0, 0, 1}, 0);
        else
            ExpectColor(PlanckColor(c.t), {c.entry, c.entry / 2, -c.entry, 1}, 0);
    }

    // A short file: the entries it holds, then black; half an entry keeps its
    // whole floats.
    bytes = PlanckBytes(11);
    // 125 bytes hold ten entries, one whole float and a stray byte, so entry 10 keeps only its
    // red. Entry 11 is black, which also shows that nothing of the full table remains.
    ASSERT_TRUE(SetPlanckTable(bytes.data(), 10 * 12 + 5));
    ExpectColor(PlanckColor(0.0095f), {9, 4.5f, -9, 1}, 0);
    ExpectColor(PlanckColor(0.0105f), {10, 0, 0, 1}, 0);
    ExpectColor(PlanckColor(0.0115f), {0, 0, 0, 1}, 0);

    // The first argument scales the temperature: 2 x 0.00275 x 1000 is 5.5, so entry 5, and 2 x
    // 0.125 is heat 0.25. At temperature 0 it scales the given colour instead and leaves alpha at
    // 0.4.
    ExpectColor(ColorFromTemperature(2, {0.1f, 0.2f, 0.3f, 0.4f}, 0.00275f, true), {5, 2.5f, -5, 1}, 0);
    ExpectColor(ColorFromTemperature(2, {0.1f, 0.2f, 0.3f, 0.4f}, 0.125f, false), HeatColor(0.25f), 0);
    ExpectColor(ColorFromTemperature(2, {0.1f, 0.2f, 0.3f, 0.4f}, 0, true), {0.2f, 0.4f, 0.6f, 0.4f});
    FreePlanckTable();
}

TEST(DMath, GreyColorAndColorBytes)
{
    // Values are clamped and then truncated: 0.5 x 255 = 127.5 gives 0x7F, and 0.1 gives 25, or
    // 0x19.
    struct { float v; uint32_t want; } grey[] = {
        {0.5f, 0xFF7F7F7Fu}, {-1, 0xFF000000u}, {2, 0xFFFFFFFFu}, {0, 0xFF000000u},
        {1, 0xFFFFFFFFu},    {-0.001f, 0xFF000000u}, {1e30f, 0xFFFFFFFFu}, {-1e30f, 0xFF000000u},
        {NaN, 0xFF000000u},  {0.1f, 0xFF191919u},
    };
    for (auto& c : grey)
        EXPECT_EQ(GreyColor(c.v), c.want) << c.v;

    // Unlike the grey above, this conversion rounds: 127.5 becomes 128 and 254.745 becomes 255.
    struct { float c; int want; } bytes[] = {
        {1.0f, 255}, {5.0f, 255}, {0.0f, 0}, {-1.0f, 0}, {NaN, 0}, {0.5f, 128}, {0.001f, 0}, {0.999f, 255},
    };
    for (auto& c : bytes)
        EXPECT_EQ(ColorByte(c.c), c.want) << c.c;
    // Alpha takes the top byte, then red, green and blue: 0.25 x 255 = 63.75 rounds to 64, or
    // 0x40.
    EXPECT_EQ(PackColor({1, 0.5f, 0, 0.25f}), 0x40FF8000u);

    DColor mid = ColorLerp({0, 1, 2, 3}, {4, 5, 6, 7}, 0.25f);
    ExpectColor(mid, {1, 2, 3, 4});
}

TEST(DMath, NextPowerOfTwo)
{
    // The smallest result is 4. Above 0x80000000 no larger power fits in 32 bits, so the result is
    // 0.
    struct { uint32_t n, want; } cases[] = {
        {0, 4}, {1, 4}, {4, 4}, {5, 8}, {256, 256}, {257, 512},
        {0x80000000u, 0x80000000u}, {0x80000001u, 0}, {0xFFFFFFFFu, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c.n), c.want) << c.n;
}

TEST(DMath, RandomIsTheClassicSequence)
{
    // The run-time library's rand() after srand(1).
    SeedRandom(1);
    const int want[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int w : want)
        EXPECT_EQ(Random(), w);
    SeedRandom(1);
    EXPECT_EQ(Random(), 41);
    // The starting values are the opposite extremes, so the draws themselves have to reach both
    // ends of the range.
    int low = RANDOM_MAX, high = 0;
    for (int i = 0; i < 100000; i++) {
        int r = Random();
        low = r < low ? r : low;
        high = r > high ? r : high;
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, RANDOM_MAX);
}

TEST(DMath, RandomUnitVectorHasLengthOne)
{
    SeedRandom(7);
    DVector sum = {0, 0, 0};
    for (int i = 0; i < 2000; i++) {
        DVector v = RandomUnitVector();
        ASSERT_NEAR(Length(v), 1.0f, 1e-5f);
        sum += v;
    }
    // Evenly spread directions nearly cancel: the mean of 2000 is typically about 1 / sqrt(2000) =
    // 0.02 long, while a bias to one side would exceed 0.1.
    EXPECT_LT(Length(sum) / 2000, 0.1f);
}

TEST(DMath, RandomDrift)
{
    // The expected values depend on how many numbers are drawn and in which order: one for the
    // target, then one for the rate.
    SeedRandom(1);  // draws 41, 18467, 6334, ...
    float value = 0, target = 1, rate = 0.5f;
    // Not there yet: moves and draws nothing.
    RandomDrift(1, &value, &target, &rate, 0, 2, 0.1f, 0.3f, false, false);
    EXPECT_FLOAT_EQ(value, 0.5f);
    EXPECT_FLOAT_EQ(target, 1);
    EXPECT_FLOAT_EQ(rate, 0.5f);
    // Passes the target: stops on it, then a new target and a new rate.
    RandomDrift(2, &value, &target, &rate, 0, 2, 0.1f, 0.3f, false, false);
    EXPECT_FLOAT_EQ(value, 1);
    EXPECT_FLOAT_EQ(target, 2 * 41 / 32768.0f);
    // The rate is drawn between 0.1 and 0.3 and multiplied by the span of 2 between the limits,
    // here about 0.425.
    EXPECT_FLOAT_EQ(rate, 2 * (0.1f + 18467 * 0.2f / 32768));
    // Downwards towards the new target.
    float before = value;
    // A short step that does not reach the target, so value and target stay apart and nothing is
    // drawn.
    RandomDrift(0.1f, &value, &target, &rate, 0, 2, 0.1f, 0.3f, false, false);
    EXPECT_FLOAT_EQ(value, before - rate * 0.1f);

    // Rate 0 with jump: a random value first; alternate targets max after min.
    SeedRandom(1);
    value = 0, target = 0, rate = 0;
    RandomDrift(1, &value, &target, &rate, 0, 2, 0.1f, 0.3f, true, true);
    // The jump uses the first draw. The alternating target needs none, so the rate gets the second
    // draw.
    EXPECT_FLOAT_EQ(value, 41 * 2 / 32768.0f);
    EXPECT_FLOAT_EQ(target, 2);
    EXPECT_FLOAT_EQ(rate, 2 * (0.1f + 18467 * 0.2f / 32768));
    // Puts the value on its target, the upper limit, so the next target must be the lower one.
    value = 2;
    RandomDrift(1, &value, &target, &rate, 0, 2, 0.1f, 0.3f, true, false);
    EXPECT_FLOAT_EQ(target, 0);

    // A negative rate still moves towards the target.
    value = 0, target = 1, rate = -0.25f;
    RandomDrift(1, &value, &target, &rate, 0, 2, 0.1f, 0.3f, false, false);
    EXPECT_FLOAT_EQ(value, 0.25f);
}

TEST(DMath, CapsMask)
{
    // Direct3D version words: 0xFFFE marks a vertex shader and 0xFFFF a pixel shader, followed by
    // the major and minor version bytes.
    const uint32_t VS11 = 0xFFFE0101, PS11 = 0xFFFF0101, VS20 = 0xFFFE0200, PS20 = 0xFFFF0200,
                   PS14 = 0xFFFF0104, VS30 = 0xFFFE0300, PS30 = 0xFFFF0300;
    // Both operations are needed: the row with increment alone leaves the stencil bit clear.
    const uint32_t STENCIL = CAPS_STENCIL_INCR | CAPS_STENCIL_DECR;
    // The mask starts at 0xFFFE7FE0 and abilities add bits: trilinear 1, dot3 with three stages 4,
    // shaders 1.1 with four textures 0x800C, stencil 0x10000. So 0xFFFE7FE0 + 0x800C is
    // 0xFFFEFFEC. The lower of the two shader versions decides, as vertex 2.0 with pixel 1.4 gets
    // the 1.1 result.
    struct {
        const char* what;
        DCapsInfo info;
        uint32_t want;
    } cases[] = {
        {"nothing", {}, 0xFFFE7FE0u},
        {"shader model 3, everything", {VS30, PS30, 8, 8, CAPS_FILTER_MIPFLINEAR | CAPS_FILTER_MINFANISOTROPIC,
                                        CAPS_TEXOP_DOTPRODUCT3, STENCIL, true, true}, 0xFFFFFFFFu},
        {"trilinear only", {0, 0, 1, 1, CAPS_FILTER_MIPFLINEAR, 0, 0, false, false}, 0xFFFE7FE1u},
        {"dot3 with three stages", {0, 0, 2, 3, 0, CAPS_TEXOP_DOTPRODUCT3, 0, false, false}, 0xFFFE7FE4u},
        {"dot3 with two stages", {0, 0, 2, 2, 0, CAPS_TEXOP_DOTPRODUCT3, 0, false, false}, 0xFFFE7FE0u},
        {"1.1 with four textures", {VS11, PS11, 4, 4, 0, 0, 0, false, false}, 0xFFFEFFECu},
        {"1.1 four textures and D24S8 texture", {VS11, PS11, 4, 4, 0, 0, 0, true, false}, 0xFFFEFFFCu},
        {"1.1 with three textures", {VS11, PS11, 3, 8, 0, 0, 0, true, false}, 0xFFFE7FE0u},
        {"2.0 with two textures", {VS20, PS20, 2, 2, 0, 0, 0, false, false}, 0xFFFE7FF0u},
        {"vs 2.0 and ps 1.4", {VS20, PS14, 4, 4, 0, 0, 0, false, false}, 0xFFFEFFECu},
        {"stencil incr only", {0, 0, 1, 1, 0, 0, CAPS_STENCIL_INCR, false, true}, 0xFFFE7FE0u},
        {"stencil without D24S8", {0, 0, 1, 1, 0, 0, STENCIL, true, false}, 0xFFFE7FE0u},
        {"stencil", {0, 0, 1, 1, 0, 0, STENCIL, false, true}, 0xFFFF7FE0u},
    };
    for (auto& c : cases)
        EXPECT_EQ(CapsMaskFromInfo(c.info), c.want) << c.what;
}
