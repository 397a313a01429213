// The planet: a scene object that shows a planet from one colour image.
//
// A lit, textured sphere (the mesh object's own procedural sphere, drawn
// only by the planet: its one item is switched off) with an optional bump
// map, night-side lights from name + "__night" and a highlight projected
// from "fx\specular", surrounded by an atmosphere disc that always faces
// the camera.  With a bump map and one shader light everything draws in
// one shader pass; otherwise fixed-function passes: highlight (one per
// light), colour, night.  The pass choice and the vectors are in
// vplanetrules.h.
//
// The browser writes Orientation and the three colours every frame; a
// colour of exactly (0, 0, 0, 1) switches the highlight or the glow off.
// Missing bump or night textures switch their passes off, a missing colour
// texture makes the planet invisible.
#pragma once

#include "smeshobject.h"
#include "vplanetrules.h"

struct DTexture;
struct DVertexBuffer;
struct DIndexBuffer;
struct DLight;

struct VPlanet : SMeshObject {
    float PlanetRadius;
    DColor SurfaceColor;
    DColor SpecularColor;
    DColor AtmosphereColor;
    DMatrix Orientation;
    DMesh* HighlightSphere;
    DTexture* SpecularTexture;
    DTexture* ColorTexture;
    DTexture* BumpTexture;
    DTexture* NightTexture;
    int32_t GlowVertexCount, GlowTriangleCount;
    DVertexBuffer* GlowV;
    DIndexBuffer* GlowI;

    using SMeshObject::Init;
    ~VPlanet() override;
    void Update(float dt) override;
    void OnTransformChanged() override {}
    void Draw() override;

    // Builds both spheres and the glow, looks up the textures ("fx\specular",
    // name, name + "__bump", name + "__night") and sets the defaults.  False
    // only when the spheres or the glow buffers cannot be made.
    bool Init(SScene* scene, const char* name);
    void BuildGlow();
    DMatrix GetSpecularMatrix(DVector lightDirection);
    void DrawGlow();
};

// What the loader calls: a new planet initialised in the scene with its
// tree (SObject::InitTree); null, and nothing left, when that fails.
VPlanet* CreatePlanetObject(SScene* scene, const char* name);
// Deletes a planet made by CreatePlanetObject (null is fine).
void DeletePlanetObject(VPlanet* planet);
