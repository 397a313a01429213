// The viewer application's portable rules (see vapplicationrules.h).
#include "vapplicationrules.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The letter test comes first, so p[1] is not read when the string is empty.
bool HasDrive(const char* p)
{
    return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
}

// Appends the names of `path` to `out` (which holds `rootLength` bytes of
// root that ".." never removes), normalising as it goes.
bool AppendNames(char* out, size_t capacity, size_t* length, size_t rootLength, const char* path)
{
    const char* p = path;
    while (*p) {
        while (IsSeparator(*p))
            ++p;
        const char* start = p;
        while (*p && !IsSeparator(*p))
            ++p;
        size_t n = (size_t)(p - start);
        // Doubled or trailing separators leave n at 0; `continue` goes back to the outer test,
        // which ends the loop at the terminator.
        if (n == 0 || (n == 1 && start[0] == '.'))
            continue;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            // Back to the separator before the last name, never into the root.
            size_t at = *length;
            // With "C:\a\b\" and a root of 3, the trailing separator goes first and then "b",
            // leaving "C:\a\"; at "C:\" neither step applies and the length stays 3.
            if (at > rootLength && out[at - 1] == '\\')
                --at;
            while (at > rootLength && out[at - 1] != '\\')
                --at;
            *length = at;
            out[at] = 0;
            continue;
        }
        if (*length > 0 && out[*length - 1] != '\\') {
            if (*length + 1 >= capacity)
                return false;
            out[(*length)++] = '\\';
        }
        // The bound keeps a byte for the terminator: with capacity 8 and length 3, a name of 4
        // characters fits and one of 5 does not.
        if (*length + n >= capacity)
            return false;
        std::memcpy(out + *length, start, n);
        *length += n;
        out[*length] = 0;
    }
    // A path that named a folder keeps its trailing separator.
    if (p > path && IsSeparator(p[-1]) && *length > 0 && out[*length - 1] != '\\') {
        if (*length + 1 >= capacity)
            return false;
        out[(*length)++] = '\\';
        out[*length] = 0;
    }
    return true;
}

// The root of an absolute path: "X:\" or "\\server\share\"; its length in
// `path` and the normalised root in `out`.  0 when `path` has none.
size_t RootOf(const char* path, char* out, size_t capacity, size_t* used)
{
    if (HasDrive(path) && IsSeparator(path[2])) {
        if (capacity < 4)
            return 0;
        out[0] = path[0];
        out[1] = ':';
        out[2] = '\\';
        out[3] = 0;
        *used = 3;
        return 3;
    }
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        // Server and share.
        size_t at = 2, names = 0;
        size_t n = 0;
        out[n++] = '\\';
        out[n++] = '\\';
        // The return value counts characters of `path`, `*used` those of the root written. They
        // differ when separators are doubled: "//srv//share/x" skips 13 characters and yields the
        // 12-character root "\\srv\share\".
        while (path[at] && names < 2) {
            size_t start = at;
            while (path[at] && !IsSeparator(path[at]))
                ++at;
            // Room is needed for the name, the separator after it and the terminator.
            if (n + (at - start) + 1 >= capacity)
                return 0;
            std::memcpy(out + n, path + start, at - start);
            n += at - start;
            out[n++] = '\\';
            ++names;
            while (IsSeparator(path[at]))
                ++at;
        }
        out[n] = 0;
        *used = n;
        return at;
    }
    return 0;
}

} // namespace

bool MakeAbsolutePath(const char* base, const char* path, char* out, size_t capacity)
{
    if (!out || capacity == 0)
        return false;
    out[0] = 0;
    if (!base)
        base = "";
    if (!path)
        path = "";
    char root[APP_PATH * 2];
    size_t rootLength = 0;
    size_t skip = RootOf(path, root, sizeof root, &rootLength);
    const char* rest;
    const char* baseRest = "";
    if (skip) {
        rest = path + skip;
    } else {
        size_t baseSkip = RootOf(base, root, sizeof root, &rootLength);
        // A path without a root needs a base that has one; with a null or empty base the call
        // fails and `out` stays empty.
        if (!baseSkip)
            return false;
        // With base "D:\work\" and path "\data\x" the root "D:\" is kept and baseRest stays empty,
        // so the result is "D:\data\x".
        if (IsSeparator(path[0])) {
            rest = path;  // the base's drive, the path from its root
        } else {
            baseRest = base + baseSkip;
            rest = path;
        }
    }
    if (rootLength + 1 > capacity)
        return false;
    std::memcpy(out, root, rootLength + 1);
    size_t length = rootLength;
    // The base's names go in before the path's, so that ".." in the path can remove them:
    // "C:\a\b\" with "..\c" becomes "C:\a\c".
    if (!AppendNames(out, capacity, &length, rootLength, baseRest))
        return false;
    // The separator is added even if `rest` holds no name: base "C:\a" with path "." gives
    // "C:\a\".
    if (*rest && length > 0 && out[length - 1] != '\\') {
        if (length + 1 >= capacity)
            return false;
        out[length++] = '\\';
        out[length] = 0;
    }
    return AppendNames(out, capacity, &length, rootLength, rest);
}

VArgumentKind ResolveCommandLine(const char* commandLine, const char* startFolder, char* out, size_t capacity)
{
    if (!out || capacity == 0)
        return ARGUMENT_EMPTY;
    out[0] = 0;
    if (!commandLine || !commandLine[0])
        return ARGUMENT_EMPTY;
    if (commandLine[0] == '/') {
        // Options are taken whole; one that does not fit is cut like any
        // other text (the browser's forms are short).
        std::snprintf(out, capacity, "%s", commandLine);
        return ARGUMENT_OPTION;
    }
    // The first token between double quotes.
    const char* start = commandLine;
    while (*start == '"')
        ++start;
    const char* end = start;
    while (*end && *end != '"')
        ++end;
    // A line of only quotes (or a quoted run of blanks) names nothing.
    const char* p = start;
    // Blanks are skipped for this test alone; `start` does not move, so leading blanks stay part
    // of the token.
    while (p < end && *p == ' ')
        ++p;
    if (p == end)
        return ARGUMENT_EMPTY;
    char token[APP_PATH * 4];
    size_t n = (size_t)(end - start);
    bool fits = n < sizeof token;
    if (fits) {
        std::memcpy(token, start, n);
        token[n] = 0;
        fits = MakeAbsolutePath(startFolder, token, out, capacity);
    }
    // A token too large for the buffer and a failed MakeAbsolutePath both end here. The print
    // replaces whatever the attempt left in `out`, and its precision stops it at `end`, since the
    // token has no terminator of its own.
    if (!fits) {
        std::snprintf(out, capacity, "%.*s", (int)(n < 1000 ? n : 1000), start);
        return ARGUMENT_TOO_LONG;
    }
    return ARGUMENT_PATH;
}

VAppKey AppKeyAction(uint32_t message, uint64_t keyCode)
{
    if (message != 0x100)  // WM_KEYDOWN
        return APP_KEY_NONE;
    // The whole code must match, modifiers included: 'Q' is 0x51 and Ctrl adds 0x20000, so
    // Ctrl+Shift+Q arrives as 0x30051 and goes to the panels.
    switch (keyCode) {
    case 0x20051:
        return APP_KEY_QUIT;
    case 0x20053:
        return APP_KEY_SCREENSHOT;
    case 0x30077:
        return APP_KEY_STATISTICS;
    default:
        return APP_KEY_NONE;
    }
}

const char STATISTICS_HEADER[] = "fps       poly       line       pnts       wrld       boxt           free";

int FormatStatisticsLine(char* out, size_t capacity, uint32_t framesLastSecond, const uint32_t max[STAT_FIELDS],
                         uint32_t freeTextureMemory)
{
    int n = std::snprintf(out, capacity, "%3u     %5u      %5u      %5u      %5u      %5u      %9u    ",
                          framesLastSecond, max[0], max[1], max[2], max[3], max[4], freeTextureMemory);
    if (n < 0)
        return 0;
    // snprintf returns the length it wanted, even when it cut the text. With capacity 128 and a
    // wanted length of 130 the result is 127, the characters really in `out`.
    return (size_t)n < capacity ? n : (int)capacity - 1;
}

void VStatMax::Zero()
{
    std::memset(Max, 0, sizeof Max);
}

void VStatMax::Fold(const int32_t frame[STAT_FIELDS])
{
    for (int i = 0; i < STAT_FIELDS; ++i) {
        uint32_t v = frame[i] > 0 ? (uint32_t)frame[i] : 0u;
        if (v > Max[i])
            Max[i] = v;
    }
}

bool VStatMax::Step(const int32_t frame[STAT_FIELDS], int framesLastSecond, uint32_t shown[STAT_FIELDS])
{
    // Folding before the test makes the frame that reports the new second count towards the one
    // just ended. On false, `shown` is not written.
    Fold(frame);
    if (framesLastSecond == 0)
        return false;
    std::memcpy(shown, Max, sizeof Max);
    Zero();
    return true;
}

int BusyFrameTop(uint32_t totalDraws)
{
    // Draws 1 to 9 give row 0, draw 10 gives 66, draw 149 gives 924 (the last frame), and draw 150
    // wraps to 0.
    return (int)((totalDraws / BUSY_TICKS_PER_FRAME) % BUSY_FRAMES) * BUSY_FRAME_HEIGHT;
}
