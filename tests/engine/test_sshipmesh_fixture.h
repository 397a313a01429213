// The device fixture of the mesh decoration and shield tests: a 64 x 64
// device with the mesh device host, an engine with effect defaults, a
// flare set whose textures are plain white, and a scene whose eye sits at
// the origin looking along +z.  Fatal reports go to stderr.
#pragma once

#include "dflares.h"
#include "dflares9.h"
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "mshbuilder.h"
#include "sefx.h"
#include "sengine.h"
#include "sscene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace decor {

const float PI = 3.14159265f;

inline void PrintReport(const char* text, const char* caption, unsigned)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

inline DTexture* WhiteTexture(DSpace* ds)
{
    DTexture* t = DTexture::CreateEmpty(ds, 16, 16, TPF_A8R8G8B8, D3DPOOL_MANAGED, 0, false);
    if (!t || !t->Texture)
        return nullptr;
    D3DLOCKED_RECT lr;
    if (FAILED(t->Texture->LockRect(0, &lr, nullptr, 0)))
        return nullptr;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ((DWORD*)((BYTE*)lr.pBits + y * lr.Pitch))[x] = 0xFFFFFFFFu;
    t->Texture->UnlockRect(0);
    return t;
}

inline int Brightness(DWORD p) { return (int)(p >> 16 & 0xFF) + (int)(p >> 8 & 0xFF) + (int)(p & 0xFF); }

// A black square of half-size `h` in the z = 0 plane (no light reaches it).
inline msh::File BlackSquare(float h)
{
    msh::File f;
    const float pos[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (auto& p : pos) {
        msh::Vertex v;
        v.p[0] = p[0], v.p[1] = p[1];
        v.n[2] = -1;
        v.t[0] = 1;
        v.bn[1] = 1;
        f.vertices.push_back(v);
    }
    f.indices = {0, 2, 1, 0, 3, 2};
    msh::Surface s;
    for (int i = 0; i < 3; ++i)
        s.ambient[i] = s.specular[i] = s.diffuse[i] = 0;
    s.count = 4;
    s.prims = 2;
    msh::Lod lod;
    lod.surfaces.push_back(s);
    msh::Part part;
    part.lods.push_back(lod);
    f.parts.push_back(part);
    msh::Node n;
    n.part = 1;
    f.nodes.push_back(n);
    return f;
}

struct DecorDevice : ::testing::Test {
    static const int W = 64, H = 64;
    static inline HWND Window;
    static inline DSpace* ds;
    SEngine* Engine = nullptr;
    SScene* Scene = nullptr;
    DFlareSet* Flares = nullptr;
    // The white textures a test made for the flare set and the shield
    // layers: they give back their uses, the fixture deletes them after
    // the scene (a texture made empty is its owner's to delete).
    std::vector<DTexture*> Owned;
    DTexture* Own(DTexture* t)
    {
        if (t) {
            t->AddRef();
            Owned.push_back(t);
        }
        return t;
    }
    std::vector<DMesh*> Meshes;
    std::vector<DWORD> Pixels;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("HsDecorDeviceWindow", "Software\\hullscope tests\\decor", W, H, &Window);
        ASSERT_TRUE(ds);
        InstallMeshDeviceHost();
    }
    static void TearDownTestSuite()
    {
        MeshHost = DefaultMeshHost();
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
    void SetUp() override
    {
        ASSERT_NE(ds, nullptr);
        Settings.Display_Flags = Settings.Display_Flags & ~DISPLAY_FLARE_QUALITY;
        ResetAniTables();
        BindEngineDevice();
        BindEfxDevice();
        ds->BumpMapping = false;
        ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
        ds->SetRenderState(D3DRS_AMBIENT, 0);
        ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Engine = new SEngine;
        Engine->SetEfxDefaults();
        Engine->Device = ds;
        EngineHooks.CreateDeviceParts(Engine);
        Flares = new DFlareSet;
        ASSERT_TRUE(Flares->Init(ds));
        static_cast<DFlareDevice9*>(Flares->Device)->Occlusion.WaitLimitMs = 10000;
        for (DTexture*& t : Flares->FlareTextures) {
            t = Own(WhiteTexture(ds));
            ASSERT_NE(t, nullptr);
        }
        Scene = new SScene;
        Scene->InitCore();
        Scene->Device = ds;
        Scene->Engine = Engine;
        Scene->Flares = Flares;  // the scene deletes it
        Scene->Projection = MatrixPerspectiveFovLH(PI / 2, 1.0f, 1.0f, 1000.0f);
        Scene->BaseView = IDENTITY_MATRIX;
        Scene->CameraPosition = DVector{0, 0, 0};
    }
    void TearDown() override
    {
        delete Scene;
        delete Engine;
        for (DMesh* m : Meshes) {
            m->Release();
            delete m;
        }
        for (DTexture* t : Owned)
            delete t;
        Owned.clear();
        EfxHooks = SEfxHooks{};
        EngineHooks = SEngineHooks{};
        ResetAniTables();
        Settings = DefaultSettings;
    }
    DMesh* Mesh(const msh::File& f)
    {
        std::string bytes = f.Build();
        DMeshReadOptions o;
        DMesh* m = MeshFromMemory("decor mesh", bytes.data(), bytes.size(), o);
        if (m)
            Meshes.push_back(m);
        return m;
    }
    SEfxDef& Def(int id)
    {
        SEfxDef& d = Engine->Efx[id];
        d.Id = id;
        return d;
    }
    // One frame: update, the scene's passes, the flares, read back.  The
    // tests run the scene's InitAll once, after placing their objects.
    void Frame(float dt)
    {
        Scene->Update(dt);
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        ds->BeginScene(false);
        Scene->Render();
        ds->SetWorld(IDENTITY_MATRIX);
        Flares->AccumulatedTime = dt;
        Scene->DrawFlares();
        ds->EndScene();
        Pixels = HsReadBackBuffer(ds);
        ASSERT_EQ(Pixels.size(), (size_t)(W * H));
    }
    DWORD At(int x, int y) const { return Pixels[(size_t)y * W + x]; }
    int LitPixels(int threshold = 30) const
    {
        int n = 0;
        for (DWORD p : Pixels)
            n += Brightness(p) > threshold;
        return n;
    }
    int TotalBrightness() const
    {
        int n = 0;
        for (DWORD p : Pixels)
            n += Brightness(p);
        return n;
    }
};

}  // namespace decor
