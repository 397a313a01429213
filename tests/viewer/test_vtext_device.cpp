// Fonts and screen text drawn for real on a Direct3D 9 device (Wine, Xvfb):
// a font page made by the font maker from DejaVu Sans Mono, text at a known
// place and colour read back from the back buffer and compared with the
// font image texel by texel, boxes and their corner gradients, a fade, a
// fade-in and a flash at known times, group removal, the timed moves, copies
// and calls with the markers, text that lives through a device reset, the
// page lookup by code page, the glyph-table checks and the full pages.
#include "dfile.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "fontfixtures.h"
#include "hsdevice.h"
#include "hsfiles.h"
#include "hstest.h"
#include "texfixtures.h"
#include "vfont.h"
#include "vfontmaker.h"
#include "vscreentext.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char DEJAVU_MONO[] = "Z:/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const int W = 1024, H = 768;   // the virtual screen, one pixel per unit
const int FONT_HEIGHT = 32;

void PrintReport(const char* text, const char* caption, unsigned flags)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

int Red(DWORD p) { return (int)(p >> 16 & 255); }
int Green(DWORD p) { return (int)(p >> 8 & 255); }
int Blue(DWORD p) { return (int)(p & 255); }

// A font page fixture: a 4 x 4 white texture whose extra block is `aux`.
std::string FixturePage(const std::string& aux)
{
    TexFormatSpec spec{TPF_A8R8G8B8, {{4, 16, 0xFF}}};
    return WriteTexFile(4, 4, {spec}, aux);
}

struct TextDevice : ::testing::Test {
    static HWND Window;
    static DSpace* ds;
    static std::string Dir;
    static VFontImage Image;  // what the maker rendered into "fonts\dejavu"

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("HsTextDevice", "Software\\hullscope tests\\text", W, H, &Window);
        ASSERT_NE(ds, nullptr);
        ASSERT_FLOAT_EQ(ds->ScaleX, 1);
        ASSERT_FLOAT_EQ(ds->ScaleY, 1);
        Dir = HsScratchFolder("vtext") + "\\";
        FileSystem = HsLooseFileSystem("");
        ASSERT_NE(FileSystem, nullptr);
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, Dir.c_str());
        ds->TexQuality = 2;
        CreateDirectoryA((Dir + "fonts").c_str(), nullptr);

        VFontMakerOptions options;
        options.PixelHeight = FONT_HEIGHT;
        const char* error = nullptr;
        ASSERT_TRUE(MakeFontFile(DEJAVU_MONO, (Dir + "fonts\\dejavu.tex").c_str(), options, &error)) << error;
        std::string ttf = HsReadFile(DEJAVU_MONO);
        ASSERT_TRUE(RenderFontPage((const uint8_t*)ttf.data(), ttf.size(), options, &Image, &error)) << error;
    }
    static void TearDownTestSuite()
    {
        delete FileSystem;
        FileSystem = nullptr;
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }

    template <class Draw>
    std::vector<DWORD> Frame(Draw draw)
    {
        ds->BeginScene(true);
        draw();
        ds->EndScene();
        return HsReadBackBuffer(ds);
    }
    static DWORD At(const std::vector<DWORD>& p, int x, int y) { return p[(size_t)y * W + x]; }

    // The font image's alpha at texel (x, y), 0 outside.
    static int Alpha(int x, int y)
    {
        if (x < 0 || y < 0 || x >= Image.Width || y >= Image.Height)
            return 0;
        return (int)(Image.Pixels[(size_t)y * Image.Width + x] >> 24);
    }

    // Compares the pixels of the glyphs of `text` drawn at (x, y) in
    // `colour` (full channels only) with the font image: where the 3 x 3
    // texels around a pixel's texel are all well covered the pixel has the
    // colour, where they are all empty
    // it is black (the device samples between texels: a glyph's edge blurs
    // by one texel).  Pixels outside every quad are black.
    static void ExpectText(const std::vector<DWORD>& pixels, const char* text, float x, float y, DWORD colour)
    {
        VGlyphTable t = Image.Table;
        std::vector<VGlyphQuad> quads;
        float pen = x;
        for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
            VGlyphQuad q;
            if (PlaceGlyph(t, *p, FONT_HEIGHT, 1, 0, FULL_SCREEN_CLIP, &pen, y, &q) == GLYPH_PLACED)
                quads.push_back(q);
        }
        int inked = 0, empty = 0;
        for (const VGlyphQuad& q : quads) {
            for (int py = (int)q.Y0; py < (int)q.Y1; ++py)
                for (int px = (int)q.X0; px < (int)q.X1; ++px) {
                    // Neighbouring quads overlap by their overhangs: a pixel
                    // there may carry either glyph's ink.
                    int covering = 0;
                    for (const VGlyphQuad& other : quads)
                        covering += px >= other.X0 && px < other.X1 && py >= other.Y0 && py < other.Y1;
                    if (covering > 1)
                        continue;
                    int tx = (int)(q.U0 * Image.Width) + (px - (int)q.X0);
                    int ty = (int)(q.V0 * Image.Height) + (py - (int)q.Y0);
                    int lo = 255, hi = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            int a = Alpha(tx + dx, ty + dy);
                            lo = a < lo ? a : lo;
                            hi = a > hi ? a : hi;
                        }
                    DWORD got = At(pixels, px, py);
                    if (lo >= 160) {
                        // Inside a stroke: the colour at (nearly) full
                        // strength, and nothing of the other channels.
                        ++inked;
                        int channels[3][2] = {{Red(got), Red(colour)}, {Green(got), Green(colour)},
                                              {Blue(got), Blue(colour)}};
                        for (auto& c : channels) {
                            if (c[1] == 0) {
                                ASSERT_LE(c[0], 8) << px << "," << py;
                            } else {
                                ASSERT_GE(c[0], c[1] * 150 / 255) << px << "," << py;
                            }
                        }
                    } else if (hi == 0) {
                        ++empty;
                        ASSERT_EQ(got, 0u) << px << "," << py;
                    }
                }
        }
        EXPECT_GT(inked, 10) << text;
        EXPECT_GT(empty, 50) << text;
        // Nothing outside the quads.
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px) {
                bool inside = false;
                for (const VGlyphQuad& q : quads)
                    inside = inside || (px >= q.X0 - 1 && px <= q.X1 && py >= q.Y0 - 1 && py <= q.Y1);
                if (!inside) {
                    ASSERT_EQ(At(pixels, px, py), 0u) << px << "," << py;
                }
            }
    }
};
HWND TextDevice::Window;
DSpace* TextDevice::ds;
std::string TextDevice::Dir;
VFontImage TextDevice::Image;

TEST_F(TextDevice, ScreenTextAtItsPlaceAndColourAfterTheNextUpdate)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    ASSERT_TRUE(layer.AddPage("fonts\\dejavu"));
    layer.Style.Size = FONT_HEIGHT;
    layer.Style.PenX = 100;
    layer.Style.PenY = 120;
    layer.Style.Colour[0] = 1;
    layer.Style.Colour[3] = 1;
    EXPECT_TRUE(layer.AddString("Hi|#\xE9"));
    // Queued with delay 0: not on screen before the next Update.
    std::vector<DWORD> before = Frame([&] { layer.Render(); });
    for (DWORD p : before)
        ASSERT_EQ(p, 0u);
    layer.Update(0.02f);
    EXPECT_EQ(layer.VisibleCount(), 5);
    std::vector<DWORD> after = Frame([&] { layer.Render(); });
    ExpectText(after, "Hi|#\xE9", 100, 120, 0xFF0000);
}

TEST_F(TextDevice, ImmediateFontDrawsAndFlushes)
{
    VFont font;
    ASSERT_TRUE(font.Init(ds));
    ASSERT_TRUE(font.AddPage("fonts\\dejavu"));
    font.Size = FONT_HEIGHT;
    font.PenX = 300;
    font.PenY = 400;
    font.Colour[2] = 1;
    font.Colour[3] = 1;
    std::vector<DWORD> pixels = Frame([&] {
        font.DrawString("W@g");
        EXPECT_EQ(font.Queued[0], 18);
        font.Flush();
        EXPECT_EQ(font.Queued[0], 0);
    });
    ExpectText(pixels, "W@g", 300, 400, 0x0000FF);
    // A flush with nothing queued draws nothing.
    std::vector<DWORD> empty = Frame([&] { font.Flush(); });
    for (DWORD p : empty)
        ASSERT_EQ(p, 0u);
}

TEST_F(TextDevice, ImmediateFontClipsAndCentres)
{
    VFont font;
    ASSERT_TRUE(font.Init(ds));
    ASSERT_TRUE(font.AddPage("fonts\\dejavu"));
    font.Size = FONT_HEIGHT;
    font.Clip = {0, 0, 200, 768};
    font.PenX = 250;
    font.PenY = 10;
    font.DrawChar('A');
    // Wholly outside the clip: no vertices, but the pen moved.
    EXPECT_EQ(font.Queued[0], 0);
    EXPECT_FLOAT_EQ(font.PenX, 250 + Image.Table.Glyphs[(int)'A'].Advance);
    font.DrawChar(300);
    font.DrawChar(-1);
    EXPECT_EQ(font.Queued[0], 0);
    // Centred: the string's middle at the pen.
    font.Clip = FULL_SCREEN_CLIP;
    font.Flags = TEXT_CENTRE;
    font.PenX = 500;
    font.DrawString("ABCD");
    EXPECT_FLOAT_EQ(font.PenX, 500 + 2 * Image.Table.Glyphs[(int)'A'].Advance);
    EXPECT_FLOAT_EQ(font.StringWidth("ABCD"), 4 * Image.Table.Glyphs[(int)'A'].Advance);
    font.Flush();
}

TEST_F(TextDevice, BoxesAndTheirCornerGradients)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    layer.Style.Colour[1] = 1;
    layer.Style.Colour[3] = 1;
    EXPECT_TRUE(layer.AddBox(100, 100, 200, 200, 15));
    EXPECT_TRUE(layer.AddBox(300, 100, 400, 300, 3));   // opaque at the top, clear at the bottom
    layer.Update(0.02f);
    std::vector<DWORD> p = Frame([&] { layer.Render(); });
    EXPECT_EQ(At(p, 150, 150), 0x00FF00u);
    EXPECT_EQ(At(p, 101, 101), 0x00FF00u);
    EXPECT_EQ(At(p, 198, 198), 0x00FF00u);
    EXPECT_EQ(At(p, 98, 150), 0u);
    EXPECT_EQ(At(p, 150, 202), 0u);
    EXPECT_GT(Green(At(p, 350, 102)), 245);
    EXPECT_NEAR(Green(At(p, 350, 200)), 128, 6);
    EXPECT_LT(Green(At(p, 350, 298)), 6);
    EXPECT_EQ(Red(At(p, 350, 200)), 0);
}

TEST_F(TextDevice, FadeOutFadeInAndFlashAtKnownTimes)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    layer.Style.Colour[1] = 1;
    layer.Style.Colour[3] = 1;
    layer.Style.FadeOut = 1;
    layer.Style.Group = 7;
    layer.AddBox(100, 100, 200, 200, 15);
    layer.ResetStyle();
    layer.Style.Colour[0] = 1;
    layer.Style.Colour[3] = 1;
    layer.Style.FadeIn = 1;
    layer.Style.Group = 8;
    layer.AddBox(300, 100, 400, 200, 15);
    layer.ResetStyle();
    layer.Style.Colour[2] = 1;
    layer.Style.Colour[3] = 1;
    layer.Style.FlashTime = 1;
    layer.Style.Group = 9;
    layer.AddBox(500, 100, 600, 200, 15);
    layer.ResetStyle();

    layer.Update(0.5f);
    EXPECT_EQ(layer.VisibleCount(), 4);  // three boxes and the flash copy
    std::vector<DWORD> p = Frame([&] { layer.Render(); });
    EXPECT_EQ(At(p, 150, 150), 0x00FF00u);
    // Half of its fade-in.
    EXPECT_NEAR(Red(At(p, 350, 150)), 128, 4);
    // The white copy at half its time over the blue box.
    EXPECT_NEAR(Red(At(p, 550, 150)), 128, 4);
    EXPECT_NEAR(Blue(At(p, 550, 150)), 255, 2);

    layer.RemoveGroup(7, 0, 0x7FFFFFFF, true);
    layer.Update(0.25f);
    p = Frame([&] { layer.Render(); });
    EXPECT_NEAR(Green(At(p, 150, 150)), 191, 4);
    EXPECT_NEAR(Red(At(p, 350, 150)), 191, 4);
    layer.Update(0.5f);
    p = Frame([&] { layer.Render(); });
    EXPECT_NEAR(Green(At(p, 150, 150)), 64, 4);
    EXPECT_EQ(Red(At(p, 350, 150)), 255);
    EXPECT_EQ(At(p, 550, 150), 0x0000FFu);  // the flash is gone
    layer.Update(0.25f);
    p = Frame([&] { layer.Render(); });
    EXPECT_EQ(At(p, 150, 150), 0u);
    EXPECT_EQ(layer.VisibleCount(), 2);
}

TEST_F(TextDevice, AppearDelayBlinksThenTheGlyphShowsInFullColour)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    layer.Style.Colour[0] = 1;
    layer.Style.Colour[3] = 1;
    layer.Style.AppearDelay = 0.35f;
    layer.Style.BlinkTime = 0.2f;
    layer.Style.BlinkRate = 1;
    layer.AddBox(100, 100, 200, 200, 15);
    // 0.05 s steps: the toggle flips every second update, so while the
    // appear delay runs the box is hidden and shown by turns; then it
    // pulses, and when the pulse ends it is back at its full colour.
    std::vector<int> seen;
    for (int i = 0; i < 14; ++i) {
        layer.Update(0.05f);
        std::vector<DWORD> p = Frame([&] { layer.Render(); });
        seen.push_back(Red(At(p, 150, 150)));
    }
    bool hidden = false, shown = false;
    for (int i = 0; i < 6; ++i) {
        hidden = hidden || seen[i] == 0;
        shown = shown || seen[i] == 255;
    }
    EXPECT_TRUE(hidden && shown);
    for (int i = 7; i < 11; ++i)
        EXPECT_GT(seen[i], 0) << i;
    EXPECT_EQ(seen[12], 255);
    EXPECT_EQ(seen[13], 255);
}

TEST_F(TextDevice, RemovingEveryGroupKeepsNegativeOnesAndPurgesTheQueue)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    layer.Style.Colour[1] = 1;
    layer.Style.Colour[3] = 1;
    const int groups[] = {0, 5, -1};
    for (int i = 0; i < 3; ++i) {
        layer.Style.Group = groups[i];
        layer.AddBox(100.0f + 100 * i, 100, 150.0f + 100 * i, 150, 15);
    }
    layer.Update(0.02f);
    // Pending: a box shown in 10 s and a queued removal.
    layer.Style.Group = 3;
    layer.Style.Delay = 10;
    layer.AddBox(500, 100, 550, 150, 15);
    layer.RemoveGroup(-1, 0, 0, false);
    EXPECT_EQ(layer.PendingCount(), 2);
    layer.RemoveGroup(TEXT_ALL_GROUPS, 0, 0x7FFFFFFF, true);
    EXPECT_EQ(layer.VisibleCount(), 1);
    EXPECT_EQ(layer.PendingCount(), 1);  // a negative group's removal survives too
    std::vector<DWORD> p = Frame([&] { layer.Render(); });
    EXPECT_EQ(At(p, 125, 125), 0u);
    EXPECT_EQ(At(p, 225, 125), 0u);
    EXPECT_EQ(At(p, 325, 125), 0x00FF00u);
    layer.Update(5);
    EXPECT_EQ(layer.VisibleCount(), 1);
    layer.Update(5);
    EXPECT_EQ(layer.VisibleCount(), 0);
    EXPECT_EQ(layer.PendingCount(), 0);
    // A removal of the group now makes its pending removals due at once.
    layer.Style.Group = 4;
    layer.AddBox(100, 100, 150, 150, 15);
    layer.Update(20);
    EXPECT_EQ(layer.VisibleCount(), 1);
    layer.Style.Delay = 30;
    layer.RemoveGroup(4, 0, 0, false);
    layer.RemoveGroup(4, 0, 0, true);
    EXPECT_EQ(layer.VisibleCount(), 0);
    EXPECT_EQ(layer.PendingCount(), 1);
    layer.Update(0.02f);
    EXPECT_EQ(layer.PendingCount(), 0);
}

TEST_F(TextDevice, MovesComeInTurnAndShowWhatTheClipAllows)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    layer.Style.Colour[1] = 1;
    layer.Style.Colour[3] = 1;
    layer.Style.Group = 5;
    layer.Style.Clip = {0, 0, 400, 768};
    layer.AddBox(100, 100, 150, 150, 15);
    int marker = layer.AddMarker(120, 130);
    ASSERT_GT(marker, 0);
    layer.Style.Group = 6;  // stays where it is
    layer.AddBox(100, 300, 150, 350, 15);
    layer.Update(0.02f);
    auto green = [&](const std::vector<DWORD>& p, int x, int y) { return At(p, x, y) == 0x00FF00u; };

    layer.Style.Delay = 0.5f;
    EXPECT_TRUE(layer.MoveGroup(5, 0, 0, 200, 0, false));
    layer.Update(0.25f);
    std::vector<DWORD> p = Frame([&] { layer.Render(); });
    EXPECT_TRUE(green(p, 125, 125));
    EXPECT_EQ(At(p, 325, 125), 0u);
    float mx = 0, my = 0;
    ASSERT_TRUE(layer.MarkerPosition(marker, &mx, &my));
    EXPECT_EQ(mx, 120.0f);
    layer.Update(0.25f);
    p = Frame([&] { layer.Render(); });
    EXPECT_EQ(At(p, 125, 125), 0u);
    EXPECT_TRUE(green(p, 301, 101));
    EXPECT_TRUE(green(p, 348, 148));
    EXPECT_EQ(At(p, 352, 125), 0u);
    EXPECT_TRUE(green(p, 125, 325));  // the other group did not move
    ASSERT_TRUE(layer.MarkerPosition(marker, &mx, &my));
    EXPECT_EQ(mx, 320.0f);
    EXPECT_EQ(my, 130.0f);

    // Wholly past the clip: nothing drawn; back inside: whole again; half
    // across its edge: cut there.
    layer.Style.Delay = 0;
    struct Step {
        float dx;
        int x;        // a column inside the moved box
        bool shown;
    } steps[] = {{200, 525, false}, {-200, 346, true}, {75, 390, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.dx);
        layer.MoveGroup(5, 0, 0, s.dx, 0, false);
        layer.Update(0.02f);
        p = Frame([&] { layer.Render(); });
        EXPECT_EQ(green(p, s.x, 125), s.shown);
    }
    EXPECT_EQ(At(p, 405, 125), 0u);
    EXPECT_EQ(At(p, 370, 125), 0u);  // left of the box at 375

    // A move below 0.001 on both axes changes nothing, not even a colour.
    p = Frame([&] { layer.Render(); });
    layer.MoveGroup(5, 0, 0, 0.0005f, -0.0005f, false);
    layer.Update(0.02f);
    EXPECT_FALSE(layer.Pages[TEXT_BOX_PAGE].Dirty);

    // A fading box moves only with a move that says so.
    layer.ResetStyle();
    layer.Style.Colour[0] = 1;
    layer.Style.Colour[3] = 1;
    layer.Style.Group = 7;
    layer.Style.FadeOut = 10;
    layer.AddBox(500, 500, 550, 550, 15);
    layer.Update(0.02f);
    layer.RemoveGroup(7, 0, 0, true);
    layer.MoveGroup(7, 0, 0, 100, 0, false);
    layer.Update(0.02f);
    p = Frame([&] { layer.Render(); });
    EXPECT_GT(Red(At(p, 525, 525)), 200);
    layer.MoveGroup(7, 0, 0, 100, 0, true);
    layer.Update(0.02f);
    p = Frame([&] { layer.Render(); });
    EXPECT_EQ(At(p, 525, 525), 0u);
    EXPECT_GT(Red(At(p, 625, 525)), 200);

    // Removing the group takes its marker along.
    layer.RemoveGroup(5, 0, 0, true);
    EXPECT_FALSE(layer.MarkerPosition(marker, &mx, &my));
    EXPECT_EQ(layer.MarkerCount(), 0);
}

TEST_F(TextDevice, CopiesFlashWhiteOverTheShownGlyphs)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    ASSERT_TRUE(layer.AddPage("fonts\\dejavu"));
    layer.Style.Colour[2] = 1;
    layer.Style.Colour[3] = 1;
    layer.Style.Group = 3;
    layer.Style.SubKey = 1;
    layer.AddBox(100, 100, 200, 200, 15);
    layer.Style.Size = FONT_HEIGHT;
    layer.Style.PenX = 400;
    layer.Style.PenY = 100;
    layer.AddString("M");
    layer.Style.SubKey = 2;
    layer.AddBox(300, 100, 350, 200, 15);
    layer.Style.Group = 4;
    layer.Style.SubKey = 1;
    layer.Style.FadeOut = 0.5f;
    layer.AddBox(300, 300, 350, 350, 15);
    // Due in the same update as the boxes, after them: it copies them.
    layer.CopyGroup(3, 1, 1, 1.0f);
    layer.Update(0.0f);
    EXPECT_EQ(layer.VisibleCount(), 6);
    layer.Update(0.5f);
    std::vector<DWORD> p = Frame([&] { layer.Render(); });
    EXPECT_NEAR(Red(At(p, 150, 150)), 128, 4);
    EXPECT_EQ(Blue(At(p, 150, 150)), 255);
    EXPECT_EQ(At(p, 325, 150), 0x0000FFu);   // another sub-key
    EXPECT_EQ(At(p, 325, 325), 0x0000FFu);   // another group
    // The glyph's copy: white ink at half strength over the blue one.
    int whitened = 0;
    for (int y = 100; y < 100 + FONT_HEIGHT; ++y)
        for (int x = 400; x < 440; ++x)
            whitened += Blue(At(p, x, y)) > 240 && Red(At(p, x, y)) > 100;
    EXPECT_GT(whitened, 20);
    // A copy of a fading node is not made; the flash runs out.
    layer.CopyGroup(3, 1, 1, 1.0f);
    layer.RemoveGroup(4, 0, 10, true);
    layer.CopyGroup(4, 0, 10, 1.0f);
    layer.Update(0.0f);
    EXPECT_EQ(layer.VisibleCount(), 8);
    layer.Update(1.0f);
    EXPECT_EQ(layer.VisibleCount(), 3);
    p = Frame([&] { layer.Render(); });
    EXPECT_EQ(At(p, 150, 150), 0x0000FFu);
}

struct Calls : VTextCallee {
    std::vector<std::string> Log;
    bool ClearOnDone = false;
    void OnTextCue(VScreenText* layer, int value) override
    {
        Log.push_back("cue " + std::to_string(value) + " seeing " + std::to_string(layer->VisibleCount()));
    }
    void OnTextDone(VScreenText* layer, int value) override
    {
        Log.push_back("done " + std::to_string(value));
        if (ClearOnDone) {
            layer->RemoveGroup(TEXT_ALL_GROUPS, INT_MIN, INT_MAX, true);
            layer->Style.Delay = 0;
            layer->AddBox(0, 0, 10, 10, 15);
        }
    }
};

TEST_F(TextDevice, CallsComeInTheirTurnAndDoneCallsOutliveARemoval)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    Calls calls;
    layer.Style.Colour[3] = 1;
    layer.Style.Group = 2;
    layer.AddBox(100, 100, 200, 200, 15);
    layer.Style.Delay = 0.5f;
    EXPECT_TRUE(layer.QueueCall(&calls, TEXT_CUE, 1));
    EXPECT_TRUE(layer.QueueCall(&calls, TEXT_DONE, 2));
    EXPECT_FALSE(layer.QueueCall(&calls, TEXT_MOVE, 3));
    EXPECT_FALSE(layer.QueueCall(nullptr, TEXT_CUE, 3));
    const float steps[] = {0.25f, 0.25f, 0.25f, 0.25f};
    const size_t calledAfter[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        layer.Update(steps[i]);
        EXPECT_EQ(calls.Log.size(), calledAfter[i]) << i;
    }
    EXPECT_EQ(calls.Log, (std::vector<std::string>{"cue 1 seeing 1", "done 2"}));

    // A removal at once drops the group's cues and makes its done calls due.
    calls.Log.clear();
    layer.Style.Delay = 5;
    layer.QueueCall(&calls, TEXT_CUE, 3);
    layer.QueueCall(&calls, TEXT_DONE, 4);
    layer.Style.Group = 9;
    layer.QueueCall(&calls, TEXT_DONE, 5);   // another group: waits its turn
    layer.RemoveGroup(2, 0, 0, true);
    EXPECT_EQ(layer.VisibleCount(), 0);
    layer.Update(0.01f);
    EXPECT_EQ(calls.Log, std::vector<std::string>{"done 4"});
    layer.Update(5);
    EXPECT_EQ(calls.Log, (std::vector<std::string>{"done 4", "done 5"}));

    // A callee may change the layer from its handler; one that goes away
    // takes its calls back first.
    calls.Log.clear();
    calls.ClearOnDone = true;
    layer.Style.Delay = 0;
    layer.AddBox(300, 300, 310, 310, 15);
    layer.QueueCall(&calls, TEXT_DONE, 6);
    layer.Update(0.01f);
    EXPECT_EQ(calls.Log, std::vector<std::string>{"done 6"});
    // Cleared, and the handler's box, queued without delay, came due in
    // the same update.
    EXPECT_EQ(layer.VisibleCount(), 1);
    {
        Calls gone;
        layer.QueueCall(&gone, TEXT_CUE, 7);
        layer.QueueCall(&gone, TEXT_DONE, 8);
        layer.CancelCalls(&gone);
    }
    EXPECT_EQ(layer.PendingCount(), 0);
    layer.Update(1);
    // Destroyed with pending shows, calls and markers.
    layer.Style.Delay = 3;
    layer.AddBox(0, 0, 5, 5, 15);
    layer.QueueCall(&calls, TEXT_DONE, 9);
    layer.AddMarker(1, 1);
}

TEST_F(TextDevice, TextLivesThroughADeviceReset)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    ASSERT_TRUE(layer.AddPage("fonts\\dejavu"));
    layer.Style.Size = FONT_HEIGHT;
    layer.Style.PenX = 100;
    layer.Style.PenY = 120;
    layer.Style.Colour[0] = 1;
    layer.Style.Colour[3] = 1;
    layer.AddString("Reset");
    VScreenText boxes;
    ASSERT_TRUE(boxes.Init(ds));
    boxes.Style.Colour[1] = 1;
    boxes.Style.Colour[3] = 1;
    boxes.AddBox(600, 100, 700, 200, 15);
    layer.Update(0.02f);
    boxes.Update(0.02f);
    ExpectText(Frame([&] { layer.Render(); }), "Reset", 100, 120, 0xFF0000);
    std::vector<DWORD> before = Frame([&] {
        layer.Render();
        boxes.Render();
    });
    EXPECT_EQ(At(before, 650, 150), 0x00FF00u);
    // Nothing has changed since the last upload; the reset empties the
    // device's buffers all the same.
    ASSERT_TRUE(ds->Reset());
    layer.Update(0.02f);
    boxes.Update(0.02f);
    std::vector<DWORD> after = Frame([&] {
        layer.Render();
        boxes.Render();
    });
    EXPECT_TRUE(after == before);

    // A reset to half the size: the same virtual places at half the pixels,
    // the text added while small as well; and back.
    ASSERT_TRUE(ds->Resize(512, 384));
    EXPECT_FLOAT_EQ(ds->ScaleX, 0.5f);
    EXPECT_FLOAT_EQ(ds->ScaleY, 0.5f);
    boxes.AddBox(100, 400, 200, 500, 15);
    boxes.Update(0.02f);
    std::vector<DWORD> half = Frame([&] { boxes.Render(); });
    bool resized = ds->Resize(W, H);
    ASSERT_EQ(half.size(), 512u * 384u);
    auto HalfAt = [&](int x, int y) { return half[(size_t)y * 512 + x]; };
    EXPECT_EQ(HalfAt(325, 75), 0x00FF00u);
    EXPECT_EQ(HalfAt(301, 51), 0x00FF00u);
    EXPECT_EQ(HalfAt(348, 98), 0x00FF00u);
    EXPECT_EQ(HalfAt(352, 75), 0u);
    EXPECT_EQ(HalfAt(325, 102), 0u);
    EXPECT_EQ(HalfAt(75, 225), 0x00FF00u);
    ASSERT_TRUE(resized);
    EXPECT_FLOAT_EQ(ds->ScaleX, 1);
    std::vector<DWORD> back = Frame([&] { boxes.Render(); });
    EXPECT_EQ(At(back, 650, 150), 0x00FF00u);
    EXPECT_EQ(At(back, 150, 450), 0x00FF00u);
    EXPECT_EQ(At(back, 250, 450), 0u);
}

TEST_F(TextDevice, ASteadilyRewrittenPanelNeitherGrowsNorAllocates)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    ASSERT_TRUE(layer.AddPage("fonts\\dejavu"));
    auto nodes = [&] {
        int n = layer.VisibleCount();
        for (const VTextNode* f = layer.FreeNodes; f; f = f->Next)
            ++n;
        return n;
    };
    auto commands = [&] {
        int n = layer.PendingCount();
        for (const VTextCommand* c = layer.Queue.Free; c; c = c->Next)
            ++n;
        return n;
    };
    int end = 0, made = 0, queued = 0;
    for (int frame = 0; frame < 60; ++frame) {
        char line[64];
        snprintf(line, sizeof line, "%3d frames %5d tris", frame, frame * 37);
        layer.RemoveGroup(10000, INT_MIN, INT_MAX, true);
        layer.ResetStyle();
        layer.Style.Group = 10000;
        layer.Style.PenX = 1022;
        layer.Style.PenY = 1;
        layer.Style.Flags = TEXT_RIGHT;
        layer.Style.Size = 14;
        layer.Style.Colour[3] = 1;
        layer.AddString(line);
        layer.Update(0.02f);
        if (frame == 2) {
            end = layer.Pages[0].Slots.End;
            made = nodes();
            queued = commands();
        } else if (frame > 2) {
            ASSERT_EQ(layer.Pages[0].Slots.End, end) << frame;
            ASSERT_EQ(nodes(), made) << frame;
            ASSERT_EQ(commands(), queued) << frame;
        }
    }
    EXPECT_GT(end, 0);
    EXPECT_LE(end, 2 * 24);
}

TEST_F(TextDevice, QueuedDelaysShowGlyphsOneAfterAnother)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    ASSERT_TRUE(layer.AddPage("fonts\\dejavu"));
    layer.Style.Size = 16;
    layer.Style.Delay = 0.1f;
    layer.AddString("abc");
    const int visible[] = {0, 1, 1, 2, 3, 3};
    const float steps[] = {0.05f, 0.05f, 0.05f, 0.05f, 0.1f, 1.0f};
    for (int i = 0; i < 6; ++i) {
        layer.Update(steps[i]);
        EXPECT_EQ(layer.VisibleCount(), visible[i]) << i;
    }
    EXPECT_EQ(layer.PendingCount(), 0);
    EXPECT_EQ(layer.Queue.Credit, 0.0f);
}

TEST_F(TextDevice, FullPagesRefuseWithoutWritingPastTheirBuffers)
{
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    ASSERT_TRUE(layer.AddPage("fonts\\dejavu"));
    layer.Style.Size = 4;
    int placed = 0;
    for (int i = 0; i < 600; ++i) {
        layer.Style.PenX = (float)(i % 100) * 5;
        layer.Style.PenY = (float)(i / 100) * 5;
        placed += layer.AddChar('H');
    }
    EXPECT_EQ(placed, (int)TEXT_PAGE_SLOTS);
    int boxes = 0;
    for (int i = 0; i < 60; ++i)
        boxes += layer.AddBox((float)i, 700, (float)i + 1, 710, 15);
    EXPECT_EQ(boxes, (int)TEXT_BOX_SLOTS);
    layer.Update(0.02f);
    EXPECT_EQ(layer.VisibleCount(), TEXT_PAGE_SLOTS + TEXT_BOX_SLOTS);
    Frame([&] { layer.Render(); });
    // Freed slots are used again.
    layer.RemoveGroup(TEXT_ALL_GROUPS, 0, 0x7FFFFFFF, true);
    EXPECT_EQ(layer.Pages[0].Slots.FreeCount(), (int)TEXT_PAGE_SLOTS);
    EXPECT_TRUE(layer.AddChar('H'));
    EXPECT_EQ(layer.Pages[0].Slots.End, (int)TEXT_PAGE_SLOTS);
    // Text on a page that does not exist is refused.
    layer.Style.Page = 3;
    EXPECT_FALSE(layer.AddChar('H'));
    EXPECT_FALSE(layer.AddChar(256));
}

TEST_F(TextDevice, PageLookupByCodePageAndTableChecks)
{
    const FixtureGlyph g[] = {{'A', 5, 0, 0, 1, 1}};
    HsWriteFile(Dir + "coded__1252.tex", FixturePage(GlyphTableBytes(10, 0, 0, g, 1)));
    HsWriteFile(Dir + "coded.tex", FixturePage(GlyphTableBytes(20, 0, 0, g, 1)));
    HsWriteFile(Dir + "bare.tex", FixturePage(GlyphTableBytes(20, 0, 0, g, 1)));
    HsWriteFile(Dir + "short.tex", FixturePage(GlyphTableBytes(20, 0, 0, g, 1, 4354)));
    HsWriteFile(Dir + "exact.tex", FixturePage(GlyphTableBytes(20, 0, 0, g, 1, 4355)));
    HsWriteFile(Dir + "flat.tex", FixturePage(GlyphTableBytes(0, 0, 0, g, 1)));
    HsWriteFile(Dir + "none.tex", FixturePage(""));
    ASSERT_EQ(CurrentCodePage, 1252);
    struct Case {
        const char* name;
        bool ok;
        int height;
    } cases[] = {{"coded", true, 10},  {"bare", true, 20},  {"short", false, 0}, {"exact", true, 20},
                 {"flat", false, 0},   {"none", false, 0},  {"missing", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VScreenText layer;
        ASSERT_TRUE(layer.Init(ds));
        EXPECT_EQ(layer.AddPage(c.name), c.ok);
        EXPECT_EQ(layer.PageCount, c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(layer.Pages[0].Table->Height, c.height);
        }
        VFont font;
        font.Init(ds);
        EXPECT_EQ(font.AddPage(c.name), c.ok);
    }
    // At most ten pages.
    VFont font;
    font.Init(ds);
    for (int i = 0; i < TEXT_PAGES; ++i)
        EXPECT_TRUE(font.AddPage("bare")) << i;
    EXPECT_FALSE(font.AddPage("bare"));
    VScreenText layer;
    ASSERT_TRUE(layer.Init(ds));
    for (int i = 0; i < TEXT_PAGES; ++i)
        EXPECT_TRUE(layer.AddPage("bare")) << i;
    EXPECT_FALSE(layer.AddPage("bare"));
}

} // namespace
