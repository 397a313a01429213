// A session with the running viewer (hullscope9.exe) for a test that
// drives it step by step: start it, wait until its log window or its
// information panel says something, press keys, drag and turn the mouse
// wheel, ask for a picture of the window, quit it and check how it ended.
//
// What the program shows is read across the process:
//   - the log window (dialog "Orvik Viewer Log", rich-edit control 1156):
//     its text with WM_GETTEXT, and per line its colour and weight with
//     EM_GETCHARFORMAT on a CHARFORMAT placed in the program's memory;
//   - the information panel through the program's probe window (class
//     "OrvikViewerInfo", made when HULLSCOPE_INFO is set): "#N", then one
//     "label<TAB>value" line per panel line;
//   - pictures through HULLSCOPE_KEYSHOT: Ctrl+S saves the back buffer
//     as a PNG there.
// The session sets both variables for the program it starts.
//
// Frames are stepped only while the program is active, and another
// program's window may take the activation at any time under a shared
// display: every two seconds a wait posts WM_ACTIVATEAPP (as a user's
// click would) when none of the program's windows is in the foreground,
// and a picture that does not come is asked for again after one.
#pragma once

#include "pilot.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PilotLogLine {
    std::string Text;
    uint32_t Colour;  // COLORREF, 0x00BBGGRR
    bool Bold;
};

struct ViewerSession {
    std::string Exe;         // the program's copy in its scratch folder
    std::string ShotPath;    // where Ctrl+S pictures go
    PilotProcess Process;
    void* Main = nullptr;    // HWND of "OrvikMainWindow"
    void* LogControl = nullptr;
    void* InfoWindow = nullptr;
    std::string Windows;     // what was seen last, for failure messages
    unsigned Polls = 0;

    ViewerSession() = default;
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;
    ~ViewerSession();

    // Starts `exe` with `args` (already quoted); pictures go to `shotPath`.
    bool Start(const std::string& exe, const std::string& args, const std::string& shotPath);
    // Steps until `done` is true (checked after each poll) or `timeoutMs`;
    // false when the time ran out or the program ended first.
    bool WaitFor(const std::function<bool()>& done, unsigned timeoutMs = 30000);
    // Polls for about `ms`, keeping the program active.
    void Pause(unsigned ms);
    bool Running() const { return !Process.Ended; }

    std::string LogText();                 // "\r" ends each line
    std::vector<PilotLogLine> LogLines();  // with colours
    std::string Info();                    // the probe's text, "" without one
    // The value of the panel line `label`, "" when there is none.
    std::string InfoValue(const std::string& label);
    // The probe's rewrite count ("#N"), 0 before the first.
    unsigned InfoSerial();

    void Activate();
    // Activates it unless one of its windows is in the foreground already.
    void ActivateWhenInactive();
    // Key down and up with the given modifiers held (VK codes).
    void Key(unsigned vk, bool ctrl = false, bool shift = false);
    // Right button held from (x0, y0) to (x1, y1) in `steps` moves, in
    // client pixels; Ctrl held as well when `ctrl`.
    void RightDrag(int x0, int y0, int x1, int y1, int steps, bool ctrl = false);
    void Wheel(int amount);
    // Asks for a picture (Ctrl+S) and waits for the file; false when none
    // came within `timeoutMs`.
    bool Picture(unsigned timeoutMs = 20000);

    // Ctrl+Q (again every two seconds) and waits for the end.
    PilotResult Quit(unsigned timeoutMs = 30000);
    // Waits for the end without asking.
    PilotResult End(unsigned timeoutMs = 30000);

private:
    void Look(const std::vector<PilotWindow>& windows);
    void Post(unsigned message, uintptr_t wParam, intptr_t lParam);
};

// Counts the non-overlapping occurrences of `what` in `text`.
size_t PilotCount(const std::string& text, const std::string& what);
