// Test support for the Windows tests and benchmarks that work on files in a
// scratch folder: a file's write time set, a folder tree copied (a scratch
// copy of the demo), CRLF text, and the "*****" lines of a viewer log that
// report a fault.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Sets a file's write time to `seconds` after a fixed day.
inline bool HsSetWriteTime(const std::string& path, int seconds)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    uint64_t t = 133000000000000000ull + (uint64_t)seconds * 10000000ull;
    FILETIME ft = {(DWORD)t, (DWORD)(t >> 32)};
    bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
    CloseHandle(h);
    return ok;
}

// Copies the tree below `from` into `to` (made when missing); a file or
// folder named `skip` is left out at every level.  False when anything
// could not be copied.
inline bool HsCopyTree(const std::string& from, const std::string& to, const char* skip = nullptr)
{
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((from + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == ".." || (skip && name == skip))
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = HsCopyTree(from + "\\" + name, to + "\\" + name, skip) && ok;
        else
            ok = CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE) && ok;
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return ok;
}

inline std::string HsCrlf(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

// The "*****" lines of a viewer log that report a fault, one per line.
// Left out are the browser's default cannons, which scratch folders do not
// have (their loaders report the missing sources at start), and what the
// validation says of a plain test mesh: no ship or cannon markers, and the
// mesh reader's flags of untextured or unmapped polygons.
inline std::string HsViewerFaults(const std::string& log)
{
    static const char* const expected[] = {
        "mod_tools\\viewer\\obj\\gun_",
        "***** unrecognized mesh type: no parameters defined",
        "***** untextured polygon (yellow flashing polygons)",
        "***** bad texture projection: identical UV-s (red flashing polygons)",
    };
    std::string faults;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 5, "*****") != 0)
            continue;
        bool known = false;
        for (const char* e : expected)
            known = known || line.find(e) != std::string::npos;
        if (!known)
            faults += line + "\n";
    }
    return faults;
}
