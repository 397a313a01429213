// The application's picture of its own back buffer, as a PNG through
// stb_image_write (see vapplication.h: HULLSCOPE_SHOT).
#include "vapplication.h"

#include <cstdint>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

bool VApplication::SaveBackBuffer(const char* path)
{
    if (!DS || !DS->Device || !path || !path[0])
        return false;
    DXSurface* target = nullptr;
    DXSurface* copy = nullptr;
    if (FAILED(DXGetRenderTarget(DS->Device, &target)) || !target)
        return false;
    D3DSURFACE_DESC desc;
    bool ok = false;
    // The chain stops at the first failure and leaves `ok` false. Other pixel formats are refused
    // because the loop below reads 32-bit pixels with red, green and blue in fixed places.
    if (SUCCEEDED(target->GetDesc(&desc)) &&
        (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) &&
        SUCCEEDED(DXCreateSystemSurface(DS->Device, desc.Width, desc.Height, desc.Format, &copy)) &&
        SUCCEEDED(DXCopyToSystemSurface(DS->Device, target, copy))) {
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            std::vector<uint8_t> rgb((size_t)desc.Width * desc.Height * 3);
            for (UINT y = 0; y < desc.Height; ++y) {
                // Rows are found through Pitch, which may be larger than Width * 4; the PNG rows
                // are packed without a gap.
                const uint32_t* row = (const uint32_t*)((const uint8_t*)lr.pBits + (size_t)y * lr.Pitch);
                uint8_t* out = &rgb[(size_t)y * desc.Width * 3];
                for (UINT x = 0; x < desc.Width; ++x) {
                    // Red sits in bits 16 to 23 and blue in the lowest eight: 0x00FF8040 is
                    // written as 255, 128, 64, and the top byte is dropped.
                    out[3 * x + 0] = (uint8_t)(row[x] >> 16);
                    out[3 * x + 1] = (uint8_t)(row[x] >> 8);
                    out[3 * x + 2] = (uint8_t)row[x];
                }
            }
            copy->UnlockRect();
            ok = stbi_write_png(path, (int)desc.Width, (int)desc.Height, 3, rgb.data(), (int)desc.Width * 3) != 0;
        }
    }
    // Both surfaces are released whether or not the picture was written.
    if (copy)
        copy->Release();
    target->Release();
    return ok;
}
