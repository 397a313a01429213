// winpilot: runs a program, answers its message boxes and reports them.
//   winpilot [--timeout SECONDS] PROGRAM [ARGS...]
// Prints one "box: CAPTION | TEXT" line per box answered, then "exit: CODE",
// and ends with the program's exit code (124 when it had to be stopped).
#include "pilot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    PilotOptions options;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--timeout") == 0) {
        options.TimeoutMs = (unsigned)std::atoi(argv[i + 1]) * 1000u;
        i += 2;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: winpilot [--timeout SECONDS] PROGRAM [ARGS...]\n");
        return 2;
    }
    std::string cmd;
    for (; i < argc; ++i)
        cmd += (cmd.empty() ? "" : " ") + PilotQuote(argv[i]);
    PilotResult r = PilotRun(cmd, options);
    if (!r.Started) {
        std::fprintf(stderr, "winpilot: cannot start %s\n", cmd.c_str());
        return 2;
    }
    for (const PilotBox& b : r.Boxes)
        std::printf("box: %s | %s\n", b.Caption.c_str(), b.Text.c_str());
    std::printf("exit: %u%s\n", r.ExitCode, r.TimedOut ? " (timed out)" : "");
    return r.TimedOut ? 124 : (int)r.ExitCode;
}
