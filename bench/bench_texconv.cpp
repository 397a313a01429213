// Converting a 2048 x 2048 RGBA image with its full mip chain to DXT3, stage
// by stage, in milliseconds per megapixel of the source image: reading and
// decoding the 32-bit TGA, placing it on the working surface, the box mip
// chain, DXT3 encoding of every level, and writing the .tex file; then the
// same conversion end to end through DTextureConverter.  Prints figures and
// asserts nothing.
#include "dimage.h"
#include "dtexconv.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Must fit the 16-bit size fields written by WriteTga. The "12 levels" label in main is fixed text
// that matches 2048 (2048, 1024, down to 1), so it has to change with this value.
const int SIDE = 2048;
const int ROUNDS = 3;

// Milliseconds, so the stage times need no scaling before they are printed.
double Now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Writes an 18-byte header and 2048 x 2048 x 4 bytes of pixels, 16,777,234 bytes in all. Returns
// false if opening, writing or closing fails.
bool WriteTga(const char* path)
{
    std::vector<uint8_t> bytes(18 + (size_t)SIDE * SIDE * 4);
    // Type 2 is uncompressed true colour. Sizes are stored low byte first: 2048 is 0x800, so the
    // bytes are 0 and 8.
    bytes[2] = 2;
    bytes[12] = SIDE & 0xFF;
    bytes[13] = SIDE >> 8;
    bytes[14] = SIDE & 0xFF;
    bytes[15] = SIDE >> 8;
    bytes[16] = 32;
    // Eight alpha bits per pixel, with the top row stored first.
    bytes[17] = 0x28;
    // A fixed seed gives the same image on every run, so figures can be compared.
    uint32_t seed = 12345;
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            // Smooth gradients with some noise: a texture-like workload for
            // the block encoder, not a flat colour.
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = &bytes[18 + ((size_t)y * SIDE + x) * 4];
            // Pixels are stored blue, green, red, alpha. The top four bits of the seed add 0 to
            // 15, and the sum wraps at 256: at x = 2047, 255 + 15 becomes 14.
            p[0] = (uint8_t)(x / 8 + (seed >> 28));
            p[1] = (uint8_t)(y / 8 + (seed >> 29));
            p[2] = (uint8_t)((x + y) / 16);
            p[3] = (uint8_t)(255 - x / 8);
        }
    }
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failed close also counts as failure.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : ".";
    std::string source = folder + "/bench_texconv.tga", target = folder + "/bench_texconv.tex";
    if (!WriteTga(source.c_str())) {
        std::printf("cannot write %s\n", source.c_str());
        return 1;
    }
    const double megapixels = (double)SIDE * SIDE / 1e6;
    // Larger than any real time, so the first round always replaces it. The order is that of stage
    // and names below.
    double best[6] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
    for (int round = 0; round < ROUNDS; ++round) {
        double t0 = Now();
        DImage image;
        DImageInfo info;
        if (!ImageLoadFile(source.c_str(), &image, &info)) {
            std::printf("decode failed\n");
            return 1;
        }
        double t1 = Now();
        // Declared inside the round, so each round allocates its surfaces afresh and that cost is
        // measured.
        DImage levels[TEX_MAX_LEVELS];
        levels[0].Allocate(SIDE, SIDE);
        ImagePointCopy(image, &levels[0], 0, 0, SIDE, SIDE);
        double t2 = Now();
        int count = TexFullChain(SIDE, SIDE);
        // Each level is made from the one before, so the order matters. A side that has reached 1
        // stays at 1 instead of becoming 0.
        for (int i = 1; i < count; ++i)
            ImageBoxReduce(levels[i - 1], &levels[i], levels[i - 1].Width > 1 ? levels[i - 1].Width / 2 : 1,
                           levels[i - 1].Height > 1 ? levels[i - 1].Height / 2 : 1);
        double t3 = Now();
        std::vector<std::vector<uint8_t>> blocks((size_t)count);
        for (int i = 0; i < count; ++i) {
            uint32_t rowSize, rows;
            ImageFormatLayout(FMT_DXT3, levels[i].Width, levels[i].Height, &rowSize, &rows);
            // DXT3 takes 16 bytes per 4 x 4 block, so the top level needs 512 x 512 x 16 =
            // 4,194,304 bytes.
            blocks[(size_t)i].resize((size_t)rowSize * rows);
            ImageEncode(levels[i], FMT_DXT3, false, blocks[(size_t)i].data());
        }
        double t4 = Now();
        DTextureConverter conv;
        conv.Init(nullptr);
        if (!conv.Convert(source.c_str(), nullptr, DTextureConverter::KIND_BLOCK, true, false)) {
            std::printf("convert failed\n");
            return 1;
        }
        double t5 = Now();
        if (!conv.Save(target.c_str(), false)) {
            std::printf("save failed\n");
            return 1;
        }
        double t6 = Now();
        // The last entry covers Convert and Save together and already contains the fifth, so the
        // six rows must not be added up.
        double stage[6] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3, t6 - t5, t6 - t4};
        for (int s = 0; s < 6; ++s)
            if (stage[s] < best[s])
                best[s] = stage[s];
    }
    const char* names[6] = {"read + decode TGA", "place on working surface", "box mip chain (12 levels)",
                            "DXT3 encode, all levels", "write .tex (temporary + rename)",
                            "DTextureConverter Convert + Save"};
    std::printf("texture conversion, %d x %d RGBA -> DXT3 with full mip chain (best of %d)\n", SIDE, SIDE,
                ROUNDS);
    // Every stage is divided by the source's 4.194304 megapixels, including those that work on the
    // whole chain: 42 ms prints as 10.01 ms/MP.
    for (int s = 0; s < 6; ++s)
        std::printf("  %-34s %8.2f ms  %7.2f ms/MP\n", names[s], best[s], best[s] / megapixels);
    std::remove(source.c_str());
    std::remove(target.c_str());
    return 0;
}
