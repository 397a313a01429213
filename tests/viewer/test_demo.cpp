// The demo generator's output is what the programs can read: the ship scene
// and the cannons convert to .msh bytes that the mesh reader accepts, with
// the marker sets, sequences, level of detail, textures and decal arrays
// the browser and the ship validation look for; the fonts are font pages;
// the constants file defines its names; every script tokenizes to its end
// and the engine reads the whole configuration without an input error.
// Runs natively and under Wine.
#include "dconst.h"
#include "dflares.h"
#include "dcore.h"
#include "dos.h"
#include "dfile.h"
#include "dmesh.h"
#include "dtexfile.h"
#include "hsfiles.h"
#include "hstest.h"
#include "lwconvert.h"
#include "sengine.h"
#include "sparticledef.h"
#include "sbooster.h"
#include "vbrowserrules.h"
#include "vdemo.h"
#include "vglyph.h"
#include "vvalidate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

#ifdef _WIN32
const char* const FONTS = "Z:\\usr\\share\\fonts\\truetype\\dejavu";
#else
const char* const FONTS = "/usr/share/fonts/truetype/dejavu";
#endif

// The mesh reader's textures: found when the demo has the source image the
// viewer's loader would convert (in the textures folder beside the
// object's folder).
struct SourceImages : DMeshHost {
    std::string Root;
    std::set<std::string> Asked;
    uint8_t Store[8];
    DTexture* GetTexture(const char* name) override
    {
        Asked.insert(name);
        for (const char* folder : {"art\\textures\\", "mod_tools\\viewer\\textures\\"}) {
            std::string path = Root + folder + name + ".tga";
            for (char& c : path)
                if (c == '\\')
                    c = HsSep();
            if (HsFileExists(path))
                return (DTexture*)Store;
        }
        return nullptr;
    }
};

struct Demo : ::testing::Test {
    static std::string Root;
    static void SetUpTestSuite()
    {
        Root = HsScratchFolder("demo") + HsSep();
        std::string error;
        ASSERT_TRUE(MakeDemo(Root, FONTS, &error)) << error;
    }
    static std::string Path(std::string name)
    {
        for (char& c : name)
            if (c == '\\')
                c = HsSep();
        return Root + name;
    }
    // Converts a source as the loader does (decal arrays on) and reads the
    // bytes back with the engine's mesh reader.
    static DMesh* Convert(const std::string& source)
    {
        LwConverter* c = new LwConverter;
        c->DecalArrays = 1;
        DMesh* mesh = nullptr;
        if (c->Convert(Path(source).c_str())) {
            size_t size = 0;
            uint8_t* bytes = c->WriteMeshMemory(&size);
            DMeshReadOptions options;
            SourceImages images;
            images.Root = Root;
            MeshHost = &images;
            if (bytes)
                mesh = MeshFromMemory("demo", bytes, size, options);
            MeshHost = DefaultMeshHost();
            delete[] bytes;
        } else {
            ADD_FAILURE() << source << ": " << c->Message;
        }
        c->Release();
        delete c;
        return mesh;
    }
};
std::string Demo::Root;

TEST_F(Demo, ShipConvertsWithItsLayersSequencesAndDecalArrays)
{
    DMesh* mesh = Convert("art\\scenes\\demo_ship.lws");
    ASSERT_NE(mesh, nullptr);
    // A ship, not a boat: its bounds reach 30 units.
    EXPECT_FALSE(ValidateIsBoat(*mesh));
    std::map<std::string, int> sets;  // kind + label -> point count
    int boosterSurfaces = 0, groups = 0, parts = 0;
    bool decals = true;
    for (DMeshPart* p = mesh->Parts.head; p; p = p->next, ++parts) {
        for (DMeshPoint* s = p->Points.head; s; s = s->next)
            sets[std::string(s->Kind) + s->Label] = (int)s->PositionCount;
        for (DMeshLod* g = p->Groups.head; g; g = g->next, ++groups) {
            decals &= g->DecalVertexCount > 0 && g->DecalIndexCount > 0;
            for (DMeshSurface* s = g->Surfaces.head; s; s = s->next)
                boosterSurfaces += s->Option == 1;
        }
    }
    EXPECT_EQ(parts, 3);   // hull, radar, dock door
    EXPECT_EQ(groups, 4);  // and the hull's distant level of detail
    EXPECT_TRUE(decals);   // every group carries decal arrays
    EXPECT_EQ(boosterSurfaces, 2);  // main and aux nozzles
    const std::map<std::string, int> expected = {
        {"blink1", 1},   {"blink2", 1},   {"blink3", 2},   {"boosters1", 4}, {"boosters2", 4},
        {"boosters3", 20}, {"slot1", 6},  {"slot9", 3},    {"slot10", 6},    {"angle14", 3},
        {"angle15", 3},  {"angle16", 3},  {"angle17", 3},  {"dock0", 3},     {"breach", 2},
    };
    EXPECT_EQ(sets, expected);
    ASSERT_EQ(mesh->SequenceCount, 2);
    EXPECT_STREQ(mesh->Sequences[0].Name, "def");
    EXPECT_FLOAT_EQ(mesh->Sequences[0].Start, 0.0f);
    EXPECT_FLOAT_EQ(mesh->Sequences[0].Length, 2.0f);
    EXPECT_STREQ(mesh->Sequences[1].Name, "dock0");
    EXPECT_FLOAT_EQ(mesh->Sequences[1].Start, 3.0f);
    EXPECT_FLOAT_EQ(mesh->Sequences[1].Length, 1.0f);
    // The nodes: the hull, the radar turning in "def" only and the door
    // moving in "dock0" only.
    std::vector<DMeshNode*> nodes;
    for (DMeshNode* n = mesh->Nodes.head; n; n = n->next)
        nodes.push_back(n);
    ASSERT_EQ(nodes.size(), 3u);
    const bool moves[3][2] = {{false, false}, {true, false}, {false, true}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(nodes[(size_t)i]->InSequence[k], moves[i][k]) << i << " " << k;
    // Halfway: the radar a half turn about its mast, the door half open.
    DMatrix m;
    bool scaled = false;
    nodes[1]->GetMatrix(&m, 1.0f, &scaled);
    DVector tip = TransformCoord(DVector{1.6f, 6.4f, 2.0f}, m);
    EXPECT_NEAR(tip.x, -1.6f, 1e-3f);
    EXPECT_NEAR(tip.y, 6.4f, 1e-3f);
    EXPECT_NEAR(tip.z, 2.0f, 1e-3f);
    nodes[2]->GetMatrix(&m, 3.5f, &scaled);
    EXPECT_NEAR(TransformCoord(DVector{2, -3, 3}, m).x, 4.25f, 1e-3f);
    delete mesh;

    // The texture names the surfaces carry: each has its source image, the
    // hull and the nozzles their companions.
    std::set<std::string> textures;
    LwConverter* c = new LwConverter;  // zero-filled, as the converter expects
    c->DecalArrays = 1;
    EXPECT_TRUE(c->Convert(Path("art\\scenes\\demo_ship.lws").c_str())) << c->Message;
    for (LwFrame* f = c->Frames.head; f; f = f->next)
        for (LwMaterial* m = f->Materials.head; m; m = m->next)
            textures.insert((const char*)m->Record + LWS_TEXTURE);
    c->Release();
    delete c;
    EXPECT_EQ(textures, (std::set<std::string>{"demo_hull", "demo_stern", "demo_engine", "__inscription__"}));
    for (const char* image : {"demo_hull", "demo_hull__lum", "demo_hull__bump", "demo_hull__spec", "demo_stern", "demo_engine",
                              "demo_engine__lum", "__inscription__", "gun_metal"})
        EXPECT_TRUE(HsFileExists(Path(std::string("art\\textures\\") + image + ".tga"))) << image;
    EXPECT_TRUE(HsFileExists(Path("mod_tools\\viewer\\textures\\gun_metal.tga")));
}

TEST_F(Demo, CannonsHaveTwoPartsAndTheirPoints)
{
    for (const char* name : {"mod_tools\\viewer\\obj\\gun_agyu", "mod_tools\\viewer\\obj\\gun_ostromlezer",
                             "mod_tools\\viewer\\obj\\gun_flak", "art\\scenes\\demo_cannon",
                             "art\\scenes\\demo_siege"}) {
        DMesh* mesh = Convert(std::string(name) + ".lwo");
        ASSERT_NE(mesh, nullptr) << name;
        EXPECT_EQ(ValidateItemCount(*mesh), 2) << name;
        std::map<std::string, DVector> points;
        for (DMeshPart* p = mesh->Parts.head; p; p = p->next)
            for (DMeshPoint* s = p->Points.head; s; s = s->next) {
                ASSERT_EQ(s->PositionCount, 1u) << name;
                points[s->Kind] = s->Positions[0];
            }
        ASSERT_EQ(points.size(), 2u) << name;
        // The barrel stands up from the pivot to the muzzle.
        DVector center = points["center"], fire = points["fire"];
        EXPECT_GT(fire.y - center.y, 1.0f) << name;
        EXPECT_FLOAT_EQ(fire.x, center.x) << name;
        EXPECT_FLOAT_EQ(fire.z, center.z) << name;
        EXPECT_FALSE(mesh->HasUntextured) << name;
        delete mesh;
    }
}

// ---- the validation on the demo's meshes -------------------------------------

struct Findings : VValidateSink {
    std::vector<std::string> Lines;
    std::vector<DMatrix> Places;
    void Finding(uint32_t, int, const char* text) override { Lines.push_back(text); }
    void CannonPlace(DMesh*, const DMatrix& place, float, bool) override { Places.push_back(place); }
};

// The booster flames a ship object makes from the mesh: one per booster
// surface (main when facing the stern, aux with a glow) and one per point
// pair.
std::vector<VBoosterInfo> Flames(const DMesh& mesh)
{
    std::vector<VBoosterInfo> flames;
    for (DMeshPart* p = mesh.Parts.head; p; p = p->next)
        for (DMeshLod* g = p->Groups.head; g; g = g->next)
            for (DMeshSurface* s = g->Surfaces.head; s; s = s->next) {
                DVector d;
                if (s->Option == 1 && BoosterSurfaceDirection(&mesh, s, &d))
                    flames.push_back({d, d.z > 0.9f, s->Glow > 0.0f, false});
            }
    VBoosterInfo points[256];
    int n = ValidatePointBoosters(mesh, points, 256);
    flames.insert(flames.end(), points, points + n);
    return flames;
}

struct DemoValidation : Demo {
    DMesh* Cannons[CANNON_KINDS] = {};
    void SetUp() override
    {
        const char* const names[CANNON_KINDS] = {"gun_agyu", "gun_ostromlezer", "gun_flak"};
        for (int k = 0; k < CANNON_KINDS; ++k)
            ASSERT_NE(Cannons[k] = Convert(std::string("mod_tools\\viewer\\obj\\") + names[k] + ".lwo"), nullptr);
    }
    void TearDown() override
    {
        for (DMesh* m : Cannons)
            delete m;
    }
    VValidateResult Validate(DMesh* mesh, Findings& out, std::vector<VBoosterInfo>* flames = nullptr)
    {
        std::vector<VBoosterInfo> made = Flames(*mesh);
        VValidateInput in;
        in.Mesh = mesh;
        in.ItemCount = ValidateItemCount(*mesh);
        in.Boosters = made.data();
        in.BoosterCount = (int)made.size();
        in.BlinkLightCount = ValidateBlinkLightCount(*mesh);
        for (int k = 0; k < CANNON_KINDS; ++k)
            in.CannonMeshes[k] = Cannons[k];
        VValidateResult r;
        VValidateMeshCore(in, out, &r);
        if (flames)
            *flames = made;
        return r;
    }
};

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

TEST_F(DemoValidation, TheShipGivesNoFindingAndGetsItsCannonsAndFlames)
{
    DMesh* mesh = Convert("art\\scenes\\demo_ship.lws");
    ASSERT_NE(mesh, nullptr);
    Findings out;
    std::vector<VBoosterInfo> flames;
    VValidateResult r = Validate(mesh, out, &flames);
    EXPECT_EQ(out.Lines, std::vector<std::string>{}) << Joined(out.Lines);
    EXPECT_EQ(r.Findings, 0);
    EXPECT_FALSE(r.Boat);
    EXPECT_TRUE(r.ShipKeywords);
    EXPECT_FALSE(r.CannonKeywords);
    EXPECT_TRUE(r.Inscribed);
    EXPECT_EQ(r.FlameDefinition, (int)VALIDATE_SHIP_FLAMES);
    EXPECT_EQ(r.CannonPlaces, 5);  // two normal, one siege, two flak
    EXPECT_EQ(ValidateBlinkLightCount(*mesh), 3);

    // The flames: two nozzle surfaces facing the stern (one aux), emitting
    // main and aux pairs, and the steering pairs, none of them an emitter.
    int surfaces = 0, emitters = 0, auxEmitters = 0, sides[6] = {};
    for (size_t i = 0; i < flames.size(); ++i) {
        const VBoosterInfo& f = flames[i];
        if (i < 2) {
            ++surfaces;
            EXPECT_TRUE(f.Main) << i;
            EXPECT_EQ(f.Aux, i == 1) << i;
        }
        emitters += f.Emitter;
        auxEmitters += f.Emitter && f.Aux;
        EXPECT_TRUE(!f.Emitter || f.Main) << i;
        sides[0] += f.Direction.x < -0.5f;
        sides[1] += f.Direction.x > 0.5f;
        sides[2] += f.Direction.y < -0.5f;
        sides[3] += f.Direction.y > 0.5f;
        sides[4] += f.Direction.z < -0.5f;
        sides[5] += f.Main;
    }
    EXPECT_EQ(surfaces, 2);
    EXPECT_EQ(flames.size(), 2u + 2 + 2 + 2 + 8);
    EXPECT_EQ(emitters, 4);
    EXPECT_EQ(auxEmitters, 2);
    const int expectedSides[6] = {2, 2, 2, 2, 2, 6};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(sides[k], expectedSides[k]) << k;

    // Every cannon stands on the hull's outside: its up axis points away
    // from the hull's middle plane (y = 0), and it sits where the slot is.
    ASSERT_EQ(out.Places.size(), 5u);
    for (const DMatrix& place : out.Places) {
        DVector at = TransformCoord(DVector{0, 0, 0}, place);
        DVector up = TransformNormal(DVector{0, 1, 0}, place);
        EXPECT_NEAR(std::fabs(at.y), 3.0f, 1e-4f);
        EXPECT_GT(up.y * at.y, 0.9f * std::fabs(at.y)) << at.x << " " << at.y << " " << at.z;
        // Cannon -z, where a resting barrel points (turned 80 degrees down
        // about x from straight up), runs towards the bow (+z).
        DVector forward = TransformNormal(DVector{0, 0, -1}, place);
        EXPECT_GT(forward.z, 0.9f);
    }
    delete mesh;
}

TEST_F(DemoValidation, TheBoatGivesNoFinding)
{
    DMesh* mesh = Convert("art\\scenes\\demo_boat.lws");
    ASSERT_NE(mesh, nullptr);
    Findings out;
    VValidateResult r = Validate(mesh, out);
    EXPECT_EQ(out.Lines, std::vector<std::string>{}) << Joined(out.Lines);
    EXPECT_TRUE(r.Boat);
    EXPECT_EQ(r.FlameDefinition, (int)VALIDATE_BOAT_FLAMES);
    EXPECT_EQ(r.CannonPlaces, 0);  // boats get no cannons
    delete mesh;
}

TEST_F(DemoValidation, TheLoneCannonsAreCleanCannons)
{
    for (const char* name : {"art\\scenes\\demo_cannon.lwo", "art\\scenes\\demo_siege.lwo"}) {
        DMesh* mesh = Convert(name);
        ASSERT_NE(mesh, nullptr) << name;
        Findings out;
        VValidateResult r = Validate(mesh, out);
        EXPECT_EQ(out.Lines, std::vector<std::string>{}) << name << "\n" << Joined(out.Lines);
        EXPECT_TRUE(r.CannonKeywords) << name;
        EXPECT_FALSE(r.ShipKeywords) << name;
        delete mesh;
    }
}

// The scenes folder, which the browser lists when it opens the demo ship,
// holds two files of each kind it shows, their kinds interleaved by name,
// and the planets' companions, which the listing leaves out.  Listed and
// sorted by the browser's rules, the ship is the seventh of eight.
TEST_F(Demo, TheScenesFolderHoldsEveryKindTheBrowserShows)
{
    struct Record {
        char Name[260];
    };
    std::vector<Record> listing;
    for (const char* pattern : BrowserPatterns) {
        char name[260];
        bool folder = false;
        DOsFind* find = OsFindFirst(Path(std::string("art\\scenes\\") + pattern).c_str(), name, sizeof name, &folder);
        for (bool more = find != nullptr; more; more = OsFindNext(find, name, sizeof name, &folder))
            if (ListingAccepts(name, folder)) {
                Record r = {};
                DStrCopy(r.Name, sizeof r.Name, name);
                listing.push_back(r);
            }
        if (find)
            OsFindClose(find);
    }
    SortListing(listing.data(), sizeof(Record), 0, (int)listing.size(), nullptr);
    std::vector<std::string> names;
    for (const Record& r : listing)
        names.push_back(r.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"demo_boat.lws", "demo_cannon.lwo", "demo_moon.tga", "demo_nebula.tex",
                                               "demo_planet.tga", "demo_plating.tex", "demo_ship.lws",
                                               "demo_siege.lwo"}));
    for (size_t i = 1; i < names.size(); ++i)  // the extension changes at every step
        EXPECT_NE(names[i].substr(names[i].size() - 4), names[i - 1].substr(names[i - 1].size() - 4)) << names[i];
    EXPECT_EQ(FileKindOf("demo_moon.tga"), FILE_PLANET);
    EXPECT_EQ(FindListingIndex(listing.data(), sizeof(Record), 0, (int)listing.size(), "demo_ship.lws", nullptr), 6);
    for (const char* companion : {"demo_planet__night.tga", "demo_planet__bump.tga", "demo_moon__bump.tga"})
        EXPECT_TRUE(HsFileExists(Path(std::string("art\\scenes\\") + companion))) << companion;
}

// The engine's textures are .tex files the texture reader takes: the
// illumination lookup, the decals' and the shield's, the backdrop and the
// sky's star panels, the planets' highlight, the effects' ring, the flare
// set's and its animated sprites', with their frame grids.
TEST_F(Demo, EngineTexturesAreTexFiles)
{
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {
        {"textures\\fx\\illum_map", 256, 256},     {"textures\\fx\\damage", 256, 256},
        {"textures\\fx\\ionize_A", 256, 128},    {"textures\\fx\\shgrid_A", 256, 128},
        {"textures\\starfields\\mist", 256, 256}, {"textures\\fx\\flare_glow", 64, 64},
        {"textures\\fx\\flare_streak", 128, 16}, {"textures\\fx\\beam", 64, 32},
        {"textures\\fx\\flame", 64, 32},         {"textures\\fx\\cloud_snake", 64, 32},
        {"textures\\fx\\explosion_A", 256, 128}, {"textures\\fx\\explosion_C", 512, 256},
        {"textures\\fx\\explosion_D", 256, 256}, {"textures\\fx\\ebomb_A", 128, 128},
        {"art\\scenes\\demo_nebula", 256, 256},  {"art\\scenes\\demo_plating", 256, 256},
        {"textures\\starfields\\starsbg_low", 256, 256}, {"textures\\starfields\\starsbg", 256, 256},
        {"textures\\starfields\\starsbg_dense", 256, 256}, {"textures\\fx\\specular", 128, 128},
        {"textures\\fx\\expring", 128, 128},
    };
    for (const Case& c : cases) {
        std::string bytes = HsReadFile(Path(std::string(c.name) + ".tex"));
        DTexHeader h = {};
        ASSERT_TRUE(TexReadHeader((const uint8_t*)bytes.data(), bytes.size(), &h)) << c.name;
        EXPECT_EQ((int)h.Width, c.width) << c.name;
        EXPECT_EQ((int)h.Height, c.height) << c.name;
        int slots = 0;
        for (int k = 0; k < TEX_SLOTS; ++k)
            if (h.Slots[k].Levels) {
                ++slots;
                EXPECT_EQ(h.Slots[k].Levels, TexFullChain(h.Width, h.Height)) << c.name;
                DTexLevel levels[TEX_MAX_LEVELS];
                EXPECT_TRUE(TexCheckSlot((const uint8_t*)bytes.data(), bytes.size(), h, TexPixForms, k, levels))
                    << c.name;
            }
        EXPECT_EQ(slots, 1) << c.name;
    }
    // Every texture the flare set and its sprites ask for is there.
    for (const char* name : {"flare_disca", "flare_disc", "flare_glow", "flare_star", "flare_gring", "flare_ring",
                             "flare_streak", "flare_refl_ring", "flare_refl_even", "flare_refl_dim",
                             "flare_refl_rainbow", "beam", "flame", "cloud_snake", "cloud_snake_circ",
                             "explosion_A", "explosion_B", "explosion_C", "explosion_D", "ebomb_A", "mecha",
                             "fireadd_08", "part_glow", "part_wreck_A", "part_wreck_B", "part_wreck_C",
                             "part_wreck_D"})
        EXPECT_TRUE(HsFileExists(Path(std::string("textures\\fx\\") + name + ".tex"))) << name;
    EXPECT_TRUE(HsFileExists(Path("textures\\asteroids\\nebsprite_04.tex")));
}

TEST_F(Demo, FontsArePages)
{
    for (const char* font : {"fonts\\ocr.tex", "fonts\\earth.tex"}) {
        std::string bytes = HsReadFile(Path(font));
        DTexHeader h = {};
        ASSERT_TRUE(TexReadHeader((const uint8_t*)bytes.data(), bytes.size(), &h)) << font;
        ASSERT_TRUE(TexCheckAux(bytes.size(), h)) << font;
        VGlyphTable table = {};
        ASSERT_TRUE(ReadGlyphTable((const uint8_t*)bytes.data() + h.AuxOffset, h.AuxSize, &table)) << font;
        EXPECT_GT(table.Height, 0) << font;
        EXPECT_GT(table.Glyphs[(int)'A'].Advance, 0) << font;
    }
}

// A script as the file system loads one.
DFile* Script(const std::string& bytes, const char* name)
{
    DFile* f = new DFile;
    f->Content = new uint8_t[bytes.size() + 1];
    std::memcpy(f->Content, bytes.data(), bytes.size());
    f->Size = (uint32_t)bytes.size();
    f->Line = 1;
    DStrCopy(f->Name, sizeof f->Name, name);
    return f;
}

TEST_F(Demo, ScriptsReadAndTokenize)
{
    NamedConstants.clear();
    DFile* consts = Script(HsReadFile(Path("universe\\consts.ini")), "universe\\consts.ini");
    ReadConstants(consts);
    CloseFile(consts);
    float value = 0;
    EXPECT_TRUE(FindConstant("DEMO_FLAME_SIZE", &value));
    EXPECT_FLOAT_EQ(value, 2.5f);
    EXPECT_TRUE(FindConstant("demo_spark_speed", &value));
    // The scripts name these constants, which the tokenizer resolves.

    for (const char* name : {"universe\\engine\\rendering.ini", "universe\\engine\\sound.ini",
                             "universe\\engine\\efx.ini", "universe\\engine\\particles\\demo.prt"}) {
        std::string bytes = HsReadFile(Path(name));
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_NE(bytes.find("\r\n"), std::string::npos) << name;  // CR LF, as the game writes them
        DFile* f = Script(bytes, name);
        int tokens = 0, kind;
        char buffer[DFile::TOKEN_BUFFER];
        while ((kind = f->NextToken(buffer, false)) != DFile::TOKEN_END) {
            EXPECT_NE(kind, DFile::TOKEN_INVALID) << name << " line " << f->Line;
            ++tokens;
        }
        EXPECT_GT(tokens, 3) << name;
        CloseFile(f);
    }
    NamedConstants.clear();
}

// The engine reads its whole configuration from the demo folder, after the
// constants the scripts refer to; an input error would end the read with
// a report, caught here.
struct ThrownReport {};
std::string ReportText;
void ThrowReport(const char* text, const char*, unsigned)
{
    ReportText = text;
    throw ThrownReport{};
}

TEST_F(Demo, EngineReadsTheConfiguration)
{
    DFileSystem* saved = FileSystem;
    FileSystem = HsLooseFileSystem(Root);
    ASSERT_NE(FileSystem, nullptr);
    FatalBoxHook = ThrowReport;
    NamedConstants.clear();
    SEngine* engine = new SEngine;
    engine->SetEfxDefaults();
    ReportText.clear();
    try {
        LoadConstants("universe\\consts.ini");
        engine->Init(nullptr, nullptr, nullptr);
    } catch (ThrownReport&) {
    }
    EXPECT_EQ(ReportText, "");
    for (int id : {1, 2, 195, 200, 210})
        EXPECT_EQ(engine->Efx[id].Id, id) << id;
    ASSERT_NE(engine->Efx[200].Particle, nullptr);
    ASSERT_NE(engine->Efx[2].Particle, nullptr);
    // The flames burn a strip, emitters leave a snake; a hit shows a sprite.
    EXPECT_EQ(engine->Efx[200].Strip.Texture, 12);
    EXPECT_EQ(engine->Efx[200].Snake.Texture, 13);
    EXPECT_EQ(engine->Efx[195].Strip.Texture, 11);
    EXPECT_EQ(engine->Efx[1].Ani.First, 1);
    // The particles are drawn as flares.
    EXPECT_EQ(engine->Efx[200].Particle->Flare.Type, 1);
    ASSERT_EQ(engine->Efx[2].Particle->Emitters.Count, 1);
    ASSERT_NE(engine->Efx[2].Particle->Emitters.Data[0].Emit, nullptr);
    EXPECT_EQ(engine->Efx[2].Particle->Emitters.Data[0].Emit->Flare.Type, 2);
    EXPECT_EQ(engine->Efx[2].LinkDef, &engine->Efx[1]);
    EXPECT_FLOAT_EQ(engine->MusicFade, 2.0f);
    EXPECT_NEAR(engine->Rendering.FOV[0], 1.0472f, 1e-4);
    EXPECT_STREQ(engine->Rendering.ShotFormat, "bmp");
    delete engine;
    SEngine::DeleteParticles();
    ResetAniTables();
    NamedConstants.clear();
    FatalBoxHook = nullptr;
    delete FileSystem;
    FileSystem = saved;
}

TEST_F(Demo, PlanetImages)
{
    for (const char* image : {"demo_planet", "demo_planet__night", "demo_planet__bump", "demo_moon", "demo_moon__bump"}) {
        std::string bytes = HsReadFile(Path(std::string("art\\scenes\\") + image + ".tga"));
        ASSERT_GE(bytes.size(), 18u) << image;
        EXPECT_EQ((uint8_t)bytes[2], 2);  // uncompressed true colour
        EXPECT_EQ((uint8_t)bytes[12] | (uint8_t)bytes[13] << 8, 256);
        EXPECT_EQ(bytes.size(), 18u + 256u * 128u * 3u) << image;
    }
}

}  // namespace
