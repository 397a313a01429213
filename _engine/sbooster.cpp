// Booster meshes and their flames.
#include "sbooster.h"

#include "dmesh.h"
#include "sefx.h"

#include <cmath>

void ReleaseHeldEffect(SEfx** effect)
{
    if (*effect) {
        // The effect ends (its own reference goes once its children are
        // gone), then the holder's reference goes.
        (*effect)->Finish();
        (*effect)->Release();
        *effect = nullptr;
    }
}

// ---- flames ---------------------------------------------------------------------------

SBoosterFlame::~SBoosterFlame()
{
    DropEffect();
    if (Owner)
        Owner->Flames.Remove(this);
}

bool SBoosterFlame::Init(SBoosterMesh* owner)
{
    SObject::Init(owner->Scene, owner, OBJ_BOOSTER_FLAME);
    Owner = owner;
    // From here on the owner's chain holds the flame, and the owner's destructor deletes it
    // through Flames.DeleteAll.
    owner->Flames.AddTail(this);
    FlameColor = DColor{0, 0, 0, 1};
    Idle = 1;
    return true;
}

void SBoosterFlame::DropEffect()
{
    ReleaseHeldEffect(&Effect);
}

void SBoosterFlame::GoDark()
{
    Idle = 1;
    DropEffect();
    FlameColor = DColor{0, 0, 0, 1};
}

void SBoosterFlame::Update(float dt)
{
    SBoosterMesh* o = Owner;
    // Being hidden or drawn as a point stops only flames that are not emitters. A divisor that is
    // not positive must stop here, because BoosterFlameLevel divides by it. AuxEngines chooses
    // between two sets of main flames: one burns only while its Aux equals it.
    if (!o->Active || (!Emitter && (!o->Visible || o->DrawAsPoint)) || o->Power < 0.05f ||
        o->ThrustDivisor <= 0.0f || (Main && Aux != o->AuxEngines)) {
        GoDark();
        return;
    }
    // SEfx::Create copies the definition, so a running effect would not notice a new FlameDef; it
    // is dropped and made again. Definitions are compared by address, so an edit in place goes
    // unseen.
    if (o->FlameDef != CurrentDef) {
        Idle = 1;
        DropEffect();
        CurrentDef = o->FlameDef;
    }
    DVector d;
    // A surface flame never makes an effect, so it needs no world position, only its direction.
    if (!Surface) {
        Position = TransformCoordW(LocalPosition, o->World, nullptr);
        d = TransformNormal(LocalDirection, o->Rotation);
    } else {
        d = TransformNormal(LocalDirection, o->Rotation);
    }
    bool burning = true;
    float level = BoosterFlameLevel(d, o->Acceleration, o->Velocity, o->ThrustDivisor, Main, o->FullThrust, &burning);
    // The level is 0 here. A point flame is finished for this frame, but a surface flame goes on,
    // so that its colour falls back to the cold end of the definition.
    if (!burning) {
        Idle = 1;
        DropEffect();
        if (!Surface)
            return;
    }
    if (!Surface && burning) {
        // A main point flame that was idle waits one second before it makes its effect and asks
        // for thrust. If it stops burning during the wait, Idle is set again and the full second
        // starts over.
        if (Main && Idle) {
            Idle = 0;
            IgnitionTimer = 1.0f;
        }
        if (IgnitionTimer > 0.0f) {
            IgnitionTimer -= dt;
            return;
        }
        Idle = 0;
        // The mesh's Update takes the largest request and then clears it, so a burning flame asks
        // again every frame; side flames ask for half their level.
        const float request = Main ? level : level * 0.5f;
        if (o->ThrustRequest < request)
            o->ThrustRequest = request;
        // An effect that finished on its own is let go and made again.
        if (Effect && (Effect->Ending || Effect->Released))
            DropEffect();
        if (!Effect) {
            if (!CurrentDef)
                return;
            // The change is made in a local copy, because the mesh's definition is shared by its
            // flames. With Snake.Texture 0, SEfx::Init makes no snake strip.
            SEfxDef def = *CurrentDef;
            if (!(Emitter && o->EmittingBoosters))
                def.Snake.Texture = 0;
            SEfx* e = SEfx::Create(Scene, &def, o->FlameEffectScale * FlameSize, nullptr, Scene->Flares);
            if (!e)
                return;
            e->RefCount++;  // the flame's own reference
            Effect = e;
            // Scaled once, in the effect's own copy: EndPosition below is worked out from this
            // length without a further scale.
            e->Def.Strip.Length *= e->Scale;
            e->TintA = o->TintA;
            e->TintB = o->TintB;
        }
        // The trail leaves against the flame's direction, at half of Snake.Speed for level 0 and
        // the full speed for level 1, on top of the ship's own velocity and the drift.
        if (Emitter && o->EmittingBoosters)
            Effect->SnakeDirection = o->Velocity - d * ((level + 1.0f) * 0.5f * Effect->Def.Snake.Speed) + o->SnakeDrift;
    }
    // With Random() between 0 and 32767 the factor lies between 0.8 and 1.2, so a Boost of 1 lifts
    // a level of 0.5 to between 1.3 and 1.7. From here on the level may exceed 1.
    if (burning)
        level += (0.8f + (float)Random() * 1.2207032e-5f) * o->Boost;
    if (Effect) {
        Effect->Intensity = level;
        Effect->Brightness = o->Power;
        Effect->Position = Position;
        Effect->EndPosition = Position - d * (level * Effect->Def.Strip.Length);
    }
    if (Surface) {
        const SEfxDef* def = CurrentDef;
        if (def && def->Flare.Type != 0) {
            FlickerPhase = BoosterFlickerStep(FlickerPhase, dt, level);
            const float f = BoosterFlickerFactor(FlickerPhase);
            DColor c = BoosterSurfaceColor(def->Flare, level);
            FlameColor = DColor{c.r * f, c.g * f, c.b * f, c.a};
        } else {
            FlameColor = DColor{0, 0, 0, 1};
        }
    }
}

// ---- the mesh -------------------------------------------------------------------------

SBoosterMesh::~SBoosterMesh()
{
    DropGlow();
    // Deleted in the body, while the chain still exists, since each flame's destructor unlinks
    // itself from it.
    Flames.DeleteAll();
}

void SBoosterMesh::DropGlow()
{
    ReleaseHeldEffect(&GlowEffect);
}

bool SBoosterMesh::Init(SScene* scene, DMesh* mesh, bool lamps, bool pointBoosters, int32_t typeId)
{
    if (!SBlinkMesh::Init(scene, nullptr, mesh, lamps, typeId))
        return false;
    for (DMeshPart* part = mesh->Parts.head; part; part = part->next)
        for (DMeshLod* group = part->Groups.head; group; group = group->next)
            for (DMeshSurface* s = group->Surfaces.head; s; s = s->next) {
                if (s->Option != 1)
                    continue;
                DVector d;
                // Also refuses a surface whose triangles leave the mesh.
                if (!BoosterSurfaceDirection(mesh, s, &d))
                    continue;
                SBoosterFlame* f = new SBoosterFlame;
                if (!f || !f->Init(this)) {
                    delete f;
                    return false;
                }
                f->Surface = s;
                f->LocalDirection = d;
                // A z above 0.9 means that the flame points within about 26 degrees of the mesh's
                // +z axis.
                f->Main = d.z > 0.9f;
                f->Aux = s->Glow > 0.0f;
            }
    if (pointBoosters)
        for (DMeshPart* part = mesh->Parts.head; part; part = part->next)
            for (DMeshPoint* set = part->Points.head; set; set = set->next) {
                if (!MeshPointIs(set, "boosters") || !set->Positions)
                    continue;
                // The first point of a pair is the flame's position, and the direction runs from
                // the second point to the first. With five points the loop makes two flames and
                // leaves the unpaired last point out.
                for (uint32_t i = 0; i + 1 < set->PositionCount; i += 2) {
                    SBoosterFlame* f = new SBoosterFlame;
                    if (!f || !f->Init(this)) {
                        delete f;
                        return false;
                    }
                    f->LocalPosition = set->Positions[i];
                    f->LocalDirection = Normalized(set->Positions[i] - set->Positions[i + 1]);
                    f->FlameSize = set->Data[3];
                    f->Main = f->LocalDirection.z > 0.9f;
                    f->Aux = f->Main && set->Data[4] < 1.0f;
                    f->Emitter = set->Data[10] != 0.0f;
                }
            }
    Power = 1.0f;
    ThrustDivisor = 1000.0f;
    VelocityWarmUp = 2;
    Rotation = IDENTITY_MATRIX;
    return true;
}

void SBoosterMesh::Update(float dt)
{
    SBlinkMesh::Update(dt);
    if (WorldChanged) {
        Rotation = World;
        Rotation._41 = Rotation._42 = Rotation._43 = 0.0f;
    }
    if (TrackVelocity) {
        if (dt == 0.0f) {
            VelocityWarmUp = 2;
        } else {
            Velocity = (Position - PrevPosition) / dt;
            // The first step measures velocity against an old PrevPosition, the second gives the
            // first good velocity, and the third is the first with two good velocities to
            // subtract. A zero step starts this count again; until it ends, Acceleration keeps its
            // last value.
            if (VelocityWarmUp == 0)
                Acceleration = (Velocity - PrevVelocity) / dt;
            else
                --VelocityWarmUp;
        }
        PrevPosition = Position;
        PrevVelocity = Velocity;
    }
    Boost = Boost - dt;
    Boost = Boost < 0.0f ? 0.0f : (Boost > 2.0f ? 2.0f : Boost);
    // Thrust jumps up to the strongest request at once but sinks by 0.3 per second: from 1.0
    // without requests it takes about 3.3 seconds to reach 0.
    const float fall = Thrust - 0.3f * dt;
    Thrust = fall > ThrustRequest ? fall : ThrustRequest;
    ThrustRequest = 0.0f;
    if (Thrust <= 0.0f) {
        DropGlow();
        // Forgetting the definition makes the comparison below differ when thrust returns, so a
        // new glow is created then.
        CurrentGlowDef = nullptr;
    } else if (GlowDef != CurrentGlowDef) {
        DropGlow();
        // Noted before the creation is tried, so a failed Create is not repeated every frame.
        CurrentGlowDef = GlowDef;
        if (GlowDef) {
            GlowEffect = SEfx::Create(Scene, GlowDef, 1.0f, nullptr, Scene->Flares);
            if (GlowEffect)
                GlowEffect->RefCount++;
        }
    }
    if (GlowEffect) {
        GetBoxMatrix();
        GlowEffect->Position = WorldBoxCenter;
        GlowEffect->Scale = (Thrust + 1.0f) * 0.5f * GlowScale * Power;
        const float sound = Thrust * Thrust * 0.7f + 0.3f;
        GlowEffect->SoundFactor = sound < 1.5f ? sound : 1.5f;
    }
}

void SBoosterMesh::Draw()
{
    for (SBoosterFlame* f = Flames.head; f; f = f->next)
        if (f->Surface) {
            // ColorScale lives in the mesh's surface and not in this object, so it is written just
            // before the draw; objects sharing a DMesh would otherwise show each other's colours.
            f->Surface->ColorScale[0] = f->FlameColor.r;
            f->Surface->ColorScale[1] = f->FlameColor.g;
            f->Surface->ColorScale[2] = f->FlameColor.b;
            f->Surface->ColorScale[3] = f->FlameColor.a;
        }
    SMeshObject::Draw();
}
