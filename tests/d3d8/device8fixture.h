// The suite fixture shared by the Direct3D 8 device programs that draw
// quads through the shader set: one W x H windowed device for the whole
// suite, the shader-constant setters, one-row textures released after each
// test, and a draw of a vertex array between a cleared scene's begin and
// end.  The including test's own fixture adds its SetUp.
#pragma once

#include "d3d8test.h"
#include "dsettings.h"
#include "dspace.h"
#include "hsdevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

struct Device8Fixture : ::testing::Test {
    static const int W = 64, H = 64;
    static inline HWND Window;
    static inline DSpace* ds;
    std::vector<DXTexture*> garbage;

    // Called from the test fixture's SetUpTestSuite with its window class.
    static void OpenDevice(const char* windowClass)
    {
        FatalBoxHook = PrintReport;
        Settings = DefaultSettings;
        ds = HsCreateTestDevice(windowClass, "Software\\hullscope tests\\device8", W, H, &Window);
        ASSERT_TRUE(ds);
    }
    static void TearDownTestSuite()
    {
        EXPECT_EQ(HsDeleteTestDevice(ds), 0u) << "references to the device left";
        ds = nullptr;
        DestroyWindow(Window);
    }
    void TearDown() override
    {
        for (DWORD s = 0; s < 4; ++s)
            ds->SetTexture(s, nullptr);
        ds->SetVertexShader(-1);
        ds->SetPixelShader(-1);
        ds->SetStreamSource(0, nullptr, 0);
        for (DXTexture* t : garbage)
            t->Release();
    }

    static void SetVC(UINT r, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        ds->SetVertexShaderConstant(r, v, 1);
    }
    static void SetPC(UINT r, F4 c)
    {
        const float v[4] = {c.r, c.g, c.b, c.a};
        ds->SetPixelShaderConstant(r, v, 1);
    }
    DXTexture* Texture(std::vector<DWORD> texels)
    {
        DXTexture* t = nullptr;
        EXPECT_EQ(ds->CreateTexture((UINT)texels.size(), 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        memcpy(lr.pBits, texels.data(), texels.size() * 4);
        t->UnlockRect(0);
        garbage.push_back(t);
        return t;
    }
    template <class Vertex>
    void Draw(const Vertex* vertices, int count, D3DPRIMITIVETYPE type = D3DPT_TRIANGLESTRIP)
    {
        DVertexBuffer* vb = ds->CreateVertexBuffer(0, sizeof(Vertex), count, vertices, 0, D3DPOOL_MANAGED);
        ASSERT_NE(vb, nullptr);
        ds->BeginScene(true);
        ds->SetStreamSource(0, vb, sizeof(Vertex));
        ds->DrawPrimitive(type, 0, type == D3DPT_POINTLIST ? count : count - 2);
        ds->EndScene();
        ds->SetStreamSource(0, nullptr, 0);
        vb->Release();
    }
};
