// The helpers shared by the surface and group draws of both back ends
// (dmeshdraw.cpp); the draws themselves are in dmeshdraw9.cpp and
// d3d8/dmeshdraw8.cpp.
#pragma once

#include "dmesh.h"
#include "dspace.h"

// Shaders draw a lit mesh when the device has shader model 1.1, the mesh
// is detailed and its vertices are the 56-byte mesh vertex.
bool ShaderDrawing(const DMesh* m);
// The surface's address modes U and V on `sampler`.
void SetSurfaceAddress(DWORD sampler, const DMeshSurface* s);
bool AnySpecular(const DXMaterial& m);
// Pixel constant c6: the self-illumination colour (colour scale x lamp
// level, its alpha) where the texture's alpha is low; 0 when blended.
void SetSelfIllumination(const DMeshSurface* s, bool blended);
