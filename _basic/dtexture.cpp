// DTexture (see dtexture.h): loading a .tex file into a Direct3D texture,
// DS's texture cache and the screen quad.
#include "dtexture.h"

#include "dfile.h"

#include <cstring>
#include <new>

static DTextureCache* Cache(DSpace* ds)
{
    if (!ds->TextureCache)
        ds->TextureCache = new DTextureCache;
    DASSERT(ds->TextureCache);
    return ds->TextureCache;
}

DTextureResolveFn TextureResolveHook;
DTextureRefusedFn TextureRefusedHook;

// Every unused texture and mesh goes, then the device drops its managed
// copies.
void FlushTextureCaches(DSpace* ds)
{
    int textureBudget = ds->TextureBudget, meshBudget = ds->MeshBudget;
    ds->TextureBudget = ds->MeshBudget = 0;
    ds->TrimCaches();
    ds->TextureBudget = textureBudget;
    ds->MeshBudget = meshBudget;
    if (ds->Device) {
#if defined(HS_D3D9)
        ds->Device->EvictManagedResources();
#else
        ds->Device->ResourceManagerDiscardBytes(0);
#endif
    }
}

void DestroyTextureCache(DSpace* ds)
{
    DTextureCache* cache = ds->TextureCache;
    if (!cache)
        return;
    for (DTexture* t = cache->List.head, *next; t; t = next) {
        next = t->next;
        if (t->Name[0] && t->UseCount == 0) {
            delete t;  // unlinks itself and its name
            continue;
        }
        cache->List.Remove(t);
        if (t->Counted)
            ds->TextureTotal -= t->MemorySize;
        t->Counted = false;
        t->DS = nullptr;
    }
    delete cache;
    ds->TextureCache = nullptr;
}

namespace {

// Joins DS's list at the most recently used end with one use.
void Bind(DTexture* t, DSpace* ds)
{
    t->DS = ds;
    Cache(ds)->List.AddTail(t);
    t->UseCount = 1;
    if (!ds->FlushCachesHook)
        ds->FlushCachesHook = FlushTextureCaches;
}

} // namespace

DTexture::~DTexture()
{
    delete Quad;
    if (Texture)
        Texture->Release();
    delete[] ExtraData;
    if (!DS || Detached)
        return;
    if (Counted)
        DS->TextureTotal -= MemorySize;
    DTextureCache* cache = DS->TextureCache;
    if (Name[0]) {
        auto it = cache->Map.find(DNameKey::Borrow(Name));
        if (it != cache->Map.end() && it->second == this)
            cache->Map.erase(it);
    }
    cache->List.Remove(this);
}

DTexture* DSpace::GetTexture(const char* name)
{
    if (!name)
        return nullptr;
    if (TextureResolver && TextureResolveHook && DStrICmp(name, "fx\\illum_map") != 0 &&
        DStrICmp(name, "fx\\specular") != 0)
        return TextureResolveHook(TextureResolver, name);
    std::map<DNameKey, DTexture*>& names = Cache(this)->Map;
    auto it = names.find(DNameKey::Borrow(name));
    DTexture* t;
    if (it != names.end() && it->second) {
        t = it->second;
        t->AddRef();
    } else {
        t = DTexture::CreateFromFile(this, name, ManagedPool ? 1 : 0);
        // The load may have trimmed other textures; their entries go, this
        // one's iterator stays valid.
        if (it != names.end())
            it->second = t;
        else
            names.emplace(DNameKey::Copy(name), t);
    }
    if (t && t->Texture)
        t->Texture->PreLoad();
    return t;
}

// Walks from the least recently used end while the total is above the
// budget; the total is kept up to date by every load and destruction, so a
// trim under budget costs nothing however many textures are cached.
// Meshes go first, so that textures whose last users were the meshes freed
// can go in the same pass.
void DSpace::TrimCaches()
{
    DTexture* next;
    if (TrimMeshesHook)
        TrimMeshesHook(this);
    if (!TextureCache)
        return;
    for (DTexture* t = TextureCache->List.head; t && TextureTotal > TextureBudget; t = next) {
        next = t->next;
        if (t->UseCount == 0)
            delete t;
    }
}

DTexture* DTexture::CreateFromFile(DSpace* ds, const char* name, int pool)
{
    DTexture* t = new DTexture;
    if (t && !t->LoadFile(ds, name, pool)) {
        delete t;
        t = nullptr;
    }
    return t;
}

DTexture* DTexture::CreateEmpty(DSpace* ds, int width, int height, int formatIndex, D3DPOOL pool,
                                DWORD usage, bool mipChain)
{
    DTexture* t = new DTexture;
    if (t && !t->InitEmpty(ds, width, height, formatIndex, pool, usage, mipChain)) {
        delete t;
        t = nullptr;
    }
    return t;
}

void DTexture::Detach()
{
    if (Detached)
        return;
    Detached = true;
    if (!DS || !DS->TextureCache)
        return;
    if (Counted)
        DS->TextureTotal -= MemorySize;
    Counted = false;
    DTextureCache* cache = DS->TextureCache;
    if (Name[0]) {
        auto it = cache->Map.find(DNameKey::Borrow(Name));
        if (it != cache->Map.end() && it->second == this)
            cache->Map.erase(it);
    }
    cache->List.Remove(this);
}

void DTexture::AddRef()
{
    if (DS && !Detached) {
        DS->TextureCache->List.Remove(this);
        DS->TextureCache->List.AddTail(this);
    }
    ++UseCount;
}

// A file texture whose device object is gone has no cache left to free it:
// its last release does.
int DTexture::Release()
{
    if (UseCount > 0)
        --UseCount;
    int left = UseCount;
    if (left == 0 && !DS && Name[0])
        delete this;
    return left;
}

void DTexture::SetToStage(DWORD stage)
{
    if (DS)
        DS->SetTexture(stage, Texture);
}

bool DTexture::LoadFile(DSpace* ds, const char* name, int pool)
{
    if (!name || !*name)
        return false;
    Bind(this, ds);
    if (!DStrCopy(Name, sizeof Name, name))
        return false;

    // Through the file system, read in place: the header, the level heads
    // of the chosen format and the levels that are loaded, nothing else.
    char file[TEXTURE_NAME];
    if (!FileSystem || !DStrCopy(file, sizeof file, name) || !DStrAppend(file, sizeof file, ".tex"))
        return false;
    DFile* f = FileSystem->Open(file, ds->TexturePath, false, false, nullptr, false);
    if (!f)
        return false;
    DTexFileSource source(f);
    bool ok = ReadTex(source, f->Size, pool);
    CloseFile(f);
    return ok;
}

bool DTexture::LoadFrom(DSpace* ds, const char* name, DTexSource& source, uint64_t size, int pool)
{
    if (!name || !*name)
        return false;
    Bind(this, ds);
    return DStrCopy(Name, sizeof Name, name) && ReadTex(source, size, pool);
}

bool DTexture::ReadTex(DTexSource& source, uint64_t size, int pool)
{
    // Every offset and count is checked against the real size before the
    // device is touched; the levels are then read straight into the locks.
    uint8_t head[TEX_HEADER_SIZE];
    DTexHeader header;
    if (size < TEX_HEADER_SIZE || !source.ReadAt(0, head, sizeof head) ||
        !TexReadHeader(head, sizeof head, &header))
        return false;
    Width = header.Width;
    Height = header.Height;
    FormatIndex = TexChooseFileFormat(header, TexPixForms, DS->Supported);
    DTexLevel levels[TEX_MAX_LEVELS];
    if (FormatIndex < 0 || !TexWalkSlot(source, size, header, TexPixForms, FormatIndex, levels) ||
        !TexCheckAux(size, header))
        return false;
    LevelCount = header.Slots[FormatIndex].Levels;
    MipReduce = TexMipReduce(DS->MipReduceBase, DS->TexQuality, LevelCount);
    if (!FitToDevice(pool == 0 ? D3DPOOL_SYSTEMMEM : (D3DPOOL)pool, 0))
        return false;
    if ((int)Texture->GetLevelCount() < LevelCount - MipReduce)
        return false;

    const DTexPixForm& form = TexPixForms[FormatIndex];
    DTexBuffer scratch;
    for (int i = MipReduce; i < LevelCount; ++i) {
        D3DSURFACE_DESC dsc;
        D3DLOCKED_RECT lr;
        DXCHECK(Texture->GetLevelDesc(i - MipReduce, &dsc));
        DXCHECK(Texture->LockRect(i - MipReduce, &lr, NULL, 0));
        // What the locked level holds bounds what is copied into it.
        uint32_t rowBytes, rowsThere;
        TexLevelLayout(form, dsc.Width, dsc.Height, 0, &rowBytes, &rowsThere);
        if (lr.Pitch > 0 && rowBytes > (uint32_t)lr.Pitch)
            rowBytes = (uint32_t)lr.Pitch;
        uint32_t rows = levels[i].Rows < rowsThere ? levels[i].Rows : rowsThere;
        bool read = lr.Pitch > 0 && TexReadRows(source, levels[i], rows, rowBytes, static_cast<uint8_t*>(lr.pBits),
                                                (size_t)lr.Pitch, &scratch);
        DXCHECK(Texture->UnlockRect(i - MipReduce));
        if (!read)
            return false;
        MemorySize += (int)(levels[i].Rows * (uint32_t)lr.Pitch);
    }

    if (pool == 0) {
        DXTexture* system = Texture;
        Texture = nullptr;
        if (!CreateD3DTexture(D3DPOOL_DEFAULT, 0)) {
            system->Release();
            return false;
        }
        DXCHECK(DS->Device->UpdateTexture(system, Texture));
        system->Release();
    }

    if (header.AuxOffset != 0 && header.AuxSize != 0) {
        ExtraData = new (std::nothrow) uint8_t[header.AuxSize];
        if (!ExtraData || !source.ReadAt(header.AuxOffset, ExtraData, header.AuxSize))
            return false;
        ExtraSize = (int)header.AuxSize;
    }
    DS->TextureTotal += MemorySize;
    Counted = true;
    DS->TrimCaches();
    DS->ResourcesChanged = true;
    LoadingTick();
    return true;
}

bool DTexture::InitEmpty(DSpace* ds, int width, int height, int formatIndex, D3DPOOL pool, DWORD usage,
                         bool mipChain)
{
    Bind(this, ds);
    Width = width;
    Height = height;
    FormatIndex = formatIndex;
    LevelCount = mipChain ? 0 : 1;
    return FitToDevice(pool, usage);
}

bool DTexture::FitToDevice(D3DPOOL pool, DWORD usage)
{
    if (FormatIndex != TEX_DISPLAY_FORMAT &&
        (FormatIndex < 0 || FormatIndex >= TEX_SLOTS || !DS->Supported[FormatIndex]))
        return false;
    if (Width < 1 || Height < 1)
        return false;
    uint32_t tw, th;
    int reduce = MipReduce;
    if (!TexFitSize((uint32_t)Width, (uint32_t)Height, DS->SquareOnly, (uint32_t)DS->MaxTextureWidth,
                    (uint32_t)DS->MaxTextureHeight, LevelCount, &reduce, &tw, &th))
        return false;
    TexWidth = (int)tw;
    TexHeight = (int)th;
    MipReduce = reduce;
    return CreateD3DTexture(pool, usage);
}

bool DTexture::CreateD3DTexture(D3DPOOL pool, DWORD usage)
{
    D3DFORMAT format = FormatIndex == TEX_DISPLAY_FORMAT ? DS->DisplayFormat
                                                         : (D3DFORMAT)TexPixForms[FormatIndex].Format;
    UINT levels = LevelCount == 0 ? 0 : (UINT)(LevelCount - MipReduce);
    // Out of video memory is retried inside DS; any other refusal (a size
    // or format this device will not make) fails the texture, not the
    // program: the sizes come from files.
    HRESULT hr = DS->CreateTexture((UINT)(TexWidth >> MipReduce), (UINT)(TexHeight >> MipReduce), levels, usage,
                                   format, pool, &Texture);
    if (FAILED(hr)) {
        Texture = nullptr;
        return false;
    }
    return true;
}

// ---- screen quad --------------------------------------------------------------------

namespace {

struct ScreenVertex {  // FVF 0x144: x, y, z, rhw, colour, u, v
    float X, Y, Z, Rhw;
    D3DCOLOR Colour;
    float U, V;
};
static_assert(sizeof(ScreenVertex) == 28, "screen vertex is 28 bytes");

enum : DWORD { SCREEN_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 };

} // namespace

void DTexture::SetScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, const RECT* clip,
                             float tu0, float tv0, float tu1, float tv1, const float* depth)
{
    QuadDepth = depth != nullptr;
    DTexQuad q = {x0, y0, x1, y1, tu0, tv0, tu1 < 0 ? (float)Width : tu1, tv1 < 0 ? (float)Height : tv1};
    if (clip && !TexClipQuad(&q, (int)clip->left, (int)clip->top, (int)clip->right, (int)clip->bottom))
        return;
    if (!Quad)
        Quad = DDynVertexBuffer::Create(DS, 4, SCREEN_FVF, sizeof(ScreenVertex), false, true, true, true);
    if (!Quad || TexWidth < 1 || TexHeight < 1)
        return;
    ScreenVertex* v = static_cast<ScreenVertex*>(Quad->LockRange(0, 4));
    if (!v)
        return;
    float z = depth ? *depth : 0.0f, sw = (float)TexWidth, sh = (float)TexHeight;
    const float corners[4][4] = {{q.X0, q.Y1, q.Tu0, q.Tv1},
                                 {q.X0, q.Y0, q.Tu0, q.Tv0},
                                 {q.X1, q.Y1, q.Tu1, q.Tv1},
                                 {q.X1, q.Y0, q.Tu1, q.Tv0}};
    for (int i = 0; i < 4; ++i)
        v[i] = ScreenVertex{corners[i][0], corners[i][1], z, 1.0f, colour, corners[i][2] / sw, corners[i][3] / sh};
    Quad->Unlock();
}

void DTexture::DrawScreenQuad()
{
    if (!Quad || !Quad->Buffer)
        return;
    DS->SetTexture(0, Texture);
    if (QuadDepth)
        DS->SetZBuffer(true, true);
    DS->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    DS->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    DS->SetPixelShader(-1);
    DS->SetFVF(SCREEN_FVF);
    DS->SetStreamSource(0, Quad->Buffer, sizeof(ScreenVertex));
    // DS's draw counts the two triangles in its statistics.
    DS->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    if (QuadDepth)
        DS->SetZBuffer(false, false);
    DS->DisableStage(0);
}
