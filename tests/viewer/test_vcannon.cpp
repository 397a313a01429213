// The cannon scene object in a scene without a device: a two-part cannon on
// a ship that stands away from the origin turns its turret and barrel about
// the centre point until the barrel points at the browser's target (read
// back through GetAimDirection and the barrel's world matrix), and rests at
// 10 degrees when the cannons are switched off; a single-part cannon is a
// fixed mount turned up about x; the cannon list follows creation and
// deletion; the size factor and the grown bounds.
#include "vcannon.h"
#include "vvalidate.h"
#include "vvalidateship.h"
#include "vlogwindow.h"
#include "sshipmesh.h"

#include "validatefixtures.h"

#include "dmesh.h"
#include "mshbuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr float DEG = 0.017453292f;

bool Near(DVector a, DVector b, float eps = 1e-3f)
{
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

msh::Point Set(const std::string& name, std::vector<float> p)
{
    msh::Point s;
    s.name = name;
    s.positions = {p};
    return s;
}

// Mount (turret) and barrel under it; centre 1 up, muzzle 3 up the barrel.
msh::File Cannon(int items)
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces[0].texture = "";
    f.nodes.clear();
    for (int i = 0; i < items; ++i) {
        msh::Node n;
        n.id = (uint32_t)i + 1;
        n.parent = (uint32_t)i;
        n.part = 1;
        n.name = "item" + std::to_string(i);
        f.nodes.push_back(n);
    }
    f.parts[0].points.push_back(Set("center", {0, 1, 0}));
    f.parts[0].points.push_back(Set("Fire", {0, 4, 0}));
    return f;
}

msh::File Ship()
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces[0].texture = "";
    for (msh::Vertex& v : f.vertices)
        v.p[0] *= 100, v.p[1] *= 100;
    return f;
}

DMesh* Load(const msh::File& f)
{
    std::string bytes = f.Build();
    DMeshReadOptions o;
    return MeshFromMemory("m", bytes.data(), bytes.size(), o);
}

struct CannonTest : ::testing::Test {
    SScene scene{};
    DMesh* shipMesh = nullptr;
    DMesh* cannonMesh = nullptr;
    SMeshObject* ship = nullptr;
    VCannonOwner browser;

    void Make(int items)
    {
        scene.InitCore();
        shipMesh = Load(Ship());
        cannonMesh = Load(Cannon(items));
        ASSERT_TRUE(shipMesh && cannonMesh);
        ship = new SMeshObject;
        ASSERT_TRUE(ship->Init(&scene, shipMesh, nullptr, OBJ_SHIP));
        ship->Local = Translation({1000, -50, 200});
    }
    void TearDown() override
    {
        scene.DestroyAll();
        for (DMesh* m : {shipMesh, cannonMesh})
            if (m) {
                m->Release();
                delete m;
            }
    }
    VCannon* AddCannon(const DMatrix& place, float scale, bool siege)
    {
        VCannon* c = new VCannon;
        EXPECT_TRUE(c->Init(&browser, ship, cannonMesh, place, scale, siege));
        return c;
    }
    void Run(int frames, float dt = 0.05f)
    {
        for (int i = 0; i < frames; ++i)
            scene.Update(dt);
    }
};

TEST_F(CannonTest, TwoPartCannonTracksTheTargetAndRests)
{
    Make(2);
    // A place 10 up the ship's z, cannon z along ship x, cannon y along ship y.
    DMatrix place;
    DVector normal;
    ASSERT_TRUE(ValidateCannonPlace({0, 0, 10}, {0, 0, 9}, {1, 0, 10}, &place, &normal));
    VCannon* c = AddCannon(place, 2.0f, false);
    ASSERT_TRUE(scene.InitAll());
    ASSERT_EQ(browser.Cannons.Count, 1);
    EXPECT_FALSE(c->SinglePart);
    EXPECT_FALSE(c->FixedMount);
    EXPECT_EQ(c->Barrel()->UseParentMatrix, 0);
    EXPECT_EQ(c->Turret()->UseParentMatrix, 0);

    const DVector targets[] = {{1000 + 40, -50 + 30, 200 + 10 + 5}, {1000 - 20, 0, 200 - 30}, {900, -20, 260}};
    browser.CannonsActive = true;
    for (DVector t : targets) {
        browser.CannonTarget = t;
        Run(200);
        ASSERT_FALSE(c->Aiming.AimMotion.Moving);
        DVector muzzle = c->GetMuzzlePoint();
        DVector centre = TransformCoord(c->Aiming.CenterPoint, c->Barrel()->World);
        DVector aim = c->GetAimDirection();
        EXPECT_NEAR(Length(aim), 1.0f, 1e-3f);
        EXPECT_TRUE(Near(aim, Normalized(t - centre))) << t.x << " " << t.y << " " << t.z;
        // The muzzle is 3 (times the slot's size) from the centre along the aim.
        EXPECT_TRUE(Near(muzzle, centre + aim * 6.0f, 1e-2f));
    }
    browser.CannonsActive = false;
    Run(200);
    EXPECT_NEAR(c->Aiming.AimMotion.Position.x, 10 * DEG - CANNON_HALF_PI, 1e-4f);
    // At rest the barrel stands 10 degrees above the place's plane.
    DVector up = TransformDirection({0, 1, 0}, place);
    EXPECT_NEAR(Dot(Normalized(c->GetAimDirection()), up), std::sin(10 * DEG), 1e-3f);

    EXPECT_GT(c->Size, 0.0f);
    EXPECT_NEAR(c->Size, 2.0f * c->Radius / ship->Radius, 1e-5f);
    delete c;
    EXPECT_EQ(browser.Cannons.Count, 0);
}

TEST_F(CannonTest, SinglePartCannonIsAFixedMount)
{
    Make(1);
    DMatrix place = Translation({0, 5, 0});
    VCannon* c = AddCannon(place, 1.0f, false);
    ASSERT_TRUE(scene.InitAll());
    EXPECT_TRUE(c->SinglePart);
    EXPECT_TRUE(c->FixedMount);
    browser.CannonsActive = true;
    browser.CannonTarget = {0, 0, 0};
    Run(10);
    // Turned up about x: the cannon's y goes to the place's z; the aim is
    // the local matrix's y, the muzzle its pivot on the ship.
    DVector expectAxis = TransformCoord({0, 1, 0}, RotationX(CANNON_HALF_PI)) ;
    EXPECT_TRUE(Near(c->GetAimDirection(), expectAxis));
    EXPECT_TRUE(Near(c->GetMuzzlePoint(), {1000, -45, 200}));
}

TEST_F(CannonTest, SiegeSinglePartAimsAlongZ)
{
    Make(1);
    VCannon* c = AddCannon(IDENTITY_MATRIX, 1.0f, true);
    ASSERT_TRUE(scene.InitAll());
    EXPECT_TRUE(c->SinglePart);
    EXPECT_FALSE(c->FixedMount);
    Run(2);
    EXPECT_TRUE(Near(c->GetAimDirection(), {0, 0, 1}));
    EXPECT_TRUE(Near(c->GetMuzzlePoint(), DVector{1000, -50, 200} + DVector{0, 4, 0}));
}

TEST_F(CannonTest, ThreeItemsAndMissingPoints)
{
    Make(3);
    cannonMesh->Parts.head->Points.head->Kind[0] = 'x';  // no "center" any more
    VCannon* c = AddCannon(IDENTITY_MATRIX, 1.0f, false);
    ASSERT_TRUE(scene.InitAll());
    EXPECT_EQ(c->ItemCount(), 3);
    EXPECT_EQ(c->Items.head->UseParentMatrix, 1);
    EXPECT_TRUE(Near(c->Aiming.CenterPoint, {0, 0, 0}));
    EXPECT_TRUE(Near(c->FirePoint, {0, 4, 0}));
}

// The browser's validation on a ship object: its booster flames and blink
// lights pass the rules, a cannon is made per place of the clean ship's two
// slots, each in the browser's list with the maps and the shadow switch,
// the ship's bounds grow by them, and the ship takes its flame settings.
TEST(ValidateShipObject, MakesTheCannonsOfTheSlots)
{
    validatefix::FakeHost host;
    MeshHost = &host;
    SScene scene{};
    scene.InitCore();
    DMesh* shipMesh = Load(validatefix::CleanShip());
    DMesh* cannonMesh = Load(Cannon(2));
    ASSERT_TRUE(shipMesh && cannonMesh);
    SShipMesh* ship = new SShipMesh;
    ASSERT_TRUE(ship->Init(&scene, shipMesh, true, true, OBJ_SHIP));
    DVector before = ship->BoundsMax;

    struct Counter : VValidateSink {
        int n = 0;
        void Finding(uint32_t, int, const char*) override { ++n; }
    };
    VCannonOwner browser;
    VShipValidation v;
    v.Browser = &browser;
    v.Ship = ship;
    v.CannonMeshes[CANNON_NORMAL] = v.CannonMeshes[CANNON_FLAK] = cannonMesh;
    v.EnvMap = (SEnvMap*)&host.store[2];
    v.ShadowMap = (SShadowMap*)&host.store[3];
    LogWindow = nullptr;  // findings dropped: only the cannons are looked at here
    VValidateResult r = ValidateShipObject(v);
    EXPECT_EQ(r.Findings, 0);
    EXPECT_EQ(r.FlameDefinition, VALIDATE_SHIP_FLAMES);
    EXPECT_EQ(ship->FlameEffectScale, 1.0f);
    EXPECT_EQ(ship->EmittingBoosters, 1);
    EXPECT_EQ(ship->ThrustDivisor, 1.0f);
    EXPECT_EQ(r.CannonPlaces, 4);
    ASSERT_EQ(browser.Cannons.Count, 4);
    for (VPtrNode* n = browser.Cannons.Head; n; n = n->Next) {
        VCannon* c = (VCannon*)n->Item;
        EXPECT_EQ(c->Parent, ship);
        EXPECT_EQ(c->EnvMap, v.EnvMap);
        EXPECT_EQ(c->ShadowMap, v.ShadowMap);
        EXPECT_TRUE(c->CastsShadow);
    }
    // The places reach z = 6 (clean ship's slots) with the cannon box above.
    EXPECT_GE(ship->BoundsMax.z, 6.0f);
    EXPECT_GT(ship->BoundsMax.z, before.z);
    ASSERT_TRUE(scene.InitAll());
    scene.DestroyAll();
    EXPECT_EQ(browser.Cannons.Count, 0);
    for (DMesh* m : {shipMesh, cannonMesh}) {
        m->Release();
        delete m;
    }
    MeshHost = DefaultMeshHost();
}

}  // namespace
