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

// SetSurfaceBlend fills a DXMaterial from the mesh material with one memcpy, so the two sizes have
// to match or the copy would read past the source or bring in foreign bytes.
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
    // Alpha plays no part and one channel is enough: (0, 0, 0.02) counts as specular, (0.005,
    // 0.005, 0.005) doesn't.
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
    // Sent even when it is all zero, because the constant would otherwise keep the colour of the
    // surface drawn before.
    DS->SetPixelShaderConstant(6, c6, 1);
}

DMeshBlend SetSurfaceBlend(const DMeshSurface* s, DTexture* t, bool textureAlpha, int passBits, bool glowPass,
                           DXMaterial* M)
{
    const DMesh* m = s->Mesh;
    std::memcpy(M, &s->Material, sizeof *M);
    // Scales the copy only, so the surface's own material stays intact for the next draw. A
    // surface alpha of 0.8 in a mesh at 0.5 draws at 0.4; the blend choice below gets both values.
    M->Diffuse.a *= m->Alpha;
    DMeshBlend b = MeshSurfaceBlend(s->BlendKind, s->Material.Diffuse[3], M->Diffuse.a, passBits, m->ShadowedPass);
    if (b.SetBlend) {
        if (m->LampLevel != 1.0f) {
            M->Emissive.r *= m->LampLevel;
            M->Emissive.g *= m->LampLevel;
            M->Emissive.b *= m->LampLevel;
        }
        // An alpha test left on by the surface before would cut an
        // opaque surface in the same mode through its texture's alpha.
        DS->SetRenderState(D3DRS_ALPHATESTENABLE, b.AlphaTest ? TRUE : FALSE);
        if (b.AlphaTest)
            DS->SetRenderState(D3DRS_ALPHAREF, b.AlphaRef);
        DS->SetBlendPreset(b.Preset);
        if (t) {
            // Tested after the lamp scaling, so it overrides it. The callers supply the emission
            // for such a surface through c6 or the texture factor, and leaving it in the material
            // too would add it twice.
            if (!b.Blended && textureAlpha)
                M->Emissive = {0, 0, 0, 1};  // the texture's alpha masks the self-illumination
            t->SetToStage(0);
            SetSurfaceAddress(0, s);
        }
        // Emission is left alone here, so it still reaches the glow target, while highlights get
        // there weakened by the mesh's fade.
        if (glowPass) {
            M->Diffuse.r = M->Diffuse.g = M->Diffuse.b = 0;
            M->Ambient.r = M->Ambient.g = M->Ambient.b = 0;
            M->Specular.r *= m->Fade;
            M->Specular.g *= m->Fade;
            M->Specular.b *= m->Fade;
        }
    }
    DS->SetRenderState(D3DRS_ZWRITEENABLE, b.ZWrite ? TRUE : FALSE);
    return b;
}

void SetFixedSurfaceState(const DMeshSurface* s, DTexture* t, const DXMaterial& M, bool blended, bool selfLit)
{
    const DMesh* m = s->Mesh;
    DS->SetMaterial(&M);
    DS->SetRenderState(D3DRS_SPECULARENABLE, AnySpecular(M) ? TRUE : FALSE);
    if (!t) {
        DS->DisableStage(0);
    } else if (selfLit) {
        // Stage 0 gives diffuse + factor x (1 - texture alpha), and stage 1 multiplies that by the
        // texture's colour. With diffuse 0.2, factor 0.4, alpha 0.25 and texel 0.6 the result is
        // (0.2 + 0.4 x 0.75) x 0.6 = 0.3.
        DColor c = {s->ColorScale[0] * m->LampLevel, s->ColorScale[1] * m->LampLevel,
                    s->ColorScale[2] * m->LampLevel, s->ColorScale[3]};
        DS->SetTextureFactor(PackColor(c));
        t->SetToStage(1);
        // ResetStates leaves stage 1 on coordinate set 1, but here both stages sample the same
        // texture and must use the same coordinates.
        DS->SetTexCoordIndex(1, 0);
        SetSurfaceAddress(1, s);
        DS->SetColorOp(0, D3DTOP_BLENDTEXTUREALPHAPM, D3DTA_DIFFUSE, D3DTA_TFACTOR);
        DS->SetColorOp(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
        DS->SetAlphaOp(0, D3DTOP_DISABLE);
    } else {
        DS->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        // A self-lit surface drawn before in the same mode leaves its modulate on stage 1, and no
        // reset runs between surfaces of one mode.
        DS->SetColorOp(1, D3DTOP_DISABLE);
        if (blended)
            DS->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        else
            DS->SetAlphaOp(0, D3DTOP_DISABLE);
    }
}

void SetFixedEnvironmentModeState(const DMeshSurface* s)
{
    const DMesh* m = s->Mesh;
    DS->SetFVF(m->VertexFormat);
    DS->SetTexture(1, (DXBaseTexture*)m->EnvironmentCube);
    DS->SetAddress(1, D3DTADDRESS_MIRROR);
    // The generation flag sits in the high bits and the coordinate index 1 in the low ones. A cube
    // lookup needs a three-component direction, hence COUNT3 below. ResetStates undoes both.
    DS->SetTexCoordIndex(1, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1);
    DS->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    DS->SetTextureFactor(GreyColor(m->Fade * s->Glow));
    DS->SetColorOp(1, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_CURRENT);
    DS->SetAlphaOp(1, D3DTOP_DISABLE);
}

void DrawSurfacePrimitives(const DMeshSurface* s)
{
    // In an indexed draw the lowest vertex and the count only bound the vertices used, and
    // FirstIndex says where to start. Without indices the lowest vertex is itself the start.
    if (s->Mesh->IndexBuf)
        DS->DrawIndexedPrimitive((D3DPRIMITIVETYPE)s->PrimitiveType, s->LowestVertex, s->VertexCount, s->FirstIndex,
                                 s->PrimitiveCount);
    else
        DS->DrawPrimitive((D3DPRIMITIVETYPE)s->PrimitiveType, s->LowestVertex, s->PrimitiveCount);
}

bool BeginGroupDraw(DMeshLod* lod, bool lit, bool second, bool* shader)
{
    DMesh* m = lod->Mesh;
    *shader = false;
    // Leaving here is harmless to SavedZWrite, which is not yet read: the caller returns without
    // reaching ResetStates.
    if (!m->VertexBuf)
        return false;
    DS->SetStreamSource(0, m->VertexBuf, m->Stride);
    if (m->IndexBuf)
        DS->SetIndices(m->IndexBuf);
    if (lit) {
        if (ShaderDrawing(m)) {
            DS->SetShaderTransforms();
            *shader = true;
        }
    } else if (second) {
        // A first unlit draw sets no format and uses the one already bound. A lit draw gets its
        // format or shader later, with the mode state.
        DS->SetFVF(m->VertexFormat);
    }
    // Must be read before the first surface is drawn, as SetSurfaceBlend changes the depth write
    // and ResetStates writes this value back.
    DWORD z = 0;
    DS->GetRenderState(D3DRS_ZWRITEENABLE, &z);
    lod->SavedZWrite = z;
    DS->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    return true;
}

void DMeshLod::ResetStates()
{
    // Mode state has to be set after this call, since stages, addressing and shader are all
    // cleared here. It also relies on BeginGroupDraw having filled SavedZWrite.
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
    // One list holds both kinds, opaque first. With surfaces A B C D and FirstTransparent at C,
    // the opaque walk draws A B and the transparent one C D. When FirstTransparent is null, the
    // opaque walk takes the whole list and the other nothing.
    DMeshSurface* first = transparent ? FirstTransparent : Surfaces.head;
    DMeshSurface* end = transparent ? nullptr : FirstTransparent;
    for (DMeshSurface* s = first; s && s != end; s = s->next)
        s->Draw(lit, shader, 1, false, lastMode);
    if (lit && MeshGlowTarget && Mesh->GlowFlag) {
        MeshGlowTarget->Begin();
        DWORD fog = 0;
        DS->GetRenderState(D3DRS_FOGCOLOR, &fog);
        // Black fog makes distant surfaces fade out of the glow instead of adding the fog's colour
        // to it.
        DS->SetRenderState(D3DRS_FOGCOLOR, 0);
        for (DMeshSurface* s = first; s && s != end; s = s->next)
            s->Draw(lit, shader, 1, true, lastMode);
        DS->SetRenderState(D3DRS_FOGCOLOR, fog);
        MeshGlowTarget->End();
    }
    // Restored only after the glow repeat, so that both walks see the darkened light.
    if (light) {
        light->Light.Diffuse = diffuse;
        light->Light.Specular = specular;
        DS->Device->SetLight(light->Slot, &light->Light);
    }
}

DMeshLod* DMeshPart::Draw(float distance, float relativeSize, bool lit, bool second, int forced, int passBits)
{
    DMeshLod* g = ChooseGroup(distance, relativeSize, forced);
    // No group may be chosen; then nothing is drawn and the caller gets null.
    if (g)
        g->Draw(lit, second, passBits);
    return g;
}

void DMeshPart::DrawCheckMarkers(float alpha)
{
    float a = alpha * 255.0f;
    // Clamped before the cast, since converting an out-of-range float to an integer is undefined.
    // Alpha 0.5 gives 127.5, cut to 127, and the factor becomes 0x7F000000.
    DWORD byte = a >= 255.0f ? 255u : a > 0.0f ? (DWORD)a : 0u;
    DS->SetTextureFactor(byte << 24);
    DS->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    DS->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
    DS->SetBlendPreset(1);
    DS->SetPixelShader(-1);
    DS->SetFVF(FVF_XYZ_DIFFUSE);
    // Used counts vertices, so at least one whole triangle is needed, and the division drops a
    // remainder: 7 vertices draw 2 triangles.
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
