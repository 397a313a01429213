// Collision volumes: point and ray tests worked out by hand on one ellipsoid,
// volume against volume, and the stream record with damaged inputs.
#include "sobject.h"
#include "sscene.h"

#include "dfile.h"
#include "hstest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Semi-axes 2, 1, 1 about (10, 0, 0).
void MakeEllipsoid(SEllipsoidVolume* v)
{
    // The unit sphere is scaled first and then moved, so its point (1, 0, 0) goes to (2, 0, 0) and
    // then to (12, 0, 0).
    v->SphereToWorld = Scaling({2, 1, 1}) * Translation({10, 0, 0});
    // The inverse undoes the steps in reverse order: x = 12 goes to 2, then to 1, back on the unit
    // sphere. The two matrices must stay inverse to each other if either is edited.
    v->WorldToSphere = Translation({-10, 0, 0}) * Scaling({0.5f, 1, 1});
    // The centre is stored apart from the matrices, so it has to be set to the point where they
    // put the sphere's origin.
    v->Center = {10, 0, 0};
}

// A unit sphere about `c`.
void MakeSphere(SEllipsoidVolume* v, DVector c)
{
    v->SphereToWorld = Translation(c);
    v->WorldToSphere = Translation(-c);
    v->Center = c;
}

struct Volumes : ::testing::Test {
    SScene scene{};
    SObject* owner = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(scene.CreateLists());
        owner = new SObject;
        owner->Init(&scene, nullptr, OBJ_SHIP);
    }
    void TearDown() override { scene.DestroyAll(); }
};

TEST_F(Volumes, EllipsoidContainsPoints)
{
    SEllipsoidVolume v{};
    MakeEllipsoid(&v);
    struct Case {
        DVector p;
        bool inside;
    } cases[] = {
        {{10, 0, 0}, true},    {{12, 0, 0}, true},     {{8, 0, 0}, true},
        {{12.1f, 0, 0}, false}, {{10, 1, 0}, true},     {{10, 1.01f, 0}, false},
        {{10, 0, -1}, true},   {{11, 0.8f, 0}, true},  // 0.25 + 0.64
        {{11.5f, 0.7f, 0}, false},                      // 0.5625 + 0.49
        {{0, 0, 0}, false},
    };
    // A point is inside when its squared length in sphere space is at most 1, so the surface
    // counts: x = 12 gives exactly 1, while x = 12.1 gives 1.05 squared, about 1.10.
    for (const Case& c : cases)
        EXPECT_EQ(v.Contains(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
    // A plain volume has no shape, so it does not contain even its own centre.
    SVolume plain{};
    EXPECT_FALSE(plain.Contains({0, 0, 0}));
    float t = 0;
    EXPECT_FALSE(plain.IntersectRay({0, 0, 0}, {1, 0, 0}, &t));
}

TEST_F(Volumes, EllipsoidRayTests)
{
    SEllipsoidVolume* v = new SEllipsoidVolume;
    MakeEllipsoid(v);
    v->Attach(owner);
    struct Case {
        DVector origin, direction;
        bool hit;
        float t;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, true, 8},      // enters at x = 8
        {{0, 0, 0}, {2, 0, 0}, true, 4},      // t counts in direction lengths
        {{10, 0, 0}, {1, 0, 0}, true, -2},    // inside: the root behind
        {{8, 0, 0}, {1, 0, 0}, true, 0},      // on the surface, going in
        {{12, 0, 0}, {1, 0, 0}, false, 0},    // on the surface, going out: t2 = 0
        {{20, 0, 0}, {1, 0, 0}, false, 0},    // wholly behind
        {{0, 1, 0}, {1, 0, 0}, true, 10},     // grazes (10, 1, 0)
        {{0, 2, 0}, {1, 0, 0}, false, 0},     // misses
        {{10, 5, 0}, {0, -1, 0}, true, 4},    // from above
        {{0, 0, 0}, {0, 0, 0}, false, 0},     // no direction
    };
    // In sphere space the first ray starts at x = -5 and moves 0.5 per unit of t, so it crosses
    // the surface at t = 8 and t = 12. The smaller root is reported, even when negative, but only
    // if the larger one is above zero. A grazing ray, with two equal roots, is a hit.
    for (const Case& c : cases) {
        float t = 12345;
        EXPECT_EQ(v->IntersectRay(c.origin, c.direction, &t), c.hit) << c.origin.x << " " << c.origin.y;
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t) << c.origin.x << " " << c.origin.y;
        }
    }
    float t = 0;
    // A volume whose owner is inactive is not hit, though the same ray gave t = 8 above.
    owner->Active = 0;
    EXPECT_FALSE(v->IntersectRay({0, 0, 0}, {1, 0, 0}, &t));
    owner->Active = 1;

    // A random point of the chord from x = 8 to x = 12, from the shared generator.
    v->RandomPoint = 1;
    // Seeding twice with the same value makes n the very number that IntersectRay draws next. With
    // n = 16384, for example, t would be 10, the middle of the chord.
    SeedRandom(77);
    int n = Random();
    SeedRandom(77);
    ASSERT_TRUE(v->IntersectRay({0, 0, 0}, {1, 0, 0}, &t));
    EXPECT_FLOAT_EQ(t, 8.0f + 4.0f * (float)n / 32768.0f);

    // The shape and ray are those that hit above; only the missing owner makes this one fail.
    SEllipsoidVolume unowned{};
    MakeEllipsoid(&unowned);
    EXPECT_FALSE(unowned.IntersectRay({0, 0, 0}, {1, 0, 0}, &t));
}

TEST_F(Volumes, VolumeAgainstVolume)
{
    SObject* other = new SObject;
    other->Init(&scene, nullptr, OBJ_SHIELD);
    SEllipsoidVolume* a = new SEllipsoidVolume;
    MakeSphere(a, {0, 0, 0});
    a->Attach(owner);
    SEllipsoidVolume* b = new SEllipsoidVolume;
    b->Attach(other);
    // Both spheres have radius 1, so they meet up to a centre distance of 2, touching included.
    struct Case {
        float x;
        bool meets;
    } cases[] = {{1.5f, true}, {2.0f, true}, {2.5f, false}, {3.0f, false}};
    for (const Case& c : cases) {
        MakeSphere(b, {c.x, 0, 0});
        EXPECT_EQ(a->Intersects(b), c.meets) << c.x;
    }
    // The other's random point is off for the test and back on after it.
    MakeSphere(b, {1.5f, 0, 0});
    // A random point on b's chord could lie anywhere from x = 0.5 to 2.5, and a ends at x = 1, so
    // the answer would depend on the draw.
    b->RandomPoint = 1;
    EXPECT_TRUE(a->Intersects(b));
    EXPECT_EQ(b->RandomPoint, 1);
    other->Active = 0;
    EXPECT_FALSE(a->Intersects(b));
    // Left inactive, b would make the two checks below come out false for the wrong reason.
    other->Active = 1;
    SVolume plain{};
    plain.Center = {0, 0, 0};
    EXPECT_FALSE(plain.Intersects(b));
    // The same centres: no direction, no answer.
    MakeSphere(b, {0, 0, 0});
    EXPECT_FALSE(a->Intersects(b));
    // Only a and b are listed, because the plain volume was never attached.
    EXPECT_EQ(scene.Volumes->count, 2);
}

// ---- stream record ---------------------------------------------------------

std::string Bytes(const void* p, size_t n) { return std::string((const char*)p, n); }

std::string PlainRecord(uint8_t random, DVector c)
{
    // One flag byte followed by three floats with no padding, 13 bytes in all.
    return std::string(1, (char)random) + Bytes(&c, 12);
}

std::string EllipsoidRecord(uint8_t random, DVector c, const DMatrix& s2w, const DMatrix& w2s)
{
    // The ellipsoid record extends the plain one with both matrices, sphere to world first: 13 +
    // 64 + 64 = 141 bytes.
    return PlainRecord(random, c) + Bytes(s2w.m, 64) + Bytes(w2s.m, 64);
}

struct Streams : Volumes {
    std::string folder;
    void SetUp() override
    {
        // The override replaces the base SetUp, so it must be called here or there would be no
        // scene lists and no owner.
        Volumes::SetUp();
        folder = HsScratchFolder("svolume");
    }
    std::string Path(const char* name) { return folder + HsSep() + name; }
};

TEST_F(Streams, SaveWritesTheRecordAndLoadReadsItBack)
{
    SVolume plain{};
    plain.RandomPoint = 1;
    plain.Center = {1.5f, -2, 3};
    SEllipsoidVolume e{};
    MakeEllipsoid(&e);
    std::string path = Path("volumes.bin");
    DStream w;
    ASSERT_TRUE(w.OpenWrite(path.c_str(), false, false));
    EXPECT_TRUE(plain.Save(&w));
    EXPECT_TRUE(e.Save(&w));
    w.Close();
    // The ellipsoid's flag is 0 because it was value-initialised and MakeEllipsoid leaves
    // RandomPoint alone.
    std::string expected = PlainRecord(1, {1.5f, -2, 3}) +
                           EllipsoidRecord(0, {10, 0, 0}, e.SphereToWorld, e.WorldToSphere);
    ASSERT_EQ(expected.size(), 13u + 141u);
    EXPECT_TRUE(HsReadFile(path) == expected);

    DStream r;
    // One stream serves all the loads below, each taking up where the last ended, so they must
    // follow the order of the saves.
    ASSERT_TRUE(r.Open(path.c_str(), nullptr, false, false, false));
    SVolume* p = new SVolume;
    ASSERT_TRUE(p->Load(&r, owner));
    EXPECT_EQ(p->RandomPoint, 1);
    EXPECT_EQ(p->Center.x, 1.5f);
    EXPECT_EQ(p->Center.z, 3.0f);
    EXPECT_EQ(owner->Volume, p);
    // Load links the volume to its owner but leaves Attached at 0.
    EXPECT_EQ(p->Attached, 0);
    SEllipsoidVolume* q = new SEllipsoidVolume;
    SObject* second = new SObject;
    second->Init(&scene, nullptr, OBJ_CANNON);
    ASSERT_TRUE(q->Load(&r, second));
    EXPECT_EQ(q->SphereToWorld, e.SphereToWorld);
    EXPECT_EQ(q->WorldToSphere, e.WorldToSphere);
    EXPECT_EQ(q->Owner, second);
    EXPECT_EQ(scene.Volumes->count, 2);
    // The stream is used up: one more fails.
    SVolume* extra = new SVolume;
    // The failed load must leave the owner's existing volume in place, and the unlinked object is
    // still the test's to delete.
    EXPECT_FALSE(extra->Load(&r, owner));
    delete extra;
    EXPECT_EQ(owner->Volume, p);

    // Deleting the owner takes its volume out of the scene.
    delete owner;
    owner = nullptr;
    // The one left is q, which belongs to the second object.
    EXPECT_EQ(scene.Volumes->count, 1);
}

TEST_F(Streams, ShortAndDamagedRecordsFailAndLinkNothing)
{
    SEllipsoidVolume e{};
    MakeEllipsoid(&e);
    std::string full = EllipsoidRecord(1, {10, 0, 0}, e.SphereToWorld, e.WorldToSphere);
    std::string path = Path("short.bin");
    // Tries each proper prefix, from 0 to 140 bytes; the whole record is left for the end of the
    // test.
    for (size_t n = 0; n < full.size(); ++n) {
        ASSERT_TRUE(HsWriteFile(path, full.substr(0, n)));
        DStream r;
        ASSERT_TRUE(r.Open(path.c_str(), nullptr, false, false, false));
        SEllipsoidVolume* v = new SEllipsoidVolume;
        EXPECT_FALSE(v->Load(&r, owner)) << n;
        EXPECT_EQ(v->Scene, nullptr) << n;
        delete v;
        // A plain volume is whole from 13 bytes on.
        ASSERT_TRUE(r.Open(path.c_str(), nullptr, false, false, false));
        SVolume* p = new SVolume;
        // With 12 bytes the load fails and with 13 it succeeds; bytes after the thirteenth do not
        // matter to a plain volume.
        EXPECT_EQ(p->Load(&r, owner), n >= 13) << n;
        delete p;
    }
    // From n = 13 on, p was linked to the owner, so these checks also show that deleting a volume
    // unlinks it from both owner and scene.
    EXPECT_EQ(owner->Volume, nullptr);
    EXPECT_EQ(scene.Volumes->count, 0);

    // The random-point byte holds only 0 or 1.
    std::string bad = full;
    bad[0] = 2;
    SEllipsoidVolume v{};
    // ReadRecord parses straight from memory, so this volume needs neither stream nor owner. Only
    // the first byte differs from the record accepted next.
    EXPECT_FALSE(v.ReadRecord((const uint8_t*)bad.data(), (uint32_t)bad.size()));
    EXPECT_TRUE(v.ReadRecord((const uint8_t*)full.data(), (uint32_t)full.size()));
    EXPECT_EQ(v.RandomPoint, 1);
}

}  // namespace
