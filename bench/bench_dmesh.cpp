// Mesh figures: parsing a ship-sized .msh (60,000 vertices, 300 surfaces,
// 100 nodes) from memory, from a loose file and from an archive through the
// file system, each against a plain read of
// the same bytes; bounds with check markers; and silhouette building in
// faces per millisecond on a closed 10,000-face part.  Prints, asserts
// nothing.  The file is made by the test-side writer.
#include "dfile.h"
#include "dmesh.h"
#include "dos.h"
#include "hsarchive.h"
#include "../tests/basic/mshbuilder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double Now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 100 parts of 600 vertices each (a 20 x 30 grid), three surfaces per part
// over 200 vertices and 300 triangles each, one node per part, keyed tracks.
std::string ShipBytes()
{
    msh::File f;
    const int parts = 100, perPart = 600;
    for (int p = 0; p < parts; ++p) {
        for (int i = 0; i < perPart; ++i) {
            msh::Vertex v;
            v.p[0] = (float)(i % 20) + p, v.p[1] = (float)(i / 20), v.p[2] = std::sin((float)i) * 0.1f;
            v.uv[0] = (float)(i % 20) / 19, v.uv[1] = (float)(i / 20) / 29;
            f.vertices.push_back(v);
        }
        msh::Part part;
        part.id = (uint16_t)(p + 1);
        msh::Lod lod;
        for (int s = 0; s < 3; ++s) {
            msh::Surface surface;
            surface.texture = s == 1 ? "" : "hull";
            surface.lowest = (uint32_t)(p * perPart + s * 200);
            surface.count = 200;
            surface.first = (uint32_t)f.indices.size();
            surface.prims = 300;
            // 10 rows of 20: 9 x 19 cells give 342 triangles; take 300.
            int made = 0;
            for (int r = 0; r < 9 && made < 300; ++r)
                for (int c = 0; c < 19 && made < 300; ++c) {
                    uint16_t a = (uint16_t)(surface.lowest + r * 20 + c);
                    uint16_t b = (uint16_t)(a + 20);
                    const uint16_t tri[6] = {a, b, (uint16_t)(a + 1), (uint16_t)(a + 1), b, (uint16_t)(b + 1)};
                    for (int k = 0; k < (made == 299 ? 3 : 6); ++k)
                        f.indices.push_back(tri[k]);
                    made += made == 299 ? 1 : 2;
                }
            lod.surfaces.push_back(surface);
        }
        part.lods.push_back(lod);
        f.parts.push_back(part);
        msh::Node n;
        n.id = (uint32_t)(p + 1);
        n.parent = p ? 1 : 0;
        n.part = part.id;
        msh::Track t;
        t.channel = 3;
        for (int k = 0; k < 10; ++k)
            t.keys.push_back({(float)k * 0.1f, (float)k, 0});
        n.tracks.push_back(msh::Track{0, (float)p});
        n.tracks.push_back(t);
        f.nodes.push_back(n);
    }
    f.sequences = {{"open", 0, 5}, {"close", 5, 9}};
    return f.Build();
}

// Every texture is found: a private address stands for it.
struct TextureHost : DMeshHost {
    uint8_t store[16];
    DTexture* GetTexture(const char*) override { return (DTexture*)store; }
};

// Keeps the compiler from dropping a copy nobody reads.
void Escape(void* p)
{
#if defined(__GNUC__)
    __asm__ volatile("" : : "g"(p) : "memory");
#else
    (void)p;
#endif
}

template <class F>
double Best(int runs, F f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        double t0 = Now();
        f();
        double t = Now() - t0;
        if (t < best)
            best = t;
    }
    return best;
}

// A closed torus of 100 x 50 quads: 5,000 positions, 15,000 edges, 10,000 faces.
void Torus(DMeshPart& part)
{
    const int nu = 100, nv = 50;
    part.ShadowPositionCount = nu * nv;
    part.ShadowEdgeCount = 3 * nu * nv;
    part.ShadowFaceCount = 2 * nu * nv;
    part.ShadowPositions = new DVector[nu * nv];
    part.ShadowEdges = new DMeshShadowEdge[3 * nu * nv];
    part.ShadowFaces = new DMeshShadowFace[2 * nu * nv];
    auto id = [&](int u, int v) { return (uint16_t)((u % nu) * nv + (v % nv)); };
    for (int u = 0; u < nu; ++u)
        for (int v = 0; v < nv; ++v) {
            float a = 6.2831853f * u / nu, b = 6.2831853f * v / nv;
            part.ShadowPositions[id(u, v)] =
                Vec3((3 + std::cos(b)) * std::cos(a), std::sin(b), (3 + std::cos(b)) * std::sin(a));
        }
    // Edges per quad (u, v): 0 along u, 1 along v, 2 the diagonal.
    auto edge = [&](int u, int v, int k) { return (uint16_t)(3 * ((u % nu) * nv + (v % nv)) + k); };
    for (int u = 0; u < nu; ++u)
        for (int v = 0; v < nv; ++v) {
            part.ShadowEdges[edge(u, v, 0)] = {{id(u, v), id(u + 1, v)}};
            part.ShadowEdges[edge(u, v, 1)] = {{id(u, v), id(u, v + 1)}};
            part.ShadowEdges[edge(u, v, 2)] = {{id(u + 1, v), id(u, v + 1)}};
            const DVector& p0 = part.ShadowPositions[id(u, v)];
            const DVector& p1 = part.ShadowPositions[id(u + 1, v)];
            const DVector& p2 = part.ShadowPositions[id(u, v + 1)];
            const DVector& p3 = part.ShadowPositions[id(u + 1, v + 1)];
            DMeshShadowFace& f0 = part.ShadowFaces[2 * (u * nv + v)];
            DMeshShadowFace& f1 = part.ShadowFaces[2 * (u * nv + v) + 1];
            f0 = {{edge(u, v, 0), edge(u, v, 2), edge(u, v, 1)}, 4, Normalized(Cross(p1 - p0, p2 - p0))};
            f1 = {{edge(u, v + 1, 0), edge(u, v, 2), edge(u + 1, v, 1)}, 1, Normalized(Cross(p2 - p3, p1 - p3))};
        }
}

}  // namespace

int main()
{
    std::string bytes = ShipBytes();
    DMeshReadOptions options;
    std::printf("mesh: %zu bytes, 60000 vertices, 300 surfaces, 100 nodes\n", bytes.size());

    // Parses interleaved with plain copies of the same bytes, so that both
    // see the same cache: the copy into a warm buffer, and a copy into a
    // fresh allocation (what any reader that keeps the bytes must at least
    // do).  Once with the library's default host, which finds no texture,
    // so that every triangle gets a check marker (as many marker bytes as
    // the file has); once with a host that finds every texture, so that
    // only the one untextured surface in three is marked.
    std::vector<char> copy(bytes.size());
    TextureHost textures;
    for (DMeshHost* host : {DefaultMeshHost(), (DMeshHost*)&textures}) {
        MeshHost = host;
        double parse = 1e30, plain = 1e30, fresh = 1e30;
        int surfaces = 0, markers = 0;
        for (int round = 0; round < 30; ++round) {
            double t0 = Now();
            std::memcpy(copy.data(), bytes.data(), bytes.size());
            double t1 = Now();
            DMesh* m = MeshFromMemory("ship", bytes.data(), bytes.size(), options);
            double t2 = Now();
            char* bare = (char*)std::malloc(bytes.size());
            if (bare)
                std::memcpy(bare, bytes.data(), bytes.size());
            double t3 = Now();
            Escape(bare);
            std::free(bare);
            surfaces = markers = 0;
            for (DMeshPart* p = m ? m->Parts.head : nullptr; p; p = p->next) {
                surfaces += p->Groups.head->Surfaces.count;
                markers += p->MarkerTriangleCount / 3;
            }
            delete m;
            plain = std::min(plain, t1 - t0);
            parse = std::min(parse, t2 - t1);
            fresh = std::min(fresh, t3 - t2);
        }
        std::printf("memory, %s: parse %.3f ms (%.0f MB/s); %d surfaces, %d marked triangles\n",
                    host == DefaultMeshHost() ? "no textures found" : "textures found", parse,
                    bytes.size() / 1e3 / parse, surfaces, markers);
        std::printf("  copy %.3f ms into a warm buffer (parse %.1f times), %.3f ms into a fresh one (%.1f times)\n",
                    plain, parse / plain, fresh, parse / fresh);
    }
    MeshHost = DefaultMeshHost();

    // Through the file system: a loose file, then the same bytes as a
    // scrambled archive member, each against a plain read of all its bytes.
    OsCreateFolder("bench_meshes");
    const char* loose = "bench_meshes/ship.msh";
    std::FILE* out = std::fopen(loose, "wb");
    if (!out)
        return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    std::string archive = HsArchive({{"archived/ship.msh", bytes, true}});
    out = std::fopen("orvik_00.dat", "wb");
    std::fwrite(archive.data(), 1, archive.size(), out);
    std::fclose(out);
    FileSystem = MountFileSystem("", "");
    DMeshLoadPaths paths;
    char texturePath[1300] = "textures\\";
    paths.TexturePath = texturePath;
    paths.TextureCapacity = sizeof texturePath;
    for (const char* folder : {"bench_meshes\\", "archived\\"}) {
        paths.MeshPath = folder;
        char name[64];
        std::snprintf(name, sizeof name, "%sship.msh", folder);
        double plainRead = Best(10, [&] {
            DFile* f = FileSystem->Open(name);
            if (f)
                f->Read(copy.data(), (uint32_t)copy.size());
            CloseFile(f);
        });
        bool ok = false;
        double load = Best(10, [&] {
            DMesh* mesh = DMesh::Create("ship", paths, options);
            ok = mesh != nullptr;
            delete mesh;
        });
        std::printf("%s: load %.3f ms, plain read %.3f ms%s\n",
                    folder[0] == 'b' ? "loose file" : "archive", load, plainRead, ok ? "" : " (FAILED)");
    }
    delete FileSystem;
    FileSystem = nullptr;
    std::remove(loose);
    std::remove("orvik_00.dat");

    DMesh* m = MeshFromMemory("ship", bytes.data(), bytes.size(), options);
    double bounds = Best(20, [&] { m->ComputeBounds(); });
    double markers = Best(20, [&] {
        for (DMeshPart* p = m->Parts.head; p; p = p->next)
            p->BuildCheckMarkers();
    });
    std::printf("ComputeBounds %.3f ms; BuildCheckMarkers (all parts) %.3f ms; untextured %d\n", bounds,
                markers, (int)m->HasUntextured);
    delete m;

    DMesh holder;
    DMeshPart* part = new DMeshPart;
    part->Mesh = &holder;
    holder.Parts.AddTail(part);
    Torus(*part);
    static DShadowWorkspace ws;
    int triangles = 0;
    const int builds = 200;
    double t0 = Now();
    for (int i = 0; i < builds; ++i) {
        float a = 0.031f * (float)i;
        BuildShadowSilhouette(*part, Vec3(std::cos(a), 0.7f, std::sin(a)) * 30.0f, ws);
        triangles += ws.TriangleCount;
    }
    double each = (Now() - t0) / builds;
    std::printf("silhouette: 10000 faces in %.4f ms = %.0f faces/ms (%d volume triangles on average)\n",
                each, 10000 / each, triangles / builds);
    return 0;
}
