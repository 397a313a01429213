// Windows side of the core services: the report box and the abrupt exit,
// the run-time code page, file write times and the DirectX failure report.
#include "dcore.h"

#include <windows.h>
#include <dxerr9.h>
#include <mbctype.h>
#include <csignal>
#include <cstdio>

int CurrentLanguage;
int CurrentCodePage = 1252;

[[noreturn]] void ShowReportAndExit(const char* text, unsigned flags)
{
    if (FatalBoxHook)
        FatalBoxHook(text, "ERROR", flags);
    else
        MessageBoxA(nullptr, text, "ERROR", flags);
    std::fflush(nullptr);
    // The default SIGABRT action of the run-time library ends the process
    // with code 3 at once; _exit covers a handler that returns.
    std::raise(SIGABRT);
    _exit(3);
}

int SetLanguageCodePage(int index)
{
    CurrentLanguage = index;
    CurrentCodePage = CodePageForLanguage(index, CurrentCodePage);
    _setmbcp(CurrentCodePage);
    return CurrentCodePage;
}

bool GetFileWriteTime(const char* path, DFileTime* time)
{
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(path, &data);
    if (h == INVALID_HANDLE_VALUE) {
        time->Low = time->High = 0;
        return false;
    }
    FindClose(h);
    time->Low = data.ftLastWriteTime.dwLowDateTime;
    time->High = data.ftLastWriteTime.dwHighDateTime;
    return true;
}

void DXCheck(int32_t result, const char* expression, const char* file, unsigned line)
{
    if (result >= 0)
        return;
    char text[REPORT_BUFFER];
    ComposeDXText(text, expression, file, line, DXGetErrorString9A((HRESULT)result),
                  DXGetErrorDescription9A((HRESULT)result));
    FatalErrorBox(text);
}
