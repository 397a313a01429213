// A test-side .tex writer, independent of the converter: formats with
// explicit level heads and rows of one fill byte (or given bytes).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One mip level: `rows` rows of `rowSize` bytes, all equal to `fill`.
struct TexLevelSpec {
    uint16_t rows, rowSize;
    uint8_t fill;
};
struct TexFormatSpec {
    int slot;
    std::vector<TexLevelSpec> levels;
};

// Overwrites in place, low byte first; the string must already reach past `at` + 1.
void Le16(std::string& s, size_t at, uint32_t v)
{
    s[at] = (char)(v & 0xFF);
    s[at + 1] = (char)((v >> 8) & 0xFF);
}
void Le32(std::string& s, size_t at, uint32_t v)
{
    Le16(s, at, v & 0xFFFF);
    Le16(s, at + 2, v >> 16);
}

std::string WriteTexFile(uint16_t w, uint16_t h, const std::vector<TexFormatSpec>& formats,
                         const std::string& aux = "")
{
    // The fixed head: 15 bytes of signature and size, 16 slots of 5 bytes up to 95, then the
    // offset and size of `aux`. Slots therefore run from 0 to 15, and an unused one stays zero.
    std::string s(103, '\0');
    std::memcpy(&s[0], "TEX1999C\r\n\x1A", 11);
    Le16(s, 11, w);
    Le16(s, 13, h);
    for (const TexFormatSpec& f : formats) {
        // Taken before anything is appended, so the offset is that of the format's first level
        // head. Slot 2 has its offset at 25 and its level count at 29.
        Le32(s, 15 + 5 * f.slot, (uint32_t)s.size());
        s[15 + 5 * f.slot + 4] = (char)f.levels.size();
        for (const TexLevelSpec& l : f.levels) {
            std::string head(4, '\0');
            Le16(head, 0, l.rows);
            Le16(head, 2, l.rowSize);
            s += head;
            s.append((size_t)l.rows * l.rowSize, (char)l.fill);
        }
    }
    if (!aux.empty()) {
        Le32(s, 95, (uint32_t)s.size());
        Le32(s, 99, (uint32_t)aux.size());
        s += aux;
    }
    return s;
}

} // namespace
