// The capability mask read through Direct3D 8 (d3d8.dll loaded at run time:
// the toolchain has no import library for it).  Its own file because the
// Direct3D 8 and 9 headers cannot share one.
#include "dmath.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <d3d8.h>

TEST(DCaps, MaskOfTheDirect3D8Adapter)
{
    HMODULE dll = LoadLibraryA("d3d8.dll");
    ASSERT_NE(dll, nullptr);
    typedef IDirect3D8*(WINAPI * Create8)(UINT);
    Create8 create = (Create8)(void*)GetProcAddress(dll, "Direct3DCreate8");
    ASSERT_NE(create, nullptr);
    IDirect3D8* d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DCAPS8 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    uint32_t mask = GetCapsMask(d3d, 0);
    EXPECT_EQ(mask & CAPS_ALWAYS, (uint32_t)CAPS_ALWAYS);
    EXPECT_EQ((mask & 1) != 0, (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) != 0);
    bool s11 = (caps.VertexShaderVersion & 0xFFFF) >= 0x101 && (caps.PixelShaderVersion & 0xFFFF) >= 0x101;
    bool t4 = caps.MaxSimultaneousTextures >= 4;
    EXPECT_EQ((mask & 0x8008) == 0x8008, s11 && t4);
    bool stencil = (caps.StencilCaps & D3DSTENCILCAPS_INCR) && (caps.StencilCaps & D3DSTENCILCAPS_DECR);
    bool d24s8 = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                        D3DFMT_D24S8) == D3D_OK;
    EXPECT_EQ((mask & 0x10000) != 0, stencil && d24s8);
    d3d->Release();
    FreeLibrary(dll);
}
