// The browser on a real Direct3D 9 device (Wine, Xvfb): a folder with a ship
// mesh and a texture opened by path, the ship made with its shield and
// shown with the listing's "name (i of n)"; the keys through the browser's
// panel change what the information panel says (the shield, lamps, damage,
// engines, cannons, flares, lights, mesh errors) and page through the
// folder; frames drawn and read back show the ship against the sky.
#include "dfile.h"
#include "dspace.h"
#include "dtexture.h"
#include "hsfiles.h"
#include "hsprogram.h"
#include "hstest.h"
#include "lwfixtures.h"
#include "meshdevice.h"
#include "mshbuilder.h"
#include "senvmap.h"
#include "sscene.h"
#include "sshield.h"
#include "sparticles.h"
#include "sshipmesh.h"
#include "texfixtures.h"
#include "validatefixtures.h"
#include "vbrowser.h"
#include "vloader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BrowserDevice : MeshDeviceSuite {
    DFileSystem* savedFs = nullptr;
    std::string dir;
    char savedFolder[MAX_PATH] = {};
    VBrowser* b = nullptr;

    void SetUp() override
    {
        dir = HsScratchFolder("browserdevice") + "\\";
        GetCurrentDirectoryA(sizeof savedFolder, savedFolder);
        ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
        for (const char* f : {"art", "fx"})
            CreateDirectoryA((dir + f).c_str(), nullptr);
        // Bump-format meshes need the device's illumination map.
        ASSERT_TRUE(HsWriteFile(dir + "fx\\illum_map.tex", WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0xFF}}}})));
        // A 100 x 100 quad facing -z, where the camera looks from: a ship
        // (it reaches beyond 30) without markers.
        msh::File quad = msh::QuadFile();
        quad.parts[0].lods[0].surfaces[0].texture = "";
        for (msh::Vertex& v : quad.vertices) {
            v.p[0] = (v.p[0] * 2 - 1) * 50;
            v.p[1] = (v.p[1] * 2 - 1) * 50;
            v.n[0] = 0, v.n[1] = 0, v.n[2] = -1;
        }
        quad.indices = {0, 2, 1, 0, 3, 2};
        ASSERT_TRUE(HsWriteFile(dir + "art\\ship.msh", quad.Build()));
        ASSERT_TRUE(HsWriteFile(dir + "art\\plate.tex", WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x80}}}})));
        savedFs = FileSystem;
        FileSystem = HsLooseFileSystem(dir);
        b = new VBrowser;
        b->DS = ds;
    }
    void TearDown() override
    {
        delete b;
        delete FileSystem;
        FileSystem = savedFs;
        ds->FlushCaches();
        SetCurrentDirectoryA(savedFolder);
    }
    std::string Value(const char* label) const
    {
        for (int i = 0; i < b->Info.Count; ++i)
            if (std::string(b->Info.Lines[i].Label) == label)
                return b->Info.Lines[i].Value;
        return "(no line " + std::string(label) + ")";
    }
    void Key(uint32_t code) { EXPECT_TRUE(b->Panel->OnInput(WM_KEYDOWN, code, 0)); }
    std::vector<DWORD> Frame()
    {
        b->Update(0.02f);
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (ds->HasStencil ? D3DCLEAR_STENCIL : 0),
                          0xFF000000, 1.0f, 0);
        ds->BeginScene(false);
        b->Render();
        ds->EndScene();
        return HsReadBackBuffer(ds);
    }
};

TEST_F(BrowserDevice, KeysChangeTheInformationPanel)
{
    ASSERT_TRUE(b->Init((dir + "art\\ship.msh").c_str()));
    ASSERT_TRUE(b->Ship);
    ASSERT_TRUE(b->Panel);
    EXPECT_EQ(b->Mode(), MODE_MESH);
    // Sorted caselessly: plate.tex, ship.msh.
    EXPECT_EQ(Value("File (PgDn/PgUp)"), "ship.msh (2 of 2)");
    EXPECT_EQ(Value("Type"), "Sereth Mesh");
    ASSERT_TRUE(b->Ship->Shield);
    EXPECT_FALSE(b->Ship->Shield->Raised);
    // The eye keeps out of the ship: its minimum distance is set.
    EXPECT_GT(b->Ship->ShipRadius, 0.0f);

    struct Case {
        uint32_t key;
        const char* label;
        const char* before;
        const char* after;
    } cases[] = {
        {0x53, "Shield (S)", "OFF", "ON"},
        {0x41, "Lamps (A)", "ON", "OFF"},
        {0x44, "Damage (D)", "0%", "25%"},
        {0x45, "Engines (E)", "OFF", "MAIN"},
        {0x43, "Cannons (C)", "INACTIVE", "ACTIVE"},
        {0x46, "Lens Flares (F)", "ON", "OFF"},
        {0x4C, "Lights (L)", "SINGLE", "DOUBLE"},
        {0x52, "Mesh Errors (R)", "ON", "OFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Value(c.label), c.before) << c.label;
        Key(c.key);
        EXPECT_EQ(Value(c.label), c.after) << c.label;
    }
    EXPECT_TRUE(b->Ship->Shield->Raised);
    EXPECT_TRUE(b->CannonsActive);
    // A key that is no command is consumed and changes nothing.
    std::string distance = Value("Distance");
    Key(0x7B);
    EXPECT_EQ(Value("Distance"), distance);
    // Keys other than key-downs are not the panel's.
    EXPECT_FALSE(b->Panel->OnInput(WM_KEYUP, 0x53, 0));
    EXPECT_EQ(Value("Shield (S)"), "ON");

    // Paging: PgDn on the last entry does nothing, PgUp opens the texture.
    Key(0x22);
    EXPECT_EQ(Value("File (PgDn/PgUp)"), "ship.msh (2 of 2)");
    Key(0x21);
    EXPECT_EQ(Value("File (PgDn/PgUp)"), "plate.tex (1 of 2)");
    EXPECT_EQ(b->Mode(), MODE_TEXTURE);
    EXPECT_FALSE(b->Ship);
    EXPECT_EQ(Value("Dimensions"), "4 x 4 pixels");
    EXPECT_EQ(Value("Blending (/)"), "ALPHA");
    Key(0x6F);
    EXPECT_EQ(Value("Blending (/)"), "COLOR");
    Key(0x23);
    EXPECT_EQ(b->Mode(), MODE_MESH);
    // The options stay with the browser; the new ship's shield starts down.
    EXPECT_EQ(Value("Damage (D)"), "25%");
    EXPECT_EQ(Value("Shield (S)"), "OFF");
}

TEST_F(BrowserDevice, FramesShowTheShipAgainstTheSky)
{
    ASSERT_TRUE(b->Init((dir + "art\\ship.msh").c_str()));
    ASSERT_TRUE(b->Ship);
    std::vector<DWORD> px;
    for (int i = 0; i < 5; ++i)
        px = Frame();
    ASSERT_EQ(px.size(), (size_t)(W * H));
    DWORD centre = px[(H / 2) * W + W / 2], corner = px[2 * W + 2];
    EXPECT_NE(centre, 0u);
    EXPECT_NE(centre, corner) << std::hex << centre << " " << corner;
    // Engines on, cannons active, damage up: still frames.
    for (uint32_t key : {0x45u, 0x43u, 0x44u, 0x60u, 0x62u})
        Key(key);
    for (int i = 0; i < 5; ++i)
        px = Frame();
    EXPECT_EQ(px.size(), (size_t)(W * H));
    // A reflecting surface drawn asks for the environment map: it is drawn
    // once (it stays around the origin unless the device keeps it with the
    // camera) and the request is cleared.
    if (b->EnvMap) {
        ds->EnvMapWanted = true;
        Frame();
        EXPECT_FALSE(ds->EnvMapWanted);
        EXPECT_EQ(b->EnvMapDone, !ds->EnvMapsNoShaders);
        EXPECT_EQ(b->EnvMap->Scene, b->Scene);
    }
    // The cannons picked a target on the sphere of twice the ship's radius.
    EXPECT_NEAR(Length(b->CannonTarget), 2 * b->Ship->Radius, 1e-2f * b->Ship->Radius);
}

// The texture view shows the whole texture: a 4 x 4 image whose left half
// is dark and right half white, drawn eight times its size in the middle,
// keeps both halves (texel units, not a single texel stretched).
TEST_F(BrowserDevice, TheTextureViewShowsTheWholeTexture)
{
    std::string tex = WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x20}}}});
    ASSERT_GE(tex.size(), 64u);
    size_t pixels = tex.size() - 64;  // the one level ends the file
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            for (int byte = 0; byte < 4; ++byte)
                tex[pixels + row * 16 + col * 4 + byte] = (char)(col >= 2 || byte == 3 ? 0xFF : 0x20);
    ASSERT_TRUE(HsWriteFile(dir + "art\halves.tex", tex));
    ASSERT_TRUE(b->Init((dir + "art\halves.tex").c_str()));
    ASSERT_TRUE(b->Texture);
    b->TextureView.SetImmediate(DVector{0, 0, 8});
    std::vector<DWORD> px = Frame();
    ASSERT_EQ(px.size(), (size_t)(W * H));
    DWORD left = px[(H / 2) * W + W / 2 - 12] & 0xFFFFFF, right = px[(H / 2) * W + W / 2 + 12] & 0xFFFFFF;
    EXPECT_EQ(left, 0x202020u) << std::hex << left;
    EXPECT_EQ(right, 0xFFFFFFu) << std::hex << right;
}

TEST_F(BrowserDevice, AnArgumentWithoutAListingNamesItself)
{
    ASSERT_TRUE(b->Init("/PART:nothing"));
    EXPECT_EQ(b->Mode(), MODE_NONE);
    ASSERT_EQ(b->Info.Count, 1);
    EXPECT_EQ(Value("Particle"), "nothing");
    // Nothing to page through.
    Key(0x22);
    EXPECT_EQ(b->Info.Count, 1);
    b->Open("/efx:7");
    EXPECT_EQ(Value("Effect"), "7");
    b->Open((dir + "art\\nothing.lwo").c_str());
    // Not in the listing: the first entry is shown.
    EXPECT_EQ(Value("File (PgDn/PgUp)"), "plate.tex (1 of 2)");
}

// A cannon mesh chosen as a ".msh" is taken as it is (nothing converted,
// the kind's loader holds nothing) and the ship made again carries one
// cannon on every place of its normal slot; the flak slot, whose kind has
// no mesh, gets none.
TEST_F(BrowserDevice, CannonsFromAChosenMeshFile)
{
    ASSERT_TRUE(HsWriteFile(dir + "art\\ship.msh", validatefix::CleanShip().Build()));
    CreateDirectoryA((dir + "guns").c_str(), nullptr);
    ASSERT_TRUE(HsWriteFile(dir + "guns\\gun.msh", validatefix::CleanCannon().Build()));
    ASSERT_TRUE(b->Init((dir + "art\\ship.msh").c_str()));
    ASSERT_TRUE(b->Ship);
    // No default cannons in this folder: no cannons.
    EXPECT_EQ(b->Cannons.Count, 0);
    EXPECT_EQ(b->CannonMesh(CANNON_NORMAL), nullptr);

    b->Unload();
    b->LoadCannon(CANNON_NORMAL, (dir + "guns\\gun.msh").c_str());
    ASSERT_NE(b->CannonMesh(CANNON_NORMAL), nullptr);
    EXPECT_EQ(b->CannonLoaders[CANNON_NORMAL]->Mesh, nullptr);
    EXPECT_EQ(b->CannonLoaders[CANNON_NORMAL]->MeshConversions, 0);
    b->LoadCurrentFile();
    ASSERT_TRUE(b->Ship);
    EXPECT_EQ(b->Cannons.Count, 2);
    int children = 0;
    for (SObject* c = b->Ship->Children ? b->Ship->Children->head : nullptr; c; c = c->SiblingNext)
        children += c->TypeId == OBJ_CANNON;
    EXPECT_EQ(children, 2);
    // The ship's bounds grew by its cannons before its camera distance was
    // taken from them.
    EXPECT_GT(b->Ship->ShipRadius, 0.0f);
    // A frame with the cannons tracking.
    Key(0x43);
    for (int i = 0; i < 3; ++i)
        Frame();
    // Paging away deletes the ship with its cannons.
    Key(0x24);
    EXPECT_EQ(b->Cannons.Count, 0);
    EXPECT_EQ(b->Mode(), MODE_TEXTURE);
}

// Activation: a cannon whose LightWave source is unchanged reloads nothing
// (the ship stays); once the source is newer than its converted mesh the
// cannon is converted again and the ship made again with it.  A ship from a
// ".msh" is not reloaded on its own.
TEST_F(BrowserDevice, ChangedCannonSourceRemakesTheShip)
{
    ASSERT_TRUE(HsWriteFile(dir + "art\\ship.msh", validatefix::CleanShip().Build()));
    CreateDirectoryA((dir + "guns").c_str(), nullptr);
    lwfix::Obj gun;
    gun.layers.push_back(lwfix::Quad(0, "gun"));
    ASSERT_TRUE(HsWriteFile(dir + "guns\\flak.lwo", gun.Bytes()));
    ASSERT_TRUE(HsSetWriteTime(dir + "guns\\flak.lwo", 100));
    ASSERT_TRUE(b->Init((dir + "art\\ship.msh").c_str()));
    VLoader* flak = b->CannonLoaders[CANNON_FLAK];
    ASSERT_TRUE(flak);
    b->Unload();
    b->LoadCannon(CANNON_FLAK, (dir + "guns\\flak.lwo").c_str());
    ASSERT_TRUE(flak->Mesh);
    EXPECT_EQ(flak->MeshConversions, 1);
    b->LoadCurrentFile();
    ASSERT_TRUE(b->Ship);
    EXPECT_EQ(b->Cannons.Count, 2);  // the flak slot's two places
    uint32_t first = b->Ship->Id;

    b->ReloadChangedSources();
    ASSERT_TRUE(b->Ship);
    EXPECT_EQ(b->Ship->Id, first);
    EXPECT_EQ(flak->MeshConversions, 1);

    // The converted mesh made older than its source, as an edit of the
    // source would leave it.
    ASSERT_TRUE(HsSetWriteTime(dir + "temp\\flak.msh", 50));
    b->ReloadChangedSources();
    EXPECT_EQ(flak->MeshConversions, 2);
    ASSERT_TRUE(b->Ship);
    EXPECT_NE(b->Ship->Id, first);
    EXPECT_EQ(b->Cannons.Count, 2);
    // The main loader holds nothing for a ".msh": nothing more to reload.
    uint32_t second = b->Ship->Id;
    b->ReloadChangedSources();
    EXPECT_EQ(b->Ship->Id, second);
}

// "/part:NAME" makes the particle system of that definition pointing up;
// Space makes it again (the old one goes), a path drops it and every live
// particle with it.
TEST_F(BrowserDevice, ParticleFromTheCommandLine)
{
    CreateDirectoryA((dir + "universe").c_str(), nullptr);
    CreateDirectoryA((dir + "universe\\engine").c_str(), nullptr);
    CreateDirectoryA((dir + "universe\\engine\\particles").c_str(), nullptr);
    ASSERT_TRUE(HsWriteFile(dir + "universe\\engine\\particles\\t.prt",
                            "PARTICLE \"spark\" duration 5 END\r\n"));
    SParticleSystem* saved = ParticleSystem;
    {
        SParticleSystem system;
        system.Load();
        ASSERT_TRUE(system.FindDefinition("spark"));
        int32_t blocks = ParticleBlocksInUse();
        ASSERT_TRUE(b->Init("/part:spark"));
        EXPECT_EQ(b->Mode(), MODE_PARTICLE);
        ASSERT_TRUE(b->Particle);
        EXPECT_EQ(Value("Particle"), "spark");
        EXPECT_EQ(system.LiveCount, 1);
        // Its z axis points up.
        DVector z = TransformNormal(DVector{0, 0, 1}, b->Particle->EnvMatrix);
        EXPECT_NEAR(z.y, 1.0f, 1e-5f);
        Key(0x20);
        ASSERT_TRUE(b->Particle);
        EXPECT_EQ(system.LiveCount, 1);
        Frame();
        EXPECT_EQ(b->Mode(), MODE_PARTICLE);
        b->Open((dir + "art\\plate.tex").c_str());
        EXPECT_FALSE(b->Particle);
        EXPECT_EQ(system.LiveCount, 0);
        EXPECT_EQ(ParticleBlocksInUse(), blocks);
        EXPECT_EQ(b->Mode(), MODE_TEXTURE);
        delete b;
        b = nullptr;
    }
    ParticleSystem = saved;
}

// A face for the inscription that records what the browser asks of it and
// draws nothing; its only page is "fonts\\earth".
struct RecordingFont : STextFont {
    static inline std::vector<std::string> Calls;
    bool AddPage(const char* name) override
    {
        Calls.push_back(std::string("page ") + name);
        return std::string(name) == "fonts\\earth";
    }
    void DrawString(const char* text) override { Calls.push_back(std::string("text ") + text); }
    void SetPen(float x, float y) override { Calls.push_back(Format("pen %g %g", x, y)); }
    void Flush() override { Calls.push_back("flush"); }
    void SetColour(const float c[4]) override { Calls.push_back(Format("colour %g %g %g %g", c[0], c[1], c[2], c[3])); }
    void SetSize(float size, float scale) override { Calls.push_back(Format("size %g %g", size, scale)); }
    static std::string Format(const char* f, double a, double b, double c = 0, double d = 0)
    {
        char text[96];
        snprintf(text, sizeof text, f, a, b, c, d);
        return text;
    }
};
STextFont* MakeRecordingFont(DSpace*) { return new RecordingFont; }

// The inscription plate: 256 x 64, cleared to its dark blue, the name and
// the registration in the "fonts\\earth" face in their sizes; an inscribed
// hull takes it into its texture slot 0.  Without a face there is none.
TEST_F(BrowserDevice, InscriptionPlate)
{
    ASSERT_TRUE(HsWriteFile(dir + "art\\ship.msh", validatefix::CleanShip().Build()));
    // The plate's stand-in texture, which the hull names.
    ASSERT_TRUE(HsWriteFile(dir + "art\\__inscription__.tex", WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x40}}}})));
    RecordingFont::Calls.clear();
    MakeTextFont = MakeRecordingFont;
    bool made = b->Init((dir + "art\\ship.msh").c_str());
    MakeTextFont = nullptr;
    ASSERT_TRUE(made);
    ASSERT_TRUE(b->Inscription);
    std::vector<std::string> want = {
        "page fonts\\earth", "colour 0 0.05 0.1 1", "pen 3 -8", "size 47 0.7", "text ENTERPRISE",
        "pen 3 30", "size 34 0.8", "text TVK 04.012", "flush",
    };
    EXPECT_EQ(RecordingFont::Calls, want);
    DTexture* plate = b->Inscription->Texture;
    ASSERT_TRUE(plate && plate->Texture);
    EXPECT_EQ(plate->Width, 256);
    EXPECT_EQ(plate->Height, 64);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(plate->Texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    DWORD texel = ((const DWORD*)((const uint8_t*)lr.pBits + 10 * lr.Pitch))[100];
    plate->Texture->UnlockRect(0);
    EXPECT_EQ(texel & 0xFFFFFF, 0x000D1Au) << std::hex << texel;
    ASSERT_TRUE(b->Ship && b->Ship->Mesh);
    EXPECT_EQ(b->Ship->Mesh->MeshTextures[0], plate);

    delete b;
    b = new VBrowser;
    b->DS = ds;
    ASSERT_TRUE(b->Init((dir + "art\\ship.msh").c_str()));
    EXPECT_EQ(b->Inscription, nullptr);
    SRenderToTexture::ReleaseTarget();
}

} // namespace
