// Mesh part drawing on a real Direct3D 9 device (Wine, Xvfb), pixels read
// back: one directional light, a textured and an untextured quad in each
// render mode against the colours the lighting and shader formulas give,
// blend kinds and depth writes against a background and a later quad, the
// glow pass into a second target, the shadowed pass, the group choice by
// distance, check markers, and the mesh cache's trimming through DS.
#include "ddynres.h"
#include "dfile.h"
#include "dmesh.h"
#include "dos.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "meshdevice.h"
#include "meshquads.h"
#include "hstest.h"
#include "mshbuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ---- fixtures: quads in clip space (identity transforms) -----------------------
msh::File OneNode(msh::Part part)
{
    msh::File f;
    f.parts.push_back(part);
    msh::Node n;
    n.part = part.id;
    f.nodes.push_back(n);
    return f;
}

// One part, one group, the given surfaces each on its own quad at depth z.
msh::File QuadMesh(float z, const std::vector<msh::Surface>& surfaces)
{
    msh::File f = OneNode(msh::Part());
    msh::Lod lod;
    for (const msh::Surface& s : surfaces)
        AddQuad(f, lod, z, s);
    f.parts[0].lods.push_back(lod);
    return f;
}

::testing::AssertionResult Near(DWORD px, Rgb want, int tolerance = 3)
{
    return NearRgb(px, want, tolerance);
}

struct MeshDrawTest : MeshDeviceSuite {
    DLight* light = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(ds->Shader11 && ds->Shader20);
        ds->BumpMapping = false;
        ds->SetWorld(IDENTITY_MATRIX);
        ds->SetView(IDENTITY_MATRIX);
        ds->SetProjection(IDENTITY_MATRIX);
        ds->SetVertexShader(-1);
        ds->SetPixelShader(-1);
        ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
        ds->SetRenderState(D3DRS_AMBIENT, 0);
        ds->SetRenderState(D3DRS_LIGHTING, TRUE);
        ds->SetZBuffer(false, false);
        ds->SetBlendPreset(0);
        const float zero[16] = {};
        ds->SetVertexShaderConstant(20, zero, 1);       // the camera
        ds->SetVertexShaderConstant(25, zero, 4);       // no shadow-map matrix
        light = DLight::Create(ds);
        ASSERT_TRUE(light);
        light->Light.Type = D3DLIGHT_DIRECTIONAL;
        light->Light.Direction = {0, 0, -1};
        light->Light.Diffuse = {0.5f, 0.25f, 0.75f, 1};
        light->Apply();
        light->Enable(true);
        ASSERT_EQ(ds->ShaderLight1, light);
        ASSERT_EQ(ds->ShaderLight2, nullptr);
    }
    void TearDown() override
    {
        light->Enable(false);
        delete light;
        ds->SetRenderState(D3DRS_LIGHTING, FALSE);
        ds->SetStreamSource(0, nullptr, 0);
        ds->SetIndices(nullptr);
        for (DWORD i = 0; i < 4; ++i)
            ds->SetTexture(i, nullptr);
        DeleteOwned();
        MeshGlowTarget = nullptr;
    }

    static std::vector<DWORD> ReadBack()
    {
        std::vector<DWORD> p = HsReadBackBuffer(ds);
        EXPECT_EQ(p.size(), (size_t)(W * H));
        return p;
    }
    static DWORD Centre(const std::vector<DWORD>& p) { return p.size() == (size_t)(W * H) ? p[32 * W + 32] : 0; }

    // A 4 x 4 managed texture of one colour (format index and ARGB value).
    static DTexture* Solid(int formatIndex, DWORD argb)
    {
        DTexture* t = DTexture::CreateEmpty(ds, 4, 4, formatIndex, D3DPOOL_MANAGED, 0, false);
        EXPECT_TRUE(t && t->Texture);
        if (!t || !t->Texture)
            return Own(t);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->Texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ((DWORD*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = argb;
        t->Texture->UnlockRect(0);
        return Own(t);
    }
    static DXCubeTexture* SolidCube(DWORD argb)
    {
        DXCubeTexture* c = nullptr;
        EXPECT_EQ(ds->Device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c, nullptr), D3D_OK);
        if (!c)
            return nullptr;
        for (int face = 0; face < 6; ++face) {
            D3DLOCKED_RECT lr;
            EXPECT_EQ(c->LockRect((D3DCUBEMAP_FACES)face, 0, &lr, nullptr, 0), D3D_OK);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    ((DWORD*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = argb;
            c->UnlockRect((D3DCUBEMAP_FACES)face, 0);
        }
        return c;
    }

    // The part drawn lit in a cleared scene; the centre pixel.
    static DWORD DrawLit(DMesh* m, int passBits = 1)
    {
        ds->BeginScene(true);
        m->Parts.head->Draw(0, 1, true, true, 0, passBits);
        ds->EndScene();
        return Centre(ReadBack());
    }
};

// The light's diffuse x the texture (0x80, 0x40, 0xC0), N.L = 1.
const Rgb LIT_TEXTURED = {Byte(0.5f * 0x80 / 255.f), Byte(0.25f * 0x40 / 255.f), Byte(0.75f * 0xC0 / 255.f)};

// Texture, self-illumination and emissive give the same pixels through the
// fixed-function stages (mode 0) and through the vertex and pixel shaders
// (modes 1 and 2).
TEST_F(MeshDrawTest, FixedFunctionAndShaderModesAgree)
{
    DTexture* plain = Solid(TPF_X8R8G8B8, 0xFF8040C0);
    // Alpha 0x40: where the texture is clear the colour scale x lamp level shines.
    DTexture* masked = Solid(TPF_A8R8G8B8, 0x40808080);
    ASSERT_TRUE(plain && masked);
    // Sums stay below 1: the fixed-function stages clamp them, the shaders not.
    const float g = 0x80 / 255.f, lamp = 0.25f, a = 0x40 / 255.f;
    struct Case {
        const char* what;
        DTexture* texture;
        Rgb want;
    } cases[] = {
        {"plain texture: the emissive is kept", plain,
         {Byte(g * (0.5f + 0.2f * lamp)), Byte(0.25f * 0x40 / 255.f), Byte(0.75f * 0xC0 / 255.f)}},
        {"self-illuminated: the emissive goes, the mask lights", masked,
         {Byte(g * (0.5f + (1 - a) * lamp)), Byte(g * (0.25f + (1 - a) * lamp)), Byte(g * (0.75f + (1 - a) * lamp))}},
        {"untextured: emissive x lamp level + diffuse light", nullptr, {Byte(0.2f * lamp + 0.5f), Byte(0.25f), Byte(0.75f)}},
    };
    for (const Case& c : cases) {
        DMesh* m = Load(QuadMesh(0.5f, {Plain(0.2f, 0, 0)}));
        ASSERT_TRUE(m);
        m->LampLevel = lamp;
        DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
        s->TextureSlot = 0;
        m->MeshTextures[0] = c.texture;
        for (bool detailed : {false, true}) {
            m->Detailed = detailed;  // shader drawing only for detailed meshes
            EXPECT_TRUE(Near(DrawLit(m), c.want)) << c.what << (detailed ? ", shaders" : ", fixed function");
            EXPECT_EQ(ds->CurPixelShader, -1) << "the group ends with the base states";
        }
        delete m;
    }
    plain->Release();
    masked->Release();
}

// The bump mode lights per pixel through the bump map's normal: a normal
// tilted by 30 degrees gives cos 30 of the light that mode 1 gives.
TEST_F(MeshDrawTest, BumpModeLightsThroughTheBumpNormal)
{
    DTexture* base = Solid(TPF_X8R8G8B8, 0xFF8040C0);
    DTexture* bump = Solid(TPF_X8R8G8B8, 0xFFBF80EE);  // (0.5, 0, 0.866) packed
    ASSERT_TRUE(base && bump);
    DMesh* m = Load(QuadMesh(0.5f, {Plain(0, 0, 0)}));
    ASSERT_TRUE(m);
    m->Detailed = true;
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    s->TextureSlot = 1;
    m->MeshTextures[1] = base;
    EXPECT_TRUE(Near(DrawLit(m), LIT_TEXTURED)) << "mode 1 without a bump texture";
    bump->AddRef();
    s->BumpTexture = s->BumpVariants[0] = bump;  // released with the surface
    EXPECT_EQ(s->ChooseMode(true, false), MESH_MODE_BUMP);
    const float d = 2 * 0xEE / 255.f - 1;
    Rgb want = {Byte(0.5f * 0x80 / 255.f * d), Byte(0.25f * 0x40 / 255.f * d), Byte(0.75f * 0xC0 / 255.f * d)};
    EXPECT_TRUE(Near(DrawLit(m), want));
    // The bump flag off: mode 1 again.
    m->Bump = false;
    EXPECT_TRUE(Near(DrawLit(m), LIT_TEXTURED));
    delete m;
    base->Release();
    bump->Release();
}

// The bump mode's shadow map darkens the first light by the shadow
// strength where the map is nearer than the surface, and its reflection
// adds the cube x the bump map's gloss x the strength (fade x glow, or the
// fade alone when the bump map's alpha carries the gloss).
TEST_F(MeshDrawTest, BumpModeShadowAndReflection)
{
    DTexture* base = Solid(TPF_X8R8G8B8, 0xFF8040C0);
    DTexture* flat = Solid(TPF_X8R8G8B8, 0xFF8080FF);     // n = (0, 0, 1), gloss 1
    DTexture* glossy = Solid(TPF_A8R8G8B8, 0x808080FF);   // gloss 0x80 in alpha
    DTexture* shadow = Solid(TPF_X8R8G8B8, 0xFF000000);   // depth 0 everywhere
    DXCubeTexture* cube = SolidCube(0xFF408020);
    ASSERT_TRUE(base && flat && glossy && shadow && cube);
    // Shadow-map coordinates: z 0.5 behind the map's 0.
    const float rows[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1};
    ds->SetVertexShaderConstant(25, rows, 4);
    const float ex = 2 * 0xFF / 255.f - 1;  // the flat normal's z
    struct Case {
        const char* what;
        DTexture* bump;
        bool shadowed;
        float glow;
        float fade;
        float lit;         // share of the light
        float reflection;  // share of the cube
    } cases[] = {
        {"in shadow at strength 0.5", flat, true, 0, 1, 0.5f, 0},
        {"no shadow texture: strength unused", flat, false, 0, 1, 1, 0},
        {"reflective: fade x glow", flat, false, 0.5f, 0.8f, 1, 0.4f},
        {"gloss in the bump alpha: fade alone", glossy, false, 0.5f, 0.8f, 1, 0.8f * 0x80 / 255.f},
    };
    for (const Case& c : cases) {
        msh::Surface sf = Plain(0, 0, 0);
        sf.glow = c.glow;
        DMesh* m = Load(QuadMesh(0.5f, {sf}));
        ASSERT_TRUE(m);
        m->Detailed = true;
        m->ShadowStrength = 0.5f;
        m->Fade = c.fade;
        m->ShadowTexture = c.shadowed ? (DXBaseTexture*)shadow->Texture : nullptr;
        m->EnvironmentCube = cube;
        DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
        s->TextureSlot = 0;
        m->MeshTextures[0] = base;
        c.bump->AddRef();
        s->BumpTexture = s->BumpVariants[0] = c.bump;
        const float k = c.lit * ex;
        Rgb want = {Byte(0.5f * 0x80 / 255.f * k + c.reflection * 0x40 / 255.f),
                    Byte(0.25f * 0x40 / 255.f * k + c.reflection * 0x80 / 255.f),
                    Byte(0.75f * 0xC0 / 255.f * k + c.reflection * 0x20 / 255.f)};
        EXPECT_TRUE(Near(DrawLit(m), want)) << c.what;
        delete m;
    }
    const float zero[16] = {};
    ds->SetVertexShaderConstant(25, zero, 4);
    for (DTexture* t : {base, flat, glossy, shadow})
        t->Release();
    cube->Release();
}

// Fixed-function reflection adds the environment cube x fade x glow.
TEST_F(MeshDrawTest, EnvironmentModeAddsTheReflection)
{
    DXCubeTexture* cube = SolidCube(0xFF408020);
    ASSERT_TRUE(cube);
    msh::Surface sf = Plain(0, 0, 0);
    sf.glow = 0.5f;
    DMesh* m = Load(QuadMesh(0.5f, {sf}));
    ASSERT_TRUE(m);
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    ASSERT_TRUE(s->Reflective);
    Rgb lit = {Byte(0.5f), Byte(0.25f), Byte(0.75f)};
    EXPECT_TRUE(Near(DrawLit(m), lit)) << "no cube: mode 0";
    m->EnvironmentCube = cube;
    ds->EnvMapWanted = false;
    const float k = 127 / 255.f;  // GreyColor(0.5)
    Rgb want = {Byte(0.5f + k * 0x40 / 255.f), Byte(0.25f + k * 0x80 / 255.f), Byte(0.75f + k * 0x20 / 255.f)};
    EXPECT_TRUE(Near(DrawLit(m), want));
    EXPECT_TRUE(ds->EnvMapWanted);
    DWORD index = 0;
    ds->Device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(index, 1u) << "stage 1 back to coordinate set 1";
    delete m;
    cube->Release();
}

// Blend kinds and depth writes: a blue background at depth 0.7, the surface
// under test (red, emissive only) at 0.3, then a green quad at 0.5 that
// shows wherever the surface left the depth buffer alone.
TEST_F(MeshDrawTest, BlendKindsAndDepthWrites)
{
    light->Enable(false);  // emissive colours only
    struct Case {
        const char* what;
        float alpha;
        uint8_t kind;
        float meshAlpha;
        bool shadowedPass;
        Rgb drawn;       // over the blue background
        bool depthWritten;
    } cases[] = {
        {"opaque", 1, 0, 1, false, {255, 0, 0}, true},
        {"alpha 0.5 blends", 0.5f, 0, 1, false, {128, 0, 127}, false},
        {"alpha 0.99 blends", 0.99f, 0, 1, false, {252, 0, 3}, false},
        {"kind 1 is alpha-tested and writes depth", 0.99f, 1, 1, false, {255, 0, 0}, true},
        {"kind 1 under the reference draws nothing", 0.4f, 1, 1, false, {0, 0, 255}, false},
        {"kind 3 adds", 0.5f, 3, 1, false, {128, 0, 255}, false},
        {"kind 2 blends even at alpha 1", 1, 2, 1, false, {255, 0, 0}, false},
        {"mesh alpha blends, the material keeps depth", 1, 0, 0.5f, false, {128, 0, 127}, true},
        {"the shadowed pass writes no depth", 1, 0, 1, true, {255, 0, 0}, false},
    };
    DMesh* back = Load(QuadMesh(0.7f, {Plain(0, 0, 1)}), "back");
    DMesh* late = Load(QuadMesh(0.5f, {Plain(0, 1, 0)}), "late");
    ASSERT_TRUE(back && late);
    for (const Case& c : cases) {
        DMesh* m = Load(QuadMesh(0.3f, {Plain(1, 0, 0, c.alpha)}));
        ASSERT_TRUE(m);
        // The file's blend kind is kept only with a texture; this surface
        // draws untextured.
        m->Parts.head->Groups.head->Surfaces.head->BlendKind = c.kind;
        m->Alpha = c.meshAlpha;
        m->ShadowedPass = c.shadowedPass;
        ds->SetZBuffer(true, true);
        ds->BeginScene(true);
        back->Parts.head->Draw(0, 1, true, true, 0, 1);
        m->Parts.head->Draw(0, 1, true, true, 0, 1);
        DWORD z = 0;
        ds->GetRenderState(D3DRS_ZWRITEENABLE, &z);
        EXPECT_EQ(z, (DWORD)TRUE) << c.what << ": the caller's depth writes survive";
        ds->EndScene();
        EXPECT_TRUE(Near(Centre(ReadBack()), c.drawn)) << c.what;
        ds->BeginScene(false);
        late->Parts.head->Draw(0, 1, true, true, 0, 1);
        ds->EndScene();
        Rgb after = c.depthWritten ? c.drawn : Rgb{0, 255, 0};
        EXPECT_TRUE(Near(Centre(ReadBack()), after)) << c.what << ": depth";
        delete m;
    }
    ds->SetZBuffer(false, false);
    delete back;
    delete late;
    light->Enable(true);
}

// Transparent surfaces follow the opaque ones only with pass bit 1.
TEST_F(MeshDrawTest, TransparentSurfacesOnlyWithPassBitOne)
{
    light->Enable(false);
    msh::File f = OneNode(msh::Part());
    msh::Lod lod;
    AddQuad(f, lod, 0.3f, Plain(1, 0, 0, 0.5f));
    AddQuad(f, lod, 0.7f, Plain(0, 0, 1));
    f.parts[0].lods.push_back(lod);
    DMesh* m = Load(f);
    ASSERT_TRUE(m);
    DMeshLod* g = m->Parts.head->Groups.head;
    ASSERT_TRUE(g->FirstTransparent);
    EXPECT_EQ(g->FirstTransparent, g->Surfaces.tail) << "opaque surfaces first";
    EXPECT_TRUE(Near(DrawLit(m, 1), {128, 0, 127}));
    EXPECT_TRUE(Near(DrawLit(m, 2), {0, 0, 255}));
    delete m;
    light->Enable(true);
}

// An alpha-tested surface leaves no alpha test behind for an opaque one
// after it in the same mode (whose self-illuminated texture has alpha 0x40).
TEST_F(MeshDrawTest, AlphaTestEndsWithItsSurface)
{
    DTexture* masked = Solid(TPF_A8R8G8B8, 0x40808080);
    ASSERT_TRUE(masked);
    msh::File f = OneNode(msh::Part());
    msh::Lod lod;
    AddQuad(f, lod, 0.5f, Plain(0, 0, 0));
    AddQuad(f, lod, 0.5f, Plain(0, 0, 0));
    f.parts[0].lods.push_back(lod);
    DMesh* m = Load(f);
    ASSERT_TRUE(m);
    m->Detailed = true;
    m->Parts.head->Groups.head->Surfaces.head->BlendKind = 1;
    for (DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head; s; s = s->next) {
        s->TextureSlot = 0;
        s->ColorScale[0] = s->ColorScale[1] = s->ColorScale[2] = 0;
    }
    m->MeshTextures[0] = masked;
    const int v = Byte(0.5f * 0x80 / 255.f);
    EXPECT_TRUE(Near(DrawLit(m), {v, Byte(0.25f * 0x80 / 255.f), Byte(0.75f * 0x80 / 255.f)}));
    delete m;
    masked->Release();
}

// The glow pass draws the same surfaces again into the glow target with
// diffuse and ambient light removed: only the emissive colour glows.
struct TestGlowTarget : DMeshGlowTarget {
    DXSurface* Target = nullptr;
    int Begins = 0, Ends = 0;
    void Begin() override
    {
        ++Begins;
        DS->Device->SetRenderTarget(0, Target);
    }
    void End() override
    {
        ++Ends;
        DS->Device->SetRenderTarget(0, DS->BackBuffer);
    }
};

TEST_F(MeshDrawTest, GlowPassDrawsOnlyWhatShinesByItself)
{
    TestGlowTarget glow;
    ASSERT_EQ(ds->Device->CreateRenderTarget(W, H, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &glow.Target,
                                             nullptr),
              D3D_OK);
    ds->Device->ColorFill(glow.Target, nullptr, 0);
    DMesh* m = Load(QuadMesh(0.5f, {Plain(0.2f, 0, 0)}));
    ASSERT_TRUE(m);
    m->Detailed = true;
    MeshGlowTarget = &glow;
    EXPECT_TRUE(Near(DrawLit(m), {Byte(0.7f), Byte(0.25f), Byte(0.75f)})) << "no glow flag";
    EXPECT_EQ(glow.Begins, 0);
    m->GlowFlag = true;
    EXPECT_TRUE(Near(DrawLit(m), {Byte(0.7f), Byte(0.25f), Byte(0.75f)}));
    EXPECT_EQ(glow.Begins, 1);
    EXPECT_EQ(glow.Ends, 1);
    std::vector<DWORD> g = HsReadSurface(ds, glow.Target);
    EXPECT_TRUE(Near(Centre(g), {Byte(0.2f), 0, 0}));
    EXPECT_TRUE(Near(g[2 * W + 2], {0, 0, 0})) << "outside the quad";
    MeshGlowTarget = nullptr;
    glow.Target->Release();
    delete m;
}

// The shadowed pass draws with the first light off and gives it back; a
// second light still lights (vertex shader 2 with two shader lights).
TEST_F(MeshDrawTest, ShadowedPassSwitchesTheFirstLightOff)
{
    DMesh* m = Load(QuadMesh(0.5f, {Plain(0.2f, 0, 0)}));
    ASSERT_TRUE(m);
    DLight* second = DLight::Create(ds);
    ASSERT_TRUE(second);
    second->Light.Type = D3DLIGHT_DIRECTIONAL;
    second->Light.Direction = {0, 0, -1};
    second->Light.Diffuse = {0.1f, 0.1f, 0.1f, 1};
    struct Case {
        bool twoLights, detailed;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        second->Apply();
        second->Enable(c.twoLights);
        ASSERT_EQ(ds->ShaderLight1, light);
        const float more = c.twoLights ? 0.1f : 0;
        m->Detailed = c.detailed;
        m->ShadowedPass = true;
        EXPECT_TRUE(Near(DrawLit(m), {Byte(0.2f + more), Byte(more), Byte(more)})) << c.twoLights << c.detailed;
        EXPECT_EQ(ds->ShaderLight1, light);
        EXPECT_EQ(light->Light.Diffuse.r, 0.5f);
        EXPECT_EQ(light->Light.Diffuse.b, 0.75f);
        m->ShadowedPass = false;
        EXPECT_TRUE(Near(DrawLit(m), {Byte(0.7f + more), Byte(0.25f + more), Byte(0.75f + more)}))
            << c.twoLights << c.detailed;
    }
    second->Enable(false);
    delete second;
    delete m;
}

// Without the lit flag the surfaces draw with the caller's states (the
// depth and effect passes): the texture factor shows, not the material.
TEST_F(MeshDrawTest, UnlitDrawKeepsTheCallersStates)
{
    DMesh* m = Load(QuadMesh(0.5f, {Plain(1, 0, 0)}));
    ASSERT_TRUE(m);
    ds->SetRenderState(D3DRS_LIGHTING, FALSE);
    ds->SetTextureFactor(0xFF20C040);
    ds->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
    ds->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
    ds->SetFVF(0);
    ds->BeginScene(true);
    m->Parts.head->Draw(0, 1, false, true, 0, 255);
    EXPECT_EQ(ds->CurFVF, m->VertexFormat) << "the second flag sets the mesh's vertex format";
    ds->EndScene();
    EXPECT_TRUE(Near(Centre(ReadBack()), {0x20, 0xC0, 0x40}, 0));
    ds->DisableStage(0);
    delete m;
}

// Surfaces in the same mode set the mode's state once: a second surface
// in the same mode costs fewer state calls than one in another mode.
TEST_F(MeshDrawTest, ModeStateIsSetOncePerRun)
{
    DTexture* white = Solid(TPF_X8R8G8B8, 0xFFFFFFFF);
    ASSERT_TRUE(white);
    auto cost = [white](std::vector<msh::Surface> surfaces, bool secondTextured) {
        DMesh* m = Load(QuadMesh(0.5f, surfaces));
        EXPECT_TRUE(m);
        if (!m)
            return (int64_t)0;
        m->Detailed = true;
        DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
        if (secondTextured && s->next) {
            s->next->TextureSlot = 0;
            m->MeshTextures[0] = white;
        }
        ds->BeginScene(true);
        int64_t before = ds->CacheStats.StateSets;
        m->Parts.head->Draw(0, 1, true, true, 0, 1);
        int64_t n = ds->CacheStats.StateSets - before;
        ds->EndScene();
        delete m;
        return n;
    };
    msh::Surface s = Plain(0.2f, 0, 0);
    int64_t one = cost({s}, false), same = cost({s, s}, false), other = cost({s, s}, true);
    EXPECT_GT(other - one, same - one + 10) << one << " " << same << " " << other;
    white->Release();
}

// Coarse to fine: thresholds 100, 10, 0, each group its own colour.
TEST_F(MeshDrawTest, GroupChosenByDistanceOrForced)
{
    light->Enable(false);
    msh::File f = OneNode(msh::Part());
    const float thresholds[3] = {100, 10, 0};
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        msh::Lod lod;
        lod.threshold = thresholds[i];
        AddQuad(f, lod, 0.5f, Plain(colours[i][0], colours[i][1], colours[i][2]));
        f.parts[0].lods.push_back(lod);
    }
    DMesh* m = Load(f);
    ASSERT_TRUE(m);
    DMeshPart* p = m->Parts.head;
    struct Case {
        float distance;
        int forced;
        int group;
    } cases[] = {{200, 0, 0}, {100, 0, 0}, {50, 0, 1}, {0, 0, 2}, {-1, 0, 2}, {200, 1, 2}, {0, 2, 1}, {0, 9, 0}};
    for (const Case& c : cases) {
        ds->BeginScene(true);
        DMeshLod* g = p->Draw(c.distance, 1, true, true, c.forced, 1);
        ds->EndScene();
        int index = 0;
        for (DMeshLod* x = p->Groups.head; x && x != g; x = x->next)
            ++index;
        EXPECT_EQ(index, c.group) << c.distance << " forced " << c.forced;
        const float* col = colours[c.group];
        EXPECT_TRUE(Near(Centre(ReadBack()), {Byte(col[0]), Byte(col[1]), Byte(col[2])}))
            << c.distance << " forced " << c.forced;
    }
    delete m;
    light->Enable(true);
}

// The untextured quad carries check markers; they blend at the given alpha.
TEST_F(MeshDrawTest, CheckMarkersBlendOverTheScene)
{
    DMesh* m = Load(QuadMesh(0.5f, {Plain(0, 0, 0)}));
    ASSERT_TRUE(m);
    DMeshPart* p = m->Parts.head;
    ASSERT_TRUE(p->MarkerTriangleBuf);
    ASSERT_EQ(p->MarkerTriangleBuf->Used, 6);
    DWORD c = p->MarkerTriangles[0].Color;
    ds->SetRenderState(D3DRS_LIGHTING, FALSE);
    ds->BeginScene(true);
    DStats before = ds->Stats;
    p->DrawCheckMarkers(0.5f);
    EXPECT_EQ(ds->Stats.Triangles - before.Triangles, 2);
    EXPECT_EQ(ds->Stats.Lines - before.Lines, p->MarkerLineBuf ? p->MarkerLineBuf->Used / 2 : 0);
    ds->EndScene();
    const float a = 127 / 255.f;
    Rgb want = {Byte(((c >> 16) & 255) / 255.f * a), Byte(((c >> 8) & 255) / 255.f * a), Byte((c & 255) / 255.f * a)};
    EXPECT_TRUE(Near(Centre(ReadBack()), want));
    DWORD blend = TRUE;
    ds->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, (DWORD)FALSE);
    delete m;
}

// The mesh cache through DS: loose files, a small budget, trims after
// every load, a flush frees every unused mesh.
struct MeshCacheTest : MeshDrawTest {
    char saved[DPATH];
    void SetUp() override
    {
        MeshDrawTest::SetUp();
        ASSERT_TRUE(OsGetCurrentFolder(saved, sizeof saved));
        std::string dir = HsScratchFolder("meshcache");
        ASSERT_TRUE(OsSetCurrentFolder(dir.c_str()));
        OsCreateFolder("meshes");
        FileSystem = MountFileSystem("", "");
        DStrCopy(ds->MeshPath, sizeof ds->MeshPath, "meshes\\");
        std::string bytes = QuadMesh(0.5f, {Plain(0, 0, 0)}).Build();
        for (const char* n : {"meshes/a.msh", "meshes/b.msh", "meshes/c.msh"})
            ASSERT_TRUE(HsWriteFile(n, bytes));
    }
    void TearDown() override
    {
        ds->MeshBudget = 0x1000000;
        ds->FlushCaches();
        delete FileSystem;
        FileSystem = nullptr;
        OsSetCurrentFolder(saved);
        MeshDrawTest::TearDown();
    }
};

TEST_F(MeshCacheTest, UnusedMeshesGoOverTheBudget)
{
    DMesh* a = ds->GetMesh("a");
    ASSERT_TRUE(a);
    const int size = (int)a->MemorySize;
    EXPECT_EQ(ds->GetMesh("A"), a);  // caseless
    EXPECT_EQ(a->Uses, 2);
    a->Release();
    a->Release();
    ds->MeshBudget = size * 2;
    DMesh* b = ds->GetMesh("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(ds->MeshTotal, 2 * size) << "within the budget: the unused mesh stays";
    DMesh* c = ds->GetMesh("c");
    ASSERT_TRUE(c);
    EXPECT_EQ(ds->MeshTotal, 2 * size) << "the least recently used unused mesh went";
    // Over the budget with every mesh in use: nothing goes.
    ds->MeshBudget = size;
    ds->TrimCaches();
    EXPECT_EQ(ds->MeshTotal, 2 * size);
    b->Release();
    c->Release();
    ds->MeshBudget = 0x1000000;
    ds->FlushCaches();
    EXPECT_EQ(ds->MeshTotal, 0);
}

TEST_F(MeshCacheTest, MemoryPressureReleasesBumpTextures)
{
    EXPECT_FALSE(ds->ReleaseBumpHook && ds->ReleaseBumpHook(ds));  // nothing cached
    DMesh* a = ds->GetMesh("a");
    ASSERT_TRUE(a);
    ASSERT_TRUE(ds->ReleaseBumpHook);
    EXPECT_FALSE(ds->ReleaseBumpHook(ds)) << "no bump memory";
    DTexture* bump = Solid(TPF_X8R8G8B8, 0xFF8080FF);
    ASSERT_TRUE(bump);
    DMeshSurface* s = a->Parts.head->Groups.head->Surfaces.head;
    s->BumpTexture = s->BumpVariants[0] = bump;
    a->BumpMemory = 64;  // nothing in the program counts bump memory yet
    EXPECT_TRUE(ds->ReleaseBumpHook(ds));
    EXPECT_EQ(s->BumpTexture, nullptr);
    EXPECT_EQ(a->BumpMemory, 0);
    EXPECT_FALSE(ds->ReleaseBumpHook(ds));
    a->Release();
}

}  // namespace
