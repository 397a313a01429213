// A test-side writer of .msh bytes, written from the record tables of the
// format (header 29, vertex 56, part 12, group 14, surface 353, decal vertex
// 28, shadow position 12 / edge 4 / face 19, special point 165 + 12 n, node
// 166, track 9, key 37, sequence 29), independent of any production writer.
// Every count is written from the description unless an override is set, so
// tests can state counts that disagree with the data that follows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace msh {

// Integers go out low byte first by shifting, whatever the host's byte order. Records are written
// field by field through these calls, so struct padding never reaches the output.
struct Bytes {
    std::string b;
    void u8(uint32_t v) { b.push_back((char)(uint8_t)v); }
    // u8 keeps the low byte of its argument, so no mask is needed here: 0x1234 comes out as 34 12.
    // Larger values lose their high bits silently.
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void f32(float f)
    {
        // The bit pattern is copied, not converted: 1.0f becomes 0x3F800000 and is written as 00
        // 00 80 3F.
        uint32_t u;
        std::memcpy(&u, &f, 4);
        u32(u);
    }
    void f3(float x, float y, float z) { f32(x), f32(y), f32(z); }
    // A fixed text field: the text, then zeros (or `fill` bytes) to `size`.
    void text(const std::string& s, size_t size, char fill = 0)
    {
        // Text as long as the field or longer is cut to `size` and gets no terminator, whatever
        // `fill` is.
        std::string t = s.substr(0, size);
        t.resize(size, fill);
        b += t;
    }
    void zeros(size_t n) { b.append(n, '\0'); }
};

// Fourteen floats make the 56 bytes of the record, and Build writes them in the order declared
// here.
struct Vertex {
    float p[3] = {0, 0, 0};
    float n[3] = {0, 0, 1};
    float uv[2] = {0, 0};
    float t[3] = {0, 0, 0};
    float bn[3] = {0, 0, 0};
};

// The record is 18 floats (72 bytes), 260 bytes of texture name, five single bytes and four 32-bit
// values: 72 + 260 + 5 + 16 = 353.
struct Surface {
    float diffuse[4] = {1, 1, 1, 1};
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    float specular[4] = {0.5f, 0.5f, 0.5f, 1};
    float emissive[4] = {0, 0, 0, 1};
    float power = 7;
    float glow = 0;
    std::string texture;
    char textureFill = 0;  // bytes after the name (0xFF leaves it unterminated)
    uint8_t addrU = 2, addrV = 2, option = 0, blend = 0, prim = 2;
    uint32_t lowest = 0, count = 0, first = 0, prims = 0;
};

// These five floats take 20 bytes; Build puts eight zero bytes between position and uv to reach
// 28.
struct DecalVertex {
    float p[3];
    float uv[2];
};

// `niOverride` changes the stated count alone. The indices that follow still come from
// `decalIndices`, and are left out when there are no decal vertices.
struct Lod {
    float threshold = 0;
    std::vector<Surface> surfaces;
    std::vector<DecalVertex> decalVertices;
    std::vector<uint16_t> decalIndices;
    long niOverride = -1;  // decal index count written in the record
};

// `dir` and the arrays have no defaults, so a test must fill the whole face before Build reads it.
struct Face {
    uint16_t e[3];
    uint8_t dir;
    float n[3];
};

// Each entry of `positions` must hold at least three floats, since Build reads q[0] to q[2]
// without checking the size.
struct Point {
    std::string name;
    float data[15] = {0};
    std::vector<std::vector<float>> positions;
    long countOverride = -1;
};

// `positions` and `edges` reach the output only when `faces` is not empty, though their counts are
// stated either way. Entries of `positions` need at least three floats.
struct Part {
    uint16_t id = 1;
    std::vector<Lod> lods;
    std::vector<std::vector<float>> positions;
    std::vector<std::pair<uint16_t, uint16_t>> edges;
    std::vector<Face> faces;
    std::vector<Point> points;
    long npOverride = -1, neOverride = -1;
};

struct Key {
    float value, time;
    uint8_t shape = 3;
    float params[7] = {0};
};

struct Track {
    uint8_t channel;
    float constant = 0;
    std::vector<Key> keys;
    uint8_t before = 1, after = 1;
};

struct Node {
    uint32_t id = 1, parent = 0;
    std::string name = "node";
    uint16_t part = 0;
    float pivot[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
    std::vector<Track> tracks;
};

struct Sequence {
    std::string name;
    float start, end;
};

// A negative override means the real size is written, so 0 is a usable override that states an
// empty table while its data still follows. `sOverride` is written as one byte, so 256 would come
// out as 0.
struct File {
    char magic[12] = {'M', 'E', 'S', 'H', '1', '9', '9', '9', 'J', 0x0D, 0x0A, 0x1A};
    int32_t fps = 30;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<Part> parts;
    std::vector<Node> nodes;
    std::vector<Sequence> sequences;
    long vOverride = -1, iOverride = -1, sOverride = -1;

    // Data goes out in one forward pass: header, vertices, indices, parts with everything nested
    // in them, nodes with their tracks, then sequences. Nothing is validated, and the description
    // is left unchanged, so a test can build, alter a field and build again.
    std::string Build() const
    {
        Bytes o;
        // `magic` has no terminating zero, so its length is given explicitly. With the 17 bytes of
        // fps and counts below it makes the 29-byte header.
        o.b.append(magic, 12);
        o.u32((uint32_t)fps);
        o.u32(vOverride >= 0 ? (uint32_t)vOverride : (uint32_t)vertices.size());
        o.u32(iOverride >= 0 ? (uint32_t)iOverride : (uint32_t)indices.size());
        o.u16((uint32_t)parts.size());
        o.u16((uint32_t)nodes.size());
        o.u8(sOverride >= 0 ? (uint32_t)sOverride : (uint32_t)sequences.size());
        for (const Vertex& v : vertices) {
            for (float f : v.p) o.f32(f);
            for (float f : v.n) o.f32(f);
            for (float f : v.uv) o.f32(f);
            for (float f : v.t) o.f32(f);
            for (float f : v.bn) o.f32(f);
        }
        for (uint16_t i : indices)
            o.u16(i);
        for (const Part& p : parts) {
            o.u16(p.id);
            o.u16((uint32_t)p.lods.size());
            o.u16(p.npOverride >= 0 ? (uint32_t)p.npOverride : (uint32_t)p.positions.size());
            o.u16(p.neOverride >= 0 ? (uint32_t)p.neOverride : (uint32_t)p.edges.size());
            o.u16((uint32_t)p.faces.size());
            o.u16((uint32_t)p.points.size());
            // A level's surfaces and decals follow its own counts directly, before the next level
            // starts.
            for (const Lod& l : p.lods) {
                o.f32(l.threshold);
                o.u16((uint32_t)l.surfaces.size());
                o.u32((uint32_t)l.decalVertices.size());
                o.u32(l.niOverride >= 0 ? (uint32_t)l.niOverride : (uint32_t)l.decalIndices.size());
                for (const Surface& s : l.surfaces) {
                    for (float f : s.diffuse) o.f32(f);
                    for (float f : s.ambient) o.f32(f);
                    for (float f : s.specular) o.f32(f);
                    for (float f : s.emissive) o.f32(f);
                    o.f32(s.power);
                    o.f32(s.glow);
                    o.text(s.texture, 260, s.textureFill);
                    o.u8(s.addrU), o.u8(s.addrV), o.u8(s.option), o.u8(s.blend), o.u8(s.prim);
                    o.u32(s.lowest), o.u32(s.count), o.u32(s.first), o.u32(s.prims);
                }
                // The decal indices sit inside this test too: with no decal vertices none are
                // written, even if the count above is not zero.
                if (!l.decalVertices.empty()) {
                    for (const DecalVertex& d : l.decalVertices) {
                        o.f3(d.p[0], d.p[1], d.p[2]);
                        o.zeros(8);
                        o.f32(d.uv[0]), o.f32(d.uv[1]);
                    }
                    for (uint16_t i : l.decalIndices)
                        o.u16(i);
                }
            }
            // Faces decide whether the whole shadow block exists. A part with 8 positions, 12
            // edges and no faces states 8 and 12 in its record, but its points come straight after
            // the levels.
            if (!p.faces.empty()) {
                for (const auto& q : p.positions)
                    o.f3(q[0], q[1], q[2]);
                for (const auto& e : p.edges)
                    o.u16(e.first), o.u16(e.second);
                for (const Face& f : p.faces) {
                    o.u16(f.e[0]), o.u16(f.e[1]), o.u16(f.e[2]);
                    o.u8(f.dir);
                    o.f3(f.n[0], f.n[1], f.n[2]);
                }
            }
            for (const Point& pt : p.points) {
                o.text(pt.name, 101);
                for (float f : pt.data) o.f32(f);
                o.u32(pt.countOverride >= 0 ? (uint32_t)pt.countOverride : (uint32_t)pt.positions.size());
                for (const auto& q : pt.positions)
                    o.f3(q[0], q[1], q[2]);
            }
        }
        for (const Node& n : nodes) {
            o.u32(n.id);
            o.u32(n.parent);
            o.text(n.name, 51);
            o.u16(n.part);
            o.f3(n.pivot[0], n.pivot[1], n.pivot[2]);
            o.f3(n.angles[0], n.angles[1], n.angles[2]);
            // The bytes run from 0 to 79, so a reader that is off by one byte sees a shifted value
            // instead of a plausible zero.
            for (int i = 0; i < 80; ++i)
                o.u8(i);  // the two kept blocks: a recognisable pattern
            o.u8((uint32_t)n.tracks.size());
            // Keys follow their own track at once, so the next track starts 9 + 37 n bytes after
            // this one, for n keys.
            for (const Track& t : n.tracks) {
                o.u8(t.channel);
                o.f32(t.constant);
                o.u16((uint32_t)t.keys.size());
                o.u8(t.before), o.u8(t.after);
                for (const Key& k : t.keys) {
                    o.f32(k.value), o.f32(k.time), o.u8(k.shape);
                    for (float f : k.params) o.f32(f);
                }
            }
        }
        for (const Sequence& s : sequences) {
            o.text(s.name, 21);
            o.f32(s.start), o.f32(s.end);
        }
        return o.b;
    }
};

// A unit quad in the z = 0 plane: four vertices, two triangles.
inline File QuadFile()
{
    File f;
    // The corners run so that the triangles below face +z, matching the default normal of Vertex.
    const float pos[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (auto& p : pos) {
        Vertex v;
        v.p[0] = p[0], v.p[1] = p[1];
        // v runs against y: the corner at y = 1 gets v = 0 and the one at y = 0 gets v = 1.
        v.uv[0] = p[0], v.uv[1] = 1 - p[1];
        f.vertices.push_back(v);
    }
    f.indices = {0, 1, 2, 0, 2, 3};
    Part part;
    Lod lod;
    Surface s;
    s.texture = "hull";
    // `lowest` and `first` keep their default 0, as this surface uses the file's vertices and
    // indices from the start.
    s.count = 4;
    s.prims = 2;
    lod.surfaces.push_back(s);
    part.lods.push_back(lod);
    f.parts.push_back(part);
    Node n;
    n.part = 1;
    f.nodes.push_back(n);
    return f;
}

// A one-surface square of half-size `h` in the z = 0 plane, facing -z (towards an eye
// on the -z side looking along +z) and wound clockwise as that eye sees it,
// lit only by its emissive colour (and `diffuse` grey).
inline File SquareFile(float h, float er, float eg, float eb, float diffuse = 0)
{
    File f;
    const float pos[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (auto& p : pos) {
        Vertex v;
        v.p[0] = p[0], v.p[1] = p[1];
        v.n[2] = -1;
        // The comparisons turn into 0 or 1, so the texture spans the whole square for any positive
        // `h`: with h = 0.5 the corner (-0.5, -0.5) gets uv (0, 1).
        v.uv[0] = p[0] > 0, v.uv[1] = p[1] < 0;
        v.t[0] = 1;
        v.bn[1] = 1;
        f.vertices.push_back(v);
    }
    // The last two indices of each triangle are swapped compared with QuadFile, which turns the
    // faces to -z in line with the normals set above.
    f.indices = {0, 2, 1, 0, 3, 2};
    Surface s;
    // Stopping at 3 leaves the fourth component of each colour at its default of 1, so the diffuse
    // alpha stays 1 even when `diffuse` is 0.
    for (int i = 0; i < 3; ++i) {
        s.ambient[i] = 0;
        s.specular[i] = 0;
        s.diffuse[i] = diffuse;
    }
    s.emissive[0] = er, s.emissive[1] = eg, s.emissive[2] = eb;
    s.count = 4;
    s.prims = 2;
    Lod lod;
    lod.surfaces.push_back(s);
    Part part;
    part.lods.push_back(lod);
    f.parts.push_back(part);
    Node n;
    n.part = 1;
    f.nodes.push_back(n);
    return f;
}

}  // namespace msh
