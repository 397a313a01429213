// The viewer session (see pilotviewer.h).
#include "pilotviewer.h"

#include <windows.h>
#include <richedit.h>

#include <cstdlib>

namespace {

const unsigned ACTIVATE_POLLS = 40;  // two seconds of 50 ms polls

// Each message has a 5 second limit, so a hung program gives an empty string instead of blocking
// the test. WM_GETTEXT works across processes because Windows itself copies the buffer for it.
std::string WindowText(HWND window)
{
    if (!window)
        return std::string();
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 5000, &length))
        return std::string();
    // Leaves room for the terminator and one spare character: a length of 10 gives a buffer of 12,
    // cut back below to the count really copied.
    std::string text((size_t)length + 2, '\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), (LPARAM)&text[0], SMTO_BLOCK, 5000, &got))
        return std::string();
    text.resize(got < text.size() ? (size_t)got : text.size() - 1);
    return text;
}

} // namespace

// The search resumes after the whole match, so "aa" is found twice in "aaaa". An empty text would
// match at the same place forever and is turned away first.
size_t PilotCount(const std::string& text, const std::string& what)
{
    size_t n = 0;
    if (what.empty())
        return 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A program still running is asked to quit and, failing that, terminated by PilotEnd. One that has
// already ended only needs its handle closed. After Quit the handle is null, so the second branch
// is skipped.
ViewerSession::~ViewerSession()
{
    if (Process.Process && !Process.Ended)
        Quit(10000);
    if (Process.Process)
        PilotEnd(&Process, 5000);
}

bool ViewerSession::Start(const std::string& exe, const std::string& args, const std::string& shotPath)
{
    Exe = exe;
    ShotPath = shotPath;
    // The child inherits this process's environment, so the variables must be set before
    // PilotStart and are removed again after it, to keep them from later children.
    SetEnvironmentVariableA("HULLSCOPE_INFO", "1");
    SetEnvironmentVariableA("HULLSCOPE_KEYSHOT", shotPath.c_str());
    SetEnvironmentVariableA("HULLSCOPE_SHOT", nullptr);
    PilotOptions options;
    options.AnswerBoxes = true;
    bool started = PilotStart(&Process, PilotQuote(exe) + (args.empty() ? "" : " " + args), options);
    SetEnvironmentVariableA("HULLSCOPE_INFO", nullptr);
    SetEnvironmentVariableA("HULLSCOPE_KEYSHOT", nullptr);
    return started;
}

// Handles are kept from earlier polls when a window is not listed this time; only the Windows text
// is rebuilt. The main window counts once it is visible, while the probe and log windows are taken
// even when hidden.
void ViewerSession::Look(const std::vector<PilotWindow>& windows)
{
    Windows.clear();
    for (const PilotWindow& w : windows) {
        Windows += "[" + w.Class + "|" + w.Title.substr(0, 40) + (w.Visible ? "" : "|hidden") + "]";
        if (w.Class == "OrvikMainWindow" && w.Visible)
            Main = w.Handle;
        else if (w.Class == "OrvikViewerInfo")
            InfoWindow = w.Handle;
        else if (w.Class == "#32770" && w.Title == "Orvik Viewer Log")
            LogControl = GetDlgItem((HWND)w.Handle, 1156);
    }
}

// This is the only caller of Look, so the window handles stay null until a wait has run. The end
// of the program is checked before the condition, which is therefore not tried on a program that
// has gone. A running program gets at least one try, even with a timeout of 0.
bool ViewerSession::WaitFor(const std::function<bool()>& done, unsigned timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<PilotWindow> windows = PilotStep(&Process, 50);
        if (Process.Ended)
            return false;
        Look(windows);
        if (Main && ++Polls % ACTIVATE_POLLS == 0)
            ActivateWhenInactive();
        if (done())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
    }
}

void ViewerSession::Pause(unsigned ms)
{
    DWORD start = GetTickCount();
    // The extra second lets the condition, not the timeout, end the wait. It ends early if the
    // program does.
    WaitFor([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

std::string ViewerSession::LogText()
{
    return WindowText((HWND)LogControl);
}

// Moves the selection in the program's log control as it reads. A line whose format cannot be
// read, or that is empty, keeps the colour 0xFFFFFFFF and is not bold.
std::vector<PilotLogLine> ViewerSession::LogLines()
{
    std::vector<PilotLogLine> lines;
    std::string text = LogText();
    HWND control = (HWND)LogControl;
    if (!control)
        return lines;
    // EM_GETCHARFORMAT is not copied between processes by Windows, so its pointer must be valid
    // inside the program. That is why the structure lives in memory allocated there.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, Process.ProcessId);
    void* remote = process ? VirtualAllocEx(process, nullptr, sizeof(CHARFORMATA), MEM_COMMIT, PAGE_READWRITE) : nullptr;
    size_t at = 0;
    for (int index = 0; at <= text.size(); ++index) {
        size_t end = text.find('\r', at);
        if (end == std::string::npos)
            end = text.size();
        // The control may give its line ends as CR LF.
        size_t from = at < text.size() && text[at] == '\n' ? at + 1 : at;
        PilotLogLine line{text.substr(from, end - from), 0xFFFFFFFFu, false};
        if (remote && !line.Text.empty()) {
            // The line's first character selected, its format read into
            // the program's memory and copied back.
            DWORD_PTR first = 0, ignored = 0;
            SendMessageTimeoutA(control, EM_LINEINDEX, (WPARAM)index, 0, SMTO_BLOCK, 5000, &first);
            SendMessageTimeoutA(control, EM_SETSEL, (WPARAM)first, (LPARAM)(first + 1), SMTO_BLOCK, 5000, &ignored);
            CHARFORMATA format = {};
            format.cbSize = sizeof format;
            format.dwMask = CFM_COLOR | CFM_BOLD;
            SIZE_T moved = 0;
            if (WriteProcessMemory(process, remote, &format, sizeof format, &moved) &&
                SendMessageTimeoutA(control, EM_GETCHARFORMAT, SCF_SELECTION, (LPARAM)remote, SMTO_BLOCK, 5000,
                                    &ignored) &&
                ReadProcessMemory(process, remote, &format, sizeof format, &moved)) {
                line.Colour = (uint32_t)format.crTextColor;
                line.Bold = (format.dwEffects & CFE_BOLD) != 0;
            }
        }
        lines.push_back(line);
        // The last piece has no line end after it. A text that ends in a line end therefore gives
        // one empty line last: "a\r" yields "a" and "".
        if (end == text.size())
            break;
        at = end + 1;
    }
    if (remote)
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    if (process)
        CloseHandle(process);
    return lines;
}

std::string ViewerSession::Info()
{
    return WindowText((HWND)InfoWindow);
}

std::string ViewerSession::InfoValue(const std::string& label)
{
    // The added line feed lets the first line match like the others, and with the tab the label
    // must fill the whole space between them: "FPS" does not match a line "Max FPS". A value on
    // the last line runs to the end of the text.
    std::string text = "\n" + Info();
    std::string key = "\n" + label + "\t";
    size_t at = text.find(key);
    if (at == std::string::npos)
        return std::string();
    at += key.size();
    return text.substr(at, text.find('\n', at) - at);
}

unsigned ViewerSession::InfoSerial()
{
    std::string text = Info();
    // The number ends at the first non-digit, so a text starting with "#12" and a line feed gives
    // 12.
    return text.size() > 1 && text[0] == '#' ? (unsigned)std::strtoul(text.c_str() + 1, nullptr, 10) : 0;
}

// Does nothing until a wait has found the main window, so input given before that is dropped
// silently. Posted messages keep their order but are handled later; wait for their effect with
// WaitFor.
void ViewerSession::Post(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (Main)
        PostMessageA((HWND)Main, message, (WPARAM)wParam, (LPARAM)lParam);
}

void ViewerSession::Activate()
{
    Post(WM_ACTIVATEAPP, TRUE, 0);
}

void ViewerSession::ActivateWhenInactive()
{
    DWORD owner = 0;
    HWND foreground = GetForegroundWindow();
    if (foreground)
        GetWindowThreadProcessId(foreground, &owner);
    // With no foreground window the owner stays 0, which differs from the program's id, so it is
    // activated then too.
    if (owner != Process.ProcessId)
        Activate();
}

// Modifiers go down before the key and come up after it, in reverse order, so the program sees
// them held for the whole press.
void ViewerSession::Key(unsigned vk, bool ctrl, bool shift)
{
    if (ctrl)
        Post(WM_KEYDOWN, VK_CONTROL, 0);
    if (shift)
        Post(WM_KEYDOWN, VK_SHIFT, 0);
    Post(WM_KEYDOWN, vk, 0);
    Post(WM_KEYUP, vk, 0);
    if (shift)
        Post(WM_KEYUP, VK_SHIFT, 0);
    if (ctrl)
        Post(WM_KEYUP, VK_CONTROL, 0);
}

void ViewerSession::RightDrag(int x0, int y0, int x1, int y1, int steps, bool ctrl)
{
    // At least one move is made, which also avoids dividing by zero below.
    if (steps < 1)
        steps = 1;
    if (ctrl)
        Post(WM_KEYDOWN, VK_CONTROL, 0);
    Post(WM_MOUSEMOVE, 0, MAKELPARAM(x0, y0));
    Post(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x0, y0));
    for (int i = 1; i <= steps; ++i) {
        // Computed from the start each time, so rounding does not add up and the last move lands
        // on the end point: 100 to 200 in 4 steps gives 125, 150, 175, 200.
        int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
        Post(WM_MOUSEMOVE, MK_RBUTTON | (ctrl ? MK_CONTROL : 0), MAKELPARAM(x, y));
    }
    Post(WM_RBUTTONUP, 0, MAKELPARAM(x1, y1));
    if (ctrl)
        Post(WM_KEYUP, VK_CONTROL, 0);
}

void ViewerSession::Wheel(int amount)
{
    // The amount travels as a signed 16-bit value in the high word: -120 becomes 0xFF88 there.
    Post(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)amount), 0);
}

bool ViewerSession::Picture(unsigned timeoutMs)
{
    // One request only: the program takes the key even while inactive and
    // writes the picture with its next frame, so a second request would
    // only write another picture later, over the one being read.  Frames
    // need activation, and activation is not free (the viewer reloads what
    // changed and makes a shown effect or particle system again, which
    // draws nothing in its first frame): the program is activated only
    // when no picture came within a second and it is not in front.
    DeleteFileA(ShotPath.c_str());
    Key('S', true);
    unsigned polls = 0;
    return WaitFor(
        [&] {
            if (++polls % 20 == 0)
                ActivateWhenInactive();
            return GetFileAttributesA(ShotPath.c_str()) != INVALID_FILE_ATTRIBUTES;
        },
        timeoutMs);
}

// The loop steps the process directly, without Look, and so relies on the main window found
// earlier. PilotEnd then allows about 5 more seconds before terminating, so the whole call can
// take longer than the timeout given.
PilotResult ViewerSession::Quit(unsigned timeoutMs)
{
    unsigned polls = 0;
    Activate();
    Key('Q', true);
    DWORD start = GetTickCount();
    while (!Process.Ended && GetTickCount() - start < timeoutMs) {
        PilotStep(&Process, 50);
        if (++polls % ACTIVATE_POLLS == 0) {
            Activate();
            Key('Q', true);
        }
    }
    return PilotEnd(&Process, 5000);
}

PilotResult ViewerSession::End(unsigned timeoutMs)
{
    return PilotEnd(&Process, timeoutMs);
}
