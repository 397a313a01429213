// The font maker: renders a TrueType font into a .tex font page of the
// viewer (a white A8R8G8B8 image whose alpha is the glyphs' coverage, with
// the glyph table of vglyph.h as its extra block).
//
// It lives with the viewer because its output is the viewer's own font
// format and nothing else reads it; it is a build-time generator (fonts
// for the sample game folder and for the tests), not part of the programs.
//
// Layout: the design height H is the pixel height asked for; every glyph
// gets a cell of (advance + 2 X) x (H + 2 Y) texels, packed in rows into an
// image 512 texels wide (the height the next power of two), so that the
// quads of the glyph geometry, which overhang the advance box by X and Y,
// show exactly their cells.  The glyph is drawn with its origin X texels in
// from the cell's left and its baseline at Y + the font's ascent.  Byte
// values follow a code page: 1252 (Western) maps 0x80 to 0x9F through its
// table and the rest to the same Unicode value.  Characters the font lacks,
// and the control characters, get advance 0.
//
// The image goes through the project's texture converter as an artist's
// image would: a TGA with its ".aux" side file next to it, then Convert and
// Save; the two intermediate files are removed afterwards.
#pragma once

#include "vglyph.h"

#include <cstdint>
#include <vector>

struct VFontMakerOptions {
    int PixelHeight = 24;    // H, 1 to 255
    int OverhangX = 2;       // X
    int OverhangY = 1;       // Y
    int CodePage = 1252;
    int AtlasWidth = 512;
};

// The rendered page in memory: pixels 0xAARRGGBB, rows top to bottom.
struct VFontImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    VGlyphTable Table = {};
};

// The Unicode value of byte c in a code page; 0 when it has none or the
// code page is unknown.
uint32_t CodePageToUnicode(int codePage, int c);
// Renders the font from its file bytes; false with a reason in *error.
bool RenderFontPage(const uint8_t* ttf, size_t size, const VFontMakerOptions& options, VFontImage* out,
                    const char** error);
// Renders the font file and writes `texPath` through the texture converter.
bool MakeFontFile(const char* ttfPath, const char* texPath, const VFontMakerOptions& options, const char** error);
