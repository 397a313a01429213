// The ship mesh.
#include "sshipmesh.h"

#include "sshield.h"

SShipMesh::~SShipMesh()
{
    // Each destructor below clears its own link on the way out.
    delete Shield;
    Shield = nullptr;
    delete Extra;
    Extra = nullptr;
}

bool SShipMesh::Init(SScene* scene, DMesh* mesh, bool lamps, bool pointBoosters, int32_t typeId)
{
    if (!SBoosterMesh::Init(scene, mesh, lamps, pointBoosters, typeId))
        return false;
    SEllipsoidVolume* v = new SEllipsoidVolume;
    if (!v)
        return false;
    // The volume is created only once the base mesh has initialised, so a failed base leaves none
    // behind.
    v->Attach(this);
    return true;
}

void SShipMesh::Update(float dt)
{
    SBoosterMesh::Update(dt);
    // Runs after the base update so the box is current. The cast relies on Volume being the
    // ellipsoid Init attached.
    if (WorldChanged && Volume) {
        SEllipsoidVolume* v = static_cast<SEllipsoidVolume*>(Volume);
        v->SphereToWorld = GetBoxMatrix();
        v->Center = WorldBoxCenter;
        v->WorldToSphere = GetWorldToBoxMatrix();
    }
}
