// Mesh scene objects and their items: creation per node, sequences, the
// cached box matrices, visibility and the draws of every pass.
#include "smeshobject.h"

#include "dcore.h"
#include "ddynres.h"
#include "dsettings.h"
#include "dspace.h"
#include "senvmap.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// (x, y, z) of a point under m divided by w; w = 0 gives the origin.
DVector Corner(DVector p, const DMatrix& m)
{
    return TransformCoordW(p, m, nullptr);
}

// Compares two names without regard to ASCII case, so "Open" matches "OPEN"; bytes outside A-Z
// must be equal as they stand. Both pointers must be valid strings.
bool NameMatches(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a + 32) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? (char)(*b + 32) : *b;
        if (x != y)
            return false;
        // Both characters are equal here, so a zero means both names ended together.
        if (!x)
            return true;
    }
}

}  // namespace

// ---- the mesh object ------------------------------------------------------------------------

SMeshObject::~SMeshObject()
{
    // The items go first, while the mesh's nodes and the Items list still exist: each item's
    // destructor clears its node's pointer and removes itself from Items. Left to the base
    // destructor, which deletes Children, they would reach for a list already destroyed.
    Items.DeleteAll();
    if (Mesh) {
        Mesh->Release();
        Mesh = nullptr;
    }
}

bool SMeshObject::Init(SScene* scene, DMesh* mesh, SObject* parent, int32_t typeId)
{
    SObject::Init(scene, parent, typeId);
    Mesh = mesh;
    mesh->Touch();
    BoundsMin = mesh->BoundsMin;
    BoundsMax = mesh->BoundsMax;
    for (DMeshNode* n = mesh->Nodes.head; n; n = n->next) {
        if (std::strchr(n->Name, '#'))
            continue;
        SMeshItem* item = new SMeshItem;
        if (!item)
            return false;
        // A failure leaves the items made so far in place; they go with this object's destructor.
        if (!item->Init(this, n)) {
            delete item;
            return false;
        }
    }
    LampLevel = 1.0f;
    CullCcw = ZTest = ZWrite = Lighting = Lit = Glow = 1;
    return true;
}

// InitTree reaches this through the virtual call, so the box matrices come from the bounds as they
// stand at that moment.
bool SMeshObject::Init()
{
    return InitBounds();
}

bool SMeshObject::InitBounds()
{
    BoxMatrix = ::BoxMatrix(BoundsMin, BoundsMax);
    InvBoxMatrix = InverseMatrix(BoxMatrix);
    // The radius runs from the model's origin to the image of corner (1, 1, 1), not from the box
    // centre, so it is not half the diagonal when the box lies off centre.
    Radius = Length(Corner(DVector{1, 1, 1}, BoxMatrix));
    // The cached products contain the previous box matrices and must be built again on the next
    // request.
    WorldToBoxValid = BoxToWorldValid = InvWorldValid = 0;
    return true;
}

// Only ever grows the bounds. BoxMatrix, its inverse and Radius keep their old values until
// InitBounds runs again.
void SMeshObject::ExtendBoundsByPoint(DVector p)
{
    BoundsMin = Vec3Min(BoundsMin, p);
    BoundsMax = Vec3Max(BoundsMax, p);
}

// Takes a matrix that places the cube [-1, 1]^3 in this object's space and grows the bounds by its
// eight placed corners. A rotated box therefore adds its axis-aligned hull, not its exact shape.
void SMeshObject::ExtendBounds(const DMatrix& m)
{
    for (const DVector& c : CUBE_CORNERS)
        ExtendBoundsByPoint(Corner(c, m));
}

// Every loop over the slots takes its limit from here, so Sequences is never indexed past its end.
// Sequences of the mesh beyond that limit cannot be played.
int SMeshObject::SequenceSlots() const
{
    if (!Mesh || Mesh->SequenceCount <= 0)
        return 0;
    return Mesh->SequenceCount < MESH_MAX_SEQUENCES ? Mesh->SequenceCount : MESH_MAX_SEQUENCES;
}

bool SMeshObject::PlaySequence(int index, bool reverse, bool wrap, float target, float rampTime)
{
    if (index < 0 || index >= SequenceSlots())
        return false;
    StartSequenceSlot(&Sequences[index], Mesh->Sequences[index].Length, reverse, wrap, target, rampTime);
    return true;
}

// Starts every sequence of that name, not just the first. FLT_MAX as the target makes
// StartSequenceSlot pick the end itself: the length going forward, 0 in reverse. A name that
// matches nothing still returns true.
bool SMeshObject::PlaySequencesByName(const char* name, bool reverse, bool wrap, float rampTime)
{
    int n = SequenceSlots();
    for (int i = 0; i < n; ++i)
        if (NameMatches(Mesh->Sequences[i].Name, name) && !PlaySequence(i, reverse, wrap, FLT_MAX, rampTime))
            return false;
    return true;
}

// With a ramp time the slots stay active and slow down over the following updates;
// StepSequenceSlot clears Active once the rate reaches 0. The result is true even if no name
// matches.
bool SMeshObject::StopSequencesByName(const char* name, float rampTime)
{
    int n = SequenceSlots();
    for (int i = 0; i < n; ++i)
        if (NameMatches(Mesh->Sequences[i].Name, name))
            StopSequenceSlot(&Sequences[i], rampTime);
    return true;
}

// The flag is copied to the items that exist now, so it has to be called after the items are made.
void SMeshObject::SetCastsShadow(bool on)
{
    CastsShadow = on;
    for (SMeshItem* i = Items.head; i; i = i->next)
        i->CastsShadow = on;
}

// The base update is what recomputes World, and the three cached matrices depend on it. They are
// only marked stale here and are rebuilt by their getters on demand.
void SMeshObject::UpdateTransform(float dt)
{
    SObject::Update(dt);
    if (WorldChanged)
        WorldToBoxValid = BoxToWorldValid = InvWorldValid = 0;
}

const DMatrix& SMeshObject::GetBoxMatrix()
{
    if (!BoxToWorldValid) {
        BoxToWorld = BoxMatrix * World;
        // The centre is refreshed only together with the matrix, so GetBoxCenter is current only
        // after GetBoxMatrix has run for this World.
        WorldBoxCenter = Corner(DVector{0, 0, 0}, BoxToWorld);
        BoxToWorldValid = 1;
    }
    return BoxToWorld;
}

const DMatrix& SMeshObject::GetInverseWorldMatrix()
{
    if (!InvWorldValid) {
        InvWorld = InverseMatrix(World);
        InvWorldValid = 1;
    }
    return InvWorld;
}

const DMatrix& SMeshObject::GetWorldToBoxMatrix()
{
    if (!WorldToBoxValid) {
        // The inverse of BoxMatrix * World is the product of the two inverses in reverse order, so
        // both stored inverses serve and no further inversion is needed.
        WorldToBox = GetInverseWorldMatrix() * InvBoxMatrix;
        WorldToBoxValid = 1;
    }
    return WorldToBox;
}

// Moves the object, then steps its sequences. The items read the slots and SequencesRunning in
// their own Update, so the owner has to be updated before them or they pose one step late.
void SMeshObject::Update(float dt)
{
    UpdateTransform(dt);
    int n = SequenceSlots();
    if (n > 0) {
        SequencesRunning = 0;
        for (int i = 0; i < n; ++i) {
            if (!Sequences[i].Active)
                continue;
            // A slot that reaches its target stays active for that step, so the items still take
            // the end pose; the next step switches it off. At time 1.9 of 2 with a step of 0.25
            // the time becomes 2, and Active falls one update later.
            StepSequenceSlot(&Sequences[i], dt, Mesh->Sequences[i].Length);
            SequencesRunning = 1;
        }
    }
    // The phase falls from 1 to 0 in half a second and starts over: 0.1 with dt 0.1 gives -0.1,
    // then 0.9. The single addition is enough for a dt of up to half a second.
    MarkerPhase -= 2.0f * dt;
    if (MarkerPhase <= 0.0f)
        MarkerPhase += 1.0f;
}

// Sets Visible, Distance, ProjectedSize and DrawAsPoint for the normal passes. An object that
// inherits visibility copies them from its parent and is not tested itself, so the parent has to
// be prepared first.
void SMeshObject::ComputeVisibility()
{
    if (InheritAlpha)
        Alpha = Parent ? Parent->Alpha : 1.0f;
    if (InheritVisibility) {
        if (Parent) {
            Distance = Parent->Distance;
            ProjectedSize = Size * Parent->ProjectedSize;
            Visible = Parent->Active && Parent->Visible;
            DrawAsPoint = Parent->DrawAsPoint;
        } else {
            Visible = 1;
        }
        return;
    }
    Distance = Length(Position - Scene->CameraPosition);
    // Must come before WorldBoxCenter is used below, since this call refreshes it.
    const DMatrix& box = GetBoxMatrix();
    if (Distance > 0.0f) {
        DVector c = Corner(DVector{1, 1, 1}, box);
        // Half the box diagonal over the distance, times Size: a half diagonal of 5 at distance 50
        // with Size 1 gives 0.1, just the limit for detail in ComputeDetailFade. At distance 0 the
        // division is avoided and Size alone is taken.
        ProjectedSize = Length(c - WorldBoxCenter) * Size / Distance;
    } else {
        ProjectedSize = Size;
    }
    if (Alpha <= 0.0f) {
        Visible = 0;
    } else {
        // A copy, so that moving the box to the camera leaves the cached BoxToWorld alone. The
        // items' Draw moves their world matrix in the same way.
        DMatrix test = box;
        if (FollowCamera) {
            test._41 = Scene->CameraPosition.x;
            test._42 = Scene->CameraPosition.y;
            test._43 = Scene->CameraPosition.z;
        }
        Visible = Scene->TestBox(test, &ScreenMin, &ScreenMax);
    }
    if (Visible) {
        float w = ScreenMax.x - ScreenMin.x, h = ScreenMax.y - ScreenMin.y;
        ScreenExtent = w > h ? w : h;
        // An object whose larger screen side is below 2 becomes a point, and its items then hide
        // themselves in PrepareRender. FullDetail rules this out.
        DrawAsPoint = Device->FullDetail ? 0 : ScreenExtent < 2.0f;
    }
    ++Device->Stats.BoxTests;
}

void SMeshObject::PrepareRender()
{
    // No camera test here: an object outside the view may still throw a shadow into it. The size
    // of 1 keeps the items from being dropped for being small.
    if (Scene->ShadowMapPass) {
        Visible = 1;
        ProjectedSize = 1.0f;
        DrawAsPoint = 0;
        return;
    }
    if (Scene->StencilVolumePass) {
        // OpaqueDetailed is left over from the object's last normal Draw, so that pass has to run
        // before the volume pass and the shadowed pass, which both rely on it.
        Visible = OpaqueDetailed;
        return;
    }
    if (Scene->ShadowedPass && !OpaqueDetailed) {
        Visible = 0;
        return;
    }
    ComputeVisibility();
    if (Items.count == 0)
        DrawAsPoint = 0;
}

void SMeshObject::ComputeDetailFade()
{
    float size = InheritVisibility && Parent ? Parent->ProjectedSize : ProjectedSize;
    Detailed = Device->FullDetail || ForcedLod > 0 || size >= 0.1f;
    OpaqueDetailed = Detailed && Alpha == 1.0f;
    if (Detailed) {
        float f = (size - 0.1f) * 11.111111f;
        DetailFade = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    }
}

// Draws nothing itself: it writes this object's parameters into the mesh. Several objects may
// share that mesh, so the items have to be drawn before another object's Draw overwrites the
// values.
void SMeshObject::Draw()
{
    if (Scene->ShadowMapPass || Scene->StencilVolumePass)
        return;
    DSpace* ds = Device;
    if (!Scene->ShadowedPass) {
        // DetailComputed means the fade was worked out ahead of this call; it is honoured once and
        // cleared. The shadowed pass skips the block and keeps the values of the normal pass.
        if (DetailComputed)
            DetailComputed = 0;
        else
            ComputeDetailFade();
        if (ds->StencilShadows && OpaqueDetailed)
            Scene->StencilWanted = 1;
    }
    DMesh* m = Mesh;
    m->ShadowedPass = Scene->ShadowedPass;
    m->LampLevel = LampLevel;
    m->Alpha = Alpha;
    m->Detailed = Detailed;
    // The cube is not reflected while it is being drawn itself; a map whose
    // textures a reset could not make again hands over none.
    m->EnvironmentCube = Detailed && EnvMap && !Scene->EnvPass ? EnvMap->Map : nullptr;
    m->ShadowTexture = OpaqueDetailed && ShadowMap ? ShadowMap->Map : nullptr;
    m->Bump = Detailed;
    m->Fade = DetailFade;
    m->ShadowStrength = DetailFade;
    m->GlowFlag = Glow && Detailed;
    if (Detailed && ds->Shader11) {
        DWORD bits = 0;
        ds->GetRenderState(D3DRS_FOGDENSITY, &bits);
        float d;
        // The render state carries the float's bits in a DWORD, so they are copied rather than
        // converted.
        std::memcpy(&d, &bits, sizeof d);
        // One exponential fog factor for the whole object: density 0.01 at distance 100 gives
        // about 0.37.
        const float fog[4] = {0, 0, 0, std::exp(-d * Distance)};
        ds->SetVertexShaderConstant(60, fog, 1);
    }
}

// ---- the items --------------------------------------------------------------------------------

bool SMeshItem::Init(SMeshObject* owner, DMeshNode* node)
{
    // The parent node's item among this owner's items: a node keeps one
    // item pointer, which a second object on the same mesh overwrites.
    SObject* parent = owner;
    if (node->Parent) {
        // The search sees only items already added, so a parent node has to precede its children
        // in the mesh's list.
        parent = nullptr;
        for (SMeshItem* i = owner->Items.head; i; i = i->next)
            if (i->Node == node->Parent)
                parent = i;
    }
    SObject::Init(owner->Scene, parent, OBJ_MESH_ITEM);
    Owner = owner;
    owner->Items.AddTail(this);
    Node = node;
    node->Item = this;
    Decals = new SObjectChain<SDamageDecal>;
    if (!Decals)
        return false;
    Local = node->Local;
    Scaled = node->Scaled;
    // An identity matrix lets the base update copy the parent's World instead of multiplying.
    UseParentMatrix = std::memcmp(&Local, &IDENTITY_MATRIX, sizeof(DMatrix)) == 0;
    return true;
}

SMeshItem::~SMeshItem()
{
    if (Decals) {
        Decals->DeleteAll();
        delete Decals;
        Decals = nullptr;
    }
    if (Owner)
        Owner->Items.Remove(this);
    // The node may by now point to the item of another object on the same mesh, whose pointer must
    // stay.
    if (Node && Node->Item == this)
        Node->Item = nullptr;
}

void SMeshItem::Update(float dt)
{
    if (!Owner->Active)
        return;
    if (Node->Animated && Owner->SequencesRunning) {
        int n = Owner->SequenceSlots();
        for (int i = 0; i < n; ++i) {
            const SSequenceSlot& s = Owner->Sequences[i];
            if (!s.Active || !Node->InSequence[i])
                continue;
            bool scaled = false;
            // Start plus the slot's time is the position on the mesh's own timeline: start 5 and
            // time 1.5 read at 6.5.
            Node->GetMatrix(&Local, Owner->Mesh->Sequences[i].Start + s.Time, &scaled);
            Scaled = scaled;
            // Without this the base update would go on copying the parent's matrix and ignore the
            // new Local.
            UseParentMatrix = 0;
        }
    }
    // Last, so that World is built from the Local just read.
    SObject::Update(dt);
}

void SMeshItem::PrepareRender()
{
    DMeshPart* part = Node->Part;
    // Relies on the owner's PrepareRender having run for this pass.
    Visible = part && Owner->Active && Owner->Visible && !Owner->DrawAsPoint;
    if (!Visible)
        return;
    ProjectedSize = part->SizeRatio * Owner->ProjectedSize;
    // Small parts are dropped: a size ratio of 0.02 on an owner of size 0.2 gives 0.004, below the
    // limit. The largest part of an owner with Size 1 or more is kept, so that the object does not
    // vanish altogether.
    if (!Device->FullDetail && !Device->HighDetail && ProjectedSize < 0.005f &&
        !(part->LargestPart && Owner->Size >= 1.0f))
        Visible = 0;
    Alpha = Owner->Alpha;
}

// Draws the node's part in the way the current pass needs: shadow map, stencil volume or normal.
// Each of the three sets its own cull mode and puts it back to none.
void SMeshItem::Draw()
{
    DSpace* ds = Device;
    SScene* scene = Scene;
    SMeshObject* o = Owner;
    DMeshPart* part = Node->Part;
    if (!part)
        return;
    DMatrix world = World;
    if (o->FollowCamera) {
        world._41 = scene->CameraPosition.x;
        world._42 = scene->CameraPosition.y;
        world._43 = scene->CameraPosition.z;
    }
    ds->SetWorld(world);
    bool full = ds->FullDetail;

    if (scene->ShadowMapPass) {
        if (o->CullCcw)
            ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        bool transforms = true;
        if (ds->FloatTargets && o->Mesh->VertexFormat == FVF_MESH) {
            // Transposed so that each of the four shader constants holds one column of the matrix,
            // ready for a dot product with the vertex.
            DMatrix wvp = Transposed(ds->GetWorldViewProj());
            ds->SetVertexShaderConstant(14, &wvp._11, 4);
            transforms = false;
        }
        if (full)
            part->Draw(0.0f, 1.0f, false, transforms, 0, 255);
        else
            part->Draw(o->Distance, ProjectedSize, false, transforms, o->ForcedLod, 255);
        ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return;
    }

    if (scene->StencilVolumePass) {
        float radius = o->Radius;
        if (o->InheritVisibility)
            if (SMeshObject* p = dynamic_cast<SMeshObject*>(o->Parent))
                radius = p->Radius;
        if (!part->BuildShadowVolume(10.0f * radius))
            return;
        if (ds->TwoSidedStencil) {
            part->DrawShadowVolume();
        } else {
            // Without two-sided stencil the volume is drawn twice, once for each winding: one side
            // counts up, the other down. What remains is the number of volumes a visible surface
            // lies in.
            ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
            ds->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
            part->DrawShadowVolume();
            ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
            ds->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECR);
            part->DrawShadowVolume();
            ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        }
        return;
    }

    if (o->ShadowMap) {
        DMatrix shadow = Transposed(world * o->ShadowMap->ShadowMatrix);
        ds->SetVertexShaderConstant(25, &shadow._11, 4);
    }
    if (o->CullCcw)
        ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    ds->SetZBuffer(o->ZTest, o->ZWrite);
    if (o->Lighting) {
        ds->SetRenderState(D3DRS_LIGHTING, TRUE);
        // A scaled world matrix also scales the normals, which would falsify the lighting unless
        // they are normalized again.
        if (WorldScaled)
            ds->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    }
    if (!o->Lit)
        ds->SetFVF(o->Mesh->VertexFormat);
    // With stencil shadows an opaque detailed object draws only the passes of bit 1 at first, and
    // all of them in the shadowed pass. The decals below test bit 4, so they too wait for the
    // shadowed pass.
    int passBits = ds->StencilShadows && o->OpaqueDetailed && !scene->ShadowedPass ? 1 : 255;
    DMeshLod* drawn;
    if (full || ds->HighDetail)
        drawn = part->Draw(0.0f, 1.0f, o->Lit, true, 0, passBits);
    else
        drawn = part->Draw(o->Distance, ProjectedSize, o->Lit, true, o->ForcedLod, passBits);
    ds->SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    ds->SetRenderState(D3DRS_LIGHTING, FALSE);

    if ((Settings.Display_Flags & DISPLAY_DAMAGE_DECALS) && (passBits & 4) && Decals && Decals->count > 0 &&
        ProjectedSize >= 0.1f) {
        // These three states are read so they can be put back exactly; the other states changed
        // here return to fixed values.
        DWORD fogMode = 0, fogColor = 0, stencil = 0;
        ds->GetRenderState(D3DRS_FOGTABLEMODE, &fogMode);
        ds->GetRenderState(D3DRS_FOGCOLOR, &fogColor);
        ds->GetRenderState(D3DRS_STENCILENABLE, &stencil);
        ds->SetRenderState(D3DRS_FOGCOLOR, 0);
        if (ds->Shader11 && o->Detailed && o->Mesh->VertexFormat == FVF_MESH) {
            ds->SetVertexShader(0);
        } else {
            ds->SetVertexShader(-1);
            ds->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
            ds->SetFVF(FVF_TRAIL);
        }
        ds->SetPixelShader(-1);
        ds->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        ds->SetAddress(0, D3DTADDRESS_WRAP);
        ds->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        ds->SetColorOp(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR);
        ds->SetZBuffer(true, false);
        for (SDamageDecal* d = Decals->head; d; d = d->next)
            if (d->Group == drawn)
                d->Draw();
        ds->SetBlendPreset(0);
        ds->SetColorOp(1, D3DTOP_DISABLE);
        ds->SetAddress(0, D3DTADDRESS_CLAMP);
        ds->SetRenderState(D3DRS_FOGTABLEMODE, fogMode);
        ds->SetRenderState(D3DRS_FOGCOLOR, fogColor);
        ds->SetRenderState(D3DRS_STENCILENABLE, stencil);
    }
    ds->SetZBuffer(false, false);
    ds->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (o->ShowCheckMarkers)
        part->DrawCheckMarkers(0.2f + 0.6f * o->MarkerPhase);
}

// ---- decals on the mesh object ----------------------------------------------------------------

bool SMeshObject::CreateDamageDecals(int key, const char* textureName, float scale, int blendKind,
                                     uint32_t color, float uOffset, float vOffset)
{
    // Makes a decal for each level of detail that has decal vertices, on every item. A failure
    // returns at once and leaves the earlier decals attached.
    for (SMeshItem* item = Items.head; item; item = item->next) {
        DMeshPart* part = item->Node->Part;
        if (!part)
            continue;
        for (DMeshLod* g = part->Groups.head; g; g = g->next) {
            if (g->DecalVertexCount == 0)
                continue;
            SDamageDecal* d = new SDamageDecal;
            if (!d)
                return false;
            if (!d->Init(item, g, textureName, scale, uOffset, vOffset)) {
                delete d;
                return false;
            }
            d->Key = key;
            d->BlendKind = blendKind;
            d->Color = color;
        }
    }
    return true;
}

// Reaches the decals of all levels of detail under this key, so the damage stays the same when the
// drawn level changes.
void SMeshObject::SetDamage(int key, float level)
{
    for (SMeshItem* item = Items.head; item; item = item->next)
        for (SDamageDecal* d = item->Decals ? item->Decals->head : nullptr; d; d = d->next)
            if (d->Key == key)
                d->SetLevel(level);
}
