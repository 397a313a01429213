// Test support shared by every test program.
//
// A test program can re-run itself as a child with "--child NAME ARGS...":
// HS_CHILD(NAME) defines what the child does; its return value is the
// child's exit code.  Paths of the running program and a per-test scratch
// folder are here too.
#pragma once

#include <string>
#include <vector>

typedef int (*HsChildFn)(int argc, char** argv);

struct HsChildReg {
    HsChildReg(const char* name, HsChildFn fn);
};

#define HS_CHILD(name)                                              \
    static int HsChild_##name(int argc, char** argv);               \
    static HsChildReg HsChildReg_##name(#name, HsChild_##name);     \
    static int HsChild_##name(int argc, char** argv)

// The full path of this test program.
std::string HsSelfPath();
// A fresh, empty scratch folder for the current test (removed and re-made).
std::string HsScratchFolder(const char* tag);
// Reads a whole file; empty when missing.
std::string HsReadFile(const std::string& path);
bool HsWriteFile(const std::string& path, const std::string& bytes);
bool HsFileExists(const std::string& path);
// The platform's separator ('\' on Windows, '/' natively).
char HsSep();
// What a text written in text mode holds on disk: on Windows every "\n"
// becomes CR LF.
std::string HsTextBytes(const std::string& text);
#ifdef _WIN32
// How many Direct3D devices of this process are alive, counted by the
// command-stream threads Wine's Direct3D runs for them.  A device's thread
// ends a moment after its last release: threads still running are waited
// for up to `settleMs` in all.  Every test program fails when one is still
// alive after its last test.
int HsLiveDeviceThreads(unsigned settleMs = 0);
#endif
