// The scene container without a device: the restartable update scan, the
// camera shake, the chains, the box projection, the point colour and the
// perspective matrix.
#include "sscene.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// An object that counts its updates and may act on the scene while it
// updates (destroy others, itself, or add new objects).
struct Actor : SObject {
    std::string Name;
    // The map belongs to the fixture, so a count outlives the actor it was made for. Update
    // dereferences the pointer unchecked, so it must be set before the scene's first update.
    std::map<std::string, int>* Updates = nullptr;
    std::function<void(Actor*)> OnUpdate;
    bool FailInit = false;
    int Inits = 0;

    void Update(float dt) override
    {
        // Counted before anything else runs, because the callback below may delete this actor. An
        // actor that is never updated gets no entry at all.
        ++(*Updates)[Name];
        SObject::Update(dt);
        if (OnUpdate) {
            // The callback is moved to a local copy first: it may delete this actor, which would
            // destroy OnUpdate while it is still running. For the same reason no member is touched
            // after the call.
            auto f = OnUpdate;
            OnUpdate = nullptr;  // acts once
            f(this);
        }
    }
    bool Init() override
    {
        ++Inits;
        return !FailInit;
    }
};

struct SceneTest : ::testing::Test {
    SScene scene{};
    std::map<std::string, int> updates;
    // Entries are not removed when an actor dies, so a pointer here may dangle. Look up just those
    // names that are known to be alive.
    std::map<std::string, Actor*> byName;

    void SetUp() override { scene.Init(nullptr, nullptr, false); }

    Actor* Make(const std::string& name)
    {
        Actor* a = new Actor;
        a->Name = name;
        a->Updates = &updates;
        // The qualified name is needed because the Init() override in Actor hides the base
        // overload. This call enters the actor into the scene's list and does not count in Inits.
        a->SObject::Init(&scene, nullptr, OBJ_EFFECT);
        byName[name] = a;
        return a;
    }
    std::vector<std::string> Listed()
    {
        std::vector<std::string> out;
        // Follows the scene's own links, so the names come out in list order. The cast holds
        // because the tests that use this helper fill the scene through Make alone.
        for (SObject* o = scene.Objects->head; o; o = o->SceneNext)
            out.push_back(static_cast<Actor*>(o)->Name);
        return out;
    }
};

TEST_F(SceneTest, InitSetsTheStartState)
{
    EXPECT_EQ(scene.TimeScale, 1.0f);
    EXPECT_EQ(scene.ShakeEnabled, 1);
    EXPECT_EQ(scene.BaseView, IDENTITY_MATRIX);
    ASSERT_TRUE(scene.Objects && scene.Volumes && scene.EffectPool);
    EXPECT_EQ(scene.Objects->count, 0);
    EXPECT_EQ(scene.EffectPool->count, 0);
}

// Each case: what the actors do while they update, which of them are
// inactive, and who must have been updated how often, and who is left.
struct ScanCase {
    const char* Name;
    // Runs once a, b and c are in the scene and before the update, so it can set callbacks or add
    // further actors.
    std::function<void(SceneTest&)> Arrange;
    // Compared as a whole map: a name left out here means that the actor must not have been
    // updated, not that its count is ignored.
    std::map<std::string, int> Updated;
    // Survivors in list order, inactive ones included.
    std::vector<std::string> Left;
};

TEST_F(SceneTest, TheScanSurvivesObjectsThatDestroyOthersAndUpdatesEachOnce)
{
    const std::vector<ScanCase> cases = {
        {"nothing happens", [](SceneTest&) {}, {{"a", 1}, {"b", 1}, {"c", 1}}, {"a", "b", "c"}},
        {"a destroys the later b", [](SceneTest& t) { t.byName["a"]->OnUpdate = [&t](Actor*) { delete t.byName["b"]; }; },
         {{"a", 1}, {"c", 1}}, {"a", "c"}},
        {"c destroys the earlier a",
         [](SceneTest& t) { t.byName["c"]->OnUpdate = [&t](Actor*) { delete t.byName["a"]; }; },
         {{"a", 1}, {"b", 1}, {"c", 1}}, {"b", "c"}},
        {"b destroys itself", [](SceneTest& t) { t.byName["b"]->OnUpdate = [](Actor* self) { delete self; }; },
         {{"a", 1}, {"b", 1}, {"c", 1}}, {"a", "c"}},
        {"b destroys everything else",
         [](SceneTest& t) {
             // a had its turn before b, so its count of 1 stays after it is deleted. c is deleted
             // before its turn and gets no entry.
             t.byName["b"]->OnUpdate = [&t](Actor*) {
                 delete t.byName["a"];
                 delete t.byName["c"];
             };
         },
         {{"a", 1}, {"b", 1}}, {"b"}},
        {"a appends d, which is updated in the same frame",
         [](SceneTest& t) { t.byName["a"]->OnUpdate = [&t](Actor*) { t.Make("d"); }; },
         {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}, {"a", "b", "c", "d"}},
        {"c destroys b and appends d",
         [](SceneTest& t) {
             // The list changes on both sides of c, the last of the three. The scan must still
             // reach d without updating a a second time, which a plain restart from the head would
             // do.
             t.byName["c"]->OnUpdate = [&t](Actor*) {
                 delete t.byName["b"];
                 t.Make("d");
             };
         },
         {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}, {"a", "c", "d"}},
        {"an inactive b is passed over", [](SceneTest& t) { t.byName["b"]->Active = 0; },
         {{"a", 1}, {"c", 1}}, {"a", "b", "c"}},
        {"a destroys b, whose child goes with it",
         [](SceneTest& t) {
             // Deleting b takes bc along before its turn, so bc appears neither among the updated
             // nor among those left.
             Actor* child = t.Make("bc");
             child->SetParent(t.byName["b"]);
             t.byName["a"]->OnUpdate = [&t](Actor*) { delete t.byName["b"]; };
         },
         {{"a", 1}, {"c", 1}}, {"a", "c"}},
    };
    for (const ScanCase& c : cases) {
        // The survivors of the previous case must go before the maps are cleared, so that each
        // case starts with exactly a, b and c.
        scene.DeleteAll();
        updates.clear();
        byName.clear();
        // The order of creation is the list order, which makes a "earlier" and c "later" in the
        // cases.
        Make("a"), Make("b"), Make("c");
        c.Arrange(*this);
        scene.Update(0.1f);
        EXPECT_EQ(updates, c.Updated) << c.Name;
        EXPECT_EQ(Listed(), c.Left) << c.Name;
        EXPECT_EQ(scene.Objects->count, (int)c.Left.size()) << c.Name;
        // The next frame updates every survivor once more.
        updates.clear();
        // The callbacks were used up in the first frame, so this one is a plain scan. An inactive
        // survivor is expected at 0, the value that the map lookup creates for a missing name.
        scene.Update(0.1f);
        for (const std::string& n : c.Left)
            EXPECT_EQ(updates[n], byName[n]->Active ? 1 : 0) << c.Name << ": " << n;
    }
}

TEST_F(SceneTest, TheUpdateStepIsScaled)
{
    struct Step : SObject {
        // Starts at a value that no step in this test can have, so a missing update would show.
        float Seen = -1;
        void Update(float dt) override { Seen = dt; }
    };
    Step* s = new Step;
    s->SObject::Init(&scene, nullptr, OBJ_EFFECT);
    scene.TimeScale = 0.5f;
    scene.Update(0.2f);
    EXPECT_FLOAT_EQ(s->Seen, 0.1f);
    // A stopped scene still updates its objects, with a step of 0. Were the call left out, Seen
    // would keep the 0.1 from before.
    scene.TimeScale = 0.0f;
    scene.Update(0.2f);
    EXPECT_EQ(s->Seen, 0.0f);
}

TEST_F(SceneTest, InitAllStopsAtTheFirstFailure)
{
    Actor* a = Make("a");
    Actor* b = Make("b");
    Actor* c = Make("c");
    EXPECT_TRUE(scene.InitAll());
    b->FailInit = true;
    EXPECT_FALSE(scene.InitAll());
    // The first InitAll reached all three. The second reached a and b and stopped there, hence 2,
    // 2 and 1.
    EXPECT_EQ(a->Inits, 2);
    EXPECT_EQ(b->Inits, 2);
    EXPECT_EQ(c->Inits, 1);
}

TEST_F(SceneTest, DeleteAllEmptiesTheSceneAndKeepsItUsable)
{
    Make("a");
    // Destroying a parent destroys its child too, so DeleteAll has to cope with one deletion
    // taking a second object out of the list.
    Make("b")->SetParent(byName["a"]);
    scene.DeleteAll();
    EXPECT_EQ(scene.Objects->count, 0);
    EXPECT_EQ(scene.Objects->head, nullptr);
    Make("c");
    EXPECT_EQ(scene.Objects->count, 1);
}

// ---- shake -----------------------------------------------------------------------------------

bool Finite(const DMatrix& m)
{
    // Reads the matrix as 16 consecutive floats starting at _11.
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite((&m._11)[i]))
            return false;
    return true;
}

TEST_F(SceneTest, ShakeRotatesByTheDriftsOnlyAtFullTimeScale)
{
    // A fixed seed makes the drifts repeatable; the shaking case relies on them not being zero.
    SeedRandom(7);
    // A base view with a translation makes the order of the product matter: base first, then
    // shake.
    scene.BaseView = Translation(DVector{1, 2, 3});
    struct Case {
        const char* Name;
        float Angle;
        float TimeScale;
        uint8_t Enabled;
        bool Identity;
    };
    const Case cases[] = {
        {"shaking", 2.0f, 1.0f, 1, false},
        {"paused", 2.0f, 0.0f, 1, true},
        {"slow motion", 2.0f, 0.5f, 1, true},
        {"switched off", 2.0f, 1.0f, 0, true},
        {"no shake this frame", 0.0f, 1.0f, 1, true},
        {"negative angle", -2.0f, 1.0f, 1, true},
    };
    for (const Case& c : cases) {
        // The previous case may have left the scale at 0 or 0.5, and the drifts should move by
        // full steps here.
        scene.TimeScale = 1.0f;
        scene.Update(0.05f);  // the drifts wander
        scene.Update(0.05f);
        scene.TimeScale = c.TimeScale;
        scene.ShakeEnabled = c.Enabled;
        scene.ShakeAngle = c.Angle;
        // Read before the call, since ComputeShakeView clears the drifts when the angle is 0.
        float v1 = scene.ShakeDrift1[0], v2 = scene.ShakeDrift2[0];
        // With the flag still set, the call would keep the matrix it already has.
        scene.ShakeComputed = 0;
        scene.ComputeShakeView();
        EXPECT_EQ(scene.ShakeComputed, 1) << c.Name;
        if (c.Identity) {
            EXPECT_EQ(scene.ShakeMatrix, IDENTITY_MATRIX) << c.Name;
        } else {
            // The angle is in degrees: 2 becomes about 0.0349 radians, which each drift then
            // scales. The comparison is exact, so the products must be formed in the same order as
            // in the scene.
            float a = c.Angle * 0.017453292f;
            DMatrix want = RotationX(a * v1) * RotationY(a * v2);
            EXPECT_EQ(scene.ShakeMatrix, want) << c.Name;
            EXPECT_NE(want, IDENTITY_MATRIX) << c.Name;
        }
        EXPECT_EQ(scene.ShakenView, scene.BaseView * scene.ShakeMatrix) << c.Name;
        if (c.Angle == 0.0f) {
            EXPECT_EQ(scene.ShakeDrift1[0], 0.0f) << c.Name;
            EXPECT_EQ(scene.ShakeDrift2[0], 0.0f) << c.Name;
        }
    }
}

TEST_F(SceneTest, TheShakeIsComputedOncePerFrameAndFrozenKeepsIt)
{
    scene.Update(0.05f);
    scene.ShakeAngle = 3.0f;
    // Set after the update, which would move them. With an angle of 3 they give 1.5 degrees about
    // x and -0.75 about y.
    scene.ShakeDrift1[0] = 0.5f;
    scene.ShakeDrift2[0] = -0.25f;
    scene.ComputeShakeView();
    DMatrix first = scene.ShakeMatrix;
    EXPECT_NE(first, IDENTITY_MATRIX);
    // A second render of the same frame keeps the matrix.
    scene.ShakeAngle = 0.0f;
    // Computed afresh, an angle of 0 would give the identity, so an unchanged matrix proves that
    // the flag stopped the work.
    scene.ComputeShakeView();
    EXPECT_EQ(scene.ShakeMatrix, first);
    // Frozen: a new frame keeps it as well, and the view follows the base.
    scene.ShakeFrozen = 1;
    scene.Update(0.05f);
    // The update clears the flag even while frozen, so below it is the freeze alone that keeps the
    // matrix.
    EXPECT_EQ(scene.ShakeComputed, 0);
    scene.BaseView = Translation(DVector{0, 0, 5});
    scene.ComputeShakeView();
    EXPECT_EQ(scene.ShakeMatrix, first);
    EXPECT_EQ(scene.ShakenView, scene.BaseView * first);
}

TEST_F(SceneTest, AnEffectAtTheEyeShakesFinitely)
{
    EXPECT_EQ(ShakeAtDistance2(2.0f, 0.0f), 2.0f / SHAKE_MIN_DISTANCE2);
    // NaN fails every ordered comparison, so the lower limit has to be chosen in a way that a
    // failed comparison also ends at the limit.
    EXPECT_EQ(ShakeAtDistance2(2.0f, NAN), 2.0f / SHAKE_MIN_DISTANCE2);
    EXPECT_EQ(ShakeAtDistance2(2.0f, 0.25f), 2.0f / SHAKE_MIN_DISTANCE2);
    // Beyond the limit the strength is divided by the squared distance: 2 / 100 = 0.02.
    EXPECT_EQ(ShakeAtDistance2(2.0f, 100.0f), 0.02f);
    scene.Update(0.05f);
    scene.ShakeAngle += ShakeAtDistance2(200.0f, 0.0f);
    scene.ComputeShakeView();
    EXPECT_TRUE(Finite(scene.ShakenView));
    // Not even an infinite angle makes the view unusable.
    scene.ShakeComputed = 0;
    // The sine and cosine of an infinite angle are NaN, which would spread through the whole view
    // if the angle were used as it is.
    scene.ShakeAngle = INFINITY;
    scene.ComputeShakeView();
    EXPECT_TRUE(Finite(scene.ShakenView));
}

// ---- chains ----------------------------------------------------------------------------------

struct Link {
    Link* next = nullptr;
    // Optional: links on the stack leave it null and are not counted.
    int* Destroyed = nullptr;
    ~Link()
    {
        if (Destroyed)
            ++*Destroyed;
    }
};

TEST(SObjectChainTest, RemoveLeavesAChainAloneWhenTheElementIsNotInIt)
{
    SObjectChain<Link> a{}, b{};
    Link x, y, z, p, q;
    a.AddTail(&x), a.AddTail(&y), a.AddTail(&z);
    b.AddTail(&p), b.AddTail(&q);
    // p has a next link and so looks like a chained element. Remove must find it in this chain
    // before it changes the count or the link.
    a.Remove(&p);  // in another chain, with a next link
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(p.next, &q);
    Link loose;
    a.Remove(&loose);  // no next link and not the last
    EXPECT_EQ(a.count, 3);
    // z has no next link either, just like the loose one; being the tail is what tells them apart.
    a.Remove(&z);  // the last: the tail moves back
    EXPECT_EQ(a.tail, &y);
    EXPECT_EQ(y.next, nullptr);
    EXPECT_EQ(a.count, 2);
    a.Remove(&x);
    EXPECT_EQ(a.head, &y);
    // The link of a removed element is cleared, so it can be added to a chain again and carries no
    // stale pointer.
    EXPECT_EQ(x.next, nullptr);
    a.Remove(&x);  // twice: nothing
    EXPECT_EQ(a.count, 1);
    // y is head and tail at once here, so both ends must become null.
    a.Remove(&y);
    EXPECT_EQ(a.head, nullptr);
    EXPECT_EQ(a.tail, nullptr);
    EXPECT_EQ(a.count, 0);
}

TEST(SObjectChainTest, DeleteAllDestroysEveryElement)
{
    int destroyed = 0;
    SObjectChain<Link> c{};
    for (int i = 0; i < 4; ++i) {
        Link* l = new Link;
        l->Destroyed = &destroyed;
        c.AddTail(l);
    }
    c.DeleteAll();
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.head, nullptr);
}

// ---- projection --------------------------------------------------------------------------------

TEST(SceneMath, PerspectiveMatrixIsTheLeftHandedProjection)
{
    DMatrix m;
    PerspectiveMatrix(&m, 1.0f, 500000.0f, 3.14159265f / 2, 1.0f);
    // The same values in another order: PerspectiveMatrix takes near, far, angle, aspect, this one
    // angle, aspect, near, far.
    DMatrix want = MatrixPerspectiveFovLH(3.14159265f / 2, 1.0f, 1.0f, 500000.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&m._11)[i], (&want._11)[i], 1e-4f * (1 + std::fabs((&want._11)[i]))) << i;
    PerspectiveMatrix(&m, 2.0f, 10.0f, 1.0f, 2.0f);
    // The cotangent of half the angle of 1. With near 2 and far 10, _33 is 10 / 8 = 1.25 and _43
    // is -20 / 8 = -2.5.
    float h = std::cos(0.5f) / std::sin(0.5f);
    EXPECT_FLOAT_EQ(m._11, h / 2);
    EXPECT_FLOAT_EQ(m._22, h);
    EXPECT_FLOAT_EQ(m._33, 10.0f / 8.0f);
    EXPECT_EQ(m._34, 1.0f);
    EXPECT_FLOAT_EQ(m._43, -20.0f / 8.0f);
    EXPECT_EQ(m._44, 0.0f);
    EXPECT_EQ(m._12 + m._13 + m._14 + m._21 + m._23 + m._24 + m._31 + m._32 + m._41 + m._42, 0.0f);
}

TEST(SceneMath, BoxScreenBoundsFoldTheCornersInFrontOfTheEye)
{
    DMatrix proj;
    PerspectiveMatrix(&proj, 1.0f, 1000.0f, 3.14159265f / 2, 1.0f);
    DVector lo, hi;
    // A unit cube at z = 10 in front of the eye: symmetric about the centre.
    BoxScreenBounds(Translation(DVector{0, 0, 10}), proj, 0, 0, 200, 100, &lo, &hi);
    // The near face at z = 9 spreads widest: a corner at x = 1 projects to 1/9 of the half width
    // of 100, giving 88.9 to 111.1.
    EXPECT_NEAR(lo.x, 100 - 100.0f / 9, 1e-3f);
    EXPECT_NEAR(hi.x, 100 + 100.0f / 9, 1e-3f);
    EXPECT_NEAR(lo.y, 50 - 50.0f / 9, 1e-3f);
    EXPECT_NEAR(hi.y, 50 + 50.0f / 9, 1e-3f);
    // Wholly behind the eye: nothing folded.
    BoxScreenBounds(Translation(DVector{0, 0, -10}), proj, 0, 0, 200, 100, &lo, &hi);
    // The bounds start inverted, so lo above hi is the sign that no corner was in front.
    EXPECT_EQ(lo.x, FLT_MAX);
    EXPECT_EQ(lo.y, FLT_MAX);
    EXPECT_EQ(hi.x, -FLT_MAX);
    EXPECT_EQ(hi.z, -FLT_MAX);
    // Across the eye plane: only the corners in front count.
    BoxScreenBounds(Scaling(DVector{1, 1, 5}) * Translation(DVector{0, 0, 4}), proj, 0, 0, 200, 100, &lo, &hi);
    // The box reaches from z = -1 to z = 9. Dividing the corners at -1 by their negative depth
    // would mirror them to the wrong side.
    EXPECT_LT(lo.x, hi.x);
    EXPECT_TRUE(std::isfinite(lo.x) && std::isfinite(hi.y));
}

TEST(SceneMath, PointColoursRoundLikeTheColourBytes)
{
    struct Case {
        DColor Color;
        float Alpha;
        uint32_t Want;
    };
    // Bytes are in the order alpha, red, green, blue. Channels are clamped to 0..1, NaN counts as
    // 0, and halves round up: 0.5 x 255 = 127.5 gives 0x80. The two alphas multiply, 0.5 x 0.5
    // giving 0x40, and leave the colour bytes unscaled.
    const Case cases[] = {
        {{1, 0.5f, 0, 1}, 1.0f, 0xFFFF8000u},
        {{2, -1, 0.25f, 1}, 0.5f, 0x80FF0040u},
        {{1, 1, 1, 0.5f}, 0.5f, 0x40FFFFFFu},
        {{0, 0, 0, 1}, 0.0f, 0x00000000u},
        {{NAN, 1, 1, 1}, 1.0f, 0xFF00FFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScenePointColor(c.Color, c.Alpha), c.Want) << std::hex << c.Want;
}

}  // namespace
