// The device object's logic against a recording fake of the Direct3D 9
// interfaces that fails on cue: creation fallbacks, the video-memory retry,
// the reset and restore walk, buffer pools and sizes, the state caches, the
// blend presets, the transform caches, light choice and material constants,
// projection, panels, gamma, statistics, the dynamic buffers and the
// screenshot name.
#include "ddynres.h"
#include "dsettings.h"
#include "dspace.h"
#include "fake_d3d9_base.h"
#include "hstest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Declared early because the fake buffers and surfaces point back to their device. Their Release
// and Lock bodies follow after FakeDevice, where its members are known.
struct FakeDevice;

// Fakes count their own references and tell the device when they die, so
// that the fake Reset can refuse while default-pool objects live, as Wine's
// does.
struct FakeVB final : FakeDirect3DVertexBuffer9Base {
    // A plain pointer that owns nothing; the device must outlive its buffers because their last
    // Release counts down in it.
    FakeDevice* Owner = nullptr;
    // Starts at one, the reference that belongs to whoever called the create function.
    ULONG Refs = 1;
    D3DVERTEXBUFFER_DESC Desc = {};
    std::vector<uint8_t> Memory;
    bool Locked = false;
    // Lets a test see whether a lock asked for D3DLOCK_DISCARD.
    DWORD LastLockFlags = 0;
    int PreLoads = 0;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Lock(UINT, UINT, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override
    {
        Locked = false;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* d) override
    {
        *d = Desc;
        return D3D_OK;
    }
    void STDMETHODCALLTYPE PreLoad() override { ++PreLoads; }
};

// Unlike the vertex buffer, this one does not heed FailLocks and keeps no lock flags.
struct FakeIB final : FakeDirect3DIndexBuffer9Base {
    FakeDevice* Owner = nullptr;
    ULONG Refs = 1;
    D3DINDEXBUFFER_DESC Desc = {};
    std::vector<uint8_t> Memory;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Lock(UINT, UINT, void** data, DWORD) override
    {
        *data = Memory.data();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* d) override
    {
        *d = Desc;
        return D3D_OK;
    }
};

// Every surface counts as a default-pool object, so one that is still held makes the fake Reset
// refuse.
struct FakeSurface final : FakeDirect3DSurface9Base {
    FakeDevice* Owner = nullptr;
    ULONG Refs = 1;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
    ULONG STDMETHODCALLTYPE Release() override;
};

// Shader objects count their own releases.
int ShaderObjectsLive;
// There is no reference count here: the first Release deletes the object. Binding one to the fake
// device therefore takes no reference, and ShaderObjectsLive returns to zero only if its owner
// releases each object once.
struct FakeDecl final : FakeDirect3DVertexDeclaration9Base {
    ULONG STDMETHODCALLTYPE Release() override
    {
        --ShaderObjectsLive;
        delete this;
        return 0;
    }
};
struct FakeVS final : FakeDirect3DVertexShader9Base {
    ULONG STDMETHODCALLTYPE Release() override
    {
        --ShaderObjectsLive;
        delete this;
        return 0;
    }
};
struct FakePS final : FakeDirect3DPixelShader9Base {
    ULONG STDMETHODCALLTYPE Release() override
    {
        --ShaderObjectsLive;
        delete this;
        return 0;
    }
};

// A test sets the answers through the queues and flags, lets the device object work, and then
// reads what was recorded. The default answer is success.
struct FakeDevice : FakeDirect3DDevice9Base {
    D3DCAPS9 Caps = {};
    int LiveDefaultPool = 0;   // buffers and surfaces that block Reset
    std::deque<HRESULT> CreateResults;  // answers of the next buffer/texture creations
    // Used one per call, and only when no live default-pool object has already made Reset refuse.
    std::deque<HRESULT> ResetResults;
    HRESULT PresentResult = D3D_OK;
    HRESULT CooperativeLevel = D3D_OK;
    bool FailLocks = false;
    int Creations = 0, Resets = 0, Evictions = 0;
    // The last value of each state, for tests that ask what is in force; RenderStateCalls keeps
    // every call in order, for tests that ask what was sent.
    std::map<DWORD, DWORD> RenderStates;
    std::vector<std::pair<DWORD, DWORD>> RenderStateCalls;
    int StageStateCalls = 0, SamplerStateCalls = 0, TextureCalls = 0, ShaderCalls = 0, FvfCalls = 0;
    float VsConst[256][4] = {};
    float PsConst[32][4] = {};
    // Counts the writes per register, which tells a register that was left alone from one
    // rewritten with the same value.
    int VsConstWrites[256] = {};
    D3DVIEWPORT9 Viewport = {};
    D3DGAMMARAMP Gamma = {};
    DWORD GammaFlags = 0;
    std::vector<DWORD> ClearFlags;
    int Draws = 0;
    std::map<DWORD, bool> LightEnables;  // what the device holds, dropped by Reset
    std::map<DWORD, D3DLIGHT9> LightData;

    // Describes a shader model 2.0 card. Tests for lesser hardware lower these values before Init,
    // because the set-up reads them.
    FakeDevice()
    {
        Caps.MaxTextureWidth = Caps.MaxTextureHeight = 4096;
        Caps.MaxTextureBlendStages = 8;
        Caps.MaxSimultaneousTextures = 8;
        Caps.MaxAnisotropy = 16;
        Caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        Caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
        Caps.MaxPointSize = 256;
    }

    // The one source of answers for vertex buffers, index buffers and textures. Failed attempts
    // count too: two queued failures followed by a success make three Creations.
    HRESULT NextCreateResult()
    {
        ++Creations;
        if (CreateResults.empty())
            return D3D_OK;
        HRESULT hr = CreateResults.front();
        CreateResults.pop_front();
        return hr;
    }

    // The fixture holds the device as a member, so releasing it must not delete it.
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return CooperativeLevel; }
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override
    {
        ++Evictions;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        *caps = Caps;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS*) override
    {
        ++Resets;
        // The refusal comes before the queue is looked at, so a queued answer stays there for the
        // next try.
        if (LiveDefaultPool > 0)
            return D3DERR_INVALIDCALL;
        if (!ResetResults.empty()) {
            HRESULT hr = ResetResults.front();
            ResetResults.pop_front();
            return hr;
        }
        // A successful reset loses states and lights as a real one does, so whatever a test finds
        // here later was sent again. A queued answer returns earlier and leaves them alone.
        RenderStates.clear();
        LightEnables.clear();
        LightData.clear();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override
    {
        LightData[index] = *light;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, WINBOOL enable) override
    {
        LightEnables[index] = enable != 0;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Present(const RECT*, const RECT*, HWND, const RGNDATA*) override
    {
        return PresentResult;
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT, DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        Gamma = *ramp;
        GammaFlags = flags;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** out, HANDLE*) override
    {
        HRESULT hr = NextCreateResult();
        if (FAILED(hr))
            return hr;
        FakeVB* vb = new FakeVB;
        vb->Owner = this;
        vb->Desc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
        vb->Memory.assign(length, 0);
        // Only the default pool blocks a reset; managed buffers survive it. ReleaseFakeBuffer
        // takes the count back.
        if (pool == D3DPOOL_DEFAULT)
            ++LiveDefaultPool;
        *out = vb;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DIndexBuffer9** out, HANDLE*) override
    {
        HRESULT hr = NextCreateResult();
        if (FAILED(hr))
            return hr;
        FakeIB* ib = new FakeIB;
        ib->Owner = this;
        ib->Desc = D3DINDEXBUFFER_DESC{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
        ib->Memory.assign(length, 0);
        if (pool == D3DPOOL_DEFAULT)
            ++LiveDefaultPool;
        *out = ib;
        return D3D_OK;
    }
    // Hands out no texture even on success. The caller can test the result and the retries, but
    // must not use the pointer.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                            IDirect3DTexture9** out, HANDLE*) override
    {
        *out = nullptr;
        return NextCreateResult();
    }
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD, IDirect3DSurface9** out) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** out) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* v) override
    {
        Viewport = *v;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Clear(DWORD, const D3DRECT*, DWORD flags, D3DCOLOR, float, DWORD) override
    {
        ClearFlags.push_back(flags);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        RenderStates[state] = value;
        RenderStateCalls.push_back({(DWORD)state, value});
        return D3D_OK;
    }
    // A state that was not set since the last reset reads as 0, because the map inserts a zero for
    // it.
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        *value = RenderStates[state];
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override
    {
        ++StageStateCalls;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override
    {
        ++SamplerStateCalls;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD, IDirect3DBaseTexture9*) override
    {
        ++TextureCalls;
        return D3D_OK;
    }
    // The last objects bound, null included. They are plain pointers for comparison and hold no
    // reference.
    IDirect3DVertexShader9* BoundVertexShader = nullptr;
    IDirect3DVertexDeclaration9* BoundDecl = nullptr;
    IDirect3DPixelShader9* BoundPixelShader = nullptr;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override
    {
        // Counts vertex shader bindings alone; declarations and pixel shaders do not add to it.
        ++ShaderCalls;
        BoundVertexShader = shader;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override
    {
        BoundDecl = decl;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override
    {
        BoundPixelShader = shader;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9*,
                                                      IDirect3DVertexDeclaration9** out) override
    {
        ++ShaderObjectsLive;
        *out = new FakeDecl;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD*, IDirect3DVertexShader9** out) override
    {
        ++ShaderObjectsLive;
        *out = new FakeVS;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD*, IDirect3DPixelShader9** out) override
    {
        ++ShaderObjectsLive;
        *out = new FakePS;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD) override
    {
        ++FvfCalls;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT first, const float* data, UINT count) override
    {
        // Registers past the end of the array are dropped. Each register is four floats, hence the
        // 16 bytes.
        for (UINT i = 0; i < count && first + i < 256; ++i) {
            memcpy(VsConst[first + i], data + 4 * i, 16);
            ++VsConstWrites[first + i];
        }
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT first, const float* data, UINT count) override
    {
        for (UINT i = 0; i < count && first + i < 32; ++i)
            memcpy(PsConst[first + i], data + 4 * i, 16);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override
    {
        ++Draws;
        return D3D_OK;
    }
};

// The last release of a fake buffer: default-pool ones stop blocking Reset.
template <class Fake>
ULONG ReleaseFakeBuffer(Fake* f)
{
    // While references remain, the new count goes back to the caller, as COM does it.
    if (--f->Refs)
        return f->Refs;
    // Pool and owner have to be read before the delete below.
    if (f->Desc.Pool == D3DPOOL_DEFAULT)
        --f->Owner->LiveDefaultPool;
    delete f;
    return 0;
}

ULONG FakeVB::Release()
{
    return ReleaseFakeBuffer(this);
}

HRESULT FakeVB::Lock(UINT, UINT, void** data, DWORD flags)
{
    // Fails before the output pointer or the recorded flags change.
    if (Owner->FailLocks)
        return D3DERR_INVALIDCALL;
    *data = Memory.data();
    // The offset is ignored: the pointer handed out is the start of the memory, whatever range was
    // asked for.
    Locked = true;
    LastLockFlags = flags;
    return D3D_OK;
}

ULONG FakeIB::Release()
{
    return ReleaseFakeBuffer(this);
}

ULONG FakeSurface::Release()
{
    if (--Refs)
        return Refs;
    --Owner->LiveDefaultPool;
    delete this;
    return 0;
}

// Makes a new surface with one reference for the caller at each call. Until it is released,
// LiveDefaultPool stays above zero and Reset refuses.
HRESULT FakeDevice::GetRenderTarget(DWORD, IDirect3DSurface9** out)
{
    FakeSurface* s = new FakeSurface;
    s->Owner = this;
    ++LiveDefaultPool;
    *out = s;
    return D3D_OK;
}

HRESULT FakeDevice::GetDepthStencilSurface(IDirect3DSurface9** out)
{
    // No test looks at the surface itself, so a colour surface with the same counting does for
    // depth.
    return GetRenderTarget(0, out);
}

// Hands out the one fake device and records every attempt to create it, so that a test can compare
// the whole series of fall-backs.
struct FakeD3D : FakeDirect3D9Base {
    FakeDevice* Device = nullptr;
    DWORD DeviceId = 0x1234;
    UINT RefreshRate = 85;
    D3DFORMAT DesktopFormat = D3DFMT_X8R8G8B8;
    std::vector<D3DFORMAT> RefusedDepth;
    std::deque<HRESULT> CreateDeviceResults;
    // Takes precedence over CreateDeviceResults, which then stays unused.
    bool AlwaysFailCreate = false;
    std::vector<std::pair<UINT, UINT>> Attempts;  // width, refresh rate

    UINT AdapterCount = 1;
    std::vector<UINT> AdaptersAsked;  // identifier and device creation

    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return AdapterCount; }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override
    {
        // Recorded before the range check, so a number that is out of range shows up as well.
        AdaptersAsked.push_back(adapter);
        if (adapter >= AdapterCount)
            return D3DERR_INVALIDCALL;
        memset(id, 0, sizeof *id);
        id->DeviceId = DeviceId;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* mode) override
    {
        *mode = D3DDISPLAYMODE{1920, 1200, RefreshRate, DesktopFormat};
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                                                D3DFORMAT format) override
    {
        // Only depth formats can be refused. Every other question is answered with yes, which is
        // why all texture formats count as supported in these tests.
        if (usage == D3DUSAGE_DEPTHSTENCIL)
            for (D3DFORMAT f : RefusedDepth)
                if (f == format)
                    return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override
    {
        *caps = Device->Caps;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS* pp,
                                           IDirect3DDevice9** out) override
    {
        AdaptersAsked.push_back(adapter);
        // Noted before the answer is chosen, so failed attempts are in the list too.
        Attempts.push_back({pp->BackBufferWidth, pp->FullScreen_RefreshRateInHz});
        HRESULT hr = D3D_OK;
        if (AlwaysFailCreate) {
            hr = D3DERR_NOTAVAILABLE;
        } else if (!CreateDeviceResults.empty()) {
            hr = CreateDeviceResults.front();
            CreateDeviceResults.pop_front();
        }
        *out = SUCCEEDED(hr) ? Device : nullptr;
        return hr;
    }
};

// CreateFake takes no argument, so it finds the fake through this global, which SetUp points at
// the fixture's member.
FakeD3D* CurrentFake;
DXDirect3D* CreateFake() { return CurrentFake; }
DXDirect3D* CreateNothing() { return nullptr; }

struct Report {
    std::string Text;
};
// Stands in for the fatal box. Throwing leaves the failing call at once, as the program's end
// would, and FatalText catches the text.
void ThrowReport(const char* text, const char*, unsigned)
{
    throw Report{text};
}

// The fall-back tests really write to this key, so every device object made here gets it as its
// SettingsKey.
const char* TEST_KEY = "Software\\hullscope tests\\fake device";

// Puts a fake behind each global hook, makes a fresh device object for each test and restores the
// hooks afterwards. The fakes are members, so they still exist when TearDown deletes the device
// object that uses them.
struct FakeTest : ::testing::Test {
    FakeD3D d3d;
    FakeDevice device;
    DSpace* ds = nullptr;
    DCreateDirect3DFn previousCreate = nullptr;

    void SetUp() override
    {
        // Creation may change this global record, for example to 1024 by 768, and the next test
        // must not inherit that.
        Settings = DefaultSettings;
        d3d.Device = &device;
        CurrentFake = &d3d;
        // Kept so that TearDown can put the earlier factory back.
        previousCreate = CreateDirect3D;
        CreateDirect3D = CreateFake;
        FatalBoxHook = ThrowReport;
        ds = new DSpace;
        ds->SettingsKey = TEST_KEY;
        DS = ds;
    }
    void TearDown() override
    {
        // What a fatal path left behind (the real program ends there).
        while (DResource::List && DResource::List->head)
            delete DResource::List->head;
        // Deleted while the hooks and fakes are still in place. A test that has destroyed the
        // object itself leaves nullptr here, for which the delete does nothing.
        delete ds;
        ds = nullptr;
        DS = nullptr;
        FatalBoxHook = nullptr;
        CreateDirect3D = previousCreate;
    }
    void Init(int width = 640, int height = 480, int mode = DM_WINDOW, bool depth = true)
    {
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(ds->Init(nullptr, 0, width, height, mode, depth));
    }
    // Runs f and returns the text of the fatal report, or an empty string when none came. Since f
    // is a plain function pointer, lambdas reach the fixture through their parameter.
    std::string FatalText(void (*f)(FakeTest*))
    {
        try {
            f(this);
        } catch (const Report& r) {
            return r.Text;
        }
        return "";
    }
};

// ---- creation -------------------------------------------------------------------------------------

TEST_F(FakeTest, FullScreenStepsDownTheRefreshRateThenFallsBackTo1024)
{
    // Four refusals use up 85, 75, 72 and 60 Hz at the wanted size. The queue is then empty, so
    // the fifth attempt, at 1024 wide and 85 Hz again, succeeds.
    for (int i = 0; i < 4; ++i)
        d3d.CreateDeviceResults.push_back(D3DERR_NOTAVAILABLE);
    Init(1280, 1024, DM_FULL32);
    std::vector<std::pair<UINT, UINT>> want = {{1280, 85}, {1280, 75}, {1280, 72}, {1280, 60}, {1024, 85}};
    EXPECT_EQ(d3d.Attempts, want);
    EXPECT_EQ(ds->Width, 1024);
    EXPECT_EQ(ds->Height, 768);
    EXPECT_EQ(Settings.Display_Width, 1024);
    EXPECT_EQ(Settings.Display_Height, 768);
    // The fall-back size is in the registry.
    DSettings stored;
    // Loaded into a record of its own, since the global Settings would show the new size even if
    // nothing had been stored.
    stored.Load(TEST_KEY);
    EXPECT_EQ(stored.Display_Width, 1024);
    EXPECT_EQ(stored.Display_Height, 768);
    EXPECT_EQ(ds->PresentParams.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_FALSE(ds->PresentParams.Windowed);
}

// A window has no refresh rate to step down, so there is one attempt at 1280 and one at 1024
// before the fatal report. The width in Settings has been changed by then.
TEST_F(FakeTest, WindowedCreationFallsBackOnceThenFailsWithFalse)
{
    d3d.AlwaysFailCreate = true;
    std::string text = FatalText([](FakeTest* t) { t->ds->Init(nullptr, 0, 1280, 1024, DM_WINDOW, true); });
    EXPECT_NE(text.find("Expression: false"), std::string::npos) << text;
    ASSERT_EQ(d3d.Attempts.size(), 2u);
    EXPECT_EQ(d3d.Attempts[1].first, 1024u);
    EXPECT_EQ(Settings.Display_Width, 1024);
}

// The registry's adapter number is used when the machine has that adapter;
// any other number falls back to the default adapter instead of failing
// the identifier call.
TEST_F(FakeTest, AdapterNumbersBeyondTheCountUseTheDefaultAdapter)
{
    struct Case {
        // A number equal to the count is already out of range, as adapters count from zero: 2 of 2
        // becomes 0, while 1 of 2 stays 1. 0xFFFFFFFF checks that the comparison is unsigned.
        UINT asked, count, used;
    } cases[] = {{0, 1, 0}, {1, 2, 1}, {1, 1, 0}, {2, 2, 0}, {7, 1, 0}, {0xFFFFFFFFu, 3, 0}};
    for (const Case& c : cases) {
        d3d.AdapterCount = c.count;
        d3d.AdaptersAsked.clear();
        // Each case needs a new object because Init does the choosing. The fixture's own object
        // stays unused meanwhile and goes back into DS after the loop.
        DSpace* space = new DSpace;
        space->SettingsKey = TEST_KEY;
        DS = space;
        ASSERT_TRUE(space->Init(nullptr, c.asked, 640, 480, DM_WINDOW, true)) << c.asked;
        EXPECT_EQ(space->Adapter, c.used) << c.asked;
        // One call for the identifier and one for the creation; both must use the corrected
        // number.
        ASSERT_EQ(d3d.AdaptersAsked.size(), 2u) << c.asked;
        EXPECT_EQ(d3d.AdaptersAsked[0], c.used) << c.asked;
        EXPECT_EQ(d3d.AdaptersAsked[1], c.used) << c.asked;
        // Each deleted resource has to leave the list, otherwise this loop would not end. The
        // resources go before the device object they belong to.
        while (DResource::List && DResource::List->head)
            delete DResource::List->head;
        delete space;
    }
    DS = ds;
}

TEST_F(FakeTest, MissingDirect3DIsTheQuotedAssertion)
{
    CreateDirect3D = CreateNothing;
    std::string text = FatalText([](FakeTest* t) { t->ds->Init(nullptr, 0, 640, 480, DM_WINDOW, true); });
    EXPECT_NE(text.find("Expression: D3D = Direct3DCreate9(D3D_SDK_VERSION)"), std::string::npos) << text;
}

UINT AskedSdkVersion;
// Has the form of Direct3DCreate9, so CreateDirect3DWith can call it in that function's place and
// the version passed can be read afterwards.
DXDirect3D* WINAPI RecordSdkVersion(UINT version)
{
    AskedSdkVersion = version;
    return CurrentFake;
}

TEST_F(FakeTest, Direct3DIsAskedForSdkVersion31)
{
    // Not the build header's D3D_SDK_VERSION (32 in current headers).
    AskedSdkVersion = 0;
    EXPECT_EQ(CreateDirect3DWith(RecordSdkVersion), static_cast<DXDirect3D*>(&d3d));
    EXPECT_EQ(AskedSdkVersion, 31u);
}

TEST_F(FakeTest, DepthFormatFallsBackToD16WithoutStencil)
{
    // Without D24S8 the next choice is D16, which has no stencil bits, so HasStencil has to follow
    // the format.
    d3d.RefusedDepth = {D3DFMT_D24S8};
    Init();
    EXPECT_EQ(ds->ZBufferFormat, D3DFMT_D16);
    EXPECT_FALSE(ds->HasStencil);
    EXPECT_EQ(ds->PresentParams.AutoDepthStencilFormat, D3DFMT_D16);

    d3d.RefusedDepth = {D3DFMT_D24S8, D3DFMT_D16};
    // SetupMode is called directly here, on the object that Init has already set up, to meet a
    // card that offers neither format.
    std::string text = FatalText([](FakeTest* t) { t->ds->SetupMode(640, 480, DM_WINDOW, true); });
    EXPECT_NE(text.find("Expression: ZBufferFormat"), std::string::npos) << text;
}

TEST_F(FakeTest, SetupReadsCapsAndPanelModeAndLoadsConstants)
{
    Settings.Display_TripleHead = 2;
    Init(1920, 480);
    EXPECT_EQ(ds->PanelMode, 2);
    // Each of the three panels has its own aspect, so the width counts for a third: 1920 / 480 is
    // 4, divided by 3 gives 1.333.
    EXPECT_FLOAT_EQ(ds->Aspect, 4.0f / 3.0f);  // 1920 / 480 / 3
    EXPECT_TRUE(ds->Shader11);
    EXPECT_TRUE(ds->Shader20);
    EXPECT_TRUE(ds->PointSprites);
    EXPECT_TRUE(ds->HasStencil);
    EXPECT_EQ(ds->MeshBudget, 0x1000000);
    EXPECT_EQ(ds->TextureBudget, 0x4000000);
    EXPECT_EQ(device.VsConst[3][1], 0.7154f);
    EXPECT_EQ(device.PsConst[10][3], 2.0f);
    EXPECT_EQ(device.RenderStates[D3DRS_ZENABLE], (DWORD)FALSE);
    EXPECT_EQ(device.RenderStates[D3DRS_DITHERENABLE], (DWORD)TRUE);
    EXPECT_EQ(device.Viewport.Width, 1920u);
    // Display_Flags clears anisotropy and glow by default.
    EXPECT_FALSE(ds->Anisotropic);
    EXPECT_FALSE(ds->Glow);
    for (int i = 0; i < TEX_PIX_FORMS; ++i)
        EXPECT_TRUE(ds->Supported[i]) << i;
}

TEST_F(FakeTest, NoShaderModelGivesNoShadersAndNoShaderConstants)
{
    // One step below the 1.1 that Shader11 needs, for vertex and pixel shaders alike.
    device.Caps.VertexShaderVersion = D3DVS_VERSION(1, 0);
    device.Caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
    Init();
    EXPECT_FALSE(ds->Shader11);
    // No write at all is wanted, which a look at the register's value could not show, since zero
    // is also its starting value.
    EXPECT_EQ(device.VsConstWrites[0], 0);
    EXPECT_FALSE(ds->PointSprites);
}

TEST_F(FakeTest, ShaderModel11AloneGetsNoModel2ProgramsAndBindsNothingForThem)
{
    device.Caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    // A pixel shader version above 1.1 but below 2.0 must still count as model 1 alone.
    device.Caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    // A global counter, cleared so that the total below belongs to this device object.
    ShaderObjectsLive = 0;
    Init();
    EXPECT_TRUE(ds->Shader11);
    EXPECT_FALSE(ds->Shader20);
    EXPECT_NE(ds->VertexShaders[14], nullptr);
    EXPECT_NE(ds->PixelShaders[10], nullptr);
    for (int i = 16; i < VERTEX_SHADER_COUNT; ++i)
        EXPECT_EQ(ds->VertexShaders[i], nullptr) << i;
    for (int i = 15; i < PIXEL_SHADER_COUNT; ++i)
        EXPECT_EQ(ds->PixelShaders[i], nullptr) << i;
    // Each of the six vertex programs brings a vertex declaration with it, so 6 x 2 + 4 gives 16
    // objects.
    EXPECT_EQ(ShaderObjectsLive, 6 * 2 + 4);  // vertex 0 1 2 10 11 14, pixel 0 1 9 10
    ds->SetVertexShader(1);
    EXPECT_EQ(device.BoundVertexShader, ds->VertexShaders[1]);
    EXPECT_EQ(device.BoundDecl, ds->VertexDecls[1]);
    // Slot 17 has no program on this card. Null must be bound for both shader and declaration, or
    // the next draw would still use those of slot 1.
    ds->SetVertexShader(17);
    EXPECT_EQ(device.BoundVertexShader, nullptr);
    EXPECT_EQ(device.BoundDecl, nullptr);
    ds->SetPixelShader(9);
    EXPECT_EQ(device.BoundPixelShader, ds->PixelShaders[9]);
    ds->SetPixelShader(15);
    EXPECT_EQ(device.BoundPixelShader, nullptr);
    // The device object releases every shader and declaration it made.
    delete ds;
    // TearDown deletes ds again, so it has to be null by then.
    ds = nullptr;
    EXPECT_EQ(ShaderObjectsLive, 0);
}

TEST_F(FakeTest, ShaderTransformsAreTheTransposedWorldAndProduct)
{
    Init();
    DMatrix world = Translation(Vec3(5, 6, 7));
    DMatrix view = RotationY(0.3f);
    ds->SetWorld(world);
    ds->SetView(view);
    // With an identity projection the full product is just world x view, which is what wvp holds
    // below.
    ds->SetProjection(IDENTITY_MATRIX);
    ds->SetShaderTransforms();
    DMatrix wvp = world * view;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Register 10 + r holds column r of the world matrix, the transposed form in which a
            // shader gets each output component from one dot product.
            EXPECT_FLOAT_EQ(device.VsConst[10 + r][c], world.m[c][r]);
            // The product has been through rounding, so a small tolerance is allowed.
            EXPECT_NEAR(device.VsConst[14 + r][c], wvp.m[c][r], 1e-6);
        }
}

// ---- buffers and the video-memory retry --------------------------------------------------------------

int Flushes, BumpCalls, BumpAnswers;
void CountFlush(DSpace*) { ++Flushes; }
// Answers true for the first BumpAnswers calls, meaning that something was freed and another try
// is worthwhile, and false after that.
bool CountBump(DSpace*)
{
    ++BumpCalls;
    return BumpCalls <= BumpAnswers;
}

TEST_F(FakeTest, OutOfVideoMemoryFlushesThenReleasesBumpTexturesThenGivesUp)
{
    Init();
    Flushes = BumpCalls = 0;
    BumpAnswers = 1;
    ds->FlushCachesHook = CountFlush;
    ds->ReleaseBumpHook = CountBump;
    // Init may have created buffers of its own; only those from here on count.
    device.Creations = 0;
    // The first failure leads to the flush and the second to the bump textures. The third attempt
    // finds the queue empty and succeeds, which makes three creations.
    device.CreateResults = {D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY};
    DVertexBuffer* vb = ds->CreateVertexBuffer(D3DFVF_XYZ, 12, 10, nullptr, 0, D3DPOOL_DEFAULT);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(device.Creations, 3);
    EXPECT_EQ(Flushes, 1);
    EXPECT_EQ(BumpCalls, 1);
    EXPECT_EQ(device.Evictions, 1);
    vb->Release();

    // Nothing more to free: the call's own result comes back.
    BumpCalls = 0;
    // The hook now has nothing to free, so the retries end. For a texture the error goes back to
    // the caller instead of ending in a fatal report.
    BumpAnswers = 0;
    device.CreateResults = {D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY};
    DXTexture* texture = nullptr;
    EXPECT_EQ(ds->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(BumpCalls, 1);

    // A buffer that cannot be made ends in the DirectX report of "hr".
    device.CreateResults = {D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY};
    // BumpAnswers is still 0, so this creation runs out of retries as well.
    std::string text = FatalText([](FakeTest* t) {
        t->ds->CreateIndexBuffer(10, nullptr, 0, D3DPOOL_DEFAULT);
    });
    EXPECT_NE(text.find("Expression: hr"), std::string::npos) << text;
}

TEST_F(FakeTest, BufferPoolsDataAndSizes)
{
    Init();
    const uint16_t indices[3] = {1, 2, 3};
    DIndexBuffer* ib = ds->CreateIndexBuffer(3, indices, 0, D3DPOOL_DEFAULT);
    // The buffer came from the fake device, so the cast is valid and opens its memory to
    // inspection.
    FakeIB* fib = static_cast<FakeIB*>(ib->Buffer);
    EXPECT_EQ(ib->Desc.Pool, D3DPOOL_MANAGED);  // usage 0 goes to the managed pool
    // Three 16-bit indices take six bytes.
    EXPECT_EQ(ib->Desc.Size, 6u);
    EXPECT_EQ(ib->Desc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(memcmp(fib->Memory.data(), indices, 6), 0);
    DVertexBuffer* vb = ds->CreateVertexBuffer(D3DFVF_XYZ, 12, 4, nullptr, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    EXPECT_EQ(vb->Desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(vb->Desc.FVF, (DWORD)D3DFVF_XYZ);
    EXPECT_EQ(static_cast<FakeVB*>(vb->Buffer)->PreLoads, 0);

    // Counts whose byte size does not fit are refused before the device.
    int before = device.Creations;
    // 0x10000 x 0x10000 is 2 to the power of 32, one more than a UINT can hold; cut to 32 bits it
    // would ask for a buffer of size 0.
    EXPECT_EQ(ds->CreateVertexBuffer(0, 0x10000, 0x10000, nullptr, 0, D3DPOOL_DEFAULT), nullptr);
    EXPECT_EQ(ds->CreateVertexBuffer(0, 12, -1, nullptr, 0, D3DPOOL_DEFAULT), nullptr);
    EXPECT_EQ(device.Creations, before);
    UINT bytes;
    // The limit from both sides: 0x7FFFFFFF x 2 is 0xFFFFFFFE and fits, 0x80000000 x 2 needs a
    // 33rd bit.
    EXPECT_TRUE(DeviceByteSize(0x7FFFFFFF, 2, &bytes));
    EXPECT_EQ(bytes, 0xFFFFFFFEu);
    EXPECT_FALSE(DeviceByteSize(0x80000000ll, 2, &bytes));

    // Both calls return the new count, and the buffer is gone when Release returns 0, so ib must
    // not be used after that.
    EXPECT_EQ(ib->AddRef(), 2);
    EXPECT_EQ(ib->Release(), 1);
    EXPECT_EQ(ib->Release(), 0);
    vb->Release();
}

// ---- reset --------------------------------------------------------------------------------------------

std::vector<std::string> Events;

// Writes each notice into Events. The tests merely construct one, and the walk of a reset finds
// it.
struct Recorder : DResource {
    std::string Name;
    // A resource to delete from within OnRestore, which changes the list while the walk is under
    // way.
    Recorder* Victim = nullptr;
    void OnLostDevice() override { Events.push_back("lost " + Name); }
    void OnResetDevice() override { Events.push_back("reset " + Name); }
    void OnRestore() override
    {
        Events.push_back("restore " + Name);
        if (Victim) {
            delete Victim;
            // Cleared so that a further restore could not delete it twice.
            Victim = nullptr;
        }
    }
};

TEST_F(FakeTest, ResetWalksLostResetAndRestoresEachOnceAcrossADeletion)
{
    Init();
    // Made in the order a, b, c, d, which is the order expected in every stage of the walk.
    Recorder* a = new Recorder;
    Recorder* b = new Recorder;
    Recorder* c = new Recorder;
    a->Name = "a";
    b->Name = "b";
    c->Name = "c";
    b->Victim = c;  // b's restore deletes c: the walk starts again
    Recorder* d = new Recorder;
    d->Name = "d";
    a->Victim = nullptr;
    // A default-pool buffer must be released around the device's reset.
    DVertexBuffer* vb = ds->CreateVertexBuffer(D3DFVF_XYZ, 12, 4, nullptr, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    // Drops whatever earlier tests recorded.
    Events.clear();
    ds->Lost = true;
    ds->FrameParity = true;
    ASSERT_TRUE(ds->Reset());
    // Each stage finishes for all resources before the next begins. c has no restore because b
    // deleted it first, and although the walk starts again, a and b are not restored twice.
    std::vector<std::string> want = {"lost a",    "lost b",    "lost c",    "lost d", "reset a",
                                     "reset b",   "reset c",   "reset d",   "restore a",
                                     "restore b", "restore d"};
    EXPECT_EQ(Events, want);
    EXPECT_FALSE(ds->Lost);
    EXPECT_FALSE(ds->FrameParity);
    EXPECT_TRUE(ds->ResourcesChanged);
    EXPECT_NE(vb->Buffer, nullptr);
    // The fake refuses while a default-pool buffer lives, so one successful call proves that vb
    // had let go of its device buffer first.
    EXPECT_EQ(device.Resets, 1);
    vb->Release();
    // c is missing here because b has already deleted it.
    delete a;
    delete b;
    delete d;
}

TEST_F(FakeTest, ALossDuringResetStaysLostAndIsRetried)
{
    Init();
    DVertexBuffer* vb = ds->CreateVertexBuffer(D3DFVF_XYZ, 12, 4, nullptr, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    // Answers one Reset; the next one finds the queue empty and succeeds.
    device.ResetResults = {D3DERR_DEVICELOST};
    ds->Lost = true;
    EXPECT_FALSE(ds->Reset());
    EXPECT_TRUE(ds->Lost);
    // The buffer was released before the failed attempt and is not made again until a reset
    // succeeds, so callers have to expect null in between.
    EXPECT_EQ(vb->Buffer, nullptr);
    EXPECT_TRUE(ds->Reset());
    EXPECT_FALSE(ds->Lost);
    EXPECT_NE(vb->Buffer, nullptr);
    EXPECT_EQ(device.Resets, 2);
    // With vb gone, the error below can only come from the queue and not from a live buffer.
    vb->Release();

    // Any other failure is the DirectX report with the call's text.
    device.ResetResults = {D3DERR_INVALIDCALL};
    std::string text = FatalText([](FakeTest* t) { t->ds->Reset(); });
    EXPECT_NE(text.find("Expression: Device->Reset(&PresentParams)"), std::string::npos) << text;
}

TEST_F(FakeTest, PresentSetsLostAndTogglesParity)
{
    Init();
    ds->Present();
    // The parity changes with every Present, the failed one below included: false, true, false.
    EXPECT_TRUE(ds->FrameParity);
    EXPECT_FALSE(ds->Lost);
    device.PresentResult = D3DERR_DEVICELOST;
    ds->Present();
    EXPECT_TRUE(ds->Lost);
    EXPECT_FALSE(ds->FrameParity);
    // In this state the device is back but needs a Reset, so CanReset must say yes.
    device.CooperativeLevel = D3DERR_DEVICENOTRESET;
    EXPECT_TRUE(ds->CanReset());
}

// ---- state caches and presets ----------------------------------------------------------------------------

TEST_F(FakeTest, StateCachesAbsorbRepeatsAndForgetOnResetAndInvalidate)
{
    Init();
    // Forgets the calls made by the set-up.
    device.RenderStateCalls.clear();
    ds->SetRenderState(D3DRS_FOGENABLE, TRUE);
    ds->SetRenderState(D3DRS_FOGENABLE, TRUE);
    ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // TRUE goes through, its repeat is absorbed and FALSE goes through again.
    EXPECT_EQ(device.RenderStateCalls.size(), 2u);
    // The set-up has used these counters already, so the checks look at the difference.
    int stage = device.StageStateCalls, sampler = device.SamplerStateCalls, textures = device.TextureCalls;
    ds->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 1);
    ds->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 1);
    ds->SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    ds->SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    ds->SetTexture(1, nullptr);  // already unbound by the set-up
    EXPECT_EQ(device.StageStateCalls, stage + 1);
    EXPECT_EQ(device.SamplerStateCalls, sampler + 1);
    EXPECT_EQ(device.TextureCalls, textures);

    // A reset forgets everything: the same value reaches the device again.
    ASSERT_TRUE(ds->Reset());
    // The reset itself sends states; only the call that follows is of interest.
    device.RenderStateCalls.clear();
    ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
    EXPECT_EQ(device.RenderStateCalls.size(), 1u);
    // FALSE was sent just before and would be absorbed, but an invalidated cache no longer knows
    // what the device holds.
    ds->InvalidateStateCache();
    ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
    EXPECT_EQ(device.RenderStateCalls.size(), 2u);

    // Shaders and vertex formats: a repeated binding is absorbed, and a
    // format after a shader clears the shader first.
    int shaders = device.ShaderCalls, fvfs = device.FvfCalls;
    ds->SetVertexShader(3);
    ds->SetVertexShader(3);
    ds->SetFVF(D3DFVF_XYZ);
    ds->SetFVF(D3DFVF_XYZ);
    // One call binds slot 3 and one is the null that SetFVF sends first; the repeat is absorbed.
    EXPECT_EQ(device.ShaderCalls, shaders + 2);
    EXPECT_EQ(device.FvfCalls, fvfs + 1);
    // More states were asked for than were passed on to the device, so the statistics show the
    // absorbed ones.
    EXPECT_EQ(ds->CacheStats.StateSets - ds->CacheStats.StatesPassed > 0, true);
}

// One preset with the render states it must send, in this order.
struct PresetCase {
    int Preset;
    std::vector<std::pair<DWORD, DWORD>> Calls;
};

TEST_F(FakeTest, BlendPresets)
{
    Init();
    // 15 and -3 lie outside the presets and act like 0: blending goes off and the other blend
    // states are left alone.
    const PresetCase cases[] = {
        {0, {{D3DRS_ALPHABLENDENABLE, FALSE}}},
        {15, {{D3DRS_ALPHABLENDENABLE, FALSE}}},
        {-3, {{D3DRS_ALPHABLENDENABLE, FALSE}}},
        {1, {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
             {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}},
        {8, {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_BLENDOP, D3DBLENDOP_ADD},
             {D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR}}},
        {12, {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT},
              {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}},
        {14, {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_BLENDOP, D3DBLENDOP_ADD},
              {D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}},
    };
    for (const PresetCase& c : cases) {
        // Without this the cache would absorb what two neighbouring presets have in common: after
        // preset 1, preset 8 would not send the enable or the ADD operation again.
        ds->InvalidateStateCache();
        device.RenderStateCalls.clear();
        ds->SetBlendPreset(c.Preset);
        EXPECT_EQ(device.RenderStateCalls, c.Calls) << "preset " << c.Preset;
    }
}

TEST_F(FakeTest, ZBufferStatesOnlyWithADepthBuffer)
{
    // The last argument asks for no depth buffer.
    Init(640, 480, DM_WINDOW, false);
    device.RenderStateCalls.clear();
    ds->SetZBuffer(true, true);
    EXPECT_TRUE(device.RenderStateCalls.empty());
    // The clear names only the target then.
    ds->BeginScene(true);
    ds->EndScene();
    ASSERT_EQ(device.ClearFlags.size(), 1u);
    EXPECT_EQ(device.ClearFlags[0], (DWORD)D3DCLEAR_TARGET);
    EXPECT_FALSE(ds->InScene);
}

TEST_F(FakeTest, ZBufferStatesAndFullClearWithADepthBuffer)
{
    Init();
    // Makes sure that both states reach the device, even if the set-up had already sent the same
    // values.
    ds->InvalidateStateCache();
    device.RenderStateCalls.clear();
    ds->SetZBuffer(true, false);
    std::vector<std::pair<DWORD, DWORD>> want = {{D3DRS_ZENABLE, D3DZB_TRUE}, {D3DRS_ZWRITEENABLE, FALSE}};
    EXPECT_EQ(device.RenderStateCalls, want);
    ds->BeginScene(true);
    EXPECT_TRUE(ds->InScene);
    // Target, depth and stencil together: 1 + 2 + 4.
    EXPECT_EQ(device.ClearFlags.back(), 7u);
}

// ---- transforms --------------------------------------------------------------------------------------------

TEST_F(FakeTest, TransformProductsAreComputedOncePerChange)
{
    Init();
    DMatrix view = Translation(Vec3(1, 2, 3));
    DMatrix proj = MatrixPerspectiveFovLH(1.0f, 1.33f, 1.0f, 100.0f);
    DMatrix world = UniformScaling(2.0f);
    ds->SetView(view);
    ds->SetProjection(proj);
    ds->SetWorld(world);
    // Init may have computed products already, so all counts are relative to this one.
    int64_t p0 = ds->CacheStats.Products;
    DMatrix wvp = ds->GetWorldViewProj();  // view x proj, then world x that
    EXPECT_EQ(ds->CacheStats.Products, p0 + 2);
    ds->GetWorldViewProj();
    ds->GetViewProj();
    // Asking again costs nothing, because both products are still held from the first call.
    EXPECT_EQ(ds->CacheStats.Products, p0 + 2);
    EXPECT_TRUE(wvp == world * (view * proj));
    // A new world keeps view x projection.
    ds->SetWorld(IDENTITY_MATRIX);
    ds->GetWorldViewProj();
    // One more product: world x the view-projection that was kept.
    EXPECT_EQ(ds->CacheStats.Products, p0 + 3);
    // The inverse view gives the camera position.
    ds->GetInvView();
    // A view that moves the world by (1, 2, 3) belongs to a camera at (-1, -2, -3). CameraPos is
    // read after GetInvView, which fills it in.
    EXPECT_NEAR(ds->CameraPos.x, -1, 1e-5);
    EXPECT_NEAR(ds->CameraPos.z, -3, 1e-5);
    // The frustum is rebuilt only after a view or projection change.
    ds->GetFrustum();
    int64_t p1 = ds->CacheStats.Products;
    ds->SetWorld(world);
    ds->GetFrustum();
    // The frustum depends on view and projection only, so a new world must not rebuild it.
    EXPECT_EQ(ds->CacheStats.Products, p1);
    // The same matrix once more: setting it counts as a change, without a comparison against the
    // old one.
    ds->SetProjection(proj);
    ds->GetFrustum();
    EXPECT_EQ(ds->CacheStats.Products, p1 + 2);  // view x proj and its inverse
    // One for each SetWorld in this test.
    EXPECT_EQ(ds->Stats.WorldSets, 3);
}

TEST_F(FakeTest, ProjectPoint)
{
    Init(640, 480);
    ds->SetPanel(0);
    DVector out;
    float iw = 0;
    // Identity: inside on all three axes, mapped to the viewport.
    EXPECT_EQ(ds->ProjectPoint(Vec3(0.5f, 0.5f, 0.5f), &out, &IDENTITY_MATRIX, &iw, true), 7);
    // The range -1 to 1 is spread over the viewport: (0.5 + 1) / 2 x 640 is 480. The y axis points
    // down on the screen, so (1 - 0.5) / 2 x 480 is 120.
    EXPECT_FLOAT_EQ(out.x, 480);
    EXPECT_FLOAT_EQ(out.y, 120);
    EXPECT_FLOAT_EQ(iw, 1);
    // The upper edge is outside and the lower edge inside: x = 1 and z = 1 fail and y = -1 passes,
    // which leaves the bit 2 alone. The pointer for 1/w may be null.
    EXPECT_EQ(ds->ProjectPoint(Vec3(1.0f, -1.0f, 1.0f), &out, &IDENTITY_MATRIX, nullptr, false), 2);
    // Behind the camera (1/w < 0): nothing, even inside in x and y.
    DMatrix flip = IDENTITY_MATRIX;
    // With this entry w becomes -1 for every point, so 1/w is negative as it is behind a camera.
    flip._44 = -1;
    EXPECT_EQ(ds->ProjectPoint(Vec3(0, 0, -0.5f), &out, &flip, &iw, false), 0);
    EXPECT_LT(iw, 0);
}

TEST_F(FakeTest, PanelsAndGamma)
{
    Init(1920, 1080);
    ds->SetPanel(2);
    // The width of 1920 splits into three panels of 640, and panel 2 begins after the first. Panel
    // 0 stands for the whole width.
    EXPECT_EQ(device.Viewport.X, 640u);
    EXPECT_EQ(device.Viewport.Width, 640u);
    EXPECT_EQ(ds->CurrentPanel, 2);
    ds->SetPanel(0);
    EXPECT_EQ(device.Viewport.Width, 1920u);

    // 65535 x (64 / 255) to the power of 1/2 is about 32831.7, and the fraction is dropped.
    EXPECT_EQ(GammaRampValue(64, 2.0f), 32831);
    ds->SetGamma(2.0f);
    EXPECT_EQ(device.Gamma.green[64], 32831);
    EXPECT_EQ(device.Gamma.red[255], 65535);
    EXPECT_EQ(device.GammaFlags, (DWORD)D3DSGR_CALIBRATE);
    // Changed by hand in the fake, so that a ramp sent by the next call would show.
    device.Gamma.red[64] = 0;
    // A gamma of zero has no usable exponent 1/gamma, so the ramp in the device is expected to
    // stay as it is.
    ds->SetGamma(0.0f);
    EXPECT_EQ(device.Gamma.red[64], 0);
}

TEST_F(FakeTest, StatisticsCountPrimitivesAndTakeMax)
{
    Init();
    ds->DrawPrimitive(D3DPT_POINTLIST, 0, 5);
    ds->DrawPrimitive(D3DPT_LINESTRIP, 0, 3);
    ds->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    // The primitive counts are added as they are given; a strip or a fan is not turned into
    // vertices first.
    EXPECT_EQ(ds->Stats.Points, 5);
    EXPECT_EQ(ds->Stats.Lines, 3);
    EXPECT_EQ(ds->Stats.Triangles, 2);
    // The first seven fields take the larger of the two values, such as 1 and 2 giving 2. The last
    // two keep those of a, 8 and 9, although b has 100 in both.
    DStats a = {1, 9, 3, 4, 5, 6, 7, 8, 9}, b = {2, 1, 3, 8, 0, 7, 9, 100, 100};
    a.TakeMax(b);
    DStats want = {2, 9, 3, 8, 5, 7, 9, 8, 9};
    EXPECT_EQ(memcmp(&a, &want, sizeof a), 0);
}

// ---- lights --------------------------------------------------------------------------------------------------

DLight* Directional(DSpace* ds, float r, float g, float b, DVector dir)
{
    // Create takes a free slot in the device object and would return nullptr if there were none.
    // The light stays off until Enable(true), and the caller deletes it.
    DLight* l = DLight::Create(ds);
    l->Light.Type = D3DLIGHT_DIRECTIONAL;
    l->Light.Diffuse = D3DCOLORVALUE{r, g, b, 1};
    l->Light.Direction = D3DVECTOR{dir.x, dir.y, dir.z};
    // Changes to Light reach the device through this call, so it has to follow the assignments
    // above.
    l->Apply();
    return l;
}

TEST_F(FakeTest, ShaderLightsAreTheTwoBrightestDirectionalOnes)
{
    Init();
    DLight* red = Directional(ds, 1, 0, 0, Vec3(0, 0, 2));
    DLight* green = Directional(ds, 0, 1, 0, Vec3(0, -3, 0));
    DLight* green2 = Directional(ds, 0, 1, 0, Vec3(1, 0, 0));
    DLight* point = DLight::Create(ds);
    point->Light.Type = D3DLIGHT_POINT;
    // Far brighter than the others, to show that a light which is not directional is passed over.
    point->Light.Diffuse = D3DCOLORVALUE{10, 10, 10, 1};
    // Create sets a range and a constant attenuation that leave the light usable before anyone
    // fills them in.
    EXPECT_EQ(red->Light.Range, 1e10f);
    EXPECT_EQ(red->Light.Attenuation0, 1.0f);
    red->Enable(true);
    point->Enable(true);
    // Red is the only directional light switched on so far.
    EXPECT_EQ(ds->ShaderLight1, red);
    green->Enable(true);
    green2->Enable(true);
    // Green (0.7154) beats red (0.2125); of two equal greens the earlier wins.
    EXPECT_EQ(ds->ShaderLight1, green);
    EXPECT_EQ(ds->ShaderLight2, green2);
    // The registers hold the direction towards the light, so the stored direction is normalised
    // and negated.
    EXPECT_EQ(device.VsConst[41][1], 1.0f);   // -normalise(0, -3, 0)
    EXPECT_EQ(device.VsConst[44][0], -1.0f);  // -normalise(1, 0, 0)
    // Disabling a light that feeds no shader leaves the choice alone.
    int writes = device.VsConstWrites[41];
    red->Enable(false);
    // The write count is compared because a new choice would write the same direction and the
    // value alone would not show it.
    EXPECT_EQ(device.VsConstWrites[41], writes);
    delete green;  // destroying a shader light chooses again
    EXPECT_EQ(ds->ShaderLight1, green2);
    EXPECT_EQ(ds->ShaderLight2, nullptr);
    // Deleting another light must not move this one to a different slot.
    EXPECT_EQ(ds->Lights[green2->Slot], green2);
    delete red;
    delete green2;
    delete point;
    EXPECT_EQ(ds->EnabledLights->count, 0);
}

TEST_F(FakeTest, LightSlotsRunOutAtOneHundredAndZeroDirectionsPointAlongZ)
{
    Init();
    std::vector<DLight*> lights;
    for (int i = 0; i < LIGHT_SLOTS; ++i)
        lights.push_back(DLight::Create(ds));
    // With all slots taken Create reports it by nullptr, so callers have to check the result.
    EXPECT_EQ(DLight::Create(ds), nullptr);
    lights[0]->Light.Type = D3DLIGHT_DIRECTIONAL;
    // A direction of length zero cannot be normalised, so Apply replaces it with (0, 0, 1).
    lights[0]->Apply();
    EXPECT_EQ(lights[0]->Light.Direction.z, 1.0f);
    // Leaves a dangling pointer in the vector, which this test does not touch again.
    delete lights[7];
    DLight* again = DLight::Create(ds);
    ASSERT_NE(again, nullptr);
    // Slot 7 is the single free one and has to be used again.
    EXPECT_EQ(again->Slot, 7);
    // The device object destroys the lights still held.
}

TEST_F(FakeTest, AResetSendsEveryLightAndItsEnableAgain)
{
    Init();
    DLight* on = Directional(ds, 1, 0, 0, Vec3(0, 0, 1));
    DLight* off = Directional(ds, 0, 1, 0, Vec3(1, 0, 0));
    on->Enable(true);
    // The fake forgets all lights in its Reset, so what is found below was sent afterwards.
    ASSERT_TRUE(ds->Reset());
    EXPECT_TRUE(device.LightEnables[on->Slot]);
    // A light that is off may be missing in the device or be switched off there. The count comes
    // first because [] would insert an entry.
    EXPECT_FALSE(device.LightEnables.count(off->Slot) && device.LightEnables[off->Slot]);
    ASSERT_TRUE(device.LightData.count(on->Slot));
    ASSERT_TRUE(device.LightData.count(off->Slot));
    EXPECT_EQ(device.LightData[on->Slot].Diffuse.r, 1.0f);
    EXPECT_EQ(device.LightData[off->Slot].Direction.x, 1.0f);
    delete on;
    delete off;
}

TEST_F(FakeTest, ASecondLightInitKeepsItsOneSlot)
{
    Init();
    DLight* light = DLight::Create(ds);
    ASSERT_NE(light, nullptr);
    const int slot = light->Slot;
    // Create has already given the light its slot; a second Init must keep it and not take
    // another.
    EXPECT_TRUE(light->Init());
    EXPECT_EQ(light->Slot, slot);
    int held = 0;
    // Each comparison adds 0 or 1, so the sum is the number of slots that hold this light.
    for (int i = 0; i < LIGHT_SLOTS; ++i)
        held += ds->Lights[i] == light;
    EXPECT_EQ(held, 1);
    delete light;
    // No slot may keep the address of the deleted light. The pointer is only compared here, not
    // followed.
    for (int i = 0; i < LIGHT_SLOTS; ++i)
        EXPECT_NE(ds->Lights[i], light) << i;
}

TEST_F(FakeTest, ShaderMaterialConstants)
{
    Init();
    // The scene's ambient colour: red 0x33, green 0x66 and blue 0x99, which are 0.2, 0.4 and 0.6
    // of 255.
    ds->SetRenderState(D3DRS_AMBIENT, 0x80336699);
    DLight* l = Directional(ds, 0.5f, 0.5f, 0.5f, Vec3(0, 0, 1));
    l->Light.Specular = D3DCOLORVALUE{1, 0.5f, 0.25f, 1};
    l->Light.Ambient = D3DCOLORVALUE{0.1f, 0.2f, 0.3f, 0};
    // Has to come before SetShaderMaterial, whose constants are made from the light chosen for the
    // shaders.
    l->Enable(true);
    DXMaterial m = {};
    m.Diffuse = D3DCOLORVALUE{0.2f, 0.4f, 0.6f, 0.75f};
    m.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
    m.Specular = D3DCOLORVALUE{0.5f, 0.5f, 0.5f, 1};
    m.Emissive = D3DCOLORVALUE{0.01f, 0, 0, 0};
    m.Power = 12;
    ds->SetShaderMaterial(m);
    // Emissive, scene ambient and light ambient add up, with the material's ambient at 1: 0.01 +
    // 0.2 + 0.1 is 0.31. For blue it is 0.6 + 0.3.
    EXPECT_NEAR(device.VsConst[40][0], 0.01f + 0x33 / 255.0f + 0.1f, 1e-6);
    EXPECT_NEAR(device.VsConst[40][2], 0x99 / 255.0f + 0.3f, 1e-6);
    // The alpha is that of the material's diffuse colour, and the pixel shader constant repeats
    // it.
    EXPECT_EQ(device.VsConst[40][3], 0.75f);
    EXPECT_EQ(device.PsConst[0][3], 0.75f);
    // The light's diffuse times the material's: 0.5 x 0.4 for green. The specular below is 0.25 x
    // 0.5 for blue.
    EXPECT_NEAR(device.VsConst[42][1], 0.2f, 1e-6);
    EXPECT_NEAR(device.PsConst[2][2], 0.125f, 1e-6);
    // The specular power travels in the fourth component of its register.
    EXPECT_EQ(device.VsConst[50][3], 12.0f);
    // No second light: its registers keep what they held.
    EXPECT_EQ(device.VsConstWrites[45], 0);
    delete l;
}

// ---- dynamic buffers ---------------------------------------------------------------------------------------------

TEST_F(FakeTest, DynamicBufferGrowthRule)
{
    Init();
    // Starts at 100 elements of 12 bytes; the four switches are static, dynamic, discard and
    // write-only.
    DDynVertexBuffer* d = DDynVertexBuffer::Create(ds, 100, D3DFVF_XYZ, 12, false, true, false, false);
    ASSERT_TRUE(d->Reserve(100));
    EXPECT_EQ(d->Capacity, 100);
    d->GrowthStep = 300;
    ASSERT_TRUE(d->Reserve(150));
    // The buffer grows by at least the step: 100 + 300 is 400, although 150 would have done.
    EXPECT_EQ(d->Capacity, 400);
    EXPECT_EQ(d->Used, 150);
    ASSERT_TRUE(d->Reserve(1000));
    // 400 + 300 is less than the 1000 wanted, so the request itself decides.
    EXPECT_EQ(d->Capacity, 1000);
    ASSERT_TRUE(d->Reserve(20));
    EXPECT_EQ(d->Used, 1000);  // the used count only grows
    EXPECT_EQ(d->Buffer->Desc.Usage, (DWORD)D3DUSAGE_DYNAMIC);
    delete d;
}

TEST_F(FakeTest, DynamicBufferFlagRules)
{
    Init();
    // Static overrules the other switches. Discard and write-only count only for a dynamic buffer,
    // and discard brings write-only with it, because the old contents are given up anyway.
    struct Case {
        bool Static, Dynamic, Discard, WriteOnly;
        bool WantDynamic, WantDiscard, WantWriteOnly;
    } cases[] = {
        {true, true, true, true, false, false, false},
        {false, true, true, false, true, true, true},
        {false, true, false, true, true, false, true},
        {false, false, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        DDynIndexBuffer* d = DDynIndexBuffer::Create(ds, 10, c.Static, c.Dynamic, c.Discard, c.WriteOnly);
        EXPECT_EQ(d->Dynamic, c.WantDynamic);
        EXPECT_EQ(d->Discard, c.WantDiscard);
        EXPECT_EQ(d->WriteOnly, c.WantWriteOnly);
        ASSERT_TRUE(d->Reserve(4));
        DWORD usage = (c.WantDynamic ? D3DUSAGE_DYNAMIC : 0) | (c.WantWriteOnly ? D3DUSAGE_WRITEONLY : 0);
        EXPECT_EQ(d->Buffer->Desc.Usage, usage);
        // Any usage flag puts the buffer in the default pool and so on the list of things to
        // release before a reset; without one it is managed.
        EXPECT_EQ(d->Buffer->Desc.Pool, usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
        delete d;
    }
}

TEST_F(FakeTest, DynamicBufferGrowthCopiesUnlessDiscarding)
{
    Init();
    for (bool discard : {false, true}) {
        DDynVertexBuffer* d = DDynVertexBuffer::Create(ds, 2, D3DFVF_XYZ, 4, false, true, discard, false);
        // An element is 4 bytes here, so one uint32_t is one vertex.
        uint32_t* p = (uint32_t*)d->LockRange(0, 2);
        ASSERT_NE(p, nullptr);
        p[0] = 11;
        p[1] = 22;
        // Discard is asked for only when the old contents may go.
        EXPECT_EQ(static_cast<FakeVB*>(d->Buffer->Buffer)->LastLockFlags, discard ? (DWORD)D3DLOCK_DISCARD : 0u);
        uint32_t* q = (uint32_t*)d->LockRange(2, 3);  // grows to 5, still locked afterwards
        ASSERT_NE(q, nullptr);
        // q points at element 2, so two back is the start of the new memory. The old p belongs to
        // the buffer that was replaced and must not be used any more.
        uint32_t* base = q - 2;
        // Fresh fake memory is all zeros, so 11 and 22 can only be there by copying.
        EXPECT_EQ(base[0], discard ? 0u : 11u);
        EXPECT_EQ(base[1], discard ? 0u : 22u);
        EXPECT_EQ(d->Used, 5);
        EXPECT_EQ(d->Capacity, 5);
        d->Unlock();
        // Cleared by Unlock, so a stale address cannot be taken for a lock that is still held.
        EXPECT_EQ(d->LockPointer, nullptr);
        delete d;
    }
}

TEST_F(FakeTest, DynamicBufferFailedLockKeepsTheOldBuffer)
{
    Init();
    DDynVertexBuffer* d = DDynVertexBuffer::Create(ds, 4, D3DFVF_XYZ, 12, false, true, false, false);
    ASSERT_NE(d->LockRange(0, 4), nullptr);
    d->Unlock();
    DVertexBuffer* old = d->Buffer;
    device.FailLocks = true;
    // Eight elements need a larger buffer, whose lock fails. The old buffer and its capacity must
    // survive that, so the data already written is kept.
    EXPECT_EQ(d->LockRange(4, 4), nullptr);
    EXPECT_EQ(d->Buffer, old);
    EXPECT_EQ(d->Capacity, 4);
    EXPECT_FALSE(d->Lock());
    device.FailLocks = false;
    // Out-of-range requests are refused without touching the device.
    EXPECT_EQ(d->LockRange(-1, 2), nullptr);
    // 0x7FFFFFF0 + 0x20 is 0x80000010, more than a signed 32-bit number can hold, so the sum must
    // not be trusted unchecked.
    EXPECT_EQ(d->LockRange(0x7FFFFFF0, 0x20), nullptr);
    EXPECT_FALSE(d->Reserve(0x7FFFFFFF));  // 12 x that does not fit a buffer
    // Gives up the buffer but keeps the settings, so the next lock makes a new one at the starting
    // size of 4 even though a single element is wanted.
    d->Reset();
    EXPECT_EQ(d->Buffer, nullptr);
    EXPECT_EQ(d->Capacity, 0);
    EXPECT_NE(d->LockRange(0, 1), nullptr);
    EXPECT_EQ(d->Capacity, 4);
    delete d;
}

// ---- screenshots ----------------------------------------------------------------------------------------------------

TEST_F(FakeTest, ScreenshotRequestNamesAFileAndWritesNone)
{
    Init();
    std::string folder = HsScratchFolder("shots");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    // The screenshot name is relative, so the current folder decides where it ends up; here that
    // is the scratch folder.
    SetCurrentDirectoryA(folder.c_str());
    char name[128];
    ds->RequestScreenshot(name, sizeof name);
    std::string n = name;
    EXPECT_EQ(n.rfind("screenshots\\orvik shot ", 0), 0u) << n;
    // Date and time differ from run to run, so only the length is compared, with sample digits in
    // their place.
    EXPECT_EQ(n.size(), strlen("screenshots\\orvik shot 0101 000000.bmp")) << n;
    EXPECT_EQ(n.substr(n.size() - 4), ".bmp");
    DWORD attributes = GetFileAttributesA("screenshots");
    // The request makes the folder at once, while the picture itself is not written yet.
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(HsFileExists(name));
    // The current folder belongs to the whole process, so it is put back for later tests, and only
    // after the checks with relative names.
    SetCurrentDirectoryA(previous);
}

} // namespace
