// The device object's state wrappers and their caches, the blend presets and
// stage operations, the transforms with their cached products, point
// projection, the shader constants of transforms, lights and materials, the
// light slots, the frame calls, the panel viewport and the gamma ramp.
//
// A cached state is passed to the device only when its value changes; an
// unknown entry (after creation, a reset or InvalidateStateCache) always
// passes.  Only the states that the caches have room for are cached; any
// other number goes straight through.
#include "dspace.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

// ---- statistics ----------------------------------------------------------------------

void DStats::TakeMax(const DStats& other)
{
    // The seven counters are walked as an array that starts at Triangles, so DStats must keep
    // seven ints side by side from that member on. Each counter is compared on its own: {5, 2}
    // against {3, 9} leaves {5, 9}.
    int* mine = &Triangles;
    const int* theirs = &other.Triangles;
    for (int i = 0; i < 7; ++i)
        if (theirs[i] > mine[i])
            mine[i] = theirs[i];
}

// ---- state caches ------------------------------------------------------------------------

void DSpace::InvalidateStateCache()
{
    // Only the known flags are cleared; the stored values stay behind and are ignored until the
    // next set overwrites them.
    memset(RenderStateKnown, 0, sizeof RenderStateKnown);
    memset(StageStateKnown, 0, sizeof StageStateKnown);
    memset(SamplerStateKnown, 0, sizeof SamplerStateKnown);
    memset(TextureKnown, 0, sizeof TextureKnown);
    // -2 is neither a table index nor -1, the mark for no shader. The next bind therefore differs
    // from it and passes, even a request for no shader, and SetFVF still unbinds whatever the
    // device holds.
    CurVertexShader = -2;
    CurPixelShader = -2;
    CurFVF = 0;
    StreamKnown = false;
    IndicesKnown = false;
}

// A state number the back end's device does not have (on Direct3D 8 the
// ones Direct3D 9 added) never reaches it.
void DSpace::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // StateSets counts requests and StatesPassed counts those that reach the device, so the gap
    // between them shows how many calls were held back.
    ++CacheStats.StateSets;
    if ((DWORD)state > DX_LAST_RENDER_STATE)
        return;
    if ((unsigned)state < RENDER_STATE_CACHE) {
        if (RenderStateKnown[state] && RenderStates[state] == value)
            return;
        RenderStates[state] = value;
        RenderStateKnown[state] = 1;
    }
    ++CacheStats.StatesPassed;
    Device->SetRenderState(state, value);
}

// Answers from the cache where it can. A value read from the device is not stored, so an unknown
// state stays unknown, and a state number past the last one reads as 0.
void DSpace::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if ((DWORD)state > DX_LAST_RENDER_STATE) {
        *value = 0;
        return;
    }
    if ((unsigned)state < RENDER_STATE_CACHE && RenderStateKnown[state]) {
        *value = RenderStates[state];
        return;
    }
    Device->GetRenderState(state, value);
}

void DSpace::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value)
{
    ++CacheStats.StateSets;
    // Both indices are tested before the tables are touched; a stage or state outside them skips
    // the caching and goes to the device uncached.
    if (stage < TEXTURE_STAGES && (unsigned)state < STAGE_STATE_CACHE) {
        if (StageStateKnown[stage][state] && StageStates[stage][state] == value)
            return;
        StageStates[stage][state] = value;
        StageStateKnown[stage][state] = 1;
    }
    ++CacheStats.StatesPassed;
    Device->SetTextureStageState(stage, state, value);
}

// The device holds a reference to a bound texture, so a cached pointer can
// never name a freed texture whose address came back for a new one.
void DSpace::SetTexture(DWORD stage, DXBaseTexture* texture)
{
    ++CacheStats.StateSets;
    // Texture slots are bounded by SAMPLERS, not by TEXTURE_STAGES as the stage states are.
    if (stage < SAMPLERS) {
        if (TextureKnown[stage] && Textures[stage] == texture)
            return;
        Textures[stage] = texture;
        TextureKnown[stage] = 1;
    }
    ++CacheStats.StatesPassed;
    Device->SetTexture(stage, texture);
}

void DSpace::SetMaterial(const DXMaterial* material)
{
    Device->SetMaterial(material);
}

void DSpace::SetVertexShaderConstant(UINT first, const float* data, UINT count)
{
    DXSetVertexShaderConstant(Device, first, data, count);
}

void DSpace::SetPixelShaderConstant(UINT first, const float* data, UINT count)
{
    DXSetPixelShaderConstant(Device, first, data, count);
}

void DSpace::SetStreamSource(UINT stream, DVertexBuffer* buffer, UINT stride)
{
    ++CacheStats.StateSets;
    DXVertexBuffer* vb = buffer ? buffer->Buffer : nullptr;
    // Only stream 0 is remembered; other streams are passed on each call. The stride belongs to
    // the comparison because the same buffer bound with another stride is a different binding.
    if (stream == 0) {
        if (StreamKnown && CurStream == vb && CurStride == stride)
            return;
        CurStream = vb;
        CurStride = stride;
        StreamKnown = true;
    }
    ++CacheStats.StatesPassed;
    DXSetStreamSource(Device, stream, vb, stride);
}

void DSpace::SetIndices(DIndexBuffer* buffer)
{
    ++CacheStats.StateSets;
    // A null wrapper becomes a null device buffer, which is cached like any other, so IndicesKnown
    // is needed to tell "none bound" from "not known".
    DXIndexBuffer* ib = buffer ? buffer->Buffer : nullptr;
    if (IndicesKnown && CurIndices == ib)
        return;
    CurIndices = ib;
    IndicesKnown = true;
    ++CacheStats.StatesPassed;
    DXSetIndices(Device, ib);
}

// The count is in primitives, not vertices. Lists, strips and fans of triangles all end up in
// Triangles.
static void CountPrimitives(DStats& stats, D3DPRIMITIVETYPE type, UINT count)
{
    if (type == D3DPT_POINTLIST)
        stats.Points += (int)count;
    else if (type == D3DPT_LINELIST || type == D3DPT_LINESTRIP)
        stats.Lines += (int)count;
    else
        stats.Triangles += (int)count;
}

void DSpace::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count)
{
    CountPrimitives(Stats, type, count);
    ++CacheStats.DrawCalls;
    Device->DrawPrimitive(type, start, count);
}

void DSpace::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT lowest, UINT vertices, UINT startIndex,
                                  UINT count)
{
    CountPrimitives(Stats, type, count);
    ++CacheStats.DrawCalls;
    DXDrawIndexedPrimitive(Device, type, lowest, vertices, startIndex, count);
}

// ---- state operations ----------------------------------------------------------------------

struct DBlendPreset {
    DWORD Op, Src, Dest;
};
static const DBlendPreset BlendPresets[15] = {
    {0, 0, 0},
    {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
    {D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE},
    {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
    {D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
    {D3DBLENDOP_ADD, D3DBLEND_DESTCOLOR, D3DBLEND_ONE},
    {D3DBLENDOP_ADD, D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR},
    {D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_INVSRCALPHA},
    {D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_ONE},
    {D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA},
    {D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE},
    {D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE},
};

void DSpace::SetBlendPreset(int preset)
{
    // Numbers outside 1 to 14 switch blending off and leave the operation and factors as they
    // were. This test also keeps the table index in range.
    if (preset < 1 || preset > 14) {
        SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        return;
    }
    const DBlendPreset& p = BlendPresets[preset];
    SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderState(D3DRS_BLENDOP, p.Op);
    SetRenderState(D3DRS_SRCBLEND, p.Src);
    SetRenderState(D3DRS_DESTBLEND, p.Dest);
}

void DSpace::SetColorWrite(bool on)
{
    // 15 sets all four channel bits: red 1, green 2, blue 4 and alpha 8.
    SetRenderState(D3DRS_COLORWRITEENABLE, on ? 15 : 0);
}

// Only a device made with a depth buffer has depth states to set.
void DSpace::SetZBuffer(bool test, bool write)
{
    if (!ZBuffer)
        return;
    SetRenderState(D3DRS_ZENABLE, test ? D3DZB_TRUE : D3DZB_FALSE);
    SetRenderState(D3DRS_ZWRITEENABLE, write ? TRUE : FALSE);
}

// An argument of -1 leaves that stage argument as an earlier call set it, so callers pass -1 only
// for arguments the operation ignores or that are already right. SetAlphaOp follows the same rule.
void DSpace::SetColorOp(DWORD stage, int op, int arg1, int arg2, int arg0)
{
    SetTextureStageState(stage, D3DTSS_COLOROP, (DWORD)op);
    if (arg1 != -1)
        SetTextureStageState(stage, D3DTSS_COLORARG1, (DWORD)arg1);
    if (arg2 != -1)
        SetTextureStageState(stage, D3DTSS_COLORARG2, (DWORD)arg2);
    if (arg0 != -1)
        SetTextureStageState(stage, D3DTSS_COLORARG0, (DWORD)arg0);
}

void DSpace::SetAlphaOp(DWORD stage, int op, int arg1, int arg2, int arg0)
{
    SetTextureStageState(stage, D3DTSS_ALPHAOP, (DWORD)op);
    if (arg1 != -1)
        SetTextureStageState(stage, D3DTSS_ALPHAARG1, (DWORD)arg1);
    if (arg2 != -1)
        SetTextureStageState(stage, D3DTSS_ALPHAARG2, (DWORD)arg2);
    if (arg0 != -1)
        SetTextureStageState(stage, D3DTSS_ALPHAARG0, (DWORD)arg0);
}

void DSpace::DisableStage(DWORD stage)
{
    // Direct3D stops the fixed-function cascade at the first stage whose colour operation is
    // DISABLE, so later stages have no effect either. Binding null also lets the device drop its
    // reference to the texture.
    SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    SetTexture(stage, nullptr);
}

void DSpace::SetAddress(DWORD sampler, DWORD mode)
{
    // Only U and V are set; the W mode used by volume textures keeps its value.
    SetSamplerState(sampler, D3DSAMP_ADDRESSU, mode);
    SetSamplerState(sampler, D3DSAMP_ADDRESSV, mode);
}

void DSpace::SetFilter(DWORD sampler, int filter)
{
    DWORD f = (DWORD)filter;
    // A negative filter asks for the default: anisotropic on samplers 0 and 1 when Anisotropic is
    // set, linear otherwise. The mip filter is not touched.
    if (filter < 0)
        f = sampler < 2 && Anisotropic ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    SetSamplerState(sampler, D3DSAMP_MAGFILTER, f);
    SetSamplerState(sampler, D3DSAMP_MINFILTER, f);
}

void DSpace::SetTexCoordIndex(DWORD stage, DWORD index)
{
    SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, index);
}

void DSpace::SetTextureFactor(D3DCOLOR color)
{
    SetRenderState(D3DRS_TEXTUREFACTOR, color);
}

// ---- transforms ------------------------------------------------------------------------------

void DSpace::SetWorld(const DMatrix& m)
{
    // Transforms go to the device on each call without a comparison. The cast relies on DMatrix
    // having the memory layout of D3DMATRIX.
    Device->SetTransform(D3DTS_WORLD, (const D3DMATRIX*)&m);
    World = m;
    // Only products that contain the world matrix are dropped; the view products, the camera
    // position and the frustum stay valid.
    WorldViewProjValid = false;
    InvWorldValid = false;
    ++Stats.WorldSets;
}

void DSpace::SetView(const DMatrix& m)
{
    Device->SetTransform(D3DTS_VIEW, (const D3DMATRIX*)&m);
    View = m;
    // Everything derived from the view is marked stale here and recomputed when a getter next
    // needs it. InvWorld does not depend on the view and is kept.
    ViewProjValid = WorldViewProjValid = InvViewValid = InvViewProjValid = FrustumValid = false;
}

void DSpace::SetProjection(const DMatrix& m)
{
    Device->SetTransform(D3DTS_PROJECTION, (const D3DMATRIX*)&m);
    Projection = m;
    // The inverse view does not involve the projection, so InvView and CameraPos survive this
    // call.
    ViewProjValid = WorldViewProjValid = InvViewProjValid = FrustumValid = false;
}

const DMatrix& DSpace::GetViewProj()
{
    if (!ViewProjValid) {
        // Direct3D multiplies row vectors from the left, so the matrix applied first stands first:
        // world, then view, then projection.
        ViewProj = View * Projection;
        ViewProjValid = true;
        ++CacheStats.Products;
    }
    // The reference names the cached member, so its contents change when the product is rebuilt
    // after a new view or projection; copy it to keep an old value.
    return ViewProj;
}

const DMatrix& DSpace::GetWorldViewProj()
{
    if (!WorldViewProjValid) {
        // GetViewProj refreshes its own product first if that is stale, so one call here can add
        // two to Products.
        WorldViewProj = World * GetViewProj();
        WorldViewProjValid = true;
        ++CacheStats.Products;
    }
    return WorldViewProj;
}

const DMatrix& DSpace::GetInvWorld()
{
    if (!InvWorldValid) {
        InvWorld = InverseMatrix(World);
        InvWorldValid = true;
        ++CacheStats.Products;
    }
    return InvWorld;
}

const DMatrix& DSpace::GetInvView()
{
    if (!InvViewValid) {
        InvView = InverseMatrix(View);
        // The translation row of the inverse view is the camera's place in world space. CameraPos
        // is refreshed along with the inverse, so code that reads it after SetView must call
        // GetInvView first.
        CameraPos = Vec3(InvView._41, InvView._42, InvView._43);
        InvViewValid = true;
        ++CacheStats.Products;
    }
    return InvView;
}

const DMatrix& DSpace::GetInvViewProj()
{
    if (!InvViewProjValid) {
        InvViewProj = InverseMatrix(GetViewProj());
        InvViewProjValid = true;
        ++CacheStats.Products;
    }
    return InvViewProj;
}

const DFrustum& DSpace::GetFrustum()
{
    if (!FrustumValid) {
        // Called for its side effect: it brings CameraPos up to date before Build reads it.
        // GetInvViewProj alone would leave the old position.
        GetInvView();
        Frustum.Build(CameraPos, GetInvViewProj());
        FrustumValid = true;
    }
    return Frustum;
}

// Returns a bit for each axis on which the point lies in the view volume: 1 for x, 2 for y, 4 for
// z, so 7 means fully inside. The upper bounds are exclusive. A null matrix means the current
// world-view-projection product.
int DSpace::ProjectPoint(const DVector& point, DVector* out, const DMatrix* matrix, float* invW,
                         bool toViewport)
{
    float iw = 0.0f;
    DVector p = TransformCoordW(point, matrix ? *matrix : GetWorldViewProj(), &iw);
    int result = 0;
    // Without a positive iw the point is not in front of the viewer, and its divided coordinates
    // could fall in range by accident, so no bit is set.
    if (iw > 0.0f) {
        if (p.x >= -1.0f && p.x < 1.0f)
            result |= 1;
        if (p.y >= -1.0f && p.y < 1.0f)
            result |= 2;
        if (p.z >= 0.0f && p.z < 1.0f)
            result |= 4;
    }
    // The mapping comes after the range tests, which need normalized coordinates. In an 800 by 600
    // viewport at the origin, (0.5, 0.5) becomes x = 1.5 * 800 * 0.5 = 600 and y = 0.5 * 600 * 0.5
    // = 150; y is flipped because pixel rows count downwards.
    if (toViewport) {
        p.x = (p.x + 1.0f) * Viewport.Width * 0.5f + Viewport.X;
        p.y = (1.0f - p.y) * Viewport.Height * 0.5f + Viewport.Y;
    }
    *out = p;
    if (invW)
        *invW = iw;
    return result;
}

void DSpace::SetShaderTransforms()
{
    if (!Shader11)
        return;
    // Transposing puts one matrix column in each constant register, the form a dot product per
    // output component needs. The copies leave the cached matrices as they are. World fills
    // registers 10 to 13 and the full product 14 to 17.
    DMatrix world = Transposed(World);
    DMatrix wvp = Transposed(GetWorldViewProj());
    SetVertexShaderConstant(10, &world._11, 4);
    SetVertexShaderConstant(14, &wvp._11, 4);
}

// ---- lights ---------------------------------------------------------------------------------------

DLight* DLight::Create(DSpace* ds)
{
    DLight* light = new DLight;
    if (!light)
        return nullptr;
    // DS must be set before Init, which looks for a slot in the device object's table.
    light->DS = ds;
    light->Light.Range = 1e10f;
    light->Light.Attenuation0 = 1.0f;
    // Init fails when all slots are taken, and the caller then gets null instead of a light
    // without a slot.
    if (!light->Init()) {
        delete light;
        return nullptr;
    }
    return light;
}

bool DLight::Init()
{
    // A light that already holds its slot keeps it: a second slot would be
    // left naming this light after it is gone, and the device object would
    // destroy it again.
    if (Slot >= 0 && Slot < LIGHT_SLOTS && DS->Lights[Slot] == this)
        return true;
    // Takes the lowest free slot. The slot number is also the light index given to the device, so
    // it must not change while the light lives.
    for (int i = 0; i < LIGHT_SLOTS; ++i) {
        if (!DS->Lights[i]) {
            DS->Lights[i] = this;
            Slot = i;
            return true;
        }
    }
    return false;
}

void DLight::Apply()
{
    // A direction with all three components below 0.0001 in size has no usable length to
    // normalize, so it is replaced by +z. (0, 0.00005, 0) is replaced, while (0, 0.001, 0) is
    // kept. The stored light itself is changed.
    if (Light.Type == D3DLIGHT_DIRECTIONAL && std::fabs(Light.Direction.x) < 0.0001f &&
        std::fabs(Light.Direction.y) < 0.0001f && std::fabs(Light.Direction.z) < 0.0001f) {
        Light.Direction.x = 0.0f;
        Light.Direction.y = 0.0f;
        Light.Direction.z = 1.0f;
    }
    DS->Device->SetLight(Slot, &Light);
    // A new colour, type or direction can change which two lights the shaders get. A disabled
    // light is not in the list and cannot affect the choice.
    if (Enabled)
        DS->SelectShaderLights();
}

void DLight::Enable(bool on)
{
    // Besides saving a device call, this keeps a light from entering EnabledLights twice.
    if (on == Enabled)
        return;
    DS->Device->LightEnable(Slot, on);
    Enabled = on;
    if (on) {
        DS->EnabledLights->AddTail(this);
        DS->SelectShaderLights();
        return;
    }
    // The light leaves the list before the new selection runs, or it could be chosen again. Losing
    // a light that was not one of the chosen two changes nothing for the shaders.
    bool wasShaderLight = DS->ShaderLight1 == this || DS->ShaderLight2 == this;
    DS->EnabledLights->Remove(this);
    if (wasShaderLight) {
        // Cleared by hand because SelectShaderLights returns before resetting these pointers when
        // Shader11 is off.
        if (DS->ShaderLight1 == this)
            DS->ShaderLight1 = nullptr;
        if (DS->ShaderLight2 == this)
            DS->ShaderLight2 = nullptr;
        DS->SelectShaderLights();
    }
}

void DSpace::RestoreLights()
{
    // Writes straight to the device: Enabled is still true for lit lights, so Enable(true) would
    // return without doing anything. The list of enabled lights is left as it stands.
    for (int i = 0; i < LIGHT_SLOTS; ++i) {
        DLight* light = Lights[i];
        if (!light)
            continue;
        Device->SetLight(i, &light->Light);
        if (light->Enabled)
            Device->LightEnable(i, TRUE);
    }
    // The shaders' two light directions are constants, dropped as well.
    SelectShaderLights();
}

DLight::~DLight()
{
    if (!DS)
        return;
    // Disabling comes before the slot is given up, since Enable needs Slot for the device call and
    // also takes the light out of the list and the shader selection.
    if (Enabled)
        Enable(false);
    if (Slot >= 0 && Slot < LIGHT_SLOTS && DS->Lights[Slot] == this)
        DS->Lights[Slot] = nullptr;
}

static float Brightness(const D3DCOLORVALUE& c)
{
    // The weights are those of perceived luminance and add up to 1, so pure green counts 0.7154
    // and pure blue only 0.0721.
    return 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b;
}

// Finds the two brightest enabled directional lights in one pass and uploads their directions.
// Their colours are uploaded by SetShaderMaterial, which has to run again after the choice
// changes.
void DSpace::SelectShaderLights()
{
    if (!Shader11)
        return;
    ShaderLight1 = ShaderLight2 = nullptr;
    float first = 0.0f, second = 0.0f;
    for (DLight* l = EnabledLights->head; l; l = l->next) {
        if (l->Light.Type != D3DLIGHT_DIRECTIONAL)
            continue;
        float b = Brightness(l->Light.Diffuse);
        // Brightness 0.3, 0.8, 0.5 in list order: 0.3 takes the first place, 0.8 moves it to
        // second, then 0.5 replaces 0.3. Equal brightness keeps the earlier light, and the null
        // tests let even a black light fill an empty place.
        if (!ShaderLight1 || b > first) {
            ShaderLight2 = ShaderLight1;
            second = first;
            ShaderLight1 = l;
            first = b;
        } else if (!ShaderLight2 || b > second) {
            ShaderLight2 = l;
            second = b;
        }
    }
    DLight* lights[2] = {ShaderLight1, ShaderLight2};
    const UINT registers[2] = {41, 44};
    for (int i = 0; i < 2; ++i) {
        if (!lights[i])
            continue;
        const D3DVECTOR& d = lights[i]->Light.Direction;
        DVector n = Normalized(Vec3(d.x, d.y, d.z));
        // The light's direction points away from its source; negated, it points towards the light,
        // so its dot product with a normal is positive on lit surfaces.
        float c[4] = {-n.x, -n.y, -n.z, 0.0f};
        SetVertexShaderConstant(registers[i], c, 1);
    }
}

void DSpace::SetShaderMaterial(const DXMaterial& material)
{
    if (!Shader11)
        return;
    DWORD ambient = 0;
    GetRenderState(D3DRS_AMBIENT, &ambient);
    // The ambient state is a packed ARGB colour: 0xFF804020 gives red 128/255, green 64/255 and
    // blue 32/255.
    float a[4] = {((ambient >> 16) & 255) / 255.0f, ((ambient >> 8) & 255) / 255.0f, (ambient & 255) / 255.0f,
                  ((ambient >> 24) & 255) / 255.0f};
    DLight* lights[2] = {ShaderLight1, ShaderLight2};
    // Only the two chosen lights add their ambient part; other enabled lights do not count here.
    // The sums are not clamped and may exceed 1.
    for (DLight* l : lights) {
        if (!l)
            continue;
        a[0] += l->Light.Ambient.r;
        a[1] += l->Light.Ambient.g;
        a[2] += l->Light.Ambient.b;
        a[3] = 1.0f;
    }
    const D3DCOLORVALUE &e = material.Emissive, &m = material.Ambient;
    // Emissive plus material ambient times light ambient: 0.1 + 0.5 * 0.4 = 0.3. The alpha is the
    // material's diffuse alpha, unaffected by the lights.
    float c40[4] = {e.r + m.r * a[0], e.g + m.g * a[1], e.b + m.b * a[2], material.Diffuse.a};
    SetVertexShaderConstant(40, c40, 1);
    SetPixelShaderConstant(0, c40, 1);
    // Each light takes a diffuse register and the specular register after it. In the vertex shader
    // these are 42 and 43, then 45 and 46, just behind the directions that SelectShaderLights puts
    // in 41 and 44.
    const UINT vsDiffuse[2] = {42, 45}, psDiffuse[2] = {1, 3};
    for (int i = 0; i < 2; ++i) {
        if (!lights[i])
            continue;
        const DXLight& l = lights[i]->Light;
        float d[4] = {material.Diffuse.r * l.Diffuse.r, material.Diffuse.g * l.Diffuse.g,
                      material.Diffuse.b * l.Diffuse.b, material.Diffuse.a * l.Diffuse.a};
        float s[4] = {material.Specular.r * l.Specular.r, material.Specular.g * l.Specular.g,
                      material.Specular.b * l.Specular.b, material.Specular.a * l.Specular.a};
        SetVertexShaderConstant(vsDiffuse[i], d, 1);
        SetVertexShaderConstant(vsDiffuse[i] + 1, s, 1);
        SetPixelShaderConstant(psDiffuse[i], d, 1);
        SetPixelShaderConstant(psDiffuse[i] + 1, s, 1);
    }
    float c50[4] = {0, 0, 0, material.Power};
    SetVertexShaderConstant(50, c50, 1);
}

// ---- frame ------------------------------------------------------------------------------------------

// Clears only the buffers that exist: a clear that names a missing depth or
// stencil buffer is refused as a whole and would leave the target unclear.
void DSpace::BeginScene(bool clear)
{
    if (clear) {
        DWORD flags = D3DCLEAR_TARGET;
        if (ZBuffer)
            flags |= D3DCLEAR_ZBUFFER | (HasStencil ? D3DCLEAR_STENCIL : 0);
        // Clears to colour 0 and to depth 1.0, the far end of the range that SetPanel gives the
        // viewport.
        Device->Clear(0, nullptr, flags, 0, 1.0f, 0);
    }
    DXCHECK(Device->BeginScene());
    InScene = true;
}

void DSpace::EndScene()
{
    Device->EndScene();
    InScene = false;
}

void DSpace::Present()
{
    // Loss is only recorded here, and Lost is not reset by a later successful call. The parity
    // flips whatever the result was.
    if (Device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
        Lost = true;
    FrameParity = !FrameParity;
}

void DSpace::SetPanel(int panel)
{
    CurrentPanel = panel;
    if (panel >= 1 && panel <= 3) {
        // Multiplying before dividing keeps the rounding small: at width 1280 the third panel
        // starts at 2560 / 3 = 853, where twice the panel width of 426 would give 852.
        Viewport.X = (DWORD)((panel - 1) * Width / 3);
        Viewport.Y = 0;
        Viewport.Width = (DWORD)(Width / 3);
        Viewport.Height = (DWORD)Height;
    } else {
        Viewport.X = 0;
        Viewport.Y = 0;
        Viewport.Width = (DWORD)Width;
        Viewport.Height = (DWORD)Height;
    }
    Viewport.MinZ = 0.0f;
    Viewport.MaxZ = 1.0f;
    // The viewport stays in the member because ProjectPoint maps its points with it.
    Device->SetViewport(&Viewport);
}

uint16_t GammaRampValue(int i, float gamma)
{
    // Raises the 0 to 1 input to 1 / gamma, so a gamma above 1 lifts the middle tones: with gamma
    // 2, entry 64 becomes 32831. Entries 0 and 255 stay at 0 and 65535.
    double v = std::pow(i / 255.0, 1.0 / gamma) * 65535.0;
    return (uint16_t)(v >= 65535.0 ? 65535.0 : v);
}

void DSpace::SetGamma(float gamma)
{
    // Written as a negated test so that NaN is turned away along with zero and negative values.
    if (!(gamma > 0.0f))
        return;
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = GammaRampValue(i, gamma);
    DXSetGammaRamp(Device, D3DSGR_CALIBRATE, &ramp);
}

void DSpace::SaveScreenshot(const char* fileName, const RECT* rect, int quality)
{
}

const char* DSpace::RequestScreenshot(char* name, size_t capacity)
{
    // The result is ignored because the call also fails when the directory already exists.
    CreateDirectoryA("screenshots", nullptr);
    time_t now = time(nullptr);
    struct tm* local = localtime(&now);
    // strftime returns 0 when the text does not fit and leaves the buffer's contents undefined, so
    // the name is then made empty. With a capacity of 0 nothing is written at all. The name has a
    // resolution of one second, so two requests within the same second get the same name.
    if (!local || capacity == 0 || !strftime(name, capacity, "screenshots\\orvik shot %m%d %H%M%S.bmp", local)) {
        if (capacity)
            name[0] = 0;
        return name;
    }
    SaveScreenshot(name, nullptr, 0);
    return name;
}
