// The aiming of a cannon (see vcannonaim.h).
#include "vcannonaim.h"

#include <cmath>

// Turns a target point into eased turret and barrel rotations. Track picks the wanted angles, from
// the target while active or the rest pose after switching off, and hands them to the motion.
// Advance steps that motion, and CannonItemMatrices makes matrices from angles. Init has to run
// first, because Track reads the two flags it clears.
DVector CannonTrackAngles(DVector target, DVector center)
{
    DVector v = Normalized(target - center);
    float y = std::fmax(-1.0f, std::fmin(1.0f, v.y));  // rounding may leave |y| just above 1
    float elevation = std::asin(y);
    if (!(elevation >= CANNON_MIN_ELEVATION))
        elevation = CANNON_MIN_ELEVATION;
    if (elevation > CANNON_MAX_ELEVATION)
        elevation = CANNON_MAX_ELEVATION;
    float azimuth = std::atan2(v.x, v.z);
    // A level target along the place's +x has elevation 0, raised to 0.0873, and azimuth pi/2,
    // giving about (-1.4835, -1.5708, 0).
    return {elevation - CANNON_HALF_PI, -azimuth, 0};
}

DVector CannonRestAngles() { return {CANNON_REST_ELEVATION - CANNON_HALF_PI, 0, 0}; }

void CannonItemMatrices(DVector angles, DVector center, DMatrix* turret, DMatrix* barrel)
{
    DMatrix toCenter = Translation(center);
    DMatrix fromCenter = Translation(-center);
    *turret = fromCenter * RotationY(angles.y) * toCenter;
    *barrel = fromCenter * RotationX(angles.x) * toCenter;
}

void VCannonAim::Init(DVector centerPoint, const DMatrix& placeInverse)
{
    CenterPoint = centerPoint;
    PlaceInverse = placeInverse;
    WorldToPlace = IDENTITY_MATRIX;
    TargetFrameValid = 0;
    WasActive = 0;
    AimMotion = SSmoothMotion{};
    AimMotion.SetImmediate({0, 0, 0});
    AimMotion.MoveTo(0.01f, {CANNON_START_ELEVATION, 0, 0});
    AimMotion.SpeedConstant = CANNON_SPEED_CONSTANT;
}

bool VCannonAim::Advance(float dt)
{
    bool wasMoving = AimMotion.Moving != 0;
    AimMotion.Advance(dt);
    return wasMoving || AimMotion.Moving;
}

void VCannonAim::Track(bool active, DVector targetWorld, const DMatrix& shipInverseWorld)
{
    // WasActive lets one inactive call through, so the rest move is issued once and not restarted
    // every frame.
    if (!active && !WasActive)
        return;
    if (!TargetFrameValid) {
        WorldToPlace = shipInverseWorld * PlaceInverse;
        TargetFrameValid = 1;
    }
    DVector angles = active ? CannonTrackAngles(TransformCoord(targetWorld, WorldToPlace), CenterPoint)
                            : CannonRestAngles();
    AimMotion.MoveToAngles(0, angles);
    WasActive = active;
}
