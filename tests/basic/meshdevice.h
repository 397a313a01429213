// The suite fixture of the mesh device tests: one 64 x 64 windowed device
// with the mesh device host for the whole suite; fatal reports go to stderr.
#pragma once

#include "dcore.h"
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "dtexture.h"
#include "hsdevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

struct MeshDeviceSuite : ::testing::Test {
    static const int W = 64, H = 64;
    static inline HWND Window;
    static inline DSpace* ds;
    // Textures a test made empty for itself: it owns them, so they are
    // deleted after it, whatever uses of them it or the mesh gave back (a
    // texture made empty is its owner's to delete; no cache frees it).  The
    // use taken here keeps the caches from trimming them before that.
    static inline std::vector<DTexture*> Owned;

    static void PrintReport(const char* text, const char* caption, unsigned flags)
    {
        fprintf(stderr, "%s: %s\n", caption, text);
    }
    static void SetUpTestSuite()
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice("HsMeshDeviceWindow", "Software\\hullscope tests\\mesh", W, H, &Window);
        ASSERT_TRUE(ds);
        InstallMeshDeviceHost();
    }
    static DTexture* Own(DTexture* t)
    {
        if (t) {
            t->AddRef();
            Owned.push_back(t);
        }
        return t;
    }
    static void DeleteOwned()
    {
        for (DTexture* t : Owned)
            delete t;
        Owned.clear();
    }
    static void TearDownTestSuite()
    {
        DeleteOwned();
        MeshHost = DefaultMeshHost();
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
};
