// Effect definitions: one SEfxDef per "EFX" section of the engine's
// configuration, kept by the engine in a table of MAX_EFX_DEFS.  An effect
// instance copies a record whole and builds its components from the
// blocks: a flare, an animated sprite, a strip, a snake, a combustion
// emitter, sparks, a ring, a screen flash, a sound, a particle system and
// optionally a linked second effect.
//
// Grammar (keywords caseless; a block is closed by its own keyword again or
// by the end of the file; keywords inside a block come in any order and the
// last value wins):
//   "EFX" id  { Link int | NoModColor | Particle "name" scale
//              | FLARE ... FLARE | ANI ... ANI | ... | SOUND ... SOUND }  "EFX"
// A colour is three plain numbers and gets alpha 1; a flag is the bare
// keyword; "Multiply" count spread scale-variation delay-variation.
//
// Guards: the particle name must fit its field, the [first, last] ranges of
// ANI Index, STRIP Ani and SOUND Index must lie in their tables with last 0
// or not below first, and Multiply counts are clamped to [0,
// MAX_EFX_MULTIPLY].  Errors end the program through DFile::InputError.
//
// The record follows the original field order; with 32-bit pointers it is
// 576 bytes, on x64 the two pointers make it larger.
#pragma once

#include "dmath.h"

#include <cstdint>

struct DFile;
struct SParticleDef;

enum {
    MAX_EFX_DEFS = 400,        // ids 1..399
    EFX_PARTICLE_NAME = 52,
    MAX_EFX_MULTIPLY = 100,
    EFX_ANI_IDS = 60,          // sprite and animated-texture ids 0..59
    EFX_SOUND_IDS = 300,       // sound ids 0..299
    EFX_KEYWORD = 104,         // the word buffer of the block parsers
};

// Looks a particle definition up by name (caseless); null when none.
typedef SParticleDef* (*SParticleFinder)(const char* name);

struct SEfxMultiply {
    int32_t Count;
    float Spread;
    float ScaleVariation;
    float DelayVariation;
    bool Parse(DFile* file);
};

struct SEfxFlareDef {
    int32_t Type;
    uint8_t NoZTest;
    uint8_t Behind;
    uint8_t Distant;
    uint8_t Flag20;  // flare flag bit 0x20: no keyword sets it
    float Size;
    DColor Color;
    DColor ColorB;
    float Heat;
    float HeatB;
    uint8_t Planck;
    float RFactor;
    float Delay, Attack, Sustain, Decay;
    float PulseFactor;
    float ShakeFactor;  // the value read times 100000
    SEfxMultiply Multiply;
    bool Parse(DFile* file);
};

struct SEfxAniDef {
    int32_t First, Last;
    float Speed;
    float Size;
    DColor Color;
    float Delay;
    SEfxMultiply Multiply;
    bool Parse(DFile* file);
};

struct SEfxStripDef {
    int32_t Texture;
    int32_t AniFirst, AniLast;
    float AniSpeed;
    float Length;
    float Radius;
    DColor Color;
    DColor ColorB;
    float Heat;
    float HeatB;
    uint8_t Planck;
    uint8_t Additive;
    float Delay, Attack, Sustain, Decay;
    float PulseFactor;
    SEfxMultiply Multiply;
    bool Parse(DFile* file);
};

struct SEfxSnakeDef {
    int32_t Texture;
    float TexScale;
    uint8_t CrSect;
    float Period;
    float Speed;
    float SRadius;
    float ERadius;
    DColor Color;
    DColor ColorB;
    float Heat;
    float HeatB;
    uint8_t Planck;
    uint8_t Additive;
    float Delay, Attack, Sustain, Decay;
    float NodeAtt, NodeSus, NodeDec;
    bool Parse(DFile* file);
};

struct SEfxCombustDef {
    float Size;
    float Intensity;
    float Spread;
    float Heat;
    float Delay, Attack, Sustain, Decay;
    bool Parse(DFile* file);
};

struct SEfxSparkDef {
    int32_t Count;
    float Heat;
    float HeatDecay;
    float MinSpeed;
    float MaxSpeed;
    bool Parse(DFile* file);
};

struct SEfxRingDef {
    DColor Color;
    float Delay;
    float Speed;
    uint8_t Reverse;
    bool Parse(DFile* file);
};

struct SEfxFlashDef {
    int32_t Type;
    float Radius;
    DColor Color;
    float Heat;
    float Delay, Attack, Sustain, Decay;
    float PulseFactor;
    bool Parse(DFile* file);
};

struct SEfxSoundDef {
    int32_t First, Last;
    float Level;
    float Delay;
    bool Parse(DFile* file);
};

struct SEfxDef {
    int32_t Id;    // 0 = undefined
    int32_t Link;  // id of the linked effect, 0 = none
    SEfxDef* LinkDef;
    uint8_t NoModColor;
    char ParticleName[EFX_PARTICLE_NAME];
    SParticleDef* Particle;
    float ParticleScale;
    SEfxFlareDef Flare;
    SEfxAniDef Ani;
    SEfxStripDef Strip;
    SEfxSnakeDef Snake;
    SEfxCombustDef Combust;
    SEfxSparkDef Spark;
    SEfxRingDef Ring;
    SEfxFlashDef Flash;
    SEfxSoundDef Sound;

    // Writes the defaults; every other byte stays as it is.
    void SetDefaults();
    // The body of an EFX section after its id; `find` resolves Particle
    // names (null: no particle is defined).
    bool Parse(DFile* file, SParticleFinder find);
};

// Reads the next keyword of a block (an identifier; the end of the file
// allowed) into a word buffer of `capacity` bytes.  False when the block
// ends: the read position has reached the end of the file, or the word is
// the block's own keyword `block` (caseless).
bool ReadBlockKeyword(DFile* file, char* word, uint32_t capacity, const char* block);
