// Drives a Windows program from a test: starts it, watches its top-level
// windows, answers its message boxes (recording caption and text) and waits
// for it to end.  Later tests drive the running viewer through it.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct PilotBox {
    std::string Caption;
    std::string Text;
};

struct PilotWindow {
    void* Handle;      // HWND
    std::string Class;
    std::string Title;
    bool Visible;
};

struct PilotResult {
    bool Started = false;
    bool TimedOut = false;
    unsigned ExitCode = 0;
    std::vector<PilotBox> Boxes;
};

struct PilotOptions {
    unsigned TimeoutMs = 60000;
    bool AnswerBoxes = true;
    std::string WorkFolder;  // empty: the caller's
    // Called every poll with the program's top-level windows; return true
    // once it has done what it wanted (it is not called again).
    std::function<bool(unsigned processId, const std::vector<PilotWindow>&)> OnPoll;
};

// Runs `commandLine` (program path first, quoted as needed).
PilotResult PilotRun(const std::string& commandLine, const PilotOptions& options = PilotOptions());

// The same, one step at a time, for a test that drives the program from
// its own code: PilotStart launches it, each PilotStep waits up to
// `waitMs` for it to end, answers new boxes (when the options say so) and
// gives its windows; PilotEnd stops it when still running after
// `timeoutMs` and gives the result.  OnPoll is not used here.
struct PilotProcess {
    void* Process = nullptr;  // HANDLE
    unsigned ProcessId = 0;
    bool Ended = false;
    PilotOptions Options;
    PilotResult Result;
    std::vector<void*> Answered;  // HWNDs of boxes already answered
};
bool PilotStart(PilotProcess* p, const std::string& commandLine, const PilotOptions& options = PilotOptions());
std::vector<PilotWindow> PilotStep(PilotProcess* p, unsigned waitMs = 50);
PilotResult PilotEnd(PilotProcess* p, unsigned timeoutMs);
// The top-level windows of a process.
std::vector<PilotWindow> PilotWindows(unsigned processId);
// Quotes one argument for a Windows command line.
std::string PilotQuote(const std::string& arg);
