// The sound system on a sound output made of small fakes of the DirectSound
// interfaces (the programs never make one): the radio buffers of Init, a
// one-shot sound started by the update with its volume and frequency, 3D
// placement (also at the listener's own position), the output groups, the
// single-step switch, and the music path with the output's folder left out
// of it.
#include "dsettings.h"
#include "hsfiles.h"
#include "hstest.h"
#include "ssound.h"
#include "waveio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// One object plays the three interfaces of a DirectSound buffer. It makes no sound: the setters
// store their values, and Play, Stop and SetCurrentPosition add a word to Calls, so a test can
// check both the values and the order. Methods that answer E_NOTIMPL have no behaviour here.
struct FakeBuffer : IDirectSoundBuffer8, IDirectSound3DBuffer, IDirectSoundNotify {
    virtual ~FakeBuffer() {}
    std::vector<std::string> Calls;
    std::vector<uint8_t> Bytes;
    DSBUFFERDESC Desc = {};
    // 1 lies outside DirectSound's range of -10000 to 0, so a volume that was never set cannot
    // pass for an expected one.
    LONG Volume = 1;
    DWORD Frequency = 0;
    D3DVECTOR Position = {}, Velocity = {};
    D3DVALUE MinDistance = 0, MaxDistance = 0;
    LONG Refs = 1;
    bool Playing = false;

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override
    {
        // Each base class sits at its own address inside the object, so the cast has to name the
        // interface that was asked for. The plain buffer id can share the answer of version 8,
        // because IDirectSoundBuffer8 derives from IDirectSoundBuffer.
        if (IsEqualGUID(riid, IID_IDirectSoundBuffer8) || IsEqualGUID(riid, IID_IDirectSoundBuffer)) {
            *out = (IDirectSoundBuffer8*)this;
        } else if (IsEqualGUID(riid, IID_IDirectSound3DBuffer)) {
            *out = (IDirectSound3DBuffer*)this;
        } else if (IsEqualGUID(riid, IID_IDirectSoundNotify)) {
            *out = (IDirectSoundNotify*)this;
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        Refs++;
        return S_OK;
    }
    ULONG WINAPI AddRef() override { return (ULONG)++Refs; }
    // The count is kept but nothing is deleted at zero. FakeSound owns the buffers, so a test may
    // still look at one after the sound system has released it.
    ULONG WINAPI Release() override { return (ULONG)--Refs; }
    // IDirectSoundBuffer8
    HRESULT WINAPI GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
    HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        *play = 0;
        if (write)
            *write = 0;
        return S_OK;
    }
    HRESULT WINAPI GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetVolume(LPLONG v) override { *v = Volume; return S_OK; }
    HRESULT WINAPI GetPan(LPLONG) override { return E_NOTIMPL; }
    HRESULT WINAPI GetFrequency(LPDWORD f) override { *f = Frequency; return S_OK; }
    HRESULT WINAPI GetStatus(LPDWORD s) override { *s = Playing ? DSBSTATUS_PLAYING : 0; return S_OK; }
    HRESULT WINAPI Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
    HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2, DWORD) override
    {
        // The sum is made in 64 bits because offset + bytes could wrap around in a DWORD and pass
        // the check.
        if ((uint64_t)offset + bytes > Bytes.size())
            return DSERR_INVALIDPARAM;
        *p1 = Bytes.data() + offset;
        *n1 = bytes;
        // A real buffer may hand out a second region when the lock runs past the end. Here such a
        // lock has been refused already, so the first region is the whole of it.
        if (p2)
            *p2 = nullptr;
        if (n2)
            *n2 = 0;
        return S_OK;
    }
    HRESULT WINAPI Play(DWORD, DWORD, DWORD flags) override
    {
        // The looping flag decides the recorded word, so a test can tell a loop from a one-shot.
        Calls.push_back(flags & DSBPLAY_LOOPING ? "loop" : "play");
        Playing = true;
        return S_OK;
    }
    HRESULT WINAPI SetCurrentPosition(DWORD) override
    {
        Calls.push_back("rewind");
        return S_OK;
    }
    HRESULT WINAPI SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
    HRESULT WINAPI SetVolume(LONG v) override { Volume = v; return S_OK; }
    HRESULT WINAPI SetPan(LONG) override { return S_OK; }
    HRESULT WINAPI SetFrequency(DWORD f) override { Frequency = f; return S_OK; }
    HRESULT WINAPI Stop() override
    {
        Calls.push_back("stop");
        // GetStatus reports this flag. A fake never reaches the end of its samples, so it counts
        // as playing until Stop is called.
        Playing = false;
        return S_OK;
    }
    HRESULT WINAPI Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return S_OK; }
    HRESULT WINAPI Restore() override { return E_NOTIMPL; }
    HRESULT WINAPI SetFX(DWORD, LPDSEFFECTDESC, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI AcquireResources(DWORD, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID*) override { return E_NOTIMPL; }
    // IDirectSound3DBuffer
    HRESULT WINAPI GetAllParameters(LPDS3DBUFFER) override { return E_NOTIMPL; }
    HRESULT WINAPI GetConeAngles(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetConeOrientation(LPD3DVECTOR) override { return E_NOTIMPL; }
    HRESULT WINAPI GetConeOutsideVolume(LPLONG) override { return E_NOTIMPL; }
    HRESULT WINAPI GetMaxDistance(LPD3DVALUE) override { return E_NOTIMPL; }
    HRESULT WINAPI GetMinDistance(LPD3DVALUE) override { return E_NOTIMPL; }
    HRESULT WINAPI GetMode(LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetPosition(LPD3DVECTOR) override { return E_NOTIMPL; }
    HRESULT WINAPI GetVelocity(LPD3DVECTOR) override { return E_NOTIMPL; }
    HRESULT WINAPI SetAllParameters(LPCDS3DBUFFER, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetConeAngles(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetConeOrientation(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetConeOutsideVolume(LONG, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetMaxDistance(D3DVALUE d, DWORD) override { MaxDistance = d; return S_OK; }
    HRESULT WINAPI SetMinDistance(D3DVALUE d, DWORD) override { MinDistance = d; return S_OK; }
    HRESULT WINAPI SetMode(DWORD, DWORD) override { return S_OK; }
    HRESULT WINAPI SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) override
    {
        Position = D3DVECTOR{x, y, z};
        return S_OK;
    }
    HRESULT WINAPI SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) override
    {
        Velocity = D3DVECTOR{x, y, z};
        return S_OK;
    }
    // IDirectSoundNotify (the music stream)
    HRESULT WINAPI SetNotificationPositions(DWORD, LPCDSBPOSITIONNOTIFY) override { return S_OK; }
};

// Stands in for the DirectSound device and keeps the buffers in the order they were made, so the
// latest is Made.back(). It owns them and deletes them in its destructor, so it has to outlive
// whatever still holds a buffer.
struct FakeSound : IDirectSound8 {
    std::vector<FakeBuffer*> Made;
    ~FakeSound()
    {
        for (FakeBuffer* b : Made)
            delete b;
    }
    HRESULT WINAPI QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The object is a member of the fixture and not on the heap, so the counts are fixed values
    // and Release frees nothing.
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER out, IUnknown*) override
    {
        FakeBuffer* b = new FakeBuffer;
        // This copies the structure alone: the format pointer inside it still refers to the
        // caller's data and may not be valid later.
        b->Desc = *desc;
        b->Bytes.assign(desc->dwBufferBytes, 0);
        Made.push_back(b);
        *out = (IDirectSoundBuffer*)(IDirectSoundBuffer8*)b;
        return S_OK;
    }
    HRESULT WINAPI GetCaps(LPDSCAPS) override { return E_NOTIMPL; }
    HRESULT WINAPI DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override { return E_NOTIMPL; }
    HRESULT WINAPI SetCooperativeLevel(HWND, DWORD) override { return S_OK; }
    HRESULT WINAPI Compact() override { return S_OK; }
    HRESULT WINAPI GetSpeakerConfig(LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI Initialize(LPCGUID) override { return S_OK; }
    HRESULT WINAPI VerifyCertification(LPDWORD) override { return E_NOTIMPL; }
};

// Writes the low byte first, as RIFF files need it, whatever the byte order of the machine: 8000
// is 0x1F40 and becomes 40 1F 00 00.
void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s += (char)(v >> (8 * i));
}
void Put16(std::string& s, uint16_t v)
{
    s += (char)v;
    s += (char)(v >> 8);
}
// 8 kHz mono 8-bit PCM, 1000 samples.
std::string Wav()
{
    std::string fmt;
    // The sixteen bytes are format 1 for PCM, one channel, 8000 samples and 8000 bytes a second,
    // one byte per sample frame and 8 bits per sample. The two rates agree because a frame is a
    // single byte.
    Put16(fmt, 1);
    Put16(fmt, 1);
    Put32(fmt, 8000);
    Put32(fmt, 8000);
    Put16(fmt, 1);
    Put16(fmt, 8);
    std::string body = "WAVEfmt ";
    Put32(body, (uint32_t)fmt.size());
    body += fmt + "data";
    Put32(body, 1000);
    // 8-bit samples are unsigned, so 0x80 is the middle of the range and means silence.
    body += std::string(1000, (char)0x80);
    std::string file = "RIFF";
    // The RIFF size counts what follows the size field: 8 + 4 + 16 + 4 + 4 + 1000 = 1036 bytes, in
    // a file of 1044.
    Put32(file, (uint32_t)body.size());
    return file + body;
}

// Sets up a WaveIO on the fake device and a scratch folder served as the global FileSystem, so
// loading runs on real files while playing ends in the fakes. Sound is declared first and
// therefore destroyed last, after the members that use its buffers.
struct Output : ::testing::Test {
    FakeSound Sound;
    WaveIO* Out = nullptr;
    std::string Folder;
    std::unique_ptr<SSoundSystem> S{new SSoundSystem};
    int SavedEnabled = 0;

    void SetUp() override
    {
        // The closing backslash is needed because file names are appended to Folder directly.
        Folder = HsScratchFolder("ssoundout") + "\\";
        FileSystem = HsLooseFileSystem(Folder);
        ASSERT_TRUE(FileSystem);
        Out = new WaveIO;
        Out->DSound = &Sound;
        Out->ApplyMode = DS3D_IMMEDIATE;
        DStrCopy(Out->Folder, sizeof Out->Folder, Folder.c_str());
        // Settings is global, so the value found here is put back in TearDown for the tests that
        // run later in the same program.
        SavedEnabled = Settings.Sound_Enabled;
        Settings.Sound_Enabled = 1;
    }
    void TearDown() override
    {
        // The order matters: the system lets go of its buffers while the output and the fake
        // device still exist.
        S->Shutdown();
        S.reset();
        // The switch is static and may still point at a local variable of the test that has just
        // ended.
        SSoundSystem::SingleStepSwitch = nullptr;
        Settings.Sound_Enabled = SavedEnabled;
        // The fake device belongs to the fixture, so it is taken out before Release, which then
        // has no device to act on.
        Out->DSound = nullptr;
        Out->Release();
        delete Out;
        delete FileSystem;
        FileSystem = nullptr;
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(HsWriteFile(Folder + name, bytes));
    }
    // Init fails without these three files, so a test that needs a working system has to call this
    // first.
    void RadioFiles()
    {
        OsCreateFolder((Folder + "communication").c_str());
        for (const char* n : {"static_noise_04.wav", "comm out.wav", "radioswitch.wav"})
            Write(std::string("communication\\") + n, Wav());
    }
    // Sets the file name but no buffer, so the system has to load the file itself when the sound
    // is first wanted.
    void Define(int id, int group, const char* flags, const char* file)
    {
        SSoundDef& d = S->Defs[id];
        d.Id = id;
        d.GroupNumber = group;
        d.Group = &S->Groups[group];
        d.SetFlags(flags);
        DStrCopy(d.FileName, sizeof d.FileName, file);
    }
    // Builds the voices by hand in the state a pick needs: owned by S and idle. The pitch factor
    // has to be 1, since a zero would spoil the frequencies the tests compare. The group takes
    // over the array.
    void Voices(int group, int n)
    {
        S->Groups[group].Id = group;
        S->Groups[group].Voices = new SSoundVoice[n];
        S->Groups[group].VoiceCount = n;
        for (int i = 0; i < n; ++i) {
            S->Groups[group].Voices[i].Owner = S.get();
            S->Groups[group].Voices[i].Idle = 1;
            S->Groups[group].Voices[i].PitchFactor = 1.0f;
        }
    }
    FakeBuffer* FakeOf(DStaticSoundBuffer* b)
    {
        // The fake is cast to the buffer interface before the comparison, as its other bases lie
        // at different addresses. Null means that the buffer was not made by this device.
        for (FakeBuffer* f : Sound.Made)
            if ((IDirectSoundBuffer8*)f == b->DSBuffer)
                return f;
        return nullptr;
    }
};

} // namespace

TEST_F(Output, InitLoadsTheRadioBuffers)
{
    // The failed Init is followed by Shutdown and a new system, so the second attempt does not
    // build on a half-finished first one. The fake device stays the same, so the count of eight
    // below covers both attempts.
    EXPECT_FALSE(S->Init(Out));  // no radio files
    S->Shutdown();
    S.reset(new SSoundSystem);
    RadioFiles();
    ASSERT_TRUE(S->Init(Out));
    EXPECT_TRUE(S->Enabled);
    EXPECT_EQ(S->GroupMask, -1);
    EXPECT_EQ(Sound.Made.size(), 8u);
    for (int i = 0; i < RADIO_CHANNELS; ++i) {
        ASSERT_TRUE(S->Radio[i].Noise && S->Radio[i].End[0] && S->Radio[i].End[1] && S->Radio[i].Switch);
        EXPECT_EQ(S->Radio[i].Noise->Group, 1);
    }
}

// Play chooses the voice and loads the file, but the start itself is left to Update. The fake
// shows this by having no calls in between.
TEST_F(Output, OneShotStartsOnTheUpdate)
{
    RadioFiles();
    ASSERT_TRUE(S->Init(Out));
    Write("plain.wav", Wav());
    Define(4, 1, "n", "plain.wav");
    Voices(1, 2);
    SSoundVoice* v = S->Play(DVector{0, 0, 5}, 4, 4, 0.5f);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(S->Defs[4].Buffer, nullptr);
    EXPECT_EQ(S->Defs[4].Buffer->Group, 0);
    FakeBuffer* f = FakeOf(S->Defs[4].Buffer);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Calls.empty());  // nothing plays before the update
    S->Update(0.02f);
    // The rewind must come before the play, or a sound used a second time would begin where it
    // last stopped.
    EXPECT_EQ(f->Calls, (std::vector<std::string>{"rewind", "play"}));
    // Level 0.5 over a range of 3000 gives (0.5 - 1) * 3000 = -1500. The distance of 5 plays no
    // part for a sound flagged n, and for the same reason the audibility below stays 0.5.
    EXPECT_EQ(f->Volume, -1500);
    EXPECT_EQ(f->Frequency, 8000u);
    EXPECT_EQ(S->Defs[4].Pending, SOUND_PENDING_NONE);
    EXPECT_FALSE(v->Idle);  // still playing
    EXPECT_FLOAT_EQ(v->Audibility, 0.5f);
    // The single-step switch silences the update.
    bool single = true;
    SSoundSystem::SingleStepSwitch = &single;
    EXPECT_EQ(S->Play(DVector{0, 0, 5}, 4, 4, 0.5f), nullptr);
    f->Calls.clear();
    // Even with a sound still playing, an update under the switch may not touch the buffer at all.
    S->Update(0.02f);
    EXPECT_TRUE(f->Calls.empty());
}

// Compares a looping D sound with one flagged F under a time scale of 0.5. The first runs at 8000
// * 0.5 = 4000 Hz; the second keeps 8000 Hz.
TEST_F(Output, PlacementInThreeDimensions)
{
    RadioFiles();
    ASSERT_TRUE(S->Init(Out));
    Write("d.wav", Wav());
    Write("other.wav", Wav());
    Define(5, 8, "dl", "d.wav");
    Define(6, 2, "f", "other.wav");
    Voices(8, 1);
    Voices(2, 1);
    S->ListenerPosition = DVector{10, 0, 0};
    S->TimeScale = 0.5f;
    // A D sound at the listener's own position stays finite.
    ASSERT_NE(S->PickVoice(DVector{10, 0, 0}, 5, 5, 1.0f), nullptr);
    ASSERT_NE(S->PickVoice(DVector{10, 0, 20}, 6, 6, 1.0f), nullptr);
    S->Update(0.02f);
    FakeBuffer* d = FakeOf(S->Defs[5].Buffer);
    FakeBuffer* other = FakeOf(S->Defs[6].Buffer);
    ASSERT_TRUE(d && other);
    EXPECT_EQ(S->Defs[5].Buffer->Group, 2);  // sound group 8
    EXPECT_EQ(d->Calls, (std::vector<std::string>{"loop"}));
    // The exact place does not matter when sound and listener coincide; it just has to be a number
    // that DirectSound can take.
    EXPECT_TRUE(std::isfinite(d->Position.x) && std::isfinite(d->Position.y) && std::isfinite(d->Position.z));
    EXPECT_FLOAT_EQ(d->MinDistance, 2000.0f);
    EXPECT_FLOAT_EQ(d->MaxDistance, 1e9f);
    EXPECT_EQ(d->Frequency, 4000u);  // the time scale
    // F keeps the pitch; the position is the sound's own.
    EXPECT_EQ(other->Frequency, 8000u);
    EXPECT_FLOAT_EQ(other->Position.z, 20.0f);

    // D places a distant sound 1000 units out in its direction.
    S->Defs[5].Voice->Audibility = 0;
    // The group's one voice already belongs to this looping sound, so the pick moves the sound
    // instead of being refused as busy. The audibility was cleared by hand above, as at the start
    // of a frame.
    ASSERT_NE(S->PickVoice(DVector{10, 300, 0}, 5, 0, 1.0f), nullptr);
    S->Update(0.02f);
    EXPECT_FLOAT_EQ(d->Position.x, 10.0f);
    // The offset from the listener is (0, 300, 0), whose direction is (0, 1, 0). A thousand units
    // that way from (10, 0, 0) is (10, 1000, 0), so the real distance of 300 does not show in the
    // position.
    EXPECT_FLOAT_EQ(d->Position.y, 1000.0f);
}

// The file lies in the music folder directly below the root of the file system. Were the output's
// own folder put in front as well, the name would not be found, so a stream that opens proves that
// it was left out.
TEST_F(Output, MusicPathLeavesTheSoundFolderOut)
{
    OsCreateFolder((Folder + "music").c_str());
    Write("music\\theme.wav", Wav());
    std::unique_ptr<SMusic> m(new SMusic);
    m->Init(Out);
    DStrCopy(m->Folder, sizeof m->Folder, "music\\");
    m->Table[1].Id = 1;
    m->Table[1].Level = 0.5f;
    DStrCopy(m->Table[1].FileName, sizeof m->Table[1].FileName, "theme.wav");
    m->Play(1);
    ASSERT_NE(m->Stream, nullptr);
    // The output is shared with the sound effects, so its folder must read as before once Play
    // returns.
    EXPECT_STREQ(Out->Folder, Folder.c_str());  // restored
    EXPECT_EQ(m->Stream->Group, 3);
    FakeBuffer* f = Sound.Made.back();
    // The table level of 0.5 over the music range of 7000 gives -3500.
    EXPECT_EQ(f->Volume, -3500);
    EXPECT_EQ(f->Calls.back(), "loop");
    // An over-long path fails the open: no stream, no buffer.
    std::string folder(MUSIC_FOLDER - 4, 'x');
    DStrCopy(m->Folder, sizeof m->Folder, folder.c_str());
    size_t made = Sound.Made.size();
    // The folder and the nine characters of the name come to MUSIC_FOLDER + 5. The earlier stream
    // must be gone even though no new one opens, and the unchanged count shows that the path is
    // refused before a buffer is asked for.
    m->Play(1);
    EXPECT_EQ(m->Stream, nullptr);
    EXPECT_EQ(Sound.Made.size(), made);
    // Stopping without a stream has to be harmless. m is a local and is destroyed before TearDown
    // releases the output it was given.
    m->Stop();
}
