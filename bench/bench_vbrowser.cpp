// The browser's listing and its information panel, on Wine's device:
//  1. ListFolder over a folder of 5,000 ".msh" files made in a shuffled
//     order: the search alone (the five patterns) and search plus sort, ms
//     a listing; and the sort alone on the listing in reverse order (the
//     bubble sort's worst case) and already sorted.
//  2. ShowInfo as every mouse drag runs it (MoveCamera with a small turn,
//     then the panel rewritten): a ship shown, the information layer on a
//     DejaVu font page made with the font maker; microseconds a drag, with
//     the layer and with the lines alone.
// Prints figures; asserts nothing.
#include "dfile.h"
#include "dsettings.h"
#include "dspace.h"
#include "hsdevice.h"
#include "mshbuilder.h"
#include "vbrowser.h"
#include "vfontmaker.h"
#include "vscreentext.h"

#include "benchwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int FILES = 5000;

bool Lead(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

void PrintReport(const char* text, const char* caption, unsigned) { fprintf(stderr, "%s: %s\n", caption, text); }

bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main()
{
    FatalBoxHook = PrintReport;
    Settings = DefaultSettings;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + "hs_bench_vbrowser\\";
    std::string list = dir + "list\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA(list.c_str(), nullptr);
    CreateDirectoryA((dir + "fonts").c_str(), nullptr);
    CreateDirectoryA((dir + "fx").c_str(), nullptr);
    // Bump-format meshes need the device's illumination map.
    WriteFile(dir + "fx\\illum_map.tex", BenchSmallTex(255));
    SetCurrentDirectoryA(dir.c_str());

    // Names made in a scrambled order (a multiplicative step through 5,000).
    double made = BenchMs();
    for (int i = 0; i < FILES; ++i) {
        char name[64];
        snprintf(name, sizeof name, "%shull_%05d.msh", list.c_str(), (i * 2477) % FILES);
        HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    printf("made %d files in %.0f ms\n", FILES, BenchMs() - made);

    HWND window;
    DSpace* ds = HsCreateTestDevice("HsBenchBrowser", "Software\\hullscope tests\\bench browser", 640, 480, &window);
    if (!ds) {
        printf("no device\n");
        return 1;
    }
    InstallMeshDeviceHost();
    FileSystem = MountFileSystem(dir.c_str(), "");

    // ---- 1. the listing ----------------------------------------------------------
    {
        VBrowser b;
        b.DS = ds;
        b.Files = new WIN32_FIND_DATAA[BROWSER_MAX_FILES];
        std::memcpy(b.Folder, list.c_str(), list.size() + 1);
        std::strcpy(b.CurrentName, "hull_02500.msh");
        const int rounds = 5;
        double search = 0, listing = 0;
        for (int r = 0; r < rounds; ++r) {
            double t0 = BenchMs();
            b.FileCount = 0;
            for (const char* p : BrowserPatterns)
                b.AddPattern(p);
            double t1 = BenchMs();
            b.ListFolder();
            double t2 = BenchMs();
            search += t1 - t0;
            listing += t2 - t1;
        }
        printf("ListFolder, %d files: search %.1f ms, search and sort %.1f ms (entry %d: %s)\n", b.FileCount,
               search / rounds, listing / rounds, b.FileIndex, b.Files[b.FileIndex].cFileName);
        // The sort alone: reversed (every pair swapped) and sorted (one pass).
        std::reverse(b.Files, b.Files + b.FileCount);
        double t0 = BenchMs();
        SortListing(b.Files, sizeof *b.Files, offsetof(WIN32_FIND_DATAA, cFileName), b.FileCount, Lead);
        double t1 = BenchMs();
        SortListing(b.Files, sizeof *b.Files, offsetof(WIN32_FIND_DATAA, cFileName), b.FileCount, Lead);
        double t2 = BenchMs();
        printf("sort of %d records (%u bytes): reversed %.1f ms, already sorted %.3f ms\n", b.FileCount,
               (unsigned)sizeof *b.Files, t1 - t0, t2 - t1);
    }

    // ---- 2. ShowInfo on every drag ------------------------------------------------
    const char* error = nullptr;
    VFontMakerOptions o;
    o.PixelHeight = 24;
    bool font = MakeFontFile("Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf", "fonts\\ocr.tex", o, &error);
    if (!font)
        printf("no font page (%s): the layer draws no glyphs\n", error ? error : "?");
    msh::File quad = msh::QuadFile();
    quad.parts[0].lods[0].surfaces[0].texture = "";
    for (msh::Vertex& v : quad.vertices)
        v.p[0] *= 100, v.p[1] *= 100;
    WriteFile(dir + "ship.msh", quad.Build());
    for (int layer = 1; layer >= 0; --layer) {
        VScreenText* text = nullptr;
        if (layer) {
            text = new VScreenText;
            if (!text->Init(ds) || !text->AddPage("fonts\\ocr"))
                printf("the information layer has no font page\n");
        }
        VBrowser* b = new VBrowser;
        b->DS = ds;
        b->InfoText = text;
        b->Init((dir + "ship.msh").c_str());
        if (!b->Ship) {
            printf("the ship did not load\n");
            return 1;
        }
        const int drags = 2000;
        double t0 = BenchMs();
        for (int i = 0; i < drags; ++i)
            b->MoveCamera(DVector{0.003f, (i & 1) ? 0.004f : -0.004f, 0}, false);
        double t1 = BenchMs();
        printf("ShowInfo per drag, %s: %.1f us (%d lines, %d drags in %.1f ms)\n",
               layer ? "with the information layer" : "lines only", (t1 - t0) * 1000.0 / drags, b->Info.Count,
               drags, t1 - t0);
        delete b;
        delete text;
    }
    delete FileSystem;
    FileSystem = nullptr;
    delete ds;
    DS = nullptr;
    DestroyWindow(window);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
