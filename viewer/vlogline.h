// The portable rules of the log window: how one message becomes the text
// that goes into the rich-edit control, and how many old lines must go
// before it fits.
//
// A message is formatted into a raw line (indent tabs, then the text; at
// most LOG_LINE_BYTES bytes, cut where it would not fit) and expanded into
// the output: "\r\n", then the raw line with every tab as eight spaces,
// again cut at LOG_LINE_BYTES at a whole character, never inside an
// expansion.  The control stores each CR LF as one CR.
//
// The control keeps at most LOG_MAX_LINES lines and LOG_MAX_CHARS
// characters.  A control at its character limit would cut or drop the new
// text without a word, so LogLinesToTrim counts how many of the oldest lines
// must be deleted for both limits to hold after the new text goes in.
#pragma once

#include <cstdarg>
#include <cstddef>

enum {
    LOG_LINE_BYTES = 10000,    // raw line and output, terminator included
    LOG_MAX_LINES = 1000,
    LOG_MAX_CHARS = 200000,
    LOG_TAB_SPACES = 8,
};

// indent tabs (a negative indent counts as 0) and the formatted text; the
// length written (terminator not counted).  capacity >= 1.
size_t LogFormatRaw(char* out, size_t capacity, int indent, const char* format, va_list args);
// "\r\n" and the raw line with its tabs expanded; the length written.
// capacity >= 3.
size_t LogExpandLine(char* out, size_t capacity, const char* raw);
// What the control stores of a text: its length with each CR LF as one
// character, and the number of line breaks in it.
void LogStoredSize(const char* text, int* length, int* breaks);

// The control as the trimming rule sees it: its line count, its stored
// length, and the start of a line (lines counted from 0).
struct VLogText {
    int Lines;
    int Length;
    int (*LineStart)(void* context, int line);
    void* Context;
};
// How many leading lines to delete so that, once `addLength` characters
// with `addBreaks` line breaks are appended, the control holds at most
// maxLines lines and maxChars characters.  0 to text.Lines - 1 means
// "delete from 0 to the start of that line"; text.Lines means "delete
// everything" (only when even the last line must go).
int LogLinesToTrim(const VLogText& text, int addLength, int addBreaks, int maxLines, int maxChars);
// Whether the rich-edit line of a message is bold (0x010000, 0x800000 and
// 0x808000; everything else regular).
bool LogColourIsBold(unsigned colour);
