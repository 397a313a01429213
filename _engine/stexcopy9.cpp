// The copy of a rendered target into a texture's levels through D3DX (see
// stexcopy.h).
#include "stexcopy.h"

#include <d3dx9.h>

bool CopyTargetToTexture(DSpace* ds, DXSurface* target, DXTexture* texture)
{
    DXSurface* s = nullptr;
    if (!target || !texture || FAILED(texture->GetSurfaceLevel(0, &s)) || !s)
        return false;
    bool ok = SUCCEEDED(D3DXLoadSurfaceFromSurface(s, nullptr, nullptr, target, nullptr, nullptr,
                                                   D3DX_FILTER_NONE, 0));
    s->Release();
    if (ok)
        D3DXFilterTexture(texture, nullptr, 0, D3DX_FILTER_BOX | D3DX_FILTER_DITHER);
    return ok;
}
