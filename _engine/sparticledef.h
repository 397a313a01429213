// Particle definitions: the records read from the .prt files and the
// particle system's name map of them.
//
// A .prt file is a list of PARTICLE blocks.  Every number in a block is a
// constant or a random range; every evolving setting is a property, an
// initial variable followed by time-windowed effectors.  The records are
// plain data read once; the runtime instantiates them per particle.
#pragma once

#include "dcore.h"
#include "dmath.h"
#include "dstring.h"

#include <cfloat>
#include <cstdint>

struct DFile;
struct SParticleDef;

// A constant (Exponent 0: the value is Min) or a range [Min, Max] drawn with
// an exponent, optionally with a random sign.
struct SRandomScalar {
    float Min = 0;
    float Max = 0;
    float Exponent = 0;
    uint8_t RandomSign = 0;
};

struct SRandomVector {
    DVector Min = {0, 0, 0};
    DVector Max = {0, 0, 0};
    float Exponent = 0;
    uint8_t RandomSign = 0;
};

// What a variable reads.
enum {
    PVAR_VALUE = 0,      // its own Value
    PVAR_ENVIRONMENT = 1,
    PVAR_EMITTER = 2,    // the emitting particle
    PVAR_OWN = 3,        // the particle itself
};

// The quantity a reference names (Offset).
enum {
    PQ_GRAVITY = 0,
    PQ_WIND,
    PQ_POSITION,
    PQ_VELOCITY,
    PQ_FLARE_SIZE,
    PQ_FLARE_COLOR,
    PQ_FLARE_COLORB,
    PQ_SEQUENCE_SIZE,
    PQ_SEQUENCE_COLOR,
    PQ_COUNT
};

// A value or a reference, optionally scaled by a (random) factor.
template <typename Random>
struct SVar {
    int32_t Kind = 0;
    Random Value;
    int32_t Offset = 0;
    Random Factor;
};
typedef SVar<SRandomScalar> SScalarVar;
typedef SVar<SRandomVector> SVectorVar;

enum {
    PEFF_CONS = 0,
    PEFF_LERP = 1,
    PEFF_LERPTO = 2,
    PEFF_VEL = 3,
};

// One time-windowed change of a property.
template <typename Var>
struct SEffector {
    int32_t Type = 0;
    float Start = 0;
    float End = FLT_MAX;
    uint8_t ByDuration = 0;
    SRandomScalar Duration;
    Var A;
    Var B;
    float Exponent = 0;
};
typedef SEffector<SScalarVar> SScalarEffector;
typedef SEffector<SVectorVar> SVectorEffector;

// A growable array that grows by three elements at a time.  Append gives the
// new (default-constructed) element, or null when the array is at its limit
// or memory is out.
template <typename T, int32_t Limit>
struct SGrowArray {
    T* Data = nullptr;
    int32_t Count = 0;
    int32_t Capacity = 0;

    SGrowArray() = default;
    SGrowArray(const SGrowArray&) = delete;
    SGrowArray& operator=(const SGrowArray&) = delete;
    ~SGrowArray() { delete[] Data; }

    T* Append()
    {
        if (Count >= Limit)
            return nullptr;
        if (Count == Capacity) {
            T* grown = new T[Capacity + 3];
            if (!grown)
                return nullptr;
            for (int32_t i = 0; i < Count; ++i)
                grown[i] = Data[i];
            delete[] Data;
            Data = grown;
            Capacity += 3;
        }
        return &Data[Count++];
    }
};

// At most this many effectors per property and emitters per particle.
const int32_t MAX_PARTICLE_EFFECTORS = 256;
const int32_t MAX_PARTICLE_EMITTERS = 64;
// Inline EMIT bodies nest at most this deep.
const int MAX_PARTICLE_NESTING = 16;

// An initial variable and its effectors.
template <typename Var>
struct SProp {
    Var Initial;
    SGrowArray<SEffector<Var>, MAX_PARTICLE_EFFECTORS> Effectors;
};
typedef SProp<SScalarVar> SScalarProp;
typedef SProp<SVectorVar> SVectorProp;

// Flare flag bits.
enum {
    PFLARE_NOCOVERTEST = 1,
    PFLARE_BEHIND = 3,  // also no cover test
};

struct SFlareDef {
    int32_t Type = 0;
    uint32_t Flags = 0;
    SScalarProp Size;
    SScalarProp Pulse;
    uint8_t HeatColor = 0;
    uint8_t HasColorB = 0;
    uint8_t HeatColorB = 0;
    SVectorProp Color;
    SVectorProp ColorB;
    float ReflectF = 1.0f;
    SFlareDef();
};

struct SSequenceDef {
    uint8_t Enabled = 0;
    SRandomScalar Type;
    SRandomScalar Fps;
    SRandomScalar StartFrame;
    SScalarProp Size;
    SScalarProp HeightF;
    SScalarProp Rotation;
    uint8_t HeatColor = 0;
    SVectorProp Color;
    SScalarProp Alpha;
    SSequenceDef();
};

struct SStripDef {
    int32_t Type = 0;
    SVectorProp EndPosition;
    SVectorProp EndVelocity;
    SScalarProp Radius;
    SScalarProp Pulse;
    uint8_t HeatColor = 0;
    uint8_t HasColorB = 0;
    uint8_t HeatColorB = 0;
    SVectorProp Color;
    SVectorProp ColorB;
    SStripDef();
};

struct SSnakeDef {
    int32_t Type = 0;
    float Period = 0.1f;
    float Attack = 0.1f;
    float Sustain = 0;
    float Decay = 1.0f;
    SVectorProp NodeVelocity;
    SScalarProp StartRadius;
    SScalarProp EndRadius;
    uint8_t HeatColor = 0;
    uint8_t HasColorB = 0;
    uint8_t HeatColorB = 0;
    SVectorProp Color;
    SVectorProp ColorB;
    float TextureScale = 1.0f;
    uint8_t CrossSectCircles = 0;
};

enum {
    PSHAPE_SPHERE = 0,
    PSHAPE_CONE = 1,
    PSHAPE_CYLINDER = 2,
};

struct SEmitterDef {
    int32_t Shape = 0;
    DMatrix Orientation;  // identity unless cone or cylinder
    SRandomScalar ConeAngle;
    SRandomScalar Radius;
    uint8_t HasMaxCount = 0;
    SRandomScalar MaxCount;
    uint8_t HasPeriod = 0;
    SRandomScalar Period;
    uint8_t HasDistancePeriod = 0;
    SRandomScalar DistancePeriod;
    SRandomScalar Speed;
    SParticleDef* Emit = nullptr;
    uint8_t OwnsEmit = 0;  // an inline EMIT body, destroyed with the emitter

    SEmitterDef();
    ~SEmitterDef();
    SEmitterDef(const SEmitterDef&) = delete;
    // Moves ownership of Emit (used when the emitter array grows).
    SEmitterDef& operator=(SEmitterDef& other);
    void SetEmit(SParticleDef* def, bool owned);
};

struct SParticleDef {
    SRandomScalar Duration;
    SVectorProp Position;
    SVectorProp Velocity;
    SFlareDef Flare;
    SSequenceDef Sequence;
    SStripDef Strip;
    SSnakeDef Snake;
    SGrowArray<SEmitterDef, MAX_PARTICLE_EMITTERS> Emitters;

    SParticleDef();
};

// One node of the name map: an AVL tree ordered by caseless comparison.
struct SParticleNode {
    DString Name;
    SParticleDef* Def = nullptr;
    int32_t Balance = 0;  // right height minus left height
    int32_t Height = 1;
    SParticleNode* Left = nullptr;
    SParticleNode* Right = nullptr;
};

// In-order walk of the name map with an explicit stack.
struct SParticleIterator {
    enum { STACK = 256 };
    SParticleNode* Stack[STACK];
    int Depth = 0;
    explicit SParticleIterator(SParticleNode* root);
    SParticleNode* Next();
};

// Names are cut to this many characters.
const int MAX_PARTICLE_NAME = 255;

// The definitions half of the particle system.
struct SParticleDefs {
    SParticleNode* Root = nullptr;
    int32_t Count = 0;
    // The definition being read, so that it is still owned when a parse
    // is abandoned (the fuzzer's input-error hook does that).
    SParticleDef* Reading = nullptr;

    SParticleDefs() = default;
    SParticleDefs(const SParticleDefs&) = delete;
    SParticleDefs& operator=(const SParticleDefs&) = delete;
    ~SParticleDefs() { Clear(); }

    // Reads every ".prt" file of universe\engine\particles\, then of
    // universe\engine\mod_particles\, through FileSystem.
    void LoadAll();
    // Reads the ".prt" files of one folder; the count of files read.
    int LoadFolder(const char* folder);
    // Reads the PARTICLE blocks of one script up to its end.
    void ParseFile(DFile* file);
    // The definition of a name (caseless), or null.
    SParticleDef* FindDefinition(const char* name) const;
    // Adds a definition under a name; false (and nothing changes) when the
    // name is taken: the first definition of a name wins.
    bool Insert(const char* name, SParticleDef* def);
    // Destroys every definition and the map, and whatever was being read.
    void Clear();
};
