// Blinking meshes: position lights at the mesh's "blink" point sets.
//
// An SBlinkMesh is a mesh object that makes one SBlinkLight per "blink"
// point set and mesh item drawing the set's part.  A light holds one flare
// per point of its set and runs its own clock over an on + off period
// starting at a random phase: its flares are lit for the last `on` seconds
// of every period (or, with a pattern, while the mesh's pattern says so).
// A set whose on + off period is not above 0 has no timing and gets no
// light.
//
// The timing is free functions below, portable and tested alone
// (sblinkcore.cpp); the objects are sblink.cpp.
#pragma once

#include "smeshobject.h"

#include <cstdint>

struct DFlare;
struct DMeshPoint;

// ---- timing ---------------------------------------------------------------------------
// A period of on + off seconds is usable when it is finite and above 0.
bool BlinkPeriodUsable(float on, float off);
// The phase a light starts at for a random draw r (0..32767).
float BlinkStartPhase(int r, float on, float off);
// The phase dt seconds later, in [0, on + off).
float BlinkAdvance(float phase, float dt, float on, float off);
// Lit for the last `on` seconds of every period.
inline bool BlinkPhaseLit(float phase, float off) { return phase >= off; }

// The pattern's clock: one step when the timer has run out.  '1' lights
// for 0.15 s, '2' for 0.5 s, anything else is dark for 1.0 s; every lit
// spell is followed by 0.15 s dark.  An empty pattern stays dark.
struct SBlinkPattern {
    const char* Text;
    int32_t Cursor;
    float Timer;
    uint8_t On;
};
void BlinkPatternStep(SBlinkPattern* p, float dt);

// ---- the objects ----------------------------------------------------------------------
struct SBlinkMesh;

struct SBlinkLight : SObject {
    SBlinkMesh* Owner;
    SBlinkLight* next;
    SMeshItem* Item;
    const DMeshPoint* Set;
    DColor Color;
    float OffTime;
    float OnTime;
    DFlare** Flares;
    uint32_t FlareCount;
    float Phase;
    uint8_t Lit;

    using SObject::Init;
    ~SBlinkLight() override;
    bool Init() override { return true; }
    void Update(float dt) override;
    void PrepareRender() override { Visible = 1; }
    void Draw() override;

    bool Init(SBlinkMesh* owner, SMeshItem* item, const DMeshPoint* set);
};

struct SBlinkMesh : SMeshObject {
    SObjectChain<SBlinkLight> Lights;
    uint8_t LampFlag;
    char* PatternText;  // nothing in this program sets one
    SBlinkPattern Pattern;

    using SMeshObject::Init;
    ~SBlinkMesh() override;
    void Update(float dt) override;

    bool Init(SScene* scene, SObject* parent, DMesh* mesh, bool lamps, int32_t typeId);
    // Whether the lights are lit now (pattern or lamp flag) at `phase`.
    bool LightLit(const SBlinkLight* light) const;
};

// True for a point whose kind is `kind`, letters compared caselessly.
bool MeshPointIs(const DMeshPoint* point, const char* kind);
