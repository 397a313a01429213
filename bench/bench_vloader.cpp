// The loader's two costs that a user feels (needs a device: Wine and Xvfb):
//   1. ReloadMeshTextures on a mesh of 200 surfaces whose textures are all
//      up to date: no conversion, only the time checks of every source,
//      companion and output (three per texture), with the cost of one check
//      for comparison;
//   2. converting one 1024 x 1024 TGA with its "__lum" companion to DXT3
//      with the mip chain, as the loader does it (ConvertTexture).
// Prints ms per pass and per conversion; asserts nothing.  Works in a
// folder "hs_bench_vloader" under the current one.
#include "dfile.h"
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "vloader.h"

#include "benchwin.h"

#include <cstdio>
#include <string>

namespace {

// An uncompressed 24-bit TGA, rows bottom-up, a pattern from the seed.
std::string Tga(int w, int h, int seed)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = (char)(w & 0xFF);
    s[13] = (char)(w >> 8);
    s[14] = (char)(h & 0xFF);
    s[15] = (char)(h >> 8);
    s[16] = 24;
    s.reserve(18 + (size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s += (char)(x * 7 + seed);
            s += (char)(y * 3 + seed);
            s += (char)((x ^ y) + seed);
        }
    return s;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

void Report(const char* text, const char* caption, unsigned) { fprintf(stderr, "%s: %s\n", caption, text); }

}  // namespace

int main()
{
    FatalBoxHook = Report;
    Settings = DefaultSettings;
    CreateDirectoryA("hs_bench_vloader", nullptr);
    if (!SetCurrentDirectoryA("hs_bench_vloader"))
        return 1;
    for (const char* f : {"art", "art\\scenes", "art\\textures"})
        CreateDirectoryA(f, nullptr);
    HWND window;
    DSpace* ds = HsCreateTestDevice("HsBenchLoader", "Software\\hullscope tests\\bench loader", 64, 64, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    FileSystem = new DFileSystem;
    FileSystem->Init(nullptr, nullptr);

    const int SURFACES = 200;
    for (int i = 0; i < SURFACES; ++i) {
        std::string base = "art\\textures\\t" + std::to_string(i);
        WriteFile(base + ".tga", Tga(16, 16, i));
        WriteFile(base + "__lum.tga", Tga(16, 16, i + 1));
    }
    {
        VLoader loader(ds, nullptr);
        DStrCopy(loader.SourceFolder, sizeof loader.SourceFolder, "art\\scenes\\");
        // A mesh of 200 surfaces, each with its own converted texture.
        DMesh* mesh = new DMesh;
        DMeshPart* part = new DMeshPart;
        part->Mesh = mesh;
        mesh->Parts.AddTail(part);
        DMeshLod* group = part->AddGroup();
        double t0 = BenchMs();
        for (int i = 0; i < SURFACES; ++i) {
            DMeshSurface* s = group->AddSurface();
            s->Texture = loader.ResolveTexture(("t" + std::to_string(i)).c_str());
        }
        double t1 = BenchMs();
        loader.Mesh = mesh;
        mesh->Touch();
        printf("first load of %d textures (converted): %.1f ms, %d conversions\n", SURFACES, t1 - t0,
               loader.TextureConversions);
        const int PASSES = 20;
        int before = loader.TextureConversions;
        double t2 = BenchMs();
        for (int k = 0; k < PASSES; ++k)
            loader.ReloadMeshTextures();
        double t3 = BenchMs();
        printf("ReloadMeshTextures, %d up-to-date surfaces: %.2f ms per pass (%d conversions)\n", SURFACES,
               (t3 - t2) / PASSES, loader.TextureConversions - before);

        // What one file-time check costs here (each surface needs three).
        DFileTime t;
        double t4 = BenchMs();
        for (int k = 0; k < 1000; ++k)
            GetFileWriteTime("art\\textures\\t0.tga", &t);
        printf("GetFileWriteTime: %.3f ms per call\n", (BenchMs() - t4) / 1000);

        WriteFile("art\\textures\\big.tga", Tga(1024, 1024, 5));
        WriteFile("art\\textures\\big__lum.tga", Tga(1024, 1024, 9));
        char out[VLOADER_PATH];
        const int RUNS = 3;
        double total = 0;
        for (int k = 0; k < RUNS; ++k) {
            DeleteFileA("temp\\big.tex");
            double a = BenchMs();
            int r = loader.ConvertTexture("big", out);
            total += BenchMs() - a;
            if (r != 1)
                printf("conversion failed (%d)\n", r);
        }
        printf("ConvertTexture 1024 x 1024 TGA + __lum to DXT3 with mips: %.1f ms per conversion\n", total / RUNS);
    }
    delete FileSystem;
    FileSystem = nullptr;
    delete ds;
    DS = nullptr;
    return 0;
}
