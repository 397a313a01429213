// Particle runtime speed, on a flare set with its null back end (the
// particles write their flares' fields as in the programs; nothing renders):
//
// 1. update: 3000 live particles (a third each with 3, 4 and 5 effectors,
//    each with a flare), one system update per frame at 60 Hz: time per
//    update, per particle and per effector application, and allocations
//    per frame once warm.
// 2. bursts: a parent emits 2999 children (sphere shape, 4 effectors and a
//    flare each) in one update, then everything is destroyed: children
//    created, advanced and destroyed per second.
// 3. steady emission: 25 emitters at 1000 children per second each, the
//    children living 0.1 s (about 2500 live, below the cap): frame time and
//    emissions per second.
//
//   bench_sparticles [frames]
#include "dcore.h"
#include "dfile.h"
#include "dflares.h"
#include "sparticles.h"
#include "sparticles_flares.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const DEFINITIONS =
    "PARTICLE \"e3\"\r\n"
    " velocity [<-1,-1,-1>, <1,1,1>] { cont vel <0,-1,0> }\r\n"
    " FLARE size 1 { intv 0, 1000 lerp 1, 2 } color <1,1,1> { to 500 lerpto <0,0,1> } END\r\n"
    "END\r\n"
    "PARTICLE \"e4\"\r\n"
    " velocity [<-1,-1,-1>, <1,1,1>] { cont vel <0,-1,0> }\r\n"
    " position <0,0,10> { cont vel <0.1,0,0> }\r\n"
    " FLARE size 1 { intv 0, 1000 lerp 1, 2, 2 } color <1,1,1> { to 500 lerpto <0,0,1> } END\r\n"
    "END\r\n"
    "PARTICLE \"e5\"\r\n"
    " velocity [<-1,-1,-1>, <1,1,1>] { cont vel <0,-1,0> }\r\n"
    " position <0,0,10> { cont vel <0.1,0,0> }\r\n"
    " FLARE size 1 { intv 0, 1000 lerp 1, 2 } pulse [0.5, 1] { cont cons 0.8 }\r\n"
    "  color <1,1,1> { to 500 lerpto <0,0,1> } END\r\n"
    "END\r\n"
    "PARTICLE \"spark\"\r\n"
    " duration 0.1\r\n"
    " velocity <0,0,0> { cont vel e.gravity }\r\n"
    " FLARE size 0.2 { cont lerp 0.2, 0 } color <1,1,1> { cont lerpto <1,0,0> } END\r\n"
    " position <0,0,0> { cont vel <0,0.1,0> }\r\n"
    "END\r\n"
    "PARTICLE \"burst\"\r\n"
    " EMITTER sphere [0.5, 1] velocity [2, 4] maxcount 2999 EMIT \"spark\" END\r\n"
    "END\r\n"
    "PARTICLE \"stream\"\r\n"
    " velocity <1,0,0>\r\n"
    " EMITTER sphere 0.1 velocity 1 period 0.001 EMIT \"spark\" END\r\n"
    "END\r\n";

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Load(SParticleSystem& system)
{
    DFile* file = new DFile;
    size_t size = std::strlen(DEFINITIONS);
    file->Content = new uint8_t[size + 1];
    std::memcpy(file->Content, DEFINITIONS, size);
    file->Size = (uint32_t)size;
    file->Line = 1;
    DStrCopy(file->Name, sizeof file->Name, "bench.prt");
    system.Defs.ParseFile(file);
    CloseFile(file);
}

const int STREAMS = 25;

int32_t EffectorNodes() { return ParticleScalarNodesInUse() + ParticleVectorNodesInUse(); }

} // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    if (frames < 10)
        frames = 10;
    SParticleSystem system;
    system.Load();
    Load(system);
    BindFlareSetVisuals();
    DFlareSet* set = new DFlareSet;
    set->InitWith(nullptr, nullptr);
    const float dt = 1.0f / 60;

    // 1. 3000 live particles.
    const char* kinds[3] = {"e3", "e4", "e5"};
    for (int i = 0; i < SPARTICLE_MAX_LIVE; ++i)
        SParticle::Create(set, system.FindDefinition(kinds[i % 3]), nullptr);
    const int32_t nodes = EffectorNodes();
    for (int i = 0; i < 20; ++i)
        system.Update(dt);  // warm
    uint64_t allocations = AllocationCount();
    double start = Now();
    for (int i = 0; i < frames; ++i)
        system.Update(dt);
    double seconds = Now() - start;
    allocations = AllocationCount() - allocations;
    const double perUpdate = seconds / frames;
    std::printf("update: %d live particles, %d effector nodes (%.1f each): %.3f ms per update, "
                "%.1f ns per particle, %.1f ns per effector; %.2f allocations per frame\n",
                system.LiveCount, nodes, (double)nodes / system.LiveCount, perUpdate * 1e3,
                perUpdate * 1e9 / system.LiveCount, perUpdate * 1e9 / nodes, (double)allocations / frames);
    system.DestroyAll();

    // 2. Bursts of 2999 children.
    const SParticleDef* burst = system.FindDefinition("burst");
    const int rounds = frames / 10 > 5 ? frames / 10 : 5;
    long emitted = 0;
    allocations = AllocationCount();
    start = Now();
    for (int r = 0; r < rounds; ++r) {
        SParticle::Create(set, burst, nullptr);
        system.Update(dt);
        emitted += system.LiveCount - 1;
        system.DestroyAll();
    }
    seconds = Now() - start;
    allocations = AllocationCount() - allocations;
    std::printf("bursts: %d rounds of %ld children: %.0f children created, advanced and destroyed per "
                "second (%.1f ns each); %.2f allocations per round\n",
                rounds, emitted / rounds, emitted / seconds, seconds * 1e9 / emitted, (double)allocations / rounds);

    // 3. Steady emission.
    const SParticleDef* stream = system.FindDefinition("stream");
    for (int i = 0; i < STREAMS; ++i)
        SParticle::Create(set, stream, nullptr);
    for (int i = 0; i < 30; ++i)
        system.Update(dt);  // reach the steady state
    long live = 0;
    allocations = AllocationCount();
    start = Now();
    for (int i = 0; i < frames; ++i) {
        system.Update(dt);
        live += system.LiveCount;
    }
    seconds = Now() - start;
    allocations = AllocationCount() - allocations;
    const double emissions = (double)STREAMS * frames * dt / 0.001;
    std::printf("steady: %d emitters, %.0f live on average: %.3f ms per frame, %.0f emissions per second "
                "of run time; %.2f allocations per frame\n",
                STREAMS, (double)live / frames, seconds * 1e3 / frames, emissions / seconds, (double)allocations / frames);

    system.DestroyAll();
    delete set;
    return 0;
}
