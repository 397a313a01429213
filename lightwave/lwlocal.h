// Shared internals of the LightWave readers: the input stream, the
// big-endian readers over it and over memory, the sub-chunk walker and the
// list helpers.
//
// The stream carries a limit: the end of the chunk or sub-chunk being read.
// No read or seek passes it, so a string without its terminator, a record
// cut short or a size that claims more than its container holds fails at
// the container's end instead of reading into whatever follows.
//
// A file is read a chunk at a time: the chunk loop brings each chunk's body
// into memory with one read (the stream's window), and the readers then
// take their fields from there; the bulk chunks parse their block in place.
#pragma once

#include "lwobject.h"

#include <cstdio>
#include <cstring>
#include <new>

struct LwStream {
    FILE* File;
    const uint8_t* Data;  // memory stream when File is null
    int64_t Size;
    int64_t Pos;
    int64_t Limit;  // reads and seeks stay below this
    bool Error;
    // File streams: the bytes [WindowStart, WindowEnd) are in Window; the
    // file itself stands at FilePos (seeks are made when a read needs one).
    uint8_t* Window;
    int64_t WindowCapacity;
    int64_t WindowStart;
    int64_t WindowEnd;
    int64_t FilePos;

    // Opens a file for binary reading; LwLoadFile is its one caller.
    bool OpenFile(const char* path);
    void OpenMemory(const void* bytes, size_t size);
    void Close();

    // Reads up to n bytes below the limit; returns how many were read.
    size_t Read(void* destination, size_t n);
    // Fails for a position below 0 or past the limit.
    bool Seek(int64_t position);
    int64_t Tell() const { return Pos; }
    int64_t Left() const { return Limit - Pos; }
    // The n bytes at the position when they are in memory, else null.
    const uint8_t* InMemory(int64_t n) const
    {
        if (!File)
            return Data + Pos;
        if (Window && Pos >= WindowStart && Pos + n <= WindowEnd)
            return Window + (Pos - WindowStart);
        return nullptr;
    }
    // A file stream reads [position, end) into its window with one read
    // (less when the file ends first: the reads past it then fail as they
    // would have).  Memory streams hold everything already.
    void Buffer(int64_t end);
    // Frees the window once the chunks are read; the derivations that
    // follow can then have its memory.
    void DropWindow();
};

// Narrows the stream's limit to `end` (never widening it) for a scope.
struct LwLimitScope {
    LwStream* S;
    int64_t Saved;
    LwLimitScope(LwStream* s, int64_t end) : S(s), Saved(s->Limit)
    {
        if (end < s->Limit)
            s->Limit = end;
    }
    ~LwLimitScope() { S->Limit = Saved; }
};

// ---- counter helpers -------------------------------------------------------
bool LwReadFailed();  // the counter holds the error value
void LwFailRead();    // sets the error value
// Adds n consumed bytes (an overflow is an error).
void LwAddRead(int64_t n);

// ---- stream readers --------------------------------------------------------
uint32_t LwReadU1(LwStream* s);
uint32_t LwReadU2(LwStream* s);
uint32_t LwReadU4(LwStream* s);
inline int32_t LwReadI2(LwStream* s) { return (int16_t)(uint16_t)LwReadU2(s); }
uint32_t LwReadVX(LwStream* s);
float LwReadF4(LwStream* s);
char* LwReadS0(LwStream* s);
// Reads a string into an owned field, replacing what it held.
void LwReadS0Into(LwStream* s, char** field);
// n bytes in a new block (at least one byte is allocated, so an empty block
// is not null); null on failure.
uint8_t* LwReadBytes(LwStream* s, int64_t n);
// The same n bytes without a copy: a pointer into the stream's memory,
// valid until the stream moves on to the next chunk.  Null on failure.
const uint8_t* LwReadView(LwStream* s, int64_t n);
// Reads three floats followed by a VX envelope index.
void LwReadVParam(LwStream* s, LwVParam* p);
void LwReadEParam(LwStream* s, LwEParam* p);
// Skips to `position` (within the limit); false and the error value if not.
bool LwSkipTo(LwStream* s, int64_t position);

// ---- buffer readers --------------------------------------------------------
// A cursor over bytes already in memory.  Running past `End` is a read
// error like a short file read.
struct LwCursor {
    const uint8_t* P;
    const uint8_t* End;
    bool AtEnd() const { return P >= End; }
};
int32_t LwTakeI2(LwCursor* c);
uint32_t LwTakeU2(LwCursor* c);
uint32_t LwTakeU4(LwCursor* c);
uint32_t LwTakeVX(LwCursor* c);
float LwTakeF4(LwCursor* c);
char* LwTakeS0(LwCursor* c);
// Advances over one padded string without copying it.
bool LwSkipS0(LwCursor* c);

void LwReverseBytes(void* block, int32_t elementSize, int32_t count);

// A big-endian 32-bit word from unaligned bytes.
inline uint32_t LwBigU4(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
// Infinity or NaN, told by the exponent bits of a float's word.
inline bool LwNonFiniteBits(uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u; }

// Bulk parsing (points, polygons, polygon tags, vertex-map entries): the
// buffer readers' rules over a block, with the cursor keeping its own
// failure flag so that a chunk of a million fields touches the
// process-wide counter once, in LwEndBulk.  Running past the end fails and
// parks the cursor at the end, so every later read returns 0 and every
// loop over the block stops.
struct LwBulk {
    const uint8_t* Start;
    const uint8_t* P;
    const uint8_t* End;
    bool Failed;

    LwBulk(const uint8_t* block, size_t size) : Start(block), P(block), End(block + size), Failed(false) {}
    bool AtEnd() const { return P >= End; }
    bool Has(size_t n)
    {
        if ((size_t)(End - P) >= n)
            return true;
        Failed = true;
        P = End;
        return false;
    }
    void Skip(size_t n)
    {
        if (Has(n))
            P += n;
    }
    uint32_t U2()
    {
        if (!Has(2))
            return 0;
        uint32_t v = (uint32_t)(P[0] << 8 | P[1]);
        P += 2;
        return v;
    }
    int32_t I2() { return (int16_t)(uint16_t)U2(); }
    uint32_t U4()
    {
        if (!Has(4))
            return 0;
        uint32_t v = LwBigU4(P);
        P += 4;
        return v;
    }
    // 0xFF first: a 24-bit index in the next three bytes; else two bytes.
    uint32_t VX()
    {
        if (P < End && *P == 0xFF)
            return U4() & 0xFFFFFF;
        return U2();
    }
    void SkipVX() { Skip(P < End && *P == 0xFF ? 4 : 2); }
    // With Room(4 n) n indices can be taken without checking each one.
    bool Room(size_t n) const { return (size_t)(End - P) >= n; }
    uint32_t VXInRoom()
    {
        uint32_t v;
        if (*P == 0xFF) {
            v = LwBigU4(P) & 0xFFFFFF;
            P += 4;
        } else {
            v = (uint32_t)(P[0] << 8 | P[1]);
            P += 2;
        }
        return v;
    }
    void SkipVXInRoom() { P += *P == 0xFF ? 4 : 2; }
};

// Ends a bulk parse: a failure sets the error value, else the bytes the
// cursor consumed are counted.  True when the parse succeeded.
inline bool LwEndBulk(const LwBulk& c)
{
    if (c.Failed) {
        LwFailRead();
        return false;
    }
    LwAddRead(c.P - c.Start);
    return !LwReadFailed();
}

// ---- allocation ------------------------------------------------------------
// n zero-filled elements (at least one), null on exhaustion or when the byte
// size would not fit.
template <class T>
T* LwAllocArray(int64_t n)
{
    if (n < 0 || (uint64_t)n > (uint64_t)(SIZE_MAX / 2) / sizeof(T))
        return nullptr;
    return new (std::nothrow) T[n ? (size_t)n : 1];
}
template <class T>
T* LwAllocRecord()
{
    return new (std::nothrow) T;
}
char* LwStrDup(const char* text);
inline int64_t LwEven(uint32_t size) { return ((int64_t)size + 1) & ~(int64_t)1; }

// ---- sub-chunks ------------------------------------------------------------
// Walks the sub-chunks (4-byte ID, 2-byte size) from the current position to
// `start + size`.  For each, the counter is set to 0 and `handle(id, size)`
// reads what it knows within the sub-chunk's padded size; reading more, a
// read error or a false result fails the walk.  Unread bytes are skipped.
// A body that ends exactly with its last sub-chunk succeeds, also when it
// holds none.
template <class F>
bool LwWalkSubChunks(LwStream* s, int64_t start, int64_t size, F&& handle)
{
    const int64_t end = start + size;
    if (end > s->Limit)
        return false;
    for (;;) {
        int64_t pos = s->Tell();
        if (pos == end)
            return true;
        if (pos > end)
            return false;
        LwSetReadCount(0);
        uint32_t id = LwReadU4(s);
        uint32_t subSize = LwReadU2(s);
        if (LwGetReadCount() != 6)
            return false;
        int64_t body = s->Tell();
        int64_t even = LwEven(subSize);
        if (body + even > end)
            return false;
        {
            LwLimitScope scope(s, body + even);
            LwSetReadCount(0);
            if (!handle(id, subSize))
                return false;
            int32_t n = LwGetReadCount();
            if (n < 0 || n > even)
                return false;
        }
        if (!LwSkipTo(s, body + even))
            return false;
    }
}

// The rest of the current sub-chunk (`size` bytes, of which the counter
// says how many are read) as a new block; its length goes to `outSize`.
uint8_t* LwReadRest(LwStream* s, uint32_t size, int32_t* outSize);
// A plug-in written as name, flags and data (clip and channel filters).
LwPlugin* LwReadFilterPlugin(LwStream* s, uint32_t size);

// The top-level chunk loop of both formats (4-byte sizes): calls `chunk(id, size)`
// with the stream limited to the chunk's padded body, then skips the rest.
template <class F>
bool LwWalkChunks(LwStream* s, uint32_t formSize, uint32_t* currentId, F&& chunk)
{
    const int64_t formEnd = 8 + (int64_t)formSize;
    if (formEnd > s->Size)
        return false;  // a form that claims more than the file holds
    LwLimitScope formScope(s, formEnd);
    for (;;) {
        int64_t pos = s->Tell();
        if (pos == formEnd)
            return true;
        LwSetReadCount(0);
        uint32_t id = LwReadU4(s);
        uint32_t size = LwReadU4(s);
        if (LwGetReadCount() != 8)
            return false;
        *currentId = id;
        int64_t body = s->Tell();
        int64_t even = LwEven(size);
        if (body + even > formEnd)
            return false;
        s->Buffer(body + even);
        {
            LwLimitScope scope(s, body + even);
            if (!chunk(id, size))
                return false;
        }
        if (!LwSkipTo(s, body + even))
            return false;
    }
}

// ---- lists -----------------------------------------------------------------
template <class T, class F>
void LwListFree(DList<T>* list, F freeOne)
{
    T* e = list->head;
    while (e) {
        T* next = e->next;
        freeOne(e);
        e = next;
    }
    list->head = list->tail = nullptr;
    list->count = 0;
}

template <class T>
void LwListAppend(DList<T>* list, T* e)
{
    list->AddTail(e);
}

// Appends a record that a reader made and counts it; false for none.
template <class T>
bool LwAppendCounted(DList<T>* list, int32_t* count, T* e)
{
    if (!e)
        return false;
    list->AddTail(e);
    ++*count;
    return true;
}

// Parses a block of polygons in two passes.  `polygon(cursor, p, corners)`
// reads one polygon and returns its corner count; in the counting pass p and
// corners are null and it only steps over the record.  The list grows once,
// by exactly what was counted; on failure the layer's polygons are released.
template <class F>
bool LwParsePolygons(const uint8_t* block, size_t size, LwPolygonList* polygons, F polygon)
{
    int64_t polygonCount = 0, cornerCount = 0;
    bool ok = !LwReadFailed();
    if (ok) {
        LwBulk c(block, size);
        while (!c.AtEnd()) {
            cornerCount += polygon(&c, nullptr, nullptr);
            ++polygonCount;
        }
        ok = LwEndBulk(c);
    }
    ok = ok && polygonCount <= INT32_MAX && cornerCount <= INT32_MAX &&
         polygons->Grow((int32_t)polygonCount, (int32_t)cornerCount);
    if (ok) {
        LwBulk c(block, size);
        LwPolygonCorner* corner = polygons->Corners + polygons->CornerOffset;
        for (int32_t i = polygons->Offset; i < polygons->Count; ++i) {
            polygons->Polygons[i].Corners = corner;
            corner += polygon(&c, &polygons->Polygons[i], corner);
        }
        ok = LwEndBulk(c);
    }
    if (!ok)
        polygons->Free();
    return ok;
}

// Reads the form ID, its size and the form type; false unless all 12 bytes
// were there.
bool LwReadFormHeader(LwStream* s, uint32_t* form, uint32_t* formSize, uint32_t* type);
// A new object with its first layer (index 0, no parent), or null.
LwObject* LwNewObject();

// Opens `path` (the one place object files are opened) and reads it with
// `loader`.
typedef LwObject* (*LwStreamLoader)(LwStream* s, uint32_t* failId, int32_t* failPosition);
LwObject* LwLoadFile(const char* path, LwStreamLoader loader, uint32_t* failId,
                     int32_t* failPosition);

// Failure details of a load: the chunk and the position.
void LwSetFailure(uint32_t* failId, int32_t* failPosition, uint32_t id, int64_t position);
// The derivations of a loaded layer, in order; `maps` adds the vertex-map
// links (LWO2 only).
bool LwDeriveLayer(LwLayer* layer, LwObject* object, bool maps);

// Inserts before the first node that compares greater than `e`: equal
// elements keep their insertion order.
template <class T, class C>
void LwListInsertSorted(DList<T>* list, T* e, C compare)
{
    T* after = list->tail;
    // Most keys arrive in order: look from the tail back.
    while (after && compare(after, e) > 0)
        after = after->prev;
    list->InsertAfter(e, after);
}

// Caseless-free byte compare of ordinal strings (null sorts as empty).
int LwCompareOrdinals(const char* a, const char* b);
