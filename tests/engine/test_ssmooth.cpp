// Smooth motion: the quintic's boundary values and a mid-point worked out by
// hand, continuity of position, velocity and acceleration across a retarget
// (by finite differences of the positions Advance produces), moves without a
// positive duration, the speed constant, the short way round for angles, and
// a shift of a running move.
#include "ssmooth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float PI = 3.14159265358979f;

void ExpectVec(DVector v, DVector want, float tolerance, const char* what)
{
    EXPECT_NEAR(v.x, want.x, tolerance) << what;
    EXPECT_NEAR(v.y, want.y, tolerance) << what;
    EXPECT_NEAR(v.z, want.z, tolerance) << what;
}

// One move of T = 2 s per component:
//  x: 1 -> 5, velocity 2 -> -1, acceleration -1 -> 3.  In u = t / T:
//     c0 = 1, c1 = 4, c2 = -2, c5 = 24 - 6 + 8 = 26,
//     c4 = (12 - 364 - 8) / 6 + 4 + 1 - 5 = -60, c3 = 5 - 26 + 60 + 2 - 4 - 1 = 36;
//     at u = 1/2: p = 4.0625, p' = 7.125 / T = 3.5625, p'' = -11 / T^2 = -2.75.
//  y: 0 -> 1 from rest to rest: 10u^3 - 15u^4 + 6u^5; at u = 1/2: 0.5, 1.875 / T, 0.
//  z: 0 -> -4 from rest to rest: -4 times y.
struct Point {
    float t;
    DVector position, velocity, acceleration;
};
const float T = 2.0f;
const DVector P0 = {1, 0, 0}, V0 = {2, 0, 0}, A0 = {-1, 0, 0};
const DVector P1 = {5, 1, -4}, V1 = {-1, 0, 0}, A1 = {3, 0, 0};
const Point POINTS[] = {
    {0.0f, P0, V0, A0},
    {1.0f, {4.0625f, 0.5f, -2.0f}, {3.5625f, 0.9375f, -3.75f}, {-2.75f, 0, 0}},
    {T, P1, V1, A1},
};

SSmoothMotion StartedMove()
{
    SSmoothMotion m = {};
    m.SetImmediate(P0, V0, A0);
    m.MoveTo(T, P1, V1, A1);
    return m;
}

TEST(SSmoothMotion, QuinticMatchesHandWorkedValues)
{
    for (const Point& p : POINTS) {
        SCOPED_TRACE(p.t);
        // Evaluated through the polynomial: at the very end just before T.
        SSmoothMotion m = StartedMove();
        float t = p.t < T ? p.t : T - 1e-4f;
        m.Advance(t);
        EXPECT_TRUE(m.Moving);
        float tol = p.t < T ? 1e-4f : 2e-3f;
        ExpectVec(m.Position, p.position, tol, "position");
        ExpectVec(m.GetVelocity(), p.velocity, tol, "velocity");
        // The jerk near the end is large: 1e-4 s early moves the acceleration visibly.
        ExpectVec(m.GetAcceleration(), p.acceleration, p.t < T ? 2e-4f : 1e-2f, "acceleration");
    }
    // At the duration the move lands exactly on the end state and stops.
    SSmoothMotion m = StartedMove();
    m.Advance(1.5f);
    m.Advance(0.5f);
    EXPECT_FALSE(m.Moving);
    EXPECT_EQ(m.Position, P1);
    EXPECT_EQ(m.GetVelocity(), V1);
    EXPECT_EQ(m.GetAcceleration(), A1);
    m.Advance(1.0f);
    EXPECT_EQ(m.Position, P1);
}

TEST(SSmoothMotion, RestToRestPassesTheMidpointAtHalfTime)
{
    SSmoothMotion m = {};
    m.MoveTo(1.0f, {2, -2, 10});
    m.Advance(0.5f);
    ExpectVec(m.Position, {1, -1, 5}, 1e-6f, "midpoint");
    // Symmetric about the midpoint: p(t) + p(1 - t) = end.
    SSmoothMotion a = {}, b = {};
    a.MoveTo(1.0f, {2, -2, 10});
    b.MoveTo(1.0f, {2, -2, 10});
    a.Advance(0.2f);
    b.Advance(0.8f);
    ExpectVec(a.Position + b.Position, {2, -2, 10}, 1e-5f, "symmetry");
}

// Positions sampled every h seconds; the move is retargeted at step k.
TEST(SSmoothMotion, RetargetKeepsPositionVelocityAndAccelerationContinuous)
{
    const float h = 1.0f / 256;  // exact in binary, so Elapsed sums exactly
    const int k = 128;           // 0.5 s into a 1.5 s move
    SSmoothMotion m = {};
    m.SetImmediate({0, 0, 0});
    m.MoveTo(1.5f, {3, -2, 1}, {0, 0, 0}, {0, 0, 0});
    float p[k + 3][3];
    DVector before = {}, accBefore = {};
    for (int i = 0; i <= k + 2; i++) {
        if (i == k) {
            before = m.GetVelocity();
            accBefore = m.GetAcceleration();
            DVector at = m.Position;
            m.MoveTo(3.0f, {-1, 1, 2}, {1, 0, -1}, {0, 2, 0});
            EXPECT_EQ(m.Position, at);
            ExpectVec(m.GetVelocity(), before, 1e-5f, "velocity at the retarget");
            ExpectVec(m.GetAcceleration(), accBefore, 1e-4f, "acceleration at the retarget");
        }
        p[i][0] = m.Position.x;
        p[i][1] = m.Position.y;
        p[i][2] = m.Position.z;
        if (i < k + 2)
            m.Advance(h);
    }
    // Position continuity: the step across the retarget is as small as its
    // neighbours; velocity: backward and forward differences agree;
    // acceleration: second differences on both sides agree.
    const float vBefore[3] = {before.x, before.y, before.z};
    const float aBefore[3] = {accBefore.x, accBefore.y, accBefore.z};
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(c);
        float back = (p[k][c] - p[k - 1][c]) / h;
        float fwd = (p[k + 1][c] - p[k][c]) / h;
        EXPECT_NEAR(back, vBefore[c], 0.05f);
        EXPECT_NEAR(fwd, vBefore[c], 0.05f);
        float secondBack = (p[k][c] - 2 * p[k - 1][c] + p[k - 2][c]) / (h * h);
        float secondFwd = (p[k + 2][c] - 2 * p[k + 1][c] + p[k][c]) / (h * h);
        EXPECT_NEAR(secondBack, aBefore[c], 0.6f);
        EXPECT_NEAR(secondFwd, aBefore[c], 0.6f);
    }
    // The new move still ends where it was told.
    m.Advance(4.0f);
    EXPECT_EQ(m.Position, Vec3(-1, 1, 2));
    EXPECT_EQ(m.Velocity, Vec3(1, 0, -1));
}

TEST(SSmoothMotion, NoPositiveDurationSetsTheStateAtOnce)
{
    const float durations[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    for (float d : durations) {
        SCOPED_TRACE(d);
        SSmoothMotion m = {};
        m.MoveTo(1.0f, {5, 5, 5});
        m.Advance(0.3f);
        m.MoveTo(d, {1, 2, 3}, {4, 5, 6}, {7, 8, 9});
        EXPECT_FALSE(m.Moving);
        EXPECT_EQ(m.Position, Vec3(1, 2, 3));
        EXPECT_EQ(m.GetVelocity(), Vec3(4, 5, 6));
        EXPECT_EQ(m.GetAcceleration(), Vec3(7, 8, 9));
        EXPECT_EQ(m.StartPosition, m.EndPosition);
        EXPECT_EQ(m.Duration, 0.0f);
        m.Advance(1.0f);
        EXPECT_EQ(m.Position, Vec3(1, 2, 3));
    }
}

TEST(SSmoothMotion, SpeedConstantGivesTheDuration)
{
    SSmoothMotion m = {};
    m.SpeedConstant = 0.25f;
    m.MoveTo(0.0f, {0, 3, 4});  // distance 5: 2 sqrt(5 / 0.25) = 2 sqrt(20)
    EXPECT_TRUE(m.Moving);
    EXPECT_NEAR(m.Duration, 2.0f * std::sqrt(20.0f), 1e-5f);
    // No distance: nothing to move.
    m.SetImmediate({1, 1, 1});
    m.MoveTo(0.0f, {1, 1, 1});
    EXPECT_FALSE(m.Moving);
}

TEST(SSmoothMotion, AnglesTakeTheShortWayAndStayWrapped)
{
    SSmoothMotion m = {};
    m.SetImmediate({0.5f, 3.0f, -3.0f});
    m.MoveToAngles(1.0f, {2.5f, -3.0f, 3.0f});
    EXPECT_FLOAT_EQ(m.EndPosition.x, 2.5f);  // x is no angle
    EXPECT_NEAR(m.EndPosition.y, 2 * PI - 3.0f, 1e-5f);
    EXPECT_NEAR(m.EndPosition.z, 3.0f - 2 * PI, 1e-5f);
    // Unwrapped, y grows steadily from 3 through pi to 2 pi - 3.
    float previous = 3.0f;
    for (int i = 0; i < 40; i++) {
        m.Advance(1.0f / 32);
        EXPECT_GE(m.Position.y, -PI);
        EXPECT_LT(m.Position.y, PI);
        EXPECT_GE(m.Position.z, -PI);
        EXPECT_LT(m.Position.z, PI);
        float unwrapped = m.Position.y < 0 ? m.Position.y + 2 * PI : m.Position.y;
        EXPECT_GE(unwrapped, previous - 1e-5f);
        previous = unwrapped;
    }
    EXPECT_FALSE(m.Moving);
    EXPECT_NEAR(m.Position.y, -3.0f, 1e-5f);
    EXPECT_NEAR(m.Position.z, 3.0f, 1e-5f);
}

TEST(SSmoothMotion, WrapAngle)
{
    const struct {
        float in, want;
    } cases[] = {{0, 0}, {PI, -PI}, {-PI, -PI}, {3 * PI + 0.5f, -PI + 0.5f}, {-7.0f, -7.0f + 2 * PI},
                 {std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(WrapAngle(c.in), c.want, 1e-5f) << c.in;
}

TEST(SSmoothMotion, TranslateShiftsARunningMove)
{
    SSmoothMotion a = {}, b = {};
    a.MoveTo(1.0f, {4, 0, 0});
    b.MoveTo(1.0f, {4, 0, 0});
    a.Advance(0.25f);
    b.Advance(0.25f);
    b.Translate({10, -1, 2});
    for (int i = 0; i < 4; i++) {
        a.Advance(0.2f);
        b.Advance(0.2f);
        ExpectVec(b.Position - a.Position, {10, -1, 2}, 1e-5f, "shift");
    }
}

TEST(SSmoothMotion, TimeExponentReshapesTheClock)
{
    // Exponent 2: half the duration gone evaluates the quintic at a quarter,
    // 10/64 - 15/256 + 6/1024 of the way.
    SSmoothMotion m = {};
    m.TimeExponent = 2.0f;
    m.MoveTo(2.0f, {1024, 0, 0});
    m.Advance(1.0f);
    EXPECT_NEAR(m.Position.x, 160.0f - 60.0f + 6.0f, 1e-3f);
    m.Advance(1.0f);
    EXPECT_EQ(m.Position.x, 1024.0f);
}

TEST(SSmoothMotion, LinearModeMovesAtConstantVelocity)
{
    SSmoothMotion m = {};
    m.Linear = 1;
    m.SetImmediate({0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(m.Acceleration, Vec3(0, 0, 0));
    m.MoveTo(2.0f, {4, -2, 0}, {0, 0, 0}, {5, 5, 5});
    EXPECT_EQ(m.Velocity, Vec3(2, -1, 0));
    m.Advance(0.5f);
    ExpectVec(m.Position, {1, -0.5f, 0}, 1e-6f, "linear");
    EXPECT_EQ(m.EndAcceleration, Vec3(0, 0, 0));
}

}  // namespace
