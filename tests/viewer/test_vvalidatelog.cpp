// The validation's findings in the real log window, on Wine's rich-edit
// control under Xvfb: a faulty ship's lines read back with their text, their
// colour 128 and no indentation, in the order the rules give them; a set
// name holding '%' reaches the window as it stands; and without a log window
// the findings are dropped.
#include "dapplication.h"
#include "vlogwindow.h"
#include "vvalidatelog.h"

#include "validatefixtures.h"

#include <gtest/gtest.h>

#include <richedit.h>

#include <string>
#include <vector>

namespace {

using namespace validatefix;

struct Line {
    std::string text;
    COLORREF colour;
};

Line ReadLine(HWND control, int line)
{
    int start = (int)SendMessageA(control, EM_LINEINDEX, (WPARAM)line, 0);
    int length = (int)SendMessageA(control, EM_LINELENGTH, (WPARAM)start, 0);
    std::vector<char> text((size_t)length + 1, 0);
    TEXTRANGEA range = {{start, start + length}, text.data()};
    SendMessageA(control, EM_GETTEXTRANGE, 0, (LPARAM)&range);
    CHARRANGE select = {start, start + length};
    SendMessageA(control, EM_EXSETSEL, 0, (LPARAM)&select);
    CHARFORMATA format = {};
    format.cbSize = sizeof format;
    SendMessageA(control, EM_GETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
    return {std::string(text.data()), format.crTextColor};
}

void PrintReport(const char* text, const char* caption, unsigned)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

struct ValidateLogTest : ::testing::Test {
    static HWND Main;
    static DApplication* App;
    FakeHost host;
    VLogWindow* log = nullptr;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        ASSERT_NE(LoadLibraryA("riched20.dll"), nullptr);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "HsValidateLogMain";
        RegisterClassA(&wc);
        Main = CreateWindowExA(0, wc.lpszClassName, "main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                               nullptr, wc.hInstance, nullptr);
        App = new DApplication;
        App->Window = Main;
        DS = new DSpace;
        DS->Mode = DM_WINDOW;
    }
    void SetUp() override
    {
        MeshHost = &host;
        log = new VLogWindow;
        ASSERT_NE(log->Control(), nullptr);
    }
    void TearDown() override
    {
        MeshHost = DefaultMeshHost();
        if (log && log->Dialog)
            DestroyWindow(log->Dialog);
        delete log;
        LogWindow = nullptr;
    }

    DMesh* Load(const msh::File& f)
    {
        std::string bytes = f.Build();
        DMeshReadOptions o;
        return MeshFromMemory("faulty", bytes.data(), bytes.size(), o);
    }
    void Validate(DMesh* mesh, VValidateSink& sink)
    {
        VBoosterInfo boosters[64];
        VValidateInput in;
        in.Mesh = mesh;
        in.ItemCount = ValidateItemCount(*mesh);
        in.BoosterCount = ValidatePointBoosters(*mesh, boosters, 64);
        in.Boosters = boosters;
        in.BlinkLightCount = ValidateBlinkLightCount(*mesh);
        in.CannonMeshes[CANNON_NORMAL] = mesh;  // any mesh stands for the loaded cannon
        VValidateResult r;
        VValidateMeshCore(in, sink, &r);
    }
};
HWND ValidateLogTest::Main;
DApplication* ValidateLogTest::App;

TEST_F(ValidateLogTest, FaultyShipLinesInColour128)
{
    msh::File f = CleanShip();
    // One place on the normal slot, an unknown kind with a '%' in its
    // name, angle 19, no breaching points, no lamps, no inscription.
    for (msh::Point& p : f.parts[0].points)
        if (p.name == "slot1")
            p.positions.resize(3);
    std::vector<msh::Point>& s = f.parts[0].points;
    for (size_t i = 0; i < s.size();)
        if (s[i].name == "breach" || s[i].name == "blink")
            s.erase(s.begin() + (long)i);
        else
            ++i;
    s.push_back(Set("hatch%s"));
    s.push_back(Set("angle19"));
    f.parts[0].lods[0].surfaces.pop_back();
    DMesh* mesh = Load(f);
    ASSERT_NE(mesh, nullptr);

    LogWindow = log;
    VLogValidateSink sink;  // through the global log window, as the browser has it
    Validate(mesh, sink);
    delete mesh;

    const char* want[] = {
        "***** #slot 1#: slot must have at least 2 cannon places",
        "***** #hatch %s#: invalid keyword",
        "***** #angle 19#: slot number must fall into 14 - 28 or 20 - 26",
        "***** no breaching points defined",
        "***** no lamps defined",
        "***** no inscription added",
    };
    HWND control = log->Control();
    const int n = (int)(sizeof want / sizeof want[0]);
    ASSERT_EQ((int)SendMessageA(control, EM_GETLINECOUNT, 0, 0), n + 1);
    EXPECT_EQ(ReadLine(control, 0).text, "");
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        Line line = ReadLine(control, i + 1);
        EXPECT_EQ(line.text, want[i]);
        EXPECT_EQ(line.colour, (COLORREF)128);
    }
}

TEST_F(ValidateLogTest, WithoutLogWindowFindingsAreDropped)
{
    DMesh* mesh = Load(CleanCannon());
    ASSERT_NE(mesh, nullptr);
    mesh->HasUntextured = true;
    LogWindow = nullptr;
    VLogValidateSink sink;
    Validate(mesh, sink);  // must not crash
    VLogValidateSink direct(log);
    Validate(mesh, direct);
    delete mesh;
    HWND control = log->Control();
    ASSERT_EQ((int)SendMessageA(control, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(ReadLine(control, 1).text, "***** untextured polygon (yellow flashing polygons)");
}

}  // namespace
