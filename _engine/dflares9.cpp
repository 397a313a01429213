// The flare set's Direct3D 9 back end: view, textures, state and the draw
// calls for the batches that the portable half filled; and the screen
// quads.  See dflares9.h.
#include "dflares9.h"

#include "dsettings.h"

#include <cstring>
#include <new>

// Builds the Direct3D 9 device for a flare set and hands it to InitWith, then uploads and draws
// the batches the set has filled. ReadView copies the view state into the set, and DrawSprites
// later reads it back from there. Each batch goes through Upload into a vertex buffer that is made
// on first use and kept between frames. BeginFog, DrawTrails, DrawSprites and DrawRows share FogOn
// and SavedFogColor, so BeginFog has to come before the draws and DrawRows has to run to end the
// fog. Screen quads stand apart, each with its own buffer.
bool DFlareSet::Init(DSpace* ds)
{
    DFlareDevice9* device = new (std::nothrow) DFlareDevice9;
    if (!device)
        return false;
    if (!device->Create(ds, this)) {
        delete device;
        return false;
    }
    return InitWith(ds, device);
}

// A false return may leave Resource already allocated; Init then deletes the device, and the
// destructor frees whatever was made.
bool DFlareDevice9::Create(DSpace* ds, DFlareSet* set)
{
    DS = ds;
    Resource = new (std::nothrow) DFlareResource9;
    if (!Resource)
        return false;
    Resource->DS = ds;
    // The resource's handlers call through Set without a null check, so it has to be set before
    // any device notification arrives.
    Resource->Set = set;
    return Occlusion.Create(ds);
}

// Also runs on a device whose Create failed halfway, and on buffers that were never needed:
// deleting a null pointer does nothing.
DFlareDevice9::~DFlareDevice9()
{
    delete Resource;
    Occlusion.Destroy();
    for (auto*& b : RowBuffers) {
        delete b;
        b = nullptr;
    }
    for (auto*& b : TrailBuffers) {
        delete b;
        b = nullptr;
    }
    for (int i = 0; i < ANI_TEXTURES; ++i) {
        delete AniQuadBuffers[i];
        delete AniPointBuffers[i];
        AniQuadBuffers[i] = AniPointBuffers[i] = nullptr;
    }
}

void DFlareDevice9::ReadView(DFlareSet* set)
{
    DFlareView& v = set->View;
    v.ViewProj = DS->GetViewProj();
    v.Proj22 = DS->Projection._22;
    v.Aspect = DS->Aspect;
    v.DeviceScale = DS->ScaleY;
    v.ViewportX = (float)DS->Viewport.X;
    v.ViewportY = (float)DS->Viewport.Y;
    v.ViewportWidth = (float)DS->Viewport.Width;
    v.ViewportHeight = (float)DS->Viewport.Height;
    v.Panel = DS->CurrentPanel;
    v.PointSprites = DS->PointSprites;
    // Read from the global settings on each call, so a changed quality flag takes effect at the
    // next ReadView.
    v.Quality = (Settings.Display_Flags & DISPLAY_FLARE_QUALITY) != 0;
}

void DFlareDevice9::BeginFrame(DFlareSet*)
{
    Occlusion.BeginFrame();
    DS->SetFVF(FVF_SCREEN_VERTEX);
}

void DFlareDevice9::LoadFlareTexture(DFlareSet* set, int index)
{
    // An index out of range or a texture already present makes this a no-op, so the draw methods
    // can call it for every batch. A load that gave null is tried again on the next call.
    if (index < 0 || index >= FLARE_TEXTURES || set->FlareTextures[index])
        return;
    set->FlareTextures[index] = DS->GetTexture(FlareTextureDefs[index].Name);
}

// Asks for the texture only while the slot is empty, and refreshes Loaded each time, so a failed
// load can succeed later. The index is not checked here.
bool DFlareDevice9::LoadAniTexture(DFlareSet* set, int index)
{
    DAniTexture& t = set->AniTextures[index];
    if (!t.Texture)
        t.Texture = DS->GetTexture(AniTextureDefs[index].Name);
    t.Loaded = t.Texture != nullptr;
    return t.Loaded;
}

bool UploadTestVertices(DSpace* ds, DDynVertexBuffer** buffer, const DScreenVertex* vertices, int count)
{
    // The caller owns the buffer through this pointer; it stays null if creation fails, so the
    // next call tries again.
    if (!*buffer) {
        *buffer = DDynVertexBuffer::Create(ds, 128, FVF_SCREEN_VERTEX, sizeof(DScreenVertex), false, true, true,
                                           true);
        if (!*buffer)
            return false;
    }
    void* p = (*buffer)->LockRange(0, count);
    if (!p)
        return false;
    std::memcpy(p, vertices, sizeof(DScreenVertex) * (size_t)count);
    (*buffer)->Unlock();
    ds->SetStreamSource(0, (*buffer)->Buffer, sizeof(DScreenVertex));
    return true;
}

// The format and stride count only when the buffer is created, so a given slot must be used with
// one vertex type throughout. Data lands at the start of the buffer, which is why the draws that
// follow pass 0 as their first vertex.
bool DFlareDevice9::Upload(DDynVertexBuffer** buffer, DWORD fvf, int stride, const void* data, int count)
{
    // An empty batch returns before a buffer is created for it.
    if (count <= 0)
        return false;
    if (!*buffer) {
        *buffer = DDynVertexBuffer::Create(DS, 600, fvf, stride, false, true, true, true);
        if (!*buffer)
            return false;
    }
    void* p = (*buffer)->LockRange(0, count);
    if (!p)
        return false;
    std::memcpy(p, data, (size_t)count * (size_t)stride);
    (*buffer)->Unlock();
    DS->SetStreamSource(0, (*buffer)->Buffer, (UINT)stride);
    return true;
}

void DFlareDevice9::TestPoints(DFlareSet* set, const DScreenVertex* vertices, int count, uint8_t* results)
{
    // The occlusion object returns how many draw calls it made, as that number is not fixed by the
    // point count.
    set->Stats.DrawCalls += Occlusion.TestPoints(DS, vertices, count, results);
    set->Stats.Points += count;
}

void DFlareDevice9::TestPair(DFlareSet* set, const DScreenVertex* vertices, uint32_t* total, uint32_t* visible)
{
    Occlusion.TestPair(DS, vertices, total, visible);
    set->Stats.DrawCalls += 2;
    set->Stats.Triangles += 4;
}

bool DFlareDevice9::TestArea(DFlareSet* set, DFlare* flare, const DFlareSquare& square, float* v)
{
    return Occlusion.TestArea(DS, set, flare, square, v);
}

void DFlareDevice9::BeginFog(DFlareSet* set)
{
    DS->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    FogOn = false;
    // Without density no fog state is touched and FogOn stays false, which tells the later passes
    // to leave the fog colour alone.
    if (set->FogDensity > 0.0f) {
        // Must be read before the colour is set to black below, or the scene's own value would be
        // lost.
        DS->GetRenderState(D3DRS_FOGCOLOR, &SavedFogColor);
        float density = set->FogDensity;
        DWORD bits;
        // SetRenderState takes a DWORD, so the float's bit pattern is passed, not its converted
        // value: a density of 1.0 goes in as 0x3F800000, not as 1.
        std::memcpy(&bits, &density, 4);
        DS->SetRenderState(D3DRS_FOGENABLE, TRUE);
        DS->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
        DS->SetRenderState(D3DRS_FOGDENSITY, bits);
        DS->SetRenderState(D3DRS_FOGCOLOR, 0);
        FogOn = true;
    }
}

namespace {

// Falls back both when there is no wrapper and when the wrapper holds no Direct3D texture.
void UseTexture(DSpace* ds, DTexture* t)
{
    if (t && t->Texture) {
        t->SetToStage(0);
        ds->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    } else {
        // A texture that could not be loaded draws the bare colour.
        ds->SetTexture(0, nullptr);
        ds->SetColorOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    }
}

} // namespace

void DFlareDevice9::DrawTrails(DFlareSet* set)
{
    DS->SetWorld(IDENTITY_MATRIX);
    DS->SetZBuffer(true, false);
    DS->SetFVF(FVF_TRAIL_VERTEX);
    for (int k = 0; k < TRAIL_KINDS; ++k) {
        auto& trail = set->Trails[k];
        // Fewer than three vertices make no whole triangle. The division below drops a remainder
        // too: 7 vertices draw 2 triangles.
        if (trail.Count < 3)
            continue;
        const DTrailKindDef& kind = TrailKindDefs[k];
        LoadFlareTexture(set, kind.Texture);
        UseTexture(DS, set->FlareTextures[kind.Texture]);
        DS->SetSamplerState(0, D3DSAMP_ADDRESSV, kind.Wrap ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
        // Negative mode replaces the blend preset of every trail, sprite and row batch with preset
        // 6.
        DS->SetBlendPreset(set->NegativeMode ? 6 : kind.Preset);
        if (!Upload(&TrailBuffers[k], FVF_TRAIL_VERTEX, sizeof(DTrailVertex), trail.Data, trail.Count))
            continue;
        DS->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(trail.Count / 3));
        set->Stats.DrawCalls++;
        set->Stats.Triangles += trail.Count / 3;
    }
    // Puts back clamping, since the last trail drawn may have left wrapping on for the sprites and
    // rows.
    DS->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

void DFlareDevice9::DrawSprites(DFlareSet* set)
{
    DS->SetFVF(FVF_SCREEN_VERTEX);
    DS->SetZBuffer(true, false);
    bool points = set->View.PointSprites;
    if (points) {
        DS->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
        // Transposed so that each of the four constant registers from 14 on holds one column of
        // the matrix, ready for a dot product per output component.
        DMatrix vp = Transposed(set->View.ViewProj);
        DS->SetVertexShaderConstant(14, &vp._11, 4);
    }
    for (int i = 0; i < ANI_TEXTURES; ++i) {
        DAniTexture& t = set->AniTextures[i];
        if (t.Quads.Count < 3 && t.Points.Count == 0)
            continue;
        int kind = AniTextureDefs[i].Kind;
        UseTexture(DS, t.Texture);
        // Kind 1 uses texture alpha and fades to the scene's own fog colour; the other kinds fade
        // to black. Both branches set the full state, because the previous texture may have been
        // of the other kind.
        if (kind == 1) {
            DS->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            if (FogOn)
                DS->SetRenderState(D3DRS_FOGCOLOR, SavedFogColor);
        } else {
            DS->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            if (FogOn)
                DS->SetRenderState(D3DRS_FOGCOLOR, 0);
        }
        DS->SetBlendPreset(set->NegativeMode ? 6 : kind);
        if (t.Quads.Count >= 3) {
            // Set again for each texture, because the point batch of the previous one may have
            // switched to vertex shader 14.
            DS->SetFVF(FVF_SCREEN_VERTEX);
            if (Upload(&AniQuadBuffers[i], FVF_SCREEN_VERTEX, sizeof(DScreenVertex), t.Quads.Data, t.Quads.Count)) {
                DS->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(t.Quads.Count / 3));
                set->Stats.DrawCalls++;
                set->Stats.Triangles += t.Quads.Count / 3;
            }
        }
        if (points && t.Points.Count > 0) {
            DS->SetVertexShader(14);
            if (Upload(&AniPointBuffers[i], FVF_SPRITE_POINT, sizeof(DSpritePoint), t.Points.Data,
                       t.Points.Count)) {
                DS->DrawPrimitive(D3DPT_POINTLIST, 0, (UINT)t.Points.Count);
                set->Stats.DrawCalls++;
                set->Stats.Points += t.Points.Count;
            }
        }
    }
    DS->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    if (points)
        DS->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    DS->SetFVF(FVF_SCREEN_VERTEX);
}

// Draws the rows in index order. The row's texture index also picks the primitive: with 12
// vertices, a negative index draws 12 untextured points, any other draws 4 triangles.
void DFlareDevice9::DrawRows(DFlareSet* set)
{
    DS->SetFVF(FVF_SCREEN_VERTEX);
    for (int r = 0; r < FLARE_ROWS; ++r) {
        DQuadBatch& row = set->Rows[r];
        const DFlareRowDef& def = FlareRowDefs[r];
        int n = row.Vertices.Count;
        // Row 0 is drawn from a single vertex on, while the other rows need at least one triangle.
        if (r == 0 ? n > 0 : n >= 3) {
            DS->SetZBuffer(def.DepthTest, false);
            DS->SetBlendPreset(set->NegativeMode ? 6 : def.Preset);
            if (def.Texture < 0) {
                DS->DisableStage(0);
            } else {
                LoadFlareTexture(set, def.Texture);
                UseTexture(DS, set->FlareTextures[def.Texture]);
            }
            if (Upload(&RowBuffers[r], FVF_SCREEN_VERTEX, sizeof(DScreenVertex), row.Vertices.Data, n)) {
                if (def.Texture < 0) {
                    DS->DrawPrimitive(D3DPT_POINTLIST, 0, (UINT)n);
                    set->Stats.Points += n;
                } else {
                    DS->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(n / 3));
                    set->Stats.Triangles += n / 3;
                }
                set->Stats.DrawCalls++;
            }
        }
        // Fog covers row 0 but none after it. The check sits outside the drawing condition so that
        // fog also ends when row 0 is empty, and the saved colour is restored because the sprites
        // may have left black.
        if (r == 0 && FogOn) {
            DS->SetRenderState(D3DRS_FOGENABLE, FALSE);
            DS->SetRenderState(D3DRS_FOGCOLOR, SavedFogColor);
            FogOn = false;
        }
    }
}

void DFlareDevice9::EndFrame(DFlareSet*)
{
    DS->SetBlendPreset(0);
    DS->SetZBuffer(false, false);
}

// Clears each pointer after releasing it, so that nothing is released twice and the load methods
// fetch the textures afresh.
void DFlareDevice9::ReleaseTextures(DFlareSet* set)
{
    for (DTexture*& t : set->FlareTextures) {
        if (t)
            t->Release();
        t = nullptr;
    }
    for (DAniTexture& a : set->AniTextures) {
        if (a.Texture)
            a.Texture->Release();
        a.Texture = nullptr;
        a.Loaded = false;
    }
}

// Direct3D 9 cannot reset a device while queries are still held, so they go here and OnResetDevice
// makes them again.
void DFlareDevice9::OnLostDevice(DFlareSet*) { Occlusion.Release(); }

void DFlareDevice9::OnResetDevice(DFlareSet*)
{
    Occlusion.Create(DS);
}

// Buffers are made on first use, so any slot may still be null.
void DFlareDevice9::OnRestore(DFlareSet*)
{
    Occlusion.Reset();
    for (auto* b : RowBuffers)
        if (b)
            b->Reset();
    for (auto* b : TrailBuffers)
        if (b)
            b->Reset();
    for (int i = 0; i < ANI_TEXTURES; ++i) {
        if (AniQuadBuffers[i])
            AniQuadBuffers[i]->Reset();
        if (AniPointBuffers[i])
            AniPointBuffers[i]->Reset();
    }
}

// ---- screen quads -------------------------------------------------------------------------------

DScreenQuad* DScreenQuad::Create(DSpace* ds)
{
    DScreenQuad* q = new (std::nothrow) DScreenQuad;
    if (!q)
        return nullptr;
    q->DS = ds;
    q->BlendPreset = 1;
    q->Color = DColor{0, 0, 0, 1};
    // Has to precede the buffer's creation, which takes its initial contents from these vertices;
    // that is also why Dirty starts out false.
    q->InitVertices((float)ds->Width, (float)ds->Height);
    // Managed: the vertices survive a device reset.
    q->Buffer = ds->CreateVertexBuffer(FVF_SCREEN_VERTEX, sizeof(DScreenVertex), 4, q->Vertices, D3DUSAGE_WRITEONLY,
                                       D3DPOOL_MANAGED);
    if (!q->Buffer) {
        delete q;
        return nullptr;
    }
    q->Dirty = false;
    return q;
}

void DScreenQuad::Draw()
{
    // UpdateColors can call off the whole draw by returning false.
    if (!UpdateColors() || !Buffer)
        return;
    if (Dirty) {
        void* p = Buffer->Lock(0);
        // If the lock fails, Dirty stays set: this draw uses the old contents and the next one
        // tries the copy again.
        if (p) {
            std::memcpy(p, Vertices, sizeof(Vertices));
            Buffer->Unlock();
            Dirty = false;
        }
    }
    if (Texture && Texture->Texture) {
        Texture->SetToStage(0);
        DS->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        DS->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    } else {
        DS->DisableStage(0);
    }
    DS->SetBlendPreset(BlendPreset);
    DS->SetFVF(FVF_SCREEN_VERTEX);
    DS->SetStreamSource(0, Buffer, sizeof(DScreenVertex));
    // Four vertices in a strip give the two triangles of the quad.
    DS->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    DS->SetBlendPreset(0);
}

DScreenQuad::~DScreenQuad()
{
    // Null when Create failed to get a buffer and deleted the quad.
    if (Buffer)
        Buffer->Release();
    Buffer = nullptr;
}
