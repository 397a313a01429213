// hullscope9.exe driven step by step under Wine and Xvfb (pilotviewer.h):
// each test writes a fixture folder of its own with a copy of the program,
// starts it on a file or argument, presses keys and moves the mouse as a
// user would, and reads back what the information panel says (the
// program's probe window), what the log window holds with its colours, and
// pictures of the window (Ctrl+S with HULLSCOPE_KEYSHOT).  Every session
// ends with Ctrl+Q and exit code 0.
#include "dimage.h"
#include "dsettings.h"
#include "dtexfile.h"
#include "hstest.h"
#include "imagefixtures.h"
#include "lwfixtures.h"
#include "mshbuilder.h"
#include "pilotviewer.h"
#include "texfixtures.h"
#include "validatefixtures.h"
#include "vdemo.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string TestsFolder()
{
    std::string self = HsSelfPath();
    return self.substr(0, self.find_last_of('\\') + 1);
}

std::string Crlf(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

// A file's write time as `seconds` after a fixed day.
bool SetTime(const std::string& path, int seconds)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    uint64_t t = 133000000000000000ull + (uint64_t)seconds * 10000000ull;
    FILETIME ft = {(DWORD)t, (DWORD)(t >> 32)};
    bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
    CloseHandle(h);
    return ok;
}

// The settings the program reads (the same as the application's own
// program test; CTest keeps the two from running at once): a 640 x 480
// window, the default flags without bump mapping.
const char GAME_KEY[] = "Software\\Tavrel\\Orvik - The Kaldrenar";

void WriteDword(DSettingsStore* store, const char* name, uint32_t value)
{
    store->WriteValue(name, SETTINGS_REG_DWORD, &value, 4);
}

const int WIDTH = 640, HEIGHT = 480;

uint32_t At(const DImage& image, int x, int y)
{
    return image.Pixels[(size_t)y * image.Width + x] & 0xFFFFFF;
}

int ChannelDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int s = 0; s < 24; s += 8) {
        int x = (int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF);
        d = x < 0 ? -x > d ? -x : d : x > d ? x : d;
    }
    return d;
}

// Pixels that differ by more than `tolerance` in some channel, inside the
// rectangle (the whole picture by default).
int Differing(const DImage& a, const DImage& b, int tolerance, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
{
    if (a.Width != b.Width || a.Height != b.Height || a.Width == 0)
        return -1;
    if (x1 < 0)
        x1 = a.Width;
    if (y1 < 0)
        y1 = a.Height;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += ChannelDistance(At(a, x, y), At(b, x, y)) > tolerance;
    return n;
}

// Pixels brighter than `level` in some channel inside the rectangle.
int Lit(const DImage& a, int level, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint32_t p = At(a, x, y);
            n += ((p >> 16) & 0xFF) > (uint32_t)level || ((p >> 8) & 0xFF) > (uint32_t)level ||
                 (p & 0xFF) > (uint32_t)level;
        }
    return n;
}

struct ViewerProgramSession : ::testing::Test {
    std::string folder, exe;

    void SetUp() override
    {
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0);
        DSettingsStore* store = OpenSettingsStore(GAME_KEY, true);
        ASSERT_TRUE(store);
        WriteDword(store, "Display_Width", WIDTH);
        WriteDword(store, "Display_Height", HEIGHT);
        WriteDword(store, "Display_Mode", 2);
        WriteDword(store, "Display_Flags", 0xFFFE7FF5u);
        delete store;
        folder = HsScratchFolder("program") + "\\";
        exe = folder + "hullscope9.exe";
        ASSERT_TRUE(CopyFileA((TestsFolder() + "..\\hullscope9.exe").c_str(), exe.c_str(), FALSE));
        for (const char* sub : {"meshes", "textures", "universe", "universe\\engine", "art"})
            CreateDirectoryA((folder + sub).c_str(), nullptr);
    }
    void TearDown() override { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0); }

    // Starts the program on `args`; fails the test when it cannot start.
    bool Start(ViewerSession* s, const std::string& args, const char* shot = "shot.png")
    {
        bool started = s->Start(exe, args, folder + shot);
        EXPECT_TRUE(started) << exe;
        return started;
    }
    // Waits for the panel line `label` to read `value`.
    bool WaitInfo(ViewerSession* s, const std::string& label, const std::string& value, unsigned ms = 30000)
    {
        bool ok = s->WaitFor([&] { return s->InfoValue(label) == value; }, ms);
        EXPECT_TRUE(ok) << "waiting for " << label << " = " << value << "\ninfo:\n"
                        << s->Info() << "\nlog:\n" << s->LogText() << "\nwindows: " << s->Windows;
        return ok;
    }
    bool WaitLog(ViewerSession* s, const std::string& part, size_t count = 1, unsigned ms = 30000)
    {
        bool ok = s->WaitFor([&] { return PilotCount(s->LogText(), part) >= count; }, ms);
        EXPECT_TRUE(ok) << "waiting for " << count << " x " << part << "\nlog:\n" << s->LogText()
                        << "\nwindows: " << s->Windows;
        return ok;
    }
    // A picture of the window now, decoded.
    bool Picture(ViewerSession* s, DImage* picture)
    {
        bool ok = s->Picture();
        EXPECT_TRUE(ok) << "no picture; windows: " << s->Windows;
        if (!ok)
            return false;
        DImageInfo info;
        ok = ImageLoadFile(s->ShotPath.c_str(), picture, &info);
        EXPECT_TRUE(ok) << s->ShotPath;
        return ok;
    }
    void ExpectQuitWithZero(ViewerSession* s)
    {
        PilotResult r = s->Quit();
        EXPECT_FALSE(r.TimedOut) << s->LogText();
        EXPECT_EQ(r.ExitCode, 0u);
        for (const PilotBox& b : r.Boxes)
            ADD_FAILURE() << "box: " << b.Caption << " | " << b.Text;
    }

    // A lit quad mesh of half-size 1 in `name` (its texture in textures\).
    std::string WriteQuadMesh(const std::string& name)
    {
        msh::File quad = msh::QuadFile();
        for (msh::Vertex& v : quad.vertices) {
            v.p[0] = v.p[0] * 2 - 1;
            v.p[1] = v.p[1] * 2 - 1;
            v.n[0] = 0, v.n[1] = 0, v.n[2] = -1;
        }
        quad.indices = {0, 2, 1, 0, 3, 2};
        std::string path = folder + name;
        EXPECT_TRUE(HsWriteFile(path, quad.Build()));
        EXPECT_TRUE(HsWriteFile(folder + "textures\\hull.tex",
                                WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0xC0}}}})));
        return path;
    }
    std::string SmallTex() { return WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x60}}}}); }
};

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
    ASSERT_TRUE(SetTime(obj, 100));
    ASSERT_TRUE(HsWriteFile(scene, lwfix::Crlf("LWSC\n3\n\nFramesPerSecond 30\nLoadObjectLayer 1 Objects/ship.lwo\n")));
    ASSERT_TRUE(SetTime(scene, 100));
    const std::string converting = "converting mesh \"" + scene + "\" ...";
    struct Run {
        int objectTime;  // 0: left as it is
        size_t conversions;
    } runs[] = {{0, 1}, {0, 0}, {300, 1}};
    int round = 0;
    for (const Run& run : runs) {
        ++round;
        if (run.objectTime)
            ASSERT_TRUE(SetTime(obj, run.objectTime));
        ViewerSession s;
        if (!Start(&s, PilotQuote(scene)))
            return;
        WaitInfo(&s, "Type", "Sereth Mesh");
        EXPECT_EQ(PilotCount(s.LogText(), converting), run.conversions) << "run " << round << "\n" << s.LogText();
        EXPECT_EQ(s.LogText().find("*****"), std::string::npos) << s.LogText();
        ExpectQuitWithZero(&s);
        EXPECT_TRUE(HsFileExists(folder + "temp\\ship.msh"));
        // The converted mesh now carries a time after every source's.
        if (round == 1)
            ASSERT_TRUE(SetTime(folder + "temp\\ship.msh", 200));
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

} // namespace
