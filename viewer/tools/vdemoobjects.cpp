// The demo's LightWave sources (see vdemoparts.h).
//
// Orientation: the ships fly towards +z.  A flame's direction is the way it
// pushes the ship, so main engines (direction +z) sit at the stern and
// their flames trail towards -z, the brake boosters sit at the bow; the
// side boosters sit on the flank their name gives: "right side" (-x) on
// the +x flank, "top side" (-y) on top.  A booster pair is the nozzle
// first, then a point one unit behind it along the direction.
//
// Marker values (a "#...#" surface; the converter keeps its colour,
// luminosity, diffuse, specularity, reflection, transparency and
// translucency as the set's values 1 to 9, and value 11 is 1 for a
// double-sided surface):
//   blink     colour = light colour, luminosity x 10000 = flare size,
//             diffuse = on time, specularity = off time (seconds)
//   boosters  luminosity = flame size, diffuse below 1 = aux engines,
//             double-sided = an emitter (its flame leaves a trail)
//   slot      diffuse = the cannons' size factor
// A booster surface ("@boosters") makes a surface flame: main when its
// triangles face the stern, aux when its reflection (glow) is above 0.
#include "vdemoparts.h"

#include "vdemowriter.h"

#include <array>
#include <initializer_list>

namespace {

// An object in the making: surfaces with the values the converter reads,
// layers with points and polygons (one corner: a point, two: a line).
struct Surface {
    std::string Name;
    float Colour[3];
    float Diffuse, Luminosity, Specularity, Reflection;
    int Clip = 0;        // 1-based image clip; 0 none
    int Side = 1;        // 1 front, 3 double-sided
    int Projection = 3;  // of the clip: 0 planar, 3 cubic
    float Centre[3] = {0, 0, 0};
    float Size[3] = {8, 8, 8};  // the image repeats every Size units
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

    int Add(const Surface& s)
    {
        Surfs.push_back(s);
        return (int)Surfs.size() - 1;
    }
};

int AddPoint(Layer& l, float x, float y, float z)
{
    l.Points.insert(l.Points.end(), {x, y, z});
    return (int)l.Points.size() / 3 - 1;
}

// A box from (x0, y0, z0) to (x1, y1, z1), six quads facing outwards with
// the surfaces given per face: -z, +z, -y, +y, +x, -x.
void AddBox(Layer& l, std::array<int, 6> surfaces, float x0, float y0, float z0, float x1, float y1, float z1)
{
    const float p[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                           {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    int first = (int)l.Points.size() / 3;
    for (auto& q : p)
        AddPoint(l, q[0], q[1], q[2]);
    const int f[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    for (int k = 0; k < 6; ++k) {
        l.Polygons.push_back({first + f[k][0], first + f[k][1], first + f[k][2], first + f[k][3]});
        l.Surfaces.push_back(surfaces[(size_t)k]);
    }
}

void AddBox(Layer& l, int surface, float x0, float y0, float z0, float x1, float y1, float z1)
{
    AddBox(l, {surface, surface, surface, surface, surface, surface}, x0, y0, z0, x1, y1, z1);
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

// A booster pair as a line: the nozzle, then one unit behind it along the
// direction (the set's direction is first minus second).
void AddBooster(Layer& l, int surface, float x, float y, float z, float dx, float dy, float dz)
{
    int a = AddPoint(l, x, y, z), b = AddPoint(l, x - dx, y - dy, z - dz);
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
        w.Sub("SIDE").U2((uint32_t)s.Side).End();
        if (s.Clip) {
            w.Sub("BLOK").Sub("IMAP").S0("\x80").Sub("CHAN").Id("COLR").End();
            w.Sub("OPAC").U2(0).F4(1.0f).VX(0).End().End();
            w.Sub("TMAP");
            w.Sub("CNTR").F3(s.Centre[0], s.Centre[1], s.Centre[2]).VX(0).End();
            w.Sub("SIZE").F3(s.Size[0], s.Size[1], s.Size[2]).VX(0).End();
            w.End();
            w.Sub("PROJ").U2((uint32_t)s.Projection).End();
            w.Sub("AXIS").U2(1).End();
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

// A textured surface: cubic projection of its clip, `tile` units per repeat.
Surface Textured(const char* name, int clip, float tile, float lum = 0, float glow = 0)
{
    Surface s{name, {1, 1, 1}, 0.8f, lum, 0.3f, glow};
    s.Clip = clip;
    s.Size[0] = s.Size[1] = s.Size[2] = tile;
    return s;
}

// A marker surface with its values (see the top of this file).
Surface Marker(const char* name, float diffuse = 1.0f, float luminosity = 1.0f, float specularity = 0.5f,
               bool doubleSided = false, float r = 1, float g = 0.2f, float b = 0.1f)
{
    Surface s{name, {r, g, b}, diffuse, luminosity, specularity, 0.0f};
    s.Side = doubleSided ? 3 : 1;
    return s;
}

// Blink lights: flare size 3, on 0.3 s of every 1.2 s; the strobe 0.1 of 1.5.
Surface Lamp(const char* name, float r, float g, float b, float on, float off)
{
    return Marker(name, on, 0.0003f, off, false, r, g, b);
}

// The ship: 64 units long (a ship, not a boat), its hull, stern plate and
// engine nozzles textured, an inscription plate on the left flank, a radar on the
// bridge (its own layer, turning in the "def" sequence) and a dock door
// under the hull (its own layer, opening in the "dock0" sequence).  It
// carries every marker set a ship is checked for: blink lights, emitting
// main and aux boosters and two manoeuvre boosters on every side, normal,
// siege and flak weapon slots (two opposite places each, one for the
// siege cannon), the shield and engine angles, a dock and breaching points.
// Layer 2 is the hull's distant level of detail.
std::string ShipObject()
{
    Object o;
    o.Clips = {"images/demo_hull.tga", "images/demo_engine.tga", "images/__inscription__.tga",
               "images/demo_stern.tga"};
    int hull = o.Add(Textured("demo_hull", 1, 16));
    // The stern plate between the main nozzles: what a view from behind
    // sees in its middle.
    Surface sternSurface = Textured("demo_stern", 4, 12);
    sternSurface.Diffuse = 1.0f;
    int stern = o.Add(sternSurface);
    // The nozzles: main (stern-facing, no glow) and aux (glow above 0).
    int engine = o.Add(Textured("engine @boosters", 2, 4, 1.0f));
    int aux = o.Add(Textured("aux engine @boosters", 2, 4, 1.0f, 0.02f));
    Surface plateSurface = Textured("inscription", 3, 1);
    // The plate spans z -10 .. 0 and y -1 .. 1 on the -x flank; read from
    // outside, the text runs towards -z.
    plateSurface.Centre[2] = -5;
    plateSurface.Size[1] = 2;
    plateSurface.Size[2] = -10;
    int plate = o.Add(plateSurface);
    int red = o.Add(Lamp("#blink1#", 1, 0.1f, 0.05f, 0.3f, 0.9f));
    int green = o.Add(Lamp("#blink2#", 0.1f, 1, 0.2f, 0.3f, 0.9f));
    int strobe = o.Add(Lamp("#blink3#", 1, 1, 1, 0.1f, 1.4f));
    int mainBoosters = o.Add(Marker("#boosters1#", 1.5f, 2.0f, 0.5f, true));
    int auxBoosters = o.Add(Marker("#boosters2#", 0.5f, 1.2f, 0.5f, true));
    int steering = o.Add(Marker("#boosters3#", 1.0f, 0.6f));
    int slot1 = o.Add(Marker("#slot1#", 1.2f));
    int slot9 = o.Add(Marker("#slot9#", 1.0f));
    int slot10 = o.Add(Marker("#slot10#", 0.8f));
    int angle14 = o.Add(Marker("#angle14#"));
    int angle15 = o.Add(Marker("#angle15#"));
    int angle16 = o.Add(Marker("#angle16#"));
    int angle17 = o.Add(Marker("#angle17#"));
    int dock0 = o.Add(Marker("#dock0#"));
    int breach = o.Add(Marker("#breach#"));

    Layer l;
    l.Name = "hull";
    AddBox(l, {stern, hull, hull, hull, hull, hull}, -6, -3, -30, 6, 3, 32);  // body
    AddBox(l, hull, -18, -0.5f, -16, 18, 0.5f, 0);  // wings
    AddBox(l, hull, -2, 3, -4, 2, 5, 8);           // bridge
    for (float x : {-5.8f, 4.4f})  // main nozzles on the stern's flanks
        AddBox(l, {engine, hull, hull, hull, hull, hull}, x, -1, -31.5f, x + 1.4f, 1, -30);
    for (float x : {-14.0f, 12.0f})  // aux nozzles on the wings' trailing edge
        AddBox(l, {aux, hull, hull, hull, hull, hull}, x, -0.4f, -17, x + 2, 0.4f, -16);
    {
        int p0 = AddPoint(l, -6.01f, -1, -10), p1 = AddPoint(l, -6.01f, -1, 0), p2 = AddPoint(l, -6.01f, 1, 0),
            p3 = AddPoint(l, -6.01f, 1, -10);
        l.Polygons.push_back({p0, p1, p2, p3});
        l.Surfaces.push_back(plate);
    }

    AddMarks(l, red, {{{-18.2f, 0, -8}}});
    AddMarks(l, green, {{{18.2f, 0, -8}}});
    AddMarks(l, strobe, {{{0, 5.2f, 2}}, {{0, -3.2f, 20}}});
    for (float x : {-5.1f, 5.1f})
        AddBooster(l, mainBoosters, x, 0, -31.5f, 0, 0, 1);
    for (float x : {-13.0f, 13.0f})
        AddBooster(l, auxBoosters, x, 0, -17, 0, 0, 1);
    for (float x : {-2.0f, 2.0f})
        AddBooster(l, steering, x, 0, 32, 0, 0, -1);  // brake
    for (float z : {-24.0f, 24.0f}) {
        AddBooster(l, steering, 6, 0, z, -1, 0, 0);   // right side
        AddBooster(l, steering, -6, 0, z, 1, 0, 0);   // left side
        AddBooster(l, steering, 0, 3, z, 0, -1, 0);   // top side
        AddBooster(l, steering, 0, -3, z, 0, 1, 0);   // bottom side
    }
    // Cannon places p0, p1, p2: the cannon's up is (p2 - p0) x (p1 - p0),
    // its z runs from p0 towards p2 (to the stern, so that a resting
    // barrel points ahead); one place on top, one below.
    AddMarks(l, slot1, {{{0, 3, 16}}, {{-1, 3, 16}}, {{0, 3, 15}}, {{0, -3, 16}}, {{1, -3, 16}}, {{0, -3, 15}}});
    AddMarks(l, slot9, {{{0, 3, 28}}, {{-1, 3, 28}}, {{0, 3, 27}}});
    AddMarks(l, slot10,
             {{{0, 3, -16}}, {{-1, 3, -16}}, {{0, 3, -17}}, {{0, -3, -16}}, {{1, -3, -16}}, {{0, -3, -17}}});
    AddMarks(l, angle14, {{{0, 0, 0}}, {{0, 0, 1}}, {{0, 1, 0}}});
    AddMarks(l, angle15, {{{0, 0, -31.5f}}, {{0, 0, -32.5f}}, {{0, 1, -31.5f}}});
    AddMarks(l, angle16, {{{-13, 0, -17}}, {{-13, 0, -18}}, {{-13, 1, -17}}});
    AddMarks(l, angle17, {{{13, 0, -17}}, {{13, 0, -18}}, {{13, 1, -17}}});
    AddMarks(l, dock0, {{{0, -3, 0}}, {{0, -4, 0}}, {{0, -3, 2}}});
    AddMarks(l, breach, {{{-6, 0, 26}}, {{6, 0, 26}}});
    o.Layers.push_back(l);

    Layer lod;
    lod.Name = "hull #red 400#";
    lod.Parent = 0;
    AddBox(lod, {stern, hull, hull, hull, hull, hull}, -6, -3, -31.5f, 6, 3, 32);
    AddBox(lod, hull, -18, -0.5f, -16, 18, 0.5f, 0);
    o.Layers.push_back(lod);

    Layer radar;  // turns about its mast at (0, 5, 2)
    radar.Name = "radar";
    radar.Parent = 0;
    AddBox(radar, hull, -0.2f, 5, 1.8f, 0.2f, 6, 2.2f);
    AddBox(radar, hull, -1.6f, 6, 1.9f, 1.6f, 6.8f, 2.1f);
    o.Layers.push_back(radar);

    Layer door;  // over the dock; slides aside
    door.Name = "dock door";
    door.Parent = 0;
    AddBox(door, hull, -2, -3.3f, -2, 2, -3, 3);
    o.Layers.push_back(door);
    return WriteObject(o);
}

// A boat: 20 units long, under the boat size: one weapon slot with one
// place, lamps, emitting main boosters and manoeuvre boosters, nothing that
// is only a ship's (angles, docks, breaching points).
std::string BoatObject()
{
    Object o;
    o.Clips = {"images/demo_hull.tga", "images/demo_engine.tga"};
    int hull = o.Add(Textured("demo_hull", 1, 8));
    int engine = o.Add(Textured("engine @boosters", 2, 2, 1.0f));
    int lamps = o.Add(Lamp("#blink1#", 1, 0.8f, 0.3f, 0.2f, 0.8f));
    int mainBoosters = o.Add(Marker("#boosters1#", 1.5f, 1.0f, 0.5f, true));
    int steering = o.Add(Marker("#boosters2#", 1.0f, 0.3f));
    int slot = o.Add(Marker("#slot1#", 0.6f));
    Layer l;
    l.Name = "boat";
    AddBox(l, hull, -3, -1.2f, -9, 3, 1.2f, 10);
    AddBox(l, hull, -1.2f, 1.2f, -2, 1.2f, 2.2f, 4);
    AddBox(l, {engine, hull, hull, hull, hull, hull}, -1.5f, -0.8f, -10.5f, 1.5f, 0.8f, -9);
    AddMarks(l, lamps, {{{-3.1f, 0, -6}}, {{3.1f, 0, -6}}});
    for (float x : {-0.8f, 0.8f})
        AddBooster(l, mainBoosters, x, 0, -10.5f, 0, 0, 1);
    AddBooster(l, steering, 0, 0, 10, 0, 0, -1);
    for (float z : {-6.0f, 6.0f}) {
        AddBooster(l, steering, 3, 0, z, -1, 0, 0);
        AddBooster(l, steering, -3, 0, z, 1, 0, 0);
        AddBooster(l, steering, 0, 1.2f, z, 0, -1, 0);
        AddBooster(l, steering, 0, -1.2f, z, 0, 1, 0);
    }
    AddMarks(l, slot, {{{0, 2.2f, 1}}, {{-1, 2.2f, 1}}, {{0, 2.2f, 0}}});
    o.Layers.push_back(l);
    return WriteObject(o);
}

// A cannon of two parts: the turret (first layer) and the barrel parented
// to it, standing up along +y from the pivot ("#center#") to the muzzle
// ("#fire#"); the cannon's aim turns the turret about y and the barrel
// about x through the pivot.
std::string CannonObject(float width, float length, float bore)
{
    Object o;
    o.Clips = {"images/gun_metal.tga"};
    int gun = o.Add(Textured("gun", 1, 1));
    int center = o.Add(Marker("#center#"));
    int fire = o.Add(Marker("#fire#"));
    const float w = width * 0.5f, pivot = 0.8f * width;
    Layer turret, barrel;
    turret.Name = "turret";
    AddBox(turret, gun, -w, 0, -w, w, 0.6f * width, w);
    AddBox(turret, gun, -0.4f * w, 0.6f * width, -0.4f * w, 0.4f * w, width, 0.4f * w);
    AddMarks(turret, center, {{{0, pivot, 0}}});
    barrel.Name = "barrel";
    barrel.Parent = 0;
    AddBox(barrel, gun, -bore, pivot, -bore, bore, pivot + length, bore);
    AddMarks(barrel, fire, {{{0, pivot + length, 0}}});
    o.Layers = {turret, barrel};
    return WriteObject(o);
}

// Channels of a scene item: position x, y, z (0 to 2), heading (3).
std::string Constant(int channel, float value)
{
    return "Channel " + std::to_string(channel) + "\n{ Envelope\n  1\n  Key " + std::to_string(value) +
           " 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";
}
std::string Linear(int channel, float t0, float v0, float t1, float v1)
{
    return "Channel " + std::to_string(channel) + "\n{ Envelope\n  2\n  Key " + std::to_string(v0) + " " +
           std::to_string(t0) + " 3 0 0 0 0 0 0\n  Key " + std::to_string(v1) + " " + std::to_string(t1) +
           " 3 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";
}

// The ship's scene at 30 frames per second: the hull, its level of detail,
// the radar turning once in 2 s ("def", frames 0 - 60, played looping by
// the browser's key 1) and the dock door sliding open over the dock in 1 s
// ("dock0", frames 90 - 120: the door of dock 0).  The sequences' key times
// do not overlap, so each sequence moves only its own part.
std::string ShipScene()
{
    std::string s = "LWSC\n3\n\nFirstFrame 0\nLastFrame 120\nFramesPerSecond 30\n\n";
    s += "LoadObjectLayer 1 Objects/demo_ship.lwo\n\n";
    s += "LoadObjectLayer 2 Objects/demo_ship.lwo\nParentItem 10000000\n\n";
    s += "LoadObjectLayer 3 Objects/demo_ship.lwo\nParentItem 10000000\nPivotPosition 0 5 2\n";
    s += Constant(0, 0) + Constant(1, 5) + Constant(2, 2) + Linear(3, 0, 0, 2, 6.2831853f) + "\n";
    s += "LoadObjectLayer 4 Objects/demo_ship.lwo\nParentItem 10000000\n";
    s += Linear(0, 3, 0, 4, 4.5f) + "\n";
    s += "AddNullObject #anim def 0 60#\n\n";
    s += "AddNullObject #anim dock0 90 120#\n";
    return s;
}

const char* const BOAT_SCENE =
    "LWSC\n3\n\nFirstFrame 0\nLastFrame 30\nFramesPerSecond 30\n\n"
    "LoadObjectLayer 1 Objects/demo_boat.lwo\n";

}  // namespace

std::vector<VDemoFile> DemoLightWaveFiles()
{
    std::vector<VDemoFile> files = {
        {"art\\scenes\\demo_ship.lws", VCrlf(ShipScene())},
        {"art\\obj\\demo_ship.lwo", ShipObject()},
        {"art\\scenes\\demo_boat.lws", VCrlf(BOAT_SCENE)},
        {"art\\obj\\demo_boat.lwo", BoatObject()},
        // Lone objects in the scenes folder: a normal and a siege cannon.
        {"art\\scenes\\demo_cannon.lwo", CannonObject(1.6f, 2.5f, 0.15f)},
        {"art\\scenes\\demo_siege.lwo", CannonObject(2.6f, 5.0f, 0.3f)},
    };
    // The browser's default cannons: normal, siege and flak.
    files.push_back({"mod_tools\\viewer\\obj\\gun_agyu.lwo", CannonObject(1.6f, 2.5f, 0.15f)});
    files.push_back({"mod_tools\\viewer\\obj\\gun_ostromlezer.lwo", CannonObject(2.6f, 5.0f, 0.3f)});
    files.push_back({"mod_tools\\viewer\\obj\\gun_flak.lwo", CannonObject(1.2f, 1.5f, 0.2f)});
    return files;
}
