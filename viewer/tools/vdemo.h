// The demo content: a small sample of the game's folder layout, written
// from nothing so that the viewer has something to open where no game data
// exists.  Opening its sources makes the viewer convert them, so the sample
// walks the artists' real road.
//
//   universe\consts.ini                 named constants
//   universe\engine\rendering.ini, sound.ini, efx.ini (a few effects)
//   universe\engine\particles\demo.prt  two particle systems
//   fonts\ocr.tex, fonts\earth.tex      font pages from DejaVu fonts
//   art\scenes\demo_ship.lws            the ship scene: hull and its distant
//   art\obj\demo_ship.lwo               level of detail, sequences, an animated null
//   art\textures\demo_hull*.tga         its image with __lum, __bump, __spec, and
//   art\textures\__inscription__.tga    the inscription plate's stand-in
//   mod_tools\viewer\obj\gun_*.lwo      the browser's three default cannons
//   art\planets\demo_planet.tga         a planet with __night and __bump
//
// The ship follows the game's marker conventions, so the converted mesh
// has what a ship is checked for: blink lights ("#blink#"), booster pairs
// ("#boosters#") and an engine surface ("@boosters"), weapon slots with two
// opposite cannon places ("#slot1#", flak "#slot10#"), shield and engine
// angles ("#angle14#" to "#angle17#"), a dock with its door sequence
// ("#dock0#", "#anim dock0 ...#") and breaching points ("#breach#").  The
// converter gives it decal arrays for damage decals, and the shield fits
// itself to its bounds.
//
// Paths use '\' (the portable file layer accepts it natively too).
#pragma once

#include <string>

// Writes the demo below `root` (created when missing); the fonts are made
// from the TrueType files in `fontFolder`.  False with a message on the
// first failure.
bool MakeDemo(const std::string& root, const std::string& fontFolder, std::string* error);
