// VBrowser: the viewer's controller that walks through a folder.  It lists
// the viewable files of the folder a path names (textures, meshes,
// LightWave objects and scenes, planet images), loads the current one by
// its kind and shows it: a texture flat over a starfield backdrop, a mesh
// as a ship with its cannons, decals and shield, an image as a planet, each
// turned with two orbit cameras under the sky, two lights marked by lens
// flares.  "/part:NAME" and "/efx:N" show a particle system or an effect
// instead.  The information layer names the file, "name (i of n)", and
// the options of the mode.  Keys and mouse reach it through its panel,
// VBrowserPanel (the table of vcommands.h, handled in vbrowsercommands.cpp).
//
// Ownership.  The browser owns the scene (and through it the sky, the ship
// with its cannons and shield, the planet, the effects), the main loader
// and the three cannon loaders, the lights, the two flares, the backdrop,
// the inscription texture, and one reference each on the shared
// environment and shadow maps.  A cannon mesh chosen as a ".msh" is held
// from the device's cache by a use of the browser's own.
#pragma once

#include "vbrowserrules.h"
#include "vcannon.h"
#include "vvalidate.h"
#include "vcommands.h"
#include "vcontroller.h"
#include "vpanel.h"

#include "dmesh.h"
#include "scamera.h"
#include "ssmooth.h"

#include <windows.h>

struct ACosmicSky;
struct DFlare;
struct DLight;
struct DMesh;
struct DTexture;
struct SEfx;
struct SEnvMap;
struct SParticle;
struct SRenderToTexture;
struct SScene;
struct SShadowMap;
struct SShipMesh;
struct VPlanet;
class VLoader;
struct VBrowser;

struct VBrowserPanel : VPanel {
    const char* GetName() override { return "Browser"; }
    bool OnInput(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    VBrowser* Browser() const { return (VBrowser*)Owner; }
};

struct VBrowser : VController, VCannonOwner {
    VLoader* Loader = nullptr;
    char Folder[BROWSER_PATH] = {};
    char CurrentName[BROWSER_PATH] = {};
    int FileCount = 0;
    int FileIndex = -1;
    WIN32_FIND_DATAA* Files = nullptr;  // BROWSER_MAX_FILES records
    SScene* Scene = nullptr;
    ACosmicSky* Sky = nullptr;
    DTexture* Backdrop = nullptr;
    DLight* Light1 = nullptr;
    DLight* Light2 = nullptr;
    DFlare* Flare1 = nullptr;
    DFlare* Flare2 = nullptr;
    bool DoubleLights = false;
    bool LensFlares = false;
    DTexture* Texture = nullptr;
    SSmoothMotion TextureView;  // pan x, pan y, scale
    int BlendMode = 0;
    SShipMesh* Ship = nullptr;
    // Cannons, CannonsActive and CannonTarget: VCannonOwner's.
    bool Lamps = false;
    int EngineMode = 0;
    float Damage = 0;
    bool MeshErrors = false;
    DMeshStats MeshStats = {};
    VPlanet* Planet = nullptr;
    bool SurfColorOn = false, SpecularOn = false, AtmosphereOn = false;
    float SurfColor[4] = {}, SpecularColor[4] = {}, AtmosphereColor[4] = {};
    SParticle* Particle = nullptr;
    SEfx* Effect = nullptr;
    SCamera ViewCamera;
    SCamera ModelCamera;
    VBrowserPanel* Panel = nullptr;
    SEnvMap* EnvMap = nullptr;
    bool EnvMapDone = false;
    SShadowMap* ShadowMap = nullptr;
    SRenderToTexture* Inscription = nullptr;
    VLoader* CannonLoaders[CANNON_KINDS] = {};
    DMesh* CannonFiles[CANNON_KINDS] = {};  // a ".msh" chosen for the kind, from the cache
    SSmoothMotion EngineIntensity;
    SSmoothMotion ThrustDirection;
    char DialogFolder[BROWSER_PATH] = {};
    float CannonTimer = 0;
    bool LoadFailed = false;  // the current entry could not be shown
    VInfoLines Info = {};     // what the information layer shows

    VBrowser() = default;
    VBrowser(const VBrowser&) = delete;
    VBrowser& operator=(const VBrowser&) = delete;
    ~VBrowser() override;

    bool Init(const char* argument);
    void Open(const char* argument);
    void OpenFileDialog();
    void ChangeCannons(int index);
    void ListFolder();
    void AddPattern(const char* pattern);
    void LoadCurrentFile();
    void Unload();
    void ValidateMesh();
    void AttachShield();
    void ShowInfo();
    void AddInfoLine(const char* label, const char* value, bool bottom);
    void ApplyLights();
    void ChangeEngineIntensity(float delta);
    void SetThrustDirection(DVector direction);
    void MoveCamera(DVector delta, bool model);
    void ReloadEffects();
    void OnKey(uint32_t code);
    void OnMouse(uint32_t message, uintptr_t wParam);

    void ReloadChangedSources() override;
    void Update(float dt) override;
    void Render() override;

    // The mesh that the cannons of a kind are made of, or null.
    DMesh* CannonMesh(int kind) const;
    // The cannons of a kind from `path` (what ChangeCannons does with the
    // file chosen): a ".msh" as it is, from the device's cache, anything
    // else through the kind's loader.  The ship is not made again.
    void LoadCannon(int kind, const char* path);
    VBrowserMode Mode() const;

private:
    void PlaceWindows();
    void MakeInscription();
    void DropShown(bool everything);
    bool AskFile(const char* title, const char* filter, const char* folder, char* file, char* endFolder);
};
