// The quintic is set up in normalised time u = t / T, where the boundary
// conditions give c0..c2 directly and c3..c5 from three linear equations,
// then rescaled so that it takes seconds.  Advance evaluates the position
// only; velocity and acceleration are evaluated when asked for, which is what
// a retargeting move needs to start from.
#include "ssmooth.h"

#include <cmath>

namespace {

const float PI = 3.14159265358979f;
const float TWO_PI = 6.28318530717959f;

DVector Horner(const DVector* c, int count, float t)
{
    DVector v = c[count - 1];
    for (int k = count - 2; k >= 0; k--)
        v = v * t + c[k];
    return v;
}

// One component's coefficients c0..c5, in seconds.
void Quintic(float p0, float v0, float a0, float p1, float v1, float a1, float T, float* c)
{
    float T2 = T * T;
    c[0] = p0;
    c[1] = v0 * T;
    c[2] = a0 * T2 * 0.5f;
    c[5] = 6.0f * (p1 - p0) - 3.0f * (v0 + v1) * T - (a0 - a1) * T2 * 0.5f;
    c[4] = (a1 * T2 - 14.0f * c[5] + 4.0f * c[2]) / 6.0f + c[1] + c[0] - p1;
    c[3] = p1 - c[5] - c[4] - c[2] - c[1] - c[0];
    float scale = 1.0f;
    for (int k = 1; k <= 5; k++) {
        scale *= T;
        c[k] /= scale;
    }
}

float& Component(DVector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

}  // namespace

float WrapAngle(float a)
{
    if (a >= -PI && a < PI)
        return a;
    if (!std::isfinite(a))
        return 0.0f;
    a -= TWO_PI * std::floor((a + PI) / TWO_PI);
    // Rounding can land exactly on +pi.
    return a >= PI ? a - TWO_PI : a;
}

void SSmoothMotion::SetImmediate(DVector position, DVector velocity, DVector acceleration)
{
    if (Linear)
        acceleration = {0, 0, 0};
    Moving = 0;
    StartPosition = EndPosition = Position = position;
    StartVelocity = EndVelocity = Velocity = velocity;
    StartAcceleration = EndAcceleration = Acceleration = acceleration;
    Duration = 0.0f;
}

void SSmoothMotion::MoveTo(float duration, DVector position, DVector velocity,
                           DVector acceleration)
{
    if (!(duration > 0.0f) && SpeedConstant > 0.0f)
        duration = 2.0f * std::sqrt(Length(position - Position) / SpeedConstant);
    // Written so that a duration that is not a number also lands at once.
    if (!(duration > 0.0f)) {
        SetImmediate(position, velocity, acceleration);
        return;
    }
    StartPosition = Position;
    StartVelocity = GetVelocity();
    StartAcceleration = GetAcceleration();
    EndPosition = position;
    EndVelocity = velocity;
    EndAcceleration = Linear ? DVector{0, 0, 0} : acceleration;
    Duration = duration;
    if (Linear) {
        Velocity = (EndPosition - StartPosition) / duration;
        Acceleration = {0, 0, 0};
    } else {
        for (int i = 0; i < 3; i++) {
            float c[6];
            Quintic(Component(StartPosition, i), Component(StartVelocity, i),
                    Component(StartAcceleration, i), Component(EndPosition, i),
                    Component(EndVelocity, i), Component(EndAcceleration, i), duration, c);
            for (int k = 0; k < 6; k++)
                Component(Coefficients[k], i) = c[k];
        }
        for (int k = 1; k <= 5; k++)
            VelocityCoefficients[k - 1] = Coefficients[k] * (float)k;
        for (int k = 1; k <= 4; k++)
            AccelerationCoefficients[k - 1] = VelocityCoefficients[k] * (float)k;
    }
    Elapsed = 0.0f;
    Moving = 1;
    WrapAngles = 0;
}

void SSmoothMotion::MoveToAngles(float duration, DVector angles, DVector velocity,
                                 DVector acceleration)
{
    angles.y = Position.y + WrapAngle(angles.y - Position.y);
    angles.z = Position.z + WrapAngle(angles.z - Position.z);
    MoveTo(duration, angles, velocity, acceleration);
    WrapAngles = 1;
}

void SSmoothMotion::Advance(float dt)
{
    if (!Moving)
        return;
    Elapsed += dt;
    if (Elapsed >= Duration) {
        Position = EndPosition;
        Velocity = EndVelocity;
        Acceleration = EndAcceleration;
        Moving = 0;
    } else if (Linear) {
        Position = StartPosition + Velocity * Elapsed;
    } else {
        float t = Elapsed;
        if (TimeExponent > 0.0f && Elapsed > 0.0f)
            t = Duration * std::pow(Elapsed / Duration, TimeExponent);
        Position = Horner(Coefficients, 6, t);
    }
    // Also on landing: the end of a short-way move may lie just past pi.
    if (WrapAngles) {
        Position.y = WrapAngle(Position.y);
        Position.z = WrapAngle(Position.z);
    }
}

DVector SSmoothMotion::GetVelocity()
{
    if (Moving && !Linear)
        Velocity = Horner(VelocityCoefficients, 5, Elapsed);
    return Velocity;
}

DVector SSmoothMotion::GetAcceleration()
{
    if (Moving && !Linear)
        Acceleration = Horner(AccelerationCoefficients, 4, Elapsed);
    return Acceleration;
}

void SSmoothMotion::Translate(DVector delta)
{
    Position += delta;
    StartPosition += delta;
    EndPosition += delta;
    Coefficients[0] += delta;
}
