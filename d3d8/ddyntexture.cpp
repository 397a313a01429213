// DDynTexture: a single-level managed texture whose size only grows, kept
// with its level-0 surface so that the flare renderer can copy samples of
// the frame buffer into it and read them on the CPU.
//
// Each dimension grows from its current value by whole steps, so sizes stay
// multiples of the steps; a dimension that is already large enough keeps
// its size.  Growth releases the old texture before making the new one and
// keeps no pixels.  A step must be positive (a zero step could never reach
// a larger request), so Create refuses any other.  The texture lives in the
// managed pool, which survives a reset: the record is no device resource.
//
// The failure reports name the calls as the module has always named them,
// with their fixed file and line.
#include "ddynres.h"

#include <climits>
#include <cstdint>

static const char* const DynResFile = "_basic\\ddynres.cpp";

bool IsFormat32Bit(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

DDynTexture* DDynTexture::Create(DSpace* ds, int stepW, int stepH, D3DFORMAT format)
{
    if (!ds || stepW <= 0 || stepH <= 0)
        return nullptr;
    DDynTexture* t = new DDynTexture;
    if (!t)
        return nullptr;
    t->DS = ds;
    t->Format = format ? format : ds->DisplayFormat;
    t->Is32Bit = IsFormat32Bit(t->Format);
    t->StepW = stepW;
    t->StepH = stepH;
    return t;
}

// The smallest size reached from `current` by whole steps that is at least
// `wanted`; false past INT_MAX.
static bool GrownSize(int current, int wanted, int step, int* out)
{
    if (current >= wanted) {
        *out = current;
        return true;
    }
    int64_t steps = ((int64_t)wanted - current + step - 1) / step;
    int64_t size = current + steps * step;
    if (size > INT_MAX)
        return false;
    *out = (int)size;
    return true;
}

bool DDynTexture::Reserve(int width, int height)
{
    if (Width >= width && Height >= height)
        return true;
    int bw, bh;
    if (!GrownSize(Width, width, StepW, &bw) || !GrownSize(Height, height, StepH, &bh))
        return false;
    Unlock();
    if (Surface)
        Surface->Release();
    Surface = nullptr;
    if (Texture)
        Texture->Release();
    Texture = nullptr;
    Width = 0;
    Height = 0;
    DXCheck(DS->CreateTexture(bw, bh, 1, 0, Format, D3DPOOL_MANAGED, &Texture),
            "DS->CreateTexture(bw, bh, 1, 0, Format, D3DPOOL_MANAGED, &Texture)", DynResFile, 229);
    DXCheck(Texture->GetSurfaceLevel(0, &Surface), "Texture->GetSurfaceLevel(0, &Surface)", DynResFile, 230);
    Width = bw;
    Height = bh;
    return true;
}

void* DDynTexture::Lock(int* pitch)
{
    if (!Bits) {
        D3DLOCKED_RECT LockedRect = {};
        DXCheck(Surface ? Surface->LockRect(&LockedRect, NULL, 0) : D3DERR_INVALIDCALL,
                "Surface->LockRect(&LockedRect, NULL, 0)", DynResFile, 240);
        Pitch = LockedRect.Pitch;
        Bits = LockedRect.pBits;
    }
    if (pitch)
        *pitch = Pitch;
    return Bits;
}

void DDynTexture::Unlock()
{
    if (Bits && Surface)
        Surface->UnlockRect();
    Bits = nullptr;
}

DDynTexture::~DDynTexture()
{
    Unlock();
    if (Surface)
        Surface->Release();
    if (Texture)
        Texture->Release();
}
