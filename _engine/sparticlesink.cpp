// The recorder of particle visuals (see sparticlesink.h).
#include "sparticlesink.h"

namespace {

// Implements the particle visuals table by writing into plain records: the recorder's own pointer
// passes as the flare set, and each record's pointer as the element handle. A create call takes a
// blank record, links it to its recorder and raises a live count; the set calls overwrite the last
// frame and count the writes. A release or end marks the record, lowers the count and, under
// Recycle, frees it for the next create, so a handle ends once and is not used afterwards.
SParticleRecorder* RecorderOf(DFlareSet* set) { return reinterpret_cast<SParticleRecorder*>(set); }

template <class Record>
Record* NewRecord(SParticleRecorder* r, SRecordList<Record>& records)
{
    // Add blanks even a reused record, so Owner has to be set on every create; the release calls
    // find the counts and the free chain through it.
    Record* rec = records.Add(r->Recycle);
    if (rec)
        rec->Owner = r;
    return rec;
}

DFlare* CreateFlare(DFlareSet* set, int32_t type, bool hasColorB, uint32_t flags)
{
    SParticleRecorder* r = RecorderOf(set);
    if (r->FailFlares)
        return nullptr;
    SRecordedFlare* f = NewRecord(r, r->Flares);
    if (!f)
        return nullptr;
    f->Type = type;
    f->HasColorB = hasColorB;
    f->Flags = flags;
    ++r->LiveFlares;
    return reinterpret_cast<DFlare*>(f);
}

void SetFlare(DFlare* flare, const SFlareFrame& frame)
{
    SRecordedFlare* f = SParticleRecorder::Of(flare);
    f->Frame = frame;
    ++f->Frames;
}

void ReleaseFlare(DFlare* flare)
{
    SRecordedFlare* f = SParticleRecorder::Of(flare);
    f->Released = 1;
    --f->Owner->LiveFlares;
    // Free only chains the record: Released stays readable until a create reuses it.
    if (f->Owner->Recycle)
        f->Owner->Flares.Free(f);
}

DAniSprite* CreateSprite(DFlareSet* set, int32_t aniId, float frameRate)
{
    SParticleRecorder* r = RecorderOf(set);
    // Ids 0 and 60 are refused before a record is taken, leaving list and count unchanged.
    if (r->FailSprites || aniId < 1 || aniId > 59)
        return nullptr;
    SRecordedSprite* s = NewRecord(r, r->Sprites);
    if (!s)
        return nullptr;
    s->AniId = aniId;
    s->FrameRate = frameRate;
    ++r->LiveSprites;
    return reinterpret_cast<DAniSprite*>(s);
}

void SetSprite(DAniSprite* sprite, const SSpriteFrame& frame)
{
    SRecordedSprite* s = SParticleRecorder::Of(sprite);
    s->Frame = frame;
    ++s->Frames;
}

void ReleaseSprite(DAniSprite* sprite)
{
    SRecordedSprite* s = SParticleRecorder::Of(sprite);
    s->Released = 1;
    --s->Owner->LiveSprites;
    if (s->Owner->Recycle)
        s->Owner->Sprites.Free(s);
}

DStrip* CreateStrip(DFlareSet* set, int32_t aniId)
{
    SParticleRecorder* r = RecorderOf(set);
    if (r->FailStrips)
        return nullptr;
    SRecordedStrip* s = NewRecord(r, r->Strips);
    if (!s)
        return nullptr;
    s->AniId = aniId;
    ++r->LiveStrips;
    return reinterpret_cast<DStrip*>(s);
}

void MakeSnake(DStrip* strip, const SSnakeSetup& setup)
{
    SRecordedStrip* s = SParticleRecorder::Of(strip);
    s->Snake = 1;
    s->Setup = setup;
}

void SetStrip(DStrip* strip, const SStripFrame& frame)
{
    SRecordedStrip* s = SParticleRecorder::Of(strip);
    s->Frame = frame;
    ++s->Frames;
}

// Shared by ReleaseStrip and EndSnake. A strip gets one of the two, as a second call would lower
// the count again and chain the record twice.
void EndStrip(SRecordedStrip* s)
{
    --s->Owner->LiveStrips;
    if (s->Owner->Recycle)
        s->Owner->Strips.Free(s);
}

void ReleaseStrip(DStrip* strip)
{
    SRecordedStrip* s = SParticleRecorder::Of(strip);
    s->Released = 1;
    EndStrip(s);
}

void EndSnake(DStrip* strip)
{
    SRecordedStrip* s = SParticleRecorder::Of(strip);
    s->Ended = 1;
    EndStrip(s);
}

} // namespace

const SParticleVisuals SParticleRecorder::Table = {
    CreateFlare, SetFlare, ReleaseFlare, CreateSprite, SetSprite, ReleaseSprite,
    CreateStrip, MakeSnake, SetStrip,    SetStrip,     ReleaseStrip, EndSnake,
};

void SParticleRecorder::Clear()
{
    Flares.Clear();
    Sprites.Clear();
    Strips.Clear();
    // The records are gone without release calls, so the counts are zeroed by hand.
    LiveFlares = LiveSprites = LiveStrips = 0;
}
