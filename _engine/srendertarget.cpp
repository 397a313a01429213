// Render targets and their blur (see srendertarget.h).
#include "srendertarget.h"

#include "dapplication.h"

#include <cmath>

namespace {

// 28 bytes: position, two unused floats, texture coordinate.
struct BlurVertex {
    float X, Y, Z, Unused0, Unused1, U, V;
};
static_assert(sizeof(BlurVertex) == 28, "blur vertex is 28 bytes");
// In triangle strip order. V runs down while Y runs up, so the top edge (Y = 1) has V = 0.
const BlurVertex BlurQuadVertices[4] = {
    {-1, 1, 0, 0, 0, 0, 0},
    {-1, -1, 0, 0, 0, 0, 1},
    {1, 1, 0, 0, 0, 1, 0},
    {1, -1, 0, 0, 0, 1, 1},
};

// Nulling the pointer lets a repeated call do nothing and lets Blur see that the surface must be
// fetched again.
void ReleaseSurface(DXSurface*& s)
{
    if (s) {
        s->Release();
        s = nullptr;
    }
}
void ReleaseTexture(DXTexture*& t)
{
    if (t) {
        t->Release();
        t = nullptr;
    }
}

// Null when no application exists; Begin and End then leave the flag alone.
bool* FrameOffScreen()
{
    return DApplication::Instance ? &DApplication::Instance->OffScreen : nullptr;
}

} // namespace

int BlurWeights(float radius, float strength, float* w)
{
    // Whole draws on both passes: a multiple of twice the taps of a draw.
    const int round = 2 * DX_BLUR_TAPS_PER_DRAW;
    int n = (int)radius;
    if (n < round)
        n = round;
    // With a round of 8, a radius of 9.5 starts as 9 and becomes (9 + 7) / 8 * 8 = 16 taps; those
    // from 10 on weigh zero.
    n = (n + round - 1) / round * round;
    if (n > BLUR_MAX_TAPS)
        n = BLUR_MAX_TAPS;
    float sum = 0.0f;
    for (int i = 0; i < n; i++) {
        // A radius of 1 or less is a single tap (the formula divides by r - 1).
        if (radius <= 1.0f)
            w[i] = i == 0 ? 1.0f : 0.0f;
        else if ((float)i < radius) {
            float x = 1.5f * (float)i / (radius - 1.0f);
            w[i] = std::exp(-x * x);
        } else
            w[i] = 0.0f;
        // Blur samples each tap at plus and minus its offset. For tap 0 both fall on the same
        // texel, so half the weight keeps the centre from counting twice.
        if (i == 0)
            w[i] *= 0.5f;
        sum += w[i];
    }
    // The sum covers one side, hence the 2. Radius 4 and strength 1 give a sum of about 1.752 and
    // a scale of 0.285, so w[0] is about 0.143 and w[3] 0.030. The sum is at least 0.5 from tap 0,
    // so the division holds.
    float scale = strength / (2.0f * sum);
    for (int i = 0; i < n; i++)
        w[i] *= scale;
    return n;
}

SRenderTarget::SRenderTarget()
{
    RefCount = 1;
}

SRenderTarget::~SRenderTarget()
{
    if (BlurQuad) {
        BlurQuad->Release();
        BlurQuad = nullptr;
    }
    // Has to run before the maps are deleted, because it releases their Direct3D textures through
    // them.
    OnLostDevice();
    delete MapB;
    MapB = nullptr;
    delete Map;
    Map = nullptr;
    // Gives back the reference that Init took on the depth source.
    if (DepthSource) {
        DepthSource->Release();
        DepthSource = nullptr;
    }
}

int SRenderTarget::Release()
{
    // The count is copied out first, since the object may be gone by the return.
    int left = --RefCount;
    if (left <= 0)
        delete this;
    return left;
}

bool SRenderTarget::MakeTexture(DTexture*& texture)
{
    if (!texture) {
        texture = DTexture::CreateEmpty(DS, Width, Height, PixFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, false);
        return texture != nullptr;
    }
    // After a reset the DTexture is still there and only lacks its Direct3D texture, so that alone
    // is made again and pointers to the DTexture stay valid.
    if (texture->Texture)
        return true;
    return texture->CreateD3DTexture(D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
}

bool SRenderTarget::Init(DSpace* ds, int width, int height, int pixFormat, bool ownDepth,
                         SRenderTarget* depthSource)
{
    DS = ds;
    // The count starts over at one, so no other target may share this one's depth before Init.
    RefCount = 1;
    Width = width;
    Height = height;
    PixFormat = pixFormat;
    // A depth source wins over ownDepth. The reference keeps the source alive as long as this
    // target.
    if (depthSource) {
        DepthSource = depthSource;
        depthSource->RefCount++;
    } else {
        OwnDepth = ownDepth;
    }
    // The first creation takes the same path as the one after a reset.
    OnResetDevice();
    return true;
}

void SRenderTarget::OnResetDevice()
{
    if (!MakeTexture(Map))
        DXCheck(D3DERR_OUTOFVIDEOMEMORY, "DTexture::CreateEmpty(DS, Width, Height, PixFormat, D3DPOOL_DEFAULT, "
                "D3DUSAGE_RENDERTARGET, false)", __FILE__, __LINE__);
    DXCheck(Map->Texture->GetSurfaceLevel(0, &TargetC), "Map->Texture->GetSurfaceLevel(0, &TargetC)",
            "_engine\\senvmap", __LINE__);
    // The shared surface gets its own reference, so each target releases it independently. A
    // source without depth leaves this target without it too.
    if (DepthSource) {
        TargetZ = DepthSource->TargetZ;
        if (TargetZ)
            TargetZ->AddRef();
    } else if (OwnDepth) {
        // Sized by the texture as the device made it, which may differ from Width and Height: a
        // depth surface must not be smaller than the colour target.
        DXCheck(DS->CreateDepthStencilSurface((UINT)Map->TexWidth, (UINT)Map->TexHeight, DS->ZBufferFormat,
                                              D3DMULTISAMPLE_NONE, FALSE, &TargetZ),
                "DS->CreateDepthStencilSurface(Map->TexWidth, Map->TexHeight, DS->ZBufferFormat, "
                "D3DMULTISAMPLE_NONE, FALSE, &TargetZ)",
                __FILE__, __LINE__);
    }
}

void SRenderTarget::OnLostDevice()
{
    ReleaseSurface(TargetZ);
    ReleaseSurface(TargetBC);
    ReleaseSurface(TargetC);
    // The blur texture is made again by the next blur, not by the reset.
    if (MapB)
        ReleaseTexture(MapB->Texture);
    if (Map)
        ReleaseTexture(Map->Texture);
}

void SRenderTarget::Begin(bool clear, bool clearDepth)
{
    // There is one set of saved values per target, so a Begin needs its End before the same target
    // begins again.
    SavedWidth = DS->Width;
    SavedHeight = DS->Height;
    SavedScaleX = DS->ScaleX;
    SavedScaleY = DS->ScaleY;
    DS->Width = Width;
    DS->Height = Height;
    // With an Aspect of 4/3 the first product is 1, so a target 512 wide gets a ScaleX of 0.5.
    DS->ScaleX = DS->Aspect * 0.75f * (float)Width / 1024.0f;
    DS->ScaleY = DS->Aspect * 0.75f * (float)Height / 768.0f;

    SavedColor = nullptr;
    SavedDepth = nullptr;
    // Both getters add a reference, which End must release.
    DXGetRenderTarget(DS->Device, &SavedColor);
    DS->Device->GetDepthStencilSurface(&SavedDepth);
    ColorSet = SUCCEEDED(DXSetRenderTargets(DS->Device, TargetC, TargetZ));

    // Set after the targets, because Direct3D resets the viewport when the render target changes.
    SavedViewport = DS->Viewport;
    DXViewport vp = {0, 0, (DWORD)Width, (DWORD)Height, 0.0f, 1.0f};
    DS->Viewport = vp;
    DS->Device->SetViewport(&vp);

    if (bool* off = FrameOffScreen()) {
        SavedOffScreen = *off;
        *off = true;
    }
    if (clear) {
        DWORD flags = D3DCLEAR_TARGET;
        // Direct3D fails the whole Clear when depth or stencil is asked for and no such surface is
        // bound.
        if (clearDepth && TargetZ)
            flags |= D3DCLEAR_ZBUFFER | (DS->HasStencil ? D3DCLEAR_STENCIL : 0);
        DS->Device->Clear(0, nullptr, flags, 0, 1.0f, 0);
    }
}

void SRenderTarget::End()
{
    DS->Width = SavedWidth;
    DS->Height = SavedHeight;
    DS->ScaleX = SavedScaleX;
    DS->ScaleY = SavedScaleY;
    if (SavedColor)
        DXSetRenderTargets(DS->Device, SavedColor, SavedDepth);
    // The surface references must not outlive the frame: a device with a
    // held surface cannot be reset.
    ReleaseSurface(SavedColor);
    ReleaseSurface(SavedDepth);
    DS->Viewport = SavedViewport;
    // Again after the target change, which would otherwise overwrite the viewport.
    DS->Device->SetViewport(&SavedViewport);
    if (bool* off = FrameOffScreen())
        *off = SavedOffScreen;
}

void SRenderTarget::Draw(float x0, float y0, float x1, float y1, D3DCOLOR color)
{
    if (!Map || !Map->Texture)
        return;
    // At equal size texels match pixels and point sampling keeps them exact; a scaled quad needs
    // linear filtering.
    bool sameSize = x1 - x0 == (float)Map->Width && y1 - y0 == (float)Map->Height;
    DS->SetFilter(0, sameSize ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    DS->SetVertexShader(-1);
    Map->SetScreenQuad(x0, y0, x1, y1, color, nullptr, 0, 0, -1, -1, nullptr);
    Map->DrawScreenQuad();
    DS->SetFilter(0, -1);
}

void SRenderTarget::Blur(float radius, float strength)
{
    // The weights divide by radius - 1: a radius of 1 or less is no blur.
    if (!(radius > 1.0f))
        return;
    if (!Map || !Map->Texture || (DX_SHADER20 && !DS->Shader20) || !DS->VertexShaders[DX_BLUR_VERTEX_SHADER]
        || !DS->PixelShaders[DX_BLUR_PIXEL_SHADER])
        return;
    float w[BLUR_MAX_TAPS];
    int n = BlurWeights(radius, strength, w);

    // A new texture makes the old surface stale, so TargetBC is dropped here and fetched again
    // below.
    if (!MapB || !MapB->Texture) {
        ReleaseSurface(TargetBC);
        if (!MakeTexture(MapB))
            return;
    }
    if (!TargetBC)
        DXCheck(MapB->Texture->GetSurfaceLevel(0, &TargetBC), "MapB->Texture->GetSurfaceLevel(0, &TargetBC)",
                __FILE__, __LINE__);
    // The managed pool survives a reset, so the quad is made once and kept until the destructor.
    if (!BlurQuad)
        BlurQuad = DS->CreateVertexBuffer(0, sizeof(BlurVertex), 4, BlurQuadVertices, 0, D3DPOOL_MANAGED);

    // Every stage that samples holds the source (Direct3D 8 samples one
    // texture coordinate set per stage).
    for (int stage = 0; stage < DX_BLUR_STAGES; stage++)
        DS->SetFilter(stage, D3DTEXF_POINT);
    DS->SetVertexShader(DX_BLUR_VERTEX_SHADER);
    DS->SetPixelShader(DX_BLUR_PIXEL_SHADER);
    DS->SetStreamSource(0, BlurQuad, sizeof(BlurVertex));
    DS->SetZBuffer(false, false);

    // Pass 0 blurs along U from Map into MapB, pass 1 along V from MapB back into Map, so the
    // result ends where the source was.
    for (int pass = 0; pass < 2; pass++) {
        DXSurface* target = pass == 0 ? TargetBC : TargetC;
        DXTexture* source = pass == 0 ? Map->Texture : MapB->Texture;
        // One texel of the texture as the device made it.
        float step = pass == 0 ? 1.0f / (float)Map->TexWidth : 1.0f / (float)Map->TexHeight;
        DXSetRenderTargets(DS->Device, target, nullptr);
        for (int stage = 0; stage < DX_BLUR_STAGES; stage++)
            DS->SetTexture(stage, source);
        DS->SetBlendPreset(0);
        // Runs on across the groups, so tap i lies i texels from the centre: at a TexWidth of 256
        // and 4 taps per draw, k = 1 of the second group is at 5/256.
        float o = 0.0f;
        for (int group = 0; group < n; group += DX_BLUR_TAPS_PER_DRAW) {
            for (int k = 0; k < DX_BLUR_TAPS_PER_DRAW; k++) {
                float plus[4] = {pass == 0 ? o : 0.0f, pass == 0 ? 0.0f : o, 0, 0};
                float minus[4] = {-plus[0], -plus[1], 0, 0};
                float weight[4] = {0, 0, 0, w[group + k]};
                // Each tap takes two neighbouring constants, one per side: k = 1 uses vertex
                // constants 57 and 58 and pixel constants 2 and 3, with equal weights.
                DS->SetVertexShaderConstant(55 + 2 * k, plus, 1);
                DS->SetVertexShaderConstant(56 + 2 * k, minus, 1);
                DS->SetPixelShaderConstant(2 * k, weight, 1);
                DS->SetPixelShaderConstant(2 * k + 1, weight, 1);
                o += step;
            }
            DS->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            // The draws of a pass together form the kernel, so groups after the first must combine
            // with what the target already holds.
            DS->SetBlendPreset(3);
        }
    }
    // Map and MapB also serve as render targets, and a texture must not be bound for sampling
    // while it is drawn into.
    for (int stage = 0; stage < DX_BLUR_STAGES; stage++)
        DS->SetTexture(stage, nullptr);
    DS->SetBlendPreset(0);
    DS->SetPixelShader(-1);
    for (int stage = 0; stage < DX_BLUR_STAGES; stage++)
        DS->SetFilter(stage, -1);
    // This selects the back buffer, not the target that was current before, so Blur belongs
    // outside a Begin and End pair.
    DXSetRenderTargets(DS->Device, DS->BackBuffer, DS->ZBuffer);
}
