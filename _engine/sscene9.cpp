// The scene container's device half: creation with its flare set and point
// buffer, the render passes, the box test and the engine's per-frame share.
#include "sscene.h"

#include "dcore.h"
#include "ddynres.h"
#include "dflares.h"
#include "dmesh.h"
#include "dspace.h"
#include "sengine.h"

// Ties the scene to its Direct3D device. Init settles the device first, because the flare set and
// the point buffer are built from it, and runs InitCore before making the buffer. Render walks the
// object list in a fixed order: points and opaque objects, translucent objects, then shadow
// volumes and shadowed surfaces if StencilWanted was raised on the way. EnvPass, StencilVolumePass
// and ShadowedPass are the shared flags by which an object's Draw can tell which walk it is in.
bool SScene::Init(SEngine* engine, DSpace* device, bool createFlares)
{
    // A device passed in wins over the engine's. With neither, no point buffer is made and Render
    // returns at once.
    Device = device ? device : (engine ? engine->Device : nullptr);
    Engine = engine;
    if (createFlares && !Flares) {
        Flares = new DFlareSet;
        if (!Flares)
            FatalError("Out of memory for the flare set");
        Flares->Init(Device);
    }
    InitCore();
    CreatePointBuffer();
    return true;
}

void SScene::CreatePointBuffer()
{
    // An existing buffer is kept, so a repeated Init does not leak it.
    if (!Points && Device)
        Points = DDynVertexBuffer::Create(Device, SCENE_POINT_GROWTH, FVF_XYZ_DIFFUSE, sizeof(SPointVertex),
                                          false, true, true, true);
}

void SScene::ResetPoints()
{
    if (Points)
        Points->Reset();
}

void SScene::DestroyDeviceParts()
{
    delete Points;
    // Cleared so that CreatePointBuffer can make a new one.
    Points = nullptr;
}

void SScene::SetAmbientOff()
{
    if (Device)
        Device->SetRenderState(D3DRS_AMBIENT, 0);
}

void SScene::DrawFlares()
{
    if (!Flares)
        return;
    // Copied at each draw, so the flares follow the camera as it stands now.
    Flares->CameraPos = CameraPosition;
    Flares->Render();
}

void SScene::UpdateEngine(float dt)
{
    if (!Engine)
        return;
    if (Engine->Sound) {
        // The listener gets BaseView rather than ShakenView, so a camera shake does not swing the
        // sound. It is set before the engine's update runs.
        Engine->Sound->ListenerPosition = CameraPosition;
        Engine->Sound->ListenerView = BaseView;
    }
    Engine->Update(dt);
}

void SScene::DrawScreenFlashes()
{
    if (Engine)
        Engine->DrawFlashes();
}

bool SScene::TestBox(const DMatrix& box, DVector* screenMin, DVector* screenMax)
{
    DSpace* ds = Device;
    // The box stays on the device as its world matrix, so whoever draws next has to set its own.
    ds->SetWorld(box);
    const DXViewport& vp = ds->Viewport;
    BoxScreenBounds(box, ds->GetViewProj(), (float)vp.X, (float)vp.Y, (float)vp.Width, (float)vp.Height,
                    screenMin, screenMax);
    // The bounds are filled in whatever the answer; the result tells only whether the frustum
    // rules the box out.
    return !ds->GetFrustum().IsBoxOutside(box);
}

namespace {

// Pass A's far objects, written straight into the locked point buffer.
struct PointWriter {
    SPointVertex* Out = nullptr;
    int Room = 0;
    int Count = 0;

    void Add(const SObject* o)
    {
        // Room stays 0 when the buffer could not be grown or locked, and the points are then
        // dropped for this frame.
        if (Count >= Room)
            return;
        SPointVertex& v = Out[Count++];
        v.x = o->Position.x, v.y = o->Position.y, v.z = o->Position.z;
        v.Color = ScenePointColor(o->Color, o->Alpha);
    }
};

}  // namespace

void SScene::Render()
{
    DSpace* ds = Device;
    if (!ds || !Objects)
        return;
    ds->SetProjection(Projection);
    // The environment pass sees the unshaken view and leaves the shake for the main pass to work
    // out.
    if (EnvPass) {
        ds->SetView(BaseView);
    } else {
        ComputeShakeView();
        ds->SetView(ShakenView);
    }
    if (ds->Shader11) {
        const float camera[4] = {CameraPosition.x, CameraPosition.y, CameraPosition.z, 0.0f};
        ds->SetVertexShaderConstant(20, camera, 1);
    }
    // Cleared before the first walk, since the decision on the stencil passes is taken after the
    // two ordinary walks.
    StencilWanted = 0;

    // Room for every object as a point before the pass starts: a discarding
    // buffer that grew during the pass would lose the points written so far.
    PointWriter points;
    int listed = Objects->count;
    // Reserve runs only when the capacity is short: 250 objects against room for 200 ask for 250.
    // The total count is an upper limit, as few of them may end up as points.
    if (Points && listed > 0 && (Points->Capacity >= listed || Points->Reserve(listed))) {
        points.Out = (SPointVertex*)Points->LockRange(0, listed);
        points.Room = points.Out ? listed : 0;
    }

    for (SObject* o = Objects->head; o; o = o->SceneNext) {
        if (!o->Active || (EnvPass && !o->InEnvMap))
            continue;
        // Called before Visible is read, because an object may set that flag here, as the shield
        // does.
        o->PrepareRender();
        if (!o->Visible)
            continue;
        if (o->DrawAsPoint)
            points.Add(o);
        else if (o->Alpha >= 1.0f)
            o->Draw();
    }
    // The buffer has to be unlocked before the draw call below reads from it.
    if (Points)
        Points->Unlock();
    if (points.Count > 0) {
        // Positions went into the buffer as they are, so no object's matrix may still apply.
        ds->SetWorld(IDENTITY_MATRIX);
        ds->SetZBuffer(true, true);
        ds->DisableStage(0);
        ds->SetBlendPreset(1);
        ds->SetVertexShader(-1);
        ds->SetPixelShader(-1);
        ds->SetFVF(FVF_XYZ_DIFFUSE);
        ds->SetStreamSource(0, Points->Buffer, sizeof(SPointVertex));
        // The draw wrapper counts the points into the statistics.
        ds->DrawPrimitive(D3DPT_POINTLIST, 0, points.Count);
        ds->SetBlendPreset(0);
        ds->SetZBuffer(false, false);
    }

    // Translucent objects wait until the opaque ones are down, so they blend over them. They go in
    // list order, not by distance, and use the Visible flag set in the first walk.
    for (SObject* o = Objects->head; o; o = o->SceneNext)
        if (o->Active && o->Visible && o->Alpha < 1.0f && (!EnvPass || o->InEnvMap))
            o->Draw();

    if (EnvPass || !StencilWanted)
        return;
    ds->DisableStage(0);
    // With colour off the volumes leave their mark in the stencil buffer and stay invisible.
    ds->SetColorWrite(false);
    ds->SetZBuffer(true, false);
    ds->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    ds->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    // A volume face hidden behind the scenery leaves the count alone.
    ds->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    ds->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    ds->SetRenderState(D3DRS_STENCILREF, 1);
    ds->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
    ds->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    ds->SetVertexShader(-1);
    ds->SetPixelShader(-1);
    ds->SetFVF(FVF_XYZ);
    // One draw counts both kinds of face. Where both pass the depth test, +1 and -1 cancel to 0;
    // where only the counting-up face passes, 1 remains. INCR and DECR wrap, so the order of the
    // faces does not matter.
    if (ds->TwoSidedStencil) {
        ds->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
        ds->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
        ds->SetRenderState(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP);
        ds->SetRenderState(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP);
        ds->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_INCR);
        ds->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECR);
    }
    StencilVolumePass = 1;
    for (SObject* o = Objects->head; o; o = o->SceneNext)
        if (o->Active && o->CastsShadow) {
            // Prepared again with the pass flag up, so an object can decide its visibility for
            // this pass.
            o->PrepareRender();
            if (o->Visible)
                o->Draw();
        }
    StencilVolumePass = 0;
    if (ds->TwoSidedStencil)
        ds->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    ds->SetColorWrite(true);
    ds->SetZBuffer(false, false);
    // The reference is still 1 and is compared with the stored count: 1 <= 0 fails, 1 <= 2 passes,
    // so drawing lands only where a count was left.
    ds->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
    // Drawing in this pass must not change the counts that later objects are tested against.
    ds->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    ShadowedPass = 1;
    for (SObject* o = Objects->head; o; o = o->SceneNext)
        if (o->Active && o->CastsShadow) {
            o->PrepareRender();
            if (o->Visible)
                o->Draw();
        }
    ShadowedPass = 0;
    // Left on, the test would also mask whatever is drawn after the scene.
    ds->SetRenderState(D3DRS_STENCILENABLE, FALSE);
}
