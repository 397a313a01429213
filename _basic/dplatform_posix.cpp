// Native (Linux) side of the core services, for the portable code's tests
// and fuzz targets: the report goes to standard error instead of a box.
#include "dcore.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

int CurrentLanguage;
int CurrentCodePage = 1252;

[[noreturn]] void ShowReportAndExit(const char* text, unsigned flags)
{
    if (FatalBoxHook)
        FatalBoxHook(text, "ERROR", flags);
    else
        std::fprintf(stderr, "ERROR: %s\n", text);
    std::fflush(nullptr);
    _exit(3);
}

int SetLanguageCodePage(int index)
{
    CurrentLanguage = index;
    CurrentCodePage = CodePageForLanguage(index, CurrentCodePage);
    return CurrentCodePage;
}

bool GetFileWriteTime(const char* path, DFileTime* time)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        time->Low = time->High = 0;
        return false;
    }
    // As a Windows file time: 100 ns units since 1601.
    uint64_t t = (uint64_t)st.st_mtime * 10000000ull + 116444736000000000ull;
    time->Low = (uint32_t)t;
    time->High = (uint32_t)(t >> 32);
    return true;
}

void DXCheck(int32_t result, const char* expression, const char* file, unsigned line)
{
    if (result >= 0)
        return;
    char text[REPORT_BUFFER];
    ComposeDXText(text, expression, file, line, "Unknown", "n/a");
    FatalErrorBox(text);
}
