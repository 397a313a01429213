// The viewer program's start-up on a folder: hullscope9.exe started on the
// first file of a folder of N listed .tex files (N = 1, 1,000 and 5,000),
// timed from CreateProcess until its information panel says "(1 of N)"
// (the listing searched, sorted and the first file shown), then End until
// it says "(N of N)" (one more load, no listing).  Three runs each, the
// median printed.  The panel is read through the program's probe window
// (HULLSCOPE_INFO), the program driven through the tests' pilot.  Needs a
// display (Xvfb); asserts nothing.
#include "dsettings.h"
#include "pilotviewer.h"

#include "benchwin.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char GAME_KEY[] = "Software\\Tavrel\\Orvik - The Kaldrenar";

void WriteDword(DSettingsStore* store, const char* name, uint32_t value)
{
    store->WriteValue(name, SETTINGS_REG_DWORD, &value, 4);
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main()
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string benchFolder(self);
    benchFolder = benchFolder.substr(0, benchFolder.find_last_of('\\') + 1);
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    std::string root = std::string(current) + "\\";
    std::string exe = root + "hullscope9.exe";
    if (!CopyFileA((benchFolder + "..\\hullscope9.exe").c_str(), exe.c_str(), FALSE)) {
        std::printf("cannot copy hullscope9.exe from %s..\n", benchFolder.c_str());
        return 1;
    }
    for (const char* sub : {"universe", "universe\\engine", "textures", "meshes"})
        CreateDirectoryA((root + sub).c_str(), nullptr);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0);
    DSettingsStore* store = OpenSettingsStore(GAME_KEY, true);
    if (!store) {
        std::printf("cannot write the settings\n");
        return 1;
    }
    WriteDword(store, "Display_Width", 640);
    WriteDword(store, "Display_Height", 480);
    WriteDword(store, "Display_Mode", 2);
    WriteDword(store, "Display_Flags", 0xFFFE7FF5u);
    delete store;

    std::string tex = BenchSmallTex(0x40);
    std::printf("%8s %14s %14s\n", "files", "open ms", "End ms");
    for (int files : {1, 1000, 5000}) {
        char sub[32];
        std::snprintf(sub, sizeof sub, "folder%d\\", files);
        std::string dir = root + sub;
        CreateDirectoryA(dir.c_str(), nullptr);
        // Names in an order of their own, so that the sort has work to do.
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "t%04d.tex", (i * 7919) % files);
            if (!WriteFileBytes(dir + name, tex)) {
                std::printf("cannot write %s\n", name);
                return 1;
            }
        }
        char first[32], last[32];
        std::snprintf(first, sizeof first, "t0000.tex (1 of %d)", files);
        std::snprintf(last, sizeof last, "t%04d.tex (%d of %d)", files - 1, files, files);
        std::vector<double> opens, ends;
        for (int run = 0; run < 3; ++run) {
            ViewerSession s;
            double start = BenchMs();
            if (!s.Start(exe, PilotQuote(dir + "t0000.tex"), root + "shot.png")) {
                std::printf("cannot start %s\n", exe.c_str());
                return 1;
            }
            if (!s.WaitFor([&] { return s.InfoValue("File (PgDn/PgUp)") == first; }, 120000)) {
                std::printf("no \"%s\": %s\n", first, s.Info().c_str());
                return 1;
            }
            double opened = BenchMs();
            s.Key(VK_END);
            if (!s.WaitFor([&] { return s.InfoValue("File (PgDn/PgUp)") == last; }, 60000)) {
                std::printf("no \"%s\": %s\n", last, s.Info().c_str());
                return 1;
            }
            double ended = BenchMs();
            opens.push_back(opened - start);
            ends.push_back(ended - opened);
            PilotResult r = s.Quit();
            if (r.ExitCode != 0)
                std::printf("run %d ended with %u\n", run, r.ExitCode);
        }
        std::printf("%8d %14.0f %14.0f\n", files, Median(opens), Median(ends));
    }
    std::printf("(open: start of the process to the first file's panel; End: the key to the last file's panel;\n"
                " both include the 50 ms polling of the panel)\n");
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0);
    return 0;
}
