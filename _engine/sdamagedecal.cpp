// Damage decals: the decal points of one level-of-detail group catch fire
// as the damage level rises; every triangle with a burning corner joins the
// decal's geometry, whose vertices are grey by their point's level.
//
// Geometry is only ever appended between resets.  The decal keeps a system
// copy of its vertices and indices and uploads them when they changed or
// when a device reset left its dynamic buffers empty.
#include "smeshobject.h"

#include "dcore.h"
#include "ddynres.h"
#include "dspace.h"
#include "dtexture.h"

#include <cstring>

// Marks the decal's copies for upload after a device reset.
struct ResetWatch : DResource {
    SDamageDecal* Decal = nullptr;
    void OnResetDevice() override { Decal->Dirty = 1; }
};

SDamageDecal::~SDamageDecal()
{
    delete IndexBuffer;
    delete VertexBuffer;
    delete Watch;
    delete[] Emitted;
    delete[] Points;
    delete[] Vertices;
    delete[] Indices;
    if (Texture)
        Texture->Release();
    if (Item && Item->Decals)
        Item->Decals->Remove(this);
}

bool SDamageDecal::Init(SMeshItem* item, DMeshLod* group, const char* textureName, float scale, float uOffset,
                        float vOffset)
{
    Item = item;
    Group = group;
    Device = item->Device;
    // Linked before anything can fail. The destructor unlinks it again, so a decal whose Init
    // returned false is cleared away by deleting it.
    item->Decals->AddTail(this);
    Texture = Device->GetTexture(textureName);
    if (!Texture)
        return false;
    uint32_t n = group->DecalVertexCount;
    uint32_t triangles = group->DecalIndexCount / 3;
    // These arrays never grow. Rebuild gives a point at most one vertex and emits a triangle at
    // most once, so n vertices and three indices per triangle hold everything it can append. An
    // empty group still gets one element.
    Points = new Point[n ? n : 1];
    Vertices = new Vertex[n ? n : 1];
    Indices = new uint16_t[triangles ? triangles * 3 : 1];
    Emitted = new uint8_t[triangles ? triangles : 1];
    Watch = new ResetWatch;
    if (!Points || !Vertices || !Indices || !Emitted || !Watch)
        return false;
    Watch->Decal = this;
    for (uint32_t i = 0; i < n; ++i) {
        Points[i].U = group->DecalVertices[i].U / scale + uOffset;
        Points[i].V = group->DecalVertices[i].V / scale + vOffset;
        // -1 means that the point has no vertex in the decal yet.
        Points[i].Vertex = -1;
    }
    VertexBuffer = DDynVertexBuffer::Create(Device, (int)n, FVF_TRAIL, sizeof(Vertex), false, true, true, true);
    IndexBuffer = DDynIndexBuffer::Create(Device, (int)(triangles * 3), false, true, true, true);
    if (!VertexBuffer || !IndexBuffer || !VertexBuffer->Reserve((int)n))
        return false;
    VertexBuffer->Used = 0;
    BlendKind = 3;
    LoadingTick();
    return true;
}

void SDamageDecal::Reset()
{
    uint32_t n = Group->DecalVertexCount;
    for (uint32_t i = 0; i < n; ++i) {
        Points[i].Level = 0.0f;
        Points[i].Vertex = -1;
        Points[i].Burning = 0;
    }
    std::memset(Emitted, 0, Group->DecalIndexCount / 3);
    // Dirty needs no change here: Draw stops at an index count of 0, and the next Rebuild sets it.
    BurntCount = 0;
    VertexCount = IndexCount = 0;
    VertexBuffer->Used = 0;
    IndexBuffer->Used = 0;
    LastLevel = 0.0f;
}

void SDamageDecal::SetLevel(float level)
{
    // Burnt points never recover one by one. When the level falls from 0.6 to 0.5, everything is
    // cleared, LastLevel becomes 0, and the points are drawn afresh for 0.5 in the same call.
    if (level < LastLevel)
        Reset();
    // LastLevel stays put on a small rise, so small steps add up until they reach 0.04. The
    // negated test also turns NaN away.
    if (!(level - LastLevel >= 0.04f))
        return;
    LastLevel = level;
    int total = (int)Group->DecalVertexCount;
    float burnt = total > 0 ? (float)BurntCount / (float)total : 0.0f;
    for (int i = 0; i < total; ++i) {
        Point& p = Points[i];
        if (p.Level >= 0.9f)
            continue;
        // Each point not yet burnt catches fire with a chance of the level minus the burnt share.
        // At level 0.5 with 20 of 100 burnt the chance is 0.3, so about 24 of the remaining 80
        // join.
        if ((float)Random() / 32768.0f < level - burnt) {
            p.Burning = 1;
            p.Level = 0.9f + (float)Random() * 3.0517585e-6f;
        }
    }
    Rebuild();
}

void SDamageDecal::Rebuild()
{
    const DMeshDecalVertex* source = Group->DecalVertices;
    const uint16_t* corners = Group->DecalIndices;
    uint32_t points = Group->DecalVertexCount;
    uint32_t triangles = Group->DecalIndexCount / 3;
    for (uint32_t t = 0; t < triangles; ++t) {
        if (Emitted[t])
            continue;
        const uint16_t* c = corners + 3 * t;
        if (c[0] >= points || c[1] >= points || c[2] >= points)
            continue;
        // One burning corner is enough. The other corners enter at level 0, which is black, so the
        // grey fades out across the triangle.
        if (!Points[c[0]].Burning && !Points[c[1]].Burning && !Points[c[2]].Burning)
            continue;
        for (int k = 0; k < 3; ++k) {
            Point& p = Points[c[k]];
            // Triangles that share a point share its vertex, so a later change of its grey shows
            // in all of them.
            if (p.Vertex < 0) {
                Vertex& v = Vertices[VertexCount];
                v.x = source[c[k]].Position.x;
                v.y = source[c[k]].Position.y;
                v.z = source[c[k]].Position.z;
                v.Specular = 0;
                v.u = p.U;
                v.v = p.V;
                p.Vertex = VertexCount++;
            }
            Indices[IndexCount++] = (uint16_t)p.Vertex;
        }
        Emitted[t] = 1;
    }
    int burnt = 0;
    // All greys are written again, not just the new ones, because a corner that came in unburnt
    // may have caught fire since. A burning point without a vertex is left out of BurntCount.
    for (uint32_t i = 0; i < points; ++i) {
        const Point& p = Points[i];
        if (p.Vertex < 0)
            continue;
        int g = (int)(p.Level * 255.0f);
        g = g < 0 ? 0 : g > 255 ? 255 : g;
        // The product copies g into red, green and blue: level 0.9 gives g = 229 and the colour
        // 0xFFE5E5E5.
        Vertices[p.Vertex].Diffuse = 0xFF000000u + (uint32_t)g * 0x010101u;
        if (p.Level >= 0.9f)
            ++burnt;
    }
    BurntCount = burnt;
    Dirty = 1;
}

void SDamageDecal::Draw()
{
    VertexBuffer->Unlock();
    IndexBuffer->Unlock();
    if (IndexCount == 0)
        return;
    if (Dirty) {
        // The whole geometry is copied rather than the appended part, because a device reset
        // leaves the buffers empty. If either lock fails, Dirty stays set and the next Draw tries
        // again.
        void* v = VertexBuffer->LockRange(0, VertexCount);
        if (v)
            std::memcpy(v, Vertices, (size_t)VertexCount * sizeof(Vertex));
        VertexBuffer->Unlock();
        uint16_t* i = IndexBuffer->LockRange(0, IndexCount);
        if (i)
            std::memcpy(i, Indices, (size_t)IndexCount * sizeof(uint16_t));
        IndexBuffer->Unlock();
        if (!v || !i)
            return;
        Dirty = 0;
    }
    DSpace* ds = Device;
    Texture->SetToStage(0);
    if (BlendKind == 1)
        ds->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    else
        ds->SetAlphaOp(0, D3DTOP_DISABLE);
    ds->SetBlendPreset(BlendKind);
    ds->SetTextureFactor(Color);
    ds->SetStreamSource(0, VertexBuffer->Buffer, sizeof(Vertex));
    ds->SetIndices(IndexBuffer->Buffer);
    int triangles = IndexCount / 3;
    ds->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, VertexCount, 0, triangles);
    ds->Stats.Triangles += triangles;
    // The same triangles are drawn a second time into the glow target, with the texture, blend and
    // buffers set above, and are counted again in the statistics.
    if (MeshGlowTarget && Item->Owner->Mesh->GlowFlag) {
        MeshGlowTarget->Begin();
        ds->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, VertexCount, 0, triangles);
        ds->Stats.Triangles += triangles;
        MeshGlowTarget->End();
    }
}
