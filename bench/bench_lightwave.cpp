// Speed of the LightWave reader and of key-track evaluation.
//
// Loads a generated LWO2 height field of 100,000 triangles (smoothed, with a
// UV map) from memory and from a file, and prints MB/s and polygons/s with
// the share of the time spent deriving polygon and corner normals; then the
// same for a quarter and four times the size, to show the scaling.  Then
// evaluates TCB tracks of 2, 16 and 256 keys at times spread over and
// beyond their range (repeat behaviours) and prints ns per call.
#include "lwlocal.h"
#include "lwwriter.h"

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

// A W x H grid of quads, each split into two triangles, on a wavy surface.
std::string HeightField(int w, int h)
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
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            out.U2(3).VX(at(x, y)).VX(at(x + 1, y)).VX(at(x + 1, y + 1));
            out.U2(3).VX(at(x, y)).VX(at(x + 1, y + 1)).VX(at(x, y + 1));
        }
    out.End();
    out.Chunk("PTAG").Id("SURF");
    for (int i = 0; i < 2 * w * h; ++i)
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

void BenchLoad(int w, int h, int runs)
{
    std::string bytes = HeightField(w, h);
    const double polygons = 2.0 * w * h;
    const double mb = bytes.size() / 1e6;
    std::string path = "bench_lightwave.lwo";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    double memory = 0, file = 0, derive = 0;
    for (int r = 0; r < runs; ++r) {
        auto t0 = Clock::now();
        LwObject* o = LwObject::LoadMemory(bytes.data(), bytes.size(), nullptr, nullptr);
        auto t1 = Clock::now();
        if (!o || o->Layers.head->Polygons.Count != (int32_t)polygons) {
            std::printf("load failed\n");
            return;
        }
        // The two normal derivations are repeatable on a loaded layer.
        auto t2 = Clock::now();
        o->Layers.head->ComputePolygonNormals();
        o->Layers.head->ComputeCornerNormals();
        auto t3 = Clock::now();
        LwObject::Free(o);
        auto t4 = Clock::now();
        o = LwObject::Load(path.c_str(), nullptr, nullptr);
        auto t5 = Clock::now();
        LwObject::Free(o);
        memory += Seconds(t0, t1);
        derive += Seconds(t2, t3);
        file += Seconds(t4, t5);
    }
    std::remove(path.c_str());
    memory /= runs;
    file /= runs;
    derive /= runs;
    std::printf("LwObject::Load, %d polygons, %.2f MB (mean of %d runs)\n", (int)polygons, mb, runs);
    std::printf("  from memory: %8.2f ms  %8.1f MB/s  %10.0f polygons/s\n", memory * 1e3, mb / memory,
                polygons / memory);
    std::printf("  from a file: %8.2f ms  %8.1f MB/s  %10.0f polygons/s\n", file * 1e3, mb / file,
                polygons / file);
    std::printf("  polygon and corner normals: %.2f ms, %.1f%% of a load from memory\n", derive * 1e3,
                100.0 * derive / memory);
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
    // 100,000 polygons, and a quarter and four times that: the times should
    // scale with the polygon count.
    BenchLoad(500, 100, 10);
    BenchLoad(250, 50, 10);
    BenchLoad(1000, 200, 4);
    for (int n : {2, 16, 256})
        BenchEvaluate(n);
    return 0;
}
