// The whole viewer on the demo ship: the draw calls, the state calls (those
// made and those that reached the device past the state cache), the
// triangles and the frame time, per frame, once with the shadow-map display flag (0x10) set
// and once with it cleared.  Built twice from this source: bench_vdemo9 on
// hullscope9's application (Direct3D 9) and bench_vdemo8 on hullscope8's
// (Direct3D 8).  Prints the figures; asserts nothing.  Needs the demo folder
// (the `demo` target), a device (Wine and Xvfb).
//
// The application takes its program's folder as its data folder, so the
// program copies the demo folder and itself into a scratch folder and runs
// the copy there, once per flag setting; the copy starts the application on
// art\scenes\demo_ship.lws, steps WARM_FRAMES frames, then FRAMES measured
// ones, prints its line and ends.
#include "dapplication.h"
#include "dsettings.h"
#include "dspace.h"
#include "vapplication.h"

#include "benchwin.h"
#include "hsprogram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

#if defined(HS_D3D8)
const char* const API = "Direct3D 8";
#else
const char* const API = "Direct3D 9";
#endif
const int WARM_FRAMES = 30;
const int FRAMES = 300;
const char GAME_KEY[] = "Software\\Tavrel\\Orvik - The Kaldrenar";
const char SHIP[] = "art\\scenes\\demo_ship.lws";

std::string SelfPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

// A plain white 4 x 4 A8R8G8B8 .tex of one level: the stand-in for the
// engine's illumination lookup, game data the demo does not fake.
std::string WhiteTex()
{
    std::string s(103, '\0');
    std::memcpy(&s[0], "TEX1999C\r\n\x1A", 11);
    s[11] = 4;
    s[13] = 4;
    s[15 + 5 * 4] = 103;
    s[15 + 5 * 4 + 4] = 1;
    s += '\x04';
    s += '\x00';
    s += '\x10';
    s += '\x00';
    s.append(64, '\xFF');
    return s;
}

void WriteDword(HKEY key, const char* name, DWORD value)
{
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value);
}

// The settings both programs read: a 640 x 480 window and the default
// display flags with the shadow-map flag as asked.
bool WriteSettings(bool shadowMap)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    uint32_t flags = DefaultSettings.Display_Flags;
    flags = shadowMap ? flags | 0x10u : flags & ~0x10u;
    WriteDword(key, "Display_Width", 640);
    WriteDword(key, "Display_Height", 480);
    WriteDword(key, "Display_Mode", 2);
    WriteDword(key, "Display_Flags", flags);
    RegCloseKey(key);
    return true;
}

// The copy's part: the application on the ship, its frames measured.
int Measure(bool shadowMap)
{
    VApplication* app = new VApplication;
    if (!app || !app->Startup(GetModuleHandleA(nullptr), SHIP, "Orvik Model Viewer", "")) {
        printf("  %s: the application did not start\n", API);
        return 1;
    }
    std::vector<double> times;
    int64_t draws = 0, sets = 0, passed = 0, triangles = 0;
    for (int frame = 0; frame < WARM_FRAMES + FRAMES;) {
        if (!app->PumpMessages())
            break;
        if (!app->Running || !DS || DS->Lost) {
            printf("  %s: the application stopped or lost its device\n", API);
            return 1;
        }
        // The window may not be the active one on the test display: frames
        // are stepped all the same.
        app->Activity = 2;
        DCacheStats before = DS->CacheStats;
        double start = BenchMs();
        app->StepFrame();
        double ms = BenchMs() - start;
        if (frame++ < WARM_FRAMES)
            continue;
        times.push_back(ms);
        draws += DS->CacheStats.DrawCalls - before.DrawCalls;
        sets += DS->CacheStats.StateSets - before.StateSets;
        passed += DS->CacheStats.StatesPassed - before.StatesPassed;
        triangles += DS->Stats.Triangles;
    }
    if (times.empty()) {
        printf("  %s: no frame was measured\n", API);
        return 1;
    }
    double sum = 0;
    for (double t : times)
        sum += t;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double n = (double)times.size();
    printf("  %s, shadow-map flag %s, %d frames: %6.1f draw calls, %6.1f state calls (%5.1f to the device), "
           "%6.0f triangles per frame; frame %6.2f ms mean, %6.2f median, %6.2f min\n",
           API, shadowMap ? "on " : "off", (int)times.size(), draws / n, sets / n, passed / n, triangles / n,
           sum / n, sorted[sorted.size() / 2], sorted.front());
    fflush(stdout);
    // The result is out: the program ends here, before the application's
    // and Wine's teardown.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

// Runs the copy in its folder with the given flag; its output is ours.
bool RunCopy(const std::string& exe, const std::string& folder, bool shadowMap)
{
    std::string command = "\"" + exe + "\" --measure " + (shadowMap ? "1" : "0");
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    fflush(stdout);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &si, &pi))
        return false;
    bool done = WaitForSingleObject(pi.hProcess, 300000) == WAIT_OBJECT_0;
    DWORD code = 1;
    if (done)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return done && code == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0)
        return Measure(argv[2][0] == '1');

    std::string self = SelfPath();
    std::string demo = Folder(Folder(self)) + "\\demo";
    if (GetFileAttributesA((demo + "\\.made").c_str()) == INVALID_FILE_ATTRIBUTES) {
        printf("no demo folder at %s (the demo target makes it)\n", demo.c_str());
        return 1;
    }
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string name = self.substr(self.find_last_of('\\') + 1);
    std::string folder = std::string(temp) + "hs_" + name.substr(0, name.find_last_of('.'));
    if (!HsCopyTree(demo, folder)) {
        printf("cannot copy the demo folder to %s\n", folder.c_str());
        return 1;
    }
    CreateDirectoryA((folder + "\\textures").c_str(), nullptr);
    CreateDirectoryA((folder + "\\textures\\fx").c_str(), nullptr);
    std::string illum = folder + "\\textures\\fx\\illum_map.tex";
    if (GetFileAttributesA(illum.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::string tex = WhiteTex();
        FILE* f = fopen(illum.c_str(), "wb");
        if (!f)
            return 1;
        fwrite(tex.data(), 1, tex.size(), f);
        fclose(f);
    }
    std::string exe = folder + "\\" + name;
    if (!CopyFileA(self.c_str(), exe.c_str(), FALSE)) {
        printf("cannot copy the program to %s\n", exe.c_str());
        return 1;
    }
    printf("the viewer on the demo ship (%s, 640 x 480 window, %d frames after %d)\n", SHIP, FRAMES, WARM_FRAMES);
    int status = 0;
    for (bool shadowMap : {false, true}) {
        if (!WriteSettings(shadowMap) || !RunCopy(exe, folder, shadowMap)) {
            printf("  %s, shadow-map flag %s: the run failed\n", API, shadowMap ? "on" : "off");
            status = 1;
        }
    }
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0);
    return status;
}
