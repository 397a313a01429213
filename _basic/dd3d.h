// The one header of the base library that includes a Direct3D header.
//
// The device-dependent modules (device object, resources, shaders, dynamic
// buffers, and later textures and meshes) compile once per program: with
// HS_D3D9 for hullscope9 and with HS_D3D8 for hullscope8.  They name the
// interfaces through the aliases below, so that most of their source is the
// same for both; the few modules whose calls differ in form are swapped for
// the ones under d3d8/ in the Direct3D 8 build.  d3d8.h and d3d9.h must never
// meet in one translation unit, which is why nothing else includes either.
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
// Direct3D 8 keeps shaders as handles and declarations as token lists.
typedef DWORD DXShaderHandle;
#ifndef D3DSGR_CALIBRATE
#define D3DSGR_CALIBRATE 1
#endif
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
