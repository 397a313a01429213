// The demo walks the artists' road under Wine: the ship scene and the
// default cannons convert through the loader and load with a device, the
// hull's texture is converted from its image with the "__lum" companion
// (DXT3), and nothing is logged as an error but the planet stand-in's
// absence of a planet object.
#include "dfile.h"
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexconv.h"
#include "dtexfile.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hsfiles.h"
#include "hstest.h"
#include "vdemo.h"
#include "vloader.h"
#include "vlogwindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void PrintReport(const char* text, const char* caption, unsigned flags)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

std::vector<std::string> LogLines(HWND control)
{
    int n = GetWindowTextLengthA(control);
    std::string text((size_t)n + 1, 0);
    GetWindowTextA(control, &text[0], n + 1);
    text.resize((size_t)n);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(DemoLoader, ShipAndCannonsLoadThroughTheLoader)
{
    FatalBoxHook = PrintReport;
    Settings = DefaultSettings;
    ASSERT_NE(LoadLibraryA("riched20.dll"), nullptr);
    HWND window;
    DSpace* ds = HsCreateTestDevice("HsDemoLoader", "Software\\hullscope tests\\demo loader", 64, 64, &window);
    ASSERT_NE(ds, nullptr);
    std::string dir = HsScratchFolder("demoloader");
    std::string error;
    ASSERT_TRUE(MakeDemo(dir, "Z:\\usr\\share\\fonts\\truetype\\dejavu", &error)) << error;
    char saved[MAX_PATH];
    GetCurrentDirectoryA(sizeof saved, saved);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    FileSystem = HsLooseFileSystem(dir + "\\");
    // The engine's illumination map (game data the demo does not fake):
    // file meshes need it while bump mapping is on.
    CreateDirectoryA("fx", nullptr);
    {
        std::vector<uint32_t> grey(64, 0xFF808080u);
        std::string tga(18, '\0');
        tga[2] = 2;
        tga[12] = 8;
        tga[14] = 8;
        tga[16] = 32;
        for (uint32_t p : grey)
            tga.append((const char*)&p, 4);
        ASSERT_TRUE(HsWriteFile(dir + "\\fx\\illum_map.tga", tga));
        DTextureConverter c;
        c.Init(ds);
        ASSERT_TRUE(c.Convert("fx\\illum_map.tga", nullptr, DTextureConverter::KIND_32BIT, true, false));
        ASSERT_TRUE(c.Save("fx\\illum_map.tex", false));
    }
    HWND main = HsDeviceWindow("demo main", 200, 200);
    VLogWindow* log = new VLogWindow(main);
    ASSERT_NE(log->Control(), nullptr);
    {
        VLoader loader(ds, nullptr);
        DMesh* ship = loader.LoadMesh("art\\scenes\\demo_ship.lws");
        ASSERT_NE(ship, nullptr);
        EXPECT_EQ(loader.MeshConversions, 1);
        DTexture* hull = nullptr;
        bool inscription = false;
        for (DMeshPart* p = ship->Parts.head; p; p = p->next)
            for (DMeshLod* g = p->Groups.head; g; g = g->next)
                for (DMeshSurface* s = g->Surfaces.head; s; s = s->next) {
                    if (s->Texture && std::string(s->Texture->Name) == "demo_hull")
                        hull = s->Texture;
                    inscription |= std::string(s->TextureName) == "__inscription__";
                }
        ASSERT_NE(hull, nullptr);
        EXPECT_EQ(hull->FormatIndex, TPF_DXT3);
        EXPECT_EQ(hull->Width, 128);
        EXPECT_TRUE(inscription);
        EXPECT_TRUE(HsFileExists(dir + "\\temp\\demo_ship.msh"));
        EXPECT_TRUE(HsFileExists(dir + "\\temp\\demo_hull.tex"));
        ship->Release();  // the use a browser's ship object would give back
        for (const char* gun : {"gun_agyu", "gun_ostromlezer", "gun_flak"}) {
            VLoader cannon(ds, nullptr);
            DMesh* mesh = cannon.LoadMesh((std::string("mod_tools\\viewer\\obj\\") + gun + ".lwo").c_str());
            ASSERT_NE(mesh, nullptr) << gun;
            mesh->Release();
        }
        for (const std::string& line : LogLines(log->Control()))
            EXPECT_EQ(line.find("*****"), std::string::npos) << line;
    }
    DestroyWindow(log->Dialog);
    delete log;
    LogWindow = nullptr;
    delete FileSystem;
    FileSystem = nullptr;
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
    ds = nullptr;
    DestroyWindow(window);
    DestroyWindow(main);
}

}  // namespace
