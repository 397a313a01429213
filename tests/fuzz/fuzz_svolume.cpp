// Volume records from arbitrary bytes: a record is taken only when it is
// whole and its random-point byte is 0 or 1, and then writing it back gives
// the same bytes.
#include "sobject.h"
#include "sscene.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t n = size > 1000 ? 1000 : (uint32_t)size;
    SEllipsoidVolume e{};
    bool whole = n >= (uint32_t)SEllipsoidVolume::RECORD_SIZE && data[0] <= 1;
    if (e.ReadRecord(data, n) != whole)
        abort();
    if (whole) {
        uint8_t out[SEllipsoidVolume::RECORD_SIZE];
        e.WriteRecord(out);
        if (std::memcmp(out, data, sizeof out) != 0)
            abort();
        // The tests must not fault whatever the matrices hold.
        (void)e.Contains(e.Center);
    }
    SVolume v{};
    bool plain = n >= (uint32_t)SVolume::RECORD_SIZE && data[0] <= 1;
    if (v.ReadRecord(data, n) != plain)
        abort();
    return 0;
}
