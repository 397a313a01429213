// The font maker (see vfontmaker.h).
#include "vfontmaker.h"

#include "dcore.h"
#include "dimage.h"
#include "dos.h"
#include "dtexconv.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Code page 1252, bytes 0x80 to 0x9F (0: unassigned).
const uint16_t CP1252_HIGH[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178,
};

// Returns true when all n bytes were written and the file also closed without an error. An
// existing file at the path is emptied by the open, so a failed write doesn't keep the old
// content.
bool WriteBytes(const std::string& path, const void* bytes, size_t n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes, 1, n, f) == n;
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts because buffered bytes may reach the disk, and fail, only at this point.
    return std::fclose(f) == 0 && ok;
}

// An uncompressed 32-bit TGA, top row first.
bool WriteTga(const std::string& path, const VFontImage& image)
{
    // The vector starts zeroed, so header fields not set below stay 0: no image ID, no colour map,
    // origin 0,0.
    std::vector<uint8_t> bytes(18 + (size_t)image.Width * image.Height * 4);
    bytes[2] = 2;
    bytes[12] = (uint8_t)image.Width;
    // Sizes are stored low byte first: a width of 512 gives 0x00, 0x02.
    bytes[13] = (uint8_t)(image.Width >> 8);
    bytes[14] = (uint8_t)image.Height;
    bytes[15] = (uint8_t)(image.Height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;  // 8 alpha bits, origin at the top left
    uint8_t* p = bytes.data() + 18;
    // Shifting the low byte out first gives the B, G, R, A order of the format on any host:
    // 0x80FFFFFF becomes FF FF FF 80.
    for (uint32_t argb : image.Pixels) {
        *p++ = (uint8_t)argb;
        *p++ = (uint8_t)(argb >> 8);
        *p++ = (uint8_t)(argb >> 16);
        *p++ = (uint8_t)(argb >> 24);
    }
    return WriteBytes(path, bytes.data(), bytes.size());
}

} // namespace

// For page 1252, 0x80 gives 0x20AC, 0xE9 gives itself and the unassigned 0x81 gives 0. Byte 0 also
// gives 0, so callers can't tell it from a missing character.
uint32_t CodePageToUnicode(int codePage, int c)
{
    if (codePage != 1252 || c < 0 || c > 255)
        return 0;
    if (c >= 0x80 && c < 0xA0)
        return CP1252_HIGH[c - 0x80];
    return (uint32_t)c;
}

// Works in two passes: the first gives each character a cell, the second fills the table and
// draws. The image height is known only once the last cell is placed. All failures return before
// *out is touched.
bool RenderFontPage(const uint8_t* ttf, size_t size, const VFontMakerOptions& o, VFontImage* out, const char** error)
{
    *error = nullptr;
    // The height and both overhangs are stored in single bytes of the glyph table, hence the limit
    // of 255.
    if (o.PixelHeight < 1 || o.PixelHeight > 255 || o.OverhangX < 0 || o.OverhangX > 255 || o.OverhangY < 0 ||
        o.OverhangY > 255 || o.AtlasWidth < 16 || o.AtlasWidth > 4096) {
        *error = "unusable sizes";
        return false;
    }
    // 'A' serves as a probe: it maps to a nonzero value in a supported page, so 0 means that the
    // page is unknown.
    if (CodePageToUnicode(o.CodePage, 'A') == 0) {
        *error = "unknown code page";
        return false;
    }
    stbtt_fontinfo font;
    // Index 0 picks the first face when the file is a collection. Null or very short input becomes
    // -1 and takes the same error path as a file that stb_truetype rejects.
    int offset = ttf && size > 12 ? stbtt_GetFontOffsetForIndex(ttf, 0) : -1;
    if (offset < 0 || !stbtt_InitFont(&font, ttf, offset)) {
        *error = "not a TrueType font";
        return false;
    }
    const int H = o.PixelHeight, X = o.OverhangX, Y = o.OverhangY;
    // The scale makes ascent minus descent equal H pixels. With H 24, ascent 1600 and descent -400
    // it is 0.012, so the ascent is 19.2, rounded to 19, and with Y 1 the baseline is row 20 of
    // the cell.
    float scale = stbtt_ScaleForPixelHeight(&font, (float)H);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    int baseline = Y + (int)std::lround(ascent * scale);

    // Advances and cell places.
    struct Cell {
        int Glyph, Advance, X, Y;
    } cells[GLYPH_CHARS] = {};
    // Cells that stay zeroed have Advance 0, which the drawing pass takes as "no character here".
    int cellHeight = H + 2 * Y, penX = 0, penY = 0;
    for (int c = 32; c < GLYPH_CHARS; ++c) {
        uint32_t u = CodePageToUnicode(o.CodePage, c);
        int glyph = u ? stbtt_FindGlyphIndex(&font, (int)u) : 0;
        // A space is kept even if the font has no glyph for it, so that text still gets its gap.
        if (c == 0x7F || (glyph == 0 && u != 0x20))
            continue;
        int advance, lsb;
        stbtt_GetGlyphHMetrics(&font, glyph, &advance, &lsb);
        int a = (int)std::lround(advance * scale);
        // At least 1, since 0 marks an absent character; at most 255, since the table holds the
        // advance in a byte.
        if (a < 1)
            a = 1;
        if (a > 255)
            a = 255;
        int w = a + 2 * X;
        if (w > o.AtlasWidth) {
            *error = "a glyph is wider than the image";
            return false;
        }
        // A cell that ends exactly at the edge still fits: with advance 12 and X 2 a cell is 16
        // wide, so 32 of them fill a 512 row and the next one starts a new row.
        if (penX + w > o.AtlasWidth) {
            penX = 0;
            penY += cellHeight;
        }
        cells[c] = {glyph, a, penX, penY};
        penX += w;
    }
    int usedHeight = penY + cellHeight;
    int height = (int)TexNextPow2((uint32_t)usedHeight);
    int width = (int)TexNextPow2((uint32_t)o.AtlasWidth);
    if (height > IMAGE_MAX_SIDE) {
        *error = "the glyphs do not fit an image";
        return false;
    }

    out->Width = width;
    out->Height = height;
    // Empty texels are white with alpha 0, so filtering at a glyph's edge changes only the alpha
    // and brings in no dark fringe.
    out->Pixels.assign((size_t)width * height, 0x00FFFFFFu);
    out->Table = VGlyphTable();
    out->Table.Height = (uint8_t)H;
    out->Table.OverX = (uint8_t)X;
    out->Table.OverY = (uint8_t)Y;
    std::vector<uint8_t> coverage;
    for (int c = 0; c < GLYPH_CHARS; ++c) {
        const Cell& cell = cells[c];
        if (cell.Advance == 0)
            continue;
        int w = cell.Advance + 2 * X;
        VGlyph& g = out->Table.Glyphs[c];
        g.Advance = (uint8_t)cell.Advance;
        // Coordinates are cell edges divided by the final, rounded-up image size: a cell at X 16,
        // 16 wide, in a 512 image runs from 0.03125 to 0.0625.
        g.U0 = (float)cell.X / width;
        g.V0 = (float)cell.Y / height;
        g.U1 = (float)(cell.X + w) / width;
        g.V1 = (float)(cell.Y + cellHeight) / height;
        // The glyph's bitmap, clipped to its cell.
        int x0, y0, x1, y1;
        stbtt_GetGlyphBitmapBox(&font, cell.Glyph, scale, scale, &x0, &y0, &x1, &y1);
        int bw = x1 - x0, bh = y1 - y0;
        // A glyph without an outline, such as the space, keeps its table entry and draws nothing.
        if (bw <= 0 || bh <= 0)
            continue;
        coverage.assign((size_t)bw * bh, 0);
        stbtt_MakeGlyphBitmap(&font, coverage.data(), bw, bh, bw, scale, scale, cell.Glyph);
        for (int y = 0; y < bh; ++y) {
            // y0 counts down from the baseline and is negative above it: baseline 20 and y0 -17
            // put the first row at 3. Rows and columns outside the cell are dropped so that they
            // can't spill into a neighbour.
            int ty = baseline + y0 + y;
            if (ty < 0 || ty >= cellHeight)
                continue;
            for (int x = 0; x < bw; ++x) {
                int tx = X + x0 + x;
                if (tx < 0 || tx >= w)
                    continue;
                uint32_t a = coverage[(size_t)y * bw + x];
                out->Pixels[(size_t)(cell.Y + ty) * width + cell.X + tx] = a << 24 | 0x00FFFFFFu;
            }
        }
    }
    return true;
}

// Renders in memory first, so a bad font or option leaves no files behind. After that both
// intermediate files are removed whether or not the conversion succeeds.
bool MakeFontFile(const char* ttfPath, const char* texPath, const VFontMakerOptions& options, const char** error)
{
    *error = nullptr;
    size_t size = 0;
    uint8_t* ttf = ImageReadFile(ttfPath, &size);
    if (!ttf) {
        *error = "cannot read the font file";
        return false;
    }
    VFontImage image;
    bool ok = RenderFontPage(ttf, size, options, &image, error);
    // stb_truetype reads from this buffer without copying it, so it must live until rendering
    // returns. Freeing it ahead of the check covers both outcomes.
    delete[] ttf;
    if (!ok)
        return false;

    // The converter takes an image and its side file of the same base name.
    std::string base = std::string(texPath) + ".~font";
    std::string tga = base + ".tga", aux = base + ".aux";
    uint8_t table[GLYPH_TABLE_SIZE];
    WriteGlyphTable(image.Table, table);
    DTextureConverter converter;
    converter.Init(nullptr);
    ok = WriteTga(tga, image) && WriteBytes(aux, table, sizeof table);
    if (!ok)
        *error = "cannot write the intermediate image";
    else if (!(ok = converter.Convert(tga.c_str(), nullptr, DTextureConverter::KIND_32BIT, false, false)))
        *error = "the texture converter refused the image";
    else if (!(ok = converter.Save(texPath, false)))
        *error = "cannot write the font page";
    std::remove(tga.c_str());
    std::remove(aux.c_str());
    return ok;
}
