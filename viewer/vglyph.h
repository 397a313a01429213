// The portable half of the viewer's text: the glyph table that a font
// texture carries in its extra block, the glyph geometry shared by VFont and
// VScreenText, the six screen vertices of a quad, the corner colours of a
// box, the slot lists of the vertex buffers and the per-glyph animation
// rules of the text layer.
//
// Glyph table (the first 4355 bytes of the extra block, little-endian):
//    0  uint8  H, the design height in font units (text size scales by size / H)
//    1  uint8  X, horizontal overhang of every quad, font units, both sides
//    2  uint8  Y, vertical overhang, above and below
//    3 + 17 c  uint8 advance of character c (0: not drawn, pen stays)
//    4 + 17 c  float u0, v0, u1, v1 (left, top, right, bottom)
// The floats sit at odd offsets: they are read with memcpy.  A table whose H
// is 0 would scale text by an infinite factor and is refused.
//
// Everything is in the virtual screen of 1024 x 768 units; vertices are in
// pixels, the virtual units times the device's screen scale factors.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    GLYPH_TABLE_SIZE = 4355,
    GLYPH_ENTRY = 17,
    GLYPH_CHARS = 256,
    TEXT_PAGES = 10,           // font pages per text object
    TEXT_PAGE_VERTICES = 3000, // 500 glyph slots of six vertices
    TEXT_PAGE_SLOTS = 500,
    TEXT_BOX_VERTICES = 300,   // 50 boxes
    TEXT_BOX_SLOTS = 50,
    SCREEN_FVF = 0x144,        // XYZRHW | DIFFUSE | TEX1
};

// The virtual screen.
const float VIRTUAL_WIDTH = 1024.0f;
const float VIRTUAL_HEIGHT = 768.0f;

// Alignment flags.
enum : int {
    TEXT_CENTRE = 1,
    TEXT_RIGHT = 2,
    TEXT_VCENTRE = 4,
    TEXT_BOTTOM = 8,
};

struct VGlyph {
    uint8_t Advance;
    float U0, V0, U1, V1;
};

struct VGlyphTable {
    uint8_t Height;
    uint8_t OverX;
    uint8_t OverY;
    VGlyph Glyphs[GLYPH_CHARS];
};

// False when the block is GLYPH_TABLE_SIZE - 1 bytes or smaller, or its
// height is 0.
bool ReadGlyphTable(const uint8_t* extra, size_t size, VGlyphTable* table);
void WriteGlyphTable(const VGlyphTable& table, uint8_t out[GLYPH_TABLE_SIZE]);

struct VClipRect {
    float X0, Y0, X1, Y1;
};
const VClipRect FULL_SCREEN_CLIP = {0, 0, VIRTUAL_WIDTH, VIRTUAL_HEIGHT};

// A quad in virtual units with its texture coordinates.
struct VGlyphQuad {
    float X0, Y0, X1, Y1;
    float U0, V0, U1, V1;
};

// Clips a quad to the rectangle, its texture coordinates cut by the same
// fraction; false (quad untouched) when it lies wholly outside.
bool ClipGlyphQuad(VGlyphQuad* quad, const VClipRect& clip);

enum GlyphPlacement {
    GLYPH_SKIPPED = 0,   // outside 0 to 255 or advance 0: pen unchanged
    GLYPH_CLIPPED = 1,   // the pen moved, nothing to draw
    GLYPH_PLACED = 2,    // the pen moved, *quad is to be drawn
};
// Places character c at (*penX, penY): the quad (clipped) and the pen's new
// x.  flags 4 and 8 lift the quad by half or the whole size.
GlyphPlacement PlaceGlyph(const VGlyphTable& table, int c, float size, float scale, int flags,
                          const VClipRect& clip, float* penX, float penY, VGlyphQuad* quad);
// The sum of the advances, times size / H times scale; every byte of the
// text is a character 0 to 255.
float GlyphStringWidth(const VGlyphTable& table, const char* text, float size, float scale);
// Where a string starts for the horizontal flags (1 centre, 2 right).
float AlignedPenX(float penX, int flags, float width);

// Four float channels as ARGB bytes: clamped to [0, 1], times 255, plus 0.5,
// truncated.
uint32_t ColourToArgb(const float colour[4]);

// The pre-transformed screen vertex (28 bytes).
struct VScreenVertex {
    float X, Y, Z, Rhw;
    uint32_t Colour;
    float U, V;
};
static_assert(sizeof(VScreenVertex) == 28, "screen vertex layout");

// Corner order of the colour arguments below.
enum { CORNER_TL, CORNER_TR, CORNER_BL, CORNER_BR };
// Two triangles in screen pixels: bottom-left, top-left, bottom-right, then
// bottom-right, top-left, top-right.
void WriteQuadVertices(const VGlyphQuad& quad, const uint32_t corners[4], float scaleX, float scaleY,
                       VScreenVertex out[6]);
// Rewrites the colours of six vertices written by WriteQuadVertices.
void WriteQuadColours(const uint32_t corners[4], VScreenVertex out[6]);
// A freed slot: every vertex at x = -1000, everything else zero.
void WriteHiddenQuad(VScreenVertex out[6]);
// The corners of a box: the colour, its alpha where the mask bit is set and
// 0 where it is clear (1 top-left, 2 top-right, 4 bottom-left, 8
// bottom-right); alphaFactor scales the alpha first.
void BoxCornerColours(const float colour[4], int mask, float alphaFactor, uint32_t out[4]);
// Four equal corners of a glyph colour with its alpha scaled.
void GlyphCornerColours(const float colour[4], float alphaFactor, uint32_t out[4]);

// The slots of one vertex buffer: the most recently freed slot first, then
// the next one never used; -1 when the buffer is full.
struct VSlotList {
    int Capacity;
    int End;          // slots 0 .. End - 1 have been handed out
    int FreeHead;     // -1: none freed
    int Links[TEXT_PAGE_SLOTS];

    void Init(int capacity);
    int Take();
    void Give(int slot);
    int FreeCount() const;
};

// The layer's blink toggle and pulse value.
struct VBlinkState {
    bool Phase;
    int Countdown;
    float Pulse;

    void Init();
    // The toggle flips when its countdown runs out and counts 2 updates
    // again (4 when dt is below 0.02 s); the pulse falls by 1.4 per second
    // and wraps back to 1 below 0.
    void Step(float dt);
};

// The timing of one visible glyph or box.
struct VGlyphAnim {
    float AppearDelay;  // blinks (invisible on every other phase) while > 0
    float BlinkTime;    // pulses while > 0, after the appear delay
    int BlinkRate;
    float FadeIn, FadeElapsed;
    float FadeOutTotal, FadeOutLeft;
    bool Fading;        // fading out for removal
    float LastFactor;   // the alpha factor its vertices hold (1 when written)
};
enum AnimResult { ANIM_UNCHANGED, ANIM_CHANGED, ANIM_FREE };
// One update: the alpha factor for the base colour in *factor.  A glyph
// whose factor differs from the one its vertices hold is ANIM_CHANGED, so
// a glyph comes back to its full colour when its blinking ends.
AnimResult StepGlyphAnim(VGlyphAnim* anim, float dt, const VBlinkState& blink, float* factor);
