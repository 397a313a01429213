// The planet's rules that need no device: which passes draw it, the light
// and view vectors of its highlight, where its atmosphere disc stands, and
// the disc's geometry.  The planet object itself (vplanet.h) draws with
// them.
//
// Degenerate views are guarded: a view exactly opposite the light has no
// half-vector, a camera at the planet's centre or a zero light direction
// has no direction, and a camera straight above a pole makes the disc's
// "up" parallel to its view; each takes a fallback direction instead of a
// zero-length vector, so that the matrices stay finite.
#pragma once

#include "dmath.h"

#include <cstdint>

enum : int {
    PLANET_GLOW_RINGS = 20,
    PLANET_GLOW_SEGMENTS = 50,
    PLANET_GLOW_VERTICES = PLANET_GLOW_RINGS * PLANET_GLOW_SEGMENTS,       // 1000
    PLANET_GLOW_TRIANGLES = (PLANET_GLOW_RINGS - 1) * PLANET_GLOW_SEGMENTS * 2,  // 1900
};

// The disc's vertex: FVF XYZ | NORMAL | DIFFUSE | SPECULAR | TEX1 (0x1d2).
struct VGlowVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t Diffuse, Specular;
    float u, v;
};
static_assert(sizeof(VGlowVertex) == 40, "the glow vertex is 40 bytes");
enum : uint32_t { FVF_PLANET_GLOW = 0x1d2 };

// True for a colour that means "off": exactly (0, 0, 0, 1).
bool PlanetColorOff(const DColor& c);

// How one frame draws the planet.
struct VPlanetPasses {
    bool Shader;          // the bump shaders, one pass
    bool TwoLightShader;  // ... with vertex shader 11 and pixel shader 10
    int HighlightPasses;  // fixed function: 0, 1 or 2 (one per light)
    bool BlendColor;      // the colour pass twice (presets 14 and 1), else once unblended
    bool NightPass;       // fixed function: the night texture added
};
// `shaderLights` is how many shader lights the device selected (0 to 2).
// The highlight passes need a light to take their direction from.
VPlanetPasses ChoosePlanetPasses(bool hasBump, bool hasNight, int shaderLights, bool hasHighlight);

// The unit half-vector of the unit eye and light directions.  Opposite
// directions give a unit vector perpendicular to the eye (the highlight
// then sits on the silhouette); a zero eye or light direction takes the
// other one, and both zero give (0, 0, 1).
DVector PlanetHalfVector(DVector eye, DVector light);

// The texture matrix of the highlight: maps the sphere's unit directions
// so that the half-vector lands on (0.5, 0.5).  `invWorld` takes world
// space into the planet's object space; `towardsLight` is the world
// direction towards the light (minus the light's direction).
DMatrix PlanetSpecularMatrix(const DMatrix& invWorld, DVector cameraPosition, DVector towardsLight);

// The atmosphere disc's world matrix: it faces the camera, 1.1 radii from
// the centre towards it, sized to the silhouette.  False (and nothing to
// draw) when the camera is not outside the sphere (distance / radius at
// most 1) or the radius is not above 0.
bool PlanetGlowWorld(DVector planetPosition, DVector cameraPosition, float radius, float cameraDistance,
                     DMatrix* world);

// Fills the disc: PLANET_GLOW_VERTICES vertices and PLANET_GLOW_TRIANGLES x 3
// indices.
void BuildPlanetGlow(VGlowVertex* vertices, uint16_t* indices);
