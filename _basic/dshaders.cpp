// The fixed shader set: the four vertex declarations and the programs that
// the drawing code selects, built as token streams by the shader builder.
//
// Vertex shaders 0-15 are vs_1_1 and 16-19 vs_2_0; pixel shaders 0-14 are
// ps_1_1 and 15-18 ps_2_0.  The Direct3D 9 program builds only the programs
// that its drawing code binds (vertex 0, 1, 2, 10, 11, 14, 16-19; pixel 0,
// 1, 9, 10, 15, 16, 18); the other entries stay empty at their indices.  The
// Direct3D 8 program builds the whole shader model 1.1 set (vertex 0-15,
// pixel 0-14) in its own form: no input declarations (its declaration
// tokens bind the registers the writers read), whole-register matrix
// macros, and an unclamped colour filter.
//
// Constants as the device object loads them: c0 = 0, c1 = 1, c2 = 0.5,
// c3 = luminance weights; c10-c13 the transposed world matrix, c14-c17 the
// transposed world x view x projection, c20 the camera, c21-c24 the
// planet's projection, c25-c28 the shadow-map matrix, c40-c46 and c50
// material and lights, c55-c62 filter taps, c60.w fog.  Pixel constants
// c0-c4 material x lights, c5 (0, shadow, reflection, environment), c6 the
// self-illumination colour, c10 = (0, 0.5, 1, 2).
//
// vs_1_1 reads at most one constant and one input register per instruction,
// which is why some sums go through a temporary.
#include "dshadercode.h"
#include "dspace.h"

DVertexShaderDesc VertexShaderD[VERTEX_SHADER_COUNT];
const DWORD* PixelShaderD[PIXEL_SHADER_COUNT];

// ---- declarations ---------------------------------------------------------------------
// Direct3D 9 programs declare their inputs (dcl) and take the vertex layout
// from a declaration object; Direct3D 8 programs carry no declarations and
// the declaration tokens given at creation bind the vertex registers.  The
// input registers the writers read are the back end's constants below.

#if defined(HS_D3D9)
enum : uint32_t {
    A_DIFFUSE = 1, A_SPECULAR = 2, A_UV = 3,
    B_NORMAL = 1, B_UV = 2, B_TANGENT = 3, B_BINORMAL = 4,
    P_SIZE = 1, P_DIFFUSE = 2,
    N_NORMAL = 1, N_UV = 2,
};
const bool SHADERS_FOR_D3D8 = false;


// A: position, colour 0, colour 1, texture 0 (28 bytes: the decal vertex).
static const D3DVERTEXELEMENT9 DeclA[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};
// B: the 56-byte mesh vertex: position, normal, texture 0, tangent, binormal.
static const D3DVERTEXELEMENT9 DeclB[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {0, 44, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
    D3DDECL_END()};
// C: position, normal, texture 0 (32 bytes).
static const D3DVERTEXELEMENT9 DeclC[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};
// D: position, point size, colour 0 (20 bytes: the point sprite).
static const D3DVERTEXELEMENT9 DeclD[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_PSIZE, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END()};
#else
enum : uint32_t {
    A_DIFFUSE = 3, A_SPECULAR = 4, A_UV = 7,
    B_NORMAL = 3, B_UV = 7, B_TANGENT = 9, B_BINORMAL = 10,
    P_SIZE = 2, P_DIFFUSE = 3,
    N_NORMAL = 3, N_UV = 7,
};
const bool SHADERS_FOR_D3D8 = true;

#define STREAM0 D3DVSD_STREAM(0)
// A: position, diffuse, specular, texture 0 (28 bytes, FVF 0x1C2).
static const DWORD DeclA[] = {STREAM0,
                              D3DVSD_REG(0, D3DVSDT_FLOAT3),
                              D3DVSD_REG(A_DIFFUSE, D3DVSDT_D3DCOLOR),
                              D3DVSD_REG(A_SPECULAR, D3DVSDT_D3DCOLOR),
                              D3DVSD_REG(A_UV, D3DVSDT_FLOAT2),
                              D3DVSD_END()};
// B: the 56-byte mesh vertex (FVF 0x140312).
static const DWORD DeclB[] = {STREAM0,
                              D3DVSD_REG(0, D3DVSDT_FLOAT3),
                              D3DVSD_REG(B_NORMAL, D3DVSDT_FLOAT3),
                              D3DVSD_REG(B_UV, D3DVSDT_FLOAT2),
                              D3DVSD_REG(B_TANGENT, D3DVSDT_FLOAT3),
                              D3DVSD_REG(B_BINORMAL, D3DVSDT_FLOAT3),
                              D3DVSD_END()};
// C: position, point size, diffuse (20 bytes: the point sprite).
static const DWORD DeclC[] = {STREAM0,
                              D3DVSD_REG(0, D3DVSDT_FLOAT3),
                              D3DVSD_REG(P_SIZE, D3DVSDT_FLOAT1),
                              D3DVSD_REG(P_DIFFUSE, D3DVSDT_D3DCOLOR),
                              D3DVSD_END()};
// D: position, normal, texture 0 (32 bytes, FVF 0x112).
static const DWORD DeclD[] = {STREAM0,
                              D3DVSD_REG(0, D3DVSDT_FLOAT3),
                              D3DVSD_REG(N_NORMAL, D3DVSDT_FLOAT3),
                              D3DVSD_REG(N_UV, D3DVSDT_FLOAT2),
                              D3DVSD_END()};
#undef STREAM0
#endif

// ---- program descriptions -----------------------------------------------------------------
// Each writer takes a started builder and adds the program's instructions.
// They are shared with the Direct3D 8 build, whose builder drops the input
// declarations.

// Inputs of declaration A: position, colour 0, colour 1, texture 0.
static void DeclareA(DShaderCode& c)
{
    c.DclInput(SUSE_POSITION, 0, V(0));
    c.DclInput(SUSE_COLOR, 0, V(A_DIFFUSE));
    c.DclInput(SUSE_COLOR, 1, V(A_SPECULAR));
    c.DclInput(SUSE_TEXCOORD, 0, V(A_UV));
}

// Inputs of declaration B: position, normal, texture 0, tangent, binormal.
static void DeclareB(DShaderCode& c)
{
    c.DclInput(SUSE_POSITION, 0, V(0));
    c.DclInput(SUSE_NORMAL, 0, V(B_NORMAL));
    c.DclInput(SUSE_TEXCOORD, 0, V(B_UV));
    c.DclInput(SUSE_TANGENT, 0, V(B_TANGENT));
    c.DclInput(SUSE_BINORMAL, 0, V(B_BINORMAL));
}

// r1.xyz = V, the unit vector from the world position towards the camera.
static void ViewVector(DShaderCode& c, uint32_t reg)
{
    c.M4x3(R(reg)["xyz"], V(0), C(10));
    c.Add(R(reg)["xyz"], C(20), -R(reg));
    c.Normalize(R(reg), R(reg), R(reg));
}

// The lighting instruction for one light: lit = (1, max(n.L, 0), spec, 1)
// with n in r0, V in r1, the light direction in constant `light`.
static void LightTerms(DShaderCode& c, uint32_t light, uint32_t result)
{
    c.Add(R(2)["xyz"], R(1), C(light));
    c.Normalize(R(2), R(2), R(2));
    c.Dp3(R(3)["x"], R(0), C(light));
    c.Dp3(R(3)["y"], R(0), R(2));
    c.Mov(R(3)["w"], C(50)["w"]);
    c.Lit(R(result), R(3));
}

// Vertex shaders 1 and 2: per-vertex lighting with one or two lights.
static void VertexLit(DShaderCode& c, bool twoLights)
{
    DeclareB(c);
    c.M4x4(OPOS, V(0), C(14));
    c.M3x3(R(0)["xyz"], V(B_NORMAL), C(10));
    c.Normalize(R(0), R(0), R(0));
    ViewVector(c, 1);
    LightTerms(c, 41, 4);
    c.Mov(R(5), C(40));
    if (!twoLights) {
        c.Mad(OD(0), C(42), R(4)["y"], R(5));
        c.Mul(OD(1), C(43), R(4)["z"]);
    } else {
        LightTerms(c, 44, 6);
        c.Mad(R(5), C(42), R(4)["y"], R(5));
        c.Mad(OD(0), C(45), R(6)["y"], R(5));
        c.Mul(R(7), C(43), R(4)["z"]);
        c.Mad(OD(1), C(46), R(6)["z"], R(7));
    }
    c.Mov(OT(0), V(B_UV));
    c.Mov(OFOG, C(60)["w"]);
}

static void VertexPassThrough(DShaderCode& c)
{
    DeclareA(c);
    c.M4x4(OPOS, V(0), C(14));
    c.Mov(OD(0), V(A_DIFFUSE));
    c.Mov(OD(1), V(A_SPECULAR));
    c.Mov(OT(0), V(A_UV));
    c.Mov(OFOG, C(60)["w"]);
}

// The world tangent frame: r0 = Tw, r1 = Bw, r2 = Nw (not normalised).
static void TangentFrame(DShaderCode& c)
{
    c.M3x3(R(0)["xyz"], V(B_TANGENT), C(10));
    c.M3x3(R(1)["xyz"], V(B_BINORMAL), C(10));
    c.M3x3(R(2)["xyz"], V(B_NORMAL), C(10));
}

// dst.xyz = the tangent-space form of the vector in `vec` (a register or a
// constant).
static void ToTangent(DShaderCode& c, DShaderOperand dst, DShaderOperand vec)
{
    c.Dp3(dst["x"], R(0), vec);
    c.Dp3(dst["y"], R(1), vec);
    c.Dp3(dst["z"], R(2), vec);
}

// out.xyz = (v + 1) x 0.5, out.w = 1.
static void Pack(DShaderCode& c, DShaderOperand out, uint32_t reg)
{
    c.Add(R(reg)["xyz"], R(reg), C(1));
    c.Mul(out["xyz"], R(reg), C(2));
    c.Mov(out["w"], C(1)["w"]);
}

// Vertex shader 10: the planet with one light.
static void VertexPlanet1(DShaderCode& c)
{
    DeclareB(c);
    c.M4x4(OPOS, V(0), C(14));
    TangentFrame(c);
    ToTangent(c, R(3), C(41));
    Pack(c, OD(0), 3);
    c.Normalize(R(4), R(2), R(4));
    c.Dp3(R(5)["x"], R(4), C(41));
    c.Mul(R(6), R(5)["x"], C(45));
    c.Sub(R(6), C(1), R(6));
    c.Mul(R(6), R(6), C(45)["w"]);
    c.Max(OD(1), R(6), C(0));
    c.Mov(OT(0), V(B_UV));
    c.Mov(OT(1), V(B_UV));
    c.Mov(OT(2), V(B_UV));
    c.Dp4(OT(3)["x"], V(0), C(21));
    c.Dp4(OT(3)["y"], V(0), C(22));
}

// Vertex shader 11: the planet with two lights.
static void VertexPlanet2(DShaderCode& c)
{
    DeclareB(c);
    c.M4x4(OPOS, V(0), C(14));
    TangentFrame(c);
    ToTangent(c, R(3), C(41));
    Pack(c, OD(0), 3);
    ToTangent(c, R(4), C(44));
    Pack(c, OD(1), 4);
    c.Mov(OT(0), V(B_UV));
    c.Mov(OT(1), V(B_UV));
}

// Vertex shader 14: point sprites, size / w.
static void VertexPointSprite(DShaderCode& c)
{
    c.DclInput(SUSE_POSITION, 0, V(0));
    c.DclInput(SUSE_PSIZE, 0, V(P_SIZE));
    c.DclInput(SUSE_COLOR, 0, V(P_DIFFUSE));
    c.M4x4(R(0), V(0), C(14));
    c.Mov(OPOS, R(0));
    c.Rcp(R(1)["x"], R(0)["w"]);
    c.Mul(OPTS, V(P_SIZE)["x"], R(1)["x"]);
    c.Mov(OD(0), V(P_DIFFUSE));
}

#if defined(HS_D3D9)
// Vertex shaders 16 and 17: per-pixel lighting set-up in tangent space with
// shadow-map coordinates and the tangent frame for the reflection.
static void VertexBump(DShaderCode& c, bool twoLights)
{
    DeclareB(c);
    c.M4x4(OPOS, V(0), C(14));
    TangentFrame(c);
    ViewVector(c, 3);
    // L1 in tangent space.
    ToTangent(c, R(4), C(41));
    c.Normalize(R(4), R(4), R(4));
    c.Mov(OD(0)["xyz"], R(4));
    // H1 = normalise(L1 + V) in tangent space.
    c.Add(R(5)["xyz"], R(3), C(41));
    c.Normalize(R(5), R(5), R(5));
    ToTangent(c, R(6), R(5));
    c.Normalize(R(6), R(6), R(6));
    c.Mov(OT(1)["xyz"], R(6));
    if (twoLights) {
        ToTangent(c, R(7), C(44));
        c.Normalize(R(7), R(7), R(7));
        c.Mov(OD(1)["xyz"], R(7));
        c.Add(R(8)["xyz"], R(3), C(44));
        c.Normalize(R(8), R(8), R(8));
        ToTangent(c, R(9), R(8));
        c.Normalize(R(9), R(9), R(9));
        c.Mov(OT(7)["xyz"], R(9));
    }
    c.M4x4(OT(6), V(0), C(25));
    const char* rows[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        c.Mov(OT(2 + i)["x"], R(0)[rows[i]]);
        c.Mov(OT(2 + i)["y"], R(1)[rows[i]]);
        c.Mov(OT(2 + i)["z"], R(2)[rows[i]]);
    }
    c.Mov(OT(5)["xyz"], R(3));
    c.Mov(OT(0), V(B_UV));
    c.Mov(OFOG, C(60)["w"]);
}

// Vertex shader 18: depth into the diffuse colour for the shadow map.
static void VertexDepth(DShaderCode& c)
{
    DeclareB(c);
    c.M4x4(R(0), V(0), C(14));
    c.Mov(OPOS, R(0));
    c.Mov(OD(0), R(0)["z"]);
}

// Vertex shader 19: a pre-transformed quad with eight filter taps.
static void VertexTaps8(DShaderCode& c)
{
    DeclareA(c);
    c.Mov(OPOS["xyz"], V(0));
    c.Mov(OPOS["w"], C(1)["w"]);
    for (uint32_t i = 0; i < 8; ++i)
        c.Add(OT(i), V(A_UV), C(55 + i));
}

#endif

// Pixel shader 0: t0 x (Din + (1 - t0.a) c6) + Sin; alpha t0.a c0.a.
static void PixelMesh(DShaderCode& c)
{
    c.Tex(T(0));
    c.Mad(R(0), Comp(T(0)["a"]), C(6), V(0));
    c.Mul(R(0)["rgb"], R(0), T(0));
    c.Mul(R(0)["a"], T(0), C(0));
    c.Add(R(0)["rgb"], R(0), V(1));
}

// Pixel shader 1: Din + Sin; alpha c0.a.
static void PixelUntextured(DShaderCode& c)
{
    c.Add(R(0)["rgb"], V(0), V(1));
    c.Mov(R(0)["a"], C(0));
}

// Pixel shader 9: the planet with one light, night side from t3.
static void PixelPlanet1(DShaderCode& c)
{
    for (uint32_t i = 0; i < 4; ++i)
        c.Tex(T(i));
    c.Dp3(Sat(R(0)), Bx2(T(1)), Bx2(V(0)));
    c.Mul(R(0), R(0), C(1));
    c.Mul(R(0), R(0), T(0));
    c.Mul(R(1), T(3), C(2));
    c.Mad(R(1), R(0), Comp(T(0)["a"]), R(1));
    c.Mul(R(1), R(1), Comp(T(0)["a"]));
    c.Mad(R(1), R(0), T(0)["a"], R(1));
    c.Mad(R(0), T(2), V(1), R(1));
}

// Pixel shader 10: the planet with two lights.
static void PixelPlanet2(DShaderCode& c)
{
    c.Tex(T(0));
    c.Tex(T(1));
    c.Dp3(Sat(R(0)), Bx2(T(1)), Bx2(V(0)));
    c.Dp3(Sat(R(1)), Bx2(T(1)), Bx2(V(1)));
    c.Mul(R(0), R(0), C(1));
    c.Mad(R(0), R(1), C(3), R(0));
    c.Mul(R(0), R(0), T(0));
}

#if defined(HS_D3D9)
// r4.x = sat(dot(n, coordinate))^16 (n in r2).
static void SpecularPower16(DShaderCode& c, DShaderOperand coordinate)
{
    c.Dp3(Sat(R(4)["x"]), R(2), coordinate);
    for (int i = 0; i < 4; ++i)
        c.Mul(R(4)["x"], R(4)["x"], R(4)["x"]);
}

// Pixel shaders 15 and 16: per-pixel lighting with the shadow map, gloss
// and the environment reflection.
static void PixelBump(DShaderCode& c, bool twoLights)
{
    for (uint32_t i = 0; i < (twoLights ? 8u : 7u); ++i)
        c.DclPixelInput(T(i));
    c.DclPixelInput(V(0));
    if (twoLights)
        c.DclPixelInput(V(1));
    c.DclSampler(SAMPLER_2D, S(0));
    c.DclSampler(SAMPLER_2D, S(1));
    c.DclSampler(SAMPLER_2D, S(2));
    c.DclSampler(SAMPLER_CUBE, S(3));
    // r0.x = the shadow factor: 1 lit, 1 - c5.y shadowed.
    c.Texld(R(0), T(6), S(2));
    c.Add(R(0)["x"], R(0)["x"], -T(6)["z"]);
    c.Mov(R(1)["x"], C(10)["z"]);
    c.Add(R(1)["x"], R(1)["x"], -C(5)["y"]);
    c.Cmp(R(0)["x"], R(0)["x"], C(10)["z"], R(1)["x"]);
    // r1 = base, r2 = n (xyz) and gloss (w).
    c.Texld(R(1), T(0), S(0));
    c.Texld(R(2), T(0), S(1));
    c.Add(R(2)["xyz"], R(2), R(2));
    c.Add(R(2)["xyz"], R(2), -C(10)["z"]);
    // r3 = (d1 c1 lit [+ d2 c3] + c0 + (1 - base.a) c6) base.
    c.Dp3(Sat(R(3)["x"]), R(2), V(0));
    c.Mul(R(3), R(3)["x"], C(1));
    c.Mul(R(3), R(3), R(0)["x"]);
    if (twoLights) {
        c.Dp3(Sat(R(4)["x"]), R(2), V(1));
        c.Mad(R(3), R(4)["x"], C(3), R(3));
    }
    c.Add(R(3), R(3), C(0));
    c.Mov(R(4)["x"], C(10)["z"]);
    c.Add(R(4)["x"], R(4)["x"], -R(1)["w"]);
    c.Mad(R(3), R(4)["x"], C(6), R(3));
    c.Mul(R(3), R(3), R(1));
    // Specular: h^16 lit g c2 [+ h2^16 g c4].
    SpecularPower16(c, T(1));
    c.Mul(R(4)["x"], R(4)["x"], R(0)["x"]);
    c.Mul(R(4)["x"], R(4)["x"], R(2)["w"]);
    c.Mad(R(3), R(4)["x"], C(2), R(3));
    if (twoLights) {
        SpecularPower16(c, T(7));
        c.Mul(R(4)["x"], R(4)["x"], R(2)["w"]);
        c.Mad(R(3), R(4)["x"], C(4), R(3));
    }
    // Reflection: nw = the tangent frame applied to n; R = 2 (nw.V) nw - V.
    c.Dp3(R(5)["x"], T(2), R(2));
    c.Dp3(R(5)["y"], T(3), R(2));
    c.Dp3(R(5)["z"], T(4), R(2));
    c.Dp3(R(6)["x"], R(5), T(5));
    c.Add(R(6)["x"], R(6)["x"], R(6)["x"]);
    c.Mad(R(5)["xyz"], R(5), R(6)["x"], -T(5));
    c.Texld(R(5), R(5), S(3));
    c.Mul(R(5), R(5), R(2)["w"]);
    c.Mad(R(3), R(5), C(5)["z"], R(3));
    c.Mul(R(3)["w"], R(1)["w"], C(0)["w"]);
    c.Mov(OC(0), R(3));
}

// Pixel shader 18: eight weighted taps of texture 0.
static void PixelTaps8(DShaderCode& c)
{
    for (uint32_t i = 0; i < 8; ++i)
        c.DclPixelInput(T(i));
    c.DclSampler(SAMPLER_2D, S(0));
    c.Texld(R(0), T(0), S(0));
    c.Mul(R(1), R(0), C(0)["w"]);
    for (uint32_t i = 1; i < 8; ++i) {
        c.Texld(R(0), T(i), S(0));
        c.Mad(R(1), R(0), C(i)["w"], R(1));
    }
    c.Mov(OC(0), R(1));
}
#endif

#if defined(HS_D3D8)
// ---- programs only the Direct3D 8 set holds ------------------------------------------------------
// The shader model 1.1 paths that take the place of the shader model 2.0
// programs on Direct3D 8: bump lighting split into passes, the shadow and
// environment passes, the four-tap filter and the colour filters.

// out.xyz = packed L, half.xyz = H in tangent space (both normalised), with
// the tangent frame in r0-r2 and V in r3.
static void TangentLight(DShaderCode& c, uint32_t light, DShaderOperand out, DShaderOperand half)
{
    ToTangent(c, R(4), C(light));
    c.Normalize(R(4), R(4), R(4));
    Pack(c, out, 4);
    c.Add(R(5)["xyz"], R(3), C(light));
    c.Normalize(R(5), R(5), R(5));
    ToTangent(c, R(6), R(5));
    c.Normalize(R(6), R(6), R(6));
    c.Mov(half["xyz"], R(6));
    c.Mov(half["w"], C(1)["w"]);
}

// Vertex shaders 3, 4 (one light: `second` 0) and 5 (both lights).
static void VertexBumpSetup(DShaderCode& c, uint32_t first, uint32_t second)
{
    DeclareB(c);
    c.M4x4(OPOS, V(0), C(14));
    TangentFrame(c);
    ViewVector(c, 3);
    TangentLight(c, first, OD(0), OT(2));
    if (second) {
        TangentLight(c, second, OD(1), OT(3));
    } else {
        c.Mov(OT(3)["xyz"], C(0));
        c.Mov(OT(3)["w"], C(1)["w"]);
    }
    c.Mov(OT(0), V(B_UV));
    c.Mov(OT(1), V(B_UV));
    c.Mov(OFOG, C(60)["w"]);
}

// Vertex shaders 6 and 7: the shadow pass, coordinate 1 in the shadow map.
static void VertexShadow(DShaderCode& c, bool secondLight)
{
    DeclareB(c);
    c.M4x4(OPOS, V(0), C(14));
    if (!secondLight) {
        c.Mov(OD(0), C(40));
    } else {
        c.M3x3(R(0)["xyz"], V(B_NORMAL), C(10));
        c.Normalize(R(0), R(0), R(0));
        c.Dp3(R(1)["x"], R(0), C(44));
        c.Mov(R(2), C(40));
        c.Mad(OD(0), C(45), R(1)["x"], R(2));
    }
    c.Mov(OT(0), V(B_UV));
    c.M4x4(OT(1), V(0), C(25));
    c.Mov(OFOG, C(60)["w"]);
}

// r2.xyz = R = 2 (V.n) n - V with the unit normal in r0 and V in r1.
static void Reflect(DShaderCode& c)
{
    c.Dp3(R(2)["x"], R(1), R(0));
    c.Add(R(2)["x"], R(2)["x"], R(2)["x"]);
    c.Mad(R(2)["xyz"], R(0), R(2)["x"], -R(1));
}

// Vertex shader 8: the view vector reflected about the normal, coordinate 3.
static void VertexReflect(DShaderCode& c)
{
    DeclareB(c);
    c.M4x4(OPOS, V(0), C(14));
    c.M3x3(R(0)["xyz"], V(B_NORMAL), C(10));
    c.Normalize(R(0), R(0), R(0));
    ViewVector(c, 1);
    Reflect(c);
    c.Mov(OT(3)["xyz"], R(2));
    c.Mov(OT(3)["w"], C(1)["w"]);
    c.Mov(OFOG, C(60)["w"]);
}

// Vertex shader 9: the rows of the tangent-to-world basis with V in w.
static void VertexReflectBump(DShaderCode& c)
{
    DeclareB(c);
    c.M4x4(OPOS, V(0), C(14));
    TangentFrame(c);
    ViewVector(c, 3);
    const char* rows[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        c.Mov(OT(1 + i)["x"], R(0)[rows[i]]);
        c.Mov(OT(1 + i)["y"], R(1)[rows[i]]);
        c.Mov(OT(1 + i)["z"], R(2)[rows[i]]);
        c.Mov(OT(1 + i)["w"], R(3)[rows[i]]);
    }
    c.Mov(OT(0)["xy"], V(B_UV));
    c.Mov(OFOG, C(60)["w"]);
}

// Vertex shader 12: a pre-transformed quad with four filter taps.
static void VertexTaps4(DShaderCode& c)
{
    DeclareA(c);
    c.Mov(OPOS["xyz"], V(0));
    c.Mov(OPOS["w"], C(1)["w"]);
    for (uint32_t i = 0; i < 4; ++i)
        c.Add(OT(i), V(A_UV), C(55 + i));
}

// Vertex shader 13: a pre-transformed quad, coordinate 3 at four times the
// texture coordinate.
static void VertexScreenQuad(DShaderCode& c)
{
    DeclareA(c);
    c.Mov(OPOS["xyz"], V(0));
    c.Mov(OPOS["w"], C(1)["w"]);
    c.Mov(OT(0), V(A_UV));
    c.Mov(OT(1), V(A_UV));
    c.Mov(OT(2), V(A_UV));
    c.Add(R(0), V(A_UV), V(A_UV));
    c.Add(OT(3), R(0), R(0));
}

// Vertex shader 15: screen-space coordinates of the reflected point.
static void VertexScreenReflect(DShaderCode& c)
{
    c.DclInput(SUSE_POSITION, 0, V(0));
    c.DclInput(SUSE_NORMAL, 0, V(N_NORMAL));
    c.DclInput(SUSE_TEXCOORD, 0, V(N_UV));
    c.M4x4(OPOS, V(0), C(14));
    c.M3x3(R(0)["xyz"], V(N_NORMAL), C(10));
    c.Normalize(R(0), R(0), R(0));
    ViewVector(c, 1);
    Reflect(c);
    c.M4x3(R(3)["xyz"], V(0), C(10));
    c.Mad(R(3)["xyz"], R(2), C(3)["z"], R(3));
    c.Mov(R(3)["w"], C(1)["w"]);
    c.M4x4(R(4), R(3), C(21));
    c.Mov(R(4)["y"], -R(4)["y"]);
    c.Rcp(R(5)["x"], R(4)["w"]);
    c.Mul(R(4)["xy"], R(4), R(5)["x"]);
    c.Add(R(4)["xy"], R(4), C(1));
    c.Mul(R(4)["xy"], R(4), C(2));
    c.Max(R(4)["xy"], R(4), C(0));
    c.Op(SOP_MIN, R(4)["xy"], R(4), C(1));
    c.Mul(OT(0)["xy"], R(4), C(3));
}

// Stage 3 at (t2.N, t3.N) with N the unpacked normal map t1: the
// illumination table's two highlights.
static void IllumLookup(DShaderCode& c)
{
    c.Tex(T(0));
    c.Tex(T(1));
    c.Op(SOP_TEXM3x2PAD, T(2), Bx2(T(1)));
    c.Op(SOP_TEXM3x2TEX, T(3), Bx2(T(1)));
}

// Pixel shader 2: bump lighting with one light, gloss-scaled highlight.
static void PixelBump1(DShaderCode& c)
{
    IllumLookup(c);
    c.Dp3(Sat(R(0)), Bx2(T(1)), Bx2(V(0)));
    c.Mad(R(0), R(0), C(1), C(0));
    c.Mad(R(0), Comp(T(0)["a"]), C(6), R(0));
    c.Mul(R(0)["rgb"], R(0), T(0));
    c.Mul(R(0)["a"], T(0), C(0));
    c.Mul(R(1), T(3), T(1)["a"]);
    c.Mad(R(0)["rgb"], R(1), C(2), R(0));
}

// Pixel shader 3: the second light's additive pass.
static void PixelBumpSecond(DShaderCode& c)
{
    IllumLookup(c);
    c.Dp3(Sat(R(0)), Bx2(T(1)), Bx2(V(0)));
    c.Mul(R(0), R(0), C(3));
    c.Mul(R(0), R(0), T(0));
    c.Mul(R(1), T(3), T(1)["a"]);
    c.Mad(R(0), R(1), C(4), R(0));
    c.Mul(R(0), R(0), C(0)["a"]);
}

// Pixel shader 4: both lights in one pass.
static void PixelBump2(DShaderCode& c)
{
    IllumLookup(c);
    c.Dp3(Sat(R(0)), Bx2(T(1)), Bx2(V(0)));
    c.Mad(R(0), R(0), C(1), C(0));
    c.Dp3(Sat(R(1)), Bx2(T(1)), Bx2(V(1)));
    c.Mad(R(0), R(1), C(3), R(0));
    c.Mul(R(0)["rgb"], R(0), T(0));
    c.Mul(R(0)["a"], T(0), C(0));
    c.Mad(R(0)["rgb"], T(3), C(2), R(0));
    c.Mad(R(0)["rgb"], T(3)["a"], C(4), R(0));
}

// Pixel shaders 5 and 6: the shadow pass, darkening by the shadow map t1.
static void PixelShadow(DShaderCode& c, bool textured)
{
    if (textured)
        c.Tex(T(0));
    c.Tex(T(1));
    c.Mul(R(0), V(0), Comp(T(1)));
    if (textured) {
        c.Mul(R(0)["rgb"], R(0), T(0));
        c.Mul(R(0)["a"], R(0), T(0));
    }
    c.Mul(R(0)["a"], R(0), C(0));
    c.Mul(R(0)["a"], R(0), C(6));
}

// Pixel shader 7: the environment cube on stage 3.
static void PixelEnvironment(DShaderCode& c)
{
    c.Tex(T(3));
    c.Mul(R(0), T(3), C(5)["a"]);
    c.Mul(R(0), R(0), C(0)["a"]);
}

// Pixel shader 8: the environment cube along the eye vector reflected about
// the per-pixel normal of the normal map t0.
static void PixelEnvironmentBump(DShaderCode& c)
{
    c.Tex(T(0));
    c.Op(SOP_TEXM3x3PAD, T(1), Bx2(T(0)));
    c.Op(SOP_TEXM3x3PAD, T(2), Bx2(T(0)));
    c.Op(SOP_TEXM3x3VSPEC, T(3), Bx2(T(0)));
    c.Mul(R(0), T(3), T(0)["a"]);
    c.Mul(R(0), R(0), C(5)["a"]);
    c.Mul(R(0), R(0), C(0)["a"]);
}

// Pixel shader 11: the colour filter (saturation by c6, then two
// scale-and-offset steps); unlike the Direct3D 9 form it does not clamp.
static void PixelColorFilter(DShaderCode& c)
{
    c.Tex(T(0));
    c.Dp3(R(0), T(0), C(6));
    c.Op(SOP_LRP, R(0), C(6)["a"], T(0), R(0));
    c.Mov(R(0), Bx2(R(0)));
    c.Mad(R(0), R(0), C(0)["a"], C(0));
    c.Mad(R(0), R(0), C(1)["a"], C(1));
}

// Pixel shader 12: the bright pass (t0 - c0.a) x 2.
static void PixelBrightPass(DShaderCode& c)
{
    c.Tex(T(0));
    c.Sub(R(0), T(0), C(0)["a"]);
    c.Add(R(0), R(0), R(0));
}

// Pixel shader 13: four weighted taps.
static void PixelTaps4(DShaderCode& c)
{
    for (uint32_t i = 0; i < 4; ++i)
        c.Tex(T(i));
    c.Mul(R(0), T(0), C(0)["a"]);
    for (uint32_t i = 1; i < 4; ++i)
        c.Mad(R(0), T(i), C(i)["a"], R(0));
}

// Pixel shader 14: r = t2 c0 + t1; d = |r - c0|^2 + c0.a; a = d > 0.5 ?
// c6.a : t3.a; the result is r where d - a + c1.a > 0.5, else t0.  The
// conditional reads r0.a, so r is computed twice instead of held.
static void PixelSelect(DShaderCode& c)
{
    for (uint32_t i = 0; i < 4; ++i)
        c.Tex(T(i));
    c.Mad(R(1), T(2), C(0), T(1));
    c.Sub(R(0), R(1), C(0));
    c.Dp3(R(0), R(0), R(0));
    c.Add(R(0), R(0), C(0)["a"]);
    c.Op(SOP_CND, R(1), R(0)["a"], C(6)["a"], T(3)["a"]);
    c.Sub(R(0), R(0), R(1));
    c.Add(R(0), R(0), C(1)["a"]);
    c.Mad(R(1), T(2), C(0), T(1));
    c.Op(SOP_CND, R(0), R(0)["a"], R(1), T(0));
}
#endif

// ---- the tables ---------------------------------------------------------------------------------

enum { PROGRAM_TOKENS = 400 };
static uint32_t VertexCode[VERTEX_SHADER_COUNT][PROGRAM_TOKENS];
static uint32_t PixelCode[PIXEL_SHADER_COUNT][PROGRAM_TOKENS];

typedef void (*DProgramWriter)(DShaderCode& c);

static const uint32_t* BuildProgram(uint32_t* buffer, bool vertex, int major, void (*write)(DShaderCode&))
{
    DShaderCode c;
    c.Begin(buffer, PROGRAM_TOKENS, vertex, major, major >= 2 ? 0 : 1, SHADERS_FOR_D3D8);
    write(c);
    const uint32_t* code = c.End();
    DASSERT(code);
    return code;
}

struct DVertexEntry {
    int Index;
    const DXVertexDeclData* Decl;
    void (*Write)(DShaderCode&);
};
struct DPixelEntry {
    int Index;
    void (*Write)(DShaderCode&);
};

#if defined(HS_D3D9)
static const DVertexEntry VertexPrograms[] = {
    {0, DeclA, VertexPassThrough},
    {1, DeclB, [](DShaderCode& c) { VertexLit(c, false); }},
    {2, DeclB, [](DShaderCode& c) { VertexLit(c, true); }},
    {10, DeclB, VertexPlanet1},
    {11, DeclB, VertexPlanet2},
    {14, DeclD, VertexPointSprite},
    {16, DeclB, [](DShaderCode& c) { VertexBump(c, false); }},
    {17, DeclB, [](DShaderCode& c) { VertexBump(c, true); }},
    {18, DeclB, VertexDepth},
    {19, DeclA, VertexTaps8},
};
static const DPixelEntry PixelPrograms[] = {
    {0, PixelMesh},
    {1, PixelUntextured},
    {9, PixelPlanet1},
    {10, PixelPlanet2},
    {15, [](DShaderCode& c) { PixelBump(c, false); }},
    {16, [](DShaderCode& c) { PixelBump(c, true); }},
    {18, PixelTaps8},
};
#else
// The whole shader model 1.1 set.  The Direct3D 8 declarations are named
// as that program names them: C is the point sprite's, D the
// position-normal-texture one (the Direct3D 9 tables swap the two letters).
static const DVertexEntry VertexPrograms[] = {
    {0, DeclA, VertexPassThrough},
    {1, DeclB, [](DShaderCode& c) { VertexLit(c, false); }},
    {2, DeclB, [](DShaderCode& c) { VertexLit(c, true); }},
    {3, DeclB, [](DShaderCode& c) { VertexBumpSetup(c, 41, 0); }},
    {4, DeclB, [](DShaderCode& c) { VertexBumpSetup(c, 44, 0); }},
    {5, DeclB, [](DShaderCode& c) { VertexBumpSetup(c, 41, 44); }},
    {6, DeclB, [](DShaderCode& c) { VertexShadow(c, false); }},
    {7, DeclB, [](DShaderCode& c) { VertexShadow(c, true); }},
    {8, DeclB, VertexReflect},
    {9, DeclB, VertexReflectBump},
    {10, DeclB, VertexPlanet1},
    {11, DeclB, VertexPlanet2},
    {12, DeclA, VertexTaps4},
    {13, DeclA, VertexScreenQuad},
    {14, DeclC, VertexPointSprite},
    {15, DeclD, VertexScreenReflect},
};
static const DPixelEntry PixelPrograms[] = {
    {0, PixelMesh},
    {1, PixelUntextured},
    {2, PixelBump1},
    {3, PixelBumpSecond},
    {4, PixelBump2},
    {5, [](DShaderCode& c) { PixelShadow(c, true); }},
    {6, [](DShaderCode& c) { PixelShadow(c, false); }},
    {7, PixelEnvironment},
    {8, PixelEnvironmentBump},
    {9, PixelPlanet1},
    {10, PixelPlanet2},
    {11, PixelColorFilter},
    {12, PixelBrightPass},
    {13, PixelTaps4},
    {14, PixelSelect},
};
#endif

void BuildShaderTables()
{
    static bool built;
    if (built)
        return;
    built = true;
#if defined(HS_D3D9)
    (void)DeclC;  // vertex shader 15 (not built) reads declaration C
#endif
    for (const DVertexEntry& e : VertexPrograms) {
        VertexShaderD[e.Index].Decl = e.Decl;
        VertexShaderD[e.Index].Func =
            (const DWORD*)BuildProgram(VertexCode[e.Index], true, e.Index >= 16 ? 2 : 1, e.Write);
    }
    for (const DPixelEntry& e : PixelPrograms)
        PixelShaderD[e.Index] = (const DWORD*)BuildProgram(PixelCode[e.Index], false, e.Index >= 15 ? 2 : 1, e.Write);
}
