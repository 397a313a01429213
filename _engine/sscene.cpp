// The scene container's portable half: lists, the update scan, the shake,
// the box projection and the perspective matrix.
#include "sscene.h"

#include "dcore.h"
#include "dflares.h"

#include <cfloat>
#include <cmath>

// Runs the part of a scene's frame that needs no device. Update clears ShakeAngle, gives the
// active objects their scaled time step, then advances the shake drifts and marks the shake stale.
// ComputeShakeView later turns the angle gathered by then into ShakenView, reusing the matrix
// until the next advance. InitCore has to run first, since it makes the lists the other methods
// walk and sets the time scale. The corners below feed BoxScreenBounds.
const DVector CUBE_CORNERS[8] = {
    {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1},
};

SScene::~SScene()
{
    // Objects go while the flare set and point buffer still exist, so a destructor that reaches
    // back into the scene finds them.
    DestroyAll();
    if (Flares) {
        delete Flares;
        Flares = nullptr;
    }
    DestroyDeviceParts();
}

bool SScene::CreateLists()
{
    // Only missing records are made, so a repeated call keeps the lists and their contents.
    if (!Objects)
        Objects = new ObjectList;
    if (!Volumes)
        Volumes = new VolumeList;
    if (!EffectPool)
        EffectPool = new SEffectPool;
    return Objects && Volumes && EffectPool;
}

void SScene::InitCore()
{
    if (!CreateLists())
        FatalError("Out of memory for the scene's lists");
    TimeScale = 1.0f;
    ShakeEnabled = 1;
    BaseView = IDENTITY_MATRIX;
    ShakeMatrix = IDENTITY_MATRIX;
    ShakenView = IDENTITY_MATRIX;
}

void SScene::DestroyAll()
{
    DestroyListAndElements(Objects);
    DestroyListAndElements(Volumes);
    if (EffectPool) {
        // Each pooled effect is taken off the chain before it goes.
        SObject* e = EffectPool->first;
        while (e) {
            // The link lives inside the effect, so it is read before the delete.
            SObject* next = EffectPool->Next ? EffectPool->Next(e) : nullptr;
            delete e;
            e = next;
        }
        delete EffectPool;
        EffectPool = nullptr;
    }
}

void SScene::DeleteAll()
{
    // The head is read afresh each time because a delete may take children further along the list
    // with it. The list record, the volumes and the pool stay, so the scene can be filled again.
    if (Objects)
        while (SObject* o = Objects->head)
            delete o;  // leaves the list (and takes its children) as it goes
    ResetPoints();
}

bool SScene::InitAll()
{
    if (Objects)
        for (SObject* o = Objects->head; o; o = o->SceneNext)
            if (!o->Init())
                return false;
    SetAmbientOff();
    return true;
}

void SScene::Update(float dt)
{
    // Flares are stepped separately, by the dt their caller passes, without this scale. With
    // TimeScale 0.5 a dt of 0.02 becomes 0.01.
    float step = dt * TimeScale;
    // Zeroed before the scan, so a shake lasts only as long as something sets the angle again each
    // frame.
    ShakeAngle = 0.0f;
    if (Objects) {
        for (SObject* o = Objects->head; o; o = o->SceneNext)
            o->UpdatedThisFrame = 0;
        // A destroyed object may be the one the walk stands on, so the scan
        // starts again from the first object whenever the list changed;
        // objects already updated are passed over.
        ListChanged = 0;
        SObject* o = Objects->head;
        while (o) {
            if (o->Active && !o->UpdatedThisFrame) {
                // Marked before the call, because the object may be gone when Update returns.
                o->UpdatedThisFrame = 1;
                o->Update(step);
                // Tested before o is touched again; its SceneNext may not be read once the list
                // has changed.
                if (ListChanged) {
                    ListChanged = 0;
                    o = Objects->head;
                    continue;
                }
            }
            o = o->SceneNext;
        }
    }
    AdvanceShake(step);
}

void SScene::AdvanceShake(float step)
{
    RandomDrift(step, &ShakeDrift1[0], &ShakeDrift1[1], &ShakeDrift1[2], -1.0f, 1.0f, 20.0f, 30.0f, false, true);
    RandomDrift(step, &ShakeDrift2[0], &ShakeDrift2[1], &ShakeDrift2[2], -1.0f, 1.0f, 20.0f, 30.0f, false, true);
    ShakeComputed = 0;
}

void SScene::ComputeShakeView()
{
    // A frozen shake keeps its last matrix, yet ShakenView below still follows BaseView.
    if (!ShakeComputed && !ShakeFrozen) {
        // Degrees to radians: an angle of 2 gives about 0.035.
        float a = ShakeAngle * 0.017453292f;
        // With no shake the drift values return to zero, so the next shake starts from the centre.
        if (a == 0.0f) {
            ShakeDrift1[0] = 0.0f;
            ShakeDrift2[0] = 0.0f;
        }
        // Any time scale other than 1 suppresses the shake, and an infinite or NaN angle never
        // reaches the view.
        if (ShakeEnabled && a > 0.0f && TimeScale == 1.0f && std::isfinite(a))
            ShakeMatrix = RotationX(a * ShakeDrift1[0]) * RotationY(a * ShakeDrift2[0]);
        else
            ShakeMatrix = IDENTITY_MATRIX;
    }
    ShakeComputed = 1;
    ShakenView = BaseView * ShakeMatrix;
}

void SScene::AdvanceFlares(float dt)
{
    if (Flares)
        Flares->AccumulatedTime += dt;
}

uint32_t ScenePointColor(const DColor& color, float alpha)
{
    return ((uint32_t)ColorByte(color.a * alpha) << 24) | ((uint32_t)ColorByte(color.r) << 16) |
           ((uint32_t)ColorByte(color.g) << 8) | (uint32_t)ColorByte(color.b);
}

void BoxScreenBounds(const DMatrix& box, const DMatrix& viewProjection, float viewportX, float viewportY,
                     float viewportWidth, float viewportHeight, DVector* screenMin, DVector* screenMax)
{
    DMatrix m = box * viewProjection;
    // Inverted limits let the first accepted corner replace both.
    DVector lo = {FLT_MAX, FLT_MAX, FLT_MAX};
    DVector hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const DVector& c : CUBE_CORNERS) {
        float iw = 0.0f;
        DVector p = TransformCoordW(c, m, &iw);
        // A corner behind the eye would project mirrored. The negated test also drops a NaN.
        if (!(iw > 0.0f))
            continue;
        p.x = (p.x + 1.0f) * viewportWidth * 0.5f + viewportX;
        // Pixel rows grow downward, so y is flipped: p.y = 1 lands on viewportY, and p.y = -1 on
        // the bottom edge.
        p.y = (1.0f - p.y) * viewportHeight * 0.5f + viewportY;
        lo = Vec3Min(lo, p);
        hi = Vec3Max(hi, p);
    }
    *screenMin = lo;
    *screenMax = hi;
}

void PerspectiveMatrix(DMatrix* out, float zNear, float zFar, float fov, float aspect)
{
    // Cotangent of the half angle: a 90 degree view gives 1, and an aspect of 2 then makes _11
    // 0.5.
    float h = std::cos(fov * 0.5f) / std::sin(fov * 0.5f);
    DMatrix m = ZERO_MATRIX;
    m._11 = h / aspect;
    m._22 = h;
    // Together with _43 this maps zNear to depth 0 and zFar to 1. For 1 and 101 the terms are 1.01
    // and -1.01: z = 101 gives (102.01 - 1.01) / 101 = 1.
    m._33 = zFar / (zFar - zNear);
    m._34 = 1.0f;
    m._43 = -zNear * zFar / (zFar - zNear);
    *out = m;
}

float ShakeAtDistance2(float amplitude, float distance2)
{
    // Amplitude 8 at squared distance 4 gives 2; at 0.25 the floor holds it at 8. A NaN distance
    // also takes the floor.
    if (!(distance2 >= SHAKE_MIN_DISTANCE2))
        distance2 = SHAKE_MIN_DISTANCE2;
    return amplitude / distance2;
}
