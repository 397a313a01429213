// Throughput of the per-object and per-particle helpers: point transforms,
// matrix products and inverses, box culling against the frustum, the
// ray-sphere test, random directions and the colour ramps.  Each one runs
// over a fixed table of inputs for a fixed number of calls; the best of
// five passes is printed as nanoseconds per call and millions of calls per
// second.  Nothing here allocates.
#include "dmath.h"

#include <chrono>
#include <cstdio>

namespace {

const int INPUTS = 1024;
const int CALLS = 2000000;

DVector Points[INPUTS];
DMatrix Matrices[INPUTS];
float Sink;  // keeps results alive

template <typename F>
void Measure(const char* name, F&& body)
{
    double best = 1e30;
    for (int pass = 0; pass < 5; pass++) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < CALLS; i++)
            body(i & (INPUTS - 1));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = seconds < best ? seconds : best;
    }
    std::printf("%-28s %8.2f ns/call %9.1f M calls/s\n", name, best * 1e9 / CALLS, CALLS / best / 1e6);
}

} // namespace

int main()
{
    SeedRandom(12345);
    for (int i = 0; i < INPUTS; i++) {
        Points[i] = RandomUnitVector() * (RandomUnit() * 100);
        Matrices[i] = MatrixFromAngles(Points[i], RandomUnitVector()) * UniformScaling(0.5f + RandomUnit());
    }
    DMatrix view = MatrixLookAtLH({0, 0, -50}, {0, 0, 0}, {0, 1, 0});
    DMatrix projection = MatrixPerspectiveFovLH(1.2217305f, 1.333f, 1, 500000);
    DFrustum frustum;
    frustum.Build({0, 0, -50}, InverseMatrix(view * projection));

    std::printf("math helpers, %d calls per pass, best of 5\n", CALLS);
    Measure("TransformCoordW", [](int i) { Sink += TransformCoordW(Points[i], Matrices[i]).x; });
    Measure("TransformNormal", [](int i) { Sink += TransformNormal(Points[i], Matrices[i]).y; });
    Measure("matrix x matrix", [](int i) { Sink += (Matrices[i] * Matrices[(i + 1) & (INPUTS - 1)])._43; });
    Measure("InverseMatrix", [](int i) { Sink += InverseMatrix(Matrices[i])._11; });
    Measure("MatrixFromAngles", [](int i) { Sink += MatrixFromAngles(Points[i], Points[i])._12; });
    Measure("MatrixToAngles", [](int i) { Sink += MatrixToAngles(Matrices[i]).z; });
    Measure("LookAtMatrix", [](int i) { Sink += LookAtMatrix(Points[i], {0, 0, 0}, {0, 1, 0}, 0.1f)._31; });
    Measure("DFrustum::IsBoxOutside", [&](int i) {
        Sink += frustum.IsBoxOutside(BoxMatrix(Points[i], Points[i] + DVector{1, 2, 3})) ? 1.0f : 0.0f;
    });
    Measure("RaySphereIntersect", [](int i) {
        float tFar, tNear;
        Sink += RaySphereIntersect(Matrices[i], Points[i], {0, 0, 1}, &tFar, &tNear, false) ? tNear : 0.0f;
    });
    Measure("RandomUnitVector", [](int) { Sink += RandomUnitVector().x; });
    Measure("HeatColor", [](int i) { Sink += HeatColor(Points[i].x * 0.015f).g; });
    Measure("PackColor", [](int i) { Sink += (float)PackColor({Points[i].x, Points[i].y, Points[i].z, 1}); });
    std::printf("(checksum %g)\n", (double)Sink);
    return 0;
}
