// Blink lights, booster flames and the ship mesh on a real Direct3D 9
// device (Wine, Xvfb), pixels read back: a "blink" point set lights its
// flare for the last part of every period, a point flame ignites after its
// delay, draws its effect and lets it go when the thrust ends, a surface
// flame tints its surface, the ship's volume follows its box, and
// everything draws on through a device reset.
#include "sblink.h"
#include "sbooster.h"
#include "sshield.h"
#include "sshipmesh.h"
#include "test_sshipmesh_fixture.h"

#include <cmath>

namespace {

using decor::Brightness;
using decor::DecorDevice;

// A tiny black square with a blink set of one point just in front of it.
msh::File BlinkFile(float on, float off, const char* name = "blink01")
{
    msh::File f = decor::BlackSquare(0.5f);
    msh::Point p;
    p.name = name;
    p.data[0] = 1, p.data[1] = 0.25f, p.data[2] = 0;  // colour
    p.data[3] = 0.0002f;                               // size x 10000 = 2 units
    p.data[4] = on, p.data[5] = off;
    p.positions.push_back({0, 0, -0.5f});
    f.parts[0].points.push_back(p);
    return f;
}

// A tiny black square with a "boosters" set: one pair pointing back along
// +z (a main flame) and an unpaired last point.
msh::File BoosterFile(float aux = 1.0f, float emitter = 0.0f)
{
    msh::File f = decor::BlackSquare(0.5f);
    msh::Point p;
    p.name = "Boosters";
    p.data[3] = 1.0f;  // size
    p.data[4] = aux;
    p.data[10] = emitter;
    p.positions = {{0, 0, -1}, {0, 0, -2}, {3, 3, 3}};
    f.parts[0].points.push_back(p);
    return f;
}

struct ShipDevice : DecorDevice {
    SShipMesh* Ship(const msh::File& f, DVector at, bool lamps = true, bool boosters = true)
    {
        DMesh* m = Mesh(f);
        if (!m)
            return nullptr;
        SShipMesh* s = new SShipMesh;
        if (!s->Init(Scene, m, lamps, boosters, OBJ_SHIP))
            return nullptr;
        s->Local = Translation(at);
        return s;
    }
    // A flare effect that stays while it is kept (negative decay) or lives
    // `sustain` seconds.
    const SEfxDef* FlameDef(int id, float sustain = 0.0f)
    {
        SEfxDef& d = Def(id);
        d.Flare.Type = 8;
        d.Flare.NoZTest = 1;
        d.Flare.Size = 2.0f;
        d.Flare.Color = DColor{0.25f, 0.5f, 1, 1};
        d.Flare.Sustain = sustain;
        d.Flare.Decay = sustain > 0.0f ? 0.0f : -1.0f;
        return &d;
    }
};

TEST_F(ShipDevice, ABlinkSetLightsItsFlareForTheLastOnSecondsOfEveryPeriod)
{
    SeedRandom(4);
    SShipMesh* s = Ship(BlinkFile(0.2f, 0.8f), DVector{0, 0, 10});
    ASSERT_TRUE(s);
    ASSERT_EQ(s->Lights.count, 1);
    SBlinkLight* light = s->Lights.head;
    ASSERT_EQ(light->FlareCount, 1u);
    EXPECT_EQ(light->TypeId, OBJ_BLINK_LIGHT);
    EXPECT_EQ(light->OnTime, 0.2f);
    EXPECT_EQ(light->OffTime, 0.8f);
    EXPECT_GE(light->Phase, 0.0f);
    EXPECT_LT(light->Phase, 1.0f);
    light->Phase = 0.0f;  // a known start
    ASSERT_TRUE(Scene->InitAll());
    // 0.05 s frames over two periods: lit while the phase is in [0.8, 1).
    int litFrames = 0, flips = 0;
    bool was = false;
    for (int i = 1; i <= 40; ++i) {
        Frame(0.05f);
        const float phase = light->Phase;
        const bool expect = phase >= 0.8f - 1e-4f && phase < 1.0f;
        const DWORD c = At(W / 2, H / 2);
        const bool lit = Brightness(c) > 150;
        if (std::fabs(phase - 0.8f) > 1e-3f) {  // away from the edge
            EXPECT_EQ(lit, expect) << "frame " << i << " phase " << phase << " " << std::hex << c;
            EXPECT_EQ(light->Lit != 0, expect) << "frame " << i;
        }
        if (lit) {
            EXPECT_GT(c >> 16 & 0xFF, c & 0xFF) << "red over blue";
            ++litFrames;
        }
        flips += lit != was;
        was = lit;
        EXPECT_LT(Brightness(At(2, 2)), 10);
    }
    EXPECT_GE(litFrames, 7);
    EXPECT_LE(litFrames, 9);
    EXPECT_EQ(flips, 4);  // on and off once in each period
    // The lamp switch darkens them whatever the phase.
    s->LampFlag = 0;
    for (int i = 0; i < 20; ++i) {
        Frame(0.05f);
        EXPECT_LT(Brightness(At(W / 2, H / 2)), 30) << i;
    }
}

TEST_F(ShipDevice, BlinkSetsWithoutAPeriodOrWithTheLampsOffMakeNoLights)
{
    SShipMesh* a = Ship(BlinkFile(0.0f, 0.0f), DVector{0, 0, 10});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Lights.count, 0);
    SShipMesh* b = Ship(BlinkFile(0.2f, 0.8f), DVector{0, 0, 10}, false);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Lights.count, 0);
    SShipMesh* c = Ship(BlinkFile(0.2f, 0.8f, "BLINK_red"), DVector{0, 0, 10});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Lights.count, 1);  // the kind is caseless, the label free
    SShipMesh* d = Ship(BlinkFile(0.2f, 0.8f, "blinker"), DVector{0, 0, 10});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Lights.count, 0);
    // Lights leave their flares with the mesh.
    const int before = Flares->Flares.count;
    delete c;
    EXPECT_EQ(Flares->Flares.count, before - 1);
}

TEST_F(ShipDevice, APointFlameIgnitesAfterItsDelayDrawsItsEffectAndLetsItGo)
{
    SShipMesh* s = Ship(BoosterFile(), DVector{0, 0, 10});
    ASSERT_TRUE(s);
    ASSERT_EQ(s->Flames.count, 1);  // the unpaired point makes none
    SBoosterFlame* f = s->Flames.head;
    EXPECT_EQ(f->TypeId, OBJ_BOOSTER_FLAME);
    EXPECT_TRUE(f->Main);
    EXPECT_FALSE(f->Aux);
    EXPECT_NEAR(f->LocalDirection.z, 1.0f, 1e-6f);
    s->FlameDef = FlameDef(200);
    s->FlameEffectScale = 1.0f;
    s->ThrustDivisor = 1.0f;
    s->Acceleration = DVector{0, 0, 0.5f};
    ASSERT_TRUE(Scene->InitAll());
    // The main flame waits 1.0 s before its effect is made.
    for (int i = 0; i < 19; ++i) {
        Frame(0.05f);
        EXPECT_EQ(f->Effect, nullptr) << i;
    }
    EXPECT_LT(Brightness(At(W / 2, H / 2)), 10);
    for (int i = 0; i < 3; ++i)
        Frame(0.05f);
    ASSERT_NE(f->Effect, nullptr);
    EXPECT_EQ(f->Effect->RefCount, 2);  // its own and the flame's
    EXPECT_NEAR(f->Effect->Intensity, 0.5f, 1e-6f);
    EXPECT_NEAR(f->Effect->Position.z, 9.0f, 1e-4f);
    EXPECT_NEAR(f->Effect->EndPosition.z, 9.0f - 0.5f * f->Effect->Def.Strip.Length, 1e-3f);
    EXPECT_GT(s->Thrust, 0.0f);
    const DWORD c = At(W / 2, H / 2);
    EXPECT_GT(Brightness(c), 150) << std::hex << c;
    EXPECT_GT(c & 0xFF, c >> 16 & 0xFF) << "blue over red";
    // No acceleration or velocity: idle, the effect goes back to the pool.
    const int pooled = Scene->EffectPool->count;
    s->Acceleration = DVector{0, 0, 0};
    Frame(0.05f);
    EXPECT_EQ(f->Effect, nullptr);
    EXPECT_TRUE(f->Idle);
    for (int i = 0; i < 3; ++i)
        Frame(0.05f);
    EXPECT_EQ(Scene->EffectPool->count, pooled + 1);
    EXPECT_LT(Brightness(At(W / 2, H / 2)), 10);
    // The thrust falls by 0.3 per second.
    const float thrust = s->Thrust;
    Frame(0.5f);
    EXPECT_NEAR(s->Thrust, thrust - 0.15f, 1e-5f);
}

TEST_F(ShipDevice, AnEffectWhoseEnvelopeEndsIsNeverReusedUnderItsFlame)
{
    SShipMesh* s = Ship(BoosterFile(), DVector{0, 0, 10});
    ASSERT_TRUE(s);
    SBoosterFlame* f = s->Flames.head;
    s->FlameDef = FlameDef(200, 0.1f);  // the effect ends after 0.1 s
    Def(5).Flare.Type = 8;
    Def(5).Flare.Sustain = 0.05f;
    s->FlameEffectScale = 1.0f;
    s->ThrustDivisor = 1.0f;
    s->Acceleration = DVector{0, 0, 1};
    ASSERT_TRUE(Scene->InitAll());
    for (int i = 0; i < 22; ++i)
        Frame(0.05f);
    ASSERT_NE(f->Effect, nullptr);
    int remade = 0;
    float lastTime = f->Effect->Time;
    for (int i = 0; i < 40; ++i) {
        // Other effects come and go from the same pool meanwhile.
        DVector at{0, 0, 50};
        SEfx* other = SEfx::CreateByIndex(Scene, 5, 1.0f, &at, nullptr);
        ASSERT_NE(other, nullptr);
        if (f->Effect) {
            EXPECT_NE(other, f->Effect) << i;
            EXPECT_FALSE(f->Effect->InPool) << i;
        }
        Frame(0.05f);
        // A fresh instance (perhaps the same one back from the pool)
        // starts its clock again.
        if (f->Effect && f->Effect->Time < lastTime)
            ++remade;
        lastTime = f->Effect ? f->Effect->Time : 0.0f;
    }
    EXPECT_GT(remade, 0);  // a finished effect is let go and made again
    delete s;  // gives its reference back
    for (int i = 0; i < 5; ++i)
        Frame(0.05f);
    for (SObject* o = Scene->Objects->head; o; o = o->SceneNext)
        EXPECT_NE(o->TypeId, OBJ_BOOSTER_FLAME);
}

TEST_F(ShipDevice, FlameSwitchesKeepAMainFlameDark)
{
    SShipMesh* s = Ship(BoosterFile(0.5f, 1.0f), DVector{0, 0, 10});
    ASSERT_TRUE(s);
    SBoosterFlame* f = s->Flames.head;
    EXPECT_TRUE(f->Aux);  // value 5 below 1 on a main flame
    EXPECT_TRUE(f->Emitter);
    s->FlameDef = FlameDef(200);
    s->FlameEffectScale = 1.0f;
    s->ThrustDivisor = 1.0f;
    s->Acceleration = DVector{0, 0, 1};
    ASSERT_TRUE(Scene->InitAll());
    // The aux flame burns only with the aux engines on.
    for (int i = 0; i < 30; ++i)
        Frame(0.05f);
    EXPECT_EQ(f->Effect, nullptr);
    EXPECT_TRUE(f->Idle);
    s->AuxEngines = 1;
    for (int i = 0; i < 22; ++i)
        Frame(0.05f);
    ASSERT_NE(f->Effect, nullptr);
    // Switching the definition lets the effect go; the next burning frame
    // makes one from the new definition.
    SEfx* old = f->Effect;
    s->FlameDef = FlameDef(210);
    Frame(0.05f);
    EXPECT_EQ(f->CurrentDef, s->FlameDef);
    for (int i = 0; i < 22; ++i)
        Frame(0.05f);
    ASSERT_NE(f->Effect, nullptr);
    EXPECT_EQ(f->Effect->Def.Id, 210);
    (void)old;
    // Power below 0.05 puts every flame out.
    s->Power = 0.04f;
    Frame(0.05f);
    EXPECT_EQ(f->Effect, nullptr);
}

// A booster surface: a black square marked as a booster, facing the eye.
msh::File BoosterSurfaceFile()
{
    msh::File f = decor::BlackSquare(2.0f);
    f.parts[0].lods[0].surfaces[0].option = 1;
    f.parts[0].lods[0].surfaces[0].prim = 2;
    return f;
}

TEST_F(ShipDevice, ASurfaceFlameTintsItsSurfaceWithTheLevel)
{
    SShipMesh* s = Ship(BoosterSurfaceFile(), DVector{0, 0, 10});
    ASSERT_TRUE(s);
    ASSERT_EQ(s->Flames.count, 1);
    SBoosterFlame* f = s->Flames.head;
    ASSERT_TRUE(f->Surface);
    SEfxDef& d = Def(200);
    d.Flare.Type = 8;
    d.Flare.Color = DColor{1, 0, 0, 1};
    d.Flare.ColorB = DColor{0, 0, 0, 1};
    s->FlameDef = &d;
    s->ThrustDivisor = 1.0f;
    const DVector dir = f->LocalDirection;
    ASSERT_NEAR(std::fabs(dir.z), 1.0f, 1e-6f);
    ASSERT_TRUE(Scene->InitAll());
    s->Acceleration = dir * 0.5f;
    Frame(0.05f);
    EXPECT_EQ(f->Effect, nullptr);  // surface flames make no effect
    const float flicker = BoosterFlickerFactor(f->FlickerPhase);
    EXPECT_NEAR(f->FlameColor.r, 0.5f * flicker, 1e-5f);
    EXPECT_EQ(f->FlameColor.g, 0.0f);
    // The draw copies the colour into the surface.
    EXPECT_EQ(f->Surface->ColorScale[0], f->FlameColor.r);
    // At rest the level is 0: the colour is ColorB.
    s->Acceleration = DVector{0, 0, 0};
    Frame(0.05f);
    EXPECT_EQ(f->FlameColor.r, 0.0f);
    // Without a definition whose flare has a type the flame is black.
    d.Flare.Type = 0;
    s->Acceleration = dir * 0.5f;
    Frame(0.05f);
    EXPECT_EQ(f->FlameColor.r, 0.0f);
    EXPECT_EQ(f->FlameColor.a, 1.0f);
}

TEST_F(ShipDevice, TheVolumeFollowsTheBoxAndTheShieldGoesOnceWithItsShip)
{
    SShipMesh* s = Ship(decor::BlackSquare(1.0f), DVector{0, 0, 10});
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Volume);
    s->BoundsMin = DVector{-1, -1, -1};
    s->BoundsMax = DVector{1, 1, 1};
    s->ShipRadius = 2.0f;
    SShield* shield = new SShield;
    ASSERT_TRUE(shield->Init(Scene, s, 1.0471976f, 5, 2, false));
    EXPECT_EQ(s->Shield, shield);
    EXPECT_EQ(shield->VertexCount, 36);
    EXPECT_EQ(shield->TriangleCount, 50);
    ASSERT_TRUE(Scene->InitAll());
    Frame(0.05f);
    SEllipsoidVolume* v = static_cast<SEllipsoidVolume*>(s->Volume);
    EXPECT_TRUE(v->Contains(DVector{0, 0, 11.5f}));   // inside the fitted shield
    EXPECT_FALSE(v->Contains(DVector{0, 0, 12.5f}));
    EXPECT_NEAR(v->Center.z, 10.0f, 1e-5f);
    s->Local = Translation(DVector{5, 0, 10});
    Frame(0.05f);
    EXPECT_NEAR(v->Center.x, 5.0f, 1e-5f);
    EXPECT_TRUE(v->Contains(DVector{6.5f, 0, 10}));
    // Deleting the ship deletes its shield once; nothing of either stays.
    delete s;
    for (SObject* o = Scene->Objects->head; o; o = o->SceneNext)
        EXPECT_NE(o->TypeId, OBJ_SHIELD);
    EXPECT_EQ(Scene->Objects->count, 0);
    // A shield deleted on its own clears its ship's link.
    SShipMesh* t = Ship(decor::BlackSquare(1.0f), DVector{0, 0, 10});
    ASSERT_TRUE(t);
    SShield* u = new SShield;
    ASSERT_TRUE(u->Init(Scene, t, 1.0f, 5, 1, false));
    delete u;
    EXPECT_EQ(t->Shield, nullptr);
    // A shield moved to another parent leaves the first ship's link.
    SShield* w = new SShield;
    ASSERT_TRUE(w->Init(Scene, t, 1.0f, 5, 1, false));
    w->SetParent(nullptr);
    EXPECT_EQ(t->Shield, nullptr);
    EXPECT_EQ(w->Ship, nullptr);
    delete t;  // w is no longer its child and stays
    EXPECT_EQ(Scene->Objects->count, 1);
}

TEST_F(ShipDevice, BlinkLightsAndFlamesDrawOnThroughADeviceReset)
{
    SShipMesh* s = Ship(BlinkFile(0.5f, 0.5f), DVector{-3, 0, 10});
    ASSERT_TRUE(s);
    SShipMesh* b = Ship(BoosterFile(), DVector{3, 0, 10});
    ASSERT_TRUE(b);
    b->FlameDef = FlameDef(200);
    b->FlameEffectScale = 1.0f;
    b->ThrustDivisor = 1.0f;
    b->Acceleration = DVector{0, 0, 1};
    s->Lights.head->Phase = 0.6f;
    ASSERT_TRUE(Scene->InitAll());
    for (int i = 0; i < 22; ++i)
        Frame(0.01f);
    s->Lights.head->Phase = 0.6f;
    for (int i = 0; i < 2; ++i)
        Frame(1.0f);  // whole periods: the light stays lit
    ASSERT_NE(b->Flames.head->Effect, nullptr);
    const int before = LitPixels();
    EXPECT_GT(Brightness(At(W / 2 - 10, H / 2)), 150);
    EXPECT_GT(Brightness(At(W / 2 + 11, H / 2)), 150);
    ASSERT_TRUE(ds->Reset());
    ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Frame(1.0f);
    Frame(1.0f);
    EXPECT_NEAR(LitPixels(), before, before / 10 + 2);
    EXPECT_GT(Brightness(At(W / 2 - 10, H / 2)), 150);
}

}  // namespace

namespace {

TEST_F(ShipDevice, TheGlowFollowsTheThrustAndTheVelocityIsTracked)
{
    SShipMesh* s = Ship(BoosterFile(), DVector{0, 0, 10});
    ASSERT_TRUE(s);
    s->FlameDef = FlameDef(200);
    s->GlowDef = FlameDef(201);
    s->GlowScale = 2.0f;
    s->FlameEffectScale = 1.0f;
    s->ThrustDivisor = 1.0f;
    s->Acceleration = DVector{0, 0, 1};
    ASSERT_TRUE(Scene->InitAll());
    Frame(0.05f);
    EXPECT_EQ(s->GlowEffect, nullptr);  // no thrust during the ignition
    for (int i = 0; i < 22; ++i)
        Frame(0.05f);
    ASSERT_NE(s->GlowEffect, nullptr);
    EXPECT_EQ(s->GlowEffect->RefCount, 2);
    EXPECT_NEAR(s->Thrust, 1.0f, 1e-6f);
    EXPECT_NEAR(s->GlowEffect->Scale, 2.0f, 1e-5f);  // (1 + 1) / 2 x 2 x power 1
    EXPECT_NEAR(s->GlowEffect->SoundFactor, 1.0f, 1e-5f);
    EXPECT_NEAR(s->GlowEffect->Position.z, 10.0f, 1e-2f);  // the world box centre
    // Thrust off: it falls at 0.3 per second and the glow goes at 0.  The
    // mesh takes the flames' request of the frame before.
    s->Acceleration = DVector{0, 0, 0};
    Frame(0.0f);
    EXPECT_NEAR(s->Thrust, 1.0f, 1e-6f);
    Frame(1.0f);
    EXPECT_NEAR(s->Thrust, 0.7f, 1e-5f);
    ASSERT_NE(s->GlowEffect, nullptr);
    Frame(3.0f);
    EXPECT_EQ(s->GlowEffect, nullptr);
    EXPECT_EQ(s->CurrentGlowDef, nullptr);

    // Velocity tracking: two warm-up frames before the acceleration counts.
    s->TrackVelocity = 1;
    s->Acceleration = DVector{0, 0, 0};
    Frame(0.0f);  // dt 0 restarts the warm-up
    EXPECT_EQ(s->VelocityWarmUp, 2);
    const float speeds[] = {1, 1, 2, 4};
    float z = 10;
    for (float v : speeds) {
        z += v * 0.5f;
        s->Local = Translation(DVector{0, 0, z});
        Frame(0.5f);
    }
    EXPECT_NEAR(s->Velocity.z, 4.0f, 1e-3f);
    EXPECT_NEAR(s->Acceleration.z, 4.0f, 1e-3f);  // (4 - 2) / 0.5
    EXPECT_EQ(s->VelocityWarmUp, 0);
}

TEST_F(ShipDevice, AnEmittingFlameKeepsItsSnakeAndAimsIt)
{
    SShipMesh* s = Ship(BoosterFile(1.0f, 1.0f), DVector{0, 0, 10});
    ASSERT_TRUE(s);
    SEfxDef& d = Def(200);
    d.Snake.Texture = 3;
    d.Snake.Speed = 4.0f;
    d.Flare.Type = 8;
    d.Flare.Decay = -1.0f;
    d.Strip.Length = 2.0f;
    s->FlameDef = &d;
    s->FlameEffectScale = 0.5f;
    s->ThrustDivisor = 1.0f;
    s->Acceleration = DVector{0, 0, 0.5f};
    s->Velocity = DVector{0, 0, 0};
    s->SnakeDrift = DVector{0, 1, 0};
    SBoosterFlame* f = s->Flames.head;
    ASSERT_TRUE(Scene->InitAll());
    for (int i = 0; i < 22; ++i)
        Frame(0.05f);
    ASSERT_NE(f->Effect, nullptr);
    EXPECT_EQ(f->Effect->Def.Snake.Texture, 0);  // the switch is off
    EXPECT_NEAR(f->Effect->Scale, 0.5f, 1e-6f);  // effect scale x size 1
    EXPECT_NEAR(f->Effect->Def.Strip.Length, 1.0f, 1e-6f);
    f->DropEffect();
    s->EmittingBoosters = 1;
    Frame(0.05f);
    ASSERT_NE(f->Effect, nullptr);
    EXPECT_EQ(f->Effect->Def.Snake.Texture, 3);
    // velocity - d x ((level + 1) x 0.5 x speed) + drift, level 0.5.
    EXPECT_NEAR(f->Effect->SnakeDirection.z, -3.0f, 1e-5f);
    EXPECT_NEAR(f->Effect->SnakeDirection.y, 1.0f, 1e-5f);
}

TEST_F(ShipDevice, ShipsAndShieldsGoOnceWhateverDeletesThem)
{
    // The scene deleting everything, the shield first in the list.
    SShield* sa = new SShield;
    ASSERT_TRUE(sa->Init(Scene, nullptr, 1.0f, 5, 1, true));
    SShipMesh* a = Ship(decor::BlackSquare(0.5f), DVector{0, 0, 10});
    ASSERT_TRUE(a);
    sa->SetParent(a);
    EXPECT_EQ(a->Shield, sa);
    EXPECT_EQ(Scene->Objects->head, sa);
    SShipMesh* b = Ship(decor::BlackSquare(0.5f), DVector{0, 0, 10});
    ASSERT_TRUE(b);
    SShield* sb = new SShield;
    ASSERT_TRUE(sb->Init(Scene, b, 1.0f, 5, 1, true));
    ASSERT_TRUE(Scene->InitAll());
    Frame(0.05f);
    Scene->DeleteAll();
    EXPECT_EQ(Scene->Objects->count, 0);

    // A shield set to go when down deletes itself and clears the link.
    SShipMesh* c = Ship(decor::BlackSquare(0.5f), DVector{0, 0, 10});
    ASSERT_TRUE(c);
    SShield* sc = new SShield;
    ASSERT_TRUE(sc->Init(Scene, c, 1.0f, 5, 1, true));
    sc->DeleteWhenDown = 1;
    ASSERT_TRUE(Scene->InitAll());
    Frame(0.05f);
    EXPECT_EQ(c->Shield, sc);
    sc->Raised = 0;
    for (int i = 0; i < 12 && c->Shield; ++i)
        Frame(0.05f);
    EXPECT_EQ(c->Shield, nullptr);
    for (SObject* o = Scene->Objects->head; o; o = o->SceneNext)
        EXPECT_NE(o->TypeId, OBJ_SHIELD);
}

}  // namespace

namespace {

TEST_F(ShipDevice, APairOfEqualPointsGivesAZeroDirectionAndNeverBurns)
{
    msh::File f = decor::BlackSquare(0.5f);
    msh::Point p;
    p.name = "boosters";
    p.data[3] = 1.0f;
    p.data[4] = 1.0f;
    p.positions = {{1, 1, 1}, {1, 1, 1}};
    f.parts[0].points.push_back(p);
    SShipMesh* s = Ship(f, DVector{0, 0, 10});
    ASSERT_TRUE(s);
    ASSERT_EQ(s->Flames.count, 1);
    SBoosterFlame* flame = s->Flames.head;
    EXPECT_EQ(flame->LocalDirection, (DVector{0, 0, 0}));
    EXPECT_FALSE(flame->Main);
    s->FlameDef = FlameDef(200);
    s->FlameEffectScale = 1.0f;
    s->ThrustDivisor = 1.0f;
    s->Acceleration = DVector{0, 0, 5};
    s->Velocity = DVector{0, 0, 5};
    ASSERT_TRUE(Scene->InitAll());
    for (int i = 0; i < 30; ++i)
        Frame(0.05f);
    EXPECT_EQ(flame->Effect, nullptr);
    EXPECT_TRUE(flame->Idle);
    EXPECT_EQ(LitPixels(), 0);
}

}  // namespace
