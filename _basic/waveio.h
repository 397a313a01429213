// The sound output: WaveIO owns the DirectSound interfaces, a 3D listener
// and ten volume groups; DStaticSoundBuffer plays a whole WAV file from
// memory; DWaveStreamBuffer streams one from the file system through a ring
// of 16 blocks that a thread of its own refills four blocks ahead of the
// play position; DWaveFile reads the RIFF/WAVE file (dwave.h parses it).
//
// Nothing in the programs creates a WaveIO or any DirectSound interface:
// these classes work only through interface pointers handed to them, so the
// programs do not import DirectSound.  Tests give them small fakes.
//
// The streaming thread and the main thread share a stream buffer; both
// touch CurBlock and the source file only inside the buffer's lock.  The
// thread ends on a stop event of its own (a thread message posted before
// the thread made its queue would be lost), and stopping waits for it to
// end before anything it uses is freed.
#pragma once

#include "dlist.h"
#include "dwave.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

struct WaveIO;

enum {
    WAVE_GROUPS = 10,
    NWOBNOTIF = 16,
    STREAM_AHEAD = 4,
    STREAM_STACK = 0x4000,
};

struct DSoundBuffer {
    int Group;
    uint32_t Size;
    DWORD Flags;
    WAVEFORMATEX Format;
    HANDLE Events[NWOBNOTIF];
    WaveIO* Owner;
    IDirectSoundBuffer8* DSBuffer;
    IDirectSound3DBuffer8* DS3DBuffer;
    IDirectSoundNotify8* DSNotify;
    int Volume;
    int Pan;
    DWORD PlayFlags;
    DSoundBuffer* next;

    virtual ~DSoundBuffer();

    bool Init(WaveIO* output, const WAVEFORMATEX* format, uint32_t size, DWORD flags);
    bool Create(const WAVEFORMATEX* format, uint32_t size, DWORD flags);
    void ReleaseInterfaces();
    void SetVolume(int v);
    void SetPan(int p);
    void SetFrequency(int hz);
    void SetGroup(int g);
    void SetDistances(float minimum, float maximum);
    void SetPosition(const D3DVECTOR& v);
    void SetVelocity(const D3DVECTOR& v);
    void Play();
    void PlayLooping();
    void Stop();
    void Rewind();
    bool IsPlaying();
    float GetPlayTime();
};

struct WaveIO {
    char Folder[260];
    DWORD ApplyMode;  // DS3D_DEFERRED or DS3D_IMMEDIATE
    bool SoftwareOnly;
    IDirectSound8* DSound;
    IDirectSoundBuffer* Primary;
    IDirectSound3DListener8* Listener;
    DSList<DSoundBuffer> Buffers;
    DSList<DSoundBuffer> Buffers2;
    int GroupVolume[WAVE_GROUPS];
    int GroupPan[WAVE_GROUPS];

    void SetListenerFactors(float distance, float rolloff, float doppler);
    void SetListener(const D3DVECTOR& position, const D3DVECTOR& front, const D3DVECTOR& top,
                     const D3DVECTOR& velocity);
    void CommitListener();
    void SetGroupVolume(int volume, int group);
    void Release();
    // The folder + name, false when it does not fit.
    bool SoundPath(char* path, size_t capacity, const char* name) const;
};

// The clamps of the buffer settings (portable rules, also used by tests).
int ClampSoundVolume(int own, int group);
int ClampSoundPan(int own, int group);
int ClampSoundFrequency(int hz);

struct DWaveFile {
    char Path[260];
    WAVEFORMATEX Format;  // the first 18 bytes of the "fmt " chunk
    uint32_t DataSize;
    DFile* File;
    uint32_t Unread;

    ~DWaveFile();
    bool Open();
    uint32_t Read(void* destination, uint32_t n);
    void Close();
};

struct DStaticSoundBuffer : DSoundBuffer {
    uint8_t* Samples;  // optional owned copy

    ~DStaticSoundBuffer() override;
    bool Load(WaveIO* output, const char* name, DWORD flags, bool keepCopy);
};

struct DStreamSoundBuffer : DSoundBuffer {
    uint32_t BlockSize;
    int CurBlock;
    CRITICAL_SECTION Lock;
    bool LockReady;
    HANDLE Thread;
    DWORD ThreadId;
    HANDLE StopEvent;

    ~DStreamSoundBuffer() override;
    // Fills one block of `length` bytes (already cleared to silence).
    virtual void FillBlock(void* destination, uint32_t length) = 0;
    virtual void RewindSource() = 0;

    bool Create(WaveIO* output, const WAVEFORMATEX* format, float secondsPerBlock, DWORD flags,
                uint32_t blockSize);
    void Prefill();
    void FillNextBlock();
    void StopThread();
    // What the thread does when event `index` fired.
    void OnNotify(int index);
    static DWORD WINAPI ThreadProc(LPVOID self);
};

struct DWaveStreamBuffer : DStreamSoundBuffer, DWaveBlockSource {
    DWaveFile* Wave;
    bool Loop;

    ~DWaveStreamBuffer() override;
    bool Open(WaveIO* output, const char* name, bool loop, DWORD flags);
    void FillBlock(void* destination, uint32_t length) override;
    void RewindSource() override;

    uint32_t ReadSamples(void* destination, uint32_t n) override;
    bool RewindSamples() override;
};
