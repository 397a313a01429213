// The loader for real under Wine: a device, the log window's rich-edit
// control read back, sources written to a scratch folder that is the
// current folder (the loader's "temp\" is below it), file times set with
// SetFileTime so that "newer" never depends on the clock's resolution.
//
// An image becomes temp\X.tex with its size, slot and mip chain (DXT3 with
// an "__lum" companion, DXT1 without); a LightWave scene is converted once,
// not again while up to date and again when one of its objects changes; a
// damaged .msh gives its line and leaves no hook; names that would leave the
// folders are refused; the loader's textures stay out of DS's cache.
#include "dfile.h"
#include "dmesh.h"
#include "dos.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexconv.h"
#include "dtexfile.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hsfiles.h"
#include "hsprogram.h"
#include "hstest.h"
#include "imagefixtures.h"
#include "lwfixtures.h"
#include "sscene.h"
#include "vloader.h"
#include "vlogwindow.h"

#include <gtest/gtest.h>

#include <richedit.h>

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
    while (at <= text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty())
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

int CountWith(const std::vector<std::string>& lines, const std::string& part)
{
    int n = 0;
    for (const std::string& l : lines)
        n += l.find(part) != std::string::npos;
    return n;
}

bool InCache(DSpace* ds, DTexture* t)
{
    if (!ds->TextureCache)
        return false;
    for (DTexture* c = ds->TextureCache->List.head; c; c = c->next)
        if (c == t)
            return true;
    for (auto& e : ds->TextureCache->Map)
        if (e.second == t)
            return true;
    return false;
}

// A planet stand-in: asks for the planet's three textures as the planet
// object does, and keeps them.
struct FakePlanet {
    DTexture* Color;
    DTexture* Bump;
    DTexture* Night;
};
VPlanet* MakeFakePlanet(SScene*, const char* name)
{
    FakePlanet* p = new FakePlanet;
    std::string n = name;
    p->Color = DS->GetTexture(n.c_str());
    p->Bump = DS->GetTexture((n + "__bump").c_str());
    p->Night = DS->GetTexture((n + "__night").c_str());
    if (!p->Color) {
        delete p;
        return nullptr;
    }
    return (VPlanet*)p;
}
void DeleteFakePlanet(VPlanet* planet)
{
    FakePlanet* p = (FakePlanet*)planet;
    for (DTexture* t : {p->Color, p->Bump, p->Night})
        if (t)
            t->Release();
    delete p;
}

fixture::Pixels Gradient(int w, int h)
{
    return fixture::Make(w, h, [](int x, int y) { return 0xFF000000u | (uint32_t)(x * 4) << 16 | (uint32_t)(y * 4) << 8; });
}

lwfix::Obj MappedQuad()
{
    lwfix::Obj o;
    o.surfs[0].mapped = true;
    o.clip = "images/hull.tga";
    o.layers.push_back(lwfix::Quad(0, "hull"));
    return o;
}

struct LoaderTest : ::testing::Test {
    static HWND Window;
    static HWND Main;
    static DSpace* ds;
    VLogWindow* log = nullptr;
    std::string dir;
    char saved[MAX_PATH] = {};

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ASSERT_NE(LoadLibraryA("riched20.dll"), nullptr);
        ds = HsCreateTestDevice("HsLoaderTest", "Software\\hullscope tests\\loader", 64, 64, &Window);
        ASSERT_NE(ds, nullptr);
        Main = HsDeviceWindow("loader main", 200, 200);
        VLoaderPlanetCreate = MakeFakePlanet;
        VLoaderPlanetDelete = DeleteFakePlanet;
    }
    static void TearDownTestSuite()
    {
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
        DestroyWindow(Main);
    }
    void SetUp() override
    {
        dir = HsScratchFolder("loader");
        GetCurrentDirectoryA(sizeof saved, saved);
        ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
        for (const char* f : {"art", "art\\scenes", "art\\obj", "art\\textures", "planets", "fx"})
            CreateDirectoryA(f, nullptr);
        // With bump mapping on, a file mesh needs the illumination map.
        Write("fx\\illum_map.tga", fixture::Tga(8, 8, fixture::Solid(8, 8, 0xFF808080), 24), 1);
        DTextureConverter c;
        c.Init(ds);
        ASSERT_TRUE(c.Convert("fx\\illum_map.tga", nullptr, DTextureConverter::KIND_32BIT, true, false));
        ASSERT_TRUE(c.Save("fx\\illum_map.tex", false));
        FileSystem = HsLooseFileSystem(dir + "\\");
        ASSERT_NE(FileSystem, nullptr);
        log = new VLogWindow(Main);
        ASSERT_NE(log->Control(), nullptr);
    }
    void TearDown() override
    {
        if (log->Dialog)
            DestroyWindow(log->Dialog);
        delete log;
        LogWindow = nullptr;
        delete FileSystem;
        FileSystem = nullptr;
        SetCurrentDirectoryA(saved);
    }
    std::vector<std::string> Lines() { return LogLines(log->Control()); }
    void Write(const std::string& name, const std::string& bytes, int time)
    {
        ASSERT_TRUE(HsWriteFile(dir + "\\" + name, bytes));
        ASSERT_TRUE(HsSetWriteTime(dir + "\\" + name, time));
    }
    DTexHeader Header(const std::string& name)
    {
        std::string bytes = HsReadFile(dir + "\\" + name);
        DTexHeader h = {};
        EXPECT_TRUE(TexReadHeader((const uint8_t*)bytes.data(), bytes.size(), &h)) << name;
        return h;
    }
};
HWND LoaderTest::Window;
HWND LoaderTest::Main;
DSpace* LoaderTest::ds;

// An image opened on its own becomes temp\X.tex: its size, one block slot
// and the whole chain of 4-texel-and-up levels.
TEST_F(LoaderTest, PlanetImageConverts)
{
    // 24-bit images: a 32-bit TGA carries alpha of its own.
    Write("planets\\mars.tga", fixture::Tga(64, 32, Gradient(64, 32), 24), 100);
    Write("planets\\venus.tga", fixture::Tga(32, 32, Gradient(32, 32), 24), 100);
    Write("planets\\venus__lum.tga", fixture::Tga(32, 32, fixture::Solid(32, 32, 0xFF808080)), 100);
    Write("planets\\venus__lum__lum.tga", fixture::Tga(4, 4, fixture::Solid(4, 4, 0xFF808080)), 100);
    Write("planets\\venus__night.tga", fixture::Tga(16, 16, fixture::Solid(16, 16, 0xFF202020), 24), 100);
    Write("planets\\venus__night__lum.tga", fixture::Tga(16, 16, fixture::Solid(16, 16, 0xFFFFFFFF)), 100);
    VLoader loader(ds, nullptr);
    ASSERT_NE(loader.CreatePlanet("planets\\mars.tga"), nullptr);
    EXPECT_EQ(ds->TextureResolver, nullptr);
    EXPECT_TRUE(loader.PlanetMode);
    DTexHeader mars = Header("temp\\mars.tex");
    EXPECT_EQ(mars.Width, 64);
    EXPECT_EQ(mars.Height, 32);
    for (int s = 0; s < TEX_SLOTS; ++s)
        EXPECT_EQ(mars.Slots[s].Levels, s == TPF_DXT1 ? TexFullChain(64, 32) : 0) << s;
    ASSERT_NE(loader.CreatePlanet("planets\\venus.tga"), nullptr);
    DTexHeader venus = Header("temp\\venus.tex");
    EXPECT_EQ(venus.Width, 32);
    for (int s = 0; s < TEX_SLOTS; ++s)
        EXPECT_EQ(venus.Slots[s].Levels, s == TPF_DXT3 ? TexFullChain(32, 32) : 0) << s;
    // A night image never takes a companion, even when one exists.
    DTexHeader night = Header("temp\\venus__night.tex");
    EXPECT_EQ(night.Slots[TPF_DXT1].Levels, TexFullChain(16, 16));
    EXPECT_EQ(night.Slots[TPF_DXT3].Levels, 0);
    std::vector<std::string> lines = Lines();
    EXPECT_TRUE(HasLine(lines, "        converting texture \"mars\" ...")) << lines.size();
    EXPECT_TRUE(HasLine(lines, "        converting texture \"venus\" + \"__lum\" ..."));
    EXPECT_TRUE(HasLine(lines, "        converting texture \"venus__night\" ..."));
    // A missing bump source fails silently, a missing night image does not.
    EXPECT_TRUE(HasLine(lines, "***** cannot find texture \"mars__night\""));
    EXPECT_EQ(CountWith(lines, "*****"), 1);
    EXPECT_EQ(loader.TextureConversions, 3);
    // Up to date now: a second planet converts nothing.
    ASSERT_NE(loader.CreatePlanet("planets\\venus.tga"), nullptr);
    EXPECT_EQ(loader.TextureConversions, 3);
    // The loader's textures are its own: not in DS's list or name map.
    FakePlanet* p = (FakePlanet*)loader.Planet;
    EXPECT_STREQ(p->Color->Name, "venus");
    EXPECT_TRUE(p->Color->Detached);
    EXPECT_FALSE(InCache(ds, p->Color));
    EXPECT_EQ(ds->GetTexture("venus"), nullptr);  // DS alone finds no "venus.tex"
}

TEST_F(LoaderTest, MissingPlanetImage)
{
    SScene* scene = new SScene;  // zero-filled: no objects, no flares
    scene->Device = ds;
    {
        VLoader loader(scene);  // the scene's device
        EXPECT_EQ(loader.Device, ds);
        EXPECT_EQ(loader.CreatePlanet("planets\\none.tga"), nullptr);
        EXPECT_EQ(ds->TextureResolver, nullptr);
    }
    delete scene;
    std::vector<std::string> lines = Lines();
    EXPECT_TRUE(HasLine(lines, "***** cannot find texture \"none\""));
    EXPECT_TRUE(HasLine(lines, "***** error creating planet object"));
    // A source path too long for the loader's buffers is refused whole.
    VLoader loader(ds, nullptr);
    std::string longPath = "planets\\" + std::string(300, 'p') + ".tga";
    EXPECT_EQ(loader.CreatePlanet(longPath.c_str()), nullptr);
    EXPECT_EQ(loader.LoadMesh(("art\\obj\\" + std::string(300, 'o') + ".lwo").c_str()), nullptr);
    EXPECT_EQ(CountWith(Lines(), "***** path too long"), 2);
    EXPECT_STREQ(loader.SourcePath, "");
}

// A scene is converted once, not again while up to date, and again when
// one of its objects is newer than the mesh although the scene is older.
TEST_F(LoaderTest, SceneConvertsWhenOutOfDate)
{
    Write("art\\obj\\ship.lwo", MappedQuad().Bytes(), 100);
    Write("art\\scenes\\ship.lws",
          lwfix::Crlf("LWSC\n3\n\nFramesPerSecond 30\nLoadObjectLayer 1 Objects/ship.lwo\n"), 100);
    Write("art\\textures\\hull.tga", fixture::Tga(16, 16, Gradient(16, 16)), 100);
    Write("art\\textures\\hull__lum.tga", fixture::Tga(16, 16, fixture::Solid(16, 16, 0xFF404040)), 100);
    VLoader loader(ds, nullptr);
    char out[VLOADER_PATH];
    EXPECT_EQ(loader.ConvertMesh("art\\scenes\\ship.lws", out, true), 1);  // check only
    EXPECT_FALSE(HsFileExists(dir + "\\temp\\ship.msh"));
    int total = ds->TextureTotal;

    DMesh* mesh = loader.LoadMesh("art\\scenes\\ship.lws");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(ds->TextureResolver, nullptr);
    EXPECT_EQ(loader.MeshConversions, 1);
    EXPECT_EQ(loader.TextureConversions, 1);
    ASSERT_NE(mesh->Parts.head, nullptr);
    ASSERT_NE(mesh->Parts.head->Groups.head, nullptr);
    DMeshSurface* s = mesh->Parts.head->Groups.head->Surfaces.head;
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->Texture, nullptr);
    EXPECT_STREQ(s->Texture->Name, "hull");
    EXPECT_EQ(s->Texture->FormatIndex, TPF_DXT3);
    EXPECT_FALSE(InCache(ds, s->Texture));
    // Detached textures are not counted by DS; the illumination map is DS's own.
    EXPECT_EQ(ds->TextureTotal, total + (mesh->IllumTexture ? mesh->IllumTexture->MemorySize : 0));
    EXPECT_EQ(Header("temp\\hull.tex").Slots[TPF_DXT3].Levels, TexFullChain(16, 16));
    std::vector<std::string> lines = Lines();
    EXPECT_TRUE(HasLine(lines, "converting mesh \"art\\scenes\\ship.lws\" ..."));
    EXPECT_TRUE(HasLine(lines, "        converting texture \"hull\" + \"__lum\" ..."));

    // Up to date: the scene and its object are older than the mesh.
    ASSERT_TRUE(HsSetWriteTime(dir + "\\temp\\ship.msh", 200));
    ASSERT_TRUE(HsSetWriteTime(dir + "\\temp\\hull.tex", 200));
    EXPECT_EQ(loader.ConvertMesh("art\\scenes\\ship.lws", out, true), 0);
    EXPECT_STREQ(out, "temp\\ship");
    mesh = loader.LoadMesh("art\\scenes\\ship.lws");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(loader.MeshConversions, 1);
    EXPECT_EQ(loader.TextureConversions, 1);
    EXPECT_FALSE(loader.ReloadMeshTextures());

    // An equal time is still up to date; a newer object is not.
    ASSERT_TRUE(HsSetWriteTime(dir + "\\art\\obj\\ship.lwo", 200));
    EXPECT_EQ(loader.ConvertMesh("art\\scenes\\ship.lws", out, true), 0);
    ASSERT_TRUE(HsSetWriteTime(dir + "\\art\\obj\\ship.lwo", 300));
    mesh = loader.LoadMesh("art\\scenes\\ship.lws");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(loader.MeshConversions, 2);
    EXPECT_EQ(CountWith(Lines(), "converting mesh"), 2);

    // A newer image: the reload pass converts it and swaps the texture.
    s = mesh->Parts.head->Groups.head->Surfaces.head;
    DTexture* before = s->Texture;
    ASSERT_TRUE(HsSetWriteTime(dir + "\\art\\textures\\hull.tga", 400));
    EXPECT_TRUE(loader.ReloadMeshTextures());
    EXPECT_NE(s->Texture, before);
    EXPECT_STREQ(s->Texture->Name, "hull");
    EXPECT_EQ(loader.Textures.Count, 1);
    EXPECT_FALSE(loader.ReloadMeshTextures());

    // A bump-mode change: the variants are asked for through the loader,
    // which converts them from the one height image, and the hook goes.
    if (mesh->IllumTexture) {
        Write("art\\textures\\hull__bump.tga", fixture::Tga(16, 16, Gradient(16, 16), 24), 500);
        Write("art\\textures\\hull__spec.tga", fixture::Tga(16, 16, fixture::Solid(16, 16, 0xFF808080), 24), 500);
        int saved = BumpTextureMode;
        for (int mode : {2, 1}) {
            BumpTextureMode = mode;
            loader.ReapplyTextures();
            EXPECT_EQ(ds->TextureResolver, nullptr);
            ASSERT_NE(s->BumpVariants[mode], nullptr) << mode;
            EXPECT_EQ(s->BumpTexture, s->BumpVariants[mode]);
            EXPECT_STREQ(s->BumpVariants[mode]->Name, mode == 2 ? "hull__bumc" : "hull__bumh");
        }
        BumpTextureMode = saved;
        EXPECT_TRUE(HsFileExists(dir + "\\temp\\hull__bumc.tex"));
        EXPECT_TRUE(HsFileExists(dir + "\\temp\\hull__bumh.tex"));
        lines = Lines();
        EXPECT_EQ(CountWith(lines, "converting texture \"hull__bump\" + \"__spec\" ..."), 2);
    }
}

TEST_F(LoaderTest, LoneObjectAndMissingSources)
{
    Write("art\\obj\\box.lwo", MappedQuad().Bytes(), 100);
    VLoader loader(ds, nullptr);
    // The texture source is missing: the mesh still loads, untextured.
    DMesh* mesh = loader.LoadMesh("art\\obj\\box.lwo");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Uses, 1) << "the loader's one use, whose release frees the mesh";
    EXPECT_EQ(mesh->Parts.head->Groups.head->Surfaces.head->Texture, nullptr);
    std::vector<std::string> lines = Lines();
    EXPECT_TRUE(HasLine(lines, "***** cannot find texture \"hull\""));
    EXPECT_EQ(loader.LoadMesh("art\\obj\\nothing.lwo"), nullptr);
    EXPECT_TRUE(HasLine(Lines(), "***** cannot find mesh \"art\\obj\\nothing.lwo\""));
    // A scene whose object list cannot be read (a name longer than the
    // list's slots).
    Write("art\\scenes\\junk.lws",
          lwfix::Crlf("LWSC\n3\n\nLoadObjectLayer 1 Objects/" + std::string(40, 'n') + ".lwo\n"), 100);
    EXPECT_EQ(loader.LoadMesh("art\\scenes\\junk.lws"), nullptr);
    EXPECT_TRUE(HasLine(Lines(), "***** error reading LW scene \"art\\scenes\\junk.lws\""));
    // An object the converter refuses: its own message follows "***** ".
    Write("art\\obj\\broken.lwo", "FORM\0\0\0\4LWO2", 100);
    EXPECT_EQ(loader.LoadMesh("art\\obj\\broken.lwo"), nullptr);
    lines = Lines();
    EXPECT_EQ(CountWith(lines, "converting mesh \"art\\obj\\broken.lwo\""), 1);
    EXPECT_EQ(lines.back().rfind("***** ", 0), 0u);
    EXPECT_EQ(ds->TextureResolver, nullptr);
}

// A damaged .msh that is up to date with its source: its line, no crash,
// no hook left, and later lookups go to DS again.
TEST_F(LoaderTest, DamagedMeshFile)
{
    Write("art\\obj\\bad.lwo", MappedQuad().Bytes(), 100);
    CreateDirectoryA("temp", nullptr);
    std::string damaged = lwfix::Crlf("not a mesh at all");
    damaged.resize(400, '\x7f');
    Write("temp\\bad.msh", damaged, 200);
    VLoader loader(ds, nullptr);
    EXPECT_EQ(loader.LoadMesh("art\\obj\\bad.lwo"), nullptr);
    EXPECT_EQ(loader.MeshConversions, 0);
    EXPECT_EQ(loader.Mesh, nullptr);
    EXPECT_TRUE(HasLine(Lines(), "***** error loading mesh file \"temp\\bad\""));
    EXPECT_EQ(ds->TextureResolver, nullptr);
    EXPECT_EQ(ds->GetTexture("hull"), nullptr);  // DS's own lookup: no such file
}

// A .msh whose surface names its texture "..\h": the reader refuses to
// look it up and the loader says so; nothing is converted.
TEST_F(LoaderTest, UnsafeNameInMeshFile)
{
    Write("art\\obj\\box.lwo", MappedQuad().Bytes(), 100);
    Write("art\\textures\\hull.tga", fixture::Tga(8, 8, Gradient(8, 8), 24), 100);
    VLoader loader(ds, nullptr);
    ASSERT_NE(loader.LoadMesh("art\\obj\\box.lwo"), nullptr);
    EXPECT_EQ(loader.TextureConversions, 1);
    std::string bytes = HsReadFile(dir + "\\temp\\box.msh");
    int patched = 0;
    for (size_t at = bytes.find(std::string("hull\0", 5)); at != std::string::npos;
         at = bytes.find(std::string("hull\0", 5), at + 1), ++patched)
        bytes.replace(at, 4, "..\\h");
    ASSERT_EQ(patched, 1);
    Write("temp\\box.msh", bytes, 200);
    DMesh* mesh = loader.LoadMesh("art\\obj\\box.lwo");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(loader.MeshConversions, 1);
    EXPECT_EQ(loader.TextureConversions, 1);
    EXPECT_EQ(mesh->Parts.head->Groups.head->Surfaces.head->Texture, nullptr);
    EXPECT_TRUE(HasLine(Lines(), "***** texture name \"..\\h\" leaves the texture folders"));
    EXPECT_EQ(ds->TextureResolver, nullptr);
}

// Names that would make the loader write outside "temp\" are refused with
// a line; names too long for a path are refused whole.
TEST_F(LoaderTest, UnsafeAndLongNames)
{
    Write("art\\textures\\hull.tga", fixture::Tga(8, 8, Gradient(8, 8)), 100);
    VLoader loader(ds, nullptr);
    ASSERT_TRUE(loader.SourcePath[0] == 0);
    DStrCopy(loader.SourceFolder, sizeof loader.SourceFolder, "art\\scenes\\");
    char out[VLOADER_PATH];
    for (const char* name : {"..\\hull", "c:\\hull", "\\hull", "art\\..\\..\\hull"}) {
        EXPECT_EQ(loader.ConvertTexture(name, out), -1) << name;
        EXPECT_STREQ(out, "");
        EXPECT_TRUE(HasLine(Lines(), std::string("***** texture name \"") + name + "\" leaves the texture folders"));
    }
    EXPECT_EQ(loader.ResolveTexture("..\\..\\hull"), nullptr);
    std::string longName(250, 'x');
    EXPECT_EQ(loader.ConvertTexture(longName.c_str(), out), -1);
    EXPECT_EQ(CountWith(Lines(), "***** path too long"), 1);
    EXPECT_FALSE(HsFileExists(dir + "\\hull.tex"));
    EXPECT_FALSE(HsFileExists(dir + "\\art\\hull.tex"));
    // The good name converts; a second resolve is served from the list.
    DTexture* t = loader.ResolveTexture("hull");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(loader.ResolveTexture("HULL"), t);
    EXPECT_EQ(t->UseCount, 2);
    EXPECT_EQ(loader.TextureConversions, 1);
    t->Release();
    t->Release();
    // A texture of the loader's list, used and released, never joins DS's cache.
    EXPECT_FALSE(InCache(ds, t));
}

}  // namespace
