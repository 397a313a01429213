// The browser's ValidateMesh: the validation rules run on the shown ship
// object, with the findings in the log window and a VCannon made on every
// cannon place.
//
// Each cannon gets the browser's environment and shadow maps, casts a
// shadow, and grows the ship's bounds by its box under its local matrix.
//
// Seams while the ship object with decorations is not part of the program:
// the booster flames and blink lights are taken from the mesh the way that
// object builds them (ValidatePointBoosters, ValidateBlinkLightCount); the
// flame settings (definition 200 or 210, flame scale 1, emitting boosters on,
// thrust divisor 1) are left to the caller through the result's
// FlameDefinition; the inscription texture is whatever the caller passes
// (null until the inscription is rendered into a texture).
#pragma once

#include "vcannon.h"
#include "vvalidate.h"

struct VLogWindow;

struct VShipValidation {
    VCannonOwner* Browser = nullptr;
    SMeshObject* Ship = nullptr;
    DMesh* CannonMeshes[CANNON_KINDS] = {nullptr, nullptr, nullptr};
    DTexture* Inscription = nullptr;
    SEnvMap* EnvMap = nullptr;
    SShadowMap* ShadowMap = nullptr;
    VLogWindow* Log = nullptr;  // null: the global LogWindow
};

VValidateResult ValidateShipObject(const VShipValidation& v);
