// A hidden window for a test or benchmark device (Windows only): never
// shown, the device draws into its back buffer all the same.
#pragma once

#include <windows.h>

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
