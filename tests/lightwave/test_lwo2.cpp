// The LWO2 reader: layers, points, polygons, tags, vertex maps, bounding
// boxes, the derived data, and damaged files.
#include "hstest.h"
#include "lwlocal.h"
#include "lwwriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {
// Passes data and length rather than a C string, since the chunks hold zero bytes. The object
// returned belongs to the caller, so the tests hand it to an ObjectPtr or expect it to be null.
// The two optional outputs receive the chunk ID and file position of a failed load.
LwObject* LoadBytes(const std::string& b, uint32_t* id = nullptr, int32_t* pos = nullptr)
{
    return LwObject::LoadMemory(b.data(), b.size(), id, pos);
}

// Owns one loaded object and frees it at the end of the scope, also when an ASSERT macro returns
// early from the test. Loads that are expected to fail are wrapped too, so LwObject::Free gets a
// null pointer there and has to accept it.
struct ObjectPtr {
    LwObject* p;
    explicit ObjectPtr(LwObject* o) : p(o) {}
    ~ObjectPtr() { LwObject::Free(p); }
    LwObject* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Wraps the chunks that `body` writes in one LWO2 form and returns the bytes. Each Chunk or Sub
// opened in `body` needs its own End there, because the End here is meant to close the form and
// not a chunk left open.
std::string Lwo2(const std::function<void(LwTestWriter&)>& body)
{
    LwTestWriter w;
    w.Form("LWO2");
    body(w);
    w.End();
    return w.Bytes;
}

// Writes one PNTS chunk of three floats, 12 bytes, per point. A second call writes a second chunk,
// which the reader appends to the points of the same layer.
void Points(LwTestWriter& w, const std::vector<std::array<float, 3>>& p)
{
    w.Chunk("PNTS");
    for (auto& q : p)
        w.F3(q[0], q[1], q[2]);
    w.End();
}

// Writes one POLS chunk of type FACE. The corner count and the flags share a 16-bit word, so
// `flags` may only use bits above the count: three corners with 0x8000 are written as 0x8003.
void Faces(LwTestWriter& w, const std::vector<std::vector<int>>& faces, uint32_t flags = 0)
{
    w.Chunk("POLS").Id("FACE");
    for (auto& f : faces) {
        w.U2((uint32_t)f.size() | flags);
        for (int i : f)
            w.VX((uint32_t)i);
    }
    w.End();
}

// Returns the layer at place `n` in the list, counted from 0, which need not be its Index. With n
// = 0 the loop ends at once and gives the head; past the end of the list the result is null.
LwLayer* LayerAt(LwObject* o, int n)
{
    LwLayer* l = o->Layers.head;
    while (n-- && l)
        l = l->next;
    return l;
}
} // namespace

TEST(LwLoad, CubeFromFileAndDerivedData)
{
    std::string dir = HsScratchFolder("lwcube");
    std::string path = dir + HsSep() + "cube.lwo";
    ASSERT_TRUE(HsWriteFile(path, LwTestCube()));
    ObjectPtr o(LwObject::Load(path.c_str(), nullptr, nullptr));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->LayerCount, 1);
    LwLayer* l = o->Layers.head;
    EXPECT_STREQ(l->Name, "cube");
    EXPECT_EQ(l->Parent, -1);
    ASSERT_EQ(l->Points.Count, 8);
    ASSERT_EQ(l->Polygons.Count, 6);
    EXPECT_EQ(l->Polygons.CornerCount, 24);
    // Bounds holds the least x, y, z first and then the greatest x, y, z.
    const float box[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(l->Bounds[i], box[i]);
    // Face 0 (bottom) has the normal (0, 0, -1) from its first two edges.
    EXPECT_FLOAT_EQ(l->Polygons.Polygons[0].Normal[2], -1.0f);
    EXPECT_EQ(l->Polygons.Polygons[0].Type, LwId("FACE"));
    // The 24 corners of the six quads fall on 8 points, so each point is shared by 24 / 8 = 3
    // faces.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(l->Points.Points[i].PolygonCount, 3);
    // Point 0 lies on faces 0, 2 and 5, listed in ascending order.
    EXPECT_EQ(std::vector<int>(l->Points.Points[0].Polygons, l->Points.Points[0].Polygons + 3),
              (std::vector<int>{0, 2, 5}));
    ASSERT_EQ(o->SurfaceCount, 1);
    // Compares pointers, not names: a polygon refers to the surface in the object's own list and
    // holds no copy of it.
    EXPECT_EQ(l->Polygons.Polygons[3].Surface, o->Surfaces.head);
    // Without smoothing every corner keeps its face's normal.
    const LwPolygonCorner& c = l->Polygons.Polygons[0].Corners[0];
    EXPECT_FLOAT_EQ(c.Normal[2], -1.0f);
    EXPECT_EQ(c.Normal[0], 0.0f);

    // A file that cannot be opened gives null, with both failure outputs left out by the caller.
    EXPECT_EQ(LwObject::Load((dir + HsSep() + "missing.lwo").c_str(), nullptr, nullptr), nullptr);
}

TEST(LwLoad, SmoothingAcrossTheCube)
{
    // 1.6 rad is above the 90 degrees between neighbouring faces: each
    // corner averages its three faces.
    ObjectPtr o(LoadBytes(LwTestCube(1.6f)));
    ASSERT_TRUE(o);
    const LwPolygonCorner& c = o->Layers.head->Polygons.Polygons[0].Corners[0];  // point 0
    // The three faces at point 0 have the normals (-1, 0, 0), (0, -1, 0) and (0, 0, -1). Their sum
    // (-1, -1, -1) has the length sqrt(3), so each component of the unit normal is -1 / sqrt(3),
    // about -0.577.
    const float k = -1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(c.Normal[0], k, 1e-6);
    EXPECT_NEAR(c.Normal[1], k, 1e-6);
    EXPECT_NEAR(c.Normal[2], k, 1e-6);
}

TEST(LwLoad, SmoothingAngleAndGroups)
{
    // Two triangles sharing the edge from (0,0,0) to (1,0,0), hinged so that
    // their normals lie `angle` apart; the surface smooths at 1.0 rad.
    auto make = [](float angle, bool sameGroup) {
        // The first triangle lies in the plane z = 0 and has the normal (0, 0, 1). The second has
        // its free corner at (0, c, s), so its normal is (0, -s, c). The dot product of the two is
        // c = cos(angle), which makes the hinge angle the angle between the normals.
        float c = std::cos(angle), s = std::sin(angle);
        return Lwo2([&](LwTestWriter& w) {
            w.Chunk("TAGS").S0("S").S0("g1").S0("g2").End();
            Points(w, {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, c, s}}});
            Faces(w, {{0, 1, 2}, {0, 1, 3}});
            // The pairs are polygon, tag: polygon 0 gets tag 1 (g1), polygon 1 gets tag 1 or 2.
            // There is no SURF pair, so the test relies on both polygons taking tag 0, the surface
            // S, whose smoothing limit is written below.
            w.Chunk("PTAG").Id("SMGP").VX(0).VX(1).VX(1).VX(sameGroup ? 1 : 2).End();
            w.Chunk("SURF").S0("S").S0("").Sub("SMAN").F4(1.0f).End().End();
        });
    };
    // One case lies below the 1.0 rad limit, one above it, and one below it but across two
    // smoothing groups. Only the first may blend, which shows that the angle and the group must
    // both agree.
    struct Case {
        float angle;
        bool sameGroup;
        bool shared;
    } cases[] = {{0.9f, true, true}, {1.1f, true, false}, {0.9f, false, false}};
    for (const Case& k : cases) {
        ObjectPtr o(LoadBytes(make(k.angle, k.sameGroup)));
        ASSERT_TRUE(o);
        LwLayer* l = o->Layers.head;
        const LwPolygon& a = l->Polygons.Polygons[0];
        const LwPolygon& b = l->Polygons.Polygons[1];
        const float* na = a.Corners[0].Normal;  // point 0 in both
        const float* nb = b.Corners[0].Normal;
        bool same = std::fabs(na[0] - nb[0]) < 1e-6 && std::fabs(na[1] - nb[1]) < 1e-6 &&
                    std::fabs(na[2] - nb[2]) < 1e-6;
        EXPECT_EQ(same, k.shared) << k.angle << " " << k.sameGroup;
        // An unshared corner must keep exactly its own face's normal. Both vectors have length 1,
        // so a dot product of 1 means the same direction.
        if (!k.shared) {
            EXPECT_NEAR(LwDot(na, a.Normal), 1.0f, 1e-6);
        } else {
            // The shared normal is the unit vector along the sum of the two face normals. At 0.9
            // rad the sum is about (0, -0.783, 1.622), which normalises to (0, -0.435, 0.900),
            // halfway between the faces.
            float sum[3] = {a.Normal[0] + b.Normal[0], a.Normal[1] + b.Normal[1], a.Normal[2] + b.Normal[2]};
            LwNormalize(sum);
            EXPECT_NEAR(LwDot(na, sum), 1.0f, 1e-6);
        }
    }
}

TEST(LwLoad, LayersAndParents)
{
    // No LAYR: one implicit layer.
    ObjectPtr none(LoadBytes(Lwo2([](LwTestWriter& w) { Points(w, {{{1, 2, 3}}}); })));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->LayerCount, 1);
    EXPECT_EQ(none->Layers.count, 1);
    EXPECT_EQ(none->Layers.head->Index, 0);
    EXPECT_EQ(none->Layers.head->Parent, -1);

    ObjectPtr o(LoadBytes(Lwo2([](LwTestWriter& w) {
        // The fields are number, flags, pivot, name and an optional parent. This chunk ends after
        // the name, and Parent must then read as -1, the value for no parent, and not as 0, which
        // would name a layer.
        w.Chunk("LAYR").U2(0).U2(1).F3(1, 2, 3).S0("hull").End();  // no parent field
        Points(w, {{{0, 0, 0}}});
        w.Chunk("LAYR").U2(1).U2(0).F3(0, 0, 0).S0("turret").U2(0).End();
        Points(w, {{{5, 5, 5}}, {{6, 6, 6}}});
        // The number 4 leaves a gap after 0 and 1. Index keeps the number from the file while the
        // layer is third in the list, so a layer's place in the list cannot stand in for its
        // Index.
        w.Chunk("LAYR").U2(4).U2(0).F3(0, 0, 0).S0("").U2(1).End();
    })));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->LayerCount, 3);
    LwLayer* a = LayerAt(o.p, 0);
    LwLayer* b = LayerAt(o.p, 1);
    LwLayer* c = LayerAt(o.p, 2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->Parent, -1);
    EXPECT_EQ(a->Flags, 1);
    EXPECT_EQ(a->Pivot[2], 3.0f);
    EXPECT_EQ(b->Index, 1);
    EXPECT_EQ(b->Parent, 0);
    EXPECT_STREQ(b->Name, "turret");
    // Points go to the layer of the latest LAYR chunk: one point to the first layer, two to this
    // one.
    EXPECT_EQ(b->Points.Count, 2);
    EXPECT_EQ(c->Index, 4);
    EXPECT_EQ(c->Parent, 1);
    // An empty name is stored as a null pointer, not as an empty string, so code that uses Name
    // has to check for null.
    EXPECT_EQ(c->Name, nullptr);
    EXPECT_EQ(c->Bounds[0], 0.0f);  // no points: the box stays zero
    EXPECT_EQ(b->Bounds[0], 5.0f);
    EXPECT_EQ(b->Bounds[3], 6.0f);
}

TEST(LwLoad, RepeatedPointAndPolygonChunks)
{
    ObjectPtr o(LoadBytes(Lwo2([](LwTestWriter& w) {
        w.Chunk("TAGS").S0("A").End();
        Points(w, {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}});
        Faces(w, {{0, 1, 2}});
        Points(w, {{{0, 0, 5}}, {{1, 0, 5}}, {{0, 1, 5}}, {{1, 1, 5}}});
        // Indices after the second PNTS refer to its points; 0x8000 is a flag.
        Faces(w, {{0, 1, 2}, {1, 3, 2}}, 0x8000);
        w.Chunk("TAGS").S0("B").End();
        // Polygon and tag indices are relative to the latest POLS and TAGS.
        w.Chunk("PTAG").Id("SURF").VX(1).VX(0).End();
        // Polygon 7 and tag 7 are both out of range here. The load still succeeds, so a tag type
        // that is not known has to be passed over before its indices are checked.
        w.Chunk("PTAG").Id("COLR").VX(7).VX(7).End();  // unknown tag types are skipped
    })));
    ASSERT_TRUE(o);
    LwLayer* l = o->Layers.head;
    ASSERT_EQ(l->Points.Count, 7);
    EXPECT_EQ(l->Points.Points[4].Position[0], 1.0f);
    ASSERT_EQ(l->Polygons.Count, 3);
    // Polygon 0 comes from the first POLS chunk, polygons 1 and 2 from the second. The last face
    // was written as {1, 3, 2} after three earlier points, so it must refer to points 4, 6 and 5.
    const LwPolygon& p2 = l->Polygons.Polygons[2];
    EXPECT_EQ(p2.CornerCount, 3);
    EXPECT_EQ(p2.Flags, 0x8000);
    EXPECT_EQ(p2.Corners[0].Point, 4);
    EXPECT_EQ(p2.Corners[1].Point, 6);
    // The corner array grew: the first polygon still sees its own corners.
    EXPECT_EQ(l->Polygons.Polygons[0].Corners, l->Polygons.Corners);
    EXPECT_EQ(l->Polygons.Polygons[0].Corners[2].Point, 2);
    EXPECT_EQ(l->Polygons.Polygons[1].Corners, l->Polygons.Corners + 3);
    EXPECT_EQ(l->Polygons.Polygons[0].Flags, 0);
    // The PTAG pair was polygon 1, tag 0. One polygon and one tag came before the latest POLS and
    // TAGS chunks, so it means polygon 1 + 1 = 2 and tag 0 + 1 = 1, which is B. Polygon 0 has no
    // pair and falls back to the first tag, A.
    EXPECT_STREQ(p2.Surface->Name, "B");
    EXPECT_STREQ(l->Polygons.Polygons[0].Surface->Name, "A");
    EXPECT_EQ(o->SurfaceCount, 2);  // both made with the defaults
    EXPECT_FLOAT_EQ(p2.Surface->Colour.Rgb[1], 0.78431f);
}

TEST(LwLoad, OtherPolygonTypesAndFirstSurfaceOfAName)
{
    ObjectPtr o(LoadBytes(Lwo2([](LwTestWriter& w) {
        w.Chunk("TAGS").S0("Same").End();
        Points(w, {{{0, 0, 0}}, {{1, 0, 0}}});
        w.Chunk("POLS").Id("CURV").U2(2).VX(0).VX(1).End();
        w.Chunk("POLS").Id("BONE").U2(1).VX(1).End();
        w.Chunk("SURF").S0("Same").S0("").Sub("DIFF").F4(0.25f).VX(0).End().End();
        w.Chunk("SURF").S0("Same").S0("").Sub("DIFF").F4(0.75f).VX(0).End().End();
    })));
    ASSERT_TRUE(o);
    LwLayer* l = o->Layers.head;
    EXPECT_EQ(l->Polygons.Polygons[0].Type, LwId("CURV"));
    EXPECT_EQ(l->Polygons.Polygons[1].Type, LwId("BONE"));
    EXPECT_EQ(l->Polygons.Polygons[0].Normal[0], 0.0f);  // fewer than 3 corners
    // Two surfaces share the name, with diffuse 0.25 and 0.75. The lookup by name must stop at the
    // first match, so the later one never replaces it for the polygons.
    EXPECT_EQ(l->Polygons.Polygons[1].Surface->Diffuse.Value, 0.25f);
}

TEST(LwLoad, BoundingBoxes)
{
    // Writes a box whose six values are all `v` around points that span (-1, -2, -3) to (4, 5, 6),
    // so a box taken from the file can be told from one worked out from the points.
    auto make = [](float v) {
        return Lwo2([v](LwTestWriter& w) {
            Points(w, {{{-1, -2, -3}}, {{4, 5, 6}}});
            w.Chunk("BBOX").F3(v, v, v).F3(v, v, v).End();
        });
    };
    ObjectPtr zero(LoadBytes(make(0)));
    // A box of zeros counts as not given and is rebuilt from the points: least z is -3 and
    // greatest y is 5.
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->Layers.head->Bounds[2], -3.0f);
    EXPECT_EQ(zero->Layers.head->Bounds[4], 5.0f);
    ObjectPtr given(LoadBytes(make(9)));
    ASSERT_TRUE(given);
    // A box with other values is kept as written, even though this one does not enclose the
    // layer's points.
    EXPECT_EQ(given->Layers.head->Bounds[2], 9.0f);
}

TEST(LwLoad, VertexMapsLinkPointsAndCorners)
{
    ObjectPtr o(LoadBytes(Lwo2([](LwTestWriter& w) {
        Points(w, {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}}});
        Faces(w, {{0, 1, 2}, {1, 3, 2}});
        // Each VMAP entry is a point index followed by as many floats as the dimension says, here
        // two. The PICK map below has dimension 0, so its entry is the index alone and the map
        // only marks which points belong to it.
        w.Chunk("VMAP").Id("TXUV").U2(2).S0("uv");
        w.VX(0).F4(0).F4(0).VX(1).F4(1).F4(0).VX(2).F4(0).F4(1).End();
        w.Chunk("VMAP").Id("PICK").U2(0).S0("sel").VX(2).End();
        // Per-polygon: point 2 in polygon 1 (its corner 2), and an entry whose
        // point is not on its polygon (ignored).
        w.Chunk("VMAD").Id("TXUV").U2(2).S0("uv").VX(2).VX(1).F4(0.5f).F4(0.5f);
        // Polygon 1 has the points 1, 3 and 2, so this entry for point 0 matches none of its
        // corners. It is in range and leaves no reference behind, and the load does not fail.
        w.VX(0).VX(1).F4(9).F4(9).End();
    })));
    ASSERT_TRUE(o);
    LwLayer* l = o->Layers.head;
    ASSERT_EQ(l->VertexMapCount, 3);
    LwVertexMap* uv = l->VertexMaps.head;
    EXPECT_STREQ(uv->Name, "uv");
    EXPECT_EQ(uv->Type, LwId("TXUV"));
    EXPECT_EQ(uv->EntryCount, 3);
    EXPECT_EQ(uv->Values[1][0], 1.0f);
    EXPECT_EQ(uv->Values[2][1], 1.0f);
    LwVertexMap* pick = uv->next;
    EXPECT_EQ(pick->Dimension, 0);
    EXPECT_EQ(pick->EntryCount, 1);
    LwVertexMap* vmad = pick->next;
    EXPECT_EQ(vmad->PerPolygon, 1);
    EXPECT_EQ(vmad->PolygonIndices[0], 1);

    const LwPoint& p2 = l->Points.Points[2];
    // Point 2 is in both VMAP maps, as entry 2 of the first and entry 0 of the second. The VMAD
    // entry for it is not counted here: per-polygon values hang on the polygon's corner, so that
    // they can differ between polygons that share a point.
    ASSERT_EQ(p2.MapRefCount, 2);
    EXPECT_EQ(p2.MapRefs[0].Map, uv);
    EXPECT_EQ(p2.MapRefs[0].Entry, 2);
    EXPECT_EQ(p2.MapRefs[1].Map, pick);
    EXPECT_EQ(l->Points.Points[3].MapRefCount, 0);
    const LwPolygonCorner& c = l->Polygons.Polygons[1].Corners[2];
    ASSERT_EQ(c.MapRefCount, 1);
    EXPECT_EQ(c.MapRefs[0].Map, vmad);
    EXPECT_EQ(c.MapRefs[0].Entry, 0);
    EXPECT_EQ(l->Polygons.Polygons[1].Corners[0].MapRefCount, 0);
}

TEST(LwLoad, NotAnObject)
{
    // The strings are built with an explicit length because they contain zero bytes. The first two
    // have a full 12-byte header with a wrong form type or a wrong form ID; the third ends inside
    // the header.
    struct Case {
        std::string bytes;
        bool positionSet;
    } cases[] = {
        {std::string("FORM\0\0\0\4ILBM", 12), true},
        {std::string("FOR1\0\0\0\4LWO2", 12), true},
        {std::string("FORM\0\0", 6), false},
    };
    for (const Case& c : cases) {
        // 77 marks an output that was not written. After a full header the position is 12, just
        // past it; with only 6 bytes it stays 77.
        uint32_t id = 77;
        int32_t pos = 77;
        EXPECT_EQ(LoadBytes(c.bytes, &id, &pos), nullptr);
        EXPECT_EQ(pos, c.positionSet ? 12 : 77);
    }
}

// ---- damaged files --------------------------------------------------------
namespace {
// Start of every top-level chunk of a form.
std::vector<size_t> ChunkStarts(const std::string& b)
{
    std::vector<size_t> out;
    // The first chunk follows the 12 bytes of FORM, size and LWO2. The loop ends when fewer than 8
    // bytes are left, too few for another chunk header.
    for (size_t at = 12; at + 8 <= b.size();) {
        out.push_back(at);
        // Sizes are big-endian. The casts to uint8_t matter because a plain char may be signed,
        // and a byte of 0x80 or more would then fill the higher bits with ones.
        uint32_t size = (uint8_t)b[at + 4] << 24 | (uint8_t)b[at + 5] << 16 | (uint8_t)b[at + 6] << 8 |
                        (uint8_t)b[at + 7];
        // A chunk body of odd length is followed by a pad byte that its size does not count. A
        // size of 5 is rounded to 6 and the step is 14; a size of 6 stays 6 and gives the same
        // step.
        at += 8 + ((size + 1) & ~1u);
    }
    return out;
}

void PutU4(std::string& b, size_t at, uint32_t v)
{
    // Overwrites four bytes in place, highest first: 0x01020304 is stored as 01 02 03 04. The
    // length of the string does not change, so later offsets stay valid.
    for (int i = 0; i < 4; ++i)
        b[at + i] = (char)(uint8_t)(v >> (24 - 8 * i));
}

std::string Rich()
{
    // Builds the sound file that the damage tests cut and alter. The order of the chunks matters:
    // points come before the faces and maps that use them, and tags before PTAG, so that a file
    // ending at a chunk boundary can still load. The surface names clip 1 before the CLIP chunk
    // appears, so a clip that is absent must not fail the load.
    return Lwo2([](LwTestWriter& w) {
        w.Chunk("TAGS").S0("Hull").S0("Glass").End();
        w.Chunk("LAYR").U2(0).U2(0).F3(0, 0, 0).S0("a").End();
        Points(w, {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}}});
        Faces(w, {{0, 1, 2}, {1, 3, 2}});
        w.Chunk("PTAG").Id("SURF").VX(0).VX(0).VX(1).VX(1).End();
        w.Chunk("VMAP").Id("TXUV").U2(2).S0("uv").VX(0).F4(0).F4(0).VX(3).F4(1).F4(1).End();
        w.Chunk("VMAD").Id("TXUV").U2(2).S0("uv").VX(2).VX(1).F4(0.5f).F4(0.5f).End();
        w.Chunk("SURF").S0("Hull").S0("");
        w.Sub("COLR").F3(1, 0, 0).VX(0).End();
        w.Sub("BLOK").Id("IMAP").U2(0);  // header size patched below
        // Offset of the two size bytes just written as 0. They can only be filled in once the
        // block header that follows them is complete.
        size_t header = w.Bytes.size() - 2;
        w.S0("\x80").Sub("CHAN").Id("COLR").End();
        // The size leaves out its own two bytes. Only the low byte gets the value and the high
        // byte is set to 0, so the header must stay below 256 bytes.
        size_t headerSize = w.Bytes.size() - header - 2;
        w.Bytes[header] = 0;
        w.Bytes[header + 1] = (char)headerSize;
        w.Sub("PROJ").U2(1).End().Sub("IMAG").VX(1).End();
        // Closes the BLOK; the next End closes the SURF chunk around it.
        w.End();
        w.End();
        w.Chunk("CLIP").U4(1).Sub("STIL").S0("tex.tga").End().End();
        w.Chunk("ENVL").VX(1).Sub("KEY ").F4(0).F4(1).End().Sub("SPAN").Id("LINE").End().End();
        w.Chunk("LAYR").U2(1).U2(0).F3(0, 0, 0).S0("b").U2(0).End();
        Points(w, {{{0, 0, 0}}});
    });
}
} // namespace

TEST(LwDamage, CutAnywhereFails)
{
    const std::string good = Rich();
    ObjectPtr whole(LoadBytes(good));
    ASSERT_TRUE(whole);
    // The form size still states the full length, so each shorter piece must fail, even one that
    // ends exactly between two chunks. Loading the whole file first shows that the cut alone is
    // the cause.
    for (size_t n = 0; n < good.size(); ++n) {
        uint32_t id = 0;
        int32_t pos = 0;
        EXPECT_EQ(LoadBytes(good.substr(0, n), &id, &pos), nullptr) << n;
    }
}

TEST(LwDamage, CutAtChunkBoundariesWithTheFormSizeMended)
{
    // A file cut at a chunk boundary with a matching form size is whole: it
    // loads unless a chunk it still holds needs one that was cut away.
    const std::string good = Rich();
    std::vector<size_t> starts = ChunkStarts(good);
    ASSERT_GE(starts.size(), 10u);
    for (size_t cut : starts) {
        std::string b = good.substr(0, cut);
        // The form size leaves out the 8 bytes of FORM and the size itself. The first cut is at
        // 12, which gives 4: a form that holds nothing but its type and still has to load.
        PutU4(b, 4, (uint32_t)cut - 8);
        ObjectPtr o(LoadBytes(b));
        EXPECT_TRUE(o) << "cut at " << cut;
    }
    // Cut inside a chunk with the form size mended: that chunk is cut short.
    for (size_t cut : starts) {
        // Keeps the 8-byte chunk header and only 3 bytes of the body. The form size now agrees
        // with the file, so the failure has to come from the chunk's own size.
        std::string b = good.substr(0, cut + 11);
        PutU4(b, 4, (uint32_t)b.size() - 8);
        EXPECT_EQ(LoadBytes(b), nullptr) << "cut at " << cut + 11;
    }
}

TEST(LwDamage, ChunkSizesOffByOneOrHuge)
{
    const std::string good = Rich();
    for (size_t at : ChunkStarts(good)) {
        uint32_t size = (uint8_t)good[at + 4] << 24 | (uint8_t)good[at + 5] << 16 |
                        (uint8_t)good[at + 6] << 8 | (uint8_t)good[at + 7];
        std::string id = good.substr(at, 4);
        // In 32 bits 0xFFFFFFFF rounds up to an even size of 0, and 0xFFFFFFFE plus the 8 header
        // bytes wraps to 6. A range check made after such a sum would let both through.
        for (uint32_t bad : {size + 2, size - 2, size + 1, size - 1, 0x7FFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFFEu}) {
            std::string b = good;
            PutU4(b, at + 4, bad);
            // The odd sizes are loaded as well: their result is not judged, but the load has to
            // return.
            ObjectPtr o(LoadBytes(b));
            // An odd size one below (the pad byte still there) reads the same
            // body, and so does one above for a body whose extra bytes are
            // never read (SURF, CLIP, ENVL handle what they know); all others
            // must fail.
            if (bad == size + 1 || bad == size - 1)
                continue;
            EXPECT_FALSE(o) << id << " size " << bad;
        }
    }
}

TEST(LwDamage, FileAndMemoryLoadsAgree)
{
    // A file is read a chunk at a time, memory in place: whole, cut short
    // or with a chunk size off, both give the same object or the same
    // failing chunk and position.
    const std::string good = Rich();
    std::vector<std::string> variants{good};
    // The lengths 0, 5 and 10 end inside the 12-byte header; the longer ones are cut at varying
    // places in the chunks.
    for (size_t n = 0; n < good.size(); n += 5)
        variants.push_back(good.substr(0, n));
    for (size_t at : ChunkStarts(good)) {
        uint32_t size = (uint8_t)good[at + 4] << 24 | (uint8_t)good[at + 5] << 16 |
                        (uint8_t)good[at + 6] << 8 | (uint8_t)good[at + 7];
        for (uint32_t bad : {size + 2, size - 2, size - 1}) {
            std::string b = good;
            PutU4(b, at + 4, bad);
            PutU4(b, 4, (uint32_t)b.size() - 8);
            variants.push_back(b);
        }
    }
    std::string path = HsScratchFolder("lwfilemem") + HsSep() + "v.lwo";
    for (size_t v = 0; v < variants.size(); ++v) {
        ASSERT_TRUE(HsWriteFile(path, variants[v]));
        // Neither is written for a file shorter than its header.
        uint32_t fileId = 77, memoryId = 77;
        int32_t filePos = 77, memoryPos = 77;
        ObjectPtr f(LwObject::Load(path.c_str(), &fileId, &filePos));
        ObjectPtr m(LoadBytes(variants[v], &memoryId, &memoryPos));
        // Has to stop the test on a mismatch, since the comparisons below read through both
        // pointers.
        ASSERT_EQ((bool)f, (bool)m) << v;
        if (!f) {
            EXPECT_EQ(fileId, memoryId) << v;
            EXPECT_EQ(filePos, memoryPos) << v;
            continue;
        }
        EXPECT_EQ(f->LayerCount, m->LayerCount) << v;
        EXPECT_EQ(f->SurfaceCount, m->SurfaceCount) << v;
        EXPECT_EQ(f->ClipCount, m->ClipCount) << v;
        EXPECT_EQ(f->EnvelopeCount, m->EnvelopeCount) << v;
        const LwLayer* a = f->Layers.head;
        const LwLayer* b = m->Layers.head;
        // The loop below uses the first count to index both corner arrays, so unequal counts must
        // end the test here.
        ASSERT_EQ(a->Polygons.CornerCount, b->Polygons.CornerCount) << v;
        for (int32_t c = 0; c < a->Polygons.CornerCount; ++c) {
            EXPECT_EQ(a->Polygons.Corners[c].Point, b->Polygons.Corners[c].Point) << v;
            EXPECT_EQ(a->Polygons.Corners[c].MapRefCount, b->Polygons.Corners[c].MapRefCount) << v;
        }
        EXPECT_EQ(a->VertexMapCount, b->VertexMapCount) << v;
    }
}

TEST(LwDamage, CountsAndIndicesOutOfRange)
{
    struct Case {
        const char* what;
        std::function<void(LwTestWriter&)> body;
    } cases[] = {
        {"polygon with more corners than the chunk",
         [](LwTestWriter& w) {
             Points(w, {{{0, 0, 0}}});
             // The polygon claims 1023 corners but only two indices follow, so the count has to be
             // checked against what is left in the chunk.
             w.Chunk("POLS").Id("FACE").U2(1023).VX(0).VX(0).End();
         }},
        {"point index past the points",
         [](LwTestWriter& w) {
             Points(w, {{{0, 0, 0}}, {{1, 0, 0}}});
             Faces(w, {{0, 1, 2}});
         }},
        {"PTAG polygon index past the polygons",
         [](LwTestWriter& w) {
             w.Chunk("TAGS").S0("A").End();
             Points(w, {{{0, 0, 0}}});
             Faces(w, {{0}});
             w.Chunk("PTAG").Id("SURF").VX(1).VX(0).End();
         }},
        {"PTAG tag index equal to the tag count",
         [](LwTestWriter& w) {
             w.Chunk("TAGS").S0("A").End();
             Points(w, {{{0, 0, 0}}});
             Faces(w, {{0}});
             // With one tag the only valid index is 0, so an index equal to the count is the first
             // one that must be refused.
             w.Chunk("PTAG").Id("SURF").VX(0).VX(1).End();
         }},
        {"PTAG pair cut short",
         [](LwTestWriter& w) {
             w.Chunk("TAGS").S0("A").End();
             Points(w, {{{0, 0, 0}}});
             Faces(w, {{0}});
             w.Chunk("PTAG").Id("SURF").VX(0).End();
         }},
        {"vertex map point past the points",
         [](LwTestWriter& w) {
             Points(w, {{{0, 0, 0}}});
             w.Chunk("VMAP").Id("WGHT").U2(1).S0("w").VX(1).F4(1).End();
         }},
        {"VMAD polygon past the polygons",
         [](LwTestWriter& w) {
             Points(w, {{{0, 0, 0}}});
             Faces(w, {{0}});
             w.Chunk("VMAD").Id("TXUV").U2(2).S0("uv").VX(0).VX(1).F4(0).F4(0).End();
         }},
        {"vertex map entry cut short",
         [](LwTestWriter& w) {
             Points(w, {{{0, 0, 0}}});
             w.Chunk("VMAP").Id("TXUV").U2(2).S0("uv").VX(0).F4(0).End();
         }},
        {"vertex map with a huge dimension",
         [](LwTestWriter& w) {
             Points(w, {{{0, 0, 0}}});
             // One entry of this dimension would need 65535 * 4 = 262140 bytes of values, while
             // the chunk holds 4 after the point index.
             w.Chunk("VMAP").Id("TXUV").U2(0xFFFF).S0("uv").VX(0).F4(0).End();
         }},
        {"tag string without its terminator",
         [](LwTestWriter& w) { w.Chunk("TAGS").Raw("Hull", 4).End(); }},
        {"layer name past the chunk",
         [](LwTestWriter& w) { w.Chunk("LAYR").U2(0).U2(0).F3(0, 0, 0).Raw("ab", 2).End(); }},
        {"bounding box cut short",
         [](LwTestWriter& w) { w.Chunk("BBOX").F3(0, 0, 0).End(); }},
        {"envelope SPAN before any KEY",
         [](LwTestWriter& w) { w.Chunk("ENVL").VX(1).Sub("SPAN").Id("LINE").End().End(); }},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        int32_t pos = -1;
        std::string b = Lwo2(c.body);
        EXPECT_EQ(LoadBytes(b, &id, &pos), nullptr) << c.what;
        // The position starts at -1, so this also shows that it was written. A failure in a chunk
        // lies past the 12-byte header and not beyond the end of the file.
        EXPECT_GE(pos, 12) << c.what;
        EXPECT_LE(pos, (int32_t)b.size()) << c.what;
    }
}

TEST(LwDamage, FormSizeBeyondTheFile)
{
    std::string b = LwTestCube();
    PutU4(b, 4, (uint32_t)b.size() - 8 + 2);
    EXPECT_EQ(LoadBytes(b), nullptr);
    // Adding the 8 header bytes to 0xFFFFFFFF in 32 bits wraps to 7, which would look shorter than
    // the file.
    PutU4(b, 4, 0xFFFFFFFF);
    EXPECT_EQ(LoadBytes(b), nullptr);
}

TEST(LwDamage, FailureNamesTheChunkAndPosition)
{
    // A chunk that fails while it is read: its ID and a position inside it.
    std::string cut = Lwo2([](LwTestWriter& w) {
        w.Chunk("TAGS").S0("A").End();
        Points(w, {{{0, 0, 0}}});
        w.Chunk("POLS").Id("FACE").U2(3).VX(0).End();
    });
    uint32_t id = 0;
    int32_t pos = 0;
    EXPECT_EQ(LoadBytes(cut, &id, &pos), nullptr);
    EXPECT_EQ(id, LwId("POLS"));
    EXPECT_GT(pos, 12 + 14 + 20);
    // A derivation that fails after the loop: the last chunk's ID.
    std::string bad = Lwo2([](LwTestWriter& w) {
        Points(w, {{{0, 0, 0}}});
        // Point 5 does not exist, but the index is only checked once the chunks have been read.
        // The failure therefore names BBOX, the last chunk, with the position at the end of the
        // file, although the wrong index stands in POLS.
        Faces(w, {{0, 5}});
        w.Chunk("BBOX").F3(0, 0, 0).F3(1, 1, 1).End();
    });
    EXPECT_EQ(LoadBytes(bad, &id, &pos), nullptr);
    EXPECT_EQ(id, LwId("BBOX"));
    EXPECT_EQ(pos, (int32_t)bad.size());
}

TEST(LwDamage, NonFiniteVertexDataFails)
{
    // A triangle with one value of `v`: in a point, a UV map or a normal map.
    // Such a number cannot be placed, lit or mapped: the load fails at the
    // chunk that holds it.  Maps the converter does not turn into vertex
    // data (weights) keep what the file says.
    struct Case {
        const char* what;
        uint32_t chunk;  // where the load fails; 0: it loads
        std::function<void(LwTestWriter&, float)> data;
    } cases[] = {
        {"point coordinate", LwId("PNTS"),
         [](LwTestWriter& w, float v) { Points(w, {{{0, 0, 0}}, {{1, v, 0}}, {{0, 1, 0}}}); }},
        {"UV map", LwId("VMAP"),
         [](LwTestWriter& w, float v) {
             w.Chunk("VMAP").Id("TXUV").U2(2).S0("uv").VX(0).F4(0).F4(0).VX(1).F4(1).F4(v).End();
         }},
        {"per-polygon UV map", LwId("VMAD"),
         [](LwTestWriter& w, float v) {
             w.Chunk("VMAD").Id("TXUV").U2(2).S0("uv").VX(2).VX(0).F4(v).F4(0.5f).End();
         }},
        {"normal map", LwId("VMAP"),
         [](LwTestWriter& w, float v) {
             w.Chunk("VMAP").Id("NORM").U2(3).S0("n").VX(1).F4(0).F4(0).F4(v).End();
         }},
        {"per-polygon normal map", LwId("VMAD"),
         [](LwTestWriter& w, float v) {
             w.Chunk("VMAD").Id("NORM").U2(3).S0("n").VX(0).VX(0).F4(v).F4(0).F4(1).End();
         }},
        {"weight map", 0,
         [](LwTestWriter& w, float v) { w.Chunk("VMAP").Id("WGHT").U2(1).S0("w").VX(1).F4(v).End(); }},
    };
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const Case& c : cases) {
        auto make = [&](float v) {
            return Lwo2([&](LwTestWriter& w) {
                // Order matters here. The point case writes its own PNTS chunk, which has to come
                // before the face that uses it; the map cases need the points and the face first,
                // because VMAP names points and VMAD names polygons too.
                bool inPoints = c.chunk == LwId("PNTS");
                if (inPoints)
                    c.data(w, v);
                else
                    Points(w, {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}});
                Faces(w, {{0, 1, 2}});
                if (!inPoints)
                    c.data(w, v);
            });
        };
        // The same file with an ordinary number must load, so that the failures below can only
        // come from the value.
        ObjectPtr finite(LoadBytes(make(0.25f)));
        EXPECT_TRUE(finite) << c.what;
        for (float v : bad) {
            uint32_t id = 0;
            int32_t pos = 0;
            ObjectPtr o(LoadBytes(make(v), &id, &pos));
            if (c.chunk == 0) {
                EXPECT_TRUE(o) << c.what << " " << v;
                continue;
            }
            EXPECT_FALSE(o) << c.what << " " << v;
            EXPECT_EQ(id, c.chunk) << c.what << " " << v;
        }
    }
}

TEST(LwLoad, HugeCoordinatesGiveFiniteNormals)
{
    // Finite coordinates whose float edge products overflow: the normals
    // still come out as unit vectors, flat and smoothed alike.
    struct Case {
        std::array<float, 3> a, b, c;
    } cases[] = {
        {{{0, 0, 0}}, {{3e38f, 0, 0}}, {{0, 3e38f, 0}}},       // the cross product overflows
        {{{-3e38f, 0, 0}}, {{3e38f, 0, 0}}, {{0, 3e38f, 0}}},  // so does an edge: NaN in float
        {{{0, 0, 0}}, {{1e20f, 0, 0}}, {{0, 1e20f, 0}}},       // only the length overflows
    };
    // With a limit of 0 the corners take the face normal; with 1.0 they go through smoothing. A
    // lone triangle has no neighbour to blend with, so both must give the same result.
    for (float smoothing : {0.0f, 1.0f}) {
        for (const Case& k : cases) {
            ObjectPtr o(LoadBytes(Lwo2([&](LwTestWriter& w) {
                w.Chunk("TAGS").S0("S").End();
                Points(w, {k.a, k.b, k.c});
                Faces(w, {{0, 1, 2}});
                w.Chunk("SURF").S0("S").S0("").Sub("SMAN").F4(smoothing).End().End();
            })));
            ASSERT_TRUE(o);
            const LwPolygon& p = o->Layers.head->Polygons.Polygons[0];
            // The triangles lie in the plane z = 0 and their corners run anticlockwise, so the
            // normal is exactly (0, 0, 1). Exact comparison also rules out NaN, which equals
            // nothing. In double even the largest product, 6e38 * 3e38 = 1.8e77, can be squared
            // without overflow.
            EXPECT_EQ(p.Normal[0], 0.0f) << k.b[0];
            EXPECT_EQ(p.Normal[1], 0.0f) << k.b[0];
            EXPECT_EQ(p.Normal[2], 1.0f) << k.b[0];
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(p.Corners[i].Normal[2], 1.0f) << k.b[0] << " smoothing " << smoothing;
        }
    }
}
