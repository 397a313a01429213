// The particle runtime: live particles made from the .prt definitions.
//
// A particle (SParticle) is created from an SParticleDef by an effect, by
// the viewer or by an emitter of another particle.  At creation every
// property of its definition is instantiated: the initial value is drawn
// and each effector becomes a node with its window and its variables fixed,
// so nothing random happens per frame except emission.  Each frame the
// system advances every particle in creation order: effectors are applied,
// the position integrates the velocity, the visuals receive position, size
// and colour, and the emitters spawn children, which are appended to the
// live list and advanced in the same pass.  A dead particle stays listed
// while one of its children lives (children clear their parent's Dead
// flag), so that no child ever points at a freed emitter in normal running.
// At most SPARTICLE_MAX_LIVE particles live at once; emissions beyond that
// are used up without a particle.
//
// Records come from block pools: particles from one pool, effector nodes
// and emitter nodes from three node pools that keep their nodes in one
// in-use list each, so that the nodes of one property instance (or one
// particle's emitters) are a consecutive run: an instance is {first node,
// count, value}.
//
// Visuals.  The core draws nothing itself.  It writes what each visual
// shows into small frame records and hands them to the process-wide table
// ParticleVisuals: the programs bind it to the flare set (sparticles_flares
// .cpp), the tests and benchmarks to the recorder of sparticlesink.h.  With
// no table bound, particles run without visuals.  DFlareSet, DFlare,
// DAniSprite and DStrip are only passed through here, never looked into.
//
// Where the definitions allow a loop without end, the runtime bounds it: an
// emission interval below SPARTICLE_MIN_PERIOD (or distance below
// SPARTICLE_MIN_DISTANCE), from the file or from a particle scale of 0, is
// raised to it; one emitter emits at most SPARTICLE_MAX_EMISSIONS times per
// update and drops the backlog beyond; a maximum count is cut to
// SPARTICLE_MAX_COUNT.
//
// Main thread only.  Portable: no platform header.
#pragma once

#include "dlist.h"
#include "dmath.h"
#include "sparticledef.h"

#include <cstdint>

struct DFlareSet;
struct DFlare;
struct DAniSprite;
struct DStrip;
struct SParticle;
struct SEmitter;

// ---- limits ---------------------------------------------------------------------
const int32_t SPARTICLE_MAX_LIVE = 3000;
const float SPARTICLE_MIN_PERIOD = 1e-4f;    // seconds
const float SPARTICLE_MIN_DISTANCE = 1e-4f;  // world units
const int32_t SPARTICLE_MAX_EMISSIONS = 1000;
const int32_t SPARTICLE_MAX_COUNT = 1000000;

// ---- the visuals seam -------------------------------------------------------------
struct SFlareFrame {
    DVector Position;
    float Size;
    DColor Color;
    DColor ColorB;  // written only with HasColorB
    uint8_t HasColorB;
};

struct SSpriteFrame {
    DVector Position;
    float Clock;     // seconds into the sprite's animation
    float Size;
    float Scale;     // height factor
    float Rotation;  // degrees
    DColor Color;
};

// A plain strip uses Position (tail), Head and FirstRadius; a snake uses
// Position (its emitter), Velocity (of new nodes) and both radii.
struct SStripFrame {
    DVector Position;
    DVector Head;
    DVector Velocity;
    float FirstRadius;
    float SecondRadius;
    DColor Color;
    DColor ColorB;  // written only with HasColorB
    uint8_t HasColorB;
};

struct SSnakeSetup {
    float Period, Attack, Sustain, Decay;
    float TextureScale;
    uint8_t CrossSectCircles;
};

// Every entry must be set.  Create functions return null when the set
// cannot supply the element; the particle then goes without it.
struct SParticleVisuals {
    DFlare* (*CreateFlare)(DFlareSet* set, int32_t type, bool hasColorB, uint32_t flags);
    void (*SetFlare)(DFlare* flare, const SFlareFrame& frame);
    void (*ReleaseFlare)(DFlare* flare);

    // A sprite of an animated-sprite id playing at `frameRate`.
    DAniSprite* (*CreateSprite)(DFlareSet* set, int32_t aniId, float frameRate);
    void (*SetSprite)(DAniSprite* sprite, const SSpriteFrame& frame);
    void (*ReleaseSprite)(DAniSprite* sprite);

    DStrip* (*CreateStrip)(DFlareSet* set, int32_t aniId);
    // Gives a strip its node envelope: it becomes a snake.
    void (*MakeSnake)(DStrip* strip, const SSnakeSetup& setup);
    void (*SetStrip)(DStrip* strip, const SStripFrame& frame);
    void (*SetSnake)(DStrip* strip, const SStripFrame& frame);
    void (*ReleaseStrip)(DStrip* strip);
    // A snake is not released: it stops emitting and frees itself once its
    // nodes have died.  The particle forgets it after this call.
    void (*EndSnake)(DStrip* strip);
};

// The table in force; null: particles have no visuals.
extern const SParticleVisuals* ParticleVisuals;

// ---- records ------------------------------------------------------------------------
struct SScalarNode {
    SScalarNode* next;
    SScalarNode* prev;
    int32_t Type;
    float Start, End;
    float A, B;
    float Exponent;
    uint8_t First;  // 1 until the effector has applied once
};

struct SVectorNode {
    SVectorNode* next;
    SVectorNode* prev;
    int32_t Type;
    float Start, End;
    DVector A, B;
    float Exponent;
    uint8_t First;
};

// A property instance: its effector nodes (a consecutive run in the node
// pool's in-use list) and its current value.
struct SScalarInstance {
    SScalarNode* First;
    int32_t Count;
    float Value;
};

struct SVectorInstance {
    SVectorNode* First;
    int32_t Count;
    DVector Value;
};

// One emitter of a live particle.
struct SEmitter {
    SEmitter* next;
    SEmitter* prev;
    SParticle* Owner;
    const SEmitterDef* Def;
    int32_t Remaining;  // emissions left, with a maximum count
    float TimeToNext;
    float DistanceToNext;
    // The live children it spawned (their SpawnLink hooks): detached when
    // the emitter goes back to its pool.
    DLink* Children;

    void Update(float dt);
    // One emission at `point`, the child's age starting at `offset`.
    void Emit(DVector point, float offset);
};

struct SParticle {
    SParticle* Next;
    SParticle* Prev;
    int32_t RefCount;
    DMatrix EnvMatrix;
    DVector Gravity;
    DVector Wind;
    DFlareSet* FlareSet;
    SEmitter* SpawnEmitter;
    SEmitter* FirstEmitter;
    int32_t EmitterCount;
    const SParticleDef* Def;
    float Lifetime;
    float Scale;
    float Brightness;
    DColor TintA;
    DColor TintB;
    float RateFactor;

    SVectorInstance PositionValue;
    SVectorInstance VelocityValue;

    DFlare* FlareVisual;
    SScalarInstance FlareSize, FlarePulse;
    SVectorInstance FlareColor, FlareColorB;

    DAniSprite* SequenceVisual;
    float SequenceTimeOffset;
    SScalarInstance SequenceSize, SequenceHeightF, SequenceRotation;
    SVectorInstance SequenceColor;
    SScalarInstance SequenceAlpha;

    DStrip* StripVisual;
    SVectorInstance StripEndPosition, StripEndVelocity;
    SScalarInstance StripRadius, StripPulse;
    SVectorInstance StripColor, StripColorB;

    DStrip* SnakeVisual;
    SVectorInstance SnakeNodeVelocity;
    SScalarInstance SnakeStartRadius, SnakeEndRadius;
    SVectorInstance SnakeColor, SnakeColorB;

    float Age;
    uint8_t Dead;
    uint8_t FirstFrame;
    DVector PrevPosition;

    // The hook in SpawnEmitter's chain of children.
    DLink SpawnLink;
    // Everything but the block has been given back (Destroy ran); a holder
    // that still has a reference only frees the block.
    uint8_t Destroyed;

    // A particle of `def` drawing through `set`, spawned by `spawn` or by
    // nobody; null when the pool cannot supply one, when `def` is null or
    // when no particle system exists.  The system holds one reference.
    static SParticle* Create(DFlareSet* set, const SParticleDef* def, SEmitter* spawn);
    void SetTints(const DColor& tintA, const DColor& tintB);
    void Update(float dt);
    // Gives back everything the particle holds (emitters, visuals, effector
    // nodes), detaches its live children and leaves the live list; the
    // block stays.  Runs once.
    void Destroy();
    void AddRef() { ++RefCount; }
    // Drops a reference; at 0 the particle is destroyed and its block freed.
    void Release();
    // Destroys the particle and frees its block at once, whatever its count.
    void Drop();
    // Dead (and without live children) or destroyed.
    bool IsFinished() const { return Dead || Destroyed; }
};

// ---- the system ---------------------------------------------------------------------
struct SParticleSystem {
    int32_t LiveCount = 0;
    uint8_t AlternateFrame = 0;  // toggled by every update with a positive step
    SParticleDefs Defs;
    DList<SParticle, &SParticle::Prev, &SParticle::Next> Live;

    SParticleSystem() = default;
    SParticleSystem(const SParticleSystem&) = delete;
    SParticleSystem& operator=(const SParticleSystem&) = delete;
    // Ends every particle, destroys every definition and clears
    // ParticleSystem when it names this system.
    ~SParticleSystem();

    // Becomes the process-wide system and reads the particle folders.
    void Load();
    int LoadFolder(const char* folder) { return Defs.LoadFolder(folder); }
    SParticleDef* FindDefinition(const char* name) const { return Defs.FindDefinition(name); }
    // One frame: every particle advanced in list order, then the dead ones
    // removed.
    void Update(float dt);
    // Destroys every listed particle; a particle that someone else still
    // holds keeps its block, emptied, until that holder releases it.
    void DestroyAll();
};

extern SParticleSystem* ParticleSystem;

// In-use counts of the node pools (tests and benchmarks read them).
int32_t ParticleScalarNodesInUse();
int32_t ParticleVectorNodesInUse();
int32_t ParticleEmittersInUse();
// Particle blocks handed out and not yet freed (shells included).
int32_t ParticleBlocksInUse();
