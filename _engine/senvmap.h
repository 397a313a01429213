// The off-screen companions of the scene renderer.
//
// SEnvMap is the one cube texture per process (256 x 256 a face) into which
// the whole scene is drawn from one point; mesh objects reflect it.
// SShadowMap is the one square depth map per process, drawn from the
// directional light through an orthographic projection fitted around the
// casters; mesh objects sample it through ShadowMatrix.  Both are taken by
// reference (Acquire, Release) and are device resources: their textures and
// surfaces live in the default pool, so they are released before a device
// reset (which the device refuses while they live) and made again after it.
// Their contents are stale then: `Drawn` is cleared, and the owner draws
// them again.
//
// The shadow map has two forms: a floating-point target the depth shader
// writes and the bump shader compares, or a 24-bit depth texture drawn by
// a depth-only pass and compared by the texture unit.  A device without
// float targets (every Direct3D 8 device) takes the second.  Its texture
// bias matrix writes depth in the units the device compares the texture in,
// measured each time the targets are made (sshadowunits.h): the texture's
// 24-bit integer units or 0 to 1.  Unmeasured, the back end's default holds
// (DX_DEPTH24_SHADOWS: the 24-bit units on Direct3D 8).
//
// SRenderToTexture draws text once into a texture with a full mip chain
// (the inscription on a ship).  The font that queues and draws the glyphs
// belongs to the viewer; the engine reaches it through STextFont, made by
// the factory the viewer installs (MakeTextFont).
#pragma once

#include "dspace.h"
#include "senvmap_core.h"

struct DTexture;
struct SObject;
struct SScene;

struct SEnvMap : DResource {
    SScene* Scene;
    int RefCount;
    int Width;
    DXCubeTexture* Map;
    DMatrix Projection;
    DMatrix BaseView;
    DXSurface* ZBuffer;
    bool Drawn;  // drawn since the cube was last made

    static SEnvMap* Instance;
    // The first call makes the map; every call adds a reference.
    static SEnvMap* Acquire(DSpace* ds);
    // One reference less; the map goes when only the process-wide
    // pointer's reference is left.  Returns the references left (0: gone).
    int Release();

    ~SEnvMap() override;
    void OnLostDevice() override;
    void OnResetDevice() override;
    void OnRestore() override {}

    void ReleaseDepthSurface();
    // Draws the scene into the six faces; to be called inside the device's
    // scene.  The depth surface is made again when it was released.
    void Render();
};

struct SShadowMap : DResource {
    int RefCount;
    int Width;
    DXTexture* Map;    // what the meshes sample
    DXTexture* TexC;   // the colour target of the depth-texture form
    DVector LightDirection;
    DMatrix ShadowMatrix;  // world to shadow-texture space
    DXSurface* TargetC;
    DXSurface* TargetZ;
    DMatrix DepthRange;
    DMatrix TexBias;
    bool FloatForm;  // the form the targets were made in
    bool Depth24;    // TexBias writes depth in 24-bit units, not 0 to 1

    static SShadowMap* Instance;
    // The first call makes the map and initialises it; null when its
    // targets cannot be made (the caller then draws without shadows).
    static SShadowMap* Acquire(DSpace* ds);
    // As SEnvMap::Release.
    int Release();

    ~SShadowMap() override;
    void OnLostDevice() override;
    void OnResetDevice() override;
    void OnRestore() override {}

    bool Init(DSpace* ds, int width);
    // Makes the targets of the device's form; false (nothing held) when the
    // device refuses one of them.
    bool CreateTargets();
    // TexBias in 24-bit depth units or in 0-to-1 units.
    void SetDepthUnits(bool depth24);
    // Draws the objects and their children into the map and stores the
    // shadow matrix; nothing without objects or targets.
    void Render(SObject* const* objects, int count);
};

// The font the inscriptions draw with: the viewer's bitmap font behind a
// narrow face.  Its virtual units are the target's pixels.
struct STextFont {
    virtual ~STextFont() {}
    virtual bool AddPage(const char* name) = 0;
    virtual void DrawString(const char* text) = 0;
    virtual void SetPen(float x, float y) = 0;
    virtual void Flush() = 0;
    // The colour of what is drawn next (r, g, b, a), and its size in target
    // pixels with its horizontal scale; a face without them keeps its own.
    virtual void SetColour(const float colour[4]) {}
    virtual void SetSize(float size, float scale) {}
};
typedef STextFont* (*SMakeTextFontFn)(DSpace* ds);
// Null until the viewer installs its font; Begin then fails.
extern SMakeTextFontFn MakeTextFont;

struct SRenderToTexture {
    DSpace* Device;
    DTexture* Texture;
    STextFont* Font;
    D3DCOLOR ClearColor;

    ~SRenderToTexture();
    bool Init(DSpace* ds, int width, int height);
    bool Begin(const char* fontName, D3DCOLOR clearColor);
    bool Finish();
    // The shared target surface (made by the first Begin), or null.
    static DXSurface* Target();
    // Lets the shared target go for good (before the device goes).
    static void ReleaseTarget();
};
