// The device object DS: the one owner of the Direct3D interface and device.
//
// Creation picks the display and depth formats, fills PresentParams and
// falls back first in refresh rate and then to 1024 x 768 when the device
// cannot be made; SetupDevice (after creation and after every reset) reads
// the capabilities into feature flags and sets the default state.  Every
// object in video memory derives from DResource and sits in one global list,
// so that Reset can release the default-pool objects, reset the device and
// rebuild them.  Every creation call retries while the device is out of
// video memory, letting FreeVideoMemory drop cached textures and meshes.
//
// Render, texture-stage and sampler states, shaders, streams, textures and
// the vertex format are cached: a set that repeats the value last given is
// not passed to the device.  The caches start unknown and are forgotten by
// every reset (the device state is gone then), and by InvalidateStateCache
// for code that changed device state behind DS's back (state blocks).
// The world, view and projection transforms keep their products and
// inverses, computed at most once per change of their inputs.
#pragma once

#include "dcore.h"
#include "dd3d.h"
#include "dlist.h"
#include "dmath.h"
#include "dtexfile.h"

struct DTexture;
struct DTextureCache;
struct DMesh;
struct DSpace;
struct DLight;

enum : int {
    DM_FULL16 = 0,
    DM_FULL32 = 1,
    DM_WINDOW = 2,
};

enum : int {
#if defined(HS_D3D8)
    VERTEX_SHADER_COUNT = 16,   // the shader model 1.1 set
    PIXEL_SHADER_COUNT = 15,
#else
    VERTEX_SHADER_COUNT = 20,
    PIXEL_SHADER_COUNT = 19,
#endif
    LIGHT_SLOTS = 100,
    TEX_PIX_FORMS = TEX_SLOTS,
    TEXTURE_STAGES = 8,
    SAMPLERS = 16,
    RENDER_STATE_CACHE = 256,
    STAGE_STATE_CACHE = 33,
    SAMPLER_STATE_CACHE = 14,
};

// The texture pixel formats (TexPixForms, in the order of the format slots
// of a .tex header) live with the portable .tex code in dtexfile.h.

// Per-frame counters; the frame clears them before every frame.
struct DStats {
    int Triangles;
    int Lines;
    int Points;
    int WorldSets;
    int BoxTests;
    int Surfaces;
    int Unused[3];

    // Keeps, field by field, the larger value of the first seven fields.
    void TakeMax(const DStats& other);
};

// Counters of the caches themselves, for the benchmark and the tests.
struct DCacheStats {
    int64_t StateSets;       // calls of the state wrappers
    int64_t StatesPassed;    // ... that reached the device
    int64_t Products;        // products and inverses computed
    int64_t DrawCalls;       // draws through DrawPrimitive and DrawIndexedPrimitive
};

// Base of every object that lives in video memory and must survive a reset.
struct DResource {
    DResource* prev = nullptr;
    DResource* next = nullptr;
    bool Restored = false;
    DSpace* DS = nullptr;

    DResource();               // links into the global list
    virtual ~DResource();      // unlinks and sets ListChanged
    virtual void OnLostDevice() {}
    virtual void OnResetDevice() {}
    virtual void OnRestore() {}

    static DList<DResource>* List;   // made by the first DSpace::Init
    static bool ListChanged;
};

// The shared half of the vertex and index buffer resources: the buffer, its
// description and a reference count (the object deletes itself when the
// count drops to 0).  A buffer in the default pool is released when the
// device is lost and made again, empty, after the reset; a managed one
// keeps its contents.
template <class DescT, class BufferT>
struct DDeviceBuffer : DResource {
    DescT Desc = {};
    BufferT* Buffer = nullptr;
    int RefCount = 1;

    ~DDeviceBuffer() override
    {
        if (Buffer)
            Buffer->Release();
    }
    void OnLostDevice() override
    {
        if (Desc.Pool == D3DPOOL_DEFAULT && Buffer) {
            Buffer->Release();
            Buffer = nullptr;
        }
    }
    int AddRef() { return ++RefCount; }
    // Returns the remaining count.
    int Release()
    {
        int left = --RefCount;
        if (left <= 0)
            delete this;
        return left;
    }
    // Locks the whole buffer (flags as the device takes them); null on failure.
    void* Lock(uint32_t flags)
    {
        void* data = nullptr;
        if (!Buffer || FAILED(LockDeviceBuffer(Buffer, 0, 0, &data, flags)))
            return nullptr;
        return data;
    }
    void Unlock()
    {
        if (Buffer)
            Buffer->Unlock();
    }
};

struct DVertexBuffer : DDeviceBuffer<DXVertexBufferDesc, DXVertexBuffer> {
    void OnResetDevice() override;
};

// 16-bit indices.
struct DIndexBuffer : DDeviceBuffer<DXIndexBufferDesc, DXIndexBuffer> {
    void OnResetDevice() override;
};

// One of the 100 light slots.
struct DLight {
    DSpace* DS = nullptr;
    int Slot = -1;
    bool Enabled = false;
    DLight* prev = nullptr;
    DLight* next = nullptr;
    DXLight Light = {};

    static DLight* Create(DSpace* ds);
    bool Init();
    void Apply();
    void Enable(bool on);
    ~DLight();
};

// The vertex shaders come with their declaration (Direct3D 9 vertex
// elements, or a Direct3D 8 declaration token list).
struct DVertexShaderDesc {
    const DXVertexDeclData* Decl;
    const DWORD* Func;
};
// Filled by BuildShaderTables (dshaders.cpp); entries the program never
// selects stay null.
extern DVertexShaderDesc VertexShaderD[VERTEX_SHADER_COUNT];
extern const DWORD* PixelShaderD[PIXEL_SHADER_COUNT];
void BuildShaderTables();

// The device-creation entry, replaceable by tests (a fake device).
typedef DXDirect3D* (*DCreateDirect3DFn)();
extern DCreateDirect3DFn CreateDirect3D;
// What the default entry does with the system's creation function: calls it
// with the SDK version the device object is written for.
typedef DXDirect3D*(WINAPI* DDirect3DCreateFn)(UINT sdkVersion);
DXDirect3D* CreateDirect3DWith(DDirect3DCreateFn create);

// Hooks of the texture and mesh caches into the video-memory retry: the
// first frees every unused texture and mesh, the second releases the bump
// textures of the mesh holding the most and returns whether it found one.
typedef void (*DFlushCachesFn)(DSpace* ds);
typedef bool (*DReleaseBumpFn)(DSpace* ds);
// The mesh half of TrimCaches: frees unused meshes over the mesh budget.
typedef void (*DTrimMeshesFn)(DSpace* ds);
// The mesh half of the destructor: every mesh of the device goes.
typedef void (*DDestroyMeshesFn)(DSpace* ds);

struct DSpace {
    // ---- caches of textures and meshes (filled by dtexture and dmesh) -----
    char TexturePath[1300];
    char MeshPath[1300];
    char RelTextureFolders[1300];
    int TexQuality;
    int MeshDetailDrop;
    int MipReduceBase;
    bool HighDetail, FullDetail;
    bool ManagedPool;
    int TextureBudget, MeshBudget;
    int TextureTotal, MeshTotal;

    // ---- mode -----------------------------------------------------------------
    HWND Window;
    uint32_t Adapter;
    int PanelMode;
    int Width, Height;
    float Aspect;
    float ScaleX, ScaleY;
    int CurrentPanel;
    DXViewport Viewport;
    int Mode;
    D3DFORMAT DisplayFormat;
    D3DFORMAT ZBufferFormat;
    bool Is32Bit, HasStencil;
    D3DPRESENT_PARAMETERS PresentParams;
    int DeviceId;

    // ---- capabilities and feature flags ------------------------------------
    bool BumpMapping, ShadowMaps, StencilShadows, EnvMaps, EnvMapsNoShaders;
    int MaxTextureWidth, MaxTextureHeight;
    bool PowerOfTwo, SquareOnly;
    bool Supported[TEX_PIX_FORMS];
    bool Trilinear, Anisotropic;
    bool FloatTargets;
    bool TwoSidedStencil;
    bool PointSprites;
    bool Glow;
    int BlendStages;
    DWORD MaxAnisotropy;

    // ---- interfaces -------------------------------------------------------------
    DXDirect3D* D3D;
    DXDevice* Device;
    DXSurface* BackBuffer;
    DXSurface* ZBuffer;
    bool Lost;
    bool Shader11, Shader20;
#if defined(HS_D3D9)
    DXVertexDecl* VertexDecls[VERTEX_SHADER_COUNT];
#endif
    // Interfaces on Direct3D 9, handles on Direct3D 8; null or 0 = not made.
    DXVertexShaderRef VertexShaders[VERTEX_SHADER_COUNT];
    DXPixelShaderRef PixelShaders[PIXEL_SHADER_COUNT];

    // ---- texture and mesh caches ----------------------------------------------
    void* TextureResolver;         // the viewer's loader while it loads
    DFlushCachesFn FlushCachesHook;
    const char* SettingsKey;       // where the size fall-back is saved; null = the game's key
    DReleaseBumpFn ReleaseBumpHook;
    DTrimMeshesFn TrimMeshesHook;
    DDestroyMeshesFn DestroyMeshesHook;
    // The texture list (least recently used first) and the caseless name
    // map, kept by dtexture.cpp: GetTexture, TrimCaches.
    DTextureCache* TextureCache;
    DTexture* GetTexture(const char* name);
    // The mesh cache (dmeshdevice.cpp): a mesh by caseless name with one
    // more use, loaded on a miss; null when it cannot be loaded.
    DMesh* GetMesh(const char* name);
    void TrimCaches();
    // Made by Init: the mesh cache of this device, so that GetMesh loads
    // file meshes with their buffers and textures (dmeshdevice.cpp).  A
    // mesh host some other code installed stays in place.
    void InstallMeshCache();

    // ---- lights -----------------------------------------------------------------
    DLight* Lights[LIGHT_SLOTS];
    DList<DLight>* EnabledLights;
    DLight* ShaderLight1;
    DLight* ShaderLight2;

    // ---- frame ------------------------------------------------------------------
    bool EnvMapWanted, InScene, FrameParity, ResourcesChanged;
    DStats Stats;

    // ---- transforms -------------------------------------------------------------
    DMatrix World, View, Projection;
    DMatrix ViewProj, WorldViewProj, InvWorld, InvView, InvViewProj;
    bool ViewProjValid, WorldViewProjValid, InvWorldValid, InvViewValid, InvViewProjValid;
    DVector CameraPos;
    DFrustum Frustum;
    bool FrustumValid;

    // ---- state caches -----------------------------------------------------------
    DWORD RenderStates[RENDER_STATE_CACHE];
    uint8_t RenderStateKnown[RENDER_STATE_CACHE];
    DWORD StageStates[TEXTURE_STAGES][STAGE_STATE_CACHE];
    uint8_t StageStateKnown[TEXTURE_STAGES][STAGE_STATE_CACHE];
    DWORD SamplerStates[SAMPLERS][SAMPLER_STATE_CACHE];
    uint8_t SamplerStateKnown[SAMPLERS][SAMPLER_STATE_CACHE];
    DXBaseTexture* Textures[SAMPLERS];
    uint8_t TextureKnown[SAMPLERS];
    int CurVertexShader, CurPixelShader;   // -1 none, -2 unknown
    DWORD CurFVF;                          // 0 = none or unknown
    DXVertexBuffer* CurStream;
    UINT CurStride;
    bool StreamKnown;
    DXIndexBuffer* CurIndices;
    bool IndicesKnown;
    DCacheStats CacheStats;

    DSpace();
    ~DSpace();

    // ---- creation, reset, resources (dspace.cpp) ------------------------------
    bool Init(HWND window, uint32_t adapter, int width, int height, int mode, bool wantDepth);
    void SetupMode(int width, int height, int mode, bool wantDepth);
    bool CheckDepthFormat(D3DFORMAT format);
    void SetupDevice(bool wantDepth);
    // False when the device was lost again before it could be reset: it
    // stays lost (resources released) and the caller tries again later.
    bool Reset();
    // The device's own test: true when a lost device can be reset now.
    bool CanReset();
    // A new back-buffer size for the running device (through Reset).
    bool Resize(int width, int height);
    void CreateShaders();
    void ReleaseShaders();

    DVertexBuffer* CreateVertexBuffer(DWORD fvf, int stride, int count, const void* data,
                                      DWORD usage, D3DPOOL pool);
    DIndexBuffer* CreateIndexBuffer(int count, const void* data, DWORD usage, D3DPOOL pool);
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, DXTexture** texture);
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE multisample, BOOL lockable, DXSurface** surface);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multisample, BOOL discard,
                                      DXSurface** surface);
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              DXCubeTexture** texture);
    HRESULT CreateScratchSurface(UINT width, UINT height, D3DFORMAT format, DXSurface** surface);
    bool FreeVideoMemory(int* stage);
    void FlushCaches();

    // ---- states (dstates.cpp) -------------------------------------------------------
    void InvalidateStateCache();
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value);
    void SetTexture(DWORD stage, DXBaseTexture* texture);
    void SetMaterial(const DXMaterial* material);
    void SetVertexShaderConstant(UINT first, const float* data, UINT count);
    void SetPixelShaderConstant(UINT first, const float* data, UINT count);
    void SetFVF(DWORD fvf);
    void SetVertexShader(int index);
    void SetPixelShader(int index);
    void SetStreamSource(UINT stream, DVertexBuffer* buffer, UINT stride);
    void SetIndices(DIndexBuffer* buffer);
    void DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count);
    void DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT lowest, UINT vertices, UINT startIndex,
                              UINT count);

    void SetBlendPreset(int preset);
    void SetColorWrite(bool on);
    void SetZBuffer(bool test, bool write);
    void SetColorOp(DWORD stage, int op, int arg1 = -1, int arg2 = -1, int arg0 = -1);
    void SetAlphaOp(DWORD stage, int op, int arg1 = -1, int arg2 = -1, int arg0 = -1);
    void DisableStage(DWORD stage);
    void SetAddress(DWORD sampler, DWORD mode);
    void SetFilter(DWORD sampler, int filter);
    void SetTexCoordIndex(DWORD stage, DWORD index);
    void SetTextureFactor(D3DCOLOR color);

    // ---- transforms (dstates.cpp) ---------------------------------------------------
    void SetWorld(const DMatrix& m);
    void SetView(const DMatrix& m);
    void SetProjection(const DMatrix& m);
    const DMatrix& GetViewProj();
    const DMatrix& GetWorldViewProj();
    const DMatrix& GetInvWorld();
    const DMatrix& GetInvView();
    const DMatrix& GetInvViewProj();
    const DFrustum& GetFrustum();
    int ProjectPoint(const DVector& point, DVector* out, const DMatrix* matrix, float* invW,
                     bool toViewport);
    void SetShaderTransforms();

    // ---- lights (dstates.cpp) -------------------------------------------------------
    void SelectShaderLights();
    // Sends every light slot's light and its enable, and the shaders' light
    // directions, to the device again: a reset drops them while the lights
    // keep their flags.
    void RestoreLights();
    void SetShaderMaterial(const DXMaterial& material);

    // ---- frame (dstates.cpp) --------------------------------------------------------
    void BeginScene(bool clear);
    void EndScene();
    void Present();
    void SetPanel(int panel);
    void SetGamma(float gamma);
    void SaveScreenshot(const char* fileName, const RECT* rect, int quality);
    // Ctrl+H / Ctrl+S: creates the "screenshots" folder and names the file
    // from the local time; no image is written.  Returns the name.
    const char* RequestScreenshot(char* name, size_t capacity);
};

extern DSpace* DS;

// Entry i of the gamma ramp: (i / 255)^(1 / gamma) x 65535, truncated.
uint16_t GammaRampValue(int i, float gamma);
// count x size as a byte count for the device, false when it does not fit.
bool DeviceByteSize(int64_t count, int64_t size, UINT* bytes);
