// DFlareSet::Render on Wine's Direct3D 8 device, where the visibility is
// read back from the frame buffer: the time of the set's render alone
// against the number of flares tested by one pixel (0, 10, 100, 300; all
// their markers drawn by one draw and read back by one lock) and of large
// flares (0, 1, 5, 20; a quad, a rectangle copy and a lock each).  Prints
// figures only.
#include "dflares.h"
#include "dsettings.h"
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
    Settings.Display_Flags |= DISPLAY_FLARE_QUALITY;
    HWND window;
    DSpace* ds = HsCreateTestDevice("Flare8Bench", "Software\\hullscope tests\\flarebench8", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    ds->SetView(MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)));
    ds->SetProjection(MatrixPerspectiveFovLH(3.14159265f / 2, ds->Aspect, 1.0f, 1000.0f));
    printf("DFlareSet::Render on Direct3D 8, 640 x 480, visibility read back\n");
    for (int large : {0, 1, 5, 20}) {
        for (int points : {0, 10, 100, 300}) {
            DFlareSet* set = new DFlareSet;
            set->Init(ds);
            for (int i = 0; i < points; ++i) {
                DFlare* f = set->CreateFlare();
                f->SetType(6, false);
                f->Flags &= ~FLARE_AREA_TEST;
                f->Position = Vec3((float)(i % 30) - 15, (float)((i / 30) % 20) - 10, 30.0f);
                f->Size = 20;
            }
            for (int i = 0; i < large; ++i) {
                DFlare* f = set->CreateFlare();
                f->SetType(6, false);
                f->Flags |= FLARE_AREA_TEST;
                f->Position = Vec3((float)(i % 5) * 3.0f - 6.0f, (float)(i / 5) * 2.0f - 3.0f, 10.0f);
                f->Size = 400;  // projected size about 3.1: tested by its disc
            }
            double total = 0;
            int frames = 0;
            auto frame = [&](bool timed) {
                ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
                ds->BeginScene(false);
                set->AccumulatedTime = 1.0f / 60;
                double t0 = Now();
                set->Render();
                double t = Now() - t0;
                ds->EndScene();
                ds->Device->Present(nullptr, nullptr, nullptr, nullptr);
                if (timed) {
                    total += t;
                    ++frames;
                }
            };
            for (int i = 0; i < 5; ++i)
                frame(false);
            for (int i = 0; i < 40; ++i)
                frame(true);
            printf("point-tested %3d  large %2d: %8.3f ms/render  %4d point tests  %2d area tests  %3d draw calls\n",
                   points, large, total / frames * 1e3, set->Stats.PointTests, set->Stats.AreaTests,
                   set->Stats.DrawCalls);
            delete set;
        }
    }
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    return 0;
}
