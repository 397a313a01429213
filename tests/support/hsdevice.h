// Device-test support (Windows only): the back buffer read back into system
// memory, one 0x00RRGGBB value per pixel (alpha cleared), row by row.
#pragma once

#include "dspace.h"

#include <cstdint>
#include <vector>

inline std::vector<DWORD> HsReadBackBuffer(DSpace* ds)
{
    D3DSURFACE_DESC d;
    ds->BackBuffer->GetDesc(&d);
    DXSurface* copy = nullptr;
    std::vector<DWORD> pixels;
    if (ds->Device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
        D3D_OK)
        return pixels;
    D3DLOCKED_RECT lr;
    if (ds->Device->GetRenderTargetData(ds->BackBuffer, copy) == D3D_OK &&
        copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x)
                pixels.push_back(((const DWORD*)((const uint8_t*)lr.pBits + y * lr.Pitch))[x] & 0xFFFFFF);
        copy->UnlockRect();
    }
    copy->Release();
    return pixels;
}
