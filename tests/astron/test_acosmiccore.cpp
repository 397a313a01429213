// The cosmic sky's arithmetic without a device: grid sizes and their
// clamps, panel grids on the sphere with their indices, border rings and
// colours, star colour draws, the display-flag rules, the star passes that
// follow the zoom, the sky's warp and turn matrices, star textures, point
// stars and the distance fade.
#include "acosmiccore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

const float PI = 3.14159265f;
const float DEG = PI / 180.0f;

// A Planck table whose entry i is (i / 1500, 0.5, 1 - i / 1500).
void RampPlanckTable()
{
    // Each entry takes three consecutive floats, red, green and blue. Red rises with the entry
    // number and blue falls, so a colour read back tells which entry was used: red 0.3333 and blue
    // 0.6667 mean entry 500.
    std::vector<float> t(PLANCK_ENTRIES * 3);
    for (int i = 0; i < PLANCK_ENTRIES; ++i) {
        t[3 * i] = (float)i / PLANCK_ENTRIES;
        t[3 * i + 1] = 0.5f;
        t[3 * i + 2] = 1.0f - (float)i / PLANCK_ENTRIES;
    }
    ASSERT_TRUE(SetPlanckTable(t.data(), PLANCK_BYTES));
}

DVector At(const ACosmicVertex& v)
{
    return Vec3(v.x, v.y, v.z);
}

TEST(CosmicGrid, SizesAreClampedAgainstDivisionAndIndexOverflow)
{
    // INT_MIN and INT_MAX check that the clamp itself does not overflow. The upper limit follows
    // from 16-bit indices: 256 x 256 is 65536 vertices, numbered 0 to 65535, and one more column
    // would not fit.
    struct Case {
        int n, clamped;
    } cases[] = {{INT_MIN, 2}, {-3, 2}, {0, 2}, {1, 2}, {2, 2}, {10, 10}, {256, 256}, {257, 256}, {INT_MAX, 256}};
    for (const Case& c : cases)
        EXPECT_EQ(ClampCosmicGrid(c.n), c.clamped) << c.n;
    // The largest grid still numbers every vertex with 16 bits.
    EXPECT_EQ(COSMIC_MAX_GRID * COSMIC_MAX_GRID, COSMIC_MAX_VERTICES);

    // The expected size is ten times the factor with the fraction dropped, held between 2 and 64:
    // 0.35 gives 3.5 and so 3, while 6.4 reaches the limit. NaN and infinity have no int value, so
    // the limits must be applied before the conversion to int.
    struct DomeCase {
        float f;
        int n;
    } dome[] = {{1.0f, 10}, {0.35f, 3}, {0.25f, 2}, {0.05f, 2}, {0.0f, 2}, {-2.0f, 2},
                {NAN, 2},   {INFINITY, 64}, {6.3f, 63}, {6.4f, 64}, {100.0f, 64}, {1e30f, 64}};
    for (const DomeCase& c : dome)
        EXPECT_EQ(CosmicDomeGrid(c.f), c.n) << c.f;
    // Twelve dome panels of the largest dome grid share one index range.
    EXPECT_LE(2 * COSMIC_DOME_PANELS * COSMIC_DOME_MAX_GRID * COSMIC_DOME_MAX_GRID, COSMIC_MAX_VERTICES);

    // A grid of m by k vertices has (m - 1) * (k - 1) cells of two triangles each: 10 x 10 gives 2
    // * 81 = 162, and 2 x 5 gives 2 * 4 = 8.
    struct TriCase {
        int m, k, triangles;
    } tris[] = {{10, 10, 162}, {2, 2, 2}, {3, 2, 4}, {2, 5, 8}, {256, 256, 130050}};
    for (const TriCase& c : tris)
        EXPECT_EQ(CosmicTriangleCount(c.m, c.k), c.triangles) << c.m << "x" << c.k;
}

TEST(CosmicGrid, CurvedPanelsLieOnTheSphereCentredOnTheirPosition)
{
    // The positions straight up and down are the hard ones for a frame built from a fixed up
    // direction, since the view direction is then parallel to it. The case centred on (5, -2, 1)
    // has radius 10 and shows that the sphere follows its centre, not the origin.
    struct Case {
        DVector centre, position;
        float roll;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, 0},       {{0, 0, 0}, {-1, 0, 0}, 0.3f}, {{0, 0, 0}, {0, 1, 0}, -0.5f},
        {{0, 0, 0}, {0, -1, 0}, 1.0f},   {{0, 0, 0}, {0, 0, 1}, 0},     {{0, 0, 0}, {0, 0, -1}, 3.0f},
        {{5, -2, 1}, {5, 8, 1}, 0.7f},   {{0, 0, 0}, {3, 4, 0}, 0},
    };
    for (const Case& c : cases) {
        // Odd counts, 5 columns and 7 rows, give the grid a true middle vertex. The last numbers
        // before the flag are the first texture coordinates, 0.25 and 0.5, and their steps per
        // column and row, 0.1 and 0.2.
        ACosmicGrid g = {c.centre, c.position, c.roll, COSMIC_PANEL_ANGLE, COSMIC_PANEL_ANGLE, 5, 7, 0.25f, 0.5f,
                         0.1f, 0.2f, true};
        std::vector<ACosmicVertex> v(35);
        // The buffer must already hold columns times rows vertices, here 35. They are written row
        // by row, so a vertex is found at row * 5 + column, and the return value is the sphere's
        // radius.
        float r = BuildCosmicGrid(g, CosmicPanelFrame(c.centre, c.position, c.roll), v.data());
        EXPECT_NEAR(r, Length(c.position - c.centre), 1e-5f);
        for (const ACosmicVertex& p : v)
            EXPECT_NEAR(Length(At(p) - c.centre), r, 1e-4f * r);
        // The middle vertex (column 2 of 5, row 3 of 7) is the position.
        DVector mid = At(v[3 * 5 + 2]);
        EXPECT_NEAR(mid.x, c.position.x, 1e-4f);
        EXPECT_NEAR(mid.y, c.position.y, 1e-4f);
        EXPECT_NEAR(mid.z, c.position.z, 1e-4f);
        // Opposite corners subtend the panel's diagonal.
        DVector a = Normalized(At(v[0]) - c.centre), b = Normalized(At(v[34]) - c.centre);
        float half = COSMIC_PANEL_ANGLE / 2;
        float ch = std::cos(half), sh = std::sin(half);
        // In the panel's own frame the first corner points to (-ch * sh, sh, ch * ch) and the last
        // to (ch * sh, -sh, ch * ch); the argument is their dot product. With a half angle of 45
        // degrees it would be -1/4 - 1/2 + 1/4 = -1/2, so the corners would stand 120 degrees
        // apart.
        float expected = std::acos(-ch * ch * sh * sh - sh * sh + ch * ch * ch * ch);
        EXPECT_NEAR(std::acos(Dot(a, b)), expected, 1e-3f);
        // Texture coordinates step by column and row.
        EXPECT_FLOAT_EQ(v[0].u, 0.25f);
        EXPECT_FLOAT_EQ(v[0].v, 0.5f);
        // Vertex 34 is column 4 of row 6, so u is 0.25 + 0.4 = 0.65 and v is 0.5 + 1.2 = 1.7.
        // Coordinates above 1 are kept as they are, not wrapped.
        EXPECT_FLOAT_EQ(v[6 * 5 + 4].u, 0.25f + 4 * 0.1f);
        EXPECT_FLOAT_EQ(v[6 * 5 + 4].v, 0.5f + 6 * 0.2f);
    }
}

TEST(CosmicGrid, UnrolledPanelAlongZRunsLeftToRightAndTopToBottom)
{
    ACosmicGrid g = {{0, 0, 0}, {0, 0, 1}, 0, PI / 2, PI / 2, 3, 3, 0, 0, 1, 1, true};
    ACosmicVertex v[9];
    BuildCosmicGrid(g, CosmicPanelFrame(g.Centre, g.Position, 0), v);
    // Row 0 is the top (y > 0), column 0 the left (x < 0).
    EXPECT_NEAR(v[0].x, -std::cos(PI / 4) * std::sin(PI / 4), 1e-5f);
    EXPECT_NEAR(v[0].y, std::sin(PI / 4), 1e-5f);
    EXPECT_NEAR(v[8].x, std::cos(PI / 4) * std::sin(PI / 4), 1e-5f);
    EXPECT_NEAR(v[8].y, -std::sin(PI / 4), 1e-5f);
    EXPECT_NEAR(v[4].z, 1.0f, 1e-6f);

    // A flat panel lies in the plane through the position.
    g.Curved = false;
    // On a flat panel the angles serve as plain lengths at distance 1: the corner lies PI / 4 =
    // 0.785 from the middle on each axis, where the curved panel had -0.5 across and 0.707 up.
    BuildCosmicGrid(g, CosmicPanelFrame(g.Centre, g.Position, 0), v);
    for (const ACosmicVertex& p : v)
        EXPECT_NEAR(p.z, 1.0f, 1e-6f);
    EXPECT_NEAR(v[0].x, -PI / 4, 1e-5f);
    EXPECT_NEAR(v[0].y, PI / 4, 1e-5f);
}

TEST(CosmicGrid, IndicesCoverEachCellWithTwoTriangles)
{
    uint16_t ix[3 * 4];
    // Three columns and two rows starting at vertex 10 put 10, 11, 12 in the top row and 13, 14,
    // 15 below. The first cell becomes 13, 10, 14 and 14, 10, 11. Both triangles of a cell wind
    // the same way, so face culling treats the two halves alike.
    WriteCosmicIndices(3, 2, 10, ix);
    const uint16_t expected[] = {13, 10, 14, 14, 10, 11, 14, 11, 15, 15, 11, 12};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ix[i], expected[i]) << i;

    // The largest grid reaches index 65535 and no further.
    std::vector<uint16_t> big(3 * CosmicTriangleCount(256, 256));
    WriteCosmicIndices(256, 256, 0, big.data());
    uint16_t top = 0;
    for (uint16_t i : big)
        top = i > top ? i : top;
    EXPECT_EQ(top, 65535);
}

TEST(CosmicColours, BorderRingsFadeToBlack)
{
    // 6 x 5: rings by column (across) and row (down).
    const char* expected[] = {
        "000000",
        "011110",
        "012210",
        "011110",
        "000000",
    };
    // A ring number is the distance in vertices to the nearest edge, capped at 2. The function
    // takes the column first, but the table of strings is indexed by row first.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(CosmicRing(i, j, 6, 5), expected[j][i] - '0') << i << "," << j;
    // The middle of a 7 x 7 grid is three steps from every edge and still gets 2, which shows the
    // cap.
    EXPECT_EQ(CosmicRing(3, 3, 7, 7), 2);
    EXPECT_EQ(CosmicRing(2, 2, 7, 7), 2);
    EXPECT_EQ(CosmicRing(1, 3, 7, 7), 1);
    // In a 2 x 2 grid all four vertices are on the border, so such a panel has no lit vertex at
    // all.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(CosmicRing(i % 2, i / 2, 2, 2), 0);

    // The four channels differ, so a swapped or wrongly scaled one shows up. Ring 0 sets alpha to
    // 1 whatever the input, ring 1 dims only red, green and blue and keeps the alpha of 0.75, and
    // ring 2 returns the colour unchanged.
    DColor c = {0.5f, 1.0f, 0.25f, 0.75f};
    struct Case {
        int ring;
        DColor out;
    } cases[] = {
        {0, {0, 0, 0, 1}},
        {1, {0.5f * 0.78431374f, 0.78431374f, 0.25f * 0.78431374f, 0.75f}},
        {2, c},
    };
    for (const Case& k : cases) {
        DColor o = CosmicBorderColour(k.ring, c);
        EXPECT_FLOAT_EQ(o.r, k.out.r);
        EXPECT_FLOAT_EQ(o.g, k.out.g);
        EXPECT_FLOAT_EQ(o.b, k.out.b);
        EXPECT_FLOAT_EQ(o.a, k.out.a);
    }
}

TEST(CosmicColours, VertexColourIsPlanckTintedAndScaled)
{
    RampPlanckTable();
    DColor red = {1, 0, 0, 1};
    // The temperature times 1000 picks the entry, so 0.5 reads entry 500 and 2.0 asks for entry
    // 2000, past the 1500 there are. The tint is mixed in before scaling: at 0.75, scale 0.5 and
    // tint 0.5, red is 0.5 * (0.5 * 1 + 0.5 * 0.5) = 0.375. Results above 1 are not cut off, as
    // blue at scale 2 shows: 1.333.
    struct Case {
        float t, k, tint;
        DColor out;
    } cases[] = {
        {0.5f, 1.0f, 0, {500.0f / 1500, 0.5f, 1 - 500.0f / 1500, 1}},
        {0.5f, 2.0f, 0, {1000.0f / 1500, 1.0f, 2 - 1000.0f / 1500, 1}},
        {0.0f, 1.0f, 0, {0, 0.5f, 1, 1}},
        {0.75f, 1.0f, 1, {1, 0, 0, 1}},
        {0.75f, 0.5f, 0.5f, {0.5f * (0.5f + 0.5f * 750.0f / 1500), 0.125f, 0.5f * 0.5f * (1 - 750.0f / 1500), 1}},
        {0.75f, 1.0f, -1, {750.0f / 1500, 0.5f, 1 - 750.0f / 1500, 1}},  // no tint below 0
        {2.0f, 1.0f, 0, {0, 0, 0, 1}},                                  // beyond the table: black
    };
    for (const Case& c : cases) {
        DColor o = CosmicVertexColour(c.t, c.k, c.tint, red);
        EXPECT_NEAR(o.r, c.out.r, 1e-5f) << c.t << " " << c.k;
        EXPECT_NEAR(o.g, c.out.g, 1e-5f) << c.t << " " << c.k;
        EXPECT_NEAR(o.b, c.out.b, 1e-5f) << c.t << " " << c.k;
        EXPECT_NEAR(o.a, c.out.a, 1e-5f) << c.t << " " << c.k;
    }
    // The table is shared by all code in the process, so it is released here to keep the ramp from
    // reaching the tests that run next.
    FreePlanckTable();
}

TEST(CosmicColours, StarValuesDrawFromThePalette)
{
    const float palette[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 1.0f, 0.25f, 2.0f};
    struct Case {
        bool random;
        float f;
    } cases[] = {{true, 1.0f}, {true, 0.5f}, {false, 1.0f}, {false, 3.0f}};
    for (const Case& c : cases) {
        SeedRandom(77);
        // The draws are recorded first and the same seed is then set again, so the expected value
        // can be computed from the very numbers the function is about to take.
        std::vector<int> draws(3);
        for (int& d : draws)
            d = Random();
        SeedRandom(77);
        ACosmicStarValue s = DrawCosmicStarValue(palette, c.random, c.f, false);
        // For draws from 0 to 32767 this gives 0 to 3: 8191 still gives 0 and 8192 gives 1. The
        // palette holds four temperatures followed by their four brightness factors, so entry q
        // goes with q + 4.
        int q = draws[0] * 4 / 32768;
        EXPECT_EQ(s.Temperature, palette[q]);
        // The random style halves the draw before bending it: a draw of 16384 becomes 0.25 to the
        // power 0.8, about 0.33, against a plain 0.5 in the fixed style. The fixed style also
        // ignores the factor and uses an exponent of 0.1 throughout.
        float g = c.random ? std::pow(draws[1] / 65536.0f, 0.8f) : draws[1] / 32768.0f;
        float e = c.random ? 1.0f / c.f : 0.1f;
        EXPECT_NEAR(s.Intensity, std::pow(g * palette[q + 4], e), 1e-5f);
        // The next draw is the third: exactly two were taken.
        EXPECT_EQ(Random(), draws[2]);
    }
    // A border vertex takes one draw and gets no light.
    SeedRandom(5);
    // The number of draws is part of the contract: one more or one fewer would shift every later
    // value of a seeded sky.
    int first = Random(), second = Random();
    SeedRandom(5);
    ACosmicStarValue b = DrawCosmicStarValue(palette, true, 1.0f, true);
    EXPECT_EQ(b.Temperature, palette[first * 4 / 32768]);
    EXPECT_EQ(b.Intensity, 0);
    EXPECT_EQ(Random(), second);

    // Every palette entry turns up, and no intensity leaves [0, 1] at factors <= 1.
    const float flat[8] = {0.1f, 0.2f, 0.3f, 0.4f, 1, 1, 1, 1};
    bool seen[4] = {};
    SeedRandom(1);
    for (int i = 0; i < 400; ++i) {
        ACosmicStarValue s = DrawCosmicStarValue(flat, true, 1.0f, false);
        // The temperatures 0.1 to 0.4 map to slots 0 to 3; rounding keeps a small float error from
        // choosing the wrong slot.
        seen[(int)std::lround(s.Temperature * 10) - 1] = true;
        EXPECT_GE(s.Intensity, 0);
        EXPECT_LE(s.Intensity, 1);
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
}

TEST(CosmicRandom, RollsAndStepsStayInTheirRanges)
{
    SeedRandom(3);
    for (int i = 0; i < 500; ++i) {
        float star = DrawCosmicStarRoll();
        EXPECT_GE(star, -30 * DEG - 1e-6f);
        EXPECT_LE(star, 30 * DEG);
        float mist = DrawCosmicMistRoll();
        EXPECT_GE(mist, -PI - 1e-6f);
        EXPECT_LT(mist, PI);
    }
    // With columns = rows and width = height, dv / du = 0.8 .. 1.2 per cell.
    float w = COSMIC_PANEL_ANGLE, cell = w / 9;
    for (int i = 0; i < 200; ++i) {
        float du, dv;
        DrawCosmicRandomSteps(w, w, 10, 10, 4.712389f, &du, &dv);
        EXPECT_GE(du, 3.0f / 4.712389f * cell - 1e-6f);
        EXPECT_LT(du, 5.0f / 4.712389f * cell);
        EXPECT_GE(dv / du, 0.8f - 1e-5f);
        EXPECT_LT(dv / du, 1.2f + 1e-5f);
    }
}

TEST(CosmicRules, DisplayFlagsGateStarAndMistPanels)
{
    // Star panels need bit 0x20 and mist panels bit 0x40, and the hidden switch acts only on
    // panels that have a texture. The last case sets every bit except those two, so no other bit
    // can turn a star panel on.
    struct Case {
        bool star, texture, hidden;
        uint32_t flags;
        bool shown;
    } cases[] = {
        {true, true, false, 0x60, true},    {true, true, false, 0x20, true},
        {true, true, false, 0x40, false},   {true, true, false, 0x00, false},
        {true, true, true, 0x60, false},    // textured panels hidden
        {false, false, false, 0x60, true},  // mist
        {false, false, false, 0x40, true},  {false, false, false, 0x20, false},
        {false, false, false, 0x00, false}, {false, false, true, 0x60, true},  // mist has no texture of its own
        {false, true, false, 0x40, true},   {false, true, false, 0x20, false},
        {false, true, true, 0x40, false},   {true, true, false, 0xFFFFFF9F, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CosmicPanelShown(c.star, c.texture, c.hidden, c.flags), c.shown)
            << c.star << c.texture << c.hidden << " " << std::hex << c.flags;
}

TEST(CosmicRules, StarPassesFollowTheZoom)
{
    // 70 degrees vertically at 4:3 is zoom 0.
    float h = 1.0f / std::tan(35 * DEG);
    // The first argument is the cotangent of half the vertical view angle. The zoom is its ratio
    // to the 70 degree value, corrected for the aspect, minus 1: doubling it gives 2 - 1 = 1, and
    // doubling the aspect gives 0.5 - 1 = -0.5.
    EXPECT_NEAR(CosmicZoom(h, 4.0f / 3), 0.0f, 1e-4f);
    EXPECT_NEAR(CosmicZoom(2 * h, 4.0f / 3), 1.0f, 1e-4f);
    EXPECT_NEAR(CosmicZoom(h, 8.0f / 3), -0.5f, 1e-4f);

    // The pattern repeats every 2 units of zoom with the scales one higher. With t the zoom inside
    // its step, the levels follow (2 - t) / 1.2 and (t - 0.4) / 1.2, held to 0 to 1 and multiplied
    // by alpha; t = 1 gives 0.8333 and 0.5. A pass that is too faint is not drawn but still
    // reports its level, as in the last case.
    struct Case {
        float z, alpha;
        ACosmicStarPass a, b;
    } cases[] = {
        {0.0f, 1.0f, {true, 1.0f, 1.0f}, {false, 0.0f, 2.0f}},
        {1.0f, 1.0f, {true, 0.8333333f, 1.0f}, {true, 0.5f, 2.0f}},
        {0.5f, 1.0f, {true, 1.0f, 1.0f}, {true, 0.0833333f, 2.0f}},
        {1.0f, 0.5f, {true, 0.4166667f, 1.0f}, {true, 0.25f, 2.0f}},
        {1.9f, 1.0f, {true, 0.0833333f, 1.0f}, {true, 1.0f, 2.0f}},
        {2.0f, 1.0f, {true, 1.0f, 2.0f}, {false, 0.0f, 3.0f}},   // the next tiling takes over
        {3.0f, 1.0f, {true, 0.8333333f, 2.0f}, {true, 0.5f, 3.0f}},
        {1.0f, 0.05f, {false, 0.0416667f, 1.0f}, {false, 0.025f, 2.0f}},
    };
    for (const Case& c : cases) {
        ACosmicStarPass p[COSMIC_STAR_PASSES];
        CosmicStarPasses(c.z, c.alpha, p);
        const ACosmicStarPass* want[2] = {&c.a, &c.b};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(p[i].Drawn, want[i]->Drawn) << c.z << " pass " << i;
            EXPECT_NEAR(p[i].Level, want[i]->Level, 1e-5f) << c.z << " pass " << i;
            EXPECT_NEAR(p[i].Scale, want[i]->Scale, 1e-5f) << c.z << " pass " << i;
        }
    }
}

// The stretch's own push along the warp is replaced by the camera position:
// the sky stays centred on the camera, stretched both ways.
TEST(CosmicSky, MatrixCentresOnTheCameraAndStretchesAlongTheWarp)
{
    DVector cam = {100, -20, 5};
    // Every direction is scaled by 1000, and the part along the warp by a further 1 + 39 * warp: a
    // warp of 0.5 gives 20.5 * 1000 = 20500 and a warp of 1 gives 40000. Directions across the
    // warp keep 1000.
    struct Case {
        float warp;
        DVector dir, point, out;
    } cases[] = {
        {0, {0, 0, 1}, {0, 0, 1}, {100, -20, 1005}},
        {0, {0, 0, 1}, {1, 0, 0}, {1100, -20, 5}},
        {-1, {0, 0, 1}, {0, 1, 0}, {100, 980, 5}},
        {1, {0, 0, 1}, {0, 0, 1}, {100, -20, 5 + 40000}},
        {1, {0, 0, 1}, {0, 0, -1}, {100, -20, 5 - 40000}},
        {1, {0, 0, 1}, {1, 0, 0}, {1100, -20, 5}},
        {0.5f, {1, 0, 0}, {1, 0, 0}, {100 + 20500, -20, 5}},
        {1, {0, 1, 0}, {0, 1, 0}, {100, -20 + 40000, 5}},
        {1, {0, 1, 0}, {0, 0, 1}, {100, -20, 1005}},
        {1, {0, 0.6f, 0.8f}, {0, 0.6f, 0.8f}, {100, -20 + 0.6f * 40000, 5 + 0.8f * 40000}},
    };
    for (const Case& c : cases) {
        DMatrix m = CosmicSkyMatrix(c.warp, c.dir, cam);
        DVector p = TransformCoord(c.point, m);
        EXPECT_NEAR(p.x, c.out.x, 0.05f) << c.warp;
        EXPECT_NEAR(p.y, c.out.y, 0.05f) << c.warp;
        EXPECT_NEAR(p.z, c.out.z, 0.05f) << c.warp;
    }
}

TEST(CosmicSky, TurningNeedsAPositiveSpeed)
{
    // NaN fails every comparison, so the guard has to ask whether the speed is above zero; asking
    // whether it is zero or less would let NaN through and spoil both matrices.
    for (float s : {0.0f, -1.0f, NAN}) {
        DMatrix panel = IDENTITY_MATRIX, star = IDENTITY_MATRIX;
        TurnCosmicSky(s, 1.0f, &panel, &star);
        EXPECT_EQ(panel, IDENTITY_MATRIX) << s;
        EXPECT_EQ(star, IDENTITY_MATRIX) << s;
    }
    // Speed times time is what turns: 0.3 degrees about z per unit for the
    // stars; the panels turn by 2 degrees about x, then 1 about y, per unit.
    struct Case {
        // All three pairs multiply to 10, so they must give the same turn: 20 degrees about x and
        // 10 about y for the panels, 3 degrees about z for the stars.
        float s, dt;
    } cases[] = {{10, 1}, {20, 0.5f}, {100, 0.1f}};
    for (const Case& c : cases) {
        DMatrix panel = IDENTITY_MATRIX, star = IDENTITY_MATRIX;
        TurnCosmicSky(c.s, c.dt, &panel, &star);
        DVector z = TransformNormal(Vec3(0, 0, 1), panel);
        EXPECT_NEAR(Length(z), 1, 1e-5f);
        EXPECT_NEAR(z.z, std::cos(20 * DEG) * std::cos(10 * DEG), 1e-5f) << c.s;
        // Turns about z add up.
        star = IDENTITY_MATRIX;
        // The star matrix starts again from identity because the call above has already turned it
        // once. Ten calls of 3 degrees then make the 30 checked below, whichever way they turn.
        for (int i = 0; i < 10; ++i)
            TurnCosmicSky(c.s, c.dt, &panel, &star);
        DVector x = TransformNormal(Vec3(1, 0, 0), star);
        EXPECT_NEAR(std::fabs(std::atan2(x.y, x.x)), 30.0f * DEG, 1e-4f) << c.s;
        EXPECT_NEAR(x.z, 0, 1e-6f);
    }
}

TEST(CosmicSky, StarTexturesFollowTheStarCount)
{
    // Each limit belongs to the denser texture: 999 stars still use the low one and 1000 do not.
    // Negative counts also get a name, the low one.
    struct Case {
        int stars;
        const char* name;
    } cases[] = {
        {INT_MIN, "starfields\\starsbg_low"}, {0, "starfields\\starsbg_low"}, {999, "starfields\\starsbg_low"},
        {1000, "starfields\\starsbg"},        {2600, "starfields\\starsbg"},  {9999, "starfields\\starsbg"},
        {10000, "starfields\\starsbg_dense"}, {INT_MAX, "starfields\\starsbg_dense"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CosmicStarTexture(c.stars), c.name) << c.stars;
    EXPECT_STREQ(COSMIC_MIST_TEXTURE, "starfields\\mist");
}

TEST(CosmicSky, PointStarsAreUnitDirectionsWithDimmedPlanckColours)
{
    // A white table: the colour is the brightness alone.
    std::vector<float> white(PLANCK_ENTRIES * 3, 1.0f);
    ASSERT_TRUE(SetPlanckTable(white.data(), PLANCK_BYTES));
    SeedRandom(11);
    int above = 0, below = 0;
    for (int i = 0; i < 2000; ++i) {
        ACosmicStar s = DrawCosmicPointStar();
        EXPECT_NEAR(Length(Vec3(s.x, s.y, s.z)), 1.0f, 1e-5f);
        (s.y >= 0 ? above : below)++;
        uint32_t r = (s.Color >> 16) & 0xFF, g = (s.Color >> 8) & 0xFF, b = s.Color & 0xFF;
        EXPECT_EQ(s.Color >> 24, 0xFFu);
        EXPECT_EQ(r, g);
        EXPECT_EQ(g, b);
        // The dimmest star has brightness 0.4 * 0.4 = 0.16, and 0.16 * 255 = 40.8, which is 40
        // once the fraction is dropped.
        EXPECT_GE(r, 40u);  // 0.4 squared
    }
    EXPECT_GT(above, 800);
    EXPECT_GT(below, 800);
    // Six draws per star.
    SeedRandom(11);
    for (int i = 0; i < 6; ++i)
        Random();
    int seventh = Random();
    SeedRandom(11);
    DrawCosmicPointStar();
    EXPECT_EQ(Random(), seventh);
    FreePlanckTable();
}

TEST(CosmicFade, DistanceFadeInAndOut)
{
    // The first number is a depth that is negative in front of the viewer. Nearer than the near
    // distance, alpha falls over 9000 units: at 4000 it is 1 - 6000 / 9000 = 0.333. Beyond it,
    // alpha falls over 30000 units: at 25000 it is 0.5. Alpha is not clamped, so depth 0 gives
    // -0.111, and visibility must be read from the flag.
    struct Case {
        float z, n;
        float alpha;
        bool visible;
    } cases[] = {
        {-10000, 10000, 1.0f, true},          // at the near distance
        {-4000, 10000, 1.0f - 6000.0f / 9000, true},
        {-9000, 10000, 1.0f - 1000.0f / 9000, true},
        {0, 10000, 1.0f - 10000.0f / 9000, false},
        {-25000, 10000, 0.5f, true},          // half way out
        {-40000, 10000, 0.0f, false},
        {-38000, 10000, 1.0f - 28000.0f / 30000, true},
    };
    for (const Case& c : cases) {
        ACosmicFade f = CosmicDistanceFade(c.z, c.n, 9000, 30000);
        EXPECT_NEAR(f.Alpha, c.alpha, 1e-5f) << c.z;
        EXPECT_EQ(f.Visible, c.visible) << c.z;
    }
}

} // namespace
