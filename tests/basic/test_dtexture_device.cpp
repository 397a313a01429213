// DTexture on a real Direct3D 9 device (Wine, Xvfb): .tex files from the
// test-side writer and from the converter load into textures whose locked
// levels hold the expected texels; the quality setting, the device's
// largest size and the square requirement skip or pad levels as they
// should; damaged files fail quietly (a fatal report would end this
// program); the default pool goes through a system-memory copy.
#include "dfile.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexconv.h"
#include "dtexture.h"
#include "hsdevice.h"
#include "hstest.h"
#include "imagefixtures.h"
#include "texfixtures.h"
#include "hstexture.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void PrintReport(const char* text, const char* caption, unsigned flags)
{
    fprintf(stderr, "%s: %s\n", caption, text);
}

// Level i of a square A8R8G8B8 chain: texel (x, y) = i << 24 | y << 8 | x.
std::string ArgbChain(int side, int levels)
{
    TexFormatSpec spec{TPF_A8R8G8B8, {}};
    for (int i = 0; i < levels; ++i) {
        int s = side >> i;
        spec.levels.push_back({(uint16_t)s, (uint16_t)(4 * s), 0});
    }
    std::string file = WriteTexFile((uint16_t)side, (uint16_t)side, {spec}, "extra!");
    size_t at = 103;
    for (int i = 0; i < levels; ++i) {
        int s = side >> i;
        at += 4;
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x, at += 4)
                Le32(file, at, (uint32_t)i << 24 | (uint32_t)y << 8 | (uint32_t)x);
    }
    return file;
}

struct TextureTest : ::testing::Test {
    static HWND Window;
    static DSpace* ds;
    std::string dir;

    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        Window = HsDeviceWindow("texture test", 200, 200);
        ds = new DSpace;
        DS = ds;
        ds->SettingsKey = "Software\\hullscope tests\\texture";
        ASSERT_TRUE(ds->Init(Window, 0, 64, 64, DM_WINDOW, true));
        // Loose files only: the textures are found through the search path.
        FileSystem = new DFileSystem;
        ASSERT_TRUE(FileSystem->Init(nullptr, nullptr));
    }
    static void TearDownTestSuite()
    {
        delete FileSystem;
        FileSystem = nullptr;
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
    void SetUp() override
    {
        dir = HsScratchFolder("texture") + "\\";
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, ("nowhere\\;" + dir).c_str());
        ds->TexQuality = 2;
        ds->MipReduceBase = 0;
    }
    static DWORD Texel(DTexture* t, UINT level, int x, int y) { return HsTexel(t, level, x, y); }
    static D3DSURFACE_DESC Desc(DTexture* t, UINT level) { return HsLevelDesc(t, level); }
};
HWND TextureTest::Window;
DSpace* TextureTest::ds;

TEST_F(TextureTest, QualitySkipsLargestLevels)
{
    ASSERT_TRUE(ds->Supported[TPF_A8R8G8B8]);
    HsWriteFile(dir + "chain.tex", ArgbChain(32, 6));
    struct Case {
        int quality, reduce;
    } cases[] = {{2, 0}, {1, 1}, {0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        ds->TexQuality = c.quality;
        DTexture* t = DTexture::CreateFromFile(ds, "chain", 1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->FormatIndex, TPF_A8R8G8B8);
        EXPECT_EQ(t->MipReduce, c.reduce);
        EXPECT_EQ(t->TexWidth, 32);
        EXPECT_EQ((int)t->Texture->GetLevelCount(), 6 - c.reduce);
        EXPECT_EQ(Desc(t, 0).Width, 32u >> c.reduce);
        // Level 0 of the texture is level `reduce` of the file.
        EXPECT_EQ(Texel(t, 0, 3, 5), (DWORD)c.reduce << 24 | 5 << 8 | 3);
        EXPECT_EQ(Texel(t, 1, 1, 2), (DWORD)(c.reduce + 1) << 24 | 2 << 8 | 1);
        EXPECT_EQ(std::string((const char*)t->ExtraData, (size_t)t->ExtraSize), "extra!");
        delete t;
    }
}

// Records every piece the loader reads of a file in memory.
struct RecordingSource : DTexSource {
    const std::string& Bytes;
    std::vector<std::pair<uint64_t, uint32_t>> Reads;
    explicit RecordingSource(const std::string& bytes) : Bytes(bytes) {}
    bool ReadAt(uint64_t offset, void* out, uint32_t n) override
    {
        Reads.push_back({offset, n});
        DTexMemorySource memory((const uint8_t*)Bytes.data(), Bytes.size());
        return memory.ReadAt(offset, out, n);
    }
    uint64_t Total() const
    {
        uint64_t n = 0;
        for (const auto& r : Reads)
            n += r.second;
        return n;
    }
    // Whether any read touches [from, to).
    bool Touches(uint64_t from, uint64_t to) const
    {
        for (const auto& r : Reads)
            if (r.first < to && r.first + r.second > from)
                return true;
        return false;
    }
};

// The loader reads the header, the level heads of the format it takes, the
// levels it keeps and the extra block, each once: not the levels the
// quality setting skips, not the other format's run.
TEST_F(TextureTest, LoadingReadsOnlyWhatItKeeps)
{
    const int side = 32, levels = 6;
    TexFormatSpec argb{TPF_A8R8G8B8, {}}, rgb565{TPF_R5G6B5, {}};
    for (int i = 0; i < levels; ++i) {
        int s = side >> i;
        argb.levels.push_back({(uint16_t)s, (uint16_t)(4 * s), 0});
        rgb565.levels.push_back({(uint16_t)s, (uint16_t)(2 * s), 0x77});
    }
    std::string file = WriteTexFile(side, side, {argb, rgb565}, "extra!");
    std::vector<size_t> dataAt;  // where each A8R8G8B8 level's rows start
    size_t at = 103;
    for (int i = 0; i < levels; ++i) {
        int s = side >> i;
        at += 4;
        dataAt.push_back(at);
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x, at += 4)
                Le32(file, at, (uint32_t)i << 24 | (uint32_t)y << 8 | (uint32_t)x);
    }
    const size_t otherRun = at, auxAt = file.size() - 6;

    struct Case {
        int quality, reduce;
    } cases[] = {{2, 0}, {1, 1}, {0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        ds->TexQuality = c.quality;
        RecordingSource source(file);
        DTexture* t = new DTexture;
        ASSERT_TRUE(t->LoadFrom(ds, "recorded", source, file.size(), 1));
        EXPECT_EQ(t->FormatIndex, TPF_A8R8G8B8);
        EXPECT_EQ(t->MipReduce, c.reduce);
        EXPECT_EQ(Texel(t, 0, 3, 5), (DWORD)c.reduce << 24 | 5 << 8 | 3);
        EXPECT_EQ(std::string((const char*)t->ExtraData, (size_t)t->ExtraSize), "extra!");
        uint64_t want = 103 + 4 * levels + 6;
        for (int i = c.reduce; i < levels; ++i)
            want += (uint64_t)(side >> i) * (side >> i) * 4;
        EXPECT_EQ(source.Total(), want);
        for (int i = 0; i < c.reduce; ++i) {
            size_t bytes = (size_t)(side >> i) * (side >> i) * 4;
            EXPECT_FALSE(source.Touches(dataAt[i], dataAt[i] + bytes)) << "level " << i;
        }
        EXPECT_FALSE(source.Touches(otherRun, auxAt));
        delete t;
    }
}

TEST_F(TextureTest, DeviceLimitsAndSquareTextures)
{
    HsWriteFile(dir + "chain.tex", ArgbChain(32, 6));
    const int maxWidth = ds->MaxTextureWidth;
    const bool squareOnly = ds->SquareOnly;
    ds->MaxTextureWidth = 8;
    DTexture* t = DTexture::CreateFromFile(ds, "chain", 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->MipReduce, 2);
    EXPECT_EQ(Texel(t, 0, 7, 7), 2u << 24 | 7 << 8 | 7);
    delete t;
    ds->MaxTextureWidth = maxWidth;

    // 8 x 4 in a square texture: 8 x 8, the lower rows untouched (zero).
    TexFormatSpec spec{TPF_A8R8G8B8, {{4, 32, 0x11}}};
    HsWriteFile(dir + "wide.tex", WriteTexFile(8, 4, {spec}));
    ds->SquareOnly = true;
    t = DTexture::CreateFromFile(ds, "wide", 1);
    ds->SquareOnly = squareOnly;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TexWidth, 8);
    EXPECT_EQ(t->TexHeight, 8);
    EXPECT_EQ(Texel(t, 0, 7, 3), 0x11111111u);
    EXPECT_EQ(Texel(t, 0, 7, 4), 0u);
    delete t;
}

TEST_F(TextureTest, BlockFilesAndFormatChoice)
{
    ASSERT_TRUE(ds->Supported[TPF_DXT1]);
    TexFormatSpec dxt{TPF_DXT1, {{2, 16, 0}, {1, 8, 0}, {1, 8, 0}, {1, 8, 0}}};
    std::string file = WriteTexFile(8, 8, {dxt});
    // Level 0 block 0: colour 0 white, all indices 0.
    Le16(file, 107, 0xFFFF);
    HsWriteFile(dir + "dxt.tex", file);
    DTexture* t = DTexture::CreateFromFile(ds, "dxt", 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->FormatIndex, TPF_DXT1);
    EXPECT_EQ(Desc(t, 0).Format, D3DFMT_DXT1);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->Texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(((const uint16_t*)lr.pBits)[0], 0xFFFF);
    t->Texture->UnlockRect(0);
    delete t;

    // Only a bump format stored: never loaded.
    HsWriteFile(dir + "bump.tex", WriteTexFile(4, 4, {{TPF_V8U8, {{4, 8, 0}}}}));
    EXPECT_EQ(DTexture::CreateFromFile(ds, "bump", 1), nullptr);
}

TEST_F(TextureTest, DamagedFilesFailQuietly)
{
    std::string good = ArgbChain(16, 5);
    std::string wrongMagic = good;
    wrongMagic[3] = '2';
    std::string tooManyRows = WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{9, 16, 0}}}});
    std::string auxOutside = good;
    Le32(auxOutside, 99, 0x7FFFFFFF);
    std::string farRun = good;
    Le32(farRun, 15 + 5 * TPF_A8R8G8B8, (uint32_t)good.size());
    std::string files[] = {good.substr(0, good.size() / 2), wrongMagic, tooManyRows, auxOutside, farRun,
                           good.substr(0, 50)};
    int i = 0;
    for (const std::string& f : files) {
        SCOPED_TRACE(i++);
        HsWriteFile(dir + "bad.tex", f);
        EXPECT_EQ(DTexture::CreateFromFile(ds, "bad", 1), nullptr);
    }
    EXPECT_EQ(DTexture::CreateFromFile(ds, "missing", 1), nullptr);
    EXPECT_EQ(DTexture::CreateFromFile(ds, "", 1), nullptr);
}

TEST_F(TextureTest, DefaultPoolGoesThroughSystemMemory)
{
    HsWriteFile(dir + "chain.tex", ArgbChain(16, 5));
    DTexture* t = DTexture::CreateFromFile(ds, "chain", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Desc(t, 0).Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(t->Texture->GetLevelCount(), 5u);
    EXPECT_GT(t->MemorySize, 16 * 64);
    delete t;
}

TEST_F(TextureTest, ConvertedImageLoadsAsItsSource)
{
    using namespace fixture;
    Pixels p = Make(20, 12, [](int x, int y) { return 0x80000000u | (uint32_t)(x * 12) << 16 | (uint32_t)(y * 20); });
    std::string image = dir + "src.tga";
    HsWriteFile(image, Tga(20, 12, p, 32));
    DTextureConverter conv;
    conv.Init(ds);
    ASSERT_TRUE(conv.Convert(image.c_str(), nullptr, 0, true, false));
    ASSERT_TRUE(conv.Save((dir + "src.tex").c_str(), false));
    DTexture* t = DTexture::CreateFromFile(ds, "src", 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width, 20);
    EXPECT_EQ(t->Height, 12);
    EXPECT_EQ(t->TexWidth, 32);
    EXPECT_EQ(t->TexHeight, 16);
    EXPECT_EQ(t->FormatIndex, TPF_A8R8G8B8);
    for (int y = 0; y < 12; y += 5)
        for (int x = 0; x < 20; x += 3)
            EXPECT_EQ(Texel(t, 0, x, y), p[(size_t)y * 20 + x]) << x << "," << y;
    EXPECT_EQ(Texel(t, 0, 25, 3), 0u);  // padding
    EXPECT_EQ(t->Texture->GetLevelCount(), 6u);
    delete t;
}

TEST_F(TextureTest, EmptyTextures)
{
    DTexture* t = DTexture::CreateEmpty(ds, 100, 60, TEX_DISPLAY_FORMAT, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                        false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Desc(t, 0).Width, 128u);
    EXPECT_EQ(Desc(t, 0).Height, 64u);
    EXPECT_EQ(Desc(t, 0).Format, ds->DisplayFormat);
    EXPECT_EQ(t->Texture->GetLevelCount(), 1u);
    delete t;
    t = DTexture::CreateEmpty(ds, 16, 16, TPF_A8R8G8B8, D3DPOOL_MANAGED, 0, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Texture->GetLevelCount(), 5u);
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(t->Release(), 0);  // never below 0
    delete t;
    EXPECT_EQ(DTexture::CreateEmpty(ds, 16, 16, TPF_V8U8 + 100, D3DPOOL_MANAGED, 0, false), nullptr);
}

// Clears the back buffer to black, draws the texture's quad, reads back.
std::vector<DWORD> DrawQuad(DSpace* ds, DTexture* t)
{
    EXPECT_EQ(ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(ds->Device->BeginScene(), D3D_OK);
    t->DrawScreenQuad();
    ds->Device->EndScene();
    return HsReadBackBuffer(ds);
}

TEST_F(TextureTest, ScreenQuadDrawsTheTexture)
{
    // 4 x 4 texels: (x, y) -> red 0x40 x, green 0x40 y, blue 0x80.
    TexFormatSpec spec{TPF_X8R8G8B8, {{4, 16, 0}}};
    std::string file = WriteTexFile(4, 4, {spec});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            Le32(file, 107 + (size_t)(y * 16 + x * 4), 0xFF000080u | (uint32_t)(0x40 * x) << 16 | (uint32_t)(0x40 * y) << 8);
    HsWriteFile(dir + "quad.tex", file);
    DTexture* t = DTexture::CreateFromFile(ds, "quad", 1);
    ASSERT_NE(t, nullptr);
    ds->SetBlendPreset(0);
    ds->SetFilter(0, D3DTEXF_POINT);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ds->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The quad covers 32 x 32 pixels from (8, 8); a clip rectangle cuts
    // its right half off, and the colour halves green.
    RECT clip = {0, 0, 24, 64};
    t->SetScreenQuad(8, 8, 40, 40, 0xFFFFFFFF, nullptr, 0, 0, -1, -1, nullptr);
    int triangles = ds->Stats.Triangles;
    std::vector<DWORD> px = DrawQuad(ds, t);
    EXPECT_EQ(ds->Stats.Triangles, triangles + 2);
    ASSERT_EQ(px.size(), 64u * 64u);
    auto at = [&](int x, int y) { return px[(size_t)y * 64 + x]; };
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx)
            EXPECT_EQ(at(8 + 8 * tx + 4, 8 + 8 * ty + 4), 0x000080u | (DWORD)(0x40 * tx) << 16 | (DWORD)(0x40 * ty) << 8)
                << tx << "," << ty;
    EXPECT_EQ(at(4, 4), 0u);
    EXPECT_EQ(at(44, 20), 0u);

    t->SetScreenQuad(8, 8, 40, 40, 0xFFFF80FF, &clip, 0, 0, -1, -1, nullptr);
    px = DrawQuad(ds, t);
    EXPECT_EQ(at(12, 36), 0x000080u | (DWORD)(0xC0 * 0x80 / 0xFF) << 8);  // texel (0, 3), green halved
    EXPECT_NEAR((int)((at(20, 12) >> 16) & 0xFF), 0x40, 1);                 // texel (1, 0)
    EXPECT_EQ(at(28, 12), 0u);                                               // clipped away
    // A quad wholly outside the clip rectangle leaves the previous one.
    RECT away = {100, 100, 200, 200};
    t->SetScreenQuad(0, 0, 10, 10, 0xFFFFFFFF, &away, 0, 0, -1, -1, nullptr);
    px = DrawQuad(ds, t);
    EXPECT_NE(at(12, 36), 0u);
    delete t;
}

// D3DX9 as an independent decoder: every fixture kind decodes to the same
// size, the same alpha classification and the same pixels (JPEG within the
// difference of two IDCTs).  Wine's D3DX reads no PPM, and it takes the
// fourth byte of a 32-bit BMP without an alpha mask as alpha, where this
// back end calls such a file X8R8G8B8: there only the colours are compared.
TEST_F(TextureTest, DecodersAgreeWithD3dx)
{
    using namespace fixture;
    const int w = 7, h = 5;
    Pixels p = Make(w, h, [](int x, int y) {
        return (uint32_t)(0x20 + 0x30 * y) << 24 | (uint32_t)(x * 0x25) << 16 | (uint32_t)(y * 0x33) << 8 |
               (uint32_t)(0x90 - x * 9);
    });
    // A smooth image for JPEG, where blocks of sharp steps ring.
    Pixels smooth = Make(16, 16, [](int x, int y) { return 0xFF000000u | (uint32_t)(x * 8) << 16 | (uint32_t)(y * 8) << 8 | 0x60; });
    std::string dxt5 = DdsHeader(8, 4, FourCC("DXT5"));
    {
        DImage image;
        image.Allocate(8, 4);
        for (int i = 0; i < 32; ++i)
            image.Pixels[i] = (uint32_t)(i * 8) << 24 | (uint32_t)(i * 5) << 16 | 0x3080;
        std::string blocks(32, '\0');
        ImageEncode(image, FMT_DXT5, false, reinterpret_cast<uint8_t*>(&blocks[0]));
        dxt5 += blocks;
    }
    struct Case {
        const char* name;
        std::string bytes;
        int tolerance;
        bool alpha;  // compare alpha too
    } cases[] = {
        {"bmp24", Bmp(w, h, p, 24), 0, true},
        {"bmp32", Bmp(w, h, p, 32), 0, false},
        {"bmp32 with alpha mask", Bmp(w, h, p, 32, true), 0, true},
        {"tga32", Tga(w, h, p, 32), 0, true},
        {"tga24", Tga(w, h, p, 24), 0, true},
        {"png rgba", Png(w, h, p, 4), 0, true},
        {"png rgb", Png(w, h, p, 3), 0, true},
        {"dds argb", DdsArgb(w, h, p), 0, true},
        {"dds dxt5", dxt5, 1, true},
        {"jpeg", Jpeg(16, 16, smooth, 95), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DImage mine;
        DImageInfo info;
        ASSERT_TRUE(ImageDecode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &mine, &info));
        D3DXIMAGE_INFO theirs;
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.bytes.data(), (UINT)c.bytes.size(), &theirs), D3D_OK);
        EXPECT_EQ((UINT)info.Width, theirs.Width);
        EXPECT_EQ((UINT)info.Height, theirs.Height);
        if (c.alpha) {
            EXPECT_EQ(info.Format == FMT_A8R8G8B8, theirs.Format == D3DFMT_A8R8G8B8) << theirs.Format;
        }
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(ds->CreateScratchSurface(theirs.Width, theirs.Height, D3DFMT_A8R8G8B8, &surface), D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, c.bytes.data(), (UINT)c.bytes.size(),
                                                  nullptr, D3DX_FILTER_NONE, 0, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        int worst = 0;
        for (int y = 0; y < mine.Height; ++y)
            for (int x = 0; x < mine.Width; ++x) {
                uint32_t a = mine.Row(y)[x], b = ((const uint32_t*)((const uint8_t*)lr.pBits + y * lr.Pitch))[x];
                for (int shift = 0; shift < (c.alpha ? 32 : 24); shift += 8) {
                    int d = abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF));
                    worst = d > worst ? d : worst;
                }
            }
        surface->UnlockRect();
        surface->Release();
        EXPECT_LE(worst, c.tolerance);
    }
}

DTexture* Sentinel(void* resolver, const char* name)
{
    ++*static_cast<int*>(resolver);
    return nullptr;
}

int Ticks;
void CountTick()
{
    ++Ticks;
}

TEST_F(TextureTest, NameCacheCountsUsesAndRetriesFailures)
{
    HsWriteFile(dir + "one.tex", ArgbChain(8, 4));
    Ticks = 0;
    LoadingTickHook = CountTick;
    DTexture* a = ds->GetTexture("one");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Ticks, 1);  // each load ticks once; a cache hit does not
    EXPECT_EQ(ds->GetTexture("missing"), nullptr);
    EXPECT_EQ(Ticks, 1);
    LoadingTickHook = nullptr;
    EXPECT_EQ(ds->GetTexture("ONE"), a);  // caseless
    EXPECT_EQ(a->UseCount, 2);
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(ds->GetTexture("one"), a);  // unused textures stay cached
    a->Release();

    // A failed load is remembered without a texture and tried again.
    EXPECT_EQ(ds->GetTexture("later"), nullptr);
    EXPECT_EQ(ds->TextureCache->Map.count(DNameKey::Borrow("later")), 1u);
    HsWriteFile(dir + "later.tex", ArgbChain(8, 4));
    DTexture* b = ds->GetTexture("later");
    ASSERT_NE(b, nullptr);
    b->Release();

    // While the viewer's loader resolves names, every name but the two
    // effect maps goes to it.
    int asked = 0;
    ds->TextureResolver = &asked;
    TextureResolveHook = Sentinel;
    CreateDirectoryA((dir + "fx").c_str(), nullptr);
    ASSERT_TRUE(HsWriteFile(dir + "fx\\illum_map.tex", ArgbChain(8, 4)));
    EXPECT_EQ(ds->GetTexture("one"), nullptr);
    EXPECT_EQ(asked, 1);
    DTexture* fx = ds->GetTexture("FX\\ILLUM_MAP");
    EXPECT_NE(fx, nullptr);
    EXPECT_EQ(asked, 1);
    ds->TextureResolver = nullptr;
    TextureResolveHook = nullptr;
    if (fx)
        fx->Release();
    ds->FlushCaches();
    EXPECT_EQ(ds->TextureCache->List.count, 0);
    EXPECT_EQ(ds->TextureTotal, 0);
    EXPECT_EQ(ds->TextureCache->Map.count(DNameKey::Borrow("one")), 0u);
}

TEST_F(TextureTest, TrimFreesLeastRecentlyUsedAndSkipsThoseInUse)
{
    ds->FlushCaches();
    const char* names[] = {"t0", "t1", "t2", "t3"};
    DTexture* t[4];
    for (int i = 0; i < 4; ++i) {
        HsWriteFile(dir + names[i] + ".tex", ArgbChain(16, 5));
        t[i] = ds->GetTexture(names[i]);
        ASSERT_NE(t[i], nullptr);
    }
    const int each = t[0]->MemorySize;
    EXPECT_EQ(ds->TextureTotal, 4 * each);
    // Order of use, oldest first: t1, t2 (both unused), t3, t0.
    ds->GetTexture("t0");
    t[0]->Release();
    t[1]->Release();
    t[2]->Release();
    const int budget = ds->TextureBudget;
    ds->TextureBudget = 3 * each;
    ds->TrimCaches();
    // One texture over budget: the oldest unused one, t1, goes.
    EXPECT_EQ(ds->TextureCache->Map.count(DNameKey::Borrow("t1")), 0u);
    EXPECT_EQ(ds->TextureCache->Map.count(DNameKey::Borrow("t2")), 1u);
    EXPECT_EQ(ds->TextureTotal, 3 * each);
    // Nothing unused is left after t2: in-use textures stay over budget.
    ds->TextureBudget = 0;
    ds->TrimCaches();
    EXPECT_EQ(ds->TextureCache->List.count, 2);
    EXPECT_EQ(ds->TextureCache->List.head, t[3]);
    EXPECT_EQ(ds->TextureCache->List.tail, t[0]);
    ds->TextureBudget = budget;
    t[0]->Release();
    t[0]->Release();
    t[3]->Release();
    ds->FlushCaches();
    EXPECT_EQ(ds->TextureCache->List.count, 0);
}

// The device object takes its texture cache along: an unused file texture
// is destroyed with it (its Direct3D texture is released), a texture still
// in use and an empty texture made for its owner forget the device, so the
// later release and destruction touch nothing of it; the file texture goes
// at its last release.
TEST(DeviceTeardown, CachedTexturesGoWithTheDeviceAndTheRestForgetIt)
{
    FatalBoxHook = PrintReport;
    Settings = DefaultSettings;
    HWND window = HsDeviceWindow("texture teardown", 200, 200);
    DSpace* ds = new DSpace;
    DS = ds;
    ds->SettingsKey = "Software\\hullscope tests\\texture";
    ASSERT_TRUE(ds->Init(window, 0, 64, 64, DM_WINDOW, true));
    FileSystem = new DFileSystem;
    ASSERT_TRUE(FileSystem->Init(nullptr, nullptr));
    std::string dir = HsScratchFolder("texteardown") + "\\";
    DStrCopy(ds->TexturePath, sizeof ds->TexturePath, dir.c_str());
    ds->TexQuality = 2;
    ASSERT_TRUE(HsWriteFile(dir + "unused.tex", ArgbChain(8, 4)));
    ASSERT_TRUE(HsWriteFile(dir + "held.tex", ArgbChain(8, 4)));

    DTexture* unused = ds->GetTexture("unused");
    DTexture* held = ds->GetTexture("held");
    DTexture* empty = DTexture::CreateEmpty(ds, 16, 16, TPF_A8R8G8B8, D3DPOOL_MANAGED, 0, false);
    ASSERT_TRUE(unused && held && empty);
    EXPECT_EQ(unused->Release(), 0);
    // Extra references on the Direct3D textures show when each is released.
    IDirect3DTexture9* unusedRaw = unused->Texture;
    IDirect3DTexture9* heldRaw = held->Texture;
    IDirect3DTexture9* emptyRaw = empty->Texture;
    for (IDirect3DTexture9* raw : {unusedRaw, heldRaw, emptyRaw})
        raw->AddRef();

    DS = nullptr;
    delete ds;
    EXPECT_EQ(unusedRaw->Release(), 0u);  // destroyed with the device
    EXPECT_EQ(held->DS, nullptr);
    EXPECT_EQ(empty->DS, nullptr);
    EXPECT_EQ(held->prev, nullptr);
    EXPECT_EQ(held->next, nullptr);
    held->AddRef();
    EXPECT_EQ(held->Release(), 1);
    EXPECT_EQ(heldRaw->Release(), 1u);  // still the held texture's
    EXPECT_EQ(held->Release(), 0);      // the last use frees it
    delete empty;
    EXPECT_EQ(emptyRaw->Release(), 0u);

    delete FileSystem;
    FileSystem = nullptr;
    DestroyWindow(window);
}

} // namespace

