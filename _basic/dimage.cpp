// The image back end (see dimage.h): decoding, scaling, mip reduction,
// pixel-format conversion, normal maps and BMP output.
//
// The stb decoders are reached only through ImageDecode, which first names
// the container by its magic bytes (TGA has none and is tried last, as the
// D3DX loader does), so that a file never decodes as a format it does not
// claim.  DDS is decoded here: 2-D surfaces only (no cube or volume maps),
// level 0, masked RGB / luminance / alpha pixels of 8 to 32 bits and the
// DXT1 to DXT5 blocks.  DXT2 and DXT4 are read as DXT3 and DXT5 without
// undoing the premultiplied alpha.
#include "dimage.h"

#include <stb_dxt.h>
#include <stb_image.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Decoded images are limited in area too: 64 Mpixel is far above any
// texture the programs create and keeps fuzzed headers cheap.
const uint64_t IMAGE_MAX_PIXELS = 64ull << 20;
// Lies below INT_MAX (536870912 bytes), so a file that ImageReadFile accepts also passes the size
// check in ImageReadInfo, and its length can be handed to stb as an int.
const size_t IMAGE_MAX_FILE = 512u << 20;

// Builds the value byte by byte, lowest byte first, so it works at unaligned offsets and whatever
// the byte order of the host. The caller must know that four bytes are there.
uint32_t ReadU32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t ReadU16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// Taking 64-bit arguments lets unsigned header fields arrive without turning negative. The side
// tests come before the product, so the multiplication only sees small positive factors. As far as
// the area goes, 8192 x 8192 is exactly at the limit and 8192 x 8193 is over it.
bool SizeAllowed(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE &&
           (uint64_t)(width * height) <= IMAGE_MAX_PIXELS;
}

// Each argument must already be in 0..255; a larger value would spill into the channel above it,
// since nothing is masked here.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// ---- DDS --------------------------------------------------------------------
enum : uint32_t {
    DDS_MAGIC = 0x20534444,  // "DDS "
    DDS_HEADER = 128,        // magic and the 124-byte header
    DDPF_ALPHAPIXELS = 0x1,
    DDPF_ALPHA = 0x2,
    DDPF_FOURCC = 0x4,
    DDPF_RGB = 0x40,
    DDPF_LUMINANCE = 0x20000,
    DDSCAPS2_CUBEMAP = 0x200,
    DDSCAPS2_VOLUME = 0x200000,
};

// DdsParse fills this from the header and DdsDecode reads the pixels by it. Either FourCC is set
// and the mask fields stay zero, or FourCC is 0 and Bits, Mask and Luminance describe the pixels.
struct DdsLayout {
    int Width, Height;
    uint32_t Format;
    uint32_t FourCC;      // 0 for masked pixels
    uint32_t Bits;        // masked pixels: bits per pixel
    uint32_t Mask[4];     // R, G, B, A
    bool Luminance;
};

// Which Direct3D format a set of masks is, for the alpha rule of the caller.
uint32_t MaskedFormat(const DdsLayout& d)
{
    struct Known {
        uint32_t Bits, R, G, B, A;
        bool Luminance;
        uint32_t Format;
    };
    // For luminance rows only the red mask, the alpha mask and the bit count are compared, so the
    // zeros in their G and B columns do not matter.
    static const Known known[] = {
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, false, FMT_A8R8G8B8},
        {32, 0xFF0000, 0xFF00, 0xFF, 0, false, FMT_X8R8G8B8},
        {24, 0xFF0000, 0xFF00, 0xFF, 0, false, FMT_R8G8B8},
        {16, 0xF800, 0x7E0, 0x1F, 0, false, FMT_R5G6B5},
        {16, 0x7C00, 0x3E0, 0x1F, 0x8000, false, FMT_A1R5G5B5},
        {16, 0x7C00, 0x3E0, 0x1F, 0, false, FMT_X1R5G5B5},
        {16, 0xF00, 0xF0, 0xF, 0xF000, false, FMT_A4R4G4B4},
        {16, 0xE0, 0x1C, 0x3, 0xFF00, false, FMT_A8R3G3B2},
        {8, 0xFF, 0, 0, 0, true, FMT_L8},
        {16, 0xFF, 0, 0, 0xFF00, true, FMT_A8L8},
    };
    for (const Known& k : known) {
        if (k.Bits == d.Bits && k.R == d.Mask[0] && k.Luminance == d.Luminance &&
            (k.Luminance || (k.G == d.Mask[1] && k.B == d.Mask[2])) && k.A == d.Mask[3])
            return k.Format;
    }
    // An unlisted layout still decodes through its masks. The name reported for it only tells the
    // caller whether alpha is present, so a 32-bit file with red and blue exchanged and an alpha
    // mask is called A8R8G8B8.
    return d.Mask[3] ? FMT_A8R8G8B8 : FMT_X8R8G8B8;
}

// Validates the header and fills the layout, without measuring the pixel data; DdsDecode does
// that. On false the layout may be partly filled and must not be used.
bool DdsParse(const uint8_t* data, size_t size, DdsLayout* d)
{
    // This check makes the fixed offsets read below valid, the last being the four bytes at 112.
    // DdsDecode also relies on it when it subtracts DDS_HEADER from the size.
    if (size < DDS_HEADER || ReadU32(data) != DDS_MAGIC || ReadU32(data + 4) != 124)
        return false;
    std::memset(d, 0, sizeof *d);
    // Height is stored before width in a DDS header.
    uint32_t height = ReadU32(data + 12), width = ReadU32(data + 16);
    if (!SizeAllowed(width, height))
        return false;
    d->Width = (int)width;
    d->Height = (int)height;
    if (ReadU32(data + 112) & (DDSCAPS2_CUBEMAP | DDSCAPS2_VOLUME))
        return false;
    uint32_t pfFlags = ReadU32(data + 80);
    // A block format needs no masks, so parsing ends here, and the nonzero FourCC is what later
    // sends DdsDecode down the block path.
    if (pfFlags & DDPF_FOURCC) {
        uint32_t fourCC = ReadU32(data + 84);
        if (fourCC != FMT_DXT1 && fourCC != FMT_DXT2 && fourCC != FMT_DXT3 && fourCC != FMT_DXT4 &&
            fourCC != FMT_DXT5)
            return false;
        d->FourCC = d->Format = fourCC;
        return true;
    }
    d->Bits = ReadU32(data + 88);
    if (d->Bits != 8 && d->Bits != 16 && d->Bits != 24 && d->Bits != 32)
        return false;
    // The masks lie at 92, 96, 100 and 104 in the order red, green, blue, alpha.
    for (int i = 0; i < 4; ++i)
        d->Mask[i] = ReadU32(data + 92 + 4 * i);
    // Without an alpha flag the mask field is ignored, whatever it holds. A zero alpha mask makes
    // DdsDecode write 255.
    if (!(pfFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)))
        d->Mask[3] = 0;
    d->Luminance = (pfFlags & DDPF_LUMINANCE) != 0;
    // An alpha-only surface gets empty colour masks, for which MaskChannel returns 0, so its
    // pixels decode as black with the stored alpha.
    if (pfFlags & DDPF_ALPHA && !(pfFlags & (DDPF_RGB | DDPF_LUMINANCE)))
        d->Mask[0] = d->Mask[1] = d->Mask[2] = 0;
    else if (!(pfFlags & (DDPF_RGB | DDPF_LUMINANCE)))
        return false;
    // A mask may not reach beyond the pixel's own bits: for 16-bit pixels the limit is 0xFFFF, so
    // a mask of 0x10000 is refused.
    uint64_t limit = d->Bits == 32 ? 0xFFFFFFFFull : ((1ull << d->Bits) - 1);
    for (uint32_t m : d->Mask)
        if (m > limit)
            return false;
    d->Format = MaskedFormat(*d);
    return true;
}

// A channel of `mask` scaled to 0..255 (0 for an empty mask).
uint32_t MaskChannel(uint32_t value, uint32_t mask)
{
    // Besides giving the documented 0, this return keeps the shift loop below from running without
    // end and the division from dividing by zero.
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    uint32_t top = mask >> shift;
    uint32_t v = (value & mask) >> shift;
    // Adding top / 2 rounds to nearest. With mask 0xF800 the top is 31, and a field of 16 gives
    // (4080 + 15) / 31 = 132, while 31 gives 255. The product is 64-bit because a 32-bit mask
    // would overflow it.
    return (uint32_t)(((uint64_t)v * 255 + top / 2) / top);
}

// Expands the two 5:6:5 end colours to 8 bits per channel first and interpolates afterwards, with
// divisions that round down. The result is the four-entry palette that DxtDecodeBlock indexes.
void DxtColours(const uint8_t* block, uint32_t colours[4], bool allowTransparent)
{
    uint16_t c0 = ReadU16(block), c1 = ReadU16(block + 2);
    uint32_t r0 = MaskChannel(c0, 0xF800), g0 = MaskChannel(c0, 0x7E0), b0 = MaskChannel(c0, 0x1F);
    uint32_t r1 = MaskChannel(c1, 0xF800), g1 = MaskChannel(c1, 0x7E0), b1 = MaskChannel(c1, 0x1F);
    colours[0] = Argb(255, r0, g0, b0);
    colours[1] = Argb(255, r1, g1, b1);
    // The order of the raw 16-bit end colours selects the mode. For red ends 255 and 0 the
    // four-colour mode adds 170 and 85; the other mode adds 127 and a fully transparent entry.
    // Only DXT1 may use the latter, so other formats pass false.
    if (c0 > c1 || !allowTransparent) {
        colours[2] = Argb(255, (2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3);
        colours[3] = Argb(255, (r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3);
    } else {
        colours[2] = Argb(255, (r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2);
        colours[3] = 0;
    }
}

// Writes 16 ARGB texels row by row, reading 8 bytes for DXT1 and 16 for the other formats. Colour
// is decoded first with its own alpha, which the formats with an alpha block then replace.
void DxtDecodeBlock(const uint8_t* block, uint32_t format, uint32_t out[16])
{
    const uint8_t* colour = format == FMT_DXT1 ? block : block + 8;
    uint32_t colours[4];
    DxtColours(colour, colours, format == FMT_DXT1);
    // Two bits per texel, texel 0 in the lowest bits.
    uint32_t indices = ReadU32(colour + 4);
    for (int i = 0; i < 16; ++i)
        out[i] = colours[(indices >> (2 * i)) & 3];
    if (format == FMT_DXT2 || format == FMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            // One byte holds two texels, the even one in the low nibble. Multiplying by 17 spreads
            // 0..15 over 0..255 exactly: 15 becomes 255 and 8 becomes 136.
            uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 0xF;
            out[i] = (out[i] & 0xFFFFFF) | ((a * 17) << 24);
        }
    } else if (format == FMT_DXT4 || format == FMT_DXT5) {
        uint32_t a[8];
        a[0] = block[0];
        a[1] = block[1];
        // The order of the two end values selects the table. With 255 and 0 there are six steps
        // between them, from 218 down to 36. With 0 and 255 there are four steps, 51 to 204, and
        // the last two entries are the fixed values 0 and 255.
        if (a[0] > a[1]) {
            for (int i = 1; i < 7; ++i)
                a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
        } else {
            for (int i = 1; i < 5; ++i)
                a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
            a[6] = 0;
            a[7] = 255;
        }
        // The 48 index bits, three per texel, cross byte borders, so they are gathered into one
        // 64-bit number before being split.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= (uint64_t)block[2 + i] << (8 * i);
        for (int i = 0; i < 16; ++i)
            out[i] = (out[i] & 0xFFFFFF) | (a[(bits >> (3 * i)) & 7] << 24);
    }
}

// Needs a layout that DdsParse accepted for the same data and size. Each path checks that the
// pixels are present before allocating, so a short file with a large claimed size costs no memory.
bool DdsDecode(const uint8_t* data, size_t size, const DdsLayout& d, DImage* image)
{
    const uint8_t* p = data + DDS_HEADER;
    size_t available = size - DDS_HEADER;
    if (d.FourCC) {
        // Partial blocks count as whole ones: a 5 x 5 DXT1 surface has 2 x 2 blocks and needs 32
        // bytes.
        uint64_t bx = ((uint64_t)d.Width + 3) / 4, by = ((uint64_t)d.Height + 3) / 4;
        uint64_t blockBytes = d.FourCC == FMT_DXT1 ? 8 : 16;
        if (bx * by * blockBytes > available || !image->Allocate(d.Width, d.Height))
            return false;
        for (uint64_t j = 0; j < by; ++j) {
            for (uint64_t i = 0; i < bx; ++i) {
                uint32_t texels[16];
                DxtDecodeBlock(p + (j * bx + i) * blockBytes, d.FourCC, texels);
                for (int t = 0; t < 16; ++t) {
                    uint64_t x = i * 4 + (t & 3), y = j * 4 + (t >> 2);
                    // Blocks at the right and bottom edges may cover texels outside the image;
                    // these are dropped, as writing them would leave the row or the buffer.
                    if (x < (uint64_t)d.Width && y < (uint64_t)d.Height)
                        image->Row((int)y)[x] = texels[t];
                }
            }
        }
        return true;
    }
    uint64_t bytes = d.Bits / 8;
    if ((uint64_t)d.Width * d.Height * bytes > available || !image->Allocate(d.Width, d.Height))
        return false;
    for (int y = 0; y < d.Height; ++y) {
        uint32_t* row = image->Row(y);
        for (int x = 0; x < d.Width; ++x) {
            // Rows are taken as tightly packed: the offset comes from width and pixel size alone,
            // and the pitch field of the header is not read.
            const uint8_t* q = p + ((uint64_t)y * d.Width + x) * bytes;
            uint32_t v = 0;
            for (uint64_t k = 0; k < bytes; ++k)
                v |= (uint32_t)q[k] << (8 * k);
            // MaskChannel would return 0 for an empty mask, making the pixel transparent, so
            // missing alpha is set to 255 here.
            uint32_t a = d.Mask[3] ? MaskChannel(v, d.Mask[3]) : 255;
            if (d.Luminance) {
                uint32_t l = MaskChannel(v, d.Mask[0]);
                row[x] = Argb(a, l, l, l);
            } else {
                row[x] = Argb(a, MaskChannel(v, d.Mask[0]), MaskChannel(v, d.Mask[1]),
                              MaskChannel(v, d.Mask[2]));
            }
        }
    }
    return true;
}

// ---- containers decoded by stb ------------------------------------------------
DImageFileType Sniff(const uint8_t* data, size_t size)
{
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Each test checks the size before touching the bytes, so even a one-byte file can be passed
    // in. Data that matches none of the signatures falls through to TGA, where the later checks
    // have to reject it.
    if (size >= 4 && ReadU32(data) == DDS_MAGIC)
        return IMAGE_FILE_DDS;
    if (size >= 8 && std::memcmp(data, png, 8) == 0)
        return IMAGE_FILE_PNG;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return IMAGE_FILE_BMP;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return IMAGE_FILE_JPEG;
    if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6'))
        return IMAGE_FILE_PNM;
    return IMAGE_FILE_TGA;
}

// The BMP's own description: D3DX calls a 32-bit BMP X8R8G8B8 unless its
// header has an alpha mask.
uint32_t BmpFormat(const uint8_t* data, size_t size)
{
    // The depth field ends at byte 30, so this covers both reads that follow.
    if (size < 30)
        return FMT_UNKNOWN;
    uint32_t headerSize = ReadU32(data + 14);
    uint16_t bits = ReadU16(data + 28);
    if (bits == 32) {
        // The alpha mask lies 52 bytes into the info header, which must therefore be at least 56
        // bytes long, by its own count and in the file.
        if (headerSize >= 56 && size >= 14 + 56 && ReadU32(data + 14 + 52) != 0)
            return FMT_A8R8G8B8;
        return FMT_X8R8G8B8;
    }
    if (bits == 24)
        return FMT_R8G8B8;
    if (bits == 16)
        return FMT_X1R5G5B5;
    return FMT_P8;
}

// stb reads past the end of an uncompressed BMP or TGA as zeros; a file
// that is cut short is damaged, so the pixel area must be there in full.
bool PlainPixelsFit(DImageFileType type, const uint8_t* data, size_t size)
{
    if (type == IMAGE_FILE_BMP) {
        if (size < 34)
            return false;
        uint32_t compression = ReadU32(data + 30);
        // Type 3 is plain pixels with channel masks, so its size can be computed just as for type
        // 0.
        if (compression != 0 && compression != 3)
            return true;  // run-length data has no fixed size
        int64_t width = (int32_t)ReadU32(data + 18), height = (int32_t)ReadU32(data + 22);
        uint64_t bits = ReadU16(data + 28);
        // A negative height marks a BMP stored top row first; only its magnitude matters for the
        // size.
        if (height < 0)
            height = -height;
        // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, and (72 +
        // 31) / 32 * 4 = 12 bytes.
        uint64_t stride = ((uint64_t)width * bits + 31) / 32 * 4;
        return (uint64_t)ReadU32(data + 10) + stride * (uint64_t)height <= size;
    }
    if (type == IMAGE_FILE_TGA) {
        if (size < 18)
            return false;
        uint8_t kind = data[2];
        // Kinds 1, 2 and 3 are uncompressed palette, colour and grey images. For the rest no size
        // can be predicted, and stb has to judge them.
        if (kind != 1 && kind != 2 && kind != 3)
            return true;
        // Between the 18-byte header and the pixels lie the identification field, whose length is
        // byte 0, and the colour map if there is one. Depths are rounded up to bytes, so 15-bit
        // entries count as 2.
        uint64_t colourMap = data[1] ? (uint64_t)ReadU16(data + 5) * ((data[7] + 7u) / 8) : 0;
        uint64_t pixels = (uint64_t)ReadU16(data + 12) * ReadU16(data + 14) * ((data[16] + 7u) / 8);
        return 18 + (uint64_t)data[0] + colourMap + pixels <= size;
    }
    if (type == IMAGE_FILE_PNM) {
        // "P5" or "P6", then width, height and the largest value as text
        // (with '#' comments), one white-space byte, then the samples.
        size_t at = 2;
        uint64_t numbers[3] = {0, 0, 0};
        if (size < 3 || !(data[2] == ' ' || (data[2] >= '\t' && data[2] <= '\r')))
            return false;
        for (uint64_t& n : numbers) {
            // White space and comments may alternate, so after each comment the loop starts again
            // by skipping white space.
            for (;;) {
                while (at < size && (data[at] == ' ' || (data[at] >= '\t' && data[at] <= '\r')))
                    ++at;
                if (at < size && data[at] == '#') {
                    while (at < size && data[at] != '\n' && data[at] != '\r')
                        ++at;
                    continue;
                }
                break;
            }
            if (at >= size || data[at] < '0' || data[at] > '9')
                return false;
            // The limit is tested after each digit, so n cannot overflow however long the run is.
            // It also bounds the sample count below: two such numbers times 3 fit easily in 64
            // bits.
            while (at < size && data[at] >= '0' && data[at] <= '9')
                if ((n = n * 10 + (uint64_t)(data[at++] - '0')) > 0xFFFFFF)
                    return false;
        }
        // 16-bit samples are refused: stb's conversion of them overruns
        // its buffer in the version Debian ships.
        uint64_t samples = numbers[0] * numbers[1] * (data[1] == '6' ? 3 : 1);
        // The extra 1 is the single white-space byte after the largest value. For "P6 2 2 255" the
        // position is 10, so with 12 sample bytes the file needs at least 23 bytes.
        return numbers[2] >= 1 && numbers[2] <= 255 && (uint64_t)at + 1 + samples <= size;
    }
    return true;
}

// Names a format for the channel count stb reports. ImageDecode later keeps the decoded alpha only
// for the formats given here for 2 and 4 channels.
uint32_t ChannelFormat(int channels)
{
    switch (channels) {
    case 1: return FMT_L8;
    case 2: return FMT_A8L8;
    case 4: return FMT_A8R8G8B8;
    default: return FMT_X8R8G8B8;
    }
}

} // namespace

// ---- the image record ---------------------------------------------------------
bool DImage::Allocate(int width, int height)
{
    // The old pixels go first, so a failed call leaves the record empty, not with its former
    // image. Width and Height are set only once the buffer exists.
    Free();
    if (!SizeAllowed(width, height))
        return false;
    Pixels = new (std::nothrow) uint32_t[(size_t)width * (size_t)height];
    if (!Pixels)
        return false;
    std::memset(Pixels, 0, (size_t)width * (size_t)height * sizeof(uint32_t));
    Width = width;
    Height = height;
    return true;
}

// May be called repeatedly: deleting a null pointer does nothing, and the fields are reset so that
// a null Pixels goes with zero sizes.
void DImage::Free()
{
    delete[] Pixels;
    Pixels = nullptr;
    Width = Height = 0;
}

// Exchanges ownership of the buffers without copying pixels and cannot fail. ImageBoxReduce uses
// it to put a finished result into its target.
void DImage::Swap(DImage& other)
{
    DImage* a = this;
    int w = a->Width, h = a->Height;
    uint32_t* p = a->Pixels;
    a->Width = other.Width;
    a->Height = other.Height;
    a->Pixels = other.Pixels;
    other.Width = w;
    other.Height = h;
    other.Pixels = p;
}

// ---- decoding -------------------------------------------------------------------
bool ImageReadInfo(const uint8_t* data, size_t size, DImageInfo* info)
{
    *info = DImageInfo();
    // The upper bound is there because stb takes the length as an int.
    if (!data || size == 0 || size > (size_t)INT_MAX)
        return false;
    DImageFileType type = Sniff(data, size);
    if (type == IMAGE_FILE_DDS) {
        DdsLayout d;
        // Success here means a valid header only; a DDS file whose pixels are cut short is found
        // out by ImageDecode.
        if (!DdsParse(data, size, &d))
            return false;
        info->Width = d.Width;
        info->Height = d.Height;
        info->Format = d.Format;
        info->FileType = type;
        return true;
    }
    int w = 0, h = 0, channels = 0;
    // Our own header checks first: stb's PNM number parser overflows on
    // long digit runs, and the size checks also refuse cut-short files.
    if (!PlainPixelsFit(type, data, size) || !stbi_info_from_memory(data, (int)size, &w, &h, &channels) ||
        !SizeAllowed(w, h))
        return false;
    info->Width = w;
    info->Height = h;
    info->FileType = type;
    if (type == IMAGE_FILE_BMP)
        info->Format = BmpFormat(data, size);
    else if (type == IMAGE_FILE_JPEG)
        info->Format = channels == 1 ? FMT_L8 : FMT_X8R8G8B8;
    else
        info->Format = ChannelFormat(channels);
    return true;
}

bool ImageDecode(const uint8_t* data, size_t size, DImage* image, DImageInfo* info)
{
    // Emptied before anything can fail, so a false return leaves no earlier image behind.
    image->Free();
    DImageInfo local;
    if (!info)
        info = &local;
    if (!ImageReadInfo(data, size, info))
        return false;
    if (info->FileType == IMAGE_FILE_DDS) {
        DdsLayout d;
        // The header is parsed again because DImageInfo does not carry the masks that DdsDecode
        // needs.
        if (!DdsParse(data, size, &d) || !DdsDecode(data, size, d, image)) {
            image->Free();
            return false;
        }
        return true;
    }
    int w = 0, h = 0, channels = 0;
    // The final 4 makes stb expand every image to R, G, B, A bytes, while channels still receives
    // the count in the file. The buffer belongs to stb and is released below on success and
    // failure alike.
    uint8_t* rgba = stbi_load_from_memory(data, (int)size, &w, &h, &channels, 4);
    if (!rgba)
        return false;
    bool ok = w == info->Width && h == info->Height && image->Allocate(w, h);
    if (ok) {
        // Alpha follows the reported format, not the decoded bytes: a 32-bit BMP reported as
        // X8R8G8B8 comes out fully opaque whatever its fourth byte holds.
        bool opaque = info->Format != FMT_A8R8G8B8 && info->Format != FMT_A8L8;
        const uint8_t* q = rgba;
        for (size_t i = 0, n = (size_t)w * (size_t)h; i < n; ++i, q += 4)
            image->Pixels[i] = Argb(opaque ? 255 : q[3], q[0], q[1], q[2]);
    }
    stbi_image_free(rgba);
    return ok;
}

// Returns a buffer the caller must release with delete[], or null with a size of 0. An empty file,
// one over the limit and a short read all count as failures.
uint8_t* ImageReadFile(const char* path, size_t* size)
{
    *size = 0;
    FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return nullptr;
    uint8_t* bytes = nullptr;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    // The test for a positive length comes first, as ftell reports failure as -1, which the
    // unsigned cast would turn into a huge number.
    if (length > 0 && (unsigned long)length <= IMAGE_MAX_FILE && std::fseek(f, 0, SEEK_SET) == 0) {
        bytes = new (std::nothrow) uint8_t[(size_t)length];
        if (bytes && std::fread(bytes, 1, (size_t)length, f) != (size_t)length) {
            delete[] bytes;
            bytes = nullptr;
        }
    }
    std::fclose(f);
    if (bytes)
        *size = (size_t)length;
    return bytes;
}

bool ImageLoadFile(const char* path, DImage* image, DImageInfo* info)
{
    size_t size = 0;
    uint8_t* bytes = ImageReadFile(path, &size);
    // When the file cannot be read, ImageDecode is not called, and image and info stay as they
    // were.
    bool ok = bytes && ImageDecode(bytes, size, image, info);
    delete[] bytes;
    return ok;
}

// ---- scaling ----------------------------------------------------------------------
bool ImagePointCopy(const DImage& source, DImage* target, int x, int y, int width, int height)
{
    // Comparing with Width - x instead of adding x + width avoids an integer overflow for large
    // arguments.
    if (!source.Pixels || !target->Pixels || width < 1 || height < 1 || x < 0 || y < 0 ||
        width > target->Width - x || height > target->Height - y)
        return false;
    for (int j = 0; j < height; ++j) {
        // Samples at pixel centres. Reducing 4 rows to 2 takes rows 1 and 3; enlarging 2 rows to 4
        // takes 0, 0, 1, 1. The result stays below source.Height, as 2 * j + 1 is less than 2 *
        // height.
        int sy = (int)(((2 * (int64_t)j + 1) * source.Height) / (2 * (int64_t)height));
        const uint32_t* from = source.Row(sy);
        uint32_t* to = target->Row(y + j) + x;
        // At equal width the centre formula gives i for each i, so the row can be copied whole.
        if (width == source.Width) {
            std::memcpy(to, from, (size_t)width * sizeof(uint32_t));
            continue;
        }
        for (int i = 0; i < width; ++i)
            to[i] = from[((2 * (int64_t)i + 1) * source.Width) / (2 * (int64_t)width)];
    }
    return true;
}

bool ImageBoxReduce(const DImage& source, DImage* target, int width, int height)
{
    // Only whole-number reductions are done: 8 to 4 or 8 to 2 pass, 8 to 3 is refused. With an
    // unchanged size the factors are 1 and the result is a copy.
    if (!source.Pixels || width < 1 || height < 1 || width > source.Width || height > source.Height ||
        source.Width % width || source.Height % height)
        return false;
    // The result is built apart and swapped in at the end, so target may be the source itself, and
    // a failed allocation leaves target alone.
    DImage out;
    if (!out.Allocate(width, height))
        return false;
    int fx = source.Width / width, fy = source.Height / height;
    uint32_t n = (uint32_t)fx * (uint32_t)fy, half = n / 2;
    if (fx == 2 && fy == 2) {
        // The mip-chain case: two channels at a time in 16-bit lanes.
        for (int j = 0; j < height; ++j) {
            const uint32_t* a = source.Row(2 * j);
            const uint32_t* b = source.Row(2 * j + 1);
            uint32_t* to = out.Row(j);
            for (int i = 0; i < width; ++i) {
                uint32_t p0 = a[2 * i], p1 = a[2 * i + 1], p2 = b[2 * i], p3 = b[2 * i + 1];
                // A lane reaches at most 4 * 255 + 2 = 1022, so it cannot carry into its
                // neighbour. The 2 in each lane rounds just as half does in the general path: 255,
                // 255, 0, 0 gives 512 / 4 = 128.
                uint32_t even = (p0 & 0x00FF00FF) + (p1 & 0x00FF00FF) + (p2 & 0x00FF00FF) +
                                (p3 & 0x00FF00FF) + 0x00020002;
                uint32_t odd = ((p0 >> 8) & 0x00FF00FF) + ((p1 >> 8) & 0x00FF00FF) +
                               ((p2 >> 8) & 0x00FF00FF) + ((p3 >> 8) & 0x00FF00FF) + 0x00020002;
                // The mask after the shift removes the two bits that slide down from the upper
                // lane into the lower one.
                to[i] = ((even >> 2) & 0x00FF00FF) | (((odd >> 2) & 0x00FF00FF) << 8);
            }
        }
        target->Swap(out);
        return true;
    }
    for (int j = 0; j < height; ++j) {
        uint32_t* to = out.Row(j);
        for (int i = 0; i < width; ++i) {
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int v = 0; v < fy; ++v) {
                const uint32_t* from = source.Row(j * fy + v) + i * fx;
                for (int u = 0; u < fx; ++u) {
                    uint32_t p = from[u];
                    sum[0] += p >> 24;
                    sum[1] += (p >> 16) & 0xFF;
                    sum[2] += (p >> 8) & 0xFF;
                    sum[3] += p & 0xFF;
                }
            }
            // Adding half rounds to nearest; each channel, alpha included, is averaged on its own
            // without weighting colour by alpha.
            to[i] = Argb((uint32_t)((sum[0] + half) / n), (uint32_t)((sum[1] + half) / n),
                         (uint32_t)((sum[2] + half) / n), (uint32_t)((sum[3] + half) / n));
        }
    }
    target->Swap(out);
    return true;
}

// ---- normal maps ----------------------------------------------------------------------
float ImageLuminance(uint32_t pixel)
{
    // Whole-number weights, so that white is exactly 1.
    uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // The weights add up to 100, so white gives 25500 / 25500. Alpha has no part in it.
    float l = (float)(30 * r + 59 * g + 11 * b) / 25500.0f;
    return l < 0.0f ? 0.0f : (l > 1.0f ? 1.0f : l);
}

// Pitches count pixels, not bytes. The target must not overlap the source: the last column reads
// column 0 again and the last row reads row 0, which would have been overwritten by then.
void ImageNormalMap(const uint32_t* source, int sourcePitch, int width, int height, uint32_t* target,
                    int targetPitch, float strength)
{
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = source + (size_t)y * sourcePitch;
        // Past the last row or column the neighbour is taken from the opposite edge, so the map
        // tiles without a seam.
        const uint32_t* below = source + (size_t)(y + 1 < height ? y + 1 : 0) * sourcePitch;
        uint32_t* out = target + (size_t)y * targetPitch;
        for (int x = 0; x < width; ++x) {
            int right = x + 1 < width ? x + 1 : 0;
            float h = ImageLuminance(row[x]) * strength;
            float dx = ImageLuminance(row[right]) * strength - h;
            float dy = ImageLuminance(below[x]) * strength - h;
            // The cross product of (1, 0, dx) and (0, 1, dy), normalised.
            float nx = -dx, ny = -dy, nz = 1.0f;
            // At least 1, because nz is 1 before scaling, so the divisions are sound even on flat
            // ground.
            float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= length;
            ny /= length;
            nz /= length;
            // Maps -1..1 to 1..255, so the casts cannot overflow. A flat pixel becomes 128, 128,
            // 255; a rise of 1 to the right gives red 38 and blue 217.
            out[x] = Argb(255, (uint32_t)(int)(nx * 127.0f + 128.0f), (uint32_t)(int)(ny * 127.0f + 128.0f),
                          (uint32_t)(int)(nz * 127.0f + 128.0f));
        }
    }
}

// ---- pixel formats ----------------------------------------------------------------------
namespace {

// Describes the formats that can be written. Exactly one of Bytes and BlockBytes is nonzero, and a
// zero Bytes is what selects the block path in ImageFormatLayout and ImageEncode.
struct FormatBits {
    uint32_t Format;
    int Bytes;       // per pixel; 0 for blocks
    int BlockBytes;  // per 4 x 4 block
    bool Luminance;
};

const FormatBits FORMAT_BITS[] = {
    {FMT_R8G8B8, 3, 0, false},   {FMT_A8R8G8B8, 4, 0, false}, {FMT_X8R8G8B8, 4, 0, false},
    {FMT_R5G6B5, 2, 0, false},   {FMT_X1R5G5B5, 2, 0, false}, {FMT_A1R5G5B5, 2, 0, false},
    {FMT_A4R4G4B4, 2, 0, false}, {FMT_A8R3G3B2, 2, 0, false}, {FMT_L8, 1, 0, true},
    {FMT_DXT1, 0, 8, false},     {FMT_DXT3, 0, 16, false},    {FMT_DXT5, 0, 16, false},
};

// Returns null for a format outside the table, such as DXT2 or A8L8, which can be decoded but not
// written.
const FormatBits* FindFormat(uint32_t format)
{
    for (const FormatBits& f : FORMAT_BITS)
        if (f.Format == format)
            return &f;
    return nullptr;
}

// The 4 x 4 Bayer matrix, thresholds 0..15.
const uint8_t BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// An 8-bit channel quantised to `bits`; `threshold` in 0..15 biases the
// rounding (7.5 on average), 16 asks for plain rounding.
uint32_t Quantise(uint32_t v, int bits, int threshold)
{
    uint32_t top = (1u << bits) - 1;
    // The bias runs from 7 to 247, below a full step of 255, so 0 and 255 stay exact at any
    // threshold. For v = 100 in 5 bits, 3100 plus the bias gives 12 up to threshold 12 and 13 from
    // there on, so 3 in 16 pixels round up.
    uint32_t bias = threshold >= 16 ? 127 : (uint32_t)(threshold * 2 + 1) * 255 / 32;
    return (v * top + bias) / 255;
}

// Writes blocks row by row without gaps. The buffer must have the size ImageFormatLayout gives, as
// no bound is checked here.
void EncodeBlocks(const DImage& image, const FormatBits& f, uint8_t* out)
{
    int bx = (image.Width + 3) / 4, by = (image.Height + 3) / 4;
    for (int j = 0; j < by; ++j) {
        for (int i = 0; i < bx; ++i) {
            // Texels beyond a level narrower than a block repeat its edge.
            uint8_t rgba[64];
            for (int t = 0; t < 16; ++t) {
                int x = i * 4 + (t & 3), y = j * 4 + (t >> 2);
                if (x >= image.Width)
                    x = image.Width - 1;
                if (y >= image.Height)
                    y = image.Height - 1;
                uint32_t p = image.Row(y)[x];
                // stb_dxt expects bytes in R, G, B, A order, so the packed pixel is taken apart.
                rgba[4 * t] = (uint8_t)(p >> 16);
                rgba[4 * t + 1] = (uint8_t)(p >> 8);
                rgba[4 * t + 2] = (uint8_t)p;
                rgba[4 * t + 3] = (uint8_t)(p >> 24);
            }
            uint8_t* block = out + ((size_t)j * bx + i) * f.BlockBytes;
            if (f.Format == FMT_DXT5) {
                // With the alpha argument set, stb writes all 16 bytes, the alpha block first and
                // the colour block after it.
                stb_compress_dxt_block(block, rgba, 1, STB_DXT_NORMAL);
                continue;
            }
            if (f.Format == FMT_DXT3) {
                // Explicit alpha: sixteen 4-bit values, rounded.
                for (int t = 0; t < 8; ++t) {
                    // The even texel goes into the low nibble, matching DxtDecodeBlock. Alpha 128
                    // gives (1920 + 127) / 255 = 8, which reads back as 136.
                    uint32_t a0 = (rgba[8 * t + 3] * 15u + 127) / 255, a1 = (rgba[8 * t + 7] * 15u + 127) / 255;
                    block[t] = (uint8_t)(a0 | (a1 << 4));
                }
                // The colour block follows the 8 alpha bytes; for DXT1 the pointer stays at the
                // start of the block.
                block += 8;
            }
            stb_compress_dxt_block(block, rgba, 0, STB_DXT_NORMAL);
        }
    }
}

} // namespace

// The caller sizes the buffer for ImageEncode as rowSize * rows. For block formats a row is a row
// of blocks: 5 x 5 in DXT1 gives a rowSize of 16 and 2 rows. On false the outputs are not written.
bool ImageFormatLayout(uint32_t format, int width, int height, uint32_t* rowSize, uint32_t* rows)
{
    const FormatBits* f = FindFormat(format);
    if (!f || width < 1 || height < 1)
        return false;
    if (f->Bytes) {
        *rowSize = (uint32_t)width * (uint32_t)f->Bytes;
        *rows = (uint32_t)height;
    } else {
        *rowSize = (uint32_t)((width + 3) / 4) * (uint32_t)f->BlockBytes;
        *rows = (uint32_t)((height + 3) / 4);
    }
    return true;
}

bool ImageEncode(const DImage& image, uint32_t format, bool dither, uint8_t* out)
{
    const FormatBits* f = FindFormat(format);
    if (!f || !image.Pixels)
        return false;
    if (!f->Bytes) {
        EncodeBlocks(image, *f, out);
        return true;
    }
    for (int y = 0; y < image.Height; ++y) {
        const uint32_t* row = image.Row(y);
        uint8_t* to = out + (size_t)y * (size_t)image.Width * (size_t)f->Bytes;
        for (int x = 0; x < image.Width; ++x, to += f->Bytes) {
            uint32_t p = row[x];
            uint32_t channel[4] = {p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
            if (f->Luminance) {
                // Grey is rounded to nearest and not dithered.
                float l = ImageLuminance(p) * 255.0f + 0.5f;
                *to = (uint8_t)(l > 255.0f ? 255 : (int)l);
                continue;
            }
            // The matrix repeats every four pixels from the top left corner of the image. The
            // value 16 makes Quantise round plainly. The formats with 8-bit channels do not use
            // it.
            int t = dither ? BAYER[y & 3][x & 3] : 16;
            uint32_t a = channel[0], r = channel[1], g = channel[2], b = channel[3], v = 0;
            switch (format) {
            case FMT_R8G8B8: v = p & 0xFFFFFF; break;
            case FMT_A8R8G8B8: v = p; break;
            // The unused byte is written as 255, so the pixel is also opaque if read as A8R8G8B8.
            case FMT_X8R8G8B8: v = p | 0xFF000000u; break;
            case FMT_R5G6B5:
                v = (Quantise(r, 5, t) << 11) | (Quantise(g, 6, t) << 5) | Quantise(b, 5, t);
                break;
            case FMT_X1R5G5B5:
            case FMT_A1R5G5B5:
                // The unused top bit is likewise set. In A1R5G5B5 plain rounding sets the bit from
                // alpha 128 upwards; dithering moves that border from pixel to pixel.
                v = (format == FMT_X1R5G5B5 ? 0x8000u : Quantise(a, 1, t) << 15) |
                    (Quantise(r, 5, t) << 10) | (Quantise(g, 5, t) << 5) | Quantise(b, 5, t);
                break;
            case FMT_A4R4G4B4:
                v = (Quantise(a, 4, t) << 12) | (Quantise(r, 4, t) << 8) | (Quantise(g, 4, t) << 4) |
                    Quantise(b, 4, t);
                break;
            case FMT_A8R3G3B2:
                // Alpha already has its full 8 bits here, so only the colours are quantised.
                v = (a << 8) | (Quantise(r, 3, t) << 5) | (Quantise(g, 3, t) << 2) | Quantise(b, 2, t);
                break;
            }
            // Stores the lowest byte first, the order in which DdsDecode reads masked pixels.
            for (int k = 0; k < f->Bytes; ++k)
                to[k] = (uint8_t)(v >> (8 * k));
        }
    }
    return true;
}

// ---- BMP output ---------------------------------------------------------------------------
uint8_t* ImageEncodeBmp(const DImage& image, size_t* size)
{
    *size = 0;
    if (!image.Pixels)
        return nullptr;
    // Rounds the row up to a multiple of four bytes: a width of 5 gives 15 bytes of pixels and a
    // stride of 16.
    uint64_t stride = ((uint64_t)image.Width * 3 + 3) & ~3ull;
    uint64_t total = 54 + stride * (uint64_t)image.Height;
    // Keeps the total and the pixel size within the 32-bit header fields, even for a reader that
    // takes them as signed.
    if (total > 0x7FFFFFFFull)
        return nullptr;
    uint8_t* bytes = new (std::nothrow) uint8_t[(size_t)total];
    if (!bytes)
        return nullptr;
    // The row padding and the header fields not set below, compression among them, rely on being
    // zero.
    std::memset(bytes, 0, (size_t)total);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes[at + k] = (uint8_t)(v >> (8 * k));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, (uint32_t)total);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)image.Width);
    put32(22, (uint32_t)image.Height);
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, (uint32_t)(stride * (uint64_t)image.Height));
    put32(38, 2835);  // 72 dpi
    put32(42, 2835);
    for (int y = 0; y < image.Height; ++y) {
        // A positive height in the header means bottom row first, so the rows are written in
        // reverse.
        const uint32_t* row = image.Row(image.Height - 1 - y);
        uint8_t* to = bytes + 54 + (size_t)(stride * (uint64_t)y);
        for (int x = 0; x < image.Width; ++x) {
            // Bytes go out as blue, green, red; alpha is dropped.
            to[3 * x] = (uint8_t)row[x];
            to[3 * x + 1] = (uint8_t)(row[x] >> 8);
            to[3 * x + 2] = (uint8_t)(row[x] >> 16);
        }
    }
    *size = (size_t)total;
    // The caller owns the buffer and must release it with delete[].
    return bytes;
}
