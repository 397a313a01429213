// The small string: a length and an owned, terminated buffer; an empty string
// has no buffer at all.
#pragma once

struct DString {
    int Length = 0;
    char* Text = nullptr;

    DString() = default;
    explicit DString(const char* text);
    DString(const DString&) = delete;
    DString& operator=(const DString&) = delete;
    ~DString();

    void Resize(int n);
    void Clear();
    void Set(const char* text);
    const char* c_str() const { return Text ? Text : ""; }
};
