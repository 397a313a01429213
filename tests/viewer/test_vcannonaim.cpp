// The cannon's aiming without the scene: the angles for a target (as a
// table, with both elevation limits and the azimuth all round), the turret
// and barrel matrices that turn about the centre point and together point
// the barrel at the target, and the motion: its start, its speed constant,
// tracking while active, one move to rest when switched off, and the cached
// target frame.
#include "vcannonaim.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float DEG = 0.017453292f;

bool Near(DVector a, DVector b, float eps = 1e-4f)
{
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

TEST(CannonTrackAngles, Table)
{
    const DVector c = {1, 2, 3};
    struct Case {
        const char* what;
        DVector offset;  // target - centre
        float elevation, azimuth;  // degrees
    } cases[] = {
        {"ahead, level: lowest elevation", {0, 0, 10}, 5, 0},
        {"straight up: highest elevation", {0, 10, 0}, 85, 0},
        {"below: lowest elevation", {0, -10, 10}, 5, 0},
        {"45 up, to +x", {1, 1, 0}, 45, 90},
        {"45 up, to -x", {-1, 1, 0}, 45, -90},
        {"30 up, ahead", {0, 1, 1.7320508f}, 30, 0},
        {"behind", {0, 1, -1}, 45, 180},
        {"at the centre", {0, 0, 0}, 5, 0},
        {"far away", {3e4f, 3e4f, 0}, 45, 90},
    };
    for (const Case& k : cases) {
        DVector a = CannonTrackAngles(c + k.offset, c);
        EXPECT_NEAR(a.x, k.elevation * DEG - CANNON_HALF_PI, 1e-4f) << k.what;
        // +-180 degrees are the same azimuth
        float wrapped = WrapAngle(a.y + k.azimuth * DEG);
        EXPECT_NEAR(wrapped, 0, 1e-4f) << k.what;
        EXPECT_EQ(a.z, 0) << k.what;
    }
    DVector rest = CannonRestAngles();
    EXPECT_NEAR(rest.x, 10 * DEG - CANNON_HALF_PI, 1e-6f);
    EXPECT_EQ(rest.y, 0);
}

// The barrel's up axis, taken through the barrel and then the turret,
// points at the target whenever the elevation is inside its limits; the
// centre point never moves.
TEST(CannonItemMatrices, BarrelPointsAtTheTargetAboutTheCentre)
{
    const DVector c = {0.5f, 1.5f, -2};
    const DVector targets[] = {{3, 4, 5}, {-3, 2, 1}, {0.5f, 9, -5}, {10, 3, -10}, {-1, 5, -7}};
    for (DVector t : targets) {
        DVector angles = CannonTrackAngles(t, c);
        DMatrix turret, barrel;
        CannonItemMatrices(angles, c, &turret, &barrel);
        DMatrix world = barrel * turret;
        EXPECT_TRUE(Near(TransformCoord(c, turret), c));
        EXPECT_TRUE(Near(TransformCoord(c, barrel), c));
        DVector tip = TransformCoord(c + DVector{0, 1, 0}, world);
        EXPECT_TRUE(Near(tip - c, Normalized(t - c))) << t.x << " " << t.y << " " << t.z;
    }
}

TEST(VCannonAim, StartsDownAndMovesAtItsSpeed)
{
    VCannonAim aim;
    aim.Init({0, 1, 0}, IDENTITY_MATRIX);
    EXPECT_TRUE(aim.AimMotion.Moving);
    EXPECT_FLOAT_EQ(aim.AimMotion.Duration, 0.01f);
    EXPECT_TRUE(aim.Advance(0.02f));   // moving before the step
    EXPECT_FALSE(aim.Advance(0.02f));  // at rest now
    EXPECT_NEAR(aim.AimMotion.Position.x, -80 * DEG, 1e-5f);

    // Inactive and never active: nothing is retargeted.
    aim.Track(false, {0, 0, 0}, IDENTITY_MATRIX);
    EXPECT_FALSE(aim.AimMotion.Moving);

    struct Case {
        DVector target;
    } cases[] = {{{0, 10, 0}}, {{5, 6, 0}}, {{0, 2, -5}}, {{-4, 1, 4}}};
    for (const Case& k : cases) {
        DVector from = aim.AimMotion.Position;
        aim.Track(true, k.target, IDENTITY_MATRIX);
        DVector to = aim.AimMotion.EndPosition;
        EXPECT_TRUE(Near(DVector{to.x, WrapAngle(to.y), 0}, CannonTrackAngles(k.target, {0, 1, 0})));
        float expected = 2 * std::sqrt(Length(to - from) / CANNON_SPEED_CONSTANT);
        EXPECT_NEAR(aim.AimMotion.Duration, expected, 1e-4f);
        for (int i = 0; i < 1000 && aim.Advance(0.01f);)
            ++i;
        DVector at = aim.AimMotion.Position;
        EXPECT_NEAR(at.x, to.x, 1e-4f);
        EXPECT_NEAR(WrapAngle(at.y - to.y), 0, 1e-4f);  // kept in [-pi, pi) while it moves
        EXPECT_TRUE(aim.WasActive);
    }
    // Switched off: one move to rest, then nothing.
    aim.Track(false, {0, 0, 0}, IDENTITY_MATRIX);
    EXPECT_TRUE(aim.AimMotion.Moving);
    EXPECT_NEAR(aim.AimMotion.EndPosition.x, CannonRestAngles().x, 1e-6f);
    EXPECT_FALSE(aim.WasActive);
    SSmoothMotion before = aim.AimMotion;
    aim.Track(false, {0, 0, 0}, IDENTITY_MATRIX);
    EXPECT_EQ(aim.AimMotion.Duration, before.Duration);
    EXPECT_EQ(aim.AimMotion.Elapsed, before.Elapsed);
}

// The target goes through the ship's inverse world and the place inverse;
// that product is kept until the frame is dropped.
TEST(VCannonAim, TargetFrameIsCachedUntilDropped)
{
    DMatrix place = Translation({0, 0, 10});
    VCannonAim aim;
    aim.Init({0, 0, 0}, InverseMatrix(place));
    DMatrix shipWorld = Translation({100, 0, 0});
    // A target 1 up and 1 ahead of the cannon in world space.
    DVector target = {100, 1, 11};
    aim.Track(true, target, InverseMatrix(shipWorld));
    EXPECT_NEAR(aim.AimMotion.EndPosition.x, 45 * DEG - CANNON_HALF_PI, 1e-4f);
    // The ship moved but nobody said so: the old frame is used.
    DMatrix moved = Translation({100, 0, -1});
    aim.Track(true, target, InverseMatrix(moved));
    EXPECT_NEAR(aim.AimMotion.EndPosition.x, 45 * DEG - CANNON_HALF_PI, 1e-4f);
    aim.DropTargetFrame();
    aim.Track(true, target, InverseMatrix(moved));
    // Now 1 up and 2 ahead.
    EXPECT_NEAR(aim.AimMotion.EndPosition.x, std::atan2(1.0f, 2.0f) - CANNON_HALF_PI, 1e-4f);
}

}  // namespace
