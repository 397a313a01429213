// The arithmetic of the environment cube and the shadow map, apart from
// any device so that it builds and is tested natively: the six cube face
// views, the box fit of the shadow projection, and the shadow map's fixed
// depth-range and texture bias matrices.
#pragma once

#include "dmath.h"

enum { CUBE_FACES = 6 };

// The look direction and up vector of cube face `face` (0..5: +X, -X, +Y,
// -Y, +Z, -Z), as the device lays the faces of a cube texture out.
DVector CubeFaceDirection(int face);
DVector CubeFaceUp(int face);
// The view of one face from the origin (a look-at along its direction).
DMatrix CubeFaceView(int face);

// The smallest extent the fit gives an axis: a caster flat on an axis (a
// plane seen edge-on, a single point) would otherwise divide by zero.  The
// extent is also held to a small share of the box's distance from the
// origin, so that it still separates two floats far out.
constexpr float SHADOW_MIN_EXTENT = 1e-3f;
constexpr float SHADOW_MIN_EXTENT_SHARE = 1e-5f;

// Maps the box [min, max] onto [-1, 1] on every axis: translation by -min,
// scaling by 2 / (max - min), translation by (-1, -1, -1).  An axis thinner
// than the minimum extent is widened about its centre first.
DMatrix BuildFitMatrix(DVector min, DVector max);

// Depth from [-1, 1] to [0, 1]: scaling (1, 1, 0.5), translation (0, 0, 0.5).
DMatrix ShadowDepthRangeMatrix();
// Projected space to texture space for a `width`-texel map: x and y from
// [-1, 1] to [0, 1] (y flipped) with the half-texel offset, depth scaled by
// `depthScale` and moved by `depthBias`.
DMatrix ShadowTexBiasMatrix(int width, float depthScale, float depthBias);
constexpr float SHADOW_DEPTH_SCALE = 1.0f;
constexpr float SHADOW_DEPTH_BIAS = -0.005f;
// The same in the units of a 24-bit depth texture, the map of the Direct3D 8
// program: 2^24 - 1 for the whole range and about 0.005 of it as the bias
// (the bias is this very float, not the nearer -83886.078125).
constexpr float SHADOW_DEPTH24_SCALE = 16777215.0f;
constexpr float SHADOW_DEPTH24_BIAS = -83886.0703125f;

// Grows [*min, *max] by the eight corners of the cube [-1, 1]^3 under
// `boxToView` (divided by w).  Returns the number of corners taken: a
// corner whose w is 0 or whose result is not finite is left out.
int FoldBoxCorners(const DMatrix& boxToView, DVector* min, DVector* max);
