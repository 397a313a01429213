// SSmoothMotion: eases a three-component value (a position, or a triple of
// angles) from its current state to a target state over a given time.  Each
// component follows the quintic polynomial that matches position, velocity and
// acceleration at both ends, so all three stay continuous; a move may be
// retargeted at any moment and the new move starts from the current position,
// velocity and acceleration.  A linear mode (constant velocity) and a time
// exponent that reshapes the quintic's clock exist for other owners; the
// camera uses the plain quintic with explicit durations.
//
// Portable: plain math, no platform header.
#pragma once

#include "dmath.h"

#include <cstdint>

class SSmoothMotion {
public:
    uint8_t Linear;       // constant velocity instead of the quintic
    float SpeedConstant;  // > 0: a move given no duration lasts 2 sqrt(distance / SpeedConstant)
    float TimeExponent;   // > 0: the quintic runs on Duration (Elapsed / Duration)^TimeExponent
    uint8_t Moving;
    DVector StartPosition, StartVelocity, StartAcceleration;
    DVector EndPosition, EndVelocity, EndAcceleration;
    float Duration;  // seconds
    DVector Position;
    float Elapsed;       // seconds since the move started
    uint8_t WrapAngles;  // y and z are angles kept in [-pi, pi)
    DVector Velocity;    // linear mode: the constant velocity
    DVector Acceleration;
    DVector Coefficients[6];  // c0..c5 per component, time in seconds
    DVector VelocityCoefficients[5];
    DVector AccelerationCoefficients[4];

    // Stops any move; start, end and current state become the given state.
    void SetImmediate(DVector position, DVector velocity = {0, 0, 0},
                      DVector acceleration = {0, 0, 0});
    // Starts a move from the current state; a duration that is not positive
    // (after the speed constant) sets the state at once.
    void MoveTo(float duration, DVector position, DVector velocity = {0, 0, 0},
                DVector acceleration = {0, 0, 0});
    // As MoveTo, but y and z take the short way round and stay in [-pi, pi).
    void MoveToAngles(float duration, DVector angles, DVector velocity = {0, 0, 0},
                      DVector acceleration = {0, 0, 0});
    void Advance(float dt);
    // The current velocity and acceleration (evaluated at Elapsed while a
    // quintic move runs).
    DVector GetVelocity();
    DVector GetAcceleration();
    // Shifts the value and a move in progress by delta without changing its shape.
    void Translate(DVector delta);
};

// a brought into [-pi, pi).
float WrapAngle(float a);
