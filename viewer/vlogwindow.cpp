// The log window (see vlogwindow.h).
#include "vlogwindow.h"

#include "dapplication.h"
#include "vlogline.h"

#include <richedit.h>

// Turns messages into coloured lines at the end of a rich-edit control in a dialog. A constructor
// publishes the object through the global pointer and opens the dialog if it has a main window to
// put it beside; no later call opens it. Print hands its arguments to PrintV, which formats and
// expands the text, and Append trims the oldest lines, adds the new one and repaints. Dialog stays
// null when nothing was opened, and PrintV then stops after formatting.
VLogWindow* LogWindow = nullptr;

namespace {

int LineStart(void* control, int line)
{
    return (int)SendMessageA((HWND)control, EM_LINEINDEX, (WPARAM)line, 0);
}

// Characters as the control stores them (a line end is one CR).
int StoredLength(HWND control)
{
    GETTEXTLENGTHEX how = {GTL_NUMCHARS | GTL_PRECISE, CP_ACP};
    LRESULT n = SendMessageA(control, EM_GETTEXTLENGTHEX, (WPARAM)&how, 0);
    return n > 0 ? (int)n : 0;
}

} // namespace

VLogWindow::VLogWindow()
{
    LogWindow = this;
    DApplication* app = DApplication::Instance;
    if (app && !app->Dedicated && DS && DS->Mode == DM_WINDOW)
        Open(app->Window);
}

VLogWindow::VLogWindow(HWND mainWindow)
{
    LogWindow = this;
    if (mainWindow)
        Open(mainWindow);
}

void VLogWindow::Open(HWND mainWindow)
{
    Dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(LOG_DIALOG), mainWindow, DialogProc, 0);
    if (!Dialog)
        return;
    // The right 40% of the work area.
    RECT area;
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        // On a work area from 0 to 1920, x is 1152 and the width 768.
        int x = area.left + (int)(0.6 * (double)(area.right - area.left));
        MoveWindow(Dialog, x, area.top, area.right - x, area.bottom - area.top, TRUE);
    }
    ShowWindow(Dialog, SW_SHOW);
    UpdateWindow(Dialog);
    SetWindowPos(mainWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Uses the constant that Append trims by; a smaller limit here would let the control cut text
    // that Append counts as fitting.
    SendMessageA(Control(), EM_LIMITTEXT, LOG_MAX_CHARS, 0);
}

HWND VLogWindow::Control() const { return Dialog ? GetDlgItem(Dialog, LOG_CONTROL) : nullptr; }

void VLogWindow::Print(uint32_t colour, int indent, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(colour, indent, format, args);
    va_end(args);
}

void VLogWindow::PrintV(uint32_t colour, int indent, const char* format, va_list args)
{
    if (PendingBlank) {
        // Cleared before the nested Print, which comes back through PrintV and would otherwise
        // recurse without end.
        PendingBlank = false;
        Print(colour, 0, "%s", "");
    }
    char raw[LOG_LINE_BYTES];
    LogFormatRaw(raw, sizeof raw, indent, format, args);
    if (!Dialog)
        return;
    char output[LOG_LINE_BYTES];
    LogExpandLine(output, sizeof output, raw);
    Append(colour, output);
}

void VLogWindow::Append(uint32_t colour, const char* output)
{
    HWND control = Control();
    if (!control)
        return;
    // The control is not drawn while it changes (trim, format, append,
    // scroll): one repaint per line instead of one per step.
    SendMessageA(control, WM_SETREDRAW, FALSE, 0);
    int addLength, addBreaks;
    LogStoredSize(output, &addLength, &addBreaks);
    VLogText text;
    text.Lines = (int)SendMessageA(control, EM_GETLINECOUNT, 0, 0);
    text.Length = StoredLength(control);
    text.LineStart = LineStart;
    text.Context = control;
    int trim = LogLinesToTrim(text, addLength, addBreaks, LOG_MAX_LINES, LOG_MAX_CHARS);
    if (trim > 0) {
        int end = trim >= text.Lines ? text.Length : LineStart(control, trim);
        SendMessageA(control, EM_SETSEL, 0, end);
        SendMessageA(control, EM_REPLACESEL, FALSE, (LPARAM) "");
    }

    int length = StoredLength(control);
    // An empty selection at the end makes the format below apply to the text inserted next, not to
    // older lines.
    SendMessageA(control, EM_SETSEL, (WPARAM)length, length);
    CHARFORMATA format = {};
    format.cbSize = sizeof format;
    format.dwMask = CFM_COLOR | CFM_BOLD;
    // With CFM_BOLD in the mask a zero here switches bold off, so a regular line does not inherit
    // it from a bold one before it.
    format.dwEffects = LogColourIsBold(colour) ? CFE_BOLD : 0;
    format.crTextColor = colour;
    SendMessageA(control, EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
    SendMessageA(control, EM_REPLACESEL, FALSE, (LPARAM)output);
    SendMessageA(control, WM_HSCROLL, SB_LEFT, 0);
    SendMessageA(control, WM_VSCROLL, SB_BOTTOM, 0);
    SendMessageA(control, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(control, nullptr, TRUE);
    UpdateWindow(Dialog);
}

INT_PTR CALLBACK VLogWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE: {
        RECT client;
        GetClientRect(window, &client);
        MoveWindow(GetDlgItem(window, LOG_CONTROL), 4, 4, client.right - 8, client.bottom - 8, TRUE);
        return TRUE;
    }
    case WM_CLOSE:
        // Reported as handled without destroying the window, so Dialog stays valid.
        return TRUE;
    default:
        return FALSE;
    }
}
