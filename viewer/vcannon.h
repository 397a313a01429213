// VCannon: a cannon on one of a ship's weapon slots, as the browser shows it.
//
// The validation (vvalidate.h) finds the cannon places; for each the browser
// makes a VCannon on the cannon mesh of the slot's kind, as a child of the
// ship, placed by the place matrix and sized by the slot's size factor.  A
// two-part cannon (turret, then barrel, as the mesh's last two items) turns
// both about the cannon's "center" point while the browser's cannons are
// active, tracking the browser's target (vcannonaim.h), and rests at 10
// degrees elevation otherwise; a single-part cannon is a fixed mount (turned
// up by pi/2 about x) unless it sits on the siege slot.  A muzzle effect
// (effect 195) burns at the "fire" point while the cannons are active.
//
// The cannon is a blinking mesh with its lamps on (its mesh's "blink" sets
// light up).  The owner is the small VCannonOwner below until the browser
// exists; the browser will be one.  A
// cannon mesh without "center" or "fire" points uses the origin for them;
// one with fewer than two items counts as single-part.
#pragma once

#include "sblink.h"
#include "vcannonaim.h"
#include "vptrlist.h"

struct SEfx;

enum : int { CANNON_MUZZLE_EFFECT = 195 };

// What a cannon needs from the browser: its cannon list, whether the
// cannons are active and the target they track (world space).
struct VCannonOwner {
    VPtrList Cannons;
    bool CannonsActive = false;
    DVector CannonTarget = {0, 0, 0};
};

struct VCannon : SBlinkMesh {
    VCannonOwner* Browser;
    SMeshObject* Ship;  // the ship it sits on (its parent)
    DVector FirePoint;
    float CannonScale;
    uint8_t MuzzleValid, AimValid;
    DVector Muzzle;
    DVector Aim;
    DVector Pivot;
    DVector Axis;
    uint8_t SinglePart;
    uint8_t FixedMount;
    uint8_t Siege;
    VCannonAim Aiming;  // centre point, place inverse, target frame, motion
    SEfx* MuzzleEffect;

    ~VCannon() override;
    void Update(float dt) override;

    bool Init(VCannonOwner* browser, SMeshObject* ship, DMesh* cannonMesh, const DMatrix& place, float scale,
              bool siege);
    DVector GetMuzzlePoint();
    DVector GetAimDirection();
    // The last item (the barrel) and the one before it (the turret); null
    // when the cannon has too few items.
    SMeshItem* Barrel() const;
    SMeshItem* Turret() const;
    int ItemCount() const;
};

// The first point of the mesh's set of this kind (compared without case),
// or the origin when there is none.
DVector CannonMeshPoint(const DMesh& mesh, const char* kind);
