// The demo generator's writers: IFF objects in the LWO2 layout (big-endian
// numbers, VX indices, padded strings, chunk sizes patched on close), TGA
// images and CR LF text files.  Small and strict: they write what the
// generator asks for and report whether the bytes reached the disk.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct VLwoWriter {
    std::string Bytes;
    std::vector<size_t> Open;
    std::vector<int> Width;

    VLwoWriter& U1(uint32_t v) { Bytes.push_back((char)(uint8_t)v); return *this; }
    VLwoWriter& U2(uint32_t v) { return U1(v >> 8).U1(v); }
    VLwoWriter& U4(uint32_t v) { return U2(v >> 16).U2(v); }
    VLwoWriter& F4(float f) { uint32_t u; std::memcpy(&u, &f, 4); return U4(u); }
    VLwoWriter& F3(float a, float b, float c) { return F4(a).F4(b).F4(c); }
    VLwoWriter& Id(const char* id) { Bytes.append(id, 4); return *this; }
    VLwoWriter& VX(uint32_t v) { return v < 0xFF00 ? U2(v) : U4(0xFF000000u | v); }
    VLwoWriter& S0(const char* text)
    {
        Bytes.append(text);
        Bytes.push_back(0);
        if (Bytes.size() % 2)
            Bytes.push_back(0);
        return *this;
    }
    VLwoWriter& Form(const char* type) { return Begin("FORM", 4).Id(type); }
    VLwoWriter& Chunk(const char* id) { return Begin(id, 4); }
    VLwoWriter& Sub(const char* id) { return Begin(id, 2); }
    VLwoWriter& End()
    {
        size_t start = Open.back();
        int width = Width.back();
        Open.pop_back();
        Width.pop_back();
        size_t size = Bytes.size() - start - 4 - (size_t)width;
        for (int i = 0; i < width; ++i)
            Bytes[start + 4 + (size_t)i] = (char)(uint8_t)(size >> (8 * (width - 1 - i)));
        if (Bytes.size() % 2)
            Bytes.push_back(0);
        return *this;
    }

private:
    VLwoWriter& Begin(const char* id, int width)
    {
        Open.push_back(Bytes.size());
        Width.push_back(width);
        Id(id);
        for (int i = 0; i < width; ++i)
            U1(0);
        return *this;
    }
};

// A 32-bit TGA (BGRA, rows bottom-up) of 0xAARRGGBB pixels given top-down;
// with `alpha` false a 24-bit one.
std::string VTgaBytes(int width, int height, const std::vector<uint32_t>& pixels, bool alpha);
// LF becomes CR LF, as the engine's scripts are written.
std::string VCrlf(const std::string& text);
bool VWriteFile(const std::string& path, const std::string& bytes);
// Outside Windows the portable file layer and the converters want '/'.
std::string VNativePath(std::string path);
