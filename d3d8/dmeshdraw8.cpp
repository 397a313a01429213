// Mesh surfaces on Direct3D 8.  With only the shader model 1.1 set, the
// work the Direct3D 9 program does in one pass is split: a surface draws in
// one of ten render modes, each binding one vertex and one pixel program or
// the fixed-function pipeline,
//   0  fixed function, lit (self-illumination through the texture's alpha
//      on a second stage)
//   1  vertex lighting (vertex shader 1, or 2 with two lights), pixel
//      shader 0;  2  the same untextured, pixel shader 1
//   3  bump lighting, no alpha texture (vertex shader 3 or 5, pixel shader
//      2 or 4, the illumination table on stage 3)
//   4  bump lighting with an alpha texture or bump texture (vertex shader
//      3, pixel shader 2; a second light adds a pass with 4 and 3)
//   5, 6  the shadow pass, textured or not (vertex shader 6 or 7, pixel
//      shader 5 or 6, the shadow texture on stage 1)
//   7, 8  the environment pass, plain or through the bump map (vertex
//      shaders 8 and 9, pixel shaders 7 and 8, the cube on stage 3)
//   9  fixed function with the camera-space reflection of the cube added
//      on stage 1
// and a group draws its opaque surfaces, then (with shaders) every surface
// again darkened by the shadow map, its translucent surfaces, and every
// reflective surface once more adding the environment.  A group keeps the
// mode last set up, so consecutive surfaces in one mode set its fixed state
// once; material, blending and constants are set per surface.
//
// The environment modes read the surface's alpha from pixel constant c0 as
// well as from vertex constant c40: both are set here for every surface, so
// that a surface never draws with the alpha its predecessor left there.
#include "dmeshdraw.h"

#include "ddynres.h"
#include "dspace.h"
#include "dtexture.h"

#include <cstring>

namespace {

enum {
    MODE_FIXED = 0,
    MODE_TEXTURED = 1,
    MODE_UNTEXTURED = 2,
    MODE_BUMP = 3,
    MODE_BUMP_ALPHA = 4,
    MODE_SHADOW_TEXTURED = 5,
    MODE_SHADOW = 6,
    MODE_ENVIRONMENT = 7,
    MODE_ENVIRONMENT_BUMP = 8,
    MODE_FIXED_ENVIRONMENT = 9,
};

enum { PASS_BASE = 1, PASS_SHADOW = 2, PASS_ENVIRONMENT = 4 };

void SetStageTexture(DWORD stage, DTexture* t)
{
    if (t)
        t->SetToStage(stage);
    else
        DS->SetTexture(stage, nullptr);
}

void SetModeState(const DMeshSurface* s, int mode)
{
    const DMesh* m = s->Mesh;
    bool twoLights = DS->ShaderLight2 != nullptr;
    switch (mode) {
    case MODE_FIXED:
        DS->SetFVF(m->VertexFormat);
        DS->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
        break;
    case MODE_TEXTURED:
    case MODE_UNTEXTURED:
        DS->SetVertexShader(twoLights ? 2 : 1);
        DS->SetPixelShader(mode == MODE_TEXTURED ? 0 : 1);
        break;
    case MODE_BUMP:
        DS->SetVertexShader(twoLights ? 5 : 3);
        DS->SetPixelShader(twoLights ? 4 : 2);
        SetStageTexture(3, m->IllumTexture);
        break;
    case MODE_BUMP_ALPHA:
        DS->SetVertexShader(3);
        DS->SetPixelShader(2);
        SetStageTexture(3, m->IllumTexture);
        break;
    case MODE_SHADOW_TEXTURED:
    case MODE_SHADOW:
        DS->SetVertexShader(twoLights ? 7 : 6);
        DS->SetPixelShader(mode == MODE_SHADOW_TEXTURED ? 5 : 6);
        DS->SetTexture(1, (DXBaseTexture*)m->ShadowTexture);
        break;
    case MODE_ENVIRONMENT:
    case MODE_ENVIRONMENT_BUMP:
        DS->SetVertexShader(mode == MODE_ENVIRONMENT ? 8 : 9);
        DS->SetPixelShader(mode == MODE_ENVIRONMENT ? 7 : 8);
        DS->SetTexture(3, (DXBaseTexture*)m->EnvironmentCube);
        break;
    case MODE_FIXED_ENVIRONMENT:
        SetFixedEnvironmentModeState(s);
        break;
    }
}

// The surface's alpha for the environment programs: vertex c40 and pixel c0.
void SetEnvironmentAlpha(float alpha)
{
    const float c[4] = {0, 0, 0, alpha};
    DS->SetVertexShaderConstant(40, c, 1);
    DS->SetPixelShaderConstant(0, c, 1);
}

void SetPixelAlphaConstant(UINT reg, float value)
{
    const float c[4] = {0, 0, 0, value};
    DS->SetPixelShaderConstant(reg, c, 1);
}

}  // namespace

// The render mode of one surface in one pass, -1 for nothing to draw.
static int SurfaceMode(const DMeshSurface* s, bool shader, int pass, bool glowTarget)
{
    const DMesh* m = s->Mesh;
    DTexture* t = s->DrawnTexture();
    bool textureAlpha = t && MeshHost->TextureHasAlpha(t);
    bool bumpAlpha = s->BumpTexture && MeshHost->TextureHasAlpha(s->BumpTexture);
    bool bump = shader && t && m->Bump && s->BumpTexture;
    bool environment = !glowTarget && s->Reflective && m->EnvironmentCube;
    if (pass == PASS_BASE) {
        if (shader)
            return bump ? (textureAlpha || bumpAlpha ? MODE_BUMP_ALPHA : MODE_BUMP)
                        : (t ? MODE_TEXTURED : MODE_UNTEXTURED);
        return environment && !(t && textureAlpha) ? MODE_FIXED_ENVIRONMENT : MODE_FIXED;
    }
    if (pass == PASS_SHADOW)
        return t ? MODE_SHADOW_TEXTURED : MODE_SHADOW;
    if (!environment)
        return -1;
    return bump ? MODE_ENVIRONMENT_BUMP : MODE_ENVIRONMENT;
}

void DMeshSurface::Draw(bool lit, bool shader, int pass, bool glowTarget, int* lastMode)
{
    int mode = -1;
    if (lit) {
        DMesh* m = Mesh;
        DTexture* t = DrawnTexture();
        mode = SurfaceMode(this, shader, pass, glowTarget);
        if (mode < 0)
            return;
        if (mode != *lastMode) {
            *lastMode = mode;
            Group->ResetStates();
            SetModeState(this, mode);
        }
        bool textureAlpha = t && MeshHost->TextureHasAlpha(t);
        bool bumpAlpha = BumpTexture && MeshHost->TextureHasAlpha(BumpTexture);
        // The base and the shadow pass set the blending (pass bits 1 and
        // 2); the environment pass keeps the group's additive one.
        DXMaterial M;
        DMeshBlend b = SetSurfaceBlend(this, t, textureAlpha, pass, glowTarget, &M);

        switch (mode) {
        case MODE_FIXED:
            SetFixedSurfaceState(this, t, M, b.Blended, !b.Blended && textureAlpha);
            break;
        case MODE_TEXTURED:
        case MODE_UNTEXTURED:
            DS->SetShaderMaterial(M);
            SetSelfIllumination(this, b.Blended);
            break;
        case MODE_BUMP:
        case MODE_BUMP_ALPHA:
            if (bumpAlpha) {
                float v = glowTarget ? m->Fade : 1.0f;
                M.Specular = {v, v, v, 1};
            }
            DS->SetShaderMaterial(M);
            SetSelfIllumination(this, b.Blended);
            BumpTexture->SetToStage(1);
            SetSurfaceAddress(1, this);
            break;
        case MODE_SHADOW_TEXTURED:
        case MODE_SHADOW:
            DS->SetShaderMaterial(M);
            SetPixelAlphaConstant(6, m->Fade);
            break;
        case MODE_ENVIRONMENT:
            SetEnvironmentAlpha(M.Diffuse.a);
            SetPixelAlphaConstant(5, m->Fade * Glow);
            break;
        case MODE_ENVIRONMENT_BUMP:
            SetEnvironmentAlpha(M.Diffuse.a);
            SetPixelAlphaConstant(5, bumpAlpha ? m->Fade : m->Fade * Glow);
            BumpTexture->SetToStage(0);
            SetSurfaceAddress(0, this);
            break;
        case MODE_FIXED_ENVIRONMENT:
            DS->SetMaterial(&M);
            DS->SetRenderState(D3DRS_SPECULARENABLE, AnySpecular(M) ? TRUE : FALSE);
            if (t) {
                DS->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                if (b.Blended)
                    DS->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                else
                    DS->SetAlphaOp(0, D3DTOP_DISABLE);
            } else {
                DS->SetColorOp(0, D3DTOP_SELECTARG2, -1, D3DTA_DIFFUSE);
                DS->SetAlphaOp(0, D3DTOP_DISABLE);
            }
            break;
        }
    }
    DrawSurfacePrimitives(this);
    // The second light of an alpha-textured bump surface adds a pass of its
    // own; the additive blending stays until the next surface sets its own.
    if (lit && mode == MODE_BUMP_ALPHA && DS->ShaderLight2) {
        DS->SetVertexShader(4);
        DS->SetPixelShader(3);
        DS->SetBlendPreset(3);
        DrawSurfacePrimitives(this);
        DS->SetVertexShader(3);
        DS->SetPixelShader(2);
    }
}

void DMeshLod::Draw(bool lit, bool second, int passBits)
{
    DMesh* m = Mesh;
    bool shader;
    if (!BeginGroupDraw(this, lit, second, &shader))
        return;
    int lastMode = -1;
    if (passBits & 1)
        DrawSurfaces(lit, shader, false, &lastMode);
    if (lit) {
        bool environment = HasReflective && m->EnvironmentCube;
        if (environment)
            DS->EnvMapWanted = true;
        if (shader) {
            if ((passBits & 2) && m->ShadowTexture) {
                for (DMeshSurface* s = Surfaces.head; s; s = s->next)
                    s->Draw(true, true, PASS_SHADOW, false, &lastMode);
                if (MeshGlowTarget && m->GlowFlag) {
                    MeshGlowTarget->Begin();
                    DWORD fog = 0;
                    DS->GetRenderState(D3DRS_FOGCOLOR, &fog);
                    DS->SetRenderState(D3DRS_FOGCOLOR, 0);
                    for (DMeshSurface* s = Surfaces.head; s; s = s->next)
                        s->Draw(true, true, PASS_SHADOW, true, &lastMode);
                    DS->SetRenderState(D3DRS_FOGCOLOR, fog);
                    MeshGlowTarget->End();
                }
            }
            if ((passBits & 1) && FirstTransparent)
                DrawSurfaces(lit, shader, true, &lastMode);
            if ((passBits & 4) && environment) {
                DWORD fog = 0, stencil = 0;
                DS->GetRenderState(D3DRS_FOGCOLOR, &fog);
                DS->GetRenderState(D3DRS_STENCILENABLE, &stencil);
                DS->SetRenderState(D3DRS_FOGCOLOR, 0);
                DS->SetRenderState(D3DRS_STENCILENABLE, FALSE);
                DS->SetBlendPreset(3);
                for (DMeshSurface* s = Surfaces.head; s; s = s->next)
                    s->Draw(true, true, PASS_ENVIRONMENT, false, &lastMode);
                DS->SetRenderState(D3DRS_STENCILENABLE, stencil);
                DS->SetRenderState(D3DRS_FOGCOLOR, fog);
            }
        } else if ((passBits & 1) && FirstTransparent) {
            DrawSurfaces(lit, shader, true, &lastMode);
        }
        ResetStates();
        DS->SetBlendPreset(0);
    }
    DS->SetStreamSource(0, nullptr, 0);
    DS->SetIndices(nullptr);
}
