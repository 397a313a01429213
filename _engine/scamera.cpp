// The orbit view is Translation(-eye) x Transpose(Rotation) x R180: the
// rotation maps the camera's local +z onto the direction from the target to
// the eye, its transpose undoes that, and the half turn about y makes the
// camera look down its +z axis at the target.
#include "scamera.h"

#include <cmath>

namespace {

const DMatrix R180 = MatrixRotationY(-3.14159265358979f);

// The smallest distance whose logarithm is taken: ln 0 would be -infinity,
// which turns every later quintic into NaN.
const float MIN_LOG_DISTANCE = 1e-6f;

float ClampUnit(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

// (pitch, yaw) of the unit direction n.
DVector AnglesOf(DVector n) { return {std::asin(ClampUnit(n.y)), std::atan2(n.x, n.z), 0.0f}; }

}  // namespace

SCamera::SCamera()
{
    BaseRotation = IDENTITY_MATRIX;
    Rotation = IDENTITY_MATRIX;
}

float SCamera::DistanceComponent(float distance) const
{
    if (!LogDistance)
        return distance;
    return std::log(distance > MIN_LOG_DISTANCE ? distance : MIN_LOG_DISTANCE);
}

float SCamera::GetDistance() const
{
    float d = LogDistance ? std::exp(Orbit.Position.z) : Orbit.Position.z;
    if (!EyeOnTarget && d < MinDistance)
        d = MinDistance;
    return d;
}

void SCamera::SetOrbitFrom(DVector eye, DVector target)
{
    DVector d = eye - target;
    float r = Length(d);
    // An eye on the target has no direction: keep the eye behind the target
    // (looking along +z), the same choice LookAtMatrix makes.
    DVector n = r > 0.0f ? d / r : DVector{0, 0, -1};
    DVector angles = AnglesOf(n);
    angles.z = DistanceComponent(r);
    Orbit.SetImmediate(angles);
}

void SCamera::Fold()
{
    if (PitchLimit)
        return;
    DVector angles = {Orbit.Position.x, Orbit.Position.y, OrbitRoll.Position.z};
    BaseRotation = MatrixFromAngles({0, 0, 0}, angles) * BaseRotation;
    Orbit.Translate({-angles.x, -angles.y, 0});
    OrbitRoll.Translate({0, 0, -angles.z});
}

void SCamera::SetView(DVector eye, DVector target, float roll)
{
    if (FreeMode) {
        Eye.SetImmediate(eye);
        FreeRoll.SetImmediate({0, 0, roll});
    } else {
        SetOrbitFrom(eye, target);
        OrbitRoll.SetImmediate({0, 0, roll});
        BaseRotation = IDENTITY_MATRIX;
        Fold();
        EyeOnTarget = 0;
    }
    Target.SetImmediate(target);
}

void SCamera::Update(float dt)
{
    Target.Advance(dt);
    if (FreeMode) {
        Eye.Advance(dt);
        FreeRoll.Advance(dt);
        EyePosition = Eye.Position;
        return;
    }
    bool wasMoving = Orbit.Moving || OrbitRoll.Moving;
    Orbit.Advance(dt);
    OrbitRoll.Advance(dt);
    DVector angles = {Orbit.Position.x, Orbit.Position.y, OrbitRoll.Position.z};
    Rotation = MatrixFromAngles({0, 0, 0}, angles) * BaseRotation;
    if (!PitchLimit && wasMoving && !Orbit.Moving && !OrbitRoll.Moving) {
        BaseRotation = Rotation;
        Orbit.SetImmediate({0, 0, Orbit.Position.z});
        OrbitRoll.SetImmediate({0, 0, 0});
    }
    EyePosition = Target.Position + TransformCoordW({0, 0, GetDistance()}, Rotation);
}

void SCamera::MoveBy(float duration, DVector delta)
{
    SetFreeMode(false);
    Fold();
    float pitch = Orbit.EndPosition.x + delta.x;
    if (PitchLimit)
        pitch = pitch > PITCH_LIMIT ? PITCH_LIMIT : (pitch < -PITCH_LIMIT ? -PITCH_LIMIT : pitch);
    float yaw = Orbit.EndPosition.y + delta.y;
    float distance;
    if (EyeOnTarget) {
        distance = DistanceComponent(0.1f);
        DVector f = Normalized(Target.Position - EyePosition);
        Target.MoveTo(duration, Target.EndPosition - f * (1000.0f * delta.z));
    } else {
        float linear = LogDistance ? std::exp(Orbit.EndPosition.z + delta.z)
                                   : Orbit.EndPosition.z * std::exp(delta.z);
        // 0 x e^(huge) = 0 x infinity: the distance stays where it is.
        if (std::isnan(linear))
            linear = Orbit.EndPosition.z;
        if (linear > MaxDistance)
            linear = MaxDistance;
        if (linear < MinDistance)
            linear = MinDistance;
        distance = DistanceComponent(linear);
    }
    Orbit.MoveTo(duration, {pitch, yaw, distance});
}

DMatrix SCamera::GetViewMatrix() const
{
    if (FreeMode) {
        DVector up = {0, 1, 0};
        // Straight up or down the up vector gives no sideways axis; take +z
        // as the top of the screen there.
        if (AreParallel(Normalized(Target.Position - EyePosition), up))
            up = {0, 0, 1};
        return LookAtMatrix(EyePosition, Target.Position, up, -FreeRoll.Position.z);
    }
    return Translation(-EyePosition) * Transposed(Rotation) * R180;
}

DVector SCamera::GetAngles() const
{
    if (FreeMode) {
        DVector angles = AnglesOf(Normalized(EyePosition - Target.Position));
        angles.z = -FreeRoll.Position.z;
        return angles;
    }
    return MatrixToAngles(Rotation);
}

void SCamera::SetFreeMode(bool free)
{
    if ((FreeMode != 0) == free)
        return;
    Update(0.0f);
    if (free) {
        Eye.SetImmediate(EyePosition);
        FreeRoll.SetImmediate({0, 0, GetAngles().z});
    } else {
        BaseRotation = IDENTITY_MATRIX;
        SetOrbitFrom(EyePosition, Target.Position);
        OrbitRoll.SetImmediate(FreeRoll.Position);
        EyeOnTarget = 0;
    }
    FreeMode = free ? 1 : 0;
}
