// The aiming of a cannon on a ship's weapon slot, without the scene.
//
// A two-part cannon (turret and barrel) turns about its centre point: the
// turret about y by the azimuth, the barrel about x by the elevation.  The
// angles are eased by a smooth motion whose speed constant sets the time of
// each move (2 sqrt(distance / 0.24 pi) seconds), so a far swing takes longer
// than a correction.  While the browser's cannons are active each cannon
// tracks the target, taken into its place space, at an elevation kept in
// [5, 85] degrees; while inactive it rests at 10 degrees.  The motion's x is
// the elevation minus pi/2 (a barrel at rest stands along the place's y),
// its y is minus the azimuth.
//
// VCannonAim is the part of VCannon that needs no device: the scene object
// gives it the ship's inverse world matrix and the target each frame and
// takes the turret and barrel matrices back.
#pragma once

#include "dmath.h"
#include "ssmooth.h"

#include <cstdint>

constexpr float CANNON_SPEED_CONSTANT = 0.7539822f;  // 0.24 pi
constexpr float CANNON_MIN_ELEVATION = 0.08726647f;  // 5 degrees
constexpr float CANNON_MAX_ELEVATION = 1.4835299f;   // 85 degrees
constexpr float CANNON_REST_ELEVATION = 0.17453294f; // 10 degrees
constexpr float CANNON_START_ELEVATION = -1.3962634f; // -80 degrees, motion x at Init
constexpr float CANNON_HALF_PI = 1.5707964f;

// The motion angles (elevation - pi/2, -azimuth, 0) that aim from `center`
// at `target` (both in place space).  A target at the centre aims straight
// up the place's z (azimuth 0) at the lowest elevation.
DVector CannonTrackAngles(DVector target, DVector center);
// The resting angles (10 degrees - pi/2, 0, 0).
DVector CannonRestAngles();
// The turret's and the barrel's local matrices for the motion's angles:
// fromCenter x rotation x toCenter, so both turn about `center`.
void CannonItemMatrices(DVector angles, DVector center, DMatrix* turret, DMatrix* barrel);

struct VCannonAim {
    DVector CenterPoint;
    SSmoothMotion AimMotion;
    DMatrix PlaceInverse;  // ship space to place space
    DMatrix WorldToPlace;  // ship's inverse world x PlaceInverse
    uint8_t TargetFrameValid;
    uint8_t WasActive;

    // Starts at -80 degrees, moving there over 0.01 s, with the cannon's
    // speed constant for later moves.
    void Init(DVector centerPoint, const DMatrix& placeInverse);
    // Advances the motion; true when it moved before this step or still
    // moves (the items then take new matrices).
    bool Advance(float dt);
    // The world matrix of the cannon or the ship changed: worldToPlace is
    // recomputed on the next Track.
    void DropTargetFrame() { TargetFrameValid = 0; }
    // Retargets the motion: towards `targetWorld` while active, to rest
    // when just switched off; nothing while inactive and already resting.
    void Track(bool active, DVector targetWorld, const DMatrix& shipInverseWorld);
};
