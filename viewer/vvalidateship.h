// The browser's ValidateMesh: the validation rules run on the shown ship
// object, with the findings in the log window and a VCannon made on every
// cannon place.
//
// Each cannon gets the browser's environment and shadow maps, casts a
// shadow, and grows the ship's bounds by its box under its local matrix.
//
// The booster flames and the blink lights are the ship object's own; a ship
// or boat then takes its flame settings: the engine's effect definition 200
// (ship) or 210 (boat), flame scale 1, emitting boosters on, thrust divisor
// 1 (without an engine the definition stays as it was).  The inscription
// texture is whatever the caller passes: the seam for the inscription
// rendered into a texture, which this module does not make.
#pragma once

#include "vcannon.h"
#include "vvalidate.h"

struct SShipMesh;

struct VLogWindow;

struct VShipValidation {
    VCannonOwner* Browser = nullptr;
    SShipMesh* Ship = nullptr;
    DMesh* CannonMeshes[CANNON_KINDS] = {nullptr, nullptr, nullptr};
    DTexture* Inscription = nullptr;
    SEnvMap* EnvMap = nullptr;
    SShadowMap* ShadowMap = nullptr;
    VLogWindow* Log = nullptr;  // null: the global LogWindow
};

VValidateResult ValidateShipObject(const VShipValidation& v);
