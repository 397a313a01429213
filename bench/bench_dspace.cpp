// Replays the calls of a typical frame through DS and prints what the state
// caches absorb, how many products and inverses were computed and the CPU
// time per frame.
//
// The frame: a view and projection, a frustum, then 300 objects, each with
// its world matrix, a culling projection, shader transforms, material and
// shader, two textures, blend, depth, stage and sampler states, streams
// and one indexed draw; a quarter of them are translucent.  It runs twice:
// against a null device (every call returns at once: the time is DS's own)
// and against the real Direct3D 9 device under Wine (the time includes the
// device's own work).
#include "dspace.h"
#include "dsettings.h"
#include "fake_d3d9_base.h"

#include <cstdio>
#include <cstring>

namespace {

// The same synthetic frame is replayed through DSpace on two devices, and the cache counters and
// elapsed time are turned into per-frame figures. For the first run a replaced creation hook makes
// DSpace's Init receive stub objects that live on main's stack; the second run uses a window, real
// buffers and textures. Each run plays one frame before its counters are zeroed, so first-time
// state sets stay out of the result. The hook must be put back between the runs.
struct NullSurface : FakeDirect3DSurface9Base {
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
};

struct NullDevice : FakeDirect3DDevice9Base {
    NullSurface Depth;
    D3DCAPS9 Caps = {};
    int64_t Calls = 0;
    // Both GetDeviceCaps stubs, here and in NullD3D, answer from this one struct, so adapter and
    // device report the same limits.
    NullDevice()
    {
        Caps.MaxTextureBlendStages = 8;
        Caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        Caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
        Caps.MaxTextureWidth = Caps.MaxTextureHeight = 4096;
    }
    // Nothing is freed on release: the object belongs to main's stack frame and must outlive the
    // DSpace that uses it.
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** out) override
    {
        *out = &Depth;
        // No reference is added for the caller, which matches a surface whose Release does
        // nothing.
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* c) override
    {
        *c = Caps;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE, DWORD) override
    {
        ++Calls;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override
    {
        ++Calls;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override
    {
        ++Calls;
        return D3D_OK;
    }
    // Creation fails and the output is cleared, so a caller never sees a stale pointer.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** out,
                                                 HANDLE*) override
    {
        *out = nullptr;
        return D3DERR_INVALIDCALL;
    }
};

struct NullD3D : FakeDirect3D9Base {
    // Must be set before DSpace's Init, because GetDeviceCaps reads through it without a check.
    NullDevice* Device = nullptr;
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* m) override
    {
        *m = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* c) override
    {
        *c = Device->Caps;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                           IDirect3DDevice9** out) override
    {
        *out = Device;
        return D3D_OK;
    }
};

// The creation hook takes no arguments, so the object it returns has to be reachable through a
// global.
NullD3D* Null;
DXDirect3D* CreateNull() { return Null; }

// 14 floats, 56 bytes; Frame passes this size as the stream stride.
struct MeshVertex {
    float p[3], n[3], uv[2], t[3], b[3];
};

const int OBJECTS = 300;

// One frame's calls.  `vb`/`ib`/`textures` may be null (null device).
void Frame(DSpace* ds, DVertexBuffer* vb, DIndexBuffer* ib, DXBaseTexture* const* textures, int frame)
{
    // Zeroed here each frame, so after a run Stats describes the last frame alone, while
    // CacheStats keeps adding up over all of them.
    ds->Stats = DStats{};
    // The camera moves back 0.01 per frame (z is -11 at frame 100), so the view differs each time
    // and results derived from it cannot carry over from the previous frame.
    DMatrix view = MatrixLookAtLH(Vec3(0, 2, -10 - 0.01f * frame), Vec3(0, 0, 0), Vec3(0, 1, 0));
    ds->SetView(view);
    ds->SetProjection(MatrixPerspectiveFovLH(0.8f, 1.33f, 1.0f, 1000.0f));
    ds->GetFrustum();
    DXMaterial material = {};
    material.Diffuse = D3DCOLORVALUE{0.8f, 0.8f, 0.8f, 1};
    material.Power = 8;
    for (int i = 0; i < OBJECTS; ++i) {
        bool translucent = i % 4 == 3;
        // A grid of 20 columns and 15 rows: object 45 goes to x = -5, z = 2. No two objects share
        // a world matrix.
        ds->SetWorld(Translation(Vec3((float)(i % 20) - 10, 0, (float)(i / 20))));
        DVector screen;
        ds->ProjectPoint(Vec3(0, 0, 0), &screen, nullptr, nullptr, true);
        ds->SetShaderTransforms();
        if (i % 10 == 0)
            ds->SetShaderMaterial(material);
        // The shader order is 2, 1, 1, 2, 1, 1, so two objects in three bring a change and the
        // third repeats the last value.
        ds->SetVertexShader(i % 3 == 0 ? 2 : 1);
        ds->SetPixelShader(translucent ? 1 : 0);
        // With real textures neighbouring objects always differ here; in the null run every call
        // passes null, so the two runs stress this path differently.
        ds->SetTexture(0, textures ? textures[i % 4] : nullptr);
        ds->SetTexture(1, nullptr);
        // Blend and depth arguments switch at object 3 and back at object 4, twice in every four
        // objects.
        ds->SetBlendPreset(translucent ? 1 : 0);
        ds->SetZBuffer(true, !translucent);
        // From here to the fog state the arguments are the same for every object, which gives the
        // caches repeated sets to absorb.
        ds->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        ds->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
        ds->DisableStage(1);
        ds->SetFilter(0, -1);
        ds->SetAddress(0, D3DTADDRESS_WRAP);
        ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
        ds->SetStreamSource(0, vb, sizeof(MeshVertex));
        ds->SetIndices(ib);
        // The null run has no vertex buffer and so issues no draw.
        if (vb)
            ds->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2);
    }
}

double Seconds()
{
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return (double)c.QuadPart / (double)f.QuadPart;
}

void Report(const char* name, DSpace* ds, int frames, double seconds)
{
    const DCacheStats& s = ds->CacheStats;
    // With 6,000 sets of which 1,500 reach the device, 75% are absorbed. The test avoids dividing
    // by zero when nothing was set.
    double absorbed = s.StateSets ? 100.0 * (double)(s.StateSets - s.StatesPassed) / (double)s.StateSets : 0;
    printf("%-12s frames %d  state sets/frame %.0f  passed to device/frame %.0f  absorbed %.1f%%\n", name, frames,
           (double)s.StateSets / frames, (double)s.StatesPassed / frames, absorbed);
    // WorldSets is printed undivided because Frame restarts it; Products covers the whole run and
    // is divided by frames.
    printf("%-12s products+inverses/frame %.1f  world sets/frame %d  CPU time/frame %.1f us\n", name,
           (double)s.Products / frames, ds->Stats.WorldSets, seconds / frames * 1e6);
}

} // namespace

int main()
{
    Settings = DefaultSettings;
    const int FRAMES = 500;

    // Null device: the cost of DS alone.
    {
        NullDevice device;
        NullD3D d3d;
        d3d.Device = &device;
        Null = &d3d;
        // Kept for restoring below: otherwise the second run would be handed a pointer to stack
        // objects that are gone by then.
        DCreateDirect3DFn previous = CreateDirect3D;
        CreateDirect3D = CreateNull;
        DSpace* ds = new DSpace;
        DS = ds;
        ds->Init(nullptr, 0, 1024, 768, DM_WINDOW, true);
        Frame(ds, nullptr, nullptr, nullptr, 0);
        ds->CacheStats = DCacheStats{};
        double t0 = Seconds();
        for (int f = 0; f < FRAMES; ++f)
            Frame(ds, nullptr, nullptr, nullptr, f);
        double t = Seconds() - t0;
        Report("null device", ds, FRAMES, t);
        delete ds;
        CreateDirect3D = previous;
    }

    // The real device under Wine.
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "HsBenchWindow";
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, wc.lpszClassName, "bench", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                      nullptr, wc.hInstance, nullptr);
        DSpace* ds = new DSpace;
        DS = ds;
        ds->Init(window, 0, 320, 240, DM_WINDOW, true);
        // All four vertices are zero, so both triangles are degenerate and cover no pixels; the
        // draw costs submission, not filling.
        MeshVertex v[4] = {};
        const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        DVertexBuffer* vb = ds->CreateVertexBuffer(0, sizeof(MeshVertex), 4, v, 0, D3DPOOL_MANAGED);
        DIndexBuffer* ib = ds->CreateIndexBuffer(6, idx, 0, D3DPOOL_MANAGED);
        // Starts as nulls so that the release loop can skip a texture that was not created.
        DXTexture* textures[4] = {};
        for (DXTexture*& t : textures)
            ds->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
        const int REAL_FRAMES = 100;
        ds->BeginScene(true);
        Frame(ds, vb, ib, (DXBaseTexture* const*)textures, 0);
        ds->EndScene();
        ds->CacheStats = DCacheStats{};
        double t0 = Seconds();
        for (int f = 0; f < REAL_FRAMES; ++f) {
            ds->BeginScene(true);
            Frame(ds, vb, ib, (DXBaseTexture* const*)textures, f);
            ds->EndScene();
            // Inside the timed span, so any waiting in Present adds to the time per frame.
            ds->Present();
        }
        double t = Seconds() - t0;
        Report("Wine d3d9", ds, REAL_FRAMES, t);
        for (DXTexture* tex : textures)
            if (tex)
                tex->Release();
        // Direct3D 9 keeps its own reference to a bound texture, so clearing the stages lets go of
        // those still bound before the device is torn down.
        for (DWORD s = 0; s < 8; ++s)
            ds->SetTexture(s, nullptr);
        vb->Release();
        ib->Release();
        delete ds;
        DestroyWindow(window);
    }
    return 0;
}
