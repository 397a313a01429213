// The engine object's configuration: the file order of Init, the section
// dispatcher, the RENDERING and SOUNDSYSTEM blocks, the effect table with
// its link checks, and the re-reading of the effects.
//
// Every syntax or range error in a configuration file ends the program
// through DFile::InputError; parsing never continues after one.
#include "sengine.h"

#include "dcore.h"
#include "dfile.h"
#include "dflares.h"
#include "sparticles.h"

#include <cstring>

// ReloadEffects opens only the last two of these again. An effect defined in one of the first four
// files therefore lasts until the first reload, while one in efx.ini or mod_efx.ini comes back.
const char* const ENGINE_RENDERING_INI = "universe\\engine\\rendering.ini";
const char* const ENGINE_SOUND_INI = "universe\\engine\\sound.ini";
const char* const ENGINE_MOD_SOUND_INI = "universe\\engine\\mod_sound.ini";
const char* const ENGINE_MOD_ANI_INI = "universe\\engine\\mod_ani.ini";
const char* const ENGINE_EFX_INI = "universe\\engine\\efx.ini";
const char* const ENGINE_MOD_EFX_INI = "universe\\engine\\mod_efx.ini";

SEngineHooks EngineHooks;

namespace {

// Whether the links from `id` lead back to it.  Every cycle is found by the
// definition that closes it, so a walk from there meets no other cycle; the
// step bound is a second guard.
bool LinksBackTo(const SEfxDef* table, int id)
{
    // The walk ends at Link 0, at a slot not defined yet (Id 0), or at id itself. Example: effect
    // 5 links to 7 while 7 is undefined, so the walk from 5 stops at 7 and reports nothing. When 7
    // is then read with Link 5, the walk goes 5, 7 and returns true.
    int at = table[id].Link;
    for (int steps = 0; steps < MAX_EFX_DEFS && at > 0 && at < MAX_EFX_DEFS && table[at].Id; ++steps) {
        if (at == id)
            return true;
        at = table[at].Link;
    }
    return false;
}

} // namespace

DColor FlashDrawColor(const DColor& sum)
{
    DColor c = sum;
    // One common factor for R, G and B keeps the hue. A sum of (1, 1, 1) has luminance 1.0, so k
    // is 0.5 and the result (0.5, 0.5, 0.5). Darker sums and alpha pass through unchanged.
    float l = 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b;
    if (l > 0.5f) {
        float k = 0.5f / l;
        c.r *= k;
        c.g *= k;
        c.b *= k;
    }
    return c;
}

// ---- the particle system ----------------------------------------------------------

void SEngine::LoadParticles()
{
    // An existing system is kept and only told to load again; ReloadEffects deletes it first in
    // order to start from a fresh one.
    SParticleSystem* system = ParticleSystem;
    if (!system) {
        system = new SParticleSystem;
        if (!system)
            FatalError("Out of memory for the particle system");
    }
    system->Load();
}

void SEngine::DeleteParticles()
{
    delete ParticleSystem;
    // Update and FindParticle test this pointer, so it must not keep the deleted address.
    ParticleSystem = nullptr;
}

SParticleDef* SEngine::FindParticle(const char* name)
{
    return ParticleSystem ? ParticleSystem->FindDefinition(name) : nullptr;
}

// ---- the rendering record -------------------------------------------------------------

bool SRenderingSettings::Parse(DFile* file)
{
    char word[EFX_KEYWORD];
    // Only the keywords present are stored, so a later section changes just the fields it names.
    // Inscriptions and FakeLods take no value, and no keyword switches them off again.
    while (ReadBlockKeyword(file, word, sizeof word, "RENDERING")) {
        if (DStrICmp(word, "FOV") == 0) {
            for (int i = 0; i < 3; ++i)
                FOV[i] = file->ReadAngle(false);
        } else if (DStrICmp(word, "Inscriptions") == 0) {
            Inscriptions = 1;
        } else if (DStrICmp(word, "ShotFormat") == 0) {
            char format[EFX_KEYWORD];
            int kind = file->NextToken(format, true, sizeof format);
            if (kind == DFile::TOKEN_END)
                file->InputError("Unexpected end of file");
            if (kind != DFile::TOKEN_WORD && kind != DFile::TOKEN_STRING)
                file->InputError("Not a word");
            // The check comes before the copy so that a long name is reported instead of cut: six
            // characters and the terminator fill the seven bytes.
            if (std::strlen(format) >= sizeof ShotFormat)
                file->InputError("Shot format longer than %d characters", (int)sizeof ShotFormat - 1);
            // Lower case is needed by the exact comparison below: "JPG" becomes "jpg", and a
            // quality number must then follow. After any other format no number is read, so one
            // standing there would be taken for the next keyword.
            for (char* c = format; *c; ++c)
                if (*c >= 'A' && *c <= 'Z')
                    *c = (char)(*c - 'A' + 'a');
            DStrCopy(ShotFormat, sizeof ShotFormat, format);
            if (std::strcmp(ShotFormat, "jpg") == 0)
                JpegQuality = file->ReadInt(false);
        } else if (DStrICmp(word, "EmvPath") == 0) {
            char path[DFile::TOKEN_BUFFER];
            file->ReadString(path, false);
            if (std::strlen(path) >= sizeof EmvPath)
                file->InputError("Path longer than %d characters", (int)sizeof EmvPath - 1);
            DStrCopy(EmvPath, sizeof EmvPath, path);
        } else if (DStrICmp(word, "FakeLods") == 0) {
            FakeLods = 1;
        } else {
            file->InputError("Invalid keyword");
        }
    }
    return true;
}

// ---- the engine --------------------------------------------------------------------------

SEngine::~SEngine()
{
    // Music is stopped and deleted before the sound system shuts down, and the device parts go
    // last, while the engine's members still exist. The particle system is process-wide and is
    // left to DeleteParticles.
    if (Music) {
        Music->Stop();
        delete Music;
        Music = nullptr;
    }
    if (Sound) {
        Sound->Shutdown();
        delete Sound;
        Sound = nullptr;
    }
    if (EngineHooks.DestroyDeviceParts)
        EngineHooks.DestroyDeviceParts(this);
}

void SEngine::SetEfxDefaults()
{
    for (int i = 0; i < MAX_EFX_DEFS; ++i)
        Efx[i].SetDefaults();
}

bool SEngine::Init(void*, DSpace* device, WaveIO* output)
{
    ++LogIndent;
    Device = device;
    SoundOutput = output;
    // The hook reads Device from the engine, so it can run only after the assignment above.
    if (EngineHooks.CreateDeviceParts)
        EngineHooks.CreateDeviceParts(this);

    // Sound and Music must exist before the first LoadIni, because any file may hold their
    // sections and ParseSections passes those on to these objects.
    Sound = new SSoundSystem;
    if (!Sound)
        FatalError("Out of memory for the sound system");
    Sound->Init(output);
    Music = new SMusic;
    if (!Music)
        FatalError("Out of memory for the music");
    Music->Init(output);

    LoadIni(ENGINE_RENDERING_INI);
    // The hook gets the values as they stand after rendering.ini; a RENDERING section in a later
    // file changes the record without another call.
    if (EngineHooks.ShotSettings)
        EngineHooks.ShotSettings(Rendering.ShotFormat, Rendering.JpegQuality);
    LoadIni(ENGINE_SOUND_INI);
    LoadIni(ENGINE_MOD_SOUND_INI);
    // Before the effect files: their Particle keyword looks definitions up.
    LoadParticles();
    LoadIni(ENGINE_MOD_ANI_INI);
    LoadIni(ENGINE_EFX_INI);
    LoadIni(ENGINE_MOD_EFX_INI);

    if (output)
        SetSoundGroupVolumes(output);
    // Copied after the last file, since a SOUNDSYSTEM section in any of them may set it.
    // ReloadEffects does not repeat this copy.
    Music->FadeTime = MusicFade;
    --LogIndent;
    return true;
}

void SEngine::LoadIni(const char* name)
{
    ++LogIndent;
    DFile* file = FileSystem ? FileSystem->Open(name, nullptr, true, false, nullptr, false, 0) : nullptr;
    if (file) {
        // A file opened without content is given size 0, so that it is parsed as an empty one.
        if (!file->Content)
            file->Size = 0;
        ParseSections(file);
        CloseFile(file);
    }
    --LogIndent;
}

void SEngine::ParseSoundSystem(DFile* file)
{
    char word[EFX_KEYWORD];
    while (ReadBlockKeyword(file, word, sizeof word, "SOUNDSYSTEM")) {
        if (DStrICmp(word, "MusicFade") == 0)
            MusicFade = file->ReadFloat(false);
        else
            file->InputError("Invalid keyword");
    }
}

void SEngine::ParseSections(DFile* file)
{
    char word[EFX_KEYWORD];
    for (;;) {
        // Each section parser must consume its whole section, closing keyword included, because
        // the next token read here has to be a section name again.
        int kind = file->NextToken(word, false, sizeof word);
        if (kind == DFile::TOKEN_END)
            return;
        if (kind != DFile::TOKEN_IDENTIFIER)
            file->InputError("Not an identifier");
        // A keyword that ends at the very last byte is not acted on.
        if (!file->Include && file->Position >= file->Size)
            return;

        if (DStrICmp(word, "RENDERING") == 0) {
            Rendering.Parse(file);
        } else if (DStrICmp(word, "SOUNDSYSTEM") == 0) {
            ParseSoundSystem(file);
        } else if (DStrICmp(word, "SOUNDGROUPS") == 0) {
            if (Sound)
                Sound->ParseGroups(file);
        } else if (DStrICmp(word, "SOUNDS") == 0) {
            if (Sound)
                Sound->ParseSounds(file);
        } else if (DStrICmp(word, "MUSIC") == 0) {
            if (Music)
                Music->ParseTable(file);
        } else if (DStrICmp(word, "Ani") == 0) {
            ParseAniDefinition(file);
        } else if (DStrICmp(word, "EFX") == 0) {
            int id = file->ReadInt(false);
            // Slot 0 is refused because 0 stands for "undefined" in Id and "no link" in Link; the
            // valid ids are 1 to 399.
            if (id < 1 || id >= MAX_EFX_DEFS)
                file->InputError("Invalid effect ID");
            SEfxDef& e = Efx[id];
            if (e.Id)
                file->InputError("Effect ID already defined");
            // Id is set before the cycle check because LinksBackTo stops at slots without one;
            // otherwise effect 5 linking to 5 would go unnoticed.
            e.Id = id;
            e.Parse(file, FindParticle);
            if (e.Link) {
                // The target may still be undefined here. The table is a fixed array inside the
                // engine, so the address stays valid and a later section fills the slot in place.
                e.LinkDef = &Efx[e.Link];
                if (LinksBackTo(Efx, id))
                    file->InputError("Effect links form a cycle");
            }
        } else {
            file->InputError("Invalid keyword");
        }
    }
}

void SEngine::Update(float dt)
{
    if (ParticleSystem)
        ParticleSystem->Update(dt);
    if (Sound)
        Sound->Update(dt);
    if (Music)
        Music->Update(dt);
}

void SEngine::AddFlash(int panel, int type, const DColor& color)
{
    if (panel < 0 || panel >= FLASH_PANELS || type < 1 || type >= FLASH_TYPES)
        return;
    DColor& sum = Flashes[panel][type];
    // Sums are not clamped here: two flashes of 0.4 give 0.8, and FlashDrawColor limits the total
    // when it is drawn. Alpha is set, not summed.
    sum.r += color.r;
    sum.g += color.g;
    sum.b += color.b;
    sum.a = 1.0f;
    // Each type has one quad for all panels, so a flash on any panel switches it on until
    // ResetFlashes.
    if (FlashQuads[type])
        FlashQuads[type]->Intensity = 1.0f;
}

void SEngine::ResetFlashes()
{
    // This clears all panels at once, so it may run only after the last panel has been drawn.
    for (int t = 1; t < FLASH_TYPES; ++t) {
        if (FlashQuads[t])
            FlashQuads[t]->Intensity = 0;
        for (int p = 0; p < FLASH_PANELS; ++p)
            Flashes[p][t] = DColor{0, 0, 0, 1};
    }
}

void SEngine::ReloadEffects()
{
    // Zeroing the Ids lets the files define the same effects again without the "already defined"
    // error. It also drops what the definitions took from the particle system before that system
    // is deleted.
    std::memset((void*)Efx, 0, sizeof Efx);
    DeleteParticles();
    // The particles must be back before the effect files are read, as in Init, because EFX
    // sections look them up by name.
    LoadParticles();
    // Slot 0, which no section can define, stays zero here.
    for (int i = 1; i < MAX_EFX_DEFS; ++i)
        Efx[i].SetDefaults();
    ++LogIndent;
    LoadIni(ENGINE_EFX_INI);
    LoadIni(ENGINE_MOD_EFX_INI);
    --LogIndent;
}
