#include "pilot.h"

#include <windows.h>

namespace {

struct EnumState {
    DWORD Pid;
    std::vector<PilotWindow>* Out;
};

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
