// Growable dynamic vertex and index buffers (see ddynres.h).
//
// Both classes share one growth rule, written once as a template over the
// buffer kind: the capacity becomes the larger of capacity + growth step and
// the count asked for; a used count above 0 is copied into the new buffer
// unless the record discards; a failed lock keeps the old buffer.
#include "ddynres.h"

#include <cstring>

namespace {

// What differs between the two kinds: element size and buffer creation.
struct VertexKind {
    static int ElementSize(const DDynVertexBuffer& d) { return d.Stride; }
    static DVertexBuffer* Make(DDynVertexBuffer& d, int count, DWORD usage)
    {
        return d.DS->CreateVertexBuffer(d.FVF, d.Stride, count, nullptr, usage, D3DPOOL_DEFAULT);
    }
};
// Elements are fixed at 2 bytes, so LockRange of the index buffer can hand its pointer out as
// uint16_t.
struct IndexKind {
    static int ElementSize(const DDynIndexBuffer&) { return 2; }
    static DIndexBuffer* Make(DDynIndexBuffer& d, int count, DWORD usage)
    {
        return d.DS->CreateIndexBuffer(count, nullptr, usage, D3DPOOL_DEFAULT);
    }
};

// Makes elements 0 to count - 1 available, replacing the device buffer when Capacity is too small.
// Every failure returns before the record's Buffer, Capacity or Used is changed, so the caller
// still has the old buffer and its contents. A negative count is refused.
template <class Kind, class Dyn>
bool ReserveElements(Dyn& d, int count)
{
    if (count < 0)
        return false;
    if (d.Capacity >= count) {
        // Used is a high-water mark: asking again for a lower range must not shrink it, or the
        // next growth would copy too few elements.
        if (count > d.Used)
            d.Used = count;
        return true;
    }
    int64_t wanted = (int64_t)d.Capacity + d.GrowthStep;
    // With Capacity 100 and a growth step of 50, a count of 120 gives 150 elements, while a count
    // of 400 gives exactly 400. A step of 0 grows to just the count asked for.
    if (wanted < count)
        wanted = count;
    UINT bytes;
    if (wanted > 0x7FFFFFFF || !DeviceByteSize(wanted, Kind::ElementSize(d), &bytes))
        return false;
    DWORD usage = (d.Dynamic ? D3DUSAGE_DYNAMIC : 0) | (d.WriteOnly ? D3DUSAGE_WRITEONLY : 0);
    auto* fresh = Kind::Make(d, (int)wanted, usage);
    if (!fresh)
        return false;
    if (d.Used > 0 && !d.Discard && d.Buffer) {
        // The old buffer may already be locked by the caller; Lock then succeeds at once and the
        // copy reads through the existing pointer.
        if (!d.Lock()) {
            fresh->Release();
            return false;
        }
        void* target = fresh->Lock(0);
        if (!target) {
            fresh->Release();
            return false;
        }
        memcpy(target, d.LockPointer, (size_t)d.Used * (size_t)Kind::ElementSize(d));
        fresh->Unlock();
    }
    // The old buffer must be unlocked while it still exists. This also clears LockPointer, so
    // LockElements locks the new buffer instead of using an address in the released one.
    d.Unlock();
    if (d.Buffer)
        d.Buffer->Release();
    d.Buffer = fresh;
    d.Capacity = (int)wanted;
    d.Used = count;
    return true;
}

// Locks the whole buffer and keeps the pointer until UnlockWhole, so repeated calls share one
// device lock. It fails while no buffer has been made.
template <class Dyn>
bool LockWhole(Dyn& d)
{
    if (d.LockPointer)
        return true;
    if (!d.Buffer)
        return false;
    d.LockPointer = (uint8_t*)d.Buffer->Lock(d.Discard ? D3DLOCK_DISCARD : 0);
    return d.LockPointer != nullptr;
}

template <class Dyn>
void UnlockWhole(Dyn& d)
{
    if (!d.LockPointer)
        return;
    d.Buffer->Unlock();
    d.LockPointer = nullptr;
}

// Growth can replace the buffer, so a pointer from an earlier call is stale once a later call has
// grown it. With a stride of 32, first = 10 yields the byte at offset 320. A request for no
// elements on a record without a buffer gives null, as there is nothing to lock.
template <class Kind, class Dyn>
uint8_t* LockElements(Dyn& d, int first, int count)
{
    if (first < 0 || count < 0 || (int64_t)first + count > 0x7FFFFFFF)
        return nullptr;
    if (!ReserveElements<Kind>(d, first + count))
        return nullptr;
    if (!d.LockPointer && !d.Lock())
        return nullptr;
    return d.LockPointer + (size_t)first * (size_t)Kind::ElementSize(d);
}

// Reduces the flags to combinations that fit together: a static record loses the other three, and
// discard implies write-only. Discard requires Dynamic because Direct3D accepts D3DLOCK_DISCARD
// only on dynamic buffers.
template <class Dyn>
void SetFlags(Dyn* d, bool isStatic, bool dynamic, bool discard, bool writeOnly)
{
    d->Static = isStatic;
    d->Dynamic = !isStatic && dynamic;
    d->Discard = d->Dynamic && discard;
    d->WriteOnly = d->Dynamic && (d->Discard || writeOnly);
}

} // namespace

DDynVertexBuffer* DDynVertexBuffer::Create(DSpace* ds, int growthStep, DWORD fvf, int stride, bool isStatic,
                                           bool dynamic, bool discard, bool writeOnly)
{
    DDynVertexBuffer* d = new DDynVertexBuffer;
    if (!d)
        return nullptr;
    d->DS = ds;
    d->FVF = fvf;
    d->Stride = stride;
    d->GrowthStep = growthStep > 0 ? growthStep : 0;
    SetFlags(d, isStatic, dynamic, discard, writeOnly);
    return d;
}

bool DDynVertexBuffer::Reserve(int count) { return ReserveElements<VertexKind>(*this, count); }
bool DDynVertexBuffer::Lock() { return LockWhole(*this); }
void DDynVertexBuffer::Unlock() { UnlockWhole(*this); }
void* DDynVertexBuffer::LockRange(int first, int count) { return LockElements<VertexKind>(*this, first, count); }

// The format, stride, growth step and flags stay, so the next reservation rebuilds the same kind
// of buffer. Unlock has to come first because it goes through Buffer.
void DDynVertexBuffer::Reset()
{
    Unlock();
    if (Buffer)
        Buffer->Release();
    Buffer = nullptr;
    Capacity = 0;
    Used = 0;
}

DDynVertexBuffer::~DDynVertexBuffer()
{
    Reset();
}

DDynIndexBuffer* DDynIndexBuffer::Create(DSpace* ds, int growthStep, bool isStatic, bool dynamic, bool discard,
                                         bool writeOnly)
{
    DDynIndexBuffer* d = new DDynIndexBuffer;
    if (!d)
        return nullptr;
    d->DS = ds;
    d->GrowthStep = growthStep > 0 ? growthStep : 0;
    SetFlags(d, isStatic, dynamic, discard, writeOnly);
    return d;
}

bool DDynIndexBuffer::Reserve(int count) { return ReserveElements<IndexKind>(*this, count); }
bool DDynIndexBuffer::Lock() { return LockWhole(*this); }
void DDynIndexBuffer::Unlock() { UnlockWhole(*this); }
uint16_t* DDynIndexBuffer::LockRange(int first, int count)
{
    return (uint16_t*)LockElements<IndexKind>(*this, first, count);
}

DDynIndexBuffer::~DDynIndexBuffer()
{
    Unlock();
    if (Buffer)
        Buffer->Release();
}
