// Glyph tables, glyph geometry and the text layer's timing (see vglyph.h).
#include "vglyph.h"

#include <cmath>
#include <cstring>

// Reads and writes glyph tables, turns characters into clipped textured quads, and keeps the slots
// and timing of animated text. A table read here feeds PlaceGlyph, which moves the pen and yields
// a quad; the colour helpers give its four corner colours, and WriteQuadVertices expands both into
// two triangles. Separately, VSlotList recycles slot numbers, while StepGlyphAnim turns elapsed
// time and a shared VBlinkState into an alpha factor. A zero Height marks a table as unusable,
// because sizes are divided by it.
bool ReadGlyphTable(const uint8_t* extra, size_t size, VGlyphTable* table)
{
    if (!extra || size < GLYPH_TABLE_SIZE || extra[0] == 0)
        return false;
    table->Height = extra[0];
    table->OverX = extra[1];
    table->OverY = extra[2];
    for (int c = 0; c < GLYPH_CHARS; ++c) {
        const uint8_t* entry = extra + 3 + GLYPH_ENTRY * c;
        VGlyph& g = table->Glyphs[c];
        g.Advance = entry[0];
        // The floats follow a single advance byte, so they may be unaligned; memcpy avoids reading
        // them through a float pointer.
        std::memcpy(&g.U0, entry + 1, 4);
        std::memcpy(&g.V0, entry + 5, 4);
        std::memcpy(&g.U1, entry + 9, 4);
        std::memcpy(&g.V1, entry + 13, 4);
    }
    return true;
}

void WriteGlyphTable(const VGlyphTable& table, uint8_t out[GLYPH_TABLE_SIZE])
{
    out[0] = table.Height;
    out[1] = table.OverX;
    out[2] = table.OverY;
    for (int c = 0; c < GLYPH_CHARS; ++c) {
        uint8_t* entry = out + 3 + GLYPH_ENTRY * c;
        const VGlyph& g = table.Glyphs[c];
        entry[0] = g.Advance;
        std::memcpy(entry + 1, &g.U0, 4);
        std::memcpy(entry + 5, &g.V0, 4);
        std::memcpy(entry + 9, &g.U1, 4);
        std::memcpy(entry + 13, &g.V1, 4);
    }
}

bool ClipGlyphQuad(VGlyphQuad* q, const VClipRect& clip)
{
    // A quad that only touches an edge counts as outside. Past this test, a quad with ordered
    // corners has non-zero width and height, which the divisions below need.
    if (q->X1 <= clip.X0 || q->X0 >= clip.X1 || q->Y1 <= clip.Y0 || q->Y0 >= clip.Y1)
        return false;
    float w = q->X1 - q->X0, h = q->Y1 - q->Y0;
    float du = q->U1 - q->U0, dv = q->V1 - q->V0;
    // Texture coordinates shrink in proportion, so the glyph is cut and not squeezed. A quad from
    // -10 to 10 with U 0 to 1, clipped at 0, starts at U 1 * 10 / 20 = 0.5.
    if (q->X0 < clip.X0) {
        q->U0 += du * (clip.X0 - q->X0) / w;
        q->X0 = clip.X0;
    }
    if (q->X1 > clip.X1) {
        q->U1 -= du * (q->X1 - clip.X1) / w;
        q->X1 = clip.X1;
    }
    if (q->Y0 < clip.Y0) {
        q->V0 += dv * (clip.Y0 - q->Y0) / h;
        q->Y0 = clip.Y0;
    }
    if (q->Y1 > clip.Y1) {
        q->V1 -= dv * (q->Y1 - clip.Y1) / h;
        q->Y1 = clip.Y1;
    }
    return true;
}

GlyphPlacement PlaceGlyph(const VGlyphTable& table, int c, float size, float scale, int flags,
                          const VClipRect& clip, float* penX, float penY, VGlyphQuad* quad)
{
    if (c < 0 || c >= GLYPH_CHARS || table.Height == 0)
        return GLYPH_SKIPPED;
    const VGlyph& g = table.Glyphs[c];
    if (g.Advance == 0)
        return GLYPH_SKIPPED;
    // `k` converts table pixels to the wanted size; `scale` stretches only the width. With Height
    // 20, size 40, scale 1, Advance 8 and OverX 1, the quad runs from x - 2 to x + 18 while the
    // pen moves by 16, so neighbouring quads overlap.
    float k = size / table.Height;
    float y = penY;
    if (flags & TEXT_VCENTRE)
        y -= size * 0.5f;
    if (flags & TEXT_BOTTOM)
        y -= size;
    float x = *penX;
    VGlyphQuad q;
    q.X0 = x - k * scale * table.OverX;
    q.Y0 = y - k * table.OverY;
    q.X1 = x + k * scale * g.Advance + k * scale * table.OverX;
    q.Y1 = y + size + k * table.OverY;
    q.U0 = g.U0;
    q.V0 = g.V0;
    q.U1 = g.U1;
    q.V1 = g.V1;
    *penX = x + k * scale * g.Advance;
    if (!ClipGlyphQuad(&q, clip))
        return GLYPH_CLIPPED;
    *quad = q;
    return GLYPH_PLACED;
}

float GlyphStringWidth(const VGlyphTable& table, const char* text, float size, float scale)
{
    if (!text || table.Height == 0)
        return 0;
    // Characters with a zero advance add nothing, matching PlaceGlyph, which skips them without
    // moving the pen.
    unsigned sum = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
        sum += table.Glyphs[*p].Advance;
    return (float)sum * (size / table.Height) * scale;
}

float AlignedPenX(float penX, int flags, float width)
{
    // Centring wins when both alignment flags are set.
    if (flags & TEXT_CENTRE)
        return penX - width * 0.5f;
    if (flags & TEXT_RIGHT)
        return penX - width;
    return penX;
}

namespace {

uint32_t ChannelByte(float c)
{
    if (!(c > 0))  // also NaN
        return 0;
    if (c >= 1)
        return 255;
    // Adding a half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    return (uint32_t)(255.0f * c + 0.5f);
}

} // namespace

uint32_t ColourToArgb(const float colour[4])
{
    return ChannelByte(colour[3]) << 24 | ChannelByte(colour[0]) << 16 | ChannelByte(colour[1]) << 8 |
           ChannelByte(colour[2]);
}

void WriteQuadVertices(const VGlyphQuad& q, const uint32_t corners[4], float sx, float sy, VScreenVertex out[6])
{
    const VScreenVertex tl = {q.X0 * sx, q.Y0 * sy, 0, 1, corners[CORNER_TL], q.U0, q.V0};
    const VScreenVertex tr = {q.X1 * sx, q.Y0 * sy, 0, 1, corners[CORNER_TR], q.U1, q.V0};
    const VScreenVertex bl = {q.X0 * sx, q.Y1 * sy, 0, 1, corners[CORNER_BL], q.U0, q.V1};
    const VScreenVertex br = {q.X1 * sx, q.Y1 * sy, 0, 1, corners[CORNER_BR], q.U1, q.V1};
    // The two triangles share the diagonal from bottom left to top right only through this order:
    // BL, TL, BR, then BR, TL, TR. WriteQuadColours has to keep the same order.
    out[0] = bl;
    out[1] = tl;
    out[2] = br;
    out[3] = br;
    out[4] = tl;
    out[5] = tr;
}

void WriteQuadColours(const uint32_t corners[4], VScreenVertex out[6])
{
    out[0].Colour = corners[CORNER_BL];
    out[1].Colour = corners[CORNER_TL];
    out[2].Colour = corners[CORNER_BR];
    out[3].Colour = corners[CORNER_BR];
    out[4].Colour = corners[CORNER_TL];
    out[5].Colour = corners[CORNER_TR];
}

void WriteHiddenQuad(VScreenVertex out[6])
{
    // All six vertices share one point, so the triangles have no area and draw nothing while the
    // slot keeps its place in the buffer.
    for (int i = 0; i < 6; ++i) {
        out[i] = VScreenVertex();
        out[i].X = -1000;
    }
}

void BoxCornerColours(const float colour[4], int mask, float alphaFactor, uint32_t out[4])
{
    float c[4] = {colour[0], colour[1], colour[2], colour[3] * alphaFactor};
    uint32_t on = ColourToArgb(c);
    // Corners left out of the mask keep their colour with alpha 0, so a blend across the box fades
    // without shifting towards black.
    uint32_t off = on & 0x00FFFFFFu;
    const int bits[4] = {1, 2, 4, 8};  // TL, TR, BL, BR
    for (int i = 0; i < 4; ++i)
        out[i] = (mask & bits[i]) ? on : off;
}

void GlyphCornerColours(const float colour[4], float alphaFactor, uint32_t out[4])
{
    float c[4] = {colour[0], colour[1], colour[2], colour[3] * alphaFactor};
    uint32_t argb = ColourToArgb(c);
    for (int i = 0; i < 4; ++i)
        out[i] = argb;
}

void VSlotList::Init(int capacity)
{
    Capacity = capacity < 0 ? 0 : (capacity > TEXT_PAGE_SLOTS ? TEXT_PAGE_SLOTS : capacity);
    End = 0;
    FreeHead = -1;
}

int VSlotList::Take()
{
    // Returned slots are reused first, the latest one first; End grows only when the free list is
    // empty.
    if (FreeHead >= 0) {
        int slot = FreeHead;
        FreeHead = Links[slot];
        return slot;
    }
    if (End >= Capacity)
        return -1;
    return End++;
}

void VSlotList::Give(int slot)
{
    // Slots at or past End have not been handed out and are ignored. The caller gives each taken
    // slot back once only, since a repeat would make the free list loop.
    if (slot < 0 || slot >= End)
        return;
    Links[slot] = FreeHead;
    FreeHead = slot;
}

int VSlotList::FreeCount() const
{
    // Slots not yet handed out are counted at once, and the returned ones by walking their links.
    int n = Capacity - End;
    for (int s = FreeHead; s >= 0; s = Links[s])
        ++n;
    return n;
}

void VBlinkState::Init()
{
    Phase = false;
    Countdown = 2;
    Pulse = 1;
}

void VBlinkState::Step(float dt)
{
    // The phase is timed in steps, not seconds: it flips after 4 short steps or 2 long ones, so
    // fast frames do not flicker much faster.
    if (--Countdown <= 0) {
        Phase = !Phase;
        Countdown = dt < 0.02f ? 4 : 2;
    }
    // The pulse falls from 1 and restarts at 1 below zero, about every 0.71 seconds.
    Pulse -= 1.4f * dt;
    if (Pulse < 0)
        Pulse = 1;
}

AnimResult StepGlyphAnim(VGlyphAnim* a, float dt, const VBlinkState& blink, float* factor)
{
    float f = 1;
    // Fading out overrides the other effects. When its time is up the caller gets ANIM_FREE, and
    // `factor` is left unwritten.
    if (a->Fading) {
        a->FadeOutLeft -= dt;
        if (a->FadeOutLeft <= 0)
            return ANIM_FREE;
        f = a->FadeOutTotal > 0 ? a->FadeOutLeft / a->FadeOutTotal : 1;
    } else {
        if (a->FadeIn > 0) {
            a->FadeElapsed += dt;
            // Holding the elapsed time at FadeIn keeps the ratio at 1 once the fade is complete.
            if (a->FadeElapsed > a->FadeIn)
                a->FadeElapsed = a->FadeIn;
            f *= a->FadeElapsed / a->FadeIn;
        }
        if (a->AppearDelay > 0) {
            a->AppearDelay -= dt;
            // During the delay the glyph flickers with the shared phase, and blinking waits until
            // the delay has run out.
            if (!blink.Phase)
                f = 0;
        } else if (a->BlinkTime > 0) {
            // The factor swings between 0.5 and about 1, so a blinking glyph never vanishes. Pulse
            // 0.5 at rate 3 gives 1.5 mod 1.001 = 0.499, hence about 0.75.
            f *= (std::fmod(blink.Pulse * (float)a->BlinkRate, 1.001f) + 1) * 0.5f;
            a->BlinkTime -= dt;
        }
    }
    *factor = f;
    // An exact comparison is enough, because a settled glyph computes the same value each step and
    // its colours can stay as they are.
    if (f == a->LastFactor)
        return ANIM_UNCHANGED;
    a->LastFactor = f;
    return ANIM_CHANGED;
}
