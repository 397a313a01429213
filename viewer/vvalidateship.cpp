// The browser's ValidateMesh (see vvalidateship.h).
#include "vvalidateship.h"

#include "vvalidatelog.h"

namespace {

enum { MAX_BOOSTERS = 512 };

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
        V.Ship->ExtendBounds(BoxMatrix(cannon->BoundsMin, cannon->BoundsMax) * cannon->Local);
    }
};

}  // namespace

VValidateResult ValidateShipObject(const VShipValidation& v)
{
    VValidateResult result;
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
    in.BoosterCount = ValidatePointBoosters(*mesh, boosters, MAX_BOOSTERS);
    in.Boosters = boosters;
    in.BlinkLightCount = ValidateBlinkLightCount(*mesh);
    for (int k = 0; k < CANNON_KINDS; ++k)
        in.CannonMeshes[k] = v.CannonMeshes[k];
    in.Inscription = v.Inscription;
    CannonMaker sink(v);
    VValidateMeshCore(in, sink, &result);
    return result;
}
