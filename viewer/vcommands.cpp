// The browser's command table and its state steps (see vcommands.h).
#include "vcommands.h"

#include <cmath>

// Maps input to commands and computes the next value of each browser setting. Everything here
// works on its arguments alone and keeps no state, so the caller stores each result and passes it
// back next time. A key goes through CommandForKey first; the command's kind and argument then
// choose the step function to ask. Mouse movement and the wheel bypass the key table and give
// camera deltas directly.
VCommand CommandForKey(uint32_t code)
{
    switch (code) {
    case 0x20: return {CMD_SPACE, 0};
    case 0x21: return {CMD_PAGE_UP, 0};
    case 0x22: return {CMD_PAGE_DOWN, 0};
    case 0x23: return {CMD_END, 0};
    case 0x24: return {CMD_HOME, 0};
    case 0x41: return {CMD_KEY_A, 0};
    case 0x43: return {CMD_KEY_C, 0};
    case 0x44: return {CMD_DAMAGE, 0};
    case 0x45: return {CMD_ENGINES, 0};
    case 0x46: return {CMD_FLARES, 0};
    case 0x4C: return {CMD_LIGHTS, 0};
    case 0x52: return {CMD_MESH_ERRORS, 0};
    case 0x53: return {CMD_KEY_S, 0};
    case 0x60: return {CMD_INTENSITY, 1};
    case CMD_CTRL | 0x60: return {CMD_INTENSITY, -1};
    case 0x6B: return {CMD_ZOOM, -1};
    case 0x6D: return {CMD_ZOOM, 1};
    case 0x6F: return {CMD_BLEND, 0};
    case 0x72: return {CMD_OPEN_DIALOG, 0};
    case 0x74: case 0x75: case 0x76: return {CMD_CANNONS, (int)code - 0x74};
    case 0x78: case 0x79: case 0x7A: return {CMD_BUMP, (int)code - 0x78};
    case CMD_CTRL | CMD_SHIFT | 0x58: return {CMD_RELOAD_EFFECTS, 0};
    default: break;
    }
    // The single-code cases above have already returned, so the ranges need only cover the digit
    // keys. Numpad digits count from 1 and the main row's sequences from 0.
    if (code >= 0x61 && code <= 0x69)
        return {CMD_NUMPAD, (int)code - 0x60};
    if (code >= (CMD_CTRL | 0x61) && code <= (CMD_CTRL | 0x69))
        return {CMD_CHANNEL_DOWN, (int)(code - (CMD_CTRL | 0x60))};
    if (code >= 0x31 && code <= 0x39)
        return {CMD_SEQUENCE, (int)code - 0x31};
    if (code >= (CMD_CTRL | 0x31) && code <= (CMD_CTRL | 0x39))
        return {CMD_SEQUENCE_BACK, (int)(code - (CMD_CTRL | 0x31))};
    return {CMD_NONE, 0};
}

float NextDamage(float damage)
{
    // Quarter steps counted as integers, so that rounding never lands on
    // 1.25 and the fifth press comes back to exactly 0.
    int step = (int)std::lround(damage * 4.0f);
    // A negative damage counts as 0, which keeps the remainder below from going negative.
    if (step < 0)
        step = 0;
    // From 0.75 the step is 3, and (3 + 1) % 5 gives 1.0; from 1.0 it is 4, and 5 % 5 gives 0.
    return (float)((step + 1) % 5) * 0.25f;
}

// C++ remainders keep the sign, so 3 is added before the second one: mode -1 gives (-1 + 3 + 1) %
// 3 = 0, still a valid mode.
int NextEngineMode(int mode) { return ((mode % 3) + 3 + 1) % 3; }

int NextBlendMode(int mode) { return ((mode % 4) + 4 + 1) % 4; }

// Digit 6 gives group 5 / 3 = 1 (specular) and channel 5 % 3 = 2 (blue). The outputs stay
// unwritten on failure.
bool ColourChannelOf(int digit, VColourGroup* group, int* channel)
{
    if (digit < 1 || digit > 9)
        return false;
    *group = (VColourGroup)((digit - 1) / 3);
    *channel = (digit - 1) % 3;
    return true;
}

float StepChannel(float value, float delta)
{
    float v = value + delta;
    // Written as a negation so that NaN also ends as 0.
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

bool ThrustDirectionOf(int digit, float out[3])
{
    static const struct {
        int digit;
        float v[3];
    } table[] = {
        {2, {0, 0, 1}}, {4, {1, 0, 0}}, {6, {-1, 0, 0}},
        {7, {0, 1, 0}}, {8, {0, 0, -1}}, {9, {0, -1, 0}},
    };
    for (const auto& t : table)
        if (t.digit == digit) {
            out[0] = t.v[0];
            out[1] = t.v[1];
            out[2] = t.v[2];
            return true;
        }
    // Digits 1, 3 and 5 end here with `out` untouched, so the caller can try them as colour
    // digits.
    return false;
}

int PageTarget(VCommandKind kind, int index, int count)
{
    if (count <= 0)
        return -1;
    switch (kind) {
    case CMD_PAGE_UP: return index > 0 ? index - 1 : -1;
    case CMD_PAGE_DOWN: return index < count - 1 ? index + 1 : -1;
    case CMD_END: return count - 1;
    case CMD_HOME: return 0;
    default: return -1;
    }
}

bool SequenceKeyApplies(int sequence, int sequenceCount) { return sequence >= 0 && sequence < sequenceCount; }

bool MouseMoveDelta(int dx, int dy, uint32_t buttons, uint32_t modifiers, float scaleX, float scaleY,
                    float delta[3], bool* model)
{
    // The right button must be held for any camera move; the scale tests also keep the divisions
    // below from zero and NaN.
    if (!(buttons & 2) || !(scaleX > 0.0f) || !(scaleY > 0.0f))
        return false;
    // Both buttons together zoom by the vertical movement alone: 70 pixels down at scale 1 give
    // about 1.0.
    if (buttons & 1) {
        delta[0] = 0;
        delta[1] = 0;
        delta[2] = (float)dy / scaleY * 0.014285714f;
        *model = false;
        return true;
    }
    // Vertical movement becomes pitch and horizontal becomes yaw, so dx and dy swap places. Only
    // Ctrl by itself selects the model camera; Ctrl with Shift or Alt does not.
    delta[0] = (float)dy / scaleY * 0.007853982f;
    delta[1] = (float)dx / scaleX * 0.007853982f;
    delta[2] = 0;
    *model = (modifiers & (CMD_SHIFT | CMD_CTRL | CMD_ALT)) == CMD_CTRL;
    return true;
}

void WheelDelta(int wheelAmount, float delta[3])
{
    delta[0] = 0;
    delta[1] = 0;
    delta[2] = -(float)wheelAmount * 0.0025f;
}
