// The flare set's Direct3D 9 back end (local to dflares9.cpp and
// dflarevis9.cpp).  The portable half writes every batch into plain
// arrays; this back end copies each non-empty array into its dynamic
// vertex buffer once per render and draws it with one call.
//
// The occlusion tests keep all their device state in DFlareOcclusion9; the
// Direct3D 8 build puts its frame-buffer read-back, DFlareReadBack8, in its
// place (both are DFlareVisibility).
#pragma once

#include "ddynres.h"
#include "dflares.h"
#include "dspace.h"
#include "dtexture.h"

struct DFlareDevice9;

// Forwards the device notifications of DS's resource list to the set.
struct DFlareResource9 : DResource {
    DFlareSet* Set = nullptr;
    void OnLostDevice() override { Set->OnLostDevice(); }
    void OnResetDevice() override { Set->OnResetDevice(); }
    void OnRestore() override { Set->OnRestore(); }
};

// The visibility tests' vertices into `*buffer` (made on first use, 128
// screen vertices to begin with), bound as stream 0.  False when the buffer
// cannot be made or locked.
bool UploadTestVertices(DSpace* ds, DDynVertexBuffer** buffer, const DScreenVertex* vertices, int count);

#if defined(HS_D3D8)
// Direct3D 8 has no occlusion queries: the visibility is read back from
// the frame buffer (d3d8/dflarevis8.cpp).
#include "../d3d8/dflarevis8.h"
typedef DFlareReadBack8 DFlareVisibility;
#else
// The visibility back end: one occlusion query serves every test, each
// result waited for before the next test.  A wait is bounded: a query that
// has not answered after WaitLimitMs counts as all pixels passing (the
// flare stays visible rather than vanishing on a slow driver), and for the
// rest of that frame no test waits again; a failed GetData counts as no
// pixels.
struct DFlareOcclusion9 {
    IDirect3DQuery9* Query = nullptr;
    DDynVertexBuffer* TestBuffer = nullptr;
    DDynVertexBuffer* PairBuffer = nullptr;
    double WaitLimitMs = 50.0;
    bool Stalled = false;  // a query of this frame timed out
    int Timeouts = 0;  // queries that never answered, for the tests
    int Failures = 0;  // GetData calls that failed

    bool Create(DSpace* ds);
    void BeginFrame() { Stalled = false; }
    void Release();
    void Reset();  // the dynamic buffers
    void Destroy();
    // Issues one query around `draw`; the pixel count, or `timeoutValue`.
    template <class Draw>
    uint32_t Measure(DSpace* ds, Draw draw, const char* begin, const char* end, uint32_t timeoutValue);
    // Returns the draw calls made.
    int TestPoints(DSpace* ds, const DScreenVertex* vertices, int count, uint8_t* results);
    void TestPair(DSpace* ds, const DScreenVertex* vertices, uint32_t* total, uint32_t* visible);
    bool TestArea(DSpace*, DFlareSet*, DFlare*, const DFlareSquare&, float*) { return false; }
};
typedef DFlareOcclusion9 DFlareVisibility;
#endif

struct DFlareDevice9 : DFlareDevice {
    DSpace* DS = nullptr;
    DFlareResource9* Resource = nullptr;
    DFlareVisibility Occlusion;
    DDynVertexBuffer* RowBuffers[FLARE_ROWS] = {};
    DDynVertexBuffer* TrailBuffers[TRAIL_KINDS] = {};
    DDynVertexBuffer* AniQuadBuffers[ANI_TEXTURES] = {};
    DDynVertexBuffer* AniPointBuffers[ANI_TEXTURES] = {};
    DWORD SavedFogColor = 0;
    bool FogOn = false;

    bool Create(DSpace* ds, DFlareSet* set);
    ~DFlareDevice9() override;
    void ReadView(DFlareSet* set) override;
    void BeginFrame(DFlareSet* set) override;
    void LoadFlareTexture(DFlareSet* set, int index) override;
    bool LoadAniTexture(DFlareSet* set, int index) override;
    void TestPoints(DFlareSet* set, const DScreenVertex* vertices, int count, uint8_t* results) override;
    void TestPair(DFlareSet* set, const DScreenVertex* vertices, uint32_t* total, uint32_t* visible) override;
    bool TestArea(DFlareSet* set, DFlare* flare, const DFlareSquare& square, float* v) override;
    void BeginFog(DFlareSet* set) override;
    void DrawTrails(DFlareSet* set) override;
    void DrawSprites(DFlareSet* set) override;
    void DrawRows(DFlareSet* set) override;
    void EndFrame(DFlareSet* set) override;
    void ReleaseTextures(DFlareSet* set) override;
    void OnLostDevice(DFlareSet* set) override;
    void OnResetDevice(DFlareSet* set) override;
    void OnRestore(DFlareSet* set) override;

    // Copies `count` elements into `*buffer` (made on first use) and binds
    // it as stream 0; false when the buffer cannot take them.
    bool Upload(DDynVertexBuffer** buffer, DWORD fvf, int stride, const void* data, int count);
};
