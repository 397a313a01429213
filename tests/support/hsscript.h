// A script held in memory, handed over as the file system hands over a file
// it read: Line 1, the text's bytes with one byte of room after them, and
// the given name.  The caller closes it (CloseFile) or gives it to a reader
// that does.
#pragma once

#include "dcore.h"
#include "dfile.h"

#include <cstdint>
#include <cstring>
#include <string>

inline DFile* HsScriptFile(const std::string& text, const char* name)
{
    DFile* file = new DFile;
    file->Content = new uint8_t[text.size() + 1];
    std::memcpy(file->Content, text.data(), text.size());
    file->Size = (uint32_t)text.size();
    file->Line = 1;
    DStrCopy(file->Name, sizeof file->Name, name);
    return file;
}
