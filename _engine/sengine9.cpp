// The engine object's device share: the four full-screen flash quads, the
// drawing of the flashes, the expanding ring's texture and mesh, and the
// binding of the engine's hooks to the device and the application frame.
//
// Flashes are summed per display panel while effects update (AddFlash, in
// the portable core) and drawn once per panel after the scene and the
// flares: each type's sum is scaled down to a luminance of at most 0.5
// (FlashDrawColor) and drawn with its blend, and the type-2 quad (the
// brightening DESTCOLOR + ONE blend) a second time.  The accumulators are
// cleared after panel 0 (a single view) or panel 3 (the last of three).
#include "sengine.h"

#include "dapplication.h"
#include "dflares.h"
#include "dmesh.h"
#include "dspace.h"
#include "dtexture.h"

namespace {

// The blend preset of each flash type's quad (type 0 is unused).
const int FlashBlend[FLASH_TYPES] = {0, 3, 7, 6, 8};

void CreateDeviceParts(SEngine* e)
{
    if (!e->Device)
        return;
    for (int t = 1; t < FLASH_TYPES; ++t) {
        e->FlashQuads[t] = DScreenQuad::Create(e->Device);
        if (e->FlashQuads[t])
            e->FlashQuads[t]->BlendPreset = FlashBlend[t];
    }
}

void DestroyDeviceParts(SEngine* e)
{
    if (e->RingMesh) {
        e->RingMesh->Release();
        e->RingMesh = nullptr;
    }
    if (e->RingTexture) {
        e->RingTexture->Release();
        e->RingTexture = nullptr;
    }
    for (int t = 0; t < FLASH_TYPES; ++t) {
        delete e->FlashQuads[t];
        e->FlashQuads[t] = nullptr;
    }
}

void CopyShotSettings(const char* format, int quality)
{
    DApplication* app = DApplication::Instance;
    if (!app)
        return;
    DStrCopy(app->ShotFormat, sizeof app->ShotFormat, format);
    app->ShotQuality = quality;
}

} // namespace

void BindEngineDevice()
{
    EngineHooks.ShotSettings = CopyShotSettings;
    EngineHooks.CreateDeviceParts = CreateDeviceParts;
    EngineHooks.DestroyDeviceParts = DestroyDeviceParts;
    SSoundSystem::SingleStepSwitch = DApplication::Instance ? &DApplication::Instance->SingleStep : nullptr;
}

void SEngine::DrawFlashes()
{
    int p = Device ? Device->CurrentPanel : 0;
    if (p < 0 || p >= FLASH_PANELS)
        p = 0;
    for (int t = 1; t < FLASH_TYPES; ++t) {
        if (!FlashQuads[t])
            continue;
        FlashQuads[t]->Color = FlashDrawColor(Flashes[p][t]);
        FlashQuads[t]->Draw();
    }
    if (FlashQuads[2])
        FlashQuads[2]->Draw();
    if (p == 0 || p == 3)
        ResetFlashes();
}

bool SEngine::LoadRingAssets()
{
    if (RingTexture)
        return true;
    if (!Device || !(RingTexture = Device->GetTexture("fx\\expring")))
        return false;
    RingMesh = DMesh::CreateRing(Device, 0.5f, 1.0f, 30);
    return RingMesh != nullptr;
}
