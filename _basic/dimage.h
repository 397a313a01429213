// The image back end of the texture converter: one plain image record and
// the free functions that work on it, each usable alone.
//
//   ImageReadInfo / ImageDecode   BMP, JPEG, TGA, PPM/PGM and PNG through
//                                 stb_image; DDS decoded here (the plain
//                                 RGB, luminance and DXT1-5 surfaces)
//   ImagePointCopy                point-sampled scaling into a rectangle
//   ImageBoxReduce                box-filtered reduction (mip levels)
//   ImageEncode                   conversion to a .tex pixel format, with
//                                 ordered dithering for 16-bit targets and
//                                 DXT1/DXT3/DXT5 blocks through stb_dxt
//   ImageNormalMap                normal map from a height image
//   ImageEncodeBmp                24-bit BMP output
//
// Both programs convert through this code, so a conversion gives the same
// bytes on either of them and natively.  Pixels are 32-bit A8R8G8B8 values
// (0xAARRGGBB), rows top to bottom without padding.  Every size read from a
// file is checked against the bytes given; images are limited to
// IMAGE_MAX_SIDE pixels a side so that a hostile header cannot ask for an
// absurd allocation.  Nothing here needs the device or the file system.
#pragma once

#include <cstddef>
#include <cstdint>

// Direct3D format codes (the same numbers in Direct3D 8 and 9).
enum : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_A8R3G3B2 = 29,
    FMT_A16B16G16R16 = 36,
    FMT_P8 = 41,
    FMT_L8 = 50,
    FMT_A8L8 = 51,
    FMT_V8U8 = 60,
    FMT_L6V5U5 = 61,
    FMT_A16B16G16R16F = 113,
    FMT_A32B32G32R32F = 116,
    FMT_DXT1 = 0x31545844,  // 'DXT1'
    FMT_DXT2 = 0x32545844,
    FMT_DXT3 = 0x33545844,
    FMT_DXT4 = 0x34545844,
    FMT_DXT5 = 0x35545844,
};

enum { IMAGE_MAX_SIDE = 16384 };

enum DImageFileType {
    IMAGE_FILE_UNKNOWN,
    IMAGE_FILE_BMP,
    IMAGE_FILE_JPEG,
    IMAGE_FILE_TGA,
    IMAGE_FILE_PNM,
    IMAGE_FILE_PNG,
    IMAGE_FILE_DDS,
};

// What a file holds before decoding: its size and the Direct3D format that
// describes its pixels (A8R8G8B8 only when the file really carries alpha).
struct DImageInfo {
    int Width = 0;
    int Height = 0;
    uint32_t Format = FMT_UNKNOWN;
    DImageFileType FileType = IMAGE_FILE_UNKNOWN;
};

// An owned block of A8R8G8B8 pixels.  Not copyable; Swap moves contents.
struct DImage {
    int Width = 0;
    int Height = 0;
    uint32_t* Pixels = nullptr;

    DImage() = default;
    DImage(const DImage&) = delete;
    DImage& operator=(const DImage&) = delete;
    ~DImage() { Free(); }

    // A zero-filled image; false (and empty) when the size is out of range
    // or memory runs out.
    bool Allocate(int width, int height);
    void Free();
    void Swap(DImage& other);
    uint32_t* Row(int y) const { return Pixels + (size_t)y * (size_t)Width; }
};

bool ImageReadInfo(const uint8_t* data, size_t size, DImageInfo* info);
// Decodes level 0 of any supported file into `image` (alpha 0xFF where the
// file has none).  False for damaged or unsupported input.
bool ImageDecode(const uint8_t* data, size_t size, DImage* image, DImageInfo* info);
// Reads a whole file from disk (limited to 512 MiB); the caller frees the
// block with delete[].  Null when it cannot be read.
uint8_t* ImageReadFile(const char* path, size_t* size);
bool ImageLoadFile(const char* path, DImage* image, DImageInfo* info);

// Point-sampled copy of all of `source` into the rectangle (x, y, width,
// height) of `target`; the rectangle must lie inside the target.  Target
// pixel (i, j) takes the source pixel under its centre.
bool ImagePointCopy(const DImage& source, DImage* target, int x, int y, int width, int height);
// Box-filtered reduction of `source` to width x height, each a whole
// fraction of the source side (1, 1/2, 1/4, ...): every target pixel is the
// rounded mean of the source block it covers, channel by channel.
bool ImageBoxReduce(const DImage& source, DImage* target, int width, int height);

// 0.30 R + 0.59 G + 0.11 B over 255, clamped to [0, 1].
float ImageLuminance(uint32_t pixel);
// Normal map of the height image `source` (its luminance times strength);
// neighbours wrap to column 0 and row 0 at the edges.
void ImageNormalMap(const uint32_t* source, int sourcePitch, int width, int height,
                    uint32_t* target, int targetPitch, float strength);

// Conversion to one pixel format: the byte size of one row of a level
// (block formats: one row of 4 x 4 blocks) and the number of rows.
bool ImageFormatLayout(uint32_t format, int width, int height, uint32_t* rowSize, uint32_t* rows);
// Writes rows x rowSize bytes for `format` into `out` (sized by
// ImageFormatLayout).  Formats: R8G8B8, A8R8G8B8, X8R8G8B8, R5G6B5,
// X1R5G5B5, A1R5G5B5, A4R4G4B4, A8R3G3B2, L8, DXT1, DXT3, DXT5.  `dither`
// applies a 4 x 4 ordered dither to formats below 8 bits a channel.
bool ImageEncode(const DImage& image, uint32_t format, bool dither, uint8_t* out);

// A bottom-up 24-bit BMP file of the image; the caller frees it with
// delete[].  Null when the file would not fit.
uint8_t* ImageEncodeBmp(const DImage& image, size_t* size);
