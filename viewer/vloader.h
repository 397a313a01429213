// VLoader: loads what the browser shows from the artists' sources and keeps
// the converted files up to date.
//
// A LightWave object (.lwo) or scene (.lws) is converted to a .msh of the
// same base name in "temp\" when that file is missing or older than the
// sources (for a scene: the .lws and every object file it loads).  Every
// texture such a mesh names is converted from its .tga sources to a .tex in
// "temp\" the same way, and a .tga opened on its own becomes a planet.
// While the loader reads a mesh or makes a planet it is DS's texture-resolve
// hook, so that each texture the mesh reader asks for comes from here; the
// hook is removed on every way out of those calls.
//
// The textures the loader makes keep the name they were asked for (not the
// "temp\" path) and are detached from DS's cache (DTexture::Detach): they
// live in the loader's own list until a newer conversion replaces them or
// the loader goes, so the cache never shares or trims them.  A mesh the
// loader made must therefore go before its loader.
//
// Texture names come from .msh files and are checked before they become
// paths: a name with a drive, a ".." element or a leading separator would
// reach outside "temp\" and the source folders, and gets a "*****" line
// instead.  Every path is built into a bounded buffer and refused, with a
// "*****" line, when it does not fit.
//
// The two conversion steps answer -1 (error, already logged), 0 (up to
// date) or 1 (converted; in check-only mode: would be converted).  Nothing
// here is fatal; every failure is one line in the log window.
//
// The planet object is made through VLoaderPlanetCreate, which the planet's
// module sets: the loader does its part (folders, planet mode, the hook
// around the planet's initialisation) and leaves the object to it.
#pragma once

#include "vloaderrules.h"
#include "vptrlist.h"

#include <cstdint>

struct DSpace;
struct DMesh;
struct DTexture;
struct DMeshSurface;
class DTextureConverter;
struct LwConverter;
struct SScene;
struct VPlanet;

// Makes and initialises the planet for `name` (the source's base name) in
// the scene, with the loader installed as the texture hook; null (and
// nothing left behind) when it fails.
typedef VPlanet* (*VPlanetCreateFn)(SScene* scene, const char* name);
typedef void (*VPlanetDeleteFn)(VPlanet* planet);
extern VPlanetCreateFn VLoaderPlanetCreate;
extern VPlanetDeleteFn VLoaderPlanetDelete;

class VLoader {
public:
    DSpace* Device = nullptr;
    SScene* Scene = nullptr;
    char TempFolder[VLOADER_PATH] = {};
    char SourceFolder[VLOADER_PATH] = {};
    char SourcePath[VLOADER_PATH] = {};
    DMesh* Mesh = nullptr;
    VPlanet* Planet = nullptr;
    LwConverter* Converter = nullptr;
    DTextureConverter* TextureConverter = nullptr;
    VPtrList Textures;  // of DTexture
    bool PlanetMode = false;
    // Counters for tests and benchmarks: conversions run, textures loaded.
    int MeshConversions = 0;
    int TextureConversions = 0;

    // The loader of a scene: the device object is the scene's.  Creates
    // "temp\" below the current folder.
    explicit VLoader(SScene* scene);
    // With a device of its own; `scene` may be null where no object is made.
    VLoader(DSpace* device, SScene* scene);
    VLoader(const VLoader&) = delete;
    VLoader& operator=(const VLoader&) = delete;
    // Unload, then every texture of the list is deleted.
    ~VLoader();

    int ConvertMesh(const char* sourcePath, char* outName, bool checkOnly);
    int ConvertTexture(const char* name, char* outName);
    DMesh* LoadMesh(const char* sourcePath);
    VPlanet* CreatePlanet(const char* sourcePath);
    DTexture* ResolveTexture(const char* name);
    DTexture* LoadTexture(const char* name, bool onlyIfConverted);
    bool ReloadMeshTextures();
    void ReapplyTextures();
    void Unload();

    void InstallHook();
    void RemoveHook();

private:
    struct Replacements;
    void ReloadTextureSlot(DTexture** slot, Replacements& replaced);
    DTexture* LoadConverted(const char* name, const char* outName);
    bool SetSource(const char* sourcePath);
    void DeleteObjects();
};
