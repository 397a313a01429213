// hullscope9.exe driven step by step under Wine and Xvfb (pilotviewer.h):
// each test writes a fixture folder of its own with a copy of the program,
// starts it on a file, presses keys and moves the mouse as a user would,
// and reads back what the information panel says (the program's probe
// window), what the log window holds, and pictures of the window (Ctrl+S
// with HULLSCOPE_KEYSHOT).  Every session ends with Ctrl+Q and exit code 0.
// Here: the loader's road, the listing and its information line, sequences,
// the camera, and a source reloaded on activation; test_vbrowserprogram has
// the commands on a full ship, validation, effects and particles.
#include "imagefixtures.h"
#include "lwfixtures.h"
#include "mshbuilder.h"
#include "programfixture.h"

#include <cmath>

namespace {
// ---- the loader's road, through the program ---------------------------------------

// An image on the command line opens as a planet: its texture is converted
// to temp\X.tex with the image's size and a full mip chain in one block
// slot, DXT1 on its own and DXT3 when an "__lum" companion gives alpha.
TEST_F(ViewerProgramSession, ImageOnTheCommandLineIsConvertedToATexFile)
{
    CreateDirectoryA((folder + "art\\planets").c_str(), nullptr);
    std::string mars = folder + "art\\planets\\mars.tga", venus = folder + "art\\planets\\venus.tga";
    // 24-bit images: a 32-bit TGA carries alpha of its own.
    ASSERT_TRUE(HsWriteFile(mars, fixture::Tga(64, 32, fixture::Solid(64, 32, 0xFF806040), 24)));
    ASSERT_TRUE(HsWriteFile(venus, fixture::Tga(32, 32, fixture::Solid(32, 32, 0xFFC0A060), 24)));
    ASSERT_TRUE(HsWriteFile(folder + "art\\planets\\venus__lum.tga",
                            fixture::Tga(32, 32, fixture::Solid(32, 32, 0xFF808080))));
    struct Case {
        std::string path, name;
        int width, height, slot;
        std::string line;
    } cases[] = {
        {mars, "mars", 64, 32, TPF_DXT1, "converting texture \"mars\" ..."},
        {venus, "venus", 32, 32, TPF_DXT3, "converting texture \"venus\" + \"__lum\" ..."},
    };
    for (const Case& c : cases) {
        ViewerSession s;
        if (!Start(&s, PilotQuote(c.path)))
            return;
        WaitInfo(&s, "Type", "Sereth Planet");
        EXPECT_NE(s.LogText().find(c.line), std::string::npos) << s.LogText();
        ExpectQuitWithZero(&s);
        std::string bytes = HsReadFile(folder + "temp\\" + c.name + ".tex");
        DTexHeader h = {};
        ASSERT_TRUE(TexReadHeader((const uint8_t*)bytes.data(), bytes.size(), &h)) << c.name;
        EXPECT_EQ(h.Width, c.width) << c.name;
        EXPECT_EQ(h.Height, c.height) << c.name;
        for (int slot = 0; slot < TEX_SLOTS; ++slot)
            EXPECT_EQ(h.Slots[slot].Levels, slot == c.slot ? TexFullChain(c.width, c.height) : 0)
                << c.name << " slot " << slot;
    }
}

// A LightWave scene is converted on its first opening, not on the next
// while the mesh is up to date, and again once one of its objects is newer
// than the mesh although the scene file itself is older.
TEST_F(ViewerProgramSession, LightWaveSceneIsConvertedOnlyWhenOutOfDate)
{
    for (const char* sub : {"art\\scenes", "art\\obj"})
        CreateDirectoryA((folder + sub).c_str(), nullptr);
    lwfix::Obj object;
    object.layers.push_back(lwfix::Quad(0, "hull"));
    std::string obj = folder + "art\\obj\\ship.lwo", scene = folder + "art\\scenes\\ship.lws";
    ASSERT_TRUE(HsWriteFile(obj, object.Bytes()));
    ASSERT_TRUE(HsSetWriteTime(obj, 100));
    ASSERT_TRUE(HsWriteFile(scene, lwfix::Crlf("LWSC\n3\n\nFramesPerSecond 30\nLoadObjectLayer 1 Objects/ship.lwo\n")));
    ASSERT_TRUE(HsSetWriteTime(scene, 100));
    const std::string converting = "converting mesh \"" + scene + "\" ...";
    struct Run {
        int objectTime;  // 0: left as it is
        size_t conversions;
    } runs[] = {{0, 1}, {0, 0}, {300, 1}};
    int round = 0;
    for (const Run& run : runs) {
        ++round;
        if (run.objectTime) {
            ASSERT_TRUE(HsSetWriteTime(obj, run.objectTime));
        }
        ViewerSession s;
        if (!Start(&s, PilotQuote(scene)))
            return;
        WaitInfo(&s, "Type", "Sereth Mesh");
        EXPECT_EQ(PilotCount(s.LogText(), converting), run.conversions) << "run " << round << "\n" << s.LogText();
        EXPECT_EQ(HsViewerFaults(s.LogText()), "") << s.LogText();
        ExpectQuitWithZero(&s);
        EXPECT_TRUE(HsFileExists(folder + "temp\\ship.msh"));
        // The converted mesh now carries a time after every source's.
        if (round == 1) {
            ASSERT_TRUE(HsSetWriteTime(folder + "temp\\ship.msh", 200));
        }
    }
}

// ---- the browser's listing and its information line -----------------------------------

// "File (PgDn/PgUp)" names the entry and its place while paging: PgDn and
// PgUp stop at the ends without reloading, Home and End always reload; a
// file that cannot be shown says so on the panel.
TEST_F(ViewerProgramSession, InfoLineFollowsPagingThroughTheFolder)
{
    std::string mesh = WriteQuadMesh("art\\quad.msh");
    ASSERT_TRUE(HsWriteFile(folder + "art\\A.tex", SmallTex()));
    ASSERT_TRUE(HsWriteFile(folder + "art\\broken.tex", "TEX1999C but nothing after"));
    ASSERT_TRUE(HsWriteFile(folder + "art\\zeta.tex", SmallTex()));
    ASSERT_TRUE(HsWriteFile(folder + "art\\quad__bump.tga", "companion, never listed"));
    ViewerSession s;
    if (!Start(&s, PilotQuote(mesh)))
        return;
    const std::string file = "File (PgDn/PgUp)";
    ASSERT_TRUE(WaitInfo(&s, file, "quad.msh (3 of 4)"));
    EXPECT_EQ(s.InfoValue("Type"), "Sereth Mesh");
    struct Step {
        unsigned key;
        std::string value, type;  // type "": the could-not-load line
    } steps[] = {
        {VK_NEXT, "zeta.tex (4 of 4)", "Sereth Texture"},
        {VK_PRIOR, "quad.msh (3 of 4)", "Sereth Mesh"},
        {VK_PRIOR, "broken.tex (2 of 4)", ""},
        {VK_HOME, "A.tex (1 of 4)", "Sereth Texture"},
        {VK_END, "zeta.tex (4 of 4)", "Sereth Texture"},
    };
    for (const Step& step : steps) {
        s.Key(step.key);
        if (!WaitInfo(&s, file, step.value))
            break;
        if (step.type.empty())
            EXPECT_NE(s.Info().find("\n\t(...could not load...)\n"), std::string::npos) << s.Info();
        else
            EXPECT_EQ(s.InfoValue("Type"), step.type) << step.value;
    }
    // On the last entry PgDn does nothing: the panel is not rewritten and
    // nothing is opened; End opens it again.
    const std::string zeta = ">>>>> " + folder + "art\\zeta.tex";
    size_t opened = PilotCount(s.LogText(), zeta);
    unsigned serial = s.InfoSerial();
    s.Key(VK_NEXT);
    s.Pause(1000);
    EXPECT_EQ(s.InfoSerial(), serial);
    EXPECT_EQ(PilotCount(s.LogText(), zeta), opened);
    s.Key(VK_END);
    WaitLog(&s, zeta, opened + 1);
    EXPECT_EQ(s.InfoValue(file), "zeta.tex (4 of 4)");
    EXPECT_EQ(PilotCount(s.LogText(), "__bump"), 0u) << s.LogText();
    ExpectQuitWithZero(&s);
}

// A folder of 5,000 listed files opens with the named file first in its
// place, and End reaches the 5,000th; with more files than that the
// listing stops at 5,000 and the program goes on.
TEST_F(ViewerProgramSession, FiveThousandFileFolder)
{
    std::string dir = folder + "art\\many\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string tex = SmallTex();
    char name[32];
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(name, sizeof name, "t%04d.tex", i);
        ASSERT_TRUE(HsWriteFile(dir + name, tex)) << name;
    }
    // Neither companions nor folders count.
    ASSERT_TRUE(HsWriteFile(dir + "t0000__lum.tga", "companion"));
    CreateDirectoryA((dir + "sub.tex").c_str(), nullptr);
    const std::string file = "File (PgDn/PgUp)";
    {
        ViewerSession s;
        if (!Start(&s, PilotQuote(dir + "t0000.tex")))
            return;
        ASSERT_TRUE(WaitInfo(&s, file, "t0000.tex (1 of 5000)", 90000));
        s.Key(VK_END);
        WaitInfo(&s, file, "t4999.tex (5000 of 5000)");
        s.Key(VK_PRIOR);
        WaitInfo(&s, file, "t4998.tex (4999 of 5000)");
        ExpectQuitWithZero(&s);
    }
    for (const char* extra : {"u0000.tex", "u0001.tex", "u0002.msh"})
        ASSERT_TRUE(HsWriteFile(dir + extra, tex));
    ViewerSession s;
    if (!Start(&s, PilotQuote(dir + "t2500.tex")))
        return;
    ASSERT_TRUE(s.WaitFor([&] { return s.InfoValue(file).find(" of 5000)") != std::string::npos; }, 90000))
        << s.Info();
    s.Key(VK_END);
    ASSERT_TRUE(s.WaitFor([&] { return s.InfoValue(file).find("(5000 of 5000)") != std::string::npos; })) << s.Info();
    ExpectQuitWithZero(&s);
}

// Keys 1 to 9 play the sequence of their number when the mesh has it; the
// flap moves and stays where its sequence ends; Ctrl with the key runs it
// back; keys past the mesh's sequences change nothing.
TEST_F(FlapShipSession, SequenceKeysMoveTheFlap)
{
    ViewerSession s;
    if (!Start(&s, PilotQuote(ship)))
        return;
    ASSERT_TRUE(WaitInfo(&s, "Type", "Sereth Mesh"));
    DImage rest, moved, back;
    ASSERT_TRUE(SettledPicture(&s, &rest));
    for (unsigned key = '3'; key <= '9'; ++key)
        s.Key(key);
    s.Pause(1500);
    DImage still;
    ASSERT_TRUE(SettledPicture(&s, &still));
    const int left = WIDTH * 3 / 8;
    EXPECT_LT(Differing(rest, still, 8, left, 0), 20) << "keys without a sequence";
    s.Key('1');
    s.Pause(1500);
    ASSERT_TRUE(SettledPicture(&s, &moved));
    EXPECT_GT(Differing(rest, moved, 8, left, 0), 500) << "sequence 1";
    s.Key('1', true);
    s.Pause(1500);
    ASSERT_TRUE(SettledPicture(&s, &back));
    EXPECT_LT(Differing(rest, back, 8, left, 0), 50) << "sequence 1 run back";
    EXPECT_GT(Differing(moved, back, 8, left, 0), 500) << "sequence 1 run back";
    ExpectQuitWithZero(&s);
}

// The camera with the mouse: a right-button drag turns the view, with Ctrl
// the model; a left-button drag alone does nothing; the wheel zooms, which
// "Distance" shows (the panel is written when a command runs, so a key that
// rewrites it reads the distance reached).
TEST_F(FlapShipSession, MouseTurnsAndZoomsTheCamera)
{
    ViewerSession s;
    if (!Start(&s, PilotQuote(ship)))
        return;
    ASSERT_TRUE(WaitInfo(&s, "Type", "Sereth Mesh"));
    s.Pause(1000);
    const int left = WIDTH * 3 / 8;
    DImage start, after;
    ASSERT_TRUE(SettledPicture(&s, &start));
    // Left button only: nothing.
    PostMessageA((HWND)s.Main, WM_MOUSEMOVE, 0, MAKELPARAM(400, 240));
    PostMessageA((HWND)s.Main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 240));
    for (int x = 410; x <= 500; x += 10)
        PostMessageA((HWND)s.Main, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 240));
    PostMessageA((HWND)s.Main, WM_LBUTTONUP, 0, MAKELPARAM(500, 240));
    s.Pause(1000);
    ASSERT_TRUE(SettledPicture(&s, &after));
    EXPECT_LT(Differing(start, after, 8, left, 0), 20) << "left drag";
    // The model turns back the way the view went, so the front stays in
    // sight.
    struct Drag {
        bool ctrl;
        int dx;
        const char* what;
    } drags[] = {{false, 80, "view camera"}, {true, -40, "model camera"}};
    for (const Drag& d : drags) {
        DImage turned;
        s.RightDrag(400, 240, 400 + d.dx, 260, 8, d.ctrl);
        s.Pause(1500);
        ASSERT_TRUE(SettledPicture(&s, &turned));
        EXPECT_GT(Differing(after, turned, 8, left, 0), 500) << d.what;
        after.Swap(turned);
    }
    const std::string d0 = SettledDistance(&s);
    ASSERT_FALSE(d0.empty()) << s.Info();
    struct Zoom {
        int wheel;
        bool nearer;
    } zooms[] = {{120, true}, {-480, false}};
    std::string last = d0;
    for (const Zoom& z : zooms) {
        s.Wheel(z.wheel);
        s.Pause(600);
        std::string now = SettledDistance(&s);
        if (z.nearer)
            EXPECT_LT(std::stod(now), std::stod(last)) << now << " after " << last;
        else
            EXPECT_GT(std::stod(now), std::stod(last)) << now << " after " << last;
        last = now;
    }
    // A notch in is e^-0.3 of the distance.
    EXPECT_NEAR(std::stod(s.InfoValue("Distance")), std::stod(d0) * std::exp(-0.3f) * std::exp(1.2f), 0.02 * std::stod(d0));
    ExpectQuitWithZero(&s);
}

// ---- the texture and planet views' keys -----------------------------------------------------

// The texture view: "/" steps the blending through its four modes (the
// middle texel over the black window: alpha-blended at 0x60 / 255 of
// itself, opaque without blending), Numpad + and - and the wheel zoom by
// e^0.7 and e^0.3 a step, and zooming out never goes below 1%.
TEST_F(ViewerProgramSession, TextureViewKeys)
{
    std::string tex = folder + "art\\plain.tex";
    ASSERT_TRUE(HsWriteFile(tex, SmallTex()));
    ViewerSession s;
    if (!Start(&s, PilotQuote(tex)))
        return;
    ASSERT_TRUE(WaitInfo(&s, "Type", "Sereth Texture"));
    EXPECT_EQ(s.InfoValue("Dimensions"), "4 x 4 pixels");
    EXPECT_EQ(s.InfoValue("Pixel Format"), "ARGB 8888 (32 bits)");
    EXPECT_EQ(s.InfoValue("Mipmap Levels"), "1");
    EXPECT_EQ(s.InfoValue("Blending (/)"), "ALPHA");
    EXPECT_EQ(s.InfoValue("Scale (+/-)"), "100%");
    DImage alpha, none;
    ASSERT_TRUE(SettledPicture(&s, &alpha));
    EXPECT_EQ(At(alpha, WIDTH / 2, HEIGHT / 2), 0x242424u);
    for (const char* mode : {"COLOR", "ADD", "NONE"}) {
        s.Key(VK_DIVIDE);
        WaitInfo(&s, "Blending (/)", mode);
    }
    ASSERT_TRUE(SettledPicture(&s, &none));
    EXPECT_EQ(At(none, WIDTH / 2, HEIGHT / 2), 0x606060u);
    s.Key(VK_DIVIDE);
    WaitInfo(&s, "Blending (/)", "ALPHA");

    struct Zoom {
        unsigned key;  // 0: the wheel, one notch towards the user
        const char* scale;
    } zooms[] = {{VK_ADD, "201%"}, {VK_SUBTRACT, "100%"}, {0, "74%"}};
    for (const Zoom& z : zooms) {
        if (z.key)
            s.Key(z.key);
        else
            s.Wheel(-120);
        WaitInfo(&s, "Scale (+/-)", z.scale);
    }
    for (int i = 0; i < 8; ++i)
        s.Key(VK_SUBTRACT);
    WaitInfo(&s, "Scale (+/-)", "1%");
    ExpectQuitWithZero(&s);
}

// The planet view: A, S and C switch the atmosphere, the surface's
// specular and its colour; the numpad keys raise one channel by 0.05 and
// switch it on, with Ctrl they lower it, and every channel stays within
// 0 to 1; L and F as for meshes.
TEST_F(ViewerProgramSession, PlanetKeys)
{
    CreateDirectoryA((folder + "art\\planets").c_str(), nullptr);
    std::string planet = folder + "art\\planets\\mars.tga";
    ASSERT_TRUE(HsWriteFile(planet, fixture::Tga(64, 32, fixture::Solid(64, 32, 0xFF806040), 24)));
    ViewerSession s;
    if (!Start(&s, PilotQuote(planet)))
        return;
    ASSERT_TRUE(WaitInfo(&s, "Type", "Sereth Planet"));
    const std::string atmosphere = "Atmosphere (A)", specular = "Surf Specular (S)", colour = "Surf Color (C)";
    EXPECT_EQ(s.InfoValue(atmosphere), "ON <0.10, 0.30, 1.00>");
    EXPECT_EQ(s.InfoValue(specular), "ON <0.90, 0.90, 1.00>");
    EXPECT_EQ(s.InfoValue(colour), "OFF");
    EXPECT_EQ(s.InfoValue("Lights (L)"), "SINGLE");
    EXPECT_EQ(s.InfoValue("Lens Flares (F)"), "ON");
    struct Step {
        unsigned key;
        bool ctrl;
        std::string label, value;
    } steps[] = {
        {'A', false, atmosphere, "OFF"},
        {VK_NUMPAD1, false, atmosphere, "ON <0.15, 0.30, 1.00>"},
        {VK_NUMPAD3, false, atmosphere, "ON <0.15, 0.30, 1.00>"},  // at most 1
        {VK_NUMPAD3, true, atmosphere, "ON <0.15, 0.30, 0.95>"},
        {VK_NUMPAD2, false, atmosphere, "ON <0.15, 0.35, 0.95>"},
        {'S', false, specular, "OFF"},
        {VK_NUMPAD5, false, specular, "ON <0.90, 0.95, 1.00>"},
        {VK_NUMPAD4, true, specular, "ON <0.85, 0.95, 1.00>"},
        {'C', false, colour, "ON <1.00, 1.00, 1.00>"},
        {VK_NUMPAD7, true, colour, "ON <0.95, 1.00, 1.00>"},
        {VK_NUMPAD9, true, colour, "ON <0.95, 1.00, 0.95>"},
        {'C', false, colour, "OFF"},
        {VK_NUMPAD8, false, colour, "ON <0.95, 1.00, 0.95>"},
        {'L', false, "Lights (L)", "DOUBLE"},
        {'F', false, "Lens Flares (F)", "OFF"},
    };
    for (const Step& step : steps) {
        unsigned serial = s.InfoSerial();
        s.Key(step.key, step.ctrl);
        // Every step rewrites the panel, also when the value stays.
        if (!s.WaitFor([&] { return s.InfoSerial() > serial; }))
            ADD_FAILURE() << "no panel after key " << step.key;
        EXPECT_EQ(s.InfoValue(step.label), step.value) << "key " << step.key << (step.ctrl ? " with Ctrl" : "");
    }
    ExpectQuitWithZero(&s);
}

// ---- reloading on activation -----------------------------------------------------------------

// A LightWave object edited while the viewer shows it is converted and
// loaded again when the viewer is activated: the panel then counts the new
// object's polygons.
TEST_F(ViewerProgramSession, SourceEditedWhileRunningIsReloadedOnActivation)
{
    CreateDirectoryA((folder + "art\\obj").c_str(), nullptr);
    std::string source = folder + "art\\obj\\plate.lwo";
    lwfix::Obj one;
    one.layers.push_back(lwfix::Quad(0, "plate"));
    ASSERT_TRUE(HsWriteFile(source, one.Bytes()));
    ASSERT_TRUE(HsSetWriteTime(source, 100));
    const std::string converting = "converting mesh \"" + source + "\" ...";
    ViewerSession s;
    if (!Start(&s, PilotQuote(source)))
        return;
    ASSERT_TRUE(WaitInfo(&s, "Type", "Sereth Mesh"));
    const std::string polygons = s.InfoValue("Polygons");
    EXPECT_EQ(polygons, "2");
    // Activation with nothing changed converts nothing.
    s.Activate();
    s.Pause(1000);
    EXPECT_EQ(PilotCount(s.LogText(), converting), 1u) << s.LogText();
    // Two quads now, newer than the converted mesh.
    lwfix::Obj two;
    lwfix::Layer layer = lwfix::Quad(0, "plate");
    lwfix::Layer second = lwfix::Quad(0, "", 2);
    for (auto& p : second.points)
        layer.points.push_back(p);
    layer.polygons.push_back({4, 5, 6, 7});
    two.layers.push_back(layer);
    ASSERT_TRUE(HsWriteFile(source, two.Bytes()));
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ASSERT_TRUE(HsSetWriteTime(source, (int)((((uint64_t)now.dwHighDateTime << 32 | now.dwLowDateTime) -
                                       133000000000000000ull) / 10000000ull) + 60));
    s.Activate();
    ASSERT_TRUE(WaitLog(&s, converting, 2));
    WaitInfo(&s, "Polygons", "4");
    EXPECT_EQ(PilotCount(s.LogText(), ">>>>> " + source), 2u) << s.LogText();
    EXPECT_EQ(HsViewerFaults(s.LogText()), "") << s.LogText();
    ExpectQuitWithZero(&s);
}

} // namespace
