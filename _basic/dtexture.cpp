// DTexture (see dtexture.h): loading a .tex file into a Direct3D texture.
//
// The file is found along DS's texture search path ("a\;b\;...") on disk
// and read whole; the virtual file system takes this over once it exists.
#include "dtexture.h"

#include "dimage.h"

#include <cstring>
#include <new>

DTexture::~DTexture()
{
    if (Texture)
        Texture->Release();
    delete[] ExtraData;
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

void DTexture::AddRef() { ++UseCount; }

int DTexture::Release()
{
    if (UseCount > 0)
        --UseCount;
    return UseCount;
}

void DTexture::SetToStage(DWORD stage) { DS->SetTexture(stage, Texture); }

bool DTexture::LoadFile(DSpace* ds, const char* name, int pool)
{
    if (!name || !*name)
        return false;
    DS = ds;
    UseCount = 1;
    if (!DStrCopy(Name, sizeof Name, name))
        return false;

    // Each entry of the search path in turn, then the name as it is.
    const char* path = ds->TexturePath;
    for (;;) {
        const char* end = std::strchr(path, ';');
        size_t length = end ? (size_t)(end - path) : std::strlen(path);
        char file[TEXTURE_NAME];
        if (length < sizeof file) {
            std::memcpy(file, path, length);
            file[length] = 0;
            if (DStrAppend(file, sizeof file, name) && DStrAppend(file, sizeof file, ".tex")) {
                size_t size = 0;
                uint8_t* bytes = ImageReadFile(file, &size);
                if (bytes) {
                    bool ok = LoadMemory(bytes, size, pool);
                    delete[] bytes;
                    return ok;
                }
            }
        }
        if (!end)
            break;
        path = end + 1;
    }
    return false;
}

bool DTexture::LoadMemory(const uint8_t* data, size_t size, int pool)
{
    DTexHeader header;
    if (!TexReadHeader(data, size, &header))
        return false;
    Width = header.Width;
    Height = header.Height;
    FormatIndex = TexChooseFileFormat(header, TexPixForms, DS->Supported);
    DTexLevel levels[TEX_MAX_LEVELS];
    if (FormatIndex < 0 || !TexCheckSlot(data, size, header, TexPixForms, FormatIndex, levels) ||
        !TexCheckAux(size, header))
        return false;
    LevelCount = header.Slots[FormatIndex].Levels;
    MipReduce = TexMipReduce(DS->MipReduceBase, DS->TexQuality, LevelCount);
    if (!FitToDevice(pool == 0 ? D3DPOOL_SYSTEMMEM : (D3DPOOL)pool, 0))
        return false;
    if ((int)Texture->GetLevelCount() < LevelCount - MipReduce)
        return false;

    const DTexPixForm& form = TexPixForms[FormatIndex];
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
        uint32_t bytes = levels[i].RowSize < rowBytes ? levels[i].RowSize : rowBytes;
        const uint8_t* from = data + levels[i].DataOffset;
        uint8_t* to = static_cast<uint8_t*>(lr.pBits);
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(to + (size_t)row * lr.Pitch, from + (size_t)row * levels[i].RowSize, bytes);
        DXCHECK(Texture->UnlockRect(i - MipReduce));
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
        if (!ExtraData)
            return false;
        std::memcpy(ExtraData, data + header.AuxOffset, header.AuxSize);
        ExtraSize = (int)header.AuxSize;
    }
    DS->ResourcesChanged = true;
    return true;
}

bool DTexture::InitEmpty(DSpace* ds, int width, int height, int formatIndex, D3DPOOL pool, DWORD usage,
                         bool mipChain)
{
    DS = ds;
    UseCount = 1;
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
