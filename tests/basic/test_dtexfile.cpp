// The .tex format: the header, the checks of every run of levels and of the
// extra block against the file, and the choice of the stored format.  Files
// come from a small writer of this test, independent of the converter.
#include "dfile.h"
#include "dimage.h"
#include "dtexfile.h"
#include "hsarchive.h"
#include "hstest.h"
#include "texfixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A full A8R8G8B8 chain of an 8 x 4 image: 8x4, 4x2, 2x1, 1x1.
TexFormatSpec Argb8x4()
{
    return {TPF_A8R8G8B8, {{4, 32, 1}, {2, 16, 2}, {1, 8, 3}, {1, 4, 4}}};
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(TexFile, TableOrderAndHeader)
{
    const uint32_t order[TEX_SLOTS] = {FMT_R5G6B5, FMT_A4R4G4B4, FMT_A8R3G3B2, FMT_X8R8G8B8,
                                       FMT_A8R8G8B8, FMT_P8, FMT_DXT1, FMT_DXT2, FMT_DXT3, FMT_DXT4,
                                       FMT_DXT5, FMT_V8U8, FMT_L6V5U5, FMT_A16B16G16R16F,
                                       FMT_A32B32G32R32F, FMT_A16B16G16R16};
    for (int i = 0; i < TEX_SLOTS; ++i) {
        EXPECT_EQ(TexPixForms[i].Format, order[i]) << i;
        EXPECT_EQ(TexPixForms8[i].Format, i >= 13 ? 0u : order[i]) << i;
    }
    EXPECT_EQ(TexPixForms[TPF_DXT3].Bits, -1);
    EXPECT_EQ(TexPixForms[TPF_A32B32G32R32F].Bits, 128);
    EXPECT_EQ(TexPixForms[TPF_V8U8].Bump, 1);

    std::string file = WriteTexFile(8, 4, {Argb8x4()}, "extra");
    DTexHeader header;
    ASSERT_TRUE(TexReadHeader(Bytes(file), file.size(), &header));
    EXPECT_EQ(header.Width, 8);
    EXPECT_EQ(header.Height, 4);
    EXPECT_EQ(header.Slots[TPF_A8R8G8B8].Offset, 103u);
    EXPECT_EQ(header.Slots[TPF_A8R8G8B8].Levels, 4);
    uint8_t again[TEX_HEADER_SIZE];
    TexWriteHeader(header, again);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again), TEX_HEADER_SIZE), file.substr(0, 103));

    std::string wrong = file;
    wrong[10] = 0x1B;
    EXPECT_FALSE(TexReadHeader(Bytes(wrong), wrong.size(), &header));
    EXPECT_FALSE(TexReadHeader(Bytes(file), 102, &header));
}

TEST(TexFile, SoundRunsAndExtraBlockPass)
{
    std::string file = WriteTexFile(8, 4, {Argb8x4(), {TPF_DXT1, {{1, 16, 9}, {1, 8, 8}}}}, "glyphs");
    DTexHeader header;
    ASSERT_TRUE(TexReadHeader(Bytes(file), file.size(), &header));
    DTexLevel levels[TEX_MAX_LEVELS];
    ASSERT_TRUE(TexCheckSlot(Bytes(file), file.size(), header, TexPixForms, TPF_A8R8G8B8, levels));
    EXPECT_EQ(levels[0].Rows, 4);
    EXPECT_EQ(levels[0].RowSize, 32);
    EXPECT_EQ(levels[0].DataOffset, 107u);
    EXPECT_EQ((uint8_t)file[levels[3].DataOffset], 4);
    ASSERT_TRUE(TexCheckSlot(Bytes(file), file.size(), header, TexPixForms, TPF_DXT1, levels));
    EXPECT_EQ((uint8_t)file[levels[1].DataOffset], 8);
    EXPECT_TRUE(TexCheckAux(file.size(), header));
    EXPECT_EQ(file.substr(header.AuxOffset, header.AuxSize), "glyphs");
    // A slot the file does not hold is not a run.
    EXPECT_FALSE(TexCheckSlot(Bytes(file), file.size(), header, TexPixForms, TPF_R5G6B5, levels));
    // Fewer rows than the level has, and shorter rows, are allowed.
    std::string partial = WriteTexFile(8, 4, {{TPF_X8R8G8B8, {{2, 20, 1}}}});
    ASSERT_TRUE(TexReadHeader(Bytes(partial), partial.size(), &header));
    EXPECT_TRUE(TexCheckSlot(Bytes(partial), partial.size(), header, TexPixForms, TPF_X8R8G8B8, levels));
}

TEST(TexFile, DamagedRunsFail)
{
    struct Case {
        const char* name;
        std::string file;
        int slot;
    };
    std::string good = WriteTexFile(8, 4, {Argb8x4()});
    std::string truncated = good.substr(0, good.size() - 1);
    std::string headCut = WriteTexFile(8, 4, {Argb8x4()}).substr(0, 103 + 4 + 128 + 2);
    std::string farOffset = good;
    Le32(farOffset, 15 + 5 * TPF_A8R8G8B8, 0xFFFFFFF0u);
    std::string intoHeader = good;
    Le32(intoHeader, 15 + 5 * TPF_A8R8G8B8, 20);
    std::string tooManyLevels = good;
    tooManyLevels[15 + 5 * TPF_A8R8G8B8 + 4] = 5;  // 8 x 4 has 4 levels
    std::string hugeLevel = WriteTexFile(8, 4, {{TPF_X8R8G8B8, {{1, 4, 0}}}});
    Le16(hugeLevel, 103, 0xFFFF);
    Le16(hugeLevel, 105, 0xFFFF);
    Case cases[] = {
        {"truncated rows", truncated, TPF_A8R8G8B8},
        {"truncated level head", headCut, TPF_A8R8G8B8},
        {"offset beyond the file", farOffset, TPF_A8R8G8B8},
        {"offset inside the header", intoHeader, TPF_A8R8G8B8},
        {"more levels than the chain", tooManyLevels, TPF_A8R8G8B8},
        {"more rows than the level", WriteTexFile(8, 4, {{TPF_A8R8G8B8, {{5, 32, 0}}}}), TPF_A8R8G8B8},
        {"wider rows than the level", WriteTexFile(8, 4, {{TPF_A8R8G8B8, {{4, 36, 0}}}}), TPF_A8R8G8B8},
        {"level 1 too wide", WriteTexFile(8, 4, {{TPF_R5G6B5, {{4, 16, 0}, {2, 10, 0}}}}), TPF_R5G6B5},
        {"block rows too many", WriteTexFile(8, 4, {{TPF_DXT5, {{2, 32, 0}}}}), TPF_DXT5},
        {"zero width", WriteTexFile(0, 4, {{TPF_X8R8G8B8, {{1, 4, 0}}}}), TPF_X8R8G8B8},
        {"huge row count and size", hugeLevel, TPF_X8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DTexHeader header;
        ASSERT_TRUE(TexReadHeader(Bytes(c.file), c.file.size(), &header));
        DTexLevel levels[TEX_MAX_LEVELS];
        EXPECT_FALSE(TexCheckSlot(Bytes(c.file), c.file.size(), header, TexPixForms, c.slot, levels));
    }
    // Slots that Direct3D 8 does not have are never runs there.
    std::string wide = WriteTexFile(4, 4, {{TPF_A16B16G16R16F, {{4, 32, 0}}}});
    DTexHeader header;
    ASSERT_TRUE(TexReadHeader(Bytes(wide), wide.size(), &header));
    DTexLevel levels[TEX_MAX_LEVELS];
    EXPECT_TRUE(TexCheckSlot(Bytes(wide), wide.size(), header, TexPixForms, TPF_A16B16G16R16F, levels));
    EXPECT_FALSE(TexCheckSlot(Bytes(wide), wide.size(), header, TexPixForms8, TPF_A16B16G16R16F, levels));

    // The extra block must lie inside the file.
    std::string aux = WriteTexFile(4, 4, {{TPF_X8R8G8B8, {{4, 16, 0}}}}, "abcd");
    ASSERT_TRUE(TexReadHeader(Bytes(aux), aux.size(), &header));
    EXPECT_TRUE(TexCheckAux(aux.size(), header));
    EXPECT_FALSE(TexCheckAux(aux.size() - 1, header));
    header.AuxSize = 0xFFFFFFFFu;
    EXPECT_FALSE(TexCheckAux(aux.size(), header));
    header.AuxOffset = 50;
    header.AuxSize = 1;
    EXPECT_FALSE(TexCheckAux(aux.size(), header));
}

// A file in memory that records the pieces read of it and can be made to
// come up short after a number of reads.
struct CountingSource : DTexSource {
    const std::string& File;
    std::vector<std::pair<uint64_t, uint32_t>> Reads;
    int FailAfter = -1;
    explicit CountingSource(const std::string& file) : File(file) {}
    bool ReadAt(uint64_t offset, void* out, uint32_t n) override
    {
        if (FailAfter >= 0 && (int)Reads.size() >= FailAfter)
            return false;
        Reads.push_back({offset, n});
        DTexMemorySource memory(Bytes(File), File.size());
        return memory.ReadAt(offset, out, n);
    }
};

// The walk reads the four-byte level heads and nothing else, and agrees
// with the check on the whole file; a source that comes up short fails it.
TEST(TexFile, WalkReadsTheLevelHeadsAlone)
{
    std::string file = WriteTexFile(8, 4, {{TPF_DXT1, {{1, 16, 9}, {1, 8, 8}}}, Argb8x4()}, "glyphs");
    DTexHeader header;
    ASSERT_TRUE(TexReadHeader(Bytes(file), file.size(), &header));
    CountingSource source(file);
    DTexLevel walked[TEX_MAX_LEVELS], checked[TEX_MAX_LEVELS];
    ASSERT_TRUE(TexWalkSlot(source, file.size(), header, TexPixForms, TPF_A8R8G8B8, walked));
    ASSERT_TRUE(TexCheckSlot(Bytes(file), file.size(), header, TexPixForms, TPF_A8R8G8B8, checked));
    uint64_t head = header.Slots[TPF_A8R8G8B8].Offset;
    ASSERT_EQ(source.Reads.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(source.Reads[i].first, head) << i;
        EXPECT_EQ(source.Reads[i].second, 4u) << i;
        EXPECT_EQ(walked[i].DataOffset, checked[i].DataOffset) << i;
        EXPECT_EQ(walked[i].Rows, checked[i].Rows) << i;
        EXPECT_EQ(walked[i].RowSize, checked[i].RowSize) << i;
        head = walked[i].DataOffset + (uint64_t)walked[i].Rows * walked[i].RowSize;
    }
    // Checked against the size given, not against what the source holds.
    EXPECT_FALSE(TexWalkSlot(source, head - 1, header, TexPixForms, TPF_A8R8G8B8, walked));
    for (int fail = 0; fail < 4; ++fail) {
        CountingSource shortSource(file);
        shortSource.FailAfter = fail;
        EXPECT_FALSE(TexWalkSlot(shortSource, file.size(), header, TexPixForms, TPF_A8R8G8B8, walked)) << fail;
    }
}

// Rows reach the destination at its pitch, cut to the bytes and rows
// asked for; one read when the rows lie there as in the file, and never a
// byte past the last one used.
TEST(TexFile, RowsReadIntoALockedLevel)
{
    std::string file(20, '\0');
    for (int i = 0; i < 20; ++i)
        file[i] = (char)(i + 1);
    DTexLevel level{4, 5, 0};  // 4 rows of 5 bytes at offset 0
    struct Case {
        uint32_t rows, bytes, pitch;
        size_t reads;
        uint32_t readBytes;
    } cases[] = {
        {4, 5, 5, 1, 20},   // as in the file: straight in
        {4, 5, 8, 1, 20},   // wider pitch: through the scratch block
        {4, 3, 4, 1, 18},   // narrower rows: the last one only as far as used
        {2, 5, 5, 1, 10},   // fewer rows
        {9, 9, 9, 1, 20},   // never more than the level holds
        {0, 5, 5, 0, 0},
    };
    for (const Case& c : cases) {
        CountingSource source(file);
        DTexBuffer scratch;
        std::vector<uint8_t> to(64, 0xEE);
        ASSERT_TRUE(TexReadRows(source, level, c.rows, c.bytes, to.data(), c.pitch, &scratch)) << c.pitch;
        ASSERT_EQ(source.Reads.size(), c.reads) << c.rows << " " << c.bytes << " " << c.pitch;
        if (c.reads)
            EXPECT_EQ(source.Reads[0].second, c.readBytes);
        uint32_t rows = c.rows < 4 ? c.rows : 4, bytes = c.bytes < 5 ? c.bytes : 5;
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t b = 0; b < c.pitch && r * c.pitch + b < to.size(); ++b) {
                uint8_t want = r < rows && b < bytes ? (uint8_t)(r * 5 + b + 1) : 0xEE;
                EXPECT_EQ(to[r * c.pitch + b], want) << "row " << r << " byte " << b << " pitch " << c.pitch;
            }
    }
    // A level whose rows the source cannot give fails.
    std::string cut = file.substr(0, 19);
    CountingSource shortSource(cut);
    DTexBuffer scratch;
    std::vector<uint8_t> to(64);
    EXPECT_FALSE(TexReadRows(shortSource, level, 4, 5, to.data(), 5, &scratch));
    EXPECT_FALSE(TexReadRows(shortSource, level, 4, 5, to.data(), 8, &scratch));
}

// A scrambled archive member read piece by piece: what it reads back is the
// member, sought anywhere in it, and nothing past its end (the next
// member's bytes follow it in the archive); the bytes read are counted.
TEST(TexFile, FileSourceReadsAMemberAndStopsAtItsEnd)
{
    std::string file = WriteTexFile(8, 4, {Argb8x4()}, "glyphs");
    std::string folder = HsScratchFolder("texsource") + HsSep();
    ASSERT_TRUE(HsWriteFile(folder + "orvik_00.dat", HsArchive({{"t.tex", file}, {"after.bin", "following"}})));
    DFileSystem* fs = MountFileSystem(folder.c_str(), "");
    ASSERT_TRUE(fs);
    DFile* f = fs->Open("t.tex");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->Size, file.size());
    DTexFileSource source(f);
    char piece[8];
    ASSERT_TRUE(source.ReadAt(file.size() - 6, piece, 6));
    EXPECT_EQ(std::string(piece, 6), "glyphs");
    ASSERT_TRUE(source.ReadAt(0, piece, 8));
    EXPECT_EQ(std::string(piece, 8), "TEX1999C");
    ASSERT_TRUE(source.ReadAt(11, piece, 2));
    EXPECT_EQ(piece[0], 8);
    EXPECT_EQ(source.BytesRead, 16u);
    EXPECT_FALSE(source.ReadAt(file.size() - 5, piece, 6));
    EXPECT_FALSE(source.ReadAt(file.size() + 1, piece, 0));
    EXPECT_EQ(source.BytesRead, 16u);
    CloseFile(f);
    delete fs;
}

TEST(TexFile, FormatChoice)
{
    struct Case {
        const char* name;
        std::vector<int> stored;
        std::vector<int> supported;
        const DTexPixForm* table;
        int expected;
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Case cases[] = {
        {"only DXT1", {TPF_DXT1}, all, TexPixForms, TPF_DXT1},
        {"only DXT1, unsupported", {TPF_DXT1}, {TPF_A8R8G8B8, TPF_DXT3}, TexPixForms, -1},
        {"only V8U8 is never chosen", {TPF_V8U8}, all, TexPixForms, -1},
        {"P8 before A8R8G8B8", {TPF_A8R8G8B8, TPF_P8}, all, TexPixForms, TPF_P8},
        {"A8R8G8B8 when P8 is unsupported", {TPF_A8R8G8B8, TPF_P8}, {TPF_A8R8G8B8}, TexPixForms,
         TPF_A8R8G8B8},
        {"32 bits before 16", {TPF_R5G6B5, TPF_X8R8G8B8}, all, TexPixForms, TPF_X8R8G8B8},
        {"16 bits before blocks", {TPF_DXT5, TPF_A4R4G4B4}, all, TexPixForms, TPF_A4R4G4B4},
        {"table order within a width", {TPF_A8R8G8B8, TPF_X8R8G8B8}, all, TexPixForms, TPF_X8R8G8B8},
        {"64 bits are never chosen", {TPF_A16B16G16R16F, TPF_A16B16G16R16}, all, TexPixForms, -1},
        {"empty Direct3D 8 slots", {TPF_A32B32G32R32F}, all, TexPixForms8, -1},
        {"Direct3D 8 DXT3", {TPF_A32B32G32R32F, TPF_DXT3}, all, TexPixForms8, TPF_DXT3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DTexHeader header;
        std::memset(&header, 0, sizeof header);
        header.Width = header.Height = 4;
        for (int slot : c.stored) {
            header.Slots[slot].Offset = 103;
            header.Slots[slot].Levels = 1;
        }
        bool supported[TEX_SLOTS] = {};
        for (int slot : c.supported)
            supported[slot] = true;
        EXPECT_EQ(TexChooseFileFormat(header, c.table, supported), c.expected);
    }
}

TEST(TexFile, Layouts)
{
    EXPECT_EQ(TexNextPow2(1), 4u);
    EXPECT_EQ(TexNextPow2(5), 8u);
    EXPECT_EQ(TexNextPow2(256), 256u);
    EXPECT_EQ(TexNextPow2(100), 128u);
    EXPECT_EQ(TexFullChain(128, 64), 8);
    EXPECT_EQ(TexFullChain(4, 4), 3);
    uint32_t rowSize, rows;
    TexLevelLayout(TexPixForms[TPF_DXT1], 128, 64, 0, &rowSize, &rows);
    EXPECT_EQ(rowSize, 32u * 8u);
    EXPECT_EQ(rows, 16u);
    TexLevelLayout(TexPixForms[TPF_DXT3], 128, 64, 7, &rowSize, &rows);
    EXPECT_EQ(rowSize, 16u);
    EXPECT_EQ(rows, 1u);
    TexLevelLayout(TexPixForms[TPF_R5G6B5], 128, 64, 6, &rowSize, &rows);
    EXPECT_EQ(rowSize, 4u);
    EXPECT_EQ(rows, 1u);
}

TEST(TexFile, ScreenQuadClipping)
{
    // 100 x 100 quad at (-50, 20) over texels 0..64: clipped to x >= 0 and
    // y < 80 on a 200 x 80 rectangle.
    DTexQuad q = {-50, 20, 50, 120, 0, 0, 64, 64};
    ASSERT_TRUE(TexClipQuad(&q, 0, 0, 200, 80));
    EXPECT_FLOAT_EQ(q.X0, 0);
    EXPECT_FLOAT_EQ(q.Tu0, 32);
    EXPECT_FLOAT_EQ(q.X1, 50);
    EXPECT_FLOAT_EQ(q.Tu1, 64);
    EXPECT_FLOAT_EQ(q.Y1, 80);
    EXPECT_FLOAT_EQ(q.Tv1, 64 * 0.6f);
    EXPECT_FLOAT_EQ(q.Y0, 20);
    // Wholly left of the rectangle: refused, untouched.
    DTexQuad left = {-90, 0, -10, 10, 0, 0, 1, 1};
    DTexQuad before = left;
    EXPECT_FALSE(TexClipQuad(&left, 0, 0, 100, 100));
    EXPECT_EQ(std::memcmp(&left, &before, sizeof left), 0);
    DTexQuad right = {100, 0, 120, 10, 0, 0, 1, 1};
    EXPECT_FALSE(TexClipQuad(&right, 0, 0, 100, 100));  // right <= x0
}

TEST(TexFile, FitToTheDevice)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        bool square;
        uint32_t maxW, maxH;
        int levels, reduce;
        bool ok;
        uint32_t tw, th;
        int reduceAfter;
    } cases[] = {
        {"100 x 60", 100, 60, false, 4096, 4096, 8, 0, true, 128, 64, 0},
        {"100 x 60 square", 100, 60, true, 4096, 4096, 8, 0, true, 128, 128, 0},
        {"2 x 2 keeps its only size", 2, 2, false, 4096, 4096, 3, 2, true, 4, 4, 0},
        {"8 x 8 reduced to 4 x 4, not below", 8, 8, false, 4096, 4096, 4, 2, true, 8, 8, 1},
        {"reduced to fit the largest size", 1024, 256, false, 256, 256, 11, 0, true, 1024, 256, 2},
        {"no level fits", 1024, 256, false, 256, 256, 2, 0, false, 1024, 256, 0},
        {"full chain (0) may reduce", 1024, 1024, false, 512, 512, 0, 0, true, 1024, 1024, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reduce = c.reduce;
        uint32_t tw = 0, th = 0;
        EXPECT_EQ(TexFitSize(c.w, c.h, c.square, c.maxW, c.maxH, c.levels, &reduce, &tw, &th), c.ok);
        EXPECT_EQ(tw, c.tw);
        EXPECT_EQ(th, c.th);
        if (c.ok) {
            EXPECT_EQ(reduce, c.reduceAfter);
        }
    }
    // Quality 0 skips two levels, 1 one, 2 none; a single level stays.
    EXPECT_EQ(TexMipReduce(0, 0, 8), 2);
    EXPECT_EQ(TexMipReduce(0, 1, 8), 1);
    EXPECT_EQ(TexMipReduce(0, 2, 8), 0);
    EXPECT_EQ(TexMipReduce(0, 0, 1), 0);
    EXPECT_EQ(TexMipReduce(1, 0, 8), 3);
}

} // namespace
