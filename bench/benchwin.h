// Helpers of the Windows benchmark programs: a millisecond clock from the
// performance counter and a small .tex file made in memory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

inline double BenchMs()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)now.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

// A 16 x 16 A8R8G8B8 .tex file with its five levels, every byte `seed`.
inline std::string BenchSmallTex(int seed)
{
    auto put16 = [](std::string& s, uint32_t v) {
        s += (char)(v & 0xFF);
        s += (char)(v >> 8);
    };
    std::string s(103, '\0');
    std::memcpy(&s[0], "TEX1999C\r\n\x1A", 11);
    s[11] = 16;
    s[13] = 16;
    s[15 + 5 * 4] = 103;
    s[15 + 5 * 4 + 4] = 5;
    for (int side = 16; side >= 1; side /= 2) {
        put16(s, (uint32_t)side);
        put16(s, (uint32_t)side * 4);
        s.append((size_t)side * side * 4, (char)seed);
    }
    return s;
}
