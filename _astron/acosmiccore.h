// The cosmic sky's arithmetic, apart from the device: panel grids on the
// sky sphere with their indices, the border fade and star colours of their
// vertices, which panels the display flags let through, the two cross-faded
// star passes that follow the zoom, the sky's warp and turn matrices, the
// star texture by star count, random point stars and the distance fade.
//
// The device half (acosmic.h) keeps the panels, textures and buffers and
// calls these; here everything is plain numbers and arrays, so the rules
// are tested natively.  Functions that draw random numbers take them from
// the process-wide generator in the order the sky has always drawn them, so
// a seeded generator rebuilds the same sky.
//
// Limits: a panel grid has 2 to 256 columns and rows (one panel never needs
// more than the 65536 vertices a 16-bit index reaches, and a grid of one
// column would divide its width by zero); the dome's own panels have at
// most 64, so all twelve of them share one 16-bit index range.
#pragma once

#include "dmath.h"

#include <cstdint>

// Display_Flags bits the sky reads.
enum : uint32_t {
    DISPLAY_STARS = 0x20,
    DISPLAY_MIST = 0x40,
};

enum : int {
    COSMIC_MIN_GRID = 2,
    COSMIC_MAX_GRID = 256,
    COSMIC_DOME_MAX_GRID = 64,
    COSMIC_MAX_VERTICES = 65536,  // what 16-bit indices reach
    COSMIC_DOME_PANELS = 6,       // directions of the dome, star and mist panels each
    COSMIC_STAR_PASSES = 2,
};

// 112.5 degrees: the angular width and height of every dome panel.
const float COSMIC_PANEL_ANGLE = 1.9634955f;

// The panels' vertex: the trail format (position, colour, an unused second
// colour, one texture coordinate pair), 28 bytes.
struct ACosmicVertex {
    float x, y, z;
    DColor32 Color;
    DColor32 Color2;
    float u, v;
};
static_assert(sizeof(ACosmicVertex) == 28, "cosmic panel vertex layout");
enum : uint32_t { FVF_COSMIC_VERTEX = 0x1C2 };

// A point star: a unit direction and a colour (position and diffuse).
struct ACosmicStar {
    float x, y, z;
    DColor32 Color;
};
static_assert(sizeof(ACosmicStar) == 16, "point star layout");
enum : uint32_t { FVF_COSMIC_STAR = 0x42 };

// ---- grids ------------------------------------------------------------------------------
// n clamped to the grid limits.
int ClampCosmicGrid(int n);
// Columns and rows of a dome panel at intensity f: trunc(10 f), clamped to
// 2..64 (a non-finite f gives 2).
int CosmicDomeGrid(float intensity);
// Triangles of an m x k grid: (2m - 2)(k - 1).
int CosmicTriangleCount(int columns, int rows);

// One panel: a grid of columns x rows vertices spanning width x height
// radians around `position`, seen from `centre`, rolled by `roll`.
struct ACosmicGrid {
    DVector Centre;
    DVector Position;
    float Roll;
    float Width, Height;
    int Columns, Rows;  // already clamped
    float UStart, VStart, UStep, VStep;
    bool Curved;
};
// The panel's frame: rotation by (asin d.y, atan2(d.x, d.z), roll) for the
// direction d from the centre to the position, translated to the position.
DMatrix CosmicPanelFrame(DVector centre, DVector position, float roll);
// Writes the grid's Columns x Rows vertices row by row (colours left 0) and
// returns the distance R from the centre to the position.  A curved grid
// lies on the sphere of radius R around the centre.
float BuildCosmicGrid(const ACosmicGrid& grid, const DMatrix& frame, ACosmicVertex* out);
// The grid's 3 x CosmicTriangleCount indices for vertices numbered from
// `firstVertex`: per cell (e + m, e, e + m + 1) and (e + m + 1, e, e + 1).
// The caller keeps firstVertex + m k within 65536.
void WriteCosmicIndices(int columns, int rows, int firstVertex, uint16_t* out);

// The ring of vertex (column i, row j): 0 on the outer border, 1 on the next
// ring inwards, 2 inside.
int CosmicRing(int i, int j, int columns, int rows);
// The border fade of colour c: black (alpha 1) on ring 0, c's RGB x
// 0.78431374 on ring 1, c inside.
DColor CosmicBorderColour(int ring, DColor c);

// ---- colours ----------------------------------------------------------------------------
// PlanckColor(t), lerped towards the tint when tintAmount > 0, RGB x k.
DColor CosmicVertexColour(float temperature, float intensity, float tintAmount, DColor tint);
// One vertex of a star-coloured panel: palette entry q = trunc(rand() x 4 /
// 32768) gives the temperature; the intensity is 0 on the border, else
// pow(g x palette[q + 4], e) with g = (rand() / 65536)^0.8 and e = 1 / f in
// random mode, g = rand() / 32768 and e = 0.1 otherwise.
struct ACosmicStarValue {
    float Temperature;
    float Intensity;
};
ACosmicStarValue DrawCosmicStarValue(const float palette[8], bool randomMode, float f, bool border);

// ---- random panel parameters --------------------------------------------------------
// A star panel's roll: -30 to +30 degrees, in radians (one draw).
float DrawCosmicStarRoll();
// A mist panel's roll: any angle (one draw).
float DrawCosmicMistRoll();
// The texture steps of a randomly tiled panel (two draws): with cell =
// width / (columns - 1), du = (3 + rand() / 16384) / repeat x cell and
// dv = (0.8 + rand() x 0.000012207032) / cell x (height / (rows - 1)) x du.
void DrawCosmicRandomSteps(float width, float height, int columns, int rows, float repeat, float* du,
                           float* dv);

// ---- drawing rules ------------------------------------------------------------------------
// Whether a panel may be drawn under the display flags: star panels need
// the stars bit; every other panel, textured or mist, needs the mist bit; a
// textured panel is also kept back while textured panels are hidden.
bool CosmicPanelShown(bool starPanel, bool hasTexture, bool texturedHidden, uint32_t displayFlags);
// The zoom of the view: projection _22 / (aspect x 0.75) x 0.70020753 - 1,
// 0 at a 70 degree vertical field of view, growing as the view narrows.
float CosmicZoom(float projection22, float aspect);
// The star panel's two passes at zoom z and panel alpha: levels and texture
// scalings (a scaling of 1 leaves the texture coordinates alone).  A pass
// whose level is 0.05 or less is not drawn (Drawn false).
struct ACosmicStarPass {
    bool Drawn;
    float Level;
    float Scale;
};
void CosmicStarPasses(float zoom, float alpha, ACosmicStarPass out[COSMIC_STAR_PASSES]);

// ---- the sky's matrices ---------------------------------------------------------------
// The sky's frame around the camera: scaling by 1000, and with warp w > 0
// stretched to 1000 + 39000 w along the warp direction.  The stretch is
// built with a push of 30000 w along the direction, which the camera
// position then replaces as the translation: the sky stays centred on the
// camera.
DMatrix CosmicSkyMatrix(float warp, DVector warpDirection, DVector camera);
// One turn step at rotation speed s: the panel matrix by RotationX(-2 deg
// s dt) x RotationY(-1 deg s dt), the star matrix by RotationZ(-0.3 deg
// s dt).  Nothing when s <= 0.
void TurnCosmicSky(float speed, float dt, DMatrix* panelMatrix, DMatrix* starMatrix);

// ---- textures and stars ----------------------------------------------------------------
// "starfields\starsbg_low" below 1000 stars, "starfields\starsbg" below
// 10000, "starfields\starsbg_dense" from there on.
const char* CosmicStarTexture(int stars);
extern const char COSMIC_MIST_TEXTURE[];  // "starfields\mist"
// One random point star (six draws): elevation r1^1.5 x 95 degrees, below
// the horizon when the sixth draw is 16384 or more, azimuth 2 pi r3,
// brightness (0.4 + 0.6 r4)^2 on PlanckColor(0.9 - (0.9 r5)^7).
ACosmicStar DrawCosmicPointStar();

// ---- distance fade ---------------------------------------------------------------------
// The fade of a panel for a viewer at `local` (the position in the panel's
// own frame, already divided by w): near distance n, fade-in and fade-out
// ranges.  Alpha 1 - fade; visible when alpha >= 0.05.
struct ACosmicFade {
    float Alpha;
    bool Visible;
};
ACosmicFade CosmicDistanceFade(float localZ, float nearDistance, float fadeIn, float fadeOut);
