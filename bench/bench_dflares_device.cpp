// Frame time on Wine's Direct3D 9 device against the number of flares that
// are tested with occlusion queries (0, 10, 100, 1,000): each test waits for
// its query before the next, so the figure shows the stall per test.  Prints
// figures only.
#include "dflares.h"
#include "dsettings.h"
#include "dtexture.h"
#include "hsdevice.h"

#include <chrono>
#include <cstdio>
#include <initializer_list>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main()
{
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("FlareBench", "Software\\hullscope tests\\flarebench", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    ds->SetView(MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)));
    ds->SetProjection(MatrixPerspectiveFovLH(3.14159265f / 2, ds->Aspect, 1.0f, 1000.0f));
    for (int n : {0, 10, 100, 1000}) {
        DFlareSet* set = new DFlareSet;
        set->Init(ds);
        for (int i = 0; i < n; ++i) {
            DFlare* f = set->CreateFlare();
            f->SetType(6, false);
            f->Position = Vec3((float)(i % 40) - 20, (float)((i / 40) % 25) - 12, 30.0f);
            f->Size = 20;
        }
        auto frame = [&] {
            ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            ds->BeginScene(false);
            set->AccumulatedTime = 1.0f / 60;
            set->Render();
            ds->EndScene();
            ds->Device->Present(nullptr, nullptr, nullptr, nullptr);
        };
        for (int i = 0; i < 5; ++i)
            frame();
        int frames = n >= 1000 ? 10 : 40;
        double t0 = Now();
        for (int i = 0; i < frames; ++i)
            frame();
        double t = (Now() - t0) / frames;
        printf("tested flares %4d: %8.2f ms/frame  %d point tests  %d draw calls\n", n, t * 1e3,
               set->Stats.PointTests, set->Stats.DrawCalls);
        delete set;
    }
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    return 0;
}
