// The device object on a real Direct3D 9 device (Wine, Xvfb): every shader
// that the drawing code selects draws a quad of known input into the back
// buffer, which is read back through GetRenderTargetData and compared with
// the program's formula computed here on the CPU; a Reset to a new
// back-buffer size with buffers, targets and textures alive proves the
// resource walk (Wine refuses Reset while any default-pool object is held).
#include "ddynres.h"
#include "dshadercode.h"
#include "dsettings.h"
#include "dspace.h"
#include "hsdevice.h"
#include "hstest.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Centre() computes its pixel index from W and H, not from the surface description, so the fixture
// has to pass these same values to Init. The lifetime and reset tests use sizes of their own and
// never call Centre().
const int W = 64, H = 64;

// Serves both as a colour and as a vector with r, g, b as x, y, z. Values are not limited to 0..1,
// so a formula can run past 1 and is clamped only where the hardware would do it.
struct F4 {
    float r, g, b, a;
};
F4 operator+(F4 x, F4 y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
F4 operator*(F4 x, F4 y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
F4 operator*(F4 x, float s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
F4 Clamp(F4 x)
{
    auto c = [](float v) { return std::min(1.0f, std::max(0.0f, v)); };
    return {c(x.r), c(x.g), c(x.b), c(x.a)};
}
F4 Splat(float v) { return {v, v, v, v}; }
float Dot3(F4 x, F4 y) { return x.r * y.r + x.g * y.g + x.b * y.b; }
float Sat(float v) { return std::min(1.0f, std::max(0.0f, v)); }
// Takes A8R8G8B8 with alpha in the top byte: 0xFF330000 gives r = 51/255 = 0.2, g = b = 0 and a =
// 1.
F4 Unpack(DWORD argb)
{
    return {((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f,
            ((argb >> 24) & 255) / 255.0f};
}
// The _bx2 mapping of the shaders, from 0..1 to -1..1. Byte 0x80 gives 2 x 128/255 - 1 = 0.004,
// not zero; the expected values keep that small offset because the shaders have it too.
F4 Bx2(F4 x) { return x * 2.0f + Splat(-1.0f); }
F4 ToF4(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }
F4 Vec(DVector v) { return {v.x, v.y, v.z, 0}; }
D3DCOLORVALUE Colour(float r, float g, float b, float a) { return D3DCOLORVALUE{r, g, b, a}; }

std::string Show(F4 c)
{
    char text[80];
    snprintf(text, sizeof text, "(%.3f %.3f %.3f %.3f)", c.r, c.g, c.b, c.a);
    return text;
}

// Four steps of an 8-bit channel, about 0.016, to absorb texture quantisation, interpolation and
// shader rounding.
const float TOLERANCE = 4.0f / 255.0f;

// Compares r, g and b only; alpha is ignored. The wanted colour is clamped first because an 8-bit
// target saturates, so a formula result of 1.3 must read back as 1.
void ExpectRgb(DWORD pixel, F4 want, const char* what)
{
    F4 got = Unpack(pixel);
    want = Clamp(want);
    EXPECT_NEAR(got.r, want.r, TOLERANCE) << what << " got " << Show(got) << " want " << Show(want);
    EXPECT_NEAR(got.g, want.g, TOLERANCE) << what << " got " << Show(got) << " want " << Show(want);
    EXPECT_NEAR(got.b, want.b, TOLERANCE) << what << " got " << Show(got) << " want " << Show(want);
}

// A fatal report ends the test program; its text goes to the output first.
void PrintReport(const char* text, const char* caption, unsigned flags)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

HWND MakeWindow(const char* title)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "HsDeviceTestWindow";
    // The result is not checked: on the second and later calls the class already exists and
    // registering it fails, but CreateWindowExA only needs the class to be there.
    RegisterClassA(&wc);
    // Never shown: the device draws into its back buffer all the same.
    return CreateWindowExA(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

// The 56-byte mesh vertex (declaration B) and the 28-byte decal vertex (A).
struct MeshVertex {
    // The order must follow the inputs of the mesh shaders: position v0, normal v1, texture
    // coordinate v2, tangent v3, binormal v4. That is 14 floats, so reordering or adding a field
    // breaks the match with the declaration.
    float p[3], n[3], uv[2], t[3], b[3];
};
struct DecalVertex {
    float p[3];
    DWORD diffuse, specular;
    float uv[2];
};
// Laid out for vertex shader 14, which reads position, point size and colour in this order.
struct SpriteVertex {
    float p[3];
    float size;
    DWORD diffuse;
};

// Corners of a clip-space quad for a triangle strip.
const float Corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

// The window and device are static and shared by the tests of one suite, as creating a device for
// each test would be slow; SetUp therefore puts back the state that an earlier test may have
// changed. A derived fixture such as BumpTest is a suite of its own, so it gets a fresh device in
// the same static members.
struct DeviceTest : ::testing::Test {
    static HWND Window;
    static DSpace* ds;
    // Owns one reference to each texture made by the helpers. TearDown releases them, so a test
    // must not release a texture it got from Texture() or Cube().
    std::vector<IUnknown*> garbage;

    static void SetUpTestSuite()
    {
        // Installed before the device is made, so that a fatal report during Init already reaches
        // stderr.
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        Window = MakeWindow("device test");
        ds = new DSpace;
        DS = ds;
        ds->SettingsKey = "Software\\hullscope tests\\device";
        ASSERT_TRUE(ds->Init(Window, 0, W, H, DM_WINDOW, true));
    }
    static void TearDownTestSuite()
    {
        // The return value is the number of references still held on the device, so one texture or
        // buffer leaked by a test in the suite makes this fail.
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
    void SetUp() override
    {
        ASSERT_TRUE(ds->Shader20) << "the test device needs shader model 2.0";
        // With all three matrices identity, a vertex position is already its clip-space position
        // with w = 1. Corners then covers the whole target, and no expected value depends on a
        // camera.
        ds->SetWorld(IDENTITY_MATRIX);
        ds->SetView(IDENTITY_MATRIX);
        ds->SetProjection(IDENTITY_MATRIX);
        ds->SetShaderTransforms();
        // c20 is the eye position, from which the shaders subtract the vertex position. From 10000
        // units away the direction to the eye tilts by only about 1/10000 at a corner of the quad,
        // so the formulas can use the constant view vector (0, 0, -1).
        SetVC(20, 0, 0, -10000, 1);
        ds->SetBlendPreset(0);
        for (DWORD s = 0; s < 8; ++s) {
            // Point sampling without mipmaps returns a texel unblended, so the CPU side can use
            // the texel's value itself.
            ds->SetFilter(s, D3DTEXF_POINT);
            ds->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            ds->SetTexture(s, nullptr);
        }
    }
    void TearDown() override
    {
        // A bound texture is also referenced by the device. Unbinding here, before the loop over
        // garbage, lets those releases really free the textures and keeps the final reference
        // count at zero.
        for (DWORD s = 0; s < 8; ++s)
            ds->SetTexture(s, nullptr);
        ds->SetVertexShader(-1);
        ds->SetPixelShader(-1);
        ds->SetStreamSource(0, nullptr, 0);
        for (IUnknown* u : garbage)
            u->Release();
    }

    static void SetVC(UINT r, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        ds->SetVertexShaderConstant(r, v, 1);
    }
    static void SetPC(UINT r, F4 c)
    {
        const float v[4] = {c.r, c.g, c.b, c.a};
        ds->SetPixelShaderConstant(r, v, 1);
    }

    // Makes a texture one texel high and as wide as the list. With one texel, each coordinate
    // gives the same colour; with two, their centres are at u = 0.25 and u = 0.75. The managed
    // pool allows it to be locked and filled directly.
    DXTexture* Texture(std::vector<DWORD> texels)
    {
        DXTexture* t = nullptr;
        EXPECT_EQ(ds->CreateTexture((UINT)texels.size(), 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // There is a single row, so the pitch of the locked rectangle does not matter.
        memcpy(lr.pBits, texels.data(), texels.size() * 4);
        t->UnlockRect(0);
        garbage.push_back(t);
        return t;
    }
    // Gives the six faces the same colour, so that the looked-up value does not depend on the
    // direction of the reflection vector.
    DXCubeTexture* Cube(DWORD colour)
    {
        DXCubeTexture* t = nullptr;
        EXPECT_EQ(ds->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        for (int face = 0; face < 6; ++face) {
            D3DLOCKED_RECT lr;
            EXPECT_EQ(t->LockRect((D3DCUBEMAP_FACES)face, 0, &lr, nullptr, 0), D3D_OK);
            *(DWORD*)lr.pBits = colour;
            t->UnlockRect((D3DCUBEMAP_FACES)face, 0);
        }
        garbage.push_back(t);
        return t;
    }

    // Draws `count` vertices as a strip (or a point list) between a cleared
    // scene's begin and end.
    template <class Vertex>
    void Draw(const Vertex* vertices, int count, D3DPRIMITIVETYPE type = D3DPT_TRIANGLESTRIP)
    {
        // The format code is 0 because the layout comes from a vertex declaration and not from an
        // FVF. The caller must have chosen the shaders, constants and textures before calling
        // Draw.
        DVertexBuffer* vb = ds->CreateVertexBuffer(0, sizeof(Vertex), count, vertices, 0, D3DPOOL_MANAGED);
        // A failed ASSERT returns from Draw only; the calling test goes on and then reads whatever
        // the back buffer holds.
        ASSERT_NE(vb, nullptr);
        ds->BeginScene(true);
        ds->SetStreamSource(0, vb, sizeof(Vertex));
        // A strip of n vertices has n - 2 triangles, so the quad's 4 vertices give 2 primitives;
        // in a point list each vertex is a primitive.
        ds->DrawPrimitive(type, 0, type == D3DPT_POINTLIST ? count : count - 2);
        ds->EndScene();
        // Unbound before the release, so that the stream does not keep the buffer alive.
        ds->SetStreamSource(0, nullptr, 0);
        vb->Release();
    }

    // The back buffer, read back into system memory.
    static std::vector<DWORD> ReadBack()
    {
        // GetRenderTargetData needs a system-memory surface with the same size and format as the
        // source, so the copy is made from the back buffer's own description.
        D3DSURFACE_DESC desc;
        ds->BackBuffer->GetDesc(&desc);
        DXSurface* copy = nullptr;
        EXPECT_EQ(ds->Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                         D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(ds->Device->GetRenderTargetData(ds->BackBuffer, copy), D3D_OK);
        D3DLOCKED_RECT lr;
        // One DWORD per pixel: this relies on a back-buffer format of 32 bits.
        std::vector<DWORD> pixels(desc.Width * desc.Height);
        EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Copied row by row because the pitch may be larger than Width x 4 bytes.
        for (UINT y = 0; y < desc.Height; ++y)
            memcpy(&pixels[y * desc.Width], (BYTE*)lr.pBits + y * lr.Pitch, desc.Width * 4);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }
    static DWORD Centre()
    {
        // For 64 x 64 this is index 32 x 64 + 32 = 2080, well away from the quad's edges. The top
        // byte is masked off, so Unpack of the result has a = 0.
        std::vector<DWORD> p = ReadBack();
        return p[(H / 2) * W + W / 2] & 0xFFFFFF;
    }

    // The quad drawn twice: opaque (colour) and blended with the source
    // alpha over black (colour x alpha); returns both centre pixels.
    template <class Vertex>
    void DrawBoth(const Vertex* v, DWORD* opaque, DWORD* blended)
    {
        Draw(v, 4);
        *opaque = Centre();
        // Draw clears the target each time, so this second quad is blended over black and not over
        // the opaque one.
        ds->SetBlendPreset(1);
        Draw(v, 4);
        *blended = Centre();
        // Back to opaque, so that later draws in the same test are not blended.
        ds->SetBlendPreset(0);
    }

    // The four vertices differ only in x and y. The interpolated vectors and texture coordinates
    // are therefore constant and the centre pixel stands for the whole quad. The coordinate 0.25
    // picks the first texel of a one- or two-texel texture.
    static void MeshQuad(MeshVertex* v, DVector normal, DVector tangent, DVector binormal, float z = 0.5f)
    {
        for (int i = 0; i < 4; ++i) {
            v[i] = MeshVertex{{Corners[i][0], Corners[i][1], z},
                              {normal.x, normal.y, normal.z},
                              {0.25f, 0.25f},
                              {tangent.x, tangent.y, tangent.z},
                              {binormal.x, binormal.y, binormal.z}};
        }
    }
};
HWND DeviceTest::Window;
DSpace* DeviceTest::ds;

#include "hsshadertests.h"

// ---- shadow-map depth: vertex shader 18 ------------------------------------------------------------------

TEST_F(DeviceTest, DepthShaderWritesClipZAsDiffuse)
{
    // Without a pixel shader the fixed-function stage decides the output; the next call makes
    // stage 0 pass the diffuse colour through, which is where vertex shader 18 puts the depth.
    ds->SetPixelShader(-1);
    ds->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    MeshVertex v[4];
    // With the identity transforms z = 0.25 and w = 1 reach clip space unchanged, so the expected
    // grey is 0.25.
    MeshQuad(v, Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0), 0.25f);
    ds->SetVertexShader(18);
    Draw(v, 4);
    ExpectRgb(Centre(), Splat(0.25f), "clip z");
    // Stage state is not reset by SetUp, so it is switched off here.
    ds->DisableStage(0);
}

// ---- per-pixel lighting: vertex shaders 16, 17 with pixel shaders 15, 16 --------------------------------

struct BumpCase {
    bool TwoLights;
    DWORD Shadow;     // red channel: the depth stored in the shadow map
    // Goes into c5.y: the share of the first light that a shadow takes away, from 0 for none to 1
    // for all of it.
    float ShadowStrength;
    const char* Name;
};

struct BumpTest : DeviceTest, ::testing::WithParamInterface<BumpCase> {};

TEST_P(BumpTest, MatchesTheFormula)
{
    const BumpCase& k = GetParam();
    LitScene scene;
    scene.Make(ds, k.TwoLights);
    const DWORD base = 0x99E6B380, normal = 0xBF8080FF, cube = 0xFF406080;
    // c5.y is the shadow strength and c5.z = 0.5 the reflection strength. c6 is added only as far
    // as the base alpha leaves room for it: 0x99 is 0.6, so 0.4 of it counts.
    const F4 selfIllum = {0.1f, 0.05f, 0.2f, 0}, c5 = {0, k.ShadowStrength, 0.5f, 0};
    SetPC(5, c5);
    SetPC(6, selfIllum);
    ds->SetTexture(0, Texture({base}));
    ds->SetTexture(1, Texture({normal}));
    ds->SetTexture(2, Texture({k.Shadow}));
    ds->SetTexture(3, Cube(cube));
    // Shadow coordinates (0.5, 0.5, 0.5, 1) everywhere.
    SetVC(25, 0, 0, 0, 0.5f);
    SetVC(26, 0, 0, 0, 0.5f);
    SetVC(27, 0, 0, 0, 0.5f);
    SetVC(28, 0, 0, 0, 1);
    MeshVertex v[4];
    // A tangent frame of length 2: the tangent-space light and half vectors
    // are normalised by the shader.
    MeshQuad(v, Vec3(0, 0, -2), Vec3(2, 0, 0), Vec3(0, 2, 0));
    ds->SetVertexShader(k.TwoLights ? 17 : 16);
    ds->SetPixelShader(k.TwoLights ? 16 : 15);
    DWORD opaque, blended;
    DrawBoth(v, &opaque, &blended);

    // The tangent frame is along (1,0,0), (0,1,0), (0,0,-1); V = (0, 0, -1).
    auto tangent = [](DVector x) { return Normalized(Vec3(x.x, x.y, -x.z)); };
    DVector view = Vec3(0, 0, -1);
    // Clamped because the light vector reaches the pixel shader in colour register v0, which holds
    // only 0..1; a negative component becomes 0. The half vector below arrives in a texture
    // coordinate and keeps its sign.
    F4 din = Clamp(Vec(tangent(scene.L1())));
    F4 h1 = Vec(tangent(Normalized(scene.L1() + view)));
    float s = Unpack(k.Shadow).r;
    // The same comparison as the shader's cmp, against the depth 0.5 from the shadow coordinates;
    // equality counts as lit. A stored 0xCC is 0.8 and gives 1. A stored 0x33 is 0.2 and gives 1 -
    // strength: 0 for strength 1, 0.6 for strength 0.4.
    float lit = s - 0.5f >= 0 ? 1.0f : 1.0f - c5.g;
    F4 b = Unpack(base), nm = Unpack(normal);
    F4 n = Bx2(nm);
    float g = nm.a;
    // The shadow factor scales the first light's diffuse term but not the C40 term; the second
    // light, added below, is not shadowed at all.
    F4 colour = scene.C42() * (Sat(Dot3(n, din)) * lit) + scene.C40();
    if (k.TwoLights) {
        F4 sin = Clamp(Vec(tangent(scene.L2())));
        colour = colour + scene.C45() * Sat(Dot3(n, sin));
    }
    // The order matters: the light sum and the self-illumination are multiplied by the base
    // texture here, while the specular and reflection terms come afterwards and are not tinted by
    // it.
    colour = (colour + selfIllum * (1 - b.a)) * b;
    // The pixel shader gets the 16th power by squaring four times. The gloss g is the normal map's
    // alpha, here 0xBF or about 0.75, and it also scales the reflection.
    colour = colour + scene.C43() * (std::pow(Sat(Dot3(n, h1)), 16.0f) * lit * g);
    if (k.TwoLights) {
        F4 h2 = Vec(tangent(Normalized(scene.L2() + view)));
        colour = colour + scene.C46() * (std::pow(Sat(Dot3(n, h2)), 16.0f) * g);
    }
    colour = colour + Unpack(cube) * (g * c5.b);
    float alpha = b.a * scene.C40().a;
    ExpectRgb(opaque, colour, k.Name);
    // The colour is clamped before it is multiplied, because an 8-bit target saturates the source
    // before blending: a colour of 1.2 with alpha 0.6 gives 0.6, not 0.72.
    ExpectRgb(blended, Clamp(colour) * alpha, k.Name);
    // Checks the shadow without the lit factor of the formula above. With two lights the second
    // one would still shine, and with a strength below 1 part of the first would remain, so only
    // the one-light case of strength 1 qualifies.
    if (!k.TwoLights && k.ShadowStrength == 1 && s < 0.5f) {
        // Fully shadowed: nothing of the first light's diffuse or specular.
        F4 unlit = (scene.C40() + selfIllum * (1 - b.a)) * b + Unpack(cube) * (g * c5.b);
        ExpectRgb(opaque, unlit, "shadowed by c5.y = 1");
    }
}

INSTANTIATE_TEST_SUITE_P(Shaders, BumpTest,
                         ::testing::Values(BumpCase{false, 0xFFCC0000, 1.0f, "one light, lit"},
                                           BumpCase{false, 0xFF330000, 1.0f, "one light, shadowed, c5.y 1"},
                                           BumpCase{false, 0xFF330000, 0.4f, "one light, half shadow"},
                                           BumpCase{true, 0xFFCC0000, 1.0f, "two lights, lit"},
                                           BumpCase{true, 0xFF330000, 1.0f, "two lights, shadowed"}));

// The reflection alone (no material, so no lighting): the per-pixel normal
// goes through the tangent frame rows of vertex shader 16, is reflected
// about the view vector and picks a cube face.  A quarter-turned tangent
// frame tells the rows from their transpose, and each face has its colour.
TEST_F(DeviceTest, ReflectionPicksTheCubeFaceThroughTheTangentFrame)
{
    // Zeroing c0 to c6 removes the light colours, the ambient term and the self-illumination, so
    // that only the reflection can reach the pixel.
    for (int i = 0; i <= 6; ++i)
        SetPC(i, F4{0, 0, 0, 0});
    SetPC(5, F4{0, 0, 1, 0});  // reflection strength 1
    SetVC(41, 0, 0, -1, 0);
    SetVC(25, 0, 0, 0, 0.5f);
    SetVC(26, 0, 0, 0, 0.5f);
    SetVC(27, 0, 0, 0, 0.5f);
    SetVC(28, 0, 0, 0, 1);
    // Tangent-space normal (0.6, 0, 0.8), gloss 1.
    ds->SetTexture(0, Texture({0xFFFFFFFF}));
    // Decoded by the shader as 2c - 1: 0xCC is 0.8 and gives 0.6, 0x80 gives about 0, and 0xE6 is
    // 0.9 and gives 0.8.
    ds->SetTexture(1, Texture({0xFFCC80E6}));
    ds->SetTexture(2, Texture({0xFFFFFFFF}));
    // Faces +X, -X, +Y, -Y, +Z, -Z.
    const DWORD faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    DXCubeTexture* cube = nullptr;
    ASSERT_EQ(ds->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    garbage.push_back(cube);
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(cube->LockRect((D3DCUBEMAP_FACES)face, 0, &lr, nullptr, 0), D3D_OK);
        *(DWORD*)lr.pBits = faces[face];
        cube->UnlockRect((D3DCUBEMAP_FACES)face, 0);
    }
    ds->SetTexture(3, cube);
    // Tw = (0, 1, 0), Bw = (-1, 0, 0), Nw = (0, 0, -1): the world normal is
    // 0.6 Tw + 0.8 Nw = (0, 0.6, -0.8); with V = (0, 0, -1) the reflection
    // 2 (n.V) n - V is (0, 0.96, -0.28), towards +Y.  The transposed rows
    // would give (0, -0.6, -0.8) and the -Y face.
    MeshVertex v[4];
    // The arguments are normal, tangent, binormal, so Nw comes first and Tw second.
    MeshQuad(v, Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(-1, 0, 0));
    ds->SetVertexShader(16);
    ds->SetPixelShader(15);
    Draw(v, 4);
    ExpectRgb(Centre(), Unpack(faces[2]), "reflection towards +Y");
}

// ---- eight-tap filter: vertex shader 19 with pixel shader 18 ---------------------------------------------

TEST_F(DeviceTest, EightTapFilterWeighsOffsetTaps)
{
    // The tap offsets and the texel centres work together: from u = 0.25 an offset of 0.5 lands on
    // 0.75, the centre of the right texel, so point sampling never falls on the border between the
    // two.
    const DWORD left = 0xFFCC331A, right = 0xFF1A4DE6;
    ds->SetTexture(0, Texture({left, right}));
    float weights[8];
    F4 want = Splat(0);
    for (int i = 0; i < 8; ++i) {
        // The weights run from 0.02 to 0.16 and add up to 0.72, so the result stays below 1 and
        // clamping cannot hide an error. The left texel gets 0.32 and the right one 0.40; for red
        // that is 0.8 x 0.32 + 0.102 x 0.40 = 0.297.
        weights[i] = 0.02f * (i + 1);
        // Odd taps step half the texture to the right: the second texel.
        SetVC(55 + i, i & 1 ? 0.5f : 0.0f, 0, 0, 0);
        // Pixel shader 18 reads each weight from the w component, which is a in F4.
        SetPC(i, F4{0, 0, 0, weights[i]});
        want = want + Unpack(i & 1 ? right : left) * weights[i];
    }
    DecalVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = DecalVertex{{Corners[i][0], Corners[i][1], 0.5f}, 0, 0, {0.25f, 0.5f}};
    ds->SetVertexShader(19);
    ds->SetPixelShader(18);
    Draw(v, 4);
    ExpectRgb(Centre(), want, "eight taps");
}

// ---- the shader set itself -----------------------------------------------------------------------------

TEST_F(DeviceTest, SelectedShadersExistAndTheOthersStayEmpty)
{
    // These lists have to be kept in step with the shader tables. The loops compare presence with
    // membership, so both a missing shader and an additional one fail.
    const int vertex[] = {0, 1, 2, 10, 11, 14, 16, 17, 18, 19};
    const int pixel[] = {0, 1, 9, 10, 15, 16, 18};
    for (int i = 0; i < VERTEX_SHADER_COUNT; ++i) {
        bool selected = std::find(std::begin(vertex), std::end(vertex), i) != std::end(vertex);
        EXPECT_EQ(ds->VertexShaders[i] != nullptr, selected) << "vertex shader " << i;
        EXPECT_EQ(ds->VertexDecls[i] != nullptr, selected) << "declaration " << i;
    }
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i) {
        bool selected = std::find(std::begin(pixel), std::end(pixel), i) != std::end(pixel);
        EXPECT_EQ(ds->PixelShaders[i] != nullptr, selected) << "pixel shader " << i;
    }
}

// The token streams disassemble into the shader models they claim: D3DX is
// an oracle here, never part of the programs.
TEST_F(DeviceTest, TokenStreamsDisassemble)
{
    for (int i = 0; i < VERTEX_SHADER_COUNT + PIXEL_SHADER_COUNT; ++i) {
        bool vertex = i < VERTEX_SHADER_COUNT;
        // One counter walks both tables: the first VERTEX_SHADER_COUNT values are vertex shaders,
        // the rest pixel shaders counted from 0 again. A failure message that prints i shows the
        // combined number.
        int index = vertex ? i : i - VERTEX_SHADER_COUNT;
        const DWORD* code = vertex ? VertexShaderD[index].Func : PixelShaderD[index];
        if (!code)
            continue;
        ID3DXBuffer* text = nullptr;
        ASSERT_EQ(D3DXDisassembleShader(code, FALSE, nullptr, &text), D3D_OK) << i;
        std::string s((const char*)text->GetBufferPointer());
        text->Release();
        // The model changes at a fixed index in each table: vertex shaders from 16 on and pixel
        // shaders from 15 on are model 2.0, those below are 1.1.
        const char* model = vertex ? (index >= 16 ? "vs_2_0" : "vs_1_1") : (index >= 15 ? "ps_2_0" : "ps_1_1");
        EXPECT_NE(s.find(model), std::string::npos) << s;
    }
}

// Programs of each model whose assembly is short enough to state here: the
// builder's tokens equal the assembler's.
TEST_F(DeviceTest, TokensMatchTheAssembler)
{
    // The streams are compared token by token, so a source must give the same instructions in the
    // same order with the same registers and write masks; an equivalent program written
    // differently would fail.
    struct Case {
        const DWORD* Code;
        const char* Source;
    } cases[] = {
        {VertexShaderD[14].Func,
         "vs_1_1\ndcl_position v0\ndcl_psize v1\ndcl_color v2\nm4x4 r0, v0, c14\nmov oPos, r0\n"
         "rcp r1.x, r0.w\nmul oPts, v1.x, r1.x\nmov oD0, v2\n"},
        {PixelShaderD[0],
         "ps_1_1\ntex t0\nmad r0, 1-t0.a, c6, v0\nmul r0.rgb, r0, t0\nmul r0.a, t0, c0\nadd r0.rgb, r0, v1\n"},
        {VertexShaderD[1].Func,
         "vs_1_1\ndcl_position v0\ndcl_normal v1\ndcl_texcoord v2\ndcl_tangent v3\ndcl_binormal v4\n"
         "m4x4 oPos, v0, c14\nm3x3 r0.xyz, v1, c10\ndp3 r0.w, r0, r0\nrsq r0.w, r0.w\nmul r0.xyz, r0, r0.w\n"
         "m4x3 r1.xyz, v0, c10\nadd r1.xyz, c20, -r1\ndp3 r1.w, r1, r1\nrsq r1.w, r1.w\nmul r1.xyz, r1, r1.w\n"
         "add r2.xyz, r1, c41\ndp3 r2.w, r2, r2\nrsq r2.w, r2.w\nmul r2.xyz, r2, r2.w\n"
         "dp3 r3.x, r0, c41\ndp3 r3.y, r0, r2\nmov r3.w, c50.w\nlit r4, r3\nmov r5, c40\n"
         "mad oD0, c42, r4.y, r5\nmul oD1, c43, r4.z\nmov oT0, v2\nmov oFog, c60.w\n"},
        {PixelShaderD[9],
         "ps_1_1\ntex t0\ntex t1\ntex t2\ntex t3\ndp3_sat r0, t1_bx2, v0_bx2\nmul r0, r0, c1\n"
         "mul r0, r0, t0\nmul r1, t3, c2\nmad r1, r0, 1-t0.a, r1\nmul r1, r1, 1-t0.a\nmad r1, r0, t0.a, r1\n"
         "mad r0, t2, v1, r1\n"},
        {VertexShaderD[19].Func,
         "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_color1 v2\ndcl_texcoord v3\nmov oPos.xyz, v0\n"
         "mov oPos.w, c1.w\nadd oT0, v3, c55\nadd oT1, v3, c56\nadd oT2, v3, c57\nadd oT3, v3, c58\n"
         "add oT4, v3, c59\nadd oT5, v3, c60\nadd oT6, v3, c61\nadd oT7, v3, c62\n"},
        {PixelShaderD[18],
         "ps_2_0\ndcl t0\ndcl t1\ndcl t2\ndcl t3\ndcl t4\ndcl t5\ndcl t6\ndcl t7\ndcl_2d s0\n"
         "texld r0, t0, s0\nmul r1, r0, c0.w\ntexld r0, t1, s0\nmad r1, r0, c1.w, r1\n"
         "texld r0, t2, s0\nmad r1, r0, c2.w, r1\ntexld r0, t3, s0\nmad r1, r0, c3.w, r1\n"
         "texld r0, t4, s0\nmad r1, r0, c4.w, r1\ntexld r0, t5, s0\nmad r1, r0, c5.w, r1\n"
         "texld r0, t6, s0\nmad r1, r0, c6.w, r1\ntexld r0, t7, s0\nmad r1, r0, c7.w, r1\nmov oC0, r1\n"},
        {PixelShaderD[15],
         "ps_2_0\ndcl t0\ndcl t1\ndcl t2\ndcl t3\ndcl t4\ndcl t5\ndcl t6\ndcl v0\n"
         "dcl_2d s0\ndcl_2d s1\ndcl_2d s2\ndcl_cube s3\n"
         "texld r0, t6, s2\nadd r0.x, r0.x, -t6.z\nmov r1.x, c10.z\nadd r1.x, r1.x, -c5.y\n"
         "cmp r0.x, r0.x, c10.z, r1.x\ntexld r1, t0, s0\ntexld r2, t0, s1\nadd r2.xyz, r2, r2\n"
         "add r2.xyz, r2, -c10.z\ndp3_sat r3.x, r2, v0\nmul r3, r3.x, c1\nmul r3, r3, r0.x\n"
         "add r3, r3, c0\nmov r4.x, c10.z\nadd r4.x, r4.x, -r1.w\nmad r3, r4.x, c6, r3\nmul r3, r3, r1\n"
         "dp3_sat r4.x, r2, t1\nmul r4.x, r4.x, r4.x\nmul r4.x, r4.x, r4.x\nmul r4.x, r4.x, r4.x\n"
         "mul r4.x, r4.x, r4.x\nmul r4.x, r4.x, r0.x\nmul r4.x, r4.x, r2.w\nmad r3, r4.x, c2, r3\n"
         "dp3 r5.x, t2, r2\ndp3 r5.y, t3, r2\ndp3 r5.z, t4, r2\ndp3 r6.x, r5, t5\nadd r6.x, r6.x, r6.x\n"
         "mad r5.xyz, r5, r6.x, -t5\ntexld r5, r5, s3\nmul r5, r5, r2.w\nmad r3, r5, c5.z, r3\n"
         "mul r3.w, r1.w, c0.w\nmov oC0, r3\n"},
    };
    for (const Case& c : cases) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        ASSERT_EQ(D3DXAssembleShader(c.Source, (UINT)strlen(c.Source), nullptr, nullptr, 0, &code, &errors), D3D_OK)
            << (errors ? (const char*)errors->GetBufferPointer() : "");
        const DWORD* want = (const DWORD*)code->GetBufferPointer();
        size_t n = code->GetBufferSize() / 4;
        std::vector<DWORD> expected;
        // Skip comment blocks (the assembler may add one).
        for (size_t i = 0; i < n; ++i) {
            // A comment token has 0xFFFE in its low word and its length in DWORDs in bits 16 to
            // 30. For 0x0003FFFE at i = 1, i becomes 4 and the loop's own step goes on to 5, past
            // the three comment words. Token 0 is the version and is always kept.
            if ((want[i] & 0xFFFF) == 0xFFFE && i > 0) {
                i += (want[i] >> 16) & 0x7FFF;
                continue;
            }
            expected.push_back(want[i]);
        }
        std::vector<DWORD> got;
        // The stored code has no length, so it must end in SHADER_END, which is copied as well.
        // Comments are not skipped on this side, so a stream that holds one would not match.
        for (const DWORD* p = c.Code;; ++p) {
            got.push_back(*p);
            if (*p == SHADER_END)
                break;
        }
        EXPECT_EQ(got, expected) << c.Source;
        code->Release();
    }
}

// ---- reset with live resources ----------------------------------------------------------------------------

// A default-pool render-target texture that follows the reset walk.
struct TargetResource : DResource {
    DXTexture* Target = nullptr;
    int Restores = 0;
    void OnLostDevice() override
    {
        if (Target)
            Target->Release();
        // Cleared so that the destructor, which calls this function too, does not release the
        // texture a second time.
        Target = nullptr;
    }
    void OnResetDevice() override
    {
        // Needs DS to be set by the owner first. The result is not checked here; the test looks at
        // Target instead.
        DS->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &Target);
    }
    // Counts the calls, so the test can tell that the walk reached this object exactly once for
    // each reset.
    void OnRestore() override { ++Restores; }
    ~TargetResource() override { OnLostDevice(); }
};

// The device checks every test program ends with: a device counts as alive
// while anything holds it, and its thread goes with its last reference.
TEST(DeviceLifetime, AliveWhileATextureHoldsIt)
{
    Settings = DefaultSettings;
    HWND window = MakeWindow("lifetime test");
    // The baseline for the counts below, which are compared with it and not with zero.
    const int before = HsLiveDeviceThreads(5000);
    DSpace* ds = new DSpace;
    DS = ds;
    ASSERT_TRUE(ds->Init(window, 0, 32, 32, DM_WINDOW, true));
    EXPECT_EQ(HsLiveDeviceThreads(), before + 1);
    DXTexture* held = nullptr;
    ASSERT_EQ(ds->Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &held, nullptr), D3D_OK);
    // In Direct3D 9 a resource holds a reference to its device, so the device outlives the DSpace
    // object and its thread is still counted on the next line.
    EXPECT_EQ(HsDeleteTestDevice(ds), 1u);  // the texture's reference
    EXPECT_EQ(HsLiveDeviceThreads(), before + 1);
    // The texture's last reference goes, and with it the last one on the device, so the thread
    // count can return to the baseline.
    EXPECT_EQ(held->Release(), 0u);
    EXPECT_EQ(HsLiveDeviceThreads(5000), before);
    DestroyWindow(window);
}

TEST(DeviceReset, NewBackBufferSizeWithResourcesAlive)
{
    Settings = DefaultSettings;
    HWND window = MakeWindow("reset test");
    DSpace* ds = new DSpace;
    DS = ds;
    ASSERT_TRUE(ds->Init(window, 0, 64, 48, DM_WINDOW, true));

    DVertexBuffer* dynamicVb = ds->CreateVertexBuffer(D3DFVF_XYZ, 12, 30, nullptr,
                                                      D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    DIndexBuffer* dynamicIb = ds->CreateIndexBuffer(60, nullptr, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    const float managedData[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Asked for in the default pool but without dynamic usage; the check below expects the buffer
    // to be in the managed pool, where its contents survive a Reset.
    DVertexBuffer* managedVb = ds->CreateVertexBuffer(D3DFVF_XYZ, 12, 3, managedData, 0, D3DPOOL_DEFAULT);
    ASSERT_EQ(dynamicVb->Desc.Pool, D3DPOOL_DEFAULT);
    ASSERT_EQ(managedVb->Desc.Pool, D3DPOOL_MANAGED);
    DDynVertexBuffer* dyn = DDynVertexBuffer::Create(ds, 64, D3DFVF_XYZ, 12, false, true, true, true);
    // Locked once before the reset, so that the lock after it works on an object that has already
    // been in use.
    ASSERT_NE(dyn->LockRange(0, 10), nullptr);
    dyn->Unlock();
    TargetResource* target = new TargetResource;
    target->DS = ds;
    // Called by hand to make the first texture, after DS has been set because the function creates
    // through it.
    target->OnResetDevice();
    ASSERT_NE(target->Target, nullptr);
    DXTexture* managedTexture = nullptr;
    ASSERT_EQ(ds->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managedTexture), D3D_OK);
    // A value that differs from the D3DCULL_NONE expected after the reset, so that a state left
    // over from before would show.
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

    ASSERT_TRUE(ds->Resize(96, 80));

    D3DSURFACE_DESC desc;
    // Asks the surface that ds holds now, so this also shows that the back-buffer pointer was
    // renewed with the new size.
    ds->BackBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 96u);
    EXPECT_EQ(desc.Height, 80u);
    EXPECT_NE(dynamicVb->Buffer, nullptr);
    EXPECT_NE(dynamicIb->Buffer, nullptr);
    EXPECT_NE(target->Target, nullptr);
    EXPECT_EQ(target->Restores, 1);
    EXPECT_FALSE(ds->Lost);
    EXPECT_TRUE(ds->ResourcesChanged);
    // The managed buffer kept its contents; the dynamic ones lock again.
    float* p = (float*)managedVb->Lock(D3DLOCK_READONLY);
    ASSERT_NE(p, nullptr);
    // The last of the nine floats, so the whole buffer must have survived.
    EXPECT_EQ(p[8], 9.0f);
    managedVb->Unlock();
    // D3DLOCK_DISCARD is only valid on a dynamic buffer, so this also checks that the new buffer
    // was made with the old usage.
    EXPECT_NE(dynamicVb->Lock(D3DLOCK_DISCARD), nullptr);
    dynamicVb->Unlock();
    EXPECT_NE(dyn->LockRange(0, 10), nullptr);
    dyn->Unlock();
    // The device state was set up again and the cache forgot the old value.
    DWORD cull = 0;
    // Read from the Direct3D device itself, not through the state cache of ds.
    ds->Device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, (DWORD)D3DCULL_NONE);

    // A second reset works the same way.
    ASSERT_TRUE(ds->Resize(64, 48));
    // The second round shows that the objects made during the first reset are themselves released
    // and made again.
    EXPECT_EQ(target->Restores, 2);

    // Everything that can hold the device goes before HsDeleteTestDevice, which has to find no
    // reference left. The window is destroyed last, after the device that used it.
    delete dyn;
    dynamicVb->Release();
    dynamicIb->Release();
    managedVb->Release();
    managedTexture->Release();
    delete target;
    EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
    ds = nullptr;
    DestroyWindow(window);
}

} // namespace
