// Device-test support (Windows only): a hidden window for a test or
// benchmark device, and the back buffer read back into system memory.
#pragma once

#include "dspace.h"

#include <windows.h>

#include <cstdint>
#include <vector>

// Never shown; the device draws into its back buffer all the same.
inline HWND HsDeviceWindow(const char* title, int width, int height)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "HsDeviceWindow";
    RegisterClassA(&wc);  // fails harmlessly when already registered
    return CreateWindowExA(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

// One 0x00RRGGBB value per pixel (alpha cleared), row by row.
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
