// Small text services: identifier sanitising, the error-context excerpt of
// the script reports, caseless comparison and the caseless name key.
#include "dcore.h"

#include <cstring>

namespace {

// Only A to Z change, whatever the locale; bytes above 127 pass through. The int result lets
// callers subtract two folded bytes without wrapping.
inline int FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

inline bool IsAlnumAscii(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// Returns the difference of the first unequal folded bytes. Letters fold to lower case, so '_'
// (95) sorts before them: "A_" against "ab" gives 95 - 98 = -3.
int DStrICmp(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (;; ++x, ++y) {
        int d = FoldAscii(*x) - FoldAscii(*y);
        // Testing one string for its end is enough: with d at 0 both bytes are zero.
        if (d != 0 || *x == 0)
            return d;
    }
}

int DStrNICmp(const char* a, const char* b, size_t n)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; n > 0; --n, ++x, ++y) {
        int d = FoldAscii(*x) - FoldAscii(*y);
        if (d != 0 || *x == 0)
            return d;
    }
    return 0;
}

// Cuts a source that is too long but still terminates it: "abcd" into 4 bytes leaves "abc" and
// returns false. With capacity 0 nothing is written.
bool DStrCopy(char* destination, size_t capacity, const char* source)
{
    if (capacity == 0)
        return false;
    size_t n = std::strlen(source);
    bool fits = n < capacity;
    if (!fits)
        n = capacity - 1;
    std::memmove(destination, source, n);
    destination[n] = 0;
    return fits;
}

bool DStrAppend(char* destination, size_t capacity, const char* source)
{
    // The bounded scan finds no terminator in a full or unterminated buffer; used then equals
    // capacity and nothing is written.
    size_t used = strnlen(destination, capacity);
    if (used >= capacity)
        return false;
    return DStrCopy(destination + used, capacity - used, source);
}

// Works byte by byte, so a two-byte UTF-8 character becomes two underscores. The destination needs
// strlen(source) + 1 bytes.
char* SanitizeIdentifier(char* destination, const char* source)
{
    char* d = destination;
    for (const unsigned char* s = (const unsigned char*)source; *s; ++s)
        *d++ = IsAlnumAscii(*s) ? (char)*s : '_';
    *d = 0;
    return destination;
}

// Marking 6 to 9 in "a\nfoo bar\n" gives "foo >>>bar<<<". A mark across line breaks keeps them,
// since the end is searched from markEnd.
char* MarkErrorContextN(char* destination, size_t capacity, const char* text,
                        size_t textLength, size_t markStart, size_t markEnd)
{
    if (capacity == 0)
        return destination;
    if (markEnd > textLength)
        markEnd = textLength;
    // Must follow the clamp of markEnd, which then bounds both marks by textLength.
    if (markStart > markEnd)
        markStart = markEnd;
    size_t lineStart = markStart;
    while (lineStart > 0 && text[lineStart - 1] != '\r' && text[lineStart - 1] != '\n')
        --lineStart;
    size_t lineEnd = markEnd;
    while (lineEnd < textLength && text[lineEnd] != '\r' && text[lineEnd] != '\n')
        ++lineEnd;

    size_t used = 0;
    auto put = [&](const char* p, size_t n) {
        // One byte stays reserved for the terminator, so used never passes capacity - 1 and this
        // cannot wrap.
        size_t room = capacity - 1 - used;
        if (n > room)
            n = room;
        std::memcpy(destination + used, p, n);
        used += n;
    };
    put(text + lineStart, markStart - lineStart);
    put(">>>", 3);
    put(text + markStart, markEnd - markStart);
    put("<<<", 3);
    put(text + markEnd, lineEnd - markEnd);
    destination[used] = 0;
    return destination;
}

char* MarkErrorContext(char* destination, const char* text, size_t textLength,
                       size_t markStart, size_t markEnd)
{
    // The caller's buffer holds the line plus 7 bytes.
    return MarkErrorContextN(destination, (size_t)-1 / 2, text, textLength, markStart, markEnd);
}

// ---- DNameKey ----------------------------------------------------------------

DNameKey DNameKey::Borrow(const char* text)
{
    // The key only points at the text, which must outlive it; Owned being false keeps the
    // destructor from freeing it.
    DNameKey key;
    key.Text = const_cast<char*>(text);
    key.Owned = false;
    return key;
}

DNameKey DNameKey::Copy(const char* text)
{
    DNameKey key;
    size_t n = std::strlen(text);
    key.Text = new char[n + 1];
    if (key.Text) {
        std::memcpy(key.Text, text, n + 1);
        key.Owned = true;
    }
    return key;
}

// The source keeps its pointer but no longer frees it, so the text is deleted once.
DNameKey::DNameKey(DNameKey&& other) noexcept : Text(other.Text), Owned(other.Owned)
{
    other.Owned = false;
}

DNameKey& DNameKey::operator=(DNameKey&& other) noexcept
{
    if (this != &other) {
        if (Owned)
            delete[] Text;
        Text = other.Text;
        Owned = other.Owned;
        other.Owned = false;
    }
    return *this;
}

// Copying a borrowed key gives an owning one. Copy returns a temporary, so this picks the move
// assignment and does not recurse.
DNameKey::DNameKey(const DNameKey& other)
{
    *this = Copy(other.Text ? other.Text : "");
}

DNameKey& DNameKey::operator=(const DNameKey& other)
{
    if (this != &other)
        *this = Copy(other.Text ? other.Text : "");
    return *this;
}

DNameKey::~DNameKey()
{
    if (Owned)
        delete[] Text;
}

// Keys differing only in ASCII case are equivalent in a map, and a null text orders as an empty
// one.
bool DNameKey::operator<(const DNameKey& other) const
{
    return DStrICmp(Text ? Text : "", other.Text ? other.Text : "") < 0;
}
