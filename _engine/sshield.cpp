// The shield object: geometry, fit, update and draw.
#include "sshield.h"

#include "dcore.h"
#include "dspace.h"
#include "dtexture.h"
#include "sscene.h"
#include "sshipmesh.h"

#include <cstring>

// Keeps a shield fitted to its ship and turns its hit table into draw calls. Init links the two,
// builds the unit cap once and loads the layers. After that Update moves the collapse level and
// ages the hits, while Draw reads that state and rewrites one shared vertex buffer for each hit.
// Fit derives World and its inverse from the ship's box and hands both to the ship's collision
// volume. The link between ship and shield runs both ways, so a change of parent or destruction
// has to clear the ship's side too.
SShield::~SShield()
{
    if (Layers) {
        for (int i = 0; i < LayerCount; ++i)
            if (Layers[i].Texture)
                Layers[i].Texture->Release();
        delete[] Layers;
        Layers = nullptr;
    }
    if (Indices)
        Indices->Release();
    if (Vertices)
        Vertices->Release();
    Indices = nullptr;
    Vertices = nullptr;
    delete[] UnitCap;
    UnitCap = nullptr;
    // Cleared only if it still points here; the ship may have been given another shield since.
    if (Ship && Ship->Shield == this)
        Ship->Shield = nullptr;
    Ship = nullptr;
}

bool SShield::Init(SScene* scene, SShipMesh* ship, float capAngle, int gridSize, int layerCount, bool raised)
{
    SObject::Init(scene, ship, OBJ_SHIELD);
    Alpha = 0.5f;
    if (ship) {
        Ship = ship;
        ship->Shield = this;
    }
    CapAngle = capAngle;
    GridSize = ShieldGridSize(gridSize);
    // A grid of 10 gives 121 vertices and 200 triangles, which matches the 600 indices
    // BuildGeometry asks for. At the limit of 180 there are 32761 vertices, within 16-bit range.
    VertexCount = (GridSize + 1) * (GridSize + 1);
    TriangleCount = 2 * GridSize * GridSize;
    // Without geometry Init stops before any layer is loaded; what was already made is left to the
    // destructor.
    if (!BuildGeometry())
        return false;
    LayerCount = layerCount > 0 ? layerCount : 0;
    if (LayerCount) {
        Layers = new SShieldLayer[LayerCount];
        if (!Layers)
            return false;
        // Zeroed so that a layer whose texture is not yet loaded holds null, which the destructor
        // skips.
        std::memset(Layers, 0, sizeof(SShieldLayer) * LayerCount);
        for (int i = 0; i < LayerCount; ++i) {
            Layers[i].Texture = Device ? Device->GetTexture(i == 0 ? "fx\\ionize_A" : "fx\\shgrid_A") : nullptr;
            Layers[i].ColorA = Layers[i].ColorB = DColor{1, 1, 1, 1};
            // Equal weights give the layers equal shares when the refill picks one.
            Layers[i].Weight = 1.0f;
        }
    }
    Raised = raised;
    Rate = 2.0f;
    // A shield that starts lowered begins fully down, so Draw shows nothing until it rises.
    if (!raised)
        Collapse = 1.0f;
    return true;
}

bool SShield::BuildGeometry()
{
    const int n = GridSize;
    UnitCap = new DVector[VertexCount];
    if (!UnitCap)
        return false;
    // The points stay at unit size on the CPU side; Draw copies them for each hit and leaves size
    // and place to the world matrix.
    ShieldUnitCap(CapAngle, n, UnitCap);
    if (!Device)
        return false;
    Vertices = Device->CreateVertexBuffer(FVF_TRAIL, sizeof(SShieldVertex), VertexCount, nullptr,
                                          D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    // Managed: the indices never change and outlive a device reset.
    Indices = Device->CreateIndexBuffer(6 * n * n, nullptr, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
    if (!Vertices || !Indices)
        return false;
    uint16_t* I = nullptr;
    DXCheck((int32_t)LockDeviceBuffer(Indices->Buffer, 0, 0, (void**)&I, 0),
            "DS->LockIndexBuffer(Indices, 0, 0, (void**)&I, 0)", "_engine\\sshield", __LINE__);
    ShieldCapIndices(n, I);
    Indices->Unlock();
    return true;
}

void SShield::SetParent(SObject* parent)
{
    SObject::SetParent(parent);
    // The old ship lets go before Ship is replaced, or it would keep a pointer to a shield that
    // has moved on.
    if (Ship && Ship->Shield == this)
        Ship->Shield = nullptr;
    // Only a ship mesh carries a shield link.
    Ship = parent && parent->TypeId == OBJ_SHIP ? static_cast<SShipMesh*>(parent) : nullptr;
    if (Ship) {
        Ship->Shield = this;
        Fit();
    }
}

void SShield::Fit()
{
    // An all-zero world matrix is taken as not ready, and the previous fit stands.
    if (!Ship || Ship->World == ZERO_MATRIX)
        return;
    const float r = Ship->ShipRadius;
    // Scale first, then the box: with radius 50 a unit sphere point lands 50 box units from the
    // centre. The inverse applies the opposite steps in reverse order, and a zero radius gives a
    // zero scale instead of a division by zero.
    World = UniformScaling(r) * Ship->GetBoxMatrix();
    InvWorld = Ship->GetWorldToBoxMatrix() * UniformScaling(r != 0.0f ? 1.0f / r : 0.0f);
    if (Ship->Volume) {
        // The cast holds only while a ship's volume is an ellipsoid. Sharing the matrices keeps
        // the collision surface on the drawn one.
        SEllipsoidVolume* v = static_cast<SEllipsoidVolume*>(Ship->Volume);
        v->SphereToWorld = World;
        v->WorldToSphere = InvWorld;
    }
}

SShieldHit* SShield::AddHit(int layer, float strength, const DMatrix* orientation)
{
    // Draw indexes Layers with the stored layer unchecked, so a bad one has to be refused here.
    if (layer < 0 || layer >= LayerCount)
        return nullptr;
    const int slot = ShieldAddHit(&Hits, Layers, layer, strength, orientation);
    // The pointer leads into a fixed slot, which may be filled by another hit once this one ends.
    return slot < 0 ? nullptr : &Hits.Slots[slot];
}

void SShield::RefillHits()
{
    ShieldRefillHits(&Hits, Layers, LayerCount);
}

void SShield::Update(float dt)
{
    if (Ship) {
        // An inactive ship freezes its shield: hits do not age and the collapse level stands
        // still.
        if (!Ship->Active)
            return;
        if (Ship->WorldChanged)
            Fit();
    }
    // Update ends with both timers equal, so a difference here means the flash timer was set from
    // elsewhere since the last step.
    if (Collapse > 0.0f || FlashTimer != PrevFlashTimer)
        RefillHits();
    else
        // Fully up: the ambient hits live out their time and are replaced as
        // soon as fewer than ten are left, so a raised shield keeps shimmering.
        ShieldRefillHits(&Hits, Layers, LayerCount, false);
    bool down = false;
    // Stepped before the flash and the ageing, as both work from the new level.
    Collapse = ShieldCollapseStep(Collapse, Raised, dt, Rate, &down);
    if (down && DeleteWhenDown) {
        // No member may be touched after this. The scene's scan restarts when its list changes, so
        // an object may destroy itself during its own update.
        delete this;
        return;
    }
    FlashTimer = ShieldFlashStep(FlashTimer, Collapse, dt);
    PrevFlashTimer = FlashTimer;
    ShieldAgeHits(&Hits, dt, Collapse);
}

void SShield::Draw()
{
    if (Scene->ShadowMapPass)
        return;
    // The patches vanish with the ship, and also when it is far enough to be drawn as a point.
    if (Ship && (!Ship->Active || !Ship->Visible || Ship->DrawAsPoint))
        return;
    if (Collapse >= 1.0f || !Device || !Vertices || !Indices)
        return;
    // A lost device has no vertex buffer until it is reset.
    if (!Vertices->Buffer || !Indices->Buffer)
        return;
    DSpace* ds = Device;
    DWORD fogMode = 0, fogColor = 0;
    // Both fog states are saved here and put back at the end, since the rest of the scene relies
    // on them.
    ds->GetRenderState(D3DRS_FOGTABLEMODE, &fogMode);
    ds->GetRenderState(D3DRS_FOGCOLOR, &fogColor);
    ds->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
    // With black fog, distant patches fade to dark instead of taking on the scene's fog colour.
    ds->SetRenderState(D3DRS_FOGCOLOR, 0);
    ds->SetZBuffer(true, false);
    ds->SetVertexShader(-1);
    ds->SetPixelShader(-1);
    ds->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    ds->SetAlphaOp(0, D3DTOP_DISABLE);
    ds->SetBlendPreset(3);
    ds->SetFVF(FVF_TRAIL);
    ds->SetStreamSource(0, Vertices, sizeof(SShieldVertex));
    ds->SetIndices(Indices);
    // A fading ship fades its shield with it; a shield without a ship counts as fully opaque.
    const float shipAlpha = Ship ? Ship->Alpha : 1.0f;
    for (int i = 0; i < SHIELD_MAX_HITS; ++i) {
        const SShieldHit& h = Hits.Slots[i];
        if (!h.Active)
            continue;
        DTexture* t = Layers[h.Layer].Texture;
        ds->SetTexture(0, t ? t->Texture : nullptr);
        const DColor32 color = ShieldHitColor(h, Collapse, FlashTimer, shipAlpha);
        SShieldVertex* V = nullptr;
        // DISCARD hands out fresh memory, so up to 20 hits can reuse this one buffer in a frame
        // without disturbing draws still queued.
        DXCheck((int32_t)LockDeviceBuffer(Vertices->Buffer, 0, 0, (void**)&V, D3DLOCK_DISCARD),
                "S->DS->LockVertexBuffer(S->Vertices, 0, 0, (void**)&V, D3DLOCK_DISCARD)", "_engine\\sshield",
                __LINE__);
        ShieldWriteVertices(UnitCap, GridSize, color, ShieldHitFrame(h), V);
        Vertices->Unlock();
        ds->SetWorld(ShieldHitWorld(h, Collapse, FlashTimer, Flattened, World));
        // The draw wrapper adds the triangles to the frame's statistics.
        ds->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, VertexCount, 0, TriangleCount);
    }
    // Unbinds the vertex buffer, so the device no longer refers to it after the shield is drawn.
    ds->SetStreamSource(0, nullptr, 0);
    ds->SetBlendPreset(0);
    ds->SetZBuffer(false, false);
    ds->SetRenderState(D3DRS_FOGTABLEMODE, fogMode);
    ds->SetRenderState(D3DRS_FOGCOLOR, fogColor);
}
