// Shields: glowing patches on an ellipsoid fitted round a ship.
//
// An SShield draws each of its hits (at most 20) as a cap of the unit
// sphere turned toward the hit's direction, scaled to the ship's radius
// and placed by its box, with a frame of an 8 x 4 animated atlas and a
// colour that fades with the hit's age.  A raised shield keeps ten ambient
// hits alive; raising and lowering moves the collapse level between 0 (up)
// and 1 (down, nothing drawn), and patches grow while it is in between.
//
// Resources.  The cap's index buffer never changes and sits in the managed
// pool, so it survives a device reset; the vertex buffer is dynamic in the
// default pool and rewritten (DISCARD) for every hit it draws, so a reset
// that leaves it empty loses nothing.
//
// Ownership.  The ship's shield link is set and cleared by the shield; the
// ship destroys its shield once (see sshipmesh.h).
//
// The hit table, the refill, the collapse and the per-hit draw values are
// free functions below, portable and tested alone (sshieldcore.cpp); the
// object is sshield.cpp.
#pragma once

#include "dmath.h"
#include "sobject.h"

#include <cstdint>

struct DIndexBuffer;
struct DTexture;
struct DVertexBuffer;
struct SShipMesh;

enum {
    SHIELD_MAX_HITS = 20,
    SHIELD_AMBIENT_HITS = 10,
    SHIELD_MAX_GRID = 180,  // (n + 1)^2 vertices stay 16-bit indexable
};

struct SShieldLayer {
    DTexture* Texture;
    DColor ColorA, ColorB;
    float Weight;
};

struct SShieldHit {
    uint8_t Active;
    int32_t Layer;
    float Strength;  // 0 for ambient hits
    DMatrix Orientation;
    DColor Color;
    int32_t FrameOffset;  // 0..31
    float Duration;
    float Age;
    float AnimAge;
};

// The fixed slots with their counters.
struct SShieldHits {
    SShieldHit Slots[SHIELD_MAX_HITS];
    int32_t ActiveHits;
    int32_t StrongHits;
};

// ---- arithmetic -----------------------------------------------------------------------
// The (n + 1)^2 points of the cap of `cap` radians round +Z on the unit
// sphere, row by row.
void ShieldUnitCap(float cap, int n, DVector* out);
// The 6 n^2 indices of the cap's triangle list.
void ShieldCapIndices(int n, uint16_t* out);
// The grid size used: clamped to 1 .. SHIELD_MAX_GRID.
int ShieldGridSize(int n);

// Fills slot `slot` (emptied first when active).  Without a direction the
// orientation is random.
void ShieldHitInit(SShieldHits* hits, int slot, const SShieldLayer* layers, int layer, float strength,
                   const DMatrix* orientation);
void ShieldHitRemove(SShieldHits* hits, int slot);
// The first free slot filled; -1 when all are busy.
int ShieldAddHit(SShieldHits* hits, const SShieldLayer* layers, int layer, float strength,
                 const DMatrix* orientation);
// Keeps ambient hits young and tops them up to SHIELD_AMBIENT_HITS, the
// layer drawn by weight.  Stops when no layer can be drawn or no slot is
// free.  The number of hits added.
// keepYoung: ambient hits already active start their lifetime again (the
// refill of a rising or falling shield); without it only the missing ones are
// added, so a raised shield's hits live out their time and are replaced.
int ShieldRefillHits(SShieldHits* hits, const SShieldLayer* layers, int layerCount, bool keepYoung = true);
// Ages every hit and removes the finished ones (all of them at collapse 1,
// those with strength while collapsing).
void ShieldAgeHits(SShieldHits* hits, float dt, float collapse);

// The collapse level dt later; `down` is set when it reaches 1.
float ShieldCollapseStep(float collapse, bool raised, float dt, float rate, bool* down);
// The flash timer dt later (0 unless the shield is fully up).
float ShieldFlashStep(float timer, float collapse, float dt);

// The atlas frame of a hit and its origin in the atlas.
int ShieldHitFrame(const SShieldHit& hit);
// The hit's packed colour: fade, flash and collapse, times the ship's alpha.
DColor32 ShieldHitColor(const SShieldHit& hit, float collapse, float flash, float shipAlpha);
// The hit's world matrix: its orientation grown by the collapse and the
// flash, times the shield's world matrix.
DMatrix ShieldHitWorld(const SShieldHit& hit, float collapse, float flash, bool flattened, const DMatrix& world);

// The 28-byte vertex of the shield (XYZ | DIFFUSE | SPECULAR | TEX1).
struct SShieldVertex {
    float x, y, z;
    DColor32 Diffuse, Specular;
    float u, v;
};
static_assert(sizeof(SShieldVertex) == 28, "shield vertex layout");
// One hit's vertices: the cap points, its colour, its atlas frame.
void ShieldWriteVertices(const DVector* cap, int n, DColor32 color, int frame, SShieldVertex* out);

// ---- the object -----------------------------------------------------------------------
struct SShield : SObject {
    SShipMesh* Ship;
    uint8_t ImpactExpands;
    float ShieldRadius;
    int32_t LayerCount;
    SShieldLayer* Layers;
    uint8_t Flattened;
    float Rate;
    float FlashTimer;
    uint8_t Raised;
    DMatrix InvWorld;
    float Collapse;
    SShieldHits Hits;
    float CapAngle;
    int32_t GridSize;
    int32_t VertexCount, TriangleCount;
    DVector* UnitCap;
    DVertexBuffer* Vertices;
    DIndexBuffer* Indices;
    float PrevFlashTimer;
    uint8_t DeleteWhenDown;

    using SObject::Init;
    ~SShield() override;
    void SetParent(SObject* parent) override;
    bool Init() override
    {
        Fit();
        return true;
    }
    void Update(float dt) override;
    void PrepareRender() override { Visible = 1; }
    void Draw() override;

    bool Init(SScene* scene, SShipMesh* ship, float capAngle, int gridSize, int layerCount, bool raised);
    bool BuildGeometry();
    void Fit();
    SShieldHit* AddHit(int layer, float strength, const DMatrix* orientation);
    void RefillHits();
};
