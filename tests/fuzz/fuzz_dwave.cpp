// Fuzzes the WAV header reader: any bytes either load or are refused, and a
// loaded data chunk always fits in what the input holds.
#include "dwave.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DMemoryWaveSource src(data, size);
    DWaveFormat format;
    uint32_t dataSize = 0;
    if (ReadWaveHeader(src, &format, &dataSize) && dataSize > src.Remaining())
        std::abort();
    return 0;
}
