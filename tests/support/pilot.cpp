/*
 * Runs a program and polls it, waiting briefly on its process handle and then listing its
 * top-level windows. PilotRun does this in one blocking call with its own state, while PilotStart,
 * PilotStep and PilotEnd keep theirs in a PilotProcess between calls. Either way, a dialog not met
 * before has its caption and text recorded and is then sent a button press. A started PilotProcess
 * has to go through PilotEnd, which reads the exit code and closes the handle.
 */
#include "pilot.h"

#include <windows.h>

namespace {

struct EnumState {
    DWORD Pid;
    std::vector<PilotWindow>* Out;
};

// EnumWindows walks the windows of the whole desktop, so those of other processes are skipped
// here. Returning TRUE even for them keeps the walk going; FALSE would stop it.
BOOL CALLBACK EnumTop(HWND hwnd, LPARAM lp)
{
    EnumState* s = (EnumState*)lp;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->Pid)
        return TRUE;
    char cls[256] = {0}, title[1024] = {0};
    GetClassNameA(hwnd, cls, sizeof cls);
    GetWindowTextA(hwnd, title, sizeof title);
    s->Out->push_back(PilotWindow{hwnd, cls, title, IsWindowVisible(hwnd) != 0});
    return TRUE;
}

std::string BoxText(HWND dlg)
{
    // A message box keeps its text in a static control with id 0xFFFF.
    char text[4096] = {0};
    if (GetDlgItemTextA(dlg, 0xFFFF, text, sizeof text) > 0)
        return text;
    // Without text under that id, the texts of the direct static children are joined in z-order
    // with nothing between them.
    std::string all;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[64] = {0};
        GetClassNameA(c, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") == 0) {
            char t[4096] = {0};
            GetWindowTextA(c, t, sizeof t);
            all += t;
        }
    }
    return all;
}

// Posts the press instead of sending it, so a box that is slow to react cannot block the test. The
// box may therefore still be open at the next poll, which is why callers remember the handles they
// have answered.
void AnswerBox(HWND dlg)
{
    HWND ok = GetDlgItem(dlg, IDOK);
    if (ok)
        PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)ok);
    else
        PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
}

} // namespace

std::vector<PilotWindow> PilotWindows(unsigned processId)
{
    std::vector<PilotWindow> out;
    EnumState s{processId, &out};
    EnumWindows(EnumTop, (LPARAM)&s);
    return out;
}

// An argument without blanks or quotes passes unchanged. An empty one becomes a bare pair of
// quotes, so that it still counts as an argument, and a b becomes "a b".
std::string PilotQuote(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string q = "\"";
    for (char c : arg) {
        if (c == '"')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

bool PilotStart(PilotProcess* p, const std::string& commandLine, const PilotOptions& options)
{
    *p = PilotProcess();
    p->Options = options;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes a non-const buffer, so it gets a copy of the command line.
    std::string cmd = commandLine;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                        options.WorkFolder.empty() ? nullptr : options.WorkFolder.c_str(), &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    p->Process = pi.hProcess;
    p->ProcessId = pi.dwProcessId;
    p->Result.Started = true;
    return true;
}

// Gives an empty list at once when nothing was started or the program has ended. The list is taken
// before boxes are answered, so it still holds a box answered in this same step.
std::vector<PilotWindow> PilotStep(PilotProcess* p, unsigned waitMs)
{
    std::vector<PilotWindow> windows;
    if (!p->Process || p->Ended)
        return windows;
    if (WaitForSingleObject((HANDLE)p->Process, waitMs) == WAIT_OBJECT_0) {
        p->Ended = true;
        return windows;
    }
    windows = PilotWindows(p->ProcessId);
    for (const PilotWindow& w : windows) {
        HWND h = (HWND)w.Handle;
        if (!w.Visible || w.Class != "#32770" || !p->Options.AnswerBoxes)
            continue;
        // The viewer's log window is a dialog too, and never a box to answer.
        if (w.Title == "Orvik Viewer Log")
            continue;
        bool seen = false;
        for (void* a : p->Answered)
            seen = seen || a == (void*)h;
        if (seen)
            continue;
        p->Answered.push_back(h);
        // The text is read before the answer is posted, because the box may close right after it.
        p->Result.Boxes.push_back(PilotBox{w.Title, BoxText(h)});
        AnswerBox(h);
    }
    return windows;
}

// Steps at least once, even with a timeout of 0. A second call finds no handle and returns the
// stored result again.
PilotResult PilotEnd(PilotProcess* p, unsigned timeoutMs)
{
    if (!p->Process)
        return p->Result;
    DWORD start = GetTickCount();
    while (!p->Ended) {
        PilotStep(p, 50);
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        if (!p->Ended && GetTickCount() - start > timeoutMs) {
            p->Result.TimedOut = true;
            TerminateProcess((HANDLE)p->Process, 255);
            // Termination is asynchronous; without this wait the exit code could still read as
            // STILL_ACTIVE.
            WaitForSingleObject((HANDLE)p->Process, 5000);
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess((HANDLE)p->Process, &code);
    p->Result.ExitCode = code;
    CloseHandle((HANDLE)p->Process);
    p->Process = nullptr;
    return p->Result;
}

PilotResult PilotRun(const std::string& commandLine, const PilotOptions& options)
{
    PilotResult result;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string cmd = commandLine;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                        options.WorkFolder.empty() ? nullptr : options.WorkFolder.c_str(), &si, &pi))
        return result;
    result.Started = true;
    std::vector<HWND> answered;
    // Without a callback, polling counts as done from the start, so an empty OnPoll is never
    // called.
    bool pollDone = !options.OnPoll;
    DWORD start = GetTickCount();
    for (;;) {
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0)
            break;
        std::vector<PilotWindow> windows = PilotWindows(pi.dwProcessId);
        for (const PilotWindow& w : windows) {
            HWND h = (HWND)w.Handle;
            if (!w.Visible || w.Class != "#32770")
                continue;
            bool seen = false;
            for (HWND a : answered)
                seen = seen || a == h;
            if (seen || !options.AnswerBoxes)
                continue;
            answered.push_back(h);
            result.Boxes.push_back(PilotBox{w.Title, BoxText(h)});
            AnswerBox(h);
        }
        // The callback gets the window list taken before this poll's boxes were answered.
        if (!pollDone)
            pollDone = options.OnPoll(pi.dwProcessId, windows);
        if (GetTickCount() - start > options.TimeoutMs) {
            result.TimedOut = true;
            TerminateProcess(pi.hProcess, 255);
            WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    result.ExitCode = code;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}
