// Collision volumes: a plain volume answers no ray or point test; the
// ellipsoid is the unit sphere under SphereToWorld and tests in the sphere's
// space through WorldToSphere.
//
// Stream record (little-endian): random-point byte, centre (three float32),
// and for the ellipsoid the two matrices (sixteen float32 each, row order).
// The record is read whole before anything is linked, so a short or damaged
// record leaves the volume unlinked and unchanged.
#include "sobject.h"
#include "sscene.h"

#include "dfile.h"

#include <cstring>

namespace {

// Links `v` into the owner's scene and makes it the owner's volume.
void LinkVolume(SVolume* v, SObject* owner)
{
    // Relinking leaves no stale list entry and no former owner pointing here.
    if (v->Scene && v->Scene->Volumes)
        v->Scene->Volumes->Remove(v);
    if (v->Owner && v->Owner != owner && v->Owner->Volume == v)
        v->Owner->Volume = nullptr;
    v->Scene = owner->Scene;
    if (v->Scene && v->Scene->Volumes)
        v->Scene->Volumes->AddTail(v);
    v->Owner = owner;
    owner->Volume = v;
}

// The whole record is read before anything is linked.
template <class V>
bool LoadRecord(V* v, DStream* stream, SObject* owner)
{
    uint8_t record[V::RECORD_SIZE];
    if (stream->Read(record, sizeof record) != sizeof record || !v->V::ReadRecord(record, sizeof record))
        return false;
    LinkVolume(v, owner);
    return true;
}

template <class V>
bool SaveRecord(const V* v, DStream* stream)
{
    uint8_t record[V::RECORD_SIZE];
    v->V::WriteRecord(record);
    return stream->Write(record, sizeof record);
}

}  // namespace

SVolume::~SVolume()
{
    if (Owner && Owner->Volume == this)
        Owner->Volume = nullptr;
    if (Scene && Scene->Volumes)
        Scene->Volumes->Remove(this);
}

bool SVolume::Contains(DVector)
{
    return false;
}

bool SVolume::IntersectRay(DVector, DVector, float*)
{
    return false;
}

bool SVolume::Intersects(SVolume* other)
{
    DVector d = Normalized(other->Center - Center);
    uint8_t random = other->RandomPoint;
    other->RandomPoint = 0;
    float t = 0.0f;
    bool hit = other->IntersectRay(Center, d, &t);
    other->RandomPoint = random;
    if (!hit)
        return false;
    return Contains(Center + d * t);
}

void SVolume::Attach(SObject* owner)
{
    LinkVolume(this, owner);
    Attached = 1;
}

bool SVolume::ReadRecord(const uint8_t* bytes, uint32_t size)
{
    if (size < (uint32_t)SVolume::RECORD_SIZE || bytes[0] > 1)
        return false;
    RandomPoint = bytes[0];
    std::memcpy(&Center, bytes + 1, 12);
    return true;
}

void SVolume::WriteRecord(uint8_t* out) const
{
    out[0] = RandomPoint ? 1 : 0;
    std::memcpy(out + 1, &Center, 12);
}

bool SVolume::Load(DStream* stream, SObject* owner)
{
    return LoadRecord(this, stream, owner);
}

bool SVolume::Save(DStream* stream)
{
    return SaveRecord(this, stream);
}

bool SEllipsoidVolume::Contains(DVector point)
{
    DVector4 p = Transform(point, WorldToSphere);
    float f = p.w != 0.0f ? 1.0f / p.w : 0.0f;
    float x = p.x * f, y = p.y * f, z = p.z * f;
    return x * x + y * y + z * z <= 1.0f;
}

bool SEllipsoidVolume::IntersectRay(DVector origin, DVector direction, float* t)
{
    if (!Owner || !Owner->Active)
        return false;
    float tFar = 0.0f, tNear = 0.0f;
    if (!RaySphereIntersect(WorldToSphere, origin, direction, &tFar, &tNear, true))
        return false;
    float t1 = tNear < tFar ? tNear : tFar;
    float t2 = tNear < tFar ? tFar : tNear;
    if (!(t2 > 0.0f))
        return false;
    if (RandomPoint)
        *t = t1 + RandomUnit() * (t2 - t1);
    else
        *t = t1;
    return true;
}

bool SEllipsoidVolume::ReadRecord(const uint8_t* bytes, uint32_t size)
{
    if (size < (uint32_t)SEllipsoidVolume::RECORD_SIZE || !SVolume::ReadRecord(bytes, size))
        return false;
    std::memcpy(&SphereToWorld, bytes + 13, 64);
    std::memcpy(&WorldToSphere, bytes + 77, 64);
    return true;
}

void SEllipsoidVolume::WriteRecord(uint8_t* out) const
{
    SVolume::WriteRecord(out);
    std::memcpy(out + 13, &SphereToWorld, 64);
    std::memcpy(out + 77, &WorldToSphere, 64);
}

bool SEllipsoidVolume::Load(DStream* stream, SObject* owner)
{
    return LoadRecord(this, stream, owner);
}

bool SEllipsoidVolume::Save(DStream* stream)
{
    return SaveRecord(this, stream);
}
