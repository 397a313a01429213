/*
 * Serves blocks by popping a free list threaded through their link words, and takes them back by
 * pushing. When the list is empty, Alloc has Grow cut up one more chunk; if that adds nothing,
 * Alloc returns null. GetPool looks up the pool for a size, creating it if needed, and moves it to
 * the front so that recently requested sizes are found first. A block must return to the pool it
 * came from, because Free does not check its size.
 */
#include "dpool.h"

#include <cstdlib>
#include <cstring>

namespace {
DBlockPools* Registry;

void LinkFront(DBlockPools* r, DBlockPool* p)
{
    p->prev = &r->Head;
    p->next = r->Head.next;
    r->Head.next->prev = p;
    r->Head.next = p;
}

void Unlink(DBlockPool* p)
{
    p->prev->next = p->next;
    p->next->prev = p->prev;
    p->next = p->prev = nullptr;
}
} // namespace

DBlockPool::DBlockPool(int itemSize)
{
    ItemSize = itemSize;
    const int a = (int)LINK_BYTES;
    // Rounds the item up to whole link words and adds one for the link. With 8-byte pointers, 20
    // bytes become 24 + 8 = 32, giving 320 blocks per chunk.
    Stride = (itemSize + a - 1) / a * a + a;
    BlocksPerChunk = CHUNK_BYTES / Stride;
}

void DBlockPool::Grow()
{
    void** chunks = (void**)std::realloc(Chunks, sizeof(void*) * (ChunkCount + 1));
    if (!chunks)
        return;
    Chunks = chunks;
    char* chunk = (char*)std::malloc((size_t)Stride * BlocksPerChunk);
    if (!chunk)
        return;
    Chunks[ChunkCount++] = chunk;
    // Pushed first to last, so the next blocks come from the chunk's end.
    for (int i = 0; i < BlocksPerChunk; ++i) {
        void** link = (void**)(chunk + (size_t)i * Stride);
        *link = FreeList;
        FreeList = link;
    }
}

void* DBlockPool::Alloc()
{
    if (!FreeList)
        Grow();
    if (!FreeList)
        return nullptr;
    void** link = (void**)FreeList;
    FreeList = *link;
    ++InUse;
    return (char*)link + LINK_BYTES;
}

void DBlockPool::Free(void* block)
{
    if (!block)
        return;
    void** link = (void**)((char*)block - LINK_BYTES);
    --InUse;
    *link = FreeList;
    FreeList = link;
}

DBlockPools::DBlockPools()
{
    Head.next = &Tail;
    Tail.prev = &Head;
}

DBlockPools* DBlockPools::Get()
{
    if (!Registry)
        Registry = new DBlockPools;
    return Registry;
}

DBlockPools* DBlockPools::Install()
{
    Registry = new DBlockPools;
    return Registry;
}

DBlockPool* DBlockPools::Find(int blockSize)
{
    for (DBlockPool* p = Head.next; p != &Tail; p = p->next)
        if (p->ItemSize == blockSize)
            return p;
    return nullptr;
}

DBlockPool* DBlockPools::GetPool(int blockSize)
{
    DBlockPools* r = Get();
    DBlockPool* p = r->Find(blockSize);
    if (p)
        Unlink(p);
    else
        p = new DBlockPool(blockSize);
    LinkFront(r, p);
    return p;
}
