// The log window for real, on Wine's rich-edit control under Xvfb: the
// dialog and its control, lines and their colours and weights read back
// through EM_GETCHARFORMAT, the blank line before a message, the close box,
// the 1000-line limit and the 200000-character limit (old lines go, the new
// one arrives whole), and the window-less cases.
#include "dapplication.h"
#include "vlogwindow.h"
#include "vlogline.h"

#include <gtest/gtest.h>

#include <richedit.h>

#include <string>
#include <vector>

namespace {

struct Line {
    std::string text;
    COLORREF colour;
    bool bold;
};

std::string Range(HWND control, int from, int to)
{
    std::vector<char> text((size_t)(to - from) + 1, 0);
    TEXTRANGEA range = {{from, to}, text.data()};
    SendMessageA(control, EM_GETTEXTRANGE, 0, (LPARAM)&range);
    return std::string(text.data());
}

int LineCount(HWND control) { return (int)SendMessageA(control, EM_GETLINECOUNT, 0, 0); }

Line ReadLine(HWND control, int line)
{
    int start = (int)SendMessageA(control, EM_LINEINDEX, (WPARAM)line, 0);
    int length = (int)SendMessageA(control, EM_LINELENGTH, (WPARAM)start, 0);
    Line out;
    out.text = Range(control, start, start + length);
    CHARRANGE select = {start, start + (length > 0 ? length : 0)};
    SendMessageA(control, EM_EXSETSEL, 0, (LPARAM)&select);
    CHARFORMATA format = {};
    format.cbSize = sizeof format;
    SendMessageA(control, EM_GETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
    out.colour = format.crTextColor;
    out.bold = (format.dwEffects & CFE_BOLD) != 0;
    return out;
}

int StoredLength(HWND control)
{
    GETTEXTLENGTHEX how = {GTL_NUMCHARS | GTL_PRECISE, CP_ACP};
    return (int)SendMessageA(control, EM_GETTEXTLENGTHEX, (WPARAM)&how, 0);
}

void PrintReport(const char* text, const char* caption, unsigned flags)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

struct LogWindowTest : ::testing::Test {
    static HWND Main;
    static DApplication* App;
    VLogWindow* log = nullptr;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        ASSERT_NE(LoadLibraryA("riched20.dll"), nullptr);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "HsLogTestMain";
        RegisterClassA(&wc);
        Main = CreateWindowExA(0, wc.lpszClassName, "main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                               wc.hInstance, nullptr);
        // The application frame and the device object as the viewer has them
        // at start-up; the log window reads only these fields.
        App = new DApplication;
        App->Window = Main;
        DS = new DSpace;
        DS->Mode = DM_WINDOW;
    }
    void SetUp() override
    {
        App->Dedicated = false;
        DS->Mode = DM_WINDOW;
        log = new VLogWindow;
        ASSERT_NE(log->Dialog, nullptr);
        ASSERT_NE(log->Control(), nullptr);
    }
    void TearDown() override
    {
        if (log && log->Dialog)
            DestroyWindow(log->Dialog);
        delete log;
    }
};
HWND LogWindowTest::Main;
DApplication* LogWindowTest::App;

TEST_F(LogWindowTest, DialogAndControl)
{
    char text[64] = {};
    GetWindowTextA(log->Dialog, text, sizeof text);
    EXPECT_STREQ(text, "Orvik Viewer Log");
    GetClassNameA(log->Control(), text, sizeof text);
    EXPECT_STREQ(text, "RichEdit20A");
    EXPECT_EQ(LogWindow, log);
    EXPECT_TRUE(IsWindowVisible(log->Dialog));
    LONG style = GetWindowLongA(log->Dialog, GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_SYSMENU);
    LONG controlStyle = GetWindowLongA(log->Control(), GWL_STYLE);
    EXPECT_TRUE(controlStyle & ES_READONLY);
    EXPECT_TRUE(controlStyle & ES_MULTILINE);
    // It takes the right 40% of the work area.
    RECT area, placed;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(log->Dialog, &placed);
    EXPECT_EQ(placed.left, area.left + (int)(0.6 * (area.right - area.left)));
    EXPECT_EQ(placed.right, area.right);
    EXPECT_EQ(placed.top, area.top);
    // Sizing fits the control into the client area with a 4-pixel margin.
    MoveWindow(log->Dialog, 10, 10, 400, 300, TRUE);
    RECT client, control;
    GetClientRect(log->Dialog, &client);
    GetWindowRect(log->Control(), &control);
    MapWindowPoints(nullptr, log->Dialog, (POINT*)&control, 2);
    EXPECT_EQ(control.left, 4);
    EXPECT_EQ(control.top, 4);
    EXPECT_EQ(control.right, client.right - 4);
    EXPECT_EQ(control.bottom, client.bottom - 4);
    // The text limit.
    EXPECT_EQ(SendMessageA(log->Control(), EM_GETLIMITTEXT, 0, 0), (LRESULT)LOG_MAX_CHARS);
}

TEST_F(LogWindowTest, LinesColoursAndWeights)
{
    log->Print(LOG_OPENED, 0, ">>>>> %s", "meshes\\ship.msh");
    log->Print(LOG_ERROR, 1, "***** %s", "no such texture");
    log->Print(LOG_CONVERTING_MESH, 0, "converting mesh \"%s\" ...", "ship.lws");
    log->Print(LOG_CONVERTING_TEXTURE, 0, "converting texture \"%s\"%s ...", "hull.tga", "");
    log->Print(0x800000, 0, "a\tb");
    log->Print(0x00FF00, 2, "%s", "%n%s");
    HWND control = log->Control();
    ASSERT_EQ(LineCount(control), 7);
    // The first line of the control stays empty: every message starts a line.
    EXPECT_EQ(ReadLine(control, 0).text, "");
    struct Want {
        const char* text;
        COLORREF colour;
        bool bold;
    } want[] = {
        {">>>>> meshes\\ship.msh", 0x808000, true},
        {"        ***** no such texture", 128, false},
        {"converting mesh \"ship.lws\" ...", 0x010000, true},
        {"converting texture \"hull.tga\" ...", 0, false},
        {"a        b", 0x800000, true},
        {"                %n%s", 0x00FF00, false},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        Line line = ReadLine(control, i + 1);
        EXPECT_EQ(line.text, want[i].text);
        EXPECT_EQ(line.colour, want[i].colour);
        EXPECT_EQ(line.bold, want[i].bold);
    }
}

TEST_F(LogWindowTest, PendingBlankGivesOneEmptyLineInTheSameColour)
{
    log->Print(0, 0, "first");
    log->PendingBlank = true;
    log->PendingBlank = true;
    log->Print(LOG_ERROR, 3, "second");
    EXPECT_FALSE(log->PendingBlank);
    HWND control = log->Control();
    ASSERT_EQ(LineCount(control), 4);
    EXPECT_EQ(ReadLine(control, 1).text, "first");
    EXPECT_EQ(ReadLine(control, 2).text, "");
    EXPECT_EQ(ReadLine(control, 3).text, std::string(24, ' ') + "second");
    EXPECT_EQ(ReadLine(control, 3).colour, (COLORREF)LOG_ERROR);
}

TEST_F(LogWindowTest, CloseBoxDoesNothing)
{
    SendMessageA(log->Dialog, WM_CLOSE, 0, 0);
    SendMessageA(log->Dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    EXPECT_TRUE(IsWindow(log->Dialog));
    EXPECT_TRUE(IsWindowVisible(log->Dialog));
}

// The limit tests write many lines: the dialog is hidden for them, since
// under Wine each line's repaint costs far more than the rules tested.
TEST_F(LogWindowTest, KeepsTheNewest1000Lines)
{
    ShowWindow(log->Dialog, SW_HIDE);
    for (int i = 0; i < 1010; ++i)
        log->Print(i % 2 ? (uint32_t)LOG_ERROR : 0u, 0, "line %d", i);
    HWND control = log->Control();
    EXPECT_EQ(LineCount(control), 1000);
    // The empty first line and lines 0 to 9 went, oldest first.
    EXPECT_EQ(ReadLine(control, 0).text, "line 10");
    EXPECT_EQ(ReadLine(control, 999).text, "line 1009");
    EXPECT_EQ(ReadLine(control, 999).colour, (COLORREF)LOG_ERROR);
    EXPECT_EQ(ReadLine(control, 998).colour, (COLORREF)0);
}

TEST_F(LogWindowTest, SizeLimitTrimsOldLinesAndKeepsTheNewOneWhole)
{
    ShowWindow(log->Dialog, SW_HIDE);
    // 900 lines of 250 characters are more than 200000: old lines must go.
    std::string body(244, 'x');
    for (int i = 0; i < 900; ++i)
        log->Print(0, 0, "%05d %s", i, body.c_str());
    HWND control = log->Control();
    EXPECT_LE(StoredLength(control), (int)LOG_MAX_CHARS);
    int lines = LineCount(control);
    EXPECT_LT(lines, 900);
    EXPECT_GT(lines, 700);
    // The lines still there are the newest, whole and in order.
    for (int i = 0; i < lines; ++i) {
        char want[16];
        snprintf(want, sizeof want, "%05d ", 900 - lines + i);
        std::string text = ReadLine(control, i).text;
        ASSERT_EQ(text.size(), 250u) << i;
        ASSERT_EQ(text.substr(0, 6), want) << i;
    }
    // One message larger than what is left still arrives whole.
    std::string big(9000, 'y');
    log->Print(LOG_ERROR, 0, "%s", big.c_str());
    EXPECT_LE(StoredLength(control), (int)LOG_MAX_CHARS);
    EXPECT_EQ(ReadLine(control, LineCount(control) - 1).text, big);
}

TEST_F(LogWindowTest, LongMessagesAreCutNotOverrun)
{
    std::string huge(50000, 'z');
    log->Print(0, 0, "%s", huge.c_str());
    std::string tabs(20000, '\t');
    log->Print(0, 0, "%s", tabs.c_str());
    HWND control = log->Control();
    ASSERT_EQ(LineCount(control), 3);
    EXPECT_EQ(ReadLine(control, 1).text, std::string(LOG_LINE_BYTES - 3, 'z'));
    std::string spaces = ReadLine(control, 2).text;
    EXPECT_EQ(spaces.size(), (size_t)(LOG_LINE_BYTES - 3) / 8 * 8);
    EXPECT_EQ(spaces.find_first_not_of(' '), std::string::npos);
}

TEST_F(LogWindowTest, DedicatedFullScreenAndNoWindowDropMessages)
{
    struct Case {
        bool dedicated;
        int mode;
    } cases[] = {{true, DM_WINDOW}, {false, DM_FULL32}, {false, DM_FULL16}};
    for (const Case& c : cases) {
        App->Dedicated = c.dedicated;
        DS->Mode = c.mode;
        VLogWindow quiet;
        EXPECT_EQ(quiet.Dialog, nullptr);
        EXPECT_EQ(quiet.Control(), nullptr);
        EXPECT_EQ(LogWindow, &quiet);
        quiet.PendingBlank = true;
        quiet.Print(LOG_ERROR, 2, "***** %s", "dropped");
        EXPECT_FALSE(quiet.PendingBlank);
    }
    VLogWindow none(nullptr);
    EXPECT_EQ(none.Dialog, nullptr);
    none.Print(0, 0, "%s", "dropped");
    App->Dedicated = false;
    DS->Mode = DM_WINDOW;
}

} // namespace
