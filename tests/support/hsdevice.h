// Device-test support (Windows only): a window with a windowed device on
// it, and render targets (the back buffer by default) read back into system
// memory, one 0x00RRGGBB value per pixel (alpha cleared), row by row.
#pragma once

#include "dspace.h"
#include "dtexture.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <typeinfo>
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

// Deletes a test device and returns how many references to its Direct3D
// device are left once the DSpace has let go of its own: 0 unless something
// (a texture, buffer, shader or surface not given back, a state block, a
// cache that outlived its owner) still holds the device.  A device kept
// alive keeps its render thread running into the process's exit.  When
// references are left, the cached textures still in use and the device's
// resources still alive are printed, as the likely holders.
inline ULONG HsDeleteTestDevice(DSpace* ds)
{
    if (!ds)
        return 0;
    std::vector<std::string> holders;
    char line[160];
    if (ds->TextureCache)
        for (DTexture* t = ds->TextureCache->List.head; t; t = t->next)
            if (t->UseCount > 0 || !t->Name[0]) {
                // What the cache keeps: a file texture still in use, or one
                // made empty for an owner who has not deleted it.
                snprintf(line, sizeof line, "texture \"%s\" %dx%d in use %d time(s)", t->Name, t->Width,
                         t->Height, t->UseCount);
                holders.push_back(line);
            }
    DXDevice* device = ds->Device;
    if (device)
        device->AddRef();
    delete ds;
    if (DS == ds)
        DS = nullptr;
    // Resources that outlived the device object (only compared with it).
    if (DResource::List)
        for (DResource* r = DResource::List->head; r; r = r->next)
            if (r->DS == ds) {
                snprintf(line, sizeof line, "resource %s", typeid(*r).name());
                holders.push_back(line);
            }
    ULONG left = device ? device->Release() : 0;
    if (left)
        for (const std::string& h : holders)
            fprintf(stderr, "  still alive at the device's end: %s\n", h.c_str());
    return left;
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
