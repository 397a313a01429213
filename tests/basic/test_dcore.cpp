// Core services: log file, code pages, file times, text helpers, name keys
// and the fatal-report path (in process through the box hook, and for real
// in a child process whose box is answered by the pilot).
#include "dcore.h"
#include "hstest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#ifdef _WIN32
#include "pilot.h"
#endif

namespace {

// The log is written in text mode: on Windows every "\n" is stored as CR LF.
std::string TextBytes(const std::string& s)
{
#ifdef _WIN32
    // Expected texts are compared with the stored bytes, so "a 1\n" has to become the five bytes
    // of "a 1\r\n".
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
#else
    return s;
#endif
}

// The log settings are globals. Each test gets its own file and starts enabled with no indent;
// TearDown clears the name and switches logging off so that later tests do not write into it.
struct LogFixture : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        path = HsScratchFolder("log") + HsSep() + "test.log";
        DStrCopy(LogFileName, sizeof LogFileName, path.c_str());
        LogEnabled = true;
        LogIndent = 0;
    }
    void TearDown() override
    {
        LogFileName[0] = 0;
        LogEnabled = false;
        LogIndent = 0;
    }
};

struct BoxCall {
    std::string text, caption;
    unsigned flags;
};
BoxCall LastBox;
struct BoxThrown {};
void ThrowingHook(const char* text, const char* caption, unsigned flags)
{
    // The strings are copied because the throw unwinds the calls that built them.
    LastBox = BoxCall{text, caption, flags};
    throw BoxThrown{};
}

} // namespace

TEST_F(LogFixture, EntriesAreIndentedAndEndInNewline)
{
    LogPrintf("a %d", 1);
    // Each indent level adds four spaces, so 2 gives eight. A negative indent suppresses the entry
    // altogether.
    LogIndent = 2;
    LogPrintf("b");
    LogIndent = -1;
    LogPrintf("hidden");
    LogIndent = 0;
    LogEnabled = false;
    LogPrintf("off");
    EXPECT_EQ(HsReadFile(path), TextBytes("a 1\n        b\n"));
}

TEST_F(LogFixture, NullFormatDeletesOnlyWhileEnabled)
{
    LogPrintf("x");
    // A null format asks for the log file to be deleted, and like any other entry it is ignored
    // while logging is off.
    LogEnabled = false;
    LogPrintf(nullptr);
    EXPECT_TRUE(HsFileExists(path));
    LogEnabled = true;
    LogPrintf(nullptr);
    EXPECT_FALSE(HsFileExists(path));
}

TEST_F(LogFixture, LongEntryIsCutAndStillEndsInNewline)
{
    std::string big(12000, 'z');
    LogPrintf("%s", big.c_str());
    std::string got = HsReadFile(path);
    // Of the 12000 characters 9999 are kept, and the newline is added after the cut rather than
    // lost with it.
    EXPECT_EQ(got, TextBytes(std::string(9999, 'z') + "\n"));
}

TEST_F(LogFixture, FatalReportIsLoggedLiterallyEvenWhenLoggingIsOff)
{
    FatalBoxHook = ThrowingHook;
    LogEnabled = false;
    // An indent of 3 would put twelve spaces before an ordinary entry; the report must ignore it.
    LogIndent = 3;
    // The text contains "%" sequences and must reach the log and the box as plain data, never as a
    // format.
    EXPECT_THROW(FatalErrorBox("50% %s done"), BoxThrown);
    FatalBoxHook = nullptr;
    EXPECT_EQ(HsReadFile(path), TextBytes("\n***** ERROR\n50% %s done\n*****\n\n"));
    // Both settings are overridden for the report and must be back in place by the time the hook
    // throws.
    EXPECT_FALSE(LogEnabled);
    EXPECT_EQ(LogIndent, 3);
    EXPECT_EQ(LastBox.text, "50% %s done\n\n(Press OK to quit)");
    EXPECT_EQ(LastBox.caption, "ERROR");
    EXPECT_EQ(LastBox.flags, 0x12010u);
}

TEST(Fatal, FrontEndTexts)
{
    FatalBoxHook = ThrowingHook;
    // The path mixes both separators, and the file name begins after the last one of either kind.
    EXPECT_THROW(AssertFailed("count > 0", "c:\\src\\engine\\_basic/dmesh.cpp", 42), BoxThrown);
    EXPECT_EQ(LastBox.text, "Assertion failed.\n\nFile: dmesh.cpp\nLine: 42\n\nExpression: count > 0"
                            "\n\n(Press OK to quit)");
    EXPECT_THROW(FatalError("Constant \"%s\" already defined", "max_speed"), BoxThrown);
    EXPECT_EQ(LastBox.text, "Constant \"max_speed\" already defined\n\n(Press OK to quit)");
    // Success codes pass; a failure names its code.
    DXCheck(0, "ok", __FILE__, __LINE__);
    // Success is judged by the sign, not by zero: 1 passes, while 0x8876086C is negative as a
    // 32-bit integer and fails.
    DXCheck(1, "S_FALSE", __FILE__, __LINE__);
    EXPECT_THROW(DXCheck((int32_t)0x8876086C, "Device->Reset(&PresentParams)", "x/dspace.cpp", 7), BoxThrown);
    // rfind with position 0 tests for a prefix. What follows "Code: " depends on the platform, so
    // it is left open here.
    EXPECT_EQ(LastBox.text.rfind("DirectX operation failed.\n\nFile: dspace.cpp\nLine: 7\n\n"
                                 "Expression: Device->Reset(&PresentParams)\n\nCode: ", 0), 0u);
#ifdef _WIN32
    EXPECT_NE(LastBox.text.find("D3DERR_INVALIDCALL"), std::string::npos) << LastBox.text;
#endif
    FatalBoxHook = nullptr;
}

TEST(Fatal, LongTextsStayInsideTheirBuffers)
{
    FatalBoxHook = ThrowingHook;
    std::string huge(5000, 'e');
    EXPECT_THROW(AssertFailed(huge.c_str(), "f.cpp", 1), BoxThrown);
    EXPECT_EQ(LastBox.text.size(), 1003u);  // 1004-byte buffer with its terminator
    // The closing line is 20 characters long and must survive in full; the expression is what gets
    // cut to make room.
    EXPECT_EQ(LastBox.text.substr(LastBox.text.size() - 20), "\n\n(Press OK to quit)");
    std::string longer(20000, 'q');
    EXPECT_THROW(FatalError("%s", longer.c_str()), BoxThrown);
    EXPECT_EQ(LastBox.text.substr(LastBox.text.size() - 20), "\n\n(Press OK to quit)");
    EXPECT_LT(LastBox.text.size(), 10000u + 20u);
    FatalBoxHook = nullptr;
}

// Runs in a separate process without the hook, so the report takes its real course and ends that
// process. Any second argument other than "assert" leads to the plain report.
HS_CHILD(fatal)
{
    // argv[0]: log path, argv[1]: which front end.
    DStrCopy(LogFileName, sizeof LogFileName, argv[0]);
    LogEnabled = true;
    if (std::strcmp(argv[1], "assert") == 0)
        DASSERT(1 + 1 == 3);
    FatalErrorBox("50% %s done");
}

#ifdef _WIN32
TEST(Fatal, RealBoxAndExitCodeInAChild)
{
    std::string log = HsScratchFolder("child") + "\\child.log";
    // The test program starts itself again. The paths are quoted because they may contain spaces.
    PilotResult r = PilotRun(PilotQuote(HsSelfPath()) + " --child fatal " + PilotQuote(log) + " box");
    ASSERT_TRUE(r.Started);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 3u);
    ASSERT_EQ(r.Boxes.size(), 1u);
    EXPECT_EQ(r.Boxes[0].Caption, "ERROR");
    EXPECT_EQ(r.Boxes[0].Text, "50% %s done\n\n(Press OK to quit)");
    // The file is read as raw bytes and this test exists only on Windows, so CR LF is written out.
    EXPECT_EQ(HsReadFile(log), "\r\n***** ERROR\r\n50% %s done\r\n*****\r\n\r\n");

    r = PilotRun(PilotQuote(HsSelfPath()) + " --child fatal " + PilotQuote(log) + " assert");
    EXPECT_EQ(r.ExitCode, 3u);
    ASSERT_EQ(r.Boxes.size(), 1u);
    // The expected text includes the position of the DASSERT in the child above, so moving that
    // statement within the file means changing this string too.
    EXPECT_EQ(r.Boxes[0].Text, "Assertion failed.\n\nFile: test_dcore.cpp\nLine: 153\n\n"
                               "Expression: 1 + 1 == 3\n\n(Press OK to quit)");
}
#else
TEST(Fatal, ExitCodeIsThree)
{
    // The exit is run in a child process, and "gone" is matched against what that child writes to
    // standard error.
    EXPECT_EXIT(FatalErrorBox("gone"), ::testing::ExitedWithCode(3), "gone");
}
#endif

TEST(Language, CodePages)
{
    const std::map<int, int> table = {{0, 1252}, {1, 1252}, {2, 1250}, {3, 1252}, {4, 1252},
                                      {5, 1252}, {6, 1251}, {7, 936},  {8, 932}};
    for (auto& [index, page] : table) {
        EXPECT_EQ(SetLanguageCodePage(index), page) << index;
        EXPECT_EQ(CurrentLanguage, index);
    }
    // Index 9 is outside the table and must leave the current page alone. Starting from 7 makes
    // this visible, since 936 is not the page most languages share.
    SetLanguageCodePage(7);
    EXPECT_EQ(SetLanguageCodePage(9), 936);
    EXPECT_EQ(CurrentCodePage, 936);
    // The language is global, so it is set back for the tests that follow.
    SetLanguageCodePage(0);
}

TEST(Files, WriteTimeOfMissingAndPresentFiles)
{
    // Starts non-zero so that the zeroing for a missing file can be seen.
    DFileTime t{1, 1};
    std::string dir = HsScratchFolder("ft");
    EXPECT_FALSE(GetFileWriteTime((dir + HsSep() + "missing.txt").c_str(), &t));
    EXPECT_EQ(t.Low, 0u);
    EXPECT_EQ(t.High, 0u);
    ASSERT_TRUE(HsWriteFile(dir + HsSep() + "here.txt", "x"));
    EXPECT_TRUE(GetFileWriteTime((dir + HsSep() + "here.txt").c_str(), &t));
    EXPECT_NE(t.High, 0u);
}

TEST(Text, SanitizeIdentifier)
{
    char out[64];
    EXPECT_STREQ(SanitizeIdentifier(out, "max-speed 2.0"), "max_speed_2_0");
    EXPECT_STREQ(SanitizeIdentifier(out, ""), "");
    // A byte above the ASCII range is replaced too, one underscore for one byte.
    EXPECT_STREQ(SanitizeIdentifier(out, "A\xe9z"), "A_z");
}

TEST(Text, MarkErrorContext)
{
    // start and end are byte offsets, with end exclusive, and only the line holding the range is
    // returned. In the second case "three" covers offsets 9 to 13 and its line begins at 5. Equal
    // offsets give empty marks.
    struct Case {
        const char* text;
        size_t start, end;
        const char* expected;
    } cases[] = {
        {"speed 12 x", 6, 8, "speed >>>12<<< x"},
        {"one\r\ntwo three\r\nfour", 9, 14, "two >>>three<<<"},
        {"abc", 0, 0, ">>><<<abc"},
        {"abc", 3, 3, "abc>>><<<"},
        {"a\nb", 2, 3, ">>>b<<<"},
    };
    for (const Case& c : cases) {
        char out[128];
        MarkErrorContext(out, c.text, std::strlen(c.text), c.start, c.end);
        EXPECT_STREQ(out, c.expected) << c.text;
    }
    char small[8];
    // Eight bytes hold seven characters and the terminator, so the closing marks are cut off.
    MarkErrorContextN(small, sizeof small, "abcdefgh", 8, 2, 4);
    EXPECT_STREQ(small, "ab>>>cd");
}

TEST(Text, NameKeys)
{
    DNameKey a = DNameKey::Copy("Ship_Speed");
    DNameKey b = DNameKey::Borrow("SHIP_speed");
    // Neither key being less than the other is what makes them equal for a map.
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(DNameKey::Borrow("abc") < DNameKey::Borrow("ABD"));
    EXPECT_TRUE(a.Owned);
    EXPECT_FALSE(b.Owned);
    char* text = a.Text;
    // The move hands over the pointer itself and takes ownership from the source, so the text has
    // one owner.
    DNameKey moved(std::move(a));
    EXPECT_FALSE(a.Owned);
    EXPECT_TRUE(moved.Owned);
    EXPECT_EQ(moved.Text, text);
    std::map<DNameKey, float> map;
    // The stored key owns its text, while a lookup can borrow the caller's without copying.
    map.emplace(DNameKey::Copy("Alpha"), 1.0f);
    EXPECT_EQ(map.count(DNameKey::Borrow("ALPHA")), 1u);
}

TEST(Text, BoundedCopies)
{
    char buf[6];
    // Five characters and the terminator fill the buffer exactly. One more returns false but still
    // leaves a terminated, shortened text.
    EXPECT_TRUE(DStrCopy(buf, sizeof buf, "abcde"));
    EXPECT_FALSE(DStrCopy(buf, sizeof buf, "abcdef"));
    EXPECT_STREQ(buf, "abcde");
    DStrCopy(buf, sizeof buf, "ab");
    EXPECT_TRUE(DStrAppend(buf, sizeof buf, "cd"));
    // After "abcd" there is room for one character, so only the x is appended.
    EXPECT_FALSE(DStrAppend(buf, sizeof buf, "xyz"));
    EXPECT_STREQ(buf, "abcdx");
    EXPECT_EQ(DStrICmp("Orvik", "oRVIK"), 0);
    EXPECT_LT(DStrICmp("a", "B"), 0);
    // The first nine characters, up to and including the backslash, are equal without case; the
    // difference comes after them.
    EXPECT_EQ(DStrNICmp("textures\\a", "TEXTURES\\b", 9), 0);
}

TEST(Alloc, EveryFormIsZeroFilled)
{
    for (int round = 0; round < 4; ++round) {
        unsigned char* raw = new unsigned char[4096];
        // Dirties a block and frees it, so that a later allocation may receive the same memory and
        // show stale bytes.
        std::memset(raw, 0xAB, 4096);
        delete[] raw;
        struct Plain { int a; double b; char c[100]; };
        // Without an initialiser the language leaves these members unset, so the zeros have to
        // come from the allocation itself.
        Plain* p = new Plain;
        EXPECT_EQ(p->a, 0);
        EXPECT_EQ(p->b, 0.0);
        for (char c : p->c)
            EXPECT_EQ(c, 0);
        delete p;
        unsigned char* arr = new unsigned char[4096];
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(arr[i], 0) << i;
        delete[] arr;
        // Alignment above the default selects the aligned form of operator new, which must zero
        // its memory as well.
        struct alignas(64) Wide { char x[200]; };
        Wide* w = new Wide;
        EXPECT_EQ(((uintptr_t)w) % 64, 0u);
        for (char c : w->x)
            ASSERT_EQ(c, 0);
        delete w;
    }
}
