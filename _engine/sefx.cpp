// Effect instances and the combustion emitter: creation from the scene's
// pool, the components built from the definition, the per-frame drive
// through the envelopes, the final release and the reset back into the
// pool.  The device's share (the spark buffer, the ring and spark draws,
// the panel mode) is reached through EfxHooks, so this file also builds
// natively.
#include "sefx.h"

#include "dcore.h"
#include "dflares.h"
#include "dsettings.h"
#include "sengine.h"
#include "sparticles.h"
#include "sscene.h"
#include "ssound.h"

#include <cstring>
#include <new>

// The hooks are optional, and each is tested before it is called. Without SparkBuffer the sparks
// still run, while without RingAssets no ring is made.
SEfxHooks EfxHooks;

namespace {

// The definitions whose creation is under way, outermost first: a link to
// one of them would recurse without end.
const SEfxDef* CreationChain[EFX_MAX_LINK_DEPTH];
// Create pushes before Init and pops after it, so the count is back at its old value whether Init
// succeeds or fails. The chain is shared without a lock, so effects must be created on one thread.
int CreationDepth;

bool OnCreationChain(const SEfxDef* def)
{
    for (int i = 0; i < CreationDepth; ++i)
        if (CreationChain[i] == def)
            return true;
    return false;
}

SEngine* EngineOf(SScene* scene) { return scene ? scene->Engine : nullptr; }

// The sprite or strip animation id of a [first, last] range: first alone,
// or a uniform draw from the range.
int AniIndex(int first, int last)
{
    // A range of 10 to 13 has four ids, so a Random() of 16384 gives 10 + 2 = 12. A last id at or
    // below the first selects the first.
    if (last > first)
        return first + (int)((int64_t)Random() * (last - first + 1) / 32768);
    return first;
}

bool HasColorB(const SEfxFlareDef& f)
{
    return f.ColorB.r > 0.0f || f.ColorB.g > 0.0f || f.ColorB.b > 0.0f || f.HeatB > 0.0f;
}

void PushToPool(SScene* scene, SEfx* e)
{
    SEffectPool* pool = scene->EffectPool;
    // The pool is a stack linked through Next, the member that also links an emitter's spawns. An
    // effect must therefore have left its spawn list, as Reset sees to, before it is pushed.
    e->Next = static_cast<SEfx*>(pool->first);
    pool->first = e;
    pool->count++;
    pool->Next = EfxPoolNext;
    e->InPool = 1;
}

}  // namespace

SObject* EfxPoolNext(SObject* effect) { return static_cast<SEfx*>(effect)->Next; }

// ---- creation -----------------------------------------------------------------------

SEfx* SEfx::FromPool(SScene* scene)
{
    SEffectPool* pool = scene->EffectPool;
    // A pooled instance comes back zeroed by Reset, apart from its child list and spark storage.
    // Its Def holds no defaults, so the caller has to assign a whole definition before Init.
    if (pool && pool->first) {
        SEfx* e = static_cast<SEfx*>(pool->first);
        pool->first = e->Next;
        pool->count--;
        e->Next = nullptr;
        e->InPool = 0;
        return e;
    }
    SEfx* e = new (std::nothrow) SEfx;
    if (e)
        e->Def.SetDefaults();
    return e;
}

void SEfx::BaseInit(SScene* scene, DFlareSet* flares, float scale)
{
    SObject::Init(scene, nullptr, OBJ_EFFECT);
    // This is the effect's own reference, which FinalRelease gives back. Code that keeps the
    // pointer across frames must add one of its own, or the effect may return to the pool under
    // it.
    RefCount = 1;
    FlareSet = flares ? flares : scene->Flares;
    Scale = scale;
    Intensity = 1.0f;
    Brightness = 1.0f;
    SoundFactor = 1.0f;
    ScaleFactor = 1.0f;
    StripEndFraction = 1.0f;
    SnakeRateFactor = 1.0f;
    Alpha = 0.5f;  // draws in the translucent pass
    World = IDENTITY_MATRIX;
}

SEfx* SEfx::Create(SScene* scene, const SEfxDef* def, float scale, const DVector* position, DFlareSet* flares)
{
    // The depth limit also keeps the push onto CreationChain inside its array.
    if (!scene || !def || CreationDepth >= EFX_MAX_LINK_DEPTH)
        return nullptr;
    SEfx* e = FromPool(scene);
    if (!e)
        return nullptr;
    e->BaseInit(scene, flares, scale);
    e->Def = *def;
    e->Scale = scale;
    // The definition is on the chain just while Init runs, because Init is where the linked effect
    // gets created.
    CreationChain[CreationDepth++] = def;
    const bool ok = e->Init();
    --CreationDepth;
    if (!ok) {
        delete e;
        return nullptr;
    }
    if (position)
        e->Position = *position;
    return e;
}

SEfx* SEfx::CreateByIndex(SScene* scene, int index, float scale, const DVector* position, DFlareSet* flares)
{
    SEngine* engine = EngineOf(scene);
    if (!engine || index < 0 || index >= MAX_EFX_DEFS)
        return nullptr;
    return Create(scene, &engine->Efx[index], scale, position, flares);
}

bool SEfx::MakeCopies(const SEfxDef& d, const SEfxMultiply& m)
{
    int n = m.Count;
    if (n > MAX_EFX_MULTIPLY)
        n = MAX_EFX_MULTIPLY;
    for (int i = 0; i < n; ++i) {
        SEfx* c = FromPool(Scene);
        if (!c)
            return false;
        c->BaseInit(Scene, FlareSet, Scale);
        // As a child, the copy takes its scale, position, intensity and tints from this effect in
        // every Update; Offset, ScaleFactor and the delays are what set it apart.
        c->SetParent(this);
        c->Def = d;
        // Each axis is drawn from -s up to s: with s = 10, a Random() of 24576 gives 15 - 10 = 5.
        const float s = m.Spread;
        c->Offset.x = s * (2.0f * (float)Random() / 32768.0f) - s;
        c->Offset.y = s * (2.0f * (float)Random() / 32768.0f) - s;
        c->Offset.z = s * (2.0f * (float)Random() / 32768.0f) - s;
        // The factor lies between 1 - k and 1 + k; k = 0.5 gives 0.5 to 1.5. A negative one is
        // mirrored, and the floor of 0.1 keeps the division below from blowing up.
        const float k = m.ScaleVariation;
        float f = (1.0f - k) + 2.0f * k * (float)Random() / 32768.0f;
        f = f < 0.0f ? -f : f;
        c->ScaleFactor = f < 0.1f ? 0.1f : f;
        const float speed = Def.Ani.Speed / c->ScaleFactor;
        c->Def.Ani.Speed = speed > 1.0f ? speed : 1.0f;
        // A single draw is added to all four delays, so whichever component the copy has starts
        // late by the same amount.
        const float j = (float)Random() * m.DelayVariation / 32768.0f;
        c->Def.Flare.Delay += j;
        c->Def.Ani.Delay += j;
        c->Def.Strip.Delay += j;
        c->Def.Sound.Delay += j;
        // A copy that fails is deleted with this effect, as its child.
        if (!c->Init())
            return false;
    }
    return true;
}

bool SEfx::Init()
{
    // Read while the components are built, so a changed display setting does not add or remove
    // parts of an effect that already exists.
    const uint32_t flags = Settings.Display_Flags;
    SEngine* engine = EngineOf(Scene);
    DFlareSet* set = FlareSet;

    if ((flags & EFX_DISPLAY_PARTICLES) && Def.Particle && (set || !ParticleVisuals)) {
        Particle = SParticle::Create(set, Def.Particle, nullptr);
        if (Particle)
            Particle->AddRef();
    }

    if (Def.Flare.Type != 0 && set) {
        if ((Flare = set->CreateFlare()) != nullptr) {
            Flare->SetType(Def.Flare.Type, HasColorB(Def.Flare));
            if (Def.Flare.NoZTest)
                Flare->Flags |= 0x1;
            // 0x3 contains the 0x1 of NoZTest, so Behind brings that flag with it.
            if (Def.Flare.Behind)
                Flare->Flags |= 0x3;
            if (Def.Flare.Distant)
                Flare->Flags |= 0x18;
            if (Def.Flare.Flag20)
                Flare->Flags |= 0x20;
            Flare->ReflectionFactor = Def.Flare.RFactor;
            // Components start switched off; Update turns them on once their delay has passed.
            Flare->Active = 0;
        }
        if (Def.Flare.Multiply.Count > 0) {
            SEfxDef d{};
            d.SetDefaults();
            d.Flare = Def.Flare;
            // Clearing the count stops a copy from multiplying again in its own Init. The copies
            // come on top of this effect's own flare, so a count of 3 gives four flares.
            d.Flare.Multiply.Count = 0;
            if (!MakeCopies(d, Def.Flare.Multiply))
                return false;
        }
    }

    if (Def.Ani.First != 0 && set) {
        if ((Sprite = set->CreateAniSprite(AniIndex(Def.Ani.First, Def.Ani.Last))) != nullptr) {
            Sprite->SetDuration(Def.Ani.Speed * 25.0f);
            Sprite->Active = 0;
        }
        if (Def.Ani.Multiply.Count > 0) {
            SEfxDef d{};
            d.SetDefaults();
            d.Ani = Def.Ani;
            d.Ani.Multiply.Count = 0;
            if (!MakeCopies(d, Def.Ani.Multiply))
                return false;
        }
    }

    if ((Def.Strip.Texture != 0 || Def.Strip.AniFirst != 0) && set) {
        if ((Strip = set->CreateStrip()) != nullptr) {
            if (Def.Strip.Texture != 0)
                Strip->Texture = Def.Strip.Texture;
            Strip->AniId = AniIndex(Def.Strip.AniFirst, Def.Strip.AniLast);
            Strip->AniFrameRate = Def.Strip.AniSpeed * 25.0f;
            if (Def.Strip.Additive)
                Strip->BlendPreset = 3;
            Strip->Active = 0;
        }
        if (Def.Strip.Multiply.Count > 0) {
            SEfxDef d{};
            d.SetDefaults();
            d.Strip = Def.Strip;
            d.Strip.Multiply.Count = 0;
            if (!MakeCopies(d, Def.Strip.Multiply))
                return false;
        }
    }

    if ((flags & EFX_DISPLAY_SNAKES) && Def.Snake.Texture != 0 && set) {
        if ((Snake = set->CreateStrip()) != nullptr) {
            Snake->Texture = Def.Snake.Texture;
            Snake->TextureScale = Def.Snake.TexScale;
            Snake->CrossSection = Def.Snake.CrSect;
            if (Def.Snake.Additive)
                Snake->BlendPreset = 3;
            Snake->SetEnvelope(Def.Snake.Period, Def.Snake.NodeAtt, Def.Snake.NodeSus, Def.Snake.NodeDec);
            Snake->Active = 0;
        }
    }

    if ((flags & EFX_DISPLAY_COMBUSTION) && Def.Combust.Size > 0.0f) {
        Combust = new (std::nothrow) SCombustEmitter;
        if (Combust) {
            Combust->Init(Scene);
            // Written after the emitter's Init, which sets defaults for these same fields.
            Combust->Intensity = Def.Combust.Intensity;
            Combust->Spread = Def.Combust.Spread;
            Combust->Heat = Def.Combust.Heat;
            Combust->Active = 0;
        }
    }

    // Marked done unless sparks are really made, because Update will not finish the effect while
    // this is clear. RingDone below follows the same rule.
    SparksDone = 1;
    SparkCount = 0;
    const int32_t sparks = (flags & EFX_DISPLAY_PARTICLES) ? EfxSparkCount(Def.Spark.Count) : 0;
    if (sparks > 0) {
        // The storage outlives a stay in the pool and is replaced only when too small. If the
        // allocation fails, the capacity drops to 0 and the effect goes on without sparks.
        if (sparks > SparkCapacity) {
            delete[] Sparks;
            Sparks = new (std::nothrow) SEfxSpark[sparks];
            SparkCapacity = Sparks ? sparks : 0;
        }
        const bool buffer = !EfxHooks.SparkBuffer || EfxHooks.SparkBuffer(this, sparks);
        if (Sparks && buffer) {
            SparkCount = sparks;
            for (int32_t i = 0; i < sparks; ++i)
                Sparks[i] = EfxMakeSpark(Def.Spark);
            SparksDone = 0;
        }
    }

    RingDone = 1;
    RingReady = 0;
    if (Def.Ring.Speed > 0.0f && EfxHooks.RingAssets && EfxHooks.RingAssets(this)) {
        RingReady = 1;
        RingDone = 0;
    }

    // Definitions with L set get a channel that Update keeps steering; other sounds are left for
    // Update to play once.
    if (Def.Sound.First >= 1 && Def.Sound.First < EFX_SOUND_IDS && engine && engine->Sound &&
        engine->Sound->Defs[Def.Sound.First].L) {
        Channel = engine->Sound->CreateChannel(Def.Sound.First, Def.Sound.Last);
        if (Channel)
            Channel->Active = 0;
        // Set even when no channel could be made, so that Update does not play the looping sound
        // as a single one.
        SoundPlayed = 1;
    }

    const SEfxDef* link = Def.LinkDef;
    // A LinkDef pointer wins over the index, and index 0 means no link.
    if (!link && Def.Link > 0 && Def.Link < MAX_EFX_DEFS && engine)
        link = &engine->Efx[Def.Link];
    // If A links to B and B links back to A, creating A makes one B, and B's own link is skipped.
    // A link that cannot be created does not make this effect fail.
    if (link && !OnCreationChain(link)) {
        SEfx* e = Create(Scene, link, 1.0f, nullptr, Scene->Flares);
        if (e)
            e->SetParent(this);
    }
    return true;
}

void SEfx::SetActive(bool on)
{
    Active = on ? 1 : 0;
    // Switching on needs no more than the flag, because Update sets the components' Active fields
    // itself; switching off must reach them here.
    if (on)
        return;
    if (Flare)
        Flare->Active = 0;
    if (Sprite)
        Sprite->Active = 0;
    if (Strip)
        Strip->Active = 0;
    if (Channel)
        Channel->Active = 0;
}

void SEfx::CreateParticle()
{
    if (!(Settings.Display_Flags & EFX_DISPLAY_PARTICLES) || !Def.ParticleName[0] || !ParticleSystem)
        return;
    Def.Particle = ParticleSystem->FindDefinition(Def.ParticleName);
    // An unknown name returns before DropParticle, so a particle that is already running stays.
    if (!Def.Particle || (!FlareSet && ParticleVisuals))
        return;
    DropParticle();
    Particle = SParticle::Create(FlareSet, Def.Particle, nullptr);
    if (!Particle)
        return;
    Particle->AddRef();
    Particle->Scale = Def.ParticleScale;
}

void SEfx::DropParticle()
{
    if (!Particle)
        return;
    Particle->Drop();
    Particle = nullptr;
}

// ---- the frame ------------------------------------------------------------------------

bool SEfx::HasChildren() const { return Children && Children->count > 0; }

void SEfx::FinalRelease()
{
    // Finish can be called by a holder after the effect has ended by itself, and Update calls this
    // too, so the flag lets the own reference go just once. It is set before Release, which may
    // wipe or delete the object.
    if (Released)
        return;
    Released = 1;
    Release();
}

void SEfx::Finish()
{
    if (Flare)
        Flare->Active = 0;
    if (Sprite)
        Sprite->Active = 0;
    if (Strip)
        Strip->Active = 0;
    if (Channel)
        Channel->Active = 0;
    // While children remain, the own reference is kept, and Update gives it back after the last
    // one has left. For a held effect without children the count goes from 2 to 1 here and to 0
    // with the holder's Release.
    Ending = 1;
    if (!HasChildren())
        FinalRelease();
}

void SEfx::UpdateFlash()
{
    FlashState = 0;
    const SEfxFlashDef& f = Def.Flash;
    if (f.Type == 0)
        return;
    const SEfxEnvelope env = EfxEnvelope(Time, f.Delay, f.Attack, f.Sustain, f.Decay);
    FlashState = (int8_t)env.State;
    if (env.State != ENVELOPE_ACTIVE)
        return;
    SEngine* engine = EngineOf(Scene);
    if (!engine)
        return;
    const DColor c = ColorFromTemperature(env.Level * Intensity, f.Color, f.Heat, false);
    float k = Scale;
    if (f.PulseFactor > 0.0f && Pulse)
        k *= f.PulseFactor;
    // Full strength holds up to the radius, and beyond it the flash falls with the square of the
    // distance: at twice the radius q is 4 and a quarter is left. A radius of 0 means no falloff.
    const float r = f.Radius * Scale;
    const int mode = EfxHooks.PanelMode ? EfxHooks.PanelMode(this) : 0;
    for (int view = 0; view < FLASH_PANELS; ++view) {
        // Mode 2 leaves out view 0 and serves the others, a mode below 2 stops after view 0, and a
        // higher one serves them all.
        if (view == 0 && mode == 2)
            continue;
        float kv = k;
        if (r != 0.0f) {
            const float q = LengthSq(Position - Scene->ViewPositions[view]) / (r * r);
            if (q > 1.0f)
                kv = k / q;
        }
        engine->AddFlash(view, f.Type, EfxTint(DColor{kv * c.r, kv * c.g, kv * c.b, c.a}, TintA));
        if (mode < 2)
            break;
    }
}

void SEfx::Update(float dt)
{
    SObject* parent = Parent;
    // An effect without a parent moves by its own velocity. Under another effect these fields are
    // overwritten every frame, so values set on the child from outside do not last. Under any
    // other object only the positions are followed.
    if (!parent) {
        Position += Velocity * dt;
        if (Strip || Combust)
            EndPosition += EndVelocity * dt;
    } else if (parent->TypeId == OBJ_EFFECT) {
        const SEfx* p = static_cast<const SEfx*>(parent);
        Scale = ScaleFactor * p->Scale;
        Intensity = p->Intensity;
        TintA = p->TintA;
        TintB = p->TintB;
        Position = p->Position + Offset;
        if (Strip || Combust) {
            Def.Strip.Length = p->Def.Strip.Length;
            EndPosition = p->EndPosition + Offset;
            StripDirectionMode = p->StripDirectionMode;
            StripStartFraction = p->StripStartFraction;
            StripEndFraction = p->StripEndFraction;
        }
    } else {
        Position = parent->Position;
        if (EndObject)
            EndPosition = EndObject->Position;
    }

    // The position above is still kept up while the effect waits, because its remaining children
    // read it.
    if (Ending) {
        if (!HasChildren())
            FinalRelease();
        return;
    }

    Time += dt;
    const bool firstSubFrame = EfxHooks.FirstSubFrame ? EfxHooks.FirstSubFrame() : true;
    // Pulse flips on the first sub-frame and only when time moves, so a paused picture does not
    // flicker. The pulse factors below apply on every other flip.
    if (firstSubFrame && dt > 0.0f)
        Pulse = !Pulse;
    // Any component with work left clears this; the effect finishes in the first Update where none
    // does.
    bool done = true;

    // Repeated every frame, because a parent effect's tints have just been copied in above.
    if (Def.NoModColor) {
        TintA.a = 0.0f;
        TintB.a = 0.0f;
    }

    if (Particle) {
        Particle->PositionValue.Value = Position;
        Particle->Scale = Scale * Def.ParticleScale;
        Particle->SetTints(TintA, TintB);
        Particle->VelocityValue.Value = Velocity;
        if (!Particle->IsFinished())
            done = false;
    }

    if (Flare) {
        const SEfxFlareDef& f = Def.Flare;
        const SEfxEnvelope env = EfxEnvelope(Time, f.Delay, f.Attack, f.Sustain, f.Decay);
        Flare->Active = env.State == ENVELOPE_ACTIVE;
        if (Flare->Active) {
            const float level = env.Level * Intensity;
            Flare->Position = Position;
            float size = f.Size * Scale * level;
            if (f.PulseFactor > 0.0f && Pulse)
                size *= f.PulseFactor;
            Flare->Size = size;
            Flare->Color = EfxComponentColor(level, f.Color, f.Heat, f.Planck, TintA, Brightness);
            if (Flare->BitsB != 0 || Flare->SelectB != 0)
                Flare->ColorB = EfxComponentColor(level, f.ColorB, f.HeatB, f.Planck, TintB, Brightness);
            if (f.ShakeFactor > 0.0f) {
                Shake = level * Scale * f.ShakeFactor * 0.2f;
                // Added rather than assigned, so the shakes of several flares sum up.
                Scene->ShakeAngle += ShakeAtDistance2(Shake, LengthSq(Position - Scene->CameraPosition));
            }
        }
        if (env.State != ENVELOPE_DONE)
            done = false;
    }

    if (Sprite) {
        const SEfxAniDef& a = Def.Ani;
        // The sprite has no envelope: it starts after its delay and runs for one CycleLength. A
        // negative clock also passes the test below, so the effect stays alive during the delay.
        const float clock = Time - a.Delay;
        Sprite->Active = clock >= 0.0f;
        if (Sprite->Active) {
            Sprite->Position = Position;
            Sprite->Size = Scale * a.Size;
            DColor c = EfxTint(a.Color, TintB);
            c.r *= Brightness;
            c.g *= Brightness;
            c.b *= Brightness;
            Sprite->Color = c;
            Sprite->Clock = clock;
        }
        if (clock <= Sprite->CycleLength)
            done = false;
    }

    if (Strip) {
        const SEfxStripDef& s = Def.Strip;
        const SEfxEnvelope env = EfxEnvelope(Time, s.Delay, s.Attack, s.Sustain, s.Decay);
        Strip->Active = env.State == ENVELOPE_ACTIVE;
        if (Strip->Active) {
            const float level = env.Level * Intensity;
            // In this mode EndPosition gives just the direction, and the fractions cut a piece out
            // of the length. With length 100 and fractions 0 and 0.25 the strip covers the first
            // 25 units and V runs from 0.75 to 1.
            if (StripDirectionMode) {
                const DVector dir = Normalized(EndPosition - Position);
                Strip->Position = Position + dir * (StripStartFraction * s.Length);
                Strip->HeadPosition = Position + dir * (StripEndFraction * s.Length);
                Strip->UMin = 0.0f;
                Strip->VMin = 1.0f - StripEndFraction;
                Strip->UMax = 1.0f;
                Strip->VMax = 1.0f - StripStartFraction;
            } else {
                Strip->Position = Position;
                Strip->HeadPosition = EndPosition;
            }
            float radius = Scale * s.Radius * level;
            if (s.PulseFactor > 0.0f && Pulse)
                radius *= s.PulseFactor;
            Strip->FirstRadius = radius;
            Strip->Color = EfxComponentColor(level, s.Color, s.Heat, s.Planck, TintA, Brightness);
            Strip->ColorB = EfxComponentColor(level, s.ColorB, s.HeatB, s.Planck, TintB, Brightness);
        }
        if (env.State != ENVELOPE_DONE)
            done = false;
    }

    if (Snake) {
        const SEfxSnakeDef& s = Def.Snake;
        const SEfxEnvelope env = EfxEnvelope(Time, s.Delay, s.Attack, s.Sustain, s.Decay);
        // Unlike the flare and the strip, the snake is not switched off after its envelope; it
        // keeps the last values written here.
        if (env.State == ENVELOPE_ACTIVE) {
            const float level = env.Level * Intensity;
            Snake->Active = 1;
            Snake->TimeScale = SnakeRateFactor;
            Snake->Position = Position;
            Snake->Velocity = SnakeDirection;
            Snake->FirstRadius = s.SRadius * Scale * level;
            Snake->SecondRadius = s.ERadius * Scale * level;
            Snake->Color = EfxComponentColor(level, s.Color, s.Heat, s.Planck, TintA, Brightness);
            Snake->ColorB = EfxComponentColor(level, s.ColorB, s.HeatB, s.Planck, TintB, Brightness);
        }
        if (env.State != ENVELOPE_DONE)
            done = false;
    }

    if (Combust) {
        const SEfxCombustDef& c = Def.Combust;
        const SEfxEnvelope env = EfxEnvelope(Time, c.Delay, c.Attack, c.Sustain, c.Decay);
        if (env.State == ENVELOPE_ACTIVE) {
            Combust->Active = 1;
            CombustLevel = env.Level * Intensity;
        }
        // After its envelope the emitter keeps burning at its last level.
        if (Combust->Active) {
            Combust->Position = Position;
            const DVector motion = Position - PrevPosition;
            // The emitter's velocity comes from the distance moved, so it needs a valid previous
            // position and a step above zero. Without motion it keeps the last velocity and
            // direction. The direction points back along the path, so spawns trail behind.
            if (PrevValid && dt > 0.0f && !Vec3IsZero(motion)) {
                Combust->Velocity = motion / dt;
                Combust->Direction = -Normalized(motion);
            }
            Combust->CombustSize = Scale * c.Size * CombustLevel;
            Combust->TintA = TintA;
            Combust->TintB = TintB;
            PrevPosition = Position;
            PrevValid = 1;
        }
        if (env.State != ENVELOPE_DONE)
            done = false;
    }

    // Both flags are set in Draw, so an effect with sparks or a ring has to be drawn before it can
    // finish.
    if (!SparksDone || !RingDone)
        done = false;
    UpdateFlash();
    if (FlashState != ENVELOPE_DONE)
        done = false;

    SEngine* engine = EngineOf(Scene);
    if (Channel) {
        Channel->Active = Time >= Def.Sound.Delay;
        if (Channel->Active) {
            Channel->Position = Position;
            Channel->Level = Scale * Def.Sound.Level;
            Channel->PitchFactor = SoundFactor;
        }
        return;  // a looping sound lasts until the owner lets go
    }
    if (Def.Sound.First != 0 && !SoundPlayed) {
        if (engine && engine->Sound)
            engine->Sound->Play(Position, Def.Sound.First, Def.Sound.Last, Scale * Def.Sound.Level);
        SoundPlayed = 1;
    }
    // This must stay the last step: it can drop the last reference, after which the object has
    // been wiped for the pool or deleted.
    if (done)
        Finish();
}

void SEfx::Draw()
{
    if (Ending)
        return;
    // A distant flare's position is an offset from the camera. It is added at draw time, so the
    // flare keeps its direction however the camera moves.
    if (Flare && Def.Flare.Distant)
        Flare->Position = Position + Scene->CameraPosition;
    if (RingReady) {
        const SEfxRingFrame ring = EfxRingFrame(Def.Ring, Time, Scale, TintB, Brightness);
        RingDone = !ring.Running;
        if (ring.Drawn && EfxHooks.DrawRing)
            EfxHooks.DrawRing(this, ring);
    }
    if (SparkCount > 0 && !SparksDone) {
        // Without the hook the sparks are merely counted, which still lets the effect end once
        // none is hot.
        const int32_t hot =
            EfxHooks.DrawSparks ? EfxHooks.DrawSparks(this) : EfxSparksHot(Sparks, SparkCount, Def.Spark, Time);
        SparksDone = hot == 0;
    }
}

// ---- release and reset ----------------------------------------------------------------

int32_t SEfx::Release()
{
    // An instance in the pool has been given back already.
    if (InPool)
        return 0;
    const int32_t count = --RefCount;
    if (count > 0)
        return count;
    SScene* scene = Scene;
    // With a pool the memory stays valid but is wiped, and InPool turns a repeated Release into a
    // no-op. Without one the object is gone. Either way the caller has to forget the pointer.
    if (scene && scene->EffectPool) {
        Reset();
        PushToPool(scene, this);
    } else {
        delete this;
    }
    return count;
}

void SEfx::ReleaseComponents()
{
    DropParticle();
    if (Flare) {
        Flare->Release();
        Flare = nullptr;
    }
    if (Sprite) {
        Sprite->Release();
        Sprite = nullptr;
    }
    if (Strip) {
        Strip->Release();
        Strip = nullptr;
    }
    if (Snake) {
        Snake->Ending = 1;  // frees itself once its nodes have died
        Snake = nullptr;
    }
    if (Combust) {
        delete Combust;
        Combust = nullptr;
    }
    // Only the count is cleared; the spark array stays for the next use and is freed in the
    // destructor.
    SparkCount = 0;
    if (Channel) {
        Channel->Release();
        Channel = nullptr;
    }
    // A spawn that is wiped or deleted unlinks itself here, so the emitter's list never keeps a
    // pointer to it.
    if (SpawnOwner) {
        SpawnOwner->Spawns->Remove(this);
        SpawnOwner = nullptr;
    }
}

void SEfx::Reset()
{
    ReleaseComponents();
    // Kept in a local, because the wipe below clears the member and the steps before it still need
    // the scene.
    SScene* scene = Scene;
    while (Children && Children->head) {
        SObject* c = Children->head;
        // Unlinked before its own Reset, which then finds no parent to leave. Child effects go to
        // the pool whatever their reference count, and other objects are deleted.
        Children->Remove(c);
        c->Parent = nullptr;
        if (scene && scene->EffectPool && c->TypeId == OBJ_EFFECT) {
            SEfx* e = static_cast<SEfx*>(c);
            if (!e->InPool) {
                e->Reset();
                PushToPool(scene, e);
            }
        } else {
            delete c;
        }
    }
    // Leaving the parent's child list is what lets a parent that is Ending see that it has no
    // children left and give up its own reference.
    SetParent(nullptr);
    if (scene && scene->Objects) {
        scene->Objects->Remove(this);
        scene->ListChanged = 1;
    }
    if (Volume)
        delete Volume;

    // Everything but the child list and the spark storage, which a pooled
    // instance keeps for its next life.
    ChildList* children = Children;
    SEfxSpark* sparks = Sparks;
    const int32_t sparkCapacity = SparkCapacity;
    DVertexBuffer* sparkVtxs = SparkVtxs;
    const int32_t sparkVtxCapacity = SparkVtxCapacity;
    // The wipe starts at Device and not at the object itself, which leaves the virtual table
    // pointer alone. It clears everything after that, so a new member that owns memory must be
    // released before this point or saved and restored like the ones here.
    char* begin = reinterpret_cast<char*>(&Device);
    char* end = reinterpret_cast<char*>(this) + sizeof(SEfx);
    std::memset(begin, 0, (size_t)(end - begin));
    Children = children;
    Sparks = sparks;
    SparkCapacity = sparkCapacity;
    SparkVtxs = sparkVtxs;
    SparkVtxCapacity = sparkVtxCapacity;
}

SEfx::~SEfx()
{
    ReleaseComponents();
    delete[] Sparks;
    Sparks = nullptr;
    // The vertex buffer belongs to the device's side, so it is given back through the hook rather
    // than deleted here.
    if (SparkVtxs && EfxHooks.ReleaseSparkBuffer)
        EfxHooks.ReleaseSparkBuffer(this);
    SparkVtxs = nullptr;
}

// ---- the combustion emitter -----------------------------------------------------------

bool SCombustEmitter::Init(SScene* scene)
{
    SObject::Init(scene, nullptr, OBJ_COMBUSTION);
    if (!Spawns)
        Spawns = new SpawnList;
    if (!Spawns)
        FatalError("Out of memory for a spawn list");
    CombustSize = 300.0f;
    Intensity = 1.0f;
    Spread = 0.3f;
    Heat = 0.7f;
    Brightness = 1.0f;
    Rate = 1.0f;
    return true;
}

void SCombustEmitter::Spawn()
{
    // A local definition is enough, since Create copies it into the effect.
    SEfxDef def;
    EfxCombustSpawnDef(&def, CombustSize, Heat, Rate);
    SEfx* e = SEfx::Create(Scene, &def, 1.0f, &Position, nullptr);
    if (!e)
        return;
    // The list's own reference. When the spawn burns out it gives back its first one, and the
    // count of 1 that remains tells Update that it has finished.
    e->RefCount++;
    Spawns->AddTail(e);
    e->SpawnOwner = this;
    const DVector d = EfxCombustDirection(Direction, Spread);
    // The constant is 1/700, so size 300 at Intensity 1 gives a speed between about 8.6 and 17.1,
    // added to the emitter's own velocity.
    e->Velocity = d * (CombustSize * 0.0014285714f * (0.5f + (float)Random() / 65536.0f) * Intensity * 40.0f) +
                  Velocity;
    e->Brightness = Brightness;
    e->TintA = TintA;
    e->TintB = TintB;
}

void SCombustEmitter::Update(float dt)
{
    Timer -= dt;
    if (Timer <= 0.0f) {
        Spawn();
        // The pause is 0.1 to 0.2 seconds divided by Intensity, so Intensity 2 gives 0.05 to 0.1.
        // The timer is set afresh, so a long step still makes one spawn.
        Timer = (0.1f + (float)Random() * 3.0517579e-6f) / Intensity;
    }
    // A spawn that only the list still holds has finished: let it go.
    SEfx* e = Spawns ? Spawns->head : nullptr;
    while (e) {
        // Read before Release, because going back to the pool wipes Next and links it into the
        // pool instead.
        SEfx* next = e->Next;
        if (e->RefCount == 1) {
            Spawns->Remove(e);
            // Cleared before Release; otherwise ReleaseComponents would try to remove the spawn
            // from the list a second time.
            e->SpawnOwner = nullptr;
            e->Release();
        }
        e = next;
    }
}

SCombustEmitter::~SCombustEmitter()
{
    // Every spawn gets its reference back; the spawns live on in the scene
    // and go back to the pool when they have burnt out.
    if (Spawns) {
        while (SEfx* e = Spawns->head) {
            Spawns->Remove(e);
            e->SpawnOwner = nullptr;
            e->Release();
        }
        delete Spawns;
        Spawns = nullptr;
    }
}
