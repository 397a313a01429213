// The planet object on the Direct3D 9 device: its two spheres, the glow
// disc's buffers, and the passes that draw them.
#include "vplanet.h"

#include "dcore.h"
#include "dmesh.h"
#include "dspace.h"
#include "dstring.h"
#include "dtexture.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds, updates and draws a planet made of a lit sphere, a second sphere for highlights and a
// glow disc. Init makes the meshes, buffers and textures once, Update turns radius and orientation
// into the local matrix, and Draw asks ChoosePlanetPasses which passes fit the textures and lights
// at hand. Draw then runs either the shader branch or the fixed-function branch and ends with
// DrawGlow, which uses a world matrix of its own. Some passes change the device's shared lights
// through LightTint and must give them back before anything else is drawn.
const float PI = 3.14159265f;

// The shader lights the device selected, first and second (either may be
// null).
int SelectedLights(DSpace* ds, DLight* lights[2])
{
    lights[0] = ds->ShaderLight1;
    lights[1] = ds->ShaderLight2;
    // A lone second light moves to the front, so callers can use entries 0 to count - 1 without a
    // null check.
    if (!lights[0]) {
        lights[0] = lights[1];
        lights[1] = nullptr;
    }
    return (lights[0] ? 1 : 0) + (lights[1] ? 1 : 0);
}

// The world direction towards a light.
DVector TowardsLight(const DLight* light)
{
    const D3DVECTOR& d = light->Light.Direction;
    return DVector{-d.x, -d.y, -d.z};
}

// Lights whose diffuse colour is changed for one pass and given back.
struct LightTint {
    DLight* Lights[2] = {};
    D3DCOLORVALUE Saved[2] = {};
    // Nothing restores the lights by itself: after Apply, each way out needs a Restore. With a
    // count of 0 Restore does nothing.
    int Count = 0;

    // White when `tint` is null, else the light's own diffuse times tint.
    void Apply(DSpace* ds, const DColor* tint)
    {
        Count = SelectedLights(ds, Lights);
        for (int i = 0; i < Count; ++i) {
            D3DCOLORVALUE& d = Lights[i]->Light.Diffuse;
            Saved[i] = d;
            // A diffuse of (1, 0.8, 0.6) tinted with (0.1, 0.3, 1) becomes (0.1, 0.24, 0.6).
            if (tint)
                d = {d.r * tint->r, d.g * tint->g, d.b * tint->b, d.a * tint->a};
            else
                d = {1, 1, 1, 1};
        }
        for (int i = 0; i < Count; ++i)
            Lights[i]->Apply();
    }
    void Restore()
    {
        // Works on the pointers kept by Apply, so the same lights get their colours back even if
        // the device has selected others since.
        for (int i = 0; i < Count; ++i)
            Lights[i]->Light.Diffuse = Saved[i];
        for (int i = 0; i < Count; ++i)
            Lights[i]->Apply();
        Count = 0;
    }
};

D3DCOLOR ColorTimes(const D3DCOLORVALUE& a, const DColor& b)
{
    return PackColor(DColor{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a});
}

void ReleaseTexture(DTexture*& t)
{
    if (t)
        t->Release();
    t = nullptr;
}

}  // namespace

// Also runs when CreatePlanetObject gives up on a half-built planet, so each resource is checked
// before its release. The lit sphere is not released here because Init handed it to the mesh
// object.
VPlanet::~VPlanet()
{
    ReleaseTexture(SpecularTexture);
    ReleaseTexture(ColorTexture);
    ReleaseTexture(BumpTexture);
    ReleaseTexture(NightTexture);
    if (GlowI)
        GlowI->Release();
    if (GlowV)
        GlowV->Release();
    GlowI = nullptr;
    GlowV = nullptr;
    if (HighlightSphere)
        HighlightSphere->Release();
    HighlightSphere = nullptr;
}

bool VPlanet::Init(SScene* scene, const char* name)
{
    DSpace* ds = scene->Device;
    DMesh* sphere = DMesh::CreateSphereSection(ds, 0.0f, 2.0f * PI, 1, 30, PI / 2, -PI / 2, 1, 20, 0, 1, 0, 1,
                                               false, false, FVF_MESH);
    if (!sphere)
        return false;
    HighlightSphere = DMesh::CreateSphereSection(ds, 0.0f, 2.0f * PI, 1, 30, PI / 2, -PI / 2, 1, 20, 0, 0, 0, 0,
                                                 false, false, FVF_XYZ_DIFFUSE_TEX3);
    bool made = SMeshObject::Init(scene, sphere, nullptr, OBJ_PLANET);
    sphere->Release();  // the mesh object holds its own use
    if (!made || !HighlightSphere)
        return false;
    if (Items.head)
        Items.head->Active = 0;
    Scaled = 1;

    SpecularTexture = ds->GetTexture("fx\\specular");
    GlowVertexCount = PLANET_GLOW_VERTICES;
    GlowTriangleCount = PLANET_GLOW_TRIANGLES;
    // The managed pool lets Direct3D restore the contents after a device reset, so filling the
    // buffers once is enough.
    GlowV = ds->CreateVertexBuffer(FVF_PLANET_GLOW, sizeof(VGlowVertex), GlowVertexCount, nullptr,
                                   D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
    GlowI = ds->CreateIndexBuffer(GlowTriangleCount * 3, nullptr, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
    if (!GlowV || !GlowI)
        return false;
    BuildGlow();
    const char* n = name ? name : "";
    // "__night" and its terminator take 8 bytes, so a name of up to MESH_NAME characters fits with
    // the longer suffix; snprintf cuts anything beyond.
    char variant[MESH_NAME + 8];
    ColorTexture = ds->GetTexture(n);
    std::snprintf(variant, sizeof variant, "%s__bump", n);
    BumpTexture = ds->GetTexture(variant);
    std::snprintf(variant, sizeof variant, "%s__night", n);
    NightTexture = ds->GetTexture(variant);

    PlanetRadius = 10.0f;
    SurfaceColor = {1, 1, 1, 1};
    SpecularColor = {0.9f, 0.9f, 1, 1};
    AtmosphereColor = {0.1f, 0.3f, 1, 1};
    Orientation = IDENTITY_MATRIX;
    return true;
}

void VPlanet::BuildGlow()
{
    VGlowVertex* V = nullptr;
    uint16_t* I = nullptr;
    // Offset and size 0 lock the whole buffer. Both buffers are locked together because
    // BuildPlanetGlow gets the vertices and the indices in one call.
    DXCheck((int32_t)LockVertexBuffer(GlowV->Buffer, 0, 0, (void**)&V, 0),
            "DS->LockVertexBuffer(GlowV, 0, 0, (void**)&V, 0)", __FILE__, __LINE__);
    DXCheck((int32_t)LockIndexBuffer(GlowI->Buffer, 0, 0, (void**)&I, 0),
            "DS->LockIndexBuffer(GlowI, 0, 0, (void**)&I, 0)", __FILE__, __LINE__);
    BuildPlanetGlow(V, I);
    GlowI->Unlock();
    GlowV->Unlock();
}

void VPlanet::Update(float dt)
{
    // Rebuilt on each update, so a value written to Local elsewhere is lost; change PlanetRadius
    // or Orientation instead. A radius of 10 with the identity gives a scale of 10 on each axis.
    Local = UniformScaling(PlanetRadius) * Orientation;
    SMeshObject::Update(dt);
}

DMatrix VPlanet::GetSpecularMatrix(DVector lightDirection)
{
    // lightDirection must point towards the light, the opposite of the direction stored in it. The
    // result depends on the camera, so it is computed anew for each draw.
    return PlanetSpecularMatrix(GetInverseWorldMatrix(), Scene->CameraPosition, lightDirection);
}

void VPlanet::Draw()
{
    if (!ColorTexture || Scene->ShadowMapPass || Scene->StencilVolumePass || Scene->ShadowedPass)
        return;
    DSpace* ds = Device;
    DMeshPart* sphere = Mesh ? Mesh->Parts.head : nullptr;
    if (!sphere)
        return;
    ds->SetWorld(World);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    ds->SetZBuffer(true, true);
    DXMaterial material = {};
    material.Diffuse = {SurfaceColor.r, SurfaceColor.g, SurfaceColor.b, SurfaceColor.a};
    bool hasHighlight = !PlanetColorOff(SpecularColor);
    DLight* lights[2];
    int lightCount = SelectedLights(ds, lights);
    int shaderLights = ds->Shader11 ? lightCount : 0;
    VPlanetPasses passes = ChoosePlanetPasses(BumpTexture != nullptr, NightTexture != nullptr, shaderLights,
                                              hasHighlight);

    // This branch uses BumpTexture and lights[0] unchecked, so the choice may set Shader only when
    // both exist.
    if (passes.Shader) {
        ColorTexture->SetToStage(0);
        BumpTexture->SetToStage(1);
        ds->SetShaderTransforms();
        if (!passes.TwoLightShader)
            material.Specular = {SpecularColor.r, SpecularColor.g, SpecularColor.b, SpecularColor.a};
        ds->SetShaderMaterial(material);
        if (passes.TwoLightShader) {
            ds->SetVertexShader(11);
            ds->SetPixelShader(10);
        } else {
            // The stage is emptied when there is no texture; otherwise the shader could sample
            // whatever an earlier draw left there.
            if (NightTexture)
                NightTexture->SetToStage(2);
            else
                ds->SetTexture(2, nullptr);
            if (SpecularTexture)
                SpecularTexture->SetToStage(3);
            else
                ds->SetTexture(3, nullptr);
            ds->SetVertexShader(10);
            ds->SetPixelShader(9);
            const float c45[4] = {8, 8, 8, NightTexture ? 1.0f : 0.0f};
            ds->SetVertexShaderConstant(45, c45, 1);
            // Each shader register takes one column of the row-vector matrix, hence the transpose.
            // Two registers, 21 and 22, are enough for two texture coordinates.
            DMatrix s = Transposed(GetSpecularMatrix(TowardsLight(lights[0])));
            ds->SetVertexShaderConstant(21, &s._11, 2);
        }
        sphere->Draw(Distance, ProjectedSize, false, false, ForcedLod, 1);
        ds->SetPixelShader(-1);
        for (DWORD stage = 1; stage <= 3; ++stage)
            ds->SetTexture(stage, nullptr);
    } else {
        DMeshPart* highlight = HighlightSphere ? HighlightSphere->Parts.head : nullptr;
        int highlightPasses = SpecularTexture && highlight ? passes.HighlightPasses : 0;
        if (highlightPasses > 0) {
            ds->SetBlendPreset(0);
            ds->SetPixelShader(-1);
            SpecularTexture->SetToStage(0);
            ds->SetTexCoordIndex(0, 0);
            ds->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
            ds->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
            ds->SetAlphaOp(0, D3DTOP_DISABLE);
            ds->SetVertexShader(-1);
            ds->SetFVF(HighlightSphere->VertexFormat);
            for (int i = 0; i < highlightPasses; ++i) {
                if (i == 1)
                    ds->SetBlendPreset(3);
                // Each light projects the same texture with its own matrix. HighlightPasses must
                // not exceed the number of selected lights, because lights[i] is used unchecked.
                DMatrix m = GetSpecularMatrix(TowardsLight(lights[i]));
                ds->Device->SetTransform(D3DTS_TEXTURE0, (const D3DMATRIX*)&m);
                ds->SetTextureFactor(ColorTimes(lights[i]->Light.Specular, SpecularColor));
                highlight->Draw(Distance, ProjectedSize, false, true, ForcedLod, 1);
            }
            // Left on, the transform would also move the colour texture's coordinates in the
            // passes below.
            ds->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            ds->SetZBuffer(true, false);
        }

        ds->SetMaterial(&material);
        ColorTexture->SetToStage(0);
        ds->SetTexCoordIndex(0, 0);
        ds->SetRenderState(D3DRS_LIGHTING, TRUE);
        // World contains the planet's radius as a scale, which would change the length of the
        // normals and with it the brightness.
        ds->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        ds->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        ds->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
        ds->SetPixelShader(-1);
        ds->SetVertexShader(-1);
        ds->SetFVF(Mesh->VertexFormat);
        if (passes.BlendColor) {
            ds->SetBlendPreset(14);
            sphere->Draw(Distance, ProjectedSize, false, false, ForcedLod, 1);
            ds->SetBlendPreset(1);
            sphere->Draw(Distance, ProjectedSize, false, false, ForcedLod, 1);
        } else {
            ds->SetBlendPreset(0);
            sphere->Draw(Distance, ProjectedSize, false, false, ForcedLod, 1);
        }
        if (passes.NightPass) {
            LightTint white;
            // White light makes the fade towards the night side independent of the lights' own
            // colours.
            white.Apply(ds, nullptr);
            DXMaterial night = {};
            night.Diffuse = {8, 8, 8, 0};
            ds->SetMaterial(&night);
            NightTexture->SetToStage(0);
            // Computes (1 - diffuse) * texture plus the diffuse alpha, which the material sets to
            // 0. The factor 8 saturates the light quickly: for one light at a cosine of 0 the
            // night texture shows fully, at 0.05 the diffuse is 0.4 and 60% remains, and from
            // 0.125 on nothing does.
            ds->SetColorOp(0, D3DTOP_MODULATEINVCOLOR_ADDALPHA, D3DTA_DIFFUSE, D3DTA_TEXTURE);
            ds->SetAlphaOp(0, D3DTOP_DISABLE);
            ds->SetBlendPreset(3);
            sphere->Draw(Distance, ProjectedSize, false, false, ForcedLod, 1);
            white.Restore();
        }
        ds->SetBlendPreset(0);
        ds->SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
        ds->SetRenderState(D3DRS_LIGHTING, FALSE);
    }

    ds->SetZBuffer(false, false);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DrawGlow();
}

void VPlanet::DrawGlow()
{
    if (PlanetColorOff(AtmosphereColor) || !GlowV || !GlowI)
        return;
    DSpace* ds = Device;
    DVector at = {World._41, World._42, World._43};
    DMatrix world;
    if (!PlanetGlowWorld(at, Scene->CameraPosition, PlanetRadius, Distance, &world))
        return;
    LightTint tint;
    // The atmosphere colour enters through the lights; the material's diffuse stays black with an
    // alpha of 1.
    tint.Apply(ds, &AtmosphereColor);
    ds->SetWorld(world);
    DXMaterial material = {};
    material.Diffuse.a = 1.0f;
    ds->SetMaterial(&material);
    ds->SetRenderState(D3DRS_LIGHTING, TRUE);
    ds->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    ds->SetZBuffer(true, false);
    ds->SetPixelShader(-1);
    ds->SetVertexShader(-1);
    ds->SetFVF(FVF_PLANET_GLOW);
    ds->DisableStage(0);
    ds->SetBlendPreset(2);
    ds->SetStreamSource(0, GlowV, sizeof(VGlowVertex));
    ds->SetIndices(GlowI);
    // The draw wrapper counts the disc's triangles into the statistics.
    ds->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, GlowVertexCount, 0, GlowTriangleCount);
    ds->SetStreamSource(0, nullptr, 0);
    ds->SetIndices(nullptr);
    ds->SetBlendPreset(0);
    ds->SetZBuffer(false, false);
    ds->SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    ds->SetRenderState(D3DRS_LIGHTING, FALSE);
    tint.Restore();
}

VPlanet* CreatePlanetObject(SScene* scene, const char* name)
{
    if (!scene || !scene->Device)
        return nullptr;
    VPlanet* planet = new VPlanet;
    if (!planet)
        return nullptr;
    // InitTree runs only after a successful Init. When either fails, the destructor releases what
    // was already made.
    if (!planet->Init(scene, name) || !planet->InitTree()) {
        delete planet;
        return nullptr;
    }
    return planet;
}

void DeletePlanetObject(VPlanet* planet)
{
    delete planet;
}
