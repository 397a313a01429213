// Shared pieces of the Direct3D 8 device tests: colour arithmetic for the
// formulas, the vertex layouts of the declarations, a fatal-report hook that
// prints, and whether this run is the one in the Wine prefix whose shader
// models are capped at 0 (scripts set HS_EXPECT_NO_SHADERS=1 there).
#pragma once

#include "dspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

struct F4 {
    float r, g, b, a;
};
inline F4 operator+(F4 x, F4 y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
inline F4 operator*(F4 x, F4 y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
inline F4 operator*(F4 x, float s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
inline float Sat(float v) { return std::min(1.0f, std::max(0.0f, v)); }
inline F4 Clamp(F4 x) { return {Sat(x.r), Sat(x.g), Sat(x.b), Sat(x.a)}; }
inline F4 Unpack(DWORD argb)
{
    return {((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f,
            ((argb >> 24) & 255) / 255.0f};
}
inline std::string Show(F4 c)
{
    char text[80];
    snprintf(text, sizeof text, "(%.3f %.3f %.3f %.3f)", c.r, c.g, c.b, c.a);
    return text;
}

const float TOLERANCE = 4.0f / 255.0f;

inline void ExpectRgb(DWORD pixel, F4 want, const char* what)
{
    F4 got = Unpack(pixel);
    want = Clamp(want);
    EXPECT_NEAR(got.r, want.r, TOLERANCE) << what << " got " << Show(got) << " want " << Show(want);
    EXPECT_NEAR(got.g, want.g, TOLERANCE) << what << " got " << Show(got) << " want " << Show(want);
    EXPECT_NEAR(got.b, want.b, TOLERANCE) << what << " got " << Show(got) << " want " << Show(want);
}

inline void PrintReport(const char* text, const char* caption, unsigned flags)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

inline bool ExpectNoShaders()
{
    const char* v = getenv("HS_EXPECT_NO_SHADERS");
    return v && v[0] == '1';
}

// The run on a display of 16 bits per pixel (HS_EXPECT_16BIT=1).
inline bool Expect16Bit()
{
    const char* v = getenv("HS_EXPECT_16BIT");
    return v && v[0] == '1';
}

// Declaration B (56 bytes), A (28 bytes) and C (20 bytes).
struct MeshVertex {
    float p[3], n[3], uv[2], t[3], b[3];
};
struct DecalVertex {
    float p[3];
    DWORD diffuse, specular;
    float uv[2];
};
struct SpriteVertex {
    float p[3];
    float size;
    DWORD diffuse;
};
// A pre-transformed fixed-function vertex (FVF XYZRHW | DIFFUSE).
struct ScreenVertex {
    float x, y, z, rhw;
    DWORD diffuse;
};
