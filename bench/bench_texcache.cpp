// Loading 500 small .tex files through DS's texture cache, with trimming
// after every load (needs a device: Wine and Xvfb).  Three runs:
//   A  budget never reached: every trim is the constant-time budget test;
//   B  budget of 50 textures, each released after its load: every load
//      frees the oldest one;
//   C  budget of 50 textures, all kept in use: every trim walks the whole
//      list and frees nothing (the worst case of the walk).
// Prints ms per load for each block of 100 loads, so growth with the cache
// size shows; the share of trimming is B and C against A.  Asserts nothing.
#include "dfile.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "hsdevice.h"

#include "benchwin.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const int FILES = 500;

void Run(DSpace* ds, const char* title, int budget, bool keep)
{
    ds->FlushCaches();
    ds->TextureBudget = budget;
    std::vector<DTexture*> held;
    double block[FILES / 100] = {};
    double start = BenchMs();
    for (int i = 0; i < FILES; ++i) {
        char name[32];
        snprintf(name, sizeof name, "t%03d", i);
        double t0 = BenchMs();
        DTexture* t = ds->GetTexture(name);
        block[i / 100] += BenchMs() - t0;
        if (!t) {
            printf("load of %s failed\n", name);
            return;
        }
        if (keep)
            held.push_back(t);
        else
            t->Release();
    }
    double total = BenchMs() - start;
    printf("  %-46s %7.1f ms total  %6.3f ms/load;  per 100:", title, total, total / FILES);
    for (double b : block)
        printf(" %6.3f", b / 100);
    printf(" ms/load\n");
    for (DTexture* t : held)
        t->Release();
    ds->TextureBudget = 0x4000000;
    ds->FlushCaches();
}

} // namespace

int main()
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    std::string dir = std::string(folder) + "hs_bench_texcache\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    for (int i = 0; i < FILES; ++i) {
        char name[32];
        snprintf(name, sizeof name, "t%03d.tex", i);
        FILE* f = fopen((dir + name).c_str(), "wb");
        std::string bytes = BenchSmallTex(i);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    HWND window = HsDeviceWindow("bench", 200, 200);
    Settings = DefaultSettings;
    DSpace* ds = new DSpace;
    DS = ds;
    ds->SettingsKey = "Software\\hullscope tests\\bench";
    if (!ds->Init(window, 0, 64, 64, DM_WINDOW, true)) {
        printf("no device\n");
        return 1;
    }
    snprintf(ds->TexturePath, sizeof ds->TexturePath, "%s", dir.c_str());
    FileSystem = new DFileSystem;
    FileSystem->Init(nullptr, nullptr);
    ds->TexQuality = 2;

    // The memory of one texture as the loader counts it.
    DTexture* probe = ds->GetTexture("t000");
    int each = probe ? probe->MemorySize : 1400;
    if (probe)
        probe->Release();
    printf("texture cache, %d loads of 16 x 16 A8R8G8B8 files (5 levels, %d bytes each)\n", FILES, each);
    Run(ds, "A: budget never reached", 0x4000000, false);
    Run(ds, "B: 50-texture budget, released after load", 50 * each, false);
    Run(ds, "C: 50-texture budget, all in use", 50 * each, true);

    delete ds;
    DS = nullptr;
    delete FileSystem;
    FileSystem = nullptr;
    for (int i = 0; i < FILES; ++i) {
        char name[32];
        snprintf(name, sizeof name, "t%03d.tex", i);
        DeleteFileA((dir + name).c_str());
    }
    RemoveDirectoryA(dir.c_str());
    return 0;
}
