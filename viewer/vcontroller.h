// VController: what the application drives each frame (the browser, or
// until it exists the thin controller below).
//
// Init takes the device, the sound output and the information layer from
// the viewer application and registers the controller as its current one;
// the destructor clears that registration when this is the current one.
//
// VThinController opens the one file the command line names: a mesh
// (".msh", or a LightWave object or scene that the loader converts to
// "temp\" first when its converted copy is missing or older) shown in a
// scene with a camera that frames it and a light from the camera, or a
// texture (".tex") drawn over the whole screen.
// What it opens, and what it cannot, goes to the log window.
#pragma once

#include "vapplicationrules.h"

struct DLight;
struct DMesh;
struct DSpace;
struct DTexture;
struct SMeshObject;
struct SScene;
class VLoader;
struct VScreenText;
struct WaveIO;

struct VController {
    // ---- operations, in slot order --------------------------------------------
    virtual ~VController();
    virtual void Update(float dt) {}
    virtual void Render() {}
    virtual void RenderLate() {}
    // Sources changed while the application was in the background are
    // converted and loaded again (the browser's; nothing here).
    virtual void ReloadChangedSources() {}

    DSpace* DS = nullptr;
    WaveIO* Sound = nullptr;
    VScreenText* InfoText = nullptr;

    void Init();
};

enum VThinKind {
    THIN_NOTHING,
    THIN_MESH,
    THIN_TEXTURE,
};

// What the thin controller makes of a path: by its extension (caseless).
VThinKind ThinKindOf(const char* path);

struct VThinController : VController {
    ~VThinController() override;
    void Update(float dt) override;
    void Render() override;

    VThinKind Kind = THIN_NOTHING;
    char Path[APP_PATH] = {};
    SScene* Scene = nullptr;
    SMeshObject* Object = nullptr;
    DMesh* Mesh = nullptr;
    DTexture* Texture = nullptr;
    DLight* Light = nullptr;
    VLoader* Loader = nullptr;  // made for LightWave sources
    float Angle = 0;

    // Registers itself and opens what `kind` and `argument` name (from
    // ResolveCommandLine); a failure is logged and leaves an empty view.
    bool Init(VArgumentKind kind, const char* argument);

private:
    bool OpenMesh();
    bool OpenTexture();
    void PlaceCamera();
};
