// A small builder of Direct3D shader token streams.
//
// The fixed shader set is written as C++ calls (one call per instruction)
// and turned into the binary form that CreateVertexShader and
// CreatePixelShader take, without an assembler at run time.  The same
// description yields the Direct3D 8 form of a vs_1_1 or ps_1_1 program when
// the builder is made for Direct3D 8: vertex programs then carry no
// declaration instructions (the declaration is given at creation), and the
// 3 x 3 and 4 x 3 matrix macros write the whole destination register.
//
// Operands: R(n) temporaries, V(n) inputs, C(n) constants, T(n) texture
// registers (pixel inputs), S(n) samplers, OT(n) texture-coordinate
// outputs, OD(n) colour outputs, OPOS, OFOG, OPTS, OC(n), ODEPTH.  A
// component string selects the write mask of a destination or the swizzle
// of a source: R(0)["xyz"], C(60)["w"] (a short swizzle repeats its last
// letter, as in shader assembly).  -x negates, Bx2(x) is 2x - 1, Comp(x) is
// 1 - x, Sat(d) saturates a destination.
//
// Portable: no Direct3D header; the token values are those of the
// published shader byte-code format.
#pragma once

#include <cstddef>
#include <cstdint>

enum DShaderRegType : uint32_t {
    SREG_TEMP = 0,
    SREG_INPUT = 1,
    SREG_CONST = 2,
    SREG_TEXTURE = 3,
    SREG_RASTOUT = 4,
    SREG_ATTROUT = 5,
    SREG_TEXCRDOUT = 6,
    SREG_COLOROUT = 8,
    SREG_DEPTHOUT = 9,
    SREG_SAMPLER = 10,
};

enum DShaderOpcode : uint32_t {
    SOP_NOP = 0, SOP_MOV = 1, SOP_ADD = 2, SOP_SUB = 3, SOP_MAD = 4, SOP_MUL = 5, SOP_RCP = 6,
    SOP_RSQ = 7, SOP_DP3 = 8, SOP_DP4 = 9, SOP_MIN = 10, SOP_MAX = 11, SOP_SLT = 12, SOP_SGE = 13,
    SOP_EXP = 14, SOP_LOG = 15, SOP_LIT = 16, SOP_DST = 17, SOP_LRP = 18, SOP_FRC = 19,
    SOP_M4x4 = 20, SOP_M4x3 = 21, SOP_M3x4 = 22, SOP_M3x3 = 23, SOP_M3x2 = 24,
    SOP_DCL = 31, SOP_POW = 32, SOP_NRM = 36,
    SOP_TEXCOORD = 64, SOP_TEXKILL = 65, SOP_TEX = 66, SOP_TEXM3x2PAD = 71, SOP_TEXM3x2TEX = 72,
    SOP_TEXM3x3PAD = 73, SOP_TEXM3x3VSPEC = 77,
    SOP_CND = 80, SOP_DEF = 81, SOP_CMP = 88, SOP_DP2ADD = 90,
};

enum DShaderUsage : uint32_t {
    SUSE_POSITION = 0, SUSE_BLENDWEIGHT = 1, SUSE_BLENDINDICES = 2, SUSE_NORMAL = 3, SUSE_PSIZE = 4,
    SUSE_TEXCOORD = 5, SUSE_TANGENT = 6, SUSE_BINORMAL = 7, SUSE_COLOR = 10,
};

enum DSamplerType : uint32_t {
    SAMPLER_2D = 2,
    SAMPLER_CUBE = 3,
};

enum : uint32_t {
    SHADER_END = 0x0000FFFF,
    SMOD_NONE = 0, SMOD_NEG = 1, SMOD_BIAS = 2, SMOD_BIASNEG = 3, SMOD_BX2 = 4, SMOD_BX2NEG = 5,
    SMOD_COMP = 6,
};

struct DShaderOperand {
    uint32_t Type;
    uint32_t Number;
    uint32_t Mask;     // destination write mask (bits x, y, z, w)
    uint32_t Swizzle;  // source swizzle (two bits per component)
    uint32_t SourceMod;
    bool Saturate;

    // Components: "x", "xy", "xyz", "w", "rgb", "a", ...
    DShaderOperand operator[](const char* components) const;
    DShaderOperand operator-() const;
};

DShaderOperand ShaderReg(uint32_t type, uint32_t number);
inline DShaderOperand R(uint32_t n) { return ShaderReg(SREG_TEMP, n); }
inline DShaderOperand V(uint32_t n) { return ShaderReg(SREG_INPUT, n); }
inline DShaderOperand C(uint32_t n) { return ShaderReg(SREG_CONST, n); }
inline DShaderOperand T(uint32_t n) { return ShaderReg(SREG_TEXTURE, n); }
inline DShaderOperand S(uint32_t n) { return ShaderReg(SREG_SAMPLER, n); }
inline DShaderOperand OT(uint32_t n) { return ShaderReg(SREG_TEXCRDOUT, n); }
inline DShaderOperand OD(uint32_t n) { return ShaderReg(SREG_ATTROUT, n); }
inline DShaderOperand OC(uint32_t n) { return ShaderReg(SREG_COLOROUT, n); }
extern const DShaderOperand OPOS, OFOG, OPTS, ODEPTH;
DShaderOperand Bx2(DShaderOperand s);
DShaderOperand Comp(DShaderOperand s);
DShaderOperand Sat(DShaderOperand d);

struct DShaderCode {
    uint32_t* Tokens = nullptr;
    size_t Capacity = 0;
    size_t Count = 0;
    bool Vertex = false;
    int Major = 0, Minor = 0;
    bool ForD3D8 = false;
    bool Overflow = false;

    // Starts a program in `buffer` (capacity in tokens).
    void Begin(uint32_t* buffer, size_t capacity, bool vertex, int major, int minor, bool forD3D8 = false);
    // Ends it; null when the buffer was too small.
    const uint32_t* End();

    void Op(uint32_t opcode, DShaderOperand d);
    void Op(uint32_t opcode, DShaderOperand d, DShaderOperand s0);
    void Op(uint32_t opcode, DShaderOperand d, DShaderOperand s0, DShaderOperand s1);
    void Op(uint32_t opcode, DShaderOperand d, DShaderOperand s0, DShaderOperand s1, DShaderOperand s2);
    // Declarations: a vertex input with its usage, a pixel input (v# or t#),
    // a sampler with its texture type.
    void DclInput(uint32_t usage, uint32_t usageIndex, DShaderOperand d);
    void DclPixelInput(DShaderOperand d);
    void DclSampler(uint32_t samplerType, DShaderOperand s);
    void Def(DShaderOperand d, float x, float y, float z, float w);

    // Shorthands for the usual instructions.
    void Mov(DShaderOperand d, DShaderOperand a) { Op(SOP_MOV, d, a); }
    void Add(DShaderOperand d, DShaderOperand a, DShaderOperand b) { Op(SOP_ADD, d, a, b); }
    void Sub(DShaderOperand d, DShaderOperand a, DShaderOperand b) { Op(SOP_SUB, d, a, b); }
    void Mul(DShaderOperand d, DShaderOperand a, DShaderOperand b) { Op(SOP_MUL, d, a, b); }
    void Mad(DShaderOperand d, DShaderOperand a, DShaderOperand b, DShaderOperand c) { Op(SOP_MAD, d, a, b, c); }
    void Dp3(DShaderOperand d, DShaderOperand a, DShaderOperand b) { Op(SOP_DP3, d, a, b); }
    void Dp4(DShaderOperand d, DShaderOperand a, DShaderOperand b) { Op(SOP_DP4, d, a, b); }
    void Rsq(DShaderOperand d, DShaderOperand a) { Op(SOP_RSQ, d, a); }
    void Rcp(DShaderOperand d, DShaderOperand a) { Op(SOP_RCP, d, a); }
    void Max(DShaderOperand d, DShaderOperand a, DShaderOperand b) { Op(SOP_MAX, d, a, b); }
    void Lit(DShaderOperand d, DShaderOperand a) { Op(SOP_LIT, d, a); }
    void Cmp(DShaderOperand d, DShaderOperand a, DShaderOperand b, DShaderOperand c) { Op(SOP_CMP, d, a, b, c); }
    void M4x4(DShaderOperand d, DShaderOperand a, DShaderOperand m) { Op(SOP_M4x4, d, a, m); }
    void M4x3(DShaderOperand d, DShaderOperand a, DShaderOperand m) { Op(SOP_M4x3, d, a, m); }
    void M3x3(DShaderOperand d, DShaderOperand a, DShaderOperand m) { Op(SOP_M3x3, d, a, m); }
    // ps_1_x: sample stage n into t#.  ps_2_0: d = sample of sampler s at coordinate t.
    void Tex(DShaderOperand t) { Op(SOP_TEX, t); }
    void Texld(DShaderOperand d, DShaderOperand t, DShaderOperand s) { Op(SOP_TEX, d, t, s); }
    // d.xyz = normalise(a.xyz) through `scratch`.w, for vs_1_1 (no nrm).
    void Normalize(DShaderOperand d, DShaderOperand a, DShaderOperand scratch);

  private:
    void Emit(uint32_t token);
    void EmitDst(DShaderOperand d);
    void EmitSrc(DShaderOperand s);
    size_t Start(uint32_t opcode);
    void Finish(size_t at);
};

// Token encodings, shared with the tests.
uint32_t ShaderDstToken(const DShaderOperand& d);
uint32_t ShaderSrcToken(const DShaderOperand& s);
