// The browser's portable rules: the listing and its order, arguments,
// file kinds and the lines of the information panel.
#include "vbrowserrules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A record shaped like a search result: something before the name, the
// name, something after, so that whole-record swaps are seen.
struct Record {
    // Records() stores the record's starting position here and seven times that position in Tag,
    // so the two agree after a sort only if both moved together with the name.
    uint32_t Attributes;
    char Name[260];
    uint32_t Tag;
};

// Builds the records in the order given. Names longer than 259 characters would be cut by
// snprintf, which keeps the terminating null inside the buffer.
std::vector<Record> Records(const std::vector<std::string>& names)
{
    std::vector<Record> r(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        std::memset(&r[i], 0, sizeof r[i]);
        std::snprintf(r[i].Name, sizeof r[i].Name, "%s", names[i].c_str());
        r[i].Attributes = (uint32_t)i;
        r[i].Tag = (uint32_t)(i * 7);
    }
    return r;
}

// An entry is refused when it is a directory, has no name, or contains one of the companion
// markers __bump, __lum, __spec or __night in exactly that lower-case spelling.
TEST(BrowserListing, Accepts)
{
    struct Case {
        const char* name;
        bool directory, accepted;
    } cases[] = {
        {"ship.tga", false, true},
        {"ship__bump.tga", false, false},
        {"ship__lum.tga", false, false},
        {"ship__spec.tga", false, false},
        {"ship__night.tga", false, false},
        {"Ship__BUMP.tga", false, true},   // the companion test is case-sensitive
        {"a__bump.tga.tex", false, false}, // anywhere in the name
        {"hull.msh", true, false},         // a directory that matched the pattern
        {"", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListingAccepts(c.name, c.directory), c.accepted) << c.name;
}

// The listing functions get the base pointer, record size, offset of the name and count instead of
// a type, so the size and offset must describe the same record or names are read from the wrong
// place.
TEST(BrowserListing, SortAndFind)
{
    std::vector<Record> r = Records({"zeta.msh", "Alpha.tex", "beta.lwo", "ALPHA2.tga", "gamma.tex"});
    SortListing(r.data(), sizeof(Record), offsetof(Record, Name), (int)r.size(), nullptr);
    // Case is ignored, so the first two names agree up to their sixth character; there '.' (0x2E)
    // comes before '2' (0x32), which puts Alpha.tex ahead of ALPHA2.tga.
    const char* order[] = {"Alpha.tex", "ALPHA2.tga", "beta.lwo", "gamma.tex", "zeta.msh"};
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_STREQ(r[i].Name, order[i]);
        // The whole record moved with its name.
        EXPECT_EQ(r[i].Tag, r[i].Attributes * 7);
    }
    // The search ignores case just as the sort does, and returns the position in the sorted list,
    // not the one the record had before.
    EXPECT_EQ(FindListingIndex(r.data(), sizeof(Record), offsetof(Record, Name), 5, "BETA.LWO", nullptr), 2);
    // Not in the list (another extension): the first entry.
    EXPECT_EQ(FindListingIndex(r.data(), sizeof(Record), offsetof(Record, Name), 5, "beta.msh", nullptr), 0);
    // Only an empty list gives -1; a name that is not found gives 0. A result of 0 therefore does
    // not prove that the name is in the list.
    EXPECT_EQ(FindListingIndex(r.data(), sizeof(Record), offsetof(Record, Name), 0, "beta.lwo", nullptr), -1);
}

// Bytes compare as unsigned values: \xe9 is 233 and sorts after 'a' (97), whereas read as a signed
// char it would be -23 and sort first.
TEST(BrowserListing, CompareOrder)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"ab", "abc", -1}, {"b", "A", 1},
        {"_x", "ax", -1},  // '_' sorts before letters once they are folded to lower case
        {"\xe9", "a", 1},
    };
    for (const Case& c : cases) {
        int r = BrowserNameCompare(c.a, c.b, nullptr);
        // Only the sign of the result is compared, so the function is free to return any positive
        // or negative number.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}

// A fixed lead-byte test handed to the comparison, so that the result does not hang on the code
// page of the machine. 0x80 itself is not a lead byte here; passing nullptr instead makes each
// byte a character of its own.
bool LeadAbove80(unsigned char c) { return c >= 0x81 && c <= 0x9F; }

TEST(BrowserListing, DoubleByteUnitsAreNotFolded)
{
    // A trail byte that looks like 'A' is part of its character and is not
    // folded: "\x81" "A" and "\x81" "a" are different characters.
    EXPECT_NE(BrowserNameCompare("\x81" "A", "\x81" "a", LeadAbove80), 0);
    // Without a lead-byte test the second byte is an ordinary letter, 'A' folds to 'a', and the
    // same two names become equal.
    EXPECT_EQ(BrowserNameCompare("\x81" "A", "\x81" "a", nullptr), 0);
    // A double-byte character sorts as one unit, after every single byte.
    EXPECT_GT(BrowserNameCompare("\x81\x40", "z", LeadAbove80), 0);
    // A lead byte at the end of the name is a byte of its own.
    EXPECT_EQ(BrowserNameCompare("a\x81", "A\x81", LeadAbove80), 0);
}

// Fills the listing to its limit in descending order, so the sort has to turn the whole list
// round.
TEST(BrowserListing, SortsAFullListing)
{
    std::vector<std::string> names;
    for (int i = BROWSER_MAX_FILES - 1; i >= 0; --i) {
        char n[32];
        // Padding with zeros to five digits makes the order of the text the order of the numbers,
        // so after sorting entry i must be the name made from i.
        std::snprintf(n, sizeof n, "F%05d.tex", i);
        names.push_back(n);
    }
    std::vector<Record> r = Records(names);
    SortListing(r.data(), sizeof(Record), offsetof(Record, Name), (int)r.size(), nullptr);
    // Checks a sample in steps of 997 instead of each entry; entry 997, for example, must be
    // F00997.tex.
    for (int i = 0; i < BROWSER_MAX_FILES; i += 997) {
        char n[32];
        std::snprintf(n, sizeof n, "F%05d.tex", i);
        EXPECT_STREQ(r[i].Name, n);
    }
}

// Prefixes match in either case, and anything without a complete prefix is a path. Effect numbers
// are valid from 0 to 399; reading stops at the first character that is no digit, so "7abc" is
// effect 7, while a missing or overflowing number is invalid.
TEST(BrowserArguments, Classify)
{
    struct Case {
        const char* argument;
        VArgumentType type;
        const char* rest;
        int effect;
        bool valid;
    } cases[] = {
        {"/part:Smoke", ARG_PARTICLE, "Smoke", 0, false},
        {"/PART:Smoke", ARG_PARTICLE, "Smoke", 0, false},
        {"/efx:12", ARG_EFFECT, "12", 12, true},
        {"/EFX:0", ARG_EFFECT, "0", 0, true},
        {"/efx:399", ARG_EFFECT, "399", 399, true},
        {"/efx:400", ARG_EFFECT, "400", 400, false},
        {"/efx:-1", ARG_EFFECT, "-1", -1, false},
        {"/efx:", ARG_EFFECT, "", 0, false},
        {"/efx:99999999999999999999", ARG_EFFECT, "99999999999999999999", 0, false},
        {"/efx:7abc", ARG_EFFECT, "7abc", 7, true},
        {"c:\\art\\ship.msh", ARG_PATH, "c:\\art\\ship.msh", 0, false},
        {"/par", ARG_PATH, "/par", 0, false},
    };
    for (const Case& c : cases) {
        // Left without values on purpose of the check: rest and valid are read for each case, so
        // ClassifyArgument has to set both whatever type it returns. For a path, rest is the whole
        // argument and valid is false.
        const char* rest;
        int effect;
        bool valid;
        EXPECT_EQ(ClassifyArgument(c.argument, &rest, &effect, &valid), c.type) << c.argument;
        EXPECT_STREQ(rest, c.rest) << c.argument;
        EXPECT_EQ(valid, c.valid) << c.argument;
        // The number counts only when it is valid. The effect column of the other rows is not
        // compared, so callers must look at valid before using the number.
        if (c.valid) {
            EXPECT_EQ(effect, c.effect) << c.argument;
        }
    }
}

// The folder keeps its trailing backslash or drive colon, and is empty when the path has neither.
// That is why joining is plain concatenation, with no separator added.
TEST(BrowserArguments, SplitAndJoin)
{
    char folder[BROWSER_PATH], name[BROWSER_PATH];
    ASSERT_TRUE(SplitBrowserPath("c:\\art\\ships\\hull.msh", folder, name));
    EXPECT_STREQ(folder, "c:\\art\\ships\\");
    EXPECT_STREQ(name, "hull.msh");
    ASSERT_TRUE(SplitBrowserPath("d:hull.lwo", folder, name));
    EXPECT_STREQ(folder, "d:");
    EXPECT_STREQ(name, "hull.lwo");
    ASSERT_TRUE(SplitBrowserPath("hull.tex", folder, name));
    EXPECT_STREQ(folder, "");
    EXPECT_STREQ(name, "hull.tex");
    // 300 characters are too many for either buffer, first as the folder and then as the name.
    // Both must make the split fail rather than return a shortened part.
    std::string longFolder(300, 'a');
    EXPECT_FALSE(SplitBrowserPath((longFolder + "\\x.msh").c_str(), folder, name));
    EXPECT_FALSE(SplitBrowserPath(("c:\\" + longFolder).c_str(), folder, name));

    // Room for 15 characters and the terminating null. "c:\\abcdef\\" has 10 characters, so the 5
    // of "b.msh" just fit and the 6 of "b.mshx" do not.
    char out[16];
    EXPECT_TRUE(JoinBrowserPath(out, sizeof out, "c:\\a\\", "b.msh"));
    EXPECT_STREQ(out, "c:\\a\\b.msh");
    EXPECT_TRUE(JoinBrowserPath(out, sizeof out, "c:\\abcdef\\", "b.msh"));  // exactly 15 characters
    EXPECT_FALSE(JoinBrowserPath(out, sizeof out, "c:\\abcdef\\", "b.mshx"));
    // A failed join leaves an empty string, not a truncated path that could name a different file.
    EXPECT_STREQ(out, "");
}

// The extension is compared with its dot and without regard to case. ".tex" alone is long enough
// to count; "tex" and the empty string are shorter than four characters and must be turned away
// before looking back from their end.
TEST(BrowserFiles, KindByTheLastFourCharacters)
{
    struct Case {
        const char* path;
        VFileKind kind;
    } cases[] = {
        {"a\\hull.TEX", FILE_TEXTURE}, {"hull.msh", FILE_MESH},     {"hull.Lwo", FILE_LIGHTWAVE},
        {"scene.LWS", FILE_LIGHTWAVE}, {"earth.tga", FILE_PLANET},  {"hull.txt", FILE_OTHER},
        {".tex", FILE_TEXTURE},        {"tex", FILE_OTHER},         {"", FILE_OTHER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileKindOf(c.path), c.kind) << c.path;
}

// The index counts from 0 and the panel from 1, so index 1 of 3 reads "2 of 3".
TEST(BrowserInfo, FileLine)
{
    char v[64];
    FileInfoValue(v, sizeof v, "hull.msh", 1, 3);
    EXPECT_STREQ(v, "hull.msh (2 of 3)");
    // An empty listing names no file.
    FileInfoValue(v, sizeof v, "stale.msh", -1, 0);
    EXPECT_STREQ(v, "(0 of 0)");
    // Five files have indexes 0 to 4, so index 5 is outside the list: the name is dropped and the
    // position shown as 0, the same as for -1.
    FileInfoValue(v, sizeof v, "x", 5, 5);
    EXPECT_STREQ(v, "(0 of 5)");
}

// Turns each line into one string, with "^" for the top block and "v" for the bottom one, so that
// a single comparison covers block, label, value, order and number of lines.
std::vector<std::string> Flat(const VInfoLines& lines)
{
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count; ++i)
        out.push_back(std::string(lines.Lines[i].Bottom ? "v " : "^ ") + lines.Lines[i].Label + ": " +
                      lines.Lines[i].Value);
    return out;
}

TEST(BrowserInfo, TextureBlock)
{
    VInfoLines lines = {};
    // The values are given by position, so reordering the fields of VTextureInfo breaks this row.
    // Format 6 reads as DXT1, blend mode 1 as ALPHA, and the scale 1.5 as 150%.
    VTextureInfo t = {256, 128, 6, 9, 12, 1, 1.5f};
    TextureInfoLines(&lines, t);
    std::vector<std::string> expected = {
        "^ Type: Sereth Texture", "^ Dimensions: 256 x 128 pixels", "^ Pixel Format: DXT1 (compressed, A1)",
        "^ Mipmap Levels: 9",     "^ Aux Data Size: 12 bytes",      "v Blending (/): ALPHA",
        "v Scale (+/-): 150%",
    };
    EXPECT_EQ(Flat(lines), expected);
}

// Neighbouring counts differ, so that two fields swapped in the panel are noticed. The upper
// corner of the box has a line of its own with an empty label, which continues the line above it.
TEST(BrowserInfo, MeshBlock)
{
    VInfoLines lines = {};
    VMeshInfo m = {};
    m.BoxMin[0] = -1.5f; m.BoxMin[1] = -2; m.BoxMin[2] = -3;
    m.BoxMax[0] = 1.5f;  m.BoxMax[1] = 2;  m.BoxMax[2] = 3.126f;
    m.Layers = 2; m.Items = 5; m.Surfaces = 3; m.Polygons = 120; m.Lines = 4; m.Points = 1;
    m.BumpMode = 2; m.MeshErrors = true; m.LensFlares = false; m.DoubleLights = true;
    // Damage is a fraction, shown as a percentage: 0.75 becomes 75%. Distances and box corners are
    // rounded to two decimals, so 123.456 reads 123.46 and 3.126 reads 3.13.
    m.Damage = 0.75f; m.CannonsActive = false; m.EngineMode = 2; m.Shield = true; m.Lamps = false;
    m.Distance = 123.456f;
    MeshInfoLines(&lines, m);
    std::vector<std::string> expected = {
        "^ Type: Sereth Mesh", "^ Bounding Box: (-1.50, -2.00, -3.00)", "^ : (1.50, 2.00, 3.13)",
        "^ Layers: 2", "^ Items: 5", "^ Surfaces: 3", "^ Polygons: 120", "^ Lines: 4", "^ Points: 1",
        "v Bump (F9-F11): COMPRESSED", "v Mesh Errors (R): ON", "v Lens Flares (F): OFF",
        "v Lights (L): DOUBLE", "v Damage (D): 75%", "v Cannons (C): INACTIVE", "v Engines (E): AUX",
        "v Shield (S): ON", "v Lamps (A): OFF", "v Distance: 123.46",
    };
    EXPECT_EQ(Flat(lines), expected);
}

TEST(BrowserInfo, PlanetBlock)
{
    VInfoLines lines = {};
    // Five switches in the order of the panel's lines, then the colours of the last three. A
    // colour is printed only while its switch is on: the specular one is off, so its {0.9, 0.9, 1}
    // must not appear.
    VPlanetInfo p = {true, false, true, false, true, {0.1f, 0.3f, 1}, {0.9f, 0.9f, 1}, {1, 0.5f, 0.25f}};
    PlanetInfoLines(&lines, p);
    std::vector<std::string> expected = {
        "^ Type: Sereth Planet", "v Lens Flares (F): ON", "v Lights (L): SINGLE",
        "v Atmosphere (A): ON <0.10, 0.30, 1.00>", "v Surf Specular (S): OFF",
        "v Surf Color (C): ON <1.00, 0.50, 0.25>",
    };
    EXPECT_EQ(Flat(lines), expected);
}

TEST(BrowserInfo, NamesOutOfRange)
{
    EXPECT_STREQ(PixelFormatName(0), "RGB 565 (16 bits)");
    EXPECT_STREQ(PixelFormatName(15), "ARGB 16-16-16-16 (64 bits)");
    EXPECT_STREQ(PixelFormatName(16), "unknown");
    EXPECT_STREQ(PixelFormatName(-1), "unknown");
    EXPECT_STREQ(BlendModeName(3), "ADD");
    EXPECT_STREQ(EngineModeName(1), "MAIN");
    EXPECT_STREQ(BumpModeName(1), "HALF");
    VInfoLines lines = {};
    for (int i = 0; i < INFO_MAX_LINES + 5; ++i)
        AddInfo(&lines, "x", "y", false);
    // The five calls beyond the limit are dropped without harm to the count, which must never pass
    // the size of the array.
    EXPECT_EQ(lines.Count, INFO_MAX_LINES);
}

// The whole panel per mode: which block follows the file line, and the one
// line of an argument shown without a listing.
TEST(BrowserInfo, PanelPerMode)
{
    // The state that the cases share; each works on a copy and replaces the mode, current name and
    // count. MODE_NONE alone does not settle the panel: with files listed it means a failed load,
    // without them the current name decides between an argument's line and "(0 of 0)".
    VInfoState base = {};
    base.CurrentName = "hull.msh";
    base.EntryName = "hull.msh";
    base.FileIndex = 0;
    base.FileCount = 2;
    base.Texture = {4, 4, 4, 1, 0, 0, 1};
    base.Planet = {true, true, true, true, true, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    struct Case {
        const char* what;
        VBrowserMode mode;
        const char* current;
        int count;
        std::vector<std::string> head;  // the first lines
        // The file line is included: a texture has 1 + 7 lines, a mesh 1 + 19 and a planet 1 + 6.
        // A line added to one of these blocks changes the number here too.
        int lines;                      // all of them
    } cases[] = {
        {"texture", MODE_TEXTURE, "hull.msh", 2, {"^ File (PgDn/PgUp): hull.msh (1 of 2)", "^ Type: Sereth Texture"}, 8},
        {"mesh", MODE_MESH, "hull.msh", 2, {"^ File (PgDn/PgUp): hull.msh (1 of 2)", "^ Type: Sereth Mesh"}, 20},
        {"planet", MODE_PLANET, "hull.msh", 2, {"^ File (PgDn/PgUp): hull.msh (1 of 2)", "^ Type: Sereth Planet"}, 7},
        {"failed", MODE_NONE, "hull.msh", 2, {"^ File (PgDn/PgUp): hull.msh (1 of 2)", "^ : (...could not load...)"}, 2},
        {"empty folder", MODE_NONE, "x.msh", 0, {"^ File (PgDn/PgUp): (0 of 0)"}, 1},
        {"particle", MODE_PARTICLE, "/part:sparks", 0, {"^ Particle: sparks"}, 1},
        {"missing particle", MODE_NONE, "/PART:nothing", 0, {"^ Particle: nothing"}, 1},
        {"effect", MODE_EFFECT, "/efx:12", 0, {"^ Effect: 12"}, 1},
        {"effect out of range", MODE_NONE, "/efx:400", 0, {"^ Effect: 400"}, 1},
    };
    for (const Case& c : cases) {
        VInfoState s = base;
        s.Mode = c.mode;
        s.CurrentName = c.current;
        s.FileCount = c.count;
        // An empty listing has no current entry, so the index is -1 and the entry name null; the
        // panel has to be built from CurrentName alone.
        if (c.count == 0) {
            s.FileIndex = -1;
            s.EntryName = nullptr;
        }
        VInfoLines lines = {};
        lines.Count = 3;  // stale lines are replaced
        BrowserInfoLines(s, &lines);
        std::vector<std::string> flat = Flat(lines);
        EXPECT_EQ((int)flat.size(), c.lines) << c.what;
        // The length was compared above, so only the first lines are kept. A panel that is too
        // short is padded with empty strings and fails the comparison instead of being read past
        // its end.
        flat.resize(c.head.size());
        EXPECT_EQ(flat, c.head) << c.what;
    }
}

// The main window keeps its size and moves to the top right corner of the work area: 1280 - 808 =
// 472 for its left edge. The log window is 600 wide, right-aligned and fills the height below it.
// In the second case only 40 are left there, so its top goes up to 740 - 200 = 540 and it overlaps
// the main window.
TEST(BrowserWindows, Placement)
{
    struct Case {
        VRect work, main;
        VRect wantMain, wantLog;
    } cases[] = {
        // 1280 x 994 work area, an 808 x 627 window somewhere.
        {{0, 0, 1280, 994}, {100, 50, 908, 677}, {472, 0, 1280, 627}, {680, 627, 1280, 994}},
        // The log window never gets lower than 200.
        {{0, 0, 1024, 740}, {0, 0, 1024, 700}, {0, 0, 1024, 700}, {424, 540, 1024, 740}},
        // A work area that does not start at the origin (a taskbar at the top).
        {{0, 40, 1600, 1200}, {10, 10, 810, 610}, {800, 40, 1600, 640}, {1000, 640, 1600, 1200}},
    };
    for (const Case& c : cases) {
        VRect m, l;
        PlaceBrowserWindows(c.work, c.main, &m, &l);
        EXPECT_EQ(std::vector<int>({m.Left, m.Top, m.Right, m.Bottom}),
                  std::vector<int>({c.wantMain.Left, c.wantMain.Top, c.wantMain.Right, c.wantMain.Bottom}));
        EXPECT_EQ(std::vector<int>({l.Left, l.Top, l.Right, l.Bottom}),
                  std::vector<int>({c.wantLog.Left, c.wantLog.Top, c.wantLog.Right, c.wantLog.Bottom}));
    }
}

TEST(BrowserView, TextureViewTarget)
{
    struct Case {
        float end[3], delta[3], want[3];
    } cases[] = {
        {{0, 0, 1}, {0.1f, 0.2f, 0}, {100, 50, 1}},          // pan: yaw along x, pitch along y
        {{10, 20, 2}, {0.1f, 0.2f, 0}, {60, 45, 2}},         // pans shrink as the view grows
        {{0, 0, 1}, {0, 0, -0.7f}, {0, 0, 2.0137527f}},      // zoom in
        {{0, 0, 0.011f}, {0, 0, 0.7f}, {0, 0, 0.01f}},       // never below 0.01
        {{0, 0, 0}, {0, 0, 0.7f}, {0, 0, 0.01f}},            // a zero scale stays usable
    };
    for (const Case& c : cases) {
        float out[3];
        TextureViewTarget(c.end, c.delta, out);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.want[i], 1e-3f) << i;
    }
}

// An eye that is too close is pushed out along its own direction until its distance is the
// minimum: (0.3, 0.4, 0) is 0.5 away, so a minimum of 1 doubles it to (0.6, 0.8, 0).
TEST(BrowserView, EyeStaysOutsideTheShip)
{
    struct Case {
        float eye[3];
        float min;
        bool moved;
        float want[3];
    } cases[] = {
        {{0, 0, -0.5f}, 1.05f, true, {0, 0, -1.05f}},
        {{0.3f, 0.4f, 0}, 1.0f, true, {0.6f, 0.8f, 0}},
        {{0, 0, -2}, 1.05f, false, {}},   // far enough
        {{0, 0, -1.05f}, 1.05f, false, {}},  // exactly there
        {{0, 0, 0}, 1.05f, false, {}},    // at the origin there is no direction
        {{0, 0, -0.5f}, 0.0f, false, {}}, // no minimum
    };
    for (const Case& c : cases) {
        // The sevens show up if the function reports a move but writes nothing. Without a move the
        // output is not checked, so callers may use it only when the result is true.
        float out[3] = {7, 7, 7};
        EXPECT_EQ(KeepEyeOutside(c.eye, c.min, out), c.moved);
        if (c.moved)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(out[i], c.want[i], 1e-5f);
    }
}

// The first two numbers, taken as parts of 32768, give the azimuth from -pi to pi and the
// elevation from -pi/2 to pi/2; 16384 is the middle, so 24576 turns by pi/2 or rises by pi/4. The
// third gives the wait, 0.5 + 1.5 * r3 / 32768, so 16384 yields 1.25.
TEST(BrowserCannons, TargetPick)
{
    struct Case {
        int r1, r2, r3;
        float radius;
        float want[3];
        float timer;
    } cases[] = {
        {16384, 16384, 0, 10, {0, 0, 20}, 0.5f},           // straight ahead, level
        {0, 16384, 32767, 10, {0, 0, -20}, 1.99995f},      // behind (azimuth -pi), the longest wait
        {24576, 16384, 16384, 5, {10, 0, 0}, 1.25f},       // a quarter turn right
        {16384, 0, 0, 10, {0, -20, 0}, 0.5f},              // straight down
        {16384, 24576, 0, 1, {0, 1.4142135f, 1.4142135f}, 0.5f},  // 45 degrees up
    };
    for (const Case& c : cases) {
        float t[3], timer;
        PickCannonTarget(c.r1, c.r2, c.r3, c.radius, t, &timer);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(t[i], c.want[i], 1e-3f) << c.r1 << " " << c.r2 << " " << i;
        EXPECT_NEAR(timer, c.timer, 1e-4f);
        EXPECT_GE(timer, 0.5f);
        // The upper bound is never reached, because the largest number used, 32767, is still a
        // little less than the divisor.
        EXPECT_LT(timer, 2.0f);
        // Always on the sphere of twice the radius.
        EXPECT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), 2 * c.radius, 1e-3f);
    }
}

// The sum of target and step is held within 0 to 1: 0.97 + 0.05 stops at 1, and 0.02 - 0.05 at 0.
TEST(BrowserEngines, IntensityAndTitles)
{
    struct Case {
        float end, delta, want;
    } cases[] = {
        {1, 0.05f, 1}, {0.5f, 0.05f, 0.55f}, {0.02f, -0.05f, 0}, {0, -0.05f, 0}, {0.97f, 0.05f, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(IntensityTarget(c.end, c.delta), c.want, 1e-6f);
    EXPECT_STREQ(CannonDialogTitle(0), "Change Normal Cannons");
    EXPECT_STREQ(CannonDialogTitle(1), "Change Siege Cannon");
    EXPECT_STREQ(CannonDialogTitle(2), "Change Flak Cannons");
    EXPECT_STREQ(DefaultCannonSource(1), "mod_tools\\viewer\\obj\\gun_ostromlezer.lwo");
}

} // namespace
