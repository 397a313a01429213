// GetCapsMask on Direct3D 9 (the reading itself is in dcaps.h).
#include <d3d9.h>

#include "dcaps.h"

uint32_t GetCapsMask(IDirect3D9* d3d, uint32_t adapter)
{
    return ReadCapsMask<D3DCAPS9>(d3d, adapter);
}
