// Direct3D 9: nothing to measure (see sshadowunits.h).
#include "sshadowunits.h"

SShadowUnits MeasureShadowUnits(DSpace*, DXTexture*, DXSurface*, DXSurface*) { return SHADOW_UNITS_UNKNOWN; }
