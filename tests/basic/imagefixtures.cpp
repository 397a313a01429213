// PNG and JPEG fixtures through stb_image_write.
#include "imagefixtures.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image_write.h>

namespace fixture {
namespace {

// The encoder may call this several times for one image, so each chunk is appended to the string
// behind `context` and nothing is overwritten.
void Append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), (size_t)size);
}

// One channel keeps red alone and two keep red and alpha: 0x80FF4020 gives FF 80 for two channels
// and FF 40 20 80 for four.
std::vector<uint8_t> Channels(const Pixels& p, int channels)
{
    std::vector<uint8_t> bytes;
    for (uint32_t c : p) {
        bytes.push_back(R(c));
        if (channels >= 3) {
            bytes.push_back(G(c));
            bytes.push_back(B(c));
        }
        if (channels == 4 || channels == 2)
            bytes.push_back(A(c));
    }
    return bytes;
}

} // namespace

std::string Png(int w, int h, const Pixels& p, int channels)
{
    std::string out;
    std::vector<uint8_t> bytes = Channels(p, channels);
    // Channels leaves no padding between rows, so the stride is exactly `w * channels`.
    stbi_write_png_to_func(Append, &out, w, h, channels, bytes.data(), w * channels);
    return out;
}

std::string Jpeg(int w, int h, const Pixels& p, int quality)
{
    std::string out;
    // Alpha is dropped here, so the count passed below must stay 3 to match.
    std::vector<uint8_t> bytes = Channels(p, 3);
    stbi_write_jpg_to_func(Append, &out, w, h, 3, bytes.data(), quality);
    return out;
}

} // namespace fixture
