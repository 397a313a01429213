// Test support: a file system without archives whose loose files live in a
// test's scratch folder (`folder` ends in a separator, or is empty for the
// current folder).  Null when it cannot be made.
#pragma once

#include "dfile.h"

#include <string>

inline DFileSystem* HsLooseFileSystem(const std::string& folder)
{
    DFileSystem* fs = new DFileSystem;
    if (!fs || !fs->Init(nullptr, nullptr)) {
        delete fs;
        return nullptr;
    }
    DStrCopy(fs->BaseFolder, sizeof fs->BaseFolder, folder.c_str());
    return fs;
}
