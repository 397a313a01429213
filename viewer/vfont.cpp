// Immediate bitmap-font text (see vfont.h).
#include "vfont.h"

#include "dcore.h"
#include "ddynres.h"
#include "dtexture.h"

#include <cstdio>

// Loads font pages and draws text by batching glyph quads per page. AddPage loads a texture and
// its glyph table and reserves a vertex buffer; DrawString aligns the pen and passes each byte to
// DrawChar, which appends to the selected page's locked buffer. Flush unlocks and draws the
// batches, so text appears only after it. Init comes before AddPage, which needs the device, and
// the font owns its pages until destruction.
bool LoadFontPage(DSpace* ds, const char* name, DTexture** texture, VGlyphTable* table)
{
    *texture = nullptr;
    if (!ds || !name)
        return false;
    char coded[TEXTURE_NAME];
    int n = std::snprintf(coded, sizeof coded, "%s__%u", name, (unsigned)CurrentCodePage);
    DTexture* t = nullptr;
    if (n > 0 && n < (int)sizeof coded)
        t = ds->GetTexture(coded);
    if (!t)
        t = ds->GetTexture(name);
    if (!t)
        return false;
    if (!t->ExtraData || t->ExtraSize < 0 || !ReadGlyphTable(t->ExtraData, (size_t)t->ExtraSize, table)) {
        t->Release();
        return false;
    }
    *texture = t;
    return true;
}

VFont::~VFont()
{
    for (int i = 0; i < PageCount; ++i) {
        delete Buffers[i];
        delete Tables[i];
        if (Pages[i])
            Pages[i]->Release();
    }
}

bool VFont::Init(DSpace* device)
{
    Device = device;
    // Without a device the scales are 1 and Init still succeeds, but AddPage then fails because
    // LoadFontPage refuses a null device.
    ScreenScaleX = device ? device->ScaleX : 1;
    ScreenScaleY = device ? device->ScaleY : 1;
    return true;
}

bool VFont::AddPage(const char* name)
{
    if (PageCount >= TEXT_PAGES)
        return false;
    VGlyphTable* table = new VGlyphTable;
    DTexture* texture;
    if (!table || !LoadFontPage(Device, name, &texture, table)) {
        delete table;
        return false;
    }
    DDynVertexBuffer* buffer = DDynVertexBuffer::Create(Device, 0, SCREEN_FVF, sizeof(VScreenVertex), false,
                                                        true, true, true);
    // The whole batch is reserved up front, so DrawChar only has to check its count against this
    // limit. A failure here must also release the texture that LoadFontPage handed over.
    if (!buffer || !buffer->Reserve(TEXT_PAGE_VERTICES)) {
        delete buffer;
        delete table;
        texture->Release();
        return false;
    }
    // The page is stored only once all its parts exist, so indices below PageCount have a texture,
    // a table and a buffer.
    Pages[PageCount] = texture;
    Tables[PageCount] = table;
    Buffers[PageCount] = buffer;
    Queued[PageCount] = 0;
    ++PageCount;
    return true;
}

float VFont::StringWidth(const char* text)
{
    if (Page < 0 || Page >= PageCount)
        return 0;
    return GlyphStringWidth(*Tables[Page], text, Size, Scale);
}

void VFont::DrawString(const char* text)
{
    if (!text)
        return;
    // The pen is moved to the aligned start and then left after the last glyph, so the owner sets
    // PenX again before another aligned string.
    PenX = AlignedPenX(PenX, Flags, StringWidth(text));
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
        DrawChar(*p);
}

void VFont::DrawChar(int c)
{
    if (Page < 0 || Page >= PageCount)
        return;
    VGlyphQuad quad;
    // PlaceGlyph moves PenX even for a clipped glyph, so leaving here keeps the spacing of those
    // that follow.
    if (PlaceGlyph(*Tables[Page], c, Size, Scale, Flags, Clip, &PenX, PenY, &quad) != GLYPH_PLACED)
        return;
    if (Queued[Page] + 6 > TEXT_PAGE_VERTICES)
        return;
    // The range starts after the vertices already queued, and the buffer stays locked between
    // glyphs until Flush.
    auto* out = (VScreenVertex*)Buffers[Page]->LockRange(Queued[Page], 6);
    if (!out)
        return;
    uint32_t corners[4];
    GlyphCornerColours(Colour, 1, corners);
    WriteQuadVertices(quad, corners, ScreenScaleX, ScreenScaleY, out);
    Queued[Page] += 6;
}

void VFont::Flush()
{
    if (!Device)
        return;
    Device->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    Device->SetBlendPreset(1);
    Device->SetPixelShader(-1);
    Device->SetFVF(SCREEN_FVF);
    for (int i = 0; i < PageCount; ++i) {
        if (Queued[i] == 0)
            continue;
        // Unlocking has to come before the draw call that reads these vertices.
        Buffers[i]->Unlock();
        if (Buffers[i]->Buffer) {
            Pages[i]->SetToStage(0);
            Device->SetStreamSource(0, Buffers[i]->Buffer, sizeof(VScreenVertex));
            // Ten queued glyphs are 60 vertices, drawn as 20 triangles.
            Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(Queued[i] / 3));
        }
        Queued[i] = 0;
    }
    Device->SetBlendPreset(0);
}
