// The browser's portable rules: what the listing takes and its order, the
// command-line arguments, what kind of file a path is, and the lines of
// the information panel.  The browser (vbrowser) does the searching,
// loading and drawing with them.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
    BROWSER_MAX_FILES = 5000,   // the listing's fixed capacity
    BROWSER_PATH = 260,
    BROWSER_EFFECTS = 400,      // effect numbers are 0 to 399
};

// The patterns a folder is searched for, in order.
extern const char* const BrowserPatterns[5];

// A search result counts unless it is a directory or one of a base
// image's companions ("__bump.tga", "__lum.tga", "__spec.tga",
// "__night.tga" anywhere in the name, case-sensitively).
bool ListingAccepts(const char* name, bool isDirectory);

// Caseless comparison that steps over a double-byte character (a lead
// byte as `isLead` tells, and its trail byte) as one unit; null `isLead`
// means a single-byte code page.
typedef bool (*VLeadByteTest)(unsigned char c);
int BrowserNameCompare(const char* a, const char* b, VLeadByteTest isLead);

// Sorts `count` records of `recordSize` bytes ascending by the name at
// `nameOffset` in each, swapping whole records in place (a bubble sort
// that stops at the first pass without a swap).
void SortListing(void* records, size_t recordSize, size_t nameOffset, int count, VLeadByteTest isLead);
// The entry named `name`, or 0 when none is; -1 for an empty listing.
int FindListingIndex(const void* records, size_t recordSize, size_t nameOffset, int count, const char* name,
                     VLeadByteTest isLead);

enum VArgumentType {
    ARG_PATH,
    ARG_PARTICLE,   // "/part:" and a particle name
    ARG_EFFECT,     // "/efx:" and a number
};
// The kind of an argument (prefixes compared without case) and what
// follows the prefix.  An effect number is read as atoi reads it;
// `effectValid` is false outside 0 to 399, which shows nothing.
VArgumentType ClassifyArgument(const char* argument, const char** rest, int* effect, bool* effectValid);

// A path split into its folder (drive and folder, with the trailing
// separator) and its name with extension; false when either would not
// fit in BROWSER_PATH characters.
bool SplitBrowserPath(const char* path, char* folder, char* name);
// folder + name, false when it does not fit in `capacity`.
bool JoinBrowserPath(char* out, size_t capacity, const char* folder, const char* name);

enum VFileKind {
    FILE_OTHER,
    FILE_TEXTURE,     // ".tex"
    FILE_MESH,        // ".msh", from the device's cache
    FILE_LIGHTWAVE,   // ".lwo" or ".lws", through the converter
    FILE_PLANET,      // ".tga", always a planet
};
VFileKind FileKindOf(const char* path);

// The information panel: label and value pairs, the top block from the
// top down and the bottom block from the bottom up.
enum : int {
    INFO_MAX_LINES = 32,
    INFO_LABEL = 32,
    INFO_VALUE = 96,
};
struct VInfoLine {
    char Label[INFO_LABEL];
    char Value[INFO_VALUE];
    bool Bottom;
};
struct VInfoLines {
    int Count;
    VInfoLine Lines[INFO_MAX_LINES];
};
void AddInfo(VInfoLines* lines, const char* label, const char* value, bool bottom);

// "File (PgDn/PgUp)": "name (i of n)"; an empty listing gives "(0 of 0)".
void FileInfoValue(char* out, size_t capacity, const char* name, int index, int count);

const char* PixelFormatName(int format);
const char* BlendModeName(int mode);
const char* EngineModeName(int mode);
const char* BumpModeName(int mode);

struct VTextureInfo {
    unsigned Width, Height, Format, Mipmaps, AuxBytes;
    int BlendMode;
    float EndScale;
};
struct VMeshInfo {
    float BoxMin[3], BoxMax[3];
    unsigned Layers, Items, Surfaces, Polygons, Lines, Points;
    int BumpMode;
    bool MeshErrors, LensFlares, DoubleLights, CannonsActive, Shield, Lamps;
    float Damage;
    int EngineMode;
    float Distance;
};
struct VPlanetInfo {
    bool LensFlares, DoubleLights;
    bool AtmosphereOn, SpecularOn, SurfColorOn;
    float Atmosphere[3], Specular[3], SurfColor[3];
};
void TextureInfoLines(VInfoLines* lines, const VTextureInfo& info);
void MeshInfoLines(VInfoLines* lines, const VMeshInfo& info);
void PlanetInfoLines(VInfoLines* lines, const VPlanetInfo& info);
