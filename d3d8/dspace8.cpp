// The Direct3D 8 forms of the device calls whose shape differs between the
// back ends (dspace9.cpp holds the Direct3D 9 ones): the creation entry, the
// shader set's creation, binding and release, sampler states and the
// fixed-function vertex format.
//
// There is no import library for d3d8.dll: the library and its
// Direct3DCreate8 are looked up at run time, and a missing library or
// export fails the same way as a Direct3DCreate8 that returns null (the
// device object's creation assertion), so the user sees one report.
//
// Direct3D 8 shaders are 32-bit handles and the declaration is given when
// the vertex shader is made.  A handle of 0 is never bound as a shader: for
// a vertex shader, 0 is not a valid argument at all (the argument is
// otherwise an FVF code), so an index whose shader was never made selects
// no shader and the next SetFVF passes its format; for a pixel shader 0 is
// Direct3D 8's "no pixel shader", used only to unbind.
//
// Shared code names sampler states by their Direct3D 9 numbers.  They become
// texture-stage states here; the three Direct3D 9 sampler states that have
// no Direct3D 8 counterpart (sRGB reads, the element index and the
// displacement-map offset) and samplers above the eight texture stages are
// refused: they never reach the device.
#include "dspace.h"

DXDirect3D* LoadDirect3D8(const char* library, const char* entry)
{
    HMODULE module = LoadLibraryA(library);
    if (!module)
        return nullptr;
    DDirect3DCreateFn create = (DDirect3DCreateFn)(void*)GetProcAddress(module, entry);
    if (!create) {
        FreeLibrary(module);
        return nullptr;
    }
    // The library stays loaded for the life of the process: the interface
    // it made may outlive any one device object.
    return CreateDirect3DWith(create);
}

static DXDirect3D* CreateDirect3DDefault()
{
    return LoadDirect3D8("d3d8.dll", "Direct3DCreate8");
}
DCreateDirect3DFn CreateDirect3D = CreateDirect3DDefault;

void DSpace::CreateShaders()
{
    if (!Shader11)
        return;
    BuildShaderTables();
    for (int i = 0; i < VERTEX_SHADER_COUNT; ++i) {
        if (!VertexShaderD[i].Func)
            continue;
        DXCheck(Device->CreateVertexShader(VertexShaderD[i].Decl, VertexShaderD[i].Func, VertexShaders + i, 0),
                "Device->CreateVertexShader(VertexShaderD[i].Decl, VertexShaderD[i].Func, VertexShaders + i, 0)",
                __FILE__, __LINE__);
    }
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i) {
        if (!PixelShaderD[i])
            continue;
        DXCheck(Device->CreatePixelShader(PixelShaderD[i], PixelShaders + i),
                "Device->CreatePixelShader(PixelShaderD[i], PixelShaders + i)", __FILE__, __LINE__);
    }
}

void DSpace::ReleaseShaders()
{
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i) {
        if (PixelShaders[i] && Device)
            Device->DeletePixelShader(PixelShaders[i]);
        PixelShaders[i] = 0;
    }
    for (int i = 0; i < VERTEX_SHADER_COUNT; ++i) {
        if (VertexShaders[i] && Device)
            Device->DeleteVertexShader(VertexShaders[i]);
        VertexShaders[i] = 0;
    }
}

// The Direct3D 8 texture-stage state of a Direct3D 9 sampler state, 0 for
// the ones Direct3D 8 does not have.
DWORD StageStateOfSamplerState(DWORD state)
{
    switch (state) {
    case D3DSAMP_ADDRESSU: return D3DTSS_ADDRESSU;            // 13
    case D3DSAMP_ADDRESSV: return D3DTSS_ADDRESSV;            // 14
    case D3DSAMP_ADDRESSW: return D3DTSS_ADDRESSW;            // 25
    case D3DSAMP_BORDERCOLOR: return D3DTSS_BORDERCOLOR;      // 15
    case D3DSAMP_MAGFILTER: return D3DTSS_MAGFILTER;          // 16
    case D3DSAMP_MINFILTER: return D3DTSS_MINFILTER;          // 17
    case D3DSAMP_MIPFILTER: return D3DTSS_MIPFILTER;          // 18
    case D3DSAMP_MIPMAPLODBIAS: return D3DTSS_MIPMAPLODBIAS;  // 19
    case D3DSAMP_MAXMIPLEVEL: return D3DTSS_MAXMIPLEVEL;      // 20
    case D3DSAMP_MAXANISOTROPY: return D3DTSS_MAXANISOTROPY;  // 21
    default: return 0;
    }
}

// One wrapper serves both kinds: the mapped state goes through the
// texture-stage cache.
void DSpace::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value)
{
    DWORD stageState = StageStateOfSamplerState((DWORD)state);
    if (!stageState || sampler >= TEXTURE_STAGES) {
        ++CacheStats.StateSets;
        return;
    }
    SetTextureStageState(sampler, (D3DTEXTURESTAGESTATETYPE)stageState, value);
}

// A vertex-shader argument that is an FVF code selects the fixed-function
// pipeline.  0 is no format: it is remembered as "none" and not passed.
void DSpace::SetFVF(DWORD fvf)
{
    ++CacheStats.StateSets;
    if (CurVertexShader == -1 && fvf == CurFVF && fvf != 0)
        return;
    CurVertexShader = -1;
    CurFVF = 0;
    if (fvf == 0)
        return;
    ++CacheStats.StatesPassed;
    Device->SetVertexShader(fvf);
    CurFVF = fvf;
}

void DSpace::SetVertexShader(int index)
{
    ++CacheStats.StateSets;
    if (index < 0 || index >= VERTEX_SHADER_COUNT || !VertexShaders[index])
        index = -1;
    if (index == CurVertexShader)
        return;
    CurVertexShader = index;
    if (index < 0) {
        // Nothing to bind: the next SetFVF selects the fixed-function
        // pipeline with its format.
        CurFVF = 0;
        return;
    }
    ++CacheStats.StatesPassed;
    Device->SetVertexShader(VertexShaders[index]);
    CurFVF = 0;  // the shader replaced the vertex format
}

void DSpace::SetPixelShader(int index)
{
    ++CacheStats.StateSets;
    if (index < 0 || index >= PIXEL_SHADER_COUNT || !PixelShaders[index])
        index = -1;
    if (index == CurPixelShader)
        return;
    ++CacheStats.StatesPassed;
    Device->SetPixelShader(index >= 0 ? PixelShaders[index] : 0);
    CurPixelShader = index;
}
