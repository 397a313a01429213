// The Direct3D 9 forms of the device calls whose shape differs between the
// back ends: the creation entry, the shader set's creation, binding and
// release, sampler states and the fixed-function vertex format.  Direct3D 9
// keeps a vertex declaration next to each vertex shader and has sampler
// states of its own; d3d8/dspace8.cpp is the Direct3D 8 counterpart.
#include "dspace.h"

static DXDirect3D* CreateDirect3DDefault()
{
    return CreateDirect3DWith(Direct3DCreate9);
}
DCreateDirect3DFn CreateDirect3D = CreateDirect3DDefault;

void DSpace::CreateShaders()
{
    if (!Shader11)
        return;
    BuildShaderTables();
    for (int i = 0; i < VERTEX_SHADER_COUNT; ++i) {
        if (i == 16 && !Shader20)
            break;
        if (!VertexShaderD[i].Func)
            continue;
        DXCHECK(Device->CreateVertexDeclaration(VertexShaderD[i].Decl, VertexDecls + i));
        DXCHECK(Device->CreateVertexShader(VertexShaderD[i].Func, VertexShaders + i));
    }
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i) {
        if (i == 15 && !Shader20)
            break;
        if (!PixelShaderD[i])
            continue;
        DXCHECK(Device->CreatePixelShader(PixelShaderD[i], PixelShaders + i));
    }
}

void DSpace::ReleaseShaders()
{
    for (int i = 0; i < VERTEX_SHADER_COUNT; ++i) {
        if (VertexDecls[i])
            VertexDecls[i]->Release();
        if (VertexShaders[i])
            VertexShaders[i]->Release();
        VertexDecls[i] = nullptr;
        VertexShaders[i] = nullptr;
    }
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i) {
        if (PixelShaders[i])
            PixelShaders[i]->Release();
        PixelShaders[i] = nullptr;
    }
}

void DSpace::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value)
{
    ++CacheStats.StateSets;
    if (sampler < SAMPLERS && (unsigned)state < SAMPLER_STATE_CACHE) {
        if (SamplerStateKnown[sampler][state] && SamplerStates[sampler][state] == value)
            return;
        SamplerStates[sampler][state] = value;
        SamplerStateKnown[sampler][state] = 1;
    }
    ++CacheStats.StatesPassed;
    Device->SetSamplerState(sampler, state, value);
}

void DSpace::SetFVF(DWORD fvf)
{
    ++CacheStats.StateSets;
    if (CurVertexShader != -1) {
        Device->SetVertexDeclaration(nullptr);
        Device->SetVertexShader(nullptr);
        CurVertexShader = -1;
        CurFVF = 0;
    }
    if (fvf == CurFVF && fvf != 0)
        return;
    ++CacheStats.StatesPassed;
    Device->SetFVF(fvf);
    CurFVF = fvf;
}

void DSpace::SetVertexShader(int index)
{
    ++CacheStats.StateSets;
    if (index < 0 || index >= VERTEX_SHADER_COUNT)
        index = -1;
    if (index == CurVertexShader)
        return;
    ++CacheStats.StatesPassed;
    Device->SetVertexDeclaration(index >= 0 ? VertexDecls[index] : nullptr);
    Device->SetVertexShader(index >= 0 ? VertexShaders[index] : nullptr);
    CurVertexShader = index;
    CurFVF = 0;  // the declaration replaced the vertex format
}

void DSpace::SetPixelShader(int index)
{
    ++CacheStats.StateSets;
    if (index < 0 || index >= PIXEL_SHADER_COUNT)
        index = -1;
    if (index == CurPixelShader)
        return;
    ++CacheStats.StatesPassed;
    Device->SetPixelShader(index >= 0 ? PixelShaders[index] : nullptr);
    CurPixelShader = index;
}

