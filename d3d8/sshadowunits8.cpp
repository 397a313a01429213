// The shadow map's compare units measured on the Direct3D 8 device (see
// sshadowunits.h).  The map's depth is cleared to 0.5, and three one-pixel
// quads are drawn into a small target through the shadow pass's own
// programs (vertex shader 6, pixel shader 6, the map on stage 1), each with
// a constant shadow-map coordinate (0.5, 0.5, z):
//   z = 0.25               lit in either units (the control of "lit")
//   z = 0.75               lit in 24-bit units (far below 0.5 x 2^24),
//                          in shadow in 0-to-1 units (behind 0.5)
//   z = 0.75 x (2^24 - 1)  in shadow in either units (a device that clamps
//                          the coordinate to 1 compares 1 with 0.5)
// The pass writes white x (1 - the compare), so lit reads black and in
// shadow white.  Only when both controls come out as they must does the
// middle quad decide.
#include "sshadowunits.h"

#include <cstdint>

namespace {

const int TARGET_SIZE = 4;  // the target's pixels a side; quad i covers pixel (i, 0)
const float CASE_DEPTHS[3] = {0.25f, 0.75f, 0.75f * 16777215.0f};

// The 56-byte vertex of vertex shader 6: position, normal, texture
// coordinates, tangent, binormal.
struct ShadowVertex {
    float x, y, z, nx, ny, nz, u, v, tx, ty, tz, bx, by, bz;
};

// The render states the draw changes, saved and put back.
const D3DRENDERSTATETYPE SAVED_STATES[] = {
    D3DRS_ZENABLE,          D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE,
    D3DRS_FOGENABLE,        D3DRS_CULLMODE,     D3DRS_STENCILENABLE,    D3DRS_COLORWRITEENABLE,
};
const int STATE_COUNT = (int)(sizeof SAVED_STATES / sizeof SAVED_STATES[0]);

// The red channel of pixels 0 to 2 of the first row of `target`, or false.
bool ReadCases(DSpace* ds, DXSurface* target, int red[3])
{
    DXSurface* copy = nullptr;
    if (FAILED(DXCreateSystemSurface(ds->Device, TARGET_SIZE, TARGET_SIZE, D3DFMT_X8R8G8B8, &copy)) || !copy)
        return false;
    bool ok = false;
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(DXCopyToSystemSurface(ds->Device, target, copy)) &&
        SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        const uint32_t* row = (const uint32_t*)lr.pBits;
        for (int i = 0; i < 3; ++i)
            red[i] = (int)((row[i] >> 16) & 0xFF);
        copy->UnlockRect();
        ok = true;
    }
    copy->Release();
    return ok;
}

bool DrawCases(DSpace* ds, DXTexture* map, DXSurface* targetC, DXSurface* targetZ, DXSurface* target)
{
    DXDevice* d = ds->Device;
    if (FAILED(d->SetRenderTarget(targetC, targetZ)) || FAILED(d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0)))
        return false;
    // No depth surface: the map is sampled, not tested against.
    if (FAILED(d->SetRenderTarget(target, nullptr)) ||
        FAILED(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0)))
        return false;

    ds->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    ds->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    ds->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    ds->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ds->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    ds->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    ds->SetTexCoordIndex(1, 1);
    ds->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    ds->SetVertexShader(6);
    ds->SetPixelShader(6);
    ds->SetTexture(1, (DXBaseTexture*)map);
    // Positions straight to clip space; the colour white.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    ds->SetVertexShaderConstant(14, identity, 4);
    ds->SetVertexShaderConstant(40, white, 1);
    // The stream is left empty, as DrawPrimitiveUP leaves it.
    ds->SetStreamSource(0, nullptr, 0);

    const ShadowVertex quad[4] = {
        {-1, 1, 0.5f, 0, 0, -1, 0, 0, 1, 0, 0, 0, 1, 0},
        {1, 1, 0.5f, 0, 0, -1, 1, 0, 1, 0, 0, 0, 1, 0},
        {-1, -1, 0.5f, 0, 0, -1, 0, 1, 1, 0, 0, 0, 1, 0},
        {1, -1, 0.5f, 0, 0, -1, 1, 1, 1, 0, 0, 0, 1, 0},
    };
    bool began = !ds->InScene && SUCCEEDED(d->BeginScene());
    bool drawn = began || ds->InScene;
    for (int i = 0; i < 3 && drawn; ++i) {
        DXViewport vp = {(DWORD)i, 0, 1, 1, 0.0f, 1.0f};
        // Whatever the vertex, the coordinate is (0.5, 0.5, z, 1).
        const float rows[16] = {0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, CASE_DEPTHS[i], 0, 0, 0, 1};
        ds->SetVertexShaderConstant(25, rows, 4);
        drawn = SUCCEEDED(d->SetViewport(&vp)) &&
                SUCCEEDED(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ShadowVertex)));
    }
    if (began)
        d->EndScene();
    ds->SetTexture(1, nullptr);
    return drawn;
}

}  // namespace

SShadowUnits MeasureShadowUnits(DSpace* ds, DXTexture* map, DXSurface* targetC, DXSurface* targetZ)
{
    if (!ds || !ds->Device || !map || !targetC || !targetZ || !ds->Shader11 || !ds->VertexShaders[6] ||
        !ds->PixelShaders[6])
        return SHADOW_UNITS_UNKNOWN;
    DXDevice* d = ds->Device;
    DXSurface* target = nullptr;
    if (FAILED(ds->CreateRenderTarget(TARGET_SIZE, TARGET_SIZE, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &target)) || !target)
        return SHADOW_UNITS_UNKNOWN;

    // What the draw changes, to be put back.
    DXSurface *savedColor = nullptr, *savedDepth = nullptr;
    d->GetRenderTarget(&savedColor);
    d->GetDepthStencilSurface(&savedDepth);
    DXViewport savedViewport;
    d->GetViewport(&savedViewport);
    DWORD states[STATE_COUNT];
    for (int i = 0; i < STATE_COUNT; ++i)
        ds->GetRenderState(SAVED_STATES[i], &states[i]);
    DWORD texCoordIndex = 1, transformFlags = D3DTTFF_DISABLE;
    d->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &texCoordIndex);
    d->GetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, &transformFlags);
    float vertexConstants[9][4] = {};
    d->GetVertexShaderConstant(14, vertexConstants[0], 4);
    d->GetVertexShaderConstant(25, vertexConstants[4], 4);
    d->GetVertexShaderConstant(40, vertexConstants[8], 1);
    int vertexShader = ds->CurVertexShader, pixelShader = ds->CurPixelShader;

    int red[3] = {128, 128, 128};
    bool measured = DrawCases(ds, map, targetC, targetZ, target) && ReadCases(ds, target, red);

    d->SetRenderTarget(savedColor, savedDepth);
    if (savedColor)
        savedColor->Release();
    if (savedDepth)
        savedDepth->Release();
    d->SetViewport(&savedViewport);
    for (int i = 0; i < STATE_COUNT; ++i)
        ds->SetRenderState(SAVED_STATES[i], states[i]);
    ds->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, texCoordIndex);
    ds->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, transformFlags);
    ds->SetVertexShaderConstant(14, vertexConstants[0], 4);
    ds->SetVertexShaderConstant(25, vertexConstants[4], 4);
    ds->SetVertexShaderConstant(40, vertexConstants[8], 1);
    ds->SetVertexShader(vertexShader >= -1 ? vertexShader : -1);
    ds->SetPixelShader(pixelShader >= -1 ? pixelShader : -1);
    target->Release();

    auto lit = [](int r) { return r < 64; };
    auto dark = [](int r) { return r > 191; };
    if (!measured || !lit(red[0]) || !dark(red[2]) || !(lit(red[1]) || dark(red[1])))
        return SHADOW_UNITS_UNKNOWN;
    return dark(red[1]) ? SHADOW_UNITS_UNIT : SHADOW_UNITS_DEPTH24;
}
