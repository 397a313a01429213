// The viewer's font behind the engine's text-font face, drawn for real into
// a texture on a Direct3D 9 device (Wine, Xvfb): the inscription's two lines
// in the inscription's colour on a 256 x 64 plate read back texel by texel,
// and a font that cannot be had leaving a plain plate of the clear colour.
//
// The test font's page is 16 x 4 texels, opaque white on its left half and
// clear on its right; every glyph samples the white half's middle, the space
// the clear half's, so a glyph paints its whole quad and the space nothing.
// That makes each quad's place exact to check.
#include "dfile.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "fontfixtures.h"
#include "hsdevice.h"
#include "hsfiles.h"
#include "hstest.h"
#include "senvmap.h"
#include "texfixtures.h"
#include "vtextfont.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintReport(const char* text, const char* caption, unsigned flags)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

const uint8_t FONT_H = 32, OVER_X = 1, OVER_Y = 2;
const DWORD CLEAR = 0x00000D1A;  // the inscription's clear colour
const char LINE1[] = "ENTERPRISE";
const char LINE2[] = "TVK 04.012";

int Advance(unsigned char c)
{
    if (c == ' ')
        return 10;
    if (c == '.')
        return 8;
    if (c >= '0' && c <= '9')
        return 16;
    return 20;
}

// The page: A8R8G8B8, 16 x 4, white where x < 8; its glyph table in the
// extra block.
std::string PlatePage()
{
    std::vector<FixtureGlyph> glyphs;
    for (const char* text : {LINE1, LINE2})
        for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
            if (*p == ' ')
                glyphs.push_back({' ', 10, 0.625f, 0.25f, 0.875f, 0.75f});
            else
                glyphs.push_back({*p, (uint8_t)Advance(*p), 0.125f, 0.25f, 0.375f, 0.75f});
        }
    std::string aux = GlyphTableBytes(FONT_H, OVER_X, OVER_Y, glyphs.data(), (int)glyphs.size());
    TexFormatSpec spec{TPF_A8R8G8B8, {{4, 64, 0xFF}}};
    std::string file = WriteTexFile(16, 4, {spec}, aux);
    const size_t texels = 103 + 4;  // the header, then the level's rows and row size
    for (int y = 0; y < 4; ++y)
        for (int x = 8; x < 16; ++x)
            for (int b = 0; b < 4; ++b)
                file[texels + (size_t)y * 64 + (size_t)x * 4 + (size_t)b] = 0;
    return file;
}

struct Rect {
    float x0, y0, x1, y1;
};

// The quads of a line as the font's geometry places them: k = size / H,
// overhangs k s X and k Y, the pen moving k s advance.
void LineQuads(const char* text, float x, float y, float size, float scale, std::vector<Rect>* ink,
               std::vector<Rect>* blank)
{
    float k = size / FONT_H;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        float a = (float)Advance(*p);
        Rect r = {x - k * scale * OVER_X, y - k * OVER_Y, x + k * scale * (a + OVER_X), y + size + k * OVER_Y};
        (*p == ' ' ? blank : ink)->push_back(r);
        x += k * scale * a;
    }
}

// A pixel is surely inside a rectangle when a pixel's width around its
// centre is, surely outside when that much is clear of it (the device's
// rasterisation rules decide the edge pixels).
bool SurelyIn(const Rect& r, int px, int py)
{
    return px - 1 >= r.x0 && px + 1 <= r.x1 && py - 1 >= r.y0 && py + 1 <= r.y1;
}
bool Touches(const Rect& r, int px, int py)
{
    return px + 1 >= r.x0 && px - 1 <= r.x1 && py + 1 >= r.y0 && py - 1 <= r.y1;
}

struct TextFontDevice : ::testing::Test {
    static HWND Window;
    static DSpace* ds;
    static std::string Dir;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("HsTextFontDevice", "Software\\hullscope tests\\textfont", 320, 240, &Window);
        ASSERT_NE(ds, nullptr);
        Dir = HsScratchFolder("vtextfont") + "\\";
        FileSystem = HsLooseFileSystem("");
        ASSERT_NE(FileSystem, nullptr);
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, Dir.c_str());
        ds->TexQuality = 2;
        CreateDirectoryA((Dir + "fonts").c_str(), nullptr);
        HsWriteFile(Dir + "fonts\\plate.tex", PlatePage());
        const FixtureGlyph g[] = {{'A', 5, 0, 0, 1, 1}};
        HsWriteFile(Dir + "fonts\\short.tex", WriteTexFile(4, 4, {TexFormatSpec{TPF_A8R8G8B8, {{4, 16, 0xFF}}}},
                                                           GlyphTableBytes(20, 0, 0, g, 1, 4354)));
    }
    static void TearDownTestSuite()
    {
        SRenderToTexture::ReleaseTarget();
        delete FileSystem;
        FileSystem = nullptr;
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
    void SetUp() override { BindTextFont(); }
    void TearDown() override { MakeTextFont = nullptr; }

    // The ARGB texels of one level of the texture, and its width.
    static std::vector<DWORD> Level(DTexture* t, UINT level, UINT* width = nullptr)
    {
        std::vector<DWORD> out;
        D3DSURFACE_DESC d;
        D3DLOCKED_RECT lr;
        if (FAILED(t->Texture->GetLevelDesc(level, &d)) ||
            FAILED(t->Texture->LockRect(level, &lr, nullptr, D3DLOCK_READONLY)))
            return out;
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x)
                out.push_back(((const DWORD*)((const uint8_t*)lr.pBits + y * lr.Pitch))[x]);
        t->Texture->UnlockRect(level);
        if (width)
            *width = d.Width;
        return out;
    }
};
HWND TextFontDevice::Window;
DSpace* TextFontDevice::ds;
std::string TextFontDevice::Dir;

TEST_F(TextFontDevice, TheInscriptionsLinesOnTheirPlate)
{
    EXPECT_EQ(MakeTextFont, MakeViewerTextFont);
    SRenderToTexture* r = new SRenderToTexture;
    ASSERT_TRUE(r->Init(ds, 256, 64));
    ASSERT_TRUE(r->Begin("fonts\\plate", CLEAR));
    VFont* font = TextFontOf(r->Font);
    ASSERT_NE(font, nullptr);
    // The font's units are the plate's pixels, its style VFont's own.
    EXPECT_EQ(font->ScreenScaleX, 1.0f);
    EXPECT_EQ(font->ScreenScaleY, 1.0f);
    EXPECT_EQ(font->Scale, 1.0f);
    EXPECT_EQ(font->Size, 0.0f);
    EXPECT_EQ(font->PageCount, 1);
    // Styled through the engine's face, as the browser does.
    STextFont* face = r->Font;
    const float colour[4] = {0, 0.05f, 0.1f, 1};
    face->SetColour(colour);
    EXPECT_EQ(font->Colour[2], 0.1f);
    EXPECT_EQ(font->Colour[3], 1.0f);
    face->SetPen(3, -8);
    face->SetSize(47, 0.7f);
    EXPECT_EQ(font->PenY, -8.0f);
    EXPECT_EQ(font->Size, 47.0f);
    EXPECT_EQ(font->Scale, 0.7f);
    face->DrawString(LINE1);
    face->SetPen(3, 30);
    face->SetSize(34, 0.8f);
    face->DrawString(LINE2);
    EXPECT_EQ(font->Queued[0], 6 * 20);  // the space is a quad too, a clear one
    ASSERT_TRUE(r->Finish());
    EXPECT_EQ(r->Font, nullptr);

    std::vector<Rect> ink, blank;
    LineQuads(LINE1, 3, -8, 47, 0.7f, &ink, &blank);
    LineQuads(LINE2, 3, 30, 34, 0.8f, &ink, &blank);
    UINT w = 0;
    std::vector<DWORD> plate = Level(r->Texture, 0, &w);
    ASSERT_EQ(w, 256u);
    ASSERT_EQ(plate.size(), 256u * 64u);
    // The colour's channels as bytes: 0, 0.05 and 0.1 of 255, rounded.
    const DWORD ink_rgb = 0x000D1A;
    int inked = 0, clear = 0;
    for (int py = 0; py < 64; ++py)
        for (int px = 0; px < 256; ++px) {
            DWORD got = plate[(size_t)py * 256 + px];
            bool in = false, touched = false;
            for (const Rect& q : ink) {
                in = in || SurelyIn(q, px, py);
                touched = touched || Touches(q, px, py);
            }
            if (in) {
                ++inked;
                ASSERT_GE(got >> 24, 0xFCu) << px << "," << py;
                ASSERT_EQ(got & 0xFFFFFF, ink_rgb) << px << "," << py;
            } else if (!touched) {
                ++clear;
                ASSERT_EQ(got, CLEAR) << px << "," << py;
            }
        }
    // Both lines are there, and the space between "TVK" and "04.012" is
    // plate where no neighbour's overhang reaches.
    EXPECT_GT(inked, 256 * 64 / 3);
    EXPECT_GT(clear, 256 * 64 / 10);
    ASSERT_EQ(blank.size(), 1u);
    int gap = 0;
    for (int py = 45; py < 64; ++py)
        for (int px = (int)blank[0].x0; px <= (int)blank[0].x1; ++px) {
            bool touched = false;
            for (const Rect& q : ink)
                touched = touched || Touches(q, px, py);
            if (!touched && SurelyIn(blank[0], px, py)) {
                ++gap;
                ASSERT_EQ(plate[(size_t)py * 256 + px], CLEAR) << px << "," << py;
            }
        }
    EXPECT_GT(gap, 20);
    // Right of the first line's end, above the second line: plate.
    float end1 = ink[9].x1;
    ASSERT_LT(end1, 250);
    EXPECT_EQ(plate[10 * 256 + 252], CLEAR);
    // The mip chain is built from the plate: 9 levels, the smaller ones
    // still carrying both ink and plate.
    ASSERT_EQ(r->Texture->Texture->GetLevelCount(), 9u);
    std::vector<DWORD> level2 = Level(r->Texture, 2);
    ASSERT_EQ(level2.size(), 64u * 16u);
    int opaque = 0, open = 0;
    for (DWORD p : level2) {
        opaque += (p >> 24) >= 0x80;
        open += (p >> 24) < 0x80;
    }
    EXPECT_GT(opaque, 0);
    EXPECT_GT(open, 0);
    delete r;
}

TEST_F(TextFontDevice, AFontThatCannotBeHadLeavesAPlainPlate)
{
    struct Case {
        const char* name;
        bool bound;
    } cases[] = {{"fonts\\missing", true}, {"fonts\\short", true}, {"fonts\\plate", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bound)
            MakeTextFont = nullptr;
        SRenderToTexture* r = new SRenderToTexture;
        ASSERT_TRUE(r->Init(ds, 256, 64));
        EXPECT_FALSE(r->Begin(c.name, CLEAR));
        EXPECT_EQ(r->Font, nullptr);
        EXPECT_EQ(TextFontOf(r->Font), nullptr);
        EXPECT_FALSE(r->Finish());
        for (UINT level = 0; level < r->Texture->Texture->GetLevelCount(); ++level) {
            std::vector<DWORD> texels = Level(r->Texture, level);
            ASSERT_FALSE(texels.empty());
            for (DWORD p : texels)
                ASSERT_EQ(p, CLEAR) << "level " << level;
        }
        delete r;
        BindTextFont();
    }
    // Nothing was left in a scene or on another target.
    EXPECT_FALSE(ds->InScene);
    DXSurface* current = nullptr;
    ds->Device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, ds->BackBuffer);
    if (current)
        current->Release();
}

TEST_F(TextFontDevice, OnlyTheViewersFontsHaveAViewerFont)
{
    struct Other : STextFont {
        bool AddPage(const char*) override { return true; }
        void DrawString(const char*) override {}
        void SetPen(float, float) override {}
        void Flush() override {}
    } other;
    EXPECT_EQ(TextFontOf(&other), nullptr);
    EXPECT_EQ(TextFontOf(nullptr), nullptr);
    STextFont* mine = MakeViewerTextFont(ds);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(TextFontOf(mine), nullptr);
    EXPECT_EQ(TextFontOf(mine)->Device, ds);
    delete mine;
}

}  // namespace
