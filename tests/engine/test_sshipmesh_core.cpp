// Blink timing, the blink pattern, booster flame directions, levels and
// surface colours, without a device.
#include "dmesh.h"
#include "mshbuilder.h"
#include "sblink.h"
#include "sbooster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(BlinkTiming, LitForTheLastOnSecondsOfEveryPeriod)
{
    // on 0.2, off 0.8: dark over [0, 0.8), lit over [0.8, 1.0).
    struct Case {
        float phase, dt;
        float expected;
        bool lit;
    } cases[] = {
        {0.0f, 0.5f, 0.5f, false}, {0.5f, 0.29f, 0.79f, false}, {0.5f, 0.3f, 0.8f, true},
        {0.9f, 0.05f, 0.95f, true}, {0.9f, 0.15f, 0.05f, false}, {0.1f, 3.0f, 0.1f, false},
        {0.95f, 2.9f, 0.85f, true},
    };
    for (const Case& c : cases) {
        const float p = BlinkAdvance(c.phase, c.dt, 0.2f, 0.8f);
        EXPECT_NEAR(p, c.expected, 1e-4f) << c.phase << " + " << c.dt;
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, 1.0f);
        // The lit test takes the phase BlinkAdvance returned and the off time as its threshold, so
        // the two functions are checked as a pair.
        EXPECT_EQ(BlinkPhaseLit(p, 0.8f), c.lit) << c.phase << " + " << c.dt;
    }
}

// The first argument is a random number from 0 to 32767 scaled by 1/32768 of the period: 16384
// gives exactly half. Dividing by 32767 would miss the 1e-6 tolerance at 16384 and let the top
// value reach the whole period, outside the range of a phase.
TEST(BlinkTiming, StartPhaseCoversThePeriod)
{
    EXPECT_EQ(BlinkStartPhase(0, 0.2f, 0.8f), 0.0f);
    EXPECT_NEAR(BlinkStartPhase(16384, 0.2f, 0.8f), 0.5f, 1e-6f);
    EXPECT_LT(BlinkStartPhase(32767, 0.2f, 0.8f), 1.0f);
}

TEST(BlinkTiming, APeriodThatIsNotAboveZeroIsUnusable)
{
    EXPECT_TRUE(BlinkPeriodUsable(0.2f, 0.8f));
    // One of the two times may be zero; what counts is the sum.
    EXPECT_TRUE(BlinkPeriodUsable(0.0f, 0.5f));
    EXPECT_FALSE(BlinkPeriodUsable(0.0f, 0.0f));
    EXPECT_FALSE(BlinkPeriodUsable(-1.0f, 0.5f));
    // NaN compares false with everything, so a check written as "sum <= 0 is bad" would accept it.
    // Infinity is above zero and needs its own refusal.
    EXPECT_FALSE(BlinkPeriodUsable(NAN, 1.0f));
    EXPECT_FALSE(BlinkPeriodUsable(INFINITY, 1.0f));
    // The clock never divides by a zero period.
    EXPECT_EQ(BlinkAdvance(0.3f, 0.1f, 0.0f, 0.0f), 0.0f);
}

TEST(BlinkPattern, OnesAndTwosLightShortAndLongSpellsWithGaps)
{
    // The timer starts at 0, so the first pass of the loop, with a dt of 0, already loads the '1'
    // spell.
    SBlinkPattern p{"12x", 0, 0.0f, 0};
    struct Step {
        bool on;
        float timer;
    } steps[] = {
        {true, 0.15f},   // '1'
        {false, 0.15f},  // gap
        {true, 0.5f},    // '2'
        {false, 0.15f},  // gap
        {false, 1.0f},   // 'x'
        {true, 0.15f},   // wrapped to '1'
    };
    // Order matters: each row continues from the state the row before left. The 'x' spell is dark
    // itself and runs straight into the wrapped '1', with no gap between.
    for (const Step& s : steps) {
        BlinkPatternStep(&p, p.Timer);  // runs the timer out exactly
        EXPECT_EQ(p.On != 0, s.on);
        EXPECT_NEAR(p.Timer, s.timer, 1e-6f);
    }
    // Within a spell nothing changes.
    BlinkPatternStep(&p, 0.1f);
    // 0.1 s of the 0.15 s spell has passed, so the '1' is still lit.
    EXPECT_TRUE(p.On);
    SBlinkPattern empty{"", 0, 0.0f, 1};
    BlinkPatternStep(&empty, 1.0f);
    EXPECT_FALSE(empty.On);
}

// A mesh with one booster surface facing +z (main) made of two triangles;
// with `badIndex` one index is moved past the vertices after loading (the
// reader refuses such files, a mesh changed in memory need not).
DMesh* BoosterMesh(bool badIndex, uint8_t prim = 2)
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces[0].option = 1;
    f.parts[0].lods[0].surfaces[0].prim = prim;
    // Wound so that (c - b) x (b - a) points along +z.
    f.indices = {0, 2, 1, 0, 3, 2};
    std::string bytes = f.Build();
    DMeshReadOptions o;
    DMesh* m = MeshFromMemory("booster", bytes.data(), bytes.size(), o);
    // Index 4 belongs to the second triangle (0, 3, 2), so the first stays valid and a check of
    // the first triangle alone would not notice.
    if (m && badIndex)
        m->Indices[4] = 9;
    return m;
}

TEST(BoosterDirection, SumOfUnitTriangleNormals)
{
    DMesh* m = BoosterMesh(false);
    ASSERT_TRUE(m);
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    // The value 2 that BoosterMesh writes as the file's primitive kind must load as a triangle
    // list.
    ASSERT_EQ(s->PrimitiveType, D3DPT_TRIANGLELIST_);
    DVector d;
    ASSERT_TRUE(BoosterSurfaceDirection(m, s, &d));
    EXPECT_NEAR(d.x, 0, 1e-6f);
    EXPECT_NEAR(d.y, 0, 1e-6f);
    // Two unit normals in one plane add up to length 2, so a length of 1 shows that the sum is
    // normalized. Either sign passes here.
    EXPECT_NEAR(std::fabs(d.z), 1, 1e-6f);
    m->Release();
    delete m;
}

TEST(BoosterDirection, TrianglesOutsideTheMeshAreRefused)
{
    DMesh* m = BoosterMesh(true);
    ASSERT_TRUE(m);
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    // Starts non-zero so that the zero below proves the output is written on refusal too.
    DVector d{1, 1, 1};
    EXPECT_FALSE(BoosterSurfaceDirection(m, s, &d));
    EXPECT_EQ(d, (DVector{0, 0, 0}));
    // A surface reaching past the index array.
    s->PrimitiveCount = 5;
    DMesh* good = BoosterMesh(false);
    ASSERT_TRUE(good);
    DMeshSurface* gs = good->Parts.head->Groups.head->Surfaces.head;
    // Three triangles need 9 indices and the mesh has 6.
    gs->PrimitiveCount = 3;
    EXPECT_FALSE(BoosterSurfaceDirection(good, gs, &d));
    gs->PrimitiveCount = 2;
    // The count fits again, but two triangles from index 1 read indices 1 to 6, one past the last.
    gs->FirstIndex = 1;
    EXPECT_FALSE(BoosterSurfaceDirection(good, gs, &d));
    for (DMesh* x : {m, good}) {
        x->Release();
        delete x;
    }
}

// With every vertex at one point the cross products are zero. That is a valid answer, not a
// refusal: the call returns true with a zero direction, where bad indices return false.
TEST(BoosterDirection, DegenerateTrianglesGiveAZeroDirection)
{
    DMesh* m = BoosterMesh(false);
    ASSERT_TRUE(m);
    for (int i = 0; i < m->VertexCount; ++i)
        m->SetVertexPosition(i, DVector{1, 2, 3});
    DVector d{1, 1, 1};
    EXPECT_TRUE(BoosterSurfaceDirection(m, m->Parts.head->Groups.head->Surfaces.head, &d));
    EXPECT_EQ(d, (DVector{0, 0, 0}));
    // Dividing by the zero length would give NaN, which equals nothing, so this also guards
    // against that.
    EXPECT_EQ(Normalized(DVector{0, 0, 0}), (DVector{0, 0, 0}));
    m->Release();
    delete m;
}

TEST(BoosterLevel, AccelerationAndVelocityAlongTheFlame)
{
    const DVector back{0, 0, 1};
    struct Case {
        DVector accel, vel;
        float divisor;
        bool main, full;
        float level;
        bool burning;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 1, true, false, 0, false},       // at rest: idle
        {{0, 0, 0.5f}, {0, 0, 0}, 1, false, false, 0.5f, true},
        {{0, 0, 5}, {0, 0, 0}, 1, false, false, 1, true},        // capped
        {{0, 0, 500}, {0, 0, 0}, 1000, false, false, 0.5f, true},
        {{0, 0, 0}, {0, 0, 3}, 1, true, false, 0.3f, true},      // main: velocity counts
        {{0, 0, 0}, {0, 0, 3}, 1, false, false, 0.3f, true},     // forward motion counts
        {{0, 0, 0.5f}, {0, 0, -3}, 1, false, false, 0.5f, true}, // backward ignored off main
        {{0, 0, 0.5f}, {0, 0, -3}, 1, true, false, 0.2f, true},  // but not on a main flame
        {{0, 0, -1}, {0, 0, 0}, 1, false, false, 0, false},
        {{0, 0, -1}, {0, 0, 0}, 1, true, true, 1, true},         // full thrust
        {{1, 0, 0}, {0, 0, 0}, 1, false, false, 0, false},       // across the flame
    };
    for (const Case& c : cases) {
        bool burning = false;
        const float l = BoosterFlameLevel(back, c.accel, c.vel, c.divisor, c.main, c.full, &burning);
        EXPECT_NEAR(l, c.level, 1e-6f) << c.accel.z << " " << c.vel.z << " main " << c.main;
        EXPECT_EQ(burning, c.burning) << c.accel.z << " " << c.vel.z << " main " << c.main;
    }
}

// The phase moves at 1 per second at level 0 and 11 per second at level 1, and wraps at 2: 1.5 +
// 0.1 x 11 = 2.6 becomes 0.6.
TEST(BoosterFlicker, PhaseRunsFasterWithTheLevelAndTheFactorSpansHalfToOne)
{
    EXPECT_NEAR(BoosterFlickerStep(0.0f, 0.1f, 0.0f), 0.1f, 1e-6f);
    EXPECT_NEAR(BoosterFlickerStep(0.0f, 0.1f, 1.0f), 1.1f, 1e-6f);
    EXPECT_NEAR(BoosterFlickerStep(1.5f, 0.1f, 1.0f), 0.6f, 1e-5f);
    // The factor is a triangle wave, rising from 0.5 to 1 over [0, 1] and falling back over [1,
    // 2), so it does not jump where the phase wraps.
    struct Case {
        float phase, factor;
    } cases[] = {{0, 0.5f}, {0.5f, 0.75f}, {1, 1}, {1.5f, 0.75f}, {1.999f, 0.5005f}};
    for (const Case& c : cases)
        EXPECT_NEAR(BoosterFlickerFactor(c.phase), c.factor, 1e-4f) << c.phase;
}

TEST(BoosterColor, HeatRampOrColourBlend)
{
    // The zeroed Heat selects the colour blend: ColorB at level 0, Color at level 1.
    SEfxFlareDef f{};
    f.Color = DColor{1, 0.5f, 0, 1};
    f.ColorB = DColor{0, 0, 1, 1};
    DColor c = BoosterSurfaceColor(f, 0.0f);
    EXPECT_EQ(c.b, 1.0f);
    EXPECT_EQ(c.r, 0.0f);
    c = BoosterSurfaceColor(f, 1.0f);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.b, 0.0f);
    // With heat: the ramp from 0.7 HeatB up to HeatB.
    f.Heat = 1.0f;
    // Color and ColorB keep their values, so matching the heat ramp shows that a non-zero Heat
    // replaces the blend. With HeatB at 1 the ramp's ends are HeatColor(0.7) and HeatColor(1).
    f.HeatB = 1.0f;
    const DColor low = BoosterSurfaceColor(f, 0.0f), high = BoosterSurfaceColor(f, 1.0f);
    const DColor rl = HeatColor(0.7f), rh = HeatColor(1.0f);
    EXPECT_NEAR(low.r, rl.r, 1e-6f);
    EXPECT_NEAR(low.g, rl.g, 1e-6f);
    EXPECT_NEAR(high.g, rh.g, 1e-6f);
    EXPECT_NEAR(high.b, rh.b, 1e-6f);
}

}  // namespace
