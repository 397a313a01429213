// The .tex file format (see dtexfile.h): the format table, the header, and
// the checks a loader runs before it trusts a run of levels.
#include "dtexfile.h"

#include "dfile.h"
#include "dimage.h"

#include <cstring>
#include <new>

// The position in the table is the slot number in the file header, so the order is part of the
// file format. A bit count of -1 marks the formats stored in 4 x 4 blocks.
const DTexPixForm TexPixForms[TEX_SLOTS] = {
    {FMT_R5G6B5, 16, 0, 0},         {FMT_A4R4G4B4, 16, 1, 0},       {FMT_A8R3G3B2, 16, 1, 0},
    {FMT_X8R8G8B8, 32, 0, 0},       {FMT_A8R8G8B8, 32, 1, 0},       {FMT_P8, 8, 0, 0},
    {FMT_DXT1, -1, 0, 0},           {FMT_DXT2, -1, 1, 0},           {FMT_DXT3, -1, 1, 0},
    {FMT_DXT4, -1, 1, 0},           {FMT_DXT5, -1, 1, 0},           {FMT_V8U8, 16, 0, 1},
    {FMT_L6V5U5, 16, 0, 1},         {FMT_A16B16G16R16F, 64, 1, 0},  {FMT_A32B32G32R32F, 128, 1, 0},
    {FMT_A16B16G16R16, 64, 1, 0},
};

// The same slots with the last three blank. A zero format makes TexWalkSlot and TexChooseFormat
// pass over a slot even when the file fills it.
const DTexPixForm TexPixForms8[TEX_SLOTS] = {
    {FMT_R5G6B5, 16, 0, 0},   {FMT_A4R4G4B4, 16, 1, 0}, {FMT_A8R3G3B2, 16, 1, 0},
    {FMT_X8R8G8B8, 32, 0, 0}, {FMT_A8R8G8B8, 32, 1, 0}, {FMT_P8, 8, 0, 0},
    {FMT_DXT1, -1, 0, 0},     {FMT_DXT2, -1, 1, 0},     {FMT_DXT3, -1, 1, 0},
    {FMT_DXT4, -1, 1, 0},     {FMT_DXT5, -1, 1, 0},     {FMT_V8U8, 16, 0, 1},
    {FMT_L6V5U5, 16, 0, 1},   {0, 0, 0, 0},             {0, 0, 0, 0},
    {0, 0, 0, 0},
};

const uint8_t TexMagic[TEX_MAGIC_SIZE] = {'T', 'E', 'X', '1', '9', '9', '9', 'C', 0x0D, 0x0A, 0x1A};

namespace {

// Assembles the value byte by byte, low byte first, so neither the host's byte order nor the odd
// offsets of the header matter. The casts keep the top byte from being shifted into a sign bit.
uint32_t Get32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = (uint8_t)(v >> (8 * k));
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

} // namespace

// Never returns less than 4: 0 and 3 give 4, 5 gives 8, 100 gives 128. It stops at 0x80000000,
// because one more shift would make p zero and the loop endless.
uint32_t TexNextPow2(uint32_t n)
{
    uint32_t p = 4;
    while (p < n && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Counts the halvings of the longer side down to 1, plus the full size: 256 x 64 gives 9.
int TexFullChain(uint32_t width, uint32_t height)
{
    uint32_t side = width > height ? width : height;
    int levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// Gives the full size of a level for a texture with these sides. The level must be below 32 for
// the shifts to be defined.
void TexLevelLayout(const DTexPixForm& form, uint32_t texWidth, uint32_t texHeight, int level,
                    uint32_t* rowSize, uint32_t* rows)
{
    uint32_t w = texWidth >> level, h = texHeight >> level;
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    // Blocks are rounded up, so even a 1 x 1 level takes one whole block: 8 bytes for DXT1, 16 for
    // the others. A level 16 wide has 4 blocks, a DXT1 row of 32 bytes.
    if (form.Bits < 0) {
        uint32_t blockBytes = form.Format == FMT_DXT1 ? 8 : 16;
        *rowSize = (w + 3) / 4 * blockBytes;
        *rows = (h + 3) / 4;
    } else {
        *rowSize = (uint32_t)((uint64_t)w * (uint32_t)form.Bits / 8);
        *rows = h;
    }
}

// Checks only the length and the magic. The offsets and counts are taken as they are, so
// TexWalkSlot and TexCheckAux must run before they are used. A refused header comes back all zero.
bool TexReadHeader(const uint8_t* data, size_t size, DTexHeader* header)
{
    std::memset(header, 0, sizeof *header);
    if (!data || size < TEX_HEADER_SIZE || std::memcmp(data, TexMagic, TEX_MAGIC_SIZE) != 0)
        return false;
    header->Width = Get16(data + 11);
    header->Height = Get16(data + 13);
    for (int i = 0; i < TEX_SLOTS; ++i) {
        // A slot is 5 bytes, an offset and a level count. Slot 3 starts at 15 + 15 = 30, and 16
        // slots end at 95, where the auxiliary fields begin.
        header->Slots[i].Offset = Get32(data + 15 + 5 * i);
        header->Slots[i].Levels = data[15 + 5 * i + 4];
    }
    header->AuxOffset = Get32(data + 95);
    header->AuxSize = Get32(data + 99);
    return true;
}

void TexWriteHeader(const DTexHeader& header, uint8_t out[TEX_HEADER_SIZE])
{
    std::memcpy(out, TexMagic, TEX_MAGIC_SIZE);
    Put16(out + 11, header.Width);
    Put16(out + 13, header.Height);
    for (int i = 0; i < TEX_SLOTS; ++i) {
        Put32(out + 15 + 5 * i, header.Slots[i].Offset);
        out[15 + 5 * i + 4] = header.Slots[i].Levels;
    }
    Put32(out + 95, header.AuxOffset);
    Put32(out + 99, header.AuxSize);
}

bool DTexMemorySource::ReadAt(uint64_t offset, void* out, uint32_t n)
{
    // Written as a subtraction so that no sum can wrap; the first test keeps Size - offset from
    // going below zero.
    if (offset > Size || n > Size - offset)
        return false;
    if (n)
        std::memcpy(out, Data + offset, n);
    return true;
}

bool DTexFileSource::ReadAt(uint64_t offset, void* out, uint32_t n)
{
    if (!File || offset > File->Size || n > File->Size - offset)
        return false;
    // Consecutive reads skip the seek. This works only while Position matches the real place in
    // File, so nothing else may move it in between.
    if (offset != Position)
        File->Seek((uint32_t)offset);
    uint32_t got = File->Read(out, n);
    BytesRead += got;
    Position = offset + got;
    return got == n;
}

// Follows the levels of a slot, each a 4-byte head and its rows, and records where the rows lie.
// Only the heads are read. On failure the entries before the bad level are already filled in.
bool TexWalkSlot(DTexSource& source, uint64_t size, const DTexHeader& header, const DTexPixForm* table,
                 int slot, DTexLevel levels[TEX_MAX_LEVELS])
{
    // The slot range comes first, as the tests after it index the table.
    if (slot < 0 || slot >= TEX_SLOTS || !table[slot].Format || !header.Width || !header.Height)
        return false;
    const DTexSlot& s = header.Slots[slot];
    uint32_t texWidth = TexNextPow2(header.Width), texHeight = TexNextPow2(header.Height);
    // More levels than the full chain, or an offset inside the header, cannot belong to a valid
    // run.
    if (s.Levels == 0 || s.Levels > TexFullChain(texWidth, texHeight) || s.Offset < TEX_HEADER_SIZE)
        return false;
    uint64_t at = s.Offset;
    for (int i = 0; i < s.Levels; ++i) {
        uint8_t head[4];
        if (at + 4 > size || !source.ReadAt(at, head, 4))
            return false;
        uint16_t rows = Get16(head), rowSize = Get16(head + 2);
        uint32_t maxRowSize, maxRows;
        TexLevelLayout(table[slot], texWidth, texHeight, i, &maxRowSize, &maxRows);
        // A level may hold less than its full size but not more, so a destination of the full size
        // is enough for any level that passes.
        if (rows > maxRows || rowSize > maxRowSize)
            return false;
        at += 4;
        uint64_t bytes = (uint64_t)rows * rowSize;
        if (at + bytes > size)
            return false;
        levels[i].Rows = rows;
        levels[i].RowSize = rowSize;
        levels[i].DataOffset = (uint32_t)at;
        // The next head follows directly. With a head at 103 and 2 rows of 16 bytes, the data
        // starts at 107 and the next head at 139.
        at += bytes;
    }
    return true;
}

bool TexCheckSlot(const uint8_t* data, size_t size, const DTexHeader& header, const DTexPixForm* table,
                  int slot, DTexLevel levels[TEX_MAX_LEVELS])
{
    DTexMemorySource source(data, size);
    return TexWalkSlot(source, size, header, table, slot, levels);
}

DTexBuffer::~DTexBuffer() { delete[] Data; }

// Grows only, and does not carry the old contents over. If memory runs out, the old buffer and its
// size stay valid.
bool DTexBuffer::Reserve(size_t size)
{
    if (size <= Size)
        return true;
    uint8_t* grown = new (std::nothrow) uint8_t[size];
    if (!grown)
        return false;
    delete[] Data;
    Data = grown;
    Size = size;
    return true;
}

bool TexReadRows(DTexSource& source, const DTexLevel& level, uint32_t rows, uint32_t bytes, uint8_t* to,
                 size_t pitch, DTexBuffer* scratch)
{
    // Requests beyond the stored level are cut down, and the rest of the target is left untouched.
    // Nothing to copy counts as success.
    if (rows > level.Rows)
        rows = level.Rows;
    if (bytes > level.RowSize)
        bytes = level.RowSize;
    if (rows == 0 || bytes == 0)
        return true;
    // Whole rows that lie in `to` as in the file: one read.
    if (bytes == level.RowSize && pitch == level.RowSize)
        return source.ReadAt(level.DataOffset, to, rows * (uint32_t)level.RowSize);
    // The rows as stored (the last one only as far as it is used).
    uint32_t span = (rows - 1) * (uint32_t)level.RowSize + bytes;
    if (!scratch || !scratch->Reserve(span) || !source.ReadAt(level.DataOffset, scratch->Data, span))
        return false;
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(to + (size_t)row * pitch, scratch->Data + (size_t)row * level.RowSize, bytes);
    return true;
}

// Offset 0 means there is no block, whatever the size field says. The sum is taken in 64 bits so
// it cannot wrap past the check.
bool TexCheckAux(size_t size, const DTexHeader& header)
{
    if (header.AuxOffset == 0)
        return true;
    return header.AuxOffset >= TEX_HEADER_SIZE && (uint64_t)header.AuxOffset + header.AuxSize <= size;
}

// Returns the lowest slot that the table knows, the file fills and the caller supports, with
// exactly this bit count. Bump formats are passed over. With 16 bits, R5G6B5 therefore wins over
// A4R4G4B4.
int TexChooseFormat(const DTexHeader& header, const DTexPixForm* table, const bool supported[TEX_SLOTS],
                    int bits)
{
    for (int i = 0; i < TEX_SLOTS; ++i) {
        if (table[i].Format && !table[i].Bump && table[i].Bits == bits && header.Slots[i].Levels &&
            supported[i])
            return i;
    }
    return -1;
}

int TexChooseFileFormat(const DTexHeader& header, const DTexPixForm* table,
                        const bool supported[TEX_SLOTS])
{
    // Palette first, then 32 and 16 bits, block formats last. The 64 and 128 bit formats are not
    // in the list and are never chosen here.
    static const int order[] = {8, 32, 16, -1};
    for (int bits : order) {
        int slot = TexChooseFormat(header, table, supported, bits);
        if (slot >= 0)
            return slot;
    }
    return -1;
}

int TexMipReduce(int base, int quality, int levelCount)
{
    // Quality 0 drops two levels, 1 drops one, other values none. The last level is always kept:
    // base 1 at quality 0 with 3 levels gives 3, cut to 2. A count of 0 sets no upper limit.
    int reduce = base + (quality == 0 ? 2 : (quality == 1 ? 1 : 0));
    if (levelCount > 0 && reduce >= levelCount)
        reduce = levelCount - 1;
    return reduce < 0 ? 0 : reduce;
}

// Finds how many top levels to skip so that the texture fits the limits. The sides returned are
// those before skipping, set even on failure; mipReduce changes only on success.
bool TexFitSize(uint32_t width, uint32_t height, bool square, uint32_t maxWidth, uint32_t maxHeight,
                int levelCount, int* mipReduce, uint32_t* texWidth, uint32_t* texHeight)
{
    uint32_t tw = TexNextPow2(width), th = TexNextPow2(height);
    if (square)
        tw = th = tw > th ? tw : th;
    *texWidth = tw;
    *texHeight = th;
    int levels = levelCount > 0 ? levelCount : TexFullChain(tw, th);
    int r = *mipReduce < 0 ? 0 : *mipReduce;
    // Keeps the shifts below the width of the type.
    if (r > 30)
        r = 30;
    uint32_t w = tw >> r, h = th >> r;
    // A wish for fewer levels must not push a side below 4: 64 x 16 with 3 skipped would be 8 x 2,
    // so it goes back to 2 and 16 x 4. At r = 0 both sides are at least 4, so this ends.
    while (r > 0 && (w < 4 || h < 4)) {
        --r;
        w = tw >> r;
        h = th >> r;
    }
    // Now skips more, one level at a time, until both limits hold: 4096 x 4096 under a limit of
    // 2048 ends at 1.
    for (;;) {
        if (maxWidth >= w && maxHeight >= h) {
            *mipReduce = r;
            return true;
        }
        if (++r >= levels)
            return false;
        w = tw >> r;
        h = th >> r;
    }
}

bool TexClipQuad(DTexQuad* q, int left, int top, int right, int bottom)
{
    float l = (float)left, t = (float)top, r = (float)right, b = (float)bottom;
    // A quad outside is refused unchanged. Past this test, a side that crosses an edge has X1
    // above X0 and Y1 above Y0, so the divisions below cannot be by zero.
    if (q->X1 < l || r <= q->X0 || q->Y1 < t || b <= q->Y0)
        return false;
    // The fractions use the unclipped corners.
    DTexQuad o = *q;
    // Moves the texture coordinate by the same fraction as the corner. For a quad from 0 to 100
    // with Tu from 0 to 1, a left edge at 25 gives Tu0 = 0.25 and a right edge at 75 gives Tu1 =
    // 0.75.
    if (o.X0 < l) {
        q->X0 = l;
        q->Tu0 = o.Tu0 + (l - o.X0) / (o.X1 - o.X0) * (o.Tu1 - o.Tu0);
    }
    if (o.X1 >= r) {
        q->X1 = r;
        q->Tu1 = o.Tu0 + (o.Tu1 - o.Tu0) * (r - o.X0) / (o.X1 - o.X0);
    }
    if (o.Y0 < t) {
        q->Y0 = t;
        q->Tv0 = o.Tv0 + (t - o.Y0) / (o.Y1 - o.Y0) * (o.Tv1 - o.Tv0);
    }
    if (o.Y1 >= b) {
        q->Y1 = b;
        q->Tv1 = o.Tv0 + (o.Tv1 - o.Tv0) * (b - o.Y0) / (o.Y1 - o.Y0);
    }
    return true;
}
