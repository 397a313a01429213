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

// ---- the whole panel --------------------------------------------------------------

// What is shown; the mode is the one object the browser holds.
enum VBrowserMode {
    MODE_NONE,
    MODE_TEXTURE,
    MODE_MESH,
    MODE_PLANET,
    MODE_PARTICLE,
    MODE_EFFECT,
};
struct VInfoState {
    VBrowserMode Mode;
    const char* CurrentName;  // the entry's name, or the "/part:" or "/efx:" argument
    const char* EntryName;    // the current entry of the listing, or null
    int FileIndex, FileCount;
    VTextureInfo Texture;
    VMeshInfo Mesh;
    VPlanetInfo Planet;
};
// Every line of the panel: an argument shown without a listing gives its
// one line ("Particle" or "Effect" with the text after the prefix, whether
// or not it made anything); otherwise the file line and the block of the
// mode, or "(...could not load...)" when the listed entry shows nothing.
void BrowserInfoLines(const VInfoState& state, VInfoLines* lines);

// ---- placement, cameras, targets ----------------------------------------------------

struct VRect {
    int Left, Top, Right, Bottom;
};
// The main window keeps its size with its top-right corner at the work
// area's; the log window is 600 wide at the work area's right edge, as high
// as the work area leaves below the main window (at least 200), its bottom
// on the work area's bottom.
enum : int { LOG_WINDOW_WIDTH = 600, LOG_WINDOW_MIN_HEIGHT = 200 };
void PlaceBrowserWindows(const VRect& workArea, const VRect& mainWindow, VRect* main, VRect* log);

// The texture view's end state (pan x, pan y, scale) after a mouse delta
// (pitch, yaw, zoom): pans by 500 virtual units per radian at scale 1, the
// scale by e^-zoom, never below 0.01.
void TextureViewTarget(const float end[3], const float delta[3], float out[3]);

// The eye in the ship's box space pushed out to `minDistance` from the box
// origin when it is nearer (and not at it); false when it stays.
bool KeepEyeOutside(const float eye[3], float minDistance, float out[3]);

// The cannons' next target from three draws of the generator (0 to 32767):
// azimuth a = r1 x 2 pi / 32768 - pi, elevation e = r2 x pi / 32768 - pi/2,
// the point 2 x radius x (sin a cos e, sin e, cos a cos e), and the seconds
// until the next pick, r3 x 3 / 65536 + 0.5 (0.5 to 2).
void PickCannonTarget(int r1, int r2, int r3, float shipRadius, float target[3], float* timer);

// The engine intensity a step leads to: end + delta within [0, 1].
float IntensityTarget(float end, float delta);

// The title of the cannon dialog (0 normal, 1 siege, 2 flak).
const char* CannonDialogTitle(int index);
// The default cannon source of each kind below the program's folder.
const char* DefaultCannonSource(int index);
