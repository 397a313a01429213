// The log window's line rules (see vlogline.h).
#include "vlogline.h"

#include <cstdio>
#include <cstring>

size_t LogFormatRaw(char* out, size_t capacity, int indent, const char* format, va_list args)
{
    size_t n = 0;
    for (int i = 0; i < indent && n + 1 < capacity; ++i)
        out[n++] = '\t';
    out[n] = 0;
    if (format && n + 1 < capacity) {
        int written = std::vsnprintf(out + n, capacity - n, format, args);
        if (written > 0)
            n += (size_t)written < capacity - n ? (size_t)written : capacity - n - 1;
        else
            out[n] = 0;  // an encoding error leaves the indentation only
    }
    return n;
}

size_t LogExpandLine(char* out, size_t capacity, const char* raw)
{
    size_t n = 0;
    out[n++] = '\r';
    out[n++] = '\n';
    for (const char* p = raw; *p; ++p) {
        size_t need = *p == '\t' ? LOG_TAB_SPACES : 1;
        if (n + need >= capacity)
            break;
        if (*p == '\t') {
            std::memset(out + n, ' ', LOG_TAB_SPACES);
            n += LOG_TAB_SPACES;
        } else {
            out[n++] = *p;
        }
    }
    out[n] = 0;
    return n;
}

void LogStoredSize(const char* text, int* length, int* breaks)
{
    int chars = 0, lines = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' && p[1] == '\n')
            ++p;
        if (*p == '\r' || *p == '\n')
            ++lines;
        ++chars;
    }
    *length = chars;
    *breaks = lines;
}

int LogLinesToTrim(const VLogText& text, int addLength, int addBreaks, int maxLines, int maxChars)
{
    // Lines that must go for the line limit: the count after the append is
    // Lines - k + addBreaks.
    int k = text.Lines + addBreaks - maxLines;
    if (k < 0)
        k = 0;
    if (k >= text.Lines)
        return text.Lines;
    // Then more, from the head, until the characters fit as well.
    while (k < text.Lines) {
        int start = k == 0 ? 0 : text.LineStart(text.Context, k);
        if (start < 0)
            return text.Lines;
        if ((long long)text.Length - start + addLength <= maxChars)
            return k;
        ++k;
    }
    return text.Lines;
}

bool LogColourIsBold(unsigned colour) { return colour == 0x010000 || colour == 0x800000 || colour == 0x808000; }
