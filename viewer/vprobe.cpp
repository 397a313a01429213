// The information panel's probe (see vprobe.h).
#include "vprobe.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Made by the first ProbeInfoLines call that finds the probe on, then reused by later ones. The
// window, the serial and the text buffer are unguarded statics, so calls must not overlap.
HWND ProbeWindow = nullptr;
bool ProbeChecked = false;
bool ProbeOn = false;
unsigned ProbeSerial = 0;

// Every line at its longest: label, tab, value, line end; and the serial.
const size_t PROBE_TEXT = 32 + INFO_MAX_LINES * (INFO_LABEL + INFO_VALUE + 2);

const char PROBE_CLASS[] = "OrvikViewerInfo";

} // namespace

bool FormatInfoProbe(char* out, size_t capacity, unsigned serial, const VInfoLines& lines)
{
    if (!out || capacity == 0)
        return false;
    size_t used = 0;
    int n = std::snprintf(out, capacity, "#%u\n", serial);
    // snprintf returns the length it wanted to write, without the terminator, so a result equal to
    // the capacity already means cut text. "#10\n" needs a capacity of 5.
    if (n < 0 || (size_t)n >= capacity)
        return false;
    used = (size_t)n;
    // A count outside the array's range is clamped so that the loop stays inside Lines.
    int count = lines.Count < 0 ? 0 : lines.Count > INFO_MAX_LINES ? INFO_MAX_LINES : lines.Count;
    for (int i = 0; i < count; ++i) {
        n = std::snprintf(out + used, capacity - used, "%s\t%s\n", lines.Lines[i].Label, lines.Lines[i].Value);
        if (n < 0 || (size_t)n >= capacity - used)
            return false;
        used += (size_t)n;
    }
    return true;
}

void ProbeInfoLines(const VInfoLines& lines)
{
    if (!ProbeChecked) {
        ProbeChecked = true;
        const char* on = std::getenv("HULLSCOPE_INFO");
        // An empty value counts as unset. The answer is kept, so a later change of the environment
        // has no effect.
        ProbeOn = on && on[0];
    }
    if (!ProbeOn)
        return;
    if (!ProbeWindow) {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = instance;
        wc.lpszClassName = PROBE_CLASS;
        RegisterClassA(&wc);
        ProbeWindow = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, PROBE_CLASS, "", WS_POPUP, 0, 0, 1, 1,
                                      nullptr, nullptr, instance, nullptr);
        if (!ProbeWindow) {
            // A failed creation turns the probe off for the rest of the run instead of trying
            // again at each rewrite.
            ProbeOn = false;
            return;
        }
    }
    static char text[PROBE_TEXT];
    // The serial rises with each publication, so a reader can tell a rewrite from the old text
    // even when the lines are equal.
    FormatInfoProbe(text, sizeof text, ++ProbeSerial, lines);
    SetWindowTextA(ProbeWindow, text);
}
