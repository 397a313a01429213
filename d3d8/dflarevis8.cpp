// Flare visibility by frame-buffer read-back, for the Direct3D 8 device.
//
// Every tested flare draws a marker in FLARE_MARKER_COLOR with the depth
// test on into the frame itself; the pixels where the markers should be are
// copied (CopyRects) into CPU-readable managed textures and compared with
// the colour the frame buffer really stores for the marker, which depends
// on its format and is therefore measured once: one marker pixel drawn at
// (0, 0) of the full viewport and read back (the calibration, repeated
// while it reads 0).  A small flare tests the one pixel under its centre;
// a large one draws its disc textured with flare_disca at its own depth and
// counts the marker pixels of its square against the area of a disc (see
// FlareDiscCoverage).
//
// Where it falls short: the markers stay in the frame (the flare drawn
// over them hides them), the scene's own pixels of exactly the marker's
// colour count as visible markers, and a 16-bit frame compares 16 bits.
// One lock serves all point tests of a frame, but each large flare costs a
// quad, a rectangle copy and a lock.  A point whose pixel lies on or past
// the viewport's right or bottom edge has no pixel of its own to copy
// (CopyRects out of the surface copies nothing yet reports success): it
// counts as hidden.
#include "dflares9.h"

#include <cmath>
#include <cstring>

namespace {

// The surface the markers were drawn into (a reference the caller releases).
DXSurface* CurrentTarget(DSpace* ds)
{
    DXSurface* s = nullptr;
    if (FAILED(DXGetBackBuffer(ds->Device, &s)))
        return nullptr;
    return s;
}

void CopyPixels(DSpace* ds, DXSurface* from, DDynTexture* to, LONG left, LONG top, LONG right, LONG bottom,
                LONG atX, LONG atY)
{
    RECT r = {left, top, right, bottom};
    POINT p = {atX, atY};
    ds->Device->CopyRects(from, &r, 1, to->Surface, &p);
}

} // namespace

bool DFlareReadBack8::Create(DSpace* ds)
{
    if (!SampleTexture)
        SampleTexture = DDynTexture::Create(ds, 128, 2, (D3DFORMAT)0);
    if (!AreaTexture)
        AreaTexture = DDynTexture::Create(ds, 64, 64, (D3DFORMAT)0);
    return SampleTexture && AreaTexture;
}

void DFlareReadBack8::Reset()
{
    if (TestBuffer)
        TestBuffer->Reset();
    if (PairBuffer)
        PairBuffer->Reset();
}

void DFlareReadBack8::Destroy()
{
    Rects.Free();
    Points.Free();
    delete SampleTexture;
    delete AreaTexture;
    SampleTexture = AreaTexture = nullptr;
    delete TestBuffer;
    delete PairBuffer;
    TestBuffer = PairBuffer = nullptr;
}

void DFlareReadBack8::Calibrate(DSpace* ds)
{
    ++Calibrations;
    int panel = ds->CurrentPanel;
    ds->SetPanel(0);
    DScreenVertex v = {0.0f, 0.0f, 0.0f, 1.0f, FLARE_MARKER_COLOR, 0.0f, 0.0f};
    DXSurface* target = CurrentTarget(ds);
    if (target && UploadTestVertices(ds, &TestBuffer, &v, 1) && SampleTexture->Reserve(2, 2)) {
        ds->SetRenderState(D3DRS_DITHERENABLE, FALSE);
        ds->DisableStage(0);
        ds->SetFVF(FVF_SCREEN_VERTEX);
        ds->SetZBuffer(false, false);
        ds->DrawPrimitive(D3DPT_POINTLIST, 0, 1);
        ds->SetRenderState(D3DRS_DITHERENABLE, TRUE);
        CopyPixels(ds, target, SampleTexture, 0, 0, 1, 1, 0, 0);
        int pitch = 0;
        if (const uint32_t* bits = (const uint32_t*)SampleTexture->Lock(&pitch))
            MarkerColor = bits[0] & 0xFFFFFFu;
        SampleTexture->Unlock();
    }
    if (target)
        target->Release();
    ds->SetPanel(panel);
}

int DFlareReadBack8::TestPoints(DSpace* ds, const DScreenVertex* vertices, int count, uint8_t* results)
{
    std::memset(results, 0, (size_t)count);
    if (!SampleTexture)
        return 0;
    if (!MarkerColor)
        Calibrate(ds);
    if (!UploadTestVertices(ds, &TestBuffer, vertices, count))
        return 0;
    ds->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    ds->SetZBuffer(true, false);
    ds->DisableStage(0);
    ds->SetFVF(FVF_SCREEN_VERTEX);
    ds->DrawPrimitive(D3DPT_POINTLIST, 0, (UINT)count);
    ds->SetZBuffer(false, false);
    ds->SetRenderState(D3DRS_DITHERENABLE, TRUE);

    DXSurface* target = CurrentTarget(ds);
    if (!target || !SampleTexture->Reserve(count, 2)) {
        if (target)
            target->Release();
        return 1;
    }
    // Vertex 0 is the set's dummy point: its column belongs to no flare.
    // Every pixel goes in one CopyRects call.
    if (!Rects.Reserve(count) || !Points.Reserve(count)) {
        target->Release();
        return 1;
    }
    const DXViewport& vp = ds->Viewport;
    const int64_t left = vp.X, top = vp.Y, right = left + vp.Width, bottom = top + vp.Height;
    UINT copies = 0;
    for (int i = 1; i < count; ++i) {
        int64_t x = (int64_t)std::trunc(vertices[i].x), y = (int64_t)std::trunc(vertices[i].y);
        if (x < left || x >= right || y < top || y >= bottom) {
            ++EdgePoints;
            continue;
        }
        results[i] = 2;  // copied: decided by the read-back below
        Rects.Data[copies] = RECT{(LONG)x, (LONG)y, (LONG)x + 1, (LONG)y + 1};
        Points.Data[copies] = POINT{(LONG)i, 0};
        ++copies;
    }
    if (copies)
        ds->Device->CopyRects(target, Rects.Data, copies, SampleTexture->Surface, Points.Data);
    target->Release();
    int pitch = 0;
    const void* row = SampleTexture->Lock(&pitch);
    for (int i = 0; i < count; ++i)
        results[i] = results[i] == 2 && row && MarkerPixelMatches(row, i, SampleTexture->Is32Bit, MarkerColor);
    SampleTexture->Unlock();
    return 1;
}

bool DFlareReadBack8::TestArea(DSpace* ds, DFlareSet* set, DFlare* flare, const DFlareSquare& sq, float* v)
{
    *v = 0.0f;
    LastCount = 0;
    // Room for what is copied, the square clipped to the viewport: a huge
    // flare's whole square could be past the largest texture the device
    // makes, and a failed creation is fatal.
    if (!AreaTexture || !AreaTexture->Reserve((int)(sq.Right - sq.Left), (int)(sq.Bottom - sq.Top)))
        return true;
    if (!MarkerColor)
        Calibrate(ds);
    // One disc at the flare's own depth, blended by the disc texture's alpha.
    set->PairBatch.Vertices.Clear();
    flare->AddQuad(8, 5.0f, FLARE_MARKER_COLOR, &set->PairBatch);
    if (set->PairBatch.Vertices.Count < 6 || !UploadTestVertices(ds, &PairBuffer, set->PairBatch.Vertices.Data, 6))
        return true;
    set->Device->LoadFlareTexture(set, 0);
    DTexture* disc = set->FlareTextures[0];
    if (disc && disc->Texture) {
        disc->SetToStage(0);
        ds->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        ds->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    } else {
        ds->SetTexture(0, nullptr);
        ds->SetColorOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        ds->SetAlphaOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    }
    ds->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    ds->SetZBuffer(true, false);
    ds->SetBlendPreset(1);
    ds->SetFVF(FVF_SCREEN_VERTEX);
    ds->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    set->Stats.DrawCalls++;
    set->Stats.Triangles += 2;
    ds->SetBlendPreset(0);
    ds->SetZBuffer(false, false);
    ds->SetRenderState(D3DRS_DITHERENABLE, TRUE);

    DXSurface* target = CurrentTarget(ds);
    if (!target)
        return true;
    CopyPixels(ds, target, AreaTexture, (LONG)sq.Left, (LONG)sq.Top, (LONG)sq.Right, (LONG)sq.Bottom, 0, 0);
    target->Release();
    int pitch = 0;
    const void* bits = AreaTexture->Lock(&pitch);
    if (bits) {
        uint32_t count = CountMarkerPixels(bits, pitch, sq.Right - sq.Left, sq.Bottom - sq.Top, AreaTexture->Is32Bit,
                                           MarkerColor);
        LastCount = count;
        *v = FlareDiscCoverage(count, sq.Side);
    }
    AreaTexture->Unlock();
    return true;
}
