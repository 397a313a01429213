// Test support for the engine configuration tests: scripts in memory with
// CR LF line ends, as the game's files are written, and the input-error
// seam (a throwing box hook) that gives an error's description and line.
#pragma once

#include "dconst.h"
#include "dcore.h"
#include "dfile.h"
#include "hsscript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace efxtest {

// Joins lines with CR LF.
inline std::string Crlf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

// A script loaded as the file system loads one (Line 1, a terminating
// zero after the text).
inline DFile* MakeScript(const std::string& text, const char* name = "universe\\engine\\efx.ini") { return HsScriptFile(text, name); }

struct BoxThrown {};
inline std::string& LastBoxText()
{
    static std::string text;
    return text;
}
inline void ThrowingHook(const char* text, const char*, unsigned)
{
    LastBoxText() = text;
    throw BoxThrown{};
}

// What an input error reported: the file, the line and the description.
struct Reported {
    std::string File;
    unsigned Line = 0;
    std::string Description;
    bool Any = false;
};

inline Reported LastReport()
{
    Reported r;
    const std::string& t = LastBoxText();
    r.Any = !t.empty();
    size_t f = t.find("File: ");
    if (f != std::string::npos)
        r.File = t.substr(f + 6, t.find('\n', f) - f - 6);
    size_t l = t.find("\nLine: ");
    if (l != std::string::npos)
        r.Line = (unsigned)std::strtoul(t.c_str() + l + 7, nullptr, 10);
    const std::string head = "\n\nDescription: ", quit = "\n\n(Press OK to quit)";
    size_t d = t.rfind(head);
    if (d != std::string::npos) {
        std::string rest = t.substr(d + head.size());
        r.Description = rest.size() >= quit.size() ? rest.substr(0, rest.size() - quit.size()) : rest;
    }
    return r;
}

// Every test of these files catches input errors in process.
struct ConfigTest : ::testing::Test {
    void SetUp() override
    {
        FatalBoxHook = ThrowingHook;
        NamedConstants.clear();
        LastBoxText().clear();
    }
    void TearDown() override
    {
        FatalBoxHook = nullptr;
        NamedConstants.clear();
    }
};

// Runs `parse` on a script; the input error it ended with, if any.
template <typename F>
Reported RunScript(const std::string& text, F parse, const char* name = "universe\\engine\\efx.ini")
{
    LastBoxText().clear();
    DFile* file = MakeScript(text, name);
    Reported r;
    try {
        parse(file);
    } catch (BoxThrown&) {
        r = LastReport();
    }
    CloseFile(file);
    return r;
}

} // namespace efxtest
