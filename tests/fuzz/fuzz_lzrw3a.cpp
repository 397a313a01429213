// LZRW3-A on arbitrary bytes: as a block to decompress (into a buffer whose
// size the input chooses, so that every bound is probed), and as data to
// compress and bring back unchanged.
#include "lzrw3a.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    uint32_t capacity = ((uint32_t)data[0] << 8 | data[1]) * 4;
    const uint8_t* block = data + 2;
    uint32_t length = (uint32_t)size - 2;
    std::unique_ptr<uint8_t[]> in(new uint8_t[length ? length : 1]);
    if (length)
        std::memcpy(in.get(), block, length);

    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
    uint32_t n = 0;
    if (Lzrw3a(LZRW3A_DECOMPRESS, in.get(), length, out.get(), capacity, &n) && n > capacity)
        std::abort();

    std::unique_ptr<uint8_t[]> packed(new uint8_t[length + LZRW3A_OVERRUN]);
    if (!Lzrw3a(LZRW3A_COMPRESS, in.get(), length, packed.get(), length + LZRW3A_OVERRUN, &n))
        std::abort();
    if (n > length + LZRW3A_FLAG_BYTES)
        std::abort();
    std::unique_ptr<uint8_t[]> back(new uint8_t[length ? length : 1]);
    uint32_t m = 0;
    if (!Lzrw3a(LZRW3A_DECOMPRESS, packed.get(), n, back.get(), length, &m) || m != length
        || (length && std::memcmp(back.get(), in.get(), length) != 0))
        std::abort();
    return 0;
}
