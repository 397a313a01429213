// The scene's device half for the native build, where no device exists: a
// scene there makes no flare set and no point buffer, and its render and
// box test have nothing to draw or project with.  The list walk, the shake
// and the box projection (sscene.cpp) are the same code in both builds.
#include "sscene.h"

#include <cfloat>

bool SScene::Init(SEngine* engine, DSpace* device, bool)
{
    Device = device;
    Engine = engine;
    InitCore();
    return true;
}

void SScene::CreatePointBuffer() {}
void SScene::ResetPoints() {}
void SScene::DestroyDeviceParts() {}
void SScene::SetAmbientOff() {}
void SScene::DrawFlares() {}
void SScene::UpdateEngine(float) {}
void SScene::DrawScreenFlashes() {}
void SScene::Render() {}

bool SScene::TestBox(const DMatrix&, DVector* screenMin, DVector* screenMax)
{
    *screenMin = DVector{FLT_MAX, FLT_MAX, FLT_MAX};
    *screenMax = DVector{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    return false;
}
