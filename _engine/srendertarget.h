// An off-screen colour texture that the device can render into, with an
// optional depth surface of its own or shared with another target; drawing
// can be redirected into it and back (Begin / End), it can be drawn as a
// screen quad, and blurred in place with a separable Gaussian filter on the
// programmable pipeline (vertex shader 19, pixel shader 18).
//
// It is a device resource: its surfaces live in the default pool, so they
// are released before a device reset and made again after it.  The blur
// texture and the blur quad are made on the first blur; the blur texture is
// not re-made by a reset but by the next blur.
//
// Around a reset only the Direct3D textures and surfaces go: the DTexture
// objects (and their screen quads, themselves device resources) stay, since
// nothing may leave the device's resource list while the reset walks it.
#pragma once

#include "dspace.h"
#include "dtexture.h"

enum { RENDER_TARGET_BACKBUFFER_FORMAT = TEX_DISPLAY_FORMAT };

struct SRenderTarget : DResource {
    int RefCount;
    int Width, Height;
    DTexture* Map;
    DTexture* MapB;
    DXSurface* TargetC;
    DXSurface* TargetBC;
    DXSurface* TargetZ;
    DVertexBuffer* BlurQuad;
    int PixFormat;
    bool OwnDepth;
    SRenderTarget* DepthSource;
    int SavedWidth, SavedHeight;
    float SavedScaleX, SavedScaleY;
    DXViewport SavedViewport;
    bool SavedOffScreen;
    DXSurface* SavedColor;
    DXSurface* SavedDepth;
    bool ColorSet;  // Begin made TargetC current (End restores only then)

    SRenderTarget();
    ~SRenderTarget() override;
    void OnLostDevice() override;
    void OnResetDevice() override;
    void OnRestore() override {}
    virtual int Release();

    bool Init(DSpace* ds, int width, int height, int pixFormat, bool ownDepth,
              SRenderTarget* depthSource);
    void Begin(bool clear, bool clearDepth);
    void End();
    void Draw(float x0, float y0, float x1, float y1, D3DCOLOR color);
    void Blur(float radius, float strength);

    // Makes `texture` (or only its Direct3D texture after a reset); false
    // when the device refused.
    bool MakeTexture(DTexture*& texture);
};

// The blur kernel: the tap count (radius rounded up to a multiple of 8) and
// its weights (w[0] halved, scaled so that the symmetric kernel sums to
// `strength`).  `weights` holds at least BLUR_MAX_TAPS floats.
enum { BLUR_MAX_TAPS = 64 };
int BlurWeights(float radius, float strength, float* weights);
