// VBusyAnimation: the frames shown while the viewer loads at start-up.
//
// Drawn with GDI straight into the main window, outside any Direct3D frame,
// from the readers' loading ticks: one frame of bitmap 146 (15 frames of
// 125 x 66 stacked from the top) advances every ten draws and wraps after
// the last (BusyFrameTop, vapplicationrules.h).  Without the bitmap the
// copies show nothing; nothing is reported.
#pragma once

#include "dd3d.h"

#include <cstdint>

struct VBusyAnimation {
    int32_t X = 0, Y = 0;        // top left in the main window's client area
    int32_t Ticks = 0;           // since the last start
    HBITMAP Bitmap = nullptr;
    HDC WindowDC = nullptr;      // both made on the first draw
    HDC MemoryDC = nullptr;
    uint32_t TotalDraws = 0;     // never reset

    // Stores the position and loads the bitmap from the program's module.
    bool Init(int x, int y);
    void Draw();
    // The memory context, the window's context and the bitmap go.
    void Release();
};
