// The flare set's portable half: the tables, the pools and lists, flare
// projection and layout, the visibility arithmetic and the frame order.
//
// A flare is projected once per render, tested against the depth buffer
// (one point query, or two quads for a large flare, run by the back end),
// and laid out as a handful of screen quads in the 20 row batches.  The
// occluded look is drawn at (1 - v) and the visible look at v, so a flare
// that slides behind something cross-fades instead of popping; a sudden
// rise of v gives a short flash per display panel.
//
// Shortcomings: the test is a single pixel for small flares, so a flare
// behind a thin wire flickers; mirrors and render targets see flares drawn
// for the main view only.
#include "dflares.h"

#include "dsettings.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

// If set, called at the very start of ~DFlareSet, while the lists, pools and device of the set are
// still whole.
void (*FlareSetDestroyHook)(DFlareSet* set) = nullptr;

// ---- tables ------------------------------------------------------------------------------

const DFlareTextureDef FlareTextureDefs[FLARE_TEXTURES] = {
    {"fx\\flare_disca", 1.0f, 1.0f},       {"fx\\flare_disc", 1.0f, 1.0f},
    {"fx\\flare_glow", 0.68f, 0.68f},      {"fx\\flare_star", 0.81f, 0.81f},
    {"fx\\flare_gring", 1.0f, 0.67f},      {"fx\\flare_ring", 1.0f, 1.0f},
    {"fx\\flare_streak", 1.0f, 0.07f},     {"fx\\flare_refl_ring", 1.0f, 1.0f},
    {"fx\\flare_refl_even", 1.0f, 1.0f},   {"fx\\flare_refl_dim", 1.0f, 1.0f},
    {"fx\\flare_refl_rainbow", 1.0f, 1.0f}, {"fx\\beam", 0.0f, 0.0f},
    {"fx\\flame", 0.0f, 0.0f},             {"fx\\cloud_snake", 0.0f, 0.0f},
    {"fx\\cloud_snake_circ", 1.0f, 1.0f},
};

// The index is the row number used by DFlare::AddQuad and AddElements, and the first value picks
// the texture in FlareTextureDefs. Row 0 has -1 because it holds single points. AddElements writes
// textures 6 and 5 for rows 7 and 13 directly, so a change to those rows must be made there as
// well.
const DFlareRowDef FlareRowDefs[FLARE_ROWS] = {
    {-1, true, 2}, {2, true, 2},  {2, true, 3},  {1, true, 6},  {2, false, 2}, {4, false, 2}, {4, false, 3},
    {6, false, 3}, {1, true, 2},  {2, false, 2}, {2, false, 3}, {3, false, 2}, {3, false, 3}, {5, false, 3},
    {2, false, 3}, {7, false, 3}, {8, false, 3}, {9, false, 3}, {10, false, 3}, {14, true, 2},
};

// Each ghost has its row, its place on the line from the viewport centre through the flare, its
// size and its colour out of 255. Place 1 is the flare itself, 0 the centre, and negative values
// lie on the opposite side. The row must have a texture, since AddElements indexes
// FlareTextureDefs with it unchecked.
const DLensGhostDef LensGhostDefs[LENS_GHOSTS] = {
    {16, 1.52f, 0.4f, 3, 3, 3},         {16, 1.5f, 0.92f, 10, 5, 0},      {15, 1.3f, 0.11f, 20, 20, 20},
    {16, 0.505f, 0.055f, 3, 8, 15},     {16, 0.45f, 0.16f, 0, 3, 13},     {16, 0.41f, 0.085f, 3, 10, 15},
    {16, 0.2f, 0.055f, 41, 20, 0},      {14, 0.01f, 0.03f, 153, 153, 153}, {14, -0.27f, 0.045f, 128, 178, 204},
    {16, -0.415f, 0.11f, 28, 18, 0},    {17, -0.455f, 0.19f, 33, 20, 3},  {16, -0.475f, 0.055f, 23, 15, 0},
    {16, -0.655f, 0.085f, 10, 31, 28},  {14, -0.675f, 0.13f, 10, 10, 102}, {15, -1.005f, 0.27f, 23, 31, 0},
    {18, -1.31f, 0.53f, 255, 255, 255},
};

const DTrailKindDef TrailKindDefs[TRAIL_KINDS] = {
    {11, 2, false}, {11, 3, false}, {12, 2, false}, {12, 3, false}, {13, 2, true}, {13, 3, true}, {11, 6, true},
};

// Searches for the pair, since neither value is unique alone: (11, 6) gives 6, while a pair not in
// the table such as (13, 6) gives -1.
int FindTrailKind(int texture, int preset)
{
    for (int i = 0; i < TRAIL_KINDS; ++i)
        if (TrailKindDefs[i].Texture == texture && TrailKindDefs[i].Preset == preset)
            return i;
    return -1;
}

// ---- vertex arrays -------------------------------------------------------------------------

namespace {
// No batch grows past this many vertices (about 28 MiB of screen vertices).
const int VERTEX_ARRAY_LIMIT = 1 << 20;
} // namespace

// Empties the array and makes sure of a starting capacity, but never shrinks it. If the allocation
// fails or the capacity is above the limit, the old storage stays and Add grows it later.
template <class V>
void DVertexArray<V>::Init(int capacity, int growthStep)
{
    GrowthStep = growthStep > 0 ? growthStep : 1;
    Count = 0;
    if (capacity > Capacity && capacity <= VERTEX_ARRAY_LIMIT) {
        V* fresh = new (std::nothrow) V[capacity];
        if (fresh) {
            delete[] Data;
            Data = fresh;
            Capacity = capacity;
        }
    }
}

// Reserves n vertices at the end and returns the first, or null with the array unchanged. The
// contents are whatever the memory held, so the caller must write them all. The pointer is good
// only until the next Add that grows, because growing moves the data.
template <class V>
V* DVertexArray<V>::Add(int n)
{
    // Subtracting from the limit instead of adding to Count avoids an overflow for a huge n.
    if (n < 0 || n > VERTEX_ARRAY_LIMIT - Count)
        return nullptr;
    if (Count + n > Capacity) {
        // Grows by one step or to the exact need, whichever is more: capacity 600 with step 600
        // and 6 more vertices becomes 1200, while a request for 900 at Count 600 becomes 1500.
        int64_t wanted = (int64_t)Capacity + (GrowthStep > 0 ? GrowthStep : 64);
        if (wanted < Count + n)
            wanted = Count + n;
        if (wanted > VERTEX_ARRAY_LIMIT)
            wanted = VERTEX_ARRAY_LIMIT;
        V* fresh = new (std::nothrow) V[(size_t)wanted];
        if (!fresh)
            return nullptr;
        if (Count)
            std::memcpy(fresh, Data, sizeof(V) * (size_t)Count);
        delete[] Data;
        Data = fresh;
        Capacity = (int)wanted;
    }
    V* first = Data + Count;
    Count += n;
    return first;
}

// The array can be used again afterwards: with no capacity the next Add allocates anew, using the
// growth step that was kept.
template <class V>
void DVertexArray<V>::Free()
{
    delete[] Data;
    Data = nullptr;
    Count = Capacity = 0;
}

// The template bodies live in this source file, so each vertex type used elsewhere needs its
// instantiation here or its calls fail to link.
template struct DVertexArray<DScreenVertex>;
template struct DVertexArray<DTrailVertex>;
template struct DVertexArray<DSpritePoint>;

// Adds a quad of two triangles, or a single vertex when not textured. Only the texture coordinates
// are final; the caller fills position, depth and colour through the returned pointer, before
// anything else is added to the batch.
DScreenVertex* DQuadBatch::AddQuad(bool textured, int textureIndex)
{
    int n = textured ? 6 : 1;
    DScreenVertex* v = Vertices.Add(n);
    if (!v)
        return nullptr;
    float u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    if (textured) {
        float eu = 1.0f, ev = 1.0f;
        if (textureIndex >= 0 && textureIndex < FLARE_TEXTURES) {
            eu = FlareTextureDefs[textureIndex].U;
            ev = FlareTextureDefs[textureIndex].V;
        }
        // The coordinates form a window centred in the texture. Texture 6 with V = 0.07 runs from
        // 0.465 to 0.535, so only the strip that holds the picture is drawn, and callers shrink
        // the quad by the same factor.
        u0 = 0.5f - eu * 0.5f;
        u1 = 0.5f + eu * 0.5f;
        v0 = 0.5f - ev * 0.5f;
        v1 = 0.5f + ev * 0.5f;
    }
    // Corner order of a quad: left-bottom, left-top, right-bottom; right-bottom, left-top, right-top.
    const float us[6] = {u0, u0, u1, u1, u0, u1};
    const float vs[6] = {v1, v0, v1, v1, v0, v0};
    for (int i = 0; i < n; ++i) {
        v[i].x = v[i].y = 0;
        v[i].z = 0;
        v[i].rhw = 1;
        v[i].Color = 0;
        v[i].u = textured ? us[i] : 0;
        v[i].v = textured ? vs[i] : 0;
    }
    return v;
}

// ---- helpers ---------------------------------------------------------------------------------

DColor NegativeColor(const DFlareSet* set, DColor c)
{
    if (!set->NegativeMode)
        return c;
    return ColorLerp(c, DColor{1, 1, 1, 1}, 0.2f);
}

// The returned bits say in which directions the point is inside the view, not outside: CLIP_ALL
// means fully inside, 0 means in no range or behind the eye. The screen position and 1/w are
// written in every case, so the caller must look at the result before using them.
int ProjectToView(const DFlareView& view, DVector point, DVector* screen, float* rhw)
{
    float iw = 0.0f;
    DVector p = TransformCoordW(point, view.ViewProj, &iw);
    int result = 0;
    // A negative 1/w is a point behind the eye, whose divided coordinates may still look valid, so
    // no bit is given.
    if (iw > 0.0f) {
        if (p.x >= -1.0f && p.x < 1.0f)
            result |= CLIP_X;
        if (p.y >= -1.0f && p.y < 1.0f)
            result |= CLIP_Y;
        if (p.z >= 0.0f && p.z < 1.0f)
            result |= CLIP_DEPTH;
    }
    // In a 1024 by 768 viewport at the origin, (0.5, 0.5) maps to x = 1.5 * 512 = 768 and y = 0.5
    // * 384 = 192. Y is flipped because the screen counts downwards.
    p.x = (p.x + 1.0f) * view.ViewportWidth * 0.5f + view.ViewportX;
    p.y = (1.0f - p.y) * view.ViewportHeight * 0.5f + view.ViewportY;
    *screen = p;
    *rhw = iw;
    return result;
}

DFlareView MakeFlareView(const DMatrix& viewProj, float proj22, float width, float height)
{
    DFlareView v = {};
    v.ViewProj = viewProj;
    v.Proj22 = proj22;
    v.Aspect = height > 0 ? width / height : 1.0f;
    // The height cancels out, leaving width / 1024: a width of 1024 gives 1 and 1920 gives 1.875.
    // Flare sizes are thus stated for a 1024 wide screen.
    v.DeviceScale = height * v.Aspect * 0.75f / 768.0f;
    v.ViewportWidth = width;
    v.ViewportHeight = height;
    return v;
}

// Writes one axis-aligned quad centred at (cx, cy) with half extents
// (hw, hh), cut at the viewport with its texture coordinates cut in
// proportion.  False when nothing was added.
bool AddCutQuad(const DFlareView& view, DQuadBatch* batch, int texture, float cx, float cy, float hw, float hh,
                float z, float rhw, DColor32 color)
{
    // Written as a negated comparison so that a NaN extent is refused too.
    if (!(hw > 0.0f) || !(hh > 0.0f))
        return false;
    float x0 = cx - hw, x1 = cx + hw, y0 = cy - hh, y1 = cy + hh;
    float left = view.ViewportX, top = view.ViewportY;
    float right = left + view.ViewportWidth, bottom = top + view.ViewportHeight;
    // Quads wholly outside are dropped before AddQuad, since a vertex once added to the batch is
    // not taken back.
    if (x1 <= left || x0 >= right || y1 <= top || y0 >= bottom)
        return false;
    DScreenVertex* v = batch->AddQuad(true, texture);
    if (!v)
        return false;
    // Reads the coordinate window back from the corners AddQuad just wrote: vertex 0 is
    // left-bottom, 1 left-top and 2 right-bottom.
    float u0 = v[0].u, u1 = v[2].u, v0 = v[1].v, v1 = v[0].v;
    float w = x1 - x0, h = y1 - y0;
    float du = u1 - u0, dv = v1 - v0;
    // The width and coordinate span were taken before any cut, so cuts on opposite sides do not
    // affect each other. With x from -10 to 30 and left at 0, a quarter of the width goes and u0
    // moves by a quarter of du.
    if (x0 < left) {
        u0 += (left - x0) / w * du;
        x0 = left;
    }
    if (x1 > right) {
        u1 -= (x1 - right) / w * du;
        x1 = right;
    }
    if (y0 < top) {
        v0 += (top - y0) / h * dv;
        y0 = top;
    }
    if (y1 > bottom) {
        v1 -= (y1 - bottom) / h * dv;
        y1 = bottom;
    }
    const float xs[6] = {x0, x0, x1, x1, x0, x1};
    const float ys[6] = {y1, y0, y1, y1, y0, y0};
    const float us[6] = {u0, u0, u1, u1, u0, u1};
    const float vs[6] = {v1, v0, v1, v1, v0, v0};
    for (int i = 0; i < 6; ++i) {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].z = z;
        v[i].rhw = rhw;
        v[i].Color = color;
        v[i].u = us[i];
        v[i].v = vs[i];
    }
    return true;
}

namespace {

// Alpha is left alone, so fading works by darkening the colour.
DColor ScaledRGB(DColor c, float s) { return DColor{c.r * s, c.g * s, c.b * s, c.a}; }

} // namespace

// ---- flares ------------------------------------------------------------------------------------

void DFlare::Init(DFlareSet* set)
{
    // The flare joins the end of the list, so flares are projected and drawn in the order they
    // were created. Fields not set here keep what they held, which for a pooled flare is zero.
    DS = set->DS;
    Set = set;
    set->Flares.AddTail(this);
    // The same look as plain type 1 in SetType. BitsA names the quads of the visible look, BitsB
    // those of the occluded look, and a bit set in the matching Select field gives that quad
    // ColorB instead of Color.
    BitsA = 0x480;
    SelectA = 0;
    BitsB = 0x2;
    SelectB = 0;
    Active = 1;
    Color = DColor{1, 1, 1, 1};
    ReflectionFactor = 1.0f;
    TestIndex = -1;
}

// Looks up both bit sets and their colour selections by type. With a second colour, type 1 goes
// from 0x480 to 0x488 with selection 0x8: an extra row 9 quad drawn in ColorB. A type outside 1 to
// 14 leaves the flare as it was.
void DFlare::SetType(int type, bool hasColorB)
{
    struct Look {
        int a, sa, b, sb;
    };
    static const Look plain[15] = {
        {0, 0, 0, 0},
        {0x480, 0, 0x2, 0},        {0x80, 0, 0x2, 0},         {0x500, 0, 0x4, 0},     {0xC80, 0, 0x2, 0},
        {0x2680, 0, 0x2, 0},       {0x3680, 0, 0x2, 0},       {0x6C0, 0, 0x2, 0},     {0x10, 0, 0x2, 0},
        {0x20400, 0, 0x8000, 0},   {0x40C00, 0, 0x8000, 0},   {0x20, 0, 0x4, 0},      {0x80004, 0x4, 0x80004, 0x4},
        {0x3002, -1, 0x1002, -1},  {0x2280, 0, 0x2280, 0},
    };
    static const Look second[15] = {
        {0, 0, 0, 0},
        {0x488, 0x8, 0x3, 0x1},            {0x88, 0x8, 0x3, 0x1},            {0x508, 0x8, 0x5, 0x1},
        {0xC88, 0x8, 0x3, 0x1},            {0x2688, 0x2208, 0x3, 0x1},       {0x3688, 0x3208, 0x3, 0x1},
        {0x6C8, 0x208, 0x3, 0x1},          {0x18, 0x8, 0x3, 0x1},            {0x30400, 0x10000, 0xC000, 0x4000},
        {0x50C00, 0x10000, 0xC000, 0x4000}, {0x28, 0x8, 0x5, 0x1},           {0x80004, 0x4, 0x80004, 0x4},
        {0x3002, 0x2, 0x1002, 0x2},        {0x2288, 0x2208, 0x2288, 0x2208},
    };
    if (type < 1 || type > 14)
        return;
    const Look& l = hasColorB ? second[type] : plain[type];
    BitsA = l.a;
    BitsB = l.b;
    // Type 13 without a second colour keeps the selections it had.
    if (l.sa >= 0)
        SelectA = l.sa;
    if (l.sb >= 0)
        SelectB = l.sb;
}

// First step of a frame for a flare: it finds screen position, size and reflection strength and
// queues a visibility test. ClipCode 0 marks the flare as not drawn, and both UpdateFade and Draw
// return early on it. TestQueued and TestIndex are reset each time so that no result of the
// previous frame is read.
void DFlare::Project()
{
    DFlareSet* set = Set;
    const DFlareView& view = set->View;
    TestQueued = 0;
    TestIndex = -1;
    if (!Active) {
        ClipCode = 0;
        return;
    }
    DVector s;
    float rhw;
    int clip = ProjectToView(view, Position, &s, &rhw);
    // A flare at or beyond the far plane is pulled just inside it and counted as within depth, so
    // distance alone does not remove it. Its tiny 1/w then makes it very small unless its flags
    // fix the size.
    if (rhw > 0.0f && s.z > 0.999999f) {
        s.z = 0.99999899f;
        rhw = 0.00001f;
        clip |= CLIP_DEPTH;
    }
    ScreenX = s.x;
    ScreenY = s.y;
    ScreenZ = s.z;
    Rhw = rhw;
    if (!(clip & CLIP_DEPTH)) {
        ClipCode = 0;
        return;
    }
    // A constant depth and 1/w make the size of such a flare independent of its distance, while it
    // still lies behind almost all other geometry.
    if (Flags & FLARE_FAR) {
        ScreenZ = 0.99999f;
        Rhw = 0.00005f;
    }
    // Normally the size shrinks with distance through Rhw. With FLARE_FIXED_SIZE it is taken as
    // given.
    float d = (Flags & FLARE_FIXED_SIZE) ? Size : set->FlareScale * Size * Rhw;
    ProjectedSize = view.DeviceScale * d;
    // Too small to show. The negated form also throws out a NaN size.
    if (!(ProjectedSize >= 0.003f)) {
        ClipCode = 0;
        return;
    }
    ClipCode = clip;
    // Halo and ghosts grow brighter with the flare's size on screen before device scaling, up to
    // 1: d = 2 with factor 1 gives 0.5.
    ReflectionStrength = std::fmin(1.0f, 0.25f * d * ReflectionFactor);

    // Visibility tests.
    if ((Flags & FLARE_NO_TEST) || set->NoTestA || set->NoTestB)
        return;
    // At this size Draw makes a single depth-tested point or nothing, so no query is spent on it.
    if (ProjectedSize <= 0.04f)
        return;
    // Checked before the centre is required to be on screen, since a large flare may still show
    // when its centre is outside. UpdateFade repeats this condition to know which test was queued,
    // so the two must change together.
    if (view.Quality && (Flags & FLARE_AREA_TEST) && ProjectedSize > 2.5f) {
        TestQueued = 1;
        return;
    }
    // A centre outside the view has no pixel to test. The flare stays undrawn by its visible look,
    // as UpdateFade then gives it 0.
    if (ClipCode != CLIP_ALL)
        return;
    int index = set->TestBatch.Count;
    DScreenVertex* v = set->TestBatch.Add(1);
    // Without room for the test vertex the flare is skipped for this frame rather than drawn with
    // an unknown visibility.
    if (!v) {
        ClipCode = 0;
        return;
    }
    *v = DScreenVertex{std::floor(ScreenX), std::floor(ScreenY), ScreenZ, Rhw, FLARE_MARKER_COLOR, 0, 0};
    TestQueued = 1;
    // The position in the test batch is also the position of the answer in Results.
    TestIndex = index;
}

// Measures how much of a large flare is uncovered, as a value up to 1. The device's own area test
// is tried first; if it declines, two quads are drawn and their pixels counted. Needs the
// projection of the current frame.
float DFlare::TestVisibility()
{
    DFlareSet* set = Set;
    const DFlareView& view = set->View;
    // h = 1 - trunc(-5 size), kept in range for absurd sizes.
    float hs = std::trunc(-5.0f * ProjectedSize);
    if (!(hs > -100000.0f))
        hs = -100000.0f;
    int64_t h = 1 - (int64_t)hs;
    int64_t side = 2 * h + 1;
    int64_t cx = (int64_t)std::trunc(ScreenX), cy = (int64_t)std::trunc(ScreenY);
    int64_t left = cx - h, right = cx + h + 1, top = cy - h, bottom = cy + h + 1;
    int64_t vl = (int64_t)view.ViewportX, vt = (int64_t)view.ViewportY;
    int64_t vr = vl + (int64_t)view.ViewportWidth, vb = vt + (int64_t)view.ViewportHeight;
    if (left < vl)
        left = vl;
    if (right > vr)
        right = vr;
    if (top < vt)
        top = vt;
    if (bottom > vb)
        bottom = vb;
    if (right - left <= 0 || bottom - top <= 0)
        return 0.0f;
    float area = (float)((right - left) * (bottom - top));
    DFlareSquare square = {left, top, right, bottom, side};
    float measured = 0.0f;
    if (set->Device->TestArea(set, this, square, &measured)) {
        set->Stats.AreaTests++;
        return measured;
    }

    set->PairBatch.Vertices.Clear();
    float z = ScreenZ;
    // AddQuad takes its depth from ScreenZ, so the field is changed for the first quad and put
    // back for the second. The first counts all pixels, the second only those the scene leaves
    // uncovered.
    ScreenZ = 0.0f;  // the near end of the depth range: never covered
    AddQuad(8, 4.25f, FLARE_MARKER_COLOR, &set->PairBatch);
    ScreenZ = z;
    AddQuad(8, 4.25f, FLARE_MARKER_COLOR, &set->PairBatch);
    // A quad outside the viewport adds nothing, and TestPair needs both quads complete.
    if (set->PairBatch.Vertices.Count < 12)
        return 0.0f;
    uint32_t total = 0, visible = 0;
    set->Stats.AreaTests++;
    set->Device->TestPair(set, set->PairBatch.Vertices.Data, &total, &visible);
    if (total == 0)
        return 0.0f;
    // Maps the visible share from 0.3..1 to 0..1, since 1.4285715 is 1 / 0.7, then scales by the
    // part of the square inside the viewport. A share of 0.65 with the whole square on screen
    // gives 0.5; fully visible but half off screen also gives 0.5.
    float v = area * ((float)visible / (float)total - 0.3f) * 1.4285715f / ((float)side * (float)side);
    return std::fmin(v, 1.0f);
}

// Turns the test result into Visibility and works out the flash. It must run after the point
// results of this frame are in, and before Draw, which reads Visibility and LevelBoost.
void DFlare::UpdateFade(float dt)
{
    DFlareSet* set = Set;
    float v = 0.0f;
    Visibility = 0.0f;
    if (ClipCode == 0)
        return;
    if (TestQueued) {
        if (set->View.Quality && (Flags & FLARE_AREA_TEST) && ProjectedSize > 2.5f)
            v = TestVisibility();
        else
            v = (TestIndex >= 0 && TestIndex < set->ResultsCapacity && set->Results[TestIndex]) ? 1.0f : 0.0f;
    } else {
        // No test was queued, so the flags decide. NoTestA gives 0 for every flare, while NoTestB
        // or FLARE_NO_TEST gives 1 as long as the centre is on screen and the flare is not marked
        // hidden.
        v = (!set->NoTestA && !(Flags & FLARE_HIDDEN) && ClipCode == CLIP_ALL) ? 1.0f : 0.0f;
    }
    Visibility = v;
    LevelBoost = 1.0f;
    // With no time passed there is no rate to compute, and the division below would fail. The
    // flash then neither starts nor fades.
    if (!(dt > 0.0f) || !(FlashFactor > 0.0f))
        return;
    // Each panel sees the flare differently, so each keeps its own history. A number out of range
    // shares slot 0.
    int p = set->View.Panel;
    if (p < 0 || p >= FLARE_PANELS)
        p = 0;
    // The limit is a rate per second: a jump from 0 to 1 within 1/60 second is 60 and flashes,
    // while the same rise over 0.2 second is 5 and does not.
    if ((v - LastVisibility[p]) / dt > 10.0f)
        Boost[p] = FlashFactor * 20.0f;
    LastVisibility[p] = v;
    // With FlashFactor 0.1 the boost starts at 2, so the visible look is drawn at 3 times its
    // size. Falling by 16 per second, it is gone after an eighth of a second.
    LevelBoost = 1.0f + Boost[p];
    Boost[p] -= 16.0f * dt;
    if (Boost[p] < 0.0f)
        Boost[p] = 0.0f;
}

// Places a quad at the flare's centre, in the given batch or, if that is null, in the row's own.
// The half extents follow ProjectedSize: size 40 at projected size 2 with texture 2 (0.68) gives
// 54.4 pixels.
void DFlare::AddQuad(int row, float size, DColor32 color, DQuadBatch* batch)
{
    if (row < 0 || row >= FLARE_ROWS)
        return;
    int texture = FlareRowDefs[row].Texture;
    float eu = texture >= 0 ? FlareTextureDefs[texture].U : 1.0f;
    float ev = texture >= 0 ? FlareTextureDefs[texture].V : 1.0f;
    float hw = size * ProjectedSize * eu;
    float hh = size * ProjectedSize * ev;
    AddCutQuad(Set->View, batch ? batch : &Set->Rows[row], texture, ScreenX, ScreenY, hw, hh, ScreenZ, Rhw, color);
}

// Adds the quads whose bits are set, each to a fixed row, in Color or ColorB as the selection
// says. The level darkens both colours; at 1 or above they stay as they are. Bit 0x1000 is not
// handled here but in Draw.
void DFlare::AddElements(int bits, int selection, float level)
{
    DFlareSet* set = Set;
    const DFlareView& view = set->View;
    DColor ca = NegativeColor(set, Color);
    DColor cb = NegativeColor(set, ColorB);
    if (level < 1.0f) {
        ca = ScaledRGB(ca, level);
        cb = ScaledRGB(cb, level);
    }
    auto pick = [&](int bit) -> DColor { return (selection & bit) ? cb : ca; };
    auto quad = [&](int bit, int row, float size) {
        if (bits & bit)
            AddQuad(row, size, PackColor(pick(bit)), nullptr);
    };
    quad(0x1, 1, 60);
    quad(0x2, 1, 40);
    quad(0x4, 2, 40);
    quad(0x80000, 3, 10);
    quad(0x4000, 1, 84);
    quad(0x8000, 1, 32);
    quad(0x10000, 4, 84);
    quad(0x20000, 5, 64);
    quad(0x40000, 6, 64);
    if (view.Quality) {
        if (bits & 0x800) {
            // The streak: a thin quad rotated by 40 degrees.
            float c = std::fmin(190.0f * ProjectedSize, 1.5f * view.ViewportWidth);
            // A rotated quad cannot be cut by AddCutQuad, which works on upright ones, so its
            // vertices are written straight into the row.
            DScreenVertex* v = set->Rows[7].AddQuad(true, 6);
            if (v) {
                DColor32 col = PackColor(pick(0x800));
                // Corners 0..3 are left-bottom, right-bottom, left-top, right-top.
                const int corner[6] = {0, 2, 1, 1, 2, 3};
                for (int i = 0; i < 6; ++i) {
                    v[i].x = ScreenX + c * set->StreakCorners[corner[i]][0];
                    v[i].y = ScreenY + c * set->StreakCorners[corner[i]][1];
                    v[i].z = ScreenZ;
                    v[i].rhw = Rhw;
                    v[i].Color = col;
                }
            }
        }
        quad(0x400, 7, 310);
    }
    quad(0x8, 9, 70);
    if (bits & 0x40) {
        // Only the red part of the chosen colour is used, which lays a red quad over the one from
        // bit 0x8.
        DColor red = pick(0x40);
        AddQuad(9, 50, PackColor(DColor{red.r, 0, 0, 0}), nullptr);
    }
    quad(0x10, 9, 40);
    quad(0x20, 10, 40);
    if (view.Quality) {
        quad(0x80, 11, 120);
        quad(0x100, 12, 120);
    } else {
        // With Quality off, the same two bits give smaller quads of size 40 in rows 9 and 10 in
        // place of size 120 in rows 11 and 12.
        quad(0x80, 9, 40);
        quad(0x100, 10, 40);
    }
    if (bits & 0x200) {
        DColor c = pick(0x200);
        const DColor& hc = set->HaloColor;
        float rs = ReflectionStrength;
        DColor halo = {hc.r * c.r * rs, hc.g * c.g * rs, hc.b * c.b * rs, hc.a * c.a};
        // The size does not depend on the flare: at DeviceScale 1 it is 250 * 0.22 = 55 pixels
        // half height. Only the colour follows the flare, through ReflectionStrength.
        float hh = view.DeviceScale * set->GhostSizeUnit * set->HaloSize * FlareTextureDefs[5].V;
        float hw = view.DeviceScale * set->GhostSizeUnit * set->HaloSize * set->HaloXFactor * FlareTextureDefs[5].U;
        AddCutQuad(view, &set->Rows[13], 5, ScreenX, ScreenY, hw, hh, ScreenZ, Rhw, PackColor(halo));
    }
    if (bits & 0x2000) {
        DColor base = ScaledRGB(pick(0x2000), ReflectionStrength);
        float mx = view.ViewportX + view.ViewportWidth * 0.5f;
        float my = view.ViewportY + view.ViewportHeight * 0.5f;
        for (const DLensGhostDef& g : LensGhostDefs) {
            int texture = FlareRowDefs[g.Row].Texture;
            // Moves along the line through the viewport centre. With the centre at 512 and the
            // flare at 712, axis -0.27 gives 1.27 * 512 - 0.27 * 712 = 458, which is 54 pixels on
            // the other side of the centre.
            float cx = (1.0f - g.Axis) * mx + g.Axis * ScreenX;
            float cy = (1.0f - g.Axis) * my + g.Axis * ScreenY;
            float unit = view.DeviceScale * set->GhostSizeUnit * g.Size;
            float hh = unit * FlareTextureDefs[texture].V;
            float hw = unit * set->HaloXFactor * FlareTextureDefs[texture].U;
            DColor c = {g.R / 255.0f * base.r, g.G / 255.0f * base.g, g.B / 255.0f * base.b, base.a};
            AddCutQuad(view, &set->Rows[g.Row], texture, cx, cy, hw, hh, ScreenZ, Rhw, PackColor(c));
        }
    }
}

// Writes the flare into the row batches from the values Project and UpdateFade left. It changes
// ProjectedSize when boosting, so it must run only once for each projection.
void DFlare::Draw()
{
    DFlareSet* set = Set;
    if (ClipCode == 0)
        return;
    set->Stats.FlaresDrawn++;
    // A tiny flare is one vertex in row 0, without looks or fading. Its centre has to be on screen
    // because a point is not cut at the viewport.
    if (ProjectedSize <= 0.04f) {
        if (ClipCode != CLIP_ALL)
            return;
        DScreenVertex* v = set->Rows[0].AddQuad(false, -1);
        if (v)
            *v = DScreenVertex{ScreenX, ScreenY, ScreenZ, Rhw, PackColor(NegativeColor(set, Color)), 0, 0};
        return;
    }
    float m = 1.0f;
    float v = Visibility;
    if (set->FogDensity > 0.0f) {
        // Rhw falls with distance, so m dims far flares: with FogDensity 0.01 the divisor is
        // 0.0066, and a flare at Rhw 0.0033 gets 0.5.
        m = Rhw / (set->FogDensity * 0.66f);
        v *= m;
    }
    if (v < 1.0f)
        AddElements(BitsB, SelectB, (1.0f - v) * m);
    // The row 8 quad stands outside the cross-fade and is drawn whatever the visibility. Only the
    // depth test of its row can hide it.
    if (BitsA & 0x1000) {
        DColor c = NegativeColor(set, (SelectA & 0x1000) ? ColorB : Color);
        AddQuad(8, 5, PackColor(ColorFromTemperature(m, c, 0.0f, false)), nullptr);
    }
    if (v > 0.0f) {
        // The flash enlarges only the visible look, so this has to come after the occluded one is
        // added.
        ProjectedSize *= LevelBoost;
        AddElements(BitsA, SelectA, v * m);
    }
}

void DFlare::Release()
{
    if (Set)
        Set->ReleaseFlare(this);
}

// ---- the set ----------------------------------------------------------------------------------------

bool DFlareSet::InitWith(DSpace* ds, DFlareDevice* device)
{
    // The set takes ownership of the device and deletes it in its destructor. With none given it
    // makes a DFlareNullDevice, so the set can also run without graphics.
    DS = ds;
    Device = device ? device : new (std::nothrow) DFlareNullDevice;
    if (!Device)
        return false;
    // The streak's corners, rotated by 40 degrees about the screen normal.
    const float corners[4][2] = {{-1, 0.07f}, {1, 0.07f}, {-1, -0.07f}, {1, -0.07f}};
    // Done once here, so that AddElements only has to scale and shift the four corners for each
    // streak.
    DMatrix r = MatrixRotationZ(0.69813174f);
    for (int i = 0; i < 4; ++i) {
        DVector p = TransformCoord(Vec3(corners[i][0], corners[i][1], 0), r);
        StreakCorners[i][0] = p.x;
        StreakCorners[i][1] = p.y;
    }
    for (DQuadBatch& row : Rows)
        row.Vertices.Init(600, 600);
    for (auto& trail : Trails)
        trail.Init(600, 600);
    TestBatch.Init(100, 100);
    PairBatch.Vertices.Init(12, 6);
    // HaloXFactor below is derived from View, so the view must be read first.
    Device->ReadView(this);
    HaloXFactor = View.Aspect * 0.75f;
    GhostSizeUnit = 250.0f;
    HaloSize = 0.22f;
    HaloColor = DColor{80 / 255.0f, 20 / 255.0f, 10 / 255.0f, 1.0f};
    BuildSineTable();
    return true;
}

// The numbers are indices into FlareTextureDefs: 2, 3, 5 and 6 are loaded each time, the others by
// group on request. Only a failed animated texture makes the result false, since LoadFlareTexture
// reports nothing.
bool DFlareSet::LoadTextures(bool reflections, bool gring, bool discs, bool trails, bool anis)
{
    const int always[] = {2, 3, 5, 6};
    for (int i : always)
        Device->LoadFlareTexture(this, i);
    if (reflections)
        for (int i = 7; i <= 10; ++i)
            Device->LoadFlareTexture(this, i);
    if (gring)
        Device->LoadFlareTexture(this, 4);
    if (discs) {
        Device->LoadFlareTexture(this, 0);
        Device->LoadFlareTexture(this, 1);
    }
    if (trails)
        for (int i = 11; i <= 14; ++i)
            Device->LoadFlareTexture(this, i);
    if (anis)
        for (int i = 0; i < AniTextureCount; ++i)
            if (!LoadAniTexture(i))
                return false;
    return true;
}

// Returns the entry and makes its vertex arrays on first use, so textures that never appear cost
// no memory. Null for an index outside the table.
DAniTexture* DFlareSet::GetAniTexture(int index)
{
    if (index < 0 || index >= AniTextureCount || index >= ANI_TEXTURES)
        return nullptr;
    DAniTexture* t = &AniTextures[index];
    if (!t->Made) {
        // Starting room only, since the arrays grow as needed. Index 15 gets 1000 sprites, which
        // at 6 vertices each is 6000.
        int sprites = index == 15 ? 1000 : AniTextureDefs[index].Kind == 1 ? 300 : 100;
        t->Quads.Init(6 * sprites, 6 * sprites);
        if (View.PointSprites)
            t->Points.Init(sprites, sprites);
        t->Made = true;
    }
    return t;
}

bool DFlareSet::LoadAniTexture(int index)
{
    DAniTexture* t = GetAniTexture(index);
    if (!t)
        return false;
    // Loaded is set by the device, so asking again after a success costs nothing, while a failed
    // load is tried again.
    if (t->Loaded)
        return true;
    return Device->LoadAniTexture(this, index);
}

// Takes a flare from the pool if there is one and allocates otherwise. Returns null only when
// memory runs out.
DFlare* DFlareSet::CreateFlare()
{
    DFlare* f = FreeFlares;
    if (f) {
        FreeFlares = f->next;
        FreeFlareCount--;
        f->next = nullptr;
    } else {
        f = new (std::nothrow) DFlare;
        if (!f)
            return nullptr;
    }
    f->Init(this);
    return f;
}

DAniSprite* DFlareSet::CreateAniSprite(int aniId)
{
    DAniSprite* s = FreeSprites;
    if (s) {
        FreeSprites = s->next;
        FreeSpriteCount--;
        s->next = nullptr;
    } else {
        s = new (std::nothrow) DAniSprite;
        if (!s)
            return nullptr;
    }
    if (!s->Init(this, aniId)) {
        // ReleaseSprite ignores a sprite that does not belong to this set, so Set is filled in
        // first and the failed sprite goes to the pool instead of leaking.
        s->Set = this;
        ReleaseSprite(s);
        return nullptr;
    }
    return s;
}

DStrip* DFlareSet::CreateStrip()
{
    DStrip* s = FreeStrips;
    if (s) {
        FreeStrips = s->next;
        FreeStripCount--;
        s->next = nullptr;
    } else {
        s = new (std::nothrow) DStrip;
        if (!s)
            return nullptr;
    }
    if (!s->Init(this)) {
        // The same as for sprites: without Set the release would be ignored and the strip lost.
        s->Set = this;
        ReleaseStrip(s);
        return nullptr;
    }
    return s;
}

// An element given back is cleared; its Set being null marks it as pooled,
// so a second Release of the same element does nothing.
void DFlareSet::ReleaseFlare(DFlare* f)
{
    if (!f || f->Set != this)
        return;
    // Unlinking comes before the clearing, which wipes the next pointer the list needs.
    Flares.Remove(f);
    // The next user of the flare relies on this zeroing. A field that owns memory would have to be
    // freed before it, as ReleaseStrip does with Nodes.
    std::memset((void*)f, 0, sizeof(*f));
    f->next = FreeFlares;
    FreeFlares = f;
    FreeFlareCount++;
}

void DFlareSet::ReleaseSprite(DAniSprite* s)
{
    if (!s || s->Set != this)
        return;
    Sprites.Remove(s);
    std::memset((void*)s, 0, sizeof(*s));
    s->next = FreeSprites;
    FreeSprites = s;
    FreeSpriteCount++;
}

void DFlareSet::ReleaseStrip(DStrip* s)
{
    if (!s || s->Set != this)
        return;
    Strips.Remove(s);
    // The node array belongs to the strip and is freed here, so a pooled strip holds no memory
    // beyond itself.
    delete[] s->Nodes;
    std::memset((void*)s, 0, sizeof(*s));
    s->next = FreeStrips;
    FreeStrips = s;
    FreeStripCount++;
}

// Derives the scales from the view just read and rebuilds the test batch. Both must happen before
// the first Project, which uses FlareScale and appends to the batch.
void DFlareSet::ProjectAll()
{
    FlareScale = View.Proj22 / (View.Aspect * 0.75f) * 0.70020753f;
    SpriteScale = FlareScale * View.DeviceScale;
    TestBatch.Clear();
    // One vertex that belongs to no flare takes slot 0, so the first tested flare gets TestIndex
    // 1.
    DScreenVertex* dummy = TestBatch.Add(1);
    if (dummy)
        *dummy = DScreenVertex{0, 0, 0, 1, FLARE_MARKER_COLOR, 0, 0};
    for (DFlare* f = Flares.head; f; f = f->next)
        f->Project();
}

void DFlareSet::DrawFlares()
{
    for (DQuadBatch& row : Rows)
        row.Vertices.Clear();
    for (DFlare* f = Flares.head; f; f = f->next)
        f->Draw();
}

void DFlareSet::RenderStrips()
{
    for (auto& trail : Trails)
        trail.Clear();
    for (DStrip* s = Strips.head; s;) {
        DStrip* next = s->next;  // a strip may release itself
        s->Render(AccumulatedTime, false);
        s = next;
    }
}

void DFlareSet::DrawSprites()
{
    // Both arrays of every texture are emptied, whether or not a sprite uses it now, so nothing
    // from the last frame is drawn again.
    for (int i = 0; i < ANI_TEXTURES; ++i) {
        AniTextures[i].Quads.Clear();
        AniTextures[i].Points.Clear();
    }
    for (DAniSprite* s = Sprites.head; s; s = s->next)
        s->Draw();
}

// Runs one view in a fixed order: project, test, fade and build the flares, then trails, sprites
// and flare rows. Each step uses what the one before it left. The statistics are cleared at the
// start and so cover one call.
void DFlareSet::Render()
{
    std::memset(&Stats, 0, sizeof(Stats));
    Device->ReadView(this);
    // With several panels only the first takes over the gathered time, since AccumulatedTime is
    // reset at the end of each call. The later ones reuse FrameTime, so their flashes fade at the
    // same pace.
    if (View.Panel <= 1)
        FrameTime = AccumulatedTime;
    Device->BeginFrame(this);
    ProjectAll();

    // Point queries: one result byte per test vertex.
    int n = TestBatch.Count;
    // Grows by at least 128 so that a few more flares do not reallocate each frame: from 0, a need
    // of 5 gives 128 and a need of 300 gives 300. Old results are not copied because every frame
    // writes new ones.
    if (ResultsCapacity < n) {
        int capacity = ResultsCapacity + 128 > n ? ResultsCapacity + 128 : n;
        uint8_t* fresh = new (std::nothrow) uint8_t[capacity];
        if (fresh) {
            delete[] Results;
            Results = fresh;
            ResultsCapacity = capacity;
        } else {
            n = ResultsCapacity;  // test what fits
        }
    }
    if (n > 0) {
        // A query the device does not answer then counts as hidden.
        std::memset(Results, 0, (size_t)n);
        Stats.PointTests += n;
        Device->TestPoints(this, TestBatch.Data, n, Results);
    }
    for (DFlare* f = Flares.head; f; f = f->next)
        f->UpdateFade(FrameTime);
    DrawFlares();

    Device->BeginFog(this);
    if (Strips.count) {
        RenderStrips();
        Device->DrawTrails(this);
    }
    if (Sprites.count) {
        DrawSprites();
        Device->DrawSprites(this);
    }
    Device->DrawRows(this);
    Device->EndFrame(this);
    // Time is spent only once: a further call before more time is added moves the strips by 0.
    AccumulatedTime = 0.0f;
}

void DFlareSet::OnLostDevice()
{
    if (Device)
        Device->OnLostDevice(this);
}

void DFlareSet::OnResetDevice()
{
    if (Device)
        Device->OnResetDevice(this);
}

void DFlareSet::OnRestore()
{
    if (Device)
        Device->OnRestore(this);
}

// Live elements go back to their pools first, so one loop per pool frees both used and spare ones.
// Pointers to elements of this set are dead afterwards. The device goes after them, releasing its
// textures while the set still exists.
DFlareSet::~DFlareSet()
{
    if (FlareSetDestroyHook)
        FlareSetDestroyHook(this);
    while (Flares.head)
        ReleaseFlare(Flares.head);
    while (Sprites.head)
        ReleaseSprite(Sprites.head);
    while (Strips.head)
        ReleaseStrip(Strips.head);
    while (FreeFlares) {
        DFlare* f = FreeFlares;
        FreeFlares = f->next;
        delete f;
    }
    while (FreeSprites) {
        DAniSprite* s = FreeSprites;
        FreeSprites = s->next;
        delete s;
    }
    while (FreeStrips) {
        DStrip* s = FreeStrips;
        FreeStrips = s->next;
        delete s;
    }
    if (Device) {
        Device->ReleaseTextures(this);
        delete Device;
        Device = nullptr;
    }
    delete[] Results;
    Results = nullptr;
}

// ---- the null back end ------------------------------------------------------------------------------

DFlareNullDevice::DFlareNullDevice()
{
    // A 1024 by 768 view with DeviceScale 1. MakeFlareView leaves Quality and Panel at zero, so
    // large flares take the point test unless View is changed.
    View = MakeFlareView(IDENTITY_MATRIX, 1.0f, 1024, 768);
}

void DFlareNullDevice::ReadView(DFlareSet* set) { set->View = View; }

void DFlareNullDevice::BeginFrame(DFlareSet*) { ++Frames; }

void DFlareNullDevice::LoadFlareTexture(DFlareSet*, int) {}

bool DFlareNullDevice::LoadAniTexture(DFlareSet* set, int index)
{
    if (FailTextures)
        return false;
    // A device must set this flag itself on success, or LoadAniTexture would load the texture
    // again on each call.
    set->AniTextures[index].Loaded = true;
    return true;
}

// Without a PointResult callback every point is visible. The callback also sees the vertex in slot
// 0, which belongs to no flare.
void DFlareNullDevice::TestPoints(DFlareSet* set, const DScreenVertex* vertices, int count, uint8_t* results)
{
    for (int i = 0; i < count; ++i) {
        results[i] = PointResult ? PointResult(vertices[i], Context) : 1;
        set->Stats.DrawCalls++;
        set->Stats.Points++;
    }
}

// Answers with the two counts set on the device and ignores the vertices. The statistics record
// two draws of two triangles each, as for a real pair.
void DFlareNullDevice::TestPair(DFlareSet* set, const DScreenVertex*, uint32_t* total, uint32_t* visible)
{
    *total = TotalPixels;
    *visible = VisiblePixels;
    set->Stats.DrawCalls += 2;
    set->Stats.Triangles += 4;
}

void DFlareNullDevice::DrawTrails(DFlareSet* set)
{
    for (auto& trail : set->Trails)
        if (trail.Count >= 3) {
            set->Stats.DrawCalls++;
            set->Stats.Triangles += trail.Count / 3;
        }
}

void DFlareNullDevice::DrawSprites(DFlareSet* set)
{
    for (DAniTexture& t : set->AniTextures) {
        if (t.Quads.Count >= 3) {
            set->Stats.DrawCalls++;
            set->Stats.Triangles += t.Quads.Count / 3;
        }
        if (t.Points.Count > 0) {
            set->Stats.DrawCalls++;
            set->Stats.Points += t.Points.Count;
        }
    }
}

void DFlareNullDevice::DrawRows(DFlareSet* set)
{
    for (int r = 0; r < FLARE_ROWS; ++r) {
        int n = set->Rows[r].Vertices.Count;
        // Row 0 holds single points, so one vertex is enough; the other rows need at least a
        // triangle.
        if (r == 0 ? n > 0 : n >= 3) {
            set->Stats.DrawCalls++;
            if (r == 0)
                set->Stats.Points += n;
            else
                set->Stats.Triangles += n / 3;
        }
    }
}

// ---- screen quads (the portable part) ----------------------------------------------------------------

void DScreenQuad::InitVertices(float width, float height)
{
    // The corners run left-bottom, left-top, right-bottom, right-top, which draws as a triangle
    // strip. SetUV and UpdateColors depend on this order.
    const float xs[4] = {0, 0, width, width};
    const float ys[4] = {height, 0, height, 0};
    for (int i = 0; i < 4; ++i)
        Vertices[i] = DScreenVertex{xs[i], ys[i], 0, 1, 0, 0, 0};
    SetUV(0, 0, 1, 1);
}

void DScreenQuad::SetUV(float umin, float vmin, float umax, float vmax)
{
    UMin = umin;
    VMin = vmin;
    UMax = umax;
    VMax = vmax;
    const float us[4] = {umin, umin, umax, umax};
    const float vs[4] = {vmax, vmin, vmax, vmin};
    for (int i = 0; i < 4; ++i) {
        Vertices[i].u = us[i];
        Vertices[i].v = vs[i];
    }
    // Marks the vertices as changed, so that their copy in use by the renderer can be refreshed.
    Dirty = true;
}

// Brings the vertex colours up to date and returns false when the quad would be invisible, in
// which case the vertices are left untouched. A NaN intensity also counts as invisible.
bool DScreenQuad::UpdateColors()
{
    if (!(Intensity >= 0.001f))
        return false;
    auto scaled = [&](DColor c, bool* visible) {
        // With blend preset 1 the intensity scales alpha and leaves the colour; with the others it
        // scales the colour and leaves alpha. Visibility is judged by whichever was scaled.
        if (BlendPreset == 1) {
            c.a *= Intensity;
            *visible = c.a >= 0.001f;
        } else {
            c.r *= Intensity;
            c.g *= Intensity;
            c.b *= Intensity;
            *visible = c.r >= 0.001f || c.g >= 0.001f || c.b >= 0.001f;
        }
        return c;
    };
    bool visible = false;
    DColor32 packed = PackColor(scaled(Color, &visible));
    if (!visible)
        return false;
    if (packed != LastColor) {
        // With two colours the step of 2 sets only vertices 1 and 3, the top edge; otherwise all
        // four get the colour.
        for (int i = TwoColor ? 1 : 0; i < 4; i += TwoColor ? 2 : 1)
            Vertices[i].Color = packed;
        LastColor = packed;
        Dirty = true;
    }
    if (TwoColor) {
        bool unused;
        DColor32 packed2 = PackColor(scaled(Color2, &unused));
        // The vertex itself is compared too, because the single-colour loop may have overwritten
        // the bottom edge while LastColor2 still matches.
        if (packed2 != LastColor2 || Vertices[0].Color != packed2) {
            Vertices[0].Color = Vertices[2].Color = packed2;
            LastColor2 = packed2;
            Dirty = true;
        }
    }
    return true;
}

// ---- read-back tests ----------------------------------------------------------------------------

bool MarkerPixelMatches(const void* row, int64_t column, bool is32, uint32_t marker)
{
    // The top byte is masked out, since in a 32-bit surface it need not hold what was drawn. For
    // 16 bits the marker must already be in the surface's own format.
    if (is32)
        return (((const uint32_t*)row)[column] & 0xFFFFFFu) == (marker & 0xFFFFFFu);
    return ((const uint16_t*)row)[column] == (uint16_t)marker;
}

uint32_t CountMarkerPixels(const void* bits, int pitch, int64_t w, int64_t h, bool is32, uint32_t marker)
{
    // Rows start a whole number of pixels apart: pitch / 4 or pitch / 2 words.
    int64_t words = is32 ? pitch / 4 : pitch / 2;
    uint32_t count = 0;
    for (int64_t y = 0; y < h; ++y) {
        const void* row = is32 ? (const void*)((const uint32_t*)bits + y * words)
                               : (const void*)((const uint16_t*)bits + y * words);
        for (int64_t x = 0; x < w; ++x)
            count += MarkerPixelMatches(row, x, is32, marker) ? 1u : 0u;
    }
    return count;
}

// Compares the marker pixels with the area of a disc 5 pixels narrower than the square, where
// 0.7853982 is a quarter of pi. Side 33 gives d = 28 and about 616 pixels; a count of 369 is a
// share near 0.6 and yields about 0.5. A fifth or less gives 0, a full disc 1.
float FlareDiscCoverage(uint32_t count, int64_t side)
{
    double d = (double)(side - 5);
    double disc = d * d * 0.7853982;
    if (!(disc > 0.0))
        return count ? 1.0f : 0.0f;  // a square too small for a disc (never tested so)
    double v = ((double)count / disc - 0.2) * 1.25;
    if (v < 0.0)
        return 0.0f;
    if (v > 1.0)
        return 1.0f;
    return (float)v;
}
