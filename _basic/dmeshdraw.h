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
// The surface's material for one draw into `M` (its alpha scaled by the
// mesh's, the lamp level on its emission, diffuse and ambient removed in the
// glow target) and, where the pass sets blending, the alpha test, the blend
// preset and the texture on stage 0; the depth write in every pass.
DMeshBlend SetSurfaceBlend(const DMeshSurface* s, DTexture* t, bool textureAlpha, int passBits, bool glowPass,
                           DXMaterial* M);
// The fixed-function lit state of a surface: material, specular and the
// texture stages (self-illumination through the texture's alpha on stage 1
// when `selfLit`).
void SetFixedSurfaceState(const DMeshSurface* s, DTexture* t, const DXMaterial& M, bool blended, bool selfLit);
// The fixed state of the fixed-function mode that adds the camera-space
// reflection of the environment cube on stage 1.
void SetFixedEnvironmentModeState(const DMeshSurface* s);
// The surface's primitives from the bound buffers.
void DrawSurfacePrimitives(const DMeshSurface* s);
// The start of a group draw: binds the buffers, the shader transforms when
// `*shader` (lit and ShaderDrawing) or the vertex format of a second unlit
// draw, and keeps the caller's depth write.  False when the group has no
// vertex buffer and draws nothing.
bool BeginGroupDraw(DMeshLod* lod, bool lit, bool second, bool* shader);
