// The loader's portable rules (see vloaderrules.h).
#include "vloaderrules.h"

#include <cstring>

// Decides by plain comparisons and string work whether a converted file is current, how a source
// path splits, and which images a texture name stands for. VTextureRequestFor builds on
// VTextureNameSafe and VJoin, and VIsScenePath on VSplitSource. Nothing is kept between calls:
// results go into the caller's buffers, and a name or path that does not fit makes the call fail.
bool VOutputUpToDate(const DFileTime& output, const DFileTime& source)
{
    return VTimeValue(output) >= VTimeValue(source);
}

DFileTime VNewerTime(const DFileTime& a, const DFileTime& b) { return VTimeValue(a) >= VTimeValue(b) ? a : b; }

bool VSplitSource(const char* path, char* folder, size_t folderCapacity, char* base, size_t baseCapacity,
                  const char** extension)
{
    if (folderCapacity)
        folder[0] = 0;
    if (baseCapacity)
        base[0] = 0;
    if (!path)
        return false;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    // Searched from the file name on, so a dot in a folder is not taken: "v1.2\ship" has no
    // extension, and "ship.v2.lwo" has the base "ship.v2".
    const char* dot = std::strrchr(name, '.');
    const char* end = dot ? dot : name + std::strlen(name);
    if (extension)
        *extension = end;
    size_t folderLength = (size_t)(name - path), baseLength = (size_t)(end - name);
    // Equality is refused too, as the terminator needs a place: 260 bytes hold 259 characters.
    if (folderLength >= folderCapacity || baseLength >= baseCapacity)
        return false;
    std::memcpy(folder, path, folderLength);
    folder[folderLength] = 0;
    std::memcpy(base, name, baseLength);
    base[baseLength] = 0;
    return true;
}

bool VIsScenePath(const char* path)
{
    const char* extension = nullptr;
    char folder[VLOADER_PATH], base[VLOADER_PATH];
    if (!VSplitSource(path, folder, sizeof folder, base, sizeof base, &extension))
        return false;
    return DStrICmp(extension, ".lws") == 0;
}

bool VJoin(char* out, size_t capacity, const char* a, const char* b, const char* c, const char* d)
{
    if (!capacity)
        return false;
    // Clears out before the pieces are read, so no piece may lie in out itself.
    out[0] = 0;
    const char* pieces[4] = {a, b, c, d};
    for (const char* piece : pieces)
        if (piece && !DStrAppend(out, capacity, piece)) {
            out[0] = 0;
            return false;
        }
    return true;
}

bool VTextureNameSafe(const char* name)
{
    if (!name || !name[0] || name[0] == '\\' || name[0] == '/' || std::strchr(name, ':'))
        return false;
    for (const char* p = name; *p; ++p) {
        bool start = p == name || p[-1] == '\\' || p[-1] == '/';
        // Only a whole element counts: "a\..\b" is refused, "a..b" passes.
        if (start && p[0] == '.' && p[1] == '.' && (p[2] == 0 || p[2] == '\\' || p[2] == '/'))
            return false;
    }
    return true;
}

bool VTextureRequestFor(const char* name, VTextureRequest* request)
{
    *request = VTextureRequest();
    if (!VTextureNameSafe(name))
        return false;
    size_t length = std::strlen(name);
    if (length >= VLOADER_PATH)
        return false;
    const char* tail = name + length;
    // Something must precede the suffix, so "__bumh" alone is an ordinary name.
    request->Bump = length > 6 && DStrNICmp(tail - 6, "__bum", 5) == 0;
    DStrCopy(request->Source, sizeof request->Source, name);
    if (request->Bump) {
        char variant = tail[-1];
        request->BumpMode = variant == 'h' ? 1 : variant == 'c' ? 2 : 0;
        request->Source[length - 1] = 'p';
        // For "hull__bumh" the length is 10, so "hull" is copied and the companion becomes
        // "hull__spec". "__spec" is as long as the part cut off, so the result fits whenever the
        // name did.
        std::memcpy(request->Companion, name, length - 6);
        request->Companion[length - 6] = 0;
        return DStrAppend(request->Companion, sizeof request->Companion, "__spec");
    }
    request->Night = length >= 8 && DStrICmp(tail - 7, "__night") == 0;
    if (request->Night)
        return true;
    // "__lum" adds five characters, so a name of 255 or more is refused here although it fits in
    // Source.
    return VJoin(request->Companion, sizeof request->Companion, name, "__lum");
}

const char* VCompanionSuffix(const VTextureRequest& request, bool hasCompanion)
{
    if (!hasCompanion)
        return "";
    return request.Bump ? " + \"__spec\"" : " + \"__lum\"";
}
