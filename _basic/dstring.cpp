/*
 * Owns one heap buffer and its length. Set drops the old text before it sizes the new one, so
 * Resize has nothing to carry over there.
 */
#include "dstring.h"

#include <cstring>

DString::DString(const char* text)
{
    Set(text);
}

DString::~DString()
{
    delete[] Text;
}

void DString::Set(const char* text)
{
    int n = text ? (int)std::strlen(text) : 0;
    Clear();
    Resize(n);
    if (n > 0 && Text)
        std::memcpy(Text, text, (size_t)n);
}

void DString::Resize(int n)
{
    if (n == Length)
        return;
    char* text = nullptr;
    if (n > 0) {
        text = new char[(size_t)n + 1];  // zero-filled
        if (!text)
            return;
        // Shrinking keeps the first n characters; growing keeps all the old ones.
        int keep = Length < n ? Length : n;
        if (keep > 0)
            std::memcpy(text, Text, (size_t)keep);
    }
    delete[] Text;
    Text = text;
    Length = n > 0 ? n : 0;
}

void DString::Clear()
{
    delete[] Text;
    Text = nullptr;
    Length = 0;
}
