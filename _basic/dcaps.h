// The capability reading shared by dcaps9.cpp and dcaps8.cpp: Direct3D 8
// and 9 name the fields, formats and calls alike, so one template serves
// both.  Include it after d3d8.h or d3d9.h (they cannot share a file).
#pragma once

#include "dcore.h"
#include "dmath.h"

static_assert(D3DPTFILTERCAPS_MIPFLINEAR == CAPS_FILTER_MIPFLINEAR, "filter caps");
static_assert(D3DPTFILTERCAPS_MINFANISOTROPIC == CAPS_FILTER_MINFANISOTROPIC, "filter caps");
static_assert(D3DTEXOPCAPS_DOTPRODUCT3 == CAPS_TEXOP_DOTPRODUCT3, "texture op caps");
static_assert(D3DSTENCILCAPS_INCR == CAPS_STENCIL_INCR && D3DSTENCILCAPS_DECR == CAPS_STENCIL_DECR,
              "stencil caps");

template <typename Caps, typename Direct3D>
uint32_t ReadCapsMask(Direct3D* D3D, uint32_t adapt)
{
    Caps caps;
    DXCHECK(D3D->GetDeviceCaps(adapt, D3DDEVTYPE_HAL, &caps));
    DCapsInfo info = {};
    info.VertexShaderVersion = caps.VertexShaderVersion;
    info.PixelShaderVersion = caps.PixelShaderVersion;
    info.MaxSimultaneousTextures = caps.MaxSimultaneousTextures;
    info.MaxTextureBlendStages = caps.MaxTextureBlendStages;
    info.TextureFilterCaps = caps.TextureFilterCaps;
    info.TextureOpCaps = caps.TextureOpCaps;
    info.StencilCaps = caps.StencilCaps;
    info.D24S8DepthTexture = D3D->CheckDeviceFormat(adapt, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                                    D3DRTYPE_TEXTURE, D3DFMT_D24S8) == D3D_OK;
    info.D24S8DepthSurface = D3D->CheckDeviceFormat(adapt, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                                    D3DRTYPE_SURFACE, D3DFMT_D24S8) == D3D_OK;
    return CapsMaskFromInfo(info);
}
