// Mesh drawing shared by both back ends: the base state every render mode
// starts from (DMeshLod::ResetStates), the walk over a group's opaque or
// transparent surfaces with its repeat into the glow target, the group
// choice of a part and the check markers, and the small helpers the
// surface draws use.  The surface and group draws themselves differ: the
// Direct3D 9 ones (dmeshdraw9.cpp) draw a surface in one pass with the
// shader model 2.0 programs, the Direct3D 8 ones (d3d8/dmeshdraw8.cpp) in
// several passes with the shader model 1.1 set.
#include "dmeshdraw.h"

#include "ddynres.h"
#include "dspace.h"
#include "dtexture.h"

#include <cstring>

static_assert(sizeof(DMeshMaterial) == sizeof(DXMaterial), "the mesh material is a device material");


bool ShaderDrawing(const DMesh* m)
{
    return DS->Shader11 && m->Detailed && m->VertexFormat == FVF_MESH;
}

void SetSurfaceAddress(DWORD sampler, const DMeshSurface* s)
{
    DS->SetSamplerState(sampler, D3DSAMP_ADDRESSU, (DWORD)s->AddressU);
    DS->SetSamplerState(sampler, D3DSAMP_ADDRESSV, (DWORD)s->AddressV);
}

bool AnySpecular(const DXMaterial& m)
{
    return m.Specular.r > 0.01f || m.Specular.g > 0.01f || m.Specular.b > 0.01f;
}

// c6: the self-illumination colour where the texture's alpha is low.
void SetSelfIllumination(const DMeshSurface* s, bool blended)
{
    float lamp = s->Mesh->LampLevel;
    float c6[4] = {0, 0, 0, 0};
    if (!blended) {
        c6[0] = s->ColorScale[0] * lamp;
        c6[1] = s->ColorScale[1] * lamp;
        c6[2] = s->ColorScale[2] * lamp;
        c6[3] = s->ColorScale[3];
    }
    DS->SetPixelShaderConstant(6, c6, 1);
}

void DMeshLod::ResetStates()
{
    DS->SetPixelShader(-1);
    DS->DisableStage(0);
    DS->DisableStage(1);
    DS->SetAddress(0, D3DTADDRESS_CLAMP);
    DS->SetAddress(1, D3DTADDRESS_CLAMP);
    DS->SetTexCoordIndex(1, 1);
    DS->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    DS->DisableStage(2);
    DS->DisableStage(3);
    DS->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    DS->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    DS->SetRenderState(D3DRS_ZWRITEENABLE, SavedZWrite);
    DS->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
}

void DMeshLod::DrawSurfaces(bool lit, bool shader, bool transparent, int* lastMode)
{
    // The shadowed pass draws with the first shader light switched off.
    // The light goes to the device directly: DLight::Apply would choose
    // the shader lights again and make the dark light the second one.
    DLight* light = Mesh->ShadowedPass ? DS->ShaderLight1 : nullptr;
    D3DCOLORVALUE diffuse = {}, specular = {};
    if (light) {
        diffuse = light->Light.Diffuse;
        specular = light->Light.Specular;
        light->Light.Diffuse = {0, 0, 0, diffuse.a};
        light->Light.Specular = {0, 0, 0, specular.a};
        DS->Device->SetLight(light->Slot, &light->Light);
    }
    DMeshSurface* first = transparent ? FirstTransparent : Surfaces.head;
    DMeshSurface* end = transparent ? nullptr : FirstTransparent;
    for (DMeshSurface* s = first; s && s != end; s = s->next)
        s->Draw(lit, shader, 1, false, lastMode);
    if (lit && MeshGlowTarget && Mesh->GlowFlag) {
        MeshGlowTarget->Begin();
        DWORD fog = 0;
        DS->GetRenderState(D3DRS_FOGCOLOR, &fog);
        DS->SetRenderState(D3DRS_FOGCOLOR, 0);
        for (DMeshSurface* s = first; s && s != end; s = s->next)
            s->Draw(lit, shader, 1, true, lastMode);
        DS->SetRenderState(D3DRS_FOGCOLOR, fog);
        MeshGlowTarget->End();
    }
    if (light) {
        light->Light.Diffuse = diffuse;
        light->Light.Specular = specular;
        DS->Device->SetLight(light->Slot, &light->Light);
    }
}

DMeshLod* DMeshPart::Draw(float distance, float relativeSize, bool lit, bool second, int forced, int passBits)
{
    DMeshLod* g = ChooseGroup(distance, relativeSize, forced);
    if (g)
        g->Draw(lit, second, passBits);
    return g;
}

void DMeshPart::DrawCheckMarkers(float alpha)
{
    float a = alpha * 255.0f;
    DWORD byte = a >= 255.0f ? 255u : a > 0.0f ? (DWORD)a : 0u;
    DS->SetTextureFactor(byte << 24);
    DS->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    DS->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
    DS->SetBlendPreset(1);
    DS->SetPixelShader(-1);
    DS->SetFVF(FVF_XYZ_DIFFUSE);
    if (MarkerTriangleBuf && MarkerTriangleBuf->Used >= 3) {
        DS->SetStreamSource(0, MarkerTriangleBuf->Buffer, 16);
        DS->DrawPrimitive(D3DPT_TRIANGLELIST, 0, MarkerTriangleBuf->Used / 3);
    }
    if (MarkerLineBuf && MarkerLineBuf->Used >= 2) {
        DS->SetStreamSource(0, MarkerLineBuf->Buffer, 16);
        DS->DrawPrimitive(D3DPT_LINELIST, 0, MarkerLineBuf->Used / 2);
    }
    DS->SetStreamSource(0, nullptr, 0);
    DS->SetBlendPreset(0);
}
