// Mesh scene objects: one shared DMesh placed in a scene.
//
// An SMeshObject makes one SMeshItem child per mesh node (nodes whose name
// holds a "#" get none), plays up to 20 of the mesh's animation sequences,
// decides each frame whether it is drawn in detail, as a point by the scene
// or not at all, and hands the mesh its per-draw parameters.  The items do
// the drawing: each draws its node's part, then the node's damage decals,
// and in the shadow passes the reduced draws.
//
// The sequence slots (SSequenceSlot with its start, stop and step) build
// without a device (smeshobject_seq.cpp); the objects themselves draw
// (smeshobject.cpp, sdamagedecal.cpp).
#pragma once

#include "dmesh.h"
#include "sobject.h"
#include "sscene.h"

#include <cstdint>

struct DDynIndexBuffer;
struct DDynVertexBuffer;
struct DTexture;
struct SMeshItem;
struct SMeshObject;
struct SDamageDecal;
struct SEnvMap;
struct SShadowMap;

// The decals' switch in Display_Flags.
enum : uint32_t { DISPLAY_DAMAGE_DECALS = 0x2000 };

// A sequence slot: where one of the mesh's sequences stands and how it moves.
struct SSequenceSlot {
    uint8_t Active;
    uint8_t Reverse;
    uint8_t Wrap;
    float Target;
    float Rate;        // 0..1, multiplies the time step
    float RateChange;  // per second
    float Time;        // 0..length
};

// Starts (or continues) a slot: a target of FLT_MAX or more means 0 when
// reversing, else the length; a ramp time above 0 lets the rate rise from
// where it stands, else the rate is 1 at once.  The time stays.
void StartSequenceSlot(SSequenceSlot* slot, float length, bool reverse, bool wrap, float target, float rampTime);
// Stops a slot: with a ramp time above 0 it slows to a stop, else at once.
void StopSequenceSlot(SSequenceSlot* slot, float rampTime);
// One update step of an active slot over a sequence of `length` seconds.
// A wrapping slot over a length that is not above 0 (or not finite) stays
// at its start.
void StepSequenceSlot(SSequenceSlot* slot, float dt, float length);

struct SDamageDecal {
    // One decal point's state.
    struct Point {
        float U, V;
        float Level;      // 0, or 0.9..1.0 once burning
        int32_t Vertex;   // -1: not yet in the vertex buffer
        uint8_t Burning;
    };
    // The 28-byte vertex: position, diffuse, specular, u, v.
    struct Vertex {
        float x, y, z;
        uint32_t Diffuse, Specular;
        float u, v;
    };

    DSpace* Device;
    int32_t Key;
    SMeshItem* Item;
    DMeshLod* Group;
    SDamageDecal* next;
    DTexture* Texture;
    int32_t BlendKind;
    uint32_t Color;
    Point* Points;
    uint8_t* Emitted;  // one flag per decal triangle
    int32_t BurntCount;
    DDynVertexBuffer* VertexBuffer;
    DDynIndexBuffer* IndexBuffer;
    float LastLevel;
    // System copies of what the device buffers hold, so that a device reset
    // (which leaves the dynamic buffers empty) loses no burnt geometry.
    Vertex* Vertices;
    uint16_t* Indices;
    int32_t VertexCount, IndexCount;
    uint8_t Dirty;
    struct ResetWatch* Watch;

    ~SDamageDecal();
    bool Init(SMeshItem* item, DMeshLod* group, const char* textureName, float scale, float uOffset,
              float vOffset);
    void SetLevel(float level);
    void Reset();
    void Rebuild();
    void Draw();
};

struct SMeshItem : SObject {
    SMeshObject* Owner;
    SMeshItem* next;
    DMeshNode* Node;
    SObjectChain<SDamageDecal>* Decals;

    using SObject::Init;
    ~SMeshItem() override;
    void Update(float dt) override;
    void PrepareRender() override;
    void Draw() override;

    bool Init(SMeshObject* owner, DMeshNode* node);
};

struct SMeshObject : SObject {
    DVector BoundsMin, BoundsMax;
    DMatrix BoxMatrix;
    DMatrix InvBoxMatrix;
    float Radius;
    DVector ScreenMin, ScreenMax;
    float ScreenExtent;
    uint8_t WorldToBoxValid, BoxToWorldValid, InvWorldValid;
    DMatrix InvWorld, BoxToWorld, WorldToBox;
    DVector WorldBoxCenter;
    DMesh* Mesh;
    SObjectChain<SMeshItem> Items;
    float LampLevel;
    int32_t ForcedLod;
    uint8_t CullCcw, ZTest, ZWrite, Lighting, Lit, Glow;
    SEnvMap* EnvMap;
    SShadowMap* ShadowMap;
    SSequenceSlot Sequences[MESH_MAX_SEQUENCES];
    uint8_t SequencesRunning;
    uint8_t DetailComputed;
    uint8_t Detailed;
    uint8_t OpaqueDetailed;
    float DetailFade;
    uint8_t ShowCheckMarkers;
    float MarkerPhase;

    ~SMeshObject() override;
    bool Init() override;  // InitBounds
    void Update(float dt) override;
    void PrepareRender() override;
    void Draw() override;

    bool Init(SScene* scene, DMesh* mesh, SObject* parent, int32_t typeId);
    // The mesh's sequence count, bounded by the 20 slots.
    int SequenceSlots() const;
    bool PlaySequence(int index, bool reverse, bool wrap, float target, float rampTime);
    bool PlaySequencesByName(const char* name, bool reverse, bool wrap, float rampTime);
    bool StopSequencesByName(const char* name, float rampTime);
    void SetCastsShadow(bool on);
    bool CreateDamageDecals(int key, const char* textureName, float scale, int blendKind, uint32_t color,
                            float uOffset, float vOffset);
    void SetDamage(int key, float level);

    bool InitBounds();
    void ExtendBoundsByPoint(DVector p);
    void ExtendBounds(const DMatrix& m);
    void UpdateTransform(float dt);
    const DMatrix& GetBoxMatrix();
    DVector GetBoxCenter() const { return WorldBoxCenter; }
    const DMatrix& GetInverseWorldMatrix();
    const DMatrix& GetWorldToBoxMatrix();
    void ComputeVisibility();
    void ComputeDetailFade();
};
