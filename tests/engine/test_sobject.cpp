// Scene objects: trees, ids, reference counts and the world-matrix rule.
#include "sobject.h"
#include "sscene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Records what happens to it in a shared log.
struct Probe : SObject {
    // Stays null until Make points it at the fixture's log. The entries are addresses of objects
    // already being destroyed, so a test may count or compare them but must not read through them.
    std::vector<const Probe*>* Destroyed = nullptr;
    int Notified = 0;
    int InitCalls = 0;
    bool FailInit = false;
    int Prepared = 0;
    int Drawn = 0;

    // A derived destructor body runs before the base destructor, so an object enters the log
    // before SObject's own cleanup starts.
    ~Probe() override
    {
        if (Destroyed)
            Destroyed->push_back(this);
    }
    // Declaring this overload hides the three-argument SObject::Init in Probe, which is why the
    // tests call that one with the SObject:: qualifier.
    bool Init() override
    {
        ++InitCalls;
        return !FailInit;
    }
    void OnTransformChanged() override { ++Notified; }
    void PrepareRender() override { ++Prepared; }
    void Draw() override { ++Drawn; }
};

struct Scene : ::testing::Test {
    SScene scene{};
    std::vector<const Probe*> destroyed;

    void SetUp() override { ASSERT_TRUE(scene.CreateLists()); }
    // Runs while the destroyed vector is still alive. Leaving the cleanup to member destruction
    // would be too late, because the vector, declared after scene, goes first and the probes write
    // to it as they die.
    void TearDown() override { scene.DestroyAll(); }

    // The scene frees the object at teardown unless the test deletes or releases it earlier. With
    // no parent given, the object becomes a root.
    Probe* Make(SObject* parent = nullptr, int32_t type = OBJ_MESH_ITEM)
    {
        Probe* p = new Probe;
        p->Destroyed = &destroyed;
        p->SObject::Init(&scene, parent, type);
        return p;
    }
    // One frame in list order, as the scene's update does.
    void Frame()
    {
        // Init appends at the tail, so a parent made before its child is also updated before it,
        // and a change can pass down a whole tree in one pass.
        for (SObject* o = scene.Objects->head; o; o = o->SceneNext)
            if (o->Active)
                o->Update(0.02f);
    }
};

TEST_F(Scene, InitLinksAndGivesIdsAndStartState)
{
    Probe* a = Make(nullptr, OBJ_SHIP);
    Probe* b = Make(a, OBJ_SHIELD);
    EXPECT_EQ(a->Id, 0xF0000001u);
    EXPECT_EQ(b->Id, 0xF0000002u);
    EXPECT_EQ(a->TypeId, 100);
    EXPECT_EQ(b->TypeId, 90);
    EXPECT_EQ(scene.Objects->head, a);
    EXPECT_EQ(scene.Objects->tail, b);
    EXPECT_EQ(b->Parent, a);
    ASSERT_NE(a->Children, nullptr);
    ASSERT_NE(b->Children, nullptr);
    EXPECT_EQ(a->Children->count, 1);
    EXPECT_EQ(b->Children->count, 0);
    EXPECT_EQ(b->Size, 1.0f);
    EXPECT_EQ(b->ProjectedSize, 1.0f);
    EXPECT_EQ(b->Alpha, 1.0f);
    EXPECT_EQ(b->Visible, 1);
    EXPECT_EQ(b->Active, 1);
    // Four components of 1 add up to 4; only the sum is checked here.
    EXPECT_EQ(b->Color.r + b->Color.g + b->Color.b + b->Color.a, 4.0f);
    EXPECT_EQ(b->RefCount, 0);
}

TEST_F(Scene, SetParentMovesBetweenChildListsAndRefusesLoops)
{
    Probe* a = Make();
    Probe* b = Make();
    Probe* c = Make(a);
    c->SetParent(b);
    EXPECT_EQ(a->Children->count, 0);
    EXPECT_EQ(b->Children->head, c);
    EXPECT_EQ(c->Parent, b);
    // b under its own child would make a loop: nothing changes.
    b->SetParent(c);
    EXPECT_EQ(b->Parent, nullptr);
    // An object as its own parent is the shortest loop, and it is refused in the same way: c stays
    // under b.
    c->SetParent(c);
    EXPECT_EQ(c->Parent, b);
    c->SetParent(nullptr);
    EXPECT_EQ(c->Parent, nullptr);
    EXPECT_EQ(b->Children->count, 0);
}

TEST_F(Scene, ASecondInitMovesTheObjectInsteadOfLinkingItTwice)
{
    Probe* a = Make();
    Probe* b = Make();
    Probe* c = Make(a);
    c->SObject::Init(&scene, b, OBJ_EFFECT);
    EXPECT_EQ(scene.Objects->count, 3);
    EXPECT_EQ(scene.Objects->tail, c);
    EXPECT_EQ(a->Children->count, 0);
    EXPECT_EQ(b->Children->head, c);
    // The three calls to Make used ids 1 to 3. The second Init takes the next one, 4, so an id
    // remembered from before it no longer matches c.
    EXPECT_EQ(c->Id, 0xF0000004u);
}

TEST_F(Scene, AVolumeAttachedTwiceBelongsToTheSecondOwnerOnly)
{
    Probe* a = Make();
    Probe* b = Make();
    SVolume* v = new SVolume;
    v->Attach(a);
    v->Attach(b);
    // The second Attach must clear the first owner's pointer; otherwise both a and b would refer
    // to one volume and each could try to dispose of it.
    EXPECT_EQ(a->Volume, nullptr);
    EXPECT_EQ(b->Volume, v);
    EXPECT_EQ(scene.Volumes->count, 1);
    EXPECT_EQ(v->Attached, 1);
    // Only the owner is deleted here; the volume leaves the scene's list as part of that.
    delete b;
    EXPECT_EQ(scene.Volumes->count, 0);
}

// A new object starts with a count of 0, so a single Release without a matching reference gives -1
// and destroys it, just as going from 1 to 0 does.
TEST_F(Scene, ReleaseDestroysAtZeroOrBelowThroughTheBase)
{
    struct Case {
        int32_t count;
        int32_t result;
        bool destroyed;
    } cases[] = {{2, 1, false}, {1, 0, true}, {0, -1, true}};
    for (const Case& c : cases) {
        destroyed.clear();
        Probe* p = Make();
        p->RefCount = c.count;
        // Going through the base pointer means the log fills only if destruction is virtual and
        // reaches ~Probe.
        SObject* base = p;
        EXPECT_EQ(base->Release(), c.result) << c.count;
        EXPECT_EQ(destroyed.size(), c.destroyed ? 1u : 0u) << c.count;
        if (!c.destroyed)
            delete base;
    }
    EXPECT_EQ(scene.Objects->count, 0);
}

TEST_F(Scene, DestroyingAParentDestroysItsTreeAndLeavesTheLists)
{
    Probe* root = Make();
    Probe* keep = Make();
    Probe* a = Make(root);
    Probe* b = Make(a);
    // A count of 5 on a grandchild does not keep it alive: destruction of the tree ignores the
    // children's own counts.
    b->RefCount = 5;
    // Cleared after the objects are made, so the 1 checked at the end must come from the later
    // steps.
    scene.ListChanged = 0;
    SVolume* v = new SVolume;
    v->Attach(a);
    ASSERT_EQ(scene.Volumes->count, 1);
    root->RefCount = 1;
    EXPECT_EQ(root->Release(), 0);
    EXPECT_EQ(destroyed.size(), 3u);
    EXPECT_EQ(scene.Objects->count, 1);
    EXPECT_EQ(scene.Objects->head, keep);
    EXPECT_EQ(scene.Volumes->count, 0);
    EXPECT_EQ(scene.ListChanged, 1);
}

// Elements whose destructors cannot unlink them (their scene or parent
// pointer no longer names the list they sit in) are taken out before they
// are freed: the teardown never reads a freed element (ASan would report
// it) and leaves every list empty.
TEST_F(Scene, TeardownUnlinksElementsTheirDestructorsCannotReach)
{
    Probe* root = Make();
    Probe* lost = Make(root);
    lost->Parent = nullptr;  // still in root's child list
    Probe* stray = Make();
    SVolume* v = new SVolume;  // listed in the scene, owned by nobody
    v->Attach(stray);
    stray->Volume = nullptr;
    stray->Scene = nullptr;  // still in the scene's list
    v->Owner = nullptr;
    v->Scene = nullptr;
    ASSERT_EQ(scene.Volumes->count, 1);

    root->RefCount = 1;
    EXPECT_EQ(root->Release(), 0);
    // The parent finds its children through its list and not through their Parent pointers, so
    // lost is destroyed although its Parent is null.
    EXPECT_EQ(destroyed.size(), 2u);  // root and the child it still listed
    // TearDown calls DestroyAll again after this, so it has to accept a scene whose lists are
    // already null.
    scene.DestroyAll();
    EXPECT_EQ(destroyed.size(), 3u);
    EXPECT_EQ(scene.Objects, nullptr);
    EXPECT_EQ(scene.Volumes, nullptr);
}

TEST_F(Scene, InitTreeStopsAtTheFirstFailureAndDrawTreeSkipsHiddenBranches)
{
    Probe* root = Make();
    Probe* a = Make(root);
    Probe* a1 = Make(a);
    Probe* b = Make(root);
    EXPECT_TRUE(root->InitTree());
    EXPECT_EQ(a1->InitCalls + b->InitCalls, 2);
    a->FailInit = true;
    EXPECT_FALSE(root->InitTree());
    // Init runs on a node before its children. In the second pass a fails, so neither its child a1
    // nor its later sibling b is reached, and both stay at one call.
    EXPECT_EQ(a1->InitCalls, 1);
    EXPECT_EQ(b->InitCalls, 1);

    a->Visible = 0;
    root->DrawTree();
    EXPECT_EQ(root->Drawn, 1);
    // PrepareRender runs before the visibility test, so a hidden object is still prepared once.
    // Its children are skipped entirely, while its sibling b is drawn as usual.
    EXPECT_EQ(a->Prepared, 1);
    EXPECT_EQ(a->Drawn, 0);
    EXPECT_EQ(a1->Prepared, 0);
    EXPECT_EQ(b->Drawn, 1);
}

TEST_F(Scene, WorldMatricesFollowTheParentOnlyWhenSomethingChanged)
{
    Probe* root = Make();
    Probe* child = Make(root);
    Probe* grand = Make(child);
    root->Local = Translation({10, 0, 0});
    child->Local = Translation({0, 2, 0});
    grand->Local = UniformScaling(2.0f);
    grand->Local._43 = 3.0f;
    Frame();
    EXPECT_TRUE(root->WorldChanged && child->WorldChanged && grand->WorldChanged);
    // grand = scale 2, translate (0,0,3), then (0,2,0), then (10,0,0).
    EXPECT_EQ(grand->Position.x, 10.0f);
    EXPECT_EQ(grand->Position.y, 2.0f);
    EXPECT_EQ(grand->Position.z, 3.0f);
    EXPECT_EQ(grand->World._11, 2.0f);

    // Nothing moved: nothing is recomputed, even a World overwritten by hand.
    grand->World._11 = 7.0f;
    Frame();
    EXPECT_FALSE(root->WorldChanged || child->WorldChanged || grand->WorldChanged);
    // The 7 works as a marker: any recompute would have put back the scale of 2.
    EXPECT_EQ(grand->World._11, 7.0f);

    // The root moves: its whole tree follows in the same frame.
    root->Local._41 = 20.0f;
    Frame();
    EXPECT_TRUE(child->WorldChanged && grand->WorldChanged);
    EXPECT_EQ(grand->Position.x, 20.0f);
    EXPECT_EQ(grand->World._11, 2.0f);

    // -0.0 differs bitwise from 0.0.
    child->Local._42 = 0.0f;
    // This frame settles the value at +0.0, so the sign bit is the only difference the next frame
    // can find. A float comparison would call the two equal and miss it.
    Frame();
    child->Local._42 = -0.0f;
    Frame();
    EXPECT_TRUE(child->WorldChanged);
    EXPECT_FALSE(root->WorldChanged);
}

TEST_F(Scene, ZeroLocalGivesIdentityAndFlagsForceARecompute)
{
    Probe* p = Make();
    p->ForceUpdate = 1;
    Frame();
    EXPECT_EQ(p->World, IDENTITY_MATRIX);
    // ForceUpdate is used up by the update that honours it, so the following frame reports no
    // change.
    EXPECT_EQ(p->ForceUpdate, 0);
    Frame();
    EXPECT_FALSE(p->WorldChanged);
    p->ForceUpdate = 1;
    Frame();
    EXPECT_TRUE(p->WorldChanged);
    Frame();
    EXPECT_FALSE(p->WorldChanged);

    p->NotifyTransform = 1;
    Frame();
    Frame();
    EXPECT_TRUE(p->WorldChanged);
    EXPECT_EQ(p->Notified, 2);
    // Unlike ForceUpdate this flag stays set: two frames give two notifications, and the matrix
    // counts as changed without any edit to Local.
    EXPECT_EQ(p->NotifyTransform, 1);
}

TEST_F(Scene, UseParentMatrixSwitchRecomputesAndScaleIsInherited)
{
    Probe* root = Make();
    Probe* child = Make(root);
    root->Local = Translation({1, 2, 3});
    root->Scaled = 1;
    child->Local = Translation({5, 0, 0});
    Frame();
    // The translations add up along x: 1 from the root and 5 from the child give 6.
    EXPECT_EQ(child->Position.x, 6.0f);
    EXPECT_EQ(child->WorldScaled, 1);
    child->UseParentMatrix = 1;
    child->Scaled = 1;
    Frame();
    EXPECT_TRUE(child->WorldChanged);
    EXPECT_EQ(child->World, root->World);
    // Taking the parent's matrix ignores the child's Local, and the update also clears the child's
    // own Scaled flag.
    EXPECT_EQ(child->Scaled, 0);
    child->UseParentMatrix = 0;
    Frame();
    // Local was not touched, so the switch itself has to trigger the recompute that brings back x
    // = 6.
    EXPECT_TRUE(child->WorldChanged);
    EXPECT_EQ(child->Position.x, 6.0f);
    // Without a parent the parent's matrix is the identity.
    Probe* lone = Make();
    lone->Local = Translation({4, 4, 4});
    lone->UseParentMatrix = 1;
    Frame();
    EXPECT_EQ(lone->World, IDENTITY_MATRIX);
}

}  // namespace
