// Live particles and the particle system: creation, the frame update of one
// particle, destruction, and the system's update over the live list.
//
// Pool blocks are not zero-filled, and a block freed by one particle is the
// next particle's: creation clears the whole record before it sets
// anything, so no field of an earlier particle (a visual, a spawn link)
// survives into the next one.
//
// Destruction and references.  The system holds one reference to every
// listed particle; an effect that keeps a particle adds one.  When the
// system drops a dead particle that someone still holds, or ends all
// particles while someone still holds one, the particle is destroyed at once
// (its visuals, emitters and effector nodes given back, so that none
// outlives the flare set) and only its block waits for the holder's release.
// Destroying a parent detaches its live children: they run on as particles
// of no emitter instead of reaching through a freed emitter node.
#include "sparticlelocal.h"

#include <cmath>
#include <cstddef>

SParticleSystem* ParticleSystem;
const SParticleVisuals* ParticleVisuals;

namespace {

DBlockPool* ParticlePool;

// Emission intervals never reach 0 (or go below it): a loop that adds them
// up must move.
float Interval(float value, float minimum) { return value >= minimum ? value : minimum; }

} // namespace

int32_t ParticleBlocksInUse() { return ParticlePool ? ParticlePool->InUse : 0; }

// ---- creation ----------------------------------------------------------------------

SParticle* SParticle::Create(DFlareSet* set, const SParticleDef* def, SEmitter* spawn)
{
    SParticleSystem* system = ParticleSystem;
    if (!system || !def)
        return nullptr;
    if (!ParticlePool)
        ParticlePool = DBlockPools::GetPool((int)sizeof(SParticle));
    void* block = ParticlePool->Alloc();
    if (!block)
        return nullptr;
    // The whole record starts at zero: every instance empty, no visuals.
    SParticle* p = new (block) SParticle();
    system->Live.AddTail(p);
    ++system->LiveCount;
    p->RefCount = 1;
    p->FlareSet = set;
    p->SpawnEmitter = spawn;
    p->Def = def;
    if (spawn)
        p->SpawnLink.LinkAt(&spawn->Children);
    const SParticle* parent = spawn ? spawn->Owner : nullptr;

    p->Lifetime = Evaluate(def->Duration);
    p->Scale = 1.0f;
    p->Brightness = 1.0f;
    p->RateFactor = 1.0f;

    Instantiate(p->PositionValue, def->Position, p, parent);
    Instantiate(p->VelocityValue, def->Velocity, p, parent);

    const SParticleVisuals* visuals = set ? ParticleVisuals : nullptr;

    const SFlareDef& flare = def->Flare;
    if (flare.Type != 0) {
        Instantiate(p->FlareSize, flare.Size, p, parent);
        Instantiate(p->FlarePulse, flare.Pulse, p, parent);
        Instantiate(p->FlareColor, flare.Color, p, parent);
        if (flare.HasColorB)
            Instantiate(p->FlareColorB, flare.ColorB, p, parent);
        if (visuals)
            p->FlareVisual = visuals->CreateFlare(set, flare.Type, flare.HasColorB != 0, flare.Flags);
    }

    const SSequenceDef& sequence = def->Sequence;
    if (sequence.Enabled) {
        Instantiate(p->SequenceSize, sequence.Size, p, parent);
        Instantiate(p->SequenceHeightF, sequence.HeightF, p, parent);
        Instantiate(p->SequenceRotation, sequence.Rotation, p, parent);
        Instantiate(p->SequenceColor, sequence.Color, p, parent);
        Instantiate(p->SequenceAlpha, sequence.Alpha, p, parent);
        // All three are drawn whether or not the set supplies the sprite,
        // so that the particle's random draws do not depend on the set.
        int32_t id = WholePart(Evaluate(sequence.Type), -1, 1 << 20);
        float frameRate = Evaluate(sequence.Fps);
        float startFrame = Evaluate(sequence.StartFrame);
        // A frame rate of 0 from the file starts at the first frame.
        float offset = frameRate != 0 ? startFrame / frameRate : 0.0f;
        p->SequenceTimeOffset = std::isfinite(offset) ? offset : 0.0f;
        if (visuals)
            p->SequenceVisual = visuals->CreateSprite(set, id, frameRate);
    }

    const SStripDef& strip = def->Strip;
    if (strip.Type != 0) {
        Instantiate(p->StripEndPosition, strip.EndPosition, p, parent);
        Instantiate(p->StripEndVelocity, strip.EndVelocity, p, parent);
        Instantiate(p->StripRadius, strip.Radius, p, parent);
        Instantiate(p->StripPulse, strip.Pulse, p, parent);
        Instantiate(p->StripColor, strip.Color, p, parent);
        if (strip.HasColorB)
            Instantiate(p->StripColorB, strip.ColorB, p, parent);
        if (visuals)
            p->StripVisual = visuals->CreateStrip(set, strip.Type);
    }

    const SSnakeDef& snake = def->Snake;
    if (snake.Type != 0) {
        Instantiate(p->SnakeNodeVelocity, snake.NodeVelocity, p, parent);
        Instantiate(p->SnakeStartRadius, snake.StartRadius, p, parent);
        Instantiate(p->SnakeEndRadius, snake.EndRadius, p, parent);
        Instantiate(p->SnakeColor, snake.Color, p, parent);
        if (snake.HasColorB)
            Instantiate(p->SnakeColorB, snake.ColorB, p, parent);
        if (visuals) {
            p->SnakeVisual = visuals->CreateStrip(set, snake.Type);
            if (p->SnakeVisual) {
                SSnakeSetup setup = {snake.Period, snake.Attack, snake.Sustain, snake.Decay,
                                     snake.TextureScale, snake.CrossSectCircles};
                visuals->MakeSnake(p->SnakeVisual, setup);
            }
        }
    }

    if (def->Emitters.Count > 0) {
        if (parent) {
            p->EnvMatrix = parent->EnvMatrix;
            p->Gravity = parent->Gravity;
            p->Wind = parent->Wind;
        } else {
            p->EnvMatrix = IDENTITY_MATRIX;
        }
        for (int32_t i = 0; i < def->Emitters.Count; ++i) {
            const SEmitterDef& ed = def->Emitters.Data[i];
            SEmitter* e = EmitterNodes.Take();
            if (!e)
                break;
            e->Owner = p;
            e->Def = &ed;
            if (ed.HasMaxCount)
                e->Remaining = WholePart(Evaluate(ed.MaxCount), 0, SPARTICLE_MAX_COUNT);
            if (ed.HasPeriod)
                e->TimeToNext = Interval(Evaluate(ed.Period) * p->RateFactor, SPARTICLE_MIN_PERIOD);
            if (ed.HasDistancePeriod)
                e->DistanceToNext = Interval(Evaluate(ed.DistancePeriod) * p->RateFactor * p->Scale,
                                             SPARTICLE_MIN_DISTANCE);
            if (!p->FirstEmitter)
                p->FirstEmitter = e;
            ++p->EmitterCount;
        }
    }

    p->Age = 0;
    p->Dead = 0;
    p->FirstFrame = 1;
    return p;
}

void SParticle::SetTints(const DColor& tintA, const DColor& tintB)
{
    TintA = tintA;
    TintB = tintB;
}

// ---- the frame update -------------------------------------------------------------------

void SParticle::Update(float dt)
{
    if (!(dt > 0) || Destroyed)
        return;
    Age += dt;
    Dead = Age >= Lifetime;
    if (Dead)
        return;
    if (SpawnEmitter)
        SpawnEmitter->Owner->Dead = 0;

    Apply(VelocityValue, Age, dt);
    PositionValue.Value += dt * VelocityValue.Value;
    Apply(PositionValue, Age, dt);
    const DVector position = PositionValue.Value;

    const SParticleDef& def = *Def;
    const SParticleVisuals* visuals = ParticleVisuals;
    const bool alternate = ParticleSystem && ParticleSystem->AlternateFrame;

    const SFlareDef& flare = def.Flare;
    if (flare.Type != 0) {
        Apply(FlareSize, Age, dt);
        Apply(FlarePulse, Age, dt);
        Apply(FlareColor, Age, dt);
        if (flare.HasColorB)
            Apply(FlareColorB, Age, dt);
        if (FlareVisual && visuals) {
            SFlareFrame f;
            f.Position = position;
            f.Size = FlareSize.Value * Scale;
            if (alternate)
                f.Size *= FlarePulse.Value;
            f.Color = VisualColor(FlareColor.Value, flare.HeatColor, Brightness, TintA);
            f.HasColorB = flare.HasColorB;
            f.ColorB = flare.HasColorB ? VisualColor(FlareColorB.Value, flare.HeatColorB, Brightness, TintB)
                                       : DColor{0, 0, 0, 0};
            visuals->SetFlare(FlareVisual, f);
        }
    }

    const SSequenceDef& sequence = def.Sequence;
    if (sequence.Enabled) {
        Apply(SequenceSize, Age, dt);
        Apply(SequenceHeightF, Age, dt);
        Apply(SequenceRotation, Age, dt);
        Apply(SequenceColor, Age, dt);
        Apply(SequenceAlpha, Age, dt);
        if (SequenceVisual && visuals) {
            SSpriteFrame f;
            f.Position = position;
            f.Clock = SequenceTimeOffset + Age;
            f.Size = SequenceSize.Value * Scale;
            f.Scale = SequenceHeightF.Value;
            f.Rotation = SequenceRotation.Value;
            f.Color = VisualColor(SequenceColor.Value, sequence.HeatColor, Brightness, TintB);
            f.Color.a = SequenceAlpha.Value * Brightness;
            visuals->SetSprite(SequenceVisual, f);
        }
    }

    const SStripDef& strip = def.Strip;
    if (strip.Type != 0) {
        Apply(StripEndVelocity, Age, dt);
        StripEndPosition.Value += dt * StripEndVelocity.Value;
        Apply(StripEndPosition, Age, dt);
        Apply(StripRadius, Age, dt);
        Apply(StripPulse, Age, dt);
        Apply(StripColor, Age, dt);
        if (strip.HasColorB)
            Apply(StripColorB, Age, dt);
        if (StripVisual && visuals) {
            SStripFrame f = {};
            f.Position = position;
            f.Head = StripEndPosition.Value;
            f.FirstRadius = StripRadius.Value * Scale;
            if (alternate)
                f.FirstRadius *= StripPulse.Value;
            f.Color = VisualColor(StripColor.Value, strip.HeatColor, Brightness, TintA);
            f.HasColorB = strip.HasColorB;
            if (strip.HasColorB)
                f.ColorB = VisualColor(StripColorB.Value, strip.HeatColorB, Brightness, TintB);
            visuals->SetStrip(StripVisual, f);
        }
    }

    const SSnakeDef& snake = def.Snake;
    if (snake.Type != 0) {
        Apply(SnakeNodeVelocity, Age, dt);
        Apply(SnakeStartRadius, Age, dt);
        Apply(SnakeEndRadius, Age, dt);
        Apply(SnakeColor, Age, dt);
        if (snake.HasColorB)
            Apply(SnakeColorB, Age, dt);
        if (SnakeVisual && visuals) {
            SStripFrame f = {};
            f.Position = position;
            f.Velocity = SnakeNodeVelocity.Value;
            f.FirstRadius = SnakeStartRadius.Value * Scale;
            f.SecondRadius = SnakeEndRadius.Value * Scale;
            f.Color = VisualColor(SnakeColor.Value, snake.HeatColor, Brightness, TintA);
            f.HasColorB = snake.HasColorB;
            if (snake.HasColorB)
                f.ColorB = VisualColor(SnakeColorB.Value, snake.HeatColorB, Brightness, TintB);
            visuals->SetSnake(SnakeVisual, f);
        }
    }

    if (EmitterCount > 0) {
        if (FirstFrame)
            PrevPosition = position;
        SEmitter* e = FirstEmitter;
        for (int32_t i = 0; i < EmitterCount && e; ++i, e = e->next)
            e->Update(dt);
        PrevPosition = PositionValue.Value;
    }
    FirstFrame = 0;
}

// ---- destruction ----------------------------------------------------------------------------

void SParticle::Destroy()
{
    if (Destroyed)
        return;
    Destroyed = 1;
    SParticleSystem* system = ParticleSystem;
    if (system) {
        --system->LiveCount;
        system->Live.Remove(this);
    }

    // Emitters: their children run on without them.
    SEmitter* e = FirstEmitter;
    for (int32_t i = 0; i < EmitterCount && e; ++i, e = e->next) {
        while (DLink* link = e->Children) {
            SParticle* child = reinterpret_cast<SParticle*>(reinterpret_cast<char*>(link) -
                                                            offsetof(SParticle, SpawnLink));
            link->Unlink();
            child->SpawnEmitter = nullptr;
        }
    }
    EmitterNodes.Give(FirstEmitter, EmitterCount);
    FirstEmitter = nullptr;
    EmitterCount = 0;
    SpawnLink.Unlink();
    SpawnEmitter = nullptr;

    const SParticleVisuals* visuals = ParticleVisuals;
    if (visuals) {
        if (FlareVisual)
            visuals->ReleaseFlare(FlareVisual);
        if (SequenceVisual)
            visuals->ReleaseSprite(SequenceVisual);
        if (StripVisual)
            visuals->ReleaseStrip(StripVisual);
        if (SnakeVisual)
            visuals->EndSnake(SnakeVisual);
    }
    FlareVisual = nullptr;
    SequenceVisual = nullptr;
    StripVisual = nullptr;
    SnakeVisual = nullptr;

    GiveBack(PositionValue);
    GiveBack(VelocityValue);
    GiveBack(FlareSize);
    GiveBack(FlarePulse);
    GiveBack(FlareColor);
    GiveBack(FlareColorB);
    GiveBack(SequenceSize);
    GiveBack(SequenceHeightF);
    GiveBack(SequenceRotation);
    GiveBack(SequenceColor);
    GiveBack(SequenceAlpha);
    GiveBack(StripEndPosition);
    GiveBack(StripEndVelocity);
    GiveBack(StripRadius);
    GiveBack(StripPulse);
    GiveBack(StripColor);
    GiveBack(StripColorB);
    GiveBack(SnakeNodeVelocity);
    GiveBack(SnakeStartRadius);
    GiveBack(SnakeEndRadius);
    GiveBack(SnakeColor);
    GiveBack(SnakeColorB);
    // A shell is finished for whoever still holds it.
    Dead = 1;
}

void SParticle::Release()
{
    if (--RefCount <= 0)
        Drop();
}

void SParticle::Drop()
{
    Destroy();
    ParticlePool->Free(this);
}

// ---- the system ---------------------------------------------------------------------------------

void SParticleSystem::Load()
{
    ParticleSystem = this;
    // Particles of definitions read before would outlive them.
    DestroyAll();
    Defs.Clear();
    Defs.LoadAll();
    AlternateFrame = 0;
}

void SParticleSystem::Update(float dt)
{
    if (dt > 0)
        AlternateFrame ^= 1;
    // Children created in this pass are appended and advanced in it too.
    for (SParticle* p = Live.head; p; p = p->Next)
        p->Update(dt);
    for (SParticle* p = Live.head; p;) {
        SParticle* next = p->Next;
        if (p->Dead) {
            Live.Remove(p);
            if (--p->RefCount <= 0)
                p->Drop();
            else
                p->Destroy();
        }
        p = next;
    }
}

void SParticleSystem::DestroyAll()
{
    while (SParticle* p = Live.head) {
        p->Destroy();
        if (--p->RefCount <= 0)
            ParticlePool->Free(p);
    }
    LiveCount = 0;
}

SParticleSystem::~SParticleSystem()
{
    // The particles refer to the definitions: they go first.
    SParticleSystem* current = ParticleSystem;
    ParticleSystem = this;
    DestroyAll();
    ParticleSystem = current == this ? nullptr : current;
}
