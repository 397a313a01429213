// A recorder of particle visuals: binds the runtime's visuals seam to plain
// records instead of a flare set, so that what particles would show
// (element kinds, ids, positions, sizes, colours, releases) can be read
// back without a device.  Tests check it; benchmarks and the fuzz target use
// it as a sink that costs about what writing a flare's fields costs.
//
// A record stays where it is until the recorder is cleared (handles are
// record pointers).  With Recycle set, released records are reused by the
// next create, so a long run does not grow; without it every element ever
// created stays readable.
#pragma once

#include "sparticles.h"

#include <deque>
#include <vector>

struct SParticleRecorder;

struct SRecordedFlare {
    SParticleRecorder* Owner;
    int32_t Type;
    uint8_t HasColorB;
    uint32_t Flags;
    SFlareFrame Frame;  // the last one written
    int32_t Frames;     // how many were written
    uint8_t Released;
};

struct SRecordedSprite {
    SParticleRecorder* Owner;
    int32_t AniId;
    float FrameRate;
    SSpriteFrame Frame;
    int32_t Frames;
    uint8_t Released;
};

struct SRecordedStrip {
    SParticleRecorder* Owner;
    int32_t AniId;
    uint8_t Snake;  // MakeSnake ran
    SSnakeSetup Setup;
    SStripFrame Frame;
    int32_t Frames;
    uint8_t Released;  // a plain strip given back
    uint8_t Ended;     // a snake told to end
};

struct SParticleRecorder {
    std::deque<SRecordedFlare> Flares;
    std::deque<SRecordedSprite> Sprites;
    std::deque<SRecordedStrip> Strips;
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

    std::vector<SRecordedFlare*> FreeFlares;
    std::vector<SRecordedSprite*> FreeSprites;
    std::vector<SRecordedStrip*> FreeStrips;
};
