// The scene container: the list of scene objects with its restartable
// update scan, the camera shake, the render passes (opaque objects, far
// objects gathered as points, translucent objects, the two stencil-shadow
// passes), the box test of the mesh objects, and what the scene owns: the
// flare set, the collision volumes, the pool of spare effect instances and
// the growable point buffer.
//
// The list walk, the shake, the box test's projection and the chains build
// without a device (sscene.cpp, natively too); what draws or owns device
// buffers is sscene9.cpp's.  The native build links sscene_null.cpp in its
// place: a scene without a device makes no flare set and no point buffer,
// and its render and box test draw and project nothing.
#pragma once

#include "dlist.h"
#include "dmath.h"
#include "sobject.h"

#include <cstdint>

struct DDynVertexBuffer;
struct DFlareSet;
struct DSpace;
struct SEngine;

// A singly linked chain of scene objects through a next field of the element
// class (mesh items, decals, blink lights, booster flames).  Remove walks
// the chain and leaves it alone when the element is not in it.
template <class T, T* T::*Next = &T::next>
struct SObjectChain : DSList<T, Next> {
    // Removes and destroys every element, first to last.
    void DeleteAll()
    {
        while (this->count != 0 && this->head) {
            T* e = this->head;
            this->Remove(e);
            delete e;
        }
    }
};

// The spare effect instances, chained through their pool link.  The effect
// code that fills the pool also says how the chain is walked.
struct SEffectPool {
    SObject* first;
    int32_t count;
    SObject* (*Next)(SObject* effect);
};

// The point vertex: position and ARGB colour (fixed-function format 0x42).
struct SPointVertex {
    float x, y, z;
    uint32_t Color;
};
static_assert(sizeof(SPointVertex) == 16, "point vertex layout");

enum { SCENE_POINT_GROWTH = 100 };

struct SScene {
    typedef DList<SObject, &SObject::ScenePrev, &SObject::SceneNext> ObjectList;
    typedef DList<SVolume, &SVolume::ScenePrev, &SVolume::SceneNext> VolumeList;

    DSpace* Device;
    SEngine* Engine;
    DFlareSet* Flares;
    ObjectList* Objects;
    VolumeList* Volumes;
    SEffectPool* EffectPool;
    int32_t ObjectCounter;
    float TimeScale;
    uint8_t ShakeEnabled;
    uint8_t EnvPass;
    uint8_t ShadowMapPass;
    uint8_t StencilVolumePass;
    uint8_t ShadowedPass;
    DVector ViewPositions[4];
    DVector CameraPosition;
    DMatrix Projection;
    DMatrix BaseView;
    uint8_t ShakeFrozen;
    float ShakeAngle;
    DMatrix ShakeMatrix;
    DMatrix ShakenView;
    uint8_t StencilWanted;
    uint8_t ListChanged;
    DDynVertexBuffer* Points;
    float ShakeDrift1[3];  // value, target, rate
    float ShakeDrift2[3];
    uint8_t ShakeComputed;

    // Slots in this order: destroy, DeleteAll, InitAll, Update, Render.
    virtual ~SScene();
    virtual void DeleteAll();
    virtual bool InitAll();
    virtual void Update(float dt);
    virtual void Render();

    // Device (or the engine's device when null), engine, flare set on
    // request, the empty lists and the point buffer.  True.
    bool Init(SEngine* engine, DSpace* device, bool createFlares);
    // The part of Init that needs no device: the empty lists and the pool
    // record, time scale 1, shake allowed, identity base view.
    void InitCore();
    // The list records alone; false when memory runs out.
    bool CreateLists();
    // Destroys every object (children go with their parents), every volume
    // and every pooled effect, then frees the records.
    void DestroyAll();

    // Update's steps after the scan: the two wandering shake factors.
    void AdvanceShake(float step);
    void ComputeShakeView();

    void AdvanceFlares(float dt);
    void DrawFlares();
    void UpdateEngine(float dt);
    void DrawScreenFlashes();
    bool TestBox(const DMatrix& box, DVector* screenMin, DVector* screenMax);

    // The device's share (sscene9.cpp, or sscene_null.cpp natively).
    void CreatePointBuffer();
    // Releases the point buffer's device buffer (capacity and count 0).
    void ResetPoints();
    void DestroyDeviceParts();
    void SetAmbientOff();
};

// The ARGB point colour of an object: its colour with alpha times Alpha.
uint32_t ScenePointColor(const DColor& color, float alpha);

// The screen bounds of the cube [-1, 1]^3 under `box`: every corner with
// 1/w > 0 under box x viewProjection folded into min and max, in viewport
// pixels (x, y) and depth (z).  A box wholly behind the eye leaves min at
// FLT_MAX and max at -FLT_MAX.
void BoxScreenBounds(const DMatrix& box, const DMatrix& viewProjection, float viewportX, float viewportY,
                     float viewportWidth, float viewportHeight, DVector* screenMin, DVector* screenMax);

// The eight corners of the cube [-1, 1]^3, in the order the bounds use.
extern const DVector CUBE_CORNERS[8];

// A left-handed perspective projection (vertical field of view in radians).
void PerspectiveMatrix(DMatrix* out, float zNear, float zFar, float fov, float aspect);

// The shake of one effect at `distance` from the eye: amplitude / distance²
// with the squared distance held at SHAKE_MIN_DISTANCE2 or more, so an
// effect at the eye shakes hard but finitely.
constexpr float SHAKE_MIN_DISTANCE2 = 1.0f;
float ShakeAtDistance2(float amplitude, float distance2);
