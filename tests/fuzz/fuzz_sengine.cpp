// Fuzzes the engine's configuration reader: the input, split at its first
// zero byte, is read as sound.ini and then as efx.ini by one engine.  Each
// text is copied without a terminating zero, so a read past its end is an
// AddressSanitizer report.  An input error ends the input through a
// throwing box hook.  After a clean read the tables must hold their
// invariants: links inside the table and free of cycles, sound groups and
// ranges inside their tables.
#include "dconst.h"
#include "dcore.h"
#include "dfile.h"
#include "sengine.h"
#include "dflares.h"
#include "sparticles.h"

#include <cstring>
#include <memory>

namespace {

struct Thrown {};
void Hook(const char*, const char*, unsigned) { throw Thrown{}; }

DFile* Script(const uint8_t* data, size_t size, const char* name)
{
    DFile* file = new DFile;
    file->Size = (uint32_t)size;
    file->Content = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(file->Content, data, size);
    file->Line = 1;
    DStrCopy(file->Name, sizeof file->Name, name);
    return file;
}

void Check(SEngine& e)
{
    for (int i = 0; i < MAX_EFX_DEFS; ++i) {
        const SEfxDef& d = e.Efx[i];
        if (d.LinkDef && (d.LinkDef < e.Efx || d.LinkDef >= e.Efx + MAX_EFX_DEFS))
            __builtin_trap();
        const SEfxDef* at = &d;
        int steps = 0;
        while (at && at->Id && at->LinkDef && ++steps <= MAX_EFX_DEFS)
            at = at->LinkDef;
        if (steps > MAX_EFX_DEFS)
            __builtin_trap();
        if (d.Ani.Last && d.Ani.Last < d.Ani.First)
            __builtin_trap();
        if (d.Sound.First < 0 || d.Sound.Last >= EFX_SOUND_IDS)
            __builtin_trap();
        if (d.Flare.Multiply.Count < 0 || d.Flare.Multiply.Count > MAX_EFX_MULTIPLY)
            __builtin_trap();
        if (d.Id && d.Sound.First > 0) {
            SSoundChannel* c = e.Sound->CreateChannel(d.Sound.First, d.Sound.Last);
            if (c) {
                if (c->Def < e.Sound->Defs || c->Def >= e.Sound->Defs + SOUND_DEFS)
                    __builtin_trap();
                c->Update(0.1f);
                c->Release();
            }
        }
    }
    for (int i = 1; i < SOUND_DEFS; ++i) {
        const SSoundDef& s = e.Sound->Defs[i];
        if (s.Id && (s.Group < e.Sound->Groups || s.Group >= e.Sound->Groups + SOUND_GROUPS))
            __builtin_trap();
    }
    for (int g = 0; g < SOUND_GROUPS; ++g)
        if (e.Sound->Groups[g].VoiceCount > MAX_GROUP_VOICES)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        FatalBoxHook = Hook;
        DefineConstant("SIZE", 2.5f);
        DefineConstant("COUNT", 12);
        // A particle definition that Particle can name.
        ParticleSystem = new SParticleSystem;
        ParticleSystem->Defs.Insert("spark", new SParticleDef);
        ready = true;
    }
    if (size > 1 << 16)
        return 0;
    const uint8_t* zero = (const uint8_t*)std::memchr(data, 0, size);
    size_t first = zero ? (size_t)(zero - data) : size;
    size_t secondStart = zero ? first + 1 : size;

    // "Ani" lines fill process-wide tables: each input starts afresh.
    ResetAniTables();
    std::unique_ptr<SEngine> e(new SEngine);
    e->SetEfxDefaults();
    e->Sound = new SSoundSystem;
    e->Music = new SMusic;
    DFile* sound = Script(data, first, "universe\\engine\\sound.ini");
    DFile* efx = Script(data + secondStart, size - secondStart, "universe\\engine\\efx.ini");
    try {
        e->ParseSections(sound);
        e->ParseSections(efx);
        Check(*e);
    } catch (Thrown&) {
    }
    CloseFile(sound);
    CloseFile(efx);
    return 0;
}
