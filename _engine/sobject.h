// Scene objects: the counted base of everything that lives in a scene.
//
// An SObject sits in two intrusive lists at once: the scene's object list
// (update and draw order) and its parent's child list.  The world matrix is
// Local x parent's World, recomputed by Update only when something changed:
// a forced or notifying object, a parent whose world changed this update,
// a switch of UseParentMatrix, or a Local that differs bitwise from the one
// of the last recompute.  Objects are allocated zeroed, so every field not
// set by Init starts at zero.
//
// The scene container (SScene, sscene.h) holds the lists, the id counter
// and the list-changed flag that restarts its running update scan.
#pragma once

#include "dlist.h"
#include "dmath.h"

#include <cstdint>

struct DSpace;
struct SObject;
struct SScene;
struct SVolume;

// Type ids handed to SObject::Init.
enum : int32_t {
    OBJ_MESH_ITEM = 11,
    OBJ_EFFECT = 20,
    OBJ_COMBUSTION = 21,
    OBJ_COSMIC_SKY = 34,
    OBJ_PLANET = 63,
    OBJ_BLINK_LIGHT = 71,
    OBJ_BOOSTER_FLAME = 73,
    OBJ_SHIELD = 90,
    OBJ_SHIP = 100,
    OBJ_CANNON = 111,
};

// The high bits of every scene-assigned object id.
enum : uint32_t { OBJECT_ID_BASE = 0xF0000000u };

struct SObject {
    DSpace* Device;
    SScene* Scene;
    SObject* ScenePrev;
    SObject* SceneNext;
    SObject* Parent;
    SObject* SiblingPrev;
    SObject* SiblingNext;
    typedef DList<SObject, &SObject::SiblingPrev, &SObject::SiblingNext> ChildList;
    ChildList* Children;
    int32_t TypeId;
    uint32_t Id;
    SVolume* Volume;
    int32_t RefCount;
    uint8_t Active;
    uint8_t InheritVisibility;
    uint8_t InheritAlpha;
    uint8_t FollowCamera;
    uint8_t UseParentMatrix;
    DMatrix Local;
    uint8_t Scaled;
    uint8_t ForceUpdate;
    uint8_t NotifyTransform;
    DMatrix World;
    uint8_t WorldChanged;
    uint8_t WorldScaled;
    DVector Position;
    float Size;
    float ProjectedSize;
    float Distance;
    uint8_t Visible;
    uint8_t DrawAsPoint;
    DColor Color;
    float Alpha;
    uint8_t InEnvMap;
    uint8_t CastsShadow;
    uint8_t UpdatedThisFrame;
    uint8_t PrevUseParentMatrix;
    DMatrix PrevLocal;

    // Slots in this order: destroy, Release, SetParent, Init, Update,
    // OnTransformChanged, PrepareRender, Draw.
    virtual ~SObject();
    virtual int32_t Release();
    virtual void SetParent(SObject* parent);
    virtual bool Init();
    virtual void Update(float dt);
    virtual void OnTransformChanged() {}
    virtual void PrepareRender() {}
    virtual void Draw() {}

    // Links the object into the scene (and under `parent`) and gives it
    // its id and starting state.  Always true.
    bool Init(SScene* scene, SObject* parent, int32_t typeId);
    bool InitTree();
    void DrawTree();
    // True when `other` is this object or one of its ancestors.
    bool IsSelfOrAncestor(const SObject* other) const;
};

// Volume slots in this order: destroy, Contains, IntersectRay, Intersects,
// Load, Save.
struct SVolume {
    enum { RECORD_SIZE = 13 };

    SScene* Scene;
    SVolume* ScenePrev;
    SVolume* SceneNext;
    SObject* Owner;
    int32_t Attached;
    uint8_t RandomPoint;
    DVector Center;

    virtual ~SVolume();
    virtual bool Contains(DVector point);
    virtual bool IntersectRay(DVector origin, DVector direction, float* t);
    virtual bool Intersects(SVolume* other);
    virtual bool Load(struct DStream* stream, SObject* owner);
    virtual bool Save(struct DStream* stream);

    void Attach(SObject* owner);
    // The 13-byte record; false when it is short or its random-point byte
    // is neither 0 nor 1.
    bool ReadRecord(const uint8_t* bytes, uint32_t size);
    void WriteRecord(uint8_t* out) const;
};

struct SEllipsoidVolume : SVolume {
    enum { RECORD_SIZE = 141 };

    DMatrix SphereToWorld;
    DMatrix WorldToSphere;

    bool Contains(DVector point) override;
    bool IntersectRay(DVector origin, DVector direction, float* t) override;
    bool Load(struct DStream* stream, SObject* owner) override;
    bool Save(struct DStream* stream) override;

    bool ReadRecord(const uint8_t* bytes, uint32_t size);
    void WriteRecord(uint8_t* out) const;
};
