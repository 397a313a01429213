// The environment cube and the shadow map (see senvmap.h).
#include "senvmap.h"

#include "dcore.h"
#include "smeshobject.h"
#include "sobject.h"
#include "sscene.h"
#include "sshadowunits.h"

#include <cfloat>

namespace {

// The pointer is taken by reference and cleared, so a second call does nothing. The release paths
// rely on this: OnLostDevice runs before a reset, again in the destructor, and at the start of
// CreateTargets.
void ReleaseSurface(DXSurface*& s)
{
    if (s) {
        s->Release();
        s = nullptr;
    }
}
template <class T>
void ReleaseTexture(T*& t)
{
    if (t) {
        t->Release();
        t = nullptr;
    }
}

// The device's own colour and depth surfaces and its viewport, back after
// an off-screen pass.
void RestoreDeviceTargets(DSpace* ds)
{
    // Targets come before the viewport, because Direct3D resets the viewport to the whole surface
    // whenever a render target is set.
    if (ds->BackBuffer)
        DXSetRenderTargets(ds->Device, ds->BackBuffer, ds->ZBuffer);
    ds->Device->SetViewport(&ds->Viewport);
}

void SetSquareViewport(DSpace* ds, int width)
{
    DXViewport vp = {0, 0, (DWORD)width, (DWORD)width, 0.0f, 1.0f};
    ds->Device->SetViewport(&vp);
}

}  // namespace

// ---- the environment cube ---------------------------------------------------------------------

SEnvMap* SEnvMap::Instance;

SEnvMap* SEnvMap::Acquire(DSpace* ds)
{
    if (!Instance) {
        SEnvMap* m = new SEnvMap;
        if (!m)
            return nullptr;
        m->DS = ds;
        // The count starts at 1 for Instance itself, and the caller's reference is added below:
        // the first Acquire leaves 2, a second 3. Release therefore treats 1 as "no user left".
        m->RefCount = 1;  // the process-wide pointer's
        m->Width = 256;
        m->Projection = IDENTITY_MATRIX;
        m->BaseView = IDENTITY_MATRIX;
        Instance = m;
        m->OnResetDevice();
    }
    Instance->RefCount++;
    return Instance;
}

int SEnvMap::Release()
{
    int left = --RefCount;
    // The process-wide reference is the last: the map goes with it.
    if (left <= 1 && Instance == this) {
        // The destructor clears Instance, so the next Acquire builds a new map. No member may be
        // touched after this line.
        delete this;
        return 0;
    }
    if (left <= 0) {
        delete this;
        return 0;
    }
    return left;
}

SEnvMap::~SEnvMap()
{
    OnLostDevice();
    if (Instance == this)
        Instance = nullptr;
}

void SEnvMap::OnLostDevice()
{
    ReleaseSurface(ZBuffer);
    ReleaseTexture(Map);
    Drawn = false;
}

void SEnvMap::OnResetDevice()
{
    // Both creations overwrite their pointers, so Map and ZBuffer must already be released, as
    // OnLostDevice does. Width must be set too, which is why Acquire calls this last.
    DXCheck(DS->CreateCubeTexture((UINT)Width, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &Map),
            "DS->CreateCubeTexture(Width, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &Map)",
            "_engine\\senvmap", __LINE__);
    DXCheck(DS->CreateDepthStencilSurface((UINT)Width, (UINT)Width, DS->ZBufferFormat, D3DMULTISAMPLE_NONE, FALSE,
                                          &ZBuffer),
            "DS->CreateDepthStencilSurface(Width, Width, DS->ZBufferFormat, D3DMULTISAMPLE_NONE, FALSE, &ZBuffer)",
            "_engine\\senvmap", __LINE__);
    Drawn = false;
}

// Frees only the depth surface; the cube and its Drawn mark stay, and Render makes the surface
// again when it needs it.
void SEnvMap::ReleaseDepthSurface() { ReleaseSurface(ZBuffer); }

void SEnvMap::Render()
{
    if (!Scene || !Map)
        return;
    if (!ZBuffer)
        DXCheck(DS->CreateDepthStencilSurface((UINT)Width, (UINT)Width, DS->ZBufferFormat, D3DMULTISAMPLE_NONE,
                                              FALSE, &ZBuffer),
                "DS->CreateDepthStencilSurface(Width, Width, DS->ZBufferFormat, D3DMULTISAMPLE_NONE, FALSE, "
                "&ZBuffer)",
                "_engine\\senvmap", __LINE__);
    SScene* scene = Scene;
    // The scene's own camera is borrowed for the six faces, so its projection and view are saved
    // here and put back after the loop.
    DMatrix savedProjection = scene->Projection;
    DMatrix savedView = scene->BaseView;
    scene->Projection = Projection;
    scene->EnvPass = 1;
    // The stencil bit is added only when the depth format has a stencil, since Direct3D fails a
    // Clear that names a missing one.
    DWORD clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (DS->HasStencil ? D3DCLEAR_STENCIL : 0);
    for (int face = 0; face < CUBE_FACES; ++face) {
        DXSurface* surface = nullptr;
        if (FAILED(Map->GetCubeMapSurface((D3DCUBEMAP_FACES)face, 0, &surface)) || !surface)
            continue;
        // The device holds its own reference to a bound target, so the local one can be dropped
        // right after this call, whether it succeeded or not. A face that cannot be bound is
        // skipped and the others are still drawn.
        bool set = SUCCEEDED(DXSetRenderTargets(DS->Device, surface, ZBuffer));
        // The face's surface reference must not outlive the pass: a device
        // with a held surface cannot be reset.
        surface->Release();
        if (!set)
            continue;
        // Must follow the binding, which resets the viewport, and precede the Clear, which covers
        // only the viewport.
        SetSquareViewport(DS, Width);
        scene->BaseView = BaseView * CubeFaceView(face);
        DS->Device->Clear(0, nullptr, clearFlags, 0, 1.0f, 0);
        scene->Render();
    }
    scene->EnvPass = 0;
    scene->BaseView = savedView;
    scene->Projection = savedProjection;
    RestoreDeviceTargets(DS);
    Drawn = true;
}

// ---- the shadow map ---------------------------------------------------------------------------

SShadowMap* SShadowMap::Instance;

SShadowMap* SShadowMap::Acquire(DSpace* ds)
{
    if (!Instance) {
        SShadowMap* m = new SShadowMap;
        if (!m)
            return nullptr;
        m->RefCount = 1;  // the process-wide pointer's
        Instance = m;
        // Instance is already set at this point; when Init fails, the destructor clears it, so a
        // later Acquire tries again from the start.
        if (!m->Init(ds, ds->HighDetail ? 2048 : 1024)) {
            delete m;  // clears Instance
            return nullptr;
        }
    }
    Instance->RefCount++;
    return Instance;
}

int SShadowMap::Release()
{
    int left = --RefCount;
    // Covers both cases of SEnvMap::Release in one test: the shared map goes when Instance's own
    // reference is left, any other at zero.
    if (left <= 0 || (left <= 1 && Instance == this)) {
        delete this;
        return 0;
    }
    return left;
}

SShadowMap::~SShadowMap()
{
    OnLostDevice();
    if (Instance == this)
        Instance = nullptr;
}

void SShadowMap::OnLostDevice()
{
    // In the depth-texture form the surfaces are levels of Map and TexC, and a held level keeps
    // its texture alive, so all four references must go before a reset.
    ReleaseSurface(TargetZ);
    ReleaseSurface(TargetC);
    ReleaseTexture(Map);
    ReleaseTexture(TexC);
}

bool SShadowMap::Init(DSpace* ds, int width)
{
    // DS and Width come first because the calls below read them. The default units give TexBias a
    // valid value even when CreateTargets fails before it sets its own.
    DS = ds;
    Width = width;
    ShadowMatrix = IDENTITY_MATRIX;
    DepthRange = ShadowDepthRangeMatrix();
    SetDepthUnits(DX_DEPTH24_SHADOWS);
    return CreateTargets();
}

void SShadowMap::OnResetDevice()
{
    // A device that refuses the targets now draws without shadows until
    // the next reset: Render and the meshes see no map.
    CreateTargets();
}

bool SShadowMap::CreateTargets()
{
    // Releasing first lets the same code serve Init and every reset. The form is read from the
    // device again each time.
    OnLostDevice();
    FloatForm = DS->FloatTargets;
    UINT w = (UINT)Width;
    bool ok;
    if (FloatForm) {
        // The && chain stops at the first failure, so GetSurfaceLevel is not called on a texture
        // that was not made. In this form TexC stays null and the D16 surface serves only the
        // depth test.
        ok = SUCCEEDED(
                 DS->CreateTexture(w, w, 1, D3DUSAGE_RENDERTARGET, DX_FLOAT_TARGET_FORMAT, D3DPOOL_DEFAULT, &Map)) &&
             SUCCEEDED(Map->GetSurfaceLevel(0, &TargetC)) &&
             SUCCEEDED(DS->CreateDepthStencilSurface(w, w, D3DFMT_D16, D3DMULTISAMPLE_NONE, TRUE, &TargetZ));
    } else {
        // Here the depth texture itself is Map, and TexC only supplies the colour target bound
        // beside it.
        ok = SUCCEEDED(DS->CreateTexture(w, w, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &TexC)) &&
             SUCCEEDED(TexC->GetSurfaceLevel(0, &TargetC)) &&
             SUCCEEDED(DS->CreateTexture(w, w, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &Map)) &&
             SUCCEEDED(Map->GetSurfaceLevel(0, &TargetZ));
    }
    if (!ok) {
        // A partly made set is dropped whole, so Render's test for missing targets skips the pass.
        OnLostDevice();
        return false;
    }
    // The depth texture is compared in the units the device measures; the
    // float map, and a device where the measurement cannot run, keep the
    // back end's default units (the 24-bit ones on Direct3D 8).
    SShadowUnits units = FloatForm ? SHADOW_UNITS_UNKNOWN : MeasureShadowUnits(DS, Map, TargetC, TargetZ);
    SetDepthUnits(units == SHADOW_UNITS_UNKNOWN ? DX_DEPTH24_SHADOWS : units == SHADOW_UNITS_DEPTH24);
    return true;
}

void SShadowMap::SetDepthUnits(bool depth24)
{
    Depth24 = depth24;
    // The matrix depends on Width and on the units. ShadowMatrix takes it in only at the next
    // Render.
    TexBias = depth24 ? ShadowTexBiasMatrix(Width, SHADOW_DEPTH24_SCALE, SHADOW_DEPTH24_BIAS)
                      : ShadowTexBiasMatrix(Width, SHADOW_DEPTH_SCALE, SHADOW_DEPTH_BIAS);
}

void SShadowMap::Render(SObject* const* objects, int count)
{
    if (!objects || count <= 0 || !Map || !TargetC || !TargetZ)
        return;
    DSpace* ds = DS;
    DMatrix savedProjection = ds->Projection;
    DMatrix savedView = ds->View;
    DXSetRenderTargets(ds->Device, TargetC, TargetZ);
    // White in the float map matches the cleared depth of 1.0, so texels no caster covers count as
    // farthest. The other form needs no colour clear, as its colour writes are off.
    if (FloatForm)
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    else
        ds->Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    SetSquareViewport(ds, Width);

    // The eye sits at the origin and looks along the light. Its position does not matter, because
    // the projection is fitted around the casters afterwards.
    DMatrix view = LookAtMatrix(DVector{0, 0, 0}, LightDirection, DVector{0, 1, 0}, 0.0f);
    ds->SetView(view);
    // Starting from reversed extremes makes the first corner replace both min and max.
    DVector min = {FLT_MAX, FLT_MAX, FLT_MAX}, max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    int corners = 0;
    // Only the mesh objects in the list itself widen the box; other objects and children are drawn
    // without being fitted. A null entry fails the cast and is skipped.
    for (int i = 0; i < count; ++i)
        if (SMeshObject* m = dynamic_cast<SMeshObject*>(objects[i]))
            corners += FoldBoxCorners(m->GetBoxMatrix() * view, &min, &max);
    // Without a corner the box would still hold the reversed extremes, so it is collapsed to the
    // origin before the fit.
    if (corners == 0)
        min = max = DVector{0, 0, 0};
    ds->SetProjection(BuildFitMatrix(min, max) * DepthRange);
    // Needs the view and projection set above: a world point passes through both and then through
    // TexBias into texture space.
    ShadowMatrix = ds->GetViewProj() * TexBias;

    if (FloatForm)
        ds->SetVertexShader(18);
    ds->DisableStage(0);
    ds->SetZBuffer(true, true);
    ds->SetColorWrite(FloatForm);
    // The pass flag goes to the first object's scene only; when that entry is null, the objects
    // are drawn without it.
    SScene* scene = objects[0] ? objects[0]->Scene : nullptr;
    if (scene)
        scene->ShadowMapPass = 1;
    for (int i = 0; i < count; ++i)
        if (objects[i])
            objects[i]->DrawTree();
    if (scene)
        scene->ShadowMapPass = 0;

    // Colour writes, depth state and shader are set to fixed values, not to what held before the
    // call; only the projection and view come back from saved copies.
    ds->SetColorWrite(true);
    ds->SetZBuffer(false, false);
    ds->SetVertexShader(-1);
    RestoreDeviceTargets(ds);
    ds->SetProjection(savedProjection);
    ds->SetView(savedView);
}
