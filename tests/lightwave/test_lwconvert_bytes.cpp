// The converter's output, byte for byte, for a set of generated objects:
// height fields of quads and triangles, several surfaces (double-sided,
// transparent, textured, tagged, mergeable twins), lines and points, layers
// with parents and levels of detail, many small surfaces, and dense
// near-duplicate points.  The recorded hashes pin the bytes that the welding,
// the shadow and decal joins and the polygon split give, so that work on their
// speed cannot change what is written.
//
// The objects use no transcendental functions on either side (integer
// coordinates over powers of two, planar and cubic maps, glossiness 0.5), so
// the bytes are the same in the native and the Windows build.
#include "lwconvert.h"
#include "lwfixtures.h"
#include "mshdecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

using namespace lwfix;

namespace {

struct MemoryFiles : LwFileSource {
    std::string Bytes;
    uint8_t* ReadAll(const char*, size_t* size) override
    {
        uint8_t* copy = new uint8_t[Bytes.size() ? Bytes.size() : 1];
        std::memcpy(copy, Bytes.data(), Bytes.size());
        *size = Bytes.size();
        return copy;
    }
};

struct Random {
    uint32_t State;
    explicit Random(uint32_t seed) : State(seed) {}
    uint32_t Next()
    {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
    // k / 1024 for k in [0, n).
    float Step(uint32_t n) { return (float)(Next() % n) / 1024.0f; }
};

Surf Plain(const std::string& name)
{
    Surf s;
    s.name = name;
    s.glossiness = 0.5f;
    s.smoothing = 1.2f;
    return s;
}

// A w x h height field at `origin`, split into quads and triangle pairs
// (every `quadEvery`-th square a quad), each square on surface
// `surfaceOf(x, y)`.
Layer HeightField(int index, const std::string& name, int w, int h, float origin, uint32_t seed,
                  int quadEvery, int (*surfaceOf)(int, int))
{
    Random r(seed);
    Layer l;
    l.index = index;
    l.name = name;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            l.points.push_back({origin + x * 0.125f, y * 0.125f, r.Step(48)});
    auto at = [w](int x, int y) { return y * w + x; };
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            int s = surfaceOf ? surfaceOf(x, y) : 0;
            if (quadEvery && (x + y) % quadEvery == 0) {
                l.polygons.push_back({at(x, y), at(x, y + 1), at(x + 1, y + 1), at(x + 1, y)});
                l.surfaces.push_back(s);
            } else {
                l.polygons.push_back({at(x, y), at(x, y + 1), at(x + 1, y + 1)});
                l.polygons.push_back({at(x, y), at(x + 1, y + 1), at(x + 1, y)});
                l.surfaces.push_back(s);
                l.surfaces.push_back(s);
            }
        }
    return l;
}

Obj Terrain()
{
    Obj o;
    o.surfs = {Plain("Ground")};
    o.layers = {HeightField(0, "ground", 30, 20, 0, 7, 3, nullptr)};
    return o;
}

int SixWay(int x, int y) { return (x / 4 + 2 * (y / 3)) % 7; }

Obj Surfaces()
{
    Obj o;
    o.clip = "images/plating";  // no extension: the name is the file name
    Surf plain = Plain("Hull");
    Surf twin = Plain("Hull twin");  // equal values: merges into Hull
    Surf doubled = Plain("Fin");
    doubled.sides = 3;
    Surf glass = Plain("Glass");
    glass.transparency = 0.5f;
    Surf planar = Plain("Plating");
    planar.mapped = true;
    planar.projection = 0;
    planar.axis = 2;
    Surf cubic = Plain("Crates");
    cubic.mapped = true;
    cubic.projection = 3;
    Surf boosters = Plain("Engine@boosters");
    Surf blink = Plain("#blink#");
    o.surfs = {plain, twin, doubled, glass, planar, cubic, boosters, blink};

    Layer body = HeightField(0, "body #dock#", 16, 12, 0, 11, 2, SixWay);
    // Lines and points beside the faces, on two surfaces.
    int base = (int)body.points.size();
    for (int i = 0; i < 6; ++i) {
        body.points.push_back({-1.0f, i * 0.25f, 0.5f});
        body.points.push_back({-1.5f, i * 0.25f, 0.5f});
        body.polygons.push_back({base + 2 * i, base + 2 * i + 1});
        body.surfaces.push_back(i % 2);
        body.polygons.push_back({base + 2 * i});
        body.surfaces.push_back(6);
    }
    // Blink lights: two triangles on the tagged surface.
    base = (int)body.points.size();
    body.points.push_back({3, 3, 3});
    body.points.push_back({3.5f, 3, 3});
    body.points.push_back({3, 3.5f, 3});
    body.polygons.push_back({base, base + 1, base + 2});
    body.polygons.push_back({base + 2, base + 1, base});
    body.surfaces.push_back(7);
    body.surfaces.push_back(7);

    Layer wing = HeightField(1, "wing", 10, 8, 3, 12, 4, SixWay);
    wing.parent = 0;
    Layer far = HeightField(2, "body #red 100#", 8, 6, 0, 13, 1, nullptr);
    far.parent = 0;
    Layer farther = HeightField(3, "body #red 300#", 4, 3, 0, 14, 0, nullptr);
    farther.parent = 0;
    o.layers = {body, wing, far, farther};
    return o;
}

int Twelve(int x, int y) { return (x + 3 * y) % 12; }

Obj Many()
{
    Obj o;
    o.surfs.clear();
    for (int i = 0; i < 12; ++i) {
        Surf s = Plain("S" + std::to_string(i));
        s.colour[0] = (float)i / 16.0f;
        s.sides = i % 5 == 0 ? 3 : 1;
        o.surfs.push_back(s);
    }
    for (int layer = 0; layer < 8; ++layer) {
        Layer l = HeightField(layer, "L" + std::to_string(layer), 9, 7, layer * 2.0f,
                              100u + (uint32_t)layer, 3, Twelve);
        if (layer > 0)
            l.parent = (layer - 1) / 2;
        o.layers.push_back(l);
    }
    return o;
}

// Triangles whose corners lie within the weld distance of each other, some
// with the same normal and some flipped, crossing the hash cells.
Obj Dense()
{
    Random r(99);
    Obj o;
    o.surfs = {Plain("Dense")};
    Layer l;
    for (int i = 0; i < 600; ++i) {
        float x = (float)(r.Next() % 64) / 65536.0f, y = (float)(r.Next() % 64) / 65536.0f;
        float z = (float)(r.Next() % 4) / 65536.0f;
        int base = (int)l.points.size();
        l.points.push_back({x, y, z});
        l.points.push_back({x + 0.5f, y, z});
        l.points.push_back({x, y + 0.5f, z});
        if (r.Next() % 3 == 0)
            l.polygons.push_back({base, base + 2, base + 1});
        else
            l.polygons.push_back({base, base + 1, base + 2});
    }
    o.layers = {l};
    return o;
}

uint64_t Fnv(const uint8_t* p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// What the mesh holds, for the cases to show that they cover what they name:
// parts, groups, surface records, special points, shadow faces, decal
// vertices, vertices and indices.
std::string Summary(const mshd::Mesh& m)
{
    size_t groups = 0, surfaces = 0, points = 0, faces = 0, decals = 0;
    for (const mshd::Part& p : m.parts) {
        groups += p.groups.size();
        points += p.points.size();
        faces += p.nf;
        for (const mshd::Group& g : p.groups) {
            surfaces += g.surfaces.size();
            decals += g.decalVertexCount;
        }
    }
    char text[200];
    std::snprintf(text, sizeof text, "%zu %zu %zu %zu %zu %zu %zu %zu", m.parts.size(), groups,
                  surfaces, points, faces, decals, m.vertices.size(), m.indices.size());
    return text;
}

struct Expected {
    const char* what;
    Obj (*make)();
    bool decals, fixedMaterial;
    const char* summary;
    size_t size;
    uint64_t hash;
};

}  // namespace

TEST(LwConvertBytes, GeneratedObjectsKeepTheirBytes)
{
    const Expected cases[] = {
        {"terrain", Terrain, true, false, "1 1 1 0 1102 600 600 3306", 99140,
         0xC7FFE5B6759B696Eull},
        {"surfaces", Surfaces, true, false, "2 4 12 2 480 332 515 1902", 65483,
         0xCC732751230E11A8ull},
        {"surfaces, fixed material, no decals", Surfaces, false, true,
         "2 4 12 2 480 0 515 1902", 52419, 0x8E480DB785C40348ull},
        {"many", Many, true, false, "8 8 96 0 960 504 1920 2880", 197949, 0x4CA781F340DAC563ull},
        {"dense", Dense, true, false, "1 1 1 0 600 135 264 1800", 39898, 0x71A43BF73FCC3914ull},
    };
    for (const Expected& e : cases) {
        MemoryFiles files;
        files.Bytes = e.make().Bytes();
        LwConverter* c = new LwConverter;
        c->Files = &files;
        c->DecalArrays = e.decals;
        c->FixedMaterial = e.fixedMaterial;
        ASSERT_TRUE(c->Convert("obj/generated.lwo")) << e.what << ": " << c->Message;
        size_t size = 0;
        uint8_t* bytes = c->WriteMeshMemory(&size);
        ASSERT_TRUE(bytes) << e.what;
        uint64_t hash = Fnv(bytes, size);
        mshd::Mesh m;
        ASSERT_TRUE(mshd::Decode(std::string((const char*)bytes, size), m)) << e.what;
        EXPECT_EQ(Summary(m), e.summary) << e.what;
        char text[40];
        std::snprintf(text, sizeof text, "0x%016llXull", (unsigned long long)hash);
        EXPECT_EQ(size, e.size) << e.what;
        EXPECT_EQ(hash, e.hash) << e.what << ": " << text;
        delete[] bytes;
        c->Release();
        delete c;
    }
}
