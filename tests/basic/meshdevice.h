// The suite fixture of the mesh device tests: one 64 x 64 windowed device
// with the mesh device host for the whole suite; fatal reports go to stderr.
#pragma once

#include "dcore.h"
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "hsdevice.h"

#include <gtest/gtest.h>

#include <cstdio>

struct MeshDeviceSuite : ::testing::Test {
    static const int W = 64, H = 64;
    static inline HWND Window;
    static inline DSpace* ds;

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
    static void TearDownTestSuite()
    {
        MeshHost = DefaultMeshHost();
        delete ds;
        DS = nullptr;
        DestroyWindow(Window);
    }
};
