// The Direct3D 8 shader set on a real Direct3D 8 device (Wine, Xvfb): the
// token stream of every program that the set holds equals what the D3DX 9
// assembler makes of the same source (run as the separate program
// hs_shaderasm: nothing here may load Direct3D 9), less the declaration
// instructions, and each program draws a quad of known input whose
// back-buffer pixels match its formula, computed here, within 4/255.
//
// In the prefix whose shader models are capped at 0 there are no shaders:
// the tests that need them are skipped there.
#include "d3d8test.h"
#include "device8fixture.h"
#include "dsettings.h"
#include "dshadercode.h"
#include "dspace.h"
#include "hsdevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int W = Device8Fixture::W, H = Device8Fixture::H;
// Top left, top right, bottom left, bottom right: triangle-strip order, so the four vertices make
// two triangles that cover the viewport.
const float Corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

F4 Splat(float v) { return {v, v, v, v}; }
float Dot3(F4 x, F4 y) { return x.r * y.r + x.g * y.g + x.b * y.b; }
// Computes what the _bx2 source modifier does in the pixel programs: 0..1 becomes -1..1. A byte of
// 0xFF gives 1 and 0x80 gives 0.0039, not exactly 0, so the expected values carry the same small
// offset as the shader.
F4 Bx2(F4 x) { return x * 2.0f + Splat(-1.0f); }
F4 ToF4(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }
D3DCOLORVALUE Colour(float r, float g, float b, float a) { return D3DCOLORVALUE{r, g, b, a}; }

// The device is opened once for the suite, so state set by one test is still there for the next.
// SetUp therefore puts back the transforms, blending, filters and textures that the tests rely on,
// and a test that changes other state has to restore it itself.
struct DeviceTest : Device8Fixture {
    static void SetUpTestSuite() { OpenDevice("HsShader8Window"); }
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests below can bind
        // shaders without asking again.
        if (!ds->Shader11)
            GTEST_SKIP() << "no shader model 1.1 on this device";
        ds->SetWorld(IDENTITY_MATRIX);
        ds->SetView(IDENTITY_MATRIX);
        ds->SetProjection(IDENTITY_MATRIX);
        ds->SetShaderTransforms();
        // c20 is the eye position from which the vertex programs subtract the world position. At z
        // = -10000 the view vector of a quad spanning -1..1 is (0, 0, -1) to within about 0.0001,
        // so the formulas can treat it as constant over the quad.
        SetVC(20, 0, 0, -10000, 1);
        ds->SetBlendPreset(0);
        ds->SetRenderState(D3DRS_ZENABLE, FALSE);
        ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
        // Point sampling without mip levels makes a fetch return one unblended texel, which the
        // expected values assume. Unbinding the textures keeps one left by an earlier test from
        // being sampled here.
        for (DWORD s = 0; s < 4; ++s) {
            ds->SetFilter(s, D3DTEXF_POINT);
            ds->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            ds->SetTexture(s, nullptr);
        }
    }
    // Makes a cube whose six 1 x 1 faces have the same colour, so a lookup gives that colour
    // whatever the direction. The texture goes into garbage with the test's other textures; the
    // caller only binds it.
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
        garbage.push_back((DXTexture*)t);
        return t;
    }
    static std::vector<DWORD> ReadBack() { return HsReadBackBuffer(ds); }
    // Returns the pixel in the middle of the back buffer. If the read-back has the wrong size it
    // returns a marker value instead of indexing outside the vector.
    static DWORD Centre()
    {
        std::vector<DWORD> p = ReadBack();
        return p.size() == (size_t)(W * H) ? p[(H / 2) * W + W / 2] : 0xDEADBEEF;
    }
    // Draws the same vertices twice and reads the centre after each draw. The first draw relies on
    // blend preset 0 being current, as SetUp leaves it; the second uses preset 1, and preset 0 is
    // put back so that later draws are opaque again.
    template <class Vertex>
    void DrawBoth(const Vertex* v, DWORD* opaque, DWORD* blended)
    {
        Draw(v, 4);
        *opaque = Centre();
        ds->SetBlendPreset(1);
        Draw(v, 4);
        *blended = Centre();
        ds->SetBlendPreset(0);
    }
    // The four vertices share one normal, tangent, binormal and texture coordinate, so
    // interpolation leaves these constant and the centre pixel can be compared with a single
    // evaluation of the formula. The vectors are passed on without normalising, which lets a test
    // hand the shader a normal of another length.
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

#include "hsshadertests.h"

// ---- the programs only the Direct3D 8 set holds ---------------------------------------------------------

// A pre-transformed quad of the decal vertex (declaration A) at texture
// coordinate `uv` everywhere.
void ScreenQuad(DecalVertex* v, float u, float w)
{
    // With the same coordinate at each corner the whole quad samples one point, so the centre
    // pixel stands for the draw. The parameter w is the second texture coordinate, not a
    // homogeneous one.
    for (int i = 0; i < 4; ++i)
        v[i] = DecalVertex{{Corners[i][0], Corners[i][1], 0.5f}, 0xFFFFFFFF, 0, {u, w}};
}

// Vertex shader 12 adds c55-c58 to the one input coordinate, giving four taps, and pixel shader 13
// sums them weighted by the alpha of c0-c3. In the 4 x 1 texture 0.125 is the centre of texel 0,
// and steps of 0.25 reach 0.375, 0.625 and 0.875. Red comes to 64 x 0.1 + 16 x 0.2 + 32 x 0.3 +
// 128 x 0.4 = 70.4 of 255. As the texels and weights differ, a swapped tap changes the result.
TEST_F(DeviceTest, FourTapFilterShaders12And13)
{
    const DWORD texels[4] = {0xFF402010, 0xFF104020, 0xFF201040, 0xFF808080};
    DXTexture* t = Texture({texels[0], texels[1], texels[2], texels[3]});
    const float weights[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    F4 want = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        ds->SetTexture(i, t);
        SetVC(55 + i, 0.25f * i, 0, 0, 0);  // tap i lands on texel i
        SetPC(i, F4{0, 0, 0, weights[i]});
        want = want + Unpack(texels[i]) * weights[i];
    }
    DecalVertex v[4];
    ScreenQuad(v, 0.125f, 0.5f);
    ds->SetVertexShader(12);
    ds->SetPixelShader(13);
    Draw(v, 4);
    ExpectRgb(Centre(), want, "four weighted taps");
}

// Vertex shader 13 passes the coordinate through, and the one-texel texture makes its value
// irrelevant. Red is (0.753 - 0.25) x 2 = 1.006, just past the limit of the back buffer but within
// the tolerance; green is 0.504 and blue 0.127.
TEST_F(DeviceTest, BrightPassShader12ThroughVertexShader13)
{
    const DWORD texel = 0xFFC08050;
    ds->SetTexture(0, Texture({texel}));
    SetPC(0, F4{0, 0, 0, 0.25f});
    DecalVertex v[4];
    ScreenQuad(v, 0.5f, 0.5f);
    ds->SetVertexShader(13);
    ds->SetPixelShader(12);
    Draw(v, 4);
    F4 t0 = Unpack(texel);
    ExpectRgb(Centre(), (t0 + Splat(-0.25f)) * 2.0f, "(t0 - c0.a) x 2");
}

// The steps follow the program in order: mix with grey by c6.a, expand to -1..1, then scale by
// alpha and add colour with c0 and with c1. For red, grey is 0.402 and the mix 0.452, which
// expands to -0.096, then gives 0.052 and finally 0.091. The middle value is negative, so the
// expected value must not be clamped between steps.
TEST_F(DeviceTest, ColourFilterShader11)
{
    const DWORD texel = 0xFF806040;
    ds->SetTexture(0, Texture({texel}));
    const F4 c6 = {0.3f, 0.6f, 0.1f, 0.5f}, c0 = {0.1f, 0.2f, 0.3f, 0.5f}, c1 = {0.05f, 0.1f, 0.15f, 0.8f};
    SetPC(6, c6);
    SetPC(0, c0);
    SetPC(1, c1);
    DecalVertex v[4];
    ScreenQuad(v, 0.5f, 0.5f);
    ds->SetVertexShader(13);
    ds->SetPixelShader(11);
    Draw(v, 4);
    F4 t0 = Unpack(texel);
    float grey = Dot3(t0, c6);
    F4 x = t0 * c6.a + Splat(grey) * (1 - c6.a);
    x = x * 2.0f + Splat(-1.0f);
    x = x * c0.a + c0;
    x = x * c1.a + c1;
    ExpectRgb(Centre(), x, "saturation, bias and two scale-and-offset steps");
}

TEST_F(DeviceTest, SelectShader14PicksRWhereTheTestPassesElseT0)
{
    const DWORD t0 = 0xFF2080C0, t1 = 0xFF808080, t2 = 0xFF000000, t3 = 0x00FFFFFF;
    ds->SetTexture(0, Texture({t0}));
    ds->SetTexture(1, Texture({t1}));
    ds->SetTexture(2, Texture({t2}));
    ds->SetTexture(3, Texture({t3}));
    const F4 c0 = {0.2f, 0.2f, 0.2f, 0.1f};
    SetPC(0, c0);
    // The first comparison chooses between c6.a and t3.a. With 0.9 here against 0 in t3, taking
    // the wrong one would give 0.37 - 0.9 + 0.3, below 0.5, and the case that expects r would show
    // t0.
    SetPC(6, F4{0, 0, 0, 0.9f});
    // r = t1; d = 3 (0.502 - 0.2)^2 + 0.1 = 0.37 (not above 0.5): a = t3.a = 0;
    // the result is r where 0.37 + c1.a > 0.5.
    for (float c1a : {0.3f, 0.0f}) {
        // Only c1.a changes between the two passes: 0.3 lifts the tested value to 0.67, above 0.5,
        // and 0 leaves it at 0.37, so both outcomes of the final comparison are drawn.
        SetPC(1, F4{0, 0, 0, c1a});
        DecalVertex v[4];
        ScreenQuad(v, 0.5f, 0.5f);
        ds->SetVertexShader(13);
        ds->SetPixelShader(14);
        Draw(v, 4);
        ExpectRgb(Centre(), c1a > 0.2f ? Unpack(t1) : Unpack(t0), c1a > 0.2f ? "r" : "t0");
    }
}

// Vertex shader 7 with pixel shader 6 (untextured shadow pass): diffuse =
// c40 + c45 (n.c44), darkened by (1 - t1).
TEST_F(DeviceTest, ShadowPassWithTheSecondLightShaders7And6)
{
    const DWORD map = 0x40404040;  // (1 - t1) = 0.75 in colour and alpha
    ds->SetTexture(1, Texture({map}));
    const F4 c40 = {0.1f, 0.2f, 0.3f, 1}, c45 = {0.4f, 0.3f, 0.2f, 1};
    SetVC(40, c40.r, c40.g, c40.b, c40.a);
    SetVC(45, c45.r, c45.g, c45.b, c45.a);
    // A unit vector, so its dot product with the unit normal (0, 0, -1) is 0.8.
    DVector l = Normalized(Vec3(0, 0.6f, -0.8f));
    SetVC(44, l.x, l.y, l.z, 0);
    // The program computes coordinate 1 as the position times the matrix in c25-c28. With only the
    // w column filled, and a position w of 1, each vertex gets (0.5, 0.5, 0, 1) wherever it lies.
    SetVC(25, 0, 0, 0, 0.5f);  // coordinate 1 = (0.5, 0.5)
    SetVC(26, 0, 0, 0, 0.5f);
    SetVC(27, 0, 0, 0, 0);
    SetVC(28, 0, 0, 0, 1);
    // In pixel shader 6 the alphas of c0 and c6 scale only the output alpha; the colour checked
    // below does not depend on them.
    SetPC(0, F4{0, 0, 0, 1});
    SetPC(6, F4{0, 0, 0, 1});
    MeshVertex v[4];
    // The normal has length 2 on purpose: the program must normalise it. Red is then (0.1 + 0.4 x
    // 0.8) x 0.749 = 0.315; without normalising the light term would double.
    MeshQuad(v, Vec3(0, 0, -2), Vec3(1, 0, 0), Vec3(0, 1, 0));
    ds->SetVertexShader(7);
    ds->SetPixelShader(6);
    Draw(v, 4);
    float nl = Dot(Vec3(0, 0, -1), l);
    F4 din = Clamp(c40 + c45 * nl);
    ExpectRgb(Centre(), din * (1 - Unpack(map).r), "Din x (1 - t1)");
}

// Vertex shader 5 with pixel shader 4: both lights per pixel through a flat
// normal map, the illumination table's colour and alpha added.
TEST_F(DeviceTest, TwoLightBumpShaders5And4)
{
    // The normal map texel expands to (0.004, 0.004, 1), almost straight up in tangent space. The
    // table is a single texel, so its lookup gives the same colour and alpha whatever the half
    // vectors are.
    const DWORD base = 0xFFC08040, flat = 0xFF8080FF, table = 0x80204060;
    ds->SetTexture(0, Texture({base}));
    ds->SetTexture(1, Texture({flat}));
    ds->SetTexture(3, Texture({table}));
    // Towards-light vectors whose tangent-space z is 0.8 (the quad's normal
    // is -z, its tangent x and binormal y).
    SetVC(41, 0.6f, 0, -0.8f, 0);
    SetVC(44, 0, -0.6f, -0.8f, 0);
    const F4 c0 = {0.05f, 0.05f, 0.05f, 1}, c1 = {0.4f, 0.3f, 0.2f, 1}, c2 = {0.2f, 0.2f, 0.2f, 1},
             c3 = {0.1f, 0.2f, 0.3f, 1}, c4 = {0.3f, 0.1f, 0.1f, 1};
    SetPC(0, c0);
    SetPC(1, c1);
    SetPC(2, c2);
    SetPC(3, c3);
    SetPC(4, c4);
    MeshVertex v[4];
    MeshQuad(v, Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0));
    ds->SetVertexShader(5);
    ds->SetPixelShader(4);
    Draw(v, 4);
    F4 n = Bx2(Unpack(flat));
    // Follows a light vector through both shaders: packed to 0..1 because colour registers hold no
    // negative values, expanded again with _bx2, then dotted with the normal and saturated. For
    // (0.6, 0, 0.8) this gives 0.6 x 0.004 + 0.8 = 0.802.
    auto packedDot = [&](F4 l) { return Sat(Dot3(n, Bx2(Clamp((l + Splat(1)) * 0.5f)))); };
    float d1 = packedDot(F4{0.6f, 0, 0.8f, 0}), d2 = packedDot(F4{0, -0.6f, 0.8f, 0});
    F4 t3 = Unpack(table);
    F4 colour = (c1 * d1 + c0 + c3 * d2) * Unpack(base) + t3 * c2 + c4 * t3.a;
    ExpectRgb(Centre(), colour, "two lights, table colour and alpha");
}

// Vertex shader 9 with pixel shader 8: the cube along the reflected eye
// vector (a one-colour cube, so any direction), x t0.a x c5.a x c0.a.
TEST_F(DeviceTest, BumpReflectionShaders9And8)
{
    // The alpha of 0x80 is one of the three factors, so the cube colour is scaled by 0.502 x 0.5 x
    // 0.8 = 0.201; green, 0.753, becomes 0.151.
    const DWORD flat = 0x808080FF, cube = 0xFF80C040;
    ds->SetTexture(0, Texture({flat}));
    ds->SetTexture(3, Cube(cube));
    SetPC(5, F4{0, 0, 0, 0.5f});
    SetPC(0, F4{0, 0, 0, 0.8f});
    MeshVertex v[4];
    MeshQuad(v, Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0));
    ds->SetVertexShader(9);
    ds->SetPixelShader(8);
    Draw(v, 4);
    ExpectRgb(Centre(), Unpack(cube) * (Unpack(flat).a * 0.5f * 0.8f), "t3 x t0.a x c5.a x c0.a");
}

// Vertex shader 15: with the reflection scaled by 0 (c3.z) and the identity
// projection in c21-c24 each pixel gets its own screen position as texture
// coordinate: the four texels of a 2 x 2 texture land in the four quarters.
TEST_F(DeviceTest, ScreenReflectionCoordinatesShader15)
{
    // The layout vertex shader 15 reads: position in v0, normal in v3 and texture coordinate in
    // v7, without the tangent and binormal of MeshVertex.
    struct NormalVertex {
        float p[3], n[3], uv[2];
    };
    DXTexture* t = nullptr;
    ASSERT_EQ(ds->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    garbage.push_back(t);
    const DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Rows are copied one by one because the locked pitch may be larger than the 8 bytes that two
    // texels take.
    for (int y = 0; y < 2; ++y)
        memcpy((BYTE*)lr.pBits + y * lr.Pitch, texels + 2 * y, 8);
    t->UnlockRect(0);
    ds->SetTexture(0, t);
    // No pixel shader is bound in this test, so texture stage 0 has to select the texture itself,
    // for colour and for alpha.
    ds->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    ds->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    // c3.z scales the reflection and c3.xy the final coordinate, so this leaves the plain position
    // at scale 1. The program flips y, divides by w and maps -1..1 to 0..1: the top left corner
    // (-1, 1) becomes (0, 0), the first texel.
    SetVC(3, 1, 1, 0, 0);
    for (int i = 0; i < 4; ++i)
        SetVC(21 + i, i == 0, i == 1, i == 2, i == 3);
    NormalVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = NormalVertex{{Corners[i][0], Corners[i][1], 0.5f}, {0, 0, -1}, {0, 0}};
    ds->SetVertexShader(15);
    ds->SetPixelShader(-1);
    Draw(v, 4);
    std::vector<DWORD> p = ReadBack();
    ASSERT_EQ(p.size(), (size_t)(W * H));
    const int at[4][2] = {{W / 4, H / 4}, {3 * W / 4, H / 4}, {W / 4, 3 * H / 4}, {3 * W / 4, 3 * H / 4}};
    for (int i = 0; i < 4; ++i)
        ExpectRgb(p[at[i][1] * W + at[i][0]], Unpack(texels[i]), "quarter");
    // Puts luminance weights back into c3, which this test overwrote on the device shared by the
    // suite.
    const float luminance[4] = {0.2125f, 0.7154f, 0.0721f, 0};
    ds->SetVertexShaderConstant(3, luminance, 1);
    ds->DisableStage(0);
}

// ---- the token streams -----------------------------------------------------------------------------------

// The D3DX 9 assembler's tokens for `source`, through hs_shaderasm (next to
// this program); empty with a failure when it cannot assemble.
std::vector<DWORD> Assemble(const std::string& source, int index)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // Keeps the path up to and including its last separator. If there is none, npos + 1 wraps to 0
    // and the directory is empty, leaving a plain file name.
    std::string dir(exe);
    dir = dir.substr(0, dir.find_last_of("\\/") + 1);
    // The index keeps the files of different programs apart. The names are relative, and the child
    // process inherits the current directory, so both sides open the same files.
    std::string in = "shader8_" + std::to_string(index) + ".txt", out = "shader8_" + std::to_string(index) + ".bin";
    FILE* f = fopen(in.c_str(), "wb");
    EXPECT_TRUE(f);
    if (!f)
        return {};
    fwrite(source.data(), 1, source.size(), f);
    fclose(f);
    std::string command = "\"" + dir + "hs_shaderasm.exe\" " + in + " " + out;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes a pointer to non-const characters, so the command is copied into a
    // buffer of its own with the terminating zero added.
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    WaitForSingleObject(pi.hProcess, 60000);
    // Starts as a failure in case the exit code cannot be read. If the wait times out, the code
    // read is that of a process still running, which is not 0 either, so the check below fails.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(code, 0u) << source;
    std::vector<DWORD> tokens;
    // When the assembler wrote no file the vector stays empty, and the comparison in the caller
    // fails as well.
    f = fopen(out.c_str(), "rb");
    if (f) {
        DWORD t;
        while (fread(&t, 4, 1, f) == 1)
            tokens.push_back(t);
        fclose(f);
    }
    remove(in.c_str());
    remove(out.c_str());
    return tokens;
}

// Copies a token stream up to and including its SHADER_END token. The stream has no stored length,
// so that token must be present; a null pointer gives an empty vector.
std::vector<DWORD> Tokens(const DWORD* code)
{
    std::vector<DWORD> got;
    for (const DWORD* p = code; p; ++p) {
        got.push_back(*p);
        if (*p == SHADER_END)
            break;
    }
    return got;
}

// The Direct3D 8 register numbers of the declarations: A v0 v3 v4 v7, B v0
// v3 v7 v9 v10, C v0 v2 v3.  The declarations written in the sources only
// tell the assembler the registers; the oracle drops them again.
const char* const DclA = "dcl_position v0\ndcl_color v3\ndcl_color1 v4\ndcl_texcoord v7\n";
// Register v3 is the normal here but the diffuse colour in DclA, so a source has to be put
// together with the declaration its program was written for.
const char* const DclB = "dcl_position v0\ndcl_normal v3\ndcl_texcoord v7\ndcl_tangent v9\ndcl_binormal v10\n";

// Index counts within one kind only: vertex 3 and pixel 3 are different programs, and Vertex tells
// which table to look in.
struct ProgramSource {
    bool Vertex;
    int Index;
    std::string Source;
};

// Builds the source of each program from shared fragments. The comparison is token by token, so
// register choice, write masks and instruction order matter: an equivalent sequence would fail.
// Entries are looked up by Index and may stand in any order, but a program must appear once, as
// the test compares their number with the number held. The fragments pass values in fixed
// registers, so their order within a program matters too.
std::vector<ProgramSource> ProgramSources()
{
    const std::string vs = "vs_1_1\n", a = DclA, b = DclB;
    // V = normalise(c20 - Pw) into r1 (the matrix macro names the whole register).
    const std::string view = "m4x3 r1, v0, c10\nadd r1.xyz, c20, -r1\ndp3 r1.w, r1, r1\nrsq r1.w, r1.w\n"
                             "mul r1.xyz, r1, r1.w\n";
    // Expects the unit normal in r0 and the view vector in r1. It builds the normalised half
    // vector in r2, puts n.l, n.h and the power c50.w into r3, and lit leaves diffuse in .y and
    // specular in .z of the result. r2 and r3 are overwritten, so a second light needs another
    // result register, as with r4 and r6.
    auto lightTerms = [](int light, int result) {
        std::string l = "c" + std::to_string(light), r = "r" + std::to_string(result);
        return "add r2.xyz, r1, " + l + "\ndp3 r2.w, r2, r2\nrsq r2.w, r2.w\nmul r2.xyz, r2, r2.w\n" +
               "dp3 r3.x, r0, " + l + "\ndp3 r3.y, r0, r2\nmov r3.w, c50.w\nlit " + r + ", r3\n";
    };
    const std::string lit = "m4x4 oPos, v0, c14\nm3x3 r0, v3, c10\ndp3 r0.w, r0, r0\nrsq r0.w, r0.w\n"
                            "mul r0.xyz, r0, r0.w\n" + view + lightTerms(41, 4) + "mov r5, c40\n";
    // Leaves the tangent in r0, the binormal in r1 and the normal in r2, in world space. toTangent
    // dots a vector with these three, so they must stay untouched until its last use.
    const std::string frame = "m3x3 r0, v9, c10\nm3x3 r1, v10, c10\nm3x3 r2, v3, c10\n";
    auto toTangent = [](const std::string& dst, const std::string& vec) {
        return "dp3 " + dst + ".x, r0, " + vec + "\ndp3 " + dst + ".y, r1, " + vec + "\ndp3 " + dst + ".z, r2, " +
               vec + "\n";
    };
    // Moves a vector from -1..1 into the 0..1 of a colour output by adding c1 and multiplying by
    // c2; with 1 and 0.5 there, -0.6 becomes 0.2. The register is changed in place and no longer
    // holds the vector afterwards.
    auto pack = [](const std::string& out, const std::string& reg) {
        return "add " + reg + ".xyz, " + reg + ", c1\nmul " + out + ".xyz, " + reg + ", c2\nmov " + out +
               ".w, c1.w\n";
    };
    // Uses the register's own w as scratch, so whatever was there is replaced by one over the
    // length.
    auto norm = [](const std::string& r) {
        return "dp3 " + r + ".w, " + r + ", " + r + "\nrsq " + r + ".w, " + r + ".w\nmul " + r + ".xyz, " + r +
               ", " + r + ".w\n";
    };
    auto viewIn = [&](const std::string& r) { return "m4x3 " + r + ", v0, c10\nadd " + r + ".xyz, c20, -" + r + "\n" + norm(r); };
    // Needs the frame in r0-r2 and the view vector in r3, both made by bumpHead. The light goes
    // out packed as a colour, the half vector unpacked as a texture coordinate. Only r4-r6 are
    // overwritten, which is why vertex program 5 can use this twice in a row.
    auto tangentLight = [&](int light, const std::string& out, const std::string& half) {
        std::string l = "c" + std::to_string(light);
        return toTangent("r4", l) + norm("r4") + pack(out, "r4") + "add r5.xyz, r3, " + l + "\n" + norm("r5") +
               toTangent("r6", "r5") + norm("r6") + "mov " + half + ".xyz, r6\nmov " + half + ".w, c1.w\n";
    };
    // Computes 2 (n.v) n - v into r2 from the unit normal in r0 and the view vector in r1. With
    // both at (0, 0, -1) the result is (0, 0, -1) again: the view is reflected back on itself.
    const std::string reflect = "dp3 r2.x, r1, r0\nadd r2.x, r2.x, r2.x\nmad r2.xyz, r0, r2.x, -r1\n";
    const std::string bumpHead = vs + b + "m4x4 oPos, v0, c14\n" + frame + viewIn("r3");
    const std::string uv01 = "mov oT0, v7\nmov oT1, v7\nmov oFog, c60.w\n";
    // The texm3x2 pair dots the expanded normal with coordinate sets 2 and 3 and uses the two
    // results as the address of the t3 lookup. Vertex program 5 puts the half vectors of its two
    // lights there, so one table serves both.
    const std::string illum = "ps_1_1\ntex t0\ntex t1\ntexm3x2pad t2, t1_bx2\ntexm3x2tex t3, t1_bx2\n";
    std::string rows;
    // Writes the frame transposed: coordinate set 1 gets the x components of tangent, binormal and
    // normal, set 2 the y and set 3 the z. The view vector is spread over the three w components,
    // where texm3x3vspec in pixel program 8 takes its eye vector from.
    for (int i = 0; i < 3; ++i) {
        std::string t = "oT" + std::to_string(1 + i), c(1, "xyz"[i]);
        rows += "mov " + t + ".x, r0." + c + "\nmov " + t + ".y, r1." + c + "\nmov " + t + ".z, r2." + c + "\nmov " + t +
                ".w, r3." + c + "\n";
    }
    std::vector<ProgramSource> p = {
        {true, 3, bumpHead + tangentLight(41, "oD0", "oT2") + "mov oT3.xyz, c0\nmov oT3.w, c1.w\n" + uv01},
        {true, 4, bumpHead + tangentLight(44, "oD0", "oT2") + "mov oT3.xyz, c0\nmov oT3.w, c1.w\n" + uv01},
        {true, 5, bumpHead + tangentLight(41, "oD0", "oT2") + tangentLight(44, "oD1", "oT3") + uv01},
        {true, 6, vs + b + "m4x4 oPos, v0, c14\nmov oD0, c40\nmov oT0, v7\nm4x4 oT1, v0, c25\nmov oFog, c60.w\n"},
        {true, 7, vs + b + "m4x4 oPos, v0, c14\nm3x3 r0, v3, c10\n" + norm("r0") +
                      "dp3 r1.x, r0, c44\nmov r2, c40\nmad oD0, c45, r1.x, r2\nmov oT0, v7\nm4x4 oT1, v0, c25\n"
                      "mov oFog, c60.w\n"},
        {true, 8, vs + b + "m4x4 oPos, v0, c14\nm3x3 r0, v3, c10\n" + norm("r0") + viewIn("r1") + reflect +
                      "mov oT3.xyz, r2\nmov oT3.w, c1.w\nmov oFog, c60.w\n"},
        {true, 9, bumpHead + rows + "mov oT0.xy, v7\nmov oFog, c60.w\n"},
        {true, 12, vs + a + "mov oPos.xyz, v0\nmov oPos.w, c1.w\nadd oT0, v7, c55\nadd oT1, v7, c56\n"
                       "add oT2, v7, c57\nadd oT3, v7, c58\n"},
        {true, 13, vs + a + "mov oPos.xyz, v0\nmov oPos.w, c1.w\nmov oT0, v7\nmov oT1, v7\nmov oT2, v7\n"
                       "add r0, v7, v7\nadd oT3, r0, r0\n"},
        {true, 15, vs + "dcl_position v0\ndcl_normal v3\ndcl_texcoord v7\nm4x4 oPos, v0, c14\nm3x3 r0, v3, c10\n" +
                       norm("r0") + viewIn("r1") + reflect +
                       "m4x3 r3, v0, c10\nmad r3.xyz, r2, c3.z, r3\nmov r3.w, c1.w\nm4x4 r4, r3, c21\n"
                       "mov r4.y, -r4.y\nrcp r5.x, r4.w\nmul r4.xy, r4, r5.x\nadd r4.xy, r4, c1\n"
                       "mul r4.xy, r4, c2\nmax r4.xy, r4, c0\nmin r4.xy, r4, c1\nmul oT0.xy, r4, c3\n"},
        {false, 2, illum + "dp3_sat r0, t1_bx2, v0_bx2\nmad r0, r0, c1, c0\nmad r0, 1-t0.a, c6, r0\n"
                           "mul r0.rgb, r0, t0\nmul r0.a, t0, c0\nmul r1, t3, t1.a\nmad r0.rgb, r1, c2, r0\n"},
        {false, 3, illum + "dp3_sat r0, t1_bx2, v0_bx2\nmul r0, r0, c3\nmul r0, r0, t0\nmul r1, t3, t1.a\n"
                           "mad r0, r1, c4, r0\nmul r0, r0, c0.a\n"},
        {false, 4, illum + "dp3_sat r0, t1_bx2, v0_bx2\nmad r0, r0, c1, c0\ndp3_sat r1, t1_bx2, v1_bx2\n"
                           "mad r0, r1, c3, r0\nmul r0.rgb, r0, t0\nmul r0.a, t0, c0\nmad r0.rgb, t3, c2, r0\n"
                           "mad r0.rgb, t3.a, c4, r0\n"},
        {false, 5, "ps_1_1\ntex t0\ntex t1\nmul r0, v0, 1-t1\nmul r0.rgb, r0, t0\nmul r0.a, r0, t0\n"
                   "mul r0.a, r0, c0\nmul r0.a, r0, c6\n"},
        {false, 6, "ps_1_1\ntex t1\nmul r0, v0, 1-t1\nmul r0.a, r0, c0\nmul r0.a, r0, c6\n"},
        {false, 7, "ps_1_1\ntex t3\nmul r0, t3, c5.a\nmul r0, r0, c0.a\n"},
        {false, 8, "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\n"
                   "mul r0, t3, t0.a\nmul r0, r0, c5.a\nmul r0, r0, c0.a\n"},
        {false, 11, "ps_1_1\ntex t0\ndp3 r0, t0, c6\nlrp r0, c6.a, t0, r0\nmov r0, r0_bx2\n"
                    "mad r0, r0, c0.a, c0\nmad r0, r0, c1.a, c1\n"},
        {false, 12, "ps_1_1\ntex t0\nsub r0, t0, c0.a\nadd r0, r0, r0\n"},
        {false, 13, "ps_1_1\ntex t0\ntex t1\ntex t2\ntex t3\nmul r0, t0, c0.a\nmad r0, t1, c1.a, r0\n"
                    "mad r0, t2, c2.a, r0\nmad r0, t3, c3.a, r0\n"},
        {false, 14, "ps_1_1\ntex t0\ntex t1\ntex t2\ntex t3\nmad r1, t2, c0, t1\nsub r0, r1, c0\n"
                    "dp3 r0, r0, r0\nadd r0, r0, c0.a\ncnd r1, r0.a, c6.a, t3.a\nsub r0, r0, r1\n"
                    "add r0, r0, c1.a\nmad r1, t2, c0, t1\ncnd r0, r0.a, r1, t0\n"},
        {true, 0, vs + a + "m4x4 oPos, v0, c14\nmov oD0, v3\nmov oD1, v4\nmov oT0, v7\nmov oFog, c60.w\n"},
        {true, 1, vs + b + lit + "mad oD0, c42, r4.y, r5\nmul oD1, c43, r4.z\nmov oT0, v7\nmov oFog, c60.w\n"},
        {true, 2, vs + b + lit + lightTerms(44, 6) +
                      "mad r5, c42, r4.y, r5\nmad oD0, c45, r6.y, r5\nmul r7, c43, r4.z\nmad oD1, c46, r6.z, r7\n"
                      "mov oT0, v7\nmov oFog, c60.w\n"},
        {true, 10, vs + b + "m4x4 oPos, v0, c14\n" + frame + toTangent("r3", "c41") + pack("oD0", "r3") +
                       "dp3 r4.w, r2, r2\nrsq r4.w, r4.w\nmul r4.xyz, r2, r4.w\ndp3 r5.x, r4, c41\n"
                       "mul r6, r5.x, c45\nsub r6, c1, r6\nmul r6, r6, c45.w\nmax oD1, r6, c0\n"
                       "mov oT0, v7\nmov oT1, v7\nmov oT2, v7\ndp4 oT3.x, v0, c21\ndp4 oT3.y, v0, c22\n"},
        {true, 11, vs + b + "m4x4 oPos, v0, c14\n" + frame + toTangent("r3", "c41") + pack("oD0", "r3") +
                       toTangent("r4", "c44") + pack("oD1", "r4") + "mov oT0, v7\nmov oT1, v7\n"},
        {true, 14, vs + "dcl_position v0\ndcl_psize v2\ndcl_color v3\nm4x4 r0, v0, c14\nmov oPos, r0\n"
                        "rcp r1.x, r0.w\nmul oPts, v2.x, r1.x\nmov oD0, v3\n"},
        {false, 0, "ps_1_1\ntex t0\nmad r0, 1-t0.a, c6, v0\nmul r0.rgb, r0, t0\nmul r0.a, t0, c0\nadd r0.rgb, r0, v1\n"},
        {false, 1, "ps_1_1\nadd r0.rgb, v0, v1\nmov r0.a, c0\n"},
        {false, 9, "ps_1_1\ntex t0\ntex t1\ntex t2\ntex t3\ndp3_sat r0, t1_bx2, v0_bx2\nmul r0, r0, c1\n"
                   "mul r0, r0, t0\nmul r1, t3, c2\nmad r1, r0, 1-t0.a, r1\nmul r1, r1, 1-t0.a\nmad r1, r0, t0.a, r1\n"
                   "mad r0, t2, v1, r1\n"},
        {false, 10, "ps_1_1\ntex t0\ntex t1\ndp3_sat r0, t1_bx2, v0_bx2\ndp3_sat r1, t1_bx2, v1_bx2\n"
                    "mul r0, r0, c1\nmad r0, r1, c3, r0\nmul r0, r0, t0\n"},
    };
    return p;
}

TEST_F(DeviceTest, EveryProgramOfTheSetMatchesTheAssembler)
{
    int checked = 0;
    for (const ProgramSource& p : ProgramSources()) {
        const DWORD* code = p.Vertex ? VertexShaderD[p.Index].Func : PixelShaderD[p.Index];
        ASSERT_NE(code, nullptr) << (p.Vertex ? "vertex " : "pixel ") << p.Index;
        // Adding 100 for pixel programs keeps their temporary file names apart from those of
        // vertex programs with the same index.
        std::vector<DWORD> want = Assemble(p.Source, (p.Vertex ? 0 : 100) + p.Index);
        EXPECT_EQ(Tokens(code), want) << p.Source;
        ++checked;
    }
    // Every program the set holds has a source above.
    int held = 0;
    for (int i = 0; i < VERTEX_SHADER_COUNT; ++i)
        held += VertexShaderD[i].Func != nullptr;
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i)
        held += PixelShaderD[i] != nullptr;
    EXPECT_EQ(checked, held);
}

// Checks both directions: a program in the tables must have a handle, and an empty entry must have
// 0, the value that stands for no shader.
TEST_F(DeviceTest, EveryProgramHeldIsMadeWithItsHandle)
{
    for (int i = 0; i < VERTEX_SHADER_COUNT; ++i)
        EXPECT_EQ(ds->VertexShaders[i] != 0, VertexShaderD[i].Func != nullptr) << "vertex shader " << i;
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i)
        EXPECT_EQ(ds->PixelShaders[i] != 0, PixelShaderD[i] != nullptr) << "pixel shader " << i;
}

// In the prefix without shader models: no shader is made, every handle is 0.
TEST(NoShaderDevice, MakesNoShaders)
{
    // This test makes its own device instead of using DeviceTest, whose SetUp would skip it in
    // just the prefix where it has to run.
    if (!ExpectNoShaders())
        GTEST_SKIP() << "run in the prefix with the shader models capped at 0";
    FatalBoxHook = PrintReport;
    Settings = DefaultSettings;
    HWND window;
    DSpace* ds = HsCreateTestDevice("HsNoShaderWindow", "Software\\hullscope tests\\device8", 32, 32, &window);
    ASSERT_TRUE(ds);
    EXPECT_FALSE(ds->Shader11);
    for (int i = 0; i < VERTEX_SHADER_COUNT; ++i)
        EXPECT_EQ(ds->VertexShaders[i], 0u) << i;
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i)
        EXPECT_EQ(ds->PixelShaders[i], 0u) << i;
    // The device is deleted before its window, and the result must be 0: a count above that means
    // something still holds the device.
    EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
    ds = nullptr;
    DestroyWindow(window);
}

} // namespace
