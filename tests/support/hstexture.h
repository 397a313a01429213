// Textures in the device tests: a managed A8R8G8B8 texture filled by
// `pixel(x, y)` (null when it cannot be made or locked), and a texture's
// texels and level descriptions read back.
#pragma once

#include "dspace.h"
#include "dtexture.h"

#include <gtest/gtest.h>

#include <cstdint>

template <class Fn>
DTexture* HsFilledTexture(DSpace* ds, int w, int h, Fn pixel)
{
    DTexture* t = DTexture::CreateEmpty(ds, w, h, TPF_A8R8G8B8, D3DPOOL_MANAGED, 0, false);
    if (!t || !t->Texture)
        return nullptr;
    D3DLOCKED_RECT lr;
    if (FAILED(t->Texture->LockRect(0, &lr, nullptr, 0)))
        return nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ((DWORD*)((BYTE*)lr.pBits + y * lr.Pitch))[x] = pixel(x, y);
    t->Texture->UnlockRect(0);
    return t;
}

// Texel (x, y) of level `level`, locked read-only.
inline DWORD HsTexel(DTexture* t, UINT level, int x, int y)
{
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->Texture->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    DWORD v = ((const DWORD*)((const uint8_t*)lr.pBits + (size_t)y * lr.Pitch))[x];
    t->Texture->UnlockRect(level);
    return v;
}
inline D3DSURFACE_DESC HsLevelDesc(DTexture* t, UINT level)
{
    D3DSURFACE_DESC d;
    EXPECT_EQ(t->Texture->GetLevelDesc(level, &d), D3D_OK);
    return d;
}
