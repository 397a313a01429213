// The text log beside the program: one open-append-close cycle per entry, so
// that the file survives a crash up to its last line.
#include "dcore.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

char LogFileName[260];
bool LogEnabled;
int LogIndent;

namespace {

bool LogActive()
{
    return LogFileName[0] != 0 && LogEnabled && LogIndent >= 0;
}

void AppendEntry(const char* text)
{
    FILE* f = std::fopen(LogFileName, "a");
    if (!f)
        return;
    for (int i = 0; i < LogIndent; ++i)
        std::fputs("    ", f);
    std::fputs(text, f);
    std::fputc('\n', f);
    std::fclose(f);
}

} // namespace

void LogPrintf(const char* format, ...)
{
    if (!LogActive())
        return;
    if (!format) {
        std::remove(LogFileName);
        return;
    }
    char text[10000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    AppendEntry(text);
}

void LogWrite(const char* text)
{
    if (LogActive() && text)
        AppendEntry(text);
}

void LogReport(const char* head, const char* message)
{
    bool enabled = LogEnabled;
    int indent = LogIndent;
    LogEnabled = true;
    LogIndent = 0;
    LogWrite(head);
    LogWrite(message);
    LogWrite("*****\n");
    LogEnabled = enabled;
    LogIndent = indent;
}
