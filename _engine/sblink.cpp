// Blinking meshes and their lights.
#include "sblink.h"

#include "dflares.h"
#include "dmath.h"
#include "dmesh.h"

#include <cstdlib>
#include <cstring>

// ---- lights ---------------------------------------------------------------------------

SBlinkLight::~SBlinkLight()
{
    // FlareCount rises only after a flare has been created, so this also cleans up after an Init
    // that failed halfway.
    for (uint32_t i = 0; i < FlareCount; ++i)
        if (Flares[i])
            Flares[i]->Release();
    delete[] Flares;
    Flares = nullptr;
    FlareCount = 0;
    if (Owner)
        Owner->Lights.Remove(this);
}

bool SBlinkLight::Init(SBlinkMesh* owner, SMeshItem* item, const DMeshPoint* set)
{
    SObject::Init(owner->Scene, owner, OBJ_BLINK_LIGHT);
    Owner = owner;
    // Joining the chain comes before the steps that can fail, because the destructor takes the
    // light out of it again.
    owner->Lights.AddTail(this);
    Item = item;
    Set = set;
    // The set's Data holds the colour in 0 to 2, the flare size in 3, the on time in 4 and the off
    // time in 5.
    Color = DColor{set->Data[0], set->Data[1], set->Data[2], 1.0f};
    OffTime = set->Data[5];
    OnTime = set->Data[4];
    DFlareSet* flares = owner->Scene ? owner->Scene->Flares : nullptr;
    if (flares && set->PositionCount && set->Positions) {
        Flares = new DFlare*[set->PositionCount];
        if (!Flares)
            return false;
        std::memset(Flares, 0, sizeof(DFlare*) * set->PositionCount);
        for (uint32_t i = 0; i < set->PositionCount; ++i) {
            DFlare* f = flares->CreateFlare();
            if (!f)
                return false;
            Flares[FlareCount++] = f;
            f->Size = set->Data[3] * 10000.0f;
            f->Active = 0;
        }
    }
    Phase = BlinkStartPhase(Random(), OnTime, OffTime);
    return true;
}

void SBlinkLight::Update(float dt)
{
    // The clock stands still while the mesh is inactive and later resumes from the same phase.
    if (Owner && Owner->Active)
        Phase = BlinkAdvance(Phase, dt, OnTime, OffTime);
}

void SBlinkLight::Draw()
{
    const bool visible = Owner->Active && Owner->Visible && !Owner->DrawAsPoint;
    const bool lit = visible && Owner->LightLit(this);
    // A light that stays dark has nothing to do, but the first dark draw after a lit one must go
    // on to the loop, or its flares would stay active.
    if (!lit && !Lit)
        return;
    Lit = lit;
    const float a = Owner->Alpha;
    for (uint32_t i = 0; i < FlareCount; ++i) {
        DFlare* f = Flares[i];
        f->Active = lit;
        if (!lit)
            continue;
        f->Position = TransformCoordW(Set->Positions[i], Item->World, nullptr);
        // The mesh's alpha dims only red, green and blue: at 0.5, a colour of (1, 0.8, 0.2)
        // becomes (0.5, 0.4, 0.1) with its own alpha kept.
        f->Color = DColor{a * Color.r, a * Color.g, a * Color.b, Color.a};
    }
}

// ---- the mesh -------------------------------------------------------------------------

SBlinkMesh::~SBlinkMesh()
{
    // The text is given back with free, so whoever sets it must allocate it with malloc, not new.
    std::free(PatternText);
    PatternText = nullptr;
    Pattern.Text = nullptr;
    Lights.DeleteAll();
}

bool SBlinkMesh::Init(SScene* scene, SObject* parent, DMesh* mesh, bool lamps, int32_t typeId)
{
    if (!SMeshObject::Init(scene, mesh, parent, typeId))
        return false;
    if (lamps) {
        for (DMeshPart* part = mesh->Parts.head; part; part = part->next)
            for (DMeshPoint* set = part->Points.head; set; set = set->next) {
                if (!MeshPointIs(set, "blink"))
                    continue;
                // Without a period there is nothing to time.
                if (!BlinkPeriodUsable(set->Data[4], set->Data[5]))
                    continue;
                // A part drawn by three items gets three lights for each usable set, each
                // following its own item's World matrix.
                for (SMeshItem* item = Items.head; item; item = item->next) {
                    if (!item->Node || item->Node->Part != part)
                        continue;
                    SBlinkLight* light = new SBlinkLight;
                    if (!light)
                        return false;
                    if (!light->Init(this, item, set)) {
                        delete light;
                        return false;
                    }
                }
            }
    }
    LampFlag = lamps;
    return true;
}

bool SBlinkMesh::LightLit(const SBlinkLight* light) const
{
    // A pattern overrides both the lamp flag and the light's phase, so all lights of the mesh
    // switch together.
    if (Pattern.Text)
        return Pattern.On != 0;
    // With 0.8 s off and 0.2 s on, a light is dark from phase 0 and lit from 0.8 until the period
    // wraps at 1.0.
    return LampFlag && BlinkPhaseLit(light->Phase, light->OffTime);
}

void SBlinkMesh::Update(float dt)
{
    SMeshObject::Update(dt);
    if (Pattern.Text)
        BlinkPatternStep(&Pattern, dt);
}
