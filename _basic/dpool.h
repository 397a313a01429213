// Fixed-size block pools: the many short-lived particle, effect and panel
// records cost no heap call each.  One pool exists per requested block size
// in the process-wide registry; chunks of at most 10240 bytes come from the
// plain heap (not zero-filled) and are never given back.  A block is a link
// word (one pointer) followed by the caller's bytes; pool blocks are the one
// exception to the zero-filling rule, so callers set every field.
#pragma once

struct DBlockPool {
    enum { CHUNK_BYTES = 10240, LINK_BYTES = sizeof(void*) };

    DBlockPool* next = nullptr;  // registry links
    DBlockPool* prev = nullptr;
    int ItemSize = 0;
    int Stride = 0;
    int BlocksPerChunk = 0;
    int ChunkCount = 0;
    void** Chunks = nullptr;
    int InUse = 0;
    void* FreeList = nullptr;

    explicit DBlockPool(int itemSize);
    void* Alloc();
    void Free(void* block);
    void Grow();
};

struct DBlockPools {
    DBlockPool Head{0};  // sentinels
    DBlockPool Tail{0};

    DBlockPools();
    // The registry, created empty on first use.
    static DBlockPools* Get();
    // Start-up installs a fresh registry; pools taken before stay valid.
    static DBlockPools* Install();
    static DBlockPool* GetPool(int blockSize);

    DBlockPool* Find(int blockSize);
};
