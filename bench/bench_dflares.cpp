// Flare set CPU cost with the null back end (no device): DFlareSet::Render
// for 100, 1,000 and 3,000 flares of type 6, 3,000 sprites on the quad and
// on the point path, and 100 snakes of 50 nodes; with the draw calls the
// device would be asked for and the allocations of a warm frame.  Prints
// figures only.
#include "dcore.h"
#include "dflares.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

// Each case builds a flare set on a null device, fills it with objects on a fixed grid and times
// repeated Render calls, after untimed frames that let the set settle. Before each Render the set
// is given a step of 1/60 s, so runs are repeatable. Flares and Sprites share one measuring loop;
// Snakes has its own because its strips must be moved every frame.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

DFlareView View(bool pointSprites)
{
    DMatrix view = MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
    DMatrix proj = MatrixPerspectiveFovLH(3.14159265f / 2, 1024.0f / 768.0f, 1.0f, 1000.0f);
    // With a 90 degree field of view proj._22 is 1 / tan(45 degrees) = 1.
    DFlareView v = MakeFlareView(view * proj, proj._22, 1024, 768);
    v.Quality = true;
    v.PointSprites = pointSprites;
    return v;
}

struct Result {
    double Microseconds;
    int DrawCalls;  // batch draws only: the visibility tests are counted apart
    int Tests;
    double Allocations;
};

Result Measure(DFlareSet* set, int frames)
{
    // Buffers that grow on first use do so in these 30 frames, outside the clock and the
    // allocation count.
    for (int i = 0; i < 30; ++i) {
        set->AccumulatedTime = 1.0f / 60;
        set->Render();
    }
    uint64_t a0 = AllocationCount();
    double t0 = Now();
    for (int i = 0; i < frames; ++i) {
        set->AccumulatedTime = 1.0f / 60;
        set->Render();
    }
    double t = Now() - t0;
    // A point test counts as one draw and an area test as two: 3 point and 2 area tests give 7.
    // Stats are taken as the last Render left them, not divided by frames.
    int tests = set->Stats.PointTests + 2 * set->Stats.AreaTests;
    return Result{t / frames * 1e6, set->Stats.DrawCalls - tests, tests, (double)(AllocationCount() - a0) / frames};
}

DFlareSet* MakeSet(bool pointSprites)
{
    DFlareNullDevice* device = new DFlareNullDevice;
    device->View = View(pointSprites);
    DFlareSet* set = new DFlareSet;
    set->InitWith(nullptr, device);
    return set;
}

void Flares(int n)
{
    DFlareSet* set = MakeSet(false);
    for (int i = 0; i < n; ++i) {
        DFlare* f = set->CreateFlare();
        f->SetType(6, i % 2 == 1);
        // Columns run from -30 to 29, rows from -20 to 19, depths from 30 to 42, all inside the
        // view. Flare 61 lands at (-29, -19, 39). From flare 2,400 on the rows repeat, at other
        // depths.
        f->Position = Vec3((float)(i % 60) - 30, (float)((i / 60) % 40) - 20, 30.0f + (float)(i % 13));
        f->Size = 5.0f + (float)(i % 5);
        f->ColorB = DColor{1, 0.6f, 0.3f, 1};
        f->FlashFactor = 1;
    }
    // Large sets run fewer frames to keep the run short; the result is per frame either way.
    Result r = Measure(set, n >= 1000 ? 200 : 1000);
    printf("flares type 6 %5d: %9.1f us/frame  %3d batch draw calls  %4d test draws  %.2f allocations/frame\n", n,
           r.Microseconds, r.DrawCalls, r.Tests, r.Allocations);
    delete set;
}

void Sprites(bool points)
{
    DFlareSet* set = MakeSet(points);
    for (int i = 0; i < 3000; ++i) {
        // Points: one-frame ids, unrotated.  Quads: the 32-frame explosion, rotated.
        DAniSprite* s = set->CreateAniSprite(points ? 15 : 1);
        s->Position = Vec3((float)(i % 60) - 30, (float)((i / 60) % 50) - 25, 40.0f);
        s->Size = 2;
        s->Rotation = points ? 0.0f : (float)(i % 360);
        // Clocks start spread over 32 values from 0 to 1.24, so the sprites do not all begin at
        // the same moment.
        s->Clock = (float)(i % 32) / 25.0f;
    }
    Result r = Measure(set, 200);
    printf("sprites 3000 %s: %9.1f us/frame  %3d batch draw calls  %4d test draws  %.2f allocations/frame\n",
           points ? "point path" : "quad path ", r.Microseconds, r.DrawCalls, r.Tests, r.Allocations);
    delete set;
}

void Snakes()
{
    DFlareSet* set = MakeSet(false);
    DStrip* snakes[100];
    for (int i = 0; i < 100; ++i) {
        DStrip* s = set->CreateStrip();
        s->Texture = 13;
        s->SetEnvelope(1.0f / 60, 0.1f, 0.5f, 0.2f);  // lifetime 0.8 s at 60 nodes a second
        s->TextureScale = 1;
        s->FirstRadius = 0.5f;
        s->SecondRadius = 1.5f;
        s->Velocity = Vec3(0, 0.5f, 0);
        s->ColorB = DColor{0.5f, 0.5f, 1, 1};
        s->CrossSection = 1;
        snakes[i] = s;
    }
    auto move = [&](int frame) {
        for (int i = 0; i < 100; ++i)
            snakes[i]->Position =
                Vec3((float)(i % 10) * 4 - 20 + std::sin(frame * 0.05f + i), (float)(i / 10) * 3 - 15, 40);
    };
    // These 120 frames cover 2 s, well past the 0.8 s lifetime, so node counts are steady before
    // they are read.
    for (int f = 0; f < 120; ++f) {
        move(f);
        set->AccumulatedTime = 1.0f / 60;
        set->Render();
    }
    int nodes = 0;
    for (DStrip* s : snakes)
        nodes += s->NodeCount;
    uint64_t a0 = AllocationCount();
    const int frames = 300;
    double t0 = Now();
    for (int f = 0; f < frames; ++f) {
        // Frame numbers continue from the warm-up, so no snake jumps when timing starts. The cost
        // of move is part of the measured time.
        move(120 + f);
        set->AccumulatedTime = 1.0f / 60;
        set->Render();
    }
    double t = Now() - t0;
    printf("snakes 100 x %d nodes: %9.1f us/frame  %3d batch draw calls  %.2f allocations/frame\n", nodes / 100,
           t / frames * 1e6, set->Stats.DrawCalls - set->Stats.PointTests, (double)(AllocationCount() - a0) / frames);
    delete set;
}

} // namespace

int main()
{
    for (int n : {100, 1000, 3000})
        Flares(n);
    Sprites(false);
    Sprites(true);
    Snakes();
    return 0;
}
