// Particles on a real flare set (with its null back end): what the binding
// writes into flares, animated sprites, strips and snakes, what a render of
// the set then draws, how the elements go back when particles die, and a
// flare set destroyed under live particles.
#include "dcore.h"
#include "dfile.h"
#include "dflares.h"
#include "sparticles.h"
#include "sparticles_flares.h"
#include "hsscript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const float PI = 3.14159265f;

// The camera at the origin looking along +z, 1024 x 768.
DFlareView TestView()
{
    DMatrix view = MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
    DMatrix proj = MatrixPerspectiveFovLH(PI / 2, 1024.0f / 768.0f, 1.0f, 1000.0f);
    return MakeFlareView(view * proj, proj._22, 1024, 768);
}

struct OnFlareSet : ::testing::Test {
    SParticleSystem System;
    DFlareSet* Set = nullptr;
    DFlareNullDevice* Device = nullptr;

    void SetUp() override
    {
        ResetAniTables();
        System.Load();
        BindFlareSetVisuals();
        Device = new DFlareNullDevice;
        Device->View = TestView();
        Set = new DFlareSet;
        ASSERT_TRUE(Set->InitWith(nullptr, Device));
        SeedRandom(1);
    }
    void TearDown() override
    {
        delete Set;  // ends the particles first
        ParticleVisuals = nullptr;
        FlareSetDestroyHook = nullptr;
        ResetAniTables();
    }
    void Define(const std::string& text)
    {
        DFile* file = HsScriptFile(text, "test.prt");
        System.Defs.ParseFile(file);
        CloseFile(file);
    }
    SParticle* Start(const char* name)
    {
        SParticle* p = SParticle::Create(Set, System.FindDefinition(name), nullptr);
        EXPECT_NE(p, nullptr);
        return p;
    }
    void Frame(float dt)
    {
        System.Update(dt);
        Set->AccumulatedTime += dt;
        Set->Render();
    }
};

const char* const LIT =
    "PARTICLE \"lit\"\r\n"
    " duration 1\r\n"
    " position <0,0,10>\r\n"
    " FLARE type 6 nocovertest size 2 color <1,0.5,0> colorB <0,0,1> END\r\n"
    " SEQUENCE type 2 fps 10 startframe 4 size 3 END\r\n"
    " STRIP type 5 endposition <1,0,10> radius 0.5 END\r\n"
    " SNAKE type 7 period 0.05 attack 0.1 sustain 0 decay 0.2 texturescale 2 crosssectcircles\r\n"
    "  nodevelocity <0,1,0> startradius 0.5 endradius 0.1 END\r\n"
    "END\r\n";

} // namespace

TEST_F(OnFlareSet, AParticleDrivesItsElements)
{
    Define(LIT);
    SParticle* p = Start("lit");
    ASSERT_NE(p->FlareVisual, nullptr);
    ASSERT_NE(p->SequenceVisual, nullptr);
    ASSERT_NE(p->StripVisual, nullptr);
    ASSERT_NE(p->SnakeVisual, nullptr);
    EXPECT_EQ(Set->Flares.count, 1);
    EXPECT_EQ(Set->Sprites.count, 1);
    EXPECT_EQ(Set->Strips.count, 2);

    DFlare* f = p->FlareVisual;
    EXPECT_EQ(f->BitsA, 0x3688);  // type 6 with a second colour
    EXPECT_EQ(f->Flags, FLARE_NO_TEST);
    DAniSprite* s = p->SequenceVisual;
    EXPECT_EQ(s->AniId, 2);
    EXPECT_EQ(s->FrameRate, 10.0f);
    DStrip* snake = p->SnakeVisual;
    EXPECT_EQ(snake->AniId, 7);
    EXPECT_NE(snake->Nodes, nullptr);
    EXPECT_EQ(snake->TextureScale, 2.0f);
    EXPECT_EQ(snake->CrossSection, 1);
    EXPECT_EQ(p->StripVisual->AniId, 5);
    EXPECT_EQ(p->StripVisual->Nodes, nullptr);

    Frame(0.125f);
    EXPECT_EQ(f->Position.z, 10.0f);
    EXPECT_EQ(f->Size, 2.0f);  // pulse 1 on the alternate frame
    EXPECT_EQ(f->Color.g, 0.5f);
    EXPECT_EQ(f->ColorB.b, 1.0f);
    EXPECT_FLOAT_EQ(s->Clock, 0.4f + 0.125f);
    EXPECT_EQ(s->Size, 3.0f);
    EXPECT_EQ(p->StripVisual->HeadPosition.x, 1.0f);
    EXPECT_EQ(snake->Velocity.y, 1.0f);
    EXPECT_EQ(snake->SecondRadius, 0.1f);
    // The render drew the flare, the sprite and the strips from these values.
    EXPECT_EQ(Set->Stats.FlaresDrawn, 1);
    EXPECT_EQ(Set->Stats.SpritesDrawn, 1);
    EXPECT_GT(Set->Stats.StripsDrawn, 0);
}

TEST_F(OnFlareSet, DeadParticlesGiveTheirElementsBackAndSnakesFadeOut)
{
    Define(LIT);
    Start("lit");
    for (int i = 0; i < 8; ++i)
        Frame(0.125f);  // dies at age 1
    EXPECT_EQ(System.LiveCount, 0);
    EXPECT_EQ(Set->Flares.count, 0);
    EXPECT_EQ(Set->Sprites.count, 0);
    // The snake was set ending, not released: it frees itself once its
    // nodes have died.
    ASSERT_EQ(Set->Strips.count, 1);
    EXPECT_EQ(Set->Strips.head->Ending, 1);
    for (int i = 0; i < 20 && Set->Strips.count; ++i)
        Frame(0.125f);
    EXPECT_EQ(Set->Strips.count, 0);
}

TEST_F(OnFlareSet, ElementsTheSetRefusesAreSkipped)
{
    Define("PARTICLE \"odd\" velocity <0,0,1> SEQUENCE type 60 END FLARE END END\r\n");
    SParticle* p = Start("odd");
    EXPECT_EQ(p->SequenceVisual, nullptr);
    EXPECT_NE(p->FlareVisual, nullptr);
    EXPECT_EQ(Set->Sprites.count, 0);
    Frame(0.125f);
    Device->FailTextures = true;
    Define("PARTICLE \"unloaded\" SEQUENCE type 3 END END\r\n");
    EXPECT_EQ(Start("unloaded")->SequenceVisual, nullptr);
    Frame(0.125f);
}

TEST_F(OnFlareSet, DestroyingTheSetEndsEveryParticleFirst)
{
    Define(LIT);
    Define("PARTICLE \"spray\" EMITTER period 0.0625 EMIT \"lit\" END END\r\n");
    Start("spray");
    SParticle* held = Start("lit");
    held->AddRef();
    for (int i = 0; i < 4; ++i)
        Frame(0.0625f);
    EXPECT_GT(System.LiveCount, 3);
    delete Set;
    Set = nullptr;
    EXPECT_EQ(System.LiveCount, 0);
    EXPECT_EQ(System.Live.count, 0);
    EXPECT_TRUE(held->IsFinished());
    EXPECT_EQ(held->FlareVisual, nullptr);
    held->Release();  // nothing of the set is touched any more
    System.Update(0.0625f);
    EXPECT_EQ(ParticleScalarNodesInUse(), 0);
    EXPECT_EQ(ParticleVectorNodesInUse(), 0);
    EXPECT_EQ(ParticleEmittersInUse(), 0);
}
