// The blink timing and the pattern clock.
#include "sblink.h"

#include "dmesh.h"

#include <cmath>

bool BlinkPeriodUsable(float on, float off)
{
    const float period = on + off;
    // Only the sum counts, so either part may be zero; a period that is NaN, infinite, zero or
    // negative is refused before BlinkAdvance divides by it.
    return std::isfinite(period) && period > 0.0f;
}

float BlinkStartPhase(int r, float on, float off)
{
    return (float)r * (on + off) / 32768.0f;
}

float BlinkAdvance(float phase, float dt, float on, float off)
{
    const float period = on + off;
    if (!BlinkPeriodUsable(on, off))
        return 0.0f;
    float p = std::fmod(phase + dt, period);
    // fmod keeps the sign of its first argument. Adding the period to a tiny negative can round to
    // the period itself, which the last line turns into 0.
    if (p < 0.0f)
        p += period;
    return p < period ? p : 0.0f;
}

void BlinkPatternStep(SBlinkPattern* p, float dt)
{
    if (!p->Text || !p->Text[0]) {
        p->On = 0;
        return;
    }
    p->Timer -= dt;
    if (p->Timer > 0.0f)
        return;
    // A lit character is followed by 0.15 s of dark before the next one is read: "12" runs 0.15
    // lit, 0.15 dark, 0.5 lit, 0.15 dark, then repeats.
    if (p->On) {
        p->On = 0;
        p->Timer = 0.15f;
        return;
    }
    const char c = p->Text[p->Cursor];
    if (c == '1') {
        p->On = 1;
        p->Timer = 0.15f;
    } else if (c == '2') {
        p->On = 1;
        p->Timer = 0.5f;
    } else {
        p->Timer = 1.0f;
    }
    ++p->Cursor;
    if (!p->Text[p->Cursor])
        p->Cursor = 0;
}

bool MeshPointIs(const DMeshPoint* point, const char* kind)
{
    const char* a = point->Kind ? point->Kind : "";
    for (;; ++a, ++kind) {
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a + 32) : *a;
        char y = *kind >= 'A' && *kind <= 'Z' ? (char)(*kind + 32) : *kind;
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}
