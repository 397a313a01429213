// GetCapsMask on Direct3D 8 (the reading itself is in dcaps.h).
#include <d3d8.h>

#include "dcaps.h"

uint32_t GetCapsMask(IDirect3D8* d3d, uint32_t adapter)
{
    return ReadCapsMask<D3DCAPS8>(d3d, adapter);
}
