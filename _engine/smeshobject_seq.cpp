// Sequence slots of the mesh objects: start, stop and the per-frame step.
#include "smeshobject.h"

#include <cfloat>
#include <cmath>

void StartSequenceSlot(SSequenceSlot* slot, float length, bool reverse, bool wrap, float target, float rampTime)
{
    slot->Reverse = reverse;
    slot->Wrap = wrap;
    if (target >= FLT_MAX)
        target = reverse ? 0.0f : length;
    slot->Target = target;
    slot->Active = 1;
    if (rampTime > 0.0f) {
        slot->RateChange = 1.0f / rampTime;
    } else {
        slot->Rate = 1.0f;
        slot->RateChange = 0.0f;
    }
}

void StopSequenceSlot(SSequenceSlot* slot, float rampTime)
{
    if (rampTime > 0.0f) {
        slot->RateChange = -1.0f / rampTime;
    } else {
        slot->Rate = 0.0f;
        slot->RateChange = 0.0f;
        slot->Active = 0;
    }
}

void StepSequenceSlot(SSequenceSlot* s, float dt, float length)
{
    s->Rate += dt * s->RateChange;
    if (s->Rate > 1.0f) {
        s->Rate = 1.0f;
    } else if (!(s->Rate > 0.0f)) {
        s->Rate = 0.0f;
        s->Active = 0;
    }
    float step = dt * s->Rate;
    // A remainder by a length of 0 would be NaN and poison every matrix of
    // the sequence: a wrapping slot without a length stays at its start.
    bool hasLength = length > 0.0f && std::isfinite(length);
    if (!s->Reverse) {
        if (!s->Wrap) {
            if (s->Time < s->Target)
                s->Time = std::fmin(s->Time + step, s->Target);
            else
                s->Active = 0;
        } else {
            s->Time = hasLength ? std::fmod(s->Time + step, length) : 0.0f;
        }
    } else {
        if (!s->Wrap) {
            if (s->Time > s->Target)
                s->Time = std::fmax(s->Time - step, s->Target);
            else
                s->Active = 0;
        } else if (hasLength) {
            float t = std::fmod(s->Time - step, length);
            s->Time = t < 0.0f ? t + length : t;
        } else {
            s->Time = 0.0f;
        }
    }
}
