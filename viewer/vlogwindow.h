// VLogWindow: the viewer's message sink for the user.
//
// A modeless dialog (resource 198) beside the main window holds one
// read-only rich-edit control (1156); the browser, the loader and the ship
// validation write coloured lines into it through the global LogWindow.
// Each Print starts a new line: "\r\n", then the indentation as tabs and the
// formatted text, with every tab shown as eight spaces (vlogline.h).  The
// control keeps at most 1000 lines and 200000 characters: before a line goes
// in, as many of the oldest lines are deleted as are needed for both limits
// to hold, so a new line is never cut or dropped at the size limit.  Every
// line is drawn at once (UpdateWindow), so it shows in the middle of a long
// load.
//
// Without a dialog (full screen, a dedicated run, or a failed creation)
// messages are formatted and dropped.  Text from outside (file names,
// converter messages) must be passed as an argument of a "%s", never as the
// format: Print is checked by the compiler as a printf function.
//
// The dialog cannot be closed by the user and lives until the process ends.
#pragma once

#include "dd3d.h"
#include "vresource.h"

#include <cstdarg>
#include <cstdint>

enum : int {
    LOG_DIALOG = IDD_LOG,
    LOG_CONTROL = IDC_LOG,
};

// The program's message colours (COLORREF, 0x00BBGGRR).
enum : uint32_t {
    LOG_ERROR = 128,
    LOG_OPENED = 0x808000,
    LOG_CONVERTING_MESH = 0x010000,
    LOG_CONVERTING_TEXTURE = 0,
};

struct VLogWindow {
    HWND Dialog = nullptr;
    bool PendingBlank = false;   // an empty line goes before the next message

    // Opens the dialog beside the application's main window when the
    // application is not dedicated and the device runs windowed.
    VLogWindow();
    // Opens it as a child of `mainWindow` (null: no dialog).
    explicit VLogWindow(HWND mainWindow);
    VLogWindow(const VLogWindow&) = delete;
    VLogWindow& operator=(const VLogWindow&) = delete;

    void Print(uint32_t colour, int indent, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    void PrintV(uint32_t colour, int indent, const char* format, va_list args);
    // The rich-edit control, or null.
    HWND Control() const;

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void Open(HWND mainWindow);
    void Append(uint32_t colour, const char* output);
};

extern VLogWindow* LogWindow;
