// Text drawn once into a texture (see senvmap.h).
//
// The shared target surface lives in the default pool, so it sits behind a
// device resource of its own that lets it go before a reset; the next Begin
// makes it again.  The texture itself is managed: it is filled by copying
// and must keep its text through a reset, which a default-pool texture
// without render-target use could do neither of.
//
// A text whose font cannot be made or loaded is not drawn, but the texture
// is still filled with the clear colour, so that what wears it shows a
// plain plate instead of whatever the new texture held.
#include "senvmap.h"

#include "dtexture.h"
#include "stexcopy.h"

SMakeTextFontFn MakeTextFont;

namespace {

struct SharedTarget : DResource {
    DXSurface* Surface = nullptr;
    UINT Width = 0, Height = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;

    ~SharedTarget() override { OnLostDevice(); }
    void OnLostDevice() override
    {
        if (Surface) {
            Surface->Release();
            Surface = nullptr;
        }
    }
};
SharedTarget* Shared;

// The surface for a texture of this size and format: made on first use and
// made again when it was released by a reset or no longer fits.
DXSurface* TargetFor(DSpace* ds, const DTexture* texture)
{
    if (!Shared) {
        Shared = new SharedTarget;
        if (!Shared)
            return nullptr;
        Shared->DS = ds;
    }
    D3DFORMAT format = (D3DFORMAT)TexPixForms[texture->FormatIndex].Format;
    if (Shared->Surface && (Shared->Width != (UINT)texture->TexWidth || Shared->Height != (UINT)texture->TexHeight ||
                            Shared->Format != format))
        Shared->OnLostDevice();
    if (!Shared->Surface) {
        Shared->Width = (UINT)texture->TexWidth;
        Shared->Height = (UINT)texture->TexHeight;
        Shared->Format = format;
        DXCheck(ds->CreateRenderTarget(Shared->Width, Shared->Height, format, D3DMULTISAMPLE_NONE, FALSE,
                                       &Shared->Surface),
                "DS->CreateRenderTarget(Map->Width, Map->Height, TexPixForms[Map->PixelFormat].Format, "
                "D3DMULTISAMPLE_NONE, FALSE, &Target)",
                "_engine\\senvmap", __LINE__);
    }
    return Shared->Surface;
}

// Every level of a 32-bit texture in one colour.
void FillTexture(DTexture* texture, D3DCOLOR colour)
{
    DXTexture* t = texture ? texture->Texture : nullptr;
    if (!t || TexPixForms[texture->FormatIndex].Bits != 32)
        return;
    for (DWORD level = 0, levels = t->GetLevelCount(); level < levels; ++level) {
        D3DSURFACE_DESC d;
        D3DLOCKED_RECT lr;
        if (FAILED(t->GetLevelDesc(level, &d)) || FAILED(t->LockRect(level, &lr, nullptr, 0)))
            continue;
        for (UINT y = 0; y < d.Height; ++y) {
            DWORD* row = (DWORD*)((uint8_t*)lr.pBits + (size_t)y * (size_t)lr.Pitch);
            for (UINT x = 0; x < d.Width; ++x)
                row[x] = colour;
        }
        t->UnlockRect(level);
    }
}

}  // namespace

DXSurface* SRenderToTexture::Target() { return Shared ? Shared->Surface : nullptr; }

void SRenderToTexture::ReleaseTarget()
{
    delete Shared;
    Shared = nullptr;
}

SRenderToTexture::~SRenderToTexture()
{
    Finish();
    delete Texture;
    Texture = nullptr;
}

bool SRenderToTexture::Init(DSpace* ds, int width, int height)
{
    Device = ds;
    Texture = DTexture::CreateEmpty(ds, width, height, 4, D3DPOOL_MANAGED, 0, true);
    return Texture != nullptr;
}

bool SRenderToTexture::Begin(const char* fontName, D3DCOLOR clearColor)
{
    if (!Texture || !Texture->Texture)
        return false;
    TargetFor(Device, Texture);
    delete Font;
    Font = nullptr;
    if (MakeTextFont)
        Font = MakeTextFont(Device);
    if (Font && !Font->AddPage(fontName)) {
        delete Font;
        Font = nullptr;
    }
    if (!Font) {
        FillTexture(Texture, clearColor);
        return false;
    }
    ClearColor = clearColor;
    return true;
}

bool SRenderToTexture::Finish()
{
    if (!Font)
        return false;
    DSpace* ds = Device;
    DXSurface* target = TargetFor(ds, Texture);
    bool begun = !ds->InScene;
    if (begun)
        DXCheck(ds->Device->BeginScene(), "DS->Device->BeginScene()", "_engine\\senvmap", __LINE__);
    if (target && SUCCEEDED(DXSetRenderTargets(ds->Device, target, nullptr))) {
        DXViewport vp = {0, 0, (DWORD)Texture->TexWidth, (DWORD)Texture->TexHeight, 0.0f, 1.0f};
        ds->Device->SetViewport(&vp);
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET, ClearColor, 1.0f, 0);
        Font->Flush();
        if (ds->BackBuffer)
            DXSetRenderTargets(ds->Device, ds->BackBuffer, ds->ZBuffer);
        ds->Device->SetViewport(&ds->Viewport);
    }
    if (begun)
        DXCheck(ds->Device->EndScene(), "DS->Device->EndScene()", "_engine\\senvmap", __LINE__);
    delete Font;
    Font = nullptr;

    if (target && Texture->Texture)
        CopyTargetToTexture(ds, target, Texture->Texture);
    return true;
}
