// A recorder of particle visuals: binds the runtime's visuals seam to plain
// records instead of a flare set, so that what particles would show
// (element kinds, ids, positions, sizes, colours, releases) can be read
// back without a device.  Tests check it; benchmarks and the fuzz target use
// it as a sink that costs about what writing a flare's fields costs.
//
// A record stays where it is until the recorder is cleared (handles are
// record pointers): records live in chunks that never move.  With Recycle
// set, released records are reused by the next create, so a long run does
// not grow; without it every element ever created stays readable.
#pragma once

#include "sparticles.h"

struct SParticleRecorder;

// Records in creation order, in chunks of CHUNK; a free chain for reuse.
template <class Record>
struct SRecordList {
    enum { CHUNK = 64 };
    Record** Chunks = nullptr;
    int32_t ChunkCount = 0;
    int32_t Count = 0;
    Record* FreeChain = nullptr;

    SRecordList() = default;
    SRecordList(const SRecordList&) = delete;
    SRecordList& operator=(const SRecordList&) = delete;
    ~SRecordList() { Clear(); }

    Record& operator[](int32_t i) { return Chunks[i / CHUNK][i % CHUNK]; }
    const Record& operator[](int32_t i) const { return Chunks[i / CHUNK][i % CHUNK]; }

    // A cleared record: a recycled one when `recycle` and one is free, else
    // a new one at the end; null when memory is out.
    Record* Add(bool recycle)
    {
        Record* r = nullptr;
        if (recycle && FreeChain) {
            r = FreeChain;
            FreeChain = r->NextFree;
        } else {
            if (Count == ChunkCount * CHUNK) {
                Record** chunks = new Record*[ChunkCount + 1];
                Record* chunk = new Record[CHUNK];
                if (!chunks || !chunk) {
                    delete[] chunks;
                    delete[] chunk;
                    return nullptr;
                }
                for (int32_t i = 0; i < ChunkCount; ++i)
                    chunks[i] = Chunks[i];
                chunks[ChunkCount++] = chunk;
                delete[] Chunks;
                Chunks = chunks;
            }
            r = &(*this)[Count++];
        }
        *r = Record();
        return r;
    }
    void Free(Record* r)
    {
        r->NextFree = FreeChain;
        FreeChain = r;
    }
    void Clear()
    {
        for (int32_t i = 0; i < ChunkCount; ++i)
            delete[] Chunks[i];
        delete[] Chunks;
        Chunks = nullptr;
        ChunkCount = Count = 0;
        FreeChain = nullptr;
    }
};

struct SRecordedFlare {
    SParticleRecorder* Owner;
    SRecordedFlare* NextFree;  // while released and recycled
    int32_t Type;
    uint8_t HasColorB;
    uint32_t Flags;
    SFlareFrame Frame;  // the last one written
    int32_t Frames;     // how many were written
    uint8_t Released;
};

struct SRecordedSprite {
    SParticleRecorder* Owner;
    SRecordedSprite* NextFree;  // while released and recycled
    int32_t AniId;
    float FrameRate;
    SSpriteFrame Frame;
    int32_t Frames;
    uint8_t Released;
};

struct SRecordedStrip {
    SParticleRecorder* Owner;
    SRecordedStrip* NextFree;  // while released and recycled
    int32_t AniId;
    uint8_t Snake;  // MakeSnake ran
    SSnakeSetup Setup;
    SStripFrame Frame;
    int32_t Frames;
    uint8_t Released;  // a plain strip given back
    uint8_t Ended;     // a snake told to end
};

struct SParticleRecorder {
    SRecordList<SRecordedFlare> Flares;
    SRecordList<SRecordedSprite> Sprites;
    SRecordList<SRecordedStrip> Strips;
    int32_t LiveFlares = 0, LiveSprites = 0, LiveStrips = 0;
    // What the set refuses: every element of a kind, or sprite ids outside
    // 1..59 (as an animated sprite refuses them).
    bool FailFlares = false, FailSprites = false, FailStrips = false;
    bool Recycle = false;

    SParticleRecorder() = default;
    SParticleRecorder(const SParticleRecorder&) = delete;
    SParticleRecorder& operator=(const SParticleRecorder&) = delete;

    // The "flare set" to create particles on.
    DFlareSet* Set() { return reinterpret_cast<DFlareSet*>(this); }
    void Clear();

    static SRecordedFlare* Of(DFlare* flare) { return reinterpret_cast<SRecordedFlare*>(flare); }
    static SRecordedSprite* Of(DAniSprite* sprite) { return reinterpret_cast<SRecordedSprite*>(sprite); }
    static SRecordedStrip* Of(DStrip* strip) { return reinterpret_cast<SRecordedStrip*>(strip); }

    // The table that records into the recorder a particle was created on.
    static const SParticleVisuals Table;
};
