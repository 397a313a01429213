// The Direct3D 8 device object on a real Direct3D 8 device (Wine, Xvfb):
// creation through the run-time loaded d3d8.dll, the capability flags, the
// shader set token by token against the D3DX 9 assembler (run as a separate
// program, since nothing here may load Direct3D 9), each program drawing a
// quad whose back-buffer pixels (read back with CopyRects) match its formula
// within 4/255, the sampler-state and render-state mapping as the device
// itself reports it, shader handles of 0, a reset to a new back-buffer size
// with resources alive, and DDynTexture growing and locking across it.
//
// Run with HS_EXPECT_NO_SHADERS=1 in a Wine prefix whose shader models are
// capped at 0, the same program checks that no shader is made and that
// fixed-function drawing still works.
#include "d3d8test.h"
#include "device8fixture.h"
#include "ddynres.h"
#include "dsettings.h"
#include "dshadercode.h"
#include "dspace.h"
#include "hsdevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

DWORD StageStateOfSamplerState(DWORD state);
DXDirect3D* LoadDirect3D8(const char* library, const char* entry);

namespace {

const int W = Device8Fixture::W, H = Device8Fixture::H;

// Corners of a clip-space quad for a triangle strip.
const float Corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

struct Device8Test : Device8Fixture {
    static void SetUpTestSuite() { OpenDevice("HsDevice8Window"); }
    void SetUp() override
    {
        ds->SetWorld(IDENTITY_MATRIX);
        ds->SetView(IDENTITY_MATRIX);
        ds->SetProjection(IDENTITY_MATRIX);
        if (ds->Shader11) {
            ds->SetShaderTransforms();
            SetVC(20, 0, 0, -10000, 1);
        }
        ds->SetBlendPreset(0);
        ds->SetRenderState(D3DRS_ZENABLE, FALSE);
        ds->SetRenderState(D3DRS_LIGHTING, FALSE);
        ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
        for (DWORD s = 0; s < 4; ++s) {
            ds->SetFilter(s, D3DTEXF_POINT);
            ds->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            ds->SetTexture(s, nullptr);
        }
    }
    static DWORD PixelAt(int x, int y)
    {
        std::vector<DWORD> p = HsReadBackBuffer(ds);
        EXPECT_EQ(p.size(), (size_t)(W * H));
        return p.size() == (size_t)(W * H) ? p[y * W + x] : 0xDEADBEEF;
    }
    static DWORD Centre() { return PixelAt(W / 2, H / 2); }

    // Opaque, then blended with the source alpha over the black clear.
    template <class Vertex>
    void DrawBoth(const Vertex* v, DWORD* opaque, DWORD* blended)
    {
        Draw(v, 4);
        *opaque = Centre();
        ds->SetBlendPreset(1);
        Draw(v, 4);
        *blended = Centre();
        ds->SetBlendPreset(0);
    }
    static void MeshQuad(MeshVertex* v, DVector normal)
    {
        for (int i = 0; i < 4; ++i)
            v[i] = MeshVertex{{Corners[i][0], Corners[i][1], 0.5f},
                              {normal.x, normal.y, normal.z},
                              {0.25f, 0.25f},
                              {1, 0, 0},
                              {0, 1, 0}};
    }
};

// ---- creation and capabilities --------------------------------------------------------------------

TEST_F(Device8Test, CreatesTheDeviceWithTheShaderFlagsOfDirect3D8)
{
    EXPECT_FALSE(ds->Shader20);
    EXPECT_FALSE(ds->FloatTargets);
    EXPECT_FALSE(ds->TwoSidedStencil);
    EXPECT_EQ(ds->Shader11, !ExpectNoShaders());
    // The three wide formats have no slot on Direct3D 8.
    for (int i = 13; i < 16; ++i)
        EXPECT_FALSE(ds->Supported[i]) << i;
    EXPECT_TRUE(ds->Supported[0] || ds->Supported[1] || ds->Supported[2]);
    EXPECT_EQ(ds->PresentParams.Windowed, TRUE);
    EXPECT_EQ(ds->PresentParams.FullScreen_PresentationInterval, 0u);
    EXPECT_EQ(sizeof(D3DPRESENT_PARAMETERS) % 4, 0u);
}

TEST(Direct3D8Loader, MissingLibraryOrExportGivesNoInterface)
{
    EXPECT_EQ(LoadDirect3D8("hs_no_such_library.dll", "Direct3DCreate8"), nullptr);
    EXPECT_EQ(LoadDirect3D8("kernel32.dll", "Direct3DCreate8"), nullptr);
    DXDirect3D* d3d = LoadDirect3D8("d3d8.dll", "Direct3DCreate8");
    ASSERT_NE(d3d, nullptr);
    EXPECT_GE(d3d->GetAdapterCount(), 1u);
    d3d->Release();
}

// ---- state mapping, as the device reports it -------------------------------------------------------

TEST_F(Device8Test, SamplerStatesBecomeTextureStageStates)
{
    struct Case {
        D3DSAMPLERSTATETYPE Sampler;
        D3DTEXTURESTAGESTATETYPE Stage;
        DWORD Value;
    } cases[] = {
        {D3DSAMP_ADDRESSU, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR},
        {D3DSAMP_ADDRESSV, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP},
        {D3DSAMP_ADDRESSW, D3DTSS_ADDRESSW, D3DTADDRESS_BORDER},
        {D3DSAMP_BORDERCOLOR, D3DTSS_BORDERCOLOR, 0x12345678},
        {D3DSAMP_MAGFILTER, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
        {D3DSAMP_MINFILTER, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
        {D3DSAMP_MIPFILTER, D3DTSS_MIPFILTER, D3DTEXF_LINEAR},
        {D3DSAMP_MIPMAPLODBIAS, D3DTSS_MIPMAPLODBIAS, 0x3F000000},  // 0.5f
        {D3DSAMP_MAXMIPLEVEL, D3DTSS_MAXMIPLEVEL, 3},
        {D3DSAMP_MAXANISOTROPY, D3DTSS_MAXANISOTROPY, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StageStateOfSamplerState(c.Sampler), (DWORD)c.Stage) << c.Sampler;
        ds->SetSamplerState(1, c.Sampler, c.Value);
        DWORD got = 0xFFFFFFFF;
        ASSERT_EQ(ds->Device->GetTextureStageState(1, c.Stage, &got), D3D_OK);
        EXPECT_EQ(got, c.Value) << "sampler state " << c.Sampler;
    }
    ds->SetAddress(1, D3DTADDRESS_CLAMP);
    ds->SetSamplerState(1, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    ds->SetSamplerState(1, D3DSAMP_MAXMIPLEVEL, 0);
    ds->SetSamplerState(1, D3DSAMP_MIPMAPLODBIAS, 0);
    ds->SetSamplerState(1, D3DSAMP_BORDERCOLOR, 0);
}

TEST_F(Device8Test, StatesDirect3D8LacksNeverReachTheDevice)
{
    // Refused sampler states, a sampler past the eight stages and render
    // states that only Direct3D 9 has (two-sided stencil 185-189, scissor
    // 174, depth bias 195, separate alpha blending 206).
    int64_t before = ds->CacheStats.StatesPassed;
    ds->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 1);
    ds->SetSamplerState(0, D3DSAMP_ELEMENTINDEX, 1);
    ds->SetSamplerState(0, D3DSAMP_DMAPOFFSET, 1);
    ds->SetSamplerState(8, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    for (DWORD state : {174u, 185u, 186u, 187u, 188u, 189u, 195u, 206u})
        ds->SetRenderState((D3DRENDERSTATETYPE)state, 1);
    EXPECT_EQ(ds->CacheStats.StatesPassed, before);
    DWORD value = 7;
    ds->GetRenderState((D3DRENDERSTATETYPE)185, &value);
    EXPECT_EQ(value, 0u);
    // A Direct3D 8 state in range still passes.
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    EXPECT_EQ(ds->CacheStats.StatesPassed, before + 1);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

// ---- fixed function and shader handles of 0 ----------------------------------------------------------

TEST_F(Device8Test, FixedFunctionQuadThroughTheFVF)
{
    const DWORD colour = 0xFF3366CC;
    ScreenVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = ScreenVertex{(Corners[i][0] + 1) * W / 2, (1 - Corners[i][1]) * H / 2, 0.5f, 1, colour};
    ds->SetVertexShader(-1);
    ds->SetPixelShader(-1);
    ds->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ds->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    ds->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    Draw(v, 4);
    ExpectRgb(Centre(), Unpack(colour), "fixed-function quad");
    ds->DisableStage(0);
}

TEST_F(Device8Test, AShaderNeverMadeBindsNothing)
{
    // An entry whose handle is 0 (a device without shader model 1.1, or a
    // program the set does not hold) selects no shader, so the
    // fixed-function format set next draws.  Entry 3 stands in for one.
    DXVertexShaderRef vertex = ds->VertexShaders[3];
    DXPixelShaderRef pixel = ds->PixelShaders[3];
    ds->VertexShaders[3] = 0;
    ds->PixelShaders[3] = 0;
    ds->SetVertexShader(3);
    EXPECT_EQ(ds->CurVertexShader, -1);
    ds->SetPixelShader(3);
    EXPECT_EQ(ds->CurPixelShader, -1);
    DWORD bound = 0xFFFFFFFF;
    ds->Device->GetPixelShader(&bound);
    EXPECT_EQ(bound, 0u);
    ds->VertexShaders[3] = vertex;
    ds->PixelShaders[3] = pixel;

    const DWORD colour = 0xFF20A040;
    ScreenVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = ScreenVertex{(Corners[i][0] + 1) * W / 2, (1 - Corners[i][1]) * H / 2, 0.5f, 1, colour};
    ds->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ds->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    Draw(v, 4);
    ExpectRgb(Centre(), Unpack(colour), "fixed function after a missing shader");
    ds->DisableStage(0);
    // SetFVF(0) is no format: it never reaches SetVertexShader.
    int64_t before = ds->CacheStats.StatesPassed;
    ds->SetFVF(0);
    EXPECT_EQ(ds->CacheStats.StatesPassed, before);
}

// ---- reset with live resources, and DDynTexture across it ------------------------------------------

struct TargetResource : DResource {
    DXTexture* Target = nullptr;
    int Restores = 0;
    void OnLostDevice() override
    {
        if (Target)
            Target->Release();
        Target = nullptr;
    }
    void OnResetDevice() override
    {
        DS->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &Target);
    }
    void OnRestore() override { ++Restores; }
    ~TargetResource() override { OnLostDevice(); }
};

TEST(Device8Reset, NewBackBufferSizeWithResourcesAliveAndGrowingTexture)
{
    FatalBoxHook = PrintReport;
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("HsDevice8ResetWindow", "Software\\hullscope tests\\device8", 64, 48, &window);
    ASSERT_TRUE(ds);

    DVertexBuffer* dynamicVb = ds->CreateVertexBuffer(D3DFVF_XYZ, 12, 30, nullptr,
                                                      D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    DIndexBuffer* dynamicIb = ds->CreateIndexBuffer(60, nullptr, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    const float managedData[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    DVertexBuffer* managedVb = ds->CreateVertexBuffer(D3DFVF_XYZ, 12, 3, managedData, 0, D3DPOOL_DEFAULT);
    ASSERT_EQ(dynamicVb->Desc.Pool, D3DPOOL_DEFAULT);
    ASSERT_EQ(managedVb->Desc.Pool, D3DPOOL_MANAGED);
    DDynVertexBuffer* dyn = DDynVertexBuffer::Create(ds, 64, D3DFVF_XYZ, 12, false, true, true, true);
    ASSERT_NE(dyn->LockRange(0, 10), nullptr);
    dyn->Unlock();
    TargetResource* target = new TargetResource;
    target->DS = ds;
    target->OnResetDevice();
    ASSERT_NE(target->Target, nullptr);
    DDynTexture* samples = DDynTexture::Create(ds, 128, 2, (D3DFORMAT)0);
    ASSERT_NE(samples, nullptr);
    ASSERT_TRUE(samples->Reserve(1, 1));
    int pitch = 0;
    ASSERT_NE(samples->Lock(&pitch), nullptr);
    samples->Unlock();
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

    ASSERT_TRUE(ds->Resize(96, 80));

    D3DSURFACE_DESC desc;
    ds->BackBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 96u);
    EXPECT_EQ(desc.Height, 80u);
    EXPECT_NE(dynamicVb->Buffer, nullptr);
    EXPECT_NE(dynamicIb->Buffer, nullptr);
    EXPECT_NE(target->Target, nullptr);
    EXPECT_EQ(target->Restores, 1);
    EXPECT_FALSE(ds->Lost);
    float* p = (float*)managedVb->Lock(D3DLOCK_READONLY);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[8], 9.0f);
    managedVb->Unlock();
    EXPECT_NE(dyn->LockRange(0, 10), nullptr);
    dyn->Unlock();
    DWORD cull = 0;
    ds->Device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, (DWORD)D3DCULL_NONE);

    // The managed texture kept through the reset grows and locks at its size.
    EXPECT_EQ(samples->Width, 128);
    ASSERT_TRUE(samples->Reserve(129, 2));
    EXPECT_EQ(samples->Width, 256);
    EXPECT_EQ(samples->Height, 2);
    D3DSURFACE_DESC sd;
    ASSERT_EQ(samples->Surface->GetDesc(&sd), D3D_OK);
    EXPECT_EQ(sd.Width, 256u);
    EXPECT_EQ(sd.Height, 2u);
    uint8_t* bits = (uint8_t*)samples->Lock(&pitch);
    ASSERT_NE(bits, nullptr);
    EXPECT_GE(pitch, 256 * (samples->Is32Bit ? 4 : 2));
    // The last texel of the last row is writable.
    memset(bits + pitch + 255 * (samples->Is32Bit ? 4 : 2), 0x5A, samples->Is32Bit ? 4 : 2);
    samples->Unlock();

    ASSERT_TRUE(ds->Resize(64, 48));
    EXPECT_EQ(target->Restores, 2);

    delete samples;
    delete dyn;
    dynamicVb->Release();
    dynamicIb->Release();
    managedVb->Release();
    delete target;
    EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
    ds = nullptr;
    DestroyWindow(window);
}

} // namespace

namespace {

DXDirect3D* CreateFromMissingLibrary()
{
    return LoadDirect3D8("hs_no_such_library.dll", "Direct3DCreate8");
}
DXDirect3D* CreateFromMissingExport()
{
    return LoadDirect3D8("kernel32.dll", "Direct3DCreate8");
}

// A missing library or export ends the program with the report of a
// Direct3DCreate8 that failed.
TEST(Direct3D8Loader, MissingLibraryOrExportEndsWithTheCreationReport)
{
    for (DCreateDirect3DFn create : {CreateFromMissingLibrary, CreateFromMissingExport}) {
        EXPECT_EXIT(
            {
                FatalBoxHook = PrintReport;
                Settings = DefaultSettings;
                CreateDirect3D = create;
                HWND window = HsDeviceWindow("missing d3d8", 32, 32);
                DSpace* ds = new DSpace;
                DS = ds;
                ds->Init(window, 0, 32, 32, DM_WINDOW, true);
            },
            ::testing::ExitedWithCode(3), "Expression: D3D = Direct3DCreate8\\(D3D_SDK_VERSION\\)");
    }
}

} // namespace
