// Sound tables, music and 3D voices.
//
// SSoundSystem holds what the engine configuration defines for sound: ten
// sound groups (1..9 used), each with a fixed number of voices, and 300
// sound definitions (1..299 used).  Effects ask for sounds either once
// (Play) or every frame through a channel (SSoundChannel); requests compete
// for the voices of their definition's group by audibility, the level over
// the squared distance to the listener.  SMusic holds the music table and
// streams one looping entry at a time, fading out before the next.
//
// The tables are always read, and their errors always end the program.
// Everything that plays needs a sound output (WaveIO), and the viewer
// creates none: Init gets null, and every playing path stops at its first
// test of the output, so with no output the sound system costs one test a
// frame.  What touches the output lives in ssound_out.cpp (Windows); the
// native build, which can have no output, links ssound_null.cpp instead.
//
// Guards beyond the plain rules: a group outside 1..9 in a SOUNDS line is an
// input error; a voice count is capped at MAX_GROUP_VOICES; a later
// SOUNDGROUPS line for a group detaches every definition from the group's
// old voices before they are freed; names longer than their fields are
// input errors; a squared distance is never taken below MIN_SOUND_DISTANCE2,
// so a sound at the listener's position gives finite levels; every volume
// in hundredths of a decibel is clamped to [-10000, 0].
#pragma once

#include "dmath.h"

#include <cstdint>

struct DFile;
struct DStaticSoundBuffer;
struct DWaveStreamBuffer;
struct WaveIO;
struct SSoundDef;
struct SSoundSystem;

enum {
    SOUND_GROUPS = 10,      // groups 1..9 are used
    SOUND_DEFS = 300,       // ids 1..299
    MUSIC_DEFS = 50,        // ids 1..49
    SOUND_NAME = 52,        // file name field, terminator included
    MAX_GROUP_VOICES = 256, // a larger SOUNDGROUPS count is cut to this
    RADIO_CHANNELS = 2,
    MUSIC_FOLDER = 260,
};

// A definition's pending state, acted on by the next update.
enum { SOUND_PENDING_NONE = 0, SOUND_PENDING_START = 1, SOUND_PENDING_STOP = 2 };

// Squared distances below this (one unit) count as this: a sound at the
// listener's own position is loud, never infinite.
const float MIN_SOUND_DISTANCE2 = 1.0f;

struct SSoundVoice {
    SSoundSystem* Owner;
    uint8_t Idle;
    SSoundDef* Def;  // the definition now assigned, or null
    DVector Position;
    DVector Velocity;
    float Level;
    float Audibility;
    float PitchFactor;

    // Idle state and audibility from the voice's buffer (output only).
    void UpdateAudibility();
    // Frequency, 3D placement and volume onto the buffer (output only).
    void Apply();
};

struct SSoundGroup {
    int32_t Id;
    int32_t VoiceCount;
    SSoundVoice* Voices;

    // The voice count of a SOUNDGROUPS line (the group number has been
    // read): replaces the group's voices.
    bool ParseVoices(DFile* file, SSoundSystem* owner);
    // Frees the voices; every definition playing on one loses it first.
    void FreeVoices(SSoundSystem* owner);
};

struct SSoundDef {
    int32_t Id;  // 0 = undefined
    char FileName[SOUND_NAME];
    int32_t GroupNumber;  // 1..9
    uint8_t N;  // plain 2D sound: no position, audibility = level
    uint8_t L;  // loops
    uint8_t C;  // a channel's level falls with 500000 / distance^2
    uint8_t D;  // placed 1000 units from the listener in its direction
    uint8_t F;  // pitch independent of the time scale
    SSoundGroup* Group;
    DStaticSoundBuffer* Buffer;  // loaded on first use
    SSoundVoice* Voice;          // the voice now playing it
    int32_t Pending;

    // The rest of a SOUNDS line after its id (set by the caller): group,
    // flag word and quoted file name.
    bool Parse(DFile* file, SSoundSystem* owner);
    // Sets the flags from a flag word: C, D, F, L, N in either case.
    void SetFlags(const char* word);
};

struct SSoundChannel {
    SSoundSystem* Owner;
    SSoundChannel* prev;
    SSoundChannel* next;
    int32_t Serial;
    uint8_t Active;
    DVector Position;
    float Level;
    float PitchFactor;
    SSoundDef* Def;
    DVector LastRelative;  // last position relative to the listener

    // Requests a voice for this frame's position and level.
    void Update(float dt);
    // Back to the owner's pool; the definition is stopped.
    void Release();
};

struct SRadioChannel {
    DStaticSoundBuffer* Message;
    DStaticSoundBuffer* Noise;   // "communication\static_noise_04.wav", looping
    DStaticSoundBuffer* End[2];  // "communication\comm out.wav"
    DStaticSoundBuffer* Switch;  // "communication\radioswitch.wav"
    int32_t EndMode;
    uint8_t Start;
};

struct SSoundSystem {
    WaveIO* Output;
    uint8_t Enabled;
    float TimeScale;
    float ReferenceDistance;
    int32_t GroupMask;
    DVector ListenerPosition;
    DMatrix ListenerView;
    SSoundGroup Groups[SOUND_GROUPS];
    SSoundDef Defs[SOUND_DEFS];
    struct {
        SSoundChannel* head;
        SSoundChannel* tail;
        int count;
    } Channels;
    struct {
        SSoundChannel* head;
        int count;
    } Pool;
    int32_t ChannelCounter;
    float NoiseLevel;
    SRadioChannel Radio[RADIO_CHANNELS];
    float RadioVolume[RADIO_CHANNELS];

    SSoundSystem();
    SSoundSystem(const SSoundSystem&) = delete;
    SSoundSystem& operator=(const SSoundSystem&) = delete;
    ~SSoundSystem();

    // Output or null; true unless a radio buffer of an output fails.
    bool Init(WaveIO* output);
    void Update(float dt);
    void Shutdown();

    // The table sections, after their keyword.
    void ParseGroups(DFile* file);
    void ParseSounds(DFile* file);

    SSoundChannel* CreateChannel(int first, int last);
    SSoundVoice* Play(const DVector& position, int first, int last, float level);
    SSoundVoice* PickVoice(const DVector& position, int first, int last, float level);
    bool LoadBuffer(SSoundDef* def);
    // Distance squared to the listener, never below MIN_SOUND_DISTANCE2.
    float Distance2(const DVector& position) const;

    // The parts that need an output (ssound_out.cpp / ssound_null.cpp).
    bool InitOutput();
    void UpdateOutput(float dt);
    void ShutdownOutput();
    bool LoadOutputBuffer(SSoundDef* def);
    void FreeBuffer(DStaticSoundBuffer* buffer);
    // The application frame's single-step switch, which silences sound;
    // bound by whoever owns the frame (null: never single-stepping).
    static const bool* SingleStepSwitch;
    static bool FrameSingleStep() { return SingleStepSwitch && *SingleStepSwitch; }
};

struct SMusicDef {
    int32_t Id;
    char FileName[SOUND_NAME];
    float Level;

    // The rest of a MUSIC line after its id: level and quoted file name.
    bool Parse(DFile* file);
};

struct SMusic {
    WaveIO* Output;
    char Folder[MUSIC_FOLDER];
    float Volume;
    float FadeTime;
    uint8_t UpdateSeen;
    SMusicDef Table[MUSIC_DEFS];
    DWaveStreamBuffer* Stream;
    int32_t CurrentId;
    int32_t QueuedId;
    float FadeTotal;
    float FadeRemaining;

    SMusic();
    ~SMusic();
    void Init(WaveIO* output);
    void ParseTable(DFile* file);
    void Play(int id);
    void Update(float dt);
    void SetVolume(float x);
    void Stop();
    // Folder + the entry's file name; false when there is none or it does
    // not fit.
    bool MusicPath(char* path, size_t capacity, int id) const;
    // The stream volume that SetVolume gives now.
    int StreamVolume() const;

    // The parts that need an output (ssound_out.cpp / ssound_null.cpp).
    void OpenStream(int id);
    void ApplyStreamVolume();
    void DeleteStream();
};

// Volumes in hundredths of a decibel: trunc(range x factor) - range, clamped
// to [-10000, 0]; a factor that is not a number gives silence.
int SoundVolume(float factor, int range);
// Sets the output's volume groups 0..4 from the setting Sound_Levels.
void SetSoundGroupVolumes(WaveIO* output);
// A sound group's volume from its level setting: the range 4000, and -10000
// for a level of 0 or less.
int SoundGroupVolume(float level);
