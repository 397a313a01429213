// Mesh scene objects without drawing: items per node ("#" nodes get none),
// sequences driving the items' node matrices (wrap, clamp, reverse, ramp,
// the "def" sequences), bounds and the cached box matrices.
#include "smeshobject.h"

#include "dmesh.h"
#include "mshbuilder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

namespace {

// A node whose x translation runs linearly from 0 at time 0 to 10 at time
// 1 and back to 0 at time 2 (channel 0).
msh::Track XTrack()
{
    msh::Track t;
    t.channel = 0;
    msh::Key a{0, 0}, b{10, 1}, c{0, 2};
    t.keys = {a, b, c};
    return t;
}

// Nodes: 1 hull (root, animated), 2 turret under hull, 3 "mount#" under
// hull, 4 barrel under the mount.  Sequences "open" 0..1, "close" 1..2,
// "Def" 0..2, "def" 0..1, "empty" 1..1.
msh::File Ship()
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces[0].texture = "";
    f.nodes.clear();
    msh::Node hull;
    hull.id = 1, hull.name = "hull", hull.part = 1;
    hull.tracks = {XTrack()};
    msh::Node turret;
    turret.id = 2, turret.parent = 1, turret.name = "turret";
    msh::Node mount;
    mount.id = 3, mount.parent = 1, mount.name = "mount#";
    msh::Node barrel;
    barrel.id = 4, barrel.parent = 3, barrel.name = "barrel";
    f.nodes = {hull, turret, mount, barrel};
    f.sequences = {{"open", 0, 1}, {"close", 1, 2}, {"Def", 0, 2}, {"def", 0, 1}, {"empty", 1, 1}};
    return f;
}

struct MeshObjectTest : ::testing::Test {
    SScene scene{};
    DMesh* mesh = nullptr;
    SMeshObject* ship = nullptr;

    void SetUp() override
    {
        scene.InitCore();
        std::string bytes = Ship().Build();
        DMeshReadOptions o;
        mesh = MeshFromMemory("ship", bytes.data(), bytes.size(), o);
        ASSERT_TRUE(mesh);
        ASSERT_EQ(mesh->SequenceCount, 5);
        ship = new SMeshObject;
        ASSERT_TRUE(ship->Init(&scene, mesh, nullptr, OBJ_SHIP));
        ASSERT_TRUE(scene.InitAll());
    }
    void TearDown() override
    {
        scene.DestroyAll();
        mesh->Release();
        delete mesh;
    }
    SMeshItem* Item(const char* name)
    {
        for (SMeshItem* i = ship->Items.head; i; i = i->next)
            if (std::string(i->Node->Name) == name)
                return i;
        return nullptr;
    }
    float HullX() { return Item("hull")->Local._41; }
};

TEST_F(MeshObjectTest, OneItemPerNodeWithoutTheHashNodes)
{
    EXPECT_EQ(ship->Items.count, 3);
    SMeshItem* hull = Item("hull");
    SMeshItem* turret = Item("turret");
    SMeshItem* barrel = Item("barrel");
    ASSERT_TRUE(hull && turret && barrel);
    EXPECT_EQ(Item("mount#"), nullptr);
    EXPECT_EQ(hull->Parent, ship);
    EXPECT_EQ(turret->Parent, hull);
    EXPECT_EQ(barrel->Parent, nullptr);  // its parent node was skipped
    EXPECT_EQ(hull->TypeId, OBJ_MESH_ITEM);
    EXPECT_EQ(hull->Node->Item, hull);
    // The items follow their owner in the scene's list, in node order.
    EXPECT_EQ(scene.Objects->head, ship);
    EXPECT_EQ(ship->SceneNext, hull);
    EXPECT_EQ(hull->SceneNext, turret);
    EXPECT_EQ(turret->SceneNext, barrel);
    // Untransformed nodes take their parent's matrix.
    EXPECT_EQ(turret->UseParentMatrix, 1);
    EXPECT_EQ(ship->LampLevel, 1.0f);
    EXPECT_EQ(ship->CullCcw + ship->ZTest + ship->ZWrite + ship->Lighting + ship->Lit + ship->Glow, 6);
}

TEST_F(MeshObjectTest, PlaySequenceIsBoundedByTheMeshsSequences)
{
    EXPECT_FALSE(ship->PlaySequence(-1, false, false, FLT_MAX, 0));
    EXPECT_FALSE(ship->PlaySequence(5, false, false, FLT_MAX, 0));
    EXPECT_FALSE(ship->PlaySequence(MESH_MAX_SEQUENCES, false, false, FLT_MAX, 0));
    EXPECT_FALSE(ship->PlaySequence(1 << 30, false, false, FLT_MAX, 0));
    EXPECT_TRUE(ship->PlaySequence(4, false, false, FLT_MAX, 0));
    for (int i = 5; i < MESH_MAX_SEQUENCES; ++i)
        EXPECT_EQ(ship->Sequences[i].Active, 0) << i;
}

// Each case starts one or more sequences, runs frames of `dt` and wants the
// hull's x translation (10 per second of sequence time up to 1, then back).
struct Drive {
    const char* Name;
    std::function<void(SMeshObject*)> Start;
    float Dt;
    int Frames;
    float WantX;
    bool WantRunning;
};

TEST_F(MeshObjectTest, SequencesDriveTheNodeMatrices)
{
    const Drive cases[] = {
        {"open runs forward to its end and stops",
         [](SMeshObject* o) { o->PlaySequence(0, false, false, FLT_MAX, 0); }, 0.25f, 2, 5.0f, true},
        {"open clamps at its length", [](SMeshObject* o) { o->PlaySequence(0, false, false, FLT_MAX, 0); }, 0.25f,
         6, 10.0f, false},
        {"close starts at time 1", [](SMeshObject* o) { o->PlaySequence(1, false, false, FLT_MAX, 0); }, 0.25f, 1,
         7.5f, true},
        {"a target inside the sequence", [](SMeshObject* o) { o->PlaySequence(1, false, false, 0.5f, 0); }, 0.25f,
         4, 5.0f, false},
        {"Def wraps past its end", [](SMeshObject* o) { o->PlaySequence(2, false, true, FLT_MAX, 0); }, 0.5f, 5,
         5.0f, true},
        {"reverse wraps below 0",
         [](SMeshObject* o) { o->PlaySequence(2, true, true, FLT_MAX, 0); }, 0.5f, 1, 5.0f, true},
        {"a ramp starts slowly",
         [](SMeshObject* o) { o->PlaySequence(0, false, false, FLT_MAX, 1.0f); }, 0.5f, 1, 2.5f, true},
        {"a zero-length wrap stays at its start",
         [](SMeshObject* o) { o->PlaySequence(4, false, true, FLT_MAX, 0); }, 0.5f, 3, 10.0f, true},
        {"the def sequences by name, caseless",
         [](SMeshObject* o) { EXPECT_TRUE(o->PlaySequencesByName("DEF", false, true, 0)); }, 0.25f, 3, 7.5f,
         true},
    };
    for (const Drive& c : cases) {
        for (SSequenceSlot& s : ship->Sequences)
            s = SSequenceSlot{};
        c.Start(ship);
        for (int i = 0; i < c.Frames; ++i)
            scene.Update(c.Dt);
        EXPECT_NEAR(HullX(), c.WantX, 1e-4f) << c.Name;
        EXPECT_TRUE(std::isfinite(Item("hull")->World._41)) << c.Name;
        EXPECT_EQ(Item("hull")->UseParentMatrix, 0) << c.Name;
        // The turret follows the hull in the same frame.
        EXPECT_EQ(Item("turret")->World._41, Item("hull")->World._41) << c.Name;
        bool running = false;
        for (const SSequenceSlot& s : ship->Sequences)
            running = running || s.Active;
        EXPECT_EQ(running, c.WantRunning) << c.Name;
    }
}

TEST_F(MeshObjectTest, StopsByNameEndAtOnceOrSlowDown)
{
    ASSERT_TRUE(ship->PlaySequencesByName("def", false, true, 0));
    EXPECT_EQ(ship->Sequences[2].Active + ship->Sequences[3].Active, 2);
    EXPECT_EQ(ship->Sequences[0].Active, 0);
    ship->StopSequencesByName("dEf", 0);
    EXPECT_EQ(ship->Sequences[2].Active + ship->Sequences[3].Active, 0);
    ship->PlaySequence(0, false, false, FLT_MAX, 0);
    ship->StopSequencesByName("open", 0.5f);
    scene.Update(0.25f);
    EXPECT_EQ(ship->Sequences[0].Rate, 0.5f);
    EXPECT_NEAR(HullX(), 1.25f, 1e-5f);
    scene.Update(0.25f);
    EXPECT_EQ(ship->Sequences[0].Active, 0);
    // A stopped object keeps its pose; a frame without sequences keeps the flag.
    scene.Update(0.25f);
    EXPECT_NEAR(HullX(), 1.25f, 1e-5f);
}

TEST_F(MeshObjectTest, BoundsBoxMatricesAndCachesFollowTheTransform)
{
    // The quad spans 0..1 in x and y at z 0.
    EXPECT_EQ(ship->BoundsMin.x, 0.0f);
    EXPECT_EQ(ship->BoundsMax.y, 1.0f);
    DVector far = TransformCoord(DVector{1, 1, 1}, ship->BoxMatrix);
    EXPECT_NEAR(far.x, 1.0f, 1e-6f);
    EXPECT_NEAR(ship->Radius, Length(far), 1e-6f);
    ship->Local = Translation(DVector{5, 0, 0});
    scene.Update(0.01f);
    const DMatrix& box = ship->GetBoxMatrix();
    EXPECT_NEAR(ship->GetBoxCenter().x, 5.5f, 1e-5f);
    EXPECT_NEAR(box._41, 5.5f, 1e-5f);
    DVector back = TransformCoord(DVector{5.5f, 0.5f, 0}, ship->GetInverseWorldMatrix());
    EXPECT_NEAR(back.x, 0.5f, 1e-5f);
    EXPECT_EQ(ship->BoxToWorldValid + ship->InvWorldValid, 2);
    // A new transform clears the caches.
    ship->Local = Translation(DVector{-5, 0, 0});
    scene.Update(0.01f);
    EXPECT_EQ(ship->BoxToWorldValid + ship->InvWorldValid + ship->WorldToBoxValid, 0);
    EXPECT_NEAR(ship->GetBoxCenter().x, 5.5f, 1e-5f);  // only after the matrix is asked for
    ship->GetBoxMatrix();
    EXPECT_NEAR(ship->GetBoxCenter().x, -4.5f, 1e-5f);
    ship->ExtendBounds(UniformScaling(3));
    EXPECT_EQ(ship->BoundsMin.x, -3.0f);
    EXPECT_EQ(ship->BoundsMax.z, 3.0f);
}

TEST_F(MeshObjectTest, DestroyingTheObjectTakesItsItemsAndItsMeshUse)
{
    int uses = mesh->Uses;
    delete ship;
    EXPECT_EQ(mesh->Uses, uses - 1);
    EXPECT_EQ(scene.Objects->count, 0);
    // The barrel, whose parent node was skipped, went as well.
    EXPECT_EQ(scene.Objects->head, nullptr);
}

}  // namespace
