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
#include "hstest.h"
#include "meshdevice.h"
#include "mshbuilder.h"
#include "sscene.h"
#include "sshield.h"
#include "sshipmesh.h"
#include "texfixtures.h"
#include "vbrowser.h"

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
    // The cannons picked a target on the sphere of twice the ship's radius.
    EXPECT_NEAR(Length(b->CannonTarget), 2 * b->Ship->Radius, 1e-2f * b->Ship->Radius);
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

} // namespace
