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
// The top-level windows of a process.
std::vector<PilotWindow> PilotWindows(unsigned processId);
// Quotes one argument for a Windows command line.
std::string PilotQuote(const std::string& arg);
