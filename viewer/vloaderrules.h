// The loader's rules that need neither a device nor a window: when a
// converted file is up to date with its sources, how a source path splits
// into folder, base name and extension, which texture names may be turned
// into paths at all, and what a texture request asks for (its source image,
// its companion image and the converter settings).
//
// Every path here is built into a caller's buffer of known size; a result
// that does not fit is refused, never cut, so a shortened name can never
// point at some other file.
#pragma once

#include "dcore.h"

#include <cstddef>
#include <cstdint>

enum { VLOADER_PATH = 260 };

// A file time as one number; zero for a missing file.
inline uint64_t VTimeValue(const DFileTime& t) { return (uint64_t)t.High << 32 | t.Low; }
// An output is up to date when it is not older than its source (equal
// times count as up to date).  A missing output (time zero) is older than
// any existing source.
bool VOutputUpToDate(const DFileTime& output, const DFileTime& source);
// The later of two times.
DFileTime VNewerTime(const DFileTime& a, const DFileTime& b);

// Splits `path` after its last '\', '/' or ':' into the folder (drive and
// folder with the separator kept, empty without one) and the base name
// without its extension; `extension` points at the last '.' of the file
// name within `path`, or at its end.  False when a part does not fit.
bool VSplitSource(const char* path, char* folder, size_t folderCapacity, char* base, size_t baseCapacity,
                  const char** extension);
// A ".lws" path (the extension compared without case).
bool VIsScenePath(const char* path);

// Joins up to four pieces into `out`; false (and `out` empty) when the
// result does not fit.  Null pieces are skipped.
bool VJoin(char* out, size_t capacity, const char* a, const char* b = nullptr, const char* c = nullptr,
           const char* d = nullptr);

// A texture name that can become a file name below the loader's folders:
// not empty, no drive or ':' anywhere, no leading separator and no ".."
// path element.  Names come from .msh files, which anyone can write.
bool VTextureNameSafe(const char* name);

// What a texture request asks for.
struct VTextureRequest {
    bool Bump = false;       // a "__bum?" variant: a normal map from the height image
    int BumpMode = 0;        // 0 full, 1 half ('h'), 2 compressed ('c'); the letter as written
    bool Night = false;      // a "__night" image: never a companion
    char Source[VLOADER_PATH] = {};     // the image's base name (n')
    char Companion[VLOADER_PATH] = {};  // the companion's base name; empty for none
};
// The rules for a name n of length L: a bump request when L > 6 and the
// last six characters begin with "__bum" (without case); its source is n
// with the last character replaced by 'p' and its companion the first
// L - 6 characters + "__spec".  Otherwise the source is n and, unless n
// ends in "__night" with L >= 8, the companion is n + "__lum".  False when
// the name is unsafe or a name does not fit.
bool VTextureRequestFor(const char* name, VTextureRequest* request);
// The suffix of the "converting texture" line: " + \"__spec\"" for a bump
// request with a companion, " + \"__lum\"" for any other companion, else "".
const char* VCompanionSuffix(const VTextureRequest& request, bool hasCompanion);
// The converter's bump strength for a bump request.
inline float VBumpStrength(bool planetMode) { return planetMode ? 3.0f : 2.0f; }
