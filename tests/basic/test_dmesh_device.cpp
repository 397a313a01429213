// The device half of the meshes on a real Direct3D 9 device (Wine, Xvfb):
// a mesh read from .msh bytes gets buffers holding exactly its system
// copies and draws from them; check markers reach their buffers; the cache
// shares procedural meshes by name; and a shadow volume built against the
// first shader light covers the pixels its extruded silhouette projects to.
#include "ddynres.h"
#include "dmesh.h"
#include "dfile.h"
#include "dos.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "meshdevice.h"
#include "hstest.h"
#include "mshbuilder.h"
#include "pilot.h"
#include "texfixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct MeshDeviceTest : MeshDeviceSuite {

    void SetUp() override
    {
        bumpMapping = ds->BumpMapping;
        ds->BumpMapping = false;  // no "fx\\illum_map" unless a test makes one
        ds->SetWorld(IDENTITY_MATRIX);
        ds->SetView(IDENTITY_MATRIX);
        ds->SetProjection(IDENTITY_MATRIX);
        ds->SetVertexShader(-1);
        ds->SetPixelShader(-1);
        ds->SetRenderState(D3DRS_LIGHTING, FALSE);
        ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ds->SetZBuffer(false, false);
        ds->SetBlendPreset(0);
        ds->SetTextureFactor(0xFF20C040);
        ds->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
        ds->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
        ds->DisableStage(1);
    }
    void TearDown() override
    {
        ds->BumpMapping = bumpMapping;
        ds->SetStreamSource(0, nullptr, 0);
        ds->SetIndices(nullptr);
        ds->SetTexture(0, nullptr);
    }
    bool bumpMapping = false;

    static std::vector<DWORD> ReadBack()
    {
        std::vector<DWORD> p = HsReadBackBuffer(ds);
        EXPECT_EQ(p.size(), (size_t)(W * H));
        return p;
    }
    // One surface from the mesh's own buffers, in a cleared scene.
    static void DrawSurface(DMesh* m, DMeshSurface* s)
    {
        ds->BeginScene(true);
        ds->SetStreamSource(0, m->VertexBuf, m->Stride);
        ds->SetIndices(m->IndexBuf);
        ds->DrawIndexedPrimitive((D3DPRIMITIVETYPE)s->PrimitiveType, s->LowestVertex, s->VertexCount,
                                 s->FirstIndex, s->PrimitiveCount);
        ds->EndScene();
    }
    // The pixel at clip-space (x, y).
    static DWORD At(const std::vector<DWORD>& p, float x, float y)
    {
        int px = (int)((x + 1) * 0.5f * W), py = (int)((1 - y) * 0.5f * H);
        return p.size() == (size_t)(W * H) ? p[py * W + px] : 0xFFFFFFFFu;
    }
};

// A quad over most of clip space at depth 0.5.
msh::File ClipQuad()
{
    msh::File f = msh::QuadFile();
    for (msh::Vertex& v : f.vertices) {
        v.p[0] = v.p[0] * 1.6f - 0.8f;
        v.p[1] = v.p[1] * 1.6f - 0.8f;
        v.p[2] = 0.5f;
    }
    return f;
}

TEST_F(MeshDeviceTest, BuffersHoldTheSystemCopiesAndDraw)
{
    std::string bytes = ClipQuad().Build();
    DMeshReadOptions o;
    DMesh* m = MeshFromMemory("quad", bytes.data(), bytes.size(), o);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->VertexBuf);
    ASSERT_TRUE(m->IndexBuf);
    void* p = nullptr;
    ASSERT_EQ(LockVertexBuffer(m->VertexBuf->Buffer, 0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(memcmp(p, m->Vertices, 4 * 56), 0);
    m->VertexBuf->Buffer->Unlock();
    ASSERT_EQ(LockIndexBuffer(m->IndexBuf->Buffer, 0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(memcmp(p, m->Indices, 12), 0);
    m->IndexBuf->Buffer->Unlock();

    // No texture cache yet: the surface is untextured, its two triangles
    // are check markers in their buffer.
    DMeshPart* part = m->Parts.head;
    EXPECT_TRUE(m->HasUntextured);
    ASSERT_TRUE(part->MarkerTriangleBuf);
    EXPECT_EQ(part->MarkerTriangleBuf->Used, 6);

    DMeshSurface* s = part->Groups.head->Surfaces.head;
    ds->SetFVF(m->VertexFormat);
    DrawSurface(m, s);
    std::vector<DWORD> px = ReadBack();
    EXPECT_EQ(At(px, 0, 0), 0x20C040u);
    EXPECT_EQ(At(px, 0.7f, -0.7f), 0x20C040u);
    EXPECT_NE(At(px, 0.95f, 0.95f), 0x20C040u);  // outside the quad
    delete m;
}

// Loose files in a scratch folder made current, the file system on it.
struct MeshFileDeviceTest : MeshDeviceTest {
    char saved[DPATH];
    std::string dir;
    void SetUp() override
    {
        MeshDeviceTest::SetUp();
        ASSERT_TRUE(OsGetCurrentFolder(saved, sizeof saved));
        dir = HsScratchFolder("meshdev");
        ASSERT_TRUE(OsSetCurrentFolder(dir.c_str()));
        for (const char* f : {"meshes", "meshes/ships", "textures", "textures/fx"})
            OsCreateFolder(f);
        FileSystem = MountFileSystem("", "");
        DStrCopy(ds->MeshPath, sizeof ds->MeshPath, "meshes\\");
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, "textures\\");
    }
    void TearDown() override
    {
        delete FileSystem;
        FileSystem = nullptr;
        OsSetCurrentFolder(saved);
        MeshDeviceTest::TearDown();
    }
    static std::string Solid(uint8_t fill) { return WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, fill}}}}); }
};

TEST_F(MeshFileDeviceTest, TexturedMeshFromItsOwnFolderDraws)
{
    ASSERT_TRUE(HsWriteFile("meshes/ships/ship.msh", ClipQuad().Build()));
    ASSERT_TRUE(HsWriteFile("meshes/ships/hull.tex", Solid(0x60)));
    DMesh* m = MeshHost->GetMesh("ships\\ship");
    ASSERT_TRUE(m);
    EXPECT_EQ(MeshHost->GetMesh("SHIPS\\SHIP"), m);  // the cache is caseless
    EXPECT_EQ(m->Uses, 2);
    EXPECT_STREQ(ds->TexturePath, "textures\\");
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    ASSERT_TRUE(s->Texture);  // found next to the mesh
    EXPECT_STREQ(s->Texture->Name, "hull");
    EXPECT_TRUE(MeshHost->TextureHasAlpha(s->Texture));
    EXPECT_EQ(m->MemorySize, 4 * 56 + 6 * 2 + s->Texture->MemorySize);
    EXPECT_FALSE(m->HasUntextured);

    ds->SetFVF(m->VertexFormat);
    s->Texture->SetToStage(0);
    ds->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    DrawSurface(m, s);
    EXPECT_EQ(At(ReadBack(), 0, 0), 0x606060u);
    m->Release();
    m->Release();
    delete m;
}

TEST_F(MeshFileDeviceTest, BumpMappingNeedsTheIlluminationTexture)
{
    ASSERT_TRUE(HsWriteFile("meshes/ship.msh", ClipQuad().Build()));
    ASSERT_TRUE(HsWriteFile("meshes/hull.tex", Solid(0x40)));
    ds->BumpMapping = true;
    EXPECT_EQ(MeshHost->GetMesh("ship"), nullptr);
    ASSERT_TRUE(HsWriteFile("textures/fx/illum_map.tex", Solid(0x20)));
    ASSERT_TRUE(HsWriteFile("meshes/hull__bump.tex", Solid(0x80)));
    BumpTextureMode = 0;
    DMesh* m = MeshHost->GetMesh("ship");
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->IllumTexture);
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    ASSERT_TRUE(s->BumpTexture);
    EXPECT_STREQ(s->BumpTexture->Name, "hull__bump");
    m->ReleaseBumpTextures();
    EXPECT_EQ(s->BumpTexture, nullptr);
    delete m;
}

TEST_F(MeshDeviceTest, ProceduralMeshesAreSharedByName)
{
    DMesh* a = DMesh::CreateRing(ds, 10, 20, 4);
    DMesh* b = DMesh::CreateRing(ds, 10, 20, 4);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->Uses, 2);
    EXPECT_EQ(a->VertexCount, 20);
    EXPECT_EQ(a->Parts.count, 1);  // built once
    ASSERT_TRUE(a->VertexBuf);
    EXPECT_EQ(a->IndexBuf, nullptr);
    // Found again after its uses fell to 0: one use, not built again.
    a->Release();
    a->Release();
    DMesh* c = DMesh::CreateRing(ds, 10, 20, 4);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->Uses, 1);
    EXPECT_EQ(c->Parts.count, 1);
    delete c;
}

TEST_F(MeshDeviceTest, MeshStatisticsCopyIntoTheFrameStatistics)
{
    // Triangles, lines and points land in the device record's own fields.
    msh::File f = ClipQuad();
    msh::Surface lines = f.parts[0].lods[0].surfaces[0];
    lines.prim = 1;
    lines.prims = 3;
    msh::Surface points = lines;
    points.prim = 0;
    points.prims = 5;
    f.parts[0].lods[0].surfaces.push_back(lines);
    f.parts[0].lods[0].surfaces.push_back(points);
    std::string bytes = f.Build();
    DMeshReadOptions o;
    DMesh* m = MeshFromMemory("stats", bytes.data(), bytes.size(), o);
    ASSERT_TRUE(m);
    DMeshStats mine;
    m->GetStats(&mine);
    DStats st;
    std::memcpy(&st, &mine, sizeof st);
    EXPECT_EQ(st.Triangles, 2);
    EXPECT_EQ(st.Lines, 3);
    EXPECT_EQ(st.Points, 5);
    EXPECT_EQ(st.WorldSets, 0);
    EXPECT_EQ(st.BoxTests, 0);
    EXPECT_EQ(st.Surfaces, 3);
    delete m;
}

// One shadow-casting triangle at z 0.2 (all three edges on the silhouette)
// and the first shader light slanted towards +x.
DMesh* TriangleCaster(const char* name)
{
    msh::File f = ClipQuad();
    msh::Part& part = f.parts[0];
    part.positions = {{-0.5f, -0.5f, 0.2f}, {0.5f, -0.5f, 0.2f}, {0, 0.5f, 0.2f}};
    part.edges = {{0, 1}, {1, 2}, {2, 0}};
    part.faces = {{{0, 1, 2}, 0, {0, 0, -1}}};
    std::string bytes = f.Build();
    DMeshReadOptions o;
    return MeshFromMemory(name, bytes.data(), bytes.size(), o);
}
DLight* SlantedLight()
{
    DLight* light = DLight::Create(MeshDeviceTest::ds);
    if (!light) {  // Create takes its slot (a second Init would leave a stale one)
        delete light;
        return nullptr;
    }
    light->Light.Type = D3DLIGHT_DIRECTIONAL;
    light->Light.Direction = {0.6f, 0, 1};
    light->Light.Diffuse = {1, 1, 1, 1};
    light->Apply();
    light->Enable(true);
    return light;
}

TEST_F(MeshDeviceTest, ShadowVolumeCoversItsSilhouette)
{
    // One lit triangle at z 0.2: all three edges are silhouette edges.
    DMesh* m = TriangleCaster("caster");
    ASSERT_TRUE(m);
    DMeshPart* p = m->Parts.head;
    EXPECT_FALSE(p->BuildShadowVolume(1.0f));  // no light yet

    DLight* light = SlantedLight();
    ASSERT_TRUE(light);
    ASSERT_EQ(ds->ShaderLight1, light);

    // Extrusion 0.5 along the normalised direction: +0.257 in x, +0.429 in z.
    ASSERT_TRUE(p->BuildShadowVolume(0.5f));
    ds->SetFVF(FVF_XYZ);
    ds->BeginScene(true);
    int before = ds->Stats.Triangles;
    p->DrawShadowVolume();
    EXPECT_EQ(ds->Stats.Triangles - before, 6);
    ds->EndScene();
    std::vector<DWORD> px = ReadBack();
    // The left edge (0, 0.5) - (-0.5, -0.5) swept right by 0.257 covers
    // (-0.15, 0); the far right and the apex above stay clear.
    EXPECT_EQ(At(px, -0.15f, 0), 0x20C040u);
    EXPECT_EQ(At(px, 0.45f, 0.0f), 0x20C040u);  // the right edge swept right
    EXPECT_NE(At(px, 0.9f, 0.5f), 0x20C040u);
    EXPECT_NE(At(px, 0.1f, 0.0f), 0x20C040u);  // inside the triangle: between the walls
    light->Enable(false);
    delete light;
    delete m;
}

// The volume counted into the stencil, then one black screen quad drawn
// where the stencil is set: the shadow darkens exactly what the extruded
// silhouette covers.
TEST_F(MeshDeviceTest, ShadowVolumeDarkensThroughTheStencil)
{
    if (!ds->HasStencil)
        GTEST_SKIP() << "no stencil buffer";
    DMesh* m = TriangleCaster("stencil caster");
    ASSERT_TRUE(m);
    DLight* light = SlantedLight();
    ASSERT_TRUE(light);
    ASSERT_TRUE(m->Parts.head->BuildShadowVolume(0.5f));

    ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFFFFFFFF, 1.0f, 0);
    ds->BeginScene(false);
    ds->SetRenderState(D3DRS_ZENABLE, FALSE);
    ds->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    ds->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    ds->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    ds->SetColorWrite(false);
    ds->SetFVF(FVF_XYZ);
    m->Parts.head->DrawShadowVolume();
    ds->SetColorWrite(true);
    ds->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
    ds->SetRenderState(D3DRS_STENCILREF, 0);
    ds->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    ds->SetFVF(FVF_SCREEN);
    ds->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    ds->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    struct Screen {
        float x, y, z, rhw;
        DWORD color;
        float u, v;
    } quad[4] = {{0, 0, 0, 1, 0xFF000000, 0, 0}, {(float)W, 0, 0, 1, 0xFF000000, 0, 0},
                 {0, (float)H, 0, 1, 0xFF000000, 0, 0}, {(float)W, (float)H, 0, 1, 0xFF000000, 0, 0}};
    ds->Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    ds->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    ds->EndScene();
    std::vector<DWORD> px = ReadBack();
    EXPECT_EQ(At(px, -0.15f, 0) & 0xFFFFFF, 0u);  // under the left wall
    EXPECT_EQ(At(px, 0.45f, 0) & 0xFFFFFF, 0u);   // under the right wall
    EXPECT_EQ(At(px, 0.9f, 0.5f) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(At(px, 0.1f, 0) & 0xFFFFFF, 0xFFFFFFu);  // between the walls
    light->Enable(false);
    delete light;
    delete m;
}

// A device object made as the program makes it loads file meshes by name
// (Init installs the mesh cache), and takes the cache along when it goes:
// an unused mesh is destroyed with its buffers, a mesh still in use and
// the texture it holds forget the device and go at their last release.
TEST(MeshTeardown, DeviceLoadsFileMeshesByNameAndTakesItsCacheAlong)
{
    MeshHost = DefaultMeshHost();  // as at the start of a program
    FatalBoxHook = MeshDeviceSuite::PrintReport;
    Settings = DefaultSettings;
    HWND window = nullptr;
    DSpace* ds = HsCreateTestDevice("HsMeshTeardownWindow", "Software\\hullscope tests\\mesh", 64, 64, &window);
    ASSERT_TRUE(ds);
    EXPECT_NE(MeshHost, DefaultMeshHost());
    char saved[DPATH];
    ASSERT_TRUE(OsGetCurrentFolder(saved, sizeof saved));
    ASSERT_TRUE(OsSetCurrentFolder(HsScratchFolder("meshteardown").c_str()));
    OsCreateFolder("meshes");
    FileSystem = MountFileSystem("", "");
    DStrCopy(ds->MeshPath, sizeof ds->MeshPath, "meshes\\");
    ds->BumpMapping = false;  // no "fx\\illum_map" needed
    ASSERT_TRUE(HsWriteFile("meshes/unused.msh", ClipQuad().Build()));
    ASSERT_TRUE(HsWriteFile("meshes/held.msh", ClipQuad().Build()));
    ASSERT_TRUE(HsWriteFile("meshes/hull.tex", WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x50}}}})));

    DMesh* unused = ds->GetMesh("unused");
    DMesh* held = ds->GetMesh("held");
    ASSERT_TRUE(unused && held && unused->VertexBuf && held->VertexBuf);
    DTexture* hull = held->Parts.head->Groups.head->Surfaces.head->Texture;
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->UseCount, 2);  // one use for each mesh
    EXPECT_EQ(unused->Release(), 0);
    IDirect3DVertexBuffer9* unusedRaw = unused->VertexBuf->Buffer;
    IDirect3DVertexBuffer9* heldRaw = held->VertexBuf->Buffer;
    IDirect3DTexture9* hullRaw = hull->Texture;
    unusedRaw->AddRef();
    heldRaw->AddRef();
    hullRaw->AddRef();

    DS = nullptr;
    delete ds;
    EXPECT_EQ(unusedRaw->Release(), 0u);  // destroyed with the device
    EXPECT_EQ(held->DS, nullptr);
    EXPECT_EQ(hull->DS, nullptr);
    EXPECT_EQ(hull->UseCount, 1);
    EXPECT_EQ(heldRaw->Release(), 1u);
    EXPECT_EQ(held->Release(), 0);  // frees the mesh, which gives back the texture
    EXPECT_EQ(hullRaw->Release(), 0u);

    delete FileSystem;
    FileSystem = nullptr;
    OsSetCurrentFolder(saved);
    MeshHost = DefaultMeshHost();
    DestroyWindow(window);
}

// ---- the shadow-volume buffers go with their device, in a fresh process ------------

// A device that built a shadow volume is really destroyed with its object
// (nothing else holds it), and the next device builds and draws a volume of
// its own.  A child process, so that no earlier test's volume is about.
// Exit code: 0, or what went wrong.
HS_CHILD(shadowdevice)
{
    FatalBoxHook = MeshDeviceSuite::PrintReport;
    Settings = DefaultSettings;
    for (int round = 0; round < 2; ++round) {
        HWND window;
        DSpace* ds = HsCreateTestDevice("HsShadowDeviceWindow", "Software\\hullscope tests\\mesh", 64, 64, &window);
        if (!ds)
            return 10;
        InstallMeshDeviceHost();
        ds->BumpMapping = false;  // as in the suite: no bump texture to look for
        DMesh* m = TriangleCaster("shadow device caster");
        if (!m)
            return 11;
        DLight* light = DLight::Create(ds);
        if (!light || !light->Init())
            return 12;
        light->Light.Type = D3DLIGHT_DIRECTIONAL;
        light->Light.Direction = {0.6f, 0, 1};
        light->Light.Diffuse = {1, 1, 1, 1};
        light->Apply();
        light->Enable(true);
        if (!m->Parts.head->BuildShadowVolume(0.5f))
            return 13;
        ds->SetFVF(FVF_XYZ);
        ds->BeginScene(true);
        int before = ds->Stats.Triangles;
        m->Parts.head->DrawShadowVolume();
        ds->EndScene();
        if (ds->Stats.Triangles - before != 6)
            return 14;
        light->Enable(false);
        delete light;
        delete m;
        IDirect3DDevice9* device = ds->Device;
        device->AddRef();
        DS = nullptr;
        delete ds;
        ULONG left = device->Release();
        MeshHost = DefaultMeshHost();
        DestroyWindow(window);
        if (left != 0)
            return 20 + (int)left;  // still held by something of the deleted object
    }
    return 0;
}

TEST(MeshDeviceLifetime, ShadowVolumeBuffersGoWithTheirDevice)
{
    PilotResult r = PilotRun(PilotQuote(HsSelfPath()) + " --child shadowdevice");
    ASSERT_TRUE(r.Started);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);  // 20 + n: the device outlived its object, held n times
}

}  // namespace

