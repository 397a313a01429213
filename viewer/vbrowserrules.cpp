// The browser's portable rules (see vbrowserrules.h).
#include "vbrowserrules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// These are stateless rules that work only on the arguments and buffers the caller hands in. One
// folded comparison serves both the sort and the lookup, so a name found by FindListingIndex is
// equal under the same rule that ordered the listing. For the panel, BrowserInfoLines empties the
// line list, lets ClassifyArgument decide whether an argument or the listing is described, and
// then appends through AddInfo in display order. The remaining functions split and join paths,
// turn numbers into names, and compute window rectangles, view limits and cannon targets.
const char* const BrowserPatterns[5] = {"*.tex", "*.msh", "*.lws", "*.lwo", "*.tga"};

bool ListingAccepts(const char* name, bool isDirectory)
{
    if (isDirectory || !name || !name[0])
        return false;
    static const char* const companions[] = {"__bump.tga", "__lum.tga", "__spec.tga", "__night.tga"};
    for (const char* c : companions)
        if (std::strstr(name, c))
            return false;
    return true;
}

namespace {

// Folds ASCII letters only. Bytes from 0x80 up pass through unchanged, so accented letters of a
// code page compare by their raw value.
unsigned Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned)(c + 32) : c; }

// The next unit of `s` at `*i`: a double-byte character as one value
// above 0xFF, otherwise the folded byte; 0 at the end.
unsigned NextUnit(const unsigned char* s, size_t* i, VLeadByteTest isLead)
{
    unsigned char c = s[*i];
    if (!c)
        return 0;
    // A lead byte directly before the terminator is taken as a single byte; pairing it would move
    // the index past the end of the string.
    if (isLead && isLead(c) && s[*i + 1]) {
        // The extra bit keeps a pair above every single byte, and the trail byte is not folded
        // even when it looks like a letter: lead 0x83 with trail 0x41 gives 0x18341.
        unsigned unit = 0x10000u | ((unsigned)c << 8) | s[*i + 1];
        *i += 2;
        return unit;
    }
    *i += 1;
    return Fold(c);
}

const char* NameAt(const void* records, size_t recordSize, size_t nameOffset, int i)
{
    return (const char*)records + (size_t)i * recordSize + nameOffset;
}

} // namespace

// Each string has its own index because a unit may be one or two bytes long. The end counts as 0,
// the lowest unit, so a name sorts before its own extensions: "ab" against "abc" gives -1. Both
// names must be non-null.
int BrowserNameCompare(const char* a, const char* b, VLeadByteTest isLead)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    size_t i = 0, j = 0;
    for (;;) {
        unsigned u = NextUnit(x, &i, isLead), v = NextUnit(y, &j, isLead);
        if (u != v)
            return u < v ? -1 : 1;
        if (!u)
            return 0;
    }
}

// Records are moved as raw bytes, so they must be plain data, and a pointer or index to a record
// may refer to a different one afterwards. Each name must be terminated within its record.
void SortListing(void* records, size_t recordSize, size_t nameOffset, int count, VLeadByteTest isLead)
{
    if (!records || count < 2 || recordSize == 0)
        return;
    char* base = (char*)records;
    // Records are swapped a chunk at a time through a small buffer, so a
    // record of any size needs no allocation.
    char chunk[256];
    // After a pass the greatest name of the range sits at `end`, so the next pass can stop one
    // record earlier.
    for (int end = count - 1; end > 0; --end) {
        bool swapped = false;
        for (int i = 0; i < end; ++i) {
            char* p = base + (size_t)i * recordSize;
            char* q = p + recordSize;
            // Equal names are left alone, which keeps their original order and lets a pass over
            // equal names finish without a swap.
            if (BrowserNameCompare(p + nameOffset, q + nameOffset, isLead) <= 0)
                continue;
            // A record of 600 bytes goes in pieces of 256, 256 and 88 bytes.
            for (size_t off = 0; off < recordSize; off += sizeof chunk) {
                size_t n = recordSize - off < sizeof chunk ? recordSize - off : sizeof chunk;
                std::memcpy(chunk, p + off, n);
                std::memcpy(p + off, q + off, n);
                std::memcpy(q + off, chunk, n);
            }
            swapped = true;
        }
        if (!swapped)
            break;
    }
}

// A linear search that does not need sorted records and returns the first match. A result of 0
// means either a match at the first entry or no match at all, so a caller that must tell them
// apart has to compare the name itself. A null name is looked up as an empty one.
int FindListingIndex(const void* records, size_t recordSize, size_t nameOffset, int count, const char* name,
                     VLeadByteTest isLead)
{
    if (count <= 0)
        return -1;
    for (int i = 0; i < count; ++i)
        if (BrowserNameCompare(NameAt(records, recordSize, nameOffset, i), name ? name : "", isLead) == 0)
            return i;
    return 0;
}

namespace {

// A string shorter than the prefix fails at its own terminator, so nothing beyond it is read.
bool HasPrefix(const char* s, const char* prefix)
{
    for (; *prefix; ++s, ++prefix)
        if (!*s || Fold((unsigned char)*s) != Fold((unsigned char)*prefix))
            return false;
    return true;
}

} // namespace

// The three outputs are set before any test, so they hold defined values whichever kind is
// returned. `rest` points into the argument itself and is valid only as long as that string is.
VArgumentType ClassifyArgument(const char* argument, const char** rest, int* effect, bool* effectValid)
{
    const char* a = argument ? argument : "";
    *rest = a;
    *effect = 0;
    *effectValid = false;
    if (HasPrefix(a, "/part:")) {
        *rest = a + 6;
        return ARG_PARTICLE;
    }
    if (HasPrefix(a, "/efx:")) {
        *rest = a + 5;
        // As atoi reads it, but without its overflow: long digits stay out
        // of range instead of wrapping into it.
        const char* p = *rest;
        // Only blanks and tabs are skipped, then at most one sign is taken.
        while (*p == ' ' || *p == '\t')
            ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        long value = 0;
        bool any = false;
        for (; *p >= '0' && *p <= '9'; ++p) {
            any = true;
            // Digits stop being added once the value has six of them, so it cannot exceed 999999:
            // "12345678" stays at 123456, still far outside the valid range.
            if (value < 100000)
                value = value * 10 + (*p - '0');
        }
        // Text after the digits is ignored, so "12abc" is effect 12. "-0" is a valid 0, while a
        // prefix without digits also yields 0 but is marked invalid through `any`.
        if (negative)
            value = -value;
        *effect = (int)value;
        *effectValid = any && value >= 0 && value < BROWSER_EFFECTS;
        // The kind stays ARG_EFFECT for a bad number too; callers have to look at `effectValid`.
        return ARG_EFFECT;
    }
    return ARG_PATH;
}

// Both buffers must hold BROWSER_PATH characters. They are emptied first, so after a failure both
// read as empty strings.
bool SplitBrowserPath(const char* path, char* folder, char* name)
{
    folder[0] = 0;
    name[0] = 0;
    if (!path)
        return false;
    const char* cut = nullptr;
    // The last separator wins, and a colon counts as one: "C:x.tex" gives the folder "C:" and the
    // name "x.tex".
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            cut = p + 1;
    size_t folderLength = cut ? (size_t)(cut - path) : 0;
    const char* file = cut ? cut : path;
    size_t nameLength = std::strlen(file);
    // Equality is refused because the terminator needs a place, so each part may have at most 259
    // characters.
    if (folderLength >= BROWSER_PATH || nameLength >= BROWSER_PATH)
        return false;
    std::memcpy(folder, path, folderLength);
    folder[folderLength] = 0;
    std::memcpy(name, file, nameLength + 1);
    return true;
}

// No separator is inserted, so the folder must bring its own, as SplitBrowserPath leaves it. `out`
// must not overlap either input: it is cleared before their lengths are measured.
bool JoinBrowserPath(char* out, size_t capacity, const char* folder, const char* name)
{
    if (!out || capacity == 0)
        return false;
    out[0] = 0;
    size_t a = std::strlen(folder ? folder : ""), b = std::strlen(name ? name : "");
    // "ab/" and "c.tex" need 3 + 5 + 1 = 9 bytes. When they do not fit, `out` stays empty instead
    // of holding a cut path.
    if (a + b + 1 > capacity)
        return false;
    std::memcpy(out, folder ? folder : "", a);
    std::memcpy(out + a, name ? name : "", b + 1);
    return true;
}

// Looks at the last four characters only, folded, so "A.TEX" is a texture and a bare ".tex" is one
// as well.
VFileKind FileKindOf(const char* path)
{
    size_t n = path ? std::strlen(path) : 0;
    if (n < 4)
        return FILE_OTHER;
    char ext[5];
    for (int i = 0; i < 4; ++i)
        ext[i] = (char)Fold((unsigned char)path[n - 4 + i]);
    ext[4] = 0;
    if (!std::strcmp(ext, ".tex")) return FILE_TEXTURE;
    if (!std::strcmp(ext, ".msh")) return FILE_MESH;
    if (!std::strcmp(ext, ".lwo") || !std::strcmp(ext, ".lws")) return FILE_LIGHTWAVE;
    if (!std::strcmp(ext, ".tga")) return FILE_PLANET;
    return FILE_OTHER;
}

// Lines beyond INFO_MAX_LINES are dropped without notice, and text too long for its field is cut
// and still terminated. The text is copied, so callers may pass local buffers.
void AddInfo(VInfoLines* lines, const char* label, const char* value, bool bottom)
{
    if (lines->Count >= INFO_MAX_LINES)
        return;
    VInfoLine& l = lines->Lines[lines->Count++];
    std::snprintf(l.Label, sizeof l.Label, "%s", label ? label : "");
    std::snprintf(l.Value, sizeof l.Value, "%s", value ? value : "");
    l.Bottom = bottom;
}

// The index counts from 0 and is shown from 1: index 2 of 7 reads "(3 of 7)" after the name. A bad
// index or a null name still shows the real count, as "(0 of 7)".
void FileInfoValue(char* out, size_t capacity, const char* name, int index, int count)
{
    if (count <= 0 || index < 0 || index >= count || !name)
        std::snprintf(out, capacity, "(0 of %u)", (unsigned)(count > 0 ? count : 0));
    else
        std::snprintf(out, capacity, "%s (%u of %u)", name, (unsigned)index + 1, (unsigned)count);
}

// The position in the table is the format number, so the order matters, and the bound of 16 must
// follow the table's length.
const char* PixelFormatName(int format)
{
    static const char* const names[] = {
        "RGB 565 (16 bits)", "ARGB 4444 (16 bits)", "ARGB 8332 (16 bits)", "XRGB 8888 (32 bits)",
        "ARGB 8888 (32 bits)", "palettized (8 bits)", "DXT1 (compressed, A1)", "DXT2 (compressed, A4p)",
        "DXT3 (compressed, A4)", "DXT4 (compressed, Aip)", "DXT5 (compressed, Ai)", "VU 88 (bump, 16 bits)",
        "LVU 655 (bump, 16 bits)", "fp ARGB 16-16-16-16 (64 bits)", "fp ARGB 32-32-32-32 (128 bits)",
        "ARGB 16-16-16-16 (64 bits)",
    };
    return format >= 0 && format < 16 ? names[format] : "unknown";
}

// As in the two functions after it, a number outside the table gets the first name, so the panel
// has text for any value.
const char* BlendModeName(int mode)
{
    static const char* const names[] = {"NONE", "ALPHA", "COLOR", "ADD"};
    return mode >= 0 && mode < 4 ? names[mode] : "NONE";
}

const char* EngineModeName(int mode)
{
    static const char* const names[] = {"OFF", "MAIN", "AUX"};
    return mode >= 0 && mode < 3 ? names[mode] : "OFF";
}

const char* BumpModeName(int mode)
{
    static const char* const names[] = {"FULL", "HALF", "COMPRESSED"};
    return mode >= 0 && mode < 3 ? names[mode] : "FULL";
}

namespace {

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

// `format` must contain exactly one conversion for a double, since that is the one argument
// passed.
void AddNumber(VInfoLines* lines, const char* label, const char* format, double value, bool bottom)
{
    char text[INFO_VALUE];
    std::snprintf(text, sizeof text, format, value);
    AddInfo(lines, label, text, bottom);
}

void AddCount(VInfoLines* lines, const char* label, unsigned value)
{
    char text[INFO_VALUE];
    std::snprintf(text, sizeof text, "%u", value);
    AddInfo(lines, label, text, false);
}

// The components are printed only when the colour is on, so `c` is not read otherwise.
void AddColour(VInfoLines* lines, const char* label, bool on, const float c[3])
{
    char text[INFO_VALUE];
    if (on)
        std::snprintf(text, sizeof text, "ON <%.2f, %.2f, %.2f>", c[0], c[1], c[2]);
    else
        std::snprintf(text, sizeof text, "OFF");
    AddInfo(lines, label, text, true);
}

} // namespace

// Appends to what is already in the list and does not clear it. Textures, meshes and planets all
// put "Type" first and the lines marked for the bottom block last.
void TextureInfoLines(VInfoLines* lines, const VTextureInfo& info)
{
    char text[INFO_VALUE];
    AddInfo(lines, "Type", "Sereth Texture", false);
    std::snprintf(text, sizeof text, "%u x %u pixels", info.Width, info.Height);
    AddInfo(lines, "Dimensions", text, false);
    AddInfo(lines, "Pixel Format", PixelFormatName((int)info.Format), false);
    AddCount(lines, "Mipmap Levels", info.Mipmaps);
    std::snprintf(text, sizeof text, "%u bytes", info.AuxBytes);
    AddInfo(lines, "Aux Data Size", text, false);
    AddInfo(lines, "Blending (/)", BlendModeName(info.BlendMode), true);
    // EndScale is a factor, so 1.5 is shown as "150%".
    AddNumber(lines, "Scale (+/-)", "%.0f%%", 100.0 * info.EndScale, true);
}

// Adds 19 lines, which with the file line makes 20 and stays below INFO_MAX_LINES. A line added
// past that limit would be lost.
void MeshInfoLines(VInfoLines* lines, const VMeshInfo& info)
{
    char text[INFO_VALUE];
    AddInfo(lines, "Type", "Sereth Mesh", false);
    std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", info.BoxMin[0], info.BoxMin[1], info.BoxMin[2]);
    AddInfo(lines, "Bounding Box", text, false);
    std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", info.BoxMax[0], info.BoxMax[1], info.BoxMax[2]);
    // The empty label makes this line read as the second corner of the bounding box above it.
    AddInfo(lines, "", text, false);
    AddCount(lines, "Layers", info.Layers);
    AddCount(lines, "Items", info.Items);
    AddCount(lines, "Surfaces", info.Surfaces);
    AddCount(lines, "Polygons", info.Polygons);
    AddCount(lines, "Lines", info.Lines);
    AddCount(lines, "Points", info.Points);
    AddInfo(lines, "Bump (F9-F11)", BumpModeName(info.BumpMode), true);
    AddInfo(lines, "Mesh Errors (R)", OnOff(info.MeshErrors), true);
    AddInfo(lines, "Lens Flares (F)", OnOff(info.LensFlares), true);
    AddInfo(lines, "Lights (L)", info.DoubleLights ? "DOUBLE" : "SINGLE", true);
    AddNumber(lines, "Damage (D)", "%.0f%%", 100.0 * info.Damage, true);
    AddInfo(lines, "Cannons (C)", info.CannonsActive ? "ACTIVE" : "INACTIVE", true);
    AddInfo(lines, "Engines (E)", EngineModeName(info.EngineMode), true);
    AddInfo(lines, "Shield (S)", OnOff(info.Shield), true);
    AddInfo(lines, "Lamps (A)", OnOff(info.Lamps), true);
    AddNumber(lines, "Distance", "%.2f", info.Distance, true);
}

void PlanetInfoLines(VInfoLines* lines, const VPlanetInfo& info)
{
    AddInfo(lines, "Type", "Sereth Planet", false);
    AddInfo(lines, "Lens Flares (F)", OnOff(info.LensFlares), true);
    AddInfo(lines, "Lights (L)", info.DoubleLights ? "DOUBLE" : "SINGLE", true);
    AddColour(lines, "Atmosphere (A)", info.AtmosphereOn, info.Atmosphere);
    AddColour(lines, "Surf Specular (S)", info.SpecularOn, info.Specular);
    AddColour(lines, "Surf Color (C)", info.SurfColorOn, info.SurfColor);
}

// ---- the whole panel --------------------------------------------------------------

void BrowserInfoLines(const VInfoState& s, VInfoLines* lines)
{
    // AddInfo only appends, so without this reset a reused list would keep the lines of the
    // previous call.
    lines->Count = 0;
    const char* rest;
    int effect;
    bool valid;
    VArgumentType type = ClassifyArgument(s.CurrentName, &rest, &effect, &valid);
    // The argument is described only while there is no listing. With files listed, the same
    // CurrentName goes on to the file line and the mode's block.
    if (s.FileCount <= 0 && type == ARG_PARTICLE) {
        AddInfo(lines, "Particle", rest, false);
        return;
    }
    if (s.FileCount <= 0 && type == ARG_EFFECT) {
        AddInfo(lines, "Effect", rest, false);
        return;
    }
    char value[INFO_VALUE];
    FileInfoValue(value, sizeof value, s.EntryName, s.FileIndex, s.FileCount);
    AddInfo(lines, "File (PgDn/PgUp)", value, false);
    switch (s.Mode) {
    case MODE_TEXTURE: TextureInfoLines(lines, s.Texture); break;
    case MODE_MESH: MeshInfoLines(lines, s.Mesh); break;
    case MODE_PLANET: PlanetInfoLines(lines, s.Planet); break;
    default:
        // Modes without a block of their own land here. An empty listing gets just its "(0 of 0)"
        // line, as nothing was there to load.
        if (s.FileCount > 0)
            AddInfo(lines, "", "(...could not load...)", false);
        break;
    }
}

// ---- placement, cameras, targets ----------------------------------------------------

void PlaceBrowserWindows(const VRect& workArea, const VRect& mainWindow, VRect* main, VRect* log)
{
    int width = mainWindow.Right - mainWindow.Left, height = mainWindow.Bottom - mainWindow.Top;
    main->Right = workArea.Right;
    main->Left = workArea.Right - width;
    main->Top = workArea.Top;
    main->Bottom = workArea.Top + height;
    // With a work area 1040 high and a main window of 768, the log gets 272. With a main window of
    // 900 only 140 would be left, so the log takes 200 and overlaps it by 60.
    int logHeight = (workArea.Bottom - workArea.Top) - height;
    if (logHeight < LOG_WINDOW_MIN_HEIGHT)
        logHeight = LOG_WINDOW_MIN_HEIGHT;
    log->Left = workArea.Right - LOG_WINDOW_WIDTH;
    log->Right = workArea.Right;
    log->Bottom = workArea.Bottom;
    log->Top = workArea.Bottom - logHeight;
}

// Yaw, delta[1], moves x and pitch, delta[0], moves y.
void TextureViewTarget(const float end[3], const float delta[3], float out[3])
{
    // The pan shrinks as the scale grows: 0.1 radian at scale 2 moves 0.5 x 0.1 x 500 = 25 units.
    // A scale of zero or less counts as 1, which avoids the division.
    float k = end[2] > 0.0f ? 1.0f / end[2] : 1.0f;
    out[0] = end[0] + k * delta[1] * 500.0f;
    out[1] = end[1] + k * delta[0] * 500.0f;
    float scale = std::exp(-delta[2]) * end[2];
    // The self-comparison is true only for NaN, which would otherwise pass the lower bound and
    // stay in the view state.
    out[2] = scale < 0.01f || scale != scale ? 0.01f : scale;
}

// `out` is written only when the result is true; otherwise the caller keeps using `eye`.
bool KeepEyeOutside(const float eye[3], float minDistance, float out[3])
{
    float d = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    // Written as negations so that NaN also returns false. A length of zero has no direction to
    // push along. The eye (3, 0, 4) with a minimum of 10 has length 5, is doubled, and becomes (6,
    // 0, 8).
    if (!(d > 0.0f) || !(d < minDistance))
        return false;
    float k = minDistance / d;
    for (int i = 0; i < 3; ++i)
        out[i] = eye[i] * k;
    return true;
}

// The target lies two ship radii from the origin whatever the angles. Draws of 16384 for r1 and r2
// make both angles about 0, so the point is straight ahead on z; 16384 for r3 gives 0.75 + 0.5 =
// 1.25 seconds.
void PickCannonTarget(int r1, int r2, int r3, float shipRadius, float target[3], float* timer)
{
    const float pi = 3.14159265f;
    float a = (float)r1 * 2.0f * pi / 32768.0f - pi;
    float e = (float)r2 * pi / 32768.0f - pi / 2.0f;
    float r = 2.0f * shipRadius;
    target[0] = r * std::sin(a) * std::cos(e);
    target[1] = r * std::sin(e);
    target[2] = r * std::cos(a) * std::cos(e);
    *timer = (float)r3 * 3.0f / 65536.0f + 0.5f;
}

float IntensityTarget(float end, float delta)
{
    float t = end + delta;
    // The negated test sends NaN to 0 along with the negative sums.
    if (!(t > 0.0f))
        return 0.0f;
    return t > 1.0f ? 1.0f : t;
}

const char* CannonDialogTitle(int index)
{
    static const char* const titles[] = {"Change Normal Cannons", "Change Siege Cannon", "Change Flak Cannons"};
    return index >= 0 && index < 3 ? titles[index] : titles[0];
}

// An index outside the three kinds falls back to the normal cannon, the same choice
// CannonDialogTitle makes, so title and source stay in step.
const char* DefaultCannonSource(int index)
{
    static const char* const sources[] = {"mod_tools\\viewer\\obj\\gun_agyu.lwo",
                                          "mod_tools\\viewer\\obj\\gun_ostromlezer.lwo",
                                          "mod_tools\\viewer\\obj\\gun_flak.lwo"};
    return index >= 0 && index < 3 ? sources[index] : sources[0];
}
