// A small test-side writer of IFF object files (LWO2 and LWOB): big-endian
// numbers, VX indices, padded strings, and chunks whose sizes are patched
// when they are closed.  Tests build their fixtures with it and damage them
// by editing the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct LwTestWriter {
    std::string Bytes;
    std::vector<size_t> Open;  // start of each open chunk or sub-chunk
    std::vector<int> OpenWidth;  // 4 for chunks and forms, 2 for sub-chunks

    LwTestWriter& U1(uint32_t v)
    {
        Bytes.push_back((char)(uint8_t)v);
        return *this;
    }
    LwTestWriter& U2(uint32_t v) { return U1(v >> 8).U1(v); }
    LwTestWriter& U4(uint32_t v) { return U2(v >> 16).U2(v); }
    LwTestWriter& I2(int32_t v) { return U2((uint32_t)v & 0xFFFF); }
    LwTestWriter& F4(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U4(u);
    }
    LwTestWriter& F3(float a, float b, float c) { return F4(a).F4(b).F4(c); }
    LwTestWriter& Id(const char* id) { return Raw(id, 4); }
    LwTestWriter& VX(uint32_t v) { return v < 0xFF00 ? U2(v) : U4(0xFF000000u | v); }
    // NUL-terminated, padded to an even length.
    LwTestWriter& S0(const char* text)
    {
        Bytes.append(text);
        Bytes.push_back(0);
        if (Bytes.size() % 2)
            Bytes.push_back(0);
        return *this;
    }
    LwTestWriter& Raw(const void* p, size_t n)
    {
        Bytes.append((const char*)p, n);
        return *this;
    }
    LwTestWriter& Raw(const std::string& s) { return Raw(s.data(), s.size()); }

    // Chunks: the size is written when End() closes the innermost one; odd
    // bodies get their pad byte after the size is taken.
    LwTestWriter& Form(const char* type)
    {
        Begin("FORM", 4);
        return Id(type);
    }
    LwTestWriter& Chunk(const char* id) { return Begin(id, 4); }
    LwTestWriter& Sub(const char* id) { return Begin(id, 2); }
    LwTestWriter& End()
    {
        size_t start = Open.back();
        int width = OpenWidth.back();
        Open.pop_back();
        OpenWidth.pop_back();
        size_t size = Bytes.size() - start - 4 - width;
        for (int i = 0; i < width; ++i)
            Bytes[start + 4 + i] = (char)(uint8_t)(size >> (8 * (width - 1 - i)));
        if (Bytes.size() % 2)
            Bytes.push_back(0);
        return *this;
    }
    // Bytes.size() of a finished file.
    size_t Size() const { return Bytes.size(); }

private:
    LwTestWriter& Begin(const char* id, int width)
    {
        Open.push_back(Bytes.size());
        OpenWidth.push_back(width);
        Id(id);
        for (int i = 0; i < width; ++i)
            U1(0);
        return *this;
    }
};

// An LWO2 unit cube centred on the origin: 8 points, 6 quads on surface
// "Hull" (smoothing angle `smoothing`).
inline std::string LwTestCube(float smoothing = 0)
{
    static const float p[8][3] = {
        {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f},
        {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f},
    };
    static const int f[6][4] = {
        {0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3},
    };
    LwTestWriter w;
    w.Form("LWO2");
    w.Chunk("TAGS").S0("Hull").End();
    w.Chunk("LAYR").U2(0).U2(0).F3(0, 0, 0).S0("cube").End();
    w.Chunk("PNTS");
    for (auto& q : p)
        w.F3(q[0], q[1], q[2]);
    w.End();
    w.Chunk("POLS").Id("FACE");
    for (auto& q : f) {
        w.U2(4);
        for (int i : q)
            w.VX(i);
    }
    w.End();
    w.Chunk("PTAG").Id("SURF");
    for (int i = 0; i < 6; ++i)
        w.VX(i).VX(0);
    w.End();
    w.Chunk("SURF").S0("Hull").S0("");
    w.Sub("SMAN").F4(smoothing).End();
    w.End();
    w.End();
    return w.Bytes;
}
