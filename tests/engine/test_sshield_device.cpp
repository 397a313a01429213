// The shield on a real Direct3D 9 device (Wine, Xvfb), pixels read back:
// nothing while it is down, ambient hits that shimmer while it rises, a
// strong hit that glows and fades, the patches gone once it is lowered,
// and the same draws after a device reset (the index buffer is managed,
// the vertex buffer rewritten for every hit).
#include <algorithm>
#include "sshield.h"
#include "sshipmesh.h"
#include "test_sshipmesh_fixture.h"

namespace {

using decor::Brightness;
using decor::DecorDevice;

struct ShieldDevice : DecorDevice {
    SShipMesh* Ship = nullptr;
    SShield* Shield = nullptr;

    // A tiny black ship at z = 10 with a shield of radius 3 round a unit
    // box; every layer draws a white texture.
    void Make(int grid, int layers, float weight)
    {
        DMesh* m = Mesh(decor::BlackSquare(0.5f));
        ASSERT_TRUE(m);
        Ship = new SShipMesh;
        ASSERT_TRUE(Ship->Init(Scene, m, false, false, OBJ_SHIP));
        Ship->Local = Translation(DVector{0, 0, 10});
        Ship->BoundsMin = DVector{-1, -1, -1};
        Ship->BoundsMax = DVector{1, 1, 1};
        Ship->ShipRadius = 3.0f;
        Shield = new SShield;
        ASSERT_TRUE(Shield->Init(Scene, Ship, 1.0471976f, grid, layers, false));
        for (int i = 0; i < Shield->LayerCount; ++i) {
            if (Shield->Layers[i].Texture)
                Shield->Layers[i].Texture->Release();
            Shield->Layers[i].Texture = Own(decor::WhiteTexture(ds));
            ASSERT_TRUE(Shield->Layers[i].Texture);
            Shield->Layers[i].Weight = weight;
        }
        ASSERT_TRUE(Scene->InitAll());
    }
    // A hit facing the eye (the cap turned from +z to -z).
    SShieldHit* FacingHit(float strength)
    {
        const DMatrix turn = MatrixRotationY(decor::PI);
        return Shield->AddHit(0, strength, &turn);
    }
};

TEST_F(ShieldDevice, ADownShieldDrawsNothingAndHasNoHits)
{
    Make(5, 2, 1.0f);
    for (int i = 0; i < 5; ++i) {
        Frame(0.05f);
        EXPECT_EQ(LitPixels(5), 0);
    }
    EXPECT_EQ(Shield->Hits.ActiveHits, 0);
    EXPECT_EQ(Shield->Collapse, 1.0f);
    EXPECT_EQ(Shield->Alpha, 0.5f);
    EXPECT_EQ(Shield->TypeId, OBJ_SHIELD);
}

TEST_F(ShieldDevice, RaisingItShimmersWithAmbientHits)
{
    Make(5, 2, 1.0f);
    SeedRandom(2);
    Shield->Raised = 1;
    Frame(0.05f);
    EXPECT_EQ(Shield->Hits.ActiveHits, 10);
    EXPECT_EQ(Shield->Hits.StrongHits, 0);
    // While it rises the patches are drawn, grown by the collapse level,
    // and what is lit changes from frame to frame.
    ds->Stats = DStats{};
    std::vector<DWORD> previous = Pixels;
    int changed = 0, lit = 0;
    for (int i = 0; i < 10; ++i) {
        Frame(0.05f);
        lit += LitPixels(5) > 0;
        changed += Pixels != previous;
        previous = Pixels;
    }
    EXPECT_GE(lit, 8);
    EXPECT_GE(changed, 8);
    EXPECT_GE(ds->Stats.Triangles, 10 * 10 * 50);
    EXPECT_EQ(Shield->Collapse, 0.0f);  // 1 -> 0 in 0.5 s at rate 2
    // Fully up for 4 s, twice the longest ambient lifetime: the hits live
    // out their time and are replaced, so the shield never goes dark.
    // Hits that end in an update are replaced in the next one.
    int darkFrames = 0, fewest = 10;
    for (int i = 0; i < 80; ++i) {
        Frame(0.05f);
        darkFrames += LitPixels(5) == 0;
        fewest = std::min(fewest, (int)Shield->Hits.ActiveHits);
    }
    EXPECT_EQ(darkFrames, 0);
    EXPECT_GE(fewest, 5);
    Frame(0.0f);
    EXPECT_EQ(Shield->Hits.ActiveHits, 10);
    // Lowered: in 0.5 s fully down, every hit gone, nothing drawn.
    Shield->Raised = 0;
    for (int i = 0; i < 11; ++i)
        Frame(0.05f);
    EXPECT_EQ(Shield->Collapse, 1.0f);
    EXPECT_EQ(Shield->Hits.ActiveHits, 0);
    EXPECT_EQ(LitPixels(5), 0);
}

TEST_F(ShieldDevice, AStrongHitGlowsWhereItFacesAndFades)
{
    Make(16, 1, 0.0f);  // weights 0: no ambient hits
    Shield->Raised = 1;
    for (int i = 0; i < 12; ++i)
        Frame(0.05f);
    ASSERT_EQ(Shield->Collapse, 0.0f);
    EXPECT_EQ(Shield->Hits.ActiveHits, 0);
    EXPECT_EQ(LitPixels(5), 0);
    SShieldHit* h = FacingHit(2.5f);  // 0.5 s
    ASSERT_TRUE(h);
    EXPECT_NEAR(h->Duration, 0.5f, 1e-6f);
    Frame(0.0f);
    // The cap of pi/3 at radius 3, 3 units before the centre: about
    // 3 sin(pi/6) / 7 of the half width either side of the middle.
    EXPECT_GT(Brightness(At(W / 2, H / 2)), 600);
    EXPECT_LT(Brightness(At(2, 2)), 5);
    EXPECT_LT(Brightness(At(W / 2 + 20, H / 2)), 5);
    const int first = TotalBrightness();
    int last = first;
    for (int i = 0; i < 4; ++i) {
        Frame(0.1f);
        const int now = TotalBrightness();
        EXPECT_LE(now, last) << i;  // saturated at first, then dimmer
        last = now;
    }
    EXPECT_LT(last, first / 4);
    EXPECT_GT(last, 0);
    Frame(0.15f);
    EXPECT_EQ(Shield->Hits.ActiveHits, 0);
    EXPECT_EQ(LitPixels(5), 0);
}

TEST_F(ShieldDevice, HitsDrawTheSameAfterADeviceReset)
{
    Make(5, 1, 0.0f);
    Shield->Raised = 1;
    for (int i = 0; i < 12; ++i)
        Frame(0.05f);
    SShieldHit* h = FacingHit(20.0f);  // 2 s at full white
    ASSERT_TRUE(h);
    Frame(0.0f);
    const std::vector<DWORD> before = Pixels;
    EXPECT_GT(LitPixels(), 50);
    ASSERT_TRUE(ds->Reset());
    ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ds->SetRenderState(D3DRS_AMBIENT, 0);
    Frame(0.0f);
    EXPECT_EQ(Pixels, before);
    EXPECT_EQ(Shield->Hits.ActiveHits, 1);
}

}  // namespace
