// Effect instance speed, in a scene without a device on a flare set with its
// null back end (the effects write their flares and strips as in the
// programs, and the sparks are written into a scratch vertex array as the
// device's draw writes them into its buffer; nothing renders):
//
// 1. steady: 500 live effects, each a flare, a strip and 64 sparks, with a
//    level held forever: per frame the scene's update, every effect's draw
//    and the flare set's geometry (projection, flare rows, strip ribbons):
//    time per frame and per effect.
// 2. churn: effects of 0.1 s made at 5000 per second (about 500 live): time
//    per frame, new effects per second, and heap allocations per new effect
//    once the pools are warm.
//
//   bench_sefx [frames]
#include "dcore.h"
#include "dflares.h"
#include "dsettings.h"
#include "sefx.h"
#include "sengine.h"
#include "sscene.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

SSparkVertex Scratch[2 * 64];

int32_t WriteSparks(SEfx* e)
{
    return EfxWriteSparks(e->Sparks, e->SparkCount, e->Def.Spark, e->Time, e->Scale, e->TintB, e->Brightness,
                          Scratch);
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct World {
    SEngine* Engine;
    DFlareSet* Flares;
    SScene* Scene;

    World()
    {
        Settings.Display_Flags |= EFX_DISPLAY_PARTICLES;
        EfxHooks = SEfxHooks{};
        EfxHooks.DrawSparks = WriteSparks;
        Engine = new SEngine;
        Engine->SetEfxDefaults();
        Flares = new DFlareSet;
        DFlareNullDevice* device = new DFlareNullDevice;
        DMatrix view = MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
        DMatrix proj = MatrixPerspectiveFovLH(1.5707964f, 4.0f / 3.0f, 1.0f, 10000.0f);
        device->View = MakeFlareView(view * proj, proj._22, 1024, 768);
        Flares->InitWith(nullptr, device);
        Scene = new SScene;
        Scene->InitCore();
        Scene->Engine = Engine;
        Scene->Flares = Flares;
    }
    ~World()
    {
        delete Scene;
        delete Engine;
    }
    SEfxDef& Def(float life)
    {
        SEfxDef& d = Engine->Efx[1];
        d.Id = 1;
        d.Flare.Type = 1;
        d.Flare.Size = 5.0f;
        d.Flare.Sustain = life;
        d.Flare.Decay = life < 0 ? -1.0f : 0.0f;
        d.Strip.Texture = 11;
        d.Strip.Radius = 1.0f;
        d.Strip.Sustain = life;
        d.Strip.Decay = life < 0 ? -1.0f : 0.0f;
        d.Spark.Count = 64;
        d.Spark.Heat = 1.0f;
        d.Spark.HeatDecay = life < 0 ? 0.0f : 10.0f / life;
        d.Spark.MinSpeed = 5.0f;
        d.Spark.MaxSpeed = 10.0f;
        return d;
    }
    SEfx* Make(int i)
    {
        DVector at{(float)(i % 40) - 20.0f, (float)(i / 40 % 30) - 15.0f, 50.0f + (float)(i % 7)};
        SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, &at, nullptr);
        if (e) {
            e->EndPosition = at + DVector{0, 3, 0};
            e->Velocity = DVector{0.1f, 0, 0};
        }
        return e;
    }
    void Frame(float dt)
    {
        Scene->Update(dt);
        for (SObject* o = Scene->Objects->head; o; o = o->SceneNext)
            if (o->TypeId == OBJ_EFFECT)
                o->Draw();
        Flares->AccumulatedTime = dt;
        Flares->Render();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    const float dt = 1.0f / 60.0f;
    SeedRandom(1);
    {
        World w;
        w.Def(-1.0f);
        for (int i = 0; i < 500; ++i)
            w.Make(i);
        for (int i = 0; i < 10; ++i)
            w.Frame(dt);
        const double t0 = Now();
        for (int i = 0; i < frames; ++i)
            w.Frame(dt);
        const double t = (Now() - t0) / frames;
        std::printf("steady: 500 effects (flare, strip, 64 sparks): %.3f ms per frame, %.2f us per effect, "
                    "%d flares and %d strips drawn in the last frame\n",
                    t * 1e3, t * 1e6 / 500, w.Flares->Stats.FlaresDrawn, w.Flares->Stats.StripsDrawn);
    }
    {
        World w;
        w.Def(0.1f);
        // 5000 per second at 60 Hz: 83 or 84 new effects a frame.
        double owed = 0;
        int made = 0, live = 0;
        auto frame = [&](bool count) {
            owed += 5000.0 * dt;
            int n = (int)owed;
            owed -= n;
            for (int i = 0; i < n; ++i)
                made += w.Make(made) != nullptr;
            w.Frame(dt);
            if (count)
                live += w.Scene->Objects->count;
        };
        for (int i = 0; i < 60; ++i)
            frame(false);  // warms the pools
        const int made0 = made;
        const uint64_t a0 = AllocationCount();
        const double t0 = Now();
        for (int i = 0; i < frames; ++i)
            frame(true);
        const double t = Now() - t0;
        const uint64_t allocations = AllocationCount() - a0;
        const int fresh = made - made0;
        std::printf("churn: %.3f ms per frame, %.0f new effects per second of CPU, about %d live, "
                    "%.4f heap allocations per new effect (%llu in %d), %d in the pool\n",
                    t * 1e3 / frames, fresh / t, live / frames, fresh ? (double)allocations / fresh : 0.0,
                    (unsigned long long)allocations, fresh, w.Scene->EffectPool->count);
    }
    return 0;
}
