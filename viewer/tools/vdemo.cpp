// The demo generator (see vdemo.h) and its writers (vdemowriter.h).
#include "vdemo.h"

#include "dos.h"
#include "vdemowriter.h"
#include "vfontmaker.h"

#include <array>
#include <cmath>
#include <initializer_list>

std::string VTgaBytes(int width, int height, const std::vector<uint32_t>& pixels, bool alpha)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = (char)(width & 0xFF);
    s[13] = (char)(width >> 8);
    s[14] = (char)(height & 0xFF);
    s[15] = (char)(height >> 8);
    s[16] = (char)(alpha ? 32 : 24);
    s[17] = (char)(alpha ? 8 : 0);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[(size_t)y * width + x];
            s += (char)(p & 0xFF);
            s += (char)((p >> 8) & 0xFF);
            s += (char)((p >> 16) & 0xFF);
            if (alpha)
                s += (char)(p >> 24);
        }
    return s;
}

std::string VCrlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Outside Windows the font maker and the converter's rename want '/'.
static std::string NativePath(std::string path)
{
#ifndef _WIN32
    for (char& c : path)
        if (c == '\\')
            c = '/';
#endif
    return path;
}

bool VWriteFile(const std::string& path, const std::string& bytes)
{
    DOsFile* f = OsCreateWrite(NativePath(path).c_str());
    if (!f)
        return false;
    bool ok = OsWrite(f, bytes.data(), (uint32_t)bytes.size()) == bytes.size();
    OsClose(f);
    return ok;
}

namespace {

typedef std::vector<uint32_t> Pixels;

template <class F>
Pixels Image(int w, int h, F f)
{
    Pixels p((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[(size_t)y * w + x] = f(x, y);
    return p;
}

uint32_t Grey(int v) { v = v < 0 ? 0 : v > 255 ? 255 : v; return 0xFF000000u | (uint32_t)v * 0x010101u; }

// A box from (x0, y0, z0) to (x1, y1, z1): eight points from `first`, six
// quads facing outwards.
void Box(std::vector<float>& points, std::vector<std::vector<int>>& quads, float x0, float y0, float z0, float x1,
         float y1, float z1)
{
    int first = (int)points.size() / 3;
    const float p[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                           {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    for (auto& q : p)
        points.insert(points.end(), q, q + 3);
    const int f[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    for (auto& q : f)
        quads.push_back({first + q[0], first + q[1], first + q[2], first + q[3]});
}

// An object in the making: surfaces with the values the converter reads,
// layers with points and polygons (one corner: a point, two: a line).
struct Surface {
    std::string Name;
    float Colour[3];
    float Diffuse, Luminosity, Specularity, Reflection;
    int Clip;  // 1-based image clip of a planar map along y; 0 none
};
struct Layer {
    std::string Name;
    int Parent = -1;
    std::vector<float> Points;
    std::vector<std::vector<int>> Polygons;
    std::vector<int> Surfaces;  // per polygon
};
struct Object {
    std::vector<Surface> Surfs;
    std::vector<std::string> Clips;  // image paths, clip i + 1
    std::vector<Layer> Layers;

    int AddSurface(const Surface& s)
    {
        Surfs.push_back(s);
        return (int)Surfs.size() - 1;
    }
};

void AddBox(Layer& l, int surface, float x0, float y0, float z0, float x1, float y1, float z1)
{
    size_t before = l.Polygons.size();
    Box(l.Points, l.Polygons, x0, y0, z0, x1, y1, z1);
    l.Surfaces.resize(l.Polygons.size(), surface);
    (void)before;
}

int AddPoint(Layer& l, float x, float y, float z)
{
    l.Points.insert(l.Points.end(), {x, y, z});
    return (int)l.Points.size() / 3 - 1;
}

// A marker set: every point becomes a one-corner polygon of the surface, in
// order, so the set lists them in that order.
void AddMarks(Layer& l, int surface, std::initializer_list<std::array<float, 3>> points)
{
    for (const auto& p : points) {
        l.Polygons.push_back({AddPoint(l, p[0], p[1], p[2])});
        l.Surfaces.push_back(surface);
    }
}

// Booster pairs as lines: the flame direction is first minus second.
void AddBooster(Layer& l, int surface, float x, float y, float z, float dx, float dy, float dz)
{
    int a = AddPoint(l, x + dx, y + dy, z + dz), b = AddPoint(l, x, y, z);
    l.Polygons.push_back({a, b});
    l.Surfaces.push_back(surface);
}

std::string WriteObject(const Object& o)
{
    VLwoWriter w;
    w.Form("LWO2");
    w.Chunk("TAGS");
    for (const Surface& s : o.Surfs)
        w.S0(s.Name.c_str());
    w.End();
    for (size_t c = 0; c < o.Clips.size(); ++c)
        w.Chunk("CLIP").U4((uint32_t)c + 1).Sub("STIL").S0(o.Clips[c].c_str()).End().End();
    for (size_t index = 0; index < o.Layers.size(); ++index) {
        const Layer& l = o.Layers[index];
        w.Chunk("LAYR").U2((uint32_t)index).U2(0).F3(0, 0, 0).S0(l.Name.c_str());
        if (l.Parent >= 0)
            w.U2((uint32_t)l.Parent);
        w.End();
        w.Chunk("PNTS");
        for (size_t i = 0; i < l.Points.size(); i += 3)
            w.F3(l.Points[i], l.Points[i + 1], l.Points[i + 2]);
        w.End();
        w.Chunk("POLS").Id("FACE");
        for (const auto& p : l.Polygons) {
            w.U2((uint32_t)p.size());
            for (int v : p)
                w.VX((uint32_t)v);
        }
        w.End();
        w.Chunk("PTAG").Id("SURF");
        for (size_t i = 0; i < l.Polygons.size(); ++i)
            w.VX((uint32_t)i).VX((uint32_t)l.Surfaces[i]);
        w.End();
    }
    for (const Surface& s : o.Surfs) {
        w.Chunk("SURF").S0(s.Name.c_str()).S0("");
        w.Sub("COLR").F3(s.Colour[0], s.Colour[1], s.Colour[2]).VX(0).End();
        w.Sub("DIFF").F4(s.Diffuse).VX(0).End();
        w.Sub("LUMI").F4(s.Luminosity).VX(0).End();
        w.Sub("SPEC").F4(s.Specularity).VX(0).End();
        w.Sub("GLOS").F4(0.4f).VX(0).End();
        w.Sub("REFL").F4(s.Reflection).VX(0).End();
        w.Sub("SMAN").F4(0.5f).End();
        w.Sub("SIDE").U2(1).End();
        if (s.Clip) {
            w.Sub("BLOK").Sub("IMAP").S0("\x80").Sub("CHAN").Id("COLR").End();
            w.Sub("OPAC").U2(0).F4(1.0f).VX(0).End().End();
            w.Sub("TMAP");
            w.Sub("CNTR").F3(0, 0, 0).VX(0).End();
            w.Sub("SIZE").F3(16, 1, 64).VX(0).End();
            w.End();
            w.Sub("PROJ").U2(0).End();  // planar
            w.Sub("AXIS").U2(1).End();  // along y
            w.Sub("IMAG").VX((uint32_t)s.Clip).End();
            w.Sub("WRAP").U2(1).U2(1).End();
            w.Sub("WRPW").F4(1).VX(0).End();
            w.Sub("WRPH").F4(1).VX(0).End();
            w.End();
        }
        w.End();
    }
    w.End();
    return w.Bytes;
}

Surface Plain(const char* name, float r, float g, float b, float lum = 0, int clip = 0)
{
    return Surface{name, {r, g, b}, 0.8f, lum, 0.3f, 0.0f, clip};
}

// A marker surface: the converter keeps colour, luminosity, diffuse,
// specularity and reflection as the set's values 1 to 5 and 7 (1-based).
Surface Marker(const char* name, float diffuse = 1.0f, float specularity = 0.5f, float reflection = 0.5f)
{
    return Surface{name, {1, 0.2f, 0.1f}, diffuse, 1.0f, specularity, reflection, 0};
}

// The ship: 64 units long (a ship, not a boat, for the validation), its
// hull mapped with demo_hull.tga, an engine surface marked "@boosters", an
// inscription plate, and every marker set a ship is checked for: blink
// lights, booster pairs on all sides, normal and flak weapon slots with two
// opposite cannon places each, the shield and engine angles, a dock (its
// door is the scene's "dock0" sequence) and breaching points.  The second
// layer is its distant level of detail.
std::string ShipObject()
{
    Object o;
    o.Clips = {"images/demo_hull.tga", "images/__inscription__.tga"};
    int hull = o.AddSurface(Plain("demo_hull", 0.8f, 0.8f, 0.85f, 0, 1));
    int engine = o.AddSurface(Plain("engine @boosters", 0.3f, 0.6f, 1.0f, 1.0f));
    int plate = o.AddSurface(Plain("inscription", 1, 1, 1, 0, 2));
    // On time (specularity) 0.3 s, off time (reflection) 0.9 s.
    int blink = o.AddSurface(Marker("#blink#", 0.02f, 0.3f, 0.9f));
    int boosters = o.AddSurface(Marker("#boosters#", 1.5f, 0.5f));
    int slot1 = o.AddSurface(Marker("#slot1#"));
    int slot10 = o.AddSurface(Marker("#slot10#", 0.6f));
    int angle14 = o.AddSurface(Marker("#angle14#"));
    int angle15 = o.AddSurface(Marker("#angle15#"));
    int angle16 = o.AddSurface(Marker("#angle16#"));
    int angle17 = o.AddSurface(Marker("#angle17#"));
    int dock0 = o.AddSurface(Marker("#dock0#"));
    int breach = o.AddSurface(Marker("#breach#"));

    Layer l;
    l.Name = "hull";
    AddBox(l, hull, -6, -3, -32, 6, 3, 30);     // body
    AddBox(l, hull, -18, -0.5f, 0, 18, 0.5f, 16);  // wings
    AddBox(l, hull, -2, 3, -8, 2, 5, 4);        // bridge
    AddBox(l, engine, -4, -2, 30, 4, 2, 32);    // engine block, facing +z
    // The plate on the left flank.
    int p0 = AddPoint(l, -6.01f, -1, -10), p1 = AddPoint(l, -6.01f, 1, -10), p2 = AddPoint(l, -6.01f, 1, 0),
        p3 = AddPoint(l, -6.01f, -1, 0);
    l.Polygons.push_back({p0, p1, p2, p3});
    l.Surfaces.push_back(plate);

    AddMarks(l, blink, {{{-18, 0.6f, 8}}, {{18, 0.6f, 8}}, {{0, 5.2f, -2}}});
    // Main (+z), brake (-z) and two on every side.
    for (float x : {-3.0f, 3.0f})
        AddBooster(l, boosters, x, 0, 32, 0, 0, 1);
    AddBooster(l, boosters, 0, 0, -32, 0, 0, -1);
    for (float z : {-20.0f, 20.0f}) {
        AddBooster(l, boosters, -6, 0, z, -1, 0, 0);   // right side
        AddBooster(l, boosters, 6, 0, z, 1, 0, 0);     // left side
        AddBooster(l, boosters, 0, -3, z, 0, -1, 0);   // top side
        AddBooster(l, boosters, 0, 3, z, 0, 1, 0);     // bottom side
    }
    // Cannon places: three points each (p0, p1, p2), normal (p2 - p0) x
    // (p1 - p0); one place on top, one below, facing away from each other.
    AddMarks(l, slot1, {{{0, 3, -20}}, {{1, 3, -20}}, {{0, 3, -21}}, {{0, -3, -20}}, {{-1, -3, -20}}, {{0, -3, -21}}});
    AddMarks(l, slot10, {{{0, 3, 10}}, {{1, 3, 10}}, {{0, 3, 9}}, {{0, -3, 10}}, {{-1, -3, 10}}, {{0, -3, 9}}});
    AddMarks(l, angle14, {{{0, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}});
    AddMarks(l, angle15, {{{0, 0, 32}}, {{0, 0, 33}}, {{0, 1, 32}}});
    AddMarks(l, angle16, {{{-6, 0, 20}}, {{-7, 0, 20}}, {{-6, 1, 20}}});
    AddMarks(l, angle17, {{{6, 0, 20}}, {{7, 0, 20}}, {{6, 1, 20}}});
    AddMarks(l, dock0, {{{0, -3, 0}}, {{0, -4, 0}}, {{0, -3, 2}}});
    AddMarks(l, breach, {{{-6, 0, -28}}, {{6, 0, -28}}});
    o.Layers.push_back(l);

    Layer lod;
    lod.Name = "hull #red 400#";
    lod.Parent = 0;
    AddBox(lod, hull, -6, -3, -32, 6, 3, 32);
    AddBox(lod, hull, -18, -0.5f, 0, 18, 0.5f, 16);
    o.Layers.push_back(lod);
    return WriteObject(o);
}

// A cannon of two parts, the barrel parented to the base, with its pivot
// ("#center#") and muzzle ("#fire#").
std::string CannonObject(float length)
{
    Object o;
    int gun = o.AddSurface(Plain("gun", 0.5f, 0.5f, 0.55f));
    int center = o.AddSurface(Marker("#center#"));
    int fire = o.AddSurface(Marker("#fire#"));
    Layer base, barrel;
    base.Name = "base";
    AddBox(base, gun, -0.8f, 0, -0.8f, 0.8f, 0.6f, 0.8f);
    AddMarks(base, center, {{{0, 0.8f, 0}}});
    barrel.Name = "barrel";
    barrel.Parent = 0;
    AddBox(barrel, gun, -0.2f, 0.6f, -length, 0.2f, 1.0f, 0.2f);
    AddMarks(barrel, fire, {{{0, 0.8f, -length}}});
    o.Layers = {base, barrel};
    return WriteObject(o);
}

const char* const SHIP_SCENE =
    "LWSC\n3\n\nFirstFrame 0\nLastFrame 60\nFramesPerSecond 30\n\n"
    "LoadObjectLayer 1 Objects/demo_ship.lwo\n"
    "\n"
    "LoadObjectLayer 2 Objects/demo_ship.lwo\nParentItem 10000000\n"
    "\n"
    "AddNullObject #anim idle 0 60#\n"
    "\n"
    "AddNullObject #anim dock0 0 30#\n"
    "\n"
    "AddNullObject bridge\nParentItem 10000000\nPivotPosition 0 4 -2\n"
    "Channel 4\n{ Envelope\n  2\n  Key 0 0 0 0 0 0 0 0 0\n  Key 0.5 2 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";

const char* const CONSTS =
    "// Named constants of the demo: scripts write them as #NAME.\n"
    "DEMO_FLAME_SIZE 2.5\n"
    "DEMO_SPARK_LIFE 0.6\n"
    "DEMO_SPARK_SPEED 12\n"
    "end\n";

const char* const RENDERING =
    "// How the demo renders.\n"
    "RENDERING\n"
    "  FOV 60 60 60\n"
    "  ShotFormat bmp\n"
    "RENDERING\n";

const char* const SOUND =
    "// Sound tables of the demo (the viewer plays none of them).\n"
    "SOUNDSYSTEM\n"
    "  MusicFade 2\n"
    "SOUNDSYSTEM\n"
    "SOUNDGROUPS\n"
    "  1 8\n"
    "SOUNDGROUPS\n"
    "SOUNDS\n"
    "  1 1 l \"sounds\\engine.wav\"\n"
    "END\n";

const char* const EFX =
    "// Effects of the demo: the ship's engine flame (200), a boat's (210),\n"
    "// a blinking flare and a burst of sparks.\n"
    "EFX 200\n"
    "  FLARE Type 1 Size #DEMO_FLAME_SIZE Color 1 0.6 0.2 FLARE\n"
    "  Particle \"demo_flame\" 1\n"
    "EFX\n"
    "EFX 210\n"
    "  FLARE Type 1 Size 1 Color 1 0.6 0.2 FLARE\n"
    "EFX\n"
    "EFX 1\n"
    "  FLARE Type 2 Size 1 Color 1 0.2 0.1 FLARE\n"
    "EFX\n"
    "EFX 2\n"
    "  Particle \"demo_sparks\" 0.5\n"
    "  Link 1\n"
    "EFX\n";

const char* const PARTICLES =
    "// Particle systems of the demo.\n"
    "PARTICLE \"demo_spark\" duration #DEMO_SPARK_LIFE END\n"
    "PARTICLE \"demo_flame\" duration 0.4 END\n"
    "PARTICLE \"demo_sparks\" duration 1\n"
    "  EMITTER sphere 1 maxcount [20, 30] period 0.05 velocity #DEMO_SPARK_SPEED EMIT \"demo_spark\" END\n"
    "END\n";

} // namespace

bool MakeDemo(const std::string& root, const std::string& fontFolder, std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    std::string r = root;
    if (!r.empty() && r.back() != '\\' && r.back() != '/')
        r += '\\';
    for (const char* f : {"", "universe", "universe\\engine", "universe\\engine\\particles", "fonts", "art",
                          "art\\scenes", "art\\obj", "art\\textures", "art\\planets", "mod_tools",
                          "mod_tools\\viewer", "mod_tools\\viewer\\obj"}) {
        std::string path = r + f;
        if (!path.empty() && (path.back() == '\\'))
            path.pop_back();
        OsCreateFolder(NativePath(path).c_str());
    }
    struct Text {
        const char* name;
        const char* text;
    } texts[] = {
        {"universe\\consts.ini", CONSTS},
        {"universe\\engine\\rendering.ini", RENDERING},
        {"universe\\engine\\sound.ini", SOUND},
        {"universe\\engine\\efx.ini", EFX},
        {"universe\\engine\\particles\\demo.prt", PARTICLES},
        {"art\\scenes\\demo_ship.lws", SHIP_SCENE},
    };
    for (const Text& t : texts)
        if (!VWriteFile(r + t.name, VCrlf(t.text)))
            return fail(std::string("cannot write ") + t.name);
    if (!VWriteFile(r + "art\\obj\\demo_ship.lwo", ShipObject()))
        return fail("cannot write the ship object");
    // The browser's default cannons: normal, siege and flak.
    const struct {
        const char* name;
        float length;
    } cannons[] = {{"gun_agyu", 2.5f}, {"gun_ostromlezer", 4.0f}, {"gun_flak", 1.5f}};
    for (const auto& c : cannons)
        if (!VWriteFile(r + "mod_tools\\viewer\\obj\\" + c.name + ".lwo", CannonObject(c.length)))
            return fail(std::string("cannot write the cannon ") + c.name);

    const int S = 128;
    struct Picture {
        const char* name;
        int width, height;
        Pixels pixels;
        bool alpha;
    } pictures[] = {
        // Panels with seams: the hull's colour, glow, height and shine.
        {"art\\textures\\demo_hull.tga", S, S,
         Image(S, S, [](int x, int y) { return (x % 32 < 2 || y % 32 < 2) ? 0xFF404850u : 0xFFA0A8B0u + (uint32_t)((x ^ y) & 7); }),
         false},
        {"art\\textures\\demo_hull__lum.tga", S, S, Image(S, S, [](int x, int y) { return (x / 16 + y / 16) % 7 == 0 ? Grey(255) : Grey(0); }), false},
        {"art\\textures\\demo_hull__bump.tga", S, S, Image(S, S, [](int x, int y) { return (x % 32 < 2 || y % 32 < 2) ? Grey(0) : Grey(128); }), false},
        {"art\\textures\\__inscription__.tga", S / 2, S / 2, Image(S / 2, S / 2, [](int x, int y) { return ((x / 8 + y / 8) & 1) ? 0xFFE0E0E0u : 0xFF202060u; }), false},
        {"art\\textures\\__inscription__.tga", S / 2, S / 2,
         Image(S / 2, S / 2, [](int x, int y) { return ((x / 8 + y / 8) & 1) ? 0xFFE0E0E0u : 0xFF202060u; }), false},
        {"art\\textures\\demo_hull__spec.tga", S, S, Image(S, S, [](int x, int y) { return Grey(96 + (x + y) % 64); }), false},
        // A planet: latitude bands with a little noise, lit cities at night.
        {"art\\planets\\demo_planet.tga", 2 * S, S,
         Image(2 * S, S, [](int x, int y) {
             float band = std::sin((float)y * 0.2f) * 0.5f + 0.5f;
             int r = 90 + (int)(band * 100), g = 70 + (int)(band * 60) + ((x * 7 + y * 13) % 9), b = 50;
             return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
         }),
         false},
        {"art\\planets\\demo_planet__night.tga", 2 * S, S, Image(2 * S, S, [](int x, int y) { return ((x * 31 + y * 17) % 97) == 0 ? 0xFFFFE080u : 0xFF000000u; }), false},
        {"art\\planets\\demo_planet__bump.tga", 2 * S, S, Image(2 * S, S, [](int x, int y) { return Grey(128 + (int)(std::sin(x * 0.3f) * std::cos(y * 0.4f) * 60)); }), false},
    };
    for (const Picture& p : pictures) {
        if (!VWriteFile(r + p.name, VTgaBytes(p.width, p.height, p.pixels, p.alpha)))
            return fail(std::string("cannot write ") + p.name);
    }

    std::string fonts = fontFolder;
    if (!fonts.empty() && fonts.back() != '/' && fonts.back() != '\\')
        fonts += '/';
    struct Font {
        const char* ttf;
        const char* tex;
        int height;
    } faces[] = {{"DejaVuSansMono.ttf", "fonts\\ocr.tex", 24}, {"DejaVuSans.ttf", "fonts\\earth.tex", 32}};
    for (const Font& f : faces) {
        VFontMakerOptions options;
        options.PixelHeight = f.height;
        const char* message = nullptr;
        if (!MakeFontFile((fonts + f.ttf).c_str(), NativePath(r + f.tex).c_str(), options, &message))
            return fail(std::string("cannot make ") + f.tex + ": " + (message ? message : "?"));
    }
    return true;
}
