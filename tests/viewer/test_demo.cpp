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
#include "dfile.h"
#include "dmesh.h"
#include "dtexfile.h"
#include "hsfiles.h"
#include "hstest.h"
#include "lwconvert.h"
#include "sengine.h"
#include "vdemo.h"
#include "vglyph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

#ifdef _WIN32
const char* const FONTS = "Z:\\usr\\share\\fonts\\truetype\\dejavu";
#else
const char* const FONTS = "/usr/share/fonts/truetype/dejavu";
#endif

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
            if (bytes)
                mesh = MeshFromMemory("demo", bytes, size, options);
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

TEST_F(Demo, ShipConvertsWithEverythingTheValidationChecks)
{
    DMesh* mesh = Convert("art\\scenes\\demo_ship.lws");
    ASSERT_NE(mesh, nullptr);
    // A ship, not a boat: its bounds reach 30 units.
    EXPECT_GE(std::max(std::max(mesh->BoundsMax.x, mesh->BoundsMax.y), mesh->BoundsMax.z), 30.0f);
    std::map<std::string, int> sets;  // kind + label -> point count
    std::set<std::string> textures;
    int boosterSurfaces = 0, groups = 0;
    bool decals = false;
    for (DMeshPart* p = mesh->Parts.head; p; p = p->next) {
        for (DMeshPoint* s = p->Points.head; s; s = s->next)
            sets[std::string(s->Kind) + s->Label] = (int)s->PositionCount;
        for (DMeshLod* g = p->Groups.head; g; g = g->next, ++groups) {
            decals |= g->DecalVertexCount > 0 && g->DecalIndexCount > 0;
            for (DMeshSurface* s = g->Surfaces.head; s; s = s->next) {
                if (s->Option == 1)
                    ++boosterSurfaces;
            }
        }
    }
    EXPECT_EQ(groups, 2);  // the hull and its distant level of detail
    EXPECT_TRUE(decals);
    EXPECT_EQ(boosterSurfaces, 1);
    EXPECT_EQ(sets["blink"], 3);
    EXPECT_EQ(sets["boosters"], 22);  // 11 pairs: main, brake, two per side
    EXPECT_EQ(sets["slot1"], 6);      // two cannon places
    EXPECT_EQ(sets["slot10"], 6);
    for (const char* angle : {"angle14", "angle15", "angle16", "angle17"})
        EXPECT_EQ(sets[angle], 3) << angle;
    EXPECT_EQ(sets["dock0"], 3);
    EXPECT_EQ(sets["breach"], 2);
    ASSERT_EQ(mesh->SequenceCount, 2);
    EXPECT_STREQ(mesh->Sequences[0].Name, "idle");
    EXPECT_FLOAT_EQ(mesh->Sequences[0].Length, 2.0f);
    EXPECT_STREQ(mesh->Sequences[1].Name, "dock0");
    EXPECT_FLOAT_EQ(mesh->Sequences[1].Length, 1.0f);
    int nodes = 0;
    bool animated = false;
    for (DMeshNode* n = mesh->Nodes.head; n; n = n->next, ++nodes)
        animated |= n->Tracks[4] != nullptr;
    EXPECT_EQ(nodes, 2);  // the hull and the animated null
    EXPECT_TRUE(animated);
    delete mesh;

    // The texture names the surfaces carry, read from the .msh bytes.
    LwConverter* c = new LwConverter;  // zero-filled, as the converter expects
    c->DecalArrays = 1;
    EXPECT_TRUE(c->Convert(Path("art\\scenes\\demo_ship.lws").c_str())) << c->Message;
    for (LwFrame* f = c->Frames.head; f; f = f->next)
        for (LwMaterial* m = f->Materials.head; m; m = m->next)
            textures.insert((const char*)m->Record + LWS_TEXTURE);
    c->Release();
    delete c;
    EXPECT_TRUE(textures.count("demo_hull"));
    EXPECT_TRUE(textures.count("__inscription__"));
    // Each named texture has its source image, and the hull its companions.
    for (const char* image : {"demo_hull", "demo_hull__lum", "demo_hull__bump", "demo_hull__spec", "__inscription__"})
        EXPECT_TRUE(HsFileExists(Path(std::string("art\\textures\\") + image + ".tga"))) << image;
}

TEST_F(Demo, CannonsHaveTwoPartsAndTheirPoints)
{
    for (const char* name : {"gun_agyu", "gun_ostromlezer", "gun_flak"}) {
        DMesh* mesh = Convert(std::string("mod_tools\\viewer\\obj\\") + name + ".lwo");
        ASSERT_NE(mesh, nullptr) << name;
        int nodes = 0;
        for (DMeshNode* n = mesh->Nodes.head; n; n = n->next)
            ++nodes;
        EXPECT_EQ(nodes, 2) << name;
        std::set<std::string> kinds;
        for (DMeshPart* p = mesh->Parts.head; p; p = p->next)
            for (DMeshPoint* s = p->Points.head; s; s = s->next)
                kinds.insert(s->Kind);
        EXPECT_EQ(kinds, (std::set<std::string>{"center", "fire"})) << name;
        delete mesh;
    }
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
        EXPECT_GT(table.Glyphs['A'].Advance, 0) << font;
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
    for (int id : {1, 2, 200, 210})
        EXPECT_EQ(engine->Efx[id].Id, id) << id;
    ASSERT_NE(engine->Efx[200].Particle, nullptr);
    ASSERT_NE(engine->Efx[2].Particle, nullptr);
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
    for (const char* image : {"demo_planet", "demo_planet__night", "demo_planet__bump"}) {
        std::string bytes = HsReadFile(Path(std::string("art\\planets\\") + image + ".tga"));
        ASSERT_GE(bytes.size(), 18u) << image;
        EXPECT_EQ((uint8_t)bytes[2], 2);  // uncompressed true colour
        EXPECT_EQ((uint8_t)bytes[12] | (uint8_t)bytes[13] << 8, 256);
        EXPECT_EQ(bytes.size(), 18u + 256u * 128u * 3u) << image;
    }
}

}  // namespace
