// Sound output through DirectSound interfaces handed in from outside (see
// waveio.h).
#include "waveio.h"

#include "dcore.h"
#include "dfile.h"

#include <cstring>
#include <initializer_list>

namespace {

// Takes the pointer by reference and nulls it after Release, so a second call on the same member
// does nothing. WaveIO::Release and ReleaseInterfaces rely on this and may run more than once.
template <typename T>
void ReleaseCom(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// DFile as the byte source of the WAV header reader.
struct DFileSource : DArchiveSource {
    DFile* File;
    explicit DFileSource(DFile* f) : File(f) {}
    uint32_t ReadBytes(void* destination, uint32_t n) override { return File->Read(destination, n); }
    uint64_t Remaining() override
    {
        uint32_t at = File->Tell();
        return at < File->Size ? File->Size - at : 0;
    }
};

} // namespace

// ---- clamps ------------------------------------------------------------------------
int ClampSoundVolume(int own, int group)
{
    // The sum is made in 64 bits so that two extreme ints cannot wrap before the clamp. Values are
    // hundredths of a decibel, and nothing can be louder than 0: own -3000 with group -8000 gives
    // -11000, which comes out as -10000.
    int64_t v = (int64_t)own + group;
    return v < -10000 ? -10000 : v > 0 ? 0 : (int)v;
}
int ClampSoundPan(int own, int group)
{
    int64_t v = (int64_t)own + group;
    return v < -10000 ? -10000 : v > 10000 ? 10000 : (int)v;
}
int ClampSoundFrequency(int hz)
{
    // Zero, which DirectSound reads as the buffer's original frequency, is raised to 100 like any
    // other low value, so it cannot be used to reset the pitch.
    return hz < 100 ? 100 : hz > 200000 ? 200000 : hz;
}

// ---- WaveIO ------------------------------------------------------------------------
void WaveIO::SetListenerFactors(float distance, float rolloff, float doppler)
{
    // Without a listener the three factors are dropped, not kept for later. With ApplyMode set to
    // DS3D_DEFERRED they take effect only at the next CommitListener.
    if (!Listener)
        return;
    Listener->SetDistanceFactor(distance, ApplyMode);
    Listener->SetRolloffFactor(rolloff, ApplyMode);
    Listener->SetDopplerFactor(doppler, ApplyMode);
}

void WaveIO::SetListener(const D3DVECTOR& position, const D3DVECTOR& front, const D3DVECTOR& top,
                         const D3DVECTOR& velocity)
{
    if (!Listener)
        return;
    Listener->SetPosition(position.x, position.y, position.z, ApplyMode);
    Listener->SetOrientation(front.x, front.y, front.z, top.x, top.y, top.z, ApplyMode);
    Listener->SetVelocity(velocity.x, velocity.y, velocity.z, ApplyMode);
}

void WaveIO::CommitListener()
{
    if (Listener)
        Listener->CommitDeferredSettings();
}

// Stores the new group value first, then has each buffer of that group in Buffers set its own
// Volume again, so DSoundBuffer::SetVolume adds the fresh group value. An unchanged value returns
// early and touches no buffer.
void WaveIO::SetGroupVolume(int volume, int group)
{
    if (group < 0 || group >= WAVE_GROUPS || GroupVolume[group] == volume)
        return;
    GroupVolume[group] = volume;
    for (DSoundBuffer* b = Buffers.head; b; b = b->next)
        if (b->Group == group)
            b->SetVolume(b->Volume);
}

// Deletes the buffers still linked in either list, so pointers to them held elsewhere are dead
// after this call. The buffers go before the device because their interfaces were created from it.
void WaveIO::Release()
{
        for (DSList<DSoundBuffer>* list : {&Buffers, &Buffers2}) {
        while (DSoundBuffer* b = list->head) {
            list->Remove(b);
            // The buffer is already unlinked here. Clearing Owner keeps its destructor from
            // removing it from Buffers a second time.
            b->Owner = nullptr;
            delete b;
        }
    }
    ReleaseCom(Listener);
    ReleaseCom(Primary);
    ReleaseCom(DSound);
}

// Folder and name are joined as they stand. No separator is put between them here, so Folder has
// to end with one if the path needs it.
bool WaveIO::SoundPath(char* path, size_t capacity, const char* name) const
{
    return DStrCopy(path, capacity, Folder) && DStrAppend(path, capacity, name);
}

// ---- DSoundBuffer -------------------------------------------------------------------
DSoundBuffer::~DSoundBuffer()
{
    ReleaseInterfaces();
    if (Owner)
        Owner->Buffers.Remove(this);
}

// The notify and 3D interfaces came from DSBuffer by QueryInterface and are let go before it, and
// the events are closed last, once this object holds nothing that signals them. Create calls this
// first, so a buffer can be created again.
void DSoundBuffer::ReleaseInterfaces()
{
    ReleaseCom(DSNotify);
    ReleaseCom(DS3DBuffer);
    ReleaseCom(DSBuffer);
    for (HANDLE& e : Events) {
        if (e) {
            CloseHandle(e);
            e = nullptr;
        }
    }
}

bool DSoundBuffer::Init(WaveIO* output, const WAVEFORMATEX* format, uint32_t size, DWORD flags)
{
    // A buffer initialised again leaves the list it is in first: linked
    // twice, the list would run in a circle.
    if (Owner)
        Owner->Buffers.Remove(this);
    // Owner must be set before Create, which reads SoftwareOnly and DSound through it. If Create
    // fails the buffer stays linked, and its destructor takes it out of the list.
    Owner = output;
    output->Buffers.AddTail(this);
    if (!Create(format, size, flags))
        return false;
    // An own volume of 0 is full level, but the call still matters: it applies the volume of the
    // buffer's group to the new interface.
    SetVolume(0);
    SetPan(0);
    return true;
}

bool DSoundBuffer::Create(const WAVEFORMATEX* format, uint32_t size, DWORD flags)
{
    ReleaseInterfaces();
    // Volume control is forced on because SetVolume is used on every buffer. Pan, 3D and frequency
    // control come only from the caller's flags.
    flags |= DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    if (Owner->SoftwareOnly) {
        flags &= ~(DWORD)(DSBCAPS_LOCHARDWARE | DSBCAPS_LOCDEFER);
        flags |= DSBCAPS_LOCSOFTWARE;
    }
    if (flags & DSBCAPS_CTRLPOSITIONNOTIFY)
        flags |= DSBCAPS_GETCURRENTPOSITION2;
    Format = *format;
    Size = size;
    Flags = flags;

    DSBUFFERDESC dsbd = {};
    dsbd.dwSize = sizeof dsbd;
    dsbd.dwFlags = flags;
    dsbd.dwBufferBytes = size;
    dsbd.lpwfxFormat = &Format;
    IDirectSoundBuffer* B = nullptr;
    DXCheck(Owner->DSound->CreateSoundBuffer(&dsbd, &B, NULL), "WaveIO->DSound->CreateSoundBuffer(&dsbd, &B, NULL)",
            __FILE__, __LINE__);
    // QueryInterface takes a reference of its own on success, so the temporary interface B is
    // released before the result is checked and does not leak either way.
    HRESULT hr = B->QueryInterface(IID_IDirectSoundBuffer8, (void**)&DSBuffer);
    B->Release();
    DXCheck(hr, "B->QueryInterface(IID_IDirectSoundBuffer8, (void**)&DSBuffer)", __FILE__, __LINE__);
    if (flags & DSBCAPS_CTRL3D)
        DXCheck(DSBuffer->QueryInterface(IID_IDirectSound3DBuffer8, (void**)&DS3DBuffer),
                "DSBuffer->QueryInterface(IID_IDirectSound3DBuffer8, (void**)&DS3DBuffer)", __FILE__, __LINE__);
    if (flags & DSBCAPS_CTRLPOSITIONNOTIFY) {
        for (HANDLE& e : Events) {
            // Auto-reset events: the wait in ThreadProc that sees one also clears it, so each
            // notification is handled once.
            e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            DASSERT(e);
        }
        DXCheck(DSBuffer->QueryInterface(IID_IDirectSoundNotify8, (void**)&DSNotify),
                "DSBuffer->QueryInterface(IID_IDirectSoundNotify8, (void**)&DSNotify)", __FILE__, __LINE__);
    }
    return true;
}

void DSoundBuffer::SetVolume(int v)
{
    // The value is kept as given, before the group is added and the sum clamped. Otherwise a later
    // change of the group volume would start from an already altered number.
    Volume = v;
    if (DSBuffer)
        DSBuffer->SetVolume(ClampSoundVolume(v, Owner ? Owner->GroupVolume[Group] : 0));
}

void DSoundBuffer::SetPan(int p)
{
    if (!(Flags & DSBCAPS_CTRLPAN))
        return;
    // As with the volume, the unclamped own value is kept, so SetGroup can apply it again with the
    // pan of another group.
    Pan = p;
    if (DSBuffer)
        DSBuffer->SetPan(ClampSoundPan(p, Owner ? Owner->GroupPan[Group] : 0));
}

void DSoundBuffer::SetFrequency(int hz)
{
    if (DSBuffer)
        DSBuffer->SetFrequency((DWORD)ClampSoundFrequency(hz));
}

void DSoundBuffer::SetGroup(int g)
{
    if (g < 0 || g >= WAVE_GROUPS)
        return;
    Group = g;
    SetVolume(Volume);
    SetPan(Pan);
}

// Like the position and velocity, the distances go out with the owner's ApplyMode, so in deferred
// mode they wait for WaveIO::CommitListener.
void DSoundBuffer::SetDistances(float minimum, float maximum)
{
    if (!DS3DBuffer)
        return;
    DS3DBuffer->SetMinDistance(minimum, Owner->ApplyMode);
    DS3DBuffer->SetMaxDistance(maximum, Owner->ApplyMode);
}

void DSoundBuffer::SetPosition(const D3DVECTOR& v)
{
    if (DS3DBuffer)
        DS3DBuffer->SetPosition(v.x, v.y, v.z, Owner->ApplyMode);
}

void DSoundBuffer::SetVelocity(const D3DVECTOR& v)
{
    if (DS3DBuffer)
        DS3DBuffer->SetVelocity(v.x, v.y, v.z, Owner->ApplyMode);
}

void DSoundBuffer::Play()
{
    if (DSBuffer)
        DSBuffer->Play(0, 0, PlayFlags);
}

void DSoundBuffer::PlayLooping()
{
    if (DSBuffer)
        DSBuffer->Play(0, 0, PlayFlags | DSBPLAY_LOOPING);
}

void DSoundBuffer::Stop()
{
    if (DSBuffer)
        DSBuffer->Stop();
}

void DSoundBuffer::Rewind()
{
    if (DSBuffer)
        DSBuffer->SetCurrentPosition(0);
}

bool DSoundBuffer::IsPlaying()
{
    DWORD status = 0;
    return DSBuffer && SUCCEEDED(DSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

float DSoundBuffer::GetPlayTime()
{
    DWORD play = 0, write = 0;
    if (!DSBuffer || Format.nAvgBytesPerSec == 0 || FAILED(DSBuffer->GetCurrentPosition(&play, &write)))
        return 0.0f;
    // The play position is an offset within the buffer, so the time starts again at each loop and,
    // for a stream, at each turn of the ring. At 176400 bytes per second, offset 88200 gives 0.5
    // seconds.
    return (float)play / (float)Format.nAvgBytesPerSec;
}

// ---- DWaveFile -----------------------------------------------------------------------
DWaveFile::~DWaveFile()
{
    Close();
}

// Opens Path afresh and parses the header; called again, it serves as the rewind of a stream.
// Format, DataSize and Unread are set only after the header was accepted.
bool DWaveFile::Open()
{
    Close();
    if (!FileSystem)
        return false;
    File = FileSystem->Open(Path);
    if (!File)
        return false;
    DFileSource source(File);
    DWaveFormat format;
    uint32_t size = 0;
    if (!ReadWaveHeader(source, &format, &size)) {
        Close();
        return false;
    }
    static_assert(sizeof(DWaveFormat) == sizeof(WAVEFORMATEX), "WAVEFORMATEX is 18 bytes");
    std::memcpy(&Format, &format, sizeof Format);
    DataSize = size;
    Unread = size;
    return true;
}

uint32_t DWaveFile::Read(void* destination, uint32_t n)
{
    if (!File)
        return 0;
    // Capping at Unread keeps a read inside the data chunk, so chunks that follow it in the file
    // are never played as samples. At the end of the data the result is 0.
    uint32_t take = n < Unread ? n : Unread;
    uint32_t got = File->Read(destination, take);
    Unread -= got;
    return got;
}

void DWaveFile::Close()
{
    if (File) {
        CloseFile(File);
        File = nullptr;
    }
    Unread = 0;
}

// ---- DStaticSoundBuffer ----------------------------------------------------------------
DStaticSoundBuffer::~DStaticSoundBuffer()
{
    delete[] Samples;
}

// Loads a whole WAV into one buffer: open the file, create the buffer with its format and size,
// lock, read, unlock. The file object is temporary and is deleted on each path. A short read
// returns false but leaves the buffer created and linked to the output.
bool DStaticSoundBuffer::Load(WaveIO* output, const char* name, DWORD flags, bool keepCopy)
{
    DWaveFile* wave = new DWaveFile;
    if (!wave)
        return false;
    // DirectSound refuses buffers outside DSBSIZE_MIN..DSBSIZE_MAX, and a
    // refused creation ends the program: an empty data chunk fails here.
    if (!output->SoundPath(wave->Path, sizeof wave->Path, name) || !wave->Open() ||
        wave->DataSize < DSBSIZE_MIN || wave->DataSize > DSBSIZE_MAX) {
        delete wave;
        return false;
    }
    // A hardware location may be asked for at play time only if the buffer was created with
    // deferred location. Under SoftwareOnly, Create strips that flag, so PlayFlags must not ask
    // for it either.
    if ((flags & DSBCAPS_LOCDEFER) && !output->SoftwareOnly)
        PlayFlags = DSBPLAY_LOCHARDWARE;
    else
        flags |= DSBCAPS_STATIC;
    bool ok = Init(output, &wave->Format, wave->DataSize, flags);
    void* buf = nullptr;
    void* buf2 = nullptr;
    DWORD len = 0, len2 = 0;
    if (ok) {
        // The lock starts at offset 0 and spans the whole buffer, so it cannot wrap and the second
        // region stays empty.
        DXCheck(DSBuffer->Lock(0, Size, &buf, &len, &buf2, &len2, 0),
                "DSBuffer->Lock(0, Size, &buf, &len, &buf2, &len2, 0)", __FILE__, __LINE__);
        uint32_t want = len < Size ? len : Size;
        if (keepCopy) {
            delete[] Samples;
            Samples = new uint8_t[Size ? Size : 1];
            ok = Samples && wave->Read(Samples, Size) == Size;
            if (ok)
                std::memcpy(buf, Samples, want);
        } else {
            ok = wave->Read(buf, want) == want;
        }
        DXCheck(DSBuffer->Unlock(buf, Size, NULL, 0), "DSBuffer->Unlock(buf, Size, NULL, 0)", __FILE__, __LINE__);
    }
    delete wave;
    return ok;
}

// ---- DStreamSoundBuffer ----------------------------------------------------------------
DStreamSoundBuffer::~DStreamSoundBuffer()
{
    // The thread must have ended before the lock and the stop event it uses are destroyed.
    StopThread();
    if (LockReady) {
        DeleteCriticalSection(&Lock);
        LockReady = false;
    }
    if (StopEvent) {
        CloseHandle(StopEvent);
        StopEvent = nullptr;
    }
}

// Sets up the ring: block size, buffer with one notification at the start of each block, lock,
// first fill, then the thread. If a later step fails, the destructor cleans up what was made.
bool DStreamSoundBuffer::Create(WaveIO* output, const WAVEFORMATEX* format, float secondsPerBlock,
                                DWORD flags, uint32_t blockSize)
{
    // An explicit blockSize wins over the time. With 44100 bytes per second, 0.05 seconds gives
    // 2205 bytes, which a 2-byte sample frame rounds down to 2204; the ring is then 16 times that.
    BlockSize = blockSize ? blockSize : (uint32_t)(secondsPerBlock * (float)format->nAvgBytesPerSec);
    // Whole sample frames, never empty.
    if (format->nBlockAlign > 1)
        BlockSize -= BlockSize % format->nBlockAlign;
    if (BlockSize == 0 || BlockSize > DSBSIZE_MAX / NWOBNOTIF)
        return false;
    if (!Init(output, format, NWOBNOTIF * BlockSize, flags | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_LOCSOFTWARE))
        return false;
    DSBPOSITIONNOTIFY dsbpn[NWOBNOTIF];
    for (int i = 0; i < NWOBNOTIF; i++) {
        dsbpn[i].dwOffset = (DWORD)i * BlockSize;
        dsbpn[i].hEventNotify = Events[i];
    }
    DXCheck(DSNotify->SetNotificationPositions(NWOBNOTIF, dsbpn),
            "DSNotify->SetNotificationPositions(NWOBNOTIF, dsbpn)", __FILE__, __LINE__);
    InitializeCriticalSection(&Lock);
    LockReady = true;
    // The first blocks are filled before the thread exists, so Play can start at once with sound
    // in the buffer.
    Prefill();
    // Manual reset, so the stop request stays signalled until the thread sees it, even if it is
    // busy filling when the request comes.
    StopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!StopEvent)
        return false;
    Thread = CreateThread(nullptr, STREAM_STACK, ThreadProc, this, 0, &ThreadId);
    return Thread != nullptr;
}

// Restarts the stream from the beginning: the buffer is stopped, the source rewound and blocks 0
// to 3 filled, which leaves CurBlock at 4. The play position goes back to 0 to match.
void DStreamSoundBuffer::Prefill()
{
    Stop();
    EnterCriticalSection(&Lock);
    RewindSource();
    CurBlock = 0;
    for (int i = 0; i < STREAM_AHEAD; i++)
        FillNextBlock();
    LeaveCriticalSection(&Lock);
    Rewind();
}

// The caller must hold Lock, since this moves CurBlock and reads the source. The block is zeroed
// first, so a source that ends early leaves no old samples in its tail.
void DStreamSoundBuffer::FillNextBlock()
{
    void* buffer = nullptr;
    void* ptr2 = nullptr;
    DWORD len1 = 0, len2 = 0;
    DXCheck(DSBuffer->Lock(CurBlock * BlockSize, BlockSize, &buffer, &len1, &ptr2, &len2, 0),
            "DSBuffer->Lock(CurBlock*BlockSize, BlockSize, &buffer, &len1, &ptr2, &len2, 0)", __FILE__, __LINE__);
    uint32_t length = len1 < BlockSize ? len1 : BlockSize;
    std::memset(buffer, 0, length);
    CurBlock = (CurBlock + 1) % NWOBNOTIF;
    FillBlock(buffer, length);
    DXCheck(DSBuffer->Unlock(buffer, BlockSize, NULL, 0), "DSBuffer->Unlock(buffer, BlockSize, NULL, 0)",
            __FILE__, __LINE__);
}

void DStreamSoundBuffer::OnNotify(int index)
{
    EnterCriticalSection(&Lock);
    // Event index means that play has reached the start of that block. Event 1 after a prefill
    // gives 5, so only block 4 is filled; event 14 gives 18 % 16 = 2. If events were missed, the
    // loop catches up over several blocks, and guard limits it to one turn of the ring.
    int until = (index + STREAM_AHEAD) % NWOBNOTIF;
    for (int guard = 0; CurBlock != until && guard < NWOBNOTIF; guard++)
        FillNextBlock();
    LeaveCriticalSection(&Lock);
}

DWORD WINAPI DStreamSoundBuffer::ThreadProc(LPVOID self)
{
    DStreamSoundBuffer* s = (DStreamSoundBuffer*)self;
    HANDLE handles[NWOBNOTIF + 1];
    for (int i = 0; i < NWOBNOTIF; i++)
        handles[i] = s->Events[i];
    // The stop event sits behind the 16 block events, so its index is NWOBNOTIF; the wait reports
    // a message as one more than that.
    handles[NWOBNOTIF] = s->StopEvent;
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(NWOBNOTIF + 1, handles, FALSE, 5000, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0 + NWOBNOTIF)
            return 0;
        if (r < WAIT_OBJECT_0 + NWOBNOTIF) {
            s->OnNotify((int)(r - WAIT_OBJECT_0));
            continue;
        }
        if (r == WAIT_FAILED)
            return 1;
        // A timeout or a message: drain the queue.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == WM_QUIT)
                return 0;
    }
}

// Must not be called from the streaming thread, which would then wait for itself. A second call
// finds Thread null and only stops the buffer.
void DStreamSoundBuffer::StopThread()
{
    Stop();
    if (!Thread)
        return;
    if (StopEvent)
        SetEvent(StopEvent);
    PostThreadMessageA(ThreadId, WM_QUIT, 0, 0);
    // Until it has ended the thread may be inside a fill: nothing it uses
    // may go before that.
    WaitForSingleObject(Thread, INFINITE);
    CloseHandle(Thread);
    Thread = nullptr;
}

// ---- DWaveStreamBuffer -----------------------------------------------------------------
DWaveStreamBuffer::~DWaveStreamBuffer()
{
    // The thread calls FillBlock, a virtual of this class, and reads Wave. It has to end here,
    // before Wave is deleted and before the base destructor runs.
    StopThread();
    delete Wave;
    Wave = nullptr;
}

bool DWaveStreamBuffer::Open(WaveIO* output, const char* name, bool loop, DWORD flags)
{
    Loop = loop;
    delete Wave;
    Wave = new DWaveFile;
    if (!Wave)
        return false;
    if (!output->SoundPath(Wave->Path, sizeof Wave->Path, name) || !Wave->Open())
        return false;
    return Create(output, &Wave->Format, 0.05f, flags, 0);
}

void DWaveStreamBuffer::FillBlock(void* destination, uint32_t length)
{
    // FillWaveBlock gets this object as its sample source and comes back through ReadSamples and
    // RewindSamples. It runs under Lock, on the streaming thread or within Prefill.
    FillWaveBlock(*this, (uint8_t*)destination, length, Loop);
}

void DWaveStreamBuffer::RewindSource()
{
    // The result is ignored: if the file cannot be opened again, ReadSamples returns 0 and the
    // blocks stay zeroed.
    if (Wave)
        Wave->Open();
}

uint32_t DWaveStreamBuffer::ReadSamples(void* destination, uint32_t n)
{
    return Wave ? Wave->Read(destination, n) : 0;
}

bool DWaveStreamBuffer::RewindSamples()
{
    return Wave && Wave->Open();
}
