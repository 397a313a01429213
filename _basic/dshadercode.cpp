// The shader token builder (see dshadercode.h).
//
// Token layout: a version token (0xFFFE for vertex, 0xFFFF for pixel
// programs, major and minor in the low bytes), instructions, and the end
// token.  An instruction token holds the opcode in its low 16 bits and, from
// shader model 2.0 on, the count of the tokens that follow it in bits 24-27.
// Parameter tokens have bit 31 set and the register type split into bits
// 28-30 and 11-12; destinations carry the write mask in bits 16-19 and the
// saturate flag in bit 20, sources the swizzle in bits 16-23 and the source
// modifier in bits 24-27.
#include "dshadercode.h"

#include <cstring>

static const uint32_t SWIZZLE_XYZW = 0xE4;

DShaderOperand ShaderReg(uint32_t type, uint32_t number)
{
    DShaderOperand o;
    o.Type = type;
    o.Number = number;
    o.Mask = 0xF;
    o.Swizzle = SWIZZLE_XYZW;
    o.SourceMod = SMOD_NONE;
    o.Saturate = false;
    return o;
}

const DShaderOperand OPOS = ShaderReg(SREG_RASTOUT, 0);
const DShaderOperand OFOG = ShaderReg(SREG_RASTOUT, 1);
const DShaderOperand OPTS = ShaderReg(SREG_RASTOUT, 2);
const DShaderOperand ODEPTH = ShaderReg(SREG_DEPTHOUT, 0)["x"];

static int ComponentIndex(char c)
{
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

DShaderOperand DShaderOperand::operator[](const char* components) const
{
    DShaderOperand o = *this;
    o.Mask = 0;
    int last = 0;
    uint32_t swizzle = 0;
    for (int i = 0; i < 4; ++i) {
        int c = components[0] && i < (int)strlen(components) ? ComponentIndex(components[i]) : -1;
        if (c < 0)
            c = last;  // a short swizzle repeats its last component
        else
            o.Mask |= 1u << c;
        last = c;
        swizzle |= (uint32_t)c << (2 * i);
    }
    o.Swizzle = swizzle;
    if (!o.Mask)
        o.Mask = 0xF;
    return o;
}

DShaderOperand DShaderOperand::operator-() const
{
    DShaderOperand o = *this;
    o.SourceMod = o.SourceMod == SMOD_BX2 ? SMOD_BX2NEG : o.SourceMod == SMOD_BIAS ? SMOD_BIASNEG : SMOD_NEG;
    return o;
}

DShaderOperand Bx2(DShaderOperand s)
{
    s.SourceMod = SMOD_BX2;
    return s;
}

DShaderOperand Comp(DShaderOperand s)
{
    s.SourceMod = SMOD_COMP;
    return s;
}

DShaderOperand Sat(DShaderOperand d)
{
    d.Saturate = true;
    return d;
}

static uint32_t RegisterBits(uint32_t type, uint32_t number)
{
    return 0x80000000u | ((type & 7) << 28) | (((type >> 3) & 3) << 11) | (number & 0x7FF);
}

uint32_t ShaderDstToken(const DShaderOperand& d)
{
    return RegisterBits(d.Type, d.Number) | ((d.Mask & 0xF) << 16) | (d.Saturate ? 0x00100000u : 0);
}

uint32_t ShaderSrcToken(const DShaderOperand& s)
{
    return RegisterBits(s.Type, s.Number) | ((s.Swizzle & 0xFF) << 16) | ((s.SourceMod & 0xF) << 24);
}

void DShaderCode::Begin(uint32_t* buffer, size_t capacity, bool vertex, int major, int minor, bool forD3D8)
{
    Tokens = buffer;
    Capacity = capacity;
    Count = 0;
    Vertex = vertex;
    Major = major;
    Minor = minor;
    ForD3D8 = forD3D8;
    Overflow = false;
    Emit((vertex ? 0xFFFE0000u : 0xFFFF0000u) | ((uint32_t)major << 8) | (uint32_t)minor);
}

const uint32_t* DShaderCode::End()
{
    Emit(SHADER_END);
    return Overflow ? nullptr : Tokens;
}

void DShaderCode::Emit(uint32_t token)
{
    if (Count >= Capacity) {
        Overflow = true;
        return;
    }
    Tokens[Count++] = token;
}

size_t DShaderCode::Start(uint32_t opcode)
{
    size_t at = Count;
    Emit(opcode);
    return at;
}

void DShaderCode::Finish(size_t at)
{
    // Shader model 1 programs leave the length field 0.
    if (Major >= 2 && !Overflow && at < Count)
        Tokens[at] |= (uint32_t)((Count - at - 1) & 0xF) << 24;
}

void DShaderCode::EmitDst(DShaderOperand d)
{
    Emit(ShaderDstToken(d));
}

void DShaderCode::EmitSrc(DShaderOperand s)
{
    Emit(ShaderSrcToken(s));
}

// The matrix macros of a Direct3D 8 program write the whole register.
static DShaderOperand MacroDestination(const DShaderCode& code, uint32_t opcode, DShaderOperand d)
{
    if (code.ForD3D8 && (opcode == SOP_M3x3 || opcode == SOP_M4x3 || opcode == SOP_M3x2))
        d.Mask = 0xF;
    return d;
}

void DShaderCode::Op(uint32_t opcode, DShaderOperand d)
{
    size_t at = Start(opcode);
    EmitDst(d);
    Finish(at);
}

void DShaderCode::Op(uint32_t opcode, DShaderOperand d, DShaderOperand s0)
{
    size_t at = Start(opcode);
    EmitDst(MacroDestination(*this, opcode, d));
    EmitSrc(s0);
    Finish(at);
}

void DShaderCode::Op(uint32_t opcode, DShaderOperand d, DShaderOperand s0, DShaderOperand s1)
{
    size_t at = Start(opcode);
    EmitDst(MacroDestination(*this, opcode, d));
    EmitSrc(s0);
    EmitSrc(s1);
    Finish(at);
}

void DShaderCode::Op(uint32_t opcode, DShaderOperand d, DShaderOperand s0, DShaderOperand s1,
                     DShaderOperand s2)
{
    size_t at = Start(opcode);
    EmitDst(d);
    EmitSrc(s0);
    EmitSrc(s1);
    EmitSrc(s2);
    Finish(at);
}

void DShaderCode::DclInput(uint32_t usage, uint32_t usageIndex, DShaderOperand d)
{
    if (ForD3D8)
        return;  // the Direct3D 8 declaration binds the inputs
    size_t at = Start(SOP_DCL);
    Emit(0x80000000u | (usage & 0x1F) | ((usageIndex & 0xF) << 16));
    EmitDst(d);
    Finish(at);
}

void DShaderCode::DclPixelInput(DShaderOperand d)
{
    size_t at = Start(SOP_DCL);
    Emit(0x80000000u);
    EmitDst(d);
    Finish(at);
}

void DShaderCode::DclSampler(uint32_t samplerType, DShaderOperand s)
{
    size_t at = Start(SOP_DCL);
    Emit(0x80000000u | ((samplerType & 0xF) << 27));
    EmitDst(s);
    Finish(at);
}

void DShaderCode::Def(DShaderOperand d, float x, float y, float z, float w)
{
    size_t at = Start(SOP_DEF);
    EmitDst(d);
    const float v[4] = {x, y, z, w};
    for (float f : v) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        Emit(bits);
    }
    Finish(at);
}

void DShaderCode::Normalize(DShaderOperand d, DShaderOperand a, DShaderOperand scratch)
{
    Dp3(scratch["w"], a, a);
    Rsq(scratch["w"], scratch["w"]);
    Mul(d["xyz"], a, scratch["w"]);
}
