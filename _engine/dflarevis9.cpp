// Flare visibility on Direct3D 9: occlusion queries against the depth
// buffer the scene left behind.
//
// Every test point (one pixel per small flare, plus a dummy point so that a
// frame always issues one query) and every pair of test quads of a large
// flare is drawn with colour writes off between Issue(BEGIN) and
// Issue(END) of the one shared query, and its pixel count is waited for
// before the next test.  That wait stalls the CPU on the GPU once per
// tested flare; it is bounded, so a driver that never answers costs at
// most WaitLimitMs a frame, and such a flare counts as visible.  A GetData
// that fails (a device lost mid-frame) counts as no pixels.
#include "dflares9.h"

#include <cstring>

bool DFlareOcclusion9::Create(DSpace* ds)
{
    if (!Query)
        DXCheck(ds->Device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &Query),
                "DS->Device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &Query)", __FILE__, __LINE__);
    return Query != nullptr;
}

void DFlareOcclusion9::Release()
{
    if (Query)
        Query->Release();
    Query = nullptr;
}

void DFlareOcclusion9::Reset()
{
    if (TestBuffer)
        TestBuffer->Reset();
    if (PairBuffer)
        PairBuffer->Reset();
}

void DFlareOcclusion9::Destroy()
{
    Release();
    delete TestBuffer;
    delete PairBuffer;
    TestBuffer = PairBuffer = nullptr;
}

namespace {

double NowMs()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

} // namespace

template <class Draw>
uint32_t DFlareOcclusion9::Measure(DSpace* ds, Draw draw, const char* begin, const char* end, uint32_t timeoutValue)
{
    (void)ds;
    if (!Query)
        return timeoutValue;
    DXCheck(Query->Issue(D3DISSUE_BEGIN), begin, __FILE__, __LINE__);
    draw();
    DXCheck(Query->Issue(D3DISSUE_END), end, __FILE__, __LINE__);
    double start = NowMs();
    for (;;) {
        DWORD pixels = 0;
        HRESULT hr = Query->GetData(&pixels, sizeof(pixels), D3DGETDATA_FLUSH);
        if (hr == S_OK)
            return pixels;
        if (hr != S_FALSE) {
            ++Failures;
            return 0;
        }
        if (Stalled || NowMs() - start > WaitLimitMs) {
            ++Timeouts;
            Stalled = true;
            return timeoutValue;
        }
    }
}

int DFlareOcclusion9::TestPoints(DSpace* ds, const DScreenVertex* vertices, int count, uint8_t* results)
{
    if (!UploadTestVertices(ds, &TestBuffer, vertices, count)) {
        // Without a buffer nothing can be measured: count everything as visible.
        for (int i = 0; i < count; ++i)
            results[i] = 1;
        return 0;
    }
    ds->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    ds->SetZBuffer(true, false);
    ds->DisableStage(0);
    ds->SetFVF(FVF_SCREEN_VERTEX);
    ds->SetColorWrite(false);
    for (int i = 0; i < count; ++i) {
        uint32_t pixels = Measure(
            ds, [&] { ds->DrawPrimitive(D3DPT_POINTLIST, (UINT)i, 1); }, "Query->Issue(D3DISSUE_BEGIN)",
            "Query->Issue(D3DISSUE_END)", 1);
        results[i] = pixels != 0;
    }
    ds->SetColorWrite(true);
    ds->SetZBuffer(false, false);
    ds->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    return count;
}

void DFlareOcclusion9::TestPair(DSpace* ds, const DScreenVertex* vertices, uint32_t* total, uint32_t* visible)
{
    *total = *visible = 0;
    if (!UploadTestVertices(ds, &PairBuffer, vertices, 12))
        return;
    ds->DisableStage(0);
    ds->SetFVF(FVF_SCREEN_VERTEX);
    ds->SetColorWrite(false);
    ds->SetZBuffer(true, false);
    const uint32_t NO_ANSWER = 0xFFFFFFFFu;
    uint32_t t = Measure(
        ds, [&] { ds->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2); }, "FlareSet->Query->Issue(D3DISSUE_BEGIN)",
        "FlareSet->Query->Issue(D3DISSUE_END)", NO_ANSWER);
    uint32_t v = Measure(
        ds, [&] { ds->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 2); }, "FlareSet->Query->Issue(D3DISSUE_BEGIN)",
        "FlareSet->Query->Issue(D3DISSUE_END)", NO_ANSWER);
    ds->SetColorWrite(true);
    ds->SetZBuffer(false, false);
    // A count that never came counts as fully visible.
    if (t == NO_ANSWER && v == NO_ANSWER)
        t = v = 1;
    else if (t == NO_ANSWER)
        t = v;
    else if (v == NO_ANSWER)
        v = t;
    *total = t;
    *visible = v;
}
