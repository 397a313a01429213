// SCamera: the viewer's camera, built from SSmoothMotion interpolators.  In
// orbit mode it circles a target point: pitch, yaw and distance (or its
// logarithm) ease together in Orbit, roll in OrbitRoll, and the target point
// itself in Target.  In free mode the eye position and roll ease instead and
// the camera looks at the target.  Update advances the interpolators once per
// frame and derives Rotation and EyePosition; GetViewMatrix gives the view.
//
// Without PitchLimit the angles never accumulate in the interpolators: before
// each move (and when a move ends) the current angles are folded into
// BaseRotation and the interpolators continue from zero, so every move turns
// the camera about its own current axes and it can tumble over the poles.
//
// Portable: plain math, no platform header.
#pragma once

#include "dmath.h"
#include "ssmooth.h"

#include <cstdint>

class SCamera {
public:
    uint8_t FreeMode;  // 0 orbit, 1 free
    float MinDistance;
    float MaxDistance;
    uint8_t EyeOnTarget;  // orbit distance pinned at 0.1; zoom moves the target
    uint8_t PitchLimit;   // pitch within +-PITCH_LIMIT instead of folding
    uint8_t LogDistance;  // Orbit's z holds ln(distance)
    SSmoothMotion Orbit;  // (pitch, yaw, distance or its logarithm)
    SSmoothMotion Target;
    SSmoothMotion OrbitRoll;  // roll in z
    DMatrix BaseRotation;
    DMatrix Rotation;  // angles matrix x BaseRotation
    SSmoothMotion Eye;
    SSmoothMotion FreeRoll;  // roll in z
    DVector EyePosition;

    static constexpr float PITCH_LIMIT = 1.553343f;  // 89 degrees

    SCamera();
    void SetView(DVector eye, DVector target, float roll);
    void Update(float dt);
    // Pitch and yaw change by the deltas, the distance by the factor
    // e^zoom, relative to the end of the current move.
    void MoveBy(float duration, DVector delta);
    DMatrix GetViewMatrix() const;
    DVector GetAngles() const;
    void SetFreeMode(bool free);
    // The current orbit distance, as Update uses it.
    float GetDistance() const;

private:
    void Fold();
    // Orbit set at once from eye and target.
    void SetOrbitFrom(DVector eye, DVector target);
    float DistanceComponent(float distance) const;
};
