// Sound tables, the voice choice and the effect channels: the part of the
// sound system that needs no sound output.
//
// Table grammar (keywords caseless; lines are read while the next token is
// an integer; the first other token must close the section):
//   SOUNDGROUPS { group voices } SOUNDGROUPS
//   SOUNDS      { id group flags "file" } (SOUNDS | END)
//   MUSIC       { id level "file" } (MUSIC | END)
// Every error ends the program through DFile::InputError.
//
// The voice choice (PickVoice) is what decides which requests are heard
// when more sounds want to play than a group has voices: an idle voice is
// taken at random, else the quietest voice is stolen, but by a 3D sound
// only when it is at least twice as audible.
#include "ssound.h"

#include "dcore.h"
#include "dfile.h"
#include "dsettings.h"

#include <cmath>
#include <cstring>

namespace {

// The kind of the next token, which is left unread.
int PeekToken(DFile* file, char* word, uint32_t capacity)
{
    int kind = file->NextToken(word, false, capacity);
    // At the end of the file no token was taken, so there is none to put back.
    if (kind != DFile::TOKEN_END)
        file->UnreadToken();
    return kind;
}

// Reads the token that ends a table section: `keyword`, or also "END" when
// `endAccepted`.  Anything else (the end of the file too) is an input error.
void ExpectSectionEnd(DFile* file, const char* keyword, bool endAccepted)
{
    char word[104];
    int kind = file->NextToken(word, false, sizeof word);
    if (kind == DFile::TOKEN_IDENTIFIER &&
        (DStrICmp(word, keyword) == 0 || (endAccepted && DStrICmp(word, "END") == 0)))
        return;
    if (endAccepted)
        file->InputError("Section not closed by %s or END", keyword);
    file->InputError("Section not closed by %s", keyword);
}

// Reads a quoted file name into a field of `capacity` bytes; a longer name
// is an input error rather than a cut one that names another file.
void ReadFileName(DFile* file, char* field, size_t capacity)
{
    // Reading into a full token buffer first lets the length be checked before the copy; capacity
    // - 1 characters still fit beside the terminator.
    char text[DFile::TOKEN_BUFFER];
    file->ReadString(text, false);
    if (std::strlen(text) >= capacity)
        file->InputError("File name longer than %d characters", (int)capacity - 1);
    DStrCopy(field, capacity, text);
}

float Length2(const DVector& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

} // namespace

int SoundVolume(float factor, int range)
{
    // Only NaN differs from itself. It must be caught here because converting it to int is
    // undefined.
    if (!(factor == factor))
        return -10000;
    // Clamping as a double, before the conversion, keeps huge or infinite factors within what an
    // int can hold.
    double v = (double)range * factor;
    if (v > range)
        v = range;
    if (v < range - 10000.0)
        v = range - 10000.0;
    int volume = (int)v - range;
    return volume < -10000 ? -10000 : (volume > 0 ? 0 : volume);
}

// A zero level must be fully silent, whereas SoundVolume alone would give -4000 for it.
int SoundGroupVolume(float level)
{
    return level > 0 ? SoundVolume(level, 4000) : -10000;
}

// ---- groups and definitions -------------------------------------------------

void SSoundGroup::FreeVoices(SSoundSystem* owner)
{
    // Definitions pointing into this array must be unlinked before it is deleted, or they would
    // dangle. A start still pending becomes a stop, since no voice is left to play it.
    if (Voices && owner) {
        for (int i = 1; i < SOUND_DEFS; ++i) {
            SSoundDef& d = owner->Defs[i];
            if (d.Voice >= Voices && d.Voice < Voices + VoiceCount) {
                d.Voice = nullptr;
                if (d.Pending == SOUND_PENDING_START)
                    d.Pending = SOUND_PENDING_STOP;
            }
        }
    }
    delete[] Voices;
    Voices = nullptr;
    VoiceCount = 0;
}

bool SSoundGroup::ParseVoices(DFile* file, SSoundSystem* owner)
{
    int count = file->ReadInt(false);
    // The old voices go even when the count is zero, so a repeated group entry replaces the
    // earlier one.
    FreeVoices(owner);
    if (count <= 0)
        return true;
    if (count > MAX_GROUP_VOICES)
        count = MAX_GROUP_VOICES;
    Voices = new SSoundVoice[count];
    if (!Voices)
        return true;  // no memory: the group stays without voices
    VoiceCount = count;
    for (int i = 0; i < count; ++i) {
        Voices[i].Owner = owner;
        // Voices must begin idle, so that PickVoice can hand them out without stealing.
        Voices[i].Idle = 1;
        Voices[i].PitchFactor = 1.0f;
    }
    return true;
}

void SSoundDef::SetFlags(const char* word)
{
    for (const char* c = word; *c; ++c) {
        // Setting bit 0x20 folds upper case to lower, so N and n match alike. Other characters are
        // ignored, and flags are only ever set here.
        switch (*c | 0x20) {
        case 'c': C = 1; break;
        case 'd': D = 1; break;
        case 'f': F = 1; break;
        case 'l': L = 1; break;
        case 'n': N = 1; break;
        default: break;
        }
    }
}

bool SSoundDef::Parse(DFile* file, SSoundSystem* owner)
{
    int group = file->ReadInt(false);
    if (group < 1 || group >= SOUND_GROUPS)
        file->InputError("Invalid sound group");
    GroupNumber = group;
    char word[104];
    int kind = file->NextToken(word, true, sizeof word);
    if (kind == DFile::TOKEN_END)
        file->InputError("Unexpected end of file");
    if (kind != DFile::TOKEN_WORD)
        file->InputError("Not a flag word");
    SetFlags(word);
    ReadFileName(file, FileName, sizeof FileName);
    Group = &owner->Groups[group];
    return true;
}

bool SMusicDef::Parse(DFile* file)
{
    Level = file->ReadFloat(false);
    ReadFileName(file, FileName, sizeof FileName);
    return true;
}

// ---- the sound system -----------------------------------------------------------

const bool* SSoundSystem::SingleStepSwitch = nullptr;

SSoundSystem::SSoundSystem()
{
    TimeScale = 1.0f;
    ReferenceDistance = 2000.0f;
    // All bits set lets every group pass the mask test in PickVoice.
    GroupMask = -1;
}

SSoundSystem::~SSoundSystem()
{
    Shutdown();
}

bool SSoundSystem::Init(WaveIO* output)
{
    Output = output;
    // Running without an output counts as success; Play then returns null and Update does nothing.
    if (!Output)
        return true;
    return InitOutput();
}

void SSoundSystem::Shutdown()
{
    if (Output)
        ShutdownOutput();
    // Channels still listed or pooled (none with an output left them).
    while (SSoundChannel* c = Channels.head) {
        // Channels are deleted directly rather than through Release, which would move them to the
        // pool.
        Channels.head = c->next;
        delete c;
    }
    Channels.tail = nullptr;
    Channels.count = 0;
    while (SSoundChannel* c = Pool.head) {
        Pool.head = c->next;
        delete c;
    }
    Pool.count = 0;
    for (int i = 0; i < SOUND_DEFS; ++i) {
        if (Defs[i].Buffer)
            FreeBuffer(Defs[i].Buffer);
        Defs[i].Buffer = nullptr;
        // With the links cleared here, FreeVoices below finds no definition to unlink.
        Defs[i].Voice = nullptr;
    }
    for (int g = 0; g < SOUND_GROUPS; ++g)
        Groups[g].FreeVoices(this);
}

void SSoundSystem::ParseGroups(DFile* file)
{
    char word[104];
    while (PeekToken(file, word, sizeof word) == DFile::TOKEN_INTEGER) {
        int group = file->ReadInt(false);
        if (group < 1 || group >= SOUND_GROUPS)
            file->InputError("Invalid sound group");
        Groups[group].Id = group;
        Groups[group].ParseVoices(file, this);
    }
    ExpectSectionEnd(file, "SOUNDGROUPS", false);
}

void SSoundSystem::ParseSounds(DFile* file)
{
    char word[104];
    while (PeekToken(file, word, sizeof word) == DFile::TOKEN_INTEGER) {
        int id = file->ReadInt(false);
        if (id < 1 || id >= SOUND_DEFS)
            file->InputError("Invalid sound ID");
        SSoundDef& d = Defs[id];
        // A nonzero Id marks an entry as taken, which is why ID 0 is refused above: it would look
        // undefined.
        if (d.Id)
            file->InputError("Sound ID already defined");
        d.Id = id;
        d.Parse(file, this);
    }
    ExpectSectionEnd(file, "SOUNDS", true);
}

// The lower bound keeps callers that divide by the result clear of zero and caps how loud a very
// near sound can get.
float SSoundSystem::Distance2(const DVector& position) const
{
    DVector d = {position.x - ListenerPosition.x, position.y - ListenerPosition.y,
                 position.z - ListenerPosition.z};
    float d2 = Length2(d);
    // A NaN position compares false and is treated like the listener's own.
    return d2 >= MIN_SOUND_DISTANCE2 ? d2 : MIN_SOUND_DISTANCE2;
}

bool SSoundSystem::LoadBuffer(SSoundDef* def)
{
    if (def->Buffer)
        return true;
    if (!Output)
        return false;
    return LoadOutputBuffer(def);
}

// Binds a voice to a definition and marks it to start, or returns null if the request loses. With
// last >= first it picks a definition from the range that is not sounding; with last < first it
// serves first itself, even while that plays.
SSoundVoice* SSoundSystem::PickVoice(const DVector& position, int first, int last, float level)
{
    if (first < 1 || first >= SOUND_DEFS)
        return nullptr;
    SSoundDef* s = &Defs[first];
    if (!s->Id || s->GroupNumber < 1 || s->GroupNumber >= SOUND_GROUPS ||
        !(GroupMask & (1 << s->GroupNumber)))
        return nullptr;
    // N and D sounds compete at their plain level; others lose audibility with the square of the
    // distance.
    float u = (s->N || s->D) ? level : level / Distance2(position);

    SSoundVoice* voice = nullptr;
    // A busy voice is kept against a quieter request; otherwise it is reused. If the definition
    // has no voice yet, the group choice below finds one.
    if (last < first) {
        // The caller asks for this definition itself (a channel).
        if (s->Voice && !s->Voice->Idle && u < s->Voice->Audibility)
            return nullptr;
        voice = s->Voice;
    } else {
        if (last >= SOUND_DEFS)
            last = SOUND_DEFS - 1;
        int n = last - first + 1;
        // The search starts at a random entry and wraps round. For 10..13, Random() = 24576 starts
        // at 13, then tries 10, 11 and 12. The 64-bit product cannot overflow.
        int j = first + (int)((int64_t)Random() * n / 32768);
        SSoundDef* found = nullptr;
        for (int k = 0; k < n; ++k, ++j) {
            if (j > last)
                j = first;
            SSoundDef* d = &Defs[j];
            if (d->Id && d->GroupNumber >= 1 && d->GroupNumber < SOUND_GROUPS &&
                (!d->Voice || d->Voice->Idle)) {
                found = d;
                break;
            }
        }
        if (!found)
            return nullptr;
        s = found;
        // Audibility is worked out again because the chosen definition may carry other flags than
        // first.
        u = (s->N || s->D) ? level : level / Distance2(position);
    }

    if (!voice) {
        SSoundGroup& g = Groups[s->GroupNumber];
        if (!g.Voices || g.VoiceCount <= 0)
            return nullptr;
        int idle = 0;
        for (int i = 0; i < g.VoiceCount; ++i)
            idle += g.Voices[i].Idle ? 1 : 0;
        if (idle) {
            // pick counts idle voices only: with three idle, Random() = 20000 gives 1, the second
            // idle one. The decrement runs only for idle voices, so busy ones are skipped.
            int pick = (int)((int64_t)Random() * idle / 32768);
            for (int i = 0; i < g.VoiceCount; ++i)
                if (g.Voices[i].Idle && pick-- == 0) {
                    voice = &g.Voices[i];
                    break;
                }
        } else {
            SSoundVoice* quietest = &g.Voices[0];
            for (int i = 1; i < g.VoiceCount; ++i)
                if (g.Voices[i].Audibility < quietest->Audibility)
                    quietest = &g.Voices[i];
            // Against a quietest voice of 0.2, a request of 0.3 fails and 0.5 wins. N sounds skip
            // the test and always steal.
            if (!s->N && !(2 * quietest->Audibility < u))
                return nullptr;
            voice = quietest;
        }
    }

    if (voice->Def != s) {
        // Loading comes before any link changes, so a failure leaves the voice with its present
        // sound.
        if (!LoadBuffer(s))
            return nullptr;
        // Voice and definition point at each other one to one, so both old partners are released
        // before the new pair is linked: the displaced sound is told to stop, and the definition's
        // former voice becomes idle.
        if (voice->Def) {
            voice->Def->Pending = SOUND_PENDING_STOP;
            voice->Def->Voice = nullptr;
        }
        if (s->Voice) {
            s->Voice->Idle = 1;
            s->Voice->Def = nullptr;
        }
        voice->Def = s;
        s->Voice = voice;
    }
    voice->Position = position;
    voice->Level = level;
    // Later requests are weighed against this stored value when they try to take the voice.
    voice->Audibility = u;
    voice->Idle = 0;
    s->Pending = SOUND_PENDING_START;
    return voice;
}

// ---- channels -----------------------------------------------------------------------

SSoundChannel* SSoundSystem::CreateChannel(int first, int last)
{
    SSoundChannel* c = Pool.head;
    if (c) {
        Pool.head = c->next;
        --Pool.count;
    } else {
        c = new SSoundChannel;
        if (!c)
            return nullptr;
    }
    // A pooled channel still carries its pool link, so everything is cleared before fields are
    // set.
    std::memset((void*)c, 0, sizeof *c);
    c->Owner = this;
    // A bad range sends the channel to the pool instead of freeing it. last below first is allowed
    // and simply means first.
    if (first < 1 || first >= SOUND_DEFS || last >= SOUND_DEFS) {
        c->next = Pool.head;
        Pool.head = c;
        ++Pool.count;
        return nullptr;
    }
    c->prev = Channels.tail;
    if (Channels.tail)
        Channels.tail->next = c;
    else
        Channels.head = c;
    Channels.tail = c;
    ++Channels.count;
    c->Serial = ++ChannelCounter;
    int id = first;
    // One definition is drawn here and kept for the channel's life. For 5..8, Random() = 16384
    // gives 7.
    if (first < last)
        id = first + (int)((int64_t)Random() * (last - first + 1) / 32768);
    c->Def = &Defs[id];
    c->Level = 1.0f;
    c->PitchFactor = 1.0f;
    c->Active = 1;
    return c;
}

void SSoundChannel::Release()
{
    // Owner is saved because the clearing below wipes it, and the pool is reached through it.
    SSoundSystem* owner = Owner;
    // Unlinking has to precede the clearing, which erases both neighbours. The head and tail
    // change only if they really point at this channel.
    if (prev)
        prev->next = next;
    else if (owner->Channels.head == this)
        owner->Channels.head = next;
    if (next)
        next->prev = prev;
    else if (owner->Channels.tail == this)
        owner->Channels.tail = prev;
    --owner->Channels.count;
    if (Def)
        Def->Pending = SOUND_PENDING_STOP;
    std::memset((void*)this, 0, sizeof *this);
    Owner = owner;
    next = owner->Pool.head;
    owner->Pool.head = this;
    ++owner->Pool.count;
}

void SSoundChannel::Update(float dt)
{
    if (!Def)
        return;
    // With C the request itself already falls with the square of the distance, before any distance
    // division in PickVoice.
    float request = Def->C ? Level * 500000.0f / Owner->Distance2(Position) : Level;
    // Passing 0 as last makes PickVoice serve this very definition, reusing its voice from update
    // to update.
    SSoundVoice* voice = Owner->PickVoice(Position, Def->Id, 0, request);
    if (voice)
        voice->PitchFactor = PitchFactor;
    if (!Def->N) {
        const DVector& l = Owner->ListenerPosition;
        // Velocity is relative to the listener: moving from 10 to 12 in 0.5 seconds gives 4.
        // LastRelative is kept even without a voice, so the next velocity spans one step.
        DVector relative = {Position.x - l.x, Position.y - l.y, Position.z - l.z};
        if (voice && dt > 0)
            voice->Velocity = DVector{(relative.x - LastRelative.x) / dt,
                                      (relative.y - LastRelative.y) / dt,
                                      (relative.z - LastRelative.z) / dt};
        LastRelative = relative;
    }
}

// ---- music ---------------------------------------------------------------------------

SMusic::SMusic()
{
    Volume = 1.0f;
    FadeTime = 2.0f;
}

SMusic::~SMusic()
{
    Stop();
}

void SMusic::ParseTable(DFile* file)
{
    char word[104];
    while (PeekToken(file, word, sizeof word) == DFile::TOKEN_INTEGER) {
        int id = file->ReadInt(false);
        if (id < 1 || id >= MUSIC_DEFS)
            file->InputError("Invalid music ID");
        SMusicDef& d = Table[id];
        if (d.Id)
            file->InputError("Music ID already defined");
        d.Id = id;
        d.Parse(file);
    }
    ExpectSectionEnd(file, "MUSIC", true);
}

bool SMusic::MusicPath(char* path, size_t capacity, int id) const
{
    if (id < 1 || id >= MUSIC_DEFS || !Table[id].FileName[0])
        return false;
    // The names are joined with nothing between them, so Folder must end in its own separator.
    return DStrCopy(path, capacity, Folder) && DStrAppend(path, capacity, Table[id].FileName);
}

void SMusic::Init(WaveIO* output)
{
    Output = output;
    FadeTime = 2.0f;
    SetVolume(1.0f);
}

// Master volume, track level and the remaining fade multiply. At full volume and level, a fade
// half done gives 0.5 and so -3500.
int SMusic::StreamVolume() const
{
    float c = Volume;
    if (CurrentId >= 1 && CurrentId < MUSIC_DEFS)
        c *= Table[CurrentId].Level;
    if (FadeRemaining > 0 && FadeTotal > 0)
        c *= FadeRemaining / FadeTotal;
    return SoundVolume(c, 7000);
}

void SMusic::SetVolume(float x)
{
    // The value is kept even with no stream open, since StreamVolume reads it later.
    Volume = x;
    if (Stream)
        ApplyStreamVolume();
}

void SMusic::Play(int id)
{
    if (!Output)
        return;
    // The old stream goes first and the fade is cleared, so the new track is not scaled down by a
    // leftover fade. An id without a file thus leaves silence.
    DeleteStream();
    FadeRemaining = 0;
    CurrentId = QueuedId = id;
    if (id < 1 || id >= MUSIC_DEFS || !Table[id].FileName[0])
        return;
    OpenStream(id);
}

void SMusic::Stop()
{
    if (Stream)
        DeleteStream();
}

void SSoundSystem::Update(float dt)
{
    if (!Output || FrameSingleStep() || !Settings.Sound_Enabled)
        return;
    UpdateOutput(dt);
}

SSoundVoice* SSoundSystem::Play(const DVector& position, int first, int last, float level)
{
    // Unlike Update, new sounds also need Enabled; clearing it does not stop Update from running.
    if (!Output || FrameSingleStep() || !Settings.Sound_Enabled || !Enabled)
        return nullptr;
    if (first < 1 || first >= SOUND_DEFS || last >= SOUND_DEFS)
        return nullptr;
    SSoundVoice* voice = PickVoice(position, first, last, level);
    if (voice) {
        // The group comes from the voice's definition because PickVoice may have chosen any in the
        // range. Groups 2 to 4 get a random pitch factor of 0.85 to 1.
        int g = voice->Def->GroupNumber;
        voice->PitchFactor = (g >= 2 && g <= 4) ? 0.85f + (float)Random() * 4.577636e-6f : 1.0f;
        voice->Velocity = DVector{0, 0, 0};
    }
    return voice;
}

void SMusic::Update(float dt)
{
    UpdateSeen = 1;
    if (!Output)
        return;
    if (!Settings.Sound_Enabled) {
        DeleteStream();
        // The short leftover fade is a restart marker: once sound is enabled again, there is no
        // stream to fade, so the queued track plays at once.
        FadeRemaining = FadeTotal = 0.01f;
        return;
    }
    if (FadeRemaining > 0) {
        // Without a stream there is nothing to fade out, so the wait is skipped.
        if (Stream) {
            FadeRemaining -= dt;
            if (FadeRemaining > 0) {
                ApplyStreamVolume();
                return;
            }
        }
        // Play zeroes FadeRemaining, so the switch happens once per fade.
        Play(QueuedId);
    }
}
