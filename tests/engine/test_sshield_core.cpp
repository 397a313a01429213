// The shield's cap geometry, hit table, refill, collapse, flash and draw
// values, without a device.
#include "sshield.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

SShieldLayer Layer(float weight, DColor a = {1, 1, 1, 1}, DColor b = {1, 1, 1, 1})
{
    SShieldLayer l{};
    l.ColorA = a;
    l.ColorB = b;
    l.Weight = weight;
    return l;
}

TEST(ShieldCap, GridPointsLieOnTheUnitSphereAroundPlusZ)
{
    for (int n : {1, 5, 16}) {
        std::vector<DVector> cap((n + 1) * (n + 1));
        ShieldUnitCap(1.0471976f, n, cap.data());
        for (const DVector& p : cap)
            EXPECT_NEAR(Length(p), 1.0f, 1e-5f);
        // Corners at +-cap/2 in both directions, the centre (odd counts of
        // points only) on the axis.
        const DVector& first = cap.front();
        EXPECT_NEAR(first.y, std::sin(-0.5235988f), 1e-5f);
        EXPECT_NEAR(first.x, std::sin(-0.5235988f) * std::cos(-0.5235988f), 1e-5f);
        if (n % 2 == 0) {
            const DVector& mid = cap[(n / 2) * (n + 1) + n / 2];
            EXPECT_NEAR(mid.z, 1.0f, 1e-6f);
        }
    }
}

TEST(ShieldCap, IndicesCoverEveryCellTwiceAndStayInRange)
{
    const int n = 5;
    std::vector<uint16_t> idx(6 * n * n);
    ShieldCapIndices(n, idx.data());
    EXPECT_EQ(idx.size(), 150u);  // 50 triangles over 36 vertices
    std::set<uint16_t> used(idx.begin(), idx.end());
    EXPECT_EQ(used.size(), 36u);
    EXPECT_EQ(*used.rbegin(), 35);
    // The first cell as written.
    const uint16_t first[6] = {6, 0, 7, 7, 0, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(idx[i], first[i]);
    // Grid sizes are clamped so counts never overflow 16-bit indices.
    EXPECT_EQ(ShieldGridSize(0), 1);
    EXPECT_EQ(ShieldGridSize(-4), 1);
    EXPECT_EQ(ShieldGridSize(5), 5);
    EXPECT_EQ(ShieldGridSize(100000), SHIELD_MAX_GRID);
    EXPECT_LE((SHIELD_MAX_GRID + 1) * (SHIELD_MAX_GRID + 1), 65536);
}

TEST(ShieldHits, StrengthSetsDurationColourAndCounters)
{
    SeedRandom(5);
    SShieldLayer layers[1] = {Layer(1, {1, 0, 0, 1}, {1, 0, 0, 1})};
    struct Case {
        float strength;
        float duration;  // < 0: ambient range
        float red, green;
        int strong;
    } cases[] = {
        {5, 1.0f, 1, 1, 1},      // blended fully to white
        {15, 2.0f, 1, 3, 1},     // 0.2 x 15 = 3 overshoots white, the duration is capped
        {2.5f, 0.5f, 1, 0.5f, 1},
        {0, -1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SShieldHits hits{};
        const int slot = ShieldAddHit(&hits, layers, 0, c.strength, nullptr);
        ASSERT_EQ(slot, 0);
        const SShieldHit& h = hits.Slots[0];
        EXPECT_TRUE(h.Active);
        EXPECT_EQ(hits.ActiveHits, 1);
        EXPECT_EQ(hits.StrongHits, c.strong);
        if (c.duration < 0) {
            EXPECT_GE(h.Duration, 0.5f);
            EXPECT_LE(h.Duration, 2.0f);
        } else {
            EXPECT_NEAR(h.Duration, c.duration, 1e-6f);
        }
        EXPECT_NEAR(h.Color.r, c.red, 1e-5f);
        EXPECT_NEAR(h.Color.g, c.green, 1e-5f);
        EXPECT_GE(h.FrameOffset, 0);
        EXPECT_LT(h.FrameOffset, 32);
        // A random orientation is a rotation.
        EXPECT_NEAR(Determinant(h.Orientation), 1.0f, 1e-4f);
        ShieldHitRemove(&hits, 0);
        EXPECT_EQ(hits.ActiveHits, 0);
        EXPECT_EQ(hits.StrongHits, 0);
        ShieldHitRemove(&hits, 0);  // an empty slot stays as it is
        EXPECT_EQ(hits.ActiveHits, 0);
    }
}

TEST(ShieldHits, TwentySlotsThenNone)
{
    SShieldLayer layers[1] = {Layer(1)};
    SShieldHits hits{};
    for (int i = 0; i < SHIELD_MAX_HITS; ++i)
        EXPECT_EQ(ShieldAddHit(&hits, layers, 0, 1.0f, &IDENTITY_MATRIX), i);
    EXPECT_EQ(ShieldAddHit(&hits, layers, 0, 1.0f, nullptr), -1);
    EXPECT_EQ(hits.ActiveHits, 20);
    EXPECT_EQ(hits.StrongHits, 20);
    // Refilling an active slot first empties it.
    ShieldHitInit(&hits, 3, layers, 0, 0.0f, nullptr);
    EXPECT_EQ(hits.ActiveHits, 20);
    EXPECT_EQ(hits.StrongHits, 19);
}

TEST(ShieldRefill, TopsUpToTenAmbientHitsByWeight)
{
    SeedRandom(9);
    SShieldLayer layers[2] = {Layer(1, {1, 0, 0, 1}, {1, 0, 0, 1}), Layer(3, {0, 1, 0, 1}, {0, 1, 0, 1})};
    SShieldHits hits{};
    EXPECT_EQ(ShieldRefillHits(&hits, layers, 2), 10);
    EXPECT_EQ(hits.ActiveHits, 10);
    EXPECT_EQ(hits.StrongHits, 0);
    EXPECT_EQ(ShieldRefillHits(&hits, layers, 2), 0);
    // Ambient hits are kept young; strong ones age on.
    hits.Slots[0].Age = 0.3f;
    const int strong = ShieldAddHit(&hits, layers, 0, 2.0f, nullptr);
    hits.Slots[strong].Age = 0.3f;
    ShieldRefillHits(&hits, layers, 2);
    EXPECT_EQ(hits.Slots[0].Age, 0.0f);
    EXPECT_EQ(hits.Slots[strong].Age, 0.3f);
    // Over many refills the heavier layer wins about three times in four.
    int second = 0, total = 0;
    for (int round = 0; round < 200; ++round) {
        SShieldHits h{};
        ShieldRefillHits(&h, layers, 2);
        for (const SShieldHit& s : h.Slots)
            if (s.Active) {
                second += s.Layer == 1;
                ++total;
            }
    }
    EXPECT_NEAR((double)second / total, 0.75, 0.05);
}

TEST(ShieldRefill, TopUpAloneLetsTheAmbientHitsAge)
{
    SShieldLayer layers[1] = {Layer(1, {1, 0, 0, 1}, {1, 0, 0, 1})};
    SShieldHits hits{};
    SeedRandom(7);
    ASSERT_EQ(ShieldRefillHits(&hits, layers, 1), 10);
    ShieldAgeHits(&hits, 0.3f, 0.0f);
    const int before = hits.ActiveHits;
    // A raised shield only replaces what is missing: ages go on.
    EXPECT_EQ(ShieldRefillHits(&hits, layers, 1, false), 10 - before);
    for (int i = 0; i < SHIELD_MAX_HITS; ++i)
        if (hits.Slots[i].Active && hits.Slots[i].Duration > 0.3f)
            EXPECT_FLOAT_EQ(hits.Slots[i].Age, 0.3f) << i;
    // The refill of a rising or falling shield keeps them young.
    ShieldRefillHits(&hits, layers, 1);
    for (int i = 0; i < SHIELD_MAX_HITS; ++i)
        if (hits.Slots[i].Active)
            EXPECT_EQ(hits.Slots[i].Age, 0.0f) << i;
}

TEST(ShieldRefill, EndsWhenNoLayerCanBeDrawn)
{
    struct Case {
        float w1, w2;
        int added;
    } cases[] = {
        {0, 0, 0},           // weights all 0: no ambient hits
        {-1, -1, 0},         // a negative sum draws no layer
        {NAN, 1, 0},         // a sum that is not a number
        {-1, 2, 10},         // the positive layer still draws
        {0, 1, 10},
    };
    for (const Case& c : cases) {
        SShieldLayer layers[2] = {Layer(c.w1), Layer(c.w2)};
        SShieldHits hits{};
        EXPECT_EQ(ShieldRefillHits(&hits, layers, 2), c.added) << c.w1 << " " << c.w2;
        for (const SShieldHit& s : hits.Slots)
            if (s.Active)
                EXPECT_GT(layers[s.Layer].Weight, 0.0f);
    }
    // A full table with no free slot ends it too.
    SShieldLayer one[1] = {Layer(1)};
    SShieldHits full{};
    EXPECT_EQ(ShieldRefillHits(&full, one, 0), 0);
}

TEST(ShieldAgeing, FinishedAndCollapsingHitsAreRemoved)
{
    SShieldLayer layers[1] = {Layer(1)};
    struct Case {
        float strength, duration, age, dt, collapse;
        bool stays;
    } cases[] = {
        {0, 1.0f, 0.5f, 0.1f, 0, true},
        {0, 1.0f, 0.95f, 0.1f, 0, false},  // lived its time
        {0, 1.0f, 0.0f, 0.1f, 0.5f, true}, // ambient hits stay while collapsing
        {0, 1.0f, 0.0f, 0.1f, 1.0f, false},// all go when fully down
        {2, 0.4f, 0.0f, 0.1f, 0.0f, true},
        {2, 0.4f, 0.0f, 0.1f, 0.2f, false},// strong hits go at once when collapsing
    };
    for (const Case& c : cases) {
        SShieldHits hits{};
        ShieldAddHit(&hits, layers, 0, c.strength, nullptr);
        hits.Slots[0].Duration = c.duration;
        hits.Slots[0].Age = c.age;
        ShieldAgeHits(&hits, c.dt, c.collapse);
        EXPECT_EQ(hits.Slots[0].Active != 0, c.stays) << c.strength << " " << c.age << " " << c.collapse;
        EXPECT_EQ(hits.ActiveHits, c.stays ? 1 : 0);
        EXPECT_EQ(hits.StrongHits, c.stays && c.strength > 0 ? 1 : 0);
        if (c.stays)
            EXPECT_NEAR(hits.Slots[0].AnimAge, c.dt, 1e-6f);
    }
}

TEST(ShieldCollapse, RisesAndFallsAtTheRate)
{
    bool down = false;
    float c = 1.0f;
    for (int i = 0; i < 5; ++i)
        c = ShieldCollapseStep(c, true, 0.1f, 2.0f, &down);
    EXPECT_NEAR(c, 0.0f, 1e-6f);  // 1 -> 0 in 0.5 s
    EXPECT_FALSE(down);
    c = ShieldCollapseStep(c, true, 0.1f, 2.0f, &down);
    EXPECT_EQ(c, 0.0f);
    c = ShieldCollapseStep(0.9f, false, 0.1f, 2.0f, &down);
    EXPECT_EQ(c, 1.0f);
    EXPECT_TRUE(down);
    struct Case {
        float timer, collapse, dt, expected;
    } flash[] = {{1.0f, 0, 0.25f, 0.75f}, {0.1f, 0, 0.25f, 0.0f}, {5.0f, 0, 0.0f, 2.0f}, {1.0f, 0.5f, 0.1f, 0.0f}};
    for (const auto& f : flash)
        EXPECT_NEAR(ShieldFlashStep(f.timer, f.collapse, f.dt), f.expected, 1e-6f);
}

TEST(ShieldDrawValues, FrameColourAndGrowth)
{
    SShieldHit h{};
    h.Active = 1;
    h.FrameOffset = 30;
    h.Duration = 1.0f;
    h.Color = DColor{1, 0.5f, 0.25f, 1};
    struct Frame {
        float anim;
        int frame;
    } frames[] = {{0, 30}, {0.039f, 30}, {0.04f, 31}, {0.08f, 0}, {1.0f, 23}};
    for (const Frame& f : frames) {
        h.AnimAge = f.anim;
        EXPECT_EQ(ShieldHitFrame(h), f.frame) << f.anim;
    }
    // Ambient: 0.2 x fade^2.
    h.Age = 0.5f;
    EXPECT_EQ(ShieldHitColor(h, 0, 0, 1), PackColor(DColor{0.05f, 0.025f, 0.0125f, 1}));
    // Fully aged: dark; the ship's alpha scales it.
    h.Age = 1.0f;
    EXPECT_EQ(ShieldHitColor(h, 0, 0, 1) & 0xFFFFFF, 0u);
    h.Age = 0.0f;
    h.Strength = 1.0f;
    EXPECT_EQ(ShieldHitColor(h, 0, 0, 0.5f), PackColor(DColor{0.5f, 0.25f, 0.125f, 1}));
    // A flash blends to white.
    EXPECT_EQ(ShieldHitColor(h, 0, 1.0f, 1), PackColor(DColor{1.3f, 1.3f, 1.3f, 1}));

    h.Orientation = IDENTITY_MATRIX;
    const DMatrix world = Translation(DVector{1, 2, 3});
    EXPECT_EQ(ShieldHitWorld(h, 0, 0, false, world), world);
    const DMatrix grown = ShieldHitWorld(h, 0.5f, 0, false, world);
    EXPECT_NEAR(grown._11, 3.0f, 1e-6f);
    EXPECT_NEAR(grown._22, 3.0f, 1e-6f);
    EXPECT_NEAR(grown._33, 1.0f, 1e-6f);
    const DMatrix flat = ShieldHitWorld(h, 0.5f, 0, true, world);
    EXPECT_NEAR(flat._11, 1.1f, 1e-6f);
    EXPECT_NEAR(flat._33, 0.125f, 1e-6f);
}

TEST(ShieldDrawValues, VerticesCarryTheFrameOfTheAtlas)
{
    const int n = 4;
    std::vector<DVector> cap((n + 1) * (n + 1));
    ShieldUnitCap(1.0f, n, cap.data());
    std::vector<SShieldVertex> v(cap.size());
    ShieldWriteVertices(cap.data(), n, 0xFF102030u, 13, v.data());
    // Frame 13: column 5, row 1 of the 8 x 4 atlas.
    EXPECT_FLOAT_EQ(v[0].u, 0.625f);
    EXPECT_FLOAT_EQ(v[0].v, 0.25f);
    EXPECT_FLOAT_EQ(v.back().u, 0.75f);
    EXPECT_FLOAT_EQ(v.back().v, 0.5f);
    EXPECT_EQ(v[7].Diffuse, 0xFF102030u);
    EXPECT_EQ(v[7].x, cap[7].x);
}

}  // namespace
