// hullscope8.exe run for real under Wine and Xvfb through the pilot, on the
// demo folder (the `demo` target): its ship and its planet, against
// hullscope9.exe on the same views.
//
// Each program runs from a copy of the demo folder of its own (its data
// folder, where it converts the LightWave ship into temp\), with the same
// registry settings, and saves a picture of its back buffer after its fifth
// frame (HULLSCOPE_SHOT).  The two pictures are compared pixel by pixel
// outside the flare markers: Direct3D 8 tests flare visibility by drawing
// markers of one known colour into the back buffer, which Direct3D 9 never
// does, so every pixel within MARKER_MARGIN of a marker-coloured pixel in
// either picture is left out.
//
// The tolerance: the two programs draw the ship with different shader sets
// (shader model 2.0 per-pixel lighting against 1.1 and multipass), and
// the engine flames and particles are random and time-stepped, so single
// pixels may differ a lot; what must hold is that at most
// MAX_FAR_SHARE of the compared pixels differ by more than FAR_DIFF in any
// channel and the mean channel difference stays within MAX_MEAN_DIFF.
// Both draw with the shadow map on.  hullscope9 samples it only on surfaces
// with bump lighting, which the demo ship has none of; hullscope8's shadow
// pass darkens every surface, so the shadow of the right nozzle on the
// stern plate (about 200 pixels, all within the share where drawn) is
// hullscope8's alone.
//
// In the Wine prefix whose shader models are capped at 0 (noshaders.sh sets
// HS_EXPECT_NO_SHADERS=1) hullscope8 draws through fixed function only;
// its pictures must still show the ship and the planet.
#include "dimage.h"
#include "dsettings.h"
#include "dtexfile.h"
#include "hstest.h"
#include "pilot.h"
#include "texfixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int MARKER_MARGIN = 4;           // pixels round a marker pixel left out
const uint32_t MARKER_RGB = 0x5555AA;  // the flare markers' colour (no alpha)
const int MARKER_TOLERANCE = 8;        // per channel, for a 16-bit store
const int FAR_DIFF = 64;               // a channel difference that counts as far
const double MAX_FAR_SHARE = 0.01;     // of the compared pixels
const double MAX_MEAN_DIFF = 2.0;      // mean of the largest channel difference
const double MAX_FAR_SHARE_DRAWN = 0.02;  // the same where either draws something
const double MAX_MEAN_DIFF_DRAWN = 24.0;

const char GAME_KEY[] = "Software\\Tavrel\\Orvik - The Kaldrenar";
const char SHIP[] = "art\\scenes\\demo_ship.lws";
const char PLANET[] = "art\\planets\\demo_planet.tga";

std::string TestsFolder()
{
    std::string self = HsSelfPath();
    return self.substr(0, self.find_last_of('\\') + 1);
}

// A copy of a folder and everything in it, but for the converted files of
// earlier runs (temp\), so that each program converts the ship itself.
bool CopyTree(const std::string& from, const std::string& to)
{
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((from + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == ".." || name == "temp")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyTree(from + "\\" + name, to + "\\" + name) && ok;
        else
            ok = CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE) && ok;
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return ok;
}

void WriteDword(DSettingsStore* store, const char* name, uint32_t value)
{
    store->WriteValue(name, SETTINGS_REG_DWORD, &value, 4);
}

bool NoShaders()
{
    const char* v = getenv("HS_EXPECT_NO_SHADERS");
    return v && v[0] == '1';
}

uint32_t Rgb(const DImage& image, int x, int y) { return image.Pixels[(size_t)y * image.Width + x] & 0xFFFFFF; }

int Channel(uint32_t c, int i) { return (int)((c >> (8 * i)) & 0xFF); }

int Difference(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int i = 0; i < 3; ++i)
        d = std::max(d, std::abs(Channel(a, i) - Channel(b, i)));
    return d;
}

bool IsMarker(uint32_t c) { return Difference(c, MARKER_RGB) <= MARKER_TOLERANCE; }

struct Comparison {
    long Compared = 0, Masked = 0, Far = 0;
    double Mean = 0;
};

// Over the whole picture, or over the pixels `region` marks.
Comparison Compare(const DImage& a, const DImage& b, const std::vector<char>* region = nullptr)
{
    Comparison r;
    int w = a.Width, h = a.Height;
    std::vector<char> mask((size_t)w * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (IsMarker(Rgb(a, x, y)) || IsMarker(Rgb(b, x, y)))
                for (int dy = -MARKER_MARGIN; dy <= MARKER_MARGIN; ++dy)
                    for (int dx = -MARKER_MARGIN; dx <= MARKER_MARGIN; ++dx)
                        if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
                            mask[(size_t)(y + dy) * w + x + dx] = 1;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (region && !(*region)[(size_t)y * w + x])
                continue;
            if (mask[(size_t)y * w + x]) {
                ++r.Masked;
                continue;
            }
            int d = Difference(Rgb(a, x, y), Rgb(b, x, y));
            ++r.Compared;
            sum += d;
            if (d > FAR_DIFF)
                ++r.Far;
        }
    r.Mean = r.Compared ? sum / r.Compared : 0;
    return r;
}

// The share of the picture that differs from its corner colour (the
// backdrop's): where something is drawn.
double DrawnShare(const DImage& image, std::vector<char>* drawn)
{
    uint32_t corner = Rgb(image, 2, image.Height - 3);
    long count = 0;
    drawn->assign((size_t)image.Width * image.Height, 0);
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
            if (Difference(Rgb(image, x, y), corner) > 24 && !IsMarker(Rgb(image, x, y))) {
                (*drawn)[(size_t)y * image.Width + x] = 1;
                ++count;
            }
    return (double)count / ((double)image.Width * image.Height);
}

// The "*****" lines of a log that say a file could not be found, read,
// converted or loaded: they name the file in quotes or say "error".  The
// validation's findings on the ship (about its markers and polygons) are
// the demo content's concern; here the files must load and draw.
std::string LoadFaults(const std::string& log)
{
    std::string faults;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 5, "*****") == 0 &&
            (line.find('"') != std::string::npos || line.find("error") != std::string::npos))
            faults += line + "\n";
    }
    return faults;
}

struct DemoShip : ::testing::Test {
    std::string demo;

    void SetUp() override
    {
        demo = TestsFolder() + "..\\demo";
        ASSERT_TRUE(HsFileExists(demo + "\\.made")) << "the demo folder is made by the demo target";
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0);
        DSettingsStore* store = OpenSettingsStore(GAME_KEY, true);
        ASSERT_TRUE(store);
        WriteDword(store, "Display_Width", 640);
        WriteDword(store, "Display_Height", 480);
        WriteDword(store, "Display_Mode", 2);
        // The default display flags, the shadow map among them: both programs
        // draw the hull with its shadows (hullscope8 in the units the device
        // compares its depth texture in, measured when the map is made).
        WriteDword(store, "Display_Flags", DefaultSettings.Display_Flags);
        delete store;
        SetEnvironmentVariableA("HULLSCOPE_SHOT", nullptr);
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("HULLSCOPE_SHOT", nullptr);
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0);
    }

    // `program` (hullscope8 or hullscope9) on `file` of the demo (the ship
    // or the planet) from a fresh copy of the demo folder; its picture and
    // its log window's text.
    void Picture(const char* program, const char* file, DImage* picture, std::string* logText)
    {
        const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The two prefixes run at the same time: a folder for each.
        std::string folder = HsScratchFolder((std::string(test) + "_" + program + (file == SHIP ? "" : "_planet") +
                                              (NoShaders() ? "_noshaders" : ""))
                                                 .c_str());
        ASSERT_TRUE(CopyTree(demo, folder));
        // The engine's illumination lookup is game data the demo does not
        // fake: a plain white stand-in, as scripts/view writes it.
        CreateDirectoryA((folder + "\\textures").c_str(), nullptr);
        CreateDirectoryA((folder + "\\textures\\fx").c_str(), nullptr);
        std::string illum = folder + "\\textures\\fx\\illum_map.tex";
        if (!HsFileExists(illum))
            ASSERT_TRUE(HsWriteFile(illum, WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0xFF}}}})));
        std::string exe = folder + "\\" + program + ".exe";
        ASSERT_TRUE(CopyFileA((TestsFolder() + "..\\" + program + ".exe").c_str(), exe.c_str(), FALSE));
        std::string shot = folder + "\\shot.png";
        SetEnvironmentVariableA("HULLSCOPE_SHOT", shot.c_str());
        PilotOptions options;
        options.TimeoutMs = 120000;
        options.AnswerBoxes = false;
        options.WorkFolder = folder;
        // Frames (and so the picture) stop while the program is inactive:
        // it is activated again every two seconds.
        int polls = 0;
        options.OnPoll = [&](unsigned, const std::vector<PilotWindow>& windows) {
            for (const PilotWindow& w : windows) {
                if (!w.Visible)
                    continue;
                if (w.Class == "OrvikMainWindow" && ++polls % 40 == 0)
                    PostMessageA((HWND)w.Handle, WM_ACTIVATEAPP, TRUE, 0);
                if (w.Class == "#32770" && w.Title == "Orvik Viewer Log") {
                    HWND control = GetDlgItem((HWND)w.Handle, 1156);
                    char text[20000] = {};
                    DWORD_PTR got = 0;
                    if (control && SendMessageTimeoutA(control, WM_GETTEXT, sizeof text - 1, (LPARAM)text,
                                                       SMTO_BLOCK, 2000, &got))
                        *logText = text;
                }
            }
            return false;
        };
        PilotResult r = PilotRun(PilotQuote(exe) + " " + file, options);
        SetEnvironmentVariableA("HULLSCOPE_SHOT", nullptr);
        EXPECT_TRUE(r.Started) << program;
        EXPECT_FALSE(r.TimedOut) << program;
        EXPECT_EQ(r.ExitCode, 0u) << program;
        EXPECT_TRUE(r.Boxes.empty()) << program << ": " << (r.Boxes.empty() ? "" : r.Boxes[0].Text);
        DImageInfo info;
        ASSERT_TRUE(ImageLoadFile(shot.c_str(), picture, &info)) << program << " wrote no picture";
    }
};

// The same view in both programs, the ship (converted from its LightWave
// scene, loaded and drawn) and the planet: the frames alike within the
// tolerance above.  (hullscope9 refuses a device without shader model 2.0:
// not in the prefix without shaders.)
TEST_F(DemoShip, Hullscope8FramesMatchHullscope9s)
{
    if (NoShaders())
        GTEST_SKIP() << "hullscope9 needs shader model 2.0";
    for (const char* file : {SHIP, PLANET}) {
        SCOPED_TRACE(file);
        DImage nine, eight;
        std::string log9, log8;
        ASSERT_NO_FATAL_FAILURE(Picture("hullscope9", file, &nine, &log9));
        ASSERT_NO_FATAL_FAILURE(Picture("hullscope8", file, &eight, &log8));
        ASSERT_EQ(eight.Width, nine.Width);
        ASSERT_EQ(eight.Height, nine.Height);
        if (file == SHIP)
            EXPECT_NE(log8.find("converting mesh"), std::string::npos) << log8;
        EXPECT_EQ(LoadFaults(log8), "") << log8;

        std::vector<char> drawn9, drawn8;
        double share9 = DrawnShare(nine, &drawn9), share8 = DrawnShare(eight, &drawn8);
        long both = 0, only9 = 0, only8 = 0;
        for (size_t i = 0; i < drawn9.size(); ++i) {
            both += drawn9[i] && drawn8[i];
            only9 += drawn9[i] && !drawn8[i];
            only8 += drawn8[i] && !drawn9[i];
        }
        std::printf("%s: drawn %.2f%% in hullscope9, %.2f%% in hullscope8; %ld pixels in both, %ld only in "
                    "hullscope9, %ld only in hullscope8\n",
                    file, 100 * share9, 100 * share8, both, only9, only8);
        EXPECT_GT(both, 20 * (only9 + only8));

        Comparison c = Compare(eight, nine);
        std::printf("%s: compared %ld pixels, %ld masked round flare markers: %ld (%.3f%%) differ by more than "
                    "%d, mean difference %.3f\n",
                    file, c.Compared, c.Masked, c.Far, 100.0 * c.Far / (c.Compared ? c.Compared : 1), FAR_DIFF,
                    c.Mean);
        // The markers and their margins never take more than a small part.
        EXPECT_LT(c.Masked, (long)eight.Width * eight.Height / 20);
        EXPECT_LE(c.Far, (long)(MAX_FAR_SHARE * c.Compared));
        EXPECT_LE(c.Mean, MAX_MEAN_DIFF);

        // Where either draws something (the ship or the planet, and the
        // text layers).
        std::vector<char> either(drawn9.size());
        for (size_t i = 0; i < either.size(); ++i)
            either[i] = drawn9[i] || drawn8[i];
        Comparison drawn = Compare(eight, nine, &either);
        std::printf("%s: where drawn, compared %ld pixels, %ld masked: %ld (%.3f%%) differ by more than %d, mean "
                    "difference %.3f\n",
                    file, drawn.Compared, drawn.Masked, drawn.Far,
                    100.0 * drawn.Far / (drawn.Compared ? drawn.Compared : 1), FAR_DIFF, drawn.Mean);
        EXPECT_LE(drawn.Far, (long)(MAX_FAR_SHARE_DRAWN * drawn.Compared));
        EXPECT_LE(drawn.Mean, MAX_MEAN_DIFF_DRAWN);
    }
}

// hullscope8 alone, in both prefixes: with shader model 1.1 and, where the
// shader models are capped at 0, through fixed function only.  The ship
// stands in the middle of the view, its stern towards the eye (the stern
// plate spans about an eighth of the window's width, the wings beyond),
// lit: a patch round the middle is drawn, and brightly in at least one
// channel.  With shaders the shadow map darkens the plate beside the
// nozzle on its right (the nozzle stands out of the plate towards the
// light's side, and its shadow falls inwards; the left one's falls off
// the plate): the patch stops short of that shadow, and the shadow is
// checked on its own.  Without shaders there is no shadow pass.
TEST_F(DemoShip, Hullscope8ShowsTheShip)
{
    DImage eight;
    std::string log8;
    ASSERT_NO_FATAL_FAILURE(Picture("hullscope8", SHIP, &eight, &log8));
    EXPECT_EQ(LoadFaults(log8), "") << log8;
    int cx = eight.Width / 2, cy = eight.Height / 2;
    uint32_t corner = Rgb(eight, 2, eight.Height - 3);
    uint32_t shadow = Rgb(eight, cx + eight.Width * 26 / 640, cy);
    int shadowMax = std::max({Channel(shadow, 0), Channel(shadow, 1), Channel(shadow, 2)});
    if (NoShaders())
        EXPECT_GT(shadowMax, 0x60) << std::hex << shadow << ": no shadow pass, the plate lit";
    else
        EXPECT_LT(shadowMax, 0x40) << std::hex << shadow << ": the right nozzle's shadow on the plate";
    EXPECT_GT(Difference(shadow, corner), 8) << std::hex << shadow;
    for (int dy = -12; dy <= 12; dy += 6)
        for (int dx = -eight.Width / 40; dx <= eight.Width / 40; dx += eight.Width / 80) {
            uint32_t p = Rgb(eight, cx + dx, cy + dy);
            EXPECT_GT(Difference(p, corner), 24) << std::hex << p << std::dec << " at " << dx << "," << dy;
            EXPECT_GT(std::max({Channel(p, 0), Channel(p, 1), Channel(p, 2)}), 0x60)
                << std::hex << p << std::dec << " at " << dx << "," << dy;
        }
    std::vector<char> drawn;
    EXPECT_GT(DrawnShare(eight, &drawn), 0.02);
}

// The planet in hullscope8, in both prefixes: the sphere fills the middle
// of the view (about half the window's height), textured and lit on the
// side towards the light, so the middle is drawn and not uniform.
TEST_F(DemoShip, Hullscope8ShowsThePlanet)
{
    DImage eight;
    std::string log8;
    ASSERT_NO_FATAL_FAILURE(Picture("hullscope8", PLANET, &eight, &log8));
    EXPECT_EQ(LoadFaults(log8), "") << log8;
    int cx = eight.Width / 2, cy = eight.Height / 2, step = eight.Height / 16;
    uint32_t corner = Rgb(eight, 2, eight.Height - 3);
    int lowest = 255 * 3, highest = 0;
    for (int dy = -2 * step; dy <= 2 * step; dy += step)
        for (int dx = -2 * step; dx <= 2 * step; dx += step) {
            uint32_t p = Rgb(eight, cx + dx, cy + dy);
            EXPECT_GT(Difference(p, corner), 24) << std::hex << p << std::dec << " at " << dx << "," << dy;
            int sum = Channel(p, 0) + Channel(p, 1) + Channel(p, 2);
            lowest = std::min(lowest, sum);
            highest = std::max(highest, sum);
        }
    EXPECT_GT(highest - lowest, 30) << "the planet's middle is one flat colour";
    std::vector<char> drawn;
    EXPECT_GT(DrawnShare(eight, &drawn), 0.15);
}

}  // namespace
