// Effect instances without a device: the envelope, tint, ring and spark
// arithmetic as tables, and lifetimes in a scene with a null flare set:
// pooling, links, copies, sparks, rings, combustion spawns, resets mid-life,
// flashes, shake and the allocations of a warm pool.
#include "dcore.h"
#include "dfile.h"
#include "dflares.h"
#include "dstring.h"
#include "dsettings.h"
#include "sefx.h"
#include "sengine.h"
#include "sparticles.h"
#include "sscene.h"
#include "ssound.h"
#include "hsscript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

// ---- arithmetic ---------------------------------------------------------------------

TEST(EfxEnvelope, StatesAndLevelsOverTime)
{
    // One envelope with a delay of 0.5 s and three phases of 1 s has its edges at 0.5, 1.5, 2.5
    // and 3.5 s. So t 1.0 is half through the attack (0.5) and t 3.0 half through the decay (0.5).
    // Each edge belongs to the phase that starts there: t 0.5 is already active at level 0, and t
    // 3.5 is already done.
    struct Case {
        float t, delay, attack, sustain, decay;
        int state;
        float level;
    } cases[] = {
        {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, ENVELOPE_WAITING, 0.0f},  // before the delay
        {0.5f, 0.5f, 1.0f, 1.0f, 1.0f, ENVELOPE_ACTIVE, 0.0f},   // attack starts at 0
        {1.0f, 0.5f, 1.0f, 1.0f, 1.0f, ENVELOPE_ACTIVE, 0.5f},   // half way up
        {2.0f, 0.5f, 1.0f, 1.0f, 1.0f, ENVELOPE_ACTIVE, 1.0f},   // sustain
        {3.0f, 0.5f, 1.0f, 1.0f, 1.0f, ENVELOPE_ACTIVE, 0.5f},   // half way down
        {3.5f, 0.5f, 1.0f, 1.0f, 1.0f, ENVELOPE_DONE, 0.0f},     // decayed
        {0.5f, 0.5f, 0.0f, 1.0f, 1.0f, ENVELOPE_ACTIVE, 1.0f},   // attack 0 jumps to 1 at the delay
        {1e6f, 0.0f, 1.0f, 0.0f, -1.0f, ENVELOPE_ACTIVE, 1.0f},  // decay -1 holds forever
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, ENVELOPE_DONE, 0.0f},     // nothing at all
    };
    for (const Case& c : cases) {
        SEfxEnvelope e = EfxEnvelope(c.t, c.delay, c.attack, c.sustain, c.decay);
        EXPECT_EQ(e.State, c.state) << "t " << c.t;
        EXPECT_NEAR(e.Level, c.level, 1e-6f) << "t " << c.t;
    }
}

TEST(EfxTint, BlendsTowardTheTintedLuminance)
{
    const DColor c{1.0f, 0.5f, 0.25f, 0.5f};
    // The luminance is 0.2125 + 0.3577 + 0.0180 = 0.5882. The tint's alpha is the amount: RGB
    // moves toward tint x luminance, and alpha toward 1. At amount 0.5 red becomes (1 + 0.5882) /
    // 2 = 0.7941 and alpha goes from 0.5 to 0.75.
    const float lum = 0.2125f * 1.0f + 0.7154f * 0.5f + 0.0721f * 0.25f;
    struct Case {
        DColor tint, want;
    } cases[] = {
        {{0.0f, 1.0f, 0.0f, 0.0f}, c},                                                  // amount 0: off
        {{0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, lum, 0.0f, 1.0f}},                            // full
        {{1.0f, 1.0f, 1.0f, 0.5f}, {(1 + lum) / 2, (0.5f + lum) / 2, (0.25f + lum) / 2, 0.75f}},
    };
    for (const Case& k : cases) {
        DColor got = EfxTint(c, k.tint);
        EXPECT_NEAR(got.r, k.want.r, 1e-6f);
        EXPECT_NEAR(got.g, k.want.g, 1e-6f);
        EXPECT_NEAR(got.b, k.want.b, 1e-6f);
        EXPECT_NEAR(got.a, k.want.a, 1e-6f);
    }
    // The component colour: temperature 0 scales the base, brightness the RGB.
    DColor cc = EfxComponentColor(0.5f, DColor{1, 1, 1, 1}, 0.0f, false, DColor{}, 2.0f);
    // Red is 0.5 x 1 x 2 = 1. Alpha is expected to stay at the base's 1.
    EXPECT_FLOAT_EQ(cc.r, 1.0f);
    EXPECT_FLOAT_EQ(cc.a, 1.0f);
}

TEST(EfxRing, RadiusColourAndRunningTime)
{
    SEfxRingDef ring{};
    ring.Color = DColor{1, 1, 1, 1};
    ring.Speed = 1000.0f;
    ring.Delay = 1.0f;
    // Forward, the radius is (time - Delay) x Speed and the ring runs until it reaches 10000.
    // Reversed, it is 5000 minus that product and runs on to -5000, so both directions take the
    // same 10 s here. A radius of zero or less is not drawn, but this alone does not end the ring.
    // The colour is 1e6 / r^2 held at 1, times (r / 1000)^2 below 1000: at 500 it is 1 x 0.25.
    struct Case {
        float time;
        bool reverse;
        bool running, drawn;
        float radius, red;
    } cases[] = {
        {0.5f, false, true, false, -500.0f, 0.0f},   // before the delay: nothing drawn
        {1.5f, false, true, true, 500.0f, 1.0f * 0.25f},  // small: clamped to 1, faded by (r/1000)^2
        {3.0f, false, true, true, 2000.0f, 0.25f},        // 1e6 / r^2
        {11.0f, false, false, true, 10000.0f, 0.01f},      // done at 10000
        {1.0f, true, true, true, 5000.0f, 0.04f},          // reversed: 5000 at its delay
        {6.0f, true, true, false, 0.0f, 0.0f},             // shrunk to nothing, still running
        {10.5f, true, true, false, -4500.0f, 0.0f},
        {11.0f, true, false, false, -5000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // All cases share one definition, so the direction has to be set again for each of them.
        ring.Reverse = c.reverse;
        SEfxRingFrame f = EfxRingFrame(ring, c.time, 1.0f, DColor{}, 1.0f);
        EXPECT_EQ(f.Running, c.running) << c.time;
        EXPECT_EQ(f.Drawn, c.drawn) << c.time;
        EXPECT_NEAR(f.Radius, c.radius, 1e-2f) << c.time;
        // The colour of a frame that is not drawn is left out of the check; the table's 0 there is
        // only a filler.
        if (c.drawn) {
            EXPECT_NEAR(f.Color.r, c.red, 1e-5f) << c.time;
        }
    }
    // A ring without speed would never reach its end radius, so it must count as not running, or
    // its effect would wait for it without end.
    ring.Speed = 0.0f;
    EXPECT_FALSE(EfxRingFrame(ring, 2.0f, 1.0f, DColor{}, 1.0f).Running);
}

TEST(EfxSparks, CountsAreCappedAndVerticesFollowTheHeat)
{
    // A negative count becomes 0 and a huge one is cut to the maximum, so a count from a
    // definition can size a buffer.
    struct {
        int32_t in, out;
    } counts[] = {{-5, 0}, {0, 0}, {64, 64}, {EFX_MAX_SPARKS, EFX_MAX_SPARKS}, {1 << 30, EFX_MAX_SPARKS}};
    for (auto c : counts)
        EXPECT_EQ(EfxSparkCount(c.in), c.out);

    // A fixed seed gives the same sparks in each run; the checks below are still ranges, not exact
    // values.
    SeedRandom(7);
    SEfxSparkDef def{};
    def.Count = 3;
    def.Heat = 1.0f;
    def.HeatDecay = 1.0f;
    def.MinSpeed = 10.0f;
    def.MaxSpeed = 20.0f;
    SEfxSpark s[3];
    for (auto& k : s) {
        k = EfxMakeSpark(def);
        float speed = Length(k.Velocity);
        // The speed is measured back from a vector, so rounding may carry it slightly past either
        // limit.
        EXPECT_GE(speed, 10.0f - 1e-3f);
        EXPECT_LE(speed, 20.0f + 1e-3f);
        EXPECT_GE(k.StreakTime, 0.05f);
        EXPECT_LT(k.StreakTime, 0.1f);
        // Each spark cools at its own rate, 0.7 to 1.3 times the definition's HeatDecay of 1.
        EXPECT_GE(k.HeatDecay, 0.7f);
        EXPECT_LT(k.HeatDecay, 1.3f);
    }
    // Two vertices a spark: v[0] is the tail of the first streak and v[1] its head.
    SSparkVertex v[6];
    // At time 0 the sparks are hot but faded in from black.
    EXPECT_EQ(EfxWriteSparks(s, 3, def, 0.0f, 1.0f, DColor{}, 1.0f, v), 3);
    // The mask drops the alpha byte, so only the RGB has to be black.
    EXPECT_EQ(v[0].Color & 0x00FFFFFFu, 0u);
    // At 0.25 s: the streak runs from velocity x t to velocity x (streak + t).
    EXPECT_EQ(EfxWriteSparks(s, 3, def, 0.25f, 2.0f, DColor{}, 1.0f, v), 3);
    // The tail is at velocity x 0.25 s x the scale of 2, hence the factor 0.5. The head lies
    // StreakTime further along the same line.
    EXPECT_NEAR(v[0].x, s[0].Velocity.x * 0.5f, 1e-4f);
    EXPECT_NEAR(v[1].x, s[0].Velocity.x * (s[0].StreakTime + 0.25f) * 2.0f, 1e-4f);
    EXPECT_NE(v[1].Color & 0x00FFFFFFu, 0u);
    // Cold after heat / decay seconds: black and counted out.
    EXPECT_EQ(EfxWriteSparks(s, 3, def, 2.0f, 1.0f, DColor{}, 1.0f, v), 0);
    // The slowest spark cools at 0.7 a second and is cold after 1 / 0.7 = 1.43 s, so at 2 s none
    // is left. Cold vertices are still written, with all four colour bytes 0.
    EXPECT_EQ(v[1].Color, 0u);
    // EfxSparksHot must agree with the count EfxWriteSparks returns, but needs no vertex array.
    EXPECT_EQ(EfxSparksHot(s, 3, def, 2.0f), 0);
}

TEST(EfxCombust, SpawnDefinitionAndDirection)
{
    SeedRandom(3);
    // The definition is drawn at random, so the limits are tried on 50 draws from a fixed seed.
    for (int i = 0; i < 50; ++i) {
        SEfxDef d;
        EfxCombustSpawnDef(&d, 100.0f, 1.0f, 2.0f);
        EXPECT_EQ(d.Flare.Type, 11);
        EXPECT_EQ(d.Flare.Behind, 1);
        // The size is 0.5 to 1 times the 100 passed in.
        EXPECT_GE(d.Flare.Size, 50.0f);
        EXPECT_LT(d.Flare.Size, 100.0f);
        EXPECT_GE(d.Flare.Heat, 0.7f);
        EXPECT_LT(d.Flare.Heat, 1.0f);
        // A decay of 1 to 2 divided by the rate of 2 gives 0.5 to 1; the same rate becomes the
        // animation speed below.
        EXPECT_GE(d.Flare.Decay, 0.5f);  // divided by the rate
        EXPECT_LT(d.Flare.Decay, 1.0f);
        EXPECT_EQ(d.Ani.First, 1);
        EXPECT_EQ(d.Ani.Speed, 2.0f);
        EXPECT_EQ(d.Strip.Decay, -1.0f);  // the rest keeps its defaults

        DVector up = EfxCombustDirection(DVector{0, 0, 0}, 0.3f);
        EXPECT_NEAR(Length(up), 1.0f, 1e-5f);
        EXPECT_NEAR(up.y, 1.0f, 1e-5f);  // no direction: straight up
        DVector along = EfxCombustDirection(DVector{0, 0, 1}, 0.3f);
        EXPECT_NEAR(Length(along), 1.0f, 1e-5f);
        EXPECT_GT(along.z, 0.95f);  // a spread of 0.3 tilts by at most ~17 degrees
    }
}

// ---- lifetimes ------------------------------------------------------------------------

namespace {

// Counts the hook's calls over the whole test program. It is not set back between tests, so a test
// can only ask for a minimum.
int RingAssetCalls;
// Answers that the ring's assets are there, so that a ring can run its course without a device.
bool RingAssetsOk(SEfx*)
{
    ++RingAssetCalls;
    return true;
}

// A scene with an engine and a flare set that draws to nothing. Tests fill entries of the engine's
// effect table, create effects from them and step time with Run. Listed and Pooled then tell
// whether an effect is still in the scene or back in the pool.
struct EfxScene : ::testing::Test {
    SScene* Scene = nullptr;
    SEngine* Engine = nullptr;
    DFlareSet* Flares = nullptr;
    DFlareNullDevice* FlareDevice = nullptr;
    uint32_t SavedFlags = 0;

    void SetUp() override
    {
        // The settings are global, so the flags are kept here and put back in TearDown. All three
        // effect flags are on, because a component whose flag is off is not made.
        SavedFlags = Settings.Display_Flags;
        Settings.Display_Flags = EFX_DISPLAY_SNAKES | EFX_DISPLAY_COMBUSTION | EFX_DISPLAY_PARTICLES;
        // Hooks are global too. Starting from empty ones keeps a test from seeing those that
        // another test installed.
        EfxHooks = SEfxHooks{};
        ResetAniTables();
        Engine = new SEngine;
        Engine->SetEfxDefaults();
        FlareDevice = new DFlareNullDevice;
        Flares = new DFlareSet;
        ASSERT_TRUE(Flares->InitWith(nullptr, FlareDevice));
        Scene = new SScene;
        Scene->Init(Engine, nullptr, false);
        Scene->Flares = Flares;  // the scene deletes it
        SeedRandom(11);
    }
    void TearDown() override
    {
        // The scene goes before the engine it was initialised with, and takes the flare set along.
        delete Scene;
        delete Engine;
        EfxHooks = SEfxHooks{};
        Settings.Display_Flags = SavedFlags;
    }
    SEfxDef& Def(int id)
    {
        // The entry belongs to the engine's table, and a test must fill it before it creates the
        // effect.
        SEfxDef& d = Engine->Efx[id];
        d.Id = id;
        return d;
    }
    // A flare of `life` seconds in all (attack, sustain, decay).
    SEfxDef& FlareDef(int id, float attack, float sustain, float decay)
    {
        SEfxDef& d = Def(id);
        d.Flare.Type = 1;
        // At full level the flare has this size, which the pulse test relies on.
        d.Flare.Size = 10.0f;
        d.Flare.Attack = attack;
        d.Flare.Sustain = sustain;
        d.Flare.Decay = decay;
        return d;
    }
    // Frames of the scene, drawing every effect as the translucent pass does.
    void Run(float seconds, float dt = 0.05f)
    {
        // Takes whole steps until their sum reaches `seconds`: Run(0.1f) makes two updates of 0.05
        // s.
        for (float t = 0; t < seconds; t += dt) {
            Scene->Update(dt);
            // The objects are drawn after the update, so those it took off the list are not
            // visited. The loop reads SceneNext after Draw, so Draw must not unlink its object.
            for (SObject* o = Scene->Objects->head; o; o = o->SceneNext)
                if (o->TypeId == OBJ_EFFECT)
                    o->Draw();
        }
    }
    int Listed(int type)
    {
        int n = 0;
        for (SObject* o = Scene->Objects->head; o; o = o->SceneNext)
            n += o->TypeId == type;
        return n;
    }
    int Pooled() { return Scene->EffectPool->count; }
};

}  // namespace

TEST_F(EfxScene, AFinishedEffectGoesBackToThePoolAndIsReused)
{
    FlareDef(1, 0.1f, 0.1f, 0.1f);
    DVector at{1, 2, 3};
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 2.0f, &at, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FlareSet, Flares);
    // The scale of 2 passed at creation leaves the alpha at 0.5.
    EXPECT_EQ(e->Alpha, 0.5f);
    EXPECT_EQ(e->Position, at);
    ASSERT_NE(e->Flare, nullptr);
    EXPECT_EQ(Flares->Flares.count, 1);

    Run(0.1f);
    EXPECT_TRUE(e->Flare->Active);
    EXPECT_GT(e->Flare->Size, 0.0f);
    // 0.6 s in all, past the 0.3 s the flare lives.
    Run(0.5f);
    EXPECT_EQ(Listed(OBJ_EFFECT), 0);
    EXPECT_EQ(Pooled(), 1);
    EXPECT_EQ(Flares->Flares.count, 0);  // the flare went back to its set

    // A second release of the pooled instance pushes nothing.
    e->Release();
    e->Release();
    EXPECT_EQ(Pooled(), 1);

    SEfx* again = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    // The pool hands out the same object, so time and reference count must start afresh, or the
    // new effect would begin as a finished one.
    EXPECT_EQ(again, e);
    EXPECT_EQ(Pooled(), 0);
    EXPECT_EQ(again->Time, 0.0f);
    EXPECT_EQ(again->RefCount, 1);
}

TEST_F(EfxScene, AnOwnerKeepsAnEndingEffectUntilItLetsGo)
{
    FlareDef(1, 0.0f, 0.1f, 0.0f);
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    e->RefCount++;  // the owner's reference
    Run(0.5f);
    EXPECT_TRUE(e->Ending);
    EXPECT_TRUE(e->Released);
    // Creation gave one reference and the owner added one. The effect drops its own when it ends,
    // which leaves the owner's.
    EXPECT_EQ(e->RefCount, 1);  // the final release happened exactly once
    // More frames after the end must not release it again; otherwise the object would reach the
    // pool while the owner still holds it.
    Run(0.5f);
    EXPECT_EQ(e->RefCount, 1);
    EXPECT_EQ(Pooled(), 0);
    // Release returns the references left, and 0 sends the effect to the pool.
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(Pooled(), 1);
}

TEST_F(EfxScene, DecayMinusOneNeverFinishes)
{
    FlareDef(1, 0.0f, 0.0f, -1.0f);
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    Run(5.0f);
    EXPECT_FALSE(e->Ending);
    EXPECT_TRUE(e->Flare->Active);
}

TEST_F(EfxScene, PulseFactorAlternatesTheFlareSize)
{
    SEfxDef& d = FlareDef(1, 0.0f, 0.0f, -1.0f);
    d.Flare.PulseFactor = 2.0f;
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    std::set<float> sizes;
    for (int i = 0; i < 4; ++i) {
        Scene->Update(0.05f);
        sizes.insert(e->Flare->Size);
    }
    // The level stays at 1, so the size flips between 10 and 10 x 2 from update to update and
    // compares exactly.
    EXPECT_EQ(sizes, (std::set<float>{10.0f, 20.0f}));
}

TEST_F(EfxScene, LinksAreChildrenAndACycleIsCutOnTheCreationChain)
{
    FlareDef(1, 0.0f, 0.1f, 0.0f).Link = 2;
    FlareDef(2, 0.0f, 0.3f, 0.0f);
    // No effect file is read here, so the link needs both its number and its pointer set by hand.
    Engine->Efx[1].LinkDef = &Engine->Efx[2];
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    ASSERT_EQ(e->Children->count, 1);
    SEfx* child = static_cast<SEfx*>(e->Children->head);
    EXPECT_EQ(child->Parent, e);
    // At 0.2 s the parent's 0.1 s are over but the child's 0.3 s are not. The parent is ending,
    // but gives up its reference only after the child is gone.
    Run(0.2f);
    EXPECT_TRUE(e->Ending);  // waits for its child
    EXPECT_FALSE(e->Released);
    Run(0.5f);
    EXPECT_EQ(Listed(OBJ_EFFECT), 0);
    EXPECT_EQ(Pooled(), 2);

    // A cycle the reader would refuse, built by hand: 1 -> 2 -> 1.
    Engine->Efx[2].Link = 1;
    Engine->Efx[2].LinkDef = &Engine->Efx[1];
    e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    // Effect 1 makes 2, and 2 would make 1 again. As 1 is already on the chain, creation stops
    // there with two effects.
    EXPECT_EQ(Listed(OBJ_EFFECT), 2);
    ASSERT_EQ(e->Children->count, 1);
    EXPECT_EQ(static_cast<SEfx*>(e->Children->head)->Children->count, 0);
}

TEST_F(EfxScene, MultiplyCopiesAreCappedChildrenWithJitter)
{
    SEfxDef& d = FlareDef(1, 0.0f, 0.1f, 0.0f);
    // In order: the number of copies, an offset of up to 5 either way, a scale of 1 plus or minus
    // 0.5, and an extra delay below 0.2 s.
    d.Flare.Multiply = SEfxMultiply{1000000, 5.0f, 0.5f, 0.2f};
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->Children->count, MAX_EFX_MULTIPLY);
    for (SObject* o = e->Children->head; o; o = o->SiblingNext) {
        SEfx* c = static_cast<SEfx*>(o);
        EXPECT_LE(std::fabs(c->Offset.x), 5.0f);
        EXPECT_GE(c->ScaleFactor, 0.5f - 1e-6f);
        EXPECT_LE(c->ScaleFactor, 1.5f);
        EXPECT_GE(c->Def.Flare.Delay, 0.0f);
        EXPECT_LT(c->Def.Flare.Delay, 0.2f);
        // A copy must not ask for copies itself, or the number would multiply with each
        // generation.
        EXPECT_EQ(c->Def.Flare.Multiply.Count, 0);
        ASSERT_NE(c->Flare, nullptr);
    }
    Run(1.0f);
    EXPECT_EQ(Listed(OBJ_EFFECT), 0);
    // The copies and the effect that made them.
    EXPECT_EQ(Pooled(), MAX_EFX_MULTIPLY + 1);
    EXPECT_EQ(Flares->Flares.count, 0);
}

TEST_F(EfxScene, SparksAreCappedAndGatedByTheDisplayFlags)
{
    SEfxDef& d = Def(1);
    d.Spark.Count = 1 << 30;
    d.Spark.Heat = 1.0f;
    d.Spark.HeatDecay = 2.0f;
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    EXPECT_EQ(e->SparkCount, EFX_MAX_SPARKS);
    EXPECT_FALSE(e->SparksDone);
    // The fastest sparks are cold after 1 / (1.3 x 2) = 0.38 s, but those cooling at less than 2 a
    // second are still hot at 0.5 s and hold the effect.
    Run(0.5f);
    EXPECT_FALSE(e->Ending);
    Run(1.5f);  // cold after at most 1 / (0.7 x 2) s
    EXPECT_EQ(Pooled(), 1);

    Settings.Display_Flags = 0;
    e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    EXPECT_EQ(e->SparkCount, 0);
    Run(0.1f);
    EXPECT_EQ(Pooled(), 1);  // nothing to wait for
}

TEST_F(EfxScene, ARingWithoutItsMeshIsDoneAtOnce)
{
    SEfxDef& d = Def(1);
    d.Ring.Speed = 10000.0f;  // reaches 10000 after one second
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    // With no hook to vouch for the mesh the ring is done from creation, so the effect does not
    // wait for something it can't draw.
    EXPECT_TRUE(e->RingDone);
    Run(0.1f);
    EXPECT_EQ(Pooled(), 1);

    EfxHooks.RingAssets = RingAssetsOk;
    e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    EXPECT_FALSE(e->RingDone);
    // After 0.9 s the radius is 9000, short of the 10000 that ends it; the next 0.3 s carry it
    // past.
    Run(0.9f);
    EXPECT_FALSE(e->Ending);
    Run(0.3f);
    EXPECT_EQ(Pooled(), 1);
    EXPECT_GE(RingAssetCalls, 1);
}

TEST_F(EfxScene, CombustionSpawnsAreReleasedWhenTheEmitterGoes)
{
    SEfxDef& d = Def(1);
    d.Combust.Size = 100.0f;
    d.Combust.Intensity = 1.0f;
    d.Combust.Spread = 0.3f;
    d.Combust.Heat = 1.0f;
    d.Combust.Decay = -1.0f;  // burns until its owner lets go
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    ASSERT_NE(e->Combust, nullptr);
    Run(1.0f);
    SCombustEmitter* emitter = e->Combust;
    ASSERT_TRUE(emitter->Active);
    const int spawns = emitter->Spawns->count;
    EXPECT_GT(spawns, 2);
    for (SEfx* s = emitter->Spawns->head; s; s = s->Next) {
        // One reference is the spawn's own and one is the emitter's, so a spawn that burns out
        // stays valid while the emitter lists it.
        EXPECT_EQ(s->RefCount, 2);
        EXPECT_EQ(s->Def.Flare.Type, 11);
    }
    // Moving: the spawns drift along the motion's opposite.
    for (int i = 0; i < 20; ++i) {
        // The velocity is set again before each frame; after a second of this the direction has
        // swung round to -x.
        e->Velocity = DVector{100, 0, 0};
        Run(0.05f);
    }
    EXPECT_LT(emitter->Direction.x, -0.99f);

    // The owner lets go mid-life: the emitter goes and gives every spawn
    // back; they burn out by themselves and all end in the pool.
    EXPECT_EQ(e->Release(), 0);
    // From here the emitter pointer is dead, so the test looks only at the scene's list.
    EXPECT_EQ(Listed(OBJ_COMBUSTION), 0);
    for (SObject* o = Scene->Objects->head; o; o = o->SceneNext)
        EXPECT_LE(o->RefCount, 1);
    Run(5.0f);
    EXPECT_EQ(Listed(OBJ_EFFECT), 0);
    EXPECT_EQ(Flares->Flares.count, 0);
    EXPECT_EQ(Flares->Sprites.count, 0);
}

TEST_F(EfxScene, ResetMidLifeGivesEverythingBack)
{
    SEfxDef& d = FlareDef(1, 0.0f, 0.0f, -1.0f);
    d.Ani.First = 1;
    d.Strip.Texture = 11;
    d.Strip.Radius = 2.0f;
    d.Spark.Count = 64;
    d.Flare.Multiply = SEfxMultiply{3, 1.0f, 0.0f, 0.0f};
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    Run(0.2f);
    // The effect's own flare and one for each of its three copies. Only the effect itself has a
    // strip.
    EXPECT_EQ(Flares->Flares.count, 4);
    EXPECT_EQ(Flares->Strips.count, 1);
    e->Reset();
    EXPECT_EQ(Flares->Flares.count, 0);
    EXPECT_EQ(Flares->Sprites.count, 0);
    EXPECT_EQ(Flares->Strips.count, 0);
    EXPECT_EQ(Listed(OBJ_EFFECT), 0);
    EXPECT_EQ(Pooled(), 3);  // the copies went back; the effect itself is its caller's
    EXPECT_EQ(e->Children->count, 0);
    // Reset took the effect off the scene without pooling it, so deleting it here frees it once.
    delete e;
}

TEST_F(EfxScene, AFlashBrightensAndFades)
{
    SEfxDef& d = Def(1);
    d.Flash.Type = 2;
    d.Flash.Color = DColor{1, 0.5f, 0.25f, 1};
    d.Flash.Attack = 0.0f;
    d.Flash.Sustain = 0.2f;
    d.Flash.Decay = 0.4f;
    SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    // Higher than any level the flash can reach, so the first comparison passes.
    float last = 2.0f;
    int frames = 0;
    for (int i = 0; i < 20; ++i) {
        // Effects add to the flash colours in each update, so without clearing them first the
        // frames would pile up.
        Engine->ResetFlashes();
        Scene->Update(0.05f);
        // The first index is the view, the second the flash type set above.
        const float r = Engine->Flashes[0][2].r;
        if (i < 3) {
            EXPECT_NEAR(r, 1.0f, 1e-5f);  // sustained
        }
        EXPECT_LE(r, last + 1e-6f);
        EXPECT_EQ(Engine->Flashes[1][2].r, 0.0f);  // one view only
        last = r;
        frames += r > 0.0f;
    }
    EXPECT_EQ(last, 0.0f);
    // Sustain and decay last 0.6 s, about 12 frames of 0.05 s; the limits leave room for the
    // rounding of the summed time.
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, 13);
    EXPECT_EQ(Pooled(), 1);
}

TEST_F(EfxScene, ShakeFallsWithTheSquaredDistanceAndStaysFiniteAtTheEye)
{
    SEfxDef& d = FlareDef(1, 0.0f, 0.0f, -1.0f);
    d.Flare.ShakeFactor = 10.0f;
    DVector atEyeSpot{0, 0, 0}, away{0, 0, 10};
    SEfx::CreateByIndex(Scene, 1, 1.0f, &atEyeSpot, nullptr);
    Scene->Update(0.05f);
    const float atEye = Scene->ShakeAngle;
    EXPECT_TRUE(std::isfinite(atEye));
    // The shake is 10 x 0.2 over the squared distance. At the eye that distance is 0, and the
    // result stays at 2 instead of growing without limit.
    EXPECT_NEAR(atEye, 2.0f, 1e-5f);
    // The first effect never ends, so it has to go before the second is measured, or its shake
    // would be added.
    Scene->DeleteAll();
    SEfx::CreateByIndex(Scene, 1, 1.0f, &away, nullptr);
    Scene->Update(0.05f);
    EXPECT_NEAR(Scene->ShakeAngle, 2.0f / 100.0f, 1e-6f);
}

TEST_F(EfxScene, AWarmPoolMakesEffectsWithoutAllocating)
{
    SEfxDef& d = FlareDef(1, 0.0f, 0.05f, 0.0f);
    d.Strip.Texture = 11;
    d.Strip.Decay = 0.0f;
    d.Spark.Count = 64;
    d.Spark.HeatDecay = 20.0f;
    // The first round fills the pool and the second runs on reused effects. That the pool holds 50
    // afterwards, not 100, shows that the second made no new ones.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 50; ++i)
            SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
        Run(0.5f);
    }
    ASSERT_EQ(Pooled(), 50);
    const uint64_t before = AllocationCount();
    for (int i = 0; i < 50; ++i)
        ASSERT_NE(SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr), nullptr);
    // Only creation is measured; the frames that follow are outside the count.
    EXPECT_EQ(AllocationCount() - before, 0u);
    Run(0.5f);
    EXPECT_EQ(Pooled(), 50);
}

// ---- particles and sounds ----------------------------------------------------------------

namespace {

DFile* Script(const std::string& text)
{
    return HsScriptFile(text, "test.prt");
}

// Adds a particle system with two definitions: "puff" ends after 0.2 s, while "steady" has no
// duration and lasts until it is dropped.
struct EfxParticles : EfxScene {
    SParticleSystem* System = nullptr;
    int32_t BaseBlocks = 0;

    void SetUp() override
    {
        EfxScene::SetUp();
        System = new SParticleSystem;
        System->Load();
        DFile* file = Script("PARTICLE \"puff\"\r\n duration 0.2\r\n velocity <0,0,0>\r\nEND\r\n"
                             "PARTICLE \"steady\"\r\n velocity <0,0,0>\r\nEND\r\n");
        System->Defs.ParseFile(file);
        CloseFile(file);
        ASSERT_NE(System->FindDefinition("puff"), nullptr);
        // Taken after loading, so the tests compare with this number and not with zero.
        BaseBlocks = ParticleBlocksInUse();
    }
    void TearDown() override
    {
        EfxScene::TearDown();  // the scene's effects let their particles go first
        delete System;
    }
    SEfxDef& ParticleDef(int id, const char* name)
    {
        SEfxDef& d = Def(id);
        // Both name and pointer are set: the pointer serves creation, and the name lets
        // CreateParticle look the definition up again.
        DStrCopy(d.ParticleName, sizeof d.ParticleName, name);
        d.Particle = System->FindDefinition(name);
        d.ParticleScale = 2.0f;
        return d;
    }
    void Step(float seconds)
    {
        for (float t = 0; t < seconds; t += 0.05f) {
            // The test steps the particle system itself, ahead of the scene and by the same 0.05
            // s, so that both clocks keep together.
            System->Update(0.05f);
            Run(0.05f);
        }
    }
};

}  // namespace

TEST_F(EfxParticles, AParticleEffectLastsAsLongAsItsParticle)
{
    ParticleDef(1, "puff");
    DVector at{0, 0, 5};
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.5f, &at, nullptr);
    ASSERT_NE(e->Particle, nullptr);
    EXPECT_EQ(ParticleBlocksInUse(), BaseBlocks + 1);
    Step(0.1f);
    EXPECT_FALSE(e->Ending);
    // The effect's scale of 1.5 times the definition's ParticleScale of 2.
    EXPECT_EQ(e->Particle->Scale, 3.0f);
    EXPECT_EQ(e->Particle->PositionValue.Value, at);
    Step(0.5f);
    EXPECT_EQ(Pooled(), 1);
    EXPECT_EQ(ParticleBlocksInUse(), BaseBlocks);

    // Without the particles flag no particle is made, and the effect is
    // done at once.
    Settings.Display_Flags = 0;
    e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    EXPECT_EQ(e->Particle, nullptr);
    Run(0.05f);
    EXPECT_EQ(Pooled(), 1);
}

TEST_F(EfxParticles, DroppedAndResetMidLife)
{
    ParticleDef(1, "steady");
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    ASSERT_NE(e->Particle, nullptr);
    Step(0.2f);
    // Gives the particle back at once, while the effect lives on without it.
    e->DropParticle();
    EXPECT_EQ(e->Particle, nullptr);
    EXPECT_EQ(ParticleBlocksInUse(), BaseBlocks);
    EXPECT_EQ(System->LiveCount, 0);

    // Made again from its name (as after reloading the effect files), then
    // the effect is given back mid-life.
    e->CreateParticle();
    ASSERT_NE(e->Particle, nullptr);
    // The scale is worked out again for the new particle: 1 x 2.
    EXPECT_EQ(e->Particle->Scale, 2.0f);
    Step(0.1f);
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(Pooled(), 1);
    EXPECT_EQ(ParticleBlocksInUse(), BaseBlocks);
}

TEST_F(EfxScene, ALoopingSoundKeepsAnEffectUntilItsOwnerLetsGo)
{
    Engine->Sound = new SSoundSystem;
    ASSERT_TRUE(Engine->Sound->Init(nullptr));
    SSoundDef& loop = Engine->Sound->Defs[5];
    loop.Id = 5;
    loop.L = 1;
    SEfxDef& d = Def(1);
    d.Sound.First = 5;
    d.Sound.Level = 0.5f;
    d.Sound.Delay = 0.2f;
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 2.0f, nullptr, nullptr);
    // The channel is taken at creation, although the sound starts only after its delay of 0.2 s.
    ASSERT_NE(e->Channel, nullptr);
    EXPECT_EQ(Engine->Sound->Channels.count, 1);
    Run(0.1f);
    EXPECT_FALSE(e->Channel->Active);  // waits for its delay
    Run(0.2f);
    EXPECT_TRUE(e->Channel->Active);
    // The definition's level of 0.5 times the effect's scale of 2.
    EXPECT_EQ(e->Channel->Level, 1.0f);
    Run(2.0f);
    EXPECT_FALSE(e->Ending);
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(Engine->Sound->Channels.count, 0);
    EXPECT_EQ(Pooled(), 1);

    // A one-shot sound does not hold the effect.
    loop.L = 0;
    e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    // The effect keeps no channel for such a sound, so nothing holds it past its first frame.
    EXPECT_EQ(e->Channel, nullptr);
    Run(0.05f);
    EXPECT_EQ(Pooled(), 1);
}

namespace {
// Refuses the buffer, as a failed allocation on a device would.
bool NoSparkBuffer(SEfx*, int32_t) { return false; }
}  // namespace

TEST_F(EfxScene, NoSparksWithoutTheirBufferAndSwitchingOffStopsTheComponents)
{
    SEfxDef& d = FlareDef(1, 0.0f, 0.0f, -1.0f);
    d.Strip.Texture = 11;
    d.Spark.Count = 64;
    EfxHooks.SparkBuffer = NoSparkBuffer;
    SEfx* e = SEfx::CreateByIndex(Scene, 1, 1.0f, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    // Without a buffer the sparks count as done from the start, but the effect is still made with
    // its other components.
    EXPECT_EQ(e->SparkCount, 0);
    EXPECT_TRUE(e->SparksDone);

    Run(0.1f);
    EXPECT_TRUE(e->Flare->Active);
    EXPECT_TRUE(e->Strip->Active);
    e->SetActive(false);
    // The components stop with the call itself, before another frame runs.
    EXPECT_FALSE(e->Flare->Active);
    EXPECT_FALSE(e->Strip->Active);
    Run(0.1f);  // an inactive effect is passed over by the scene
    EXPECT_FALSE(e->Flare->Active);
    e->SetActive(true);
    // Switching on takes effect with the next update, which works out the flare's state again.
    Run(0.05f);
    EXPECT_TRUE(e->Flare->Active);
}
