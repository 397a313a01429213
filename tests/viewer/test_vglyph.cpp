// Glyph tables and glyph geometry, the screen vertices of quads and boxes,
// the slot lists, the text layer's timing rules, and the font maker's
// output read back through the viewer's own reader.
#include "dtexfile.h"
#include "fontfixtures.h"
#include "hstest.h"
#include "vfontmaker.h"
#include "vglyph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

#if defined(_WIN32)
// Wine by default shows the Unix root as drive Z:, so a Windows build run under it opens the same
// font file as the other branch.
const char DEJAVU_MONO[] = "Z:/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
#else
const char DEJAVU_MONO[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
#endif

// Each entry is a character, its advance in table units, then U0, V0, U1, V1. The fractions are
// exact in binary, which lets the tests compare them with EXPECT_EQ. Characters not listed here,
// such as 'B', end up with advance 0.
const FixtureGlyph GLYPHS[] = {
    {'A', 10, 0.125f, 0.25f, 0.375f, 0.5f},
    {'i', 4, 0.5f, 0.0f, 0.5625f, 0.25f},
    {0xE9, 6, 0.0f, 0.5f, 0.25f, 0.75f},   // e acute in code page 1252
    {255, 7, 0.75f, 0.75f, 1.0f, 1.0f},
};

// The table goes through the real reader instead of being filled in directly, so the geometry
// tests work on what the viewer would load. The arguments are the height and the two overhangs.
VGlyphTable Table(uint8_t h = 20, uint8_t x = 2, uint8_t y = 1)
{
    std::string bytes = GlyphTableBytes(h, x, y, GLYPHS, 4);
    VGlyphTable t;
    EXPECT_TRUE(ReadGlyphTable((const uint8_t*)bytes.data(), bytes.size(), &t));
    return t;
}

TEST(GlyphTable, SizeAndHeightChecks)
{
    // 4355 is the smallest accepted size: 3 leading bytes for the height and overhangs, plus 256
    // glyphs of 17 bytes (an advance byte and four floats). Longer data is accepted, but a height
    // of 0 is refused at any size, since sizes are scaled by size / height.
    struct Case {
        size_t size;
        uint8_t height;
        bool ok;
    } cases[] = {{4354, 20, false}, {4355, 20, true}, {8000, 20, true}, {4355, 0, false}, {3, 20, false},
                 {0, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The builder gets at least 3 bytes to write its leading values into, but the reader is
        // still told c.size, so the 0 case really tests an empty block.
        std::string bytes = GlyphTableBytes(c.height, 1, 1, GLYPHS, 4, c.size < 3 ? 3 : c.size);
        VGlyphTable t;
        EXPECT_EQ(ReadGlyphTable((const uint8_t*)bytes.data(), c.size, &t), c.ok);
    }
    VGlyphTable t;
    EXPECT_FALSE(ReadGlyphTable(nullptr, 5000, &t));
}

TEST(GlyphTable, UnalignedFloatsAndTheLastCharacter)
{
    // The buffer starts one byte off its alignment, as an extra block does.
    std::string bytes = " " + GlyphTableBytes(20, 2, 1, GLYPHS, 4);
    VGlyphTable t;
    ASSERT_TRUE(ReadGlyphTable((const uint8_t*)bytes.data() + 1, bytes.size() - 1, &t));
    EXPECT_EQ(t.Height, 20);
    EXPECT_EQ(t.OverX, 2);
    EXPECT_EQ(t.OverY, 1);
    EXPECT_EQ(t.Glyphs[(int)'A'].Advance, 10);
    EXPECT_EQ(t.Glyphs[(int)'A'].U0, 0.125f);
    EXPECT_EQ(t.Glyphs[(int)'A'].V1, 0.5f);
    // 255 is the last entry, so a reader that stopped one glyph early would fail here.
    EXPECT_EQ(t.Glyphs[255].Advance, 7);
    EXPECT_EQ(t.Glyphs[255].U1, 1.0f);
    EXPECT_EQ(t.Glyphs[(int)'B'].Advance, 0);
    // Written back, the same bytes.
    uint8_t out[GLYPH_TABLE_SIZE];
    // The byte comparison also covers the glyphs that the fixture left out and the exact bits of
    // the floats.
    WriteGlyphTable(t, out);
    EXPECT_EQ(std::memcmp(out, bytes.data() + 1, GLYPH_TABLE_SIZE), 0);
}

TEST(GlyphGeometry, QuadAndPen)
{
    // For the plain row, x runs from 100 - 4 = 96 to 100 + 20 + 4 = 124 and y from 200 - 2 = 198
    // to 200 + 40 + 2 = 242. The overhangs widen the quad but not the step, so the pen moves by
    // the advance alone, to 120. A scale of 0.5 halves both the advance and the x overhang. The
    // row for -23 is what character 0xE9 becomes when read as a signed char.
    VGlyphTable t = Table();  // H 20, X 2, Y 1
    struct Case {
        const char* what;
        int c;
        float size, scale;
        int flags;
        GlyphPlacement result;
        float x0, y0, x1, y1, pen;
    } cases[] = {
        // k = size / H = 2: overhangs 4 and 2, advance 20.
        {"plain", 'A', 40, 1, 0, GLYPH_PLACED, 96, 198, 124, 242, 120},
        {"scale stretches x only", 'A', 40, 0.5f, 0, GLYPH_PLACED, 98, 198, 112, 242, 110},
        {"flag 4 lifts by half the size", 'A', 40, 1, TEXT_VCENTRE, GLYPH_PLACED, 96, 178, 124, 222, 120},
        {"flag 8 lifts by the size", 'A', 40, 1, TEXT_BOTTOM, GLYPH_PLACED, 96, 158, 124, 202, 120},
        {"advance 0 is skipped", 'B', 40, 1, 0, GLYPH_SKIPPED, 0, 0, 0, 0, 100},
        {"below 0 is skipped", -23, 40, 1, 0, GLYPH_SKIPPED, 0, 0, 0, 0, 100},
        {"past 255 is skipped", 256, 40, 1, 0, GLYPH_SKIPPED, 0, 0, 0, 0, 100},
        {"character 233", 0xE9, 20, 1, 0, GLYPH_PLACED, 98, 199, 108, 221, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float pen = 100;
        VGlyphQuad q = {};
        EXPECT_EQ(PlaceGlyph(t, c.c, c.size, c.scale, c.flags, FULL_SCREEN_CLIP, &pen, 200, &q), c.result);
        EXPECT_FLOAT_EQ(pen, c.pen);
        // Only a placed glyph has a quad to compare; for the skipped rows the unmoved pen above is
        // the whole check.
        if (c.result != GLYPH_PLACED)
            continue;
        EXPECT_FLOAT_EQ(q.X0, c.x0);
        EXPECT_FLOAT_EQ(q.Y0, c.y0);
        EXPECT_FLOAT_EQ(q.X1, c.x1);
        EXPECT_FLOAT_EQ(q.Y1, c.y1);
    }
}

TEST(GlyphGeometry, ClippingCutsTextureCoordinates)
{
    // Without overhangs the quad is exactly advance by size, which keeps the cut fractions simple.
    VGlyphTable t = Table(20, 0, 0);
    // 'A' at size 20: a 10 x 20 quad at (100, 200), u 0.125-0.375, v 0.25-0.5.
    VClipRect clip = {105, 0, 1024, 210};
    float pen = 100;
    VGlyphQuad q;
    ASSERT_EQ(PlaceGlyph(t, 'A', 20, 1, 0, clip, &pen, 200, &q), GLYPH_PLACED);
    EXPECT_FLOAT_EQ(q.X0, 105);
    // The clip edge at 105 removes 5 of the 10 pixels, so U0 moves half way: 0.125 + 0.5 * 0.25 =
    // 0.25. The bottom edge at 210 removes 10 of 20, which brings V1 to 0.375 in the same way.
    EXPECT_FLOAT_EQ(q.U0, 0.25f);
    EXPECT_FLOAT_EQ(q.U1, 0.375f);
    EXPECT_FLOAT_EQ(q.Y1, 210);
    EXPECT_FLOAT_EQ(q.V1, 0.375f);
    EXPECT_FLOAT_EQ(q.V0, 0.25f);
    // Wholly outside: nothing to draw, but the pen moves.
    pen = 0;
    // A clipped glyph differs from a skipped one in that its advance still counts; otherwise the
    // visible rest of a string would shift as its start leaves the clip area.
    EXPECT_EQ(PlaceGlyph(t, 'A', 20, 1, 0, clip, &pen, 200, &q), GLYPH_CLIPPED);
    EXPECT_FLOAT_EQ(pen, 10);
    // Touching the edge counts as outside.
    pen = 95;
    // The quad spans 95 to 105, so its right edge meets the clip's left edge and no width is left.
    EXPECT_EQ(PlaceGlyph(t, 'A', 20, 1, 0, clip, &pen, 200, &q), GLYPH_CLIPPED);
}

TEST(GlyphGeometry, WidthsAndAlignment)
{
    VGlyphTable t = Table();
    // Bytes above 0x7F are characters 128 to 255, not negative numbers.
    EXPECT_FLOAT_EQ(GlyphStringWidth(t, "AiA", 40, 1), 48);
    // (6 + 7) * 0.5 = 6.5. In the next line the two 'B's add nothing, which leaves 10 + 10.
    EXPECT_FLOAT_EQ(GlyphStringWidth(t, "\xE9\xFF", 20, 0.5f), 6.5f);
    EXPECT_FLOAT_EQ(GlyphStringWidth(t, "ABBA", 20, 1), 20);
    EXPECT_FLOAT_EQ(GlyphStringWidth(t, "", 20, 1), 0);
    EXPECT_FLOAT_EQ(AlignedPenX(500, TEXT_CENTRE, 100), 450);
    EXPECT_FLOAT_EQ(AlignedPenX(500, TEXT_RIGHT, 100), 400);
    EXPECT_FLOAT_EQ(AlignedPenX(500, 0, 100), 500);

    // A right-aligned string at 1022 ends at 1022, whatever its length.
    for (const char* text : {"A", "AiAiA", "\xE9iAAAAAAAA"}) {
        // In the last string the 'i' ends the hex escape; an 'A' there would be taken as a further
        // hex digit.
        float pen = AlignedPenX(1022, TEXT_RIGHT, GlyphStringWidth(t, text, 30, 1));
        VGlyphQuad q;
        // The bytes are walked as unsigned, matching how the width was measured. As a signed char
        // 0xE9 would be negative and skipped, and the pen would stop short of 1022.
        for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
            PlaceGlyph(t, *p, 30, 1, TEXT_RIGHT, FULL_SCREEN_CLIP, &pen, 100, &q);
        EXPECT_NEAR(pen, 1022, 1e-3) << text;
    }
}

TEST(GlyphGeometry, BottomAlignedLinesUpwardsNeverOverlap)
{
    VGlyphTable t = Table(20, 0, 0);
    float previousTop = 758;
    for (int line = 0; line < 8; ++line) {
        float pen = 10;
        VGlyphQuad q;
        ASSERT_EQ(PlaceGlyph(t, 'A', 16, 1, TEXT_BOTTOM, FULL_SCREEN_CLIP, &pen, 758 - 16.0f * line, &q), GLYPH_PLACED);
        EXPECT_FLOAT_EQ(q.Y1, 758 - 16.0f * line);
        EXPECT_LE(q.Y1, previousTop);
        previousTop = q.Y0;
    }
}

TEST(ScreenVertices, TrianglesCornersAndColours)
{
    VGlyphQuad q = {10, 20, 30, 60, 0.1f, 0.2f, 0.3f, 0.4f};
    const uint32_t corners[4] = {0x11, 0x22, 0x33, 0x44};  // TL TR BL BR
    VScreenVertex v[6];
    // The factors scale x by 0.5 and y by 2, so the corners land at x 5 and 15, y 40 and 120.
    // Corner colours come in as TL TR BL BR, but the vertices go out as BL TL BR, BR TL TR.
    WriteQuadVertices(q, corners, 0.5f, 2, v);
    struct Want {
        float x, y, u, v;
        uint32_t colour;
    } want[6] = {
        {5, 120, 0.1f, 0.4f, 0x33}, {5, 40, 0.1f, 0.2f, 0x11},  {15, 120, 0.3f, 0.4f, 0x44},
        {15, 120, 0.3f, 0.4f, 0x44}, {5, 40, 0.1f, 0.2f, 0x11}, {15, 40, 0.3f, 0.2f, 0x22},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].X, want[i].x);
        EXPECT_FLOAT_EQ(v[i].Y, want[i].y);
        EXPECT_FLOAT_EQ(v[i].U, want[i].u);
        EXPECT_FLOAT_EQ(v[i].V, want[i].v);
        EXPECT_EQ(v[i].Colour, want[i].colour);
        EXPECT_EQ(v[i].Z, 0.0f);
        EXPECT_EQ(v[i].Rhw, 1.0f);
    }
    const uint32_t other[4] = {1, 2, 3, 4};
    // Recolouring must leave positions alone, which the check on X below confirms. Vertex 0 is the
    // bottom left corner (3) and vertex 5 the top right (2).
    WriteQuadColours(other, v);
    EXPECT_EQ(v[0].Colour, 3u);
    EXPECT_EQ(v[5].Colour, 2u);
    EXPECT_FLOAT_EQ(v[5].X, 15);
    // Hiding collapses all six vertices onto one point left of the screen, so the slot keeps its
    // place in the buffer and draws nothing.
    WriteHiddenQuad(v);
    for (const VScreenVertex& h : v) {
        EXPECT_EQ(h.X, -1000.0f);
        EXPECT_EQ(h.Y, 0.0f);
        EXPECT_EQ(h.Colour, 0u);
        EXPECT_EQ(h.Rhw, 0.0f);
    }
}

TEST(ScreenVertices, ColourBytes)
{
    // Input is red, green, blue, alpha; output puts alpha in the top byte. Values are clamped and
    // then rounded to the nearest step: 0.5 * 255 = 127.5 gives 0x80, 0.002 * 255 = 0.51 gives 1
    // and 0.001 * 255 gives 0. NaN becomes 0.
    struct Case {
        float c[4];
        uint32_t argb;
    } cases[] = {
        {{1, 0, 0, 1}, 0xFFFF0000u},
        {{2, -1, 0.5f, 0.5f}, 0x80FF0080u},
        {{0.002f, 0.001f, 1.0f / 255, 0}, 0x00010001u},
        {{NAN, 0, 0, 1}, 0xFF000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColourToArgb(c.c), c.argb) << std::hex << c.argb;
}

TEST(ScreenVertices, BoxCornerMasks)
{
    const float green[4] = {0, 1, 0, 1};
    // The bits are 1 for TL, 2 for TR, 4 for BL and 8 for BR, so 9 is the TL to BR diagonal. A
    // corner that is not in the mask keeps its colour and loses only its alpha, so the blend
    // across the box fades out without darkening.
    struct Case {
        int mask;
        uint32_t tl, tr, bl, br;
    } cases[] = {
        {15, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u},
        {3, 0xFF00FF00u, 0xFF00FF00u, 0x0000FF00u, 0x0000FF00u},
        {9, 0xFF00FF00u, 0x0000FF00u, 0x0000FF00u, 0xFF00FF00u},
        {0, 0x0000FF00u, 0x0000FF00u, 0x0000FF00u, 0x0000FF00u},
    };
    for (const Case& c : cases) {
        uint32_t out[4];
        BoxCornerColours(green, c.mask, 1, out);
        EXPECT_EQ(out[CORNER_TL], c.tl) << c.mask;
        EXPECT_EQ(out[CORNER_TR], c.tr) << c.mask;
        EXPECT_EQ(out[CORNER_BL], c.bl) << c.mask;
        EXPECT_EQ(out[CORNER_BR], c.br) << c.mask;
    }
    uint32_t half[4];
    BoxCornerColours(green, 15, 0.5f, half);
    EXPECT_EQ(half[0], 0x8000FF00u);
}

TEST(SlotList, RecentlyFreedFirstThenNewAndNeverPastCapacity)
{
    VSlotList s;
    s.Init(4);
    EXPECT_EQ(s.Take(), 0);
    EXPECT_EQ(s.Take(), 1);
    EXPECT_EQ(s.Take(), 2);
    s.Give(0);
    s.Give(2);
    // Slots 0 and 2 were given back and slot 3 was never used, which makes three. Freed slots come
    // back last in, first out, before the unused one.
    EXPECT_EQ(s.FreeCount(), 3);
    EXPECT_EQ(s.Take(), 2);
    EXPECT_EQ(s.Take(), 0);
    EXPECT_EQ(s.Take(), 3);
    EXPECT_EQ(s.Take(), -1);
    EXPECT_EQ(s.FreeCount(), 0);
    // A slot never handed out is not taken back.
    s.Give(7);
    // -1 is what Take returns when the list is full, so handing it back must change nothing.
    s.Give(-1);
    EXPECT_EQ(s.Take(), -1);
    // A capacity past the link table is cut to it.
    s.Init(100000);
    EXPECT_EQ(s.Capacity, (int)TEXT_PAGE_SLOTS);
}

TEST(Blink, ToggleAndPulse)
{
    VBlinkState b;
    b.Init();
    std::vector<bool> phases;
    for (int i = 0; i < 8; ++i) {
        b.Step(0.05f);
        phases.push_back(b.Phase);
    }
    // Flips every second update at 0.05 s steps.
    EXPECT_EQ(phases, (std::vector<bool>{false, true, true, false, false, true, true, false}));
    // Below 0.02 s it flips every fourth.
    b.Init();
    phases.clear();
    for (int i = 0; i < 10; ++i) {
        b.Step(0.01f);
        phases.push_back(b.Phase);
    }
    // The first flip comes on the second update after Init, as in the run above; after that the
    // phase holds for four updates.
    EXPECT_EQ(phases, (std::vector<bool>{false, true, true, true, true, false, false, false, false, true}));
    // The pulse falls by 1.4 a second and wraps back to 1 below 0.
    b.Init();
    b.Step(0.5f);
    // 1 - 0.5 * 1.4 = 0.3. The next step would reach -0.05, and the pulse then restarts at exactly
    // 1 without carrying the remainder over.
    EXPECT_NEAR(b.Pulse, 0.3f, 1e-6);
    b.Step(0.25f);
    EXPECT_EQ(b.Pulse, 1.0f);
}

TEST(GlyphAnim, FadesBlinksAndRemoval)
{
    // Step is not called on these two, so their phases stay as set and the pulse stays at the 1
    // that Init gives it.
    VBlinkState on, off;
    on.Init();
    on.Phase = true;
    off.Init();
    off.Phase = false;
    struct Step {
        float dt;
        const VBlinkState* blink;
        AnimResult result;
        float factor;
    };
    // In the fade-out case 2 seconds are left of 2, so the factors are 1.5 / 2 = 0.75 and 0.5 / 2
    // = 0.25 before the glyph is freed. In the appear case the 0.2 second delay runs out during
    // the third step, which still obeys the phase and hides; the fourth shows the glyph although
    // the phase is off. Blinking likewise returns to full colour one step after its 0.15 seconds
    // end.
    struct Case {
        const char* what;
        VGlyphAnim anim;
        std::vector<Step> steps;
    } cases[] = {
        {"plain glyphs keep their colours", {0, 0, 1, 0, 0, 0, 0, false, 1}, {{0.1f, &on, ANIM_UNCHANGED, 1}}},
        {"fade-in grows to full and stops",
         {0, 0, 1, 1, 0, 0, 0, false, 0},
         {{0.25f, &on, ANIM_CHANGED, 0.25f}, {0.5f, &on, ANIM_CHANGED, 0.75f}, {0.5f, &on, ANIM_CHANGED, 1},
          {0.5f, &on, ANIM_UNCHANGED, 1}}},
        {"fade-out scales by the time left, then frees",
         {0, 0, 1, 0, 0, 2, 2, true, 1},
         {{0.5f, &on, ANIM_CHANGED, 0.75f}, {1, &on, ANIM_CHANGED, 0.25f}, {0.5f, &on, ANIM_FREE, 0}}},
        {"appear delay hides on every other phase, then shows steadily",
         {0.2f, 0, 1, 0, 0, 0, 0, false, 1},
         {{0.1f, &off, ANIM_CHANGED, 0}, {0.05f, &on, ANIM_CHANGED, 1}, {0.1f, &off, ANIM_CHANGED, 0},
          {0.1f, &off, ANIM_CHANGED, 1}, {0.1f, &off, ANIM_UNCHANGED, 1}}},
        {"blinking pulses and returns to full colour when it ends",
         {0, 0.15f, 2, 0, 0, 0, 0, false, 1},
         {{0.1f, &on, ANIM_CHANGED, (std::fmod(1.0f * 2, 1.001f) + 1) / 2},
          {0.1f, &on, ANIM_UNCHANGED, (std::fmod(1.0f * 2, 1.001f) + 1) / 2},
          {0.1f, &on, ANIM_CHANGED, 1}}},
    };
    // The case is taken by non-const reference because each step changes its anim, and later steps
    // depend on what earlier ones left there.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            float factor = -1;
            EXPECT_EQ(StepGlyphAnim(&c.anim, c.steps[i].dt, *c.steps[i].blink, &factor), c.steps[i].result);
            // A freed glyph has no colour to draw, so the factor in its row is only a filler.
            if (c.steps[i].result != ANIM_FREE)
                EXPECT_NEAR(factor, c.steps[i].factor, 1e-5);
        }
    }
}

TEST(FontMaker, CodePage1252)
{
    // 0 stands for "no character": it answers for bytes that 1252 leaves undefined (0x81), for
    // values beyond a byte, and for a code page that is not supported, even for 'A'.
    EXPECT_EQ(CodePageToUnicode(1252, 'A'), (uint32_t)'A');
    EXPECT_EQ(CodePageToUnicode(1252, 0x80), 0x20ACu);
    EXPECT_EQ(CodePageToUnicode(1252, 0x81), 0u);
    EXPECT_EQ(CodePageToUnicode(1252, 0xE9), 0xE9u);
    EXPECT_EQ(CodePageToUnicode(1252, 300), 0u);
    EXPECT_EQ(CodePageToUnicode(437, 'A'), 0u);
}

// The coverage (alpha) of the font image at texel (x, y).
int Alpha(const VFontImage& image, int x, int y) { return (int)(image.Pixels[(size_t)y * image.Width + x] >> 24); }

TEST(FontMaker, RendersDejaVuIntoCellsTheReaderAccepts)
{
    size_t size = 0;
    FILE* f = std::fopen(DEJAVU_MONO, "rb");
    ASSERT_NE(f, nullptr) << "fonts-dejavu-core is not installed";
    std::vector<uint8_t> ttf;
    // fgetc needs an int, since in a narrower type a 0xFF byte of the font could be mistaken for
    // EOF.
    int ch;
    while ((ch = std::fgetc(f)) != EOF)
        ttf.push_back((uint8_t)ch);
    std::fclose(f);
    size = ttf.size();

    VFontMakerOptions options;
    options.PixelHeight = 32;
    VFontImage image;
    const char* error = nullptr;
    ASSERT_TRUE(RenderFontPage(ttf.data(), size, options, &image, &error)) << error;
    EXPECT_EQ(image.Width, 512);
    // A power of two shares no bits with the number below it: 256 & 255 is 0, while 384 & 383 is
    // 256.
    EXPECT_EQ(image.Height & (image.Height - 1), 0) << "a power of two";

    uint8_t bytes[GLYPH_TABLE_SIZE];
    WriteGlyphTable(image.Table, bytes);
    VGlyphTable t;
    ASSERT_TRUE(ReadGlyphTable(bytes, sizeof bytes, &t));
    EXPECT_EQ(t.Height, 32);
    EXPECT_EQ(t.OverX, 2);
    EXPECT_EQ(t.OverY, 1);
    // A monospaced font: one advance for every drawn character.
    int advance = t.Glyphs[(int)'M'].Advance;
    // Without this lower bound a table of nothing but zero advances would pass the equality checks
    // below.
    EXPECT_GT(advance, 10);
    for (int c : {(int)'A', (int)'i', (int)' ', (int)'0', (int)'~', 0xE9, 0x80})
        EXPECT_EQ(t.Glyphs[c].Advance, advance) << c;
    // Control characters, DEL and bytes the code page leaves out are not drawn.
    for (int c : {0, 9, 31, 0x7F, 0x81, 0x8D})
        EXPECT_EQ(t.Glyphs[c].Advance, 0) << c;

    // Each cell is advance + 2 X by H + 2 Y texels, and only its glyph's ink
    // lies in it: '|' inks its centre column, ' ' inks nothing.
    for (int c : {(int)'|', (int)' ', (int)'_'}) {
        const VGlyph& g = t.Glyphs[c];
        // Texture coordinates are turned back into texels by rounding, because the float product
        // may fall just short of a whole number and truncation would then lose a texel.
        int x0 = (int)std::lround(g.U0 * image.Width), y0 = (int)std::lround(g.V0 * image.Height);
        int x1 = (int)std::lround(g.U1 * image.Width), y1 = (int)std::lround(g.V1 * image.Height);
        // The overhangs are 2 and 1 on each side, so a cell is the advance plus 4 wide and 32 + 2
        // = 34 high.
        EXPECT_EQ(x1 - x0, advance + 4) << c;
        EXPECT_EQ(y1 - y0, 34) << c;
        int ink = 0, centre = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                ink += Alpha(image, x, y) > 128;
                // The centre column is counted from the cell's left edge past the 2 texel
                // overhang. The threshold of 128 leaves out the faint edges of antialiased
                // strokes.
                centre += x == x0 + 2 + advance / 2 && Alpha(image, x, y) > 128;
            }
        if (c == ' ')
            EXPECT_EQ(ink, 0);
        else
            EXPECT_GT(ink, 10) << c;
        if (c == '|')
            EXPECT_GT(centre, 20) << "the bar runs down the cell's middle";
    }
    // The pixels are white; only alpha carries the glyphs.
    for (uint32_t p : image.Pixels)
        ASSERT_EQ(p & 0xFFFFFF, 0xFFFFFFu);
}

TEST(FontMaker, RefusesWhatItCannotMake)
{
    VFontImage image;
    // Starting at null shows that a refusal sets a message.
    const char* error = nullptr;
    const uint8_t junk[64] = {1, 2, 3};
    VFontMakerOptions options;
    EXPECT_FALSE(RenderFontPage(junk, sizeof junk, options, &image, &error));
    EXPECT_NE(error, nullptr);
    options.PixelHeight = 0;
    EXPECT_FALSE(RenderFontPage(junk, sizeof junk, options, &image, &error));
    options.PixelHeight = 24;
    options.CodePage = 850;
    EXPECT_FALSE(RenderFontPage(junk, sizeof junk, options, &image, &error));
    EXPECT_FALSE(MakeFontFile("no such font.ttf", "out.tex", VFontMakerOptions(), &error));
}

} // namespace

namespace {

// The maker's file: a .tex whose extra block is exactly a glyph table the
// reader accepts, with the image it describes.
TEST(FontMaker, WritesATexFileWithTheTableAsItsExtraBlock)
{
    std::string dir = HsScratchFolder("makefont");
    std::string path = dir + HsSep() + "ocr.tex";
    VFontMakerOptions options;
    options.PixelHeight = 20;
    const char* error = nullptr;
    ASSERT_TRUE(MakeFontFile(DEJAVU_MONO, path.c_str(), options, &error)) << error;
    std::string file = HsReadFile(path);
    DTexHeader header;
    ASSERT_TRUE(TexReadHeader((const uint8_t*)file.data(), file.size(), &header));
    // The extra block's offset and size must be checked against the file size before they are used
    // to point into the buffer further down.
    ASSERT_TRUE(TexCheckAux(file.size(), header));
    // The reader also accepts longer blocks, so only this comparison proves that nothing follows
    // the table.
    EXPECT_EQ(header.AuxSize, (uint32_t)GLYPH_TABLE_SIZE);
    EXPECT_EQ(header.Width, 512);
    EXPECT_EQ(header.Slots[TPF_A8R8G8B8].Levels, 1);
    VGlyphTable t;
    ASSERT_TRUE(ReadGlyphTable((const uint8_t*)file.data() + header.AuxOffset, header.AuxSize, &t));
    EXPECT_EQ(t.Height, 20);
    EXPECT_GT(t.Glyphs[(int)'x'].Advance, 0);
    // The intermediate image and side file are gone.
    EXPECT_FALSE(HsFileExists(path + ".~font.tga"));
    // Both side files are named after the output path, so they would be left next to the font if
    // the maker did not remove them.
    EXPECT_FALSE(HsFileExists(path + ".~font.aux"));
}

} // namespace
