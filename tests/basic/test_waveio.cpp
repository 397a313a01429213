// The sound output on small fakes of the DirectSound interfaces: buffer
// creation flags, volume, pan and frequency clamps, static loading, and the
// stream ring with its thread (prefill, refill on notification, an empty
// looping file, stopping while the thread is inside a fill).
#include "waveio.h"

#include "dfile.h"
#include "hstest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// ---- fakes ------------------------------------------------------------------------
struct FakeBuffer : IDirectSoundBuffer8, IDirectSoundNotify {
    // Guards Calls, which the stream's own thread and the test thread both append to. Log and
    // CallsCopy take it for the whole access, and a test reads the list through CallsCopy while
    // that thread may still run.
    std::mutex M;
    std::vector<std::string> Calls;
    // Lock hands out pointers into this vector, so its size stays as CreateSoundBuffer set it; a
    // later resize would leave a locked pointer dangling.
    std::vector<uint8_t> Bytes;
    DSBUFFERDESC Desc = {};
    WAVEFORMATEX Format = {};
    // Both start at 1 rather than 0, so a test that reads 0 knows that the code under test has set
    // it.
    LONG Volume = 1, Pan = 1;
    DWORD Frequency = 0;
    std::vector<DSBPOSITIONNOTIFY> Notes;
    // Starts with the creator's reference. Reaching 0 deletes nothing: FakeSound frees its buffers
    // at the end, so a test can still inspect a buffer after it was released.
    LONG Refs = 1;
    std::atomic<int> LockDelayMs{0};
    std::atomic<int> Locks{0};

    void Log(const std::string& s)
    {
        std::lock_guard<std::mutex> g(M);
        Calls.push_back(s);
    }
    std::vector<std::string> CallsCopy()
    {
        std::lock_guard<std::mutex> g(M);
        return Calls;
    }

    // IUnknown (both bases)
    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override
    {
        // The object has two COM bases with separate vtables, so each answer casts to the base
        // asked for, which adjusts the pointer. Other interfaces, IUnknown included, are refused
        // with a null result.
        if (IsEqualGUID(riid, IID_IDirectSoundBuffer8) || IsEqualGUID(riid, IID_IDirectSoundBuffer)) {
            *out = (IDirectSoundBuffer8*)this;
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
    ULONG WINAPI Release() override
    {
        // Logged so that a test can check that the release comes after the last unlock.
        Log("release");
        return (ULONG)--Refs;
    }
    // IDirectSoundBuffer8
    HRESULT WINAPI GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
    // A fixed play position of 22050 bytes; at 8000 bytes a second the play time must come out as
    // 2.75625 s.
    HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        *play = 22050;
        if (write)
            *write = 0;
        return S_OK;
    }
    HRESULT WINAPI GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetVolume(LPLONG v) override { *v = Volume; return S_OK; }
    HRESULT WINAPI GetPan(LPLONG p) override { *p = Pan; return S_OK; }
    HRESULT WINAPI GetFrequency(LPDWORD f) override { *f = Frequency; return S_OK; }
    HRESULT WINAPI GetStatus(LPDWORD s) override { *s = DSBSTATUS_PLAYING; return S_OK; }
    HRESULT WINAPI Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
    HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2, DWORD) override
    {
        // The order matters to the threaded tests: the call is logged before the delay and counted
        // after it. While "lock 1600" is the last entry during a delay, the caller is known to be
        // inside Lock.
        Log("lock " + std::to_string(offset));
        if (int d = LockDelayMs.load())
            Sleep((DWORD)d);
        Locks++;
        // The sum is made in 64 bits so that a large offset cannot wrap round and pass. The fake
        // does not split a lock at the end of the ring either: a range that runs past the end is
        // an error, and the second part is returned empty.
        if ((uint64_t)offset + bytes > Bytes.size())
            return DSERR_INVALIDPARAM;
        *p1 = Bytes.data() + offset;
        *n1 = bytes;
        if (p2)
            *p2 = nullptr;
        if (n2)
            *n2 = 0;
        return S_OK;
    }
    HRESULT WINAPI Play(DWORD, DWORD, DWORD flags) override
    {
        Log("play " + std::to_string(flags));
        return S_OK;
    }
    HRESULT WINAPI SetCurrentPosition(DWORD p) override
    {
        Log("position " + std::to_string(p));
        return S_OK;
    }
    HRESULT WINAPI SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
    HRESULT WINAPI SetVolume(LONG v) override { Volume = v; return S_OK; }
    HRESULT WINAPI SetPan(LONG p) override { Pan = p; return S_OK; }
    HRESULT WINAPI SetFrequency(DWORD f) override { Frequency = f; return S_OK; }
    HRESULT WINAPI Stop() override
    {
        Log("stop");
        return S_OK;
    }
    HRESULT WINAPI Unlock(LPVOID, DWORD, LPVOID, DWORD) override
    {
        Log("unlock");
        return S_OK;
    }
    HRESULT WINAPI Restore() override { return E_NOTIMPL; }
    HRESULT WINAPI SetFX(DWORD, LPDSEFFECTDESC, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI AcquireResources(DWORD, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID*) override { return E_NOTIMPL; }
    // IDirectSoundNotify
    HRESULT WINAPI SetNotificationPositions(DWORD n, LPCDSBPOSITIONNOTIFY p) override
    {
        Notes.assign(p, p + n);
        return S_OK;
    }
};

// Owns every buffer it makes and deletes them in its destructor, whatever their reference counts
// say. As a fixture member it outlives TearDown, so releases made there still reach live objects.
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
    // Constant results: references to the device are not tracked, and no call sequence can destroy
    // the fake.
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER out, IUnknown*) override
    {
        FakeBuffer* b = new FakeBuffer;
        b->Desc = *desc;
        // Copied by value because the descriptor only points at the caller's format, which need
        // not outlive this call. Tests therefore read Format and not Desc.lpwfxFormat.
        b->Format = *desc->lpwfxFormat;
        b->Bytes.assign(desc->dwBufferBytes, 0xAA);  // not silence: clearing shows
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

// ---- WAV files on disk, read through the file system ---------------------------------
void Put32(std::string& s, uint32_t v)
{
    // Low byte first, as RIFF needs: 8000 is 0x1F40 and becomes 40 1F 00 00.
    for (int i = 0; i < 4; i++)
        s += (char)(v >> (8 * i));
}
void Put16(std::string& s, uint16_t v)
{
    s += (char)v;
    s += (char)(v >> 8);
}
// 8 kHz mono 8-bit PCM with a 16-byte format chunk; `declared` overrides
// the data chunk's size.
std::string Wav(const std::string& samples, int64_t declared = -1)
{
    // The fields in file order: PCM tag, channels, samples per second, bytes per second, bytes per
    // sample frame and bits per sample. At one byte a frame, byte counts and sample counts are
    // equal throughout these tests.
    std::string fmt;
    Put16(fmt, 1);
    Put16(fmt, 1);
    Put32(fmt, 8000);
    Put32(fmt, 8000);
    Put16(fmt, 1);
    Put16(fmt, 8);
    std::string body = "WAVEfmt ";
    Put32(body, (uint32_t)fmt.size());
    body += fmt + "data";
    // Only this size can be made false. Any negative `declared` means the true length, so a
    // declared size of 0 can still be written.
    Put32(body, declared >= 0 ? (uint32_t)declared : (uint32_t)samples.size());
    body += samples;
    std::string file = "RIFF";
    // The RIFF size counts what follows it, from "WAVE" on. For 1000 samples that is 8 + 4 + 16 +
    // 4 + 4 + 1000 = 1036, in a file of 1044 bytes.
    Put32(file, (uint32_t)body.size());
    return file + body;
}
std::string Ramp(size_t n)
{
    // Values run from 1 to 200 and start again, so no sample is 0 and none can be mistaken for the
    // silence that pads a stream.
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(1 + i % 200);
    return s;
}

struct SoundFixture : ::testing::Test {
    FakeSound sound;
    WaveIO* output = nullptr;
    std::string folder;

    void SetUp() override
    {
        folder = HsScratchFolder("waveio") + "\\";
        // The loads read through this global, so it has to be mounted before a test opens a sound,
        // and TearDown deletes it only after the output is gone.
        FileSystem = MountFileSystem(folder.c_str(), "");
        ASSERT_TRUE(FileSystem);
        output = new WaveIO;
        output->DSound = &sound;
        DStrCopy(output->Folder, sizeof output->Folder, folder.c_str());
    }
    void TearDown() override
    {
        // Cleared before Release so that the output does not touch the fake device, which is a
        // member of the fixture and not a heap object.
        output->DSound = nullptr;  // the fake is not counted
        output->Release();
        delete output;
        delete FileSystem;
        FileSystem = nullptr;
    }
    void Write(const char* name, const std::string& bytes) { ASSERT_TRUE(HsWriteFile(folder + name, bytes)); }
    FakeBuffer* Last() { return sound.Made.empty() ? nullptr : sound.Made.back(); }
};

TEST_F(SoundFixture, StaticLoadCopiesTheSamples)
{
    std::string samples = Ramp(1000);
    Write("a.wav", Wav(samples));
    DStaticSoundBuffer* b = new DStaticSoundBuffer;
    ASSERT_TRUE(b->Load(output, "a.wav", 0, true));
    FakeBuffer* f = Last();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Desc.dwBufferBytes, 1000u);
    // The test passes flags of 0, and the comparison is exact: volume control, global focus and
    // static are what the load adds itself, and nothing more.
    EXPECT_EQ(f->Desc.dwFlags, (DWORD)(DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_STATIC));
    EXPECT_EQ(f->Format.nSamplesPerSec, 8000u);
    EXPECT_EQ(f->Format.cbSize, 0);  // the 16-byte format chunk
    EXPECT_EQ(std::string(f->Bytes.begin(), f->Bytes.end()), samples);
    ASSERT_TRUE(b->Samples);
    EXPECT_EQ(std::memcmp(b->Samples, samples.data(), 1000), 0);
    EXPECT_EQ(f->Volume, 0);
    EXPECT_FLOAT_EQ(b->GetPlayTime(), 22050.0f / 8000.0f);
    EXPECT_EQ(output->Buffers.count, 1);
}

TEST_F(SoundFixture, CorruptFilesFailTheLoad)
{
    // The header claims almost 2 GB while 100 bytes follow, so a load that believed it would
    // allocate or read far too much.
    Write("big.wav", Wav(Ramp(100), 0x7FFFFFF0));
    Write("bad.wav", "RIFX" + Wav(Ramp(100)).substr(4));
    Write("empty.wav", Wav(""));  // DirectSound makes no buffer of 0 bytes
    Write("tiny.wav", Wav("ab"));  // nor of fewer than DSBSIZE_MIN
    for (const char* name : {"big.wav", "bad.wav", "missing.wav", "empty.wav", "tiny.wav"}) {
        DStaticSoundBuffer* b = new DStaticSoundBuffer;
        EXPECT_FALSE(b->Load(output, name, 0, false)) << name;
        delete b;
    }
    // The fake accepts a buffer of any size, so each refusal has to come from the loader itself,
    // before it asks the device for a buffer.
    EXPECT_TRUE(sound.Made.empty());
}

TEST_F(SoundFixture, VolumePanAndFrequencyClamps)
{
    Write("a.wav", Wav(Ramp(10)));
    DStaticSoundBuffer* b = new DStaticSoundBuffer;
    ASSERT_TRUE(b->Load(output, "a.wav", DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, false));
    FakeBuffer* f = Last();
    output->SetGroupVolume(-8000, 0);
    EXPECT_EQ(f->Volume, -8000);
    // The two volumes add up: -3000 and -8000 give -11000, held at DirectSound's floor of -10000.
    // The buffer keeps its own -3000, which is why a group volume of -500 later gives -3500.
    b->SetVolume(-3000);
    EXPECT_EQ(f->Volume, -10000);
    output->SetGroupVolume(-100, 10);  // no such group
    output->SetGroupVolume(-500, 0);
    EXPECT_EQ(f->Volume, -3500);
    b->SetPan(12000);
    EXPECT_EQ(f->Pan, 10000);
    b->SetFrequency(50);
    EXPECT_EQ(f->Frequency, 100u);
    b->SetFrequency(500000);
    EXPECT_EQ(f->Frequency, 200000u);
    b->SetGroup(3);  // group 3 has volume 0
    EXPECT_EQ(f->Volume, -3000);
    b->SetGroup(10);
    EXPECT_EQ(b->Group, 3);

    // Volume is limited to -10000..0 and pan to -10000..10000, so the same sum can differ: 500 + 0
    // gives volume 0 but pan 500, and 9000 + 9000 gives 0 and 10000.
    struct Case {
        int own, group, volume, pan;
    } cases[] = {{0, 0, 0, 0}, {-3000, -8000, -10000, -10000}, {500, 0, 0, 500},
                 {-20000, 0, -10000, -10000}, {9000, 9000, 0, 10000}};
    for (const Case& c : cases) {
        EXPECT_EQ(ClampSoundVolume(c.own, c.group), c.volume);
        EXPECT_EQ(ClampSoundPan(c.own, c.group), c.pan);
    }
}

// A buffer initialised twice (loaded again into the same object) is linked
// once: the group walk ends and reaches it once.
TEST_F(SoundFixture, ASecondInitLinksTheBufferOnce)
{
    Write("a.wav", Wav(Ramp(100)));
    Write("b.wav", Wav(Ramp(200)));
    DStaticSoundBuffer* other = new DStaticSoundBuffer;
    ASSERT_TRUE(other->Load(output, "a.wav", 0, false));
    DStaticSoundBuffer* b = new DStaticSoundBuffer;
    ASSERT_TRUE(b->Load(output, "a.wav", 0, false));
    ASSERT_TRUE(b->Load(output, "b.wav", 0, false));
    EXPECT_EQ(b->Size, 200u);
    ASSERT_EQ(output->Buffers.count, 2);
    // The walk is bounded because a buffer linked twice could point back into the list and never
    // reach null.
    int walked = 0;
    for (DSoundBuffer* p = output->Buffers.head; p && walked < 10; p = p->next)
        walked++;
    ASSERT_EQ(walked, 2);  // a circle would be walked to the bound
    EXPECT_EQ(output->Buffers.tail, b);
    output->SetGroupVolume(-700, 0);
    EXPECT_EQ(Last()->Volume, -700);
    // `other` was linked first, so deleting it tests removal at the head: the head must move on to
    // `b`.
    delete other;
    EXPECT_EQ(output->Buffers.head, b);
    EXPECT_EQ(output->Buffers.count, 1);
}

// Waits until `done` holds, at most 5 s.
template <typename F>
bool WaitFor(F done)
{
    // Polls every 10 ms, 500 times. The extra call after the loop catches a condition that came
    // true during the last sleep.
    for (int i = 0; i < 500; i++) {
        if (done())
            return true;
        Sleep(10);
    }
    return done();
}

TEST_F(SoundFixture, StreamPrefillsFourBlocksAndRefillsAhead)
{
    // 0.12 s at 8000 bytes a second; blocks of 0.05 s are 400 bytes.
    std::string samples = Ramp(960);
    // The 960 samples fill blocks 0 and 1 and the first 160 bytes of block 2. The remaining 640
    // bytes of the four prefilled blocks must be silence, and block 4 still shows the fake's 0xAA.
    Write("s.wav", Wav(samples));
    DWaveStreamBuffer* s = new DWaveStreamBuffer;
    ASSERT_TRUE(s->Open(output, "s.wav", false, 0));
    FakeBuffer* f = Last();
    ASSERT_TRUE(f);
    EXPECT_EQ(s->BlockSize, 400u);
    EXPECT_EQ(f->Desc.dwBufferBytes, 16u * 400u);
    EXPECT_TRUE(f->Desc.dwFlags & DSBCAPS_CTRLPOSITIONNOTIFY);
    EXPECT_TRUE(f->Desc.dwFlags & DSBCAPS_GETCURRENTPOSITION2);
    EXPECT_TRUE(f->Desc.dwFlags & DSBCAPS_LOCSOFTWARE);
    ASSERT_EQ(f->Notes.size(), 16u);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(f->Notes[i].dwOffset, (DWORD)i * 400u);
        EXPECT_EQ(f->Notes[i].hEventNotify, s->Events[i]);
    }
    // The next block to fill, since blocks 0 to 3 were filled by Open.
    EXPECT_EQ(s->CurBlock, 4);
    std::string ring(f->Bytes.begin(), f->Bytes.end());
    EXPECT_EQ(ring.substr(0, 960), samples);
    EXPECT_EQ(ring.substr(960, 4 * 400 - 960), std::string(4 * 400 - 960, 0));  // silence
    EXPECT_EQ(ring.substr(1600, 400), std::string(400, (char)0xAA));       // not yet filled

    // The play position reached block 1: blocks up to 4 are filled.
    int before = f->Locks;
    // The fake never signals its notification events, so the test plays the part of DirectSound
    // and wakes the stream's thread by hand.
    SetEvent(s->Events[1]);
    ASSERT_TRUE(WaitFor([&] { return f->Locks == before + 1; }));
    // The count rises inside Lock, before the block is written, so it alone is not enough. The
    // lock is logged ahead of the count, so an "unlock" seen last from here on belongs to this
    // fill, and the bytes can be read.
    ASSERT_TRUE(WaitFor([&] { return f->CallsCopy().back() == "unlock"; }));
    EXPECT_EQ(std::string(f->Bytes.begin() + 1600, f->Bytes.begin() + 2000), std::string(400, 0));
    delete s;  // stops the thread first
    EXPECT_EQ(output->Buffers.count, 0);
}

TEST_F(SoundFixture, EmptyLoopingStreamDoesNotHang)
{
    Write("empty.wav", Wav(""));
    DWaveStreamBuffer* s = new DWaveStreamBuffer;
    // A looping fill rewinds at the end of the data, but here a rewind never yields a byte. Open
    // has to give up and write silence, or it would not return.
    ASSERT_TRUE(s->Open(output, "empty.wav", true, 0));
    FakeBuffer* f = Last();
    std::string ring(f->Bytes.begin(), f->Bytes.begin() + 1600);
    EXPECT_EQ(ring, std::string(1600, 0));
    delete s;
}

TEST_F(SoundFixture, LoopingStreamWraps)
{
    std::string samples = Ramp(300);
    Write("loop.wav", Wav(samples));
    DWaveStreamBuffer* s = new DWaveStreamBuffer;
    ASSERT_TRUE(s->Open(output, "loop.wav", true, 0));
    FakeBuffer* f = Last();
    // The 1600 prefilled bytes hold five whole passes of 300 and 100 bytes of a sixth. Blocks of
    // 400 end in mid-pass, so the read position must carry over: byte 400 is sample 100, with
    // value 101.
    for (int i = 0; i < 1600; i++)
        ASSERT_EQ((char)f->Bytes[i], samples[i % 300]) << i;
    delete s;
}

TEST_F(SoundFixture, StoppingWaitsForAFillInProgress)
{
    std::string samples = Ramp(8000);
    Write("long.wav", Wav(samples));
    DWaveStreamBuffer* s = new DWaveStreamBuffer;
    ASSERT_TRUE(s->Open(output, "long.wav", false, 0));
    FakeBuffer* f = Last();
    // Set only after Open, so the prefill runs at full speed and just the thread's fills are
    // slowed.
    f->LockDelayMs = 300;
    int before = f->Locks;
    SetEvent(s->Events[2]);  // blocks 4 and 5, each slowed down inside the lock
    // Block 4 starts at 4 * 400 = 1600. Its entry is logged before the 300 ms sleep, so the delete
    // below begins while the thread is held in Lock.
    ASSERT_TRUE(WaitFor([&] {
        std::vector<std::string> c = f->CallsCopy();
        return !c.empty() && c.back() == "lock 1600";
    }));
    delete s;  // must wait: the thread is still inside the first fill
    // The thread finished its notification (both fills) before it ended,
    // and only then were the buffer and the file released.
    EXPECT_EQ(f->Locks, before + 2);
    std::vector<std::string> calls = f->CallsCopy();
    // `unlock` ends at the last unlock, while `release` keeps the first release after any unlock.
    // A release between two fills would thus have the smaller index and fail the comparison;
    // releases before the first unlock are ignored.
    int unlock = -1, release = -1;
    for (int i = 0; i < (int)calls.size(); i++) {
        if (calls[i] == "unlock")
            unlock = i;
        if (calls[i] == "release" && release < 0 && i > unlock && unlock >= 0)
            release = i;
    }
    ASSERT_GE(unlock, 0);
    EXPECT_GT(release, unlock);
    EXPECT_EQ(calls.back(), "release");
}

} // namespace
