// Engine configuration read: writes a program folder (hs_bench_sengine under
// the current folder) whose universe\engine\ holds a rendering.ini, a
// sound.ini with 299 sounds and 49 music entries, 1000 PARTICLE blocks in
// ten .prt files, and an efx.ini with 399 effects (every id the table can
// hold, each with several blocks, a link and a particle); then times
// SEngine::Init over it, SEngine::ReloadEffects and the particle files
// alone, and prints the best of several passes.
//
//   bench_sengine
#include "dcore.h"
#include "dfile.h"
#include "dos.h"
#include "sengine.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Ids run from 1 to this number, which is both the count of effects written and the index of the
// last entry, so the check after the first Init can look at Efx[Effects].
const int Effects = MAX_EFX_DEFS - 1;
// Must exceed Effects for every effect to name a different block, and be a multiple of
// ParticleFiles for the files to hold equal shares: 1000 over 10 gives 100 blocks each.
const int ParticleBlocks = 1000;
const int ParticleFiles = 10;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// True only when the file opened and the write took every byte. The handle is closed before the
// result is returned, so a short write does not leave it open.
bool WriteFile(const std::string& path, const std::string& bytes)
{
    DOsFile* f = OsCreateWrite(path.c_str());
    if (!f)
        return false;
    bool ok = OsWrite(f, bytes.data(), (uint32_t)bytes.size()) == bytes.size();
    OsClose(f);
    return ok;
}

std::string Effect(int id)
{
    // Effect 1 has no Link line; each later one links to the id before it, so effect 3 links to 2,
    // 2 to 1, and the chain ends there. A link therefore names an effect already written higher up
    // in efx.ini. The particle name wraps with the modulo, so it stays within the names that
    // Particle writes.
    std::string n = std::to_string(id);
    std::string link = id > 1 ? "  Link " + std::to_string(id - 1) + "\r\n" : "";
    return "EFX " + n + "\r\n" + link +
           "  Particle \"part" + std::to_string(id % ParticleBlocks) + "\" 1.5\r\n"
           "  FLARE\r\n    Type 3\r\n    Size 12.5\r\n    Color 1 0.5 0.25\r\n    Heat 3000\r\n"
           "    Attack 0.1\r\n    Sustain 0.5\r\n    Decay 1\r\n    ShakeFactor 0.00002\r\n"
           "    Multiply 3 10 0.2 0.1\r\n  FLARE\r\n"
           "  ANI\r\n    Index 1 4\r\n    Speed 1.5\r\n    Size 20\r\n    Color 1 1 1\r\n  ANI\r\n"
           "  STRIP\r\n    Texture 11\r\n    Length 30\r\n    Radius 2\r\n    Additive\r\n  STRIP\r\n"
           "  SPARK\r\n    Count 20\r\n    MinSpeed 10\r\n    MaxSpeed 40\r\n  SPARK\r\n"
           "  FLASH\r\n    Type 1\r\n    Radius 500\r\n    Color 1 0.9 0.8\r\n    Decay 0.3\r\n  FLASH\r\n"
           "  SOUND\r\n    Index 1 3\r\n    Level 1\r\n  SOUND\r\n"
           "EFX\r\n\r\n";
}

std::string Particle(int i)
{
    // The name has to match the one Effect builds for its Particle line, or the effects would
    // refer to blocks that do not exist.
    return "PARTICLE \"part" + std::to_string(i) + "\"\r\n"
           "  duration [1, 2]\r\n"
           "  velocity [/<1,0,0>, <2,1,0>]\r\n"
           "  FLARE type 3 size 1 { cont lerp 1, 0 } END\r\n"
           "END\r\n";
}

} // namespace

int main()
{
    char sep = '/';
#ifdef _WIN32
    sep = '\\';
#endif
    // Ends in a separator because the same string serves as a prefix for the paths below and as
    // the file system's BaseFolder.
    std::string root = std::string("hs_bench_sengine") + sep;
    std::string engine = root + "universe" + sep + "engine" + sep;
    // Outer folders come first, since each later one lies inside those made before it.
    OsCreateFolder("hs_bench_sengine");
    OsCreateFolder((root + "universe").c_str());
    OsCreateFolder(engine.c_str());
    OsCreateFolder((engine + "particles").c_str());

    size_t bytes = 0;
    std::string text = "RENDERING\r\n  FOV 90 60 45\r\n  ShotFormat jpg 85\r\nRENDERING\r\n";
    bytes += text.size();
    WriteFile(engine + "rendering.ini", text);
    text = "SOUNDSYSTEM\r\n  MusicFade 2\r\nSOUNDSYSTEM\r\nSOUNDGROUPS\r\n";
    // Defines groups 1 to 9, the range that the sound lines below choose from.
    for (int g = 1; g <= 9; ++g)
        text += std::to_string(g) + " 16\r\n";
    text += "SOUNDGROUPS\r\nSOUNDS\r\n";
    // The group is 1 + i % 9, so it stays within 1 to 9: sound 8 goes to group 9, sound 9 to group
    // 1.
    for (int i = 1; i < SOUND_DEFS; ++i)
        text += std::to_string(i) + " " + std::to_string(1 + i % 9) + " l \"fx\\sound" + std::to_string(i) + ".wav\"\r\n";
    text += "END\r\nMUSIC\r\n";
    for (int i = 1; i < MUSIC_DEFS; ++i)
        text += std::to_string(i) + " 0.8 \"track" + std::to_string(i) + ".wav\"\r\n";
    text += "END\r\n";
    bytes += text.size();
    WriteFile(engine + "sound.ini", text);
    for (int f = 0; f < ParticleFiles; ++f) {
        text.clear();
        // Deals the blocks out in turn: file 3 gets blocks 3, 13, 23 and so on up to 993.
        for (int i = f; i < ParticleBlocks; i += ParticleFiles)
            text += Particle(i);
        bytes += text.size();
        WriteFile(engine + "particles" + sep + "p" + std::to_string(f) + ".prt", text);
    }
    text.clear();
    for (int id = 1; id <= Effects; ++id)
        text += Effect(id);
    // Kept apart from the total because the ReloadEffects line reports the size of efx.ini alone.
    size_t efxBytes = text.size();
    bytes += efxBytes;
    WriteFile(engine + "efx.ini", text);

    // Loose files only, as the tests mount them.
    FileSystem = new DFileSystem;
    if (!FileSystem || !FileSystem->Init(nullptr, nullptr)) {
        std::printf("cannot mount %s\n", root.c_str());
        return 1;
    }
    // Points the mounted file system at the folder just written; this has to come before the first
    // Init, which reads from there.
    DStrCopy(FileSystem->BaseFolder, sizeof FileSystem->BaseFolder, root.c_str());

    // Starts far above any real time, so the first pass replaces each value. The least of five
    // passes is the one least disturbed by other work on the machine.
    double bestInit = 1e30, bestReload = 1e30, bestParticles = 1e30;
    for (int pass = 0; pass < 5; ++pass) {
        SEngine* e = new SEngine;
        e->SetEfxDefaults();
        auto a = std::chrono::steady_clock::now();
        e->Init(nullptr, nullptr, nullptr);
        auto b = std::chrono::steady_clock::now();
        // Runs on the engine that Init has just filled, so it measures a reload over existing
        // definitions, not a first read.
        e->ReloadEffects();
        auto c = std::chrono::steady_clock::now();
        if (Seconds(a, b) < bestInit)
            bestInit = Seconds(a, b);
        if (Seconds(b, c) < bestReload)
            bestReload = Seconds(b, c);
        // The last effect stands for the whole file: its id shows that reading got to the end, its
        // Particle that the name was resolved. The run goes on after the warning, but its figures
        // then say little.
        if (pass == 0 && (e->Efx[Effects].Id != Effects || !e->Efx[Effects].Particle))
            std::printf("warning: the effects were not read\n");
        // The particle files alone, as the reload reads them first.
        SEngine::DeleteParticles();
        // Taken after the old definitions are deleted, so only the loading is timed.
        auto d = std::chrono::steady_clock::now();
        SEngine::LoadParticles();
        auto f = std::chrono::steady_clock::now();
        if (Seconds(d, f) < bestParticles)
            bestParticles = Seconds(d, f);
        delete e;
        // The particle definitions are handled through static functions, not through the engine
        // object, so they are cleared separately before the next pass builds a new engine.
        SEngine::DeleteParticles();
    }
    std::printf("Init: %d effects, %d particle blocks, 299 sounds, 49 music entries (%.2f MB of text) "
                "in %.2f ms\n", Effects, ParticleBlocks, bytes / 1048576.0, bestInit * 1e3);
    std::printf("ReloadEffects: particles again and efx.ini (%.2f MB) in %.2f ms\n", efxBytes / 1048576.0,
                bestReload * 1e3);
    std::printf("the particle files alone: %.2f ms\n", bestParticles * 1e3);
    delete FileSystem;
    FileSystem = nullptr;
    return 0;
}
