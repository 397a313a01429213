// The cosmic sky's scene objects: ACosmic and ACosmicSky (see acosmic.h).
#include "acosmic.h"

#include "dflares.h"
#include "dsettings.h"
#include "dtexture.h"

#include <cstring>

// ---- ACosmic ---------------------------------------------------------------------------------

ACosmic::~ACosmic()
{
    // Deleting the set deletes its panels too. The star buffer is counted by references, so it is
    // released rather than deleted.
    delete Panels;
    Panels = nullptr;
    if (Stars)
        Stars->Release();
    Stars = nullptr;
    for (int i = 0; i < FlareCount; ++i)
        if (Flares && Flares[i])
            Flares[i]->Release();
    delete[] Flares;
    Flares = nullptr;
    FlareCount = 0;
}

bool ACosmic::Init(SScene* scene, bool withPanelSet, int flareCount, int32_t typeId)
{
    if (!scene || !SObject::Init(scene, nullptr, typeId))
        return false;
    if (withPanelSet) {
        // Panels is assigned before its Init is tried, so when the mist texture is missing the
        // destructor still finds the set and frees it.
        Panels = new ACosmicPanelSet;
        if (!Panels || !Panels->Init(Device))
            return false;
    }
    if (flareCount > 0) {
        DFlareSet* set = scene->Flares;
        if (!set)
            return false;
        Flares = new DFlare*[flareCount];
        if (!Flares)
            return false;
        FlareCount = flareCount;
        for (int i = 0; i < flareCount; ++i) {
            Flares[i] = set->CreateFlare();
            if (!Flares[i])
                return false;
            Flares[i]->Flags = 0x1;  // never tested for visibility
        }
    }
    return true;
}

bool ACosmic::Generate(const float palette[8], int s)
{
    // The old stars go first and the count drops to 0, so a failure further down leaves DrawStars
    // with nothing to draw instead of a stale buffer.
    if (Stars)
        Stars->Release();
    Stars = nullptr;
    StarCount = 0;
    memcpy(Palette, palette, sizeof Palette);

    if (Panels) {
        // Textured panels that are not star panels survive the rebuild.
        ACosmicPanelSet::PanelList kept;
        // Build deletes the panels in the set's list, so those to be kept wait in a local list
        // meanwhile. The next pointer is read before Remove and AddTail relink the panel.
        ACosmicPanelSet::PanelList* list = Panels->Panels;
        for (ACosmicPanel* p = list->head; p;) {
            ACosmicPanel* next = p->next;
            if (p->Texture && !strstr(p->Texture->Name, "starsbg")) {
                list->Remove(p);
                kept.AddTail(p);
            }
            p = next;
        }
        // A negative s asks for point stars, so the set gets 0 here and builds mist panels alone.
        bool built = Panels->Build(palette, 1.0f, s > 0 ? s : 0, false);
        // The buffers Build has just made don't hold the kept panels. They rejoin at the tail, so
        // they draw after the new ones, and the second rebuild decides the result.
        if (kept.head) {
            while (ACosmicPanel* p = kept.head) {
                kept.Remove(p);
                list->AddTail(p);
            }
            built = Panels->RebuildBuffers();
        }
        if (!built)
            return false;
    }
    if (s >= 0)
        return true;

    // Point stars: -s of them (the count is kept within what a buffer holds).
    int64_t n = -(int64_t)s;
    UINT bytes;
    // Negating in 64 bits keeps the smallest int valid: s = -2147483648 gives n = 2147483648,
    // which is refused here instead of overflowing.
    if (n > 0x7FFFFFFF || !DeviceByteSize(n, sizeof(ACosmicStar), &bytes))
        return false;
    Stars = Device->CreateVertexBuffer(FVF_COSMIC_STAR, sizeof(ACosmicStar), (int)n, nullptr, 0, D3DPOOL_MANAGED);
    if (!Stars)
        return false;
    ACosmicStar* V = nullptr;
    DXCheck(LockVertexBuffer(Stars->Buffer, 0, 0, (void**)&V, 0), "DS->LockVertexBuffer(Stars, 0, 0, (void**)&V, 0)",
            __FILE__, __LINE__);
    for (int64_t i = 0; i < n; ++i)
        V[i] = DrawCosmicPointStar();
    Stars->Unlock();
    // The count is set last, once the buffer is filled and unlocked.
    StarCount = (int)n;
    return true;
}

// Draws with the world matrix the caller has set. The vertices are unit directions without texture
// coordinates, so stage 0 is switched off and the diffuse colour alone shows.
void ACosmic::DrawStars()
{
    if (!(Settings.Display_Flags & DISPLAY_STARS) || StarCount <= 0 || !Stars || StarsHidden)
        return;
    if (Scene && Scene->EnvPass)
        return;
    DSpace* ds = Device;
    ds->SetZBuffer(false, false);
    ds->DisableStage(0);
    ds->SetBlendPreset(3);
    ds->SetPixelShader(-1);
    ds->SetFVF(FVF_COSMIC_STAR);
    ds->SetStreamSource(0, Stars, sizeof(ACosmicStar));
    ds->DrawPrimitive(D3DPT_POINTLIST, 0, (UINT)StarCount);
    ds->SetBlendPreset(0);
}

// ---- ACosmicSky ------------------------------------------------------------------------------

ACosmicSky::~ACosmicSky() {}

bool ACosmicSky::Init(SScene* scene, const float palette[8], int starCount)
{
    if (!ACosmic::Init(scene, true, 0, OBJ_COSMIC_SKY))
        return false;
    InEnvMap = 1;
    // The background goes first.
    if (scene->Objects && scene->Objects->head != this) {
        scene->Objects->Remove(this);
        scene->Objects->InsertAfter(this, nullptr);
    }
    WarpDirection = Vec3(0, 0, 1);
    StarMatrix = IDENTITY_MATRIX;
    PanelMatrix = IDENTITY_MATRIX;
    return Generate(palette, starCount);
}

void ACosmicSky::Update(float dt)
{
    TurnCosmicSky(RotationSpeed, dt, &PanelMatrix, &StarMatrix);
}

void ACosmicSky::Draw()
{
    // The turn matrices stand on the left of m, so the unit sphere is turned first and then
    // scaled, stretched and moved to the camera. The warp axis thus stays fixed while the sky
    // turns.
    DMatrix m = CosmicSkyMatrix(Warp, WarpDirection, Scene ? Scene->CameraPosition : Vec3(0, 0, 0));
    if (!PanelsHidden && Panels) {
        Device->SetWorld(PanelMatrix * m);
        Panels->Draw(Vec3(0, 0, 0), 0, 1000000);
    }
    Device->SetWorld(StarMatrix * m);
    DrawStars();
}
