// The fixture of the tests that drive hullscope9.exe (test_vprogram,
// test_vbrowserprogram): a scratch folder with a copy of the program and
// the registry settings it reads, a session started on an argument, waits
// for the information panel and the log window, pictures of the window and
// how they differ.
#pragma once

#include "dimage.h"
#include "dsettings.h"
#include "dtexfile.h"
#include "hsprogram.h"
#include "hstest.h"
#include "mshbuilder.h"
#include "pilotviewer.h"
#include "texfixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>


inline std::string TestsFolder()
{
    std::string self = HsSelfPath();
    return self.substr(0, self.find_last_of('\\') + 1);
}

// The settings the program reads (the same as the application's own
// program test; CTest keeps the two from running at once): a 640 x 480
// window, the default flags without bump mapping.
const char GAME_KEY[] = "Software\\Tavrel\\Orvik - The Kaldrenar";

inline void WriteDword(DSettingsStore* store, const char* name, uint32_t value)
{
    store->WriteValue(name, SETTINGS_REG_DWORD, &value, 4);
}

const int WIDTH = 640, HEIGHT = 480;

inline uint32_t At(const DImage& image, int x, int y)
{
    return image.Pixels[(size_t)y * image.Width + x] & 0xFFFFFF;
}

inline int ChannelDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int s = 0; s < 24; s += 8) {
        int x = (int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF);
        d = x < 0 ? -x > d ? -x : d : x > d ? x : d;
    }
    return d;
}

// Pixels that differ by more than `tolerance` in some channel, inside the
// rectangle (the whole picture by default).
inline int Differing(const DImage& a, const DImage& b, int tolerance, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
{
    if (a.Width != b.Width || a.Height != b.Height || a.Width == 0)
        return -1;
    if (x1 < 0)
        x1 = a.Width;
    if (y1 < 0)
        y1 = a.Height;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += ChannelDistance(At(a, x, y), At(b, x, y)) > tolerance;
    return n;
}

// Pixels brighter than `level` in some channel inside the rectangle.
inline int Lit(const DImage& a, int level, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint32_t p = At(a, x, y);
            n += ((p >> 16) & 0xFF) > (uint32_t)level || ((p >> 8) & 0xFF) > (uint32_t)level ||
                 (p & 0xFF) > (uint32_t)level;
        }
    return n;
}

struct ViewerProgramSession : ::testing::Test {
    std::string folder, exe;
    int pictures = 0;

    void SetUp() override
    {
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0);
        DSettingsStore* store = OpenSettingsStore(GAME_KEY, true);
        ASSERT_TRUE(store);
        WriteDword(store, "Display_Width", WIDTH);
        WriteDword(store, "Display_Height", HEIGHT);
        WriteDword(store, "Display_Mode", 2);
        WriteDword(store, "Display_Flags", 0xFFFE7FF5u);
        delete store;
        folder = HsScratchFolder("program") + "\\";
        exe = folder + "hullscope9.exe";
        ASSERT_TRUE(CopyFileA((TestsFolder() + "..\\hullscope9.exe").c_str(), exe.c_str(), FALSE));
        for (const char* sub : {"meshes", "textures", "universe", "universe\\engine", "art"})
            CreateDirectoryA((folder + sub).c_str(), nullptr);
    }
    void TearDown() override { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GAME_KEY, KEY_WOW64_32KEY, 0); }

    // Starts the program on `args`; fails the test when it cannot start.
    bool Start(ViewerSession* s, const std::string& args, const char* shot = "shot.png")
    {
        bool started = s->Start(exe, args, folder + shot);
        EXPECT_TRUE(started) << exe;
        return started;
    }
    // Waits for the panel line `label` to read `value`.
    bool WaitInfo(ViewerSession* s, const std::string& label, const std::string& value, unsigned ms = 30000)
    {
        bool ok = s->WaitFor([&] { return s->InfoValue(label) == value; }, ms);
        EXPECT_TRUE(ok) << "waiting for " << label << " = " << value << "\ninfo:\n"
                        << s->Info() << "\nlog:\n" << s->LogText() << "\nwindows: " << s->Windows;
        return ok;
    }
    bool WaitLog(ViewerSession* s, const std::string& part, size_t count = 1, unsigned ms = 30000)
    {
        bool ok = s->WaitFor([&] { return PilotCount(s->LogText(), part) >= count; }, ms);
        EXPECT_TRUE(ok) << "waiting for " << count << " x " << part << "\nlog:\n" << s->LogText()
                        << "\nwindows: " << s->Windows;
        return ok;
    }
    // A picture of the window now, decoded.
    bool Picture(ViewerSession* s, DImage* picture)
    {
        bool ok = s->Picture();
        EXPECT_TRUE(ok) << "no picture; windows: " << s->Windows;
        if (!ok)
            return false;
        // The program writes the picture beside its name and moves it into
        // place, yet once, on a loaded machine, the name was seen before a
        // whole picture stood behind it: the picture counts when it
        // decodes, within two seconds of its name.
        DImageInfo info;
        ok = ImageLoadFile(s->ShotPath.c_str(), picture, &info);
        for (int wait = 0; !ok && wait < 20; ++wait) {
            s->Pause(100);
            ok = ImageLoadFile(s->ShotPath.c_str(), picture, &info);
        }
        EXPECT_TRUE(ok) << s->ShotPath;
        // Each picture kept under its number, for a look after a failure.
        char name[32];
        std::snprintf(name, sizeof name, "picture%02d.png", ++pictures);
        CopyFileA(s->ShotPath.c_str(), (folder + name).c_str(), FALSE);
        return ok;
    }
    // A picture once the scene has come to rest: two in a row that agree
    // (a move may be caught half-way when the program was inactive for a
    // while and its frames stood still).
    bool SettledPicture(ViewerSession* s, DImage* picture)
    {
        DImage last;
        if (!Picture(s, &last))
            return false;
        for (int i = 0; i < 8; ++i) {
            s->Pause(300);
            if (!Picture(s, picture))
                return false;
            if (Differing(last, *picture, 8) <= 10)
                return true;
            last.Swap(*picture);
        }
        ADD_FAILURE() << "the scene never came to rest";
        return false;
    }
    // The camera's distance once it has stopped moving: R twice rewrites
    // the panel without changing anything else.
    std::string SettledDistance(ViewerSession* s)
    {
        std::string last;
        for (int i = 0; i < 10; ++i) {
            unsigned serial = s->InfoSerial();
            s->Activate();
            s->Key('R');
            s->Key('R');
            s->WaitFor([&] { return s->InfoSerial() >= serial + 2; });
            s->Pause(300);
            std::string now = s->InfoValue("Distance");
            if (!now.empty() && now == last)
                return now;
            last = now;
        }
        ADD_FAILURE() << "the camera never came to rest: " << s->Info();
        return last;
    }
    void ExpectQuitWithZero(ViewerSession* s)
    {
        PilotResult r = s->Quit();
        EXPECT_FALSE(r.TimedOut) << s->LogText();
        EXPECT_EQ(r.ExitCode, 0u);
        for (const PilotBox& b : r.Boxes)
            ADD_FAILURE() << "box: " << b.Caption << " | " << b.Text;
    }

    // A lit quad mesh of half-size 1 in `name` (its texture in textures\).
    std::string WriteQuadMesh(const std::string& name)
    {
        msh::File quad = msh::QuadFile();
        for (msh::Vertex& v : quad.vertices) {
            v.p[0] = v.p[0] * 2 - 1;
            v.p[1] = v.p[1] * 2 - 1;
            v.n[0] = 0, v.n[1] = 0, v.n[2] = -1;
        }
        quad.indices = {0, 2, 1, 0, 3, 2};
        std::string path = folder + name;
        EXPECT_TRUE(HsWriteFile(path, quad.Build()));
        EXPECT_TRUE(HsWriteFile(folder + "textures\\hull.tex",
                                WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0xC0}}}})));
        return path;
    }
    std::string SmallTex() { return WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x60}}}}); }
};

// A ship of two parts for sequences and the camera: a grey body square
// (node 1) and a yellow flap in front of it (node 2, under the body) whose
// x position runs from 0 at time 0 to 1.5 at time 1 and to -1.5 at time 2;
// sequences "open" 0 to 1 and "swing" 1 to 2; with `decals`, the body's
// decal arrays.
inline std::string FlapShip(bool decals = false)
{
    msh::File f;
    auto square = [&](float h, float x, float z) {
        const float pos[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
        for (auto& p : pos) {
            msh::Vertex v;
            v.p[0] = x + p[0], v.p[1] = p[1], v.p[2] = z;
            v.n[0] = 0, v.n[1] = 0, v.n[2] = -1;
            v.uv[0] = p[0] > 0, v.uv[1] = p[1] < 0;
            f.vertices.push_back(v);
        }
    };
    square(1.0f, 0, 0);
    square(0.4f, 0, -0.2f);
    f.indices = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};
    for (int i = 0; i < 2; ++i) {
        msh::Surface s;
        s.texture = "hull";
        s.lowest = (uint32_t)(4 * i), s.count = 4, s.first = (uint32_t)(6 * i), s.prims = 2;
        if (i == 1)
            s.emissive[0] = 1, s.emissive[1] = 1, s.emissive[2] = 0;
        msh::Lod lod;
        lod.surfaces.push_back(s);
        msh::Part part;
        part.id = (uint16_t)(i + 1);
        part.lods.push_back(lod);
        f.parts.push_back(part);
    }
    msh::Node body;
    body.id = 1, body.name = "body", body.part = 1;
    msh::Node flap;
    flap.id = 2, flap.parent = 1, flap.name = "flap", flap.part = 2;
    msh::Track x;
    x.channel = 0;
    x.keys = {msh::Key{0, 0}, msh::Key{1.5f, 1}, msh::Key{-1.5f, 2}};
    for (msh::Key& k : x.keys)
        k.shape = 3;
    flap.tracks = {x};
    f.nodes = {body, flap};
    f.sequences = {{"open", 0, 1}, {"swing", 1, 2}};
    if (decals) {
        // Damage decals may go anywhere on the body: its face, the one the
        // camera sees, as a grid of 8 x 8 decal points.  Each point starts
        // burning at random as the damage rises, so with 64 of them the
        // first quarter shows some but for odds of 0.75^64.
        msh::Lod& lod = f.parts[0].lods[0];
        const int n = 8;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                float u = (float)x / (n - 1), v = (float)y / (n - 1);
                lod.decalVertices.push_back(msh::DecalVertex{{-1 + 2 * u, -1 + 2 * v, 0}, {u, 1 - v}});
            }
        for (int y = 0; y + 1 < n; ++y)
            for (int x = 0; x + 1 < n; ++x) {
                uint16_t a = (uint16_t)(y * n + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + n + 1),
                         d = (uint16_t)(a + n);
                for (uint16_t i : {a, c, b, a, d, c})
                    lod.decalIndices.push_back(i);
            }
    }
    return f.Build();
}

struct FlapShipSession : ViewerProgramSession {
    std::string ship;
    void SetUp() override
    {
        ViewerProgramSession::SetUp();
        if (HasFatalFailure())
            return;
        ship = folder + "art\\flap.msh";
        ASSERT_TRUE(HsWriteFile(ship, FlapShip()));
        ASSERT_TRUE(HsWriteFile(folder + "textures\\hull.tex", WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x80}}}})));
    }
};
