// The shader token builder: parameter encodings, instruction lengths by
// shader model, the Direct3D 8 form of a program, and a buffer too small.
// The expected tokens are those the shader assembler writes for the same
// instructions (the device test compares whole programs with it).
#include "dshadercode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs write between Begin and End on a 64-token buffer and returns the Count tokens produced.
// Major 1 means model 1.1 and major 2 means 2.0. The function pointer accepts only lambdas that
// capture nothing.
std::vector<uint32_t> Build(bool vertex, int major, bool forD3D8, void (*write)(DShaderCode&))
{
    uint32_t buffer[64];
    DShaderCode c;
    c.Begin(buffer, 64, vertex, major, major >= 2 ? 0 : 1, forD3D8);
    write(c);
    const uint32_t* code = c.End();
    EXPECT_NE(code, nullptr);
    return std::vector<uint32_t>(buffer, buffer + c.Count);
}

// A destination carries a write mask in bits 16 to 19, a source four 2-bit component choices in
// bits 16 to 23. So r2.xy reads x, y, y, y, which is 01 01 01 00 or 0x54, and -c10.z has 0xAA for
// z four times with the negation in bits 24 to 27.
TEST(DShaderCode, ParameterTokens)
{
    struct Case {
        uint32_t Token, Want;
        const char* What;
    } cases[] = {
        {ShaderDstToken(OPOS), 0xC00F0000, "oPos"},
        {ShaderSrcToken(R(0)), 0x80E40000, "r0"},
        {ShaderDstToken(R(1)["x"]), 0x80010001, "r1.x"},
        {ShaderSrcToken(R(0)["w"]), 0x80FF0000, "r0.w"},
        {ShaderSrcToken(V(1)["x"]), 0x90000001, "v1.x"},
        {ShaderSrcToken(C(14)), 0xA0E4000E, "c14"},
        {ShaderDstToken(OD(0)), 0xD00F0000, "oD0"},
        {ShaderDstToken(OT(7)["xyz"]), 0xE0070007, "oT7.xyz"},
        {ShaderDstToken(Sat(R(0)["x"])), 0x80110000, "r0_sat.x"},
        {ShaderSrcToken(-C(10)["z"]), 0xA1AA000A, "-c10.z"},
        {ShaderSrcToken(Bx2(T(1))), 0xB4E40001, "t1_bx2"},
        {ShaderSrcToken(Comp(T(0)["a"])), 0xB6FF0000, "1-t0.a"},
        {ShaderSrcToken(-Bx2(V(0))), 0x95E40000, "-v0_bx2"},
        {ShaderDstToken(S(3)), 0xA00F0803, "s3"},
        {ShaderDstToken(OC(0)), 0x800F0800, "oC0"},
        {ShaderSrcToken(R(2)["xy"]), 0x80540002, "r2.xy (y repeats)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Token, c.Want) << c.What << std::hex << " got 0x" << c.Token;
}

// In model 2 the top byte of an instruction holds the number of tokens after it: 2 for the
// declaration, 4 for mad. Index 4 is mad, behind the version and the three declaration tokens.
TEST(DShaderCode, ShaderModel1LeavesLengthsZeroAndModel2CountsThem)
{
    auto write = [](DShaderCode& c) {
        c.DclInput(SUSE_POSITION, 0, V(0));
        c.Mad(R(0), V(0), C(1), R(1));
    };
    std::vector<uint32_t> v11 = Build(true, 1, false, write);
    std::vector<uint32_t> want11 = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,
                                    0x00000004, 0x800F0000, 0x90E40000, 0xA0E40001, 0x80E40001, 0x0000FFFF};
    EXPECT_EQ(v11, want11);
    std::vector<uint32_t> v20 = Build(true, 2, false, write);
    EXPECT_EQ(v20[0], 0xFFFE0200u);
    EXPECT_EQ(v20[1], 0x0200001Fu);
    EXPECT_EQ(v20[4], 0x04000004u);
}

TEST(DShaderCode, Direct3D8FormDropsDeclarationsAndWidensMatrixMacros)
{
    auto write = [](DShaderCode& c) {
        c.DclInput(SUSE_NORMAL, 0, V(1));
        c.M3x3(R(0)["xyz"], V(1), C(10));
    };
    std::vector<uint32_t> d3d9 = Build(true, 1, false, write);
    std::vector<uint32_t> d3d8 = Build(true, 1, true, write);
    // The three missing tokens are the whole declaration: the instruction, its usage and its
    // register.
    EXPECT_EQ(d3d9.size(), d3d8.size() + 3);
    std::vector<uint32_t> want8 = {0xFFFE0101, SOP_M3x3, 0x800F0000, 0x90E40001, 0xA0E4000A, 0x0000FFFF};
    // The mask of r0.xyz has grown from 7 to F.
    EXPECT_EQ(d3d8, want8);
    EXPECT_EQ(d3d9[5], 0x80070000u);  // r0.xyz in the Direct3D 9 form
}

TEST(DShaderCode, SamplerDeclarationsAndDefinitions)
{
    // The length 5 of the definition counts the register and four floats, which are stored as
    // their raw bits: 0.5 is 0x3F000000.
    std::vector<uint32_t> p = Build(false, 2, false, [](DShaderCode& c) {
        c.DclSampler(SAMPLER_CUBE, S(3));
        c.Def(C(0), 1.0f, 0.5f, 0, 2.0f);
    });
    std::vector<uint32_t> want = {0xFFFF0200, 0x0200001F, 0x98000000, 0xA00F0803, 0x05000051, 0xA00F0000,
                                  0x3F800000, 0x3F000000, 0x00000000, 0x40000000, 0x0000FFFF};
    EXPECT_EQ(p, want);
}

// The version and the five tokens of mad need six places and the buffer has four. Count must stay
// within the buffer even after the overflow.
TEST(DShaderCode, TooSmallABufferGivesNoProgram)
{
    uint32_t buffer[4];
    DShaderCode c;
    c.Begin(buffer, 4, true, 1, 1);
    c.Mad(R(0), V(0), C(1), R(1));
    EXPECT_EQ(c.End(), nullptr);
    EXPECT_TRUE(c.Overflow);
    EXPECT_LE(c.Count, 4u);
}

} // namespace
