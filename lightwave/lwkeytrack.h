// Key tracks: a time-sorted, doubly linked list of keys with a behaviour
// before the first key and after the last.  Evaluate gives one float for a
// time; it is a pure function of the track.
//
// Shapes: 0 TCB, 1 Hermite, 2 Bezier, 3 linear, 4 stepped, 5 two-dimensional
// Bezier.  Behaviours: 0 reset, 1 constant, 2 repeat, 3 oscillate, 4 offset
// repeat, 5 linear.  A key's shape governs the span that ends at it.
#pragma once

#include <cstdint>

struct LwKey {
    LwKey* next = nullptr;
    LwKey* prev = nullptr;
    float Value = 0;
    float Time = 0;
    int32_t Shape = 0;
    float Tension = 0;
    float Continuity = 0;
    float Bias = 0;
    float P[4] = {0, 0, 0, 0};
};

struct LwKeyTrack {
    LwKey* Keys = nullptr;
    int32_t KeyCount = 0;
    int32_t Before = 0;
    int32_t After = 0;

    static float Evaluate(const LwKeyTrack* track, float time);
    static float OutTangent(const LwKey* key, const LwKey* next);
    static float InTangent(const LwKey* key, const LwKey* prev);
    static float WrapTime(float v, float low, float high, int* wraps);
    static float FindBezierParameter(const LwKey* k0, const LwKey* k1, float time, float* x);
    static float EvaluateBezier2(const LwKey* k0, const LwKey* k1, float time);
};
