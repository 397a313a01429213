// The one header of the base library that includes a Direct3D header.
//
// The device-dependent modules (device object, resources, shaders, dynamic
// buffers, and later textures and meshes) compile once per program: with
// HS_D3D9 for hullscope9 and with HS_D3D8 for hullscope8.  They name the
// interfaces through the aliases below, so that most of their source is the
// same for both; the few modules whose calls differ in form are swapped for
// the ones under d3d8/ in the Direct3D 8 build.  d3d8.h and d3d9.h must never
// meet in one translation unit, which is why nothing else includes either.
//
// Where the two devices differ only in a call's form or a constant, each
// branch below gives the same name: the DX* call helpers (creation without
// the shared handle, streams without offset, indices with their base
// vertex, the gamma ramp without swap chain, shader constants) and the DX_*
// constants (SDK version, adapter-identifier flags, the last render state
// the device has, texture format slots, whether shader model 2.0 exists),
// so that the shared code is written once.  On Direct3D 8 the sampler
// states keep their Direct3D 9 names and numbers; the device object maps
// them to texture-stage states.
#pragma once

#if defined(HS_D3D9) == defined(HS_D3D8)
#error "define exactly one of HS_D3D9 and HS_D3D8"
#endif

#include <windows.h>

#if defined(HS_D3D9)
#include <d3d9.h>

typedef IDirect3D9 DXDirect3D;
typedef IDirect3DDevice9 DXDevice;
typedef IDirect3DSurface9 DXSurface;
typedef IDirect3DBaseTexture9 DXBaseTexture;
typedef IDirect3DTexture9 DXTexture;
typedef IDirect3DCubeTexture9 DXCubeTexture;
typedef IDirect3DVertexBuffer9 DXVertexBuffer;
typedef IDirect3DIndexBuffer9 DXIndexBuffer;
typedef IDirect3DVertexDeclaration9 DXVertexDecl;
typedef IDirect3DVertexShader9 DXVertexShader;
typedef IDirect3DPixelShader9 DXPixelShader;
typedef D3DCAPS9 DXCaps;
typedef D3DVIEWPORT9 DXViewport;
typedef D3DLIGHT9 DXLight;
typedef D3DMATERIAL9 DXMaterial;
typedef D3DADAPTER_IDENTIFIER9 DXAdapterId;
typedef D3DVERTEXBUFFER_DESC DXVertexBufferDesc;
typedef D3DINDEXBUFFER_DESC DXIndexBufferDesc;
typedef D3DVERTEXELEMENT9 DXVertexElement;
typedef IDirect3DVertexShader9* DXVertexShaderRef;
typedef IDirect3DPixelShader9* DXPixelShaderRef;
typedef D3DVERTEXELEMENT9 DXVertexDeclData;

// The per-back-end constants that shared code reads.
enum : DWORD {
    DX_SDK_VERSION = 31,            // the DirectX 9.0b interface the engine is written against
    DX_ADAPTER_ID_FLAGS = 0,
    DX_LAST_RENDER_STATE = 209,     // D3DRS_BLENDOPALPHA
    DX_TEXTURE_FORMAT_SLOTS = 16,   // texture pixel formats the device may have
};
#define DX_CREATE_TEXT "D3D = Direct3DCreate9(D3D_SDK_VERSION)"
#define DX_ADAPTER_ID_TEXT "D3D->GetAdapterIdentifier(Adapter, 0, &id)"
#define DX_RECREATE_VB_TEXT "DS->Device->CreateVertexBuffer(Desc.Size, Desc.Usage, Desc.FVF, Desc.Pool, &Buffer, NULL)"
#define DX_RECREATE_IB_TEXT "DS->Device->CreateIndexBuffer(Desc.Size, Desc.Usage, D3DFMT_INDEX16, Desc.Pool, &Buffer, NULL)"
const bool DX_SHADER20 = true;      // shader model 2.0, float targets and two-sided stencil exist
const D3DFORMAT DX_FLOAT_TARGET_FORMAT = D3DFMT_R32F;

inline UINT& DXPresentInterval(D3DPRESENT_PARAMETERS& p) { return p.PresentationInterval; }
inline HRESULT DXGetBackBuffer(DXDevice* d, DXSurface** s) { return d->GetRenderTarget(0, s); }
inline HRESULT DXCreateVertexBuffer(DXDevice* d, UINT bytes, DWORD usage, DWORD fvf, D3DPOOL pool,
                                    DXVertexBuffer** out)
{
    return d->CreateVertexBuffer(bytes, usage, fvf, pool, out, NULL);
}
inline HRESULT DXCreateIndexBuffer(DXDevice* d, UINT bytes, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   DXIndexBuffer** out)
{
    return d->CreateIndexBuffer(bytes, usage, format, pool, out, NULL);
}
inline HRESULT DXCreateTexture(DXDevice* d, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format,
                               D3DPOOL pool, DXTexture** out)
{
    return d->CreateTexture(w, h, levels, usage, format, pool, out, NULL);
}
inline HRESULT DXCreateRenderTarget(DXDevice* d, UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                    BOOL lockable, DXSurface** out)
{
    return d->CreateRenderTarget(w, h, format, ms, 0, lockable, out, NULL);
}
inline HRESULT DXCreateDepthStencilSurface(DXDevice* d, UINT w, UINT h, D3DFORMAT format,
                                           D3DMULTISAMPLE_TYPE ms, BOOL discard, DXSurface** out)
{
    return d->CreateDepthStencilSurface(w, h, format, ms, 0, discard, out, NULL);
}
inline HRESULT DXCreateCubeTexture(DXDevice* d, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, DXCubeTexture** out)
{
    return d->CreateCubeTexture(edge, levels, usage, format, pool, out, NULL);
}
inline HRESULT DXCreateScratchSurface(DXDevice* d, UINT w, UINT h, D3DFORMAT format, DXSurface** out)
{
    return d->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SCRATCH, out, NULL);
}
inline void DXEvictManagedResources(DXDevice* d) { d->EvictManagedResources(); }
inline HRESULT DXSetStreamSource(DXDevice* d, UINT stream, DXVertexBuffer* vb, UINT stride)
{
    return d->SetStreamSource(stream, vb, 0, stride);
}
inline HRESULT DXSetIndices(DXDevice* d, DXIndexBuffer* ib) { return d->SetIndices(ib); }
inline HRESULT DXDrawIndexedPrimitive(DXDevice* d, D3DPRIMITIVETYPE type, UINT lowest, UINT vertices,
                                      UINT startIndex, UINT count)
{
    return d->DrawIndexedPrimitive(type, 0, lowest, vertices, startIndex, count);
}
inline void DXSetGammaRamp(DXDevice* d, DWORD flags, const D3DGAMMARAMP* ramp) { d->SetGammaRamp(0, flags, ramp); }
inline HRESULT DXSetVertexShaderConstant(DXDevice* d, UINT first, const float* data, UINT count)
{
    return d->SetVertexShaderConstantF(first, data, count);
}
inline HRESULT DXSetPixelShaderConstant(DXDevice* d, UINT first, const float* data, UINT count)
{
    return d->SetPixelShaderConstantF(first, data, count);
}
// The current colour target (a reference), and the colour and depth
// targets set together: the depth surface only once the colour took.
inline HRESULT DXGetRenderTarget(DXDevice* d, DXSurface** s) { return d->GetRenderTarget(0, s); }
inline HRESULT DXSetRenderTargets(DXDevice* d, DXSurface* color, DXSurface* depth)
{
    HRESULT hr = d->SetRenderTarget(0, color);
    if (SUCCEEDED(hr))
        d->SetDepthStencilSurface(depth);
    return hr;
}
// A system-memory surface, and a rendered surface's pixels copied into
// one so that the CPU can read them.
inline HRESULT DXCreateSystemSurface(DXDevice* d, UINT w, UINT h, D3DFORMAT format, DXSurface** out)
{
    return d->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SYSTEMMEM, out, NULL);
}
inline HRESULT DXCopyToSystemSurface(DXDevice* d, DXSurface* from, DXSurface* to)
{
    return d->GetRenderTargetData(from, to);
}
// The render-target blur: its shader pair, the taps one draw takes (each
// sampled on both sides) and the texture stages that hold the source.
const int DX_BLUR_VERTEX_SHADER = 19, DX_BLUR_PIXEL_SHADER = 18;
const int DX_BLUR_TAPS_PER_DRAW = 4, DX_BLUR_STAGES = 1;
// The shadow map's depth units in its texture bias matrix: 0 to 1 here, the
// 24-bit depth texture's own integer units on Direct3D 8.
const bool DX_DEPTH24_SHADOWS = false;
#else
#include <d3d8.h>

typedef IDirect3D8 DXDirect3D;
typedef IDirect3DDevice8 DXDevice;
typedef IDirect3DSurface8 DXSurface;
typedef IDirect3DBaseTexture8 DXBaseTexture;
typedef IDirect3DTexture8 DXTexture;
typedef IDirect3DCubeTexture8 DXCubeTexture;
typedef IDirect3DVertexBuffer8 DXVertexBuffer;
typedef IDirect3DIndexBuffer8 DXIndexBuffer;
typedef D3DCAPS8 DXCaps;
typedef D3DVIEWPORT8 DXViewport;
typedef D3DLIGHT8 DXLight;
typedef D3DMATERIAL8 DXMaterial;
typedef D3DADAPTER_IDENTIFIER8 DXAdapterId;
typedef D3DVERTEXBUFFER_DESC DXVertexBufferDesc;
typedef D3DINDEXBUFFER_DESC DXIndexBufferDesc;
// Direct3D 8 keeps shaders as handles (0 = none) and declarations as token
// lists.
typedef DWORD DXShaderHandle;
typedef DWORD DXVertexShaderRef;
typedef DWORD DXPixelShaderRef;
typedef DWORD DXVertexDeclData;
#ifndef D3DSGR_CALIBRATE
#define D3DSGR_CALIBRATE 1
#endif

// Shared code names sampler states by their Direct3D 9 numbers; the device
// object's SetSamplerState turns them into Direct3D 8 texture-stage states.
typedef enum _D3DSAMPLERSTATETYPE {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    D3DSAMP_ELEMENTINDEX = 12,
    D3DSAMP_DMAPOFFSET = 13,
    D3DSAMP_FORCE_DWORD = 0x7fffffff
} D3DSAMPLERSTATETYPE;

enum : DWORD {
    DX_SDK_VERSION = 220,           // D3D_SDK_VERSION of Direct3D 8.1
    DX_ADAPTER_ID_FLAGS = D3DENUM_NO_WHQL_LEVEL,
    DX_LAST_RENDER_STATE = 173,     // D3DRS_NORMALORDER: later numbers exist only in Direct3D 9
    DX_TEXTURE_FORMAT_SLOTS = 13,   // the 64- and 128-bit slots 13-15 stay empty
};
#define DX_CREATE_TEXT "D3D = Direct3DCreate8(D3D_SDK_VERSION)"
#define DX_ADAPTER_ID_TEXT "D3D->GetAdapterIdentifier(Adapter, D3DENUM_NO_WHQL_LEVEL, &id)"
#define DX_RECREATE_VB_TEXT "DS->Device->CreateVertexBuffer(Desc.Size, Desc.Usage, Desc.FVF, Desc.Pool, &Buffer)"
#define DX_RECREATE_IB_TEXT "DS->Device->CreateIndexBuffer(Desc.Size, Desc.Usage, D3DFMT_INDEX16, Desc.Pool, &Buffer)"
const bool DX_SHADER20 = false;
const D3DFORMAT DX_FLOAT_TARGET_FORMAT = D3DFMT_UNKNOWN;  // no float targets

inline UINT& DXPresentInterval(D3DPRESENT_PARAMETERS& p) { return p.FullScreen_PresentationInterval; }
inline HRESULT DXGetBackBuffer(DXDevice* d, DXSurface** s) { return d->GetRenderTarget(s); }
inline HRESULT DXCreateVertexBuffer(DXDevice* d, UINT bytes, DWORD usage, DWORD fvf, D3DPOOL pool,
                                    DXVertexBuffer** out)
{
    return d->CreateVertexBuffer(bytes, usage, fvf, pool, out);
}
inline HRESULT DXCreateIndexBuffer(DXDevice* d, UINT bytes, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   DXIndexBuffer** out)
{
    return d->CreateIndexBuffer(bytes, usage, format, pool, out);
}
inline HRESULT DXCreateTexture(DXDevice* d, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format,
                               D3DPOOL pool, DXTexture** out)
{
    return d->CreateTexture(w, h, levels, usage, format, pool, out);
}
inline HRESULT DXCreateRenderTarget(DXDevice* d, UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                    BOOL lockable, DXSurface** out)
{
    return d->CreateRenderTarget(w, h, format, ms, lockable, out);
}
// Direct3D 8 depth surfaces have no discard flag.
inline HRESULT DXCreateDepthStencilSurface(DXDevice* d, UINT w, UINT h, D3DFORMAT format,
                                           D3DMULTISAMPLE_TYPE ms, BOOL discard, DXSurface** out)
{
    return d->CreateDepthStencilSurface(w, h, format, ms, out);
}
inline HRESULT DXCreateCubeTexture(DXDevice* d, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, DXCubeTexture** out)
{
    return d->CreateCubeTexture(edge, levels, usage, format, pool, out);
}
// A system-memory image surface: Direct3D 8 has no pool argument here.
inline HRESULT DXCreateScratchSurface(DXDevice* d, UINT w, UINT h, D3DFORMAT format, DXSurface** out)
{
    return d->CreateImageSurface(w, h, format, out);
}
inline void DXEvictManagedResources(DXDevice* d) { d->ResourceManagerDiscardBytes(0); }
inline HRESULT DXSetStreamSource(DXDevice* d, UINT stream, DXVertexBuffer* vb, UINT stride)
{
    return d->SetStreamSource(stream, vb, stride);
}
inline HRESULT DXSetIndices(DXDevice* d, DXIndexBuffer* ib) { return d->SetIndices(ib, 0); }
inline HRESULT DXDrawIndexedPrimitive(DXDevice* d, D3DPRIMITIVETYPE type, UINT lowest, UINT vertices,
                                      UINT startIndex, UINT count)
{
    return d->DrawIndexedPrimitive(type, lowest, vertices, startIndex, count);
}
inline void DXSetGammaRamp(DXDevice* d, DWORD flags, const D3DGAMMARAMP* ramp) { d->SetGammaRamp(flags, ramp); }
inline HRESULT DXSetVertexShaderConstant(DXDevice* d, UINT first, const float* data, UINT count)
{
    return d->SetVertexShaderConstant(first, data, count);
}
inline HRESULT DXSetPixelShaderConstant(DXDevice* d, UINT first, const float* data, UINT count)
{
    return d->SetPixelShaderConstant(first, data, count);
}
inline HRESULT DXGetRenderTarget(DXDevice* d, DXSurface** s) { return d->GetRenderTarget(s); }
inline HRESULT DXSetRenderTargets(DXDevice* d, DXSurface* color, DXSurface* depth)
{
    return d->SetRenderTarget(color, depth);
}
inline HRESULT DXCreateSystemSurface(DXDevice* d, UINT w, UINT h, D3DFORMAT format, DXSurface** out)
{
    return d->CreateImageSurface(w, h, format, out);
}
inline HRESULT DXCopyToSystemSurface(DXDevice* d, DXSurface* from, DXSurface* to)
{
    return d->CopyRects(from, NULL, 0, to, NULL);
}
// Shader model 1.1 samples one texture per stage: four stages, two taps.
const int DX_BLUR_VERTEX_SHADER = 12, DX_BLUR_PIXEL_SHADER = 13;
const int DX_BLUR_TAPS_PER_DRAW = 2, DX_BLUR_STAGES = 4;
const bool DX_DEPTH24_SHADOWS = true;

// Two-sided stencil exists only in Direct3D 9 (render states past
// DX_LAST_RENDER_STATE).  Shared code names these states only behind the
// device's TwoSidedStencil flag, which is never set here; the device object
// would refuse them anyway.
const D3DRENDERSTATETYPE D3DRS_TWOSIDEDSTENCILMODE = (D3DRENDERSTATETYPE)185;
const D3DRENDERSTATETYPE D3DRS_CCW_STENCILFAIL = (D3DRENDERSTATETYPE)186;
const D3DRENDERSTATETYPE D3DRS_CCW_STENCILZFAIL = (D3DRENDERSTATETYPE)187;
const D3DRENDERSTATETYPE D3DRS_CCW_STENCILPASS = (D3DRENDERSTATETYPE)188;
const D3DRENDERSTATETYPE D3DRS_CCW_STENCILFUNC = (D3DRENDERSTATETYPE)189;
#endif

// Buffer locks: Direct3D 8 hands out BYTE pointers, Direct3D 9 void ones.
template <class B>
inline HRESULT LockDeviceBuffer(B* buffer, UINT offset, UINT size, void** data, DWORD flags)
{
#if defined(HS_D3D9)
    return buffer->Lock(offset, size, data, flags);
#else
    return buffer->Lock(offset, size, (BYTE**)data, flags);
#endif
}
inline HRESULT LockVertexBuffer(DXVertexBuffer* vb, UINT offset, UINT size, void** data, DWORD flags)
{
    return LockDeviceBuffer(vb, offset, size, data, flags);
}
inline HRESULT LockIndexBuffer(DXIndexBuffer* ib, UINT offset, UINT size, void** data, DWORD flags)
{
    return LockDeviceBuffer(ib, offset, size, data, flags);
}
