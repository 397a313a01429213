// Image decoding of arbitrary bytes: every container, and the steps that
// follow a successful decode in the converter (scaling, mips, blocks).
#include "dimage.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DImage image;
    DImageInfo info;
    if (!ImageDecode(data, size, &image, &info))
        return 0;
    if ((uint64_t)image.Width * image.Height > (1u << 16))
        return 0;  // keep each run short; the decode above is the target
    DImage scaled;
    if (scaled.Allocate(8, 8)) {
        ImagePointCopy(image, &scaled, 0, 0, 8, 8);
        DImage half;
        ImageBoxReduce(scaled, &half, 4, 4);
        uint8_t blocks[8 * 8 * 2];
        ImageEncode(scaled, FMT_DXT3, false, blocks);
        ImageEncode(scaled, FMT_R5G6B5, true, blocks);
    }
    return 0;
}
