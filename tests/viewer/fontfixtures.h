// A test-side writer of glyph tables, independent of the viewer's: the
// bytes at the offsets the font format gives, floats stored unaligned.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct FixtureGlyph {
    int c;
    uint8_t advance;
    float u0, v0, u1, v1;
};

// A table of `size` bytes (at least 3) with the given glyphs; every other
// character has advance 0.
std::string GlyphTableBytes(uint8_t height, uint8_t overX, uint8_t overY, const FixtureGlyph* glyphs, int count,
                            size_t size = 4355)
{
    std::string s(size, '\0');
    s[0] = (char)height;
    s[1] = (char)overX;
    s[2] = (char)overY;
    for (int i = 0; i < count; ++i) {
        size_t at = 3 + 17 * (size_t)glyphs[i].c;
        if (at + 17 > size)
            continue;
        s[at] = (char)glyphs[i].advance;
        std::memcpy(&s[at + 1], &glyphs[i].u0, 4);
        std::memcpy(&s[at + 5], &glyphs[i].v0, 4);
        std::memcpy(&s[at + 9], &glyphs[i].u1, 4);
        std::memcpy(&s[at + 13], &glyphs[i].v1, 4);
    }
    return s;
}

} // namespace
