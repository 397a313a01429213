// Sequence slots of the mesh objects: start, stop and the per-frame step
// (wrap, clamp, reverse, ramps), without a mesh or a device.
#include "smeshobject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// One row of the step table: Start is copied, stepped Steps times by Dt against Length, and the
// copy is then compared with the Want values.
struct StepCase {
    const char* Name;
    SSequenceSlot Start;
    // Passed to each step because the slot itself doesn't hold a length; zero, negative and NaN
    // are tried too.
    float Length;
    float Dt;
    int Steps;
    float WantTime;
    float WantRate;
    bool WantActive;
};

// Fills the slot directly instead of through StartSequenceSlot, so a case can begin mid-sequence
// or mid-ramp. The change is in rate per second, and negative slows down.
SSequenceSlot Slot(bool reverse, bool wrap, float target, float rate, float change, float time)
{
    SSequenceSlot s{};
    s.Active = 1;
    s.Reverse = reverse;
    s.Wrap = wrap;
    s.Target = target;
    s.Rate = rate;
    s.RateChange = change;
    s.Time = time;
    return s;
}

TEST(SequenceSlot, StepsWrapClampAndRamp)
{
    // Reaching the target and stopping are separate steps: 0.9 + 0.3 is cut to 1.0 with the slot
    // still active, and only the next step clears Active. The rate changes before the time moves:
    // from rest at 0.5 per second, two steps of 0.5 give rates 0.25 and 0.5, so the time is 0.125
    // + 0.25 = 0.375.
    const StepCase cases[] = {
        {"forward clamps at the target", Slot(false, false, 1.0f, 1, 0, 0.9f), 2.0f, 0.3f, 1, 1.0f, 1, true},
        {"forward at the target stops", Slot(false, false, 1.0f, 1, 0, 1.0f), 2.0f, 0.3f, 1, 1.0f, 1, false},
        {"forward wraps", Slot(false, true, 2.0f, 1, 0, 1.9f), 2.0f, 0.3f, 1, 0.2f, 1, true},
        {"reverse clamps at the target", Slot(true, false, 0.5f, 1, 0, 0.6f), 2.0f, 0.3f, 1, 0.5f, 1, true},
        {"reverse at the target stops", Slot(true, false, 0.5f, 1, 0, 0.5f), 2.0f, 0.3f, 1, 0.5f, 1, false},
        {"reverse wraps below 0", Slot(true, true, 0.0f, 1, 0, 0.1f), 2.0f, 0.3f, 1, 1.8f, 1, true},
        {"ramping up from rest", Slot(false, false, 10.0f, 0, 0.5f, 0), 20.0f, 0.5f, 2, 0.375f, 0.5f, true},
        {"the rate stays at 1", Slot(false, false, 10.0f, 0.9f, 1.0f, 0), 20.0f, 0.5f, 1, 0.5f, 1, true},
        {"ramping down to a stop", Slot(false, false, 10.0f, 1, -0.5f, 0), 20.0f, 1.0f, 3, 0.5f, 0, false},
        {"a zero-length wrap stays at its start", Slot(false, true, 0.0f, 1, 0, 0), 0.0f, 0.3f, 5, 0, 1, true},
        {"a zero-length reverse wrap stays at its start", Slot(true, true, 0.0f, 1, 0, 0), 0.0f, 0.3f, 5, 0, 1,
         true},
        {"a negative length wraps to the start", Slot(false, true, 0.0f, 1, 0, 0.5f), -1.0f, 0.3f, 1, 0, 1, true},
        {"a NaN length wraps to the start", Slot(false, true, 0.0f, 1, 0, 0.5f), NAN, 0.3f, 1, 0, 1, true},
    };
    for (const StepCase& c : cases) {
        SSequenceSlot s = c.Start;
        for (int i = 0; i < c.Steps; ++i)
            StepSequenceSlot(&s, c.Dt, c.Length);
        EXPECT_TRUE(std::isfinite(s.Time)) << c.Name;
        EXPECT_NEAR(s.Time, c.WantTime, 1e-5f) << c.Name;
        EXPECT_NEAR(s.Rate, c.WantRate, 1e-6f) << c.Name;
        EXPECT_EQ(s.Active != 0, c.WantActive) << c.Name;
    }
}

TEST(SequenceSlot, StartTakesTheLengthOrZeroForAnOpenTargetAndKeepsTheTime)
{
    SSequenceSlot s{};
    s.Time = 0.7f;
    StartSequenceSlot(&s, 2.5f, false, false, FLT_MAX, 0.0f);
    EXPECT_EQ(s.Target, 2.5f);
    EXPECT_EQ(s.Rate, 1.0f);
    EXPECT_EQ(s.Active, 1);
    EXPECT_EQ(s.Time, 0.7f);
    // Infinity counts as an open target just as FLT_MAX does; in reverse that means running down
    // to 0.
    StartSequenceSlot(&s, 2.5f, true, false, INFINITY, 0.0f);
    EXPECT_EQ(s.Target, 0.0f);
    EXPECT_EQ(s.Reverse, 1);
    StartSequenceSlot(&s, 2.5f, false, true, 1.5f, 0.0f);
    EXPECT_EQ(s.Target, 1.5f);
    EXPECT_EQ(s.Wrap, 1);
    // A ramp lets the rate rise from where it stands.
    s.Rate = 0.25f;
    StartSequenceSlot(&s, 2.5f, false, false, FLT_MAX, 4.0f);
    EXPECT_EQ(s.Rate, 0.25f);
    // The ramp is the time for a full rise from 0 to 1, so 4 s gives 1/4 per second whatever the
    // current rate.
    EXPECT_EQ(s.RateChange, 0.25f);
}

TEST(SequenceSlot, AStopWithARampTakesItsTimeAndTheTimeKeepsMoving)
{
    SSequenceSlot s{};
    // The length of 100 keeps the target out of reach, so only the ramp can end the run.
    StartSequenceSlot(&s, 100.0f, false, false, FLT_MAX, 0.0f);
    StopSequenceSlot(&s, 2.0f);
    float last = s.Time;
    int steps = 0;
    // The step limit ends the loop if the slot never stops.
    while (s.Active && steps < 1000) {
        StepSequenceSlot(&s, 0.125f, 100.0f);
        ++steps;
        // The last step brings the rate to 0 and adds no time, so it is left out of the check. The
        // 15 before it add 0.125 * (15 + 14 + ... + 1) / 16 = 0.9375.
        if (s.Active) {
            EXPECT_GT(s.Time, last);
        }
        last = s.Time;
    }
    EXPECT_EQ(steps, 16);
    // The rate falls by 1/16 a step from 1 to 0 over 2 s.
    EXPECT_EQ(s.Time, 0.9375f);
    // A stop without a ramp ends at once.
    StartSequenceSlot(&s, 100.0f, false, false, FLT_MAX, 0.0f);
    StopSequenceSlot(&s, 0.0f);
    EXPECT_EQ(s.Active, 0);
    EXPECT_EQ(s.Rate, 0.0f);
}

}  // namespace
