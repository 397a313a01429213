// VFont: immediate text on bitmap fonts.
//
// A font page is a .tex texture whose extra block carries the glyph table
// (vglyph.h), looked up through the device object as "NAME__CODEPAGE" and
// then as the bare name, so a code page can have its own glyphs.  DrawChar
// places one glyph at the pen and appends its six vertices to the page's
// dynamic vertex buffer; Flush draws every page's batch in one call and
// empties the queues.  A batch holds at most 500 glyphs a page: a glyph past
// that is not drawn (its pen still moves), so nothing is written past a
// buffer.  Used to paint the ship inscription into a render target.
//
// The owner sets pen, size, scale, colour, flags, page and clip rectangle
// directly.  Every byte of a string is a character 0 to 255.
#pragma once

#include "vglyph.h"

struct DSpace;
struct DTexture;
struct DDynVertexBuffer;

// The page texture of a font name ("%s__%u" with the code page, then the
// bare name) and its glyph table; false (nothing kept) when the texture is
// missing or its table is refused.
bool LoadFontPage(DSpace* ds, const char* name, DTexture** texture, VGlyphTable* table);

struct VFont {
    virtual ~VFont();

    DSpace* Device = nullptr;
    float ScreenScaleX = 1, ScreenScaleY = 1;
    float PenX = 0, PenY = 0;
    int Flags = 0;
    int Page = 0;
    float Size = 0;
    float Scale = 1;
    float Colour[4] = {};
    VClipRect Clip = FULL_SCREEN_CLIP;
    DTexture* Pages[TEXT_PAGES] = {};
    VGlyphTable* Tables[TEXT_PAGES] = {};
    DDynVertexBuffer* Buffers[TEXT_PAGES] = {};
    int Queued[TEXT_PAGES] = {};   // vertices of the current batch
    int PageCount = 0;

    VFont() = default;
    VFont(const VFont&) = delete;
    VFont& operator=(const VFont&) = delete;

    bool Init(DSpace* device);
    bool AddPage(const char* name);
    void DrawString(const char* text);
    void DrawChar(int c);
    float StringWidth(const char* text);
    void Flush();
};
