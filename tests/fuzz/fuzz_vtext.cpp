// Fuzz target: glyph tables from hostile extra blocks, the glyph geometry
// and string widths over them, and the log window's line expansion into
// small buffers.
#include "vglyph.h"
#include "vlogline.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VGlyphTable table;
    if (ReadGlyphTable(data, size, &table)) {
        float sizes[3] = {0.5f, 16, 300};
        VClipRect clip = {10, 10, 500, 300};
        for (float s : sizes) {
            float pen = 0;
            for (int c = -1; c <= 256; ++c) {
                VGlyphQuad q;
                if (PlaceGlyph(table, c, s, 1.5f, TEXT_BOTTOM, clip, &pen, 100, &q) == GLYPH_PLACED) {
                    VScreenVertex v[6];
                    const uint32_t corners[4] = {1, 2, 3, 4};
                    WriteQuadVertices(q, corners, 1.25f, 0.75f, v);
                }
            }
        }
    }
    // The bytes after the first as a raw log line (no terminator inside).
    std::string raw;
    for (size_t i = 1; i < size && i < 3 * LOG_LINE_BYTES; ++i)
        raw.push_back(data[i] ? (char)data[i] : '\t');
    VGlyphTable any = {};
    any.Height = 1;
    for (int c = 0; c < GLYPH_CHARS; ++c)
        any.Glyphs[c].Advance = (uint8_t)c;
    GlyphStringWidth(any, raw.c_str(), 10, 1);
    size_t capacity = 3 + (size > 0 ? data[0] : 0) * 40;
    std::vector<char> out(capacity);
    size_t n = LogExpandLine(out.data(), capacity, raw.c_str());
    if (n >= capacity || out[n] != 0)
        __builtin_trap();
    int length, breaks;
    LogStoredSize(out.data(), &length, &breaks);
    return 0;
}
