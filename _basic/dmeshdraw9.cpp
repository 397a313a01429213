// Drawing a mesh part on the Direct3D 9 device: the group is chosen by
// distance or relative size (dmeshmode.cpp), its buffers are bound, and its
// opaque surfaces and then, on request, its transparent ones are drawn, each
// in the render mode that the device, the mesh and the surface allow:
//   0  fixed function, lit (a self-illuminated texture lights through its
//      alpha mask with the colour scale on a second stage)
//   9  fixed function with the camera-space reflection of the environment
//      cube added on stage 1
//   1  vertex lighting in vertex shader 1 (2 with two lights), pixel shader 0
//   2  the same untextured, pixel shader 1
//   20 per-pixel lighting with the bump map, the shadow map and the
//      reflection (vertex shaders 16/17, pixel shaders 15/16)
// A group draw keeps the last mode set up, so surfaces in the same mode set
// the mode's fixed state once; every mode change and the end of the group
// go back to a known base (DMeshLod::ResetStates), which also restores the
// caller's depth-write state.  Glowing meshes draw their surfaces a second
// time into the application's glow target, with diffuse and ambient light
// removed so that only what shines by itself glows.
//
// The state changes go through DS's caches; the base state, the surface
// walk and the glow repeat are shared with the Direct3D 8 program
// (dmeshdraw.cpp), which draws the same surfaces in several passes of its
// own (d3d8/dmeshdraw8.cpp).
#include "dmeshdraw.h"

#include "ddynres.h"
#include "dspace.h"
#include "dtexture.h"

#include <cstring>

namespace {


void SetModeState(const DMeshSurface* s, int mode)
{
    const DMesh* m = s->Mesh;
    bool twoLights = DS->ShaderLight2 != nullptr;
    switch (mode) {
    case MESH_MODE_FIXED:
        DS->SetFVF(m->VertexFormat);
        DS->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
        break;
    case MESH_MODE_TEXTURED:
    case MESH_MODE_UNTEXTURED:
        DS->SetVertexShader(twoLights ? 2 : 1);
        DS->SetPixelShader(mode == MESH_MODE_TEXTURED ? 0 : 1);
        break;
    case MESH_MODE_ENVIRONMENT:
        SetFixedEnvironmentModeState(s);
        break;
    case MESH_MODE_BUMP:
        DS->SetVertexShader(twoLights ? 17 : 16);
        DS->SetPixelShader(twoLights ? 16 : 15);
        DS->SetTexture(2, (DXBaseTexture*)m->ShadowTexture);
        break;
    }
}

}  // namespace

void DMeshSurface::Draw(bool setup, bool shader, int passBits, bool glowPass, int* lastMode)
{
    if (setup) {
        DMesh* m = Mesh;
        DTexture* t = DrawnTexture();
        int mode = ChooseMode(shader, glowPass);
        if (mode != *lastMode) {
            *lastMode = mode;
            Group->ResetStates();
            SetModeState(this, mode);
        }
        DXMaterial M;
        bool textureAlpha = t && MeshHost->TextureHasAlpha(t);
        DMeshBlend b = SetSurfaceBlend(this, t, textureAlpha, passBits, glowPass, &M);
        bool selfLit = t && !b.Blended && textureAlpha;

        switch (mode) {
        case MESH_MODE_FIXED:
            SetFixedSurfaceState(this, t, M, b.Blended, selfLit);
            break;
        case MESH_MODE_TEXTURED:
        case MESH_MODE_UNTEXTURED:
            DS->SetShaderMaterial(M);
            SetSelfIllumination(this, b.Blended);
            break;
        case MESH_MODE_ENVIRONMENT:
            DS->SetMaterial(&M);
            DS->SetRenderState(D3DRS_SPECULARENABLE, AnySpecular(M) ? TRUE : FALSE);
            if (t)
                DS->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            else
                DS->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
            if (t && b.Blended)
                DS->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            else
                DS->SetAlphaOp(0, D3DTOP_DISABLE);
            break;
        case MESH_MODE_BUMP: {
            float s = m->Fade * Glow;
            if (MeshHost->TextureHasAlpha(BumpTexture)) {
                // The bump map's alpha is the gloss: full specular, and
                // full reflection where it is glossy.
                s = m->Fade;
                float v = glowPass ? m->Fade : 1.0f;
                M.Specular = {v, v, v, 1};
            }
            DS->SetShaderMaterial(M);
            SetSelfIllumination(this, b.Blended);
            float c5[4] = {0, m->ShadowTexture ? m->ShadowStrength : 0.0f, Reflective ? s : 0.0f, 0};
            DS->SetPixelShaderConstant(5, c5, 1);
            BumpTexture->SetToStage(1);
            SetSurfaceAddress(1, this);
            DS->SetTexture(3, Reflective ? (DXBaseTexture*)m->EnvironmentCube : nullptr);
            break;
        }
        }
    }
    DrawSurfacePrimitives(this);
}

void DMeshLod::Draw(bool lit, bool second, int passBits)
{
    DMesh* m = Mesh;
    bool shader;
    if (!BeginGroupDraw(this, lit, second, &shader))
        return;
    int lastMode = -1;
    DrawSurfaces(lit, shader, false, &lastMode);
    if (lit) {
        if (HasReflective && m->EnvironmentCube)
            DS->EnvMapWanted = true;
        if ((passBits & 1) && FirstTransparent)
            DrawSurfaces(lit, shader, true, &lastMode);
        ResetStates();
        DS->SetBlendPreset(0);
    }
    DS->SetStreamSource(0, nullptr, 0);
    DS->SetIndices(nullptr);
}

