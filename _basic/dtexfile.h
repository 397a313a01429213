// The .tex texture file: the pixel-format table TexPixForms, the 103-byte
// header and its format slots, the runs of mip levels, the extra block, and
// the choice of the stored format a device can use.
//
// Layout (little-endian, packed):
//    0  11  "TEX1999C" 0D 0A 1A
//   11   2  image width, 13 2 image height
//   15  80  16 slots of { uint32 offset of the level run, uint8 levels }
//   95   4  offset of the extra block (0 = none), 99 4 its size
// A level is uint16 row count, uint16 row size, then the rows.
//
// .tex files come from mods, so the checks below see everything a loader
// will trust before it touches a device: every run and extra block lies inside
// the file, level counts fit the texture's mip chain, and no level has more
// rows or wider rows than that level of the texture holds.  The loader
// then copies min(row size, locked pitch) bytes per row and can never write
// outside the locked level.  The code is portable and has a fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    TEX_SLOTS = 16,
    TEX_HEADER_SIZE = 103,
    TEX_MAGIC_SIZE = 11,
    TEX_MAX_LEVELS = 17,  // the chain of a 65536-wide texture
    TEX_DISPLAY_FORMAT = 99,
};

// The format slots, in table order.
enum {
    TPF_R5G6B5, TPF_A4R4G4B4, TPF_A8R3G3B2, TPF_X8R8G8B8, TPF_A8R8G8B8, TPF_P8,
    TPF_DXT1, TPF_DXT2, TPF_DXT3, TPF_DXT4, TPF_DXT5, TPF_V8U8, TPF_L6V5U5,
    TPF_A16B16G16R16F, TPF_A32B32G32R32F, TPF_A16B16G16R16,
};

struct DTexPixForm {
    uint32_t Format;  // Direct3D format code (0: slot not available)
    int32_t Bits;     // bits per pixel, -1 for 4 x 4 blocks
    uint8_t Alpha;
    int8_t Bump;
};

extern const DTexPixForm TexPixForms[TEX_SLOTS];
// The Direct3D 8 build's table: the three 64- and 128-bit slots are empty.
extern const DTexPixForm TexPixForms8[TEX_SLOTS];
extern const uint8_t TexMagic[TEX_MAGIC_SIZE];

struct DTexSlot {
    uint32_t Offset;
    uint8_t Levels;
};

struct DTexHeader {
    uint16_t Width;
    uint16_t Height;
    DTexSlot Slots[TEX_SLOTS];
    uint32_t AuxOffset;
    uint32_t AuxSize;
};

// One checked level: where its rows start in the file.
struct DTexLevel {
    uint16_t Rows;
    uint16_t RowSize;
    uint32_t DataOffset;
};

// The smallest power of two that is at least n and at least 4.
uint32_t TexNextPow2(uint32_t n);
// Bytes per row and rows of level `level` of a texture of texWidth x
// texHeight in `form` (block formats: one row of 4 x 4 blocks).
void TexLevelLayout(const DTexPixForm& form, uint32_t texWidth, uint32_t texHeight, int level,
                    uint32_t* rowSize, uint32_t* rows);
// Number of levels of a full chain down to 1 x 1.
int TexFullChain(uint32_t width, uint32_t height);

// Header, packed and unpacked.  TexReadHeader fails on a short buffer or a
// wrong magic.
bool TexReadHeader(const uint8_t* data, size_t size, DTexHeader* header);
void TexWriteHeader(const DTexHeader& header, uint8_t out[TEX_HEADER_SIZE]);

// The bytes of a .tex file, read piece by piece: `n` bytes at `offset`,
// false when fewer are there.  The loader reads through one, so that what
// it never uses (the levels a reduction skips, the other formats' runs) is
// never read.
struct DTexSource {
    virtual ~DTexSource() {}
    virtual bool ReadAt(uint64_t offset, void* out, uint32_t n) = 0;
};
// A file in memory.
struct DTexMemorySource : DTexSource {
    const uint8_t* Data;
    size_t Size;
    DTexMemorySource(const uint8_t* data, size_t size) : Data(data), Size(size) {}
    bool ReadAt(uint64_t offset, void* out, uint32_t n) override;
};
struct DFile;
// An open file of the virtual file system; counts the bytes it reads.
struct DTexFileSource : DTexSource {
    DFile* File;
    uint64_t Position = 0;  // where the file stands
    uint64_t BytesRead = 0;
    explicit DTexFileSource(DFile* file) : File(file) {}
    bool ReadAt(uint64_t offset, void* out, uint32_t n) override;
};

// Walks the run of `slot` in a file of `size` bytes and fills
// levels[0..n-1], reading the four-byte level heads alone; false when any
// level head or its rows lie outside the file, the level count is 0 or
// exceeds the chain of the texture that the image size gives, or a level
// has more rows or a wider row than that level of the texture.
bool TexWalkSlot(DTexSource& source, uint64_t size, const DTexHeader& header, const DTexPixForm* table,
                 int slot, DTexLevel levels[TEX_MAX_LEVELS]);
// The same on a whole file in memory.
bool TexCheckSlot(const uint8_t* data, size_t size, const DTexHeader& header, const DTexPixForm* table,
                  int slot, DTexLevel levels[TEX_MAX_LEVELS]);
// The extra block lies inside the file (or there is none).
bool TexCheckAux(size_t size, const DTexHeader& header);

// A growable block for TexReadRows (freed with it).
struct DTexBuffer {
    uint8_t* Data = nullptr;
    size_t Size = 0;
    ~DTexBuffer();
    bool Reserve(size_t size);
};
// Reads the first `rows` rows of a checked level into `to`, row r at
// r x `pitch`, `bytes` bytes of each (at most the level's row size): in one
// read straight into `to` when the rows lie there as in the file, else
// through `scratch`.  Only those rows are read.
bool TexReadRows(DTexSource& source, const DTexLevel& level, uint32_t rows, uint32_t bytes, uint8_t* to,
                 size_t pitch, DTexBuffer* scratch);

// The first slot in table order that is not a bump format, has exactly
// `bits` bits, is stored in the file and is supported; -1 when none.
int TexChooseFormat(const DTexHeader& header, const DTexPixForm* table, const bool supported[TEX_SLOTS],
                    int bits);
// The loader's order: 8 bits, then 32, then 16, then block-compressed.
int TexChooseFileFormat(const DTexHeader& header, const DTexPixForm* table,
                        const bool supported[TEX_SLOTS]);

// The levels a texture skips for a texture-quality setting (0 low, 1
// medium, 2 high) on top of `base`, capped so that one level remains.
int TexMipReduce(int base, int quality, int levelCount);
// The texture size for an image: powers of two from 4 up that hold it
// (square when the device wants that), then `mipReduce` adjusted so that
// the largest loaded level is at least 4 x 4 and fits the device's largest
// texture.  levelCount 0 stands for a full chain.  False when no reduction
// below the level count fits.
bool TexFitSize(uint32_t width, uint32_t height, bool square, uint32_t maxWidth, uint32_t maxHeight,
                int levelCount, int* mipReduce, uint32_t* texWidth, uint32_t* texHeight);

// A screen quad of a texture: corners in pixels, texture coordinates in
// texels.  Clipping to (left, top, right, bottom) moves an edge outside the
// rectangle onto it and its texture coordinate by the same fraction of the
// quad; false (quad untouched) when the quad lies wholly outside.
struct DTexQuad {
    float X0, Y0, X1, Y1;
    float Tu0, Tv0, Tu1, Tv1;
};
bool TexClipQuad(DTexQuad* quad, int left, int top, int right, int bottom);
