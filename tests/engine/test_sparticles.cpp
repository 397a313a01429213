// The particle runtime, against hand-worked numbers: lifetimes, the seeded
// draw order, every effector kind and window, variables, emission by time,
// by distance and in bursts with the three shapes, the live cap, the bounds
// on emission loops, pool recycling with parents ended before their
// children, references held by effects, and what reaches the visuals
// (through the recorder).
//
// Steps and periods are binary fractions wherever a count or a position is
// compared exactly, so that float sums are exact.
#include "dcore.h"
#include "dfile.h"
#include "sparticles.h"
#include "sparticlesink.h"
#include "hsscript.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

DFile* MakeScript(const std::string& text)
{
    return HsScriptFile(text, "test.prt");
}

// Script lines joined with CR LF.
std::string Crlf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

struct BoxThrown {};
void ThrowingHook(const char*, const char*, unsigned) { throw BoxThrown{}; }

struct Particles : ::testing::Test {
    // The recorder outlives the system, which releases visuals into it.
    SParticleRecorder Recorder;
    SParticleSystem System;
    int32_t BaseBlocks = 0;

    void SetUp() override
    {
        FatalBoxHook = ThrowingHook;
        System.Load();
        ParticleVisuals = &SParticleRecorder::Table;
        SeedRandom(1);
        BaseBlocks = ParticleBlocksInUse();
    }
    void TearDown() override
    {
        System.DestroyAll();
        ParticleVisuals = nullptr;
        FatalBoxHook = nullptr;
    }
    // Reads PARTICLE "name" with the given body lines.
    const SParticleDef* Define(const char* name, const std::vector<std::string>& body)
    {
        std::vector<std::string> lines = {std::string("PARTICLE \"") + name + "\""};
        lines.insert(lines.end(), body.begin(), body.end());
        lines.push_back("END");
        DFile* file = MakeScript(Crlf(lines));
        System.Defs.ParseFile(file);
        CloseFile(file);
        const SParticleDef* def = System.FindDefinition(name);
        EXPECT_NE(def, nullptr) << name;
        return def;
    }
    SParticle* Start(const char* name)
    {
        SParticle* p = SParticle::Create(Recorder.Set(), System.FindDefinition(name), nullptr);
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    void Run(float dt, int frames)
    {
        for (int i = 0; i < frames; ++i)
            System.Update(dt);
    }
    std::vector<SParticle*> Listed()
    {
        std::vector<SParticle*> out;
        for (SParticle* p = System.Live.head; p; p = p->Next)
            out.push_back(p);
        return out;
    }
    // The listed particles after the first (a parent's children).
    std::vector<SParticle*> Children()
    {
        std::vector<SParticle*> all = Listed();
        return std::vector<SParticle*>(all.begin() + (all.empty() ? 0 : 1), all.end());
    }
    void ExpectAllGivenBack()
    {
        EXPECT_EQ(System.LiveCount, 0);
        EXPECT_EQ(System.Live.count, 0);
        EXPECT_EQ(ParticleBlocksInUse(), BaseBlocks);
        EXPECT_EQ(ParticleScalarNodesInUse(), 0);
        EXPECT_EQ(ParticleVectorNodesInUse(), 0);
        EXPECT_EQ(ParticleEmittersInUse(), 0);
    }
};

void ExpectNear(DVector v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

void ExpectColor(const DColor& c, float r, float g, float b, float a)
{
    EXPECT_NEAR(c.r, r, 1e-5f);
    EXPECT_NEAR(c.g, g, 1e-5f);
    EXPECT_NEAR(c.b, b, 1e-5f);
    EXPECT_NEAR(c.a, a, 1e-5f);
}

} // namespace

// ---- lifetimes -----------------------------------------------------------------------

TEST_F(Particles, LifetimeEndsAtItsDurationAndEverythingGoesBack)
{
    Define("p", {"duration 1", "velocity <0,1,0> { to 0.5 vel <1,0,0> }", "FLARE size 2 END"});
    SParticle* p = Start("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(System.LiveCount, 1);
    EXPECT_EQ(p->RefCount, 1);
    EXPECT_EQ(p->Lifetime, 1.0f);
    EXPECT_EQ(ParticleVectorNodesInUse(), 1);
    EXPECT_EQ(ParticleScalarNodesInUse(), 0);
    for (int frame = 1; frame <= 3; ++frame) {
        System.Update(0.25f);
        ASSERT_EQ(System.Live.head, p) << frame;
        EXPECT_EQ(p->Age, 0.25f * frame);
    }
    System.Update(0.25f);  // age 1: dead, removed in this update
    EXPECT_EQ(Recorder.Flares.Count, 1);
    EXPECT_EQ(Recorder.Flares[0].Released, 1);
    ExpectAllGivenBack();
}

TEST_F(Particles, WithoutDurationAParticleLivesUntilDestroyed)
{
    Define("p", {"position <1,2,3>"});
    SParticle* p = Start("p");
    EXPECT_EQ(p->Lifetime, FLT_MAX);
    Run(1.0f, 1000);
    EXPECT_EQ(System.Live.head, p);
    EXPECT_FALSE(p->IsFinished());
    System.DestroyAll();
    ExpectAllGivenBack();
}

TEST_F(Particles, APausedStepAgesMovesAndEmitsNothing)
{
    Define("c", {"duration 10"});
    Define("p", {"velocity <1,0,0>", "EMITTER period 0.0625 EMIT \"c\" END"});
    SParticle* p = Start("p");
    System.Update(0.0625f);
    const uint8_t alternate = System.AlternateFrame;
    const DVector position = p->PositionValue.Value;
    const int32_t live = System.LiveCount;
    const float age = p->Age;
    Run(0, 5);
    Run(-1.0f, 2);
    EXPECT_EQ(System.AlternateFrame, alternate);
    EXPECT_EQ(p->Age, age);
    EXPECT_EQ(p->PositionValue.Value, position);
    EXPECT_EQ(System.LiveCount, live);
    System.Update(0.0625f);
    EXPECT_NE(System.AlternateFrame, alternate);
}

TEST_F(Particles, ADeadParentStaysListedWhileAChildLivesAndLeavesWithIt)
{
    Define("child", {"duration 0.5"});
    Define("parent", {"duration 0.25", "EMITTER maxcount 1 EMIT \"child\" END"});
    Start("parent");
    // The child is born in the first update at age 0 and ages in it too.
    int32_t expected[] = {2, 2, 2, 0};
    for (int frame = 0; frame < 4; ++frame) {
        System.Update(0.125f);
        EXPECT_EQ(System.LiveCount, expected[frame]) << frame;
    }
    ExpectAllGivenBack();
}

// ---- draws and variables --------------------------------------------------------------

// Seed 1 gives 41, 18467, 6334, 26500, 19169, 15724, ...; a range [0, 32768]
// draws exactly the generator's number.
TEST_F(Particles, SeededDrawsFollowTheCreationOrder)
{
    Define("p", {
        "duration [0, 32768]",
        "position [<0,0,0>, <32768,0,0>]",
        "velocity [/<0,0,0>, <0,32768,0>]",  // 6334, then the sign draw 26500: negative
        "FLARE size [0, 32768, 2] { dur [0, 32768] cons 1 } END",
    });
    SParticle* p = Start("p");
    EXPECT_EQ(p->Lifetime, 41.0f);
    ExpectNear(p->PositionValue.Value, 18467, 0, 0);
    ExpectNear(p->VelocityValue.Value, 0, -6334, 0);
    // (19169 / 32768)^2 x 32768, then the effector's window [0, 15724].
    EXPECT_NEAR(p->FlareSize.Value, 19169.0f * 19169.0f / 32768.0f, 0.01f);
    ASSERT_EQ(p->FlareSize.Count, 1);
    EXPECT_EQ(p->FlareSize.First->Start, 0.0f);
    EXPECT_EQ(p->FlareSize.First->End, 15724.0f);
}

TEST_F(Particles, ConstantsDrawNothing)
{
    Define("p", {"duration [1, 2, 0]", "position <1,2,3>", "FLARE size 4 { intv 0, 1 lerp 1, 2 } END"});
    Start("p");
    EXPECT_EQ(Random(), 41);  // still the first number of seed 1
}

TEST_F(Particles, VariablesReadTheirParticleAsFarAsItIsMade)
{
    Define("child", {
        "duration 10",
        "position e.position * 2",  // the parent's, doubled
        "velocity e.gravity",
        "FLARE size e.flare.size * 0.5 color e.velocity pulse p.position END",  // x of own position
        "SEQUENCE size e.flare.size color e.sequence.size END",                 // a scalar spread over 3
    });
    Define("parent", {
        "position <3,4,5>",
        "velocity <0.5,0,0>",
        "FLARE size 4 END",
        "SEQUENCE type 1 size 0.25 END",
        "EMITTER maxcount 1 EMIT \"child\" END",
    });
    SParticle* parent = Start("parent");
    parent->Gravity = Vec3(0, -9, 0);
    // Values are read at instantiation: the emitted child's own position
    // and velocity then replace position and velocity.
    SEmitter* e = parent->FirstEmitter;
    SParticle* child = SParticle::Create(Recorder.Set(), e->Def->Emit, e);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->SpawnEmitter, e);
    ExpectNear(child->PositionValue.Value, 6, 8, 10);
    ExpectNear(child->VelocityValue.Value, 0, -9, 0);
    EXPECT_EQ(child->FlareSize.Value, 2.0f);
    ExpectNear(child->FlareColor.Value, 0.5f, 0, 0);
    EXPECT_EQ(child->FlarePulse.Value, 6.0f);
    EXPECT_EQ(child->SequenceSize.Value, 4.0f);  // the first float of the parent's flare size
    ExpectNear(child->SequenceColor.Value, 0.25f, 0.25f, 0.25f);
}

TEST_F(Particles, ATopLevelParticleReadsZeroForEmitterAndEnvironment)
{
    Define("p", {"position e.position * 2", "velocity e.wind", "FLARE size e.flare.size END"});
    SParticle* p = Start("p");
    ExpectNear(p->PositionValue.Value, 0, 0, 0);
    ExpectNear(p->VelocityValue.Value, 0, 0, 0);
    EXPECT_EQ(p->FlareSize.Value, 0.0f);
}

// ---- effectors -------------------------------------------------------------------------

TEST_F(Particles, EffectorKindsAndWindows)
{
    struct Case {
        const char* Property;  // a flare size property
        float Step;
        std::vector<float> Values;  // after each step
    } cases[] = {
        // The window includes both ends and the value stays after it.
        {"size 5 { intv 1, 2 cons 3 }", 0.5f, {5, 3, 3, 3, 3, 3}},
        {"size 0 { intv 0, 2 lerp 1, 3 }", 0.5f, {1.5f, 2, 2.5f, 3, 3}},
        {"size 0 { intv 0, 2 lerp 0, 4, 2 }", 0.5f, {0.25f, 1, 2.25f, 4}},
        // lerpto starts from the value it finds when it first applies.
        {"size 2 { intv 1, 3 lerpto 6 }", 0.5f, {2, 2, 3, 4, 5, 6, 6}},
        {"size 1 { intv 0, 1 vel 2 }", 0.25f, {1.5f, 2, 2.5f, 3, 3}},
        // A window of no width has arrived: f is 1.
        {"size 0 { intv 1, 1 lerp 0, 5 }", 0.5f, {0, 5, 5}},
        // "to" and "dur" continue where the previous window ended: [0, 1], [1, 2].
        {"size 0 { to 1 lerp 0, 1 } { dur 1 lerp 1, 3 }", 0.5f, {0.5f, 1, 2, 3, 3}},
        // A later effector overrides an earlier one in the same frame.
        {"size 0 { cont cons 1 } { cont cons 2 }", 0.5f, {2, 2}},
        // vel adds to what cons set.
        {"size 0 { cont cons 1 } { cont vel 4 }", 0.25f, {2, 2}},
        // A "cont" lerp moves by t / FLT_MAX: nothing visible.
        {"size 7 { cont lerp 7, 0 }", 1.0f, {7, 7}},
    };
    for (const Case& c : cases) {
        System.DestroyAll();
        System.Defs.Clear();
        Define("p", {std::string("FLARE ") + c.Property + " END"});
        SParticle* p = Start("p");
        for (size_t i = 0; i < c.Values.size(); ++i) {
            System.Update(c.Step);
            EXPECT_FLOAT_EQ(p->FlareSize.Value, c.Values[i]) << c.Property << " step " << i + 1;
        }
    }
}

TEST_F(Particles, VelocityEffectorsRunBeforeThePositionMovesAndPositionEffectorsAfter)
{
    Define("p", {
        "velocity <0,0,0> { cont vel <8,0,0> }",
        "position <0,0,0> { intv 0.5, 0.5 cons <0,100,0> }",
    });
    SParticle* p = Start("p");
    System.Update(0.25f);  // velocity 2, position 0.5
    ExpectNear(p->VelocityValue.Value, 2, 0, 0);
    ExpectNear(p->PositionValue.Value, 0.5f, 0, 0);
    System.Update(0.25f);  // velocity 4, position 1.5, then set at age 0.5
    ExpectNear(p->PositionValue.Value, 0, 100, 0);
    System.Update(0.25f);
    ExpectNear(p->PositionValue.Value, 1.5f, 100, 0);
}

// ---- emission ---------------------------------------------------------------------------

// The parent moves 1 unit a frame along x; a period of three frames emits on
// frames 3, 6, 9 where the parent is at that moment.
TEST_F(Particles, EmissionByTimeEveryThirdFrameOnThePath)
{
    Define("c", {"duration 100"});
    Define("p", {"velocity <16,0,0>", "EMITTER sphere 0 period 0.1875 EMIT \"c\" END"});
    Start("p");
    int32_t live[9];
    for (int frame = 0; frame < 9; ++frame) {
        System.Update(0.0625f);
        live[frame] = System.LiveCount;
    }
    int32_t expected[9] = {1, 1, 2, 2, 2, 3, 3, 3, 4};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(live[i], expected[i]) << "frame " << i + 1;
    std::vector<SParticle*> c = Children();
    ASSERT_EQ(c.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ExpectNear(c[i]->PositionValue.Value, 3.0f * (i + 1), 0, 0);
        // Born at offset 0 in frames 3, 6 and 9, aged in those frames too.
        EXPECT_FLOAT_EQ(c[i]->Age, 0.0625f * (7 - 3 * i));
    }
}

// A long step emits several children spaced along the path, their ages
// starting at the time left in the step.
TEST_F(Particles, ALongStepEmitsSeveralChildrenAlongThePath)
{
    Define("c", {"duration 100"});
    Define("p", {"velocity <8,0,0>", "EMITTER sphere 0 period 0.125 EMIT \"c\" END"});
    SParticle* p = Start("p");
    System.Update(0.0625f);  // at 0.5; next emission in 1/16 s
    System.Update(0.375f);   // to 3.5: emissions at 1/16, 3/16 and 5/16 s into the step
    std::vector<SParticle*> c = Children();
    ASSERT_EQ(c.size(), 3u);
    const float ages[3] = {0.3125f + 0.375f, 0.1875f + 0.375f, 0.0625f + 0.375f};
    for (size_t i = 0; i < 3; ++i) {
        ExpectNear(c[i]->PositionValue.Value, 1.0f + i, 0, 0);
        EXPECT_FLOAT_EQ(c[i]->Age, ages[i]);
    }
    EXPECT_FLOAT_EQ(p->FirstEmitter->TimeToNext, 0.0625f);
}

TEST_F(Particles, EmissionByDistance)
{
    Define("c", {"duration 100"});
    Define("p", {"velocity <16,0,0>", "EMITTER sphere 0 distanceperiod 0.5 EMIT \"c\" END"});
    Define("still", {"EMITTER sphere 0 distanceperiod 0.5 EMIT \"c\" END"});
    SParticle* p = Start("p");
    System.Update(0.0625f);  // first frame: no path yet
    EXPECT_EQ(System.LiveCount, 1);
    System.Update(0.0625f);  // from 1 to 2: at 1.5 (1/32 s left) and at 2 (none left)
    std::vector<SParticle*> c = Children();
    ASSERT_EQ(c.size(), 2u);
    ExpectNear(c[0]->PositionValue.Value, 1.5f, 0, 0);
    ExpectNear(c[1]->PositionValue.Value, 2.0f, 0, 0);
    EXPECT_FLOAT_EQ(c[0]->Age, 0.03125f + 0.0625f);
    EXPECT_FLOAT_EQ(c[1]->Age, 0.0625f);
    EXPECT_FLOAT_EQ(p->FirstEmitter->DistanceToNext, 0.5f);

    // A particle that does not move emits nothing by distance.
    System.DestroyAll();
    Start("still");
    Run(0.0625f, 20);
    EXPECT_EQ(System.LiveCount, 1);
}

// With both a period and a distance period, both rules run each frame.
TEST_F(Particles, PeriodAndDistancePeriodBothEmit)
{
    Define("c", {"duration 100"});
    Define("p", {"velocity <16,0,0>", "EMITTER sphere 0 period 0.125 distanceperiod 0.5 EMIT \"c\" END"});
    Start("p");
    System.Update(0.0625f);  // no path yet; the period is half gone
    EXPECT_EQ(System.LiveCount, 1);
    System.Update(0.0625f);  // one by time at x = 2, two by distance at 1.5 and 2
    std::vector<SParticle*> c = Children();
    ASSERT_EQ(c.size(), 3u);
    ExpectNear(c[0]->PositionValue.Value, 2, 0, 0);
    ExpectNear(c[1]->PositionValue.Value, 1.5f, 0, 0);
    ExpectNear(c[2]->PositionValue.Value, 2, 0, 0);
}

TEST_F(Particles, ABurstEmitsEverythingInTheFirstUpdate)
{
    Define("c", {"duration 100"});
    Define("p", {"EMITTER maxcount [5, 6, 0] EMIT \"c\" END"});
    SParticle* p = Start("p");
    EXPECT_EQ(p->FirstEmitter->Remaining, 5);
    System.Update(0.0625f);
    EXPECT_EQ(System.LiveCount, 6);
    EXPECT_EQ(p->FirstEmitter->Remaining, 0);
    Run(0.0625f, 5);
    EXPECT_EQ(System.LiveCount, 6);
}

// Seed 1: the first unit vectors drawn (hand-worked from the generator's
// numbers, each drawn again while longer than 1).
TEST_F(Particles, SphereEmissionAtSeededDirections)
{
    Define("c", {"duration 100"});
    Define("p", {"position <10,0,0>", "EMITTER sphere 2 velocity 3 maxcount 3 EMIT \"c\" END"});
    Start("p");
    System.Update(0.5f);
    const float directions[3][3] = {
        {0.962228f, 0.264908f, -0.062779f},
        {0.730999f, 0.046953f, -0.680761f},
        {0.433933f, 0.620383f, 0.653319f},
    };
    std::vector<SParticle*> c = Children();
    ASSERT_EQ(c.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const float* d = directions[i];
        // Offset 2 along the direction, then half a second at speed 3.
        ExpectNear(c[i]->PositionValue.Value, 10 + 3.5f * d[0], 3.5f * d[1], 3.5f * d[2], 1e-4f);
        ExpectNear(c[i]->VelocityValue.Value, 3 * d[0], 3 * d[1], 3 * d[2], 1e-4f);
    }
}

TEST_F(Particles, ConeAndCylinderShapes)
{
    Define("c", {"duration 100"});
    // A cone of no opening fires along its axis.
    Define("cone", {"EMITTER cone <1,0,0> 0 velocity 4 maxcount 2 EMIT \"c\" END"});
    // A cone of 90 degrees keeps within 45 degrees of its axis (y here).
    Define("wide", {"EMITTER cone <0,1,0> 90 velocity 1 maxcount 50 EMIT \"c\" END"});
    // A cylinder about z: offsets on a ring of radius 3 in the xy plane,
    // velocities along the axis.
    Define("cyl", {"EMITTER cylinder <0,0,1> 3 velocity 2 maxcount 50 EMIT \"c\" END"});

    Start("cone");
    System.Update(0.25f);
    for (SParticle* c : Children()) {
        ExpectNear(c->VelocityValue.Value, 4, 0, 0);
        ExpectNear(c->PositionValue.Value, 1, 0, 0);
    }
    System.DestroyAll();

    Start("wide");
    System.Update(0.0625f);
    ASSERT_EQ(Children().size(), 50u);
    for (SParticle* c : Children()) {
        DVector v = c->VelocityValue.Value;
        EXPECT_NEAR(Length(v), 1.0f, 1e-4f);
        // Each of the two angles is within +-45 degrees, so y >= cos 45 x cos 45.
        EXPECT_GE(v.y, 0.5f - 1e-4f);
    }
    System.DestroyAll();

    Start("cyl");
    System.Update(0.0625f);
    ASSERT_EQ(Children().size(), 50u);
    bool anyNegativeX = false, anyPositiveX = false;
    for (SParticle* c : Children()) {
        ExpectNear(c->VelocityValue.Value, 0, 0, 2);
        DVector q = c->PositionValue.Value;
        EXPECT_NEAR(q.z, 2 * 0.0625f, 1e-5f);
        EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y), 3.0f, 1e-4f);
        anyNegativeX |= q.x < -1;
        anyPositiveX |= q.x > 1;
    }
    EXPECT_TRUE(anyNegativeX && anyPositiveX);
}

TEST_F(Particles, ChildrenTakeTheirParentsScaleBrightnessTintsAndRate)
{
    Define("c", {"duration 100", "velocity <9,9,9>", "position <9,9,9>"});
    Define("p", {"EMITTER cone <0,0,1> 0 velocity 2 maxcount 1 EMIT \"c\" END"});
    SParticle* p = Start("p");
    p->Scale = 0.5f;
    p->Brightness = 2.0f;
    p->RateFactor = 3.0f;
    p->SetTints(DColor{1, 0, 0, 0.5f}, DColor{0, 1, 0, 0.25f});
    System.Update(0.0625f);
    std::vector<SParticle*> c = Children();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]->Scale, 0.5f);
    EXPECT_EQ(c[0]->Brightness, 2.0f);
    EXPECT_EQ(c[0]->RateFactor, 3.0f);
    ExpectColor(c[0]->TintA, 1, 0, 0, 0.5f);
    ExpectColor(c[0]->TintB, 0, 1, 0, 0.25f);
    // Speed times the parent's scale; the child's own position and velocity
    // are replaced.
    ExpectNear(c[0]->VelocityValue.Value, 0, 0, 1);
    ExpectNear(c[0]->PositionValue.Value, 0, 0, 0.0625f);
}

TEST_F(Particles, AnEmitNameThatWasNotDefinedEmitsNothingButCountsDown)
{
    Define("p", {"EMITTER period 0.0625 maxcount 3 EMIT \"missing\" END"});
    SParticle* p = Start("p");
    EXPECT_EQ(p->FirstEmitter->Def->Emit, nullptr);
    Run(0.0625f, 4);
    EXPECT_EQ(System.LiveCount, 1);
    EXPECT_EQ(p->FirstEmitter->Remaining, 0);
}

// ---- the live cap -----------------------------------------------------------------------------

TEST_F(Particles, AtMost3000ParticlesLive)
{
    Define("c", {"duration 100"});
    Define("burst", {"EMITTER maxcount 5000 EMIT \"c\" END"});
    Define("counting", {"EMITTER period 0.0625 maxcount 3 EMIT \"c\" END"});
    SParticle* burst = Start("burst");
    System.Update(0.0625f);
    EXPECT_EQ(System.LiveCount, SPARTICLE_MAX_LIVE);
    EXPECT_EQ(burst->FirstEmitter->Remaining, 0);
    // Particles made by effects or the viewer are not capped; emissions are.
    SParticle* counting = Start("counting");
    EXPECT_EQ(System.LiveCount, SPARTICLE_MAX_LIVE + 1);
    Run(0.0625f, 3);
    EXPECT_EQ(counting->FirstEmitter->Remaining, 0);
    EXPECT_EQ(System.LiveCount, SPARTICLE_MAX_LIVE + 1);
    System.DestroyAll();
    ExpectAllGivenBack();
}

// ---- loops that must end ------------------------------------------------------------------------

TEST_F(Particles, EmissionLoopsEndWhateverTheIntervals)
{
    struct Case {
        const char* Emitter;
        float Scale;  // set after creation
        float Step;
        int Update;   // which of two updates is counted (distances need a path)
        int32_t MinChildren, MaxChildren;
    } cases[] = {
        // Intervals raised to 1e-4 s: one second would be 10000 emissions,
        // cut to 1000 per update.
        {"period 0", 1, 1.0f, 1, SPARTICLE_MAX_EMISSIONS, SPARTICLE_MAX_EMISSIONS},
        {"period -1", 1, 1.0f, 1, SPARTICLE_MAX_EMISSIONS, SPARTICLE_MAX_EMISSIONS},
        {"period 0", 1, 1.0f / 30, 1, 300, 340},
        {"period 1e-30", 1, 1.0f, 1, SPARTICLE_MAX_EMISSIONS, SPARTICLE_MAX_EMISSIONS},
        // From a distance period of 0, or from a particle scale of 0.
        {"distanceperiod 0", 1, 1.0f, 2, SPARTICLE_MAX_EMISSIONS, SPARTICLE_MAX_EMISSIONS},
        {"distanceperiod 1", 0, 1.0f, 2, SPARTICLE_MAX_EMISSIONS, SPARTICLE_MAX_EMISSIONS},
        // A huge maximum count: the burst is bounded by the cap.
        {"maxcount 1e30", 1, 1.0f, 1, SPARTICLE_MAX_LIVE - 1, SPARTICLE_MAX_LIVE - 1},
        {"maxcount 1e30 period 0", 1, 1.0f, 1, SPARTICLE_MAX_EMISSIONS, SPARTICLE_MAX_EMISSIONS},
        {"maxcount -5 period 0", 1, 1.0f, 1, 0, 0},
    };
    for (const Case& c : cases) {
        System.DestroyAll();
        System.Defs.Clear();
        Define("c", {"duration 1000"});
        Define("p", {"velocity <1000,0,0>", std::string("EMITTER ") + c.Emitter + " EMIT \"c\" END"});
        SParticle* p = Start("p");
        p->Scale = c.Scale;
        int32_t made[2];
        for (int u = 0; u < 2; ++u) {
            int32_t before = System.LiveCount;
            System.Update(c.Step);
            made[u] = System.LiveCount - before;
        }
        EXPECT_GE(made[c.Update - 1], c.MinChildren) << c.Emitter;
        EXPECT_LE(made[c.Update - 1], c.MaxChildren) << c.Emitter;
        // What is left is one real interval, not a backlog.
        const SEmitter* e = p->FirstEmitter;
        const bool spent = e->Def->HasMaxCount && e->Remaining <= 0;
        if (e->Def->HasPeriod && !spent) {
            EXPECT_GT(e->TimeToNext, 0.0f) << c.Emitter;
            EXPECT_LE(e->TimeToNext, 1.0f) << c.Emitter;
        }
        if (e->Def->HasDistancePeriod) {
            EXPECT_GT(e->DistanceToNext, 0.0f) << c.Emitter;
            EXPECT_LE(e->DistanceToNext, 1.0f) << c.Emitter;
        }
        Run(c.Step, 3);  // and on, with the cap reached or not
        EXPECT_LE(System.LiveCount, SPARTICLE_MAX_LIVE + 1) << c.Emitter;
    }
}

// ---- pools and references ----------------------------------------------------------------------

TEST_F(Particles, CreationClearsTheWholeRecycledRecord)
{
    Define("lit", {"FLARE size 1 END", "STRIP type 2 END", "SEQUENCE type 3 END", "SNAKE type 1 END"});
    Define("plain", {"duration 10"});
    SParticle* lit = Start("lit");
    ASSERT_NE(lit->FlareVisual, nullptr);
    lit->Drop();
    // The block just freed is the next one handed out.
    SParticle* plain = Start("plain");
    EXPECT_EQ(plain, lit);
    EXPECT_EQ(plain->FlareVisual, nullptr);
    EXPECT_EQ(plain->SequenceVisual, nullptr);
    EXPECT_EQ(plain->StripVisual, nullptr);
    EXPECT_EQ(plain->SnakeVisual, nullptr);
    EXPECT_FALSE(plain->SpawnLink.IsLinked());
    EXPECT_EQ(plain->Destroyed, 0);
    EXPECT_EQ(plain->TintA.a, 0.0f);
    plain->Drop();
    // Every visual of the first particle was given back exactly once.
    EXPECT_EQ(Recorder.LiveFlares, 0);
    EXPECT_EQ(Recorder.LiveSprites, 0);
    EXPECT_EQ(Recorder.LiveStrips, 0);
    ExpectAllGivenBack();
}

TEST_F(Particles, ParentsEndedBeforeTheirChildrenLeaveTheChildrenRunning)
{
    Define("c", {"duration 0.5", "velocity <1,0,0>", "FLARE size e.flare.size END"});
    Define("p", {"FLARE size 3 END", "EMITTER maxcount 4 EMIT \"c\" END", "EMITTER period 0.0625 EMIT \"c\" END"});
    SParticle* p = Start("p");
    System.Update(0.0625f);
    std::vector<SParticle*> children = Children();
    ASSERT_EQ(children.size(), 5u);
    for (SParticle* c : children)
        ASSERT_NE(c->SpawnEmitter, nullptr);
    EXPECT_EQ(children[0]->FlareSize.Value, 3.0f);

    p->Drop();  // an effect reset: the parent goes at once
    EXPECT_EQ(ParticleEmittersInUse(), 0);
    for (SParticle* c : children) {
        EXPECT_EQ(c->SpawnEmitter, nullptr);
        EXPECT_FALSE(c->SpawnLink.IsLinked());
    }
    // A new particle takes the freed blocks; the orphans must not reach it.
    Define("q", {"duration 0.01", "EMITTER period 10 EMIT \"c\" END"});
    SParticle* q = Start("q");
    EXPECT_EQ(q, p);
    Run(0.125f, 8);
    ExpectAllGivenBack();
}

TEST_F(Particles, DestroyAllEndsParentsBeforeChildrenAndRecyclesEveryBlock)
{
    Define("g", {"duration 100", "FLARE size 1 END"});
    Define("c", {"duration 100", "FLARE size 1 END", "EMITTER period 0.0625 maxcount 2 EMIT \"g\" END"});
    Define("p", {"EMITTER maxcount 20 EMIT \"c\" END"});
    for (int round = 0; round < 5; ++round) {
        Start("p");
        Run(0.0625f, 4);
        EXPECT_GT(System.LiveCount, 21) << round;
        const int32_t blocks = ParticleBlocksInUse();
        EXPECT_EQ(blocks - BaseBlocks, System.LiveCount);
        System.DestroyAll();
        ExpectAllGivenBack();
        EXPECT_EQ(Recorder.LiveFlares, 0);
    }
}

TEST_F(Particles, APoolBlockIsReusedOnceItsParticleHasGone)
{
    Define("c", {"duration 0.125"});
    Define("p", {"EMITTER period 0.0625 EMIT \"c\" END"});
    Start("p");
    Run(0.0625f, 10);
    const int32_t steady = ParticleBlocksInUse();
    Run(0.0625f, 200);
    EXPECT_EQ(ParticleBlocksInUse(), steady);
    EXPECT_EQ(System.LiveCount, 2);  // the parent and this frame's child
}

TEST_F(Particles, AHeldParticleOutlivesItsListingAsAnEmptyShell)
{
    Define("p", {"duration 0.25", "FLARE size 1 END", "EMITTER period 10 EMIT \"p\" END"});
    SParticle* p = Start("p");
    p->AddRef();  // an effect keeps it
    Run(0.125f, 2);
    // Dead: unlinked, its visual and nodes given back, the block kept.
    EXPECT_TRUE(p->IsFinished());
    EXPECT_EQ(System.LiveCount, 0);
    EXPECT_EQ(Recorder.LiveFlares, 0);
    EXPECT_EQ(ParticleEmittersInUse(), 0);
    EXPECT_EQ(ParticleBlocksInUse(), BaseBlocks + 1);
    p->PositionValue.Value = Vec3(1, 2, 3);  // the holder may still write its fields
    p->Release();
    ExpectAllGivenBack();

    // DestroyAll with a holder: the holder's release frees the block later.
    SParticle* q = Start("p");
    q->AddRef();
    System.DestroyAll();
    EXPECT_TRUE(q->IsFinished());
    EXPECT_EQ(ParticleBlocksInUse(), BaseBlocks + 1);
    q->Release();
    ExpectAllGivenBack();
}

TEST_F(Particles, NoSystemOrNoDefinitionMakesNoParticle)
{
    EXPECT_EQ(SParticle::Create(Recorder.Set(), nullptr, nullptr), nullptr);
    SParticleSystem* saved = ParticleSystem;
    ParticleSystem = nullptr;
    Define("p", {"duration 1"});
    EXPECT_EQ(SParticle::Create(Recorder.Set(), System.FindDefinition("p"), nullptr), nullptr);
    ParticleSystem = saved;
}

// ---- visuals --------------------------------------------------------------------------------

TEST_F(Particles, FlareFramesCarryPositionSizePulseAndColours)
{
    Define("p", {
        "position <1,2,3>",
        "FLARE type 5 behind size 2 pulse 0.5 color <0.5,0.25,1> heatcolorB <0.25,2,0> END",
    });
    SParticle* p = Start("p");
    p->Scale = 3;
    ASSERT_EQ(Recorder.Flares.Count, 1);
    const SRecordedFlare& f = Recorder.Flares[0];
    EXPECT_EQ(f.Type, 5);
    EXPECT_EQ(f.HasColorB, 1);
    EXPECT_EQ(f.Flags, 3u);
    System.Update(0.0625f);  // alternate frame set: the pulse applies
    EXPECT_EQ(System.AlternateFrame, 1);
    ExpectNear(f.Frame.Position, 1, 2, 3);
    EXPECT_FLOAT_EQ(f.Frame.Size, 2 * 3 * 0.5f);
    ExpectColor(f.Frame.Color, 0.5f, 0.25f, 1, 1);
    // The heat ramp at 0.25 is (1, 0.5, 0), times 2.
    ExpectColor(f.Frame.ColorB, 2, 1, 0, 1);
    System.Update(0.0625f);
    EXPECT_FLOAT_EQ(f.Frame.Size, 2 * 3.0f);
    EXPECT_EQ(f.Frames, 2);
}

TEST_F(Particles, TintsAndBrightness)
{
    Define("p", {"FLARE color <1,1,1> colorB <0,1,0> END"});
    SParticle* p = Start("p");
    // Tint A at half strength towards red; tint B fully blue.
    p->SetTints(DColor{1, 0, 0, 0.5f}, DColor{0, 0, 1, 1});
    p->Brightness = 2;
    System.Update(0.0625f);
    const SRecordedFlare& f = Recorder.Flares[0];
    ExpectColor(f.Frame.Color, 2, 1, 1, 1);
    // Grey of (0, 1, 0) is 0.7154.
    ExpectColor(f.Frame.ColorB, 0, 0, 2 * 0.7154f, 1);
}

TEST_F(Particles, DefaultedVisualSettingsShowAWhiteOpaqueFullHeightSprite)
{
    Define("p", {"FLARE size 1 END", "SEQUENCE type 3 size 2 END", "STRIP type 4 radius 1 END"});
    Start("p");
    System.Update(0.0625f);
    EXPECT_FLOAT_EQ(Recorder.Flares[0].Frame.Size, 1.0f);  // pulse 1
    const SRecordedSprite& s = Recorder.Sprites[0];
    EXPECT_EQ(s.Frame.Scale, 1.0f);
    ExpectColor(s.Frame.Color, 1, 1, 1, 1);
    EXPECT_FLOAT_EQ(Recorder.Strips[0].Frame.FirstRadius, 1.0f);
}

TEST_F(Particles, SequenceFrames)
{
    Define("p", {
        "position <0,1,0>",
        "SEQUENCE type [3, 3.5] fps 20 startframe 5 size 2 heightf 0.5 rotation 30 { cont vel 60 }",
        "  heatcolor <0.5,1,0> alpha 0.5 END",
    });
    SParticle* p = Start("p");
    p->Brightness = 0.5f;
    p->Scale = 2;
    ASSERT_EQ(Recorder.Sprites.Count, 1);
    const SRecordedSprite& s = Recorder.Sprites[0];
    EXPECT_EQ(s.AniId, 3);  // the whole part of 3 to 3.5 (+0.99)
    EXPECT_EQ(s.FrameRate, 20.0f);
    EXPECT_FLOAT_EQ(p->SequenceTimeOffset, 0.25f);
    System.Update(0.25f);
    ExpectNear(s.Frame.Position, 0, 1, 0);
    EXPECT_FLOAT_EQ(s.Frame.Clock, 0.5f);
    EXPECT_FLOAT_EQ(s.Frame.Size, 4);
    EXPECT_FLOAT_EQ(s.Frame.Scale, 0.5f);
    EXPECT_FLOAT_EQ(s.Frame.Rotation, 45);
    // Heat 0.5 is (1, 1, 0.3); RGB halved by the brightness; alpha 0.5 x 0.5.
    ExpectColor(s.Frame.Color, 0.5f, 0.5f, 0.15f, 0.25f);
}

TEST_F(Particles, AFrameRateOfZeroStartsAtTheFirstFrame)
{
    Define("p", {"SEQUENCE type 1 fps 0 startframe 7 END"});
    SParticle* p = Start("p");
    EXPECT_EQ(p->SequenceTimeOffset, 0.0f);
    System.Update(0.5f);
    EXPECT_FLOAT_EQ(Recorder.Sprites[0].Frame.Clock, 0.5f);
}

TEST_F(Particles, StripsAndSnakes)
{
    Define("p", {
        "position <1,0,0>",
        "STRIP type 6 endposition <0,0,4> endvelocity <0,8,0> radius 0.5 pulse 2 color <1,0,0> colorB <0,0,1> END",
        "SNAKE type 2 period 0.2 attack 0.3 sustain 0.4 decay 0.5 texturescale 2 crosssectcircles",
        "  nodevelocity <0,0,3> startradius 1 endradius 0.25 color <0,1,0> END",
    });
    SParticle* p = Start("p");
    ASSERT_EQ(Recorder.Strips.Count, 2);
    const SRecordedStrip& strip = Recorder.Strips[0];
    const SRecordedStrip& snake = Recorder.Strips[1];
    EXPECT_EQ(strip.AniId, 6);
    EXPECT_EQ(strip.Snake, 0);
    EXPECT_EQ(snake.AniId, 2);
    ASSERT_EQ(snake.Snake, 1);
    EXPECT_EQ(snake.Setup.Period, 0.2f);
    EXPECT_EQ(snake.Setup.Attack, 0.3f);
    EXPECT_EQ(snake.Setup.Sustain, 0.4f);
    EXPECT_EQ(snake.Setup.Decay, 0.5f);
    EXPECT_EQ(snake.Setup.TextureScale, 2.0f);
    EXPECT_EQ(snake.Setup.CrossSectCircles, 1);

    System.Update(0.25f);  // alternate frame: the strip's pulse applies
    ExpectNear(strip.Frame.Position, 1, 0, 0);
    ExpectNear(strip.Frame.Head, 0, 2, 4);  // the end position moved by its velocity
    EXPECT_FLOAT_EQ(strip.Frame.FirstRadius, 1.0f);
    ExpectColor(strip.Frame.Color, 1, 0, 0, 1);
    EXPECT_EQ(strip.Frame.HasColorB, 1);
    ExpectColor(strip.Frame.ColorB, 0, 0, 1, 1);
    ExpectNear(snake.Frame.Position, 1, 0, 0);
    ExpectNear(snake.Frame.Velocity, 0, 0, 3);
    EXPECT_FLOAT_EQ(snake.Frame.FirstRadius, 1.0f);
    EXPECT_FLOAT_EQ(snake.Frame.SecondRadius, 0.25f);
    EXPECT_EQ(snake.Frame.HasColorB, 0);
    System.Update(0.25f);
    EXPECT_FLOAT_EQ(strip.Frame.FirstRadius, 0.5f);

    // The strip is released; the snake is told to end, not released.
    p->Drop();
    EXPECT_EQ(strip.Released, 1);
    EXPECT_EQ(snake.Released, 0);
    EXPECT_EQ(snake.Ended, 1);
}

TEST_F(Particles, VisualsTheSetCannotSupplyAreSkipped)
{
    Define("p", {"velocity <1,0,0>", "FLARE size 1 END", "SEQUENCE type 60 END", "STRIP type 1 END"});
    Recorder.FailFlares = true;
    Recorder.FailStrips = true;
    SParticle* p = Start("p");
    EXPECT_EQ(p->FlareVisual, nullptr);
    EXPECT_EQ(p->SequenceVisual, nullptr);  // id 60 is refused
    EXPECT_EQ(p->StripVisual, nullptr);
    Run(0.25f, 4);
    ExpectNear(p->PositionValue.Value, 1, 0, 0);
    // Without any table the particles run without visuals at all.
    ParticleVisuals = nullptr;
    Recorder.FailFlares = false;
    SParticle* q = Start("p");
    EXPECT_EQ(q->FlareVisual, nullptr);
    Run(0.25f, 2);
    EXPECT_EQ(Recorder.Flares.Count, 0);
}
