// The demo content: a small sample of the game's folder layout, written
// from nothing so that the viewer has something to open where no game data
// exists.  Opening its sources makes the viewer convert them, so the sample
// walks the artists' real road.
//
//   universe\consts.ini                 named constants
//   universe\engine\rendering.ini, sound.ini, efx.ini (the engine flames
//                                       200 and 210, the muzzle 195, hits)
//   universe\engine\particles\demo.prt  particle systems
//   fonts\ocr.tex, fonts\earth.tex      font pages from DejaVu fonts
//   textures\fx\...                     the illumination lookup (the two
//                                       lights' highlights), damage
//                                       decals, the shield's two layers, the
//                                       planets' highlight, the effects'
//                                       ring, the flare set's textures and
//                                       sprites
//   textures\starfields\...             the sky's mist (also the texture
//                                       view's backdrop) and star panels
//   textures\asteroids\...              the flare set's remaining sprites
//   art\scenes\                         what the browser lists: the ship and
//                                       boat scenes, two lone cannons, two
//                                       planets (with __night, __bump) and
//                                       two textures
//   art\obj\demo_ship.lwo, demo_boat.lwo  the scenes' objects
//   art\textures\*.tga                  their images with __lum, __bump,
//                                       __spec companions
//   mod_tools\viewer\obj\gun_*.lwo      the browser's three default cannons
//                                       (textures in mod_tools\viewer\textures)
//
// The ship follows the game's marker conventions, so its converted mesh
// passes the ship validation without a finding: blink lights, emitting
// main and aux booster pairs (double-sided marker surfaces), steering
// boosters on every side, two booster surfaces (main and aux nozzles),
// normal, siege and flak weapon slots, shield and engine angles, a dock
// with its door sequence ("dock0"), breaching points, an inscription plate
// and a looping "def" sequence (the radar).  Every polygon is textured with
// a cubic projection, so no check marker flags it.  The boat and the lone
// cannons pass their checks too.  The converter gives the meshes decal
// arrays for the damage decals ("fx\damage"); the shield's textures are
// "fx\ionize_A" and "fx\shgrid_A".
//
// Paths use '\' (the portable file layer accepts it natively too).
#pragma once

#include <string>

// Writes the demo below `root` (created when missing); the fonts are made
// from the TrueType files in `fontFolder`.  False with a message on the
// first failure.
bool MakeDemo(const std::string& root, const std::string& fontFolder, std::string* error);
