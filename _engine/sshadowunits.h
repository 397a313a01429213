// The units a device compares a depth-texture shadow map in.  The texture
// bias matrix writes the light-space depth into the map's third coordinate,
// and the device compares it with the stored depth: drivers of the Direct3D
// 8 era in the 24-bit texture's integer units (0 to 2^24 - 1), others (Wine
// among them) in 0-to-1 units.  Direct3D 8 measures it once per device, on
// the map itself (d3d8/sshadowunits8.cpp); Direct3D 9 compares its float
// map in 0-to-1 units and measures nothing (sshadowunits9.cpp).
#pragma once

#include "dspace.h"

enum SShadowUnits {
    SHADOW_UNITS_UNKNOWN = 0,  // not measured: the back end's default holds
    SHADOW_UNITS_UNIT = 1,     // 0 to 1
    SHADOW_UNITS_DEPTH24 = 2,  // 0 to 2^24 - 1
};

// The units the device compares `map` in, with `targetC` and `targetZ` (its
// level 0) the colour and depth targets of the depth pass.  Leaves the map's
// depth cleared and the device's targets, viewport and the states it sets
// as it found them; unknown when the measurement cannot run or gives no
// clear answer.
SShadowUnits MeasureShadowUnits(DSpace* ds, DXTexture* map, DXSurface* targetC, DXSurface* targetZ);
