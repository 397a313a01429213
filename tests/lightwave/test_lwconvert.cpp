// The converter end to end: LWO2 fixtures and scene texts in a scratch
// folder laid out as scenes/ and obj/, converted and written, and the .msh
// read back by the test-side decoder and by the mesh reader.
#include "dmesh.h"
#include "dos.h"
#include "hstest.h"
#include "lwconvert.h"
#include "lwfixtures.h"
#include "mshdecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace lwfix;

namespace {

struct Conversion {
    std::string folder, scenes, obj, out;
    LwConverter* c = new LwConverter;
    mshd::Mesh m;
    std::string bytes;

    explicit Conversion(const char* tag)
    {
        folder = HsScratchFolder(tag);
        scenes = folder + HsSep() + "scenes" + HsSep();
        obj = folder + HsSep() + "obj" + HsSep();
        OsCreateFolder(scenes.c_str());
        OsCreateFolder(obj.c_str());
        out = folder + HsSep() + "out.msh";
        c->DecalArrays = 1;
    }
    ~Conversion()
    {
        c->Release();
        delete c;
    }
    void Object(const std::string& name, const Obj& o) { HsWriteFile(obj + name, o.Bytes()); }
    // Converts `source` (a path below the folder) and writes the mesh.
    bool Convert(const std::string& source)
    {
        if (!c->Convert(source.c_str()))
            return false;
        if (!c->WriteMesh(out.c_str()))
            return false;
        bytes = HsReadFile(out);
        return mshd::Decode(bytes, m);
    }
    bool Scene(const std::string& text)
    {
        HsWriteFile(scenes + "s.lws", Crlf(text));
        return Convert(scenes + "s.lws");
    }
    bool Lone(const Obj& o)
    {
        Object("lone.lwo", o);
        return Convert(obj + "lone.lwo");
    }
};

// The mesh reader of the engine loads the written bytes.
DMesh* ReadBack(const std::string& bytes)
{
    DMeshReadOptions options;
    return MeshFromMemory("converted", bytes.data(), bytes.size(), options);
}

// The header of a scene in format 3, before the scene texts of the tests.
#define LWSC3 "LWSC\n3\n\n"

// A scene text and the message its conversion must fail with.
struct FailCase {
    const char* scene;
    const char* message;
};

// Each scene, with `object` as obj/ship.lwo, fails with its message and
// writes nothing.
void ExpectFailures(const Obj& object, const FailCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        Conversion r("fail");
        r.Object("ship.lwo", object);
        EXPECT_FALSE(r.Scene(cases[i].scene)) << cases[i].scene;
        EXPECT_STREQ(r.c->Message, cases[i].message) << cases[i].scene;
        EXPECT_FALSE(HsFileExists(r.out));
    }
}

}  // namespace

TEST(LwConvert, QuadAsLoneObject)
{
    Conversion r("quad");
    Obj o;
    o.layers = {Quad()};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    EXPECT_STREQ(r.c->Message, "");
    const mshd::Mesh& m = r.m;
    EXPECT_EQ(m.magic, std::string("MESH1999J\x0D\x0A\x1A", 12));
    EXPECT_EQ(m.fps, 0);
    ASSERT_EQ(m.parts.size(), 1u);
    ASSERT_EQ(m.nodes.size(), 1u);
    EXPECT_TRUE(m.sequences.empty());
    EXPECT_EQ(m.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(m.vertices.size(), 4u);
    for (const mshd::Vertex& v : m.vertices)
        EXPECT_NEAR(std::fabs(v.n[2]), 1.0f, 1e-6f);
    const mshd::Part& p = m.parts[0];
    EXPECT_EQ(p.id, 1u);
    ASSERT_EQ(p.groups.size(), 1u);
    EXPECT_EQ(p.groups[0].threshold, 0.0f);
    ASSERT_EQ(p.groups[0].surfaces.size(), 1u);  // the line and point passes are removed
    const mshd::Surface& s = p.groups[0].surfaces[0];
    EXPECT_EQ(s.primitive, 2u);
    EXPECT_EQ(s.primitives, 2u);
    EXPECT_EQ(s.vertexCount, 4u);
    EXPECT_EQ(s.firstIndex, 0u);
    EXPECT_FLOAT_EQ(s.diffuse[0], 0.5f * 0.8f);
    EXPECT_FLOAT_EQ(s.diffuse[3], 1.0f);
    EXPECT_FLOAT_EQ(s.emissive[2], 1.0f * 0.1f);
    EXPECT_FLOAT_EQ(s.specular[0], 0.5f);
    EXPECT_FLOAT_EQ(s.power, 64.0f);  // glossiness 0.4
    EXPECT_EQ(s.option, 0u);
    // Shadow data: 4 positions, 5 edges (one shared), 2 faces.
    EXPECT_EQ(p.np, 4u);
    EXPECT_EQ(p.ne, 5u);
    EXPECT_EQ(p.nf, 2u);
    // Decal arrays: the quad faces -z, so both triangles map along Z.
    EXPECT_EQ(p.groups[0].decalVertexCount, 4u);
    EXPECT_EQ(p.groups[0].decalIndexCount, 6u);
    const mshd::Node& n = m.nodes[0];
    EXPECT_EQ(n.id, 0x10000000u);
    EXPECT_EQ(n.parent, 0u);
    EXPECT_EQ(n.part, 1u);
    EXPECT_EQ(n.name, "lone.lwo:1");
    EXPECT_TRUE(n.tracks.empty());

    DMesh* mesh = ReadBack(r.bytes);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->VertexCount, 4);
    EXPECT_EQ(mesh->IndexCount, 6);
    ASSERT_TRUE(mesh->Parts.head);
    EXPECT_EQ(mesh->Parts.head->ShadowFaceCount, 2);
    ASSERT_TRUE(mesh->Nodes.head);
    EXPECT_STREQ(mesh->Nodes.head->Name, "lone.lwo:1");
    EXPECT_EQ(mesh->Nodes.head->Part, mesh->Parts.head);
    delete mesh;
}

TEST(LwConvert, EmptyLayerAndSurfaceNames)
{
    // The default layer and a surface without a name: both read as empty
    // texts, through the "#red" search, the '#' scans and "@boosters".
    Conversion r("empty");
    Obj o;
    o.surfs[0].name = "";
    o.layers = {Quad(0, "")};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    ASSERT_EQ(r.m.parts.size(), 1u);
    EXPECT_EQ(r.m.parts[0].groups[0].surfaces.size(), 1u);
    EXPECT_TRUE(r.m.parts[0].points.empty());
}

TEST(LwConvert, SpecularPowerFollowsGlossiness)
{
    for (float gloss : {0.0f, 0.4f, 1.0f}) {
        Conversion r("gloss");
        Obj o;
        o.surfs[0].glossiness = gloss;
        o.layers = {Quad()};
        ASSERT_TRUE(r.Lone(o)) << r.c->Message;
        EXPECT_FLOAT_EQ(r.m.parts[0].groups[0].surfaces[0].power, std::pow(2.0f, gloss * 10 + 2));
    }
}

TEST(LwConvert, ShadowAndDecalArraysOnlyWhereTheyApply)
{
    struct Case {
        float transparency;
        bool decals;
        uint32_t faces, decalVertices;
    } cases[] = {{0, true, 2, 4}, {0.5f, true, 0, 4}, {0, false, 2, 0}};
    for (const Case& t : cases) {
        Conversion r("arrays");
        r.c->DecalArrays = t.decals;
        Obj o;
        o.surfs[0].transparency = t.transparency;
        o.layers = {Quad()};
        ASSERT_TRUE(r.Lone(o)) << r.c->Message;
        const mshd::Part& p = r.m.parts[0];
        EXPECT_EQ(p.nf, t.faces) << t.transparency;
        EXPECT_EQ(p.np, t.faces ? 4u : 0u);
        EXPECT_EQ(p.groups[0].decalVertexCount, t.decalVertices);
        EXPECT_EQ(p.groups[0].decalIndexCount, t.decals ? 6u : 0u);
        EXPECT_FLOAT_EQ(p.groups[0].surfaces[0].diffuse[3], 1 - t.transparency);
        DMesh* mesh = ReadBack(r.bytes);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->Parts.head->ShadowFaceCount, t.faces);
        EXPECT_EQ(mesh->Parts.head->Groups.head->DecalVertexCount, t.decalVertices);
        delete mesh;
    }
}

TEST(LwConvert, DoubleSidedSurfaceAddsReversedBackFaces)
{
    Conversion r("double");
    Obj o;
    o.surfs[0].sides = 3;
    Layer l;
    l.points = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    l.polygons = {{0, 1, 2}};
    o.layers = {l};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    const mshd::Surface& s = r.m.parts[0].groups[0].surfaces[0];
    EXPECT_EQ(s.primitives, 2u);
    ASSERT_EQ(r.m.vertices.size(), 6u);  // front and back welded apart
    ASSERT_EQ(r.m.indices.size(), 6u);
    // Front (f0, f1, f2); back (b2, b1, b0) with negated normals.
    const auto& v = r.m.vertices;
    const auto& i = r.m.indices;
    for (int k = 0; k < 3; ++k) {
        const mshd::Vertex& f = v[i[k]];
        const mshd::Vertex& b = v[i[5 - k]];
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(f.p[a], b.p[a]);
            EXPECT_EQ(f.n[a], -b.n[a]);
        }
    }
}

TEST(LwConvert, TwinSurfacesMergeOnlyWithTheSameSmoothing)
{
    struct Case {
        float smoothingB;
        size_t surfaces;
    } cases[] = {{0.0f, 1}, {0.5f, 2}};
    for (const Case& t : cases) {
        Conversion r("twins");
        Obj o;
        Surf b = o.surfs[0];
        b.name = "Hull2";
        b.smoothing = t.smoothingB;
        o.surfs.push_back(b);
        Layer l = Quad();
        Layer q = Quad(0, "", 3);
        l.points.insert(l.points.end(), q.points.begin(), q.points.end());
        l.polygons.push_back({4, 5, 6, 7});
        l.surfaces = {0, 1};
        o.layers = {l};
        ASSERT_TRUE(r.Lone(o)) << r.c->Message;
        const auto& g = r.m.parts[0].groups[0];
        ASSERT_EQ(g.surfaces.size(), t.surfaces);
        if (t.surfaces == 1) {
            EXPECT_EQ(g.surfaces[0].primitives, 4u);
            EXPECT_EQ(g.surfaces[0].vertexCount, 8u);
        }
    }
}

TEST(LwConvert, OneTextureUnderTwoExtensionsIsOneSurface)
{
    // "hull.tga" and "hull.png" both name the texture "hull": the field is
    // cleared after the name, so the two surfaces compare equal and merge,
    // and no extension bytes reach the file.
    Conversion r("extensions");
    Obj o;
    o.clip = "images/hull.tga";
    o.clip2 = "maps\\hull.png";
    o.surfs[0].mapped = true;
    o.surfs[0].projection = 0;
    o.surfs[0].axis = 2;
    Surf b = o.surfs[0];
    b.name = "Hull2";
    b.clipIndex = 2;
    o.surfs.push_back(b);
    Layer l = Quad();
    Layer q = Quad(0, "", 3);
    l.points.insert(l.points.end(), q.points.begin(), q.points.end());
    l.polygons.push_back({4, 5, 6, 7});
    l.surfaces = {0, 1};
    o.layers = {l};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    const auto& g = r.m.parts[0].groups[0];
    ASSERT_EQ(g.surfaces.size(), 1u);
    EXPECT_EQ(g.surfaces[0].texture, "hull");
    EXPECT_EQ(g.surfaces[0].primitives, 4u);
    const uint8_t* field = r.c->Frames.head->Materials.head->Record + LWS_TEXTURE;
    EXPECT_EQ(std::string((const char*)field, LWC_TEXTURE_NAME),
              std::string("hull") + std::string(LWC_TEXTURE_NAME - 4, '\0'));
}

TEST(LwConvert, ASecondConversionStartsAfresh)
{
    // One converter for a scene (frames per second, a clip, lights) and
    // then a lone object gives the lone object's bytes exactly, and frees
    // the first conversion's arrays and records (the native build's leak
    // check sees any left).
    Obj o;
    o.layers = {Quad()};
    Conversion fresh("fresh");
    ASSERT_TRUE(fresh.Lone(o)) << fresh.c->Message;
    Conversion r("again");
    r.Object("ship.lwo", o);
    ASSERT_TRUE(r.Scene("LWSC\n3\n\nFramesPerSecond 30\nAddNullObject #anim walk 0 30#\n"
                        "LoadObjectLayer 1 ship.lwo\nLightName Sun\n"))
        << r.c->Message;
    EXPECT_EQ(r.m.fps, 30);
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    EXPECT_EQ(r.bytes, fresh.bytes);
}

namespace {

// A polygon outline in the plane, and how it is placed in 3D.
struct Outline {
    const char* what;
    std::vector<std::vector<float>> corners;  // x, y (and z when given)
    bool fan;  // the fan (0, k, k + 1) is expected unchanged
};

// Vector helpers for the checks below.
void Sub3(const float* a, const float* b, double* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = (double)a[i] - b[i];
}
void Cross3(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

TEST(LwConvert, PolygonsSplitIntoTrianglesThatCoverThemOnce)
{
    // Convex outlines keep the fan, and so does any outline that the fan
    // covers once; the others are cut so that every triangle faces the
    // polygon's way and together they have its area (for a bent outline:
    // its area across its normal).  Each outline is
    // also tilted out of the xy plane, and converted double-sided, whose
    // back triangles must face the other way.
    const Outline outlines[] = {
        {"square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true},
        {"hexagon", {{0, 0}, {-1, 1}, {0, 2}, {1, 2}, {2, 1}, {1, 0}}, true},
        {"twisted quad", {{0, 0, 0}, {0, 1, 0.1f}, {1, 1, 0}, {1, 0, 0.1f}}, true},
        {"dart seen from its tip", {{0, 0}, {-1, 2}, {0, 1}, {1, 2}}, true},
        // Concave, but every corner seen from the first: the fan fits.
        {"L from its outer corner", {{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}}, true},
        {"L from its inner corner", {{1, 1}, {2, 1}, {2, 0}, {0, 0}, {0, 2}, {1, 2}}, true},
        {"L from beside its inner corner", {{1, 2}, {1, 1}, {2, 1}, {2, 0}, {0, 0}, {0, 2}},
         false},
        {"dart seen from a wing", {{-1, 2}, {0, 1}, {1, 2}, {0, 0}}, false},
        {"star", {{0, 3}, {0.7f, 1}, {2.9f, 0.9f}, {1.1f, -0.4f}, {1.8f, -2.4f}, {0, -1.2f},
                  {-1.8f, -2.4f}, {-1.1f, -0.4f}, {-2.9f, 0.9f}, {-0.7f, 1}},
         false},
        {"corner on the first edge", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, false},
        {"comb", {{0, 0}, {0, 3}, {1, 3}, {1, 1}, {2, 1}, {2, 3}, {3, 3}, {3, 1}, {4, 1},
                  {4, 3}, {5, 3}, {5, 0}},
         false},
        {"bent L", {{1, 2, 0.2f}, {1, 1, 0}, {2, 1, 0}, {2, 0, -0.1f}, {0, 0, 0}, {0, 2, 0.2f}},
         false},
    };
    for (const Outline& o : outlines) {
        for (int sides : {1, 3}) {
            Conversion r("split");
            Obj obj;
            obj.surfs[0].sides = sides;
            Layer l;
            std::vector<int> polygon;
            for (const auto& c : o.corners) {
                // Corners clockwise seen from +z as given; tilted about x.
                float z = c.size() > 2 ? c[2] : 0;
                l.points.push_back({c[0], c[1] * 0.8f - z * 0.6f, c[1] * 0.6f + z * 0.8f});
                polygon.push_back((int)polygon.size());
            }
            l.polygons = {polygon};
            obj.layers = {l};
            ASSERT_TRUE(r.Lone(obj)) << o.what << ": " << r.c->Message;
            const size_t n = o.corners.size();
            const auto& s = r.m.parts[0].groups[0].surfaces[0];
            ASSERT_EQ(s.primitives, (n - 2) * (sides == 3 ? 2 : 1)) << o.what;
            // The polygon's area vector from its outline.
            double area[3] = {0, 0, 0};
            for (size_t k = 0; k < n; ++k) {
                double a[3], b[3], x[3];
                Sub3(l.points[k].data(), l.points[0].data(), a);
                Sub3(l.points[(k + 1) % n].data(), l.points[0].data(), b);
                Cross3(a, b, x);
                for (int i = 0; i < 3; ++i)
                    area[i] += x[i] * 0.5;
            }
            double size = std::sqrt(Dot3(area, area));
            double unit[3] = {area[0] / size, area[1] / size, area[2] / size};
            double front = 0, back = 0;
            std::vector<uint16_t> frontIndices;
            for (uint32_t t = 0; t < s.primitives; ++t) {
                const uint16_t* i = &r.m.indices[s.firstIndex + 3 * t];
                double a[3], b[3], x[3];
                Sub3(r.m.vertices[i[1]].p, r.m.vertices[i[0]].p, a);
                Sub3(r.m.vertices[i[2]].p, r.m.vertices[i[0]].p, b);
                Cross3(a, b, x);
                double across = Dot3(x, unit) * 0.5;
                // Double-sided: front and back triangles alternate.
                bool isBack = sides == 3 && t % 2 == 1;
                if (isBack) {
                    EXPECT_LT(across, -1e-4 * size) << o.what << " back triangle " << t;
                    back -= across;
                } else {
                    EXPECT_GT(across, 1e-4 * size) << o.what << " triangle " << t;
                    front += across;
                    frontIndices.insert(frontIndices.end(), i, i + 3);
                }
            }
            EXPECT_NEAR(front, size, 1e-5 * size) << o.what;
            if (sides == 3) {
                EXPECT_NEAR(back, size, 1e-5 * size) << o.what;
            }
            if (o.fan && sides == 1) {
                std::vector<uint16_t> fan;
                for (uint16_t k = 1; k + 1u < n; ++k)
                    fan.insert(fan.end(), {0, k, (uint16_t)(k + 1)});
                EXPECT_EQ(frontIndices, fan) << o.what;
            }
        }
    }
}

TEST(LwConvert, OutlinesWithoutATrueSplitStillGiveTheirTriangles)
{
    // Crossing, flat and repeated outlines have no cut that covers them
    // once; each still gives n - 2 triangles over its own corners.
    const std::vector<std::vector<float>> outlines[] = {
        {{0, 3}, {1.8f, -2.4f}, {-2.9f, 0.9f}, {2.9f, 0.9f}, {-1.8f, -2.4f}},  // pentagram
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1.5f, 0}},                             // all on a line
        {{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}, {0, 0}},                      // repeated corners
        {{0, 0}, {0, 2}, {1, 1}, {2, 2}, {2, 0}, {1, 1}},                      // touching itself
    };
    for (const auto& outline : outlines) {
        Conversion r("odd");
        Obj o;
        Layer l;
        std::vector<int> polygon;
        for (const auto& c : outline) {
            l.points.push_back({c[0], c[1], 0});
            polygon.push_back((int)polygon.size());
        }
        l.polygons = {polygon};
        o.layers = {l};
        ASSERT_TRUE(r.Lone(o)) << r.c->Message;
        const auto& s = r.m.parts[0].groups[0].surfaces[0];
        EXPECT_EQ(s.primitives, outline.size() - 2);
        for (uint32_t k = 0; k < 3 * s.primitives; ++k)
            EXPECT_LT(r.m.indices[s.firstIndex + k], r.m.vertices.size());
    }
}

TEST(LwConvert, CylindricalSeamMovesTheWrappedCorner)
{
    Conversion r("seam");
    Obj o;
    o.surfs[0].mapped = true;  // cylindrical about Y, wrap width 1
    const float a = 0.45f * 2 * 3.14159265f;
    Layer l;
    l.points = {{std::sin(a), 0, -std::cos(a)}, {std::sin(-a), 0, -std::cos(-a)},
                {std::sin(a), 1, -std::cos(a)}};
    l.polygons = {{0, 1, 2}};
    o.layers = {l};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    const auto& s = r.m.parts[0].groups[0].surfaces[0];
    EXPECT_EQ(s.texture, "hull");
    EXPECT_EQ(s.addressU, 2u);  // repeat
    EXPECT_EQ(s.addressV, 3u);  // mirror
    ASSERT_EQ(r.m.vertices.size(), 3u);
    EXPECT_NEAR(r.m.vertices[0].uv[0], 0.95f, 1e-4f);
    EXPECT_NEAR(r.m.vertices[1].uv[0], 1.05f, 1e-4f);  // 0.05 moved across the seam
    EXPECT_NEAR(r.m.vertices[2].uv[0], 0.95f, 1e-4f);
    // Textured surfaces take a white base colour.
    EXPECT_FLOAT_EQ(s.diffuse[0], 0.8f);
}

TEST(LwConvert, PlanarMappedQuadHasTangentAlongUAndBinormalAlongV)
{
    // Planar along Z: u = x + 0.5, v = 0.5 - y, so u grows with x and v
    // falls with y.
    Conversion r("tangent");
    Obj o;
    o.surfs[0].mapped = true;
    o.surfs[0].projection = 0;
    o.surfs[0].axis = 2;
    o.layers = {Quad()};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    ASSERT_EQ(r.m.vertices.size(), 4u);
    for (const mshd::Vertex& v : r.m.vertices) {
        EXPECT_NEAR(v.uv[0], v.p[0] + 0.5f, 1e-6f);
        EXPECT_NEAR(v.uv[1], 0.5f - v.p[1], 1e-6f);
        EXPECT_NEAR(v.t[0], 1.0f, 1e-5f);
        EXPECT_NEAR(v.t[1], 0.0f, 1e-5f);
        EXPECT_NEAR(v.t[2], 0.0f, 1e-5f);
        EXPECT_NEAR(v.bn[0], 0.0f, 1e-5f);
        EXPECT_NEAR(v.bn[1], -1.0f, 1e-5f);
        EXPECT_NEAR(v.bn[2], 0.0f, 1e-5f);
    }
}

TEST(LwConvert, TaggedSurfacesBecomeSpecialPoints)
{
    Conversion r("blink");
    Obj o;
    Surf blink = o.surfs[0];
    blink.name = "#blink#";
    blink.sides = 3;
    Surf boosters = o.surfs[0];
    boosters.name = "engine@boosters";
    o.surfs = {o.surfs[0], blink, boosters};
    Layer l = Quad(0, "hull #slot1# and #dock#");
    l.points.push_back({5, 5, 5});
    l.points.push_back({6, 5, 5});
    l.points.push_back({5, 6, 5});
    l.polygons.push_back({4, 5, 6});
    l.polygons.push_back({0, 1, 4});
    l.surfaces = {0, 1, 2};
    o.layers = {l};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    const mshd::Part& p = r.m.parts[0];
    ASSERT_EQ(p.groups[0].surfaces.size(), 2u);  // Hull and the booster surface, no blink
    EXPECT_EQ(p.groups[0].surfaces[0].option, 0u);
    EXPECT_EQ(p.groups[0].surfaces[1].option, 1u);
    ASSERT_EQ(p.points.size(), 3u);
    EXPECT_EQ(p.points[0].name, "blink");
    EXPECT_EQ(p.points[0].positions, (std::vector<float>{5, 5, 5, 6, 5, 5, 5, 6, 5}));
    EXPECT_FLOAT_EQ(p.points[0].data[4], 0.8f);   // diffuse
    EXPECT_FLOAT_EQ(p.points[0].data[10], 1.0f);  // double-sided
    EXPECT_EQ(p.points[1].name, "slot1");
    EXPECT_TRUE(p.points[1].positions.empty());
    EXPECT_EQ(p.points[2].name, "dock");

    DMesh* mesh = ReadBack(r.bytes);
    ASSERT_TRUE(mesh);
    DMeshPoint* pt = mesh->Parts.head->Points.head;
    ASSERT_TRUE(pt);
    EXPECT_STREQ(pt->Kind, "blink");
    EXPECT_EQ(pt->PositionCount, 3u);
    delete mesh;
}

TEST(LwConvert, WeldingTakesTheFirstMatch)
{
    // C lies within the weld distance of both A and B; it must join A, the
    // earlier one, as a linear search would.
    Conversion r("weld");
    Obj o;
    Layer l;
    const float e = 0.00008f;
    l.points = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0},              // A at 0
                {2 * e, 0, 0}, {2 * e, 1, 0}, {1 + 2 * e, 0, 0},  // B at 2e
                {e, 0, 0}, {e, 1, 0}, {1 + e, 0, 0}};            // C at e
    l.polygons = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    o.layers = {l};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    ASSERT_EQ(r.m.vertices.size(), 6u);
    EXPECT_EQ(r.m.indices[6], r.m.indices[0]);
    EXPECT_EQ(r.m.indices[7], r.m.indices[1]);
    EXPECT_EQ(r.m.indices[8], r.m.indices[2]);
}

TEST(LwConvert, DecalVerticesJoinAtExactlyTheWeldDistance)
{
    // Two triangles 0.0001 apart along z: the mesh vertices stay apart
    // (they must differ by less), the decal vertices join (the mesh
    // library's vertex match takes a difference of 0.0001 as equal; z does
    // not enter the coordinates of a triangle mapped along Z).
    Conversion r("decalweld");
    Obj o;
    Layer l;
    const float d = 0.0001f;
    l.points = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, d}, {0, 1, d}, {1, 0, d}};
    l.polygons = {{0, 1, 2}, {3, 4, 5}};
    o.layers = {l};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    EXPECT_EQ(r.m.vertices.size(), 6u);
    EXPECT_EQ(r.m.parts[0].np, 6u);  // shadow positions also need less than 0.0001
    const mshd::Group& g = r.m.parts[0].groups[0];
    EXPECT_EQ(g.decalVertexCount, 3u);
    EXPECT_EQ(g.decalIndices, (std::vector<uint16_t>{0, 1, 2, 0, 1, 2}));
}

TEST(LwConvert, HashedWeldingEqualsTheLinearFirstMatch)
{
    // Vertices packed so densely that many lie within the weld distance of
    // several earlier ones, across cell boundaries: every index must be the
    // one a linear first-match search over the earlier vertices gives.
    LwConverter* c = new LwConverter;
    c->Vertices = new LwVertex[LWC_MAX_VERTICES];
    ASSERT_TRUE(c->WeldHash.Init(LWC_MAX_VERTICES, 0.001f));
    LwMaterial* m = new LwMaterial;
    m->Converter = c;
    std::vector<LwVertex> all;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xFFFF) / 65536.0f;
    };
    for (int i = 0; i < 4000; ++i) {
        LwVertex v{};
        for (int a = 0; a < 3; ++a)
            v.Position[a] = next() * 0.002f - 0.001f;  // straddles zero and the 0.001 cells
        v.Normal[2] = next() < 0.8f ? 1.0f : -1.0f;
        v.U = next() < 0.9f ? 0.0f : 0.00005f;
        all.push_back(v);
    }
    std::vector<int32_t> reference, stored;
    for (const LwVertex& v : all) {
        int32_t want = -1;
        for (size_t j = 0; j < stored.size() && want < 0; ++j) {
            const LwVertex& o = c->Vertices[stored[j]];
            bool near = true;
            const float* a = &o.Position[0];
            const float* b = &v.Position[0];
            for (int k = 0; k < 8; ++k)  // position, normal, u, v
                near = near && std::fabs(a[k] - b[k]) < 0.0001f;
            if (near)
                want = stored[j];
        }
        int32_t got = m->AddVertex(v);
        if (want < 0) {
            want = (int32_t)stored.size();
            stored.push_back(got);
        }
        ASSERT_EQ(got, want);
    }
    EXPECT_GT(stored.size(), 100u);
    EXPECT_LT(stored.size(), all.size());
    // After a clear nothing earlier is found: the next material welds alone.
    c->WeldHash.Clear();
    int32_t count = c->VertexCount;
    for (const LwVertex& v : all) {
        ASSERT_EQ(m->AddVertex(v), count);
        ASSERT_EQ(m->AddVertex(v), count);
        count = c->VertexCount;
        c->WeldHash.Clear();
    }
    delete m;
    c->Release();
    delete c;
}

TEST(LwConvert, LevelsOfDetailJoinTheirParentsPart)
{
    Conversion r("red");
    Obj o;
    o.layers = {Quad(0, "hull"), Quad(1, "hull #red 300#"), Quad(2, "hull #red 500#"),
                Quad(3, "hull #red#"), Quad(4, "hull #red x#")};
    r.Object("ship.lwo", o);
    ASSERT_TRUE(r.Scene("LWSC\n3\n\nFramesPerSecond 30\n"
                        "LoadObjectLayer 1 Objects/ship.lwo\n"
                        "LoadObjectLayer 2 Objects/ship.lwo\nParentItem 10000000\n"
                        "LoadObjectLayer 3 Objects/ship.lwo\nParentItem 10000000\n"
                        "LoadObjectLayer 4 Objects/ship.lwo\nParentItem 10000000\n"
                        "LoadObjectLayer 5 Objects/ship.lwo\nParentItem 10000000\n"))
        << r.c->Message;
    ASSERT_EQ(r.m.parts.size(), 1u);
    const mshd::Part& p = r.m.parts[0];
    ASSERT_EQ(p.groupCount, 5u);
    EXPECT_EQ(p.groups[0].threshold, 500.0f);
    EXPECT_EQ(p.groups[1].threshold, 300.0f);
    EXPECT_EQ(p.groups[2].threshold, -1.0f);
    EXPECT_EQ(p.groups[3].threshold, -1.0f);  // a separator without a number
    EXPECT_EQ(p.groups[4].threshold, 0.0f);  // the part's own group comes last
    ASSERT_EQ(r.m.nodes.size(), 1u);  // level-of-detail items are not nodes
    EXPECT_EQ(r.m.nodes[0].name, "ship.lwo:1");
    DMesh* mesh = ReadBack(r.bytes);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->Parts.head->Groups.count, 5);
    EXPECT_TRUE(mesh->Parts.head->RelativeDetail);
    delete mesh;
}

TEST(LwConvert, OrderingFailuresNameTheItem)
{
    const FailCase cases[] = {
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nLoadObjectLayer 2 ship.lwo\nParentItem 10000000\n"
         "LoadObjectLayer 2 ship.lwo\nParentItem 10000000\n",
         "\"ship.lwo:2\": LOD layer cloned"},
        {LWSC3 "LoadObjectLayer 2 ship.lwo\n", "\"ship.lwo:2\": LOD layer not parented"},
        {LWSC3 "AddNullObject Null\nLoadObjectLayer 2 ship.lwo\nParentItem 10000000\n",
         "\"ship.lwo:2\": LOD layer parented to a null object"},
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nLoadObjectLayer 2 ship.lwo\nParentItem 10000000\n"
         "LoadObjectLayer 3 ship.lwo\nParentItem 10000001\n",
         "\"ship.lwo:3\": LOD layer parented to a LOD layer"},
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nParentItem 10000001\nLoadObjectLayer 4 ship.lwo\n"
         "ParentItem 10000000\n",
         "\"ship.lwo:1\": bad or circular parenting"},
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nParentItem 10000000\n",
         "\"ship.lwo:1\": bad or circular parenting"},
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nAddNullObject Child\nParentItem 10000005\n",
         "\"Child\": bad or circular parenting"},
        // A child of a level-of-detail layer would have no node to hang from.
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nLoadObjectLayer 2 ship.lwo\nParentItem 10000000\n"
         "AddNullObject Light\nParentItem 10000001\n",
         "\"Light\": bad or circular parenting"},
    };
    Obj o;
    o.layers = {Quad(0, ""), Quad(1, "#red 100#"), Quad(2, "#red 50#"), Quad(3, "other")};
    ExpectFailures(o, cases, sizeof cases / sizeof cases[0]);
}

TEST(LwConvert, SceneChannelsNodesAndClips)
{
    Conversion r("scene");
    Obj o;
    o.layers = {Quad(0, "body")};
    Layer child = Quad(1, "wing", 2);
    child.parent = 0;
    o.layers.push_back(child);
    r.Object("ship.lwo", o);
    ASSERT_TRUE(r.Scene(
        "LWSC\n3\n\nframespersecond 30\n"
        "AddNullObject #anim walk 0 30#\n"
        "LoadObjectLayer 1 Objects\\ship.lwo\n"
        "PivotPosition 1 2 3\nPivotRotation 90 0 180\n"
        "ObjectDissolve (envelope)\n{ Envelope\n  1\n  Key 0.5 1.5 3 0.1 0.2 0.3 0.4 0.5 0.6\n"
        "  Behaviors 1 4\n}\n"
        "PolygonEdgeFlags 1\nPolygonEdgeColor 0.1 0.2 0.3\nMorphTarget 2\n"
        "LoadObjectLayer 2 Objects/ship.lwo\nParentItem 10000001\n"
        "ObjectDissolve 0.5\nPolygonSize 2\n"
        "Channel 0\n{ Envelope\n  2\n  Key 0 0 0 0 0 0 0 0 0\n  Key 4 1 0 0 0 0 0 0 0\n}\n"
        "LightName Sun\nLightIntensity 0.75\nLensFlare\n"
        "LightName #blink#\n"
        "CameraName Cam\nTargetItem 10000001\nZoomFactor 3.2\n"))
        << r.c->Message;
    const mshd::Mesh& m = r.m;
    EXPECT_EQ(m.fps, 30);
    ASSERT_EQ(m.sequences.size(), 1u);
    EXPECT_EQ(m.sequences[0].name, "walk");
    EXPECT_FLOAT_EQ(m.sequences[0].start, 0.0f);
    EXPECT_FLOAT_EQ(m.sequences[0].end, 1.0f);
    ASSERT_EQ(m.nodes.size(), 5u);
    const mshd::Node& body = m.nodes[0];
    EXPECT_EQ(body.id, 0x10000001u);  // the clip line took 0x10000000
    EXPECT_EQ(body.name, "ship.lwo:1");
    EXPECT_EQ(body.pivot[2], 3.0f);
    EXPECT_FLOAT_EQ(body.rest[0], 1.5707963f);
    EXPECT_FLOAT_EQ(body.rest[2], 3.1415927f);
    float edge[3];
    std::memcpy(edge, body.block1, 12);
    EXPECT_FLOAT_EQ(edge[1], 0.2f);
    uint32_t target, edgeFlag;
    std::memcpy(&target, body.block2, 4);
    std::memcpy(&edgeFlag, body.block2 + 4, 4);
    EXPECT_EQ(target, 0x10000001u);
    EXPECT_EQ(edgeFlag, 1u);
    ASSERT_EQ(body.tracks.size(), 2u);
    EXPECT_EQ(body.tracks[0].channel, 10u);
    EXPECT_EQ(body.tracks[0].constant, 0.0f);
    EXPECT_EQ(body.tracks[0].before, 1u);
    EXPECT_EQ(body.tracks[0].after, 4u);
    ASSERT_EQ(body.tracks[0].keys.size(), 1u);
    const mshd::Key& k = body.tracks[0].keys[0];
    EXPECT_EQ(k.value, 0.5f);
    EXPECT_EQ(k.time, 1.5f);
    EXPECT_EQ(k.shape, 3u);
    EXPECT_FLOAT_EQ(k.params[5], 0.6f);
    EXPECT_EQ(k.params[6], 0.0f);
    EXPECT_EQ(body.tracks[1].channel, 11u);  // the default polygon size
    EXPECT_EQ(body.tracks[1].constant, 1.0f);
    const mshd::Node& wing = m.nodes[1];
    EXPECT_EQ(wing.parent, 0x10000001u);
    EXPECT_EQ(wing.part, 2u);
    ASSERT_EQ(wing.tracks.size(), 3u);
    EXPECT_EQ(wing.tracks[0].constant, 0.5f);
    EXPECT_EQ(wing.tracks[1].channel, 11u);
    EXPECT_EQ(wing.tracks[1].constant, 2.0f);
    EXPECT_EQ(wing.tracks[2].channel, 0u);
    EXPECT_EQ(wing.tracks[2].keys.size(), 2u);
    const mshd::Node& sun = m.nodes[2];
    EXPECT_EQ(sun.name, "Sun #__light__#");
    EXPECT_EQ(sun.id, 0x20000000u);
    ASSERT_EQ(sun.tracks.size(), 1u);  // lights get no default polygon size
    EXPECT_EQ(sun.tracks[0].constant, 0.75f);
    std::memcpy(&target, sun.block2, 4);
    EXPECT_EQ(target, 1u);
    EXPECT_EQ(m.nodes[3].name, "#blink#");
    const mshd::Node& cam = m.nodes[4];
    EXPECT_EQ(cam.name, "Cam #__camera__#");
    EXPECT_EQ(cam.id, 0x30000000u);
    ASSERT_EQ(cam.tracks.size(), 1u);
    EXPECT_EQ(cam.tracks[0].channel, 15u);

    DMesh* mesh = ReadBack(r.bytes);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->SequenceCount, 1);
    EXPECT_EQ(mesh->FramesPerSecond, 30);
    DMeshNode* n = mesh->FindNode(0x10000002u);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->Parent, mesh->FindNode(0x10000001u));
    ASSERT_TRUE(n->Tracks[0]);
    EXPECT_EQ(n->Tracks[0]->Keys.KeyCount, 2);
    EXPECT_FLOAT_EQ(n->ChannelValue(0, 1.0f), 4.0f);
    delete mesh;
}

TEST(LwConvert, LongLightAndCameraNamesKeepTheirTags)
{
    Conversion r("longnames");
    Obj o;
    o.layers = {Quad()};
    r.Object("ship.lwo", o);
    const std::string longName(45, 'L');
    ASSERT_TRUE(r.Scene(LWSC3 "LoadObjectLayer 1 ship.lwo\nLightName " + longName +
                        "\nCameraName " + longName + "\n"))
        << r.c->Message;
    ASSERT_EQ(r.m.nodes.size(), 3u);
    EXPECT_EQ(r.m.nodes[1].name, longName.substr(0, 38) + " #__light__#");
    EXPECT_EQ(r.m.nodes[2].name, longName.substr(0, 37) + " #__camera__#");
}

TEST(LwConvert, SceneFailures)
{
    const FailCase cases[] = {
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nChannel 0\nChannel 1\n", "syntax error in scene file"},
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nChannel 0\nLightName x\n", "syntax error in scene file"},
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nChannel 0\n", "syntax error in scene file"},
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nChannel 20\n", "\"ship.lwo:1\": channel 20 out of range (0 to 19)"},
        {LWSC3 "AddNullObject #anim walk 0 30#\n", "\"walk\": animation clip before a FramesPerSecond line"},
        {LWSC3 "FramesPerSecond 30\nAddNullObject #anim averyveryverylongclipname 0 30#\n",
         "\"averyveryverylongclipname\": animation clip name longer than 20 characters"},
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nChannel 0\n{ Envelope\n Key 0 inf 0\n}\n",
         "\"ship.lwo:1\": key time out of range"},
        {"LWSC\n6\nLoadObjectLayer 1 10000000 ship.lwo\n",
         "scene format version 6 is not supported (at most 5)"},
        // What is not a scene, or a scene this reader cannot read whole, is
        // refused instead of giving an empty or partial mesh.
        {"", "not a LightWave scene file"},
        {"\n  \n\t\n", "not a LightWave scene file"},
        {"ply\nformat ascii 1.0\nelement vertex 0\n", "not a LightWave scene file"},
        {"LoadObjectLayer 1 ship.lwo\n", "not a LightWave scene file"},
        {"LWSC\n", "scene format version 0 is not supported (at least 3)"},
        {"LWSC\n2\n\nLoadObject ship.lwo\nObjectMotion (unnamed)\n  9\n  1\n"
         "  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\n",
         "scene format version 2 is not supported (at least 3)"},
        {LWSC3 "LoadObjectLayer 1 missing.lwo\n", "\"missing.lwo\": cannot open object file"},
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nLoadObjectLayer 1 Objects/missing.lwo\n"
               "LoadObjectLayer 1 ship.lwo\n",
         "\"missing.lwo\": cannot open object file"},
        {LWSC3 "LoadObjectLayer 1 ship.lwo\nLoadObjectLayer 7 Objects/ship.lwo\n",
         "\"ship.lwo\": cannot read layer 7"},
    };
    Obj o;
    o.layers = {Quad()};
    ExpectFailures(o, cases, sizeof cases / sizeof cases[0]);
    Conversion r("noscene");
    EXPECT_FALSE(r.Convert(r.scenes + "none.lws"));
    EXPECT_STREQ(r.c->Message, "cannot open scene file");
    Conversion b("binary");  // an object file given as the scene
    HsWriteFile(b.scenes + "s.lws", o.Bytes());
    EXPECT_FALSE(b.Convert(b.scenes + "s.lws"));
    EXPECT_STREQ(b.c->Message, "not a LightWave scene file");
    Conversion l("noobject");
    EXPECT_FALSE(l.Convert(l.obj + "none.lwo"));
    EXPECT_STREQ(l.c->Message, "\"none.lwo\": cannot open object file");
}

TEST(LwConvert, NewerSceneFormatKeepsItsObjects)
{
    Conversion r("lwsc5");
    Obj o;
    o.layers = {Quad()};
    r.Object("ship.lwo", o);
    ASSERT_TRUE(r.Scene("LWSC\n5\n\nFramesPerSecond 25\n"
                        "LoadObjectLayer 1 10000000 Objects/ship.lwo\n"
                        "AddNullObject 10000001 Null\nParentItem 10000000\n"))
        << r.c->Message;
    ASSERT_EQ(r.m.nodes.size(), 2u);
    EXPECT_EQ(r.m.nodes[0].name, "ship.lwo:1");
    EXPECT_EQ(r.m.nodes[1].name, "Null");
    EXPECT_EQ(r.m.nodes[1].parent, 0x10000000u);
}

TEST(LwConvert, LoneObjectLayersKeepTheirParents)
{
    Conversion r("layers");
    Obj o;
    Layer b = Quad(1, "", 2);
    b.parent = 0;
    o.layers = {Quad(0), b};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    ASSERT_EQ(r.m.nodes.size(), 2u);
    EXPECT_EQ(r.m.nodes[0].name, "lone.lwo:1");
    EXPECT_EQ(r.m.nodes[1].name, "lone.lwo:2");
    EXPECT_EQ(r.m.nodes[1].id, 0x10000001u);
    EXPECT_EQ(r.m.nodes[1].parent, 0x10000000u);
}

TEST(LwConvert, LinesAndPointsBesideTriangles)
{
    // A quad, one two-corner line and more one-point polygons than the
    // triangles have indices: every pass keeps its own surface record, and
    // the mesh reader (which draws from the index array whenever there is
    // one) loads it with each point surface's indices naming its points.
    Conversion r("points");
    Obj o;
    Layer l = Quad();
    l.points.push_back({3, 0, 0});
    l.points.push_back({3, 1, 0});
    l.polygons.push_back({4, 5});
    for (int i = 0; i < 10; ++i) {
        l.points.push_back({5, (float)i, 0});
        l.polygons.push_back({6 + i});
    }
    o.layers = {l};
    ASSERT_TRUE(r.Lone(o)) << r.c->Message;
    const auto& g = r.m.parts[0].groups[0];
    ASSERT_EQ(g.surfaces.size(), 3u);
    const mshd::Surface& tri = g.surfaces[0];
    const mshd::Surface& line = g.surfaces[1];
    const mshd::Surface& pts = g.surfaces[2];
    EXPECT_EQ(tri.primitive, 2u);
    EXPECT_EQ(line.primitive, 1u);
    EXPECT_EQ(pts.primitive, 0u);
    EXPECT_EQ(line.primitives, 1u);
    EXPECT_EQ(line.vertexCount, 2u);
    EXPECT_EQ(line.firstIndex, 6u);
    EXPECT_EQ(pts.primitives, 10u);
    EXPECT_EQ(pts.vertexCount, 10u);
    EXPECT_EQ(pts.lowest, 6u);
    ASSERT_LE(pts.firstIndex + pts.primitives, r.m.indices.size());
    for (uint32_t k = 0; k < pts.primitives; ++k) {
        uint16_t v = r.m.indices[pts.firstIndex + k];
        ASSERT_LT(v, r.m.vertices.size());
        EXPECT_EQ(r.m.vertices[v].p[0], 5.0f);
        EXPECT_EQ(r.m.vertices[v].p[1], (float)k);
    }
    // Lines and points cast no shadow; the tangents of lines stay zero.
    EXPECT_EQ(r.m.parts[0].nf, 2u);
    EXPECT_EQ(r.m.vertices[4].t[0], 0.0f);
    DMesh* mesh = ReadBack(r.bytes);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->Parts.head->Groups.head->Surfaces.count, 3);
    delete mesh;
}

TEST(LwConvert, RoomsThatOverflowFailWithAMessage)
{
    // 70,000 one-point polygons need more vertices than 16-bit indices reach.
    Conversion r("room");
    Obj o;
    Layer l;
    for (int i = 0; i < 70000; ++i) {
        l.points.push_back({(float)i, 0, 0});
        l.polygons.push_back({i});
    }
    o.layers = {l};
    EXPECT_FALSE(r.Lone(o));
    EXPECT_STREQ(r.c->Message, "\"lone.lwo:1\": more than 65536 vertices");

    Conversion big("corners");
    Obj p;
    Layer g;
    std::vector<int> poly;
    for (int i = 0; i < 101; ++i) {
        g.points.push_back({std::cos(i * 0.06f), std::sin(i * 0.06f), 0});
        poly.push_back(i);
    }
    g.polygons = {poly};
    p.layers = {g};
    EXPECT_FALSE(big.Lone(p));
    EXPECT_STREQ(big.c->Message, "\"lone.lwo:1\": a polygon with 101 corners (at most 100)");
}

TEST(LwConvert, WritingFailsCleanly)
{
    Conversion r("write");
    Obj o;
    o.layers = {Quad()};
    r.Object("a.lwo", o);
    ASSERT_TRUE(r.c->Convert((r.obj + "a.lwo").c_str()));
    std::string missing = r.folder + HsSep() + "nofolder" + HsSep() + "a.msh";
    EXPECT_FALSE(r.c->WriteMesh(missing.c_str()));
    EXPECT_STREQ(r.c->Message, "cannot create output file");
    // A good write replaces an old file only when complete, and leaves no
    // temporary file behind.
    HsWriteFile(r.out, "old");
    ASSERT_TRUE(r.c->WriteMesh(r.out.c_str()));
    EXPECT_NE(HsReadFile(r.out), "old");
    EXPECT_FALSE(HsFileExists(r.out + ".part"));
}

TEST(LwListScene, ListsEachObjectOnce)
{
    std::string folder = HsScratchFolder("list");
    std::string scene = folder + HsSep() + "s.lws";
    HsWriteFile(scene, Crlf("LWSC\n3\nLoadObjectLayer 1 obj\\A.LWO\nLoadObjectLayer 2 a.lwo\n"
                            "loadobjectlayer 1 Objects/b.lwo\n"));
    char dir[LWC_PATH];
    char names[4][LWC_LIST_NAME];
    int32_t count = -1;
    ASSERT_TRUE(LwListSceneObjects(scene.c_str(), dir, names, 4, &count));
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(names[0], "A.LWO");
    EXPECT_STREQ(names[1], "b.lwo");
    EXPECT_EQ(std::string(dir), folder + HsSep() + "..\\obj\\");
    EXPECT_FALSE(LwListSceneObjects(scene.c_str(), dir, names, 1, &count));  // no room
    EXPECT_FALSE(LwListSceneObjects((folder + HsSep() + "none.lws").c_str(), dir, names, 4, &count));
}
