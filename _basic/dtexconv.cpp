// The texture converter (see dtexconv.h).
//
// The working image is the power-of-two surface that holds the W x H image
// at its top left; everything outside the image is zero before the mip
// chain is built, so no stale memory is averaged into the edges.  Limits
// the file cannot express are failures, never silent truncation: a row of
// more than 65535 bytes, an atlas taller than its 16-bit height field, a
// frame wider than the atlas, a path longer than its buffer.
#include "dtexconv.h"

#include "dcore.h"
#include "dos.h"

#include <cstring>
#include <new>

namespace {

// Every path built here must fit CONV_PATH characters with its terminator; a side file above 64
// MiB makes the conversion fail.
enum { CONV_PATH = 260, AUX_MAX = 64 << 20 };

bool FileExists(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// Splits a path into drive ("C:"), folder (with its last separator), base
// name and extension (with its dot).  False when a part does not fit.
bool SplitPath(const char* path, char* drive, char* folder, char* base, char* ext)
{
    drive[0] = folder[0] = base[0] = ext[0] = 0;
    // No part is longer than the whole path, so this one check covers the unmeasured copies below,
    // given output buffers of CONV_PATH characters each.
    if (!path || std::strlen(path) >= CONV_PATH)
        return false;
    const char* rest = path;
    if (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':') {
        drive[0] = path[0];
        drive[1] = ':';
        drive[2] = 0;
        rest = path + 2;
    }
    // The name starts after the last separator of either kind: "c:/art/wall0001.bmp" splits into
    // "c:", "/art/", "wall0001" and ".bmp", and joining the four gives the path back.
    const char* name = rest;
    for (const char* p = rest; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    std::memcpy(folder, rest, (size_t)(name - rest));
    folder[name - rest] = 0;
    // The search starts at the name, so a dot in a folder is not taken for an extension. Without a
    // dot the extension is the empty tail of the name.
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        dot = name + std::strlen(name);
    std::memcpy(base, name, (size_t)(dot - name));
    base[dot - name] = 0;
    return DStrCopy(ext, CONV_PATH, dot);
}

bool WriteAll(FILE* f, const void* bytes, size_t n)
{
    return n == 0 || std::fwrite(bytes, 1, n, f) == n;
}

} // namespace

float PixelLuminance(uint32_t pixel) { return ImageLuminance(pixel); }

void DTextureConverter::MakeNormalMap(const uint32_t* source, int sourcePitch, int width, int height,
                                      uint32_t* target, int targetPitch, float strength)
{
    ImageNormalMap(source, sourcePitch, width, height, target, targetPitch, strength);
}

// The value serves twice: Convert looks up the pixel format with it in TexPixForms, and WriteTex
// fills the header slot of the same number. The atlas kind has no slot and falls to -1.
int DTextureConverter::FormatForKind(int kind, bool alpha)
{
    switch (kind) {
    case KIND_32BIT: return alpha ? TPF_A8R8G8B8 : TPF_X8R8G8B8;
    case KIND_16BIT: return alpha ? TPF_A4R4G4B4 : TPF_R5G6B5;
    case KIND_BLOCK: return alpha ? TPF_DXT3 : TPF_DXT1;
    default: return -1;
    }
}

DTextureConverter::~DTextureConverter() { FreeResult(); }

void DTextureConverter::Init(DSpace* ds)
{
    DS = ds;
    BumpStrength = 1.0f;
}

// Returns the object to its state before a conversion. Convert runs it first and again after a
// late failure, and the destructor runs it too, so the pointers must be null and the counts zero
// afterwards.
void DTextureConverter::FreeResult()
{
    for (int i = 0; i < TEX_MAX_LEVELS; ++i) {
        Result[i].Free();
        delete[] ResultRows[i].Bytes;
        ResultRows[i] = DTexConvLevel();
    }
    ResultLevels = 0;
    delete[] ExtraData;
    ExtraData = nullptr;
    ExtraSize = 0;
    Width = Height = 0;
    FormatIndex = -1;
}

// Counts the numbered files from 0001 upwards by trying to open each one. The first gap ends the
// count, so 0001, 0002 and 0004 give 2. No frame at all, or a name that does not fit, is a
// failure.
bool DTextureConverter::CountFrames(const char* drive, const char* folder, const char* base,
                                    const char* ext, int* frames)
{
    *frames = 0;
    char name[CONV_PATH];
    for (unsigned i = 1; i <= MAX_FRAMES; ++i) {
        int n = std::snprintf(name, sizeof name, "%s%s%s%04u%s", drive, folder, base, i, ext);
        if (n < 0 || n >= (int)sizeof name)
            return false;
        if (!FileExists(name))
            break;
        *frames = (int)i;
    }
    return *frames > 0;
}

// Loads the side file into ExtraData. A missing file and an empty one both succeed with ExtraSize
// 0; one that is too large or cannot be read in full fails. It expects ExtraData to be null on
// entry, which the FreeResult at the start of Convert ensures.
bool DTextureConverter::ReadAux(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return true;  // no side file
    bool ok = false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size >= 0 && size <= AUX_MAX && std::fseek(f, 0, SEEK_SET) == 0) {
        if (size == 0) {
            ok = true;
        } else {
            ExtraData = new (std::nothrow) uint8_t[(size_t)size];
            ok = ExtraData && std::fread(ExtraData, 1, (size_t)size, f) == (size_t)size;
            // After a short read the buffer stays allocated with size 0; Convert releases it
            // through FreeResult when this returns false.
            ExtraSize = ok ? (int)size : 0;
        }
    }
    std::fclose(f);
    return ok;
}

// Builds the complete result in memory; Save or WriteTex puts it on disk. The order matters: level
// 0 gets its final colours and alpha first, then the mip chain is derived from it, then each level
// is encoded. On failure ResultLevels is 0, so both writers refuse the object.
bool DTextureConverter::Convert(const char* imagePath, const char* companionPath, int kind, bool mip,
                                bool invert)
{
    FreeResult();
    char drive[CONV_PATH], folder[CONV_PATH], base[CONV_PATH], ext[CONV_PATH];
    if (kind < KIND_32BIT || kind > KIND_ATLAS || !SplitPath(imagePath, drive, folder, base, ext))
        return false;
    if (Bump && BumpMode != BUMP_FULL && BumpMode != BUMP_HALF && BumpMode != BUMP_BLOCK)
        return false;
    DImage image;
    DImageInfo info;
    // For an atlas this image supplies only the frame size; its pixels are not used, and the
    // frames are loaded again one by one below.
    if (!ImageLoadFile(imagePath, &image, &info))
        return false;

    // Size: the image, or the atlas of all frames.
    int w = info.Width, h = info.Height, frames = 0, perRow = 0;
    if (kind == KIND_ATLAS) {
        // The name must end in four digits. They are cut off, so "wall0001" leaves "wall" as the
        // stem for the frame names and also for the side file, "wall.aux".
        size_t length = std::strlen(base);
        if (length < 4)
            return false;
        for (size_t i = length - 4; i < length; ++i)
            if (base[i] < '0' || base[i] > '9')
                return false;
        base[length - 4] = 0;
        if (!CountFrames(drive, folder, base, ext, &frames))
            return false;
        // TexNextPow2 never returns less than 4, so this also refuses frame sides of 1 and 2. A
        // power-of-two width divides the atlas width without a remainder.
        if ((uint32_t)w != TexNextPow2((uint32_t)w) || (uint32_t)h != TexNextPow2((uint32_t)h))
            return false;
        int atlasWidth = w > 128 ? 4096 : (w > 64 ? 2048 : 1024);
        // Without this check a frame wider than 4096 would make perRow zero, and the next division
        // would fail.
        if (w > atlasWidth)
            return false;
        perRow = atlasWidth / w;
        // Rounds up to whole rows. Twenty frames of 64 x 64 take a 1024 wide atlas with 16 to a
        // row, so 2 rows and a height of 128.
        uint64_t rows = ((uint64_t)frames + perRow - 1) / perRow;
        // The product is formed in 64 bits and capped before it is narrowed; otherwise a huge
        // height could lose its upper bits and pass the limit below.
        uint64_t atlasHeight = TexNextPow2((uint32_t)(rows * (uint64_t)h > 0x80000000ull ? 0x80000000ull
                                                                                        : rows * h));
        if (atlasHeight > 0xFFFF || atlasHeight > IMAGE_MAX_SIDE)
            return false;
        w = atlasWidth;
        h = (int)atlasHeight;
        mip = false;
    }

    // The working surface: power-of-two sides, zero outside the image.
    DImage working[TEX_MAX_LEVELS];
    int pw = (int)TexNextPow2((uint32_t)w), ph = (int)TexNextPow2((uint32_t)h);
    if (!working[0].Allocate(pw, ph))
        return false;
    if (kind == KIND_ATLAS) {
        for (int i = 0; i < frames; ++i) {
            DImage frame;
            char name[CONV_PATH];
            // The length needs no check here, since CountFrames has already built each of these
            // names in a buffer of the same size.
            std::snprintf(name, sizeof name, "%s%s%s%04u%s", drive, folder, base, (unsigned)(i + 1), ext);
            if (!ImageLoadFile(name, &frame, nullptr) ||
                !ImagePointCopy(frame, &working[0], (i % perRow) * info.Width, (i / perRow) * info.Height,
                                info.Width, info.Height))
                return false;
        }
    } else if (!ImagePointCopy(image, &working[0], 0, 0, w, h)) {
        return false;
    }
    image.Free();

    bool alpha = info.Format == FMT_A8R8G8B8;
    bool halve = false;
    if (Bump) {
        DImage normals;
        // The normals go to an image of their own, so the heights in the working surface stay
        // whole until the map is finished. It is w pixels wide and the surface pw, hence the copy
        // back row by row.
        if (!normals.Allocate(w, h))
            return false;
        MakeNormalMap(working[0].Pixels, pw, w, h, normals.Pixels, w, BumpStrength);
        for (int y = 0; y < h; ++y)
            std::memcpy(working[0].Row(y), normals.Row(y), (size_t)w * sizeof(uint32_t));
        // The bump mode replaces the kind the caller asked for, and the source's alpha no longer
        // counts. A companion image can still turn alpha on below.
        kind = BumpMode == BUMP_BLOCK ? KIND_BLOCK : KIND_32BIT;
        halve = BumpMode == BUMP_HALF;
        alpha = false;
    }

    if (companionPath && *companionPath) {
        DImage companion, scaled;
        if (!ImageLoadFile(companionPath, &companion, nullptr) || !scaled.Allocate(w, h) ||
            !ImagePointCopy(companion, &scaled, 0, 0, w, h))
            return false;
        for (int y = 0; y < h; ++y) {
            uint32_t* row = working[0].Row(y);
            const uint32_t* from = scaled.Row(y);
            for (int x = 0; x < w; ++x) {
                // The brightness is cut to a whole number, not rounded: pure red gives 0.30 x 255
                // = 76.5, so alpha 76, or 179 when inverted. Only the top byte changes; the colour
                // stays.
                uint32_t a = (uint32_t)(int)(PixelLuminance(from[x]) * 255.0f);
                if (invert)
                    a = 255 - a;
                row[x] = (row[x] & 0xFFFFFF) | (a << 24);
            }
        }
        alpha = true;
    }

    // The chain is sized by the longer side, and a side that has reached 1 stays there. A 64 x 16
    // surface has 7 levels: 64 x 16, 32 x 8, 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    int workingLevels = mip ? TexFullChain((uint32_t)pw, (uint32_t)ph) : 1;
    for (int i = 1; i < workingLevels; ++i) {
        int lw = working[i - 1].Width > 1 ? working[i - 1].Width / 2 : 1;
        int lh = working[i - 1].Height > 1 ? working[i - 1].Height / 2 : 1;
        if (!ImageBoxReduce(working[i - 1], &working[i], lw, lh))
            return false;
    }

    Kind = kind;
    FormatIndex = FormatForKind(kind, alpha);
    if (halve) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // The .tex header keeps both sides in 16 bits.
    if (w > 0xFFFF || h > 0xFFFF)
        return false;
    // The atlas must be tested first: its FormatIndex is -1 and must not index the table.
    uint32_t format = kind == KIND_ATLAS ? FMT_R8G8B8 : TexPixForms[FormatIndex].Format;

    // The result: each level from the working level of the same index.
    int rw = (int)TexNextPow2((uint32_t)w), rh = (int)TexNextPow2((uint32_t)h);
    int levels = mip ? TexFullChain((uint32_t)rw, (uint32_t)rh) : 1;
    // Halving can only shorten the chain: a 256 x 256 surface has 9 levels and its 128 x 128
    // result 8, so the last working level then goes unused.
    if (levels > workingLevels)
        levels = workingLevels;
    for (int i = 0; i < levels; ++i) {
        int lw = rw >> i > 0 ? rw >> i : 1, lh = rh >> i > 0 ? rh >> i : 1;
        const DImage& from = working[i];
        bool ok;
        // Sizes differ only for a halved bump map. There a 256 wide working level 0 is averaged
        // down to a 128 wide result level 0, and each later level likewise.
        if (from.Width == lw && from.Height == lh) {
            ok = Result[i].Allocate(lw, lh);
            if (ok)
                std::memcpy(Result[i].Pixels, from.Pixels, (size_t)lw * (size_t)lh * sizeof(uint32_t));
        } else if (from.Width % lw == 0 && from.Height % lh == 0) {
            ok = ImageBoxReduce(from, &Result[i], lw, lh);
        } else {
            ok = Result[i].Allocate(lw, lh) && ImagePointCopy(from, &Result[i], 0, 0, lw, lh);
        }
        if (!ok) {
            FreeResult();
            return false;
        }
        // Later levels read only their own working level, so this one can go now, which keeps the
        // peak memory down.
        working[i].Free();
        ResultLevels = i + 1;
        // An atlas stays as pixels, because Save encodes it as a BMP; its ResultRows remain empty.
        if (kind == KIND_ATLAS)
            continue;
        uint32_t rowSize, rows;
        // Both values go into 16-bit fields in front of the level. At four bytes a pixel, a level
        // 16384 wide needs rows of 65536 bytes and is refused.
        if (!ImageFormatLayout(format, lw, lh, &rowSize, &rows) || rowSize > 0xFFFF || rows > 0xFFFF) {
            FreeResult();
            return false;
        }
        DTexConvLevel& out = ResultRows[i];
        out.Bytes = new (std::nothrow) uint8_t[(size_t)rowSize * rows];
        if (!out.Bytes || !ImageEncode(Result[i], format, !Bump, out.Bytes)) {
            FreeResult();
            return false;
        }
        out.Rows = (uint16_t)rows;
        out.RowSize = (uint16_t)rowSize;
    }
    // These are the image's own sides, after any halving, not the power-of-two sides of level 0. A
    // reader rounds them up again with TexNextPow2.
    Width = w;
    Height = h;

    char aux[CONV_PATH];
    int n = std::snprintf(aux, sizeof aux, "%s%s%s.aux", drive, folder, base);
    if (n < 0 || n >= (int)sizeof aux || !ReadAux(aux)) {
        FreeResult();
        return false;
    }
    return true;
}

// Writes the levels and the extra block, then the finished header. Appending needs a stream open
// for both reading and writing. A failure can leave the file half changed, which is why Save hands
// it a temporary one.
bool DTextureConverter::WriteTex(FILE* file, bool append)
{
    if (!file || ResultLevels == 0 || FormatIndex < 0 || Kind == KIND_ATLAS)
        return false;
    DTexHeader header;
    std::memset(&header, 0, sizeof header);
    uint8_t bytes[TEX_HEADER_SIZE];
    long start;
    if (append) {
        // The seek to the end also has a formal role: C requires a repositioning between reading
        // and writing on the same stream.
        if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(bytes, 1, TEX_HEADER_SIZE, file) != TEX_HEADER_SIZE ||
            !TexReadHeader(bytes, TEX_HEADER_SIZE, &header) || std::fseek(file, 0, SEEK_END) != 0)
            return false;
        // The header has one size for all its formats, so an appended format must come from an
        // image of the same size.
        if (header.Width != Width || header.Height != Height)
            return false;
        start = std::ftell(file);
        // This also catches the -1 that ftell returns on failure.
        if (start < TEX_HEADER_SIZE)
            return false;
    } else {
        std::memset(bytes, 0, sizeof bytes);
        // A provisional header takes up the space, so that the levels start right behind it.
        std::memcpy(bytes, TexMagic, TEX_MAGIC_SIZE);
        if (!WriteAll(file, bytes, TEX_HEADER_SIZE))
            return false;
        header.Width = (uint16_t)Width;
        header.Height = (uint16_t)Height;
        start = TEX_HEADER_SIZE;
    }

    // Every offset must fit its 32-bit field.
    uint64_t end = (uint64_t)start;
    // Each level costs 4 bytes for its two fields plus its rows: 2 rows of 16 bytes add 36. The
    // sum is complete before the first level is written, so a file that would grow too large gets
    // no level data.
    for (int i = 0; i < ResultLevels; ++i)
        end += 4 + (uint64_t)ResultRows[i].Rows * ResultRows[i].RowSize;
    uint64_t auxAt = end;
    end += (uint64_t)ExtraSize;
    if (end > 0xFFFFFFFFull)
        return false;

    header.Slots[FormatIndex].Offset = (uint32_t)start;
    header.Slots[FormatIndex].Levels = (uint8_t)ResultLevels;
    for (int i = 0; i < ResultLevels; ++i) {
        const DTexConvLevel& level = ResultRows[i];
        // Row count first, then row size, low byte first, as TexWalkSlot reads them back.
        uint8_t head[4] = {(uint8_t)level.Rows, (uint8_t)(level.Rows >> 8), (uint8_t)level.RowSize,
                           (uint8_t)(level.RowSize >> 8)};
        if (!WriteAll(file, head, 4) || !WriteAll(file, level.Bytes, (size_t)level.Rows * level.RowSize))
            return false;
    }
    // Without new extra data, an append keeps the header's reference to the block already in the
    // file.
    if (ExtraData && ExtraSize > 0) {
        header.AuxOffset = (uint32_t)auxAt;
        header.AuxSize = (uint32_t)ExtraSize;
        if (!WriteAll(file, ExtraData, (size_t)ExtraSize))
            return false;
    }
    // The header goes in last, when everything it points to has been written.
    TexWriteHeader(header, bytes);
    return std::fseek(file, 0, SEEK_SET) == 0 && WriteAll(file, bytes, TEX_HEADER_SIZE) &&
           std::fflush(file) == 0;
}

// Each branch fills the temporary file, and only a complete one is renamed over the target. An
// atlas ignores the append flag.
bool DTextureConverter::Save(const char* path, bool append)
{
    char temporary[CONV_PATH];
    if (ResultLevels == 0 || !DStrCopy(temporary, sizeof temporary, path) ||
        !DStrAppend(temporary, sizeof temporary, ".~cv"))
        return false;
    bool ok = false;
    if (Kind == KIND_ATLAS) {
        size_t size = 0;
        uint8_t* bmp = ImageEncodeBmp(Result[0], &size);
        FILE* f = bmp ? std::fopen(temporary, "wb") : nullptr;
        if (f) {
            ok = WriteAll(f, bmp, size);
            // The file is closed whatever happened before, and a failed close counts as a failure,
            // since buffered bytes may be lost only then.
            ok = std::fclose(f) == 0 && ok;
        }
        delete[] bmp;
    } else if (append) {
        // The new format goes onto a copy, so a refused or broken append
        // leaves the original as it was.
        size_t size = 0;
        // Appending to a file that cannot be read fails; it does not start a new one.
        uint8_t* old = ImageReadFile(path, &size);
        FILE* f = old ? std::fopen(temporary, "w+b") : nullptr;
        if (f) {
            ok = WriteAll(f, old, size) && std::fflush(f) == 0 && WriteTex(f, true);
            ok = std::fclose(f) == 0 && ok;
        }
        delete[] old;
    } else {
        FILE* f = std::fopen(temporary, "wb");
        if (f) {
            ok = WriteTex(f, false);
            ok = std::fclose(f) == 0 && ok;
        }
    }
    if (ok)
        ok = OsRename(temporary, path);
    // A failed rename also ends here, so no temporary file is left behind on purpose.
    if (!ok)
        std::remove(temporary);
    return ok;
}
