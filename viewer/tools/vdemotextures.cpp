// The demo's images and textures (see vdemoparts.h), all drawn here from
// small formulas: panels, glows, rings, fireballs, noise.
#include "vdemoparts.h"

#include "dtexconv.h"
#include "vdemowriter.h"

#include <cmath>
#include <cstdio>

namespace {

// Calls f once for each pixel, rows top-down, and stores the result at y * w + x, the layout
// VDemoPicture expects. f takes pixel coordinates and returns 0xAARRGGBB; scaling to a 0 to 1
// range is the caller's work.
template <class F>
VPixels Image(int w, int h, F f)
{
    VPixels p((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[(size_t)y * w + x] = f(x, y);
    return p;
}

// Maps 0 to 1 onto 0 to 255 with rounding: 0.5 gives 127.5 + 0.5 = 128. Values outside the range
// saturate, and several formulas below count on it, letting sums pass 1 or fall below 0.
int Byte(float v)
{
    return v <= 0 ? 0 : v >= 1 ? 255 : (int)(v * 255.0f + 0.5f);
}

uint32_t Rgba(float r, float g, float b, float a = 1)
{
    return (uint32_t)Byte(a) << 24 | (uint32_t)Byte(r) << 16 | (uint32_t)Byte(g) << 8 | (uint32_t)Byte(b);
}

uint32_t Grey(int v)
{
    // The clamp has to come first: the multiplication copies one byte into three channels (128
    // becomes 0x808080), and a value above 255 would carry into the neighbouring channel.
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    return 0xFF000000u | (uint32_t)v * 0x010101u;
}

// An additive glow: colour times intensity, with the intensity as alpha too
// (the flare set draws some looks alpha-blended).
uint32_t Glow(float r, float g, float b, float i)
{
    return Rgba(r * i, g * i, b * i, i);
}

// An eased step: 0 up to edge0, 1 from edge1 on, flat at both ends. Smooth(0.3, 0.8, 0.55) has t =
// 0.5 and returns 0.5. The edges must differ, since their difference is the divisor. The drawing
// code uses 1 - Smooth for shapes that fade outwards.
float Smooth(float edge0, float edge1, float x)
{
    float t = (x - edge0) / (edge1 - edge0);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

// Value noise on a lattice of `period` cells per side, tileable, in [0, 1).
float Hash(int x, int y, int seed)
{
    // Unsigned arithmetic wraps, so the overflow here is well defined and the same cell and seed
    // give the same value on each run. Keeping 16 bits makes the largest result 65535 / 65536,
    // just below 1.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}
float Noise(float u, float v, int period, int seed)
{
    float x = u * period, y = v * period;
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    float fx = x - x0, fy = y - y0;
    // The double modulo brings a negative index into 0 .. period - 1 as well: with a period of 8,
    // index 8 becomes 0 and -1 becomes 7. This wrap is what makes opposite edges meet.
    auto at = [&](int i, int j) {
        return Hash(((x0 + i) % period + period) % period, ((y0 + j) % period + period) % period, seed);
    };
    // Eased weights have no slope at the lattice lines; plain fx and fy would leave visible
    // creases there.
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = at(0, 0) + (at(1, 0) - at(0, 0)) * sx, b = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
    return a + (b - a) * sy;
}
// Sums four octaves, each with twice the cells and half the strength of the one before. The
// weights add up to 1 + 0.5 + 0.25 + 0.125 = 1.875, and dividing by that sum brings the result
// back to the range of Noise. Whole-number periods stay whole when doubled, so the sum tiles too.
// A call uses the seeds seed to seed + 3.
float Clouds(float u, float v, int period, int seed)
{
    float sum = 0, weight = 0, amplitude = 1;
    for (int octave = 0; octave < 4; ++octave, period *= 2, amplitude *= 0.5f) {
        sum += amplitude * Noise(u, v, period, seed + octave);
        weight += amplitude;
    }
    return sum / weight;
}

// The engine's heat colours, roughly: dark red, orange, yellow, white.
void Heat(float t, float* r, float* g, float* b)
{
    *r = Smooth(0.0f, 0.35f, t);
    *g = Smooth(0.25f, 0.75f, t);
    *b = Smooth(0.6f, 1.0f, t);
}

// ---- images of the objects and planets ---------------------------------------

VDemoPicture Picture(const char* name, int w, int h, VPixels p, bool alpha = false)
{
    return VDemoPicture{name, w, h, std::move(p), alpha};
}

// Hull plates: 32-pixel panels with seams, a little grain.
uint32_t HullPixel(int x, int y)
{
    // The seam is the first two pixels of each 32-pixel panel. The bump image in DemoImages
    // repeats this test, so a change here has to be made there too or the grooves leave the
    // painted seams.
    if (x % 32 < 2 || y % 32 < 2)
        return 0xFF404850u;
    // The noise adds 0 to 23 and the x ^ y grain 0 to 7, so the brightest channel is 166 + 30 =
    // 196 and the shifts below need no clamp. Larger amounts could spill into the next channel.
    int shade = (int)(Noise(x / 128.0f, y / 128.0f, 8, 3) * 24) + ((x ^ y) & 7);
    return 0xFF000000u | (uint32_t)(150 + shade) << 16 | (uint32_t)(156 + shade) << 8 | (uint32_t)(166 + shade);
}

}  // namespace

// Draws each image once and then files it under its name. A companion has the base image's name
// plus a suffix; the objects' clips name only the base image.
std::vector<VDemoPicture> DemoImages()
{
    // Many formulas below hold 128 and 256 as plain numbers for S and 2 * S, so changing S alone
    // would break their scaling and tiling.
    const int S = 128;
    auto hull = Image(S, S, HullPixel);
    // Lit windows in 16-pixel cells: the 8 x 8 cells light up where column + row is 0, 7 or 14,
    // which is one corner, the diagonal and the opposite corner. Within a cell only pixels 5 to 15
    // are lit.
    auto lum = Image(S, S, [](int x, int y) { return (x / 16 + y / 16) % 7 == 0 && x % 16 > 4 && y % 16 > 4 ? Grey(255) : Grey(0); });
    auto bump = Image(S, S, [](int x, int y) { return (x % 32 < 2 || y % 32 < 2) ? Grey(0) : Grey(128); });
    // A diagonal ramp from 96 to 159 that restarts every 64 pixels; 128 is a multiple of 64, so it
    // tiles.
    auto spec = Image(S, S, [](int x, int y) { return Grey(96 + (x + y) % 64); });
    // The nozzle: a glowing core in a dark ring; its __lum marks the core.
    auto engine = Image(64, 64, [](int x, int y) {
        // 31.5 is the middle between pixels 31 and 32. The core is full up to r = 0.3 and gone
        // from 0.8, where only the dark base colour remains.
        float dx = (x - 31.5f) / 32, dy = (y - 31.5f) / 32, r = std::sqrt(dx * dx + dy * dy);
        float core = 1 - Smooth(0.3f, 0.8f, r);
        return Rgba(0.25f + 0.7f * core, 0.3f + 0.6f * core, 0.4f + 0.6f * core);
    });
    auto engineLum = Image(64, 64, [](int x, int y) {
        float dx = (x - 31.5f) / 32, dy = (y - 31.5f) / 32;
        // Uses the same 0.3 and 0.8 as the core above, so that the light covers exactly the
        // painted glow; change both together.
        return Grey(255 - (int)(255 * Smooth(0.3f, 0.8f, std::sqrt(dx * dx + dy * dy))));
    });
    // The stern plate: light, with a faint grain and no seams.
    auto stern = Image(64, 64, [](int x, int y) {
        // v stays within 214 to 237, so neither the subtractions nor the shifts below can leave a
        // byte.
        int v = 214 + (int)(Noise(x / 64.0f, y / 64.0f, 8, 7) * 24);
        return 0xFF000000u | (uint32_t)(v - 6) << 16 | (uint32_t)(v - 3) << 8 | (uint32_t)v;
    });
    auto inscription = Image(S / 2, S / 2, [](int x, int y) { return ((x / 8 + y / 8) & 1) ? 0xFFE0E0E0u : 0xFF202060u; });
    auto metal = Image(64, 64, [](int x, int y) {
        // v runs from 110 to 149, and every 16th row is 40 darker, which draws a groove across the
        // metal.
        int v = 110 + (int)(Noise(x / 64.0f, y / 64.0f, 4, 9) * 40) + (y % 16 == 0 ? -40 : 0);
        return 0xFF000000u | (uint32_t)v << 16 | (uint32_t)v << 8 | (uint32_t)(v + 10 > 255 ? 255 : v + 10);
    });
    // Planets: latitude bands with noise, lit cities at night; a grey moon.
    auto planet = Image(2 * S, S, [](int x, int y) {
        // Clouds wraps in u, so the map's left and right edges join around the globe.
        float u = x / 256.0f, v = y / 128.0f;
        // v * 25 is about four sine periods from pole to pole; the clouds shift the phase by up to
        // 6 radians, which bends the bands out of straight lines.
        float band = std::sin(v * 25.0f + Clouds(u, v, 4, 1) * 6) * 0.5f + 0.5f;
        return Rgba(0.35f + band * 0.4f, 0.27f + band * 0.25f + Clouds(u, v, 8, 2) * 0.1f, 0.2f);
    });
    // Along a row the test holds once every 97 pixels, since 31 and 97 share no factor. That gives
    // two or three lights in each row of 256.
    auto night = Image(2 * S, S, [](int x, int y) { return ((x * 31 + y * 17) % 97) == 0 ? 0xFFFFE080u : 0xFF000000u; });
    // The product of sine and cosine stays within -1 to 1, so the heights run from 68 to 188
    // around the middle value 128.
    auto planetBump = Image(2 * S, S, [](int x, int y) { return Grey(128 + (int)(std::sin(x * 0.3f) * std::cos(y * 0.4f) * 60)); });
    auto moon = Image(2 * S, S, [](int x, int y) {
        float c = Clouds(x / 256.0f, y / 128.0f, 8, 5);
        return Grey(90 + (int)(c * 110));
    });
    auto moonBump = Image(2 * S, S, [](int x, int y) { return Grey((int)(Clouds(x / 256.0f, y / 128.0f, 16, 6) * 255)); });

    std::vector<VDemoPicture> out;
    out.push_back(Picture("art\\textures\\demo_hull", S, S, hull));
    out.push_back(Picture("art\\textures\\demo_hull__lum", S, S, lum));
    out.push_back(Picture("art\\textures\\demo_hull__bump", S, S, bump));
    out.push_back(Picture("art\\textures\\demo_hull__spec", S, S, spec));
    out.push_back(Picture("art\\textures\\demo_stern", 64, 64, stern));
    out.push_back(Picture("art\\textures\\demo_engine", 64, 64, engine));
    out.push_back(Picture("art\\textures\\demo_engine__lum", 64, 64, engineLum));
    out.push_back(Picture("art\\textures\\__inscription__", S / 2, S / 2, inscription));
    out.push_back(Picture("art\\textures\\gun_metal", 64, 64, metal));
    // The default cannons' texture folder (their objects' ..\textures).
    out.push_back(Picture("mod_tools\\viewer\\textures\\gun_metal", 64, 64, metal));
    // The planet in its own folder too (the scenes folder has a copy for
    // the browser's listing).
    out.push_back(Picture("art\\planets\\demo_planet", 2 * S, S, planet));
    out.push_back(Picture("art\\planets\\demo_planet__night", 2 * S, S, night));
    out.push_back(Picture("art\\planets\\demo_planet__bump", 2 * S, S, planetBump));
    out.push_back(Picture("art\\scenes\\demo_planet", 2 * S, S, planet));
    out.push_back(Picture("art\\scenes\\demo_planet__night", 2 * S, S, night));
    out.push_back(Picture("art\\scenes\\demo_planet__bump", 2 * S, S, planetBump));
    out.push_back(Picture("art\\scenes\\demo_moon", 2 * S, S, moon));
    out.push_back(Picture("art\\scenes\\demo_moon__bump", 2 * S, S, moonBump));
    return out;
}

namespace {

// ---- the engine's textures ----------------------------------------------------

// A square glow texture of n pixels from f(r, angle), r 0 at the centre and
// 1 at the edge midpoints; the colour (r, g, b) scaled by f.
template <class F>
VDemoPicture Radial(const char* name, int n, float r, float g, float b, F f)
{
    // Alpha is kept. In the corners r reaches about 1.41, so f should be near 0 from r = 1 on, or
    // the square's outline shows.
    return Picture(name, n, n,
                   Image(n, n,
                         [&](int x, int y) {
                             float dx = (x + 0.5f - n * 0.5f) / (n * 0.5f), dy = (y + 0.5f - n * 0.5f) / (n * 0.5f);
                             return Glow(r, g, b, f(std::sqrt(dx * dx + dy * dy), std::atan2(dy, dx)));
                         }),
                   true);
}

// An atlas of columns x rows frames of `cell` pixels; f(u, v, t) with u, v in
// [-1, 1] inside a frame and t in [0, 1) over the frames, row by row.
template <class F>
VDemoPicture Atlas(const char* name, int columns, int rows, int cell, F f)
{
    // With 8 columns, 4 rows and 32-pixel cells, pixel (40, 70) lies in column 1 of row 2: frame 2
    // * 8 + 1 = 17, t = 17 / 32 = 0.53. Inside the frame it is pixel (8, 6), so u = -0.47 and v =
    // -0.59. t stops one frame short of 1.
    int w = columns * cell, h = rows * cell, frames = columns * rows;
    return Picture(name, w, h,
                   Image(w, h,
                         [&](int x, int y) {
                             int frame = (y / cell) * columns + x / cell;
                             float u = ((x % cell) + 0.5f) / cell * 2 - 1, v = ((y % cell) + 0.5f) / cell * 2 - 1;
                             return f(u, v, (float)frame / frames, frame);
                         }),
                   true);
}

// A fireball that grows and cools over the frames.
uint32_t Fireball(float u, float v, float t, int seed)
{
    float r = std::sqrt(u * u + v * v), size = 0.35f + 0.6f * t;
    float n = Clouds(u * 0.5f + 0.5f, v * 0.5f + 0.5f, 4, seed);
    // The noise moves the edge by up to 0.15 either way, so the ball is ragged. The last factor
    // dims it with age: at t = 31 / 32 the body is at most about 0.18.
    float body = (1 - Smooth(size * 0.6f, size, r + (n - 0.5f) * 0.3f)) * (1 - t * 0.85f);
    float rr, g, b;
    // The heat falls with t on top of the dimming: the first frame's centre gets 1.2, which is
    // white, while the last of 32 frames reaches at most about 0.04, a very dark red.
    Heat(body * (1.2f - t), &rr, &g, &b);
    return Rgba(rr * body, g * body, b * body, body);
}

}  // namespace

// Picture sides are powers of two from 16 to 512, so each level of a mip chain halves evenly.
// Names have no extension; VWriteTexture adds it.
std::vector<VDemoPicture> DemoTextures()
{
    std::vector<VDemoPicture> out;
    // The illumination lookup of bump-mapped surfaces on shader model 1.1:
    // looked up at (N.H of the first light, N.H of the second), it holds
    // the first light's highlight, (N.H)^16, in its colour along u and the
    // second light's in its alpha along v - the highlight that the shader
    // model 2.0 path computes.
    out.push_back(Picture("textures\\fx\\illum_map", 256, 256, Image(256, 256, [](int x, int y) {
        // Samples at pixel centres: x = 230 gives 0.9004 to the 16th power, 0.187, stored as 48.
        // Alpha holds data here, not coverage, so the picture must keep its alpha channel.
        float h1 = std::pow((x + 0.5f) / 256.0f, 16.0f), h2 = std::pow((y + 0.5f) / 256.0f, 16.0f);
        return Rgba(h1, h1, h1, h2);
    }), true));
    // Damage decals: scorch blots, tileable; bright texels darken the hull
    // (the decals subtract their colour).
    out.push_back(Picture("textures\\fx\\damage", 256, 256, Image(256, 256, [](int x, int y) {
        float u = x / 256.0f, v = y / 256.0f;
        float c = Clouds(u, v, 4, 11), spots = Smooth(0.45f, 0.75f, c);
        // The grain is multiplied by spots below, so undamaged areas stay exactly black and
        // subtract nothing. At its strongest the sum reaches about 1.1, which Grey clamps to 255.
        float grain = Noise(u, v, 64, 12) * 0.25f;
        return Grey((int)((spots * 0.85f + grain * spots) * 255));
    })));
    // The shield's layers: 8 x 4 frames of a crackling patch, and of a grid.
    out.push_back(Atlas("textures\\fx\\ionize_A", 8, 4, 32, [](float u, float v, float t, int frame) {
        float r = std::sqrt(u * u + v * v), edge = 1 - Smooth(0.5f, 1.0f, r);
        // A new seed for each frame makes the crackle jump from frame to frame, while the sine
        // below moves rings outwards as t grows, about four periods over the whole atlas. edge is
        // 0 from r = 1 on, which keeps the patch off its neighbours in the atlas.
        float n = Noise(u * 0.5f + 0.5f, v * 0.5f + 0.5f, 8, 20 + frame);
        float crackle = Smooth(0.55f, 0.8f, n) + 0.3f * (0.5f + 0.5f * std::sin(r * 18 - t * 25));
        float i = edge * crackle;
        return Glow(0.5f, 0.8f, 1.0f, i > 1 ? 1 : i);
    }));
    out.push_back(Atlas("textures\\fx\\shgrid_A", 8, 4, 32, [](float u, float v, float t, int) {
        float r = std::sqrt(u * u + v * v), edge = 1 - Smooth(0.4f, 1.0f, r);
        // The + 8 keeps the argument positive (4 to 12), because fmod keeps the sign of its
        // argument and would mirror the pattern at the centre.
        float gx = std::fabs(std::fmod(u * 4 + 8, 1.0f) - 0.5f), gy = std::fabs(std::fmod(v * 4 + 8, 1.0f) - 0.5f);
        float line = 1 - Smooth(0.35f, 0.5f, 0.5f - (gx < gy ? gx : gy));
        // One full sine period over the frames, so the last frame leads back into the first; the
        // brightness swings between 0.2 and 1.
        float pulse = 0.6f + 0.4f * std::sin(t * 6.2831853f);
        return Glow(0.3f, 1.0f, 0.8f, edge * line * pulse);
    }));
    // The texture view's backdrop (drawn tinted).
    out.push_back(Picture("textures\\starfields\\mist", 256, 256, Image(256, 256, [](int x, int y) {
        float u = x / 256.0f, v = y / 256.0f, c = Clouds(u, v, 4, 30), d = Clouds(u, v, 8, 31);
        return Rgba(0.2f + 0.8f * c * c, 0.15f + 0.5f * c * d, 0.25f + 0.7f * d * d);
    })));

    // The sky's star panels, by star count (below 1000, below 10000, more):
    // stars of a few temperatures on black, tileable.
    const char* const starfields[] = {"textures\\starfields\\starsbg_low", "textures\\starfields\\starsbg",
                                      "textures\\starfields\\starsbg_dense"};
    // The share of pixels left black, in the order of the names above: of 65536 pixels about 131,
    // 328 and 655 become stars. A higher value means fewer stars.
    const float densities[] = {0.998f, 0.995f, 0.99f};
    for (int k = 0; k < 3; ++k) {
        float density = densities[k];
        out.push_back(Picture(starfields[k], 256, 256, Image(256, 256, [density, k](int x, int y) {
            float h = Hash(x, y, 130 + k);
            if (h < density)
                return 0xFF000000u;
            // Stretches what lies above the threshold to 0 .. 1: with 0.998, a hash of 0.999 gives
            // a brightness of 0.5. The tint t comes from a second seed, so it does not follow the
            // brightness.
            float i = (h - density) / (1 - density), t = Hash(x, y, 140 + k);
            return Rgba(0.6f + 0.4f * i, 0.6f + 0.4f * i * (1 - t * 0.3f), 0.7f + 0.3f * t, 1);
        })));
    }
    // The planets' highlight, placed by a texture transform; the effects'
    // expanding ring.
    out.push_back(Radial("textures\\fx\\specular", 128, 1, 1, 1, [](float r, float) { return std::exp(-r * r * 12); }));
    out.push_back(Radial("textures\\fx\\expring", 128, 1, 0.9f, 0.8f, [](float r, float) {
        // The ring peaks at r = 0.8. The second factor takes the remaining tail to 0 at the edge,
        // so no faint square shows around it.
        return std::exp(-(r - 0.8f) * (r - 0.8f) * 120) * (1 - Smooth(0.95f, 1.0f, r));
    }));

    // The flare set's textures (flare looks, trails and snakes).
    const int N = 64;
    out.push_back(Radial("textures\\fx\\flare_disca", N, 1, 1, 1, [](float r, float) { return 1 - Smooth(0.6f, 1.0f, r); }));
    out.push_back(Radial("textures\\fx\\flare_disc", N, 1, 1, 1, [](float r, float) { return 1 - Smooth(0.9f, 1.0f, r); }));
    out.push_back(Radial("textures\\fx\\flare_glow", N, 1, 1, 1, [](float r, float) { return std::exp(-r * r * 6); }));
    out.push_back(Radial("textures\\fx\\flare_star", N, 1, 1, 1, [](float r, float a) {
        // The 40th power leaves four thin rays, along the horizontal and vertical axes. Beyond r =
        // 1 they turn negative, and Byte cuts a negative sum to 0.
        float rays = std::pow(std::fabs(std::cos(a * 2)), 40.0f) * (1 - r);
        float i = std::exp(-r * r * 10) + rays;
        return i > 1 ? 1 : i;
    }));
    out.push_back(Radial("textures\\fx\\flare_gring", N, 0.8f, 0.9f, 1, [](float r, float) { return std::exp(-(r - 0.8f) * (r - 0.8f) * 60) * 0.8f + std::exp(-r * r * 8) * 0.3f; }));
    out.push_back(Radial("textures\\fx\\flare_ring", N, 1, 1, 1, [](float r, float) { return std::exp(-(r - 0.85f) * (r - 0.85f) * 300); }));
    out.push_back(Picture("textures\\fx\\flare_streak", 128, 16, Image(128, 16, [](int x, int y) {
        float u = (x + 0.5f - 64) / 64, v = (y + 0.5f - 8) / 8;
        return Glow(1, 1, 1, (1 - u * u) * std::exp(-v * v * 4));
    }), true));
    out.push_back(Radial("textures\\fx\\flare_refl_ring", N, 0.6f, 0.8f, 1, [](float r, float) { return std::exp(-(r - 0.75f) * (r - 0.75f) * 80) * 0.6f; }));
    out.push_back(Radial("textures\\fx\\flare_refl_even", N, 1, 1, 1, [](float r, float) { return (1 - Smooth(0.8f, 1.0f, r)) * 0.35f; }));
    out.push_back(Radial("textures\\fx\\flare_refl_dim", N, 1, 1, 1, [](float r, float) { return (1 - Smooth(0.0f, 1.0f, r)) * 0.25f; }));
    out.push_back(Picture("textures\\fx\\flare_refl_rainbow", N, N, Image(N, N, [](int x, int y) {
        float dx = (x + 0.5f - 32) / 32, dy = (y + 0.5f - 32) / 32, r = std::sqrt(dx * dx + dy * dy);
        // h places the colours across the ring: 0 at r = 0.55 (blue), 0.5 at the ring's peak of
        // 0.75 (green) and 1 at 0.95 (red). Further out green goes negative and Byte clamps it.
        float ring = std::exp(-(r - 0.75f) * (r - 0.75f) * 60) * 0.7f, h = (r - 0.55f) * 2.5f;
        return Glow(Smooth(0.5f, 1.0f, h) + 0.2f, 1 - std::fabs(h - 0.5f) * 2, 1 - Smooth(0.0f, 0.5f, h), ring);
    }), true));
    // Trails run along u; their cross-section is v.
    out.push_back(Picture("textures\\fx\\beam", 64, 32, Image(64, 32, [](int, int y) {
        // Only v matters, so the beam can be stretched or repeated along u without a visible
        // change.
        float v = (y + 0.5f - 16) / 16;
        return Glow(1, 0.9f, 0.7f, std::exp(-v * v * 8));
    }), true));
    out.push_back(Picture("textures\\fx\\flame", 64, 32, Image(64, 32, [](int x, int y) {
        // The flame narrows from full width at u = 0 to about 0.3 at the far end. The width must
        // stay above 0 because its square is a divisor below.
        float u = (x + 0.5f) / 64, v = (y + 0.5f - 16) / 16, width = 1 - u * 0.7f;
        float i = std::exp(-v * v / (width * width) * 4) * (1 - u);
        float r, g, b;
        Heat(i * 1.3f, &r, &g, &b);
        return Rgba(r * i + 0.2f * i, g * i + 0.2f * i, b * i + 0.4f * i, i);
    }), true));
    out.push_back(Picture("textures\\fx\\cloud_snake", 64, 32, Image(64, 32, [](int x, int y) {
        float v = (y + 0.5f - 16) / 16, c = Clouds(x / 64.0f, y / 32.0f, 4, 40);
        return Glow(0.8f, 0.85f, 1, std::exp(-v * v * 3) * (0.4f + 0.6f * c));
    }), true));
    out.push_back(Radial("textures\\fx\\cloud_snake_circ", N, 0.8f, 0.85f, 1, [](float r, float a) {
        // atan2 gives -pi to pi, which becomes 0 to 1 here, one whole noise period. The two sides
        // of the angle's jump therefore match and no seam runs out from the centre.
        return (1 - Smooth(0.5f, 1.0f, r)) * (0.5f + 0.5f * Noise(a / 6.2831853f + 0.5f, r, 8, 41));
    }));

    // The animated sprites' textures, each with the frame grid its sprite
    // ids give it.
    out.push_back(Atlas("textures\\fx\\explosion_A", 8, 4, 32, [](float u, float v, float t, int) { return Fireball(u, v, t, 50); }));
    out.push_back(Atlas("textures\\fx\\explosion_B", 8, 4, 32, [](float u, float v, float t, int) { return Fireball(u, v, t, 51); }));
    out.push_back(Atlas("textures\\fx\\explosion_C", 16, 8, 32, [](float u, float v, float t, int) { return Fireball(u, v, t, 52); }));
    out.push_back(Atlas("textures\\fx\\explosion_D", 16, 16, 16, [](float u, float v, float t, int) { return Fireball(u, v, t, 53); }));
    out.push_back(Atlas("textures\\fx\\ebomb_A", 4, 4, 32, [](float u, float v, float t, int) {
        // The ring's radius equals t: it starts as a spot in the centre and fades as it nears the
        // frame's edge.
        float r = std::sqrt(u * u + v * v), ring = std::exp(-(r - t) * (r - t) * 80) * (1 - t);
        return Glow(0.6f, 0.7f, 1, ring);
    }));
    out.push_back(Atlas("textures\\fx\\mecha", 16, 8, 16, [](float u, float v, float t, int frame) {
        // Only noise above 0.7 shows, as scattered sparks that change place with each frame's seed
        // and die out towards the last frame.
        float i = Smooth(0.7f, 0.95f, Noise(u * 0.5f + 0.5f, v * 0.5f + 0.5f, 4, 60 + frame)) * (1 - t);
        return Glow(1, 0.8f, 0.4f, i);
    }));
    out.push_back(Radial("textures\\fx\\fireadd_08", N, 1, 0.6f, 0.25f, [](float r, float a) {
        return (1 - Smooth(0.3f, 1.0f, r)) * (0.6f + 0.4f * Noise(a / 6.2831853f + 0.5f, r, 8, 70));
    }));
    out.push_back(Radial("textures\\fx\\part_glow", N, 1, 1, 1, [](float r, float) { return std::exp(-r * r * 5); }));
    const char* const wrecks[] = {"textures\\fx\\part_wreck_A", "textures\\fx\\part_wreck_B",
                                  "textures\\fx\\part_wreck_C", "textures\\fx\\part_wreck_D"};
    for (int k = 0; k < 4; ++k)
        out.push_back(Picture(wrecks[k], N, N, Image(N, N, [k](int x, int y) {
            float u = x / 64.0f, v = y / 64.0f, dx = u * 2 - 1, dy = v * 2 - 1;
            // Noise minus distance leaves a ragged piece around the centre; the narrow 0.15 to 0.2
            // step below gives it a nearly hard edge.
            float shape = Clouds(u, v, 4, 80 + k) - std::sqrt(dx * dx + dy * dy) * 0.6f;
            float a = Smooth(0.15f, 0.2f, shape);
            int g = 60 + (int)(Noise(u, v, 16, 90 + k) * 60);
            // The grey is not multiplied by alpha, so transparent texels keep their colour and
            // filtering does not darken the outline. g is at most 119, so the multiplication
            // cannot carry.
            return (uint32_t)Byte(a) << 24 | (uint32_t)g * 0x010101u;
        }), true));
    const char* const sprites[] = {"textures\\asteroids\\astsprite_01", "textures\\asteroids\\astsprite_02",
                                   "textures\\asteroids\\astsprite_03", "textures\\asteroids\\astsprite_04",
                                   "textures\\asteroids\\nebsprite_01", "textures\\asteroids\\nebsprite_02",
                                   "textures\\asteroids\\nebsprite_03", "textures\\asteroids\\nebsprite_04"};
    for (int k = 0; k < 8; ++k)
        out.push_back(Picture(sprites[k], N, N, Image(N, N, [k](int x, int y) {
            float u = x / 64.0f, v = y / 64.0f, dx = u * 2 - 1, dy = v * 2 - 1, r = std::sqrt(dx * dx + dy * dy);
            float c = Clouds(u, v, 4, 100 + k);
            // The first four names are rocks, cut out as the wrecks are; the other four are soft
            // violet clouds whose colour fades along with their alpha. The order of the names
            // above decides which is which.
            if (k < 4) {
                float a = Smooth(0.2f, 0.25f, c - r * 0.55f);
                int g = 70 + (int)(c * 90);
                return (uint32_t)Byte(a) << 24 | (uint32_t)g * 0x010101u;
            }
            float i = (1 - Smooth(0.2f, 1.0f, r)) * c;
            return Rgba(0.6f * i, 0.4f * i, 0.8f * i, i);
        }), true));

    // The scenes folder's own texture files, for the texture view.
    out.push_back(Picture("art\\scenes\\demo_nebula", 256, 256, Image(256, 256, [](int x, int y) {
        float u = x / 256.0f, v = y / 256.0f, c = Clouds(u, v, 4, 120), d = Clouds(u, v, 4, 121);
        // About 0.4 % of the pixels become stars; adding 1 to each channel saturates them to white
        // whatever the cloud's colour.
        float stars = Hash(x, y, 122) > 0.996f ? 1.0f : 0.0f;
        return Rgba(c * c * 1.2f + stars, c * d * 0.6f + stars, d * 1.1f * d + stars);
    })));
    out.push_back(Picture("art\\scenes\\demo_plating", 256, 256, Image(256, 256, [](int x, int y) {
        // Halving the coordinates doubles the hull pattern: 64-pixel panels with 4-pixel seams,
        // and 256 pixels hold exactly one 128-pixel period.
        return HullPixel(x / 2, y / 2);
    })));
    return out;
}

bool VWriteTexture(const std::string& path, const VDemoPicture& p)
{
    std::string tga = path + ".~src.tga";
    DTextureConverter converter;
    converter.Init(nullptr);
    // The steps depend on each other, and && stops at the first failure, so nothing is converted
    // or saved from a source that was not written.
    bool ok = VWriteFile(tga, VTgaBytes(p.Width, p.Height, p.Pixels, p.Alpha)) &&
              converter.Convert(VNativePath(tga).c_str(), nullptr, DTextureConverter::KIND_32BIT, true, false) &&
              converter.Save(VNativePath(path + ".tex").c_str(), false);
    // Runs after a failure too, so the intermediate image does not stay behind; the outcome of the
    // removal does not affect the returned result.
    std::remove(VNativePath(tga).c_str());
    return ok;
}
