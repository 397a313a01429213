// libFuzzer target of the converter: any byte string is offered as a lone
// object file.  Whatever converts must write a mesh that the engine's mesh
// reader loads; a conversion that succeeds with an unloadable mesh aborts.
#include "lwfuzzcheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct FuzzFiles : LwFileSource {
    const uint8_t* Data;
    size_t Size;
    uint8_t* ReadAll(const char* path, size_t* size) override
    {
        uint8_t* copy = new uint8_t[Size ? Size : 1];
        std::memcpy(copy, Data, Size);
        *size = Size;
        return copy;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzFiles files;
    files.Data = data + 1;
    files.Size = size - 1;
    LwConverter* c = new LwConverter;
    c->Files = &files;
    c->DecalArrays = data[0] & 1;
    c->FixedMaterial = (data[0] >> 1) & 1;
    LwFuzzConvert(c, "obj/fuzz.lwo");
    return 0;
}
