// Speed of the LightWave converter.
//
// Converts generated height-field grids of 1,000, 10,000 and 60,000 points
// (two smoothed triangles per grid square, one surface; the largest in three
// layers, since a part holds at most 65,535 shadow edges; so welding joins the
// corners of neighbouring triangles) and an object of 20 layers of 256 points
// whose squares spread over 300 surfaces (18,000 materials, each welded on
// its own), and prints the time of each phase: reading the object, the whole
// conversion, and within it the stencil-shadow data and the decal arrays
// (each rebuilt alone on the converted parts), then writing the .msh to
// memory and to a file.  With welding and the shadow and decal joins going
// through spatial hashes that are cleared only where used, ten times the
// points or the materials should cost about ten times the time.
#include "lwconvert.h"
#include "lwwriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// `layers` layers of w x h points each, the squares on `surfaces` surfaces
// in turn.
std::string Grid(int w, int h, int layers, int surfaces = 1)
{
    LwTestWriter out;
    out.Form("LWO2");
    out.Chunk("TAGS");
    for (int i = 0; i < surfaces; ++i)
        out.S0(("Hull" + std::to_string(i)).c_str());
    out.End();
    for (int layer = 0; layer < layers; ++layer) {
    out.Chunk("LAYR").U2(layer).U2(0).F3(0, 0, 0).S0("hull").End();
    out.Chunk("PNTS");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.F3(x * 0.1f, y * 0.1f, std::sin(x * 0.3f) * std::cos(y * 0.2f));
    out.End();
    out.Chunk("POLS").Id("FACE");
    auto at = [w](int x, int y) { return (uint32_t)(y * w + x); };
    int polygons = 0;
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            out.U2(3).VX(at(x, y)).VX(at(x + 1, y)).VX(at(x + 1, y + 1));
            out.U2(3).VX(at(x, y)).VX(at(x + 1, y + 1)).VX(at(x, y + 1));
            polygons += 2;
        }
    out.End();
    out.Chunk("PTAG").Id("SURF");
    for (int i = 0; i < polygons; ++i)
        out.VX((uint32_t)i).VX((uint32_t)((i / 2) % surfaces));
    out.End();
    }
    for (int i = 0; i < surfaces; ++i) {
        out.Chunk("SURF").S0(("Hull" + std::to_string(i)).c_str()).S0("");
        out.Sub("COLR").F3(0.5f, 0.5f, (float)i / (float)surfaces).VX(0).End();
        out.Sub("SMAN").F4(1.5f).End().End();
    }
    out.End();
    return out.Bytes;
}

struct MemoryFiles : LwFileSource {
    std::string Bytes;
    uint8_t* ReadAll(const char*, size_t* size) override
    {
        uint8_t* copy = new uint8_t[Bytes.size()];
        std::memcpy(copy, Bytes.data(), Bytes.size());
        *size = Bytes.size();
        return copy;
    }
};

void Run(int w, int h, int layers, int surfaces, int repeats)
{
    MemoryFiles files;
    files.Bytes = Grid(w, h, layers, surfaces);
    double read = 1e30, convert = 1e30, shadow = 1e30, decal = 1e30, memory = 1e30, file = 1e30;
    int32_t vertices = 0, indices = 0, positions = 0, edges = 0, decals = 0;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = Clock::now();
        LwObject* o = LwObject::LoadMemory(files.Bytes.data(), files.Bytes.size(), nullptr, nullptr);
        auto t1 = Clock::now();
        LwObject::Free(o);
        read = std::min(read, Ms(t0, t1));

        LwConverter* c = new LwConverter;
        c->Files = &files;
        c->DecalArrays = 1;
        t0 = Clock::now();
        bool ok = c->Convert("obj/grid.lwo");
        t1 = Clock::now();
        if (!ok) {
            std::printf("conversion failed: %s\n", c->Message);
            return;
        }
        convert = std::min(convert, Ms(t0, t1));
        double s = 0, d = 0;
        positions = edges = decals = 0;
        for (LwFrame* f = c->Frames.head; f; f = f->next) {
            delete[] f->ShadowPositions;
            delete[] f->ShadowEdges;
            delete[] f->ShadowFaces;
            f->ShadowPositionCount = f->ShadowEdgeCount = f->ShadowFaceCount = 0;
            t0 = Clock::now();
            f->BuildShadowData();
            t1 = Clock::now();
            s += Ms(t0, t1);
            delete[] f->DecalVertices;
            delete[] f->DecalIndices;
            f->DecalVertexCount = f->DecalIndexCount = 0;
            t0 = Clock::now();
            f->BuildDecalArrays();
            t1 = Clock::now();
            d += Ms(t0, t1);
            positions += f->ShadowPositionCount;
            edges += f->ShadowEdgeCount;
            decals += f->DecalVertexCount;
        }
        shadow = std::min(shadow, s);
        decal = std::min(decal, d);
        size_t n = 0;
        t0 = Clock::now();
        uint8_t* bytes = c->WriteMeshMemory(&n);
        t1 = Clock::now();
        delete[] bytes;
        memory = std::min(memory, Ms(t0, t1));
        t0 = Clock::now();
        c->WriteMesh("bench_lwconvert.msh");
        t1 = Clock::now();
        file = std::min(file, Ms(t0, t1));
        vertices = c->VertexCount;
        indices = c->IndexCount;
        c->Release();
        delete c;
    }
    std::printf("%6d points in %d part%s, %d surface%s\n", w * h * layers, layers,
                layers > 1 ? "s" : "", surfaces, surfaces > 1 ? "s" : "");
    std::printf("        %6d vertices %7d indices, shadow %6d positions %6d edges, %6d decal vertices\n",
                vertices, indices, positions, edges, decals);
    std::printf("        read %8.2f ms  convert %8.2f ms (shadow %7.2f, decals %7.2f)  write memory %6.2f ms, file %6.2f ms\n",
                read, convert, shadow, decal, memory, file);
}

}  // namespace

int main()
{
    std::printf("LightWave converter, best of several runs\n");
    Run(40, 25, 1, 1, 9);
    Run(100, 100, 1, 1, 5);
    // 16-bit shadow edge counts: 60,000 points make three parts.
    Run(200, 100, 3, 1, 3);
    Run(16, 16, 20, 300, 3);
    std::remove("bench_lwconvert.msh");
    return 0;
}
