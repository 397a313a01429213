// The engine object: everything the engine reads from its configuration
// files (the rendering record, the 400 effect definitions, the sound tables
// and the music), the screen-flash accumulators and the ring assets.
//
// All configuration lives in text files under "universe\engine\", read in
// a fixed order by Init: rendering.ini, sound.ini, mod_sound.ini, the
// particle files, mod_ani.ini, efx.ini, mod_efx.ini; a file that cannot be
// opened is skipped.  Any file may hold any of the seven sections
// (RENDERING, SOUNDSYSTEM, SOUNDGROUPS, SOUNDS, MUSIC, Ani, EFX): the
// content decides, not the name.  RENDERING and SOUNDSYSTEM values read
// later overwrite earlier ones; ids (EFX, SOUNDS, MUSIC, Ani) can only be
// added, a repeated id is an input error.
//
// This file and sengine.cpp are the portable core: the configuration, the
// particle system's creation, the "Ani" lines of the flare set and the
// flash accumulators need no device.  The device's share (the flash quads
// drawn, the ring assets) is sengine9.cpp's, reached through EngineHooks
// where the core needs it, so that the core also builds natively.
//
// Effect links are checked as they are read: a Link outside 0..399 is an
// input error, and so is a link that closes a cycle (an effect linking to
// itself, or A to B to A), reported at the section that closes it, so that
// creating an effect can never recurse without end.
#pragma once

#include "sefxdef.h"
#include "ssound.h"

#include <cstdint>

struct DFile;
struct DMesh;
struct DScreenQuad;
struct DSpace;
struct DTexture;
struct SEngine;
struct WaveIO;

enum {
    SHOT_FORMAT = 7,  // at most 6 characters
    EMV_PATH = 260,   // at most 259 characters
    FLASH_PANELS = 4,
    FLASH_TYPES = 5,  // types 1..4
};

struct SRenderingSettings {
    float FOV[3];  // radians
    uint8_t Inscriptions;
    char ShotFormat[SHOT_FORMAT];
    int32_t JpegQuality;
    char EmvPath[EMV_PATH];
    uint8_t FakeLods;

    // The body of a RENDERING section, up to the next "RENDERING".
    bool Parse(DFile* file);
};

// What the engine takes from the program around it; every entry may be
// null (the portable core and its tests bind none).  BindEngineDevice
// (sengine9.cpp) binds them in the programs.
struct SEngineHooks {
    // The screenshot format and quality for the application frame, given
    // once rendering.ini has been read.
    void (*ShotSettings)(const char* format, int quality);
    // The device's share: the flash quads at Init; the ring assets and the
    // quads at destruction.
    void (*CreateDeviceParts)(SEngine* engine);
    void (*DestroyDeviceParts)(SEngine* engine);
};
extern SEngineHooks EngineHooks;
// Binds the hooks to the device, the application frame and its
// single-step switch (Windows programs).
void BindEngineDevice();

struct SEngine {
    DSpace* Device;
    WaveIO* SoundOutput;
    SRenderingSettings Rendering;
    float MusicFade;
    SEfxDef Efx[MAX_EFX_DEFS];
    SSoundSystem* Sound;
    SMusic* Music;
    DTexture* RingTexture;
    DMesh* RingMesh;
    DScreenQuad* FlashQuads[FLASH_TYPES];
    DColor Flashes[FLASH_PANELS][FLASH_TYPES];

    // The record is zero-filled by its allocation; the caller sets the
    // effect defaults (SetEfxDefaults) before Init.
    SEngine() = default;
    SEngine(const SEngine&) = delete;
    SEngine& operator=(const SEngine&) = delete;
    ~SEngine();

    // Reads the whole configuration; always true.  The window is not used.
    bool Init(void* window, DSpace* device, WaveIO* output);
    // Sets the defaults of all 400 definitions.
    void SetEfxDefaults();
    // Reads one configuration file; a file that cannot be opened is skipped.
    void LoadIni(const char* name);
    // The top-level sections of one file, up to its end.
    void ParseSections(DFile* file);
    void ParseSoundSystem(DFile* file);
    // The per-frame step: particles, then sound, then music.
    void Update(float dt);
    // Adds a flash colour (R, G, B) for one display panel; ignored unless
    // 0 <= panel <= 3 and 1 <= type <= 4.
    void AddFlash(int panel, int type, const DColor& color);
    // Draws the flashes of the device's current panel (sengine9.cpp).
    void DrawFlashes();
    // Clears every accumulator to (0, 0, 0, 1) and switches the quads off.
    void ResetFlashes();
    // The ring's texture and mesh, loaded on first use (sengine9.cpp).
    bool LoadRingAssets();
    // Re-reads efx.ini and mod_efx.ini after rebuilding the particle
    // system; sprites, sound tables, music and rendering stay.
    void ReloadEffects();

    // The process-wide particle system: made (or re-read) and deleted.
    static void LoadParticles();
    static void DeleteParticles();
    static SParticleDef* FindParticle(const char* name);
};

// The colour a flash accumulator is drawn with: R, G and B scaled down so
// that the luminance 0.2125 R + 0.7154 G + 0.0721 B is at most 0.5.
DColor FlashDrawColor(const DColor& sum);

// The configuration files, in the order Init reads them.
extern const char* const ENGINE_RENDERING_INI;
extern const char* const ENGINE_SOUND_INI;
extern const char* const ENGINE_MOD_SOUND_INI;
extern const char* const ENGINE_MOD_ANI_INI;
extern const char* const ENGINE_EFX_INI;
extern const char* const ENGINE_MOD_EFX_INI;
