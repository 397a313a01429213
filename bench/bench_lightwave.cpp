// Speed of the LightWave reader and of key-track evaluation.
//
// First a generated LWO2 hull of 102,000 smoothed quads with a UV map (about
// 4 MB): a plain read of the file's bytes (fopen, one fread into a block,
// fclose), timed in a loop of its own so that what the loads leave in the
// heap does not change it; then LwObject::Load from the file and
// LwObject::LoadMemory in turns.  Prints the median of each, the load's
// multiple of the plain read and the share of the normal derivations.  Then height
// fields of 25,000, 100,000 and 400,000 triangles from memory, to show that
// the time scales with the polygon count.  Last, TCB tracks of 2, 16 and
// 256 keys evaluated at times spread over and beyond their range (repeat
// behaviours), in ns per call.
#include "lwlocal.h"
#include "lwwriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A w x h grid of faces on a wavy surface, smoothed at 1 radian, with a UV
// map over its points: quads, or each grid square split into two triangles.
std::string HeightField(int w, int h, bool quads)
{
    LwTestWriter out;
    out.Form("LWO2");
    out.Chunk("TAGS").S0("Hull").End();
    out.Chunk("LAYR").U2(0).U2(0).F3(0, 0, 0).S0("hull").End();
    out.Chunk("PNTS");
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
            out.F3((float)x, (float)y, std::sin(x * 0.3f) * std::cos(y * 0.2f) * 2.0f);
    out.End();
    out.Chunk("POLS").Id("FACE");
    auto at = [w](int x, int y) { return (uint32_t)(y * (w + 1) + x); };
    int polygons = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (quads) {
                out.U2(4).VX(at(x, y)).VX(at(x + 1, y)).VX(at(x + 1, y + 1)).VX(at(x, y + 1));
                ++polygons;
            } else {
                out.U2(3).VX(at(x, y)).VX(at(x + 1, y)).VX(at(x + 1, y + 1));
                out.U2(3).VX(at(x, y)).VX(at(x + 1, y + 1)).VX(at(x, y + 1));
                polygons += 2;
            }
        }
    out.End();
    out.Chunk("PTAG").Id("SURF");
    for (int i = 0; i < polygons; ++i)
        out.VX((uint32_t)i).VX(0);
    out.End();
    out.Chunk("VMAP").Id("TXUV").U2(2).S0("uv");
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
            out.VX(at(x, y)).F4((float)x / w).F4((float)y / h);
    out.End();
    out.Chunk("SURF").S0("Hull").S0("").Sub("SMAN").F4(1.0f).End().End();
    out.End();
    return out.Bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The yardstick: the file's bytes in a new block, as plainly as C allows.
size_t PlainRead(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    uint8_t* block = new uint8_t[size > 0 ? size : 1];
    size_t got = std::fread(block, 1, (size_t)size, f);
    std::fclose(f);
    volatile uint8_t sink = block[got / 2];
    (void)sink;
    delete[] block;
    return got;
}

void BenchFile(int w, int h, int runs)
{
    std::string bytes = HeightField(w, h, true);
    const int polygons = w * h;
    std::string path = "bench_lightwave.lwo";
    if (!WriteFile(path, bytes)) {
        std::printf("cannot write %s\n", path.c_str());
        return;
    }
    std::vector<double> load, plain, memory, derive;
    for (int r = 0; r < runs; ++r) {
        auto t0 = Clock::now();
        size_t got = PlainRead(path.c_str());
        auto t1 = Clock::now();
        if (got != bytes.size()) {
            std::printf("read failed\n");
            return;
        }
        plain.push_back(Seconds(t0, t1));
    }
    for (int r = 0; r < runs; ++r) {
        auto t1 = Clock::now();
        LwObject* o = LwObject::Load(path.c_str(), nullptr, nullptr);
        auto t2 = Clock::now();
        if (!o || o->Layers.head->Polygons.Count != polygons) {
            std::printf("load failed\n");
            LwObject::Free(o);
            return;
        }
        LwObject::Free(o);
        auto t3 = Clock::now();
        o = LwObject::LoadMemory(bytes.data(), bytes.size(), nullptr, nullptr);
        auto t4 = Clock::now();
        // The two normal derivations are repeatable on a loaded layer.
        o->Layers.head->ComputePolygonNormals();
        o->Layers.head->ComputeCornerNormals();
        auto t5 = Clock::now();
        LwObject::Free(o);
        load.push_back(Seconds(t1, t2));
        memory.push_back(Seconds(t3, t4));
        derive.push_back(Seconds(t4, t5));
    }
    std::remove(path.c_str());
    double l = Median(load), p = Median(plain), m = Median(memory), d = Median(derive);
    std::printf("LwObject::Load, %d quads with a UV map, %.2f MB (median of %d runs)\n", polygons,
                bytes.size() / 1e6, runs);
    std::printf("  plain read of the file: %8.3f ms\n", p * 1e3);
    std::printf("  load from the file:     %8.3f ms  %6.1f times the plain read\n", l * 1e3, l / p);
    std::printf("  load from memory:       %8.3f ms  %8.1f MB/s\n", m * 1e3, bytes.size() / 1e6 / m);
    std::printf("  polygon and corner normals: %.3f ms, %.1f%% of a load from memory\n", d * 1e3,
                100.0 * d / m);
}

void BenchScaling(int w, int h, int runs)
{
    std::string bytes = HeightField(w, h, false);
    const double polygons = 2.0 * w * h;
    std::vector<double> memory;
    for (int r = 0; r < runs; ++r) {
        auto t0 = Clock::now();
        LwObject* o = LwObject::LoadMemory(bytes.data(), bytes.size(), nullptr, nullptr);
        auto t1 = Clock::now();
        if (!o) {
            std::printf("load failed\n");
            return;
        }
        LwObject::Free(o);
        memory.push_back(Seconds(t0, t1));
    }
    double m = Median(memory);
    std::printf("  %7d triangles, %5.2f MB: %8.2f ms  %10.0f polygons/s\n", (int)polygons,
                bytes.size() / 1e6, m * 1e3, polygons / m);
}

void BenchEvaluate(int keyCount)
{
    std::vector<LwKey> keys(keyCount);
    for (int i = 0; i < keyCount; ++i) {
        LwKey& k = keys[i];
        k = LwKey{};
        k.Time = i * 0.5f;
        k.Value = std::sin(i * 0.7f) * 10;
        k.Shape = LW_SHAPE_TCB;
        k.Tension = 0.2f;
        k.prev = i ? &keys[i - 1] : nullptr;
        k.next = i + 1 < keyCount ? &keys[i + 1] : nullptr;
    }
    LwKeyTrack track{keys.data(), keyCount, LW_BEH_REPEAT, LW_BEH_REPEAT};
    const float span = (keyCount - 1) * 0.5f;
    const int calls = 2000000;
    volatile float sink = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) {
        float t = -0.25f * span + (1.5f * span) * (float)(i % 4096) / 4096.0f;
        sink = sink + LwKeyTrack::Evaluate(&track, t);
    }
    auto t1 = Clock::now();
    std::printf("LwKeyTrack::Evaluate, %3d keys: %7.1f ns per call\n", keyCount,
                Seconds(t0, t1) * 1e9 / calls);
}
} // namespace

int main()
{
    BenchFile(340, 300, 21);
    // A quarter, the same and four times 100,000 triangles: the times should
    // scale with the polygon count.
    std::printf("LwObject::LoadMemory of triangle height fields (median of 9 runs)\n");
    BenchScaling(250, 50, 9);
    BenchScaling(500, 100, 9);
    BenchScaling(1000, 200, 9);
    for (int n : {2, 16, 256})
        BenchEvaluate(n);
    return 0;
}
