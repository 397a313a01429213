// Device-test support (Windows only): a window with a windowed device on
// it, and render targets (the back buffer by default) read back into system
// memory, one 0x00RRGGBB value per pixel (alpha cleared), row by row.
#pragma once

#include "dspace.h"

#include <cstdint>
#include <vector>

// A hidden window: never shown, the device draws into its back buffer all
// the same.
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

// A hidden window of class `className` and a W x H windowed device with a
// depth buffer on it, made the global DS; null when the device fails.
inline DSpace* HsCreateTestDevice(const char* className, const char* settingsKey, int width, int height,
                                  HWND* window)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    *window = CreateWindowExA(0, className, className, WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                              wc.hInstance, nullptr);
    DSpace* ds = new DSpace;
    DS = ds;
    ds->SettingsKey = settingsKey;
    if (!ds->Init(*window, 0, width, height, DM_WINDOW, true)) {
        delete ds;
        DS = nullptr;
        return nullptr;
    }
    return ds;
}

inline std::vector<DWORD> HsReadSurface(DSpace* ds, DXSurface* surface)
{
    D3DSURFACE_DESC d;
    surface->GetDesc(&d);
    DXSurface* copy = nullptr;
    std::vector<DWORD> pixels;
#if defined(HS_D3D8)
    // A system-memory image surface of the same format, filled by CopyRects
    // (Direct3D 8 has no GetRenderTargetData).
    if (ds->Device->CreateImageSurface(d.Width, d.Height, d.Format, &copy) != D3D_OK)
        return pixels;
    D3DLOCKED_RECT lr;
    if (ds->Device->CopyRects(surface, nullptr, 0, copy, nullptr) == D3D_OK &&
#else
    if (ds->Device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
        D3D_OK)
        return pixels;
    D3DLOCKED_RECT lr;
    if (ds->Device->GetRenderTargetData(surface, copy) == D3D_OK &&
#endif
        copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x)
                pixels.push_back(((const DWORD*)((const uint8_t*)lr.pBits + y * lr.Pitch))[x] & 0xFFFFFF);
        copy->UnlockRect();
    }
    copy->Release();
    return pixels;
}

inline std::vector<DWORD> HsReadBackBuffer(DSpace* ds) { return HsReadSurface(ds, ds->BackBuffer); }
