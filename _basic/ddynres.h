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
