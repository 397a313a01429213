// The ship mesh: a booster mesh with an ellipsoid collision volume that
// follows its world box, and the link to its shield.
//
// The shield sets and clears the link itself.  The ship destroys the
// shield (and its further owned object) once: the shield's destructor
// clears the link and leaves the ship's child list, so neither the ship's
// own child walk nor a second destruction sees it again.
#pragma once

#include "sbooster.h"

struct SShield;

struct SShipMesh : SBoosterMesh {
    SShield* Shield;
    SObject* Extra;  // nothing in this program fills it

    using SBoosterMesh::Init;
    ~SShipMesh() override;
    void Update(float dt) override;

    bool Init(SScene* scene, DMesh* mesh, bool lamps, bool pointBoosters, int32_t typeId);
};
