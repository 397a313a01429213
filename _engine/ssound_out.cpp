// The sound-output half of the sound system: loading the definitions'
// buffers, the radio channels, the per-frame update that starts, stops and
// places the voices, the listener, and the music streams.  Reached only with
// a WaveIO, which the viewer never creates; the native build links
// ssound_null.cpp in its place.
#include "ssound.h"

#include "dcore.h"
#include "dsettings.h"
#include "waveio.h"

#include <cmath>

namespace {

const char* const NoiseFile = "communication\\static_noise_04.wav";
const char* const EndFile = "communication\\comm out.wav";
const char* const SwitchFile = "communication\\radioswitch.wav";

D3DVECTOR ToD3D(const DVector& v) { return D3DVECTOR{v.x, v.y, v.z}; }

// A static buffer with flags 0x40000 in output group 1, or null.
DStaticSoundBuffer* LoadRadioBuffer(WaveIO* output, const char* name)
{
    // Callers own the buffer they get. A failed load deletes it, so a radio slot holds either a
    // loaded buffer or null.
    DStaticSoundBuffer* b = new DStaticSoundBuffer;
    if (!b)
        return nullptr;
    if (!b->Load(output, name, 0x40000, false)) {
        delete b;
        return nullptr;
    }
    b->SetGroup(1);
    return b;
}

// Takes the pointer by reference and nulls it, so that later tests such as !r.Message see the
// buffer as gone.
void DeleteBuffer(DStaticSoundBuffer*& b)
{
    delete b;
    b = nullptr;
}

} // namespace

// A failed load returns at once with Enabled not set here; the radio buffers loaded before it stay
// in Radio, where ShutdownOutput deletes them.
bool SSoundSystem::InitOutput()
{
    Output->SetListenerFactors(0.001f, 1.0f, 1.0f);
    TimeScale = 1.0f;
    ReferenceDistance = 2000.0f;
    for (int i = 0; i < RADIO_CHANNELS; ++i) {
        SRadioChannel& r = Radio[i];
        if (!(r.Noise = LoadRadioBuffer(Output, NoiseFile)))
            return false;
        for (int e = 0; e < 2; ++e)
            if (!(r.End[e] = LoadRadioBuffer(Output, EndFile)))
                return false;
        if (!(r.Switch = LoadRadioBuffer(Output, SwitchFile)))
            return false;
    }
    Enabled = 1;
    GroupMask = -1;
    return true;
}

bool SSoundSystem::LoadOutputBuffer(SSoundDef* def)
{
    DStaticSoundBuffer* b = new DStaticSoundBuffer;
    if (!b)
        return false;
    // The two flag words differ by 0x10, present only for definitions that Apply places in 3D.
    if (!b->Load(Output, def->FileName, def->N ? 0x40020 : 0x40030, false)) {
        delete b;
        return false;
    }
    // Output groups follow Sound_Levels by index: 0 for ordinary sounds, 1 for radio, 2 for
    // definitions of sound group 8, 3 for music.
    b->SetGroup(def->GroupNumber == 8 ? 2 : 0);
    def->Buffer = b;
    return true;
}

void SSoundSystem::FreeBuffer(DStaticSoundBuffer* buffer)
{
    delete buffer;
}

void SSoundSystem::ShutdownOutput()
{
    for (int i = 0; i < RADIO_CHANNELS; ++i) {
        SRadioChannel& r = Radio[i];
        DeleteBuffer(r.Message);
        DeleteBuffer(r.Noise);
        DeleteBuffer(r.End[0]);
        DeleteBuffer(r.End[1]);
        DeleteBuffer(r.Switch);
    }
    // This only leaves a mark; the Stop call itself is in step 4 of UpdateOutput.
    for (SSoundChannel* c = Channels.head; c; c = c->next)
        if (c->Def)
            c->Def->Pending = SOUND_PENDING_STOP;
}

void SSoundSystem::UpdateOutput(float dt)
{
    // 1. Radio messages, their noise and their end sounds.
    for (int i = 0; i < RADIO_CHANNELS; ++i) {
        SRadioChannel& r = Radio[i];
        // Enabled holds back channel 0 only; channel 1 plays its messages either way.
        if ((i == 0 && !Enabled) || !r.Message)
            continue;
        // The frame that starts a message does not test IsPlaying, so a message still waiting to
        // start is not taken for a finished one.
        if (r.Start) {
            r.Message->Play();
            if (r.EndMode == 1 && r.Noise)
                r.Noise->PlayLooping();
            r.Start = 0;
        } else if (!r.Message->IsPlaying()) {
            DStaticSoundBuffer* end = r.EndMode == 1 ? r.Switch : r.End[1];
            if (end)
                end->Play();
            // With the message gone, the test at the top of the loop skips this channel next
            // frame, so the end sound plays once.
            DeleteBuffer(r.Message);
            if (r.Noise)
                r.Noise->Stop();
        }
    }
    // 2. Radio volumes.
    if (Radio[0].Noise) {
        // The power lifts low levels: a NoiseLevel of 0.1 becomes about 0.50, which at RadioVolume
        // 1 gives a factor of 0.476 and a volume of -1572.
        float noise = NoiseLevel > 0 ? std::pow(NoiseLevel, 0.3f) : 0.0f;
        Radio[0].Noise->SetVolume(SoundVolume(noise * RadioVolume[0] * 0.95f, 3000));
    }
    if (Radio[1].Message) {
        // Channel 1 drops to 0.6 of its usual factor while channel 0 has a message: at RadioVolume
        // 1, from about -435 to about -1461. A message deleted in step 1 no longer counts here.
        int g = SoundVolume(RadioVolume[1] * (Radio[0].Message ? 0.513f : 0.855f), 3000);
        Radio[1].Message->SetVolume(g);
        if (Radio[1].Switch)
            Radio[1].Switch->SetVolume(g);
        for (int e = 0; e < 2; ++e)
            if (Radio[1].End[e])
                Radio[1].End[e]->SetVolume(g);
    }
    if (!Enabled)
        return;

    // 3. Channel requests.
    for (int g = 1; g < SOUND_GROUPS; ++g)
        for (int v = 0; v < Groups[g].VoiceCount; ++v)
            Groups[g].Voices[v].Audibility = 0;
    // Must follow the zeroing, so that requests do not meet audibilities left by the last update,
    // and precede step 4, which uses up the Pending marks.
    for (SSoundChannel* c = Channels.head; c; c = c->next)
        c->Update(dt);

    // 4. Starts and stops.
    for (int i = 1; i < SOUND_DEFS; ++i) {
        SSoundDef& d = Defs[i];
        if (d.Pending == SOUND_PENDING_START && d.Buffer) {
            // Pitch, place and volume go onto the buffer before it plays, so the sound does not
            // begin with the settings of an earlier use.
            if (d.Voice)
                d.Voice->Apply();
            if (d.L) {
                d.Buffer->PlayLooping();
            } else {
                // A one-shot begins again from its start even when an earlier play is still under
                // way; a loop is not rewound.
                d.Buffer->Rewind();
                d.Buffer->Play();
            }
        } else if (d.Pending == SOUND_PENDING_STOP && d.Buffer) {
            d.Buffer->Stop();
        }
        // Cleared even when there was no buffer to act on, so such a request is dropped and not
        // retried.
        d.Pending = SOUND_PENDING_NONE;
    }

    // 5. Which voices are free again.
    for (int g = 1; g < SOUND_GROUPS; ++g)
        for (int v = 0; v < Groups[g].VoiceCount; ++v)
            Groups[g].Voices[v].UpdateAudibility();

    // 6. The listener.
    bool zero = true;
    // An all-zero view matrix has no inverse, so the identity takes its place.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (ListenerView.m[r][c] != 0)
                zero = false;
    DMatrix inverse = zero ? IDENTITY_MATRIX : InverseMatrix(ListenerView);
    // The inverse view takes a point one unit up or ahead of the eye into the world; subtracting
    // the listener's position leaves the direction. An unrotated listener at (100,0,0) gets ahead
    // (100,0,1) and front (0,0,1). ListenerPosition must therefore be the eye point of
    // ListenerView.
    DVector4 up = Transform(DVector{0, 1, 0}, inverse);
    DVector4 ahead = Transform(DVector{0, 0, 1}, inverse);
    const DVector& p = ListenerPosition;
    DVector top = {up.x - p.x, up.y - p.y, up.z - p.z};
    DVector front = {ahead.x - p.x, ahead.y - p.y, ahead.z - p.z};
    Output->SetListener(ToD3D(p), ToD3D(front), ToD3D(top), D3DVECTOR{0, 0, 0});
    Output->CommitListener();
}

void SSoundVoice::UpdateAudibility()
{
    SSoundSystem* s = Owner;
    float scale = s->TimeScale > 0 ? s->TimeScale : 1.0f;
    // A one-shot frees its voice after two seconds of play even if its buffer runs on. The limit
    // stretches with slow time: at TimeScale 0.5 it is 4 seconds. A scale of 0 or less counts as
    // 1, which avoids dividing by zero.
    Idle = !Def || !Def->Buffer || !Def->Buffer->IsPlaying() ||
           (!Def->L && Def->Buffer->GetPlayTime() >= 2.0f / scale);
    if (!Def)
        Audibility = 0;
    else if (Def->N)
        Audibility = Level;
    else
        Audibility = Level / s->Distance2(Position);
}

void SSoundVoice::Apply()
{
    SSoundSystem* s = Owner;
    DStaticSoundBuffer* b = Def ? Def->Buffer : nullptr;
    if (!b)
        return;
    float frequency = PitchFactor * (Def->F ? 1.0f : s->TimeScale) * (float)b->Format.nSamplesPerSec;
    // A frequency that is not a number fails the self-comparison, and 1e9 or more would near or
    // pass the range of int; both become 0 before the cast.
    b->SetFrequency(frequency == frequency && frequency < 1e9f ? (int)frequency : 0);
    if (!Def->N) {
        b->SetDistances(s->ReferenceDistance, 1e9f);
        DVector at = Position;
        // Keeps the direction but fixes the distance: with the listener at the origin, a sound at
        // (0,0,4000) gets k = 0.25 and plays from (0,0,1000). Position itself is unchanged, so
        // UpdateAudibility still uses the real distance.
        if (Def->D) {
            const DVector& l = s->ListenerPosition;
            DVector d = {Position.x - l.x, Position.y - l.y, Position.z - l.z};
            float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // At the listener's own position the sound stays there.
            float k = length > 1e-6f ? 1000.0f / length : 0.0f;
            at = DVector{l.x + d.x * k, l.y + d.y * k, l.z + d.z * k};
        }
        b->SetPosition(ToD3D(at));
        b->SetVelocity(ToD3D(Velocity));
    }
    b->SetVolume(SoundVolume(Level, 3000));
}

// Overwrites Stream without deleting it, so an open stream must go through DeleteStream first. On
// failure Stream keeps its value.
void SMusic::OpenStream(int id)
{
    char path[MUSIC_FOLDER];
    if (!MusicPath(path, sizeof path, id))
        return;  // an over-long path fails the open
    DWaveStreamBuffer* stream = new DWaveStreamBuffer;
    if (!stream)
        return;
    // The output's own folder would go in front of the music path.
    char folder[sizeof Output->Folder];
    DStrCopy(folder, sizeof folder, Output->Folder);
    Output->Folder[0] = 0;
    bool ok = stream->Open(Output, path, true, 0);
    // Restored before the result is tested, so a failed open does not leave later loads without
    // their folder.
    DStrCopy(Output->Folder, sizeof Output->Folder, folder);
    if (!ok) {
        delete stream;
        return;
    }
    Stream = stream;
    Stream->SetGroup(3);
    // Comes after Stream is set, because ApplyStreamVolume skips a null stream, and before play,
    // so that the music starts at the right volume.
    SetVolume(Volume);
    Stream->PlayLooping();
}

void SMusic::ApplyStreamVolume()
{
    if (Stream)
        Stream->SetVolume(StreamVolume());
}

void SMusic::DeleteStream()
{
    delete Stream;
    Stream = nullptr;
}

void SetSoundGroupVolumes(WaveIO* output)
{
    for (int i = 0; i < DSettings::SOUND_LEVELS; ++i)
        output->SetGroupVolume(SoundGroupVolume(Settings.Sound_Levels[i]), i);
}
