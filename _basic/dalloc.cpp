// The program's allocator: every block handed out by any form of operator
// new is filled with zeros, and exhaustion yields null instead of an
// exception.  Constructors throughout the program set only their non-zero
// fields and every record read from a file starts zeroed, so this file must
// be linked into every executable (it is an object library for that reason:
// an archive member could lose the race against the C++ runtime's own
// definitions).  The compilers are told -fcheck-new, so a null result skips
// the constructor instead of running it on null.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Every allocation is counted, for the benchmarks' allocations per frame.
std::atomic<uint64_t> Allocations{0};

void* ZeroAlloc(std::size_t size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    return std::calloc(1, size);
}

void* ZeroAllocAligned(std::size_t size, std::size_t align)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    if (align < sizeof(void*))
        align = sizeof(void*);
#ifdef _WIN32
    void* p = _aligned_malloc(size, align);
#else
    void* p = nullptr;
    if (posix_memalign(&p, align, size) != 0)
        p = nullptr;
#endif
    if (p)
        std::memset(p, 0, size);
    return p;
}

void AlignedFree(void* p)
{
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

} // namespace

uint64_t AllocationCount() { return Allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return ZeroAlloc(size); }
void* operator new[](std::size_t size) { return ZeroAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return ZeroAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ZeroAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

void* operator new(std::size_t size, std::align_val_t a) { return ZeroAllocAligned(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return ZeroAllocAligned(size, std::size_t(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return ZeroAllocAligned(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return ZeroAllocAligned(size, std::size_t(a)); }
void operator delete(void* p, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { AlignedFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { AlignedFree(p); }
