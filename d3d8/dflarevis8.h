// Flare visibility on Direct3D 8, by reading the frame buffer back (the
// Direct3D 8 device has no occlusion queries).  Included by the flare set's
// back end (dflares9.h) in the Direct3D 8 build in place of its occlusion
// queries; see dflarevis8.cpp.
#pragma once

#include "ddynres.h"
#include "dflares.h"
#include "dspace.h"

#include <new>

// A growable array of the copies of one CopyRects call.
template <class T>
struct DCopyList {
    T* Data = nullptr;
    int Capacity = 0;
    bool Reserve(int n)
    {
        if (n <= Capacity)
            return true;
        int capacity = Capacity + 128 > n ? Capacity + 128 : n;
        T* fresh = new (std::nothrow) T[capacity];
        if (!fresh)
            return false;
        delete[] Data;
        Data = fresh;
        Capacity = capacity;
        return true;
    }
    void Free()
    {
        delete[] Data;
        Data = nullptr;
        Capacity = 0;
    }
};

struct DFlareReadBack8 {
    // How the frame buffer stores FLARE_MARKER_COLOR: the low 24 bits of the
    // first word read back from a calibration pixel; 0 = not calibrated.
    uint32_t MarkerColor = 0;
    DDynTexture* SampleTexture = nullptr;  // row 0: one column per test point
    DDynTexture* AreaTexture = nullptr;    // a large flare's square
    DDynVertexBuffer* TestBuffer = nullptr;
    DDynVertexBuffer* PairBuffer = nullptr;
    DCopyList<RECT> Rects;  // the sample pixels of a frame
    DCopyList<POINT> Points;
    int Calibrations = 0;  // for the tests
    int EdgePoints = 0;    // points on or past the viewport's edges, counted hidden
    uint32_t LastCount = 0;  // marker pixels of the last large flare (tests)

    bool Create(DSpace* ds);
    void BeginFrame() {}
    // The textures are managed and the buffers re-made by the device layer:
    // nothing to release or re-create around a reset.
    void Release() {}
    void Reset();
    void Destroy();
    void Calibrate(DSpace* ds);
    // Draws every point at once, reads each one's pixel back; returns the
    // draw calls made.
    int TestPoints(DSpace* ds, const DScreenVertex* vertices, int count, uint8_t* results);
    // Never used: TestArea measures large flares.
    void TestPair(DSpace*, const DScreenVertex*, uint32_t* total, uint32_t* visible) { *total = *visible = 0; }
    bool TestArea(DSpace* ds, DFlareSet* set, DFlare* flare, const DFlareSquare& square, float* v);
};
