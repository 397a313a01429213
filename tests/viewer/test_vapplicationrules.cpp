// The viewer application's rules as tables: what a command line names, the
// application keys, the statistics line and its per-second maxima, and the
// busy animation's frame for each draw.
#include "vapplicationrules.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct LineCase {
    const char* line;
    VArgumentKind kind;
    const char* argument;
};

TEST(ResolveCommandLine, Table)
{
    const char* start = "C:\\start\\here\\";
    const LineCase cases[] = {
        {nullptr, ARGUMENT_EMPTY, ""},
        {"", ARGUMENT_EMPTY, ""},
        // A line of only a pair of quotes names nothing (and must not be
        // taken as the start folder itself).
        {"\"\"", ARGUMENT_EMPTY, ""},
        {"\"", ARGUMENT_EMPTY, ""},
        {"\"   \"", ARGUMENT_EMPTY, ""},
        // Options reach the controller unchanged, quotes, blanks and all.
        {"/part:smoke trail", ARGUMENT_OPTION, "/part:smoke trail"},
        {"/efx:12", ARGUMENT_OPTION, "/efx:12"},
        {"/", ARGUMENT_OPTION, "/"},
        // Relative to the folder current at start, not the program's.
        {"ship.msh", ARGUMENT_PATH, "C:\\start\\here\\ship.msh"},
        {"meshes\\ship.msh", ARGUMENT_PATH, "C:\\start\\here\\meshes\\ship.msh"},
        {"meshes/ship.msh", ARGUMENT_PATH, "C:\\start\\here\\meshes\\ship.msh"},
        {"..\\ship.msh", ARGUMENT_PATH, "C:\\start\\ship.msh"},
        {".\\a\\.\\b\\..\\ship.msh", ARGUMENT_PATH, "C:\\start\\here\\a\\ship.msh"},
        {"..\\..\\..\\..\\ship.msh", ARGUMENT_PATH, "C:\\ship.msh"},
        // One pair of quotes goes; blanks inside stay.
        {"\"my ships\\big one.msh\"", ARGUMENT_PATH, "C:\\start\\here\\my ships\\big one.msh"},
        // Only the first quoted token counts.
        {"\"a.msh\" \"b.msh\"", ARGUMENT_PATH, "C:\\start\\here\\a.msh"},
        // An unquoted line is taken whole.
        {"big one.msh", ARGUMENT_PATH, "C:\\start\\here\\big one.msh"},
        // Absolute forms.
        {"D:\\art\\x.tex", ARGUMENT_PATH, "D:\\art\\x.tex"},
        {"d:/art//x.tex", ARGUMENT_PATH, "d:\\art\\x.tex"},
        {"\\art\\x.tex", ARGUMENT_PATH, "C:\\art\\x.tex"},
        {"\\\\server\\share\\x.tex", ARGUMENT_PATH, "\\\\server\\share\\x.tex"},
        {"\\\\server\\share\\..\\..\\x.tex", ARGUMENT_PATH, "\\\\server\\share\\x.tex"},
    };
    for (const LineCase& c : cases) {
        char out[APP_PATH];
        std::memset(out, 'x', sizeof out);
        VArgumentKind kind = ResolveCommandLine(c.line, start, out, sizeof out);
        EXPECT_EQ(kind, c.kind) << (c.line ? c.line : "(null)");
        EXPECT_STREQ(out, c.argument) << (c.line ? c.line : "(null)");
    }
}

TEST(ResolveCommandLine, AbsoluteFormTooLongIsRefused)
{
    // 259 characters fit (the terminator makes 260); one more does not.
    const std::string start = "C:\\s\\";                     // 5 characters
    std::string name(259 - 5, 'n');
    char out[APP_PATH];
    EXPECT_EQ(ResolveCommandLine(name.c_str(), start.c_str(), out, sizeof out), ARGUMENT_PATH);
    EXPECT_EQ(std::strlen(out), 259u);
    name += 'n';
    EXPECT_EQ(ResolveCommandLine(name.c_str(), start.c_str(), out, sizeof out), ARGUMENT_TOO_LONG);
    // The message gets the name as given, cut to fit.
    EXPECT_EQ(std::string(out), name.substr(0, sizeof out - 1));
    // A short name under a long start folder is too long as well.
    std::string deep = "C:\\" + std::string(250, 'd') + "\\";
    EXPECT_EQ(ResolveCommandLine("ship.msh", deep.c_str(), out, sizeof out), ARGUMENT_TOO_LONG);
    EXPECT_STREQ(out, "ship.msh");
    // A very long line is refused without reading past its end.
    std::string huge(5000, 'h');
    EXPECT_EQ(ResolveCommandLine(huge.c_str(), start.c_str(), out, sizeof out), ARGUMENT_TOO_LONG);
    EXPECT_EQ(std::strlen(out), sizeof out - 1);
}

TEST(MakeAbsolutePath, RootIsNeverLeftAndFoldersKeepTheirSeparator)
{
    const struct {
        const char* base;
        const char* path;
        const char* out;
    } cases[] = {
        {"C:\\a\\", "..\\..\\..", "C:\\"},
        {"C:\\a\\", "b\\", "C:\\a\\b\\"},
        {"C:\\a", "b", "C:\\a\\b"},
        {"C:\\", "", "C:\\"},
        {"\\\\srv\\sh\\x\\", "..\\..\\y", "\\\\srv\\sh\\y"},
    };
    for (const auto& c : cases) {
        char out[APP_PATH];
        ASSERT_TRUE(MakeAbsolutePath(c.base, c.path, out, sizeof out)) << c.path;
        EXPECT_STREQ(out, c.out) << c.base << " + " << c.path;
    }
    char out[APP_PATH];
    // A base that is not absolute gives nothing to stand on.
    EXPECT_FALSE(MakeAbsolutePath("relative\\", "x", out, sizeof out));
    EXPECT_FALSE(MakeAbsolutePath("", "x", out, sizeof out));
    // Tiny buffers are refused, never overrun.
    char tiny[4];
    EXPECT_FALSE(MakeAbsolutePath("C:\\", "abc", tiny, sizeof tiny));
    EXPECT_TRUE(MakeAbsolutePath("C:\\", "", tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "C:\\");
}

TEST(AppKeyAction, Table)
{
    const struct {
        uint32_t message;
        uint64_t key;
        VAppKey action;
    } cases[] = {
        {0x100, 0x20051, APP_KEY_QUIT},        // Ctrl+Q
        {0x100, 0x20053, APP_KEY_SCREENSHOT},  // Ctrl+S
        {0x100, 0x30077, APP_KEY_STATISTICS},  // Ctrl+Shift+F8
        {0x100, 0x51, APP_KEY_NONE},           // Q alone
        {0x100, 0x30051, APP_KEY_NONE},        // Ctrl+Shift+Q
        {0x100, 0x60051, APP_KEY_NONE},        // Ctrl+Alt+Q
        {0x100, 0x20077, APP_KEY_NONE},        // Ctrl+F8
        {0x100, 0x10077, APP_KEY_NONE},        // Shift+F8
        {0x101, 0x20051, APP_KEY_NONE},        // key up
        {0x104, 0x20051, APP_KEY_NONE},        // system key
        {0x102, 0x20051, APP_KEY_NONE},        // WM_CHAR
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppKeyAction(c.message, c.key), c.action) << std::hex << c.message << " " << c.key;
}

TEST(StatisticsLine, ColumnsLineUpUnderTheHeader)
{
    const uint32_t max[STAT_FIELDS] = {1234, 56, 7, 890, 12345, 0, 0, 0, 0};
    char line[STAT_LINE];
    int n = FormatStatisticsLine(line, sizeof line, 60, max, 123456789);
    EXPECT_STREQ(line, " 60      1234         56          7        890      12345      123456789    ");
    EXPECT_EQ(n, (int)std::strlen(line));
    // Both are right-aligned at the same x (monospaced digits and labels
    // alike): every label stands right of its number, in the blank run
    // before the next number.
    const std::string values = line, header = STATISTICS_HEADER;
    auto tokens = [](const std::string& text, size_t shift) {
        std::vector<std::pair<size_t, size_t>> out;  // [start, end) in line columns
        for (size_t at = text.find_first_not_of(' '); at != std::string::npos;) {
            size_t end = text.find(' ', at);
            if (end == std::string::npos)
                end = text.size();
            out.push_back({at + shift, end + shift});
            at = text.find_first_not_of(' ', end);
        }
        return out;
    };
    auto numbers = tokens(values, 0);
    auto labels = tokens(header, values.size() - header.size());
    ASSERT_EQ(numbers.size(), 7u);
    ASSERT_EQ(labels.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_GE(labels[i].first, numbers[i].second) << "label " << i;
        if (i + 1 < 7) {
            EXPECT_LT(labels[i].second, numbers[i + 1].first) << "label " << i;
        }
    }
    // The widest values overflow their columns but never the buffer.
    const uint32_t huge[STAT_FIELDS] = {4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 0, 0, 0, 0};
    char small[32];
    n = FormatStatisticsLine(small, sizeof small, 4294967295u, huge, 4294967295u);
    EXPECT_EQ(n, (int)sizeof small - 1);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

TEST(StatisticsMaxima, ShownOncePerSecondFromTheSecondJustEnded)
{
    VStatMax stat = {};
    stat.Zero();
    uint32_t shown[STAT_FIELDS];
    auto frame = [](int32_t tri, int32_t lines) {
        std::array<int32_t, STAT_FIELDS> f = {};
        f[0] = tri;
        f[1] = lines;
        return f;
    };
    // frames of one second: the line is not rewritten in between.
    const struct {
        int32_t tri, lines;
        int framesLastSecond;
        bool shows;
        uint32_t tri_shown, lines_shown;
    } steps[] = {
        {100, 5, 0, false, 0, 0},
        {300, 1, 0, false, 0, 0},
        {200, 9, 0, false, 0, 0},
        // First frame of the next second: the maxima of the frames so far,
        // this frame included, then zero.
        {50, 2, 3, true, 300, 9},
        {10, 1, 0, false, 0, 0},
        {-5, 0, 0, false, 0, 0},  // a negative counter counts as 0
        {20, 0, 2, true, 20, 1},
        // A second with only the new frame.
        {7, 7, 1, true, 7, 7},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        auto f = frame(steps[i].tri, steps[i].lines);
        bool shows = stat.Step(f.data(), steps[i].framesLastSecond, shown);
        EXPECT_EQ(shows, steps[i].shows) << "step " << i;
        if (shows) {
            EXPECT_EQ(shown[0], steps[i].tri_shown) << "step " << i;
            EXPECT_EQ(shown[1], steps[i].lines_shown) << "step " << i;
            for (uint32_t m : stat.Max)
                EXPECT_EQ(m, 0u) << "step " << i;
        }
    }
}

TEST(BusyAnimation, OneFrameEveryTenDrawsWrappingAfterFifteen)
{
    const struct {
        uint32_t draws;
        int top;
    } cases[] = {
        {1, 0},    {9, 0},     {10, 66},   {19, 66},   {20, 132},
        {139, 13 * 66}, {140, 14 * 66}, {149, 14 * 66}, {150, 0}, {151, 0}, {160, 66},
        {4294967295u, (int)((4294967295u / 10) % 15) * 66},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BusyFrameTop(c.draws), c.top) << c.draws;
    EXPECT_EQ(BUSY_HEIGHT, 990);
    // Every frame lies inside the bitmap.
    for (uint32_t d = 0; d < 400; ++d) {
        EXPECT_GE(BusyFrameTop(d), 0);
        EXPECT_LE(BusyFrameTop(d) + BUSY_FRAME_HEIGHT, BUSY_HEIGHT);
    }
}

} // namespace
