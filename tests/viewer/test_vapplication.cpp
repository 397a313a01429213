// hullscope9.exe run for real under Wine and Xvfb through the pilot: a copy
// of the program in a scratch folder of its own (its data folder), driven
// with posted keys, its log window read back across the process, its exit
// code, boxes, text log and window pixels checked.
//
// Pictures come from the program itself: HULLSCOPE_SHOT names a PNG that
// it writes from its back buffer after the fifth frame, and it then quits.
#include "dimage.h"
#include "dsettings.h"
#include "dtexfile.h"
#include "hstest.h"
#include "lwfixtures.h"
#include "mshbuilder.h"
#include "pilot.h"
#include "texfixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string TestsFolder()
{
    std::string self = HsSelfPath();
    return self.substr(0, self.find_last_of('\\') + 1);
}

// The program under test: hullscope9, or the one HS_VIEWER_PROGRAM names
// (hullscope8 for the same tests on Direct3D 8).
std::string Program()
{
    const char* name = getenv("HS_VIEWER_PROGRAM");
    return name && name[0] ? name : "hullscope9";
}

std::string Crlf(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

// The "*****" lines of a log that report a fault, one per line: left out
// are the default cannons, which the scratch folders do not have, and what
// the validation says of the tests' plain meshes (no ship or cannon
// markers, untextured quads).
std::string Faults(const std::string& log)
{
    static const char* const expected[] = {
        "mod_tools\\viewer\\obj\\gun_",
        "***** unrecognized mesh type: no parameters defined",
        "***** untextured polygon (yellow flashing polygons)",
        "***** bad texture projection: identical UV-s (red flashing polygons)",
    };
    std::string faults;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 5, "*****") != 0)
            continue;
        bool known = false;
        for (const char* e : expected)
            known = known || line.find(e) != std::string::npos;
        if (!known)
            faults += line + "\n";
    }
    return faults;
}

struct Seen {
    std::string MainTitle;
    std::string LogText;
    bool Main = false;
    bool Log = false;
    HWND Dialog = nullptr;  // another dialog: the open dialog of a start without a file
    std::string Windows;  // what was seen, for failure messages
};

// The visible main window and the log dialog of a process, and the log's
// text as the rich-edit control holds it (lines end in "\r").
void Look(const std::vector<PilotWindow>& windows, Seen* seen, HWND* main)
{
    seen->Windows.clear();
    for (const PilotWindow& w : windows) {
        seen->Windows += "[" + w.Class + "|" + w.Title + (w.Visible ? "" : "|hidden") + "]";
        if (!w.Visible)
            continue;
        if (w.Class == "OrvikMainWindow") {
            seen->Main = true;
            seen->MainTitle = w.Title;
            if (main)
                *main = (HWND)w.Handle;
        }
        if (w.Class == "#32770" && w.Title != "Orvik Viewer Log")
            seen->Dialog = (HWND)w.Handle;
        if (w.Class == "#32770" && w.Title == "Orvik Viewer Log") {
            seen->Log = true;
            HWND control = GetDlgItem((HWND)w.Handle, 1156);
            char text[20000] = {};
            // GetWindowText would only give another process's caption:
            // the control's text takes the message itself.
            DWORD_PTR got = 0;
            if (control && SendMessageTimeoutA(control, WM_GETTEXT, sizeof text - 1, (LPARAM)text, SMTO_BLOCK,
                                               2000, &got))
                seen->LogText = text;
        }
    }
}

void PostKeys(HWND window, const std::vector<std::pair<UINT, WPARAM>>& keys)
{
    for (const auto& k : keys)
        PostMessageA(window, k.first, k.second, 0);
}

const std::vector<std::pair<UINT, WPARAM>> CTRL_Q = {
    {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'Q'}, {WM_KEYUP, 'Q'}, {WM_KEYUP, VK_CONTROL}};

// The settings the program reads: a 640 x 480 window, the default flags
// without bump mapping.
const char GAME_KEY[] = "Software\\Tavrel\\Orvik - The Kaldrenar";

void WriteDword(DSettingsStore* store, const char* name, uint32_t value)
{
    store->WriteValue(name, SETTINGS_REG_DWORD, &value, 4);
}

struct ViewerProgram : ::testing::Test {
    std::string folder, exe;

    void SetUp() override
    {
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0);
        DSettingsStore* store = OpenSettingsStore(GAME_KEY, true);
        ASSERT_TRUE(store);
        WriteDword(store, "Display_Width", 640);
        WriteDword(store, "Display_Height", 480);
        WriteDword(store, "Display_Mode", 2);
        WriteDword(store, "Display_Flags", 0xFFFE7FF5u);
        delete store;
        const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = HsScratchFolder((Program() + "_" + name).c_str()) + "\\";
        exe = folder + Program() + ".exe";
        ASSERT_TRUE(CopyFileA((TestsFolder() + "..\\" + Program() + ".exe").c_str(), exe.c_str(), FALSE));
        for (const char* sub : {"meshes", "textures", "universe", "universe\\engine", "art"})
            CreateDirectoryA((folder + sub).c_str(), nullptr);
        SetEnvironmentVariableA("HULLSCOPE_SHOT", nullptr);
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("HULLSCOPE_SHOT", nullptr);
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0);
    }

    // Runs the program on `args`; until `done` says so the windows are
    // looked at on every poll, then Ctrl+Q is posted once.
    PilotResult RunAndQuit(const std::string& args, Seen* seen, const std::function<bool(const Seen&)>& done,
                           bool answerBoxes = false)
    {
        PilotOptions options;
        options.TimeoutMs = 60000;
        options.AnswerBoxes = answerBoxes;
        // Keys reach an active window: another test's window may have taken
        // the activation (the program then steps no frames and its quit
        // waits for the next one), so the window is activated first, as a
        // user's click would, and both are sent again every two seconds
        // until the program has ended.
        int sincePost = -1;
        bool cancelled = false;
        options.OnPoll = [&](unsigned pid, const std::vector<PilotWindow>& windows) {
            HWND main = nullptr;
            Look(windows, seen, &main);
            // Without a file the program asks for one: the user cancels.
            if (seen->Dialog && !cancelled) {
                PostMessageA(seen->Dialog, WM_COMMAND, IDCANCEL, 0);
                cancelled = true;
            }
            if (!main || (sincePost < 0 && !done(*seen)))
                return false;
            if (sincePost < 0 || ++sincePost >= 40) {
                PostMessageA(main, WM_ACTIVATEAPP, TRUE, 0);
                PostKeys(main, CTRL_Q);
                sincePost = 0;
            }
            return false;
        };
        return PilotRun(PilotQuote(exe) + (args.empty() ? "" : " " + args), options);
    }
    // Runs the program with a picture request and decodes the picture.
    PilotResult RunForPicture(const std::string& args, DImage* picture, Seen* seen, const char* name = "shot.png")
    {
        std::string shot = folder + name;
        DeleteFileA(shot.c_str());
        SetEnvironmentVariableA("HULLSCOPE_SHOT", shot.c_str());
        PilotOptions options;
        options.TimeoutMs = 60000;
        options.AnswerBoxes = false;
        // Frames (and so the picture) stop while the program is inactive:
        // it is activated again every two seconds, as in RunAndQuit.
        int polls = 0;
        options.OnPoll = [&](unsigned, const std::vector<PilotWindow>& windows) {
            HWND main = nullptr;
            Look(windows, seen, &main);
            if (main && ++polls % 40 == 0)
                PostMessageA(main, WM_ACTIVATEAPP, TRUE, 0);
            return false;
        };
        PilotResult r = PilotRun(PilotQuote(exe) + " " + args, options);
        SetEnvironmentVariableA("HULLSCOPE_SHOT", nullptr);
        DImageInfo info;
        EXPECT_TRUE(ImageLoadFile(shot.c_str(), picture, &info)) << shot;
        return r;
    }
    // A lit quad mesh in the art folder (its texture beside it).
    std::string WriteQuadMesh(uint32_t texel)
    {
        msh::File quad = msh::QuadFile();
        for (msh::Vertex& v : quad.vertices) {
            v.p[0] = v.p[0] * 2 - 1;
            v.p[1] = v.p[1] * 2 - 1;
            v.n[0] = 0, v.n[1] = 0, v.n[2] = -1;
        }
        // Facing -z, where the camera starts: clockwise as it sees it.
        quad.indices = {0, 2, 1, 0, 3, 2};
        std::string path = folder + "art\\quad.msh";
        EXPECT_TRUE(HsWriteFile(path, quad.Build()));
        EXPECT_TRUE(HsWriteFile(folder + "textures\\hull.tex",
                                WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, (uint8_t)texel}}}})));
        return path;
    }
};

uint32_t At(const DImage& image, int x, int y)
{
    return image.Pixels[(size_t)y * image.Width + x] & 0xFFFFFF;
}

TEST_F(ViewerProgram, WindowAndLogWindowThenCtrlQEndsWithZero)
{
    Seen seen;
    std::string mesh = WriteQuadMesh(0x90);
    PilotResult r = RunAndQuit(PilotQuote(mesh), &seen,
                               [](const Seen& s) { return s.Log && s.LogText.find("quad.msh") != std::string::npos; });
    ASSERT_TRUE(r.Started);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    EXPECT_TRUE(seen.Main) << seen.Windows;
    EXPECT_EQ(seen.MainTitle, "Orvik Model Viewer");
    EXPECT_TRUE(seen.Log) << seen.Windows << " text=" << seen.LogText.size();
    // The opened file's line, with its absolute path.
    EXPECT_NE(seen.LogText.find(mesh), std::string::npos) << seen.LogText;
    EXPECT_EQ(Faults(seen.LogText), "") << seen.LogText;
}

// What the command line names and what the log window says about it.
TEST_F(ViewerProgram, CommandLineOutcomesInTheLogWindow)
{
    std::string longName(300, 'n');
    struct Case {
        std::string args;
        std::string line;  // empty: no "*****" line at all
    } cases[] = {
        // Without a file the open dialog comes first (the run cancels it).
        {"", ""},
        {"\"\"", ""},
        // A file not in its folder's listing, or of a kind the browser does
        // not list, opens the listing with nothing to show.
        {PilotQuote(folder + "art\\missing.msh"), ""},
        {longName + ".msh", "***** path too long: \"" + longName + "\""},
        {PilotQuote(folder + "art\\notes.txt"), ""},
    };
    HsWriteFile(folder + "art\\notes.txt", "text");
    for (const Case& c : cases) {
        Seen seen;
        int polls = 0;
        PilotResult r = RunAndQuit(c.args, &seen, [&](const Seen& s) {
            // The line comes during start-up; give the window a moment.
            return s.Log && (c.line.empty() ? ++polls > 10 : !Faults(s.LogText).empty());
        });
        EXPECT_FALSE(r.TimedOut) << c.args;
        // An empty or refused command line leaves the browser without a file.
        bool asks = c.args.empty() || c.args == "\"\"" || c.args == longName + ".msh";
        EXPECT_EQ(seen.Dialog != nullptr, asks) << c.args << " " << seen.Windows;
        EXPECT_EQ(r.ExitCode, 0u) << c.args;
        if (c.line.empty()) {
            EXPECT_EQ(Faults(seen.LogText), "") << c.args << ": " << seen.LogText;
        } else {
            std::string want = c.line.substr(0, 40);
            EXPECT_NE(seen.LogText.find(want), std::string::npos) << c.args << ": " << seen.LogText;
        }
    }
}

TEST_F(ViewerProgram, DamagedMeshIsLoggedWithoutACrash)
{
    msh::File quad = msh::QuadFile();
    std::string bytes = quad.Build();
    std::string path = folder + "art\\broken.msh";
    ASSERT_TRUE(HsWriteFile(path, bytes.substr(0, bytes.size() / 2)));
    Seen seen;
    PilotResult r = RunAndQuit(PilotQuote(path), &seen,
                               [](const Seen& s) { return !Faults(s.LogText).empty(); });
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    EXPECT_NE(seen.LogText.find("***** error loading mesh file \"" + path + "\""), std::string::npos)
        << seen.LogText;
}

TEST_F(ViewerProgram, DuplicateEffectLeavesTheInputErrorAndExitsWithThree)
{
    ASSERT_TRUE(HsWriteFile(folder + "universe\\engine\\efx.ini", Crlf({"EFX 5", "EFX", "EFX 5", "EFX"})));
    PilotOptions options;
    options.TimeoutMs = 60000;
    PilotResult r = PilotRun(PilotQuote(exe), options);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 3u);
    bool error = false;
    for (const PilotBox& b : r.Boxes)
        error = error || b.Caption == "ERROR";
    EXPECT_TRUE(error);
    std::string log = HsReadFile(folder + Program() + ".log");
    EXPECT_NE(log.find(HsTextBytes("\n***** INPUT ERROR\nFile: universe\\engine\\efx.ini\nLine: 3\n")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Effect ID already defined"), std::string::npos) << log;
}

// The window's pixels: the mesh in its scene covers the middle of the
// window, lit, over the cleared background; a texture fills the window.
TEST_F(ViewerProgram, PixelsShowTheMeshAndTheTexture)
{
    std::string mesh = WriteQuadMesh(0xC0);
    DImage picture;
    Seen seen;
    PilotResult r = RunForPicture(PilotQuote(mesh), &picture, &seen);
    EXPECT_EQ(r.ExitCode, 0u);
    ASSERT_GT(picture.Width, 0);
    // Not a far point: the quad covers a patch round the middle, lit.
    uint32_t corner = At(picture, 2, picture.Height - 3);
    for (int dy = -30; dy <= 30; dy += 15)
        for (int dx = -30; dx <= 30; dx += 15) {
            uint32_t p = At(picture, picture.Width / 2 + dx, picture.Height / 2 + dy);
            EXPECT_NE(p, corner) << dx << "," << dy;
            EXPECT_GT((p >> 8) & 0xFF, 0x20u) << std::hex << p << " at " << std::dec << dx << "," << dy;
        }
    EXPECT_EQ(Faults(seen.LogText), "") << seen.LogText;

    std::string tex = folder + "art\\plain.tex";
    ASSERT_TRUE(HsWriteFile(tex, WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x60}}}})));
    DImage flat;
    r = RunForPicture(PilotQuote(tex), &flat, &seen, "texture.png");
    EXPECT_EQ(r.ExitCode, 0u);
    ASSERT_GT(flat.Width, 0);
    // The browser's texture view: the 4 x 4 texture at scale 1 in the
    // middle, alpha-blended (0x60 at alpha 0x60 over black), and no
    // backdrop round it (the fixture folder has no "starfields\\mist").
    EXPECT_EQ(At(flat, flat.Width / 2, flat.Height / 2), 0x242424u);
    EXPECT_EQ(At(flat, 3, flat.Height - 4), 0u);
}

// A LightWave object on the command line goes through the loader: converted
// to "temp\\" on the first run and shown; the second run finds the
// converted copy up to date and converts nothing.
TEST_F(ViewerProgram, LightWaveObjectIsConvertedOnceAndShown)
{
    CreateDirectoryA((folder + "art\\obj").c_str(), nullptr);
    lwfix::Obj object;
    lwfix::Layer quad = lwfix::Quad();
    for (auto& p : quad.points) {
        p[0] = p[0] * 2 - 1;
        p[1] = p[1] * 2 - 1;
    }
    object.layers.push_back(quad);
    std::string source = folder + "art\\obj\\plate.lwo";
    ASSERT_TRUE(HsWriteFile(source, object.Bytes()));

    DImage picture;
    Seen seen;
    PilotResult r = RunForPicture(PilotQuote(source), &picture, &seen);
    EXPECT_EQ(r.ExitCode, 0u);
    EXPECT_TRUE(HsFileExists(folder + "temp\\plate.msh"));
    EXPECT_NE(seen.LogText.find("converting mesh \"" + source + "\""), std::string::npos) << seen.LogText;
    EXPECT_EQ(Faults(seen.LogText), "") << seen.LogText;
    ASSERT_GT(picture.Width, 0);
    for (int d = -20; d <= 20; d += 10)
        EXPECT_NE(At(picture, picture.Width / 2 + d, picture.Height / 2 + d), At(picture, 2, picture.Height - 3)) << d;

    Seen again;
    DImage second;
    r = RunForPicture(PilotQuote(source), &second, &again);
    EXPECT_EQ(r.ExitCode, 0u);
    EXPECT_TRUE(again.Log);
    EXPECT_EQ(again.LogText.find("converting mesh"), std::string::npos) << again.LogText;
    EXPECT_NE(again.LogText.find(source), std::string::npos) << again.LogText;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The browser pages through the sorted listing of the opened file's folder:
// each file it loads is a ">>>>>" line; PgDn on the last entry loads
// nothing, Home goes back to the first; Ctrl+Q then ends with 0.
TEST_F(ViewerProgram, BrowserPagesThroughTheFolder)
{
    std::string mesh = WriteQuadMesh(0x90);
    std::string tex = WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x60}}}});
    ASSERT_TRUE(HsWriteFile(folder + "art\\A.tex", tex));
    ASSERT_TRUE(HsWriteFile(folder + "art\\zeta.tex", tex));
    ASSERT_TRUE(HsWriteFile(folder + "art\\quad__bump.tga", "companion, never listed"));
    const std::string first = ">>>>> " + folder + "art\\A.tex";
    const std::string last = ">>>>> " + folder + "art\\zeta.tex";
    const std::vector<std::pair<UINT, WPARAM>> pgdn = {{WM_KEYDOWN, VK_NEXT}, {WM_KEYUP, VK_NEXT}};
    const std::vector<std::pair<UINT, WPARAM>> home = {{WM_KEYDOWN, VK_HOME}, {WM_KEYUP, VK_HOME}};
    Seen seen;
    int step = 0, wait = 0;
    PilotOptions options;
    options.TimeoutMs = 90000;
    options.AnswerBoxes = false;
    options.OnPoll = [&](unsigned, const std::vector<PilotWindow>& windows) {
        HWND main = nullptr;
        Look(windows, &seen, &main);
        if (!main)
            return false;
        const std::string& t = seen.LogText;
        switch (step) {
        case 0:  // the named file is loaded first
            if (t.find(">>>>> " + mesh) == std::string::npos)
                return false;
            PostMessageA(main, WM_ACTIVATEAPP, TRUE, 0);
            PostKeys(main, pgdn);
            step = 1;
            return false;
        case 1:
            if (t.find(last) == std::string::npos) {
                if (++wait % 40 == 0)
                    PostKeys(main, pgdn);
                return false;
            }
            PostKeys(main, pgdn);  // on the last entry: nothing
            PostKeys(main, home);
            step = 2;
            return false;
        case 2:
            if (t.find(first) == std::string::npos)
                return false;
            PostKeys(main, CTRL_Q);
            step = 3;
            return false;
        default:
            if (++wait % 40 == 0)
                PostKeys(main, CTRL_Q);
            return false;
        }
    };
    PilotResult r = PilotRun(PilotQuote(exe) + " " + PilotQuote(mesh), options);
    EXPECT_FALSE(r.TimedOut) << seen.LogText;
    EXPECT_EQ(r.ExitCode, 0u);
    EXPECT_EQ(step, 3) << seen.LogText;
    EXPECT_EQ(Count(seen.LogText, last), 1u) << seen.LogText;
    EXPECT_EQ(Count(seen.LogText, "__bump"), 0u) << seen.LogText;
    // Sorted caselessly: A.tex, quad.msh, zeta.tex; Home came after the end.
    EXPECT_LT(seen.LogText.find(">>>>> " + mesh), seen.LogText.find(last));
    EXPECT_LT(seen.LogText.find(last), seen.LogText.find(first));
}

// A copy of a folder tree.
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

// The demo ship with its cannons, flames, shield and effects driven through
// the browser's commands (engines on and their intensity and direction,
// cannons tracking, damage, shield, lamps, lights, flares, markers, a hit,
// a sequence, the effect files read again), frame after frame: the
// program keeps running and ends with 0 on Ctrl+Q, without a fatal box.
TEST_F(ViewerProgram, DemoShipThroughTheCommands)
{
    std::string demo = TestsFolder() + "..\\demo";
    ASSERT_TRUE(HsFileExists(demo + "\\.made")) << "the demo folder is made by the demo target";
    ASSERT_TRUE(CopyTree(demo, folder.substr(0, folder.size() - 1)));
    CreateDirectoryA((folder + "textures\\fx").c_str(), nullptr);
    std::string illum = folder + "textures\\fx\\illum_map.tex";
    if (!HsFileExists(illum))
        ASSERT_TRUE(HsWriteFile(illum, WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0xFF}}}})));
    const std::string ship = folder + "art\\scenes\\demo_ship.lws";
    std::vector<std::pair<UINT, WPARAM>> keys;
    auto key = [&](WPARAM k) {
        keys.push_back({WM_KEYDOWN, k});
        keys.push_back({WM_KEYUP, k});
    };
    for (WPARAM k : std::vector<WPARAM>{'E', 'C', 'D', 'S', 'A', 'L', 'F', 'R', VK_SPACE, '1', VK_NUMPAD0, VK_NUMPAD4, VK_NUMPAD1,
                     VK_ADD, VK_SUBTRACT, VK_DIVIDE, 'E', '2'})
        key(k);
    keys.push_back({WM_KEYDOWN, VK_CONTROL});
    keys.push_back({WM_KEYDOWN, VK_SHIFT});
    key('X');
    keys.push_back({WM_KEYUP, VK_SHIFT});
    key(VK_NUMPAD0);
    key('1');
    keys.push_back({WM_KEYUP, VK_CONTROL});
    Seen seen;
    int step = 0, wait = 0;
    PilotOptions options;
    options.TimeoutMs = 90000;
    // A fatal box would hold the program until the time is up.
    options.AnswerBoxes = false;
    options.OnPoll = [&](unsigned, const std::vector<PilotWindow>& windows) {
        HWND main = nullptr;
        Look(windows, &seen, &main);
        if (!main)
            return false;
        switch (step) {
        case 0:
            if (seen.LogText.find(">>>>> " + ship) == std::string::npos)
                return false;
            PostMessageA(main, WM_ACTIVATEAPP, TRUE, 0);
            PostKeys(main, keys);
            step = 1;
            return false;
        case 1:  // two seconds of frames with everything on
            if (++wait < 40)
                return false;
            PostKeys(main, CTRL_Q);
            step = 2;
            return false;
        default:
            if (++wait % 40 == 0) {
                PostMessageA(main, WM_ACTIVATEAPP, TRUE, 0);
                PostKeys(main, CTRL_Q);
            }
            return false;
        }
    };
    PilotResult r = PilotRun(PilotQuote(exe) + " " + PilotQuote(ship), options);
    EXPECT_FALSE(r.TimedOut) << seen.LogText;
    EXPECT_EQ(r.ExitCode, 0u) << seen.LogText;
    EXPECT_EQ(step, 2);
    EXPECT_EQ(seen.Dialog, nullptr) << seen.Windows;
}

} // namespace
