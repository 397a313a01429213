// Key-track evaluation for every span shape and behaviour, and the ENVL
// chunk.  The expected values are worked out by hand from the curve
// formulas (see the comments at each table).
#include "lwlocal.h"
#include "lwwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
struct KeySpec {
    float time, value;
    int32_t shape;
    float tension, continuity, bias;
    float p[4];
};

// Keys in an array linked both ways, as the mesh animation keeps them.
struct Track {
    std::vector<LwKey> keys;
    LwKeyTrack track{};
    Track(const std::vector<KeySpec>& specs, int32_t before, int32_t after) : keys(specs.size())
    {
        for (size_t i = 0; i < specs.size(); ++i) {
            LwKey& k = keys[i];
            const KeySpec& s = specs[i];
            k = LwKey{};
            k.Time = s.time;
            k.Value = s.value;
            k.Shape = s.shape;
            k.Tension = s.tension;
            k.Continuity = s.continuity;
            k.Bias = s.bias;
            for (int j = 0; j < 4; ++j)
                k.Params[j] = s.p[j];
            k.prev = i ? &keys[i - 1] : nullptr;
            k.next = i + 1 < specs.size() ? &keys[i + 1] : nullptr;
        }
        track.Keys = keys.empty() ? nullptr : &keys[0];
        track.KeyCount = (int32_t)keys.size();
        track.Before = before;
        track.After = after;
    }
    float At(float t) const { return LwKeyTrack::Evaluate(&track, t); }
};

std::vector<KeySpec> TwoKeys(int32_t shape0, int32_t shape1)
{
    return {{0, 0, shape0, 0, 0, 0, {0, 0, 0, 0}}, {1, 10, shape1, 0, 0, 0, {0, 0, 0, 0}}};
}
} // namespace

TEST(LwEvaluate, BehavioursOnALinearTrack)
{
    // Keys (0, 0) and (1, 10), linear.  Repeat wraps 1.25 to 0.25 (2.5);
    // oscillate mirrors it to 0.75 (7.5); offset repeat adds one period's
    // rise (2.5 + 10).  Before the first key: -0.25 wraps to 0.75 (7.5),
    // mirrors to 0.25 (2.5), or drops a period (7.5 - 10).
    struct Case {
        int32_t before, after;
        float t, want;
    } cases[] = {
        {1, 1, 0.5f, 5},       {1, 1, 0, 0},          {1, 1, 1, 10},         {1, 1, 2, 10},
        {1, 5, 2, 20},         {1, 0, 2, 0},          {1, 2, 1.25f, 2.5f},   {1, 3, 1.25f, 7.5f},
        {1, 4, 1.25f, 12.5f},  {1, 4, 2.5f, 25},      {1, 3, 2.25f, 2.5f},   {1, 2, 3, 0},
        {0, 1, -0.25f, 0},     {1, 1, -0.25f, 0},     {2, 1, -0.25f, 7.5f},  {3, 1, -0.25f, 2.5f},
        {4, 1, -0.25f, -2.5f}, {5, 1, -0.25f, -2.5f}, {4, 1, -1.25f, -12.5f},
        {9, 9, -1, 0},         {9, 9, 3, 10},  // unknown behaviours hold the end keys
    };
    for (const Case& c : cases) {
        Track tr(TwoKeys(LW_SHAPE_LINEAR, LW_SHAPE_LINEAR), c.before, c.after);
        EXPECT_FLOAT_EQ(tr.At(c.t), c.want) << "before " << c.before << " after " << c.after << " t " << c.t;
    }
}

TEST(LwEvaluate, WrapsOverARangeThatDoesNotStartAtZero)
{
    // Keys (1, 0) and (3, 10): repeat maps 4 to 2 (value 5) and 0.5 to 2.5
    // (7.5); offset repeat adds one rise to the value at 2.
    std::vector<KeySpec> keys = {{1, 0, 3, 0, 0, 0, {}}, {3, 10, 3, 0, 0, 0, {}}};
    EXPECT_FLOAT_EQ(Track(keys, 2, 2).At(4), 5);
    EXPECT_FLOAT_EQ(Track(keys, 2, 2).At(0.5f), 7.5f);
    // Oscillate: 3.5 is one period past 1.5, mirrored to 1 + 3 - 1.5 = 2.5.
    EXPECT_FLOAT_EQ(Track(keys, 3, 3).At(3.5f), 7.5f);
    EXPECT_FLOAT_EQ(Track(keys, 4, 4).At(4), 15);
}

TEST(LwEvaluate, SpanShapes)
{
    // Hermite weights at u = 0.25: H1 0.84375, H2 0.15625, H3 0.140625,
    // H4 -0.046875; at u = 0.5: 0.5, 0.5, 0.125, -0.125.
    // TCB with T = C = B = 0 on two keys: both tangents (a + b) d / 2 = 10,
    // the straight line.  Tension 1: tangents 0, the smooth step
    // 10 (3u^2 - 2u^3).  Hermite with tangents 0: the same smooth step;
    // with tangents 10 the line again.
    struct Case {
        const char* what;
        std::vector<KeySpec> keys;
        float t, want;
    } cases[] = {
        {"TCB line 0.25", TwoKeys(0, 0), 0.25f, 2.5f},
        {"TCB line 0.5", TwoKeys(0, 0), 0.5f, 5},
        {"TCB tension 1", {{0, 0, 0, 1, 0, 0, {}}, {1, 10, 0, 1, 0, 0, {}}}, 0.25f, 1.5625f},
        {"Hermite flat tangents", TwoKeys(1, 1), 0.25f, 1.5625f},
        {"Hermite tangents 10", {{0, 0, 1, 0, 0, 0, {0, 10, 0, 0}}, {1, 10, 1, 0, 0, 0, {10, 0, 0, 0}}}, 0.25f, 2.5f},
        {"Bezier uses the Hermite path", {{0, 0, 2, 0, 0, 0, {0, 10, 0, 0}}, {1, 10, 2, 0, 0, 0, {10, 0, 0, 0}}}, 0.5f, 5},
        {"linear", TwoKeys(0, 3), 0.25f, 2.5f},
        {"stepped", TwoKeys(0, 4), 0.25f, 0},
        {"stepped just before the key", TwoKeys(0, 4), 0.999f, 0},
        {"stepped at the key", TwoKeys(0, 4), 1, 10},
        {"unknown shape gives the offset alone", TwoKeys(0, (int32_t)LwId("LINE")), 0.5f, 0},
        {"key time exactly", {{0, 0, 0, 0, 0, 0, {}}, {1, 10, 9, 0, 0, 0, {}}, {2, 4, 9, 0, 0, 0, {}}}, 1, 10},
        // Three TCB keys (0, 0), (1, 10), (2, 0): out of key 0 is 10; into
        // key 1 is (1/2)(b (0 - 10) + a (10 - 0)) = 0.  At u = 0.5:
        // 0.5 * 10 + 0.125 * 10 = 6.25.
        {"TCB three keys", {{0, 0, 0, 0, 0, 0, {}}, {1, 10, 0, 0, 0, 0, {}}, {2, 0, 0, 0, 0, 0, {}}}, 0.5f, 6.25f},
        // Second span of the same, mirrored: 6.25 at 1.5.
        {"TCB three keys, second span", {{0, 0, 0, 0, 0, 0, {}}, {1, 10, 0, 0, 0, 0, {}}, {2, 0, 0, 0, 0, 0, {}}}, 1.5f, 6.25f},
        // 2D Bezier with control times 0, 1/3, 2/3, 1 (time = s) and values
        // 0, 10/3, 20/3, 10: the line.
        {"2D Bezier line",
         {{0, 0, 5, 0, 0, 0, {0, 0, 1 / 3.0f, 10 / 3.0f}}, {1, 10, 5, 0, 0, 0, {-1 / 3.0f, -10 / 3.0f, 0, 0}}},
         0.25f, 2.5f},
        // Values 0, 0, 10, 10: 10 (3s^2 - 2s^3); s = 0.25 gives 1.5625.
        {"2D Bezier smooth", {{0, 0, 5, 0, 0, 0, {0, 0, 1 / 3.0f, 0}}, {1, 10, 5, 0, 0, 0, {-1 / 3.0f, 0, 0, 0}}},
         0.25f, 1.5625f},
        // A first key of another shape: control time 1/3 of the span and
        // value from its out tangent (linear: 0), so values 0, 0, 10, 10.
        {"2D Bezier after a linear key", {{0, 0, 3, 0, 0, 0, {}}, {1, 10, 5, 0, 0, 0, {-1 / 3.0f, 0, 0, 0}}},
         0.5f, 5},
    };
    for (const Case& c : cases) {
        Track tr(c.keys, LW_BEH_CONSTANT, LW_BEH_CONSTANT);
        EXPECT_NEAR(tr.At(c.t), c.want, 2e-3) << c.what;
    }
}

TEST(LwEvaluate, LinearExtensionByShape)
{
    // Before key 0 and after key 1, along the end span's tangent.
    struct Case {
        const char* what;
        std::vector<KeySpec> keys;
        float t, want;
    } cases[] = {
        {"TCB before", TwoKeys(0, 0), -1, -10},
        {"TCB after", TwoKeys(0, 0), 2, 20},
        {"Hermite after: in tangent 4 over 1 s", {{0, 0, 1, 0, 0, 0, {}}, {1, 10, 1, 0, 0, 0, {4, 0, 0, 0}}}, 2, 14},
        {"linear before", TwoKeys(3, 3), -0.5f, -5},
        {"stepped before", TwoKeys(4, 4), -3, 0},
        {"stepped after", TwoKeys(4, 4), 3, 10},
        {"2D Bezier before: slope (0 - 10/3) / (0 - 1/3)",
         {{0, 0, 5, 0, 0, 0, {0, 0, 1 / 3.0f, 10 / 3.0f}}, {1, 10, 5, 0, 0, 0, {-1 / 3.0f, -10 / 3.0f, 0, 0}}},
         -1, -10},
        {"2D Bezier after",
         {{0, 0, 5, 0, 0, 0, {0, 0, 1 / 3.0f, 10 / 3.0f}}, {1, 10, 5, 0, 0, 0, {-1 / 3.0f, -10 / 3.0f, 0, 0}}},
         2, 20},
        {"unknown shape after holds the last key", TwoKeys(3, 77), 5, 10},
    };
    for (const Case& c : cases) {
        Track tr(c.keys, LW_BEH_LINEAR, LW_BEH_LINEAR);
        EXPECT_NEAR(tr.At(c.t), c.want, 1e-4) << c.what;
    }
}

TEST(LwEvaluate, DegenerateTracksStayFinite)
{
    EXPECT_EQ(Track({}, 0, 0).At(1), 0.0f);
    std::vector<KeySpec> one = {{2, 7, 0, 0, 0, 0, {}}};
    for (float t : {-5.0f, 2.0f, 9.0f})
        EXPECT_EQ(Track(one, 5, 5).At(t), 7.0f);
    // Three keys at one time: every ratio has a zero divisor.
    std::vector<KeySpec> same = {{1, 0, 0, 0, 0, 0, {}}, {1, 5, 0, 0, 0, 0, {}}, {1, 9, 2, 0, 0, 0, {}}};
    for (int32_t b = 0; b <= 5; ++b)
        for (float t : {0.0f, 1.0f, 2.0f})
            EXPECT_TRUE(std::isfinite(Track(same, b, b).At(t))) << b << " " << t;
    // A 2D Bezier whose control times never reach t: the bisection ends.
    std::vector<KeySpec> bent = {{0, 0, 5, 0, 0, 0, {0, 0, 0, 0}}, {1, 1, 5, 0, 0, 0, {-5, 0, 0, 0}}};
    EXPECT_TRUE(std::isfinite(Track(bent, 1, 1).At(0.999f)));
    // KeyCount bounds the walk even when the links run on.
    Track two(TwoKeys(3, 3), 1, 1);
    two.track.KeyCount = 1;
    EXPECT_EQ(two.At(0.5f), 0.0f);
}

TEST(LwEvaluate, WrapTimeCountsPeriods)
{
    struct Case {
        float v, low, high, want;
        int32_t wraps;
    } cases[] = {
        {1.25f, 0, 1, 0.25f, 1}, {2.5f, 0, 1, 0.5f, 2}, {-0.25f, 0, 1, 0.75f, -1},
        {4, 1, 3, 2, 1},         {0.5f, 1, 3, 2.5f, -1}, {5, 2, 2, 2, 0},
    };
    for (const Case& c : cases) {
        int32_t n = 99;
        EXPECT_FLOAT_EQ(LwKeyTrack::WrapTime(c.v, c.low, c.high, &n), c.want) << c.v;
        EXPECT_EQ(n, c.wraps) << c.v;
    }
}

TEST(LwEnvelopeChunk, KeysSpansAndFilters)
{
    LwTestWriter w;
    w.Form("LWO2");
    w.Chunk("ENVL").VX(3);
    w.Sub("TYPE").U2(0x0301).End();
    w.Sub("NAME").S0("Position.X").End();
    w.Sub("PRE ").U2(2).End();
    w.Sub("POST").U2(4).End();
    w.Sub("KEY ").F4(1).F4(5).End();
    w.Sub("SPAN").Id("TCB ").F3(0.5f, -0.5f, 0.25f).End();
    w.Sub("KEY ").F4(0).F4(1).End();
    w.Sub("SPAN").Id("HERM").F4(1).F4(2).F4(3).F4(4).F4(5).End();  // a fifth float is dropped
    w.Sub("KEY ").F4(1).F4(7).End();  // equal time: after the first key at 1
    w.Sub("SPAN").Id("STEP").F4(9).End();
    w.Sub("CHAN").S0("Noise").U2(1).U4(0x01020304).End();
    w.End();
    w.End();
    LwObject* o = LwObject::LoadMemory(w.Bytes.data(), w.Size(), nullptr, nullptr);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->EnvelopeCount, 1);
    LwEnvelope* e = o->Envelopes.head;
    EXPECT_EQ(e->Index, 3);
    EXPECT_EQ(e->Type, 0x0301);
    EXPECT_STREQ(e->Name, "Position.X");
    EXPECT_EQ(e->Track.Before, 2);
    EXPECT_EQ(e->Track.After, 4);
    ASSERT_EQ(e->Track.KeyCount, 3);
    LwKey* k0 = e->Track.Keys;
    LwKey* k1 = k0->next;
    LwKey* k2 = k1->next;
    EXPECT_EQ(k0->prev, nullptr);
    EXPECT_EQ(k2->prev, k1);
    EXPECT_EQ(k0->Value, 1.0f);
    EXPECT_EQ(k1->Value, 5.0f);
    EXPECT_EQ(k2->Value, 7.0f);
    EXPECT_EQ(k1->Shape, (int32_t)LwId("TCB "));
    EXPECT_EQ(k1->Tension, 0.5f);
    EXPECT_EQ(k1->Continuity, -0.5f);
    EXPECT_EQ(k1->Bias, 0.25f);
    EXPECT_EQ(k0->Shape, (int32_t)LwId("HERM"));
    EXPECT_EQ(k0->Params[3], 4.0f);
    EXPECT_EQ(k2->Shape, (int32_t)LwId("STEP"));
    EXPECT_EQ(k2->Params[0], 0.0f);
    ASSERT_EQ(e->FilterCount, 1);
    EXPECT_STREQ(e->Filters.head->Name, "Noise");
    EXPECT_EQ(e->Filters.head->Flags, 1);
    EXPECT_EQ(e->Filters.head->DataSize, 4);
    LwObject::Free(o);
}
