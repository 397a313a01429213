// The script tokenizer and its typed readers.
//
// Every text script (engine .ini files, effect, sound and sprite tables,
// particle files, the named-constants file) is read by DFile::NextToken from
// a file loaded whole into memory.  The tokenizer's state is the file's own:
// Position, TokenStart, Line and Include.  It skips blanks and comments,
// follows "#include" into further files (the innermost open include is read
// first), replaces '#' names by named constants (dconst.h) and splits the
// rest into words, identifiers, numbers, strings and the 13 symbols.
//
// Scripts use CR LF line ends: Line counts carriage returns, and a "//"
// comment ends at a CR plus one more character (the LF).  In a file with
// bare LF line ends a "//" comment therefore runs to the end of the file.
//
// Bounds: the text is Content[0, Size); nothing here reads Content[Size] or
// beyond, so every lookahead ("//", "/*", "0x", "#INF") checks the room left
// first.  Tokens are cut to the caller's capacity (the rest is consumed).
// An include chain is at most MAX_INCLUDE_DEPTH files deep, and a file that
// is already being read cannot be included again: both are input errors
// rather than an endless recursion.
//
// The typed readers turn unexpected tokens into input errors: the report
// names the innermost open include, its line, and the line's text with the
// last token marked, logs it under "\n***** INPUT ERROR", shows a box
// (not system-modal) and ends the process with exit code 3.
#include "dconst.h"
#include "dcore.h"
#include "dfile.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char QuitLine[] = "\n\n(Press OK to quit)";
const size_t QuitLength = sizeof QuitLine - 1;

inline bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(uint8_t c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The characters of a '#' word.
inline bool IsHashChar(uint8_t c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '$'; }
inline bool IsIdentifierStart(uint8_t c) { return IsLetter(c) || c == '_' || c == '$'; }
inline bool IsIdentifierChar(uint8_t c) { return IsHashChar(c) || c == '.'; }
inline bool IsNumberChar(uint8_t c)
{
    return IsDigit(c) || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e';
}
inline bool IsSymbol(uint8_t c)
{
    switch (c) {
    case '(': case ')': case '*': case ',': case '/': case ';': case '<':
    case '=': case '>': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// Copies n bytes of token text, cut to the buffer's capacity, terminated.
void PutText(char* buffer, uint32_t capacity, const uint8_t* text, uint32_t n)
{
    if (capacity == 0)
        return;
    if (n > capacity - 1)
        n = capacity - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

void PutText(char* buffer, uint32_t capacity, const char* text)
{
    PutText(buffer, capacity, (const uint8_t*)text, (uint32_t)std::strlen(text));
}

// The files whose NextToken is running, outermost first: an include is
// refused when its file is one of them.  Main thread only, like the
// tokenizer itself.
// How many files an include chain may hold below the file opened first.
const int MaxIncludeDepth = 16;

DFile* ReadingChain[MaxIncludeDepth + 2];
int ReadingDepth;

struct ChainEntry {
    explicit ChainEntry(DFile* file)
    {
        if (ReadingDepth < (int)(sizeof ReadingChain / sizeof ReadingChain[0]))
            ReadingChain[ReadingDepth] = file;
        ++ReadingDepth;
    }
    ~ChainEntry() { --ReadingDepth; }
};

bool IsBeingRead(const char* name)
{
    int n = ReadingDepth < (int)(sizeof ReadingChain / sizeof ReadingChain[0])
                ? ReadingDepth
                : (int)(sizeof ReadingChain / sizeof ReadingChain[0]);
    for (int i = 0; i < n; ++i)
        if (DStrICmp(ReadingChain[i]->Name, name) == 0)
            return true;
    return false;
}

// The file that produced the last token: the innermost open include.
DFile* Innermost(DFile* file)
{
    while (file->Include)
        file = file->Include;
    return file;
}

// Formats a constant so that it reads back as the same value: an integral
// value in the 32-bit range as that integer, anything else with the fewest
// significant digits (6 to 9) that give the same float again.
void FormatConstant(char* out, size_t capacity, float value, bool* integral)
{
    *integral = value >= -2147483648.0f && value < 2147483648.0f &&
                value == (float)(int32_t)value;
    if (*integral) {
        std::snprintf(out, capacity, "%d", (int)(int32_t)value);
        return;
    }
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(out, capacity, "%.*G", digits, (double)value);
        if ((float)std::strtod(out, nullptr) == value)
            return;
    }
}


// "#include" has been read: the next token names the file, which becomes
// the reader's Include.
void OpenInclude(DFile* reader)
{
    char name[DFile::TOKEN_BUFFER];
    int kind = reader->NextToken(name, false);
    if (kind == DFile::TOKEN_END)
        reader->InputError("Unexpected end of file");
    if (kind != DFile::TOKEN_STRING)
        reader->InputError("Not a string");
    if (reader->IncludeDepth >= MaxIncludeDepth)
        reader->InputError("Include files nested deeper than %d levels", MaxIncludeDepth);

    DFile* file = FileSystem ? FileSystem->Open(name, reader->IncludePath, true, reader->OnDisk)
                             : nullptr;
    if (!file)
        reader->InputError("Cannot find include file");
    if (DStrICmp(file->Name, reader->Name) == 0 || IsBeingRead(file->Name)) {
        char found[DPATH];
        DStrCopy(found, sizeof found, file->Name);
        CloseFile(file);
        reader->InputError("Include file \"%s\" is already being read", found);
    }
    if (!file->Content)
        file->Size = 0;
    file->IncludeDepth = reader->IncludeDepth + 1;
    reader->Include = file;
}

// The rest of "< x , y , z >" once "<" has been read.
void ReadBracketTail(DFile* reader, float* out)
{
    out[0] = reader->ReadFloat(false);
    reader->ExpectSymbol(",", false, false);
    out[1] = reader->ReadFloat(false);
    reader->ExpectSymbol(",", false, false);
    out[2] = reader->ReadFloat(false);
    reader->ExpectSymbol(">", false, false);
}

// Like atol: an optional sign and the decimal digits after it; conversion
// stops at the first other character.  Saturates at the 32-bit limits.
int ParseInt(const char* text)
{
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    while (IsDigit((uint8_t)*text)) {
        value = value * 10 + (*text++ - '0');
        if (value > 2147483648ll) {
            value = 2147483648ll;
            break;
        }
    }
    if (negative)
        value = -value;
    if (value > 2147483647ll)
        value = 2147483647ll;
    return (int)value;
}

} // namespace

void DFile::UnreadToken()
{
    DFile* file = Innermost(this);
    for (uint32_t i = file->TokenStart; i < file->Position; ++i)
        if (file->Content[i] == '\r')
            --file->Line;
    file->Position = file->TokenStart;
}

void DFile::SkipLineComment()
{
    while (Position < Size && Content[Position] != '\r')
        ++Position;
    // The CR and the character after it (the LF of a CR LF pair), as far as
    // the text goes; the comment counts as one line even when the text ends
    // inside it.
    for (int i = 0; i < 2 && Position < Size; ++i)
        ++Position;
    ++Line;
}

int DFile::NextToken(char* buffer, bool raw, uint32_t capacity)
{
    for (;;) {
        if (Include) {
            ChainEntry reading(this);
            int kind = Include->NextToken(buffer, raw, capacity);
            if (kind != TOKEN_END)
                return kind;
            CloseFile(Include);
            Include = nullptr;
        }

        // Blanks and comments.
        while (Position < Size) {
            uint8_t c = Content[Position];
            if (IsBlank(c)) {
                if (c == '\r')
                    ++Line;
                ++Position;
                continue;
            }
            if (c == '/' && Position + 1 < Size) {
                uint8_t d = Content[Position + 1];
                if (d == '/') {
                    SkipLineComment();
                    continue;
                }
                if (d == '*') {
                    Position += 2;
                    // An unclosed comment stops at the text's last character,
                    // which is then read as text.
                    while (Position + 1 < Size &&
                           !(Content[Position] == '*' && Content[Position + 1] == '/')) {
                        if (Content[Position] == '\r')
                            ++Line;
                        ++Position;
                    }
                    if (Position + 1 < Size)
                        Position += 2;
                    continue;
                }
            }
            break;
        }
        TokenStart = Position;
        if (Position >= Size)
            return TOKEN_END;

        uint8_t c = Content[Position];

        if (c == '#') {
            ++Position;
            if (Position >= Size)
                return TOKEN_INVALID;
            uint32_t wordStart = Position;
            bool digitsOnly = true;
            while (Position < Size && IsHashChar(Content[Position])) {
                if (!IsDigit(Content[Position]))
                    digitsOnly = false;
                ++Position;
            }
            uint32_t wordLength = Position - wordStart;
            const uint8_t* word = Content + wordStart;

            if (wordLength == 7 && std::memcmp(word, "include", 7) == 0) {
                OpenInclude(this);
                continue;  // the next token comes from the include
            }
            if (digitsOnly) {
                PutText(buffer, capacity, word, wordLength);
                return raw ? TOKEN_WORD : TOKEN_HASH_NUMBER;
            }
            // Stored names are at most 255 characters: a longer word is
            // never defined.
            char name[256];
            float value = 0;
            bool found = false;
            if (wordLength < sizeof name) {
                std::memcpy(name, word, wordLength);
                name[wordLength] = 0;
                found = FindConstant(name, &value);
            }
            if (!found)
                InputError("Constant not defined");
            char text[64];
            bool integral;
            FormatConstant(text, sizeof text, value, &integral);
            PutText(buffer, capacity, text);
            if (raw)
                return TOKEN_WORD;
            return integral ? TOKEN_INTEGER : TOKEN_FLOAT;
        }

        if (c == '"' || c == '\'') {
            ++Position;
            uint32_t start = Position;
            while (Position < Size && Content[Position] != c) {
                if (Content[Position] == '\r') {
                    if (c == '\'')
                        return TOKEN_INVALID;  // the CR is left for the blanks
                    ++Line;
                }
                ++Position;
            }
            if (Position >= Size)
                return TOKEN_INVALID;
            PutText(buffer, capacity, Content + start, Position - start);
            ++Position;  // the closing quote
            return TOKEN_STRING;
        }

        if (raw) {
            while (Position < Size && !IsBlank(Content[Position]))
                ++Position;
            PutText(buffer, capacity, Content + TokenStart, Position - TokenStart);
            return TOKEN_WORD;
        }

        if (IsIdentifierStart(c)) {
            while (Position < Size && IsIdentifierChar(Content[Position]))
                ++Position;
            PutText(buffer, capacity, Content + TokenStart, Position - TokenStart);
            return TOKEN_IDENTIFIER;
        }

        if (c == '0' && Position + 1 < Size && Content[Position + 1] == 'x') {
            Position += 2;
            if (Position >= Size)
                return TOKEN_INVALID;
            uint32_t value = 0;
            while (Position < Size && IsHexDigit(Content[Position])) {
                uint8_t h = Content[Position++];
                uint32_t digit = IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10;
                value = value << 4 | digit;  // the low 32 bits of a longer run
            }
            char text[16];
            std::snprintf(text, sizeof text, "%d", (int)(int32_t)value);
            PutText(buffer, capacity, text);
            return TOKEN_INTEGER;
        }

        if (IsDigit(c) || c == '.' || c == '+' || c == '-') {
            int dots = 0, exponents = 0;
            while (Position < Size && IsNumberChar(Content[Position])) {
                uint8_t n = Content[Position++];
                if (n == '.')
                    ++dots;
                else if (n == 'E' || n == 'e')
                    ++exponents;
            }
            if (dots > 1 || exponents > 1)
                return TOKEN_INVALID;
            if (dots == 0 && exponents == 0) {
                PutText(buffer, capacity, Content + TokenStart, Position - TokenStart);
                return TOKEN_INTEGER;
            }
            // An infinity as the run-time library prints it (1.#INF).
            if (Size - Position >= 4 && std::memcmp(Content + Position, "#INF", 4) == 0) {
                Position += 4;
                PutText(buffer, capacity, "0.0");
                return TOKEN_FLOAT;
            }
            PutText(buffer, capacity, Content + TokenStart, Position - TokenStart);
            return TOKEN_FLOAT;
        }

        if (IsSymbol(c)) {
            ++Position;
            PutText(buffer, capacity, Content + TokenStart, 1);
            return TOKEN_SYMBOL;
        }

        return TOKEN_INVALID;  // the character is left unread
    }
}


// ---- input errors -------------------------------------------------------------

namespace {

// Leading text of the line kept before the marked token, so that a long line
// still shows the token and leaves room for the description.
const uint32_t ContextBefore = 160;

[[noreturn]] void ReportInputError(DFile* file, const char* description)
{
    file = Innermost(file);
    const size_t limit = REPORT_BUFFER - QuitLength;  // report plus terminator
    static char report[REPORT_BUFFER];
    int head = std::snprintf(report, limit, "File: %s\nLine: %u\n\n", file->Name,
                             (unsigned)file->Line);
    size_t used = head < 0 ? 0 : (size_t)head;
    if (used >= limit)
        used = limit - 1;

    const char descriptionHead[] = "\n\nDescription: ";
    size_t tail = description ? sizeof descriptionHead - 1 + std::strlen(description) : 0;
    // The excerpt gets what is left after the description, but at least
    // enough to show the mark.
    size_t room = limit - used;
    size_t excerptRoom = room > tail + 64 ? room - tail : (room < 64 ? room : 64);

    uint32_t size = file->Content ? file->Size : 0;
    uint32_t markEnd = file->Position < size ? file->Position : size;
    uint32_t markStart = file->TokenStart < markEnd ? file->TokenStart : markEnd;
    const char* text = file->Content ? (const char*)file->Content : "";
    // The whole line when it fits beside the marks; otherwise the leading
    // context is cut to at most ContextBefore bytes, and no more than half of
    // what the excerpt has room for beside the mark.
    uint32_t lineStart = markStart, lineEnd = markEnd;
    while (lineStart > 0 && text[lineStart - 1] != '\r' && text[lineStart - 1] != '\n')
        --lineStart;
    while (lineEnd < size && text[lineEnd] != '\r' && text[lineEnd] != '\n')
        ++lineEnd;
    uint32_t window = 0;
    if ((size_t)(lineEnd - lineStart) + 7 > excerptRoom) {
        uint32_t before = ContextBefore;
        size_t markLength = markEnd - markStart;
        size_t spare = excerptRoom > markLength + 7 ? excerptRoom - markLength - 7 : 0;
        if (before > spare / 2)
            before = (uint32_t)(spare / 2);
        window = markStart > before ? markStart - before : 0;
    }
    MarkErrorContextN(report + used, excerptRoom, text + window, size - window,
                      markStart - window, markEnd - window);
    used += std::strlen(report + used);

    if (description) {
        DStrAppend(report, limit, descriptionHead);
        DStrAppend(report, limit, description);
    }

    LogReport("\n***** INPUT ERROR", report);
    static char boxText[REPORT_BUFFER];
    DStrCopy(boxText, sizeof boxText, report);
    DStrAppend(boxText, sizeof boxText, QuitLine);
    ShowReportAndExit(boxText, INPUT_BOX_FLAGS);
}

} // namespace

void DFile::InputError(const char* format, ...)
{
    static char description[REPORT_BUFFER];
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(description, sizeof description, format, args);
        va_end(args);
    }
    ReportInputError(this, format ? description : nullptr);
}

// ---- typed readers ------------------------------------------------------------

namespace {

// Reads a reader's token (raw mode off); the end of input is fatal unless
// allowed, when the caller returns its own value for it.
int ReaderToken(DFile* file, char* text, bool endAllowed)
{
    int kind = file->NextToken(text, false);
    if (kind == DFile::TOKEN_END && !endAllowed)
        file->InputError("Unexpected end of file");
    return kind;
}

} // namespace

char* DFile::ReadString(char* buffer, bool endAllowed)
{
    int kind = ReaderToken(this, buffer, endAllowed);
    if (kind == TOKEN_END)
        return nullptr;
    if (kind != TOKEN_STRING)
        InputError("Not a string");
    return buffer;
}

char* DFile::ReadIdentifier(char* buffer, const char* expected, bool endAllowed)
{
    // With an expected text the end is never allowed.
    int kind = ReaderToken(this, buffer, endAllowed && !expected);
    if (kind == TOKEN_END) {
        buffer[0] = 0;
        return buffer;
    }
    if (kind != TOKEN_IDENTIFIER)
        InputError("Not an identifier");
    if (expected && std::strcmp(buffer, expected) != 0)
        InputError("Not the expected identifier");
    return buffer;
}

int DFile::ReadInt(bool endAllowed)
{
    char text[TOKEN_BUFFER];
    int kind = ReaderToken(this, text, endAllowed);
    if (kind == TOKEN_END)
        return 0;
    if (kind != TOKEN_INTEGER)
        InputError("Not an integer");
    return ParseInt(text);
}

float DFile::ReadFloat(bool endAllowed)
{
    char text[TOKEN_BUFFER];
    int kind = ReaderToken(this, text, endAllowed);
    if (kind == TOKEN_END)
        return 0;
    if (kind != TOKEN_INTEGER && kind != TOKEN_FLOAT)
        InputError("Not a float");
    return (float)std::strtod(text, nullptr);
}

float DFile::ReadAngle(bool endAllowed)
{
    return ReadFloat(endAllowed) * 0.017453293f;
}

bool DFile::ExpectSymbol(const char* symbol, bool optional, bool endAllowed)
{
    char text[TOKEN_BUFFER];
    int kind = ReaderToken(this, text, endAllowed);
    if (kind == TOKEN_END)
        return false;
    if (kind == TOKEN_SYMBOL && std::strcmp(text, symbol) == 0)
        return true;
    if (!optional)
        InputError("Not the expected symbol");
    UnreadToken();
    return false;
}

float* DFile::ReadVector(float* out, bool scalarAllowed, bool bracketed)
{
    if (!bracketed) {
        out[0] = ReadFloat(false);
        out[1] = ReadFloat(false);
        out[2] = ReadFloat(false);
        return out;
    }
    char text[TOKEN_BUFFER];
    int kind = NextToken(text, false);
    if (kind == TOKEN_INTEGER || kind == TOKEN_FLOAT) {
        if (!scalarAllowed)
            InputError("Not a vector");
        out[0] = out[1] = out[2] = (float)std::strtod(text, nullptr);
        return out;
    }
    if (kind != TOKEN_SYMBOL || std::strcmp(text, "<") != 0)
        InputError("Not a vector");
    ReadBracketTail(this, out);
    return out;
}

float* DFile::ReadColor(float* out, bool bracketed)
{
    if (bracketed) {
        ExpectSymbol("<", false, false);
        ReadBracketTail(this, out);
    } else {
        out[0] = ReadFloat(false);
        out[1] = ReadFloat(false);
        out[2] = ReadFloat(false);
    }
    out[3] = 1.0f;
    return out;
}
