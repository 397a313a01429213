// The cosmic sky on Wine's Direct3D 9 device at 640 x 480: the time to
// build the dome, what a warm frame builds (allocations, new device
// resources, buffer rebuilds: all should be 0), and the frame time with and
// without the sky for the dome at a 90 degree view, the dome zoomed in (two
// star passes) and 2600 point stars.  The textures are small solid .tex
// files written to a folder `hs_bench_acosmic` under the current one.
// Prints figures only.
#include "acosmic.h"
#include "dfile.h"
#include "dsettings.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "texfixtures.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WriteSolidTex(const std::string& path, int side, uint32_t argb)
{
    TexFormatSpec spec{TPF_A8R8G8B8, {{(uint16_t)side, (uint16_t)(4 * side), 0}}};
    std::string file = WriteTexFile((uint16_t)side, (uint16_t)side, {spec});
    // Pixels start at byte 107 and take four bytes each; for side 256 the last one is written at
    // 107 + 4 * 65535 = 262247.
    for (int i = 0; i < side * side; ++i)
        Le32(file, 103 + 4 + 4 * i, argb);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose stands first so that the file is closed even after a short write; its own result
    // catches buffered bytes that could not be written out.
    return fclose(f) == 0 && ok;
}

const float PI = 3.14159265f;
const float PALETTE[8] = {0.3f, 0.5f, 0.7f, 0.9f, 1, 1, 1, 1};

} // namespace

int main()
{
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("CosmicBench", "Software\\hullscope tests\\cosmicbench", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    // The results are ignored because the folders may remain from an earlier run; if one really
    // cannot be made, writing the textures fails below.
    CreateDirectoryA("hs_bench_acosmic", nullptr);
    CreateDirectoryA("hs_bench_acosmic\\starfields", nullptr);
    if (!WriteSolidTex("hs_bench_acosmic\\starfields\\mist.tex", 256, 0xFF3050A0) ||
        !WriteSolidTex("hs_bench_acosmic\\starfields\\starsbg.tex", 256, 0xFFFFFFFF)) {
        printf("cannot write the textures\n");
        return 1;
    }
    FileSystem = new DFileSystem;
    FileSystem->Init(nullptr, nullptr);
    char folder[MAX_PATH];
    // Makes the path absolute, so that finding the textures does not depend on how relative names
    // are resolved.
    GetFullPathNameA("hs_bench_acosmic\\", sizeof folder, folder, nullptr);
    DStrCopy(ds->TexturePath, sizeof ds->TexturePath, folder);
    // Every entry is 1, so the run needs no table file. The vector lives to the end of main and so
    // outlasts FreePlanckTable.
    std::vector<float> planck(PLANCK_ENTRIES * 3, 1.0f);
    SetPlanckTable(planck.data(), PLANCK_BYTES);

    SScene* scene = new SScene;
    scene->Init(nullptr, ds, false);
    scene->BaseView = MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
    ds->SetView(scene->BaseView);

    // Building: the first build loads the textures; later ones find them cached.
    ACosmicSky* sky = nullptr;
    for (int i = 0; i < 6; ++i) {
        double t0 = Now();
        // Deleting the previous sky falls inside the timed span, so the "again" figure covers
        // teardown as well as building; on the first pass the pointer is null and costs nothing.
        delete sky;
        sky = new ACosmicSky;
        if (!sky->Init(scene, PALETTE, 2600)) {
            printf("no sky\n");
            return 1;
        }
        double t = Now() - t0;
        if (i == 0 || i == 5)
            printf("dome of 2600 stars built (%s): %8.3f ms\n", i == 0 ? "first, textures loaded" : "again", t * 1e3);
    }
    sky->RotationSpeed = 1;

    // Clear, scene begin and end, and Present are the same in both modes, so the difference
    // between the two times is the sky's Update and Draw. The fixed step of 1/60 keeps the work
    // independent of the machine's speed.
    auto frame = [&](bool withSky) {
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ds->BeginScene(false);
        if (withSky) {
            sky->Update(1.0f / 60);
            sky->Draw();
        }
        ds->EndScene();
        ds->Device->Present(nullptr, nullptr, nullptr, nullptr);
    };

    // What a warm frame builds.
    ds->SetProjection(MatrixPerspectiveFovLH(PI / 2, ds->Aspect, 100.0f, 3000.0f));
    // These frames take the first-use costs, so that the counters read next cover only the steady
    // state.
    for (int i = 0; i < 5; ++i)
        frame(true);
    const int warm = 100;
    uint64_t allocations = AllocationCount();
    // The later difference is net: a resource added and another removed between the two readings
    // cancel out. One extra resource over the 100 frames prints as 0.01.
    int resources = DResource::List->count;
    int rebuilds = sky->Panels->Rebuilds;
    for (int i = 0; i < warm; ++i)
        frame(true);
    printf("per warm frame over %d frames: %.2f allocations, %.2f new device resources, %.2f buffer rebuilds\n", warm,
           (double)(AllocationCount() - allocations) / warm, (double)(DResource::List->count - resources) / warm,
           (double)(sky->Panels->Rebuilds - rebuilds) / warm);

    // A negative star count asks Generate for point stars and also hides the panels. The zoomed
    // angle halves the tangent of 35 degrees, 0.700 to 0.350, which makes a view of about 38.6
    // degrees, twice the magnification of a 70 degree one.
    struct Case {
        const char* name;
        float fov;
        int stars;
    } cases[] = {
        {"dome, 90 degree view    ", PI / 2, 2600},
        {"dome, zoomed (2 passes) ", 2 * std::atan(std::tan(35 * PI / 180) / 2), 2600},
        {"2600 point stars        ", PI / 2, -2600},
    };
    for (const Case& c : cases) {
        if (!sky->Generate(PALETTE, c.stars)) {
            printf("%s: cannot generate\n", c.name);
            continue;
        }
        sky->PanelsHidden = c.stars < 0;
        ds->SetProjection(MatrixPerspectiveFovLH(c.fov, ds->Aspect, 100.0f, 3000.0f));
        const int frames = 200;
        double times[2];
        int triangles = 0, points = 0;
        // The run with the sky must come last: triangles and points are overwritten on each pass,
        // and the printed counts are those of the second.
        for (int withSky = 0; withSky < 2; ++withSky) {
            for (int i = 0; i < 5; ++i)
                frame(withSky != 0);
            // Reset after the five warm-up frames, so that the totals cover exactly the frames
            // they are divided by.
            ds->Stats = DStats{};
            double t0 = Now();
            for (int i = 0; i < frames; ++i)
                frame(withSky != 0);
            times[withSky] = (Now() - t0) / frames;
            triangles = ds->Stats.Triangles / frames;
            points = ds->Stats.Points / frames;
        }
        printf("%s: %7.3f ms/frame with the sky, %7.3f without: sky %7.3f ms (%d triangles, %d points)\n", c.name,
               times[1] * 1e3, times[0] * 1e3, (times[1] - times[0]) * 1e3, triangles, points);
    }

    delete scene;
    FreePlanckTable();
    delete FileSystem;
    FileSystem = nullptr;
    // The scene and the file system go before the device, and the device before the window it was
    // created with.
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    return 0;
}
