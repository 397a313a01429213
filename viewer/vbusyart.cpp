// Writes the busy animation's bitmap (resource 146): a 24-bit bottom-up BMP
// 125 pixels wide and 990 high, 15 frames of 125 x 66 stacked from the top.
// Each frame shows a ring of twelve dots whose bright head goes once round
// over the 15 frames with a fading tail, and a bar of 15 cells that fills
// from the left, on a dark band.  The project ships no binary art: the
// build runs this program on the host to make the file.
//   vbusyart OUT.bmp
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const int W = 125, FRAME_H = 66, FRAMES = 15, H = FRAME_H * FRAMES;

struct Rgb {
    uint8_t r, g, b;
};

void Put(std::vector<Rgb>& image, int x, int y, Rgb c)
{
    if (x >= 0 && x < W && y >= 0 && y < H)
        image[(size_t)y * W + x] = c;
}

Rgb Mix(Rgb a, Rgb b, float t)
{
    auto m = [t](uint8_t p, uint8_t q) { return (uint8_t)(p + (q - p) * t + 0.5f); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

void Disc(std::vector<Rgb>& image, float cx, float cy, float radius, Rgb colour)
{
    for (int y = (int)(cy - radius - 1); y <= (int)(cy + radius + 1); ++y)
        for (int x = (int)(cx - radius - 1); x <= (int)(cx + radius + 1); ++x) {
            float d = std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy));
            if (d <= radius)
                Put(image, x, y, colour);
        }
}

void DrawFrame(std::vector<Rgb>& image, int frame)
{
    const Rgb band = {16, 22, 34}, edge = {60, 80, 110}, dim = {40, 52, 72}, head = {150, 205, 255};
    int top = frame * FRAME_H;
    for (int y = 0; y < FRAME_H; ++y)
        for (int x = 0; x < W; ++x) {
            bool border = x == 0 || y == 0 || x == W - 1 || y == FRAME_H - 1;
            Put(image, x, top + y, border ? edge : band);
        }
    // The ring: the head's angle advances 1/15 turn per frame.
    const float pi = 3.14159265f;
    float headAngle = 2 * pi * frame / FRAMES;
    for (int i = 0; i < 12; ++i) {
        float angle = 2 * pi * i / 12;
        float behind = std::fmod(headAngle - angle + 4 * pi, 2 * pi) / (2 * pi);  // 0 at the head
        float glow = behind < 0.5f ? 1.0f - behind * 2 : 0.0f;
        float cx = 33 + 21 * std::sin(angle), cy = top + 33 - 21 * std::cos(angle);
        Disc(image, cx, cy, 3.5f, Mix(dim, head, glow));
    }
    // The bar: frame + 1 of 15 cells lit.
    for (int cell = 0; cell < FRAMES; ++cell) {
        Rgb c = cell <= frame ? head : dim;
        int x0 = 66 + cell * 3 + cell / 5;
        for (int y = 29; y < 37; ++y)
            for (int x = x0; x < x0 + 2; ++x)
                Put(image, x, top + y, c);
    }
}

void Le16(FILE* f, uint32_t v)
{
    std::fputc((int)(v & 0xFF), f);
    std::fputc((int)((v >> 8) & 0xFF), f);
}
void Le32(FILE* f, uint32_t v)
{
    Le16(f, v & 0xFFFF);
    Le16(f, v >> 16);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vbusyart OUT.bmp\n");
        return 2;
    }
    std::vector<Rgb> image((size_t)W * H);
    for (int f = 0; f < FRAMES; ++f)
        DrawFrame(image, f);
    const uint32_t rowBytes = (W * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * H;
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    // BITMAPFILEHEADER, then BITMAPINFOHEADER.
    std::fputc('B', f);
    std::fputc('M', f);
    Le32(f, 14 + 40 + pixelBytes);
    Le32(f, 0);
    Le32(f, 14 + 40);
    Le32(f, 40);
    Le32(f, W);
    Le32(f, H);  // positive: bottom-up
    Le16(f, 1);
    Le16(f, 24);
    Le32(f, 0);  // BI_RGB
    Le32(f, pixelBytes);
    Le32(f, 2835);
    Le32(f, 2835);
    Le32(f, 0);
    Le32(f, 0);
    for (int y = H - 1; y >= 0; --y) {
        for (int x = 0; x < W; ++x) {
            const Rgb& c = image[(size_t)y * W + x];
            std::fputc(c.b, f);
            std::fputc(c.g, f);
            std::fputc(c.r, f);
        }
        for (uint32_t pad = W * 3; pad < rowBytes; ++pad)
            std::fputc(0, f);
    }
    bool ok = std::fclose(f) == 0;
    return ok ? 0 : 1;
}
