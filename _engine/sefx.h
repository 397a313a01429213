// Effect instances: the live form of one effect definition (SEfxDef).
//
// An SEfx is a scene object that copies its definition whole, takes the
// components the definition asks for (a flare, an animated sprite, a strip
// and a snake from its flare set, a combustion emitter, sparks, an
// expanding ring, a screen flash, a sound, a particle system, a linked
// effect and randomised copies), drives them every frame through their
// envelopes from its own clock, draws what no other renderer draws (the
// ring and the sparks) and goes back to its scene's pool of spare
// instances once everything has died away.  Nothing is freed while the
// scene lives, so a warm pool makes new effects without a heap allocation
// (a fresh spark array is the exception when a definition asks for more
// sparks than the instance held before).
//
// Lifetime.  A new effect holds one reference, which its own final release
// gives up when it has finished and its children are gone; an owner that
// keeps a pointer adds a reference and releases it when done.  The final
// release is made once (Released), and a release of an instance already
// reset into the pool is refused, so the pool never holds an instance
// twice.  A combustion emitter holds a reference on each of its spawns and
// gives every one back when it is destroyed.
//
// Links.  Init creates the linked definition as a child.  The definitions
// refuse link cycles when they are read; creation also walks its own chain
// of links and leaves out a link that is already on it, so that a table
// built by other means cannot recurse without end.
//
// Bounds.  SPARK counts and Multiply counts are cut to EFX_MAX_SPARKS and
// MAX_EFX_MULTIPLY; a spark array that cannot be allocated gives no
// sparks.  A ring whose mesh could not be built is done at once.
//
// The arithmetic (envelopes, tints, colours, spark and ring values, the
// combustion spawn) is free functions below, portable and tested alone;
// sefx.cpp is the object; sefx9.cpp draws the ring and the sparks.
#pragma once

#include "dmath.h"
#include "sefxdef.h"
#include "sobject.h"

#include <cstdint>

struct DAniSprite;
struct DFlare;
struct DFlareSet;
struct DStrip;
struct DVertexBuffer;
struct SCombustEmitter;
struct SParticle;
struct SScene;
struct SSoundChannel;

enum {
    EFX_MAX_SPARKS = 4096,
    EFX_MAX_LINK_DEPTH = 64,  // links followed from one creation
    // Display_Flags bits read by effects.
    EFX_DISPLAY_SNAKES = 0x200,
    EFX_DISPLAY_COMBUSTION = 0x400,
    EFX_DISPLAY_PARTICLES = 0x800,
    FVF_SPARK_VERTEX = 0x42,  // XYZ | DIFFUSE
};

// ---- arithmetic ---------------------------------------------------------------------
enum { ENVELOPE_DONE = 0, ENVELOPE_WAITING = 1, ENVELOPE_ACTIVE = 2 };
struct SEfxEnvelope {
    int State;
    float Level;  // 0 unless active
};
// Delay, attack, sustain, decay at time t; a negative decay holds level 1
// forever after the attack.
SEfxEnvelope EfxEnvelope(float t, float delay, float attack, float sustain, float decay);

// Blends c toward its luminance times the tint colour by tint.a (0: off).
DColor EfxTint(const DColor& c, const DColor& tint);
// ColorFromTemperature, then the tint, then RGB times brightness.
DColor EfxComponentColor(float level, const DColor& base, float heat, bool planck, const DColor& tint,
                         float brightness);

struct SEfxSpark {
    DVector Velocity;
    float StreakTime;  // 0.05 .. 0.1 s
    float HeatDecay;
};
struct SSparkVertex {
    float x, y, z;
    DColor32 Color;
};
static_assert(sizeof(SSparkVertex) == 16, "spark vertex layout");

// Sparks still hot at `time`.
int32_t EfxSparksHot(const SEfxSpark* sparks, int32_t count, const SEfxSparkDef& def, float time);
// Count capped to EFX_MAX_SPARKS (0 below 0).
int32_t EfxSparkCount(int32_t count);
// Draws one spark from the generator (direction, speed, streak, decay).
SEfxSpark EfxMakeSpark(const SEfxSparkDef& def);
// The two vertices of every spark at `time`; the number of sparks still
// hot (0: the sparks are done).
int32_t EfxWriteSparks(const SEfxSpark* sparks, int32_t count, const SEfxSparkDef& def, float time, float scale,
                       const DColor& tintB, float brightness, SSparkVertex* out);

struct SEfxRingFrame {
    bool Running;  // the unreversed radius is below 10000
    bool Drawn;    // radius above 0
    float Radius;
    DColor Color;
};
SEfxRingFrame EfxRingFrame(const SEfxRingDef& def, float time, float scale, const DColor& tintB,
                           float brightness);

// The definition of one combustion spawn: defaults, then the flare and
// sprite values of the emitter's size, heat and rate.
void EfxCombustSpawnDef(SEfxDef* def, float size, float heat, float rate);
// The spawn's velocity direction from the emitter's direction and spread.
DVector EfxCombustDirection(DVector direction, float spread);

// ---- the objects ---------------------------------------------------------------------
struct SEfx : SObject {
    DFlareSet* FlareSet;
    SEfx* Prev;  // a combustion emitter's spawn list
    SEfx* Next;  // also the scene pool's chain
    SObject* EndObject;
    SEfxDef Def;
    float Scale;
    float Intensity;
    float Brightness;
    float SoundFactor;
    DColor TintA, TintB;
    DVector EndPosition;
    DVector Velocity;
    DVector EndVelocity;
    DVector SnakeDirection;
    uint8_t StripDirectionMode;
    float StripStartFraction, StripEndFraction;
    float SnakeRateFactor;
    SParticle* Particle;
    float Time;
    uint8_t Ending;
    float Shake;
    uint8_t SparksDone, RingDone;
    uint8_t Released;
    DVector Offset;
    float ScaleFactor;
    DVector PrevPosition;
    uint8_t PrevValid;
    DFlare* Flare;
    DAniSprite* Sprite;
    DStrip* Strip;
    DStrip* Snake;
    SCombustEmitter* Combust;
    SEfxSpark* Sparks;
    int32_t SparkCount;
    int32_t SparkCapacity;  // the array is kept across pooling
    DVertexBuffer* SparkVtxs;
    int32_t SparkVtxCapacity;
    SSoundChannel* Channel;
    uint8_t SoundPlayed;
    uint8_t Pulse;
    uint8_t InPool;
    int8_t FlashState;
    uint8_t RingReady;   // the ring's texture and mesh exist
    float CombustLevel;  // the combustion envelope's last level
    SCombustEmitter* SpawnOwner;  // the emitter whose spawn list holds it

    ~SEfx() override;
    int32_t Release() override;
    bool Init() override;
    void Update(float dt) override;
    void Draw() override;

    static SEfx* Create(SScene* scene, const SEfxDef* def, float scale, const DVector* position,
                        DFlareSet* flares);
    static SEfx* CreateByIndex(SScene* scene, int index, float scale, const DVector* position,
                               DFlareSet* flares);
    void SetActive(bool on);
    void CreateParticle();
    void DropParticle();
    void Finish();
    // Gives every component back and clears every field but the child list.
    void Reset();

    // Internals shared by sefx.cpp and sefx9.cpp.
    static SEfx* FromPool(SScene* scene);
    void BaseInit(SScene* scene, DFlareSet* flares, float scale);
    bool MakeCopies(const SEfxDef& d, const SEfxMultiply& m);
    void UpdateFlash();
    void FinalRelease();
    void ReleaseComponents();
    bool HasChildren() const;
};

struct SCombustEmitter : SObject {
    typedef DList<SEfx, &SEfx::Prev, &SEfx::Next> SpawnList;
    float CombustSize;
    float Intensity;
    float Spread;
    float Heat;
    float Brightness;
    float Rate;
    DColor TintA, TintB;
    DVector Velocity;
    DVector Direction;
    float Timer;
    SpawnList* Spawns;

    ~SCombustEmitter() override;
    bool Init() override { return true; }
    void Update(float dt) override;
    bool Init(SScene* scene);
    void Spawn();
};

// What effects take from the device and the application frame; every entry
// may be null (the native build and its tests bind none, and then nothing is
// drawn, the panel mode is 0 and every frame is a first sub-frame).
// BindEfxDevice (sefx9.cpp) binds them in the programs.
struct SEfxHooks {
    int (*PanelMode)(SEfx* effect);
    bool (*FirstSubFrame)();
    // Makes sure the spark buffer holds `count` sparks; false when it cannot.
    bool (*SparkBuffer)(SEfx* effect, int32_t count);
    void (*ReleaseSparkBuffer)(SEfx* effect);
    // Loads the ring's texture and mesh on first use; false when they
    // cannot be made (the ring is then done at once).
    bool (*RingAssets)(SEfx* effect);
    void (*DrawRing)(SEfx* effect, const SEfxRingFrame& frame);
    // Writes and draws the sparks; the number still hot.
    int32_t (*DrawSparks)(SEfx* effect);
};
extern SEfxHooks EfxHooks;
void BindEfxDevice();

// Links an effect pool's chain (the scene walks it when it is destroyed).
SObject* EfxPoolNext(SObject* effect);
