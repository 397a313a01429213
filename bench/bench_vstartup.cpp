// The start-up load of 1,000 textures (16 x 16 A8R8G8B8 .tex files with
// their five levels) through DS's texture cache, as the viewer's first file
// loads them: once without a loading tick, and once with the viewer's
// loading tick drawing its busy animation with GDI into a shown window
// after every load (one frame change every ten loads).  Prints the totals,
// ms per load and the tick's share; asserts nothing.  Needs a device
// (Wine and Xvfb).
#include "dfile.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "vapplication.h"
#include "vbusy.h"

#include "benchwin.h"

#include <cstdio>
#include <string>

namespace {

const int FILES = 1000;

void Tick()
{
    if (ViewerApp)
        ViewerApp->LoadingTick();
}

double LoadAll(DSpace* ds, int round)
{
    ds->FlushCaches();
    double start = BenchMs();
    for (int i = 0; i < FILES; ++i) {
        char name[32];
        snprintf(name, sizeof name, "t%04d", i);
        DTexture* t = ds->GetTexture(name);
        if (!t) {
            printf("load of %s failed\n", name);
            return -1;
        }
        t->Release();
    }
    double total = BenchMs() - start;
    (void)round;
    return total;
}

} // namespace

int main()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + "hs_bench_vstartup\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    for (int i = 0; i < FILES; ++i) {
        char name[32];
        snprintf(name, sizeof name, "t%04d.tex", i);
        FILE* f = fopen((dir + name).c_str(), "wb");
        if (!f)
            return 1;
        std::string bytes = BenchSmallTex(i);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    Settings = DefaultSettings;
    HWND window = nullptr;
    DSpace* ds = HsCreateTestDevice("BenchStartup", "Software\\hullscope tests\\bench", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    snprintf(ds->TexturePath, sizeof ds->TexturePath, "%s", dir.c_str());
    FileSystem = new DFileSystem;
    FileSystem->Init(nullptr, nullptr);
    ds->TexQuality = 2;
    ds->TextureBudget = 0x4000000;

    // The viewer's own loading tick: its application object (never started)
    // with the main window and a running busy animation.
    VApplication* app = new VApplication;
    app->Window = window;
    ViewerApp = app;
    app->Busy = new VBusyAnimation;
    bool bitmap = app->Busy->Init(0, 0);

    printf("start-up load of %d textures (16 x 16 A8R8G8B8, 5 levels)%s\n", FILES,
           bitmap ? "" : " -- busy bitmap missing");
    LoadAll(ds, 0);  // warm the disk cache
    const int ROUNDS = 3;
    double without = 0, with = 0;
    for (int r = 0; r < ROUNDS; ++r) {
        LoadingTickHook = nullptr;
        app->BusyActive = 0;
        without += LoadAll(ds, r);
        LoadingTickHook = Tick;
        app->BusyActive = 1;
        with += LoadAll(ds, r);
    }
    LoadingTickHook = nullptr;
    without /= ROUNDS;
    with /= ROUNDS;
    printf("  without loading ticks  %8.1f ms  %6.3f ms/load\n", without, without / FILES);
    printf("  with loading ticks     %8.1f ms  %6.3f ms/load  (%u busy frames drawn in all)\n", with, with / FILES,
           app->Busy->TotalDraws);
    printf("  tick cost              %8.3f ms/load  (%+.1f %%)\n", (with - without) / FILES,
           without > 0 ? (with - without) * 100.0 / without : 0.0);

    app->Busy->Release();
    delete app->Busy;
    app->Busy = nullptr;
    ViewerApp = nullptr;
    delete ds;
    DS = nullptr;
    delete FileSystem;
    FileSystem = nullptr;
    for (int i = 0; i < FILES; ++i) {
        char name[32];
        snprintf(name, sizeof name, "t%04d.tex", i);
        DeleteFileA((dir + name).c_str());
    }
    RemoveDirectoryA(dir.c_str());
    return 0;
}
