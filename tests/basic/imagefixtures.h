// Small image files made in code for the image and converter tests: BMP,
// TGA, PPM and DDS written byte by byte here, PNG and JPEG through
// stb_image_write (a separate encoder from anything the program uses).
// Pixels are given as 0xAARRGGBB values, rows top to bottom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

typedef std::vector<uint32_t> Pixels;

inline void Put16(std::string& s, uint32_t v)
{
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A plain image of one colour, or of a generator.
inline Pixels Solid(int w, int h, uint32_t c) { return Pixels((size_t)w * h, c); }
template <class F>
Pixels Make(int w, int h, F f)
{
    Pixels p((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[(size_t)y * w + x] = f(x, y);
    return p;
}

// BMP, bottom-up, 24 bits (BI_RGB) or 32 bits (BI_RGB, or a V4 header with
// an alpha mask when `alphaMask`).
inline std::string Bmp(int w, int h, const Pixels& p, int bits = 24, bool alphaMask = false)
{
    int bytes = bits / 8;
    int stride = (w * bytes + 3) & ~3;
    uint32_t headerSize = alphaMask ? 108 : 40;
    uint32_t offset = 14 + headerSize;
    std::string s = "BM";
    Put32(s, offset + stride * h);
    Put32(s, 0);
    Put32(s, offset);
    Put32(s, headerSize);
    Put32(s, (uint32_t)w);
    Put32(s, (uint32_t)h);
    Put16(s, 1);
    Put16(s, (uint32_t)bits);
    Put32(s, alphaMask ? 3 : 0);  // BI_BITFIELDS for the V4 header
    Put32(s, stride * h);
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, 0);
    Put32(s, 0);
    if (alphaMask) {
        Put32(s, 0x00FF0000);
        Put32(s, 0x0000FF00);
        Put32(s, 0x000000FF);
        Put32(s, 0xFF000000);
        s.append(108 - 56, '\0');
    }
    for (int y = h - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < w; ++x) {
            uint32_t c = p[(size_t)y * w + x];
            row += (char)(c & 0xFF);
            row += (char)((c >> 8) & 0xFF);
            row += (char)((c >> 16) & 0xFF);
            if (bytes == 4)
                row += (char)(c >> 24);
        }
        row.resize((size_t)stride, '\0');
        s += row;
    }
    return s;
}

// Uncompressed true-colour TGA (type 2), top-left origin, 24 or 32 bits.
inline std::string Tga(int w, int h, const Pixels& p, int bits = 32)
{
    std::string s;
    s += '\0';
    s += '\0';
    s += (char)2;
    s.append(5, '\0');
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, (uint32_t)w);
    Put16(s, (uint32_t)h);
    s += (char)bits;
    s += (char)(0x20 | (bits == 32 ? 8 : 0));
    for (uint32_t c : p) {
        s += (char)(c & 0xFF);
        s += (char)((c >> 8) & 0xFF);
        s += (char)((c >> 16) & 0xFF);
        if (bits == 32)
            s += (char)(c >> 24);
    }
    return s;
}

inline std::string Ppm(int w, int h, const Pixels& p)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (uint32_t c : p) {
        s += (char)((c >> 16) & 0xFF);
        s += (char)((c >> 8) & 0xFF);
        s += (char)(c & 0xFF);
    }
    return s;
}

// DDS header; `fourCC` 0 gives a 32-bit A8R8G8B8 surface.
inline std::string DdsHeader(int w, int h, uint32_t fourCC, uint32_t caps2 = 0)
{
    std::string s = "DDS ";
    Put32(s, 124);
    Put32(s, 0x1007 | (fourCC ? 0x80000 : 0x8));
    Put32(s, (uint32_t)h);
    Put32(s, (uint32_t)w);
    Put32(s, fourCC ? 0 : (uint32_t)w * 4);
    Put32(s, 0);
    Put32(s, 1);
    s.append(44, '\0');
    Put32(s, 32);
    Put32(s, fourCC ? 0x4 : 0x41);
    Put32(s, fourCC);
    Put32(s, fourCC ? 0 : 32);
    Put32(s, fourCC ? 0 : 0x00FF0000);
    Put32(s, fourCC ? 0 : 0x0000FF00);
    Put32(s, fourCC ? 0 : 0x000000FF);
    Put32(s, fourCC ? 0 : 0xFF000000);
    Put32(s, 0x1000);
    Put32(s, caps2);
    s.append(12, '\0');
    return s;
}

inline std::string DdsArgb(int w, int h, const Pixels& p)
{
    std::string s = DdsHeader(w, h, 0);
    for (uint32_t c : p)
        Put32(s, c);
    return s;
}

inline uint32_t FourCC(const char* t)
{
    return (uint32_t)(uint8_t)t[0] | ((uint32_t)(uint8_t)t[1] << 8) | ((uint32_t)(uint8_t)t[2] << 16) |
           ((uint32_t)(uint8_t)t[3] << 24);
}

inline uint8_t R(uint32_t c) { return (uint8_t)(c >> 16); }
inline uint8_t G(uint32_t c) { return (uint8_t)(c >> 8); }
inline uint8_t B(uint32_t c) { return (uint8_t)c; }
inline uint8_t A(uint32_t c) { return (uint8_t)(c >> 24); }

} // namespace fixture

namespace fixture {
// Through stb_image_write (imagefixtures.cpp).
std::string Png(int w, int h, const Pixels& p, int channels = 4);
std::string Jpeg(int w, int h, const Pixels& p, int quality = 95);
} // namespace fixture
