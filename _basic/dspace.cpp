// The device object: creation with its fallbacks, the set-up that follows
// creation and every reset, the reset walk over the device resources, the
// vertex and index buffer resources, and the out-of-video-memory retry
// shared by every creation call.
//
// A device lost again between the cooperative-level test and Reset is not
// an error: Reset then leaves the device lost (the resources stay released)
// and the run loop tries again later.  Every other failed call ends the
// program through the DirectX failure report with the call as written here.
#include "dspace.h"

#include "dsettings.h"
#include "dtexture.h"

#include <cstring>

// Brings a Direct3D device up, carries it through loss and reset, and makes the buffers and
// surfaces drawn with it. Init runs SetupMode to fill PresentParams, creates the device, then
// calls SetupDevice; Reset reuses the stored PresentParams and calls SetupDevice again, so state
// that must survive a reset belongs there. Each DResource joins one shared list on construction,
// and Reset walks that list to release, recreate and then restore. The creation calls run through
// RetryCreate, which asks FreeVideoMemory for room between attempts.
DSpace* DS;
DList<DResource>* DResource::List;
// Set by the DResource destructor and cleared by Reset before each restore pass, so the pass can
// tell that the next pointer it is about to follow may belong to a deleted object.
bool DResource::ListChanged;

// The interface is asked for with the SDK version the device object is
// written for (DX_SDK_VERSION: 31, the DirectX 9.0b interface, or 220 for
// Direct3D 8.1; later runtimes accept both), not with whatever version the
// build's header happens to name.  The default entry is in the back end's
// own module (dspace9.cpp, d3d8/dspace8.cpp).
DXDirect3D* CreateDirect3DWith(DDirect3DCreateFn create)
{
    return create(DX_SDK_VERSION);
}

// The pixel formats of textures; the order is that of the .tex header slots.
bool DeviceByteSize(int64_t count, int64_t size, UINT* bytes)
{
    *bytes = 0;
    // Zero counts as failure, like a negative number, with *bytes already 0; the buffer creation
    // calls then return null. For example, 1000 vertices of 56 bytes give 56000.
    if (count <= 0 || size <= 0 || count > 0xFFFFFFFFll || size > 0xFFFFFFFFll)
        return false;
    int64_t total = count * size;  // both below 2^32: cannot overflow
    if (total > 0xFFFFFFFFll)
        return false;
    *bytes = (UINT)total;
    return true;
}

// Calls `create` again while the device is out of video memory and the
// caches can still give some back.
template <class F>
static HRESULT RetryCreate(DSpace* ds, F create)
{
    // The stage lives for one creation call and records how far the freeing has gone. A typical
    // run is: create fails, caches flushed, create fails, bump data released, create succeeds.
    // When FreeVideoMemory has nothing left to give, the out-of-memory code goes back to the
    // caller; any other error returns at once without a retry.
    int stage = 0;
    HRESULT hr;
    while ((hr = create()) == D3DERR_OUTOFVIDEOMEMORY && ds->FreeVideoMemory(&stage)) {
    }
    return hr;
}

// ---- resources -------------------------------------------------------------------

DResource::DResource()
{
    // A resource may be constructed before Init has run, so whichever comes first makes the list.
    if (!List)
        List = new DList<DResource>;
    DASSERT(List);
    List->AddTail(this);
}

// Leaves the list before the memory goes, so a later reset walk does not reach a dead object.
DResource::~DResource()
{
    if (List)
        List->Remove(this);
    ListChanged = true;
}

// Recreates the buffer from the description that CreateVertexBuffer read back at creation. DS here
// is the member set by that method, which hides the global of the same name. The new buffer has
// the old size, usage and pool but no contents; filling it is left to its user.
void DVertexBuffer::OnResetDevice()
{
    // Managed buffers are kept across a reset by Direct3D itself, so just default-pool ones are
    // made again, and only if they were really let go.
    if (Desc.Pool != D3DPOOL_DEFAULT || Buffer)
        return;
    HRESULT hr = RetryCreate(DS, [&] {
        return DXCreateVertexBuffer(DS->Device, Desc.Size, Desc.Usage, Desc.FVF, Desc.Pool, &Buffer);
    });
    DXCheck(hr, DX_RECREATE_VB_TEXT, __FILE__, __LINE__);
}

// Works as the vertex buffer does, with the index format fixed at 16 bits to match
// CreateIndexBuffer.
void DIndexBuffer::OnResetDevice()
{
    if (Desc.Pool != D3DPOOL_DEFAULT || Buffer)
        return;
    HRESULT hr = RetryCreate(DS, [&] {
        return DXCreateIndexBuffer(DS->Device, Desc.Size, Desc.Usage, D3DFMT_INDEX16, Desc.Pool, &Buffer);
    });
    DXCheck(hr, DX_RECREATE_IB_TEXT, __FILE__, __LINE__);
}

// ---- creation ----------------------------------------------------------------------

DSpace::DSpace()
{
    CurVertexShader = -2;
    CurPixelShader = -2;
    Aspect = 4.0f / 3.0f;
}

// The steps depend on each other: the adapter must be known before its identifier is read,
// PanelMode before SetupMode computes the aspect, and PresentParams before the device is created.
// The return value is true on the one way out; failures go through AssertFailed or DXCheck
// instead.
bool DSpace::Init(HWND window, uint32_t adapter, int width, int height, int mode, bool wantDepth)
{
    ++LogIndent;
    if (!DResource::List)
        DResource::List = new DList<DResource>;
    if (!EnabledLights)
        EnabledLights = new DList<DLight>;
    DASSERT(DResource::List && EnabledLights);

    Window = window;
    D3D = CreateDirect3D();
    if (!D3D)
        AssertFailed(DX_CREATE_TEXT, __FILE__, __LINE__);
    // The adapter number comes from the registry: one this machine does not
    // have (a card removed since) means the default adapter.
    Adapter = adapter < D3D->GetAdapterCount() ? adapter : D3DADAPTER_DEFAULT;

    DXAdapterId id;
    memset(&id, 0, sizeof id);
    DXCheck(D3D->GetAdapterIdentifier(Adapter, DX_ADAPTER_ID_FLAGS, &id), DX_ADAPTER_ID_TEXT, __FILE__, __LINE__);
    DeviceId = (int)id.DeviceId;
    // Has to be settled before SetupMode, which reads it to narrow the aspect.
    PanelMode = (DeviceId == 0x0527 || mode == DM_WINDOW) ? Settings.Display_TripleHead : 0;

    SetupMode(width, height, mode, wantDepth);
    Device = nullptr;
    // Each failed attempt gives up one thing, refresh rate first and size last. From 85 Hz the
    // tries go 75, 72, 60; then a width above 1024 drops to 1024 x 768, and SetupMode loads the
    // desktop rate afresh, so the rate steps start again. The loop ends because at width 1024 and
    // 60 Hz or less no step is left. A window has rate 0 and goes straight to the size step.
    while (FAILED(D3D->CreateDevice(Adapter, D3DDEVTYPE_HAL, Window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &PresentParams, &Device))) {
        Device = nullptr;
        UINT& rate = PresentParams.FullScreen_RefreshRateInHz;
        if (rate > 75) {
            rate = 75;
        } else if (rate > 72) {
            rate = 72;
        } else if (rate > 60) {
            rate = 60;
        } else if (Width > 1024) {
            Settings.Display_Width = 1024;
            Settings.Display_Height = 768;
            Settings.SaveDisplaySize(SettingsKey);
            SetupMode(1024, 768, mode, wantDepth);
        } else {
            AssertFailed("false", __FILE__, __LINE__);
        }
    }

    SetupDevice(wantDepth);
    CreateShaders();
    InstallMeshCache();
    --LogIndent;
    return true;
}

// Fills in the size, formats and PresentParams but does not touch the device, so the caller must
// follow it with CreateDevice or Reset.
void DSpace::SetupMode(int width, int height, int mode, bool wantDepth)
{
    Width = width;
    Height = height;
    // By its pixels this mode would be 1.25, but it is treated as filling a 4:3 screen.
    if (width == 1280 && height == 1024)
        Aspect = 4.0f / 3.0f;
    else
        Aspect = height > 0 ? (float)width / (float)height : 4.0f / 3.0f;
    // One of three side-by-side panels gets a third of the whole: 3072 x 768 is 4.0, which becomes
    // 1.333.
    if (PanelMode == 2)
        Aspect *= 1.0f / 3.0f;
    // Both scales are 1 at 1024 x 768. At 1920 x 1080 the aspect is 1.778, so ScaleX is 1920 x
    // 1.333 / 1024 = 2.5 and ScaleY is 1080 x 1.333 / 768 = 1.875.
    ScaleX = width * Aspect * 0.75f / 1024.0f;
    ScaleY = height * Aspect * 0.75f / 768.0f;

    D3DDISPLAYMODE dm;
    memset(&dm, 0, sizeof dm);
    DXCHECK(D3D->GetAdapterDisplayMode(Adapter, &dm));
    Mode = mode;
    // A window has to live with the desktop's format; full screen chooses its own.
    DisplayFormat = mode == DM_FULL16 ? D3DFMT_R5G6B5 : mode == DM_FULL32 ? D3DFMT_X8R8G8B8 : dm.Format;

    DXCHECK(D3D->CheckDeviceType(Adapter, D3DDEVTYPE_HAL, DisplayFormat, DisplayFormat, Mode == DM_WINDOW));

    Is32Bit = DisplayFormat == D3DFMT_A8R8G8B8 || DisplayFormat == D3DFMT_X8R8G8B8;
    HasStencil = false;
    ZBufferFormat = D3DFMT_UNKNOWN;
    // CheckDepthFormat stores the format when it succeeds. If the stencil format is refused, or
    // the display is not 32-bit, ZBufferFormat is still unknown and the 16-bit depth format is
    // tried, without stencil.
    if (Is32Bit && CheckDepthFormat(D3DFMT_D24S8))
        HasStencil = true;
    if (ZBufferFormat == D3DFMT_UNKNOWN)
        CheckDepthFormat(D3DFMT_D16);
    DASSERT(ZBufferFormat);

    memset(&PresentParams, 0, sizeof PresentParams);
    PresentParams.BackBufferWidth = width;
    PresentParams.BackBufferHeight = height;
    PresentParams.BackBufferFormat = DisplayFormat;
    PresentParams.BackBufferCount = 1;
    PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    PresentParams.hDeviceWindow = Window;
    PresentParams.Windowed = Mode == DM_WINDOW;
    // Direct3D requires a refresh rate of 0 for a window, which the memset has left in place.
    if (!PresentParams.Windowed) {
        PresentParams.FullScreen_RefreshRateInHz = dm.RefreshRate;
        DXPresentInterval(PresentParams) = D3DPRESENT_INTERVAL_IMMEDIATE;
    }
    // This flag is also the record of the choice: Reset and Resize read it back to learn whether a
    // depth buffer is wanted.
    if (wantDepth) {
        PresentParams.EnableAutoDepthStencil = TRUE;
        PresentParams.AutoDepthStencilFormat = ZBufferFormat;
    }
}

// A format must both exist as a depth surface on this adapter and work together with the display
// format. On failure ZBufferFormat is left untouched, which the fallback in SetupMode relies on.
bool DSpace::CheckDepthFormat(D3DFORMAT format)
{
    if (FAILED(D3D->CheckDeviceFormat(Adapter, D3DDEVTYPE_HAL, DisplayFormat, D3DUSAGE_DEPTHSTENCIL,
                                      D3DRTYPE_SURFACE, format)))
        return false;
    if (FAILED(D3D->CheckDepthStencilMatch(Adapter, D3DDEVTYPE_HAL, DisplayFormat, DisplayFormat, format)))
        return false;
    ZBufferFormat = format;
    return true;
}

// Runs after creation and after every successful reset, because a reset puts the device back to
// its default state and drops what was set here.
void DSpace::SetupDevice(bool wantDepth)
{
    // Takes a reference that Reset must release first: Direct3D refuses to reset while such
    // surfaces are held.
    DXCHECK(DXGetBackBuffer(Device, &BackBuffer));
    if (wantDepth)
        DXCHECK(Device->GetDepthStencilSurface(&ZBuffer));
    DXCaps caps;
    memset(&caps, 0, sizeof caps);
    DXCHECK(Device->GetDeviceCaps(&caps));

    MaxTextureWidth = (int)caps.MaxTextureWidth;
    MaxTextureHeight = (int)caps.MaxTextureHeight;
    SquareOnly = (caps.TextureCaps & 0x20) != 0;
    PowerOfTwo = (caps.TextureCaps & (0x2 | 0x100)) != 0;
    // The low 16 bits hold the version, major in the upper byte and minor in the lower, so 0x101
    // is 1.1 and 0x200 is 2.0 and plain comparison orders them.
    uint32_t vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
    Shader11 = vs >= 0x101 && ps >= 0x101;
    // Direct3D 8 has none of shader model 2.0, float targets and two-sided
    // stencil: the flags stay clear there and the paths they guard stay idle.
    Shader20 = DX_SHADER20 && vs >= 0x200 && ps >= 0x200;
    FloatTargets = Shader20 && SUCCEEDED(D3D->CheckDeviceFormat(Adapter, D3DDEVTYPE_HAL, DisplayFormat,
                                                                D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                                                DX_FLOAT_TARGET_FORMAT));
    TwoSidedStencil = DX_SHADER20 && (caps.StencilCaps & 0x100) != 0;
    PointSprites = Shader11 && caps.MaxPointSize > 200.0f;
    // The slot check comes first so that TexPixForms is not read for slots this back end lacks;
    // those stay unsupported.
    for (int i = 0; i < TEX_PIX_FORMS; ++i)
        Supported[i] = i < (int)DX_TEXTURE_FORMAT_SLOTS && TexPixForms[i].Format != 0 &&
                       SUCCEEDED(D3D->CheckDeviceFormat(Adapter, D3DDEVTYPE_HAL, DisplayFormat, 0,
                                                        D3DRTYPE_TEXTURE, (D3DFORMAT)TexPixForms[i].Format));
    BlendStages = (int)caps.MaxTextureBlendStages;
    MaxAnisotropy = caps.MaxAnisotropy;

    // Makes the buffer creation calls place usage-0 buffers in the managed pool.
    ManagedPool = true;
    MeshBudget = 0x1000000;
    TextureBudget = 0x4000000;
    // Must come before the state calls below: after a reset, remembered values no longer describe
    // the device.
    InvalidateStateCache();
    CurrentPanel = 0;
    Viewport.X = 0;
    Viewport.Y = 0;
    Viewport.Width = Width;
    Viewport.Height = Height;
    Viewport.MinZ = 0.0f;
    Viewport.MaxZ = 1.0f;
    Device->SetViewport(&Viewport);

    SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    SetRenderState(D3DRS_DITHERENABLE, TRUE);
    SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetRenderState(D3DRS_LIGHTING, FALSE);
    SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    if (ZBuffer) {
        SetRenderState(D3DRS_ZENABLE, FALSE);
        SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    }

    // Quality 2 drops no detail, quality 0 drops two steps.
    MeshDetailDrop = 2 - Settings.Display_MeshQuality;
    TexQuality = Settings.Display_TexQuality;
    // A feature is on only when the capability mask and the user's flags both have its bit: 0xB
    // and 0x6 leave 0x2, anisotropic filtering alone.
    uint32_t mask = GetCapsMask(D3D, Adapter) & Settings.Display_Flags;
    Trilinear = (mask & 0x1) != 0;
    Anisotropic = (mask & 0x2) != 0;
    EnvMaps = (mask & 0x4) != 0;
    BumpMapping = (mask & 0x8) != 0;
    ShadowMaps = (mask & 0x10) != 0;
    Glow = (mask & 0x8000) != 0;
    StencilShadows = (mask & 0x10000) != 0;
    EnvMapsNoShaders = EnvMaps && !Shader11;

    if (Settings.Display_Gamma != 1.0f)
        SetGamma(Settings.Display_Gamma);

    // Stages past the device's own count are not touched.
    int stages = BlendStages < TEXTURE_STAGES ? BlendStages : TEXTURE_STAGES;
    for (int stage = 0; stage < stages; ++stage) {
        SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        SetTexture(stage, nullptr);
        DWORD filter = stage < 2 && Anisotropic ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
        SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
        SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
        SetSamplerState(stage, D3DSAMP_MIPFILTER, stage < 2 && Trilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, MaxAnisotropy);
        SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        SetSamplerState(stage, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    }
    SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    if (Shader11) {
        // One call loads four registers of four floats each, c0 to c3, in the order of the array.
        static const float vsConst[16] = {0, 0, 0, 0, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f,
                                          0.2125f, 0.7154f, 0.0721f, 0};
        SetVertexShaderConstant(0, vsConst, 4);
        // c10 serves only the shader model 2.0 set.
        if (DX_SHADER20) {
            static const float psConst[4] = {0, 0.5f, 1, 2};
            SetPixelShaderConstant(10, psConst, 1);
        }
    }
}

// False both for a working device and for one still lost; true only once Direct3D is ready to
// accept a reset.
bool DSpace::CanReset()
{
    return Device && Device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET;
}

bool DSpace::Reset()
{
    // If the reset below finds the device lost again, the next attempt runs this walk a second
    // time, so OnLostDevice must accept a resource already released. It must not delete the
    // resource either, since r->next is read after the call.
    for (DResource* r = DResource::List->head; r; r = r->next)
        r->OnLostDevice();
    if (ZBuffer) {
        ZBuffer->Release();
        ZBuffer = nullptr;
    }
    if (BackBuffer) {
        BackBuffer->Release();
        BackBuffer = nullptr;
    }
    bool wantDepth = PresentParams.EnableAutoDepthStencil != 0;

    HRESULT hr = Device->Reset(&PresentParams);
    if (hr == D3DERR_DEVICELOST) {
        // Lost again since the test: stay lost and let the run loop retry.
        Lost = true;
        return false;
    }
    DXCheck(hr, "Device->Reset(&PresentParams)", __FILE__, __LINE__);

    SetupDevice(wantDepth);
    RestoreLights();
    // All resources get OnResetDevice before the first OnRestore, so a restore may use others that
    // have already had their turn here. The same pass clears the marks the restore loop depends
    // on.
    for (DResource* r = DResource::List->head; r; r = r->next) {
        r->Restored = false;
        r->OnResetDevice();
    }
    // A restore may destroy other resources; the walk then starts again and
    // skips the ones already restored.
    for (;;) {
        DResource::ListChanged = false;
        bool restart = false;
        for (DResource* r = DResource::List->head; r; r = r->next) {
            if (r->Restored)
                continue;
            // Marked before the call, because OnRestore may delete the very object and r must not
            // be written afterwards.
            r->Restored = true;
            r->OnRestore();
            // With resources A, B and C, if restoring B deletes C, the walk leaves at once without
            // reading B's next pointer, restarts at A, passes over A and B and finishes.
            if (DResource::ListChanged) {
                restart = true;
                break;
            }
        }
        if (!restart)
            break;
    }
    Lost = false;
    FrameParity = false;
    ResourcesChanged = true;
    return true;
}

// Changes the back-buffer size of a running device through Reset.
bool DSpace::Resize(int width, int height)
{
    // The depth choice is read from PresentParams before the call, which then clears and refills
    // that structure. If Reset returns false, the new size stays there and applies at the next
    // successful reset.
    SetupMode(width, height, Mode, PresentParams.EnableAutoDepthStencil != 0);
    return Reset();
}

// The caches go with the device: the meshes first (they give back their
// textures), then the textures, their list and the name map.  What others
// still hold is let go of instead (see DestroyTextureCache), so that its
// later release touches nothing of this object.
DSpace::~DSpace()
{
    if (Device) {
        // The device holds a reference to each bound texture; unbinding lets them go before the
        // caches are destroyed.
        for (DWORD stage = 0; stage < 4; ++stage)
            Device->SetTexture(stage, nullptr);
        for (int i = 0; i < LIGHT_SLOTS; ++i)
            delete Lights[i];
    }
    delete EnabledLights;
    EnabledLights = nullptr;
    if (DestroyMeshesHook)
        DestroyMeshesHook(this);
    DestroyTextureCache(this);
    ReleaseShaders();
    if (ZBuffer)
        ZBuffer->Release();
    if (BackBuffer)
        BackBuffer->Release();
    // Released after the surfaces taken from it and before the Direct3D object that created it.
    if (Device)
        Device->Release();
    if (D3D)
        D3D->Release();
    // Another device object may have become the current one; its pointer is left alone.
    if (DS == this)
        DS = nullptr;
}

// ---- creation calls ------------------------------------------------------------------

DVertexBuffer* DSpace::CreateVertexBuffer(DWORD fvf, int stride, int count, const void* data, DWORD usage,
                                          D3DPOOL pool)
{
    UINT bytes;
    if (!DeviceByteSize(count, stride, &bytes))
        return nullptr;
    // A usage of 0 overrides the caller's pool; any other usage keeps the pool passed in.
    if (usage == 0)
        pool = ManagedPool ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
    // Construction already puts the object on the resource list, so from here on it takes part in
    // reset walks.
    DVertexBuffer* vb = new DVertexBuffer;
    if (!vb)
        return nullptr;
    vb->DS = this;
    HRESULT hr = RetryCreate(this, [&] {
        return DXCreateVertexBuffer(Device, bytes, usage, fvf, pool, &vb->Buffer);
    });
    DXCHECK(hr);
    // OnResetDevice rebuilds the buffer from this description, so it must hold what was actually
    // created.
    DXCHECK(vb->Buffer->GetDesc(&vb->Desc));
    // Without data the buffer is returned unfilled and the caller must write it before drawing.
    if (data) {
        void* buf = nullptr;
        DXVertexBuffer* VB = vb->Buffer;
        DXCHECK(LockVertexBuffer(VB, 0, 0, &buf, 0));
        memcpy(buf, data, bytes);
        VB->Unlock();
    }
    if (vb->Desc.Pool == D3DPOOL_MANAGED)
        vb->Buffer->PreLoad();
    return vb;
}

DIndexBuffer* DSpace::CreateIndexBuffer(int count, const void* data, DWORD usage, D3DPOOL pool)
{
    UINT bytes;
    // Indices are 16 bits wide, so 300 of them take 600 bytes.
    if (!DeviceByteSize(count, 2, &bytes))
        return nullptr;
    if (usage == 0)
        pool = ManagedPool ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
    DIndexBuffer* ib = new DIndexBuffer;
    if (!ib)
        return nullptr;
    ib->DS = this;
    HRESULT hr = RetryCreate(this, [&] {
        return DXCreateIndexBuffer(Device, bytes, usage, D3DFMT_INDEX16, pool, &ib->Buffer);
    });
    DXCHECK(hr);
    DXCHECK(ib->Buffer->GetDesc(&ib->Desc));
    if (data) {
        void* buf = nullptr;
        DXIndexBuffer* IB = ib->Buffer;
        DXCHECK(LockIndexBuffer(IB, 0, 0, &buf, 0));
        memcpy(buf, data, bytes);
        IB->Unlock();
    }
    if (ib->Desc.Pool == D3DPOOL_MANAGED)
        ib->Buffer->PreLoad();
    return ib;
}

// Unlike the buffer calls, this and the surface calls below hand the result code back, so the
// caller has to check it, and they wrap the object in no DResource.
HRESULT DSpace::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, DXTexture** texture)
{
    return RetryCreate(this, [&] {
        return DXCreateTexture(Device, width, height, levels, usage, format, pool, texture);
    });
}

HRESULT DSpace::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                   D3DMULTISAMPLE_TYPE multisample, BOOL lockable, DXSurface** surface)
{
    return RetryCreate(this, [&] {
        return DXCreateRenderTarget(Device, width, height, format, multisample, lockable, surface);
    });
}

HRESULT DSpace::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multisample, BOOL discard,
                                          DXSurface** surface)
{
    return RetryCreate(this, [&] {
        return DXCreateDepthStencilSurface(Device, width, height, format, multisample, discard, surface);
    });
}

HRESULT DSpace::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  DXCubeTexture** texture)
{
    return RetryCreate(this, [&] {
        return DXCreateCubeTexture(Device, edge, levels, usage, format, pool, texture);
    });
}

HRESULT DSpace::CreateScratchSurface(UINT width, UINT height, D3DFORMAT format, DXSurface** surface)
{
    return RetryCreate(this, [&] {
        return DXCreateScratchSurface(Device, width, height, format, surface);
    });
}

// Does nothing while no hook is installed; FreeVideoMemory still counts the flush as done and
// allows one more try.
void DSpace::FlushCaches()
{
    if (FlushCachesHook)
        FlushCachesHook(this);
}

// Frees in order of increasing cost and returns whether another creation attempt is worthwhile.
bool DSpace::FreeVideoMemory(int* stage)
{
    if (*stage == 0) {
        FlushCaches();
        *stage = 1;
        return true;
    }
    // The stage stays at 1, so this step repeats for as long as the hook reports that it released
    // something; its false ends the retries.
    if (*stage == 1) {
        if (!ReleaseBumpHook || !ReleaseBumpHook(this))
            return false;
        // Evicting drops just the video-memory copies of managed resources; Direct3D loads them
        // again from system memory when they are next used.
        DXEvictManagedResources(Device);
        return true;
    }
    return false;
}
