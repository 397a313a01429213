// .tex parsing of arbitrary bytes: the header, every slot's run of levels
// and the extra block.  Whatever the checks accept is then read back the way
// the loader reads it, so an accepted run that lies outside the buffer is
// caught by the address sanitizer.
#include "dtexfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DTexHeader header;
    if (!TexReadHeader(data, size, &header))
        return 0;
    bool supported[TEX_SLOTS];
    for (bool& s : supported)
        s = true;
    TexChooseFileFormat(header, TexPixForms, supported);
    volatile uint8_t sink = 0;
    for (int slot = 0; slot < TEX_SLOTS; ++slot) {
        DTexLevel levels[TEX_MAX_LEVELS];
        if (!TexCheckSlot(data, size, header, TexPixForms, slot, levels))
            continue;
        for (int i = 0; i < header.Slots[slot].Levels; ++i) {
            size_t n = (size_t)levels[i].Rows * levels[i].RowSize;
            if (n)
                sink = sink + data[levels[i].DataOffset] + data[levels[i].DataOffset + n - 1];
        }
    }
    if (TexCheckAux(size, header) && header.AuxOffset && header.AuxSize)
        sink = sink + data[header.AuxOffset + header.AuxSize - 1];
    (void)sink;
    return 0;
}
