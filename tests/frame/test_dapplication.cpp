// The application frame run for real: test_frameapp (an application on the
// frame) is started under the pilot with settings from a test registry key,
// its window is driven with posted messages, and what it recorded, its log,
// its boxes and its exit code are checked.
#include "dsettings.h"
#include "dtexfile.h"
#include "hstest.h"
#include "mshbuilder.h"
#include "pilot.h"
#include "texfixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char TEST_KEY[] = "Software\\Tavrel\\HullscopeFrameTest";

std::string Folder()
{
    std::string self = HsSelfPath();
    return self.substr(0, self.find_last_of('\\') + 1);
}
std::string AppPath()
{
    return Folder() + "test_frameapp.exe";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}
int Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    for (const std::string& l : lines)
        n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}
int IndexOf(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return (int)i;
    return -1;
}

void WriteDword(DSettingsStore* store, const char* name, uint32_t value)
{
    store->WriteValue(name, SETTINGS_REG_DWORD, &value, 4);
}

struct FrameFixture : ::testing::Test {
    std::string rec;

    void SetUp() override
    {
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, TEST_KEY, KEY_WOW64_32KEY, 0);
        SetSettings(640, 480, 0, 0xFFFE7FFDu);
        rec = Folder() + "test_frameapp.rec";
        DeleteFileA(rec.c_str());
    }
    void TearDown() override { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, TEST_KEY, KEY_WOW64_32KEY, 0); }

    void SetSettings(uint32_t width, uint32_t height, uint32_t mode, uint32_t flags)
    {
        DSettingsStore* store = OpenSettingsStore(TEST_KEY, true);
        ASSERT_TRUE(store);
        WriteDword(store, "Display_Width", width);
        WriteDword(store, "Display_Height", height);
        WriteDword(store, "Display_Mode", mode);
        WriteDword(store, "Display_Flags", flags);
        delete store;
    }
    uint32_t StoredMode()
    {
        DSettingsStore* store = OpenSettingsStore(TEST_KEY, false);
        uint32_t mode = 99, copied = 0;
        if (store)
            store->ReadValue("Display_Mode", &mode, 4, &copied);
        delete store;
        return mode;
    }
    PilotResult Run(const std::string& app, const std::string& mode, PilotOptions options = PilotOptions())
    {
        options.TimeoutMs = 60000;
        return PilotRun(PilotQuote(app) + " --key " + TEST_KEY + " " + mode, options);
    }
    std::vector<std::string> Record() { return Lines(HsReadFile(rec)); }
};

HWND MainWindow(const std::vector<PilotWindow>& windows)
{
    for (const PilotWindow& w : windows)
        if (w.Class == "OrvikMainWindow" && w.Visible)
            return (HWND)w.Handle;
    return nullptr;
}

TEST_F(FrameFixture, WindowFromSettingsFramesAndACleanEnd)
{
    // The log beside the program starts empty every run.
    std::string log = Folder() + "test_frameapp.log";
    ASSERT_TRUE(HsWriteFile(log, "stale entry of an earlier run\n"));

    PilotResult r = Run(AppPath(), "quit");
    ASSERT_TRUE(r.Started);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    EXPECT_TRUE(r.Boxes.empty());
    std::vector<std::string> lines = Record();
    ASSERT_FALSE(lines.empty());
    // The registry asks for full screen: the frame still makes a window with
    // a title bar, of exactly the client size the settings give.
    // (WS_OVERLAPPEDWINDOW, visible, with the clip-siblings bit Windows adds.)
    EXPECT_EQ(lines[0], "init width=640 height=480 client=640x480 style=14cf0000 mode=2 glow=0");
    // Cleaned up by the application itself, then again by the window's
    // closing: the application's shutdown runs once and the loop touches
    // nothing freed.
    EXPECT_EQ(Count(lines, "shutdown"), 1);
    EXPECT_EQ(Count(lines, "shutdown updates=10 renders=9"), 1);
    EXPECT_EQ(Count(lines, "bad-dt"), 0);
    EXPECT_GE(IndexOf(lines, "cleaned"), 0);
    EXPECT_EQ(HsReadFile(log).find("stale"), std::string::npos);
    // The forced window mode is never written back.
    EXPECT_EQ(StoredMode(), 0u);
}

TEST_F(FrameFixture, DedicatedRunsHiddenWithDefaultDisplayAndDrawsNothing)
{
    PilotResult r = Run(AppPath(), "dedicated quit");
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    std::vector<std::string> lines = Record();
    ASSERT_FALSE(lines.empty());
    // The display values are back at their defaults (1024 x 768), the
    // window stays hidden; frames are stepped but nothing is rendered.
    EXPECT_EQ(lines[0].compare(0, 45, "init width=1024 height=768 client=1024x768 st"), 0) << lines[0];
    EXPECT_EQ(lines[0].find("style=1"), std::string::npos) << lines[0];  // no WS_VISIBLE
    EXPECT_EQ(Count(lines, "shutdown updates=10 renders=0"), 1) << HsReadFile(rec);
}

TEST_F(FrameFixture, DesktopHighWindowIsABorderedPopup)
{
    RECT desk;
    GetClientRect(GetDesktopWindow(), &desk);
    SetSettings(800, (uint32_t)(desk.bottom - desk.top), 2, 0xFFFE7FFDu);
    PilotResult r = Run(AppPath(), "quit");
    EXPECT_EQ(r.ExitCode, 0u);
    std::vector<std::string> lines = Record();
    ASSERT_FALSE(lines.empty());
    char expected[200];
    snprintf(expected, sizeof expected, "init width=800 height=%d client=800x%d style=%08x mode=2 glow=0",
             (int)(desk.bottom - desk.top), (int)(desk.bottom - desk.top),
             (unsigned)(WS_POPUP | WS_BORDER | WS_SYSMENU | WS_VISIBLE | WS_CLIPSIBLINGS));
    EXPECT_EQ(lines[0], expected);
}

TEST_F(FrameFixture, PostedKeysAndMouseArriveAsFoldedAndAltF4DoesNotClose)
{
    std::string shots = Folder() + "screenshots";
    RemoveDirectoryA(shots.c_str());
    int state = 0;
    bool stillOpenAfterAltF4 = false;
    PilotOptions options;
    options.OnPoll = [&](unsigned, const std::vector<PilotWindow>& windows) {
        HWND w = MainWindow(windows);
        if (!w)
            return false;
        if (state == 0) {
            struct Key {
                UINT message;
                WPARAM key;
            } keys[] = {
                {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'H'}, {WM_KEYUP, 'H'}, {WM_KEYUP, VK_CONTROL},
                {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_KEYUP, VK_SHIFT}, {WM_KEYDOWN, 'A'},
                {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_F4}, {WM_SYSKEYUP, VK_F4}, {WM_SYSKEYUP, VK_MENU},
                {WM_SYSKEYDOWN, VK_F10},
                {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, VK_TAB}, {WM_KEYDOWN, 'X'},
                {WM_KEYDOWN, 'Y'}, {WM_KEYUP, VK_TAB}, {WM_KEYUP, VK_CONTROL}, {WM_KEYUP, VK_SHIFT},
                {WM_KEYDOWN, 'Q'},
            };
            for (const Key& k : keys)
                PostMessageA(w, k.message, k.key, 0);
            // Mouse: positions are signed 16-bit halves of lParam.
            PostMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(100, 20));
            PostMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(0xFFF6, 0xFFFB));
            PostMessageA(w, WM_LBUTTONDOWN, 0, 0);
            PostMessageA(w, WM_RBUTTONDBLCLK, 0, 0);
            PostMessageA(w, WM_LBUTTONUP, 0, 0);
            PostMessageA(w, WM_RBUTTONUP, 0, 0);
            state = 1;
            return false;
        }
        if (state == 1) {
            std::vector<std::string> lines = Record();
            if (IndexOf(lines, "mouse 205") < 0 || IndexOf(lines, "shot-cleared") < 0)
                return false;
            stillOpenAfterAltF4 = IsWindow(w) != 0;
            PostMessageA(w, WM_CLOSE, 0, 0);
            return true;
        }
        return true;
    };
    PilotResult r = Run(AppPath(), "keys", options);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    EXPECT_TRUE(stillOpenAfterAltF4);

    std::vector<std::string> inputs;
    std::vector<std::string> lines = Record();
    for (const std::string& l : lines)
        if (l.compare(0, 6, "input ") == 0 || l.compare(0, 6, "typed ") == 0)
            inputs.push_back(l);
    std::vector<std::string> expected = {
        "input down 11", "input down 20048", "input up 48", "input up 11",
        "input down 10", "input down 10041", "input up 10", "input down 41",
        "input down 12", "input up 12",
        "input down 79",
        "input down 11", "input down 10", "typed XY", "input up 11", "input up 10",
        "input down 51",
    };
    EXPECT_EQ(inputs, expected);
    EXPECT_GE(IndexOf(lines, "first-dt 0"), 0);
    // The posted mouse messages, in order (the pointer of the display may
    // add moves of its own before them: the first starts wherever it was).
    int first = IndexOf(lines, "mouse 200 at 100,20 from ");
    ASSERT_GE(first, 0);
    std::vector<std::string> mouse(lines.begin() + first + 1, lines.begin() + std::min(lines.size(), (size_t)first + 6));
    std::vector<std::string> expectedMouse = {
        "mouse 200 at -10,-5 from 100,20 buttons 0 released 0",
        "mouse 201 at -10,-5 from 100,20 buttons 1 released 0",
        "mouse 206 at -10,-5 from 100,20 buttons 3 released 0",
        "mouse 202 at -10,-5 from 100,20 buttons 2 released 3",
        "mouse 205 at -10,-5 from 100,20 buttons 0 released 2",
    };
    EXPECT_EQ(mouse, expectedMouse);
    // The window procedure sees the folded codes too.
    EXPECT_GE(IndexOf(lines, "window down 20048"), 0);
    EXPECT_GE(IndexOf(lines, "window down 10041"), 0);
    // Ctrl+H: requested for one frame, then cleared; the folder is made and
    // no image is written.
    EXPECT_EQ(Count(lines, "shot-requested"), 1);
    EXPECT_LT(IndexOf(lines, "shot-requested"), IndexOf(lines, "shot-cleared"));
    DWORD attributes = GetFileAttributesA(shots.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((shots + "\\*.bmp").c_str(), &data);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
    RemoveDirectoryA(shots.c_str());
}

TEST_F(FrameFixture, FatalErrorLogsShowsItsBoxAndExitsThree)
{
    PilotResult r = Run(AppPath(), "fatal");
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 3u);
    ASSERT_EQ(r.Boxes.size(), 1u);
    EXPECT_EQ(r.Boxes[0].Caption, "ERROR");
    EXPECT_EQ(r.Boxes[0].Text, "frame test failure 7\n\n(Press OK to quit)");
    std::string log = HsReadFile(Folder() + "test_frameapp.log");
    EXPECT_NE(log.find("***** ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("frame test failure 7"), std::string::npos) << log;
}

TEST_F(FrameFixture, DeviceResetTellsTheApplicationOnceEachWay)
{
    // With glow on, the glow targets are device resources that the reset
    // must release and make again.
    SetSettings(640, 480, 2, 0xFFFFFFFFu);
    PilotResult r = Run(AppPath(), "reset");
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    EXPECT_TRUE(r.Boxes.empty());
    std::vector<std::string> lines = Record();
    int forced = IndexOf(lines, "forced hr=8876086c level=88760869");
    int lost = IndexOf(lines, "lost");
    int reset = IndexOf(lines, "reset ");
    EXPECT_GE(forced, 0) << HsReadFile(rec);
    EXPECT_EQ(Count(lines, "lost"), 1);
    EXPECT_EQ(Count(lines, "reset renders-while-lost=0"), 1);
    EXPECT_LT(forced, lost);
    EXPECT_LT(lost, reset);
    // Frames go on after the reset until the application quits.
    EXPECT_GT(IndexOf(lines, "quitting updates=10"), reset);
    // The frame of the loss is not drawn; the five after the reset are.
    EXPECT_EQ(Count(lines, "shutdown updates=10 renders=9"), 1) << HsReadFile(rec);
}

TEST_F(FrameFixture, GlowIsBlurredAndAddedToTheFrame)
{
    SetSettings(640, 480, 2, 0xFFFFFFFFu);
    PilotResult r = Run(AppPath(), "glow");
    EXPECT_EQ(r.ExitCode, 0u);
    std::vector<std::string> lines = Record();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("glow=1"), std::string::npos) << lines[0];
    int p = IndexOf(lines, "pixels ");
    ASSERT_GE(p, 0) << HsReadFile(rec);
    unsigned centre = 0, nearPx = 0, farPx = 0, corner = 0;
    ASSERT_EQ(sscanf(lines[p].c_str(), "pixels centre=%x near=%x far=%x corner=%x", &centre, &nearPx, &farPx, &corner), 4)
        << lines[p];
    unsigned g = 0xFF00;
    // The square is only in the glow target: what reaches the frame is its
    // blur, bright in the middle, fading outside the square, black farPx away.
    EXPECT_GT(centre & g, nearPx & g) << lines[p];
    EXPECT_GT(nearPx & g, farPx & g) << lines[p];
    EXPECT_GT(nearPx & g, 0u) << lines[p];
    EXPECT_EQ(corner, 0u) << lines[p];
}

// The running program loads a mesh by name: DS, made by start-up, finds
// it in its mesh folder with its texture beside it, gives it device
// buffers, caches it, and it draws.  (A copy of the program in a scratch
// folder, so that its data folder is its own.)
TEST_F(FrameFixture, MeshLoadedByNameThroughTheDeviceObjectDraws)
{
    SetSettings(640, 480, 2, 0xFFFE7FF5u);  // the defaults without bump mapping
    std::string folder = HsScratchFolder("framemesh") + "\\";
    std::string copy = folder + "test_frameapp_mesh.exe";
    ASSERT_TRUE(CopyFileA(AppPath().c_str(), copy.c_str(), FALSE));
    CreateDirectoryA((folder + "meshes").c_str(), nullptr);
    // A quad over the middle of clip space (x and y from -0.8 to 0.8).
    msh::File quad = msh::QuadFile();
    for (msh::Vertex& v : quad.vertices) {
        v.p[0] = v.p[0] * 1.6f - 0.8f;
        v.p[1] = v.p[1] * 1.6f - 0.8f;
        v.p[2] = 0.5f;
    }
    ASSERT_TRUE(HsWriteFile(folder + "meshes\\ship.msh", quad.Build()));
    ASSERT_TRUE(HsWriteFile(folder + "meshes\\hull.tex", WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x50}}}})));
    std::string record = folder + "test_frameapp.rec";
    DeleteFileA(record.c_str());

    PilotResult r = Run(copy, "mesh");
    EXPECT_EQ(r.ExitCode, 0u);
    EXPECT_TRUE(r.Boxes.empty());
    std::vector<std::string> lines = Lines(HsReadFile(record));
    EXPECT_GE(IndexOf(lines, "mesh vertices=4 buffers=1 texture=hull again=1"), 0) << HsReadFile(record);
    EXPECT_GE(IndexOf(lines, "pixels centre=505050 near=505050 far=505050 corner=000000"), 0)
        << HsReadFile(record);
    EXPECT_EQ(Count(lines, "shutdown"), 1);
}

// The start folder keeps exactly one separator at its end, a drive root's
// own included.
TEST_F(FrameFixture, StartFolderEndsInOneSeparator)
{
    std::string sub = HsScratchFolder("framestart");
    while (!sub.empty() && sub.back() == '\\')
        sub.pop_back();
    struct Case {
        std::string work, want;
    } cases[] = {{"C:\\", "start C:\\"}, {sub, "start " + sub + "\\"}};
    for (const Case& c : cases) {
        DeleteFileA(rec.c_str());
        PilotOptions options;
        options.WorkFolder = c.work;
        PilotResult r = Run(AppPath(), "start", options);
        EXPECT_EQ(r.ExitCode, 0u) << c.work;
        std::vector<std::string> lines = Record();
        int at = IndexOf(lines, "start ");
        ASSERT_GE(at, 0) << c.work;
        EXPECT_EQ(lines[at], c.want);
    }
}

TEST_F(FrameFixture, ShaderModelBelowTwoIsRefused)
{
    // The cap is set for a copy of the program only, so that other device
    // tests running meanwhile keep their shaders.
    std::string folder = HsScratchFolder("sm1");
    std::string copy = folder + "\\test_frameapp_sm1.exe";
    ASSERT_TRUE(CopyFileA(AppPath().c_str(), copy.c_str(), FALSE));
    const char* wineKey = "Software\\Wine\\AppDefaults\\test_frameapp_sm1.exe\\Direct3D";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, wineKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    RegSetValueExA(key, "MaxShaderModelVS", 0, REG_DWORD, (const BYTE*)&one, 4);
    RegSetValueExA(key, "MaxShaderModelPS", 0, REG_DWORD, (const BYTE*)&one, 4);
    RegCloseKey(key);

    PilotResult r = Run(copy, "quit");
    RegDeleteKeyA(HKEY_CURRENT_USER, wineKey);
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\test_frameapp_sm1.exe");

    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    ASSERT_EQ(r.Boxes.size(), 1u);
    EXPECT_EQ(r.Boxes[0].Caption, "ORVIK ERROR");
    EXPECT_EQ(r.Boxes[0].Text, "This version only works with video cards directly supporting DirectX 9");
    std::vector<std::string> lines = Lines(HsReadFile(folder + "\\test_frameapp.rec"));
    // Start-up failed before Init: the frame's clean-up still runs the
    // application's shutdown, and no frame was stepped.
    EXPECT_EQ(lines, (std::vector<std::string>{"startup-failed", "shutdown updates=0 renders=0"}));
}

} // namespace
