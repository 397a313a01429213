// A test-side decoder of .msh bytes into plain vectors, written from the
// record tables of the format (header 29, vertex 56, index 2, part 12,
// group 14, surface 353, decal vertex 28 and index 2, shadow position 12,
// edge 4, face 19, special point 165 + 12 n, node 166, track 9, key 37,
// sequence 29) and nothing else.  It insists that the bytes end exactly
// after the last sequence.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mshd {

// Decodes a whole .msh byte string in one forward pass. Decode reads the header counts, then uses
// them to pull vertices, indices, parts, nodes and sequences in file order, with ReadGroup
// handling the surfaces and decal arrays nested in a part. Both share one Reader, whose position
// moves with every field and whose ok flag, once cleared, stays cleared, so a short file surfaces
// as a false result at the end instead of needing a check after each read. The field order in the
// code is the file layout, so no two reads may be swapped.
struct Reader {
    const std::string& b;
    size_t p = 0;
    bool ok = true;
    explicit Reader(const std::string& bytes) : b(bytes) {}
    // Compares n with the bytes left instead of adding it to p, so a large n cannot overflow the
    // sum. After one failure it refuses every later request, even one that would fit.
    bool need(size_t n)
    {
        if (!ok || b.size() - p < n)
            ok = false;
        return ok;
    }
    uint32_t u8() { return need(1) ? (uint8_t)b[p++] : 0; }
    // Little-endian: bytes 34 12 give 0x1234. The low byte is read in its own statement because
    // C++ does not fix which operand of | is evaluated first.
    uint32_t u16() { uint32_t a = u8(); return a | u8() << 8; }
    uint32_t u32() { uint32_t a = u16(); return a | u16() << 16; }
    float f32()
    {
        uint32_t u = u32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // Reads a fixed-width field: the position moves by all n bytes, while the returned text stops
    // at the first NUL. "hull" in a 260-byte field returns 4 characters and advances 260.
    std::string text(size_t n)
    {
        if (!need(n))
            return "";
        std::string s = b.substr(p, n);
        p += n;
        return std::string(s.c_str());
    }
    void f(float* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = f32();
    }
};

struct Vertex { float p[3], n[3], uv[2], t[3], bn[3]; };
// In the file the 18 floats take 72 bytes, the texture field 260, the five one-byte values 5 and
// the four 32-bit values 16, which makes 353. The one-byte values are widened to uint32_t here, so
// the struct cannot be copied straight from the bytes.
struct Surface {
    float diffuse[4], ambient[4], specular[4], emissive[4], power, glow;
    std::string texture;
    uint32_t addressU, addressV, option, blend, primitive;
    uint32_t lowest, vertexCount, firstIndex, primitives;
};
struct DecalVertex { float p[3]; float uv[2]; uint8_t reserved[8]; };
struct Group {
    float threshold;
    std::vector<Surface> surfaces;
    uint32_t decalVertexCount, decalIndexCount;
    std::vector<DecalVertex> decalVertices;
    std::vector<uint16_t> decalIndices;
};
struct Face { uint16_t e[3]; uint8_t dirs; float n[3]; };
struct Point { std::string name; float data[15]; std::vector<float> positions; };
// The counts are kept beside the vectors because the file can state a count whose array was not
// read; tests can then compare either.
struct Part {
    uint32_t id, groupCount, np, ne, nf, ns;
    std::vector<Group> groups;
    std::vector<float> positions;
    std::vector<uint16_t> edges;  // pairs
    std::vector<Face> faces;
    std::vector<Point> points;
};
struct Key { float value, time; uint32_t shape; float params[7]; };
struct Track { uint32_t channel; float constant; uint32_t before, after; std::vector<Key> keys; };
struct Node {
    uint32_t id, parent, part;
    std::string name;
    float pivot[3], rest[3];
    uint8_t block1[40], block2[40];
    std::vector<Track> tracks;
};
struct Sequence { std::string name; float start, end; };
struct Mesh {
    std::string magic;
    int32_t fps;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<Part> parts;
    std::vector<Node> nodes;
    std::vector<Sequence> sequences;
};

// Fills g in place and returns the reader's state. On a short read the last record pushed may be
// partly zeros, so the contents count only when the result is true.
inline bool ReadGroup(Reader& r, Group& g)
{
    g.threshold = r.f32();
    uint32_t surfaces = r.u16();
    g.decalVertexCount = r.u32();
    g.decalIndexCount = r.u32();
    for (uint32_t i = 0; i < surfaces && r.ok; ++i) {
        Surface s;
        r.f(s.diffuse, 4), r.f(s.ambient, 4), r.f(s.specular, 4), r.f(s.emissive, 4);
        s.power = r.f32();
        s.glow = r.f32();
        s.texture = r.text(260);
        s.addressU = r.u8(), s.addressV = r.u8(), s.option = r.u8(), s.blend = r.u8();
        s.primitive = r.u8();
        s.lowest = r.u32(), s.vertexCount = r.u32(), s.firstIndex = r.u32(), s.primitives = r.u32();
        g.surfaces.push_back(s);
    }
    // With no decal vertices the index array is not read either, whatever its count says.
    if (g.decalVertexCount) {
        for (uint32_t i = 0; i < g.decalVertexCount && r.ok; ++i) {
            DecalVertex d;
            r.f(d.p, 3);
            // The 8 reserved bytes sit between position and uv in the file, although the struct
            // declares them last.
            for (uint8_t& x : d.reserved)
                x = (uint8_t)r.u8();
            r.f(d.uv, 2);
            g.decalVertices.push_back(d);
        }
        for (uint32_t i = 0; i < g.decalIndexCount && r.ok; ++i)
            g.decalIndices.push_back((uint16_t)r.u16());
    }
    return r.ok;
}

// Appends to the vectors of m without clearing them, so start from a fresh Mesh when its counts
// matter.
inline bool Decode(const std::string& bytes, Mesh& m)
{
    Reader r(bytes);
    m.magic = bytes.substr(0, 12);
    r.p = 12;
    // The rest of the header after the 12 magic bytes: three 32-bit values, two 16-bit values and
    // one byte, 17 in all.
    if (!r.need(17))
        return false;
    m.fps = (int32_t)r.u32();
    uint32_t v = r.u32(), ni = r.u32(), np = r.u16(), nn = r.u16(), ns = r.u8();
    for (uint32_t i = 0; i < v && r.ok; ++i) {
        Vertex x;
        r.f(x.p, 3), r.f(x.n, 3), r.f(x.uv, 2), r.f(x.t, 3), r.f(x.bn, 3);
        m.vertices.push_back(x);
    }
    for (uint32_t i = 0; i < ni && r.ok; ++i)
        m.indices.push_back((uint16_t)r.u16());
    for (uint32_t i = 0; i < np && r.ok; ++i) {
        Part p;
        p.id = r.u16(), p.groupCount = r.u16(), p.np = r.u16(), p.ne = r.u16(), p.nf = r.u16();
        p.ns = r.u16();
        for (uint32_t g = 0; g < p.groupCount && r.ok; ++g) {
            p.groups.emplace_back();
            // The result can be ignored because the loop conditions test r.ok, which ReadGroup
            // shares.
            ReadGroup(r, p.groups.back());
        }
        // Shadow positions and edges are present only when there are faces; the face count alone
        // decides for all three arrays.
        if (p.nf) {
            for (uint32_t k = 0; k < 3 * p.np && r.ok; ++k)
                p.positions.push_back(r.f32());
            for (uint32_t k = 0; k < 2 * p.ne && r.ok; ++k)
                p.edges.push_back((uint16_t)r.u16());
            for (uint32_t k = 0; k < p.nf && r.ok; ++k) {
                Face f;
                for (uint16_t& e : f.e)
                    e = (uint16_t)r.u16();
                f.dirs = (uint8_t)r.u8();
                r.f(f.n, 3);
                p.faces.push_back(f);
            }
        }
        for (uint32_t k = 0; k < p.ns && r.ok; ++k) {
            Point pt;
            pt.name = r.text(101);
            r.f(pt.data, 15);
            uint32_t n = r.u32();
            for (uint32_t j = 0; j < 3 * n && r.ok; ++j)
                pt.positions.push_back(r.f32());
            p.points.push_back(pt);
        }
        m.parts.push_back(p);
    }
    for (uint32_t i = 0; i < nn && r.ok; ++i) {
        Node n;
        n.id = r.u32(), n.parent = r.u32();
        n.name = r.text(51);
        n.part = r.u16();
        r.f(n.pivot, 3), r.f(n.rest, 3);
        // Both blocks stay raw bytes, so a test copies out the values it wants with memcpy.
        for (uint8_t& x : n.block1)
            x = (uint8_t)r.u8();
        for (uint8_t& x : n.block2)
            x = (uint8_t)r.u8();
        uint32_t tracks = r.u8();
        for (uint32_t t = 0; t < tracks && r.ok; ++t) {
            Track tr;
            tr.channel = r.u8();
            tr.constant = r.f32();
            // The key count comes before the two behaviour bytes, so it is held until they have
            // been read and the keys begin.
            uint32_t keys = r.u16();
            tr.before = r.u8(), tr.after = r.u8();
            for (uint32_t k = 0; k < keys && r.ok; ++k) {
                Key key;
                key.value = r.f32(), key.time = r.f32(), key.shape = r.u8();
                r.f(key.params, 7);
                tr.keys.push_back(key);
            }
            n.tracks.push_back(tr);
        }
        m.nodes.push_back(n);
    }
    for (uint32_t i = 0; i < ns && r.ok; ++i) {
        Sequence s;
        s.name = r.text(21);
        s.start = r.f32(), s.end = r.f32();
        m.sequences.push_back(s);
    }
    // Bytes left over fail just as missing ones do, which catches a writer that emits an extra
    // field.
    return r.ok && r.p == bytes.size();
}

}  // namespace mshd
