// A cannon on a ship's weapon slot (see vcannon.h).
#include "vcannon.h"

#include "dcore.h"
#include "sefx.h"

// Mounts a cannon mesh on a ship, turns its turret and barrel towards the owner's shared target,
// and keeps a muzzle effect at its mouth. Init reads the named points "center" and "fire" from the
// mesh and fixes the mount type that later calls branch on. Each Update advances the aim, updates
// the base mesh, then tracks the target and places the effect. Muzzle point and aim direction are
// computed on demand in world space and cached until the ship, the cannon or its items move.
DVector CannonMeshPoint(const DMesh& mesh, const char* kind)
{
    for (DMeshPart* part = mesh.Parts.head; part; part = part->next)
        for (DMeshPoint* set = part->Points.head; set; set = set->next)
            if (set->Kind && DStrICmp(set->Kind, kind) == 0 && set->PositionCount > 0)
                return set->Positions[0];
    return {0, 0, 0};
}

int VCannon::ItemCount() const
{
    int n = 0;
    for (SMeshItem* i = Items.head; i; i = i->next)
        ++n;
    return n;
}

SMeshItem* VCannon::Barrel() const { return Items.tail; }

// The item before the last, found by walking because only the forward links are used here. With
// three items this is the middle one; with fewer than two it is null.
SMeshItem* VCannon::Turret() const
{
    SMeshItem* before = nullptr;
    for (SMeshItem* i = Items.head; i && i != Items.tail; i = i->next)
        before = i;
    return before;
}

bool VCannon::Init(VCannonOwner* browser, SMeshObject* ship, DMesh* cannonMesh, const DMatrix& place, float scale,
                   bool siege)
{
    if (!SBlinkMesh::Init(ship->Scene, ship, cannonMesh, true, OBJ_CANNON))
        return false;
    int items = ItemCount();
    SinglePart = items < 2;  // none or one item: nothing to turn
    FixedMount = SinglePart && !siege;
    Siege = siege;
    Browser = browser;
    Ship = ship;
    // The owner's list holds a plain pointer to this cannon, which the destructor takes out again.
    if (browser)
        browser->Cannons.Append(this);

    Local = FixedMount ? RotationX(CANNON_HALF_PI) * place : place;
    Pivot = {Local._41, Local._42, Local._43};
    DVector up = SinglePart && siege ? DVector{0, 0, 1} : DVector{0, 1, 0};
    // Subtracting the pivot cancels the translation in Local and leaves a pure direction.
    Axis = TransformCoord(up, Local) - Pivot;
    InheritVisibility = InheritAlpha = 1;

    // The target is taken into the cannon's own (scaled) space, where the
    // centre point lies, so the aim is exact whatever the slot's size.
    DVector center = CannonMeshPoint(*cannonMesh, "center");
    float size = scale > 0 ? scale : 1.0f;
    Aiming.Init(center, InverseMatrix(UniformScaling(size) * place));
    if (!SinglePart) {
        SMeshItem* barrel = Barrel();
        SMeshItem* turret = Turret();
        // Turret and barrel get matrices of their own from CannonItemMatrices; in a set of three,
        // only the first item follows the cannon's matrix.
        barrel->UseParentMatrix = turret->UseParentMatrix = 0;
        barrel->Local = turret->Local = IDENTITY_MATRIX;
        if (items == 3)
            Items.head->UseParentMatrix = 1;
    }
    ExtendBounds(::BoxMatrix(BoundsMin, BoundsMax) * place);
    FirePoint = CannonMeshPoint(*cannonMesh, "fire");

    MuzzleEffect = SEfx::CreateByIndex(Scene, CANNON_MUZZLE_EFFECT, 1.0f, nullptr, Scene ? Scene->Flares : nullptr);
    if (MuzzleEffect)
        ++MuzzleEffect->RefCount;  // ours until the destructor

    // Scaled about the cannon's own origin, so that it stays on its slot.
    CannonScale = size;
    // Must stay after Pivot and Axis are taken from Local, because they are meant to be unscaled.
    Local = UniformScaling(size) * Local;
    Scaled = size != 1.0f;
    return true;
}

VCannon::~VCannon()
{
    if (MuzzleEffect) {
        MuzzleEffect->SetActive(false);
        MuzzleEffect->Release();
        MuzzleEffect = nullptr;
    }
    if (Browser)
        Browser->Cannons.Remove(this);
}

void VCannon::Update(float dt)
{
    // A Size of 1 is treated as not yet set. A cannon scale of 2 with radius 5 on a ship of radius
    // 50 gives 0.2.
    if (Size == 1.0f && Ship && Ship->Radius > 0)
        Size = CannonScale * Radius / Ship->Radius;
    if (Ship && Ship->WorldChanged) {
        MuzzleValid = AimValid = 0;
        Aiming.DropTargetFrame();
    }
    SMeshItem* barrel = Barrel();
    SMeshItem* turret = Turret();
    // With the barrel or turret hidden, aiming stands still and the muzzle effect is left as it
    // was.
    if ((barrel && !barrel->Visible) || (turret && !turret->Visible)) {
        SBlinkMesh::Update(dt);
        return;
    }
    if (!SinglePart && Aiming.Advance(dt)) {
        // Both item matrices are set before the base update, and the cached muzzle and aim go
        // stale because they come from the barrel's World.
        CannonItemMatrices(Aiming.AimMotion.Position, Aiming.CenterPoint, &turret->Local, &barrel->Local);
        MuzzleValid = AimValid = 0;
    }
    SBlinkMesh::Update(dt);
    if (WorldChanged) {
        MuzzleValid = AimValid = 0;
        Aiming.DropTargetFrame();
    }
    bool active = Browser && Browser->CannonsActive;
    // Tracking follows Advance, so a new target first turns the barrel in the next Update.
    if (!SinglePart && Ship)
        Aiming.Track(active, Browser ? Browser->CannonTarget : DVector{0, 0, 0}, Ship->GetInverseWorldMatrix());
    if (MuzzleEffect) {
        MuzzleEffect->SetActive(active);
        if (!MuzzleEffect->Released) {
            MuzzleEffect->Scale = Radius / 18.0f;
            DVector muzzle = GetMuzzlePoint();
            MuzzleEffect->Position = muzzle;
            MuzzleEffect->EndPosition = muzzle + GetAimDirection() * (MuzzleEffect->Scale * MuzzleEffect->Def.Strip.Length);
        }
    }
}

DVector VCannon::GetMuzzlePoint()
{
    if (!MuzzleValid) {
        // A fixed mount uses the slot's pivot in ship space; otherwise the mesh's "fire" point is
        // carried along by the barrel.
        if (FixedMount || !Barrel())
            Muzzle = TransformCoord(Pivot, Ship ? Ship->World : IDENTITY_MATRIX);
        else
            Muzzle = TransformCoord(FirePoint, Barrel()->World);
        MuzzleValid = 1;
    }
    return Muzzle;
}

DVector VCannon::GetAimDirection()
{
    if (!AimValid) {
        if (FixedMount || !Barrel()) {
            // A direction: the ship's translation must not move it.
            Aim = TransformDirection(Axis, Ship ? Ship->World : IDENTITY_MATRIX);
        } else {
            DVector up = SinglePart ? DVector{0, 0, 1} : DVector{0, 1, 0};
            // The barrel points along z in a single-part cannon and along y in a turning one. The
            // division takes out the cannon's own scale, which would otherwise lengthen the
            // direction and the effect's reach.
            Aim = TransformDirection(up, Barrel()->World) / CannonScale;
        }
        AimValid = 1;
    }
    return Aim;
}
