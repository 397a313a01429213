// Mesh surfaces drawn on a real Direct3D 8 device (Wine, Xvfb), pixels read
// back: one directional light, quads from the test-side .msh writer, each
// render mode against the colour its formula gives.  With shaders: vertex
// lighting (modes 1 and 2), bump lighting through the bump normal (mode 3),
// the shadow pass darkening by the fade (modes 5 and 6), and the
// environment pass adding the cube (mode 7) with the surface's own alpha
// even after a translucent surface set another.  Without shaders (the
// prefix with the shader models capped at 0) the same meshes draw through
// fixed function: the same colours where fixed function computes the same
// thing (modes 0 and 9), no bump, no shadow pass.  Mode 4 (an alpha texture
// or bump map) and mode 8 (the environment through the bump map) are
// checked against their formulas too.
#include "d3d8test.h"
#include "ddynres.h"
#include "dmesh.h"
#include "dspace.h"
#include "dtexture.h"
#include "meshdevice.h"
#include "meshquads.h"
#include "mshbuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One part, one group, one quad per (depth, surface).
msh::File QuadMesh(const std::vector<std::pair<float, msh::Surface>>& quads)
{
    msh::File f;
    msh::Part part;
    msh::Lod lod;
    for (const auto& q : quads)
        AddQuad(f, lod, q.first, q.second);
    part.lods.push_back(lod);
    f.parts.push_back(part);
    msh::Node n;
    n.part = part.id;
    f.nodes.push_back(n);
    return f;
}

::testing::AssertionResult Near(DWORD px, Rgb want, int tolerance = 4)
{
    return NearRgb(px, want, tolerance);
}

struct MeshDraw8Test : MeshDeviceSuite {
    DLight* light = nullptr;
    bool shaders = false;

    void SetUp() override
    {
        shaders = ds->Shader11;
        ASSERT_EQ(shaders, !ExpectNoShaders());
        ASSERT_FALSE(ds->Shader20);
        ds->BumpMapping = false;  // no "fx\\illum_map" to load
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
        if (shaders) {
            const float zero[16] = {};
            ds->SetVertexShaderConstant(20, zero, 1);  // the camera
            ds->SetVertexShaderConstant(25, zero, 4);  // shadow-map coordinates (0, 0)
        }
        light = DLight::Create(ds);
        ASSERT_TRUE(light);
        light->Light.Type = D3DLIGHT_DIRECTIONAL;
        light->Light.Direction = {0, 0, -1};
        light->Light.Diffuse = {0.5f, 0.25f, 0.75f, 1};
        light->Apply();
        light->Enable(true);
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
    }

    static DWORD Centre()
    {
        std::vector<DWORD> p = HsReadBackBuffer(ds);
        EXPECT_EQ(p.size(), (size_t)(W * H));
        return p.size() == (size_t)(W * H) ? p[32 * W + 32] : 0;
    }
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
        EXPECT_EQ(ds->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c), D3D_OK);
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
    static DWORD DrawLit(DMesh* m, int passBits = 1)
    {
        ds->BeginScene(true);
        m->Parts.head->Draw(0, 1, true, true, 0, passBits);
        ds->EndScene();
        return Centre();
    }
};

const Rgb LIT_TEXTURED = {Byte(0.5f * 0x80 / 255.f), Byte(0.25f * 0x40 / 255.f), Byte(0.75f * 0xC0 / 255.f)};

// Modes 0, 1 and 2: texture, self-illumination and emissive give the same
// pixels through fixed function and through the shaders.
TEST_F(MeshDraw8Test, FixedFunctionAndShaderModesAgree)
{
    DTexture* plain = Solid(TPF_X8R8G8B8, 0xFF8040C0);
    DTexture* masked = Solid(TPF_A8R8G8B8, 0x40808080);
    ASSERT_TRUE(plain && masked);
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
        DMesh* m = Load(QuadMesh({{0.5f, Plain(0.2f, 0, 0)}}));
        ASSERT_TRUE(m);
        m->LampLevel = lamp;
        DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
        s->TextureSlot = 0;
        m->MeshTextures[0] = c.texture;
        for (bool detailed : {false, true}) {
            m->Detailed = detailed;
            EXPECT_TRUE(Near(DrawLit(m), c.want)) << c.what << (detailed ? ", detailed" : ", fixed function");
            EXPECT_EQ(ds->CurPixelShader, -1) << "the group ends with the base states";
        }
        delete m;
    }
    plain->Release();
    masked->Release();
}

// Mode 3: a bump normal tilted by 30 degrees gives cos 30 of the light of
// mode 1.  Without shaders the bump map is not used.
TEST_F(MeshDraw8Test, BumpModeLightsThroughTheBumpNormal)
{
    DTexture* base = Solid(TPF_X8R8G8B8, 0xFF8040C0);
    DTexture* bump = Solid(TPF_X8R8G8B8, 0xFFBF80EE);  // (0.5, 0, 0.866) packed
    ASSERT_TRUE(base && bump);
    DMesh* m = Load(QuadMesh({{0.5f, Plain(0, 0, 0)}}));
    ASSERT_TRUE(m);
    m->Detailed = true;
    m->Bump = true;
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    s->TextureSlot = 1;
    m->MeshTextures[1] = base;
    EXPECT_TRUE(Near(DrawLit(m), LIT_TEXTURED)) << "no bump texture";
    bump->AddRef();
    s->BumpTexture = s->BumpVariants[0] = bump;
    // The packed light (0.5, 0.5, 1) and the bump normal, both unpacked.
    const float lz = 2 * 1.0f - 1, lxy = 2 * (0x80 / 255.f) - 1;
    const float d = shaders ? (2 * (0xBF / 255.f) - 1) * lxy + (2 * (0x80 / 255.f) - 1) * lxy +
                                  (2 * (0xEE / 255.f) - 1) * lz
                            : 1.0f;
    Rgb want = {Byte(0.5f * 0x80 / 255.f * d), Byte(0.25f * 0x40 / 255.f * d), Byte(0.75f * 0xC0 / 255.f * d)};
    EXPECT_TRUE(Near(DrawLit(m), want)) << (shaders ? "mode 3" : "fixed function");
    delete m;
    base->Release();
    bump->Release();
}

// With two lights a bump surface draws once through vertex shader 5 and
// pixel shader 4 (mode 3); with an alpha texture (mode 4) it draws once for
// the first light and again, added, for the second, then binds the first
// light's shaders again.
TEST_F(MeshDraw8Test, BumpSurfaceWithTwoLightsDrawsOnceOrWithAnAlphaTextureTwice)
{
    if (!shaders)
        GTEST_SKIP() << "bump lighting needs shader model 1.1";
    DLight* second = DLight::Create(ds);
    ASSERT_TRUE(second);
    second->Light.Type = D3DLIGHT_DIRECTIONAL;
    second->Light.Direction = {0, -0.6f, -0.8f};
    second->Light.Diffuse = {0.2f, 0.2f, 0.2f, 1};
    second->Apply();
    second->Enable(true);
    ASSERT_TRUE(ds->ShaderLight2);
    DTexture* opaque = Solid(TPF_X8R8G8B8, 0xFF8040C0);
    DTexture* alpha = Solid(TPF_A8R8G8B8, 0xFF8040C0);
    DTexture* bump = Solid(TPF_X8R8G8B8, 0xFF8080FF);
    ASSERT_TRUE(opaque && alpha && bump);
    struct Case {
        DTexture* texture;
        int triangles;
        int lastVertexShader;
    } cases[] = {{opaque, 2, 5}, {alpha, 4, 3}};
    for (const Case& c : cases) {
        DMesh* m = Load(QuadMesh({{0.5f, Plain(0, 0, 0)}}));
        ASSERT_TRUE(m);
        m->Detailed = true;
        m->Bump = true;
        DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
        s->TextureSlot = 0;
        m->MeshTextures[0] = c.texture;
        bump->AddRef();
        s->BumpTexture = s->BumpVariants[0] = bump;
        ds->Stats = DStats();
        DrawLit(m);
        EXPECT_EQ(ds->Stats.Triangles, c.triangles);
        EXPECT_EQ(ds->CurVertexShader, c.lastVertexShader);
        delete m;
    }
    opaque->Release();
    alpha->Release();
    bump->Release();
    second->Enable(false);
    delete second;
}

// Mode 4, one light: an alpha texture or an alpha bump map takes the bump
// program of the first light alone.  The texture's alpha masks the colour
// scale x lamp level in (self-illumination, the emissive cleared), and the
// bump map's alpha scales the illumination table's highlight (stage 3, a
// solid colour here) by the light's specular colour, the material's being
// white then.  An opaque texture keeps the emissive colour x lamp level.  Without shaders the same surfaces draw through fixed
// function: the self-illumination alike, no bump and no highlight.
TEST_F(MeshDraw8Test, BumpModeWithAlphaMasksTheSelfIlluminationAndTheHighlight)
{
    DTexture* opaque = Solid(TPF_X8R8G8B8, 0xFF8040C0);
    DTexture* masked = Solid(TPF_A8R8G8B8, 0x808040C0);
    DTexture* glossy = Solid(TPF_A8R8G8B8, 0x808080FF);  // flat normal, gloss 0x80
    DTexture* illum = Solid(TPF_X8R8G8B8, 0xFF204060);
    ASSERT_TRUE(opaque && masked && glossy && illum);
    light->Light.Specular = {0.5f, 0.5f, 0.5f, 1};
    light->Apply();
    const float lamp = 0.25f, a = 0x80 / 255.f, gloss = 0x80 / 255.f;
    // The flat bump normal against the packed light (0.5, 0.5, 1).
    const float lxy = 2 * (0x80 / 255.f) - 1;
    const float d = 2 * lxy * lxy + (2 * (0xFF / 255.f) - 1);
    const F4 t0 = Unpack(0x808040C0), c1 = {0.5f, 0.25f, 0.75f, 1}, spec = {0.5f, 0.5f, 0.5f, 1};
    const F4 highlight = Unpack(0xFF204060) * spec * gloss, emissive = {0.2f * lamp, 0, 0, 0};
    struct Case {
        const char* what;
        DTexture* texture;
        F4 shaded, fixed;
    } cases[] = {
        {"alpha texture: the mask lights through the colour scale", masked,
         (c1 * d + F4{1, 1, 1, 1} * ((1 - a) * lamp)) * t0 + highlight,
         (c1 + F4{1, 1, 1, 1} * ((1 - a) * lamp)) * t0},
        {"opaque texture: the emissive x lamp level is kept", opaque, (c1 * d + emissive) * t0 + highlight,
         (c1 + emissive) * t0},
    };
    for (const Case& c : cases) {
        DMesh* m = Load(QuadMesh({{0.5f, Plain(0.2f, 0, 0)}}));
        ASSERT_TRUE(m);
        m->Detailed = true;
        m->Bump = true;
        m->LampLevel = lamp;
        illum->AddRef();
        m->IllumTexture = illum;  // released with the mesh
        DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
        s->TextureSlot = 0;
        m->MeshTextures[0] = c.texture;
        glossy->AddRef();
        s->BumpTexture = s->BumpVariants[0] = glossy;
        ExpectRgb(DrawLit(m), shaders ? c.shaded : c.fixed, c.what);
        delete m;
    }
    light->Light.Specular = {0, 0, 0, 0};
    light->Apply();
    for (DTexture* t : {opaque, masked, glossy, illum})
        t->Release();
}

// Mode 8: the environment pass of a bump-mapped surface adds the cube
// looked up along the eye vector reflected about the bump normal (one
// colour on every face here, so the direction does not matter), times the
// bump map's alpha and fade x glow, or fade alone when the bump map's alpha
// carries the gloss.  The base underneath is the bump mode of the first
// light.  Without shaders: mode 9, fade x glow as a grey factor, no bump.
TEST_F(MeshDraw8Test, EnvironmentThroughTheBumpMapAddsTheCubeByTheGloss)
{
    DTexture* base = Solid(TPF_X8R8G8B8, 0xFF8040C0);
    DTexture* flat = Solid(TPF_X8R8G8B8, 0xFF8080FF);
    DTexture* glossy = Solid(TPF_A8R8G8B8, 0x808080FF);
    DTexture* black = Solid(TPF_X8R8G8B8, 0xFF000000);  // no highlight from the table
    DXCubeTexture* cube = SolidCube(0xFF408020);
    ASSERT_TRUE(base && flat && glossy && black && cube);
    const float fade = 0.8f, glow = 0.5f;
    const float lxy = 2 * (0x80 / 255.f) - 1;
    const float d = 2 * lxy * lxy + (2 * (0xFF / 255.f) - 1);
    const F4 lit = F4{0.5f, 0.25f, 0.75f, 1} * Unpack(0xFF8040C0), env = Unpack(0xFF408020);
    struct Case {
        const char* what;
        DTexture* bump;
        float shaded;  // the cube's share with shaders
    } cases[] = {
        {"bump map without alpha: fade x glow", flat, fade * glow},
        {"gloss in the bump map's alpha: fade x gloss", glossy, fade * (0x80 / 255.f)},
    };
    for (const Case& c : cases) {
        msh::Surface shiny = Plain(0, 0, 0);
        shiny.glow = glow;
        DMesh* m = Load(QuadMesh({{0.5f, shiny}}));
        ASSERT_TRUE(m);
        DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
        ASSERT_TRUE(s->Reflective);
        m->Detailed = true;
        m->Bump = true;
        m->Fade = fade;
        black->AddRef();
        m->IllumTexture = black;
        s->TextureSlot = 0;
        m->MeshTextures[0] = base;
        c.bump->AddRef();
        s->BumpTexture = s->BumpVariants[0] = c.bump;
        ExpectRgb(DrawLit(m, 7), shaders ? lit * d : lit, (std::string(c.what) + ", no cube").c_str());
        m->EnvironmentCube = cube;
        // Fixed function: GreyColor(fade x glow) = 102 / 255.
        F4 want = shaders ? lit * d + env * c.shaded : lit + env * (102 / 255.f);
        ExpectRgb(DrawLit(m, 7), want, c.what);
        if (shaders) {
            EXPECT_EQ(ds->CurPixelShader, -1) << "the group ends with the base states";
            // The base alone without the environment bit.
            ExpectRgb(DrawLit(m, 3), lit * d, (std::string(c.what) + ", no environment bit").c_str());
        }
        delete m;
    }
    for (DTexture* t : {base, flat, glossy, black})
        t->Release();
    cube->Release();
}

// Modes 5 and 6: the shadow pass blends the ambient colour over the base
// by (1 - shadow map) x the fade, in colour and alpha: the map reads 1
// where lit (the depth compare passes) and 0 in shadow.  With no ambient
// here, a shadowed base darkens to (1 - fade) and a lit one keeps its colour.
TEST_F(MeshDraw8Test, ShadowPassDarkensByTheFade)
{
    DTexture* base = Solid(TPF_X8R8G8B8, 0xFF8040C0);
    DTexture* lit = Solid(TPF_A8R8G8B8, 0xFFFFFFFF);
    DTexture* shadowed = Solid(TPF_A8R8G8B8, 0x00000000);
    ASSERT_TRUE(base && lit && shadowed);
    for (bool textured : {true, false}) {
        for (DTexture* map : {lit, shadowed}) {
            DMesh* m = Load(QuadMesh({{0.5f, Plain(0, 0, 0)}}));
            ASSERT_TRUE(m);
            m->Detailed = true;
            m->Fade = 0.5f;
            m->ShadowTexture = (DXBaseTexture*)map->Texture;
            DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
            if (textured) {
                s->TextureSlot = 0;
                m->MeshTextures[0] = base;
            }
            Rgb colour = textured ? LIT_TEXTURED : Rgb{Byte(0.5f), Byte(0.25f), Byte(0.75f)};
            EXPECT_TRUE(Near(DrawLit(m, 1), colour)) << "no shadow bit";
            float k = shaders && map == shadowed ? 1 - m->Fade : 1.0f;
            Rgb want = {Byte(colour.r / 255.f * k), Byte(colour.g / 255.f * k), Byte(colour.b / 255.f * k)};
            EXPECT_TRUE(Near(DrawLit(m, 3), want))
                << (textured ? "mode 5" : "mode 6") << (map == shadowed ? ", in shadow" : ", lit");
            delete m;
        }
    }
    base->Release();
    lit->Release();
    shadowed->Release();
}

// Mode 7 (with shaders) and mode 9 (without) add the cube x fade x glow.
// A translucent surface drawn before the environment pass (clipped away,
// but it sets its material) must not lend its alpha to the reflection.
TEST_F(MeshDraw8Test, EnvironmentAddsTheCubeWithTheSurfacesOwnAlpha)
{
    DTexture* base = Solid(TPF_X8R8G8B8, 0xFF8040C0);
    DXCubeTexture* cube = SolidCube(0xFF408020);
    ASSERT_TRUE(base && cube);
    msh::Surface shiny = Plain(0, 0, 0);
    shiny.glow = 0.5f;
    msh::Surface faint = Plain(0, 0, 0, 0.25f);
    DMesh* m = Load(QuadMesh({{0.5f, shiny}, {2.0f, faint}}));
    ASSERT_TRUE(m);
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    ASSERT_TRUE(s->Reflective);
    ASSERT_TRUE(m->Parts.head->Groups.head->FirstTransparent);
    m->Detailed = true;
    m->Fade = 0.8f;
    m->Alpha = 1;
    s->TextureSlot = 0;
    m->MeshTextures[0] = base;
    EXPECT_TRUE(Near(DrawLit(m, 7), LIT_TEXTURED)) << "no cube";
    m->EnvironmentCube = cube;
    ds->EnvMapWanted = false;
    // Shaders: c5.a = fade x glow; fixed function: GreyColor(fade x glow).
    const float k = shaders ? 0.4f : 102 / 255.f;
    Rgb want = {LIT_TEXTURED.r + Byte(k * 0x40 / 255.f), LIT_TEXTURED.g + Byte(k * 0x80 / 255.f),
                LIT_TEXTURED.b + Byte(k * 0x20 / 255.f)};
    EXPECT_TRUE(Near(DrawLit(m, 7), want)) << (shaders ? "mode 7" : "mode 9");
    EXPECT_TRUE(ds->EnvMapWanted);
    if (shaders) {
        // Without the environment bit the shader path adds nothing.
        EXPECT_TRUE(Near(DrawLit(m, 3), LIT_TEXTURED)) << "no environment bit";
    }
    delete m;
    base->Release();
    cube->Release();
}

} // namespace
