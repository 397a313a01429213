// The device's share of effect instances: the spark vertex buffer, the
// expanding ring drawn with the engine's ring mesh and texture, the sparks
// drawn as one line list, the panel mode for flashes and the application
// frame's first sub-frame for pulses.  BindEfxDevice puts them into
// EfxHooks.
//
// The spark buffer is a write-only dynamic buffer in the default pool,
// rewritten with DISCARD every frame; a pooled instance keeps it for its
// next life and makes a larger one only when a definition asks for more
// sparks than it holds.  Both draws leave the fog colour as they found it.
#include "sefx.h"

#include "dapplication.h"
#include "dmesh.h"
#include "dspace.h"
#include "dtexture.h"
#include "sengine.h"
#include "sscene.h"

namespace {

DSpace* DeviceOf(SEfx* e) { return e->Device ? e->Device : DS; }

int PanelMode(SEfx* e)
{
    DSpace* ds = DeviceOf(e);
    return ds ? ds->PanelMode : 0;
}

bool FirstSubFrame()
{
    return !DApplication::Instance || DApplication::Instance->FirstSubFrame;
}

bool SparkBuffer(SEfx* e, int32_t count)
{
    if (e->SparkVtxs && e->SparkVtxCapacity >= count)
        return true;
    DSpace* ds = DeviceOf(e);
    if (!ds)
        return false;
    if (e->SparkVtxs) {
        e->SparkVtxs->Release();
        e->SparkVtxs = nullptr;
        e->SparkVtxCapacity = 0;
    }
    e->SparkVtxs = ds->CreateVertexBuffer(FVF_SPARK_VERTEX, sizeof(SSparkVertex), 2 * count, nullptr,
                                          D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    if (!e->SparkVtxs)
        return false;
    e->SparkVtxCapacity = count;
    return true;
}

void ReleaseSparkBuffer(SEfx* e)
{
    if (e->SparkVtxs)
        e->SparkVtxs->Release();
    e->SparkVtxs = nullptr;
    e->SparkVtxCapacity = 0;
}

bool RingAssets(SEfx* e)
{
    SEngine* engine = e->Scene ? e->Scene->Engine : nullptr;
    return engine && engine->LoadRingAssets() && engine->RingMesh && engine->RingMesh->Parts.head &&
           engine->RingTexture;
}

void DrawRing(SEfx* e, const SEfxRingFrame& ring)
{
    DSpace* ds = DeviceOf(e);
    SEngine* engine = e->Scene ? e->Scene->Engine : nullptr;
    if (!ds || !engine || !engine->RingMesh || !engine->RingMesh->Parts.head || !engine->RingTexture)
        return;
    DWORD fog = 0;
    ds->GetRenderState(D3DRS_FOGCOLOR, &fog);
    ds->SetRenderState(D3DRS_FOGCOLOR, 0);
    // The ring faces the camera: its z axis along the direction to it.
    DMatrix world = UniformScaling(ring.Radius) *
                    Transposed(LookAlongMatrix(e->Scene->CameraPosition - e->Position));
    world._41 = e->Position.x;
    world._42 = e->Position.y;
    world._43 = e->Position.z;
    ds->SetWorld(world);
    ds->SetVertexShader(-1);
    ds->SetPixelShader(-1);
    ds->SetTexture(0, engine->RingTexture->Texture);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    ds->SetZBuffer(true, false);
    ds->SetTextureFactor(PackColor(ring.Color));
    ds->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
    ds->SetAlphaOp(0, D3DTOP_DISABLE);
    ds->SetBlendPreset(2);
    engine->RingMesh->Parts.head->Draw(0.0f, 1.0f, false, true, 0, 255);
    ds->SetBlendPreset(0);
    ds->SetZBuffer(false, false);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ds->SetRenderState(D3DRS_FOGCOLOR, fog);
}

int32_t DrawSparks(SEfx* e)
{
    DSpace* ds = DeviceOf(e);
    if (!ds || !e->SparkVtxs || e->SparkVtxCapacity < e->SparkCount)
        return EfxSparksHot(e->Sparks, e->SparkCount, e->Def.Spark, e->Time);
    DWORD fog = 0;
    ds->GetRenderState(D3DRS_FOGCOLOR, &fog);
    ds->SetRenderState(D3DRS_FOGCOLOR, 0);
    SSparkVertex* V = nullptr;
    DXCheck((int32_t)LockDeviceBuffer(e->SparkVtxs->Buffer, 0, 0, (void**)&V, D3DLOCK_DISCARD),
            "DS->LockVertexBuffer(SparkVtxs, 0, 0, (void**)&V, D3DLOCK_DISCARD)", __FILE__, __LINE__);
    const int32_t hot =
        EfxWriteSparks(e->Sparks, e->SparkCount, e->Def.Spark, e->Time, e->Scale, e->TintB, e->Brightness, V);
    e->SparkVtxs->Unlock();
    ds->SetWorld(Translation(e->Position));
    ds->SetZBuffer(true, false);
    ds->DisableStage(0);
    ds->SetTexture(0, nullptr);
    ds->SetBlendPreset(3);
    ds->SetVertexShader(-1);
    ds->SetPixelShader(-1);
    ds->SetFVF(FVF_SPARK_VERTEX);
    ds->SetStreamSource(0, e->SparkVtxs, sizeof(SSparkVertex));
    ds->DrawPrimitive(D3DPT_LINELIST, 0, (UINT)e->SparkCount);
    ds->SetStreamSource(0, nullptr, 0);
    ds->SetBlendPreset(0);
    ds->SetZBuffer(false, false);
    ds->SetRenderState(D3DRS_FOGCOLOR, fog);
    return hot;
}

}  // namespace

void BindEfxDevice()
{
    EfxHooks.PanelMode = PanelMode;
    EfxHooks.FirstSubFrame = FirstSubFrame;
    EfxHooks.SparkBuffer = SparkBuffer;
    EfxHooks.ReleaseSparkBuffer = ReleaseSparkBuffer;
    EfxHooks.RingAssets = RingAssets;
    EfxHooks.DrawRing = DrawRing;
    EfxHooks.DrawSparks = DrawSparks;
}
