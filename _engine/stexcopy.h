// The copy of a rendered target into a texture: level 0 takes the target's
// pixels, the lower levels are made from it by a box filter.  Direct3D 9
// does this through D3DX (stexcopy9.cpp); Direct3D 8 copies the rectangle
// on the device and filters the levels itself (d3d8/stexcopy8.cpp).
#pragma once

#include "dspace.h"

// The target and level 0 of the texture have the same size and format.
// False when the copy could not be made; the levels are then left as they
// were.
bool CopyTargetToTexture(DSpace* ds, DXSurface* target, DXTexture* texture);
