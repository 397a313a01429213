// The log window's line rules: indentation, tab expansion, the bounds of
// both buffers, what the control stores, and how many old lines must go
// before a new one fits.
#include "vlogline.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

std::string Raw(int indent, const char* format, ...)
{
    char out[LOG_LINE_BYTES];
    va_list args;
    va_start(args, format);
    size_t n = LogFormatRaw(out, sizeof out, indent, format, args);
    va_end(args);
    EXPECT_EQ(n, std::strlen(out));
    return out;
}

std::string Expand(const std::string& raw, size_t capacity = LOG_LINE_BYTES)
{
    std::vector<char> out(capacity + 16, 'X');
    size_t n = LogExpandLine(out.data(), capacity, raw.c_str());
    EXPECT_LT(n, capacity);
    EXPECT_EQ(out[n], 0);
    EXPECT_EQ(out[capacity], 'X') << "written past the buffer";
    return std::string(out.data(), n);
}

TEST(LogLine, IndentationAndTabs)
{
    struct Case {
        int indent;
        const char* text;
        const char* shown;
    } cases[] = {
        {0, "a\tb", "\r\na        b"},
        {1, "a\tb", "\r\n        a        b"},
        {2, "x", "\r\n                x"},
        {-3, "x", "\r\nx"},
        {0, "", "\r\n"},
        {0, "\t\t", "\r\n                "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Expand(Raw(c.indent, "%s", c.text)), c.shown);
    }
}

TEST(LogLine, OutsideTextIsAnArgument)
{
    // A file name holding conversions shows as it is.
    EXPECT_EQ(Raw(0, ">>>>> %s", "C:\\%s%n%d.msh"), ">>>>> C:\\%s%n%d.msh");
}

TEST(LogLine, RawLineIsCutAtItsBuffer)
{
    std::string longText(3 * LOG_LINE_BYTES, 'q');
    std::string raw = Raw(5, "%s", longText.c_str());
    EXPECT_EQ(raw.size(), (size_t)LOG_LINE_BYTES - 1);
    EXPECT_EQ(raw.substr(0, 6), "\t\t\t\t\tq");
    // An indentation larger than the buffer fills it with tabs only.
    char small[8];
    va_list none{};
    EXPECT_EQ(LogFormatRaw(small, sizeof small, 100, nullptr, none), 7u);
    EXPECT_EQ(std::string(small), std::string(7, '\t'));
}

TEST(LogLine, ExpansionIsCutAtAWholeCharacter)
{
    // 10000 tabs would expand to 80000 bytes: the output stops at the last
    // tab that still fits whole.
    std::string tabs(LOG_LINE_BYTES - 1, '\t');
    std::string shown = Expand(tabs);
    EXPECT_EQ(shown.size(), 2 + (size_t)(LOG_LINE_BYTES - 3) / 8 * 8);
    EXPECT_EQ(shown.find_first_not_of(' ', 2), std::string::npos);
    // In a small buffer: "\r\n" + "ab" and no partial tab.
    EXPECT_EQ(Expand("ab\tcd", 12), "\r\nab");
    EXPECT_EQ(Expand("abcdefghijk", 8), "\r\nabcde");
}

TEST(LogLine, StoredSizeCountsCrLfOnce)
{
    struct Case {
        const char* text;
        int length, breaks;
    } cases[] = {
        {"\r\nabc", 4, 1}, {"\r\na\r\nb", 4, 2}, {"abc", 3, 0}, {"a\nb\rc", 5, 2}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        int length, breaks;
        LogStoredSize(c.text, &length, &breaks);
        EXPECT_EQ(length, c.length) << c.text;
        EXPECT_EQ(breaks, c.breaks) << c.text;
    }
}

// A control of `lines` lines of `width` characters each (plus its CR; the
// last line has none).
struct FakeText {
    int width;
    static int Start(void* self, int line) { return line * (((FakeText*)self)->width + 1); }
};

VLogText Text(FakeText* fake, int lines)
{
    return VLogText{lines, lines * (fake->width + 1) - 1, FakeText::Start, fake};
}

TEST(LogLine, TrimmingKeepsBothLimits)
{
    struct Case {
        const char* what;
        int width, lines, addLength, addBreaks, maxLines, maxChars, trim;
    } cases[] = {
        {"room for both", 10, 5, 11, 1, 1000, 200000, 0},
        {"exactly at the line limit: the first line goes", 10, 1000, 11, 1, 1000, 200000, 1},
        {"one below the line limit", 10, 999, 11, 1, 1000, 200000, 0},
        {"a message of three lines at the limit", 10, 1000, 30, 3, 1000, 200000, 3},
        {"past the line limit (older text)", 10, 1200, 11, 1, 1000, 200000, 201},
        {"the size limit takes as many lines as needed", 99, 100, 250, 1, 1000, 10000, 3},
        {"an exact fit needs nothing", 99, 100, 1, 1, 1000, 10000, 0},
        {"everything but the last line", 9, 10, 91, 1, 1000, 100, 9},
        {"not even the last line may stay", 9, 10, 100, 1, 1000, 100, 10},
        {"an empty control", 0, 1, 5, 1, 1000, 200000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeText fake{c.width};
        VLogText text = Text(&fake, c.lines);
        int trim = LogLinesToTrim(text, c.addLength, c.addBreaks, c.maxLines, c.maxChars);
        EXPECT_EQ(trim, c.trim);
        // Whatever it says, both limits hold afterwards.
        int left = trim >= c.lines ? 0 : text.Length - (trim == 0 ? 0 : FakeText::Start(&fake, trim));
        int lines = trim >= c.lines ? 1 : c.lines - trim;
        EXPECT_LE(left + c.addLength, c.maxChars);
        if (trim < c.lines) {
            EXPECT_LE(lines + c.addBreaks, c.maxLines);
        }
    }
}

TEST(LogLine, BoldColours)
{
    for (unsigned bold : {0x010000u, 0x800000u, 0x808000u})
        EXPECT_TRUE(LogColourIsBold(bold)) << bold;
    for (unsigned plain : {0u, 128u, 0x008000u, 0xFFFFFFu, 0x808080u})
        EXPECT_FALSE(LogColourIsBold(plain)) << plain;
}

} // namespace
