// Booster meshes: engine flames at the mesh's booster surfaces and
// "boosters" point pairs, lit by the ship's acceleration.
//
// An SBoosterMesh is a blinking mesh with one SBoosterFlame per booster
// surface (option byte 1, a triangle list) and one per pair of points in a
// "boosters" point set.  Every frame each flame turns its direction by the
// ship's rotation and takes a level from the acceleration and velocity
// along it: a surface flame tints its surface with a flickering heat
// colour, a point flame drives an effect made from the mesh's flame
// definition.  An optional glow effect follows the world box centre while
// there is thrust.
//
// Effects.  A flame keeps its effect by a reference of its own, added when
// it makes it; letting it go ends the effect and gives that reference back
// (one Release), so an effect whose envelopes end stays out of the scene's
// pool while the flame still writes to it, and goes there once the flame
// and its own final release are both done.  An effect that ended on its
// own is let go and made again on the next burning frame.
//
// Bounds.  A booster surface whose triangles index outside the mesh's
// index or vertex arrays gets no flame; a zero direction stays zero.
//
// The levels, directions and colours are free functions below, portable
// and tested alone (sboostercore.cpp); the objects are sbooster.cpp.
#pragma once

#include "sblink.h"
#include "sefxdef.h"

#include <cstdint>

struct SEfx;

// ---- arithmetic -----------------------------------------------------------------------
// The direction of a booster surface: the sum of its triangles' unit
// normals ((c - b) x (b - a)), normalised.  False when the surface is not
// a triangle list with triangles inside the mesh's arrays.
bool BoosterSurfaceDirection(const DMesh* mesh, const DMeshSurface* surface, DVector* direction);

// A flame's level before the boost: 1 for a main flame at full thrust;
// otherwise (d . acceleration) / divisor, plus (d . velocity) / (divisor x
// 10) for a main flame or one moving forward; at most 1.  A level at or
// below 0 comes back as 0 with `burning` false.
float BoosterFlameLevel(DVector d, DVector acceleration, DVector velocity, float divisor, bool main,
                        bool fullThrust, bool* burning);

// The flicker phase dt later, in [0, 2), and the flicker factor 0.5 .. 1.
float BoosterFlickerStep(float phase, float dt, float level);
inline float BoosterFlickerFactor(float phase) { return ((phase < 1.0f ? phase : 2.0f - phase) + 1.0f) * 0.5f; }
// A surface flame's colour at `level` before the flicker: the heat ramp
// (or the Planck table) between 0.7 HeatB and HeatB, else Color over ColorB.
DColor BoosterSurfaceColor(const SEfxFlareDef& flare, float level);

// ---- the objects ----------------------------------------------------------------------
struct SBoosterMesh;

struct SBoosterFlame : SObject {
    SBoosterMesh* Owner;
    SBoosterFlame* next;
    DMeshSurface* Surface;  // null for a point flame
    DVector LocalPosition;
    DVector LocalDirection;
    float FlameSize;
    uint8_t Main;
    uint8_t Aux;
    uint8_t Emitter;
    DColor FlameColor;
    const SEfxDef* CurrentDef;
    SEfx* Effect;
    uint8_t Idle;
    float IgnitionTimer;
    float FlickerPhase;

    using SObject::Init;
    ~SBoosterFlame() override;
    bool Init() override { return true; }
    void Update(float dt) override;

    bool Init(SBoosterMesh* owner);
    // Gives the effect back (the flame's own reference).
    void DropEffect();
    // Burning without effect, idle, black.
    void GoDark();
};

struct SBoosterMesh : SBlinkMesh {
    SObjectChain<SBoosterFlame> Flames;
    DColor TintA, TintB;
    float Power;
    float ThrustDivisor;
    uint8_t AuxEngines;
    float Boost;
    uint8_t EmittingBoosters;
    DVector SnakeDrift;
    const SEfxDef* FlameDef;
    const SEfxDef* GlowDef;
    float FlameEffectScale;
    float GlowScale;
    uint8_t FullThrust;
    SEfx* GlowEffect;
    int32_t VelocityWarmUp;
    DMatrix Rotation;
    uint8_t TrackVelocity;
    DVector Velocity;
    DVector Acceleration;
    float ThrustRequest;
    float Thrust;
    DVector PrevPosition, PrevVelocity;
    const SEfxDef* CurrentGlowDef;
    float ShipRadius;
    DVector ImpactPoints[2];

    using SBlinkMesh::Init;
    ~SBoosterMesh() override;
    void Update(float dt) override;
    void Draw() override;

    bool Init(SScene* scene, DMesh* mesh, bool lamps, bool pointBoosters, int32_t typeId);
    void DropGlow();
};

// Ends an effect held by a flame or a mesh and gives its reference back.
void ReleaseHeldEffect(SEfx** effect);
