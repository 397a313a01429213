// The particle runtime's visuals bound to the flare set: flares, animated
// sprites, strips and snakes taken from the set's pools, their public
// fields written from the particles' frame records, and given back (or, for
// a snake, set ending so that it fades out and frees itself).
//
// BindFlareSetVisuals also installs the flare set's destruction hook: a set
// that goes ends every live particle first, since particles hold its
// elements.
#include "dflares.h"
#include "sparticles.h"
#include "sparticles_flares.h"

namespace {

DFlare* CreateFlare(DFlareSet* set, int32_t type, bool hasColorB, uint32_t flags)
{
    DFlare* f = set->CreateFlare();
    if (!f)
        return nullptr;
    f->SetType(type, hasColorB);
    f->Flags = (int)flags;
    return f;
}

void SetFlare(DFlare* f, const SFlareFrame& frame)
{
    f->Position = frame.Position;
    f->Size = frame.Size;
    f->Color = frame.Color;
    if (frame.HasColorB)
        f->ColorB = frame.ColorB;
}

void ReleaseFlare(DFlare* f) { f->Release(); }

DAniSprite* CreateSprite(DFlareSet* set, int32_t aniId, float frameRate)
{
    DAniSprite* s = set->CreateAniSprite(aniId);
    if (s)
        s->SetDuration(frameRate);
    return s;
}

void SetSprite(DAniSprite* s, const SSpriteFrame& frame)
{
    s->Position = frame.Position;
    s->Clock = frame.Clock;
    s->Size = frame.Size;
    s->Scale = frame.Scale;
    s->Rotation = frame.Rotation;
    s->Color = frame.Color;
}

void ReleaseSprite(DAniSprite* s) { s->Release(); }

DStrip* CreateStrip(DFlareSet* set, int32_t aniId)
{
    DStrip* s = set->CreateStrip();
    if (s)
        s->AniId = aniId;
    return s;
}

void MakeSnake(DStrip* s, const SSnakeSetup& setup)
{
    s->SetEnvelope(setup.Period, setup.Attack, setup.Sustain, setup.Decay);
    s->TextureScale = setup.TextureScale;
    s->CrossSection = setup.CrossSectCircles;
}

void SetStrip(DStrip* s, const SStripFrame& frame)
{
    s->Position = frame.Position;
    s->HeadPosition = frame.Head;
    s->FirstRadius = frame.FirstRadius;
    s->Color = frame.Color;
    if (frame.HasColorB)
        s->ColorB = frame.ColorB;
}

void SetSnake(DStrip* s, const SStripFrame& frame)
{
    s->Position = frame.Position;
    s->Velocity = frame.Velocity;
    s->FirstRadius = frame.FirstRadius;
    s->SecondRadius = frame.SecondRadius;
    s->Color = frame.Color;
    if (frame.HasColorB)
        s->ColorB = frame.ColorB;
}

void ReleaseStrip(DStrip* s) { s->Release(); }

void EndSnake(DStrip* s) { s->Ending = 1; }

void OnFlareSetDestroyed(DFlareSet*)
{
    if (ParticleSystem)
        ParticleSystem->DestroyAll();
}

} // namespace

const SParticleVisuals FlareSetVisuals = {
    CreateFlare, SetFlare, ReleaseFlare, CreateSprite, SetSprite, ReleaseSprite,
    CreateStrip, MakeSnake, SetStrip,    SetSnake,     ReleaseStrip, EndSnake,
};

void BindFlareSetVisuals()
{
    ParticleVisuals = &FlareSetVisuals;
    FlareSetDestroyHook = OnFlareSetDestroyed;
}
