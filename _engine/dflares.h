// The flare set: everything screen-aligned that effects, particles, the sky
// and the viewer draw.  Lens flares (DFlare) with their glows, rings,
// streaks and ghosts, animated sprites cut from texture atlases
// (DAniSprite), camera-facing strips and snake trails (DStrip), and
// full-screen tinted quads (DScreenQuad).
//
// Users never allocate flares, sprites or strips: they take them from the
// set's pools (CreateFlare, CreateAniSprite, CreateStrip), set their public
// fields between frames and give them back with Release.  A frame collects
// every quad into a fixed number of batches (20 flare rows, 7 trail kinds,
// a quad and a point batch per animated texture), so the number of draw
// calls is bounded however many elements exist.
//
// The geometry is kept apart from the device.  Projection, visibility
// arithmetic, element layout, sprite cells and strip ribbons are written
// into plain vertex arrays here, portable and testable without a device;
// the batches are handed to a back end (DFlareDevice) that uploads them,
// runs the occlusion tests and issues the draws.  The Direct3D 9 back end
// lives in dflares9.cpp and dflarevis9.cpp; DFlareNullDevice below draws
// nothing and counts what it would draw.
//
// This header includes no platform header.
#pragma once

#include "dlist.h"
#include "dmath.h"

#include <cstdint>

struct DSpace;
struct DFile;
struct DTexture;
struct DVertexBuffer;
struct DFlareSet;
struct DFlareDevice;

// ---- vertex formats ---------------------------------------------------------------
enum : uint32_t {
    FVF_SCREEN_VERTEX = 0x144,  // XYZRHW | DIFFUSE | TEX1
    FVF_TRAIL_VERTEX = 0x1C2,   // XYZ | DIFFUSE | SPECULAR | TEX1
    FVF_SPRITE_POINT = 0x62,    // XYZ | PSIZE | DIFFUSE
};

struct DScreenVertex {
    float x, y, z, rhw;
    DColor32 Color;
    float u, v;
};
struct DTrailVertex {
    float x, y, z;
    DColor32 Color;
    DColor32 Color2;  // not written
    float u, v;
};
struct DSpritePoint {
    float x, y, z;
    float Size;
    DColor32 Color;
};
static_assert(sizeof(DScreenVertex) == 28, "screen vertex layout");
static_assert(sizeof(DTrailVertex) == 28, "trail vertex layout");
static_assert(sizeof(DSpritePoint) == 20, "sprite point layout");

// ---- sizes and constants -------------------------------------------------------------
enum {
    FLARE_TEXTURES = 15,
    FLARE_ROWS = 20,
    LENS_GHOSTS = 16,
    TRAIL_KINDS = 7,
    ANI_TEXTURES = 43,
    ANI_BUILTIN_TEXTURES = 23,
    ANI_IDS = 60,
    ANI_TEXTURE_NAME = 260,
    FLARE_PANELS = 4,
    // A snake's node ring is sized from its envelope; this caps what file
    // data can ask for.
    STRIP_MAX_NODES = 4096,
};

// Flare flags.
enum : int {
    FLARE_NO_TEST = 0x1,       // never tested
    FLARE_HIDDEN = 0x2,        // counts as hidden when not tested
    FLARE_AREA_TEST = 0x4,     // may use the two-query test
    FLARE_FIXED_SIZE = 0x8,    // size not scaled by distance
    FLARE_FAR = 0x10,          // pinned to the far end of the depth range
    FLARE_FLAG_20 = 0x20,      // kept, read by nothing here
};

// Clip-code bits of a projected flare.
enum : int {
    CLIP_X = 1,
    CLIP_Y = 2,
    CLIP_DEPTH = 4,
    CLIP_ALL = 7,
};

// The flare-quality bit of Display_Flags.
enum : uint32_t { DISPLAY_FLARE_QUALITY = 0x100 };

// The marker colour of every visibility test point and quad.
enum : uint32_t { FLARE_MARKER_COLOR = 0xFF5555AA };

// ---- growable vertex arrays ------------------------------------------------------------
// Grows by at least its growth step, never shrinks, and is emptied by
// Clear: once warm a frame allocates nothing.  Add returns null when the
// array cannot grow (the caller drops what it wanted to add).
template <class V>
struct DVertexArray {
    V* Data = nullptr;
    int Count = 0;
    int Capacity = 0;
    int GrowthStep = 0;

    void Init(int capacity, int growthStep);
    V* Add(int n);
    void Clear() { Count = 0; }
    void Free();
    DVertexArray() = default;
    DVertexArray(const DVertexArray&) = delete;
    DVertexArray& operator=(const DVertexArray&) = delete;
    ~DVertexArray() { Free(); }
};

// One flare row's batch of screen vertices.
struct DQuadBatch {
    DVertexArray<DScreenVertex> Vertices;

    // Reserves 6 vertices when textured (z 0, rhw 1, the texture's extent
    // rectangle centred at 0.5, or the whole square for index -1), else
    // 1 vertex (z 0, rhw 1, no texture coordinates).  Null when full.
    DScreenVertex* AddQuad(bool textured, int textureIndex);
};

// ---- tables ---------------------------------------------------------------------------
struct DFlareTextureDef {
    const char* Name;
    float U, V;  // extents of the texture a quad uses, centred at 0.5
};
extern const DFlareTextureDef FlareTextureDefs[FLARE_TEXTURES];

struct DFlareRowDef {
    int Texture;  // flare texture index, -1 for untextured points
    bool DepthTest;
    int Preset;   // blend preset
};
extern const DFlareRowDef FlareRowDefs[FLARE_ROWS];

struct DLensGhostDef {
    int Row;
    float Axis;
    float Size;
    uint8_t R, G, B;
};
extern const DLensGhostDef LensGhostDefs[LENS_GHOSTS];

struct DTrailKindDef {
    int Texture;
    int Preset;
    bool Wrap;  // V addressing wraps; else clamps
};
extern const DTrailKindDef TrailKindDefs[TRAIL_KINDS];
// The first trail kind of a texture and blend preset, or -1.
int FindTrailKind(int texture, int preset);

// The process-wide animated-texture table (23 built in, "Ani" lines append
// up to 43) and the 60 animated-sprite ids (defined when Frames > 0).
struct DAniTextureDef {
    char Name[ANI_TEXTURE_NAME];
    int Kind;  // the blend preset its sprites use
};
struct DAniIdDef {
    int Mode;  // 0 once, 1 loop, 2 forwards and back once, 3 forwards and back looping
    int Frames;
    int Columns;
    int Rows;
    int Texture;  // ani texture index
};
extern DAniTextureDef AniTextureDefs[ANI_TEXTURES];
extern int AniTextureCount;
extern DAniIdDef AniIds[ANI_IDS];
// Puts both tables back to their built-in contents (tests; start-up).
void ResetAniTables();
// Appends {name, kind} to the texture table and sets the id's entry; false
// (nothing changed) for an id outside 0..59 or a full texture table.
bool RegisterAni(int id, const char* textureName, int kind, int mode, int frames, int columns, int rows);
// One "Ani" line after its keyword: id "texture" kind mode frames columns
// rows.  Faults end the program through the file's input error.
void ParseAniDefinition(DFile* file);

// The process-wide sine table (360 entries, sin of each whole degree),
// built by the first DFlareSet::Init; the lookups wrap any index.
extern float* SineTable;
void BuildSineTable();
float SineDegrees(int degrees);
// sin and cos of an angle in degrees, interpolated between whole degrees.
void SinCosDegrees(float degrees, float* s, float* c);

// ---- per-frame view ------------------------------------------------------------------
// What a render reads from the device: filled by the back end at the start
// of every render (tests fill it themselves through the null back end).
struct DFlareView {
    DMatrix ViewProj;
    float Proj22;       // the projection's _22
    float Aspect;
    float DeviceScale;  // the device's screen scale for 1024 x 768 designs
    float ViewportX, ViewportY, ViewportWidth, ViewportHeight;
    int Panel;          // current display panel, 0..3
    bool PointSprites;  // large point sprites available
    bool Quality;       // Display_Flags flare-quality bit
};

// Counters of the last render.
struct DFlareStats {
    int DrawCalls;
    int Triangles;
    int Points;
    int PointTests;
    int AreaTests;
    int FlaresDrawn;
    int SpritesDrawn;
    int StripsDrawn;
};

// ---- elements ---------------------------------------------------------------------------
struct DFlare {
    DSpace* DS;
    DFlareSet* Set;
    DFlare* prev;
    DFlare* next;
    int Flags;
    int BitsA, SelectA, BitsB, SelectB;  // element bits and colour-B selections
    float FlashFactor;
    uint8_t Active;
    DVector Position;
    float Size;
    DColor Color;
    DColor ColorB;
    float ReflectionFactor;
    float ScreenX, ScreenY, ScreenZ, Rhw;
    int ClipCode;
    float ProjectedSize;
    float ReflectionStrength;
    float LevelBoost;
    uint8_t TestQueued;
    int TestIndex;
    float Visibility;
    float LastVisibility[FLARE_PANELS];
    float Boost[FLARE_PANELS];

    void Init(DFlareSet* set);
    void SetType(int type, bool hasColorB);
    void Project();
    void Draw();
    void AddElements(int bits, int selection, float level);
    // A quad of `size` x the projected size, cut at the viewport; into
    // `batch`, or the row's batch when null.
    void AddQuad(int row, float size, DColor32 color, DQuadBatch* batch);
    float TestVisibility();
    void UpdateFade(float dt);
    void Release();
};

// A set's record of one animated texture: made when first needed.
struct DAniTexture {
    bool Made;
    bool Loaded;
    DTexture* Texture;
    DVertexArray<DScreenVertex> Quads;
    DVertexArray<DSpritePoint> Points;
};

struct DAniSprite {
    DSpace* DS;
    DFlareSet* Set;
    DAniSprite* prev;
    DAniSprite* next;
    uint8_t Active;
    int AniId;
    DVector Position;
    float Size;
    float Scale;
    float Rotation;   // degrees
    DColor Color;
    float FrameRate;  // frames per second
    float CycleLength;
    float Clock;      // seconds, advanced by the owner
    uint8_t Drawn;
    int Mode, Frames, Columns, Rows, Cells;
    float CellWidth, CellHeight;
    DAniTexture* AniTexture;

    bool Init(DFlareSet* set, int aniId);
    void SetDuration(float frameRate);
    // The cell shown at `frame`, or -1 when the mode shows nothing then.
    int CellAt(float frame) const;
    void Draw();
    void Release();
};

struct DStripNode {
    DVector Position;
    DVector Velocity;
    float Distance;  // to the next node, taken when its coordinate was set
    float StartRadius;
    float EndRadius;
    DColor Color;
    DColor ColorB;
    float RandomFactor;
    float TexCoord;
    float Age;
    float Level;
    float Radius;
};

struct DStrip {
    DSpace* DS;
    DFlareSet* Set;
    DStrip* prev;
    DStrip* next;
    uint8_t Active;
    int Texture;       // flare texture index
    int AniId;
    float AniFrameRate;
    float TimeScale;
    DVector Position;  // the emitter, or the tail of a plain strip
    DVector HeadPosition;
    DVector Velocity;
    float FirstRadius;
    float SecondRadius;
    DColor Color;
    DColor ColorB;
    float TextureScale;
    uint8_t CrossSection;
    int BlendPreset;
    float UMin, VMin, UMax, VMax;
    DStripNode* Nodes;  // the ring of a snake; null for a plain strip
    int RingSize;
    int Head;
    int NodeCount;
    float Countdown;
    float NodeInterval;
    float NodeAttack, NodeSustain, NodeDecay;
    float NodeLifetime;
    // Set by the owner: stop emitting, let the nodes die, release when empty.
    uint8_t Ending;

    bool Init(DFlareSet* set);
    void SetEnvelope(float interval, float attack, float sustain, float decay);
    // Updates and draws; returns false when the strip released itself.
    bool Render(float dt, bool noDraw);
    void EmitNode();
    void Release();
    // Ring access: node i counted from the head (0 = newest).
    DStripNode& NodeAt(int i) { return Nodes[(Head + i) % RingSize]; }
};

// ---- the set ------------------------------------------------------------------------------
struct DFlareSet {
    DSpace* DS;
    DFlareDevice* Device;  // the back end, owned
    uint8_t NegativeMode;
    uint8_t NoTestA, NoTestB;
    float HaloXFactor;
    float GhostSizeUnit;
    float HaloSize;
    DColor HaloColor;
    float FogDensity;
    DVector CameraPos;  // set by the scene before each render
    DList<DFlare> Flares;
    DList<DAniSprite> Sprites;
    DList<DStrip> Strips;
    float AccumulatedTime;
    float FrameTime;
    float StreakCorners[4][2];
    DVertexArray<DScreenVertex> TestBatch;
    DQuadBatch PairBatch;
    uint8_t* Results;  // one byte per test vertex: 1 when a pixel passed
    int ResultsCapacity;
    DTexture* FlareTextures[FLARE_TEXTURES];
    DQuadBatch Rows[FLARE_ROWS];
    DAniTexture AniTextures[ANI_TEXTURES];
    DVertexArray<DTrailVertex> Trails[TRAIL_KINDS];
    DFlare* FreeFlares;
    int FreeFlareCount;
    DAniSprite* FreeSprites;
    int FreeSpriteCount;
    DStrip* FreeStrips;
    int FreeStripCount;
    float FlareScale;
    float SpriteScale;
    DFlareView View;
    DFlareStats Stats;

    // With the Direct3D 9 back end (dflares9.cpp).
    bool Init(DSpace* ds);
    // With a given back end, which the set then owns (null: a null back end).
    bool InitWith(DSpace* ds, DFlareDevice* device);
    bool LoadTextures(bool reflections, bool gring, bool discs, bool trails, bool anis);
    // The set's record of ani texture `index`, made when first asked for;
    // null for an index outside the registered range.
    DAniTexture* GetAniTexture(int index);
    bool LoadAniTexture(int index);

    DFlare* CreateFlare();
    DAniSprite* CreateAniSprite(int aniId);
    DStrip* CreateStrip();
    void ReleaseFlare(DFlare* flare);
    void ReleaseSprite(DAniSprite* sprite);
    void ReleaseStrip(DStrip* strip);

    void Render();
    // The parts of Render that write geometry (portable; Render calls them).
    void ProjectAll();
    void DrawFlares();
    void RenderStrips();
    void DrawSprites();

    void OnLostDevice();
    void OnResetDevice();
    void OnRestore();
    ~DFlareSet();
};

// Called by ~DFlareSet before anything is freed: the particle system ends
// every live particle, since particles hold elements of the set.
extern void (*FlareSetDestroyHook)(DFlareSet* set);

// ---- the back end ---------------------------------------------------------------------------
// The test square of a large flare: its side (unclipped) and its rectangle
// clipped to the viewport, right and bottom exclusive.
struct DFlareSquare {
    int64_t Left, Top, Right, Bottom;
    int64_t Side;
};

struct DFlareDevice {
    virtual ~DFlareDevice() {}
    // Fills set->View from the device.
    virtual void ReadView(DFlareSet* set) = 0;
    // Prepares the device for the render.
    virtual void BeginFrame(DFlareSet* set) = 0;
    // Loads flare texture `index` into set->FlareTextures (retried while it fails).
    virtual void LoadFlareTexture(DFlareSet* set, int index) = 0;
    // Loads the texture of a made ani texture record; false when it cannot.
    virtual bool LoadAniTexture(DFlareSet* set, int index) = 0;
    // One query per test vertex: results[i] = 1 when vertex i passed.
    virtual void TestPoints(DFlareSet* set, const DScreenVertex* vertices, int count, uint8_t* results) = 0;
    // The two 6-vertex quads of the pair batch: pixel counts of the first
    // (never covered) and the second (at the flare's depth).
    virtual void TestPair(DFlareSet* set, const DScreenVertex* vertices, uint32_t* total, uint32_t* visible) = 0;
    // A back end that reads the frame buffer back measures a large flare's
    // coverage itself: true with *v in 0..1.  The default leaves it to TestPair.
    virtual bool TestArea(DFlareSet*, DFlare*, const DFlareSquare&, float*) { return false; }
    // The drawing half of a render, in this order: fog on, trails,
    // sprites, the 20 rows (fog off after row 0), the closing states.
    virtual void BeginFog(DFlareSet* set) = 0;
    virtual void DrawTrails(DFlareSet* set) = 0;
    virtual void DrawSprites(DFlareSet* set) = 0;
    virtual void DrawRows(DFlareSet* set) = 0;
    virtual void EndFrame(DFlareSet* set) = 0;
    virtual void ReleaseTextures(DFlareSet* set) = 0;
    virtual void OnLostDevice(DFlareSet*) {}
    virtual void OnResetDevice(DFlareSet*) {}
    virtual void OnRestore(DFlareSet*) {}
};

// Draws nothing: every point test passes unless `PointResult` says otherwise,
// every pair test answers TotalPixels and VisiblePixels, textures "load"
// unless FailTextures, and the draw calls the device would issue are counted.
struct DFlareNullDevice : DFlareDevice {
    DFlareView View;   // copied into the set by BeginFrame
    bool FailTextures = false;
    uint8_t (*PointResult)(const DScreenVertex& v, void* context) = nullptr;
    void* Context = nullptr;
    uint32_t TotalPixels = 0, VisiblePixels = 0;
    int Frames = 0;

    DFlareNullDevice();
    void ReadView(DFlareSet* set) override;
    void BeginFrame(DFlareSet* set) override;
    void LoadFlareTexture(DFlareSet* set, int index) override;
    bool LoadAniTexture(DFlareSet* set, int index) override;
    void TestPoints(DFlareSet* set, const DScreenVertex* vertices, int count, uint8_t* results) override;
    void TestPair(DFlareSet* set, const DScreenVertex* vertices, uint32_t* total, uint32_t* visible) override;
    void BeginFog(DFlareSet*) override {}
    void DrawTrails(DFlareSet* set) override;
    void DrawSprites(DFlareSet* set) override;
    void DrawRows(DFlareSet* set) override;
    void EndFrame(DFlareSet*) override {}
    void ReleaseTextures(DFlareSet*) override {}
};

// A view of a W x H viewport looking down +z from the origin (tests, benches).
DFlareView MakeFlareView(const DMatrix& viewProj, float proj22, float width, float height);

// ---- screen quads --------------------------------------------------------------------------
// A full-screen tinted quad.  Its vertices live in a managed buffer, so they
// survive a device reset; the colours are re-packed only when they change.
struct DScreenQuad {
    DSpace* DS;
    int BlendPreset;
    uint8_t TwoColor;
    DColor Color;
    DColor Color2;
    DTexture* Texture;
    float Intensity;
    DVertexBuffer* Buffer;
    float UMin, VMin, UMax, VMax;
    DColor32 LastColor, LastColor2;
    DScreenVertex Vertices[4];  // what the buffer holds
    bool Dirty;                 // Vertices changed since the last upload

    static DScreenQuad* Create(DSpace* ds);
    void SetUV(float umin, float vmin, float umax, float vmax);
    // The packed colours for the present intensity; false when nothing draws.
    bool UpdateColors();
    void Draw();
    ~DScreenQuad();
    // The portable part of Create: a W x H triangle strip, rectangle 0..1.
    void InitVertices(float width, float height);
};

// ---- portable helpers ----------------------------------------------------------------------------
// Frame-buffer read-back of the visibility tests: how a pixel of the
// marker colour is recognised and how a large flare's count becomes its
// coverage.  `marker` is the colour as the frame buffer stores it; 32-bit
// pixels match in their low 24 bits, 16-bit pixels match its low 16 bits.
bool MarkerPixelMatches(const void* row, int64_t column, bool is32, uint32_t marker);
// Marker pixels among the w x h pixels at `bits`, rows `pitch` bytes apart.
uint32_t CountMarkerPixels(const void* bits, int pitch, int64_t w, int64_t h, bool is32, uint32_t marker);
// (count / area of a disc of diameter side - 5 - 0.2) x 1.25, in 0..1:
// hidden up to 20 % of the disc, rising to fully visible at the whole disc.
float FlareDiscCoverage(uint32_t count, int64_t side);
// The colour moved 20 % of the way to white in negative mode.
DColor NegativeColor(const DFlareSet* set, DColor c);
// One axis-aligned quad of `texture` centred at (cx, cy) with half extents
// (hw, hh), cut at the viewport with its texture coordinates cut in
// proportion; false when nothing was added.
bool AddCutQuad(const DFlareView& view, DQuadBatch* batch, int texture, float cx, float cy, float hw, float hh,
                float z, float rhw, DColor32 color);
// DSpace::ProjectPoint with the view's matrix into its viewport.
int ProjectToView(const DFlareView& view, DVector point, DVector* screen, float* rhw);
