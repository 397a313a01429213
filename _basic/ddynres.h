// Growable dynamic vertex and index buffers.
//
// A record wraps one device buffer (DVertexBuffer or DIndexBuffer) that
// grows on demand: a caller asks for a range of elements with LockRange,
// writes through the pointer it gets and unlocks before drawing.  Growth
// makes a new device buffer of at least `growth step` more elements and,
// unless the record is in discard mode, copies what was written so far.
// The records are owned by their creators (DS does not list them); their
// device buffers are device resources, and a dynamic one lives in the
// default pool, so a reset leaves it empty for its owner to refill.
//
// Sizes: every element count is checked in 64-bit arithmetic before it
// reaches the device; a request that does not fit a buffer is refused.
#pragma once

#include "dspace.h"

struct DDynVertexBuffer {
    DSpace* DS;
    DWORD FVF;
    int Stride;
    int Capacity;
    int Used;
    DVertexBuffer* Buffer;
    int GrowthStep;
    bool Static, Dynamic, Discard, WriteOnly;
    uint8_t* LockPointer;

    static DDynVertexBuffer* Create(DSpace* ds, int growthStep, DWORD fvf, int stride, bool isStatic,
                                    bool dynamic, bool discard, bool writeOnly);
    bool Reserve(int count);
    bool Lock();
    void Unlock();
    // A pointer to element `first` of the locked buffer, room for `count`.
    void* LockRange(int first, int count);
    // Unlock and drop the device buffer; the next LockRange makes a new one.
    void Reset();
    ~DDynVertexBuffer();
};

struct DDynIndexBuffer {
    DSpace* DS;
    int Capacity;
    int Used;
    DIndexBuffer* Buffer;
    int GrowthStep;
    bool Static, Dynamic, Discard, WriteOnly;
    uint8_t* LockPointer;

    static DDynIndexBuffer* Create(DSpace* ds, int growthStep, bool isStatic, bool dynamic, bool discard,
                                   bool writeOnly);
    bool Reserve(int count);
    bool Lock();
    void Unlock();
    uint16_t* LockRange(int first, int count);
    ~DDynIndexBuffer();
};

#if defined(HS_D3D8)
// Direct3D 8 only (d3d8/ddyntexture.cpp): one single-level managed texture
// whose size only grows, with its level-0 surface, so that the frame buffer
// can be copied into it and read by the CPU.  Managed textures survive a
// reset, so it is no device resource.  Growth keeps no contents.
bool IsFormat32Bit(D3DFORMAT format);

struct DDynTexture {
    DSpace* DS;
    D3DFORMAT Format;   // 0 at creation means the display format of DS
    bool Is32Bit;
    int StepW, StepH;
    int Width, Height;  // 0 while there is no texture
    DXSurface* Surface;
    DXTexture* Texture;
    int Pitch;          // Pitch and Bits: the locked rectangle
    void* Bits;         // non-null while locked

    // Null when a step is not positive or the record cannot be allocated.
    static DDynTexture* Create(DSpace* ds, int stepW, int stepH, D3DFORMAT format);
    // Makes the texture at least width x height; false for a size that is
    // not positive or would grow past INT_MAX.  Device failures are fatal.
    bool Reserve(int width, int height);
    void* Lock(int* pitch);
    void Unlock();
    ~DDynTexture();
};
#endif
