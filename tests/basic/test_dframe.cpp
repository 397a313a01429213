// The application frame's portable rules: clock conversion and time steps,
// key folding and typed codes, program folder derivation, the "dedicated"
// switch and the main window's geometry.
#include "dframe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- clock ------------------------------------------------------------------
TEST(FrameClock, CounterConversionIsExactForLongUptimes)
{
    // Results are tenths of a millisecond, rounded down: 12345 at 10 MHz is 12.345, so 12. The
    // INT64_MAX case works out whole seconds and remainder separately, because a remainder below
    // 10000000 times 10000 still fits in 64 bits. A frequency of 0 must give 0, not a division by
    // zero.
    struct Case {
        int64_t counter, frequency, expected;
    } cases[] = {
        {0, 10000000, 0},
        {10000000, 10000000, 10000},
        {12345, 10000000, 12},
        // Ten years at 10 MHz: counter x 10000 would overflow 64 bits.
        {10000000LL * 86400 * 3650, 10000000, 10000LL * 86400 * 3650},
        // A counter at a 3 GHz processor clock after 40 days.
        {3000000000LL * 86400 * 40 + 1500000000LL, 3000000000LL, 10000LL * 86400 * 40 + 5000},
        {INT64_MAX, 10000000, INT64_MAX / 10000000 * 10000 + (INT64_MAX % 10000000) * 10000 / 10000000},
        {500, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CounterToTenthMs(c.counter, c.frequency), c.expected) << c.counter << " @ " << c.frequency;
}

// Times go in as tenths of a millisecond and the step comes out in seconds: 167 units become
// 0.0167. The rows also fix which rule wins: fixed rate, single step, sequence, then the
// conditions that stop time, and last the measured difference, held between 0 and 1 second.
TEST(FrameClock, TimeStepRules)
{
    // The last field is 2 when the clock may run; without an override, 1 or 0 there gives a step
    // of 0.
    const DTimeStepState active = {0, false, false, false, 2};
    struct Case {
        const char* what;
        DTimeStepState state;
        int64_t now, last;
        float expected;
    } cases[] = {
        {"16.7 ms frame", active, 1000167, 1000000, 0.0167f},
        {"5 s stall is cut to 1 s", active, 50000, 0, 1.0f},
        {"exactly 1 s", active, 10000, 0, 1.0f},
        {"counter stepped back", active, 1000, 5000, 0.0f},
        {"same time", active, 777, 777, 0.0f},
        {"fixed rate wins", {50, true, true, true, 0}, 50000, 0, 0.02f},
        {"single step", {0, true, true, true, 0}, 50000, 0, 0.1f},
        {"sequence", {0, false, true, true, 0}, 50000, 0, 1.0f / 30.0f},
        {"paused", {0, false, false, true, 2}, 50000, 0, 0.0f},
        {"idle stepping", {0, false, false, false, 1}, 50000, 0, 0.0f},
        {"inactive", {0, false, false, false, 0}, 50000, 0, 0.0f},
        {"very long uptime", active, INT64_MAX, INT64_MAX - 200, 0.02f},
    };
    // The long uptime row needs the subtraction done in integers: near INT64_MAX the spacing of
    // floats is far above 200, so converting both times first would lose the 200 units that make
    // 0.02 s.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FrameTimeStep(c.state, c.now, c.last), c.expected) << c.what;
}

TEST(FrameClock, FramesPerSecondOnExactlyOneFramePerSecond)
{
    // 60 frames a second for three seconds starting mid-second: a new whole
    // second is seen on exactly one frame per second boundary.
    int64_t last = 4321;
    int boundaries = 0;
    for (int i = 1; i <= 180; i++) {
        // Worked out from the start, not by adding a truncated 166, so the error stays below one
        // unit and frame 180 lands on 34321.
        int64_t now = 4321 + (int64_t)i * 10000 / 60;
        boundaries += NewWholeSecond(last, now) ? 1 : 0;
        last = now;
    }
    // The run from 4321 to 34321 crosses 10000, 20000 and 30000.
    EXPECT_EQ(boundaries, 3);
    // A step back inside second 1 is no boundary, while a single unit from 9999 to 10000 is one.
    EXPECT_FALSE(NewWholeSecond(19999, 10000));
    EXPECT_TRUE(NewWholeSecond(9999, 10000));
}

// ---- keys -------------------------------------------------------------------
struct KeyFixture : ::testing::Test {
    // The filter's memory between messages: state holds pointers to these three members, so a test
    // can read or set them directly. An index of -1 means that no code is being recorded.
    int modifiers = 0;
    int typedIndex = -1;
    char typedCode[TYPED_CODE_CHARS + 1] = {0};
    DKeyState state{&modifiers, &typedIndex, typedCode};

    struct Out {
        DKeyVerdict verdict;
        uint32_t message;
        uint64_t wParam;
    };
    Out Send(uint32_t message, uint64_t key)
    {
        // The filter rewrites message and key in place, so it works on copies inside the result.
        // The KEY_PASS here is replaced by the next line.
        Out o{KEY_PASS, message, key};
        o.verdict = FilterKeyMessage(state, &o.message, &o.wParam);
        return o;
    }
};

TEST_F(KeyFixture, ModifiersFoldIntoKeyCodes)
{
    // The steps share one state, so their order matters. A held Shift adds 0x10000 and a held Ctrl
    // 0x20000 to a pressed key: 'X' (0x58) with both is 0x30058. A modifier's own press stays
    // plain. Of the system keys, Alt and F10 become ordinary messages, while the others are
    // dropped with message and key unchanged.
    struct Step {
        uint32_t message;
        uint64_t key;
        DKeyVerdict verdict;
        uint32_t outMessage;
        uint64_t outKey;
    } steps[] = {
        {FRAME_WM_KEYDOWN, FRAME_VK_SHIFT, KEY_PASS, FRAME_WM_KEYDOWN, 0x10},
        {FRAME_WM_KEYDOWN, 'A', KEY_PASS, FRAME_WM_KEYDOWN, 0x10041},
        {FRAME_WM_KEYUP, 'A', KEY_PASS, FRAME_WM_KEYUP, 'A'},  // key-ups stay plain
        {FRAME_WM_KEYUP, FRAME_VK_SHIFT, KEY_PASS, FRAME_WM_KEYUP, 0x10},
        {FRAME_WM_KEYDOWN, 'A', KEY_PASS, FRAME_WM_KEYDOWN, 0x41},
        {FRAME_WM_KEYDOWN, FRAME_VK_CONTROL, KEY_PASS, FRAME_WM_KEYDOWN, 0x11},
        {FRAME_WM_KEYDOWN, 'H', KEY_PASS, FRAME_WM_KEYDOWN, 0x20048},
        {FRAME_WM_KEYDOWN, FRAME_VK_SHIFT, KEY_PASS, FRAME_WM_KEYDOWN, 0x10},
        {FRAME_WM_KEYDOWN, 'X', KEY_PASS, FRAME_WM_KEYDOWN, 0x30058},
        {FRAME_WM_KEYUP, FRAME_VK_CONTROL, KEY_PASS, FRAME_WM_KEYUP, 0x11},
        {FRAME_WM_KEYUP, FRAME_VK_SHIFT, KEY_PASS, FRAME_WM_KEYUP, 0x10},
        // Alt arrives as a system key and becomes a plain one.
        {FRAME_WM_SYSKEYDOWN, FRAME_VK_MENU, KEY_PASS, FRAME_WM_KEYDOWN, 0x12},
        {FRAME_WM_SYSKEYDOWN, 0x73 /* F4 */, KEY_DROP, FRAME_WM_SYSKEYDOWN, 0x73},
        {FRAME_WM_SYSKEYUP, 0x73, KEY_DROP, FRAME_WM_SYSKEYUP, 0x73},
        {FRAME_WM_SYSKEYUP, FRAME_VK_MENU, KEY_PASS, FRAME_WM_KEYUP, 0x12},
        {FRAME_WM_SYSKEYDOWN, FRAME_VK_F10, KEY_PASS, FRAME_WM_KEYDOWN, 0x79},
        {FRAME_WM_SYSKEYUP, FRAME_VK_F10, KEY_PASS, FRAME_WM_KEYUP, 0x79},
        {FRAME_WM_SYSKEYDOWN, ' ', KEY_DROP, FRAME_WM_SYSKEYDOWN, ' '},
        // Other messages pass untouched.
        {0x200, 0x1234, KEY_PASS, 0x200, 0x1234},
    };
    int i = 0;
    for (const Step& s : steps) {
        Out o = Send(s.message, s.key);
        EXPECT_EQ(o.verdict, s.verdict) << "step " << i;
        EXPECT_EQ(o.message, s.outMessage) << "step " << i;
        EXPECT_EQ(o.wParam, s.outKey) << "step " << i;
        i++;
    }
    EXPECT_EQ(modifiers, 0);
}

TEST_F(KeyFixture, TypedCodeKeepsSevenCharactersAndEndsOnTabRelease)
{
    // Tab going down while Ctrl and Shift are held starts the recording. That Tab is not part of
    // the code, so the index is 0 afterwards.
    Send(FRAME_WM_KEYDOWN, FRAME_VK_CONTROL);
    Send(FRAME_WM_KEYDOWN, FRAME_VK_SHIFT);
    EXPECT_EQ(Send(FRAME_WM_KEYDOWN, FRAME_VK_TAB).verdict, KEY_CONSUMED);
    EXPECT_EQ(typedIndex, 0);
    for (char c : std::string("ABCDEFGHIJ"))
        EXPECT_EQ(Send(FRAME_WM_KEYDOWN, (uint64_t)c).verdict, KEY_CONSUMED) << c;
    // Modifier keys still pass while recording.
    EXPECT_EQ(Send(FRAME_WM_KEYUP, FRAME_VK_SHIFT).verdict, KEY_PASS);
    EXPECT_EQ(Send(FRAME_WM_KEYUP, FRAME_VK_TAB).verdict, KEY_TYPED_CODE);
    EXPECT_STREQ(typedCode, "ABCDEFG");
    EXPECT_EQ(typedIndex, -1);
    EXPECT_EQ(modifiers, 0);  // cleared: the Ctrl release may come later
    // Not recording any more: keys pass, a Tab release is a plain key.
    EXPECT_EQ(Send(FRAME_WM_KEYDOWN, 'Q').wParam, 0x51u);
    EXPECT_EQ(Send(FRAME_WM_KEYUP, FRAME_VK_TAB).verdict, KEY_PASS);
}

TEST_F(KeyFixture, ShortTypedCodeIsTerminated)
{
    // Old contents reveal a missing terminator: the string would then read 42zzz and run on past
    // the buffer.
    std::memset(typedCode, 'z', sizeof typedCode);
    modifiers = KEY_CTRL | KEY_SHIFT;
    Send(FRAME_WM_KEYDOWN, FRAME_VK_TAB);
    Send(FRAME_WM_KEYDOWN, '4');
    Send(FRAME_WM_KEYDOWN, '2');
    EXPECT_EQ(Send(FRAME_WM_KEYUP, FRAME_VK_TAB).verdict, KEY_TYPED_CODE);
    EXPECT_STREQ(typedCode, "42");
}

// ---- program paths ----------------------------------------------------------
TEST(ProgramPaths, FolderAndName)
{
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {
        {"C:\\Games\\Orvik\\HullScope9.EXE", "hullscope9", "c:\\games\\orvik\\"},
        {"c:\\tools\\viewer\\debug\\hullscope9.exe", "hullscope9", "c:\\tools\\viewer\\"},
        {"c:\\tools\\viewer\\Debug\\x64\\hullscope9.exe", "hullscope9", "c:\\tools\\viewer\\"},
        {"c:\\game\\mod_tools\\viewer\\hullscope9.exe", "hullscope9", "c:\\game\\"},
        {"c:\\game\\mod_to\\hullscope9.exe", "hullscope9", "c:\\game\\"},
        {"c:\\game\\debug\\mod_tools\\a.exe", "a", "c:\\game\\"},
        // Only whole folder names are cut.
        {"c:\\mydebug\\hullscope9.exe", "hullscope9", "c:\\mydebug\\"},
        {"c:\\debugger\\hullscope9.exe", "hullscope9", "c:\\debugger\\"},
        {"c:\\my_mod_tools\\hullscope9.exe", "hullscope9", "c:\\my_mod_tools\\"},
        {"c:\\game\\debug.exe", "debug", "c:\\game\\"},
        {"c:\\game\\mod_tools.exe", "mod_tools", "c:\\game\\"},
        {"c:\\hullscope9.exe", "hullscope9", "c:\\"},
        {"c:\\debug\\hullscope9.exe", "hullscope9", "c:\\"},
        {"debug\\h.exe", "h", ""},
        {"c:\\a.b\\name.with.dots.exe", "name.with.dots", "c:\\a.b\\"},
        {"c:noslash.exe", "noslash", "c:"},
    };
    for (const Case& c : cases) {
        char name[256], folder[260];
        ASSERT_TRUE(DeriveProgramPaths(c.path, name, sizeof name, folder, sizeof folder)) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
    }
}

TEST(ProgramPaths, TooLongFails)
{
    // The folder part alone is 3 + 300 + 1 = 304 characters, more than its buffer of 260 holds.
    std::string longPath = "c:\\" + std::string(300, 'a') + "\\x.exe";
    char name[256], folder[260];
    EXPECT_FALSE(DeriveProgramPaths(longPath.c_str(), name, sizeof name, folder, sizeof folder));
    // The folder needs 15 characters and a terminator. On failure the buffer must be empty, not
    // hold a cut-off path that could pass for a real folder.
    char small[8];
    EXPECT_FALSE(DeriveProgramPaths("c:\\games\\orvik\\x.exe", name, sizeof name, small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST(ProgramPaths, StartPathsGiveTheLogAndOneSeparatorAfterTheStartFolder)
{
    // The log goes to the lower-cased program folder, with debug cut as above. The start folder
    // keeps the case and slashes of the current directory and gets a separator only if it does not
    // already end in a backslash or a slash.
    struct Case {
        const char* path;
        const char* current;
        const char* log;
        const char* start;
    } cases[] = {
        {"C:\\Games\\Orvik\\HullScope9.exe", "C:\\Work", "c:\\games\\orvik\\hullscope9.log", "C:\\Work\\"},
        {"c:\\games\\h.exe", "C:\\", "c:\\games\\h.log", "C:\\"},  // a drive root
        {"c:\\games\\h.exe", "D:/", "c:\\games\\h.log", "D:/"},
        {"c:\\games\\h.exe", "\\\\server\\share\\", "c:\\games\\h.log", "\\\\server\\share\\"},
        {"c:\\games\\h.exe", "c:\\x\\", "c:\\games\\h.log", "c:\\x\\"},
        {"c:\\games\\h.exe", "", "c:\\games\\h.log", ""},  // unknown: no folder, not the root
        {"c:\\tools\\debug\\v.exe", "c:\\tools", "c:\\tools\\v.log", "c:\\tools\\"},
    };
    for (const Case& c : cases) {
        DStartPaths p;
        ASSERT_TRUE(DeriveStartPaths(c.path, c.current, &p)) << c.path;
        EXPECT_STREQ(p.LogFileName, c.log) << c.path;
        EXPECT_STREQ(p.StartFolder, c.start) << c.current;
    }
}

// A path that cannot be split, or gives no base name, fails the start
// instead of giving the log the name ".log".
TEST(ProgramPaths, StartPathsFailWithoutAProgramName)
{
    std::string longPath = "c:\\" + std::string(300, 'a') + "\\x.exe";
    // This path has 3 + 240 + 1 + 12 + 2 = 258 characters, but .log in place of .e makes 260
    // before the terminator.
    std::string longFolder = "c:\\" + std::string(240, 'b') + "\\" + std::string(12, 'c') + ".e";
    // With 259 characters, the added separator makes 260 before the terminator.
    std::string longStart = "c:\\" + std::string(256, 'd');
    struct Case {
        const char* path;
        const char* current;
    } cases[] = {
        {"", "c:\\"},
        {"c:\\games\\", "c:\\"},
        {"c:\\games\\.exe", "c:\\"},
        {longPath.c_str(), "c:\\"},
        {longFolder.c_str(), "c:\\"},  // the log name does not fit
        {"c:\\games\\h.exe", longStart.c_str()},  // nor the start folder with its '\\'
    };
    for (const Case& c : cases) {
        DStartPaths p;
        EXPECT_FALSE(DeriveStartPaths(c.path, c.current, &p)) << c.path;
    }
}

TEST(ProgramPaths, DedicatedIsAWholeArgument)
{
    // Arguments are split at spaces and tabs, quotes hold one together without being part of it,
    // and the whole argument must equal the word, case included.
    struct Case {
        const char* line;
        bool dedicated;
    } cases[] = {
        {"dedicated", true},
        {"  -x dedicated  ", true},
        {"\"dedicated\"", true},
        {"\tdedicated\t1", true},
        {"dedicated_hull.lwo", false},
        {"c:\\art\\dedicated\\ship.lwo", false},
        {"\"c:\\my dedicated ship.lwo\"", false},
        {"undedicated", false},
        {"Dedicated", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineHasDedicated(c.line), c.dedicated) << c.line;
    EXPECT_FALSE(CommandLineHasDedicated(nullptr));
}

// ---- window -----------------------------------------------------------------
TEST(MainWindow, ClientSize)
{
    // Triple multiplies the width by three. A window wider than the screen is then cut to it and
    // the height shrinks by the same ratio: 1000 becomes 3000, cut to 1280, and 777 x 1280 / 3000
    // gives 331.
    struct Case {
        int w, h;
        bool triple, windowed;
        int screen;
        int outW, outH;
    } cases[] = {
        {1024, 768, false, true, 1280, 1024, 768},
        {1024, 768, true, true, 1536, 1536, 384},
        {1024, 768, true, true, 4096, 3072, 768},
        {1024, 768, true, false, 1536, 3072, 768},  // full screen keeps the tripled width
        {800, 600, true, true, 1280, 1280, 320},
        {1000, 777, true, true, 1280, 1280, 331},  // truncated: 331.52
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        MainClientSize(c.w, c.h, c.triple, c.windowed, c.screen, &w, &h);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " on " << c.screen;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " on " << c.screen;
    }
}

TEST(MainWindow, StyleAndPlacement)
{
    // A height of 480 is below the limit of 1000 and gets the normal frame; a height equal to the
    // limit already selects the bordered popup without a caption.
    DWindowPlacement p = MainWindowStyle(true, 640, 480, 1000);
    EXPECT_EQ(p.Style, (uint32_t)FRAME_WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(p.ExStyle, 0u);
    p = MainWindowStyle(true, 1280, 1000, 1000);
    EXPECT_EQ(p.Style, (uint32_t)(FRAME_WS_POPUP | FRAME_WS_BORDER | FRAME_WS_SYSMENU));
    p = MainWindowStyle(false, 1280, 1024, 1000);
    EXPECT_EQ(p.Style, (uint32_t)(FRAME_WS_POPUP | FRAME_WS_VISIBLE));
    EXPECT_EQ(p.ExStyle, (uint32_t)FRAME_WS_EX_TOPMOST);

    // A caption of 23 and borders of 8: the probe client is 184 x 169.
    DWindowPlacement q = MainWindowStyle(true, 640, 480, 1000);
    // The probe's outer size is 200 x 200, so the frame takes 16 across and 31 down. The window
    // becomes 656 x 511 and is centred: X is 312, and Y is (1000 - 511) / 2 = 244 after
    // truncation.
    PlaceMainWindow(&q, 640, 480, 184, 169, 1280, 1000);
    EXPECT_EQ(q.Width, 656);
    EXPECT_EQ(q.Height, 511);
    EXPECT_EQ(q.X, (1280 - 656) / 2);
    EXPECT_EQ(q.Y, (1000 + 169 - 480 - 200) / 2);
    // The client area, outer size minus the frame, is what was asked for.
    EXPECT_EQ(q.Width - (200 - 184), 640);
    EXPECT_EQ(q.Height - (200 - 169), 480);
}

} // namespace
