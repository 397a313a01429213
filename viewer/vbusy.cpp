// The busy animation's GDI half (see vbusy.h).
#include "vbusy.h"

#include "dapplication.h"
#include "vapplicationrules.h"
#include "vresource.h"

// Blits one frame of a resource bitmap straight to the application window at each Draw. Init loads
// the bitmap, the first Draw that finds a window obtains both device contexts, and Release gives
// everything back and nulls the handles, so it may be repeated.
bool VBusyAnimation::Init(int x, int y)
{
    X = x;
    Y = y;
    DApplication* app = DApplication::Instance;
    HINSTANCE module = app && app->ModuleInstance ? app->ModuleInstance : GetModuleHandleA(nullptr);
    Bitmap = (HBITMAP)LoadImageA(module, MAKEINTRESOURCEA(IDB_BUSY), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    return Bitmap != nullptr;
}

void VBusyAnimation::Draw()
{
    ++Ticks;
    // Counted before the early returns, so the animation advances even while nothing can be drawn.
    ++TotalDraws;
    DApplication* app = DApplication::Instance;
    HWND window = app ? app->Window : nullptr;
    if (!window)
        return;
    if (!WindowDC) {
        WindowDC = GetDC(window);
        if (!WindowDC)
            return;
        MemoryDC = CreateCompatibleDC(WindowDC);
    }
    if (!MemoryDC || !Bitmap)
        return;
    HGDIOBJ old = SelectObject(MemoryDC, Bitmap);
    BitBlt(WindowDC, X, Y, BUSY_WIDTH, BUSY_FRAME_HEIGHT, MemoryDC, 0, BusyFrameTop(TotalDraws), SRCCOPY);
    // Deselects the bitmap, since GDI cannot delete one that is still selected into a context.
    SelectObject(MemoryDC, old);
    GdiFlush();
}

void VBusyAnimation::Release()
{
    if (MemoryDC)
        DeleteDC(MemoryDC);
    MemoryDC = nullptr;
    if (WindowDC) {
        DApplication* app = DApplication::Instance;
        ReleaseDC(app ? app->Window : nullptr, WindowDC);
    }
    WindowDC = nullptr;
    if (Bitmap)
        DeleteObject(Bitmap);
    Bitmap = nullptr;
}
