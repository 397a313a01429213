// The demo generator's pieces (see vdemo.h): the LightWave objects and
// scenes (vdemoobjects.cpp), the images and the engine's textures
// (vdemotextures.cpp).  Each piece only makes bytes and pixels; MakeDemo
// writes them below the demo's root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint32_t> VPixels;

// A file of the demo: its path below the root ('\' separators) and bytes.
struct VDemoFile {
    std::string Name;
    std::string Bytes;
};

// A picture: 0xAARRGGBB pixels, rows top-down; `Alpha` keeps the alpha
// channel (a 32-bit image), else it is written without.
struct VDemoPicture {
    std::string Name;  // below the root, without extension
    int Width, Height;
    VPixels Pixels;
    bool Alpha;
};

// The LightWave sources: the ship and boat scenes with their objects, the
// browser's three default cannons and the lone objects of the scenes
// folder.
std::vector<VDemoFile> DemoLightWaveFiles();

// The source images (.tga) that the objects and the planets name, with
// their companions.
std::vector<VDemoPicture> DemoImages();

// The engine's own textures, written as .tex: the illumination lookup, the
// damage decals, the shield's two layers, the sky's mist (the texture
// view's backdrop) and star panels, the planets' highlight, the effects'
// ring, the flare set's textures and animated sprites, and the texture
// files of the scenes folder.
std::vector<VDemoPicture> DemoTextures();

// Writes a picture as `path` + ".tex" with its mip chain, through an
// intermediate TGA next to it and the texture converter.
bool VWriteTexture(const std::string& path, const VDemoPicture& picture);
