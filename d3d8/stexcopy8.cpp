// The copy of a rendered target into a texture's levels on Direct3D 8 (see
// stexcopy.h): the device copies the target into level 0 (CopyRects takes
// the same format on both sides), then each lower level is made on the CPU
// from the one above it.  Four-byte pixels are box filtered channel by
// channel over the 2 x 2 block they cover (a level that is one texel wide
// or high averages the two texels it has); two-byte pixels, whose channel
// layout depends on the format, take the block's first texel.
#include "stexcopy.h"

#include <cstdint>

namespace {

struct LockedLevel {
    DXTexture* Texture = nullptr;
    UINT Level = 0;
    D3DSURFACE_DESC Desc = {};
    D3DLOCKED_RECT Rect = {};
    bool Locked = false;

    bool Lock(DXTexture* texture, UINT level, DWORD flags)
    {
        Texture = texture;
        Level = level;
        Locked = SUCCEEDED(texture->GetLevelDesc(level, &Desc)) &&
                 SUCCEEDED(texture->LockRect(level, &Rect, nullptr, flags)) && Rect.pBits;
        return Locked;
    }
    ~LockedLevel()
    {
        if (Locked)
            Texture->UnlockRect(Level);
    }
    const uint8_t* Row(UINT y) const { return (const uint8_t*)Rect.pBits + (size_t)y * (size_t)Rect.Pitch; }
    uint8_t* Row(UINT y) { return (uint8_t*)Rect.pBits + (size_t)y * (size_t)Rect.Pitch; }
};

int BytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        return 2;
    default:
        return 0;
    }
}

// One level from the level above it.
bool FilterLevel(const LockedLevel& from, LockedLevel& to, int bytes)
{
    UINT fw = from.Desc.Width, fh = from.Desc.Height;
    for (UINT y = 0; y < to.Desc.Height; ++y) {
        UINT y0 = y * 2 < fh ? y * 2 : fh - 1;
        UINT y1 = y0 + 1 < fh ? y0 + 1 : y0;
        const uint8_t* r0 = from.Row(y0);
        const uint8_t* r1 = from.Row(y1);
        uint8_t* out = to.Row(y);
        for (UINT x = 0; x < to.Desc.Width; ++x) {
            UINT x0 = x * 2 < fw ? x * 2 : fw - 1;
            UINT x1 = x0 + 1 < fw ? x0 + 1 : x0;
            if (bytes == 4) {
                for (int c = 0; c < 4; ++c) {
                    unsigned sum = r0[x0 * 4 + c] + r0[x1 * 4 + c] + r1[x0 * 4 + c] + r1[x1 * 4 + c];
                    out[x * 4 + c] = (uint8_t)((sum + 2) / 4);
                }
            } else {
                out[x * 2] = r0[x0 * 2];
                out[x * 2 + 1] = r0[x0 * 2 + 1];
            }
        }
    }
    return true;
}

}  // namespace

bool CopyTargetToTexture(DSpace* ds, DXSurface* target, DXTexture* texture)
{
    if (!ds || !ds->Device || !target || !texture)
        return false;
    DXSurface* s = nullptr;
    if (FAILED(texture->GetSurfaceLevel(0, &s)) || !s)
        return false;
    bool ok = SUCCEEDED(ds->Device->CopyRects(target, nullptr, 0, s, nullptr));
    s->Release();
    if (!ok)
        return false;
    DWORD levels = texture->GetLevelCount();
    for (DWORD level = 1; level < levels; ++level) {
        LockedLevel from, to;
        if (!from.Lock(texture, level - 1, D3DLOCK_READONLY) || !to.Lock(texture, level, 0))
            break;
        int bytes = BytesPerPixel(from.Desc.Format);
        if (!bytes || from.Desc.Format != to.Desc.Format)
            break;
        FilterLevel(from, to, bytes);
    }
    return true;
}
