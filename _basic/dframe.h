// The rules of the application frame that need no window: the frame clock
// and its time step, the folding of modifier keys into key codes with the
// typed-code recorder, the program folder and base name taken from the
// program's path, the "dedicated" switch, and the main window's size, style
// and placement.  DApplication (dapplication.cpp) feeds them with what the
// system reports; the tests feed them tables.
//
// Time is kept in units of 0.1 ms in 64-bit integers.  The counter is
// converted as whole seconds plus the remainder, so the product never grows
// past 10000 x the counter's frequency: a machine that has run for years, or
// whose counter runs at the processor clock, gets the same exact times as a
// fresh one.  A counter that steps back (a fault seen on some multi-core
// machines) gives a time step of 0, never a negative one.
//
// Portable: no platform header; the Windows message and key numbers the
// filter needs are spelled out below.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- frame clock ------------------------------------------------------------
// counter / frequency in units of 0.1 ms, without overflow.
int64_t CounterToTenthMs(int64_t counter, int64_t frequency);

// The switches that choose the time step, the first that applies wins.
struct DTimeStepState {
    int FixedRate;    // frames per second of a fixed step, 0 = off
    bool SingleStep;  // fixed 0.1 s steps
    bool Sequence;    // image-sequence capture, 1/30 s steps
    bool Paused;
    int Activity;     // 0 inactive, 1 idle stepping, 2 active
};
// The time step in seconds from the last frame's time to now (both in
// 0.1 ms units): at most 1.0, and 0 when the clock went back.
float FrameTimeStep(const DTimeStepState& state, int64_t now, int64_t lastTime);
// Whether `now` lies in a later whole second than `lastTime`.
bool NewWholeSecond(int64_t lastTime, int64_t now);

// ---- keys -------------------------------------------------------------------
enum : uint32_t {
    FRAME_WM_KEYDOWN = 0x100,
    FRAME_WM_KEYUP = 0x101,
    FRAME_WM_SYSKEYDOWN = 0x104,
    FRAME_WM_SYSKEYUP = 0x105,
    FRAME_WM_MOUSEFIRST = 0x200,  // WM_MOUSEMOVE
    FRAME_WM_MOUSELASTFOLDED = 0x206,  // WM_RBUTTONDBLCLK
    FRAME_VK_TAB = 0x09,
    FRAME_VK_SHIFT = 0x10,
    FRAME_VK_CONTROL = 0x11,
    FRAME_VK_MENU = 0x12,
    FRAME_VK_F10 = 0x79,
};
enum : uint32_t {
    KEY_SHIFT = 0x10000,
    KEY_CTRL = 0x20000,
    KEY_ALT = 0x40000,
    KEY_TYPED_CODE_START = KEY_CTRL | KEY_SHIFT | FRAME_VK_TAB,  // Ctrl+Shift+Tab
    TYPED_CODE_CHARS = 7,
};

// The part of the frame's state that the key filter changes.  The fields
// live in DApplication; the filter works on pointers to them.
struct DKeyState {
    int* Modifiers;
    int* TypedIndex;  // -1: not recording
    char* TypedCode;  // TYPED_CODE_CHARS + 1 bytes
};

enum DKeyVerdict {
    KEY_PASS,        // hand on (message and wParam may have changed)
    KEY_DROP,        // a system key other than Alt and F10
    KEY_CONSUMED,    // taken by the typed-code recorder
    KEY_TYPED_CODE,  // a typed code ended: TypedCode holds it
};
// Filters one queued keyboard message; any other message passes unchanged.
DKeyVerdict FilterKeyMessage(const DKeyState& state, uint32_t* message, uint64_t* wParam);

// ---- program paths ----------------------------------------------------------
// From the program file's full path: the base name (lower case) and the
// drive and folder with a trailing '\' (lower case).  The folder is cut
// before a folder named "debug" and before a folder whose name begins with
// "mod_to" (a build or tool subfolder), so that such a program uses the
// folder above.  Only whole folder names count: "mydebug\" stays.  False
// when a result does not fit (name 256 bytes, folder 260 bytes).
bool DeriveProgramPaths(const char* modulePath, char* name, size_t nameCapacity, char* folder,
                        size_t folderCapacity);
// The paths start-up derives from the program file's path and the folder
// current at start: DeriveProgramPaths's name and folder, the log beside
// the program (folder + name + ".log"), and the start folder with one '\'
// at its end (a drive root keeps its own; empty when the current folder is
// unknown).  False when the program's path gives no base name or a result
// does not fit: start-up then fails instead of writing its log as ".log"
// in whatever folder is current.
struct DStartPaths {
    char ProgramName[256];
    char ProgramFolder[260];
    char LogFileName[260];
    char StartFolder[260];
};
bool DeriveStartPaths(const char* modulePath, const char* currentFolder, DStartPaths* out);
// Whether one argument of the command line (separated by blanks, a quoted
// argument taken whole) is exactly "dedicated".
bool CommandLineHasDedicated(const char* commandLine);

// ---- main window ------------------------------------------------------------
enum : uint32_t {
    FRAME_WS_OVERLAPPEDWINDOW = 0x00CF0000,
    FRAME_WS_POPUP = 0x80000000,
    FRAME_WS_VISIBLE = 0x10000000,
    FRAME_WS_BORDER = 0x00800000,
    FRAME_WS_SYSMENU = 0x00080000,
    FRAME_WS_EX_TOPMOST = 0x00000008,
    PROBE_WINDOW_SIZE = 200,
};
// The client size from the display settings: with triple head the width is
// tripled, and in a window wider than the screen the width becomes the
// screen's and the height shrinks in proportion (truncated).
void MainClientSize(int displayWidth, int displayHeight, bool tripleHead, bool windowed,
                    int screenWidth, int* width, int* height);

struct DWindowPlacement {
    uint32_t Style;
    uint32_t ExStyle;
    int X, Y, Width, Height;  // outer rectangle
};
// The style of the main window: a topmost popup in full screen; in a window
// an overlapped window when the client height is below the desktop's client
// height, else a bordered popup with a system menu.
DWindowPlacement MainWindowStyle(bool windowed, int width, int height, int desktopHeight);
// Sizes and centres a window so that its client area is width x height:
// `probeClientW/H` is the client size the style gives at 200 x 200 outside.
void PlaceMainWindow(DWindowPlacement* placement, int width, int height, int probeClientW,
                     int probeClientH, int desktopW, int desktopH);
