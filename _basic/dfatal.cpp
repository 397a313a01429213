// The fatal-report path shared by every unrecoverable failure, and the
// texts of its front ends.  The box itself and the process exit are the
// platform's (dplatform_*.cpp).
#include "dcore.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

DFatalBoxHook FatalBoxHook;
void (*LoadingTickHook)();

namespace {
const char QuitLine[] = "\n\n(Press OK to quit)";
// Length without the terminating zero; the composers below hold back this many bytes so that the
// quit line still fits.
const size_t QuitLength = sizeof QuitLine - 1;
} // namespace

// Returns a pointer into path, not a copy: "src\a.cpp" gives "a.cpp", and a path ending in a
// separator gives an empty string. The path must not be null.
const char* FileNamePart(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    return name;
}

// Logs the message without the quit line, then shows it with the line appended.
[[noreturn]] void FatalErrorBox(const char* message)
{
    LogReport("\n***** ERROR", message);
    static char text[10000 + sizeof QuitLine + 1];
    // The copy limit leaves QuitLength bytes free, which is what keeps the unchecked strcat below
    // inside the buffer.
    DStrCopy(text, sizeof text - QuitLength, message);
    std::strcat(text, QuitLine);
    ShowReportAndExit(text, FATAL_BOX_FLAGS);
}

[[noreturn]] void FatalError(const char* format, ...)
{
    static char text[10000];
    va_list args;
    va_start(args, format);
    // An overlong message is cut off, not overrun. This buffer is separate from the one in
    // FatalErrorBox, so the copy made there never overlaps its source.
    std::vsnprintf(text, sizeof text - QuitLength, format, args);
    va_end(args);
    FatalErrorBox(text);
}

// The caller's buffer must hold REPORT_BUFFER bytes; longer text is truncated.
void ComposeAssertText(char* out, const char* expression, const char* file, unsigned line)
{
    std::snprintf(out, REPORT_BUFFER - QuitLength,
                  "Assertion failed.\n\nFile: %s\nLine: %u\n\nExpression: %s",
                  FileNamePart(file), line, expression);
}

void ComposeDXText(char* out, const char* expression, const char* file, unsigned line,
                   const char* codeName, const char* description)
{
    std::snprintf(out, REPORT_BUFFER - QuitLength,
                  "DirectX operation failed.\n\nFile: %s\nLine: %u\n\nExpression: %s"
                  "\n\nCode: %s\nDescription: %s",
                  FileNamePart(file), line, expression, codeName, description);
}

[[noreturn]] void AssertFailed(const char* expression, const char* file, unsigned line)
{
    char text[REPORT_BUFFER];
    ComposeAssertText(text, expression, file, line);
    FatalErrorBox(text);
}

// Maps a language index to a Windows code page, for example 6 to 1251 (Cyrillic). An unknown index
// keeps the code page passed in as current.
int CodePageForLanguage(int index, int current)
{
    switch (index) {
    case 0: case 1: case 3: case 4: case 5: return 1252;
    case 2: return 1250;
    case 6: return 1251;
    case 7: return 936;
    case 8: return 932;
    default: return current;
    }
}

void EmptyMethod() {}
void EmptyMethod1(const void*) {}
bool ReturnTrue() { return true; }
bool ReturnFalse1(const void*) { return false; }
bool ReturnFalse3(const void*, const void*, const void*) { return false; }
