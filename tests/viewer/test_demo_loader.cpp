// The demo walks the artists' road under Wine: the ship scene and the
// default cannons convert through the loader and load with a device, the
// hull's texture is converted from its image with the "__lum" companion
// (DXT3), and nothing is logged as an error.  Made into the browser's ship
// object, the ship passes the validation with its cannons on its five
// places, its lamps and flames; it takes its damage decals and a shield
// from the demo's engine textures and plays its two sequences; with the
// demo's engine configuration its main and aux flames burn.
#include "dfile.h"
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexfile.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hsfiles.h"
#include "hstest.h"
#include "vdemo.h"
#include "vloader.h"
#include "vlogwindow.h"
#include "vvalidateship.h"

#include "dconst.h"
#include "dflares.h"
#include "sblink.h"
#include "sbooster.h"
#include "sefx.h"
#include "sengine.h"
#include "sparticles_flares.h"
#include "sscene.h"
#include "sshield.h"
#include "sshipmesh.h"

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

// A device and the demo written into a scratch folder that is made
// current, under a loose file system with the viewer's search path (file
// meshes need the demo's illumination lookup textures\fx\illum_map while
// bump mapping is on), and a log window; all taken down after the test,
// the device's last reference with it.
struct DemoLoader : ::testing::Test {
    HWND window = nullptr, main = nullptr;
    DSpace* ds = nullptr;
    std::string dir;
    char saved[MAX_PATH] = {};
    VLogWindow* log = nullptr;

    void SetUp() override
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ASSERT_NE(LoadLibraryA("riched20.dll"), nullptr);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ds = HsCreateTestDevice(("HsDemo" + name).c_str(), ("Software\\hullscope tests\\demo " + name).c_str(), 64,
                                64, &window);
        ASSERT_NE(ds, nullptr);
        dir = HsScratchFolder(("demo_" + name).c_str());
        std::string error;
        ASSERT_TRUE(MakeDemo(dir, "Z:\\usr\\share\\fonts\\truetype\\dejavu", &error)) << error;
        GetCurrentDirectoryA(sizeof saved, saved);
        ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
        FileSystem = HsLooseFileSystem(dir + "\\");
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, "textures\\;textures\\meshes\\;textures\\planets\\");
        main = HsDeviceWindow(("demo main " + name).c_str(), 200, 200);
        log = new VLogWindow(main);
        ASSERT_NE(log->Control(), nullptr);
    }
    void TearDown() override
    {
        if (log) {
            DestroyWindow(log->Dialog);
            delete log;
        }
        LogWindow = nullptr;
        delete FileSystem;
        FileSystem = nullptr;
        if (saved[0])
            SetCurrentDirectoryA(saved);
        if (ds) {
            EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
            ds = nullptr;
        }
        if (window)
            DestroyWindow(window);
        if (main)
            DestroyWindow(main);
    }
};

TEST_F(DemoLoader, ShipAndCannonsLoadThroughTheLoader)
{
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
}

TEST_F(DemoLoader, TheShipObjectPassesTheValidationAndTakesDecalsAndAShield)
{
    {
        VLoader loader(ds, nullptr);
        VLoader cannons[CANNON_KINDS] = {{ds, nullptr}, {ds, nullptr}, {ds, nullptr}};
        DMesh* mesh = loader.LoadMesh("art\\scenes\\demo_ship.lws");
        ASSERT_NE(mesh, nullptr);
        const char* const guns[CANNON_KINDS] = {"gun_agyu", "gun_ostromlezer", "gun_flak"};
        VShipValidation v;
        for (int k = 0; k < CANNON_KINDS; ++k) {
            v.CannonMeshes[k] = cannons[k].LoadMesh((std::string("mod_tools\\viewer\\obj\\") + guns[k] + ".lwo").c_str());
            ASSERT_NE(v.CannonMeshes[k], nullptr) << guns[k];
            v.CannonMeshes[k]->Release();  // the loader keeps the mesh
        }

        SScene scene{};
        ASSERT_TRUE(scene.Init(nullptr, ds, true));  // no engine: no effects
        SShipMesh* ship = new SShipMesh;
        ASSERT_TRUE(ship->Init(&scene, mesh, true, true, OBJ_SHIP));
        mesh->Release();  // the ship keeps its own use
        EXPECT_TRUE(ship->CreateDamageDecals(0, "fx\\damage", 300.0f, 6, 0x00FFFFFF, 0, 0));
        int decals = 0;
        for (SMeshItem* i = ship->Items.head; i; i = i->next)
            for (SDamageDecal* d = i->Decals ? i->Decals->head : nullptr; d; d = d->next)
                ++decals;
        EXPECT_EQ(decals, 4);  // both levels of the hull, the radar, the door

        VCannonOwner browser;
        v.Browser = &browser;
        v.Ship = ship;
        v.Log = log;
        VValidateResult r = ValidateShipObject(v);
        EXPECT_EQ(r.Findings, 0);
        EXPECT_FALSE(r.Boat);
        EXPECT_EQ(browser.Cannons.Count, 5);
        EXPECT_EQ(ship->EmittingBoosters, 1);
        int lights = 0, flames = 0, emitters = 0, surfaces = 0;
        for (SBlinkLight* l = ship->Lights.head; l; l = l->next)
            ++lights;
        for (SBoosterFlame* f = ship->Flames.head; f; f = f->next) {
            ++flames;
            emitters += f->Emitter;
            surfaces += f->Surface != nullptr;
        }
        EXPECT_EQ(lights, 3);
        EXPECT_EQ(ship->Lights.head->FlareCount, 1u);
        EXPECT_EQ(flames, 16);
        EXPECT_EQ(emitters, 4);
        EXPECT_EQ(surfaces, 2);

        ASSERT_TRUE(scene.InitAll());
        SShield* shield = new SShield;
        ASSERT_TRUE(shield->Init(&scene, ship, 1.0471976f, 5, 2, false));
        ASSERT_TRUE(shield->InitTree());
        EXPECT_EQ(ship->Shield, shield);
        ASSERT_EQ(shield->LayerCount, 2);
        EXPECT_NE(shield->Layers[0].Texture, nullptr);  // fx\ionize_A
        EXPECT_NE(shield->Layers[1].Texture, nullptr);  // fx\shgrid_A
        // S raises it: up in half a second, shimmering with ambient hits.
        EXPECT_FLOAT_EQ(shield->Collapse, 1.0f);
        shield->Raised = 1;
        for (int i = 0; i < 12; ++i)
            scene.Update(0.05f);
        EXPECT_FLOAT_EQ(shield->Collapse, 0.0f);
        EXPECT_GE(shield->Hits.ActiveHits, 10);

        // Everything the flare set loads for a shown ship: its flare looks,
        // trails and every animated sprite's texture.
        ASSERT_NE(scene.Flares, nullptr);
        EXPECT_TRUE(scene.Flares->LoadTextures(true, true, true, true, true));
        for (int i = 0; i < FLARE_TEXTURES; ++i)
            EXPECT_NE(scene.Flares->FlareTextures[i], nullptr) << FlareTextureDefs[i].Name;
        ASSERT_GT(AniTextureCount, 0);
        for (int i = 0; i < AniTextureCount; ++i)
            EXPECT_TRUE(scene.Flares->AniTextures[i].Loaded) << AniTextureDefs[i].Name;

        // Keys 1 and 2: "def" loops, the door opens.
        EXPECT_STREQ(mesh->Sequences[0].Name, "def");
        EXPECT_TRUE(ship->PlaySequencesByName("def", false, true, 0));
        EXPECT_TRUE(ship->PlaySequence(1, false, false, 3.4028235e38f, 0));
        ship->SetDamage(0, 1.0f);
        for (int i = 0; i < 30; ++i)
            scene.Update(0.05f);
        SMeshItem* door = ship->Items.head->next->next;
        ASSERT_NE(door, nullptr);
        EXPECT_NEAR(door->Local._41, 4.5f, 1e-3f);

        for (const std::string& line : LogLines(log->Control()))
            EXPECT_EQ(line.find("*****"), std::string::npos) << line;
        scene.DestroyAll();
    }
}

// With the demo's engine configuration the ship's flames burn: pushed
// ahead, the main point flames light after their ignition second as
// effects of definition 200 (the emitters with their snake trail) and the
// main nozzle surface glows; the aux flames stay dark until the aux
// engines run, and the steering and brake flames stay idle.
TEST_F(DemoLoader, TheShipsFlamesBurnFromTheDemosEffects)
{
    NamedConstants.clear();
    LoadConstants("universe\\consts.ini");
    BindEngineDevice();
    BindEfxDevice();
    BindFlareSetVisuals();
    SEngine* engine = new SEngine;
    engine->SetEfxDefaults();
    engine->Init(nullptr, ds, nullptr);
    ASSERT_EQ(engine->Efx[200].Id, 200);
    {
        VLoader loader(ds, nullptr);
        DMesh* mesh = loader.LoadMesh("art\\scenes\\demo_ship.lws");
        ASSERT_NE(mesh, nullptr);
        SScene scene{};
        ASSERT_TRUE(scene.Init(engine, ds, true));
        SShipMesh* ship = new SShipMesh;
        ASSERT_TRUE(ship->Init(&scene, mesh, true, true, OBJ_SHIP));
        mesh->Release();
        VCannonOwner browser;
        VShipValidation v;
        v.Browser = &browser;
        v.Ship = ship;
        v.Log = log;
        EXPECT_EQ(ValidateShipObject(v).Findings, 0);
        ASSERT_EQ(ship->FlameDef, &engine->Efx[200]);
        ASSERT_TRUE(scene.InitAll());
        ship->Visible = 1;  // as drawn (no frame is drawn here)
        ship->Acceleration = DVector{0, 0, 1};

        auto run = [&](float seconds) {
            for (float t = 0; t < seconds; t += 0.05f)
                scene.Update(0.05f);
        };
        run(1.5f);
        for (SBoosterFlame* f = ship->Flames.head; f; f = f->next) {
            bool burns = f->Main && !f->Aux;
            if (f->Surface) {
                EXPECT_EQ(f->FlameColor.r > 0.2f, burns) << "surface flame, aux " << (int)f->Aux;
                continue;
            }
            EXPECT_EQ(f->Effect != nullptr, burns) << f->LocalPosition.x << " " << f->LocalPosition.z;
            if (f->Effect) {
                EXPECT_EQ(f->Effect->Def.Snake.Texture, f->Emitter ? 13 : 0);
                EXPECT_EQ(f->Effect->Def.Strip.Texture, 12);
            }
        }
        ship->AuxEngines = 1;
        run(1.5f);
        int burning = 0;
        for (SBoosterFlame* f = ship->Flames.head; f; f = f->next)
            if (!f->Surface) {
                EXPECT_EQ(f->Effect != nullptr, f->Main && f->Aux) << f->LocalPosition.x << " " << f->LocalPosition.z;
                burning += f->Effect != nullptr;
            }
        EXPECT_EQ(burning, 2);
        scene.DestroyAll();
    }
    delete engine;
    SEngine::DeleteParticles();
    ResetAniTables();
    NamedConstants.clear();
}

}  // namespace
