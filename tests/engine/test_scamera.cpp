// The camera: view matrices in both modes against look-at matrices built
// here from hand-placed eyes, the orbit distance limits and the pitch limit,
// folding of the angles, mode switches, and degenerate input (eye on the
// target, straight up or down, zero distances) that must not give NaN.
#include "scamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const float PI = 3.14159265358979f;

void ExpectVec(DVector v, DVector want, float tolerance = 1e-4f)
{
    EXPECT_NEAR(v.x, want.x, tolerance);
    EXPECT_NEAR(v.y, want.y, tolerance);
    EXPECT_NEAR(v.z, want.z, tolerance);
}

void ExpectMatrix(const DMatrix& a, const DMatrix& b, float tolerance = 1e-4f)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << "," << j;
}

void ExpectFinite(const DMatrix& m)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_TRUE(std::isfinite(m.m[i][j])) << "element " << i << "," << j;
}

void ExpectFinite(DVector v)
{
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        << v.x << " " << v.y << " " << v.z;
}

// A left-handed view matrix from its axes: the camera looks along +z at
// `at`, world up (0, 1, 0), then turned about its own z axis so that the
// picture turns by `roll` (x' = x cos r - y sin r, y' = x sin r + y cos r).
DMatrix ViewFromAxes(DVector eye, DVector at, float roll)
{
    DVector z = at - eye;
    z = z / std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
    DVector x = {z.z, 0, -z.x};  // (0, 1, 0) x z
    x = x / std::sqrt(x.x * x.x + x.z * x.z);
    DVector y = {z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};  // z x x
    float c = std::cos(roll), s = std::sin(roll);
    DVector xr = x * c - y * s, yr = x * s + y * c;
    DMatrix m = {};
    m._11 = xr.x, m._21 = xr.y, m._31 = xr.z;
    m._12 = yr.x, m._22 = yr.y, m._32 = yr.z;
    m._13 = z.x, m._23 = z.y, m._33 = z.z;
    m._41 = -(xr.x * eye.x + xr.y * eye.y + xr.z * eye.z);
    m._42 = -(yr.x * eye.x + yr.y * eye.y + yr.z * eye.z);
    m._43 = -(z.x * eye.x + z.y * eye.y + z.z * eye.z);
    m._44 = 1;
    return m;
}

// The eye of an orbit (pitch, yaw, distance) about `target`, placed by hand:
// pitch lifts the eye above the target, yaw turns it from +z towards +x.
DVector OrbitEye(DVector target, float pitch, float yaw, float distance)
{
    return target + Vec3(std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                         std::cos(pitch) * std::cos(yaw)) * distance;
}

// The camera relies on its owner's zero-filled allocation, as in the viewer.
std::unique_ptr<SCamera> NewCamera()
{
    std::unique_ptr<SCamera> c(new SCamera);
    EXPECT_TRUE(c);
    return c;
}

std::unique_ptr<SCamera> ViewerCamera()
{
    std::unique_ptr<SCamera> camera = NewCamera();
    SCamera& c = *camera;
    c.MinDistance = 1.0f;
    c.MaxDistance = 100000.0f;
    c.SetView({0, 0, -100}, {0, 0, 0}, 0.0f);
    c.Update(0.0f);
    return camera;
}

struct ViewCase {
    DVector target;
    float pitch, yaw, distance, roll;
    bool pitchLimit;
};
const ViewCase VIEWS[] = {
    {{0, 0, 0}, 0.0f, PI, 100.0f, 0.0f, false},
    {{0, 0, 0}, 0.3f, 0.0f, 10.0f, 0.0f, false},
    {{5, -2, 7}, -0.7f, 2.0f, 3.5f, 0.0f, false},
    {{1, 2, 3}, 1.2f, -2.5f, 50.0f, 0.4f, false},
    {{-4, 0, 9}, 0.5f, 1.0f, 8.0f, -1.1f, true},
};

TEST(SCamera, OrbitViewMatchesAnIndependentLookAt)
{
    for (const ViewCase& v : VIEWS) {
        SCOPED_TRACE(v.pitch);
        std::unique_ptr<SCamera> camera = NewCamera();
        SCamera& c = *camera;
        c.MinDistance = 1.0f;
        c.MaxDistance = 1000.0f;
        c.PitchLimit = v.pitchLimit;
        DVector eye = OrbitEye(v.target, v.pitch, v.yaw, v.distance);
        c.SetView(eye, v.target, v.roll);
        c.Update(0.016f);
        ExpectVec(c.EyePosition, eye);
        DMatrix view = c.GetViewMatrix();
        // The roll is the camera's own: the picture turns the other way.
        ExpectMatrix(view, ViewFromAxes(eye, v.target, -v.roll));
        // The target straight ahead at the orbit distance.
        ExpectVec(TransformCoordW(v.target, view), {0, 0, v.distance});
    }
}

TEST(SCamera, FreeViewMatchesAnIndependentLookAt)
{
    for (const ViewCase& v : VIEWS) {
        SCOPED_TRACE(v.pitch);
        std::unique_ptr<SCamera> camera = NewCamera();
        SCamera& c = *camera;
        c.SetFreeMode(true);
        DVector eye = OrbitEye(v.target, v.pitch, v.yaw, v.distance);
        // As in orbit mode, the picture turns against the camera's roll.
        c.SetView(eye, v.target, -v.roll);
        c.Update(0.016f);
        ExpectVec(c.EyePosition, eye);
        ExpectMatrix(c.GetViewMatrix(), ViewFromAxes(eye, v.target, v.roll));
        DVector angles = c.GetAngles();
        EXPECT_NEAR(angles.x, v.pitch, 1e-4f);
        EXPECT_NEAR(std::cos(angles.y), std::cos(v.yaw), 1e-4f);
        EXPECT_NEAR(std::sin(angles.y), std::sin(v.yaw), 1e-4f);
        EXPECT_NEAR(angles.z, v.roll, 1e-5f);
    }
}

TEST(SCamera, OrbitMovesEaseToTheirEnd)
{
    std::unique_ptr<SCamera> camera = ViewerCamera();
    SCamera& c = *camera;
    c.PitchLimit = 1;
    c.SetView({0, 0, -100}, {0, 0, 0}, 0.0f);
    c.MoveBy(0.5f, {0.4f, 0.3f, std::log(2.0f)});
    c.Update(0.25f);
    EXPECT_TRUE(c.Orbit.Moving);
    c.Update(0.25f);
    EXPECT_FALSE(c.Orbit.Moving);
    EXPECT_NEAR(c.GetDistance(), 200.0f, 1e-2f);
    ExpectVec(c.EyePosition, OrbitEye({0, 0, 0}, 0.4f, PI + 0.3f, 200.0f), 1e-2f);
    // Pitching up by 2 rad stops at the limit.
    c.MoveBy(0.5f, {2.0f, 0, 0});
    EXPECT_FLOAT_EQ(c.Orbit.EndPosition.x, SCamera::PITCH_LIMIT);
    c.MoveBy(0.5f, {-5.0f, 0, 0});
    EXPECT_FLOAT_EQ(c.Orbit.EndPosition.x, -SCamera::PITCH_LIMIT);
}

TEST(SCamera, ZoomIsMultiplicativeAndLimited)
{
    for (int logDistance = 0; logDistance < 2; logDistance++) {
        SCOPED_TRACE(logDistance);
        std::unique_ptr<SCamera> camera = ViewerCamera();
        SCamera& c = *camera;
        c.LogDistance = (uint8_t)logDistance;
        c.SetView({0, 0, -100}, {0, 0, 0}, 0.0f);
        c.MoveBy(0.0f, {0, 0, std::log(2.0f)});
        c.Update(0.0f);
        EXPECT_NEAR(c.GetDistance(), 200.0f, 1e-2f);
        c.MoveBy(0.0f, {0, 0, 50.0f});
        c.Update(0.0f);
        EXPECT_NEAR(c.GetDistance(), 100000.0f, 1.0f);
        c.MoveBy(0.0f, {0, 0, -80.0f});
        c.Update(0.0f);
        EXPECT_NEAR(c.GetDistance(), 1.0f, 1e-5f);
    }
}

TEST(SCamera, RepeatedMovesAccumulateFromTheEndOfTheMove)
{
    std::unique_ptr<SCamera> camera = ViewerCamera();
    SCamera& c = *camera;
    c.PitchLimit = 1;
    c.SetView({0, 0, -100}, {0, 0, 0}, 0.0f);
    c.MoveBy(0.5f, {0.1f, 0, 0});
    c.Update(0.1f);
    c.MoveBy(0.5f, {0.1f, 0, 0});
    EXPECT_NEAR(c.Orbit.EndPosition.x, 0.2f, 1e-6f);
}

// Without the pitch limit every move turns the camera about its own axes:
// yawing after pitching up turns about the tilted vertical, and the picture
// stays the one a look-at with the camera's own up vector would give.
TEST(SCamera, FoldedMovesTumbleAboutTheCamerasAxes)
{
    std::unique_ptr<SCamera> camera = ViewerCamera();
    SCamera& c = *camera;
    c.MoveBy(0.5f, {0.6f, 0, 0});
    for (int i = 0; i < 40; i++)
        c.Update(1.0f / 60);
    EXPECT_FALSE(c.Orbit.Moving);
    // The finished move is folded: the interpolator is back at zero angles.
    EXPECT_EQ(c.Orbit.Position.x, 0.0f);
    EXPECT_EQ(c.Orbit.Position.y, 0.0f);
    ExpectVec(c.EyePosition, OrbitEye({0, 0, 0}, 0.6f, PI, 100.0f), 1e-2f);
    // Pitching through the pole keeps going: 0.6 + 1.6 rad lands past it.
    c.MoveBy(0.5f, {1.6f, 0, 0});
    for (int i = 0; i < 40; i++)
        c.Update(1.0f / 60);
    DVector eye = c.EyePosition;
    ExpectVec(eye, Vec3(0, std::sin(2.2f), -std::cos(2.2f)) * 100.0f, 1e-2f);
    DMatrix view = c.GetViewMatrix();
    ExpectFinite(view);
    ExpectVec(TransformCoordW({0, 0, 0}, view), {0, 0, 100}, 1e-2f);
    // Upside down now: the world's up points down the screen.
    EXPECT_LT(TransformNormal({0, 1, 0}, view).y, 0.0f);
}

TEST(SCamera, SwitchingModesKeepsTheView)
{
    std::unique_ptr<SCamera> camera = ViewerCamera();
    SCamera& c = *camera;
    c.SetView(OrbitEye({1, 2, 3}, 0.4f, 1.0f, 20.0f), {1, 2, 3}, 0.3f);
    c.Update(0.0f);
    DMatrix orbit = c.GetViewMatrix();
    c.SetFreeMode(true);
    c.Update(0.0f);
    ExpectMatrix(c.GetViewMatrix(), orbit);
    c.SetFreeMode(false);
    c.Update(0.0f);
    ExpectMatrix(c.GetViewMatrix(), orbit);
    // MoveBy always returns to orbit mode.
    c.SetFreeMode(true);
    c.MoveBy(0.0f, {0, 0, 0});
    EXPECT_EQ(c.FreeMode, 0);
}

TEST(SCamera, EyeOnTargetZoomMovesTheTarget)
{
    std::unique_ptr<SCamera> camera = ViewerCamera();
    SCamera& c = *camera;
    c.EyeOnTarget = 1;
    c.MoveBy(0.0f, {0, 0, 0.01f});
    c.Update(0.0f);
    EXPECT_NEAR(c.GetDistance(), 0.1f, 1e-6f);
    // The eye was at (0, 0, -100) looking along +z: the target goes back by 10.
    ExpectVec(c.Target.Position, {0, 0, -10});
}

TEST(SCamera, DegenerateInputGivesNoNaN)
{
    const struct {
        DVector eye, target;
        uint8_t logDistance, free;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0, 0},   // distance 0
        {{3, 3, 3}, {3, 3, 3}, 1, 0},   // distance 0, logarithmic
        {{0, 5, 0}, {0, 0, 0}, 0, 0},   // straight above
        {{0, -5, 0}, {0, 0, 0}, 1, 0},  // straight below
        {{0, 0, 0}, {0, 0, 0}, 0, 1},   // free, eye on target
        {{0, 5, 0}, {0, 0, 0}, 0, 1},   // free, looking straight down
        {{0, -5, 0}, {0, 0, 0}, 0, 1},  // free, looking straight up
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.eye.y << " log " << (int)k.logDistance << " free "
                                        << (int)k.free);
        std::unique_ptr<SCamera> camera = NewCamera();
        SCamera& c = *camera;
        c.MaxDistance = 1000.0f;
        c.LogDistance = k.logDistance;
        c.SetFreeMode(k.free);
        c.SetView(k.eye, k.target, 0.0f);
        c.Update(0.1f);
        ExpectFinite(c.EyePosition);
        DMatrix view = c.GetViewMatrix();
        ExpectFinite(view);
        ExpectFinite(c.GetAngles());
        // A view is a rotation: it keeps lengths, even at the poles.
        EXPECT_NEAR(Length(TransformNormal({1, 0, 0}, view)), 1.0f, 1e-4f);
        EXPECT_NEAR(Length(TransformNormal({0, 1, 0}, view)), 1.0f, 1e-4f);
        if (!k.free) {
            c.MoveBy(0.5f, {0.2f, 0.3f, 0.7f});
            c.MoveBy(0.5f, {0, 0, 200.0f});
            for (int i = 0; i < 40; i++)
                c.Update(1.0f / 60);
            ExpectFinite(c.EyePosition);
            ExpectFinite(c.GetViewMatrix());
        }
    }
}

TEST(SCamera, ZeroedCameraUpdatesWithoutNaN)
{
    // Constructed but never given a view.
    std::unique_ptr<SCamera> camera = NewCamera();
    SCamera& c = *camera;
    c.Update(0.1f);
    ExpectFinite(c.EyePosition);
    ExpectFinite(c.GetViewMatrix());
}

}  // namespace
