// DTexture: the engine's shared, counted texture, loaded from a .tex file
// (or created empty for render targets) into a Direct3D texture.
//
// Loading reads the header, checks the chosen format's run of levels
// against the file's real size with the portable checks of dtexfile.h
// (reading the level heads alone), fits the size to the device (powers of
// two from 4 up, square where required, levels skipped for the
// texture-quality setting and for the device's largest size), and reads
// each kept level into the locked level, never more rows or wider rows
// than the locked level holds.  The skipped levels, the other formats and
// anything else in the file are never read.  A damaged or
// unusable file fails the load quietly; only failing Direct3D calls on a
// texture that was made end the program through the DirectX report.
// Textures for the default pool are filled through a system-memory copy,
// so no default-pool texture is ever locked.
//
// DS keeps every texture in a least-recently-used list and file textures in
// a caseless name map (DSpace::GetTexture); DSpace::TrimCaches frees unused
// textures from the old end while the total is above the budget.
//
// A texture can also be drawn flat on the screen: SetScreenQuad fills a
// four-vertex pre-transformed quad (made on first use), DrawScreenQuad
// draws it modulated by its colour.
//
// Every successful load ticks LoadingTick (dcore.h), through which the
// viewer's busy animation runs while it loads; without a viewer the tick
// does nothing.
#pragma once

#include "ddynres.h"
#include "dspace.h"
#include "dtexfile.h"

#include <map>

enum { TEXTURE_NAME = 260 };

// The viewer's loader answers texture lookups while it loads (DS's
// TextureResolver is its object); set by the loader's module.
typedef DTexture* (*DTextureResolveFn)(void* resolver, const char* name);
extern DTextureResolveFn TextureResolveHook;
// Told, while a resolver is installed, of a texture name that the mesh
// reader refused to look up.
typedef void (*DTextureRefusedFn)(void* resolver, const char* name);
extern DTextureRefusedFn TextureRefusedHook;
// The flush of DS's caches: every unused mesh and texture, then the
// managed copies in the device.
void FlushTextureCaches(DSpace* ds);
// DS's destructor: every unused file texture is destroyed; a texture still
// in use, and every texture made empty for its owner (render targets,
// environment and shadow maps), leaves the cache and forgets DS, so that
// its later release or destruction touches nothing of DS.  A file texture
// let go of this way is freed by its last release.  The list and the name
// map are freed.
void DestroyTextureCache(DSpace* ds);

struct DTexture {
    DSpace* DS = nullptr;
    DTexture* prev = nullptr;
    DTexture* next = nullptr;
    char Name[TEXTURE_NAME];
    int UseCount = 0;
    int Width = 0;
    int Height = 0;
    int FormatIndex = -1;
    int LevelCount = 0;
    int MipReduce = 0;
    int MemorySize = 0;
    uint8_t* ExtraData = nullptr;
    int ExtraSize = 0;
    int TexWidth = 0;
    int TexHeight = 0;
    DXTexture* Texture = nullptr;
    DDynVertexBuffer* Quad = nullptr;
    bool QuadDepth = false;
    bool Counted = false;  // MemorySize is part of DS's texture total
    bool Detached = false; // left DS's list and name map for an owner of its own

    ~DTexture();

    // A new texture from "name.tex" (pool: 0 default, 1 managed), or null.
    static DTexture* CreateFromFile(DSpace* ds, const char* name, int pool);
    // A texture without an image, or null.  formatIndex 99 is DS's display
    // format; mipChain asks for a full chain.
    static DTexture* CreateEmpty(DSpace* ds, int width, int height, int formatIndex, D3DPOOL pool,
                                 DWORD usage, bool mipChain);

    bool LoadFile(DSpace* ds, const char* name, int pool);
    // LoadFile on a file of `size` bytes that `source` reads, piece by
    // piece (ReadTex is the part after binding and naming).
    bool LoadFrom(DSpace* ds, const char* name, DTexSource& source, uint64_t size, int pool);
    bool ReadTex(DTexSource& source, uint64_t size, int pool);
    bool InitEmpty(DSpace* ds, int width, int height, int formatIndex, D3DPOOL pool, DWORD usage,
                   bool mipChain);
    bool FitToDevice(D3DPOOL pool, DWORD usage);
    bool CreateD3DTexture(D3DPOOL pool, DWORD usage);
    // Takes the texture out of DS's list, name map and total for good: the
    // viewer's loader keeps its textures itself, so the cache never shares
    // or trims them, and their uses, renaming and destruction never touch
    // the cache again.  The owner deletes it before DS goes.
    void Detach();
    // One more use, and the most recently used place in DS's list.
    void AddRef();
    // One use less, never below 0; the texture stays cached until trimmed.
    int Release();
    void SetToStage(DWORD stage);
    // Corners in pixels; a negative tu1 or tv1 stands for the image width or
    // height; clip (left, top, right, bottom) and depth may be null.
    void SetScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, const RECT* clip, float tu0,
                       float tv0, float tu1, float tv1, const float* depth);
    void DrawScreenQuad();
};

// DS's texture list and name map: caseless names to textures, where a null
// texture marks a failed load that the next lookup tries again.
struct DTextureCache {
    DList<DTexture> List;
    std::map<DNameKey, DTexture*> Map;
};
