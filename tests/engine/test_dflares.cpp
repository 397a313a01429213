// The flare set's geometry without a device: flare looks, projection,
// element layout and viewport cuts, the visibility arithmetic and the
// flash, pools, sprite cells and corners, the sine table, the "Ani" line
// (through DFile, CR LF), strips and snakes, and screen-quad colours.  The
// null back end stands in for the device: it answers the visibility tests
// as each case asks and counts the draw calls.
#include "dcore.h"
#include "dfile.h"
#include "dflares.h"
#include "dsettings.h"
#include "hsscript.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const float PI = 3.14159265f;

// A camera at the origin looking along +z, 90 degrees vertical field of
// view, 1024 x 768: a point (0, 0, z) lands on (512, 384) with rhw 1 / z;
// flare scale 0.70020753 and device scale 1.
DFlareView TestView()
{
    // The view matrix is the identity here: the eye is at the origin, looking along +z with +y up.
    // World coordinates therefore serve as camera coordinates throughout these tests.
    DMatrix view = MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
    DMatrix proj = MatrixPerspectiveFovLH(PI / 2, 1024.0f / 768.0f, 1.0f, 1000.0f);
    // For a 90 degree vertical field, proj._22 is 1 / tan(45 degrees) = 1, so the projection adds
    // no factor of its own to the flare sizes.
    return MakeFlareView(view * proj, proj._22, 1024, 768);
}

// The expected projected size is Size * FLARE_SCALE * rhw. For example, size 10 at distance 10
// gives 10 * 0.70020753 * 0.1 = 0.70020753.
const float FLARE_SCALE = 0.70020753f;

// Each test gets a fresh set wired to a null device. Tests steer a frame through Device (view,
// answers to the visibility tests), call Set->Render(), then read back the vertex batches, the
// flares and Set->Stats.
struct Flares : ::testing::Test {
    DFlareSet* Set = nullptr;
    // A change made to View here takes effect at the next Render, which is how tests switch
    // quality, panel or point sprites between frames.
    DFlareNullDevice* Device = nullptr;

    void SetUp() override
    {
        // The ani tables are global and other tests in this program register entries in them, so
        // they go back to the built-in state before the set is made.
        ResetAniTables();
        Device = new DFlareNullDevice;
        Device->View = TestView();
        Set = new DFlareSet;
        // A fatal failure in SetUp keeps googletest from running the test body, so no test works
        // on a set that did not initialise.
        ASSERT_TRUE(Set->InitWith(nullptr, Device));
    }
    void TearDown() override
    {
        delete Set;
        // Undoes registrations such as ids 45 and 46 below, which would otherwise still occupy
        // their ids and texture slots in the next test.
        ResetAniTables();
    }
    // A flare of the given size whose projected size comes out as `projected`
    // at distance 10.
    DFlare* FlareAt(DVector p, float projected, int flags = 0)
    {
        // Valid for points at z = 10 only, where rhw is 0.1. Solving the size formula for Size, a
        // projected size of 0.5 needs 0.5 / 0.070020753, about 7.14. The x and y of the point do
        // not matter, since rhw depends on depth alone.
        DFlare* f = Set->CreateFlare();
        f->Position = p;
        f->Size = projected / (FLARE_SCALE * 0.1f);
        f->Flags = flags;
        return f;
    }
    // Counts vertices, not elements: a quad takes 6, while a small flare in row 0 takes 1.
    int RowCount(int row) const { return Set->Rows[row].Vertices.Count; }
};

// ---- looks ---------------------------------------------------------------------------------

TEST_F(Flares, SetTypeGivesTheLooksOfTheTable)
{
    // a and sa are the expected BitsA and SelectA, b and sb the expected BitsB and SelectB. For
    // type 1 the second argument adds 0x8 to the first look and 0x1 to the other, both as bits and
    // as selections; type 12 comes out the same either way.
    struct Case {
        int type;
        bool second;
        int a, sa, b, sb;
    } cases[] = {
        {1, false, 0x480, 0, 0x2, 0},         {1, true, 0x488, 0x8, 0x3, 0x1},
        {5, true, 0x2688, 0x2208, 0x3, 0x1},  {6, false, 0x3680, 0, 0x2, 0},
        {6, true, 0x3688, 0x3208, 0x3, 0x1},  {9, true, 0x30400, 0x10000, 0xC000, 0x4000},
        {12, false, 0x80004, 0x4, 0x80004, 0x4}, {12, true, 0x80004, 0x4, 0x80004, 0x4},
        {13, true, 0x3002, 0x2, 0x1002, 0x2}, {14, true, 0x2288, 0x2208, 0x2288, 0x2208},
    };
    for (const Case& c : cases) {
        DFlare* f = Set->CreateFlare();
        f->SetType(c.type, c.second);
        EXPECT_EQ(f->BitsA, c.a) << c.type;
        EXPECT_EQ(f->SelectA, c.sa) << c.type;
        EXPECT_EQ(f->BitsB, c.b) << c.type;
        EXPECT_EQ(f->SelectB, c.sb) << c.type;
        f->Release();
    }
}

TEST_F(Flares, TypeThirteenKeepsItsSelectionsAndUnknownTypesChangeNothing)
{
    DFlare* f = Set->CreateFlare();
    EXPECT_EQ(f->BitsA, 0x480);
    // These values differ from what the table test expects for type 13, so a SetType that wrote
    // either selection would show up below.
    f->SelectA = 0x1000;
    f->SelectB = 0x2;
    f->SetType(13, false);
    EXPECT_EQ(f->BitsA, 0x3002);
    EXPECT_EQ(f->SelectA, 0x1000);
    EXPECT_EQ(f->SelectB, 0x2);
    // Types run from 1 to 14: 0 and 15 are the nearest values outside, -1 and 1000 lie well
    // beyond. BitsA must still hold the value from type 13.
    for (int type : {0, 15, -1, 1000}) {
        f->SetType(type, true);
        EXPECT_EQ(f->BitsA, 0x3002);
    }
}

// ---- projection ------------------------------------------------------------------------------

TEST_F(Flares, ProjectionCases)
{
    // A -1 in z, rhw or projected means that the field is not checked. Clip code 7 has the x, y
    // and depth bits set, and 0 marks a flare that is rejected altogether. The scaled flare at
    // 5000 projects to 0.70020753 / 5000, about 0.00014, and is dropped, while a fixed-size one
    // keeps its Size of 1 as projected size.
    struct Case {
        const char* what;
        DVector p;
        float size;
        int flags;
        int clip;
        float z, rhw, projected;
    } cases[] = {
        {"centre", {0, 0, 10}, 10, 0, 7, -1, 0.1f, FLARE_SCALE},
        {"behind the camera", {0, 0, -10}, 10, 0, 0, -1, -1, -1},
        {"past the far plane, fixed size", {0, 0, 5000}, 1, FLARE_FIXED_SIZE, 7, 0.99999899f, 0.00001f, 1.0f},
        {"past the far plane, scaled: too small", {0, 0, 5000}, 1, 0, 0, -1, -1, -1},
        {"pinned far", {0, 0, 10}, 1, FLARE_FAR | FLARE_FIXED_SIZE, 7, 0.99999f, 0.00005f, 1.0f},
        {"too small", {0, 0, 10}, 0.04f, 0, 0, -1, -1, -1},
        {"right of the view", {100, 0, 10}, 10, 0, CLIP_Y | CLIP_DEPTH, -1, 0.1f, FLARE_SCALE},
        {"before the near plane", {0, 0, 0.5f}, 10, 0, 0, -1, -1, -1},
    };
    for (const Case& c : cases) {
        DFlare* f = Set->CreateFlare();
        f->Position = c.p;
        f->Size = c.size;
        f->Flags = c.flags;
        // Only the projection step runs, without tests or drawing, so the fields hold exactly what
        // it wrote.
        Set->ProjectAll();
        EXPECT_EQ(f->ClipCode, c.clip) << c.what;
        if (c.z >= 0) {
            EXPECT_FLOAT_EQ(f->ScreenZ, c.z) << c.what;
        }
        if (c.rhw >= 0) {
            EXPECT_FLOAT_EQ(f->Rhw, c.rhw) << c.what;
        }
        if (c.projected >= 0) {
            EXPECT_NEAR(f->ProjectedSize, c.projected, 1e-5f) << c.what;
        }
        // Only flares on the view axis have the known screen position (512, 384); the one at x =
        // 100 would land elsewhere.
        if (c.clip == 7 && c.p.x == 0) {
            EXPECT_FLOAT_EQ(f->ScreenX, 512);
            EXPECT_FLOAT_EQ(f->ScreenY, 384);
        }
        // Released so that the next ProjectAll handles a single flare again.
        f->Release();
    }
}

TEST_F(Flares, SmallFlaresAreOnePointOnlyWhenFullyInView)
{
    // Both flares project to 0.03, small enough to be drawn as a single point. The second lies
    // outside horizontally, which clears its x bit, and a point is added only for the full code 7.
    DFlare* in = FlareAt(Vec3(0, 0, 10), 0.03f);
    DFlare* side = FlareAt(Vec3(100, 0, 10), 0.03f);
    Set->Render();
    EXPECT_EQ(in->ClipCode, 7);
    EXPECT_EQ(side->ClipCode, CLIP_Y | CLIP_DEPTH);
    // One vertex for two flares: the one from the side must be missing, and the x of 512 shows
    // that the centre flare supplied it.
    ASSERT_EQ(RowCount(0), 1);
    EXPECT_FLOAT_EQ(Set->Rows[0].Vertices.Data[0].x, 512);
    EXPECT_EQ(Set->Rows[0].Vertices.Data[0].Color, 0xFFFFFFFFu);
    for (int r = 1; r < FLARE_ROWS; ++r)
        EXPECT_EQ(RowCount(r), 0) << r;
    // Small flares are not tested: only the dummy point is.
    EXPECT_EQ(Set->Stats.PointTests, 1);
}

TEST_F(Flares, QualityBitChoosesRowsAndStreaks)
{
    uint32_t saved = Settings.Display_Flags;
    for (bool quality : {false, true}) {
        // The bit is switched through the view of the null device; FLARE_NO_TEST keeps visibility
        // at 1, so the row counts depend on the quality bit alone.
        Device->View.Quality = quality;
        DFlare* f = FlareAt(Vec3(0, 0, 10), 0.5f, FLARE_NO_TEST);
        f->SetType(4, false);  // 0xC80: streaks 0x800 and 0x400, element 0x80
        Set->Render();
        EXPECT_EQ(f->Visibility, 1.0f);
        // With quality the look gives three quads, two in row 7 and one in row 11. Without it the
        // streaks vanish and a single quad goes to row 9 instead.
        EXPECT_EQ(RowCount(7), quality ? 12 : 0) << quality;
        EXPECT_EQ(RowCount(11), quality ? 6 : 0) << quality;
        EXPECT_EQ(RowCount(9), quality ? 0 : 6) << quality;
        if (!quality) {
            // Size 40 at row 9 (flare_glow, extent 0.68).
            const DScreenVertex* v = Set->Rows[9].Vertices.Data;
            // Vertex 0 is on the left edge and vertex 2 on the right, so the difference is the
            // full width: 2 * 40 * 0.5 * 0.68 = 27.2 pixels.
            EXPECT_NEAR(v[2].x - v[0].x, 2 * 40 * 0.5f * 0.68f, 1e-3f);
        }
        f->Release();
    }
    Settings.Display_Flags = saved;
}

TEST_F(Flares, StreakCornersAreRotatedByFortyDegrees)
{
    // 0.69813174 is 40 degrees in radians. The corners come from a thin bar of half length 1 and
    // half width 0.07: (-1, 0.07) turns into (-c - 0.07 s, -s + 0.07 c).
    float c = std::cos(0.69813174f), s = std::sin(0.69813174f);
    EXPECT_NEAR(Set->StreakCorners[0][0], -c - 0.07f * s, 1e-6f);
    EXPECT_NEAR(Set->StreakCorners[0][1], -s + 0.07f * c, 1e-6f);
    // Corner 3 is (1, -0.07) before the rotation, diagonally opposite corner 0, so both of its
    // coordinates are the negated ones of corner 0.
    EXPECT_NEAR(Set->StreakCorners[3][0], c + 0.07f * s, 1e-6f);
    EXPECT_NEAR(Set->StreakCorners[3][1], s - 0.07f * c, 1e-6f);
}

TEST_F(Flares, QuadsAreCutAtTheViewportWithTheirTextureCoordinates)
{
    DFlare* f = Set->CreateFlare();
    // The projection results are filled in by hand, so AddQuad is tested on its own. With
    // projected size 1, element size 20 and extent 1.0 the quad reaches 20 pixels to each side of
    // the centre.
    f->ProjectedSize = 1.0f;
    f->ScreenY = 384;
    f->ScreenZ = 0.5f;
    f->Rhw = 0.25f;
    // The texture coordinate moves with the cut so that the image is cropped, not squeezed. At x =
    // 10 the quad spans -10 to 30; a quarter of it is lost on the left, so u starts at 0.25. At x
    // = 1019 it spans 999 to 1039 and keeps 25 of 40 pixels, so u ends at 0.625.
    struct Case {
        float x;
        int vertices;
        float x0, u0, x1, u1;
    } cases[] = {
        {512, 6, 492, 0.0f, 532, 1.0f},   // whole
        {10, 6, 0, 0.25f, 30, 1.0f},       // cut on the left
        {1019, 6, 999, 0.0f, 1024, 0.625f}, // cut on the right
        {-30, 0, 0, 0, 0, 0},              // wholly outside
        {1044, 0, 0, 0, 0, 0},             // touching the right edge from outside
    };
    for (const Case& c : cases) {
        // AddQuad appends to the row, and no Render runs here to empty it between cases.
        Set->Rows[8].Vertices.Clear();
        f->ScreenX = c.x;
        f->AddQuad(8, 20, 0xFF123456, nullptr);  // row 8: flare_disc, extent 1.0
        ASSERT_EQ(RowCount(8), c.vertices) << c.x;
        if (!c.vertices)
            continue;
        const DScreenVertex* v = Set->Rows[8].Vertices.Data;
        // left-bottom, left-top, right-bottom; right-bottom, left-top, right-top
        EXPECT_FLOAT_EQ(v[0].x, c.x0);
        EXPECT_FLOAT_EQ(v[0].y, 404);
        EXPECT_FLOAT_EQ(v[1].y, 364);
        EXPECT_FLOAT_EQ(v[0].u, c.u0);
        EXPECT_FLOAT_EQ(v[0].v, 1.0f);
        EXPECT_FLOAT_EQ(v[1].v, 0.0f);
        EXPECT_FLOAT_EQ(v[5].x, c.x1);
        EXPECT_FLOAT_EQ(v[5].u, c.u1);
        // The second triangle repeats vertices 2 and 1 of the first. They must match exactly, or
        // the two triangles would not meet along the diagonal.
        EXPECT_EQ(v[3].x, v[2].x);
        EXPECT_EQ(v[4].y, v[1].y);
        EXPECT_FLOAT_EQ(v[0].z, 0.5f);
        EXPECT_FLOAT_EQ(v[0].rhw, 0.25f);
        EXPECT_EQ(v[0].Color, 0xFF123456u);
    }
}

TEST_F(Flares, GhostsAndHaloFollowTheAxisThroughTheScreenCentre)
{
    DFlare* f = FlareAt(Vec3(0, 0, 10), 0.5f, FLARE_NO_TEST);
    // The two bits together ask for the ghosts (rows 14 to 18) and the halo (row 13). BitsB is
    // cleared so that the other look cannot add quads.
    f->BitsA = 0x2000 | 0x200;
    f->BitsB = 0;
    f->ReflectionFactor = 100.0f;  // strength 1
    Set->Render();
    int ghosts = 0;
    // The 16 ghosts are spread over five rows by their texture, so only the sum over these rows is
    // a fixed number: 16 quads of 6 vertices.
    for (int r = 14; r <= 18; ++r)
        ghosts += RowCount(r);
    EXPECT_EQ(ghosts, 16 * 6);
    EXPECT_EQ(RowCount(13), 6);
    // The flare sits at the centre, so every ghost does too.
    const DScreenVertex* v = Set->Rows[18].Vertices.Data;  // ghost 15: size 0.53, white
    ASSERT_EQ(RowCount(18), 6);
    // Half the height of the last ghost: 250 * 0.53 = 132.5 pixels, which puts its bottom edge at
    // 384 + 132.5 = 516.5. The half width is the same value times HaloXFactor.
    float hh = 250.0f * 0.53f;
    EXPECT_NEAR(v[0].y, 384 + hh, 1e-3f);
    EXPECT_NEAR(v[5].x, 512 + hh * Set->HaloXFactor, 1e-3f);
    EXPECT_EQ(v[0].Color, 0xFFFFFFFFu);
}

TEST_F(Flares, NegativeModeWhitensColours)
{
    Set->NegativeMode = 1;
    // A projected size of 0.03 gives one plain point, whose vertex colour shows the conversion
    // without any quad or texture in between.
    DFlare* f = FlareAt(Vec3(0, 0, 10), 0.03f);
    f->Color = DColor{0, 0, 0, 1};
    Set->Render();
    ASSERT_EQ(RowCount(0), 1);
    // Black does not stay black in this mode: the channels rise from 0 to 0x33, which is 0.2 * 255
    // = 51, and alpha stays full.
    EXPECT_EQ(Set->Rows[0].Vertices.Data[0].Color, 0xFF333333u);
}

// ---- visibility --------------------------------------------------------------------------------

TEST_F(Flares, UntestedFlaresFollowTheirFlags)
{
    // FLARE_HIDDEN and a clip code other than 7 both force 0, even for a flare that is exempt from
    // testing. The two set-wide switches skip the test for flares without any flag and differ in
    // the result they assume.
    struct Case {
        int flags;
        bool noTestA, noTestB;
        DVector p;
        float v;
    } cases[] = {
        {FLARE_NO_TEST, false, false, {0, 0, 10}, 1},
        {FLARE_NO_TEST | FLARE_HIDDEN, false, false, {0, 0, 10}, 0},  // Behind
        {FLARE_NO_TEST, false, false, {100, 0, 10}, 0},              // clip code 6
        {0, true, false, {0, 0, 10}, 0},                             // flag A: no test, not visible
        {0, false, true, {0, 0, 10}, 1},                             // flag B: no test, visible
    };
    for (const Case& c : cases) {
        Set->NoTestA = c.noTestA;
        Set->NoTestB = c.noTestB;
        DFlare* f = FlareAt(c.p, 0.5f, c.flags);
        Set->Render();
        // No flare in the table may join the batch, so the count of 1 below is the dummy point
        // alone.
        EXPECT_EQ(f->TestQueued, 0);
        EXPECT_EQ(f->Visibility, c.v) << c.flags << " " << c.noTestA << c.noTestB;
        EXPECT_EQ(Set->Stats.PointTests, 1);
        f->Release();
    }
}

// The dummy point lies at (0, 0), so it passes, while a flare projected to (512, 384) fails.
uint8_t Occluded(const DScreenVertex& v, void*) { return v.x == 0 && v.y == 0 ? 1 : 0; }

TEST_F(Flares, OccludedFlaresDrawOnlyTheirOccludedLook)
{
    Device->PointResult = Occluded;  // only the dummy point passes
    DFlare* f = FlareAt(Vec3(0, 0, 10), 0.5f);
    Set->Render();
    EXPECT_EQ(f->TestQueued, 1);
    // Slot 0 of the batch belongs to the dummy point, so the first flare gets index 1. Results
    // uses the same index, which ties each answer to its flare.
    EXPECT_EQ(f->TestIndex, 1);
    EXPECT_EQ(Set->Stats.PointTests, 2);
    EXPECT_EQ(Set->Results[0], 1);
    EXPECT_EQ(Set->Results[1], 0);
    EXPECT_EQ(f->Visibility, 0.0f);
    // At visibility 0 the flare is drawn from BitsB, which is 0x2 for a new flare, and nothing
    // from BitsA may appear. Once visible, the two swap over.
    EXPECT_EQ(RowCount(1), 6);   // 0x2 of the occluded look
    EXPECT_EQ(RowCount(9), 0);   // 0x80 of the visible look
    EXPECT_EQ(RowCount(7), 0);
    // Without a callback the null device lets the points pass, so the same flare turns visible in
    // the next frame.
    Device->PointResult = nullptr;
    Set->Render();
    EXPECT_EQ(f->Visibility, 1.0f);
    EXPECT_EQ(RowCount(1), 0);
    EXPECT_EQ(RowCount(9), 6);
    // The test point is the flare's pixel.
    EXPECT_FLOAT_EQ(Set->TestBatch.Data[1].x, 512);
    EXPECT_EQ(Set->TestBatch.Data[1].Color, FLARE_MARKER_COLOR);
}

TEST_F(Flares, AreaTestCases)
{
    DFlare* f = Set->CreateFlare();
    // TestVisibility is called directly, without a Render before it, so the set's view is assigned
    // by hand.
    Set->View = TestView();
    f->ProjectedSize = 3.0f;  // h = 16, side 33
    f->ScreenZ = 0.5f;
    f->Rhw = 1;
    // The result combines two factors. The drawn share counts from 30 % up: 650 of 1000 gives
    // (0.65 - 0.3) / 0.7 = 0.5. The part of the 33 x 33 square inside the viewport scales that:
    // centred on the left edge, columns 0 to 16 remain, so 17 / 33. A total of 0 must give 0 and
    // not a division by zero.
    struct Case {
        const char* what;
        float x, y;
        uint32_t total, visible;
        float v;
    } cases[] = {
        {"fully visible", 512, 384, 1000, 1000, 1.0f},
        {"30 % visible", 512, 384, 1000, 300, 0.0f},
        {"nothing drawn", 512, 384, 0, 0, 0.0f},
        {"half visible", 512, 384, 1000, 650, 0.5f},
        {"at the corner", 0, 0, 1000, 1000, 17.0f * 17.0f / (33.0f * 33.0f)},
        {"half off the left edge", 0, 384, 1000, 1000, 17.0f / 33.0f},
        {"wholly off", -40, 384, 1000, 1000, 0.0f},
    };
    for (const Case& c : cases) {
        f->ScreenX = c.x;
        f->ScreenY = c.y;
        Device->TotalPixels = c.total;
        Device->VisiblePixels = c.visible;
        EXPECT_NEAR(f->TestVisibility(), c.v, 1e-5f) << c.what;
    }
    // The pair batch: the quad at the near end first, then at the flare's depth.
    f->ScreenX = 512;
    f->ScreenY = 384;
    f->TestVisibility();
    ASSERT_EQ(Set->PairBatch.Vertices.Count, 12);
    EXPECT_EQ(Set->PairBatch.Vertices.Data[0].z, 0.0f);
    EXPECT_EQ(Set->PairBatch.Vertices.Data[6].z, 0.5f);
    // The tested quad is 2 * 4.25 * 3 = 25.5 pixels wide, with the projected size of 3 as the last
    // factor.
    EXPECT_NEAR(Set->PairBatch.Vertices.Data[2].x - Set->PairBatch.Vertices.Data[0].x, 2 * 4.25f * 3, 1e-4f);
}

TEST_F(Flares, LargeFlaresUseTheAreaTestOnlyWithTheQualityBit)
{
    // Equal counts make the drawn share 1, so the flare is fully visible whichever kind of test it
    // gets.
    Device->TotalPixels = Device->VisiblePixels = 500;
    for (bool quality : {true, false}) {
        Device->View.Quality = quality;
        DFlare* f = FlareAt(Vec3(0, 0, 10), 3.0f, FLARE_AREA_TEST);
        Set->Render();
        EXPECT_EQ(f->TestQueued, 1);
        // An area-tested flare has no slot in the point batch and carries -1 as its index. Without
        // the quality bit the same flare falls back to a point test in slot 1, behind the dummy.
        EXPECT_EQ(f->TestIndex, quality ? -1 : 1);
        EXPECT_EQ(Set->Stats.AreaTests, quality ? 1 : 0);
        EXPECT_EQ(Set->Stats.PointTests, quality ? 1 : 2);
        EXPECT_NEAR(f->Visibility, 1.0f, 1e-5f);
        f->Release();
    }
}

TEST_F(Flares, AJumpInVisibilityFlashes)
{
    DFlare* f = FlareAt(Vec3(0, 0, 10), 0.5f, FLARE_NO_TEST);
    f->FlashFactor = 1;
    const float dt = 1.0f / 60;
    // The time step has to be set before each Render, since Render uses it up and leaves 0, as
    // checked below.
    Set->AccumulatedTime = dt;
    Set->Render();
    // Visibility goes from 0 to 1 in the first frame, and with FlashFactor 1 the boost starts at 1
    // + 20.
    EXPECT_FLOAT_EQ(f->LevelBoost, 21.0f);
    EXPECT_EQ(Set->AccumulatedTime, 0.0f);
    Set->AccumulatedTime = dt;
    Set->Render();
    // In the second frame there is no new jump, and the extra 20 falls by 16 per second: 21 - 16 /
    // 60, about 20.73.
    EXPECT_NEAR(f->LevelBoost, 1.0f + 20.0f - 16.0f * dt, 1e-4f);
    // Other panels keep their own flash state.
    Device->View.Panel = 2;
    // Panel 2 sees the flare for the first time, so for that panel the appearance counts as a
    // fresh jump, although panel 0 is already fading.
    Set->AccumulatedTime = dt;
    Set->Render();
    EXPECT_FLOAT_EQ(f->LevelBoost, 21.0f);
    // No time step: no flash.
    Device->View.Panel = 0;
    // AccumulatedTime is still 0 from the previous Render, and the boost is then exactly 1 even
    // where a flash was under way.
    Set->Render();
    EXPECT_EQ(f->LevelBoost, 1.0f);
}

TEST_F(Flares, AFrameWithoutFlaresStillTestsTheDummyPoint)
{
    Set->Render();
    EXPECT_EQ(Set->Stats.PointTests, 1);
    EXPECT_EQ(Set->TestBatch.Count, 1);
    EXPECT_EQ(Set->TestBatch.Data[0].Color, FLARE_MARKER_COLOR);
    // The single call is the test batch with the dummy point; empty rows must not cost a draw
    // call.
    EXPECT_EQ(Set->Stats.DrawCalls, 1);
}

// ---- pools ----------------------------------------------------------------------------------------

TEST_F(Flares, ElementsGoBackToTheirPoolsCleared)
{
    DFlare* a = Set->CreateFlare();
    a->Size = 5;
    a->Release();
    EXPECT_EQ(Set->Flares.count, 0);
    EXPECT_EQ(Set->FreeFlareCount, 1);
    a->Release();  // a second release changes nothing
    EXPECT_EQ(Set->FreeFlareCount, 1);
    // The pool holds one flare, so the same address must come back, with Size and look reset to
    // those of a new flare.
    DFlare* b = Set->CreateFlare();
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->Size, 0.0f);
    EXPECT_EQ(b->BitsA, 0x480);
    EXPECT_EQ(Set->FreeFlareCount, 0);

    DStrip* s = Set->CreateStrip();
    s->SetEnvelope(0.1f, 0.1f, 0.1f, 0.1f);
    ASSERT_NE(s->Nodes, nullptr);
    s->Release();
    EXPECT_EQ(Set->FreeStripCount, 1);
    DStrip* t = Set->CreateStrip();
    EXPECT_EQ(t, s);
    // The node ring made by SetEnvelope must not survive the pool: a reused strip starts without
    // nodes and with the default texture 11.
    EXPECT_EQ(t->Nodes, nullptr);
    EXPECT_EQ(t->Texture, 11);
}

TEST_F(Flares, AWarmFrameAllocatesNothing)
{
    // A grid of 40 x 25 flares with x from -20 to 19 and y from -12 to 12. At distance 10 the view
    // reaches about 13.3 sideways and 10 up, so the grid holds visible and clipped flares, and the
    // sizes run from 0.2 to 2.6.
    for (int i = 0; i < 1000; ++i) {
        DFlare* f = FlareAt(Vec3((float)(i % 40) - 20, (float)(i / 40) - 12, 10), 0.2f + (i % 7) * 0.4f);
        f->SetType(6, i % 2 == 0);
        f->ColorB = DColor{1, 0.5f, 0.2f, 1};
    }
    DAniSprite* sprite = Set->CreateAniSprite(1);
    ASSERT_NE(sprite, nullptr);
    sprite->Position = Vec3(0, 0, 10);
    sprite->Size = 1;
    DStrip* snake = Set->CreateStrip();
    snake->Texture = 13;
    snake->SetEnvelope(0.05f, 0.1f, 0.5f, 0.5f);
    snake->TextureScale = 1;
    snake->FirstRadius = 0.5f;
    // 40 frames of 1/30 s make about 1.33 s, longer than the snake's lifetime of 0.1 + 0.5 + 0.5 =
    // 1.1 s. By then nodes expire as well as appear, and the buffers have grown to their working
    // size.
    for (int frame = 0; frame < 40; ++frame) {
        snake->Position = Vec3(std::sin(frame * 0.1f) * 5, 0, 20);
        Set->AccumulatedTime = 1.0f / 30;
        Set->Render();
    }
    // The counter is cumulative, so only the difference over the ten measured frames matters.
    uint64_t before = AllocationCount();
    for (int frame = 0; frame < 10; ++frame) {
        snake->Position = Vec3(std::sin(frame * 0.1f) * 5, 0, 20);
        Set->AccumulatedTime = 1.0f / 30;
        Set->Render();
    }
    EXPECT_EQ(AllocationCount() - before, 0u);
    // The bound leaves room for one call per flare, the dummy point, one per flare row and trail
    // kind, and two per ani texture, for quads and for points.
    EXPECT_LE(Set->Stats.DrawCalls, 1000 + 1 + FLARE_ROWS + TRAIL_KINDS + 2 * ANI_TEXTURES);
}

// ---- sprites ----------------------------------------------------------------------------------------

TEST_F(Flares, SpriteCellsFollowTheirMode)
{
    // Mode 0 plays once, 1 loops, 2 runs forward and back once, 3 repeats that; -1 means no cell.
    // With 32 frames mode 2 lasts 63 frames (0 to 31 and back to 0), while mode 3 repeats after
    // 62, so frame 93 shows cell 31. Note -0.1, which plain truncation would turn into cell 0,
    // 1e12, which does not fit an int, and a single frame, where the period 2 * (1 - 1) is zero.
    struct Case {
        int mode, frames;
        float frame;
        int cell;
    } cases[] = {
        {0, 32, 0, 0},     {0, 32, 31.9f, 31}, {0, 32, 32, -1},   {0, 32, -0.1f, -1},
        {1, 32, 33, 1},    {1, 32, -1, 31},    {1, 32, 1e12f, 0}, {2, 32, 31, 31},
        {2, 32, 32, 30},   {2, 32, 61, 1},     {2, 32, 62.9f, 0}, {2, 32, 63, -1},
        {3, 32, 62, 0},    {3, 32, 63, 1},     {3, 32, 93, 31},   {3, 32, 94, 30},
        {3, 32, -1, 30},    {3, 1, 5, 0},       {2, 1, 0.5f, 0},   {2, 1, 1, -1},
        {1, 4, NAN, -1},   {3, 32, INFINITY, -1},
    };
    // CellAt needs only Mode and Frames, so a zeroed sprite outside any set will do.
    DAniSprite s = {};
    for (const Case& c : cases) {
        s.Mode = c.mode;
        s.Frames = c.frames;
        EXPECT_EQ(s.CellAt(c.frame), c.cell) << c.mode << " " << c.frames << " " << c.frame;
    }
}

TEST_F(Flares, SpriteDurations)
{
    DAniSprite* s = Set->CreateAniSprite(1);  // mode 0, 32 frames
    ASSERT_NE(s, nullptr);
    // The argument acts as frames per second: 32 frames / 25 = 1.28 s.
    s->SetDuration(25);
    EXPECT_FLOAT_EQ(s->CycleLength, 1.28f);
    s->Mode = 2;
    // The length is computed at the call from the current mode, so it must be set again after a
    // mode change. Forward and back takes 2 * 32 - 1 = 63 frames, and 63 / 25 = 2.52 s.
    s->SetDuration(25);
    EXPECT_FLOAT_EQ(s->CycleLength, 2.52f);
}

TEST_F(Flares, SpriteCreationFailures)
{
    // 0, 60 and -1 lie outside the id range. 40 is an id that script lines may define, but it has
    // no frames after the reset.
    for (int id : {0, 60, -1, 5, 39, 40}) {
        EXPECT_EQ(Set->CreateAniSprite(id), nullptr) << id;
    }
    EXPECT_EQ(Set->Sprites.count, 0);
    DAniSprite* ok = Set->CreateAniSprite(1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->Cells, 32);
    // The 32 cells form a grid of 8 columns by 4 rows, so a cell covers 1/8 of the texture's width
    // and 1/4 of its height.
    EXPECT_FLOAT_EQ(ok->CellWidth, 0.125f);
    EXPECT_FLOAT_EQ(ok->CellHeight, 0.25f);
    EXPECT_EQ(ok->AniTexture, &Set->AniTextures[2]);
    Device->FailTextures = true;
    EXPECT_EQ(Set->CreateAniSprite(2), nullptr);  // texture 3 cannot load
    // The failed sprite must not stay in the live list; its record goes back to the pool, and the
    // sprite made earlier is unaffected.
    EXPECT_EQ(Set->Sprites.count, 1);
    EXPECT_GE(Set->FreeSpriteCount, 1);
}

TEST_F(Flares, SpriteQuadsCornersAndCells)
{
    DAniSprite* s = Set->CreateAniSprite(1);  // 8 x 4 cells
    ASSERT_NE(s, nullptr);
    s->Position = Vec3(0, 0, 10);
    s->Size = 10;
    // Frame 9.5 lies in the middle of cell 9, clear of rounding at the borders, and 9 = 1 * 8 + 1.
    // AccumulatedTime stays 0, so the clock does not move from one Render to the next.
    s->Clock = 9.5f / 25;  // cell 9: column 1, row 1
    float S = 32 * FLARE_SCALE * 10 * 0.1f;
    // lb is vertex 0, the left-bottom corner before rotation, and rt is vertex 5, the right-top
    // one. A turn of 90 degrees takes lb from below the centre to above it, -270 must give the
    // same, and Scale stretches the height only.
    struct Case {
        float rotation, scale;
        float lbx, lby, rtx, rty;
    } cases[] = {
        {0, 1, 512 - S, 384 + S, 512 + S, 384 - S},
        {90, 1, 512 - S, 384 - S, 512 + S, 384 + S},
        {-270, 1, 512 - S, 384 - S, 512 + S, 384 + S},
        {0, 2, 512 - S, 384 + 2 * S, 512 + S, 384 - 2 * S},
    };
    for (const Case& c : cases) {
        s->Rotation = c.rotation;
        s->Scale = c.scale;
        Set->Render();
        DAniTexture& t = Set->AniTextures[2];
        ASSERT_EQ(t.Quads.Count, 6) << c.rotation;
        const DScreenVertex* v = t.Quads.Data;
        EXPECT_NEAR(v[0].x, c.lbx, 1e-3f) << c.rotation;
        EXPECT_NEAR(v[0].y, c.lby, 1e-3f) << c.rotation;
        EXPECT_NEAR(v[5].x, c.rtx, 1e-3f) << c.rotation;
        EXPECT_NEAR(v[5].y, c.rty, 1e-3f) << c.rotation;
        // Column 1 covers u from 0.125 to 0.25 and row 1 covers v from 0.25 to 0.5, with the
        // larger v at the bottom edge.
        EXPECT_FLOAT_EQ(v[0].u, 0.125f);
        EXPECT_FLOAT_EQ(v[0].v, 0.5f);
        EXPECT_FLOAT_EQ(v[5].u, 0.25f);
        EXPECT_FLOAT_EQ(v[5].v, 0.25f);
        EXPECT_EQ(s->Drawn, 1);
    }
    // Played out: nothing.
    s->Clock = 1.3f;
    Set->Render();
    EXPECT_EQ(Set->AniTextures[2].Quads.Count, 0);
    // Behind the camera: nothing.
    s->Clock = 0;
    s->Position = Vec3(0, 0, -10);
    Set->Render();
    EXPECT_EQ(Set->AniTextures[2].Quads.Count, 0);
}

TEST_F(Flares, SingleFrameSpritesBecomePoints)
{
    Device->View.PointSprites = true;
    DAniSprite* s = Set->CreateAniSprite(15);  // one frame, ani texture 14
    ASSERT_NE(s, nullptr);
    s->Position = Vec3(1, 2, 3);
    s->Size = 2;
    s->Color = DColor{1, 0, 0, 1};
    Set->Render();
    DAniTexture& t = Set->AniTextures[14];
    ASSERT_EQ(t.Points.Count, 1);
    EXPECT_EQ(t.Quads.Count, 0);
    // Points keep their world position, here z = 3, and their size is not divided by the distance:
    // 0.70020753 * 2 * 64, about 89.6.
    EXPECT_FLOAT_EQ(t.Points.Data[0].z, 3);
    EXPECT_NEAR(t.Points.Data[0].Size, FLARE_SCALE * 2 * 64, 1e-4f);
    EXPECT_EQ(t.Points.Data[0].Color, 0xFFFF0000u);
    s->Rotation = 10;  // rotated: a quad
    Set->Render();
    EXPECT_EQ(t.Points.Count, 0);
    EXPECT_EQ(t.Quads.Count, 6);
}

TEST(SineTable, LookupsWrapAndInterpolate)
{
    // This test does not use the fixture, so it builds the table itself before any lookup.
    BuildSineTable();
    ASSERT_NE(SineTable, nullptr);
    struct Case {
        // 359.99 falls between the last entry and the wrap to 360. The negative angles and 1e7,
        // which is 280 degrees after whole turns, check that the reduction never indexes outside
        // the table.
        float degrees;
    } cases[] = {{0}, {45.5f}, {90}, {359.5f}, {359.99f}, {-90}, {-0.25f}, {765}, {1e7f}};
    for (const Case& c : cases) {
        float s, co;
        SinCosDegrees(c.degrees, &s, &co);
        double r = std::fmod((double)c.degrees, 360.0) * PI / 180.0;
        EXPECT_NEAR(s, std::sin(r), 2e-4) << c.degrees;
        EXPECT_NEAR(co, std::cos(r), 2e-4) << c.degrees;
    }
    EXPECT_FLOAT_EQ(SineDegrees(450), 1.0f);
    EXPECT_FLOAT_EQ(SineDegrees(-90), -1.0f);
}

// ---- "Ani" lines ------------------------------------------------------------------------------------

struct BoxThrown {};
std::string LastBoxText;
void ThrowingHook(const char* text, const char*, unsigned)
{
    // The thrown object carries no data, so the text is kept here for ParseAniLines to read after
    // the catch.
    LastBoxText = text;
    throw BoxThrown{};
}

DFile* MakeScript(const std::string& text)
{
    return HsScriptFile(text, "universe\\engine\\mod_ani.ini");
}

// Reads "Ani" lines as the engine's dispatcher would; the error text or "".
std::string ParseAniLines(const std::string& text)
{
    DFile* file = MakeScript(text);
    std::string error;
    // With the hook in place a fatal input error comes back as an exception that the test can
    // catch. The hook is cleared again on both paths below, because the catch ends before that
    // point.
    FatalBoxHook = ThrowingHook;
    try {
        char token[DFile::TOKEN_BUFFER];
        // NextToken reads the keyword, and ParseAniDefinition then takes the rest of the
        // definition, so the loop meets the next keyword each time. After an error the remaining
        // lines stay unread.
        while (file->NextToken(token, false) != DFile::TOKEN_END) {
            EXPECT_STREQ(token, "Ani");
            ParseAniDefinition(file);
        }
    } catch (BoxThrown&) {
        // Keeps only the message: the text after "Description: " (13 characters) up to the end of
        // that line. A box without this mark is returned from its start, so the comparison fails
        // visibly.
        size_t at = LastBoxText.find("Description: ");
        error = at == std::string::npos ? LastBoxText : LastBoxText.substr(at + 13);
        error = error.substr(0, error.find('\n'));
    }
    FatalBoxHook = nullptr;
    CloseFile(file);
    return error;
}

TEST(AniLines, RegisterTexturesAndIds)
{
    ResetAniTables();
    // 23 textures are built in, so the first line read below takes slot 23.
    EXPECT_EQ(AniTextureCount, 23);
    // The fields after the id are name, kind, mode, frames, columns and rows. The comment line in
    // between must be skipped.
    EXPECT_EQ(ParseAniLines("Ani 40 \"fx\\test\" 3 0 16 4 4\r\n// a comment\r\nAni 41 \"fx\\two\" 1 3 1 1 1\r\n"), "");
    EXPECT_EQ(AniTextureCount, 25);
    EXPECT_STREQ(AniTextureDefs[23].Name, "fx\\test");
    EXPECT_EQ(AniTextureDefs[23].Kind, 3);
    EXPECT_EQ(AniIds[40].Texture, 23);
    EXPECT_EQ(AniIds[40].Frames, 16);
    EXPECT_EQ(AniIds[40].Columns, 4);
    EXPECT_EQ(AniIds[41].Mode, 3);
    EXPECT_EQ(ParseAniLines("Ani 40 \"fx\\again\" 3 0 16 4 4\r\n"), "Ani ID already defined");
    // frames 0: the id stays free, the texture slot is used.
    EXPECT_EQ(ParseAniLines("Ani 42 \"fx\\none\" 3 0 0 4 4\r\n"), "");
    // 25 before, 26 now: the line for id 42 took a slot, and the refused duplicate of id 40 took
    // none.
    EXPECT_EQ(AniTextureCount, 26);
    EXPECT_EQ(AniIds[42].Frames, 0);
    ResetAniTables();
}

TEST(AniLines, InputErrors)
{
    // The first two cases sit just outside the valid ids 40 to 59. The others break one field each
    // of a line that is otherwise valid.
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"Ani 39 \"t\" 3 0 16 4 4", "Invalid ani ID"},
        {"Ani 60 \"t\" 3 0 16 4 4", "Invalid ani ID"},
        {"Ani 40 \"t\" 3 0 16 0 4", "Invalid ani grid"},
        {"Ani 40 \"t\" 3 0 16 4 0", "Invalid ani grid"},
        {"Ani 40 \"t\" 3 0 16 -2 4", "Invalid ani grid"},
        {"Ani 40 \"t\" 3 0 -1 4 4", "Invalid ani frame count"},
        {"Ani 40 \"t\" 3 4 16 4 4", "Invalid ani mode"},
        {"Ani 40 \"t\" 3 -1 16 4 4", "Invalid ani mode"},
        {"Ani 40 t 3 0 16 4 4", "Not a string"},
    };
    for (const Case& c : cases) {
        ResetAniTables();
        EXPECT_EQ(ParseAniLines(std::string(c.line) + "\r\n"), c.error) << c.line;
        // A refused line must leave no trace: neither a texture slot nor an id may be taken when
        // an error is raised.
        EXPECT_EQ(AniTextureCount, 23) << c.line;
        EXPECT_EQ(AniIds[40].Frames, 0) << c.line;
    }
    // 20 texture slots are left; the 21st line finds none.
    ResetAniTables();
    // Zero frames leave id 40 free, so the same line can be repeated. Each one uses a slot, which
    // fills the table: 23 + 20 = 43.
    std::string lines;
    for (int i = 0; i < 20; ++i)
        lines += "Ani 40 \"t\" 3 0 0 1 1\r\n";
    EXPECT_EQ(ParseAniLines(lines), "");
    EXPECT_EQ(AniTextureCount, 43);
    EXPECT_EQ(ParseAniLines("Ani 41 \"t\" 3 0 1 1 1\r\n"), "No more ani textures enabled");
    ResetAniTables();
}

TEST_F(Flares, AniTexturesReadAfterTheSetWasMadeStillDraw)
{
    // The set already exists at this point, so texture 23 has to be picked up when the sprite is
    // created or drawn, not only when the set starts.
    ASSERT_TRUE(RegisterAni(45, "fx\\late", 3, 1, 4, 2, 2));
    DAniSprite* s = Set->CreateAniSprite(45);
    ASSERT_NE(s, nullptr);
    s->Position = Vec3(0, 0, 10);
    s->Size = 1;
    Set->Render();
    EXPECT_EQ(Set->AniTextures[23].Quads.Count, 6);
    EXPECT_TRUE(Set->AniTextures[23].Made);
    // Slot 24 has no definition and must not be touched.
    EXPECT_FALSE(Set->AniTextures[24].Made);
}

TEST_F(Flares, HugeGridsFromFileDataDrawWithoutOverflow)
{
    // 4 columns times 0x7FFFFFFF rows does not fit an int, so the cell count is capped at the
    // largest int instead of wrapping to a negative number.
    ASSERT_TRUE(RegisterAni(46, "fx\\big", 3, 3, 16, 4, 0x7FFFFFFF));
    DAniSprite* s = Set->CreateAniSprite(46);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Cells, 0x7FFFFFFF);
    s->Position = Vec3(0, 0, 10);
    s->Size = 1;
    s->Clock = 0.5f;
    Set->Render();
    EXPECT_EQ(Set->AniTextures[23].Quads.Count, 6);
}

// ---- strips -------------------------------------------------------------------------------------------

TEST_F(Flares, EnvelopesSizeTheRing)
{
    // The ring size is the number of whole intervals in attack + sustain + decay, plus 4: a
    // lifetime of 1.0 at 0.1 gives 10 + 4 = 14, and 0.3 at 1 gives 0 + 4. A negative total still
    // gives 4, huge or infinite ones stop at STRIP_MAX_NODES, and an interval that is too short or
    // NaN gives no ring.
    struct Case {
        float interval, attack, sustain, decay;
        int ring;
    } cases[] = {
        {0.005f, 1, 1, 1, 0},
        {0.1f, 0.2f, 0.5f, 0.3f, 14},
        {1, 0.1f, 0.1f, 0.1f, 4},
        {0.01f, 0, FLT_MAX, 0, STRIP_MAX_NODES},
        {0.01f, 0, INFINITY, 0, STRIP_MAX_NODES},
        {0.5f, -10, 0, 0, 4},
        {NAN, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        DStrip* s = Set->CreateStrip();
        s->SetEnvelope(c.interval, c.attack, c.sustain, c.decay);
        EXPECT_EQ(s->RingSize, c.ring) << c.interval << " " << c.sustain;
        // Nodes are allocated exactly when there is a ring, so a null Nodes is a dependable sign
        // of a strip without history.
        EXPECT_EQ(s->Nodes != nullptr, c.ring > 0);
        if (c.ring) {
            EXPECT_EQ(s->VMin, 0.5f);
            EXPECT_EQ(s->VMax, 0.5f);
        }
        s->Release();
    }
}

TEST_F(Flares, AFullRingDropsItsOldestNode)
{
    DStrip* s = Set->CreateStrip();
    s->SetEnvelope(1, 0.1f, 0.1f, 0.1f);
    ASSERT_EQ(s->RingSize, 4);
    for (int i = 0; i < 6; ++i) {
        s->EmitNode();
        // Index 0 is the newest node. It is tagged with the loop count, so after six emissions
        // into four places the nodes read 5, 4, 3, 2 and the tags 0 and 1 are gone.
        s->NodeAt(0).Position = Vec3((float)i, 0, 0);
    }
    EXPECT_EQ(s->NodeCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s->NodeAt(i).Position.x, (float)(5 - i));
    EXPECT_GE(s->NodeAt(1).RandomFactor, 0.7f);
    EXPECT_LT(s->NodeAt(1).RandomFactor, 1.3f);
}

TEST_F(Flares, PlainStripsAreTwoRibbons)
{
    // No envelope is set, so the strip has no nodes and is drawn straight from Position to
    // HeadPosition.
    DStrip* s = Set->CreateStrip();
    s->Position = Vec3(0, 0, 10);
    s->HeadPosition = Vec3(10, 0, 10);
    s->FirstRadius = 2;
    Set->Render();
    ASSERT_EQ(Set->Trails[0].Count, 6);  // ColorB is zero: only the narrow ribbon
    const DTrailVertex* v = Set->Trails[0].Data;
    // The narrow ribbon reaches a fifth of the radius to each side: 2 * 0.2 = 0.4. The vertices
    // are in world units.
    EXPECT_NEAR(v[0].y, -0.4f, 1e-5f);
    EXPECT_NEAR(v[1].y, 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(v[2].x, 10);
    EXPECT_EQ(v[0].Color, 0xFFFFFFFFu);
    s->ColorB = DColor{1, 0, 0, 1};
    // The preset selects the trail kind, so the same strip moves from Trails[0] to Trails[1]. The
    // second colour adds the wide ribbon, which uses the full radius of 2.
    s->BlendPreset = 3;
    Set->Render();
    EXPECT_EQ(Set->Trails[0].Count, 0);
    ASSERT_EQ(Set->Trails[1].Count, 12);
    EXPECT_NEAR(Set->Trails[1].Data[1].y, 2.0f, 1e-5f);
    EXPECT_EQ(Set->Trails[1].Data[1].Color, 0xFFFF0000u);
    EXPECT_EQ(Set->Stats.DrawCalls, 2);  // the dummy test and one trail kind
    // With both ends at one point the strip has no direction to build a width from, so it must be
    // skipped.
    s->HeadPosition = s->Position;
    Set->Render();
    EXPECT_EQ(Set->Trails[1].Count, 0);
}

TEST_F(Flares, StripsWithoutATrailKindDrawNothingAndGoWhenEnding)
{
    DStrip* s = Set->CreateStrip();
    // This texture belongs to no trail kind. Such a strip still stays in the set until Ending is
    // set; the next Render then returns it to the pool.
    s->Texture = 5;
    s->Position = Vec3(0, 0, 10);
    s->HeadPosition = Vec3(10, 0, 10);
    s->FirstRadius = 2;
    Set->Render();
    for (auto& t : Set->Trails)
        EXPECT_EQ(t.Count, 0);
    EXPECT_EQ(Set->Strips.count, 1);
    s->Ending = 1;
    Set->Render();
    EXPECT_EQ(Set->Strips.count, 0);
    EXPECT_EQ(Set->FreeStripCount, 1);
}

TEST_F(Flares, InactiveEndingStripsGo)
{
    DStrip* s = Set->CreateStrip();
    s->SetEnvelope(0.1f, 0.1f, 0.1f, 0.1f);
    s->Active = 0;
    Set->Render();
    // Being inactive is not enough to be removed: the strip may be switched on again, so only
    // Ending lets Render release it.
    EXPECT_EQ(Set->Strips.count, 1);
    s->Ending = 1;
    Set->Render();
    EXPECT_EQ(Set->Strips.count, 0);
}

TEST_F(Flares, SnakesEmitAgeAndReleaseThemselves)
{
    DStrip* s = Set->CreateStrip();
    s->Texture = 13;
    s->SetEnvelope(0.1f, 0.1f, 0.2f, 0.2f);  // lifetime 0.5 s, ring 9
    s->TextureScale = 1;
    s->FirstRadius = 1;
    s->SecondRadius = 3;
    s->Velocity = Vec3(0, 1, 0);
    s->ColorB = DColor{0, 0, 1, 1};
    const float dt = 0.05f;
    // 20 frames of 0.05 s make 1 s, twice the lifetime, so nodes have both appeared and expired by
    // the end.
    for (int frame = 0; frame < 20; ++frame) {
        s->Position = Vec3(frame * 0.5f, 0, 20);
        Set->AccumulatedTime = dt;
        Set->Render();
    }
    EXPECT_GE(s->NodeCount, 5);
    EXPECT_LE(s->NodeCount, s->RingSize);
    EXPECT_GT(Set->Trails[4].Count, 0);
    // A segment between two nodes takes 12 vertices: a narrow and a wide ribbon of 6 each.
    EXPECT_EQ(Set->Trails[4].Count % 12, 0);
    // The head follows the emitter; older nodes drift with their velocity.
    EXPECT_EQ(s->NodeAt(0).Position.x, 19 * 0.5f);
    EXPECT_GT(s->NodeAt(2).Position.y, 0.0f);
    // Texture coordinates grow along the snake.
    EXPECT_GT(s->NodeAt(0).TexCoord, s->NodeAt(1).TexCoord);
    // An ending snake fades out with its remaining nodes and then releases itself. The lifetime is
    // 10 frames, so fewer than 30 must do; the limit of 100 only stops the loop if it never ends.
    s->Ending = 1;
    int frames = 0;
    while (Set->Strips.count && frames < 100) {
        Set->AccumulatedTime = dt;
        Set->Render();
        ++frames;
    }
    EXPECT_EQ(Set->Strips.count, 0);
    EXPECT_LT(frames, 30);
}

TEST_F(Flares, SnakesWithoutTextureScaleDrawNoRibbons)
{
    DStrip* s = Set->CreateStrip();
    s->Texture = 13;
    s->SetEnvelope(0.1f, 0.1f, 0.5f, 0.2f);
    s->FirstRadius = 1;
    for (int frame = 0; frame < 10; ++frame) {
        s->Position = Vec3(frame * 0.5f, 0, 20);
        Set->AccumulatedTime = 0.05f;
        Set->Render();
    }
    EXPECT_GE(s->NodeCount, 2);
    // TextureScale is left at zero, which must not be divided by: the coordinate stays at 0.5
    // although the emitter moves.
    EXPECT_EQ(s->NodeAt(0).TexCoord, 0.5f);
    // The ribbons are written with no intensity.
    for (int i = 0; i < Set->Trails[4].Count; ++i)
        EXPECT_EQ(Set->Trails[4].Data[i].Color & 0xFFFFFF, 0u);
}

TEST_F(Flares, ASnakeRunningAtTheCameraShowsCrossSections)
{
    DStrip* s = Set->CreateStrip();
    s->Texture = 13;
    s->SetEnvelope(0.1f, 0.0f, 1.0f, 0.5f);
    s->TextureScale = 1;
    // The emitter runs along the line of sight, so the snake is seen end-on. The cross sections
    // are flare quads in row 19, two for each one shown.
    s->CrossSection = 1;
    s->FirstRadius = 1;
    s->Color = DColor{1, 1, 1, 1};
    s->ColorB = DColor{1, 1, 1, 1};
    for (int frame = 0; frame < 10; ++frame) {
        s->Position = Vec3(0, 0, 20 + frame * 0.5f);  // straight away from the camera
        Set->AccumulatedTime = 0.05f;
        Set->Render();
    }
    EXPECT_GT(RowCount(19), 0);
    EXPECT_EQ(RowCount(19) % 12, 0);
}

TEST_F(Flares, TextureCoordinatesWrapBehindASeam)
{
    DStrip* s = Set->CreateStrip();
    s->Texture = 13;
    s->SetEnvelope(0.1f, 0.0f, 1.0f, 0.5f);
    s->TextureScale = 0.001f;  // 1000 coordinate units per unit of distance
    s->FirstRadius = 1;
    s->Color = DColor{1, 1, 1, 1};
    for (int frame = 0; frame < 6; ++frame) {
        s->Position = Vec3(frame * 1.0f, 0, 20);
        Set->AccumulatedTime = 0.1f;
        Set->Render();
        // A step of 1 adds 1000 units, far beyond the limit, so the wrap is needed at each new
        // node. The limit is checked in every frame, not only at the end.
        for (int i = 0; i < s->NodeCount; ++i)
            EXPECT_LT(s->NodeAt(i).TexCoord, 128.0f);
    }
    // The strip's colour is white, so a red of 0 comes from the seam: the node is blacked out to
    // hide the jump in the coordinate, and its alpha stays 1.
    EXPECT_EQ(s->NodeAt(0).Color.r, 0.0f);
    EXPECT_EQ(s->NodeAt(0).Color.a, 1.0f);
}

// ---- screen quads --------------------------------------------------------------------------------------

TEST(ScreenQuads, ColoursFollowPresetAndIntensity)
{
    // The destructor releases the device buffer and lives with the device
    // code: the record is kept in storage of its own here.
    alignas(DScreenQuad) static unsigned char storage[sizeof(DScreenQuad)];
    DScreenQuad& q = *new (storage) DScreenQuad();
    q.InitVertices(640, 480);
    EXPECT_EQ(q.Vertices[0].y, 480);
    EXPECT_EQ(q.Vertices[3].x, 640);
    EXPECT_EQ(q.Vertices[0].v, 1.0f);
    // Preset 1 puts the intensity into alpha only: 0.5 * 0.5 = 0.25 gives 0x40, and red stays at
    // 0xFF.
    q.BlendPreset = 1;
    q.Color = DColor{1, 0, 0, 0.5f};
    q.Intensity = 0.5f;
    q.Dirty = false;
    ASSERT_TRUE(q.UpdateColors());
    EXPECT_EQ(q.Vertices[0].Color, 0x40FF0000u);
    EXPECT_TRUE(q.Dirty);
    // Cleared by hand so that the next check shows whether UpdateColors wrote the vertices again.
    q.Dirty = false;
    EXPECT_TRUE(q.UpdateColors());
    EXPECT_FALSE(q.Dirty);  // unchanged: not rewritten
    // Preset 2 puts the intensity into the colour instead: red becomes 0.5, or 0x80, and alpha
    // keeps its own 0.5.
    q.BlendPreset = 2;
    ASSERT_TRUE(q.UpdateColors());
    EXPECT_EQ(q.Vertices[3].Color, 0x80800000u);
    // False tells the caller that there is nothing to draw, here because the intensity is
    // practically zero. Under preset 2 black gives the same answer even at full intensity.
    q.Intensity = 0.0005f;
    EXPECT_FALSE(q.UpdateColors());
    q.Intensity = 1;
    q.Color = DColor{0, 0, 0, 1};
    EXPECT_FALSE(q.UpdateColors());
    q.BlendPreset = 1;
    // Color goes to the top corners, vertices 1 and 3, and Color2 to the bottom ones, 0 and 2.
    // Black is accepted here, unlike under preset 2 above.
    q.TwoColor = 1;
    q.Color2 = DColor{0, 0, 1, 1};
    ASSERT_TRUE(q.UpdateColors());
    EXPECT_EQ(q.Vertices[1].Color, 0xFF000000u);
    EXPECT_EQ(q.Vertices[3].Color, 0xFF000000u);
    EXPECT_EQ(q.Vertices[0].Color, 0xFF0000FFu);
    EXPECT_EQ(q.Vertices[2].Color, 0xFF0000FFu);
    // The arguments are left, top, right and bottom: vertex 0 at the left bottom takes (0.1, 0.4),
    // and vertex 3 at the right top takes (0.3, 0.2).
    q.SetUV(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(q.Vertices[0].u, 0.1f);
    EXPECT_EQ(q.Vertices[0].v, 0.4f);
    EXPECT_EQ(q.Vertices[3].u, 0.3f);
    EXPECT_EQ(q.Vertices[3].v, 0.2f);
}

} // namespace
