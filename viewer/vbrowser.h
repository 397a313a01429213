// VBrowser: the viewer's controller that walks through a folder.  It lists
// the viewable files of the folder a path names (textures, meshes,
// LightWave objects and scenes, planet images), loads the current one by
// its kind and shows it: a texture flat over a starfield backdrop, a mesh
// as a ship, an image as a planet, each turned with two orbit cameras
// under the sky.  The information layer names the file, "name (i of n)",
// and the options of the mode.  Keys and mouse reach it through its panel,
// VBrowserPanel (the table of vcommands.h).
#pragma once

#include "vbrowserrules.h"
#include "vcommands.h"
#include "vcontroller.h"
#include "vpanel.h"

#include "dmesh.h"
#include "scamera.h"
#include "ssmooth.h"

#include <windows.h>

struct ACosmicSky;
struct DLight;
struct DMesh;
struct DTexture;
struct SScene;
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

struct VBrowser : VController {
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
    bool DoubleLights = false;
    bool LensFlares = false;
    DTexture* Texture = nullptr;
    SSmoothMotion TextureView;  // pan x, pan y, scale
    int BlendMode = 0;
    SShipMesh* Ship = nullptr;
    bool Lamps = false;
    int EngineMode = 0;
    float Damage = 0;
    bool MeshErrors = false;
    bool CannonsActive = false;
    DMeshStats MeshStats = {};
    VPlanet* Planet = nullptr;
    bool SurfColorOn = false, SpecularOn = false, AtmosphereOn = false;
    float SurfColor[4] = {}, SpecularColor[4] = {}, AtmosphereColor[4] = {};
    SCamera ViewCamera;
    SCamera ModelCamera;
    VBrowserPanel* Panel = nullptr;
    SSmoothMotion EngineIntensity;
    SSmoothMotion ThrustDirection;
    bool LoadFailed = false;  // the current entry could not be shown

    VBrowser() = default;
    VBrowser(const VBrowser&) = delete;
    VBrowser& operator=(const VBrowser&) = delete;
    ~VBrowser() override;

    bool Init(const char* argument);
    void Open(const char* argument);
    void ListFolder();
    void AddPattern(const char* pattern);
    void LoadCurrentFile();
    void Unload();
    void ShowInfo();
    void AddInfoLine(const char* label, const char* value, bool bottom);
    void ApplyLights();
    void MoveCamera(DVector delta, bool model);
    void OnKey(uint32_t code);

    void ReloadChangedSources() override;
    void Update(float dt) override;
    void Render() override;
};
