// Fuzzes the .prt reader on arbitrary text, then runs what it loaded.  The
// text is copied without a terminating zero, so a read past its end is an
// AddressSanitizer report.  An input error ends the input through a
// throwing box hook; the definition that was being read stays owned by the
// reader and is freed with the rest.
//
// Every definition that loaded becomes a particle on a recording set and
// the system runs a few updates (short, long and paused steps): a
// definition that loads but hangs the runtime or corrupts its pools is
// found here.  Afterwards every pool and every visual must be given back.
#include "dconst.h"
#include "dcore.h"
#include "dfile.h"
#include "sparticles.h"
#include "sparticlesink.h"

#include <cstring>

namespace {

struct Thrown {};
void Hook(const char*, const char*, unsigned) { throw Thrown{}; }

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// At most this many definitions are started, each once.
const int STARTED = 8;
const float STEPS[] = {1.0f / 30, 1.0f / 30, 0.5f, 0.0f, 1.0f / 60, 1.0f, 1.0f / 30};

void RunLoaded(SParticleSystem& system)
{
    SParticleRecorder recorder;
    recorder.Recycle = true;
    ParticleVisuals = &SParticleRecorder::Table;
    SeedRandom(7);
    SParticleIterator it(system.Defs.Root);
    SParticle* held = nullptr;
    int started = 0;
    while (SParticleNode* node = it.Next()) {
        if (started++ == STARTED)
            break;
        SParticle* p = SParticle::Create(recorder.Set(), node->Def, nullptr);
        Check(p != nullptr);
        if (!held) {
            // Held as an effect holds one, and given a scale of 0 once.
            held = p;
            held->AddRef();
            held->Scale = 0;
        }
    }
    for (float dt : STEPS) {
        system.Update(dt);
        Check(system.LiveCount == system.Live.count);
    }
    system.DestroyAll();
    if (held)
        held->Release();
    Check(system.LiveCount == 0 && system.Live.count == 0);
    Check(ParticleScalarNodesInUse() == 0 && ParticleVectorNodesInUse() == 0);
    Check(ParticleEmittersInUse() == 0);
    Check(recorder.LiveFlares == 0 && recorder.LiveSprites == 0 && recorder.LiveStrips == 0);
    ParticleVisuals = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        FatalBoxHook = Hook;
        DefineConstant("SIZE", 2.5f);
        DefineConstant("COUNT", 12);
        ready = true;
    }
    if (size > 1 << 16)
        return 0;
    DFile* file = new DFile;
    file->Size = (uint32_t)size;
    file->Content = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(file->Content, data, size);
    file->Line = 1;
    DStrCopy(file->Name, sizeof file->Name, "fuzz.prt");
    SParticleSystem system;
    system.Load();
    SParticleDefs& defs = system.Defs;
    // A definition that EMIT can name.
    defs.Insert("spark", new SParticleDef);
    try {
        defs.ParseFile(file);
    } catch (Thrown&) {
    }
    CloseFile(file);
    // Every inserted definition is reachable in order.
    SParticleIterator it(defs.Root);
    int32_t n = 0;
    while (SParticleNode* node = it.Next()) {
        Check(defs.FindDefinition(node->Name.c_str()) != nullptr);
        ++n;
    }
    Check(n == defs.Count);
    RunLoaded(system);
    return 0;
}
