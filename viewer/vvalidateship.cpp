// The browser's ValidateMesh (see vvalidateship.h).
#include "vvalidateship.h"

#include "vvalidatelog.h"

#include "sbooster.h"
#include "sengine.h"
#include "sshipmesh.h"

namespace {

// Bounds the stack array in ValidateShipObject; the flame walk stops there, so BoosterCount is at
// most 512.
enum { MAX_BOOSTERS = 512 };

// Passed to VValidateMeshCore as its sink: findings go to the log through the base, while each
// cannon place becomes a VCannon on the ship. V is a reference, so the VShipValidation must
// outlive the sink.
struct CannonMaker : VLogValidateSink {
    const VShipValidation& V;
    explicit CannonMaker(const VShipValidation& v) : VLogValidateSink(v.Log), V(v) {}

    void CannonPlace(DMesh* cannonMesh, const DMatrix& place, float scale, bool siege) override
    {
        VCannon* cannon = new VCannon;
        if (!cannon)
            return;
        // A cannon that fails its Init is already the ship's child and goes
        // with the ship.
        if (!cannon->Init(V.Browser, V.Ship, cannonMesh, place, scale, siege))
            return;
        cannon->EnvMap = V.EnvMap;
        cannon->ShadowMap = V.ShadowMap;
        cannon->SetCastsShadow(true);
        // Must follow a successful Init: the box is moved by the cannon's Local before the ship's
        // bounds take it in.
        V.Ship->ExtendBounds(BoxMatrix(cannon->BoundsMin, cannon->BoundsMax) * cannon->Local);
    }
};

}  // namespace

VValidateResult ValidateShipObject(const VShipValidation& v)
{
    VValidateResult result;
    // Without a ship or mesh the caller gets a default result, with no findings and no cannons.
    if (!v.Ship || !v.Ship->Mesh)
        return result;
    VBoosterInfo boosters[MAX_BOOSTERS];  // 8 kB
    DMesh* mesh = v.Ship->Mesh;
    VValidateInput in;
    in.Mesh = mesh;
    int items = 0;
    for (SMeshItem* i = v.Ship->Items.head; i; i = i->next)
        ++items;
    in.ItemCount = items;
    int n = 0;
    for (SBoosterFlame* f = v.Ship->Flames.head; f && n < MAX_BOOSTERS; f = f->next)
        boosters[n++] = {f->LocalDirection, f->Main != 0, f->Aux != 0, f->Emitter != 0};
    in.BoosterCount = n;
    // Points at the local array, which therefore has to live until the core call returns.
    in.Boosters = boosters;
    int lights = 0;
    for (SBlinkLight* l = v.Ship->Lights.head; l; l = l->next)
        ++lights;
    in.BlinkLightCount = lights;
    for (int k = 0; k < CANNON_KINDS; ++k)
        in.CannonMeshes[k] = v.CannonMeshes[k];
    in.Inscription = v.Inscription;
    CannonMaker sink(v);
    VValidateMeshCore(in, sink, &result);
    // A negative index leaves all flame settings untouched; 210, for example, selects Efx[210].
    if (result.FlameDefinition >= 0) {
        SEngine* engine = v.Ship->Scene ? v.Ship->Scene->Engine : nullptr;
        if (engine)
            v.Ship->FlameDef = &engine->Efx[result.FlameDefinition];
        v.Ship->FlameEffectScale = 1.0f;
        v.Ship->EmittingBoosters = 1;
        v.Ship->ThrustDivisor = 1.0f;
    }
    return result;
}
