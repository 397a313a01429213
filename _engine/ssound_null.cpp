// The sound-output half of the sound system for the native build, which has
// no sound output at all: no WaveIO can exist there, so the sound system's
// output pointer is always null and none of these is reached from the
// portable code (each of its callers tests the output first).  They keep
// the tables and the voice choice linkable and testable without Windows.
#include "ssound.h"

bool SSoundSystem::InitOutput() { return false; }
void SSoundSystem::UpdateOutput(float) {}
void SSoundSystem::ShutdownOutput() {}
bool SSoundSystem::LoadOutputBuffer(SSoundDef*) { return false; }
void SSoundSystem::FreeBuffer(DStaticSoundBuffer*) {}
void SSoundVoice::UpdateAudibility() {}
void SSoundVoice::Apply() {}
void SMusic::OpenStream(int) {}
void SMusic::ApplyStreamVolume() {}
void SMusic::DeleteStream() { Stream = nullptr; }
void SetSoundGroupVolumes(WaveIO*) {}
